#include "display/curve_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "display/display_output_fixture.h"
#include "display/entity_display_state.h"
#include "display/vector_output.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"

namespace tracery {
namespace {

using testing::DeviceCall;
using testing::DisplayOutputTest;

struct Chord {
  ViewportRecord* view;
  Point3 a, b;
};
std::vector<Chord> g_chords;
void record_line(Point3* points) { g_chords.push_back({g_current_viewport, points[0], points[1]}); }

class CurveOutputTest : public DisplayOutputTest {
 protected:
  void SetUp() override {
    DisplayOutputTest::SetUp();
    g_chords.clear();
    g_line_output_hook = record_line;
  }
  void circle(double x, double y, double r) {
    g_current_entity.type = kCoreCircle;
    g_entity_centre = {x, y, 0.0};
    g_entity_radius = r;
  }
  int chords(const ViewportRecord* view = nullptr) const {
    int n = 0;
    for (const Chord& c : g_chords) n += !view || c.view == view;
    return n;
  }
};

TEST_F(CurveOutputTest, ChordCountFollowsTheResolutionUpToTheCaps) {
  const struct {
    const char* name;
    double resolution;
    std::int16_t view_kind;
    std::int16_t thick;
    int views;
    int chords;
  } cases[] = {
      {"resolution 28 per turn", 1.0, 0, 0, 1, 28},
      {"single screen view cap", 1e6, 0, 0, 1, kSingleViewChordLimit},
      {"with thickness", 1e6, 0, 1, 1, kSingleViewThickChordLimit},
      {"hidden-line output", 1e6, 2, 0, 1, kHiddenLineChordLimit},
      {"plot file output", 1e6, 3, 0, 1, kPlotFileChordLimit},
      {"two views share 512", 1e6, 0, 0, 2, kGroupedChordLimit},
      {"two views with thickness", 1e6, 0, 1, 2, kGroupedThickChordLimit},
      // More chords asked than an int holds: the caps still apply.
      {"single view, beyond an int", 1e40, 0, 0, 1, kSingleViewChordLimit},
      {"two views, beyond an int", 1e40, 0, 0, 2, kGroupedChordLimit},
      {"single view, infinite resolution", HUGE_VAL, 0, 0, 1, kSingleViewChordLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_chords.clear();
    for (ViewportRecord& v : views_) {
      v.curve_resolution[0] = c.resolution;
      v.view_kind = c.view_kind;
    }
    g_entity_display.thickness_on = c.thick;
    useViews(c.views);
    // In the window's middle, so that no visible range restricts it.
    circle(50, 50, 10);
    draw_curve_with_linetype(0, 0);
    EXPECT_EQ(chords(&views_[0]), c.chords);
  }
}

TEST_F(CurveOutputTest, SmallCircleIsAPolygonAndOneBelowAPixelADot) {
  circle(50, 50, 0.5);  // sqrt(0.5) x 8 chords per turn, raised to 8
  draw_curve_with_linetype(0, 0);
  ASSERT_EQ(chords(), 8);
  for (const Chord& c : g_chords) EXPECT_NEAR(point_distance(c.a, {50, 50, 0}), 0.5, 1e-12);
  g_chords.clear();
  circle(50, 50, 0.01);
  draw_curve_with_linetype(0, 0);
  ASSERT_EQ(chords(), 1);
  EXPECT_TRUE(vec_equal(g_chords[0].a, g_chords[0].b));
  g_chords.clear();
  g_forced_chord_count = 5;
  circle(50, 50, 10);
  draw_curve_with_linetype(0, 0);
  EXPECT_EQ(chords(), 5);
}

TEST_F(CurveOutputTest, SingleViewDrawsOnlyTheVisibleRange) {
  g_line_output_hook = display_line_output;
  circle(-50, -50, 100);  // centre below left: the range runs from right-bottom to left-top
  draw_curve_with_linetype(0, 0);
  const auto drawn = vectors();
  ASSERT_FALSE(drawn.empty());
  EXPECT_LT(drawn.size(), 20u);  // 80 chords a full turn
  const double from = std::atan2(50.0, 150.0), to = std::atan2(150.0, 50.0);
  for (const auto& v : drawn) {
    for (int end = 0; end < 2; ++end) {
      const double a = std::atan2(v[2 * end + 1] + 50, v[2 * end] + 50);
      EXPECT_GE(a, from - 0.15);
      EXPECT_LE(a, to + 0.15);
    }
  }
  // A circle around the whole window draws nothing; one centred in the window is whole.
  device_.clear();
  circle(50, 50, 200);
  draw_curve_with_linetype(0, 0);
  EXPECT_TRUE(device_.empty());
  g_line_output_hook = record_line;
  circle(50, 50, 10);
  draw_curve_with_linetype(0, 0);
  EXPECT_EQ(chords(), 28);
}

TEST_F(CurveOutputTest, ViewsShareOneVertexSequence) {
  useViews(2);
  views_[0].curve_resolution[0] = 1.0;   // about 25 chords: level 4, 32 chords
  views_[1].curve_resolution[0] = 16.0;  // about 101 chords: level 6, 128 chords
  circle(50, 50, 10);
  draw_curve_with_linetype(0, 0);
  ASSERT_EQ(chords(&views_[0]), 32);
  ASSERT_EQ(chords(&views_[1]), 128);
  std::set<std::array<double, 3>> fine;
  for (const Chord& c : g_chords)
    if (c.view == &views_[1]) fine.insert({c.b.x, c.b.y, c.b.z});
  for (const Chord& c : g_chords) {
    if (c.view != &views_[0]) continue;
    EXPECT_TRUE(fine.count({c.b.x, c.b.y, c.b.z})) << "a coarse vertex is one of the fine ones";
  }
  // The work list is whole again afterwards.
  EXPECT_EQ(g_viewport_work_list, &views_[0]);
  EXPECT_EQ(views_[0].next_work, &views_[1]);
  EXPECT_EQ(views_[1].next_work, nullptr);
}

// The line output reached through another hook draws chord by chord; reached directly, plain
// chords go view by view. Both must give every view the same device vectors in the same order.
void line_output_chord_by_chord(Point3* points) { display_line_output(points); }

TEST_F(CurveOutputTest, PlainChordsViewByViewEqualTheLineOutputChordByChord) {
  const struct {
    const char* name;
    int views;
  } cases[] = {{"one group of two views", 2}, {"groups of several views and of one", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (ViewportRecord& v : views_) setWindow(v, 0.0, 100.0, 0.0, 100.0, 10.0);
    setWindow(views_[1], 40.0, 100.0, 45.0, 100.0, 10.0);  // cuts through the circle
    views_[2].curve_resolution[0] = 16.0;                   // a finer group
    // A group of one plan view takes its points as they are, whatever its display matrix says.
    matrix_identity(views_[2].world_to_display);
    views_[2].world_to_display.m[0][3] = 1.0;
    matrix_flags(views_[2].world_to_display);
    setWindow(views_[3], 0.0, 50.0, 0.0, 50.0, 4.0);
    matrix_identity(views_[3].world_to_display);  // drawn halved and moved
    views_[3].world_to_display.m[0][0] = views_[3].world_to_display.m[1][1] = 0.5;
    views_[3].world_to_display.m[0][3] = 3.0;
    views_[3].world_to_display.m[1][3] = -2.0;
    matrix_flags(views_[3].world_to_display);
    useViews(c.views);
    std::vector<std::vector<DeviceCall>> drawn;
    for (LineOutputHook hook : {static_cast<LineOutputHook>(display_line_output), line_output_chord_by_chord}) {
      g_line_output_hook = hook;
      device_.clear();
      circle(52, 50, 10);
      draw_curve_with_linetype(0, 0);
      drawn.push_back(device_);
    }
    ASSERT_FALSE(drawn[1].empty());
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (int i = 0; i < c.views; ++i) {
      std::vector<std::array<std::int32_t, 4>> by_view, by_chord;
      for (const DeviceCall& d : drawn[0])
        if (d.view == &views_[i]) by_view.push_back(d.values);
      for (const DeviceCall& d : drawn[1])
        if (d.view == &views_[i]) by_chord.push_back(d.values);
      EXPECT_FALSE(by_chord.empty()) << i;
      EXPECT_EQ(by_view, by_chord) << i;
    }
    // The cut view's vectors end on its window edges where the circle leaves it.
    int on_edge = 0;
    for (const DeviceCall& d : drawn[0])
      if (d.view == &views_[1] && (d.values[0] == 0 || d.values[1] == 0 || d.values[2] == 0 || d.values[3] == 0))
        ++on_edge;
    EXPECT_GT(on_edge, 0);
    EXPECT_EQ(g_viewport_work_list, &views_[0]);
  }
}

TEST_F(CurveOutputTest, DashedCircleStartsAndClosesAtOnePointInEveryView) {
  addPattern(2, {3.0, -1.0});
  g_entity_display.linetype = 2;
  useViews(2);
  views_[1].curve_resolution[0] = 16.0;
  circle(50, 50, 10);
  draw_curve_with_linetype(1, 0);
  for (int v = 0; v < 2; ++v) {
    std::vector<Chord> mine;
    for (const Chord& c : g_chords)
      if (c.view == &views_[v]) mine.push_back(c);
    ASSERT_FALSE(mine.empty());
    EXPECT_NEAR(mine.front().a.x, 60.0, 1e-9);
    EXPECT_NEAR(mine.front().a.y, 50.0, 1e-9);
    // The last whole pattern ends at the start point: the run stands at a pattern's start.
    const PatternState& st = views_[v].pattern;
    EXPECT_EQ(st.element, 0);
    EXPECT_LT(st.element_done, 1e-9);
    EXPECT_NEAR(st.run_position, st.run_length, 1e-9);
    // Its last dash stops one stretched gap short of it.
    const double gap = st.pattern.lengths[1];
    EXPECT_NEAR(point_distance(mine.back().b, {60, 50, 0}), -gap, 0.05);
    // Gaps exist: fewer pieces join up than there are pieces.
    int joined = 0;
    for (std::size_t i = 1; i < mine.size(); ++i) joined += vec_equal(mine[i - 1].b, mine[i].a);
    EXPECT_LT(joined + 1, static_cast<int>(mine.size()));
  }
}

// Numerical length of the ellipse (A cos t, B sin t) from t1 to t2.
double numeric_length(double A, double B, double t1, double t2) {
  const int n = 200000;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double t = t1 + (t2 - t1) * (i + 0.5) / n;
    sum += std::hypot(A * std::sin(t), B * std::cos(t));
  }
  return sum * (t2 - t1) / n;
}

TEST_F(CurveOutputTest, EllipseLengthMatchesItsIntegral) {
  EXPECT_NEAR(ellipse_arc_length(2.0, 1.0, 0.0, 2 * M_PI), 9.688448220547675, 1e-9);
  const double ranges[][2] = {{0.3, 2.0}, {1.0, 1.2}, {5.9, 7.0}, {-1.0, 3.5}, {2.0, 2.0 + 2 * M_PI - 0.1}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r[0]);
    EXPECT_NEAR(ellipse_arc_length(3.0, 0.4, r[0], r[1]), numeric_length(3.0, 0.4, r[0], r[1]), 1e-7);
  }
  EXPECT_EQ(ellipse_arc_length(3.0, 0.4, 1.0, 1.0), 0.0);
  // A non-uniform scale of the drawing transform turns a unit circle into that ellipse.
  TransformMatrix scale = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  matrix_flags(scale);
  push_and_set_draw_transform(scale);
  EXPECT_NEAR(transformed_arc_length(1.0, 0.0, 2 * M_PI), 9.688448220547675, 1e-9);
  EXPECT_NEAR(transformed_arc_length(1.0, 0.0, M_PI / 2), 9.688448220547675 / 4, 1e-9);
  pop_draw_transform();
  EXPECT_DOUBLE_EQ(transformed_arc_length(2.0, 0.0, M_PI), 2.0 * M_PI);
}

TEST_F(CurveOutputTest, EllipticIntegralsOfTheirGeneralForms) {
  // K(k^2 = 0.5) and E(k^2 = 0.5).
  const double kc = std::sqrt(0.5);
  EXPECT_NEAR(complete_elliptic_integral(kc, 1.0, 1.0, 1.0), 1.854074677301372, 1e-12);
  EXPECT_NEAR(complete_elliptic_integral(kc, 1.0, 1.0, 0.5), 1.350643881047675, 1e-12);
  // The quadrature of another p agrees with p = 1 at p = 1 + tiny.
  EXPECT_NEAR(complete_elliptic_integral(kc, 1.0 + 1e-9, 1.0, 0.5), 1.350643881047675, 1e-7);
  EXPECT_EQ(incomplete_elliptic_integral(0.0, kc, 1.0, 0.5), 0.0);
  EXPECT_NEAR(incomplete_elliptic_integral(1.0, kc, 1.0, 0.5), 0.7481865041776612, 1e-12);  // E(pi/4)
  EXPECT_THROW(complete_elliptic_integral(0.0, 1.0, 1.0, 1.0), testing::FatalErrorThrown);
  takeReports();
}

TEST_F(CurveOutputTest, BulgeArcSegmentHasItsCentreOnTheChordNormal) {
  // Bulge 1: a half circle to the right of the direction of travel from (40, 50) to (60, 50).
  g_current_entity.type = kCorePolyline;
  draw_bulge_arc_segment(0, 40, 50, 60, 50, 1.0, 0.0, 0.0, 0);
  ASSERT_FALSE(g_chords.empty());
  EXPECT_NEAR(g_entity_radius, 10.0, 1e-12);
  EXPECT_NEAR(g_entity_centre.x, 50.0, 1e-12);
  EXPECT_NEAR(g_entity_centre.y, 50.0, 1e-12);
  for (const Chord& c : g_chords) EXPECT_LE(c.b.y, 50.0 + 1e-9);  // counter-clockwise from (40, 50) runs below
  EXPECT_EQ(g_current_entity.type, kCorePolyline);
  EXPECT_EQ(g_wide_segment_mode, kWideOff);
}

TEST_F(CurveOutputTest, CombinedStretchOfSimilarAndFlatteningTransforms) {
  EXPECT_DOUBLE_EQ(combined_view_stretch(), 1.0);
  TransformMatrix& m = views_[0].world_to_display;
  m = {{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}}, 0};
  matrix_flags(m);
  EXPECT_NEAR(combined_view_stretch(), 3.0, 1e-12);
  m = {{{4, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  matrix_flags(m);
  EXPECT_NEAR(combined_view_stretch(), 8.0, 1e-12);  // 4 x sqrt(4 / 1)
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

TEST_F(CurveOutputTest, WideArcSegmentIsABandOfQuadrilaterals) {
  g_current_entity.type = kCorePolyline;
  // A half circle of radius 10 about (50, 50), 2 wide at its start and 6 at its end.
  draw_bulge_arc_segment(0, 40, 50, 60, 50, 1.0, 2.0, 6.0, 0);
  const int quads = count(kDevicePolygonBegin);
  ASSERT_GT(quads, 4);
  EXPECT_EQ(count(kDevicePolygonEnd), quads);
  double inner = 1e9, outer = 0;
  for (const auto& c : device_) {
    if (c.what != kDevicePolygonEdge) continue;
    const double d = std::hypot(c.values[0] / 10.0 - 50.0, c.values[1] / 10.0 - 50.0);
    inner = std::fmin(inner, d);
    outer = std::fmax(outer, d);
  }
  // The band widens from 9..11 at its start to 7..13 at its end.
  EXPECT_NEAR(inner, 7.0, 0.2);
  EXPECT_NEAR(outer, 13.0, 0.2);
  const auto& first_edge = device_[1].values;
  EXPECT_NEAR(std::hypot(first_edge[0] / 10.0 - 50.0, first_edge[1] / 10.0 - 50.0), 11.0, 0.2);
  EXPECT_EQ(g_wide_arc_mode, 0);
  EXPECT_EQ(g_wide_segment_mode, kWideOff);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

TEST_F(CurveOutputTest, NegativeBulgeInAPatternedRunRunsInTheRunsDirection) {
  addPattern(2, {3.0, -1.0});
  g_entity_display.linetype = 2;
  g_current_entity.type = kCorePolyline;
  // A clockwise half circle from (40, 50) to (60, 50) over the top, carrying a run begun before.
  linetype_pattern_begin(100.0, 0.0, '*', 2, views_[0].pattern);
  draw_bulge_arc_segment(1, 40, 50, 60, 50, -1.0, 0.0, 0.0, 1);
  ASSERT_FALSE(g_chords.empty());
  EXPECT_NEAR(g_chords.front().a.x, 40.0, 1e-9);
  EXPECT_NEAR(g_chords.front().a.y, 50.0, 1e-9);
  for (const Chord& c : g_chords) EXPECT_GE(c.b.y, 50.0 - 1e-9);
  // The run moved on by the arc's true length, not by its chords'.
  EXPECT_NEAR(views_[0].pattern.run_position, 10.0 * M_PI, 1e-6);
  EXPECT_EQ(g_curve_state.clockwise, 0);
}

TEST_F(CurveOutputTest, ArcIsDrawnOnlyWhereItCanBeSeen) {
  g_line_output_hook = display_line_output;
  g_current_entity.type = kCoreArc;
  // Centre right of the window: only the arc's left part can show.
  g_entity_centre = {150, 50, 0};
  g_entity_radius = 80;
  g_entity_start_angle = M_PI / 2;
  g_entity_end_angle = 3 * M_PI / 2;
  draw_curve_with_linetype(0, 0);
  const auto drawn = vectors();
  ASSERT_FALSE(drawn.empty());
  for (const auto& v : drawn) EXPECT_LE(std::min(v[0], v[2]), 100.0);
  // The arc's other half lies wholly right of the window: nothing.
  device_.clear();
  g_entity_start_angle = -M_PI / 2;
  g_entity_end_angle = M_PI / 2;
  draw_curve_with_linetype(0, 0);
  EXPECT_TRUE(device_.empty());
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

TEST_F(CurveOutputTest, ForcedChordCountDrawsEveryViewAlike) {
  addPattern(2, {3.0, -1.0});
  g_line_output_hook = display_line_output;
  useViews(2);
  views_[1].curve_resolution[0] = 50.0;
  g_forced_chord_count = 5;
  circle(50, 50, 10);
  for (int patterned = 0; patterned < 2; ++patterned) {
    SCOPED_TRACE(patterned);
    device_.clear();
    g_entity_display.linetype = static_cast<std::int16_t>(patterned ? 2 : 0);
    draw_curve_with_linetype(patterned, 0);
    const auto first = vectors(&views_[0]);
    EXPECT_EQ(first, vectors(&views_[1]));
    if (!patterned) EXPECT_EQ(first.size(), 5u);
    else EXPECT_GT(first.size(), 5u);
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// With the chords measured first, the pattern of a linetyped arc runs over the sum of all its
// chords, the last one included, in one view and in views drawn in groups.
TEST_F(CurveOutputTest, MeasuredChordsGiveThePatternTheLengthOfEveryChord) {
  addPattern(2, {3.0, -1.0});
  g_entity_display.linetype = 2;
  const struct {
    const char* name;
    int views;
    int forced_chords;
  } cases[] = {{"one view", 1, 6}, {"views in groups", 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useViews(c.views);
    views_[1].curve_resolution[0] = 40.0;
    g_forced_chord_count = c.forced_chords;
    g_current_entity.type = kCoreArc;
    g_entity_centre = {50, 50, 0};
    g_entity_radius = 10;
    g_entity_start_angle = 0;
    g_entity_end_angle = M_PI / 2;
    g_wide_arc_mode = 2;
    draw_curve_with_linetype(1, 0);
    g_wide_arc_mode = 0;
    const int n = g_curve_state.chord_count;
    ASSERT_GE(n, 2);
    const double chords = n * 2.0 * 10.0 * std::sin(M_PI / 4 / n);
    for (int v = 0; v < c.views; ++v) EXPECT_NEAR(views_[v].curve_pattern_run, chords, 1e-9) << v;
  }
  g_forced_chord_count = 0;
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// A bulged segment whose ends coincide has no arc: nothing is drawn, thin or wide.
TEST_F(CurveOutputTest, ABulgedSegmentOfNoLengthDrawsNothing) {
  g_current_entity.type = kCorePolyline;
  for (double width : {0.0, 2.0}) {
    SCOPED_TRACE(width);
    device_.clear();
    g_chords.clear();
    draw_bulge_arc_segment(0, 40, 50, 40, 50, 1.0, width, width, 0);
    EXPECT_TRUE(g_chords.empty());
    EXPECT_TRUE(device_.empty());
  }
  // The same bulge between two points apart draws its arc.
  draw_bulge_arc_segment(0, 40, 50, 60, 50, 1.0, 0.0, 0.0, 0);
  EXPECT_FALSE(g_chords.empty());
}

}  // namespace
}  // namespace tracery
