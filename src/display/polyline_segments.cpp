#include "display/polyline_segments.h"

#include <cmath>

#include "bridge/entity_cursor.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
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
  return hooks;
}

PolylineWalkHooks g_hooks = default_hooks();
// The bulge and vertex flags of the vertex read last: the start vertex of the next segment
// (the record's own fields hold the start vertex's of the segment just made).
double g_end_vertex_bulge = 0.0;
uint16_t g_end_vertex_flags = 0;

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
      return 0;
    }
  }
}

int next_segment(bool flagged) {
  g_current_entity.point1 = g_current_entity.point2;
  const double bulge = g_end_vertex_bulge;
  const uint16_t vertex_flags = g_end_vertex_flags;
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
  // The segment keeps the bulge and the kind of its start vertex.
  g_current_entity.bulge = bulge;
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

double polyline_length() {
  TR_ASSERT(std::abs(g_current_entity.type) == kCorePolyline);
  void* saved = g_hooks.save ? g_hooks.save() : nullptr;
  double sum = 0.0;
  if (next_plain_vertex() != 0) {
    sum = -1.0;
  } else {
    int step;
    while ((step = next_polyline_segment()) == 0) sum += current_segment_length();
    if (step == 1) sum += current_segment_length();
    if (step == kReadFailed) sum = -1.0;
  }
  if (g_hooks.restore) g_hooks.restore(saved);
  return sum;
}

void reset_polyline_segments_state() {
  g_hooks = default_hooks();
  g_end_vertex_bulge = 0.0;
  g_end_vertex_flags = 0;
}
TR_REGISTER_STATE_RESET(reset_polyline_segments_state, kResetRankProgram)

}  // namespace tracery
