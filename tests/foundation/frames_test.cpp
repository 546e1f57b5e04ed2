/*
 * Exercises the conversions between user, normal, world and display coordinates, and the stack of
 * draw transforms used for nested inserts. The conversions take no frame argument: they read
 * global matrices that update_coordinate_system_matrices rebuilds from g_current_coordsys, and the
 * display conversions also depend on g_current_viewport. A test therefore sets the coordinate
 * system first, then the view, whose construction plane is derived from that system, and converts
 * after that. Expected frames come from local vector helpers that restate the arbitrary-axis rule,
 * so results are compared with an independent calculation. Faulty input is checked through the
 * number of assertion reports as well as through the values returned.
 */
#include "foundation/frames.h"

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "foundation/viewport_record.h"
#include "foundation/coordinate_system.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

const double kPiValue = std::acos(-1.0);

// The argument must have a length: a zero vector divides 0 by 0 and gives NaN components. setView
// replaces a vanishing X axis before it calls this.
Point3 unit(const Point3& v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

Point3 cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3 add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The arbitrary-axis rule as the drawing format defines it: a normal close to world Z (both |x|
// and |y| below 1/64) builds its X axis from world Y, any other from world Z.
Point3 expected_frame_x(const Point3& n) {
  // Both components have to be below the limit of 0.015625. A unit normal with x of 0.01 and y of
  // 0 counts as near Z, one with x of 0.02 does not.
  const bool near_z = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64;
  // The factor order fixes the sign of the axis. For the normal (0, 0, -1) it is (0, 1, 0) x (0,
  // 0, -1) = (-1, 0, 0); swapped factors would give +X.
  return unit(cross(near_z ? Point3{0, 1, 0} : Point3{0, 0, 1}, n));
}

void expect_near(const Point3& actual, const Point3& expected, double tol, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// The rows of a matrix that takes world points into a frame are the frame's axes in world
// coordinates, so a row can be compared with an expected axis. The translation in column 3 is left
// out.
Point3 row(const TransformMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Coordinate system, frames and viewport are global state, so they are reset on both sides of a
// test. After setView the global viewport pointer refers to the member view_, which dies with the
// fixture; the pointer must not be used beyond that.
class FramesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_coordinate_system_state();
    reset_frames_state();
    reset_viewport_record_state();
  }
  void TearDown() override {
    reset_coordinate_system_state();
    reset_frames_state();
    reset_viewport_record_state();
    TraceryTest::TearDown();
  }

  // Rebuilds the frames as its last step, because the rebuild reads the fields and the pointer set
  // before it. Bad axes are repaired in g_model_coordsys itself, so the axes stored afterwards can
  // differ from the arguments.
  void setCoordinateSystem(const Point3& origin, const Vector3& x, const Vector3& y, double elevation = 0) {
    g_model_coordsys.origin = origin;
    g_model_coordsys.x_axis = x;
    g_model_coordsys.y_axis = y;
    g_model_coordsys.elevation = elevation;
    g_current_coordsys = &g_model_coordsys;
    update_coordinate_system_matrices();
  }

  // A viewport looking along the direction: the display frame has its Z toward the viewer, then
  // the target moves to the display origin. The construction plane is built as the display code
  // builds it, through the display images of the world origin and of the X and Y axes.
  void setView(const Vector3& toward_viewer, const Point3& target) {
    const Vector3 z = unit(toward_viewer);
    // World Z x view direction gives a horizontal display X. Looking straight down or up, the
    // product vanishes and world X takes its place; for the direction (0, 0, 1) display Y is then
    // (0, 0, 1) x (1, 0, 0) = (0, 1, 0), an ordinary plan view.
    Vector3 x = cross({0, 0, 1}, z);
    if (x.x * x.x + x.y * x.y + x.z * x.z < 1e-20) x = {1, 0, 0};
    x = unit(x);
    const Vector3 y = cross(z, x);
    TransformMatrix& m = view_.world_to_display;
    const Vector3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
      m.m[r][0] = rows[r].x;
      m.m[r][1] = rows[r].y;
      m.m[r][2] = rows[r].z;
      // Minus the target's coordinate along the axis, so that the target itself maps to 0. In plan
      // view with the target (10, 20, 0) the translation is (-10, -20, 0).
      m.m[r][3] = -(rows[r].x * target.x + rows[r].y * target.y + rows[r].z * target.z);
    }
    matrix_flags(m);
    matrix_invert(view_.display_to_world, m);
    view_.display_to_world_valid = kMatrixValid;
    view_.view_direction = z;
    // The plane runs through the world origin, not through the origin of the coordinate system,
    // and it needs g_current_coordsys to be set already. The tests that ask for an elevation point
    // keep both origins at zero.
    Point3 o, px, py;
    transform_point(o, g_zero_point, m, 1);
    transform_point(px, g_current_coordsys->x_axis, m, 1);
    transform_point(py, g_current_coordsys->y_axis, m, 1);
    // An ASSERT inside a helper leaves just the helper: the test goes on, but without view_ as the
    // current viewport.
    ASSERT_EQ(plane_from_three_points(view_.construction_plane, o, px, py), 0);
    g_current_viewport = &view_;
  }

  ViewportRecord view_{};
};

// A tolerance of 0 demands exact values. With the element bits of the four matrices clear, the
// conversions have no arithmetic to do that could round the input.
TEST_F(FramesTest, WorldCoordinateSystemGivesIdentityFramesThatCopyTheirInput) {
  setCoordinateSystem({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  for (const TransformMatrix* m : {&g_world_to_normal, &g_normal_to_world, &g_user_to_normal, &g_normal_to_user}) {
    EXPECT_EQ(m->flags & kMatrixElementBits, 0u);
  }
  EXPECT_EQ(g_user_frame_angle, 0.0);
  expect_near(g_default_extrusion, {0, 0, 1}, 0, "default extrusion");
  const Point3 p = {1.5, -2.25, 7};
  Point3 out;
  world_to_normal_point(p, out);
  expect_near(out, p, 0, "world to normal");
  normal_to_world_point(p, out);
  expect_near(out, p, 0, "normal to world");
  normal_to_world_vector(p, out);
  expect_near(out, p, 0, "normal to world vector");
  user_to_normal_point(p, out);
  expect_near(out, p, 0, "user to normal");
  normal_to_user_point(p, out);
  expect_near(out, p, 0, "normal to user");
}

// X (-1, 0, 0) and Y (0, 1, 0) have the normal (0, 0, -1). The frame's X is world Y x normal =
// (-1, 0, 0) and its Y stays (0, 1, 0), so x and z change sign and y does not.
TEST_F(FramesTest, DownwardNormalMirrorsXAndZ) {
  setCoordinateSystem({0, 0, 0}, {-1, 0, 0}, {0, 1, 0});
  expect_near(row(g_world_to_normal, 0), {-1, 0, 0}, 1e-15, "normal frame X");
  expect_near(row(g_world_to_normal, 1), {0, 1, 0}, 1e-15, "normal frame Y");
  expect_near(g_default_extrusion, {0, 0, -1}, 1e-15, "normal");
  Point3 out;
  world_to_normal_point({1, 2, 3}, out);
  expect_near(out, {-1, 2, -3}, 1e-15, "world point in the normal frame");
  // The user X axis is the normal frame's X axis, so the user frame adds nothing.
  EXPECT_NEAR(g_user_frame_angle, 0.0, 1e-15);
}

struct FrameCase {
  const char* name;
  Point3 origin;
  Vector3 x_axis;
  Vector3 y_axis;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case by its name in
// messages, where it would otherwise dump the bytes of the structure.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameConversionTest : public FramesTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameConversionTest, ConversionsFollowTheArbitraryAxisRuleAndInvertExactly) {
  const FrameCase& c = GetParam();
  setCoordinateSystem(c.origin, c.x_axis, c.y_axis);
  const Point3 x = unit(c.x_axis);
  const Point3 n = unit(cross(c.x_axis, c.y_axis));
  // Derived again from the normal and X, which makes the three axes right-handed; for
  // perpendicular unit axes this equals the given Y.
  const Point3 y = cross(n, x);
  const double tol = 1e-12;

  // The normal frame of the normal, through the world origin.
  const Point3 xn = expected_frame_x(n);
  expect_near(row(g_world_to_normal, 0), xn, tol, "normal frame X");
  expect_near(row(g_world_to_normal, 1), cross(n, xn), tol, "normal frame Y");
  expect_near(row(g_world_to_normal, 2), n, tol, "normal frame Z");
  expect_near(g_default_extrusion, n, tol, "default extrusion");
  // The angle is kept in one full turn from 0, so a quarter turn clockwise reads as 3/2 pi and not
  // as -1/2 pi.
  EXPECT_GE(g_user_frame_angle, 0.0);
  EXPECT_LT(g_user_frame_angle, 2 * kPiValue);

  // The user frame is the coordinate system itself: its unit points land on origin + axis.
  const Point3 user_points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Point3 world_points[] = {c.origin, add(c.origin, x), add(c.origin, y), add(c.origin, n)};
  for (int i = 0; i < 4; ++i) {
    Point3 p;
    user_to_normal_point(user_points[i], p);
    // Input and output are the same variable here, so the conversion has to read the whole input
    // before it writes the first coordinate.
    normal_to_world_point(p, p);
    expect_near(p, world_points[i], tol, std::string(c.name) + ": user point " + std::to_string(i));
  }

  // Each conversion undoes its opposite, for points and (without translation) vectors.
  const Point3 probe = {3.25, -7.5, 11.0};
  Point3 a, b;
  world_to_normal_point(probe, a);
  normal_to_world_point(a, b);
  expect_near(b, probe, tol, "world -> normal -> world");
  normal_to_user_point(probe, a);
  user_to_normal_point(a, b);
  expect_near(b, probe, tol, "normal -> user -> normal");
  normal_to_world_vector(probe, a);
  // The last argument 0 applies the rotation without the translation, which makes this the reverse
  // of normal_to_world_vector.
  transform_point(b, a, g_world_to_normal, 0);
  expect_near(b, probe, tol, "normal vector -> world -> normal");
  // The user angle turns the normal frame's X onto the coordinate system's X.
  Point3 x_in_normal;
  // A direction can go through the point conversion here because the normal frame shares the world
  // origin and so adds no translation. Its z comes out as 0, since the X axis is perpendicular to
  // the normal.
  world_to_normal_point(x, x_in_normal);
  EXPECT_NEAR(x_in_normal.z, 0.0, tol);
  // Comparing cosine and sine fixes the quadrant and avoids a false mismatch between an angle just
  // above 0 and one just below a full turn.
  EXPECT_NEAR(std::cos(g_user_frame_angle), x_in_normal.x, tol);
  EXPECT_NEAR(std::sin(g_user_frame_angle), x_in_normal.y, tol);
}

// Constants in one file are initialized in the order of their definition, so kPiValue must stay
// above these.
const double kC30 = std::cos(kPiValue / 6);
const double kS30 = std::sin(kPiValue / 6);
const double kC40 = std::cos(40 * kPiValue / 180);
const double kS40 = std::sin(40 * kPiValue / 180);

INSTANTIATE_TEST_SUITE_P(
    Normals, FrameConversionTest,
    ::testing::Values(
        FrameCase{"world", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        FrameCase{"turned about Z and moved", {5, 6, 7}, {kC40, kS40, 0}, {-kS40, kC40, 0}},
        FrameCase{"normal down", {1, -2, 3}, {kC40, -kS40, 0}, {-kS40, -kC40, 0}},
        FrameCase{"tilted about X", {0, 0, 0}, {1, 0, 0}, {0, kC30, kS30}},
        // Normal x of about 0.01: still below the 1/64 limit, the frame comes from world Y.
        FrameCase{"near Z below the limit", {2, 0, 0}, unit({1, 0, -0.01}), {0, 1, 0}},
        // Normal x of about 0.02: above the limit, the frame comes from world Z.
        FrameCase{"near Z above the limit", {0, 2, 0}, unit({1, 0, -0.02}), {0, 1, 0}},
        FrameCase{"normal along world X", {0, 0, 4}, {0, 1, 0}, {0, 0, 1}},
        FrameCase{"normal along world -Y", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        FrameCase{"oblique normal", {-3, 4, 1},
                  {1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0}, {-1 / std::sqrt(6.0), -1 / std::sqrt(6.0), 2 / std::sqrt(6.0)}},
        FrameCase{"horizontal normal, vertical user X", {0, 0, 0}, {0, 0, 1}, unit({-1, 1, 0})}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
      // GoogleTest accepts letters, digits and underscores in a test name, and the results must
      // stay distinct after the replacement. The cast matters because isalnum is undefined for
      // negative char values.
      std::string s = info.param.name;
      for (char& ch : s) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

struct AxisRepairCase {
  const char* name;
  Vector3 x_axis;
  Vector3 y_axis;
  size_t reports;
  Vector3 repaired_x;
  Vector3 repaired_y;
};

TEST_F(FramesTest, BadAxesAreReportedAndRepaired) {
  // A tilted Y loses its part along X and is brought back to unit length: (0.6, 0.8, 0) becomes
  // (0, 1, 0). When Y is parallel to X no plane can be derived, so even the good X (0, 0, 1) is
  // given up for the world axes. One report covers a case, however many axes change.
  const AxisRepairCase cases[] = {
      {"unit and perpendicular", {0, 1, 0}, {-1, 0, 0}, 0, {0, 1, 0}, {-1, 0, 0}},
      {"long X", {2, 0, 0}, {0, 1, 0}, 1, {1, 0, 0}, {0, 1, 0}},
      {"short Y", {1, 0, 0}, {0, 0, 0.5}, 1, {1, 0, 0}, {0, 0, 1}},
      {"zero X becomes world X", {0, 0, 0}, {0, 1, 0}, 1, {1, 0, 0}, {0, 1, 0}},
      {"zero Y becomes world Y", {1, 0, 0}, {0, 0, 0}, 1, {1, 0, 0}, {0, 1, 0}},
      {"Y leaning toward X", {1, 0, 0}, {0.6, 0.8, 0}, 1, {1, 0, 0}, {0, 1, 0}},
      {"Y along X gives the world axes", {0, 0, 1}, {0, 0, -1}, 1, {1, 0, 0}, {0, 1, 0}},
  };
  for (const AxisRepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    setCoordinateSystem({1, 2, 3}, c.x_axis, c.y_axis);
    // The count is for this case alone, not a running total over the table.
    expectReports(ReportKind::Assertion, c.reports);
    expect_near(g_model_coordsys.x_axis, c.repaired_x, 1e-15, "X axis");
    expect_near(g_model_coordsys.y_axis, c.repaired_y, 1e-15, "Y axis");
    // Whatever was repaired, the frames agree with the repaired axes.
    Point3 p;
    // Shows that the matrices were built from the repaired axes and not from the raw ones. For the
    // short Y, user (0, 1, 0) must land on (1, 2, 3) + (0, 0, 1) = (1, 2, 4), not on z = 3.5.
    user_to_normal_point({0, 1, 0}, p);
    normal_to_world_point(p, p);
    expect_near(p, add({1, 2, 3}, c.repaired_y), 1e-12, "user Y in world");
  }
}

TEST_F(FramesTest, MissingCoordinateSystemIsReportedAndGivesWorldFrames) {
  // The tilted system has the normal (1, 0, 0), so g_world_to_normal is not the identity
  // beforehand. Clear element bits after the second update show that it was replaced and not just
  // left over.
  setCoordinateSystem({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  g_current_coordsys = nullptr;
  update_coordinate_system_matrices();
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_world_to_normal.flags & kMatrixElementBits, 0u);
  EXPECT_EQ(g_user_to_normal.flags & kMatrixElementBits, 0u);
  expect_near(g_default_extrusion, {0, 0, 1}, 0, "default extrusion");
}

// The expected points are taken while the matrices still count as valid. User (1, 2, 3) is (10, 0,
// 0) + 1 * (0, 1, 0) + 2 * (-1, 0, 0) + (0, 0, 3) = (8, 1, 3). Clearing a validity variable leaves
// the matrix elements alone, so the later results must match exactly, with a report added.
TEST_F(FramesTest, ConversionsThroughInvalidMatricesAreReportedAndStillApplied) {
  setCoordinateSystem({10, 0, 0}, {0, 1, 0}, {-1, 0, 0});
  Point3 expected_world, expected_normal, out;
  normal_to_world_point({1, 2, 3}, expected_world);
  user_to_normal_point({1, 2, 3}, expected_normal);

  g_normal_to_world_valid = 0;
  normal_to_world_point({1, 2, 3}, out);
  expectReports(ReportKind::Assertion, 1);
  expect_near(out, expected_world, 0, "normal to world");
  // Points and vectors share one validity variable, so the vector conversion reports as well.
  normal_to_world_vector({1, 0, 0}, out);
  expectReports(ReportKind::Assertion, 1);

  g_user_to_normal_valid = 0;
  user_to_normal_point({1, 2, 3}, out);
  expectReports(ReportKind::Assertion, 1);
  expect_near(out, expected_normal, 0, "user to normal");

  // Rebuilding the frames makes them valid again.
  update_coordinate_system_matrices();
  normal_to_world_point({1, 2, 3}, out);
  user_to_normal_point({1, 2, 3}, out);
}

// The combined conversions must agree with the chain done step by step. User (2, -1, 0.5) is the
// world point (1, 1, 0) + 2 * (0, 1, 0) - (0, 0, 1) + 0.5 * (1, 0, 0) = (1.5, 3, -1), which the
// viewport matrix then takes to the display.
TEST_F(FramesTest, DisplayConversionsGoThroughTheCurrentViewport) {
  setCoordinateSystem({1, 1, 0}, {0, 1, 0}, {0, 0, 1});
  setView({1, -2, 1.5}, {3, 4, 5});
  const Point3 user = {2, -1, 0.5};
  Point3 normal, world, display, expected, back;
  user_to_normal_point(user, normal);
  normal_to_world_point(normal, world);
  transform_point(expected, world, view_.world_to_display, 1);
  user_to_display_point(user, display);
  expect_near(display, expected, 1e-12, "user to display");
  normal_to_display_point(normal, display);
  expect_near(display, expected, 1e-12, "normal to display");
  display_to_normal_point(display, back);
  expect_near(back, normal, 1e-12, "display to normal");

  view_.display_to_world_valid = 0;
  display_to_normal_point(display, back);
  expectReports(ReportKind::Assertion, 1);

  // Without a viewport the last step of the chain drops out, and the caller gets world
  // coordinates.
  g_current_viewport = nullptr;
  normal_to_display_point(normal, display);
  expectReports(ReportKind::Assertion, 1);
  expect_near(display, world, 1e-12, "without a viewport the world point");
}

// The target (10, 20, 0) sits at display zero, so display (1.5, -2.5) is world (11.5, 17.5); z is
// supplied by the elevation.
TEST_F(FramesTest, ElevationPointInPlanViewLiesUnderTheDisplayPosition) {
  setCoordinateSystem({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3.0);
  setView({0, 0, 1}, {10, 20, 0});
  Point3 out;
  display_to_elevation_point(1.5, -2.5, out);
  expect_near(out, {11.5, 17.5, 3.0}, 1e-12, "plan view");
}

TEST_F(FramesTest, ElevationPointInTiltedViewLiesOnTheRaisedPlane) {
  struct Case {
    const char* name;
    Vector3 x_axis;
    Vector3 y_axis;
    Vector3 toward_viewer;
  } cases[] = {
      {"world plane, oblique view", {1, 0, 0}, {0, 1, 0}, {1, -1, 1}},
      {"tilted plane, plan view", {1, 0, 0}, {0, kC30, kS30}, {0, 0, 1}},
      {"tilted plane, oblique view", {kC40, kS40, 0}, {0, 0, 1}, {2, -1, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCoordinateSystem({0, 0, 0}, c.x_axis, c.y_axis, -2.0);
    setView(c.toward_viewer, {1, 2, 3});
    Point3 out;
    display_to_elevation_point(0.75, -1.25, out);
    // The result is in the normal frame, where z is the distance from the plane through the world
    // origin. It has to be the elevation exactly, hence no tolerance.
    EXPECT_EQ(out.z, -2.0);
    // The point is on the plane at the elevation and lies under the display position.
    Point3 display;
    normal_to_display_point(out, display);
    EXPECT_NEAR(display.x, 0.75, 1e-12);
    EXPECT_NEAR(display.y, -1.25, 1e-12);
  }
}

// Looking along world Y, display X is world X and display Y is world Z. The sight line never
// crosses the raised plane, so the answer is the display point with depth 0: (2, 3, 0) becomes (2,
// 0, 3), with z 3 in place of the elevation 5.
TEST_F(FramesTest, ElevationPointSeenEdgeOnIsTheMappedPointOfDisplayZeroAndNaNPlaneIsReported) {
  setCoordinateSystem({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5.0);
  setView({0, -1, 0}, {0, 0, 0});  // looking along world Y: the XY plane is a line
  Point3 out, expected;
  display_to_normal_point({2, 3, 0}, expected);
  display_to_elevation_point(2, 3, out);
  expect_near(out, expected, 0, "edge-on");
  EXPECT_NE(out.z, 5.0);

  view_.construction_plane.normal.z = std::nan("");
  display_to_elevation_point(2, 3, out);
  expectReports(ReportKind::Assertion, 1);
}

// ---- Draw transform ----

TransformMatrix translation(double x, double y, double z) {
  TransformMatrix m = g_identity_matrix;
  matrix_set_translation(m, {x, y, z});
  return m;
}

Point3 drawn(const Point3& local) {
  Point3 out;
  transform_point(out, local, g_draw_transform, 1);
  return out;
}

// The insert is composed onto the level that the push opened and saves nothing itself, so one pop
// undoes both. Point (1, 0, 0) first moves by the insert to (6, 5, 0), then by the outer transform
// to (16, 5, 0).
TEST_F(FramesTest, NestedInsertDrawsThroughBothTransformsAndOnePopRestoresIdentity) {
  ASSERT_EQ(push_draw_transform(translation(10, 0, 0)), 0);
  compose_insert_transform({0, 0, 0}, {5, 5, 0}, nullptr, nullptr, nullptr);
  expect_near(drawn({1, 0, 0}), {16, 5, 0}, 0, "nested point");
  EXPECT_EQ(pop_draw_transform(), 1);
  EXPECT_EQ(g_draw_transform.flags, 0);
  expect_near(drawn({1, 0, 0}), {1, 0, 0}, 0, "after the pop");
  EXPECT_EQ(pop_draw_transform(), 0);
}

TEST_F(FramesTest, PopWithNothingSavedChangesNothing) {
  EXPECT_EQ(pop_draw_transform(), 0);  // no stack yet
  // Composed before the push, so it belongs to the saved state and has to survive both the pop and
  // the empty pop after it.
  compose_draw_transform(translation(1, 2, 3));
  ASSERT_EQ(push_draw_transform(translation(1, 0, 0)), 0);
  EXPECT_EQ(pop_draw_transform(), 1);
  EXPECT_EQ(pop_draw_transform(), 0);  // stack exists but is empty
  expect_near(drawn({0, 0, 0}), {1, 2, 3}, 0, "state kept");
}

TEST_F(FramesTest, StatesComeBackInReverseOrderWithTheirCachedInverse) {
  ASSERT_EQ(push_draw_transform(translation(1, 0, 0)), 0);
  Point3 local;
  draw_to_local_point({0, 0, 0}, local);  // caches the inverse of the first level
  ASSERT_EQ(push_and_set_draw_transform(translation(0, 100, 0)), 0);
  expect_near(drawn({0, 0, 0}), {0, 100, 0}, 0, "set replaces, it does not compose");
  EXPECT_EQ(g_draw_transform_validity & kMatrixValid, 0);
  ASSERT_EQ(push_draw_transform(translation(0, 0, 7)), 0);
  expect_near(drawn({0, 0, 0}), {0, 100, 7}, 0, "third level");

  EXPECT_EQ(pop_draw_transform(), 1);
  expect_near(drawn({0, 0, 0}), {0, 100, 0}, 0, "second level");
  EXPECT_EQ(pop_draw_transform(), 1);
  expect_near(drawn({0, 0, 0}), {1, 0, 0}, 0, "first level");
  // The validity returns with the popped state, before anything asks for an inverse, so the
  // inverse cached for this level must have been saved beside its matrix.
  EXPECT_EQ(g_draw_transform_validity & kMatrixValid, kMatrixValid);
  draw_to_local_point({0, 0, 0}, local);
  expect_near(local, {-1, 0, 0}, 0, "first level's inverse");
  EXPECT_EQ(pop_draw_transform(), 1);
  EXPECT_EQ(pop_draw_transform(), 0);
}

TEST_F(FramesTest, InverseIsRebuiltAfterEveryChangeAndOnlyThen) {
  Point3 local;
  compose_draw_transform(translation(5, 0, 0));
  draw_to_local_point({5, 0, 0}, local);
  expect_near(local, {0, 0, 0}, 0, "first inverse");
  EXPECT_EQ(g_draw_transform_validity & kMatrixValid, kMatrixValid);

  // While nothing changes the cached inverse serves: a marked copy shows it is not recomputed.
  g_draw_transform_inverse.m[0][3] = -6;
  draw_to_local_point({5, 0, 0}, local);
  EXPECT_EQ(local.x, -1);

  // A composition makes the cache stale; the next call inverts the new transform.
  compose_draw_transform(translation(0, 3, 0));
  EXPECT_EQ(g_draw_transform_validity & kMatrixValid, 0);
  draw_to_local_point({5, 3, 0}, local);
  expect_near(local, {0, 0, 0}, 0, "fresh inverse");
}

struct InsertCase {
  const char* name;
  bool scaled;
  bool turned;
  bool sheared;
  Point3 local_offset;  // from the base point
  Point3 expected_offset;  // from the insertion point
};

// Scaling comes first, then the shear, then the turn, and the last case tells the orders apart.
// (0, 1, 0) scales to (0, 3, 0), shears by 45 degrees to (3, 3, 0) and turns to (-3, 3, 0); a
// shear before the scaling would end at (-3, 2, 0).
TEST_F(FramesTest, InsertTransformPlacesTheBasePointAndInvertsScaledAndShearedPlacements) {
  const double scales[3] = {2, 3, 1};
  AxisPair quarter_turn = {{0, 1, 0}, {-1, 0, 0}};
  const double oblique = kPiValue / 4;
  const InsertCase cases[] = {
      {"plain", false, false, false, {1, 1, 0}, {1, 1, 0}},
      {"scaled", true, false, false, {1, 1, 1}, {2, 3, 1}},
      {"turned", false, true, false, {1, 0, 0}, {0, 1, 0}},
      {"scaled and turned", true, true, false, {1, 1, 0}, {-3, 2, 0}},
      {"sheared", false, false, true, {0, 1, 0}, {1, 1, 0}},
      {"scaled, sheared and turned", true, true, true, {0, 1, 0}, {-3, 3, 0}},
  };
  const Point3 base = {1, 1, 0};
  const Point3 insertion = {10, 0, 4};
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An insert is multiplied onto the current transform, so without the reset a case would start
    // from the placement before it.
    reset_frames_state();
    compose_insert_transform(base, insertion, c.scaled ? scales : nullptr, c.turned ? &quarter_turn : nullptr,
                             c.sheared ? &oblique : nullptr);
    expect_near(drawn(base), insertion, 1e-12, "base point");
    const Point3 world = drawn(add(base, c.local_offset));
    expect_near(world, add(insertion, c.expected_offset), 1e-12, "offset point");
    Point3 local;
    draw_to_local_point(world, local);
    expect_near(local, add(base, c.local_offset), 1e-12, "back to local");
  }
}

// The frame is pushed first, so the insertion point is read in the frame's coordinates: (1, 0, 0)
// moves to (6, 5, 0) and the mirrored frame then takes it to (-6, 5, 0).
TEST_F(FramesTest, BlockReferenceInItsOwnNormalFrame) {
  // A reference with extrusion (0, 0, -1) at (5, 5) of its frame: its frame mirrors x.
  TransformMatrix frame;
  normal_frame_to_world_matrix(frame, {0, 0, -1});
  ASSERT_EQ(push_draw_transform(frame), 0);
  compose_insert_transform({0, 0, 0}, {5, 5, 0}, nullptr, nullptr, nullptr);
  expect_near(drawn({1, 0, 0}), {-6, 5, 0}, 1e-15, "drawn point");
  Point3 local;
  draw_to_local_point({-6, 5, 0}, local);
  expect_near(local, {1, 0, 0}, 1e-15, "back to local");
  EXPECT_EQ(pop_draw_transform(), 1);
  EXPECT_EQ(g_draw_transform.flags, 0);
}

}  // namespace
}  // namespace tracery
