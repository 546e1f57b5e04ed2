/*
 * Runs a child program with a chosen kind of standard input and gathers what it prints. start
 * builds the descriptor actions and the environment, spawns the child and feeds it the script; for
 * a terminal it also starts a thread that collects the output under mutex_. The waiting methods
 * poll output and running, and running is also where an exited child is reaped and its status
 * kept. start has to succeed before the other methods have a program to act on.
 */
#include "support/program_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tracery::testing {

namespace {

// The monotonic clock keeps deadlines right when the system time is changed. 1 s and 500000000 ns
// give 1500.
long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// A file that can't be opened gives an empty string, so polling just counts no matches.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// three times in "aaaa". Without the early return an empty piece would match at every position.
size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  if (piece.empty()) return 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

bool ProgramSession::start(const std::vector<std::string>& argv, SessionInput input, const std::string& script,
                           const std::vector<std::string>& env, const std::string& output_path) {
  if (pid_ > 0 || argv.empty()) return false;
  output_path_ = output_path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  int script_pipe[2] = {-1, -1};
  std::string slave;
  switch (input) {
    case SessionInput::Nothing:
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case SessionInput::Closed:
      posix_spawn_file_actions_addclose(&actions, 0);
      break;
    case SessionInput::Script:
    case SessionInput::OpenScript:
      // Close-on-exec leaves the child only its copy on descriptor 0. If it also inherited the
      // write end, it would never see the end of its input.
      if (pipe2(script_pipe, O_CLOEXEC) != 0) return false;
      posix_spawn_file_actions_adddup2(&actions, script_pipe[0], 0);
      break;
    case SessionInput::Terminal: {
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return false;
      fcntl(terminal_, F_SETFD, FD_CLOEXEC);
      const char* name = ptsname(terminal_);
      if (!name) return false;
      slave = name;
      // A new session: the terminal opened first becomes its controlling terminal.
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, 0, 1);
      posix_spawn_file_actions_adddup2(&actions, 0, 2);
      break;
    }
  }
  if (input != SessionInput::Terminal) {
    // Standard error duplicates the opened descriptor instead of opening the file again: both
    // share one file offset, so neither overwrites the other's text.
    posix_spawn_file_actions_addopen(&actions, 1, output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "TRACERY_", 8) != 0) env_text.emplace_back(*e);
  // Added after the filter, so TRACERY_ values given by the test do reach the program.
  for (const std::string& e : env) env_text.push_back(e);
  // Pointers are taken only once env_text is complete, because growing the vector could move the
  // strings they point into.
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (script_pipe[0] >= 0) close(script_pipe[0]);
  if (rc != 0) {
    // After a failed spawn the value in pid_ can't be relied on; -1 keeps running and stop from
    // acting on it.
    pid_ = -1;
    if (script_pipe[1] >= 0) close(script_pipe[1]);
    return false;
  }
  if (script_pipe[1] >= 0) {
    // The script is small: the pipe takes it whole, and its end follows.
    size_t written = 0;
    while (written < script.size()) {
      ssize_t w = write(script_pipe[1], script.data() + written, script.size() - written);
      if (w <= 0) break;
      written += static_cast<size_t>(w);
    }
    // While this end stays open, the program waits for more input instead of reading an end of
    // file.
    if (input == SessionInput::OpenScript) script_writer_ = script_pipe[1];
    else close(script_pipe[1]);
  }
  if (terminal_ >= 0) {
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        ssize_t n = read(terminal_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The end: every descriptor of the terminal's other side is closed.
        if (n <= 0) break;
        // The lock covers the append alone. Holding it during the blocking read would make output
        // wait until the program printed something.
        std::lock_guard<std::mutex> lock(mutex_);
        terminal_output_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  return true;
}

bool ProgramSession::typeAtTerminal(const std::string& bytes) {
  if (terminal_ < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t w = write(terminal_, bytes.data() + written, bytes.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    written += static_cast<size_t>(w);
  }
  return true;
}

std::string ProgramSession::output() {
  if (terminal_ >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminal_output_;
  }
  return read_file(output_path_);
}

bool ProgramSession::waitForOutput(const std::string& piece, size_t count, long timeout_ms) {
  for (long deadline = now_ms() + timeout_ms;; usleep(20000)) {
    if (count_of(output(), piece) >= count) return true;
    // The second count catches a piece written between the first look and the moment the exit or
    // the deadline was noticed.
    if (now_ms() > deadline || !running()) return count_of(output(), piece) >= count;
  }
}

bool ProgramSession::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  // An exit with code 3 is kept as 3, a death by signal as -1. Clearing pid_ after the reaping
  // matters, since the system may give that number to another process, which stop would then kill.
  exit_status_of_last_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  exited_ = true;
  return false;
}

int ProgramSession::waitForExit(long timeout_ms) {
  for (long deadline = now_ms() + timeout_ms; running(); usleep(20000)) {
    if (now_ms() > deadline) {
      stop();
      return -1;
    }
  }
  return exited_ ? exit_status_of_last_ : -1;
}

// SIGKILL can't be caught, so the blocking waitpid has an end to wait for. With exited_ false, a
// later waitForExit answers -1.
void ProgramSession::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    exited_ = false;
  }
}

ProgramSession::~ProgramSession() {
  // The program is stopped before the join because the reader ends only when the terminal's other
  // side is closed, and terminal_ is closed last because the reader still uses it.
  stop();
  if (script_writer_ >= 0) close(script_writer_);
  if (terminal_ >= 0) {
    // The program is gone: the reader sees the terminal's end.
    if (reader_.joinable()) reader_.join();
    close(terminal_);
  }
}

}  // namespace tracery::testing
