/*
 * Works on the entity held in g_current_entity: it answers questions about its class, grips,
 * extents and curve geometry, and changes it through its facade. Most functions fetch the entity
 * with current_entity_object and give a neutral answer when there is none. Property changes run
 * between begin_current_object_write and end_current_object_write. After a grip or stretch move
 * the record is read again from the entity, so that the two agree. Measurement annotations go the
 * other way: the move is made on a throwaway copy and the resulting points are put into the
 * record. A few helpers work on an id or an id entry instead of the current entity.
 */
#include "bridge/current_entity_queries.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/curve_edit.h"
#include "entities/dimension_entity.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "bridge/table_index_cache.h"
#include "model/objects/current_database.h"
#include "model/objects/deep_clone.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the failed call.
// The first argument is the text of the call and is not evaluated again.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

// The curve classes answer their curve operations through these two.
LineImpl* line_of(EntityFacade* entity) { return dynamic_cast<LineImpl*>(persistent_impl_of(entity)); }
// Null when the implementation is of another class, so callers can try line_of first and then
// circle_of to choose the curve's formula.
CircleImpl* circle_of(EntityFacade* entity) { return dynamic_cast<CircleImpl*>(persistent_impl_of(entity)); }

}  // namespace

// The cast gives null both for an empty record and for an object that is no entity. The assertion
// reports it, yet the null is still returned, so callers test the result themselves.
EntityFacade* current_entity_object() {
  auto* entity = dynamic_cast<EntityFacade*>(g_current_entity.object);
  TR_ASSERT(entity != nullptr);
  return entity;
}

// Without an entity the answer is 0. An entity that gives no runtime class passes the test for
// whatever target is asked, so a 1 alone does not prove the class.
int current_entity_kind_test(const ClassDescriptor* target) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  const RuntimeClass* cls = entity->isA();
  if (!cls) return 1;
  return cls->isDerivedFrom(target) ? 1 : 0;
}

int current_entity_is_curve() { return current_entity_kind_test(curve_class_desc()); }
int current_entity_is_unbounded_line() { return current_entity_kind_test(g_unbounded_line_class_desc); }
int current_entity_is_unbounded_line_twin() { return current_entity_kind_test(g_unbounded_line_twin_class_desc); }
int current_entity_is_paragraph_text() { return current_entity_kind_test(paragraph_text_class_desc()); }
int current_entity_is_multi_line() { return current_entity_kind_test(multi_line_class_desc()); }
int current_entity_is_leader() { return current_entity_kind_test(leader_class_desc()); }

Status check_current_entity(const CheckReport* report) {
  EntityFacade* entity = current_entity_object();
  return entity ? entity->checkObject(report) : StatusNullObject;
}

// The flag is read at the entry final_id_entry leads to, not at the one passed in, since the two
// may differ. No final entry counts as no observers.
int id_entry_has_observers(IdEntry* entry) {
  IdEntry* last = final_id_entry(entry);
  return last && (last->flags & kIdHasObservers) ? 1 : 0;
}

// The assertion is for a null entry; an entry whose final entry is null answers 0, the same as one
// that is not erased.
int id_entry_is_erased(IdEntry* entry) {
  TR_ASSERT(entry != nullptr);
  IdEntry* last = final_id_entry(entry);
  return last && (last->flags & kIdErased) ? 1 : 0;
}

int id_entry_is_linked(IdEntry* entry) {
  IdEntry* last = final_id_entry(entry);
  return last && (last->flags & kIdHasLinkedObjects) ? 1 : 0;
}

// The buffer ends up as a terminated text whenever it has room for one character: it is emptied
// first, so a missing entity or class leaves an empty text. A size of 8 takes at most 7 characters
// of the name; a longer one trips the assertion and is cut.
void current_entity_class_name(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  const RuntimeClass* cls = entity->isA();
  TR_ASSERT(cls != nullptr);
  if (!cls) return;
  const char* name = cls->name();
  TR_ASSERT(std::strlen(name) < size);
  copy_text_bounded(buffer, name, size - 1);
  buffer[size - 1] = '\0';
}

// Announces a change without making one: beginModify is called with the image undo kind while the
// write bracket is open. An entity without an implementation still gets the matching end call.
void mark_current_entity_modified() {
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  begin_current_object_write();
  if (PersistentObject* impl = persistent_impl_of(entity)) impl->beginModify(1, 1, kUndoKindImage);
  end_current_object_write();
}

// A refused scale is reported, not returned, and end_current_object_write runs either way, which
// keeps the begin and end calls paired. The colour and layer setters follow the same pattern.
void set_current_entity_linetype_scale(double scale) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  begin_current_object_write();
  const Status status = entity->setLinetypeScale(scale);
  if (status != StatusOk) TR_REPORT_STATUS("entity->setLinetypeScale(scale)", status);
  end_current_object_write();
}

void set_current_entity_colour(int16_t colour) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  begin_current_object_write();
  const Status status = entity->setColourIndex(colour);
  if (status != StatusOk) TR_REPORT_STATUS("entity->setColourIndex(colour)", status);
  end_current_object_write();
}

void set_current_entity_layer_index(int16_t index) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  // The record's table index has to become an object id before setLayer can use it; the lookup is
  // made in the current database and before the write begins.
  const ObjectId layer = cached_id_of_table_index(index, kTableCodeLayer, g_current_database);
  begin_current_object_write();
  const Status status = entity->setLayer(layer);
  if (status != StatusOk) TR_REPORT_STATUS("entity->setLayer(layer)", status);
  end_current_object_write();
}

// The answer is 1 when erase(0) fails. It is 0 both after success and when the entity was not
// erased, so 0 does not tell that something changed.
int unerase_current_entity() {
  EntityFacade* entity = current_entity_object();
  IdEntry* entry = entity ? persistent_impl_of(entity)->idEntry() : nullptr;
  TR_ASSERT(entry != nullptr);
  if (!entry || !id_entry_is_erased(entry)) return 0;
  begin_current_object_write();
  const Status status = entity->erase(0);
  entity->changeNotice(0);
  end_current_object_write();
  // Leaving here keeps the record as it was: its type and erased flag change only once the object
  // itself is back, or the two would disagree.
  if (status != StatusOk) return 1;
  // The record follows the entity back: positive type, erased bit clear.
  if (g_current_entity.type < 0) g_current_entity.type = static_cast<int16_t>(-g_current_entity.type);
  // The complement is computed as a wider integer, so the cast brings the mask back to the type of
  // the flags; every bit but kCoreErased stays.
  g_current_entity_core.flags &= static_cast<decltype(g_current_entity_core.flags)>(~kCoreErased);
  return 0;
}

// Runs outside the write bracket and does not read the record again, unlike
// move_current_entity_grips. The status is handed back unreported.
Status transform_current_entity_object(const Matrix3d& matrix) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return StatusNullObject;
  return entity->transformBy(matrix);
}

// The two points are written only after the extents were obtained; on an answer of 0 they keep
// their former values.
int current_entity_extents(Point3d* min_point, Point3d* max_point) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  EntityExtents box{};
  if (entity->geometricExtents(&box) != StatusOk) return 0;
  *min_point = Point3d(box.min[0], box.min[1], box.min[2]);
  *max_point = Point3d(box.max[0], box.max[1], box.max[2]);
  return 1;
}

int first_grip_point(Point3d* out) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  std::vector<Point3d> points;
  const Status status = entity_grip_points(entity, &points);
  if (status != StatusOk) TR_REPORT_STATUS("entity_grip_points(entity, &points)", status);
  if (status != StatusOk || points.empty()) return 0;
  *out = points[0];
  return 1;
}

// Walks the grips one call at a time, with the list kept in *holder between calls. Index 0 builds
// it, and the first index outside the list frees it and sets *holder to null. With two grips,
// indices 0 and 1 answer 1 and index 2 answers 0 and cleans up. A caller that stops earlier still
// owns the list.
int next_grip_point(std::vector<Point3d>** holder, int index, Point3d* out) {
  TR_ASSERT(holder != nullptr);
  if (!holder) return 0;
  if (index == 0) {
    // Restarting at index 0 drops a list left from an earlier walk, so *holder must be null or a
    // list made here before the first call, not an uninitialised pointer.
    delete *holder;
    *holder = new (std::nothrow) std::vector<Point3d>();
    EntityFacade* entity = current_entity_object();
    if (*holder && entity) {
      const Status status = entity_grip_points(entity, *holder);
      if (status != StatusOk) TR_REPORT_STATUS("entity_grip_points(entity, *holder)", status);
    }
  }
  TR_ASSERT(*holder != nullptr);
  if (!*holder) return 0;
  if (index >= 0 && static_cast<size_t>(index) < (*holder)->size()) {
    *out = (**holder)[static_cast<size_t>(index)];
    return 1;
  }
  delete *holder;
  *holder = nullptr;
  return 0;
}

void move_current_entity_grips(int count, const int* indices, const Vector3d& offset) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  // A negative count is taken as 0, which gives an empty range instead of an end before its
  // beginning.
  const std::vector<int> chosen(indices, indices + std::max(count, 0));
  begin_current_object_write();
  const Status status = move_entity_grip_points(entity, chosen, offset);
  if (status != StatusOk) TR_REPORT_STATUS("move_entity_grip_points(entity, chosen, offset)", status);
  end_current_object_write();
  // The move changed the object, not the record; reading the record again after the write has
  // ended brings the new points into it.
  load_core_record_from_object(entity);
}

namespace {

// Moves the chosen grips (or stretch points) of the current object-model entity: one open for
// write (or detached) in place; one open for read becomes its detached copy first, which the
// append of a copy pass then adds. The record is read again from the entity.
void move_object_points(bool stretch, const std::vector<int>& chosen, const Vector3d& offset) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return;
  const PersistentObject* impl = persistent_impl_of(entity);
  // The first test matters: with no detached entity, a null g_detached_entity must not match a
  // null current object.
  const bool detached = g_detached_entity && g_detached_entity == g_current_entity.object;
  if (!detached && !(impl && impl->isWriteEnabled())) {
    detach_current_entity();
    // Detaching puts another object into g_current_entity, so the pointer fetched above no longer
    // stands for the current entity and has to be fetched again before the move.
    entity = dynamic_cast<EntityFacade*>(g_current_entity.object);
    if (!entity) return;
  }
  const Status status =
      stretch ? move_entity_stretch_points(entity, chosen, offset) : move_entity_grip_points(entity, chosen, offset);
  if (status != StatusOk) TR_REPORT_STATUS("move_entity_points(entity, chosen, offset)", status);
  load_core_record_from_object(entity);
}

// The indices of the entity's stretch points that the test puts inside.
std::vector<int> stretch_points_inside(EntityFacade* entity, int (*inside)(const Point3d& world)) {
  // The indices come out in ascending order. With four points of which the second and fourth are
  // inside, the result is 1 and 3. Without a test function nothing is chosen.
  std::vector<Point3d> points;
  const Status status = entity_stretch_points(entity, &points);
  if (status != StatusOk) TR_REPORT_STATUS("entity_stretch_points(entity, &points)", status);
  std::vector<int> chosen;
  for (size_t i = 0; i < points.size(); ++i)
    if (inside && inside(points[i])) chosen.push_back(static_cast<int>(i));
  return chosen;
}

}  // namespace

void move_current_object_grips(int count, const int* indices, const Vector3d& offset) {
  move_object_points(false, std::vector<int>(indices, indices + std::max(count, 0)), offset);
}

// A null offset only asks whether a stretch point lies inside; with an offset those points are
// moved as well. The choice is kept as indices, not pointers, so it can still be used when
// move_object_points swaps the entity for its detached copy.
int stretch_current_object(const Vector3d* offset, int (*inside)(const Point3d& world)) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  const std::vector<int> chosen = stretch_points_inside(entity, inside);
  if (chosen.empty()) return 0;
  if (offset) move_object_points(true, chosen, *offset);
  return 1;
}

namespace {

// A copy of the current entity in no database: its class's own copy, else a detached one.
EntityFacade* copy_of_current_object() {
  // The caller owns the copy and releases it with delete_runtime_object. A copy that turns out to
  // be no entity is deleted here, so null leaves nothing to free.
  DbObjectFacade* object = g_current_entity.object;
  if (!object) return nullptr;
  auto* copy = dynamic_cast<DbObjectFacade*>(object->clone());
  if (!copy && copy_object_detached(object, &copy) != StatusOk) copy = nullptr;
  auto* entity = copy ? copy->asEntityFacade() : nullptr;
  if (copy && !entity) delete_runtime_object(copy);
  return entity;
}

// Takes the points of a measurement annotation from the copy into the current record, leaving
// every other field (and what the record owns: texts, extended data, the open object) as it is.
void take_annotation_points(EntityFacade* copy) {
  // A plain copy of the record, so for now both hold the same pointers to texts and extended data.
  // The lines below clear those pointers in the global record; otherwise loading the copy could
  // free or overwrite what kept still refers to.
  EntityRecord kept = g_current_entity;
  g_current_entity.text = g_current_entity.prompt = g_current_entity.tag = nullptr;
  g_current_entity.annotation_text = nullptr;
  g_current_entity.block_names[0] = g_current_entity.block_names[1] = nullptr;
  g_current_entity.extended_data = nullptr;
  g_current_entity.extended_data_flags |= kCoreNoExtendedData;
  load_core_record_from_object(copy);
  for (int i = 0; i < 4; ++i) kept.def_points[i] = g_current_entity.def_points[i];
  kept.annotation_point1 = g_current_entity.annotation_point1;
  kept.annotation_point2 = g_current_entity.annotation_point2;
  kept.annotation_length = g_current_entity.annotation_length;
  kept.elevation = g_current_entity.elevation;
  // The user-text bit comes from the copy and the other bits from the record. If the bit is clear
  // in kept and set in the loaded type, the result has it set and its remaining bits unchanged.
  kept.dimension_type = static_cast<int16_t>((kept.dimension_type & ~kCoreDimUserText) |
                                             (g_current_entity.dimension_type & kCoreDimUserText));
  // What the load put into the global record is released before kept goes back. After the
  // assignment those pointers would be lost, and freeing then would hit the texts that kept brings
  // back.
  free_entity_texts(g_current_entity);
  if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
  // Restores the object pointer and the extended-data flags too, so the flag set for the load does
  // not outlast it.
  g_current_entity = kept;
}

// Runs the move on a copy of the current measurement annotation and takes its points back into
// the record: the entity itself is written only from the record, by its caller.
template <class Move>
void move_annotation_through_copy(Move move) {
  EntityFacade* copy = copy_of_current_object();
  if (!copy) return;
  // A failed move leaves the record untouched, as the points are taken over only on StatusOk. The
  // copy is deleted in both cases.
  const Status status = move(copy);
  if (status != StatusOk) TR_REPORT_STATUS("move(copy)", status);
  else take_annotation_points(copy);
  delete_runtime_object(copy);
}

}  // namespace

// The record alone receives the moved points; no write bracket is opened on the entity here.
void move_current_annotation_grips(int count, const int* indices, const Vector3d& offset) {
  const std::vector<int> chosen(indices, indices + std::max(count, 0));
  move_annotation_through_copy([&](EntityFacade* copy) { return move_entity_grip_points(copy, chosen, offset); });
}

int stretch_current_annotation(const Vector3d* offset, int (*inside)(const Point3d& world)) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  // The window test uses the entity's own stretch points, while the move applies the same indices
  // to its copy. This relies on both listing their points in the same order.
  const std::vector<int> chosen = stretch_points_inside(entity, inside);
  if (chosen.empty()) return 0;
  if (offset)
    move_annotation_through_copy([&](EntityFacade* copy) { return move_entity_stretch_points(copy, chosen, *offset); });
  return 1;
}

// A null offset makes this a pure question, as in stretch_current_object, but here the entity is
// changed in place inside a write bracket and is not detached first. The answer tells whether a
// stretch point was inside, not whether the move succeeded.
int stretch_current_entity(const Vector3d* offset, int (*inside)(const Point3d& world)) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  std::vector<Point3d> points;
  const Status status = entity_stretch_points(entity, &points);
  if (status != StatusOk) TR_REPORT_STATUS("entity_stretch_points(entity, &points)", status);
  std::vector<int> chosen;
  for (size_t i = 0; i < points.size(); ++i)
    if (inside && inside(points[i])) chosen.push_back(static_cast<int>(i));
  // An entity without stretch points has none inside: a window cannot tell it is stretched.
  const bool takes = !chosen.empty();
  if (offset && takes) {
    begin_current_object_write();
    const Status moved = move_entity_stretch_points(entity, chosen, *offset);
    if (moved != StatusOk) TR_REPORT_STATUS("move_entity_stretch_points(entity, chosen, *offset)", moved);
    end_current_object_write();
    load_core_record_from_object(entity);
  }
  return takes ? 1 : 0;
}

// For lines and circles the length is the distance at the end parameter; polylines go through
// curve_length. kNoCurveValue covers a missing entity, another kind of entity and a failed
// calculation alike, so callers compare with it before using the number.
double current_curve_length() {
  EntityFacade* entity = current_entity_object();
  if (!entity) return kNoCurveValue;
  double end = 0.0;
  double length = 0.0;
  if (LineImpl* line = line_of(entity)) {
    if (line->endParameter(&end) != StatusOk || line->distanceAtParameter(end, &length) != StatusOk)
      return kNoCurveValue;
    return length;
  }
  if (CircleImpl* circle = circle_of(entity)) {
    if (circle->endParameter(&end) != StatusOk || circle->distanceAtParameter(end, &length) != StatusOk)
      return kNoCurveValue;
    return length;
  }
  if (dynamic_cast<PolylineImpl*>(persistent_impl_of(entity))) {
    return curve_length(entity, &length) == StatusOk ? length : kNoCurveValue;
  }
  return kNoCurveValue;
}

double current_entity_area() {
  EntityFacade* entity = current_entity_object();
  if (!entity) return kNoCurveValue;
  double value = kNoCurveValue;
  // Starting from StatusNotImplemented keeps entities other than lines and circles quiet: they
  // reach the end with kNoCurveValue and no report, while a real failure of area is reported.
  Status status = StatusNotImplemented;
  if (line_of(entity)) {
    status = StatusOk;  // a line encloses nothing
    value = 0.0;
  } else if (CircleImpl* circle = circle_of(entity)) {
    status = circle->area(&value);
  }
  if (status == StatusOk) return value;
  if (status != StatusNotImplemented) TR_REPORT_STATUS("area", status);
  return kNoCurveValue;
}

// Meant for lines and circles only: another kind of entity trips the assertion and then answers 0,
// the same as an open curve.
int current_curve_is_closed() {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  if (LineImpl* line = line_of(entity)) return line->isClosed();
  if (CircleImpl* circle = circle_of(entity)) return circle->isClosed();
  TR_ASSERT(!"the current entity is a curve");
  return 0;
}

namespace {

// Gives the normal at unit length: (0, 0, -3) becomes (0, 0, -1). A line answers 0, as do the
// other entities that are neither circle nor polyline.
int plane_normal_of(EntityFacade* entity, Vector3d* out) {
  Vector3d normal;
  if (CircleImpl* circle = circle_of(entity)) {
    circle->normal(&normal);
  } else if (auto* polyline = dynamic_cast<PolylineImpl*>(persistent_impl_of(entity))) {
    polyline->normal(&normal);
  } else {
    return 0;
  }
  // A zero vector has no direction and could not be scaled to unit length, so it counts as no
  // plane and *out stays unwritten.
  if (normal.isZeroLength()) return 0;
  *out = normal.normal();
  return 1;
}

}  // namespace

int current_curve_plane_normal(Vector3d* out) {
  EntityFacade* entity = current_entity_object();
  return entity ? plane_normal_of(entity, out) : 0;
}

void current_entity_coordinate_system(TransformMatrix* out) {
  Matrix3d frame;
  EntityFacade* entity = current_entity_object();
  if (entity) {
    const Status status = entity->frameMatrix(&frame);
    if (status != StatusOk) TR_REPORT_STATUS("entity->frameMatrix(&frame)", status);
  }
  // The axes are the columns of the frame, hence the running first index. The fourth column is the
  // origin: a frame moved to (5, 2, 0) has 5, 2 and 0 in entry[0][3], entry[1][3] and entry[2][3].
  const Vector3 x{frame.entry[0][0], frame.entry[1][0], frame.entry[2][0]};
  const Vector3 y{frame.entry[0][1], frame.entry[1][1], frame.entry[2][1]};
  const Vector3 z{frame.entry[0][2], frame.entry[1][2], frame.entry[2][2]};
  const Point3 origin{frame.entry[0][3], frame.entry[1][3], frame.entry[2][3]};
  matrix_from_columns(*out, x, y, z, origin);
}

// Does for an object named by id what current_curve_plane_normal does for the current entity. Once
// the object is open, every path goes through close, including the one where it is no entity.
int entity_plane_normal(ObjectId id, Vector3d* out) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk || !object) return 0;
  auto* entity = dynamic_cast<EntityFacade*>(object);
  if (!entity) TR_REPORT_STATUS("open_object(&object, id, 0, 0)", StatusUnexpectedClass);
  // The normal is copied into *out while the object is still open, so the result does not depend
  // on it after the close below.
  const int answer = entity ? plane_normal_of(entity, out) : 0;
  const Status closed = object->close();
  if (closed != StatusOk) TR_REPORT_STATUS("object->close()", closed);
  return answer;
}

// The tangent's length differs by kind: one for a line, the radius for a circle, so a caller that
// wants only the direction must scale it. On a circle of radius 2 about the origin with normal +z,
// the point (2, 0, 0) gives (0, 2, 0).
int current_curve_closest_point(const Point3d& point, const Vector3d& direction, Point3d* out, Vector3d* tangent) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  if (LineImpl* line = line_of(entity)) {
    const Status status = line->closestPointAlong(point, direction, out, 0);
    if (status != StatusOk) TR_REPORT_STATUS("closestPointAlong", status);
    if (tangent) {
      Point3d s;
      Point3d e;
      // The line's parameter is the distance: its derivative is the unit direction.
      *tangent = (*line->endPoint(&e) - *line->startPoint(&s)).normal();
    }
    return 1;
  }
  if (CircleImpl* circle = circle_of(entity)) {
    const Status status = circle->closestPointAlong(point, direction, out, 0);
    if (status != StatusOk) TR_REPORT_STATUS("closestPointAlong", status);
    // The tangent is computed from *out, so this has to follow the closest-point call.
    if (tangent) {
      Point3d c;
      Vector3d n;
      circle->center(&c);
      circle->normal(&n);
      // The parameter is the angle: the derivative is n x (p - c), of the radius's length.
      *tangent = n.cross(*out - c);
    }
    return 1;
  }
  TR_ASSERT(!"the current entity is a curve");
  return 0;
}

// The distance runs from the curve's start and is not limited to its length. On a line from (0, 0,
// 0) to (3, 4, 0), a distance of 10 gives (6, 8, 0), beyond the end. The optional angle is the
// tangent's direction in the curve's plane.
int current_curve_point_at_distance(double distance, Point3d* out, double* angle) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return 0;
  if (LineImpl* line = line_of(entity)) {
    Point3d s;
    Point3d e;
    line->startPoint(&s);
    line->endPoint(&e);
    const Vector3d d = e - s;
    // Start and end coincide, so there is no direction to go along and none to measure an angle
    // from.
    if (d.isZeroLength()) return 0;
    const Vector3d u = d.normal();
    *out = s + u.times(distance);
    if (angle) {
      Vector3d n;
      line->normal(&n);
      // The direction is treated as a point one unit from the origin, because the conversion to
      // plane coordinates takes points; its x and y there give the angle.
      Point3d in_plane = g_origin + u;
      world_to_plane_point(n, &in_plane);
      const double a = std::atan2(in_plane.y, in_plane.x);
      *angle = std::isnan(a) ? a : normalize_angle(a);
    }
    return 1;
  }
  if (CircleImpl* circle = circle_of(entity)) {
    const double r = circle->radius();
    // Written as a negation so that a NaN radius is refused along with zero and negative ones,
    // before the division by r.
    if (!(r > 0.0)) return 0;
    double start = 0.0;
    circle->startParameter(&start);
    // Arc length divided by the radius is the angle travelled. With a radius of 2, a start of 0
    // and a distance of pi, the point lies at pi/2 and the tangent angle is pi.
    const double at = start + distance / r;
    Point3d c;
    Vector3d n;
    circle->center(&c);
    circle->normal(&n);
    const CircArc3d arc(c, n, n.perpendicular(), r, 0.0, kTwoPi);
    *out = arc.pointAt(at);
    // The tangent direction in the plane is a quarter turn on from the radius.
    if (angle) *angle = std::isnan(at) ? at : normalize_angle(at + kHalfPi);
    return 1;
  }
  return 0;
}

}  // namespace tracery
