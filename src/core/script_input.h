#pragma once
// Where input lines come from: a script (the start-up script, or standard input when it is not
// a terminal) or the terminal itself. Installed as the answer source of the typed input
// routines, so that every prompt reads through it.
//
// Provisional: the least of the input line reader. Menu macros, the SCRIPT, RESUME and DELAY
// commands, type-ahead and the pointer come with the full line reader.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// Script state: bit 0x01 a script is being read, 0x04 at the start of a line.
constexpr uint16_t kScriptRunning = 0x01;
constexpr uint16_t kScriptAtLineStart = 0x04;
extern uint16_t g_script_flags;
// The start-up script file, or null.
extern Stream* g_script_stream;
// Set when standard input is not a terminal: it is read as a script.
extern int g_stdin_is_script;
// Set when a script was stopped by an error (the program then ends with a failure status).
extern int g_script_stopped_by_error;

// Starts reading the open stream as the script (the reader owns it).
void start_script(Stream* stream);
int script_running();
// 0 stop after an error, 2 stop at close-down; the other operations belong to the script
// commands and are refused (-1) until they exist. 0 when done.
int control_script(int operation);
// Non-zero when input comes from the user at a terminal (no script, standard input a terminal).
int input_is_interactive();
// Non-zero once every source of input is used up.
int input_ended();

// Reads the next line (at most size - 1 bytes, no end of line): from the script while one runs,
// else from standard input. A script line is echoed on the command line after its prompt.
// 0 when a line was read, -1 at the end of all input.
int read_input_line(char* buffer, size_t size);

// The number of lines read so far (a repeated command that reads none would repeat forever).
extern long g_input_lines_read;

// Replaces standard input as the last source (tests); null restores it.
using LineSource = int (*)(char* buffer, size_t size);
LineSource set_terminal_line_source(LineSource source);

void reset_script_input_state();

}  // namespace tracery
