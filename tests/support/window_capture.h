#pragma once
// Reading back the program's window on a virtual display for end-to-end tests: the window
// found by its title, and its pixels as lit (non-black) flags.
#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tracery::testing {

// The top-level window titled "Tracery" once it is mapped (timeout_ms at most), or 0.
Window wait_for_program_window(Display* display, long timeout_ms = 10000);

// A capture of a window: width x height lit flags, row by row.
struct WindowCapture {
  int width = 0;
  int height = 0;
  std::vector<bool> lit;
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && lit[static_cast<size_t>(y) * width + x];
  }
  // Lit within one pixel of (x, y).
  bool near(int x, int y) const;
  // The flags of the rectangle, row by row (false outside the capture).
  std::vector<bool> area(int x, int y, int w, int h) const;
};

// The window's top left width x height pixels as shown now (empty when it cannot be read).
WindowCapture capture_window(Display* display, Window window, int width, int height);

}  // namespace tracery::testing
