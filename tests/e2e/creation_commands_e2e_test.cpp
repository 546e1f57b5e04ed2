#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

// The program run on a script; the listing of the drawing's entities is read back as numbers:
// the type, then circles: centre x, y, z, radius; arcs also start and end angle in degrees.
class CircleArcRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    listing_ = tempDir() + "/entities.txt";
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::vector<double>> entities() const {
    std::ifstream in(listing_);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
      for (char& c : line)
        if (c == ',') c = ' ';
      std::istringstream fields(line);
      std::vector<double> row;
      for (double v; fields >> v;) row.push_back(v);
      rows.push_back(row);
    }
    return rows;
  }
  static void expect_rows(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want,
                          const std::string& out) {
    ASSERT_EQ(got.size(), want.size()) << out;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), want[i].size()) << "entity " << i << "\n" << out;
      for (size_t j = 0; j < got[i].size(); ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-4) << "entity " << i << " field " << j;
    }
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  std::string listing_;
};

TEST_F(CircleArcRun, TypedCirclesOfEveryPointFormAndTheLastRadius) {
  auto r = run("CIRCLE\n1,2\n5\nCIRCLE\n2P\n0,0\n4,0\nCIRCLE\n3P\n0,0\n2,0\n0,2\nCIRCLE\n3,3\n\n"
               "CIRCLE\n0,0,2\nD\n3\nCIRCLE\n2P\n1,1\n1,1\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const double root2 = std::sqrt(2.0);
  expect_rows(entities(), {{3, 1, 2, 0, 5}, {3, 2, 0, 0, 2}, {3, 1, 1, 0, root2}, {3, 3, 3, 0, root2}, {3, 0, 0, 2, 1.5}},
              r.out);
  EXPECT_TRUE(has(r.out, "Radius or Diameter <1.4142>: ")) << r.out;  // the last radius as default
  EXPECT_TRUE(has(r.out, "No circle can be made from these.")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(CircleArcRun, DistanceAndAngleAnswersFollowTheirPromptsDirectly) {
  // A value typed at a distance or angle prompt asked from a known point answers that prompt:
  // no second point is asked in between. A distance given by two points asks the second.
  auto r = run("CIRCLE\n1,2\n10\nCIRCLE\n3,3\nD\n4\nARC\nC\n0,0\n2,0\nA\n90\n"
               "POLYLINE\n0,0\nL\n5\n\nPOLYLINE\n0,1\nW\n0,0\n0,1\n0\n4,1\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  struct Case {
    const char* line;
  } cases[] = {
      {"Radius or Diameter: 10\n"},
      {"Diameter <20.0000>: 4\n"},
      {"Included angle: 90\n"},
      {"Length of line: 5\n"},
      // The start width given by two points: the second one is asked for after the first.
      {"Starting width <0.0000>: 0,0\nSecond point: 0,1\n"},
  };
  for (const Case& c : cases) EXPECT_TRUE(has(r.out, c.line)) << c.line << "\n" << r.out;
  size_t seconds = 0;
  for (size_t at = r.out.find("Second point:"); at != std::string::npos; at = r.out.find("Second point:", at + 1)) ++seconds;
  EXPECT_EQ(seconds, 1u) << r.out;
  ASSERT_GE(entities().size(), 3u) << r.out;
  EXPECT_NEAR(entities()[0][4], 10.0, 1e-9);
  EXPECT_NEAR(entities()[1][4], 2.0, 1e-9);
}

TEST_F(CircleArcRun, ArcsOfTheStepwiseFormsAndAContinuedRunOfLineAndArcs) {
  auto r = run("ARC\n2,0\n1,1\n0,0\n"          // three points
               "ARC\n1,0\nC\n0,0\nA\n90\n"      // start, centre, angle: ends at (0,1) heading -x
               "ARC\n\n-1,0\n"                  // continued: centre (0,0), 90 to 180
               "LINE\n\n2\n\n"                  // a line continues the arc downwards: (-1,0) to (-1,-2)
               "ARC\n\n1,-2\n"                  // an arc continues the line: centre (0,-2), 180 to 360
               "ARC\n0,0\nE\n2,0\nR\n-2\n"     // start, end, negative radius: the larger arc
               "ARC\n0,0\nE\n2,0\nR\n0.5\n"    // radius too small: refused
               "ARC\n1,0\nC\n0,0\nL\n3\n"       // chord longer than the diameter: refused
               "QUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_rows(entities(),
              {{8, 1, 0, 0, 1, 0, 180},
               {8, 0, 0, 0, 1, 0, 90},
               {8, 0, 0, 0, 1, 90, 180},
               {1, -1, 0, 0, -1, -2, 0},
               {8, 0, -2, 0, 1, 180, 0},
               {8, 1, -std::sqrt(3.0), 0, 2, 120, 60}},
              r.out);
  EXPECT_EQ(r.err, "");
}

TEST_F(CircleArcRun, ArcContinuationWithNothingBeforeIsReported) {
  auto r = run("ARC\n\nQUIT\n");
  EXPECT_TRUE(has(r.out, "There is no line or arc to continue from.")) << r.out;
  EXPECT_TRUE(entities().empty());
}

TEST_F(CircleArcRun, TangentTangentRadiusTouchesTheLinesPickedWithTheTangentSnap) {
  // Two lines meeting at the origin; the circle of radius 2 that touches both on the side of the
  // picks has its centre at (2, 2).
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,0\n0,10\n\nCIRCLE\nT\ntan\n5,0\ntan\n0,5\n2\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_rows(entities(), {{1, 0, 0, 0, 10, 0, 0}, {1, 0, 0, 0, 0, 10, 0}, {3, 2, 2, 0, 2}}, r.out);
}

}  // namespace
}  // namespace tracery
