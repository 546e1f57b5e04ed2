#pragma once
// The device a plot goes to: the current output configuration when it has a driver, else the
// program's own plot-file device with the settings of this session. The plot command and its
// configuration dialog load it, change its settings and keep them.
#include <string>

#include "output/device_config_file.h"
#include "output/plot_driver.h"

namespace tracery {

struct PlotDevice {
  int config = -1;  // the output configuration, -1 for the session's device
  const OutputDriverEntry* driver = nullptr;
  DeviceConfiguration c;
};

// The session's plot settings (used while no output configuration has a driver) and the last
// plot file's name.
extern PlotSettings g_plot_settings;
extern std::string g_plot_output_name;

void load_plot_device(PlotDevice* d);
// The configuration's stored settings and parameter block, or the session's.
void keep_plot_device(const PlotDevice& d);
// The device and its settings, listed.
void show_plot_device(const PlotDevice& d);
// The number of output configurations that have a driver.
int configured_device_count();

}  // namespace tracery
