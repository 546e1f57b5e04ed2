/*
 * Checks leader entities by calling their implementation objects directly, covering vertices,
 * drawing, curve queries, snaps, intersections, tagged and binary filing, annotations and the
 * listing. The fixture makes a database current and installs the entity classes before a test body
 * runs, since leaders are created through those classes. Drawing is observed through plain
 * callback functions that append to global vectors, so a test that draws again must clear them
 * first. Style hooks are global too, and the tests that set them put them back at their end.
 * Leaders that stay outside the database come from the fixture's helpers, while those appended to
 * model space are created in the test and closed there.
 */
#include "entities/leader_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/line_entity.h"
#include "entities/end_of_command.h"
#include "entities/entity_classes.h"
#include "entities/paragraph_text_entity.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_module.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "store/class_descriptors.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Memory buffer that reports a serializer kind picked by the test, because kind() is the virtual
// through which reading and writing code can ask what it is working with.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// Collects tagged pairs and lets a test choose whether the writer is asked to file every value.
// With the default 0 a writer may leave out values at their defaults; with 1 the hook line test
// expects those codes as well.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every = 0) : every_(every) {}
  int fileEveryValue() const override { return every_; }

 private:
  int every_;
};

// Compares with an absolute tolerance of 1e-9 on each axis, so computed points need not match bit
// for bit. The EXPECT form lets the test go on after a mismatch, and the text in what is added to
// each failing axis.
void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

// Global because DrawContext takes plain function pointers, which cannot carry a test object.
// Entries pile up in drawing order, which the tests rely on when they look at front() and back()
// or step through by index.
std::vector<std::pair<Point3, Point3>> g_lines;
std::vector<std::vector<Point3>> g_fills;
void record_line(const Point3& a, const Point3& b, const Vector3&) { g_lines.push_back({a, b}); }
// Reads exactly four corners, so the caller must pass an array of at least four points. The points
// are copied, which keeps the record valid after the drawing call has returned.
void record_fill(const Point3* corners) { g_fills.push_back({corners[0], corners[1], corners[2], corners[3]}); }

class LeaderEntityTest : public DatabaseTest {
 protected:
  // The base set-up runs first because db_ belongs to the base fixture. The recorders are emptied
  // here since globals outlive a single test, and leftovers would spoil the line and fill counts.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    g_lines.clear();
    g_fills.clear();
  }
  // The current database pointer is cleared before the base fixture is torn down, so the global
  // does not go on pointing at this test's database.
  void TearDown() override {
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Makes a leader on layer "0" and records it in the fixture's loose_ list. Use this only for
  // leaders that are not appended to a block: tests that append one call create_leader_facade
  // themselves and close the result.
  LeaderFacade* facade() {
    auto* f = static_cast<LeaderFacade*>(create_leader_facade());
    EXPECT_NE(f, nullptr);
    loose_.push_back(f);
    EXPECT_EQ(f->leaderImpl()->setLayerByName("0"), StatusOk);
    return f;
  }
  // Builds a leader from points, with an arrowhead of kind 0 and size 1 unless told otherwise. The
  // results of appendVertex are ignored, so a point equal to the one before it would be dropped
  // silently and leave fewer vertices than were listed.
  LeaderImpl* leader(std::initializer_list<Point3d> points, int kind = 0, double size = 1.0) {
    LeaderImpl* l = facade()->leaderImpl();
    for (const Point3d& p : points) l->appendVertex(p);
    l->setArrowhead(kind, size);
    return l;
  }
};

// Creation through the class descriptor depends on install_entity_classes having run in SetUp. The
// object is deleted here because it never went into loose_.
TEST_F(LeaderEntityTest, TheDescriptorMakesLeadersOnceInstalled) {
  RuntimeObject* made = g_leader_class_desc->create();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<LeaderFacade*>(made), nullptr);
  delete_runtime_object(made);
}

// The vertex setters answer 1 when a point is stored and 0 when it is refused. Points are first
// projected onto the leader's plane, here z = 0, and compared afterwards, so (10, 0, 5) becomes
// (10, 0, 0) and counts as a repeat.
TEST_F(LeaderEntityTest, AppendingTheSamePointTwiceStoresItOnceAndPointsLieInThePlane) {
  LeaderImpl* l = facade()->leaderImpl();
  EXPECT_EQ(l->appendVertex(Point3d(0, 0, 0)), 1);
  EXPECT_EQ(l->appendVertex(Point3d(10, 0, 0)), 1);
  EXPECT_EQ(l->appendVertex(Point3d(10, 0, 0)), 0);
  EXPECT_EQ(l->appendVertex(Point3d(10, 0, 5)), 0) << "projected onto the plane it is the same point";
  EXPECT_EQ(l->numVertices(), 2);
  // The point projects to (0, 0, 0), which is vertex 0, so the change is refused and vertex 1
  // stays at (10, 0, 0). The next call projects (5, 5, 3) to (5, 5, 0), which differs from its
  // neighbour and is stored.
  EXPECT_EQ(l->setVertexAt(1, Point3d(0, 0, 3)), 0) << "equal to the vertex before";
  EXPECT_EQ(l->setVertexAt(1, Point3d(5, 5, 3)), 1);
  expect_point(l->lastVertex(), 5, 5, 0);
}

TEST_F(LeaderEntityTest, ArrowheadOfKindZeroAndTheDrawnPathStartingAtItsBase) {
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(10, 0, 0)});
  std::vector<Point3d> outline;
  double radius = 0.0;
  Point3d first;
  // For size 1 on a path along x, the tip sits on the first vertex, the base is 1 away from it,
  // and the two base corners lie 1/6 to either side. The last output is where the visible path
  // begins, the middle of the base at (1, 0, 0).
  ASSERT_EQ(l->arrowheadShape(l->hookedVertices(), &outline, &radius, &first), 1);
  ASSERT_EQ(outline.size(), 3u);
  expect_point(outline[0], 1, 1.0 / 6.0, 0);
  expect_point(outline[1], 0, 0, 0);
  expect_point(outline[2], 1, -1.0 / 6.0, 0);
  expect_point(first, 1, 0, 0);
  DrawContext context{};
  context.line = record_line;
  context.filled_quad = record_fill;
  EXPECT_EQ(l->drawGeometry(context), 1);
  // The three-point outline reaches the drawing as a single filled quad. The path then gives one
  // line, from x = 1 to x = 10, so it does not run on underneath the arrowhead.
  ASSERT_EQ(g_fills.size(), 1u);
  ASSERT_EQ(g_lines.size(), 1u);
  expect_point(Point3d::fromPoint3(g_lines[0].first), 1, 0, 0, "the path starts at the arrowhead's base");
  expect_point(Point3d::fromPoint3(g_lines[0].second), 10, 0, 0);
}

TEST_F(LeaderEntityTest, ASplinePathIsDrawnAndMeasuredAlongTheSplineThroughItsVertices) {
  // Two 45 degree segments, symmetric about x = 5, make the straight path easy to describe as y =
  // x and then y = 10 - x, against which the curve's bulge is measured below.
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(5, 5, 0), Point3d(10, 0, 0)});
  l->setToSplineLeader();
  DrawContext context{};
  context.line = record_line;
  context.filled_quad = record_fill;
  EXPECT_EQ(l->drawGeometry(context), 1);
  ASSERT_EQ(g_fills.size(), 1u) << "the arrowhead";
  ASSERT_GT(g_lines.size(), 2u) << "the curve in many chords";
  // One run of chords from the arrowhead's base to the last vertex, through the middle vertex,
  // off the straight segments between them.
  const Point3d base = Point3d(0, 0, 0) + (Vector3d(5, 5, 0).normal());
  // With size 1 the base lies one unit along the straight line from the first vertex to the
  // second, at about (0.707, 0.707). The curved path is expected to start there even though the
  // spline itself leaves that line.
  expect_point(Point3d::fromPoint3(g_lines.front().first), base.x, base.y, 0, "from the arrowhead's base");
  expect_point(Point3d::fromPoint3(g_lines.back().second), 10, 0, 0, "to the last vertex");
  bool through_middle = false;
  double off_chord = 0.0;
  for (size_t i = 0; i < g_lines.size(); ++i) {
    const Point3d a = Point3d::fromPoint3(g_lines[i].first), b = Point3d::fromPoint3(g_lines[i].second);
    // Each chord must begin where the one before it ended; the first has no predecessor and is
    // skipped.
    if (i > 0) {
      EXPECT_TRUE(a.isEqualTo(Point3d::fromPoint3(g_lines[i - 1].second))) << "a connected run";
    }
    if (b.distanceTo(Point3d(5, 5, 0)) < 1e-9) through_middle = true;
    // Distance from the straight path y = x (left half) or y = 10 - x (right half).
    const double straight = b.x <= 5.0 ? std::fabs(b.y - b.x) : std::fabs(b.y - (10.0 - b.x));
    // Keeps the largest gap, measured in y and not at right angles to the segment. A chord end at
    // (2.5, 3) would give 0.5. The vertices themselves give 0, so only points between them can
    // raise the value.
    off_chord = std::max(off_chord, straight);
  }
  EXPECT_TRUE(through_middle);
  EXPECT_GT(off_chord, 0.1) << "a curve, not the straight segments";
  // Its curve operations follow the spline too.
  Point3d at;
  // Parameters count vertices on the spline as they do on the straight path, so 1.0 is the second
  // of the three vertices.
  ASSERT_EQ(l->pointAtParam(1.0, &at), StatusOk);
  expect_point(at, 5, 5, 0);
  double whole = 0.0, end = 0.0;
  ASSERT_EQ(l->endParam(&end), StatusOk);
  ASSERT_EQ(l->distAtParam(end, &whole), StatusOk);
  // The straight path measures 2 * sqrt(50), about 14.14, and a curve through the same three
  // vertices that leaves the segments must be longer.
  EXPECT_GT(whole, 2.0 * std::sqrt(50.0)) << "longer than the straight path through the same vertices";
  double t = 0.0;
  // A distance past the end is refused and not clamped to the end, while the full length itself is
  // still accepted and gives back the end parameter.
  EXPECT_EQ(l->paramAtDist(whole + 1.0, &t), StatusInvalidInput);
  ASSERT_EQ(l->paramAtDist(whole, &t), StatusOk);
  EXPECT_NEAR(t, end, 1e-6);
  ASSERT_EQ(l->paramAtPoint(Point3d(5, 5, 0), &t), StatusOk);
  EXPECT_NEAR(t, 1.0, 1e-6);
  EXPECT_EQ(l->paramAtPoint(Point3d(2.5, 2.5, 0), &t), StatusInvalidInput) << "on the straight path, off the curve";
  // Straight again: two segments.
  g_lines.clear();
  // Switching back keeps the vertices, so the same leader now draws one line per segment: from the
  // arrowhead's base to the middle vertex, and on to the last.
  l->setToStraightLeader();
  l->drawGeometry(context);
  EXPECT_EQ(g_lines.size(), 2u);
}

TEST_F(LeaderEntityTest, ASplinePathSnapsAlongItsCurve) {
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(5, 5, 0), Point3d(10, 0, 0)});
  l->setToSplineLeader();
  const Matrix3d view;
  // Returns a far-off point unless exactly one snap came back. That keeps at(0) from being read on
  // an empty array and makes the comparison that follows fail visibly.
  auto snap = [&](int mode, const Point3d& pick) {
    ValueArray<Point3d> points;
    EXPECT_EQ(l->snapPoints(mode, pick, pick, view, &points), StatusOk) << mode;
    return points.length() == 1 ? points.at(0) : Point3d(-99, -99, -99);
  };
  // Mode 1 picks whichever end of the path is closer to the pick: (9, 1) gives (10, 0), and (1, 1)
  // gives (0, 0). The middle vertex is not offered, as the path counts as one curve.
  expect_point(snap(1, Point3d(9, 1, 0)), 10, 0, 0, "the nearer end");
  expect_point(snap(1, Point3d(1, 1, 0)), 0, 0, 0);
  // The path is symmetric: the middle of its length is the middle vertex, on the curve.
  expect_point(snap(2, Point3d(1, 1, 0)), 5, 5, 0, "the middle of the curve, not of a segment");
  // Near a point of the straight segment (2.5, 2.5), the snap lies on the curve off it.
  const Point3d near = snap(8, Point3d(2.5, 2.5, 0));
  Point3d on_curve;
  // Asking for the closest point to the snapped point must give that same point back, which proves
  // it lies on the curve without needing the spline's formula here.
  ASSERT_EQ(l->closestPointTo(near, &on_curve), StatusOk);
  EXPECT_LT(on_curve.distanceTo(near), 1e-9) << "on the curve";
  EXPECT_GT(std::fabs(near.y - near.x), 0.1) << "off the straight segment";
  ValueArray<Point3d> none;
  // An unknown snap mode is reported as invalid input and is not treated as finding no points.
  EXPECT_EQ(l->snapPoints(99, Point3d(), Point3d(), view, &none), StatusInvalidInput);
  // Straight again, the snaps are the segments'.
  l->setToStraightLeader();
  // The pick that gave (5, 5) on the spline now gives the middle of the segment from (0, 0) to (5,
  // 5), because a straight path is snapped segment by segment.
  expect_point(snap(2, Point3d(1, 1, 0)), 2.5, 2.5, 0, "the middle of the nearest segment");
}

TEST_F(LeaderEntityTest, ThePathMeetsOtherEntitiesAlongItsSegments) {
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(4, 4, 0), Point3d(8, 4, 0)});
  struct Case {
    const char* what;
    Point3d from, to;
    Status result;
    std::vector<Point3d> met;
  };
  // The first line rises by half a unit per unit of x from (1, 2), so it meets y = x at (3, 3) and
  // the level segment at (5, 4). Meeting nothing has a status of its own and leaves the array
  // empty. The expected points are in path order, since they are compared by index.
  const Case cases[] = {
      {"across both segments", Point3d(1, 2, 0), Point3d(7, 5, 0), StatusOk, {Point3d(3, 3, 0), Point3d(5, 4, 0)}},
      {"across the level segment", Point3d(6, 0, 0), Point3d(6, 8, 0), StatusOk, {Point3d(6, 4, 0)}},
      {"beside the path", Point3d(20, 0, 0), Point3d(20, 8, 0), StatusOutOfRange151, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineFacade* line = new_line(c.from, c.to);
    ASSERT_NE(line, nullptr);
    ValueArray<Point3d> points;
    EXPECT_EQ(l->intersectWith(line, 0, &points, 0, 0), c.result);
    ASSERT_EQ(points.length(), static_cast<int>(c.met.size()));
    for (int i = 0; i < points.length(); ++i) expect_point(points[i], c.met[i].x, c.met[i].y, 0);
    // These lines are created by the test and never appended to a block, so the test deletes them
    // itself.
    delete_runtime_object(line);
  }
  // A leader of the drawing lends its properties to the segments it asks.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
  table->close();
  // Created directly and not through facade(), because this leader is handed to model space below
  // and is then closed, not deleted.
  auto* resident = static_cast<LeaderFacade*>(create_leader_facade());
  resident->leaderImpl()->appendVertex(Point3d(0, 0, 0));
  resident->leaderImpl()->appendVertex(Point3d(4, 4, 0));
  ASSERT_EQ(resident->leaderImpl()->setDatabaseDefaults(db_), StatusOk);
  ObjectId id;
  ASSERT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, resident), StatusOk);
  space->close();
  LineFacade* across = new_line(Point3d(0, 4, 0), Point3d(4, 0, 0));
  ValueArray<Point3d> met;
  // The two diagonals of the square from (0, 0) to (4, 4) cross at (2, 2).
  EXPECT_EQ(resident->leaderImpl()->intersectWith(across, 0, &met, 0, 0), StatusOk);
  ASSERT_EQ(met.length(), 1);
  expect_point(met[0], 2, 2, 0);
  delete_runtime_object(across);
  resident->close();
  // A single vertex makes no segment, so the call is refused outright, even though the other line
  // starts exactly at that vertex.
  LeaderImpl* lone = leader({Point3d(0, 0, 0)});
  LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(1, 1, 0));
  ValueArray<Point3d> points;
  EXPECT_EQ(lone->intersectWith(line, 0, &points, 0, 0), StatusTooFewVertices);
  delete_runtime_object(line);
}

TEST_F(LeaderEntityTest, NoArrowheadWhenItIsOffOfNoKindOfSizeZeroOrLongerThanTheFirstSegment) {
  struct Case {
    const char* what;
    int kind;
    double size;
    double first_length;
    bool off;
    int fits;
  };
  // Each row after the first changes one condition of the row that shows an arrowhead. In the last
  // row a size of 1 does not fit on a first segment of 0.5, so none is shown.
  const Case cases[] = {{"kind 0", 0, 1.0, 10.0, false, 1},        {"kind 6 draws none", 6, 1.0, 10.0, false, 0},
                        {"size 0", 0, 0.0, 10.0, false, 0},        {"switched off", 0, 1.0, 10.0, true, 0},
                        {"first segment too short", 0, 1.0, 0.5, false, 0}};
  for (const Case& c : cases) {
    LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(c.first_length, 0, 0), Point3d(c.first_length, 5, 0)}, c.kind, c.size);
    // Applied after the helper has set kind and size, so that this row differs from the first only
    // in the switch.
    if (c.off) l->disableArrowHead();
    EXPECT_EQ(l->arrowheadShown(), c.fits) << c.what;
  }
}

// The last segment, from (4, 0) to (6, 3), climbs at about 56 degrees, which counts as steep.
// Without an annotation that alone is not enough for a hook line.
TEST_F(LeaderEntityTest, AHookLineNeedsATextASteepEndAndAnArrowheadSize) {
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(6, 3, 0)});
  EXPECT_EQ(l->hasHookLine(), 0) << "no annotation";
  // As attached to a paragraph text, by its reading back.
  Collector out;
  ASSERT_EQ(l->writeTaggedBody(&out), StatusOk);
  // Code 73 carries the annotation kind, and 0 stands for a paragraph text. A pair already filed
  // is changed here, and another is added at the end of the input, so the reader meets the value
  // whether or not the writer filed it.
  for (TypedValue& pair : out.pairs)
    if (pair.code == 73) pair.value.int16 = 0;
  std::vector<TypedValue> input = out.readerInput();
  input.push_back(testing::int_pair(73, 0));
  testing::PairListReader in(input);
  LeaderImpl* texted = facade()->leaderImpl();
  ASSERT_EQ(texted->readTaggedBody(&in), StatusOk);
  texted->setArrowhead(0, 1.0);
  EXPECT_EQ(texted->annotationKind(), kLeaderAnnotationParagraph);
  EXPECT_EQ(texted->hasHookLine(), 1) << "a steep end";
  // The hook point is inserted before the last vertex, so three stored vertices become four: the
  // path runs past the end to x = 6 + 1 = 7 and comes back to (6, 3). The result is a separate
  // list that drawing and filing can use.
  const std::vector<Point3d> hooked = texted->hookedVertices();
  ASSERT_EQ(hooked.size(), 4u);
  expect_point(hooked[2], 7, 3, 0, "the hook starts one arrowhead size along the text's side");
  expect_point(hooked[3], 6, 3, 0);
  // The hook's length is the arrowhead size, so a size of 0 removes the hook line together with
  // the arrowhead.
  texted->setArrowhead(0, 0.0);
  EXPECT_EQ(texted->hasHookLine(), 0) << "size 0";
  EXPECT_EQ(texted->arrowheadShown(), 0);
}

TEST_F(LeaderEntityTest, AHookLineIsFiledAsAFourthVertexAndReadBackAsThree) {
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(6, 3, 0)});
  {
    // The leader reads back its own pairs with the paragraph kind added, which gives it the
    // annotation kind a hook line needs without putting a text in the database.
    Collector out;
    ASSERT_EQ(l->writeTaggedBody(&out), StatusOk);
    std::vector<TypedValue> input = out.readerInput();
    input.push_back(testing::int_pair(73, 0));
    testing::PairListReader in(input);
    ASSERT_EQ(l->readTaggedBody(&in), StatusOk);
  }
  // Set after the read, so that the size behind the hook line does not depend on what the pairs
  // held.
  l->setArrowhead(0, 1.0);
  ASSERT_EQ(l->hasHookLine(), 1);
  Collector out;
  ASSERT_EQ(l->writeTaggedBody(&out), StatusOk);
  // Starting count and hook at -1 tells a pair that was never filed from one filed as 0.
  int vertices = 0, count = -1, hook = -1;
  for (const TypedValue& pair : out.pairs) {
    if (pair.code == 10) ++vertices;
    if (pair.code == 76) count = pair.value.int16;
    if (pair.code == 75) hook = pair.value.int16;
  }
  EXPECT_EQ(vertices, 4);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(hook, 1);
  testing::PairListReader in(out.readerInput());
  LeaderImpl* back = facade()->leaderImpl();
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  // The filed path is (0, 0), (4, 0), (7, 3), (6, 3). Reading must take the hook point (7, 3) out
  // again; if it stayed, another save would treat it as a real vertex and the path would grow.
  ASSERT_EQ(back->numVertices(), 3);
  expect_point(back->vertexAt(1), 4, 0, 0);
  expect_point(back->vertexAt(2), 6, 3, 0);
  // Filing every value writes the defaults too.
  Collector every(1);
  ASSERT_EQ(back->writeTaggedBody(&every), StatusOk);
  std::vector<int> codes;
  for (const TypedValue& pair : every.pairs) codes.push_back(pair.code);
  // Only the presence of each code is checked, not its order or value, and a missing one is named
  // in the failure.
  for (int code : {71, 72, 73, 74, 75, 40, 41, 76, 77, 340, 211, 210, 212})
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
}

TEST_F(LeaderEntityTest, HostileTaggedKindsAreReadAsNone) {
  LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(4, 0, 0)});
  Collector out;
  ASSERT_EQ(l->writeTaggedBody(&out), StatusOk);
  std::vector<TypedValue> input = out.readerInput();
  // 9 is not a known annotation kind. The read still succeeds, but it makes one report, which
  // expectReports accounts for, and falls back to no annotation while keeping both vertices.
  input.push_back(testing::int_pair(73, 9));
  testing::PairListReader in(input);
  LeaderImpl* back = facade()->leaderImpl();
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  expectReports(ReportKind::Formatted, 1);
  EXPECT_EQ(back->annotationKind(), kLeaderAnnotationNone);
  EXPECT_EQ(back->numVertices(), 2) << "what was good is kept";
}

TEST_F(LeaderEntityTest, BinaryImagesRoundTripAndCutOrHostileOnesAreRefused) {
  // Kind 3, size 0.5 and colour 5 differ from the values the helper gives by default, so a field
  // skipped in writing or reading would show up. 0.5 is exact in binary, which allows the plain
  // equality check below.
  LeaderImpl* source = leader({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(6, 3, 0)}, 3, 0.5);
  ASSERT_EQ(source->setByBlockColour(5), StatusOk);
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  // Writing leaves the position at the end of the buffer, so it must go back to the start before
  // the same serializer can be read.
  s.seek(0, 0);
  LeaderImpl* copy = facade()->leaderImpl();
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  ASSERT_EQ(copy->numVertices(), 3);
  expect_point(copy->vertexAt(2), 6, 3, 0);
  EXPECT_EQ(copy->arrowheadKind(), 3);
  EXPECT_EQ(copy->arrowheadSize(), 0.5);
  EXPECT_EQ(copy->byBlockColour(), 5);
  KindSerializer entity(kSerializerKindMemory);
  // The qualified call writes the base entity's part alone, and its length tells where the
  // leader's own data begins. The cuts start there, so the failure tested is in the leader's part.
  // Steps of 3 bytes make them fall at varying places inside the values.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < s.buffer().length(); cut += 3) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // The target has two vertices where the image has three, so a read that changed the leader
    // before failing would be seen in the count.
    LeaderImpl* target = leader({Point3d(1, 1, 0), Point3d(2, 2, 0)});
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    EXPECT_EQ(target->numVertices(), 2) << "a cut image leaves the target as it was";
  }
}

TEST_F(LeaderEntityTest, GeometryOfAFewVerticesIsRefusedAndAByBlockColourAboveByLayer) {
  LeaderImpl* l = leader({Point3d(0, 0, 0)});
  double t = 0.0;
  Point3d p;
  ValueArray<Point3d> grips;
  // A path needs two vertices before it has parameters, points or grips, so these queries answer
  // with a status and not with a made-up value.
  EXPECT_EQ(l->startParam(&t), StatusTooFewVertices);
  EXPECT_EQ(l->pointAtParam(0.5, &p), StatusTooFewVertices);
  EXPECT_EQ(l->gripPoints(&grips, nullptr, nullptr), StatusTooFewVertices);
  // 256 is the highest colour accepted and 257 the first one refused.
  EXPECT_EQ(l->setByBlockColour(257), StatusValueOutOfRange);
  EXPECT_EQ(l->setByBlockColour(256), StatusOk);
  LeaderImpl* two = leader({Point3d(0, 0, 0), Point3d(10, 0, 0), Point3d(10, 5, 0)});
  ASSERT_EQ(two->endParam(&t), StatusOk);
  // Three vertices give parameters from 0 to 2: the whole part selects the segment and the
  // fraction the place on it. So 1.5 is halfway up the second segment, from (10, 0) to (10, 5), at
  // (10, 2.5).
  EXPECT_EQ(t, 2.0);
  ASSERT_EQ(two->pointAtParam(t, &p), StatusOk);
  expect_point(p, 10, 5, 0, "the end parameter gives the last vertex");
  ASSERT_EQ(two->pointAtParam(1.5, &p), StatusOk);
  expect_point(p, 10, 2.5, 0);
  // The first segment uses up 10 of the 12.5, and the remaining 2.5 is half of the second
  // segment's 5, giving 1 + 0.5. The path is 15 long, so 16 is refused below.
  ASSERT_EQ(two->paramAtDist(12.5, &t), StatusOk);
  EXPECT_DOUBLE_EQ(t, 1.5);
  EXPECT_EQ(two->paramAtDist(16, &t), StatusInvalidInput);
  ASSERT_EQ(two->paramAtPoint(Point3d(5, 0, 0), &t), StatusOk);
  EXPECT_DOUBLE_EQ(t, 0.5);
  // The point is one unit off the path and is refused, not moved to the nearest point on it.
  EXPECT_EQ(two->paramAtPoint(Point3d(5, 1, 0), &t), StatusInvalidInput);
}

TEST_F(LeaderEntityTest, AttachingAParagraphTextKeepsItAndDetachingLetsItGo) {
  g_current_database = db_;
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
  table->close();
  auto* model = static_cast<BlockRecordFacade*>(space);
  auto* text = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  ASSERT_NE(text, nullptr);
  text->paragraphTextImpl()->setContents("NOTE");
  text->paragraphTextImpl()->setLocation(Point3d(6, 4, 0));
  ObjectId text_id;
  ASSERT_EQ(model->impl()->appendEntity(&text_id, text), StatusOk);
  // Closed before it is attached, since attachment goes by object id and not through this pointer.
  text->close();
  auto* facade = static_cast<LeaderFacade*>(create_leader_facade());
  LeaderImpl* l = facade->leaderImpl();
  l->appendVertex(Point3d(1, 1, 0));
  EXPECT_EQ(l->attachAnnotation(text_id), StatusUnbounded) << "one vertex";
  l->appendVertex(Point3d(5, 4, 0));
  ObjectId leader_id;
  ASSERT_EQ(model->impl()->appendEntity(&leader_id, facade), StatusOk);
  // A second leader in the database gives an id that is valid but names the wrong kind of object,
  // so the answer differs from the one for a null id.
  auto* other = static_cast<LeaderFacade*>(create_leader_facade());
  ObjectId other_id;
  ASSERT_EQ(model->impl()->appendEntity(&other_id, other), StatusOk);
  other->close();
  EXPECT_EQ(l->attachAnnotation(ObjectId()), StatusUnbounded) << "a null id";
  EXPECT_EQ(l->attachAnnotation(other_id), StatusWrongClass) << "a leader is no annotation";
  ASSERT_EQ(l->attachAnnotation(text_id), StatusOk);
  EXPECT_EQ(l->annotationObjectId(), text_id);
  EXPECT_EQ(l->annotationKind(), kLeaderAnnotationParagraph);
  // An attached leader refuses even the same text again; detachAnnotation has to come first, and a
  // second detach is refused in the same way.
  EXPECT_EQ(l->attachAnnotation(text_id), StatusUnbounded) << "attached already";
  ASSERT_EQ(l->detachAnnotation(), StatusOk);
  EXPECT_TRUE(l->annotationObjectId().isNull());
  EXPECT_EQ(l->annotationKind(), kLeaderAnnotationNone);
  EXPECT_EQ(l->detachAnnotation(), StatusUnbounded);
  ASSERT_EQ(l->attachAnnotation(text_id), StatusOk) << "attached again after the detach";
  facade->close();
  model->close();
}

// The style hook is a plain function pointer, so the values it hands out have to be global. It
// ignores the ids it is given, and whatever leader asks gets the values of the current case.
LeaderStyleValues g_style_values;
int give_style_values(ObjectId, const DbObjectFacade*, LeaderStyleValues* out) {
  *out = g_style_values;
  return 1;
}

TEST_F(LeaderEntityTest, AFramedOrRaisedTextAddsItsFrameOrTheLineUnderIt) {
  struct Case {
    const char* what;
    int framed, placed_above;
    size_t path_lines, frame_lines;
  };
  // A frame adds four lines after the one path segment. A text placed above adds one line under
  // itself, counted here as part of the path. A plain text adds nothing.
  const Case cases[] = {{"framed", 1, 0, 1, 4}, {"placed above", 0, 1, 2, 0}, {"plain", 0, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_style_values = LeaderStyleValues{};
    g_style_values.gap = 0.5;
    g_style_values.framed = c.framed;
    g_style_values.placed_above = c.placed_above;
    // The hook must be in place before the annotation is attached, because attaching already uses
    // the gap to move the last vertex.
    g_leader_style_hooks.evaluate = give_style_values;
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    auto* model = static_cast<BlockRecordFacade*>(space);
    auto* text = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
    text->paragraphTextImpl()->setContents("NOTE");
    text->paragraphTextImpl()->setLocation(Point3d(6, 4, 0));
    ObjectId text_id;
    ASSERT_EQ(model->impl()->appendEntity(&text_id, text), StatusOk);
    text->close();
    auto* facade = static_cast<LeaderFacade*>(create_leader_facade());
    LeaderImpl* l = facade->leaderImpl();
    l->appendVertex(Point3d(1, 4, 0));
    l->appendVertex(Point3d(5, 4, 0));
    ObjectId leader_id;
    ASSERT_EQ(model->impl()->appendEntity(&leader_id, facade), StatusOk);
    ASSERT_EQ(l->attachAnnotation(text_id), StatusOk);
    // The vertex was appended at x = 5, but attaching moves it to 6 - 0.5 = 5.5, one gap short of
    // the text's location.
    const Point3d last = l->lastVertex();
    EXPECT_NEAR(last.x, 6.0 - g_style_values.gap, 1e-9) << "the path ends a gap before the text";
    g_lines.clear();
    DrawContext context{};
    context.line = record_line;
    l->drawGeometry(context);
    ASSERT_EQ(g_lines.size(), c.path_lines + c.frame_lines);
    // No arrowhead size is set in this test, and the path is expected to start at the first vertex
    // itself, not at an arrowhead's base.
    expect_point(Point3d::fromPoint3(g_lines.front().first), 1, 4, 0, "the path first");
    if (c.frame_lines) {
      // A closed rectangle from below the last vertex, on the text's side, level with it.
      const Point3d start = Point3d::fromPoint3(g_lines[c.path_lines].first);
      EXPECT_NEAR(start.x, last.x, 1e-9);
      EXPECT_LT(start.y, last.y);
      // The second frame line ends at the corner diagonally opposite the start, so two points are
      // enough to check the rectangle's height and width. The width must be at least two gaps, 1.0
      // here, one on either side of the text.
      const Point3d across = Point3d::fromPoint3(g_lines[c.path_lines + 1].second);
      EXPECT_NEAR(across.y - last.y, last.y - start.y, 1e-9) << "centred on the last vertex";
      EXPECT_GE(across.x - start.x, 2.0 * g_style_values.gap) << "to the text's side";
      expect_point(Point3d::fromPoint3(g_lines.back().second), start.x, start.y, 0, "closed");
    }
    if (c.placed_above) {
      // The line under the text is drawn last, so it is found at the back. It runs level from the
      // last vertex at x = 5.5 to at least x = 6.
      const Point3d under = Point3d::fromPoint3(g_lines.back().second);
      EXPECT_NEAR(under.y, last.y, 1e-9) << "level under the text";
      EXPECT_GE(under.x - last.x, g_style_values.gap);
      expect_point(Point3d::fromPoint3(g_lines.back().first), last.x, last.y, last.z, "from the last vertex");
    }
    if (c.framed) {
      // A text above the leader's plane cannot be its annotation.
      auto* raised = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
      raised->paragraphTextImpl()->setContents("HIGH");
      raised->paragraphTextImpl()->setLocation(Point3d(6, 4, 3));
      ObjectId raised_id;
      ASSERT_EQ(model->impl()->appendEntity(&raised_id, raised), StatusOk);
      raised->close();
      // Detaching first matters: a leader that still has an annotation answers StatusUnbounded as
      // well, so the refusal below would not show that the text's height of z = 3 caused it.
      ASSERT_EQ(l->detachAnnotation(), StatusOk);
      EXPECT_EQ(l->attachAnnotation(raised_id), StatusUnbounded);
      EXPECT_EQ(l->annotationKind(), kLeaderAnnotationNone);
      EXPECT_TRUE(l->annotationObjectId().isNull());
      expect_point(l->lastVertex(), last.x, last.y, last.z, "the leader as it was");
    }
    facade->close();
    model->close();
  }
  // The hooks are global and SetUp does not reset them, so they are emptied here to keep later
  // tests from drawing with this style.
  g_leader_style_hooks = LeaderStyleHooks{};
}

TEST_F(LeaderEntityTest, AModifiedAnnotationLeavesAnUpdatePendingUntilTheCommandEnds) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
  table->close();
  auto* model = static_cast<BlockRecordFacade*>(space);
  auto* text = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  text->paragraphTextImpl()->setContents("NOTE");
  ObjectId text_id;
  ASSERT_EQ(model->impl()->appendEntity(&text_id, text), StatusOk);
  text->close();
  auto* facade = static_cast<LeaderFacade*>(create_leader_facade());
  facade->leaderImpl()->appendVertex(Point3d(1, 1, 0));
  facade->leaderImpl()->appendVertex(Point3d(5, 4, 0));
  ObjectId leader_id;
  ASSERT_EQ(model->impl()->appendEntity(&leader_id, facade), StatusOk);
  ASSERT_EQ(facade->leaderImpl()->attachAnnotation(text_id), StatusOk);
  facade->close();
  model->close();
  // Opens the leader by id for each look and closes it again, so the test does not hold it open
  // while the text's change or the end of the command has to reach it. It is opened with 0, where
  // the changes to the text below pass 1.
  auto pending = [&] {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, leader_id, 0, 0), StatusOk);
    const int flag = static_cast<LeaderFacade*>(object)->leaderImpl()->updatePending();
    object->close();
    return flag;
  };
  // Attaching by itself leaves no update pending, so a 1 later on can only come from the change to
  // the text.
  EXPECT_EQ(pending(), 0);
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, text_id, 1, 0), StatusOk);
  static_cast<ParagraphTextFacade*>(opened)->paragraphTextImpl()->setContents("MOVED");
  opened->close();
  EXPECT_EQ(pending(), 1) << "the annotation's change reached the leader";
  notify_end_of_command();
  EXPECT_EQ(pending(), 0) << "cleared at the end of the command";
  // Once done, the next command end finds nothing to do, and an erased annotation is let go.
  notify_end_of_command();
  ASSERT_EQ(open_object(&opened, text_id, 1, 0), StatusOk);
  // Erasing the text also reaches the leader, which drops its annotation id and does not keep one
  // that names an erased object.
  opened->erase(1);
  opened->close();
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, leader_id, 0, 0), StatusOk);
  EXPECT_TRUE(static_cast<LeaderFacade*>(object)->leaderImpl()->annotationObjectId().isNull());
  object->close();
}

// Counts the calls of the style report hook, which as a plain function has no other place to keep
// state. The printed text marks where in the listing the hook ran.
int g_leader_reports = 0;
void record_leader_report(ObjectId, const DbObjectFacade*) {
  ++g_leader_reports;
  print_message("style report\n");
}

TEST_F(LeaderEntityTest, TheListingGivesPlaneVerticesLooksAndTheStyleReport) {
  // The listing's end is recognised below by a text from the message table, so the messages must
  // be loaded first.
  loadMessages();
  g_leader_style_hooks.report_style = record_leader_report;
  struct Case {
    int spline;
    int arrow_on;
    const char* path;
    const char* arrow;
  };
  const Case cases[] = {{0, 1, "Path: straight", "Arrowhead: yes"}, {1, 0, "Path: spline", "Arrowhead: no"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LeaderImpl* l = leader({Point3d(0, 0, 0), Point3d(10, 0, 0), Point3d(12, 5, 0)});
    if (c.spline) l->setToSplineLeader();
    if (!c.arrow_on) l->disableArrowHead();
    g_leader_reports = 0;
    testing::printed_lines().clear();
    // The output sink is swapped only around list() and then restored, so the captured lines hold
    // the listing and nothing printed before or after it.
    const OutputSink kept = set_output_sink(testing::keep_printed_line);
    l->list();
    set_output_sink(kept);
    std::string all;
    // Joined into one string so that the order of parts can be checked by comparing offsets, even
    // when they were printed in separate pieces.
    for (const std::string& line : testing::printed_lines()) all += line;
    size_t vertices = 0;
    for (size_t at = all.find("Vertex:"); at != std::string::npos; at = all.find("Vertex:", at + 1)) ++vertices;
    EXPECT_EQ(vertices, 3u) << all;
    EXPECT_NE(all.find("X=12"), std::string::npos) << all;
    EXPECT_NE(all.find("Hook line: no"), std::string::npos) << "no text to hook to: " << all;
    EXPECT_NE(all.find(c.arrow), std::string::npos) << all;
    EXPECT_NE(all.find(c.path), std::string::npos) << all;
    const size_t normal = all.find("Normal:");
    ASSERT_NE(normal, std::string::npos) << all;
    // The search starts at "Normal:", so that no vertex coordinate printed earlier can satisfy it.
    EXPECT_NE(all.find("Z=1", normal), std::string::npos) << all;
    const size_t report = all.find("style report");
    const size_t end = all.find(lookup_message(657, 11));
    ASSERT_NE(report, std::string::npos) << all;
    ASSERT_NE(end, std::string::npos) << all;
    // The style report must come after the leader's own properties and before the closing message,
    // and exactly once per listing.
    EXPECT_LT(all.find(c.path), report);
    EXPECT_LT(report, end);
    EXPECT_EQ(g_leader_reports, 1);
  }
  g_leader_style_hooks.report_style = nullptr;
}

}  // namespace
}  // namespace tracery
