#pragma once
// Runs a program found on the search path with an argument vector (never through a shell) and
// waits for it.

namespace tracery {

// argv ends with a null; argv[0] names the program. The program's exit status (0..255), or -1
// when it could not be started or did not end normally.
int run_command_and_wait(const char* const* argv);

}  // namespace tracery
