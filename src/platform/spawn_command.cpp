/*
 * Starts commands with posix_spawnp and collects their exit status through waitpid. start_command
 * builds the environment and gives back the process id; the caller then polls it with
 * command_running or ends it with finish_command, while run_command_and_wait does both halves at
 * once. A process can be waited for only once, so whichever call sees the end uses up the status.
 */
#include "platform/spawn_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tracery {

int run_command_and_wait(const char* const* argv, const char* extra_environment) {
  const int pid = start_command(argv, extra_environment);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int start_command(const char* const* argv, const char* extra_environment) {
  if (!argv || !argv[0] || !argv[0][0]) return -1;
  std::vector<char*> environment;
  const char* equals = extra_environment ? std::strchr(extra_environment, '=') : nullptr;
  // The length includes the "=": for "LANG=C" it is 5, so LANG=... is replaced but LANGUAGE=...
  // stays.
  const size_t name_length = equals ? static_cast<size_t>(equals - extra_environment) + 1 : 0;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!name_length || std::strncmp(*entry, extra_environment, name_length) != 0) environment.push_back(*entry);
  if (name_length) environment.push_back(const_cast<char*>(extra_environment));
  environment.push_back(nullptr);
  // The program ignores the signals of a failed write; the command gets their usual action.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return -1;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], nullptr, &attributes, const_cast<char* const*>(argv), environment.data());
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return -1;
  return static_cast<int>(pid);
}

int command_running(int pid) {
  if (pid <= 0) return 0;
  int status = 0;
  pid_t done;
  while ((done = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  // The status is dropped here; after a 0, finish_command on the same id gives -1.
  return done == 0 ? 1 : 0;
}

int finish_command(int pid, int timeout_ms) {
  if (pid <= 0) return -1;
  int status = 0;
  // The time is counted in naps of 10 ms: a timeout of 25 stops the command at the check after the
  // third nap, and 0 allows a single check.
  for (int waited = 0;; waited += 10) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (waited >= timeout_ms) {
      kill(pid, SIGTERM);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -2;
    }
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tracery
