// Faces on a plot: a 3D face whose edge is invisible leaves that edge out, on a plain plot and on
// a hidden-line plot (where it arrives as one polygon with its edge mask), and a filled quad is
// filled by scan lines when fill mode is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "display/entity_display_state.h"
#include "foundation/entity_record.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "drawing/header_globals.h"
#include "output/plot_command.h"
#include "output/plot_engine.h"
#include "output/plot_file_device.h"
#include "support/drawing_fixture.h"
#include "support/recording_plot_driver.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::RecordingPlotDevice;

using Segment = std::array<std::int32_t, 4>;

// The entities the next plot draws, in order, with the cursor that next_plotted_entity advances
// through them. Both are globals because the plot engine pulls entities through a plain function
// pointer, which cannot carry the fixture.
std::vector<EntityRecord> g_plotted;
std::size_t g_next_plotted = 0;

// Hands over one entity per call by copying it into g_current_entity and returning 0. Once the
// list is used up, or when it is empty, it returns 1 and leaves g_current_entity as it was.
int next_plotted_entity() {
  if (g_next_plotted >= g_plotted.size()) return 1;
  g_current_entity = g_plotted[g_next_plotted++];
  return 0;
}

class PlotFaces : public DrawingTest {
 protected:
  // The entity source is a global hook, so TearDown clears it again to keep this list from feeding
  // a plot started by a later test.
  void SetUp() override {
    DrawingTest::SetUp();
    g_plotted.clear();
    g_next_plotted = 0;
    g_plot_entity_source = next_plotted_entity;
  }
  void TearDown() override {
    g_plot_entity_source = nullptr;
    DrawingTest::TearDown();
  }
  // Plots the window 0,0 .. 10,10; hide asks for a hidden-line plot.
  int plot(RecordingPlotDevice& device, bool hide) { return plot(device.driver(), hide); }
  // Leaves the settings and transform in s_ and g_, which steps() and segment() read, so expected
  // positions have to be worked out after a plot and not before it. The scale is 0.1 plotted units
  // per drawing unit, so the window, 10 units wide, comes out 1 unit wide. The tests take a result
  // of 1 as success and 0 as failure.
  int plot(const PlotDriver& driver, bool hide) {
    s_ = default_plot_settings();
    s_.area_kind = 'W';
    const double w[4] = {0, 0, 10, 10};
    set_plot_window(s_, w);
    s_.flags |= kPlotScaleGiven;
    if (hide) s_.flags |= kPlotHideLines;
    s_.scale_plotted = 0.1;
    s_.scale_drawing = 1.0;
    PlotAreaSources sources;
    compute_plot_transform(s_, sources, 2, 0, &g_);
    // Rewinding here lets a test plot the same list several times; without it a second plot would
    // find the list already used up.
    g_next_plotted = 0;
    return run_plot_passes(s_, g_, driver);
  }
  // A drawing point in device steps, as the plot places it.
  std::array<std::int32_t, 2> steps(double x, double y) const {
    // The cast drops the fraction before the offset is added: a point 12.9 steps from the window
    // corner lands on step 12 plus the offset. Most tests compare these values exactly, so the
    // rounding has to match the engine's.
    return {static_cast<std::int32_t>((x - g_.window[0]) * (g_.scale * s_.steps_per_unit_x)) + g_.offset_x,
            static_cast<std::int32_t>((y - g_.window[1]) * (g_.scale * s_.steps_per_unit_y)) + g_.offset_y};
  }
  Segment segment(const Point3& a, const Point3& b) const {
    const auto p = steps(a.x, a.y), q = steps(b.x, b.y);
    return normal({p[0], p[1], q[0], q[1]});
  }
  // Puts the end with the smaller x first, or the smaller y when the x values are equal, so a
  // segment compares equal whichever way the pen ran: {9,4,2,4} becomes {2,4,9,4}. Horizontal
  // segments therefore always have s[0] <= s[2], which the length and span checks below depend on.
  static Segment normal(Segment s) {
    if (std::make_pair(s[0], s[1]) > std::make_pair(s[2], s[3])) s = {s[2], s[3], s[0], s[1]};
    return s;
  }
  // The drawn segments (direction left out), from the device's moves and draws.
  static std::vector<Segment> segments(const RecordingPlotDevice& d) {
    std::vector<Segment> out;
    // The pen starts at 0,0 and follows every stroke, but only a 'D' stroke yields a segment,
    // running from the previous position to the new one.
    std::int32_t x = 0, y = 0;
    for (const std::string& c : d.strokes()) {
      std::int32_t nx = 0, ny = 0;
      std::sscanf(c.c_str() + 1, "%d,%d", &nx, &ny);
      if (c[0] == 'D') out.push_back(normal({x, y, nx, ny}));
      x = nx;
      y = ny;
    }
    return out;
  }
  static EntityRecord entity(int16_t type) {
    EntityRecord e;
    e.type = type;
    e.colour = 1;
    e.extrusion = {0, 0, 1};
    return e;
  }
  PlotSettings s_;
  PlotGeometry g_;
};

TEST_F(PlotFaces, AnInvisibleEdgeOfA3dFaceIsNotPlotted) {
  const Point3 c[4] = {{2, 2, 0}, {6, 2, 0}, {6, 5, 0}, {2, 5, 0}};
  EntityRecord f = entity(kCoreFace3d);
  f.point1 = c[0];
  f.point2 = c[1];
  f.point3 = c[2];
  f.point4 = c[3];
  // Bit i of the mask stands for edge i, so 2 (bit 1) drops edge 1 and leaves 0, 2 and 3.
  f.fit_type = 2;  // the edge from the second corner to the third
  g_plotted.push_back(f);
  struct Case {
    bool hide;
    int16_t show_hidden;
    std::vector<int> edges;  // edge i runs from corner i to the next
  };
  // The first two cases expect the same three edges with and without hidden lines. The last sets
  // g_mesh_frame_flag, which brings the masked edge back.
  const Case cases[] = {
      {true, 0, {0, 2, 3}},
      {false, 0, {0, 2, 3}},
      {true, 1, {0, 1, 2, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.hide) + " " + std::to_string(k.show_hidden));
    g_mesh_frame_flag = k.show_hidden;
    RecordingPlotDevice device;
    ASSERT_EQ(plot(device, k.hide), 1) << testing::printed_text();
    // Multisets ignore drawing order but still count repeats, so an edge drawn twice fails the
    // comparison.
    std::multiset<Segment> want, got;
    for (int i : k.edges) want.insert(segment(c[i], c[(i + 1) % 4]));
    for (const Segment& s : segments(device)) got.insert(s);
    EXPECT_EQ(got, want);
  }
}

TEST_F(PlotFaces, AHiddenLinePlotFileHoldsOnlyTheVisibleEdgesOfAFace) {
  const Point3 c[4] = {{1, 1, 0}, {8, 1, 0}, {8, 7, 0}, {1, 7, 0}};
  EntityRecord f = entity(kCoreFace3d);
  f.point1 = c[0];
  f.point2 = c[1];
  f.point3 = c[2];
  f.point4 = c[3];
  // Bit 3 of the mask, so edges 0, 1 and 2 remain and the expected list needs no wrap back to
  // corner 0.
  f.fit_type = 8;  // the closing edge, from the fourth corner back to the first
  g_plotted.push_back(f);
  PlotFileDevice device;
  device.path = writeTempFile("face.plt", "old");
  ASSERT_EQ(plot(plot_file_driver(&device), true), 1) << testing::printed_text();
  EXPECT_EQ(device.failed, 0);
  std::ifstream in(device.path);
  std::string word;
  std::int32_t x = 0, y = 0, nx = 0, ny = 0;
  std::multiset<Segment> got, want;
  std::string line, last;
  while (std::getline(in, line)) {
    // Recorded before the filter below, so that the closing line, which is neither MOVE nor DRAW,
    // can be checked after the loop.
    last = line;
    std::istringstream fields(line);
    fields >> word;
    if (word != "MOVE" && word != "DRAW") continue;
    fields >> nx >> ny;
    if (word == "DRAW") got.insert(normal({x, y, nx, ny}));
    x = nx;
    y = ny;
  }
  EXPECT_EQ(last, "END");
  for (int i : {0, 1, 2}) want.insert(segment(c[i], c[i + 1]));
  EXPECT_EQ(got, want);
}

// A 3D face level at height z over the square lo..hi.
EntityRecord level_face(double lo, double hi, double z) {
  EntityRecord f;
  f.type = kCoreFace3d;
  f.colour = 1;
  f.extrusion = {0, 0, 1};
  f.point1 = {lo, lo, z};
  f.point2 = {hi, lo, z};
  f.point3 = {hi, hi, z};
  f.point4 = {lo, hi, z};
  return f;
}

// The small face at height 0 lies wholly under the large one at height 5. Both list orders must
// give the same hidden-line result, so height decides what is covered, not the order of arrival.
// The third case plots without hiding and expects all eight edges.
TEST_F(PlotFaces, AHiddenLinePlotLeavesOutWhatAFaceAboveCovers) {
  struct Case {
    bool hide;
    bool upper_first;
  };
  for (const Case k : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::to_string(k.hide) + " " + std::to_string(k.upper_first));
    g_plotted.clear();
    g_plotted.push_back(level_face(2, 8, 0));
    g_plotted.insert(k.upper_first ? g_plotted.begin() : g_plotted.end(), level_face(0, 10, 5));
    RecordingPlotDevice device;
    ASSERT_EQ(plot(device, k.hide), 1) << testing::printed_text();
    std::multiset<Segment> want, got;
    for (double lo_hi : {0.0, 2.0}) {
      // With hiding on, the inner square from 2 to 8 is covered and only the outer four edges are
      // expected.
      if (k.hide && lo_hi == 2.0) continue;
      const double lo = lo_hi, hi = 10.0 - lo_hi;
      const Point3 c[4] = {{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}};
      for (int i = 0; i < 4; ++i) want.insert(segment(c[i], c[(i + 1) % 4]));
    }
    for (const Segment& s : segments(device)) got.insert(s);
    EXPECT_EQ(got, want);
  }
}

// The circle at height 0 covers x = 2 to 8 along y = 5, where the line at height -1 runs. The line
// at height 1 also crosses the circle, at y = 4, but must stay whole.
TEST_F(PlotFaces, ACircleHidesTheLineUnderItButNotTheLineAbove) {
  EntityRecord c = entity(kCoreCircle);
  c.centre = {5, 5, 0};
  c.radius = 3;
  g_plotted.push_back(c);
  EntityRecord below = entity(kCoreLine), above = entity(kCoreLine);
  below.colour = above.colour = 2;
  below.point1 = {0, 5, -1};
  below.point2 = {10, 5, -1};
  above.point1 = {0, 4, 1};
  above.point2 = {10, 4, 1};
  g_plotted.push_back(below);
  g_plotted.push_back(above);
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    RecordingPlotDevice device;
    ASSERT_EQ(plot(device, hide), 1) << testing::printed_text();
    const auto at4 = steps(0, 4), at5 = steps(0, 5);
    std::vector<Segment> on4, on5;
    int circle_strokes = 0;
    for (const Segment& s : segments(device)) {
      // The length limit of 100 steps keeps short circle strokes that happen to lie on these rows
      // from being taken for pieces of a line.
      if (s[1] == s[3] && s[1] == at5[1] && s[2] - s[0] > 100) on5.push_back(s);
      else if (s[1] == s[3] && s[1] == at4[1] && s[2] - s[0] > 100) on4.push_back(s);
      else ++circle_strokes;
    }
    EXPECT_GE(circle_strokes, 16);  // the circle is drawn either way
    ASSERT_EQ(on4.size(), 1u);      // the line above is whole
    EXPECT_EQ(on4[0], segment({0, 4, 0}, {10, 4, 0}));
    if (!hide) {
      ASSERT_EQ(on5.size(), 1u);
      continue;
    }
    // The line below shows only outside the circle: up to x = 2 and from x = 8.
    ASSERT_EQ(on5.size(), 2u);
    // Sorting puts the piece with the smaller x first, so on5[0] is the left one.
    std::sort(on5.begin(), on5.end());
    const auto left = steps(2, 5), right = steps(8, 5);
    EXPECT_EQ(on5[0][0], steps(0, 5)[0]);
    // The outer ends must match exactly, but the cuts at the circle are allowed to be up to 5
    // steps off.
    EXPECT_NEAR(on5[0][2], left[0], 5);
    EXPECT_NEAR(on5[1][0], right[0], 5);
    EXPECT_EQ(on5[1][2], steps(10, 5)[0]);
  }
}

TEST_F(PlotFaces, AHiddenLinePlotThatCannotMakeItsWorkFileFailsAndKeepsThePlotFile) {
  g_plotted.push_back(level_face(0, 10, 5));
  g_plotted.push_back(level_face(2, 8, 0));
  PlotFileDevice device;
  device.path = writeTempFile("faces.plt", "old");
  // The temporary directory is set to the path of an ordinary file, so no work file can be created
  // inside it.
  set_temp_directory(writeTempFile("not-a-directory", "x").c_str());
  EXPECT_EQ(plot(plot_file_driver(&device), true), 0);
  // Reset before the checks, because the setting is global and the second plot needs a usable
  // directory.
  set_temp_directory(nullptr);
  EXPECT_NE(testing::printed_text().find(lookup_message(428, 1)), std::string::npos) << testing::printed_text();
  std::ifstream in(device.path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "old");
  // With a temporary directory that takes it, the same plot is written.
  EXPECT_EQ(plot(plot_file_driver(&device), true), 1) << testing::printed_text();
  std::ifstream again(device.path);
  std::string written((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_NE(written, "old");
}

TEST_F(PlotFaces, AFilledQuadIsFilledByScanLinesWhenFillModeIsOn) {
  // 2,2 .. 5,4 in filled-quad order (the third and fourth corners on the far side).
  EntityRecord q = entity(kCoreFilledQuad);
  // The corners do not run round the outline: point3 lies above point1 and point4 above point2, so
  // the sides are 1-2, 2-4, 4-3 and 3-1.
  q.point1 = {2, 2, 0};
  q.point2 = {5, 2, 0};
  q.point3 = {2, 4, 0};
  q.point4 = {5, 4, 0};
  g_plotted.push_back(q);
  struct Case {
    int16_t fill;
    bool hide;
    bool filled;
  };
  // Only fill mode on a plain plot gives a filled quad; the hidden-line plot draws just the
  // outline even with fill mode on.
  const Case cases[] = {{1, false, true}, {0, false, false}, {1, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.fill) + " " + std::to_string(k.hide));
    g_fill_mode = k.fill;
    RecordingPlotDevice device;
    ASSERT_EQ(plot(device, k.hide), 1) << testing::printed_text();
    const auto low = steps(2, 2), high = steps(5, 4);
    ASSERT_LT(low[0] + 100, high[0]);
    const Segment outline[4] = {normal({low[0], low[1], high[0], low[1]}), normal({high[0], low[1], high[0], high[1]}),
                                normal({low[0], high[1], high[0], high[1]}), normal({low[0], low[1], low[0], high[1]})};
    const std::vector<Segment> got = segments(device);
    for (const Segment& e : outline) EXPECT_NE(std::find(got.begin(), got.end(), e), got.end());
    if (!k.filled) {
      EXPECT_EQ(got.size(), 4u);
      continue;
    }
    // One span on every row of steps from the bottom edge to the top, each across the quad.
    std::set<std::int32_t> rows;
    // The bottom and top outline edges are horizontal too and pass through the same checks; the
    // set merges them with any scan line on the same row.
    for (const Segment& s : got) {
      if (s[1] != s[3]) continue;
      EXPECT_EQ(s[0], low[0]);
      EXPECT_EQ(s[2], high[0]);
      rows.insert(s[1]);
    }
    // The +1 counts both end rows: rows 40 to 80 would make 41. Together with the first and last
    // row checked below, this count proves that no row in between is missing.
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(high[1] - low[1] + 1));
    EXPECT_EQ(*rows.begin(), low[1]);
    EXPECT_EQ(*rows.rbegin(), high[1]);
  }
}

}  // namespace
}  // namespace tracery
