// STRETCH in the program: a crossing window over one end of a line and around a circle
// stretches the line and moves the circle, leaves what lies outside, is saved and drawn; a
// selection made without a window is refused.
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

using WindowStretchRun = testing::RasterRun;

TEST_F(WindowStretchRun, CrossingWindowStretchesLinesAndMovesWhatItEncloses) {
  const std::string path = tempPath("stretched");
  auto r = run(
      "LINE\n1,1\n5,1\n\nCIRCLE\n5,2\n0.5\nCIRCLE\n9,5\n0.5\n"
      "STRETCH\nC\n4,0\n6,3\n\n0,0\n1,3\n"
      "SAVEAS\n" +
      path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> expected = {"1 1,1,0 6,4,0", "3 6,5,0 0.5", "3 9,5,0 0.5"};
  EXPECT_EQ(entities(), expected) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1.2, 1.2, 5.8, 3.8)) << "the stretched line is drawn";
  EXPECT_TRUE(segment_absent(image, 2.5, 1, 4.8, 1)) << "the old line is gone";
  // The saved drawing holds the same.
  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "QUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_EQ(entities(), expected) << reopened.out;
}

// An empty answer for the base point takes the window's first corner.
TEST_F(WindowStretchRun, TheWindowCornerIsTheBasePointOfAnEmptyAnswer) {
  auto r = run("LINE\n1,1\n5,1\n\nSTRETCH\nC\n4,0\n6,3\n\n\n5,2\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> listed = entities();
  ASSERT_EQ(listed.size(), 1u) << r.out;
  double x1, y1, z1, x2, y2, z2;
  ASSERT_EQ(std::sscanf(listed[0].c_str(), "1 %lf,%lf,%lf %lf,%lf,%lf", &x1, &y1, &z1, &x2, &y2, &z2), 6) << listed[0];
  EXPECT_EQ(x1, 1);
  EXPECT_EQ(y1, 1);
  // Moved by (5,2) - (4,0), within a pixel of the screen (0.075 units).
  EXPECT_NEAR(x2, 6, 0.08) << listed[0];
  EXPECT_NEAR(y2, 3, 0.08) << listed[0];
}

TEST_F(WindowStretchRun, ASelectionWithoutAWindowIsRefused) {
  auto r = run("LINE\n1,1\n5,1\n\nSTRETCH\nL\n\nLINE\n1,3\n5,3\n\nSTRETCH\nC\n4,2\n6,4\n\n\x03QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The objects must be selected with a window or a polygon for STRETCH."), std::string::npos)
      << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,1,0 5,1,0", "1 1,3,0 5,3,0"})) << "a cancel changes nothing\n"
                                                                                     << r.out;
}

}  // namespace
}  // namespace tracery
