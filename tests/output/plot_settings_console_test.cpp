// The plot settings console's calibration and the step factor: a calibration halves or keeps an
// axis' steps by the two lengths, and a plot too wide for the device's steps divides them by a
// whole factor until the paper is narrow enough again.
#include <gtest/gtest.h>

#include "output/plot_settings.h"
#include "output/plot_settings_console.h"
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
  EXPECT_NE(testing::printed_text().find("divided by"), std::string::npos) << testing::printed_text();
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
  // Narrow enough: stepping ends and the saved steps come back.
  s.plot_width = 30;
  EXPECT_EQ(update_plot_step_factor(s), 1);
  EXPECT_DOUBLE_EQ(s.steps_per_unit_x, 1000);
  EXPECT_DOUBLE_EQ(s.step_factor, 1.0);
  // While a plot dialog is open the factor is not printed.
  set_plot_dialog_open(1);
  testing::printed_text().clear();
  s.plot_width = 100;
  EXPECT_EQ(update_plot_step_factor(s), 1);
  EXPECT_TRUE(testing::printed_text().empty());
  set_plot_dialog_open(0);
}

}  // namespace
}  // namespace tracery
