#pragma once
// A screen window on an X display, through Xlib only: the graphics area on top and the text
// lines (the status line and the command lines) below it. Drawing is done by the caller into
// RasterSurfaces (the text lines too, with the built-in font), which the window copies to the
// screen on present: the window never shows a half-drawn figure, so rubber bands and the
// crosshair neither flicker nor leave trails. Key, pointer, button, size and close events are
// handed to the callbacks.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster_font.h"
#include "platform/raster_surface.h"

namespace tracery {

// The status line and three command lines (the last one is the prompt line).
inline constexpr int kX11TextLineCount = kScreenTextRows;
inline constexpr int kX11StatusLine = 0;
inline constexpr int kX11PromptLine = kX11TextLineCount - 1;

struct X11WindowCallbacks {
  void* context = nullptr;
  void (*key)(void* context, int code, int modifiers) = nullptr;
  void (*motion)(void* context, int x, int y, int modifiers) = nullptr;
  void (*button)(void* context, int button, int pressed, int x, int y, int modifiers) = nullptr;
  // The graphics area has a new size.
  void (*resized)(void* context, int width, int height) = nullptr;
  // The window's content was lost (uncovered): everything must be presented again.
  void (*exposed)(void* context) = nullptr;
  void (*close_request)(void* context) = nullptr;
};

// An event of a dialog's child window (or a key of the main window while a dialog is shown).
struct X11ChildEvent {
  enum Kind { kKey, kPress, kRelease, kMotion, kUncovered } kind = kKey;
  unsigned long window = 0;  // the child window; the main window's id for its keys
  int x = 0, y = 0;          // pointer position within the child window
  int button = 0;
  int code = -1;             // the key code as the key callback gets it (-1: text only)
  int modifiers = 0;
  char text[8] = {};         // the key's character as UTF-8 ("" for none)
};
using X11ChildHandler = void (*)(void* context, const X11ChildEvent& event);

class X11Window {
 public:
  // Opens the display (null: the DISPLAY value) and a window whose graphics area is width x
  // height, and waits until it is shown. Null when the display cannot be opened or the window
  // not made.
  static X11Window* open(const char* display_name, int width, int height, const char* title);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  int graphicsWidth() const { return graphics_width_; }
  int graphicsHeight() const { return graphics_height_; }
  // The window's pixel row where the text lines begin (the graphics area's height).
  int textTop() const { return graphics_height_; }
  int lineHeight() const { return line_height_; }
  // The text lines' height below the graphics area: a separator row, the lines, a margin row.
  int textAreaHeight() const { return kScreenTextAreaHeight; }
  unsigned long windowId() const { return window_; }

  void setCallbacks(const X11WindowCallbacks& callbacks) { callbacks_ = callbacks; }
  // Copies the rectangle of the surface to the window, the surface's top row at window row top
  // (the part inside both).
  void present(const RasterSurface& surface, RasterRect rect, int top = 0);
  // The text of a text line as last shown (the caller draws it into the surface it presents).
  void setTextLine(int line, const std::string& text);
  const std::string& textLine(int line) const;
  // Sends what is queued to the display and waits until it has been handled.
  void sync();
  // Delivers pending events, waiting up to timeout_ms (0 none, negative until one comes) when
  // none is pending. The number handled, or -1 when the connection is broken.
  int processEvents(int timeout_ms);
  int connectionDescriptor() const;
  // Asks for a graphics area of the size (the window grows by the text lines).
  void requestSize(int width, int height);
  // Reads back a rectangle of the window as shown: 0, or -1 when it cannot be read (a visual
  // other than true colour, or a rectangle outside the window).
  int readPixels(int x, int y, int width, int height, std::vector<RasterRgb>* out);

  // Child windows drawn from a raster of their own (the dialogs), above what the window shows:
  // made at (x, y) of the window and mapped at once (0 when it cannot be made).
  unsigned long createChild(int x, int y, int width, int height);
  void destroyChild(unsigned long child);
  void presentChild(unsigned long child, const RasterSurface& surface);
  // While a handler is set, the events of the child windows go to it, and so do the keys of the
  // window itself; its pointer and button events are dropped, and an uncovered part is shown
  // again from what was last presented. Null ends it.
  void setChildHandler(X11ChildHandler handler, void* context);
  // Shows the whole window again as last presented.
  void repaint();
  // The first window opened and not yet closed: the one dialogs are shown in.
  static X11Window* dialogHost();

  // Non-zero once the connection to the display is lost; every call is then a no-op.
  int broken() const { return broken_; }
  void markBroken() { broken_ = 1; }

  // Errors the display reported since the last take (the window ignores them and goes on).
  static long takeErrorCount();

 private:
  X11Window() = default;
  void handleEvent(void* event);
  void ensureImage(int width, int height);

  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  void* gc_ = nullptr;       // GC
  void* image_ = nullptr;    // XImage* of the window's size
  void* visual_ = nullptr;   // Visual*
  int depth_ = 0;
  int true_colour_ = 0;
  unsigned long delete_atom_ = 0;
  unsigned long pixel_of_[256] = {};
  unsigned long red_mask_ = 0, green_mask_ = 0, blue_mask_ = 0;
  int graphics_width_ = 0;
  int graphics_height_ = 0;
  int window_width_ = 0;
  int window_height_ = 0;
  int line_height_ = kTextCellHeight;
  std::string lines_[kX11TextLineCount];
  int broken_ = 0;
  X11WindowCallbacks callbacks_;
  X11ChildHandler child_handler_ = nullptr;
  void* child_context_ = nullptr;
};

void reset_x11_window_state();

}  // namespace tracery
