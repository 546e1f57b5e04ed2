// CHANGE with ortho on: the line end nearer the change point moves to the point constrained to
// the snap axes through the line's other end; with ortho off it moves to the point itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using ChangeOrthoRun = testing::RasterRun;

TEST_F(ChangeOrthoRun, OrthoKeepsTheMovedEndOnAnAxisThroughTheFixedEnd) {
  auto r = run(
      "LINE\n0,0\n4,0\n\nLINE\n0,5\n4,5\n\nLINE\n10,0\n14,1\n\n"
      "ORTHO\nON\n"
      // Farther across than up: the end stays on the horizontal through (0,0).
      "CHANGE\n2,0\n\n5,3\n"
      // Farther up than across: the second end moves onto the vertical through (10,0).
      "CHANGE\n12,0.5\n\n13,5\n"
      "ORTHO\nOFF\nCHANGE\n2,5\n\n5,8\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 0,0,0 5,0,0", "1 0,5,0 5,8,0", "1 10,0,0 10,5,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
