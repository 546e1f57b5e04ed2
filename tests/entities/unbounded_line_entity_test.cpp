/*
 * Tests the ray and the construction line, which share UnboundedLineCommon and differ by bothWays:
 * a ray starts at its base point, a construction line runs on in both directions. Tests mostly
 * build entities with make, which returns the implementation and leaves the facade in loose_, and
 * then compare the two kinds on the same input. Covered are parameters, closest points, splitting,
 * storage, transforms, snaps, grips, checking, offsets, intersections, drawing and listing. Tests
 * that set g_current_database or swap the output sink put it back themselves.
 */
#include "entities/unbounded_line_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "store/check_report.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// A memory serializer that reports a chosen kind, so one test can compare what is written for a
// drawing file, for memory and for id mapping.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

class Collector : public testing::PairCollector {
 public:
  int fileEveryValue() const override { return 0; }
};

// Directions are checked with this too, by adding the vector to Point3d(), the origin. The text
// names the case, since a failure is reported at the line in here and not at the caller's.
void expect_point(const Point3d& p, double x, double y, double z, const std::string& what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class UnboundedLineTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  // A ray (both_ways 0) or construction line (1), kept for deletion at the end.
  UnboundedLineCommon* make(int both_ways, const Point3d& base = Point3d(0, 0, 0),
                            const Vector3d& direction = Vector3d(1, 0, 0)) {
    EntityFacade* facade = new_unbounded_line(both_ways, base, direction);
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return unbounded_line_of(facade);
  }
  EntityFacade* facade_of(UnboundedLineCommon* line) { return static_cast<EntityFacade*>(line->publicObject()); }
  // Results arrive as void pointers that hold EntityFacade addresses. From here on the piece
  // belongs to loose_, so each one may be handed in once.
  EntityFacade* keep(void* piece) {
    auto* facade = static_cast<EntityFacade*>(piece);
    loose_.push_back(facade);
    return facade;
  }
};

TEST_F(UnboundedLineTest, TheDescriptorsMakeRaysAndConstructionLinesOnceInstalled) {
  for (ClassDescriptor* cls : {g_unbounded_line_class_desc, g_unbounded_line_twin_class_desc}) {
    RuntimeObject* made = cls->create();
    ASSERT_NE(made, nullptr);
    loose_.push_back(made);
    EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), cls);
    UnboundedLineCommon* line = unbounded_line_of(static_cast<EntityFacade*>(made));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->bothWays(), cls == g_unbounded_line_twin_class_desc ? 1 : 0);
    expect_point(Point3d() + line->direction(), 0, 0, 1, "default direction");
  }
  // After the reset neither class can create objects: the ray class has no creator and the other
  // one's create answers null. Later tests are not affected, because SetUp installs the classes
  // again.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_unbounded_line_class_desc), 0);
  EXPECT_EQ(g_unbounded_line_twin_class_desc->create(), nullptr);
}

TEST_F(UnboundedLineTest, ParametersOfPointsDependOnWhetherTheLineRunsBothWays) {
  struct Case {
    Point3d point;
    Status ray_status;
    double ray_t;
    Status twin_status;
    double twin_t;
  };
  // (-2, 0, 0) is what separates the kinds: it is behind the ray's base and refused there, but has
  // parameter -2 on the construction line. (1, 1, 0) lies off both.
  const Case cases[] = {
      {Point3d(-2, 0, 0), StatusInvalidInput, 0.0, StatusOk, -2.0},
      {Point3d(2, 0, 0), StatusOk, 2.0, StatusOk, 2.0},
      {Point3d(0, 0, 0), StatusOk, 0.0, StatusOk, 0.0},
      {Point3d(1, 1, 0), StatusInvalidInput, 0.0, StatusInvalidInput, 0.0},
  };
  UnboundedLineCommon* ray = make(0);
  UnboundedLineCommon* twin = make(1);
  for (const Case& c : cases) {
    double t = 99.0;
    EXPECT_EQ(ray->paramAtPoint(c.point, &t), c.ray_status) << c.point.x << "," << c.point.y;
    // The output value is looked at on success alone; for a refused point the test makes no claim
    // about it.
    if (c.ray_status == StatusOk) {
      EXPECT_DOUBLE_EQ(t, c.ray_t);
    }
    t = 99.0;
    EXPECT_EQ(twin->paramAtPoint(c.point, &t), c.twin_status) << c.point.x << "," << c.point.y;
    if (c.twin_status == StatusOk) {
      EXPECT_DOUBLE_EQ(t, c.twin_t);
    }
    double d = 0.0;
    EXPECT_EQ(twin->distAtPoint(c.point, &d), c.twin_status);
    if (c.twin_status == StatusOk) {
      // A distance has no sign: parameter -2 lies at distance 2.
      EXPECT_DOUBLE_EQ(d, std::fabs(c.twin_t));
    }
  }
  // The ray starts at its base and has no end; the construction line has neither.
  double t = 5.0;
  Point3d p(9, 9, 9);
  EXPECT_EQ(ray->startParam(&t), StatusOk);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(ray->startPoint(&p), StatusOk);
  expect_point(p, 0, 0, 0, "ray start");
  EXPECT_EQ(ray->endParam(&t), StatusUnbounded);
  EXPECT_EQ(ray->endPoint(&p), StatusUnbounded);
  EXPECT_EQ(twin->startParam(&t), StatusUnbounded);
  EXPECT_EQ(twin->startPoint(&p), StatusUnbounded);
  EXPECT_EQ(twin->endParam(&t), StatusUnbounded);
  // Evaluating is more lenient than the search above: the ray gives a point for parameter -3,
  // although paramAtPoint refuses points behind the base.
  ASSERT_EQ(ray->pointAtParam(-3.0, &p), StatusOk);
  expect_point(p, -3, 0, 0, "point at a negative parameter");
  EXPECT_EQ(ray->distAtParam(-3.0, &t), StatusOk);
  EXPECT_EQ(t, 3.0);
}

TEST_F(UnboundedLineTest, ClosestPointsAreClampedAtTheRaysBaseUnlessExtended) {
  UnboundedLineCommon* ray = make(0, Point3d(1, 0, 0));
  UnboundedLineCommon* twin = make(1, Point3d(1, 0, 0));
  // Dropped onto the x axis, the first point lands at x = -3, which is behind the base at 1; the
  // second lands at 5, ahead of it.
  const Point3d behind(-3, 4, 0), ahead(5, -2, 0);
  Point3d out;
  ASSERT_EQ(ray->closestPointTo(behind, &out, 0), StatusOk);
  expect_point(out, 1, 0, 0, "ray, behind, not extended");
  ASSERT_EQ(ray->closestPointTo(behind, &out, 1), StatusOk);
  expect_point(out, -3, 0, 0, "ray, behind, extended");
  ASSERT_EQ(ray->closestPointTo(ahead, &out, 0), StatusOk);
  expect_point(out, 5, 0, 0, "ray, ahead");
  ASSERT_EQ(twin->closestPointTo(behind, &out, 0), StatusOk);
  expect_point(out, -3, 0, 0, "construction line ignores extend");
  double t = 0.0;
  ASSERT_EQ(ray->closestPointWithParam(behind, &out, &t), StatusOk);
  expect_point(out, 1, 0, 0, "ray with parameter");
  EXPECT_EQ(t, 0.0);
  ASSERT_EQ(twin->closestPointWithParam(behind, &out, &t), StatusOk);
  expect_point(out, -3, 0, 0, "construction line with parameter");
  // The parameter is measured from the base point: -3 minus 1 is -4.
  EXPECT_DOUBLE_EQ(t, -4.0);
  // Seen from above, a rising ray's nearest point lies over the picked point's foot.
  UnboundedLineCommon* rising = make(0, Point3d(0, 0, 0), Vector3d(1, 0, 1));
  // Seen along z the ray runs over the x axis, so x = 2 is nearest and the ray is 2 high there.
  // The plain closest point in space would be (5.5, 0, 5.5), because the pick's height of 9 would
  // count.
  ASSERT_EQ(rising->closestPointAlong(Point3d(2, 5, 9), Vector3d(0, 0, 1), &out, 0), StatusOk);
  expect_point(out, 2, 0, 2, "along the view");
  // The clamp at the base holds for the seen position as well: x = -2 is behind the ray, so its
  // base is the answer.
  ASSERT_EQ(rising->closestPointAlong(Point3d(-2, 5, 9), Vector3d(0, 0, 1), &out, 0), StatusOk);
  expect_point(out, 0, 0, 0, "along the view, behind the base");
  // A view along the line itself falls back to the plain closest point.
  ASSERT_EQ(ray->closestPointAlong(ahead, Vector3d(2, 0, 0), &out, 0), StatusOk);
  expect_point(out, 5, 0, 0, "view along the line");
  // pointFrom only from a point on the line.
  Vector3d along;
  // From (3, 0, 0), a distance of 2 along the direction gives (5, 0, 0). The origin lies behind
  // this ray's base at x = 1, so it does not count as on the line and the answer is 0.
  EXPECT_EQ(ray->pointFrom(Point3d(3, 0, 0), 2.0, &out, &along), 1);
  expect_point(out, 5, 0, 0, "point from");
  EXPECT_EQ(ray->pointFrom(Point3d(0, 0, 0), 2.0, &out, &along), 0);
}

TEST_F(UnboundedLineTest, SplittingMakesLinesBetweenThePointsAndRaysAtTheOpenEnds) {
  // One piece of the expected result. For a ray, b is compared with secondPoint, which fixes the
  // direction as well as the place.
  struct Piece {
    bool ray;  // else a line
    Point3d a;  // a line's start or a ray's base
    Point3d b;  // a line's end or a point a unit along the ray
  };
  struct Case {
    const char* what;
    int both_ways;
    std::vector<Point3d> points;
    std::vector<Piece> pieces;
  };
  // A ray split at its own base gives one ray and no line of zero length. Points are taken in the
  // order given, not sorted: with 3 before -1, the first ray leaves 3 towards 2, the line runs
  // from 3 to -1 and the last ray leaves -1 towards 0.
  const Case cases[] = {
      {"ray at its base", 0, {Point3d(0, 0, 0)}, {{true, Point3d(0, 0, 0), Point3d(1, 0, 0)}}},
      {"ray at two points",
       0,
       {Point3d(2, 0, 0), Point3d(5, 0, 0)},
       {{false, Point3d(0, 0, 0), Point3d(2, 0, 0)},
        {false, Point3d(2, 0, 0), Point3d(5, 0, 0)},
        {true, Point3d(5, 0, 0), Point3d(6, 0, 0)}}},
      {"construction line at one point",
       1,
       {Point3d(-1, 0, 0)},
       {{true, Point3d(-1, 0, 0), Point3d(-2, 0, 0)}, {true, Point3d(-1, 0, 0), Point3d(0, 0, 0)}}},
      {"construction line at two points, not sorted",
       1,
       {Point3d(3, 0, 0), Point3d(-1, 0, 0)},
       {{true, Point3d(3, 0, 0), Point3d(2, 0, 0)},
        {false, Point3d(3, 0, 0), Point3d(-1, 0, 0)},
        {true, Point3d(-1, 0, 0), Point3d(0, 0, 0)}}},
  };
  g_current_database = db_;
  for (const Case& c : cases) {
    UnboundedLineCommon* line = make(c.both_ways);
    ASSERT_EQ(line->setDatabaseDefaults(db_), StatusOk);
    // The colour is set on the source so that finding 3 on a piece proves that the entity
    // properties were carried over.
    ASSERT_EQ(line->setColourIndex(3), StatusOk);
    ValueArray<Point3d> points;
    for (const Point3d& p : c.points) points.append(p);
    ValueArray<void*> out;
    ASSERT_EQ(line->splitAtPoints(points, &out), StatusOk) << c.what;
    // Fatal on purpose: the loop below uses the same index for the results and for the expected
    // pieces.
    ASSERT_EQ(out.length(), static_cast<int>(c.pieces.size())) << c.what;
    for (int i = 0; i < out.length(); ++i) {
      EntityFacade* piece = keep(out[i]);
      const Piece& want = c.pieces[static_cast<size_t>(i)];
      const std::string what = std::string(c.what) + " piece " + std::to_string(i);
      EXPECT_EQ(piece->colourIndex(), 3) << what;
      if (want.ray) {
        // The open ends of a construction line are rays too, since each of them is closed on one
        // side.
        ASSERT_EQ(piece->isA(), g_unbounded_line_class_desc) << what;
        UnboundedLineCommon* ray = unbounded_line_of(piece);
        expect_point(ray->basePoint(), want.a.x, want.a.y, want.a.z, what);
        expect_point(ray->secondPoint(), want.b.x, want.b.y, want.b.z, what);
      } else {
        auto* segment = dynamic_cast<LineFacade*>(piece);
        ASSERT_NE(segment, nullptr) << what;
        Point3d s, e;
        segment->startPoint(&s);
        segment->endPoint(&e);
        expect_point(s, want.a.x, want.a.y, want.a.z, what);
        expect_point(e, want.b.x, want.b.y, want.b.z, what);
      }
    }
  }
  // No point, or a point off the line (behind the ray's base counts as off), makes nothing.
  UnboundedLineCommon* ray = make(0);
  ASSERT_EQ(ray->setDatabaseDefaults(db_), StatusOk);
  ValueArray<Point3d> none, behind, off;
  behind.append(Point3d(-1, 0, 0));
  off.append(Point3d(1, 1, 0));
  ValueArray<void*> out;
  EXPECT_EQ(ray->splitAtPoints(none, &out), StatusInvalidInput);
  EXPECT_EQ(ray->splitAtPoints(behind, &out), StatusInvalidInput);
  EXPECT_EQ(make(1)->splitAtPoints(off, &out), StatusInvalidInput);
  // The three refused calls share one array, which must still be empty: a refusal may not leave
  // pieces behind that nobody would delete.
  EXPECT_EQ(out.length(), 0);
  // Parameters become their points first.
  ValueArray<double> params;
  // Parameter 4 on the ray from the origin is (4, 0, 0), so the result is a line up to there and a
  // ray from there on.
  params.append(4.0);
  ASSERT_EQ(ray->splitAtParams(params, &out), StatusOk);
  ASSERT_EQ(out.length(), 2);
  keep(out[0]);
  keep(out[1]);
  expect_point(unbounded_line_of(static_cast<EntityFacade*>(out[1]))->basePoint(), 4, 0, 0, "split at parameter");
  g_current_database = nullptr;
}

// The facades answer as curves: the half-line starts at its base point and has no end, the line
// without end has neither; an out point of an end that does not exist is left alone.
TEST_F(UnboundedLineTest, TheFacadesAnswerTheirEndsAndStoreAUnitDirection) {
  auto* ray = static_cast<UnboundedLineFacade*>(create_unbounded_line_facade());
  auto* twin = static_cast<UnboundedLineTwinFacade*>(create_unbounded_line_twin_facade());
  ASSERT_NE(ray, nullptr);
  ASSERT_NE(twin, nullptr);
  loose_.push_back(ray);
  loose_.push_back(twin);
  ASSERT_EQ(ray->setBasePoint(Point3d(1, 2, 3)), StatusOk);
  // The vector has length 5 and is stored with length 1, so a parameter is a plain distance along
  // the line.
  ray->setDirection(Vector3d(0, 0, 5));
  expect_point(Point3d() + ray->direction(), 0, 0, 1, "direction normalized");
  Point3d p;
  ASSERT_EQ(ray->pointAtStart(&p), StatusOk);
  expect_point(p, 1, 2, 3, "start is the base point");
  double t = 7.0;
  ASSERT_EQ(ray->parameterAtStart(&t), StatusOk);
  EXPECT_EQ(t, 0.0);
  const Point3d untouched(9, 9, 9);
  // A recognisable value, so that a write to the output point on the refused calls would be
  // noticed.
  p = untouched;
  EXPECT_EQ(ray->pointAtEnd(&p), StatusUnbounded);
  expect_point(p, 9, 9, 9, "end out point untouched");
  t = 7.0;
  EXPECT_EQ(ray->parameterAtEnd(&t), StatusUnbounded);
  EXPECT_EQ(t, 7.0);
  // The direction is +z, so one unit back from (1, 2, 3) is (1, 2, 2), although the ray does not
  // reach there.
  ASSERT_EQ(ray->pointForParameter(-1.0, &p), StatusOk);
  expect_point(p, 1, 2, 2, "one unit behind the base point");

  ASSERT_EQ(twin->setBasePoint(Point3d(0, 0, 0)), StatusOk);
  // 3 and 4 give length 5, hence (0.6, 0.8, 0).
  twin->setDirection(Vector3d(3, 4, 0));
  expect_point(Point3d() + twin->direction(), 0.6, 0.8, 0, "twin direction normalized");
  p = untouched;
  t = 7.0;
  EXPECT_EQ(twin->pointAtStart(&p), StatusUnbounded);
  EXPECT_EQ(twin->pointAtEnd(&p), StatusUnbounded);
  EXPECT_EQ(twin->parameterAtStart(&t), StatusUnbounded);
  EXPECT_EQ(twin->parameterAtEnd(&t), StatusUnbounded);
  expect_point(p, 9, 9, 9, "twin out point untouched");
  EXPECT_EQ(t, 7.0);
  ASSERT_EQ(twin->pointForParameter(-1.0, &p), StatusOk);
  expect_point(p, -0.6, -0.8, 0, "twin one unit back");
}

// A base point change that cannot be announced (the line is open for read only) stores nothing
// and answers the announcement's status; open for write it is stored.
TEST_F(UnboundedLineTest, ABasePointWhoseChangeCannotBeAnnouncedIsNotStored) {
  for (int both_ways = 0; both_ways < 2; ++both_ways) {
    // Built without make, because this object goes into the database and must not end up in loose_
    // as well.
    EntityFacade* made = new_unbounded_line(both_ways, Point3d(1, 1, 0), Vector3d(1, 0, 0));
    ASSERT_NE(made, nullptr);
    ObjectId id;
    ASSERT_EQ(database_impl_of(db_)->addObject(&id, made), StatusOk);
    ASSERT_EQ(made->close(), StatusOk);
    DbObjectFacade* object = nullptr;
    // The third argument chooses the access: 0 opens for reading, and the second round passes 1 to
    // open for writing.
    ASSERT_EQ(open_object(&object, id, 0, 0), StatusOk);
    UnboundedLineCommon* line = unbounded_line_of(object);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->setBasePoint(Point3d(5, 5, 5)), StatusNotWriteEnabled);
    // The refused change is expected to leave exactly one CallResult report, so the test accounts
    // for it here.
    expectReports(ReportKind::CallResult, 1);
    expect_point(line->basePoint(), 1, 1, 0, "kept");
    ASSERT_EQ(object->close(), StatusOk);
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    // The implementation is looked up again from the newly opened object; the pointer from before
    // the close is not reused.
    line = unbounded_line_of(object);
    EXPECT_EQ(line->setBasePoint(Point3d(5, 5, 5)), StatusOk);
    expect_point(line->basePoint(), 5, 5, 5, "stored");
    ASSERT_EQ(object->close(), StatusOk);
  }
}

TEST_F(UnboundedLineTest, TheTaggedFormRoundTripsAndARecordWithoutADirectionIsRefused) {
  g_current_database = db_;
  for (int both_ways : {0, 1}) {
    UnboundedLineCommon* line = make(both_ways, Point3d(1, 2, 3), Vector3d(0, 3, 4));
    ASSERT_EQ(line->setLayerByName("0"), StatusOk);
    Collector out;
    ASSERT_EQ(line->writeTaggedBody(&out), StatusOk);
    std::vector<int> own;
    // Marker groups with code 100 open the sections. The first belongs to the common entity part,
    // so collecting from the second one on leaves the line's own groups: the marker, the base
    // point and the direction.
    int markers = 0;
    for (const TypedValue& pair : out.pairs) {
      if (pair.code == 100) ++markers;
      if (markers >= 2) own.push_back(pair.code);
    }
    EXPECT_EQ(own, (std::vector<int>{100, 10, 11})) << both_ways;
    testing::PairListReader in(out.readerInput());
    UnboundedLineCommon* back = make(both_ways, Point3d(9, 9, 9));
    // The target starts at (9, 9, 9), so the values compared below can only have come from the
    // record.
    ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
    expect_point(back->basePoint(), 1, 2, 3, "read base");
    expect_point(Point3d() + back->direction(), 0, 0.6, 0.8, "read direction");
    // A direction that is not of unit length is normalized as it is read.
    for (TypedValue& pair : out.pairs)
      if (pair.code == 11) pair.value.point[0] = 0, pair.value.point[1] = 0, pair.value.point[2] = -5;
    testing::PairListReader longer(out.readerInput());
    ASSERT_EQ(back->readTaggedBody(&longer), StatusOk);
    // (0, 0, -5) is scaled to unit length and keeps its sign.
    expect_point(Point3d() + back->direction(), 0, 0, -1, "normalized");
    // Without group 11, or with a zero direction: 51 and the line as it was.
    for (int zero : {0, 1}) {
      std::vector<TypedValue> input = out.readerInput();
      for (auto it = input.begin(); it != input.end(); ++it) {
        if (it->code != 11) continue;
        if (zero) {
          it->value.point[0] = it->value.point[1] = it->value.point[2] = 0.0;
        } else {
          // The value is released before its pair is removed, since erasing the element would drop
          // the last reference to it.
          free_group_value(&*it);
          input.erase(it);
        }
        // Needed after the erase as well: it invalidates the iterator, so the loop must not step
        // on with it.
        break;
      }
      testing::PairListReader without(std::move(input));
      UnboundedLineCommon* target = make(both_ways, Point3d(7, 7, 7), Vector3d(1, 0, 0));
      // The record still holds a base point, yet the target keeps (7, 7, 7). The fields are taken
      // over together or not at all, so a refused record cannot leave a new base with an old
      // direction.
      EXPECT_EQ(target->readTaggedBody(&without), 51) << zero;
      expect_point(target->basePoint(), 7, 7, 7, "kept base");
      expect_point(Point3d() + target->direction(), 1, 0, 0, "kept direction");
    }
  }
  g_current_database = nullptr;
}

TEST_F(UnboundedLineTest, BinaryImagesRoundTripAndAnIdMappingFilerTakesNoFields) {
  UnboundedLineCommon* source = make(0, Point3d(1, 2, 3), Vector3d(0, 1, 0));
  KindSerializer s(kSerializerKindDrawingFile);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  // Writing left the position at the end, so the image is rewound before it is read.
  s.seek(0, 0);
  UnboundedLineCommon* copy = make(0, Point3d(9, 9, 9));
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  expect_point(copy->basePoint(), 1, 2, 3, "base");
  expect_point(Point3d() + copy->direction(), 0, 1, 0, "direction");
  KindSerializer whole(kSerializerKindMemory), head(kSerializerKindIdMapping), entity(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  // The qualified call writes the common entity part alone. Subtracting its length leaves what the
  // line adds: a point and a vector, six doubles of 8 bytes, 48 in all.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  EXPECT_EQ(whole.buffer().length() - entity.buffer().length(), 6 * 8);
  ASSERT_EQ(source->writeBinaryBody(&head), StatusOk);
  KindSerializer head_entity(kSerializerKindIdMapping);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&head_entity), StatusOk);
  // For id mapping the line adds nothing to the entity part, so both lengths are equal.
  EXPECT_EQ(head.buffer().length(), head_entity.buffer().length());
  // A cut image is an error, not a half-read line.
  KindSerializer part(kSerializerKindMemory);
  // Dropping 8 bytes cuts off the last coordinate of the direction. The base point is still
  // complete in the image, but it must not be stored when the rest fails.
  ASSERT_EQ(part.writeRaw(whole.buffer().data(), whole.buffer().length() - 8), StatusOk);
  part.seek(0, 0);
  UnboundedLineCommon* target = make(0, Point3d(7, 7, 7));
  EXPECT_NE(target->readBinaryBody(&part), StatusOk);
  expect_point(target->basePoint(), 7, 7, 7, "cut image");
}

TEST_F(UnboundedLineTest, TransformsTakeEveryMatrixAndKeepADirectionTheyCollapse) {
  UnboundedLineCommon* line = make(0, Point3d(1, 1, 0), Vector3d(1, 0, 0));
  Matrix3d stretch;  // uneven: x by 3, a move by (0, 0, 2)
  // The base (1, 1, 0) goes to (3, 1, 2). The direction becomes (3, 0, 0) and is scaled back to
  // unit length; the move does not affect it.
  stretch.entry[0][0] = 3.0;
  stretch.entry[2][3] = 2.0;
  ASSERT_EQ(line->transformBy(stretch), StatusOk);
  expect_point(line->basePoint(), 3, 1, 2, "stretched base");
  expect_point(Point3d() + line->direction(), 1, 0, 0, "stretched direction stays unit");
  Matrix3d flatten;  // x collapses
  // The direction (1, 0, 0) would become the zero vector, which has no unit form, so the old one
  // stays while the base still moves to x = 0.
  flatten.entry[0][0] = 0.0;
  ASSERT_EQ(line->transformBy(flatten), StatusOk);
  expect_point(line->basePoint(), 0, 1, 2, "flattened base");
  expect_point(Point3d() + line->direction(), 1, 0, 0, "collapsed direction kept");
  Matrix3d turn;  // a quarter turn about z
  // The turn takes (x, y) to (-y, x): the base (0, 1, 2) becomes (-1, 0, 2) and the direction +x
  // becomes +y.
  turn.entry[0][0] = 0.0, turn.entry[0][1] = -1.0, turn.entry[1][0] = 1.0, turn.entry[1][1] = 0.0;
  EntityFacade* copy = nullptr;
  ASSERT_EQ(line->transformedCopy(turn, &copy), StatusOk);
  ASSERT_NE(copy, nullptr);
  loose_.push_back(copy);
  EXPECT_EQ(copy->isA(), g_unbounded_line_class_desc);
  expect_point(unbounded_line_of(copy)->basePoint(), -1, 0, 2, "copy base");
  expect_point(Point3d() + unbounded_line_of(copy)->direction(), 0, 1, 0, "copy direction");
  // Transforming a copy leaves the source as the flattening left it.
  expect_point(line->basePoint(), 0, 1, 2, "the source stays");
}

TEST_F(UnboundedLineTest, SnapPointsOfEachKind) {
  UnboundedLineCommon* ray = make(0, Point3d(1, 0, 0));
  UnboundedLineCommon* twin = make(1, Point3d(1, 0, 0));
  Matrix3d view;  // looking down the z axis
  // Perpendicular snaps work from the last point and nearest snaps from the pick, so the two have
  // different x values to show which one was used.
  const Point3d pick(4, 3, 0), last(-2, 5, 0);
  struct Case {
    int mode;
    Status ray_status;
    Point3d ray_point;
    Status twin_status;
    Point3d twin_point;
  };
  // The two kinds divide the fixed points between them: the base is an end point for the ray and a
  // midpoint for the construction line, and each refuses the other's mode. Mode 3 is refused by
  // both.
  const Case cases[] = {
      {kSnapEndPoint, StatusOk, Point3d(1, 0, 0), StatusInvalidInput, Point3d()},
      {kSnapMidPoint, StatusInvalidInput, Point3d(), StatusOk, Point3d(1, 0, 0)},
      // The perpendicular foot of the last point lies behind the ray's base: still given.
      {kSnapPerpendicular, StatusOk, Point3d(-2, 0, 0), StatusOk, Point3d(-2, 0, 0)},
      {kSnapNearest, StatusOk, Point3d(4, 0, 0), StatusOk, Point3d(4, 0, 0)},
      {3, StatusInvalidInput, Point3d(), StatusInvalidInput, Point3d()},
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> out;
    EXPECT_EQ(ray->snapPoints(c.mode, pick, last, view, &out), c.ray_status) << c.mode;
    // Fatal, because the point is read by index further down; a refused mode must leave the array
    // empty.
    ASSERT_EQ(out.length(), c.ray_status == StatusOk ? 1 : 0) << c.mode;
    if (out.length()) expect_point(out[0], c.ray_point.x, c.ray_point.y, c.ray_point.z, "ray mode " + std::to_string(c.mode));
    ValueArray<Point3d> twin_out;
    EXPECT_EQ(twin->snapPoints(c.mode, pick, last, view, &twin_out), c.twin_status) << c.mode;
    ASSERT_EQ(twin_out.length(), c.twin_status == StatusOk ? 1 : 0) << c.mode;
    if (twin_out.length())
      expect_point(twin_out[0], c.twin_point.x, c.twin_point.y, c.twin_point.z, "line mode " + std::to_string(c.mode));
  }
  // The nearest point of a pick behind the ray is its base.
  ValueArray<Point3d> out;
  // At x = -5 the foot is behind the base, so the nearest snap is clamped, unlike the
  // perpendicular one in the table.
  ASSERT_EQ(ray->snapPoints(kSnapNearest, Point3d(-5, 1, 0), last, view, &out), StatusOk);
  expect_point(out[0], 1, 0, 0, "nearest behind");
}

TEST_F(UnboundedLineTest, GripsTurnTheLineAboutItsBaseOrMoveIt) {
  UnboundedLineCommon* ray = make(0);
  UnboundedLineCommon* twin = make(1);
  ValueArray<Point3d> grips;
  ValueArray<int> modes, ids;
  ASSERT_EQ(twin->gripPoints(&grips, &modes, &ids), StatusOk);
  ASSERT_EQ(grips.length(), 3);
  // The distance of the grips from the base is read from the result and not assumed, and the moves
  // below are built from it.
  const double g = grips[1].x;
  EXPECT_GT(g, 0.0);
  expect_point(grips[2], -g, 0, 0, "third grip behind the base");
  // Emptied so that the count which follows is the ray's own: its base and one grip ahead.
  grips.setLength(0);
  ASSERT_EQ(ray->gripPoints(&grips, &modes, &ids), StatusOk);
  EXPECT_EQ(grips.length(), 2);
  // The second grip moved up by its distance turns the ray to 45 degrees.
  ValueArray<int> second;
  second.append(1);
  // The grip goes from (g, 0) to (g, g), and the direction from the base to it has two equal
  // parts, each the square root of one half.
  ASSERT_EQ(ray->moveGripPoints(&second, Vector3d(0, g, 0)), StatusOk);
  expect_point(Point3d() + ray->direction(), std::sqrt(0.5), std::sqrt(0.5), 0, "turned");
  expect_point(ray->basePoint(), 0, 0, 0, "base stays");
  // The third grip of the construction line moved up turns it the other way, still through the
  // base.
  ValueArray<int> third;
  third.append(2);
  // The third grip goes from (-g, 0) to (-g, g). It lies behind the base, so the direction runs
  // from the grip through the base: (g, -g), scaled to unit length.
  ASSERT_EQ(twin->moveGripPoints(&third, Vector3d(0, g, 0)), StatusOk);
  expect_point(Point3d() + twin->direction(), std::sqrt(0.5), -std::sqrt(0.5), 0, "turned by the third grip");
  // The base grip, or several grips, move the whole line.
  ValueArray<int> both;
  both.append(1);
  both.append(0);
  // With more than one index nothing is turned, even though the turning grip 1 comes first in the
  // list.
  ASSERT_EQ(ray->moveGripPoints(&both, Vector3d(2, 3, 0)), StatusOk);
  expect_point(ray->basePoint(), 2, 3, 0, "moved");
  expect_point(Point3d() + ray->direction(), std::sqrt(0.5), std::sqrt(0.5), 0, "direction kept");
  // A grip moved onto the base, or one the line does not have, changes nothing.
  ValueArray<int> onto;
  onto.append(1);
  // The ray's second grip is g along the unit direction, so this move puts it exactly on the base,
  // where no direction could be formed.
  const Vector3d back = ray->direction().times(-g);
  EXPECT_EQ(ray->moveGripPoints(&onto, back), StatusInvalidInput);
  ValueArray<int> missing;
  // Indexes count from 0, so with three grips 2 is the highest and 3 does not exist.
  missing.append(3);
  EXPECT_EQ(twin->moveGripPoints(&missing, Vector3d(1, 0, 0)), StatusInvalidInput);
  expect_point(twin->basePoint(), 0, 0, 0, "missing grip");
  expect_point(ray->basePoint(), 2, 3, 0, "onto the base");
}

// Runs each stored direction twice, once reporting and once fixing. A zero vector has nothing to
// scale and is replaced by the z axis, (0, 2, 0) is scaled to (0, 1, 0), and a unit vector passes
// with StatusOk both times.
TEST_F(UnboundedLineTest, TheCheckPassRepairsOnlyTheDirection) {
  struct Case {
    Vector3d stored;
    Status found, fixed;
    Vector3d repaired;
  };
  const Case cases[] = {
      {Vector3d(0, 0, 0), 122, 120, Vector3d(0, 0, 1)},
      {Vector3d(0, 2, 0), 122, 120, Vector3d(0, 1, 0)},
      {Vector3d(1, 0, 0), StatusOk, StatusOk, Vector3d(1, 0, 0)},
  };
  g_current_database = db_;
  for (const Case& c : cases) {
    for (int fix : {0, 1}) {
      UnboundedLineCommon* line = make(0);
      // The stored direction as a damaged file may bring it: read back without normalizing.
      KindSerializer image(kSerializerKindMemory);
      // The image is put together by hand in the order the line reads it: entity part, base point,
      // direction. The facade setter and the tagged reader both normalize, so neither could bring
      // in a damaged direction.
      ASSERT_EQ(line->EntityImpl::writeBinaryBody(&image), StatusOk);
      const double base[3] = {0, 0, 0}, direction[3] = {c.stored.x, c.stored.y, c.stored.z};
      image.writePoint3d(base);
      image.writeVector3d(direction);
      image.seek(0, 0);
      ASSERT_EQ(line->readBinaryBody(&image), StatusOk);
      CheckReport report;
      report.fixing = fix;
      EXPECT_EQ(line->checkObject(&report), fix ? c.fixed : c.found) << c.stored.x << c.stored.y << c.stored.z;
      // When the report is not fixing, the object must come out exactly as it was stored.
      const Vector3d want = fix ? c.repaired : c.stored;
      expect_point(Point3d() + line->direction(), want.x, want.y, want.z, fix ? "fixed" : "found");
    }
  }
  g_current_database = nullptr;
}

TEST_F(UnboundedLineTest, OffsetsMoveAcrossTheDirectionInTheCoordinateSystemsPlane) {
  UnboundedLineCommon* line = make(1, Point3d(1, 1, 0), Vector3d(1, 0, 0));
  ValueArray<void*> out;
  // For a line along +x, a positive distance of 2 goes towards +y: the base moves from (1, 1, 0)
  // to (1, 3, 0).
  ASSERT_EQ(line->offsetCurves(2.0, &out), StatusOk);
  ASSERT_EQ(out.length(), 1);
  EntityFacade* copy = keep(out[0]);
  EXPECT_EQ(copy->isA(), g_unbounded_line_twin_class_desc);
  expect_point(unbounded_line_of(copy)->basePoint(), 1, 3, 0, "offset base");
  expect_point(Point3d() + unbounded_line_of(copy)->direction(), 1, 0, 0, "offset direction");
  UnboundedLineCommon* upright = make(0, Point3d(0, 0, 0), Vector3d(0, 0, 1));
  // A line along z has no sideways direction in the XY plane. The call is refused and the array
  // still holds the one earlier copy.
  EXPECT_EQ(upright->offsetCurves(2.0, &out), StatusInvalidInput);
  EXPECT_EQ(out.length(), 1);
  // Projections: onto the XY plane, and a line seen end-on collapses.
  EntityFacade* flat = nullptr;
  UnboundedLineCommon* rising = make(0, Point3d(0, 0, 5), Vector3d(1, 0, 1));
  // Dropped along z, the base (0, 0, 5) lands on the origin and the rising direction keeps its x
  // part, scaled to unit length.
  ASSERT_EQ(rising->orthoProjectedCurve(Plane3d(), &flat), StatusOk);
  loose_.push_back(flat);
  expect_point(unbounded_line_of(flat)->basePoint(), 0, 0, 0, "projected base");
  expect_point(Point3d() + unbounded_line_of(flat)->direction(), 1, 0, 0, "projected direction");
  // Seen along its own direction, the line would shrink to a point, so there is no curve to
  // return.
  EXPECT_EQ(upright->orthoProjectedCurve(Plane3d(), &flat), StatusInvalidInput);
  // The projection direction lies in the plane itself, so points moved along it would never get
  // there.
  EXPECT_EQ(rising->projectedCurve(Plane3d(), Vector3d(1, 0, 0), &flat), StatusInvalidInput);
}

// The intersection of this line with another line-like entity for each extend kind.
TEST_F(UnboundedLineTest, LineIntersectionsFollowTheExtendKindOfEachPair) {
  // This line: base (0, 0) along +x. The other crosses x = c at y = 0; it starts at y = 2
  // (it must be extended backwards to reach y = 0) or at y = -2 (it reaches y = 0).
  struct Case {
    const char* what;
    int this_both_ways;
    int other;  // 0 a segment of length 1 up from the start, 1 a ray up, 2 a construction line
    double c, start;
    // As the table shows, kind 0 extends neither entity, 1 extends this line, 2 extends the other
    // one and 3 extends both. For a ray crossed at x = -3, a hit therefore needs kind 1 or 3, and
    // also an extended partner if that does not reach y = 0.
    bool met[4];  // by extend kind 0..3
  };
  const Case cases[] = {
      {"ray, ray ahead reaching", 0, 1, 3, -2, {true, true, true, true}},
      {"ray, ray ahead not reaching", 0, 1, 3, 2, {false, false, true, true}},
      {"ray, ray behind reaching", 0, 1, -3, -2, {false, true, false, true}},
      {"ray, ray behind not reaching", 0, 1, -3, 2, {false, false, false, true}},
      {"ray, construction line behind", 0, 2, -3, 2, {false, true, false, true}},
      {"ray, segment ahead not reaching", 0, 0, 3, 2, {false, false, true, true}},
      {"ray, segment behind reaching", 0, 0, -3, -0.5, {false, true, false, true}},
      {"construction line, segment reaching", 1, 0, 3, -0.5, {true, true, true, true}},
      {"construction line, ray behind reaching", 1, 1, -3, -2, {true, true, true, true}},
      {"construction line, ray not reaching", 1, 1, -3, 2, {false, false, true, true}},
      {"construction line, segment not reaching", 1, 0, -3, 2, {false, false, true, true}},
      {"construction line, construction line", 1, 2, -3, 2, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    UnboundedLineCommon* line = make(c.this_both_ways);
    EntityFacade* other = nullptr;
    if (c.other == 0) {
      // The segment is one unit long: starting at -0.5 it ends at 0.5 and crosses y = 0, starting
      // at 2 it ends at 3 and needs extending.
      other = new_line(Point3d(c.c, c.start, 0), Point3d(c.c, c.start + 1, 0));
      loose_.push_back(other);
    } else {
      other = facade_of(make(c.other == 2, Point3d(c.c, c.start, 0), Vector3d(0, 1, 0)));
    }
    for (int kind = 0; kind < 4; ++kind) {
      ValueArray<Point3d> points;
      // Not meeting is no error: the status is StatusOk with an empty array, so the count has to
      // be checked separately.
      EXPECT_EQ(line->intersectWith(other, kind, &points, 0, 0), StatusOk) << c.what << " kind " << kind;
      ASSERT_EQ(points.length(), c.met[kind] ? 1 : 0) << c.what << " kind " << kind;
      if (points.length()) expect_point(points[0], c.c, 0, 0, c.what);
    }
  }
  // The ray refuses an extend kind it does not know.
  ValueArray<Point3d> points;
  // Kinds run from 0 to 3, so 4 is the first value out of range.
  EXPECT_EQ(make(0)->intersectWith(facade_of(make(0)), 4, &points, 0, 0), StatusInvalidInput);
}

TEST_F(UnboundedLineTest, ArcsAndCirclesAreMetOnTheRaysSideOfItsBaseUnlessExtended) {
  UnboundedLineCommon* ray = make(0);
  // The right half of the circle of radius 1 about (-5, 0): only (-4, 0) lies on the arc.
  auto* arc = static_cast<ArcFacade*>(create_arc_facade());
  ASSERT_NE(arc, nullptr);
  loose_.push_back(arc);
  ASSERT_EQ(arc->setCenter(Point3d(-5, 0, 0)), StatusOk);
  ASSERT_EQ(arc->setRadius(1.0), StatusOk);
  // The arc runs from 270 to 90 degrees by way of 0, which makes it the right half.
  ASSERT_EQ(arc->setStartAngle(1.5 * kPi), StatusOk);
  ASSERT_EQ(arc->setEndAngle(0.5 * kPi), StatusOk);
  auto* behind = static_cast<CircleFacade*>(create_circle_facade());
  auto* ahead = static_cast<CircleFacade*>(create_circle_facade());
  loose_.push_back(behind);
  loose_.push_back(ahead);
  ASSERT_EQ(behind->setCenter(Point3d(-5, 0, 0)), StatusOk);
  ASSERT_EQ(behind->setRadius(1.0), StatusOk);
  ASSERT_EQ(ahead->setCenter(Point3d(5, 0, 0)), StatusOk);
  ASSERT_EQ(ahead->setRadius(1.0), StatusOk);
  struct Case {
    const char* what;
    EntityFacade* other;
    std::vector<double> xs[4];  // the points met (on y = 0) by extend kind
  };
  // The arc behind the ray needs kind 1 to be met at -4, and kind 3 adds -6, because the extended
  // arc is the full circle. Kind 2 extends the arc alone, and the ray still does not reach it. A
  // circle is closed, so extending it changes nothing.
  const Case cases[] = {
      {"arc behind", arc, {{}, {-4}, {}, {-6, -4}}},
      {"circle behind", behind, {{}, {-6, -4}, {}, {-6, -4}}},
      {"circle ahead", ahead, {{4, 6}, {4, 6}, {4, 6}, {4, 6}}},
  };
  for (const Case& c : cases) {
    for (int kind = 0; kind < 4; ++kind) {
      ValueArray<Point3d> points;
      EXPECT_EQ(ray->intersectWith(c.other, kind, &points, 0, 0), StatusOk);
      std::vector<double> xs;
      for (int i = 0; i < points.length(); ++i) {
        EXPECT_NEAR(points[i].y, 0.0, 1e-9);
        // Rounded to six decimals so that the computed values can be compared exactly with the
        // whole numbers in the table.
        xs.push_back(std::round(points[i].x * 1e6) / 1e6);
      }
      // The order in which the points are reported is not part of the check.
      std::sort(xs.begin(), xs.end());
      EXPECT_EQ(xs, c.xs[kind]) << c.what << " kind " << kind;
    }
  }
  // The construction line meets both circle points whatever the kind; the arc's range holds
  // for kinds 0 and 1.
  UnboundedLineCommon* twin = make(1);
  for (int kind = 0; kind < 4; ++kind) {
    ValueArray<Point3d> points;
    EXPECT_EQ(twin->intersectWith(arc, kind, &points, 0, 0), StatusOk);
    EXPECT_EQ(points.length(), kind < 2 ? 1 : 2) << kind;
    ValueArray<Point3d> circle_points;
    EXPECT_EQ(twin->intersectWith(behind, kind, &circle_points, 0, 0), StatusOk);
    EXPECT_EQ(circle_points.length(), 2) << kind;
  }
  // Asked the other way round (the circle with the ray), the kinds turn round with it.
  auto* behind_impl = dynamic_cast<CircleImpl*>(persistent_impl_of(behind));
  ASSERT_NE(behind_impl, nullptr);
  ValueArray<Point3d> points;
  // The kind is read from the caller's side. The circle is now the first entity, so 2 extends the
  // ray and finds both points; 1 would extend the circle, and the ray behind its base finds none.
  ASSERT_EQ(behind_impl->intersectWith(facade_of(ray), 2, &points, 0, 0), StatusOk);
  EXPECT_EQ(points.length(), 2);
  ValueArray<Point3d> none;
  ASSERT_EQ(behind_impl->intersectWith(facade_of(ray), 1, &none, 0, 0), StatusOk);
  EXPECT_EQ(none.length(), 0);
  // Seen from above, a ray above the circle's plane meets it where it appears to, on the ray.
  UnboundedLineCommon* high = make(0, Point3d(0, 0, 3));
  ValueArray<Point3d> seen;
  ASSERT_EQ(high->intersectWithProjected(ahead, 0, Plane3d(), &seen, 0, 0), StatusOk);
  ASSERT_EQ(seen.length(), 2);
  // The circle lies at z = 0 and the ray at z = 3, so they never touch in space. The points
  // returned are those on the ray.
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(seen[i].z, 3.0, 1e-9);
}

// The drawing callbacks are plain functions, so they leave their result in globals. The kind they
// store, 0 for a ray and 1 for a construction line, matches both_ways and can be compared with it
// directly.
std::vector<Point3> g_drawn;
int g_drawn_kind = -1;
void record_ray(const Point3& a, const Point3& b) {
  g_drawn = {a, b};
  g_drawn_kind = 0;
}
void record_unbounded(const Point3& a, const Point3& b) {
  g_drawn = {a, b};
  g_drawn_kind = 1;
}

TEST_F(UnboundedLineTest, DrawingHandsBaseAndSecondPointToTheClassesPrimitive) {
  for (int both_ways : {0, 1}) {
    UnboundedLineCommon* line = make(both_ways, Point3d(1, 2, 3), Vector3d(0, 2, 0));
    DrawContext context{};
    // With no primitive set in the context there is nothing to draw with, and the answer is 0
    // instead of 1.
    EXPECT_EQ(line->drawGeometry(context), 0);
    context.ray = record_ray;
    context.unbounded_line = record_unbounded;
    // Put back to -1 in each round, so that the kind left by the first line cannot pass for the
    // second one's.
    g_drawn_kind = -1;
    EXPECT_EQ(line->drawGeometry(context), 1);
    EXPECT_EQ(g_drawn_kind, both_ways);
    ASSERT_EQ(g_drawn.size(), 2u);
    expect_point(Point3d::fromPoint3(g_drawn[0]), 1, 2, 3, "base");
    // The direction (0, 2, 0) was made a unit vector, so the second point is at y = 3 and not 4.
    expect_point(Point3d::fromPoint3(g_drawn[1]), 1, 3, 3, "second point");
  }
}

TEST_F(UnboundedLineTest, TheListingGivesBasePointDirectionAndAngles) {
  struct Case {
    int both_ways;
    Vector3d direction;
    size_t lines;  // the angle from the XY plane only for a line leaving it
  };
  // (1, 1, 0) stays in the XY plane and gives 4 lines; (0, 1, 1) rises out of it and gets the
  // extra angle line.
  const Case cases[] = {{0, Vector3d(1, 1, 0), 4}, {1, Vector3d(0, 1, 1), 5}};
  loadMessages();
  for (const Case& c : cases) {
    UnboundedLineCommon* line = make(c.both_ways, Point3d(1, 2, 3), c.direction);
    testing::printed_lines().clear();
    // The sink is global. It is changed just for the one call and restored before any check, so
    // that messages from the checks are not caught as well.
    const OutputSink kept = set_output_sink(testing::keep_printed_line);
    line->list();
    set_output_sink(kept);
    std::string all;
    for (const std::string& text : testing::printed_lines()) all += text;
    size_t lines = 0;
    // Line ends are counted in the joined text, because one printed piece need not be one line.
    for (char ch : all) lines += ch == '\n';
    EXPECT_EQ(lines, c.lines) << all;
    // Each kind has its own message group, so finding the closing text shows that the listing used
    // the right one.
    const int group = c.both_ways ? kConstructionLineMessageGroup : kRayMessageGroup;
    const std::string closing = lookup_message(group, 5);
    EXPECT_NE(all.find(closing), std::string::npos) << all;
    EXPECT_NE(all.find("X=1"), std::string::npos) << all;
    EXPECT_NE(all.find("Z=3"), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace tracery
