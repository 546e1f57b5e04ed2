#pragma once
// The window's input in the core's event queue: the display event sink that turns the window
// driver's keys, buttons, pointer motion and close requests into queued platform events
// (core/event_queue.h), and the event pump that waits for them.
//
// Keys: characters keep their code; the window's named keys become the core's key codes (the
// arrows, Home, End, the pages, Insert, Delete, F1..F9); keys the core has no code for are
// dropped. Modifiers: shift is the first modifier, control the second; Alt is not passed on.
// Buttons: the left button is a pick, the middle and right ones are buttons 1 and 2 of the
// buttons menu; releases and the wheel are dropped. A close request cancels what is running
// and gives the quit command, as if typed, so the program ends (or asks to save) as QUIT does.
//
// While standard input is read as a script the window's keys, buttons and motion are dropped
// (the first dropped key or button says so): the script's lines are the answers. A close
// request ends such a script and quits.
#include "display/display_choice.h"

namespace tracery {

// The core key code for a window key code, or -1 when the core has none.
int core_key_for_window_key(int code);
// The core modifier bits for the window's.
int core_modifiers_for_window_modifiers(int modifiers);

// The sink's entries (the sink installed by install_window_input).
void post_window_key(int code, int modifiers);
void post_window_motion(int x, int y, int modifiers);
void post_window_button(int button, int pressed, int x, int y, int modifiers);
void post_window_close_request();

// The event pump: delivers the window's pending events and, while none was posted, waits for
// the window or for standard input (when that is the key source and has not ended). The number
// of events posted; 0 when standard input has something to read, when no window is open or the
// window is gone.
int pump_window_events();

// Non-zero while the window gives input: its pump is installed and the window is open (its
// connection not lost). The end of standard input then does not end the input.
int window_gives_input();

// Installs the sink and the pump.
void install_window_input();
// Chooses and installs the screen driver (install_screen_driver) and, for the window, its input.
ScreenDriverChoice install_screen_driver_and_input(int force_raster);

void reset_window_input_state();

}  // namespace tracery
