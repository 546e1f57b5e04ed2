/*
 * Moves a plot device between its working form and where it is kept: a stored output
 * configuration, or the session's globals when the current slot has no driver. The sign of config
 * records which side was chosen on loading, and keeping the device writes back to that side. The
 * device parameter block goes to g_device_parameters in both cases.
 */
#include "output/plot_device.h"

#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "output/device_slot_config.h"

namespace tracery {

PlotSettings g_plot_settings = default_plot_settings();
std::string g_plot_output_name;

namespace {
constexpr int kPlotGroup = 426;
}  // namespace

void load_plot_device(PlotDevice* d) {
  load_output_devices();
  d->config = g_output_device_slot;
  d->driver = output_configuration_driver(d->config);
  d->c.output_name = g_plot_output_name;
  if (d->driver) {
    load_output_configuration(d->config, &d->c);
    return;
  }
  d->config = -1;
  d->driver = output_driver(0);
  d->c.settings = g_plot_settings;
  // A pen count of zero means the session's block is not filled yet, so the driver fills it. The
  // settings it delivers are dropped, since the session's own are already in place.
  if (g_device_parameters.pen_count == 0) {
    PlotSettings unused;
    d->driver->initial_configuration(&unused, &g_device_parameters);
  }
  d->c.parameters = g_device_parameters;
}

void keep_plot_device(const PlotDevice& d) {
  g_plot_output_name = d.c.output_name;
  g_device_parameters = d.c.parameters;
  if (d.config < 0) {
    g_plot_settings = d.c.settings;
    return;
  }
  store_output_configuration(d.config, d.c);
  flush_configuration();
}

void show_plot_device(const PlotDevice& d) {
  if (d.config >= 0) {
    const OutputDeviceConfig& r = g_output_devices[d.config + kFirstOutputSlot];
    print_message(lookup_message(kPlotGroup, 65), d.config + 1, r.description);
    print_message("\n");
    if (r.config_name[0]) {
      print_message(lookup_message(262, 14), r.config_name);
      print_message("\n");
    }
  }
  show_plot_settings(2, d.c.settings, (d.c.parameters.pen_capabilities & kPenTakesWidths) != 0);
}

int configured_device_count() {
  int n = 0;
  for (int k = 0; k <= g_output_device_last; ++k) n += output_configuration_has_driver(k);
  return n;
}


}  // namespace tracery
