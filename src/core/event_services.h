#pragma once
// Message and input-event services of the command core: the parts of the message tables and the
// platform shell that the input layer uses beyond the catalogue (foundation/messages.h), the
// base services (print_message, format_text, fatal_error, report_assertion) and the shell
// (alert_box, poll_cancel, sound_beep, get_environment_value, file_name_dialog).
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/shell.h"

namespace tracery {

// Fills buffer[0 .. count-1] with elements 1..count of the array message (group, id). The
// element size must be that of a text pointer. Non-zero when every element is there; 0 when
// one is missing (its place holds null, the others are filled).
int load_message_array(int group, int id, const char** buffer, size_t element_size, int count);

// Prints on the command line, as print_message.
void print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows one typed character on the command line through the display driver (commandLineChar); a line
// feed ends the prompt line (endPromptLine). Nothing while no driver is open.
void echo_input_char(int c);
// Shows a run of typed characters (no line feed among them) as echo_input_char of each would,
// through the driver's commandLineText.
void echo_input_text(const char* text);
// A character typed at the terminal (which has shown it): into the window's command area only,
// a line feed ending the prompt line there.
void show_terminal_input_char(int c);
// Echoes a whole text and ends the line.
void echo_input_line(const char* text);

// Non-zero when the user asked to stop; drops pending menu text as well.
int poll_interrupt();
// Pending menu text that poll_interrupt drops (the menu layer sets it).
extern const char* g_pending_menu_text;

// Pointer shapes: 1 crosshair, 2 arrow, 3 busy. The terminal has no pointer; the shape is kept.
void set_cursor_shape(int shape);
extern int g_cursor_shape;

// The shared event record of the blocking event wait.
struct PlatformEvent {
  int device;   // 1 digitizer, 2 mouse, 4 keyboard, 0 none
  int x, y;
  int sub_kind;
  int buttons;    // the button number of a button event
  int key;
  int modifiers;  // kModifierFirst, kModifierSecond (core/event_queue.h)
};
// Event classes for wait_platform_event, or-ed.
constexpr int kEventDigitizer = 1;
constexpr int kEventMouse = 2;
constexpr int kEventKeyboard = 4;

// Supplies the next key code, or -1 when there is none (end of input). Standard input, the
// default source, gives the cancel key for the terminal's interrupt key (Ctrl+C).
using KeySource = int (*)();
constexpr int kCancelKey = 3;
KeySource set_key_source(KeySource source);  // null restores standard input
// Blocks until an event of one of the classes arrives and fills the record. Events come from the
// event queue (core/event_queue.h); when it is empty the installed event pump is asked, and when
// that posts nothing one key is read from the key source. Events of classes not asked for are
// dropped; a screen-size change is acted on (handle_screen_resize) and not returned. A wait
// without the keyboard class and an empty queue, or the end of the key source, answer device 0.
// A cancel request of the terminal (poll_cancel) pending at a wait for keys answers the cancel
// key at once.
void wait_platform_event(PlatformEvent* event, int classes);
// Work the program does when it would otherwise wait for input (the owed picture of a drawing
// just opened): the wait for standard input, or the event pump's wait, runs it first when no
// input is ready, once the prompt is written out. It answers 1 when it did something (the wait
// then looks for input again), 0 when nothing was left to do. Null does nothing.
using IdleWork = int (*)();
IdleWork set_idle_work(IdleWork work);
// Runs the idle work: 1 when it did something.
int run_idle_work();
// The next byte of standard input, the key source, when its buffer already holds it (no read
// would wait for it): peeked, -1 when there is none, another source is installed or its end was
// reported. take_buffered_standard_key takes it as the wait's key event does (the event counts
// as one of the key source); -1 when there is none.
int buffered_standard_key();
int take_buffered_standard_key();
// Takes the printable bytes (0x21..0x7E) at the head of standard input's buffer, at most room,
// into out (not terminated), each as take_buffered_standard_key would take it; their count, 0
// when none is buffered or the next byte is another.
size_t take_buffered_standard_run(char* out, size_t room);
// 1 when the last event that wait_platform_event gave came from the key source (standard input:
// the terminal or a script) or was the terminal's cancel, 0 when it came from the queue (the
// window's keys and pointer).
int last_event_from_key_source();
// Non-zero once the key source has reported its end, or end_key_source was called.
int key_source_ended();
// The key source is not read any more (the rest of a script on standard input is dropped).
void end_key_source();
// Non-zero while the key source is standard input (no other source installed).
int key_source_is_standard_input();

// Text output waiting to be read (a listing on the text screen).
void note_text_shown();
int text_screen_visible();
// Clears the note: on the terminal the text stays where it is.
void pause_if_text_shown();

void reset_event_services_state();

}  // namespace tracery
