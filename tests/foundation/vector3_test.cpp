/*
 * Checks point and vector arithmetic, plane building, line-plane intersection and the choice of an
 * X axis for a normal against values worked out by hand. Functions that can refuse answer 0 for
 * success and -1 for refusal, and the tests also fix what the output holds after a refusal. That
 * differs by function: normalising leaves it alone, while the plane normal of three points falls
 * back to world Z. Exact comparison is used where the results are exact doubles, a tolerance where
 * a square root or a sine comes in.
 */
#include "foundation/vector3.h"

#include <cmath>
#include <initializer_list>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class VectorTest : public TraceryTest {};

// The tolerance applies to each component separately, not to the distance. The EXPECT form lets
// all three components report when a point is wrong.
void expect_point_near(const Point3& actual, const Point3& expected, double tol = 1e-12) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST_F(VectorTest, NormalizeGivesUnitVectorOrRefusesShortOnesLeavingOutAlone) {
  struct Case {
    Point3 in;
    int result;
    Point3 expected;  // for a refusal: the sentinel that must survive
  };
  // Not a unit vector, so it can't be mistaken for a result of normalising.
  const Point3 sentinel = {7.0, 8.0, 9.0};
  // The limit is on the squared length: 1e-5 squares to 1e-10 and passes, 1e-11 squares to 1e-22
  // and is refused.
  const Case cases[] = {
      {{3.0, 4.0, 0.0}, 0, {0.6, 0.8, 0.0}},
      {{0.0, 0.0, -2.5}, 0, {0.0, 0.0, -1.0}},
      {{1e-5, 0.0, 0.0}, 0, {1.0, 0.0, 0.0}},  // short but well above the tolerance
      {{0.0, 0.0, 0.0}, -1, sentinel},
      {{1e-11, 0.0, 0.0}, -1, sentinel},  // squared length below the tolerance
  };
  for (const Case& c : cases) {
    // Reset for each case, so that an output left by an earlier success can't hide a write during
    // a refusal.
    Point3 out = sentinel;
    EXPECT_EQ(vec_normalize(out, c.in), c.result) << c.in.x << " " << c.in.y << " " << c.in.z;
    if (c.result == 0) expect_point_near(out, c.expected);
    else EXPECT_TRUE(vec_equal(out, sentinel));
  }
  // Input and output are the same object here. The length, 5, has to be known before a component
  // is overwritten, giving -3/5 and 4/5.
  Point3 same = {0.0, -3.0, 4.0};
  ASSERT_EQ(vec_normalize(same, same), 0);
  expect_point_near(same, {0.0, -0.6, 0.8});
}

TEST_F(VectorTest, UnitBetweenPointsFromSecondToFirstAndKeepsDifferenceWhenTooShort) {
  Point3 out;
  // First minus second is (3, 4, 0) with length 5, hence (0.6, 0.8, 0). Swapped arguments would
  // flip the signs.
  ASSERT_EQ(vec_unit_between(out, {4.0, 6.0, 1.0}, {1.0, 2.0, 1.0}), 0);
  expect_point_near(out, {0.6, 0.8, 0.0});
  // The output still holds (0.6, 0.8, 0) from the call above, so finding zero in it shows that the
  // difference is written even though the answer is -1.
  EXPECT_EQ(vec_unit_between(out, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}), -1);
  EXPECT_TRUE(vec_equal(out, g_zero_point));
}

TEST_F(VectorTest, NearlyEqualIsRelativeForLargePointsAndAbsoluteForTinyOnes) {
  struct Case {
    Point3 a;
    Point3 b;
    int equal;
  };
  // For the tiny pair a relative test would give 4e-24 / 1e-24 = 4, far from equal, so the answer
  // 1 proves that the division is skipped at that size.
  const Case cases[] = {
      // 1e-6 / 1e12 is a relative squared difference of 1e-18: too far apart.
      {{1e6, 0.0, 0.0}, {1e6 + 1e-3, 0.0, 0.0}, 0},
      // 1e-10 / 1e12: close enough.
      {{1e6, 0.0, 0.0}, {1e6 + 1e-5, 0.0, 0.0}, 1},
      // Tiny points compare their plain squared distance (4e-24), although relative to their
      // size they are far apart.
      {{1e-12, 0.0, 0.0}, {-1e-12, 0.0, 0.0}, 1},
      {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, 1},
      {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.001}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vec_nearly_equal(c.a, c.b), c.equal) << c.a.x << " vs " << c.b.x << ", " << c.b.z;
    // The answer must not depend on which of the two points comes first.
    EXPECT_EQ(vec_nearly_equal(c.b, c.a), c.equal);
  }
}

TEST_F(VectorTest, ComparisonsAgainstAbsoluteToleranceAndBound) {
  // Offsets of 5e-11 pass and 1e-9 fails, which places the default tolerance between them.
  EXPECT_TRUE(vec_equal_tol({1.0, 2.0, 3.0}, {1.0 + 5e-11, 2.0 - 5e-11, 3.0}));
  EXPECT_FALSE(vec_equal_tol({1.0, 2.0, 3.0}, {1.0, 2.0, 3.0 + 1e-9}));
  // Doubles near 3 are about 4.4e-16 apart, so adding 1e-15 does give a different number, and the
  // exact comparison has to see it.
  EXPECT_FALSE(vec_equal({1.0, 2.0, 3.0}, {1.0, 2.0, 3.0 + 1e-15}));
  // The bound is inclusive and applies to the magnitude of each coordinate: -2.0 and 2.0 both pass
  // for 2.0, while a single -2.01 fails the point.
  EXPECT_TRUE(vec_within_bound({-2.0, 2.0, 0.5}, 2.0));
  EXPECT_FALSE(vec_within_bound({-2.0, 2.0, -2.01}, 2.0));
}

TEST_F(VectorTest, ArithmeticAndCrossProductAllowOutputToBeAnInput) {
  const Point3 a = {1.0, 2.0, 3.0};
  const Point3 b = {-4.0, 0.5, 2.0};
  Point3 out;
  // 2 * (1, 2, 3) - (-4, 0.5, 2) = (6, 3.5, 4). These values are exact in binary, so the
  // comparison needs no tolerance.
  vec_combine(out, 2.0, a, -1.0, b);
  EXPECT_TRUE(vec_equal(out, {6.0, 3.5, 4.0}));
  EXPECT_DOUBLE_EQ(vec_dot(a, b), -4.0 + 1.0 + 6.0);
  double dot = 0.0;
  vec_dot_into(&dot, a, b);
  EXPECT_DOUBLE_EQ(dot, 3.0);
  EXPECT_DOUBLE_EQ(point_distance({1.0, 1.0, 1.0}, {4.0, 5.0, 1.0}), 5.0);

  vec_cross(out, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  EXPECT_TRUE(vec_equal(out, {0.0, 0.0, 1.0}));
  // Works out to (2.5, -14, 8.5).
  const Point3 expected = {2.0 * 2.0 - 0.5 * 3.0, -4.0 * 3.0 - 2.0 * 1.0, 0.5 * 1.0 - (-4.0) * 2.0};
  vec_cross(out, a, b);
  EXPECT_TRUE(vec_equal(out, expected));
  // With the output as an input, storing x at once would put 2.5 where the y and z components
  // still need the old 1.0. The function must finish its reads before it writes.
  Point3 first = a;
  vec_cross(first, first, b);
  EXPECT_TRUE(vec_equal(first, expected));
  // The second operand is tried on its own, because an order of writes that spares the first
  // operand may still spoil this one.
  Point3 second = b;
  vec_cross(second, a, second);
  EXPECT_TRUE(vec_equal(second, expected));
  Point3 sum = a;
  vec_add(sum, sum, sum);
  EXPECT_TRUE(vec_equal(sum, {2.0, 4.0, 6.0}));
}

TEST_F(VectorTest, CoordinateHelpersRoundTrip) {
  double x = 1.5;
  double y = -2.0;
  double z = 8.0;
  Point3 p;
  point_from_coords(p, &x, &y, &z);
  Point3 q;
  point_set(q, 1.5, -2.0, 8.0);
  EXPECT_TRUE(vec_equal(p, q));
  double rx = 0.0;
  double ry = 0.0;
  double rz = 0.0;
  point_to_coords(&rx, &ry, &rz, p);
  EXPECT_EQ(rx, 1.5);
  EXPECT_EQ(ry, -2.0);
  EXPECT_EQ(rz, 8.0);
  // Coordinate indexes start at 0, so 1 is y and 2 is z.
  EXPECT_EQ(point_coord(p, 1), -2.0);
  EXPECT_EQ(point_coord(p, 2), 8.0);
}

TEST_F(VectorTest, ArbitraryAxisFollowsTheWorldAxisRule) {
  struct Case {
    Vector3 normal;
    Vector3 x_axis;
  };
  const double s = 1.0 / std::sqrt(3.0);
  // A normal near world Z takes world Y cross the normal, others take world Z cross the normal,
  // and the result is normalised. For (0, 0, -1) the first rule gives (-1, 0, 0); for (s, s, s)
  // the second gives (-s, s, 0), which scales to (-1/√2, 1/√2, 0).
  const Case cases[] = {
      {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}},
      {{0.0, 0.0, -1.0}, {-1.0, 0.0, 0.0}},
      {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
      {{0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}},
      {{s, s, s}, {-1.0 / std::sqrt(2.0), 1.0 / std::sqrt(2.0), 0.0}},
  };
  for (const Case& c : cases) {
    Vector3 x;
    ASSERT_EQ(arbitrary_axis(x, c.normal), 0);
    expect_point_near(x, c.x_axis);
    EXPECT_NEAR(vec_dot(x, c.normal), 0.0, 1e-15);
  }
  Vector3 x;
  EXPECT_EQ(arbitrary_axis(x, g_zero_point), -1);
}

TEST_F(VectorTest, NormalsEitherSideOfTheLimitGetFramesAQuarterTurnApart) {
  // The two x values differ by about 2e-9 / 64, or 3e-11, yet each falls under a different rule.
  const double below = g_arbitrary_axis_limit * (1.0 - 1e-9);
  const double above = g_arbitrary_axis_limit * (1.0 + 1e-9);
  // The z component is chosen to make the normal a unit vector.
  const Vector3 n_below = {below, 0.0, std::sqrt(1.0 - below * below)};
  const Vector3 n_above = {above, 0.0, std::sqrt(1.0 - above * above)};
  Vector3 x_below;
  Vector3 x_above;
  // Below the limit the axis is close to world X, (1, 0, -0.016); above it the axis is (0, 1, 0).
  ASSERT_EQ(arbitrary_axis(x_below, n_below), 0);
  ASSERT_EQ(arbitrary_axis(x_above, n_above), 0);
  EXPECT_NEAR(vec_dot(x_below, x_above), 0.0, 0.05);  // about 90 degrees

  // The normals are almost the same point, so distance alone can't tell whether two normals share
  // a frame. That is why points_coincide must answer 0 here.
  EXPECT_LT(point_distance(n_below, n_above), 1e-10);
  EXPECT_EQ(points_coincide(n_below, n_above), 0);
}

TEST_F(VectorTest, PointsCoincideWhenTheyGiveTheSameFrame) {
  struct Case {
    Vector3 a;
    Vector3 b;
    int coincide;
  };
  // Both conditions must hold: a squared distance small enough, and the same side of the limit.
  // The last pair is only 2e-12 apart, but its x values lie on either side of 1/64.
  const Case cases[] = {
      {{0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, 1},
      {{0.0, -0.0, 1.0}, {-0.0, 0.0, 1.0}, 1},             // signed zeros are equal
      {{0.0, 0.0, 1.0}, {1e-12, 0.0, 1.0}, 1},             // close, same side of the limit
      {{0.6, 0.8, 0.0}, {0.6, 0.8 + 1e-12, 0.0}, 1},       // close, both far from world Z
      {{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, 0},              // far apart
      {{0.0, 0.0, 1.0}, {1e-9, 0.0, 1.0}, 0},              // squared distance 1e-18: too far
      {{1.0 / 64.0 - 1e-12, 0.0, 1.0}, {1.0 / 64.0 + 1e-12, 0.0, 1.0}, 0},  // across the limit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(points_coincide(c.a, c.b), c.coincide) << c.a.x << "," << c.a.y << " / " << c.b.x << "," << c.b.y;
  }
}

TEST_F(VectorTest, PlaneNormalOfPointsIsTheSineWeightedNormalOrWorldZWhenInALine) {
  Vector3 n;
  // The edges from the first point have lengths 2 and 3 but meet at a right angle, so the normal
  // has length 1: edge lengths drop out and only the angle counts.
  ASSERT_EQ(plane_normal_of_points(n, {1.0, 1.0, 0.0}, {3.0, 1.0, 0.0}, {1.0, 4.0, 0.0}), 0);
  expect_point_near(n, {0.0, 0.0, 1.0});
  // 30 degrees at the first point: the normal's length is the sine, 0.5.
  ASSERT_EQ(plane_normal_of_points(n, g_zero_point, {0.0, 2.0, 0.0}, {0.0, std::sqrt(3.0), 1.0}), 0);
  expect_point_near(n, {0.5, 0.0, 0.0});

  struct Bad {
    Point3 a, b, c;
  };
  const Bad bad[] = {
      {{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {3.0, 3.0, 3.0}},  // in a line
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {3.0, 0.0, 0.0}},  // two points coincide
  };
  for (const Bad& c : bad) {
    // Overwritten before each call, so that world Z can only come from the refused call itself.
    n = {5.0, 5.0, 5.0};
    EXPECT_EQ(plane_normal_of_points(n, c.a, c.b, c.c), -1);
    EXPECT_TRUE(vec_equal(n, {0.0, 0.0, 1.0}));
  }
}

TEST_F(VectorTest, PlanesFromPointsNormalsAndDirections) {
  PlaneRecord plane;
  // The given normal has length 2 and is stored as a unit vector. A point p on the plane satisfies
  // normal · p + d = 0, so z = 5 gives d = -5.
  ASSERT_EQ(plane_from_point_and_normal(plane, {4.0, -1.0, 5.0}, {0.0, 0.0, 2.0}), 0);
  expect_point_near(plane.normal, {0.0, 0.0, 1.0});
  EXPECT_DOUBLE_EQ(plane.d, -5.0);

  ASSERT_EQ(plane_from_three_points(plane, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}), 0);
  const double s = 1.0 / std::sqrt(3.0);
  expect_point_near(plane.normal, {s, s, s});
  EXPECT_NEAR(plane.d, -s, 1e-15);
  // Each of the three defining points must satisfy the plane equation, which ties the sign of d to
  // the direction of the normal.
  for (const Point3& p : {Point3{1.0, 0.0, 0.0}, Point3{0.0, 1.0, 0.0}, Point3{0.0, 0.0, 1.0}})
    EXPECT_NEAR(vec_dot(plane.normal, p) + plane.d, 0.0, 1e-15);

  // The normal is the first direction cross the second: Y cross X is -Z, and with the point at z =
  // 2 that makes d = +2.
  ASSERT_EQ(plane_from_point_and_directions(plane, {0.0, 0.0, 2.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}), 0);
  expect_point_near(plane.normal, {0.0, 0.0, -1.0});
  EXPECT_DOUBLE_EQ(plane.d, 2.0);

  // No valid plane looks like this, so a partial write before a refusal would show.
  const PlaneRecord before = {{9.0, 9.0, 9.0}, 9.0};
  // The second normal could be normalised, but every component is too small to give a plane.
  for (const Vector3& normal : {Vector3{0.0, 0.0, 0.0}, Vector3{1e-10, -1e-10, 1e-10}}) {
    plane = before;
    EXPECT_EQ(plane_from_point_and_normal(plane, {1.0, 2.0, 3.0}, normal), -1);
    EXPECT_TRUE(vec_equal(plane.normal, before.normal));
    EXPECT_EQ(plane.d, before.d);
  }
  EXPECT_EQ(plane_from_three_points(plane, {0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}, {2.0, 4.0, 6.0}), -1);
}

TEST_F(VectorTest, LineMeetsPlaneUnlessParallel) {
  PlaneRecord plane;
  ASSERT_EQ(plane_from_point_and_normal(plane, {0.0, 0.0, 3.0}, {0.0, 0.0, 1.0}), 0);
  Point3 out;
  // The line climbs 1 in z per step and needs 3 steps: (1 + 3, 1 + 6, 3) = (4, 7, 3).
  ASSERT_EQ(intersect_line_with_plane(out, {1.0, 1.0, 0.0}, {1.0, 2.0, 1.0}, plane), 0);
  expect_point_near(out, {4.0, 7.0, 3.0});
  // The direction may point away from the plane: lines are unbounded.
  ASSERT_EQ(intersect_line_with_plane(out, {1.0, 1.0, 0.0}, {0.0, 0.0, -2.0}, plane), 0);
  // Reached at parameter -1.5 along the direction.
  expect_point_near(out, {1.0, 1.0, 3.0});
  // A direction without a z component never reaches the plane. The output then receives the line's
  // own point, replacing the (1, 1, 3) left by the call before.
  EXPECT_EQ(intersect_line_with_plane(out, {1.0, 1.0, 0.0}, {1.0, -1.0, 0.0}, plane), -1);
  EXPECT_TRUE(vec_equal(out, {1.0, 1.0, 0.0}));
}

TEST_F(VectorTest, RotationAboutAxisTurnsWorldAxesCounterClockwise) {
  AxisPair pair;
  EXPECT_EQ(&set_world_xy_axes(pair), &pair);
  EXPECT_TRUE(vec_equal(pair.x_axis, {1.0, 0.0, 0.0}));
  EXPECT_TRUE(vec_equal(pair.y_axis, {0.0, 1.0, 0.0}));

  struct Case {
    Vector3 axis;
    double angle;
    Vector3 x_axis;
    Vector3 y_axis;
  };
  const double s = 1.0 / std::sqrt(3.0);
  const double pi = std::acos(-1.0);
  // Each row gives where world X and world Y end up. A quarter turn about Z takes X to Y and Y to
  // -X; about Y it takes X to -Z and leaves Y alone.
  const Case cases[] = {
      {{0.0, 0.0, 1.0}, pi / 2, {0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}},
      {{1.0, 0.0, 0.0}, pi / 2, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
      {{0.0, 1.0, 0.0}, pi / 2, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}},
      // A third of a turn about the diagonal permutes the axes: X to Y, Y to Z.
      {{s, s, s}, 2 * pi / 3, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    rotation_about_axis(pair, c.axis, std::sin(c.angle), std::cos(c.angle));
    expect_point_near(pair.x_axis, c.x_axis);
    expect_point_near(pair.y_axis, c.y_axis);
  }
}

TEST_F(VectorTest, RotationWithSineAndCosineOfDifferentAnglesIsReported) {
  AxisPair pair;
  // Sine and cosine of one angle have squares that add to 1. Here they add to 0.5, so the pair
  // describes no rotation, and exactly one assertion report is expected.
  rotation_about_axis(pair, {0.0, 0.0, 1.0}, 0.5, 0.5);
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery
