// Sheet mode through the built program: two viewport entities side by side on the sheet, a line
// drawn in model space and seen through both, its layer frozen in the right one, and all of it
// kept in the drawing for the next run; the space switches and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/interchange_pairs.h"
#include "support/page_render.h"
#include "support/plot_file_strokes.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class SheetViewportsRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::string& drawing = "") {
    png_ = tempPath("sheet.png");
    std::remove(png_.c_str());
    std::vector<std::string> args{TRACERY_PROGRAM, "--raster"};
    if (!drawing.empty()) args.push_back(drawing);
    return run_program(args, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120", "TRACERY_SCREEN_PNG=" + png_});
  }
  // The lit pixels inside the columns [x0, x1) of the graphics area (its top 120 rows), away from
  // the frames and the corners.
  int lit_between(int x0, int x1, int y0 = 20, int y1 = 100) {
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png_, &image));
    int lit = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
      for (int x = x0; x < x1 && x < image.width; ++x)
        if (image.lit(x, y)) ++lit;
    return lit;
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  std::string png_;
};

// Sheet mode: the sheet view shows the sheet limits (0,0)-(12,9) on the 240 x 120 screen, so its
// window is 18 x 9 (13.3 pixels a unit); the box (1,1)-(17,8) split in two gives viewports of
// 8 x 7 on the left and right halves of the screen.
const char* kSheetMode = "SETVARIABLE\nTILEDMODE\n0\n";

TEST_F(SheetViewportsRun, TwoViewportsShowTheModelAndAFrozenLayerIsKeptPerViewport) {
  const std::string drawing = tempPath("sheet.trd");
  auto r = run(std::string(kSheetMode) +
                   "SHEETVIEWPORTS\n2\n\n1,1\n17,8\nMODEL\nLINE\n5,2\n13,7\n\n"
                   "VIEWPORTLAYERS\nFreeze\n0\nSelect\n17,4.5\n\n\nSHEET\nQUICKSAVE\nQUIT\n",
               drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The sheet has no viewport entity of its own"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 found"), std::string::npos) << r.out;
  // The line is seen in the left viewport only.
  EXPECT_GT(lit_between(30, 100), 0);
  EXPECT_EQ(lit_between(140, 210), 0);

  // The next run opens in sheet mode with both viewports, their boxes and their views (the
  // listing leaves the text screen shown, so the picture is taken in a run of its own).
  r = run("LISTALL\nQUIT\nN\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("The sheet has no viewport entity of its own"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "Viewport on"), 2u) << r.out;
  EXPECT_EQ(count(r.out, "Width: 8.0000  7.0000"), 2u) << r.out;
  EXPECT_NE(r.out.find("Centre: X=5.0000  Y=4.5000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Centre: X=13.0000  Y=4.5000"), std::string::npos) << r.out;
  r = run("QUIT\nN\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(30, 100), 0);
  EXPECT_EQ(lit_between(140, 210), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// A viewport made from two corners lies on their box; beyond the most viewports the screen
// shows, every entity stays and the viewports used least recently leave the screen.
TEST_F(SheetViewportsRun, ViewportsLieOnTheirBoxAndTheLeastRecentLeaveAFullScreen) {
  const std::string script =
      std::string(kSheetMode) +
      "SETVARIABLE\nMAXACTIVEVIEWPORTS\n2\nSHEETVIEWPORTS\n5,1\n1,8\nMODEL\nLINE\n5,2\n13,7\n\nSHEET\n"
      "SHEETVIEWPORTS\n6,1\n11,8\nSHEETVIEWPORTS\n12,1\n17,8\nSHEETVIEWPORTS\n2,8.2\n6,8.8\n";
  auto r = run(script + "LISTALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Viewport on"), 4u) << r.out;
  // Corners in any order give the box; the 4 x 0.6 one has its centre at its middle.
  EXPECT_NE(r.out.find("Centre: X=3.0000  Y=4.5000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Width: 4.0000  7.0000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Centre: X=4.0000  Y=8.5000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Width: 4.0000  0.6000"), std::string::npos) << r.out;
  // The sheet view and one viewport fit: the last one that can show the model (the third; the
  // fourth is too small for the screen) shows the line, the first two show nothing.
  r = run(script + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lit_between(20, 60), 0);
  EXPECT_EQ(lit_between(87, 140), 0);
  EXPECT_GT(lit_between(167, 220), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(SheetViewportsRun, TheSpaceSwitchesAnswerWhereTheyCannotGo) {
  auto r = run(std::string("MODEL\nSHEETVIEWPORTS\n") + kSheetMode + "SHEET\nMODEL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Model space can be entered from sheet space only, in sheet mode."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("This command cannot be used while tiled mode is on."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Sheet space is active already."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("There is no model viewport on the sheet."), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// Back in tiled mode the views of the saved arrangement return; the tiled command is refused on
// the sheet.
TEST_F(SheetViewportsRun, TheTiledArrangementIsKeptWhileTheSheetIsShown) {
  auto r = run(std::string("VIEWPORTS\n4\n") + kSheetMode + "VIEWPORTS\nSETVARIABLE\nTILEDMODE\n1\nVIEWPORTS\n?\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The tiled viewports are not available while the sheet is shown."), std::string::npos) << r.out;
  const size_t current = r.out.rfind("Current configuration:");
  ASSERT_NE(current, std::string::npos) << r.out;
  const std::string listing = r.out.substr(current, r.out.find("End of the listing.", current) - current);
  EXPECT_EQ(count(listing, "view "), 4u) << listing;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// The viewport (10,1)-(22,8) reaches past the sheet view's right edge (x 18). Its view (height
// 10.5, centre (9, 4.5): 1.5 model units a sheet unit) is shown only behind the visible part, at
// the same scale: the line at model x 5 lies at sheet x 13.3 (pixel 178), not squeezed into the
// visible part (pixel 163). The entity keeps the whole view: reopened, the line is where it was.
TEST_F(SheetViewportsRun, AViewportPartlyOffTheSheetShowsItsVisiblePartAtItsOwnScale) {
  const std::string drawing = tempPath("clipped.trd");
  auto r = run(std::string(kSheetMode) + "SHEETVIEWPORTS\n10,1\n22,8\nMODEL\nLINE\n5,2\n5,7\n\nSHEET\nQUICKSAVE\nQUIT\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(174, 182), 0);
  EXPECT_EQ(lit_between(150, 170), 0);
  EXPECT_EQ(lit_between(185, 235), 0);
  r = run("QUIT\nN\n", drawing);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(174, 182), 0);
  EXPECT_EQ(lit_between(150, 170), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// The viewport (1,1)-(9,8) shows the model at 2.25 units a sheet unit from x 0: the line at model
// x 5 at pixel 43, the one at x 25 off its right edge (sheet 12.1). Moved by (8, 0) its view
// centre moves by 18: the model stays where it lies on the sheet, so the second line shows
// (pixel 161) and the first no longer does; undone, all is as before. A copy shows the view of
// its original.
const char kTwoLines[] = "SHEETVIEWPORTS\n1,1\n9,8\nMODEL\nLINE\n5,2\n5,7\n\nLINE\n25,2\n25,7\n\nSHEET\n";

TEST_F(SheetViewportsRun, AMovedViewportTakesItsViewAlongAndACopyShowsTheSameView) {
  auto r = run(std::string(kSheetMode) + kTwoLines + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_EQ(lit_between(125, 235), 0);

  r = run(std::string(kSheetMode) + kTwoLines + "MOVE\n9,4.5\n\n0,0\n8,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lit_between(20, 110), 0);
  EXPECT_GT(lit_between(156, 166), 0);
  EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;

  // Undone, the viewport and its view are back where they were.
  r = run(std::string(kSheetMode) + kTwoLines + "MOVE\n9,4.5\n\n0,0\n8,0\nUNDO\n1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_EQ(lit_between(125, 235), 0);

  r = run(std::string(kSheetMode) + kTwoLines + "COPY\n9,4.5\n\n0,0\n8,0\nLISTALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Viewport on"), 2u) << r.out;
  r = run(std::string(kSheetMode) + kTwoLines + "COPY\n9,4.5\n\n0,0\n8,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_GT(lit_between(145, 155), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// Scaled by 2 about its lower-left corner the viewport keeps its model units per sheet unit: the
// first line stays at pixel 43 and the second comes inside (the rectangle, 16 x 14, reaches past
// the sheet view's top and is shown clipped).
TEST_F(SheetViewportsRun, AScaledViewportKeepsTheScaleOfItsView) {
  auto r = run(std::string(kSheetMode) + kTwoLines + "SCALE\n9,4.5\n\n1,1\n2\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_GT(lit_between(156, 166), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// The sheet view zoomed out to half: the viewport and the model seen through it shrink with the
// sheet, so the first line moves from pixel 43 to 81 (the frame now runs along rows 37 and 83,
// so only the rows between are looked at); undone, it is back.
TEST_F(SheetViewportsRun, ViewportsFollowTheSheetViewWhenItIsZoomed) {
  auto r = run(std::string(kSheetMode) + kTwoLines + "ZOOM\n0.5X\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(78, 84, 45, 75), 0);
  EXPECT_EQ(lit_between(30, 60), 0);
  EXPECT_EQ(lit_between(68, 76, 45, 75) + lit_between(86, 118, 45, 75), 0);
  r = run(std::string(kSheetMode) + kTwoLines + "ZOOM\n0.5X\nUNDO\n1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// An erased viewport leaves the screen with its entry; undone, both come back.
TEST_F(SheetViewportsRun, AnErasedViewportLeavesTheScreenAndUndoBringsItBack) {
  auto r = run(std::string(kSheetMode) + kTwoLines + "ERASE\n9,4.5\n\nLISTALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Viewport on"), 0u) << r.out;
  r = run(std::string(kSheetMode) + kTwoLines + "ERASE\n9,4.5\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lit_between(20, 235), 0);
  r = run(std::string(kSheetMode) + kTwoLines + "ERASE\n9,4.5\n\nUNDO\n1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// A crossing window over the right side of the viewport (1,1)-(9,8) stretched by 5 moves that
// side only: the rectangle becomes (1,1)-(14,8) and the model stays where it lies on the sheet,
// so the line at model x 25 (sheet 12.1, pixel 161) comes inside and the first stays at pixel
// 43. A window over the whole rectangle moves it as MOVE does.
TEST_F(SheetViewportsRun, AStretchedViewportMovesTheSidesInTheWindowAndKeepsTheModelInPlace) {
  auto r = run(std::string(kSheetMode) + kTwoLines + "STRETCH\nC\n8,0.5\n10,8.5\n\n0,0\n5,0\nLISTALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Centre: X=7.5000  Y=4.5000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Width: 13.0000  7.0000"), std::string::npos) << r.out;
  r = run(std::string(kSheetMode) + kTwoLines + "STRETCH\nC\n8,0.5\n10,8.5\n\n0,0\n5,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_GT(lit_between(156, 166), 0);
  EXPECT_EQ(lit_between(60, 150) + lit_between(170, 183), 0);
  // Undone, the rectangle and its view are as before.
  r = run(std::string(kSheetMode) + kTwoLines + "STRETCH\nC\n8,0.5\n10,8.5\n\n0,0\n5,0\nUNDO\n1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_EQ(lit_between(125, 235), 0);
  // Wholly inside the window, the viewport moves with its view.
  r = run(std::string(kSheetMode) + kTwoLines + "STRETCH\nC\n0.5,0.5\n9.5,8.5\n\n0,0\n8,0\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lit_between(20, 110), 0);
  EXPECT_GT(lit_between(156, 166), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// Mirrored about x = 9.5 the viewport lies on (10,1)-(18,8) over the same model on the sheet:
// the line at model x 25 (pixel 161) shows, the one at x 5 no longer; keeping the source, both
// show, each in its own viewport.
TEST_F(SheetViewportsRun, AMirroredViewportLiesOnTheMirroredRectangle) {
  auto r = run(std::string(kSheetMode) + kTwoLines + "MIRROR\n9,4.5\n\n9.5,0\n9.5,9\nY\nLISTALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Viewport on"), 1u) << r.out;
  EXPECT_NE(r.out.find("Centre: X=14.0000  Y=4.5000"), std::string::npos) << r.out;
  r = run(std::string(kSheetMode) + kTwoLines + "MIRROR\n9,4.5\n\n9.5,0\n9.5,9\nY\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lit_between(20, 125), 0);
  EXPECT_GT(lit_between(156, 166), 0);
  r = run(std::string(kSheetMode) + kTwoLines + "MIRROR\n9,4.5\n\n9.5,0\n9.5,9\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(38, 48), 0);
  EXPECT_GT(lit_between(156, 166), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// New layers made frozen in every viewport: a line drawn on one in model space shows in neither
// viewport, while a line on it in sheet space shows (the sheet's own entry is not frozen); an
// existing name and an invalid one are refused by name. Thawed in the left viewport, the model
// line shows there only. A viewport made afterwards starts with the layer frozen.
TEST_F(SheetViewportsRun, NewLayersFrozenInEveryViewportShowOnlyOnTheSheet) {
  const std::string made = std::string(kSheetMode) +
                           "SHEETVIEWPORTS\n2\n\n1,1\n17,8\nVIEWPORTLAYERS\nNewfrozen\nRED,BAD*NAME,0\n\n"
                           "LAYER\nSet\nRED\n\nLINE\n2,8.5\n16,8.5\n\nMODEL\nLINE\n5,2\n13,7\n\nSHEET\n";
  auto r = run(made + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Layer 0 exists already."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BAD*NAME is not a valid layer name."), std::string::npos) << r.out;
  EXPECT_EQ(lit_between(30, 100) + lit_between(140, 210), 0);
  EXPECT_GT(lit_between(40, 200, 4, 10), 0);
  r = run(made + "VIEWPORTLAYERS\nThaw\nRED\nSelect\n1,4.5\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(30, 100), 0);
  EXPECT_EQ(lit_between(140, 210), 0);
  // A viewport made later over the left one's place (after erasing it) shows the layer frozen.
  r = run(made + "ERASE\n1,4.5\n\nSHEETVIEWPORTS\n1,1\n9,8\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(lit_between(30, 100), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// A configuration of four tiled views saved by name is laid out on the sheet: four viewports on
// the quarters of the box, each with the view of its pane (the lower right one, current after
// the split, was panned away from the model and shows nothing); an unknown name is refused by
// name, and an empty answer takes the active arrangement.
TEST_F(SheetViewportsRun, ASavedTiledConfigurationIsLaidOutAsViewportsOnTheSheet) {
  const std::string tiled =
      "LINE\n1,1\n11,8\n\nLINE\n1,8\n11,1\n\nVIEWPORTS\n4\nPAN\n0,0\n100,0\nVIEWPORTS\nSave\nFOUR\n" +
      std::string(kSheetMode);
  auto r = run(tiled + "SHEETVIEWPORTS\nRestore\nNOSUCH\nSHEETVIEWPORTS\nRestore\nFOUR\nFit\nLISTALL\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No viewport configuration is named NOSUCH."), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "Viewport on"), 4u) << r.out;
  EXPECT_EQ(count(r.out, "Width: 9.0000  4.5000"), 4u) << r.out;
  for (const char* centre : {"Centre: X=13.5000  Y=6.7500", "Centre: X=4.5000  Y=6.7500", "Centre: X=4.5000  Y=2.2500",
                             "Centre: X=13.5000  Y=2.2500"})
    EXPECT_NE(r.out.find(centre), std::string::npos) << centre << "\n" << r.out;
  r = run(tiled + "SHEETVIEWPORTS\nRestore\n\nFit\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_GT(lit_between(10, 110, 20, 50), 0);
  EXPECT_GT(lit_between(130, 230, 20, 50), 0);
  EXPECT_GT(lit_between(10, 110, 70, 100), 0);
  EXPECT_EQ(lit_between(130, 230, 70, 100), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// A plot of the sheet: the sheet's own entities at their sheet places, and the model through
// each viewport, mapped onto its rectangle and cut to it. The viewports (1,1)-(9,8) and
// (9,1)-(17,8) show the model at 2.25 units a sheet unit about model (9, 4.5); the plot takes the
// sheet window 0,0-18,9 at 500 steps a unit. A face at height 5 lies over a line at height 0:
// the right viewport, set to plot with hidden lines removed, leaves the line out; the left one
// plots it. A long line is cut to each rectangle.
TEST_F(SheetViewportsRun, APlotOfTheSheetShowsTheModelThroughEachViewport) {
  const std::string file = tempPath("sheet.plt");
  const std::string script =
      std::string(kSheetMode) +
      "SHEETVIEWPORTS\n2\n\n1,1\n17,8\nCOLOUR\n3\nLINE\n2,8.5\n16,8.5\n\nMODEL\n"
      "COLOUR\n1\nFACE\n5,2,5\n13,2,5\n13,7,5\n5,7,5\n\nCOLOUR\n2\nLINE\n6,4.5\n12,4.5\n\n"
      "COLOUR\n4\nLINE\n-20,1\n40,1\n\nSHEET\nSHEETVIEWPORTS\nHideplot\nON\n17,4.5\n\n";
  const auto plot = [](const std::string& to) { return "PLOT\nW\n0,0\n18,9\nY\n\n\n\n0\n\nN\n1=2\n" + to + "\n"; };
  auto r = run(script + plot(file) + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<testing::PlotStroke> strokes;
  ASSERT_TRUE(testing::read_plot_file(file, &strokes)) << r.out;
  std::vector<testing::PlotStroke> by_pen[8];
  for (const testing::PlotStroke& s : strokes)
    if (s.pen >= 0 && s.pen < 8) by_pen[s.pen].push_back(s);
  const auto near = [](long a, long b) { return std::labs(a - b) <= 2; };
  // The sheet's line, at its sheet place.
  ASSERT_EQ(by_pen[3].size(), 1u) << r.out;
  EXPECT_TRUE(near(std::min(by_pen[3][0].x1, by_pen[3][0].x2), 1000) && near(std::max(by_pen[3][0].x1, by_pen[3][0].x2), 8000));
  EXPECT_TRUE(near(by_pen[3][0].y1, 4250) && near(by_pen[3][0].y2, 4250));
  // The line under the face: in the left viewport only, at sheet x 3.67..6.33.
  ASSERT_EQ(by_pen[2].size(), 1u) << r.out;
  EXPECT_TRUE(near(std::min(by_pen[2][0].x1, by_pen[2][0].x2), 1833) && near(std::max(by_pen[2][0].x1, by_pen[2][0].x2), 3167));
  EXPECT_TRUE(near(by_pen[2][0].y1, 2250) && near(by_pen[2][0].y2, 2250));
  // The face's outline in both.
  long left_face = 0, right_face = 0;
  for (const testing::PlotStroke& s : by_pen[1]) (std::max(s.x1, s.x2) <= 4502 ? left_face : right_face) += 1;
  EXPECT_GE(left_face, 4);
  EXPECT_GE(right_face, 4);
  // The long line cut to each rectangle (model y 1 lies at sheet y 2.94).
  std::set<std::pair<long, long>> cut;
  for (const testing::PlotStroke& s : by_pen[4]) {
    EXPECT_TRUE(near(s.y1, 1472) && near(s.y2, 1472)) << s.y1;
    cut.emplace(std::min(s.x1, s.x2), std::max(s.x1, s.x2));
  }
  ASSERT_EQ(cut.size(), 2u) << r.out;
  const long expected[2][2] = {{500, 4500}, {4500, 8500}};
  int i = 0;
  for (const auto& [from, to] : cut) {
    EXPECT_TRUE(near(from, expected[i][0]) && near(to, expected[i][1])) << from << ".." << to;
    ++i;
  }
  EXPECT_TRUE(r.err.empty()) << r.err;

  // Undone, the setting is off again: the line plots in both viewports.
  const std::string undone = tempPath("undone.plt");
  r = run(script + "UNDO\n1\n" + plot(undone) + "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  strokes.clear();
  ASSERT_TRUE(testing::read_plot_file(undone, &strokes)) << r.out;
  EXPECT_EQ(std::count_if(strokes.begin(), strokes.end(), [](const testing::PlotStroke& s) { return s.pen == 2; }), 2)
      << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// The text heights of the dimension blocks (*D...) in the exported file.
std::vector<double> dimension_text_heights(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  std::vector<testing::IxGroup> groups;
  std::string error;
  EXPECT_TRUE(testing::ix_parse_text(data.str(), &groups, &error)) << error;
  std::vector<double> heights;
  std::string entity;
  bool in_block = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 0) {
      entity = g.text;
      if (entity == "BLOCK_END") in_block = false;
      continue;
    }
    if (entity == "BLOCK_BEGIN" && g.code == 2) in_block = g.text.rfind("*D", 0) == 0 && g.text != "*DIMENSION_POINTS";
    if (in_block && entity == "PARAGRAPH_TEXT" && g.code == 40) heights.push_back(g.real);
  }
  return heights;
}

// A dimension whose overall scale is 0 drawn through a viewport of the sheet is made at the
// viewport's scale: the viewport is 7 high on the sheet and is zoomed to show 14 of the model,
// so its text is half as high as the same dimension's in tiled mode.
TEST_F(SheetViewportsRun, ADimensionOfOverallScaleZeroTakesTheScaleOfTheViewportItIsDrawnIn) {
  const std::string dimension = "DIM\nDIM_OVERALL_SCALE\n0\nHORIZONTAL\n2,2\n6,2\n4,3\n\n\nEXIT\n";
  const std::string through = tempPath("through.ixf"), tiled = tempPath("tiled.ixf");
  auto r = run(std::string(kSheetMode) + "SHEETVIEWPORTS\n1,1\n17,8\nMODEL\nZOOM\nC\n4,4\n14\n" + dimension +
               "SHEET\nEXPORT\n" + through + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run(dimension + "EXPORT\n" + tiled + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<double> sheet_heights = dimension_text_heights(through);
  const std::vector<double> tiled_heights = dimension_text_heights(tiled);
  ASSERT_EQ(sheet_heights.size(), 1u) << r.out;
  ASSERT_EQ(tiled_heights.size(), 1u) << r.out;
  EXPECT_GT(tiled_heights[0], 0.0);
  EXPECT_NEAR(sheet_heights[0], tiled_heights[0] * 0.5, 1e-9);
}

// ZOOM 2XP inside that viewport (7 high on the sheet) shows 3.5 of the model, so the dimension
// is made at twice the tiled scale.
TEST_F(SheetViewportsRun, ZoomRelativeToTheSheetTakesTheViewportsHeightOnTheSheet) {
  const std::string dimension = "DIM\nDIM_OVERALL_SCALE\n0\nHORIZONTAL\n2,2\n6,2\n4,3\n\n\nEXIT\n";
  const std::string through = tempPath("zoomed.ixf"), tiled = tempPath("plain.ixf");
  auto r = run(std::string(kSheetMode) + "SHEETVIEWPORTS\n1,1\n17,8\nMODEL\nZOOM\n2XP\n" + dimension +
               "SHEET\nEXPORT\n" + through + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run(dimension + "EXPORT\n" + tiled + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<double> sheet_heights = dimension_text_heights(through);
  const std::vector<double> tiled_heights = dimension_text_heights(tiled);
  ASSERT_EQ(sheet_heights.size(), 1u) << r.out;
  ASSERT_EQ(tiled_heights.size(), 1u) << r.out;
  EXPECT_NEAR(sheet_heights[0], tiled_heights[0] * 2.0, 1e-9);
}

// The interchange form gives each viewport's place on the screen (group 68): the sheet's own
// first while sheet space is active, then the viewports in the order of recent use; 0 for one
// turned off.
TEST_F(SheetViewportsRun, TheExportedViewportsTellTheirPlaceOnTheScreen) {
  const std::string path = tempPath("sheet.ixf");
  auto r = run(std::string(kSheetMode) +
               "SHEETVIEWPORTS\n1,1\n6,8\nSHEETVIEWPORTS\n7,1\n12,8\nSHEETVIEWPORTS\n13,1\n17,8\n"
               "SHEETVIEWPORTS\nOFF\n17,4.5\n\nEXPORT\n" + path + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream in(path, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(data.str(), &groups, &error)) << error << r.out;
  // (entry index 69, status 68) of each viewport entity.
  std::set<std::pair<long, long>> places;
  long status = -100;
  bool in_viewport = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 0) in_viewport = g.text == "VIEWPORT";
    if (!in_viewport) continue;
    if (g.code == 68) status = g.integer;
    if (g.code == 69) places.emplace(g.integer, status);
  }
  EXPECT_EQ(places, (std::set<std::pair<long, long>>{{1, 1}, {2, 3}, {3, 2}, {4, 0}})) << data.str().substr(0, 200);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// A plot of the sheet names each viewport as it goes into it, and its progress counts the
// drawing once for the sheet and once for every viewport: with 300 model lines the percentages
// come one in each of the three walks and stay below 100.
TEST_F(SheetViewportsRun, APlotOfTheSheetReportsEachViewportAndCountsItInItsProgress) {
  std::string lines = "LINE\n0,0\n";
  for (int i = 1; i <= 300; ++i) lines += std::to_string(i % 2 ? 12 : 0) + "," + std::to_string(i * 0.03) + "\n";
  const std::string file = tempPath("progress.plt");
  auto r = run(std::string(kSheetMode) + "SHEETVIEWPORTS\n2\n\n1,1\n17,8\nMODEL\n" + lines + "\nSHEET\n" +
               "PLOT\nW\n0,0\n18,9\nY\n\n\n\n0\n\nN\n1=2\n" + file + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The reports in the order printed: a percentage as its number, a viewport as -number.
  std::vector<int> seen;
  for (size_t at = 0; (at = r.out.find("Plott", at)) != std::string::npos; ++at) {
    int n = 0;
    if (std::sscanf(r.out.c_str() + at, "Plotted %d%%.", &n) == 1) seen.push_back(n);
    else if (std::sscanf(r.out.c_str() + at, "Plotting viewport %d.", &n) == 1) seen.push_back(-n);
  }
  ASSERT_EQ(seen.size(), 5u) << r.out;
  EXPECT_EQ(seen[1], -2) << r.out;
  EXPECT_EQ(seen[3], -3) << r.out;
  int last = 0;
  for (int i : {0, 2, 4}) {
    EXPECT_GT(seen[i], last) << r.out;
    EXPECT_LT(seen[i], 100) << r.out;
    last = seen[i];
  }
  EXPECT_LT(r.out.find("Plotting viewport 3."), r.out.find("The drawing has been sent to the plot.")) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// The page export of the sheet shows the model through each viewport that is on, cut to its
// rectangle and without the layers frozen in it. The page is 18 x 9 sheet units at 1 inch = 3
// units: rendered at 72 pixels an inch, a sheet unit is 24 pixels from the 20-point margin.
TEST_F(SheetViewportsRun, TheExportedPageOfTheSheetShowsTheModelThroughEachViewport) {
  const std::string eps = tempPath("sheet.eps"), page = tempPath("sheet_page.png");
  const std::string script =
      std::string(kSheetMode) +
      "SHEETVIEWPORTS\n2\n\n1,1\n17,8\nMODEL\nLINE\n6,4.5\n12,4.5\n\n"
      "LAYER\nMake\nRED\n\nLINE\n-20,1\n40,1\n\nCIRCLE\n15,4.5\n4\nLAYER\nSet\n0\n\n"
      "VIEWPORTLAYERS\nFreeze\nRED\nSelect\n17,4.5\n\n\nSHEET\n"
      "EXPORTEPS\n" + tempPath("sheet") + "\nW\n0,0\n18,9\n\n\n1=3\n\nQUIT\nN\n";
  auto r = run(script);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_NE(r.out.find("The page was written to " + eps), std::string::npos) << r.out;
  auto g = testing::render_page(eps, page, 72.0);
  ASSERT_EQ(g.exit_code, 0) << "gs must be installed (scripts/deps): " << g.out << g.err;
  EXPECT_EQ((g.out + g.err).find("Error"), std::string::npos) << g.out << g.err;
  testing::InkMask ink;
  ASSERT_TRUE(testing::read_ink_mask(page, 255, 255, 255, &ink));
  // Ink in the box of sheet coordinates [x0, x1] x [y0, y1].
  const auto inked = [&](double x0, double y0, double x1, double y1) {
    int n = 0;
    for (int py = static_cast<int>(ink.height - 20 - 24 * y1); py <= ink.height - 20 - 24 * y0; ++py)
      for (int px = static_cast<int>(20 + 24 * x0); px <= 20 + 24 * x1; ++px)
        if (ink.at(px, py)) ++n;
    return n;
  };
  // The line of layer 0 (model y 4.5, the views' middle) in both viewports.
  EXPECT_GT(inked(4, 4.3, 6, 4.7), 20);
  EXPECT_GT(inked(12, 4.3, 14, 4.7), 20);
  // The long line of RED at sheet y 2.94: across the left viewport only, cut at its sides.
  EXPECT_GT(inked(1.3, 2.8, 8.7, 3.1), 150);
  EXPECT_EQ(inked(9.3, 2.7, 16.7, 3.2), 0);
  EXPECT_EQ(inked(0.1, 2.7, 0.8, 3.2), 0);
  EXPECT_EQ(inked(17.2, 2.7, 17.9, 3.2), 0);
  // The circle of RED (sheet centre 7.67, 4.5, radius 1.78) in the left viewport, and its part
  // beyond the left viewport's right side cut off, not drawn over the right one.
  EXPECT_GT(inked(7.3, 6.0, 8.0, 6.5), 5);
  EXPECT_EQ(inked(9.2, 3.5, 9.7, 5.5), 0);
  // Frozen in the right viewport, it is not drawn there.
  EXPECT_EQ(inked(15.3, 6.0, 16.0, 6.5), 0);
  // Neither the model's lines nor its circle on the sheet around the viewports.
  EXPECT_EQ(inked(0.1, 0.1, 0.8, 8.9), 0);
  EXPECT_EQ(inked(17.2, 0.1, 17.9, 8.9), 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace
}  // namespace tracery
