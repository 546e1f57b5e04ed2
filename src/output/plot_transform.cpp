/*
 * Turns plot settings and a set of candidate areas into the window, scale, size, origin and device
 * steps of one plot. The area is picked first, then turned, scaled, cut to paper, shifted by the
 * origin, and held to the device's area and coordinate range. Each stage works on the window and
 * size the one before left, so their order matters. A size cut later moves a window edge by the
 * same amount divided by the scale, which keeps window and paper size in step. Named views get
 * their transformation by briefly standing in for the current viewport.
 */
#include "output/plot_transform.h"

#include <cmath>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "drawing/table_kinds.h"

namespace tracery {

namespace {

void copy4(const double* from, double* to) {
  for (int i = 0; i < 4; ++i) to[i] = from[i];
}

constexpr std::int16_t kPlotViewModeBits =
    kViewModePerspective | kViewModeFrontClip | kViewModeBackClip | kViewModeFrontClipNotAtEye;

// The transformation of a named view: worked out as the screen's view transformation does it,
// on a copy of the current viewport that takes the view's direction, target, twist, lens and
// clipping.
PlotView view_of_named_record(const CoreViewRecord& record) {
  // Without a current viewport the copy starts from defaults. Its links are cleared so that it
  // does not point into the viewport lists.
  ViewportRecord copy = g_current_viewport ? *g_current_viewport : ViewportRecord{};
  copy.next_viewport = nullptr;
  copy.next_work = nullptr;
  copy.view_direction = Vector3{record.direction[0], record.direction[1], record.direction[2]};
  copy.target = Point3{record.target[0], record.target[1], record.target[2]};
  copy.twist_angle = record.twist;
  copy.lens_length = record.lensLength;
  copy.front_clip = record.frontClip;
  copy.back_clip = record.backClip;
  copy.view_mode = static_cast<std::int16_t>(record.viewMode & kPlotViewModeBits);
  ViewportRecord* saved = g_current_viewport;
  // The matrices are worked out for whatever the global points at, so it points at the copy for
  // this one call. It must be put back before returning, since the copy is a local.
  g_current_viewport = &copy;
  update_view_matrices();
  g_current_viewport = saved;
  return plot_view_of(copy);
}

}  // namespace

// Copies the derived values as they stand and works nothing out, so the viewport's matrices must
// be up to date beforehand.
PlotView plot_view_of(const ViewportRecord& v) {
  PlotView out;
  out.world_to_display = v.world_to_display;
  out.view_mode = static_cast<std::int16_t>(v.view_mode & kPlotViewModeBits);
  out.perspective_distance = v.perspective_distance;
  out.projection_distance = v.projection_distance;
  out.target_depth = v.target_depth;
  out.front_limit = v.front_limit;
  out.back_limit = v.back_limit;
  return out;
}

int plot_view_is_plain_plan(const PlotView& view) {
  return (view.world_to_display.flags & kMatrixLinearBits) == 0 && (view.view_mode & kViewModePerspective) == 0 ? 1
                                                                                                                : 0;
}

int plot_area_window(const PlotSettings& s, const PlotAreaSources& src, double out[4], int* no_extents) {
  if (no_extents) *no_extents = 0;
  switch (s.area_kind) {
    case 'D': copy4(src.display, out); return 1;
    case 'E':
    extents:
      if (src.has_extents) {
        copy4(src.extents, out);
      } else {
        if (no_extents) *no_extents = 1;
        copy4(src.display, out);
      }
      return 1;
    case 'L':
      // Limits that cannot be used take the whole extents path, so they too may end at the display
      // window with no_extents set.
      if (src.perspective || !src.plan) goto extents;
      copy4(src.limits, out);
      return 1;
    case 'W': plot_window(s, out); return 1;
    case 'V':
      // A view that is gone since it was chosen plots nothing.
      if (!src.has_view) return 0;
      copy4(src.view, out);
      return 1;
    default:
      TR_ASSERT(s.area_kind == 'D' || s.area_kind == 'E' || s.area_kind == 'L' || s.area_kind == 'W' ||
                s.area_kind == 'V');
      return 0;
  }
}

int named_view_window(const char* name, double out[4], PlotView* view) {
  const ObjectId* table = current_table_id(kTableKindView);
  if (!table || !name || !name[0]) return 0;
  CoreViewRecord record;
  if (find_table_record(table, name, &record) < 0) return 0;
  // Written as negated comparisons so that a size that is not a number is refused along with zero
  // and negative ones. A centre of (10, 5) with size 8 x 4 gives the window 6, 3, 14, 7.
  if (!(record.width > 0.0) || !(record.height > 0.0)) return 0;
  out[0] = record.centre[0] - record.width / 2;
  out[1] = record.centre[1] - record.height / 2;
  out[2] = record.centre[0] + record.width / 2;
  out[3] = record.centre[1] + record.height / 2;
  if (view) *view = view_of_named_record(record);
  return 1;
}

void rotate_plot_point(int quarters, double x, double y, double* rx, double* ry) {
  // Only the low two bits count, so 5 turns like 1 and -1 like 3. One quarter takes (2, 1) to (-1,
  // 2).
  switch (quarters & 3) {
    case 1: *rx = -y; *ry = x; return;
    case 2: *rx = -x; *ry = -y; return;
    case 3: *rx = y; *ry = -x; return;
    default: *rx = x; *ry = y; return;
  }
}

namespace {

// A count of device steps within the device's coordinate range; stored settings of extreme
// values (a step size beyond the range, numbers that are not finite) give 0 or the range's end
// instead of a number an int cannot hold.
std::int32_t device_steps(double value) {
  if (!(value > 0.0)) return 0;
  return value >= kLargestDeviceCoordinate ? static_cast<std::int32_t>(kLargestDeviceCoordinate)
                                           : static_cast<std::int32_t>(value);
}

}  // namespace

int compute_plot_transform(PlotSettings& s, const PlotAreaSources& src, int mode, int measure, PlotGeometry* g) {
  PlotGeometry r;
  // A named view plots as that view shows the drawing, any other area as the current view.
  const bool named = s.area_kind == 'V' && src.has_view;
  r.view = named ? src.named_view : src.display_view;
  const int perspective = named ? (r.view.view_mode & kViewModePerspective) != 0 : src.perspective;
  double a[4] = {};
  // With no window the geometry goes out with scale and sizes 0, and the settings stay unchanged
  // even when measuring.
  if (!plot_area_window(s, src, a, &r.no_extents)) {
    *g = r;
    return 0;
  }
  // Rotation: the window's corners through the turned frame, ordered again.
  r.quarters = plot_rotation_quarters(s);
  double cx[4], cy[4];
  const double px[4] = {a[0], a[2], a[2], a[0]}, py[4] = {a[1], a[1], a[3], a[3]};
  // The window 0, 0, 10, 5 turned by one quarter spans x -5 to 0 and y 0 to 10. Turning swaps
  // which corner is lowest, hence the minimum and maximum over all four.
  for (int i = 0; i < 4; ++i) rotate_plot_point(r.quarters, px[i], py[i], &cx[i], &cy[i]);
  double x1 = std::fmin(std::fmin(cx[0], cx[1]), std::fmin(cx[2], cx[3]));
  double x2 = std::fmax(std::fmax(cx[0], cx[1]), std::fmax(cx[2], cx[3]));
  double y1 = std::fmin(std::fmin(cy[0], cy[1]), std::fmin(cy[2], cy[3]));
  double y2 = std::fmax(std::fmax(cy[0], cy[1]), std::fmax(cy[2], cy[3]));

  // Scale.
  double l;
  const bool given = (s.flags & kPlotScaleGiven) && !perspective && s.scale_drawing > 0.0;
  if ((s.flags & kPlotScaleGiven) && perspective) r.flags |= kPlotScaleNotUsed;
  if (given) {
    l = s.scale_plotted / s.scale_drawing;
  } else {
    // The start value gives way to the first direction that has a length, so a window of no width
    // is fitted by height alone. A 20 x 20 window on 10 x 5 paper gets the smaller of 0.5 and
    // 0.25.
    l = 1e40;
    if (x2 > x1) l = s.plot_width / (x2 - x1);
    if (y2 > y1) l = std::fmin(l, s.plot_height / (y2 - y1));
  }
  r.scale = l;

  // Plot size, cut to the paper: the cut side keeps the plot's corner for the rotation.
  const int q = r.quarters;
  double w = (x2 - x1) * l, h = (y2 - y1) * l;
  // At scale 1 a window 20 wide on paper 10 wide keeps 10 units: the low end normally, the high
  // end for two or three quarters.
  if (w > s.plot_width) {
    w = s.plot_width;
    if (q == 2 || q == 3) x1 = x2 - w / l;
    else x2 = x1 + w / l;
  }
  if (h > s.plot_height) {
    h = s.plot_height;
    if (q == 1 || q == 2) y1 = y2 - h / l;
    else y2 = y1 + h / l;
  }

  // Origin.
  double ox = s.origin_x, oy = s.origin_y;
  // Uses the size already cut to the paper, so the shift is not negative. A plot 4 wide on paper
  // 10 wide moves by 6 at two quarters.
  if (mode == 2) {
    if (q == 2 || q == 3) ox += s.plot_width - w;
    if (q == 1 || q == 2) oy += s.plot_height - h;
  }
  // A negative origin cuts the plot instead of moving it.
  if (ox < 0.0) {
    // The origin is in paper units and the window in drawing units: -2 at scale 0.5 takes 2 off
    // the width and moves x1 up by 4.
    w += ox;
    x1 -= ox / l;
    ox = 0.0;
  }
  if (oy < 0.0) {
    h += oy;
    y1 -= oy / l;
    oy = 0.0;
  }
  // An origin further below zero than the plot is wide leaves nothing and carries x1 past x2; the
  // minimum size step then sets x2 from x1 again.
  if (w < 0.0) w = 0.0;
  if (h < 0.0) h = 0.0;

  // Device area.
  if (ox + w > s.max_width + kDeviceAreaTolerance || oy + h > s.max_height + kDeviceAreaTolerance) {
    if (s.flags & kPlotClipToArea) {
      w = std::fmin(w, s.max_width - ox);
      h = std::fmin(h, s.max_height - oy);
      x2 = x1 + w / l;
      y2 = y1 + h / l;
      r.flags |= kPlotClippedToArea;
    } else {
      r.flags |= kPlotExceedsArea;
    }
  }

  // Device coordinate range.
  const double sx = s.steps_per_unit_x > 0.0 ? s.steps_per_unit_x : 1.0;
  const double sy = s.steps_per_unit_y > 0.0 ? s.steps_per_unit_y : 1.0;
  if ((ox + w) * sx > kLargestDeviceCoordinate || (oy + h) * sy > kLargestDeviceCoordinate) {
    // The origin is held half a unit short of the range's end so that some width remains. At 1000
    // steps per unit the end is 65.535, so an origin of 70 becomes 65.035 and the width at most
    // 0.5.
    ox = std::fmin(kLargestDeviceCoordinate / sx - 0.5, ox);
    oy = std::fmin(kLargestDeviceCoordinate / sy - 0.5, oy);
    const double nw = std::fmin(w, kLargestDeviceCoordinate / sx - ox);
    const double nh = std::fmin(h, kLargestDeviceCoordinate / sy - oy);
    if (nw < w) { w = nw; x2 = x1 + w / l; }
    if (nh < h) { h = nh; y2 = y1 + h / l; }
    r.flags |= kPlotRangeLimited;
  }

  // Minimum size.
  if (w * sx < kMinimumPlotSteps) {
    w = kMinimumPlotSteps / sx;
    x2 = x1 + w / l;
  }
  if (h * sy < kMinimumPlotSteps) {
    h = kMinimumPlotSteps / sy;
    y2 = y1 + h / l;
  }

  // Must follow every read of the paper size above, because the plot's own size replaces it here.
  // A later call with these settings takes that size as its paper.
  if (measure) {
    s.plot_width = w;
    s.plot_height = h;
  }
  r.window[0] = x1;
  r.window[1] = y1;
  r.window[2] = x2;
  r.window[3] = y2;
  r.width = w;
  r.height = h;
  r.origin_x = ox;
  r.origin_y = oy;
  // Offsets round to the nearest step while sizes are truncated: 12.6 steps give an offset of 13
  // but a size of 12.
  r.offset_x = device_steps(ox * sx + 0.5);
  r.offset_y = device_steps(oy * sy + 0.5);
  TR_ASSERT(r.offset_x < kLargestDeviceCoordinate && r.offset_y < kLargestDeviceCoordinate);
  r.steps_x = device_steps(w * sx);
  r.steps_y = device_steps(h * sy);
  *g = r;
  return r.flags;
}

}  // namespace tracery
