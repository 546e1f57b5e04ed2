/*
 * Turns geometry records into short-lived entity objects that belong to no database, so that the
 * entities' own intersection and snap code can be used on them. The record's type decides how the
 * entity is made: lines, circles and arcs are built from the numbers in the record, while an
 * object-only record is copied from the entity it names, with polylines copied vertex by vertex.
 * An intersection builds two such entities, runs the first against the second and deletes both
 * before it returns. Snap points come from the current entity instead and go into three parallel
 * arrays, which the caller reads by index and then frees.
 */
#include "bridge/geometry_bridge.h"

#include <new>

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/deep_clone.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

// Reports under the text handed in and the file and line of the use. It does not change the flow,
// so the code around it still has to act on the status.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

// The world centre of a record kept in the frame of its normal.
Point3d world_centre(const GeometryRecord& record) {
  // The conversion changes the point in place. With the normal (0,0,1) the frame is the world's
  // and the centre stays as it is; with (0,0,-1) the frame's x axis is turned round, so a centre
  // of (5,2,0) becomes (-5,2,0).
  Point3d centre = Point3d::fromPoint3(record.centre);
  plane_to_world_point(Vector3d::fromVector3(record.normal), &centre);
  return centre;
}

// A polyline's copy: its header as a clone copies it, with a vertex list of its own that holds
// copies of the source's vertices (a clone of the header alone would name the source's
// vertices and sequence end). The copy gets its sequence end as any new polyline does, when it
// joins a database.
EntityFacade* copy_of_polyline(PolylineFacade* source, const Matrix3d& matrix, int transform) {
  DbObjectFacade* made = nullptr;
  Status status = copy_object_detached(source, &made);
  if (status != StatusOk) {
    TR_REPORT_STATUS("copy_object_detached(source, &made)", status);
    return nullptr;
  }
  auto* copy = dynamic_cast<PolylineFacade*>(made);
  if (!copy) {
    delete_runtime_object(made);
    return nullptr;
  }
  PolylineImpl* to = copy->polylineImpl();
  EntityList* list = to->ownedEntityList();
  // The copied header still names the source's vertices, so both ends of the list are cleared
  // before the first append; otherwise the new vertices would be chained onto the source's.
  list->setFirst(kNullId);
  list->setLast(kNullId);
  to->setSequenceEnd(nullptr);
  PolylineImpl* from = source->polylineImpl();
  for (ObjectId id : from->vertexIds()) {
    DbObjectFacade* vertex = nullptr;
    status = from->openVertex(&vertex, id, 0);
    if (status != StatusOk) break;
    DbObjectFacade* vertex_copy = nullptr;
    status = copy_object_detached(vertex, &vertex_copy);
    // The source vertex is closed before the copy's status is looked at, so that a failed copy
    // does not leave it open.
    const Status closed = vertex->close();
    if (closed != StatusOk) TR_REPORT_STATUS("vertex->close()", closed);
    if (status != StatusOk) break;
    status = to->appendVertex(vertex_copy);
    if (status != StatusOk) {
      // A vertex the list refused has no owner, so it is deleted here; the accepted ones belong to
      // the polyline.
      delete_runtime_object(vertex_copy);
      break;
    }
  }
  // The status still holds the loop's outcome: a break leaves its failure there, so a half-filled
  // copy is not transformed but deleted below. A polyline without vertices passes with the status
  // of the header's copy.
  if (status == StatusOk && transform) status = to->transformBy(matrix);
  if (status != StatusOk) {
    TR_REPORT_STATUS("copy a polyline with its vertices", status);
    delete_runtime_object(copy);
    return nullptr;
  }
  return copy;
}

// The entity is opened for reading and closed again on each path after a successful open. A failed
// open gives null without a report, while a wrong class or a failed copy is reported.
EntityFacade* copy_of_object(const GeometryRecord& record, int transform) {
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, record.id, 0, 0);
  if (opened != StatusOk || !object) return nullptr;
  auto* entity = dynamic_cast<EntityFacade*>(object);
  if (!entity) {
    TR_REPORT_STATUS("open_object(&object, record.id, 0, 0)", StatusUnexpectedClass);
    object->close();
    return nullptr;
  }
  const Matrix3d matrix = transform ? Matrix3d::fromTransform(record.matrix) : Matrix3d();
  if (auto* polyline = dynamic_cast<PolylineFacade*>(entity)) {
    EntityFacade* copy = copy_of_polyline(polyline, matrix, transform);
    object->close();
    return copy;
  }
  EntityFacade* copy = nullptr;
  const Status copied = entity->transformedCopy(matrix, &copy);
  if (copied != StatusOk) TR_REPORT_STATUS("entity->transformedCopy(matrix, &copy)", copied);
  object->close();
  return copied == StatusOk ? copy : nullptr;
}

}  // namespace

EntityFacade* make_temporary_entity(const GeometryRecord& record, int transform) {
  switch (record.type) {
    case kCoreLine: return new_line(Point3d::fromPoint3(record.start), Point3d::fromPoint3(record.end));
    case kCoreCircle:
      return new_circle(world_centre(record), Vector3d::fromVector3(record.normal), record.radius);
    case kCoreArc:
      // Only the centre goes through the normal's frame; the angles are handed on as the record
      // keeps them, in radians.
      return new_arc(world_centre(record), Vector3d::fromVector3(record.normal), record.radius, record.start_angle,
                     record.end_angle);
    case kCoreObjectOnly: return copy_of_object(record, transform);
    default: return nullptr;
  }
}

int intersect_core_entities(const GeometryRecord& a, const GeometryRecord& b, int extend_a, int extend_b,
                            const Plane3d* plane, Point3d** out_points) {
  *out_points = nullptr;
  // An entity would meet its own copy everywhere, so a pair naming one object is answered before
  // anything is built.
  if (a.type == kCoreObjectOnly && b.type == kCoreObjectOnly && a.id == b.id) return 0;
  // Both are made with the transform flag 0, so the records' matrices have no effect on the
  // points. The second is not built when the first fails.
  EntityFacade* first = make_temporary_entity(a, 0);
  EntityFacade* second = first ? make_temporary_entity(b, 0) : nullptr;
  auto* runner = first ? dynamic_cast<EntityImpl*>(persistent_impl_of(first)) : nullptr;
  int count = 0;
  if (runner && second) {
    // Bit 1 extends the entity that runs the call and bit 2 its argument, so the bits rely on the
    // first record being the runner: extending only the second gives 2, both give 3.
    const int mode = (extend_a ? 1 : 0) + (extend_b ? 2 : 0);
    ValueArray<Point3d> points;
    const Status status = plane ? runner->intersectWithProjected(second, mode, *plane, &points, 0, 0)
                                : runner->intersectWith(second, mode, &points, 0, 0);
    if (status == StatusOk && points.length() > 0) {
      // The array ends with this block, so the points move to a buffer the caller can keep. When
      // the allocation fails, the count stays 0 and the buffer null, which reads as no
      // intersection.
      auto* buffer = new (std::nothrow) Point3d[static_cast<size_t>(points.length())];
      if (buffer) {
        for (int i = 0; i < points.length(); ++i) buffer[i] = points[i];
        *out_points = buffer;
        count = points.length();
      }
    }
  }
  delete_runtime_object(second);
  delete_runtime_object(first);
  return count;
}

namespace {

// The snap kind of each mode bit, in the order the kinds are asked.
struct SnapKind {
  uint32_t bit;
  int kind;
};
// The kind is the bit's position counted from 1: 0x4 gives 3 and 0x200 gives 10. The gap at 6 is
// the intersection bit 0x20. The order of the rows is also the order of the points handed out.
constexpr SnapKind kSnapKinds[] = {{0x1, 1},  {0x2, 2},  {0x4, 3},  {0x8, 4},   {0x10, 5},
                                   {0x40, 7}, {0x80, 8}, {0x100, 9}, {0x200, 10}};

}  // namespace

int current_entity_snap_points(uint32_t mode_bits, const Point3d& pick, const Point3d& last, int32_t marker,
                               const Matrix3d& view, int* count, ValueArray<int>** modes, ValueArray<Point3d>** points,
                               ValueArray<int>** markers) {
  *count = 0;
  *modes = new (std::nothrow) ValueArray<int>(8);
  *points = new (std::nothrow) ValueArray<Point3d>(8);
  *markers = new (std::nothrow) ValueArray<int>(8);
  // The arrays stay with the caller even when the answer is 0, here or further down, so they have
  // to be freed after a failure too.
  if (!*modes || !*points || !*markers) return 0;
  auto* entity = dynamic_cast<EntityFacade*>(g_current_entity.object);
  TR_ASSERT(entity != nullptr);
  auto* impl = entity ? dynamic_cast<EntityImpl*>(persistent_impl_of(entity)) : nullptr;
  if (!impl) return 0;
  for (const SnapKind& k : kSnapKinds) {
    if (!(mode_bits & k.bit)) continue;
    // The kinds append to one shared array, so the old length marks where this kind's points
    // begin. Two points for 0x1 followed by one for 0x2 give the modes 1, 1, 2.
    const int before = (*points)->length();
    const Matrix3d view_copy = view;
    impl->snapPoints(k.kind, pick, last, view_copy, *points);
    for (int i = before; i < (*points)->length(); ++i) {
      (*modes)->append(static_cast<int>(k.bit));
      (*markers)->append(marker);
    }
  }
  *count = (*points)->length();
  return *count > 0 ? 1 : 0;
}

int snap_point_at(const ValueArray<int>* modes, const ValueArray<Point3d>* points, const ValueArray<int>* markers,
                  int index, int* mode, Point3d* point, int* marker) {
  // On a 0 the three outputs keep their former values.
  if (!modes || !points || !markers || index < 0 || index >= points->length()) return 0;
  *point = (*points)[index];
  *mode = index < modes->length() ? (*modes)[index] : 0;
  *marker = index < markers->length() ? (*markers)[index] : 0;
  return 1;
}

void free_snap_points(ValueArray<int>* modes, ValueArray<Point3d>* points, ValueArray<int>* markers) {
  // Deleting null does nothing, so a set of arrays that was only partly allocated can be handed in
  // as well.
  delete modes;
  delete points;
  delete markers;
}

}  // namespace tracery
