#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

class GroupSelectionRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string listing_;
};

TEST_F(GroupSelectionRun, TheGroupOptionAsksForANameAndAnUnknownOneIsReported) {
  // A new drawing has no groups: the name is refused and asked again, an empty answer returns
  // to the selection prompt, and a window then erases the lower line.
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,10\n10,10\n\nERASE\nG\nDoors\n\nW\n-1,-1\n11,5\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Group name: Doors\nNo group is named Doors.\nGroup name: ")) << r.out;
  EXPECT_TRUE(has(r.out, "1 found")) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,10,0 10,10,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
