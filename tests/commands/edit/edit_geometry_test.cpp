/*
 * Checks the plane geometry behind the edit commands: crossings of segments, arcs and circles,
 * mirrored normals, lengths, bulges, perpendicular feet and the sorted list of cut points. Small
 * builders make the shapes, which go straight to the routine under test. The cut-point checks
 * share global state: add_cut_point and the two collectors put nodes into the list behind
 * g_cut_points, and free_cut_points has to empty it before points of an unrelated shape go in. The
 * fixture sets the tolerances before each test and frees the list after it.
 */
#include "commands/edit/edit_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

constexpr double kPi = 3.14159265358979323846;
const Vector3 kUp{0, 0, 1};

EntityShape segment_shape(Point3 a, Point3 b) {
  EntityShape s;
  s.kind = kShapeSegment;
  s.a = a;
  s.b = b;
  return s;
}
// The radius sits in b.x, the start angle in b.y and the end angle in both b.z and end_angle, so a
// change has to write the last two alike. The centre is given in the frame of the normal, not in
// world coordinates.
EntityShape circle_shape(double cx, double cy, double r, Vector3 normal = kUp, double z = 0) {
  EntityShape s;
  s.kind = kShapeCircle;
  s.a = {cx, cy, z};
  s.b = {r, 0, 2 * kPi};
  s.end_angle = 2 * kPi;
  s.normal = normal;
  return s;
}
// Angles are in radians, counter-clockwise from start to end. The start may be the larger one:
// 3*pi/2 to pi/2 is the half turn that passes through angle 0.
EntityShape arc_shape(double cx, double cy, double r, double start, double end) {
  EntityShape s = circle_shape(cx, cy, r);
  s.kind = kShapeArc;
  s.b = {r, start, end};
  s.end_angle = end;
  return s;
}

class EditGeometryTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_edit_tolerances(10.0);
  }
  // The list is global, so points left by a test that stopped at a failed ASSERT would otherwise
  // reach the next test.
  void TearDown() override {
    free_cut_points();
    DrawingTest::TearDown();
  }
};

struct IntersectCase {
  const char* name;
  EntityShape a, b;
  // With beyond set to 1 just the crossings outside a count; with extend_b set to 1 the shape b is
  // taken to run on past its ends.
  int beyond, extend_b;
  // Compared index by index, so the order matters too: along a, as with x = -2 before x = 2 for
  // the segment through the circle.
  std::vector<Point3> expected;
};

TEST_F(EditGeometryTest, IntersectionTable) {
  // Two rows need a second look. Heights come from a: the segment climbing from z 0 to z 4 over x
  // 0 to 4 gives z = 1 at x = 1, though b lies at z 0. A normal of (0, 0, -1) mirrors x, so the
  // circle stored with centre x = -1 stands at world x = 1 and is crossed at 0 and 2.
  const IntersectCase cases[] = {
      {"segments crossing", segment_shape({0, 0, 0}, {4, 0, 0}), segment_shape({2, -1, 0}, {2, 1, 0}), 0, 0, {{2, 0, 0}}},
      {"b too short", segment_shape({0, 0, 0}, {4, 0, 0}), segment_shape({2, 1, 0}, {2, 3, 0}), 0, 0, {}},
      {"b too short but extended", segment_shape({0, 0, 0}, {4, 0, 0}), segment_shape({2, 1, 0}, {2, 3, 0}), 0, 1, {{2, 0, 0}}},
      {"beyond a", segment_shape({0, 0, 0}, {4, 0, 0}), segment_shape({6, -1, 0}, {6, 1, 0}), 1, 0, {{6, 0, 0}}},
      {"on a is not beyond", segment_shape({0, 0, 0}, {4, 0, 0}), segment_shape({2, -1, 0}, {2, 1, 0}), 1, 0, {}},
      {"parallel", segment_shape({0, 0, 0}, {4, 0, 0}), segment_shape({0, 1, 0}, {4, 1, 0}), 0, 1, {}},
      {"segment through circle", segment_shape({-5, 0, 0}, {5, 0, 0}), circle_shape(0, 0, 2), 0, 0, {{-2, 0, 0}, {2, 0, 0}}},
      {"segment into arc", segment_shape({-5, 0, 0}, {5, 0, 0}), arc_shape(0, 0, 2, -kPi / 2, kPi / 2), 0, 0, {{2, 0, 0}}},
      {"segment misses arc", segment_shape({-5, 1, 0}, {-1, 1, 0}), arc_shape(0, 0, 2, -kPi / 2, kPi / 2), 0, 0, {}},
      {"arc and circle", arc_shape(0, 0, 2, 0, kPi), circle_shape(2, 0, 2), 0, 0, {{1, std::sqrt(3.0), 0}}},
      {"circle and circle apart", circle_shape(0, 0, 1), circle_shape(5, 0, 1), 0, 0, {}},
      {"segment height along it", segment_shape({0, 0, 0}, {4, 0, 4}), segment_shape({1, -1, 0}, {1, 1, 0}), 0, 0, {{1, 0, 1}}},
      {"circle seen from below", segment_shape({-5, 0, 0}, {5, 0, 0}), circle_shape(-1, 0, 1, Vector3{0, 0, -1}), 0, 0,
       {{0, 0, 0}, {2, 0, 0}}},
  };
  for (const IntersectCase& c : cases) {
    Point3 out[2] = {};
    const int n = intersect_shapes_2d(c.a, c.b, c.beyond, c.extend_b, kUp, out);
    // This has to stop the test when the counts differ, because the loop below indexes c.expected
    // up to n.
    ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i].x, c.expected[i].x, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(out[i].y, c.expected[i].y, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(out[i].z, c.expected[i].z, 1e-9) << c.name << " " << i;
    }
  }
}

TEST_F(EditGeometryTest, FlippedArcIsTheSameArcSeenFromBelow) {
  const EntityShape a = arc_shape(1, 2, 3, 0.0, kPi / 2);
  EntityShape f;
  // Turning the normal over mirrors x, so an angle t becomes pi - t and the two ends swap roles: 0
  // to pi/2 turns into pi - pi/2 = pi/2 up to pi - 0 = pi, and the centre x goes from 1 to -1.
  ASSERT_EQ(flip_shape_normal(a, f), 1);
  EXPECT_EQ(f.normal.z, -1.0);
  EXPECT_EQ(f.a.x, -1.0);
  EXPECT_NEAR(f.b.y, kPi / 2, 1e-12);
  EXPECT_NEAR(f.end_angle, kPi, 1e-12);
  // Its middle point is the same world point.
  EXPECT_EQ(point_on_shape({1 + 3 * std::cos(kPi / 4), 2 + 3 * std::sin(kPi / 4), 0}, f), 1);
  // This point is on the full circle but at world angle pi, outside the quarter from 0 to pi/2.
  EXPECT_EQ(point_on_shape({1 - 3, 2, 0}, f), 0);
  // A return of 0 means there was nothing to flip: a segment carries no angles to mirror.
  EXPECT_EQ(flip_shape_normal(segment_shape({0, 0, 0}, {1, 0, 0}), f), 0);
}

TEST_F(EditGeometryTest, PointOnShapeAndLengths) {
  const EntityShape s = segment_shape({0, 0, 0}, {3, 4, 0});
  EXPECT_EQ(point_on_shape({1.5, 2, 0}, s), 1);
  EXPECT_EQ(point_on_shape({1.5, 2.1, 0}, s), 0);
  // On the line through the segment but twice as far out as its end (3, 4), so being in line is
  // not enough.
  EXPECT_EQ(point_on_shape({6, 8, 0}, s), 0);
  EXPECT_DOUBLE_EQ(shape_length(s), 5.0);
  EXPECT_NEAR(shape_length(circle_shape(0, 0, 1)), 2 * kPi, 1e-12);
  // The sweep is pi/2 - 3*pi/2 + 2*pi = pi, and times the radius 2 that gives 2*pi.
  EXPECT_NEAR(shape_length(arc_shape(0, 0, 2, 3 * kPi / 2, kPi / 2)), 2 * kPi, 1e-12);  // half turn through 0
  EXPECT_EQ(point_on_shape({0, 2, 0}, arc_shape(0, 0, 2, 0, kPi)), 1);
  EXPECT_EQ(point_on_shape({0, -2, 0}, arc_shape(0, 0, 2, 0, kPi)), 0);
}

TEST_F(EditGeometryTest, CopiesOfTheCurrentEntity) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = {1, 1, 0};
  g_current_entity.point2 = {1, 1, 0};
  EXPECT_EQ(copy_current_entity_shape(), nullptr) << "a line of no length has no copy";
  g_current_entity.point2 = {2, 1, 0};
  EntityShape* s = copy_current_entity_shape();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, kShapeSegment);
  // The copy belongs to the caller, which gives it back through free_shape_list even when it is a
  // single shape.
  free_shape_list(s);
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreCircle;
  g_current_entity.centre = {1, 2, 0};
  // The centre has z 0, so the 3 expected in a.z below can only come from the elevation.
  g_current_entity.elevation = 3;
  g_current_entity.radius = 4;
  s = copy_current_entity_shape();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, kShapeCircle);
  EXPECT_EQ(s->a.z, 3.0);
  EXPECT_EQ(s->b.y, 0.0);
  EXPECT_NEAR(s->end_angle, 2 * kPi, 1e-12);
  free_shape_list(s);
  // Only the type changes here; the circle's fields are still set, so it is the type that decides
  // that there is no copy.
  g_current_entity.type = kCoreText;
  EXPECT_EQ(copy_current_entity_shape(), nullptr);
}

TEST_F(EditGeometryTest, CutPointsAreOrderedAndNearTwinsKeepTheFirst) {
  const EntityShape s = segment_shape({0, 0, 0}, {10, 0, 0});
  // Each new point takes the tag current at the time of the call, which lets the test tell the
  // first 5 from its near twin added under tag 7.
  g_cut_point_tag = 0;
  EXPECT_EQ(add_cut_point({5, 0, 0}, s, kCutTrim), 1);
  EXPECT_EQ(add_cut_point({2, 0, 0}, s, kCutTrim), 1);
  g_cut_point_tag = 7;
  EXPECT_EQ(add_cut_point({5 + 1e-12, 0, 0}, s, kCutTrim), 0) << "closer than the tolerance";
  EXPECT_EQ(add_cut_point({8, 0, 0}, s, kCutTrim), 1);
  EXPECT_EQ(add_cut_point({0, 0, 0}, s, kCutTrim), 1) << "a point at the start is kept";
  std::vector<double> params;
  // g_cut_points is a head node that holds no point itself; the first real one is its next.
  for (CutPoint* p = g_cut_points.next; p; p = p->next) params.push_back(p->param);
  // On a segment the parameter is the distance from its first point, not a fraction: 5 on a length
  // of 10 stays 5.
  EXPECT_EQ(params, (std::vector<double>{0, 2, 5, 8}));
  EXPECT_EQ(g_cut_point_count, 4);
  // The third node is the one at 5. Had the twin replaced it, the tag would be 7.
  EXPECT_EQ(g_cut_points.next->next->next->tag, 0) << "the first of the twins stays";
  free_cut_points();
  // On a circle the parameters run counter-clockwise from angle 0.
  const EntityShape c = circle_shape(0, 0, 1);
  // Added in the order 3*pi/2, pi/2, 0, so the sorting has to reverse them. The lowest point must
  // come out as 3*pi/2 and not as -pi/2, or it would sort first.
  add_cut_point({0, -1, 0}, c, kCutTrim);
  add_cut_point({0, 1, 0}, c, kCutTrim);
  add_cut_point({1, 0, 0}, c, kCutTrim);
  params.clear();
  for (CutPoint* p = g_cut_points.next; p; p = p->next) params.push_back(p->param);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_NEAR(params[0], 0.0, 1e-12);
  EXPECT_NEAR(params[1], kPi / 2, 1e-12);
  EXPECT_NEAR(params[2], 3 * kPi / 2, 1e-12);
}

TEST_F(EditGeometryTest, CollectedCutsComeFromEveryBoundary) {
  EntityShape b1 = segment_shape({2, -1, 0}, {2, 1, 0});
  // Centre 6 and radius 1 give two cuts, at 5 and 7, so two boundaries yield three points.
  EntityShape b2 = circle_shape(6, 0, 1);
  b1.next = &b2;
  collect_cut_points(segment_shape({0, 0, 0}, {10, 0, 0}), &b1, kCutTrim, 0, kUp);
  std::vector<double> xs;
  for (CutPoint* p = g_cut_points.next; p; p = p->next) xs.push_back(p->point.x);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[0], 2, 1e-9);
  EXPECT_NEAR(xs[1], 5, 1e-9);
  EXPECT_NEAR(xs[2], 7, 1e-9);
  // Without this the three cuts just checked would be counted among the extension points.
  free_cut_points();
  // Extension points lie beyond the copy, ordered by their distance from the pick.
  g_cut_pick_world = {9, 0, 0};
  EntityShape e1 = segment_shape({12, -1, 0}, {12, 1, 0});
  EntityShape e2 = segment_shape({15, -1, 0}, {15, 1, 0});
  EntityShape e3 = segment_shape({5, -1, 0}, {5, 1, 0});  // crosses the line itself
  e1.next = &e2;
  e2.next = &e3;
  collect_extension_points(segment_shape({0, 0, 0}, {10, 0, 0}), &e1, 0, kUp);
  xs.clear();
  for (CutPoint* p = g_cut_points.next; p; p = p->next) xs.push_back(p->point.x);
  // From the pick at x = 9 the distances are 3 and 6, so 12 comes before 15. The crossing at 5
  // lies on the line itself and is left out.
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_NEAR(xs[0], 12, 1e-9);
  EXPECT_NEAR(xs[1], 15, 1e-9);
}

// A long batch in shuffled order (more cuts than one block of list nodes) goes into a list that
// already holds points: every crossing once, in order along the copy, the near twins of the
// points already there dropped, the points of earlier batches kept; in a tilted frame as in plan.
TEST_F(EditGeometryTest, LongShuffledBatchesMergeIntoTheList) {
  // Both normals have length 1 (0.6 and 0.8 squared add up to 1), so distances along the copy are
  // the same in either frame.
  for (const Vector3 normal : {Vector3{0, 0, 1}, Vector3{0.6, 0, 0.8}}) {
    set_edit_tolerances(1.0);
    const int n = 2500;
    // Sized once and never grown, because the next pointers below point into this vector and a
    // reallocation would leave them dangling.
    std::vector<EntityShape> edges(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    // A fixed seed gives the same order on each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::shuffle(order.begin(), order.end(), random);
    // The boundaries cross the copy at 1, 2, .., n in its own frame.
    for (int i = 0; i < n; ++i) {
      const double x = order[i] + 1.0;
      // The edge slants from x - 0.25 at y = -1 to x + 0.25 at y = 1, so it meets y = 0 at its
      // middle, exactly at x.
      edges[i] = segment_shape(from_frame({x - 0.25, -1, 0}, normal), from_frame({x + 0.25, 1, 0}, normal));
      edges[i].next = i + 1 < n ? &edges[i + 1] : nullptr;
    }
    // The line ends at n + 1, which keeps the last crossing, at n, inside it.
    const EntityShape line = segment_shape(from_frame({0, 0, 0}, normal), from_frame({n + 1.0, 0, 0}, normal));
    g_cut_point_tag = 1;
    add_cut_point(from_frame({0.5, 0, 0}, normal), line, kCutTrim);  // a pick between crossings
    add_cut_point(from_frame({7, 0, 0}, normal), line, kCutTrim);    // on a crossing
    g_cut_point_tag = 2;
    collect_cut_points(line, edges.data(), kCutTrim, 0, normal);
    // A second batch of the first half again adds nothing.
    edges[n / 2 - 1].next = nullptr;
    // The cut chain now holds the first 1250 shuffled edges, and their crossings are all twins of
    // points in the list.
    collect_cut_points(line, edges.data(), kCutTrim, 0, normal);
    std::vector<double> params;
    std::vector<int> tags;
    for (CutPoint* p = g_cut_points.next; p; p = p->next) params.push_back(p->param), tags.push_back(p->tag);
    // The n crossings and the pick at 0.5. The point put at 7 beforehand and the crossing there
    // count as one.
    ASSERT_EQ(g_cut_point_count, n + 1);
    ASSERT_EQ(params.size(), static_cast<size_t>(n + 1));
    EXPECT_NEAR(params[0], 0.5, 1e-9);
    EXPECT_EQ(tags[0], 1);
    // The pick takes index 0, so the crossing at i stands at index i.
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(params[i], i, 1e-9) << i;
    EXPECT_EQ(tags[7], 1) << "the point already there stays";
    EXPECT_EQ(tags[8], 2);
    const Point3 at = to_frame(g_cut_points.next->next->point, normal);
    EXPECT_NEAR(at.x, 1.0, 1e-9);
    EXPECT_NEAR(at.y, 0.0, 1e-9);
    // TearDown runs only after both passes, and the second one expects to start with an empty
    // list.
    free_cut_points();
  }
}

TEST_F(EditGeometryTest, BulgeForRadius) {
  double bulge = 0.0;
  // A diameter chord, either side: exactly one.
  ASSERT_EQ(arc_bulge_for_radius(0, 0, 2, 0, 1, 1, 1, 1.0, &bulge), 0);
  // A bulge is the tangent of a quarter of the swept angle; a half circle gives tan(pi/4) = 1, and
  // the sign tells the direction.
  EXPECT_EQ(bulge, 1.0);
  ASSERT_EQ(arc_bulge_for_radius(0, 0, 2, 0, 1, 1, -1, -1.0, &bulge), 0);
  EXPECT_EQ(bulge, -1.0);
  // A quarter circle of radius 1 from (1,0) to (0,1) about the origin: tan(pi/8) small, and
  // the three-quarter arc on the same centre side with the other sign.
  ASSERT_EQ(arc_bulge_for_radius(1, 0, 0, 1, 1, 0, 0, 1.0, &bulge), 0);
  EXPECT_NEAR(bulge, std::tan(kPi / 8), 1e-12);
  ASSERT_EQ(arc_bulge_for_radius(1, 0, 0, 1, 1, 0, 0, -1.0, &bulge), 0);
  // The long way round sweeps 3*pi/2, a quarter of which is 3*pi/8, so the size is about 2.414
  // against 0.414 for the short arc.
  EXPECT_NEAR(bulge, -std::tan(3 * kPi / 8), 1e-12);
  // No chord, and a radius well below the half chord, are refused with nothing changed.
  bulge = 0.25;
  printed_text().clear();
  EXPECT_EQ(arc_bulge_for_radius(1, 1, 1, 1, 1, 0, 0, 1.0, &bulge), -1);
  // The chord is 10 long, so no circle with a radius under 5 can pass through both ends.
  EXPECT_EQ(arc_bulge_for_radius(0, 0, 10, 0, 1, 5, 1, 1.0, &bulge), -1);
  EXPECT_EQ(bulge, 0.25);
  EXPECT_NE(printed_text().find("No arc of that radius"), std::string::npos);
}

TEST_F(EditGeometryTest, PerpendicularFootClampsOnlyWhenAsked) {
  double x = 0, y = 0;
  perpendicular_foot_2d(5, 3, 0, 0, 4, 0, &x, &y, 0);
  EXPECT_EQ(x, 5.0);
  EXPECT_EQ(y, 0.0);
  // The foot at x = 5 is past the end at x = 4; the last argument set to 1 pulls it back there.
  perpendicular_foot_2d(5, 3, 0, 0, 4, 0, &x, &y, 1);
  EXPECT_EQ(x, 4.0);
  // Both ends coincide, so there is no direction to project on; the shared point is the answer.
  perpendicular_foot_2d(5, 3, 1, 1, 1, 1, &x, &y, 1);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);
}

}  // namespace
}  // namespace tracery
