#include "display/polyline_segments.h"

#include <cmath>

#include "bridge/entity_cursor.h"
#include "display/curve_output.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// A bulge below this is a straight segment.
constexpr double kStraightBulge = 1e-10;
constexpr int kReadFailed = -2;

int read_with_cursor() { return next_entity(); }

int owner_with_cursor() {
  const ObjectId owner = sequence_end_owner_id();
  if (owner.isNull()) return -1;
  seek_current_entity(owner);
  return 0;
}

void* save_with_cursor() { return new_entity_walker(); }
void restore_with_cursor(void* saved) { delete_entity_walker(static_cast<SavedCursorState*>(saved)); }

PolylineWalkHooks default_hooks() {
  PolylineWalkHooks hooks;
  hooks.read_next = read_with_cursor;
  hooks.to_owner = owner_with_cursor;
  hooks.save = save_with_cursor;
  hooks.restore = restore_with_cursor;
  hooks.seek = seek_current_entity;
  hooks.add_current = add_current_entity;
  return hooks;
}

PolylineWalkHooks g_hooks = default_hooks();
// The bulge and vertex flags of the vertex read last: the start vertex of the next segment
// (the record's own fields hold the start vertex's of the segment just made).
double g_end_vertex_bulge = 0.0;
uint16_t g_end_vertex_flags = 0;
double g_end_vertex_start_width = 0.0;
double g_end_vertex_end_width = 0.0;
// Two segment widths nearer than this are one width.
constexpr double kWidthTolerance = 1e-10;
constexpr double kFullTurn = 6.283185307179586476925286766559;

bool is_flagged(const EntityRecord& e) { return (e.vertex_flags & kFlaggedVertex) != 0; }

int next_vertex_of_kind(bool flagged) {
  for (;;) {
    const int read = g_hooks.read_next ? g_hooks.read_next() : -1;
    if (read != 0) {
      report_assertion("the next entity of the polyline could be read", __FILE__, __LINE__);
      return read;
    }
    const int type = g_current_entity.type < 0 ? -g_current_entity.type : g_current_entity.type;
    if (type == kCoreSequenceEnd) return 0;
    if (type == kCoreVertex && is_flagged(g_current_entity) == flagged) {
      g_end_vertex_bulge = g_current_entity.bulge;
      g_end_vertex_flags = g_current_entity.vertex_flags;
      g_end_vertex_start_width = g_current_entity.start_width;
      g_end_vertex_end_width = g_current_entity.end_width;
      return 0;
    }
  }
}

int next_segment(bool flagged) {
  g_current_entity.point1 = g_current_entity.point2;
  const double bulge = g_end_vertex_bulge;
  const uint16_t vertex_flags = g_end_vertex_flags;
  const double start_width = g_end_vertex_start_width;
  const double end_width = g_end_vertex_end_width;
  if (next_vertex_of_kind(flagged) != 0) return kReadFailed;
  const int type = g_current_entity.type < 0 ? -g_current_entity.type : g_current_entity.type;
  int result = 0;
  if (type == kCoreSequenceEnd) {
    if (!g_hooks.to_owner || g_hooks.to_owner() != 0) {
      report_assertion("the owner of the sequence could be made current", __FILE__, __LINE__);
      return kReadFailed;
    }
    const bool closed = (g_current_entity.polyline_flags & 1) != 0;
    if (next_vertex_of_kind(flagged) != 0) return kReadFailed;
    result = closed ? 1 : -1;
  }
  // The segment keeps the bulge, the widths and the kind of its start vertex.
  g_current_entity.bulge = bulge;
  g_current_entity.start_width = start_width;
  g_current_entity.end_width = end_width;
  g_current_entity.vertex_flags = static_cast<uint16_t>((g_current_entity.vertex_flags & ~kVertex3D) | (vertex_flags & kVertex3D));
  return result;
}

}  // namespace

PolylineWalkHooks set_polyline_walk_hooks(const PolylineWalkHooks& hooks) {
  PolylineWalkHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

int next_plain_vertex() { return next_vertex_of_kind(false); }
int next_flagged_vertex() { return next_vertex_of_kind(true); }

int next_polyline_segment() { return next_segment(false); }

int next_flagged_polyline_segment() {
  TR_ASSERT(std::abs(g_current_entity.type) == kCoreVertex && is_flagged(g_current_entity));
  return next_segment(true);
}

double current_segment_length() {
  const Point3& a = g_current_entity.point1;
  const Point3& b = g_current_entity.point2;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double dz = (g_current_entity.vertex_flags & kVertex3D) ? b.z - a.z : 0.0;
  const double chord = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double bulge = std::abs(g_current_entity.bulge);
  if (bulge < kStraightBulge) return chord;
  // The arc over the chord whose included angle is 4 atan(bulge).
  return chord * (bulge + 1.0 / bulge) * std::atan(bulge);
}

namespace {

bool draw_transform_plain() { return (g_draw_transform.flags & kMatrixElementBits) == 0; }

// A segment is measured through the transforms when the drawing transform is not plain, or in
// sheet mode when patterns scale by sheet viewport.
bool measured_through_transforms() {
  return !draw_transform_plain() || (tiled_mode() == 0 && g_sheet_linetype_scaling != 0);
}

// A point of the segment as the current view shows it.
Point3 point_in_view(const Point3& p) {
  Point3 world;
  transform_point(world, p, g_draw_transform, 1);
  if (!g_current_viewport) return world;
  Point3 shown;
  transform_point(shown, world, g_current_viewport->world_to_display, 1);
  return shown;
}

}  // namespace

double current_segment_length_in_view() {
  const EntityRecord& e = g_current_entity;
  TR_ASSERT(std::abs(e.type) == kCoreVertex);
  const bool transformed = measured_through_transforms();
  const double bulge = e.bulge;
  if (std::abs(bulge) < kStraightBulge) {
    Point3 a = e.point1, b = e.point2;
    if (transformed) {
      TR_ASSERT(!(e.vertex_flags & kVertex3D));
      a = point_in_view(a);
      b = point_in_view(b);
    }
    return std::hypot(b.x - a.x, b.y - a.y);
  }
  // The arc's centre and radius from its chord and bulge: the included angle is 4 atan(bulge).
  const double cx = e.point2.x - e.point1.x, cy = e.point2.y - e.point1.y;
  const double chord = std::hypot(cx, cy);
  if (chord == 0.0) return 0.0;
  const double half_angle = 2.0 * std::atan(bulge);  // signed
  const double radius_signed = chord / (2.0 * std::sin(half_angle));
  // From the chord's middle to the centre, across the chord (left of it for a positive bulge).
  const double offset = radius_signed * std::cos(half_angle);
  const Point3 centre{(e.point1.x + e.point2.x) / 2.0 - cy / chord * offset,
                      (e.point1.y + e.point2.y) / 2.0 + cx / chord * offset, 0.0};
  double radius = std::abs(radius_signed);
  if (e.start_width > 0.0) radius += e.start_width / 2.0;
  double start = std::atan2(e.point1.y - centre.y, e.point1.x - centre.x);
  double end = std::atan2(e.point2.y - centre.y, e.point2.x - centre.x);
  if (bulge <= 0.0) std::swap(start, end);
  if (transformed) {
    const double length = transformed_arc_length(radius, start, end);
    return length < 0.0 ? -1.0 : length;
  }
  if (end <= start) end += kFullTurn;
  return radius * (end - start);
}

double polyline_length(int in_view) {
  TR_ASSERT(std::abs(g_current_entity.type) == kCorePolyline);
  void* saved = g_hooks.save ? g_hooks.save() : nullptr;
  double sum = 0.0;
  bool failed = false;
  auto add_segment = [&]() {
    if (!in_view) {
      sum += current_segment_length();
      return;
    }
    // A tapering segment has no one length as drawn.
    if (std::abs(g_current_entity.start_width - g_current_entity.end_width) > kWidthTolerance) {
      failed = true;
      return;
    }
    const double length = current_segment_length_in_view();
    if (length < 0.0) failed = true;
    else sum += length;
  };
  if (next_plain_vertex() != 0) {
    failed = true;
  } else {
    int step;
    while ((step = next_polyline_segment()) == 0) add_segment();
    if (step == 1) add_segment();
    if (step == kReadFailed) failed = true;
  }
  if (g_hooks.restore) g_hooks.restore(saved);
  if (failed) return -1.0;
  // Lengths in the polyline's own plane grow with the area scale of the drawing transform; the
  // lengths in view have been taken through it already.
  if (!in_view && !draw_transform_plain()) {
    const TransformMatrix& m = g_draw_transform;
    sum *= std::sqrt(std::abs(m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0]));
  }
  return sum;
}

int readd_entities_to_sequence_end(ObjectId start) {
  const bool at_end = std::abs(g_current_entity.type) == kCoreSequenceEnd;
  TR_ASSERT(!start.isNull());
  TR_ASSERT(at_end);
  if (start.isNull() || !at_end || !g_hooks.seek || !g_hooks.add_current) return -1;
  g_hooks.seek(start);
  if (g_current_entity.type == 0) return -1;  // its record could not be read
  for (;;) {
    const bool last = std::abs(g_current_entity.type) == kCoreSequenceEnd;
    g_hooks.add_current();
    if (last) return 0;
    const int read = g_hooks.read_next ? g_hooks.read_next() : -1;
    if (read != 0) return read;
  }
}

void reset_polyline_segments_state() {
  g_hooks = default_hooks();
  g_end_vertex_bulge = 0.0;
  g_end_vertex_flags = 0;
  g_end_vertex_start_width = 0.0;
  g_end_vertex_end_width = 0.0;
}
TR_REGISTER_STATE_RESET(reset_polyline_segments_state, kResetRankProgram)

}  // namespace tracery
