#pragma once
// Input events of a screen window, handed from the window driver to whoever reads input.
//
// Two tables meet here, in the lowest layer, so that the display code above and the input code
// of the core can both reach them without including each other:
// - the sink (g_display_event_sink), which the program installs at start-up: it receives every
//   key, pointer motion, button and close request of the window;
// - the source (g_display_event_source), which an open window driver installs: the input code
//   calls poll_display_events to show what was drawn and to deliver pending events to the sink.
// Pixel positions are those of the graphics area (y downwards).

namespace tracery {

// Key codes: characters as their code (Enter 13, Backspace 8, Tab 9, Escape 27, Delete 127);
// the keys without a character from 0x100 up.
inline constexpr int kDisplayKeyUp = 0x101;
inline constexpr int kDisplayKeyDown = 0x102;
inline constexpr int kDisplayKeyLeft = 0x103;
inline constexpr int kDisplayKeyRight = 0x104;
inline constexpr int kDisplayKeyHome = 0x105;
inline constexpr int kDisplayKeyEnd = 0x106;
inline constexpr int kDisplayKeyPageUp = 0x107;
inline constexpr int kDisplayKeyPageDown = 0x108;
inline constexpr int kDisplayKeyInsert = 0x109;
inline constexpr int kDisplayKeyF1 = 0x110;  // F1..F12 are kDisplayKeyF1 + 0..11

// Modifier bits.
inline constexpr int kDisplayModifierShift = 1;    // the first modifier
inline constexpr int kDisplayModifierControl = 2;  // the second modifier
inline constexpr int kDisplayModifierAlt = 4;

// Buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel up and down.
struct DisplayEventSink {
  void (*key)(int code, int modifiers);
  void (*pointer_motion)(int x, int y, int modifiers);
  void (*button)(int button, int pressed, int x, int y, int modifiers);
  // The user asked to close the window (the program ends as its quit command would).
  void (*close_request)();
};

struct DisplayEventSource {
  // Shows what was drawn, waits up to timeout_ms (0: no wait, negative: until an event) for
  // events and delivers them to the sink. The number delivered, or -1 when the window is gone.
  int (*poll)(int timeout_ms);
  // The descriptor to wait on for events (for a caller that also waits on other input), or -1.
  int (*descriptor)();
};

// Every entry starts null; a null entry drops its events.
extern DisplayEventSink g_display_event_sink;
extern DisplayEventSource g_display_event_source;

// Installs the sink (null: all entries null). Returns the previous one.
DisplayEventSink install_display_event_sink(const DisplayEventSink* sink);
// Installs the source of the open window (null: none). Returns the previous one.
DisplayEventSource install_display_event_source(const DisplayEventSource* source);

// The source's poll: 0 when no window is open.
int poll_display_events(int timeout_ms);
// The source's descriptor, or -1.
int display_event_descriptor();

// Delivery to the sink, for the drivers.
void deliver_display_key(int code, int modifiers);
void deliver_display_motion(int x, int y, int modifiers);
void deliver_display_button(int button, int pressed, int x, int y, int modifiers);
void deliver_display_close_request();

void reset_display_events_state();

}  // namespace tracery
