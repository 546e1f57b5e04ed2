/*
 * Starts Xvfb as a child process and runs programs against it. VirtualDisplay::start hands the
 * server the write end of a pipe, reads the display number back from the other end and keeps it as
 * the name that run_on_display can be given; stop ends the server and forgets the name. Both
 * launches go through spawn, which discards the child's output.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace tracery::testing {

namespace {

std::vector<std::string> environment_with_display(const std::string& display) {
  std::vector<std::string> env;
  // The inherited DISPLAY is dropped, since with two entries a lookup could find the old one
  // first.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The pipe is made close-on-exec, so the child gets its write end through this duplicate.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

bool VirtualDisplay::start(int width, int height) {
  stop();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return false;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The server picks a free display number and writes it to descriptor 3.
  pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, env, fds[1]);
  // With the parent's write end closed, a server that exits early gives end of file and ends the
  // loop below at once instead of after the timeout.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "Xvfb cannot be started: it is missing (scripts/deps installs it)";
    return false;
  }
  std::string number;
  timespec start_time;
  clock_gettime(CLOCK_MONOTONIC, &start_time);
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, 200);
    if (ready > 0) {
      char c = 0;
      ssize_t n = read(fds[0], &c, 1);
      if (n <= 0) break;
      if (c == '\n') break;
      number.push_back(c);
      continue;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are compared, so the difference must reach 16: from 10.9 s the wait ends at
    // 26.0 s, after 15.1 s.
    if (now.tv_sec - start_time.tv_sec > 15) break;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not report a display";
    stop();
    return false;
  }
  name_ = ":" + number;
  return true;
}

void VirtualDisplay::stop() {
  // A pid of -1 must not reach kill, which would then signal every process it may.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  name_.clear();
}

int run_on_display(const std::string& display, const std::string& program, const std::string& arguments) {
  std::vector<std::string> argv{program};
  std::istringstream words(arguments);
  // Splits at white space with no quoting: "type a b" becomes three arguments.
  for (std::string w; words >> w;) argv.push_back(w);
  pid_t pid = spawn(argv, environment_with_display(display), -1);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tracery::testing
