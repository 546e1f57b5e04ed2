#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "files/drawing_save.h"
#include "model/objects/current_database.h"
#include "model/objects/header_variables.h"
#include "drawing/header_globals.h"
#include "support/drawing_fixture.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

constexpr int kWidth = 240;
constexpr int kHeight = 120;
constexpr double kAspect = static_cast<double>(kWidth) / kHeight;

using testing::read_png;
using Image = testing::ScreenImage;

// A view by its height and centre; the pixel of a drawing point in it, y downwards.
struct View {
  double height, cx, cy;
  void pixel(double x, double y, int* px, int* py) const {
    const double left = cx - height * kAspect / 2.0, lower = cy - height / 2.0;
    *px = static_cast<int>(std::floor((x - left) * kHeight / height));
    *py = kHeight - 1 - static_cast<int>(std::floor((y - lower) * kHeight / height));
  }
};

// The view of a new drawing: the limits (0,0)-(12,9) with their lower-left corner at the
// screen's lower-left corner.
constexpr View kStartView{9.0, 9.0, 4.5};

// Samples of the segment away from its ends that lie on the screen: all lit (shown) or none
// lit (absent).
::testing::AssertionResult segment(const Image& image, const View& view, double x1, double y1, double x2, double y2,
                                   bool shown) {
  int checked = 0;
  for (int k = 2; k <= 18; ++k) {
    const double t = k / 20.0;
    int px, py;
    view.pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    // A point on the window's edge may round to the pixel just outside.
    if (px == -1 || px == kWidth) px = px < 0 ? 0 : kWidth - 1;
    if (py == -1 || py == kHeight) py = py < 0 ? 0 : kHeight - 1;
    if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
    ++checked;
    if (shown && !image.litNear(px, py))
      return ::testing::AssertionFailure() << "pixel " << px << "," << py << " of the segment is dark";
    if (!shown && image.lit(px, py)) return ::testing::AssertionFailure() << "pixel " << px << "," << py << " is lit";
  }
  if (checked < 5) return ::testing::AssertionFailure() << "the segment is off the screen";
  return ::testing::AssertionSuccess();
}

class ViewCommandsRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script, const std::vector<std::string>& args = {}) {
    png_ = tempPath("screen.png");
    std::remove(png_.c_str());
    std::vector<std::string> argv = {TRACERY_PROGRAM, "--raster"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + png_});
  }
  Image screen() const {
    Image image;
    EXPECT_TRUE(read_png(png_, &image));
    return image;
  }
  std::string png_;
};

const char* kTwoLines = "LINE\n1,1\n5,3\n\nLINE\n8,6\n11,6\n\n";

TEST_F(ViewCommandsRun, EditedLinesLeaveTheScreenWhereTheyWereAndShowWhereTheyAre) {
  struct Case {
    const char* edit;
    double x1, y1, x2, y2;  // where the first line is after the edit
    bool old_gone;          // the old place is dark (a copy keeps it)
  } cases[] = {
      {"MOVE\nL\n\n0,0\n0,-3\n", 8, 3, 11, 3, true},
      {"ROTATE\nL\n\n8,6\n90\n", 8, 6, 8, 9, true},
      {"COPY\nL\n\n0,0\n0,-2\n", 8, 4, 11, 4, false},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kTwoLines) + c.edit + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.edit << r.out << r.err;
    const Image image = screen();
    EXPECT_TRUE(segment(image, kStartView, c.x1, c.y1, c.x2, c.y2, true)) << c.edit << r.out;
    EXPECT_TRUE(segment(image, kStartView, 8, 6, 11, 6, !c.old_gone)) << c.edit << r.out;
    // The line that was not selected stays.
    EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, true)) << c.edit << r.out;
  }
  // A redraw after the move replays only the line's new records.
  auto r = run(std::string(kTwoLines) + "MOVE\nL\n\n0,0\n0,2\nREDRAW\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(segment(screen(), kStartView, 8, 8, 11, 8, true)) << r.out;
  EXPECT_TRUE(segment(screen(), kStartView, 8, 6, 11, 6, false)) << r.out;
}

TEST_F(ViewCommandsRun, ZoomWindowMapsTheWindowToTheScreenWithTheAspectKept) {
  // A window of 4 x 2 on a screen of aspect 2: height 2, the window fills the screen. The same
  // through the W keyword, through a point answered at the zoom prompt and through four numbers.
  for (const char* zoom : {"ZOOM\nW\n1,1\n5,3\n", "ZOOM\n1,1\n5,3\n", "ZOOM\nN\n1\n1\n5\n3\n"}) {
    auto r = run(std::string(kTwoLines) + zoom + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Image image = screen();
    const View zoomed{2.0, 3.0, 2.0};
    EXPECT_TRUE(segment(image, zoomed, 1, 1, 5, 3, true)) << zoom << r.out;
    // Where the segment was before the zoom is dark now.
    EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, false)) << zoom;
  }
  // A tall window (1 x 4) keeps its height: the view's height is 4, the lower-left corner stays.
  auto r = run(std::string(kTwoLines) + "ZOOM\nW\n1,1\n2,5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(segment(screen(), View{4.0, 1.0 + 4.0, 1.0 + 2.0}, 1, 1, 5, 3, true)) << r.out;
}

// A zoom typed inside another command that the view's display file cannot show (out, past the
// virtual screen that covers the drawing) is refused with its message: the view and its picture
// stay, and the command goes on; at the prompt the same zoom is made.
TEST_F(ViewCommandsRun, ATransparentZoomNeedingARegenerationIsRefusedAndTheCommandGoesOn) {
  auto r = run(std::string(kTwoLines) + "LINE\n2,7\n'ZOOM\n0.5X\n4,8\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("This view change needs a regeneration, which cannot run inside a transparent command."),
            std::string::npos)
      << r.out;
  const Image image = screen();
  EXPECT_TRUE(segment(image, kStartView, 2, 7, 4, 8, true)) << r.out;
  EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, true)) << r.out;
  auto at_prompt = run(std::string(kTwoLines) + "ZOOM\n0.5X\nQUIT\nN\n");
  ASSERT_EQ(at_prompt.exit_code, 0) << at_prompt.out << at_prompt.err;
  EXPECT_EQ(at_prompt.out.find("cannot run inside a transparent command"), std::string::npos) << at_prompt.out;
  EXPECT_TRUE(segment(screen(), View{18.0, 9.0, 4.5}, 8, 6, 11, 6, true)) << at_prompt.out;
}

// A zoom inside the virtual screen is shown from the display file without a regeneration, so it
// is taken inside another command too: the zoomed picture holds the lines drawn before it and the
// command's line given after it, and the old picture is gone.
TEST_F(ViewCommandsRun, ATransparentZoomInsideTheVirtualScreenIsShownAndTheCommandGoesOn) {
  auto r = run(std::string(kTwoLines) + "LINE\n8,4\n'ZOOM\n2X\n10,5\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("cannot run inside a transparent command"), std::string::npos) << r.out;
  const Image image = screen();
  const View zoomed{4.5, 9.0, 4.5};
  EXPECT_TRUE(segment(image, zoomed, 8, 6, 11, 6, true)) << r.out;
  EXPECT_TRUE(segment(image, zoomed, 8, 4, 10, 5, true)) << r.out;
  EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, false)) << r.out;
}

TEST_F(ViewCommandsRun, ZoomExtentsFitsEveryEntityAndZoomAllShowsTheLimits) {
  auto r = run(std::string(kTwoLines) + "ZOOM\nE\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Extents (1,1)-(11,6): 10 x 5 at aspect 2, height 5 around the centre (6, 3.5).
  const View extents{5.0, 6.0, 3.5};
  Image image = screen();
  EXPECT_TRUE(segment(image, extents, 1, 1, 5, 3, true)) << r.out;
  EXPECT_TRUE(segment(image, extents, 8, 6, 11, 6, true)) << r.out;
  // After a zoom in, All comes back to the limits.
  r = run(std::string(kTwoLines) + "ZOOM\nW\n1,1\n5,3\nZOOM\nA\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  image = screen();
  EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, true)) << r.out;
  EXPECT_TRUE(segment(image, kStartView, 8, 6, 11, 6, true)) << r.out;
}

TEST_F(ViewCommandsRun, ZoomScaleFactorsAndPreviousView) {
  struct Case {
    const char* zoom;
    View view;
  } cases[] = {
      // Half the height of the current view, around its centre.
      {"ZOOM\n2X\n", View{4.5, 9.0, 4.5}},
      // Relative to sheet space, outside a viewport of the sheet: the height of the view halved.
      {"ZOOM\n2XP\n", View{4.5, 9.0, 4.5}},
      // Relative to the limits: max(12 / 2, 9) / 3.
      {"ZOOM\n3\n", View{3.0, 9.0, 4.5}},
      // A window, then back to the view before it.
      {"ZOOM\nW\n1,1\n5,3\nZOOM\nP\n", kStartView},
      // Two zooms and two steps back.
      {"ZOOM\nW\n1,1\n5,3\nZOOM\n2X\nZOOM\nP\nZOOM\nP\n", kStartView},
  };
  for (const Case& c : cases) {
    auto r = run(std::string("LINE\n6,3\n12,6\n\n") + c.zoom + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.zoom << r.out << r.err;
    EXPECT_TRUE(segment(screen(), c.view, 6, 3, 12, 6, true)) << c.zoom << r.out;
  }
  // One step back too many: the ring is empty; the refusal ends the script, as input errors do.
  auto r = run("LINE\n6,3\n12,6\n\nZOOM\n2X\nZOOM\nP\nZOOM\nP\n");
  EXPECT_NE(r.out.find("There is no previous view."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tracery ended."), std::string::npos) << r.out;
  EXPECT_TRUE(segment(screen(), kStartView, 6, 3, 12, 6, true)) << r.out;
}

TEST_F(ViewCommandsRun, ZoomDynamicAcceptedUnchangedKeepsTheViewAndLeavesNoBoxOnTheScreen) {
  // Without a pointer the box is accepted where it starts, as the view: the same view, and of
  // the box's picture nothing is left; the four-number window that keeps the saved virtual
  // screen zooms as the window rule says.
  auto r = run(std::string(kTwoLines) + "ZOOM\nD\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image image = screen();
  EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, true)) << r.out;
  EXPECT_TRUE(segment(image, kStartView, 8, 6, 11, 6, true)) << r.out;
  int lit_outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit_outside += image.lit(x, y) ? 1 : 0;
  // Two lines of 4.5 and 3 units at 13.3 pixels a unit: about 100 pixels; a box around the
  // screen would add hundreds.
  EXPECT_LT(lit_outside, 140) << r.out;
  r = run(std::string(kTwoLines) + "ZOOM\nK\n1\n1\n5\n3\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(segment(screen(), View{2.0, 3.0, 2.0}, 1, 1, 5, 3, true)) << r.out;
}

TEST_F(ViewCommandsRun, PanMovesTheViewByTwoPoints) {
  // The drawing moves by (2, 1) on the screen: the view centre by (-2, -1).
  auto r = run("LINE\n1,1\n5,3\n\nPAN\n0,0\n2,1\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(segment(screen(), View{9.0, 7.0, 3.5}, 1, 1, 5, 3, true)) << r.out;
  // Upwards by 2: the old place of the segment is dark.
  r = run("LINE\n1,1\n5,3\n\nPAN\n3,3\n3,5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Image image = screen();
  EXPECT_TRUE(segment(image, View{9.0, 9.0, 2.5}, 1, 1, 5, 3, true)) << r.out;
  EXPECT_TRUE(segment(image, kStartView, 1, 1, 5, 3, false)) << r.out;
}

TEST_F(ViewCommandsRun, NamedViewsAreSavedListedRestoredDeletedAndKeptInTheDrawing) {
  const View zoomed{2.0, 3.0, 2.0};
  // Saved zoomed in, restored after zooming out.
  auto r = run(std::string(kTwoLines) + "ZOOM\nW\n1,1\n5,3\nVIEW\nS\nNEAR\nZOOM\nA\nVIEW\n?\n\nVIEW\nR\nNEAR\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Saved views:\n  NEAR  M\n"), std::string::npos) << r.out;
  EXPECT_TRUE(segment(screen(), zoomed, 1, 1, 5, 3, true)) << r.out;
  EXPECT_TRUE(segment(screen(), kStartView, 1, 1, 5, 3, false)) << r.out;

  // Deleted: the list has nothing, and restoring names an unknown view.
  // The refused restore is last: an input error ends the script.
  r = run(std::string(kTwoLines) + "VIEW\nS\nNEAR\nVIEW\nD\nNEAR\nVIEW\n?\n\nVIEW\nD\nNEAR\nVIEW\nR\nNEAR\n");
  EXPECT_NE(r.out.find("view NEAR not found."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No saved view matches."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No view of that name was found."), std::string::npos) << r.out;

  // Kept in the saved drawing: a second run opens it, lists and restores the view.
  const std::string path = tempPath("views.trd");
  r = run(std::string(kTwoLines) + "ZOOM\nW\n1,1\n5,3\nVIEW\nS\nNEAR\nZOOM\nA\nSAVEAS\n" + path + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run("VIEW\n?\n\nVIEW\nR\nNEAR\nQUIT\nN\n", {path});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Saved views:\n  NEAR  M\n"), std::string::npos) << r.out;
  EXPECT_TRUE(segment(screen(), zoomed, 1, 1, 5, 3, true)) << r.out;
}

TEST_F(ViewCommandsRun, RefusedWindowsAndNamesLeaveTheViewAsItWas) {
  // A window without size, then an unknown view name (an input error, which ends the script).
  auto r = run(std::string(kTwoLines) + "ZOOM\nW\n2,2\n2,2\nVIEW\nR\nNOSUCH\n");
  EXPECT_NE(r.out.find("The window has no size; the view is not changed."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("view NOSUCH not found."), std::string::npos) << r.out;
  EXPECT_TRUE(segment(screen(), kStartView, 1, 1, 5, 3, true)) << r.out;
  // After the refused window a good one is taken.
  r = run(std::string(kTwoLines) + "ZOOM\nW\n2,2\n2,2\nZOOM\nW\n1,1\n5,3\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(segment(screen(), View{2.0, 3.0, 2.0}, 1, 1, 5, 3, true)) << r.out;
}

// U takes a view change back and REDO makes it again; the segment is where the view put it.
TEST_F(ViewCommandsRun, UndoAndRedoOfViewChanges) {
  const View zoomed{2.0, 3.0, 2.0};
  struct Case {
    const char* script;
    View view;
  } cases[] = {
      {"ZOOM\nW\n1,1\n5,3\nU\n", kStartView},
      {"ZOOM\nW\n1,1\n5,3\nU\nREDO\n", zoomed},
      {"ZOOM\nW\n1,1\n5,3\nZOOM\n2X\nU\n", zoomed},
      {"ZOOM\nW\n1,1\n5,3\nZOOM\n2X\nUNDO\n2\n", kStartView},
      {"ZOOM\nW\n1,1\n5,3\nZOOM\n2X\nUNDO\n2\nREDO\n", View{1.0, 3.0, 2.0}},
      {"PAN\n0,0\n2,1\nU\n", kStartView},
      {"PAN\n0,0\n2,1\nU\nREDO\n", View{9.0, 7.0, 3.5}},
      {"ZOOM\nW\n1,1\n5,3\nVIEW\nS\nNEAR\nZOOM\nA\nVIEW\nR\nNEAR\nU\n", kStartView},
      {"ZOOM\nW\n1,1\n5,3\nVIEW\nS\nNEAR\nZOOM\nA\nVIEW\nR\nNEAR\nU\nREDO\n", zoomed},
      // The previous-view ring is taken back too: after the undo of a zoom, ZOOM Previous steps
      // back past the zoom that was undone.
      {"ZOOM\nW\n1,1\n5,3\nZOOM\n2X\nU\nZOOM\nP\n", kStartView},
      // Eleven pans fill the ring of ten previous views and write over its oldest slot; the undo
      // of the last pan puts that slot back, so ten steps back reach the first view.
      {"PAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\n"
       "PAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nU\n"
       "ZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\nZOOM\nP\n",
       kStartView},
      {"PAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\n"
       "PAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nPAN\n0,0\n1,0\nU\n",
       View{9.0, 9.0 - 10.0, 4.5}},
  };
  // Views that share a centre show the first line alike; the second, off the centre, tells
  // them apart.
  for (const Case& c : cases) {
    auto r = run(std::string("LINE\n1,1\n5,3\n\nLINE\n2.2,2.4\n3.8,2.4\n\n") + c.script + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.script << r.out << r.err;
    const Image image = screen();
    EXPECT_TRUE(segment(image, c.view, 1, 1, 5, 3, true)) << c.script << r.out;
    EXPECT_TRUE(segment(image, c.view, 2.2, 2.4, 3.8, 2.4, true)) << c.script << r.out;
    EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << c.script;
  }
  // The line drawn before the zoom is still there after the undo of the zoom, and the undo of
  // the line after that takes it.
  auto r = run("LINE\n1,1\n5,3\n\nZOOM\nW\n1,1\n5,3\nU\nU\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(segment(screen(), kStartView, 1, 1, 5, 3, false)) << r.out;
}

// A drawing in sheet mode (tiled mode off), made in process: the program opens it with sheet
// space active, its sheet view alone on the screen.
class SheetSpaceRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // A line of model space, from (1, 1) to (5, 3): the sheet does not show it.
    begin_entity(kCoreLine);
    g_current_entity.point1 = Point3{1.0, 1.0, 0.0};
    g_current_entity.point2 = Point3{5.0, 3.0, 0.0};
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
    if (far_model_line_) {
      // Far outside the sheet: only model space's extents hold it.
      begin_entity(kCoreLine);
      g_current_entity.point1 = Point3{30.0, 20.0, 0.0};
      g_current_entity.point2 = Point3{40.0, 25.0, 0.0};
      ASSERT_EQ(append_current_entity(), 0);
      close_current_entity();
    }
    g_tiled_mode = 0;
    if (g_current_header_variables) {
      g_current_header_variables->setTiledMode(0);
      g_current_header_variables->setSheetLimitsMax(Point2d(sheet_limits_[0], sheet_limits_[1]));
    }
    drawing_ = tempPath("sheet.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    std::remove(png_.c_str());
    return run_program({TRACERY_PROGRAM, "--raster", drawing_}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + png_});
  }
  Image screen() const {
    Image image;
    EXPECT_TRUE(read_png(png_, &image));
    return image;
  }
  std::string drawing_, png_;
  // The sheet's upper limits, and whether model space has a second line far off the sheet.
  double sheet_limits_[2] = {12.0, 9.0};
  bool far_model_line_ = false;
};

TEST_F(SheetSpaceRun, ZoomAndNamedViewsInSheetSpace) {
  const char* kSheetLine = "LINE\n6,3\n12,6\n\n";
  struct Case {
    const char* script;
    View view;
  } cases[] = {
      // The sheet as it opens: its limits fill the screen.
      {"", kStartView},
      // nXP in sheet space halves the sheet view's height, as nX does.
      {"ZOOM\n2XP\n", View{4.5, 9.0, 4.5}},
      {"ZOOM\n2X\n", View{4.5, 9.0, 4.5}},
      // The zoom recorded every viewport before it: U makes them again as they were.
      {"ZOOM\n2X\nU\n", kStartView},
      {"ZOOM\n2X\nU\nREDO\n", View{4.5, 9.0, 4.5}},
      // A sheet-space view saved, the sheet zoomed out, the view restored.
      {"ZOOM\nW\n6,3\n12,6\nVIEW\nS\nPAPER\nZOOM\nA\nVIEW\nR\nPAPER\n", View{3.0, 9.0, 4.5}},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kSheetLine) + c.script + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.script << r.out << r.err;
    EXPECT_TRUE(segment(screen(), c.view, 6, 3, 12, 6, true)) << c.script << r.out;
    // The model-space line is not on the sheet (where the view shows that part of it).
    const View& v = c.view;
    if (v.cx - v.height * kAspect / 2.0 < 2.0 && v.cy - v.height / 2.0 < 1.5) {
      EXPECT_TRUE(segment(screen(), c.view, 1, 1, 5, 3, false)) << c.script << r.out;
    }
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << c.script << r.err;
  }
  // The list marks the view as one of sheet space; a model-space view cannot be restored while
  // the sheet has no model viewport.
  auto r = run(std::string(kSheetLine) + "VIEW\nS\nPAPER\nVIEW\n?\n\nQUIT\nN\n");
  EXPECT_NE(r.out.find("Saved views:\n  PAPER  S\n"), std::string::npos) << r.out;
}

// The sheet's limits are 6 x 3, and model space holds a line far off the sheet: ZOOM All and
// Extents in sheet space fit the sheet's limits and its own entities, never model space's.
class SheetLimitsRun : public SheetSpaceRun {
 protected:
  SheetLimitsRun() {
    sheet_limits_[0] = 6.0;
    sheet_limits_[1] = 3.0;
    far_model_line_ = true;
  }
};

TEST_F(SheetLimitsRun, ZoomAllAndExtentsUseTheSheetsLimitsAndEntities) {
  // A sheet line inside the limits and one reaching past them to (11, 5).
  const char* kSheetLines = "LINE\n1,2\n4,3\n\nLINE\n5,2\n11,5\n\n";
  // The limits (0,0)-(6,3) widened by the sheet's extents (1,2)-(11,5): (0,0)-(11,5), at aspect
  // 2 height 5.5 from the lower-left corner.
  const View all{5.5, 5.5, 2.75};
  // The extents alone: 10 x 3 at aspect 2, height 5 from the extents' lower-left corner (1, 2).
  const View extents{5.0, 6.0, 4.5};
  struct Case {
    const char* script;
    View view;
  } cases[] = {
      {"ZOOM\nA\n", all},
      {"ZOOM\nE\n", extents},
      {"ZOOM\nW\n1,1\n2,2\nZOOM\nA\n", all},
      // A plain factor scales the sheet's limits: max(6 / 2, 3) / 0.5, the centre kept.
      {"ZOOM\nA\nZOOM\n0.5\n", View{6.0, 5.5, 2.75}},
      // Both are view changes of sheet space: U takes one back, and ZOOM Previous steps back.
      {"ZOOM\nA\nZOOM\nE\nU\n", all},
      {"ZOOM\nE\nZOOM\nA\nZOOM\nP\n", extents},
      // The view box accepted as it starts remembers the view it leaves, as every sheet-space
      // zoom does: two steps back reach the view before Extents.
      {"ZOOM\nA\nZOOM\nE\nZOOM\nD\n\nZOOM\nP\nZOOM\nP\n", all},
      // A four-number window with the saved virtual screen, taken back.
      {"ZOOM\nA\nZOOM\nK\n1\n1\n2\n2\nU\n", all},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kSheetLines) + c.script + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.script << r.out << r.err;
    const Image image = screen();
    EXPECT_TRUE(segment(image, c.view, 1, 2, 4, 3, true)) << c.script << r.out;
    EXPECT_TRUE(segment(image, c.view, 5, 2, 11, 5, true)) << c.script << r.out;
    // The model-space line under the sheet is not drawn on it.
    EXPECT_TRUE(segment(image, c.view, 1, 1, 5, 3, false)) << c.script;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << c.script << r.err;
  }
}

}  // namespace
}  // namespace tracery
