/*
 * Moves the selected points of the current entity record by one shared drag offset and rebuilds
 * the dependent fields from them. stretch_current_entity reads the selection flags, turns the
 * offset into the entity's own plane where the type has one, and passes the fields to a helper for
 * the type. Polyline heads and block references leave state in globals for the vertices and
 * attributes, so they must be handled before what follows them. stretch_entity also moves points
 * in extended data, and stretch_fitted_polyline wraps the same call between removing and renewing
 * a fit.
 */
#include "commands/edit/key_point_stretch.h"

#include <cmath>

#include <vector>

#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/polyline_curve_fit.h"
#include "commands/edit/polyline_edit_command.h"
#include "commands/edit/spline_fit.h"
#include "drawing/header_globals.h"
#include "model/objects/extended_data.h"
#include "store/typed_values.h"
#include "foundation/entity_record.h"
#include "foundation/geometry_values.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "selection/key_points.h"

namespace tracery {

Point3 g_drag_edit_offset{};
TransformMatrix g_stretch_plane{};
double g_stretch_polyline_elevation = 0.0;
uint16_t g_stretch_polyline_flags = 0;
Vector3 g_stretch_polyline_extrusion{0.0, 0.0, 1.0};
int g_stretch_block_moved = 0;

namespace {

// The type of a world position among the extended-data items.
constexpr int kExtDataWorldPosition = 11;
// A bulge below this is a straight segment.
constexpr double kStraightBulge = 1e-10;

Point3 offset_in(const TransformMatrix& to_plane) {
  Point3 d;
  transform_point(d, g_drag_edit_offset, to_plane, 0);
  return d;
}

void add_planar(Point3& p, const Point3& d) {
  p.x += d.x;
  p.y += d.y;
}

void to_plane_point(const TransformMatrix& to_plane, const Point3& world, Point3* planar) {
  Point3 local;
  transform_point(local, world, to_plane, 1);
  planar->x = local.x;
  planar->y = local.y;
}

// 1 when the angle lies on the counterclockwise sweep from start to end.
bool on_sweep(double start, double end, double angle) {
  // Both differences are brought into one turn, so a sweep across zero works: from 6.0 to 0.5 the
  // sweep is about 0.78; 0.2 lies 0.48 past the start and is inside, 3.0 lies 3.28 past it and is
  // outside.
  const double sweep = normalize_angle(end - start);
  return normalize_angle(angle - start) <= sweep;
}

int bit_count(uint32_t bits) { return __builtin_popcount(bits); }

void stretch_text(ObjectId id, uint32_t flags, const Point3& d) {
  EntityRecord& e = g_current_entity;
  const int h = e.horizontal_justification, v = e.vertical_justification;
  // These justifications are held by both points, so the rotation is found anew from them. The old
  // length has to be taken before the points move.
  if (h == 3 || h == 5) {
    const double old_length = std::hypot(e.align_point.x - e.text_point.x, e.align_point.y - e.text_point.y);
    stretch_planar_key_point(id, flags, kKeyPointInsertion, g_stretch_plane, &e.text_point);
    stretch_planar_key_point(id, flags, kKeyPointAlignment, g_stretch_plane, &e.align_point);
    const double dx = e.align_point.x - e.text_point.x, dy = e.align_point.y - e.text_point.y;
    const double new_length = std::hypot(dx, dy);
    if (new_length > 0.0) {
      double rotation = std::atan2(dy, dx);
      // With this bit the text runs against the line from insertion to alignment point: points
      // lying along 0 give a rotation of pi.
      if (e.text_generation & 2) rotation += kPi;
      e.text_rotation = normalize_angle(rotation);
    }
    // The width follows the length: factor 1.0 with a length going from 10 to 15 becomes 1.5. A
    // zero old length would divide by zero.
    if (h == 5 && old_length > 0.0 && new_length > 0.0) e.width_factor *= new_length / old_length;
  } else if (h == 0 && v == 0) {
    stretch_planar_key_point(id, flags, kKeyPointInsertion, g_stretch_plane, &e.text_point);
  } else {
    add_planar(e.text_point, d);
    add_planar(e.align_point, d);
  }
}

void stretch_arc(ObjectId id, uint32_t flags) {
  EntityRecord& e = g_current_entity;
  // The three points are first worked out from the record, so one whose key point is not found
  // keeps its place on the old arc.
  Point3 s{e.centre.x + e.radius * std::cos(e.start_angle), e.centre.y + e.radius * std::sin(e.start_angle), 0};
  Point3 t{e.centre.x + e.radius * std::cos(e.end_angle), e.centre.y + e.radius * std::sin(e.end_angle), 0};
  double middle = (e.start_angle + e.end_angle) / 2.0;
  // When the arc crosses zero the mean of its angles lies on the opposite side: from 270 to 90
  // degrees the mean is 180, and half a turn more gives 360, the true middle.
  if (e.end_angle < e.start_angle) middle += kPi;
  Point3 m{e.centre.x + e.radius * std::cos(middle), e.centre.y + e.radius * std::sin(middle), 0};
  stretch_planar_key_point(id, flags, kKeyPointStart, g_stretch_plane, &s);
  stretch_planar_key_point(id, flags, kKeyPointMidpoint, g_stretch_plane, &m);
  stretch_planar_key_point(id, flags, kKeyPointEnd, g_stretch_plane, &t);
  CircleRecord circle{};
  if (!circle_through_3_points(s, m, t, circle)) return;  // in a line: the arc stays
  e.centre.x = circle.centre_x;
  e.centre.y = circle.centre_y;
  e.radius = circle.radius;
  double a = normalize_angle(std::atan2(s.y - circle.centre_y, s.x - circle.centre_x));
  double b = normalize_angle(std::atan2(t.y - circle.centre_y, t.x - circle.centre_x));
  const double am = normalize_angle(std::atan2(m.y - circle.centre_y, m.x - circle.centre_x));
  // The circle does not tell which way the arc runs, and the record's arc goes counterclockwise.
  // With ends at 0 and 180 degrees and the middle at 270, the sweep from 0 misses the middle, so
  // the ends are exchanged.
  if (!on_sweep(a, b, am)) std::swap(a, b);
  e.start_angle = a;
  e.end_angle = b;
}

void stretch_vertex(ObjectId id, uint32_t flags) {
  EntityRecord& e = g_current_entity;
  if (g_stretch_polyline_flags & 4) return;  // a spline fit is refitted from its frame
  if (e.vertex_flags & 0xe0) {
    stretch_world_key_point(id, flags, kKeyPointStart, &e.point2);
    return;
  }
  // Height and plane are those left by the last polyline head that went through
  // stretch_current_entity; the extrusion in the vertex record is not used.
  e.elevation = g_stretch_polyline_elevation;
  TransformMatrix to_plane;
  world_to_normal_frame_matrix(to_plane, g_stretch_polyline_extrusion);
  stretch_planar_key_point(id, flags, kKeyPointStart, to_plane, &e.point2);
  if (std::fabs(e.bulge) <= kStraightBulge) return;
  Point3 m{}, t{};
  if (!stretch_planar_key_point(id, flags, kKeyPointMidpoint, to_plane, &m) ||
      !stretch_planar_key_point(id, flags, kKeyPointEnd, to_plane, &t))
    return;
  const Point3 s{e.point2.x, e.point2.y, 0};
  CircleRecord circle{};
  if (!circle_through_3_points(s, m, t, circle)) {
    e.bulge = 0.0;
    return;
  }
  double a = normalize_angle(std::atan2(s.y - circle.centre_y, s.x - circle.centre_x));
  double b = normalize_angle(std::atan2(t.y - circle.centre_y, t.x - circle.centre_x));
  const double am = normalize_angle(std::atan2(m.y - circle.centre_y, m.x - circle.centre_x));
  const bool exchanged = !on_sweep(a, b, am);
  if (exchanged) std::swap(a, b);
  // A bulge is the tangent of a quarter of the arc's angle, negative when clockwise. Start at 180
  // degrees, middle at 90 and end at 0: the counterclockwise sweep misses 90, the ends are
  // exchanged, tan(180 / 4) gives 1 and -1 is stored.
  const double bulge = std::tan(normalize_angle(b - a) / 4.0);
  e.bulge = exchanged ? -bulge : bulge;
}

// column_spacing and row_spacing serve as width and height here. A moved side shifts the centre by
// half the offset and changes the size by the whole, so the opposite side stays: width 10 about
// centre 5 with the right side moved by 2 becomes width 12 about 6. With all four corners selected
// the size changes cancel and the frame moves whole.
void stretch_viewport(uint32_t flags) {
  EntityRecord& e = g_current_entity;
  const Point3& d = g_drag_edit_offset;
  if (flags & (kKeyPointStart | kKeyPointCorner4)) {  // a left corner
    e.centre.x += d.x / 2.0;
    e.column_spacing -= d.x;
  }
  if (flags & (kKeyPointStart | kKeyPointEnd)) {  // a bottom corner
    e.centre.y += d.y / 2.0;
    e.row_spacing -= d.y;
  }
  if (flags & (kKeyPointEnd | kKeyPointCorner3)) {  // a right corner
    e.centre.x += d.x / 2.0;
    e.column_spacing += d.x;
  }
  if (flags & (kKeyPointCorner3 | kKeyPointCorner4)) {  // a top corner
    e.centre.y += d.y / 2.0;
    e.row_spacing += d.y;
  }
  // A side dragged past its opposite leaves a negative size with the centre already right: width
  // 10 about 5, left side moved by 14, gives -4 about 12, that is 10 to 14.
  e.column_spacing = std::fabs(e.column_spacing);
  e.row_spacing = std::fabs(e.row_spacing);
}

bool planar_type(int16_t type) {
  switch (type) {
    case kCoreCircle:
    case kCoreShape:
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreArc:
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
    case kCoreBlockReference:
    case kCoreAttribute: return true;
    default: return false;
  }
}

}  // namespace

int stretch_world_key_point(ObjectId entity, uint32_t flags, uint32_t bit, Point3* point) {
  Point3 at;
  // On 0 the output is untouched, and stretch_arc relies on that to keep the points it worked out
  // before.
  if (!find_selected_key_point(&at, entity, bit)) return 0;
  // The position comes from the key-point record, so an unselected point is written back where it
  // was.
  if (flags & bit) vec_add(at, at, g_drag_edit_offset);
  *point = at;
  return 1;
}

int stretch_planar_key_point(ObjectId entity, uint32_t flags, uint32_t bit, const TransformMatrix& to_plane,
                             Point3* planar) {
  Point3 at;
  if (!find_selected_key_point(&at, entity, bit)) return 0;
  // The offset is added in world coordinates, before the change of frame. to_plane_point then
  // drops the height, which has to come from the elevation.
  if (flags & bit) vec_add(at, at, g_drag_edit_offset);
  to_plane_point(to_plane, at, planar);
  return 1;
}

namespace {

// The grips of the entity's selected key points: an entity that answers its own points gave
// each the flag of its grip index plus kFirstOwnKeyPoint.
std::vector<int> selected_own_grips(ObjectId id) {
  std::vector<int> grips;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) {
    if (n->state != kKeySelected) continue;
    for (const KeyPointRecord* r = n->first; r; r = r->next)
      if (r->point_entity == id && r->flags >= kFirstOwnKeyPoint && !(r->flags & kKeyPointRaised))
        grips.push_back(static_cast<int>(r->flags - kFirstOwnKeyPoint));
  }
  return grips;
}

}  // namespace

// g_current_entity must already be the entity of this id. The result is -6 on every path, so it
// does not tell whether anything moved.
int stretch_current_entity(ObjectId id) {
  EntityRecord& e = g_current_entity;
  if (e.type == kCoreDimension || e.type == kCoreObjectOnly) {
    // These answer their own key points and move them through their class: an annotation in
    // its record (written back by the caller), an object-model entity in its object.
    const std::vector<int> grips = selected_own_grips(id);
    if (grips.empty()) return -6;
    const Vector3d offset(g_drag_edit_offset.x, g_drag_edit_offset.y, g_drag_edit_offset.z);
    const int count = static_cast<int>(grips.size());
    if (e.type == kCoreDimension) move_current_annotation_grips(count, grips.data(), offset);
    else move_current_object_grips(count, grips.data(), offset);
    return -6;
  }
  const uint32_t flags = selected_key_point_flags_of_entity(id);
  // Two types go on without selected points: a polyline has to leave its state for its vertices,
  // and an attribute may have to follow its block. A block that stays clears the mark, or its
  // attributes would follow the block moved before it.
  if (flags == 0) {
    if (e.type == kCoreBlockReference) g_stretch_block_moved = 0;
    if (e.type != kCorePolyline && e.type != kCoreAttribute) return -6;
  }
  Point3 d = g_drag_edit_offset;
  if (planar_type(e.type)) {
    world_to_normal_frame_matrix(g_stretch_plane, e.extrusion);
    d = offset_in(g_stretch_plane);
    // The part of the offset along the extrusion goes into the elevation. An attribute that is not
    // selected and whose block stayed must not rise.
    if (e.type != kCoreAttribute || flags || g_stretch_block_moved) e.elevation += d.z;
  }
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine:
      // Tested before the ends, so that a midpoint selected together with an end still moves both
      // ends by one offset.
      if (flags & kKeyPointMidpoint) {
        vec_add(e.point1, e.point1, g_drag_edit_offset);
        vec_add(e.point2, e.point2, g_drag_edit_offset);
      } else {
        stretch_world_key_point(id, flags, kKeyPointStart, &e.point1);
        stretch_world_key_point(id, flags, kKeyPointEnd, &e.point2);
      }
      break;
    case kCorePoint: stretch_world_key_point(id, flags, kKeyPointPosition, &e.point1); break;
    case kCoreCircle:
      // One selected point other than the centre sets the radius to its new distance from the
      // centre: (5, 0) about the origin dragged by (2, 0) gives 7. Several points, or the centre,
      // move the circle whole.
      if (bit_count(flags) == 1 && !(flags & kKeyPointCentre)) {
        Point3 q{};
        if (stretch_planar_key_point(id, flags, flags, g_stretch_plane, &q)) {
          const double r = std::hypot(q.x - e.centre.x, q.y - e.centre.y);
          if (r > 0.0) e.radius = r;
        }
      } else {
        add_planar(e.centre, d);
      }
      break;
    case kCoreShape: stretch_planar_key_point(id, flags, kKeyPointInsertion, g_stretch_plane, &e.text_point); break;
    case kCoreText:
    case kCoreAttributeDefinition: stretch_text(id, flags, d); break;
    case kCoreArc: stretch_arc(id, flags); break;
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
      stretch_planar_key_point(id, flags, kKeyPointStart, g_stretch_plane, &e.point1);
      stretch_planar_key_point(id, flags, kKeyPointEnd, g_stretch_plane, &e.point2);
      stretch_planar_key_point(id, flags, kKeyPointCorner3, g_stretch_plane, &e.point3);
      stretch_planar_key_point(id, flags, kKeyPointCorner4, g_stretch_plane, &e.point4);
      break;
    case kCoreBlockReference:
      add_planar(e.point1, d);
      g_stretch_block_moved = 1;
      break;
    case kCoreAttribute:
      if (g_stretch_block_moved || flags) {
        add_planar(e.text_point, d);
        if (e.horizontal_justification != 0 || e.vertical_justification != 0) add_planar(e.align_point, d);
      }
      break;
    case kCorePolyline:
      // A spline-fit polyline is stretched by its frame (stretch_fitted_polyline); here only a
      // plain one's vertices follow.
      g_stretch_polyline_flags = e.polyline_flags;
      g_stretch_polyline_elevation = e.elevation;
      g_stretch_polyline_extrusion = e.extrusion;
      break;
    case kCoreVertex: stretch_vertex(id, flags); break;
    case kCoreFace3d:
      stretch_world_key_point(id, flags, kKeyPointStart, &e.point1);
      stretch_world_key_point(id, flags, kKeyPointEnd, &e.point2);
      stretch_world_key_point(id, flags, kKeyPointCorner3, &e.point3);
      stretch_world_key_point(id, flags, kKeyPointCorner4, &e.point4);
      break;
    case kCoreViewport: stretch_viewport(flags); break;
    case kCoreSequenceEnd: break;
    default: report_formatted("stretching an entity of type %d", e.type); break;
  }
  return -6;
}

int move_ext_data_points(bool (*accept)(const Point3& world), const Point3& offset) {
  auto* list = dynamic_cast<ExtendedDataList*>(g_current_entity.extended_data);
  if (!list || list->empty()) return 0;
  TypedValue* chain = nullptr;
  if (list->allItems(&chain) != StatusOk || !chain) return 0;
  int moved = 0;
  for (TypedValue* item = chain; item; item = item->next) {
    // Item codes are 1000 plus the type, so a world position carries 1011.
    if (item->code - 1000 != kExtDataWorldPosition) continue;
    double* v = item->value.point;
    if (!accept(Point3{v[0], v[1], v[2]})) continue;
    v[0] += offset.x;
    v[1] += offset.y;
    v[2] += offset.z;
    ++moved;
  }
  if (moved) {
    const Status set = list->setItems(chain, list->database(), nullptr);
    if (set != StatusOk) report_formatted("extended data not moved: %s", status_text(set));
  }
  // The chain is this function's to free, whether or not setItems succeeded.
  app_list_free(chain);
  return moved;
}

namespace {
bool on_selected_key_point(const Point3& world) { return selected_key_point_at(world) != 0; }
}  // namespace

void stretch_entity() {
  stretch_current_entity(g_current_entity_id);
  move_ext_data_points(on_selected_key_point, g_drag_edit_offset);
}

int stretch_fitted_polyline(ObjectId head) {
  seek_current_entity(head);
  const bool fitted = g_current_entity.type == kCorePolyline && (g_current_entity.polyline_flags & kPolylineSplineFit);
  close_current_entity();
  // When the fit cannot be taken away the result is 0, and nothing has been stretched yet.
  if (!fitted || decurve_polyline(head) != 0) return 0;
  seek_current_entity(head);
  // For a head this moves nothing; it records the flags, elevation and extrusion, read after the
  // fit was removed, that the vertices below need.
  stretch_current_entity(head);
  // The ids are gathered first because seeking and writing single vertices moves the cursor off
  // the walk.
  std::vector<ObjectId> vertices;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) vertices.push_back(g_current_entity_id);
  close_current_entity();
  for (ObjectId v : vertices) {
    seek_current_entity(v);
    stretch_current_entity(v);
    update_current_entity();
  }
  seek_current_entity(head);
  const uint16_t flags = g_current_entity.polyline_flags;
  if (flags & kPolylineMesh) {
    fit_surface_to_mesh(nullptr);
  } else {
    fit_curve_to_polyline();
    // A flat polyline with negative g_curve_segments gets polyline_curve_fit on top of the first
    // fit.
    if (!(flags & kPolyline3d) && g_curve_segments < 0) polyline_curve_fit(1);
  }
  close_current_entity();
  return 1;
}

void reset_key_point_stretch_state() {
  g_drag_edit_offset = Point3{};
  matrix_identity(g_stretch_plane);
  g_stretch_polyline_elevation = 0.0;
  g_stretch_polyline_flags = 0;
  g_stretch_polyline_extrusion = Vector3{0.0, 0.0, 1.0};
  g_stretch_block_moved = 0;
}
TR_REGISTER_STATE_RESET(reset_key_point_stretch_state, kResetRankProgram)

}  // namespace tracery
