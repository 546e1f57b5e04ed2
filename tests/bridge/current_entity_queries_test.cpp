/*
 * Exercises the bridge functions that query and edit the one current entity, which lives in the
 * globals g_current_entity and g_current_entity_core. Most cases pass a Shape to commit, which
 * fills the global record and appends it to the database, then ask the bridge about it. The
 * answers are compared with a twin built by make_temporary_entity and called directly, or with
 * figures worked out by hand. Because the current entity is shared state, commit closes the
 * previous one before replacing it, and edits are followed by a reread where the test wants the
 * object's own values back in the record.
 */
#include "bridge/current_entity_queries.h"
#include "bridge/curve_edit_bridge.h"
#include "entities/curve_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <cstring>
#include <string>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/geometry_bridge.h"
#include "bridge/table_index_cache.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "model/objects/table_record.h"
#include "foundation/entity_record.h"
#include "drawing/table_kinds.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// Uses EXPECT rather than ASSERT, so one wrong corner still lets the other coordinates be
// reported. The 1e-9 tolerance leaves room for rounding in transformed and offset shapes.
void expect_box(const EntityExtents& got, const EntityExtents& want, const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got.min[i], want.min[i], 1e-9) << what << " min " << i;
    EXPECT_NEAR(got.max[i], want.max[i], 1e-9) << what << " max " << i;
  }
}

// One entity of each curve class, as a record the command fills and as a geometry record.
struct Shape {
  const char* what;
  int16_t type;
  // The two points matter to lines; circles and arcs leave them at zero and use centre, radius and
  // angles instead.
  Point3 start;
  Point3 end;
  Point3 centre;  // in the frame of the normal
  double radius;
  // Angles are in radians. A start greater than the end is valid and means that the sweep passes
  // through angle 0, as in the arc from 5.5 to 1.0.
  double start_angle;
  double end_angle;
  Vector3 normal;
  const char* class_name;
};

// The order is relied on: tests pick the line as kShapes[0], the circle as [1] and the arc as [2].
// The circle's normal is tilted but has unit length (0.36 + 0.64 = 1), so its centre in the
// normal's frame differs from its world centre.
const Shape kShapes[] = {
    {"line", kCoreLine, {1, 2, 0}, {7, -3, 4}, {}, 0.0, 0.0, 0.0, {0, 0, 1}, "LineFacade"},
    {"circle", kCoreCircle, {}, {}, {2, 3, 1}, 2.5, 0.0, 0.0, {0, 0.6, 0.8}, "CircleFacade"},
    {"arc", kCoreArc, {}, {}, {-1, 1, 0}, 4.0, 5.5, 1.0, {0, 0, 1}, "ArcFacade"},
};

GeometryRecord geometry_of(const Shape& s) {
  GeometryRecord g;
  g.type = s.type;
  g.start = s.start;
  g.end = s.end;
  g.centre = s.centre;
  g.radius = s.radius;
  g.start_angle = s.start_angle;
  g.end_angle = s.end_angle;
  g.normal = s.normal;
  return g;
}

// Fixture that makes the test database current and keeps the global entity record from carrying
// over between tests.
class CurrentEntityQueriesTest : public DatabaseTest {
 protected:
  CurrentEntityQueriesTest() : DatabaseTest(DatabaseSetup{true, true, true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    // A plain overwrite, which frees nothing. It relies on TearDown having already deleted the
    // extended data of the previous test.
    g_current_entity = EntityRecord{};
  }
  void TearDown() override {
    // The entity is closed while its database is still current, and the base TearDown runs last,
    // after the globals no longer refer to this test's objects.
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    // The record is global and outlives the test, so a pointer left here would be deleted a second
    // time by a later commit or TearDown.
    g_current_entity.extended_data = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }
  // Commits the shape as a command does; it is the current entity afterwards.
  static void commit(const Shape& s) {
    // Must come before the record is overwritten below, since closing works on the entity that is
    // still current.
    close_current_entity();
    // The record holds the only pointer used here to free this object, and the reset on the next
    // line would lose it.
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity = EntityRecord{};
    g_current_entity.type = s.type;
    g_current_entity.point1 = s.start;
    g_current_entity.point2 = s.end;
    // The command record stores a flat centre and keeps the height apart: the circle's (2, 3, 1)
    // becomes centre (2, 3, 0) with elevation 1.
    g_current_entity.centre = Point3{s.centre.x, s.centre.y, 0.0};
    g_current_entity.elevation = s.centre.z;
    g_current_entity.radius = s.radius;
    g_current_entity.start_angle = s.start_angle;
    g_current_entity.end_angle = s.end_angle;
    g_current_entity.extrusion = s.normal;
    // Zero means success here, unlike the bridge queries that answer 1. ASSERT returns from the
    // enclosing function, so commit has to return void, and a failure ends commit but not the
    // calling test.
    ASSERT_EQ(append_current_entity(), 0) << s.what;
    ASSERT_NE(g_current_entity.object, nullptr);
  }
  // The same entity made directly, outside the database.
  EntityFacade* direct(const Shape& s) {
    // EXPECT is used because a function that returns a value cannot contain ASSERT. The entity
    // goes into loose_, so callers use the pointer without deleting it.
    EntityFacade* made = make_temporary_entity(geometry_of(s), 0);
    EXPECT_NE(made, nullptr) << s.what;
    loose_.push_back(made);
    return made;
  }
};

TEST_F(CurrentEntityQueriesTest, ClassQueriesAnswerForEachCoreType) {
  for (const Shape& s : kShapes) {
    commit(s);
    EXPECT_EQ(current_entity_is_curve(), 1) << s.what;
    EXPECT_EQ(current_entity_is_unbounded_line(), 0) << s.what;
    EXPECT_EQ(current_entity_is_paragraph_text(), 0) << s.what;
    EXPECT_EQ(current_entity_is_multi_line(), 0) << s.what;
    // The arc must answer 0 here, although its implementation object can be cast to CircleImpl, as
    // the next test does. The class descriptor and the implementation class are separate
    // questions.
    EXPECT_EQ(current_entity_kind_test(g_circle_class_desc), s.type == kCoreCircle ? 1 : 0) << s.what;
    // The descriptor of the general entity class accepts all three shapes, so the kind test
    // matches base classes and not just the exact class.
    EXPECT_EQ(current_entity_kind_test(entity_class_desc()), 1) << s.what;
    char name[31];
    current_entity_class_name(name, sizeof name);
    EXPECT_STREQ(name, s.class_name);
    // A buffer too small for the name: reported, and the name is cut to fit.
    char small[5];
    current_entity_class_name(small, sizeof small);
    // Five bytes hold four characters and the terminator, so "LineFacade" is cut to "Line".
    EXPECT_EQ(std::strlen(small), 4u);
    expectReports(ReportKind::Assertion, 1);
    EXPECT_EQ(current_curve_is_closed(), s.type == kCoreCircle ? 1 : 0) << s.what;
    ObjectId id = current_entity_id();
    EXPECT_EQ(id_entry_is_erased(id.entry()), 0);
    EXPECT_EQ(id_entry_has_observers(id.entry()), 0);
  }
}

TEST_F(CurrentEntityQueriesTest, ExtentsLengthAndAreaThroughTheBridgeMatchTheObjectsCalledDirectly) {
  for (const Shape& s : kShapes) {
    commit(s);
    EntityFacade* twin = direct(s);
    // The twin gives its box in world coordinates straight from the object, so a difference points
    // to the bridge and not to the geometry code.
    EntityExtents want{};
    ASSERT_EQ(twin->geometricExtents(&want), StatusOk);
    Point3d lo;
    Point3d hi;
    ASSERT_EQ(current_entity_extents(&lo, &hi), 1) << s.what;
    expect_box(EntityExtents{{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}, want, s.what);

    double end = 0.0;
    double length = 0.0;
    // No real area is negative, so -1 would show up in the comparison if neither branch below set
    // a value.
    double area = -1.0;
    if (auto* line = dynamic_cast<LineImpl*>(persistent_impl_of(twin))) {
      line->endParameter(&end);
      line->distanceAtParameter(end, &length);
      // A line encloses nothing, and the bridge is expected to answer 0 for it rather than fail.
      area = 0.0;
    } else {
      // Serves both the circle and the arc, because the arc's implementation also casts to
      // CircleImpl.
      auto* circle = dynamic_cast<CircleImpl*>(persistent_impl_of(twin));
      ASSERT_NE(circle, nullptr);
      circle->endParameter(&end);
      double start = 0.0;
      circle->startParameter(&start);
      circle->distanceAtParameter(end, &length);
      circle->area(&area);
    }
    EXPECT_NEAR(current_curve_length(), length, 1e-12) << s.what;
    EXPECT_NEAR(current_entity_area(), area, 1e-12) << s.what;
    // Guards against an empty match, where the bridge and the twin would both give 0 and the
    // comparison above would still pass.
    EXPECT_GT(current_curve_length(), 0.0) << s.what;
  }
  // The arc from 5.5 to 1.0 crosses angle 0: its length is (1.0 + 2pi - 5.5) times the radius.
  commit(kShapes[2]);
  // In numbers: 1.0 + 6.2832 - 5.5 = 1.7832 radians, times radius 4 gives about 7.1327. Leaving
  // out the full turn would give a negative length.
  EXPECT_NEAR(current_curve_length(), (1.0 + kTwoPi - 5.5) * 4.0, 1e-12);
}

TEST_F(CurrentEntityQueriesTest, TransformThroughTheBridgeMatchesTheObjectTransformedDirectly) {
  GeomTransform turn;
  ASSERT_TRUE(turn.setFrom(0.9, Vector3d(1, 2, 3), Point3d(1, 0, -2)));
  Matrix3d scale;
  // Setting just these three entries is enough because a new Matrix3d starts as the identity. The
  // scale is equal on all axes, so circles stay circles and the transform is accepted.
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 1.5;
  const Matrix3d matrix = scale * turn.toMatrix();
  for (const Shape& s : kShapes) {
    commit(s);
    // The object is changed between a begin and an end call, and the end is needed before the
    // queries below and also after a refused transform.
    begin_current_object_write();
    EXPECT_EQ(transform_current_entity_object(matrix), StatusOk) << s.what;
    end_current_object_write();
    EntityFacade* twin = direct(s);
    // The twin is outside the database, so it takes the same matrix without the write bracket.
    ASSERT_EQ(twin->transformBy(matrix), StatusOk);
    EntityExtents want{};
    ASSERT_EQ(twin->geometricExtents(&want), StatusOk);
    Point3d lo;
    Point3d hi;
    ASSERT_EQ(current_entity_extents(&lo, &hi), 1);
    expect_box(EntityExtents{{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}, want, s.what);
    // The lambda is called on the spot and measures the transformed twin. For the line, the length
    // sqrt(77), about 8.775, grows by 1.5 to about 13.16.
    EXPECT_NEAR(current_curve_length(), [&] {
      double end = 0.0;
      double length = 0.0;
      if (auto* line = dynamic_cast<LineImpl*>(persistent_impl_of(twin))) {
        line->endParameter(&end);
        line->distanceAtParameter(end, &length);
      } else {
        auto* circle = dynamic_cast<CircleImpl*>(persistent_impl_of(twin));
        circle->endParameter(&end);
        circle->distanceAtParameter(end, &length);
      }
      return length;
    }(), 1e-9) << s.what;

    // An uneven matrix is refused through the bridge as by the object.
    Matrix3d uneven;
    // Scales y by 3 and leaves x and z at 1. The line is refused as well as the circle and the
    // arc, so the check is on the matrix and not on whether the result could be represented.
    uneven.entry[1][1] = 3.0;
    begin_current_object_write();
    EXPECT_EQ(transform_current_entity_object(uneven), StatusMatrixRefused) << s.what;
    end_current_object_write();
  }
}

TEST_F(CurrentEntityQueriesTest, ClosestPointAndPointAtDistanceOfTheCurrentCurve) {
  commit(kShapes[0]);  // the line from (1, 2, 0) to (7, -3, 4)
  Point3d p;
  Vector3d tangent;
  // The perpendicular from (100, 100, 100) meets the infinite line at 504/77, about 6.5 times the
  // segment's length from its start. That is beyond the end, so the answer is clamped to (7, -3,
  // 4).
  ASSERT_EQ(current_curve_closest_point(Point3d(100, 100, 100), Vector3d(), &p, &tangent), 1);
  EXPECT_NEAR(p.x, 7.0, 1e-9);  // not extended: the nearer end
  // A line's tangent has unit length, while the circle further down returns one as long as its
  // radius. Callers who need a direction must normalise it themselves.
  EXPECT_NEAR(tangent.length(), 1.0, 1e-12);
  double angle = -1.0;
  ASSERT_EQ(current_curve_point_at_distance(0.0, &p, &angle), 1);
  // Distance is measured from the start, so 0 gives the start point (1, 2, 0).
  EXPECT_NEAR(p.y, 2.0, 1e-12);

  const Shape flat = {"circle", kCoreCircle, {}, {}, {0, 0, 0}, 2.0, 0, 0, {0, 0, 1}, "CircleFacade"};
  commit(flat);
  // The circumference is 4 pi, so a distance of pi is a quarter of it and lands on (0, 2, 0). The
  // curve runs along negative x there, which is why the returned angle is also pi.
  ASSERT_EQ(current_curve_point_at_distance(kPi, &p, &angle), 1);  // half a radius-2 quarter turn
  EXPECT_NEAR(p.x, 0.0, 1e-12);
  EXPECT_NEAR(p.y, 2.0, 1e-12);
  EXPECT_NEAR(angle, kPi, 1e-12);
  // Looking along z drops the height of 3, leaving (5, 0), whose nearest point on the circle is
  // (2, 0). The tangent there is (0, 2, 0).
  ASSERT_EQ(current_curve_closest_point(Point3d(5, 0, 3), Vector3d(0, 0, 1), &p, &tangent), 1);
  EXPECT_NEAR(p.x, 2.0, 1e-12);
  EXPECT_NEAR(tangent.y, 2.0, 1e-12);
}

TEST_F(CurrentEntityQueriesTest, TemporaryEntitiesOfGeometryRecordsAndTheirIntersections) {
  // A circle record keeps its centre in the frame of its normal: the temporary circle is at the
  // world point of it.
  GeometryRecord circle = geometry_of(kShapes[1]);
  EntityFacade* made = make_temporary_entity(circle, 0);
  ASSERT_NE(made, nullptr);
  loose_.push_back(made);
  Point3d centre;
  static_cast<CircleFacade*>(made)->center(&centre);
  Point3d expected = Point3d::fromPoint3(circle.centre);
  // Converts in place: expected holds the centre in the normal's frame before this call and the
  // world point after it.
  plane_to_world_point(Vector3d::fromVector3(circle.normal), &expected);
  EXPECT_NEAR(centre.distanceTo(expected), 0.0, 1e-12);
  EXPECT_EQ(static_cast<CircleFacade*>(made)->radius(), 2.5);

  GeometryRecord bad = circle;
  // A zero radius yields a null pointer, as does the text type below, so callers of
  // make_temporary_entity have to test the result.
  bad.radius = 0.0;
  EXPECT_EQ(make_temporary_entity(bad, 0), nullptr);
  GeometryRecord unknown;
  unknown.type = kCoreText;
  EXPECT_EQ(make_temporary_entity(unknown, 0), nullptr);

  GeometryRecord a;
  a.type = kCoreLine;
  a.start = {0, 0, 0};
  a.end = {10, 0, 0};
  GeometryRecord b;
  b.type = kCoreLine;
  b.start = {12, -1, 0};
  b.end = {12, 1, 0};
  Point3d* points = nullptr;
  // The first line ends at x = 10 and the second stands at x = 12, so without extension they do
  // not meet. No array is allocated and points stays null.
  EXPECT_EQ(intersect_core_entities(a, b, 0, 0, nullptr, &points), 0);
  EXPECT_EQ(points, nullptr);
  // The first flag extends the first line to x = 12. The second line already spans y = 0 there and
  // needs no extension.
  ASSERT_EQ(intersect_core_entities(a, b, 1, 0, nullptr, &points), 1);
  EXPECT_NEAR(points[0].x, 12.0, 1e-12);
  // The array of points belongs to the caller and is released with delete[] after each call that
  // finds something.
  delete[] points;

  // An object-model entity against itself gives nothing, before any copy is made.
  commit(kShapes[0]);
  GeometryRecord self;
  self.type = kCoreObjectOnly;
  // This record carries no coordinates and refers to the database object by id, so the id is taken
  // before the current entity is closed.
  self.id = current_entity_id();
  close_current_entity();
  EXPECT_EQ(intersect_core_entities(self, self, 1, 1, nullptr, &points), 0);
  EXPECT_EQ(pendingReports(), 0u);
  // Against another record it works on a copy of the object, made as a clone copies it.
  GeometryRecord cross;
  cross.type = kCoreLine;
  cross.start = {4, -10, 0};
  cross.end = {4, 10, 0};
  Plane3d top;
  // The plane is essential: at x = 4 the object is at height 2 while the cross line lies at height
  // 0, so they meet only when projected to the top view.
  ASSERT_EQ(intersect_core_entities(self, cross, 0, 0, &top, &points), 1);
  EXPECT_NEAR(points[0].x, 4.0, 1e-9);
  // The object falls by 5 over 6 units of x, so 3 units from its start y is 2 - 2.5 = -0.5.
  EXPECT_NEAR(points[0].y, 2.0 - 5.0 * (4.0 - 1.0) / 6.0, 1e-9);
  delete[] points;
  // A record naming no object makes no entity.
  GeometryRecord nothing;
  nothing.type = kCoreObjectOnly;
  EXPECT_EQ(make_temporary_entity(nothing, 1), nullptr);
  // Projected: the two lines in the top view.
  GeometryRecord high = cross;
  // Lifts the copy to height 5 so that it passes above line a. The point found must come back with
  // z = 0, not 5.
  high.start.z = high.end.z = 5.0;
  ASSERT_EQ(intersect_core_entities(a, high, 0, 0, &top, &points), 1);
  EXPECT_NEAR(points[0].x, 4.0, 1e-9);
  EXPECT_NEAR(points[0].z, 0.0, 1e-9);
  delete[] points;
}

TEST_F(CurrentEntityQueriesTest, PlaneNormalsLayerIndexUneraseAndLinkedFlag) {
  commit(kShapes[1]);  // the circle of normal (0, 0.6, 0.8)
  const ObjectId circle = current_entity_id();
  Vector3d n;
  ASSERT_EQ(current_curve_plane_normal(&n), 1);
  EXPECT_NEAR((n - Vector3d(0, 0.6, 0.8)).length(), 0.0, 1e-12);
  Vector3d by_id;
  ASSERT_EQ(entity_plane_normal(circle, &by_id), 1);
  EXPECT_NEAR((by_id - n).length(), 0.0, 1e-12);
  TransformMatrix frame{};
  current_entity_coordinate_system(&frame);
  // The circle's own plane is tilted, yet the first diagonal entry is still 1 and the checked
  // entry of the last column is 0.
  EXPECT_EQ(frame.m[0][0], 1.0);
  EXPECT_EQ(frame.m[1][3], 0.0);

  // A line lies in no single plane; it is no leader, and its own check finds nothing.
  commit(kShapes[0]);
  const ObjectId line = current_entity_id();
  EXPECT_EQ(current_entity_is_leader(), 0);
  EXPECT_EQ(check_current_entity(nullptr), StatusOk);
  EXPECT_EQ(current_curve_plane_normal(&n), 0);
  EXPECT_EQ(entity_plane_normal(line, &n), 0);
  // A null id is valid input and gets the same answer, 0, as an entity without a single plane.
  EXPECT_EQ(entity_plane_normal(kNullId, &n), 0);

  // The layer at a core index becomes the entity's.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->getTable(kTableKindLayer, &table, 1), StatusOk);
  auto* record = new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade;
  // The record gets its name before it is added. It is then closed rather than deleted, and the
  // table is closed after it.
  ASSERT_EQ(table_record_impl_of(record)->storeName("WALLS"), StatusOk);
  ObjectId walls;
  ASSERT_EQ(table_impl_of(table)->add(&walls, record), StatusOk);
  ASSERT_EQ(record->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  const int16_t index = table_index_of_id(walls, kTableCodeLayer);
  // The index is used to set the layer below, so the test stops here if the new layer did not get
  // a positive one.
  ASSERT_GT(index, 0);
  set_current_entity_layer_index(index);
  ObjectId layer;
  // The layer was set by index and is read back as an id, which checks the conversion in both
  // directions.
  current_entity_object()->layerId(&layer);
  EXPECT_EQ(layer, walls);

  // Unerase: nothing for a live entity; an erased one comes back.
  EXPECT_EQ(unerase_current_entity(), 0);
  EXPECT_EQ(id_entry_is_erased(line.entry()), 0);
  erase_current_entity_keeping_display();
  EXPECT_EQ(id_entry_is_erased(line.entry()), 1);
  // Erasing negates the type in the record, and the entity stays current. Unerasing must restore
  // the sign as well as clear the flag in the id entry and in g_current_entity_core.
  EXPECT_EQ(g_current_entity.type, -kCoreLine);
  EXPECT_EQ(unerase_current_entity(), 0);
  EXPECT_EQ(id_entry_is_erased(line.entry()), 0);
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  EXPECT_EQ(g_current_entity_core.flags & kCoreErased, 0);

  EXPECT_EQ(id_entry_is_linked(line.entry()), 0);
  // The flag is set by hand on the id entry to test the query alone, and cleared again below so
  // that the entry is left as it was.
  final_id_entry(line.entry())->flags |= kIdHasLinkedObjects;
  EXPECT_EQ(id_entry_is_linked(line.entry()), 1);
  final_id_entry(line.entry())->flags &= static_cast<uint16_t>(~kIdHasLinkedObjects);
}

TEST_F(CurrentEntityQueriesTest, LengthAndPlaneOfAPolylineWithABulge) {
  // A bulge is the tangent of a quarter of the arc's angle and applies to the segment that starts
  // at its vertex. The 1.0 therefore makes the segment from (4, 0) to (4, 2) a half circle of
  // radius 1.
  const std::vector<double> bulges = {0.0, 1.0, 0.0};
  PolylineFacade* p = new_polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0)}, &bulges, 0);
  ASSERT_NE(p, nullptr);
  p->polylineImpl()->setDatabaseDefaults(db_);
  close_current_entity();
  ASSERT_EQ(append_entity_to_current_space(p), StatusOk);
  // The polyline was appended as an object and not through the entity record, so it is made
  // current by its id before the queries.
  seek_current_entity(ObjectId(persistent_impl_of(p)->idEntry()));
  // The straight part is 4 and the half circle is pi. The polyline is open, so nothing is added
  // for the way back to the origin.
  EXPECT_NEAR(current_curve_length(), 4.0 + kPi, 1e-12);
  Vector3d n;
  ASSERT_EQ(current_curve_plane_normal(&n), 1);
  EXPECT_EQ(n.z, 1.0);
}

TEST_F(CurrentEntityQueriesTest, SnapPointsOfTheCurrentEntityCarryTheirModeBitAndMarker) {
  const Shape flat = {"arc", kCoreArc, {}, {}, {0, 0, 0}, 2.0, 0.0, kHalfPi, {0, 0, 1}, "ArcFacade"};
  commit(flat);
  const Matrix3d view;  // looking along z
  int count = -1;
  ValueArray<int>* modes = nullptr;
  ValueArray<Point3d>* points = nullptr;
  ValueArray<int>* markers = nullptr;
  // End (the end nearer the pick), intersection (not served here) and centre.
  ASSERT_EQ(current_entity_snap_points(0x1 | 0x20 | 0x4, Point3d(0.1, 2.2, 0), Point3d(), 77, view, &count, &modes,
                                       &points, &markers),
            1);
  ASSERT_EQ(count, 2);
  int mode = 0;
  int marker = 0;
  Point3d p;
  ASSERT_EQ(snap_point_at(modes, points, markers, 0, &mode, &p, &marker), 1);
  EXPECT_EQ(mode, 0x1);
  // The marker passed to the call comes back unchanged with the point.
  EXPECT_EQ(marker, 77);
  EXPECT_NEAR(p.distanceTo(Point3d(0, 2, 0)), 0.0, 1e-12);
  ASSERT_EQ(snap_point_at(modes, points, markers, 1, &mode, &p, &marker), 1);
  EXPECT_EQ(mode, 0x4);
  EXPECT_NEAR(p.distanceTo(Point3d(0, 0, 0)), 0.0, 1e-12);
  // An index past the last point and a missing array are both answered with 0, so a caller can
  // loop until the call stops returning 1.
  EXPECT_EQ(snap_point_at(modes, points, markers, 2, &mode, &p, &marker), 0);
  EXPECT_EQ(snap_point_at(nullptr, points, markers, 0, &mode, &p, &marker), 0);
  free_snap_points(modes, points, markers);
  // Only the intersection bit: no points here.
  ASSERT_EQ(current_entity_snap_points(0x20, Point3d(), Point3d(), 0, view, &count, &modes, &points, &markers), 0);
  EXPECT_EQ(count, 0);
  // The arrays are handed to free_snap_points after each call, even when it found no points.
  free_snap_points(modes, points, markers);
}

// The stretch window of the cases below: x from 5 to 20.
int inside_window(const Point3d& p) { return p.x >= 5.0 && p.x <= 20.0 ? 1 : 0; }

TEST_F(CurrentEntityQueriesTest, GripAndStretchPointsOfTheCurrentEntity) {
  const Shape line = {"line", kCoreLine, {0, 0, 0}, {10, 0, 0}, {}, 0.0, 0.0, 0.0, {0, 0, 1}, "LineFacade"};
  commit(line);
  Point3d p;
  ASSERT_EQ(first_grip_point(&p), 1);
  EXPECT_EQ(p.x, 0.0);
  // The walk: start, midpoint, end, then the end of the walk frees the array.
  std::vector<Point3d>* holder = nullptr;
  std::vector<double> xs;
  // A null holder starts the walk, and the index past the last grip ends it by freeing the array
  // and resetting holder to null. A walk that stops early would leave the array allocated.
  for (int i = 0; next_grip_point(&holder, i, &p) == 1; ++i) xs.push_back(p.x);
  EXPECT_EQ(xs, (std::vector<double>{0.0, 5.0, 10.0}));
  EXPECT_EQ(holder, nullptr);

  // The end grip moves the end only; the midpoint moves it whole.
  const int end_grip[] = {2};
  // The grip numbers are positions in the walk above, so 2 is the end point. The record is checked
  // before the reread, which shows that the move itself updates it.
  move_current_entity_grips(1, end_grip, Vector3d(0, 3, 0));
  EXPECT_NEAR(g_current_entity.point2.y, 3.0, 1e-12);
  reread_current_entity();
  ASSERT_EQ(next_grip_point(&holder, 0, &p), 1);
  ASSERT_EQ(next_grip_point(&holder, 2, &p), 1);
  EXPECT_EQ(p.y, 3.0);
  EXPECT_EQ(next_grip_point(&holder, 3, &p), 0);
  EXPECT_EQ(holder, nullptr);

  // Stretch: the end inside the window moves, the start outside it stays.
  EXPECT_EQ(stretch_current_entity(nullptr, inside_window), 1);
  const Vector3d right(2, 0, 0);
  EXPECT_EQ(stretch_current_entity(&right, inside_window), 1);
  reread_current_entity();
  EXPECT_NEAR(g_current_entity.point1.x, 0.0, 1e-12);
  EXPECT_NEAR(g_current_entity.point2.x, 12.0, 1e-12);
  // A window that takes no point: nothing moves.
  const Vector3d far(100, 0, 0);
  // The displacement of 100 would be obvious if applied. The lambda captures nothing, so it can
  // stand in for a plain function such as inside_window.
  EXPECT_EQ(stretch_current_entity(&far, [](const Point3d&) { return 0; }), 0);
  reread_current_entity();
  EXPECT_NEAR(g_current_entity.point2.x, 12.0, 1e-12);

  // A circle's quadrant grip sets its radius.
  const Shape flat = {"circle", kCoreCircle, {}, {}, {0, 0, 0}, 2.0, 0, 0, {0, 0, 1}, "CircleFacade"};
  commit(flat);
  const int quadrant[] = {1};
  // The grip sits at (2, 0) and moves to (3, 0). The centre stays, so the distance between them
  // gives the new radius of 3.
  move_current_entity_grips(1, quadrant, Vector3d(1, 0, 0));
  reread_current_entity();
  EXPECT_NEAR(g_current_entity.radius, 3.0, 1e-12);
  // Its centre is its only stretch point, outside the window: nothing moves.
  EXPECT_EQ(stretch_current_entity(&right, inside_window), 0);
}

TEST_F(CurrentEntityQueriesTest, OffsetThroughTheBridgeMatchesTheOffsetOfTheObjectCalledDirectly) {
  for (const Shape& s : kShapes) {
    commit(s);
    ASSERT_EQ(offset_current_curve(1.5), 1) << s.what;
    // The id is read at once, because a later append would replace it. The source curve stays
    // current, so the two ids must differ.
    const ObjectId made = g_last_entity_appended;
    ASSERT_NE(made, current_entity_id()) << s.what;
    EntityPieces direct;
    // The local variable direct hides the fixture's method of the same name, hence the this-> in
    // the call.
    ASSERT_EQ(curve_offset(this->direct(s), 1.5, &direct), StatusOk) << s.what;
    ASSERT_EQ(direct.count(), 1);
    EntityExtents want{};
    ASSERT_EQ(direct.at(0)->geometricExtents(&want), StatusOk);
    double want_length = 0.0;
    ASSERT_EQ(curve_length(direct.at(0), &want_length), StatusOk);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, made, 0, 0), StatusOk);
    auto* entity = dynamic_cast<EntityFacade*>(object);
    ASSERT_NE(entity, nullptr);
    EntityExtents got{};
    EXPECT_EQ(entity->geometricExtents(&got), StatusOk);
    expect_box(got, want, s.what);
    double length = 0.0;
    EXPECT_EQ(curve_length(entity, &length), StatusOk);
    EXPECT_NEAR(length, want_length, 1e-9) << s.what;
    // Compares the exact class, so an offset arc has to be stored as the same class that the
    // direct call produces, not merely as something of equal shape and length.
    EXPECT_EQ(object->isA(), persistent_impl_of(direct.at(0))->publicObject()->isA()) << s.what;
    // The object was opened by id apart from the current entity, so it needs its own close in
    // every pass.
    EXPECT_EQ(object->close(), StatusOk);
  }
}

}  // namespace
}  // namespace tracery
