#include "foundation/fill_polygon.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

using Polygon = std::vector<FillPoint>;

double signed_area(const Polygon& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const FillPoint& q = p[i];
    const FillPoint& r = p[(i + 1) % p.size()];
    a += q.x * r.y - r.x * q.y;
  }
  return a / 2;
}

// How far q lies to the left of the line from a to b.
double left_distance(const FillPoint& a, const FillPoint& b, const FillPoint& q) {
  const double l = std::hypot(b.x - a.x, b.y - a.y);
  return ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x)) / l;
}

Polygon rotated(const Polygon& p, double degrees, const FillPoint& about) {
  const double a = degrees * std::acos(-1.0) / 180;
  Polygon out;
  for (const FillPoint& q : p) {
    const double dx = q.x - about.x;
    const double dy = q.y - about.y;
    out.push_back({about.x + dx * std::cos(a) - dy * std::sin(a), about.y + dx * std::sin(a) + dy * std::cos(a)});
  }
  return out;
}

class FillPolygonTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_fill_polygon_state();
    reset_entity_record_state();
    reset_viewport_record_state();
    // One device pixel is one display unit, from two factors that multiply to it.
    view_.pixel_size_factor_1 = 0.25;
    view_.pixel_size_factor_2 = 4.0;
    view_.view_left = -100;
    view_.view_right = 100;
    view_.view_lower = -100;
    view_.view_upper = 100;
    g_current_viewport = &view_;
  }
  void TearDown() override {
    reset_fill_polygon_state();
    reset_entity_record_state();
    reset_viewport_record_state();
    TraceryTest::TearDown();
  }

  // Runs the adjustment on a copy; the result has the new count.
  Polygon adjust(const Polygon& in, int mode) {
    g_polygon_fill_mode = static_cast<std::int16_t>(mode);
    FillPoint points[kFillPolygonMaxPoints + 1];
    for (size_t i = 0; i < in.size(); ++i) points[i] = in[i];
    int count = static_cast<int>(in.size());
    prepare_fill_polygon(points, count);
    return Polygon(points, points + count);
  }

  // The line runs from the end of lower projection along the polygon's first thinnest edge.
  static void expectLine(const Polygon& got, const FillPoint& start, const FillPoint& end, double tol = 1e-12) {
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].x, start.x, tol);
    EXPECT_NEAR(got[0].y, start.y, tol);
    EXPECT_NEAR(got[1].x, end.x, tol);
    EXPECT_NEAR(got[1].y, end.y, tol);
  }

  static void expectSame(const Polygon& got, const Polygon& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, expected[i].x) << "point " << i;
      EXPECT_EQ(got[i].y, expected[i].y) << "point " << i;
    }
  }

  ViewportRecord view_{};
};

TEST_F(FillPolygonTest, PolygonsThinnerThanAPixelBecomeLinesThroughTheirEnds) {
  struct Case {
    const char* name;
    Polygon polygon;
    FillPoint start;
    FillPoint end;
  };
  const Polygon flat = {{0, 0}, {10, 0}, {10, 0.25}, {0, 0.25}};
  const Polygon turned = rotated(flat, 30, {3, 4});
  const FillPoint turned_ends[] = {rotated(Polygon{FillPoint{0, 0.125}}, 30, {3, 4})[0], rotated(Polygon{FillPoint{10, 0.125}}, 30, {3, 4})[0]};
  const Case cases[] = {
      {"counter-clockwise rectangle", flat, {0, 0.125}, {10, 0.125}},
      {"clockwise rectangle", {{0, 0}, {0, 0.25}, {10, 0.25}, {10, 0}}, {0, 0.125}, {10, 0.125}},
      // Its first long edge runs toward -x, so the line does too.
      {"rectangle starting on a long side", {{10, 0.25}, {0, 0.25}, {0, 0}, {10, 0}}, {10, 0.125}, {0, 0.125}},
      // Three points share the lowest projection: the first two of them in polygon order count.
      {"rectangle with a point on a short side", {{0, 0}, {10, 0}, {10, 0.25}, {0, 0.25}, {0, 0.1}}, {0, 0.125}, {10, 0.125}},
      {"upright rectangle", {{5, 0}, {5.2, 0}, {5.2, 8}, {5, 8}}, {5.1, 0}, {5.1, 8}},
      {"turned rectangle", turned, turned_ends[0], turned_ends[1]},
      // The ends of a sliver lie far apart along it: each is its extreme point, not a mean.
      {"sliver triangle", {{0, 0}, {10, 0}, {4, 0.2}}, {0, 0}, {10, 0}},
      {"two points", {{1, 1}, {4, 5}}, {1, 1}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectLine(adjust(c.polygon, 1), c.start, c.end);
  }
}

TEST_F(FillPolygonTest, PolygonsAtLeastAPixelWideAreLeftAloneInLineMode) {
  const Polygon cases[] = {
      {{0, 0}, {10, 0}, {10, 1}, {0, 1}},  // exactly one pixel high
      {{0, 0}, {20, 0}, {3, 15}},
      {{5, 5}, {-5, 5}, {-5, -5}, {5, -5}, {7, 0}},
  };
  for (const Polygon& p : cases) expectSame(adjust(p, 1), p);
}

TEST_F(FillPolygonTest, PlotModeMovesEveryEdgeHalfAPixelToItsLeft) {
  struct Case {
    const char* name;
    Polygon polygon;
    bool shrinks;
  };
  const Case cases[] = {
      {"counter-clockwise triangle shrinks", {{0, 0}, {20, 0}, {3, 15}}, true},
      {"clockwise triangle grows", {{3, 15}, {20, 0}, {0, 0}}, false},
      {"counter-clockwise pentagon", {{5, -5}, {7, 0}, {5, 5}, {-5, 5}, {-5, -5}}, true},
      {"turned square", rotated({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 17, {1, 1}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Polygon got = adjust(c.polygon, 2);
    ASSERT_EQ(got.size(), c.polygon.size());
    const size_t n = got.size();
    for (size_t j = 0; j < n; ++j) {
      // The new vertex is the corner of its two edges, each moved half a pixel to the left.
      const FillPoint& prev = c.polygon[(j + n - 1) % n];
      const FillPoint& here = c.polygon[j];
      const FillPoint& next = c.polygon[(j + 1) % n];
      EXPECT_NEAR(left_distance(prev, here, got[j]), 0.5, 1e-12) << "vertex " << j;
      EXPECT_NEAR(left_distance(here, next, got[j]), 0.5, 1e-12) << "vertex " << j;
    }
    const double before = std::fabs(signed_area(c.polygon));
    const double after = std::fabs(signed_area(got));
    if (c.shrinks) {
      EXPECT_LT(after, before);
    } else {
      EXPECT_GT(after, before);
    }
  }
}

TEST_F(FillPolygonTest, PlotModeShortensLinesByAPixelAndShortOnesToTheirMidpoint) {
  // 10 long: each end moves half a pixel inward.
  expectLine(adjust({{0, 0}, {10, 0}, {10, 0.25}, {0, 0.25}}, 2), {0.5, 0.125}, {9.5, 0.125});
  // 0.6 long, shorter than a pixel: both ends meet in the middle.
  const Polygon got = adjust({{2, 3}, {2.6, 3}, {2.6, 3.1}, {2, 3.1}}, 2);
  expectLine(got, {2.3, 3.05}, {2.3, 3.05});
}

TEST_F(FillPolygonTest, VertexWhoseMovedCornerLeavesTheViewWindowStays) {
  view_.view_left = 0;
  view_.view_lower = 0;
  // Clockwise, so the corners move outward; the first vertex sits on the window's left edge.
  const Polygon p = {{0, 50}, {40, 90}, {40, 10}};
  const Polygon got = adjust(p, 2);
  EXPECT_EQ(got[0].x, 0.0);
  EXPECT_EQ(got[0].y, 50.0);
  for (size_t j = 1; j < 3; ++j) {
    EXPECT_NEAR(left_distance(p[j - 1], p[j], got[j]), 0.5, 1e-12) << "vertex " << j;
    EXPECT_NEAR(left_distance(p[j], p[(j + 1) % 3], got[j]), 0.5, 1e-12) << "vertex " << j;
  }
}

TEST_F(FillPolygonTest, CentreOfAWideArcSegmentStays) {
  struct Case {
    const char* name;
    int16_t type;
    double start_width;
    double end_width;
    double bulge;
    FillPoint centre;
    bool stays;
  };
  const Case cases[] = {
      {"wide arc segment", kCoreVertex, 2, 2, 0.4, {0, 0}, true},
      {"widths within tolerance", kCoreVertex, 2, 2 + 1e-12, -0.4, {1e-12, 0}, true},
      {"tapering segment", kCoreVertex, 2, 3, 0.4, {0, 0}, false},
      {"zero width", kCoreVertex, 0, 0, 0.4, {0, 0}, false},
      {"straight segment", kCoreVertex, 2, 2, 1e-12, {0, 0}, false},
      {"not a polyline vertex", kCoreLine, 2, 2, 0.4, {0, 0}, false},
      {"vertex off the centre", kCoreVertex, 2, 2, 0.4, {1e-6, 0}, false},
  };
  const Polygon p = {{0, 0}, {20, 0}, {3, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_current_entity.type = c.type;
    g_entity_start_width = c.start_width;
    g_entity_end_width = c.end_width;
    g_entity_bulge = c.bulge;
    g_entity_centre = {c.centre.x, c.centre.y, 0};
    const Polygon got = adjust(p, 2);
    EXPECT_EQ(got[0].x == 0.0 && got[0].y == 0.0, c.stays);
    EXPECT_NEAR(left_distance(p[0], p[1], got[1]), 0.5, 1e-12);  // the others move as ever
  }
}

TEST_F(FillPolygonTest, RepeatedVertexDoesNotMakeAPolygonThin) {
  // A tapering wide segment that starts at width zero: its first two corners coincide.
  const Polygon p = {{0, 0}, {0, 0}, {20, -3}, {20, 3}};
  expectSame(adjust(p, 1), p);
  // The same triangle without the repeat is thin only when it really is.
  expectLine(adjust({{0, 0}, {0, 0}, {20, -0.2}, {20, 0.2}}, 1), {0, 0}, {20, 0});
}

TEST_F(FillPolygonTest, MoreThanTenPointsIsFatal) {
  Polygon ten;
  for (int i = 0; i < kFillPolygonMaxPoints; ++i) {
    const double a = i * 2 * std::acos(-1.0) / kFillPolygonMaxPoints;
    ten.push_back({10 * std::cos(a), 10 * std::sin(a)});
  }
  expectSame(adjust(ten, 1), ten);
  Polygon eleven = ten;
  eleven.push_back({0, 0});
  loadMessages();
  EXPECT_THROW(adjust(eleven, 1), FatalErrorThrown);
  const auto reports = expectReports(ReportKind::Fatal, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find("Too many points in a fill polygon"), std::string::npos) << reports[0].text;
  EXPECT_NE(reports[0].text.find("(11)"), std::string::npos) << reports[0].text;
}

TEST_F(FillPolygonTest, NothingChangesWithoutAModeOrAViewport) {
  const Polygon thin = {{0, 0}, {10, 0}, {10, 0.25}, {0, 0.25}};
  expectSame(adjust(thin, 0), thin);
  g_current_viewport = nullptr;
  expectSame(adjust(thin, 1), thin);
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery
