// OFFSET in the program: a closed polyline shifted outward keeps sharp corners and stays closed,
// a line is copied through a point, a circle shifted inward by its radius is refused; the copies
// are saved, reopened, drawn and measured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::segment_absent;
using testing::segment_shown;
using Image = testing::ScreenImage;

using OffsetRun = testing::RasterRun;

// Drives one scripted session and checks it through its messages, entity listing and screen
// picture, then opens the saved drawing in a second process and expects the same listing.
TEST_F(OffsetRun, CopiesAtADistanceAndThroughAPointAreSavedDrawnAndMeasured) {
  const std::string path = tempPath("offset");
  // Each OFFSET takes a distance or T, then pairs of answers: a point on the object, then the side
  // or through point; an empty answer ends it. The circle's 1 - 1 leaves radius 0, and 10,1 lies
  // on the picked line itself, so neither pair adds an entity. QUIT needs no N, as SAVEAS comes
  // last.
  auto r = run(
      "POLYLINE\n2,2\n6,2\n6,5\n2,5\nC\n"
      "LINE\n8,1\n11,1\n\nCIRCLE\n9.5,6\n1\n"
      "OFFSET\n0.5\n4,2\n1,1\n\nOFFSET\n1\n9.5,7\n9.5,6\n\n"
      "OFFSET\nT\n9,1\n9,2\n9,1\n10,1\n\n"
      "AREA\nO\n1.5,3\n"
      "SAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The radius would vanish: no copy is made."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The point lies on the object: no copy is made."), std::string::npos) << r.out;
  // The pick at 1.5,3 meets the copy's left side: 5 by 4 gives 20 and 18, against 12 and 14 for
  // the original.
  EXPECT_NE(r.out.find("Area = 20.0000, Perimeter = 18.0000"), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "19 1 0 0,0",    "20 2,2 0 0,0",     "20 6,2 0 0,0",     "20 6,5 0 0,0",    "20 2,5 0 0,0", "17",
      "1 8,1,0 11,1,0", "3 9.5,6,0 1",     "19 1 0 0,0",       "20 1.5,1.5 0 0,0", "20 6.5,1.5 0 0,0",
      "20 6.5,5.5 0 0,0", "20 1.5,5.5 0 0,0", "17",           "1 8,2,0 11,2,0"};
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1.5, 1.5, 6.5, 1.5)) << "the copy's lower side";
  EXPECT_TRUE(segment_shown(image, 6.5, 1.5, 6.5, 5.5)) << "the copy's right side, to the sharp corner";
  EXPECT_TRUE(segment_shown(image, 8, 2, 11, 2)) << "the line through the point";
  // A copy at the first OFFSET's distance of 0.5 would lie here.
  EXPECT_TRUE(segment_absent(image, 8, 1.5, 11, 1.5));

  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "QUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_EQ(entities(), expected) << reopened.out;
}

}  // namespace
}  // namespace tracery
