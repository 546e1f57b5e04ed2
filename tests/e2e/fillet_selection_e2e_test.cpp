// FILLET's first object chosen by a window, a crossing or a fence: the second comes from the
// same selection without a prompt, and where the selection gives no point on a line its
// midpoint stands for the pick, so the half holding the midpoint stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using FilletSelectionRun = testing::RasterRun;

TEST_F(FilletSelectionRun, AWindowCrossingOrFenceGivesBothObjects) {
  auto r = run(
      "FILLET\nR\n1\n"
      // A window round two crossing lines: each keeps the part holding its midpoint.
      "LINE\n1,1\n6,1\n\nLINE\n2,0\n2,5\n\nFILLET\nW\n0,-1\n7,6\n"
      // A crossing: the long line's midpoint lies left of the corner, so its left part stays.
      "LINE\n11,1\n20,1\n\nLINE\n18,0\n18,5\n\nFILLET\nC\n15,0.5\n19,3\n"
      // A fence: its crossings with the lines are the picks.
      "LINE\n31,1\n36,1\n\nLINE\n32,0\n32,5\n\nFILLET\nF\n34,0\n31,3\n\n"
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Select the second object"), std::string::npos) << r.out;
  const std::vector<std::string> expected = {"1 3,1,0 6,1,0",   "1 2,2,0 2,5,0",   "8 3,2,0 1 180 270",
                                             "1 11,1,0 17,1,0", "1 18,2,0 18,5,0", "8 17,2,0 1 270 0",
                                             "1 33,1,0 36,1,0", "1 32,2,0 32,5,0", "8 33,2,0 1 180 270"};
  EXPECT_EQ(entities(), expected) << r.out;
}

TEST_F(FilletSelectionRun, AWindowWithOneObjectAsksForTheSecond) {
  auto r = run(
      "FILLET\nR\n1\nLINE\n20,1\n26,1\n\nLINE\n22,0\n22,5\n\n"
      // Only the horizontal line lies wholly inside: the second object is picked.
      "FILLET\nW\n19,0.5\n27,1.5\n22,4\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Select the second object: 22,4"), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 23,1,0 26,1,0", "1 22,2,0 22,5,0", "8 23,2,0 1 180 270"}))
      << r.out;
}

}  // namespace
}  // namespace tracery
