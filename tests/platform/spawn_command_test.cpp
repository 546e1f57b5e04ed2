#include "platform/spawn_command.h"

#include <gtest/gtest.h>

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
  const char* empty[] = {"", nullptr};
  EXPECT_EQ(run_command_and_wait(empty), -1);
}

TEST_F(SpawnCommand, AnArgumentReachesTheProgramAsOneWordWithoutAShell) {
  // A file name with a blank and a semicolon is one argument, not two commands.
  const std::string file = writeTempFile("plot; echo.plt", "data");
  const char* exists[] = {"test", "-f", file.c_str(), nullptr};
  EXPECT_EQ(run_command_and_wait(exists), 0);
  const std::string first_word = tempDir() + "/plot";
  const char* split[] = {"test", "-f", first_word.c_str(), nullptr};
  EXPECT_EQ(run_command_and_wait(split), 1);
}

}  // namespace
}  // namespace tracery
