#pragma once
// The plot settings of an output configuration set up on the configuration console: the
// calibration of the device's steps (a distance asked to be drawn and the distance measured, on
// each axis), and the step factor that keeps a wide plot within the device's coordinates, which
// the plot command uses too.
//
// Provisional: the console asks the calibration alone; the plot parameter questions, the pen
// optimisation level and the default settings record come with the configuration's entry.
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
int configure_output_plot_settings(PlotSettings& s, int argument);

// After the paper size was chosen: divides the steps per unit by a whole factor when the plot
// width would span more than kPlotStepLimit steps, and undoes that when it no longer would. 1
// when the factor was worked out again or stepping ended (shown unless a plot dialog is open),
// 0 when nothing changed.
int update_plot_step_factor(PlotSettings& s);

// 1 while a plot configuration dialog is open (its factor messages then stay in the dialog).
int plot_dialog_is_open();
void set_plot_dialog_open(int open);

void reset_plot_settings_console_state();

}  // namespace tracery
