#pragma once
// The grid: dots on the current coordinate system's XY plane at its elevation, aligned with the
// snap rotation and base, spaced by the grid spacing (or the snap spacing, or a fraction of the
// drawing limits), drawn in a view whose grid is on. It is not part of the drawing. When the
// dots would be too close on the screen, the view is seen edge-on, the spacing is lopsided or
// the region immensely large, one of messages 185:1..3 is printed instead, once per view size.
//
// The grid works on a GridView that the caller fills from its view (the grid values in
// GridSettings, named as in the view record, and the mappings between display coordinates, the
// grid plane and device pixels), and it draws and reports through GridOutput;
// display/view_overlays.h fills them from a view record and the view's transformation.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// The grid values a view keeps.
struct GridSettings {
  std::int16_t grid_on = 0;
  std::int16_t snap_style = 0;  // 1 isometric
  double snap_angle = 0.0;
  double snap_base[2] = {0.0, 0.0};
  double snap_spacing[2] = {1.0, 1.0};
  double grid_spacing[2] = {0.0, 0.0};  // 0: the snap spacing
  // The effective spacings (written by the grid) and the units per integer unit at which a
  // grid message was last shown (-1: none pending).
  double grid_values[3] = {0.0, 0.0, -1.0};
  std::int16_t grid_drawn = 0;
};

// What the grid reads of the view and its transformation.
struct GridView {
  GridSettings* settings = nullptr;
  int perspective = 0;
  double units_per_pixel[2] = {1.0, 1.0};
  double units_per_integer_unit = 1.0;
  // The virtual window in display coordinates: minimum and maximum x, minimum and maximum y.
  double virtual_window[4] = {0.0, 0.0, 0.0, 0.0};
  int pixel_size[2] = {0, 0};
  // The drawing limits of the space the view shows (minimum and maximum x, minimum and maximum
  // y); they bound the grid when the current coordinate system is the world.
  double limits[4] = {0.0, 12.0, 0.0, 9.0};
  int coordsys_is_world = 1;
  double plane_z = 0.0;  // the elevation less the user frame's z offset
  // The current coordinate system's Z axis as a display direction.
  Vector3 plane_normal_display = {0.0, 0.0, 1.0};
  // The point of the grid plane (x, y of the current coordinate system) that the display
  // position (x, y) shows: 0, or -1 when its view ray does not meet the plane.
  int (*display_to_plane)(void* context, double x, double y, double plane_z, double* u, double* v) = nullptr;
  // The device pixel (relative to the view) of a point of the grid plane.
  void (*plane_to_pixel)(void* context, double u, double v, double plane_z, int* px, int* py) = nullptr;
  void* context = nullptr;
};

struct GridOutput {
  void (*dot)(void* context, int x, int y) = nullptr;
  // Non-zero stops the grid (asked before each row).
  int (*poll_cancel)() = nullptr;
  // Prints message 185:id.
  void (*message)(void* context, int id) = nullptr;
  // Records the grid setting before it changes (undo), and redisplays the view.
  void (*record_undo)(void* context, std::int16_t* field) = nullptr;
  void (*redisplay)(void* context) = nullptr;
  void* context = nullptr;
};

// The spacings' constants: a spacing taken from the limits is this fraction of them, and used
// only above the minimum; dots closer than kGridMinPixels pixels are too dense; a spacing ratio
// outside the aspect bounds is lopsided; a pixel smaller than kGridMinExtent of the largest
// coordinate is beyond the precision of the coordinates.
inline constexpr double kGridLimitsFraction = 0.1;
inline constexpr double kGridMinSpacing = 1e-10;
inline constexpr double kGridMinPixels = 3.0;
inline constexpr double kGridAspectHigh = 100.0;
inline constexpr double kGridAspectLow = 0.01;
inline constexpr double kGridMinExtent = 1e-13;

// Messages of group 185.
inline constexpr int kGridMessageGroup = 185;
inline constexpr int kGridTooDense = 1;
inline constexpr int kGridLopsided = 2;
inline constexpr int kGridTooLarge = 3;

double grid_spacing_x(const GridView& view);
double grid_spacing_y(const GridView& view);

// Results of draw_grid.
inline constexpr int kGridNotShown = 0;   // off, already drawn, perspective, or waiting
inline constexpr int kGridDrawn = 1;
inline constexpr int kGridRefused = 2;    // a message said why
inline constexpr int kGridCancelled = 3;  // a user break stopped it between rows

// While bit 0 is set (the 3D view command runs) draw_grid only sets bit 1; the command draws
// the grid when it ends. Owned by the 3D view command; here until it exists.
extern std::int16_t g_grid_view_command_state;

// A GridOutput whose dots go to the open display driver's mark-point slot and whose messages
// are printed (no undo and no redisplay entries: the caller adds its own).
GridOutput grid_output_to_display();

// A GridOutput message entry that prints message 185:id on the command line.
void print_grid_message(void* context, int id);

// Draws the grid of the view (nothing when it is off or already drawn).
int draw_grid(GridView& view, const GridOutput& out);
// Switches the grid off (with undo), erasing it when it was drawn.
void turn_grid_off(GridView& view, const GridOutput& out);
// Prints the message unless it was shown already for the view's present size.
void show_grid_message(GridView& view, const GridOutput& out, int id);

void reset_grid_display_state();

}  // namespace tracery
