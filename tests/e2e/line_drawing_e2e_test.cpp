#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

constexpr int kWidth = 240;
constexpr int kHeight = 120;

using testing::read_png;
using Image = testing::ScreenImage;

// The view of a new drawing: its limits (0,0)-(12,9) fitted to the screen with their lower left
// corner at the screen's lower left corner. The pixel of a drawing point, y downwards.
void drawing_to_pixel(double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kWidth) / kHeight;
  const double height = std::max(12.0 / aspect, 9.0);
  *px = static_cast<int>(std::floor(x * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor(y * kHeight / height));
}

// Every sample of the segment is lit (within a pixel).
::testing::AssertionResult segment_shown(const Image& image, double x1, double y1, double x2, double y2) {
  for (int k = 0; k <= 20; ++k) {
    const double t = k / 20.0;
    int px, py;
    drawing_to_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (!image.litNear(px, py))
      return ::testing::AssertionFailure() << "pixel " << px << "," << py << " of the segment is dark";
  }
  return ::testing::AssertionSuccess();
}

// No sample of the segment (away from its ends) is lit.
::testing::AssertionResult segment_absent(const Image& image, double x1, double y1, double x2, double y2) {
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    int px, py;
    drawing_to_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (image.lit(px, py)) return ::testing::AssertionFailure() << "pixel " << px << "," << py << " is lit";
  }
  return ::testing::AssertionSuccess();
}

class LineDrawingRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" +
                                                               std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string png_;
  std::string listing_;
};

TEST_F(LineDrawingRun, CommittedSegmentsAppearOnTheScreenAtTheirPixels) {
  auto r = run("LINE\n1,1\n9,8\n@2,0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("To point: @2,0"), std::string::npos) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_TRUE(segment_shown(image, 1, 1, 9, 8));
  EXPECT_TRUE(segment_shown(image, 9, 8, 11, 8));
  // Nothing else is drawn: the mirror image of the first segment stays dark.
  EXPECT_TRUE(segment_absent(image, 1, 8, 9, 1));
  // The segments are a few hundred pixels, not a filled screen.
  EXPECT_LT(image.litCount(), 400);
  // The line is drawn in white (layer 0's colour).
  int px, py;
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
  auto made = run_program({TRACERY_PROGRAM, "--raster", name}, "LINE\n1,1\n9,8\n\nSAVE\nQUIT\n",
                          {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  // The second run only opens the drawing and ends.
  auto r = run_program({TRACERY_PROGRAM, "--raster", name}, "QUIT\n",
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + tempPath("opened.png")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Opened " + name + ".trd."), std::string::npos) << r.out;
  Image image;
  ASSERT_TRUE(read_png(tempPath("opened.png"), &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 1, 9, 8));
  EXPECT_TRUE(segment_absent(image, 1, 8, 9, 1));
}

}  // namespace
}  // namespace tracery
