/*
 * Runs the program on typed scripts and checks the picture it leaves as a PNG, so a segment has to
 * reach the screen and not just the database. Each test feeds a script, requires exit code 0,
 * reads the image and probes it in drawing units for segments that should be lit or dark. The exit
 * code and the PNG read are asserted first, since the pixel checks mean nothing without them.
 */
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
constexpr int kWidth = testing::kRasterWidth;
constexpr int kHeight = testing::kRasterHeight;
void drawing_to_pixel(double x, double y, int* px, int* py) { testing::default_view_pixel(x, y, px, py); }

using LineDrawingRun = testing::RasterRun;

TEST_F(LineDrawingRun, CommittedSegmentsAppearOnTheScreenAtTheirPixels) {
  auto r = run("LINE\n1,1\n9,8\n@2,0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("To point: @2,0"), std::string::npos) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  // The pixel index below uses kWidth as the row length, so a picture of another size has to stop
  // the test here.
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_TRUE(segment_shown(image, 1, 1, 9, 8));
  // @2,0 is relative to the last point: 9,8 plus 2,0 ends the segment at 11,8.
  EXPECT_TRUE(segment_shown(image, 9, 8, 11, 8));
  // Nothing else is drawn: the mirror image of the first segment stays dark.
  EXPECT_TRUE(segment_absent(image, 1, 8, 9, 1));
  // The segments are a few hundred pixels, not a filled screen.
  EXPECT_LT(image.litCount(), 400);
  // The line is drawn in white (layer 0's colour).
  int px, py;
  // 5,4.5 is the midpoint of 1,1 to 9,8; the pixels around it are searched too, so rounding by one
  // pixel does not matter.
  drawing_to_pixel(5, 4.5, &px, &py);
  bool white = false;
  for (int dy = -1; dy <= 1 && !white; ++dy)
    for (int dx = -1; dx <= 1 && !white; ++dx) {
      const size_t i = (static_cast<size_t>(py + dy) * kWidth + px + dx) * 3;
      white = image.rgb[i] == 255 && image.rgb[i + 1] == 255 && image.rgb[i + 2] == 255;
    }
  EXPECT_TRUE(white);
}

TEST_F(LineDrawingRun, AnUndoneSegmentLeavesTheScreenAndRedrawAndRegenKeepWhatIsLeft) {
  for (const char* after : {"", "REDRAW\n", "REGEN\n", "REGEN\nREDRAW\n"}) {
    // U takes back 9,8 to 9,1 and the empty answer ends LINE before the redrawing command is
    // typed; the empty case shows that the undo alone clears the screen.
    auto r = run(std::string("LINE\n1,1\n9,8\n9,1\nU\n\n") + after + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << after << r.out << r.err;
    EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,1,0 9,8,0"})) << after << r.out;
    Image image;
    ASSERT_TRUE(read_png(png_, &image)) << after << r.out;
    EXPECT_TRUE(segment_shown(image, 1, 1, 9, 8)) << after;
    EXPECT_TRUE(segment_absent(image, 9, 8, 9, 1)) << after;
  }
}

TEST_F(LineDrawingRun, RegenDrawsEveryEntityOfTheDrawingAgain) {
  // Two commands' segments; REGEN empties the view's display file and draws the drawing anew.
  auto r = run("LINE\n0.5,0.5\n11.5,8.5\n\nLINE\n0.5,8.5\n11.5,0.5\n\nREGEN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 0.5, 0.5, 11.5, 8.5));
  EXPECT_TRUE(segment_shown(image, 0.5, 8.5, 11.5, 0.5));
}

TEST_F(LineDrawingRun, AnOpenedDrawingIsDrawnOnTheScreenAtTheSessionStart) {
  const std::string name = tempPath("plan");
  // This run is given no PNG path, so opened.png can only come from the second run. QUIT needs no
  // N after it because SAVE has just stored the drawing.
  auto made = run_program({TRACERY_PROGRAM, "--raster", name}, "LINE\n1,1\n9,8\n\nSAVE\nQUIT\n",
                          {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  // The second run only opens the drawing and ends.
  auto r = run_program({TRACERY_PROGRAM, "--raster", name}, "QUIT\n",
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + tempPath("opened.png")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The name was passed without an extension; the message shows that .trd was added.
  EXPECT_NE(r.out.find("Opened " + name + ".trd."), std::string::npos) << r.out;
  Image image;
  ASSERT_TRUE(read_png(tempPath("opened.png"), &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 1, 9, 8));
  EXPECT_TRUE(segment_absent(image, 1, 8, 9, 1));
}

}  // namespace
}  // namespace tracery
