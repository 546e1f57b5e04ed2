// PLOT through its configuration dialog, run by a dialog script: what OK stores for the next
// start, a cancel that leaves the configuration file as it was, and a window picked in the
// drawing with the dialog closed.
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

class PlotDialogRun : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // One output configuration, the plot-file device in inches, made by CONFIG.
    auto r = run(std::string("CONFIG\n5\n1\n1\noffice\n\n") + testing::kKeptPlotParameters + "0\n0\n\nQUIT\nN\n", "");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  testing::ProgramResult run(const std::string& input, const std::string& dialog_events) {
    std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir() + "/config"};
    if (!dialog_events.empty()) {
      const std::string script = tempDir() + "/dialog.txt";
      std::ofstream(script) << dialog_events;
      env.push_back("TRACERY_DIALOG_SCRIPT=" + script);
    }
    return run_program({TRACERY_PROGRAM, "--raster"}, input, env);
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string config_text() { return contents(tempDir() + "/config/tracery.cfg"); }
};

const char kDrawing[] = "LINE\n0,0\n10,5\n\nLINE\n40,40\n50,50\n\n";

TEST_F(PlotDialogRun, OkPlotsTheExtentsAndTheNewPenWidthIsThereAtTheNextStart) {
  ASSERT_FALSE(has(config_text(), "PenWidth=0.5\n")) << config_text();
  const std::string plot = tempDir() + "/fitted.plt";
  auto r = run(std::string(kDrawing) + "PLOT\n" + plot + "\nQUIT\nN\n",
               "press area_extents\nset pen_width 0.5\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plot was written to " + plot)) << r.out;
  // The extents (0,0 to 50,50) fill the 24-inch height of the paper.
  const std::string text = contents(plot);
  EXPECT_TRUE(has(text, "SIZE 24000 24000 1000 1000\n")) << text;
  EXPECT_TRUE(has(text, "MOVE 0 0\nDRAW 4800 2400\n")) << text;
  EXPECT_TRUE(has(text, "MOVE 19200 19200\nDRAW 24000 24000\n")) << text;
  EXPECT_TRUE(has(config_text(), "PenWidth=0.5\n")) << config_text();

  // The next start's dialog shows the stored width; accepting it unchanged plots again.
  const std::string again = tempDir() + "/again.plt";
  r = run(std::string(kDrawing) + "PLOT\n" + again + "\nQUIT\nN\n", "press accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(contents(again), "SIZE 24000 24000 1000 1000\n")) << contents(again);
  EXPECT_TRUE(has(config_text(), "PenWidth=0.5\n")) << config_text();
}

TEST_F(PlotDialogRun, CancelPlotsNothingAndLeavesTheConfigurationAsItWas) {
  const std::string before = config_text();
  ASSERT_FALSE(before.empty());
  const std::string plot = tempDir() + "/none.plt";
  auto r = run(std::string(kDrawing) + "PLOT\nQUIT\nN\n", "press area_limits\nset pen_width 0.7\npress cancel\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "The plot was written")) << r.out;
  EXPECT_EQ(config_text(), before);
}

TEST_F(PlotDialogRun, APickedWindowPlotsOnlyWhatIsInIt) {
  const std::string plot = tempDir() + "/window.plt";
  auto r = run(std::string(kDrawing) + "ZOOM\nE\nPLOT\n0,0\n12,6\n" + plot + "\nQUIT\nN\n",
               "press window_button\npress pick\npress accept\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "First corner: 0,0")) << r.out;
  // The window 12 by 6 across the 36-inch paper: the first line runs to 30000, the second is
  // outside.
  EXPECT_EQ(contents(plot), "TRACERY-PLOT 1\nSIZE 36000 18000 1000 1000\nPEN 7\nMOVE 0 0\nDRAW 30000 15000\nEND\n");
}

// The full preview closes the dialog and opens its own floating one: zoom takes the box (Enter
// on the command line), end brings the plot dialog back, whose OK plots as without a preview.
TEST_F(PlotDialogRun, TheFullPreviewsDialogComesBetweenAndOkPlotsAfterIt) {
  const std::string plain = tempDir() + "/plain.plt";
  auto r = run(std::string(kDrawing) + "PLOT\n" + plain + "\nQUIT\nN\n", "press area_extents\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string plot = tempDir() + "/previewed.plt";
  r = run(std::string(kDrawing) + "PLOT\n\n" + plot + "\nQUIT\nN\n",
          "press area_extents\npress preview_full\npress preview\npress zoom\npress end\npress accept\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The plot was written to " + plot)) << "the box took the empty line: " << r.out;
  EXPECT_FALSE(contents(plain).empty());
  EXPECT_EQ(contents(plot), contents(plain));
}

}  // namespace
}  // namespace tracery
