/*
 * Keeps the state of a point entity and carries it between the object, the current-entity record
 * and the binary and tagged serializers. Position and angle are its own fields, while thickness
 * and normal are reached through the extruded base's stored-value accessors. Setters, transforms
 * and the tagged reader call beginModify before they store anything. Each reader gathers its
 * values in locals first and assigns them only once reading has succeeded. The facade at the end
 * forwards to the implementation and has fallback answers for when none is bound.
 */
#include "entities/point_entity.h"

#include <cmath>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_record_road.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The tagged writer emits this text and the tagged reader looks for it before it takes any group,
// so both sides depend on the same spelling.
const char* const kPointSubclassMarker = "Point";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupPosition = 10;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupNormal = 210;
constexpr int16_t kGroupAngle = 50;

// Position, thickness, normal and angle: in most records no thickness and the default normal.
constexpr RecordRealFields kPointRecordFields{
    {RecordFieldKind::kPoint3d, RecordFieldKind::kReal, RecordFieldKind::kVector3d, RecordFieldKind::kReal},
    4, 3, ExtrudedEntityImpl::kUsualExtrusionCount, ExtrudedEntityImpl::kUsualExtrusionOnes};

}  // namespace

Point3d* PointImpl::position(Point3d* out) const {
  checkOpen();
  *out = position_;
  return out;
}

Status PointImpl::setPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  position_ = point;
  return StatusOk;
}

double PointImpl::angle() const {
  checkOpen();
  return angle_;
}

Status PointImpl::setAngle(double angle) {
  beginModify(1, 1, kUndoKindImage);
  angle_ = angle;
  return StatusOk;
}

Status PointImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  extents_add_point(position_, out);
  const double t = storedThickness();
  // The magnitude is tested, so a negative thickness extends the box too, against the normal.
  if (std::fabs(t) > kPointSmallTolerance) {
    const Vector3d n = storedNormal();
    Point3d p = position_;
    world_to_plane_point(n, &p);
    // In plane coordinates the normal is the Z axis, so adding to z moves the point along the
    // normal. With position (1, 2, 3), normal (0, 0, 1) and thickness 5 the second point is (1, 2,
    // 8), and the box runs from z 3 to z 8.
    p.z += t;
    plane_to_world_point(n, &p);
    extents_add_point(p, out);
  }
  return StatusOk;
}

Status PointImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  position_.transformBy(matrix);
  Vector3d moved;
  storeNormal(*transformed_normal(&moved, matrix, storedNormal()));
  const double t = storedThickness();
  // A thickness within the tolerance keeps its stored value, whatever the matrix's scale.
  if (std::fabs(t) > kPointSmallTolerance) storeThickness(matrix_scale_factor(matrix, t));
  return StatusOk;
}

int PointImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.point1 = position_.toPoint3();
  record.thickness = storedThickness();
  record.extrusion = storedNormal().toVector3();
  record.point_angle = angle_;
  // An erased point carries the negated type: -2 instead of 2. The caller gets the same signed
  // value as the result.
  record.type = isErased() ? static_cast<int16_t>(-kCorePoint) : kCorePoint;
  return record.type;
}

Status PointImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  // Leaving here keeps position, thickness, normal and angle as they were; only the common part
  // has been attempted.
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  position_ = Point3d::fromPoint3(record.point1);
  storeThicknessAndNormal(record.thickness, Vector3d::fromVector3(record.extrusion));
  angle_ = record.point_angle;
  return StatusOk;
}

Status PointImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // The point's own fields are plain numbers with no object ids, so an id-mapping pass has nothing
  // to collect after the base.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  const Vector3d n = storedNormal();
  // The order is the record's layout: 0 to 2 position, 3 thickness, 4 to 6 normal, 7 angle.
  // readBinaryBody picks values by these same indices, so both must change together with
  // kPointRecordFields.
  const double reals[8] = {position_.x, position_.y, position_.z, storedThickness(), n.x, n.y, n.z, angle_};
  return writeRecordFields<kPointRecordFields>(filer, reals);
}

Status PointImpl::readBinaryBody(Serializer* filer) {
  // Every real is read before any is kept: a cut image leaves the point as it was.
  double run[8];
  const int taken = readRecord<kPointRecordFields>(filer, run);
  // Zero means the record was not taken, and the serializer's status tells why.
  if (!taken) return filer->status();
  position_ = Point3d::fromXyz(run);
  keepReadThicknessAndNormal(run + 3, taken == 2);
  angle_ = run[7];
  return StatusOk;
}

Status PointImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kPointSubclassMarker);
  const double position[3] = {position_.x, position_.y, position_.z};
  filer->writePoint3d(kGroupPosition, position, -1);
  const double t = storedThickness();
  // The test is against exact zero, not the tolerance: a thickness of 1e-12 is still filed
  // although the extents ignore it. Zero is left out even when every value is filed, and the
  // reader's default restores it.
  if (t != 0.0) filer->writeReal(kGroupThickness, t, -1);
  const Vector3d n = storedNormal();
  if (filer->fileEveryValue() || !is_default_normal(n)) {
    const double normal[3] = {n.x, n.y, n.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  // A negative zero counts as no angle.
  if (filer->fileEveryValue() || angle_ != 0.0) filer->writeReal(kGroupAngle, angle_, -1);
  return filer->status();
}

Status PointImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kPointSubclassMarker)) return filer->status();
  // The locals start at the defaults the writer omits, so absent groups reset the point instead of
  // keeping its earlier values. A section holding only group 10 yields thickness 0, normal (0, 0,
  // 1) and angle 0.
  Point3d position;
  double thick = 0.0;
  Vector3d normal(0.0, 0.0, 1.0);
  double angle = 0.0;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // These codes end the point's section. The pair is pushed back so that whoever reads next
    // still finds it.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupPosition: position = Point3d::fromXyz(pair.value.point); break;
      case kGroupThickness: thick = pair.value.real; break;
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      case kGroupAngle: angle = pair.value.real; break;
      // Unknown groups are passed over, and a repeated group overwrites the earlier one.
      default: break;
    }
  }
  // The loop also ends when a pair cannot be read, so the status is checked before the change is
  // announced; a failed read leaves the point's own values untouched.
  if (filer->status() != StatusOk) return filer->status();
  beginModify(1, 1, kUndoKindImage);
  position_ = position;
  storeThickness(thick);
  storeNormal(normal);
  angle_ = angle;
  return filer->status();
}

// ---- The facade ---------------------------------------------------------------------------

PointFacade::PointFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(PointImpl));
  // Without memory the facade stays unbound, and the forwarding methods below rely on their null
  // test.
  if (memory) bind_impl(this, new (memory) PointImpl(this));
}

RuntimeClass* PointFacade::isA() const { return g_point_class_desc; }

PointImpl* PointFacade::pointImpl() const { return static_cast<PointImpl*>(heldImpl()); }

// Unbound, the caller's point comes back unwritten, so its earlier contents must not be taken for
// a position.
Point3d* PointFacade::position(Point3d* out) const { return pointImpl() ? pointImpl()->position(out) : out; }
Status PointFacade::setPosition(const Point3d& point) {
  return pointImpl() ? pointImpl()->setPosition(point) : StatusNullObject;
}
double PointFacade::thickness() const { return pointImpl() ? pointImpl()->thickness() : 0.0; }
Status PointFacade::setThickness(double thickness) {
  return pointImpl() ? pointImpl()->setThickness(thickness) : StatusNullObject;
}
Vector3d* PointFacade::normal(Vector3d* out) const { return pointImpl() ? pointImpl()->normal(out) : out; }
Status PointFacade::setNormal(const Vector3d& normal) {
  return pointImpl() ? pointImpl()->setNormal(normal) : StatusNullObject;
}
// An unbound facade answers 0.0, which cannot be told from a real angle of 0; the setter's
// StatusNullObject does show the difference.
double PointFacade::xAxisAngle() const { return pointImpl() ? pointImpl()->angle() : 0.0; }
Status PointFacade::setXAxisAngle(double angle) {
  return pointImpl() ? pointImpl()->setAngle(angle) : StatusNullObject;
}

RuntimeObject* create_point_facade() { return create_entity_facade<PointFacade, PointImpl>(); }

}  // namespace tracery
