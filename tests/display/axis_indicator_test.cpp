/*
 * Draws the axis indicator through viewport_indicator onto a small in-memory raster and judges it
 * by pixels, figure flags and stored state. The view's callbacks turn user coordinates into
 * pixels, and the output's callback draws the resulting vectors; both reach the same Plan through
 * their context pointers. Erasing sends vectors through that same callback in the same colour, so
 * drawing a line twice must cancel it. The settings carry the indicator's state from one call to
 * the next, which makes the order of the action letters matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/axis_indicator.h"
#include "foundation/messages.h"
#include "platform/raster_surface.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A plan view of the window [0, 10] x [0, 10] on 101 x 101 pixels; the coordinate system's
// origin is at `origin` in display coordinates, and its axes are those of the display.
struct Plan {
  // Moving this moves the icon when it is placed at the origin; (5, 5) falls on pixel (50, 50).
  double origin[2] = {5, 5};
  RasterSurface screen;
  int vectors = 0;
  std::vector<int> hook_values;
};

void plan_user_to_display(void* c, const Point3& user, Point3* display) {
  auto* plan = static_cast<Plan*>(c);
  *display = Point3{user.x + plan->origin[0], user.y + plan->origin[1], user.z};
}
// Display y grows upwards and pixel rows grow downwards: (0, 0) lands on pixel (0, 100) and (10,
// 10) on (100, 0), so both ends of the window need 101 pixels a side.
void plan_display_to_pixel(void*, double x, double y, int* px, int* py) {
  *px = static_cast<int>(std::lround(x * 10));
  *py = static_cast<int>(std::lround((10 - y) * 10));
}
void plan_vector(void* c, int x1, int y1, int x2, int y2, int colour) {
  auto* plan = static_cast<Plan*>(c);
  ++plan->vectors;
  EXPECT_EQ(colour, kIndicatorColour);
  plan->screen.drawLine(x1, y1, x2, y2, colour);
}
void plan_hook(void* c, int value) { static_cast<Plan*>(c)->hook_values.push_back(value); }

class AxisIndicatorTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    ASSERT_EQ(plan.screen.resize(101, 101), 0);
    view.settings = &settings;
    view.virtual_window[0] = 0;
    view.virtual_window[1] = 10;
    view.virtual_window[2] = 0;
    view.virtual_window[3] = 10;
    view.pixel_size[0] = view.pixel_size[1] = 101;
    view.user_to_display = plan_user_to_display;
    view.display_to_pixel = plan_display_to_pixel;
    view.context = &plan;
    out.vector = plan_vector;
    out.driver_hook = plan_hook;
    out.context = &plan;
  }
  int lit() const {
    int n = 0;
    for (std::uint8_t p : plan.screen.pixels()) n += p != 0;
    return n;
  }
  // A new fixture is built for each test, so a changed origin, mode or state does not carry over;
  // view and out point into these members.
  Plan plan;
  AxisIndicatorSettings settings;
  AxisIndicatorView view;
  AxisIndicatorOutput out;
};

TEST_F(AxisIndicatorTest, UpdatingErasesTheOldIconFirstSoItIsNeverDoubled) {
  viewport_indicator('U', view, out);
  EXPECT_EQ(settings.state & kIndicatorDrawn, kIndicatorDrawn);
  EXPECT_EQ(last_indicator_figures(), kFigureModel | kFigureWorld | kFigureFromAbove);
  ASSERT_GT(lit(), 20);
  std::vector<std::uint8_t> once = plan.screen.pixels();
  // In the lower-left corner: nothing in the upper half of the screen.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 101; ++x) ASSERT_EQ(plan.screen.pixel(x, y), 0) << x << "," << y;
  // Without the erase first, the second drawing would cancel the first and leave the screen blank.
  viewport_indicator('U', view, out);
  EXPECT_EQ(plan.screen.pixels(), once);
  viewport_indicator('E', view, out);
  EXPECT_EQ(lit(), 0);
  EXPECT_EQ(settings.state & kIndicatorDrawn, 0);
  int vectors = plan.vectors;
  viewport_indicator('T', view, out);  // erased already: nothing drawn
  EXPECT_EQ(plan.vectors, vectors);
}

TEST_F(AxisIndicatorTest, ForgettingAfterARedrawDoesNotDrawOverTheNewScreen) {
  viewport_indicator('U', view, out);
  std::vector<std::uint8_t> once = plan.screen.pixels();
  plan.screen.clear(0);  // the screen was redrawn
  // C drops the record of the old icon. Were it kept, U would erase the icon from a blank screen,
  // which draws it, and the new drawing would then cancel it.
  viewport_indicator('C', view, out);
  viewport_indicator('U', view, out);
  EXPECT_EQ(plan.screen.pixels(), once);
  viewport_indicator('I', view, out);
  EXPECT_EQ(settings.state, 0);
  EXPECT_TRUE(settings.saved.empty());
}

TEST_F(AxisIndicatorTest, TheOriginPlacementIsTakenOnlyWhenTheIconFitsThere) {
  settings.mode = kIndicatorOn | kIndicatorAtOrigin;
  viewport_indicator('U', view, out);
  EXPECT_EQ(last_indicator_figures() & (kFigureAtOrigin | kFigureOrigin), kFigureAtOrigin | kFigureOrigin);
  // The X axis runs from the origin's pixel (50, 50) to the right.
  EXPECT_NE(plan.screen.pixel(55, 50), 0);
  viewport_indicator('E', view, out);
  // The origin is now at column 98, two pixels short of the right edge at 100, so the icon has no
  // room there.
  plan.origin[0] = 9.8;  // the icon would leave the window
  viewport_indicator('U', view, out);
  EXPECT_EQ(last_indicator_figures() & kFigureAtOrigin, 0);
  EXPECT_EQ(plan.screen.pixel(55, 50), 0);
  // Without the option the corner is used even when the origin would do.
  viewport_indicator('E', view, out);
  plan.origin[0] = 5;
  settings.mode = kIndicatorOn;
  viewport_indicator('U', view, out);
  EXPECT_EQ(last_indicator_figures() & kFigureAtOrigin, 0);
}

TEST_F(AxisIndicatorTest, TheFigureFollowsTheViewAndTheCoordinateSystem) {
  struct Case {
    const char* what;
    int perspective;
    Vector3 normal;
    int world;
    int figures;
  };
  // The normal's display z decides: 1 is seen from above, -0.8 from below, and 0.04 is near enough
  // to zero for the edge-on figure. Edge-on and perspective stand alone, without the world flag
  // even where world is 1.
  const Case cases[] = {
      {"plan of the world", 0, {0, 0, 1}, 1, kFigureModel | kFigureWorld | kFigureFromAbove},
      {"another system", 0, {0, 0, 1}, 0, kFigureModel | kFigureFromAbove},
      {"seen from below", 0, {0, 0.6, -0.8}, 0, kFigureModel},
      {"nearly edge-on", 0, {0, 0.999, 0.04}, 1, kFigureEdgeOn},
      {"perspective", 1, {0, 0, 1}, 1, kFigurePerspective},
  };
  for (const Case& c : cases) {
    view.perspective = c.perspective;
    view.plane_normal_display = c.normal;
    view.coordsys_is_world = c.world;
    viewport_indicator('U', view, out);
    EXPECT_EQ(last_indicator_figures(), c.figures) << c.what;
    EXPECT_GT(lit(), 0) << c.what;
    viewport_indicator('E', view, out);
    EXPECT_EQ(lit(), 0) << c.what;
  }
}

TEST_F(AxisIndicatorTest, InSheetModeOnlyTheViewsOfTheActiveSpaceShowAnIndicator) {
  view.sheet_mode = 1;
  struct Case {
    int is_sheet_view, sheet_at_head, figures;
  };
  // An indicator is shown where the two flags agree: a sheet view with a sheet view at the head,
  // or a model view without one. Where they differ, the figures are 0 and no pixel is lit.
  const Case cases[] = {{1, 1, kFigureSheet | kFigureWorld | kFigureFromAbove},
                        {1, 0, 0},
                        {0, 1, 0},
                        {0, 0, kFigureModel | kFigureWorld | kFigureFromAbove}};
  for (const Case& c : cases) {
    view.is_sheet_view = c.is_sheet_view;
    view.sheet_view_at_head = c.sheet_at_head;
    viewport_indicator('U', view, out);
    EXPECT_EQ(last_indicator_figures(), c.figures) << c.is_sheet_view << c.sheet_at_head;
    EXPECT_EQ(lit() > 0, c.figures != 0) << c.is_sheet_view << c.sheet_at_head;
    viewport_indicator('E', view, out);
  }
}

TEST_F(AxisIndicatorTest, TheDriverHookIsCalledAndAnOffIndicatorDrawsNothing) {
  view.driver_hook_value = 7;
  settings.mode = 0;
  viewport_indicator('U', view, out);
  // The hook is called even with the indicator off, once and with 0 rather than the view's 7.
  EXPECT_EQ(plan.hook_values, std::vector<int>{0});
  EXPECT_EQ(lit(), 0);
  EXPECT_EQ(settings.state, 0);
}

TEST_F(AxisIndicatorTest, BadActionsAndOverlongWorldMarksAreReported) {
  viewport_indicator('Q', view, out);
  expectReports(ReportKind::Assertion, 1);
  std::string mark(25, '3');
  out.world_mark = mark.c_str();
  viewport_indicator('U', view, out);
  expectReports(ReportKind::Assertion, 1);
  // The mark was cut to its limit and the indicator still erases cleanly.
  viewport_indicator('E', view, out);
  EXPECT_EQ(lit(), 0);
  out.world_mark = "3E";
  viewport_indicator('U', view, out);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(AxisIndicatorTest, TheWorldMarkComesFromTheMessageFile) {
  EXPECT_EQ(indicator_world_mark(), nullptr);  // no catalogue loaded
  loadMessages();
  const char* mark = indicator_world_mark();
  ASSERT_NE(mark, nullptr);
  EXPECT_LE(std::string(mark).size(), static_cast<size_t>(kWorldMarkMaxBytes));
  out.world_mark = mark;
  viewport_indicator('U', view, out);
  EXPECT_EQ(last_indicator_figures() & kFigureWorld, kFigureWorld);
  EXPECT_EQ(pendingReports(), 0u);
  // The test's first check needs a start without a catalogue, so the one loaded here is not left
  // for a later run.
  reset_message_state();
}

}  // namespace
}  // namespace tracery
