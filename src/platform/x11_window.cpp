/*
 * Shows palette rasters in an X11 window and turns X events into callbacks. open connects, builds
 * the table from palette index to pixel value and waits for the window to appear; present then
 * converts changed rows into a client-side image and sends them, and repaint sends that image
 * again. processEvents drains the queue into handleEvent, which serves the window's callbacks or,
 * while a child handler is set, the dialog's child windows first. Once the connection is lost,
 * broken_ turns the drawing and event calls into no-ops or failures.
 */
#include "platform/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/state_reset.h"

namespace tracery {

namespace {

// Protocol errors are counted and otherwise ignored: Xlib's own handler would end the program.
std::atomic<long> g_x11_error_count{0};

int count_x11_error(Display*, XErrorEvent*) {
  ++g_x11_error_count;
  return 0;
}

// A lost connection (the server ended) must not end the program as Xlib's own handlers would:
// the window is marked broken, Xlib makes every later call on the display return at once, and
// drawing goes on into the raster.
int quiet_io_error(Display*) { return 0; }

void mark_connection_lost(Display*, void* window) { static_cast<X11Window*>(window)->markBroken(); }

Display* as_display(void* p) { return static_cast<Display*>(p); }

// The bits add up, so Shift with Control gives 3; Mod1 is usually the Alt key.
int modifiers_of(unsigned int state) {
  int m = 0;
  if (state & ShiftMask) m |= 1;
  if (state & ControlMask) m |= 2;
  if (state & Mod1Mask) m |= 4;
  return m;
}

// Named keys are decided by keysym before the text is looked at, because arrows and the like have
// no character. With Num Lock on, a keypad key arrives as a digit keysym instead and falls through
// to its text, so keypad 7 gives '7'. F1 to F12 become 0x110 to 0x11b.
int key_code_of(XKeyEvent* event) {
  char text[8];
  KeySym keysym = 0;
  int n = XLookupString(event, text, sizeof text, &keysym, nullptr);
  switch (keysym) {
    case XK_Up: case XK_KP_Up: return 0x101;
    case XK_Down: case XK_KP_Down: return 0x102;
    case XK_Left: case XK_KP_Left: return 0x103;
    case XK_Right: case XK_KP_Right: return 0x104;
    case XK_Home: case XK_KP_Home: return 0x105;
    case XK_End: case XK_KP_End: return 0x106;
    case XK_Page_Up: case XK_KP_Page_Up: return 0x107;
    case XK_Page_Down: case XK_KP_Page_Down: return 0x108;
    case XK_Insert: case XK_KP_Insert: return 0x109;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_BackSpace: return 8;
    case XK_Tab: return 9;
    case XK_Escape: return 27;
    case XK_Delete: case XK_KP_Delete: return 127;
    default: break;
  }
  if (keysym >= XK_F1 && keysym <= XK_F12) return 0x110 + static_cast<int>(keysym - XK_F1);
  if (n == 1) return static_cast<unsigned char>(text[0]);
  return -1;  // a modifier alone, or a key without a code here
}

// The value of a colour channel placed under a mask.
unsigned long channel(unsigned value, unsigned long mask) {
  // An empty mask has no lowest set bit, and the search for the shift would not end. For value 128
  // under mask 0xF800 the shift is 11 and the maximum 31; (128 * 31 + 127) / 255 is 16, placed as
  // 0x8000.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  return ((value * max + 127) / 255) << shift;
}

// The inverse of channel, rounded to the nearest step, so narrow channels do not return the exact
// value: 128 stored in five bits as 16 comes back as (16 * 255 + 15) / 31 = 132.
unsigned channel_back(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long max = mask >> shift;
  return static_cast<unsigned>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// The first window opened: dialogs are shown in it.
X11Window* g_dialog_host = nullptr;

// The UTF-8 form of a key's character (keysyms of Latin-1 and of Unicode code points).
void key_text_of(KeySym keysym, const char* text, int n, char out[8]) {
  // The keysym comes before the looked-up text, so Control with A still yields the text "a"
  // although its key code is 1. Keys such as Return or an arrow match no case and leave the code
  // at 0.
  unsigned long code = 0;
  if (keysym >= 0x20 && keysym <= 0x7e) code = keysym;
  else if (keysym >= 0xa0 && keysym <= 0xff) code = keysym;
  else if ((keysym & 0xff000000UL) == 0x01000000UL) code = keysym & 0x00ffffffUL;
  else if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && static_cast<unsigned char>(text[0]) < 0x7f)
    code = static_cast<unsigned char>(text[0]);
  int k = 0;
  // No character, a surrogate or a value past the Unicode range leaves the text empty. Otherwise
  // the code is cut into groups of six bits: keysym 0x010020AC is code 0x20AC and becomes the
  // bytes E2 82 AC. The longest form, four bytes and the terminator, fits the caller's eight.
  if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
  } else if (code < 0x80) {
    out[k++] = static_cast<char>(code);
  } else if (code < 0x800) {
    out[k++] = static_cast<char>(0xc0 | (code >> 6));
    out[k++] = static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out[k++] = static_cast<char>(0xe0 | (code >> 12));
    out[k++] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out[k++] = static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out[k++] = static_cast<char>(0xf0 | (code >> 18));
    out[k++] = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out[k++] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out[k++] = static_cast<char>(0x80 | (code & 0x3f));
  }
  out[k] = '\0';
}

long now_ms() {
  timespec t;
  // The monotonic clock keeps a deadline right when the system time is changed.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

// Reads and clears the count in one step. Errors arrive asynchronously, so call sync first when
// the errors of requests already made must be included. The count is shared by all windows.
long X11Window::takeErrorCount() { return g_x11_error_count.exchange(0); }

// Gives a mapped window that the caller owns and must delete, or null when the size is out of
// range, the display cannot be opened or the window does not appear in time. Width and height are
// those of the drawing area; the text area is added to the height.
X11Window* X11Window::open(const char* display_name, int width, int height, const char* title) {
  if (width < 1 || height < 1 || width > kRasterMaxSide || height > kRasterMaxSide) return nullptr;
  Display* display = XOpenDisplay(display_name);
  if (!display) return nullptr;
  // These two handlers apply to the whole process, while the exit handler set below belongs to
  // this display and carries the window to be marked broken.
  XSetErrorHandler(count_x11_error);
  XSetIOErrorHandler(quiet_io_error);
  // Owned until it is handed out whole: a window that fails part way is freed on the way out.
  std::unique_ptr<X11Window> owned(new X11Window);
  X11Window* w = owned.get();
  w->display_ = display;
  // The display must already be stored in the window by now, as the destructor closes the
  // connection through it on every early return.
  XSetIOErrorExitHandler(display, mark_connection_lost, w);
  int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  w->visual_ = visual;
  w->depth_ = DefaultDepth(display, screen);
  w->true_colour_ = visual->c_class == TrueColor ? 1 : 0;
  w->red_mask_ = visual->red_mask;
  w->green_mask_ = visual->green_mask;
  w->blue_mask_ = visual->blue_mask;
  const RasterRgb* palette = raster_palette();
  for (int i = 0; i < 256; ++i) {
    if (w->true_colour_) {
      // In true colour a pixel is the three channels side by side, so it is computed without
      // asking the server.
      w->pixel_of_[i] = channel(palette[i].r, w->red_mask_) | channel(palette[i].g, w->green_mask_) |
                        channel(palette[i].b, w->blue_mask_);
    } else {
      XColor colour{};
      // X channels have 16 bits; multiplying by 257 maps 255 exactly to 65535.
      colour.red = static_cast<unsigned short>(palette[i].r * 257);
      colour.green = static_cast<unsigned short>(palette[i].g * 257);
      colour.blue = static_cast<unsigned short>(palette[i].b * 257);
      // When the colour map has no room, index 0 falls back to black and every other index to
      // white, which keeps drawing visible on the background.
      w->pixel_of_[i] = XAllocColor(display, DefaultColormap(display, screen), &colour)
                            ? colour.pixel
                            : (i == 0 ? BlackPixel(display, screen) : WhitePixel(display, screen));
    }
  }
  w->graphics_width_ = width;
  w->graphics_height_ = height;
  w->window_width_ = width;
  w->window_height_ = height + w->textAreaHeight();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = w->pixel_of_[0];
  // StructureNotifyMask brings both the MapNotify awaited below and the ConfigureNotify from which
  // handleEvent learns a new size.
  attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                          StructureNotifyMask;
  w->window_ = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(w->window_width_),
                             static_cast<unsigned>(w->window_height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &attributes);
  if (!w->window_) {
    return nullptr;
  }
  XStoreName(display, w->window_, title ? title : "tracery");
  // Asking for this protocol makes the window manager send a message when the user closes the
  // window, instead of cutting the connection.
  Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  w->delete_atom_ = delete_atom;
  XSetWMProtocols(display, w->window_, &delete_atom, 1);
  XGCValues values{};
  values.foreground = w->pixel_of_[7];
  values.background = w->pixel_of_[0];
  values.graphics_exposures = False;
  unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
  w->gc_ = XCreateGC(display, w->window_, mask, &values);
  XMapWindow(display, w->window_);
  // Wait until the window is shown, so that drawing and reading it back work at once.
  long deadline = now_ms() + 5000;
  XEvent event;
  int mapped = 0;
  while (!mapped && now_ms() < deadline) {
    // Takes only the MapNotify out of the queue; other events that arrive meanwhile stay there for
    // processEvents.
    if (XCheckTypedWindowEvent(display, w->window_, MapNotify, &event)) {
      mapped = 1;
      break;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    XFlush(display);
    // Sleeps until the server sends something, 20 ms at the most, so the deadline is looked at
    // regularly.
    poll(&fd, 1, 20);
  }
  if (!mapped) {
    return nullptr;
  }
  w->ensureImage(w->window_width_, w->window_height_);
  // The first window stays the host until it is destroyed; after that the next one opened takes
  // the role, not one that is already open.
  if (!g_dialog_host) g_dialog_host = w;
  return owned.release();
}

X11Window::~X11Window() {
  if (g_dialog_host == this) g_dialog_host = nullptr;
  Display* display = as_display(display_);
  if (!display) return;
  // Frees the pixel data as well, since the image owns it. The image, context and window go before
  // the display they belong to is closed.
  if (image_) XDestroyImage(static_cast<XImage*>(image_));
  if (gc_) XFreeGC(display, static_cast<GC>(gc_));
  if (window_) XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

// Keeps one image of the given size. A change of size discards the old pixels and starts from
// zeroed ones, so the surface has to be presented again. When memory or the image cannot be had,
// image_ stays null, which present and repaint test for.
void X11Window::ensureImage(int width, int height) {
  auto* image = static_cast<XImage*>(image_);
  if (image && image->width == width && image->height == height) return;
  if (image) XDestroyImage(image);
  image_ = nullptr;
  // Four bytes a pixel with rows padded to 32 bits. The block must come from the malloc family
  // because XDestroyImage releases it with free.
  auto* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
  if (!data) return;
  image = XCreateImage(as_display(display_), static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
                       data, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!image) {
    std::free(data);
    return;
  }
  image_ = image;
}

// The rectangle is in surface coordinates with both ends included; top is the window row where
// surface row 0 lands and may be negative.
void X11Window::present(const RasterSurface& surface, RasterRect rect, int top) {
  if (broken_ || rect.empty()) return;
  // The rectangle in window rows, inside the surface and the window.
  rect.x0 = std::max(rect.x0, 0);
  // With top at -30 the first visible surface row is 30. At the other end, a window 480 high and
  // top 16 make 463 the last row, which lands on window row 479.
  rect.y0 = std::max(rect.y0, std::max(0, -top));
  rect.x1 = std::min({rect.x1, surface.width() - 1, window_width_ - 1});
  rect.y1 = std::min({rect.y1, surface.height() - 1, window_height_ - 1 - top});
  if (rect.empty()) return;
  ensureImage(window_width_, window_height_);
  auto* image = static_cast<XImage*>(image_);
  if (!image) return;
  const int one = 1;
  // Whole 32-bit words can be stored only when the image has that pixel size and this machine's
  // byte order; otherwise XPutPixel arranges the bytes.
  bool direct = image->bits_per_pixel == 32 &&
           image->byte_order == (*reinterpret_cast<const char*>(&one) == 1 ? LSBFirst : MSBFirst);
  for (int y = rect.y0; y <= rect.y1; ++y) {
    const std::uint8_t* source = surface.row(y);
    const int row = top + y;
    if (direct) {
      auto* target = reinterpret_cast<std::uint32_t*>(image->data + static_cast<size_t>(row) * image->bytes_per_line);
      for (int x = rect.x0; x <= rect.x1; ++x) target[x] = static_cast<std::uint32_t>(pixel_of_[source[x]]);
    } else {
      for (int x = rect.x0; x <= rect.x1; ++x) XPutPixel(image, x, row, pixel_of_[source[x]]);
    }
  }
  // Source and target position are equal because the image mirrors the window, which is what lets
  // repaint send it unchanged.
  XPutImage(as_display(display_), window_, static_cast<GC>(gc_), image, rect.x0, top + rect.y0, rect.x0,
            top + rect.y0, static_cast<unsigned>(rect.x1 - rect.x0 + 1), static_cast<unsigned>(rect.y1 - rect.y0 + 1));
}

// Only stores the text; nothing is drawn here, and a line number out of range is ignored.
void X11Window::setTextLine(int line, const std::string& text) {
  if (line < 0 || line >= kX11TextLineCount) return;
  lines_[line] = text;
}

const std::string& X11Window::textLine(int line) const {
  // A static string, so that the reference returned for a line out of range stays valid.
  static const std::string kNone;
  return line >= 0 && line < kX11TextLineCount ? lines_[line] : kNone;
}

void X11Window::sync() {
  // Waits until the server has handled all requests so far; False keeps the queued events.
  if (!broken_) XSync(as_display(display_), False);
}

int X11Window::connectionDescriptor() const { return broken_ ? -1 : ConnectionNumber(as_display(display_)); }

void X11Window::requestSize(int width, int height) {
  if (broken_ || width < 1 || height < 1 || width > kRasterMaxSide || height > kRasterMaxSide) return;
  // Only a request: the stored sizes change when the ConfigureNotify arrives, and the window
  // manager may grant another size.
  XResizeWindow(as_display(display_), window_, static_cast<unsigned>(width),
                static_cast<unsigned>(height + textAreaHeight()));
  XFlush(as_display(display_));
}

X11Window* X11Window::dialogHost() { return g_dialog_host; }

// The position is relative to this window. The result is the child's id, to be handed to
// presentChild and destroyChild, or 0 on failure.
unsigned long X11Window::createChild(int x, int y, int width, int height) {
  if (broken_ || width < 1 || height < 1 || width > kRasterMaxSide || height > kRasterMaxSide) return 0;
  Display* display = as_display(display_);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = pixel_of_[0];
  // Unlike the main window, a child reports motion only while button 1 is held.
  attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | ExposureMask;
  Window child = XCreateWindow(display, window_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  if (!child) return 0;
  XMapRaised(display, child);
  XFlush(display);
  return child;
}

void X11Window::destroyChild(unsigned long child) {
  if (broken_ || !child) return;
  XDestroyWindow(as_display(display_), child);
  XFlush(as_display(display_));
}

// Draws the whole surface at the child's upper left corner through a temporary image. No copy is
// kept, so the owner has to present again when it is told of kUncovered.
void X11Window::presentChild(unsigned long child, const RasterSurface& surface) {
  if (broken_ || !child || surface.width() < 1 || surface.height() < 1) return;
  Display* display = as_display(display_);
  const int w = surface.width(), h = surface.height();
  auto* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
  if (!data) return;
  XImage* image = XCreateImage(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0, data,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!image) {
    std::free(data);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* source = surface.row(y);
    for (int x = 0; x < w; ++x) XPutPixel(image, x, y, pixel_of_[source[x]]);
  }
  XPutImage(display, child, static_cast<GC>(gc_), image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XDestroyImage(image);
  XFlush(display);
}

// A null handler ends the dialog mode: events go to the window's own callbacks again, and late
// events of a child are dropped by handleEvent.
void X11Window::setChildHandler(X11ChildHandler handler, void* context) {
  child_handler_ = handler;
  child_context_ = context;
}

void X11Window::repaint() {
  auto* image = static_cast<XImage*>(image_);
  if (broken_ || !image) return;
  // After a resize the image keeps its old size until the next present, so only the part common to
  // both is sent.
  const int w = std::min(image->width, window_width_), h = std::min(image->height, window_height_);
  if (w > 0 && h > 0)
    XPutImage(as_display(display_), window_, static_cast<GC>(gc_), image, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
  XFlush(as_display(display_));
}

// Works in two stages. With a child handler set, key presses from either window go to it and
// pointer events of the main window are swallowed. Size changes, close requests and exposure of
// the main window pass on to the second switch, so that the program under a dialog still follows
// them.
void X11Window::handleEvent(void* raw) {
  XEvent* event = static_cast<XEvent*>(raw);
  const X11WindowCallbacks& c = callbacks_;
  if (child_handler_) {
    const unsigned long target = event->xany.window;
    X11ChildEvent child;
    child.window = target;
    switch (event->type) {
      case KeyPress: {
        char text[8];
        KeySym keysym = 0;
        const int n = XLookupString(&event->xkey, text, sizeof text, &keysym, nullptr);
        child.kind = X11ChildEvent::kKey;
        child.code = key_code_of(&event->xkey);
        child.modifiers = modifiers_of(event->xkey.state);
        key_text_of(keysym, text, n, child.text);
        // A Unicode keysym may have text but no code, and an arrow has a code but no text; only a
        // key with neither, such as Shift alone, is dropped.
        if (child.code >= 0 || child.text[0]) child_handler_(child_context_, child);
        return;
      }
      case ButtonPress:
      case ButtonRelease:
        if (target == window_) return;  // the window under a dialog takes no input
        child.kind = event->type == ButtonPress ? X11ChildEvent::kPress : X11ChildEvent::kRelease;
        child.x = event->xbutton.x;
        child.y = event->xbutton.y;
        child.button = static_cast<int>(event->xbutton.button);
        child.modifiers = modifiers_of(event->xbutton.state);
        child_handler_(child_context_, child);
        return;
      case MotionNotify:
        if (target == window_) return;
        child.kind = X11ChildEvent::kMotion;
        child.x = event->xmotion.x;
        child.y = event->xmotion.y;
        child.modifiers = modifiers_of(event->xmotion.state);
        child_handler_(child_context_, child);
        return;
      case Expose:
        if (target != window_) {
          // The count says how many Expose events of the same group still follow, so acting at 0
          // gives one redraw for a group.
          if (event->xexpose.count == 0) {
            child.kind = X11ChildEvent::kUncovered;
            child_handler_(child_context_, child);
          }
          return;
        }
        // The stored image restores the window at once; the break then lets the exposed callback
        // run too.
        if (event->xexpose.count == 0) repaint();
        break;
      default:
        break;
    }
  } else if (event->xany.window != window_) {
    return;  // a child window that is going away
  }
  switch (event->type) {
    case KeyPress: {
      int code = key_code_of(&event->xkey);
      if (code >= 0 && c.key) c.key(c.context, code, modifiers_of(event->xkey.state));
      break;
    }
    case MotionNotify:
      if (c.motion) c.motion(c.context, event->xmotion.x, event->xmotion.y, modifiers_of(event->xmotion.state));
      break;
    case ButtonPress:
    case ButtonRelease:
      if (c.button)
        c.button(c.context, static_cast<int>(event->xbutton.button), event->type == ButtonPress ? 1 : 0,
                 event->xbutton.x, event->xbutton.y, modifiers_of(event->xbutton.state));
      break;
    case ConfigureNotify: {
      int w = event->xconfigure.width, h = event->xconfigure.height;
      // ConfigureNotify also comes when the window is only moved; an unchanged size needs nothing.
      if (w == window_width_ && h == window_height_) break;
      window_width_ = w;
      window_height_ = h;
      int gw = std::clamp(w, 1, kRasterMaxSide);
      // The text area comes off the height, and a window shorter than it still leaves one graphics
      // row. With a text area of 48 rows, 800 by 600 gives a drawing area of 800 by 552.
      int gh = std::clamp(h - textAreaHeight(), 1, kRasterMaxSide);
      if (gw != graphics_width_ || gh != graphics_height_) {
        graphics_width_ = gw;
        graphics_height_ = gh;
        if (c.resized) c.resized(c.context, gw, gh);
      }
      break;
    }
    case Expose:
      if (event->xexpose.count == 0 && c.exposed) c.exposed(c.context);
      break;
    case ClientMessage:
      // The window is not closed here; the callback decides what a close request leads to.
      if (static_cast<unsigned long>(event->xclient.data.l[0]) == delete_atom_ && c.close_request)
        c.close_request(c.context);
      break;
    default:
      break;
  }
}

// Gives the number of events handled, or -1 once the connection is lost. A timeout of 0 does not
// wait and a negative one waits without limit.
int X11Window::processEvents(int timeout_ms) {
  if (broken_) return -1;
  Display* display = as_display(display_);
  XFlush(display);
  // Xlib may already hold events it has read, which poll on the descriptor cannot see; waiting is
  // right only when none are pending.
  if (XPending(display) == 0 && timeout_ms != 0) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    int ready = poll(&fd, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (ready > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      broken_ = 1;
      return -1;
    }
  }
  int handled = 0;
  while (!broken_ && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    // A connection lost inside XNextEvent leaves no valid event to handle.
    if (broken_) break;
    handleEvent(&event);
    ++handled;
  }
  return broken_ ? -1 : handled;
}

// Reads the window back as RGB, row by row from the top. It gives -1 without true colour, because
// the channel masks are what split a pixel, and for an area not wholly inside the window.
int X11Window::readPixels(int x, int y, int width, int height, std::vector<RasterRgb>* out) {
  if (broken_ || !true_colour_ || !out || width < 1 || height < 1 || x < 0 || y < 0 || x + width > window_width_ ||
      y + height > window_height_)
    return -1;
  Display* display = as_display(display_);
  XSync(display, False);
  XImage* image = XGetImage(display, window_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  out->resize(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      (*out)[static_cast<size_t>(row) * width + col] = {static_cast<std::uint8_t>(channel_back(p, red_mask_)),
                                                        static_cast<std::uint8_t>(channel_back(p, green_mask_)),
                                                        static_cast<std::uint8_t>(channel_back(p, blue_mask_))};
    }
  }
  XDestroyImage(image);
  return 0;
}

// Clears only the error count; open windows belong to their callers, and the dialog host is
// cleared by its own destructor.
void reset_x11_window_state() { g_x11_error_count = 0; }
TR_REGISTER_STATE_RESET(reset_x11_window_state, kResetRankPlatform)

}  // namespace tracery
