#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

// The program keeps its profile in the configuration directory: a private one per test.
class Startup : public testing::TraceryTest {
 protected:
  std::string configDir() { return "TRACERY_CONFIG_DIR=" + tempDir(); }
};

TEST_F(Startup, ProgramStartsPrintsItsNameAndVersionAndExitsCleanly) {
  auto result = run_program({TRACERY_PROGRAM}, "", {configDir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(TRACERY_VERSION_TEXT), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(Startup, CatalogueBesideTheProgramServesWhenTheOverrideIsWrong) {
  auto result = run_program({TRACERY_PROGRAM}, "", {"TRACERY_DATA_DIR=/nonexistent/tracery", configDir()});
  // The catalogue beside the program is found in place of the missing override.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos);
}

TEST_F(Startup, ProfileIsWrittenInTheConfigurationDirectory) {
  auto result = run_program({TRACERY_PROGRAM}, "", {configDir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::FILE* profile = std::fopen(tempPath("tracery.ini").c_str(), "r");
  ASSERT_NE(profile, nullptr);
  char line[64] = "";
  std::fgets(line, sizeof line, profile);
  std::fclose(profile);
  EXPECT_STREQ(line, "[tracery]\n");
}

}  // namespace
}  // namespace tracery
