#pragma once
// The geometry of a plot: the area window to plot (display, extents, limits, a stored window),
// the rotation, the scale (given, or the largest that fits the paper), the plot size fitted to
// the paper, the origin and the device's largest area and coordinate range, and the device
// offsets and size in steps that the plot engine maps the window onto. A window is in the
// display frame of the view plotted: the plot shows the drawing as that view's transformation
// shows it on the screen (its direction, twist, target and perspective).
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/viewport_record.h"
#include "output/plot_settings.h"

namespace tracery {

// Result flags.
inline constexpr int kPlotScaleNotUsed = 1;     // perspective view: the scale was fitted
inline constexpr int kPlotExceedsArea = 2;      // larger than the device area, not clipped
inline constexpr int kPlotClippedToArea = 4;
inline constexpr int kPlotRangeLimited = 8;     // limited by the device coordinate range

// The largest device coordinate (steps), the area tolerance and the minimum size in steps.
inline constexpr double kLargestDeviceCoordinate = 65535.0;
inline constexpr double kDeviceAreaTolerance = 1e-4;
inline constexpr double kMinimumPlotSteps = 1.0;

// The view transformation a plot goes through, as a view of the screen has it: the display
// matrix (world to display) and the perspective and clipping values of the view.
struct PlotView {
  TransformMatrix world_to_display = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  std::int16_t view_mode = 0;  // perspective and clipping bits
  double perspective_distance = 0.0;
  double projection_distance = 0.0;
  double target_depth = 0.0;
  double front_limit = 0.0;
  double back_limit = 0.0;
};
// The view transformation of a viewport.
PlotView plot_view_of(const ViewportRecord& viewport);
// 1 when the view looks down the world Z axis without perspective and without a twist (its
// display matrix moves at most).
int plot_view_is_plain_plan(const PlotView& view);

// Where the areas come from: each a window x1, y1, x2, y2 in display coordinates.
struct PlotAreaSources {
  double display[4] = {};  // the current view
  PlotView display_view;   // its transformation
  double extents[4] = {};  // of what the entities draw, seen in the current view
  int has_extents = 0;
  double limits[4] = {};   // the limits where the current view shows them
  int plan = 1;            // the current view is a plain plan view
  int perspective = 0;     // the view is a perspective one
  double view[4] = {};     // the named view of area kind 'V' (when has_view)
  PlotView named_view;     // and its transformation
  int has_view = 0;
};

// The window of the drawing's named view (its centre, width and height in its own display
// frame) and, when view is given, its transformation: 1, or 0 when the drawing has no live
// view of that name.
int named_view_window(const char* name, double out[4], PlotView* view = nullptr);

struct PlotGeometry {
  double window[4] = {};   // the plotted window, rotated frame (x1 <= x2, y1 <= y2)
  double scale = 0.0;      // plotted units per drawing unit
  double width = 0.0;      // plot size in stored units
  double height = 0.0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  int quarters = 0;        // rotation in quarter turns
  std::int32_t offset_x = 0;  // device offsets (steps)
  std::int32_t offset_y = 0;
  std::int32_t steps_x = 0;   // plot size in steps
  std::int32_t steps_y = 0;
  int flags = 0;
  int no_extents = 0;      // extents were asked for but the drawing has none (the display is used)
  PlotView view;           // the view whose display frame the window is in
};

// The area window of the settings' area kind: 1, or 0 for an area kind it cannot give
// (reported by assertion; out stays untouched). The limits are the area only of a plain plan
// view; any other view plots its extents instead.
int plot_area_window(const PlotSettings& s, const PlotAreaSources& sources, double out[4], int* no_extents);

// A point of the display frame turned by the plot's rotation (the view's twist lowered by the
// quarter turns).
void rotate_plot_point(int quarters, double x, double y, double* rx, double* ry);

// Works out the plot geometry for the mode (2 plotting: the origin keeps the plot's corner of
// the paper under rotation). measure non-zero stores the size into the settings' plot width and
// height. Returns the result flags.
int compute_plot_transform(PlotSettings& s, const PlotAreaSources& sources, int mode, int measure, PlotGeometry* out);

}  // namespace tracery
