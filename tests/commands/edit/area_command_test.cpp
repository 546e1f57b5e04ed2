#include "commands/edit/area_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/undo_command.h"
#include "entities/ellipse_entity.h"
#include "foundation/math_library.h"
#include "platform/runtime_objects.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/units.h"
#include "model/undo/undo_journal.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;
using testing::queued_answers;

constexpr double kPi = 3.14159265358979323846;

struct Corner {
  double x, y, bulge;
};

// The area and perimeter of a closed path of corners, edge by edge.
void path_area(const std::vector<Corner>& path, double* area, double* perimeter) {
  *area = *perimeter = 0.0;
  for (size_t i = 0; i < path.size(); ++i) {
    const Corner& a = path[i];
    const Corner& b = path[(i + 1) % path.size()];
    add_segment_area(a.x, a.y, b.x, b.y, a.bulge, area, perimeter);
  }
}

TEST(AreaOfSegments, SquaresEitherWayAndABulgedSide) {
  struct Case {
    const char* name;
    std::vector<Corner> path;
    double area, perimeter;
  } cases[] = {
      {"counter-clockwise", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1.0, 4.0},
      {"clockwise", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, -1.0, 4.0},
      // A 2 x 2 square whose right side bows outwards as a half circle of chord 2.
      {"half circle out", {{0, 0, 0}, {2, 0, 1}, {2, 2, 0}, {0, 2, 0}}, 4.0 + kPi / 2, 6.0 + kPi},
      {"half circle in", {{0, 0, 0}, {2, 0, -1}, {2, 2, 0}, {0, 2, 0}}, 4.0 - kPi / 2, 6.0 + kPi},
      // A quarter-circle side (bulge tan 22.5 degrees) of chord 2 on the square.
      {"quarter circle out",
       {{0, 0, 0}, {2, 0, std::tan(kPi / 8)}, {2, 2, 0}, {0, 2, 0}},
       4.0 + 2.0 * (kPi / 4 - 0.5),
       6.0 + std::sqrt(2.0) * kPi / 2},
  };
  for (const Case& c : cases) {
    double area = 0.0, perimeter = 0.0;
    path_area(c.path, &area, &perimeter);
    EXPECT_NEAR(area, c.area, 1e-12) << c.name;
    EXPECT_NEAR(perimeter, c.perimeter, 1e-12) << c.name;
  }
  // Without a perimeter an arc counts by its chord only.
  double area = 0.0;
  add_segment_area(2, 0, 2, 2, 1.0, &area, nullptr);
  EXPECT_NEAR(area, 2.0, 1e-12);
}

class AreaTest : public DrawingTest {
 protected:
  static ObjectId polyline(const std::vector<Point3>& points, const std::vector<double>& bulges, uint16_t flags) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    g_current_entity.elevation = 3.0;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (size_t i = 0; i < points.size(); ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = points[i];
      g_current_entity.bulge = i < bulges.size() ? bulges[i] : 0.0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  struct Measured {
    int rc, closed, not_planar;
    double area, perimeter;
  };
  static Measured measure(ObjectId id) {
    Measured m{};
    seek_current_entity(id);
    m.rc = polyline_area(&m.area, &m.perimeter, &m.closed, &m.not_planar);
    close_current_entity();
    return m;
  }
};

TEST_F(AreaTest, PolylinesCountTheirClosingChordButOnlyAClosedOneItsLength) {
  // Closed: the square with a half-circle side from (2,0) to (2,2).
  Measured m = measure(polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 0, 0}, 0x01));
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.closed, 1);
  EXPECT_NEAR(m.area, 4.0 + kPi / 2, 1e-12);
  EXPECT_NEAR(m.perimeter, 6.0 + kPi, 1e-12);
  // Open, the same corners: the closing chord closes the area but adds no length.
  m = measure(polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {}, 0));
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.closed, 0);
  EXPECT_NEAR(m.area, 4.0, 1e-12);
  EXPECT_NEAR(m.perimeter, 6.0, 1e-12);
  // A closed polyline's last bulge is its closing arc's; an open one's closing chord stays straight.
  m = measure(polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 0, 0, 1}, 0x01));
  EXPECT_NEAR(m.area, 4.0 + kPi / 2, 1e-12);
  m = measure(polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 0, 0, 1}, 0));
  EXPECT_NEAR(m.area, 4.0, 1e-12);
  EXPECT_NEAR(m.perimeter, 6.0, 1e-12);
}

TEST_F(AreaTest, ThreeDPolylinesOffOneHeightAndMeshesHaveNoArea) {
  Measured m = measure(polyline({{0, 0, 1}, {3, 0, 1}, {3, 1, 1}}, {}, 0x08 | 0x01));
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.not_planar, 0);
  EXPECT_NEAR(m.area, 1.5, 1e-12);
  EXPECT_NEAR(m.perimeter, 4.0 + std::sqrt(10.0), 1e-12);
  m = measure(polyline({{0, 0, 1}, {3, 0, 1}, {3, 1, 2}}, {}, 0x08 | 0x01));
  EXPECT_EQ(m.not_planar, 1);
  m = measure(polyline({{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}}, {}, 0x10));
  EXPECT_EQ(m.rc, -1) << "a mesh";
}

TEST_F(AreaTest, EngineeringAndArchitecturalUnitsAddTheSquareFeet) {
  const int16_t mode = g_length_unit_mode, precision = g_length_precision;
  struct Case {
    int16_t mode;
    bool square_feet;
  } cases[] = {{kLengthDecimal, false}, {kLengthEngineering, true}, {kLengthArchitectural, true}};
  for (const Case& c : cases) {
    g_length_unit_mode = c.mode;
    g_length_precision = 4;
    printed_text().clear();
    print_area(15, 288.0, 1, 48.0);
    const std::string out = printed_text();
    EXPECT_EQ(out.rfind("Area = 288", 0), 0u) << out;
    EXPECT_EQ(out.find("square feet") != std::string::npos, c.square_feet) << out;
    if (c.square_feet) {
      EXPECT_NE(out.find("(2.0"), std::string::npos) << out;
    }
    EXPECT_NE(out.find(", Perimeter = "), std::string::npos) << out;
  }
  g_length_unit_mode = mode;
  g_length_precision = precision;
  printed_text().clear();
  print_area(16, 2.5, 0, 0.0);
  EXPECT_EQ(printed_text(), "Total area = 2.5000\n");
}

// The points of a unit square give area 1 either way round; the values are kept and undo takes
// them back to what they were before the command.
TEST_F(AreaTest, PointsOfASquareEitherWayAndUndoRestoresTheValues) {
  g_area_value = 7.0;
  g_perimeter_value = 8.0;
  set_undo_journal_recording(1);
  for (const char* order : {"ccw", "cw"}) {
    const bool ccw = std::string(order) == "ccw";
    queued_answers() = ccw ? std::deque<std::string>{"0,0", "1,0", "1,1", "0,1", ""}
                           : std::deque<std::string>{"0,0", "0,1", "1,1", "1,0", ""};
    printed_text().clear();
    record_undo_command(1, "AREA");
    area_command();
    record_undo_command(0, nullptr);
    EXPECT_NE(printed_text().find("Area = 1.0000, Perimeter = 4.0000"), std::string::npos) << printed_text();
    EXPECT_DOUBLE_EQ(g_area_value, 1.0) << order;
    EXPECT_DOUBLE_EQ(g_perimeter_value, 4.0) << order;
  }
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  EXPECT_DOUBLE_EQ(g_area_value, 1.0) << "the first run's result";
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  EXPECT_DOUBLE_EQ(g_area_value, 7.0);
  EXPECT_DOUBLE_EQ(g_perimeter_value, 8.0);
  set_undo_journal_recording(0);
  // Points off one plane give no result and leave the values.
  queued_answers() = {"0,0,0", "1,0,0", "1,1,1", ""};
  printed_text().clear();
  area_command();
  EXPECT_NE(printed_text().find("The points do not lie in one plane"), std::string::npos) << printed_text();
  EXPECT_EQ(printed_text().find("Area = "), std::string::npos);
}

// An ellipse kept only in the object model: a whole one measures its area and circumference
// when its plane is parallel to the coordinate system's (either side), a part one has no area,
// a tilted one is refused as not parallel, and an object that is no curve has none.
TEST(AreaOfObjectModelCurves, WholeEllipsesMeasureAndOthersAreRefused) {
  struct Case {
    const char* name;
    Vector3d normal, major;
    double start, end;
    int rc;
  };
  const Case cases[] = {
      {"whole", {0, 0, 1}, {2, 0, 0}, 0.0, kTwoPi, 0},
      {"flipped", {0, 0, -1}, {0, 2, 0}, 0.0, kTwoPi, 0},
      {"part", {0, 0, 1}, {2, 0, 0}, 0.0, kPi, kCurveAreaNone},
      {"tilted", {0, 1, 1}, {2, 0, 0}, 0.0, kTwoPi, kCurveAreaNotParallel},
  };
  // Ramanujan's second approximation, well within the tolerance for axes 2 and 1.
  const double h = (2.0 - 1.0) * (2.0 - 1.0) / ((2.0 + 1.0) * (2.0 + 1.0));
  const double circumference = kPi * 3.0 * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
  for (const Case& c : cases) {
    auto* ellipse = static_cast<EllipseFacade*>(create_ellipse_facade());
    ASSERT_NE(ellipse, nullptr);
    ASSERT_EQ(ellipse->ellipseImpl()->set(Point3d(5, 1, 0), c.normal, c.major, 0.5, c.start, c.end), StatusOk) << c.name;
    double area = -1.0, perimeter = -1.0;
    int closed = -1;
    EXPECT_EQ(curve_object_area(ellipse, Vector3{0, 0, 1}, &area, &perimeter, &closed), c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_NEAR(area, 2.0 * kPi, 1e-9) << c.name;
      EXPECT_NEAR(perimeter, circumference, 1e-6) << c.name;
      EXPECT_EQ(closed, 1) << c.name;
    } else {
      EXPECT_EQ(area, -1.0) << c.name << ": nothing written";
      EXPECT_EQ(perimeter, -1.0) << c.name;
    }
    delete_runtime_object(ellipse);
  }
  double area = 0.0, perimeter = 0.0;
  int closed = 0;
  EXPECT_EQ(curve_object_area(nullptr, Vector3{0, 0, 1}, &area, &perimeter, &closed), kCurveAreaNone);
}

}  // namespace
}  // namespace tracery
