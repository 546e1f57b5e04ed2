#include "output/page_description_device.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/base_services.h"
#include "foundation/safe_replace.h"

namespace tracery {

namespace {

int begin_plot(void* context) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  d->writer = PageDescriptionWriter{};
  d->failed = 0;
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
  d->pen_x = x;
  d->pen_y = y;
  return 0;
}

int write_text(Stream* stream, void* context) {
  const std::string& text = *static_cast<const std::string*>(context);
  if (text.empty()) return 0;
  return write_records(text.data(), 1, text.size(), stream) == text.size() ? 0 : 1;
}

int end_plot(void* context, int completed) {
  auto* d = static_cast<PageDescriptionDevice*>(context);
  if (!completed) return 0;  // nothing reaches the disk
  d->writer.trailer();
  ReplaceOutcome outcome;
  d->write_step = replace_file_safely(d->path.c_str(), nullptr, write_text, &d->writer.text(), &outcome);
  d->write_error = outcome.error;
  if (d->write_step != kReplaceDone && d->write_step != kReplaceDirectorySync) {
    d->failed = 1;
    return -1;
  }
  return 0;
}

}  // namespace

PlotDriver page_description_driver(PageDescriptionDevice* device) {
  PlotDriver d;
  d.begin_plot = begin_plot;
  d.end_plot = end_plot;
  d.select_pen = select_pen;
  d.move = move;
  d.draw = draw;
  d.context = device;
  return d;
}

void page_description_configuration(PlotSettings* settings, DeviceParameters* parameters) {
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
  auto* device = new PageDescriptionDevice;
  device->path = path;
  device->width = g.steps_x;
  device->height = g.steps_y;
  // One step size for both axes: the page is drawn in the horizontal steps.
  device->steps_per_inch = s.steps_per_unit_x;
  *out = page_description_driver(device);
  return 0;
}

int close_page_description_device(PlotDriver* driver) {
  auto* device = static_cast<PageDescriptionDevice*>(driver->context);
  if (!device) return -1;
  const int result = device->failed ? (device->write_error ? device->write_error : -1) : 0;
  delete device;
  driver->context = nullptr;
  return result;
}

}  // namespace tracery
