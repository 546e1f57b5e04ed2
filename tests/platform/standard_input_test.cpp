/*
 * Checks how a descriptor is classed as script, terminal or nothing, using a real descriptor of
 * each sort, and how closed standard descriptors are filled. The second test closes its
 * descriptors in a forked child, so the test program keeps its own, and the child reports through
 * its exit status.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/standard_input.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class StandardInputTest : public TraceryTest {};

TEST_F(StandardInputTest, PipesAndFilesAreScriptsTerminalsAndTheRestAreNot) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const std::string file = writeTempFile("run.scr", "LINE\n");
  const int file_fd = open(file.c_str(), O_RDONLY);
  const int null_fd = open("/dev/null", O_RDONLY);
  const int dir_fd = open(tempDir().c_str(), O_RDONLY | O_DIRECTORY);
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  // The other side can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal_fd = open(ptsname(master), O_RDWR | O_NOCTTY);
  // Gives a number that was valid and is now closed. It is made after the last open, since a later
  // one would take the lowest free number, perhaps this one.
  const int closed_fd = dup(null_fd);
  close(closed_fd);
  struct Case {
    const char* name;
    int descriptor;
    StandardInputKind kind;
  } cases[] = {
      {"a pipe", pipe_fds[0], StandardInputKind::Script},
      {"a socket", sockets[0], StandardInputKind::Script},
      {"a file", file_fd, StandardInputKind::Script},
      {"a terminal", terminal_fd, StandardInputKind::Terminal},
      {"the terminal's other side", master, StandardInputKind::Terminal},
      {"/dev/null", null_fd, StandardInputKind::Nothing},
      {"a directory", dir_fd, StandardInputKind::Nothing},
      {"a closed descriptor", closed_fd, StandardInputKind::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(standard_input_kind(c.descriptor), c.kind) << c.name;
  // The closed descriptor is left out of the list because its number is no longer held.
  for (int fd : {pipe_fds[0], pipe_fds[1], sockets[0], sockets[1], file_fd, null_fd, dir_fd, terminal_fd, master}) close(fd);
}

// In a child process: standard input, and standard output too, closed; after the reservation
// they read as /dev/null, and the next file opened gets another number.
TEST_F(StandardInputTest, ClosedStandardDescriptorsGetDevNullSoNoFileTakesTheirPlace) {
  const std::string file = writeTempFile("drawing.trd", "x");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the remaining tests nor the exit handlers.
  // Each check has its own status from 10 to 15, which names the failed step in the parent's
  // message.
  if (child == 0) {
    close(0);
    close(1);
    // Both 0 and 1 are closed, so two are filled; the second call finds nothing left to fill and
    // answers 0.
    if (reserve_standard_descriptors() != 2) _exit(10);
    if (reserve_standard_descriptors() != 0) _exit(11);
    if (standard_input_kind(0) != StandardInputKind::Nothing) _exit(12);
    char byte = 0;
    if (read(0, &byte, 1) != 0) _exit(13);
    if (write(1, "x", 1) != 1) _exit(14);
    int fd = open(file.c_str(), O_RDONLY);
    _exit(fd > 2 ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tracery
