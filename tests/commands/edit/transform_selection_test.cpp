/*
 * Runs the move, copy, rotate and scale commands on small drawings and checks the stored entities,
 * the events raised and the walk position. Queued answers stand for the typed prompts, and a fixed
 * list replaces the interactive selection except in the test that removes that hook. The hooks and
 * the tests share file-level variables: a test fills the selection and the linked id before it
 * runs a command, and reads the collected events afterwards. The last fixture skips the commands
 * and applies an open transform to the current entity, to check how its extended data is mapped.
 */
#include "commands/edit/transform_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/transform_context.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/typed_values.h"
#include "model/objects/extended_data.h"
#include "model/objects/table_record.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

std::vector<ObjectId> g_selected;
std::vector<EditEvent> g_events;
ObjectId g_linked;

// Stands in for the selection prompt: it hands over the test's list and returns its length, so an
// empty list reports 0 and a command can end on that.
int select_fixed(std::vector<ObjectId>* out) {
  *out = g_selected;
  return static_cast<int>(out->size());
}
void keep_event(const EditEvent& e) { g_events.push_back(e); }
// At most one id counts as linked. While g_linked is null no entity of the drawing matches, so a
// test that needs link events must set it first.
int linked_one(ObjectId id) { return id == g_linked ? 1 : 0; }

void expect_point(const Point3& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class TransformSelectionTest : public DrawingTest {
 protected:
  // The selection, the events and the linked id outlive a single test, so they are reset here
  // before the hooks that use them are installed.
  void SetUp() override {
    DrawingTest::SetUp();
    g_selected.clear();
    g_events.clear();
    g_linked = kNullId;
    g_edit_selection_hooks.select = select_fixed;
    g_edit_event_hooks.notify = keep_event;
    g_edit_event_hooks.is_linked = linked_one;
  }
  // A polyline with a default width of 0.5 and vertices of widths 0.5, 1 and bulges 0.25.
  static ObjectId polyline(const std::vector<Point3>& points) {
    // The header, the vertices and the end mark are appended one after another through the same
    // global record. Just the header starts from a blank record; a vertex sets its type, position,
    // widths and bulge over what the previous append left there.
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.start_width = g_current_entity.end_width = 0.5;
    EXPECT_EQ(append_current_entity(), 0);
    // Taken straight after the header's append, because the vertices appended next become the
    // current entity in turn. This id stands for the whole polyline in a selection.
    const ObjectId id = g_current_entity_id;
    for (const Point3& p : points) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      g_current_entity.vertex_start_width = 0.5;
      g_current_entity.vertex_end_width = 1.0;
      g_current_entity.bulge = 0.25;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    // The copy outlives the close below, so it drops its pointers to the opened object and its
    // extended data and keeps plain values.
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
  // The vertex records in walk order.
  static std::vector<EntityRecord> vertexRecords() {
    std::vector<EntityRecord> out;
    for (ObjectId id : walkIds()) {
      EntityRecord r = read(id);
      if (r.type == kCoreVertex) out.push_back(r);
    }
    return out;
  }
};

// The answers 1,1 and 3,4 give the displacement (2, 3): the end of a goes from (1, 0) to (3, 3),
// and the end of b from (1, 1, 2) to (3, 4, 2) with its height kept.
TEST_F(TransformSelectionTest, MoveOfTwoLinesMovesTheirPointsAndNothingElse) {
  const ObjectId a = line({0, 0, 0}, {1, 0, 0});
  const ObjectId b = line({0, 1, 0}, {1, 1, 2});
  const ObjectId other = line({5, 5, 0}, {6, 5, 0});
  g_selected = {a, b};
  answers({"1,1", "3,4"});
  move_copy_command(1, nullptr);
  expect_point(read(a).point1, 2, 3, 0, "a start");
  expect_point(read(a).point2, 3, 3, 0, "a end");
  expect_point(read(b).point2, 3, 4, 2, "b end");
  expect_point(read(other).point1, 5, 5, 0, "not selected");
  EXPECT_EQ(walkIds().size(), 3u);
  EXPECT_FALSE(transform_context_open());
  // Unlinked entities raise no events.
  EXPECT_TRUE(g_events.empty());
  // An empty second point moves by the base point itself.
  answers({"1,2", ""});
  move_copy_command(1, nullptr);
  // The line already starts at (2, 3) from the first move, so a displacement of (1, 2) brings it
  // to (3, 5).
  expect_point(read(a).point1, 3, 5, 0, "displacement by the base point");
}

TEST_F(TransformSelectionTest, MoveLeavesEveryMemberClosedAndTheWalkWhereSeekingTheLastLeavesIt) {
  const ObjectId a = line({0, 0, 0}, {1, 0, 0});
  const ObjectId gone = line({0, 1, 0}, {1, 1, 0});
  const ObjectId pline = polyline({{0, 2, 0}, {1, 2, 0}});
  const ObjectId b = line({0, 3, 0}, {1, 3, 0});
  const ObjectId after = line({9, 9, 0}, {9, 9, 1});
  seek_current_entity(gone);
  // The erased line stays in the selection on purpose: the move has to pass over it and still
  // reach the members behind it.
  erase_current_entity_plain();
  close_current_entity();
  seek_current_entity(b);
  close_current_entity();
  // The reference position comes from seeking the last member by hand. The rewind that follows
  // makes the walk start elsewhere, so the later match can come just from the command itself.
  const EntityPosition expected = entity_iterator_position();
  rewind_entity_iterator();
  g_selected = {a, gone, pline, b};
  answers({"0,0", "2,0"});
  move_copy_command(1, nullptr);
  EXPECT_EQ(entity_iterator_position(), expected);
  EXPECT_EQ(g_current_entity.object, nullptr);
  expect_point(read(a).point1, 2, 0, 0, "a");
  expect_point(read(b).point2, 3, 3, 0, "b");
  const EntityRecord erased = read(gone);
  EXPECT_LT(erased.type, 0);
  expect_point(erased.point1, 0, 1, 0, "an erased member stays");
  expect_point(read(after).point1, 9, 9, 0, "not selected");
  // The selection names the polyline by its header alone, yet its vertices must move with it: (0,
  // 2) becomes (2, 2).
  const std::vector<EntityRecord> vertices = vertexRecords();
  ASSERT_EQ(vertices.size(), 2u);
  expect_point(vertices[0].point2, 2, 2, 0, "first vertex");
  // No member is left open: each opens for write.
  for (ObjectId id : {a, gone, pline, b}) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 1), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }
}

TEST_F(TransformSelectionTest, LinkedEntitiesRaiseTheirEventsInOrder) {
  const ObjectId a = line({0, 0, 0}, {1, 0, 0});
  const ObjectId b = line({0, 1, 0}, {1, 1, 0});
  g_selected = {a, b};
  // Both lines move, but just the second is linked, so the first adds nothing to the list: one
  // event for b, then the two closing marks, the last with a null id.
  g_linked = b;
  answers({"0,0", "1,0"});
  move_copy_command(1, nullptr);
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0].kind, kEventChanged);
  EXPECT_EQ(g_events[0].sub_kind, kChangedLinkedTransformed);
  EXPECT_EQ(g_events[0].first, b);
  EXPECT_EQ(g_events[0].second, b);
  EXPECT_EQ(g_events[1].sub_kind, kChangedComplete);
  EXPECT_EQ(g_events[2].sub_kind, kChangedCommandEnds);
  EXPECT_TRUE(g_events[2].first.isNull());
}

TEST_F(TransformSelectionTest, EmptySelectionEndsBeforeAnyPrompt) {
  answers({"0,0", "1,0"});
  move_copy_command(1, nullptr);
  rotate_command();
  scale_command();
  // Three commands run and both answers are still queued, which shows that none of them asked for
  // a point.
  EXPECT_EQ(testing::queued_answers().size(), 2u);
}

TEST_F(TransformSelectionTest, CopyWithMultipleMakesOneSetPerPointAndCopiesPolylinesWhole) {
  const ObjectId a = line({0, 0, 0}, {1, 0, 0});
  const ObjectId p = polyline({{0, 0, 0}, {2, 0, 0}});
  g_selected = {a, p};
  // M is answered before the base point. Both later points are measured from that same base 0,0,
  // so the second copy lies at y = 20 and not at 30, and the empty answer ends the series.
  answers({"M", "0,0", "0,10", "0,20", ""});
  move_copy_command(0, nullptr);
  // The originals, then two copies of each: a line and a polyline with its two vertices and end.
  EXPECT_EQ(walkTypes(), (std::vector<int>{1, 19, 20, 20, 17, 1, 19, 20, 20, 17, 1, 19, 20, 20, 17}));
  // A set takes five places in the walk (line, header, two vertices, end mark), so the copied
  // lines are found at indexes 5 and 10.
  const std::vector<ObjectId> ids = walkIds();
  expect_point(read(a).point1, 0, 0, 0, "original kept");
  expect_point(read(ids[5]).point1, 0, 10, 0, "first copy");
  expect_point(read(ids[10]).point1, 0, 20, 0, "second copy");
  const std::vector<EntityRecord> v = vertexRecords();
  ASSERT_EQ(v.size(), 6u);
  // Vertices 0 and 1 belong to the original, 2 and 3 to the first copy: index 3 is the vertex (2,
  // 0) moved up by 10.
  expect_point(v[3].point2, 2, 10, 0, "copied vertex");
  EXPECT_EQ(v[3].bulge, 0.25);
  // Copies raise 12 and then 13 with kind 1, then the end marks.
  ASSERT_GE(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].kind, kEventCopied);
  EXPECT_EQ(g_events[0].first, a);
  EXPECT_EQ(g_events[0].second, ids[5]);
  EXPECT_EQ(g_events[1].kind, kEventChanged);
  EXPECT_EQ(g_events[1].sub_kind, kChangedCopyMade);
}

TEST_F(TransformSelectionTest, RotateWithReferenceTurnsByTheNewAngleLessTheReference) {
  const ObjectId a = line({1, 0, 0}, {2, 0, 0});
  const ObjectId c = circle({3, 0, 0}, 1.0);
  const ObjectId p = polyline({{1, 0, 0}, {2, 0, 0}});
  g_selected = {a, c, p};
  // The turn is 180 - 90 = 90 degrees about the origin, which takes (1, 0) to (0, 1) and the
  // circle's centre from (3, 0) to (0, 3).
  answers({"0,0", "R", "90", "180"});
  rotate_command();
  expect_point(read(a).point1, 0, 1, 0, "line start");
  expect_point(read(a).point2, 0, 2, 0, "line end");
  expect_point(read(c).centre, 0, 3, 0, "circle centre");
  EXPECT_NEAR(read(c).radius, 1.0, 1e-12);
  const std::vector<EntityRecord> v = vertexRecords();
  ASSERT_EQ(v.size(), 2u);
  expect_point(v[1].point2, 0, 2, 0, "vertex");
  // A bulge describes the arc relative to its own segment, so turning the polyline must leave it
  // alone.
  EXPECT_EQ(v[1].bulge, 0.25);
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events[0].kind, kEventRotate);
  // An empty reference angle means 0.
  answers({"0,0", "R", "", "90"});
  rotate_command();
  // This turn starts from the result of the first: another 90 degrees takes (0, 1) to (-1, 0).
  expect_point(read(a).point1, -1, 0, 0, "turned again");
}

TEST_F(TransformSelectionTest, ScaleWithReferenceScalesByTheNewLengthOverTheReference) {
  const ObjectId c = circle({2, 0, 0}, 1.0);
  const ObjectId p = polyline({{1, 0, 0}, {2, 0, 0}});
  g_selected = {c, p};
  // The factor is 6 / 2 = 3. It applies to lengths as well as to points: the radius goes from 1 to
  // 3 and the widths from 0.5 and 1 to 1.5 and 3.
  answers({"0,0", "R", "2", "6"});
  scale_command();
  const EntityRecord circle_after = read(c);
  expect_point(circle_after.centre, 6, 0, 0, "centre");
  EXPECT_NEAR(circle_after.radius, 3.0, 1e-12);
  const EntityRecord header = read(p);
  EXPECT_NEAR(header.start_width, 1.5, 1e-12);
  const std::vector<EntityRecord> v = vertexRecords();
  ASSERT_EQ(v.size(), 2u);
  expect_point(v[1].point2, 6, 0, 0, "vertex");
  EXPECT_NEAR(v[1].vertex_start_width, 1.5, 1e-12);
  EXPECT_NEAR(v[1].vertex_end_width, 3.0, 1e-12);
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events[0].kind, kEventScale);
  EXPECT_NEAR(g_events[0].matrix.m[0][0], 3.0, 1e-12);
  // A plain factor.
  answers({"6,0", "0.5"});
  scale_command();
  EXPECT_NEAR(read(c).radius, 1.5, 1e-12);
  // The centre was brought to (6, 0) by the first scaling and is now the base point itself, so
  // just the radius changes, from 3 to 1.5.
  expect_point(read(c).centre, 6, 0, 0, "centre at the base point stays");
}

TEST_F(TransformSelectionTest, ProvisionalSelectionTakesAllOrTheLastEntity) {
  // Without the hook the command asks for the selection itself, so the answers begin with a
  // selection word and an empty answer that ends it, before the two points.
  g_edit_selection_hooks.select = nullptr;
  const ObjectId a = line({0, 0, 0}, {1, 0, 0});
  const ObjectId p = polyline({{0, 0, 0}, {2, 0, 0}});
  answers({"L", "", "0,0", "1,0"});
  move_copy_command(1, nullptr);
  expect_point(read(a).point1, 0, 0, 0, "not the last");
  // L takes the polyline as a whole, although the last record in the walk is its end mark: the
  // first vertex moves from x = 0 to 1.
  EXPECT_NEAR(vertexRecords()[0].point2.x, 1.0, 1e-12);
  answers({"ALL", "", "0,0", "0,1"});
  move_copy_command(1, nullptr);
  expect_point(read(a).point1, 0, 1, 0, "all");
  EXPECT_NEAR(vertexRecords()[1].point2.y, 1.0, 1e-12);
  (void)p;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class ExtendedDataTransformTest : public testing::DrawingTest {
 protected:
  // The test opens a transform and leaves closing it to this step, which also runs when a failed
  // ASSERT returns early. It comes before the base fixture takes the drawing down.
  void TearDown() override {
    end_transform();
    DrawingTest::TearDown();
  }
  static TypedValue* node(int16_t code) {
    TypedValue* n = app_list_node_new(code);
    return n;
  }
};

// With factor 2 and a quarter turn, (1, 0, 0) becomes (0, 2, 0) as a position or displacement but
// (0, 1, 0) as a direction. The reals 2 and 3 double to 4 and 6, and the plain 5 stays.
TEST_F(ExtendedDataTransformTest, ScaleAndTurnMapPositionsScaleDistancesAndOnlyTurnDirections) {
  DbObjectFacade* table = nullptr;
  // The application name is entered in the drawing's table first, since the chain below opens with
  // that name. The record and the table are both closed before the data is built.
  ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
  auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  ASSERT_EQ(app->setName("SURVEY"), StatusOk);
  ObjectId app_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&app_id, app), StatusOk);
  ASSERT_EQ(app->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  // 1001 SURVEY, 1011 position, 1012 displacement, 1013 direction, 1041 distance, 1042 factor,
  // 1040 a real that stays.
  TypedValue* chain = node(1001);
  ASSERT_EQ(duplicate_interface_string("SURVEY", &chain->value.text), StatusOk);
  TypedValue* tail = chain;
  auto add_point = [&](int16_t code, double x, double y, double z) {
    tail->next = node(code);
    tail = tail->next;
    tail->value.point[0] = x, tail->value.point[1] = y, tail->value.point[2] = z;
  };
  auto add_real = [&](int16_t code, double v) {
    tail->next = node(code);
    tail = tail->next;
    tail->value.real = v;
  };
  add_point(1011, 1, 0, 0);
  add_point(1012, 1, 0, 0);
  add_point(1013, 1, 0, 0);
  add_real(1041, 2.0);
  add_real(1042, 3.0);
  add_real(1040, 5.0);
  auto* list = new_runtime_object<ExtendedDataList>(db_);
  ASSERT_EQ(list->setItems(chain, db_, nullptr), StatusOk);
  // The list is read again further down, after this chain is gone, so its items must not depend on
  // these nodes.
  app_list_free(chain);
  g_current_entity = EntityRecord{};
  // The circle is set up in the global record and never appended: the transform works on the
  // current entity, so no stored object is needed.
  g_current_entity.type = kCoreCircle;
  g_current_entity.radius = 1.0;
  g_current_entity.extended_data = list;

  AxisPair axes;
  rotation_about_axis(axes, Vector3{0, 0, 1}, 1.0, 0.0);  // a quarter turn
  const double two = 2.0;
  begin_transform(nullptr, Point3{0, 0, 0}, &two, &axes);
  ASSERT_EQ(transform_current_entity(), 0);
  TypedValue* out = nullptr;
  ASSERT_EQ(static_cast<ExtendedDataList*>(g_current_entity.extended_data)->allItems(&out), StatusOk);
  std::vector<TypedValue*> items;
  // Item 0 is the application name, so the values added above follow at indexes 1 to 6 in the
  // order they were added.
  for (TypedValue* n = out; n; n = n->next) items.push_back(n);
  ASSERT_EQ(items.size(), 7u);
  expect_point(Point3{items[1]->value.point[0], items[1]->value.point[1], items[1]->value.point[2]}, 0, 2, 0,
               "position mapped");
  expect_point(Point3{items[2]->value.point[0], items[2]->value.point[1], items[2]->value.point[2]}, 0, 2, 0,
               "displacement scaled and turned");
  expect_point(Point3{items[3]->value.point[0], items[3]->value.point[1], items[3]->value.point[2]}, 0, 1, 0,
               "direction only turned");
  EXPECT_DOUBLE_EQ(items[4]->value.real, 4.0);
  EXPECT_DOUBLE_EQ(items[5]->value.real, 6.0);
  EXPECT_DOUBLE_EQ(items[6]->value.real, 5.0);
  app_list_free(out);
}

}  // namespace
}  // namespace tracery
