// OFFSET of an object lying in another plane than the construction plane asks its side point in
// the object's own coordinate system and puts the drafter's system back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using OffsetOwnPlaneRun = testing::RasterRun;

TEST_F(OffsetOwnPlaneRun, TheSidePointIsTakenInTheObjectsOwnSystem) {
  // A circle drawn upside down (its normal points down) about (5,0) in the world. The side point
  // 0.5,0 is read in the circle's system, whose origin is its centre: inside, so the copy is
  // smaller. Read in the world it would lie outside.
  auto r = run(
      "UCS\nX\n180\nCIRCLE\n5,0\n1\nUCS\nW\nOFFSET\n0.2\n6,0\n0.5,0\n\n"
      // The world system is current again.
      "LINE\n1,1\n2,2\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Circles are listed by their centre in their own frame (x turned over by the downward normal).
  EXPECT_EQ(entities(), (std::vector<std::string>{"3 -5,0,0 1", "3 -5,0,0 0.8", "1 1,1,0 2,2,0"})) << r.out;
}

}  // namespace
}  // namespace tracery
