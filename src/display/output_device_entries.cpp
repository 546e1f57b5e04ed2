/*
 * Passes each call's arguments unchanged to the matching entry of one shared table,
 * g_device_output, and does nothing while that entry is null. Callers therefore need no test for
 * an installed device, and replacing the table redirects whatever is output afterwards.
 */
#include "display/output_device_entries.h"

#include "platform/state_reset.h"

namespace tracery {

// Kept outside the table, so installing or replacing entries leaves the mode unchanged.
std::int16_t g_device_polygon_mode = 0;
DeviceOutputEntries g_device_output;

void device_output_line_3d(const Point3* points) {
  if (g_device_output.line_3d) g_device_output.line_3d(points);
}
void device_output_line(const Point3* points) {
  if (g_device_output.line) g_device_output.line(points);
}
void device_output_quad_3d(const Point3* points) {
  if (g_device_output.quad_3d) g_device_output.quad_3d(points);
}
void device_output_quad(const Point3* points) {
  if (g_device_output.quad) g_device_output.quad(points);
}
void device_polygon(const Point3* points, int count, std::uint32_t flags) {
  if (g_device_output.polygon) g_device_output.polygon(points, count, flags);
}
void device_clipped_polygon(const Point3* points, int count, std::uint32_t flags) {
  if (g_device_output.clipped_polygon) g_device_output.clipped_polygon(points, count, flags);
}
void device_face_info(double thickness_depth, int non_convex, int facing) {
  if (g_device_output.face_info) g_device_output.face_info(thickness_depth, non_convex, facing);
}
void device_sides_done() {
  if (g_device_output.sides_done) g_device_output.sides_done();
}
// With a null entry the points keep their display coordinates, and the caller gets no sign that
// nothing was converted.
void device_convert_points(Point3* points, int count) {
  if (g_device_output.convert_points) g_device_output.convert_points(points, count);
}

void device_outline_begin(double depth, int no_cull, int cull_sense) {
  if (g_device_output.outline_begin) g_device_output.outline_begin(depth, no_cull, cull_sense);
}
void device_outline_end() {
  if (g_device_output.outline_end) g_device_output.outline_end();
}

void reset_output_device_entries_state() {
  g_device_polygon_mode = 0;
  // A fresh table takes its nulls from the member initialisers, so an entry added to the struct is
  // reset here too.
  g_device_output = DeviceOutputEntries{};
}
TR_REGISTER_STATE_RESET(reset_output_device_entries_state, kResetRankProgram)

}  // namespace tracery
