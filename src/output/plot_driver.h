#pragma once
// The entries of an output device that plotting calls: pen selection, pen-up moves, pen-down
// draws, the begin and end of a plot. Each returns 0, or -1 when the device failed (the plot
// stops). The installed device is the current output slot's driver.
#include <cstdint>
#include <string>

namespace tracery {

struct PlotDriver {
  int (*begin_plot)(void* context) = nullptr;
  int (*end_plot)(void* context, int completed) = nullptr;
  int (*select_pen)(void* context, int pen) = nullptr;
  int (*move)(void* context, std::int32_t x, std::int32_t y) = nullptr;
  int (*draw)(void* context, std::int32_t x, std::int32_t y) = nullptr;
  void* context = nullptr;
};

extern PlotDriver g_plot_driver;

int driver_select_pen(int pen);
int driver_move(std::int32_t x, std::int32_t y);
int driver_draw(std::int32_t x, std::int32_t y);

// ---- The devices a plot can be sent to ------------------------------------------------------

// What a plot device writes to and what became of it.
struct PlotTarget {
  std::string path;
  std::int32_t width = 0, height = 0;  // the plot's size in steps
  double steps_x = 1.0, steps_y = 1.0;  // steps per inch
  int failed = 0;       // the file could not be written
  int write_error = 0;  // then its errno
};
// One entry of the device table: its name, the plot file's default extension, and the device
// made for one plot (open gives the device and fills its driver; close takes the outcome into
// the target and frees the device).
struct PlotDeviceEntry {
  const char* name;
  const char* extension;
  void* (*open)(const PlotTarget& target, PlotDriver* driver);
  void (*close)(void* device, PlotTarget* target);
};
extern const PlotDeviceEntry g_plot_devices[];
extern const int g_plot_device_count;
// The entry PLOT uses (an index of g_plot_devices; the device configuration sets it).
extern int g_plot_device_choice;
inline constexpr int kPlotFileDeviceEntry = 0;
inline constexpr int kPageDescriptionDeviceEntry = 1;
// The chosen entry (the first for a choice outside the table).
const PlotDeviceEntry& chosen_plot_device();

void reset_plot_driver_state();

}  // namespace tracery
