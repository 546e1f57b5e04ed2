#pragma once
// The per-viewport record and the viewport chains. Every view on the screen (a tiled viewport,
// a sheet viewport's view, or the sheet itself) is one ViewportRecord: its window on the
// drawing, its pixel box, its 3D viewing parameters and matrices, its snap and grid settings,
// its display-file state and its linetype pattern state. The record is always copied whole.
#include <cstdint>

#include "foundation/display_file_state.h"
#include "foundation/matrix.h"
#include "foundation/pattern_state.h"
#include "foundation/base_services.h"
#include "foundation/spatial_index_view_state.h"
#include "foundation/vector3.h"

namespace tracery {

// Most-recent cursor position and crosshair data of a view (the graphics cursor owns them).
struct ViewCursorState {
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
  std::int32_t crosshair_x = 0;
  std::int32_t crosshair_y = 0;
  std::int16_t shown = 0;
  std::int16_t style = 0;
};

// Per-view state of the drag loop.
struct ViewDragState {
  std::int32_t words[6] = {};
};

inline constexpr int kViewListStackDepth = 50;  // the deepest view-list stack

// The view's window of the display driver: its size, ids and display-list flags.
struct ViewWindowState {
  std::int32_t window_size[2] = {};  // width, height of the driver window
  std::int32_t window_id = 0;
  std::int32_t display_list_id = 0;
  std::int16_t list_kept = 0;         // the driver keeps a display list for the view
  std::int16_t needs_regeneration = 0;
  std::int16_t redraw_needed = 0;     // redraw-needed word
  std::int16_t redraw_state = 0;      // bit 0: a redraw is due
  std::int16_t visible = 1;           // the view shows on the screen
};

struct ViewportRecord {
  // Window and integer-screen geometry, in the order the device-line clipper and the pixel
  // conversions read it.
  std::int32_t window_width = 0;   // pixel size of the view: right - left + 1, top - bottom + 1
  std::int32_t window_height = 0;
  std::int32_t window_left = 0;    // the integer window on the virtual screen: x limits, then y limits
  std::int32_t window_right = 0;
  std::int32_t window_lower = 0;
  std::int32_t window_upper = 0;
  std::int32_t virtual_width = 0;  // size of the viewport's virtual screen in integer units
  std::int32_t virtual_height = 0;
  std::int16_t clip_needed = 0;    // the transform kind: 0 on the screen, set by output devices
  std::int16_t view_kind = 0;      // 0 plan view, 1 full 3D transform; 2 and 3 output-device passes
  std::int32_t screen_width = 0;   // the whole screen in pixels
  std::int32_t screen_height = 0;
  double virtual_x_factor = 0.0;   // pixel-to-virtual factors
  double virtual_y_factor = 0.0;
  // A record made apart from the chains belongs to none of them.
  ViewportRecord* next_viewport = nullptr;  // list link: the next viewport of g_viewport_list
  ViewportRecord* next_work = nullptr;      // work link: the next viewport of the working list holding it
  // The view window in display units (the virtual-screen window widened by the margin): x from
  // its left to its right limit, y from its lower to its upper limit. Output is clipped to it.
  double view_left = 0.0;
  double view_right = 0.0;
  double view_lower = 0.0;
  double view_upper = 0.0;
  // Their product is the size of one device pixel in display units.
  double pixel_size_factor_1 = 1.0;
  double pixel_size_factor_2 = 1.0;
  TransformMatrix world_to_display = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  Vector3 view_direction = {0.0, 0.0, 1.0};  // from the target towards the eye; length = eye distance
  TransformMatrix display_to_world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  std::uint16_t display_to_world_valid = 1;  // bit 0: display_to_world is the inverse
  // The plane of the current coordinate system (through the world origin, normal to its Z axis)
  // in display coordinates; the elevation is applied by the code that reads it.
  PlaneRecord construction_plane = {{0.0, 0.0, 1.0}, 0.0};

  // The window that the virtual screen shows without its margin, in display coordinates
  // (minimum x, maximum x, minimum y, maximum y).
  double screen_window[4] = {};
  double integer_scale_x = 1.0;  // integer units per drawing unit
  double integer_scale_y = 1.0;
  std::int16_t virtual_screen_coords = 0;  // display files hold virtual-screen coordinates
  std::int16_t recording_suspended = 0;    // stack level at which display-file recording stopped
  std::int16_t view_number = 0;            // unique number of the view (2 and up for new views)
  double screen_fraction[4] = {0.0, 0.0, 1.0, 1.0};  // left, bottom, right, top as 0..1 of the screen
  ViewportRecord* next_query = nullptr;    // query link: spatial-index query results, dumps
  ViewportRecord* saved_work[kViewListStackDepth] = {};  // work link saved at each stack level
  DisplayFileState display_file;           // the view's display file
  Stream* entity_slot_stream = nullptr;    // one 32-bit record position per entity slot
  std::int32_t pixel_box[4] = {};          // left, bottom, right, top in device pixels
  double view_height = 1.0;                // height of the visible window in drawing units
  double view_centre[2] = {};              // centre of the visible window, display coordinates
  double virtual_view_height = 1.0;
  double virtual_centre[2] = {};
  double virtual_aspect = 1.0;             // width / height of the virtual window
  double saved_virtual_view[3] = {};       // saved virtual height and centre
  double virtual_window[4] = {};           // box of the virtual view
  double aspect_ratio = 1.0;               // width / height of the view
  double virtual_to_pixel = 1.0;
  double scaling_size[2] = {1.0, 1.0};     // what the integer scales divide by
  double units_per_integer[2] = {1.0, 1.0};  // drawing units per integer unit
  double units_per_pixel[2] = {1.0, 1.0};    // virtual-window units per pixel (marker, grid sizes)
  Point3 target{};                         // view target point
  std::int16_t view_mode = 0;              // bit 0 perspective, 1 front clip, 2 back clip, 4 front clip not at eye
  double twist_angle = 0.0;
  double lens_length = 50.0;
  double front_clip = 0.0;
  double back_clip = 0.0;
  double front_limit = 0.0;                // nearest and farthest display z that output keeps
  double back_limit = 0.0;
  double perspective_distance = 0.0;
  double target_depth = 0.0;
  double projection_distance = 0.0;
  std::int16_t fast_zoom = 1;              // non-zero allows the virtual screen
  std::int16_t resolution = 100;           // curve resolution of the view
  double curve_resolution[3] = {};
  double smallest_pattern_length = 0.0;    // smallest linetype pattern length still shown
  ViewCursorState cursor;
  SpatialIndexViewState index_state;       // the view's query region and query member
  ViewDragState drag;
  std::int16_t axis_indicator_mode = 0;
  std::int16_t axis_indicator_state = 0;
  std::int16_t previous_view_count = 0;    // remembered previous views, at most 10
  std::int16_t previous_view_index = 0;    // next slot of the ring (0..9)
  std::int16_t snap_on = 0;
  std::int16_t grid_on = 0;
  std::int16_t snap_style = 0;             // 0 standard, 1 isometric
  std::int16_t isometric_plane = 0;
  double snap_angle = 0.0;
  double snap_base[2] = {};
  double snap_spacing[2] = {1.0, 1.0};
  double grid_spacing[2] = {};
  double grid_values[3] = {};
  std::int16_t grid_drawn = 0;
  std::int16_t drag_flags = 0;             // further flags of the drag loop
  std::int16_t driver_flags = 0;           // further flags of the display driver
  ViewWindowState driver_window;           // the view's window of the display driver
  std::int16_t window_flag = 0;            // query region is the virtual-screen window
  std::int16_t plan_view = 1;              // the view looks along the extrusion direction
  std::int16_t plot_flag = 0;              // a sheet viewport's plot switch, kept in its view data
  std::int16_t shows_sheet_space = 0;      // a copy of the sheet view (a plot's) that shows sheet space
  std::int32_t driver_hook_value = 0;      // passed to the driver's hook when the view becomes current
  std::int16_t layer_bits_count = 0;       // bytes in layer_bits
  std::uint8_t* layer_bits = nullptr;      // a set bit excludes that layer index from this view
  std::int16_t being_regenerated = 0;
  PatternState pattern;                    // linetype pattern state of output to this view
  double curve_chord_length = 0.0;         // measured chord and pattern run of the current curve
  double curve_pattern_run = 0.0;
  std::int32_t last_reference[2] = {};     // last reference of kind A and of kind B
  std::int32_t last_end_point[2] = {};     // last vector end written or read
};

// The viewport that drawing goes to; code that walks the viewports moves it and puts the
// saved value back. Null until the display has set up its viewports.
extern ViewportRecord* g_current_viewport;
// Heads of the chain of all viewports (linked through next_viewport) and of the work chain
// (linked through next_work) that regeneration and highlighting walk.
extern ViewportRecord* g_viewport_list;
extern ViewportRecord* g_viewport_work_list;
// The second working list (views only to be redisplayed), chained through next_work.
extern ViewportRecord* g_viewport_redisplay_list;
// The static record of the sheet view: always in g_viewport_list once the display is set up.
extern ViewportRecord g_sheet_viewport;
extern int16_t g_view_list_depth;      // levels saved on the view-list stack (at most 50)
extern int16_t g_multiple_viewports;   // 1 when the list holds more than the current view
extern int16_t g_current_view_only;    // 1 between begin and end of current-view-only output

// One step of a walk over the viewports: 1 while g_current_viewport is set. When it is null the
// walk has ended; it is set back to the head of g_viewport_list and the result is 0.
int next_view();

void reset_viewport_record_state();

}  // namespace tracery
