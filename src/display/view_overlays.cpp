/*
 * Draws the grid and the axis indicator of a view by filling a settings record from the
 * ViewportRecord, passing it with conversion callbacks to the drawing routine, and copying the
 * changed values back. The callbacks map points through g_current_viewport, so the drawing
 * functions make their view current first. What survives between calls is kept in the view record
 * and, for the indicator's points, in a map keyed by view number. The view's grid_drawn blocks a
 * second drawing until it is cleared, as finish_view_overlays does once the pixels are gone.
 */
#include "display/view_overlays.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "display/axis_indicator.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/grid_display.h"
#include "display/regeneration.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// The indicator's saved device points of each view, by view number (the scratch room of the
// view's display file).
std::map<int, std::vector<std::int32_t>> g_saved_indicators;

// Makes the view current while it lives: the frame conversions read the current view.
class CurrentView {
 public:
  // Guards can nest: each puts back the pointer it found, on an early return too, so a caller's
  // current view survives.
  explicit CurrentView(ViewportRecord& view) : saved_(g_current_viewport) { g_current_viewport = &view; }
  ~CurrentView() { g_current_viewport = saved_; }
  CurrentView(const CurrentView&) = delete;
  CurrentView& operator=(const CurrentView&) = delete;

 private:
  ViewportRecord* saved_;
};


// A display point to the view's pixel, relative to its box with y downwards, as the replay of
// its drawing maps it.
void display_to_view_pixel(const ViewportRecord& v, double x, double y, int* px, int* py) {
  // world_to_pixel reads the current view while the window and factors below come from v, so v
  // must be the current view here.
  std::int32_t ix = 0, iy = 0;
  world_to_pixel(x, y, &ix, &iy);
  // A factor that is not positive counts as 1. With window_left 1000, a factor of 0.5 and ix 1201,
  // the pixel is floor(100.5) = 100.
  const double fx = v.virtual_x_factor > 0.0 ? v.virtual_x_factor : 1.0;
  const double fy = v.virtual_y_factor > 0.0 ? v.virtual_y_factor : 1.0;
  *px = static_cast<int>(std::floor((ix - v.window_left) * fx));
  *py = view_pixel_height(v) - 1 - static_cast<int>(std::floor((iy - v.window_lower) * fy));
}

// Compares addresses: the global sheet record itself counts, a copy of it does not.
bool sheet_space_shown(const ViewportRecord& v) { return !g_tiled_mode && &v == &g_sheet_viewport; }

// ---- The grid ------------------------------------------------------------------------------

struct GridContext {
  // Borrowed. The context sits on the stack of draw_view_grid and serves the callbacks while
  // draw_grid runs.
  ViewportRecord* view;
  double user_z;  // the grid plane's z in the current coordinate system
};

// Ignores the incoming z and returns 0 in every case. The user point's z is dropped here;
// grid_plane_to_pixel supplies it again from user_z.
int display_to_grid_plane(void* context, double x, double y, double, double* u, double* v) {
  (void)context;
  Point3 normal{}, user{};
  display_to_elevation_point(x, y, normal);
  normal_to_user_point(normal, user);
  *u = user.x;
  *v = user.y;
  return 0;
}

// The way back from plane to pixel. It needs user_z, so draw_view_grid settles that value before
// it calls draw_grid.
void grid_plane_to_pixel(void* context, double u, double v, double, int* px, int* py) {
  const auto* c = static_cast<const GridContext*>(context);
  Point3 normal{}, display{};
  user_to_normal_point(Point3{u, v, c->user_z}, normal);
  normal_to_display_point(normal, display);
  display_to_view_pixel(*c->view, display.x, display.y, px, py);
}

// A dot inside the view's pixel box.
void grid_dot(void* context, int x, int y) {
  // Pixels are relative to the view's box: a width of 640 accepts x from 0 to 639.
  const auto* c = static_cast<const GridContext*>(context);
  if (x < 0 || y < 0 || x >= view_pixel_width(*c->view) || y >= view_pixel_height(*c->view)) return;
  mark_viewport_point(x, y);
}

// A one-way copy except for grid_values and grid_drawn, which draw_view_grid writes back. A change
// to another setting during drawing would stay in the local copy.
void copy_grid_settings(const ViewportRecord& v, GridSettings* g) {
  g->grid_on = v.grid_on;
  g->snap_style = v.snap_style;
  g->snap_angle = v.snap_angle;
  std::copy(v.snap_base, v.snap_base + 2, g->snap_base);
  std::copy(v.snap_spacing, v.snap_spacing + 2, g->snap_spacing);
  std::copy(v.grid_spacing, v.grid_spacing + 2, g->grid_spacing);
  std::copy(v.grid_values, v.grid_values + 3, g->grid_values);
  g->grid_drawn = v.grid_drawn;
}

// ---- The indicator -------------------------------------------------------------------------

void indicator_user_to_display(void*, const Point3& user, Point3* display) { user_to_display_point(user, *display); }

// The context is the ViewportRecord itself, not a GridContext, and must match what view_indicator
// stores in indicator.context.
void indicator_display_to_pixel(void* context, double x, double y, int* px, int* py) {
  display_to_view_pixel(*static_cast<const ViewportRecord*>(context), x, y, px, py);
}

void indicator_vector(void*, int x1, int y1, int x2, int y2, int colour) { draw_unclipped_vector(x1, y1, x2, y2, colour); }

}  // namespace

int draw_view_grid(ViewportRecord& view) {
  // To have a grid drawn again, clear grid_drawn first; otherwise the call ends here.
  if (!view.grid_on || view.grid_drawn) return kGridNotShown;
  CurrentView current(view);
  GridSettings settings;
  copy_grid_settings(view, &settings);
  GridContext context{&view, 0.0};
  GridView grid;
  grid.settings = &settings;
  grid.perspective = (view.view_mode & kViewModePerspective) ? 1 : 0;
  std::copy(view.units_per_pixel, view.units_per_pixel + 2, grid.units_per_pixel);
  grid.units_per_integer_unit = view.units_per_integer[0];
  std::copy(view.virtual_window, view.virtual_window + 4, grid.virtual_window);
  grid.pixel_size[0] = view_pixel_width(view);
  grid.pixel_size[1] = view_pixel_height(view);
  const SpaceSettings& space = sheet_space_shown(view) ? g_sheet_space : g_model_space;
  // The limits go in as min x, max x, min y, max y, the order virtual_window has too.
  grid.limits[0] = space.limits_min[0];
  grid.limits[1] = space.limits_max[0];
  grid.limits[2] = space.limits_min[1];
  grid.limits[3] = space.limits_max[1];
  // Comes before the first conversion to user coordinates, since the plane's z below and the
  // callbacks depend on the current coordinate system.
  update_coordinate_system_matrices();
  grid.coordsys_is_world = coordinate_system_is_world();
  grid.plane_normal_display = view.construction_plane.normal;
  // A plane seen exactly edge-on has no single point under a display position, so user_z keeps its
  // 0. The test is exact: a normal z of 1e-12 still takes the conversion.
  if (std::fabs(grid.plane_normal_display.z) > 0.0) {
    // The plane's z in the coordinate system: that of any point of it.
    Point3 normal{}, user{};
    display_to_elevation_point(view.view_centre[0], view.view_centre[1], normal);
    normal_to_user_point(normal, user);
    context.user_z = user.z;
  }
  grid.plane_z = context.user_z;
  grid.display_to_plane = display_to_grid_plane;
  grid.plane_to_pixel = grid_plane_to_pixel;
  grid.context = &context;
  GridOutput out = grid_output_to_display();
  out.dot = grid_dot;
  out.context = &context;
  const int result = draw_grid(grid, out);
  // view_grid_dots_shown later reads the third of these values, so they must reach the record
  // together with grid_drawn.
  std::copy(settings.grid_values, settings.grid_values + 3, view.grid_values);
  view.grid_drawn = settings.grid_drawn;
  return result;
}

// Ask before changing the settings: show_view_grid_change wants this answer for the old grid as
// dots_were_shown.
int view_grid_dots_shown(const ViewportRecord& view) { return view.grid_drawn && view.grid_values[2] < 0.0 ? 1 : 0; }

// Does nothing while grid_drawn is set, so the caller clears that flag after changing a setting
// and before this call.
void show_view_grid_change(ViewportRecord& view, int dots_were_shown) {
  // Without a screen the change waits for the view's first drawing.
  if (!g_display_driver || view.grid_drawn) return;
  if (dots_were_shown) {
    // The old dots go with a redisplay of the view, which draws the new grid after it.
    CurrentView current(view);
    redisplay_current_view_command();
    return;
  }
  draw_view_grid(view);
}

void view_indicator(ViewportRecord& view, char action) {
  // A view not yet on a screen has no pixels to draw the indicator on.
  if (action == 'U' && (!g_display_driver || view_pixel_width(view) <= 0 || view_pixel_height(view) <= 0)) return;
  CurrentView current(view);
  AxisIndicatorSettings settings;
  settings.mode = view.axis_indicator_mode;
  settings.state = view.axis_indicator_state;
  // The points are moved out, not copied, and the entry is created on first use. Until they are
  // moved back at the end the map holds none for this view, so the same view must not be entered
  // again during the call.
  settings.saved = std::move(g_saved_indicators[view.view_number]);
  AxisIndicatorView indicator;
  indicator.settings = &settings;
  indicator.perspective = (view.view_mode & kViewModePerspective) ? 1 : 0;
  indicator.driver_hook_value = view.driver_hook_value;
  indicator.plane_normal_display = view.construction_plane.normal;
  indicator.coordsys_is_world = coordinate_system_is_world();
  indicator.sheet_mode = g_tiled_mode ? 0 : 1;
  indicator.is_sheet_view = &view == &g_sheet_viewport ? 1 : 0;
  indicator.sheet_view_at_head = g_viewport_list == &g_sheet_viewport ? 1 : 0;
  std::copy(view.virtual_window, view.virtual_window + 4, indicator.virtual_window);
  indicator.pixel_size[0] = view_pixel_width(view);
  indicator.pixel_size[1] = view_pixel_height(view);
  indicator.user_to_display = indicator_user_to_display;
  indicator.display_to_pixel = indicator_display_to_pixel;
  indicator.context = &view;
  AxisIndicatorOutput out = axis_indicator_output_to_display();
  out.vector = indicator_vector;
  viewport_indicator(action, indicator, out);
  view.axis_indicator_state = settings.state;
  // The next action for this view finds its saved points here; without this step it would start
  // with none.
  g_saved_indicators[view.view_number] = std::move(settings.saved);
}

void update_all_view_indicators() {
  // Each call makes its own view current and restores the former one, so the loop leaves
  // g_current_viewport as it was.
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) view_indicator(*v, 'U');
}

void finish_view_overlays(ViewportRecord& view) {
  // The view's pixels were cleared: its old grid and indicator are gone.
  view.grid_drawn = 0;
  // Relies on the flag cleared just above. The indicator is drawn by exclusive or, so redrawing
  // old points on cleared pixels would show them instead of erasing them; 'C' therefore goes
  // before 'U'.
  draw_view_grid(view);
  view_indicator(view, 'C');
  view_indicator(view, 'U');
}

// Drops the saved points only; the grid and indicator fields in the view records are left as they
// are.
void reset_view_overlays_state() { g_saved_indicators.clear(); }
TR_REGISTER_STATE_RESET(reset_view_overlays_state, kResetRankProgram)

}  // namespace tracery
