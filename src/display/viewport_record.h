#pragma once
// The per-viewport record and the current viewport. For now the record holds the window and
// screen geometry that the device-line clipper and the pixel conversions read, in the order
// they take in the full record, and the links of the two viewport chains; the display code
// extends it with the view transforms, the drawing aids and the display file.
#include <cstdint>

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
