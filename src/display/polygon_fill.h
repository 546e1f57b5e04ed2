#pragma once
// Device polygons: clipping to the current view's integer window, and the scan-line fill for
// devices that cannot fill by themselves. Filled areas (filled quadrilaterals, 3D faces, wide
// polyline segments, the view box) reach the screen as polygons in device pixels; the display
// file replay, the driver-level fill and the plot output use these two routines.
//
// The record grows with its content: a clipped outline may hold more vertices than the polygon
// it came from (entry and exit points, window corners), and a vertex is never written past
// the end of a fixed buffer.
#include <cstdint>
#include <vector>

#include "display/display_driver.h"

namespace tracery {

struct DevicePolygon {
  std::vector<DevicePoint> points;  // the vertices, without a closing copy of the first
};

// Clips the polygon in place against the current view's integer window (window_left ..
// window_right, window_lower .. window_upper, boundary included). Nothing visible leaves it
// empty; a polygon that contains the whole window becomes the window's four corners.
void clip_polygon_to_viewport(DevicePolygon& polygon);

// Receives each span and each outline edge as (x1, y1) to (x2, y2).
using SpanRoutine = void (*)(void* context, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2);

// Interrupt polls of a fill: every this many scan lines (the second for pen-filling devices).
inline constexpr int kFillPollLines = 30;
inline constexpr int kFillPenPollLines = 10;
// Scan step while a special drawing mode or highlighting is on.
inline constexpr int kFillSparseStep = 5;

// The user-break poll of long fills (the command loop's interrupt poll, installed at start-up);
// null polls nothing.
using FillInterruptPoll = int (*)();
extern FillInterruptPoll g_fill_interrupt_poll;

// Fills the polygon by scan-line spans, then draws its outline; pen width 1..32 (another value
// is reported and held to the range). 0, or the non-zero answer of the interrupt poll that
// stopped it (what was drawn stays).
int fill_device_polygon(const DevicePolygon& polygon, SpanRoutine span, void* context, int pen_width);

void reset_polygon_fill_state();

}  // namespace tracery
