/*
 * Drives the polygon and donut commands with queued typed answers and checks the closed polylines
 * they leave in the drawing. The fixture's polylines() rebuilds these from the entity stream, and
 * expect_vertices() compares them corner by corner, so the starting corner and the winding are
 * tested as well as the shape. The side count and the two diameters live in globals that outlast a
 * command, which is why some tests run a command twice or read those globals afterwards. The
 * polygon tests also check that the preview marker is back at zero, whether the command finished
 * or was cancelled.
 */
#include "commands/create/closed_shape_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "core/new_entity.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

struct Vertex {
  double x, y, bulge, width;
};

// Holds a polyline's header values and the vertices that followed it; default_width is the
// header's start width, while each Vertex has a width of its own.
struct Polyline {
  int flags = 0;
  double default_width = 0.0;
  std::vector<Vertex> vertices;
};

class ClosedShapeTest : public DrawingTest {
 protected:
  // Every polyline of the drawing, in order, with its vertices.
  static std::vector<Polyline> polylines() {
    // A vertex belongs to the last polyline header seen, so this relies on the iterator giving a
    // header before its vertices; a vertex with no header before it is dropped.
    std::vector<Polyline> out;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      if (g_current_entity.type == kCorePolyline)
        out.push_back({g_current_entity.polyline_flags, g_current_entity.start_width, {}});
      else if (g_current_entity.type == kCoreVertex && !out.empty())
        out.back().vertices.push_back(
            {g_entity_point2.x, g_entity_point2.y, g_current_entity.bulge, g_current_entity.vertex_start_width});
    }
    close_current_entity();
    return out;
  }
};

void expect_vertices(const Polyline& got, const std::vector<Vertex>& want, const std::string& what) {
  EXPECT_EQ(got.flags & 1, 1) << what << ": closed";
  // The sizes must agree before the loop indexes both lists. A failure here leaves only this
  // helper, so the calling test runs on.
  ASSERT_EQ(got.vertices.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got.vertices[i].x, want[i].x, 1e-9) << what << " vertex " << i;
    EXPECT_NEAR(got.vertices[i].y, want[i].y, 1e-9) << what << " vertex " << i;
    EXPECT_NEAR(got.vertices[i].bulge, want[i].bulge, 1e-12) << what << " vertex " << i;
    EXPECT_NEAR(got.vertices[i].width, want[i].width, 1e-12) << what << " vertex " << i;
  }
}

// Half the side of a triangle with circumradius 2: 2 * cos(30 degrees) = sqrt(3), with the lower
// corners at y = -2 * sin(30 degrees) = -1.
const double kR3 = std::sqrt(3.0);

struct PolygonCase {
  const char* what;
  std::vector<const char*> answers;
  std::vector<Vertex> corners;
};

const PolygonCase kPolygonCases[] = {
    {"inscribed triangle: a corner on top", {"3", "0,0", "I", "2"}, {{0, 2, 0, 0}, {-kR3, -1, 0, 0}, {kR3, -1, 0, 0}}},
    {"inscribed square: a horizontal top edge",
     {"4", "0,0", "I", "@1.4142135623730951<45"},
     // the radius picked as a point: its angle places the first corner
     {{1, 1, 0, 0}, {-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 0, 0}}},
    {"inscribed square, typed radius", {"4", "1,1", "", "1.4142135623730951"},
     {{0, 2, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}}},
    {"circumscribed square: the radius reaches the edges", {"4", "0,0", "C", "1"},
     {{-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 0, 0}, {1, 1, 0, 0}}},
    {"circumscribed by a point: the point is an edge's middle", {"4", "0,0", "C", "0,1"},
     {{-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 0, 0}, {1, 1, 0, 0}}},
    {"square by edge lies left of E->Q", {"4", "E", "0,0", "2,0"},
     {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}, {0, 2, 0, 0}}},
    {"triangle by a downward edge lies east, left of E->Q", {"3", "E", "0,0", "0,-2"},
     {{0, 0, 0, 0}, {0, -2, 0, 0}, {kR3, -1, 0, 0}}},
};

TEST_F(ClosedShapeTest, PolygonCornersForEachConstruction) {
  for (const PolygonCase& c : kPolygonCases) {
    // Answers left over from the previous case would otherwise be read as this polygon's side
    // count.
    testing::queued_answers().clear();
    for (const char* a : c.answers) testing::queued_answers().emplace_back(a);
    // Polygons of earlier cases stay in the drawing, so the test counts the growth and looks at
    // the last one.
    const size_t before = polylines().size();
    polygon_command();
    const std::vector<Polyline> all = polylines();
    ASSERT_EQ(all.size(), before + 1) << c.what;
    expect_vertices(all.back(), c.corners, c.what);
    EXPECT_EQ(g_polygon_preview_sides, 0) << c.what;
  }
}

TEST_F(ClosedShapeTest, PolygonSideCountOutsideThreeTo1024IsAskedAgainAndKept) {
  // 2 and 1025 lie just outside the range and are each asked again; 5 is the first count taken.
  answers({"2", "1025", "5", "0,0", "I", "1"});
  polygon_command();
  ASSERT_EQ(polylines().size(), 1u);
  EXPECT_EQ(polylines()[0].vertices.size(), 5u);
  EXPECT_EQ(g_polygon_sides, 5);
  // An empty answer keeps the count; the inscribed choice is the default too.
  answers({"", "3,0", "", "1"});
  polygon_command();
  ASSERT_EQ(polylines().size(), 2u);
  EXPECT_EQ(polylines()[1].vertices.size(), 5u);
  EXPECT_NEAR(polylines()[1].vertices[0].x, 3.0, 1e-9);
  EXPECT_NEAR(polylines()[1].vertices[0].y, 1.0, 1e-9);
}

TEST_F(ClosedShapeTest, PolygonCancelledAtAnyStepMakesNothingAndClearsThePreviewMarker) {
  // Each list runs out at a different question, and running out of answers is what cancels the
  // command.
  const std::vector<std::vector<const char*>> cancels = {{"6"}, {"6", "0,0"}, {"6", "0,0", "C"}, {"6", "E", "1,1"}};
  for (const auto& list : cancels) {
    testing::queued_answers().clear();
    for (const char* a : list) testing::queued_answers().emplace_back(a);
    polygon_command();
    EXPECT_TRUE(polylines().empty()) << list.size();
    EXPECT_EQ(g_polygon_preview_sides, 0) << list.size();
  }
}

TEST_F(ClosedShapeTest, DonutWithoutHoleIsADiscReachingTheCentre) {
  answers({"0", "4", "1,1", ""});
  donut_command();
  const std::vector<Polyline> all = polylines();
  ASSERT_EQ(all.size(), 1u);
  // Width = outside radius; the vertices a quarter diameter from the centre.
  EXPECT_DOUBLE_EQ(all[0].default_width, 2.0);
  // Diameters 0 and 4 give radii 0 and 2: the width is 2 and its centre line has radius 1, so the
  // vertices sit at x = 1 - 1 and 1 + 1. A bulge of 1 makes each segment a half circle.
  expect_vertices(all[0], {{0, 1, 1, 2}, {2, 1, 1, 2}}, "disc");
  const double inner_edge = 1.0 - all[0].vertices[0].width / 2.0;
  EXPECT_NEAR(inner_edge, 0.0, 1e-12);
}

TEST_F(ClosedShapeTest, SwappedDiametersGiveTheSameDonutAtEveryCentre) {
  // Diameters 3 and 1 give width (3 - 1) / 2 = 1 and a centre line of radius (3 + 1) / 4 = 1. The
  // empty answer ends the list of centres.
  answers({"3", "1", "0,0", "10,0", ""});
  donut_command();
  answers({"1", "3", "0,0", ""});
  donut_command();
  const std::vector<Polyline> all = polylines();
  ASSERT_EQ(all.size(), 3u);
  expect_vertices(all[0], {{-1, 0, 1, 1}, {1, 0, 1, 1}}, "swapped");
  expect_vertices(all[1], {{9, 0, 1, 1}, {11, 0, 1, 1}}, "second centre");
  expect_vertices(all[2], {{-1, 0, 1, 1}, {1, 0, 1, 1}}, "in order");
  EXPECT_DOUBLE_EQ(g_donut_inside_diameter, 1.0);
  EXPECT_DOUBLE_EQ(g_donut_outside_diameter, 3.0);
}

TEST_F(ClosedShapeTest, DonutRefusesAZeroOutsideAndANegativeInsideDiameter) {
  // -1 is refused and 0.5 becomes the inside diameter; 0 is refused and 2 becomes the outside.
  // That gives width 1.5 / 2 = 0.75 and vertices 2.5 / 4 = 0.625 from the centre.
  answers({"-1", "0.5", "0", "2", "0,0", ""});
  donut_command();
  const std::vector<Polyline> all = polylines();
  ASSERT_EQ(all.size(), 1u);
  expect_vertices(all[0], {{-0.625, 0, 1, 0.75}, {0.625, 0, 1, 0.75}}, "after refusals");
  // Cancelled at a diameter: nothing, the kept diameters unchanged.
  answers({"7"});
  donut_command();
  EXPECT_EQ(polylines().size(), 1u);
  EXPECT_DOUBLE_EQ(g_donut_inside_diameter, 0.5);
  EXPECT_DOUBLE_EQ(g_donut_outside_diameter, 2.0);
}

}  // namespace
}  // namespace tracery
