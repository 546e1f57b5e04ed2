#include "foundation/line_clip.h"

#include <utility>

#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

std::uint16_t g_clip_options = kClipToVirtualScreen;
ClippedLine g_clipped_line = {0, 0, 0, 0};

namespace {

// The lowest pixel position a window may have.
constexpr double kLowestWindowPixel = 0.0;

// Beyond this many moves the clipper stops interpolating and only puts ends onto edges, so that
// truncation can never keep it going round.
constexpr int kInterpolatingSteps = 4;

// Truncation toward zero, held to the 32-bit range (a NaN gives 0).
std::int32_t to_pixel(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

int out_code(std::int64_t x, std::int64_t y, const ViewportRecord& view) {
  int code = 0;
  if (y > view.window_upper) code = 8;
  else if (y < view.window_lower) code = 4;
  if (x > view.window_right) code |= 2;
  else if (x < view.window_left) code |= 1;
  return code;
}

// The moves of an end along the line, truncated toward zero: the change in y for a change
// in x, and the change in x for a change in y.
std::int64_t rise_for(std::int64_t run, double slope) {
  return static_cast<std::int64_t>(static_cast<double>(run) * slope);
}
std::int64_t run_for(std::int64_t rise, double slope) {
  return static_cast<std::int64_t>(static_cast<double>(rise) / slope);
}

void store_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  g_clipped_line = {x1, y1, x2, y2};
}

std::int32_t virtual_x(std::int64_t x, const ViewportRecord& view) {
  return to_pixel(static_cast<double>(x - view.window_left) * view.virtual_x_factor);
}

std::int32_t virtual_y(std::int64_t y, const ViewportRecord& view) {
  return to_pixel(static_cast<double>(y - view.window_lower) * view.virtual_y_factor);
}

}  // namespace

int clip_device_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const ViewportRecord* view = g_current_viewport;
  TR_ASSERT(view != nullptr);
  const bool wanted = view && ((view->view_kind <= 1 && view->clip_needed != 0) ||
                               (g_clip_options & kClipAlways) != 0);
  if (!wanted) {
    store_line(x1, y1, x2, y2);
    return 1;
  }

  // 64-bit working coordinates: differences of 32-bit ends cannot overflow, and every moved
  // end stays between the two original ones.
  std::int64_t ax = x1, ay = y1, bx = x2, by = y2;
  int code_b = out_code(bx, by, *view);
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  double slope = 0.0;
  for (int steps = 0;; ++steps) {
    int code_a = out_code(ax, ay, *view);
    if (code_a & code_b) return 0;
    if ((code_a | code_b) == 0) break;
    if (steps > kInterpolatingSteps) dx = dy = 0;
    if (steps == 0) {
      dy = by - ay;
      dx = bx - ax;
      if (dx != 0 && dy != 0) slope = static_cast<double>(dy) / static_cast<double>(dx);
    }
    if (code_a == 0) {
      std::swap(ax, bx);
      std::swap(ay, by);
      std::swap(code_a, code_b);
    }
    // A corner region goes onto its horizontal edge first.
    switch (code_a) {
      case 1:
        if (dy != 0) ay += rise_for(view->window_left - ax, slope);
        ax = view->window_left;
        break;
      case 2:
        if (dy != 0) ay += rise_for(view->window_right - ax, slope);
        ax = view->window_right;
        break;
      case 4:
      case 5:
      case 6:
        if (dx != 0) ax += run_for(view->window_lower - ay, slope);
        ay = view->window_lower;
        break;
      case 8:
      case 9:
      case 10:
        if (dx != 0) ax += run_for(view->window_upper - ay, slope);
        ay = view->window_upper;
        break;
      default:
        break;
    }
  }

  if (g_clip_options & kClipToVirtualScreen) {
    store_line(virtual_x(ax, *view), virtual_y(ay, *view), virtual_x(bx, *view),
               virtual_y(by, *view));
  } else {
    store_line(static_cast<std::int32_t>(ax), static_cast<std::int32_t>(ay),
               static_cast<std::int32_t>(bx), static_cast<std::int32_t>(by));
  }
  return 1;
}

void window_to_virtual_point(std::int32_t* x, std::int32_t* y) {
  const ViewportRecord* view = g_current_viewport;
  TR_ASSERT(view != nullptr);
  if (!view || !x || !y) return;
  *x = virtual_x(*x, *view);
  *y = virtual_y(*y, *view);
}

void virtual_to_window_point(std::int32_t* x, std::int32_t* y) {
  const ViewportRecord* view = g_current_viewport;
  TR_ASSERT(view != nullptr);
  if (!view || !x || !y) return;
  TR_ASSERT(*x < view->virtual_width);
  TR_ASSERT(*y < view->virtual_height);
  const double width = view->window_width;
  const double height = view->window_height;
  const double virtual_width = view->virtual_width;
  const double virtual_height = view->virtual_height;
  const double wx = *x * width / virtual_width + width / (2.0 * virtual_width) + view->window_left;
  const double wy =
      *y * height / virtual_height + height / (2.0 * virtual_height) + view->window_lower;
  TR_ASSERT(wx >= kLowestWindowPixel && wx < view->screen_width);
  TR_ASSERT(wy >= kLowestWindowPixel && wy < view->screen_height);
  *x = to_pixel((*x + 0.5) * width / virtual_width + view->window_left);
  *y = to_pixel((*y + 0.5) * height / virtual_height + view->window_lower);
}

void reset_line_clip_state() {
  g_clip_options = kClipToVirtualScreen;
  g_clipped_line = {0, 0, 0, 0};
}
TR_REGISTER_STATE_RESET(reset_line_clip_state, kResetRankFoundation)

}  // namespace tracery
