/*
 * Places markers along lines, circles, arcs and polylines, either by dividing the curve into equal
 * parts or by stepping off a fixed length, and compares positions, directions and the return code.
 * Each test first appends an entity to the fixture's drawing and keeps its id. The marker
 * calculation takes no id: it works on the current entity, so a seek must come before it and a
 * close after it.
 */
#include "commands/create/divide_measure_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/create/closed_shape_commands.h"
#include "core/current_entity.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

class CurveMarkersTest : public DrawingTest {
 protected:
  // The type is set first, then the points, then the entity is appended. The id is read last,
  // because it belongs to the entity just appended.
  ObjectId line(const Point3& a, const Point3& b) {
    begin_entity(kCoreLine);
    g_entity_point1 = a;
    g_entity_point2 = b;
    EXPECT_EQ(append_current_entity(), 0);
    return g_current_entity_id;
  }
  // The two angles are in radians and are used only when arc is true.
  ObjectId circle(const Point3& c, double r, bool arc = false, double start = 0.0, double end = 0.0) {
    begin_entity(arc ? kCoreArc : kCoreCircle);
    g_entity_centre = c;
    g_entity_radius = r;
    if (arc) {
      g_entity_start_angle = start;
      g_current_entity.end_angle = end;
    }
    EXPECT_EQ(append_current_entity(), 0);
    return g_current_entity_id;
  }
  // With divide set to 1, value is the number of parts; with 0 it is the length of one step. The
  // return code is handed out only if the caller asks for it, so most tests judge by the points
  // alone.
  static std::vector<Point3> markers(ObjectId id, int divide, double value, bool from_start = true, int* rc = nullptr) {
    seek_current_entity(id);
    std::vector<Point3> out;
    const int result = curve_marker_points(divide, value, from_start, &out);
    if (rc) *rc = result;
    close_current_entity();
    return out;
  }
};

// The size check stops this helper before it could index past the end of the shorter list, but the
// calling test goes on. Heights are not compared.
void expect_points(const std::vector<Point3>& got, const std::vector<Point3>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " " << i;
  }
}

TEST_F(CurveMarkersTest, DividingAnOpenCurveGivesOneMarkerFewerThanPartsAClosedOneAsMany) {
  expect_points(markers(line({0, 0, 0}, {10, 0, 0}), 1, 5), {{2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}}, "line");
  const std::vector<Point3> round = markers(circle({0, 0, 0}, 2), 1, 4);
  expect_points(round, {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, {0, -2, 0}}, "circle from the snap angle");
  expect_points(markers(circle({0, 0, 0}, 1, true, 0.0, kPi), 1, 2), {{0, 1, 0}}, "half arc");
}

TEST_F(CurveMarkersTest, MarkingOffStartsFromTheEndNearerThePick) {
  const ObjectId id = line({0, 0, 0}, {10, 0, 0});
  // The steps are laid back from x = 10 to 7, 4 and 1, yet the markers are listed in the order of
  // the line's own direction.
  expect_points(markers(id, 0, 3, true), {{3, 0, 0}, {6, 0, 0}, {9, 0, 0}}, "from the start");
  expect_points(markers(id, 0, 3, false), {{1, 0, 0}, {4, 0, 0}, {7, 0, 0}}, "from the end");
  // An arc from 0 to 90 degrees of radius 2: steps of pi/4 in length are 22.5 degrees.
  const std::vector<Point3> arc = markers(circle({0, 0, 0}, 2, true, 0.0, kPi / 2), 0, kPi / 4, false);
  // The arc is pi long, so exactly four steps fit. Counted back from 90 degrees they fall at 67.5,
  // 45, 22.5 and 0, and the last one, on the arc's start, still counts.
  ASSERT_EQ(arc.size(), 4u);
  EXPECT_NEAR(std::atan2(arc[0].y, arc[0].x), 0.0, 1e-9);
  EXPECT_NEAR(std::atan2(arc[3].y, arc[3].x), 3 * kPi / 8, 1e-9);
}

TEST_F(CurveMarkersTest, ALengthBeyondTheCurveLeavesNothingToMark) {
  int rc = 0;
  EXPECT_TRUE(markers(line({0, 0, 0}, {10, 0, 0}), 0, 20, true, &rc).empty());
  // A step longer than the curve is reported by this code as well as by the empty list.
  EXPECT_EQ(rc, 14);
  // A step exactly as long as the line still fits once, so the far end gets a marker and the call
  // succeeds.
  EXPECT_EQ(markers(line({0, 0, 0}, {10, 0, 0}), 0, 10, true, &rc).size(), 1u);
  EXPECT_EQ(rc, 0);
}

TEST_F(CurveMarkersTest, APolylineIsWalkedAlongItsStraightAndBulgedSegments) {
  // The donut's polyline: two half circles of radius 1 about the origin, closed.
  g_donut_inside_diameter = 2.0;
  g_donut_outside_diameter = 2.0;
  // The empty answers accept the two diameters set above, "0,0" places one ring, and the last
  // empty answer ends the command. With equal diameters the ring has no width and is a plain
  // circle of radius 1.
  answers({"", "", "0,0", ""});
  donut_command();
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity.type, kCorePolyline);
  const ObjectId ring = g_current_entity_id;
  close_current_entity();
  // Each part is a quarter of the ring, pi/2 long. The third marker falls on the joint between the
  // two half circles, so the walk must carry its distance over from one segment to the next.
  const std::vector<Point3> points = markers(ring, 1, 4);
  expect_points(points, {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}}, "ring from its first vertex");
}

// The direction of the curve at each marker, the way the walk runs: what aligned block markers
// are turned by.
TEST_F(CurveMarkersTest, EachMarkerHasTheCurvesDirectionAtItsPoint) {
  g_donut_inside_diameter = 2.0;
  g_donut_outside_diameter = 2.0;
  answers({"", "", "0,0", ""});
  donut_command();
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  const ObjectId ring = g_current_entity_id;
  close_current_entity();
  struct Case {
    const char* what;
    ObjectId id;
    int divide;
    double value;
    bool from_start;
    std::vector<double> degrees;
  };
  // Building the table already appends the lines, circles and arcs, and the loop then seeks each
  // by its id. Measuring from the far end does not turn the direction round: the line from x = 4
  // to 0 still reports 180 degrees. On the circle the marker at angle 0 has the tangent 90.
  const Case cases[] = {
      {"rising line", line({0, 0, 0}, {3, 3, 0}), 1, 3, true, {45, 45}},
      {"line marked off from its far end", line({4, 0, 0}, {0, 0, 0}), 0, 1, false, {180, 180, 180, 180}},
      {"circle", circle({0, 0, 0}, 2), 1, 4, true, {90, 180, 270, 0}},
      {"arc", circle({0, 0, 0}, 1, true, 0.0, kPi), 1, 2, true, {180}},
      // counter-clockwise half circles from (-1, 0) through (0, -1)
      {"ring", ring, 1, 4, true, {270, 0, 90, 180}},
  };
  for (const Case& c : cases) {
    seek_current_entity(c.id);
    std::vector<Point3> points;
    std::vector<double> angles;
    ASSERT_EQ(curve_marker_points(c.divide, c.value, c.from_start, &points, &angles), 0) << c.what;
    close_current_entity();
    ASSERT_EQ(angles.size(), c.degrees.size()) << c.what;
    ASSERT_EQ(points.size(), angles.size()) << c.what;
    for (size_t i = 0; i < angles.size(); ++i) {
      const double want = c.degrees[i] * kPi / 180.0;
      // Compared as directions: 0 and a full turn are the same.
      EXPECT_NEAR(std::cos(angles[i]), std::cos(want), 1e-9) << c.what << " " << i;
      EXPECT_NEAR(std::sin(angles[i]), std::sin(want), 1e-9) << c.what << " " << i;
    }
  }
}

}  // namespace
}  // namespace tracery
