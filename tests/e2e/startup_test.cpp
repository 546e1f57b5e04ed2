#include <gtest/gtest.h>

#include "support/run_program.h"

namespace tracery {
namespace {

using testing::run_program;

TEST(Startup, ProgramStartsPrintsItsNameAndVersionAndExitsCleanly) {
  auto result = run_program({TRACERY_PROGRAM});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(TRACERY_VERSION_TEXT), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST(Startup, CatalogueBesideTheProgramServesWhenTheOverrideIsWrong) {
  auto result = run_program({TRACERY_PROGRAM}, "", {"TRACERY_DATA_DIR=/nonexistent/tracery"});
  // The catalogue beside the program is found in place of the missing override.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos);
}

}  // namespace
}  // namespace tracery
