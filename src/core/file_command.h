#pragma once
// FILE: a command-line front end to the file services of the run-time library
// (platform/runtime_file_library.h): hand it a file found along the search path, run its second
// file operation on a chosen file, run one of its five further operations, or ask it about a
// name. Also here: the file locator the command uses and two small text helpers.
#include <cstddef>

namespace tracery {

inline constexpr int kFileCommandNumber = 219;
// The default extensions of the load and of the second file operation.
inline constexpr char kLibraryLoadExtension[] = "rtl";
inline constexpr char kLibraryRunExtension[] = "rtx";
constexpr size_t kLocatedPathSize = 261;

// The command: no arguments; kCommandDone.
int file_command();
// Copies the name into path (kLocatedPathSize bytes) and looks it up along the search path with
// the default extension: 1 with the full path in path when found, else 0. A name holding '*' or
// '?' is never looked up (0).
int locate_file(const char* name, const char* default_extension, char* path);
// Removes every line feed of the text in place.
void strip_line_feeds(char* text);
// The drag state (for the external applications' requests).
int drag_state_value();
// Calls the hook the command loop calls after every command (none installed: nothing).
void run_after_command_hook();

void install_file_command();
void reset_file_command_state();

}  // namespace tracery
