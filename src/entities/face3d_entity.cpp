/*
 * Holds a face as four world corners and a word of edge flags, and carries them between the
 * object, the current-entity record and the binary and tagged serializers. Facade calls are
 * forwarded to the implementation, whose changes call beginModify before touching a field. Loading
 * from the record or a binary image replaces corners and flags only after the checks have passed.
 * Since the corners are world points, no plane conversion is needed.
 */
#include "entities/face3d_entity.h"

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

const char* const kFace3dSubclassMarker = "Face3D";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupFirstCorner = 10;
constexpr int16_t kGroupEdges = 70;
constexpr uint16_t kCornerCount = 4;

}  // namespace

Status Face3dImpl::vertexAt(uint16_t index, Point3d* out) const {
  checkOpen();
  // A refused index leaves out unwritten, so callers must look at the status before using the
  // point.
  if (index >= kCornerCount) return StatusValueOutOfRange;
  *out = corners_[index];
  return StatusOk;
}

Status Face3dImpl::setVertexAt(uint16_t index, const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  if (index >= kCornerCount) return StatusValueOutOfRange;
  corners_[index] = point;
  return StatusOk;
}

// The edge's bit is shifted down to give 0 or 1: with flags 5 (binary 0101), index 2 gives 1 and
// index 1 gives 0.
Status Face3dImpl::isEdgeInvisible(uint16_t index, int* out) const {
  checkOpen();
  if (index >= kCornerCount) return StatusValueOutOfRange;
  *out = (edges_ >> index) & 1;
  return StatusOk;
}

Status Face3dImpl::makeEdgeInvisible(uint16_t index) {
  beginModify(1, 1, kUndoKindImage);
  if (index >= kCornerCount) return StatusValueOutOfRange;
  // Flags 1 with index 2 become 1 | 4 = 5; the other bits stay. The cast narrows the unsigned int
  // result back to 16 bits.
  edges_ = static_cast<uint16_t>(edges_ | (1u << index));
  return StatusOk;
}

Status Face3dImpl::makeEdgeVisible(uint16_t index) {
  beginModify(1, 1, kUndoKindImage);
  if (index >= kCornerCount) return StatusValueOutOfRange;
  // Clears the one bit and keeps the rest: flags 5 with index 2 become 5 & ~4 = 1.
  edges_ = static_cast<uint16_t>(edges_ & ~(1u << index));
  return StatusOk;
}

// Answers the whole 16-bit word: the loads keep it unmasked, so bits above 3 may be set too.
uint16_t Face3dImpl::edgeFlags() const {
  checkOpen();
  return edges_;
}

Status Face3dImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  // Starting from the empty box, the first corner sets both minimum and maximum; the others can
  // only widen it.
  for (const Point3d& c : corners_) extents_add_point(c, out);
  return StatusOk;
}

Status Face3dImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  for (Point3d& c : corners_) c.transformBy(matrix);
  return StatusOk;
}

// Writes into the shared g_current_entity, so the face's values last there only until something
// else fills the record.
int Face3dImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.point1 = corners_[0].toPoint3();
  record.point2 = corners_[1].toPoint3();
  record.point3 = corners_[2].toPoint3();
  record.point4 = corners_[3].toPoint3();
  // The signed field carries the 16 flag bits unchanged; loadFromCoreRecord casts them back.
  record.fit_type = static_cast<int16_t>(edges_);
  record.extrusion = Vector3{0.0, 0.0, 1.0};
  // An erased face gets the negated type, -22 instead of 22, and the caller receives the same
  // value.
  record.type = isErased() ? static_cast<int16_t>(-kCoreFace3d) : kCoreFace3d;
  return record.type;
}

// A failure in the common part leaves corners and flags untouched. The type's sign and the
// extrusion are not read in this method.
Status Face3dImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  corners_[0] = Point3d::fromPoint3(record.point1);
  corners_[1] = Point3d::fromPoint3(record.point2);
  corners_[2] = Point3d::fromPoint3(record.point3);
  corners_[3] = Point3d::fromPoint3(record.point4);
  edges_ = static_cast<uint16_t>(record.fit_type);
  return StatusOk;
}

Status Face3dImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // An id-mapping filer gets no geometry. readBinaryBody makes the same test, so both sides agree
  // on where the body ends.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  for (const Point3d& c : corners_) {
    const double p[3] = {c.x, c.y, c.z};
    filer->writePoint3d(p);
  }
  filer->writeUint16(edges_);
  return filer->status();
}

Status Face3dImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Every value is read before any is kept: a cut or damaged image leaves the face as it was.
  double p[12] = {};
  uint16_t edges = 0;
  // Corner i fills p[3 * i] to p[3 * i + 2], so corner 2 lands in p[6] to p[8]. The status is
  // looked at once, after the last read.
  for (int i = 0; i < kCornerCount; ++i) filer->readPoint3d(p + 3 * i);
  filer->readUint16(&edges);
  if (filer->status() != StatusOk) return filer->status();
  // A NaN or infinity can arrive with a good status, so it is refused separately, before any field
  // changes.
  for (double v : p)
    if (!std::isfinite(v)) return StatusInvalidInput;
  for (int i = 0; i < kCornerCount; ++i) corners_[i] = Point3d::fromXyz(p + 3 * i);
  edges_ = edges;
  return StatusOk;
}

Status Face3dImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kFace3dSubclassMarker);
  for (int i = 0; i < kCornerCount; ++i) {
    const double p[3] = {corners_[i].x, corners_[i].y, corners_[i].z};
    filer->writePoint3d(static_cast<int16_t>(kGroupFirstCorner + i), p, -1);
  }
  if (filer->fileEveryValue() || edges_ != 0) filer->writeUint16(kGroupEdges, edges_);
  return filer->status();
}

// The tagged form of a face enters through the current-entity record.
Status Face3dImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The facade ---------------------------------------------------------------------------

Face3dFacade::Face3dFacade() : EntityFacade(0) {
  // Without memory nothing is bound; the forwards below test for a missing implementation and
  // answer StatusNullObject.
  void* memory = object_alloc(sizeof(Face3dImpl));
  if (memory) bind_impl(this, new (memory) Face3dImpl(this));
}

RuntimeClass* Face3dFacade::isA() const { return g_face3d_class_desc; }

// The cast is unchecked: it relies on the constructors binding a Face3dImpl to this facade.
Face3dImpl* Face3dFacade::face3dImpl() const { return static_cast<Face3dImpl*>(heldImpl()); }

Status Face3dFacade::vertexAt(uint16_t index, Point3d* out) const {
  return face3dImpl() ? face3dImpl()->vertexAt(index, out) : StatusNullObject;
}
Status Face3dFacade::setVertexAt(uint16_t index, const Point3d& point) {
  return face3dImpl() ? face3dImpl()->setVertexAt(index, point) : StatusNullObject;
}
Status Face3dFacade::isEdgeInvisible(uint16_t index, int* out) const {
  return face3dImpl() ? face3dImpl()->isEdgeInvisible(index, out) : StatusNullObject;
}
Status Face3dFacade::makeEdgeInvisible(uint16_t index) {
  return face3dImpl() ? face3dImpl()->makeEdgeInvisible(index) : StatusNullObject;
}
Status Face3dFacade::makeEdgeVisible(uint16_t index) {
  return face3dImpl() ? face3dImpl()->makeEdgeVisible(index) : StatusNullObject;
}

RuntimeObject* create_face3d_facade() { return create_entity_facade<Face3dFacade, Face3dImpl>(); }

}  // namespace tracery
