/*
 * Feeds the ellipse command queued answers and reads the resulting entities back from the drawing.
 * With g_ellipse_setting at 0 the command makes true ellipses and elliptical arcs; with 1 it makes
 * a polyline instead. Runs within one test add to the same drawing, so the tests check the total
 * count or look at the last ellipse made. Where the answers run out before the command has what it
 * needs, nothing may be added.
 */
#include "commands/create/ellipse_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge/entity_cursor.h"
#include "core/new_entity.h"
#include "entities/ellipse_entity.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

// The major axis is a half axis, a vector from the centre to one end, and the ratio is the other
// half axis divided by it.
struct Shape {
  Point3d centre;
  Vector3d major;
  double ratio;
};

class EllipseCommandTest : public DrawingTest {
 protected:
  // The setting is a global that outlives the test, so it goes back to 0 even when a failed
  // assertion leaves a test early. Otherwise later tests would get polylines.
  void TearDown() override {
    g_ellipse_setting = 0;
    DrawingTest::TearDown();
  }
  // A command that stops early can leave answers in the queue, and the next run would take them as
  // its own. They are dropped first.
  void run(std::initializer_list<const char*> list) {
    testing::queued_answers().clear();
    answers(list);
    ellipse_command();
  }
  // The ellipses of the drawing, in order.
  static std::vector<Shape> ellipses() {
    std::vector<Shape> out;
    // Walks the whole drawing and keeps only true ellipses; a polyline form fails the cast and is
    // passed over. The values are copied out while the entity is current.
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (const auto* e = dynamic_cast<const EllipseFacade*>(g_current_entity.object))
        out.push_back({e->center(), e->majorAxis(), e->radiusRatio()});
    close_current_entity();
    return out;
  }
};

struct Case {
  const char* what;
  std::vector<const char*> answers;
  Point3d centre;
  Vector3d major;
  double ratio;
};

TEST_F(EllipseCommandTest, EachFormGivesItsEllipse) {
  // For the axis from (0,0) to (8,0) the centre is (4,0) and the half axis 4, pointing to the end
  // given first; the other half axis 2 gives 2/4. A point answer counts by its distance from the
  // centre, so (4,1) gives 1/4. A rotation gives its cosine as the ratio, 0.5 for 60 degrees.
  const Case cases[] = {
      {"axis ends and other half axis", {"0,0", "8,0", "2"}, Point3d(4, 0, 0), Vector3d(-4, 0, 0), 0.5},
      {"other half axis by a point", {"0,0", "8,0", "4,1"}, Point3d(4, 0, 0), Vector3d(-4, 0, 0), 0.25},
      {"centre and axis end", {"C", "6,5", "6,7", "1"}, Point3d(6, 5, 0), Vector3d(0, 2, 0), 0.5},
      {"rotation 60 degrees", {"C", "0,0", "4,0", "R", "60"}, Point3d(0, 0, 0), Vector3d(4, 0, 0), 0.5},
      // the other axis longer than the first: it becomes the major one
      {"longer other axis", {"C", "0,0", "1,0", "2"}, Point3d(0, 0, 0), Vector3d(0, 2, 0), 0.5},
  };
  size_t made = 0;
  for (const Case& c : cases) {
    // Runs the command once with no answers at all. That run must add nothing, since the count
    // below allows just one new ellipse per case.
    run(std::initializer_list<const char*>());
    for (const char* a : c.answers) testing::queued_answers().emplace_back(a);
    ellipse_command();
    const std::vector<Shape> all = ellipses();
    ASSERT_EQ(all.size(), ++made) << c.what;
    const Shape& s = all.back();
    EXPECT_NEAR(s.centre.x, c.centre.x, 1e-9) << c.what;
    EXPECT_NEAR(s.centre.y, c.centre.y, 1e-9) << c.what;
    EXPECT_NEAR(s.major.x, c.major.x, 1e-9) << c.what;
    EXPECT_NEAR(s.major.y, c.major.y, 1e-9) << c.what;
    EXPECT_NEAR(s.ratio, c.ratio, 1e-9) << c.what;
  }
}

TEST_F(EllipseCommandTest, AZeroAxisOrACancelMakesNothing) {
  // The first list has an axis of no length, and the second a rotation of 90 degrees, whose cosine
  // leaves no width. The next two end before the shape is complete, and the last uses the
  // isocircle keyword without isometric snap.
  const std::vector<std::vector<const char*>> none = {
      {"0,0", "0,0", "1"}, {"0,0", "4,0", "R", "90"}, {"C", "1,1"}, {"0,0"}, {"I"}};
  for (const auto& list : none) {
    testing::queued_answers().clear();
    for (const char* a : list) testing::queued_answers().emplace_back(a);
    ellipse_command();
    EXPECT_TRUE(ellipses().empty()) << list.size() << " " << list[0];
  }
  // The same steps with good values do make one.
  run({"0,0", "4,0", "R", "45"});
  EXPECT_EQ(ellipses().size(), 1u);
}

// The arc keyword asks the ellipse as before, then the directions from the centre of the arc's
// two ends: the points of the ellipse that lie in those directions bound it, counter-clockwise.
TEST_F(EllipseCommandTest, TheArcOptionCutsTheEllipseBetweenTwoDirectionsFromItsCentre) {
  struct ArcCase {
    const char* what;
    std::vector<const char*> answers;
    Point3d start_point, end_point;
    bool closed;
  };
  // Half axes 4 along x and 2 along y about (1, 1).
  const ArcCase cases[] = {
      {"upper half by typed angles", {"A", "C", "1,1", "5,1", "2", "0", "180"}, Point3d(5, 1, 0), Point3d(-3, 1, 0), false},
      {"by axis ends, a quarter by picked points",
       {"A", "-3,1", "5,1", "2", "9,1", "1,7"},
       Point3d(5, 1, 0),
       Point3d(1, 3, 0),
       false},
      // 45 degrees meets the ellipse where x - 1 = y - 1 = 4 * 2 / sqrt(20), not at parameter 45
      {"a direction between the axes", {"A", "C", "1,1", "5,1", "2", "45", "90"}, Point3d(1 + 8 / std::sqrt(20.0), 1 + 8 / std::sqrt(20.0), 0), Point3d(1, 3, 0), false},
      {"the other axis longer", {"A", "C", "1,1", "1,3", "4", "90", "270"}, Point3d(1, 3, 0), Point3d(1, -1, 0), false},
      {"equal directions: the whole ellipse", {"A", "C", "1,1", "5,1", "2", "30", "30"}, Point3d(), Point3d(), true},
  };
  // Counts the ellipses expected so far. It must rise by one with each case, and it is used again
  // after the loop to show that the last two runs added none.
  size_t made = 0;
  for (const ArcCase& c : cases) {
    testing::queued_answers().clear();
    for (const char* a : c.answers) testing::queued_answers().emplace_back(a);
    ellipse_command();
    rewind_entity_iterator();
    const EllipseFacade* last = nullptr;
    size_t count = 0;
    while (next_entity() == 0)
      if (const auto* e = dynamic_cast<const EllipseFacade*>(g_current_entity.object)) last = e, ++count;
    ASSERT_EQ(count, ++made) << c.what;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->ellipseImpl()->isClosed(), c.closed ? 1 : 0) << c.what;
    if (!c.closed) {
      // Points are compared rather than parameters, because the two differ between the axes: the
      // direction of 45 degrees on this ellipse has the parameter atan(4/2), about 63.4 degrees.
      // For picked points only the direction matters, so (9,1) and (1,7) may lie well off the
      // curve.
      const Point3d s = last->pointAt(last->startParameter()), e = last->pointAt(last->endParameter());
      EXPECT_NEAR(s.x, c.start_point.x, 1e-9) << c.what;
      EXPECT_NEAR(s.y, c.start_point.y, 1e-9) << c.what;
      EXPECT_NEAR(e.x, c.end_point.x, 1e-9) << c.what;
      EXPECT_NEAR(e.y, c.end_point.y, 1e-9) << c.what;
    }
    close_current_entity();
  }
  // A cancel at the arc's angles makes nothing; the polyline form has no arc keyword.
  run({"A", "C", "1,1", "5,1", "2", "0"});
  g_ellipse_setting = 1;
  run({"A", "C", "1,1", "5,1", "2"});
  g_ellipse_setting = 0;
  EXPECT_EQ(ellipses().size(), made);
}

TEST_F(EllipseCommandTest, AnIsometricCircleLiesAlongItsPlanesAxis) {
  ViewportRecord view{};
  ViewportRecord* const kept = g_current_viewport;
  // The viewport is a local of this test, so the pointer kept above must be put back before the
  // test returns.
  g_current_viewport = &view;
  g_current_viewport->snap_style = 1;
  const double angles[3] = {120.0, 0.0, 60.0};
  for (int plane = 0; plane < 3; ++plane) {
    g_current_viewport->isometric_plane = static_cast<int16_t>(plane);
    // The third plane is answered by a diameter of 4 instead of a radius of 2, so all three planes
    // must give the same size.
    if (plane == 2) run({"I", "0,0", "D", "4"});
    else run({"I", "0,0", "2"});
    const Shape s = ellipses().back();
    const double length = std::sqrt(s.major.x * s.major.x + s.major.y * s.major.y);
    // The radius is measured along the isometric axes, not the ellipse's own. Half axes of 2 *
    // sqrt(1.5), about 2.449, and 1.414 put the curve exactly 2 from the centre at 30 degrees to
    // the major axis.
    EXPECT_NEAR(length, 2.0 * std::sqrt(1.5), 1e-9) << plane;
    EXPECT_NEAR(s.ratio, 1.0 / std::sqrt(3.0), 1e-9) << plane;
    EXPECT_NEAR(std::atan2(s.major.y, s.major.x), angles[plane] * kPi / 180.0, 1e-9) << plane;
  }
  g_current_viewport->snap_style = 0;
  g_current_viewport->isometric_plane = 0;
  // Outside isometric snap the isocircle keyword is no answer.
  run({"I", "0,0", "2"});
  // The three are those from the loop, one per plane; the run just above added none.
  EXPECT_EQ(ellipses().size(), 3u);
  g_current_viewport = kept;
}

TEST_F(EllipseCommandTest, ThePolylineFormHasEightVerticesWithTangentsBetweenTheAxisEnds) {
  g_ellipse_setting = 1;
  run({"C", "0,0", "4,0", "2"});
  EXPECT_TRUE(ellipses().empty());
  std::vector<int> types;
  std::vector<Point3> at;
  std::vector<uint16_t> flags;
  std::vector<double> tangents;
  int header_flags = 0;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    types.push_back(g_current_entity.type);
    if (g_current_entity.type == kCorePolyline) header_flags = g_current_entity.polyline_flags;
    if (g_current_entity.type == kCoreVertex) {
      at.push_back(g_entity_point2);
      flags.push_back(g_current_entity.vertex_flags);
      tangents.push_back(g_current_entity.tangent_direction);
    }
  }
  close_current_entity();
  // One polyline header, eight vertices and one closing record, in that order, with nothing else
  // in the drawing.
  EXPECT_EQ(types, (std::vector<int>{19, 20, 20, 20, 20, 20, 20, 20, 20, 17}));
  EXPECT_EQ(header_flags & 1, 1);
  ASSERT_EQ(at.size(), 8u);
  const double s = std::sqrt(0.5);
  // The vertices lie at parameters 45 degrees apart, at (4 cos t, 2 sin t), starting from the axis
  // end that was typed. At 45 degrees that is about (2.83, 1.41).
  const double want[8][2] = {{4, 0}, {4 * s, 2 * s}, {0, 2}, {-4 * s, 2 * s}, {-4, 0}, {-4 * s, -2 * s}, {0, -2}, {4 * s, -2 * s}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(at[i].x, want[i][0], 1e-9) << i;
    EXPECT_NEAR(at[i].y, want[i][1], 1e-9) << i;
    // Vertices with an odd index lie between the axis ends and carry the flag value 2; the axis
    // ends carry none.
    EXPECT_EQ(flags[i], i % 2 ? 2 : 0) << i;
  }
  // The tangent at parameter 45 degrees runs along (-4, 2) s.
  EXPECT_NEAR(tangents[1], std::atan2(2.0, -4.0), 1e-9);
  // Vertex 5 lies opposite vertex 1, so its tangent is turned by half a turn: about 153.4 + 180 =
  // 333.4 degrees. The sum is normalized before it is compared with the stored angle.
  EXPECT_NEAR(tangents[5], normalize_angle(std::atan2(2.0, -4.0) + kPi), 1e-9);
}

}  // namespace
}  // namespace tracery
