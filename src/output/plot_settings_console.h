#pragma once
// The plot settings of an output configuration set up on the configuration console: the
// calibration of the device's steps (a distance asked to be drawn and the distance measured, on
// each axis), the pen optimisation level (with the extended questions), the plot parameter
// questions the plot command asks, and the step factor that keeps a wide plot within the
// device's coordinates, which the plot command uses too. A second record, the default plot
// settings, is kept in the store under its own id and set up the same way.

#include <cstdint>

#include "output/plot_settings.h"

namespace tracery {

// The most device steps a plot may span along x before its steps are divided.
inline constexpr double kPlotStepLimit = 65535.0;

// Calibrates one axis (0 x, 1 y) by a distance asked for (a) and the distance the device drew
// (b): the steps per unit are multiplied by b / a and the largest plot size of the axis by a / b.
// Nothing changes unless both are above 0. 1 when changed.
int calibrate_plot_axis(PlotSettings& s, int axis, double asked, double drawn);

// The console's questions for an output configuration's settings: argument 2 asks nothing;
// otherwise the current calibration is shown and, when the user wants to calibrate, the two
// distances of x and then of y are asked. 0 done, kPlotAnswerCancelled when cancelled (the record
// then holds what was answered before; the caller discards it).
// With mode 2 (the full questions) and the extended questions the optimisation levels are
// listed and one is asked (0 .. the device's largest). Then the plot command's parameter
// questions in the mode (an empty answer keeps each; the full form asks the pen width, unless the
// configuration's parameter block keeps one per colour, and the area fill); on a device that needs a step factor
// (kPlotStepFactor) it then follows the paper chosen (update_plot_step_factor).
int configure_output_plot_settings(PlotSettings& s, int argument, int mode = 2);

// The configuration run's flags (1 extended questions, 2 a driver conflict of slots 0 and 1); the
// console reads the first.
extern std::int16_t g_configuration_flags;
inline constexpr std::int16_t kConfigurationExtendedQuestions = 1;

// The default plot settings record (store id kConfigConsolePlotId).
extern PlotSettings g_default_plot_settings;
// Its questions: a non-zero argument first puts the built-in defaults in, and 2 then stops;
// otherwise its calibration and the plot parameters are asked as for an output configuration,
// in the short form, without an optimisation level. 0 done, kPlotAnswerCancelled when cancelled.
int configure_default_plot_settings(PlotSettings& s, int argument);
// The record's entry: 1 reads it from the store (a record never stored, or one that cannot be
// read, gives the built-in defaults), 2 lists it (short listing), 3 asks its questions with the
// argument (a cancel leaves the record as it was), 4 stores it. The result of the questions for
// 3, else 0.
int default_plot_settings_entry(int operation, int argument);

// The plot settings of the output configuration the console shows (g_shown_output_config,
// output/output_record_exchange.h), as its questions work on them.
extern PlotSettings g_console_plot_settings;
// Their entry: 1 reads the shown configuration's record from the configuration (one that cannot
// be read gives the built-in defaults), 2 lists it in the mode, 3 asks its questions with the
// argument and mode and, answered, puts the record into the configuration (a cancel leaves both
// as they were), 4 stores it. The result of the questions for 3, else 0.
int output_plot_settings_entry(int operation, int argument, int mode);

// After the paper size was chosen: divides the steps per unit by a whole factor when the plot
// width would span more than kPlotStepLimit steps, and undoes that when it no longer would. 1
// when the factor was worked out again or stepping ended (a factor above 1 is then listed by
// show_plot_step_factor unless a plot dialog is open), 0 when nothing changed.
int update_plot_step_factor(PlotSettings& s);

// 1 while a plot configuration dialog is open (its factor messages then stay in the dialog).
int plot_dialog_is_open();
void set_plot_dialog_open(int open);

void reset_plot_settings_console_state();

}  // namespace tracery
