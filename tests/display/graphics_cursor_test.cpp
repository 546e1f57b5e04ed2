#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display_driver.h"
#include "display/graphics_cursor.h"
#include "display/raster_display_driver.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A 640 x 480 plan view whose pixel box starts at (100, 50), with the recording driver open.
class GraphicsCursorTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    vp_.pixel_box[0] = 100;
    vp_.pixel_box[1] = 50;
    vp_.pixel_box[2] = 739;
    vp_.pixel_box[3] = 529;
    vp_.aspect_ratio = 640.0 / 480.0;
    vp_.view_height = 480.0;  // one drawing unit a pixel
    vp_.view_centre[0] = 320.0;
    vp_.view_centre[1] = 240.0;
    vp_.screen_height = 600;
    g_current_viewport = &vp_;
    g_viewport_list = &vp_;
    update_view_matrices();
    update_view_transform(0);
  }
  void TearDown() override {
    unsetenv(kNoDisplayListsVariable);
    g_current_viewport = nullptr;
    g_viewport_list = nullptr;
    reset_display_driver_state();
    TraceryTest::TearDown();
  }
  void openDriver(bool system_drawing) {
    if (system_drawing) setenv(kNoDisplayListsVariable, "1", 1);
    testing::install_recording_display_driver();
    ASSERT_NE(open_selected_display_driver(nullptr), nullptr);
    ASSERT_EQ(g_system_cursor_drawing, system_drawing ? 1 : 0);
    testing::clear_recorded_display_calls();
  }
  static std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const std::string& c : testing::recorded_display_calls())
      if (c.rfind("drawCursor", 0) == 0 || c.rfind("eraseCursor", 0) == 0 || c.rfind("vector", 0) == 0) out.push_back(c);
    testing::clear_recorded_display_calls();
    return out;
  }
  // Every figure drawn is erased before the next is drawn: slots 5 and 6 alternate per figure.
  static void expectAlternating(const std::vector<std::string>& log) {
    int shown = 0;
    for (const std::string& c : log) {
      if (c.rfind("drawCursor", 0) == 0) ++shown;
      if (c.rfind("eraseCursor", 0) == 0) --shown;
      EXPECT_GE(shown, 0) << c;
      EXPECT_LE(shown, 1) << c;
    }
  }
  ViewportRecord vp_{};
};

TEST_F(GraphicsCursorTest, DriverDrawsAndErasesEachPositionOnce) {
  openDriver(false);
  move_cursor(10, 20, kCursorCrosshair);
  move_cursor(10, 20, kCursorCrosshair);  // the same position and kind: nothing
  move_cursor(11, 20, kCursorKeepKind);
  draw_cursor();
  draw_cursor();  // already erased: nothing
  const std::vector<std::string> log = calls();
  const std::vector<std::string> expected = {"drawCursor 110 70", "eraseCursor 110 70", "drawCursor 111 70", "eraseCursor 111 70"};
  EXPECT_EQ(log, expected);
  expectAlternating(log);
}

TEST_F(GraphicsCursorTest, APositionOutsideTheViewportHidesTheCursor) {
  openDriver(false);
  move_cursor(639, 479, kCursorCrosshair);
  move_cursor(640, 479, kCursorCrosshair);  // one pixel outside
  EXPECT_EQ(g_cursor_x, -1);
  draw_cursor();
  move_cursor(5, -1, kCursorCrosshair);
  const std::vector<std::string> expected = {"drawCursor 739 529", "eraseCursor 739 529"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(GraphicsCursorTest, KeepKindMovesTheCurrentFigure) {
  openDriver(false);
  move_cursor(5, 5, kCursorPickBox);
  EXPECT_EQ(g_cursor_kind, kCursorPickBox);
  move_cursor(6, 6, kCursorKeepKind);
  EXPECT_EQ(g_cursor_shown_kind, kCursorPickBox);
  move_cursor(6, 6, kCursorNone);  // no figure: erased
  EXPECT_LT(g_cursor_x, 0);
  expectAlternating(calls());
}

TEST_F(GraphicsCursorTest, SystemFiguresAreDrawnByExclusiveOrAndErasedTheSameWay) {
  openDriver(true);
  move_cursor(10, 20, kCursorCrosshair);
  std::vector<std::string> drawn = calls();
  const std::vector<std::string> crosshair = {"vector 100 70 739 70 32", "vector 110 50 110 529 32"};
  EXPECT_EQ(drawn, crosshair);
  draw_cursor();
  EXPECT_EQ(calls(), crosshair);  // drawing the same lines again takes them away
  draw_cursor();
  EXPECT_TRUE(calls().empty());

  // A pick box with the aperture shown: both boxes, and the same edges again on the erase.
  g_aperture_shown = 1;
  move_cursor(300, 200, kCursorPickBox);
  drawn = calls();
  EXPECT_EQ(drawn.size(), 8u);
  for (const std::string& c : drawn) EXPECT_NE(c.find(" 32"), std::string::npos) << c;
  draw_cursor();
  std::vector<std::string> erased = calls();
  std::sort(drawn.begin(), drawn.end());
  std::sort(erased.begin(), erased.end());
  EXPECT_EQ(drawn, erased);
}

TEST_F(GraphicsCursorTest, PixelBoxIsClippedToTheViewportAndArrowCursorsAreFound) {
  openDriver(false);
  draw_pixel_box(102, 300, 5, 4, 1);  // the left edge lies outside the viewport
  std::vector<std::string> expected = {"vector 100 296 107 296 7", "vector 100 304 107 304 7",
                                       "vector 107 296 107 304 7"};
  EXPECT_EQ(calls(), expected);
  draw_pixel_box(400, 300, 2, 2, 0);
  for (const std::string& c : calls()) EXPECT_EQ(c.substr(c.size() - 2), " 0") << c;

  EXPECT_EQ(erase_cursor_kind11(1), 0);
  move_cursor(15, 25, kCursorArrowAlt);  // drawn at the position as given
  EXPECT_EQ(erase_cursor_kind11(0), 1);
  EXPECT_EQ(erase_cursor_kind11(1), 1);
  EXPECT_EQ(erase_cursor_kind11(1), 0);
  expected = {"drawCursor 15 25", "eraseCursor 15 25"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(GraphicsCursorTest, CursorIsHiddenWhileOutputIsDrawnAndShownAgain) {
  openDriver(false);
  move_cursor(30, 40, kCursorCrosshair);
  draw_cursor();
  g_display_driver->vector(0, 0, 10, 10, 7);  // output drawn while the cursor is hidden
  restore_cursor();
  restore_cursor();  // already shown: nothing more
  const std::vector<std::string> log = calls();
  const std::vector<std::string> expected = {"drawCursor 130 90", "eraseCursor 130 90", "vector 0 0 10 10 7", "drawCursor 130 90"};
  EXPECT_EQ(log, expected);
}

TEST_F(GraphicsCursorTest, RubberBandFromTheBasePoint) {
  openDriver(true);
  g_rubber_base_point = {100.5, 100.5, 0.0};  // pixel 100 from the bottom
  move_cursor(200, 50, kCursorRubberLine);
  const std::vector<std::string> log = calls();
  ASSERT_EQ(log.size(), 1u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "vector %d %d %d %d 32", 100 + 100, 50 + 479 - 100, 300, 100);
  EXPECT_EQ(log[0], expected);
  // Rubber-band style 1 dashes the line while the cursor is not right of the base point.
  g_rubber_band_style = 1;
  move_cursor(250, 50, kCursorRubberLine);
  move_cursor(50, 50, kCursorRubberLine);
  std::vector<std::string> styled;
  for (const std::string& c : testing::recorded_display_calls())
    if (c.rfind("box", 0) == 0 || c.rfind("vector", 0) == 0) styled.push_back(c.substr(0, c.find(' ')));
  const std::vector<std::string> kinds = {"vector", "vector", "vector", "box"};
  EXPECT_EQ(styled, kinds);  // erase the solid line, draw a solid one, erase it, draw a dashed one
}

TEST_F(GraphicsCursorTest, TwoRubberLinesFollowTheCoordinateSystemAxes) {
  openDriver(true);
  g_rubber_base_point = {100.5, 100.5, 0.0};
  move_cursor(200, 50, kCursorRubberBox);
  std::vector<std::string> expected = {"vector 200 429 300 429 32", "vector 200 429 200 100 32"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(GraphicsCursorTest, CrosshairAxesFollowTheSnapRotation) {
  openDriver(true);
  update_crosshair_axes();
  EXPECT_EQ(vp_.cursor.shown, 0);  // no rotation: the plain pair of lines
  vp_.snap_angle = kPi / 6.0;
  update_crosshair_axes();
  EXPECT_EQ(vp_.cursor.shown, 1);
  // The 30 degree axis is shallow, falling to the right on the device (y down); the 120 degree
  // axis is steep.
  EXPECT_EQ(vp_.cursor.style, 2);
  EXPECT_NEAR(vp_.cursor.crosshair_x / 32768.0, -std::tan(kPi / 6.0), 1e-4);
  EXPECT_NEAR(vp_.cursor.crosshair_y / 32768.0, std::tan(kPi / 6.0), 1e-4);
  move_cursor(320, 240, kCursorCrosshair);
  EXPECT_EQ(g_cursor_kind, kCursorCrosshair);  // the requested kind is kept
  const std::vector<std::string> log = calls();
  ASSERT_EQ(log.size(), 2u);
  int x1, y1, x2, y2;
  ASSERT_EQ(std::sscanf(log[0].c_str(), "vector %d %d %d %d", &x1, &y1, &x2, &y2), 4);
  EXPECT_EQ(x1, 100);
  EXPECT_EQ(x2, 739);
  EXPECT_GT(y1, y2);  // rising to the right on the screen
  // Isometric snap turns the axes to the plane's pair; perspective puts them back.
  vp_.snap_angle = 0.0;
  vp_.snap_style = 1;
  vp_.isometric_plane = 1;
  update_crosshair_axes();
  EXPECT_EQ(vp_.cursor.shown, 1);
  EXPECT_EQ(vp_.cursor.style, 0);  // the top plane's two sloped axes are both shallow
  EXPECT_NEAR(vp_.cursor.crosshair_x / 32768.0, -std::tan(kPi / 6.0), 1e-4);
  EXPECT_NEAR(vp_.cursor.crosshair_y / 32768.0, std::tan(kPi / 6.0), 1e-4);
  vp_.view_mode = kViewModePerspective;
  update_crosshair_axes();
  EXPECT_EQ(vp_.cursor.shown, 0);
}

int g_snap_modes_set = 0;
int snap_modes_set() { return g_snap_modes_set; }

// A prompt's figure request shows at once where the cursor stands, on the raster driver's screen.
TEST_F(GraphicsCursorTest, APromptsFigureRequestChangesTheShownCursorWhereItStands) {
  struct Point {
    int x, y;
  };
  struct Case {
    const char* what;
    int kind;
    int snap_modes;
    std::vector<Point> lit, dark;
  };
  // The cursor stands at (200, 100) of the view: device (300, 150). The pick box's half size is
  // 3 pixels, the aperture's 10.
  const std::vector<Point> crosshair = {{100, 150}, {739, 150}, {300, 50}, {300, 529}};
  const std::vector<Point> pick_box = {{297, 147}, {303, 153}, {297, 148}, {302, 147}};
  const std::vector<Point> aperture = {{290, 140}, {310, 160}, {290, 145}, {305, 140}};
  auto join = [](std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"the pick box of a selection", kCursorPickBox, 1, pick_box, join(crosshair, aperture)},
      {"the crosshair of a point", kCursorCrosshairSnap, 0, crosshair, join(pick_box, aperture)},
      {"with the aperture while snap modes are set", kCursorCrosshairSnap, 1, join(crosshair, aperture), pick_box},
      {"a rubber band's kind shows the crosshair once", kCursorRubberLine, 0, crosshair, join(pick_box, aperture)},
  };
  for (const Case& c : cases) {
    reset_display_driver_state();
    register_display_driver(0, open_raster_display_driver);
    select_driver(0);
    auto* driver = static_cast<RasterDisplayDriver*>(open_selected_display_driver("800x600"));
    ASSERT_NE(driver, nullptr);
    g_running_snap_source = snap_modes_set;
    g_snap_modes_set = c.snap_modes;
    g_cursor_x = -1;
    request_cursor_kind(kCursorCrosshair);
    move_cursor(200, 100, kCursorKeepKind);
    EXPECT_EQ(request_cursor_kind(c.kind), kCursorCrosshair) << c.what;
    for (const Point& p : c.lit) EXPECT_NE(driver->surface().pixel(p.x, p.y), 0) << c.what << " " << p.x << "," << p.y;
    for (const Point& p : c.dark) EXPECT_EQ(driver->surface().pixel(p.x, p.y), 0) << c.what << " " << p.x << "," << p.y;
    // Given back, the crosshair alone shows again.
    request_cursor_kind(kCursorCrosshair);
    for (const Point& p : crosshair) EXPECT_NE(driver->surface().pixel(p.x, p.y), 0) << c.what;
    for (const Point& p : join(pick_box, aperture)) EXPECT_EQ(driver->surface().pixel(p.x, p.y), 0) << c.what;
  }
  // Asked while no cursor is shown, the figure shows when the cursor comes.
  draw_cursor();
  request_cursor_kind(kCursorPickBox);
  const RasterDisplayDriver* driver = static_cast<const RasterDisplayDriver*>(g_display_driver);
  EXPECT_EQ(driver->surface().pixel(297, 147), 0);
  restore_cursor();
  EXPECT_NE(driver->surface().pixel(297, 147), 0);
  EXPECT_EQ(driver->surface().pixel(100, 150), 0);
}

}  // namespace
}  // namespace tracery
