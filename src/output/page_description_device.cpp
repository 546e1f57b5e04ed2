/*
 * Supplies the callbacks through which the plot code drives a page writer, and the configuration,
 * opening and closing of that device. The context pointer handed to each callback is the device
 * itself, which holds the writer and the pen position. Beginning a plot starts a fresh writer with
 * header and prologue, moves and draws then feed it segments, and a completed end writes the text
 * out.
 */
#include "output/page_description_device.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/base_services.h"

namespace tracery {

namespace {

int begin_plot(void* context) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  d->writer = PageDescriptionWriter{};
  d->failed = 0;
  // A step count of zero or less falls back on the standard step. At 300 steps an inch a step is
  // 0.24 points, so a width of 2250 steps gives 540 points in the header.
  const double points = d->steps_per_inch > 0.0 ? 72.0 / d->steps_per_inch : kPagePointsPerStep;
  d->writer.setStepPoints(points);
  PageDescriptionWriter::HeaderInfo info;
  info.title = d->path;
  info.creator = std::string("Tracery ") + TRACERY_VERSION_TEXT;
  const char* user = std::getenv("USER");
  info.user = user && *user ? user : "unknown";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  info.year = local.tm_year + 1900;
  info.month = local.tm_mon + 1;
  info.day = local.tm_mday;
  info.width_points = static_cast<int>(d->width * points + 0.5);
  info.height_points = static_cast<int>(d->height * points + 0.5);
  d->writer.header(info);
  d->writer.prologue({}, d->width, d->height);
  return 0;
}

int select_pen(void* context, int pen) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  // A pen number outside 1 to 255 is ignored without an error, and the colour set before stays in
  // force.
  if (pen >= 1 && pen <= 255) d->writer.colour(pen);
  return 0;
}

int move(void* context, std::int32_t x, std::int32_t y) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  d->pen_x = x;
  d->pen_y = y;
  return 0;
}

int draw(void* context, std::int32_t x, std::int32_t y) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  d->writer.segment(d->pen_x, d->pen_y, x, y);
  // The end of this segment becomes the start of the next, so a run of draws needs a single move
  // before it.
  d->pen_x = x;
  d->pen_y = y;
  return 0;
}

int end_plot(void* context, int completed) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  if (!completed) return 0;  // nothing reaches the disk
  d->writer.trailer();
  return write_plot_device_file(d, d->writer.text()) ? 0 : -1;
}

}  // namespace

PlotDriver page_description_driver(PageDescriptionDevice* device) {
  return PlotDriver{begin_plot, end_plot, select_pen, move, draw, device};
}

void page_description_configuration(PlotSettings* settings, DeviceParameters* parameters) {
  // The settings are built in a local copy from the defaults, so fields not set here keep their
  // default values.
  PlotSettings s = default_plot_settings();
  s.plot_width = 7.5;
  s.plot_height = 10.5;
  s.max_width = s.max_height = kMaxPageInches;
  s.paper_name[0] = 0;  // a user size: the plot size above
  s.steps_per_unit_x = s.steps_per_unit_y = kPageStepsPerInch;
  std::strcpy(s.file_extension, "eps");
  *settings = s;
  *parameters = default_device_parameters(kPenTakesNumbers, 255, s.steps_per_unit_x);
}

int open_page_description_device(const char* path, const PlotSettings& s, const PlotGeometry& g, PlotDriver* out) {
  return open_plot_device<PageDescriptionDevice>(
      path, s, g, out,
      // One step size for both axes: the page is drawn in the horizontal steps.
      [](PageDescriptionDevice* device, const PlotSettings& settings) {
        device->steps_per_inch = settings.steps_per_unit_x;
      },
      page_description_driver);
}

int close_page_description_device(PlotDriver* driver) { return close_plot_device<PageDescriptionDevice>(driver); }

}  // namespace tracery
