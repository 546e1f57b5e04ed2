// Plots of views other than the plan of the world: the plot shows the drawing as the screen's
// view transformation does (direction, twist, target), turned by the plot's rotation, and the
// areas of the plot (extents, limits, a named view) are taken in that view's display frame.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/matrix.h"
#include "drawing/table_kinds.h"
#include "foundation/viewport_record.h"
#include "output/plot_command.h"
#include "output/plot_engine.h"
#include "support/drawing_fixture.h"
#include "support/recording_plot_driver.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::RecordingPlotDevice;

struct Stroke {
  int pen;
  long x1, y1, x2, y2;
};

constexpr double kHalf = 20.0;         // the plotted window: -20..20 in both display axes
constexpr double kStepsPerUnit = 100;  // 0.1 plotted inch a drawing unit at 1000 steps an inch

class PlotViews : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    saved_view_ = g_current_viewport;
    g_current_viewport = &screen_;
  }
  void TearDown() override {
    g_current_viewport = saved_view_;
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  static void appendLine(Point3 a, Point3 b, int colour) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    g_current_entity.colour = static_cast<int16_t>(colour);
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  // The screen's view looks along the direction (from as far as its length), turned by the
  // twist, in perspective or not.
  void look(const Vector3& direction, double twist, bool perspective = false) {
    screen_.view_direction = direction;
    screen_.twist_angle = twist;
    screen_.target = Point3{};
    screen_.view_mode = perspective ? kViewModePerspective : 0;
    update_view_matrices();
  }
  static PlotSettings windowSettings(int quarters) {
    PlotSettings s = default_plot_settings();
    s.area_kind = 'W';
    const double w[4] = {-kHalf, -kHalf, kHalf, kHalf};
    set_plot_window(s, w);
    s.flags |= kPlotScaleGiven;
    s.scale_plotted = 0.1;
    s.scale_drawing = 1.0;
    if (quarters & 1) s.flags |= kPlotRotate90;
    if (quarters & 2) s.flags |= kPlotRotate180;
    return s;
  }
  // Plots and returns the strokes, each with its pen.
  std::vector<Stroke> plot(PlotSettings s, PlotGeometry* geometry) {
    PlotAreaSources sources = current_plot_area_sources();
    if (s.area_kind == 'V') sources.has_view = named_view_window(view_name_, sources.view, &sources.named_view);
    compute_plot_transform(s, sources, 2, 0, geometry);
    RecordingPlotDevice device;
    EXPECT_EQ(run_plot_passes(s, *geometry, device.driver()), 1) << testing::printed_text();
    std::vector<Stroke> out;
    int pen = -1;
    long x = 0, y = 0;
    for (const std::string& c : device.calls) {
      const long a = c.size() > 1 ? std::stol(c.substr(1)) : 0;
      const long b = c.find(',') != std::string::npos ? std::stol(c.substr(c.find(',') + 1)) : 0;
      if (c[0] == 'P') pen = static_cast<int>(a);
      else if (c[0] == 'M') x = a, y = b;
      else if (c[0] == 'D') {
        out.push_back({pen, x, y, a, b});
        x = a;
        y = b;
      }
    }
    return out;
  }
  // Where the screen's transformation puts a world point on the plot of the geometry.
  static void expectedDevice(const PlotGeometry& g, int quarters, const Point3& world, double* x, double* y) {
    Point3 d;
    transform_point(d, world, g_current_viewport->world_to_display, 1);
    if (g_current_viewport->view_mode & kViewModePerspective) perspective_divide(d);
    double rx, ry;
    rotate_plot_point(quarters, d.x, d.y, &rx, &ry);
    const double steps = g.scale * default_plot_settings().steps_per_unit_x;
    *x = (rx - g.window[0]) * steps + g.offset_x;
    *y = (ry - g.window[1]) * steps + g.offset_y;
  }
  ViewportRecord screen_{};
  ViewportRecord* saved_view_ = nullptr;
  const char* view_name_ = "FRONT";
};

// A vertical line (pen 1) and a line along world X (pen 2), both from the origin, 10 long.
const Point3 kOrigin{0, 0, 0}, kUp{0, 0, 10}, kAlongX{10, 0, 0};

struct ViewCase {
  const char* name;
  Vector3 direction;
  double twist;
  int quarters;
  // The display ends (before the plot's rotation) of the vertical line and of the X line;
  // a perspective view is checked against the screen's projection only.
  double up[2], along_x[2];
  bool perspective = false;
};

const ViewCase kViews[] = {
    {"plan", {0, 0, 1}, 0.0, 0, {0, 0}, {10, 0}},
    {"front", {0, -1, 0}, 0.0, 0, {0, 10}, {10, 0}},
    {"right side", {1, 0, 0}, 0.0, 0, {0, 10}, {0, 0}},
    {"front twisted a quarter", {0, -1, 0}, M_PI / 2, 0, {-10, 0}, {0, 10}},
    {"front plotted turned", {0, -1, 0}, 0.0, 1, {0, 10}, {10, 0}},
    {"plan plotted turned", {0, 0, 1}, 0.0, 1, {0, 0}, {10, 0}},
    // From 50 units in front: smaller, and the scale is fitted to the paper.
    {"front in perspective", {0, -50, 0}, 0.0, 0, {0, 10}, {10, 0}, true},
};

TEST_F(PlotViews, EachViewPlotsAsTheScreensTransformationShowsIt) {
  appendLine(kOrigin, kUp, 1);
  appendLine(kOrigin, kAlongX, 2);
  for (const ViewCase& c : kViews) {
    SCOPED_TRACE(c.name);
    look(c.direction, c.twist, c.perspective);
    // The screen's own transformation agrees with the case's display ends.
    Point3 d;
    if (!c.perspective) {
      transform_point(d, kUp, screen_.world_to_display, 1);
      EXPECT_NEAR(d.x, c.up[0], 1e-9);
      EXPECT_NEAR(d.y, c.up[1], 1e-9);
      transform_point(d, kAlongX, screen_.world_to_display, 1);
      EXPECT_NEAR(d.x, c.along_x[0], 1e-9);
      EXPECT_NEAR(d.y, c.along_x[1], 1e-9);
    }

    PlotGeometry g;
    const std::vector<Stroke> strokes = plot(windowSettings(c.quarters), &g);
    std::map<int, int> per_pen;
    for (const Stroke& s : strokes) {
      ++per_pen[s.pen];
      const Point3 end = s.pen == 1 ? kUp : kAlongX;
      double ox, oy, ex, ey;
      expectedDevice(g, c.quarters, kOrigin, &ox, &oy);
      expectedDevice(g, c.quarters, end, &ex, &ey);
      // Either way round, within the rounding to steps.
      const bool forward = std::fabs(s.x1 - ox) <= 1 && std::fabs(s.y1 - oy) <= 1 && std::fabs(s.x2 - ex) <= 1 &&
                           std::fabs(s.y2 - ey) <= 1;
      const bool backward = std::fabs(s.x1 - ex) <= 1 && std::fabs(s.y1 - ey) <= 1 && std::fabs(s.x2 - ox) <= 1 &&
                            std::fabs(s.y2 - oy) <= 1;
      EXPECT_TRUE(forward || backward) << "pen " << s.pen << ": " << s.x1 << "," << s.y1 << " - " << s.x2 << ","
                                       << s.y2 << " expected " << ox << "," << oy << " - " << ex << "," << ey;
    }
    // A line seen end-on plots at most a dot; a line seen whole plots one stroke of its length.
    for (int pen : {1, 2}) {
      const double* e = pen == 1 ? c.up : c.along_x;
      const bool end_on = e[0] == 0 && e[1] == 0;
      if (!end_on) {
        ASSERT_EQ(per_pen[pen], 1) << "pen " << pen;
        // Seen from afar, the line is shorter than at the plan's scale but still a stroke.
        if (c.perspective) {
          for (const Stroke& s : strokes) {
            if (s.pen != pen) continue;
            const double length = std::hypot(s.x2 - s.x1, s.y2 - s.y1) / (g.scale * 1000.0);
            EXPECT_GT(length, 0.05);
            EXPECT_LT(length, 1.0);
          }
          continue;
        }
        for (const Stroke& s : strokes) {
          if (s.pen != pen) continue;
          EXPECT_NEAR(std::hypot(s.x2 - s.x1, s.y2 - s.y1), 10 * kStepsPerUnit, 1.5);
        }
      } else {
        for (const Stroke& s : strokes) {
          if (s.pen != pen) continue;
          EXPECT_EQ(std::hypot(s.x2 - s.x1, s.y2 - s.y1), 0.0);
        }
      }
    }
  }
}

TEST_F(PlotViews, ExtentsAreTakenInTheViewAndLimitsOnlyInAPlainPlanView) {
  appendLine(kOrigin, kUp, 1);
  appendLine(kOrigin, Point3{4, 3, 0}, 2);
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = 12.0;
  g_model_space.limits_max[1] = 9.0;
  struct Case {
    const char* name;
    Vector3 direction;
    double extents[4];
    int plan;
  } cases[] = {
      {"plan", {0, 0, 1}, {0, 0, 4, 3}, 1},
      // Seen from the front: x stays, z goes up, y goes into the page.
      {"front", {0, -1, 0}, {0, 0, 4, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    look(c.direction, 0.0);
    const PlotAreaSources src = current_plot_area_sources();
    ASSERT_EQ(src.has_extents, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(src.extents[i], c.extents[i], 1e-9) << i;
    EXPECT_EQ(src.plan, c.plan);
    PlotSettings s = default_plot_settings();
    s.area_kind = 'L';
    double w[4];
    ASSERT_EQ(plot_area_window(s, src, w, nullptr), 1);
    const double limits[4] = {0, 0, 12, 9};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], c.plan ? limits[i] : c.extents[i], 1e-9) << i;
  }
}

// A circle far from the small window of the extents pass still counts whole: its curve is not
// cut to the part a screen would show.
TEST_F(PlotViews, ExtentsHoldWholeCirclesAndArcs) {
  circle({5, 5, 0}, 5);
  appendLine(Point3{20, 0, 0}, Point3{21, 0, 0}, 1);
  look({0, 0, 1}, 0.0);
  const PlotAreaSources src = current_plot_area_sources();
  ASSERT_EQ(src.has_extents, 1);
  const double expected[4] = {0, 0, 21, 10};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(src.extents[i], expected[i], 0.01) << i;
}

TEST_F(PlotViews, ANamedViewPlotsAlongItsOwnDirectionWhateverTheScreenShows) {
  appendLine(kOrigin, kUp, 1);
  CoreViewRecord front;
  std::snprintf(front.name, sizeof front.name, "%s", view_name_);
  front.height = 2 * kHalf;
  front.width = 2 * kHalf;
  front.direction[1] = -1.0;
  const ObjectId* table = current_table_id(kTableKindView);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(put_table_record(table, 0, &front), StatusOk);
  look(Vector3{0, 0, 1}, 0.0);  // the screen shows the plan
  PlotSettings s = windowSettings(0);
  s.area_kind = 'V';
  std::snprintf(reinterpret_cast<char*>(s.area), sizeof s.area, "%s", view_name_);
  PlotGeometry g;
  const std::vector<Stroke> strokes = plot(s, &g);
  ASSERT_EQ(strokes.size(), 1u);
  // The vertical line stands upright, 10 units long, at the view's centre in x.
  EXPECT_EQ(strokes[0].x1, strokes[0].x2);
  EXPECT_NEAR(std::labs(strokes[0].y2 - strokes[0].y1), 10 * kStepsPerUnit, 1.5);
  EXPECT_NEAR(strokes[0].x1, kHalf * kStepsPerUnit + g.offset_x, 1.5);
  // The screen's view is as it was.
  EXPECT_EQ(screen_.world_to_display.flags & kMatrixLinearBits, 0u);
  // A name the drawing does not have gives no window.
  double w[4];
  EXPECT_EQ(named_view_window("NOSUCH", w), 0);
}

}  // namespace
}  // namespace tracery
