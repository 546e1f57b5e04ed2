// Object snap on polylines of a drawing: the ends and midpoints of straight segments, the ends,
// midpoint, centre, quadrants and nearest point of arc segments (bulges), intersections of
// polyline segments with lines and with each other, the closing segment of a closed polyline,
// and polylines whose plane is not the plan one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "selection/object_selection.h"
#include "selection/object_snap.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;

struct Vertex {
  double x, y, bulge;
};

class PolylineSnapTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    // No view is open: the normal frame is its own display, a pixel a thousandth of the limits'
    // height; the aperture is made wide enough to pick by hand.
    g_snap_aperture_size = 50;
  }
  static ObjectId appended() {
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  static ObjectId polyline(std::initializer_list<Vertex> vertices, bool closed = false,
                           const Vector3& normal = {0.0, 0.0, 1.0}, double elevation = 0.0) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = closed ? 1 : 0;
    g_current_entity.extrusion = normal;
    g_current_entity.elevation = elevation;
    const ObjectId header = appended();
    for (const Vertex& v : vertices) {
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = {v.x, v.y, 0.0};
      g_current_entity.bulge = v.bulge;
      appended();
    }
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreSequenceEnd;
    appended();
    return header;
  }
  // The snapped point of the mode at the pick, or the pick itself when nothing was found (then
  // *found is 0).
  static Point3 snap(uint32_t mode, Point3 pick, int* found = nullptr) {
    const int got = snap_candidates(mode, &pick, Point3{}, nullptr, 0);
    if (found) *found = got;
    return pick;
  }
};

void expect_point(const Point3& got, const Point3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
  EXPECT_NEAR(got.z, want.z, 1e-9) << what;
}

TEST_F(PolylineSnapTest, SegmentsAndArcsOfAPolylineOfferTheirPoints) {
  // (0,0) straight to (4,0), a half circle about (4,2) out to (6,2) and on to (4,4), straight
  // to (0,4).
  const ObjectId p = polyline({{0, 0, 0}, {4, 0, 1}, {4, 4, 0}, {0, 4, 0}});
  const struct {
    const char* name;
    uint32_t mode;
    Point3 pick;
    Point3 want;
  } cases[] = {
      {"first vertex", kOsnapEnd, {0.1, 0.1, 0}, {0, 0, 0}},
      {"end of the first segment", kOsnapEnd, {3.9, 0.1, 0}, {4, 0, 0}},
      {"last vertex", kOsnapEnd, {0.2, 3.9, 0}, {0, 4, 0}},
      {"midpoint of a straight segment", kOsnapMid, {2.1, 0.1, 0}, {2, 0, 0}},
      {"midpoint of the arc", kOsnapMid, {5.9, 2.1, 0}, {6, 2, 0}},
      {"centre of the arc", kOsnapCentre, {5.9, 2.1, 0}, {4, 2, 0}},
      {"quadrant of the arc", kOsnapQuadrant, {5.9, 1.9, 0}, {6, 2, 0}},
      {"nearest on the arc", kOsnapNearest, {6.2, 2.0, 0}, {6, 2, 0}},
      {"nearest on a segment", kOsnapNearest, {1.0, 0.2, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    int found = 0;
    expect_point(snap(c.mode, c.pick, &found), c.want, c.name);
    EXPECT_EQ(found, 1) << c.name;
    EXPECT_EQ(g_object_snap_record.snapped_entity, p) << c.name;
  }
  // The quadrant below the arc's centre is not on the arc (the arc runs through x = 6 only).
  int found = 1;
  snap(kOsnapQuadrant, {2.0, 2.1, 0}, &found);
  EXPECT_EQ(found, 0);
  // Away from the polyline nothing is found.
  snap(kOsnapEnd | kOsnapMid, {2.0, 2.0, 0}, &found);
  EXPECT_EQ(found, 0);
}

TEST_F(PolylineSnapTest, OnlyTheSegmentsUnderTheApertureAreSearched) {
  // A zigzag of 80 segments: the search files only the few under the aperture (more than 50
  // curves would find nothing) and the intersection found is the one at the pick.
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  appended();
  for (int k = 0; k <= 80; ++k) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = {k * 1.0, (k % 2) * 1.0, 0.0};
    appended();
  }
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreSequenceEnd;
  appended();
  line(40.5, -1, 40.5, 2);
  int found = 0;
  const Point3 got = snap(kOsnapIntersection, {40.6, 0.4, 0}, &found);
  EXPECT_EQ(found, 1) << "the search did not give up";
  expect_point(got, {40.5, 0.5, 0}, "crossing at the pick");
  EXPECT_EQ(g_object_snap_record.result_point.x, 40.5);
}

TEST_F(PolylineSnapTest, PolylineSegmentsAndArcsTakePartInIntersections) {
  polyline({{0, 0, 0}, {4, 0, 1}, {4, 4, 0}, {0, 4, 0}});
  line(2, -1, 2, 1);   // across the first segment at (2, 0)
  line(5, 2, 8, 2);    // across the arc at (6, 2)
  const struct {
    const char* name;
    Point3 pick;
    Point3 want;
  } cases[] = {
      {"a line across a straight segment", {2.1, 0.1, 0}, {2, 0, 0}},
      {"a line across the arc", {6.1, 2.1, 0}, {6, 2, 0}},
      // The arc and the straight segment after it meet at their vertex.
      {"two segments of the polyline", {4.1, 3.9, 0}, {4, 4, 0}},
  };
  for (const auto& c : cases) {
    int found = 0;
    const Point3 got = snap(kOsnapIntersection, c.pick, &found);
    EXPECT_EQ(found, 1) << c.name;
    expect_point(got, c.want, c.name);
  }
}

TEST_F(PolylineSnapTest, AClosedPolylineOffersItsClosingSegmentAndAnOpenOneDoesNot) {
  polyline({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, true);
  polyline({{10, 0, 0}, {14, 0, 0}, {14, 4, 0}}, false);
  int found = 0;
  expect_point(snap(kOsnapMid, {2.1, 1.9, 0}, &found), {2, 2, 0}, "closing segment");
  EXPECT_EQ(found, 1);
  snap(kOsnapMid, {12.1, 1.9, 0}, &found);
  EXPECT_EQ(found, 0) << "an open polyline has no closing segment";
}

TEST_F(PolylineSnapTest, APolylineOfAnotherNormalOffersItsPointsInItsOwnPlane) {
  // The normal (0, 0, -1) mirrors x; the elevation 3 lies at z = -3.
  polyline({{10, 0, 0}, {14, 0, 0}}, false, {0.0, 0.0, -1.0}, 3.0);
  int found = 0;
  expect_point(snap(kOsnapEnd, {-10.1, 0.1, 0}, &found), {-10, 0, -3}, "mirrored end");
  EXPECT_EQ(found, 1);
  expect_point(snap(kOsnapMid, {-12.1, 0.1, 0}, &found), {-12, 0, -3}, "mirrored midpoint");
  EXPECT_EQ(found, 1);
  snap(kOsnapEnd, {10.1, 0.1, 0}, &found);
  EXPECT_EQ(found, 0) << "nothing where the points lie as kept";
}

}  // namespace
}  // namespace tracery
