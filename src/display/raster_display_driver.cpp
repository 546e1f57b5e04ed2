#include "display/raster_display_driver.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/png_writer.h"
#include "platform/shell.h"

namespace tracery {

int parse_screen_size(const char* text, int* width, int* height) {
  if (!text || !*text) return -1;
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return -1;
  const char* second = end + 1;
  long h = std::strtol(second, &end, 10);
  if (end == second || *end != '\0') return -1;
  if (w < 1 || h < 1 || w > kRasterMaxSide || h > kRasterMaxSide) return -1;
  if (width) *width = static_cast<int>(w);
  if (height) *height = static_cast<int>(h);
  return 0;
}

void screen_size_for_open(const char* argument, int* width, int* height) {
  int w = kDefaultScreenWidth, h = kDefaultScreenHeight;
  if (parse_screen_size(argument, &w, &h) != 0) parse_screen_size(get_environment_value(kScreenSizeVariable), &w, &h);
  *width = w;
  *height = h;
}

// ---- ScreenText ---------------------------------------------------------------------------

void ScreenText::feed(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) feedChar(static_cast<unsigned char>(*p));
}

void ScreenText::newLine() {
  for (int i = 0; i + 1 < kCommandLines; ++i) lines_[i] = std::move(lines_[i + 1]);
  lines_[kCommandLines - 1].clear();
  changed_ = 1;
}

void ScreenText::feedChar(int c) {
  std::string& line = lines_[kCommandLines - 1];
  if (c == '\n') {
    newLine();
  } else if (c == '\r') {
    line.clear();
  } else if (c == '\b') {
    if (!line.empty()) line.pop_back();
  } else if (c == '\t') {
    do line.push_back(' ');
    while (line.size() % 8 && line.size() < static_cast<size_t>(kMaxLine));
  } else if (c >= 0x20 && line.size() < static_cast<size_t>(kMaxLine)) {
    line.push_back(static_cast<char>(c));
  } else {
    return;
  }
  changed_ = 1;
}

const std::string& ScreenText::commandLine(int line) const {
  static const std::string kNone;
  return line >= 0 && line < kCommandLines ? lines_[line] : kNone;
}

void ScreenText::selectStatusField(int column, int width) {
  field_column_ = column < 0 ? 0 : (column > kStatusWidth ? kStatusWidth : column);
  field_width_ = width < 0 ? 0 : width;
  if (field_column_ + field_width_ > kStatusWidth) field_width_ = kStatusWidth - field_column_;
}

void ScreenText::writeStatusField(const char* text) {
  std::string field(text ? text : "");
  field.resize(static_cast<size_t>(field_width_), ' ');
  size_t end = static_cast<size_t>(field_column_ + field_width_);
  if (status_.size() < end) status_.resize(end, ' ');
  status_.replace(static_cast<size_t>(field_column_), field.size(), field);
  changed_ = 1;
}

void ScreenText::setSlot(int slot, const char* text) {
  if (slot < 0 || slot > 1) return;
  slots_[slot] = text ? text : "";
  changed_ = 1;
}

const std::string& ScreenText::slot(int slot) const {
  static const std::string kNone;
  return slot >= 0 && slot <= 1 ? slots_[slot] : kNone;
}

int ScreenText::takeChanged() {
  int changed = changed_;
  changed_ = 0;
  return changed;
}

// ---- RasterScreenDriver -------------------------------------------------------------------

int RasterScreenDriver::openScreen(int width, int height) { return surface_.resize(width, height); }

void RasterScreenDriver::close() {}

void RasterScreenDriver::refresh() {
  surface_.clear(0);
  cursor_shown_ = 0;
}

void RasterScreenDriver::markPoint(int x, int y) { surface_.plot(x, y, kMarkPointColour); }

void RasterScreenDriver::box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) {
  if (mode & kHighlightMode) colour |= kRasterHighlightBit;
  if (fill && (mode & kBoxFillMode)) surface_.fillBox(x1, y1, x2, y2, colour);
  else surface_.drawLine(x1, y1, x2, y2, colour, line_style);
}

void RasterScreenDriver::polygon(const DevicePoint* points, int count, int fill, int colour, int mode) {
  if (!points || count <= 0) return;
  std::vector<std::int32_t> xy(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    xy[2 * i] = points[i].x;
    xy[2 * i + 1] = points[i].y;
  }
  if (mode & kHighlightMode) colour |= kRasterHighlightBit;
  surface_.drawPolygon(xy.data(), count, colour, fill);
}

void RasterScreenDriver::drawCursor(int x, int y) {
  // A cursor still shown is taken away first, so that the exclusive-or figure never doubles.
  if (cursor_shown_) surface_.xorCrosshair(cursor_x_, cursor_y_);
  surface_.xorCrosshair(x, y);
  cursor_shown_ = 1;
  cursor_x_ = x;
  cursor_y_ = y;
}

void RasterScreenDriver::eraseCursor(int, int) {
  // The figure is removed where it was drawn, whatever position the caller gives.
  if (!cursor_shown_) return;
  surface_.xorCrosshair(cursor_x_, cursor_y_);
  cursor_shown_ = 0;
}

int RasterScreenDriver::cursorShown(int* x, int* y) const {
  if (x) *x = cursor_x_;
  if (y) *y = cursor_y_;
  return cursor_shown_;
}

void RasterScreenDriver::vector(int x1, int y1, int x2, int y2, int colour) {
  surface_.drawLine(x1, y1, x2, y2, colour);
}

void RasterScreenDriver::echo(const char* text) { print_message("%s", text); }

void RasterScreenDriver::commandLineChar(int c) {
  text_.feedChar(c);
  char text[2] = {static_cast<char>(c), '\0'};
  echo(text);
}

void RasterScreenDriver::endPromptLine() {
  text_.newLine();
  echo("\n");
}

void RasterScreenDriver::beginPromptLine() {
  if (!text_.promptLine().empty()) text_.newLine();
}

void RasterScreenDriver::writeStatusField(const char* text) { text_.writeStatusField(text); }
void RasterScreenDriver::restoreStatusField(const char* text) { text_.writeStatusField(text); }
void RasterScreenDriver::selectStatusField(int column, int width) { text_.selectStatusField(column, width); }
void RasterScreenDriver::textScreenChar(int c) { commandLineChar(c); }
void RasterScreenDriver::showInSlot(int slot, const char* text) { text_.setSlot(slot, text); }

int RasterScreenDriver::screenSizeChanged() {
  int changed = size_changed_;
  size_changed_ = 0;
  return changed;
}

void RasterScreenDriver::screenSize(int* width, int* height) const {
  if (width) *width = surface_.width();
  if (height) *height = surface_.height();
}

void RasterScreenDriver::resizeScreen(int width, int height) {
  if (width == surface_.width() && height == surface_.height()) return;
  if (surface_.resize(width, height) != 0) return;
  cursor_shown_ = 0;
  size_changed_ = 1;
}

int RasterScreenDriver::writePng(const char* path) const { return write_surface_png(path, surface_); }

// ---- RasterDisplayDriver ------------------------------------------------------------------

namespace {

void write_png_or_report(const RasterDisplayDriver& driver) {
  if (driver.png_path.empty() || driver.writePng(driver.png_path.c_str()) == kPngWritten) return;
  const char* format = lookup_message(128, 7);
  if (!format_has_one_conversion(format, 's')) format = "The screen image cannot be written to %s.\n";
  char text[4200];
  format_text(text, sizeof text, format, driver.png_path.c_str());
  print_message("%s", text);
}

}  // namespace

void RasterDisplayDriver::close() { write_png_or_report(*this); }

void RasterDisplayDriver::driverCommand() { write_png_or_report(*this); }

DisplayDriver* open_raster_display_driver(const char* argument) {
  int width = 0, height = 0;
  screen_size_for_open(argument, &width, &height);
  auto* driver = new (std::nothrow) RasterDisplayDriver;
  if (!driver) return nullptr;
  if (driver->openScreen(width, height) != 0) {
    delete driver;
    return nullptr;
  }
  const char* png = get_environment_value(kScreenPngVariable);
  if (png && *png) driver->png_path = png;
  return driver;
}

}  // namespace tracery
