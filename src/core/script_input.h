#pragma once
// Script files: the start-up script and the scripts the script commands start, read one
// character at a time by the line reader (core/line_reader.h). A ';' at the start of a line
// begins a comment line; a carriage return reads as a line feed; the end of the file stops the
// script. A suspended script remembers its file, time stamp and byte position and resumes only
// when the file has not changed.
//
// Standard input that is a pipe or a file is read as a script too (it has no keyboard behind
// it): an input error drops the rest of it, as it stops a script file. When the scripts have
// ended (or stopped) and a window is open, the input goes on from the window's keyboard and
// pointer; without one the end of the scripts is the end of the input. Every stop of a script
// at an error is reported once, with the script's line and the answer refused.
#include <cstddef>
#include <cstdint>

#include "core/line_reader.h"
#include "foundation/base_services.h"

namespace tracery {

// Script state: bit 0x01 a script is being read, 0x04 at the start of a line, 0x08 suspended.
constexpr uint16_t kScriptRunning = 0x01;
constexpr uint16_t kScriptAtLineStart = 0x04;
constexpr uint16_t kScriptSuspended = 0x08;
extern uint16_t g_script_flags;
// The open script file, or null.
extern Stream* g_script_stream;
// Set when standard input is a pipe or a file: it is read as a script.
extern int g_stdin_is_script;
// Set when standard input is a terminal, which shows the keys typed there itself: the line reader
// does not echo them again (it does echo the window's).
extern int g_terminal_echoes;
// Set when a script was stopped by an error (the program then ends with a failure status).
extern int g_script_stopped_by_error;

// Starts reading the open stream as the script (the reader owns it); the name, when given, is
// kept for resuming.
void start_script(Stream* stream, const char* name = nullptr);
int script_running();

// Script operations: 0 suspend (an input error), 1 stop, 2 stop and forget the name, 3 resume,
// 4 ask for a name and start, 5 restart from the beginning, 6 start the named script (name, or
// the input line when null). 0 when done, -1 when refused or the script cannot be opened.
constexpr int kScriptSuspend = 0;
constexpr int kScriptStop = 1;
constexpr int kScriptForget = 2;
constexpr int kScriptResume = 3;
constexpr int kScriptAsk = 4;
constexpr int kScriptRestart = 5;
constexpr int kScriptStart = 6;
int control_script(int operation, const char* name = nullptr);
// Suspends the running script at a key that interrupts it: RESUME goes on at the next
// character (no error: the script's stop notice is not shown).
void suspend_script_at_interrupt();
// The script commands: RESUME, SCRIPT and RESTARTSCRIPT.
void install_script_commands();
// The name of the last script (empty when none).
const char* script_name();

// The next character of the script: a byte, or -1 when there is none (the script has ended
// and is stopped). Comment lines are skipped; a carriage return is a line feed.
int read_script_char();
// Non-zero when the script has a next character waiting (type-ahead).
int script_has_next_char();
// Leaves the script at the first line that does not begin with ';'.
void skip_script_comment_lines();
// Takes the character read ahead (g_script_lookahead, -1 when none) as read.
int take_script_lookahead();
// Counts lines of the script file read past the character reader (the start-up's session lines).
void count_script_lines_read(int lines);
// The line reader begins an answer; and notes a character it took from standard input read as a
// script (its lines are counted for the stop notice).
void begin_answer_from_any_source();
void note_standard_input_script_char(int c);

// Non-zero while standard input is being read as a script (it has neither ended nor stopped).
int standard_input_script_running();
// Ends the script on standard input: the rest of it is not read (the window's close request).
void stop_standard_input_script();

// Non-zero when input comes from the user (no script runs and no menu macro supplies it: the
// keys of the window or of a terminal).
int input_is_interactive();
// Non-zero once every source of input is used up.
int input_ended();
// Non-zero when the keyboard gives nothing more: no window gives input and the key source's end
// was read, or standard input read as a script was dropped after an error.
int keyboard_ended();

// The number of answers read so far (a repeated command that reads none would repeat forever).
extern long g_input_lines_read;

// Feeds the keyboard from whole lines (tests and the fuzz targets): each line given by the
// source is typed followed by Enter; -1 from the source ends the input. Null restores standard
// input.
using LineSource = int (*)(char* buffer, size_t size);
LineSource set_terminal_line_source(LineSource source);

void reset_script_input_state();

}  // namespace tracery
