// Layers and linetypes through the program: layers made, coloured and given a linetype from the
// shipped definition file, a line drawn on one of them, saved and reopened; the listing keeps
// the layers' states and the screen shows the line red on its dashes and dark in its gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::default_view_pixel;
using testing::ScreenImage;

class LayerLinetypeRun : public testing::RasterRun {};

bool red(const ScreenImage& image, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
  return image.rgb[i] > 128 && image.rgb[i + 1] < 64 && image.rgb[i + 2] < 64;
}

// The screen of the runs below: the dashed line from (1,4) to (11,4) at linetype scale 2 red on
// the middle of each dash and dark in the middle of each gap; the line on the frozen layer at
// y = 2 not shown.
void expect_red_dashes_and_no_frozen_line(const std::string& png) {
  ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image)) << png;
  int dashes = 0, gaps = 0;
  for (double start = 1.0; start + 1.5 <= 11.0; start += 1.5) {
    int x, y;
    default_view_pixel(start + 0.5, 4.0, &x, &y);
    bool any_red = false;
    for (int dy = -1; dy <= 1; ++dy) any_red = any_red || red(image, x, y + dy);
    EXPECT_TRUE(any_red) << "dash at " << start + 0.5;
    dashes += any_red;
    default_view_pixel(start + 1.25, 4.0, &x, &y);
    bool any_lit = false;
    for (int dy = -1; dy <= 1; ++dy) any_lit = any_lit || image.lit(x, y + dy);
    EXPECT_FALSE(any_lit) << "gap at " << start + 1.25;
    gaps += !any_lit;
  }
  EXPECT_EQ(dashes, 6);
  EXPECT_EQ(gaps, 6);
  EXPECT_TRUE(testing::segment_absent(image, 1, 2, 11, 2));
}

TEST_F(LayerLinetypeRun, ALayersColourAndDashedLinetypeSurviveSavingAndShowOnTheScreen) {
  const std::string drawing = tempDir() + "/layers";
  // At linetype scale 2 the dashes are 1 unit long and the gaps 0.5. A line on B is frozen
  // with its layer.
  auto first = run(
      "LAYER\nMake\nA\nNew\nB\nColor\n1\nA\nLtype\nDASHED\nA\nSet\nB\n\nLINE\n1,2\n11,2\n\n"
      "LAYER\nSet\nA\nFreeze\nB\n\nLINETYPESCALE\n2\nLINE\n1,4\n11,4\n\nSAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(first.out.find("not loaded"), std::string::npos) << first.out;
  // Freezing B took its line off the screen at once.
  expect_red_dashes_and_no_frozen_line(png_);

  auto listed = run("OPEN\n" + drawing + ".trd\nLAYER\n?\n\n\nQUIT\n");
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  const auto line_of = [&](const std::string& name) {
    const size_t at = listed.out.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : listed.out.substr(at + 1, listed.out.find('\n', at + 1) - at - 1);
  };
  const std::string a = line_of("A"), b = line_of("B");
  EXPECT_NE(a.find("On"), std::string::npos) << listed.out;
  EXPECT_NE(a.find("1 (red)"), std::string::npos) << listed.out;
  EXPECT_NE(a.find("DASHED"), std::string::npos) << listed.out;
  EXPECT_NE(b.find("Frozen"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Current layer: A"), std::string::npos) << listed.out;

  // The reopened drawing as it is first drawn.
  auto shown = run("OPEN\n" + drawing + ".trd\nQUIT\n");
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  // Drawn again from the saved drawing, the line is as it was.
  expect_red_dashes_and_no_frozen_line(png_);
}

TEST_F(LayerLinetypeRun, UndoTakesBackALayerRunAndAColourChange) {
  auto r = run(
      "LAYER\nNew\nB\n\nLAYER\nFreeze\nB\nColor\n3\nB\n?\nB\n\nU\nLAYER\n?\nB\n\n"
      "COLOUR\n2\nU\nCOLOUR\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Before the undo B is frozen and green; after it, on and white again.
  const size_t before = r.out.find("\nB ");
  ASSERT_NE(before, std::string::npos) << r.out;
  const size_t after = r.out.find("\nB ", before + 1);
  ASSERT_NE(after, std::string::npos) << r.out;
  const std::string first = r.out.substr(before + 1, r.out.find('\n', before + 1) - before - 1);
  const std::string second = r.out.substr(after + 1, r.out.find('\n', after + 1) - after - 1);
  EXPECT_NE(first.find("Frozen"), std::string::npos) << first;
  EXPECT_NE(first.find("3 (green)"), std::string::npos) << first;
  EXPECT_NE(second.find("On"), std::string::npos) << second;
  EXPECT_NE(second.find("7 (white)"), std::string::npos) << second;
  // The colour of new entities is by layer again once its change is undone.
  const size_t undone = r.out.find("Command: U\nCOLOUR");
  ASSERT_NE(undone, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("New entity colour <BYLAYER>", undone), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The whole housekeeping of a drawing in one session: layers made, one red and dashed with a
// line on it, the other frozen; the first renamed, the unused one purged, the limits set, the
// reports run; saved and reopened, the listing shows the renamed layer red and dashed and no
// purged one, and the screen the red dashes.
TEST_F(LayerLinetypeRun, RenamedRedDashedLayerSurvivesPurgeLimitsReportsAndReopening) {
  const std::string drawing = tempDir() + "/site";
  auto first = run(
      "LAYER\nMake\nA\nNew\nB\nColor\n1\nA\nLtype\nDASHED\nA\nFreeze\nB\n\n"
      "LINETYPESCALE\n2\nLINE\n1,4\n11,4\n\n"
      "RENAME\nLA\nA\nWALLS\n"
      "PURGE\nLA\nY\n"
      "LIMITS\n0,0\n20,10\n"
      "LIST\nL\n\n"
      "STATUS\n"
      "SETVARIABLE\nCURRENTLAYER\n\n"
      "TIME\n\n"
      "SAVE\n" + drawing + "\nQUIT\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Purge layer B? Y"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Layer: WALLS"), std::string::npos) << "LIST names the renamed layer\n" << first.out;
  EXPECT_NE(first.out.find("Current layer:        WALLS"), std::string::npos) << "STATUS\n" << first.out;
  EXPECT_NE(first.out.find("<\"WALLS\">"), std::string::npos) << "SETVARIABLE\n" << first.out;
  EXPECT_NE(first.out.find("Total editing time:"), std::string::npos) << "TIME\n" << first.out;

  auto listed = run("OPEN\n" + drawing + ".trd\nLAYER\n?\n\n\nLIMITS\n\n\nQUIT\n");
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  const size_t at = listed.out.find("\nWALLS ");
  ASSERT_NE(at, std::string::npos) << listed.out;
  const std::string walls = listed.out.substr(at + 1, listed.out.find('\n', at + 1) - at - 1);
  EXPECT_NE(walls.find("1 (red)"), std::string::npos) << walls;
  EXPECT_NE(walls.find("DASHED"), std::string::npos) << walls;
  EXPECT_EQ(listed.out.find("\nB "), std::string::npos) << "the purged layer is gone\n" << listed.out;
  EXPECT_EQ(listed.out.find("\nA "), std::string::npos) << "the old name is gone\n" << listed.out;
  EXPECT_NE(listed.out.find("Upper right corner <20.0000,10.0000>"), std::string::npos) << listed.out;

  // The reopened drawing shows the renamed layer's line red on its dashes, dark in its gaps.
  auto shown = run("OPEN\n" + drawing + ".trd\nQUIT\n");
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  expect_red_dashes_and_no_frozen_line(png_);
}

// A linetype with a text element loaded from a file of the drafter's own: the line on the screen
// carries the text's letters just above it after each dash, and nothing below it.
TEST_F(LayerLinetypeRun, AComplexLinetypesTextShowsAboveTheLineOnTheScreen) {
  const std::string file = tempDir() + "/gas.ltp";
  std::ofstream(file) << "*GAS,Gas line ---- GAS ----\nA,2,-1.5,[\"GAS\",DEFAULT,S=0.5,X=0.1,Y=0.1],-1.5\n";
  auto r = run("LINETYPE\nLoad\nGAS\n" + file + "\n\nLAYER\nLtype\nGAS\n0\n\nLINE\n1,4\n11,4\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << r.out;
  // Lit pixels in the band from a to b (world) along the line.
  const auto lit_in_band = [&](double a, double b) {
    int x0, y0, x1, y1;
    default_view_pixel(1.0, a, &x0, &y0);
    default_view_pixel(11.0, b, &x1, &y1);
    int lit = 0;
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      for (int x = x0; x <= x1; ++x) lit += image.lit(x, y) ? 1 : 0;
    return lit;
  };
  EXPECT_GT(lit_in_band(4.2, 4.55), 10) << r.out;
  EXPECT_EQ(lit_in_band(3.45, 3.8), 0) << r.out;
  // The dashes are there too.
  int x, y;
  default_view_pixel(2.0, 4.0, &x, &y);
  EXPECT_TRUE(image.litNear(x, y)) << r.out;
}

}  // namespace
}  // namespace tracery
