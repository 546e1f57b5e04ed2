#include "tables/explode_command.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/curve_edit_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/ext_data_items.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "display/entity_drawing.h"
#include "display/entity_screen.h"
#include "entities/arc_entity.h"
#include "entities/block_reference.h"
#include "entities/circle_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/curve_edit.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "model/objects/id_map.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "model/values/core_record_services.h"
#include "foundation/geometry_values.h"
#include "platform/state_reset.h"
#include "selection/object_pick.h"
#include "selection/object_selection.h"
#include "selection/preselection.h"
#include "selection/selection_methods.h"
#include "tables/block_commands.h"
#include "store/class_descriptors.h"

namespace tracery {

TempList g_explode_list;
int16_t g_explode_exact_scales = 1;

namespace {

// The polyline flags of a 3D polyline, a polygon mesh and a polyface mesh, and the vertex flags
// of the vertices that hold a position in space.
constexpr uint16_t kPolyline3dFlags = 0x08 | 0x10 | 0x40;
constexpr uint16_t kVertex3dPositionFlags = 0x20 | 0x40;

// Messages of group 208.
constexpr int kMsgSelectObject = 67, kMsgNothingFound = 68, kMsgWidthsLost = 74, kMsgWidths = 75,
              kMsgWidthsAndTangents = 76, kMsgTangents = 77, kMsgWidthsEnd = 78, kMsgUnexplodable = 82;
// Messages of group 164: one or more block entities that the whole transform cannot carry.
constexpr int kLeftOutGroup = 164, kMsgOneLeftOut = 14, kMsgManyLeftOut = 15, kMsgExplodeFilter = 9;

const char* message(int id) { return lookup_message(kExplodeMessageGroup, id); }

// The kept properties of an exploded polyline, given to each part.
struct KeptProperties {
  int16_t layer = 0, colour = 0, linetype = 0, sheet = 0;
  double thickness = 0.0, elevation = 0.0, linetype_scale = 1.0;
  Vector3 extrusion{0.0, 0.0, 1.0};
  uint16_t flags = 0;
};

// Appends the current entity and lists it with the parts of this run; vertices, attributes and
// sequence ends are parts of their owner and are not listed.
void append_exploded_entity(int append) {
  if (append && append_current_entity() != 0) return;
  const int16_t type = g_current_entity.type;
  if (type != kCoreVertex && type != kCoreAttribute && type != kCoreSequenceEnd)
    temp_list_append(&g_explode_list, g_current_entity_id, nullptr, nullptr, 0);
  draw_current_entity_into_views();
}

// A point of a plane (in the arbitrary-axis frame of the normal) in world coordinates.
Point3 plane_point_to_world(const Point3& p, const Vector3& normal) {
  Point3d q(p.x, p.y, p.z);
  q.transformBy(Matrix3d::planeToWorld(Vector3d(normal.x, normal.y, normal.z)));
  return Point3{q.x, q.y, q.z};
}

// The arc of a polyline segment with a bulge, in the polyline's plane: its centre, radius and
// counter-clockwise angles (a clockwise segment's arc starts at its end). False for a segment
// without length.
struct BulgeArc {
  double cx = 0.0, cy = 0.0, radius = 0.0, start = 0.0, end = 0.0;
};
bool bulge_arc(const Point3& a, const Point3& b, double bulge, BulgeArc* out) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::sqrt(dx * dx + dy * dy);
  if (chord <= 0.0) return false;
  const double theta = 4.0 * std::atan(bulge);
  out->radius = chord / (2.0 * std::fabs(std::sin(theta / 2.0)));
  // The centre lies on the chord's normal, on the left for a positive bulge.
  const double h = (chord / 2.0) * (1.0 - bulge * bulge) / (2.0 * bulge);
  out->cx = (a.x + b.x) / 2.0 - h * dy / chord;
  out->cy = (a.y + b.y) / 2.0 + h * dx / chord;
  const double from = std::atan2(a.y - out->cy, a.x - out->cx), to = std::atan2(b.y - out->cy, b.x - out->cx);
  out->start = normalize_angle(theta > 0.0 ? from : to);
  out->end = normalize_angle(theta > 0.0 ? to : from);
  return true;
}

void begin_part(int16_t type, const KeptProperties& kept) {
  begin_entity(type);
  g_current_entity.layer = kept.layer;
  g_current_entity.colour = kept.colour;
  g_current_entity.linetype = kept.linetype;
  g_current_entity.linetype_scale = kept.linetype_scale;
  g_current_entity.sheet_space = kept.sheet;
  g_current_entity.thickness = 0.0;
  g_current_entity.elevation = 0.0;
  g_current_entity.extrusion = Vector3{0.0, 0.0, 1.0};
}

void draw_entity_with_parts(ObjectId id) {
  seek_current_entity(id);
  if (g_current_entity.type <= 0) return;
  const bool complex = (g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex;
  draw_current_entity_into_views();
  while (complex && next_entity() == 0) {
    draw_current_entity_into_views();
    if (g_current_entity.type == kCoreSequenceEnd) break;
  }
}

// The entities of the block record, without its markers, in order.
std::vector<ObjectId> block_parts(ObjectId record_id, bool with_definitions, double base[3]) {
  std::vector<ObjectId> parts;
  DbObjectFacade* object = nullptr;
  if (record_id.isNull() || open_object(&object, record_id, 0, 0) != StatusOk) return parts;
  BlockRecordImpl* record = block_record_impl_of(object);
  if (record) {
    record->origin(base);
    if (record->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(record->entityList(), 0);
      for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) {
        DbObjectFacade* part = nullptr;
        if (open_object(&part, id, 0, 0) != StatusOk) continue;
        const bool definition = is_kind_of(part, g_attribute_definition_class_desc);
        if (!is_marker_entity(part) && (with_definitions || !definition)) parts.push_back(id);
        part->close();
      }
    }
  }
  object->close();
  return parts;
}

Point3d to_point3d(const Point3& p) { return Point3d(p.x, p.y, p.z); }
Point3 carried_point(const Point3& p, const Matrix3d& m) {
  Point3d q = to_point3d(p);
  q.transformBy(m);
  return Point3{q.x, q.y, q.z};
}

// The normal of the plane of the normal after the transform (the cross product of its carried
// axes, which also holds where the transform does not keep the plane's angles) and the
// thickness along the old normal carried, with its old sign.
void carry_extrusion(const Matrix3d& m, Vector3& extrusion, double& thickness) {
  const Vector3d n = Vector3d(extrusion.x, extrusion.y, extrusion.z).normal();
  Vector3d x = n.perpendicular(), y = n.cross(x), t = n.times(thickness);
  x.transformBy(m);
  y.transformBy(m);
  t.transformBy(m);
  const Vector3d carried = x.cross(y).normal();
  extrusion = Vector3{carried.x, carried.y, carried.z};
  thickness = thickness < 0.0 ? -t.length() : t.length();
}

// A text (or shape, or attribute definition) record carried through a matrix that need not keep
// angles: its baseline vector (height times width factor along the rotation) and its up vector
// (the height, leaning by the oblique angle) are carried, and the new rotation, height, width factor
// and oblique angle are read from them in the frame of the carried normal; the insertion and
// alignment points go through the world. A mirror turns the normal over, so the text reads
// mirrored seen from the old side. 1, or 0 when the carried text has no height or width.
int carry_text(EntityRecord& e, const Matrix3d& m) {
  const Vector3 old_extrusion = e.extrusion;
  const Matrix3d to_world = Matrix3d::planeToWorld(Vector3d(old_extrusion.x, old_extrusion.y, old_extrusion.z));
  const double c = std::cos(e.text_rotation), s = std::sin(e.text_rotation);
  const double h = e.text_height;
  Vector3d baseline(c * h * e.width_factor, s * h * e.width_factor, 0.0);
  const double lean = std::tan(e.oblique_angle);
  Vector3d up(-s * h + c * h * lean, c * h + s * h * lean, 0.0);
  baseline.transformBy(to_world);
  up.transformBy(to_world);
  baseline.transformBy(m);
  up.transformBy(m);
  Vector3 extrusion = old_extrusion;
  double thickness = e.thickness;
  carry_extrusion(m, extrusion, thickness);
  const Matrix3d to_plane = Matrix3d::worldToPlane(Vector3d(extrusion.x, extrusion.y, extrusion.z));
  baseline.transformBy(to_plane);
  up.transformBy(to_plane);
  const double length = std::hypot(baseline.x, baseline.y);
  if (!(length > 0.0)) return 0;
  const double rc = baseline.x / length, rs = baseline.y / length;
  const double height = -rs * up.x + rc * up.y, along = rc * up.x + rs * up.y;
  if (!(height > 0.0) || !std::isfinite(height)) return 0;
  const auto carry_plane_point = [&](const Point3& p) {
    Point3d q = to_point3d(plane_point_to_world(Point3{p.x, p.y, e.elevation}, old_extrusion));
    q.transformBy(m);
    q.transformBy(to_plane);
    return Point3{q.x, q.y, q.z};
  };
  const Point3 insertion = carry_plane_point(e.text_point);
  const Point3 alignment = carry_plane_point(e.align_point);
  e.text_point = Point3{insertion.x, insertion.y, 0.0};
  e.align_point = Point3{alignment.x, alignment.y, 0.0};
  e.elevation = insertion.z;
  e.extrusion = extrusion;
  e.thickness = thickness;
  e.text_rotation = normalize_angle(std::atan2(rs, rc));
  e.text_height = height;
  e.width_factor = length / height;
  e.oblique_angle = std::atan(along / height);
  return 1;
}

// A circular arc (a whole circle for start 0 and end a full turn) of the plane of the normal,
// about the world centre, as an ellipse of ratio 1 whose major axis is the radius along the
// plane's X axis (so that its parameters are the arc's angles), carried by the matrix with the
// ellipse's own transform; it takes the layer, linetype, colour and linetype scale of the entity
// source and is appended to the space. Its id, or null.
ObjectId append_carried_arc(ObjectId source, const Point3d& centre, const Vector3d& normal, double radius,
                            double start, double end, const Matrix3d& m, int sheet) {
  Vector3d x_axis(1.0, 0.0, 0.0);
  x_axis.transformBy(Matrix3d::planeToWorld(normal));
  auto* ellipse = static_cast<EllipseFacade*>(create_ellipse_facade());
  if (!ellipse) return kNullId;
  EllipseImpl* impl = ellipse->ellipseImpl();
  const bool carried = impl && impl->set(centre, normal, x_axis.times(radius), 1.0, start, end) == StatusOk &&
                       impl->transformBy(m) == StatusOk;
  seek_current_entity(source);
  const bool common = carried && impl->loadCommonFromCore() == StatusOk;
  close_current_entity();
  if (!common) {
    ellipse->deleteObject(1);
    return kNullId;
  }
  if (append_object_to_space(ellipse, sheet) != 0) return kNullId;
  const ObjectId made = g_current_entity_id;
  close_current_entity();
  return made;
}

void erase_copy(ObjectId copy) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, copy, 1, 0) == StatusOk) {
    object->erase(1);
    object->close();
  }
}

// The copy of a circle or arc that the matrix cannot carry as one (it does not keep the
// plane's angles) replaced by the ellipse or elliptical arc it becomes. A circle with a
// thickness would become a tilted cylinder, which no ellipse draws: it is refused. The
// ellipse's id, or null (the copy left as it is).
ObjectId ellipse_for_copy(ObjectId copy, const Matrix3d& m, int sheet) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, copy, 0, 0) != StatusOk) return kNullId;
  const bool arc = is_kind_of(object, g_arc_class_desc);
  CircleImpl* circle = nullptr;
  if (arc) circle = static_cast<ArcFacade*>(object)->arcImpl();
  else if (is_kind_of(object, g_circle_class_desc)) circle = static_cast<CircleFacade*>(object)->circleImpl();
  if (!circle || circle->thickness() != 0.0) {
    object->close();
    return kNullId;
  }
  Point3d centre;
  circle->center(&centre);
  Vector3d normal;
  circle->normal(&normal);
  const double radius = circle->radius();
  double start = 0.0, end = 2.0 * kPi;
  if (arc) {
    start = static_cast<ArcImpl*>(circle)->startAngle();
    end = static_cast<ArcImpl*>(circle)->endAngle();
  }
  object->close();
  const ObjectId made = append_carried_arc(copy, centre, normal, radius, start, end, m, sheet);
  if (!made.isNull()) erase_copy(copy);
  return made;
}

// The copy of a 2D polyline without thickness replaced segment by segment: a straight segment by
// a line between the carried ends, a segment with a bulge by its arc carried as an elliptical
// arc; a closed polyline adds its closing segment. Widths do not survive. The parts, appended to
// the space; false (the copy left as it is) for a thickness. A 3D polyline or mesh keeps its
// kind with its vertices carried.
bool polyline_parts_for_copy(ObjectId copy, const Matrix3d& m, int sheet, std::vector<ObjectId>* made) {
  seek_current_entity(copy);
  const EntityRecord& e = g_current_entity;
  if (e.type == kCorePolyline && (e.polyline_flags & kPolyline3dFlags)) {
    // A 3D polyline or mesh lies in space: each vertex's world position is carried, the header
    // is kept (a polyface mesh's face records hold no position).
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      if (!(g_current_entity.vertex_flags & kVertex3dPositionFlags)) continue;
      g_current_entity.point2 = carried_point(g_current_entity.point2, m);
      update_current_entity();
    }
    close_current_entity();
    made->push_back(copy);
    return true;
  }
  if (e.type != kCorePolyline || e.thickness != 0.0) {
    close_current_entity();
    return false;
  }
  KeptProperties kept;
  kept.layer = e.layer;
  kept.colour = e.colour;
  kept.linetype = e.linetype;
  kept.sheet = static_cast<int16_t>(sheet);
  kept.linetype_scale = e.linetype_scale;
  kept.elevation = e.elevation;
  kept.extrusion = e.extrusion;
  kept.flags = e.polyline_flags;
  struct Corner {
    Point3 point;
    double bulge;
  };
  std::vector<Corner> corners;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    corners.push_back(Corner{g_current_entity.point2, g_current_entity.bulge});
  close_current_entity();
  const size_t count = corners.size();
  const size_t segments = (kept.flags & 0x01) ? count : (count > 0 ? count - 1 : 0);
  const Vector3d normal = Vector3d(kept.extrusion.x, kept.extrusion.y, kept.extrusion.z).normal();
  for (size_t i = 0; i < segments && count > 1; ++i) {
    const Corner& a = corners[i];
    const Corner& b = corners[(i + 1) % count];
    if (is_near_zero(a.bulge)) {
      begin_part(kCoreLine, kept);
      g_current_entity.point1 =
          carried_point(plane_point_to_world(Point3{a.point.x, a.point.y, kept.elevation}, kept.extrusion), m);
      g_current_entity.point2 =
          carried_point(plane_point_to_world(Point3{b.point.x, b.point.y, kept.elevation}, kept.extrusion), m);
      if (append_current_entity() == 0) made->push_back(g_current_entity_id);
      close_current_entity();
      continue;
    }
    BulgeArc arc;
    if (!bulge_arc(a.point, b.point, a.bulge, &arc)) continue;
    const Point3 centre = plane_point_to_world(Point3{arc.cx, arc.cy, kept.elevation}, kept.extrusion);
    const ObjectId part = append_carried_arc(copy, to_point3d(centre), normal, arc.radius, arc.start, arc.end, m, sheet);
    if (!part.isNull()) made->push_back(part);
  }
  erase_copy(copy);
  return true;
}

// The angle of a direction in the plane of one normal after the matrix carried it, in the
// plane of the other.
double carried_angle(double angle, const Matrix3d& m, const Vector3& from, const Vector3& to) {
  Vector3d d(std::cos(angle), std::sin(angle), 0.0);
  d.transformBy(Matrix3d::planeToWorld(Vector3d(from.x, from.y, from.z)));
  d.transformBy(m);
  d.transformBy(Matrix3d::worldToPlane(Vector3d(to.x, to.y, to.z)));
  return d.x == 0.0 && d.y == 0.0 ? angle : normalize_angle(std::atan2(d.y, d.x));
}

// 1 when the matrix keeps the angles of the plane of the normal and scales it evenly.
bool similar_in_plane(const Matrix3d& m, const Vector3& normal) {
  const Vector3d n = Vector3d(normal.x, normal.y, normal.z).normal();
  Vector3d x = n.perpendicular(), y = n.cross(x);
  x.transformBy(m);
  y.transformBy(m);
  const double lx = x.length(), ly = y.length(), tol = g_geometry_tolerance.equalVector();
  return lx > 0.0 && std::fabs(lx - ly) <= tol * lx && std::fabs(x.dot(y)) <= tol * lx * ly;
}

// The copy of a filled quad (9) or its variant (11) whose matrix does not keep the plane's
// angles: the variant has its corners carried (refused with a thickness, which would tilt); the
// quad becomes the four lines of its outline (corners 1-2, 3-4, 1-3 and 2-4), with its layer,
// colour and linetype. 1 handled, 0 not such a copy (or a similar matrix: the corners are
// carried by the caller), -1 refused.
int filled_quad_for_copy(ObjectId copy, const Matrix3d& m, int sheet, std::vector<ObjectId>* made) {
  seek_current_entity(copy);
  EntityRecord& e = g_current_entity;
  const int16_t type = e.type;
  if ((type != kCoreFilledQuad && type != kCoreFilledQuadVariant) || similar_in_plane(m, e.extrusion)) {
    close_current_entity();
    return 0;
  }
  const Vector3 extrusion = e.extrusion;
  Point3 corner[4] = {e.point1, e.point2, e.point3, e.point4};
  for (Point3& c : corner) c = carried_point(plane_point_to_world(Point3{c.x, c.y, e.elevation}, extrusion), m);
  if (type == kCoreFilledQuadVariant) {
    if (e.thickness != 0.0) {
      close_current_entity();
      return -1;
    }
    double thickness = 0.0;
    carry_extrusion(m, e.extrusion, thickness);
    const Matrix3d to_plane = Matrix3d::worldToPlane(Vector3d(e.extrusion.x, e.extrusion.y, e.extrusion.z));
    Point3* fields[4] = {&e.point1, &e.point2, &e.point3, &e.point4};
    for (int i = 0; i < 4; ++i) {
      Point3d q = to_point3d(corner[i]);
      q.transformBy(to_plane);
      *fields[i] = Point3{q.x, q.y, 0.0};
      if (i == 0) e.elevation = q.z;
    }
    update_current_entity();
    close_current_entity();
    made->push_back(copy);
    return 1;
  }
  KeptProperties kept;
  kept.layer = e.layer;
  kept.colour = e.colour;
  kept.linetype = e.linetype;
  kept.sheet = static_cast<int16_t>(sheet);
  kept.linetype_scale = e.linetype_scale;
  close_current_entity();
  const int ends[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
  for (const auto& end : ends) {
    begin_part(kCoreLine, kept);
    g_current_entity.point1 = corner[end[0]];
    g_current_entity.point2 = corner[end[1]];
    if (append_current_entity() == 0) made->push_back(g_current_entity_id);
    close_current_entity();
  }
  erase_copy(copy);
  return 1;
}

// The copy of a nested reference carried when the matrix and the reference's own transform
// together still place a block: their axes stay perpendicular, so that a new insertion point,
// normal, rotation and scales (X negated when it mirrors) give the same transform; that is
// checked by building it again. Its attributes follow as carried texts. False (the copy left as
// it is) for a combined transform that shears the block.
bool reference_for_copy(ObjectId copy, const Matrix3d& m) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, copy, 0, 0) != StatusOk) return false;
  const bool is_reference = is_kind_of(object, g_block_reference_class_desc);
  object->close();
  if (!is_reference || open_object(&object, copy, 1, 0) != StatusOk) return false;
  BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
  Matrix3d own;
  reference->blockTransform(&own);
  const Matrix3d combined = m * own;
  Point3d origin;
  Vector3d x, y, z;
  combined.getCoordinateSystem(origin, x, y, z);
  const double tol = g_geometry_tolerance.equalVector();
  const auto perpendicular = [tol](const Vector3d& a, const Vector3d& b) {
    const double la = a.length(), lb = b.length();
    return la > tol && lb > tol && std::fabs(a.dot(b)) <= tol * la * lb;
  };
  bool placed = perpendicular(x, y) && perpendicular(y, z) && perpendicular(x, z);
  if (placed) {
    const bool mirrors = combined.det3() < 0.0;
    const Vector3d normal = z.normal();
    const Vector3d axis = mirrors ? -x : x;
    const Plane3d plane = Plane3d::fromPointNormal(origin, normal);
    const Scale3d scale(mirrors ? -x.length() : x.length(), y.length(), z.length());
    placed = reference->setNormal(normal) == StatusOk && reference->setPosition(origin) == StatusOk &&
             reference->setScaleFactors(scale) == StatusOk &&
             reference->setRotation(axis.angleOnPlane(plane)) == StatusOk;
    Matrix3d rebuilt;
    reference->blockTransform(&rebuilt);
    placed = placed && rebuilt.isEqualTo(combined, tol * (1.0 + x.length() + y.length() + z.length() +
                                                              origin.distanceTo(Point3d())));
    if (!placed) {
      // The reference is put back as the copy was.
      reference->setBlockTransform(own);
    }
  }
  const std::vector<ObjectId> attributes = placed ? reference->attributeIds() : std::vector<ObjectId>();
  object->close();
  for (const ObjectId& a : attributes) {
    seek_current_entity(a);
    if (g_current_entity.type == kCoreAttribute && carry_text(g_current_entity, m)) update_current_entity();
    close_current_entity();
  }
  return placed;
}

// Carries a copy that its class refused through the matrix by its world points: a line, a
// point and a 3D face keep their kind under any transform, a circle or arc becomes an ellipse,
// a 2D polyline its lines and elliptical arcs, a nested reference keeps its kind while its block
// is only scaled along its axes. The ids of what was made go into the list; false when the copy
// was refused.
bool carry_refused_copy(ObjectId copy, const Matrix3d& m, int sheet, std::vector<ObjectId>* made) {
  const ObjectId ellipse = ellipse_for_copy(copy, m, sheet);
  if (!ellipse.isNull()) {
    made->push_back(ellipse);
    return true;
  }
  if (polyline_parts_for_copy(copy, m, sheet, made)) return true;
  if (const int quad = filled_quad_for_copy(copy, m, sheet, made)) return quad > 0;
  if (reference_for_copy(copy, m)) {
    made->push_back(copy);
    return true;
  }
  seek_current_entity(copy);
  EntityRecord& e = g_current_entity;
  int carried = 1;
  switch (e.type) {
    case kCoreLine:
    case kCorePoint: {
      e.point1 = carried_point(e.point1, m);
      if (e.type == kCoreLine) e.point2 = carried_point(e.point2, m);
      const Vector3 old_extrusion = e.extrusion;
      carry_extrusion(m, e.extrusion, e.thickness);
      // A point's X axis: its direction carried and measured again in the new plane.
      if (e.type == kCorePoint) e.point_angle = carried_angle(e.point_angle, m, old_extrusion, e.extrusion);
      break;
    }
    case kCoreFace3d:
      e.point1 = carried_point(e.point1, m);
      e.point2 = carried_point(e.point2, m);
      e.point3 = carried_point(e.point3, m);
      e.point4 = carried_point(e.point4, m);
      break;
    case kCoreText:
    case kCoreShape:
    case kCoreAttributeDefinition: carried = carry_text(e, m); break;
    default: carried = 0; break;
  }
  if (carried) update_current_entity();
  close_current_entity();
  if (carried) made->push_back(copy);
  return carried != 0;
}

// Copies of the parts go into the current space, carried by the matrix; a copy the matrix
// cannot carry is dropped and its source listed as refused. The ids of the copies kept.
std::vector<ObjectId> place_copies(const std::vector<ObjectId>& parts, const Matrix3d& m, int sheet,
                                   std::vector<ObjectId>* refused) {
  std::vector<ObjectId> made;
  if (parts.empty()) return made;
  const ObjectId space = sheet ? g_sheet_space_block_id : g_model_space_block_id;
  IdMapFacade map(0);
  if (deep_clone_objects(g_current_database, parts, space, &map, 0) != StatusOk) {
    if (refused) refused->insert(refused->end(), parts.begin(), parts.end());
    return made;
  }
  for (const ObjectId& source : parts) {
    IdPair p(source, kNullId, 0, 0, 0);
    if (!map.lookup(&p) || p.value.isNull()) continue;
    DbObjectFacade* copy = nullptr;
    if (open_object(&copy, p.value, 1, 0) != StatusOk) continue;
    EntityFacade* entity = copy->asEntityFacade();
    const bool moved = entity && entity->transformBy(m) == StatusOk;
    copy->close();
    if (moved) {
      made.push_back(p.value);
      continue;
    }
    if (refused && carry_refused_copy(p.value, m, sheet, &made)) continue;
    if (open_object(&copy, p.value, 1, 0) == StatusOk) {
      copy->erase(1);
      copy->close();
    }
    if (refused) refused->push_back(source);
  }
  return made;
}

// The placement of a reference's block by one scale in all three directions and a rotation
// about its normal, from the block's base point.
Matrix3d uniform_placement(BlockReferenceImpl* reference, double scale, double rotation, const double base[3]) {
  Vector3d normal;
  reference->normal(&normal);
  const Vector3d z = normal.normal();
  const Vector3d px = z.perpendicular();
  const Vector3d py = z.cross(px);
  const double c = std::cos(rotation), s = std::sin(rotation);
  const Vector3d x = px.times(c) + py.times(s);
  const Vector3d y = py.times(c) - px.times(s);
  Point3d origin;
  reference->position(&origin);
  Matrix3d placement;
  placement.setCoordinateSystem(origin, x.times(scale), y.times(scale), z.times(scale));
  Matrix3d from_base;
  from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
  return placement * from_base;
}

// A new anonymous block of copies of the refused entities, with the old block's base point; its
// record id, or null when it could not be made.
ObjectId anonymous_block_of(const std::vector<ObjectId>& refused, const double base[3]) {
  BlockRecordFacade* record = add_new_block_record("*U", base);
  if (!record) return kNullId;
  const ObjectId id = ObjectId(persistent_impl_of(record)->idEntry());
  record->close();
  IdMapFacade map(0);
  if (deep_clone_objects(g_current_database, refused, id, &map, 0) != StatusOk) return kNullId;
  return id;
}

void report_left_out(int count) {
  char text[256];
  const char* filter = lookup_message(kLeftOutGroup, kMsgExplodeFilter);
  if (count == 1) {
    std::snprintf(text, sizeof text, lookup_message(kLeftOutGroup, kMsgOneLeftOut), filter);
  } else {
    const std::string number = std::to_string(count);
    std::snprintf(text, sizeof text, lookup_message(kLeftOutGroup, kMsgManyLeftOut), number.c_str(), filter);
  }
  print_message("%s\n", text);
}

// The reference carried through its whole transform: every entity of its block that the
// transform can carry is placed; with the erase flag the others stay behind in a new anonymous
// block that the reference now names (without it the reference is left as it is). 1 when
// something was placed, 0 (the reference unchanged) when nothing.
int explode_curve_objects(ObjectId reference_id, int erase) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, reference_id, 0, 0) != StatusOk) return 0;
  auto* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
  Matrix3d transform;
  reference->blockTransform(&transform);
  ObjectId block;
  reference->blockId(&block);
  object->close();
  double base[3] = {0.0, 0.0, 0.0};
  const std::vector<ObjectId> parts = block_parts(block, erase != 0, base);
  Matrix3d from_base;
  from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
  const int sheet = g_current_entity.sheet_space;
  close_current_entity();
  std::vector<ObjectId> refused;
  const std::vector<ObjectId> made = place_copies(parts, transform * from_base, sheet, &refused);
  // Exploding into a caller's list (boundary hatching) replaces nothing and tells nothing.
  if (!refused.empty() && erase) report_left_out(static_cast<int>(refused.size()));
  if (made.empty()) return 0;
  if (refused.empty()) {
    if (erase) {
      seek_current_entity(reference_id);
      erase_current_entity_dropping_display_1();
    }
  } else if (erase) {
    const ObjectId left = anonymous_block_of(refused, base);
    if (!left.isNull() && open_object(&object, reference_id, 1, 0) == StatusOk) {
      static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl()->setBlockId(left);
      object->close();
    }
    seek_current_entity(reference_id);
    draw_current_entity_into_views();
  }
  for (const ObjectId& id : made) {
    temp_list_append(&g_explode_list, id, nullptr, nullptr, 0);
    draw_entity_with_parts(id);
  }
  close_current_entity();
  return 1;
}

int explode_reference(ObjectId id, int erase) {
  const EntityRecord& e = g_current_entity;
  const ReferenceExplosion how = explode_reference_scale(e.scale, e.rotation, g_explode_exact_scales);
  if (how.general) {
    explode_curve_objects(id, erase);
    return 1;
  }
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return 1;
  auto* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
  ObjectId block;
  reference->blockId(&block);
  double base[3] = {0.0, 0.0, 0.0};
  const std::vector<ObjectId> parts = block_parts(block, erase != 0, base);
  const Matrix3d placement = uniform_placement(reference, how.scale, how.rotation, base);
  object->close();
  const int sheet = e.sheet_space;
  const bool forced = undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced();
  record_undo_group(4);
  if (erase) erase_current_entity_dropping_display_1();
  close_current_entity();
  const std::vector<ObjectId> made = place_copies(parts, placement, sheet, nullptr);
  for (const ObjectId& part : made) {
    temp_list_append(&g_explode_list, part, nullptr, nullptr, 0);
    draw_entity_with_parts(part);
  }
  close_current_entity();
  if (forced) set_temporary_undo(0);
  return 1;
}

// One vertex as the polyline walk reads it.
struct WalkedVertex {
  Point3 point{};
  double bulge = 0.0;
  uint16_t flags = 0;
  int16_t numbers[4] = {};
};

}  // namespace

ReferenceExplosion explode_reference_scale(const double scale[3], double rotation, int exact_scales) {
  ReferenceExplosion r;
  const double x = scale[0], y = scale[1], z = scale[2];
  double s = x;
  if (x != y) {
    if (exact_scales && (!nearly_equal(x, y) || !nearly_equal(std::fabs(x), z))) {
      r.general = true;
      return r;
    }
    s = std::sqrt(std::fabs(x * y));
    if (x < 0.0) s = -s;
  }
  r.rotation = rotation;
  if (z * x < kExplodeMirrorTolerance) {
    s = -s;
    r.rotation = normalize_angle(rotation + kPi);
  }
  r.scale = s;
  return r;
}

int items_refuse_explosion(const std::vector<MarkerItem>& items) {
  int state = 0;
  for (const MarkerItem& item : items) {
    switch (state) {
      case 0:
        if (item.kind == kExtDataTypeAppName && item.value == 0) state = 1;
        break;
      case 1:
        if (item.kind == kExtDataTypeText && item.text == kUnexplodableMarkerFirst) state = 2;
        break;
      case 2:
        if (item.kind == kExtDataTypeControl && item.value == 0) state = 3;
        break;
      case 3:
        if (item.kind == kExtDataTypeControl && item.value == 1) return 0;
        if (item.kind == 70) {
          if (item.value < 16) return 0;
          state = 4;
        }
        break;
      case 4:
        if (item.kind == kExtDataTypeText && item.text == kUnexplodableMarkerSecond) return 1;
        break;
      default: TR_ASSERT(state <= 4); return 0;
    }
  }
  return 0;
}

int is_unexplodable_block() {
  ObjectId block, begin;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, g_current_entity_id, 0, 0) != StatusOk) return 0;
  if (is_kind_of(object, g_block_reference_class_desc))
    static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl()->blockId(&block);
  object->close();
  if (block.isNull() || open_object(&object, block, 0, 0) != StatusOk) return 0;
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    DbObjectFacade* marker = nullptr;
    if (record->openBlockBegin(&marker, 0) == StatusOk) {
      marker->objectId(&begin);
      marker->close();
    }
  }
  object->close();
  if (begin.isNull()) return 0;
  ExtDataStore store;
  if (!load_object_ext_data(begin, &store)) return 0;
  // Provisional: the application of the first group read stands for the first registered
  // application until the application table hands out its order.
  std::vector<MarkerItem> items;
  for (size_t g = 0; g < store.groups.size(); ++g) {
    items.push_back(MarkerItem{kExtDataTypeAppName, std::string(), g == 0 ? 0 : static_cast<int>(g)});
    for (const ExtDataItem& item : store.groups[g].items) {
      MarkerItem m;
      m.kind = item.code - 1000;
      m.text = item.text;
      m.value = item.integer;
      items.push_back(m);
    }
  }
  return items_refuse_explosion(items);
}

std::vector<std::array<int, 4>> polygon_mesh_faces(int m, int n, bool closed_m, bool closed_n) {
  std::vector<std::array<int, 4>> faces;
  if (m < 1 || n < 1) return faces;
  const auto at = [n](int row, int column) { return row * n + column; };
  for (int row = 1; row < m; ++row) {
    for (int c = 1; c < n; ++c) faces.push_back({at(row - 1, c - 1), at(row - 1, c), at(row, c), at(row, c - 1)});
    if (closed_n) faces.push_back({at(row - 1, n - 1), at(row - 1, 0), at(row, 0), at(row, n - 1)});
  }
  if (closed_m && m > 1) {
    for (int c = 1; c < n; ++c) faces.push_back({at(m - 1, c - 1), at(m - 1, c), at(0, c), at(0, c - 1)});
    if (closed_n) faces.push_back({at(m - 1, n - 1), at(m - 1, 0), at(0, 0), at(0, n - 1)});
  }
  return faces;
}

PolyfacePart polyface_part(const std::vector<Point3>& positions, const int16_t numbers[4]) {
  PolyfacePart part;
  int count = 0;
  while (count < 4 && numbers[count] != 0) ++count;
  if (count == 0) return part;
  for (int i = 0; i < count; ++i) {
    const int index = std::abs(static_cast<int>(numbers[i])) - 1;
    if (index >= static_cast<int>(positions.size())) return part;
    part.corner[i] = positions[static_cast<size_t>(index)];
    if (numbers[i] < 0) part.invisible = static_cast<int16_t>(part.invisible | (1 << i));
  }
  if (count == 1) {
    part.type = kCorePoint;
  } else if (count == 2) {
    part.type = kCoreLine;
  } else {
    part.type = kCoreFace3d;
    if (count == 3) {
      part.corner[3] = part.corner[2];
      if (part.invisible & 4) part.invisible = static_cast<int16_t>(part.invisible | 8);
    }
  }
  return part;
}

int explode_polyline(ObjectId id) {
  seek_current_entity(id);
  const EntityRecord& e = g_current_entity;
  KeptProperties kept;
  kept.layer = e.layer;
  kept.colour = e.colour;
  kept.linetype = e.linetype;
  kept.sheet = e.sheet_space;
  kept.linetype_scale = e.linetype_scale;
  kept.thickness = e.thickness;
  kept.elevation = e.elevation;
  kept.extrusion = e.extrusion;
  kept.flags = e.polyline_flags;
  const bool mesh = (kept.flags & 0x10) != 0, polyface = (kept.flags & 0x40) != 0;
  int m = e.mesh_counts[0], n = e.mesh_counts[1];
  // Provisional: the smoothed density counts wait for the surface settings; a smoothed mesh is
  // exploded by its own vertex counts.
  std::vector<WalkedVertex> vertices;
  bool widths = e.start_width != 0.0 || e.end_width != 0.0, tangents = false;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    WalkedVertex v;
    v.point = g_current_entity.point2;
    v.bulge = g_current_entity.bulge;
    v.flags = g_current_entity.vertex_flags;
    for (int i = 0; i < 4; ++i) v.numbers[i] = g_current_entity.face_vertices[i];
    if (g_current_entity.vertex_start_width != 0.0 || g_current_entity.vertex_end_width != 0.0) widths = true;
    if (v.flags & 0x02) tangents = true;
    vertices.push_back(v);
  }
  if (widths || tangents) {
    print_message("%s\n", message(kMsgWidthsLost));
    if (widths) {
      char text[256];
      std::snprintf(text, sizeof text, message(kMsgWidths), tangents ? message(kMsgWidthsAndTangents) : "");
      print_message("%s\n", text);
    }
    else print_message("%s\n", message(kMsgTangents));
    print_message("%s\n", message(kMsgWidthsEnd));
  }
  seek_current_entity(id);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  if (mesh) {
    if (static_cast<long>(m) * n > static_cast<long>(vertices.size()) || m < 1 || n < 1) {
      m = n > 0 ? static_cast<int>(vertices.size()) / n : 0;
    }
    for (const auto& f : polygon_mesh_faces(m, n, (kept.flags & 0x01) != 0, (kept.flags & 0x20) != 0)) {
      begin_part(kCoreFace3d, kept);
      g_current_entity.point1 = vertices[static_cast<size_t>(f[0])].point;
      g_current_entity.point2 = vertices[static_cast<size_t>(f[1])].point;
      g_current_entity.point3 = vertices[static_cast<size_t>(f[2])].point;
      g_current_entity.point4 = vertices[static_cast<size_t>(f[3])].point;
      g_current_entity.fit_type = 0;
      append_exploded_entity(1);
    }
  } else if (polyface) {
    std::vector<Point3> positions;
    for (const WalkedVertex& v : vertices) {
      if ((v.flags & 0xc0) == 0xc0) {
        positions.push_back(v.point);
        continue;
      }
      if (!(v.flags & 0x80)) continue;
      const PolyfacePart part = polyface_part(positions, v.numbers);
      if (part.type == 0) continue;
      begin_part(part.type, kept);
      if (part.type == kCorePoint) {
        g_current_entity.point1 = part.corner[0];
      } else {
        g_current_entity.point1 = part.corner[0];
        g_current_entity.point2 = part.corner[1];
        g_current_entity.point3 = part.corner[2];
        g_current_entity.point4 = part.corner[3];
        g_current_entity.fit_type = part.invisible;
      }
      append_exploded_entity(1);
    }
  } else {
    const bool three_d = (kept.flags & 0x08) != 0;
    const size_t count = vertices.size();
    const size_t segments = (kept.flags & 0x01) ? count : (count > 0 ? count - 1 : 0);
    for (size_t i = 0; i < segments && count > 1; ++i) {
      const WalkedVertex& a = vertices[i];
      const WalkedVertex& b = vertices[(i + 1) % count];
      if (three_d || is_near_zero(a.bulge)) {
        begin_part(kCoreLine, kept);
        if (three_d) {
          g_current_entity.point1 = a.point;
          g_current_entity.point2 = b.point;
        } else {
          g_current_entity.point1 = plane_point_to_world(Point3{a.point.x, a.point.y, kept.elevation}, kept.extrusion);
          g_current_entity.point2 = plane_point_to_world(Point3{b.point.x, b.point.y, kept.elevation}, kept.extrusion);
          g_current_entity.extrusion = kept.extrusion;
          g_current_entity.thickness = kept.thickness;
        }
        append_exploded_entity(1);
        continue;
      }
      BulgeArc arc;
      if (!bulge_arc(a.point, b.point, a.bulge, &arc)) continue;
      begin_part(kCoreArc, kept);
      g_current_entity.centre = Point3{arc.cx, arc.cy, kept.elevation};
      g_current_entity.radius = arc.radius;
      g_current_entity.start_angle = arc.start;
      g_current_entity.end_angle = arc.end;
      g_current_entity.extrusion = kept.extrusion;
      g_current_entity.elevation = kept.elevation;
      g_current_entity.thickness = kept.thickness;
      append_exploded_entity(1);
    }
  }
  close_current_entity();
  return 1;
}

namespace {

// An entity that lives only in the object model explodes through its class into lines, arcs and
// the like on its layer; they join the run's list and the views. One its class cannot explode
// stays, and the message names its class.
int explode_object_entity(int erase) {
  std::vector<ObjectId> made;
  explode_current_entity(nullptr, &made, erase);
  close_current_entity();
  for (const ObjectId& piece : made) {
    seek_current_entity(piece);
    append_exploded_entity(0);
    close_current_entity();
  }
  return 1;
}

}  // namespace

int explode_entity(ObjectId id, int erase) {
  seek_current_entity(id);
  switch (g_current_entity.type) {
    case kCorePolyline: return explode_polyline(id);
    case kCoreDimension:
      g_current_entity.column_count = g_current_entity.row_count = 0;
      return explode_reference(id, erase);
    case kCoreBlockReference: return explode_reference(id, erase);
    case kCoreObjectOnly: return explode_object_entity(erase);
    default: close_current_entity(); return 1;
  }
}

void explode_into_list(ObjectId id, TempList* list) {
  if (!list) {
    explode_entity(id, 1);
    return;
  }
  open_temp_list(&g_explode_list);
  explode_entity(id, 0);
  rewind_temp_list(&g_explode_list);
  TempListEntry entry;
  while (next_temp_list_entry(&g_explode_list, &entry) == 0)
    if (!temp_list_entry_is_deleted(entry)) temp_list_append(list, entry.id, nullptr, nullptr, 0);
  close_temp_list(&g_explode_list);
}

namespace {

// Explodes one picked or selected object: a reference of an unexplodable block is told.
void explode_member(ObjectId id) {
  seek_current_entity(id);
  if (g_current_entity.type == kCoreBlockReference && is_unexplodable_block()) {
    print_message("%s\n", message(kMsgUnexplodable));
    close_current_entity();
    return;
  }
  explode_entity(id, 1);
}

int explode_handler(int, const char*) { return explode_command(); }

}  // namespace

int explode_command() {
  open_temp_list(&g_explode_list);
  if (apply_selection_option('Q', nullptr, nullptr)) {
    if (select_objects_flags(1, "", 0x3DA0) <= 0) {
      print_message("%s\n", message(kMsgNothingFound));
    } else {
      std::vector<ObjectId> members;
      rewind_temp_list(&g_previous_selection);
      TempListEntry entry;
      while (next_temp_list_entry(&g_previous_selection, &entry) == 0)
        if (!temp_list_entry_is_deleted(entry) && !entry.id.isNull()) members.push_back(entry.id);
      for (const ObjectId& id : members) explode_member(id);
    }
  } else {
    for (;;) {
      MethodEntry entry;
      const int method = enter_keyword_or_name(message(kMsgSelectObject), "", 1, nullptr, 0, &entry);
      if (method == kMethodNone) {
        if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) break;
        continue;
      }
      // Last (or a name an application gave) names the object as a pick would.
      ObjectId picked;
      if (method == kMethodNamed) {
        std::vector<FoundObject> named;
        find_entry_objects(entry, &named);
        if (!named.empty()) picked = named.front().id;
      } else if (std::vector<PickedObject> found; is_pick_method(method) && pick_object_flags(entry, &found) > 0) {
        picked = found.front().id;
      }
      if (picked.isNull()) {
        print_message("%s\n", message(kMsgNothingFound));
        continue;
      }
      explode_member(picked);
      break;
    }
  }
  reset_previous_selection();
  temp_list_move(&g_previous_selection, &g_explode_list);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_explode_command() { set_command_handler(kExplodeCommandNumber, explode_handler); }

void reset_explode_command_state() {
  close_temp_list(&g_explode_list);
  g_explode_exact_scales = 1;
}

TR_REGISTER_STATE_RESET(reset_explode_command_state, kResetRankProgram)

}  // namespace tracery
