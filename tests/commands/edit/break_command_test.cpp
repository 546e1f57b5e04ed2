/*
 * Breaks entities of several kinds between two points through break_current_entity and reads the
 * drawing back to see which pieces are left. The function works on the current entity, so breakAt
 * seeks it first and closes it after; a result of 1 means the drawing changed, 0 that the break
 * was refused with a printed reason. The piece before the cut, or the only piece left, keeps the
 * original id, and a second piece is a new entity later in the walk. An entity with nothing left
 * is erased.
 */
#include "commands/edit/break_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

constexpr double kPi = 3.14159265358979323846;

class BreakTest : public DrawingTest {
 protected:
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    // The copy outlives the close below, so it must not carry on the pointers held by the current
    // entity.
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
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
  static int breakAt(ObjectId id, Point3 p1, Point3 p2) {
    seek_current_entity(id);
    const int rc = break_current_entity(p1, p2);
    close_current_entity();
    return rc;
  }
  std::vector<EntityRecord> all() {
    std::vector<EntityRecord> out;
    // walkIds gives a finished list before read moves the current entity, so the reads cannot
    // disturb the walk.
    for (ObjectId id : walkIds()) out.push_back(read(id));
    return out;
  }
};

// The result is measured along the sweep from the start, not as an absolute angle. With start 270
// and sweep 180 degrees, an angle of 0.1 radians wraps round to 90 degrees plus 0.1. An angle of
// 162 lies 252 past the start, which is 72 beyond the end but 108 short of the start again, so it
// clamps to 180.
TEST(ArcBreakParameter, PointsOffTheArcClampToTheNearerEnd) {
  struct Case {
    double angle, start, sweep, expected;
  } cases[] = {{kPi / 4, 0, kPi / 2, kPi / 4},         {kPi / 2 + 0.1, 0, kPi / 2, kPi / 2},
               {2 * kPi - 0.1, 0, kPi / 2, 0},          {0.1, 3 * kPi / 2, kPi, kPi / 2 + 0.1},
               {0.9 * kPi, 3 * kPi / 2, kPi, kPi},        {3 * kPi / 2, 3 * kPi / 2, kPi, 0}};
  for (const Case& c : cases) EXPECT_NEAR(arc_break_parameter(c.angle, c.start, c.sweep), c.expected, 1e-12) << c.angle;
}

TEST_F(BreakTest, LineBrokenAtOnePointBecomesTwoAndStartToEndErasesIt) {
  const ObjectId l = line({0, 0, 0}, {10, 0, 0});
  // The point 0.3 off the line is taken to x = 4. Two equal points remove nothing, yet the line
  // still splits there.
  ASSERT_EQ(breakAt(l, {4, 0.3, 0}, {4, 0.3, 0}), 1);
  std::vector<EntityRecord> e = all();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NEAR(e[0].point2.x, 4, 1e-9);
  EXPECT_NEAR(e[1].point1.x, 4, 1e-9);
  EXPECT_NEAR(e[1].point2.x, 10, 1e-9);
  // Points given in either order cut out the same piece.
  const ObjectId m = line({0, 5, 0}, {10, 5, 0});
  ASSERT_EQ(breakAt(m, {7, 5, 0}, {2, 5, 0}), 1);
  EXPECT_NEAR(read(m).point2.x, 2, 1e-9);
  e = all();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_NEAR(e[3].point1.x, 7, 1e-9);
  // From the start: only the tail stays; start to end: nothing stays.
  const ObjectId n = line({0, 9, 0}, {10, 9, 0});
  // x = -1 lies before the start and is clamped to it, so there is no first piece and the tail
  // stays under the original id.
  ASSERT_EQ(breakAt(n, {-1, 9, 0}, {3, 9, 0}), 1);
  EXPECT_NEAR(read(n).point1.x, 3, 1e-9);
  // The line now runs from 3 to 10, so both points are its ends and it is erased, with a result of
  // 1. The four entities left are the halves of the first two lines.
  ASSERT_EQ(breakAt(n, {3, 9, 0}, {10, 9, 0}), 1);
  EXPECT_EQ(all().size(), 4u);
}

TEST_F(BreakTest, CircleKeepsTheArcFromTheSecondPointCounterClockwiseToTheFirst) {
  const ObjectId c = circle({0, 0, 0}, 2);
  ASSERT_EQ(breakAt(c, {2, 0, 0}, {0, 2, 0}), 1);
  const EntityRecord a = read(c);
  ASSERT_EQ(a.type, kCoreArc);
  // The quarter from 0 to 90 degrees is cut out, leaving 90 to 360, whose end is stored as 0.
  EXPECT_NEAR(a.start_angle, kPi / 2, 1e-9);
  EXPECT_NEAR(a.end_angle, 0.0, 1e-9);
  // Two points at one angle are refused.
  const ObjectId d = circle({10, 0, 0}, 1);
  printed_text().clear();
  // Only the direction from the centre (10,0) counts: both points lie at angle 0, though at
  // distances 1 and 2.
  EXPECT_EQ(breakAt(d, {11, 0, 0}, {12, 0, 0}), 0);
  EXPECT_EQ(read(d).type, kCoreCircle);
  EXPECT_NE(printed_text().find("same angle"), std::string::npos) << printed_text();
}

TEST_F(BreakTest, ArcBrokenInsideBecomesTwoAndBeyondItsEndClamps) {
  const ObjectId a = arc({0, 0, 0}, 2, 0.0, kPi);
  ASSERT_EQ(breakAt(a, {2 * std::cos(kPi / 4), 2 * std::sin(kPi / 4), 0}, {0, 2, 0}), 1);
  std::vector<EntityRecord> e = all();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NEAR(e[0].end_angle, kPi / 4, 1e-9);
  EXPECT_NEAR(e[1].start_angle, kPi / 2, 1e-9);
  EXPECT_NEAR(e[1].end_angle, kPi, 1e-9);
  // A second point below the centre, beyond the end at 180 degrees, clamps to that end.
  ASSERT_EQ(breakAt(walkIds()[1], {2 * std::cos(3 * kPi / 4), 2 * std::sin(3 * kPi / 4), 0}, {-1.9, -0.3, 0}), 1);
  // The arc ran from 90 to 180 degrees and the second point lies at about 189, so the cut goes
  // from 135 to 180.
  e = all();
  ASSERT_EQ(e.size(), 2u) << "no piece beyond the end";
  EXPECT_NEAR(e[1].start_angle, kPi / 2, 1e-9);
  EXPECT_NEAR(e[1].end_angle, 3 * kPi / 4, 1e-9) << "kept up to the first point only";
  // From its start to beyond its end the whole arc goes.
  ASSERT_EQ(breakAt(walkIds()[1], {0, 2, 0}, {-1.9, -0.3, 0}), 1);
  EXPECT_EQ(all().size(), 1u);
}

// Appends the header, then one vertex per point, then the end marker, in that order. The id is
// taken right after the header, since the later appends are for other entities.
ObjectId polyline(const std::vector<Point3>& points, uint16_t flags) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  g_current_entity.polyline_flags = flags;
  EXPECT_EQ(append_current_entity(), 0);
  const ObjectId id = g_current_entity_id;
  for (const Point3& p : points) {
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = p;
    EXPECT_EQ(append_current_entity(), 0);
  }
  g_current_entity.type = kCoreSequenceEnd;
  EXPECT_EQ(append_current_entity(), 0);
  close_current_entity();
  return id;
}

// The vertex places of each polyline of the drawing.
std::vector<std::vector<std::pair<double, double>>> polylines() {
  std::vector<std::vector<std::pair<double, double>>> out;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    // Vertices follow their header in the walk, so each one belongs to the list opened last.
    if (g_current_entity.type == kCorePolyline) out.emplace_back();
    else if (g_current_entity.type == kCoreVertex) out.back().emplace_back(g_current_entity.point2.x, g_current_entity.point2.y);
  }
  close_current_entity();
  return out;
}

using Places = std::vector<std::vector<std::pair<double, double>>>;

TEST_F(BreakTest, PolylineBrokenBetweenInteriorPointsBecomesTwoAndEndToEndChangesNothing) {
  const ObjectId p = polyline({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}, 0);
  ASSERT_EQ(breakAt(p, {4, 0.2, 0}, {10.3, 2, 0}), 1);
  EXPECT_EQ(polylines(), (Places{{{0, 0}, {4, 0}}, {{10, 2}, {10, 5}}}));
  const ObjectId q = polyline({{0, 7, 0}, {5, 7, 0}}, 0);
  printed_text().clear();
  // The points run from end to start. Where a line would be erased, a polyline is left whole and 0
  // comes back.
  EXPECT_EQ(breakAt(q, {5, 7, 0}, {0, 7, 0}), 0);
  EXPECT_NE(printed_text().find("Both break points lie at the ends"), std::string::npos) << printed_text();
  EXPECT_EQ(polylines().back(), (std::vector<std::pair<double, double>>{{0, 7}, {5, 7}}));
}

TEST_F(BreakTest, ClosedPolylineKeepsItsClosingSegmentWithThePieceToTheEnd) {
  const ObjectId p = polyline({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, 0x01);
  // The cut runs from (2,0) through the corner (4,0) to (4,2). The closing side has no end vertex
  // of its own, so the second piece gains (0,0) to keep that side.
  ASSERT_EQ(breakAt(p, {2, 0, 0}, {4, 2, 0}), 1);
  EXPECT_EQ(polylines(), (Places{{{0, 0}, {2, 0}}, {{4, 2}, {4, 4}, {0, 4}, {0, 0}}}));
}

// A 3D polyline breaks in the world: the points are taken onto it as the view (here from above)
// shows them, and the pieces keep the heights along the rising segment and the 3D flag.
TEST_F(BreakTest, ThreeDPolylineBreaksAtTheHeightsAlongIt) {
  const ObjectId p = polyline({{0, 0, 0}, {10, 0, 10}, {10, 5, 10}}, 0x08);
  // The first segment rises by 1 for each unit of x, so x = 3 gives height 3 and x = 6 height 6,
  // although the points given have z = 0.
  ASSERT_EQ(breakAt(p, {3, 0.2, 0}, {6, -0.1, 0}), 1);
  std::vector<std::vector<Point3>> pieces;
  std::vector<uint16_t> flags;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    // The comma keeps both pushes under the one condition, so flags and pieces stay in step.
    if (g_current_entity.type == kCorePolyline) pieces.emplace_back(), flags.push_back(g_current_entity.polyline_flags);
    else if (g_current_entity.type == kCoreVertex) pieces.back().push_back(g_current_entity.point2);
  }
  close_current_entity();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(flags, (std::vector<uint16_t>{0x08, 0x08}));
  ASSERT_EQ(pieces[0].size(), 2u);
  ASSERT_EQ(pieces[1].size(), 3u);
  const Point3 expected[] = {{0, 0, 0}, {3, 0, 3}, {6, 0, 6}, {10, 0, 10}, {10, 5, 10}};
  const Point3 got[] = {pieces[0][0], pieces[0][1], pieces[1][0], pieces[1][1], pieces[1][2]};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-9) << i;
    EXPECT_NEAR(got[i].z, expected[i].z, 1e-9) << i;
  }
}

// A filled quadrilateral (corners 1 and 2 at one end, 3 and 4 at the other) breaks across its
// long edges: the part before the nearer point stays, the part after the farther one is a new
// quadrilateral; from before its start it keeps only the far part, from start to end it goes.
TEST_F(BreakTest, FilledQuadBreaksAcrossItsLongEdges) {
  struct Case {
    // Points past an end count as that end: x from -1 to 11 covers the whole length and leaves
    // nothing.
    Point3 p1, p2;
    std::vector<std::vector<double>> xs;  // the corners' x of each quadrilateral left
  } cases[] = {
      {{6, 1, 0}, {3, 1.5, 0}, {{0, 0, 3, 3}, {6, 6, 10, 10}}},
      {{-1, 1, 0}, {6, 1, 0}, {{6, 6, 10, 10}}},
      {{4, 1, 0}, {12, 1, 0}, {{0, 0, 4, 4}}},
      {{-1, 1, 0}, {11, 1, 0}, {}},
  };
  for (const Case& c : cases) {
    // Clears what the case before left, so all() sees only the pieces of this one.
    for (ObjectId id : walkIds()) {
      seek_current_entity(id);
      erase_current_entity_dropping_display_1();
      close_current_entity();
    }
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreFilledQuad;
    // Corners 1 and 2 stand at x = 0, 3 and 4 at x = 10, so the long edges join 1 to 3 and 2 to 4.
    g_current_entity.point1 = {0, 0, 0};
    g_current_entity.point2 = {0, 2, 0};
    g_current_entity.point3 = {10, 0, 0};
    g_current_entity.point4 = {10, 2, 0};
    g_current_entity.colour = 3;
    ASSERT_EQ(append_current_entity(), 0);
    const ObjectId q = g_current_entity_id;
    close_current_entity();
    ASSERT_EQ(breakAt(q, c.p1, c.p2), 1) << c.p1.x;
    std::vector<std::vector<double>> xs;
    for (const EntityRecord& e : all()) {
      ASSERT_EQ(e.type, kCoreFilledQuad);
      EXPECT_EQ(e.colour, 3) << "pieces keep the properties";
      EXPECT_NEAR(e.point1.y, 0, 1e-9);
      EXPECT_NEAR(e.point2.y, 2, 1e-9);
      EXPECT_NEAR(e.point3.y, 0, 1e-9);
      EXPECT_NEAR(e.point4.y, 2, 1e-9);
      xs.push_back({e.point1.x, e.point2.x, e.point3.x, e.point4.x});
    }
    ASSERT_EQ(xs.size(), c.xs.size()) << c.p1.x << " " << c.p2.x;
    for (size_t i = 0; i < xs.size(); ++i)
      for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(xs[i][k], c.xs[i][k], 1e-9) << c.p1.x << " " << i << " " << k;
  }
}

TEST_F(BreakTest, OtherTypesAreRefusedUnchanged) {
  g_current_entity = EntityRecord{};
  // Text stands for the types that have no break; the refusal must leave the entity in place as
  // well as return 0.
  g_current_entity.type = kCoreText;
  g_current_entity.text_height = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId t = g_current_entity_id;
  close_current_entity();
  printed_text().clear();
  EXPECT_EQ(breakAt(t, {0, 0, 0}, {1, 0, 0}), 0);
  EXPECT_NE(printed_text().find("That object cannot be broken."), std::string::npos);
  EXPECT_EQ(read(t).type, kCoreText);
}

}  // namespace
}  // namespace tracery
