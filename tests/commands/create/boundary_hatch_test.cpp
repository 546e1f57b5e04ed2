#include "commands/create/boundary_hatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "drawing/table_kinds.h"
#include "entities/entity_geometry.h"
#include "entities/spline_entity.h"
#include "foundation/messages.h"
#include "model/objects/symbol_table.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

class BoundaryHatchTest : public DrawingTest {
 protected:
  void TearDown() override {
    free_boundary_set(&set_);
    DrawingTest::TearDown();
  }
  // A square of four lines; the id of its first line.
  static ObjectId square(double low, double high) {
    const ObjectId first = line(Point3{low, low, 0}, Point3{high, low, 0});
    line(Point3{high, low, 0}, Point3{high, high, 0});
    line(Point3{high, high, 0}, Point3{low, high, 0});
    line(Point3{low, high, 0}, Point3{low, low, 0});
    return first;
  }
  // Forgets the loops and the candidates, so that objects added since count.
  void fresh() {
    free_boundary_set(&set_);
    set_ = BoundarySet{};
  }
  int pick(double x, double y) {
    printed_text().clear();
    return pick_boundary_at(&set_, Point3{x, y, 0});
  }
  static bool said(int group, int id) {
    const std::string text = lookup_message(group, id);
    return printed_text().find(text) != std::string::npos;
  }
  BoundarySet set_;
};

TEST_F(BoundaryHatchTest, APickInsideNestedSquaresGivesTheOuterLoopAndItsIslandAndUndoTakesBoth) {
  square(0, 10);
  square(3, 7);
  square(20, 30);
  g_island_detection = 1;
  ASSERT_EQ(pick(1, 1), 0) << printed_text();
  ASSERT_EQ(set_.loops.size(), 2u);
  EXPECT_TRUE(set_.loops[0].flags & kLoopOuter);
  EXPECT_FALSE(set_.loops[1].flags & kLoopOuter);
  EXPECT_EQ(set_.loops[0].pick, 1);
  EXPECT_EQ(set_.loops[1].pick, 1);
  // Inside the island: the island is traced already.
  EXPECT_EQ(pick(5, 5), 1);
  EXPECT_TRUE(said(491, 47)) << printed_text();
  // A second pick in another square: one loop of its own.
  ASSERT_EQ(pick(25, 25), 0) << printed_text();
  ASSERT_EQ(set_.loops.size(), 3u);
  EXPECT_EQ(set_.loops[2].pick, 2);
  // Undo removes exactly the loops of the last pick, then those of the one before.
  EXPECT_EQ(undo_last_pick(&set_), 1);
  EXPECT_EQ(set_.loops.size(), 2u);
  EXPECT_EQ(undo_last_pick(&set_), 1);
  EXPECT_TRUE(set_.loops.empty());
  printed_text().clear();
  EXPECT_EQ(undo_last_pick(&set_), 0);
  EXPECT_TRUE(said(491, 11)) << printed_text();
}

TEST_F(BoundaryHatchTest, WithoutIslandDetectionOnlyTheAreaAroundThePickIsTraced) {
  square(0, 10);
  square(3, 7);
  g_island_detection = 0;
  // Nearest to the pick is the outer square.
  ASSERT_EQ(pick(1, 1), 0) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  // Nearest is the island, which does not enclose the point.
  EXPECT_EQ(pick(2.5, 5), 1);
  EXPECT_TRUE(said(495, 29)) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  EXPECT_EQ(set_.pick_count, 1);
}

TEST_F(BoundaryHatchTest, ARepeatedPickIsADuplicateAndPicksOnLinesOrOpenShapesAreRefused) {
  square(0, 10);
  line(Point3{20, 0, 0}, Point3{30, 0, 0});
  line(Point3{30, 0, 0}, Point3{30, 10, 0});
  line(Point3{20, 10, 0}, Point3{20, 0, 0});
  ASSERT_EQ(pick(1, 1), 0);
  EXPECT_EQ(pick(8, 8), 1);
  EXPECT_TRUE(said(491, 47)) << printed_text();
  EXPECT_EQ(pick(5, 0), 1);
  EXPECT_TRUE(said(495, 30)) << printed_text();
  EXPECT_EQ(pick(25, 5), 1);
  EXPECT_TRUE(said(495, 28)) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  EXPECT_EQ(set_.pick_count, 1);
}

TEST_F(BoundaryHatchTest, AnIslandCanBeRemovedButTheOuterLoopOfAPickCannot) {
  const ObjectId outer = square(0, 10);
  const ObjectId inner = square(3, 7);
  g_island_detection = 1;
  ASSERT_EQ(pick(1, 1), 0);
  ASSERT_EQ(set_.loops.size(), 2u);
  printed_text().clear();
  remove_island_loops(&set_, {outer});
  EXPECT_TRUE(said(491, 5)) << printed_text();
  EXPECT_EQ(set_.loops.size(), 2u);
  printed_text().clear();
  remove_island_loops(&set_, {inner});
  EXPECT_EQ(printed_text(), "");
  ASSERT_EQ(set_.loops.size(), 1u);
  EXPECT_TRUE(set_.loops[0].flags & kLoopOuter);
}

TEST_F(BoundaryHatchTest, ALoopBecomesAClosedPolylineWithTheBulgesOfItsArcs) {
  line(Point3{0, 0, 0}, Point3{10, 0, 0});
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreArc;
  g_current_entity.centre = Point3{5, 0, 0};
  g_current_entity.radius = 5;
  g_current_entity.start_angle = 0;
  g_current_entity.end_angle = 3.14159265358979323846;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  ASSERT_EQ(pick(5, 1), 0) << printed_text();
  const ObjectId id = make_loop_boundary_polyline(set_.loops[0].loop);
  ASSERT_FALSE(id.isNull());
  seek_current_entity(id);
  EXPECT_EQ(g_current_entity.type, kCorePolyline);
  EXPECT_EQ(g_current_entity.polyline_flags & 1, 1);
  std::vector<double> bulges;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) bulges.push_back(g_current_entity.bulge);
  close_current_entity();
  ASSERT_GE(bulges.size(), 2u);
  double total = 0;
  int arcs = 0;
  for (double b : bulges) {
    if (b != 0.0) {
      ++arcs;
      total += 4 * std::atan(b);
    }
  }
  EXPECT_GE(arcs, 1);
  EXPECT_NEAR(std::fabs(total), 3.14159265358979323846, 1e-9);
  // A loop of one piece makes no polyline.
  EdgeLoop* single = new_edge_loop();
  loop_append_segment(single, new_boundary_segment(kSegmentLine));
  EXPECT_TRUE(make_loop_boundary_polyline(single).isNull());
  free_edge_loop(&single);
}

// A spline across a square is followed by its chords: the loops on either side of it are marked
// as holding approximated curves, and their pieces are the spline (once) and open polylines along
// the sides, from where the sides meet the spline. A plain square's loop is not marked.
TEST_F(BoundaryHatchTest, ASplineAcrossASquareBoundsByChordsAndItsLoopsGiveTheCurveAndOpenPieces) {
  square(0, 10);
  square(20, 30);
  Point3dArray fit;
  for (const Point3d& p : {Point3d(5, -2, 0), Point3d(7, 5, 0), Point3d(5, 12, 0)}) fit.append(p);
  auto* facade = static_cast<SplineFacade*>(create_spline_facade());
  ASSERT_EQ(facade->splineImpl()->setLayerByName("0"), StatusOk);
  ASSERT_EQ(facade->setFitData(fit, 4, 0.0, Vector3d(), Vector3d()), StatusOk);
  ObjectId spline;
  ASSERT_EQ(append_entity_to_current_space(facade, &spline), StatusOk);
  g_island_detection = 0;
  for (double x : {1.0, 9.0}) {
    fresh();
    ASSERT_EQ(pick(x, 5), 0) << x << printed_text();
    ASSERT_EQ(set_.loops.size(), 1u);
    EXPECT_TRUE(set_.loops[0].flags & kLoopApproximated) << x;
    std::vector<ObjectId> pieces;
    ASSERT_EQ(make_loop_boundary_pieces(set_.loops[0].loop, &pieces), 0);
    EXPECT_EQ(std::count(pieces.begin(), pieces.end(), spline), 1) << x;
    int open = 0;
    for (const ObjectId& id : pieces) {
      if (id == spline) continue;
      seek_current_entity(id);
      ASSERT_EQ(g_current_entity.type, kCorePolyline);
      EXPECT_EQ(g_current_entity.polyline_flags & 1, 0);
      std::vector<Point3> vertices;
      while (next_entity() == 0 && g_current_entity.type == kCoreVertex) vertices.push_back(g_current_entity.point2);
      ASSERT_GE(vertices.size(), 2u);
      // A run that reaches the spline ends on the bottom or the top side.
      for (const Point3& end : {vertices.front(), vertices.back()}) {
        if (end.x > 4.0 && end.x < 8.0) {
          EXPECT_TRUE(std::fabs(end.y) < 1e-6 || std::fabs(end.y - 10.0) < 1e-6) << x;
        }
      }
      ++open;
    }
    close_current_entity();
    EXPECT_GE(open, 1) << x;
  }
  fresh();
  ASSERT_EQ(pick(25, 25), 0) << printed_text();
  EXPECT_FALSE(set_.loops[0].flags & kLoopApproximated);
  EdgeLoop* empty = new_edge_loop();
  std::vector<ObjectId> none;
  EXPECT_EQ(make_loop_boundary_pieces(empty, &none), -1);
  EXPECT_TRUE(none.empty());
  free_edge_loop(&empty);
}

TEST_F(BoundaryHatchTest, APerspectiveViewRefusesThePicking) {
  ViewportRecord view;
  view.view_mode = 1;
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  printed_text().clear();
  EXPECT_EQ(boundary_hatch_command(0), 0);
  g_current_viewport = saved;
  EXPECT_TRUE(said(496, 14)) << printed_text();
}


// ---- Block references and object planes as boundaries ------------------------------------------

// A block of the entities (in block coordinates, base point at the origin): its table index.
int define_block(const char* name, const std::vector<EntityRecord>& contents) {
  CoreBlockRecord record;
  std::strncpy(record.name, name, sizeof record.name - 1);
  const int index = table_record_count(current_table_id(kTableKindBlock));
  EXPECT_EQ(put_table_record(current_table_id(kTableKindBlock), index, &record), StatusOk);
  DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
  EXPECT_NE(table, nullptr);
  ObjectId id;
  table_impl_of(table)->getIdAt(index, &id);
  table->close();
  g_block_append_target = AppendTarget{};
  g_pending_block_record = id;
  std::vector<EntityRecord> all;
  all.push_back(EntityRecord{});
  all.back().type = kCoreBlockBegin;
  all.insert(all.end(), contents.begin(), contents.end());
  all.push_back(EntityRecord{});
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

EntityRecord line_record(Point3 a, Point3 b) {
  EntityRecord e;
  e.type = kCoreLine;
  e.point1 = a;
  e.point2 = b;
  return e;
}

std::vector<EntityRecord> unit_square() {
  return {line_record({0, 0, 0}, {1, 0, 0}), line_record({1, 0, 0}, {1, 1, 0}), line_record({1, 1, 0}, {0, 1, 0}),
          line_record({0, 1, 0}, {0, 0, 0})};
}

ObjectId insert(int block, Point3 at, double sx, double sy, double rotation) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreBlockReference;
  g_current_entity.block_index = static_cast<int16_t>(block);
  g_current_entity.point1 = at;
  g_current_entity.scale[0] = sx;
  g_current_entity.scale[1] = sy;
  g_current_entity.scale[2] = 1.0;
  g_current_entity.rotation = rotation;
  EXPECT_EQ(append_current_entity(), 0);
  const ObjectId id = g_current_entity_id;
  close_current_entity();
  return id;
}

// The box of the loop's start points.
std::array<double, 4> loop_box(const EdgeLoop* loop) {
  std::array<double, 4> box{1e20, 1e20, -1e20, -1e20};
  for (const BoundarySegment* b = loop->first; b; b = b->next) {
    box[0] = std::min(box[0], b->start.x), box[1] = std::min(box[1], b->start.y);
    box[2] = std::max(box[2], b->start.x), box[3] = std::max(box[3], b->start.y);
  }
  return box;
}

constexpr double kPi = 3.14159265358979323846;

TEST_F(BoundaryHatchTest, TheSquareOfABlockBoundsAsTheReferencePlacesIt) {
  struct Case {
    const char* what;
    Point3 at;
    double sx, sy, rotation;
    Point3 pick;
    std::array<double, 4> box;
  };
  const Case cases[] = {
      {"moved", {10, 20, 0}, 1, 1, 0, {10.5, 20.5, 0}, {10, 20, 11, 21}},
      {"scaled", {0, 0, 0}, 4, 4, 0, {3, 3, 0}, {0, 0, 4, 4}},
      {"turned", {0, 0, 0}, 2, 2, kPi / 2, {-1, 1, 0}, {-2, 0, 0, 2}},
      {"mirrored", {5, 0, 0}, -3, 3, 0, {3, 1, 0}, {2, 0, 5, 3}},
      {"stretched", {0, 0, 0}, 6, 2, 0, {5, 1, 0}, {0, 0, 6, 2}},
  };
  const int block = define_block("PLATE", unit_square());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const ObjectId ref = insert(block, c.at, c.sx, c.sy, c.rotation);
    ASSERT_EQ(pick(c.pick.x, c.pick.y), 0) << printed_text();
    ASSERT_EQ(set_.loops.size(), 1u);
    const std::array<double, 4> box = loop_box(set_.loops[0].loop);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 1e-9) << i;
    // Every piece refers to the user's object, not to the block's lines.
    for (const BoundarySegment* b = set_.loops[0].loop->first; b; b = b->next) EXPECT_EQ(b->source, ref);
    // The reference is no longer a boundary once erased.
    seek_current_entity(ref);
    erase_current_entity_dropping_display_1();
    close_current_entity();
  }
  // Nothing of the block was copied into the drawing.
  for (int type : walkTypes()) EXPECT_NE(type, kCoreLine);
}

TEST_F(BoundaryHatchTest, CirclesAndArcsOfBlocksKeepTheirShapeOrBoundNothing) {
  EntityRecord ring;
  ring.type = kCoreCircle;
  ring.centre = Point3{1, 0, 0};
  ring.radius = 1;
  const int rings = define_block("RING", {ring});
  // A half disc: the arc over the top from (2, 0) to (0, 0) and the line under it.
  EntityRecord top;
  top.type = kCoreArc;
  top.centre = Point3{1, 0, 0};
  top.radius = 1;
  top.start_angle = 0;
  top.end_angle = kPi;
  const int halves = define_block("HALF", {top, line_record({0, 0, 0}, {2, 0, 0})});
  // Scaled by 3 at (10, 0): a circle of radius 3 about (13, 0).
  const ObjectId big = insert(rings, {10, 0, 0}, 3, 3, 0);
  ASSERT_EQ(pick(13, 2.5), 0) << printed_text();
  ASSERT_EQ(set_.loops.size(), 1u);
  const BoundarySegment* c = set_.loops[0].loop->first;
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->radius, 3.0, 1e-9);
  EXPECT_NEAR(c->centre.x, 13.0, 1e-9);
  EXPECT_EQ(c->source, big);
  // Mirrored in y at (30, 0): the half disc hangs below the line.
  insert(halves, {30, 0, 0}, 1, -1, 0);
  fresh();
  EXPECT_EQ(pick(31, 0.5), 1) << printed_text();
  ASSERT_EQ(pick(31, -0.5), 0) << printed_text();
  const std::array<double, 4> box = loop_box(set_.loops.back().loop);
  EXPECT_NEAR(box[0], 30, 1e-9);
  EXPECT_NEAR(box[2], 32, 1e-9);
  // Stretched unevenly a circle is no circle: it bounds nothing.
  insert(rings, {50, 0, 0}, 3, 1, 0);
  fresh();
  EXPECT_EQ(pick(51, 0), 1) << printed_text();
  EXPECT_TRUE(set_.loops.empty());
}

TEST_F(BoundaryHatchTest, ANestedReferenceBoundsThroughBothPlacementsAndAHatchBoundsNothing) {
  const int inner = define_block("INNER", unit_square());
  EntityRecord nested;
  nested.type = kCoreBlockReference;
  nested.block_index = static_cast<int16_t>(inner);
  nested.point1 = Point3{1, 1, 0};
  nested.scale[0] = nested.scale[1] = nested.scale[2] = 2;
  const int outer = define_block("OUTER", {nested});
  const ObjectId ref = insert(outer, {100, 0, 0}, 1, 1, 0);
  // The inner square runs from (101, 1) to (103, 3).
  ASSERT_EQ(pick(102, 2), 0) << printed_text();
  const std::array<double, 4> box = loop_box(set_.loops[0].loop);
  EXPECT_NEAR(box[0], 101, 1e-9);
  EXPECT_NEAR(box[3], 3, 1e-9);
  EXPECT_EQ(set_.loops[0].loop->first->source, ref);
  // Hatch the square; the hatch's lines then lie inside it but must not split the area.
  std::snprintf(g_hatch_pattern_name, sizeof g_hatch_pattern_name, "U");
  g_hatch_spacing = 0.5;
  g_hatch_angle = 0;
  ASSERT_EQ(make_hatch_from_loops(&set_), 1) << printed_text();
  fresh();
  ObjectId hatch;
  for (const ObjectId& id : walkIds()) {
    seek_current_entity(id);
    if (g_current_entity.type == kCoreBlockReference && id != ref) hatch = id;
  }
  close_current_entity();
  ASSERT_FALSE(hatch.isNull());
  EXPECT_EQ(is_hatch_reference(hatch), 1);
  EXPECT_EQ(is_hatch_reference(ref), 0);
  ASSERT_EQ(pick(102, 2.2), 0) << printed_text();
  const std::array<double, 4> after = loop_box(set_.loops[0].loop);
  EXPECT_NEAR(after[1], 1, 1e-9);
  EXPECT_NEAR(after[3], 3, 1e-9);
}

TEST_F(BoundaryHatchTest, ABlockThatHoldsReferencesToItselfIsReadOnce) {
  // A damaged drawing: the block holds its square and ten references to itself.
  const int self = table_record_count(current_table_id(kTableKindBlock));
  std::vector<EntityRecord> contents = unit_square();
  for (int i = 0; i < 10; ++i) {
    EntityRecord inner;
    inner.type = kCoreBlockReference;
    inner.block_index = static_cast<int16_t>(self);
    inner.point1 = Point3{0.0, 0.0, 0.0};
    contents.push_back(inner);
  }
  ASSERT_EQ(define_block("LOOP", contents), self);
  insert(self, {0, 0, 0}, 4, 4, 0);
  ASSERT_EQ(pick(2, 2), 0) << printed_text();
  ASSERT_EQ(set_.loops.size(), 1u);
  const std::array<double, 4> box = loop_box(set_.loops[0].loop);
  EXPECT_NEAR(box[0], 0, 1e-9);
  EXPECT_NEAR(box[2], 4, 1e-9);
  // The square once, not once for every way round the circle of references.
  EXPECT_EQ(set_.candidates.segments.size(), 4u);
}

TEST_F(BoundaryHatchTest, ACircleBoundsWhenItsPlaneIsParallelToTheCurrentOne) {
  struct Case {
    const char* what;
    Vector3 extrusion;
    Point3 centre;  // in the circle's own plane
    Point3 pick;    // in the current (world) plane
    int result;
  };
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {"facing", {0, 0, 1}, {5, 5, 0}, {5, 6, 0}, 0},
      {"seen from behind", {0, 0, -1}, {5, 5, 0}, {-5, 6, 0}, 0},
      {"tilted", {0, s, s}, {5, 5, 0}, {5, 6, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreCircle;
    g_current_entity.centre = c.centre;
    g_current_entity.radius = 2;
    g_current_entity.extrusion = c.extrusion;
    ASSERT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    EXPECT_EQ(pick(c.pick.x, c.pick.y), c.result) << printed_text();
    if (c.result == 0) {
      ASSERT_EQ(set_.loops.size(), 1u);
      EXPECT_NEAR(set_.loops[0].loop->first->radius, 2.0, 1e-9);
      EXPECT_NEAR(set_.loops[0].loop->first->centre.x, c.pick.x, 1e-9);
    }
    seek_current_entity(id);
    erase_current_entity_dropping_display_1();
    close_current_entity();
  }
}

TEST_F(BoundaryHatchTest, MoreThanAThousandCandidatesAreAnalysedOnlyWhenTheUserAgrees) {
  square(0, 10);
  for (int i = 0; i < 1000; ++i) line(Point3{20.0 + i, 0, 0}, Point3{20.0 + i, 1, 0});
  answers({"N"});
  EXPECT_EQ(pick(5, 5), 1);
  EXPECT_TRUE(set_.loops.empty());
  EXPECT_EQ(set_.pick_count, 0);
  EXPECT_NE(printed_text().find("1004"), std::string::npos) << printed_text();
  // Asked again at the next pick, and this time traced.
  answers({"Y"});
  EXPECT_EQ(pick(5, 5), 0) << printed_text();
  EXPECT_EQ(set_.loops.size(), 1u);
  // The candidates are kept: the next pick asks nothing.
  EXPECT_EQ(pick(5, 5), 1);
  EXPECT_TRUE(said(491, 47)) << printed_text();
  EXPECT_EQ(printed_text().find("1004"), std::string::npos) << printed_text();
}

TEST_F(BoundaryHatchTest, AFewCandidatesAreAnalysedWithoutAQuestion) {
  square(0, 10);
  for (int i = 0; i < 995; ++i) line(Point3{20.0 + i, 0, 0}, Point3{20.0 + i, 1, 0});
  EXPECT_EQ(pick(5, 5), 0) << printed_text();
  EXPECT_EQ(printed_text().find(" objects are in view"), std::string::npos) << printed_text();
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The boundary command's objects: a frame with a round end, placed mirrored, gives a polyline
// whose arc bulges where the mirrored arc does; a square with an island gives two polylines and
// a circle alone none.
TEST_F(BoundaryHatchTest, BoundaryPolylinesKeepTheArcsOfAMirroredFrameAndCountWhatIsMade) {
  EntityRecord round;
  round.type = kCoreArc;
  round.centre = Point3{4, 2, 0};
  round.radius = 2;
  round.start_angle = -kPi / 2;
  round.end_angle = kPi / 2;
  const int frame = define_block("ROUNDEND", {line_record({0, 0, 0}, {4, 0, 0}), round,
                                              line_record({4, 4, 0}, {0, 4, 0}), line_record({0, 4, 0}, {0, 0, 0})});
  // Mirrored about x = 10: the round end bulges to the left, out to x = 4.
  insert(frame, {10, 0, 0}, -1, 1, 0);
  set_.mode = 2;
  ASSERT_EQ(pick(8, 2), 0) << printed_text();
  printed_text().clear();
  ASSERT_EQ(make_boundary_objects(&set_), 0);
  EXPECT_NE(printed_text().find("1 closed polyline made."), std::string::npos) << printed_text();
  const ObjectId made = g_last_outer_boundary;
  ASSERT_FALSE(made.isNull());
  seek_current_entity(made);
  ASSERT_EQ(g_current_entity.type, kCorePolyline);
  EXPECT_EQ(g_current_entity.polyline_flags & 1, 1);
  struct Vertex {
    Point3 p;
    double bulge;
  };
  std::vector<Vertex> vertices;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    vertices.push_back({g_current_entity.point2, g_current_entity.bulge});
  close_current_entity();
  ASSERT_EQ(vertices.size(), 4u);
  int arcs = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i].bulge == 0.0) continue;
    ++arcs;
    const Point3 p = vertices[i].p, q = vertices[(i + 1) % vertices.size()].p;
    // The middle of the arc: the chord's middle moved to the chord's right by bulge * half chord.
    const double dx = q.x - p.x, dy = q.y - p.y, half = std::hypot(dx, dy) / 2.0;
    const double mx = (p.x + q.x) / 2.0 + dy / (2.0 * half) * vertices[i].bulge * half;
    const double my = (p.y + q.y) / 2.0 - dx / (2.0 * half) * vertices[i].bulge * half;
    EXPECT_NEAR(mx, 4, 1e-9);
    EXPECT_NEAR(my, 2, 1e-9);
  }
  EXPECT_EQ(arcs, 1);

  fresh();
  square(20, 30);
  square(23, 27);
  set_.mode = 2;
  ASSERT_EQ(pick(21, 21), 0) << printed_text();
  printed_text().clear();
  make_boundary_objects(&set_);
  EXPECT_NE(printed_text().find("2 closed polylines made."), std::string::npos) << printed_text();

  fresh();
  circle(Point3{50, 0, 0}, 2);
  set_.mode = 2;
  ASSERT_EQ(pick(50, 0.5), 0) << printed_text();
  printed_text().clear();
  const size_t before = walkIds().size();
  make_boundary_objects(&set_);
  EXPECT_EQ(walkIds().size(), before);
  EXPECT_EQ(printed_text().find("made."), std::string::npos) << printed_text();
}

// Area objects asked for: none can be made yet, so closed polylines are made and said to be;
// where no polyline is made (a circle alone), neither the notice nor a count is printed.
TEST_F(BoundaryHatchTest, AreaObjectsAskedForMakePolylinesAndReportOnlyWhatWasMade) {
  square(0, 10);
  circle(Point3{50, 0, 0}, 2);
  const std::string notice = lookup_message(495, 46);
  struct Case {
    double x, y;
    size_t made;
    bool noticed;
    const char* count;
  } cases[] = {{1, 1, 1, true, "1 closed polyline made."}, {50, 0.5, 0, false, nullptr}};
  for (const Case& c : cases) {
    fresh();
    set_.mode = 2;
    g_boundary_object_kind = 0;
    ASSERT_EQ(pick(c.x, c.y), 0) << printed_text();
    printed_text().clear();
    const size_t before = walkIds().size();
    EXPECT_EQ(make_boundary_objects(&set_), 0);
    EXPECT_EQ(walkIds().size() > before, c.made > 0) << c.x;
    EXPECT_EQ(printed_text().find(notice) != std::string::npos, c.noticed) << printed_text();
    if (c.count) EXPECT_NE(printed_text().find(c.count), std::string::npos) << printed_text();
    else EXPECT_EQ(printed_text().find("made."), std::string::npos) << printed_text();
    if (c.made) {
      seek_current_entity(g_last_outer_boundary);
      EXPECT_EQ(g_current_entity.type, kCorePolyline);
      EXPECT_EQ(g_current_entity.polyline_flags & 1, 1);
      close_current_entity();
    }
  }
}

}  // namespace
}  // namespace tracery
