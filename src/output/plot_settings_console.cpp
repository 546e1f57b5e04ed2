#include "output/plot_settings_console.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/answer_lines.h"
#include "dialogs/config_console.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "output/device_config_file.h"
#include "output/output_record_exchange.h"
#include "platform/state_reset.h"

namespace tracery {

std::int16_t g_configuration_flags = 0;
PlotSettings g_default_plot_settings;
PlotSettings g_console_plot_settings;

namespace {

constexpr int kConsoleGroup = 59;
// Output configuration k is device slot k + 2 (slots 0 and 1 are the display's).
constexpr int kConsoleFirstOutputSlot = 2;
// The factor: the steps a plot width spans over the limit, plus one, so that its whole part
// always divides the steps below the limit.
constexpr double kStepFactorScale = 1.0 / kPlotStepLimit;
constexpr double kStepFactorAddend = 1.0;

int s_plot_dialog_open = 0;

const char* msg(int id) { return lookup_message(kConsoleGroup, id); }

// The first message of the optimisation levels' descriptions (level 0 first).
constexpr int kFirstLevelId = 23;
constexpr int kLevelsDescribed = 7;

// The console's answers to the plot parameter questions: one line each.
int console_reader(const char* prompt, char* out, std::size_t size, void*) {
  print_message("%s", prompt);
  const int r = read_answer_result(kAnswerText);
  if (r == kInputCancelled) return kPlotAnswerCancelled;
  if (size == 0) return 0;
  const char* text = r == kInputEmpty ? "" : g_input_buffer;
  const std::size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return 0;
}

// Lists the levels 0 .. the device's largest and asks one: 0, or kPlotAnswerCancelled.
int ask_optimisation_level(PlotSettings& s) {
  const int largest = std::min<int>(s.max_optimisation_level, kLevelsDescribed - 1);
  print_message("%s\n", msg(14));
  for (int level = 0; level <= largest; ++level) print_message("  %d  %s\n", level, msg(kFirstLevelId + level));
  int level = std::min<int>(s.optimisation_level, largest);
  if (ask_number_in_range(msg(15), 0, largest, &level) == kInputCancelled) return kPlotAnswerCancelled;
  s.optimisation_level = static_cast<std::uint8_t>(std::clamp(level, 0, largest));
  return 0;
}

// Asks the two distances of one axis: 0, or kPlotAnswerCancelled.
int calibrate_axis(PlotSettings& s, int axis, int first_id) {
  double asked = 1.0, drawn = 1.0;
  if (ask_nonnegative_distance(&asked, msg(first_id)) == kInputCancelled) return kPlotAnswerCancelled;
  if (ask_nonnegative_distance(&drawn, msg(first_id + 1)) == kInputCancelled) return kPlotAnswerCancelled;
  calibrate_plot_axis(s, axis, asked, drawn);
  return 0;
}

// The calibration question and both axes, with the message ids of the listing, the question and
// the first axis' two distances: 0, or kPlotAnswerCancelled.
int calibrate(PlotSettings& s, int listing_id, int question_id, int first_axis_id) {
  print_message(msg(listing_id), s.steps_per_unit_x, s.steps_per_unit_y);
  print_message("\n");
  if (!ask_yes_no_until_answered(msg(question_id), 0)) return input_cancelled() ? kPlotAnswerCancelled : 0;
  if (calibrate_axis(s, 0, first_axis_id) != 0) return kPlotAnswerCancelled;
  if (calibrate_axis(s, 1, first_axis_id + 2) != 0) return kPlotAnswerCancelled;
  return 0;
}

void compute_step_factor(PlotSettings& s) {
  s.saved_width = s.plot_width;
  s.step_factor = s.plot_width * s.saved_steps_x * kStepFactorScale + kStepFactorAddend;
  double n = std::floor(s.step_factor);
  if (!(n >= 1.0)) n = 1.0;  // a divisor of at least 1, whatever the fields held
  s.steps_per_unit_x = s.saved_steps_x / n;
  s.steps_per_unit_y = s.saved_steps_y / n;
}

// True when the parameter block of the configuration the console shows keeps a pen width for each
// colour (then no single pen width is asked). A block never stored has none.
bool shown_device_takes_pen_widths() {
  std::uint8_t block[kDeviceParameterBlockSize];
  DeviceParameters p;
  if (!exchange_parameter_block(kExchangeGet, block, g_shown_output_config + kConsoleFirstOutputSlot)) return false;
  if (decode_device_parameters(block, sizeof block, &p) != 0 || p.pen_count == 0) return false;
  return (p.pen_capabilities & kPenTakesWidths) != 0;
}

// The plot command's parameter questions on the console in the mode; on a device that needs a
// step factor the paper chosen sets it, as in the plot command.
int ask_parameters(int mode, PlotSettings& s, bool device_pen_widths) {
  if (ask_plot_parameters(mode, s, console_reader, nullptr, device_pen_widths) == kPlotAnswerCancelled)
    return kPlotAnswerCancelled;
  if (s.flags & kPlotStepFactor) update_plot_step_factor(s);
  return 0;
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

int configure_output_plot_settings(PlotSettings& s, int argument, int mode) {
  if (argument == 2) return 0;
  if (calibrate(s, 8, 9, 10) != 0) return kPlotAnswerCancelled;
  if (mode == 2 && (g_configuration_flags & kConfigurationExtendedQuestions) && ask_optimisation_level(s) != 0)
    return kPlotAnswerCancelled;
  return ask_parameters(mode, s, mode == kPlotQuestionsFull && shown_device_takes_pen_widths());
}

int configure_default_plot_settings(PlotSettings& s, int argument) {
  if (argument != 0) s = default_plot_settings();
  if (argument == 2) return 0;
  if (calibrate(s, 17, 16, 18) != 0) return kPlotAnswerCancelled;
  return ask_parameters(kPlotQuestionsShort, s, false);
}

int default_plot_settings_entry(int operation, int argument) {
  switch (operation) {
    case 1: {
      std::uint8_t record[kPlotSettingsSize] = {};
      PlotSettings s;
      config_get(kConfigConsolePlotId, record, sizeof record);
      const bool read = decode_plot_settings(record, sizeof record, &s) == 0 && s.steps_per_unit_x > 0.0 &&
                        s.steps_per_unit_y > 0.0;
      g_default_plot_settings = read ? s : default_plot_settings();
      return 0;
    }
    case 2:
      show_plot_settings(3, g_default_plot_settings, false);
      return 0;
    case 3: {
      PlotSettings working = g_default_plot_settings;
      const int r = configure_default_plot_settings(working, argument);
      if (r == 0) g_default_plot_settings = working;
      return r;
    }
    case 4: {
      std::uint8_t record[kPlotSettingsSize];
      encode_plot_settings(g_default_plot_settings, record);
      config_put(kConfigConsolePlotId, record, sizeof record);
      return 0;
    }
    default:
      return 0;
  }
}

int output_plot_settings_entry(int operation, int argument, int mode) {
  std::uint8_t record[kPlotSettingsSize] = {};
  switch (operation) {
    case 1: {
      PlotSettings s;
      const bool read = exchange_output_record(kExchangeGet, record, g_shown_output_config) &&
                        decode_plot_settings(record, sizeof record, &s) == 0 && s.steps_per_unit_x > 0.0 &&
                        s.steps_per_unit_y > 0.0;
      g_console_plot_settings = read ? s : default_plot_settings();
      return 0;
    }
    case 2:
      show_plot_settings(mode, g_console_plot_settings, mode == kPlotQuestionsFull && shown_device_takes_pen_widths());
      return 0;
    case 3: {
      PlotSettings working = g_console_plot_settings;
      const int r = configure_output_plot_settings(working, argument, mode);
      if (r != 0) return r;
      g_console_plot_settings = working;
      encode_plot_settings(g_console_plot_settings, record);
      exchange_output_record(kExchangeSet, record, g_shown_output_config);
      return 0;
    }
    case 4:
      encode_plot_settings(g_console_plot_settings, record);
      exchange_output_record(kExchangeSet, record, g_shown_output_config);
      return 0;
    default:
      return 0;
  }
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
  // A plot dialog shows the factor in the dialog itself.
  if (!s_plot_dialog_open) show_plot_step_factor(s);
  return 1;
}

int plot_dialog_is_open() { return s_plot_dialog_open; }
void set_plot_dialog_open(int open) { s_plot_dialog_open = open ? 1 : 0; }

void reset_plot_settings_console_state() {
  s_plot_dialog_open = 0;
  g_configuration_flags = 0;
  g_default_plot_settings = default_plot_settings();
  g_console_plot_settings = default_plot_settings();
}
TR_REGISTER_STATE_RESET(reset_plot_settings_console_state, kResetRankProgram)

}  // namespace tracery
