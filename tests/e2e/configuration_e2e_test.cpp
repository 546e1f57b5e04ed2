#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/messages.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

class ConfigurationRunE2e : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
  }
  testing::ProgramResult run(const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster"}, script, {"TRACERY_CONFIG_DIR=" + tempDir() + "/config"});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

// Without a tablet TABLET says so, and the next command runs.
TEST_F(ConfigurationRunE2e, TabletWithoutATabletSaysSoAndThePromptReturns) {
  const auto r = run("TABLET\nLINE\n0,0\n10,0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t said = r.out.find(lookup_message(318, 1));
  ASSERT_NE(said, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LINE", said), std::string::npos) << "the next command was taken: " << r.out;
}

// CONFIG: the tablet chosen as the pointing device is kept for the next run, which shows it and
// lets TABLET calibrate it from typed points.
TEST_F(ConfigurationRunE2e, ThePointingDeviceChosenInConfigIsKeptAndTabletServesIt) {
  auto r = run("CONFIG\n4\n3\n0\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, lookup_message(69, 3))) << r.out;
  r = run("TABLET\nCAL\n100,100\n0,0\n300,100\n10,0\n\nTABLET\nOFF\nCONFIG\n0\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Pointing device: Digitizing tablet")) << r.out;
  EXPECT_TRUE(has(r.out, "Drawing point for calibration point 2: 10,0")) << "calibrated: " << r.out;
  EXPECT_FALSE(has(r.out, lookup_message(318, 1))) << r.out;
  EXPECT_FALSE(has(r.out, lookup_message(320, 26))) << r.out;
  // Declined at the end: the display stays as it was stored.
  r = run("CONFIG\n3\n2\n0\nN\nCONFIG\n0\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const size_t second = r.out.rfind("Display:");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_FALSE(has(r.out.substr(second, 60), "Window display")) << r.out;
}

// -r: without a stored configuration the display, the pointing device and one output
// configuration are configured in turn, then the login name and locking, before the menu; with
// one, the menu comes at once.
TEST_F(ConfigurationRunE2e, TheStartupSwitchRunsTheFirstConfigurationOrTheMenu) {
  const std::vector<std::string> env = {"TRACERY_CONFIG_DIR=" + tempDir() + "/config"};
  auto r = run_program({TRACERY_PROGRAM, "-r", "--raster"}, std::string("1\n3\n1\nplot\n\n") + testing::kKeptPlotParameters + "drafter\nN\n0\n\nQUIT\nN\n", env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Drivers of the display")) << r.out;
  EXPECT_TRUE(has(r.out, "Name: plot")) << r.out;
  EXPECT_TRUE(has(r.out, "Login name <")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: QUIT")) << r.out;
  r = run_program({TRACERY_PROGRAM, "-r", "--raster"}, "0\nN\nTABLET\nOFF\nQUIT\nN\n", env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "Drivers of the display")) << r.out;
  EXPECT_TRUE(has(r.out, "Pointing device: Digitizing tablet")) << r.out;
  EXPECT_FALSE(has(r.out, lookup_message(318, 1))) << "the stored tablet is there: " << r.out;
  // The login name and locking answered in the first configuration were kept.
  r = run_program({TRACERY_PROGRAM, "--raster"}, "CONFIG\n7\n11\n\n12\n\n0\n0\nN\nQUIT\nN\n", env);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Login name <drafter>")) << r.out;
  EXPECT_TRUE(has(r.out, std::string(lookup_message(58, 71)) + "<N>")) << r.out;
}

// Item 6 sets up the default plot settings: calibrated and in millimetres, they are kept for the
// next run, which lists them and shows the calibration again.
TEST_F(ConfigurationRunE2e, TheDefaultPlotSettingsOfItemSixAreKeptForTheNextRun) {
  auto r = run(std::string("CONFIG\n6\nY\n2\n1\n\n\nM\n\n\n\n\n\n0\n\nQUIT\nN\n"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "The default plot settings are set to 1000 steps per unit across")) << r.out;
  EXPECT_TRUE(has(r.out, lookup_message(69, 3))) << r.out;
  r = run(std::string("CONFIG\n6\nN\n") + testing::kKeptDefaultPlotParameters + "0\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Sizes are in mm")) << r.out;
  EXPECT_TRUE(has(r.out, "The default plot settings are set to 500 steps per unit across and 1000 steps per unit up."))
      << r.out;
}

// Item 7 reaches the operating parameters' menu: its automatic-save item refuses 601 and takes
// 600, and the next run shows 600.
TEST_F(ConfigurationRunE2e, TheOperatingParametersMenuKeepsTheAutomaticSave) {
  auto r = run("CONFIG\n7\n0\n0\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(has(r.out, lookup_message(66, 30))) << "the program installs the menu: " << r.out;
  ASSERT_TRUE(has(r.out, "Automatic save")) << r.out;
  r = run("CONFIG\n7\n7\n601\n600\n\n0\n0\nY\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, lookup_message(58, 24))) << r.out;
  // The next run offers the kept interval as the default and keeps it on an empty answer.
  r = run("CONFIG\n7\n7\n\n\n0\n0\nN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "<600>")) << r.out;
}

}  // namespace
}  // namespace tracery
