// Plots and page exports with hidden lines removed, through the program: a wall (a line with
// thickness) seen from the front hides the line behind it and not the line before it; a plot
// whose work file cannot be made fails and leaves the previous plot file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "files/drawing_save.h"
#include "drawing/table_kinds.h"
#include "support/drawing_fixture.h"
#include "support/page_paths.h"
#include "support/plot_file_strokes.h"
#include "support/run_program.h"

namespace tracery {
namespace {

using Stroke = testing::PlotStroke;

class HiddenLinePlotRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    // A wall 10 long and 10 high along X (red), a line behind it (yellow, colour 2) and one in
    // front of it (green, colour 3), both across the wall's middle at heights 5 and 3.
    const struct {
      Point3 from, to;
      double thickness;
      int colour;
    } lines[] = {
        {{0, 0, 0}, {10, 0, 0}, 10.0, 1},
        {{2, 5, 5}, {8, 5, 5}, 0.0, 2},
        {{2, -5, 3}, {8, -5, 3}, 0.0, 3},
    };
    for (const auto& l : lines) {
      begin_entity(kCoreLine);
      g_current_entity.point1 = l.from;
      g_current_entity.point2 = l.to;
      g_current_entity.thickness = l.thickness;
      g_current_entity.colour = static_cast<int16_t>(l.colour);
      ASSERT_EQ(append_current_entity(), 0);
      close_current_entity();
    }
    // The view from the front (from -Y): display x is world x, display y world z.
    CoreViewRecord front;
    std::snprintf(front.name, sizeof front.name, "FRONT");
    front.height = 24.0;
    front.width = 48.0;
    front.direction[0] = 0;
    front.direction[1] = -1;
    front.direction[2] = 0;
    ASSERT_EQ(put_table_record(current_table_id(kTableKindView), 0, &front), StatusOk);
    drawing_ = tempPath("wall.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  testing::ProgramResult run(const std::string& script, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"TRACERY_CONFIG_DIR=" + tempDir()};
    all.insert(all.end(), env.begin(), env.end());
    return testing::run_program({TRACERY_PROGRAM, "--raster", drawing_}, script, all);
  }
  // A plot of the front view's window -2,-2 .. 12,12 at 1 plotted inch = 2 units (500 steps a
  // unit), hidden lines removed or not.
  static std::string plot(const std::string& file, bool hide) {
    return std::string("VIEW\nR\nFRONT\nPLOT\nW\n-2,-2\n12,12\nY\n\n\n\n0\n\n") + (hide ? "Y" : "N") + "\n1=2\n" + file +
           "\n";
  }
  // The pens whose strokes the plot file holds, and how many strokes each has.
  static std::vector<int> strokes_per_pen(const std::vector<Stroke>& strokes) {
    std::vector<int> n(8, 0);
    for (const Stroke& s : strokes)
      if (s.pen >= 0 && s.pen < 8) ++n[static_cast<std::size_t>(s.pen)];
    return n;
  }
  static std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string drawing_;
};

TEST_F(HiddenLinePlotRun, TheWallHidesTheLineBehindItAndNotTheLineBeforeIt) {
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    const std::string file = tempPath(hide ? "hidden.plt" : "plain.plt");
    auto r = run(plot(file, hide) + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
    std::vector<Stroke> strokes;
    std::string header;
    ASSERT_TRUE(testing::read_plot_file(file, &strokes, &header)) << r.out;
    const std::vector<int> n = strokes_per_pen(strokes);
    EXPECT_GE(n[1], 4) << r.out;      // the wall's outline
    EXPECT_EQ(n[3], 1) << r.out;      // the line in front
    EXPECT_EQ(n[2], hide ? 0 : 1) << r.out;  // the line behind
    // The wall's outline is whole either way: its box is the wall's, 0..10 by 0..10.
    long x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (const Stroke& s : strokes) {
      if (s.pen != 1) continue;
      x0 = std::min({x0, s.x1, s.x2});
      y0 = std::min({y0, s.y1, s.y2});
      x1 = std::max({x1, s.x1, s.x2});
      y1 = std::max({y1, s.y1, s.y2});
    }
    EXPECT_EQ(x0, 1000);
    EXPECT_EQ(y0, 1000);
    EXPECT_EQ(x1, 6000);
    EXPECT_EQ(y1, 6000);
  }
}

TEST_F(HiddenLinePlotRun, APlotWhoseWorkFileCannotBeMadeFailsAndKeepsThePreviousFile) {
  const std::string file = tempPath("kept.plt");
  { std::ofstream(file) << "previous plot\n"; }
  const std::string not_a_directory = tempPath("plain-file");
  { std::ofstream(not_a_directory) << "x"; }
  // The plot file is there: its replacement is confirmed.
  auto r = run(plot(file, true) + "Y\nQUIT\nN\n", {"TRACERY_TEMPPREFIX=" + not_a_directory});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The work file of hidden-line output could not be made"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("The plot was written to"), std::string::npos) << r.out;
  EXPECT_EQ(file_text(file), "previous plot\n");
  // The same plot with a usable temporary directory writes the file.
  auto ok = run(plot(file, true) + "Y\nQUIT\nN\n");
  EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("The plot was written to"), std::string::npos) << ok.out;
  EXPECT_NE(file_text(file), "previous plot\n");
}

// The heights (page y) of the level strokes of a page.
std::set<long> level_heights(const std::multiset<testing::PageSegment>& segments) {
  std::set<long> out;
  for (const auto& s : segments)
    if (s[1] == s[3] && s[0] != s[2]) out.insert(s[1]);
  return out;
}

TEST_F(HiddenLinePlotRun, TheExportAfterAHiddenLinePlotLeavesOutTheLineBehindTheWall) {
  std::string pages[2];
  for (int hide : {0, 1}) {
    SCOPED_TRACE(hide);
    const std::string page = tempPath(hide ? "hidden" : "plain");
    auto r = run(plot(tempPath(hide ? "h.plt" : "p.plt"), hide != 0) + "EXPORTEPS\n" + page + "\nE\n\n\n1=20\n\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    pages[hide] = file_text(page + ".eps");
    ASSERT_FALSE(pages[hide].empty()) << r.out;
  }
  const auto plain = testing::page_segments(pages[0]), hidden = testing::page_segments(pages[1]);
  // The wall's bottom and top, the line in front and the line behind; hidden, the last is gone.
  const std::set<long> all = level_heights(plain), shown = level_heights(hidden);
  ASSERT_EQ(all.size(), 4u) << pages[0];
  ASSERT_EQ(shown.size(), 3u) << pages[1];
  std::vector<long> heights(all.begin(), all.end());
  EXPECT_EQ(shown, (std::set<long>{heights[0], heights[1], heights[3]}));
  for (const auto& s : hidden) EXPECT_EQ(plain.count(s), 1u) << s[0] << "," << s[1] << " " << s[2] << "," << s[3];
}

}  // namespace
}  // namespace tracery
