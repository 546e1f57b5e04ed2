/*
 * Files a tangent or perpendicular pick into the shared snap record, to be resolved later from the
 * stored geometry. One entry point reads the entity through the global cursor and hands its
 * geometry to the other, which fills the record and leaves the request word alone.
 */
#include "selection/point_input_records.h"

#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "platform/state_reset.h"

namespace tracery {

ObjectSnapRecord g_object_snap_record;
uint16_t g_running_snap_mode = 0;
DeferredPickHook g_deferred_pick_hook = nullptr;

// The mask leaves out modifier bits: 0x400 alone gives 0, while 0x401 gives 1.
int snap_mode_asks_points(uint32_t mask) { return (mask & kSnapRequestBits) != 0 ? 1 : 0; }

void record_deferred_geometry(int16_t type, ObjectId entity, const Point3& a, const Point3& b, const Point3& pick,
                              uint32_t kind) {
  ObjectSnapRecord& r = g_object_snap_record;
  r.result_word = (r.result_word & ~(kSnapResultDefinite | kSnapResultTangent | kSnapResultPerpendicular)) | kind;
  r.pick_point = pick;
  r.result_point = pick;
  r.deferred_type = type;
  // An arc is filed as a circle here, but deferred_type keeps the arc, whose angles are in
  // geometry_b.
  r.snapped_type = type == kCoreArc ? kCoreCircle : type;
  r.geometry_a = a;
  r.geometry_b = b;
  r.main_entity = entity;
  r.snapped_entity = entity;
  r.picked_entity = entity;
}

int record_deferred_pick(ObjectId entity, const Point3& pick, uint32_t kind) {
  seek_current_entity(entity);
  const int16_t type = g_current_entity.type;
  Point3 a, b;
  if (type == kCoreLine) {
    // Lines are kept in world coordinates.
    world_to_normal_point(g_entity_point1, a);
    world_to_normal_point(g_entity_point2, b);
  } else if (type == kCoreCircle || type == kCoreArc) {
    a = g_entity_centre;
    a.z = g_entity_elevation;
    // A full circle gets 0 for both angles, so only the type tells it from an arc.
    b = {g_entity_radius, type == kCoreArc ? g_entity_start_angle : 0.0, type == kCoreArc ? g_entity_end_angle : 0.0};
  } else {
    close_current_entity();
    return -1;
  }
  close_current_entity();
  record_deferred_geometry(type, entity, a, b, pick, kind);
  return 0;
}

void reset_point_input_records_state() {
  g_object_snap_record = ObjectSnapRecord{};
  g_running_snap_mode = 0;
  g_deferred_pick_hook = nullptr;
}
TR_REGISTER_STATE_RESET(reset_point_input_records_state, kResetRankProgram);

}  // namespace tracery
