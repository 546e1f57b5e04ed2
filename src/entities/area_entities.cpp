/*
 * Keeps a flat closed polygon as an ordered corner list with a unit normal, and measures, draws,
 * transforms and files it for two entity classes that differ mainly in their subclass marker. The
 * setter, both readers and the usual transform path all end in one private routine, which checks
 * the corners against the normal's plane before it replaces the kept ones. Three corners and a
 * real area are not demanded there; that is a separate validation. The facades at the end forward
 * to the implementation bound in their constructors and answer StatusNullObject when there is
 * none.
 */
#include "entities/area_entities.h"

#include <cmath>
#include <new>
#include <utility>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kPlanarAreaSubclassMarker = "PlanarArea";
const char* const kAreaEntitySubclassMarker = "AreaEntity";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupCorner = 10;
constexpr int16_t kGroupCount = 90;
constexpr int16_t kGroupNormal = 210;
// Relative, not absolute: store multiplies it by the boundary's size, which counts as 1.0 at
// least.
constexpr double kPlaneTolerance = 1e-9;

Vector3d as_vector(const Point3d& p) { return Vector3d(p.x, p.y, p.z); }
bool finite(const Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Reports a call on an object that is not open. The macro holds no return of its own, so the
// methods are written to go on with the kept values after it.
#define TR_AREA_OPEN() \
  if (!isOpen()) check_call_result("area open", __FILE__, __LINE__, status_text(StatusNotOpen))

BoundaryAreaImpl::BoundaryAreaImpl(DbObjectFacade* facade, const char* marker) : EntityImpl(facade), marker_(marker) {}
BoundaryAreaImpl::BoundaryAreaImpl(DbObjectFacade* facade, BuiltForReading, const char* marker)
    : EntityImpl(facade, BuiltForReading{}), marker_(marker) {}

// Checks everything before it touches a field, so a refusal leaves the old boundary whole. An
// empty list passes: neither loop runs and front() is not reached.
Status BoundaryAreaImpl::store(std::vector<Point3d> corners, const Vector3d& normal) {
  if (!finite(normal) || normal.isZeroLength() || corners.size() > static_cast<size_t>(kAreaMaxCorners))
    return StatusInvalidInput;
  const Vector3d unit = normal.normal();
  // The distance from the first corner to the farthest one, with 1.0 as the floor. A boundary
  // reaching 1000 units may leave the plane by 1000 * 1e-9 = 1e-6, while one of 0.01 units still
  // gets 1e-9.
  double size = 1.0;
  for (const Point3d& p : corners) {
    // Must come before the distance: fmax drops a NaN, and the plane test below is false for one,
    // so neither would refuse it.
    if (!finite(as_vector(p))) return StatusInvalidInput;
    size = std::fmax(size, corners.front().distanceTo(p));
  }
  // The offset from the first corner, measured along the unit normal, is the height above the
  // plane. This needs its own loop because size is final only after the first one.
  for (const Point3d& p : corners)
    if (std::fabs((p - corners.front()).dot(unit)) > kPlaneTolerance * size) return StatusInvalidInput;
  corners_ = std::move(corners);
  normal_ = unit;
  return StatusOk;
}

Status BoundaryAreaImpl::setBoundary(const Point3dArray& corners, const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  // Tested here as well as in store, so that an oversized array is refused before it is copied.
  if (corners.length() > kAreaMaxCorners) return StatusInvalidInput;
  std::vector<Point3d> copy;
  copy.reserve(static_cast<size_t>(corners.length()));
  for (int i = 0; i < corners.length(); ++i) copy.push_back(corners[i]);
  return store(std::move(copy), normal);
}

Status BoundaryAreaImpl::boundary(Point3dArray* corners, Vector3d* normal) const {
  TR_AREA_OPEN();
  // The corners are added behind whatever the caller's array already holds. When an append fails,
  // those added so far stay there and the normal is not set.
  for (const Point3d& p : corners_)
    if (corners->append(p) < 0) return StatusOutOfMemory;
  *normal = normal_;
  return StatusOk;
}

Status BoundaryAreaImpl::area(double* out) const {
  TR_AREA_OPEN();
  // Sums the cross products of neighbouring corners; half the part along the normal is the signed
  // area, and fabs drops the sign that the way round gives. For the unit square (0,0), (1,0),
  // (1,1), (0,1) the z parts are 0, 1, 1, 0, so the area is 0.5 * 2 = 1.
  Vector3d sum;
  for (size_t i = 0; i < corners_.size(); ++i)
    sum = sum + as_vector(corners_[i]).cross(as_vector(corners_[(i + 1) % corners_.size()]));
  *out = std::fabs(0.5 * sum.dot(normal_));
  return StatusOk;
}

Status BoundaryAreaImpl::validateGeometry() const {
  double a = 0.0;
  // The setter accepts fewer corners than this, so the count is tested here. Three corners on one
  // line get past it but enclose no area, and are refused by the comparison below.
  if (corners_.size() < 3) return StatusInvalidInput;
  area(&a);
  return a > 0.0 ? StatusOk : StatusInvalidInput;
}

Status BoundaryAreaImpl::perimeter(double* out) const {
  TR_AREA_OPEN();
  double total = 0.0;
  // The second half of the condition lets the closing edge in only from three corners up. With two
  // corners the single edge counts once instead of there and back, and with one or none the loop
  // does not run and the total is 0.
  for (size_t i = 0; i + 1 < corners_.size() || (corners_.size() > 2 && i + 1 == corners_.size()); ++i)
    total += corners_[i].distanceTo(corners_[(i + 1) % corners_.size()]);
  *out = total;
  return StatusOk;
}

Status BoundaryAreaImpl::plane(Plane3d* out) const {
  TR_AREA_OPEN();
  *out = Plane3d::fromPointNormal(corners_.empty() ? Point3d() : corners_.front(), normal_);
  return StatusOk;
}

Status BoundaryAreaImpl::geomExtents(EntityExtents* out) const {
  TR_AREA_OPEN();
  *out = empty_extents();
  // Without corners the answer is the empty extents, still with StatusOk.
  for (const Point3d& p : corners_) extents_add_point(p, out);
  return StatusOk;
}

int BoundaryAreaImpl::drawGeometry(const DrawContext& context) const {
  // Two corners are enough to draw, unlike for an area: the loop then draws the one edge in both
  // directions.
  if (!context.line || corners_.size() < 2) return 0;
  const Vector3 none{0.0, 0.0, 0.0};
  for (size_t i = 0; i < corners_.size(); ++i)
    context.line(corners_[i].toPoint3(), corners_[(i + 1) % corners_.size()].toPoint3(), none);
  return 1;
}

// Carries the corners and works out a new normal from them, since a matrix that scales unevenly
// does not keep a carried normal square to the plane. The work is done on a copy, and store has
// the last word on it.
Status BoundaryAreaImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  if (corners_.size() >= 3) {
    // The normal is the carried plane's: two carried edges give it, the way round kept.
    std::vector<Point3d> carried = corners_;
    for (Point3d& p : carried) p.transformBy(matrix);
    Vector3d normal;
    // Tries the triangles fanned out from corner 0 until one has an area, so leading corners that
    // lie on one line do not spoil the result.
    for (size_t i = 1; i + 1 < carried.size() && normal.isZeroLength(); ++i)
      normal = (carried[i] - carried[0]).cross(carried[i + 1] - carried[0]);
    // The same search on the corners before the change tells which way round they ran about the
    // kept normal.
    Vector3d before;
    for (size_t i = 1; i + 1 < corners_.size() && before.isZeroLength(); ++i)
      before = (corners_[i] - corners_[0]).cross(corners_[i + 1] - corners_[0]);
    if (!normal.isZeroLength()) {
      // Corners that ran clockwise about the old normal must do so about the new one. Under a
      // mirror in x, corners counter-clockwise about +z give a cross product along -z; before
      // agrees with the old normal, so nothing is flipped and the normal becomes -z.
      if (before.dot(normal_) < 0.0) normal = -normal;
      return store(std::move(carried), normal);
    }
  }
  // Reached with fewer than three corners, or when the carried ones span no plane. No edges can
  // give the normal then, so it is carried as a vector and brought back to length 1.
  for (Point3d& p : corners_) p.transformBy(matrix);
  normal_.transformBy(matrix);
  if (!normal_.isZeroLength()) normal_ = normal_.normal();
  return StatusOk;
}

Status BoundaryAreaImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // A filer for id mapping gets nothing beyond the base's part. The reader makes the same test,
  // and both must keep the order normal, count, corners.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  filer->writeVector3d(normal);
  filer->writeInt32(static_cast<int32_t>(corners_.size()));
  for (const Point3d& p : corners_) {
    const double xyz[3] = {p.x, p.y, p.z};
    filer->writePoint3d(xyz);
  }
  return filer->status();
}

Status BoundaryAreaImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  double normal[3] = {};
  int32_t count = 0;
  filer->readVector3d(normal);
  filer->readInt32(&count);
  if (filer->status() != StatusOk) return filer->status();
  // Tested before the loop, so a damaged count cannot set off a huge number of reads.
  if (count < 0 || count > kAreaMaxCorners) return StatusInvalidInput;
  std::vector<Point3d> corners;
  // Everything is read into locals and the loop stops at the first failed read, so the kept
  // boundary changes only through store at the end.
  for (int32_t i = 0; i < count && filer->status() == StatusOk; ++i) {
    double xyz[3] = {};
    filer->readPoint3d(xyz);
    corners.push_back(Point3d::fromXyz(xyz));
  }
  if (filer->status() != StatusOk) return filer->status();
  return store(std::move(corners), Vector3d::fromXyz(normal));
}

Status BoundaryAreaImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, marker_);
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  filer->writeVector3d(kGroupNormal, normal, -1);
  filer->writeInt32(kGroupCount, static_cast<int32_t>(corners_.size()));
  for (const Point3d& p : corners_) {
    const double xyz[3] = {p.x, p.y, p.z};
    filer->writePoint3d(kGroupCorner, xyz, -1);
  }
  return filer->status();
}

Status BoundaryAreaImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, marker_)) return filer->status();
  // The normal is the z axis when no 210 comes. A count of -1 means that none has been read, and
  // then only kAreaMaxCorners limits the corners.
  Vector3d normal(0.0, 0.0, 1.0);
  int32_t count = -1;
  std::vector<Point3d> corners;
  // Damage is only noted, and reading goes on to the end of the section before it is answered.
  bool damaged = false;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // This pair is not part of the section, so it is pushed back for whoever reads next.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      case kGroupCount:
        count = pair.value.int32;
        if (count < 0 || count > kAreaMaxCorners) damaged = true;
        break;
      case kGroupCorner:
        // A corner beyond the announced count is damage. After a count of 4, the fifth corner sets
        // the flag.
        if (static_cast<int32_t>(corners.size()) >= kAreaMaxCorners ||
            (count >= 0 && static_cast<int32_t>(corners.size()) >= count))
          damaged = true;
        else
          corners.push_back(Point3d::fromXyz(pair.value.point));
        break;
      default: break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  if (damaged) return StatusInvalidInput;
  beginModify(1, 1, kUndoKindImage);
  return store(std::move(corners), normal);
}

PlanarAreaImpl::PlanarAreaImpl(DbObjectFacade* facade) : BoundaryAreaImpl(facade, kPlanarAreaSubclassMarker) {}
PlanarAreaImpl::PlanarAreaImpl(DbObjectFacade* facade, BuiltForReading)
    : BoundaryAreaImpl(facade, BuiltForReading{}, kPlanarAreaSubclassMarker) {}
Status PlanarAreaImpl::classOperation(int, int) { return StatusNotImplemented; }

AreaEntityImpl::AreaEntityImpl(DbObjectFacade* facade) : BoundaryAreaImpl(facade, kAreaEntitySubclassMarker) {}
AreaEntityImpl::AreaEntityImpl(DbObjectFacade* facade, BuiltForReading)
    : BoundaryAreaImpl(facade, BuiltForReading{}, kAreaEntitySubclassMarker) {}

// ---- The facades --------------------------------------------------------------------------

PlanarAreaFacade::PlanarAreaFacade() : EntityFacade(0) {
  // When this fails the facade exists without an implementation; callers learn of it from
  // StatusNullObject or from a null planarAreaImpl.
  void* memory = object_alloc(sizeof(PlanarAreaImpl));
  if (memory) bind_impl(this, new (memory) PlanarAreaImpl(this));
}
// The caller supplies the memory, which must be large enough for a PlanarAreaImpl and not null, as
// the object is built in place without a check.
PlanarAreaFacade::PlanarAreaFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) PlanarAreaImpl(this));
}
PlanarAreaFacade::PlanarAreaFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) PlanarAreaImpl(this, BuiltForReading{}));
}
RuntimeClass* PlanarAreaFacade::isA() const { return g_planar_area_class_desc; }
// An unchecked cast, which holds because the constructors bind nothing but a PlanarAreaImpl.
PlanarAreaImpl* PlanarAreaFacade::planarAreaImpl() const { return static_cast<PlanarAreaImpl*>(heldImpl()); }

Status PlanarAreaFacade::classOperation(int first, int second) {
  void* memory = interface_alloc(sizeof(PlanarAreaFacade));
  if (!memory) return StatusOutOfMemory;
  auto* facade = new (memory) PlanarAreaFacade();
  // No implementation on a facade made just now means that its allocation failed, hence out of
  // memory and not StatusNullObject.
  const Status status = facade->planarAreaImpl() ? facade->planarAreaImpl()->classOperation(first, second)
                                                 : StatusOutOfMemory;
  // The status was taken beforehand because the implementation is not to be used after this.
  facade->deleteObject(1);
  return status;
}
Status PlanarAreaFacade::setBoundary(const Point3dArray& corners, const Vector3d& normal) {
  return planarAreaImpl() ? planarAreaImpl()->setBoundary(corners, normal) : StatusNullObject;
}
Status PlanarAreaFacade::boundary(Point3dArray* corners, Vector3d* normal) const {
  return planarAreaImpl() ? planarAreaImpl()->boundary(corners, normal) : StatusNullObject;
}
Status PlanarAreaFacade::perimeter(double* out) const {
  return planarAreaImpl() ? planarAreaImpl()->perimeter(out) : StatusNullObject;
}
Status PlanarAreaFacade::area(double* out) const { return planarAreaImpl() ? planarAreaImpl()->area(out) : StatusNullObject; }
Status PlanarAreaFacade::plane(Plane3d* out) const {
  return planarAreaImpl() ? planarAreaImpl()->plane(out) : StatusNullObject;
}
Status PlanarAreaFacade::validateGeometry() const {
  return planarAreaImpl() ? planarAreaImpl()->validateGeometry() : StatusNullObject;
}

AreaEntityFacade::AreaEntityFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(AreaEntityImpl));
  if (memory) bind_impl(this, new (memory) AreaEntityImpl(this));
}
AreaEntityFacade::AreaEntityFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) AreaEntityImpl(this));
}
AreaEntityFacade::AreaEntityFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) AreaEntityImpl(this, BuiltForReading{}));
}
RuntimeClass* AreaEntityFacade::isA() const { return g_area_entity_class_desc; }
AreaEntityImpl* AreaEntityFacade::areaEntityImpl() const { return static_cast<AreaEntityImpl*>(heldImpl()); }
Status AreaEntityFacade::setBoundary(const Point3dArray& corners, const Vector3d& normal) {
  return areaEntityImpl() ? areaEntityImpl()->setBoundary(corners, normal) : StatusNullObject;
}
Status AreaEntityFacade::boundary(Point3dArray* corners, Vector3d* normal) const {
  return areaEntityImpl() ? areaEntityImpl()->boundary(corners, normal) : StatusNullObject;
}
Status AreaEntityFacade::area(double* out) const { return areaEntityImpl() ? areaEntityImpl()->area(out) : StatusNullObject; }
Status AreaEntityFacade::validateGeometry() const {
  return areaEntityImpl() ? areaEntityImpl()->validateGeometry() : StatusNullObject;
}

RuntimeObject* create_planar_area_facade() { return create_entity_facade<PlanarAreaFacade, PlanarAreaImpl>(); }
RuntimeObject* create_area_entity_facade() { return create_entity_facade<AreaEntityFacade, AreaEntityImpl>(); }

}  // namespace tracery
