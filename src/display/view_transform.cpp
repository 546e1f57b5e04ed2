/*
 * Derives a view's windows, scales and curve resolution from its height, centre and aspect, and
 * converts points between display units, integer coordinates and perspective. Most functions act
 * on g_current_viewport, which the caller must set. set_view_window and fit_view_to_window change
 * the view and end in update_view_transform, which computes the margined window and scales before
 * the steps that read them. update_perspective supplies the distances and depth limits used by the
 * perspective functions. update_space_extents builds the index grids, through which boxes become
 * integer regions.
 */
#include "display/view_transform.h"

#include <climits>
#include <cmath>
#include <initializer_list>

#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "platform/state_reset.h"

namespace tracery {

// Usable before the first update_space_extents; reset_view_transform_state puts the same values
// back.
IndexGrid g_model_index_grid = {{0, 0, 0}, {kIndexRange, kIndexRange, kIndexRange}, {1, 1, 1}};
IndexGrid g_sheet_index_grid = {{0, 0, 0}, {kIndexRange, kIndexRange, kIndexRange}, {1, 1, 1}};
// The whole index range, as three minima and then three maxima. box_to_index_region returns it for
// a box it cannot place in the grid.
const int32_t g_default_index_region[6] = {0, 0, 0, static_cast<int32_t>(kIndexRange) - 1,
                                           static_cast<int32_t>(kIndexRange) - 1, static_cast<int32_t>(kIndexRange) - 1};
// Recomputed by update_curve_resolution from the views in the list.
double g_min_pattern_length = 0.0;

namespace {

// The minimum view height is this fraction of the centre's larger coordinate, per pixel.
constexpr double kMinHeightFactor = 1e-12;
// Takes over for a centre at or very near the origin, where the factor alone would give a minimum
// of about 0.
constexpr double kMinHeightFloor = 1e-50;
constexpr double kMarginMinimumFactor = 1e-4;
// A covering window of a virtual screen this wide is enlarged by this factor.
constexpr double kWideVirtualScreen = 33554432.0;
constexpr double kWideCoverFactor = 1.5;
// Curve resolution: a setting of kResolutionUnit gives chords of about one pixel.
constexpr double kResolutionUnit = 100.0;
constexpr double kThirdResolutionFactor = 4.0;
// Perspective film: the projection distance is sqrt(aspect^2 + 1) x lens / film diagonal; it is
// brought to the eye distance when they differ by more than the ratio.
constexpr double kFilmDiagonal = 42.0;
constexpr double kProjectionRatio = 100.0;
// Index grids cover their extents widened by half on each side.
constexpr double kGridWidening = 0.5;
constexpr double kZeroExtentFactor = 1e-6;
constexpr double kCoordinateBoundFactor = 1e6;
// The largest magnitude of a coordinate that index grids and extents windows work with: their
// differences, widened and halved, stay finite. Farther (or infinite) extents are taken as
// reaching this far.
constexpr double kLargestCoordinate = 1e300;

// A NaN passes through unchanged because both comparisons fail, so callers test for it themselves.
double held_coordinate(double v) {
  if (v > kLargestCoordinate) return kLargestCoordinate;
  if (v < -kLargestCoordinate) return -kLargestCoordinate;
  return v;
}

ViewWindowHook g_view_window_hook = nullptr;
IndexGridHook g_index_grid_hook = nullptr;
// Zero means that no view has been fitted yet. It is one value for all views, taken from the last
// fit_view_to_window.
double g_last_screen_aspect = 0.0;

// Callers test the result for null as well, so they do not depend on the assertion stopping the
// program.
ViewportRecord* current() {
  TR_ASSERT(g_current_viewport != nullptr);
  return g_current_viewport;
}

bool perspective(const ViewportRecord& vp) { return (vp.view_mode & kViewModePerspective) != 0; }

// In this mode the sheet view uses the sheet's settings and goes without a virtual screen.
bool sheet_view_in_sheet_mode(const ViewportRecord* vp) { return vp == &g_sheet_viewport && !g_tiled_mode; }

// The visible box of the view: (min x, max x, min y, max y).
void view_box(const ViewportRecord& vp, double box[4]) {
  const double half_w = vp.view_height * vp.aspect_ratio / 2.0, half_h = vp.view_height / 2.0;
  box[0] = vp.view_centre[0] - half_w;
  box[1] = vp.view_centre[0] + half_w;
  box[2] = vp.view_centre[1] - half_h;
  box[3] = vp.view_centre[1] + half_h;
}

// Converting an out-of-range double to an integer is undefined, so such values are held at the
// ends and a NaN becomes INT32_MIN. Truncation goes towards zero: -0.5 gives 0, not -1.
int32_t truncate_to_int(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

// Returns the previous hook so that a caller can put it back; null switches the call off.
ViewWindowHook set_view_window_hook(ViewWindowHook hook) {
  ViewWindowHook previous = g_view_window_hook;
  g_view_window_hook = hook;
  return previous;
}

IndexGridHook set_index_grid_hook(IndexGridHook hook) {
  IndexGridHook previous = g_index_grid_hook;
  g_index_grid_hook = hook;
  return previous;
}

// The box includes both its edges and may be stored in either direction: 0 and 639, or 639 and 0,
// give 640. The result is at least 1, so it can be divided by.
int view_pixel_width(const ViewportRecord& vp) {
  int w = vp.pixel_box[2] - vp.pixel_box[0];
  if (w < 0) w = -w;
  return w + 1;
}

int view_pixel_height(const ViewportRecord& vp) {
  int h = vp.pixel_box[3] - vp.pixel_box[1];
  if (h < 0) h = -h;
  return h + 1;
}

// Writes min x, max x, min y, max y. The aspect is a parameter because a kept height uses the
// stored virtual_aspect instead of the view's own.
void set_virtual_screen_window(double aspect) {
  ViewportRecord* vp = current();
  if (!vp) return;
  vp->screen_window[0] = vp->virtual_centre[0] - vp->virtual_view_height * aspect / 2.0;
  vp->screen_window[1] = vp->virtual_centre[0] + vp->virtual_view_height * aspect / 2.0;
  vp->screen_window[2] = vp->virtual_centre[1] - vp->virtual_view_height / 2.0;
  vp->screen_window[3] = vp->virtual_centre[1] + vp->virtual_view_height / 2.0;
}

// Returns -1 when the view height had to be raised to the minimum, otherwise 0. The numbered steps
// must keep their order, since later ones read fields written by earlier ones.
int update_view_transform(int flags) {
  ViewportRecord* vp = current();
  if (!vp) return 0;
  if (sheet_view_in_sheet_mode(vp)) flags &= ~kViewAllowVirtualScreen;
  const int pw = view_pixel_width(*vp), ph = view_pixel_height(*vp);
  // 1. and 2.
  const int virtual_screen = (flags & kViewAllowVirtualScreen) && vp->fast_zoom && !perspective(*vp) &&
                             vp->virtual_width > 0 && vp->virtual_height > 0;
  vp->virtual_screen_coords = static_cast<int16_t>(virtual_screen);
  // scaling_size is the number of integers across the window: those of the virtual screen here,
  // plain pixels otherwise.
  if (virtual_screen && vp->view_kind < 2) {
    vp->scaling_size[0] = vp->virtual_width;
    vp->scaling_size[1] = vp->virtual_height;
  } else {
    vp->scaling_size[0] = pw;
    vp->scaling_size[1] = ph;
  }
  // 3. The minimum height.
  const double m = math_max(math_max(math_fabs(vp->view_centre[0]), math_fabs(vp->view_centre[1])) * kMinHeightFactor,
                            kMinHeightFloor);
  int result = 0;
  // The negated comparison also replaces a NaN height. With a centre coordinate of 1000, m is
  // 1e-9, so a view 500 pixels high is at least 5e-7 high.
  if (!(flags & kViewKeepHeight) && !(vp->view_height >= m * ph)) {
    vp->view_height = m * ph;
    result = -1;
  }
  // 4. The virtual view.
  if (flags & kViewKeepVirtual) {
    // Stored as height, centre x, centre y, the order of a view window. A later call with a
    // restore or scale flag reads it in step 5.
    vp->saved_virtual_view[0] = vp->virtual_view_height;
    vp->saved_virtual_view[1] = vp->virtual_centre[0];
    vp->saved_virtual_view[2] = vp->virtual_centre[1];
  } else {
    vp->virtual_view_height = vp->view_height;
    vp->virtual_centre[0] = vp->view_centre[0];
    vp->virtual_centre[1] = vp->view_centre[1];
  }
  // 5. The virtual screen's window.
  int ratio = 1;
  if (virtual_screen) {
    TR_ASSERT(vp->view_kind < 3);
    // Integer division, the smaller axis deciding: a virtual screen of 32000 x 32000 over 800 x
    // 600 pixels gives 40 and 53, so the ratio is 40.
    const int rx = vp->virtual_width / pw, ry = vp->virtual_height / ph;
    ratio = rx < ry ? rx : ry;
    if (ratio < 1) ratio = 1;
    // The saved virtual view is taken only when one was saved and it holds the visible window:
    // a virtual screen that did not would put the view's integers outside it.
    bool from_saved = false;
    if ((flags & (kViewScaleSavedVirtual | kViewRestoreSavedVirtual)) && vp->saved_virtual_view[0] > 0.0) {
      // Scaling multiplies the saved height by the ratio; restoring takes it as it is. Either way
      // the result must still hold the visible box below.
      const double height = (flags & kViewScaleSavedVirtual) ? ratio * vp->saved_virtual_view[0] : vp->saved_virtual_view[0];
      double box[4];
      view_box(*vp, box);
      const double half_w = height * vp->aspect_ratio / 2.0, half_h = height / 2.0;
      const double cx = vp->saved_virtual_view[1], cy = vp->saved_virtual_view[2];
      if (box[0] >= cx - half_w && box[1] <= cx + half_w && box[2] >= cy - half_h && box[3] <= cy + half_h) {
        vp->virtual_view_height = height;
        vp->virtual_centre[0] = cx;
        vp->virtual_centre[1] = cy;
        from_saved = true;
      }
    }
    if (!from_saved) {
      // The square root shares the spare integers between room around the view and fineness inside
      // it. A ratio of 16 makes the virtual view 4 times as high and leaves about 4 integers for
      // each pixel.
      vp->virtual_view_height *= math_sqrt(static_cast<double>(ratio));
      double extents[4];
      if (drawing_extents_window(extents, vp->aspect_ratio)) {
        // The window covering both the visible window and the drawing.
        double box[4];
        view_box(*vp, box);
        const double min_x = math_min(box[0], extents[1] - extents[3] / 2.0);
        const double max_x = math_max(box[1], extents[1] + extents[3] / 2.0);
        const double min_y = math_min(box[2], extents[2] - extents[0] / 2.0);
        const double max_y = math_max(box[3], extents[2] + extents[0] / 2.0);
        // High enough for both directions: the width is turned into the height it needs at this
        // aspect.
        double height = math_max(max_y - min_y, (max_x - min_x) / vp->aspect_ratio);
        if (vp->virtual_width > kWideVirtualScreen) height *= kWideCoverFactor;
        // The covering window is taken only when it is no higher than the square-root choice, so a
        // large drawing cannot make the integers coarser.
        if (height <= vp->virtual_view_height) {
          vp->virtual_view_height = height;
          vp->virtual_centre[0] = (min_x + max_x) / 2.0;
          vp->virtual_centre[1] = (min_y + max_y) / 2.0;
        }
      }
    }
    // Repeats the minimum per integer instead of per pixel, because a virtual screen has more
    // steps than the view has pixels.
    if (vp->virtual_view_height < m * vp->scaling_size[1]) vp->virtual_view_height = m * vp->scaling_size[1];
  }
  // 6.
  if (flags & kViewKeepHeight) {
    // Uses the aspect stored by the other branch, so an earlier call without kViewKeepHeight must
    // have set it.
    set_virtual_screen_window(vp->virtual_aspect);
  } else {
    set_virtual_screen_window(vp->aspect_ratio);
    vp->virtual_aspect = (vp->screen_window[1] - vp->screen_window[0]) / vp->virtual_view_height;
  }
  // 7. The margin.
  const double a = math_max(m * kMarginMinimumFactor, vp->view_height * kViewMarginFactor);
  const double sw = vp->screen_window[1] - vp->screen_window[0], sh = vp->screen_window[3] - vp->screen_window[2];
  // Scales the side margin so that the widened window keeps its shape: 200 x 100 with a = 1 gets b
  // = 2 and becomes 204 x 102, still 2 to 1.
  const double b = sh > 0.0 ? a * (sw / sh) : a;
  vp->view_left = vp->screen_window[0] - b;
  vp->view_right = vp->screen_window[1] + b;
  vp->view_lower = vp->screen_window[2] - a;
  vp->view_upper = vp->screen_window[3] + a;
  // 8. The scales.
  vp->units_per_integer[0] = (vp->view_right - vp->view_left) / vp->scaling_size[0];
  vp->units_per_integer[1] = (vp->view_upper - vp->view_lower) / vp->scaling_size[1];
  // Reciprocals of the two values above. world_to_pixel multiplies by these and pixel_to_view by
  // the others, so they must change together.
  vp->integer_scale_x = 1.0 / vp->units_per_integer[0];
  vp->integer_scale_y = 1.0 / vp->units_per_integer[1];
  // 9. and 10.
  virtual_window_from_view();
  // Reads the virtual_window just written. A view that needs clipping keeps its former integer
  // window, which is why units_per_pixel and the curve resolution are also set below.
  if (!vp->clip_needed) integer_window_from_view();
  else TR_ASSERT(!virtual_screen);
  vp->units_per_pixel[0] = (vp->virtual_window[1] - vp->virtual_window[0]) / pw;
  vp->units_per_pixel[1] = (vp->virtual_window[3] - vp->virtual_window[2]) / ph;
  update_curve_resolution();
  // The ratio is still 1 here, so without a virtual screen one integer is one pixel.
  if (!virtual_screen) vp->virtual_to_pixel = ratio;
  // 11.
  if (!(flags & kViewNoDriverUpdate) && g_view_window_hook) g_view_window_hook(virtual_screen ? 0 : 1);
  return result;
}

// The window is height, centre x, centre y. The result is that of update_view_transform, -1 for a
// height raised to the minimum.
int set_view_window(const double window[3], int flags) {
  ViewportRecord* vp = current();
  if (!vp || !window) return 0;
  vp->view_height = window[0];
  vp->view_centre[0] = window[1];
  vp->view_centre[1] = window[2];
  return update_view_transform(flags);
}

// With keep 0 the view shows the limits; otherwise it is adjusted only if the aspect differs from
// the last one seen. The transform is updated in either case.
void fit_view_to_window(int keep) {
  ViewportRecord* vp = current();
  if (!vp) return;
  const double aspect = vp->aspect_ratio;
  const SpaceSettings& space = sheet_view_in_sheet_mode(vp) ? g_sheet_space : g_model_space;
  if (!keep) {
    TR_ASSERT(aspect > 0.0);
    const double width = space.limits_max[0] - space.limits_min[0];
    const double height = space.limits_max[1] - space.limits_min[1];
    // The limits' lower-left corner lands on the view's. Limits of 420 x 297 from the origin at
    // aspect 1 give a height of 420 and the centre (210, 210).
    vp->view_height = aspect > 0.0 ? math_max(width / aspect, height) : height;
    vp->view_centre[0] = space.limits_min[0] + vp->view_height * aspect / 2.0;
    vp->view_centre[1] = space.limits_min[1] + vp->view_height / 2.0;
  } else if (g_last_screen_aspect > 0.0 && aspect != g_last_screen_aspect) {
    vp->saved_virtual_view[0] = vp->view_height;
    vp->saved_virtual_view[1] = vp->view_centre[0];
    vp->saved_virtual_view[2] = vp->view_centre[1];
    // The lower-left corner under the previous aspect stays where it is.
    const double left = vp->view_centre[0] - vp->view_height * g_last_screen_aspect / 2.0;
    const double lower = vp->view_centre[1] - vp->view_height / 2.0;
    // A narrower view grows in height to keep its width: from aspect 2 to 1, a height of 10
    // becomes 20 and the width stays 20. A wider view keeps its height and shows more at the
    // right.
    if (aspect < g_last_screen_aspect) vp->view_height *= g_last_screen_aspect / aspect;
    vp->view_centre[0] = left + vp->view_height * aspect / 2.0;
    vp->view_centre[1] = lower + vp->view_height / 2.0;
  }
  g_last_screen_aspect = aspect;
  update_view_transform(kViewAllowVirtualScreen);
}

// Writes the visible window in any case. The result is 0 only if that window lies inside the
// margined one and the integer window has the view's pixel size; update_view_transform ignores it.
int virtual_window_from_view() {
  ViewportRecord* vp = current();
  if (!vp) return -1;
  view_box(*vp, vp->virtual_window);
  const double* w = vp->virtual_window;
  const bool inside = w[0] >= vp->view_left && w[1] <= vp->view_right && w[2] >= vp->view_lower && w[3] <= vp->view_upper;
  const bool matches = vp->window_width == view_pixel_width(*vp) && vp->window_height == view_pixel_height(*vp);
  return inside && matches ? 0 : -1;
}

// Needs virtual_window, the margins and the scales to be current, so it runs after those steps.
void integer_window_from_view() {
  ViewportRecord* vp = current();
  if (!vp) return;
  const double* w = vp->virtual_window;
  int32_t x0, y0, x1, y1;
  world_to_pixel(w[0], w[2], &x0, &y0);
  world_to_pixel(w[1], w[3], &x1, &y1);
  TR_ASSERT(x0 < x1 && y0 < y1);
  const int pw = view_pixel_width(*vp), ph = view_pixel_height(*vp);
  if (vp->virtual_screen_coords) {
    TR_ASSERT(x0 >= 0 && y0 >= 0 && x1 < vp->virtual_width && y1 < vp->virtual_height);
  } else {
    // The margin makes this hold: at 640 pixels the right corner falls just below 640 and
    // truncates to 639. Without it the corner would land on 640.
    TR_ASSERT(x0 == 0 && y0 == 0 && x1 == pw - 1 && y1 == ph - 1);
  }
  vp->window_left = x0;
  vp->window_right = x1;
  vp->window_lower = y0;
  vp->window_upper = y1;
  vp->window_width = x1 - x0 + 1;
  vp->window_height = y1 - y0 + 1;
  // Pixels for each integer, later used to map replayed integers to the view: 640 pixels over a
  // window of 2560 integers give 0.25.
  vp->virtual_x_factor = static_cast<double>(pw) / vp->window_width;
  vp->virtual_y_factor = static_cast<double>(ph) / vp->window_height;
  const double rx = static_cast<double>(vp->window_width) / pw, ry = static_cast<double>(vp->window_height) / ph;
  vp->virtual_to_pixel = math_min(rx, ry);
  vp->units_per_pixel[0] = (w[1] - w[0]) / pw;
  vp->units_per_pixel[1] = (w[3] - w[2]) / ph;
  update_curve_resolution();
}

// Lengths here are in display units. The step starts from the size of a pixel, is divided by the
// resolution setting, and is then held to at least one integer step.
void update_curve_resolution() {
  ViewportRecord* vp = current();
  if (!vp) return;
  const double upi = vp->units_per_integer[0];
  double first = vp->units_per_pixel[0];
  // A setting of 100 leaves one pixel and 1000 gives a tenth of it; a setting below 1 changes
  // nothing.
  if (vp->resolution >= 1) first = first / vp->resolution * kResolutionUnit;
  // Steps finer than one integer would fall on the same coordinate.
  if (first < upi) first = upi;
  double third = first;
  vp->curve_resolution[1] = upi > 0.0 && first / upi > 0.0 ? math_sqrt(first / upi) : 0.0;
  vp->curve_resolution[0] = first > 0.0 ? 1.0 / first : 0.0;
  vp->curve_resolution[2] = third * kThirdResolutionFactor;
  // The third value is also the smallest pattern length that shows in the view.
  vp->smallest_pattern_length = vp->curve_resolution[2];
  // The smallest value over the listed views wins, so the most magnified view decides. 1e50 marks
  // that none was found, and the current view's own value then stands in.
  double smallest = 1e50;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (sheet_view_in_sheet_mode(v)) continue;
    if (v->curve_resolution[2] > 0.0) smallest = math_min(smallest, v->curve_resolution[2]);
  }
  if (smallest == 1e50) smallest = vp->curve_resolution[2] > 0.0 ? vp->curve_resolution[2] : 0.0;
  g_min_pattern_length = smallest;
}

// A nonzero space means the sheet. Each axis gets a scale, origin and size from the recorded
// extents.
void update_space_extents(int space) {
  const SpaceSettings& s = space ? g_sheet_space : g_model_space;
  IndexGrid& grid = space ? g_sheet_index_grid : g_model_index_grid;
  const double recorded_min[3] = {s.extents_min.x, s.extents_min.y, s.extents_min.z};
  const double recorded_max[3] = {s.extents_max.x, s.extents_max.y, s.extents_max.z};
  for (int axis = 0; axis < 3; ++axis) {
    double lo = recorded_min[axis], hi = recorded_max[axis];
    // Limits exist for x and y only; z rests on the recorded extents alone.
    if (axis < 2) {
      lo = math_min(lo, s.limits_min[axis]);
      hi = math_max(hi, s.limits_max[axis]);
    }
    if (lo > hi) {
      lo = -10.0;
      hi = 10.0;
    } else if (lo == hi) {
      // Keeps the extent above zero, as the scale divides by it: 5 becomes 5 plus or minus 5e-6,
      // and 0 becomes plus or minus 1e-10.
      const double widen = math_max(math_fabs(lo) * kZeroExtentFactor, 1e-10);
      lo -= widen;
      hi += widen;
    }
    // A NaN fails both comparisons above, so it needs its own test.
    if (!(lo == lo) || !(hi == hi)) {
      // Not a number: nothing known of this axis.
      lo = -10.0;
      hi = 10.0;
    }
    // Keeps huge limits from making the grid too coarse for the drawing: with recorded extents up
    // to 100 the limits count to 1e8 at most.
    const double bound = kCoordinateBoundFactor * math_max(math_max(math_fabs(recorded_min[axis]), math_fabs(recorded_max[axis])), 1.0);
    lo = held_coordinate(math_max(lo, -bound));
    hi = held_coordinate(math_min(hi, bound));
    const double extent = hi - lo;
    // Extents of 0 to 100 give an origin of -50 and a size of 200, so a box somewhat outside them
    // still fits the grid.
    grid.scale[axis] = kIndexRange / (extent * (1.0 + 2.0 * kGridWidening));
    grid.origin[axis] = lo - extent * kGridWidening;
    grid.size[axis] = kIndexRange / grid.scale[axis];
  }
  // Called after all three axes are done, so the hook sees a complete grid.
  if (g_index_grid_hook) g_index_grid_hook(space);
}

// Fills height, centre x, centre y, width and returns 1. On 0 the window is untouched, and the
// caller goes on without the drawing's extents.
int drawing_extents_window(double window[4], double aspect) {
  ViewportRecord* vp = current();
  if (!vp || !window) return 0;
  const SpaceSettings& s = sheet_view_in_sheet_mode(vp) ? g_sheet_space : g_model_space;
  Box3 box = {s.extents_min, s.extents_max};
  // A minimum above its maximum marks empty extents. The limits then stand in, with a depth as
  // large as their longer side.
  if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
    const double lw = s.limits_max[0] - s.limits_min[0], lh = s.limits_max[1] - s.limits_min[1];
    if (lw > 0.0 && lh > 0.0) {
      const double half = math_max(lw, lh) / 2.0;
      box = {{s.limits_min[0], s.limits_min[1], -half}, {s.limits_max[0], s.limits_max[1], half}};
    } else {
      box = {{0.0, 0.0, 0.0}, {10.0, 10.0, 10.0}};
    }
  }
  // Extents beyond what a view can span (infinite ones among them) count from the largest
  // coordinate; a box that is not a number is no box.
  for (double* c : {&box.min.x, &box.min.y, &box.min.z, &box.max.x, &box.max.y, &box.max.z}) {
    if (!(*c == *c)) return 0;
    *c = held_coordinate(*c);
  }
  double min_x = HUGE_VAL, max_x = -HUGE_VAL, min_y = HUGE_VAL, max_y = -HUGE_VAL;
  // The bits of i choose the corner: 5 is max x, min y, max z. A turned view can put any of the
  // eight at the edge.
  for (int i = 0; i < 8; ++i) {
    Point3 corner = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
    transform_point(corner, corner, vp->world_to_display, 1);
    if (perspective(*vp)) {
      // One corner at or past the front limit has no usable projection, so the whole window is
      // given up.
      if (!(corner.z < vp->front_limit)) return 0;
      perspective_divide(corner);
    }
    min_x = math_min(min_x, corner.x);
    max_x = math_max(max_x, corner.x);
    min_y = math_min(min_y, corner.y);
    max_y = math_max(max_y, corner.y);
  }
  double width = max_x - min_x, height = max_y - min_y;
  if (aspect != 0.0) {
    // Enlarges one side to match the aspect, from the lower-left corner: 30 x 10 at aspect 2
    // becomes 30 x 15. An aspect of 0 keeps the tight box.
    height = math_max(width / aspect, height);
    width = aspect * height;
  }
  window[0] = height;
  window[1] = min_x + width / 2.0;
  window[2] = min_y + height / 2.0;
  window[3] = width;
  return 1;
}

// Gives integers of the scaling size, which are pixels only without a virtual screen. With no
// current view the outputs are not written.
void world_to_pixel(double x, double y, int32_t* px, int32_t* py) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  *px = truncate_to_int((x - vp->view_left) * vp->integer_scale_x);
  *py = truncate_to_int((y - vp->view_lower) * vp->integer_scale_y);
}

// Like world_to_pixel, but a result of -1 tells that a coordinate did not fit. Both axes are still
// written, and a NaN counts as too large.
int world_to_pixel_clamped(double x, double y, int32_t* px, int32_t* py) {
  const ViewportRecord* vp = current();
  if (!vp) return -1;
  const double v[2] = {(x - vp->view_left) * vp->integer_scale_x, (y - vp->view_lower) * vp->integer_scale_y};
  int32_t* out[2] = {px, py};
  int result = 0;
  for (int i = 0; i < 2; ++i) {
    if (!(v[i] < 2147483647.0)) {
      *out[i] = vp->clip_needed ? -1 : INT32_MAX;
      result = -1;
    } else if (!(v[i] > -2147483648.0)) {
      *out[i] = vp->clip_needed ? static_cast<int32_t>(v[i] != v[i] ? -1 : INT32_MIN) : INT32_MIN;
      result = -1;
    } else {
      *out[i] = static_cast<int32_t>(v[i]);
    }
  }
  return result;
}

// Goes back from an integer to a point within its cell, so it undoes world_to_pixel only to the
// nearest cell.
void pixel_to_view(int32_t px, int32_t py, double* x, double* y) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  *x = (px + kPixelCentreOffset) * vp->units_per_integer[0] + vp->view_left;
  *y = (py + kPixelCentreOffset) * vp->units_per_integer[1] + vp->view_lower;
}

// An inverted box: the first extend_box with ordinary coordinates replaces both corners.
void reset_box(Box3& box) {
  box.min = {1e20, 1e20, 1e20};
  box.max = {-1e20, -1e20, -1e20};
}

void extend_box(Box3& box, const Box3& other) {
  box.min = {math_min(box.min.x, other.min.x), math_min(box.min.y, other.min.y), math_min(box.min.z, other.min.z)};
  box.max = {math_max(box.max.x, other.max.x), math_max(box.max.y, other.max.y), math_max(box.max.z, other.max.z)};
}

void box_to_index_region(const IndexGrid& grid, const Box3& box, int32_t region[6]) {
  const double values[6] = {box.min.x - grid.origin[0], box.min.y - grid.origin[1], box.min.z - grid.origin[2],
                            box.max.x - grid.origin[0], box.max.y - grid.origin[1], box.max.z - grid.origin[2]};
  for (int i = 0; i < 6; ++i) {
    // Checked for all six values before a region is written. One value outside, or a NaN, gives
    // the whole range rather than a cut box, so the region never misses part of the box.
    if (!(values[i] >= 0.0 && values[i] <= grid.size[i % 3])) {
      for (int k = 0; k < 6; ++k) region[k] = g_default_index_region[k];
      return;
    }
  }
  for (int i = 0; i < 6; ++i) {
    double scaled = values[i] * grid.scale[i % 3];
    if (!(scaled >= 0.0)) scaled = 0.0;  // also a grid of no scale (not a number)
    // A value exactly at the grid's size scales to kIndexRange, one past the last index.
    if (scaled > kIndexRange - 1.0) scaled = kIndexRange - 1.0;
    region[i] = static_cast<int32_t>(scaled);
  }
}

// Turns a display rectangle into an index region: the grid's corners give the depth range, and the
// rectangle at both depths is then taken back to world coordinates.
void projected_box_extents(double x1, double y1, double x2, double y2, int32_t region[6]) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  const bool sheet = !g_tiled_mode && vp == &g_sheet_viewport;
  const IndexGrid& grid = sheet ? g_sheet_index_grid : g_model_index_grid;
  double zmin = 1e100, zmax = -1e100;
  for (int i = 0; i < 8; ++i) {
    Point3 c = {grid.origin[0] + ((i & 1) ? grid.size[0] : 0.0), grid.origin[1] + ((i & 2) ? grid.size[1] : 0.0),
                grid.origin[2] + ((i & 4) ? grid.size[2] : 0.0)};
    transform_point(c, c, vp->world_to_display, 1);
    zmin = math_min(zmin, c.z);
    zmax = math_max(zmax, c.z);
  }
  // Clipping narrows the depth. In perspective the front limit is needed in any case, to keep the
  // depth short of the eye.
  if (vp->view_mode & (kViewModePerspective | kViewModeFrontClip)) zmax = math_min(zmax, vp->front_limit);
  if (vp->view_mode & kViewModeBackClip) zmin = math_max(zmin, vp->back_limit);
  TR_ASSERT(vp->display_to_world_valid & kMatrixValid);
  Box3 world;
  reset_box(world);
  for (int i = 0; i < 8; ++i) {
    Point3 c = {(i & 1) ? x2 : x1, (i & 2) ? y2 : y1, (i & 4) ? zmax : zmin};
    // The depths are still undivided, as undo_perspective_divide requires, so this comes before
    // the transformation to world.
    if (perspective(*vp)) undo_perspective_divide(c);
    transform_point(c, c, vp->display_to_world, 1);
    Box3 one = {c, c};
    extend_box(world, one);
  }
  box_to_index_region(grid, world, region);
}

void update_perspective() {
  ViewportRecord* vp = current();
  if (!vp) return;
  double aspect = vp->aspect_ratio;
  // With tiled mode off, a view other than the sheet takes its aspect from its share of the
  // screen, and keeps aspect_ratio if that has no area.
  if (g_tiled_mode == 0 && vp != &g_sheet_viewport) {
    const double w = (vp->screen_fraction[2] - vp->screen_fraction[0]) * vp->screen_width;
    const double h = (vp->screen_fraction[3] - vp->screen_fraction[1]) * vp->screen_height;
    if (w > 0.0 && h > 0.0) aspect = w / h;
  }
  const double distance = vec_length(vp->view_direction);
  vp->perspective_distance = distance;
  // The negated test also catches a NaN lens length.
  if (!(vp->lens_length >= kLensMinimum)) vp->lens_length = kLensMinimum;
  if (vp->lens_length > kLensMaximum) vp->lens_length = kLensMaximum;
  double projection = math_sqrt(aspect * aspect + 1.0) * vp->lens_length / kFilmDiagonal;
  if (distance > 0.0 && (projection > distance * kProjectionRatio || projection * kProjectionRatio < distance)) {
    // Height and projection distance change by the same factor, so the angle of view stays. With
    // distance 1000 and projection 2, a height of 1 becomes 500 and the target depth 0.
    vp->view_height *= distance / projection;
    projection = distance;
  }
  vp->projection_distance = projection;
  // The depth at which perspective_factor is 1, so points there keep their display x and y.
  vp->target_depth = distance - projection;
  TR_ASSERT(!(vp->target_depth > distance * kEyeFactor));
  const double eye_limit = distance * kEyeFactor;
  // Without the flag the front limit is the eye limit. With it, a perspective view takes the
  // nearer-to-target of clip and eye limit, and a parallel view takes the clip alone.
  if (!(vp->view_mode & kViewModeFrontClipNotAtEye))
    vp->front_limit = eye_limit;
  else if (perspective(*vp))
    vp->front_limit = math_min(vp->front_clip, eye_limit);
  else
    vp->front_limit = vp->front_clip;
  // Otherwise back_limit keeps its old value, so readers test the mode bit first.
  if (vp->view_mode & kViewModeBackClip) vp->back_limit = vp->back_clip;
}

// With distance 10 and projection 5, z = 5 gives 1 and z = 0 gives 0.5. At the eye itself the
// result is 1 instead of a division by zero.
double perspective_factor(double z) {
  const ViewportRecord* vp = current();
  if (!vp) return 1.0;
  const double depth = vp->perspective_distance - z;
  return depth != 0.0 ? vp->projection_distance / depth : 1.0;
}

void perspective_divide(Point3& point) {
  const ViewportRecord* vp = current();
  if (!vp) return;
  // A point clipped onto the front plane at the eye limit lies on it: the divide is finite there.
  TR_ASSERT(point.z <= vp->perspective_distance * kEyeFactor);
  const double f = perspective_factor(point.z);
  point.x *= f;
  point.y *= f;
  // Depth shrinks about the target depth: with distance 10, projection 5 and target depth 5, z = 0
  // becomes 2.5. The factor must be computed first, from the undivided z.
  point.z = f * (point.z - vp->target_depth) + vp->target_depth;
}

// Restores x and y only. The point's z must be the depth before the divide, not the one
// perspective_divide leaves.
void undo_perspective_divide(Point3& point) {
  const double f = perspective_factor(point.z);
  if (f == 0.0) return;
  point.x /= f;
  point.y /= f;
}

void perspective_divide_points(Point3* points, int count) {
  const ViewportRecord* vp = current();
  if (!vp || !points || !perspective(*vp)) return;
  for (int i = 0; i < count; ++i) perspective_divide(points[i]);
}

// Returns 0 and leaves out alone for a point at or past the eye limit. In a parallel view the
// point is copied unchanged.
int project_point_if_visible(const Point3& in, Point3& out) {
  const ViewportRecord* vp = current();
  if (!vp || !perspective(*vp)) {
    out = in;
    return 1;
  }
  if (!(in.z < vp->perspective_distance * kEyeFactor)) return 0;
  out = in;
  perspective_divide(out);
  return 1;
}

// Keeps the display x and y but moves the point to where the perspective factor is 1, so a later
// divide leaves it in place.
void move_point_to_target_depth(Point3& point) {
  const ViewportRecord* vp = current();
  if (!vp || !perspective(*vp)) return;
  Point3 d;
  normal_to_display_point(point, d);
  d.z = vp->target_depth;
  display_to_normal_point(d, point);
}

// Drops both hooks too, so whoever set them must set them again after a reset.
void reset_view_transform_state() {
  g_model_index_grid = {{0, 0, 0}, {kIndexRange, kIndexRange, kIndexRange}, {1, 1, 1}};
  g_sheet_index_grid = g_model_index_grid;
  g_min_pattern_length = 0.0;
  g_view_window_hook = nullptr;
  g_index_grid_hook = nullptr;
  g_last_screen_aspect = 0.0;
}
TR_REGISTER_STATE_RESET(reset_view_transform_state, kResetRankProgram)

}  // namespace tracery
