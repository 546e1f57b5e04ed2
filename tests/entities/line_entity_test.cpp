/*
 * Checks a line entity through its implementation object: curve queries, extents, transforms,
 * snaps, intersections, and its storage as a binary image, as tagged pairs and in the global core
 * record. A thickness other than zero takes one optional word and a stored normal takes three,
 * while the default and the zero normal take none and are told apart by the normal state. Tests
 * that read over a line therefore vary what it held before and check words and state as well as
 * values. g_current_entity and g_current_database are globals shared between tests, so the order
 * of setting, loading and clearing matters.
 */
#include "entities/line_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

using testing::KindSerializer;
using Collector = testing::FilingCollector;
using testing::expect_point;

// Installs the entity classes for each test, so a test may remove their creators without affecting
// the next one.
class LineEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  // A line outside the database (open for write, as a new object is), deleted at the end.
  LineImpl* line(const Point3d& start, const Point3d& end) {
    LineFacade* facade = new_line(start, end);
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->lineImpl();
  }
};

TEST_F(LineEntityTest, DescriptorMakesLinesOnceTheEntityClassesAreInstalled) {
  RuntimeObject* made = g_line_class_desc->create();
  ASSERT_NE(made, nullptr);
  loose_.push_back(made);
  auto* facade = dynamic_cast<LineFacade*>(made);
  ASSERT_NE(facade, nullptr);
  EXPECT_EQ(facade->isA(), g_line_class_desc);
  // Starts away from the origin, so that the zeros checked next must have been written by
  // startPoint.
  Point3d p(9, 9, 9);
  expect_point(*facade->startPoint(&p), 0, 0, 0, "start");
  Vector3d n;
  facade->normal(&n);
  EXPECT_EQ(n.z, 1.0);
  EXPECT_EQ(facade->thickness(), 0.0);
  EXPECT_EQ(facade->lineImpl()->subclassWordCount(), 0);

  // Once the creators are reset, the descriptor still exists but has nothing to make a line with,
  // and create answers null.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_line_class_desc), 0);
  EXPECT_EQ(g_line_class_desc->create(), nullptr);
}

TEST_F(LineEntityTest, CurveQueriesOfALineAndOfADegenerateOne) {
  LineImpl* l = line(Point3d(0, 0, 0), Point3d(10, 0, 0));
  double value = -1;
  // The parameter is the distance from the start to the foot of the perpendicular: (3, 4, 0) drops
  // to (3, 0, 0) and gives 3. It is not clamped to the segment, so a point behind the start gives
  // a negative value.
  EXPECT_EQ(l->parameterAtPoint(Point3d(3, 4, 0), &value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 3.0);
  EXPECT_EQ(l->parameterAtPoint(Point3d(-2, 1, 0), &value), StatusOk);
  EXPECT_DOUBLE_EQ(value, -2.0);
  EXPECT_EQ(l->endParameter(&value), StatusOk);
  EXPECT_DOUBLE_EQ(value, 10.0);
  EXPECT_EQ(l->startParameter(&value), StatusOk);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(l->distanceAtParameter(4.5, &value), StatusOk);
  EXPECT_EQ(value, 4.5);
  EXPECT_EQ(l->isClosed(), 0);

  struct Case {
    Point3d point;
    // With 0 the answer is clamped to the segment, so a point at x = 12 gives the end at 10. With
    // 1 the line runs on both ways and the same point gives x = 12.
    int extend;
    Point3d expected;
  };
  const Case closest[] = {
      {Point3d(12, 1, 0), 0, Point3d(10, 0, 0)},
      {Point3d(12, 1, 0), 1, Point3d(12, 0, 0)},
      {Point3d(-3, 2, 5), 0, Point3d(0, 0, 0)},
      {Point3d(-3, 2, 5), 1, Point3d(-3, 0, 0)},
      {Point3d(4, -7, 2), 0, Point3d(4, 0, 0)},
  };
  for (const Case& c : closest) {
    Point3d out;
    EXPECT_EQ(l->closestPointTo(c.point, &out, c.extend), StatusOk);
    expect_point(out, c.expected.x, c.expected.y, c.expected.z, "closestPointTo");
  }
  // Seen along z, a point high above the line projects straight down; the segment clamps.
  Point3d along;
  EXPECT_EQ(l->closestPointAlong(Point3d(15, 3, 7), Vector3d(0, 0, 1), &along, 1), StatusOk);
  expect_point(along, 15, 0, 0, "along extended");
  EXPECT_EQ(l->closestPointAlong(Point3d(15, 3, 7), Vector3d(0, 0, 1), &along, 0), StatusOk);
  expect_point(along, 10, 0, 0, "along clamped");

  // Start and end coincide, so there is no direction to project on. The queries still answer
  // StatusOk: the parameter is 0, and the closest point depends on the extend argument as checked
  // below.
  LineImpl* dot = line(Point3d(2, 2, 2), Point3d(2, 2, 2));
  EXPECT_EQ(dot->parameterAtPoint(Point3d(5, 5, 5), &value), StatusOk);
  EXPECT_EQ(value, 0.0);
  Point3d out;
  EXPECT_EQ(dot->closestPointTo(Point3d(7, 8, 9), &out, 1), StatusOk);
  expect_point(out, 7, 8, 9, "degenerate, extended: the point itself");
  EXPECT_EQ(dot->closestPointTo(Point3d(7, 8, 9), &out, 0), StatusOk);
  expect_point(out, 2, 2, 2, "degenerate: the start");
  EXPECT_EQ(dot->closestPointAlong(Point3d(7, 8, 9), Vector3d(0, 0, 1), &out, 1), StatusOk);
  expect_point(out, 2, 2, 2, "degenerate along");
  EXPECT_EQ(dot->endParameter(&value), StatusOk);
  EXPECT_EQ(value, 0.0);
}

TEST_F(LineEntityTest, ThicknessAndNormalTakeWordsOnlyWhenTheyDifferFromTheirDefaults) {
  LineImpl* l = line(Point3d(0, 0, 0), Point3d(1, 0, 0));
  // Taken while thickness and normal are at their defaults, so it counts just the words that do
  // not come from the line's own two fields.
  const int base = l->optionalWordCount();
  struct Step {
    double thickness;
    Vector3d normal;
    int state;
    int words;
  };
  // The steps run in turn on one line, so they also check that words are given back. Step two
  // needs 1 word for the thickness and 3 for the normal, 4 in all; step three returns to the
  // default normal and drops to 1; step four sets both to zero and drops to 0. A zero normal takes
  // no words, yet has a state of its own.
  const Step steps[] = {
      {0.0, Vector3d(0, 1, 0), kLineNormalStored, 3},
      {-2.0, Vector3d(0, 1, 0), kLineNormalStored, 4},
      {-2.0, Vector3d(0, 0, 1), kLineNormalDefault, 1},
      {-0.0, Vector3d(0, 0, 0), kLineNormalZero, 0},
      {5.0, Vector3d(0.6, 0, 0.8), kLineNormalStored, 4},
      {0.0, Vector3d(0, 0, 1), kLineNormalDefault, 0},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(l->setThickness(s.thickness), StatusOk);
    ASSERT_EQ(l->setNormal(s.normal), StatusOk);
    EXPECT_EQ(l->normalState(), s.state) << s.thickness;
    EXPECT_EQ(l->subclassWordCount(), s.words) << s.thickness;
    EXPECT_EQ(l->optionalWordCount(), base + s.words) << s.thickness;
    // Negative zero compares equal to 0.0, so the -0.0 step expects plain zero here and, by its
    // word count above, no stored thickness.
    EXPECT_EQ(l->thickness(), s.thickness == 0.0 ? 0.0 : s.thickness);
    Vector3d n;
    l->normal(&n);
    EXPECT_EQ(n.x, s.normal.x);
    EXPECT_EQ(n.y, s.normal.y);
    EXPECT_EQ(n.z, s.normal.z);
  }
}

TEST_F(LineEntityTest, ExtentsReachAlongTheNormalByTheThickness) {
  struct Case {
    Point3d start;
    Point3d end;
    double thickness;
    Vector3d normal;
    EntityExtents expected;
  };
  // The box covers both end points and the same points moved by normal times thickness. With
  // thickness -2 along z, the ends at z = 0 are joined by copies at z = -2, so the range is -2 to
  // 0 with min still the lower value.
  const Case cases[] = {
      {Point3d(0, 0, 0), Point3d(4, 3, 0), 0.0, Vector3d(0, 0, 1), {{0, 0, 0}, {4, 3, 0}}},
      {Point3d(0, 0, 0), Point3d(4, 3, 0), 2.0, Vector3d(0, 0, 1), {{0, 0, 0}, {4, 3, 2}}},
      {Point3d(0, 0, 0), Point3d(4, 3, 0), -2.0, Vector3d(0, 0, 1), {{0, 0, -2}, {4, 3, 0}}},
      // Extrusion along x: the line in the y-z plane is pushed out along x.
      {Point3d(0, 0, 0), Point3d(0, 1, 1), 2.0, Vector3d(1, 0, 0), {{0, 0, 0}, {2, 1, 1}}},
  };
  for (const Case& c : cases) {
    LineImpl* l = line(c.start, c.end);
    l->storeThickness(c.thickness);
    l->storeNormal(c.normal);
    EntityExtents box{};
    EXPECT_EQ(l->geomExtents(&box), StatusOk);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(box.min[i], c.expected.min[i], 1e-9) << c.thickness << " min " << i;
      EXPECT_NEAR(box.max[i], c.expected.max[i], 1e-9) << c.thickness << " max " << i;
    }
  }
}

TEST_F(LineEntityTest, TransformsScaleTheThicknessKeepTheNormalUnitAndMirrorTheExtrusion) {
  LineImpl* l = line(Point3d(1, 0, 0), Point3d(2, 0, 0));
  l->storeThickness(2.0);
  Matrix3d scale;
  // A Matrix3d starts as the identity, so setting the diagonal alone gives a pure scaling by 3.
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 3.0;
  ASSERT_EQ(l->transformBy(scale), StatusOk);
  EXPECT_DOUBLE_EQ(l->thickness(), 6.0);
  Vector3d n;
  l->normal(&n);
  // The extrusion (0, 0, 2) becomes (0, 0, 6). Its length goes into the thickness and its
  // direction into the normal, which is why the normal stays a unit vector instead of growing to
  // length 3.
  EXPECT_NEAR(n.length(), 1.0, 1e-12);
  Point3d p;
  expect_point(*l->endPoint(&p), 6, 0, 0, "scaled end");

  // A mirror through the xy plane: the extrusion (normal times thickness) is mirrored too, so
  // the thickness stays positive and the normal turns.
  Matrix3d mirror;
  mirror.entry[2][2] = -1.0;
  ASSERT_EQ(l->transformBy(mirror), StatusOk);
  l->normal(&n);
  EXPECT_EQ(n.z, -1.0);
  EXPECT_DOUBLE_EQ(l->thickness(), 6.0);
  EntityExtents box{};
  l->geomExtents(&box);
  // The normal now points down and the thickness is still 6, so the box runs from z = -6 up to the
  // line at z = 0.
  EXPECT_NEAR(box.min[2], -6.0, 1e-9);
  EXPECT_NEAR(box.max[2], 0.0, 1e-9);

  // A matrix that does not scale uniformly is refused; the line is unchanged.
  Matrix3d skew;
  // x is scaled by 2 while y and z keep 1. One thickness and a unit normal are not enough to test
  // this against, so the check is on the status and on the end and thickness staying as they were.
  skew.entry[0][0] = 2.0;
  EXPECT_EQ(l->transformBy(skew), StatusMatrixRefused);
  expect_point(*l->endPoint(&p), 6, 0, 0, "after the refusal");
  EXPECT_DOUBLE_EQ(l->thickness(), 6.0);
}

TEST_F(LineEntityTest, SnapPointsByMode) {
  LineImpl* l = line(Point3d(0, 0, 0), Point3d(10, 0, 0));
  const Matrix3d view;  // looking along z
  struct Case {
    int mode;
    Point3d pick;
    Point3d last;
    int count;
    Point3d expected;
  };
  // The perpendicular snap is measured from the last point and not from the pick: (13, 4, 0) drops
  // to (13, 0, 0), which lies beyond the end at 10, so the foot is not clamped. A mode the line
  // has no snap for, such as 9 here, still answers StatusOk but adds no points.
  const Case cases[] = {
      {kSnapEndPoint, Point3d(8, 1, 0), Point3d(), 1, Point3d(10, 0, 0)},
      {kSnapEndPoint, Point3d(2, -1, 0), Point3d(), 1, Point3d(0, 0, 0)},
      {kSnapNearestEnd, Point3d(5, 0, 0), Point3d(), 1, Point3d(10, 0, 0)},  // a tie gives the end
      {kSnapMidPoint, Point3d(1, 1, 0), Point3d(), 1, Point3d(5, 0, 0)},
      {kSnapPerpendicular, Point3d(1, 1, 0), Point3d(13, 4, 0), 1, Point3d(13, 0, 0)},
      {kSnapNearest, Point3d(3, 2, 9), Point3d(), 1, Point3d(3, 0, 0)},
      {9, Point3d(3, 2, 0), Point3d(), 0, Point3d()},
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> points;
    EXPECT_EQ(l->snapPoints(c.mode, c.pick, c.last, view, &points), StatusOk) << c.mode;
    ASSERT_EQ(points.length(), c.count) << c.mode;
    if (c.count) expect_point(points[0], c.expected.x, c.expected.y, c.expected.z, "snap");
  }
}

// An entity of another class that records how a line asks it to intersect.
class Recording : public EntityImpl {
 public:
  using EntityImpl::EntityImpl;
  // Notes the arguments and adds one fixed point, so the caller can check both what was asked and
  // that the result came back. The start of the other line is copied out here because that line
  // may not outlive the call. The fields are mutable since the method is const.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t m1,
                       intptr_t m2) const override {
    asked_kind = kind;
    marker1 = m1;
    marker2 = m2;
    auto* line = dynamic_cast<LineFacade*>(other);
    if (line) line->startPoint(&other_start);
    points->append(Point3d(1, 2, 3));
    return StatusOk;
  }
  mutable int asked_kind = -1;
  mutable intptr_t marker1 = 0;
  mutable intptr_t marker2 = 0;
  mutable Point3d other_start;
};
class RecordingFacade : public EntityFacade {
 public:
  // The base is given no implementation, and a Recording is bound in its place. That makes the
  // cast in recording() valid for each object of this class.
  RecordingFacade() : EntityFacade(0) { bind_impl(this, new (module_alloc(sizeof(Recording))) Recording(this)); }
  // Answers the circle class, so that a line does not take this entity for another line.
  RuntimeClass* isA() const override { return g_circle_class_desc; }
  Recording* recording() const { return static_cast<Recording*>(heldImpl()); }
};

TEST_F(LineEntityTest, IntersectionsWithLinesByKindAndWithOtherEntitiesAskedTheOtherWayRound) {
  LineImpl* l = line(Point3d(0, 0, 0), Point3d(10, 0, 0));
  LineFacade* short_cross = new_line(Point3d(5, -5, 0), Point3d(5, -1, 0));
  LineFacade* far_cross = new_line(Point3d(12, -1, 0), Point3d(12, 1, 0));
  loose_.push_back(short_cross);
  loose_.push_back(far_cross);
  struct Case {
    LineFacade* other;
    int kind;
    Status status;
    double x;
  };
  // Kind 0 extends neither line, 1 extends the line asked, 2 extends the other and 3 extends both.
  // short_cross stops at y = -1, so it meets the x axis at x = 5 only when the other line is
  // extended. far_cross crosses the axis at x = 12, past the end at 10, so the asked line must be
  // extended, as kinds 1 and 3 do.
  const Case cases[] = {
      {short_cross, 0, StatusOutOfRange151, 0}, {short_cross, 2, StatusOk, 5}, {short_cross, 1, StatusOutOfRange151, 0},
      {far_cross, 0, StatusOutOfRange151, 0},   {far_cross, 1, StatusOk, 12},  {far_cross, 3, StatusOk, 12},
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> points;
    EXPECT_EQ(l->intersectWith(c.other, c.kind, &points, 0, 0), c.status) << c.kind;
    ASSERT_EQ(points.length(), c.status == StatusOk ? 1 : 0) << c.kind;
    if (c.status == StatusOk) expect_point(points[0], c.x, 0, 0, "intersection");
  }

  auto* circle = new (interface_alloc(sizeof(RecordingFacade))) RecordingFacade;
  loose_.push_back(circle);
  for (int kind : {0, 1, 2, 3}) {
    ValueArray<Point3d> points;
    EXPECT_EQ(l->intersectWith(circle, kind, &points, 11, 22), StatusOk);
    // Asking the other entity swaps the roles of the two, so "extend this one" and "extend the
    // other" trade places: 1 becomes 2 and 2 becomes 1. Kinds 0 and 3 treat both alike and pass
    // through. The markers change places for the same reason, 11 and 22 arriving as 22 and 11.
    EXPECT_EQ(circle->recording()->asked_kind, kind == 1 ? 2 : kind == 2 ? 1 : kind);
    EXPECT_EQ(circle->recording()->marker1, 22);
    EXPECT_EQ(circle->recording()->marker2, 11);
    expect_point(circle->recording()->other_start, 0, 0, 0, "the temporary line");
    EXPECT_EQ(points.length(), 1);
  }
}

TEST_F(LineEntityTest, ProjectedIntersectionOfLinesThatPassEachOtherInDepth) {
  LineImpl* l = line(Point3d(0, 0, 0), Point3d(10, 0, 0));
  // Above the first line, crossing it in the top view.
  LineFacade* above = new_line(Point3d(4, -2, 5), Point3d(4, 2, 5));
  LineFacade* beside = new_line(Point3d(14, -2, 5), Point3d(14, 2, 5));
  loose_.push_back(above);
  loose_.push_back(beside);
  const Plane3d top;  // the xy plane: seen along z
  ValueArray<Point3d> points;
  // In space the two lines stay 5 apart in z, so the plain intersection finds nothing; only the
  // projected one does.
  EXPECT_EQ(l->intersectWith(above, 0, &points, 0, 0), StatusOutOfRange151);
  EXPECT_EQ(l->intersectWithProjected(above, 0, top, &points, 0, 0), StatusOk);
  ASSERT_EQ(points.length(), 1);
  expect_point(points[0], 4, 0, 0, "placed on this line");
  EXPECT_EQ(l->intersectWithProjected(beside, 0, top, &points, 0, 0), StatusOutOfRange151);
  EXPECT_EQ(l->intersectWithProjected(beside, 1, top, &points, 0, 0), StatusOk);
  // Points are added to the array without clearing it: the first result is still at index 0, and
  // the failed call in between added nothing.
  ASSERT_EQ(points.length(), 2);
  expect_point(points[1], 14, 0, 0, "on this line extended");
}

TEST_F(LineEntityTest, BinaryImageRoundTripsThroughEveryKindAndKind4FilesNoGeometry) {
  LineImpl* source = line(Point3d(1, 2, 3), Point3d(4, 5, 6));
  source->storeThickness(-1.5);
  source->storeNormal(Vector3d(0, 0.6, 0.8));
  for (int kind : {kSerializerKindDrawingFile, kSerializerKindMemory, 2, 3}) {
    KindSerializer s(kind);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk) << kind;
    // Writing left the position at the end of the image, so it goes back to the start before the
    // read.
    s.seek(0, 0);
    LineImpl* copy = line(Point3d(), Point3d());
    ASSERT_EQ(copy->readBinaryBody(&s), StatusOk) << kind;
    Point3d p;
    expect_point(*copy->startPoint(&p), 1, 2, 3, "start");
    expect_point(*copy->endPoint(&p), 4, 5, 6, "end");
    EXPECT_EQ(copy->thickness(), -1.5);
    Vector3d n;
    copy->normal(&n);
    EXPECT_EQ(n.y, 0.6);
    EXPECT_EQ(n.z, 0.8);
    // One word for the thickness -1.5 and three for the stored normal.
    EXPECT_EQ(copy->subclassWordCount(), 4);
  }
  // For this kind the line's image must be just as long as the one the base class writes alone,
  // which shows that no points, thickness or normal were filed.
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&header), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  EXPECT_EQ(header.tell(), base.tell());
}

// An image read over a line replaces its thickness and normal whatever it held before (the undo
// replay reads into lines that keep words), leaving the words the image's values need.
TEST_F(LineEntityTest, ImageReadOverAnyThicknessAndNormalLeavesExactlyTheImagesWords) {
  struct State {
    double thickness;
    Vector3d normal;
  };
  // Each state is read over each, itself included, which gives 36 pairs. The last one has negative
  // zeros in the thickness and the normal, which compare equal to the default values.
  const State states[] = {
      {0.0, Vector3d(0, 0, 1)}, {-2.0, Vector3d(0, 0, 1)}, {0.0, Vector3d(0, 0, 0)},
      {0.0, Vector3d(0, 1, 0)}, {3.5, Vector3d(0.6, 0, 0.8)}, {-0.0, Vector3d(-0.0, 0, 1)},
  };
  for (const State& from : states) {
    for (const State& to : states) {
      LineImpl* source = line(Point3d(1, 2, 3), Point3d(4, 5, 6));
      source->storeThickness(to.thickness);
      source->storeNormal(to.normal);
      KindSerializer s(kSerializerKindMemory);
      ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
      s.seek(0, 0);
      LineImpl* target = line(Point3d(), Point3d());
      target->storeThickness(from.thickness);
      target->storeNormal(from.normal);
      ASSERT_EQ(target->readBinaryBody(&s), StatusOk);
      const std::string label = std::to_string(from.thickness) + " -> " + std::to_string(to.thickness);
      EXPECT_EQ(target->thickness(), to.thickness) << label;
      // Compared with the source line and not with a fixed number, because the source was given
      // the same values by direct storing and so shows which state and words they need.
      EXPECT_EQ(target->normalState(), source->normalState()) << label;
      EXPECT_EQ(target->subclassWordCount(), source->subclassWordCount()) << label;
      Vector3d n;
      target->normal(&n);
      EXPECT_EQ(n.x, to.normal.x) << label;
      EXPECT_EQ(n.y, to.normal.y) << label;
      EXPECT_EQ(n.z, to.normal.z) << label;
    }
  }
}

TEST_F(LineEntityTest, CutImagesAreRefusedWithTheStreamStatusAndLeaveTheGeometryAsItWas) {
  LineImpl* source = line(Point3d(1, 2, 3), Point3d(4, 5, 6));
  source->storeThickness(2.0);
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  // The base class part comes first in the image, so the length of an image written by the base
  // alone marks where the line's own fields begin. The loop below starts there, with none of those
  // fields present, and ends one short of the whole image.
  const int32_t full = whole.buffer().length();
  KindSerializer base(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  // Every cut inside the line's own fields: the read answers the stream's status and keeps the
  // points, thickness and normal the line had.
  for (int32_t cut = base.buffer().length(); cut < full; ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // The points differ from the source's in every coordinate, and thickness and normal are at
    // their defaults while the source has thickness 2, so a partly applied read would show in the
    // checks below.
    LineImpl* target = line(Point3d(7, 7, 7), Point3d(8, 8, 8));
    EXPECT_EQ(target->readBinaryBody(&part), StatusStreamError) << cut;
    Point3d p;
    expect_point(*target->startPoint(&p), 7, 7, 7, "start kept");
    expect_point(*target->endPoint(&p), 8, 8, 8, "end kept");
    EXPECT_EQ(target->thickness(), 0.0) << cut;
    EXPECT_EQ(target->normalState(), kLineNormalDefault) << cut;
  }
}

TEST_F(LineEntityTest, TaggedFormWritesThicknessAndNormalOnlyWhenTheyDifferAndReadsBack) {
  // The layer is filed by name: the line takes one of the database it will be read into.
  g_current_database = db_;
  LineImpl* l = line(Point3d(1, 2, 3), Point3d(4, 5, 6));
  ASSERT_EQ(l->setLayerByName("0"), StatusOk);
  {
    // A collector made with 0 gets no pair for a default value, while one made with 1 gets the
    // normal too even though it is the default. Code 39 carries the thickness, 210 the normal, and
    // 10 and 11 the two end points.
    Collector out(0);
    ASSERT_EQ(l->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.find(39), nullptr);
    EXPECT_EQ(out.find(210), nullptr);
    ASSERT_NE(out.find(10), nullptr);
    EXPECT_EQ(out.find(11)->value.point[2], 6.0);
    Collector every(1);
    ASSERT_EQ(l->writeTaggedBody(&every), StatusOk);
    EXPECT_NE(every.find(210), nullptr);
  }
  l->storeThickness(-2.0);
  l->storeNormal(Vector3d(1, 0, 0));
  Collector out(0);
  ASSERT_EQ(l->writeTaggedBody(&out), StatusOk);
  ASSERT_NE(out.find(39), nullptr);
  EXPECT_EQ(out.find(39)->value.real, -2.0);
  ASSERT_NE(out.find(210), nullptr);
  EXPECT_EQ(out.find(210)->value.point[0], 1.0);

  // The reader is fed the pairs just collected, so this checks that what the line writes is what
  // it can read.
  testing::PairListReader in(out.readerInput());
  LineImpl* back = line(Point3d(), Point3d());
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  Point3d p;
  expect_point(*back->endPoint(&p), 4, 5, 6, "end read back");
  EXPECT_EQ(back->thickness(), -2.0);
  Vector3d n;
  back->normal(&n);
  EXPECT_EQ(n.x, 1.0);
  g_current_database = nullptr;
}

TEST_F(LineEntityTest, CoreRecordCopiesWholePointsThicknessAndNormal) {
  LineImpl* l = line(Point3d(1, 2, 3), Point3d(4, 5, 6));
  l->storeThickness(2.5);
  l->storeNormal(Vector3d(0, 1, 0));
  // Set to a value the line does not have, so the zero checked below must have been written by the
  // store.
  g_current_entity.elevation = 9.0;
  EXPECT_EQ(l->storeToCoreRecord(), kCoreLine);
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity.point1.z, 3.0);
  EXPECT_EQ(g_current_entity.point2.x, 4.0);
  EXPECT_EQ(g_current_entity.thickness, 2.5);
  EXPECT_EQ(g_current_entity.extrusion.y, 1.0);
  EXPECT_EQ(g_current_entity.elevation, 0.0);  // a line keeps its z in its points

  // Only the start, thickness and extrusion are replaced. point2 keeps what the store above put
  // there, which is why the loaded end is still (4, 5, 6).
  g_current_entity.point1 = Point3{7, 8, 9};
  g_current_entity.thickness = 0.0;
  g_current_entity.extrusion = Vector3{0, 0, 1};
  LineImpl* other = line(Point3d(), Point3d());
  ASSERT_EQ(other->loadFromCoreRecord(), StatusOk);
  Point3d p;
  expect_point(*other->startPoint(&p), 7, 8, 9, "loaded start");
  expect_point(*other->endPoint(&p), 4, 5, 6, "loaded end");
  EXPECT_EQ(other->subclassWordCount(), 0);
}

// A load from the record leaves the thickness and the normal the record gives, with the words
// and normal state they need, whatever the entity held before.
TEST_F(LineEntityTest, CoreRecordLoadKeepsThicknessAndNormalOverAnyFormerState) {
  struct Values {
    double thickness;
    Vector3d normal;
  };
  // What the line holds before the load: no words, a thickness alone, a normal alone, both, and
  // the zero normal. Each is combined with each record below, so words have to be added, kept and
  // given back.
  const Values before[] = {{0.0, Vector3d(0, 0, 1)}, {1.5, Vector3d(0, 0, 1)}, {0.0, Vector3d(0.6, 0, 0.8)},
                           {-3.0, Vector3d(0, 1, 0)}, {0.0, Vector3d(0, 0, 0)}};
  struct Case {
    Values record;
    int words;
    int state;
  };
  // The expected words follow from the record alone: 1 for a thickness other than zero plus 3 for
  // a stored normal, so -4.0 with (0.8, 0, 0.6) needs 4. Negative zero counts as zero and needs
  // none.
  const Case cases[] = {
      {{0.0, Vector3d(0, 0, 1)}, 0, kExtrudedNormalDefault},
      {{-0.0, Vector3d(0, 0, 1)}, 0, kExtrudedNormalDefault},
      {{2.0, Vector3d(0, 0, 1)}, 1, kExtrudedNormalDefault},
      {{-2.5, Vector3d(0, 0, 1)}, 1, kExtrudedNormalDefault},
      {{0.0, Vector3d(0, 0, 0)}, 0, kExtrudedNormalZero},
      {{0.0, Vector3d(0, -1, 0)}, 3, kExtrudedNormalStored},
      {{-4.0, Vector3d(0.8, 0, 0.6)}, 4, kExtrudedNormalStored},
  };
  for (const Values& old : before) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "before " << old.thickness << " (" << old.normal.x << ", " << old.normal.y
                                      << ", " << old.normal.z << "), record " << c.record.thickness << " ("
                                      << c.record.normal.x << ", " << c.record.normal.y << ", " << c.record.normal.z
                                      << ")");
      LineImpl* l = line(Point3d(), Point3d(1, 0, 0));
      l->storeThickness(old.thickness);
      l->storeNormal(old.normal);
      g_current_entity.point1 = Point3{1, 2, 3};
      g_current_entity.point2 = Point3{4, 5, 6};
      g_current_entity.thickness = c.record.thickness;
      g_current_entity.extrusion = Vector3{c.record.normal.x, c.record.normal.y, c.record.normal.z};
      ASSERT_EQ(l->loadFromCoreRecord(), StatusOk);
      EXPECT_EQ(l->thickness(), c.record.thickness);
      Vector3d n;
      l->normal(&n);
      EXPECT_EQ(n.x, c.record.normal.x);
      EXPECT_EQ(n.y, c.record.normal.y);
      EXPECT_EQ(n.z, c.record.normal.z);
      EXPECT_EQ(l->subclassWordCount(), c.words);
      EXPECT_EQ(l->normalState(), c.state);
    }
  }
}

// The extended data a record changes reach a new line loaded from it: a record without any takes
// the line's away, one without a change leaves it.
TEST_F(LineEntityTest, CoreRecordLoadTakesTheRecordsChangeOfExtendedData) {
  ASSERT_NE(g_extended_data_operations.make, nullptr);
  for (const int16_t flags : {int16_t{0}, kCoreExtendedDataChanged}) {
    SCOPED_TRACE(flags);
    LineImpl* l = line(Point3d(), Point3d(1, 0, 0));
    l->setExtendedData(g_extended_data_operations.make(db_));
    ASSERT_NE(l->extendedData(), nullptr);
    // The record carries no extended data in either pass, so the flag alone decides: with 0 the
    // line keeps what it has, with the changed flag the null pointer replaces it.
    g_current_entity.extended_data = nullptr;
    g_current_entity.extended_data_flags = flags;
    ASSERT_EQ(l->loadFromCoreRecord(), StatusOk);
    EXPECT_EQ(l->extendedData() != nullptr, flags == 0);
  }
  // The record is global, so the flag is cleared for the loads of later tests.
  g_current_entity.extended_data_flags = 0;
}

// A load that takes the common fields from an entity made from the same record ends with that
// entity's colour, visibility, layer, linetype and linetype scale over whatever the loaded one
// held, the linetype and scale with or without a word of their own on either side.
TEST_F(LineEntityTest, CoreRecordLoadTakingTheCommonFieldsFromAnotherEntityEndsWithItsFields) {
  g_current_database = db_;
  struct Common {
    const char* linetype;
    double scale;
    int16_t colour;
    int visibility;
  };
  const Common sources[] = {{"BYLAYER", 1.0, 256, 0}, {"BYBLOCK", 1.0, 3, 1}, {"CONTINUOUS", 1.0, 5, 0},
                            {"BYLAYER", 2.5, 0, 0},   {"CONTINUOUS", 0.5, 7, 1}};
  // A null linetype means that the name is never set, so the line starts with the linetype it was
  // made with.
  const Common befores[] = {{nullptr, 1.0, 256, 0}, {"CONTINUOUS", 4.0, 7, 1}, {"BYBLOCK", 1.0, 2, 0},
                            {"BYLAYER", 3.0, 1, 1}};
  const auto set = [](LineImpl* l, const Common& c) {
    if (c.linetype) {
      ASSERT_EQ(l->setLinetypeByName(c.linetype), StatusOk);
    }
    ASSERT_EQ(l->setLinetypeScale(c.scale), StatusOk);
    ASSERT_EQ(l->setColourIndex(c.colour), StatusOk);
    ASSERT_EQ(l->setVisibility(c.visibility), StatusOk);
  };
  for (const Common& before : befores) {
    LineImpl* l = line(Point3d(), Point3d(1, 0, 0));
    set(l, before);
    // One loaded entity takes the sources in turn: each load replaces what the one before left.
    for (const Common& source : sources) {
      SCOPED_TRACE(::testing::Message() << "before " << (before.linetype ? before.linetype : "none") << " "
                                        << before.scale << ", source " << source.linetype << " " << source.scale);
      // The end point checked below reaches the loaded line through the record, while the colour,
      // visibility, layer and linetype are expected to match this entity.
      LineImpl* from = line(Point3d(1, 2, 3), Point3d(4, 5, 6));
      ASSERT_EQ(from->setLayerByName("0"), StatusOk);
      set(from, source);
      ASSERT_EQ(from->storeToCoreRecord(), kCoreLine);
      // With no change flagged, the load leaves extended data out of it.
      g_current_entity.extended_data_flags = 0;
      EntityImpl::setCommonFieldsSource(from);
      const Status loaded = l->loadFromCoreRecord();
      // Cleared before the status is asserted, since a failed assertion leaves the test at once
      // and the global setting would go on naming this entity.
      EntityImpl::setCommonFieldsSource(nullptr);
      ASSERT_EQ(loaded, StatusOk);
      // Two separate ids are needed because each getter writes into the one it is given, and both
      // results are compared in the same expression.
      ObjectId want;
      ObjectId got;
      EXPECT_EQ(*l->linetypeId(&got), *from->linetypeId(&want));
      EXPECT_EQ(*l->layerId(&got), *from->layerId(&want));
      EXPECT_EQ(l->linetypeScale(), source.scale);
      EXPECT_EQ(l->colourIndex(), source.colour);
      EXPECT_EQ(l->visibility(), source.visibility);
      Point3d p;
      expect_point(*l->endPoint(&p), 4, 5, 6, "end");
    }
  }
  g_current_database = nullptr;
}

}  // namespace
}  // namespace tracery
