/*
 * Checks how a picked point is pulled to a grid, an orthogonal axis, a fixed step or a key point.
 * The functions under test take no viewport argument: each grid or ortho test writes its settings
 * into the fixture's viewport, which g_current_viewport points at, then calls the function and
 * compares coordinates. Step constraints and the key point finder are set through their own calls
 * instead, so those tests depend on call order: set, apply, then clear before the next mode.
 */
#include <cmath>

#include "display/snap.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Googletest builds a new fixture for each test, so vp_ starts zeroed apart from snap_on, and a
// view_mode or style set in one test does not reach the next.
class SnapTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    vp_.snap_on = 1;
    g_current_viewport = &vp_;
  }
  void TearDown() override {
    // vp_ dies with the fixture, so the global pointer must not outlive it.
    g_current_viewport = nullptr;
    TraceryTest::TearDown();
  }
  ViewportRecord vp_{};
};

TEST_F(SnapTest, GridSnapOfPickedPoints) {
  // In the rotated row the pick lies (2.1, 0.9) from the base along the turned axes. That rounds
  // to (2, 1), which is turned back by 30 degrees and added to the base (1, 1).
  const double turn30 = kPi / 6.0;
  const struct {
    const char* name;
    double spacing[2];
    double base[2];
    double angle;
    int16_t isometric;
    double x, y;
    double sx, sy;
  } cases[] = {
      {"unit grid", {1, 1}, {0, 0}, 0.0, 0, 2.4, 3.6, 2.0, 4.0},
      {"half rounds away from zero", {1, 1}, {0, 0}, 0.0, 0, 2.5, -2.5, 3.0, -3.0},
      {"negative", {1, 1}, {0, 0}, 0.0, 0, -0.4, -0.6, 0.0, -1.0},
      {"uneven spacing", {0.5, 2}, {0, 0}, 0.0, 0, 1.3, 2.9, 1.5, 2.0},
      {"moved base", {1, 1}, {0.25, 0.5}, 0.0, 0, 2.4, 3.6, 2.25, 3.5},
      {"rotated base", {1, 1}, {1, 1}, turn30, 0, 1.0 + 2.1 * std::cos(turn30) - 0.9 * std::sin(turn30),
       1.0 + 2.1 * std::sin(turn30) + 0.9 * std::cos(turn30), 1.0 + 2.0 * std::cos(turn30) - 1.0 * std::sin(turn30),
       1.0 + 2.0 * std::sin(turn30) + 1.0 * std::cos(turn30)},
      // Isometric snap staggers the odd rows by half a spacing.
      {"isometric row 0", {1, 1}, {0, 0}, 0.0, 1, 2.4, 0.2, 2.0, 0.0},
      {"isometric row 1", {1, 1}, {0, 0}, 0.0, 1, 2.2, 0.8, 2.5, 1.0},
      {"isometric row 1 left", {1, 1}, {0, 0}, 0.0, 1, 0.1, 1.1, 0.5, 1.0},
      {"isometric row -1", {1, 1}, {0, 0}, 0.0, 1, -0.2, -0.9, -0.5, -1.0},
      {"isometric row 2", {1, 1}, {0, 0}, 0.0, 1, 2.6, 2.1, 3.0, 2.0},
  };
  // Every snap field is rewritten per row, so no row inherits the style or angle of the one
  // before. In isometric row 1, (2.2, 0.8) first rounds y to 1; that odd row has its points at k +
  // 0.5, so x becomes 2.5.
  for (const auto& c : cases) {
    vp_.snap_spacing[0] = c.spacing[0];
    vp_.snap_spacing[1] = c.spacing[1];
    vp_.snap_base[0] = c.base[0];
    vp_.snap_base[1] = c.base[1];
    vp_.snap_angle = c.angle;
    vp_.snap_style = c.isometric;
    double x = c.x, y = c.y;
    snap_point(&x, &y, nullptr);
    EXPECT_NEAR(x, c.sx, 1e-12) << c.name;
    EXPECT_NEAR(y, c.sy, 1e-12) << c.name;
  }
}

TEST_F(SnapTest, NoSnapWhenOffOrInPerspective) {
  double x = 2.4, y = 3.6;
  vp_.snap_on = 0;
  snap_point(&x, &y, nullptr);
  EXPECT_EQ(x, 2.4);
  vp_.snap_on = 1;
  vp_.view_mode = 1;
  snap_point(&x, &y, nullptr);
  EXPECT_EQ(y, 3.6);
  Point3 out;
  // The refusal still fills the output, with the picked point unchanged.
  EXPECT_EQ(ortho_constrain_point({0, 0, 0}, {3, 1, 0}, out), 0);
  EXPECT_EQ(out.x, 3.0);
  EXPECT_EQ(out.y, 1.0);
}

TEST_F(SnapTest, SnapWorksInTheUserFrame) {
  // A user frame moved to (0.3, 0.3): its unit grid lies at 0.3 + k in the normal frame.
  g_model_coordsys.origin = {0.3, 0.3, 0.0};
  g_current_coordsys = &g_model_coordsys;
  update_coordinate_system_matrices();
  // In the user frame the pick is (1.7, -0.4), which rounds to (2, 0) and returns to the normal
  // frame as (2.3, 0.3).
  double x = 2.0, y = -0.1;
  snap_point(&x, &y, nullptr);
  EXPECT_NEAR(x, 2.3, 1e-12);
  EXPECT_NEAR(y, 0.3, 1e-12);
}

// All rows are constrained from (1, 1, 0). For {5, 2, 7} the offsets are 4 and 1, so x is kept and
// y falls back to 1. In isometric planes the point slides parallel to the plane's other axis, not
// at right angles to the chosen one, hence the 0.1 * s30 / c30 terms.
TEST_F(SnapTest, OrthogonalModeOfPickedPoints) {
  const double c30 = std::cos(kPi / 6.0), s30 = std::sin(kPi / 6.0);
  const struct {
    const char* name;
    int16_t isometric;
    int16_t plane;
    double angle;
    Point3 point;
    Point3 result;
  } cases[] = {
      {"horizontal wins", 0, 0, 0.0, {5, 2, 7}, {5, 1, 7}},
      {"vertical wins", 0, 0, 0.0, {2, 5, 0}, {1, 5, 0}},
      {"diagonal gives vertical", 0, 0, 0.0, {3, 3, 0}, {1, 3, 0}},
      {"rotated 90", 0, 0, kHalfPi, {5, 2, 0}, {5, 1, 0}},
      // Isometric right plane: the vertical and the axis rising to the right.
      {"iso right, along the slope", 1, 2, 0.0, {1 + 4 * c30, 1 + 4 * s30 + 0.1, 0}, {1 + 4 * c30, 1 + 4 * s30, 0}},
      {"iso right, vertical", 1, 2, 0.0, {1.1, 4, 0}, {1, 4 - 0.1 * s30 / c30, 0}},
      // Left plane: the vertical and the axis rising to the left.
      {"iso left, along the slope", 1, 0, 0.0, {1 - 4 * c30, 1 + 4 * s30 - 0.1, 0}, {1 - 4 * c30, 1 + 4 * s30, 0}},
      // Top plane: the two sloped axes.
      {"iso top", 1, 1, 0.0, {1 + 2 * c30 - 0.1, 1 + 2 * s30, 0}, {1 + 2 * c30 - 0.05, 1 + 2 * s30 - 0.05 * s30 / c30, 0}},
  };
  for (const auto& c : cases) {
    vp_.snap_style = c.isometric;
    vp_.isometric_plane = c.plane;
    vp_.snap_angle = c.angle;
    Point3 out;
    ASSERT_EQ(ortho_constrain_point({1, 1, 0}, c.point, out), 1) << c.name;
    EXPECT_NEAR(out.x, c.result.x, 1e-9) << c.name;
    EXPECT_NEAR(out.y, c.result.y, 1e-9) << c.name;
    // Height comes from the picked point, not from the base point.
    EXPECT_EQ(out.z, c.point.z) << c.name;
  }
}

TEST_F(SnapTest, StepConstraints) {
  const uint16_t held = kPickFirstModifier;
  Point3 p = {3.4, 0.3, 0};
  EXPECT_EQ(apply_step_constraint(held, p), 0);  // no mode
  // Equal points refuse linear steps and leave the mode at none.
  EXPECT_EQ(set_linear_steps({1, 1, 0}, {1, 1, 0}), -1);
  EXPECT_EQ(g_step_constraint.mode, kStepNone);
  // The distance between the two points becomes the step, and their direction the line. The pick's
  // 3.4 along X is 1.7 steps, rounded to 2, giving 4.0; its 0.3 off the line is dropped.
  ASSERT_EQ(set_linear_steps({0, 0, 0}, {2, 0, 0}), 0);
  EXPECT_EQ(g_step_constraint.step, 2.0);
  EXPECT_EQ(apply_step_constraint(0, p), 0);  // only with the modifier held
  ASSERT_EQ(apply_step_constraint(held, p), 1);
  EXPECT_NEAR(p.x, 4.0, 1e-12);
  EXPECT_NEAR(p.y, 0.0, 1e-12);
  clear_step_constraint();

  set_angular_steps({1, 1, 0}, kPi / 4.0);
  // An angle of 0.9 is about 1.15 steps of kPi / 4, so it rounds to one step around the centre (1,
  // 1).
  p = {1 + 2 * std::cos(0.9), 1 + 2 * std::sin(0.9), 5};
  ASSERT_EQ(apply_step_constraint(held, p), 1);
  EXPECT_NEAR(p.x, 1 + 2 * std::cos(kPi / 4.0), 1e-12);  // the length is kept
  EXPECT_NEAR(p.y, 1 + 2 * std::sin(kPi / 4.0), 1e-12);
  EXPECT_EQ(p.z, 5.0);
  clear_step_constraint();
  set_angular_steps({0, 0, 0}, 1.5 * kPi);  // above half a turn: stored the other way round
  EXPECT_NEAR(g_step_constraint.step_angle, -0.5 * kPi, 1e-12);
  clear_step_constraint();

  set_radial_steps({0, 0, 0}, 1.0);
  // The length counts z too: about 5.004 rounds to 5, and the point is scaled along its own
  // direction.
  p = {3, 4, 0.2};
  ASSERT_EQ(apply_step_constraint(held, p), 1);
  const double length = std::sqrt(9 + 16 + 0.04);
  EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 5.0, 1e-12);
  EXPECT_NEAR(p.x, 3 * 5.0 / length, 1e-12);
  p = {0, 0, 0};  // no direction: along X
  ASSERT_EQ(apply_step_constraint(held, p), 1);
  EXPECT_EQ(p.x, 0.0);
  clear_step_constraint();
}

TEST_F(SnapTest, RoundingToSteps) {
  EXPECT_EQ(round_to_step(2.4, 1.0), 2.0);
  EXPECT_EQ(round_to_step(-2.6, 1.0), -3.0);
  EXPECT_EQ(round_to_step(7.0, 0.0), 7.0);
  // The quotient would be 1e30, beyond any 64-bit integer, and the value must come back unchanged.
  EXPECT_EQ(round_to_step(1e20, 1e-10), 1e20);  // a step too small to matter
}

TEST_F(SnapTest, KeyPointUnderThePick) {
  Point3 p = {1, 1, 0};
  uint16_t bits = 0;
  // With no finder set, the call reports 0.
  EXPECT_EQ(snap_to_key_point(&bits, p), 0);
  set_key_point_finder([](const Point3& at, Point3* key) {
    if (at.x > 5) return 0;
    *key = {2, 2, 0};
    return 1;
  });
  EXPECT_EQ(snap_to_key_point(&bits, p), 1);
  EXPECT_EQ(p.x, 2.0);
  EXPECT_EQ(bits, kPickKeyPoint);
  p = {9, 9, 0};
  bits = 0;
  EXPECT_EQ(snap_to_key_point(&bits, p), 0);
  EXPECT_EQ(bits, 0);
}

}  // namespace
}  // namespace tracery
