#include "output/plot_driver.h"

#include "platform/state_reset.h"

namespace tracery {

PlotDriver g_plot_driver;

void reset_plot_driver_state() { g_plot_driver = PlotDriver{}; }
TR_REGISTER_STATE_RESET(reset_plot_driver_state, kResetRankProgram);

int driver_select_pen(int pen) {
  return g_plot_driver.select_pen ? g_plot_driver.select_pen(g_plot_driver.context, pen) : 0;
}
int driver_move(std::int32_t x, std::int32_t y) {
  return g_plot_driver.move ? g_plot_driver.move(g_plot_driver.context, x, y) : 0;
}
int driver_draw(std::int32_t x, std::int32_t y) {
  return g_plot_driver.draw ? g_plot_driver.draw(g_plot_driver.context, x, y) : 0;
}

}  // namespace tracery
