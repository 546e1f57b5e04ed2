/*
 * Runs the program on typed scripts that draw, PLOT to a file and quit, then judges the plot file
 * and the printed output. Each test builds its script around a file name in its own temporary
 * directory and passes it to the fixture's run. Where a plot is expected, read_plot_file turns the
 * file into a header and strokes in plotter steps, which are compared with positions worked out by
 * hand from the plot scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/plot_file_strokes.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

using Stroke = testing::PlotStroke;
using testing::read_plot_file;

class PlotRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

// A line and a circle plotted through a window at 1 plotted inch = 2 drawing units, 1000 steps
// an inch: every drawing unit is 500 steps.
TEST_F(PlotRun, ALineAndACircleReachThePlotFileAtThePlotScale) {
  const std::string file = tempDir() + "/drawing.plt";
  // The Y leads into the plot parameters, where empty lines pass over the questions before the
  // scale answer 1=2; the number of empty lines must match the questions asked.
  auto r = run("LINE\n0,0\n10,0\n\nCIRCLE\n5,5\n2\n"
               "PLOT\nW\n0,0\n40,40\nY\n\n\n\n\n\n\n1=2\n" + file + "\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plot was written to " + file)) << r.out;
  std::vector<Stroke> strokes;
  std::string header;
  ASSERT_TRUE(read_plot_file(file, &strokes, &header)) << r.out;
  EXPECT_EQ(header, "TRACERY-PLOT 1");
  bool line_seen = false;
  int circle_strokes = 0;
  double circle_max_x = 0, circle_min_x = 1e9;
  for (const Stroke& s : strokes) {
    // The circle's lowest point is at y = 3, or 1500 steps, so a stroke lying wholly on y = 0 can
    // only belong to the line.
    if (s.y1 == 0 && s.y2 == 0) {
      EXPECT_GE(std::min(s.x1, s.x2), 0);
      EXPECT_LE(std::max(s.x1, s.x2), 5000);
      if (std::min(s.x1, s.x2) == 0 && std::max(s.x1, s.x2) == 5000) line_seen = true;
      continue;
    }
    ++circle_strokes;
    // Both ends must lie on the circle: centre 5 x 500 = 2500, radius 2 x 500 = 1000.
    for (const auto& p : {std::pair<long, long>{s.x1, s.y1}, std::pair<long, long>{s.x2, s.y2}}) {
      const double d = std::hypot(p.first - 2500.0, p.second - 2500.0);
      EXPECT_NEAR(d, 1000.0, 3.0) << p.first << "," << p.second;
      circle_max_x = std::max(circle_max_x, static_cast<double>(p.first));
      circle_min_x = std::min(circle_min_x, static_cast<double>(p.first));
    }
  }
  EXPECT_TRUE(line_seen) << r.out;
  // Only stroke ends are measured, so the count guards against a coarse polygon. With 16 equal
  // chords the outermost end falls at most 1000 x (1 - cos 11.25°), about 19 steps, short of the
  // true extreme, within the 20 allowed below.
  EXPECT_GE(circle_strokes, 16);
  EXPECT_NEAR(circle_max_x, 3500.0, 20.0);
  EXPECT_NEAR(circle_min_x, 1500.0, 20.0);
}

TEST_F(PlotRun, ExtentsFittedWithPensSortedGiveOnePassPerPen) {
  const std::string file = tempDir() + "/fit.plt";
  // Two lines of the default pen: one pass; the extents 0..10 fill the 36 inch width.
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nPLOT\nE\nN\n" + file + "\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The pass for pen 7 is done.")) << r.out;
  std::vector<Stroke> strokes;
  std::string header;
  ASSERT_TRUE(read_plot_file(file, &strokes, &header)) << r.out;
  ASSERT_EQ(strokes.size(), 2u) << r.out;
  // Scale 3.6: 10 units are 36000 steps; the upper line stands at 18000.
  for (const Stroke& s : strokes) {
    // Min and max accept a line drawn from either end.
    EXPECT_EQ(std::min(s.x1, s.x2), 0);
    EXPECT_EQ(std::max(s.x1, s.x2), 36000);
    EXPECT_EQ(s.y1, s.y2);
    EXPECT_TRUE(s.y1 == 0 || s.y1 == 18000) << s.y1;
    EXPECT_EQ(s.pen, 7);
  }
}

TEST_F(PlotRun, APlotFileThatCannotBeWrittenLeavesNothingAndSaysWhy) {
  const std::string file = tempDir() + "/no/such/dir/out.plt";
  auto r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nN\n" + file + "\nQUIT\nN\n");
  // A failed plot does not end the session: QUIT is still reached and the exit code stays 0.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plot file " + file + " could not be written")) << r.out;
  struct stat st;
  EXPECT_NE(stat(file.c_str(), &st), 0);
}

}  // namespace
}  // namespace tracery
