#include "display/polygon_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "display/entity_display_state.h"
#include "display/output_device_entries.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class PolygonFillTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    view_.window_left = 0;
    view_.window_right = 99;
    view_.window_lower = 0;
    view_.window_upper = 79;
    g_current_viewport = &view_;
  }
  ViewportRecord view_{};
};

DevicePolygon make(std::vector<DevicePoint> points) { return DevicePolygon{std::move(points)}; }

// Even-odd inside test of a point against a polygon (doubles).
bool inside(const DevicePolygon& p, double x, double y) {
  bool in = false;
  const std::size_t n = p.points.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = p.points[i].x, yi = p.points[i].y, xj = p.points[j].x, yj = p.points[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Twice the signed area.
double area2(const DevicePolygon& p) {
  double a = 0;
  const std::size_t n = p.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const DevicePoint& u = p.points[i];
    const DevicePoint& v = p.points[(i + 1) % n];
    a += static_cast<double>(u.x) * v.y - static_cast<double>(v.x) * u.y;
  }
  return a;
}

bool same_cycle(const std::vector<DevicePoint>& got, const std::vector<DevicePoint>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t s = 0; s < got.size(); ++s) {
    bool all = true;
    for (std::size_t i = 0; i < got.size() && all; ++i)
      all = got[(s + i) % got.size()].x == want[i].x && got[(s + i) % got.size()].y == want[i].y;
    if (all) return true;
  }
  return false;
}

bool has_point(const DevicePolygon& p, int x, int y) {
  return std::any_of(p.points.begin(), p.points.end(), [&](const DevicePoint& q) { return q.x == x && q.y == y; });
}

TEST_F(PolygonFillTest, PolygonInsideIsUnchangedAndOneBesideTheWindowBecomesEmpty) {
  DevicePolygon in = make({{10, 10}, {50, 12}, {30, 60}});
  clip_polygon_to_viewport(in);
  EXPECT_TRUE(same_cycle(in.points, {{10, 10}, {50, 12}, {30, 60}}));
  DevicePolygon left = make({{-50, 10}, {-10, 12}, {-30, 60}});
  clip_polygon_to_viewport(left);
  EXPECT_TRUE(left.points.empty());
}

TEST_F(PolygonFillTest, PolygonCoveringTheWindowBecomesTheWindowRectangle) {
  DevicePolygon big = make({{-1000, -1000}, {1000, -900}, {900, 1000}, {-900, 900}});
  clip_polygon_to_viewport(big);
  EXPECT_TRUE(same_cycle(big.points, {{0, 0}, {99, 0}, {99, 79}, {0, 79}}));
  // The same polygon the other way round.
  DevicePolygon reversed = make({{-900, 900}, {900, 1000}, {1000, -900}, {-1000, -1000}});
  clip_polygon_to_viewport(reversed);
  EXPECT_EQ(reversed.points.size(), 4u);
  EXPECT_DOUBLE_EQ(std::fabs(area2(reversed)), 2.0 * 99 * 79);
}

TEST_F(PolygonFillTest, PolygonCrossingOneEdgeGetsTwoBorderPointsAndNoCorner) {
  DevicePolygon p = make({{20, 20}, {150, 40}, {20, 60}});
  clip_polygon_to_viewport(p);
  ASSERT_EQ(p.points.size(), 4u);
  EXPECT_TRUE(has_point(p, 20, 20));
  EXPECT_TRUE(has_point(p, 20, 60));
  int on_right = 0;
  for (const DevicePoint& q : p.points) on_right += q.x == 99;
  EXPECT_EQ(on_right, 2);
  EXPECT_FALSE(has_point(p, 99, 0));
  EXPECT_FALSE(has_point(p, 99, 79));
}

TEST_F(PolygonFillTest, VertexBeyondACornerInsertsThatCorner) {
  // The right-top corner lies inside the triangle.
  DevicePolygon p = make({{50, 40}, {200, 60}, {80, 200}});
  clip_polygon_to_viewport(p);
  EXPECT_TRUE(has_point(p, 99, 79));
  for (const DevicePoint& q : p.points) {
    EXPECT_GE(q.x, 0);
    EXPECT_LE(q.x, 99);
    EXPECT_GE(q.y, 0);
    EXPECT_LE(q.y, 79);
  }
  // Without the corner the outline would cut it off: the area is that of the triangle's part
  // in the window, which holds the corner.
  EXPECT_GT(std::fabs(area2(p)), 2.0 * 0.5 * 49.0 * 39.0);
}

TEST_F(PolygonFillTest, OutsidePartWindingAroundTheWindowInsertsTheCornersOfTheTurn) {
  // Leaves through the right side low, runs right, up, over the top, down the left, under the
  // bottom and comes back in through the right side higher up: the outside part goes once round
  // the window, which lies inside the polygon but for the thin slot between the two crossings.
  DevicePolygon p = make({{90, 30}, {300, 30}, {300, 300}, {-300, 300}, {-300, -300}, {200, -300},
                          {200, 20}, {90, 20}});
  clip_polygon_to_viewport(p);
  for (int c = 0; c < 4; ++c) {
    const int x = (c == 0 || c == 3) ? 99 : 0;
    const int y = c < 2 ? 0 : 79;
    EXPECT_TRUE(has_point(p, x, y)) << "corner " << x << "," << y;
  }
  // Area: the window less the slot between y 20 and 30 from x 90 to the right side.
  EXPECT_DOUBLE_EQ(std::fabs(area2(p)), 2.0 * (99.0 * 79.0 - 9.0 * 10.0));
}

TEST_F(PolygonFillTest, ClippedOutlineWithManyCrossingsIsKeptWhole) {
  // A comb of ten vertices whose teeth cross the bottom edge: more vertices than it came with.
  std::vector<DevicePoint> comb;
  for (int i = 0; i < 4; ++i) {
    comb.push_back({10 + 20 * i, -20});
    comb.push_back({20 + 20 * i, 40});
  }
  comb.push_back({90, 60});
  comb.push_back({10, 60});
  DevicePolygon p = make(comb);
  clip_polygon_to_viewport(p);
  EXPECT_GT(p.points.size(), 10u);
  for (const DevicePoint& q : p.points) {
    EXPECT_GE(q.y, 0);
    EXPECT_LE(q.y, 79);
  }
}

struct SpanLog {
  std::vector<std::array<int, 4>> calls;
};
void log_span(void* context, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  static_cast<SpanLog*>(context)->calls.push_back({x1, y1, x2, y2});
}

// The pixels the spans cover (the outline edges, the last calls, left out).
std::set<std::pair<int, int>> span_pixels(const SpanLog& log, std::size_t outline_edges) {
  std::set<std::pair<int, int>> pixels;
  for (std::size_t i = 0; i + outline_edges < log.calls.size(); ++i) {
    const auto& c = log.calls[i];
    EXPECT_TRUE(c[0] == c[2] || c[1] == c[3]) << "a span runs along one axis";
    for (int x = std::min(c[0], c[2]); x <= std::max(c[0], c[2]); ++x)
      for (int y = std::min(c[1], c[3]); y <= std::max(c[1], c[3]); ++y) pixels.insert({x, y});
  }
  return pixels;
}

// Distance of a pixel centre to the polygon's outline along the span axis at its line.
double axis_distance(const DevicePolygon& p, double x, double y, bool along_y) {
  double best = 1e9;
  const std::size_t n = p.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    double ax = p.points[i].x, ay = p.points[i].y, bx = p.points[(i + 1) % n].x, by = p.points[(i + 1) % n].y;
    if (along_y) {
      std::swap(ax, ay);
      std::swap(bx, by);
      std::swap(x, y);
    }
    if ((ay <= y && by >= y) || (by <= y && ay >= y)) {
      if (ay == by && x >= std::min(ax, bx) && x <= std::max(ax, bx)) best = 0.0;  // on a level edge
      else if (ay == by) best = std::min(best, std::min(std::fabs(ax - x), std::fabs(bx - x)));
      else best = std::min(best, std::fabs(ax + (bx - ax) * (y - ay) / (by - ay) - x));
    }
    if (along_y) std::swap(x, y);
  }
  return best;
}

TEST_F(PolygonFillTest, FillSpansMatchAnInsideTestOfEveryPixel) {
  const struct {
    const char* name;
    std::vector<DevicePoint> points;
  } cases[] = {
      {"wide triangle", {{2, 3}, {90, 10}, {40, 30}}},
      {"tall triangle", {{10, 2}, {30, 5}, {16, 70}}},
      {"concave", {{5, 5}, {60, 5}, {60, 50}, {35, 20}, {10, 50}}},
      {"concave tall", {{5, 5}, {25, 5}, {25, 70}, {15, 30}, {5, 70}}},
      {"with horizontal step", {{5, 5}, {40, 5}, {40, 20}, {25, 20}, {25, 35}, {5, 35}}},
      // More vertices than a fixed fill buffer of ten would hold.
      {"comb of twelve", {{5, 5}, {15, 40}, {25, 5}, {35, 40}, {45, 5}, {55, 40}, {65, 5}, {75, 40},
                          {85, 5}, {95, 40}, {95, 60}, {5, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DevicePolygon p = make(c.points);
    SpanLog log;
    ASSERT_EQ(fill_device_polygon(p, log_span, &log, 1), 0);
    const auto pixels = span_pixels(log, p.points.size());
    int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
    for (const DevicePoint& q : p.points) {
      min_x = std::min(min_x, q.x);
      max_x = std::max(max_x, q.x);
      min_y = std::min(min_y, q.y);
      max_y = std::max(max_y, q.y);
    }
    const bool along_y = (max_x - min_x) < (max_y - min_y);
    for (int x = min_x - 2; x <= max_x + 2; ++x) {
      for (int y = min_y - 2; y <= max_y + 2; ++y) {
        const bool covered = pixels.count({x, y}) != 0;
        const double d = axis_distance(p, x, y, along_y);
        if (d <= 0.51) continue;  // within rounding of the outline
        EXPECT_EQ(covered, inside(p, x, y)) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(PolygonFillTest, RectangleFillsOneSpanPerLineAndDrawsItsOutline) {
  const DevicePolygon p = make({{10, 10}, {60, 10}, {60, 30}, {10, 30}});
  SpanLog log;
  fill_device_polygon(p, log_span, &log, 1);
  ASSERT_EQ(log.calls.size(), 21u + 4u);
  std::set<int> lines;
  for (std::size_t i = 0; i < 21; ++i) {
    EXPECT_EQ(std::min(log.calls[i][0], log.calls[i][2]), 10);
    EXPECT_EQ(std::max(log.calls[i][0], log.calls[i][2]), 60);
    lines.insert(log.calls[i][1]);
  }
  EXPECT_EQ(lines.size(), 21u);
  // The pen goes back and forth.
  EXPECT_EQ(log.calls[0][2], log.calls[1][0]);
  // The outline: one draw per vertex.
  EXPECT_EQ(log.calls[21], (std::array<int, 4>{10, 10, 60, 10}));
  EXPECT_EQ(log.calls[24], (std::array<int, 4>{10, 30, 10, 10}));
}

TEST_F(PolygonFillTest, EmptyPolygonDrawsNothingAndHighlightFillsEveryFifthLine) {
  SpanLog log;
  EXPECT_EQ(fill_device_polygon(DevicePolygon{}, log_span, &log, 1), 0);
  EXPECT_TRUE(log.calls.empty());
  g_screen_highlight_mode = 1;
  fill_device_polygon(make({{10, 10}, {60, 10}, {60, 30}, {10, 30}}), log_span, &log, 1);
  EXPECT_EQ(log.calls.size(), 5u + 4u);  // lines 30, 25, 20, 15, 10 and the outline
}

// A device that fills with its pen (10 units wide) takes every tenth line, and each span end
// moves inwards by the pen's half width across its edge, so that the pen stays inside: 5 at an
// upright edge, floor(5 sqrt 2) = 7 at a 45 degree one. A span narrower than the pen is left out.
TEST_F(PolygonFillTest, PenFillKeepsItsSpansInsideTheOutline) {
  struct Case {
    const char* name;
    std::vector<DevicePoint> points;
    std::vector<std::array<int, 4>> spans;  // without the outline
  };
  const Case cases[] = {
      {"upright sides", {{0, 0}, {100, 0}, {100, 20}, {0, 20}},
       {{5, 20, 95, 20}, {95, 10, 5, 10}, {5, 0, 95, 0}}},
      {"slanted side", {{0, 0}, {80, 0}, {0, 80}},
       // Lines 80 and 70 are too narrow; the pen goes back and forth.
       {{5, 60, 13, 60}, {23, 50, 5, 50}, {5, 40, 33, 40}, {43, 30, 5, 30}, {5, 20, 53, 20},
        {63, 10, 5, 10}, {5, 0, 73, 0}}},
      {"narrower than the pen", {{0, 0}, {8, 0}, {8, 8}, {0, 8}}, {}},
  };
  g_device_polygon_mode = 1;
  view_.virtual_to_pixel = 10.0;
  for (const Case& c : cases) {
    SpanLog log;
    const DevicePolygon p = make(c.points);
    fill_device_polygon(p, log_span, &log, 1);
    ASSERT_EQ(log.calls.size(), c.spans.size() + c.points.size()) << c.name;
    for (std::size_t i = 0; i < c.spans.size(); ++i) EXPECT_EQ(log.calls[i], c.spans[i]) << c.name << " span " << i;
    // The outline is drawn as it is.
    EXPECT_EQ(log.calls[c.spans.size()], (std::array<int, 4>{c.points[0].x, c.points[0].y, c.points[1].x, c.points[1].y}))
        << c.name;
  }
  // The screen's fill keeps the whole width of every line.
  g_device_polygon_mode = 0;
  SpanLog log;
  fill_device_polygon(make({{0, 0}, {100, 0}, {100, 20}, {0, 20}}), log_span, &log, 1);
  ASSERT_EQ(log.calls.size(), 21u + 4u);
  EXPECT_EQ(log.calls[0], (std::array<int, 4>{0, 20, 100, 20}));
}

TEST_F(PolygonFillTest, PenWidthOutsideItsRangeIsReportedAndTheFillGoesOn) {
  SpanLog log;
  fill_device_polygon(make({{10, 10}, {60, 10}, {60, 30}, {10, 30}}), log_span, &log, 40);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(log.calls.size(), 25u);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

int g_polls = 0;
int stop_on_second_poll() { return ++g_polls == 2 ? 9 : 0; }

TEST_F(PolygonFillTest, InterruptPollEndsALongFillAndItsAnswerIsReturned) {
  g_polls = 0;
  g_fill_interrupt_poll = stop_on_second_poll;
  SpanLog log;
  EXPECT_EQ(fill_device_polygon(make({{0, 0}, {300, 0}, {300, 200}, {0, 200}}), log_span, &log, 1), 9);
  EXPECT_EQ(log.calls.size(), 59u);  // the lines before the second poll; no outline
  EXPECT_EQ(g_polls, 2);
}

}  // namespace
}  // namespace tracery
