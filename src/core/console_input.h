#pragma once
// The plain console line reader: answers typed (or taken from a script) before a drawing
// session exists and during the configuration, read key by key into the shared input buffer
// (foundation/input_services.h), with its small typed wrappers.
//
// Keys: Enter (13, or a line feed) ends the line; a blank ends it in word mode; backspace (8 or
// 127) removes the last character (a whole UTF-8 sequence); Ctrl+U erases the line; Ctrl+C and
// ESC cancel: the buffer then holds that one key and the terminator is 3. The end of all input
// counts as a cancel.
#include <cstdint>

namespace tracery {

constexpr int kConsoleWord = 0;   // a blank or Enter ends the line
constexpr int kConsoleLine = 1;   // only Enter ends it; blanks are kept
constexpr int kConsoleKey = 2;    // a single key, when one is waiting
constexpr int kConsoleLineLimit = 80;
constexpr int kConsoleLineKillKey = 21;  // Ctrl+U
constexpr int kConsoleEscapeKey = 27;

// mode 0 or 1: the line's length; mode 2: 1 when the line was ended, 0 when no key was waiting or
// a character was taken; a cancel gives 1 in every mode (console_cancelled tells it). Maximum length 0
// means kConsoleLineLimit, else at most that many characters (above 80 is an assertion); a key
// past it is refused with a beep, and with 80 bytes in the buffer the next key erases the line.
int read_console_line(int mode, int maximum_length);
// 1 when the last console answer was cancelled.
int console_cancelled();
// The next script character into *character: 0, or -1 at the end of the script. A ';' at the
// start of a line begins a comment that is skipped to the line's end; elsewhere it is ordinary.
int read_console_script_char(int* character);
// One answer: the line reader's while an external application supplies input, else a console
// line of the mode (0 word, 1 with blanks). Its length, 0 when cancelled (console_cancelled).
int read_console_answer(int mode = kConsoleWord);
// Answers parsed as exactly one number of the kind with nothing after it: 1 with the value; 0
// when empty, cancelled or invalid (the buffer keeps the answer).
int read_console_integer(int* value);
int read_console_unsigned(uint32_t* value);
int read_console_real(double* value);
// A distance in the current units, and a point "x,y" of two distances; the user form converts
// the pair from the current coordinate system to the normal frame.
int read_console_distance(double* value);
int read_console_point(double* x, double* y);
int read_console_user_point(double* x, double* y);
// Beeps; a running script stops.
void signal_invalid_input();

void reset_console_input_state();

}  // namespace tracery
