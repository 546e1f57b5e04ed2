#include "display/x11_display_driver.h"

#include "display/device_output.h"

#include <cstdio>
#include <memory>
#include <new>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/display_events.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

X11DisplayDriver* g_open_x11_driver = nullptr;

constexpr int kDisplayGroup = 128;
constexpr int kWindowFallbackId = 6;

}  // namespace

X11DisplayDriver* open_x11_driver() { return g_open_x11_driver; }

X11DisplayDriver* X11DisplayDriver::open(const char* display_name, int width, int height) {
  // Both are owned here until the driver is handed out whole.
  std::unique_ptr<X11Window> window(X11Window::open(display_name, width, height, "Tracery"));
  if (!window) return nullptr;
  std::unique_ptr<X11DisplayDriver> driver(new (std::nothrow) X11DisplayDriver);
  if (!driver || driver->openScreen(width, height) != 0) return nullptr;
  driver->window_ = window.release();
  X11WindowCallbacks callbacks;
  callbacks.context = driver.get();
  callbacks.key = onKey;
  callbacks.motion = onMotion;
  callbacks.button = onButton;
  callbacks.resized = onResized;
  callbacks.exposed = onExposed;
  callbacks.close_request = onCloseRequest;
  driver->window_->setCallbacks(callbacks);
  // One window driver is the event source and the command line at a time: a second one only
  // draws.
  if (!g_open_x11_driver) {
    g_open_x11_driver = driver.get();
    driver->installed_ = 1;
    DisplayEventSource source{pollSource, sourceDescriptor};
    install_display_event_source(&source);
  }
  driver->flush();
  return driver.release();
}

X11DisplayDriver::~X11DisplayDriver() { close(); }

void X11DisplayDriver::close() {
  if (installed_) {
    installed_ = 0;
    if (g_open_x11_driver == this) {
      g_open_x11_driver = nullptr;
      install_display_event_source(nullptr);
    }
  }
  RasterScreenDriver::close();
  delete window_;
  window_ = nullptr;
}

void X11DisplayDriver::refresh() {
  RasterScreenDriver::refresh();
  flush();
}

void X11DisplayDriver::updateTextLines() {
  if (!window_) return;
  settleStatusField();
  if (!text_.takeChanged()) return;
  window_->setTextLine(kX11StatusLine, text_.shownStatus());
  for (int i = 0; i < ScreenText::kCommandLines; ++i) window_->setTextLine(1 + i, text_.commandLine(i));
}

void X11DisplayDriver::flush() {
  if (!window_) return;
  settleFigures();
  if (g_text_screen_shown) {
    // The text page covers the whole window while the text screen is shown.
    renderPage();
    window_->present(page_, RasterRect{0, 0, page_.width() - 1, page_.height() - 1}, 0);
    present_all_ = 1;
  } else {
    syncText();
    RasterRect graphics = surface_.takeDirty(), text = text_area_.takeDirty();
    if (present_all_) {
      // Back from the text page, or the window uncovered: everything is shown again.
      present_all_ = 0;
      graphics = RasterRect{0, 0, surface_.width() - 1, surface_.height() - 1};
      text = RasterRect{0, 0, text_area_.width() - 1, text_area_.height() - 1};
    }
    window_->present(surface_, graphics, 0);
    window_->present(text_area_, text, surface_.height());
  }
  updateTextLines();
  window_->sync();
}

int X11DisplayDriver::pollEvents(int timeout_ms) {
  if (!window_) return -1;
  flush();
  int handled = window_->processEvents(timeout_ms);
  // What the events changed (a new size, an uncovered window) is shown at once. Showing it waits
  // for the server, which may bring in further events: they are taken here, since a wait on the
  // connection would not see events already read from it.
  while (handled > 0) {
    flush();
    const int more = window_->processEvents(0);
    if (more <= 0) break;
    handled += more;
  }
  return handled;
}

void X11DisplayDriver::onKey(void*, int code, int modifiers) { deliver_display_key(code, modifiers); }

void X11DisplayDriver::onMotion(void*, int x, int y, int modifiers) { deliver_display_motion(x, y, modifiers); }

void X11DisplayDriver::onButton(void*, int button, int pressed, int x, int y, int modifiers) {
  deliver_display_button(button, pressed, x, y, modifiers);
}

void X11DisplayDriver::onResized(void* self, int width, int height) {
  static_cast<X11DisplayDriver*>(self)->resizeScreen(width, height);
}

void X11DisplayDriver::onExposed(void* self) {
  auto* driver = static_cast<X11DisplayDriver*>(self);
  if (!driver->window_) return;
  // Everything is shown again at the flush that follows the events.
  driver->present_all_ = 1;
}

void X11DisplayDriver::onCloseRequest(void*) { deliver_display_close_request(); }

int X11DisplayDriver::pollSource(int timeout_ms) {
  return g_open_x11_driver ? g_open_x11_driver->pollEvents(timeout_ms) : -1;
}

int X11DisplayDriver::sourceDescriptor() {
  return g_open_x11_driver && g_open_x11_driver->window_ ? g_open_x11_driver->window_->connectionDescriptor() : -1;
}

DisplayDriver* open_x11_display_driver(const char* argument) {
  int width = 0, height = 0;
  screen_size_for_open(argument, &width, &height);
  const char* display_name = get_environment_value("DISPLAY");
  X11DisplayDriver* driver = X11DisplayDriver::open(display_name, width, height);
  if (driver) return driver;
  const char* format = lookup_message(kDisplayGroup, kWindowFallbackId);
  if (!format_has_one_conversion(format, 's')) format = "No window can be opened on display %s; drawing off screen.\n";
  char text[512];
  format_text(text, sizeof text, format, display_name && *display_name ? display_name : "(none)");
  print_message("%s", text);
  return open_raster_display_driver(argument);
}

void reset_x11_display_driver_state() {
  // The open driver itself is closed by the display layer's reset; this only forgets it.
  g_open_x11_driver = nullptr;
}
TR_REGISTER_STATE_RESET(reset_x11_display_driver_state, kResetRankProgram)

}  // namespace tracery
