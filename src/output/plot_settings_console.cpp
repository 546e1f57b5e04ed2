#include "output/plot_settings_console.h"

#include <cmath>

#include "core/answer_lines.h"
#include "dialogs/config_console.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kConsoleGroup = 59;
constexpr int kFactorGroup = 426;
// The factor: the steps a plot width spans over the limit, plus one, so that its whole part
// always divides the steps below the limit.
constexpr double kStepFactorScale = 1.0 / kPlotStepLimit;
constexpr double kStepFactorAddend = 1.0;

int s_plot_dialog_open = 0;

const char* msg(int id) { return lookup_message(kConsoleGroup, id); }

// Asks the two distances of one axis: 0, or kPlotAnswerCancelled.
int calibrate_axis(PlotSettings& s, int axis, int first_id) {
  double asked = 1.0, drawn = 1.0;
  if (ask_nonnegative_distance(&asked, msg(first_id)) == kInputCancelled) return kPlotAnswerCancelled;
  if (ask_nonnegative_distance(&drawn, msg(first_id + 1)) == kInputCancelled) return kPlotAnswerCancelled;
  calibrate_plot_axis(s, axis, asked, drawn);
  return 0;
}

void show_step_factor(const PlotSettings& s) {
  if (s_plot_dialog_open) return;
  print_message(lookup_message(kFactorGroup, 40), s.step_factor);
  print_message("\n");
}

void compute_step_factor(PlotSettings& s) {
  s.saved_width = s.plot_width;
  s.step_factor = s.plot_width * s.saved_steps_x * kStepFactorScale + kStepFactorAddend;
  double n = std::floor(s.step_factor);
  if (!(n >= 1.0)) n = 1.0;  // a divisor of at least 1, whatever the fields held
  s.steps_per_unit_x = s.saved_steps_x / n;
  s.steps_per_unit_y = s.saved_steps_y / n;
}

}  // namespace

int calibrate_plot_axis(PlotSettings& s, int axis, double asked, double drawn) {
  if (!(asked > 0.0) || !(drawn > 0.0) || !std::isfinite(asked) || !std::isfinite(drawn)) return 0;
  const double ratio = drawn / asked;
  if (axis == 0) {
    s.steps_per_unit_x *= ratio;
    s.max_width /= ratio;
  } else {
    s.steps_per_unit_y *= ratio;
    s.max_height /= ratio;
  }
  return 1;
}

int configure_output_plot_settings(PlotSettings& s, int argument) {
  if (argument == 2) return 0;
  print_message(msg(8), s.steps_per_unit_x, s.steps_per_unit_y);
  print_message("\n");
  if (!ask_yes_no_until_answered(msg(9), 0)) return input_cancelled() ? kPlotAnswerCancelled : 0;
  if (calibrate_axis(s, 0, 10) != 0) return kPlotAnswerCancelled;
  if (calibrate_axis(s, 1, 12) != 0) return kPlotAnswerCancelled;
  return 0;
}

int update_plot_step_factor(PlotSettings& s) {
  if (std::fabs(s.step_factor - 1.0) < 1e-9 || s.step_factor < 1.0) {
    if (s.steps_per_unit_x * s.plot_width < kPlotStepLimit) return 0;
    s.saved_width = s.plot_width;
    s.saved_steps_x = s.steps_per_unit_x;
    s.saved_steps_y = s.steps_per_unit_y;
    compute_step_factor(s);
  } else {
    if (s.plot_width == s.saved_width) return 0;
    if (s.plot_width * s.saved_steps_x > kPlotStepLimit) {
      compute_step_factor(s);
    } else {
      s.steps_per_unit_x = s.saved_steps_x;
      s.steps_per_unit_y = s.saved_steps_y;
      s.step_factor = 1.0;
      s.saved_width = s.plot_width;
    }
  }
  show_step_factor(s);
  return 1;
}

int plot_dialog_is_open() { return s_plot_dialog_open; }
void set_plot_dialog_open(int open) { s_plot_dialog_open = open ? 1 : 0; }

void reset_plot_settings_console_state() { s_plot_dialog_open = 0; }
TR_REGISTER_STATE_RESET(reset_plot_settings_console_state, kResetRankProgram)

}  // namespace tracery
