/*
 * Lays the grid out as rows of dots. draw_grid first refuses spacings that cannot be shown, then
 * maps the corners of the virtual window onto the grid plane and turns them into the snap frame,
 * where rows run parallel to x. It intersects each row with that region, and with the drawing
 * limits in the world coordinate system, and sends the dots back through from_snap_frame and
 * plane_to_pixel to the output's callbacks. The GridSettings carry state between calls: grid_drawn
 * blocks a second drawing, and grid_values[2] tells turn_grid_off whether dots may be on the
 * screen.
 */
#include "display/grid_display.h"

#include <algorithm>
#include <cmath>

#include "display/display_driver.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

std::int16_t g_grid_view_command_state = 0;

namespace {

constexpr double kSqrt3 = 1.7320508075688772;
// Two corners within this many pixels of height count as equally low.
constexpr double kPixelTolerance = 0.5;

struct Point2 {
  double x;
  double y;
};

// A convex region of the grid plane in the snap frame (rotated by the negative snap angle
// about the snap base), counter-clockwise.
struct Region {
  Point2 corner[4];
  double low() const { return std::min({corner[0].y, corner[1].y, corner[2].y, corner[3].y}); }
  double high() const { return std::max({corner[0].y, corner[1].y, corner[2].y, corner[3].y}); }
  double extent() const {
    double e = 0;
    for (const Point2& p : corner) e = std::max({e, std::fabs(p.x), std::fabs(p.y)});
    return e;
  }
  // The x range of the row line at y: 0 when the line misses the region.
  int rowRange(double y, double* from, double* to) const {
    // The range starts inverted, so a line that touches no edge leaves lo above hi and is reported
    // as a miss.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
      const Point2& a = corner[i];
      const Point2& b = corner[(i + 1) % 4];
      // Skips edges wholly above or below the line. An edge that only touches it counts, so a line
      // through a single corner gives a range of zero width.
      if ((y < a.y && y < b.y) || (y > a.y && y > b.y)) continue;
      // A level edge lies on the line here; it gives both its ends, as the interpolation below
      // would divide by zero.
      if (a.y == b.y) {
        lo = std::min({lo, a.x, b.x});
        hi = std::max({hi, a.x, b.x});
        continue;
      }
      double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    if (lo > hi) return 0;
    *from = lo;
    *to = hi;
    return 1;
  }
};

Point2 to_snap_frame(const GridSettings& g, double u, double v) {
  double c = std::cos(-g.snap_angle), s = std::sin(-g.snap_angle);
  double dx = u - g.snap_base[0], dy = v - g.snap_base[1];
  return {dx * c - dy * s, dx * s + dy * c};
}

Point2 from_snap_frame(const GridSettings& g, double x, double y) {
  double c = std::cos(g.snap_angle), s = std::sin(g.snap_angle);
  return {x * c - y * s + g.snap_base[0], x * s + y * c + g.snap_base[1]};
}

// Starts the sequence at its lowest corner (of two equally low ones within the tolerance, the
// one further right).
void start_at_lowest(Region& r, double tolerance) {
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    const Point2& p = r.corner[i];
    const Point2& b = r.corner[best];
    if (p.y < b.y - tolerance || (std::fabs(p.y - b.y) <= tolerance && p.x > b.x)) best = i;
  }
  std::rotate(r.corner, r.corner + best, r.corner + 4);
}

}  // namespace

// A positive grid spacing wins, then a positive snap spacing, then a tenth of the limits: a width
// of 12 gives 1.2. The isometric style derives both spacings from the height, so a height of 9
// gives about 1.559 across and 0.45 up, and the fallbacks for tiny limits keep that same ratio.
double grid_spacing_x(const GridView& view) {
  const GridSettings& g = *view.settings;
  if (g.grid_spacing[0] > 0) return g.grid_spacing[0];
  if (g.snap_spacing[0] > 0) return g.snap_spacing[0];
  if (g.snap_style == 1) {
    double h = (view.limits[3] - view.limits[2]) * kGridLimitsFraction;
    return h > kGridMinSpacing ? h * kSqrt3 : kSqrt3;
  }
  double w = (view.limits[1] - view.limits[0]) * kGridLimitsFraction;
  return w > kGridMinSpacing ? w : 1.0;
}

double grid_spacing_y(const GridView& view) {
  const GridSettings& g = *view.settings;
  if (g.grid_spacing[1] > 0) return g.grid_spacing[1];
  if (g.snap_spacing[1] > 0) return g.snap_spacing[1];
  double h = (view.limits[3] - view.limits[2]) * kGridLimitsFraction;
  if (g.snap_style == 1) return h > kGridMinSpacing ? h * 0.5 : 0.5;
  return h > kGridMinSpacing ? h : 1.0;
}

namespace {

void driver_dot(void*, int x, int y) {
  if (g_display_driver) g_display_driver->markPoint(x, y);
}

}  // namespace

GridOutput grid_output_to_display() {
  GridOutput out;
  out.dot = driver_dot;
  out.poll_cancel = poll_cancel;
  out.message = print_grid_message;
  return out;
}

void print_grid_message(void*, int id) {
  // The text is printed as it stands, never used as a format.
  if (messages_available()) print_message("%s", lookup_message(kGridMessageGroup, id));
}

// Only the scale is remembered, not the id: at an unchanged scale a different refusal stays silent
// too, until a grid gets past the checks or is turned off.
void show_grid_message(GridView& view, const GridOutput& out, int id) {
  GridSettings& g = *view.settings;
  if (g.grid_values[2] == view.units_per_integer_unit) return;
  if (out.message) out.message(out.context, id);
  g.grid_values[2] = view.units_per_integer_unit;
}

int draw_grid(GridView& view, const GridOutput& out) {
  if (!view.settings || view.perspective) return kGridNotShown;
  if (g_grid_view_command_state & 1) {
    g_grid_view_command_state |= 2;
    return kGridNotShown;
  }
  GridSettings& g = *view.settings;
  if (!g.grid_on || g.grid_drawn) return kGridNotShown;
  // Set before the checks, so a refused grid also counts as drawn and is not tried again until the
  // flag is cleared.
  g.grid_drawn = 1;
  double sx = grid_spacing_x(view), sy = grid_spacing_y(view);
  g.grid_values[0] = sx;
  g.grid_values[1] = sy;

  // Spacings or limits beyond the range of numbers (infinite, or not a number) make no grid.
  const double* l = view.limits;
  if (!std::isfinite(sx) || !std::isfinite(sy) ||
      (view.coordsys_is_world && !(std::isfinite(l[1] - l[0]) && std::isfinite(l[3] - l[2])))) {
    show_grid_message(view, out, kGridTooLarge);
    return kGridRefused;
  }
  double nz = view.plane_normal_display.z;
  // Written as a negated comparison so that a component that is not a number is refused along with
  // an edge-on view.
  if (!(std::fabs(nz) > 0)) {
    show_grid_message(view, out, kGridTooDense);
    return kGridRefused;
  }
  // Tilting the plane foreshortens the dots: with 0.1 units per pixel and nz 0.5 a pixel counts as
  // 0.2 units, so spacings below 0.6 are refused.
  double pixel = std::min(view.units_per_pixel[0], view.units_per_pixel[1]) / std::fabs(nz);
  if (std::min(sx, sy) < pixel * kGridMinPixels) {
    show_grid_message(view, out, kGridTooDense);
    return kGridRefused;
  }
  double ratio = sx / sy;
  if (ratio > kGridAspectHigh || ratio < kGridAspectLow) {
    show_grid_message(view, out, kGridLopsided);
    return kGridRefused;
  }

  // The view's virtual window projected onto the grid plane, counter-clockwise.
  const double* w = view.virtual_window;
  const double corners[4][2] = {{w[0], w[2]}, {w[1], w[2]}, {w[1], w[3]}, {w[0], w[3]}};
  Region region;
  for (int i = 0; i < 4; ++i) {
    double u = 0, v = 0;
    int met = view.display_to_plane ? view.display_to_plane(view.context, corners[i][0], corners[i][1], view.plane_z, &u, &v)
                                    : -1;
    TR_ASSERT(met == 0);
    if (met != 0) return kGridNotShown;
    // A plane seen from behind reverses the order of the corners; filling them backwards keeps the
    // region counter-clockwise.
    region.corner[nz < 0 ? 3 - i : i] = to_snap_frame(g, u, v);
  }
  start_at_lowest(region, pixel * kPixelTolerance);
  int limited = view.coordsys_is_world;
  Region limits;
  if (limited) {
    const double lc[4][2] = {{l[0], l[2]}, {l[1], l[2]}, {l[1], l[3]}, {l[0], l[3]}};
    for (int i = 0; i < 4; ++i) limits.corner[i] = to_snap_frame(g, lc[i][0], lc[i][1]);
    start_at_lowest(limits, pixel * kPixelTolerance);
  }
  double extent = std::max(region.extent(), limited ? limits.extent() : 0.0);
  if (!std::isfinite(extent) || (extent > 0 && pixel / extent < kGridMinExtent)) {
    show_grid_message(view, out, kGridTooLarge);
    return kGridRefused;
  }
  // Cleared before the first row, so a cancelled grid is also redisplayed when it is turned off.
  g.grid_values[2] = -1;

  double low = region.low(), high = region.high();
  if (limited) {
    low = std::max(low, limits.low());
    high = std::min(high, limits.high());
  }
  // Rows are whole multiples of sy from the snap base. With low -0.7, high 2.2 and sy 0.5 the
  // first index is -1 and there are 6 rows, from -0.5 to 2.0. Ranges that do not overlap give no
  // rows.
  double first_index = std::ceil(low / sy);
  double rows = std::trunc((high - first_index * sy) / sy + 1);
  int max_dots = std::max(view.pixel_size[0], view.pixel_size[1]);
  for (double r = 0; r < rows; ++r) {
    if (out.poll_cancel && out.poll_cancel()) return kGridCancelled;
    double index = first_index + r;
    double y = index * sy;
    double from = 0, to = 0;
    if (!region.rowRange(y, &from, &to)) continue;
    if (limited) {
      double lf = 0, lt = 0;
      if (!limits.rowRange(y, &lf, &lt)) continue;
      from = std::max(from, lf);
      to = std::min(to, lt);
    }
    // Odd isometric rows move by half a spacing. The absolute value is needed because fmod keeps
    // the sign, giving -1 for index -3.
    double shift = (g.snap_style == 1 && std::fmod(std::fabs(index), 2.0) == 1.0) ? sx / 2 : 0.0;
    // From 0.3 to 2.6 with sx 1 and shift 0.5, first is 0 and count is 3: dots at 0.5, 1.5 and
    // 2.5.
    double first = std::ceil((from - shift) / sx);
    double count = std::trunc((std::floor((to - shift) / sx) - first) + 1);
    if (count <= 0) continue;
    TR_ASSERT(count <= max_dots);
    if (count > max_dots) continue;
    for (int k = 0; k < static_cast<int>(count); ++k) {
      Point2 p = from_snap_frame(g, shift + (first + k) * sx, y);
      int px = 0, py = 0;
      if (view.plane_to_pixel) view.plane_to_pixel(view.context, p.x, p.y, view.plane_z, &px, &py);
      if (out.dot) out.dot(out.context, px, py);
    }
  }
  return kGridDrawn;
}

void turn_grid_off(GridView& view, const GridOutput& out) {
  if (!view.settings) return;
  GridSettings& g = *view.settings;
  if (g.grid_on) {
    // The undo record is made while the field still holds its old value.
    if (out.record_undo) out.record_undo(out.context, &g.grid_on);
    g.grid_on = 0;
  }
  // A negative value means the checks were passed; after a refusal that left its scale here there
  // are no dots to erase.
  if (g.grid_drawn && g.grid_values[2] < 0 && out.redisplay) out.redisplay(out.context);
  g.grid_drawn = 0;
  g.grid_values[2] = -1;
}

void reset_grid_display_state() { g_grid_view_command_state = 0; }
TR_REGISTER_STATE_RESET(reset_grid_display_state, kResetRankProgram)

}  // namespace tracery
