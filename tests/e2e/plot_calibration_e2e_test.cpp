// The calibration of an output configuration on the configuration console: a plotter that drew
// half the length asked for gets half its steps per unit across; the calibration is kept, shown
// again when the configuration is changed on a later start, and the plots use it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class PlotCalibrationRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return testing::run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir()}, tempDir());
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static std::string head(const std::string& path) {
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    return first + "\n" + second;
  }
};

TEST_F(PlotCalibrationRun, ACalibrationIsKeptShownAgainAndUsedByThePlots) {
  // Asked 2 across, drawn 1; up left at 1 and 1 (unchanged).
  auto r = run(std::string("CONFIG\n5\n1\n1\noffice\nY\n2\n1\n\n\n") + testing::kKeptPlotParameters + "0\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plotter is set to 1000 steps per unit across and 1000 steps per unit up.")) << r.out;
  r = run(std::string("CONFIG\n5\n3\n1\nN\n\nN\n") + testing::kKeptPlotParameters + "0\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plotter is set to 500 steps per unit across and 1000 steps per unit up.")) << r.out;
  const std::string plot = tempPath("calibrated.plt");
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nN\n" + plot + "\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "The plot was written to " + plot)) << r.out;
  EXPECT_TRUE(has(head(plot), " 500 1000")) << head(plot);
  // Declining the calibration keeps the settings as they are.
  r = run(std::string("CONFIG\n5\n3\n1\nN\n\n\n") + testing::kKeptPlotParameters + "0\n0\n\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "500 steps per unit across")) << r.out;
  r = run(std::string("CONFIG\n5\n3\n1\nN\n\nN\n") + testing::kKeptPlotParameters + "0\n0\n\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "The plotter is set to 500 steps per unit across and 1000 steps per unit up.")) << r.out;
}

// After the calibration the plot parameters are asked: the units and the origin answered there
// are what the next start's PLOT lists and plots with; empty answers kept everything else.
TEST_F(PlotCalibrationRun, ThePlotParametersAnsweredInTheConfigurationAreThoseOfTheNextPlot) {
  auto r = run("CONFIG\n5\n1\n1\noffice\nN\nM\n25.4,50.8\n\n\n\n\n\n0\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Plot origin in mm <0.00,0.00>")) << r.out;
  const std::string plot = tempPath("moved.plt");
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nN\n" + plot + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Sizes are in mm")) << r.out;
  EXPECT_TRUE(has(r.out, "25.40,50.80")) << r.out;
  EXPECT_TRUE(has(r.out, "The plot was written to " + plot)) << r.out;
}

}  // namespace
}  // namespace tracery
