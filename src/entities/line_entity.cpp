/*
 * Implements a straight segment between two world points, with an optional thickness along a
 * normal, as a curve, a drawable entity and a filed record. Callers go through the facade, which
 * forwards to the implementation it holds, or answers a null-object status or neutral value when
 * it holds none. The curve functions measure parameters as distance from the start point, so
 * parameter, length and projection agree. Changing code announces the modification before it
 * stores. Binary filing, tagged filing and the shared current-entity record each carry the two
 * points, thickness and normal, so a change to one writer needs the same change in its reader.
 */
#include "entities/line_entity.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_record_road.h"
#include "model/values/line_geometry.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// writeTaggedBody files this text and readTaggedBody demands it before taking any of the line's
// groups, so changing it would leave sections already filed unrecognised.
const char* const kLineSubclassMarker = "LineSegment";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupStart = 10;
constexpr int16_t kGroupEnd = 11;
constexpr int16_t kGroupNormal = 210;

}  // namespace

// ---- Construction -------------------------------------------------------------------------

// ---- Curve operations ---------------------------------------------------------------------

int LineImpl::isClosed() const {
  checkOpen();
  // Stays 0 even when both end points coincide; a line without length is not treated as a closed
  // curve.
  return 0;
}

Status LineImpl::startParameter(double* out) const {
  *out = 0.0;
  return StatusOk;
}

// With the start parameter fixed at 0.0, the range is 0 to the length: a line from (0,0,0) to
// (3,4,0) ends at 5.
Status LineImpl::endParameter(double* out) const {
  checkOpen();
  *out = start_.distanceTo(end_);
  return StatusOk;
}

Point3d* LineImpl::startPoint(Point3d* out) const {
  checkOpen();
  *out = start_;
  return out;
}

Status LineImpl::curveStartPoint(Point3d* out) const {
  startPoint(out);
  return StatusOk;
}

// Dividing the parameter by the length gives the fraction of the start-to-end vector to add.
// Nothing is clamped: on a line from (0,0,0) to (10,0,0), parameter 15 gives (15,0,0) and -2 gives
// (-2,0,0). The length test keeps a line without length from dividing by zero.
Status LineImpl::pointAtParameter(double parameter, Point3d* out) const {
  checkOpen();
  const Vector3d along = end_ - start_;
  const double length = along.length();
  *out = length > 0.0 ? start_ + along.times(parameter / length) : start_;
  return StatusOk;
}

Status LineImpl::plane(Plane3d* out, std::int32_t* kind) const {
  checkOpen();
  // Many planes contain a line, so a vector square to it picks one. Without length there is no
  // direction to be square to, and the stored normal stands in.
  const Vector3d along = end_ - start_;
  *out = Plane3d::fromPointNormal(start_, along.length() > 0.0 ? along.perpendicular() : storedNormal());
  *kind = 2;
  return StatusOk;
}

Status LineImpl::area(double* out) const {
  checkOpen();
  *out = 0.0;
  return StatusOk;
}

Point3d* LineImpl::endPoint(Point3d* out) const {
  checkOpen();
  *out = end_;
  return out;
}

Status LineImpl::curveEndPoint(Point3d* out) const {
  endPoint(out);
  return StatusOk;
}

// The dot product with the unnormalised direction is divided once by the length, giving a true
// distance. For a line from (0,0,0) to (3,4,0) and the point (3,0,0) that is 9 / 5 = 1.8. The
// result is negative before the start and may exceed the length, and the point need not lie on the
// line.
Status LineImpl::parameterAtPoint(const Point3d& point, double* out) const {
  checkOpen();
  const Vector3d d = end_ - start_;
  if (d.isZeroLength()) {
    *out = 0.0;
    return StatusOk;
  }
  *out = (point - start_).dot(d) / d.length();
  return StatusOk;
}

// Works because parameters run at unit speed from 0 at the start. The value is passed on
// unchecked, so a negative or overlong parameter comes back as it is.
Status LineImpl::distanceAtParameter(double parameter, double* out) const {
  checkOpen();
  *out = parameter;
  return StatusOk;
}

Status LineImpl::closestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out, int extend) const {
  checkOpen();
  // Coincident end points give no direction to build a segment from, so they are answered before
  // LineSeg3d is made.
  if (start_.isEqualTo(end_)) {
    *out = start_;
    return StatusOk;
  }
  *out = LineSeg3d(start_, end_, extend != 0).closestPointTo(point, direction);
  return StatusOk;
}

Status LineImpl::closestPointTo(const Point3d& point, Point3d* out, int extend) const {
  checkOpen();
  const Vector3d d = end_ - start_;
  // Must come before the division by the length below, which a zero vector would turn into an
  // undefined direction.
  if (d.isZeroLength()) {
    *out = extend ? point : start_;
    return StatusOk;
  }
  const double length = d.length();
  const Vector3d u = d.times(1.0 / length);
  double x = (point - start_).dot(u);
  // x is the distance along the unit direction, so clamping it to 0..length keeps the answer on
  // the segment. With length 10, a projection at 13 gives the end point, or with extend the point
  // 13 along.
  if (!extend) x = x < 0.0 ? 0.0 : (x > length ? length : x);
  *out = start_ + u.times(x);
  return StatusOk;
}

Status LineImpl::setStartPoint(const Point3d& point) {
  // The announcement comes before the store, so anything it records of the line still has the old
  // start point.
  beginModify(1, 1, kUndoKindImage);
  start_ = point;
  return StatusOk;
}

Status LineImpl::setEndPoint(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  end_ = point;
  return StatusOk;
}

// ---- Entity operations --------------------------------------------------------------------

int LineImpl::drawGeometry(const DrawContext& context) const {
  // The context's line callback may be empty; nothing is drawn then and the caller sees 0.
  if (!context.line) return 0;
  const double t = storedThickness();
  const Vector3 n = storedNormal().toVector3();
  // The callback takes the extrusion as one vector: thickness 5 with normal (0,0,1) becomes
  // (0,0,5), and a line without thickness passes the zero vector.
  context.line(start_.toPoint3(), end_.toPoint3(), t != 0.0 ? Vector3{n.x * t, n.y * t, n.z * t} : Vector3{0.0, 0.0, 0.0});
  return 1;
}

Status LineImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  extents_add_point(start_, out);
  extents_add_point(end_, out);
  const double t = thickness();
  // The absolute value lets a negative thickness, which extrudes against the normal, widen the box
  // too.
  if (std::fabs(t) > kLineSmallTolerance) {
    const Vector3d n = storedNormal();
    // The loop works on copies, so the line's own end points stay put.
    for (Point3d p : {start_, end_}) {
      // In the normal's plane coordinates z runs along the normal, so adding the thickness to z
      // moves the point along it; the second conversion returns to world coordinates. With normal
      // (0,0,1) and thickness 5, (1,2,0) adds (1,2,5) to the box.
      world_to_plane_point(n, &p);
      p.z += t;
      plane_to_world_point(n, &p);
      extents_add_point(p, out);
    }
  }
  return StatusOk;
}

Status LineImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // Tested before any store, so a refused matrix leaves points, normal and thickness as they were.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  start_.transformBy(matrix);
  end_.transformBy(matrix);
  Vector3d moved;
  // The new normal is worked out in the local vector from the old stored one, and only then stored
  // over it.
  storeNormal(*transformed_normal(&moved, matrix, storedNormal()));
  const double t = storedThickness();
  if (std::fabs(t) > kLineSmallTolerance) storeThickness(matrix_scale_factor(matrix, t));
  return StatusOk;
}

int LineImpl::transformStored(StoredTransform& transform) {
  // storeTransformed makes no announcement of its own, so this has to run first.
  transform.beginModify(this);
  storeTransformed(transform);
  return 1;
}

Status LineImpl::snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                            ValueArray<Point3d>* out) const {
  checkOpen();
  const Vector3d view_direction(view.entry[2][0], view.entry[2][1], view.entry[2][2]);
  Point3d nearest;
  // Extending the line lets a pick beyond an end still find a point. Every mode that uses this
  // point therefore works from the whole line, not just the segment.
  closestPointAlong(pick, view_direction, &nearest, 1);
  switch (mode) {
    case kSnapEndPoint:
    case kSnapNearestEnd: {
      // Only x and y are compared, so a difference in z plays no part. A tie goes to the end point
      // because the test is strictly less.
      const double ds = std::hypot(start_.x - nearest.x, start_.y - nearest.y);
      const double de = std::hypot(end_.x - nearest.x, end_.y - nearest.y);
      out->append(ds < de ? start_ : end_);
      break;
    }
    case kSnapMidPoint:
      out->append(Point3d((start_.x + end_.x) / 2.0, (start_.y + end_.y) / 2.0, (start_.z + end_.z) / 2.0));
      break;
    case kSnapPerpendicular: {
      // The foot is the nearest point to the last point on the extended line, so it may lie off
      // the segment. A line without length has no perpendicular and answers the last point itself.
      Point3d foot = last;
      if (!start_.isEqualTo(end_)) closestPointTo(last, &foot, 1);
      out->append(foot);
      break;
    }
    // May lie beyond either end point, since it was found on the extended line.
    case kSnapNearest: out->append(nearest); break;
    default: break;
  }
  return StatusOk;
}

namespace {

// The line-line helper's mode of an intersection kind (0 both as they are, 1 this line
// extended, 2 the other, anything else both).
int linear_mode_of_kind(int kind) {
  switch (kind) {
    case 0: return kLinearSegmentSegment;
    case 1: return kLinearLineSegment;
    case 2: return kLinearSegmentLine;
    default: return kLinearLineLine;
  }
}

// A kind names which of the two operands is extended. When the other entity is asked instead, this
// line becomes the argument, so 1 and 2 change places while 0 and the remaining kinds mean the
// same from both sides.
int exchanged_kind(int kind) { return kind == 1 ? 2 : (kind == 2 ? 1 : kind); }

}  // namespace

Status LineImpl::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                               intptr_t marker2) const {
  checkOpen();
  if (!other) return StatusNullObject;
  // The type of the held implementation picks the route: two lines are solved here directly, and
  // the markers go unused in that case.
  auto* other_line = dynamic_cast<LineImpl*>(persistent_impl_of(other));
  if (!other_line) {
    auto* other_entity = dynamic_cast<EntityImpl*>(persistent_impl_of(other));
    if (!other_entity) return StatusNullObject;
    // The temporary carries the end points only; thickness and normal keep their defaults and do
    // not reach the other entity.
    LineFacade* temporary = new_line(start_, end_);
    if (!temporary) return StatusOutOfMemory;
    const Status status = other_entity->intersectWith(temporary, exchanged_kind(kind), points, marker2, marker1);
    // The temporary belongs to this call, so it is deleted whatever status the other entity
    // returned; the status is kept first.
    delete_runtime_object(temporary);
    return status;
  }
  Point3d met;
  if (!intersect_linear(met, start_, end_, other_line->start_, other_line->end_, linear_mode_of_kind(kind)))
    return StatusOutOfRange151;
  // Reached only when an intersection was found, so a miss leaves the caller's array untouched.
  // Earlier contents are kept, as points are appended.
  points->append(met);
  return StatusOk;
}

// Takes the same two routes as intersectWith, handing the plane on in each. The temporary line,
// exchanged kind and swapped markers follow the same rules, so the two methods should be changed
// together.
Status LineImpl::intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane,
                                        ValueArray<Point3d>* points, intptr_t marker1, intptr_t marker2) const {
  checkOpen();
  if (!other) return StatusNullObject;
  auto* other_line = dynamic_cast<LineImpl*>(persistent_impl_of(other));
  if (!other_line) {
    auto* other_entity = dynamic_cast<EntityImpl*>(persistent_impl_of(other));
    if (!other_entity) return StatusNullObject;
    LineFacade* temporary = new_line(start_, end_);
    if (!temporary) return StatusOutOfMemory;
    const Status status =
        other_entity->intersectWithProjected(temporary, exchanged_kind(kind), plane, points, marker2, marker1);
    delete_runtime_object(temporary);
    return status;
  }
  Point3d met;
  if (!intersect_linear_projected(met, start_, end_, other_line->start_, other_line->end_, linear_mode_of_kind(kind),
                                  plane))
    return StatusOutOfRange151;
  points->append(met);
  return StatusOk;
}

// ---- The current-entity record ------------------------------------------------------------

int LineImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.point1 = start_.toPoint3();
  record.point2 = end_.toPoint3();
  record.thickness = storedThickness();
  record.extrusion = storedNormal().toVector3();
  // The sign carries the erased state: a live line files type 1, an erased one -1.
  record.type = isErased() ? static_cast<int16_t>(-kCoreLine) : kCoreLine;
  return record.type;
}

Status LineImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  // A failure in the common part returns before any of the line's own fields is replaced.
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  start_ = Point3d::fromPoint3(record.point1);
  end_ = Point3d::fromPoint3(record.point2);
  storeThicknessAndNormal(record.thickness, Vector3d::fromVector3(record.extrusion));
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

namespace {
// Start, end, thickness and normal: in most records no thickness and the default normal.
constexpr RecordRealFields kLineRecordFields{
    {RecordFieldKind::kPoint3d, RecordFieldKind::kPoint3d, RecordFieldKind::kReal, RecordFieldKind::kVector3d},
    4, 6, ExtrudedEntityImpl::kUsualExtrusionCount, ExtrudedEntityImpl::kUsualExtrusionOnes};
}  // namespace


Status LineImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // An id-mapping filer gets nothing more, as the line's own fields are only points and reals.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  const Vector3d n = storedNormal();
  // The order is the layout of the record: 0 to 2 start, 3 to 5 end, 6 thickness, 7 to 9 normal.
  // readBinaryBody picks the values up by these same offsets.
  const double reals[10] = {start_.x, start_.y, start_.z, end_.x, end_.y, end_.z, storedThickness(), n.x, n.y, n.z};
  return writeRecordFields<kLineRecordFields>(filer, reals);
}

Status LineImpl::readBinaryBody(Serializer* filer) {
  double run[10];
  const int taken = readRecord<kLineRecordFields>(filer, run);
  // Zero means no fields were taken, and the line keeps the values it had.
  if (!taken) return filer->status();
  start_ = Point3d::fromXyz(run);
  end_ = Point3d::fromXyz(run + 3);
  // Thickness and normal go in together from offset 6, along with whether the read returned 2.
  keepReadThicknessAndNormal(run + 6, taken == 2);
  return StatusOk;
}

Status LineImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kLineSubclassMarker);
  const double t = storedThickness();
  // A thickness of 0.0 is left out even when the filer files every value; the reader starts from
  // 0.0, so the result is the same.
  if (t != 0.0) filer->writeReal(kGroupThickness, t, -1);
  const double start[3] = {start_.x, start_.y, start_.z};
  const double end[3] = {end_.x, end_.y, end_.z};
  filer->writePoint3d(kGroupStart, start, -1);
  filer->writePoint3d(kGroupEnd, end, -1);
  const Vector3d n = storedNormal();
  if (filer->fileEveryValue() || !is_default_normal(n)) {
    const double normal[3] = {n.x, n.y, n.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  return filer->status();
}

// The reader takes the line's own section too, so that a line filed in the tagged form reads
// back whole (absent groups keep their defaults).
Status LineImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  // Without the marker nothing of the line is changed, and the filer's own status is the answer.
  if (!take_subclass_marker(filer, kLineSubclassMarker)) return filer->status();
  // The groups are gathered in locals and stored only after the whole section has been read, so a
  // read that fails midway leaves the line as it was.
  double thick = 0.0;
  Point3d start;
  Point3d end;
  Vector3d normal = kDefaultNormal;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // Such a pair ends the line's section and belongs to whoever reads next, so it is pushed back
    // rather than consumed.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupThickness: thick = pair.value.real; break;
      case kGroupStart: start = Point3d::fromXyz(pair.value.point); break;
      case kGroupEnd: end = Point3d::fromXyz(pair.value.point); break;
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      // Groups the line does not know are skipped without an error.
      default: break;
    }
  }
  // The loop also ends when a pair cannot be read, so the filer's status decides whether the
  // gathered values may be stored.
  if (filer->status() != StatusOk) return filer->status();
  beginModify(1, 1, kUndoKindImage);
  start_ = start;
  end_ = end;
  // Stored even when the group was absent, which resets an earlier value: a line of thickness 5
  // that reads a section without group 39 ends up with 0.0. The normal likewise returns to its
  // default.
  storeThickness(thick);
  storeNormal(normal);
  return filer->status();
}

// ---- The facade ---------------------------------------------------------------------------

LineFacade::LineFacade() : CurveFacade(0) {
  void* memory = object_alloc(sizeof(LineImpl));
  // When the allocation fails the facade is still constructed, but with no implementation bound,
  // which is why the methods below test lineImpl() first.
  if (memory) bind_impl(this, new (memory) LineImpl(this));
}

RuntimeClass* LineFacade::isA() const { return g_line_class_desc; }

// The cast is unchecked and relies on the constructors binding nothing but a LineImpl. A null
// stays null through it.
LineImpl* LineFacade::lineImpl() const { return static_cast<LineImpl*>(heldImpl()); }

// Without an implementation out is returned unwritten, so the caller's earlier value shows
// through.
Point3d* LineFacade::startPoint(Point3d* out) const { return lineImpl() ? lineImpl()->startPoint(out) : out; }
Point3d* LineFacade::endPoint(Point3d* out) const { return lineImpl() ? lineImpl()->endPoint(out) : out; }
Status LineFacade::setStartPoint(const Point3d& point) {
  return lineImpl() ? lineImpl()->setStartPoint(point) : StatusNullObject;
}
Status LineFacade::setEndPoint(const Point3d& point) {
  return lineImpl() ? lineImpl()->setEndPoint(point) : StatusNullObject;
}
// A 0.0 may mean no thickness or no implementation; the setter's status tells the two apart.
double LineFacade::thickness() const { return lineImpl() ? lineImpl()->thickness() : 0.0; }
Status LineFacade::setThickness(double thickness) {
  return lineImpl() ? lineImpl()->setThickness(thickness) : StatusNullObject;
}
Vector3d* LineFacade::normal(Vector3d* out) const { return lineImpl() ? lineImpl()->normal(out) : out; }
Status LineFacade::setNormal(const Vector3d& normal) {
  return lineImpl() ? lineImpl()->setNormal(normal) : StatusNullObject;
}

RuntimeObject* create_line_facade() { return create_entity_facade<LineFacade, LineImpl>(); }

// The caller owns the new line and must dispose of it, as intersectWith does with
// delete_runtime_object. The setters' statuses are not passed on; null reports only a failed
// creation.
LineFacade* new_line(const Point3d& start, const Point3d& end) {
  auto* line = static_cast<LineFacade*>(create_line_facade());
  if (!line) return nullptr;
  line->setStartPoint(start);
  line->setEndPoint(end);
  return line;
}


// ---- Curve operations: forwarded to the implementation (20 when none is bound) -----------

int LineFacade::isClosedCurve() const { return lineImpl() ? lineImpl()->isClosed() : 0; }
int LineFacade::hasPeriodicParameter() const { return 0; }
// Answers 1 for any bound line, matching supportPlane, which finds a plane even for a line without
// length.
int LineFacade::liesInPlane() const { return lineImpl() ? 1 : 0; }
Status LineFacade::supportPlane(Plane3d* out, std::int32_t* kind) const {
  return lineImpl() ? lineImpl()->plane(out, kind) : StatusNullObject;
}
Status LineFacade::pointForParameter(double parameter, Point3d* out) const {
  return lineImpl() ? lineImpl()->pointAtParameter(parameter, out) : StatusNullObject;
}
Status LineFacade::parameterAtStart(double* out) const {
  return lineImpl() ? lineImpl()->startParameter(out) : StatusNullObject;
}
Status LineFacade::parameterAtEnd(double* out) const {
  return lineImpl() ? lineImpl()->endParameter(out) : StatusNullObject;
}
Status LineFacade::pointAtStart(Point3d* out) const {
  return lineImpl() ? lineImpl()->curveStartPoint(out) : StatusNullObject;
}
Status LineFacade::pointAtEnd(Point3d* out) const {
  return lineImpl() ? lineImpl()->curveEndPoint(out) : StatusNullObject;
}
Status LineFacade::parameterForPoint(const Point3d& point, double* out) const {
  return lineImpl() ? lineImpl()->parameterAtPoint(point, out) : StatusNullObject;
}
Status LineFacade::lengthToParameter(double parameter, double* out) const {
  return lineImpl() ? lineImpl()->distanceAtParameter(parameter, out) : StatusNullObject;
}
Status LineFacade::nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                                 int extend) const {
  return lineImpl() ? lineImpl()->closestPointAlong(point, direction, out, extend) : StatusNullObject;
}
Status LineFacade::nearestPoint(const Point3d& point, Point3d* out, int extend) const {
  return lineImpl() ? lineImpl()->closestPointTo(point, out, extend) : StatusNullObject;
}
Status LineFacade::enclosedArea(double* out) const { return lineImpl() ? lineImpl()->area(out) : StatusNullObject; }

}  // namespace tracery
