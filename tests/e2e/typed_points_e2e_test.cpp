#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// Points typed at the line command's prompts, checked through the listing of the entities.
class TypedPointRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    std::remove(listing_.c_str());  // a run that draws nothing leaves no listing
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string listing_;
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
