// The output device's polygon entries: polygons go on with their edge masks, a polygon cut at the
// clipping planes keeps the visibility of each edge and hides the stretches along the planes.
#include "output/device_polygon_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/output_device_entries.h"
#include "display/viewport_chains.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

struct Received {
  std::vector<Point3> points;
  int mode;
  std::uint32_t flags;
};
std::vector<Received> g_received;

class DevicePolygonOutput : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_received.clear();
    view_.view_kind = 2;
    view_.front_limit = 5.0;
    view_.back_limit = -100.0;
    g_current_viewport = &view_;
    install_device_polygon_entries();
    g_device_polygon_output = [](int count, const Point3* p, int mode, std::uint32_t flags) {
      g_received.push_back({std::vector<Point3>(p, p + count), mode, flags});
    };
  }
  void TearDown() override {
    g_current_viewport = nullptr;
    TraceryTest::TearDown();
  }
  ViewportRecord view_{};
};

TEST_F(DevicePolygonOutput, PlainPolygonsAndLinesGoOnAsTheyAre) {
  const Point3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 20}, {0, 10, 20}};
  device_polygon(square, 4, 1u << 3);
  const Point3 line[2] = {{1, 2, 3}, {4, 5, 6}};
  device_output_line(line);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].points.size(), 4u);
  EXPECT_EQ(g_received[0].mode, 1);
  EXPECT_EQ(g_received[0].flags, 1u << 3);
  EXPECT_DOUBLE_EQ(g_received[0].points[2].z, 20.0);
  EXPECT_EQ(g_received[1].points.size(), 2u);
  EXPECT_DOUBLE_EQ(g_received[1].points[1].y, 5.0);
}

TEST_F(DevicePolygonOutput, ACutPolygonKeepsItsEdgeVisibility) {
  view_.view_mode = 2;  // front clipping
  // The far half lies in front of the front plane (z above 5); the edge from corner 1 is invisible.
  const Point3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 10}, {0, 10, 10}};
  device_clipped_polygon(square, 4, 1u << 3);
  ASSERT_EQ(g_received.size(), 1u);
  const Received& r = g_received[0];
  ASSERT_EQ(r.points.size(), 4u);
  const Point3 want[4] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 5}, {0, 5, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(r.points[i].x, want[i].x);
    EXPECT_DOUBLE_EQ(r.points[i].y, want[i].y);
    EXPECT_DOUBLE_EQ(r.points[i].z, want[i].z);
  }
  // Edge 1 stays invisible, edge 2 runs along the plane; edges 0 and 3 are drawn.
  EXPECT_EQ(r.flags, (1u << 3) | (1u << 4));
  const bool visible[4] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(device_polygon_edge_visible(4, i, r.flags), visible[i]) << i;

  // Wholly inside: every edge keeps its own flag; wholly in front: nothing goes out.
  g_received.clear();
  const Point3 inside[3] = {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}};
  device_clipped_polygon(inside, 3, 1u << 4);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].points.size(), 3u);
  EXPECT_EQ(g_received[0].flags, 1u << 4);
  g_received.clear();
  const Point3 in_front[3] = {{0, 0, 6}, {10, 0, 7}, {0, 10, 8}};
  device_clipped_polygon(in_front, 3, 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(DevicePolygonOutput, TheFirstAndClosingEdgeBitsHideThoseEdges) {
  EXPECT_FALSE(device_polygon_edge_visible(4, 0, 1));
  EXPECT_TRUE(device_polygon_edge_visible(4, 3, 1));
  EXPECT_FALSE(device_polygon_edge_visible(4, 3, 2));
  EXPECT_TRUE(device_polygon_edge_visible(4, 0, 2));
  EXPECT_TRUE(device_polygon_edge_visible(4, 1, 0));
}

}  // namespace
}  // namespace tracery
