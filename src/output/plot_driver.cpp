#include "output/plot_driver.h"

#include "output/page_description_device.h"
#include "output/plot_file_device.h"
#include "platform/state_reset.h"

namespace tracery {

PlotDriver g_plot_driver;

int g_plot_device_choice = kPlotFileDeviceEntry;

void reset_plot_driver_state() {
  g_plot_driver = PlotDriver{};
  g_plot_device_choice = kPlotFileDeviceEntry;
}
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

namespace {

void* open_plot_file_device(const PlotTarget& target, PlotDriver* driver) {
  auto* device = new PlotFileDevice;
  device->path = target.path;
  device->width = target.width;
  device->height = target.height;
  device->steps_x = target.steps_x;
  device->steps_y = target.steps_y;
  *driver = plot_file_driver(device);
  return device;
}
void close_plot_file_device(void* device, PlotTarget* target) {
  auto* d = static_cast<PlotFileDevice*>(device);
  target->failed = d->failed;
  target->write_error = d->write_error;
  delete d;
}

void* open_page_description_device(const PlotTarget& target, PlotDriver* driver) {
  auto* device = new PageDescriptionDevice;
  device->path = target.path;
  device->width = target.width;
  device->height = target.height;
  device->steps_per_inch = target.steps_x;
  *driver = page_description_driver(device);
  return device;
}
void close_page_description_device(void* device, PlotTarget* target) {
  auto* d = static_cast<PageDescriptionDevice*>(device);
  target->failed = d->failed;
  target->write_error = d->write_error;
  delete d;
}

}  // namespace

const PlotDeviceEntry g_plot_devices[] = {
    {"Tracery plot file", "plt", open_plot_file_device, close_plot_file_device},
    {"Encapsulated PostScript file", "eps", open_page_description_device, close_page_description_device},
};
const int g_plot_device_count = static_cast<int>(sizeof g_plot_devices / sizeof g_plot_devices[0]);

const PlotDeviceEntry& chosen_plot_device() {
  const int i = g_plot_device_choice;
  return g_plot_devices[i >= 0 && i < g_plot_device_count ? i : 0];
}

}  // namespace tracery
