#pragma once
// The queue of platform events. Display drivers and the terminal post events through one plain
// entry point per kind; wait_platform_event (core/event_services.h) takes them out in order.
//
// A driver with a window of its own posts its key presses, button presses, pointer motion and
// screen-size changes here, and installs an event pump that waits for window events and posts
// them. When the pump posts nothing, one key is read from the key source (standard input).
#include <cstdint>

namespace tracery {

// Devices of an event (the device field of PlatformEvent).
constexpr int kDeviceNone = 0;
constexpr int kDeviceDigitizer = 1;
constexpr int kDeviceMouse = 2;
constexpr int kDeviceKeyboard = 4;

// Sub-kinds of pointer events.
constexpr int kPointerMotion = 1;
constexpr int kPointerPick = 2;       // the pick button in the drawing or menu area
constexpr int kPointerButton = 4;     // any other button: a menu button
constexpr int kPointerPickAtPause = 5;
constexpr int kPointerExtra = 7;      // the extra pointer event class

// Modifier bits.
constexpr int kModifierFirst = 0x2;   // the first modifier (shift)
constexpr int kModifierSecond = 0x4;  // the second modifier (control)

// Key codes beyond the characters (which are their byte values).
constexpr int kKeyHome = 0x101;
constexpr int kKeyMenu = 0x102;
constexpr int kKeyUp = 0x103;
constexpr int kKeyDown = 0x104;
constexpr int kKeyLeft = 0x105;
constexpr int kKeyRight = 0x106;
constexpr int kKeyPageUp = 0x107;
constexpr int kKeyPageDown = 0x108;
constexpr int kKeyEnd = 0x109;
constexpr int kKeySnap = 0x10A;        // F9
constexpr int kKeyOrthogonal = 0x10B;  // F8
constexpr int kKeyGrid = 0x10C;        // F7
constexpr int kKeyDigitizer = 0x10D;   // F4
constexpr int kKeyCoordinates = 0x10E; // F6
constexpr int kKeyInsert = 0x10F;      // select
constexpr int kKeyIsoPlane = 0x110;    // F5
constexpr int kKeyDelete = 0x112;
constexpr int kKeyF1 = 0x113;
constexpr int kKeyF2 = 0x115;
constexpr int kKeyF3 = 0x117;

// The entry points. Each returns 0, or -1 when the queue is full (the event is dropped).
int post_key_event(int key, int modifiers);
int post_button_event(int device, int button, int x, int y, int modifiers);
int post_pick_event(int device, int x, int y, int modifiers);
int post_motion_event(int device, int x, int y, int modifiers);
int post_screen_size_change();

// Waits for window events and posts them; returns the number posted (0: read the key source).
// It returns at once, without a wait, while keys of standard input wait in its buffer.
using EventPump = int (*)();
EventPump set_event_pump(EventPump pump);
EventPump event_pump();

struct QueuedEvent {
  int device;
  int sub_kind;
  int x, y;
  int button;
  int modifiers;
  int key;
  int resize;  // a screen-size change
};
constexpr int kEventQueueSize = 256;
// Takes the oldest event; 0 when the queue is empty.
int take_queued_event(QueuedEvent* event);
int queued_event_count();
// How many events were dropped because the queue was full (the samples a pointer lost).
int dropped_event_count();

void reset_event_queue_state();

}  // namespace tracery
