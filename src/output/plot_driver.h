#pragma once
// The entries of an output device that plotting calls: pen selection, pen-up moves, pen-down
// draws, the begin and end of a plot. Each returns 0, or -1 when the device failed (the plot
// stops). The installed device is the current output slot's driver.
#include <cstdint>

#include "output/device_config_file.h"
#include "output/plot_transform.h"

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

// ---- The output drivers an output configuration can be given --------------------------------

struct OutputDriverEntry {
  const char* description;  // shown in the driver list; kept in the configuration's slot record
  std::int16_t driver_code;
  // The settings and the parameter block of a new configuration of this driver.
  void (*initial_configuration)(PlotSettings* settings, DeviceParameters* parameters);
  // Starts a plot into the named file: 0 with the driver table in *out (its context lives
  // until close_file), -1 when the device cannot be opened.
  int (*open_file)(const char* path, const PlotSettings& s, const PlotGeometry& g, PlotDriver* out);
  // Ends it and frees the context: 0 when the file was written, else the errno of the failed
  // write (or -1 without one). A plot that did not complete leaves no file.
  int (*close_file)(PlotDriver* driver);
};

int output_driver_count();
const OutputDriverEntry* output_driver(int index);
// The driver whose description is the text, or null.
const OutputDriverEntry* find_output_driver(const char* description);

void reset_plot_driver_state();

}  // namespace tracery
