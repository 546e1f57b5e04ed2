/*
 * Runs small system programs through the two ways of starting a command: run_command_and_wait in
 * one step, and start_command followed by finish_command with a time limit. Exit statuses come
 * back as they are, while negative answers are kept for commands that could not be started or were
 * stopped.
 */
#include "platform/spawn_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/tracery_test.h"

namespace tracery {
namespace {

class SpawnCommand : public testing::TraceryTest {};

TEST_F(SpawnCommand, TheProgramsStatusComesBackAndAMissingProgramIsRefused) {
  const char* ok[] = {"true", nullptr};
  const char* fails[] = {"false", nullptr};
  const char* missing[] = {"no-such-program-for-tracery", nullptr};
  EXPECT_EQ(run_command_and_wait(ok), 0);
  EXPECT_EQ(run_command_and_wait(fails), 1);
  EXPECT_EQ(run_command_and_wait(missing), -1);
  // An empty program name is refused with the same -1 as a program that is not found.
  const char* empty[] = {"", nullptr};
  EXPECT_EQ(run_command_and_wait(empty), -1);
}

TEST_F(SpawnCommand, AnArgumentReachesTheProgramAsOneWordWithoutAShell) {
  // A file name with a blank and a semicolon is one argument, not two commands.
  const std::string file = writeTempFile("plot; echo.plt", "data");
  const char* exists[] = {"test", "-f", file.c_str(), nullptr};
  EXPECT_EQ(run_command_and_wait(exists), 0);
  // The part of the name before the semicolon is no file of its own, so test answers 1; the 0
  // above therefore came from the whole name.
  const std::string first_word = tempDir() + "/plot";
  const char* split[] = {"test", "-f", first_word.c_str(), nullptr};
  EXPECT_EQ(run_command_and_wait(split), 1);
}

TEST_F(SpawnCommand, AStartedProgramSeesTheExtraEnvironmentEntryAndIsWaitedFor) {
  // The program checks the entry's value itself; a second entry of the same name is replaced.
  const char* check[] = {"sh", "-c", "test \"$TRACERY_SPAWN_TEST\" = 'a b'", nullptr};
  setenv("TRACERY_SPAWN_TEST", "old", 1);
  int pid = start_command(check, "TRACERY_SPAWN_TEST=a b");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(finish_command(pid, 5000), 0);
  pid = start_command(check, "TRACERY_SPAWN_TEST=other");
  ASSERT_GT(pid, 0);
  // The status 1 shows that the program compared the new value, so the 0 before it was no
  // accident.
  EXPECT_EQ(finish_command(pid, 5000), 1);
  unsetenv("TRACERY_SPAWN_TEST");
  const char* missing[] = {"no-such-program-for-tracery", nullptr};
  EXPECT_EQ(start_command(missing, nullptr), -1);
}

TEST_F(SpawnCommand, AProgramStillRunningAtTheTimeoutIsStopped) {
  const char* slow[] = {"sleep", "30", nullptr};
  const int pid = start_command(slow, nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(command_running(pid), 1);
  // The program would sleep far past the limit. The answer -2 tells a stop at the limit from an
  // exit status and from the -1 given for a process number that is none.
  EXPECT_EQ(finish_command(pid, 50), -2);
  EXPECT_EQ(command_running(pid), 0);
  EXPECT_EQ(finish_command(-1, 50), -1);
}

}  // namespace
}  // namespace tracery
