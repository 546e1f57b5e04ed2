#pragma once
// The entries through which the display hands its output to an output device (hidden-line
// output and the vector plot file) when the current view is an output view (view_kind 2 or 3).
// Points are display coordinates of the current view. The entries form a table that the output
// pass (the output folder, which builds on the display) installs around its regeneration; each
// starts as a default that drops what it gets.
//
// The output folder's polygon entries (output/device_polygon_output) turn every entry into one
// polygon with its edge mask. The output device's polygon mode lives here, with the display's
// fill that reads it, since the output pass that sets it builds on the display. Provisional: no
// output device sets the polygon mode yet (none fills with its pen).
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// The output device's polygon mode: 0 it does not fill; 1 and 2 it fills polygons; 2 also wants
// them counter-clockwise.
extern std::int16_t g_device_polygon_mode;

struct DeviceOutputEntries {
  // A line, for views with clipping planes or perspective, or plain.
  void (*line_3d)(const Point3* points) = nullptr;
  void (*line)(const Point3* points) = nullptr;
  // The outline of a line with thickness, or one prism side: p0, p1, p1 + t, p0 + t.
  void (*quad_3d)(const Point3* points) = nullptr;
  void (*quad)(const Point3* points) = nullptr;
  // A polygon sent as it is; a polygon of at most 9 points cut at the clipping planes first.
  void (*polygon)(const Point3* points, int count, std::uint32_t flags) = nullptr;
  void (*clipped_polygon)(const Point3* points, int count, std::uint32_t flags) = nullptr;
  // Hidden-surface information for the prism sides that follow, and their end.
  void (*face_info)(double thickness_depth, int non_convex, int facing) = nullptr;
  void (*sides_done)() = nullptr;
  // Converts a face's display points to the device's own coordinates in place.
  void (*convert_points)(Point3* points, int count) = nullptr;
  // The outline of a closed curve: between begin and end the plain line and quadrilateral
  // entries also collect the curve's points, and the end sends them as one polygon. depth is the
  // display depth of the curve's thickness (or of its extrusion when it has none). Unless no_cull
  // is set, the sides between them are faces that are dropped when they face away: cull_sense 1
  // drops a side whose normal (by its corners' turn) points away from the viewer, 0 one whose
  // normal points towards the viewer.
  void (*outline_begin)(double depth, int no_cull, int cull_sense) = nullptr;
  void (*outline_end)() = nullptr;
};

// The installed entries; a null entry drops its output.
extern DeviceOutputEntries g_device_output;

void device_output_line_3d(const Point3* points);
void device_output_line(const Point3* points);
void device_output_quad_3d(const Point3* points);
void device_output_quad(const Point3* points);
void device_polygon(const Point3* points, int count, std::uint32_t flags);
void device_clipped_polygon(const Point3* points, int count, std::uint32_t flags);
void device_face_info(double thickness_depth, int non_convex, int facing);
void device_sides_done();
void device_convert_points(Point3* points, int count);
void device_outline_begin(double depth, int no_cull = 1, int cull_sense = 1);
void device_outline_end();

void reset_output_device_entries_state();

}  // namespace tracery
