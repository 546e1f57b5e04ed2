/*
 * Checks the value types for points, vectors, matrices, planes, arcs and lines, together with the
 * growing arrays built for them. Results are compared with hand-worked numbers, with an
 * independent form of the arbitrary-axis rule, or with a dense scan of candidate points. Much of
 * the code concerns what degenerate input does: zero vectors, singular matrices, parallel lines
 * and bad indices each have a defined result, and the tests record whether the output is left
 * alone or overwritten. Comparisons can depend on a global tolerance, which the fixture resets
 * around each test.
 */
#include "foundation/geometry_values.h"

#include <cmath>
#include <string>

#include "foundation/matrix.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

const double kPiValue = std::acos(-1.0);

class GeometryValuesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_geometry_values_state();
  }
  void TearDown() override {
    reset_geometry_values_state();
    TraceryTest::TearDown();
  }
};

void expect_near(const Point3d& actual, const Point3d& expected, double tol, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

void expect_near(const Vector3d& actual, const Vector3d& expected, double tol, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// The arbitrary-axis rule written out independently: world Y x N when both plan components of
// the unit normal are below 1/64, else world Z x N.
Vector3d reference_x_axis(const Vector3d& normal) {
  // The limit applies to the unit normal, so the length is taken out first: (0.1, 0, 10) has an x
  // of about 0.01 and counts as near Z, although 0.1 itself is above 1/64.
  const Vector3d n = normal.times(1.0 / normal.length());
  const bool near_z = std::fabs(n.x) < 1.0 / 64.0 && std::fabs(n.y) < 1.0 / 64.0;
  const Vector3d a = near_z ? Vector3d(0, 1, 0) : Vector3d(0, 0, 1);
  const Vector3d x = a.cross(n);
  return x.times(1.0 / x.length());
}

TEST_F(GeometryValuesTest, PointAndVectorArithmeticAllowOutputAsInput) {
  Point3d p(1, 2, 3);
  // The receiver is also the first operand, so the sum must not depend on a coordinate that has
  // already been overwritten.
  p.plusVector(p, Vector3d(1, 1, 1));
  expect_near(p, Point3d(2, 3, 4), 0.0);
  p.minusVector(p, Vector3d(2, 3, 4));
  EXPECT_TRUE(p.isEqualTo(g_origin));
  // The chained calls change p in place: from the origin to (5, 0, 0), then to (5, -5, 0).
  // Subtracting (1, 1, 1) below leaves (4, -6, -1).
  p.moveBy(Vector3d(5, 0, 0)).subtractVector(Vector3d(0, 5, 0));
  Vector3d d;
  p.minusPoint(d, Point3d(1, 1, 1));
  expect_near(d, Vector3d(4, -6, -1), 0.0);
  EXPECT_DOUBLE_EQ(Point3d(0, 3, 0).distanceTo(Point3d(4, 0, 0)), 5.0);
  expect_near(scaled_vector(2.0, Vector3d(1, -2, 3)), Vector3d(2, -4, 6), 0.0);
  expect_near(-Vector3d(1, -2, 3) + Vector3d(1, 1, 1) - Vector3d(0, 3, 0), Vector3d(0, 0, -2), 0.0);
}

TEST_F(GeometryValuesTest, EqualityFollowsTheGlobalTolerance) {
  const Point3d a(1, 1, 1);
  const Point3d b(1, 1, 1 + 1e-6);
  EXPECT_FALSE(a.isEqualTo(b));
  EXPECT_TRUE(a.isEqualTo(b, GeometryTolerance(1e-5, 1e-12)));
  // Changes the tolerance for later comparisons that name none of their own, so the same pair,
  // 1e-6 apart, now counts as equal until the reset.
  g_geometry_tolerance.setEqualPoint(1e-5);
  EXPECT_TRUE(a.isEqualTo(b));
  reset_geometry_values_state();
  EXPECT_FALSE(a.isEqualTo(b));

  const Vector3d v(1, 0, 0);
  // The two tests are not opposites: isEqualTo allows for the tolerance, while notEqual sees any
  // difference in the stored values. A difference of 1e-14 is therefore both equal and not equal.
  EXPECT_TRUE(v.isEqualTo(Vector3d(1 + 1e-14, 0, 0)));
  EXPECT_TRUE(v.notEqual(Vector3d(1 + 1e-14, 0, 0)));
  EXPECT_FALSE(v.notEqual(Vector3d(1, 0, 0)));
  EXPECT_TRUE(Point2d(1, 2) != Point2d(1, 2.0000001));
  EXPECT_FALSE(Point2d(1, 2) != Point2d(1, 2));
}

TEST_F(GeometryValuesTest, NormalizeAndDirectionTests) {
  Vector3d v(3, 0, 4);
  v.normalize();
  expect_near(v, Vector3d(0.6, 0, 0.8), 1e-15);
  Vector3d zero(0, 0, 1e-13);
  zero.normalize();  // too short to have a direction: left alone
  expect_near(zero, Vector3d(0, 0, 1e-13), 0.0);
  EXPECT_TRUE(zero.isZeroLength());
  EXPECT_FALSE(v.isZeroLength());

  struct Case {
    Vector3d a;
    Vector3d b;
    bool parallel;
    bool perpendicular;
    bool same_direction;
  };
  // Parallel includes opposite directions, matchesDirection does not. The zero vector fails the
  // perpendicular test too, although its dot product with the other vector is 0.
  const Case cases[] = {
      {{1, 2, 3}, {2, 4, 6}, true, false, true},
      {{1, 2, 3}, {-3, -6, -9}, true, false, false},
      {{1, 0, 0}, {0, 5, 0}, false, true, false},
      {{1, 1, 0}, {1, 0, 0}, false, false, false},
      {{0, 0, 0}, {1, 0, 0}, false, false, false},  // a zero vector has no direction
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.isParallelTo(c.b), c.parallel);
    EXPECT_EQ(c.a.isPerpendicularTo(c.b), c.perpendicular);
    EXPECT_EQ(c.a.matchesDirection(c.b), c.same_direction);
  }
}

// Normals along the axes, near them (on both sides of the 1/64 limit), tilted and not of unit
// length: the plane frame follows the arbitrary-axis rule and the two plane matrices invert
// each other.
TEST_F(GeometryValuesTest, PlaneFramesFollowTheArbitraryAxisRule) {
  // The components 0.01 and -0.01 fall below the limit of 0.015625 and build the frame from world
  // Y; 0.02 is above it and uses world Z.
  const Vector3d normals[] = {
      {0, 0, 1},    {0, 0, -1},         {1, 0, 0},       {0, 1, 0},        {0.01, 0, 1},
      {0, -0.01, -1}, {0.02, 0, 1},     {1, 1, 1},       {0.1, 0, 10},     {-3, 4, 0.5},
  };
  for (const Vector3d& n : normals) {
    const std::string what = "normal " + std::to_string(n.x) + "," + std::to_string(n.y) + "," +
                             std::to_string(n.z);
    const Vector3d unit = n.times(1.0 / n.length());
    const Vector3d x_axis = n.perpendicular();
    expect_near(x_axis, reference_x_axis(n), 1e-14, what);
    EXPECT_NEAR(x_axis.length(), 1.0, 1e-14) << what;

    const Matrix3d to_world = Matrix3d::planeToWorld(n);
    const Matrix3d to_plane = Matrix3d::worldToPlane(n);
    // A product in one order could hide a wrong factor, so both orders are required to give the
    // identity.
    EXPECT_TRUE(Matrix3d::product(to_plane, to_world).isEqualTo(Matrix3d(), 1e-14)) << what;
    EXPECT_TRUE(Matrix3d::product(to_world, to_plane).isEqualTo(Matrix3d(), 1e-14)) << what;
    // The plane's own Z axis must come out as the unit normal, whatever length the normal was
    // given with.
    Vector3d z = Vector3d(0, 0, 1);
    z.transformBy(to_world);
    expect_near(z, unit, 1e-14, what);
    Point3d p(1.5, -2, 7);
    Point3d q = p;
    q.transformBy(to_plane).transformBy(to_world);
    expect_near(q, p, 1e-13, what);
  }
  // The frame of the downward normal: X (-1, 0, 0), Y (0, 1, 0); (1, 2, 3) is (-1, 2, -3) in it.
  Point3d p(1, 2, 3);
  p.transformBy(Matrix3d::worldToPlane(Vector3d(0, 0, -1)));
  expect_near(p, Point3d(-1, 2, -3), 1e-15);
  // A zero normal defines no plane; the result is the exact identity.
  EXPECT_TRUE(Matrix3d::planeToWorld(Vector3d(0, 0, 0)).isEqualTo(Matrix3d(), 0.0));
}

// The part along the normal is dropped before measuring, so (0, 1, 3) counts as (0, 1, 0). Angles
// run upward from 0, which makes (0, -1, 0) 3/2 pi, and a vector along the normal, with nothing
// left in the plane, gives 0.
TEST_F(GeometryValuesTest, AngleOnPlaneIsMeasuredFromThePlaneXAxis) {
  const Plane3d xy = Plane3d::fromPointNormal(Point3d(0, 0, 5), Vector3d(0, 0, 1));
  EXPECT_NEAR(Vector3d(0, 1, 3).angleOnPlane(xy), kPiValue / 2, 1e-15);
  EXPECT_NEAR(Vector3d(0, -1, 0).angleOnPlane(xy), 3 * kPiValue / 2, 1e-15);
  EXPECT_EQ(Vector3d(0, 0, 2).angleOnPlane(xy), 0.0);
  // A tilted plane: its own X axis is angle 0, and N x X is a quarter turn.
  const Vector3d n(1, 1, 1);
  const Plane3d tilted = Plane3d::fromPointNormal(g_origin, n);
  const Vector3d x_axis = n.perpendicular();
  const Vector3d y_axis = tilted.normal().cross(x_axis);
  EXPECT_NEAR(x_axis.angleOnPlane(tilted), 0.0, 1e-14);
  EXPECT_NEAR((y_axis + n.times(4)).angleOnPlane(tilted), kPiValue / 2, 1e-14);
  // Minus X and minus Y in equal parts point into the third quadrant, at 225 degrees.
  EXPECT_NEAR((x_axis.times(-1) - y_axis).angleOnPlane(tilted), 5 * kPiValue / 4, 1e-14);
}

TEST_F(GeometryValuesTest, ProductAppliesTheRightFactorFirst) {
  Matrix3d move;
  move.setToTranslation(Vector3d(10, 0, 0));
  GeomTransform turn;
  ASSERT_TRUE(turn.setFrom(kPiValue / 2, Vector3d(0, 0, 1)));
  Point3d p(1, 0, 0);
  // Turning takes (1, 0, 0) to (0, 1, 0), and the move then gives (10, 1, 0). In the other order
  // below, (11, 0, 0) is turned to (0, 11, 0).
  p.transformBy(Matrix3d::product(move, turn.toMatrix()));  // turn, then move
  expect_near(p, Point3d(10, 1, 0), 1e-15);
  Point3d q(1, 0, 0);
  q.transformBy(turn.toMatrix() * move);  // move, then turn
  expect_near(q, Point3d(0, 11, 0), 1e-14);
}

TEST_F(GeometryValuesTest, RotationAboutAnAxisThroughAPointKeepsThatPoint) {
  GeomTransform t;
  // The axis has length 2 but stands for its direction alone. Relative to the fixed point (1, 0,
  // 0), the point (2, 0, 0) is (1, 0, 0), turns to (0, 1, 0) and ends at (1, 1, 0).
  ASSERT_TRUE(t.setFrom(kPiValue / 2, Vector3d(0, 0, 2), Point3d(1, 0, 0)));
  Point3d p(2, 0, 0);
  expect_near(p.transformBy(t.toMatrix()), Point3d(1, 1, 0), 1e-15);
  Point3d c(1, 0, 5);
  expect_near(c.transformBy(t.toMatrix()), Point3d(1, 0, 5), 1e-15);
  // A third of a turn about (1, 1, 1) cycles the axes.
  ASSERT_TRUE(t.setFrom(2 * kPiValue / 3, Vector3d(1, 1, 1)));
  Vector3d x(1, 0, 0);
  expect_near(x.transformBy(t.toMatrix()), Vector3d(0, 1, 0), 1e-15);
  // A failed set does not keep the rotation held before: the transform becomes the identity.
  EXPECT_FALSE(t.setFrom(1.0, Vector3d(0, 0, 0)));
  EXPECT_TRUE(t.toMatrix().isEqualTo(Matrix3d(), 0.0));
}

TEST_F(GeometryValuesTest, InvertRoundTripsAndRefusesSingularMatrices) {
  Matrix3d m;
  // The axes are neither of unit length nor perpendicular, so a transpose cannot pass for the
  // inverse. A point maps to the origin plus its coordinates times the axes: (0.5, 8, -3) goes to
  // (-23, -4, -8).
  m.setCoordinateSystem(Point3d(4, -2, 7), Vector3d(0, 2, 0), Vector3d(-3, 0, 0), Vector3d(1, 1, 5));
  bool ok = false;
  const Matrix3d inv = m.inverse(&ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(Matrix3d::product(m, inv).isEqualTo(Matrix3d(), 1e-14));
  Point3d p(0.5, 8, -3);
  Point3d q = p;
  q.transformBy(m).transformBy(inv);
  expect_near(q, p, 1e-13);

  Point3d origin;
  Vector3d x;
  Vector3d y;
  Vector3d z;
  m.getCoordinateSystem(origin, x, y, z);
  expect_near(origin, Point3d(4, -2, 7), 0.0);
  expect_near(y, Vector3d(-3, 0, 0), 0.0);
  expect_near(z, Vector3d(1, 1, 5), 0.0);

  Matrix3d flat;
  // The third axis is the sum of the first two, so the matrix flattens space and has no inverse.
  // invert must then return -1 and leave the matrix as it was.
  flat.setCoordinateSystem(Point3d(1, 2, 3), Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(1, 1, 0));
  const Matrix3d before = flat;
  EXPECT_EQ(flat.invert(), -1);
  EXPECT_TRUE(flat.isEqualTo(before, 0.0));
  flat.inverse(&ok);
  EXPECT_FALSE(ok);
  // A small but regular matrix is not singular.
  Matrix3d small;
  // The determinant is 1e-24, so singularity cannot be judged by comparing the determinant with a
  // fixed small number; the size of the entries has to count.
  small.entry[0][0] = small.entry[1][1] = small.entry[2][2] = 1e-8;
  EXPECT_EQ(small.invert(), 0);
  EXPECT_DOUBLE_EQ(small.entry[0][0], 1e8);
}

TEST_F(GeometryValuesTest, UniformScaleAndMirrorAnalysis) {
  GeomTransform turn;
  turn.setFrom(0.7, Vector3d(1, 2, 3), Point3d(5, 5, 5));
  Matrix3d mirror;
  mirror.entry[0][0] = -1;
  Matrix3d shear;
  shear.entry[0][1] = 0.5;
  Matrix3d projective;
  projective.entry[3][0] = 0.1;
  struct Case {
    const char* name;
    Matrix3d m;
    bool uniform;
    double scale;
  };
  // When a matrix is not uniform, scaleFactor answers 1.0, so that value alone does not prove a
  // uniform matrix. A mirror shows as a negative factor: a mirror with a scale of 3 gives -3.
  const Case cases[] = {
      {"identity", Matrix3d(), true, 1.0},
      {"turned and scaled", Matrix3d::product(Scale3d(2, 2, 2).toMatrix(), turn.toMatrix()), true, 2.0},
      {"mirror", mirror, true, -1.0},
      {"mirror scaled by 3", Matrix3d::product(mirror, Scale3d(3, 3, 3).toMatrix()), true, -3.0},
      {"non-uniform scale", Scale3d(1, 2, 1).toMatrix(), false, 1.0},
      {"shear", shear, false, 1.0},
      {"projective", projective, false, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.m.isUniformlyScaledOrthogonal(), c.uniform) << c.name;
    EXPECT_NEAR(c.m.scaleFactor(), c.scale, 1e-14) << c.name;
    const MatrixAnalysis analysis(c.m);
    EXPECT_EQ(analysis.mirrors(), c.scale < 0) << c.name;
    EXPECT_EQ(analysis.scaleFactor() > 0, !analysis.mirrors()) << c.name;
  }
  Scale3d s;
  // The product is diagonal with -2, 3 and 4, and the minus of the mirror comes back on sx.
  s.extractScale(Matrix3d::product(mirror, Scale3d(2, 3, 4).toMatrix()));
  EXPECT_DOUBLE_EQ(s.sx, -2.0);
  EXPECT_DOUBLE_EQ(s.sy, 3.0);
  EXPECT_DOUBLE_EQ(s.sz, 4.0);
}

// The core inverts a matrix by transposing unless it is marked general, so a scaled matrix must
// carry the mark on its way into the core.
TEST_F(GeometryValuesTest, CoreTransformKeepsItsInverseCorrect) {
  GeomTransform turn;
  turn.setFrom(0.3, Vector3d(0, 0, 1), Point3d(2, 1, 0));
  // With the factor 2, a transpose in place of the inverse would return four times the point, (12,
  // -16, 20) for (3, -4, 5). The pure rotation passes either way.
  const Matrix3d cases[] = {turn.toMatrix(), Matrix3d::product(turn.toMatrix(), Scale3d(2, 2, 2).toMatrix()),
                            Scale3d(1, 3, 1).toMatrix()};
  for (const Matrix3d& m : cases) {
    const TransformMatrix t = m.toTransform();
    TransformMatrix inv;
    matrix_invert(inv, t);
    Point3 p = {3, -4, 5};
    transform_point(p, p, t, 1);
    transform_point(p, p, inv, 1);
    EXPECT_NEAR(p.x, 3, 1e-13);
    EXPECT_NEAR(p.y, -4, 1e-13);
    EXPECT_NEAR(p.z, 5, 1e-13);
    EXPECT_TRUE(Matrix3d::fromTransform(t).isEqualTo(m, 0.0));
  }
  EXPECT_EQ(Matrix3d().toTransform().flags, 0);
}

TEST_F(GeometryValuesTest, PlaneLineIntersectionAndProjections) {
  const Plane3d plane = Plane3d::fromPointNormal(Point3d(0, 0, 2), Vector3d(0, 0, 5));
  expect_near(plane.normal(), Vector3d(0, 0, 1), 0.0);
  Point3d hit;
  // The line reaches z = 2 at parameter 2, which gives (1, 1, 0) + 2 * (1, 0, 1) = (3, 1, 2).
  ASSERT_TRUE(plane.intersectWithLine(Point3d(1, 1, 0), Vector3d(1, 0, 1), hit));
  expect_near(hit, Point3d(3, 1, 2), 1e-15);
  // Marker values: when there is no intersection, the output has to keep what it held.
  hit.set(9, 9, 9);
  EXPECT_FALSE(plane.intersectWithLine(Point3d(1, 1, 0), Vector3d(1, 1, 0), hit));
  EXPECT_FALSE(plane.intersectWithLine(Point3d(1, 1, 0), Vector3d(0, 0, 0), hit));
  expect_near(hit, Point3d(9, 9, 9), 0.0);

  expect_near(Point3d(4, 5, -6).orthoProject(plane), Point3d(4, 5, 2), 1e-15);
  Point3d out;
  EXPECT_TRUE(Point3d(0, 0, 4).project(plane, Vector3d(1, 0, -1), out));
  expect_near(out, Point3d(2, 0, 2), 1e-15);
  // Unlike intersectWithLine, a failed project does write its output: it receives the unprojected
  // point (0, 0, 4) in place of the earlier (2, 0, 2).
  EXPECT_FALSE(Point3d(0, 0, 4).project(plane, Vector3d(1, 0, 0), out));
  expect_near(out, Point3d(0, 0, 4), 0.0);

  Plane3d keep = plane;
  // A zero normal is refused and the plane keeps its old point, so (7, 7, 7) is not taken over
  // halfway.
  EXPECT_FALSE(keep.set(Point3d(7, 7, 7), Vector3d(0, 0, 0)));
  expect_near(keep.pointOnPlane(), Point3d(0, 0, 2), 0.0);
}

TEST_F(GeometryValuesTest, ClosestPointOfAnArc) {
  // The upper half of the unit circle about (1, 1, 0).
  const CircArc3d arc(Point3d(1, 1, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 1.0, 0.0, kPiValue);
  // The point drops into the arc's plane as (1, 4, 0). Its direction from the centre is a quarter
  // turn, inside the arc, so the answer lies one radius up at (1, 2, 0).
  expect_near(arc.closestPointTo(Point3d(1, 4, 7)), Point3d(1, 2, 0), 1e-15);
  // Below the arc: the nearer end.
  expect_near(arc.closestPointTo(Point3d(2.5, -1, 0)), Point3d(2, 1, 0), 1e-15);
  expect_near(arc.closestPointTo(Point3d(-0.5, -1, 0)), Point3d(0, 1, 0), 1e-15);
  // An arc through angle 0 (from 3/2 pi to pi/2) contains the direction of angle 0.
  const CircArc3d right(Point3d(), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 2.0, 1.5 * kPiValue, 0.5 * kPiValue);
  EXPECT_TRUE(right.containsAngle(0.0));
  EXPECT_FALSE(right.containsAngle(kPiValue));
  expect_near(right.closestPointTo(Point3d(5, 0, 0)), Point3d(2, 0, 0), 1e-15);
  // The end angle is smaller than the start angle, so the sweep runs through 0: from 270 to 90
  // degrees is half a turn. Equal angles, as in the next arc, mean the full circle and not an
  // empty arc.
  EXPECT_NEAR(right.sweep(), kPiValue, 1e-15);
  // A reference direction that is not in the plane is made perpendicular to the normal.
  const CircArc3d skew(Point3d(), Vector3d(0, 0, 2), Vector3d(1, 0, 5), 1.0, 0.0, 0.0);
  expect_near(skew.refVec(), Vector3d(1, 0, 0), 1e-15);
  EXPECT_NEAR(skew.sweep(), 2 * kPiValue, 1e-15);
}

// Seen along a direction, the arc point chosen must look at least as near as any other arc
// point; checked against a dense scan.
TEST_F(GeometryValuesTest, ArcPointThatLooksNearestAlongAView) {
  struct Case {
    CircArc3d arc;
    Point3d p;
    Vector3d view;
  };
  const Case cases[] = {
      {CircArc3d(Point3d(), Vector3d(0, 0, 1), Vector3d(1, 0, 0), 1.0, 0.0, 0.0), {5, 0.5, 3}, {1, 0, 0}},
      {CircArc3d(Point3d(1, 2, 3), Vector3d(0, 1, 1), Vector3d(1, 0, 0), 2.0, 0.3, 2.0), {4, -1, 0}, {0, 1, 2}},
      {CircArc3d(Point3d(), Vector3d(1, 1, 1), Vector3d(0, 0, 1), 3.0, 1.0, 5.5), {-2, 7, 1}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    const Vector3d d = c.view.normal();
    // Distance as the viewer sees it: the part of the offset along the unit view direction is
    // taken out before measuring the length.
    auto apparent = [&](const Point3d& q) {
      const Vector3d v = q - c.p;
      return (v - d.times(v.dot(d))).length();
    };
    const Point3d found = c.arc.closestPointTo(c.p, c.view);
    // The sight line can miss the arc, but the answer has to be a point of the circle itself.
    EXPECT_NEAR(found.distanceTo(c.arc.center()), c.arc.radius(), 1e-12);
    double best = 1e300;
    // Samples both ends and the points between in 20000 equal steps. The found point may beat the
    // best sample but must not lose to it by more than the small allowance.
    for (int i = 0; i <= 20000; ++i)
      best = std::fmin(best, apparent(c.arc.pointAt(c.arc.startAngle() + c.arc.sweep() * i / 20000.0)));
    EXPECT_LE(apparent(found), best + 1e-9);
  }
  // Seen edge-on along x, the full unit circle shows as the y segment; y = 0.5 is reached at
  // the angles pi/6 and 5 pi/6.
  const Point3d edge_on = cases[0].arc.closestPointTo(Point3d(5, 0.5, 3), Vector3d(1, 0, 0));
  // On the unit circle y = 0.5 leaves x * x = 0.75, with either sign, so the test takes the
  // absolute value of x.
  EXPECT_NEAR(edge_on.y, 0.5, 1e-6);
  EXPECT_NEAR(std::fabs(edge_on.x), std::sqrt(0.75), 1e-6);
  EXPECT_EQ(edge_on.z, 0.0);
  // With no direction the plain closest point is found.
  expect_near(cases[0].arc.closestPointTo(Point3d(0, 3, 9), Vector3d()), Point3d(0, 1, 0), 1e-15);
}

TEST_F(GeometryValuesTest, ClosestPointOfSegmentsAndLines) {
  const LineSeg3d seg(Point3d(0, 0, 0), Point3d(10, 0, 0));
  // The third argument makes the line unbounded: (14, 1, 0) then maps to x = 14, where the segment
  // stops at its end, x = 10.
  const LineSeg3d line(Point3d(0, 0, 0), Point3d(10, 0, 0), true);
  expect_near(seg.closestPointTo(Point3d(3, 5, 7)), Point3d(3, 0, 0), 1e-15);
  expect_near(seg.closestPointTo(Point3d(-4, 1, 0)), Point3d(0, 0, 0), 0.0);
  expect_near(seg.closestPointTo(Point3d(14, 1, 0)), Point3d(10, 0, 0), 0.0);
  expect_near(line.closestPointTo(Point3d(14, 1, 0)), Point3d(14, 0, 0), 1e-15);
  // (4, 2, 2) lies on the sight line along (0, 1, 1) through (4, 0, 0).
  expect_near(seg.closestPointTo(Point3d(4, 2, 2), Vector3d(0, 1, 1)), Point3d(4, 0, 0), 1e-14);
  // Seen along (1, 0, 1) the point (-3, 1, -6) sits over x = 3.
  expect_near(seg.closestPointTo(Point3d(-3, 1, -6), Vector3d(1, 0, 1)), Point3d(3, 0, 0), 1e-14);
  // Moving (20, 1, 5) along the view to z = 0 gives x = 15. That is past the end of the segment,
  // which answers x = 10, while the unbounded line keeps 15.
  expect_near(seg.closestPointTo(Point3d(20, 1, 5), Vector3d(1, 0, 1)), Point3d(10, 0, 0), 0.0);
  expect_near(line.closestPointTo(Point3d(20, 1, 5), Vector3d(1, 0, 1)), Point3d(15, 0, 0), 1e-14);
  // Seen end-on, or degenerate: the plain closest point.
  expect_near(seg.closestPointTo(Point3d(3, 4, 0), Vector3d(1, 0, 0)), Point3d(3, 0, 0), 1e-15);
  const LineSeg3d dot(Point3d(1, 1, 1), Point3d(1, 1, 1));
  expect_near(dot.closestPointTo(Point3d(5, 5, 5), Vector3d(0, 0, 1)), Point3d(1, 1, 1), 0.0);
}

TEST_F(GeometryValuesTest, ArraysGrowAndGuardTheirBounds) {
  Point3dArray points;
  EXPECT_EQ(points.length(), 0);
  EXPECT_EQ(points.growth(), 8);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(points.append(Point3d(i, 2.0 * i, 0)), i);
  EXPECT_EQ(points.length(), 20);
  EXPECT_GE(points.capacity(), 20);
  expect_near(points.at(13), Point3d(13, 26, 0), 0.0);
  // Appending an element of the array itself survives the block moving.
  Point3dArray self;
  self.append(Point3d(7, 8, 9));
  // The argument refers to memory inside the array, so append must save the value before it gives
  // up the old block.
  for (int i = 0; i < 40; ++i) self.append(self.at(0));
  expect_near(self.at(40), Point3d(7, 8, 9), 0.0);

  // Index 20 is one past the end. A bad index is reported and answered with a zero element outside
  // the array, so a write through it cannot damage the stored points.
  expect_near(points.at(20), Point3d(), 0.0);
  points.at(-1) = Point3d(1, 1, 1);  // goes to the scratch element
  expectReports(ReportKind::LibraryAssertion, 2);
  expect_near(points.at(19), Point3d(19, 38, 0), 0.0);

  Point3dArray copy = points;
  copy.at(0).set(-1, -1, -1);
  expect_near(points.at(0), Point3d(), 0.0);
  EXPECT_TRUE(points.removeAt(0));
  expect_near(points.at(0), Point3d(1, 2, 0), 0.0);
  EXPECT_EQ(points.length(), 19);

  DoubleArray values;
  values.append(1.5);
  ASSERT_TRUE(values.setLength(4));
  // Growing keeps the existing values and fills the new places with 0.0.
  EXPECT_EQ(values.at(0), 1.5);
  EXPECT_EQ(values.at(3), 0.0);
  // A negative length and the index 4 in an array of length 4 are refused with one report apiece,
  // and the length stays 4.
  EXPECT_FALSE(values.setLength(-1));
  EXPECT_FALSE(values.removeAt(4));
  expectReports(ReportKind::LibraryAssertion, 2);
  EXPECT_EQ(values.length(), 4);
}

TEST_F(GeometryValuesTest, PointerVectorResizeAndTrailingNulls) {
  int a = 0;
  int b = 0;
  PointerVector v;
  v.append(&a);
  v.append(nullptr);
  v.append(&b);
  ASSERT_TRUE(v.resize(6));
  EXPECT_EQ(v.length(), 6);
  EXPECT_EQ(v.at(5), nullptr);
  // Nulls between entries count, nulls at the end do not: a, null, b and three nulls give 3. With
  // b removed, a is the last entry and the count falls to 1.
  EXPECT_EQ(v.countWithoutTrailingNulls(), 3);
  EXPECT_TRUE(v.remove(&b));
  EXPECT_FALSE(v.remove(&b));
  EXPECT_EQ(v.countWithoutTrailingNulls(), 1);
  // The count is the last non-null index plus one, so an entry at index 3 gives 4 even with nulls
  // before it.
  v.set(3, &b);
  EXPECT_EQ(v.countWithoutTrailingNulls(), 4);
  // Resizing to 0 also gives up the memory, as the capacity of 0 shows.
  ASSERT_TRUE(v.resize(0));
  EXPECT_EQ(v.length(), 0);
  EXPECT_EQ(v.capacity(), 0);
  EXPECT_EQ(v.countWithoutTrailingNulls(), 0);
}

}  // namespace
}  // namespace tracery
