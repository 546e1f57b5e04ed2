#pragma once
// A display driver for tests that logs every call of its drawing, text and service members, one
// line each, the member's name and its arguments ("commandLineChar 65", "openWindow 1 0 0 640
// 480"; the clip rectangle as "clip 1 0 0 99 99"), and keeps the command-line characters.
#include <string>
#include <vector>

#include "display/display_driver.h"

namespace tracery::testing {

class RecordingDisplayDriver : public DisplayDriver {
 public:
  const char* name() const override { return "recording"; }
  int isGraphical() const override { return graphical; }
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
  void driverCommand() override;
  void textScreenChar(int c) override;
  void showInSlot(int slot, const char* text) override;
  int screenSizeChanged() override;
  void startupStep() override;
  void showTerminalChar(int c) override;
  void clipRectangle(int on, int left, int top, int right, int bottom) override;

  void openWindow(int view, int32_t* width, int32_t* height, const int32_t* pixel_box) override;
  void closeWindow(int view) override;
  void setWindowView(int view, int window_id, int flag, int list_id, const double* extents) override;
  intptr_t configureWindow(int view, const int32_t* pixel_box) override;
  void listBox(int draw_colour, int line_style, int view, const int32_t* points) override;
  void listVector(int draw_colour, int line_style, int view, int colour, const int32_t* points) override;
  void clearList(int view) override;
  intptr_t regenerateFromList(int view, int flag) override;
  void listLevel(int code) override;
  void erasePixelBox(int x1, int y1, int x2, int y2) override;
  void passThrough(intptr_t value, int view) override;

  int driverKind() const override { return kind; }
  // The screen size set below (0 x 0, no screen, until a test sets one).
  void screenSize(int* width, int* height) const override {
    if (width) *width = screen_width;
    if (height) *height = screen_height;
  }
  int polygonFillCode() const override { return fill_code; }

  int graphical = 0;
  int size_changed_answer = 0;
  int kind = 3;
  int fill_code = 1;
  int screen_width = 0;
  int screen_height = 0;
};

// Every call logged by any recording driver since the last clear.
std::vector<std::string>& recorded_display_calls();
// The characters the recording drivers received on the command line.
std::string& recorded_command_line();
// The characters typed at the terminal that the recording drivers were given to show.
std::string& recorded_terminal_shown();
void clear_recorded_display_calls();

// The services the recording driver offers when it opens, as a driver with display lists does:
// windows, their view and configuration, list boxes and vectors, list clear and list levels (it
// also serves the pixel-box erase, the list regeneration and the pass-through when a test
// offers them).
inline constexpr DisplayServiceSet kRecordingDriverServices = kServiceOpenWindow | kServiceCloseWindow |
                                                            kServiceSetWindowView | kServiceConfigureWindow |
                                                            kServiceListBox | kServiceListVector |
                                                            kServiceClearList | kServiceListLevel;

// Registers the recording driver as driver 0. Undone by reset_display_driver_state.
void install_recording_display_driver();
// The kind and polygon-fill code the next opened recording driver reports (3 and 1 until set;
// reset_recording_driver_traits puts them back).
void set_recording_driver_traits(int kind, int fill_code);
void reset_recording_driver_traits();
// The open recording driver, or null when another driver (or none) is open.
RecordingDisplayDriver* recording_driver();

}  // namespace tracery::testing
