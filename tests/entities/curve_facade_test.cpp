// The curve operations as an add-on sees them: through CurveFacade pointers to lines, arcs,
// circles, rays and construction lines, and the answers of a bare CurveFacade.

#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline3d_entity.h"
#include "entities/polyline_entity.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/geometry_values.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

void expect_point(const Point3d& got, const Point3d& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

constexpr double kDeg = kPi / 180.0;

class CurveFacadeTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  template <class T>
  T* keep(T* facade) {
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade;
  }
  CurveFacade* circle() { return keep(new_circle(Point3d(1, 1, 0), Vector3d(0, 0, 1), 2.0)); }
  CurveFacade* arc() { return keep(new_arc(Point3d(1, 1, 0), Vector3d(0, 0, 1), 2.0, 350 * kDeg, 10 * kDeg)); }
  CurveFacade* line() { return keep(new_line(Point3d(0, 0, 0), Point3d(3, 4, 0))); }
  CurveFacade* point_line() { return keep(new_line(Point3d(2, 2, 0), Point3d(2, 2, 0))); }
};

// The end parameter, the length at it, the area and the start point of each kind of curve.
TEST_F(CurveFacadeTest, EndParameterLengthAreaAndStartOfEachCurve) {
  const double r = 2.0;
  const double segment = 0.5 * r * r * (20 * kDeg - std::sin(20 * kDeg));
  struct Case {
    const char* name;
    CurveFacade* curve;
    double end_parameter;
    double length;
    double area;
    Status start_status;
    Point3d start;
    int closed;
  };
  const Case cases[] = {
      {"circle", circle(), 2 * kPi, 4 * kPi, 4 * kPi, StatusNotImplemented, Point3d(-7, -7, -7), 1},
      {"arc", arc(), 370 * kDeg, 20 * kDeg * r, segment, StatusNotImplemented, Point3d(-7, -7, -7), 0},
      {"line", line(), 5.0, 5.0, 0.0, StatusOk, Point3d(0, 0, 0), 0},
      {"zero-length line", point_line(), 0.0, 0.0, 0.0, StatusOk, Point3d(2, 2, 0), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double end = -1.0;
    ASSERT_EQ(k.curve->parameterAtEnd(&end), StatusOk);
    EXPECT_NEAR(end, k.end_parameter, 1e-12);
    double length = -1.0;
    EXPECT_EQ(k.curve->lengthToParameter(end, &length), StatusOk);
    EXPECT_NEAR(length, k.length, 1e-12);
    double area = -1.0;
    EXPECT_EQ(k.curve->enclosedArea(&area), StatusOk);
    EXPECT_NEAR(area, k.area, 1e-12);
    Point3d start(-7, -7, -7);
    EXPECT_EQ(k.curve->pointAtStart(&start), k.start_status);
    expect_point(start, k.start);
    EXPECT_EQ(k.curve->isClosedCurve(), k.closed);
    EXPECT_EQ(k.curve->hasPeriodicParameter(), k.closed);
  }
}

TEST_F(CurveFacadeTest, LineLengthAtEndIsTheDistanceBetweenItsEnds) {
  CurveFacade* l = keep(new_line(Point3d(1, -2, 3), Point3d(-4, 5, 0.5)));
  Point3d a, b;
  ASSERT_EQ(l->pointAtStart(&a), StatusOk);
  ASSERT_EQ(l->pointAtEnd(&b), StatusOk);
  double end = 0.0, length = 0.0, start = -1.0;
  ASSERT_EQ(l->parameterAtStart(&start), StatusOk);
  EXPECT_EQ(start, 0.0);
  ASSERT_EQ(l->parameterAtEnd(&end), StatusOk);
  ASSERT_EQ(l->lengthToParameter(end, &length), StatusOk);
  EXPECT_NEAR(length, a.distanceTo(b), 1e-12);
  EXPECT_GT(length, 8.0);
  double at = 0.0;
  EXPECT_EQ(l->parameterForPoint(b, &at), StatusOk);
  EXPECT_NEAR(at, length, 1e-12);
}

// Past the line's end the nearest point is the end unless the line counts as extended.
TEST_F(CurveFacadeTest, NearestPointPastTheEndOfALine) {
  CurveFacade* l = line();
  struct Case {
    int extend;
    Point3d expected;
  };
  const Case cases[] = {{0, Point3d(3, 4, 0)}, {1, Point3d(6, 8, 0)}};
  for (const Case& k : cases) {
    Point3d out;
    EXPECT_EQ(l->nearestPoint(Point3d(2, 11, 0), &out, k.extend), StatusOk);
    expect_point(out, k.expected);
    Point3d along;
    EXPECT_EQ(l->nearestPointAlong(Point3d(2, 11, 5), Vector3d(0, 0, 1), &along, k.extend), StatusOk);
    expect_point(along, k.expected);
  }
  // Within the segment both answers are the foot.
  Point3d foot;
  EXPECT_EQ(l->nearestPoint(Point3d(4, -3, 0), &foot, 0), StatusOk);
  expect_point(foot, Point3d(0, 0, 0));
  EXPECT_EQ(l->nearestPoint(Point3d(-2.5, 5, 0), &foot, 0), StatusOk);
  expect_point(foot, Point3d(1.5, 2, 0));
}

TEST_F(CurveFacadeTest, CircleNearestPointAndParameterThroughTheBase) {
  CurveFacade* c = circle();
  Point3d out;
  EXPECT_EQ(c->nearestPoint(Point3d(1, 9, 0), &out, 0), StatusOk);
  expect_point(out, Point3d(1, 3, 0));
  double t = -1.0;
  EXPECT_EQ(c->parameterForPoint(Point3d(-1, 1, 0), &t), StatusOk);
  EXPECT_NEAR(t, kPi, 1e-12);
  double start = -1.0;
  EXPECT_EQ(arc()->parameterAtStart(&start), StatusOk);
  EXPECT_NEAR(start, 350 * kDeg, 1e-12);
}

// A bare CurveFacade answers 0 to the tests and 1 to every other operation, and the curves
// answer 1 where their class has no such operation; out arguments stay as they were.
TEST_F(CurveFacadeTest, UnsupportedOperationsAnswerOneAndLeaveTheirOutsAlone) {
  void* memory = interface_alloc(sizeof(CurveFacade));
  ASSERT_NE(memory, nullptr);
  CurveFacade* bare = new (memory) CurveFacade(0);
  loose_.push_back(bare);
  EXPECT_EQ(bare->isClosedCurve(), 0);
  EXPECT_EQ(bare->hasPeriodicParameter(), 0);
  EXPECT_EQ(bare->liesInPlane(), 0);
  for (CurveFacade* curve : {bare, line(), circle()}) {
    double real = 42.0;
    Point3d point(7, 8, 9);
    Vector3d vector(1, 2, 3);
    std::int32_t kind = 9;
    Plane3d plane;
    EntityFacade* made = nullptr;
    DoubleArray parameters;
    Point3dArray points;
    int marker = 5;
    EXPECT_EQ(curve->parameterForLength(1.0, &real), StatusNotImplemented);
    EXPECT_EQ(curve->lengthToPoint(Point3d(), &real), StatusNotImplemented);
    EXPECT_EQ(curve->pointForLength(1.0, &point), StatusNotImplemented);
    EXPECT_EQ(curve->derivativeForPoint(Point3d(), &vector), StatusNotImplemented);
    EXPECT_EQ(curve->derivativeForParameter(1.0, &vector), StatusNotImplemented);
    EXPECT_EQ(curve->secondDerivativeForPoint(Point3d(), &vector), StatusNotImplemented);
    EXPECT_EQ(curve->secondDerivativeForParameter(1.0, &vector), StatusNotImplemented);
    EXPECT_EQ(curve->projectionAlong(plane, Vector3d(0, 0, 1), &made), StatusNotImplemented);
    EXPECT_EQ(curve->projectionOnPlane(plane, &made), StatusNotImplemented);
    EXPECT_EQ(curve->offsetCopies(1.0, &marker), StatusNotImplemented);
    EXPECT_EQ(curve->extraCurveQuery(&marker), StatusNotImplemented);
    EXPECT_EQ(curve->splitAtPoints(points, &marker), StatusNotImplemented);
    EXPECT_EQ(curve->splitAtParameters(parameters, &marker), StatusNotImplemented);
    EXPECT_EQ(curve->extendToPoint(1, Point3d(9, 9, 9)), StatusNotImplemented);
    EXPECT_EQ(curve->extendToParameter(10.0), StatusNotImplemented);
    EXPECT_EQ(real, 42.0);
    expect_point(point, Point3d(7, 8, 9));
    EXPECT_EQ(vector.x, 1.0);
    EXPECT_EQ(vector.z, 3.0);
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(marker, 5);
  }
  double real = 42.0;
  Point3d point(7, 8, 9);
  for (Status s : {bare->parameterAtStart(&real), bare->parameterAtEnd(&real), bare->lengthToParameter(1.0, &real),
                   bare->parameterForPoint(Point3d(), &real), bare->enclosedArea(&real), bare->pointAtStart(&point),
                   bare->pointAtEnd(&point), bare->nearestPoint(Point3d(), &point, 0),
                   bare->nearestPointAlong(Point3d(), Vector3d(0, 0, 1), &point, 1)}) {
    EXPECT_EQ(s, StatusNotImplemented);
  }
  std::int32_t kind = 9;
  Plane3d plane = Plane3d::fromPointNormal(Point3d(1, 2, 3), Vector3d(1, 0, 0));
  EXPECT_EQ(bare->supportPlane(&plane, &kind), StatusNotImplemented);
  EXPECT_EQ(bare->pointForParameter(1.0, &point), StatusNotImplemented);
  EXPECT_EQ(real, 42.0);
  expect_point(point, Point3d(7, 8, 9));
  EXPECT_EQ(kind, 9);
  expect_point(plane.pointOnPlane(), Point3d(1, 2, 3));
}

// Points for parameters, and the support plane each curve gives.
TEST_F(CurveFacadeTest, PointsForParametersAndSupportPlanes) {
  struct Case {
    const char* name;
    CurveFacade* curve;
    double parameter;
    Point3d point;
    std::int32_t kind;
  };
  const Case cases[] = {
      {"circle", circle(), kHalfPi, Point3d(1, 3, 0), 1},
      {"arc", arc(), kPi, Point3d(-1, 1, 0), 1},
      {"line", line(), 2.5, Point3d(1.5, 2, 0), 2},
      {"line past its end", line(), 10.0, Point3d(6, 8, 0), 2},
      {"zero-length line", point_line(), 3.0, Point3d(2, 2, 0), 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Point3d p(-7, -7, -7);
    EXPECT_EQ(k.curve->pointForParameter(k.parameter, &p), StatusOk);
    expect_point(p, k.point);
    // The parameter of the point found is the one given (within the curve).
    double back = -1.0;
    if (k.parameter <= 5.0 && k.curve != cases[4].curve) {
      EXPECT_EQ(k.curve->parameterForPoint(p, &back), StatusOk);
      EXPECT_NEAR(back, k.parameter, 1e-12);
    }
    EXPECT_EQ(k.curve->liesInPlane(), 1);
    Plane3d plane;
    std::int32_t kind = 0;
    EXPECT_EQ(k.curve->supportPlane(&plane, &kind), StatusOk);
    EXPECT_EQ(kind, k.kind);
    // The curve lies in the plane: its point and its start (or centre) are on it.
    EXPECT_NEAR(plane.signedDistanceTo(p), 0.0, 1e-12);
    Point3d other(0, 0, 0);
    k.curve->pointForParameter(k.parameter * 0.5, &other);
    EXPECT_NEAR(plane.signedDistanceTo(other), 0.0, 1e-12);
  }
  // A circle off the world plane: the plane's normal is the circle's.
  CurveFacade* tilted = keep(new_circle(Point3d(0, 0, 5), Vector3d(0, 3, 4), 1.0));
  Plane3d plane;
  std::int32_t kind = 0;
  ASSERT_EQ(tilted->supportPlane(&plane, &kind), StatusOk);
  EXPECT_NEAR(plane.normal().y, 0.6, 1e-12);
  EXPECT_NEAR(plane.normal().z, 0.8, 1e-12);
  EXPECT_NEAR(plane.signedDistanceTo(Point3d(0, 0, 5)), 0.0, 1e-12);
  Point3d on;
  ASSERT_EQ(tilted->pointForParameter(1.0, &on), StatusOk);
  EXPECT_NEAR(plane.signedDistanceTo(on), 0.0, 1e-12);
  EXPECT_NEAR(on.distanceTo(Point3d(0, 0, 5)), 1.0, 1e-12);
}

// Extending a line to a parameter is not an operation of the class: the line stays as it was.
TEST_F(CurveFacadeTest, RefusedExtensionLeavesTheGeometry) {
  LineFacade* l = keep(new_line(Point3d(0, 0, 0), Point3d(3, 4, 0)));
  EXPECT_EQ(static_cast<CurveFacade*>(l)->extendToParameter(10.0), StatusNotImplemented);
  Point3d end;
  l->endPoint(&end);
  expect_point(end, Point3d(3, 4, 0));
}

// What the setters of the three simple curves store.
TEST_F(CurveFacadeTest, SettersNormaliseAnglesAndNormalsAsEachClassDoes) {
  ArcFacade* a = keep(new_arc(Point3d(), Vector3d(0, 0, 1), 1.0, 0.0, kPi));
  struct AngleCase {
    double given;
    double stored;
  };
  const AngleCase angles[] = {{-kHalfPi, 1.5 * kPi}, {2.5 * kPi, 0.5 * kPi}, {0.25, 0.25}};
  for (const AngleCase& k : angles) {
    EXPECT_EQ(a->setStartAngle(k.given), StatusOk);
    EXPECT_NEAR(a->startAngle(), k.stored, 1e-12) << k.given;
    EXPECT_EQ(a->setEndAngle(k.given), StatusOk);
    EXPECT_NEAR(a->endAngle(), k.stored, 1e-12) << k.given;
  }
  CircleFacade* c = keep(new_circle(Point3d(), Vector3d(0, 0, 1), 1.0));
  LineFacade* l = keep(new_line(Point3d(), Point3d(1, 0, 0)));
  Vector3d n;
  EXPECT_EQ(c->setNormal(Vector3d(0, 0, 2)), StatusOk);
  c->normal(&n);
  EXPECT_NEAR(n.z, 1.0, 1e-12);
  EXPECT_EQ(a->setNormal(Vector3d(0, 3, 0)), StatusOk);
  a->normal(&n);
  EXPECT_NEAR(n.y, 1.0, 1e-12);
  EXPECT_EQ(l->setNormal(Vector3d(0, 0, 2)), StatusOk);
  l->normal(&n);
  EXPECT_EQ(n.z, 2.0);
}

// A radius that is not positive would leave a curve without length or area: it is refused
// with 3 and the radius kept.
TEST_F(CurveFacadeTest, RadiusNotPositiveIsRefusedAndTheRadiusKept) {
  CircleFacade* c = keep(new_circle(Point3d(), Vector3d(0, 0, 1), 2.0));
  ArcFacade* a = keep(new_arc(Point3d(), Vector3d(0, 0, 1), 2.0, 0.0, kPi));
  for (double bad : {0.0, -1.0, -1e-300}) {
    EXPECT_EQ(c->setRadius(bad), StatusInvalidInput) << bad;
    EXPECT_EQ(a->setRadius(bad), StatusInvalidInput) << bad;
    EXPECT_EQ(c->radius(), 2.0);
    EXPECT_EQ(a->radius(), 2.0);
  }
  EXPECT_EQ(c->setRadius(2.5), StatusOk);
  EXPECT_EQ(a->setRadius(1e-6), StatusOk);
  EXPECT_EQ(c->radius(), 2.5);
  EXPECT_EQ(a->radius(), 1e-6);
  double area = 0.0;
  EXPECT_EQ(c->enclosedArea(&area), StatusOk);
  EXPECT_NEAR(area, kPi * 6.25, 1e-12);
}

// The ellipse's parameters run from the start to the end raised past it; only a whole ellipse
// has an area here.
TEST_F(CurveFacadeTest, EllipseParametersEndsAndArea) {
  struct Case {
    const char* name;
    double start;
    double end;
    double end_parameter;
    Point3d start_point;
    Point3d end_point;
    int closed;
    Status area_status;
    double area;
  };
  const Case cases[] = {
      {"whole", 0.0, kTwoPi, kTwoPi, Point3d(3, 0, 0), Point3d(3, 0, 0), 1, StatusOk, kTwoPi},
      {"across zero", 1.5 * kPi, kHalfPi, 2.5 * kPi, Point3d(1, -1, 0), Point3d(1, 1, 0), 0, StatusNotImplemented, -5.0},
      {"upper half", 0.0, kPi, kPi, Point3d(3, 0, 0), Point3d(-1, 0, 0), 0, StatusNotImplemented, -5.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto* e = static_cast<EllipseFacade*>(keep(create_ellipse_facade()));
    ASSERT_EQ(e->set(Point3d(1, 0, 0), Vector3d(0, 0, 1), Vector3d(2, 0, 0), 0.5, k.start, k.end), StatusOk);
    double t = -1.0;
    EXPECT_EQ(e->parameterAtStart(&t), StatusOk);
    EXPECT_NEAR(t, k.start, 1e-12);
    EXPECT_EQ(e->parameterAtEnd(&t), StatusOk);
    EXPECT_NEAR(t, k.end_parameter, 1e-12);
    Point3d p;
    EXPECT_EQ(e->pointAtStart(&p), StatusOk);
    expect_point(p, k.start_point);
    EXPECT_EQ(e->pointAtEnd(&p), StatusOk);
    expect_point(p, k.end_point);
    EXPECT_EQ(e->isClosedCurve(), k.closed);
    double area = -5.0;
    EXPECT_EQ(e->enclosedArea(&area), k.area_status);
    EXPECT_NEAR(area, k.area, 1e-12);
    EXPECT_EQ(e->pointForParameter(kHalfPi, &p), StatusOk);
    expect_point(p, Point3d(1, 1, 0));
    Plane3d plane;
    std::int32_t kind = 0;
    EXPECT_EQ(e->supportPlane(&plane, &kind), StatusOk);
    EXPECT_EQ(kind, 1);
    EXPECT_NEAR(plane.normal().z, 1.0, 1e-12);
    // The operations the ellipse does not have answer 1 with the out left.
    double length = 9.0;
    EXPECT_EQ(e->lengthToParameter(1.0, &length), StatusNotImplemented);
    EXPECT_EQ(length, 9.0);
  }
}

// Rays and construction lines answer the curve operations through the same CurveFacade road:
// a ray has a start but no end, a construction line neither; a point off the line is refused
// with 3 and the outs kept.
TEST_F(CurveFacadeTest, RaysAndConstructionLinesAnswerTheCurveOperations) {
  g_current_database = db_;
  struct Case {
    const char* name;
    int both_ways;
    Status start_status;
    Point3d nearest_behind;
  };
  const Case cases[] = {
      {"ray", 0, StatusOk, Point3d(1, 1, 0)},
      {"construction line", 1, StatusUnbounded, Point3d(-2, 1, 0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto* curve = static_cast<CurveFacade*>(
        keep(new_unbounded_line(k.both_ways, Point3d(1, 1, 0), Vector3d(2, 0, 0))));
    ASSERT_EQ(unbounded_line_of(curve)->setDatabaseDefaults(db_), StatusOk);
    EXPECT_EQ(curve->isClosedCurve(), 0);
    EXPECT_EQ(curve->liesInPlane(), 1);
    double real = 42.0;
    EXPECT_EQ(curve->parameterAtEnd(&real), StatusUnbounded);
    EXPECT_EQ(real, 42.0);
    EXPECT_EQ(curve->parameterAtStart(&real), k.start_status);
    EXPECT_EQ(real, k.start_status == StatusOk ? 0.0 : 42.0);
    Point3d p(-7, -7, -7);
    EXPECT_EQ(curve->pointAtStart(&p), k.start_status);
    expect_point(p, k.start_status == StatusOk ? Point3d(1, 1, 0) : Point3d(-7, -7, -7));
    ASSERT_EQ(curve->pointForParameter(2.0, &p), StatusOk);
    expect_point(p, Point3d(3, 1, 0));
    ASSERT_EQ(curve->parameterForPoint(Point3d(4, 1, 0), &real), StatusOk);
    EXPECT_NEAR(real, 3.0, 1e-12);
    ASSERT_EQ(curve->lengthToPoint(Point3d(4, 1, 0), &real), StatusOk);
    EXPECT_NEAR(real, 3.0, 1e-12);
    ASSERT_EQ(curve->pointForLength(1.5, &p), StatusOk);
    expect_point(p, Point3d(2.5, 1, 0));
    Vector3d d(9, 9, 9);
    ASSERT_EQ(curve->derivativeForPoint(Point3d(4, 1, 0), &d), StatusOk);
    EXPECT_NEAR(d.x, 1.0, 1e-12);
    EXPECT_NEAR(d.y, 0.0, 1e-12);
    real = 42.0;
    d = Vector3d(9, 9, 9);
    EXPECT_EQ(curve->parameterForPoint(Point3d(4, 2, 0), &real), StatusInvalidInput);
    EXPECT_EQ(curve->derivativeForPoint(Point3d(4, 2, 0), &d), StatusInvalidInput);
    EXPECT_EQ(real, 42.0);
    EXPECT_EQ(d.x, 9.0);
    // Behind the base point: the ray gives its base, the construction line the foot.
    ASSERT_EQ(curve->nearestPoint(Point3d(-2, 5, 0), &p, 0), StatusOk);
    expect_point(p, k.nearest_behind);
    ASSERT_EQ(curve->nearestPoint(Point3d(-2, 5, 0), &p, 1), StatusOk);
    expect_point(p, Point3d(-2, 1, 0));
    // Offsets and splits append new entities to the object list; no list is refused.
    ValueArray<void*> list;
    EXPECT_EQ(curve->offsetCopies(1.0, nullptr), StatusInvalidInput);
    ASSERT_EQ(curve->offsetCopies(1.0, &list), StatusOk);
    ASSERT_EQ(list.length(), 1);
    keep(static_cast<EntityFacade*>(list[0]));
    DoubleArray parameters;
    parameters.append(2.0);
    ASSERT_EQ(curve->splitAtParameters(parameters, &list), StatusOk);
    ASSERT_EQ(list.length(), 3);
    keep(static_cast<EntityFacade*>(list[1]));
    keep(static_cast<EntityFacade*>(list[2]));
    expect_point(unbounded_line_of(static_cast<EntityFacade*>(list[2]))->basePoint(), Point3d(3, 1, 0));
    // Extending moves the ray's base; the construction line has no end and stays.
    EXPECT_EQ(curve->extendToParameter(-1.0), k.both_ways ? StatusUnbounded : StatusOk);
    expect_point(unbounded_line_of(curve)->basePoint(), k.both_ways ? Point3d(1, 1, 0) : Point3d(0, 1, 0));
  }
  g_current_database = nullptr;
}

// A polyline answers through the same road: closed as its flag says, in its plane, and its
// nearest point lies on the nearest segment (a bulged one included); one vertex has no segment.
TEST_F(CurveFacadeTest, PolylineNearestPointClosedFlagAndPlane) {
  const std::vector<Point3d> corners = {Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0)};
  const std::vector<double> bulges = {0.0, 1.0, 0.0};
  CurveFacade* open = keep(new_polyline(corners, nullptr, 0));
  CurveFacade* closed = keep(new_polyline(corners, nullptr, 1));
  CurveFacade* bulged = keep(new_polyline(corners, &bulges, 0));
  EXPECT_EQ(open->isClosedCurve(), 0);
  EXPECT_EQ(closed->isClosedCurve(), 1);
  EXPECT_EQ(open->liesInPlane(), 1);
  Point3d p;
  ASSERT_EQ(open->nearestPoint(Point3d(2, -3, 0), &p, 0), StatusOk);
  expect_point(p, Point3d(2, 0, 0));
  ASSERT_EQ(open->nearestPoint(Point3d(7, 2, 0), &p, 0), StatusOk);
  expect_point(p, Point3d(4, 2, 0));
  // The half circle from (4,0) to (4,4) bulges out to x = 6.
  ASSERT_EQ(bulged->nearestPoint(Point3d(9, 2, 0), &p, 0), StatusOk);
  expect_point(p, Point3d(6, 2, 0));
  CurveFacade* single = keep(new_polyline({Point3d(1, 1, 0)}, nullptr, 0));
  p = Point3d(-7, -7, -7);
  EXPECT_EQ(single->nearestPoint(Point3d(2, 2, 0), &p, 0), StatusNotApplicable);
  expect_point(p, Point3d(-7, -7, -7));
}

// A 3D polyline: its closing segment counts once it is closed; a spline fit is not measured.
TEST_F(CurveFacadeTest, Polyline3dNearestPointCountsTheClosingSegmentWhenClosed) {
  const std::vector<Point3d> corners = {Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 2)};
  CurveFacade* open = keep(new_polyline3d(0, corners, 0));
  CurveFacade* closed = keep(new_polyline3d(0, corners, 1));
  CurveFacade* spline = keep(new_polyline3d(2, corners, 0));
  EXPECT_EQ(open->isClosedCurve(), 0);
  EXPECT_EQ(closed->isClosedCurve(), 1);
  Point3d p;
  ASSERT_EQ(open->nearestPoint(Point3d(4, 2, 1), &p, 0), StatusOk);
  expect_point(p, Point3d(4, 2, 1));
  ASSERT_EQ(open->nearestPoint(Point3d(1, 3, 0), &p, 0), StatusOk);
  expect_point(p, Point3d(1, 0, 0));
  // (2, 2, 1) lies on the closing segment from (4, 4, 2) back to the origin.
  ASSERT_EQ(closed->nearestPoint(Point3d(2, 2, 1), &p, 0), StatusOk);
  expect_point(p, Point3d(2, 2, 1));
  p = Point3d(-7, -7, -7);
  EXPECT_EQ(spline->nearestPoint(Point3d(2, 2, 1), &p, 0), StatusNotImplemented);
  CurveFacade* single = keep(new_polyline3d(0, {Point3d(1, 1, 1)}, 0));
  EXPECT_EQ(single->nearestPoint(Point3d(2, 2, 1), &p, 0), StatusNotApplicable);
  expect_point(p, Point3d(-7, -7, -7));
}

}  // namespace
}  // namespace tracery
