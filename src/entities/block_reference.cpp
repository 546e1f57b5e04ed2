/*
 * Places a block definition in a drawing, once or as a grid of columns and rows, with optional
 * attribute entities owned by the placement. The facades forward to implementations, which hold
 * the block's id, position, scale, rotation and normal and own the attribute list. The position is
 * kept in the plane coordinates of the normal, so world points are converted on the way in and
 * out, and code that changes both fields depends on their order. The same state travels three
 * ways: through the shared core record, the binary serializer and the tagged serializer. The array
 * classes reuse the single reference's paths and add two counts and two spacings to each.
 */
#include "entities/block_reference.h"

#include <cmath>
#include <new>
#include <vector>

#include "api/owned_object_iterator_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "model/objects/block_record.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

// The expression arrives as text already, because the callers have run it and pass its status
// separately. As a macro it records the file and line of the place that reports.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// A tagged body carries one of these two markers, never both: the array reference writes its own
// in place of the plain one.
const char* const kBlockReferenceSubclassMarker = "BlockReference";
const char* const kBlockArrayReferenceSubclassMarker = "BlockArrayReference";

namespace {

// Tagged group codes of the reference's section. The spacings (44, 45) continue the run of the
// scales (41 to 43), while the counts have 70 and 71.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupAttributesFollow = 66;
constexpr int16_t kGroupName = 2;
constexpr int16_t kGroupPosition = 10;
constexpr int16_t kGroupScaleX = 41;
constexpr int16_t kGroupScaleY = 42;
constexpr int16_t kGroupScaleZ = 43;
constexpr int16_t kGroupRotation = 50;
constexpr int16_t kGroupColumns = 70;
constexpr int16_t kGroupRows = 71;
constexpr int16_t kGroupColumnSpacing = 44;
constexpr int16_t kGroupRowSpacing = 45;
constexpr int16_t kGroupNormal = 210;

constexpr double kHalfTurn = 3.14159265358979323846;

// An exact comparison without tolerance: a normal that is off by a rounding error counts as tilted
// and gets filed, so no precision is lost by leaving it out.
bool is_world_z_normal(const Vector3d& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }

// The block record behind an id, opened for read: null with the status when it cannot be had
// (46 for another kind of object).
BlockRecordImpl* open_block_record(ObjectId id, DbObjectFacade** opened, Status* status) {
  *opened = nullptr;
  if (id.isNull()) {
    *status = StatusNullId;
    return nullptr;
  }
  *status = open_object(opened, id, 0, 0);
  if (*status != StatusOk) {
    *opened = nullptr;
    return nullptr;
  }
  BlockRecordImpl* record = block_record_impl_of(*opened);
  // The object stays open in *opened here although the result is null, so a caller has to close it
  // on this path too.
  if (!record) *status = StatusUnexpectedClass;
  return record;
}

}  // namespace

// ---- The reference --------------------------------------------------------------------------

BlockReferenceImpl::BlockReferenceImpl(DbObjectFacade* facade) : ComplexEntityImpl(facade), list_(facade) {
  // Without attributes there is nothing for a sequence end to close; the first appended attribute,
  // or a load that brings attributes, turns this back to 0.
  setNoSequenceEnd(1);
}

BlockReferenceImpl::BlockReferenceImpl(DbObjectFacade* facade, BuiltForReading) : BlockReferenceImpl(facade) {}

BlockReferenceImpl::~BlockReferenceImpl() = default;

// Null tells the caller that there are no attributes. Otherwise the list is tied to its owner on
// the way out, and closeHook calls this method for that effect alone.
EntityList* BlockReferenceImpl::ownedEntityList() {
  if (!has_attributes_) return nullptr;
  ensureListOwner(&list_);
  return &list_;
}

// ---- Attributes -------------------------------------------------------------------------------

Status BlockReferenceImpl::appendAttributeWithId(ObjectId* out, DbObjectFacade* attribute) {
  // The id is cleared before the checks below, so a failed check leaves the caller with a null id
  // and not a stale one.
  beginModify(0, 0, kUndoKindImage);
  *out = kNullId;
  if (!idEntry()) return StatusNoDatabase;
  // Tested before the attribute flag changes; otherwise a refused object would leave a reference
  // that claims attributes and has a sequence end but no member.
  if (list_.acceptsMember(attribute) != StatusOk) return StatusWrongClass;
  // The first attribute switches the reference to its form with attributes. The flags go first,
  // then the sequence end is opened and closed again. A failure here is reported but does not stop
  // the append.
  if (!has_attributes_) {
    has_attributes_ = true;
    setNoSequenceEnd(0);
    DbObjectFacade* end = nullptr;
    const Status made = openSequenceEnd(&end, 1);
    if (made == StatusOk) {
      const Status closed = end->close();
      if (closed != StatusOk) TR_REPORT_STATUS("end->close()", closed);
    } else {
      TR_REPORT_STATUS("openSequenceEnd(&end, 1)", made);
    }
  }
  // The list must know its owner before it takes a member; an attribute is not appended when that
  // fails.
  const Status owned = ensureListOwner(&list_);
  if (owned != StatusOk) return owned;
  return list_.appendNew(out, attribute);
}

// For callers that don't need the new attribute's id; it is dropped.
Status BlockReferenceImpl::appendAttribute(DbObjectFacade* attribute) {
  ObjectId scratch;
  return appendAttributeWithId(&scratch, attribute);
}

// The flag bit is raised only for the length of the open call and is dropped before the status is
// returned, so a failed open does not leave it set.
Status BlockReferenceImpl::openAttribute(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  if (id.isNull()) return StatusNullId;
  complex_flags_ |= kComplexOpeningSequenceEnd;
  const Status status = open_object_live(out, id, mode, flag);
  complex_flags_ &= static_cast<uint16_t>(~kComplexOpeningSequenceEnd);
  return status;
}

// The cast only lets a const reference hand its list to listedIds, which takes a non-const
// pointer. With no attributes the list is not consulted at all.
std::vector<ObjectId> BlockReferenceImpl::attributeIds() const {
  if (!has_attributes_) return {};
  return listedIds(&const_cast<BlockReferenceImpl*>(this)->list_);
}

ObjectId* BlockReferenceImpl::blockId(ObjectId* out) const {
  checkOpen();
  *out = block_;
  return out;
}

// The block is opened only to check it: it must belong to the same database and be a block record.
// All checks come before beginModify, so a refused id leaves the reference unmodified.
Status BlockReferenceImpl::setBlockId(ObjectId block) {
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, block, 0, 0);
  if (opened != StatusOk) return opened;
  DatabaseFacade* own = database();
  // A reference that is not in a database yet has nothing to compare with, so a block record of
  // any database passes.
  if (own && object->persistentImpl() && object->persistentImpl()->database() != own) {
    object->close();
    return StatusWrongDatabase;
  }
  if (!block_record_impl_of(object)) {
    object->close();
    return StatusNotAddable;
  }
  beginModify(1, 1, kUndoKindImage);
  block_ = block;
  // The id is already kept at this point; a status other than StatusOk from here concerns closing
  // the block record, not the assignment.
  return object->close();
}

// Converts the stored plane coordinates to a world point with the current normal. The field itself
// is not changed.
Point3d* BlockReferenceImpl::position(Point3d* out) const {
  checkOpen();
  *out = position_;
  plane_to_world_point(normal_, out);
  return out;
}

// Takes a world point and stores it relative to the current normal. To set both, set the normal
// first.
Status BlockReferenceImpl::setPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  position_ = point;
  world_to_plane_point(normal_, &position_);
  return StatusOk;
}

Scale3d* BlockReferenceImpl::scaleFactors(Scale3d* out) const {
  checkOpen();
  *out = scale_;
  return out;
}

Status BlockReferenceImpl::setScaleFactors(const Scale3d& scale) {
  beginModify(1, 1, kUndoKindImage);
  scale_ = scale;
  return StatusOk;
}

double BlockReferenceImpl::rotation() const {
  checkOpen();
  return rotation_;
}

Status BlockReferenceImpl::setRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  // The angle is measured in the plane of the normal, from its perpendicular axis; see
  // blockTransform.
  rotation_ = normalize_angle(angle);
  return StatusOk;
}

Vector3d* BlockReferenceImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = normal_;
  return out;
}

// Only the normal changes. The stored plane coordinates stay, so the world point that position()
// answers can move with the new normal. The length is kept as given, but blockTransform needs it
// to be above zero.
Status BlockReferenceImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  normal_ = normal;
  return StatusOk;
}

// Builds the matrix from block to world, without the block's base point, which geomExtents
// subtracts itself. The plane axes px and py are turned by the rotation and then stretched. With a
// quarter turn and scale (2, 3, 1), c is 0 and s is 1, so x becomes py and y becomes -px, and the
// matrix axes are 2 py, -3 px and z.
Matrix3d* BlockReferenceImpl::blockTransform(Matrix3d* out) const {
  checkOpen();
  TR_ASSERT(normal_.lengthSquared() > 0.0);
  const Vector3d z = normal_.normal();
  const Vector3d px = z.perpendicular();
  const Vector3d py = z.cross(px);
  const double c = std::cos(rotation_), s = std::sin(rotation_);
  const Vector3d x = px.times(c) + py.times(s);
  const Vector3d y = py.times(c) - px.times(s);
  Point3d origin;
  // Through the getter, because the matrix needs the world point and not the stored plane
  // coordinates.
  position(&origin);
  out->setCoordinateSystem(origin, x.times(scale_.sx), y.times(scale_.sy), z.times(scale_.sz));
  return out;
}

// The inverse of blockTransform: splits a matrix into scale, normal, position and rotation. A
// skewed or flattened matrix cannot be expressed by these fields and is refused before any of them
// changes.
Status BlockReferenceImpl::setBlockTransform(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  Point3d origin;
  Vector3d x, y, z;
  matrix.getCoordinateSystem(origin, x, y, z);
  const double tol = g_geometry_tolerance.equalVector();
  const auto perpendicular = [tol](const Vector3d& a, const Vector3d& b) {
    const double la = a.length(), lb = b.length();
    // Scaling the limit by both lengths makes this a test of the angle alone: for axes of length 2
    // and 3 the dot product may reach 6 times the tolerance. Axes no longer than the tolerance
    // fail, which also keeps zero vectors out of the normalizing below.
    return la > tol && lb > tol && std::fabs(a.dot(b)) <= tol * la * lb;
  };
  if (!perpendicular(x, y) || !perpendicular(y, z) || !perpendicular(x, z)) return StatusInvalidInput;
  Scale3d scale;
  scale.extractScale(matrix);
  scale_ = scale;
  normal_ = z.normal();
  // The normal has to be in place already, since the conversion on the next line uses it.
  position_ = origin;
  world_to_plane_point(normal_, &position_);
  const Vector3d plane_x = normal_.perpendicular();
  const Vector3d axis = x.normal();
  const double c = plane_x.dot(axis);
  // Rounding can push the cosine of two unit vectors slightly past 1 or -1, where acos gives no
  // number, so the ends are handled apart.
  double angle = c >= 1.0 ? 0.0 : c <= -1.0 ? kHalfTurn : std::acos(c);
  // acos only covers the half turn from 0 to pi; the cross product tells the side. If the axis
  // lies a quarter turn clockwise, the cosine is 0 and acos gives pi/2, the cross product points
  // against the normal, and the angle becomes 3 pi/2.
  if (plane_x.cross(axis).dot(normal_) < 0.0) angle = 2.0 * kHalfTurn - angle;
  rotation_ = normalize_angle(angle);
  return StatusOk;
}

// Moves the attributes first and the reference's own placement last. A matrix that is not a
// uniformly scaled orthogonal one is refused before any attribute is opened.
Status BlockReferenceImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // Every attribute is opened first, so that one that cannot be opened leaves the reference
  // and its attributes as they were.
  std::vector<DbObjectFacade*> attributes;
  // Closes every object even after one fails to close, and answers the first failure.
  const auto close_all = [&attributes]() {
    Status first = StatusOk;
    for (DbObjectFacade* object : attributes) {
      const Status closed = object->close();
      if (closed != StatusOk && first == StatusOk) first = closed;
    }
    return first;
  };
  for (const ObjectId& id : attributeIds()) {
    DbObjectFacade* object = nullptr;
    const Status opened = openAttribute(&object, id, 1);
    if (opened != StatusOk) {
      close_all();
      return opened;
    }
    attributes.push_back(object);
  }
  for (DbObjectFacade* object : attributes) {
    EntityFacade* entity = object->asEntityFacade();
    const Status moved = entity ? entity->transformBy(matrix) : StatusWrongClass;
    if (moved != StatusOk) {
      close_all();
      return moved;
    }
  }
  const Status closed = close_all();
  if (closed != StatusOk) return closed;
  // Worked out from the old normal, scale and rotation together, before any of them is
  // overwritten.
  const BlockPlacement next = carry_block_placement({normal_, scale_, rotation_}, matrix);
  Point3d at;
  // The world point must be taken while the old normal is still in place. After the move it is
  // turned back into plane coordinates with the new normal, so these steps cannot change places.
  position(&at);
  at.transformBy(matrix);
  normal_ = next.normal;
  position_ = at;
  world_to_plane_point(normal_, &position_);
  rotation_ = next.rotation;
  scale_ = next.scale;
  return StatusOk;
}

// The box of the block's entities, placed by the reference, joined with the boxes of the
// attributes. The result is handed over only at the end; on failure the caller is left with empty
// extents.
Status BlockReferenceImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  DbObjectFacade* opened = nullptr;
  Status status = StatusOk;
  BlockRecordImpl* record = open_block_record(block_, &opened, &status);
  if (!record) {
    // Reached with an open object when the id leads to something other than a block record.
    if (opened) opened->close();
    return status;
  }
  double base[3];
  record->origin(base);
  EntityExtents box = empty_extents();
  status = block_extents(static_cast<BlockRecordFacade*>(opened), &box);
  const Status closed = opened->close();
  if (status != StatusOk) return status;
  if (closed != StatusOk) return closed;
  // An empty box has no corners to place, so it stays empty and the attributes alone decide the
  // result.
  if (!extents_are_empty(box)) {
    Matrix3d placement;
    blockTransform(&placement);
    Matrix3d from_base;
    from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
    // The product applies the base point shift first. With base point (10, 0, 0) and x scale 2, a
    // block point at (12, 0, 0) becomes 2 and then 4 units along the reference's x axis from its
    // position.
    transform_extents(placement * from_base, &box);
  }
  // Attributes are entities with coordinates of their own, so their boxes are added without the
  // block's placement.
  for (const ObjectId& id : attributeIds()) {
    DbObjectFacade* object = nullptr;
    status = open_object_live(&object, id, 0, 0);
    if (status != StatusOk) return status;
    EntityExtents own = empty_extents();
    EntityFacade* entity = object->asEntityFacade();
    status = entity ? entity->geometricExtents(&own) : StatusWrongClass;
    const Status done = object->close();
    if (status != StatusOk) return status;
    if (done != StatusOk) return done;
    if (!extents_are_empty(own)) {
      // The two opposite corners are enough, because both boxes are aligned with the same axes.
      extents_add_point(Point3d::fromXyz(own.min), &box);
      extents_add_point(Point3d::fromXyz(own.max), &box);
    }
  }
  *out = box;
  return StatusOk;
}

// Fills the shared core record, which the array reference then completes. The position stays in
// plane coordinates, with its z going to the elevation: (4, 5, 6) is stored as point (4, 5, 0) and
// elevation 6.
int BlockReferenceImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.point1 = Point3{position_.x, position_.y, 0.0};
  record.elevation = position_.z;
  record.scale[0] = scale_.sx;
  record.scale[1] = scale_.sy;
  record.scale[2] = scale_.sz;
  record.rotation = rotation_;
  record.extrusion = normal_.toVector3();
  record.block_index = block_.isNull() ? static_cast<int16_t>(-1) : core_table_index_of_id(block_, kCoreTableBlock);
  // The record is shared, so the array fields are cleared explicitly; a plain reference must not
  // show counts or spacings left from another entity.
  record.column_count = record.row_count = 0;
  record.column_spacing = record.row_spacing = 0.0;
  record.follow_flag = has_attributes_ ? 1 : 0;
  // An erased reference is marked by the negated type, which is also the return value.
  record.type = isErased() ? static_cast<int16_t>(-kCoreBlockReference) : kCoreBlockReference;
  return record.type;
}

// The counterpart of storeToCoreRecord: the elevation becomes z again, and a negative block index
// becomes a null id. Nothing of the reference's own fields changes when the common part fails.
Status BlockReferenceImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  position_ = Point3d(record.point1.x, record.point1.y, record.elevation);
  scale_ = Scale3d(record.scale[0], record.scale[1], record.scale[2]);
  rotation_ = normalize_angle(record.rotation);
  normal_ = Vector3d::fromVector3(record.extrusion);
  // A table index means something only within a database; a reference that has none yet takes the
  // current one.
  DatabaseFacade* db = database() ? database() : g_current_database;
  block_ = record.block_index < 0 ? kNullId : core_id_of_table_index(record.block_index, kCoreTableBlock, db);
  // A new reference of the core: its attributes and sequence end are appended next.
  if (!has_attributes_ && record.follow_flag) {
    has_attributes_ = true;
    setNoSequenceEnd(0);
    setSubEntitiesFollow(1);
  }
  return StatusOk;
}

// The order and the conditions here must match readBinaryBody exactly, since the values carry no
// tags.
Status BlockReferenceImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // Id mapping is concerned only with references to other objects, so the geometry is left out.
  if (filer->kind() != kSerializerKindIdMapping) {
    const double position[3] = {position_.x, position_.y, position_.z};
    filer->writePoint3d(position);
    const double scale[3] = {scale_.sx, scale_.sy, scale_.sz};
    filer->writeScale3d(scale);
    filer->writeReal(rotation_);
    const double normal[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(normal);
  }
  filer->writeStrongRef(&block_);
  filer->writeBool(has_attributes_ ? 1 : 0);
  if (has_attributes_) {
    ensureListOwner(&list_);
    if (list_.inDatabase()) {
      list_.write(filer);
    } else {
      // Stands in for the list with null first and last ids, keeping the layout that the reader
      // expects: the extra bool for a page file, then two weak references.
      const ObjectId none;
      if (filer->kind() == kSerializerKindPageFile) filer->writeBool(0);
      filer->writeWeakRef(&none);
      filer->writeWeakRef(&none);
    }
    writeSequenceEnd(filer);
  }
  return filer->status();
}

Status BlockReferenceImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // Everything is read before anything is kept: a cut image leaves the reference as it was.
  double position[3] = {position_.x, position_.y, position_.z};
  // The locals start from the present values, so a read for id mapping, which carries no geometry,
  // puts the same geometry back.
  double scale[3] = {scale_.sx, scale_.sy, scale_.sz};
  double rotation = rotation_;
  double normal[3] = {normal_.x, normal_.y, normal_.z};
  if (filer->kind() != kSerializerKindIdMapping) {
    if (filer->readPoint3d(position) != StatusOk || filer->readScale3d(scale) != StatusOk ||
        filer->readReal(&rotation) != StatusOk || filer->readVector3d(normal) != StatusOk)
      return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  }
  ObjectId block;
  int attributes = 0;
  if (filer->readStrongRef(&block) != StatusOk || filer->readBool(&attributes) != StatusOk)
    return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  ObjectId first, last, end;
  if (attributes) {
    if (filer->kind() == kSerializerKindPageFile) {
      int displayed = 0;
      // The reader has to take this value to stay in step; it is not kept.
      filer->readBool(&displayed);
    }
    filer->readWeakRef(&first);
    filer->readWeakRef(&last);
    if (filer->status() != StatusOk) return filer->status();
    // A page file gives the sequence end as a raw id, other kinds as an owning reference.
    const Status end_status =
        filer->kind() == kSerializerKindPageFile ? filer->readRawId(&end) : filer->readOwningStrongRef(&end);
    if (end_status != StatusOk || filer->status() != StatusOk)
      return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  }
  position_ = Point3d::fromXyz(position);
  scale_ = Scale3d(scale[0], scale[1], scale[2]);
  rotation_ = rotation;
  normal_ = Vector3d::fromXyz(normal);
  block_ = block;
  has_attributes_ = attributes != 0;
  // The list gets its owner before its ends are set. Without attributes both ids are still null
  // here, which clears whatever the list pointed to before.
  ensureListOwner(&list_);
  list_.setFirst(first);
  list_.setLast(last);
  if (has_attributes_) {
    setNoSequenceEnd(0);
    // A null id is not passed on, so a sequence end known earlier is not overwritten by nothing.
    if (!end.isNull()) setSequenceEndId(end);
  } else {
    setNoSequenceEnd(1);
  }
  return StatusOk;
}

// The part after the subclass marker, shared by both classes; a plain reference passes zero counts
// and spacings. Unless every value is wanted, defaults are left out: with scale (1, 2, 1), no
// rotation, the world z normal and no array, only groups 2, 10 and 42 are written, preceded by 66
// when there are attributes.
Status BlockReferenceImpl::writeTaggedReference(TaggedSerializer* filer, int16_t columns, int16_t rows,
                                                double column_spacing, double row_spacing) {
  const int every = filer->fileEveryValue();
  if (has_attributes_) filer->writeInt16(kGroupAttributesFollow, 1);
  DbObjectFacade* opened = nullptr;
  Status status = StatusOk;
  // The tagged form names the block instead of giving its id, so the record must be opened;
  // without it the write stops with the reason.
  BlockRecordImpl* record = open_block_record(block_, &opened, &status);
  if (!record) {
    if (opened) opened->close();
    return status;
  }
  char* name = nullptr;
  const Status fetched = record->getName(&name);
  // Closed before the status is looked at, so the record is released on both paths. The name is
  // this method's to free, also on both.
  opened->close();
  if (fetched != StatusOk) {
    module_free(name);
    return fetched;
  }
  filer->writeText(kGroupName, name ? name : "");
  module_free(name);
  const double position[3] = {position_.x, position_.y, position_.z};
  filer->writePoint3d(kGroupPosition, position, -1);
  if (every || scale_.sx != 1.0) filer->writeReal(kGroupScaleX, scale_.sx, -1);
  if (every || scale_.sy != 1.0) filer->writeReal(kGroupScaleY, scale_.sy, -1);
  if (every || scale_.sz != 1.0) filer->writeReal(kGroupScaleZ, scale_.sz, -1);
  // A negative zero counts as no rotation.
  if (every || rotation_ != 0.0) filer->writeReal(kGroupRotation, rotation_, -1);
  if (every || columns != 0) filer->writeInt16(kGroupColumns, columns);
  if (every || rows != 0) filer->writeInt16(kGroupRows, rows);
  if (every || column_spacing != 0.0) filer->writeReal(kGroupColumnSpacing, column_spacing, -1);
  if (every || row_spacing != 0.0) filer->writeReal(kGroupRowSpacing, row_spacing, -1);
  if (every || !is_world_z_normal(normal_)) {
    const double normal[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  return filer->status();
}

Status BlockReferenceImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kBlockReferenceSubclassMarker);
  return writeTaggedReference(filer, 0, 0, 0.0, 0.0);
}

Status BlockReferenceImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The array reference --------------------------------------------------------------------

int16_t BlockArrayReferenceImpl::columnCount() const {
  checkOpen();
  return columns_;
}

// The count is kept as given, with no range check; zero is the value that the tagged writer leaves
// out.
Status BlockArrayReferenceImpl::setColumnCount(int16_t count) {
  beginModify(1, 1, kUndoKindImage);
  columns_ = count;
  return StatusOk;
}

int16_t BlockArrayReferenceImpl::rowCount() const {
  checkOpen();
  return rows_;
}

Status BlockArrayReferenceImpl::setRowCount(int16_t count) {
  beginModify(1, 1, kUndoKindImage);
  rows_ = count;
  return StatusOk;
}

double BlockArrayReferenceImpl::columnSpacing() const {
  checkOpen();
  return column_spacing_;
}

Status BlockArrayReferenceImpl::setColumnSpacing(double spacing) {
  beginModify(1, 1, kUndoKindImage);
  column_spacing_ = spacing;
  return StatusOk;
}

double BlockArrayReferenceImpl::rowSpacing() const {
  checkOpen();
  return row_spacing_;
}

Status BlockArrayReferenceImpl::setRowSpacing(double spacing) {
  beginModify(1, 1, kUndoKindImage);
  row_spacing_ = spacing;
  return StatusOk;
}

Status BlockArrayReferenceImpl::transformBy(const Matrix3d& matrix) {
  // The base class makes the same test, but it has to come first here: the spacings are scaled
  // before the base runs and must not change for a refused matrix.
  if (!matrix.isUniformlyScaledOrthogonal()) {
    beginModify(1, 1, kUndoKindImage);
    return StatusMatrixRefused;
  }
  // Signed: a mirror turns the reference a half turn, and the spacings turn back with it.
  const double factor = matrix.scaleFactor();
  beginModify(1, 1, kUndoKindImage);
  // Spacings are lengths and scale with the drawing, while the counts stay: with factor 2 a
  // spacing of 5 becomes 10, and with a factor of -2 it becomes -10.
  column_spacing_ *= factor;
  row_spacing_ *= factor;
  return BlockReferenceImpl::transformBy(matrix);
}

int BlockArrayReferenceImpl::storeToCoreRecord() {
  // The base goes first, because it sets these four fields to zero.
  const int type = BlockReferenceImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  record.column_count = columns_;
  record.row_count = rows_;
  record.column_spacing = column_spacing_;
  record.row_spacing = row_spacing_;
  return type;
}

// The array fields are taken only after the base part has loaded, so a failure there leaves them
// as they were.
Status BlockArrayReferenceImpl::loadFromCoreRecord() {
  const Status status = BlockReferenceImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  columns_ = record.column_count;
  rows_ = record.row_count;
  column_spacing_ = record.column_spacing;
  row_spacing_ = record.row_spacing;
  return StatusOk;
}

Status BlockArrayReferenceImpl::writeBinaryBody(Serializer* filer) {
  const Status base = BlockReferenceImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // The counts travel as unsigned 16-bit values and are cast back on reading: a count of -1 is
  // written as 65535 and read as -1. Unlike the geometry of the base, these four values are
  // written for every kind of serializer, and the reader expects them for every kind.
  filer->writeUint16(static_cast<uint16_t>(columns_));
  filer->writeUint16(static_cast<uint16_t>(rows_));
  filer->writeReal(column_spacing_);
  filer->writeReal(row_spacing_);
  return filer->status();
}

Status BlockArrayReferenceImpl::readBinaryBody(Serializer* filer) {
  const Status base = BlockReferenceImpl::readBinaryBody(filer);
  if (base != StatusOk) return base;
  // Read into locals first, so the four array fields change together or not at all.
  uint16_t columns = 0, rows = 0;
  double column_spacing = 0.0, row_spacing = 0.0;
  if (filer->readUint16(&columns) != StatusOk || filer->readUint16(&rows) != StatusOk ||
      filer->readReal(&column_spacing) != StatusOk || filer->readReal(&row_spacing) != StatusOk)
    return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  columns_ = static_cast<int16_t>(columns);
  rows_ = static_cast<int16_t>(rows);
  column_spacing_ = column_spacing;
  row_spacing_ = row_spacing;
  return StatusOk;
}

Status BlockArrayReferenceImpl::writeTaggedBody(TaggedSerializer* filer) {
  // Calls the entity base and not BlockReferenceImpl, whose version would write the plain marker
  // and a whole reference body before this one.
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kBlockArrayReferenceSubclassMarker);
  return writeTaggedReference(filer, columns_, rows_, column_spacing_, row_spacing_);
}

// ---- The facades ----------------------------------------------------------------------------

BlockReferenceFacade::BlockReferenceFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(BlockReferenceImpl));
  // When memory runs out the facade stays without an implementation; the forwarding methods below
  // test for that.
  if (memory) bind_impl(this, new (memory) BlockReferenceImpl(this));
}

BlockReferenceFacade::BlockReferenceFacade(void* impl_memory) : EntityFacade(0) {
  // The caller supplies the memory, which must be large enough and suitably aligned for a
  // BlockReferenceImpl, since placement new checks neither.
  bind_impl(this, new (impl_memory) BlockReferenceImpl(this));
}

BlockReferenceFacade::BlockReferenceFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) BlockReferenceImpl(this, BuiltForReading{}));
}

RuntimeClass* BlockReferenceFacade::isA() const { return g_block_reference_class_desc; }

// Closes the attribute sequence before the entity's own close work, but only for a reference that
// was open for write and has attributes.
Status BlockReferenceFacade::closeHook() {
  BlockReferenceImpl* impl = blockReferenceImpl();
  if (impl && impl->isWriteEnabled() && impl->hasAttributes()) {
    // Called for its side effect: it ties the list to its owner before the sequence is closed. The
    // result is not needed.
    impl->ownedEntityList();
    impl->closeSequence();
  }
  return EntityFacade::closeHook();
}

BlockReferenceImpl* BlockReferenceFacade::blockReferenceImpl() const {
  // An unchecked cast, so the constructors and creators must bind an implementation of this class
  // or one derived from it.
  return static_cast<BlockReferenceImpl*>(heldImpl());
}

// The pattern of the forwarding methods here: without an implementation a getter hands back the
// caller's value untouched and a setter answers StatusNullObject.
ObjectId* BlockReferenceFacade::blockRecordId(ObjectId* out) const {
  return blockReferenceImpl() ? blockReferenceImpl()->blockId(out) : out;
}
Status BlockReferenceFacade::setBlockRecord(ObjectId block) {
  return blockReferenceImpl() ? blockReferenceImpl()->setBlockId(block) : StatusNullObject;
}
Point3d* BlockReferenceFacade::position(Point3d* out) const {
  return blockReferenceImpl() ? blockReferenceImpl()->position(out) : out;
}
Status BlockReferenceFacade::setPosition(const Point3d& point) {
  return blockReferenceImpl() ? blockReferenceImpl()->setPosition(point) : StatusNullObject;
}
Scale3d* BlockReferenceFacade::scaleFactors(Scale3d* out) const {
  return blockReferenceImpl() ? blockReferenceImpl()->scaleFactors(out) : out;
}
Status BlockReferenceFacade::setScaleFactors(const Scale3d& scale) {
  return blockReferenceImpl() ? blockReferenceImpl()->setScaleFactors(scale) : StatusNullObject;
}
// Returned by value, so without an implementation there is no caller's value to leave alone and
// 0.0 stands in.
double BlockReferenceFacade::rotation() const { return blockReferenceImpl() ? blockReferenceImpl()->rotation() : 0.0; }
Status BlockReferenceFacade::setRotation(double angle) {
  return blockReferenceImpl() ? blockReferenceImpl()->setRotation(angle) : StatusNullObject;
}
Vector3d* BlockReferenceFacade::normal(Vector3d* out) const {
  return blockReferenceImpl() ? blockReferenceImpl()->normal(out) : out;
}
Status BlockReferenceFacade::setNormal(const Vector3d& normal) {
  return blockReferenceImpl() ? blockReferenceImpl()->setNormal(normal) : StatusNullObject;
}
Matrix3d* BlockReferenceFacade::blockTransform(Matrix3d* out) const {
  return blockReferenceImpl() ? blockReferenceImpl()->blockTransform(out) : out;
}
Status BlockReferenceFacade::setBlockTransform(const Matrix3d& matrix) {
  return blockReferenceImpl() ? blockReferenceImpl()->setBlockTransform(matrix) : StatusNullObject;
}
Status BlockReferenceFacade::appendAttribute(DbObjectFacade* attribute) {
  return blockReferenceImpl() ? blockReferenceImpl()->appendAttribute(attribute) : StatusNullObject;
}
Status BlockReferenceFacade::appendAttributeWithId(ObjectId* out, DbObjectFacade* attribute) {
  return blockReferenceImpl() ? blockReferenceImpl()->appendAttributeWithId(out, attribute) : StatusNullObject;
}
Status BlockReferenceFacade::openAttribute(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  return blockReferenceImpl() ? blockReferenceImpl()->openAttribute(out, id, mode, flag) : StatusNullObject;
}
Status BlockReferenceFacade::openSequenceEnd(DbObjectFacade** out, int mode) {
  return blockReferenceImpl() ? blockReferenceImpl()->openSequenceEnd(out, mode) : StatusNullObject;
}
OwnedObjectIteratorFacade* BlockReferenceFacade::newAttributeIterator() const {
  // The cast is needed because the iterator maker takes a non-const facade.
  return new_owned_object_iterator(const_cast<BlockReferenceFacade*>(this), 1);
}

BlockArrayReferenceFacade::BlockArrayReferenceFacade() : BlockReferenceFacade(0) {
  void* memory = object_alloc(sizeof(BlockArrayReferenceImpl));
  // Binds the array implementation, which also serves the inherited methods, as it derives from
  // BlockReferenceImpl.
  if (memory) bind_impl(this, new (memory) BlockArrayReferenceImpl(this));
}

BlockArrayReferenceFacade::BlockArrayReferenceFacade(void* impl_memory) : BlockReferenceFacade(0) {
  bind_impl(this, new (impl_memory) BlockArrayReferenceImpl(this));
}

BlockArrayReferenceFacade::BlockArrayReferenceFacade(void* impl_memory, BuiltForReading) : BlockReferenceFacade(0) {
  bind_impl(this, new (impl_memory) BlockArrayReferenceImpl(this, BuiltForReading{}));
}

RuntimeClass* BlockArrayReferenceFacade::isA() const { return g_block_array_reference_class_desc; }

BlockArrayReferenceImpl* BlockArrayReferenceFacade::blockArrayReferenceImpl() const {
  // Valid only because the constructors of this class bind a BlockArrayReferenceImpl; a plain
  // reference implementation would be misread.
  return static_cast<BlockArrayReferenceImpl*>(heldImpl());
}

// The facade's primary direction is the implementation's columns and its secondary direction the
// rows, for counts and spacings alike. Keep the pairing the same in all eight methods.
int16_t BlockArrayReferenceFacade::primaryCount() const {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->columnCount() : 0;
}
Status BlockArrayReferenceFacade::setPrimaryCount(int16_t count) {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->setColumnCount(count) : StatusNullObject;
}
int16_t BlockArrayReferenceFacade::secondaryCount() const {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->rowCount() : 0;
}
Status BlockArrayReferenceFacade::setSecondaryCount(int16_t count) {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->setRowCount(count) : StatusNullObject;
}
double BlockArrayReferenceFacade::primarySpacing() const {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->columnSpacing() : 0.0;
}
Status BlockArrayReferenceFacade::setPrimarySpacing(double spacing) {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->setColumnSpacing(spacing) : StatusNullObject;
}
double BlockArrayReferenceFacade::secondarySpacing() const {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->rowSpacing() : 0.0;
}
Status BlockArrayReferenceFacade::setSecondarySpacing(double spacing) {
  return blockArrayReferenceImpl() ? blockArrayReferenceImpl()->setRowSpacing(spacing) : StatusNullObject;
}

RuntimeObject* create_block_reference_facade() {
  // The two types must belong together, since the facade casts its held implementation without a
  // check.
  return create_entity_facade<BlockReferenceFacade, BlockReferenceImpl>();
}

RuntimeObject* create_block_array_reference_facade() {
  return create_entity_facade<BlockArrayReferenceFacade, BlockArrayReferenceImpl>();
}

}  // namespace tracery
