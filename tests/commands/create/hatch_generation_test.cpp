/*
 * Checks how pattern lines are cut into spans by a boundary of segments, arcs, circles and
 * object-model entities. Small builders make the pieces and the line table, generate_hatch_spans
 * turns both into spans, and spans_at with same_spans reduces the result to sorted x ranges on one
 * horizontal line, so a test can state its answer as plain number pairs. Other tests pin the
 * result codes for patterns that are too dense, for an empty boundary and for a cancel. The
 * installed object services and the poll counter outlive a test body, so the tests that use them
 * restore or reset them.
 */
#include "commands/create/hatch_generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tracery {
namespace {

constexpr double kTol = 1e-6;

HatchPiece segment(int ordinal, double x1, double y1, double x2, double y2, bool opaque = false) {
  HatchPiece p;
  p.kind = HatchPiece::kSegment;
  p.ordinal = ordinal;
  p.opaque = opaque;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  return p;
}

HatchPiece circle(int ordinal, double cx, double cy, double r) {
  HatchPiece p;
  p.kind = HatchPiece::kCircle;
  p.ordinal = ordinal;
  p.cx = cx;
  p.cy = cy;
  p.radius = r;
  return p;
}

// The end points are derived from the angles, in radians, so they agree with neighbouring pieces.
// For example centre (5, 5), radius 5 and angles 0 to pi give the ends (10, 5) and (0, 5), which
// close against a segment from (0, 5) to (10, 5).
HatchPiece arc(int ordinal, double cx, double cy, double r, double a0, double a1) {
  HatchPiece p;
  p.kind = HatchPiece::kArc;
  p.ordinal = ordinal;
  p.cx = cx;
  p.cy = cy;
  p.radius = r;
  p.start_angle = a0;
  p.end_angle = a1;
  p.x1 = cx + r * std::cos(a0);
  p.y1 = cy + r * std::sin(a0);
  p.x2 = cx + r * std::cos(a1);
  p.y2 = cy + r * std::sin(a1);
  return p;
}

// A closed polygon of straight pieces, one ordinal each from first.
std::vector<HatchPiece> polygon(const std::vector<std::pair<double, double>>& corners, int first = 1) {
  std::vector<HatchPiece> out;
  for (size_t i = 0; i < corners.size(); ++i) {
    const auto& a = corners[i];
    // The modulo joins the last corner back to the first, so callers list each corner once.
    const auto& b = corners[(i + 1) % corners.size()];
    // Ordinals run on from first, so a second loop needs a start beyond the first one: a square
    // takes 1 to 4 and the next loop starts at 5.
    out.push_back(segment(first + static_cast<int>(i), a.first, a.second, b.first, b.second));
  }
  return out;
}

// Horizontal continuous lines 1 apart through y = 0.
HatchPatternTable horizontal_lines(double spacing = 1.0) {
  HatchPatternTable t;
  t.families = user_defined_families(0.0, spacing, 0);
  return t;
}

// The spans of the line y = at, as x pairs sorted.
std::vector<std::pair<double, double>> spans_at(const std::vector<HatchSpan>& spans, double at) {
  std::vector<std::pair<double, double>> out;
  for (const HatchSpan& s : spans) {
    // Both ends must lie on the line, which leaves out spans of tilted families that merely cross
    // this height.
    if (std::fabs(s.y1 - at) < 1e-9 && std::fabs(s.y2 - at) < 1e-9)
      out.push_back({std::min(s.x1, s.x2), std::max(s.x1, s.x2)});
  }
  // Sorting makes the comparison independent of the order in which the spans were generated, and
  // the min and max above make it independent of their direction.
  std::sort(out.begin(), out.end());
  return out;
}

::testing::AssertionResult same_spans(const std::vector<std::pair<double, double>>& got,
                                      const std::vector<std::pair<double, double>>& want) {
  // The counts must match before the pairs are compared, since the loop indexes want by the
  // positions of got.
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " spans, want " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::fabs(got[i].first - want[i].first) > 1e-9 || std::fabs(got[i].second - want[i].second) > 1e-9)
      return ::testing::AssertionFailure() << "span " << i << " is " << got[i].first << ".." << got[i].second;
  }
  return ::testing::AssertionSuccess();
}

const std::vector<std::pair<double, double>> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(HatchGeneration, EachStyleTreatsACircleInsideASquareInItsOwnWay) {
  std::vector<HatchPiece> pieces = polygon(kSquare);
  pieces.push_back(circle(5, 5, 5, 2));
  // The circle is 1 away from its centre on these lines, so r = sqrt(4 - 1) and the gap at y = 4
  // runs from about 3.27 to 6.73.
  const double r = std::sqrt(3.0);  // half chord of the circle at y = 4 and y = 6
  struct {
    int style;
    std::vector<std::pair<double, double>> at5, at4;
  } cases[] = {
      {0, {{0, 3}, {7, 10}}, {{0, 5 - r}, {5 + r, 10}}},
      {1, {{0, 3}, {7, 10}}, {{0, 5 - r}, {5 + r, 10}}},
      {2, {{0, 10}}, {{0, 10}}},
  };
  // With a single island, styles 0 and 1 give the same spans; they part only when islands are
  // nested. Style 2 hatches straight across the circle.
  for (const auto& c : cases) {
    std::vector<HatchSpan> spans;
    ASSERT_EQ(generate_hatch_spans(pieces, horizontal_lines(), c.style, kTol, &spans, nullptr), kHatchSpansDone);
    EXPECT_TRUE(same_spans(spans_at(spans, 5), c.at5)) << "style " << c.style;
    EXPECT_TRUE(same_spans(spans_at(spans, 4), c.at4)) << "style " << c.style;
    // The edges lying on the lines y = 0 and y = 10 write nothing; y = 1..9 are hatched.
    EXPECT_TRUE(spans_at(spans, 0).empty()) << "style " << c.style;
    EXPECT_TRUE(spans_at(spans, 10).empty()) << "style " << c.style;
    EXPECT_TRUE(same_spans(spans_at(spans, 1), {{0, 10}})) << "style " << c.style;
  }
}

TEST(HatchGeneration, OuterStyleKeepsOnlyTheOutermostSpansAcrossNestedIslands) {
  std::vector<HatchPiece> pieces = polygon(kSquare);
  std::vector<HatchPiece> middle = polygon({{2, 2}, {8, 2}, {8, 8}, {2, 8}}, 5);
  std::vector<HatchPiece> inner = polygon({{4, 4}, {6, 4}, {6, 6}, {4, 6}}, 9);
  pieces.insert(pieces.end(), middle.begin(), middle.end());
  pieces.insert(pieces.end(), inner.begin(), inner.end());
  std::vector<HatchSpan> spans;
  HatchPatternTable table;
  // A spacing of 0.5 still puts a line at y = 5, which meets all three squares at x = 0, 2, 4, 6,
  // 8 and 10.
  table.families = user_defined_families(0.0, 0.5, 0);
  ASSERT_EQ(generate_hatch_spans(pieces, table, 0, kTol, &spans, nullptr), kHatchSpansDone);
  // Style 0 pairs the crossings in turn, so the innermost square is hatched again. Style 1 drops
  // that 4 to 6 span, and style 2 keeps only the outermost pair.
  EXPECT_TRUE(same_spans(spans_at(spans, 5), {{0, 2}, {4, 6}, {8, 10}}));
  // The vector still holds the spans of the previous call. The exact comparison below passes only
  // if each call replaces them instead of appending.
  ASSERT_EQ(generate_hatch_spans(pieces, table, 1, kTol, &spans, nullptr), kHatchSpansDone);
  EXPECT_TRUE(same_spans(spans_at(spans, 5), {{0, 2}, {8, 10}}));
  ASSERT_EQ(generate_hatch_spans(pieces, table, 2, kTol, &spans, nullptr), kHatchSpansDone);
  EXPECT_TRUE(same_spans(spans_at(spans, 5), {{0, 10}}));
}

TEST(HatchGeneration, TangentsTouchingVerticesAndEdgesOnALineCancelWhilePassedVerticesCount) {
  struct Case {
    const char* what;
    std::vector<HatchPiece> pieces;
    double y;
    std::vector<std::pair<double, double>> want;
  };
  // The wanted spans are those that lie inside the area both just above and just below the line.
  // For the step, the area reaches x = 10 below y = 5 but only x = 5 above it, which leaves 0 to
  // 5. A tangent, an apex or an edge of the area's rim has the area on one side at most, which
  // leaves nothing.
  const Case cases[] = {
      {"a line tangent to a circle", {circle(1, 5, 5, 2)}, 7, {}},
      {"a line through a circle", {circle(1, 5, 5, 2)}, 5, {{3, 7}}},
      {"a triangle's apex touching the line", polygon({{0, 0}, {10, 0}, {5, 5}}), 5, {}},
      {"a diamond's side vertex passed by the line",
       polygon({{5, 0}, {10, 5}, {5, 10}, {0, 5}}), 5, {{0, 10}}},
      {"a bottom edge on the line", polygon(kSquare), 0, {}},
      {"a step of the boundary lying on the line",
       polygon({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}), 5, {{0, 5}}},
      {"a vertex passed where the boundary bends", polygon({{0, 0}, {10, 5}, {0, 10}, {4, 5}}), 5, {{4, 10}}},
      {"a half disc through the ends of its arc",
       {segment(1, 0, 5, 10, 5), arc(2, 5, 5, 5, 0, 3.14159265358979323846)}, 8, {{1, 9}}},
      {"the diameter of a half disc on the line",
       {segment(1, 0, 5, 10, 5), arc(2, 5, 5, 5, 0, 3.14159265358979323846)}, 5, {}},
  };
  for (const Case& c : cases) {
    HatchPatternTable table;
    table.families = user_defined_families(0.0, 1.0, 0);
    // Lines are 1 apart, so the fractional part of y is enough to make one of them pass through
    // it: 2.5 would need an origin of 0.5, while a whole number needs 0.
    table.families[0].origin_y = c.y - std::floor(c.y);
    std::vector<HatchSpan> spans;
    generate_hatch_spans(c.pieces, table, 0, kTol, &spans, nullptr);
    auto got = spans_at(spans, c.y);
    if (std::string(c.what).find("half disc through") != std::string::npos) {
      // The line y = 8 is 3 above the centre of a disc of radius 5, so the half chord is sqrt(25 -
      // 9) = 4 and the span is 1 to 9.
      const double h = std::sqrt(25.0 - 9.0);
      EXPECT_TRUE(same_spans(got, {{5 - h, 5 + h}})) << c.what;
    } else {
      EXPECT_TRUE(same_spans(got, c.want)) << c.what;
    }
  }
}

TEST(HatchGeneration, AnOpaqueTextBoxStopsTheLinesAtItsEdges) {
  std::vector<HatchPiece> pieces = polygon(kSquare);
  for (const HatchPiece& p : polygon({{3, 4.5}, {7, 4.5}, {7, 5.5}, {3, 5.5}}, 5)) {
    HatchPiece q = p;
    // The four edges of the box carry one shared ordinal, in place of the 5 to 8 that polygon gave
    // them.
    q.ordinal = 5;
    q.opaque = true;
    pieces.push_back(q);
  }
  std::vector<HatchSpan> spans;
  ASSERT_EQ(generate_hatch_spans(pieces, horizontal_lines(), 0, kTol, &spans, nullptr), kHatchSpansDone);
  EXPECT_TRUE(same_spans(spans_at(spans, 5), {{0, 3}, {7, 10}}));
  // The line y = 4 passes below the box, whose lower edge is at 4.5, and so stays whole.
  EXPECT_TRUE(same_spans(spans_at(spans, 4), {{0, 10}}));
}

TEST(HatchGeneration, DashesRepeatAlongTheLineFromItsBasePoint) {
  HatchPatternTable table = horizontal_lines();
  // A positive length is drawn and a negative one is a gap, so this pair repeats every 1.5 + 1.0 =
  // 2.5 units.
  table.families[0].dash_count = 2;
  table.families[0].dashes[0] = 1.5;
  table.families[0].dashes[1] = -1.0;
  std::vector<HatchSpan> spans;
  ASSERT_EQ(generate_hatch_spans(polygon({{1, 0}, {7, 0}, {7, 2}, {1, 2}}), table, 0, kTol, &spans, nullptr),
            kHatchSpansDone);
  // The pattern starts at x = 0: dashes 0..1.5, 2.5..4, 5..6.5, cut to the area 1..7.
  EXPECT_TRUE(same_spans(spans_at(spans, 1), {{1, 1.5}, {2.5, 4}, {5, 6.5}}));
  // A single dash draws continuous lines.
  table.families[0].dash_count = 1;
  ASSERT_EQ(generate_hatch_spans(polygon({{1, 0}, {7, 0}, {7, 2}, {1, 2}}), table, 0, kTol, &spans, nullptr),
            kHatchSpansDone);
  EXPECT_TRUE(same_spans(spans_at(spans, 1), {{1, 7}}));
}

TEST(HatchGeneration, LinesGoOnOutwardWhileTheyStillMeetTheBoundary) {
  // Tilted lines over a thin tilted strip: every line that meets it is generated.
  HatchPatternTable table;
  table.families = user_defined_families(0.3, 0.25, 1);
  std::vector<HatchSpan> spans;
  ASSERT_EQ(generate_hatch_spans(polygon({{0, 0}, {20, 1}, {20, 2}, {0, 1}}), table, 0, kTol, &spans, nullptr),
            kHatchSpansDone);
  // The steeper family has at most 79 lines across the strip (about 19.7 / 0.25) and the flatter
  // one at most 24. Each line gives at most one span in this convex strip, so more than 80 can be
  // reached only with lines from both families.
  EXPECT_GT(spans.size(), 80u);
  for (const HatchSpan& s : spans) {
    for (double x : {s.x1, s.x2}) {
      EXPECT_GE(x, -1e-9);
      EXPECT_LE(x, 20 + 1e-9);
    }
  }
}

TEST(HatchGeneration, APatternTooDenseForTheAreaOrNotSteppingAcrossWritesNothing) {
  std::vector<HatchSpan> spans;
  // A spacing of 1e-6 over a height of 10 would mean about ten million lines.
  EXPECT_EQ(generate_hatch_spans(polygon(kSquare), horizontal_lines(1e-6), 0, kTol, &spans, nullptr),
            kHatchSpansTooDense);
  EXPECT_TRUE(spans.empty());
  HatchPatternTable flat = horizontal_lines();
  // At angle 0 the step from line to line is purely in y, so a zero here would lay the lines on
  // top of each other.
  flat.families[0].offset_y = 0.0;
  EXPECT_EQ(generate_hatch_spans(polygon(kSquare), flat, 0, kTol, &spans, nullptr), kHatchSpansTooDense);
  HatchPatternTable dots = horizontal_lines(0.1);
  dots.families[0].dash_count = 2;
  dots.families[0].dashes[0] = 0.0;
  dots.families[0].dashes[1] = -1e-7;
  EXPECT_EQ(generate_hatch_spans(polygon(kSquare), dots, 0, kTol, &spans, nullptr), kHatchSpansTooDense);
  EXPECT_TRUE(spans.empty());
  // The same area with a sound pattern is hatched.
  EXPECT_EQ(generate_hatch_spans(polygon(kSquare), horizontal_lines(), 0, kTol, &spans, nullptr), kHatchSpansDone);
  // One span for each of y = 1 to 9; the lines at 0 and 10 lie on edges and give none.
  EXPECT_EQ(spans.size(), 9u);
  EXPECT_EQ(generate_hatch_spans({}, horizontal_lines(), 0, kTol, &spans, nullptr), kHatchSpansNoBoundary);
}

// An object that crosses the lines as a circle of radius 2 about (5, 5) would.
int fake_kind(ObjectId) { return 3; }
// The line is nx * x + ny * y + c = 0 with a unit normal, so dist is the signed distance of the
// centre from it. The foot of the perpendicular is (fx, fy) and the crossings lie h to either side
// along the line. For y = 4, the values 0, 1, -4 give dist 1, foot (5, 4) and crossings at x = 5 -
// sqrt(3) and 5 + sqrt(3).
int fake_crossings(ObjectId, double nx, double ny, double c, HatchCrossingSink sink, void* context) {
  const double dist = nx * 5 + ny * 5 + c;
  // A tangent line reports no crossing, in keeping with the tangent case for circle pieces.
  if (std::fabs(dist) >= 2) return 0;
  const double h = std::sqrt(4 - dist * dist), fx = 5 - dist * nx, fy = 5 - dist * ny;
  sink(context, fx + h * ny, fy - h * nx, 3);
  sink(context, fx - h * ny, fy + h * nx, 3);
  sink(context, 5, 5, 0);  // no side code: dropped
  return 0;
}
int fake_extents(ObjectId, double low[2], double high[2]) {
  low[0] = low[1] = 3;
  high[0] = high[1] = 7;
  return 0;
}

TEST(HatchGeneration, AnObjectModelEntityCrossesTheLinesThroughItsServicesWhichDefaultToUnsupported) {
  EXPECT_EQ(g_hatch_object_services.kind(ObjectId()), kObjectServiceUnsupported);
  double low[2], high[2];
  EXPECT_EQ(g_hatch_object_services.extents(ObjectId(), low, high), kObjectServiceUnsupported);
  const HatchObjectServices fake = {fake_kind, fake_crossings, fake_extents};
  set_hatch_object_services(&fake);
  std::vector<HatchPiece> pieces = polygon(kSquare);
  HatchPiece object;
  object.kind = HatchPiece::kObject;
  object.ordinal = 5;
  // The piece carries the corners of the same box that fake_extents reports.
  object.x1 = object.y1 = 3;
  object.x2 = object.y2 = 7;
  pieces.push_back(object);
  std::vector<HatchSpan> spans;
  ASSERT_EQ(generate_hatch_spans(pieces, horizontal_lines(), 0, kTol, &spans, nullptr), kHatchSpansDone);
  // Passing null brings the default services back; the last check of this test confirms it.
  set_hatch_object_services(nullptr);
  EXPECT_TRUE(same_spans(spans_at(spans, 5), {{0, 3}, {7, 10}}));
  EXPECT_TRUE(same_spans(spans_at(spans, 1), {{0, 10}}));
  EXPECT_EQ(g_hatch_object_services.kind(ObjectId()), kObjectServiceUnsupported);
}

int g_polls = 0;
// The poll is a plain function without a context argument, so its count has to live in a global.
int cancel_on_third_poll() { return ++g_polls >= 3; }

TEST(HatchGeneration, ACancelDuringGenerationLeavesNoSpan) {
  g_polls = 0;
  std::vector<HatchSpan> spans;
  EXPECT_EQ(generate_hatch_spans(polygon(kSquare), horizontal_lines(), 0, kTol, &spans, cancel_on_third_poll),
            kHatchSpansCancelled);
  EXPECT_TRUE(spans.empty());
  // Exactly three polls show that generation stops at the first nonzero answer and does not ask
  // again.
  EXPECT_EQ(g_polls, 3);
}

}  // namespace
}  // namespace tracery
