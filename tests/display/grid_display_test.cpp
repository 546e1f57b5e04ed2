/*
 * Drives draw_grid and turn_grid_off through a view whose plane is the screen itself, and compares
 * the pixels they emit with a lattice worked out here. The fixture wires the view to a PlanView
 * for the coordinate mapping and the output callbacks to a Recorder. Tests set spacings, limits or
 * zoom, call redraw, then check its result code and what was recorded. Each redraw starts the dots
 * afresh, while messages pile up until a test clears them. Globals such as g_recorder and the view
 * command state outlive the fixture and have to be put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/grid_display.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using Dots = std::set<std::pair<int, int>>;

// A plan view: display coordinates are those of the grid plane; one pixel is upp units and
// device y runs downwards from the window's top.
struct PlanView {
  double upp = 0.1;
  double window[4] = {0, 10, 0, 5};
};

// The plane's normal plays no part in this mapping, so the edge-on test works through
// view.plane_normal_display alone.
int plan_display_to_plane(void*, double x, double y, double, double* u, double* v) {
  *u = x;
  *v = y;
  return 0;
}

// With the default window and upp 0.1, the plane point (1.2, 0.9) lands on pixel (12, 41), as (5 -
// 0.9) / 0.1 is 41. Expected and drawn dots both pass through here, so they share one rounding.
void plan_plane_to_pixel(void* context, double u, double v, double, int* px, int* py) {
  auto* plan = static_cast<PlanView*>(context);
  *px = static_cast<int>(std::lround((u - plan->window[0]) / plan->upp));
  *py = static_cast<int>(std::lround((plan->window[3] - v) / plan->upp));
}

struct Recorder {
  // A set ignores drawing order and repeated dots, so the tests compare places, not the number of
  // dot calls.
  Dots dots;
  std::vector<int> messages;
  int polls = 0;
  // Number of polls answered with 0 before a break is signalled; a negative value means no break
  // at all.
  int cancel_after = -1;
  int undo_records = 0;
  std::int16_t* undo_field = nullptr;
  int redisplays = 0;
};

// The cancel poll takes no context argument, unlike the other callbacks, so it finds the recorder
// through this pointer. It is null outside a running test, and record_poll dereferences it without
// a check.
Recorder* g_recorder = nullptr;

void record_dot(void* c, int x, int y) { static_cast<Recorder*>(c)->dots.insert({x, y}); }
void record_message(void* c, int id) { static_cast<Recorder*>(c)->messages.push_back(id); }
int record_poll() {
  ++g_recorder->polls;
  return g_recorder->cancel_after >= 0 && g_recorder->polls > g_recorder->cancel_after;
}
void record_undo(void* c, std::int16_t* field) {
  auto* r = static_cast<Recorder*>(c);
  ++r->undo_records;
  r->undo_field = field;
}
void record_redisplay(void* c) { ++static_cast<Recorder*>(c)->redisplays; }

class GridDisplayTest : public TraceryTest {
 protected:
  // The view and the output hold addresses of this fixture's own members, so tests change those
  // members in place and need no rewiring.
  void SetUp() override {
    TraceryTest::SetUp();
    g_recorder = &recorder;
    settings.grid_on = 1;
    view.settings = &settings;
    view.context = &plan;
    view.display_to_plane = plan_display_to_plane;
    view.plane_to_pixel = plan_plane_to_pixel;
    view.coordsys_is_world = 0;
    setZoom(0.1);
    out.dot = record_dot;
    out.message = record_message;
    out.poll_cancel = record_poll;
    out.record_undo = record_undo;
    out.redisplay = record_redisplay;
    out.context = &recorder;
  }
  void TearDown() override {
    g_recorder = nullptr;
    TraceryTest::TearDown();
  }
  // Changes the mapping and the view's own measures together; if they differed, draw_grid would
  // judge density at one scale and place dots at another. At 0.1 the 10 by 5 window becomes 101 by
  // 51 pixels, as the pixels on both borders count.
  void setZoom(double upp) {
    plan.upp = upp;
    view.units_per_pixel[0] = view.units_per_pixel[1] = upp;
    view.units_per_integer_unit = upp;
    for (int i = 0; i < 4; ++i) view.virtual_window[i] = plan.window[i];
    view.pixel_size[0] = static_cast<int>((plan.window[1] - plan.window[0]) / upp) + 1;
    view.pixel_size[1] = static_cast<int>((plan.window[3] - plan.window[2]) / upp) + 1;
  }
  // Draws as a redisplay of the view does: the drawn flag is cleared first.
  int redraw() {
    recorder.dots.clear();
    // While this flag is set draw_grid answers kGridNotShown, so a second redraw in one test would
    // otherwise draw nothing.
    settings.grid_drawn = 0;
    return draw_grid(view, out);
  }
  // The dots at plane points u0 + i*du, v0 + j*dv inside [umin, umax] x [vmin, vmax].
  Dots lattice(double u0, double du, double v0, double dv, double umax, double vmax) {
    // The point (u0, v0) must be the lowest lattice point in the window: base 0.5 with step 1
    // gives 0.5, 1.5 and so on up to 9.5. The slack of 1e-9 keeps a last point that repeated
    // addition has carried just past the limit.
    Dots d;
    for (double v = v0; v <= vmax + 1e-9; v += dv)
      for (double u = u0; u <= umax + 1e-9; u += du) {
        int px = 0, py = 0;
        plan_plane_to_pixel(&plan, u, v, 0, &px, &py);
        d.insert({px, py});
      }
    return d;
  }

  PlanView plan;
  GridSettings settings;
  GridView view;
  GridOutput out;
  Recorder recorder;
};

TEST_F(GridDisplayTest, DotsLieOnTheSpacingFromTheSnapBaseWithinTheView) {
  struct Case {
    const char* what;
    double grid_x, grid_y, snap_x, snap_y, base_x, base_y;
    double u0, du, v0, dv;
  };
  // A grid spacing of zero falls back to the snap spacing, and a snap spacing of zero to a tenth
  // of the limits, hence 1.2 and 0.9 in the last row.
  const Case cases[] = {
      {"snap spacing", 0, 0, 1, 1, 0, 0, 0, 1, 0, 1},
      {"grid spacing", 2, 1.25, 1, 1, 0, 0, 0, 2, 0, 1.25},
      {"snap base", 0, 0, 1, 1, 0.5, 0.25, 0.5, 1, 0.25, 1},
      {"limits fraction", 0, 0, 0, 0, 0, 0, 0, 1.2, 0, 0.9},  // limits 12 x 9
  };
  for (const Case& c : cases) {
    // Assigning a fresh value drops the previous case's state, while view.settings still points at
    // the same object.
    settings = GridSettings{};
    settings.grid_on = 1;
    settings.grid_spacing[0] = c.grid_x;
    settings.grid_spacing[1] = c.grid_y;
    settings.snap_spacing[0] = c.snap_x;
    settings.snap_spacing[1] = c.snap_y;
    settings.snap_base[0] = c.base_x;
    settings.snap_base[1] = c.base_y;
    EXPECT_EQ(redraw(), kGridDrawn) << c.what;
    EXPECT_EQ(recorder.dots, lattice(c.u0, c.du, c.v0, c.dv, 10, 5)) << c.what;
    EXPECT_DOUBLE_EQ(settings.grid_values[0], c.du) << c.what;
    EXPECT_DOUBLE_EQ(settings.grid_values[1], c.dv) << c.what;
    EXPECT_TRUE(recorder.messages.empty()) << c.what;
  }
}

TEST_F(GridDisplayTest, IsometricRowsAlternateByHalfAColumn) {
  settings.snap_style = 1;
  settings.snap_spacing[0] = 2;
  settings.snap_spacing[1] = 1;
  ASSERT_EQ(redraw(), kGridDrawn);
  // Even rows hold u = 0, 2 ... 10 and odd rows u = 1, 3 ... 9. Each half takes every second row,
  // so its row step is 2 although the rows are 1 apart: 18 dots and 15 dots, 33 in all.
  Dots expected = lattice(0, 2, 0, 2, 10, 5);
  Dots odd = lattice(1, 2, 1, 2, 10, 5);
  expected.insert(odd.begin(), odd.end());
  EXPECT_EQ(recorder.dots, expected);
  // The isometric defaults from the limits (height 9): rows 0.45 apart, columns 0.9 * sqrt(3).
  settings.snap_spacing[0] = settings.snap_spacing[1] = 0;
  EXPECT_DOUBLE_EQ(grid_spacing_x(view), 0.9 * std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(grid_spacing_y(view), 0.45);
}

TEST_F(GridDisplayTest, WithTheWorldSystemTheDotsStopAtTheLimits) {
  view.coordsys_is_world = 1;
  view.limits[0] = 0;
  view.limits[1] = 4;
  view.limits[2] = 0;
  view.limits[3] = 3;
  ASSERT_EQ(redraw(), kGridDrawn);
  // The limits leave 5 x 4 = 20 dots; with the flag off again the same limits are ignored and the
  // whole window gets 11 x 6.
  EXPECT_EQ(recorder.dots, lattice(0, 1, 0, 1, 4, 3));
  view.coordsys_is_world = 0;
  ASSERT_EQ(redraw(), kGridDrawn);
  EXPECT_EQ(recorder.dots, lattice(0, 1, 0, 1, 10, 5));
}

// Limits at the ends of the number range, or beyond it, give no grid and no dot at a place that
// is not a number: the grid is refused with the message of an immense grid. Ordinary limits
// still give their dots.
TEST_F(GridDisplayTest, InfiniteOrHugeLimitsAreRefusedWithoutDots) {
  const double kInf = HUGE_VAL, kNaN = std::nan("");
  // Each bad range is tried in both roles, as the bound of the dots and as the source of the
  // spacing. Limits of -1e308 and 1e308 are finite themselves, but their difference overflows to
  // infinity.
  const struct {
    const char* name;
    double limits[4];
    int world;       // the dots stop at the limits
    double spacing;  // 0: taken from the limits
    int result;
  } cases[] = {
      {"ordinary limits", {0, 4, 0, 3}, 1, 1, kGridDrawn},
      {"spacing from ordinary limits", {0, 10, 0, 5}, 0, 0, kGridDrawn},
      {"the largest numbers", {-1e308, 1e308, -1e308, 1e308}, 1, 1, kGridRefused},
      {"infinite", {-kInf, kInf, -kInf, kInf}, 1, 1, kGridRefused},
      {"spacing from infinite limits", {-kInf, kInf, -kInf, kInf}, 0, 0, kGridRefused},
      {"spacing from limits of the largest numbers", {-1e308, 1e308, -1e308, 1e308}, 0, 0, kGridRefused},
      {"limits not a number", {kNaN, 4, 0, kNaN}, 1, 1, kGridRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    // The value a drawn grid leaves behind, so that no case starts with a refusal remembered from
    // the one before.
    settings.grid_values[2] = -1;
    for (int i = 0; i < 4; ++i) view.limits[i] = c.limits[i];
    view.coordsys_is_world = c.world;
    settings.grid_spacing[0] = settings.grid_spacing[1] = c.spacing;
    settings.snap_spacing[0] = settings.snap_spacing[1] = c.spacing;
    EXPECT_EQ(redraw(), c.result);
    if (c.result == kGridDrawn) {
      EXPECT_FALSE(recorder.dots.empty());
      EXPECT_TRUE(recorder.messages.empty());
    } else {
      EXPECT_TRUE(recorder.dots.empty());
      EXPECT_EQ(recorder.messages, std::vector<int>{kGridTooLarge});
    }
  }
}

TEST_F(GridDisplayTest, ATooDenseGridShowsItsMessageOncePerZoomAndDrawsWhenZoomedIn) {
  setZoom(0.5);  // one unit is two pixels
  EXPECT_EQ(redraw(), kGridRefused);
  EXPECT_EQ(redraw(), kGridRefused);
  EXPECT_EQ(recorder.messages, std::vector<int>{kGridTooDense});
  EXPECT_TRUE(recorder.dots.empty());
  // One unit is now 2.5 pixels, still under the minimum of three.
  setZoom(0.4);  // still too dense, another zoom: shown again
  EXPECT_EQ(redraw(), kGridRefused);
  EXPECT_EQ(recorder.messages, (std::vector<int>{kGridTooDense, kGridTooDense}));
  setZoom(0.1);
  EXPECT_EQ(redraw(), kGridDrawn);
  // Drawing forgets the refused zoom, which is why going back to 0.5 below brings the message
  // again.
  EXPECT_EQ(settings.grid_values[2], -1);
  EXPECT_EQ(recorder.dots.size(), 66u);
  // Zooming out again shows the message again.
  setZoom(0.5);
  EXPECT_EQ(redraw(), kGridRefused);
  EXPECT_EQ(recorder.messages.size(), 3u);
}

// Either spacing alone below three pixels makes the grid too dense, in the standard and the
// isometric style, with spacings set or taken from the limits; the pixel is the smaller of the
// view's two pixel sizes.
TEST_F(GridDisplayTest, AGridTooDenseAlongOneAxisOnlyIsRefused) {
  // At 0.1 units per pixel a spacing of 0.35 is 3.5 pixels and passes, while 0.25 is 2.5 and
  // fails. With 0.05 as the smaller pixel size, 0.25 becomes 5 pixels and passes on either axis.
  const struct {
    const char* name;
    std::int16_t style;
    double grid_x, grid_y;  // 0: taken from the limits
    double limits_height;
    double upp_x, upp_y;
    int result;
  } cases[] = {
      {"both spacings wide enough", 0, 1, 0.35, 9, 0.1, 0.1, kGridDrawn},
      {"rows too close", 0, 1, 0.25, 9, 0.1, 0.1, kGridRefused},
      {"columns too close", 0, 0.25, 1, 9, 0.1, 0.1, kGridRefused},
      {"isometric rows too close", 1, 1, 0.25, 9, 0.1, 0.1, kGridRefused},
      {"isometric columns too close", 1, 0.25, 1, 9, 0.1, 0.1, kGridRefused},
      {"isometric from the limits, rows too close", 1, 0, 0, 5, 0.1, 0.1, kGridRefused},  // 0.25 rows
      {"isometric from the limits, wide enough", 1, 0, 0, 8, 0.1, 0.1, kGridDrawn},        // 0.4 rows
      {"smaller pixel in y decides", 0, 0.25, 1, 9, 0.1, 0.05, kGridDrawn},
      {"smaller pixel in x decides", 0, 1, 0.25, 9, 0.05, 0.1, kGridDrawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    settings = GridSettings{};
    settings.grid_on = 1;
    settings.grid_values[2] = -1;
    settings.snap_style = c.style;
    settings.grid_spacing[0] = c.grid_x;
    settings.grid_spacing[1] = c.grid_y;
    settings.snap_spacing[0] = settings.snap_spacing[1] = 0;
    view.limits[0] = 0;
    view.limits[1] = 12;
    view.limits[2] = 0;
    view.limits[3] = c.limits_height;
    setZoom(0.1);
    // Must follow setZoom, which writes the same size to both axes.
    view.units_per_pixel[0] = c.upp_x;
    view.units_per_pixel[1] = c.upp_y;
    EXPECT_EQ(redraw(), c.result);
    if (c.result == kGridDrawn) {
      EXPECT_FALSE(recorder.dots.empty());
      EXPECT_TRUE(recorder.messages.empty());
    } else {
      EXPECT_TRUE(recorder.dots.empty());
      EXPECT_EQ(recorder.messages, std::vector<int>{kGridTooDense});
    }
  }
}

TEST_F(GridDisplayTest, EdgeOnAndLopsidedGridsAreRefusedWithTheirMessages) {
  // The normal lies across the line of sight, so the plane is seen edge-on; this is reported as
  // too dense.
  view.plane_normal_display = {1, 0, 0};
  EXPECT_EQ(redraw(), kGridRefused);
  view.plane_normal_display = {0, 0, 1};
  // A new zoom keeps the silence after a message at the same zoom from touching the second
  // refusal. Columns are then about 11 pixels apart, so density is not what refuses this grid.
  setZoom(0.09);
  settings.grid_spacing[0] = 1;
  settings.grid_spacing[1] = 200;
  EXPECT_EQ(redraw(), kGridRefused);
  EXPECT_EQ(recorder.messages, (std::vector<int>{kGridTooDense, kGridLopsided}));
  EXPECT_TRUE(recorder.dots.empty());
}

TEST_F(GridDisplayTest, ABreakStopsTheGridBetweenRowsKeepingTheRowsDrawn) {
  // The first two polls let the drawing go on and the third stops it. Two finished rows, v = 0 and
  // v = 1, show that the poll comes ahead of each row.
  recorder.cancel_after = 2;
  EXPECT_EQ(redraw(), kGridCancelled);
  Dots two_rows = lattice(0, 1, 0, 1, 10, 1);
  EXPECT_EQ(recorder.dots, two_rows);
}

TEST_F(GridDisplayTest, NothingIsDrawnOffAlreadyDrawnInPerspectiveOrDuringTheViewCommand) {
  ASSERT_EQ(redraw(), kGridDrawn);
  recorder.dots.clear();
  EXPECT_EQ(draw_grid(view, out), kGridNotShown);  // drawn already
  // From here on the drawn flag no longer explains a missing grid, so each condition below is
  // tested by itself. The calls go to draw_grid directly because redraw would clear the flag and
  // the dots.
  settings.grid_drawn = 0;
  view.perspective = 1;
  EXPECT_EQ(draw_grid(view, out), kGridNotShown);
  view.perspective = 0;
  g_grid_view_command_state = 1;
  EXPECT_EQ(draw_grid(view, out), kGridNotShown);
  // The skipped drawing leaves its mark in the state, 1 becoming 3. The variable is global, so it
  // is set back to 0 for the tests that follow.
  EXPECT_EQ(g_grid_view_command_state, 3);
  g_grid_view_command_state = 0;
  settings.grid_on = 0;
  EXPECT_EQ(draw_grid(view, out), kGridNotShown);
  EXPECT_TRUE(recorder.dots.empty());
}

TEST_F(GridDisplayTest, TurningTheGridOffRecordsUndoAndErasesADrawnGrid) {
  ASSERT_EQ(redraw(), kGridDrawn);
  turn_grid_off(view, out);
  EXPECT_EQ(settings.grid_on, 0);
  EXPECT_EQ(recorder.undo_records, 1);
  // The undo record must name the setting itself, so the address is compared and not the value.
  EXPECT_EQ(recorder.undo_field, &settings.grid_on);
  EXPECT_EQ(recorder.redisplays, 1);
  EXPECT_EQ(settings.grid_drawn, 0);
  // Off already and not drawn: no undo record and no redisplay.
  turn_grid_off(view, out);
  EXPECT_EQ(recorder.undo_records, 1);
  EXPECT_EQ(recorder.redisplays, 1);
  // A refused grid left nothing on the screen: no redisplay.
  settings.grid_on = 1;
  setZoom(0.5);
  ASSERT_EQ(redraw(), kGridRefused);
  turn_grid_off(view, out);
  EXPECT_EQ(recorder.redisplays, 1);
  // Turning the grid off also forgets the refused zoom.
  EXPECT_EQ(settings.grid_values[2], -1);
}

TEST_F(GridDisplayTest, ARotatedSnapTurnsTheLatticeAboutTheSnapBase) {
  settings.snap_angle = std::atan(1.0) * 2;  // a quarter turn maps the lattice onto itself
  settings.snap_base[0] = 0.5;
  settings.snap_base[1] = 0.5;
  // About the base (0.5, 0.5) the dot (1.5, 0.5) turns to (0.5, 1.5), another lattice point. This
  // holds because both spacings are equal.
  ASSERT_EQ(redraw(), kGridDrawn);
  EXPECT_EQ(recorder.dots, lattice(0.5, 1, 0.5, 1, 10, 5));
}

// The output sink is a plain function without a context, so the text is gathered in a global and
// cleared before use.
std::string g_grid_printed;
void capture_grid_print(const char* text) { g_grid_printed += text; }

TEST_F(GridDisplayTest, TheMessagesArePrintedFromTheCatalogue) {
  loadMessages();
  g_grid_printed.clear();
  set_output_sink(capture_grid_print);
  out.message = print_grid_message;
  setZoom(0.5);
  EXPECT_EQ(redraw(), kGridRefused);
  EXPECT_EQ(redraw(), kGridRefused);
  set_output_sink(nullptr);
  // Equality with a single copy of the message shows that the second refusal at the same zoom
  // printed nothing.
  EXPECT_EQ(g_grid_printed, std::string(lookup_message(kGridMessageGroup, kGridTooDense)));
  EXPECT_NE(g_grid_printed.find("too dense"), std::string::npos);
  reset_message_state();
}

}  // namespace
}  // namespace tracery
