/*
 * Trims and extends single lines, arcs and circles against hand-made boundary shapes, and checks
 * the stored geometry, the messages and the hatch notices. The fixture owns a linked list of edges
 * that a test fills before it acts. Its trim and extend helpers make an entity current, pass the
 * pick point and that list to the routine under test, and close the entity again. They return 1
 * when the entity was changed and 0 when it was left alone, and the tests then read the drawing
 * back.
 */
#include "commands/edit/trim_extend_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "foundation/viewport_record.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

constexpr double kPi = 3.14159265358979323846;

void expect_point(const Point3& p, double x, double y, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
}

class TrimExtendTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_edit_tolerances(10.0);
  }
  // The fixture owns the edge list. A test that frees it midway must also set edges_ to null, or
  // the shapes would be freed a second time here.
  void TearDown() override {
    free_shape_list(edges_);
    DrawingTest::TearDown();
  }
  // Adds a straight edge (or with edge mode, its carrier) to the boundary list.
  void edge(Point3 a, Point3 b) {
    // A new shape goes to the front, so the list runs in the reverse order of the calls. The
    // expected results must not depend on that order.
    EntityShape* s = make_segment_shape(a, b);
    s->next = edges_;
    edges_ = s;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    // These pointers belong to the opened entity, which is closed before the copy is used, so the
    // copy keeps values alone.
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
  // Appends an arc and returns its id. The angles are in radians and run counterclockwise from
  // start to end.
  static ObjectId arc(Point3 c, double r, double start, double end) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreArc;
    g_current_entity.centre = c;
    g_current_entity.radius = r;
    g_current_entity.start_angle = start;
    g_current_entity.end_angle = end;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // The routine works on the current entity, so the seek has to come first. The result is kept
  // until after the close, so the entity is closed whether or not it was cut.
  int trim(ObjectId id, Point3 pick) {
    seek_current_entity(id);
    const int rc = trim_simple_entity(pick, edges_);
    close_current_entity();
    return rc;
  }
  int extend(ObjectId id, Point3 pick) {
    seek_current_entity(id);
    const int rc = extend_current_entity(pick, edges_);
    close_current_entity();
    return rc;
  }
  std::vector<EntityRecord> all() {
    std::vector<EntityRecord> out;
    for (ObjectId id : walkIds()) out.push_back(read(id));
    return out;
  }
  EntityShape* edges_ = nullptr;
};

TEST_F(TrimExtendTest, LinePickedBetweenTwoEdgesBecomesTwoLines) {
  const ObjectId l = line({0, 0, 0}, {10, 0, 0});
  edge({3, -1, 0}, {3, 1, 0});
  edge({6, -1, 0}, {6, 1, 0});
  // The pick lies 0.2 off the line, and its place along the line, 4.5, falls between the cuts at 3
  // and 6. The middle goes, and the rest needs a second entity.
  ASSERT_EQ(trim(l, {4.5, 0.2, 0}), 1);
  const std::vector<EntityRecord> e = all();
  ASSERT_EQ(e.size(), 2u);
  expect_point(e[0].point1, 0, 0, "first piece start");
  expect_point(e[0].point2, 3, 0, "first piece end");
  expect_point(e[1].point1, 6, 0, "second piece start");
  expect_point(e[1].point2, 10, 0, "second piece end");
}

TEST_F(TrimExtendTest, LinePickedBeyondTheLastEdgeIsShortenedToIt) {
  const ObjectId l = line({0, 0, 0}, {10, 0, 0});
  edge({3, -1, 0}, {3, 1, 0});
  edge({6, -1, 0}, {6, 1, 0});
  // Place 8 lies past both cuts, so the stretch from 6 to 10 goes and the cut at 3 plays no part.
  // No second entity is made.
  ASSERT_EQ(trim(l, {8, 0, 0}), 1);
  const EntityRecord r = read(l);
  expect_point(r.point1, 0, 0, "start kept");
  expect_point(r.point2, 6, 0, "cut at the last edge");
  EXPECT_EQ(walkIds().size(), 1u);
}

// The pick is taken onto a rising line as the view shows it: seen along (-1, 0, 1) the pick
// (9, 0, 0) lies over (4.5, 0, 4.5), between the edges, so both ends stay; seen from above it
// lies beyond the last edge and only the far end goes.
TEST_F(TrimExtendTest, PickIsTakenOntoTheLineAlongTheViewDirection) {
  ViewportRecord view;
  // The global viewport will point at a local record, so the old pointer is kept to be put back.
  ViewportRecord* const saved = g_current_viewport;
  struct Case {
    Vector3 direction;
    size_t pieces;
    double kept_end;
  };
  for (const Case c : {Case{{-1, 0, 1}, 2, 2.0}, Case{{0, 0, 1}, 1, 8.0}}) {
    view.view_direction = c.direction;
    g_current_viewport = &view;
    const ObjectId l = line({0, 0, 0}, {10, 0, 10});
    edge({2, -1, 0}, {2, 1, 0});
    edge({8, -1, 0}, {8, 1, 0});
    const int rc = trim(l, {9, 0, 0});
    // Restored before the ASSERT, which returns on failure and would otherwise leave the global
    // pointing at a record that no longer exists.
    g_current_viewport = saved;
    ASSERT_EQ(rc, 1);
    const std::vector<EntityRecord> e = all();
    ASSERT_EQ(e.size(), c.pieces);
    expect_point(e[0].point1, 0, 0, "start kept");
    EXPECT_NEAR(e[0].point2.x, c.kept_end, 1e-9);
    // The edges lie at height 0 while the line rises, so the cut is found in plan and its height
    // is taken from the line: x = 2 gives z = 2, and x = 8 gives z = 8.
    EXPECT_NEAR(e[0].point2.z, c.kept_end, 1e-9) << "cut at the height along the line";
    if (c.pieces == 2) expect_point(e[1].point2, 10, 0, "far end kept");
    // The pieces are erased and the edges freed so that the second case counts just its own line
    // and cuts.
    for (ObjectId id : walkIds()) {
      seek_current_entity(id);
      erase_current_entity_dropping_display_1();
      close_current_entity();
    }
    free_shape_list(edges_);
    edges_ = nullptr;
  }
  g_current_viewport = nullptr;
  EntityShape* rising = make_segment_shape({0, 0, 0}, {10, 0, 10});
  EXPECT_NEAR(project_pick_on_segment({9, 0, 0}, *rising).x, 9.0, 1e-9) << "no view: along the projection normal";
  free_shape_list(rising);
  g_current_viewport = saved;
}

TEST_F(TrimExtendTest, CutAtTheLinesOwnEndChangesNothing) {
  const ObjectId l = line({0, 0, 0}, {10, 0, 0});
  // The edge meets the line exactly at its end (10, 0). Cutting there would remove a piece of no
  // length, so it counts as no change.
  edge({10, -1, 0}, {10, 1, 0});
  printed_text().clear();
  EXPECT_EQ(trim(l, {9.5, 0, 0}), 0);
  expect_point(read(l).point2, 10, 0, "unchanged");
  // An edge that does not reach the line cuts only while edges are extended.
  edge({5, 1, 0}, {5, 2, 0});
  EXPECT_EQ(trim(l, {7, 0, 0}), 0);
  g_trim_edge_mode = 1;
  // With edges extended, the one from (5, 1) to (5, 2) is carried down to the line and cuts at x =
  // 5. The pick at 7 lies beyond that, so the far part goes.
  EXPECT_EQ(trim(l, {7, 0, 0}), 1);
  expect_point(read(l).point2, 5, 0, "cut at the extended edge");
}

TEST_F(TrimExtendTest, LineWithoutAnyEdgeCrossingSaysSo) {
  const ObjectId l = line({0, 0, 0}, {10, 0, 0});
  // The edge runs parallel to the line, 3 above it, so there is no crossing at all.
  edge({0, 3, 0}, {10, 3, 0});
  printed_text().clear();
  EXPECT_EQ(trim(l, {5, 0, 0}), 0);
  EXPECT_NE(printed_text().find("The object does not meet the edges."), std::string::npos) << printed_text();
}

TEST_F(TrimExtendTest, CircleNeedsTwoCrossingsAndBecomesTheArcWithoutThePick) {
  const ObjectId c = circle({0, 0, 0}, 2);
  edge({2, -5, 0}, {2, 5, 0});  // touches at one point
  printed_text().clear();
  EXPECT_EQ(trim(c, {0, 2, 0}), 0);
  EXPECT_NE(printed_text().find("A circle must cross the cutting edges twice"), std::string::npos) << printed_text();
  EXPECT_EQ(read(c).type, kCoreCircle);
  free_shape_list(edges_);
  edges_ = nullptr;
  edge({-5, 0, 0}, {5, 0, 0});
  // The edge crosses at 0 and 180 degrees and the pick lies at 90. The record is read back under
  // the same id, now with the type of an arc.
  ASSERT_EQ(trim(c, {0, 2, 0}), 1);
  const EntityRecord a = read(c);
  ASSERT_EQ(a.type, kCoreArc);
  // The upper half held the pick: the lower half stays, from 180 round to 360.
  EXPECT_NEAR(a.start_angle, kPi, 1e-9);
  // The remainder by a full turn lets the end be stored either as 0 or as 360 degrees.
  EXPECT_NEAR(std::fmod(a.end_angle, 2 * kPi), 0.0, 1e-9);
}

TEST_F(TrimExtendTest, ArcPickedBetweenTwoCrossingsBecomesTwoArcs) {
  const ObjectId a = arc({0, 0, 0}, 2, 0.0, kPi);
  edge({1, -5, 0}, {1, 5, 0});
  edge({-1, -5, 0}, {-1, 5, 0});
  // On a radius of 2, x = 1 is met at 60 degrees and x = -1 at 120. The lower crossings, at 300
  // and 240, lie outside this half circle. The pick at 90 removes the part between 60 and 120.
  ASSERT_EQ(trim(a, {0, 2, 0}), 1);
  const std::vector<EntityRecord> e = all();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NEAR(e[0].start_angle, 0.0, 1e-9);
  EXPECT_NEAR(e[0].end_angle, kPi / 3, 1e-9);
  EXPECT_NEAR(e[1].start_angle, 2 * kPi / 3, 1e-9);
  EXPECT_NEAR(e[1].end_angle, kPi, 1e-9);
}

TEST_F(TrimExtendTest, TextCannotBeTrimmed) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreText;
  g_current_entity.text_height = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId t = g_current_entity_id;
  close_current_entity();
  edge({0, -1, 0}, {0, 1, 0});
  printed_text().clear();
  EXPECT_EQ(trim(t, {0, 0, 0}), 0);
  EXPECT_NE(printed_text().find("That object cannot be trimmed."), std::string::npos);
}

TEST_F(TrimExtendTest, LineGrowsAtTheNearerEndToTheNearestEdgeBeyond) {
  const ObjectId l = line({0, 0, 0}, {4, 0, 0});
  edge({2, -1, 0}, {2, 1, 0});    // crosses the line itself: ignored
  edge({9, -1, 0}, {9, 1, 0});
  edge({6, -1, 0}, {6, 1, 0});
  edge({-3, -1, 0}, {-3, 1, 0});  // beyond the other end
  // The pick at 3.5 is nearer to the end at 4. Beyond that end lie the edges at 6 and 9, and the
  // nearer one wins.
  ASSERT_EQ(extend(l, {3.5, 0, 0}), 1);
  expect_point(read(l).point1, 0, 0, "far end kept");
  expect_point(read(l).point2, 6, 0, "to the nearest edge beyond");
  // The line now runs from 0 to 6, so a pick at 0.5 chooses the start, which grows back to -3.
  ASSERT_EQ(extend(l, {0.5, 0, 0}), 1);
  expect_point(read(l).point1, -3, 0, "the other end when picked there");
}

TEST_F(TrimExtendTest, NothingBeyondSaysSoAndChangesNothing) {
  const ObjectId l = line({0, 0, 0}, {4, 0, 0});
  edge({2, -1, 0}, {2, 1, 0});
  printed_text().clear();
  EXPECT_EQ(extend(l, {3.5, 0, 0}), 0);
  EXPECT_NE(printed_text().find("No boundary edge lies beyond"), std::string::npos) << printed_text();
  expect_point(read(l).point2, 4, 0, "unchanged");
  const ObjectId c = circle({0, 5, 0}, 1);
  printed_text().clear();
  // A circle has no end to grow, so it is refused with a message of its own instead of the one
  // about missing edges.
  EXPECT_EQ(extend(c, {1, 5, 0}), 0);
  EXPECT_NE(printed_text().find("That object cannot be extended."), std::string::npos);
}

std::vector<ObjectId> g_notified;
void keep_notified(ObjectId id, int flag) {
  // Calls with another flag are dropped, so the list holds just the notices given with flag 1.
  if (flag == 1) g_notified.push_back(id);
}

TEST_F(TrimExtendTest, TrimAndExtendBothTellLinkedHatchesWhatChanged) {
  g_notified.clear();
  g_hatch_link_hooks.notify_if_hatch_linked = keep_notified;
  const ObjectId l = line({0, 0, 0}, {4, 0, 0});
  edge({6, -1, 0}, {6, 1, 0});
  edge({2, -1, 0}, {2, 1, 0});
  ASSERT_EQ(extend(l, {3.5, 0, 0}), 1);
  // The line reaches 6 after the extension. The pick at 1 then removes the part before the edge at
  // 2, leaving 2 to 6 with both ends on edges.
  ASSERT_EQ(trim(l, {1, 0, 0}), 1);
  EXPECT_EQ(g_notified, (std::vector<ObjectId>{l, l}));
  // Nothing changed, nothing told: the cuts now lie at the line's own ends, and nothing lies
  // beyond the other line.
  EXPECT_EQ(trim(l, {4, 0, 0}), 0);
  const ObjectId other = line({0, 5, 0}, {1, 5, 0});
  EXPECT_EQ(extend(other, {0.9, 5, 0}), 0);
  EXPECT_EQ(g_notified.size(), 2u);
}

TEST_F(TrimExtendTest, ArcGrowsByTheSmallestAddedSweep) {
  const ObjectId a = arc({0, 0, 0}, 2, 0.0, kPi / 2);
  edge({-1, -5, 0}, {-1, 5, 0});  // meets the circle at 120 and 240 degrees
  // The pick is near the end at 90 degrees. Reaching 120 adds 30 degrees and reaching 240 would
  // add 150, so the end stops at 120.
  ASSERT_EQ(extend(a, {0.2, 2, 0}), 1);
  const EntityRecord r = read(a);
  EXPECT_NEAR(r.start_angle, 0.0, 1e-9);
  EXPECT_NEAR(r.end_angle, 2 * kPi / 3, 1e-9);
}

}  // namespace
}  // namespace tracery
