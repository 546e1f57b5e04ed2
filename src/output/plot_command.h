#pragma once
// The PLOT command: shows the plot settings of the output device, asks what to plot, offers to
// change the settings (a changed copy is kept only when every question was answered), asks the
// plot file's name, works out the plot geometry and plots the drawing in pen passes to the file
// device.
//
// The device is the current output configuration (output/device_slot_config.h) with its stored
// settings and pens; without a configured one, the program's own plot-file device with the
// settings of the session. The review question also chooses another configured device and
// reads or writes a device configuration file.
#include <cstdint>
#include <string>

#include "output/plot_device.h"
#include "output/plot_driver.h"
#include "output/plot_settings.h"
#include "output/plot_transform.h"

namespace tracery {

// Plots through the driver in pen passes: 1 completed, 0 stopped or failed. The driver's
// begin_plot and end_plot bracket the passes.
int run_plot_passes(const PlotSettings& s, const PlotGeometry& g, const PlotDriver& driver);

// The command body (reads its answers from the command line).
int plot_command();
void install_plot_command();

void reset_plot_command_state();

}  // namespace tracery
