#include <climits>
#include <cmath>

#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// One 640 x 480 viewport, current and alone in the list.
class ViewTransformTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    vp_.pixel_box[0] = 0;
    vp_.pixel_box[1] = 0;
    vp_.pixel_box[2] = 639;
    vp_.pixel_box[3] = 479;
    vp_.aspect_ratio = 640.0 / 480.0;
    vp_.view_height = 10.0;
    vp_.view_centre[0] = 5.0;
    vp_.view_centre[1] = 5.0;
    g_current_viewport = &vp_;
    g_viewport_list = &vp_;
  }
  void TearDown() override {
    g_current_viewport = nullptr;
    g_viewport_list = nullptr;
    TraceryTest::TearDown();
  }
  void setView(const Vector3& direction, const Point3& target, double twist, int16_t mode) {
    vp_.view_direction = direction;
    vp_.target = target;
    vp_.twist_angle = twist;
    vp_.view_mode = mode;
    update_view_matrices();
    ASSERT_EQ(update_view_transform(0), 0);
  }
  // One integer unit in display units: the tolerance of a round trip through the pixels.
  double cell() const { return std::fmax(vp_.units_per_integer[0], vp_.units_per_integer[1]); }

  ViewportRecord vp_{};
};

TEST_F(ViewTransformTest, PlanViewMapsItsWindowOntoThePixelBox) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  EXPECT_EQ(vp_.view_kind, 0);
  EXPECT_EQ(vp_.window_left, 0);
  EXPECT_EQ(vp_.window_right, 639);
  EXPECT_EQ(vp_.window_lower, 0);
  EXPECT_EQ(vp_.window_upper, 479);
  EXPECT_EQ(vp_.virtual_screen_coords, 0);
  int32_t px, py;
  world_to_pixel(5.0, 5.0, &px, &py);
  EXPECT_EQ(px, 320);
  EXPECT_EQ(py, 240);
  world_to_pixel(5.0 - 10.0 * 640 / 480 / 2, 0.0, &px, &py);  // the lower-left corner
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
}

TEST_F(ViewTransformTest, WorldViewPixelWorldRoundTrips) {
  const struct {
    const char* name;
    Vector3 direction;
    Point3 target;
    double twist;
  } views[] = {
      {"plan", {0, 0, 1}, {0, 0, 0}, 0.0},
      {"plan twisted", {0, 0, 1}, {1, 2, 0}, 0.5},
      {"tilted", {1, -1, 1}, {2, 2, 0}, 0.3},
      {"from below", {0, 0, -1}, {0, 0, 0}, 0.0},
      {"side", {1, 0, 0}, {0, 0, 0}, 0.0},
  };
  const Point3 points[] = {{3, 7, 0}, {5.5, 4.25, 1.5}, {2, 4, -2}};
  for (const auto& v : views) {
    setView(v.direction, v.target, v.twist, 0);
    EXPECT_EQ(vp_.view_kind, v.direction.z == 1 && v.twist == 0.0 && v.target.x == 0 ? 0 : 1) << v.name;
    for (const Point3& world : points) {
      Point3 d;
      transform_point(d, world, vp_.world_to_display, 1);
      int32_t px, py;
      world_to_pixel(d.x, d.y, &px, &py);
      double x, y;
      pixel_to_view(px, py, &x, &y);
      // Within a cell; a cell and a half left of or below the window, where truncation goes
      // towards zero.
      EXPECT_NEAR(x, d.x, 1.5 * cell()) << v.name;
      EXPECT_NEAR(y, d.y, 1.5 * cell()) << v.name;
      Point3 back = {x, y, d.z};
      transform_point(back, back, vp_.display_to_world, 1);
      EXPECT_NEAR(point_distance(back, world), 0.0, 2.5 * cell()) << v.name;
    }
  }
}

TEST_F(ViewTransformTest, PixelToPlanePointUnderARotatedUserFrame) {
  const double a = kPi / 6.0;
  g_model_coordsys.origin = {1.0, 2.0, 0.0};
  g_model_coordsys.x_axis = {std::cos(a), std::sin(a), 0.0};
  g_model_coordsys.y_axis = {-std::sin(a), std::cos(a), 0.0};
  g_model_coordsys.elevation = 0.0;
  g_current_coordsys = &g_model_coordsys;
  setView({0.2, -0.3, 1}, {4, 4, 0}, 0.1, 0);
  apply_coordinate_system();
  EXPECT_NEAR(g_user_frame_angle, a, 1e-12);
  const Point3 user_points[] = {{2, 1, 0}, {-1, 3, 0}, {0, 0, 0}};
  for (const Point3& u : user_points) {
    Point3 n;
    user_to_normal_point(u, n);
    int32_t px, py;
    normal_to_pixel_point(n, &px, &py);
    Point3 picked;
    pixel_to_plane_point(px, py, picked);
    Point3 back;
    normal_to_user_point(picked, back);
    EXPECT_NEAR(back.x, u.x, 4.0 * cell());
    EXPECT_NEAR(back.y, u.y, 4.0 * cell());
    EXPECT_NEAR(back.z, 0.0, 1e-9);  // on the plane at the elevation
  }
  Point3 world;
  user_to_world_point({1, 0, 0}, world);  // the user X axis from the user origin
  EXPECT_NEAR(world.x, 1.0 + std::cos(a), 1e-12);
  EXPECT_NEAR(world.y, 2.0 + std::sin(a), 1e-12);
  EXPECT_EQ(coordinate_system_is_world(), 0);
  set_world_coordinate_system();
  EXPECT_EQ(coordinate_system_is_world(), 1);
}

TEST_F(ViewTransformTest, PerspectiveDivideAndItsUndoRoundTrip) {
  vp_.lens_length = 50.0;
  setView({0, -10, 10}, {5, 5, 0}, 0.0, kViewModePerspective);
  EXPECT_EQ(vp_.view_kind, 1);
  const double distance = std::sqrt(200.0);
  EXPECT_NEAR(vp_.perspective_distance, distance, 1e-12);
  EXPECT_NEAR(vp_.target_depth, distance - vp_.projection_distance, 1e-12);
  EXPECT_NEAR(vp_.front_limit, distance * kEyeFactor, 1e-12);
  // The target's depth is where the divide changes nothing; nearer points grow.
  Point3 at_target = {1.0, 2.0, vp_.target_depth};
  perspective_divide(at_target);
  EXPECT_NEAR(at_target.x, 1.0, 1e-12);
  EXPECT_NEAR(at_target.y, 2.0, 1e-12);
  const Point3 world_points[] = {{5, 5, 0}, {3, 7, 1}, {6, 3, -2}};
  for (const Point3& world : world_points) {
    Point3 d;
    transform_point(d, world, vp_.world_to_display, 1);
    Point3 shown;
    ASSERT_EQ(project_point_if_visible(d, shown), 1);
    EXPECT_NEAR(shown.x, d.x * perspective_factor(d.z), 1e-12);
    int32_t px, py;
    world_to_pixel(shown.x, shown.y, &px, &py);
    double x, y;
    pixel_to_view(px, py, &x, &y);
    Point3 back = {x, y, d.z};
    undo_perspective_divide(back);
    transform_point(back, back, vp_.display_to_world, 1);
    EXPECT_NEAR(point_distance(back, world), 0.0, 4.0 * cell() / perspective_factor(d.z));
  }
  // Behind the eye nothing is shown.
  Point3 out;
  EXPECT_EQ(project_point_if_visible({0, 0, distance}, out), 0);
}

TEST_F(ViewTransformTest, ParallelViewCopiesPointsUnchanged) {
  setView({1, 1, 1}, {0, 0, 0}, 0.0, 0);
  Point3 out = {9, 9, 9};
  EXPECT_EQ(project_point_if_visible({1, 2, 1e30}, out), 1);
  EXPECT_EQ(out.x, 1.0);
  EXPECT_EQ(out.z, 1e30);
  Point3 points[2] = {{1, 2, 3}, {4, 5, 6}};
  perspective_divide_points(points, 2);
  EXPECT_EQ(points[1].y, 5.0);
}

TEST_F(ViewTransformTest, LensLengthIsClamped) {
  const struct {
    double lens;
    double kept;
  } cases[] = {{0.0, kLensMinimum}, {-5.0, kLensMinimum}, {1e12, kLensMaximum}, {50.0, 50.0}};
  for (const auto& c : cases) {
    vp_.lens_length = c.lens;
    vp_.view_direction = {0, 0, 10};
    vp_.view_mode = kViewModePerspective;
    update_perspective();
    EXPECT_EQ(vp_.lens_length, c.kept) << c.lens;
    // The projection distance stays within reach of the eye distance.
    EXPECT_LE(vp_.projection_distance, 10.0 * 100.0);
    EXPECT_GE(vp_.projection_distance, 10.0 / 100.0);
  }
}

TEST_F(ViewTransformTest, ZeroViewHeightIsRaisedToTheMinimum) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  vp_.view_height = 0.0;
  EXPECT_EQ(update_view_transform(0), -1);
  EXPECT_GT(vp_.view_height, 0.0);
  EXPECT_EQ(update_view_transform(0), 0);  // now it is at least the minimum
}

TEST_F(ViewTransformTest, ClampedPixelsGiveThe32BitExtremes) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  int32_t px = 0, py = 0;
  EXPECT_EQ(world_to_pixel_clamped(1e30, -1e30, &px, &py), -1);
  EXPECT_EQ(px, INT32_MAX);
  EXPECT_EQ(py, INT32_MIN);
  EXPECT_EQ(world_to_pixel_clamped(5.0, 5.0, &px, &py), 0);
  EXPECT_EQ(px, 320);
  EXPECT_EQ(py, 240);
  vp_.clip_needed = 1;  // an output device's pass: out of range is -1
  EXPECT_EQ(world_to_pixel_clamped(1e30, 5.0, &px, &py), -1);
  EXPECT_EQ(px, -1);
  EXPECT_EQ(py, 240);
}

TEST_F(ViewTransformTest, FarPointsTruncateToThe32BitRangeNotAWrappedValue) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  int32_t px = 0, py = 0;
  world_to_pixel(1e300, -1e300, &px, &py);
  EXPECT_EQ(px, INT32_MAX);
  EXPECT_EQ(py, INT32_MIN);
  world_to_pixel(std::nan(""), 5.0, &px, &py);
  EXPECT_EQ(px, INT32_MIN);
  EXPECT_EQ(py, 240);
}

TEST_F(ViewTransformTest, SmallestCurveResolutionOverAllViews) {
  ViewportRecord second = vp_;
  second.view_height = 100.0;
  vp_.next_viewport = &second;
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  const double near = vp_.curve_resolution[2];
  g_current_viewport = &second;
  update_view_transform(0);
  const double far = second.curve_resolution[2];
  g_current_viewport = &vp_;
  EXPECT_GT(far, near);  // a larger window takes longer chords
  EXPECT_EQ(g_min_pattern_length, near);
  // Each view keeps the third value as the smallest pattern length that shows in it.
  EXPECT_EQ(vp_.smallest_pattern_length, near);
  EXPECT_EQ(second.smallest_pattern_length, far);
  // The second value grows with the square root of the pixel size in integer units.
  EXPECT_GT(vp_.curve_resolution[1], 0.0);
  // A resolution setting of 50 takes chords of two pixels.
  vp_.resolution = 50;
  update_view_transform(0);
  EXPECT_NEAR(vp_.curve_resolution[0] * 2.0 * vp_.units_per_pixel[0], 1.0, 1e-12);
  g_current_viewport = &vp_;
  vp_.next_viewport = nullptr;
}

// Before any view has a resolution no pattern is too short to show; once one has, the least.
TEST_F(ViewTransformTest, SmallestPatternLengthIsNoneUntilAViewHasOne) {
  EXPECT_EQ(g_min_pattern_length, 0.0);
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  EXPECT_GT(g_min_pattern_length, 0.0);
  EXPECT_EQ(g_min_pattern_length, vp_.curve_resolution[2]);
  reset_view_transform_state();
  EXPECT_EQ(g_min_pattern_length, 0.0);
}

TEST_F(ViewTransformTest, EmptyDrawingShowsTheDefaultBox) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  g_model_space.extents_min = {1e20, 1e20, 1e20};
  g_model_space.extents_max = {-1e20, -1e20, -1e20};
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = g_model_space.limits_max[1] = 0.0;
  double window[4];
  ASSERT_EQ(drawing_extents_window(window, 0.0), 1);
  EXPECT_EQ(window[0], 10.0);
  EXPECT_EQ(window[1], 5.0);
  EXPECT_EQ(window[2], 5.0);
  EXPECT_EQ(window[3], 10.0);
  ASSERT_EQ(drawing_extents_window(window, 2.0), 1);
  EXPECT_EQ(window[0], 10.0);
  EXPECT_EQ(window[3], 20.0);
  // With limits the box is the limits.
  g_model_space.limits_max[0] = 12.0;
  g_model_space.limits_max[1] = 9.0;
  ASSERT_EQ(drawing_extents_window(window, 0.0), 1);
  EXPECT_EQ(window[3], 12.0);
  EXPECT_EQ(window[0], 9.0);
}

TEST_F(ViewTransformTest, FitViewToTheLimits) {
  g_model_space.limits_min[0] = 0.0;
  g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = 40.0;
  g_model_space.limits_max[1] = 10.0;
  fit_view_to_window(0);
  EXPECT_DOUBLE_EQ(vp_.view_height, 30.0);  // the width fits: 40 / (4/3)
  EXPECT_DOUBLE_EQ(vp_.view_centre[0], 20.0);
  EXPECT_DOUBLE_EQ(vp_.view_centre[1], 15.0);
}

TEST_F(ViewTransformTest, IndexRegionsOfBoxes) {
  g_model_space.extents_min = {0, 0, 0};
  g_model_space.extents_max = {100, 100, 10};
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = g_model_space.limits_max[1] = 0.0;
  update_space_extents(0);
  int32_t region[6];
  box_to_index_region(g_model_index_grid, {{10, 10, 0}, {20, 30, 5}}, region);
  EXPECT_LT(region[0], region[3]);
  EXPECT_LT(region[1], region[4]);
  EXPECT_LE(region[2], region[5]);
  EXPECT_NE(region[3], g_default_index_region[3]);
  // A larger box gets a region containing the smaller one's.
  int32_t outer[6];
  box_to_index_region(g_model_index_grid, {{5, 5, 0}, {25, 35, 5}}, outer);
  EXPECT_LE(outer[0], region[0]);
  EXPECT_GE(outer[4], region[4]);
  // Outside the grid: the default region.
  box_to_index_region(g_model_index_grid, {{-1e6, 0, 0}, {1, 1, 1}}, region);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(region[i], g_default_index_region[i]);
  Box3 box;
  reset_box(box);
  extend_box(box, {{1, 2, 3}, {4, 5, 6}});
  extend_box(box, {{0, 3, 3}, {2, 7, 5}});
  EXPECT_EQ(box.min.x, 0.0);
  EXPECT_EQ(box.min.y, 2.0);
  EXPECT_EQ(box.max.y, 7.0);
  EXPECT_EQ(box.max.z, 6.0);
}

// Extents at the ends of the number range, infinite ones and ones that are not a number give
// index grids of finite numbers, boxes within them valid regions, and an extents window a view
// can take.
TEST_F(ViewTransformTest, ExtremeExtentsGiveFiniteGridsAndWindows) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  const double kNaN = std::nan("");
  const struct {
    const char* name;
    Point3 min, max;
    bool window;  // an extents window is given
  } cases[] = {
      {"ordinary", {-5, -5, 0}, {5, 5, 0}, true},
      {"the largest numbers", {-1e308, -1e308, 0}, {1e308, 1e308, 0}, true},
      {"infinite", {-HUGE_VAL, -HUGE_VAL, 0}, {HUGE_VAL, HUGE_VAL, 0}, true},
      {"far from the origin", {1e25, 1e25, 0}, {2e25, 2e25, 0}, true},
      {"not a number", {kNaN, 0, 0}, {1, kNaN, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_model_space.extents_min = c.min;
    g_model_space.extents_max = c.max;
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    update_space_extents(0);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_TRUE(std::isfinite(g_model_index_grid.origin[axis])) << axis;
      EXPECT_TRUE(std::isfinite(g_model_index_grid.size[axis]) && g_model_index_grid.size[axis] > 0) << axis;
      EXPECT_TRUE(std::isfinite(g_model_index_grid.scale[axis]) && g_model_index_grid.scale[axis] > 0) << axis;
    }
    // A box within the limits lies in the grid; the recorded extents themselves give a region
    // of the grid's range (the default one where they reach past it).
    for (const Box3& box : {Box3{{1, 1, 0}, {2, 2, 0}}, Box3{c.min, c.max}}) {
      int32_t region[6];
      box_to_index_region(g_model_index_grid, box, region);
      for (int i = 0; i < 6; ++i) {
        EXPECT_GE(region[i], 0) << i;
        EXPECT_LT(region[i], static_cast<int32_t>(kIndexRange)) << i;
      }
      for (int i = 0; i < 3; ++i) EXPECT_LE(region[i], region[i + 3]) << i;
    }
    double window[4] = {0, 0, 0, 0};
    const int shown = drawing_extents_window(window, vp_.aspect_ratio);
    EXPECT_EQ(shown, c.window ? 1 : 0);
    if (!shown) continue;
    for (double w : window) EXPECT_TRUE(std::isfinite(w)) << w;
    EXPECT_GT(window[0], 0.0);
    // The view takes the window and keeps finite transform values.
    const double view[3] = {window[0], window[1], window[2]};
    set_view_window(view, 0);
    EXPECT_TRUE(std::isfinite(vp_.integer_scale_x) && vp_.integer_scale_x > 0);
    EXPECT_TRUE(std::isfinite(vp_.view_left) && std::isfinite(vp_.view_right));
    EXPECT_LT(vp_.view_left, vp_.view_right);
  }
  // The extents of a drawing wholly beyond 1e20 are its own, not those seeds.
  g_model_space.extents_min = {1e25, 1e25, 0};
  g_model_space.extents_max = {2e25, 2e25, 0};
  double window[4];
  ASSERT_EQ(drawing_extents_window(window, 1.0), 1);
  EXPECT_DOUBLE_EQ(window[1], 1.5e25);
  EXPECT_DOUBLE_EQ(window[0], 1e25);
}

TEST_F(ViewTransformTest, VirtualScreenHoldsTheVisibleWindow) {
  setView({0, 0, 1}, {0, 0, 0}, 0.0, 0);
  vp_.virtual_width = 32000;
  vp_.virtual_height = 32000;
  vp_.fast_zoom = 1;
  ASSERT_EQ(update_view_transform(kViewAllowVirtualScreen), 0);
  EXPECT_EQ(vp_.virtual_screen_coords, 1);
  EXPECT_GE(vp_.window_left, 0);
  EXPECT_LT(vp_.window_right, 32000);
  EXPECT_GE(vp_.virtual_to_pixel, 1.0);
  // The view's centre shows at the middle of the pixel box.
  int32_t x, y;
  ASSERT_EQ(normal_to_view_pixel({5, 5, 0}, &x, &y), 1);
  EXPECT_NEAR(x, 320, 1);
  EXPECT_NEAR(y, 240, 1);
  EXPECT_EQ(normal_to_view_pixel({500, 5, 0}, &x, &y), 0);
  EXPECT_EQ(x, -1);
  // A perspective view never uses one.
  vp_.view_mode = kViewModePerspective;
  update_view_transform(kViewAllowVirtualScreen);
  EXPECT_EQ(vp_.virtual_screen_coords, 0);
}

TEST_F(ViewTransformTest, ViewDirectionFrames) {
  TransformMatrix m;
  view_direction_frame(m, {0, 0, -2});
  EXPECT_EQ(m.m[0][0], -1.0);
  EXPECT_EQ(m.m[1][1], 1.0);
  EXPECT_EQ(m.m[2][2], -1.0);
  view_direction_frame(m, {0, 0, 0});
  EXPECT_EQ(m.flags & kMatrixElementBits, 0u);
  view_direction_frame(m, {1, 0, 0});
  // Z looks along the direction, X is world Z x Z, Y completes the frame.
  EXPECT_EQ(m.m[2][0], 1.0);
  EXPECT_EQ(m.m[0][1], 1.0);
  EXPECT_EQ(m.m[1][2], 1.0);
}

}  // namespace
}  // namespace tracery
