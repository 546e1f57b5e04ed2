#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

class PlotDeviceRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir() + "/config"});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string first_lines(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    return text.substr(0, at);
  }
};

// Two output configurations made with CONFIG; each later PLOT run plots to the one chosen, at
// that device's resolution, and the choice stays for the next run.
TEST_F(PlotDeviceRun, PlotUsesTheOutputConfigurationChosenForIt) {
  auto r = run(std::string("CONFIG\n5\n1\n1\noffice\n\n") + testing::kKeptPlotParameters + "1\n2\nmetric\n\n" + testing::kKeptPlotParameters + "0\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Current output configuration: 2, Plot file, pen plotter text (millimetres)")) << r.out;

  const std::string inch = tempDir() + "/inch.plt";
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nD\noff\nN\n" + inch + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Device: output configuration 1, Plot file, pen plotter text (inches)")) << r.out;
  EXPECT_TRUE(has(r.out, "The plot was written to " + inch)) << r.out;
  // 36 inches of 1000 steps across the extents.
  EXPECT_TRUE(has(first_lines(contents(inch), 2), "\nSIZE 36000 ")) << contents(inch);
  EXPECT_TRUE(has(first_lines(contents(inch), 2), " 1000 1000")) << contents(inch);

  // The choice was kept: the next plot goes to the first configuration without a question.
  const std::string again = tempDir() + "/again.plt";
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nN\n" + again + "\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "Device: output configuration 1,")) << r.out;
  EXPECT_TRUE(has(first_lines(contents(again), 2), " 1000 1000")) << contents(again);

  const std::string metric = tempDir() + "/metric.plt";
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nD\n2\nN\n" + metric + "\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "The plot was written to " + metric)) << r.out;
  // 40 steps a millimetre.
  EXPECT_TRUE(has(first_lines(contents(metric), 2), " 1016 1016")) << contents(metric);
}

// A device configuration file written by PLOT, changed by hand and read back, gives colour 7
// another pen; a cut file is refused and the pens stay as they were.
TEST_F(PlotDeviceRun, ADeviceConfigurationFileChangesThePensAndACutOneIsRefused) {
  const std::string cfg = tempDir() + "/pens.pcf";
  const std::string first = tempDir() + "/first.plt";
  auto r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nW\n" + cfg + "\nN\n" + first + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The device configuration was written to " + cfg)) << r.out;
  std::string text = contents(cfg);
  ASSERT_TRUE(has(text, "VERSION = 1.0\n")) << text;
  ASSERT_TRUE(has(contents(first), "PEN 7\n"));
  const std::string seven = "COLOUR = 7\nNUMBER = 7\n";
  const std::size_t at = text.find(seven);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, seven.size(), "COLOUR = 7\nNUMBER = 3\n");
  std::ofstream(cfg) << text;

  const std::string second = tempDir() + "/second.plt";
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nR\n" + cfg + "\nN\n" + second + "\nQUIT\nN\n");
  EXPECT_TRUE(has(r.out, "The device configuration was read from " + cfg + ".")) << r.out;
  EXPECT_TRUE(has(contents(second), "PEN 3\n")) << contents(second);
  EXPECT_FALSE(has(contents(second), "PEN 7\n"));

  const std::string cut = tempDir() + "/cut.pcf";
  std::ofstream(cut) << text.substr(0, text.find("COLOUR = 7\nNUMBER = 3\n") + 15);
  const std::string third = tempDir() + "/third.plt";
  r = run("LINE\n0,0\n10,0\n\nPLOT\nE\nR\n" + cut + "\nN\n" + third + "\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The configuration file is not used: the file was cut short.")) << r.out;
  EXPECT_TRUE(has(r.out, "The device configuration file " + cut + " was not used; the settings are unchanged."))
      << r.out;
  EXPECT_TRUE(has(contents(third), "PEN 7\n")) << contents(third);
}

// A named view is a plot area: the plot shows what the view shows, at the plot's scale.
TEST_F(PlotDeviceRun, ANamedViewIsPlottedAndAMissingOneIsAskedAgain) {
  const std::string file = tempDir() + "/view.plt";
  auto r = run("LINE\n0,0\n10,0\n\nLINE\n0,5\n10,5\n\nZOOM\nW\n0,-1\n4,1\nVIEW\nS\nLOW\nZOOM\nE\n"
               "PLOT\nV\nNOSUCH\nV\nLOW\nY\n\n\n\n\n\n\n1=1\n" + file + "\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The drawing has no view named NOSUCH.")) << r.out;
  EXPECT_TRUE(has(r.out, "The plot was written to " + file)) << r.out;
  const std::string plot = contents(file);
  // The view's lower edge is y = -1: the lower line stands 1 inch (1000 steps) above it; the
  // upper line is outside the view.
  EXPECT_TRUE(has(plot, " 1000\nDRAW ")) << plot;
  EXPECT_FALSE(has(plot, " 6000\n")) << plot;
}

}  // namespace
}  // namespace tracery
