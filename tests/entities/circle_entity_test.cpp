/*
 * Builds circles and arcs on a test database and checks their curve queries, transforms, extents,
 * four kinds of stored form and meetings with other curves. An arc is handled as a circle with two
 * angles added, so many arc checks go through the circle's interface and its stored images begin
 * with the circle's fields. Two fixtures install the entity classes before each test, because
 * creation depends on that global registration. The tagged and record tests also go through global
 * state, the current database and the current entity record, which they set before the calls that
 * use it. A recurring rule is that a refused input answers a status and leaves the entity exactly
 * as it was.
 */
#include "entities/circle_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <limits>
#include <vector>

#include "entities/arc_entity.h"
#include "entities/line_entity.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Multiplies degrees into radians, the unit the entities keep: 350 * kDeg is about 6.109.
constexpr double kDeg = kPi / 180.0;

using testing::KindSerializer;
using Collector = testing::FilingCollector;
using testing::expect_point;

// The helpers put the new facade in loose_ and hand back the implementation behind it, since the
// tests here call the implementation directly. Keep the push in any new helper so that the fixture
// still knows the object.
class CircleArcTest : public DatabaseTest {
 protected:
  // The base fixture goes first, then the class installation. Without installed creators a
  // descriptor's create() gives null, as the end of the first test shows.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  CircleImpl* circle(const Point3d& centre, double radius, const Vector3d& normal = Vector3d(0, 0, 1)) {
    CircleFacade* facade = new_circle(centre, normal, radius);
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->circleImpl();
  }
  ArcImpl* arc(const Point3d& centre, double radius, double start, double end,
               const Vector3d& normal = Vector3d(0, 0, 1)) {
    ArcFacade* facade = new_arc(centre, normal, radius, start, end);
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->arcImpl();
  }
};

TEST_F(CircleArcTest, DescriptorsMakeCirclesAndArcsOnceInstalled) {
  for (ClassDescriptor* cls : {g_circle_class_desc, g_arc_class_desc}) {
    RuntimeObject* made = cls->create();
    ASSERT_NE(made, nullptr);
    loose_.push_back(made);
    EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), cls);
    EXPECT_EQ(class_has_creator(cls), 1);
  }
  // A run makes them through the creators installed, not through the descriptors'.
  EXPECT_EQ(class_maker(g_circle_class_desc), g_entity_class_creators.circle);
  EXPECT_EQ(class_maker(g_arc_class_desc), g_entity_class_creators.arc);
  EXPECT_NE(class_maker(g_arc_class_desc), g_arc_class_desc->creator());
  // Comes last because it empties the global creators that the checks above rely on. The
  // descriptors themselves survive, but have no maker and create nothing until SetUp installs the
  // classes again for the next test.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_circle_class_desc), 0);
  EXPECT_EQ(class_maker(g_circle_class_desc), nullptr);
  EXPECT_EQ(g_arc_class_desc->create(), nullptr);
}

TEST_F(CircleArcTest, CircleCurveQueries) {
  CircleImpl* c = circle(Point3d(1, 1, 0), 2.0);
  struct Case {
    Point3d point;
    double parameter;
  };
  // The parameter is the angle of the point about the centre (1, 1), in the range from 0 up to one
  // turn; distance from the circle and height do not matter. For (2, 0, 7) the offset is (1, -1),
  // which is -45 degrees, reported as 315 degrees or 1.75 pi.
  const Case cases[] = {
      {Point3d(3, 1, 0), 0.0},           {Point3d(1, 3, 0), kHalfPi},   {Point3d(1, 5, 0), kHalfPi},  // off the circle
      {Point3d(-1, 1, 0), kPi},          {Point3d(1, -1, 0), 1.5 * kPi}, {Point3d(2, 0, 7), 1.75 * kPi},
  };
  for (const Case& k : cases) {
    double value = -1.0;
    EXPECT_EQ(c->parameterAtPoint(k.point, &value), StatusOk);
    EXPECT_NEAR(value, k.parameter, 1e-12) << k.point.x << "," << k.point.y;
  }
  // Distance along the curve is radius times parameter: 2 * pi/2 = pi.
  double value = -1.0;
  EXPECT_EQ(c->distanceAtParameter(kHalfPi, &value), StatusOk);
  EXPECT_NEAR(value, kPi, 1e-12);
  EXPECT_EQ(c->startParameter(&value), StatusOk);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(c->endParameter(&value), StatusOk);
  EXPECT_EQ(value, 6.283185307179586);
  EXPECT_EQ(c->area(&value), StatusOk);
  EXPECT_NEAR(value, 4.0 * kPi, 1e-12);
  EXPECT_EQ(c->isClosed(), 1);
  Point3d p;
  // The curve start and end point queries are not served here, and the arc test below gets the
  // same status although an arc does have ends. Use the parameters instead.
  EXPECT_EQ(c->curveStartPoint(&p), StatusNotApplicable);
  EXPECT_EQ(c->curveEndPoint(&p), StatusNotApplicable);
  // A circle has no ends to run past, so the extend flag must make no difference.
  for (int extend : {0, 1}) {
    EXPECT_EQ(c->closestPointTo(Point3d(1, 9, 0), &p, extend), StatusOk);
    expect_point(p, 1, 3, 0, "closest");
  }
  // Seen along z a point high above the circle lands on it below.
  EXPECT_EQ(c->closestPointAlong(Point3d(5, 1, 8), Vector3d(0, 0, 1), &p, 0), StatusOk);
  // The library finds the projected point by iteration, to its own tolerance.
  EXPECT_NEAR(p.distanceTo(Point3d(3, 1, 0)), 0.0, 1e-6);
  // A parameter beyond one turn is reported and still converted.
  EXPECT_EQ(c->distanceAtParameter(7.0, &value), StatusOk);
  // 7.0 is more than one turn (about 6.283) yet is not wrapped: 2 * 7.0 = 14. Wrapping it first
  // would give about 1.43.
  EXPECT_NEAR(value, 14.0, 1e-12);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(CircleArcTest, ArcCurveQueriesIncludingAnArcAcrossAngleZero) {
  struct Case {
    double start;
    double end;
    double end_parameter;
    double length;
    double area;
  };
  const double r = 2.0;
  // The area of an arc is the region between it and its chord: the sector less the triangle. For a
  // quarter turn with r = 2 that is 2 * (1.5708 - 1), about 1.1416.
  const auto segment = [&](double theta) { return 0.5 * r * r * (theta - std::sin(theta)); };
  // When the end angle is below the start, the end parameter is the end plus one turn, so that
  // parameters rise along the arc. From 270 to 90 degrees the end becomes 450 degrees (2.5 pi),
  // the sweep is pi and the length 2 pi.
  const Case cases[] = {
      {0.0, kHalfPi, kHalfPi, kPi, segment(kHalfPi)},
      {1.5 * kPi, kHalfPi, 2.5 * kPi, 2.0 * kPi, segment(kPi)},
      {350 * kDeg, 10 * kDeg, 370 * kDeg, 20 * kDeg * r, segment(20 * kDeg)},
  };
  for (const Case& k : cases) {
    ArcImpl* a = arc(Point3d(0, 0, 0), r, k.start, k.end);
    double value = -1.0;
    EXPECT_EQ(a->startParameter(&value), StatusOk);
    EXPECT_NEAR(value, k.start, 1e-12);
    EXPECT_EQ(a->endParameter(&value), StatusOk);
    EXPECT_NEAR(value, k.end_parameter, 1e-12) << k.start;
    double length = -1.0;
    // At this point value still holds the end parameter, so the distance there is the whole
    // length, measured from the arc's start and not from angle 0. The area query below overwrites
    // value.
    EXPECT_EQ(a->distanceAtParameter(value, &length), StatusOk);
    EXPECT_NEAR(length, k.length, 1e-12) << k.start;
    EXPECT_EQ(a->area(&value), StatusOk);
    EXPECT_NEAR(value, k.area, 1e-12) << k.start;
    EXPECT_EQ(a->isClosed(), 0);
    Point3d p;
    EXPECT_EQ(a->curveStartPoint(&p), StatusNotApplicable);
  }
  // 350 to 10 degrees: the arc holds angle 0, and its box reaches x = r there.
  ArcImpl* across = arc(Point3d(0, 0, 0), r, 350 * kDeg, 10 * kDeg);
  // With the ends alone the box would stop at x = 2 * cos(10 degrees), about 1.970, on both sides.
  // The largest x is 2 only because the arc passes through angle 0 between them.
  EntityExtents box{};
  ASSERT_EQ(across->geomExtents(&box), StatusOk);
  EXPECT_NEAR(box.max[0], r, 1e-12);
  EXPECT_NEAR(box.min[0], r * std::cos(10 * kDeg), 1e-12);
  EXPECT_NEAR(box.min[1], -r * std::sin(10 * kDeg), 1e-12);
  EXPECT_NEAR(box.max[1], r * std::sin(10 * kDeg), 1e-12);
  double value = -1.0;
  // The answer is about 0.005 while the arc's parameters run from about 6.109 to 6.458. A caller
  // comparing it with the start and end parameters must add the turn itself.
  EXPECT_EQ(across->parameterAtPoint(Point3d(2, 0.01, 0), &value), StatusOk);
  EXPECT_NEAR(value, std::atan2(0.01, 2.0), 1e-12);  // not moved into the arc's range
}

// The setters bring an angle into the range from 0 up to, but not including, one turn: -pi/2
// becomes 1.5 pi and a full turn becomes 0. The binary reader stores what it finds, so other code
// cannot assume that range for an arc that was read.
TEST_F(CircleArcTest, AnglesAreNormalisedBySettersAndKeptAsReadByTheBinaryReader) {
  ArcImpl* a = arc(Point3d(), 1.0, 0.0, 1.0);
  ASSERT_EQ(a->setStartAngle(-kHalfPi), StatusOk);
  EXPECT_NEAR(a->startAngle(), 1.5 * kPi, 1e-12);
  ASSERT_EQ(a->setEndAngle(kTwoPi), StatusOk);
  EXPECT_EQ(a->endAngle(), 0.0);
  // An angle that is not a number is refused and the angle kept.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(a->setStartAngle(nan), StatusInvalidInput);
  EXPECT_NEAR(a->startAngle(), 1.5 * kPi, 1e-12);
  EXPECT_EQ(a->setEndAngle(nan), StatusInvalidInput);
  EXPECT_EQ(a->endAngle(), 0.0);

  // An image with angles outside one turn (as another program may write them).
  ArcImpl* source = arc(Point3d(), 1.0, 0.0, 0.0);
  // Builds an arc image by hand. The qualified call writes the circle part only, and the two reals
  // that follow stand where the arc reader expects the start and then the end angle.
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->CircleImpl::writeBinaryBody(&s), StatusOk);
  s.writeReal(-1.0);
  s.writeReal(20.0);
  // Writing leaves the position at the end, so it goes back to the beginning before the read.
  s.seek(0, 0);
  ArcImpl* back = arc(Point3d(), 1.0, 0.0, 0.0);
  ASSERT_EQ(back->readBinaryBody(&s), StatusOk);
  EXPECT_EQ(back->startAngle(), -1.0);
  EXPECT_EQ(back->endAngle(), 20.0);
  double e = 0.0;
  back->endParameter(&e);
  // 20 is already above the start of -1, so no turn is added, and none is taken away although the
  // sweep is more than three turns.
  EXPECT_EQ(e, 20.0);
  // A start far beyond any end: the end parameter is found at once, within a turn of the start.
  KindSerializer far(kSerializerKindMemory);
  ASSERT_EQ(source->CircleImpl::writeBinaryBody(&far), StatusOk);
  // Adding one turn at a time from 0 would need about 1.6e16 steps, so the turns have to be
  // computed in one go.
  far.writeReal(1e17);
  far.writeReal(0.0);
  far.seek(0, 0);
  ASSERT_EQ(back->readBinaryBody(&far), StatusOk);
  back->endParameter(&e);
  EXPECT_GE(e, 1e17);
  // Doubles near 1e17 are 16 apart, more than a whole turn, so an exact bound would fail on
  // rounding alone. The 64 allows four such steps.
  EXPECT_LT(e, 1e17 + kTwoPi + 64.0);
}

TEST_F(CircleArcTest, ClosestPointsOfAnArcWithAndWithoutExtension) {
  ArcImpl* a = arc(Point3d(0, 0, 0), 2.0, 0.0, kHalfPi);
  struct Case {
    Point3d point;
    int extend;
    Point3d expected;
  };
  // Without extension a point whose angle lies outside the sweep gets the nearer end: (-5, 1) is
  // 5.10 from (0, 2) and 7.07 from (2, 0). With extension it is pulled straight towards the centre
  // onto the full circle: its length is sqrt(26), so it lands at about (-1.961, 0.392).
  const Case cases[] = {
      {Point3d(1, 1, 0), 0, Point3d(std::sqrt(2.0), std::sqrt(2.0), 0)},
      {Point3d(-5, 1, 0), 0, Point3d(0, 2, 0)},     // beyond the end: the end point
      {Point3d(-5, 1, 0), 1, Point3d(-2 * 5 / std::sqrt(26.0), 2 * 1 / std::sqrt(26.0), 0)},
      {Point3d(1, -5, 0), 0, Point3d(2, 0, 0)},     // beyond the start
      {Point3d(1, -5, 0), 1, Point3d(2 / std::sqrt(26.0), -10 / std::sqrt(26.0), 0)},
  };
  for (const Case& k : cases) {
    Point3d out;
    EXPECT_EQ(a->closestPointTo(k.point, &out, k.extend), StatusOk);
    expect_point(out, k.expected.x, k.expected.y, k.expected.z, "closest");
  }
  Point3d out;
  // Along z the point falls to (-3, 0.5), at an angle beyond the arc's end, so the same choice of
  // the nearer end applies after the projection.
  EXPECT_EQ(a->closestPointAlong(Point3d(-3, 0.5, 9), Vector3d(0, 0, 1), &out, 0), StatusOk);
  expect_point(out, 0, 2, 0, "along, clamped to the end");
}

TEST_F(CircleArcTest, NormalIsKeptUnitLengthAndTheCentreConvertsThroughItsPlane) {
  CircleImpl* c = circle(Point3d(), 1.0);
  // The vector is scaled to unit length before it is compared with the default, so (0, 0, 5)
  // counts as the default normal and adds no subclass words. A different normal adds three.
  ASSERT_EQ(c->setNormal(Vector3d(0, 0, 5)), StatusOk);
  EXPECT_EQ(c->normalState(), kCircleNormalDefault);
  EXPECT_EQ(c->subclassWordCount(), 0);
  ASSERT_EQ(c->setNormal(Vector3d(3, 0, 0)), StatusOk);
  Vector3d n;
  c->normal(&n);
  EXPECT_EQ(n.x, 1.0);
  EXPECT_EQ(c->subclassWordCount(), 3);
  ASSERT_EQ(c->setCenter(Point3d(4, 5, 6)), StatusOk);
  Point3d p;
  expect_point(*c->center(&p), 4, 5, 6, "world centre back");
  // The kept centre is the point in the plane of (1, 0, 0): x along world y, y along world z.
  expect_point(c->keptCentre(), 5, 6, 4, "kept");
  // Group 10 carries the kept centre, not the world one. The world centre (4, 5, 6) is kept as (5,
  // 6, 4), so the third value is 4; a writer that used world coordinates would give 6.
  Collector out(0);
  ASSERT_EQ(c->writeTaggedBody(&out), StatusOk);
  ASSERT_NE(out.find(10), nullptr);
  EXPECT_EQ(out.find(10)->value.point[2], 4.0);
}

TEST_F(CircleArcTest, TransformsScaleRadiusAndThicknessAndRefuseUnevenMatrices) {
  CircleImpl* c = circle(Point3d(1, 0, 0), 2.0);
  c->storeThickness(1.0);
  // A new Matrix3d is the identity, so setting the diagonal is enough for a scale about the
  // origin. The centre moves with it, from (1, 0, 0) to (3, 0, 0).
  Matrix3d scale;
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 3.0;
  ASSERT_EQ(c->transformBy(scale), StatusOk);
  EXPECT_DOUBLE_EQ(c->radius(), 6.0);
  EXPECT_DOUBLE_EQ(c->thickness(), 3.0);
  Point3d p;
  expect_point(*c->center(&p), 3, 0, 0, "scaled centre");
  // Stretching x alone would turn the circle into an ellipse, which one radius cannot describe.
  // The matrix has to be judged before any field is changed, and the checks after it make sure of
  // that.
  Matrix3d uneven;
  uneven.entry[0][0] = 2.0;
  EXPECT_EQ(c->transformBy(uneven), StatusMatrixRefused);
  EXPECT_DOUBLE_EQ(c->radius(), 6.0);
  expect_point(*c->center(&p), 3, 0, 0, "after the refusal");

  // A rotation that tips the circle onto its side: the normal stays unit length.
  GeomTransform tip;
  // The axis (1, 1, 0) is not of unit length and lies in the circle's plane, so the normal takes a
  // direction with rounding in it. The radius must come through as 6, with no scale picked up from
  // the rotation.
  ASSERT_TRUE(tip.setFrom(0.7, Vector3d(1, 1, 0)));
  ASSERT_EQ(c->transformBy(tip.toMatrix()), StatusOk);
  Vector3d n;
  c->normal(&n);
  EXPECT_NEAR(n.length(), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(c->radius(), 6.0);

  // An arc scaled by 2 keeps its angles.
  ArcImpl* a = arc(Point3d(1, 1, 0), 1.0, 0.25, 2.0);
  Matrix3d twice;
  twice.entry[0][0] = twice.entry[1][1] = twice.entry[2][2] = 2.0;
  ASSERT_EQ(a->transformBy(twice), StatusOk);
  EXPECT_DOUBLE_EQ(a->radius(), 2.0);
  EXPECT_NEAR(a->startAngle(), 0.25, 1e-12);
  EXPECT_NEAR(a->endAngle(), 2.0, 1e-12);
}

// An arc runs counter-clockwise about its normal. Mirrored in x, the quarter from (2, 0) to (0, 2)
// covers (0, 2) to (-2, 0), so the old end must become the start; keeping the order would sweep
// the other three quarters. Mirrored in z the points stay put, but the normal turns to -z and the
// direction about it reverses.
TEST_F(CircleArcTest, MirroringSwapsTheArcEndsSoTheSamePointsAreCovered) {
  struct Case {
    const char* what;
    Matrix3d matrix;
  };
  Matrix3d mirror_x;
  mirror_x.entry[0][0] = -1.0;
  Matrix3d mirror_z;
  mirror_z.entry[2][2] = -1.0;
  const Case cases[] = {{"mirror in x", mirror_x}, {"mirror in z", mirror_z}};
  for (const Case& k : cases) {
    // A fresh arc for each matrix, because transformBy changes it in place.
    ArcImpl* a = arc(Point3d(0, 0, 0), 2.0, 0.0, kHalfPi);
    Point3d start_before(2, 0, 0);
    Point3d end_before(0, 2, 0);
    start_before.transformBy(k.matrix);
    end_before.transformBy(k.matrix);
    ASSERT_EQ(a->transformBy(k.matrix), StatusOk) << k.what;
    Vector3d n;
    a->normal(&n);
    EXPECT_NEAR(n.length(), 1.0, 1e-12);
    // The new start is where the old end went, and the arc still sweeps a quarter turn.
    CircArc3d now(Point3d(), n, n.perpendicular(), 2.0, a->startAngle(), a->endAngle());
    expect_point(now.startPoint(), end_before.x, end_before.y, end_before.z, k.what);
    expect_point(now.endPoint(), start_before.x, start_before.y, start_before.z, k.what);
    double s = 0.0;
    double e = 0.0;
    a->startParameter(&s);
    a->endParameter(&e);
    EXPECT_NEAR(e - s, kHalfPi, 1e-12) << k.what;
  }
}

TEST_F(CircleArcTest, ExtentsOfCirclesAndArcsWithThickness) {
  struct Case {
    bool is_arc;
    double start;
    double end;
    double thickness;
    Vector3d normal;
    EntityExtents expected;
  };
  // Thickness pushes the box along the normal in the direction of its sign: 2 raises the top to z
  // = 2, and -1 lowers the bottom to z = -1. An arc's box covers its sweep only: from 90 to 180
  // degrees about (1, 1) it spans x from -1 to 1 and y from 1 to 3.
  const Case cases[] = {
      {false, 0, 0, 0.0, Vector3d(0, 0, 1), {{-1, -1, 0}, {3, 3, 0}}},
      {false, 0, 0, 2.0, Vector3d(0, 0, 1), {{-1, -1, 0}, {3, 3, 2}}},
      {false, 0, 0, 0.0, Vector3d(1, 0, 0), {{1, -1, -1}, {1, 3, 3}}},
      {true, 0, kHalfPi, 0.0, Vector3d(0, 0, 1), {{1, 1, 0}, {3, 3, 0}}},
      {true, kHalfPi, kPi, -1.0, Vector3d(0, 0, 1), {{-1, 1, -1}, {1, 3, 0}}},
  };
  for (const Case& k : cases) {
    // The world centre (1, 1, 0) for the z normal, (1, 1, 1) seen along x.
    const Point3d centre = k.normal.x == 1.0 ? Point3d(1, 1, 1) : Point3d(1, 1, 0);
    // Both kinds are held as CircleImpl, so geomExtents has to dispatch to the arc's own version;
    // the circle's would give the full box.
    CircleImpl* c = k.is_arc ? arc(centre, 2.0, k.start, k.end, k.normal) : circle(centre, 2.0, k.normal);
    c->storeThickness(k.thickness);
    EntityExtents box{};
    ASSERT_EQ(c->geomExtents(&box), StatusOk);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(box.min[i], k.expected.min[i], 1e-9) << k.is_arc << " min " << i;
      EXPECT_NEAR(box.max[i], k.expected.max[i], 1e-9) << k.is_arc << " max " << i;
    }
  }
}

TEST_F(CircleArcTest, ZeroNegativeAndNanRadiiAreRefusedAndNeverStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(new_circle(Point3d(), Vector3d(0, 0, 1), 0.0), nullptr);
  CircleImpl* c = circle(Point3d(), 2.5);
  // Every comparison with a NaN is false, so a test such as radius <= 0 would let it through.
  // Negative zero compares equal to zero and is refused with it.
  for (double bad : {0.0, -0.0, -1.0, nan}) {
    EXPECT_EQ(c->setRadius(bad), StatusInvalidInput) << bad;
    EXPECT_EQ(c->radius(), 2.5);
  }
  EXPECT_EQ(c->setRadius(0.5), StatusOk);
  EXPECT_EQ(c->radius(), 0.5);

  // The binary reader: a refused image leaves the circle as it was.
  for (double bad : {0.0, -3.0, nan}) {
    CircleImpl* source = circle(Point3d(7, 8, 9), 1.0);
    KindSerializer s(kSerializerKindMemory);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
    // The radius is the word after the base and the centre.
    KindSerializer base(kSerializerKindMemory);
    ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
    // Writing the entity part alone gives its length, and the centre takes three reals of 8 bytes,
    // hence 24. A change in the order of the circle's fields moves this offset.
    s.seek(base.tell() + 24, 0);
    s.writeReal(bad);
    s.seek(0, 0);
    CircleImpl* target = circle(Point3d(1, 2, 3), 4.0);
    EXPECT_EQ(target->readBinaryBody(&s), StatusInvalidInput) << bad;
    EXPECT_EQ(target->radius(), 4.0);
    // The centre comes before the radius in the image, so the reader has (7, 8, 9) in hand when it
    // meets the bad radius. It must keep new values aside until the radius has passed.
    expect_point(target->keptCentre(), 1, 2, 3, "kept");
  }

  // The tagged reader and the record copy refuse the same way.
  g_current_database = db_;
  CircleImpl* tagged = circle(Point3d(1, 2, 3), 4.0);
  ASSERT_EQ(tagged->setLayerByName("0"), StatusOk);
  Collector written(0);
  ASSERT_EQ(tagged->writeTaggedBody(&written), StatusOk);
  struct TaggedCase {
    bool drop_radius;
    double radius;
    Status status;
  };
  // The third case leaves group 40 out altogether. A missing radius is refused like a bad one; it
  // does not fall back on the 5 the target already has.
  const TaggedCase tagged_cases[] = {{false, -1.0, StatusInvalidInput},
                                     {false, 0.0, StatusInvalidInput},
                                     {true, 0.0, StatusInvalidInput},
                                     {false, 6.0, StatusOk}};
  for (const TaggedCase& k : tagged_cases) {
    std::vector<TypedValue> pairs;
    for (TypedValue pair : written.readerInput()) {
      if (pair.code == 40 && k.drop_radius) continue;
      if (pair.code == 40) pair.value.real = k.radius;
      pairs.push_back(pair);
    }
    testing::PairListReader in(pairs);
    CircleImpl* target = circle(Point3d(), 5.0);
    EXPECT_EQ(target->readTaggedBody(&in), k.status) << k.radius;
    EXPECT_EQ(target->radius(), k.status == StatusOk ? k.radius : 5.0);
  }
  g_current_database = nullptr;

  // The record is global too and may hold values from earlier use, so it is cleared before the
  // fields that matter are set. The centre (5, 5, 0) is valid by itself, which shows that a bad
  // radius keeps the whole record out.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.radius = 0.0;
  g_current_entity.centre = Point3{5, 5, 0};
  EXPECT_EQ(tagged->loadFromCoreRecord(), StatusInvalidInput);
  EXPECT_EQ(tagged->radius(), 4.0);
  expect_point(tagged->keptCentre(), 1, 2, 3, "record refused");
}

TEST_F(CircleArcTest, BinaryImagesRoundTripAndKind4FilesOnlyTheEntityPart) {
  // The normal (0, 0.6, 0.8) is already of unit length, and neither it nor the thickness is a
  // default, so the optional fields take part in the trip.
  ArcImpl* source = arc(Point3d(1, 2, 3), 2.5, 0.5, 4.0, Vector3d(0, 0.6, 0.8));
  source->storeThickness(-1.5);
  for (int kind : {kSerializerKindDrawingFile, kSerializerKindMemory, 2, 3}) {
    KindSerializer s(kind);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk) << kind;
    s.seek(0, 0);
    ArcImpl* copy = arc(Point3d(), 1.0, 0.0, 0.0);
    ASSERT_EQ(copy->readBinaryBody(&s), StatusOk) << kind;
    expect_point(copy->keptCentre(), source->keptCentre().x, source->keptCentre().y, source->keptCentre().z, "centre");
    EXPECT_EQ(copy->radius(), 2.5);
    EXPECT_EQ(copy->thickness(), -1.5);
    EXPECT_EQ(copy->startAngle(), 0.5);
    EXPECT_EQ(copy->endAngle(), 4.0);
    Vector3d n;
    copy->normal(&n);
    EXPECT_EQ(n.y, 0.6);
    // Three words for the normal and one for the thickness.
    EXPECT_EQ(copy->subclassWordCount(), 4);
  }
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&header), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  // Equal lengths show that for this kind neither the circle nor the arc adds a byte after the
  // entity part.
  EXPECT_EQ(header.tell(), base.tell());

  // Every cut inside the arc's own fields answers the stream status and keeps the arc whole.
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // Starts with none of the subclass bytes present and stops one byte short of the full image, so
  // cuts in the middle of a value are covered as well. The target must still have its own radius,
  // angles and normal, which means nothing may be stored until the last angle has been read.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    ArcImpl* target = arc(Point3d(7, 7, 0), 3.0, 1.0, 2.0);
    EXPECT_EQ(target->readBinaryBody(&part), StatusStreamError) << cut;
    EXPECT_EQ(target->radius(), 3.0);
    EXPECT_EQ(target->startAngle(), 1.0);
    EXPECT_EQ(target->endAngle(), 2.0);
    EXPECT_EQ(target->normalState(), kCircleNormalDefault);
  }
}

TEST_F(CircleArcTest, TaggedFormWritesTheCircleGroupsThenTheArcsAndReadsBack) {
  g_current_database = db_;
  ArcImpl* a = arc(Point3d(1, 2, 0), 3.0, 0.5, 2.5);
  ASSERT_EQ(a->setLayerByName("0"), StatusOk);
  {
    Collector out(0);
    ASSERT_EQ(a->writeTaggedBody(&out), StatusOk);
    // Thickness (39) and normal (210) are left out while they have their default values. The
    // collector made with 1 below gets the normal even so.
    EXPECT_EQ(out.find(39), nullptr);
    EXPECT_EQ(out.find(210), nullptr);
    std::vector<int> tail;
    const std::vector<int> codes = out.codes();
    // Counts the 100 markers and keeps the codes from the second one on, so the check does not
    // depend on how many groups the entity part writes.
    int markers = 0;
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == 100 && ++markers == 2) tail.assign(codes.begin() + static_cast<long>(i), codes.end());
    // The entity's marker, the circle's, then the arc's with its two angles.
    EXPECT_EQ(tail, (std::vector<int>{100, 10, 40, 100, 50, 51}));
    Collector every(1);
    ASSERT_EQ(a->writeTaggedBody(&every), StatusOk);
    EXPECT_NE(every.find(210), nullptr);
  }
  a->storeThickness(-2.0);
  a->storeNormal(Vector3d(1, 0, 0));
  Collector out(0);
  ASSERT_EQ(a->writeTaggedBody(&out), StatusOk);
  ASSERT_NE(out.find(39), nullptr);
  EXPECT_EQ(out.find(39)->value.real, -2.0);
  EXPECT_EQ(out.find(40)->value.real, 3.0);
  EXPECT_EQ(out.find(51)->value.real, 2.5);

  testing::PairListReader in(out.readerInput());
  ArcImpl* back = arc(Point3d(), 1.0, 0.0, 0.0);
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(back->radius(), 3.0);
  EXPECT_EQ(back->thickness(), -2.0);
  EXPECT_EQ(back->startAngle(), 0.5);
  EXPECT_EQ(back->endAngle(), 2.5);
  expect_point(back->keptCentre(), a->keptCentre().x, a->keptCentre().y, a->keptCentre().z, "centre");
  Vector3d n;
  back->normal(&n);
  EXPECT_EQ(n.x, 1.0);
  g_current_database = nullptr;
}

TEST_F(CircleArcTest, CoreRecordCarriesTheCentreInItsPlaneWithTheElevation) {
  CircleImpl* c = circle(Point3d(1, 2, 5), 2.0);
  c->storeThickness(1.5);
  g_current_entity = EntityRecord{};
  // Planted so that the later check proves the circle writes 0 over an angle left in the shared
  // record.
  g_current_entity.start_angle = 9.0;
  EXPECT_EQ(c->storeToCoreRecord(), kCoreCircle);
  EXPECT_EQ(g_current_entity.centre.x, 1.0);
  EXPECT_EQ(g_current_entity.centre.y, 2.0);
  EXPECT_EQ(g_current_entity.elevation, 5.0);
  EXPECT_EQ(g_current_entity.radius, 2.0);
  EXPECT_EQ(g_current_entity.thickness, 1.5);
  EXPECT_EQ(g_current_entity.start_angle, 0.0);

  ArcImpl* a = arc(Point3d(), 1.0, 0.0, 0.0);
  // The record still holds what the circle stored, with only the elevation and angles changed. So
  // the arc picks up the centre (1, 2) from it and takes the elevation 7 as the third coordinate.
  g_current_entity.elevation = 7.0;
  g_current_entity.start_angle = 1.0;
  g_current_entity.end_angle = 2.0;
  ASSERT_EQ(a->loadFromCoreRecord(), StatusOk);
  expect_point(a->keptCentre(), 1, 2, 7, "loaded");
  EXPECT_EQ(a->startAngle(), 1.0);
  EXPECT_EQ(a->endAngle(), 2.0);
  EXPECT_EQ(a->storeToCoreRecord(), kCoreArc);
  EXPECT_EQ(g_current_entity.end_angle, 2.0);
  // A circle takes an arc record and leaves the angles.
  ASSERT_EQ(c->loadFromCoreRecord(), StatusOk);
  EXPECT_EQ(c->storeToCoreRecord(), kCoreCircle);
  EXPECT_EQ(g_current_entity.end_angle, 0.0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// These helpers return facades, because the other curve is passed to intersectWith as a facade; a
// test takes the implementation only for the curve it asks.
class CurveMeetingTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  CircleFacade* circle(const Point3d& centre, double radius, const Vector3d& normal = Vector3d(0, 0, 1)) {
    CircleFacade* f = new_circle(centre, normal, radius);
    EXPECT_NE(f, nullptr);
    loose_.push_back(f);
    return f;
  }
  ArcFacade* arc(const Point3d& centre, double radius, double start, double end) {
    ArcFacade* f = new_arc(centre, Vector3d(0, 0, 1), radius, start, end);
    EXPECT_NE(f, nullptr);
    loose_.push_back(f);
    return f;
  }
  LineFacade* line(const Point3d& a, const Point3d& b) {
    LineFacade* f = new_line(a, b);
    EXPECT_NE(f, nullptr);
    loose_.push_back(f);
    return f;
  }
  static std::string points_text(const ValueArray<Point3d>& points) {
    std::string out;
    char b[80];
    for (int i = 0; i < points.length(); ++i) {
      // Values within 1e-9 of zero print as plain 0. Otherwise rounding would show up as -0 or
      // 1e-17 and the text would not match.
      auto z = [](double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; };
      std::snprintf(b, sizeof b, "%s%.6g,%.6g,%.6g", i ? " " : "", z(points[i].x), z(points[i].y), z(points[i].z));
      out += b;
    }
    return out;
  }
};

TEST_F(CurveMeetingTest, CirclesAndArcsMeetLinesCirclesAndArcs) {
  CircleImpl* c = circle(Point3d(0, 0, 0), 5)->circleImpl();
  CircleImpl* quarter = arc(Point3d(0, 0, 0), 5, 0, kHalfPi)->arcImpl();
  // Kind 0 extends neither curve, 1 the curve being asked and 2 the other. Both radii are 5 with
  // centres 8 apart, so the circles meet at x = 4, y = 3 and -3. The arc from 90 to 180 degrees
  // about (8, 0) holds (4, 3), at about 143 degrees, but not (4, -3), at about 217. The circle in
  // the plane x = 3 has radius 4 and meets at y = 4 and -4, since 9 + 16 = 25.
  struct Case {
    const char* what;
    CircleImpl* curve;
    EntityFacade* other;
    int kind;
    Status status;
    const char* points;
  } cases[] = {
      {"line through", c, line(Point3d(-10, 0, 0), Point3d(10, 0, 0)), 0, StatusOk, "-5,0,0 5,0,0"},
      {"segment ending inside", c, line(Point3d(0, 0, 0), Point3d(10, 0, 0)), 0, StatusOk, "5,0,0"},
      {"segment extended", c, line(Point3d(0, 0, 0), Point3d(10, 0, 0)), 2, StatusOk, "-5,0,0 5,0,0"},
      {"line crossing the plane on the circle", c, line(Point3d(3, 4, -1), Point3d(3, 4, 1)), 0, StatusOk, "3,4,0"},
      {"line crossing the plane inside", c, line(Point3d(1, 1, -1), Point3d(1, 1, 1)), 0, StatusOutOfRange151, ""},
      {"line missing", c, line(Point3d(0, 10, 0), Point3d(10, 10, 0)), 0, StatusOutOfRange151, ""},
      {"arc keeps its sweep", quarter, line(Point3d(-10, 0, 0), Point3d(10, 0, 0)), 0, StatusOk, "5,0,0"},
      {"arc extended", quarter, line(Point3d(-10, 0, 0), Point3d(10, 0, 0)), 1, StatusOk, "-5,0,0 5,0,0"},
      {"two circles", c, circle(Point3d(8, 0, 0), 5), 0, StatusOk, "4,-3,0 4,3,0"},
      {"circle and arc", c, arc(Point3d(8, 0, 0), 5, kHalfPi, kPi), 0, StatusOk, "4,3,0"},
      {"circles in parallel planes", c, circle(Point3d(8, 0, 3), 5), 0, StatusOutOfRange151, ""},
      {"circles in crossing planes", c, circle(Point3d(3, 0, 0), 4, Vector3d(1, 0, 0)), 0, StatusOk, "3,-4,0 3,4,0"},
      {"concentric", c, circle(Point3d(0, 0, 0), 3), 0, StatusOutOfRange151, ""},
  };
  for (const Case& k : cases) {
    ValueArray<Point3d> points;
    EXPECT_EQ(k.curve->intersectWith(k.other, k.kind, &points, 0, 0), k.status) << k.what;
    // Order does not matter: compare sorted by x then y.
    std::vector<Point3d> sorted;
    for (int i = 0; i < points.length(); ++i) sorted.push_back(points[i]);
    std::sort(sorted.begin(), sorted.end(), [](const Point3d& a, const Point3d& b) {
      return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    // Copied back because points_text takes a ValueArray.
    ValueArray<Point3d> ordered;
    for (const Point3d& p : sorted) ordered.append(p);
    EXPECT_EQ(points_text(ordered), k.points) << k.what;
  }
  // A line asks the circle, with the kinds exchanged.
  ValueArray<Point3d> points;
  LineFacade* l = line(Point3d(0, 0, 0), Point3d(10, 0, 0));
  // Kind 1 extends the line here, because the line is now the one asked. It has to reach the
  // circle as kind 2; passed on unchanged, it would leave the segment short and find only (5, 0,
  // 0).
  EXPECT_EQ(static_cast<LineImpl*>(persistent_impl_of(l))->intersectWith(circle(Point3d(0, 0, 0), 5), 1, &points, 0, 0),
            StatusOk);
  EXPECT_EQ(points_text(points), "-5,0,0 5,0,0");
}

TEST_F(CurveMeetingTest, ProjectedMeetingsAreSeenAlongThePlaneNormal) {
  CircleImpl* c = circle(Point3d(0, 0, 0), 5)->circleImpl();
  const Plane3d top;
  ValueArray<Point3d> points;
  // The line runs at z = 5 above the circle, so the two do not meet in space and only the
  // projected query finds points.
  EXPECT_EQ(c->intersectWith(line(Point3d(-10, 0, 5), Point3d(10, 0, 5)), 0, &points, 0, 0), StatusOutOfRange151);
  EXPECT_EQ(c->intersectWithProjected(line(Point3d(-10, 0, 5), Point3d(10, 0, 5)), 0, top, &points, 0, 0), StatusOk);
  EXPECT_EQ(points_text(points), "-5,0,0 5,0,0");  // placed on the circle
  ValueArray<Point3d> two;
  EXPECT_EQ(c->intersectWithProjected(circle(Point3d(8, 0, 3), 5), 0, top, &two, 0, 0), StatusOk);
  EXPECT_EQ(two.length(), 2);
  EXPECT_NEAR(two[0].z, 0.0, 1e-9);
  // A circle of another plane shows as an ellipse: tilted by 60 degrees about the x axis, the
  // circle of radius 6 shows with half axes 6 and 3 and crosses this one four times.
  const double tilt = kPi / 3.0;
  ValueArray<Point3d> four;
  // The tilt shortens one half axis to 6 * cos(60 degrees) = 3, so the outline is x^2 + 4y^2 = 36.
  // Taking away x^2 + y^2 = 25 leaves 3y^2 = 11, which gives y = 1.91485 and x = 4.6188, each with
  // both signs.
  EXPECT_EQ(c->intersectWithProjected(circle(Point3d(0, 0, 0), 6, Vector3d(0, -std::sin(tilt), std::cos(tilt))), 0,
                                      top, &four, 0, 0),
            StatusOk);
  std::vector<Point3d> sorted;
  for (int i = 0; i < four.length(); ++i) sorted.push_back(four[i]);
  std::sort(sorted.begin(), sorted.end(), [](const Point3d& a, const Point3d& b) {
    // Rounding can leave the x values of a mirrored pair slightly different, so within 1e-9 they
    // count as equal and y decides the order.
    return std::fabs(a.x - b.x) > 1e-9 ? a.x < b.x : a.y < b.y;
  });
  ValueArray<Point3d> ordered;
  for (const Point3d& p : sorted) ordered.append(p);
  EXPECT_EQ(points_text(ordered), "-4.6188,-1.91485,0 -4.6188,1.91485,0 4.6188,-1.91485,0 4.6188,1.91485,0");
  // Only the sweep of an arc counts: the quarter from 0 to 90 degrees keeps the point in it.
  ValueArray<Point3d> one;
  EXPECT_EQ(arc(Point3d(0, 0, 0), 5, 0, kHalfPi)->arcImpl()->intersectWithProjected(
                circle(Point3d(0, 0, 0), 6, Vector3d(0, -std::sin(tilt), std::cos(tilt))), 0, top, &one, 0, 0),
            StatusOk);
  EXPECT_EQ(points_text(one), "4.6188,1.91485,0");
  // Edge-on, a circle upright in the plane x = 4 shows as a segment that crosses this circle at
  // (4, 3) and (4, -3), each once.
  ValueArray<Point3d> upright;
  // The upper and the lower half of the upright circle fall on the same segment, so each crossing
  // is reached twice and has to be reported once.
  EXPECT_EQ(c->intersectWithProjected(circle(Point3d(4, 0, 0), 4, Vector3d(1, 0, 0)), 0, top, &upright, 0, 0),
            StatusOk);
  EXPECT_EQ(upright.length(), 2) << points_text(upright);
  // Too small to reach this one: none.
  ValueArray<Point3d> missed;
  // With radius 4 the outline has half axes 4 and 2 and lies wholly inside radius 5.
  EXPECT_EQ(c->intersectWithProjected(circle(Point3d(0, 0, 0), 4, Vector3d(0, -std::sin(tilt), std::cos(tilt))), 0,
                                      top, &missed, 0, 0),
            StatusOutOfRange151);
  // Seen along a slanting view, a circle of a parallel plane shows moved along the view: the one
  // at (8, 0, 3) shows about (5, 0) and crosses this one at x = 2.5.
  const Plane3d slant = Plane3d::fromPointNormal(Point3d(0, 0, 0), Vector3d(1, 0, 1));
  ValueArray<Point3d> slanted;
  // Sliding (8, 0, 3) back along (1, 0, 1) by 3 gives (5, 0, 0). Two circles of radius 5 with
  // centres 5 apart cross at x = 2.5, where y^2 = 25 - 6.25 = 18.75.
  EXPECT_EQ(c->intersectWithProjected(circle(Point3d(8, 0, 3), 5), 0, slant, &slanted, 0, 0), StatusOk);
  ASSERT_EQ(slanted.length(), 2);
  EXPECT_NEAR(slanted[0].x, 2.5, 1e-9);
  EXPECT_NEAR(slanted[1].x, 2.5, 1e-9);
  EXPECT_NEAR(std::fabs(slanted[0].y), std::sqrt(18.75), 1e-9);
  // Seen from the side the circle shows as a segment: not computed.
  const Plane3d side = Plane3d::fromPointNormal(Point3d(0, 0, 0), Vector3d(1, 0, 0));
  ValueArray<Point3d> none;
  // Here the circle being asked is the one seen edge-on, and that is answered with
  // StatusNotImplemented. Above, it was the other circle that stood edge-on, which is supported.
  EXPECT_EQ(c->intersectWithProjected(line(Point3d(0, -10, 0), Point3d(0, 10, 0)), 0, side, &none, 0, 0),
            StatusNotImplemented);
}

TEST_F(CurveMeetingTest, ArcSnapPointsAndTheBaseHasNone) {
  ArcImpl* a = arc(Point3d(0, 0, 0), 2, 0, kHalfPi)->arcImpl();
  const Matrix3d view;
  struct Case {
    int mode;
    Point3d pick;
    Point3d last;
    const char* points;
  } cases[] = {
      {1, Point3d(0.2, 1.9, 0), Point3d(), "0,2,0"},
      {1, Point3d(1.9, 0.2, 0), Point3d(), "2,0,0"},
      {2, Point3d(), Point3d(), "1.41421,1.41421,0"},
      {3, Point3d(), Point3d(), "0,0,0"},
      {5, Point3d(), Point3d(), "2,0,0 0,2,0"},
      {8, Point3d(), Point3d(5, 5, 0), "1.41421,1.41421,0"},
      {9, Point3d(), Point3d(4, 0, 0), "1,1.73205,0"},
      {10, Point3d(3, 3, 0), Point3d(), "1.41421,1.41421,0"},
      {10, Point3d(3, -1, 0), Point3d(), "2,0,0"},  // off the arc: its nearer end
      {4, Point3d(), Point3d(), ""},
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> points;
    EXPECT_EQ(a->snapPoints(c.mode, c.pick, c.last, view, &points), StatusOk) << c.mode;
    EXPECT_EQ(points_text(points), c.points) << c.mode;
  }
  ValueArray<Point3d> points;
  // Even mode 1, which an arc serves, gets StatusNotImplemented from a plain circle, so a caller
  // can tell no support from no points.
  EXPECT_EQ(circle(Point3d(0, 0, 0), 1)->circleImpl()->snapPoints(1, Point3d(), Point3d(), view, &points),
            StatusNotImplemented);
}

}  // namespace
}  // namespace tracery
