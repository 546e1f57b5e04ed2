// FILLET and CHAMFER in the program, and the editing commands of one drafting session together:
// two lines filleted, a polyline offset and measured, the arc given a colour; saved, reopened,
// listed and drawn.
#include <gtest/gtest.h>

#include <algorithm>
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

using FilletChamferRun = testing::RasterRun;

TEST_F(FilletChamferRun, FilletOffsetAreaAndColourOfOneSession) {
  const std::string path = tempPath("corner");
  auto r = run(
      "LINE\n1,1\n6,1\n\nLINE\n2,0\n2,5\n\nFILLET\nR\n1\nFILLET\n4,1\n2,4\n"
      "POLYLINE\n8,1\n11,1\n11,4\n8,4\nC\nOFFSET\n0.5\n9,1\n9.5,2\n\n"
      "AREA\nO\n8.5,2.5\n"
      "CHANGEPROPERTIES\n2.2929,1.2929\n\nC\n1\n\n"
      "SAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Area = 4.0000, Perimeter = 8.0000"), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "1 3,1,0 6,1,0",  "1 2,2,0 2,5,0",     "8 3,2,0 1 180 270", "19 1 0 0,0",       "20 8,1 0 0,0",
      "20 11,1 0 0,0",  "20 11,4 0 0,0",     "20 8,4 0 0,0",      "17",               "19 1 0 0,0",
      "20 8.5,1.5 0 0,0", "20 10.5,1.5 0 0,0", "20 10.5,3.5 0 0,0", "20 8.5,3.5 0 0,0", "17"};
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 3, 1, 6, 1)) << "the first line from the arc on";
  EXPECT_TRUE(segment_absent(image, 1, 1, 1.9, 1)) << "its part beyond the corner is gone";
  EXPECT_TRUE(segment_shown(image, 2.1340, 1.5, 2.5, 1.1340)) << "the arc";
  EXPECT_TRUE(segment_shown(image, 8.5, 1.5, 10.5, 1.5)) << "the offset copy";

  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "LIST\n2.2929,1.2929\n\nQUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_EQ(entities(), expected) << reopened.out;
  const size_t arc = reopened.out.find("ARC");
  ASSERT_NE(arc, std::string::npos) << reopened.out;
  EXPECT_NE(reopened.out.find("Colour: 1 (red)", arc), std::string::npos) << reopened.out;
}

TEST_F(FilletChamferRun, ParallelLinesTrimOffAndRefusals) {
  auto r = run(
      // Parallel lines: a half circle beyond the end nearer the pick.
      "LINE\n1,1\n4,1\n\nLINE\n1,3\n4,3\n\nFILLET\n3.5,1\n2,3\n"
      // Trim off with radius 0.5 on a corner: only the arc is added.
      "LINE\n6,1\n10,1\n\nLINE\n7,0\n7,4\n\nFILLET\nT\nN\nR\n0.5\nFILLET\n9,1\n7,3\n"
      // Chamfer of parallel lines, the same line twice, lines on one line.
      "CHAMFER\n2,1\n2,3\nFILLET\n2,1\n2,1\nLINE\n1,7\n3,7\n\nLINE\n4,7\n6,7\n\nFILLET\n2,7\n5,7\n"
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The lines are parallel."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("An object cannot be filleted with itself."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The lines lie on one line."), std::string::npos) << r.out;
  std::vector<std::string> listed = entities();
  std::vector<std::string> expected = {"1 1,1,0 4,1,0", "1 1,3,0 4,3,0", "8 4,2,0 1 270 90",
                                       "1 6,1,0 10,1,0", "1 7,0,0 7,4,0", "8 7.5,1.5,0 0.5 180 270",
                                       "1 1,7,0 3,7,0",  "1 4,7,0 6,7,0"};
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected) << r.out;
}

// Circles and arcs: a circle is never trimmed, a line and an arc keep the parts that run on from
// the fillet, two circles get the arc between them on the side of the picks; too large a radius
// and a line out of the curve's plane are refused.
TEST_F(FilletChamferRun, CirclesAndArcsTakeTangentFillets) {
  auto r = run(
      "CIRCLE\n6,4\n2\nLINE\n1,1\n11,1\n\nFILLET\nR\n0.4\nFILLET\n9,1\n6,6\n"
      "FILLET\nR\n1.5\nFILLET\n9,1\n6,6\n"
      "FILLET\nR\n0.5\nARC\nC\n2,8\n1,8\n3,8\nLINE\n0,6.5\n4,6.5\n\nFILLET\n3.5,6.5\n2.7,7.3\n"
      "CIRCLE\n9,7\n1\nCIRCLE\n11.5,7\n1\nFILLET\n9,8\n11.5,8\n"
      "LINE\n6,3,0\n8,3,3\n\nFILLET\n11.5,6\n7,3\n"
      "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No fillet of radius 0.4000 joins these objects."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The objects do not lie in one plane."), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "3 6,4,0 2",           "1 9.16228,1,0 11,1,0",       "8 9.16228,2.5,0 1.5 154.623 270",
      "8 2,8,0 1 318.19 0",  "1 3.11803,6.5,0 4,6.5,0",    "8 3.11803,7,0 0.5 138.19 270",
      "3 9,7,0 1",           "3 11.5,7,0 1",               "8 10.25,7.82916,0 0.5 213.557 326.443",
      "1 6,3,0 8,3,3"};
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 9.3, 1, 11, 1)) << "the line from the fillet on";
  EXPECT_TRUE(segment_absent(image, 1, 1, 8.9, 1)) << "the line's part under the circle is gone";
}

// The whole-polyline option: an open run of four segments has three corners, a closed square
// four; radius 0 takes the fillet arcs out again, leaving the square as it was.
TEST_F(FilletChamferRun, EveryCornerOfAPolylineAtOnce) {
  auto r = run(
      "POLYLINE\n1,1\n4,1\n4,4\n1,4\n0,6\n\nFILLET\nR\n1\nFILLET\nP\n4,2\n"
      "POLYLINE\n6,1\n9,1\n9,4\n6,4\nC\nFILLET\nP\n9,2\n"
      "FILLET\nR\n0\nFILLET\nP\n9,2\n"
      // Trimming off, a chamfer of the square's corners is four lines of their own.
      "CHAMFER\nD\n0.5\n0.5\nCHAMFER\nT\nN\nP\n9,2\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t three = r.out.find("3 corners were filleted.");
  ASSERT_NE(three, std::string::npos) << r.out;
  const size_t four = r.out.find("4 corners were filleted.", three);
  ASSERT_NE(four, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 corners were filleted.", four + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 corners were chamfered."), std::string::npos) << r.out;
  const std::vector<std::string> expected = {
      "19 0 0 0,0",           "20 1,1 0 0,0",  "20 3,1 0.414214 0,0",
      "20 4,2 0 0,0",         "20 4,3 0.414214 0,0", "20 3,4 0 0,0",
      "20 1.61803,4 -0.284079 0,0", "20 0.723607,4.55279 0 0,0", "20 0,6 0 0,0",
      "17",                   "19 1 0 0,0",    "20 6,1 0 0,0",
      "20 9,1 0 0,0",         "20 9,4 0 0,0",  "20 6,4 0 0,0",
      "17",                   "1 8.5,1,0 9,1.5,0", "1 9,3.5,0 8.5,4,0",
      "1 6.5,4,0 6,3.5,0",    "1 6,1.5,0 6.5,1,0"};
  EXPECT_EQ(entities(), expected) << r.out;
}

// Two picked segments of one polyline: neighbours are filleted in its vertices, segments two
// apart are refused, and a chamfer's distances follow the pick order.
TEST_F(FilletChamferRun, TwoSegmentsOfOnePolyline) {
  auto r = run(
      "POLYLINE\n1,1\n5,1\n5,4\n1,4\n\nFILLET\nR\n1\nFILLET\n3,1\n5,2\nFILLET\n3,1\n3,4\n"
      "CHAMFER\nD\n0.5\n1\nCHAMFER\n3,4\n5,3.5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Those segments are not neighbours."), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"19 0 0 0,0", "20 1,1 0 0,0", "20 4,1 0.414214 0,0", "20 5,2 0 0,0",
                                                  "20 5,3 0 0,0", "20 4.5,4 0 0,0", "20 1,4 0 0,0", "17"}))
      << r.out;
}

}  // namespace
}  // namespace tracery
