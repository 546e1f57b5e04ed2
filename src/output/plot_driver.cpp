/*
 * Forwards pen selections, moves and draws to the function table in g_plot_driver, and holds the
 * fixed table of drivers that an output configuration can name, found by index or by exact
 * description.
 */
#include "output/plot_driver.h"

#include "output/page_description_device.h"
#include "output/plot_file_device.h"
#include "platform/state_reset.h"

#include <cstring>

namespace tracery {

PlotDriver g_plot_driver;

// Forgets the context without freeing it; that is left to the driver entry's close_file.
void reset_plot_driver_state() { g_plot_driver = PlotDriver{}; }
TR_REGISTER_STATE_RESET(reset_plot_driver_state, kResetRankProgram);

// An entry that is not set answers 0, the same as success, so the caller carries on; this holds
// for moves and draws too.
int driver_select_pen(int pen) {
  return g_plot_driver.select_pen ? g_plot_driver.select_pen(g_plot_driver.context, pen) : 0;
}
int driver_move(std::int32_t x, std::int32_t y) {
  return g_plot_driver.move ? g_plot_driver.move(g_plot_driver.context, x, y) : 0;
}
int driver_draw(std::int32_t x, std::int32_t y) {
  return g_plot_driver.draw ? g_plot_driver.draw(g_plot_driver.context, x, y) : 0;
}

namespace {

// The descriptions double as lookup keys kept in configurations, so rewording one stops stored
// records from matching. The first two entries share their open and close functions and differ in
// their initial configuration.
const OutputDriverEntry kOutputDrivers[] = {
    {"Plot file, pen plotter text (inches)", 1, plot_file_inch_configuration, open_plot_file_device,
     close_plot_file_device},
    {"Plot file, pen plotter text (millimetres)", 2, plot_file_millimetre_configuration, open_plot_file_device,
     close_plot_file_device},
    {"Page-description file (EPS)", 3, page_description_configuration, open_page_description_device,
     close_page_description_device},
};
constexpr int kOutputDriverCount = static_cast<int>(sizeof kOutputDrivers / sizeof kOutputDrivers[0]);

}  // namespace

int output_driver_count() { return kOutputDriverCount; }

const OutputDriverEntry* output_driver(int index) {
  return index >= 0 && index < kOutputDriverCount ? &kOutputDrivers[index] : nullptr;
}

const OutputDriverEntry* find_output_driver(const char* description) {
  if (!description) return nullptr;
  for (const OutputDriverEntry& e : kOutputDrivers)
    if (std::strcmp(e.description, description) == 0) return &e;
  return nullptr;
}

}  // namespace tracery
