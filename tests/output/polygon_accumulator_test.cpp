/*
 * Feeds polygons to the accumulator with the square window (0, 0)-(10, 10) and checks the vertices
 * it sends to a callback. A polygon is begun, given its points and ended, in that order, and the
 * callback gathers the result in g_emitted for the checks. Besides the coordinates, the tests look
 * at the sign of the vertex code, which tells inside vertices from window corners.
 */
#include "output/polygon_accumulator.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

struct Emitted {
  int code;
  double x, y;
};
std::vector<Emitted> g_emitted;
void collect(int code, double x, double y) { g_emitted.push_back({code, x, y}); }

class PolygonAccumulatorTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_emitted.clear();
  }
  // The default divisor makes the merge distance 10 / 1e6, too small to affect the points used
  // here. Clearing first lets one test run several polygons.
  void run(const std::vector<std::array<double, 2>>& points, double divisor = 1e6) {
    g_emitted.clear();
    accumulator_begin_simple(0, 0, 10, 10, divisor, collect);
    std::vector<double> xy;
    for (const auto& p : points) {
      xy.push_back(p[0]);
      xy.push_back(p[1]);
    }
    // The count is in points, not in doubles: xy holds twice as many values.
    accumulator_add_points(static_cast<int>(points.size()), xy.data());
    accumulator_end();
  }
  // Compares exactly, without tolerance, so a clipped coordinate has to be the very double that
  // the test computes.
  bool has(double x, double y) const {
    for (const Emitted& e : g_emitted)
      if (e.x == x && e.y == y) return true;
    return false;
  }
};

TEST_F(PolygonAccumulatorTest, PolygonInsideComesOutUnchangedButForNearPoints) {
  run({{1, 1}, {8, 1}, {8, 8}, {1, 8}});
  ASSERT_EQ(g_emitted.size(), 4u);
  for (const Emitted& e : g_emitted) EXPECT_GT(e.code, 0);
  EXPECT_TRUE(has(1, 1) && has(8, 1) && has(8, 8) && has(1, 8));
  // A point within the merge distance (10 / 100 here) of its predecessor is dropped.
  run({{1, 1}, {8, 1}, {8.05, 1.02}, {8, 8}, {1, 8}}, 100);
  EXPECT_EQ(g_emitted.size(), 4u);
}

TEST_F(PolygonAccumulatorTest, PolygonAroundTheWindowBecomesItsFourCorners) {
  run({{-5, -5}, {20, -5}, {20, 20}, {-5, 20}});
  ASSERT_EQ(g_emitted.size(), 4u);
  EXPECT_TRUE(has(0, 0) && has(10, 0) && has(10, 10) && has(0, 10));
  // Negative codes mark these as window corners; none of the polygon's own vertices is sent.
  for (const Emitted& e : g_emitted) EXPECT_LT(e.code, 0);
}

TEST_F(PolygonAccumulatorTest, TriangleCrossingOneSideGainsTwoBorderPoints) {
  run({{2, 2}, {20, 5}, {2, 8}});
  ASSERT_EQ(g_emitted.size(), 4u);
  int border = 0;
  for (const Emitted& e : g_emitted) {
    EXPECT_LE(e.x, 10.0);
    // One crossing leaves the window and the other comes back in; either form of code counts as a
    // border point.
    border += e.code < 0 || e.code == kAccumulatorLeaveX;
  }
  // The side from (2, 2) to (20, 5) rises 3 over 18, so after 8 units it meets x = 10 at 3.33; the
  // returning side meets it at 6.67.
  EXPECT_TRUE(has(10, 2 + 3.0 * 8 / 18) && has(10, 8 - 3.0 * 8 / 18));
  EXPECT_FALSE(has(10, 0) || has(10, 10));
  EXPECT_EQ(border, 2);
}

TEST_F(PolygonAccumulatorTest, BorderRunAcrossTheFirstPointReducesToItsEnds) {
  // Starts outside on the left: the border run down the left side crosses the closing point.
  run({{-5, 5}, {-5, 1}, {5, 1}, {5, 9}, {-5, 9}});
  for (const Emitted& e : g_emitted)
    if (e.x == 0) {
      // The start (-5, 5) falls on the left border at y = 5, between the run's ends at 9 and 1,
      // and has to vanish although the run passes through the start of the list.
      EXPECT_TRUE(e.y == 1 || e.y == 9) << e.y;
    }
  EXPECT_EQ(g_emitted.size(), 4u);
}

// A polygon wholly outside the window (beside one side, or round a corner) leaves only turning
// vertices on the border that enclose nothing: nothing is sent. A thin band that reaches in
// keeps its inside part.
TEST_F(PolygonAccumulatorTest, PolygonWhollyOutsideSendsNothing) {
  const struct {
    const char* name;
    std::vector<std::array<double, 2>> points;
    bool sent;
  } cases[] = {
      {"band above", {{-1, 20}, {11, 20}, {11, 22}, {-1, 22}}, false},
      {"band above, within the width", {{2, 20}, {8, 20}, {8, 22}, {2, 22}}, false},
      {"band to the right", {{12, 2}, {14, 2}, {14, 8}, {12, 8}}, false},
      {"triangle beyond a corner", {{11, 11}, {15, 11}, {11, 15}}, false},
      {"band reaching in from above", {{4, 20}, {6, 20}, {6, 9}, {4, 9}}, true},
      {"band along the top edge, inside", {{1, 9.5}, {9, 9.5}, {9, 10}, {1, 10}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.points);
    // Only whether something is sent matters here, not how many vertices.
    EXPECT_EQ(!g_emitted.empty(), c.sent) << g_emitted.size();
  }
}

TEST_F(PolygonAccumulatorTest, AddingOrEndingWithNoPolygonBegunIsFatal) {
  EXPECT_THROW(accumulator_add_point(0, 0, 1, 1), testing::FatalErrorThrown);
  EXPECT_THROW(accumulator_end(), testing::FatalErrorThrown);
  takeReports();
  // A polygon begun and ended without points is allowed: it sends nothing and leaves the
  // accumulator inactive.
  accumulator_begin_simple(0, 0, 10, 10, 1e6, collect);
  EXPECT_EQ(accumulator_active(), 1);
  accumulator_end();
  EXPECT_EQ(accumulator_active(), 0);
  EXPECT_TRUE(g_emitted.empty());
}

}  // namespace
}  // namespace tracery
