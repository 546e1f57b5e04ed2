/*
 * Five callbacks share one PlotFileDevice through the driver's context pointer. Starting a plot
 * resets its text and pen, selections, moves and draws append lines, and the end callback writes
 * the text and may spool the file. The remaining functions fill in default configurations or open
 * and close the device.
 */
#include "output/plot_file_device.h"

#include <cstdio>

#include "foundation/base_services.h"
#include "platform/spawn_command.h"

namespace tracery {

namespace {

void append(PlotFileDevice* d, const char* format, long a, long b) {
  // The longest record, two 64-bit numbers with signs, takes under 50 characters. A format with
  // one %ld ignores b.
  char line[64];
  std::snprintf(line, sizeof line, format, a, b);
  d->text += line;
}

int begin_plot(void* context) {
  auto* d = static_cast<PlotFileDevice*>(context);
  d->text = "TRACERY-PLOT 1\n";
  char line[128];
  std::snprintf(line, sizeof line, "SIZE %ld %ld %.17g %.17g\n", static_cast<long>(d->width),
                static_cast<long>(d->height), d->steps_x, d->steps_y);
  d->text += line;
  // No selectable pen equals -1, so the first selection of a new plot gets its PEN line, even for
  // pen 0.
  d->pen = -1;
  d->failed = 0;
  return 0;
}

int select_pen(void* context, int pen) {
  auto* d = static_cast<PlotFileDevice*>(context);
  if (pen < 0 || pen == d->pen) return 0;  // no pen: nothing to change
  d->pen = pen;
  append(d, "PEN %ld\n", pen, 0);
  return 0;
}

int move(void* context, std::int32_t x, std::int32_t y) {
  append(static_cast<PlotFileDevice*>(context), "MOVE %ld %ld\n", x, y);
  return 0;
}

int draw(void* context, std::int32_t x, std::int32_t y) {
  append(static_cast<PlotFileDevice*>(context), "DRAW %ld %ld\n", x, y);
  return 0;
}

int end_plot(void* context, int completed) {
  auto* d = static_cast<PlotFileDevice*>(context);
  if (!completed) return 0;  // nothing reaches the disk
  d->text += "END\n";
  if (!write_plot_device_file(d, d->text)) return -1;
  if (!d->spool_command.empty()) {
    // Spooling follows the write because the command reads the file by its path. If it fails, the
    // plot reports -1 but the written file stays.
    const char* argv[] = {d->spool_command.c_str(), d->path.c_str(), nullptr};
    d->spool_status = run_command_and_wait(argv);
    if (d->spool_status != 0) return -1;
  }
  return 0;
}

}  // namespace

PlotDriver plot_file_driver(PlotFileDevice* device) {
  return PlotDriver{begin_plot, end_plot, select_pen, move, draw, device};
}

void plot_file_inch_configuration(PlotSettings* settings, DeviceParameters* parameters) {
  *settings = default_plot_settings();
  *parameters = default_device_parameters(kPenTakesNumbers | kPenTakesWidths, 255, settings->steps_per_unit_x);
}

void plot_file_millimetre_configuration(PlotSettings* settings, DeviceParameters* parameters) {
  PlotSettings s = default_plot_settings();
  s.units = 1;
  // Lengths stay in inches although units is 1: 1189 / 25.4 is about 46.81 inches, and at 40 *
  // 25.4 = 1016 steps an inch that gives 47560 steps, or 40 per millimetre.
  s.max_width = s.plot_width = 1189.0 / 25.4;
  s.max_height = s.plot_height = 841.0 / 25.4;
  s.steps_per_unit_x = s.steps_per_unit_y = 40.0 * 25.4;
  s.pen_width = 0.25 / 25.4;
  *settings = s;
  *parameters = default_device_parameters(kPenTakesNumbers | kPenTakesWidths, 255, s.steps_per_unit_x);
}

int open_plot_file_device(const char* path, const PlotSettings& s, const PlotGeometry& g, PlotDriver* out) {
  return open_plot_device<PlotFileDevice>(
      path, s, g, out,
      [](PlotFileDevice* device, const PlotSettings& settings) {
        device->steps_x = settings.steps_per_unit_x;
        device->steps_y = settings.steps_per_unit_y;
      },
      plot_file_driver);
}

int close_plot_file_device(PlotDriver* driver) { return close_plot_device<PlotFileDevice>(driver); }

}  // namespace tracery
