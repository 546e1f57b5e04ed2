#pragma once
// A run of a program in the background for end-to-end tests of interactive sessions, with its
// standard input of the kind the test asks: /dev/null, a closed descriptor, a script on a pipe
// (closed after the text, or kept open while the session lives), or a pseudo-terminal of its own (a new session whose controlling
// terminal it is, so that Ctrl+C written there interrupts the program). Its output (standard
// output and standard error together; for a terminal, everything the terminal shows) is
// collected while it runs.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tracery::testing {

enum class SessionInput { Nothing, Closed, Script, OpenScript, Terminal };

class ProgramSession {
 public:
  ProgramSession() = default;
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Starts argv[0] (a path) with the input; script is the text of a Script or OpenScript input. The
  // environment is this process's without DISPLAY and the TRACERY_ values, plus env. The
  // output goes to output_path (a file of the test's directory). False when it cannot start.
  bool start(const std::vector<std::string>& argv, SessionInput input, const std::string& script,
             const std::vector<std::string>& env, const std::string& output_path);
  // Writes bytes to the terminal (a Terminal input only).
  bool typeAtTerminal(const std::string& bytes);
  // Waits until the output holds the piece at least count times (ten seconds at most).
  bool waitForOutput(const std::string& piece, size_t count = 1, long timeout_ms = 10000);
  // The exit status, or -1 when the program did not exit in time (it is killed) or was killed.
  int waitForExit(long timeout_ms = 10000);
  bool running();
  std::string output();

 private:
  void stop();
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_of_last_ = -1;
  int terminal_ = -1;
  int script_writer_ = -1;  // the open end of an OpenScript input
  std::string output_path_;
  std::thread reader_;
  std::mutex mutex_;
  std::string terminal_output_;
};

// How many times the piece is in the text.
size_t count_of(const std::string& text, const std::string& piece);

}  // namespace tracery::testing
