// PROPERTIES in the program, its dialogs worked by a script of tile events: the colour picked in
// the colour dialog's palette becomes the colour of the next line, which is saved with it and
// shown in it; a cancel changes and records nothing; without dialogs the command says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/raster_surface.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::run_program;

class PropertiesDialogRun : public testing::RasterRun {
 protected:
  testing::ProgramResult runWithTiles(const std::string& tiles, const std::string& script,
                                      const std::vector<std::string>& arguments = {}) {
    const std::string events = writeTempFile("tiles.txt", tiles);
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    std::vector<std::string> argv = {TRACERY_PROGRAM, "--raster"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_,
                        "TRACERY_DIALOG_SCRIPT=" + events});
  }
};

// The pixels of the segment (away from its ends) drawn in the colour.
int samples_in_colour(const testing::ScreenImage& image, double x1, double y1, double x2, double y2, int colour) {
  const RasterRgb want = raster_palette()[colour];
  int n = 0;
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    int px, py;
    testing::default_view_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy)
      for (int dx = -1; dx <= 1 && !found; ++dx) {
        const int x = px + dx, y = py + dy;
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
        const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
        found = image.rgb[i] == want.r && image.rgb[i + 1] == want.g && image.rgb[i + 2] == want.b;
      }
    n += found;
  }
  return n;
}

TEST_F(PropertiesDialogRun, ThePaletteColourIsTheNextLinesSavedAndShown) {
  const std::string path = tempPath("coloured");
  auto r = runWithTiles("press colour_button\npress palette_even\npress accept\npress accept\n",
                        "PROPERTIES\nLINE\n1,1\n9,7\n\nSAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("needs dialogs"), std::string::npos) << r.out;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,1,0 9,7,0"})) << r.out;
  auto listed = run_program({TRACERY_PROGRAM, "--raster", path}, "LIST\nL\n\nQUIT\n", {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("Colour: 18"), std::string::npos) << listed.out;
  // The reopened drawing's screen shows the line in that colour.
  auto reopened = run_program({TRACERY_PROGRAM, "--raster", path}, "QUIT\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_PNG=" + png_,
                               "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                   std::to_string(testing::kRasterHeight)});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_EQ(samples_in_colour(image, 1, 1, 9, 7, 18), 15);
}

TEST_F(PropertiesDialogRun, ACancelChangesNothingAndLeavesNothingToSave) {
  auto r = runWithTiles("press colour_button\npress palette_odd\npress accept\nset thickness 2\npress cancel\n",
                        "PROPERTIES\nLINE\n1,1\n9,7\n\nLIST\nL\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t list = r.out.find("LINE", r.out.find("LIST"));
  ASSERT_NE(list, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Colour: 11", list), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Thickness", list), std::string::npos) << r.out;
  // A cancelled dialog alone leaves the drawing unchanged: leaving asks nothing.
  auto alone = runWithTiles("press colour_button\npress palette_odd\npress accept\npress cancel\n", "PROPERTIES\nQUIT\n");
  ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
  EXPECT_EQ(alone.out.find("Save the changes"), std::string::npos) << alone.out;
  // An accepted one changed it.
  auto accepted = runWithTiles("set thickness 0.5\npress accept\n", "PROPERTIES\nQUIT\nN\n");
  ASSERT_EQ(accepted.exit_code, 0) << accepted.out << accepted.err;
  EXPECT_NE(accepted.out.find("Save the changes"), std::string::npos) << accepted.out;
}

// The layer button runs the layer dialog on a pending copy: accepted with the properties, a new
// layer made current there takes the next line; cancelled with them, the layer is never made.
TEST_F(PropertiesDialogRun, TheLayerButtonsNewCurrentLayerHoldsOnlyWhenThePropertiesAreAccepted) {
  const std::string layer_tiles = "press layer_button\nset name WALLS\npress new\nset layers 1\npress set_current\npress accept\n";
  auto r = runWithTiles(layer_tiles + "press accept\n", "PROPERTIES\nLINE\n1,1\n9,7\n\nLIST\nL\n\nLAYER\n?\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Layer: WALLS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current layer: WALLS"), std::string::npos) << r.out;

  auto cancelled = runWithTiles(layer_tiles + "press cancel\n", "PROPERTIES\nLAYER\n?\n\n\nQUIT\n");
  ASSERT_EQ(cancelled.exit_code, 0) << cancelled.out << cancelled.err;
  EXPECT_EQ(cancelled.out.find("WALLS"), std::string::npos) << cancelled.out;
  EXPECT_NE(cancelled.out.find("Current layer: 0"), std::string::npos) << cancelled.out;
}

TEST_F(PropertiesDialogRun, WithoutDialogsTheCommandSaysSo) {
  auto r = run("PROPERTIES\nQUIT\n");
  EXPECT_NE(r.out.find("This command needs dialogs"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tracery
