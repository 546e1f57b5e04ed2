// Picks inside objects: the segment of a polyline under a pick is a line or an arc; the entity of
// a block under a pick of its reference, through a nested reference and an array cell, comes out
// placed in the drawing; an uneven reference cannot give its entities out.
#include "selection/nested_pick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "model/objects/block_record.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "selection/selection_methods.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

constexpr double kQuarter = 1.57079632679489661923;

EntityRecord line_record(const Point3& a, const Point3& b) {
  EntityRecord e;
  e.type = kCoreLine;
  e.point1 = a;
  e.point2 = b;
  return e;
}

EntityRecord reference_record(int block, const Point3& at, double x_scale, double y_scale, double rotation) {
  EntityRecord e;
  e.type = kCoreBlockReference;
  e.block_index = static_cast<int16_t>(block);
  e.point1 = at;
  e.scale[0] = x_scale;
  e.scale[1] = y_scale;
  e.scale[2] = 1.0;
  e.rotation = rotation;
  return e;
}

class NestedPickTest : public testing::SelectionTest {
 protected:
  static ObjectId append(const EntityRecord& record) {
    close_current_entity();
    g_current_entity = record;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  // A block of the entities, its begin at the base point: its table index.
  static int defineBlock(const char* name, const Point3& base, const std::vector<EntityRecord>& contents) {
    CoreBlockRecord record;
    std::strncpy(record.name, name, sizeof record.name - 1);
    const int index = table_record_count(current_table_id(kTableKindBlock));
    EXPECT_EQ(put_table_record(current_table_id(kTableKindBlock), index, &record), StatusOk);
    DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
    EXPECT_NE(table, nullptr);
    ObjectId id;
    table_impl_of(table)->getIdAt(index, &id);
    table->close();
    DbObjectFacade* opened = nullptr;
    EXPECT_EQ(open_object(&opened, id, 1, 0), StatusOk);
    const double origin[3] = {base.x, base.y, base.z};
    block_record_impl_of(opened)->setOrigin(origin);
    EXPECT_EQ(opened->close(), StatusOk);
    g_block_append_target = AppendTarget{};
    g_pending_block_record = id;
    std::vector<EntityRecord> all(1);
    all.back().type = kCoreBlockBegin;
    all.insert(all.end(), contents.begin(), contents.end());
    all.emplace_back();
    all.back().type = kCoreBlockEnd;
    for (const EntityRecord& e : all) {
      close_current_entity();
      g_current_entity = e;
      EXPECT_EQ(append_current_to_block(0), 0) << e.type;
      close_current_entity();
    }
    g_block_append_target = AppendTarget{};
    return index;
  }
  // A polyline through the vertices (x, y, bulge of the segment that starts there).
  static ObjectId polyline(std::initializer_list<Point3> vertices) {
    EntityRecord header;
    header.type = kCorePolyline;
    header.follow_flag = 1;
    const ObjectId id = append(header);
    for (const Point3& v : vertices) {
      EntityRecord vertex;
      vertex.type = kCoreVertex;
      vertex.point2 = {v.x, v.y, 0.0};
      vertex.bulge = v.z;
      append(vertex);
    }
    EntityRecord end;
    end.type = kCoreSequenceEnd;
    append(end);
    return id;
  }
  static MethodEntry pick(double x, double y) {
    MethodEntry e;
    e.method = kMethodPick;
    e.first_point = {x, y, 0.0};
    e.boxes.push_back(pick_box_around_point(e.first_point));
    return e;
  }
  static void expectNear(const Point3& p, double x, double y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
  }
};

TEST_F(NestedPickTest, APolylineGivesTheSegmentUnderThePick) {
  // A straight segment from 6,1 to 8,1, then a half circle about 8,2 to 8,3 (bulge 1).
  const ObjectId id = polyline({{6, 1, 0}, {8, 1, 1}, {8, 3, 0}});
  seek_current_entity(id);
  ASSERT_EQ(take_polyline_segment(pick(7, 1)), 1);
  EXPECT_EQ(g_current_entity.type, kCoreLine);
  expectNear(g_current_entity.point1, 6, 1, "the segment's start");
  expectNear(g_current_entity.point2, 8, 1, "its end");

  seek_current_entity(id);
  ASSERT_EQ(take_polyline_segment(pick(9, 2)), 1);
  EXPECT_EQ(g_current_entity.type, kCoreArc);
  expectNear(g_current_entity.centre, 8, 2, "the arc's centre");
  EXPECT_NEAR(g_current_entity.radius, 1.0, 1e-9);
  EXPECT_NEAR(std::cos(g_current_entity.start_angle), 0.0, 1e-9) << "from straight below the centre";
  EXPECT_NEAR(std::sin(g_current_entity.start_angle), -1.0, 1e-9);
  EXPECT_NEAR(std::sin(g_current_entity.end_angle), 1.0, 1e-9) << "to straight above it";

  seek_current_entity(id);
  EXPECT_EQ(take_polyline_segment(pick(7, 2)), 0) << "inside the half circle, on no segment";
  seek_current_entity(line(0, 0, 1, 0));
  EXPECT_EQ(take_polyline_segment(pick(0.5, 0)), 0) << "not a polyline";
}

TEST_F(NestedPickTest, ABlockEntityComesOutPlacedThroughEachReference) {
  // IN: a line from 0,0 to 2,0. OUT holds IN at 1,0; OUT is referenced at 2,2, twice the size
  // and turned a quarter, as an array of two columns 5 apart (along its turned X axis).
  const int inner = defineBlock("IN", {0, 0, 0}, {line_record({0, 0, 0}, {2, 0, 0})});
  const int outer = defineBlock("OUT", {0, 0, 0}, {reference_record(inner, {1, 0, 0}, 1, 1, 0)});
  EntityRecord array = reference_record(outer, {2, 2, 0}, 2, 2, kQuarter);
  array.column_count = 2;
  array.column_spacing = 5.0;
  const ObjectId ref = append(array);
  const ObjectId after = line(0, 8, 2, 8);
  const struct {
    double x, y;
    Point3 start, end;
  } hits[] = {{2, 5, {2, 4, 0}, {2, 8, 0}}, {2, 10, {2, 9, 0}, {2, 13, 0}}};
  for (const auto& h : hits) {
    SCOPED_TRACE(h.y);
    seek_current_entity(ref);
    ASSERT_EQ(take_nested_pick(pick(h.x, h.y)), 1);
    EXPECT_EQ(g_current_entity.type, kCoreLine);
    expectNear(g_current_entity.point1, h.start.x, h.start.y, "the inner line's start, placed");
    expectNear(g_current_entity.point2, h.end.x, h.end.y, "its end");
    // The chain names the block's own line, its placement and both references, outermost first.
    seek_current_entity(ref);
    NestedPickChain chain;
    ASSERT_EQ(take_nested_pick(pick(h.x, h.y), &chain), 1);
    ASSERT_EQ(chain.references.size(), 2u);
    EXPECT_EQ(chain.references[0], ref);
    const TransformMatrix& m = chain.placement;
    expectNear({m.m[0][0], m.m[1][0], 0}, 0, 2, "the block's X axis, doubled and turned");
    expectNear({m.m[0][1], m.m[1][1], 0}, -2, 0, "its Y axis");
    expectNear({m.m[0][3], m.m[1][3], 0}, h.start.x, h.start.y, "its origin in this cell");
    seek_current_entity(chain.references[1]);
    EXPECT_EQ(g_current_entity.type, kCoreBlockReference);
    EXPECT_EQ(g_current_entity.block_index, inner);
    seek_current_entity(chain.entity);
    EXPECT_EQ(g_current_entity.type, kCoreLine);
    expectNear(g_current_entity.point2, 2, 0, "the line as its block holds it");
  }
  seek_current_entity(ref);
  EXPECT_EQ(take_nested_pick(pick(2, 3)), 0) << "between the reference's insertion and its line";
  EXPECT_EQ(g_current_entity_id, ref) << "the reference is current again";
  // The walk left nothing behind: the line after the reference reads as it is.
  seek_current_entity(after);
  expectNear(g_current_entity.point1, 0, 8, "the line after the reference");

  // Scaled unevenly, a reference cannot give its entities out.
  const ObjectId uneven = append(reference_record(inner, {8, 6, 0}, 1, 2, 0));
  seek_current_entity(uneven);
  EXPECT_EQ(take_nested_pick(pick(9, 6)), -1);
  seek_current_entity(line(0, 0, 1, 0));
  EXPECT_EQ(take_nested_pick(pick(0.5, 0)), 0) << "not a reference";
}

}  // namespace
}  // namespace tracery
