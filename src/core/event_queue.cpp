/*
 * Keeps platform events in a fixed ring buffer that hands them out oldest first. The posting
 * functions build a QueuedEvent and pass it to post, which merges motion, appends or drops;
 * take_queued_event removes at g_head. With the head at 250 and 10 events queued, the newest is in
 * slot 3 and the next goes to slot 4.
 */
#include "core/event_queue.h"

#include "platform/state_reset.h"

namespace tracery {

namespace {

QueuedEvent g_queue[kEventQueueSize];
int g_head = 0;
int g_count = 0;
int g_dropped = 0;
EventPump g_pump = nullptr;

int post(const QueuedEvent& event) {
  // Consecutive motion of one device is one event: only the newest position matters.
  if (g_count > 0 && event.sub_kind == kPointerMotion) {
    // The newest entry alone is compared, so motion, button, motion stays three events in order.
    // Merging comes before the full test, so a full queue can still take a newer position.
    QueuedEvent& last = g_queue[(g_head + g_count - 1) % kEventQueueSize];
    if (last.sub_kind == kPointerMotion && last.device == event.device && !last.resize) {
      last = event;
      return 0;
    }
  }
  if (g_count >= kEventQueueSize) {
    ++g_dropped;
    return -1;
  }
  g_queue[(g_head + g_count) % kEventQueueSize] = event;
  ++g_count;
  return 0;
}

}  // namespace

int post_key_event(int key, int modifiers) {
  return post({kDeviceKeyboard, 0, 0, 0, 0, modifiers, key, 0});
}

int post_button_event(int device, int button, int x, int y, int modifiers) {
  return post({device, kPointerButton, x, y, button, modifiers, 0, 0});
}

int post_pick_event(int device, int x, int y, int modifiers) {
  return post({device, kPointerPick, x, y, 1, modifiers, 0, 0});
}

int post_motion_event(int device, int x, int y, int modifiers) {
  return post({device, kPointerMotion, x, y, 0, modifiers, 0, 0});
}

int post_screen_size_change() { return post({kDeviceNone, 0, 0, 0, 0, 0, 0, 1}); }

EventPump set_event_pump(EventPump pump) {
  EventPump previous = g_pump;
  g_pump = pump;
  return previous;
}

EventPump event_pump() { return g_pump; }

int take_queued_event(QueuedEvent* event) {
  if (g_count == 0 || !event) return 0;
  *event = g_queue[g_head];
  g_head = (g_head + 1) % kEventQueueSize;
  --g_count;
  return 1;
}

int queued_event_count() { return g_count; }
int dropped_event_count() { return g_dropped; }

void reset_event_queue_state() {
  g_head = 0;
  g_count = 0;
  g_dropped = 0;
  // The pump is forgotten too, so a driver has to install it again after a reset.
  g_pump = nullptr;
}
TR_REGISTER_STATE_RESET(reset_event_queue_state, kResetRankProgram)

}  // namespace tracery
