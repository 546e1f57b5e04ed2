/*
 * Checks the plane geometry functions: distances, angles, implicit lines, circles, conics, arcs
 * given by a bulge, and the nearest point on a curve as seen in a view. Most tests walk a table of
 * named cases. Many of the functions read the current entity from globals or leave their results
 * in g_intersection_points, so the fixtures reset that state around each test and small loaders
 * fill it. Outputs are often filled with -9 first, which shows whether a call that finds nothing
 * also writes nothing. A second fixture adds a viewport with its matrices for the nearest-point
 * tests.
 */
#include "foundation/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/coordinate_system.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// An absolute tolerance for coordinates of ordinary size; checks on very large values have to
// scale it.
constexpr double kNear = 1e-9;

double degrees(double d) { return d * kPi / 180.0; }

class PlaneGeometryTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // Reset on entry as well as on exit, so a test does not depend on what ran before it.
    reset_entity_record_state();
    reset_plane_geometry_state();
  }
  void TearDown() override {
    reset_entity_record_state();
    reset_plane_geometry_state();
    TraceryTest::TearDown();
  }

  // Loads only centre, radius and angles, in radians; the type, extrusion and elevation of the
  // current entity stay as they are. The arc runs counter-clockwise from start to end.
  static void loadArc(double cx, double cy, double radius, double start, double end) {
    g_entity_centre = Point3{cx, cy, 0.0};
    g_entity_radius = radius;
    g_entity_start_angle = start;
    g_entity_end_angle = end;
  }
  // Usually called with -9 in all four places before an intersection, so that a slot the function
  // did not write can be recognised.
  static void setResults(double x1, double y1, double x2, double y2) {
    g_intersection_points = IntersectionPoints{x1, y1, x2, y2};
  }
};

// A failure is located in this helper and not at the call, so the text passed in what is needed to
// find the case.
void expect_xy(double x, double y, double want_x, double want_y, const std::string& what) {
  EXPECT_NEAR(x, want_x, kNear) << what;
  EXPECT_NEAR(y, want_y, kNear) << what;
}

void expect_point(const Point3& got, const Point3& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kNear) << what;
  EXPECT_NEAR(got.y, want.y, kNear) << what;
  EXPECT_NEAR(got.z, want.z, kNear) << what;
}

// ---- Distances, angles and scalar tests ----

TEST_F(PlaneGeometryTest, DistancesIgnoreZInPlanOnly) {
  // From a to b is (3, 4, 12): in plan 9 + 16 = 25, in space 25 + 144 = 169.
  const Point3 a{1, 2, 3};
  const Point3 b{4, 6, 15};
  EXPECT_DOUBLE_EQ(distance_squared_xy(1, 2, 4, 6), 25.0);
  EXPECT_DOUBLE_EQ(distance_xy(1, 2, 4, 6), 5.0);
  EXPECT_DOUBLE_EQ(planar_distance_squared(a, b), 25.0);
  EXPECT_DOUBLE_EQ(planar_distance(a, b), 5.0);
  EXPECT_DOUBLE_EQ(distance_squared_2d(a, b), 25.0);
  EXPECT_DOUBLE_EQ(distance_2d(a, b), 5.0);
  EXPECT_DOUBLE_EQ(distance_squared_3d(a, b), 169.0);
}

TEST_F(PlaneGeometryTest, AnglesAreNormalisedIntoOneTurn) {
  // Straight down gives 1.5 pi and not -pi / 2, as the result has to lie from 0 up to but not
  // including a full turn. Two equal points have no direction and give 0.
  struct Case {
    double x1, y1, x2, y2, want;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 0.0},       {0, 0, 0, 1, kHalfPi},      {0, 0, -1, 0, kPi},
      {0, 0, 0, -1, 1.5 * kPi}, {5, 5, 4, 4, 1.25 * kPi},  {1, 1, 1, 1, 0.0},
  };
  for (const Case& c : cases) {
    const double got = angle_of_xy(c.x1, c.y1, c.x2, c.y2);
    EXPECT_NEAR(got, c.want, kNear) << c.x2 << "," << c.y2;
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, kTwoPi);
    // The point form must give the same angle, so the z values 7 and -7 may not matter.
    EXPECT_DOUBLE_EQ(angle_of({c.x1, c.y1, 7}, {c.x2, c.y2, -7}), got);
  }
  // These forms take the first point from the current entity: (4, 4) seen from the centre (5, 5)
  // lies at 1.25 pi.
  g_entity_centre = Point3{5, 5, 0};
  EXPECT_NEAR(angle_from_current_centre(4, 4), 1.25 * kPi, kNear);
  EXPECT_NEAR(angle_from_current_centre_point({5, 9, 0}), kHalfPi, kNear);
}

TEST_F(PlaneGeometryTest, NearlyEqualIsRelativeAndExactForEqualValues) {
  // The difference is judged against the size of the values. 1e6 and 1e6 + 1e-6 differ by one part
  // in 1e12 and pass, whereas 1e-20 and 2e-20 are tiny but differ by half and fail. For the same
  // reason nothing but 0 itself is nearly equal to 0.
  struct Case {
    double a, b;
    int want;
  };
  const Case cases[] = {
      {1, 1, 1},           {0, 0, 1},          {1e300, 1e300, 1},  {1, 1 + 1e-12, 1},
      {1e6, 1e6 + 1e-6, 1}, {1, 1.001, 0},      {1e-20, 2e-20, 0},  {-1, 1, 0},
      {0, 1e-300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(nearly_equal(c.a, c.b), c.want) << c.a << " " << c.b;
  EXPECT_EQ(is_near_zero(0.0), 1);
  EXPECT_EQ(is_near_zero(-kNearZeroTolerance / 2), 1);
  // The limit itself is outside: the comparison is strict.
  EXPECT_EQ(is_near_zero(kNearZeroTolerance), 0);
}

TEST_F(PlaneGeometryTest, InterpolationAndItsVerticalConstant) {
  // Arguments are two x values, their two y values and the x wanted: 10 + (20 - 10) * 1 / 2 = 15.
  // Equal x values would divide by zero, so they give a fixed constant instead.
  EXPECT_DOUBLE_EQ(interpolate_linear(0, 2, 10, 20, 1), 15.0);
  EXPECT_DOUBLE_EQ(interpolate_linear(0, 2, 10, 20, 4), 30.0);  // extrapolates
  EXPECT_DOUBLE_EQ(interpolate_linear(3, 3, 10, 20, 3), kInterpolateVerticalResult);
}

// ---- Points ----

TEST_F(PlaneGeometryTest, PolarPointsTakeZFromTheFormThatAsksForIt) {
  double x = 0;
  double y = 0;
  polar_point_xy(1, 1, kHalfPi, 2, x, y);
  expect_xy(x, y, 1, 3, "polar_point_xy");

  Point3 out{9, 9, 9};
  // polar_point sets z to 0 even though the base has z 5; polar_point_into below carries the 5
  // over.
  EXPECT_EQ(polar_point({1, 1, 5}, kPi, 2, out), 0);
  expect_point(out, {-1, 1, 0}, "polar_point drops z");

  Point3 base{1, 1, 5};
  polar_point_into(base, kPi, 2, base);  // out may be the base
  expect_point(base, {-1, 1, 5}, "polar_point_into keeps z");

  // The angle asked for, 1.5 pi, lies outside the loaded arc of 0 to pi. The function gives the
  // point on the full circle without checking the arc's extent.
  loadArc(2, 3, 4, 0, kPi);
  current_arc_point_at(1.5 * kPi, x, y);
  expect_xy(x, y, 2, -1, "current arc point");
}

TEST_F(PlaneGeometryTest, PerpendicularFootIsOnTheUnboundedLineWithZAlongIt) {
  // The foot is found in plan and z is then taken in proportion along the line: in the second case
  // x 1 is halfway to 2, so z is half of 4. If the line is a single point in plan, the foot takes
  // the x and y of that point and the z of the point given. The return is 0 only when both ends
  // agree in z too, and the foot is written even then.
  struct Case {
    const char* name;
    Point3 point, p1, p2;
    int want;
    Point3 foot;
  };
  const Case cases[] = {
      {"beyond the segment, not clamped", {5, 5, 0}, {0, 0, 0}, {1, 0, 0}, 1, {5, 0, 0}},
      {"z along a mostly-x line", {1, 3, 9}, {0, 0, 0}, {2, 0, 4}, 1, {1, 0, 2}},
      {"z along a mostly-y line", {3, 1, 0}, {0, 0, 0}, {0, 2, 4}, 1, {0, 1, 2}},
      {"oblique line", {0, 2, 0}, {0, 0, 0}, {2, 2, 0}, 1, {1, 1, 0}},
      {"vertical in plan", {7, 7, 3}, {1, 2, 0}, {1, 2, 5}, 1, {1, 2, 3}},
      {"both points the same", {7, 7, 3}, {1, 2, 4}, {1, 2, 4}, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Point3 out{-9, -9, -9};
    EXPECT_EQ(perpendicular_foot_on_line(c.point, c.p1, c.p2, out), c.want) << c.name;
    expect_point(out, c.foot, c.name);
  }
}

TEST_F(PlaneGeometryTest, PerpendicularFootInSpace) {
  // The line through (1, 1, 1) along (1, 2, 2); (2, -1, 0) is perpendicular to it.
  struct Case {
    const char* name;
    Point3 point, p1, p2, foot;
  };
  // In the first case the offset from p1 is (3, 1, 2) and the direction (2, 4, 4). Their dot
  // product 18 over the squared length 36 is 0.5, so the foot is half of the way from p1 to p2, at
  // (2, 3, 3). A negative or larger share is not clamped. Equal ends would make the divisor 0, and
  // p1 is given instead.
  const Case cases[] = {
      {"oblique line", {4, 2, 3}, {1, 1, 1}, {3, 5, 5}, {2, 3, 3}},
      {"behind the first point", {-1, 3, 5}, {0, 0, 10}, {0, 0, 12}, {0, 0, 5}},
      {"point on the line is its own foot", {2, 3, 3}, {1, 1, 1}, {3, 5, 5}, {2, 3, 3}},
      {"a line that is a point", {4, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    Point3 out{-9, -9, -9};
    perpendicular_foot_3d(c.point, c.p1, c.p2, out);
    expect_point(out, c.foot, c.name);
  }
}

// ---- Lines ----

TEST_F(PlaneGeometryTest, ImplicitLinesThroughPointsAndBisectors) {
  ImplicitLine line{};
  // a is the y difference and b the negated x difference, so (a, b) has the length of the segment,
  // 5 here, and is not scaled to 1. Code that wants a distance has to divide by that length.
  line_through_xy(1, 2, 4, 6, line);
  EXPECT_DOUBLE_EQ(line.a, 4.0);
  EXPECT_DOUBLE_EQ(line.b, -3.0);
  EXPECT_DOUBLE_EQ(line.c, 2.0);  // 4*1 - 3*2 + 2 == 0
  EXPECT_EQ(&line_through_points({1, 2, 0}, {4, 6, 0}, line), &line);

  const ImplicitLine untouched{7, 7, 7};
  line = untouched;
  // The two points differ only in z and so coincide in plan. The call gives 0 and leaves the old
  // coefficients alone.
  EXPECT_EQ(line_through_distinct_points({1, 2, 0}, {1, 2, 5}, line), 0);
  EXPECT_DOUBLE_EQ(line.a, 7.0);
  EXPECT_EQ(line_through_distinct_points({1, 2, 0}, {3, 2, 0}, line), 1);
  // The line has a 0, b -2 and c 4, so the value at (10, 5) is -6; divided by the length 2 this
  // gives distance 3.
  EXPECT_DOUBLE_EQ(distance_to_implicit_line({10, 5, 0}, line), 3.0);

  EXPECT_EQ(perpendicular_bisector({1, 1, 0}, {1, 1, 3}, line), 0);
  ASSERT_EQ(perpendicular_bisector({0, 0, 0}, {4, 2, 0}, line), 1);
  // Every point of the bisector is as far from one end as from the other.
  for (double t : {-3.0, 0.0, 5.0}) {
    // Starts at the midpoint (2, 1) and moves along (-b, a), the direction of the line, so any t
    // stays on the bisector.
    const Point3 p{2 - t * line.b, 1 + t * line.a, 0};
    EXPECT_NEAR(line.a * p.x + line.b * p.y + line.c, 0.0, kNear);
    EXPECT_NEAR(planar_distance(p, {0, 0, 0}), planar_distance(p, {4, 2, 0}), kNear);
  }
}

TEST_F(PlaneGeometryTest, DistanceToALineWithoutDirectionIsReported) {
  EXPECT_DOUBLE_EQ(distance_to_implicit_line({3, 4, 0}, {0, 2, 0}), 4.0);
  // With a and b both 0 there is no length to divide by. The result is 0, and one assertion is
  // reported.
  EXPECT_DOUBLE_EQ(distance_to_implicit_line({3, 4, 0}, {0, 0, 5}), 0.0);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(PlaneGeometryTest, ImplicitLineIntersectionRefusesParallelLines) {
  struct Case {
    const char* name;
    ImplicitLine l1, l2;
    int implicit;  // intersect_implicit_lines
    int tolerant;  // intersect_lines_tolerant
    double x, y;
  };
  // With y = 0 and small * x + y = 1 the determinant has size 1e-9. The plain function accepts
  // that and answers x = 1e9, while the tolerant one calls the lines parallel. At 1e-14 both
  // refuse.
  const double small = 1e-9;  // between the two parallel factors
  const Case cases[] = {
      {"crossing", {1, -1, 0}, {1, 1, -2}, 1, 1, 1, 1},
      {"x = 3 and y = -2", {1, 0, -3}, {0, 1, 2}, 1, 1, 3, -2},
      {"parallel", {1, 1, 0}, {2, 2, 5}, 0, 0, 0, 0},
      {"opposite directions (det -0)", {-1, 0, 0}, {1, -0.0, 1}, 0, 0, 0, 0},
      {"nearly parallel", {0, 1, 0}, {small, 1, -1}, 1, 0, 1 / small, 0},
      {"almost exactly parallel", {0, 1, 0}, {1e-14, 1, -1}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Point3 out{-9, -9, -9};
    EXPECT_EQ(intersect_implicit_lines(c.l1, c.l2, out), c.implicit) << c.name;
    if (c.implicit) {
      // For the nearly parallel case x is 1e9, where neighbouring doubles are already further
      // apart than kNear, so the tolerance grows with the value.
      EXPECT_NEAR(out.x, c.x, kNear * (1 + std::fabs(c.x))) << c.name;
      EXPECT_NEAR(out.y, c.y, kNear) << c.name;
    } else {
      EXPECT_EQ(out.x, -9.0) << c.name;
    }
    // Neither outcome touches z: an intersection in plan has none to give.
    EXPECT_EQ(out.z, -9.0) << c.name;
    double x = -9;
    double y = -9;
    EXPECT_EQ(intersect_lines_tolerant(c.l1, c.l2, x, y), c.tolerant) << c.name;
    if (c.tolerant) expect_xy(x, y, c.x, c.y, c.name);
  }
}

TEST_F(PlaneGeometryTest, CircleThroughThreePoints) {
  // The first field, 42, belongs to the caller and must survive. The three points used next are
  // each 5 away from (1, 2).
  CircleRecord circle{42, 0, 0, 0};
  ASSERT_EQ(circle_through_3_points({6, 2, 0}, {1, 7, 0}, {-4, 2, 0}, circle), 1);
  EXPECT_EQ(circle.caller_word, 42);
  expect_xy(circle.centre_x, circle.centre_y, 1, 2, "centre");
  EXPECT_NEAR(circle.radius, 5.0, kNear);

  const CircleRecord untouched{1, 9, 9, 9};
  // Coincidence is judged in plan, so the second set fails although its first two points are 4
  // apart in z. Each set would leave no unique centre, and the record must stay as it was.
  for (const auto& pts : std::vector<std::vector<Point3>>{
           {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}},   // in a line
           {{0, 0, 0}, {0, 0, 4}, {2, 2, 0}},   // the first two coincide in plan
           {{0, 0, 0}, {2, 2, 0}, {2, 2, 0}}}) {  // the last two coincide
    circle = untouched;
    EXPECT_EQ(circle_through_3_points(pts[0], pts[1], pts[2], circle), 0);
    EXPECT_EQ(circle.centre_x, 9.0);
    EXPECT_EQ(circle.radius, 9.0);
  }
}

// ---- Conics and circles ----

TEST_F(PlaneGeometryTest, CircleConicCoefficients) {
  Conic conic{};
  // Multiplying out (x - 2)^2 + (y + 3)^2 - 16 gives -4x, +6y and the constant 4 + 9 - 16 = -3.
  // There is no xy term, and the z of the centre is ignored.
  circle_conic({2, -3, 8}, 4, conic);
  const double want[6] = {1, 0, 1, -4, 6, 4 + 9 - 16};
  const double got[6] = {conic.a, conic.b, conic.c, conic.d, conic.e, conic.f};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
}

// The length of points doubles as the expected return value, and assertions is the number of
// reports the case must cause.
struct ConicCase {
  const char* name;
  ImplicitLine line;
  Conic conic;
  int assertions;
  std::vector<std::pair<double, double>> points;  // in any order
};

TEST_F(PlaneGeometryTest, LineMeetsConic) {
  // The curves are chosen to reach different branches. On x*y = 1 the line y = 1 runs in the
  // direction of an asymptote, so the quadratic term vanishes and one root, x = 1, is left. The
  // asymptote y = 0 has no root. The parabola has no centre to refer to, which is reported, but
  // both roots are still found.
  Conic origin_circle{};
  circle_conic_xy(0, 0, 2, origin_circle);
  Conic shifted_circle{};
  circle_conic_xy(5, 1, 2, shifted_circle);
  Conic big_circle{};
  circle_conic_xy(0, 0, 1000, big_circle);
  const Conic ellipse{0.25, 0, 1, 0, 0, -1};          // x^2/4 + y^2 = 1
  const Conic hyperbola_xy{0, 1, 0, 0, 0, -1};        // x*y = 1
  const Conic parabola{1, 0, 0, 0, -1, 0};            // y = x^2
  const double r3 = std::sqrt(3.0);
  const ConicCase cases[] = {
      {"horizontal line through a circle", {0, 1, 0}, origin_circle, 0, {{-2, 0}, {2, 0}}},
      {"vertical line through a circle", {1, 0, -1}, origin_circle, 0, {{1, -r3}, {1, r3}}},
      {"oblique line through a circle", {1, -1, 0}, origin_circle, 0,
       {{std::sqrt(2.0), std::sqrt(2.0)}, {-std::sqrt(2.0), -std::sqrt(2.0)}}},
      {"tangent line", {0, 1, -2}, origin_circle, 0, {{0, 2}}},
      {"tangent to a large circle", {0, 1, -1000}, big_circle, 0, {{0, 1000}}},
      {"line missing the circle", {0, 1, -3}, origin_circle, 0, {}},
      {"circle off the origin", {0, 1, -1}, shifted_circle, 0, {{3, 1}, {7, 1}}},
      {"tangent to a circle off the origin", {1, 0, -7}, shifted_circle, 0, {{7, 1}}},
      {"ellipse", {0, 1, 0}, ellipse, 0, {{-2, 0}, {2, 0}}},
      {"rotated hyperbola", {1, -1, 0}, hyperbola_xy, 0, {{1, 1}, {-1, -1}}},
      {"line along an asymptote's direction", {0, 1, -1}, hyperbola_xy, 0, {{1, 1}}},
      {"an asymptote itself", {0, 1, 0}, hyperbola_xy, 0, {}},
      {"parabola: no centre, reported", {0, 1, -1}, parabola, 1, {{-1, 1}, {1, 1}}},
      {"not a line", {0, 0, 1}, origin_circle, 0, {}},
  };
  for (const ConicCase& c : cases) {
    Point3 out[2] = {{-9, -9, -9}, {-9, -9, -9}};
    const int n = intersect_line_with_conic(c.line, c.conic, out);
    // An ASSERT, because n bounds the loops and indexing that follow.
    ASSERT_EQ(n, static_cast<int>(c.points.size())) << c.name;
    if (c.assertions) expectReports(ReportKind::Assertion, c.assertions);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(out[i].z, -9.0) << c.name;
    if (n == 0) {
      EXPECT_EQ(out[0].x, -9.0) << c.name;  // writes nothing
      continue;
    }
    // Match the roots to the expected points whatever their order.
    std::vector<bool> used(c.points.size(), false);
    // Each expected point may be used once, so a function returning the same root twice fails even
    // though both copies lie on the curve.
    for (int i = 0; i < n; ++i) {
      bool found = false;
      for (size_t k = 0; k < c.points.size() && !found; ++k) {
        if (used[k]) continue;
        if (std::fabs(out[i].x - c.points[k].first) < 1e-7 &&
            std::fabs(out[i].y - c.points[k].second) < 1e-7) {
          used[k] = found = true;
        }
      }
      EXPECT_TRUE(found) << c.name << ": (" << out[i].x << ", " << out[i].y << ")";
    }
    if (n == 1) {
      // With a single root the second slot must be left alone.
      EXPECT_EQ(out[1].x, -9.0) << c.name;
    }
  }
}

TEST_F(PlaneGeometryTest, LineMeetsCircleRecordInWorldCoordinates) {
  setResults(-9, -9, -9, -9);
  // The fields are the caller's word 3, the centre (5, 0) and the radius 2, so the line y = 0 cuts
  // at x 3 and 7. The order of the two results is not fixed, hence the minimum and maximum.
  const CircleRecord circle{3, 5, 0, 2};
  ASSERT_EQ(intersect_line_with_circle({0, 1, 0}, circle), 2);
  const double xs[2] = {g_intersection_points.x1, g_intersection_points.x2};
  EXPECT_NEAR(std::fmin(xs[0], xs[1]), 3.0, kNear);
  EXPECT_NEAR(std::fmax(xs[0], xs[1]), 7.0, kNear);
  EXPECT_NEAR(g_intersection_points.y1, 0.0, kNear);
  EXPECT_NEAR(g_intersection_points.y2, 0.0, kNear);

  setResults(-9, -9, -9, -9);
  EXPECT_EQ(intersect_line_with_circle({0, 1, -2}, circle), 1);  // y = 2 touches the top
  expect_xy(g_intersection_points.x1, g_intersection_points.y1, 5, 2, "tangent");
  // A tangent fills only the first pair; the second still holds the value put in before.
  EXPECT_EQ(g_intersection_points.x2, -9.0);

  setResults(-9, -9, -9, -9);
  EXPECT_EQ(intersect_line_with_circle({0, 1, -3}, circle), 0);
  EXPECT_EQ(g_intersection_points.x1, -9.0);

  Conic conic{};
  circle_conic_xy(0, 0, 1, conic);
  // This form takes the conic first and the line second, the reverse of intersect_line_with_conic,
  // and leaves its points in the globals.
  EXPECT_EQ(intersect_into_result_points(conic, {1, 0, 0}), 2);
  EXPECT_NEAR(std::fabs(g_intersection_points.y1), 1.0, kNear);
  EXPECT_NEAR(g_intersection_points.y1, -g_intersection_points.y2, kNear);
}

struct TwoCircleCase {
  const char* name;
  double x1, y1, r1, x2, y2, r2;
  int want;
  std::vector<std::pair<double, double>> points;  // in any order
};

TEST_F(PlaneGeometryTest, TwoCirclesMeetTouchOrMiss) {
  // Two unit circles whose centres are 1 apart cross halfway, at a height of sqrt(1 - 0.25).
  const double h = std::sqrt(3.0) / 2;
  // Touching is decided with a tolerance in both directions: a gap of 1e-13 gives one point
  // instead of none, and an overlap of 1e-13 gives one instead of two. Circles with the same
  // centre give 0 whatever their radii, since there is no line of centres to work along. In the
  // oblique case (3, 4) is 5 away from both (0, 0) and (7, 1).
  const TwoCircleCase cases[] = {
      {"crossing", 0, 0, 1, 1, 0, 1, 2, {{0.5, h}, {0.5, -h}}},
      {"touching outside", 0, 0, 1, 2, 0, 1, 1, {{1, 0}}},
      {"touching inside", 0, 0, 2, 1, 0, 1, 1, {{2, 0}}},
      {"larger circle first", 0, 0, 3, 4, 0, 1, 1, {{3, 0}}},
      {"offset mostly in y", 2, 1, 1, 2, 2, 1, 2, {{2 + h, 1.5}, {2 - h, 1.5}}},
      {"touching along y", 0, 0, 1, 0, -2, 1, 1, {{0, -1}}},
      {"oblique", 0, 0, 5, 7, 1, 5, 2, {{3, 4}, {4, -3}}},
      {"touching with inexact sums", 0.1, 0.7, 0.3, 0.7, 0.7, 0.3, 1, {{0.4, 0.7}}},
      {"touching far from the origin", 1000, 1000, 1, 1002, 1000, 1, 1, {{1001, 1000}}},
      {"apart by less than the tolerance", 0, 0, 1, 2 + 1e-13, 0, 1, 1, {{1, 0}}},
      {"overlapping by less than the tolerance", 0, 0, 1, 2 - 1e-13, 0, 1, 1, {{1, 0}}},
      {"apart", 0, 0, 1, 3, 0, 1, 0, {}},
      {"one inside the other", 0, 0, 5, 1, 0, 1, 0, {}},
      {"concentric", 4, 4, 1, 4, 4, 2, 0, {}},
      {"concentric points", 4, 4, 0, 4, 4, 0, 0, {}},
  };
  for (const TwoCircleCase& c : cases) {
    setResults(-9, -9, -9, -9);
    const int n = intersect_two_circles(c.x1, c.y1, c.r1, c.x2, c.y2, c.r2);
    ASSERT_EQ(n, c.want) << c.name;
    const double got[2][2] = {{g_intersection_points.x1, g_intersection_points.y1},
                              {g_intersection_points.x2, g_intersection_points.y2}};
    if (n == 0) {
      EXPECT_EQ(got[0][0], -9.0) << c.name;
    }
    if (n == 1) expect_xy(got[0][0], got[0][1], c.points[0].first, c.points[0].second, c.name);
    if (n == 2) {
      // Finds out which expected point the first result is, and then requires the second result to
      // be the other one. Either order is accepted, but not the same point twice.
      const bool straight = std::fabs(got[0][0] - c.points[0].first) < 1e-7 &&
                            std::fabs(got[0][1] - c.points[0].second) < 1e-7;
      const auto& p = straight ? c.points[0] : c.points[1];
      const auto& q = straight ? c.points[1] : c.points[0];
      expect_xy(got[0][0], got[0][1], p.first, p.second, c.name);
      expect_xy(got[1][0], got[1][1], q.first, q.second, c.name);
    }
    // The record form gives the same.
    setResults(-9, -9, -9, -9);
    // The globals were refilled with -9 just before, so a match cannot come from what the first
    // call left behind.
    EXPECT_EQ(intersect_circle_records({0, c.x1, c.y1, c.r1}, {0, c.x2, c.y2, c.r2}), n) << c.name;
    if (n > 0) expect_xy(g_intersection_points.x1, g_intersection_points.y1, got[0][0], got[0][1], c.name);
  }
}

TEST_F(PlaneGeometryTest, MergeTakesTheMeanOfTheResultPoints) {
  setResults(1, 2, 3, 6);
  // The mean of (1, 2) and (3, 6) goes into the first slot.
  merge_intersection_points();
  expect_xy(g_intersection_points.x1, g_intersection_points.y1, 2, 4, "merged");
}

// ---- The current arc ----

TEST_F(PlaneGeometryTest, AngleWithinCurrentArcHandlesTheWrapThroughZero) {
  struct Case {
    double start, end, angle;
    int want;
  };
  // An arc from 350 to 10 degrees has its start above its end and contains 0, so a plain start <=
  // angle <= end test would reject 355 and 0. Both ends belong to the arc.
  const Case cases[] = {
      {350, 10, 0, 1},   {350, 10, 355, 1}, {350, 10, 10, 1},  {350, 10, 180, 0},
      {350, 10, 11, 0},  {350, 10, 349, 0}, {30, 90, 60, 1},   {30, 90, 30, 1},
      {30, 90, 90, 1},   {30, 90, 100, 0},  {30, 90, 0, 0},
  };
  for (const Case& c : cases) {
    loadArc(0, 0, 1, degrees(c.start), degrees(c.end));
    EXPECT_EQ(angle_within_current_arc(degrees(c.angle)), c.want)
        << c.start << "-" << c.end << " at " << c.angle;
  }
  loadArc(0, 0, 1, 1.0, 2.0);
  // The ends are widened by kArcAngleTolerance: half of it before the start still counts, twice of
  // it past the end does not.
  EXPECT_EQ(angle_within_current_arc(1.0 - kArcAngleTolerance / 2), 1);
  EXPECT_EQ(angle_within_current_arc(2.0 + 2 * kArcAngleTolerance), 0);
}

TEST_F(PlaneGeometryTest, KeepPointsOnCurrentArcDropsTheOthers) {
  // The upper half of the unit circle at (10, 0); the first point is at x 10.5, the second at 9.5.
  struct Case {
    const char* name;
    double y1, y2;
    int count;
    int want;
    double first_x, first_y;  // the first result point afterwards
  };
  // Only the angle from the centre counts, so the points need not be at radius 1. If the first
  // point is off, the second moves into its slot. That happens even if the second is off too, or
  // was not counted, so the slot means something only when the result is above 0. With a count of
  // 0 nothing moves.
  const Case cases[] = {
      {"both on", 0.5, 0.8, 2, 2, 10.5, 0.5},
      {"second off", 0.5, -0.8, 2, 1, 10.5, 0.5},
      {"first off", -0.5, 0.8, 2, 1, 9.5, 0.8},
      {"both off", -0.5, -0.8, 2, 0, 9.5, -0.8},
      {"only one, on", 0.5, -0.8, 1, 1, 10.5, 0.5},
      {"only one, off", -0.5, 0.8, 1, 0, 9.5, 0.8},
      {"none", -0.5, 0.8, 0, 0, 10.5, -0.5},
  };
  for (const Case& c : cases) {
    loadArc(10, 0, 1, 0, kPi);
    setResults(10.5, c.y1, 9.5, c.y2);
    EXPECT_EQ(keep_points_on_current_arc(c.count), c.want) << c.name;
    expect_xy(g_intersection_points.x1, g_intersection_points.y1, c.first_x, c.first_y, c.name);
  }
}

// ---- Segment extents ----

TEST_F(PlaneGeometryTest, PointWithinSegmentExtentAlongTheLongerAxis) {
  struct Case {
    const char* name;
    double x, y;
    PlanSegmentRecord segment;
    int want;
  };
  // Only the coordinate along the longer axis is tested, which is why (5, 100) passes for a
  // segment lying mostly in x. The tolerance follows the size of the coordinates: near 1e6 an
  // overshoot of 1e-5 passes and one of 1e-3 does not.
  const Case cases[] = {
      {"inside along x", 5, 100, {0, 0, 0, 10, 1}, 1},
      {"outside along x", 11, 0, {0, 0, 0, 10, 1}, 0},
      {"reversed ends", 5, 0, {0, 10, 1, 0, 0}, 1},
      {"on the reversed end", 10, 0, {0, 10, 1, 0, 0}, 1},
      {"on the forward end, by the tolerance", 10, 0, {0, 0, 0, 10, 1}, 1},
      {"inside along y", 100, 5, {0, 0, 0, 1, 10}, 1},
      {"outside along y (x would pass)", 0.5, 11, {0, 0, 0, 1, 10}, 0},
      {"just past the end, scaled tolerance", 1e6 + 1e-5, 0, {0, 0, 0, 1e6, 1}, 1},
      {"further past the end", 1e6 + 1e-3, 0, {0, 0, 0, 1e6, 1}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_within_segment_extent(c.x, c.y, c.segment), c.want) << c.name;
}

TEST_F(PlaneGeometryTest, SegmentDominantAxisPicksTheLongerExtent) {
  SegmentRecord segment{};
  segment_from_points({1, 2, 3}, {9, 4, 0}, segment);
  expect_point(segment.start, {1, 2, 3}, "start");
  expect_point(segment.end, {9, 4, 0}, "end");
  double low = 0;
  double high = 0;
  double value = 0;
  // The x extent is 8 and the y extent 2, so x is chosen, and value receives the x of the two
  // coordinates passed in.
  EXPECT_EQ(segment_dominant_axis(segment, 5, 7, low, high, value), 1);
  EXPECT_EQ(low, 1.0);
  EXPECT_EQ(high, 9.0);
  EXPECT_EQ(value, 5.0);

  segment_from_points({1, 2, 0}, {3, -8, 0}, segment);
  EXPECT_EQ(segment_dominant_axis(segment, 5, 7, low, high, value), 1);
  EXPECT_EQ(low, 2.0);
  // In spite of their names, low and high are the start and end values in the order of the
  // segment, not sorted: here 2 and then -8.
  EXPECT_EQ(high, -8.0);
  EXPECT_EQ(value, 7.0);

  // Too short for coordinates of its size.
  segment_from_points({1e6, 0, 0}, {1e6 + 1e-5, 0, 0}, segment);
  // An extent of 1e-5 at coordinates of 1e6 is too small to give an axis and yields 0; 1e-3 is
  // enough.
  EXPECT_EQ(segment_dominant_axis(segment, 0, 0, low, high, value), 0);
  segment_from_points({1e6, 0, 0}, {1e6 + 1e-3, 0, 0}, segment);
  EXPECT_EQ(segment_dominant_axis(segment, 0, 0, low, high, value), 1);
}

// ---- Bulges ----

TEST_F(PlaneGeometryTest, ArcFromBulgeOfASemicircle) {
  // A bulge is the tangent of a quarter of the included angle, so 1 means a half circle. Between
  // (0, 0) and (2, 0) that gives centre (1, 0) and radius 1.
  g_entity_point1 = Point3{0, 0, 0};
  g_entity_point2 = Point3{2, 0, 0};
  g_entity_centre.z = 4;
  g_entity_bulge = 1;
  ASSERT_EQ(arc_from_bulge(1, 1, 1), 1);
  expect_point(g_entity_centre, {1, 0, 4}, "centre, z untouched");
  EXPECT_NEAR(g_entity_radius, 1.0, kNear);
  EXPECT_NEAR(g_entity_start_angle, kPi, kNear);
  EXPECT_NEAR(g_entity_end_angle, 0.0, kNear);
  // The names refer to the current-entity record.
  EXPECT_EQ(&g_entity_centre, &g_current_entity.centre);

  // The sign gives the sense of travel. Arcs are stored counter-clockwise, so a negative bulge
  // exchanges the start and end angles.
  g_entity_bulge = -1;
  ASSERT_EQ(arc_from_bulge(1, 1, 1), 1);
  EXPECT_NEAR(g_entity_start_angle, 0.0, kNear);
  EXPECT_NEAR(g_entity_end_angle, kPi, kNear);
}

TEST_F(PlaneGeometryTest, ArcFromBulgeRoundTripsToTheSamePointsAndBulge) {
  struct Case {
    Point3 p1, p2;
    double bulge;
  };
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 0}, 0.5},   {{0, 0, 0}, {2, 0, 0}, -0.5}, {{1, 2, 0}, {-3, 5, 0}, 0.2},
      {{1, 2, 0}, {-3, 5, 0}, -2.5}, {{5, 5, 0}, {5, -1, 0}, 3.0},  {{-7, 3, 0}, {4, 4, 0}, -0.01},
  };
  for (const Case& c : cases) {
    g_entity_point1 = c.p1;
    g_entity_point2 = c.p2;
    g_entity_bulge = c.bulge;
    ASSERT_EQ(arc_from_bulge(1, 1, 1), 1);
    // The counter-clockwise arc from start to end: from p1 to p2 for a positive bulge, the
    // reverse for a negative one; its included angle gives back the bulge.
    const Point3& from = c.bulge > 0 ? c.p1 : c.p2;
    const Point3& to = c.bulge > 0 ? c.p2 : c.p1;
    double x = 0;
    double y = 0;
    current_arc_point_at(g_entity_start_angle, x, y);
    expect_xy(x, y, from.x, from.y, "start point");
    current_arc_point_at(g_entity_end_angle, x, y);
    expect_xy(x, y, to.x, to.y, "end point");
    // The end angle can be the smaller one when the arc passes through 0, so a turn is added
    // before the angle is divided by four. For a bulge of 3 the sweep is about 5.0 radians, more
    // than half a circle.
    double sweep = g_entity_end_angle - g_entity_start_angle;
    if (sweep < 0) sweep += kTwoPi;
    EXPECT_NEAR(std::tan(sweep / 4), std::fabs(c.bulge), 1e-9) << c.bulge;
  }
}

TEST_F(PlaneGeometryTest, ArcFromBulgeComputesOnlyWhatIsAsked) {
  g_entity_point1 = Point3{0, 0, 0};
  g_entity_point2 = Point3{2, 0, 0};
  g_entity_bulge = 1;
  // The values of -5 mark what must not be computed: the radius is asked for and replaced, while
  // the start angle has to keep its -5.
  g_entity_radius = -5;
  g_entity_start_angle = -5;
  // Each pending flag is cleared when its part has been computed. Asking for the radius alone
  // therefore clears two of them and leaves the one for the angles.
  g_bulge_centre_pending = g_bulge_radius_pending = g_bulge_angles_pending = 1;
  ASSERT_EQ(arc_from_bulge(0, 1, 0), 1);
  EXPECT_EQ(g_bulge_centre_pending, 0);  // the centre is needed for the radius
  EXPECT_EQ(g_bulge_radius_pending, 0);
  EXPECT_EQ(g_bulge_angles_pending, 1);
  EXPECT_NEAR(g_entity_radius, 1.0, kNear);
  EXPECT_EQ(g_entity_start_angle, -5.0);

  // A straight segment has no arc: nothing changes.
  g_entity_bulge = 0;
  g_entity_centre = Point3{7, 7, 7};
  EXPECT_EQ(arc_from_bulge(1, 1, 1), 0);
  expect_point(g_entity_centre, {7, 7, 7}, "unchanged");
  EXPECT_EQ(g_bulge_angles_pending, 1);
}

// ---- Nearest candidate ----

struct Candidates {
  // Passed to the search as its context. The list asked records each candidate and term requested,
  // which makes an early exit visible to the test.
  std::vector<std::vector<Point3>> points;  // per candidate, per term; NaN x means none
  NearestTermRecord targets[3];
  std::vector<std::pair<int, int>> asked;
};

// Gives the point of candidate i for term j and, through record, the target to measure it from. A
// null return tells the search to give the candidate up. Both pointers lead into the Candidates
// object, which outlives the search.
const Point3* candidate_term(int i, int j, const NearestTermRecord** record, void* context) {
  auto* c = static_cast<Candidates*>(context);
  c->asked.emplace_back(i, j);
  *record = &c->targets[j];
  const Point3& p = c->points[i][j];
  return std::isnan(p.x) ? nullptr : &p;
}

TEST_F(PlaneGeometryTest, NearestByCallbackSumsTermsAndAbandonsEarly) {
  const double none = std::nan("");
  Candidates c;
  c.targets[0] = {0, {0, 0, 0}};
  c.targets[1] = {0, {10, 0, 0}};
  c.points = {
      {{1, 0, 0}, {10, 2, 0}},     // 1 + 4 = 5
      {{0, 3, 0}, {10, 0, 0}},     // 9 reaches 5 at the first term
      {{none, 0, 0}, {10, 0, 0}},  // abandoned
      {{0, 1, 99}, {11, 0, 0}},    // 1 + 1 = 2 (z does not count): the best
      {{1, 0, 0}, {10, 1, 0}},     // 1 + 1 = 2: a tie keeps the earlier
  };
  // The result is a 0-based index. Candidate 3 has the sum 2, and candidate 4 only equals it, so
  // the earlier one stays.
  EXPECT_EQ(nearest_by_callback(5, 2, candidate_term, &c), 3);
  // Candidate 1 was dropped after its first term, candidate 4 after its second (2 >= 2).
  EXPECT_EQ(std::count(c.asked.begin(), c.asked.end(), std::make_pair(1, 1)), 0);
  // After its first term candidate 4 stands at 1, still below the best sum of 2, so its second
  // term has to be asked for.
  EXPECT_EQ(std::count(c.asked.begin(), c.asked.end(), std::make_pair(4, 1)), 1);

  Candidates all_none;
  all_none.targets[0] = {0, {0, 0, 0}};
  all_none.points = {{{none, 0, 0}}, {{none, 0, 0}}};
  // The same -1 answers three situations: every candidate gave null, there were no candidates, or
  // there was no callback.
  EXPECT_EQ(nearest_by_callback(2, 1, candidate_term, &all_none), -1);
  EXPECT_EQ(nearest_by_callback(0, 1, candidate_term, &all_none), -1);
  EXPECT_EQ(nearest_by_callback(2, 1, nullptr, nullptr), -1);
}

// ---- Nearest point of the current circle or arc in a view ----

Vector3 unit(double x, double y, double z) {
  Vector3 v{x, y, z};
  // Normalises in place, with the same vector as source and target.
  vec_normalize(v, v);
  return v;
}

// The circle or arc loaded into the current-entity record, in its own frame.
struct CurrentCurve {
  // The extrusion is the normal of the curve's plane. Centre, elevation and angles are measured in
  // the frame derived from it, not in world coordinates, and the angles matter only when arc is
  // true.
  Vector3 extrusion;
  double cx, cy, elevation, radius;
  bool arc;
  double start, end;
};

class NearestPointTest : public PlaneGeometryTest {
 protected:
  void SetUp() override {
    PlaneGeometryTest::SetUp();
    reset_frames_state();
    reset_coordinate_system_state();
    reset_viewport_record_state();
    setView({0, 0, 1});
    // Points at a member of the fixture, so TearDown resets the viewport state while that member
    // still exists.
    g_current_viewport = &viewport_;
  }
  void TearDown() override {
    reset_viewport_record_state();
    reset_coordinate_system_state();
    reset_frames_state();
    PlaneGeometryTest::TearDown();
  }

  // Display coordinates: the view direction is display +z.
  void setView(const Vector3& direction) {
    // The direction and both matrices have to change together, and the valid mark tells readers
    // that display_to_world matches. The tests pass only directions of length 1.
    viewport_.view_direction = direction;
    world_to_normal_frame_matrix(viewport_.world_to_display, direction);
    normal_frame_to_world_matrix(viewport_.display_to_world, direction);
    viewport_.display_to_world_valid = kMatrixValid;
  }

  static void load(const CurrentCurve& c) {
    g_current_entity.type = c.arc ? kCoreArc : kCoreCircle;
    g_entity_extrusion = c.extrusion;
    // The z of the centre stays 0; the height of the plane is given separately as the elevation.
    g_entity_centre = Point3{c.cx, c.cy, 0};
    g_entity_elevation = c.elevation;
    g_entity_radius = c.radius;
    g_entity_start_angle = c.start;
    g_entity_end_angle = c.end;
  }

  // The world point of the curve at the angle.
  static Point3 curvePoint(const CurrentCurve& c, double angle) {
    // Builds the point in the entity's own frame, with the elevation as z, and then carries it
    // into the world with the matrix of the extrusion.
    TransformMatrix to_world;
    normal_frame_to_world_matrix(to_world, c.extrusion);
    const Point3 local{c.cx + c.radius * std::cos(angle), c.cy + c.radius * std::sin(angle),
                       c.elevation};
    Point3 world;
    transform_point(world, local, to_world, 1);
    return world;
  }

  // Squared distance across the view direction between two world points.
  double apparent(const Point3& a, const Point3& b) const {
    // In display coordinates z is the depth along the view, so leaving it out gives the distance
    // as it appears on the screen. It stays squared, since it is only ever compared.
    Point3 da;
    Point3 db;
    transform_point(da, a, viewport_.world_to_display, 1);
    transform_point(db, b, viewport_.world_to_display, 1);
    return (da.x - db.x) * (da.x - db.x) + (da.y - db.y) * (da.y - db.y);
  }

  // The least apparent distance from the point to the curve, by sampling and refining.
  double bruteForceLeast(const CurrentCurve& c, const Point3& world_point) const {
    double from = 0;
    double sweep = kTwoPi;
    if (c.arc) {
      from = c.start;
      sweep = c.end - c.start;
      // An arc from 300 to 60 degrees gives -240, which becomes a sweep of 120 by adding a turn.
      if (sweep <= 0) sweep += kTwoPi;
    }
    // Samples both ends and 19999 angles between them. The minimum of a coarse scan lies within
    // one step of the best sample, so only the two neighbouring steps are refined.
    const int n = 20000;
    int best = 0;
    double best_d = 1e300;
    for (int i = 0; i <= n; ++i) {
      const double d = apparent(curvePoint(c, from + sweep * i / n), world_point);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    // Clamped to 0 and n, so that the bracket does not run past the ends of an arc.
    double lo = from + sweep * std::max(0, best - 1) / n;
    double hi = from + sweep * std::min(n, best + 1) / n;
    // Each pass keeps about 0.618 of the bracket, so 100 passes shrink it far below the resolution
    // of a double.
    for (int k = 0; k < 100; ++k) {  // golden-section search on the bracket
      const double m1 = lo + (hi - lo) * 0.381966;
      const double m2 = hi - (hi - lo) * 0.381966;
      if (apparent(curvePoint(c, m1), world_point) < apparent(curvePoint(c, m2), world_point))
        hi = m2;
      else
        lo = m1;
    }
    // The search only approaches the ends of its bracket, so the best sample is kept as a
    // candidate for cases where the end of an arc is itself the nearest point.
    return std::min(best_d, apparent(curvePoint(c, (lo + hi) / 2), world_point));
  }

  // Checks that the result (normal frame) lies on the curve's plane and circle.
  static void expectOnCurve(const CurrentCurve& c, const Point3& result, const std::string& what) {
    // The result comes back in the normal frame, so it is taken to the world and then into the
    // curve's frame, where it must have the right height and distance from the centre. Whether it
    // lies within an arc's angles is not checked here.
    Point3 world;
    normal_to_world_point(result, world);
    TransformMatrix to_entity;
    world_to_normal_frame_matrix(to_entity, c.extrusion);
    Point3 local;
    transform_point(local, world, to_entity, 1);
    EXPECT_NEAR(local.z, c.elevation, 1e-9) << what;
    EXPECT_NEAR(std::hypot(local.x - c.cx, local.y - c.cy), c.radius, 1e-9) << what;
  }

  ViewportRecord viewport_{};
};

TEST_F(NearestPointTest, PlanViewGoesTowardThePoint) {
  const CurrentCurve circle{{0, 0, 1}, 2, 3, 4, 5, false, 0, 0};
  load(circle);
  Point3 out{};
  // The offset from the centre is (6, 8), of length 10; scaled to the radius 5 it becomes (3, 4),
  // giving (5, 7). The point's own z of 9 plays no part.
  nearest_point_on_current_entity({2 + 6, 3 + 8, 9}, out);
  expect_point(out, {5, 7, 4}, "toward the point, at the elevation");
  // At the centre itself no direction is nearer than another, so a fixed one is used: (2 + 5, 3).
  nearest_point_on_current_entity({2, 3, 4}, out);
  expect_point(out, {7, 3, 4}, "from the centre: the display's x direction");

  CurrentCurve dot = circle;
  dot.radius = 0;
  load(dot);
  nearest_point_on_current_entity({9, 9, 0}, out);
  expect_point(out, {2, 3, 4}, "a circle of no radius is its centre");
}

TEST_F(NearestPointTest, PlanViewOfAnArcTakesTheNearerEndWhenOffTheArc) {
  const CurrentCurve quarter{{0, 0, 1}, 0, 0, 0, 1, true, 0, kHalfPi};
  load(quarter);
  struct Case {
    const char* name;
    Point3 point, want;
  };
  const double h = std::sqrt(0.5);
  // For a point off the arc the two ends compete: from (-1, -0.1) the end (0, 1) is at squared
  // distance 2.21 and the start (1, 0) at 4.01. From (0.1, -2) the start wins with 4.81 against
  // 9.01.
  const Case cases[] = {
      {"on the arc", {3, 3, 0}, {h, h, 0}},
      {"behind, nearer the end", {-1, -0.1, 0}, {0, 1, 0}},
      {"behind, nearer the start", {0.1, -2, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Point3 out{};
    nearest_point_on_current_entity(c.point, out);
    expect_point(out, c.want, c.name);
  }
}

TEST_F(NearestPointTest, FaceOnInATiltedCoordinateSystem) {
  // X (1, 0, 0) and Y (0, 0.6, 0.8): the normal is (0, -0.8, 0.6). The entity lies in that
  // system, and the view looks straight down its normal.
  g_current_coordsys->x_axis = Vector3{1, 0, 0};
  g_current_coordsys->y_axis = Vector3{0, 0.6, 0.8};
  // The matrices are derived from the axes, so this has to follow both assignments and come before
  // any use of the normal frame.
  update_coordinate_system_matrices();
  const Vector3 normal{0, -0.8, 0.6};
  setView(normal);
  load({normal, 1, 2, 3, 2, false, 0, 0});
  Point3 out{};
  // The point is given in the normal frame as well. Its offset (3, 4) has length 5, and the radius
  // 2 scales it to (1.2, 1.6).
  nearest_point_on_current_entity({1 + 3, 2 + 4, 3}, out);
  expect_point(out, {1 + 1.2, 2 + 1.6, 3}, "in the normal frame");
}

TEST_F(NearestPointTest, ObliqueViewsMatchTheLeastApparentDistance) {
  struct Case {
    const char* name;
    Vector3 view;
    CurrentCurve curve;
    Point3 point;  // world; the world system is current
  };
  const Vector3 front = unit(0, -1, 1);
  const Vector3 iso = unit(1, 1, 1);
  // Seen at an angle the circle appears as an ellipse, and the point nearest on the screen is
  // generally not the one toward the point in the circle's plane. Expected points are therefore
  // not written down but replaced by a numerical search. The rows vary the view, the tilt of the
  // curve and the extent of the arc.
  const Case cases[] = {
      {"front view, right", front, {{0, 0, 1}, 0, 0, 0, 2, false, 0, 0}, {3, 1, 0}},
      {"front view, lower left", front, {{0, 0, 1}, 0, 0, 0, 2, false, 0, 0}, {-1, -3, 0}},
      {"front view, far side", front, {{0, 0, 1}, 0, 0, 0, 2, false, 0, 0}, {0.5, 5, 0}},
      {"front view, point raised", front, {{0, 0, 1}, 0, 0, 0, 2, false, 0, 0}, {-2.5, 0.5, 4}},
      {"isometric, moved and raised", iso, {{0, 0, 1}, 4, -2, 1, 3, false, 0, 0}, {10, 0, 0}},
      {"isometric, upright circle", iso, {{1, 0, 0}, 1, 1, 2, 1.5, false, 0, 0}, {0, 5, 5}},
      {"plan view, tilted circle", {0, 0, 1}, {unit(0, 0.6, 0.8), 0, 0, 0, 2, false, 0, 0},
       {5, 5, 0}},
      {"seen from below", {0, 0, -1}, {{0, 0, 1}, 0, 0, 0, 1, false, 0, 0}, {3, 4, 0}},
      {"front view, arc, on it", front, {{0, 0, 1}, 0, 0, 0, 2, true, 0, kPi}, {1, 3, 0}},
      {"front view, arc, off it", front, {{0, 0, 1}, 0, 0, 0, 2, true, 0, kHalfPi}, {-3, -3, 0}},
      {"isometric, arc through 0", iso, {{0, 0, 1}, 0, 0, 0, 2, true, degrees(300), degrees(60)},
       {4, 0.5, 0}},
  };
  for (const Case& c : cases) {
    setView(c.view);
    load(c.curve);
    Point3 out{};
    nearest_point_on_current_entity(c.point, out);
    // Being on the curve is checked first, because a point off it could also appear close. Then
    // the distances are compared rather than the points, so the function may choose either of two
    // equally near ones.
    expectOnCurve(c.curve, out, c.name);
    EXPECT_NEAR(apparent(out, c.point), bruteForceLeast(c.curve, c.point), 1e-9) << c.name;
  }
}

TEST_F(NearestPointTest, EdgeOnViewTakesTheSideTowardTheViewerThenTheArc) {
  // Looking along +Y: display x is world x and the viewer is on the -Y side of the circle.
  struct Case {
    const char* name;
    CurrentCurve curve;
    Point3 point, want;
  };
  const CurrentCurve circle{{0, 0, 1}, 0, 0, 0, 1, false, 0, 0};
  // The circle is seen as a segment from x -1 to 1, and the point's y of 7 is depth that does not
  // count. At x 0.6 two points, y -0.8 and 0.8, look the same; the one facing the viewer is taken
  // unless the arc holds only the other. The x of 3 is cut back to the end at 1. In the last row
  // neither point at x -0.5 is on the arc, so the end at 45 degrees wins, its x of 0.707 being
  // nearer than 1.
  const Case cases[] = {
      {"near side", circle, {0.6, 7, 0}, {0.6, -0.8, 0}},
      {"beyond the end of the segment", circle, {3, 7, 0}, {1, 0, 0}},
      {"arc on the near side", {{0, 0, 1}, 0, 0, 0, 1, true, kPi, 0}, {0.6, 7, 0}, {0.6, -0.8, 0}},
      {"arc on the far side", {{0, 0, 1}, 0, 0, 0, 1, true, 0, kPi}, {0.6, 7, 0}, {0.6, 0.8, 0}},
      {"arc on neither side: nearer end", {{0, 0, 1}, 0, 0, 0, 1, true, 0, kPi / 4}, {-0.5, 7, 0},
       {std::sqrt(0.5), std::sqrt(0.5), 0}},
  };
  setView({0, -1, 0});
  for (const Case& c : cases) {
    load(c.curve);
    Point3 out{};
    nearest_point_on_current_entity(c.point, out);
    expect_point(out, c.want, c.name);
  }
}

TEST_F(NearestPointTest, EdgeOnCircleWithoutRadiusIsReported) {
  setView({0, -1, 0});
  // Seen edge-on, a radius of 0 leaves a segment without length. The centre is still the answer,
  // but unlike the face-on case above, a report is expected with it.
  load({{0, 0, 1}, 2, 3, 0, 0, false, 0, 0});
  Point3 out{};
  nearest_point_on_current_entity({5, 5, 0}, out);
  expect_point(out, {2, 3, 0}, "the centre");
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(NearestPointTest, WithoutAViewportThePlanViewIsUsedAndReported) {
  // Undoes what SetUp installed, so the function has no view direction to work with.
  g_current_viewport = nullptr;
  load({{0, 0, 1}, 0, 0, 0, 2, false, 0, 0});
  Point3 out{};
  nearest_point_on_current_entity({0, -5, 0}, out);
  expect_point(out, {0, -2, 0}, "plan");
  // Only the presence of a report is required; how many are raised on the way is left open.
  EXPECT_GE(takeReports().size(), 1u);
}

}  // namespace
}  // namespace tracery
