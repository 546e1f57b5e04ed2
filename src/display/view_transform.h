#pragma once
// The view transformation of the current viewport: from display coordinates (after the view's
// display matrix, display/view_frames.h) to the integers of its virtual screen and its pixels,
// with the perspective divide in between for perspective views. A view with a virtual screen
// maps a window larger than the visible one, so that a zoom or pan inside it is a replay of the
// display files with a new virtual-to-pixel mapping.
//
// All per-view values live in the current ViewportRecord: view height, centre and aspect ratio
// are the truth of what the user sees; the rest is derived here. 2D boxes are stored as
// (minimum x, maximum x, minimum y, maximum y).
#include <cstdint>

#include "foundation/vector3.h"
#include "foundation/viewport_record.h"

namespace tracery {

// Flags of update_view_transform.
constexpr int kViewAllowVirtualScreen = 0x1;
constexpr int kViewKeepHeight = 0x2;         // no minimum height, virtual aspect kept
constexpr int kViewKeepVirtual = 0x4;        // save the virtual view instead of replacing it
constexpr int kViewNoDriverUpdate = 0x8;
constexpr int kViewRestoreSavedVirtual = 0x10;
constexpr int kViewScaleSavedVirtual = 0x20;

// View-mode bits of a viewport record.
constexpr int16_t kViewModePerspective = 0x1;
constexpr int16_t kViewModeFrontClip = 0x2;
constexpr int16_t kViewModeBackClip = 0x4;
constexpr int16_t kViewModeFrontClipNotAtEye = 0x10;

// Lens lengths are kept within these.
constexpr double kLensMinimum = 1e-10;
constexpr double kLensMaximum = 1e10;
// Points at or beyond this fraction of the eye distance are behind the eye.
constexpr double kEyeFactor = 0.999;
// The view window's margin around the virtual-screen window, as a fraction of the view height
// (less than a pixel, so that the visible window maps onto the whole pixel box).
constexpr double kViewMarginFactor = 1e-6;
// pixel_to_view takes the centre of the pixel.
constexpr double kPixelCentreOffset = 0.5;

// A 3D box by its corners.
struct Box3 {
  Point3 min;
  Point3 max;
};

// The index grid of a space: origin, size and scale per axis (box_to_index_region).
struct IndexGrid {
  double origin[3];
  double size[3];
  double scale[3];
};
// Integer range of an index region axis.
constexpr double kIndexRange = 1073741824.0;
extern IndexGrid g_model_index_grid;
extern IndexGrid g_sheet_index_grid;
// The region of a box outside the grid: the whole grid.
extern const int32_t g_default_index_region[6];
// The smallest linetype pattern length that still shows: the least third curve-resolution value
// over the views (the sheet view in sheet mode, which keeps its own, left out); 0 while no view
// has one. Shorter patterns are drawn solid.
extern double g_min_pattern_length;

// Called when the view window of the current viewport changed (no_virtual_screen 1 without a
// virtual screen), unless kViewNoDriverUpdate; installed by the display start.
using ViewWindowHook = void (*)(int no_virtual_screen);
ViewWindowHook set_view_window_hook(ViewWindowHook hook);
// Told when an index grid changed (the spatial index rebuilds its regions).
using IndexGridHook = void (*)(int space);
IndexGridHook set_index_grid_hook(IndexGridHook hook);

// Pixel size of the current view (at least 1).
int view_pixel_width(const ViewportRecord& vp);
int view_pixel_height(const ViewportRecord& vp);

// Recomputes the transform values of the current view. -1 when the view height had to be raised
// to its minimum, else 0.
int update_view_transform(int flags);
// Stores height, centre x and centre y into the current view, then update_view_transform.
int set_view_window(const double window[3], int flags);
// keep 0: the view fits the drawing limits; keep 1: the view keeps its lower-left corner under a
// changed screen aspect.
void fit_view_to_window(int keep);
// 0 when the visible window lies inside the virtual-screen window (no rebuild needed), else -1.
int virtual_window_from_view();
void integer_window_from_view();
void set_virtual_screen_window(double aspect);
void update_curve_resolution();
// The index grid of the space (0 model, 1 sheet) from its extents and limits.
void update_space_extents(int space);
// The window (height, centre x, centre y, width) that shows the whole drawing in the current
// view; 0 in perspective when a corner lies at or behind the front limit.
int drawing_extents_window(double window[4], double aspect);

// Display x, y to virtual-screen integers (truncated).
void world_to_pixel(double x, double y, int32_t* px, int32_t* py);
// The same, refusing values outside the 32-bit range: -1 when one was out of range (then the
// 32-bit extreme, or -1 while the transform kind is set), else 0.
int world_to_pixel_clamped(double x, double y, int32_t* px, int32_t* py);
// Virtual-screen integers to display x, y (the centre of the integer cell).
void pixel_to_view(int32_t px, int32_t py, double* x, double* y);

void reset_box(Box3& box);
void extend_box(Box3& box, const Box3& other);
// The region (min x, y, z, max x, y, z) of a world box in an index grid, or the default region.
void box_to_index_region(const IndexGrid& grid, const Box3& box, int32_t region[6]);
// The index region of the world box that the display rectangle covers in the current view.
void projected_box_extents(double x1, double y1, double x2, double y2, int32_t region[6]);

void update_perspective();
double perspective_factor(double z);
void perspective_divide(Point3& point);
// Undoes the divide of x and y for a point whose z is its display depth before the divide.
void undo_perspective_divide(Point3& point);
void perspective_divide_points(Point3* points, int count);
// 1 with out the (divided) point when it lies in front of the eye, else 0.
int project_point_if_visible(const Point3& in, Point3& out);
// In perspective, moves a normal-frame point to the target depth of the view.
void move_point_to_target_depth(Point3& point);

void reset_view_transform_state();

}  // namespace tracery
