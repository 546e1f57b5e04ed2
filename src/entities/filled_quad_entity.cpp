/*
 * Holds a four-cornered filled entity as 2D corners in the plane of its normal, with one elevation
 * shared by all corners and a thickness along the normal. Points are converted where callers deal
 * in world coordinates: cornerAt goes out to the world and storeCorner comes back. The core
 * record, the binary image and the tagged form carry the plane values unconverted. Two kinds use
 * this code, told apart by coreType and by the class descriptor their facades answer.
 */
#include "entities/filled_quad_entity.h"

#include <cmath>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kFilledQuadSubclassMarker = "FilledQuad";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupFirstCorner = 10;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupNormal = 210;
constexpr uint16_t kCornerCount = 4;

bool is_default_normal(const Vector3d& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }

// Lets readBinaryBody test all its values in one call; a single NaN or infinity fails the whole
// run.
bool finite_reals(const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

int16_t FilledQuadImpl::coreType() const { return kCoreFilledQuad; }
int16_t FilledQuadVariantImpl::coreType() const { return kCoreFilledQuadVariant; }

Status FilledQuadImpl::cornerAt(uint16_t index, Point3d* out) const {
  checkOpen();
  if (index >= kCornerCount) return StatusValueOutOfRange;
  // The elevation serves as the plane point's z. With the normal (0, 0, 1) plane and world axes
  // coincide, so corner (2, 3) at elevation 5 comes out as (2, 3, 5).
  Point3d p(corners_[index].x, corners_[index].y, elevation_);
  plane_to_world_point(normal_, &p);
  *out = p;
  return StatusOk;
}

// The inverse of cornerAt, using the current normal_, which must therefore be set first. The
// elevation is shared, so the last corner stored decides it for all four: with normal (0, 0, 1),
// storing (1, 1, 5) over a quad at elevation 0 makes the other corners read at z 5 as well. It
// does not announce the change; callers do that beforehand.
void FilledQuadImpl::storeCorner(int index, const Point3d& world) {
  Point3d p = world;
  world_to_plane_point(normal_, &p);
  corners_[index].set(p.x, p.y);
  elevation_ = p.z;
}

Status FilledQuadImpl::setCornerAt(uint16_t index, const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  if (index >= kCornerCount) return StatusValueOutOfRange;
  storeCorner(index, point);
  return StatusOk;
}

double FilledQuadImpl::thickness() const {
  checkOpen();
  return thickness_;
}

Status FilledQuadImpl::setThickness(double thickness) {
  beginModify(1, 1, kUndoKindImage);
  thickness_ = thickness;
  return StatusOk;
}

Vector3d* FilledQuadImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = normal_;
  return out;
}

Status FilledQuadImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  // Corners and elevation keep their plane numbers, so the corners' world positions turn with the
  // new plane. transformBy, by contrast, recomputes them for its new normal.
  normal_ = normal;
  return StatusOk;
}

double FilledQuadImpl::elevation() const {
  checkOpen();
  return elevation_;
}

Status FilledQuadImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  // The absolute value lets an extrusion against the normal count too: elevation 5 with thickness
  // -2 puts the second set of corners at 3. Within the tolerance the box is that of the four
  // corners alone.
  const bool thick = std::fabs(thickness_) > kFilledQuadSmallTolerance;
  for (uint16_t i = 0; i < kCornerCount; ++i) {
    Point3d p(corners_[i].x, corners_[i].y, elevation_);
    plane_to_world_point(normal_, &p);
    extents_add_point(p, out);
    if (!thick) continue;
    Point3d top(corners_[i].x, corners_[i].y, elevation_ + thickness_);
    plane_to_world_point(normal_, &top);
    extents_add_point(top, out);
  }
  return StatusOk;
}

Status FilledQuadImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // Refused before anything is computed, so the entity's fields stay as they were.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // The world corners must be taken while normal_ is still the old one; after it is replaced, the
  // same 2D values would mean other points. The index stays below 4, so the status of cornerAt
  // needs no check.
  Point3d world[kCornerCount];
  for (uint16_t i = 0; i < kCornerCount; ++i) {
    cornerAt(i, &world[i]);
    world[i].transformBy(matrix);
  }
  Vector3d moved;
  normal_ = *transformed_normal(&moved, matrix, normal_);
  // In order: every corner lands in the new plane, the elevation ends as the last one's.
  for (int i = 0; i < kCornerCount; ++i) storeCorner(i, world[i]);
  // Thickness is a length and grows with the matrix: a scale factor of 2 turns 3 into 6. A value
  // within the tolerance is left as it is.
  if (std::fabs(thickness_) > kFilledQuadSmallTolerance) thickness_ = matrix_scale_factor(matrix, thickness_);
  return StatusOk;
}

int FilledQuadImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  // Pointers to the four record fields let one loop fill them without relying on how the record
  // lays them out.
  Point3* slots[kCornerCount] = {&record.point1, &record.point2, &record.point3, &record.point4};
  for (int i = 0; i < kCornerCount; ++i) *slots[i] = Point3{corners_[i].x, corners_[i].y, elevation_};
  // The elevation is written both as each point's z and in its own field; loadFromCoreRecord takes
  // it from this field.
  record.elevation = elevation_;
  record.thickness = thickness_;
  record.extrusion = normal_.toVector3();
  // The type comes from coreType, so one body can store either kind; an erased entity gets it
  // negated.
  const int16_t type = coreType();
  record.type = isErased() ? static_cast<int16_t>(-type) : type;
  return record.type;
}

Status FilledQuadImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  const Point3* slots[kCornerCount] = {&record.point1, &record.point2, &record.point3, &record.point4};
  // Only x and y are taken from the points; their z is ignored in favour of the record's
  // elevation.
  for (int i = 0; i < kCornerCount; ++i) corners_[i].set(slots[i]->x, slots[i]->y);
  elevation_ = record.elevation;
  thickness_ = record.thickness;
  normal_ = Vector3d::fromVector3(record.extrusion);
  return StatusOk;
}

Status FilledQuadImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // An id-mapping filer stops after the base part, here and in readBinaryBody alike.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Writes thirteen reals in the order readBinaryBody expects: thickness, elevation, four x and y
  // pairs, then the normal. A change of order has to be made in both methods.
  filer->writeReal(thickness_);
  filer->writeReal(elevation_);
  for (const Point2d& c : corners_) {
    const double xy[2] = {c.x, c.y};
    filer->writePoint2d(xy);
  }
  const double n[3] = {normal_.x, normal_.y, normal_.z};
  filer->writeVector3d(n);
  return filer->status();
}

Status FilledQuadImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Every value is read before any is kept: a cut or damaged image leaves the entity as it was.
  double values[13] = {};  // thickness, elevation, 4 corners, normal
  filer->readReal(values);
  filer->readReal(values + 1);
  // Corner i lands at values[2 + 2 * i] and the slot after it, so corner 3 fills 8 and 9 and the
  // normal starts at 10.
  for (int i = 0; i < kCornerCount; ++i) filer->readPoint2d(values + 2 + 2 * i);
  filer->readVector3d(values + 10);
  // The filer's status covers all the reads above; the finite test then catches values that were
  // read well but cannot be used as geometry.
  if (filer->status() != StatusOk) return filer->status();
  if (!finite_reals(values, 13)) return StatusInvalidInput;
  thickness_ = values[0];
  elevation_ = values[1];
  for (int i = 0; i < kCornerCount; ++i) corners_[i].set(values[2 + 2 * i], values[3 + 2 * i]);
  normal_ = Vector3d::fromXyz(values + 10);
  return StatusOk;
}

Status FilledQuadImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kFilledQuadSubclassMarker);
  for (int i = 0; i < kCornerCount; ++i) {
    // The points are filed in the normal's plane with the elevation as z, not in world
    // coordinates, so a reader needs the normal to place them.
    const double p[3] = {corners_[i].x, corners_[i].y, elevation_};
    filer->writePoint3d(static_cast<int16_t>(kGroupFirstCorner + i), p, -1);
  }
  // A negative zero counts as no thickness.
  if (filer->fileEveryValue() || thickness_ != 0.0) filer->writeReal(kGroupThickness, thickness_, -1);
  // The normal is left out only when it is exactly (0, 0, 1); its absence therefore stands for
  // that value.
  if (filer->fileEveryValue() || !is_default_normal(normal_)) {
    const double n[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(kGroupNormal, n, -1);
  }
  return filer->status();
}

// The tagged form of these entities enters through the current-entity record.
Status FilledQuadImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The facades --------------------------------------------------------------------------

FilledQuadFacade::FilledQuadFacade() : EntityFacade(0) {
  // When the allocation fails nothing is bound, and the forwards below handle the missing
  // implementation.
  void* memory = object_alloc(sizeof(FilledQuadImpl));
  if (memory) bind_impl(this, new (memory) FilledQuadImpl(this));
}

// The Unbound base constructor is chosen because the default one would allocate and bind a
// FilledQuadImpl before the variant's own is made.
FilledQuadVariantFacade::FilledQuadVariantFacade() : FilledQuadFacade(Unbound{}) {
  void* memory = object_alloc(sizeof(FilledQuadVariantImpl));
  if (memory) bind_impl(this, new (memory) FilledQuadVariantImpl(this));
}

RuntimeClass* FilledQuadFacade::isA() const { return g_filled_quad_class_desc; }
RuntimeClass* FilledQuadVariantFacade::isA() const { return g_filled_quad_variant_class_desc; }

// The cast is unchecked and serves variant facades too, so whatever is bound must be a
// FilledQuadImpl or derive from it.
FilledQuadImpl* FilledQuadFacade::filledQuadImpl() const { return static_cast<FilledQuadImpl*>(heldImpl()); }

Status FilledQuadFacade::vertexAt(uint16_t index, Point3d* out) const {
  return filledQuadImpl() ? filledQuadImpl()->cornerAt(index, out) : StatusNullObject;
}
Status FilledQuadFacade::setVertexAt(uint16_t index, const Point3d& point) {
  return filledQuadImpl() ? filledQuadImpl()->setCornerAt(index, point) : StatusNullObject;
}
// Without an implementation the answer is 0.0, which a caller cannot tell from an entity that has
// no thickness.
double FilledQuadFacade::thickness() const { return filledQuadImpl() ? filledQuadImpl()->thickness() : 0.0; }
Status FilledQuadFacade::setThickness(double thickness) {
  return filledQuadImpl() ? filledQuadImpl()->setThickness(thickness) : StatusNullObject;
}
Vector3d* FilledQuadFacade::normal(Vector3d* out) const {
  // Without an implementation out is handed back unwritten, so the caller's vector keeps its
  // former value.
  return filledQuadImpl() ? filledQuadImpl()->normal(out) : out;
}
Status FilledQuadFacade::setNormal(const Vector3d& normal) {
  return filledQuadImpl() ? filledQuadImpl()->setNormal(normal) : StatusNullObject;
}

RuntimeObject* create_filled_quad_facade() { return create_entity_facade<FilledQuadFacade, FilledQuadImpl>(); }
RuntimeObject* create_filled_quad_variant_facade() {
  return create_entity_facade<FilledQuadVariantFacade, FilledQuadVariantImpl>();
}

}  // namespace tracery
