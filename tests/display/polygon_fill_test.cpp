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

// Twice the area of the polygon's part inside the window 0..99 x 0..79, clipped in doubles
// against one window side after the other: the measure the integer clip must keep up to the
// rounding of its border points.
double window_part_area2(const std::vector<DevicePoint>& points) {
  std::vector<std::pair<double, double>> poly;
  for (const DevicePoint& q : points) poly.push_back({q.x, q.y});
  const auto clip_side = [&](auto keep, auto cut) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[i];
      const auto& b = poly[(i + 1) % poly.size()];
      if (keep(a)) out.push_back(a);
      if (keep(a) != keep(b)) out.push_back(cut(a, b));
    }
    poly = out;
  };
  const auto at_x = [](double x) {
    return [x](const std::pair<double, double>& a, const std::pair<double, double>& b) {
      return std::pair<double, double>{x, a.second + (b.second - a.second) * (x - a.first) / (b.first - a.first)};
    };
  };
  const auto at_y = [](double y) {
    return [y](const std::pair<double, double>& a, const std::pair<double, double>& b) {
      return std::pair<double, double>{a.first + (b.first - a.first) * (y - a.second) / (b.second - a.second), y};
    };
  };
  clip_side([](const auto& a) { return a.first >= 0; }, at_x(0));
  clip_side([](const auto& a) { return a.first <= 99; }, at_x(99));
  clip_side([](const auto& a) { return a.second >= 0; }, at_y(0));
  clip_side([](const auto& a) { return a.second <= 79; }, at_y(79));
  double a = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const auto& u = poly[i];
    const auto& v = poly[(i + 1) % poly.size()];
    a += u.first * v.second - v.first * u.second;
  }
  return std::fabs(a);
}

TEST_F(PolygonFillTest, PolygonWithEveryVertexOutsideOnDifferentSidesKeepsItsPartInTheWindow) {
  // No vertex lies inside, but no single side has them all: the polygon crosses the window.
  const struct {
    const char* name;
    std::vector<DevicePoint> points;
  } cases[] = {
      {"band from left to right", {{-10, 10}, {200, 10}, {200, 20}, {-10, 20}}},
      {"band from bottom to top", {{10, -10}, {20, -10}, {20, 100}, {10, 100}}},
      {"right and above", {{120, 10}, {50, 120}, {200, 200}}},
      {"right and below", {{120, 70}, {200, -100}, {50, -40}}},
      {"left and above", {{-20, 10}, {-100, 200}, {50, 120}}},
      {"left and below", {{-20, 70}, {50, -40}, {-100, -100}}},
      {"right, above and left", {{150, 40}, {50, 150}, {-50, 40}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double want = window_part_area2(c.points);
    ASSERT_GT(want, 2.0 * 100);  // the fixture does cross the window
    DevicePolygon p = make(c.points);
    clip_polygon_to_viewport(p);
    ASSERT_GE(p.points.size(), 3u);
    for (const DevicePoint& q : p.points) {
      EXPECT_TRUE(q.x >= 0 && q.x <= 99 && q.y >= 0 && q.y <= 79) << q.x << "," << q.y;
    }
    // Border points are rounded to whole pixels: a few pixels of area either way.
    EXPECT_NEAR(std::fabs(area2(p)), want, 2.0 * 120);
  }
  // The band's clip is exact.
  DevicePolygon band = make({{-10, 10}, {200, 10}, {200, 20}, {-10, 20}});
  clip_polygon_to_viewport(band);
  EXPECT_TRUE(same_cycle(band.points, {{0, 10}, {99, 10}, {99, 20}, {0, 20}}));
}

TEST_F(PolygonFillTest, PolygonOnTheWindowBorderIsInsideAndOneJustBeyondItIsNot) {
  // The border belongs to the window: outlines lying on it stay as they are; one pixel further
  // out they are gone.
  const struct {
    const char* name;
    std::vector<DevicePoint> on, beyond;
  } cases[] = {
      {"right", {{99, 10}, {99, 60}}, {{100, 10}, {100, 60}}},
      {"left", {{0, 10}, {0, 60}}, {{-1, 10}, {-1, 60}}},
      {"bottom", {{10, 0}, {60, 0}}, {{10, -1}, {60, -1}}},
      {"top", {{10, 79}, {60, 79}}, {{10, 80}, {60, 80}}},
      {"right-top corner", {{99, 79}, {99, 60}, {80, 79}}, {{100, 80}, {120, 90}, {100, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePolygon on = make(c.on);
    clip_polygon_to_viewport(on);
    EXPECT_TRUE(same_cycle(on.points, c.on));
    DevicePolygon beyond = make(c.beyond);
    clip_polygon_to_viewport(beyond);
    EXPECT_TRUE(beyond.points.empty());
  }
  // A triangle with a vertex on the right border keeps its three vertices.
  DevicePolygon touching = make({{10, 10}, {99, 40}, {30, 60}});
  clip_polygon_to_viewport(touching);
  EXPECT_TRUE(same_cycle(touching.points, {{10, 10}, {99, 40}, {30, 60}}));
}

TEST_F(PolygonFillTest, PolygonBesideEachSideOfTheWindowBecomesEmpty) {
  const std::vector<DevicePoint> beside[] = {
      {{150, 10}, {200, 12}, {170, 60}},   // right
      {{-50, 10}, {-10, 12}, {-30, 60}},   // left
      {{10, 100}, {50, 120}, {30, 160}},   // above
      {{10, -100}, {50, -120}, {30, -60}}, // below
      {{150, 100}, {200, 120}, {170, 160}},  // right and above
  };
  for (const auto& points : beside) {
    DevicePolygon p = make(points);
    clip_polygon_to_viewport(p);
    EXPECT_TRUE(p.points.empty()) << points[0].x << "," << points[0].y;
  }
}

TEST_F(PolygonFillTest, OutlineTouchingTheWindowOnlyAtACornerDecidesByTheWindowsInside) {
  // No edge reaches into the window: it is wholly inside the polygon or wholly outside, also
  // when an edge passes exactly through a corner of it.
  const struct {
    const char* name;
    std::vector<DevicePoint> points;
    bool window_inside;
  } cases[] = {
      {"beyond the right-top corner", {{89, 89}, {109, 69}, {150, 150}}, false},
      {"beyond the right-top corner, the other way round", {{89, 89}, {150, 150}, {109, 69}}, false},
      {"beyond the left-bottom corner", {{-10, 10}, {10, -10}, {-50, -50}}, false},
      {"holding the window, cut off at the right-top corner",
       {{89, 89}, {109, 69}, {109, -1000}, {-1000, -1000}, {-1000, 89}}, true},
      {"holding the window, cut off at the right-top corner, the other way round",
       {{-1000, 89}, {-1000, -1000}, {109, -1000}, {109, 69}, {89, 89}}, true},
      {"near the right-top corner without touching it", {{90, 90}, {110, 70}, {150, 150}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePolygon p = make(c.points);
    clip_polygon_to_viewport(p);
    if (c.window_inside) {
      EXPECT_TRUE(same_cycle(p.points, {{0, 0}, {99, 0}, {99, 79}, {0, 79}}) ||
                  same_cycle(p.points, {{0, 79}, {99, 79}, {99, 0}, {0, 0}}));
    } else {
      // At most the corner itself.
      EXPECT_LT(p.points.size(), 3u);
      EXPECT_DOUBLE_EQ(area2(p), 0.0);
    }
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

TEST_F(PolygonFillTest, SpansRunAlongTheAxisThatNeedsFewerOfThemForThePensWidth) {
  // A pen fills a band of its width: a wide pen takes lines across a narrow outline, whose few
  // columns a thin pen (or a wider one, held to the outline's small width) would need.
  const struct {
    const char* name;
    int width, height, pen;
    bool along_y;
  } cases[] = {
      {"tall, thin pen", 11, 16, 1, true},
      {"tall, pen of two held to one", 11, 16, 2, true},
      {"tall, widest pen", 11, 16, 32, false},
      {"taller, widest pen held to four", 11, 40, 32, false},
      {"65 wide, pen of two kept", 65, 100, 2, false},
      {"63 wide, pen of two held to one", 63, 100, 2, true},
      {"square, thin pen", 21, 21, 1, false},
      {"one row taller than wide", 21, 22, 1, true},
      {"wide, thin pen", 40, 10, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DevicePolygon p = make({{10, 10}, {10 + c.width - 1, 10}, {10 + c.width - 1, 10 + c.height - 1},
                                  {10, 10 + c.height - 1}});
    SpanLog log;
    ASSERT_EQ(fill_device_polygon(p, log_span, &log, c.pen), 0);
    ASSERT_GT(log.calls.size(), 4u);
    const std::size_t spans = log.calls.size() - 4;  // the outline's four edges come last
    for (std::size_t i = 0; i < spans; ++i) {
      const auto& call = log.calls[i];
      if (c.along_y) EXPECT_EQ(call[0], call[2]) << "span " << i;
      else EXPECT_EQ(call[1], call[3]) << "span " << i;
    }
    EXPECT_EQ(spans, static_cast<std::size_t>(c.along_y ? c.width : c.height));
  }
}

TEST_F(PolygonFillTest, PenFillingDeviceTakesLinesAtMultiplesOfItsPenSpacing) {
  g_device_polygon_mode = 1;
  const struct {
    double spacing;
    std::vector<int> lines;
  } cases[] = {
      {2.0, {20, 18, 16, 14, 12, 10}},
      {3.0, {21, 18, 15, 12}},
      {1.0, {21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spacing);
    view_.virtual_to_pixel = c.spacing;
    SpanLog log;
    ASSERT_EQ(fill_device_polygon(make({{0, 10}, {60, 10}, {60, 21}, {0, 21}}), log_span, &log, 1), 0);
    ASSERT_EQ(log.calls.size(), c.lines.size() + 4);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(log.calls[i][1], c.lines[i]);
      EXPECT_EQ(log.calls[i][3], c.lines[i]);
    }
  }
  g_device_polygon_mode = 0;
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
