/*
 * Builds polylines record by record, cuts or lengthens them against a list of edge segments, and
 * reads the drawing back to compare vertices, bulges, widths and flags. The builders append
 * through the global g_current_entity and hand back the header's id. The trim and extend wrappers
 * seek to that id, run the command function on the current entity and close it. After that,
 * polylines() walks the whole drawing from its start. Because one global record serves building,
 * editing and reading, each helper that opens an entity closes it before returning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/trim_extend_command.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

// Bulge and widths describe the segment that starts at this vertex, so on the last vertex of an
// open polyline they shape nothing. A bulge is the tangent of a quarter of the arc's angle: 0 is
// straight, 1 a half circle, positive turns counter-clockwise.
struct V {
  double x, y, bulge, start_width, end_width;
};

class TrimPolylineTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_edit_tolerances(10.0);
  }
  void TearDown() override {
    // The pointer is not reset here, because the test framework builds a new fixture object for
    // each test.
    free_shape_list(edges_);
    DrawingTest::TearDown();
  }
  // Puts the new segment at the head, so the list runs in reverse order of the calls. The fixture
  // takes ownership of the shape.
  void edge(Point3 a, Point3 b) {
    EntityShape* s = make_segment_shape(a, b);
    s->next = edges_;
    edges_ = s;
  }
  static ObjectId polyline(const std::vector<V>& vertices, uint16_t flags = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    EXPECT_EQ(append_current_entity(), 0);
    // Read straight after the header goes in, because the appends of the vertices go through the
    // same globals.
    const ObjectId id = g_current_entity_id;
    for (const V& v : vertices) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = {v.x, v.y, 0};
      g_current_entity.bulge = v.bulge;
      g_current_entity.vertex_start_width = v.start_width;
      g_current_entity.vertex_end_width = v.end_width;
      // Each vertex goes in with bit 0x01 set, which lets a test see that trimming has cleared it.
      g_current_entity.vertex_flags = 0x01;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Header flag 0x08 and vertex flag 0x20 mark the 3D kind. The points keep their z, which
  // polyline() sets to 0, and bulge and widths stay at the zeros of the cleared record.
  static ObjectId polyline3d(const std::vector<Point3>& points) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = 0x08;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (const Point3& p : points) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      g_current_entity.vertex_flags = 0x20;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  int extend(ObjectId id, Point3 pick) {
    seek_current_entity(id);
    const int rc = extend_polyline(pick, edges_);
    close_current_entity();
    return rc;
  }
  int trim(ObjectId id, Point3 pick) {
    seek_current_entity(id);
    const int rc = trim_polyline(pick, edges_);
    close_current_entity();
    return rc;
  }
  // Each polyline of the drawing as its flags and vertex records.
  struct Listed {
    uint16_t flags;
    std::vector<EntityRecord> vertices;
  };
  // A header opens a new entry and each vertex joins the latest one, so entries follow drawing
  // order. Vertices met before a header are skipped, as are records of other types.
  std::vector<Listed> polylines() {
    std::vector<Listed> out;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      if (g_current_entity.type == kCorePolyline) out.push_back({g_current_entity.polyline_flags, {}});
      else if (g_current_entity.type == kCoreVertex && !out.empty()) out.back().vertices.push_back(g_current_entity);
    }
    close_current_entity();
    // The copies outlive the open entity, so their object and extended-data pointers are dropped
    // and just the plain values are left to compare.
    for (Listed& l : out)
      for (EntityRecord& v : l.vertices) v.object = nullptr, v.extended_data = nullptr;
    return out;
  }
  // Head of the owned edge list. A test that frees it early must set it back to null, or TearDown
  // would free it again.
  EntityShape* edges_ = nullptr;
};

void expect_xy(const EntityRecord& v, double x, double y, const char* what) {
  EXPECT_NEAR(v.point2.x, x, 1e-9) << what;
  EXPECT_NEAR(v.point2.y, y, 1e-9) << what;
}

TEST_F(TrimPolylineTest, PickedBetweenTwoCutsLeavesTwoPiecesWithoutFitVertexFlags) {
  const ObjectId p = polyline({{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 5, 0, 0, 0}});
  edge({5, -1, 0}, {5, 1, 0});
  edge({9, 3, 0}, {11, 3, 0});
  // The cuts fall at (5,0) and (10,3), which is 5 and 13 along the polyline. The pick at 7 lies
  // between them, so that stretch goes, corner (10,0) included.
  ASSERT_EQ(trim(p, {7, 0, 0}), 1);
  const std::vector<Listed> l = polylines();
  // A fatal check, so that a wrong count ends the test before the indexing below reads past the
  // vector.
  ASSERT_EQ(l.size(), 2u);
  ASSERT_EQ(l[0].vertices.size(), 2u);
  expect_xy(l[0].vertices[0], 0, 0, "first piece start");
  expect_xy(l[0].vertices[1], 5, 0, "first piece ends at the cut");
  ASSERT_EQ(l[1].vertices.size(), 2u);
  expect_xy(l[1].vertices[0], 10, 3, "second piece starts at the cut");
  expect_xy(l[1].vertices[1], 10, 5, "second piece end");
  EXPECT_EQ(l[0].vertices[0].vertex_flags & 0x09, 0);
}

TEST_F(TrimPolylineTest, PickedBeyondTheLastCutIsShortenedWithWidthAndBulgeRecomputed) {
  // A half circle (bulge 1) from (0,0) to (10,0) round by (5,-5), tapering from width 0 to 2.
  const ObjectId p = polyline({{0, 0, 1.0, 0, 2}, {10, 0, 0, 0, 0}});
  // The edge runs from below the arc up to its centre (5,0) and so meets it once, at (5,-5). The
  // pick lies on the circle past that cut, since 4 and 3 from the centre give radius 5.
  edge({5, -10, 0}, {5, 0, 0});
  ASSERT_EQ(trim(p, {9, -3, 0}), 1);
  const std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0].vertices.size(), 2u);
  expect_xy(l[0].vertices[0], 0, 0, "start kept");
  expect_xy(l[0].vertices[1], 5, -5, "cut at the bottom of the arc");
  // A quarter turn left: tan(90 degrees / 4); the taper stops halfway.
  EXPECT_NEAR(l[0].vertices[0].bulge, std::tan(M_PI / 8), 1e-9);
  // Half of the 180 degrees is left, so the end width is 0 + 0.5 * 2 = 1. The bulge is not halved
  // the same way: it falls from 1 to about 0.414.
  EXPECT_NEAR(l[0].vertices[0].vertex_start_width, 0.0, 1e-9);
  EXPECT_NEAR(l[0].vertices[0].vertex_end_width, 1.0, 1e-9);
}

TEST_F(TrimPolylineTest, ClosedPolylineLosesItsClosedFlagAndKeepsTheRunAwayFromThePick) {
  const ObjectId p = polyline({{0, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {4, 4, 0, 0, 0}, {0, 4, 0, 0, 0}}, 0x01 | 0x02);
  edge({2, -1, 0}, {2, 1, 0});
  edge({2, 3, 0}, {2, 5, 0});
  // The pick is on the closing segment from (0,4) back to (0,0). The removed run passes over the
  // first vertex, so what remains is one open piece that starts at a cut.
  ASSERT_EQ(trim(p, {0, 2, 0}), 1);  // the left half goes
  const std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].flags & 0x07, 0);
  ASSERT_EQ(l[0].vertices.size(), 4u);
  expect_xy(l[0].vertices[0], 2, 0, "from the bottom cut");
  expect_xy(l[0].vertices[1], 4, 0, "corner");
  expect_xy(l[0].vertices[2], 4, 4, "corner");
  expect_xy(l[0].vertices[3], 2, 4, "to the top cut");
}

TEST_F(TrimPolylineTest, OnlyCutAtTheFirstVertexChangesNothing) {
  const ObjectId p = polyline({{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}});
  // Touches the polyline exactly at its start, where a cut would divide nothing. The call
  // therefore reports no meeting, returns 0 and leaves both vertices.
  edge({0, -1, 0}, {0, 1, 0});
  printed_text().clear();
  EXPECT_EQ(trim(p, {5, 0, 0}), 0);
  EXPECT_NE(printed_text().find("does not meet the edges"), std::string::npos) << printed_text();
  const std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].vertices.size(), 2u);
}

int extend_at(ObjectId id, Point3 pick, const EntityShape* edges) {
  seek_current_entity(id);
  const int rc = extend_polyline(pick, edges);
  close_current_entity();
  return rc;
}

TEST_F(TrimPolylineTest, ExtendMovesTheNearerEndAndATaperKeepsItsSlope) {
  // Tapering from width 0 to 1 over 4 units.
  const ObjectId p = polyline({{0, 0, 0, 0, 1}, {4, 0, 0, 0, 0}});
  edge({8, -2, 0}, {8, 2, 0});
  edge({2, -2, 0}, {2, 2, 0});  // crosses the polyline itself: ignored
  // The pick is 0.5 from the end and 3.5 from the start, so the end at x = 4 is the one that
  // grows.
  ASSERT_EQ(extend_at(p, {3.5, 0, 0}, edges_), 1);
  std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0].vertices.size(), 2u);
  expect_xy(l[0].vertices[0], 0, 0, "start kept");
  expect_xy(l[0].vertices[1], 8, 0, "end grown to the edge");
  EXPECT_NEAR(l[0].vertices[0].vertex_start_width, 0.0, 1e-9);
  // The width rises by 1 / 4 = 0.25 per unit, so over the new length of 8 it reaches 2.
  EXPECT_NEAR(l[0].vertices[0].vertex_end_width, 2.0, 1e-9) << "the taper runs on";
  // Nothing lies beyond the start: said, and nothing changes.
  printed_text().clear();
  // This pick is nearer the start, which could grow only towards negative x, and both edges lie
  // the other way.
  EXPECT_EQ(extend_at(p, {0.5, 0, 0}, edges_), 0);
  EXPECT_NE(printed_text().find("No boundary edge lies beyond"), std::string::npos) << printed_text();
}

TEST_F(TrimPolylineTest, ClosedPolylineCannotBeExtended) {
  const ObjectId p = polyline({{0, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {4, 4, 0, 0, 0}}, 0x01);
  // Lies straight ahead of the first segment, so the refusal comes from the closed flag and not
  // from the lack of an edge.
  edge({8, -2, 0}, {8, 2, 0});
  printed_text().clear();
  EXPECT_EQ(extend_at(p, {3.5, 0, 0}, edges_), 0);
  EXPECT_NE(printed_text().find("A closed polyline cannot be extended."), std::string::npos) << printed_text();
  expect_xy(polylines()[0].vertices[1], 4, 0, "unchanged");
}

void expect_xyz(const EntityRecord& v, Point3 p, const char* what) {
  EXPECT_NEAR(v.point2.x, p.x, 1e-9) << what;
  EXPECT_NEAR(v.point2.y, p.y, 1e-9) << what;
  EXPECT_NEAR(v.point2.z, p.z, 1e-9) << what;
}

// A 3D polyline is cut where its segments cross the edges in the projection plane, at the
// heights along them; the pieces stay 3D polylines.
TEST_F(TrimPolylineTest, ThreeDPolylineIsCutAtTheHeightsAlongItsSegments) {
  const ObjectId p = polyline3d({{0, 0, 0}, {10, 0, 10}, {10, 10, 10}});
  edge({4, -1, 0}, {4, 1, 0});
  edge({9, 5, 0}, {11, 5, 0});
  // The pick may lie a little off the line. The edges are at height 0, yet on the first segment z
  // equals x, so the cut at x = 4 gets z = 4.
  ASSERT_EQ(trim(p, {7, 0.3, 0}), 1);
  const std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].flags, 0x08);
  EXPECT_EQ(l[1].flags, 0x08);
  ASSERT_EQ(l[0].vertices.size(), 2u);
  ASSERT_EQ(l[1].vertices.size(), 2u);
  expect_xyz(l[0].vertices[0], {0, 0, 0}, "start kept");
  expect_xyz(l[0].vertices[1], {4, 0, 4}, "cut on the rising segment");
  expect_xyz(l[1].vertices[0], {10, 5, 10}, "cut on the level segment");
  expect_xyz(l[1].vertices[1], {10, 10, 10}, "end kept");
}

// A 3D polyline's end grows along its straight end segment to the edge, height and all.
TEST_F(TrimPolylineTest, ThreeDPolylineExtendsAlongItsEndSegment) {
  const ObjectId p = polyline3d({{0, 5, 0}, {0, 0, 0}, {4, 0, 4}});
  edge({6, -1, 0}, {6, 1, 0});
  // Added last and so first in the list, yet the edge at x = 6 is the one reached: distance
  // decides, not list order.
  edge({9, -1, 0}, {9, 1, 0});
  ASSERT_EQ(extend(p, {3.5, 0.2, 0}), 1);
  const std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0].vertices.size(), 3u);
  expect_xyz(l[0].vertices[0], {0, 5, 0}, "the far end stays");
  expect_xyz(l[0].vertices[2], {6, 0, 6}, "the nearer edge beyond");
}

// An arc end segment grows around its circle by the smallest added turn to an edge, taking the
// bulge of the longer arc; a crossing that would close the circle or more is passed over.
TEST_F(TrimPolylineTest, ArcEndSegmentGrowsAroundItsCircle) {
  const double quarter = std::tan(std::atan(1.0) / 2.0);  // a quarter turn counter-clockwise
  const ObjectId p = polyline({{-2, -1, 0, 0, 0}, {0, -1, quarter, 0, 0}, {1, 0, 0, 0, 0}});
  edge({-2, 0.5, 0}, {2, 0.5, 0});  // meets the circle at 30 and 150 degrees
  ASSERT_EQ(extend(p, {1, 0.1, 0}), 1);
  std::vector<Listed> l = polylines();
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0].vertices.size(), 3u);
  expect_xy(l[0].vertices[2], std::sqrt(3.0) / 2.0, 0.5, "the end at 30 degrees");
  // The end starts at 0 degrees, so the added turn is 30 or 150 and the smaller wins. The arc now
  // turns 90 + 30 = 120 degrees, and its bulge is the tangent of 30.
  EXPECT_NEAR(l[0].vertices[1].bulge, std::tan(std::atan(1.0) * 4.0 / 6.0), 1e-9) << "a third of a turn";
  expect_xy(l[0].vertices[0], -2, -1, "the other end stays");
  free_shape_list(edges_);
  // Without this, the next edge() would link its segment to freed shapes.
  edges_ = nullptr;
  const ObjectId q = polyline({{5, -1, 0, 0, 0}, {7, -1, quarter, 0, 0}, {8, 0, 0, 0, 0}});
  // Centre (7, 0): the edge meets the circle at 330 degrees (a turn of 420 in all, passed over)
  // and at 210 degrees (300 in all).
  edge({5, -0.5, 0}, {9, -0.5, 0});
  ASSERT_EQ(extend(q, {8, 0.1, 0}), 1);
  l = polylines();
  // Index 1, because the first polyline is still in the drawing at index 0.
  expect_xy(l[1].vertices[2], 7 - std::sqrt(3.0) / 2.0, -0.5, "nearly a full turn onward");
}

}  // namespace
}  // namespace tracery
