#include "output/device_polygon_output.h"

#include "display/face_output.h"
#include "display/output_device_entries.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/viewport_record.h"
#include "display/viewport_chains.h"
#include "platform/state_reset.h"

namespace tracery {

DevicePolygonOutput g_device_polygon_output = nullptr;

namespace {

bool perspective_view() { return g_current_viewport && (g_current_viewport->view_mode & 1); }

void plain_line(const Point3* points) { output_device_polygon(2, points, 1, 0); }

void clipped_line(const Point3* points) {
  Point3 d[2] = {points[0], points[1]};
  if (!clip_segment_front_back(d)) return;
  if (perspective_view()) perspective_divide_points(d, 2);
  output_device_polygon(2, d, 1, 0);
}

void plain_quad(const Point3* points) {
  const int mode = g_current_viewport && g_current_viewport->view_kind == 3 ? 0 : 1;
  output_device_polygon(4, points, mode, 0);
}

void plain_polygon(const Point3* points, int count, std::uint32_t flags) {
  output_device_polygon(count, points, 1, flags);
}

void clipped_polygon(const Point3* points, int count, std::uint32_t flags) {
  TR_ASSERT(count <= kClippedPolygonPoints);
  if (count > kClippedPolygonPoints) count = kClippedPolygonPoints;
  Point3 out[kClippedPolygonPoints];
  std::uint32_t edges = flags >> 2;
  if (flags & 1) edges |= 1;
  if ((flags & 2) && count > 0) edges |= 1u << (count - 1);
  const int n = clip_polygon_front_back(points, count, out, kClippedPolygonPoints, &edges);
  if (n <= 0) return;
  if (perspective_view()) perspective_divide_points(out, n);
  output_device_polygon(n, out, 1, edges << 2);
}

void clipped_quad(const Point3* points) { clipped_polygon(points, 4, 0); }

}  // namespace

bool device_polygon_edge_visible(int count, int i, std::uint32_t flags) {
  if (i < 32 - 2 && (flags >> (2 + i)) & 1u) return false;
  if (i == 0 && (flags & 1)) return false;
  if (i == count - 1 && (flags & 2)) return false;
  return true;
}

void output_device_polygon(int count, const Point3* points, int mode, std::uint32_t flags) {
  if (count <= 0 || !points) return;
  if (g_device_polygon_output) g_device_polygon_output(count, points, mode, flags);
}

void install_device_polygon_entries() {
  DeviceOutputEntries e = g_device_output;
  e.line = plain_line;
  e.line_3d = clipped_line;
  e.quad = plain_quad;
  e.quad_3d = clipped_quad;
  e.polygon = plain_polygon;
  e.clipped_polygon = clipped_polygon;
  g_device_output = e;
}

void reset_device_polygon_output_state() { g_device_polygon_output = nullptr; }
TR_REGISTER_STATE_RESET(reset_device_polygon_output_state, kResetRankProgram)

}  // namespace tracery
