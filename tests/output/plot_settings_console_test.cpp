// The plot settings console's calibration and the step factor: a calibration halves or keeps an
// axis' steps by the two lengths, and a plot too wide for the device's steps divides them by a
// whole factor until the paper is narrow enough again.
#include <gtest/gtest.h>

#include <vector>

#include "output/plot_settings.h"
#include "output/plot_settings_console.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "output/device_config_file.h"
#include "output/output_record_exchange.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

TEST(PlotCalibration, TheLengthsAskedAndDrawnScaleTheStepsAndTheLargestSize) {
  struct Case {
    int axis;
    double asked, drawn;
    double steps_x, steps_y, max_w, max_h;
    int changed;
  };
  const Case cases[] = {
      {0, 2, 1, 500, 1000, 72, 24, 1},   // half drawn: half the steps, twice the size
      {1, 1, 2, 1000, 2000, 36, 12, 1},  // twice drawn up
      {0, 0, 1, 1000, 1000, 36, 24, 0},  // an answer of 0 changes nothing
      {1, 3, 0, 1000, 1000, 36, 24, 0},
  };
  for (const Case& k : cases) {
    PlotSettings s;
    s.steps_per_unit_x = s.steps_per_unit_y = 1000;
    s.max_width = 36;
    s.max_height = 24;
    EXPECT_EQ(calibrate_plot_axis(s, k.axis, k.asked, k.drawn), k.changed);
    EXPECT_DOUBLE_EQ(s.steps_per_unit_x, k.steps_x);
    EXPECT_DOUBLE_EQ(s.steps_per_unit_y, k.steps_y);
    EXPECT_DOUBLE_EQ(s.max_width, k.max_w);
    EXPECT_DOUBLE_EQ(s.max_height, k.max_h);
  }
}

class PlotStepFactor : public testing::DrawingTest {};

TEST_F(PlotStepFactor, AWidePlotDividesTheStepsAndANarrowOneRestoresThem) {
  PlotSettings s;
  s.steps_per_unit_x = s.steps_per_unit_y = 1000;
  s.step_factor = 1.0;
  s.plot_width = 36;  // 36000 steps: within the limit
  EXPECT_EQ(update_plot_step_factor(s), 0);
  EXPECT_DOUBLE_EQ(s.steps_per_unit_x, 1000);
  s.plot_width = 100;  // 100000 steps: divided by 2
  EXPECT_EQ(update_plot_step_factor(s), 1);
  EXPECT_DOUBLE_EQ(s.steps_per_unit_x, 500);
  EXPECT_DOUBLE_EQ(s.steps_per_unit_y, 500);
  EXPECT_LT(s.plot_width * s.steps_per_unit_x, kPlotStepLimit);
  EXPECT_NE(testing::printed_text().find("Steps per inch, divided to keep the plot within the device: 500\n"),
            std::string::npos)
      << testing::printed_text();
  // The same width again keeps the factor, and says nothing.
  testing::printed_text().clear();
  const double factor = s.step_factor;
  EXPECT_EQ(update_plot_step_factor(s), 0);
  EXPECT_DOUBLE_EQ(s.step_factor, factor);
  EXPECT_TRUE(testing::printed_text().empty());
  // Wider still: worked out again from the saved steps.
  s.plot_width = 200;
  EXPECT_EQ(update_plot_step_factor(s), 1);
  EXPECT_DOUBLE_EQ(s.steps_per_unit_x, 1000.0 / 4);
  // Narrow enough: stepping ends and the saved steps come back; no steps are divided to list.
  s.plot_width = 30;
  testing::printed_text().clear();
  EXPECT_EQ(update_plot_step_factor(s), 1);
  EXPECT_DOUBLE_EQ(s.steps_per_unit_x, 1000);
  EXPECT_DOUBLE_EQ(s.step_factor, 1.0);
  EXPECT_EQ(testing::printed_text().find("Steps per"), std::string::npos) << testing::printed_text();
  // While a plot dialog is open the factor is not printed.
  set_plot_dialog_open(1);
  testing::printed_text().clear();
  s.plot_width = 100;
  EXPECT_EQ(update_plot_step_factor(s), 1);
  EXPECT_TRUE(testing::printed_text().empty());
  set_plot_dialog_open(0);
}

class PlotSettingsConsole : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    set_configuration_directory(tempDir().c_str());
  }
  void TearDown() override {
    g_configuration_flags = 0;
    g_default_plot_settings = default_plot_settings();
    set_configuration_directory(nullptr);
    DrawingTest::TearDown();
  }
  static void answers(std::initializer_list<const char*> list) {
    for (const char* a : list) testing::queued_answers().emplace_back(a);
  }
  // The plot parameter questions after the calibration, each kept: six in the short form, eight
  // in the full one (with the pen width and the area fill).
  static void kept_parameters(int mode) {
    for (int i = 0; i < (mode == kPlotQuestionsFull ? 8 : 6); ++i) testing::queued_answers().emplace_back("");
  }
  static std::vector<std::uint8_t> bytes(const PlotSettings& s) {
    std::vector<std::uint8_t> b(kPlotSettingsSize);
    encode_plot_settings(s, b.data());
    return b;
  }
};

// The level question comes only with the extended questions and the full mode; it lists the
// levels up to the device's largest and refuses one above it.
TEST_F(PlotSettingsConsole, TheOptimisationLevelIsAskedOnlyWithTheExtendedQuestionsInTheFullMode) {
  PlotSettings s = default_plot_settings();
  s.max_optimisation_level = 3;
  s.optimisation_level = 1;
  struct Case {
    const char* what;
    int flags, mode;
    std::initializer_list<const char*> given;
    int level;
  } cases[] = {
      {"extended, full", kConfigurationExtendedQuestions, 2, {"N", "5", "3"}, 3},
      {"extended, full, empty keeps", kConfigurationExtendedQuestions, 2, {"N", ""}, 1},
      {"not extended", 0, 2, {"N"}, 1},
      {"extended, short mode", kConfigurationExtendedQuestions, 3, {"N"}, 1},
  };
  for (const Case& c : cases) {
    PlotSettings working = s;
    g_configuration_flags = static_cast<std::int16_t>(c.flags);
    testing::queued_answers().clear();
    testing::printed_text().clear();
    answers(c.given);
    kept_parameters(c.mode);
    EXPECT_EQ(configure_output_plot_settings(working, 0, c.mode), 0) << c.what;
    EXPECT_EQ(working.optimisation_level, c.level) << c.what;
    EXPECT_TRUE(testing::queued_answers().empty()) << c.what << testing::printed_text();
    const bool asked = testing::printed_text().find(lookup_message(59, 14)) != std::string::npos;
    EXPECT_EQ(asked, c.flags != 0 && c.mode == 2) << c.what;
    if (asked) {
      EXPECT_NE(testing::printed_text().find(lookup_message(59, 26)), std::string::npos) << c.what;  // level 3
      EXPECT_EQ(testing::printed_text().find(lookup_message(59, 27)), std::string::npos) << c.what;  // level 4
    }
  }
  // A cancel at the level question cancels the configuration.
  g_configuration_flags = kConfigurationExtendedQuestions;
  testing::queued_answers().clear();
  answers({"N"});
  PlotSettings working = s;
  EXPECT_EQ(configure_output_plot_settings(working, 0, 2), kPlotAnswerCancelled);
}

// After the calibration come the plot command's parameter questions: empty answers keep the
// whole record, each answer changes its own setting, and a cancel among them cancels.
TEST_F(PlotSettingsConsole, TheParameterQuestionsFollowTheCalibrationAndEmptyAnswersKeepEverything) {
  PlotSettings s = default_plot_settings();
  s.origin_x = 1.5;
  const struct {
    const char* what;
    std::vector<const char*> given;
    int result;
    int units;
    double origin_x, origin_y;
    bool hidden;
  } cases[] = {
      {"all kept", {"N", "", "", "", "", "", "", "", ""}, 0, 0, 1.5, 0, false},
      {"millimetres, an origin, hidden lines", {"N", "M", "10,20", "", "", "", "", "Y", ""}, 0, 1, 10 / 25.4, 20 / 25.4, true},
      {"an origin outside the device asked again", {"N", "", "40,1", "2,1", "", "", "", "", "", ""}, 0, 0, 2, 1, false},
      {"cancelled at the rotation", {"N", "M", "", ""}, kPlotAnswerCancelled, 1, 1.5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::queued_answers().clear();
    testing::printed_text().clear();
    for (const char* a : c.given) testing::queued_answers().emplace_back(a);
    PlotSettings working = s;
    EXPECT_EQ(configure_output_plot_settings(working, 0), c.result) << testing::printed_text();
    EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
    EXPECT_NE(testing::printed_text().find("Paper size in"), std::string::npos) << testing::printed_text();
    EXPECT_EQ(working.units, c.units);
    EXPECT_NEAR(working.origin_x, c.origin_x, 1e-9);
    EXPECT_NEAR(working.origin_y, c.origin_y, 1e-9);
    EXPECT_EQ((working.flags & kPlotHideLines) != 0, c.hidden);
    if (c.units == 0 && c.origin_x == 1.5) {
      EXPECT_EQ(bytes(working), bytes(s)) << "every setting kept";
    }
  }
  // Argument 2 asks nothing at all.
  testing::queued_answers().clear();
  PlotSettings working = s;
  EXPECT_EQ(configure_output_plot_settings(working, 2), 0);
  EXPECT_EQ(bytes(working), bytes(s));
}

// The full form asks the pen width (unless the configuration's parameter block keeps one for
// each colour) and the area fill; the default record's short form asks neither.
TEST_F(PlotSettingsConsole, TheFullFormAsksThePenWidthAndAreaFillUnlessTheDeviceKeepsWidths) {
  for (const bool widths : {false, true}) {
    SCOPED_TRACE(widths);
    g_shown_output_config = 1;
    std::uint8_t block[kDeviceParameterBlockSize];
    encode_device_parameters(default_device_parameters(widths ? kPenTakesNumbers | kPenTakesWidths : kPenTakesNumbers,
                                                       255, 1000),
                             block);
    ASSERT_EQ(exchange_parameter_block(kExchangeSet, block, 3), 1);
    testing::queued_answers().clear();
    testing::printed_text().clear();
    PlotSettings s = default_plot_settings();
    // Not calibrated; units, origin, paper, rotation kept; [a pen width of 0.5]; fill on; the rest kept.
    if (widths) answers({"N", "", "", "", "", "Y", "", ""});
    else answers({"N", "", "", "", "", "0.5", "Y", "", ""});
    ASSERT_EQ(configure_output_plot_settings(s, 0, kPlotQuestionsFull), 0) << testing::printed_text();
    EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
    EXPECT_EQ(testing::printed_text().find("Pen width") != std::string::npos, !widths) << testing::printed_text();
    EXPECT_DOUBLE_EQ(s.pen_width, widths ? default_plot_settings().pen_width : 0.5);
    EXPECT_NE(s.flags & kPlotAreaFill, 0u);
  }
  g_shown_output_config = 0;
  testing::queued_answers().clear();
  testing::printed_text().clear();
  answers({"N", "", "", "", "", "", ""});
  ASSERT_EQ(default_plot_settings_entry(3, 0), 0) << testing::printed_text();
  EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
  EXPECT_EQ(testing::printed_text().find("Pen width"), std::string::npos) << testing::printed_text();
  EXPECT_EQ(testing::printed_text().find("Fill solid areas"), std::string::npos) << testing::printed_text();
}

// On a device that needs a step factor the paper chosen on the console sets it; on any other
// the steps stay as they are.
TEST_F(PlotSettingsConsole, ThePaperChosenSetsTheStepFactorOfADeviceThatNeedsOne) {
  for (const bool needs : {true, false}) {
    SCOPED_TRACE(needs);
    PlotSettings s = default_plot_settings();
    s.max_width = s.max_height = 200;
    if (needs) s.flags |= kPlotStepFactor;
    testing::queued_answers().clear();
    // Not calibrated; units and origin kept, a paper 100 wide (100,000 steps), the rest kept.
    answers({"N", "", "", "100,20", "", "", "", "", ""});
    ASSERT_EQ(configure_output_plot_settings(s, 0), 0) << testing::printed_text();
    EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
    EXPECT_DOUBLE_EQ(s.plot_width, 100);
    EXPECT_DOUBLE_EQ(s.steps_per_unit_x, needs ? 500 : 1000);
    EXPECT_DOUBLE_EQ(s.steps_per_unit_y, needs ? 500 : 1000);
    EXPECT_EQ(s.step_factor > 1.0, needs);
  }
}

// The default record: the built-in defaults until one is stored, its calibration and plot
// parameters asked, stored under its own id and read back; a cancel keeps it as it was.
TEST_F(PlotSettingsConsole, TheDefaultRecordIsAskedStoredAndReadBack) {
  g_default_plot_settings.steps_per_unit_x = 5;
  default_plot_settings_entry(1, 0);  // nothing stored yet
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, default_plot_settings().steps_per_unit_x);
  // Calibrate x by 2 asked, 1 drawn, y unchanged; then units millimetres and the rest kept.
  answers({"Y", "2", "1", "1", "1", "M", "", "", "", "", ""});
  ASSERT_EQ(default_plot_settings_entry(3, 0), 0) << testing::printed_text();
  EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
  EXPECT_NE(testing::printed_text().find(lookup_message(59, 16)), std::string::npos);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, 500);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.max_width, 72);
  EXPECT_EQ(g_default_plot_settings.units, 1);
  default_plot_settings_entry(4, 0);
  g_default_plot_settings = default_plot_settings();
  default_plot_settings_entry(1, 0);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, 500);
  EXPECT_EQ(g_default_plot_settings.units, 1);
  // A cancel in the middle leaves the record as it was.
  testing::queued_answers().clear();
  answers({"Y", "4"});
  EXPECT_EQ(default_plot_settings_entry(3, 0), kPlotAnswerCancelled);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, 500);
  // Argument 2 puts the built-in defaults in and asks nothing.
  testing::queued_answers().clear();
  EXPECT_EQ(default_plot_settings_entry(3, 2), 0);
  EXPECT_DOUBLE_EQ(g_default_plot_settings.steps_per_unit_x, 1000);
  EXPECT_EQ(g_default_plot_settings.units, 0);
}

}  // namespace
}  // namespace tracery
