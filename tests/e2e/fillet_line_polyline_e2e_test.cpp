// FILLET and CHAMFER of a line with a polyline segment in the program: with trimming on the line
// becomes the polyline's new end past the arc or bevel and is erased; the part of the polyline
// beyond the joint goes; the result is saved, reopened and drawn.
#include <gtest/gtest.h>

#include <cstdio>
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

using FilletLinePolylineRun = testing::RasterRun;

TEST_F(FilletLinePolylineRun, ALineIsFilletedIntoAPolylineSavedAndReopened) {
  const std::string path = tempPath("joined");
  auto r = run(
      "POLYLINE\n0,0\n10,0\n10,10\n\nLINE\n4,3\n4,8\n\nFILLET\nR\n1\nFILLET\n4,6\n7,0\n"
      "SAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A quarter circle from (4,1) to (5,0) about (5,1): bulge tan(22.5 degrees).
  const std::vector<std::string> expected = {"19 0 0 0,0",   "20 4,8 0 0,0",  "20 4,1 0.414214 0,0", "20 5,0 0 0,0",
                                             "20 10,0 0 0,0", "20 10,10 0 0,0", "17"};
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 4, 1.2, 4, 2.8)) << "the line's new part down to the arc";
  EXPECT_TRUE(segment_shown(image, 4.134, 0.5, 4.5, 0.134)) << "the arc";
  EXPECT_TRUE(segment_absent(image, 0.5, 0, 3.5, 0)) << "the polyline's part before the joint is gone";

  ASSERT_EQ(std::remove(listing_.c_str()), 0);
  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path + ".trd"}, "UNERASE\nQUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_EQ(entities(), expected) << reopened.out;
}

TEST_F(FilletLinePolylineRun, AChamferPastThePolylinesEndLengthensItsLastSegment) {
  auto r = run(
      // The line's extension meets the polyline beyond its last vertex: the last segment is
      // lengthened to the bevel (1 along the polyline, picked first, 2 along the line).
      "POLYLINE\n0,0\n10,0\n\nLINE\n14,2\n14,8\n\nCHAMFER\nD\n1\n2\nCHAMFER\n8,0\n14,5\n"
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"19 0 0 0,0", "20 0,0 0 0,0", "20 13,0 0 0,0", "20 14,2 0 0,0",
                                                  "20 14,8 0 0,0", "17"}))
      << r.out;
}

}  // namespace
}  // namespace tracery
