#pragma once
// The per-viewport record and the current viewport. For now the record holds the window and
// screen geometry that the device-line clipper and the pixel conversions read, in the order
// they take in the full record, the links of the two viewport chains, and then the view window,
// pixel size, display transforms and construction plane that the frame conversions and the
// fill-polygon adjustment read; the display code extends it with the drawing aids and the
// display file.
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

struct ViewportRecord {
  std::int32_t window_width;   // window size in pixels
  std::int32_t window_height;
  std::int32_t window_left;    // window rectangle in pixels: x limits, then y limits
  std::int32_t window_right;
  std::int32_t window_lower;
  std::int32_t window_upper;
  std::int32_t virtual_width;  // size of the viewport's virtual screen
  std::int32_t virtual_height;
  std::int16_t clip_needed;    // non-zero when vectors must be clipped to the window
  std::int16_t view_kind;      // clipping applies to kinds 0 and 1
  std::int32_t screen_width;   // the whole screen in pixels
  std::int32_t screen_height;
  double virtual_x_factor;     // window pixels to virtual-screen units
  double virtual_y_factor;
  ViewportRecord* next_viewport;  // the next viewport of g_viewport_list, null at the end
  ViewportRecord* next_work;      // the next viewport of g_viewport_work_list, null at the end
  // The view window in display units: x from its left to its right limit, y from its lower to
  // its upper limit.
  double view_left = 0.0;
  double view_right = 0.0;
  double view_lower = 0.0;
  double view_upper = 0.0;
  // Their product is the size of one device pixel in display units.
  double pixel_size_factor_1 = 1.0;
  double pixel_size_factor_2 = 1.0;
  TransformMatrix world_to_display = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  Vector3 view_direction = {0.0, 0.0, 1.0};  // world direction toward the viewer
  TransformMatrix display_to_world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  std::uint16_t display_to_world_valid = 1;  // bit 0: display_to_world is the inverse
  // The plane of the current coordinate system (through the world origin, normal to its Z axis)
  // in display coordinates; the elevation is applied by the code that reads it.
  PlaneRecord construction_plane = {{0.0, 0.0, 1.0}, 0.0};
};

// The viewport that drawing goes to; code that walks the viewports moves it and puts the
// saved value back. Null until the display has set up its viewports.
extern ViewportRecord* g_current_viewport;
// Heads of the chain of all viewports (linked through next_viewport) and of the work chain
// (linked through next_work) that regeneration and highlighting walk.
extern ViewportRecord* g_viewport_list;
extern ViewportRecord* g_viewport_work_list;

// One step of a walk over the viewports: 1 while g_current_viewport is set. When it is null the
// walk has ended; it is set back to the head of g_viewport_list and the result is 0.
int next_view();

void reset_viewport_record_state();

}  // namespace tracery
