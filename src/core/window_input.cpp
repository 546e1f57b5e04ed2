#include "core/window_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/script_input.h"
#include "foundation/messages.h"
#include "platform/display_events.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kLoopGroup = 65;
constexpr int kTypeAheadIgnoredId = 42;

// Events posted since the pump last asked.
int g_posted = 0;
// The window's connection was lost: it gives no more input.
int g_window_lost = 0;
// The note that keys typed while a script runs are dropped was shown.
int g_type_ahead_noted = 0;

void count(int status) {
  if (status == 0) ++g_posted;
}

// While standard input is read as a script, the window's keys and buttons are not answers: the
// script's lines are. They are dropped, with a note the first time.
bool dropped_while_script_runs() {
  if (!standard_input_script_running()) return false;
  if (!g_type_ahead_noted) {
    g_type_ahead_noted = 1;
    print_message("%s\n", lookup_message(kLoopGroup, kTypeAheadIgnoredId));
  }
  return true;
}

// Standard input has bytes in its buffer, which a wait on its descriptor would not see.
bool standard_input_buffered() { return stdin->_IO_read_ptr < stdin->_IO_read_end; }

}  // namespace

int core_key_for_window_key(int code) {
  switch (code) {
    case kDisplayKeyUp: return kKeyUp;
    case kDisplayKeyDown: return kKeyDown;
    case kDisplayKeyLeft: return kKeyLeft;
    case kDisplayKeyRight: return kKeyRight;
    case kDisplayKeyHome: return kKeyHome;
    case kDisplayKeyEnd: return kKeyEnd;
    case kDisplayKeyPageUp: return kKeyPageUp;
    case kDisplayKeyPageDown: return kKeyPageDown;
    case kDisplayKeyInsert: return kKeyInsert;
    case 127: return kKeyDelete;
    case kDisplayKeyF1 + 0: return kKeyF1;
    case kDisplayKeyF1 + 1: return kKeyF2;
    case kDisplayKeyF1 + 2: return kKeyF3;
    case kDisplayKeyF1 + 3: return kKeyDigitizer;
    case kDisplayKeyF1 + 4: return kKeyIsoPlane;
    case kDisplayKeyF1 + 5: return kKeyCoordinates;
    case kDisplayKeyF1 + 6: return kKeyGrid;
    case kDisplayKeyF1 + 7: return kKeyOrthogonal;
    case kDisplayKeyF1 + 8: return kKeySnap;
    default: break;
  }
  // Characters: the window gives single-byte (Latin-1) codes; those beyond ASCII are turned
  // into UTF-8 by post_window_key, the C1 controls have no meaning here.
  if (code >= 0 && code < 0x80) return code;
  if (code >= 0xA0 && code <= 0xFF) return code;
  return -1;
}

int core_modifiers_for_window_modifiers(int modifiers) {
  int m = 0;
  if (modifiers & kDisplayModifierShift) m |= kModifierFirst;
  if (modifiers & kDisplayModifierControl) m |= kModifierSecond;
  return m;
}

void post_window_key(int code, int modifiers) {
  int key = core_key_for_window_key(code);
  if (key < 0) return;
  if (dropped_while_script_runs()) return;
  int m = core_modifiers_for_window_modifiers(modifiers);
  if (key >= 0x80 && key <= 0xFF) {
    // The text of the input line is UTF-8: one character, two bytes.
    count(post_key_event(0xC0 | (key >> 6), m));
    count(post_key_event(0x80 | (key & 0x3F), m));
    return;
  }
  count(post_key_event(key, m));
}

void post_window_motion(int x, int y, int modifiers) {
  if (standard_input_script_running()) return;
  count(post_motion_event(kDeviceMouse, x, y, core_modifiers_for_window_modifiers(modifiers)));
}

void post_window_button(int button, int pressed, int x, int y, int modifiers) {
  if (!pressed) return;
  if ((button == 1 || button == 2 || button == 3) && dropped_while_script_runs()) return;
  int m = core_modifiers_for_window_modifiers(modifiers);
  if (button == 1) {
    count(post_pick_event(kDeviceMouse, x, y, m));
  } else if (button == 2 || button == 3) {
    // Provisional: the wheel (4, 5) has no service yet and is dropped.
    count(post_button_event(kDeviceMouse, button - 1, x, y, m));
  }
}

void post_window_close_request() {
  // Two cancels end a prompt inside a command and the command itself; the quit command then
  // asks what it asks (whether to save the changes) as when typed. A script on standard input
  // is not read further.
  stop_standard_input_script();
  static const char kQuit[] = "\x03\x03QUIT\r";
  for (const char* p = kQuit; *p; ++p) count(post_key_event(static_cast<unsigned char>(*p), 0));
}

int pump_window_events() {
  g_posted = 0;
  for (;;) {
    // While a script on standard input has lines (or its end) to read, they come first: a key
    // typed in the window once the script has ended is never taken for type-ahead.
    if (standard_input_script_running() && key_source_is_standard_input()) {
      if (standard_input_buffered()) return 0;
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, 0) > 0) return 0;
    }
    if (poll_display_events(0) < 0) {
      g_window_lost = 1;
      return 0;
    }
    if (g_posted > 0) return g_posted;
    int window = display_event_descriptor();
    if (window < 0) return 0;
    bool watch_input = key_source_is_standard_input() && !key_source_ended();
    if (watch_input && standard_input_buffered()) return 0;
    if (watch_input) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, 0) > 0) return 0;
    }
    // Nothing to take now: the idle work runs before the wait, and the window is asked again.
    if (run_idle_work()) continue;
    pollfd fds[2] = {{window, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // The interrupt key (Ctrl+C at the terminal) is let in only during the wait, so that one
    // pressed just before it cannot be missed; an interrupted wait goes back to the caller.
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &previous);
    int ready = cancel_pending() ? -1 : ::ppoll(fds, watch_input ? 2 : 1, nullptr, &previous);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (ready < 0) return 0;
    if (watch_input && fds[1].revents) return 0;
  }
}

int window_gives_input() {
  return event_pump() == pump_window_events && !g_window_lost && display_event_descriptor() >= 0 ? 1 : 0;
}

void install_window_input() {
  DisplayEventSink sink{post_window_key, post_window_motion, post_window_button, post_window_close_request};
  install_display_event_sink(&sink);
  set_event_pump(pump_window_events);
  g_window_lost = 0;
}

ScreenDriverChoice install_screen_driver_and_input(int force_raster) {
  ScreenDriverChoice choice = install_screen_driver(force_raster);
  if (choice == ScreenDriverChoice::Window) install_window_input();
  return choice;
}

void reset_window_input_state() {
  g_posted = 0;
  g_window_lost = 0;
  g_type_ahead_noted = 0;
}
TR_REGISTER_STATE_RESET(reset_window_input_state, kResetRankProgram)

}  // namespace tracery
