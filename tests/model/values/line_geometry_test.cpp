/*
 * Checks the geometry helpers for lines, rays, segments, planes and arcs with hand-worked cases.
 * Closest-point, plane and arc tests come first, followed by intersections in space and then
 * intersections seen along a plane's normal. Most tests run a table of cases through one call and
 * compare a return value and, where there is one, an output point. That point is usually preset to
 * (-9, -9, -9), so a call that fails to write it shows up, as does one that writes it on a miss
 * where the test looks for that.
 */
#include "model/values/line_geometry.h"

#include <cmath>
#include <string>

#include "foundation/math_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The base set-up has to run first; the geometry state is then reset before each test, so no test
// depends on what an earlier one left behind.
class LineGeometryTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_geometry_values_state();
  }
};

// Absolute allowance per coordinate, wide enough for rounding in the square roots and divisions
// behind the expected points.
constexpr double kNear = 1e-9;

// Uses non-fatal checks, so one bad coordinate neither hides the other two nor stops the remaining
// cases of a table; the text in what identifies the case.
void expect_point(const Point3d& got, const Point3d& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kNear) << what;
  EXPECT_NEAR(got.y, want.y, kNear) << what;
  EXPECT_NEAR(got.z, want.z, kNear) << what;
}

double degrees(double d) { return d * kPi / 180.0; }

// The directions are deliberately not of unit length, since the result must not scale with them.
// In the oblique case the point minus the base is (0, 4, 8) and the unit direction is (0, 0.6,
// 0.8), so the distance along the line is 2.4 + 6.4 = 8.8, which gives the expected (1, 6.28,
// 8.04).
TEST_F(LineGeometryTest, ClosestPointStopsAtARaysBaseButNotOnALine) {
  struct Case {
    const char* name;
    Point3d point;
    Point3d base;
    Vector3d direction;
    // 0 treats the base as the start of a ray and clamps to it; 1 lets the foot of the
    // perpendicular fall on either side.
    int unbounded;
    Point3d want;
  };
  const Case cases[] = {
      {"ray, point ahead", {3, 4, 0}, {0, 0, 0}, {2, 0, 0}, 0, {3, 0, 0}},
      {"ray, point behind the base", {-3, 4, 0}, {0, 0, 0}, {2, 0, 0}, 0, {0, 0, 0}},
      {"line, point behind the base", {-3, 4, 0}, {0, 0, 0}, {2, 0, 0}, 1, {-3, 0, 0}},
      {"oblique line off the origin", {1, 5, 9}, {1, 1, 1}, {0, 3, 4}, 1, {1, 1 + 0.6 * 8.8, 1 + 0.8 * 8.8}},
      {"ray, point exactly at the base's perpendicular", {0, 7, 0}, {0, 0, 0}, {1, 0, 0}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Point3d out(-9, -9, -9);
    ASSERT_EQ(closest_point_on_line(c.point, c.base, c.direction, out, c.unbounded), StatusOk)
        << c.name;
    expect_point(out, c.want, c.name);
  }
}

TEST_F(LineGeometryTest, ClosestPointRefusesADirectionOfZeroLength) {
  // A tenth of the default vector tolerance: not exactly zero, yet still to be refused as having
  // no direction.
  const double tiny = GeometryTolerance::kDefaultEqualVector / 10.0;
  for (const Vector3d& direction : {Vector3d(0, 0, 0), Vector3d(tiny, 0, 0)}) {
    Point3d out(-9, -9, -9);
    EXPECT_EQ(closest_point_on_line({1, 2, 3}, {0, 0, 0}, direction, out, 1), StatusInvalidInput);
    // A refused call must leave the caller's point as it was.
    expect_point(out, {-9, -9, -9}, "untouched");
  }
}

// The arguments are the point, a point of the plane and the unit normal. Moving x by 1e-12 puts
// the point about 7e-13 off the plane, which still counts as in it; moving it by 1e-6 gives about
// 7e-7, which does not. The 50 in z lies within the plane and adds nothing.
TEST_F(LineGeometryTest, PointInPlaneUsesTheDistanceAlongTheNormal) {
  const Vector3d normal = Vector3d(1, 1, 0).normal();
  EXPECT_EQ(point_in_plane({1, -1, 50}, {0, 0, 0}, normal), 1);
  EXPECT_EQ(point_in_plane({1 + 1e-12, -1, 0}, {0, 0, 0}, normal), 1);
  EXPECT_EQ(point_in_plane({1 + 1e-6, -1, 0}, {0, 0, 0}, normal), 0);
  EXPECT_EQ(point_in_plane({5, 5, 0}, {5, 5, 5}, Vector3d(0, 0, 1)), 0);
}

TEST_F(LineGeometryTest, PointWithinArcMeasuresAnglesInTheNormalsFrame) {
  struct Case {
    const char* name;
    Point3d point;
    Point3d centre;
    Vector3d normal;
    double start;
    double end;
    int want;
  };
  // The centre is away from the origin, so an angle measured without subtracting it would come out
  // wrong.
  const Point3d c(10, -4, 2);
  // An arc from 350 to 10 degrees has a start greater than its end and runs through 0. Points lie
  // at distances of 1 and more from the centre, as only the angle counts. In the last row the
  // point is 2 along the frame's X axis and 1 across it within the arc's plane, about 26.6 degrees
  // from that axis and so outside 80 to 100.
  const Case cases[] = {
      {"5 degrees on an arc through 0", {c.x + std::cos(degrees(5)), c.y + std::sin(degrees(5)), c.z},
       c, {0, 0, 1}, degrees(350), degrees(10), 1},
      {"355 degrees on it", {c.x + std::cos(degrees(355)), c.y + std::sin(degrees(355)), c.z}, c,
       {0, 0, 1}, degrees(350), degrees(10), 1},
      {"180 degrees off it", {c.x - 1, c.y, c.z}, c, {0, 0, 1}, degrees(350), degrees(10), 0},
      {"60 degrees on an arc from 30 to 90",
       {c.x + std::cos(degrees(60)), c.y + std::sin(degrees(60)), c.z}, c, {0, 0, 1}, degrees(30),
       degrees(90), 1},
      {"100 degrees off it", {c.x + std::cos(degrees(100)), c.y + std::sin(degrees(100)), c.z}, c,
       {0, 0, 1}, degrees(30), degrees(90), 0},
      // Seen from below, the frame's X axis is world -X: world -X is angle 0 there.
      {"world -X under a downward normal", {c.x - 1, c.y, c.z}, c, {0, 0, -1}, degrees(350),
       degrees(10), 1},
      {"world +X under a downward normal", {c.x + 1, c.y, c.z}, c, {0, 0, -1}, degrees(350),
       degrees(10), 0},
      // For a normal along world X the frame's X axis is world Y (world Z x N).
      {"world +Y under a normal along X", {c.x, c.y + 2, c.z}, c, {1, 0, 0}, degrees(350),
       degrees(10), 1},
      {"height along the normal does not matter", {c.x, c.y + 2, c.z + 1}, c, {1, 0, 0}, degrees(80),
       degrees(100), 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(point_within_arc(k.point, k.centre, k.normal, k.start, k.end), k.want) << k.name;
}

struct LinearCase {
  const char* name;
  // The first object runs from a towards b, the second from c towards d. A segment ends at both
  // points, a ray starts at the first and passes through the second, and a line uses them only for
  // its direction and place.
  Point3d a, b, c, d;
  int kind;
  int want;
  // Read only when want is 1; rows without a crossing leave it empty.
  Point3d at;
};

// The order of words in a kind matters: the first limits a-b, the second limits c-d. With a-b from
// x = 0 to 1 and the crossing at x = 2, a first segment fails whatever the second object is, while
// a first ray or line succeeds.
TEST_F(LineGeometryTest, IntersectLinearAppliesEachKindToEachObject) {
  // Two segments that meet only when extended: the first stops at x = 1, the second passes x = 2.
  const Point3d a(0, 0, 0), b(1, 0, 0), c(2, -1, 0), d(2, 1, 0);
  const Point3d at(2, 0, 0);
  // A ray along +X and a line at x = -2: behind the ray's start.
  const Point3d e(-2, -1, 0), f(-2, 1, 0);
  // A longer first segment that does reach x = 2, and a second ray from c pointing away.
  const Point3d far(3, 0, 0), away(2, -3, 0);
  const LinearCase cases[] = {
      {"segment and segment", a, b, c, d, kLinearSegmentSegment, 0, {}},
      {"segment and ray", a, b, c, d, kLinearSegmentRay, 0, {}},
      {"segment and line", a, b, c, d, kLinearSegmentLine, 0, {}},
      {"ray and segment", a, b, c, d, kLinearRaySegment, 1, at},
      {"ray and ray", a, b, c, d, kLinearRayRay, 1, at},
      {"line and segment", a, b, c, d, kLinearLineSegment, 1, at},
      {"line and line", a, b, c, d, kLinearLineLine, 1, at},
      {"unknown kind is line and line", a, b, c, d, 0, 1, at},
      {"ray and line behind the ray", a, b, e, f, kLinearRayLine, 0, {}},
      {"line and line behind", a, b, e, f, kLinearLineLine, 1, {-2, 0, 0}},
      {"ray pointing back at the crossing", b, a, e, f, kLinearRayLine, 1, {-2, 0, 0}},
      {"segment reaching, ray pointing away", a, far, c, away, kLinearSegmentRay, 0, {}},
      {"segment reaching, ray pointing towards", a, far, c, d, kLinearSegmentRay, 1, at},
      {"segment reaching, line", a, far, c, away, kLinearSegmentLine, 1, at},
      {"second ray pointing away", a, b, c, away, kLinearLineRay, 0, {}},
      {"second ray pointing towards", a, b, c, Point3d(2, 3, 0), kLinearLineRay, 1, at},
      {"parallel lines", a, b, Point3d(0, 1, 0), Point3d(1, 1, 0), kLinearLineLine, 0, {}},
      {"skew lines", a, b, Point3d(2, -1, 1), Point3d(2, 1, 1), kLinearLineLine, 0, {}},
      {"a segment of no length on the other", Point3d(1, 0, 0), Point3d(1, 0, 0), a, far,
       kLinearSegmentSegment, 1, {1, 0, 0}},
      {"a segment of no length beside the other", Point3d(1, 1, 0), Point3d(1, 1, 0), a, far,
       kLinearSegmentSegment, 0, {}},
      {"crossing segments in space", Point3d(0, 0, 0), Point3d(2, 2, 2), Point3d(2, 0, 0),
       Point3d(0, 2, 2), kLinearSegmentSegment, 1, {1, 1, 1}},
  };
  for (const LinearCase& k : cases) {
    Point3d out(-9, -9, -9);
    EXPECT_EQ(intersect_linear(out, k.a, k.b, k.c, k.d, k.kind), k.want) << k.name;
    // On a miss the output must still hold its preset value.
    expect_point(out, k.want ? k.at : Point3d(-9, -9, -9), k.name);
  }
}

TEST_F(LineGeometryTest, IntersectionAtARaysStartCountsDespiteRounding) {
  // The second ray starts a hair's breadth beside the first ray, so the crossing lies just behind
  // its start; within the relative tolerance it is the start itself.
  const Point3d a(0, 0, 0), b(1, 0, 0), d(3, 5, 0);
  Point3d out;
  EXPECT_EQ(intersect_linear(out, a, b, Point3d(3, 0, 0), d, kLinearRayRay), 1);
  expect_point(out, {3, 0, 0}, "exactly at the start");
  EXPECT_EQ(intersect_linear(out, a, b, Point3d(3, 1e-12, 0), d, kLinearRayRay), 1);
  expect_point(out, {3, 1e-12, 0}, "moved onto the start");
  // Here the crossing is 1e-5 behind the start of the second ray, too far to be put down to
  // rounding, so it is a miss.
  EXPECT_EQ(intersect_linear(out, a, b, Point3d(3, 1e-5, 0), d, kLinearRayRay), 0);
  // The same at the first ray's start.
  EXPECT_EQ(intersect_linear(out, Point3d(0, 1e-12, 0), Point3d(0, 1, 0), Point3d(-1, 0, 0),
                             Point3d(1, 0, 0), kLinearRayLine),
            1);
}

// The kinds limit the objects as seen along the plane's normal, but the answer is a point in space
// on a-b. For the climbing first segment the crossing in plan is at x = 1, halfway along, so its
// height is half of 2 and the point is (1, 0, 1), although the second segment lies at z = 5.
TEST_F(LineGeometryTest, ProjectedIntersectionLiesOnTheFirstObject) {
  const Plane3d xy;  // normal +Z
  struct Case {
    const char* name;
    Point3d a, b, c, d;
    int kind;
    // Only the direction of view differs between the rows: along Z for most of them, along Y for
    // one.
    Plane3d plane;
    int want;
    Point3d at;
  };
  const Case cases[] = {
      {"meeting in space needs no projection", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0},
       kLinearSegmentSegment, xy, 1, {1, 0, 0}},
      {"skew, crossing in plan", {0, 0, 0}, {2, 0, 0}, {1, -1, 5}, {1, 1, 5}, kLinearSegmentSegment,
       xy, 1, {1, 0, 0}},
      // The first segment climbs; the point is where it passes over the crossing.
      {"climbing first segment", {0, 0, 0}, {2, 0, 2}, {1, -1, 5}, {1, 1, 5}, kLinearSegmentSegment,
       xy, 1, {1, 0, 1}},
      {"climbing second segment", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 8},
       kLinearSegmentSegment, xy, 1, {1, 0, 0}},
      {"short of the second in plan", {0, 0, 0}, {2, 0, 0}, {3, -1, 5}, {3, 1, 5},
       kLinearSegmentSegment, xy, 0, {}},
      {"the same as lines", {0, 0, 0}, {2, 0, 0}, {3, -1, 5}, {3, 1, 5}, kLinearLineLine, xy, 1,
       {3, 0, 0}},
      {"parallel in plan", {0, 0, 0}, {2, 0, 0}, {0, 1, 5}, {2, 1, 7}, kLinearLineLine, xy, 0, {}},
      // Seen along Y: the first line runs along X at y = 0, the second along Z at x = 1, y = 4.
      {"projected along Y", {0, 0, 0}, {2, 0, 0}, {1, 4, -1}, {1, 4, 1}, kLinearSegmentSegment,
       Plane3d::fromPointNormal({0, 0, 0}, {0, 1, 0}), 1, {1, 0, 0}},
      // A first object along the view direction is a point in projection: its start is the answer.
      {"first object along the normal", {1, 0, 5}, {1, 0, 7}, {0, 0, 0}, {2, 0, 0},
       kLinearSegmentSegment, xy, 1, {1, 0, 5}},
  };
  for (const Case& k : cases) {
    Point3d out(-9, -9, -9);
    EXPECT_EQ(intersect_linear_projected(out, k.a, k.b, k.c, k.d, k.kind, k.plane), k.want)
        << k.name;
    // The point is compared for hits only; what a miss leaves in the output is not checked here.
    if (k.want) expect_point(out, k.at, k.name);
  }
}

}  // namespace
}  // namespace tracery
