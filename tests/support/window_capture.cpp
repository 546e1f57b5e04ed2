/*
 * Finds the program's window by polling the X server and turns its pixels into a grid of flags.
 * wait_for_program_window comes first, because it returns a window only once it is viewable, which
 * capture_window needs to read it. The near and area lookups then work on that copy through at,
 * without asking the server again.
 */
#include "support/window_capture.h"

#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace tracery::testing {

namespace {

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

Window find_program_window(Display* display) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      // Only once it is mapped: keys and pointer moves sent to it before would be lost.
      XWindowAttributes attributes{};
      if (std::strcmp(name, "Tracery") == 0 && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

Window wait_for_program_window(Display* display, long timeout_ms) {
  Window window = 0;
  // The pause follows each attempt, and a timeout of 0 returns 0 without looking once.
  for (long deadline = now_ms() + timeout_ms; !window && now_ms() < deadline; usleep(20000))
    window = find_program_window(display);
  return window;
}

// Tests the 3 by 3 block around the point; at gives false outside the capture, so edge pixels need
// no special case.
bool WindowCapture::near(int x, int y) const {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (at(x + dx, y + dy)) return true;
  return false;
}

std::vector<bool> WindowCapture::area(int x, int y, int w, int h) const {
  std::vector<bool> out;
  out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) out.push_back(at(col, row));
  return out;
}

WindowCapture capture_window(Display* display, Window window, int width, int height) {
  WindowCapture capture;
  XSync(display, False);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  // The default capture has width 0, so at returns false everywhere.
  if (!image) return capture;
  capture.width = width;
  capture.height = height;
  capture.lit.assign(static_cast<size_t>(width) * static_cast<size_t>(height), false);
  // Any nonzero pixel value counts as lit. At width 240, pixel (5, 2) goes to index 2 * 240 + 5 =
  // 485.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) capture.lit[static_cast<size_t>(y) * width + x] = XGetPixel(image, x, y) != 0;
  XDestroyImage(image);
  return capture;
}

}  // namespace tracery::testing
