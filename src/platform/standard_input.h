#pragma once
// What the program's standard input is, which decides where its input comes from: a terminal
// (a user types lines there), a script (a pipe, a socket or a file: its lines are read as
// commands and answers), or nothing (/dev/null, another device, a closed descriptor).
namespace tracery {

enum class StandardInputKind { Nothing, Terminal, Script };

// The kind of the descriptor (standard input unless another is given).
StandardInputKind standard_input_kind(int descriptor = 0);

// A script is read in large blocks (before anything reads standard input): fewer reads, and
// fewer waits at a block's end, each of which writes the pending output out.
void buffer_script_input();

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so that no file
// the program opens later takes one of their numbers (and reads commands or receives messages).
// The number of descriptors opened.
int reserve_standard_descriptors();

}  // namespace tracery
