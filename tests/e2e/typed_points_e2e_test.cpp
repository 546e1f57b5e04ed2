#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// Points typed at the line command's prompts, checked through the listing of the entities.
class TypedPointRun : public testing::EntityListingRun {
 protected:
  testing::ProgramResult run(const std::string& script) {
    std::remove((tempDir() + "/entities.txt").c_str());  // a run that draws nothing leaves no listing
    return runWith(script, {});
  }
};

TEST_F(TypedPointRun, PointsWithoutZLieAtTheCurrentElevationAndFourCoordinatesAreRefused) {
  struct Case {
    const char* line;  // the LINE command's answers, at elevation 2.5
    std::vector<std::string> listed;
    bool refused;
  } cases[] = {
      {"1,1\n5,5,1\n", {"1 1,1,2.5 5,5,1"}, false},
      {"1,1,0\n@4,0\n", {"1 1,1,0 5,1,0"}, false},  // a relative point keeps the last point's height
      {"1,1\n5,5,1,7\n", {}, true},                 // refused: the script stops there
      {"1,2,3,4\n", {}, true},
  };
  for (const Case& c : cases) {
    auto r = run(std::string("ELEVATION\n2.5\n0\nLINE\n") + c.line + "\nQUIT\nN\n");
    EXPECT_EQ(entities(), c.listed) << c.line << r.out;
    EXPECT_EQ(r.out.find("Invalid input.") != std::string::npos, c.refused) << c.line << r.out;
  }
}

}  // namespace
}  // namespace tracery
