// Selection at the edges of what it takes: ends lying exactly on a window's edge pixels and a
// closed polyline met only by its closing segment.
#include <gtest/gtest.h>

#include <vector>

#include "selection/object_selection.h"
#include "selection/selection_methods.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_scripted_answers;
using testing::g_selection_output;

class SelectionEdgesTest : public SelectionTest {
 protected:
  static ObjectId appended() {
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  // A polyline through the points: header, vertices, sequence end.
  static ObjectId polyline(std::initializer_list<Point3> points, bool closed) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = closed ? 1 : 0;
    const ObjectId header = appended();
    for (const Point3& p : points) {
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      appended();
    }
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreSequenceEnd;
    appended();
    return header;
  }
  // A polyline of the flags in the plane of the normal at the elevation.
  static ObjectId planePolyline(std::initializer_list<Point3> points, const Vector3& normal, double elevation,
                                uint16_t flags) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    g_current_entity.extrusion = normal;
    g_current_entity.elevation = elevation;
    const ObjectId header = appended();
    for (const Point3& p : points) {
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      appended();
    }
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreSequenceEnd;
    appended();
    return header;
  }
  int select(std::initializer_list<const char*> list) {
    answers(list);
    return select_objects_flags(0, nullptr, kDefaultSelectionMask);
  }
};

// The display points are ten per unit: a line from (1,1) to (3,1) has its ends at pixels 10 and
// 30 of row 10. A window holds what lies on its edge pixels; one pixel in, it holds nothing.
TEST_F(SelectionEdgesTest, AWindowHoldsEndsLyingExactlyOnItsEdges) {
  const ObjectId a = line(1, 1, 3, 1);
  const struct {
    const char* name;
    const char* from;
    const char* to;
    bool found;
  } cases[] = {
      {"right edge on the end", "0.5,0.5", "3,1.5", true},
      {"left edge on the end", "1,0.5", "3.5,1.5", true},
      {"lower edge on the line", "0.5,1", "3.5,1.5", true},
      {"upper edge on the line", "0.5,0.5", "3.5,1", true},
      {"right edge one pixel short", "0.5,0.5", "2.9,1.5", false},
      {"left edge one pixel past", "1.1,0.5", "3.5,1.5", false},
      {"upper edge one pixel under", "0.5,0.5", "3.5,0.9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(select({"W", c.from, c.to, ""}), c.found ? 1 : 0) << g_selection_output;
    if (c.found) {
      EXPECT_EQ(previous(), std::vector<ObjectId>{a});
    }
  }
}

// A triangle from (1,1) to (5,1) to (5,4): its closing segment runs from (5,4) back to (1,1).
// Closed, it is found through that segment alone; open, the same places miss it.
TEST_F(SelectionEdgesTest, AClosedThreeVertexPolylineIsFoundThroughItsClosingSegment) {
  const ObjectId closed = polyline({{1, 1, 0}, {5, 1, 0}, {5, 4, 0}}, true);
  const ObjectId open = polyline({{11, 1, 0}, {15, 1, 0}, {15, 4, 0}}, false);
  const struct {
    const char* name;
    std::vector<const char*> answers;
    std::vector<ObjectId> found;
  } cases[] = {
      {"pick on the closing segment", {"3,2.5", ""}, {closed}},
      {"crossing over the closing segment", {"C", "2.5,2", "3.5,3", ""}, {closed}},
      {"fence across the closing segment", {"F", "2,3", "3,1.5", "", ""}, {closed}},
      {"pick where the open one would close", {"13,2.5", ""}, {}},
      {"crossing where the open one would close", {"C", "12.5,2", "13.5,3", ""}, {}},
      {"pick on the open one's first segment", {"13,1", ""}, {open}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_scripted_answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(select_objects_default(0, nullptr), static_cast<int>(c.found.size())) << g_selection_output;
    if (!c.found.empty()) {
      EXPECT_EQ(previous(), c.found);
    }
  }
}

// Without a view, the vectors come from the geometry, each curve in its own plane: a 2D polyline
// of the normal (0, 0, -1) lies mirrored in x, one of the normal (1, 0, 0) stands in the plane
// x = its elevation.
TEST_F(SelectionEdgesTest, PolylinesAndCirclesAreFoundInTheirOwnPlanes) {
  const ObjectId below = planePolyline({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}}, {0, 0, -1}, 2.0, 0);
  const ObjectId upright = planePolyline({{11, 1, 0}, {13, 1, 0}}, {1, 0, 0}, 20.0, 0);
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.centre = {5.0, -10.0, 0.0};
  g_current_entity.radius = 1.0;
  g_current_entity.extrusion = {0.0, 0.0, -1.0};
  const ObjectId circle = appended();
  const struct {
    const char* name;
    const char* pick;
    std::vector<ObjectId> found;
  } cases[] = {
      {"mirrored polyline", "-2,1", {below}},
      {"mirrored polyline's second segment", "-3,2", {below}},
      {"where the mirrored one's points lie as kept", "2,1", {}},
      {"upright polyline", "20,12", {upright}},
      {"where the upright one's points lie as kept", "12,1", {}},
      {"mirrored circle", "-4,-10", {circle}},
      {"where the mirrored circle's centre lies as kept", "6,-10", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_scripted_answers.assign({c.pick, ""});
    EXPECT_EQ(select_objects_default(0, nullptr), static_cast<int>(c.found.size())) << g_selection_output;
    if (!c.found.empty()) {
      EXPECT_EQ(previous(), c.found);
    }
  }
}

}  // namespace
}  // namespace tracery
