#pragma once
// The screen drivers that draw into an in-memory raster: the headless raster driver, which
// keeps its screen in memory and writes it as a PNG file on request, and (through the shared
// base RasterScreenDriver) the X11 window driver, which shows the same raster in a window. Both
// therefore give the same pixels for the same drawing.
//
// Environment values read at open:
//   TRACERY_SCREEN_SIZE  the graphics screen's size "WIDTHxHEIGHT" (default 1024x768); the open
//                        argument, when it has that form, comes first;
//   TRACERY_SCREEN_PNG   a file the raster driver writes the screen to at close and at the
//                        driver's own command.
#include <string>

#include "display/display_driver.h"
#include "platform/raster_surface.h"

namespace tracery {

inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;
inline constexpr const char kScreenSizeVariable[] = "TRACERY_SCREEN_SIZE";
inline constexpr const char kScreenPngVariable[] = "TRACERY_SCREEN_PNG";
// The colour of marked points (grid dots).
inline constexpr int kMarkPointColour = 7;
// Mode bit of slot 3 that fills the box spanned by the two corners (with fill 1).
inline constexpr int kBoxFillMode = 1024;
inline constexpr int kHighlightMode = 0x1000;

// "WIDTHxHEIGHT" with both sides in 1..kRasterMaxSide: 0 and the sides, else -1 (unchanged).
int parse_screen_size(const char* text, int* width, int* height);
// The size from the open argument, else the environment value, else the default.
void screen_size_for_open(const char* argument, int* width, int* height);

// The command lines and the status line as a screen shows them.
class ScreenText {
 public:
  static constexpr int kCommandLines = 3;  // the last one is the prompt line
  static constexpr int kStatusWidth = 240;
  static constexpr int kMaxLine = 1024;

  // Command-line output: '\n' starts a new line, '\r' the current one again, '\b' takes back
  // the last character.
  void feed(const char* text);
  void feedChar(int c);
  void newLine();
  // Line 0 is the oldest shown, kCommandLines - 1 the prompt line.
  const std::string& commandLine(int line) const;
  const std::string& promptLine() const { return lines_[kCommandLines - 1]; }
  void selectStatusField(int column, int width);
  // Writes the text into the selected field, padded or cut to its width.
  void writeStatusField(const char* text);
  const std::string& statusLine() const { return status_; }
  void setSlot(int slot, const char* text);
  const std::string& slot(int slot) const;
  // Non-zero when something changed since the last call.
  int takeChanged();

 private:
  std::string lines_[kCommandLines];
  std::string status_;
  std::string slots_[2];
  int field_column_ = 0;
  int field_width_ = kStatusWidth;
  int changed_ = 0;
};

// The drawing slots over a raster, and the text slots over ScreenText.
class RasterScreenDriver : public DisplayDriver {
 public:
  RasterScreenDriver() = default;
  // 0, or -1 for a size the raster refuses.
  int openScreen(int width, int height);

  int isGraphical() const override { return 0; }
  void close() override;
  void refresh() override;
  void markPoint(int x, int y) override;
  void box(int x1, int y1, int x2, int y2, int colour, int line_style, int fill, int mode) override;
  void polygon(const DevicePoint* points, int count, int fill, int colour, int mode) override;
  void drawCursor(int x, int y) override;
  void eraseCursor(int x, int y) override;
  void vector(int x1, int y1, int x2, int y2, int colour) override;
  void commandLineChar(int c) override;
  void endPromptLine() override;
  void writeStatusField(const char* text) override;
  void restoreStatusField(const char* text) override;
  void selectStatusField(int column, int width) override;
  void beginPromptLine() override;
  void driverCommand() override {}
  void textScreenChar(int c) override;
  void showInSlot(int slot, const char* text) override;
  int screenSizeChanged() override;
  void startupStep() override {}
  int driverKind() const override { return 1; }
  int polygonFillCode() const override { return 3; }
  void screenSize(int* width, int* height) const override;

  const RasterSurface& surface() const { return surface_; }
  const ScreenText& text() const { return text_; }
  // Where the crosshair is shown, or 0 when it is not.
  int cursorShown(int* x, int* y) const;
  // Writes the graphics screen as a PNG file (the status of write_surface_png).
  int writePng(const char* path) const;

 protected:
  // Gives the screen a new size (its content is cleared); slot 22 answers 1 once afterwards.
  void resizeScreen(int width, int height);
  // Text output to the terminal (the command line of a headless run).
  virtual void echo(const char* text);
  RasterSurface surface_;
  ScreenText text_;
  int size_changed_ = 0;
  int cursor_shown_ = 0;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
};

class RasterDisplayDriver final : public RasterScreenDriver {
 public:
  const char* name() const override { return "raster"; }
  void close() override;
  // Slot 15: writes the screen to the TRACERY_SCREEN_PNG file when that is set.
  void driverCommand() override;
  // The screen gets a new size, as a resized window would.
  void setScreenSize(int width, int height) { resizeScreen(width, height); }
  std::string png_path;
};

// The open entry of the raster driver: never fails for a valid size.
DisplayDriver* open_raster_display_driver(const char* argument);

}  // namespace tracery
