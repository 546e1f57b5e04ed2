#pragma once
// Runs programs found on the search path with an argument vector (never through a shell).

namespace tracery {

// argv ends with a null; argv[0] names the program. The program's exit status (0..255), or -1
// when it could not be started or did not end normally. A non-null extra_environment
// ("NAME=value") is added to the program's environment as for start_command.
int run_command_and_wait(const char* const* argv, const char* extra_environment = nullptr);

// Starts a program found on the search path with an argument vector and the program's own
// environment plus one more "NAME=value" entry (replacing an entry of that name), without
// waiting: its process id, or -1 when it could not be started.
int start_command(const char* const* argv, const char* extra_environment);
// 1 while a started program runs; 0 once it has ended (it is then waited for).
int command_running(int pid);
// Waits up to timeout_ms for a started program to end: its exit status (0..255), -1 when it
// did not end normally, -2 when it was still running (it is then stopped and waited for).
int finish_command(int pid, int timeout_ms);

}  // namespace tracery
