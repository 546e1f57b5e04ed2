/*
 * Draws lines through the linetype, clipping, thickness and symbol code and checks what reaches
 * the display. A test sets up the global entity state, the first view and a pattern, draws, then
 * reads the result through vectors(), the raw records in device_ or a callback it has installed.
 * The raw records hold integers at ten per display unit, so x 50 is stored as 500. Records pile up
 * from one drawing to the next, so device_ is cleared wherever a count must belong to a single
 * drawing.
 */
#include "display/vector_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "display/face_output.h"
#include "display/entity_display_state.h"
#include "display/display_output_fixture.h"
#include "foundation/frames.h"
#include "display/output_device_entries.h"
#include "display/view_transform.h"

namespace tracery {
namespace {

using testing::DisplayOutputTest;

// Dashes along the x axis as (start, end) with start < end.
std::vector<std::pair<double, double>> dashes_along_x(const std::vector<std::array<double, 4>>& v) {
  // The ends of each dash are ordered and the list sorted, so a comparison does not depend on the
  // direction or order in which dashes were emitted. The y values are dropped.
  std::vector<std::pair<double, double>> out;
  for (const auto& d : v) out.push_back({std::min(d[0], d[2]), std::max(d[0], d[2])});
  std::sort(out.begin(), out.end());
  return out;
}

class VectorOutputTest : public DisplayOutputTest {
 protected:
  // The linetype stays set in g_entity_display after the call. The 0 passed on marks a line that
  // stands alone, without a linetype_pattern_begin before it; a segment that carries on a begun
  // pattern passes 1.
  void drawLine(double x1, double y1, double x2, double y2, int linetype) {
    g_entity_display.linetype = static_cast<std::int16_t>(linetype);
    Point3 points[2] = {{x1, y1, 0.0}, {x2, y2, 0.0}};
    output_line_with_linetype(points, 0);
  }
};

TEST_F(VectorOutputTest, ContinuousLineBypassesThePatternEngine) {
  drawLine(10, 10, 60, 10, 0);
  ASSERT_EQ(vectors().size(), 1u);
  EXPECT_EQ(vectors()[0], (std::array<double, 4>{10, 10, 60, 10}));
  EXPECT_EQ(pattern_reads_, 0);
}

TEST_F(VectorOutputTest, StartAlignedPatternEndsWithEqualDashes) {
  // With n patterns there are n gaps of 1 and n - 1 inner dashes of 2, and the two end dashes
  // share the rest: (length - 3n + 2) / 2 each. The expected n is the largest that leaves them at
  // least 1. Length 20 gives 2 with n = 6 but only 0.5 with n = 7; length 21 gives exactly 1 with
  // n = 7.
  addPattern(3, {2.0, -1.0});
  const struct {
    double length;
    std::vector<std::pair<double, double>> dashes;
  } cases[] = {
      // 6 patterns: stretched end dashes of 2.
      {20.0, {{0, 2}, {3, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 20}}},
      // 7 patterns: end dashes of half the first dash, never less.
      {21.0, {{0, 1}, {2, 4}, {5, 7}, {8, 10}, {11, 13}, {14, 16}, {17, 19}, {20, 21}}},
      // The remainder shared by the two end dashes.
      {19.4, {{0, 1.7}, {2.7, 4.7}, {5.7, 7.7}, {8.7, 10.7}, {11.7, 13.7}, {14.7, 16.7}, {17.7, 19.4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    device_.clear();
    drawLine(10, 50, 10 + c.length, 50, 3);
    const auto got = dashes_along_x(vectors());
    ASSERT_EQ(got.size(), c.dashes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Device coordinates are whole tenths of a unit, so an end may be off by up to 0.1.
      EXPECT_NEAR(got[i].first, 10 + c.dashes[i].first, 0.11);
      EXPECT_NEAR(got[i].second, 10 + c.dashes[i].second, 0.11);
    }
  }
}

TEST_F(VectorOutputTest, StretchedPatternFillsTheRunWithWholePatterns) {
  // The 'S' stored with the pattern takes effect when linetype_pattern_begin is given '*'; the
  // second call below names 'S' directly.
  addPattern(4, {2.0, -1.0}, 'S');
  PatternState& st = views_[0].pattern;
  // 20 / 3 leaves 2 over, more than the 1 that is missing: 7 patterns stretched to 20 / 7.
  linetype_pattern_begin(20.0, 0.0, '*', 4, st);
  Point3 line[2] = {{0, 10, 0}, {20, 10, 0}};
  step_pattern_along_line(line, st);
  const auto got = dashes_along_x(vectors());
  ASSERT_EQ(got.size(), 7u);
  // Each pattern is 20 / 7, about 2.857, and its dash keeps two thirds of that, about 1.905. The
  // last dash therefore ends near 19.05 and the run closes with a gap, unlike the start-aligned
  // case.
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, i * 20.0 / 7.0, 0.11);
    EXPECT_NEAR(got[i].second, i * 20.0 / 7.0 + 2.0 * 20.0 / 21.0, 0.11);
  }
  // A run of one pattern is stretched to two.
  linetype_pattern_begin(3.0, 0.0, 'S', 4, st);
  EXPECT_EQ(st.pattern_count, 2);
  EXPECT_DOUBLE_EQ(st.pattern.length, 1.5);
}

TEST_F(VectorOutputTest, DotPatternDrawsDotsAndAShortRunAsTwoEndDots) {
  addPattern(5, {0.0, -1.0});
  drawLine(10, 20, 15.5, 20, 5);
  auto got = vectors();
  ASSERT_EQ(got.size(), 6u);
  // Five gaps of 1 leave 0.5 of the 5.5 run, and the first and last gaps take half each: 1.25, 1,
  // 1, 1, 1.25.
  const double at[] = {10.0, 11.25, 12.25, 13.25, 14.25, 15.5};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][0], got[i][2]) << "a dot";
    EXPECT_NEAR(got[i][0], at[i], 0.11);
  }
  device_.clear();
  drawLine(10, 20, 10.5, 20, 5);
  got = vectors();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0][0], 10.0, 0.11);
  EXPECT_NEAR(got[1][0], 10.5, 0.11);
  EXPECT_EQ(got[1][0], got[1][2]);
}

TEST_F(VectorOutputTest, PatternsThatWouldRepeatTooOftenOrNotShowAreDrawnSolid) {
  // One pattern is 0.002 long, so 100 holds 50000 of them and 2 holds 1000. Both limits are
  // inclusive: only a run beyond them turns solid.
  addPattern(6, {0.001, -0.001});
  const struct {
    const char* name;
    double length;
    std::int16_t drag;
    double min_length;
    bool solid;
  } cases[] = {
      {"50000 repetitions", 100.0, 0, 0.0, false},
      {"more than 50000", 100.01, 0, 0.0, true},
      {"1000 while dragging", 2.0, 1, 0.0, false},
      {"more than 1000 while dragging", 2.01, 1, 0.0, true},
      {"pattern below the smallest visible length", 2.0, 0, 0.005, true},
      {"pattern at the smallest visible length", 2.0, 0, 0.002, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_drag_state = c.drag;
    g_min_pattern_length = c.min_length;
    PatternState st;
    linetype_pattern_begin(c.length, 0.0, '*', 6, st);
    EXPECT_EQ(st.solid != 0, c.solid);
  }
  // Over 50 units the pattern would repeat 25000 times, which is allowed without dragging, so the
  // single vector below is due to the minimum length of 0.005 alone.
  g_drag_state = 0;
  g_min_pattern_length = 0.005;
  device_.clear();
  drawLine(0, 30, 50, 30, 6);
  EXPECT_EQ(vectors().size(), 1u);
}

TEST_F(VectorOutputTest, PatternKeepsItsPhaseAcrossASegmentOutsideTheView) {
  addPattern(7, {2.0, -1.5});
  // A polyline up out of the view, across above it and back down; the same run drawn in a view
  // that shows all of it and in one that does not show the middle segment.
  const Point3 corners[4] = {{20, 10, 0}, {20, 150, 0}, {60, 150, 0}, {60, 10, 0}};
  // The pattern is begun once for the whole run of 140 + 40 + 140 = 320. The middle 40 is no
  // multiple of the 3.5 pattern, so leaving that segment out of the stepping when it is not
  // visible would shift the dashes of the last one.
  double total = 0;
  for (int i = 0; i < 3; ++i) total += point_distance(corners[i], corners[i + 1]);
  std::vector<std::array<double, 4>> last_segment[2];
  for (int pass = 0; pass < 2; ++pass) {
    device_.clear();
    setWindow(views_[0], 0.0, pass == 0 ? 200.0 : 100.0, 0.0, pass == 0 ? 200.0 : 100.0, 10.0);
    g_entity_display.linetype = 7;
    linetype_pattern_begin(total, 0.0, '*', 7, views_[0].pattern);
    for (int i = 0; i < 3; ++i) {
      Point3 seg[2] = {corners[i], corners[i + 1]};
      output_line_with_linetype(seg, 1);
    }
    // Only dashes of the last segment below y 95 are compared, because the smaller window cuts
    // whatever crosses its top edge at 100.
    for (const auto& v : vectors())
      if (v[0] == 60 && v[2] == 60 && std::max(v[1], v[3]) < 95) last_segment[pass].push_back(v);
    EXPECT_FALSE(last_segment[pass].empty());
  }
  EXPECT_EQ(last_segment[0], last_segment[1]);
}

TEST_F(VectorOutputTest, LineIntoACornerRegionIsClippedAtTheTopOrBottomEdgeFirst) {
  const struct {
    double x2, y2, want_x, want_y;
  } cases[] = {
      {130, 150, 90, 100},   // the top edge is met inside the window
      {150, 130, 100, 90},   // put onto the top edge first, still right of the window, then onto the right
      {150, -30, 100, 10},   // the same below
  };
  for (const auto& c : cases) {
    // Reset for each case, so that a 1 afterwards comes from this call.
    g_view_clipped = 0;
    double x1 = 50, y1 = 50, x2 = c.x2, y2 = c.y2;
    ASSERT_EQ(clip_line_to_view(&x1, &y1, &x2, &y2), 1);
    EXPECT_EQ(g_view_clipped, 1);
    // The clipped line may come back with its ends exchanged, so the end that left (50, 50) is the
    // one checked. For (150, 130) the top edge gives (112.5, 100), and the right edge then gives
    // (100, 90).
    const bool first_moved = x1 != 50 || y1 != 50;
    EXPECT_NEAR(first_moved ? x1 : x2, c.want_x, 1e-9);
    EXPECT_NEAR(first_moved ? y1 : y2, c.want_y, 1e-9);
  }
  double a = 150, b = 150, c = 200, d = 120;
  EXPECT_EQ(clip_line_to_view(&a, &b, &c, &d), 0);
  double e = 10, f = 10, g = 90, h = 90;
  g_view_clipped = 0;
  EXPECT_EQ(clip_line_to_view(&e, &f, &g, &h), 1);
  EXPECT_EQ(g_view_clipped, 0);
}

TEST_F(VectorOutputTest, ThickLineInPlanViewShowsOneLineAndOtherwiseItsOutline) {
  g_entity_display.thickness_on = 1;
  g_entity_display.thickness_vector = {0.0, 0.0, 5.0};
  views_[0].plan_view = 1;
  drawLine(10, 10, 40, 10, 0);
  ASSERT_EQ(vectors().size(), 1u);
  EXPECT_EQ(vectors()[0], (std::array<double, 4>{10, 10, 40, 10}));

  // Seen from the side (display y = world z): the outline; the vertical edge at the joint of two
  // thick lines is drawn once.
  device_.clear();
  views_[0].plan_view = 0;
  views_[0].view_kind = 1;
  TransformMatrix& m = views_[0].world_to_display;
  // Display x is world x, display y is world z + 50 and display z is -world y, so the base shows
  // at y 50 and the top at y 55.
  m = {{{1, 0, 0, 0}, {0, 0, 1, 50}, {0, -1, 0, 0}}, 0};
  matrix_flags(m);
  // No real edge matches these coordinates, so the first line draws all four sides. The second
  // leaves out the upright at x 40 and adds three, making 7.
  set_shared_edge({1e300, 1e300, 1e300}, {1e300, 1e300, 1e300});
  drawLine(10, 10, 40, 10, 0);
  EXPECT_EQ(vectors().size(), 4u);
  drawLine(40, 10, 70, 10, 0);
  EXPECT_EQ(vectors().size(), 7u);
}

TEST_F(VectorOutputTest, WideDashesBecomeFilledQuadrilaterals) {
  addPattern(8, {2.0, -1.0});
  begin_wide_segment(1.0, 0.0, 1.0, 1.0, 0.0);
  drawLine(10, 50, 30, 50, 8);
  // The wide mode is global and would go on to later lines; a call with zeros turns it off.
  begin_wide_segment(0, 0, 0, 0, 0);
  EXPECT_EQ(g_wide_segment_mode, kWideOff);
  EXPECT_EQ(count(kDevicePolygonBegin), 7);
  EXPECT_EQ(count(kDevicePolygonEnd), 7);
  // The first dash is 1 wide around the centre line.
  int min_y = 1 << 30, max_y = -(1 << 30);
  // Record 0 begins the polygon and the next four are its edges, with y in values 1 and 3. Half a
  // unit either side of 50 gives 495 and 505.
  for (std::size_t i = 1; i < 5; ++i) {
    min_y = std::min({min_y, device_[i].values[1], device_[i].values[3]});
    max_y = std::max({max_y, device_[i].values[1], device_[i].values[3]});
  }
  EXPECT_EQ(min_y, 495);
  EXPECT_EQ(max_y, 505);
}

TEST_F(VectorOutputTest, DrawnExtentsGrowWithEveryLine) {
  g_extents_tracking = 1;
  // The lows start above and the highs below any real coordinate, so the first point sets both.
  // Entries 0 to 2 are the minimum x, y, z and 3 to 5 the maximum.
  for (int i = 0; i < 3; ++i) g_drawn_extents[i] = 1e300, g_drawn_extents[3 + i] = -1e300;
  Point3 a[2] = {{5, 7, 1}, {-2, 9, 3}};
  output_line(a);
  EXPECT_EQ(g_drawn_extents[0], -2);
  EXPECT_EQ(g_drawn_extents[1], 7);
  EXPECT_EQ(g_drawn_extents[5], 3);
  EXPECT_EQ(g_drawn_extents[3], 5);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

struct SymbolCall {
  int element;
  double x, y;
};
std::vector<SymbolCall> g_symbols;
int g_symbol_depth = 0;

// Installed as the draw_symbol callback, so it reports through globals. The place is read from the
// translation column of g_draw_transform while the symbol's placement is in force. The nested line
// uses the same linetype: if it got symbols too, this function would be entered again and the
// count would exceed four.
void record_symbol(const PatternSymbol& symbol) {
  g_symbols.push_back({symbol.element, g_draw_transform.m[0][3], g_draw_transform.m[1][3]});
  // A symbol whose own line is patterned: the nested line gets no symbols.
  ++g_symbol_depth;
  Point3 line[2] = {{0, 0, 0}, {10, 0, 0}};
  output_line_with_linetype(line, 0);
  --g_symbol_depth;
}

TEST_F(VectorOutputTest, SymbolElementsAreDrawnAtTheirPlaceAndNeverNested) {
  g_symbols.clear();
  addPattern(9, {2.0, -1.0});
  // Marks the second element, the gap, as a shape.
  patterns_[9].flags[1] = kPatternElementShape;
  g_entity_display_services.draw_symbol = record_symbol;
  g_current_entity.type = kCoreLine;
  drawLine(10, 50, 20, 50, 9);
  // After each whole gap, and at the end of the final dash, which stands for the last element.
  ASSERT_EQ(g_symbols.size(), 4u);
  // The run of 10 takes three patterns with end dashes of 1.5, so the gaps end at 2.5, 5.5 and 8.5
  // from the start at x 10.
  const double at[] = {12.5, 15.5, 18.5, 20.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_symbols[i].element, 1);
    EXPECT_NEAR(g_symbols[i].x, at[i], 1e-9);
    EXPECT_NEAR(g_symbols[i].y, 50.0, 1e-9);
  }
  EXPECT_EQ(g_in_pattern_symbol, 0);
  EXPECT_EQ(g_draw_transform.flags & kMatrixElementBits, 0u);  // the symbol's placement is popped
  // While dragging no symbol is drawn.
  g_symbols.clear();
  g_drag_state = 1;
  drawLine(10, 50, 20, 50, 9);
  EXPECT_TRUE(g_symbols.empty());
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

TEST_F(VectorOutputTest, LineThroughTheFrontPlaneIsCutWhereItCrossesIt) {
  views_[0].view_kind = 1;
  views_[0].view_mode = 2;  // front clipping
  views_[0].front_limit = 5.0;
  drawLine(10, 10, 30, 10, 0);  // at z 0 throughout: whole
  ASSERT_EQ(vectors().size(), 1u);
  device_.clear();
  // Depth rises from 0 to 10 along the line and larger z is nearer the viewer, so the limit of 5
  // is met halfway, at x 20.
  Point3 line[2] = {{10, 10, 0}, {30, 10, 10}};
  g_entity_display.linetype = 0;
  output_line_with_linetype(line, 0);
  ASSERT_EQ(vectors().size(), 1u);
  EXPECT_EQ(vectors()[0], (std::array<double, 4>{10, 10, 20, 10}));
  device_.clear();
  Point3 in_front[2] = {{10, 10, 6}, {30, 10, 10}};
  output_line_with_linetype(in_front, 0);
  EXPECT_TRUE(vectors().empty());
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The first entry tells which of the two callbacks ran, followed by the coordinates and the
// colour. Their different results, 7 and 8, show that emit_clipped_line passes the callback's
// result on.
std::array<int, 6> g_viewport_vector{};
int viewport_vector(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int colour) {
  g_viewport_vector = {1, x1, y1, x2, y2, colour};
  return 7;
}
int viewport_vector_2(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int colour) {
  g_viewport_vector = {2, x1, y1, x2, y2, colour};
  return 8;
}

TEST_F(VectorOutputTest, ClippedLineGoesStraightToTheViewportVectorOfItsMode) {
  g_entity_display_services.draw_viewport_vector = viewport_vector;
  g_entity_display_services.draw_viewport_vector_2 = viewport_vector_2;
  EXPECT_EQ(emit_clipped_line(50, 50, 150, 50, 0, 3), 7);
  EXPECT_EQ(g_viewport_vector, (std::array<int, 6>{1, 500, 500, 1000, 500, 3}));
  EXPECT_EQ(emit_clipped_line(10, 20, 30, 40, 1, 5), 8);
  EXPECT_EQ(g_viewport_vector, (std::array<int, 6>{2, 100, 200, 300, 400, 5}));
  // Wholly outside the window: no callback runs and the result is 0.
  EXPECT_EQ(emit_clipped_line(150, 150, 200, 150, 0, 3), 0);
  EXPECT_TRUE(device_.empty());  // not through the display files
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

int g_device_lines = 0;
int g_device_quads = 0;
void count_device_line(const Point3*) { ++g_device_lines; }
void count_device_quad(const Point3*) { ++g_device_quads; }

TEST_F(VectorOutputTest, OutputViewsHandLinesAndThickOutlinesToTheOutputDevice) {
  g_device_lines = g_device_quads = 0;
  g_device_output.line = count_device_line;
  g_device_output.quad = count_device_quad;
  // In this kind of view the g_device_output callbacks get the geometry: a plain line goes to
  // line, a thick one to quad alone.
  views_[0].view_kind = 2;
  drawLine(10, 10, 40, 10, 0);
  g_entity_display.thickness_on = 1;
  g_entity_display.thickness_vector = {0, 0, 3};
  drawLine(10, 10, 40, 10, 0);
  EXPECT_EQ(g_device_lines, 1);
  EXPECT_EQ(g_device_quads, 1);
  EXPECT_TRUE(device_.empty());
}

TEST_F(VectorOutputTest, ThickLineWhoseBaseLiesBeyondTheFrontPlaneShowsItsTop) {
  g_entity_display.thickness_on = 1;
  // The base at z 0 is cut by the limit of -2 while the top at z -10 passes, at y 10 + 5 = 15. The
  // expected vector runs from x 40 back to 10.
  g_entity_display.thickness_vector = {0, 5, -10};  // the top is 5 up the display and 10 deeper
  views_[0].plan_view = 1;
  views_[0].view_kind = 1;
  views_[0].view_mode = 2;
  views_[0].front_limit = -2.0;  // the base at z 0 lies in front of it
  drawLine(10, 10, 40, 10, 0);
  ASSERT_EQ(vectors().size(), 1u);
  EXPECT_EQ(vectors()[0], (std::array<double, 4>{40, 15, 10, 15}));
  device_.clear();
  views_[0].front_limit = -20.0;  // the top too: nothing
  drawLine(10, 10, 40, 10, 0);
  EXPECT_TRUE(vectors().empty());
}

}  // namespace
}  // namespace tracery
