/*
 * Runs fillets and chamfers between a line and a polyline segment, or between two segments, on a
 * real drawing. Each case appends its entities through the global current record, calls the corner
 * command with object ids and picks, and compares the drawing, dumped as text lines, with the
 * expected list. Radius and chamfer distances are globals that the command reads, so SetUp resets
 * them for each test. Refusals are judged by the printed message and an unchanged dump, and a hook
 * records which objects were reported as changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/fillet_chamfer_command.h"
#include "commands/edit/trim_extend_command.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

struct V {
  double x, y;
  double bulge = 0.0;
  double start_width = 0.0, end_width = 0.0;
};

// The drawing as the walk sees it: lines as "L x0,y0 x1,y1", arcs as "A cx,cy r", polylines as
// "P flags" then "v x,y bulge" lines.
std::string fmt(double v) {
  char b[32];
  // Values that would round to zero are replaced by a plain 0.0, since a tiny negative such as
  // -1e-17 would print as "-0.0000" and fail the text comparison.
  std::snprintf(b, sizeof b, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
  return b;
}

class FilletLineSegmentTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_edit_tolerances(10.0);
    // Some tests below overwrite the radius, so it is set here each time. The chamfer distances
    // differ on purpose: a mix-up of first and second shows in the result.
    g_fillet_radius = 1.0;
    g_chamfer_distance_1 = 1.0;
    g_chamfer_distance_2 = 2.0;
  }
  // Appends the header, then the vertices, then the sequence end; the order is what ties the
  // vertices to their polyline.
  static ObjectId polyline(const std::vector<V>& vertices, uint16_t flags = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an id.
    EXPECT_EQ(append_current_entity(), 0);
    // Taken right after the header is appended, so that it names the polyline and not one of its
    // vertices.
    const ObjectId id = g_current_entity_id;
    for (const V& v : vertices) {
      // The record is not cleared between vertices, so every vertex field is written each time;
      // otherwise a bulge would carry over to the next vertex.
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = {v.x, v.y, 0};
      g_current_entity.bulge = v.bulge;
      g_current_entity.vertex_start_width = v.start_width;
      g_current_entity.vertex_end_width = v.end_width;
      g_current_entity.vertex_flags = 0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Erases every line, arc and polyline of the drawing.
  static void clear() {
    // The ids are gathered first and erased afterwards, so that erasing does not disturb the
    // running iteration.
    std::vector<ObjectId> ids;
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (g_current_entity.type == kCoreLine || g_current_entity.type == kCoreArc || g_current_entity.type == kCorePolyline)
        ids.push_back(g_current_entity_id);
    for (ObjectId id : ids) {
      seek_current_entity(id);
      erase_current_entity_dropping_display_1();
    }
    close_current_entity();
    ASSERT_TRUE(drawing().empty());
  }
  // Entities come in drawing order, and the comparisons depend on it. Other types, such as the
  // sequence end, add no text.
  static std::vector<std::string> drawing() {
    std::vector<std::string> out;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      const EntityRecord& e = g_current_entity;
      if (e.type == kCoreLine) {
        out.push_back("L " + fmt(e.point1.x) + "," + fmt(e.point1.y) + " " + fmt(e.point2.x) + "," + fmt(e.point2.y));
      } else if (e.type == kCoreArc) {
        out.push_back("A " + fmt(e.centre.x) + "," + fmt(e.centre.y) + " " + fmt(e.radius));
      } else if (e.type == kCorePolyline) {
        out.push_back("P " + std::to_string(e.polyline_flags));
      } else if (e.type == kCoreVertex) {
        out.push_back("v " + fmt(e.point2.x) + "," + fmt(e.point2.y) + " " + fmt(e.bulge));
      }
    }
    close_current_entity();
    return out;
  }
};

// atan(1) is pi/4, so this is tan(pi/8), printed as 0.4142.
const std::string kQuarter = fmt(std::tan(std::atan(1.0) / 2.0));  // bulge of a quarter circle
// The negative bulge stands for the same quarter run clockwise.
const std::string kMinusQuarter = fmt(-std::tan(std::atan(1.0) / 2.0));

struct JoinCase {
  const char* what;
  std::vector<V> polyline;
  Point3 line0, line1, line_pick, segment_pick;
  bool fillet;
  // Tells which object was picked first; for a chamfer that one gets the first distance.
  bool segment_first;
  std::vector<std::string> expected;
};

TEST_F(FilletLineSegmentTest, WithTrimmingTheLineJoinsThePolylineAtTheKeptEnd) {
  // First case traced: the line x = 4 is extended down to the segment y = 0 and meets it at (4,
  // 0). Radius 1 puts the tangent points at (4, 1) and (5, 0). The pick at x = 7 keeps the later
  // part, so the vertex (0, 0) goes and the line's far end (4, 8) becomes the new first vertex.
  // When the earlier part is kept, the line is added at the end instead. The line no longer exists
  // as an entity of its own, so no "L" is expected.
  const JoinCase cases[] = {
      // The extension meets the first segment at (4,0); the pick keeps the part after it.
      {"fillet inside, kept after the joint",
       {{0, 0}, {10, 0}, {10, 10}},
       {4, 3, 0},
       {4, 8, 0},
       {4, 6, 0},
       {7, 0, 0},
       true,
       false,
       {"P 0", "v 4.0000,8.0000 0.0000", "v 4.0000,1.0000 " + kQuarter, "v 5.0000,0.0000 0.0000",
        "v 10.0000,0.0000 0.0000", "v 10.0000,10.0000 0.0000"}},
      // Picked before the joint: the part from the start to the joint stays.
      {"fillet inside, kept before the joint",
       {{0, 0}, {10, 0}, {10, 10}},
       {6, -4, 0},
       {6, -1, 0},
       {6, -3, 0},
       {2, 0, 0},
       true,
       true,
       {"P 0", "v 0.0000,0.0000 0.0000", "v 5.0000,0.0000 " + kMinusQuarter, "v 6.0000,-1.0000 0.0000",
        "v 6.0000,-4.0000 0.0000"}},
      // Beyond the last vertex: the last segment is lengthened to the arc.
      {"fillet beyond the end",
       {{0, 0}, {10, 0}},
       {14, 2, 0},
       {14, 8, 0},
       {14, 5, 0},
       {8, 0, 0},
       true,
       false,
       {"P 0", "v 0.0000,0.0000 0.0000", "v 13.0000,0.0000 " + kQuarter, "v 14.0000,1.0000 0.0000",
        "v 14.0000,8.0000 0.0000"}},
      // Beyond the first vertex: the first segment is lengthened backwards.
      {"fillet before the start",
       {{0, 0}, {10, 0}, {10, 5}},
       {-3, 2, 0},
       {-3, 6, 0},
       {-3, 4, 0},
       {3, 0, 0},
       true,
       false,
       {"P 0", "v -3.0000,6.0000 0.0000", "v -3.0000,1.0000 " + kQuarter, "v -2.0000,0.0000 0.0000",
        "v 10.0000,0.0000 0.0000", "v 10.0000,5.0000 0.0000"}},
      // A chamfer: the first distance (1) along the object picked first, the segment.
      {"chamfer beyond the end",
       {{0, 0}, {10, 0}},
       {14, 2, 0},
       {14, 8, 0},
       {14, 5, 0},
       {8, 0, 0},
       false,
       true,
       {"P 0", "v 0.0000,0.0000 0.0000", "v 13.0000,0.0000 0.0000", "v 14.0000,2.0000 0.0000",
        "v 14.0000,8.0000 0.0000"}},
  };
  for (const JoinCase& c : cases) {
    clear();
    const ObjectId p = polyline(c.polyline);
    const ObjectId l = line(c.line0, c.line1);
    // Emptied for each case so that a failure shows just the messages of that case.
    printed_text().clear();
    ASSERT_EQ(corner_line_and_segment(l, c.line_pick, p, c.segment_pick, 3, c.fillet, c.segment_first), 0) << c.what;
    EXPECT_EQ(drawing(), c.expected) << c.what << "\n" << printed_text();
  }
}

TEST_F(FilletLineSegmentTest, RadiusZeroJoinsTheLineAtTheCornerWithoutAnArc) {
  const ObjectId p = polyline({{0, 0}, {10, 0}});
  const ObjectId l = line({14, 2, 0}, {14, 8, 0});
  g_fillet_radius = 0.0;
  ASSERT_EQ(corner_line_and_segment(l, {14, 5, 0}, p, {8, 0, 0}, 3, true, false), 0);
  // Both tangent points fall on the corner (14, 0), which has to appear as one vertex with no
  // bulge, not as two equal ones.
  EXPECT_EQ(drawing(), (std::vector<std::string>{"P 0", "v 0.0000,0.0000 0.0000", "v 14.0000,0.0000 0.0000",
                                                 "v 14.0000,8.0000 0.0000"}));
}

TEST_F(FilletLineSegmentTest, WithoutTrimmingOnlyTheArcIsAdded) {
  const ObjectId p = polyline({{0, 0}, {10, 0}, {10, 10}});
  const ObjectId l = line({4, 3, 0}, {4, 8, 0});
  const std::vector<std::string> before = drawing();
  ASSERT_EQ(corner_line_and_segment(l, {4, 6, 0}, p, {7, 0, 0}, 0, true, false), 0);
  std::vector<std::string> expected = before;
  // With trim code 0 the line and the polyline stay as they were and the arc follows as a separate
  // entity. Its centre is one radius from x = 4 and from y = 0, at (5, 1).
  expected.push_back("A 5.0000,1.0000 1.0000");
  EXPECT_EQ(drawing(), expected);
}

TEST_F(FilletLineSegmentTest, RefusedPairsChangeNothing) {
  struct Case {
    const char* what;
    uint16_t flags;
    Point3 line0, line1;
    bool fillet;
    // Only part of the message need match; it is searched for within the printed text.
    const char* said;
  } cases[] = {
      {"curve-fitted", 0x02, {4, 3, 0}, {4, 8, 0}, true, "A fitted polyline cannot be filleted with a line."},
      {"spline-fitted", 0x04, {4, 3, 0}, {4, 8, 0}, false, "A fitted polyline cannot be chamfered with a line."},
      {"out of the plane", 0, {4, 3, 1}, {4, 8, 1}, true, "The line does not lie in the plane of the polyline."},
      {"parallel to every segment", 0, {0, 3, 0}, {6, 3, 0}, true, "The line meets no segment"},
      {"a closed polyline", 0x01, {4, 3, 0}, {4, 8, 0}, true, "These objects cannot be filleted together."},
  };
  for (const Case& c : cases) {
    clear();
    // The line y = 3 would meet the vertical segment at x = 10, so the parallel case needs a
    // polyline without it.
    const std::vector<V> shape = c.flags == 0 && std::string(c.what) == "parallel to every segment"
                                     ? std::vector<V>{{0, 0}, {10, 0}}
                                     : std::vector<V>{{0, 0}, {10, 0}, {10, 10}};
    const ObjectId p = polyline(shape, c.flags);
    const ObjectId l = line(c.line0, c.line1);
    // Taken after both objects are in place, so any change made by the refused command shows up.
    const std::vector<std::string> before = drawing();
    printed_text().clear();
    corner_line_and_segment(l, c.line1, p, {7, 0, 0}, 3, c.fillet, false);
    EXPECT_NE(printed_text().find(c.said), std::string::npos) << c.what << ": " << printed_text();
    EXPECT_EQ(drawing(), before) << c.what;
  }
  // The same line and an open, plain polyline are joined.
  clear();
  // The control: the coordinates of the fitted cases with flags 0, which shows that it was the
  // flag that caused the refusal.
  const ObjectId p = polyline({{0, 0}, {10, 0}, {10, 10}});
  const ObjectId l = line({4, 3, 0}, {4, 8, 0});
  ASSERT_EQ(corner_line_and_segment(l, {4, 6, 0}, p, {7, 0, 0}, 3, true, false), 0);
  // One header and five vertices: (4, 8), (4, 1), (5, 0), (10, 0) and (10, 10).
  EXPECT_EQ(drawing().size(), 6u);
}

TEST_F(FilletLineSegmentTest, ARadiusTooLargeForTheSegmentIsRefused) {
  // The arc's tangent point would lie past the segment's far vertex.
  const ObjectId p = polyline({{0, 0}, {3, 0}, {3, 5}});
  const ObjectId l = line({1, 2, 0}, {1, 8, 0});
  // The corner is at (1, 0), so radius 4 would put the tangent point at x = 5, past the vertex at
  // x = 3.
  g_fillet_radius = 4.0;
  const std::vector<std::string> before = drawing();
  printed_text().clear();
  corner_line_and_segment(l, {1, 5, 0}, p, {2, 0, 0}, 3, true, false);
  EXPECT_EQ(drawing(), before) << printed_text();
  EXPECT_FALSE(printed_text().empty());
  // Now the tangent point is at x = 2, inside the segment, and the same picks succeed.
  g_fillet_radius = 1.0;
  ASSERT_EQ(corner_line_and_segment(l, {1, 5, 0}, p, {2, 0, 0}, 3, true, false), 0);
  EXPECT_NE(drawing(), before);
}

// keep_notified is a plain function with no place for state, so it and the test share the list
// through this accessor.
std::vector<ObjectId>& notified() {
  static std::vector<ObjectId> ids;
  return ids;
}
void keep_notified(ObjectId id, int) { notified().push_back(id); }

TEST_F(FilletLineSegmentTest, HatchesBoundToTheChangedObjectsAreToldOnlyWhenTheyChange) {
  // The hook is global and is set back to null at the end, so that later tests do not go on
  // recording.
  g_hatch_link_hooks.notify_if_hatch_linked = keep_notified;
  struct Case {
    const char* what;
    int trim_code;
    bool segments;  // two segments of one polyline, else a line and a segment
    bool told;
  } cases[] = {
      {"line joined into the polyline", 3, false, true},
      {"line and segment, trim off", 0, false, false},
      {"two segments trimmed", 3, true, true},
      {"two segments, trim off", 0, true, false},
  };
  for (const Case& c : cases) {
    clear();
    // Emptied after clear(), so that ids reported while erasing the previous case cannot be
    // counted as this one's.
    notified().clear();
    const ObjectId p = polyline({{0, 0}, {10, 0}, {10, 10}});
    if (c.segments) {
      ASSERT_EQ(corner_two_segments(p, {5, 0, 0}, p, {10, 5, 0}, c.trim_code, true), 0) << c.what;
      // Both segments belong to the same polyline, which must be reported once and not once per
      // segment.
      EXPECT_EQ(notified(), c.told ? std::vector<ObjectId>{p} : std::vector<ObjectId>{}) << c.what;
    } else {
      const ObjectId l = line({4, 3, 0}, {4, 8, 0});
      ASSERT_EQ(corner_line_and_segment(l, {4, 6, 0}, p, {7, 0, 0}, c.trim_code, true, false), 0) << c.what;
      // Order and count both matter here: the polyline first, then the line that was taken into
      // it. With trimming off neither object changes, so nothing is reported.
      EXPECT_EQ(notified(), c.told ? (std::vector<ObjectId>{p, l}) : std::vector<ObjectId>{}) << c.what;
    }
  }
  g_hatch_link_hooks.notify_if_hatch_linked = nullptr;
}

}  // namespace
}  // namespace tracery
