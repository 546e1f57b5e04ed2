#pragma once
// The program's own plot-file device: a plain pen-plotter text file of pen selections, pen-up
// moves and pen-down draws in device steps. The file is built in memory while the plot runs and
// written in one replacement at the end, so a plot that fails or is stopped leaves the previous
// file (or none) on disk.
//
//   TRACERY-PLOT 1
//   SIZE <width steps> <height steps> <steps per unit x> <steps per unit y>
//   PEN <n>
//   MOVE <x> <y>
//   DRAW <x> <y>
//   END
//
// With a spool command the written file is then handed to that program as its one argument.
#include <cstdint>
#include <string>

#include "output/plot_device_file.h"
#include "output/plot_driver.h"

namespace tracery {

struct PlotFileDevice : PlotDeviceFile {
  std::string spool_command;  // empty: none
  std::string text;
  double steps_x = 1.0, steps_y = 1.0;
  int pen = -1;
  int spool_status = 0;
};

// A driver table over the device.
PlotDriver plot_file_driver(PlotFileDevice* device);

// The device as an output driver: a new configuration's settings and pens (an inch device of
// 36 x 24 inches at 1000 steps an inch, or a millimetre device of 1189 x 841 mm at 40 steps a
// millimetre; 255 pens, numbers and widths by colour), and a plot into a named file.
void plot_file_inch_configuration(PlotSettings* settings, DeviceParameters* parameters);
void plot_file_millimetre_configuration(PlotSettings* settings, DeviceParameters* parameters);
int open_plot_file_device(const char* path, const PlotSettings& s, const PlotGeometry& g, PlotDriver* out);
int close_plot_file_device(PlotDriver* driver);

}  // namespace tracery
