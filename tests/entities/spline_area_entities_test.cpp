/*
 * Runs the spline, planar area, area and additional entity facades against shapes whose measures
 * are known by hand. The tests build facades with make, which leaves them on the fixture's loose_
 * list, set their data through the facade and read the results back through it or through the
 * implementation behind it. Refused input is followed by a second read that shows the old data
 * still in place. The filing tests point g_current_database at db_, write a body into a memory
 * serializer or a pair collector, read it into a fresh facade, and set the global back to null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entities/additional_entity.h"
#include "entities/area_entities.h"
#include "entities/entity_classes.h"
#include "entities/spline_entity.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "platform/object_memory.h"
#include "serialization/serializer.h"
#include "store/module_memory.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;
using testing::expect_point;
using testing::KindSerializer;

// Keeps order and repeats, which matters to the closed ring below: its last point lies on its
// first.
Point3dArray points_of(const std::vector<Point3d>& points) {
  Point3dArray out;
  for (const Point3d& p : points) out.append(p);
  return out;
}

class SplineAreaTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  template <class T, class... Args>
  T* make(Args&&... args) {
    // The block comes from the module heap, the one the out-of-memory test uses up with the same
    // call. A null result is reported with EXPECT because gtest's ASSERT macros need a function
    // that returns void.
    void* memory = interface_alloc(sizeof(T));
    EXPECT_NE(memory, nullptr);
    T* facade = new (memory) T(static_cast<Args&&>(args)...);
    // From here the facade belongs to the fixture's list, so the tests do not delete what make
    // returns.
    loose_.push_back(facade);
    return facade;
  }
  // The starting values are ones the tests do not expect back, such as a tolerance of -1 and
  // vectors of (9, 9, 9), so a field that fitData leaves unwritten shows up in the comparison.
  struct Fit {
    Point3dArray points;
    int order = 0;
    double tolerance = -1.0;
    Vector3d start{9, 9, 9};
    Vector3d end{9, 9, 9};
    int tangents_given = -1;
  };
  static Fit fit_of(const SplineFacade* s) {
    Fit f;
    EXPECT_EQ(s->fitData(&f.points, &f.order, &f.tolerance, &f.start, &f.end, &f.tangents_given), StatusOk);
    return f;
  }
};

// The flag tells how the fit data arrived: 1 from either constructor, 0 from setFitData, and -1
// while none has been set. The data itself must come out the same by both ways.
TEST_F(SplineAreaTest, TheConstructorsAndTheSetterPassTheSameFitDataWithTheirOwnFlag) {
  const Point3dArray points = points_of({{0, 0, 0}, {1, 1, 0}, {3, 0, 0}});
  SplineFacade* plain = make<SplineFacade>(points, 4, 0.25);
  const Fit zero = fit_of(plain);
  EXPECT_EQ(zero.points.length(), 3);
  EXPECT_EQ(zero.order, 4);
  EXPECT_EQ(zero.tolerance, 0.25);
  // Without tangents the two vectors read back as zero and tangents_given as 0, not as the 9s and
  // the -1 that Fit starts with.
  EXPECT_TRUE(zero.start.lengthSquared() == 0.0 && zero.end.lengthSquared() == 0.0);
  EXPECT_EQ(zero.tangents_given, 0);
  EXPECT_EQ(plain->splineImpl()->lastSetFlag(), 1);

  const Vector3d start(0, 2, 0), end(1, -1, 0);
  SplineFacade* built = make<SplineFacade>(points, start, end, 3, 0.5);
  SplineFacade* set = make<SplineFacade>();
  EXPECT_EQ(set->splineImpl()->lastSetFlag(), -1);
  ASSERT_EQ(set->setFitData(points, 3, 0.5, start, end), StatusOk);
  EXPECT_EQ(built->splineImpl()->lastSetFlag(), 1);
  EXPECT_EQ(set->splineImpl()->lastSetFlag(), 0);
  const Fit a = fit_of(built), b = fit_of(set);
  ASSERT_EQ(a.points.length(), b.points.length());
  for (int i = 0; i < a.points.length(); ++i) EXPECT_TRUE(a.points[i].isEqualTo(b.points[i]));
  EXPECT_EQ(a.order, b.order);
  EXPECT_EQ(a.tolerance, b.tolerance);
  EXPECT_TRUE(a.start.isEqualTo(start) && b.start.isEqualTo(start));
  EXPECT_TRUE(a.end.isEqualTo(end) && b.end.isEqualTo(end));
  EXPECT_EQ(a.tangents_given, 1);
  EXPECT_EQ(b.tangents_given, 1);
}

TEST_F(SplineAreaTest, TheCurvePassesItsFitPointsAlongItsTangentsAndMeasuresItself) {
  // A zigzag whose three chords are each the square root of 8 long. Fit point k lies at parameter
  // k, so four points give an end parameter of 3.
  SplineFacade* s = make<SplineFacade>(points_of({{0, 0, 0}, {2, 2, 0}, {4, 0, 0}, {6, 2, 0}}), Vector3d(0, 5, 0),
                                       Vector3d(1, 0, 0), 4, 0.0);
  EXPECT_EQ(s->validateGeometry(), StatusOk);
  double end = 0;
  ASSERT_EQ(s->parameterAtEnd(&end), StatusOk);
  EXPECT_EQ(end, 3.0);
  const double fit[4][2] = {{0, 0}, {2, 2}, {4, 0}, {6, 2}};
  for (int k = 0; k < 4; ++k) {
    Point3d p;
    ASSERT_EQ(s->pointForParameter(k, &p), StatusOk);
    expect_point(p, fit[k][0], fit[k][1], 0, "fit point");
    double t = -1;
    ASSERT_EQ(s->parameterForPoint(p, &t), StatusOk);
    EXPECT_NEAR(t, k, 1e-6);
  }
  Vector3d d;
  ASSERT_EQ(s->derivativeForParameter(0.0, &d), StatusOk);
  // What is checked is the direction of the tangent: (0, 5, 0) must give no x part and a positive
  // y. The length of 5 is not expected back.
  EXPECT_NEAR(d.x, 0.0, 1e-12);
  EXPECT_GT(d.y, 0.0);  // along the start tangent
  ASSERT_EQ(s->derivativeForParameter(3.0, &d), StatusOk);
  EXPECT_NEAR(d.y, 0.0, 1e-12);
  EXPECT_GT(d.x, 0.0);
  // Length and parameter undo each other; the curve is longer than its chords.
  double length = 0, half = 0, back = 0;
  ASSERT_EQ(s->lengthToParameter(3.0, &length), StatusOk);
  // Three chords of about 2.828 make about 8.485, and a curve through the same points that bends
  // must be longer.
  EXPECT_GT(length, 3 * std::sqrt(8.0));
  ASSERT_EQ(s->lengthToParameter(1.5, &half), StatusOk);
  ASSERT_EQ(s->parameterForLength(half, &back), StatusOk);
  EXPECT_NEAR(back, 1.5, 1e-9);
  Point3d near;
  ASSERT_EQ(s->nearestPoint(Point3d(2, 5, 0), &near, 0), StatusOk);
  expect_point(near, 2, 2, 0, "nearest");
  // The same point that nearestPoint accepts is refused here, since it lies 3 away from the curve
  // and so has no parameter on it.
  EXPECT_NE(s->parameterForPoint(Point3d(2, 5, 0), &back), StatusOk);
  Plane3d plane;
  int32_t kind = 0;
  ASSERT_EQ(s->supportPlane(&plane, &kind), StatusOk);
  EXPECT_EQ(kind, 1);
  // The plane's normal may point either way, hence the absolute value.
  EXPECT_NEAR(std::fabs(plane.normal().z), 1.0, 1e-12);
  EXPECT_EQ(s->isClosedCurve(), 0);
  double area = 0;
  EXPECT_EQ(s->enclosedArea(&area), StatusNotImplemented);

  // A straight spline measures as its line.
  SplineFacade* straight = make<SplineFacade>(points_of({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}), 4, 0.0);
  // Three fit points end at parameter 2, and the chords of 1 and 2 add up to 3.
  ASSERT_EQ(straight->lengthToParameter(2.0, &length), StatusOk);
  EXPECT_NEAR(length, 3.0, 1e-3);
  ASSERT_EQ(straight->supportPlane(&plane, &kind), StatusOk);
  // Kind 2 marks a straight curve, which lies in many planes; the zigzag above, which fixes one
  // plane, gave kind 1.
  EXPECT_EQ(kind, 2);
}

TEST_F(SplineAreaTest, AClosedPlanarSplineEnclosesItsArea) {
  std::vector<Point3d> ring;
  // Twenty-five points 15 degrees apart on the unit circle. Step 24 comes back to the first point
  // only to within rounding, because the computed sine of a full turn is not exactly 0, so the
  // closed test has to allow a small difference.
  for (int i = 0; i <= 24; ++i) ring.emplace_back(std::cos(i * kPi / 12), std::sin(i * kPi / 12), 0.0);
  // A circle run anticlockwise heads along +y at (1, 0), both on leaving and on returning, so
  // equal tangents make the join smooth.
  SplineFacade* s = make<SplineFacade>(points_of(ring), Vector3d(0, 1, 0), Vector3d(0, 1, 0), 4, 0.0);
  EXPECT_EQ(s->isClosedCurve(), 1);
  double area = 0;
  ASSERT_EQ(s->enclosedArea(&area), StatusOk);
  EXPECT_NEAR(area, kPi, 0.01);
}

// Two stages of refusal are told apart. A coordinate that is not a number is turned away by the
// setter and the two old points stay; a single point or an order of 30 is stored, and
// validateGeometry is what rejects it.
TEST_F(SplineAreaTest, BadFitDataIsRefusedAndTheSplineKept) {
  SplineFacade* s = make<SplineFacade>(points_of({{0, 0, 0}, {1, 0, 0}}), 4, 0.0);
  EXPECT_EQ(s->validateGeometry(), StatusOk);
  EXPECT_EQ(s->setFitData(points_of({{0, 0, 0}, {NAN, 0, 0}}), 4, 0.0, Vector3d(), Vector3d()), StatusInvalidInput);
  EXPECT_EQ(fit_of(s).points.length(), 2);
  ASSERT_EQ(s->setFitData(points_of({{0, 0, 0}}), 4, 0.0, Vector3d(), Vector3d()), StatusOk);
  EXPECT_EQ(s->validateGeometry(), StatusInvalidInput);
  ASSERT_EQ(s->setFitData(points_of({{0, 0, 0}, {1, 0, 0}}), 30, 0.0, Vector3d(), Vector3d()), StatusOk);
  EXPECT_EQ(s->validateGeometry(), StatusInvalidInput);
}

TEST_F(SplineAreaTest, SplinesFileBothWaysAndADamagedCountIsRefused) {
  g_current_database = db_;
  SplineFacade* s = make<SplineFacade>(points_of({{0, 0, 0}, {2, 2, 1}, {4, 0, 0}}), Vector3d(0, 1, 0),
                                       Vector3d(1, 0, 0), 3, 0.125);
  ASSERT_EQ(s->splineImpl()->setLayerByName("0"), StatusOk);
  KindSerializer binary(kSerializerKindMemory);
  ASSERT_EQ(s->splineImpl()->writeBinaryBody(&binary), StatusOk);
  // Writing leaves the position at the end, so the serializer is rewound before the read.
  binary.seek(0, 0);
  SplineFacade* copy = make<SplineFacade>();
  ASSERT_EQ(copy->splineImpl()->readBinaryBody(&binary), StatusOk);
  const Fit a = fit_of(copy);
  ASSERT_EQ(a.points.length(), 3);
  // The middle point has a z of 1, so a filer that dropped z would be noticed.
  expect_point(a.points[1], 2, 2, 1, "binary");
  EXPECT_EQ(a.order, 3);
  EXPECT_EQ(a.tolerance, 0.125);

  testing::FilingCollector out(0);
  ASSERT_EQ(s->splineImpl()->writeTaggedBody(&out), StatusOk);
  testing::PairListReader in(out.readerInput());
  SplineFacade* back = make<SplineFacade>();
  ASSERT_EQ(back->splineImpl()->readTaggedBody(&in), StatusOk);
  const Fit b = fit_of(back);
  ASSERT_EQ(b.points.length(), 3);
  expect_point(b.points[2], 4, 0, 0, "tagged");
  EXPECT_TRUE(b.start.isEqualTo(Vector3d(0, 1, 0)));
  // A count below the points given: refused, the target kept.
  for (TypedValue& pair : out.pairs)
    if (pair.code == 90) pair.value.int32 = 2;
  // The pairs are taken from the collector again because the loop above changed them after the
  // first reader was made. Code 90 now says 2 while three points follow.
  testing::PairListReader damaged(out.readerInput());
  // The target's own points differ from the filed ones, so a partial read could not pass for a
  // kept spline.
  SplineFacade* target = make<SplineFacade>(points_of({{5, 5, 5}, {6, 6, 6}}), 4, 0.0);
  EXPECT_EQ(target->splineImpl()->readTaggedBody(&damaged), StatusInvalidInput);
  expect_point(fit_of(target).points[0], 5, 5, 5, "kept");
  g_current_database = nullptr;
}

TEST_F(SplineAreaTest, APlanarAreaGivesPerimeterAreaAndPlaneAndRefusesACornerOffThePlane) {
  // A normal of length 2 shows that the plane returns it scaled to 1.
  const Vector3d normal(0, 0, 2);
  // The rectangle is 2 by 3 at height 1: perimeter 2 + 3 + 2 + 3 = 10, area 6.
  const Point3dArray rectangle = points_of({{0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 1}});
  PlanarAreaFacade* p = make<PlanarAreaFacade>();
  AreaEntityFacade* a = make<AreaEntityFacade>();
  ASSERT_EQ(p->setBoundary(rectangle, normal), StatusOk);
  ASSERT_EQ(a->setBoundary(rectangle, normal), StatusOk);
  double value = 0;
  ASSERT_EQ(p->perimeter(&value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 10.0);
  ASSERT_EQ(p->area(&value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 6.0);
  ASSERT_EQ(a->area(&value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 6.0);
  Plane3d plane;
  ASSERT_EQ(p->plane(&plane), StatusOk);
  EXPECT_DOUBLE_EQ(plane.normal().z, 1.0);
  EXPECT_DOUBLE_EQ(plane.signedDistanceTo(Point3d(5, 5, 1)), 0.0);
  EXPECT_EQ(p->validateGeometry(), StatusOk);
  // The third corner lies 0.5 above the plane of the first two. This and the zero normal below
  // must both leave the old boundary, which the area of 6 then confirms.
  EXPECT_EQ(p->setBoundary(points_of({{0, 0, 0}, {2, 0, 0}, {2, 3, 0.5}}), normal), StatusInvalidInput);
  EXPECT_EQ(p->setBoundary(rectangle, Vector3d()), StatusInvalidInput);
  ASSERT_EQ(p->area(&value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 6.0) << "the boundary is kept";
  // Unlike the off-plane corner, a boundary of two points is accepted by the setter and fails at
  // validation.
  ASSERT_EQ(a->setBoundary(points_of({{0, 0, 0}, {1, 0, 0}}), normal), StatusOk);
  EXPECT_EQ(a->validateGeometry(), StatusInvalidInput);

  // The area entity files its boundary and reads it back.
  g_current_database = db_;
  ASSERT_EQ(p->planarAreaImpl()->setLayerByName("0"), StatusOk);
  testing::FilingCollector out(0);
  ASSERT_EQ(p->planarAreaImpl()->writeTaggedBody(&out), StatusOk);
  testing::PairListReader in(out.readerInput());
  PlanarAreaFacade* back = make<PlanarAreaFacade>();
  ASSERT_EQ(back->planarAreaImpl()->readTaggedBody(&in), StatusOk);
  ASSERT_EQ(back->area(&value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 6.0);
  g_current_database = nullptr;
}

TEST_F(SplineAreaTest, TheClassOperationLeavesNothingBehindAndFailsWithoutMemory) {
  // A first call makes the heaps take their first segments, so the counts below are not upset by
  // that growth.
  PlanarAreaFacade::classOperation(0, 0);  // the heaps' first segments
  const size_t module_blocks = heap_block_count(module_heap());
  const size_t object_blocks = heap_block_count(g_object_heap);
  EXPECT_EQ(PlanarAreaFacade::classOperation(1, 2), StatusNotImplemented);
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks);
  EXPECT_EQ(heap_block_count(g_object_heap), object_blocks);
  // With the system's memory capped and the module heap's room used up, no facade can be made.
  const size_t previous = set_object_memory_limit(object_memory_system_bytes());
  std::vector<void*> hoard;
  for (void* block = nullptr; (block = interface_alloc(sizeof(PlanarAreaFacade))) != nullptr;) hoard.push_back(block);
  EXPECT_EQ(PlanarAreaFacade::classOperation(1, 2), StatusOutOfMemory);
  for (void* block : hoard) module_free(block);
  // The old limit must return before later tests allocate. The reports gathered while memory was
  // short are then taken away, and the block counts must equal those from before the hoard.
  set_object_memory_limit(previous);
  takeReports();
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks);
  EXPECT_EQ(heap_block_count(g_object_heap), object_blocks);
}

TEST_F(SplineAreaTest, TheAdditionalEntityIsMadeByItsClassFilesItsPropertiesAndAnswersNotImplemented) {
  ASSERT_EQ(class_has_creator(g_additional_entity_class_desc), 1);
  RuntimeObject* made = g_additional_entity_class_desc->create();
  ASSERT_NE(made, nullptr);
  // Listed before the cast is checked, so the object is still handed over if the cast fails.
  loose_.push_back(made);
  auto* entity = dynamic_cast<AdditionalEntityFacade*>(made);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->isA(), g_additional_entity_class_desc);
  EXPECT_EQ(entity->validateGeometry(), StatusNotImplemented);
  EXPECT_EQ(entity->changeA(5), StatusNotImplemented);
  EXPECT_EQ(entity->queryA(), 0);
  EXPECT_EQ(entity->queryB(3), 0);
  TypedValue slot;
  // The slot passed in comes back as the result, so the pointer itself is compared.
  EXPECT_EQ(entity->valueAt(1, &slot), &slot);
  EXPECT_EQ(AdditionalEntityFacade::classOperationA(1, 2), StatusNotImplemented);
  EXPECT_EQ(AdditionalEntityFacade::classOperationB(1, 2), StatusNotImplemented);
  EntityExtents extents;
  EXPECT_EQ(entity->additionalImpl()->geomExtents(&extents), StatusNotImplemented);

  // Its common properties file and read back.
  g_current_database = db_;
  ASSERT_EQ(entity->additionalImpl()->setLayerByName("0"), StatusOk);
  ASSERT_EQ(entity->additionalImpl()->setColourIndex(3), StatusOk);
  testing::FilingCollector out(0);
  ASSERT_EQ(entity->additionalImpl()->writeTaggedBody(&out), StatusOk);
  testing::PairListReader in(out.readerInput());
  AdditionalEntityFacade* back = make<AdditionalEntityFacade>();
  ASSERT_EQ(back->additionalImpl()->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(back->additionalImpl()->colourIndex(), 3);
  g_current_database = nullptr;
}

}  // namespace
}  // namespace tracery
