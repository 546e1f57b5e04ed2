#pragma once
// The X11 window driver: the screen is a window on an X display. Drawing goes into the rasters
// of RasterScreenDriver (the back buffer, the command area and status line below it, and the
// text page) and is shown when the program waits for input or refreshes the screen, in one
// block of what changed: a drag's erase-and-redraw is never seen half done, and typing costs no
// call to the display per character. The program's command-line output is shown on the
// window's command lines (and still written to the terminal). Keys, pointer motion, buttons and the close request of the window go to the
// display event sink (platform/display_events.h); while the driver is open it is the display
// event source, whose poll shows what was drawn and delivers the events.
#include "display/raster_display_driver.h"
#include "platform/x11_window.h"

namespace tracery {

class X11DisplayDriver final : public RasterScreenDriver {
 public:
  // Opens a window of a graphics area of the size on the display (null: DISPLAY). Null when
  // the display cannot be opened.
  static X11DisplayDriver* open(const char* display_name, int width, int height);
  ~X11DisplayDriver() override;

  const char* name() const override { return "x11"; }
  void close() override;
  void refresh() override;
  // The driver's own command: shows what was drawn.
  void driverCommand() override { flush(); }

  // Shows what was drawn since the last flush, and the text lines that changed.
  void flush();
  // Delivers the window's pending events (after a flush), waiting up to timeout_ms.
  int pollEvents(int timeout_ms);
  X11Window* window() { return window_; }

 private:
  X11DisplayDriver() = default;
  void updateTextLines();
  static void onKey(void* self, int code, int modifiers);
  static void onMotion(void* self, int x, int y, int modifiers);
  static void onButton(void* self, int button, int pressed, int x, int y, int modifiers);
  static void onResized(void* self, int width, int height);
  static void onExposed(void* self);
  static void onCloseRequest(void* self);
  static int pollSource(int timeout_ms);
  static int sourceDescriptor();

  X11Window* window_ = nullptr;
  int installed_ = 0;
  int present_all_ = 1;  // the next flush shows everything (after the text page or an exposure)
};

// The open entry of the X11 driver: the window on the DISPLAY value's display, or, when it
// cannot be opened, message 128:6 and the raster driver in its place.
DisplayDriver* open_x11_display_driver(const char* argument);

// The open X11 driver, or null.
X11DisplayDriver* open_x11_driver();

void reset_x11_display_driver_state();

}  // namespace tracery
