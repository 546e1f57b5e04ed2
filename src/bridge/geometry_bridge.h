#pragma once
// Geometry bridges between the core's geometry records and entity objects: the edit and snap
// code hands a record of a line, circle, arc or object-model entity, and gets a temporary
// entity object to compute with, or the intersections of two records.
//
// Type-26 records become copies of their entity in no database (copy_object_detached, the
// clone's copy); a polyline is copied with copies of its vertices. The trim, extend, break,
// offset and explode bridges are in curve_edit_bridge.h.
//
// Provisional: circles and arcs become temporary circle and arc entities; they become elliptical
// arcs of ratio 1 once the elliptical arc entity is built.
#include <cstdint>

#include "foundation/matrix.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "foundation/geometry_values.h"

namespace tracery {

class EntityFacade;

// The geometry of one entity as the edit commands keep it. Circles and arcs keep their centre
// in the frame of their normal (the arbitrary-axis frame); arcs their angles in radians.
struct GeometryRecord {
  int16_t type = 0;         // 1 line, 3 circle, 8 arc, 26 object-model entity
  Point3 start{};           // 1
  Point3 end{};             // 1
  Point3 centre{};          // 3, 8
  double radius = 0.0;      // 3, 8
  double start_angle = 0.0;  // 8
  Vector3 normal{0.0, 0.0, 1.0};  // 3, 8
  double end_angle = 0.0;   // 8
  ObjectId id;              // 26
  int32_t marker = 0;       // 26: the selection marker
  TransformMatrix matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};  // 26
  GeometryRecord* next = nullptr;  // the next record of a boundary list
};

// A temporary entity (in no database) of the record: a line, a circle, an arc, or for type 26 a
// copy of the named entity (transformed by the record's matrix when transform is set). Null
// for any other type, a refused radius, or an entity that cannot be opened or copied. The
// caller deletes it (delete_runtime_object).
EntityFacade* make_temporary_entity(const GeometryRecord& record, int transform);

// The intersection points of the two records (each extended when its flag says), seen in the
// plane when one is given (null: in space). The count, with the points in a new buffer of
// count points that the caller frees (delete[]); 0 and a null buffer when there are none, when
// both records name the same object, or when either record makes no entity.
int intersect_core_entities(const GeometryRecord& a, const GeometryRecord& b, int extend_a, int extend_b,
                            const Plane3d* plane, Point3d** out_points);

// The snap points of the current entity for the snap mode bits (0x1 end, 0x2 mid, 0x4 centre,
// 0x8 node, 0x10 quadrant, 0x40 insertion, 0x80 perpendicular, 0x100 tangent, 0x200 nearest;
// the intersection bit 0x20 is served by the object snap itself) for the pick point, the last
// point and the view matrix (its third row the view direction). The three arrays are handed out
// (free_snap_points deletes them): for each point its mode bit, the point, and the selection
// marker. 1 when there is at least one point.
int current_entity_snap_points(uint32_t mode_bits, const Point3d& pick, const Point3d& last, int32_t marker,
                               const Matrix3d& view, int* count, ValueArray<int>** modes, ValueArray<Point3d>** points,
                               ValueArray<int>** markers);
// The mode bit, point and marker (0 when that array is shorter) of the index: 1, or 0 when an
// array is missing or the index is not below the point count.
int snap_point_at(const ValueArray<int>* modes, const ValueArray<Point3d>* points, const ValueArray<int>* markers,
                  int index, int* mode, Point3d* point, int* marker);
void free_snap_points(ValueArray<int>* modes, ValueArray<Point3d>* points, ValueArray<int>* markers);

}  // namespace tracery
