/*
 * Forwards window input through two tables of function pointers, each replaceable at run time. A
 * poll goes to the source, whose driver hands events to the deliver functions, and these pass them
 * to the sink.
 */
#include "platform/display_events.h"

#include "platform/state_reset.h"

namespace tracery {

DisplayEventSink g_display_event_sink = {};
DisplayEventSource g_display_event_source = {};

// The table is copied, so the caller's may go away afterwards; passing the returned one back
// restores the earlier sink.
DisplayEventSink install_display_event_sink(const DisplayEventSink* sink) {
  DisplayEventSink previous = g_display_event_sink;
  g_display_event_sink = sink ? *sink : DisplayEventSink{};
  return previous;
}

DisplayEventSource install_display_event_source(const DisplayEventSource* source) {
  DisplayEventSource previous = g_display_event_source;
  g_display_event_source = source ? *source : DisplayEventSource{};
  return previous;
}

// Without a poll entry this returns at once, whatever timeout_ms says, so a loop gets no pause
// from it.
int poll_display_events(int timeout_ms) {
  return g_display_event_source.poll ? g_display_event_source.poll(timeout_ms) : 0;
}

// 0 is a valid descriptor, so absence has to be -1 here.
int display_event_descriptor() {
  return g_display_event_source.descriptor ? g_display_event_source.descriptor() : -1;
}

void deliver_display_key(int code, int modifiers) {
  if (g_display_event_sink.key) g_display_event_sink.key(code, modifiers);
}

void deliver_display_motion(int x, int y, int modifiers) {
  if (g_display_event_sink.pointer_motion) g_display_event_sink.pointer_motion(x, y, modifiers);
}

void deliver_display_button(int button, int pressed, int x, int y, int modifiers) {
  if (g_display_event_sink.button) g_display_event_sink.button(button, pressed, x, y, modifiers);
}

void deliver_display_close_request() {
  if (g_display_event_sink.close_request) g_display_event_sink.close_request();
}

// Only forgets both tables; the driver is not told.
void reset_display_events_state() {
  g_display_event_sink = DisplayEventSink{};
  g_display_event_source = DisplayEventSource{};
}
TR_REGISTER_STATE_RESET(reset_display_events_state, kResetRankPlatform)

}  // namespace tracery
