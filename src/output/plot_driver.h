#pragma once
// The entries of an output device that plotting calls: pen selection, pen-up moves, pen-down
// draws, the begin and end of a plot. Each returns 0, or -1 when the device failed (the plot
// stops). The installed device is the current output slot's driver.
#include <cstdint>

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

void reset_plot_driver_state();

}  // namespace tracery
