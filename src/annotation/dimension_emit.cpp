/*
 * Finishes each entity of a dimension and sends it to one of three places: the block being
 * generated, the preview drawing, or the drawing itself. A caller begins the entity, fills in its
 * geometry turned back by the frame angle, and calls emit_dimension_entity, which takes out the
 * dimension's direction as well. Everything passes through the one current-entity record, so an
 * entity must be emitted before the next is begun.
 */
#include "annotation/dimension_emit.h"

#include <cmath>

#include "annotation/dimension_frame.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_append.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

void (*g_dimension_preview_draw)() = nullptr;

void begin_dimension_entity(int16_t type, int16_t colour) {
  EntityRecord& e = g_current_entity;
  // Texts and extended data are released first because the assignment below would lose the
  // pointers to them. The object and id are carried across it.
  free_entity_texts(e);
  if (e.extended_data) {
    delete_runtime_object(e.extended_data);
    e.extended_data = nullptr;
  }
  DbObjectFacade* const object = e.object;
  const ObjectId id = e.id;
  e = EntityRecord{};
  e.object = object;
  e.id = id;
  e.type = type;
  e.colour = colour;
  e.linetype = kLinetypeByBlock;
}

void rotate_current_entity(double angle) {
  if (angle == 0.0) return;
  EntityRecord& e = g_current_entity;
  const double c = std::cos(angle), s = std::sin(angle);
  auto turn = [c, s](Point3& p) {
    // x is held back until y is done, since y needs the old p.x. A quarter turn takes (1, 0) to
    // (0, 1).
    const double x = p.x * c - p.y * s;
    p.y = p.x * s + p.y * c;
    p.x = x;
  };
  // Normalising keeps sums in one turn: 350 + 20 degrees becomes 10.
  auto add = [angle](double& a) { a = normalize_angle(a + angle); };
  switch (e.type) {
    case kCoreLine: turn(e.point1); turn(e.point2); break;
    case kCorePoint: turn(e.point1); add(e.point_angle); break;
    case kCoreCircle: turn(e.centre); break;
    case kCoreArc: turn(e.centre); add(e.start_angle); add(e.end_angle); break;
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant: turn(e.point1); turn(e.point2); turn(e.point3); turn(e.point4); break;
    case kCoreBlockReference: turn(e.point1); add(e.rotation); break;
    case kCoreText: turn(e.text_point); turn(e.align_point); add(e.text_rotation); break;
    default: break;
  }
}

void emit_dimension_entity() {
  DimensionWorkState& work = g_dim_work;
  EntityRecord& e = g_current_entity;
  rotate_current_entity(-g_dimension_frame_points.direction);
  e.thickness = 0.0;
  // Tested before previewing, so while a block is being generated its entities go there even if a
  // preview is on.
  if (work.generating) {
    e.layer = 0;
    e.elevation = 0.0;
    e.linetype = kLinetypeByBlock;
    if (e.type == kCoreLine) e.point1.z = e.point2.z = 0.0;
    e.extrusion = Vector3{0.0, 0.0, 1.0};
    append_current_to_block(0);
    return;
  }
  // Drawn on its own: in the plane of the dimension at its elevation.
  e.extrusion = Vector3{work.saved_normal.x, work.saved_normal.y, work.saved_normal.z};
  e.elevation = work.saved_elevation;
  // A line is stored by its world end points, unlike the planar entities, which keep plane
  // coordinates and the normal. Its points therefore go through the matrix, after which the
  // extrusion returns to world Z. This changes the shared normal and frame matrix.
  if (e.type == kCoreLine) {
    set_dimension_normal(e.extrusion);
    build_dimension_frame_matrix(1);
    e.point1.z = e.point2.z = work.saved_elevation;
    transform_by_dimension_frame(e.point1);
    transform_by_dimension_frame(e.point2);
    e.extrusion = Vector3{0.0, 0.0, 1.0};
    e.elevation = 0.0;
  }
  if (work.previewing) {
    if (g_dimension_preview_draw) g_dimension_preview_draw();
    return;
  }
  e.layer = g_current_layer;
  append_current_entity();
}

void add_dimension_line(const Point3& from, const Point3& to, int16_t colour) {
  begin_dimension_entity(kCoreLine, colour);
  EntityRecord& e = g_current_entity;
  e.point1 = from;
  e.point2 = to;
  unrotate_point(e.point1);
  unrotate_point(e.point2);
  e.colour = colour;
  emit_dimension_entity();
}

// The zero z has no effect on the result: emit_dimension_entity sets the z of a line itself, in
// every mode.
void add_dimension_line_xy(double x1, double y1, double x2, double y2, int16_t colour) {
  add_dimension_line(Point3{x1, y1, 0.0}, Point3{x2, y2, 0.0}, colour);
}

void reset_dimension_emit_state() { g_dimension_preview_draw = nullptr; }

TR_REGISTER_STATE_RESET(reset_dimension_emit_state, kResetRankProgram)

}  // namespace tracery
