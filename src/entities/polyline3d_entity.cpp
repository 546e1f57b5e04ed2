/*
 * Implements a 3D polyline as an owner entity whose vertices are entities of their own, chained in
 * an owned list that ends with a sequence-end entity. The chain base walks, moves, files and
 * commits those parts; the polyline adds a curve type and a closed flag, and thin facades forward
 * calls to the bound implementation objects. Until the polyline has an id its vertices are linked
 * in memory, and afterwards they are reached by id, opened and closed again, so most chain methods
 * have two paths. Entities are also copied to and from the shared record g_current_entity. The
 * facade's curve queries collect the vertex positions afresh and treat them as straight segments,
 * with one parameter unit per segment.
 */
#include "entities/polyline3d_entity.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "api/owned_object_iterator_facade.h"
#include "model/objects/entity_draw.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

// Stays a macro so that __FILE__ and __LINE__ name the place of the call. The first argument is
// text describing the failed call, not an expression to evaluate.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kPolyline3dSubclassMarker = "Polyline3D";
const char* const kPolyline3dVertexSubclassMarker = "Polyline3DVertex";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupFollow = 66;
constexpr int16_t kGroupPosition = 10;
constexpr int16_t kGroupFlags = 70;
constexpr int16_t kGroupStartWidth = 40;
constexpr int16_t kGroupEndWidth = 41;
constexpr int16_t kGroupBulge = 42;
constexpr int16_t kGroupTangent = 50;
constexpr int16_t kGroupNormal = 210;
constexpr int16_t kGroupMeshWords[4] = {71, 72, 73, 74};
constexpr int16_t kGroupSmooth = 75;
// The four bits a vertex may keep in flags_. Bits outside the mask are dropped on the way in, and
// kindFlags() is or-ed in again wherever the flags leave the object.
constexpr uint8_t kFlagMask = kVertexCurveFit | kVertexTangentUsed | kVertexSplineFit | kVertexFrameControl;
constexpr int16_t kSmoothQuadraticType = 5;
constexpr int16_t kSmoothCubicType = 6;
constexpr uint16_t kPolylineClosedFlag = 1;
constexpr uint16_t kPolylineSplineFlag = 4;

// Gives null for a sub-entity that is not a 3D polyline vertex, which lets the chain walks skip
// other kinds of sub-entity with a plain test.
Polyline3dVertexImpl* vertex_impl(DbObjectFacade* object) {
  return dynamic_cast<Polyline3dVertexImpl*>(persistent_impl_of(object));
}

bool is_spline(int type) { return type == 1 || type == 2; }

// Maps the stored curve type to the smooth type used in the record and in group 75: 1 becomes 5, 2
// becomes 6, anything else 0. loadFromCoreRecord holds the reverse mapping, so the two must change
// together.
int16_t smooth_of(int type) { return type == 1 ? kSmoothQuadraticType : type == 2 ? kSmoothCubicType : 0; }

// A closed polyline of curve type 2 gets kPolyline3dFlag | 4 | 1, an open one of type 0 just
// kPolyline3dFlag. The spline bit does not tell quadratic from cubic; that needs smooth_of as
// well.
uint16_t polyline_flags_of(int type, int closed) {
  return static_cast<uint16_t>(kPolyline3dFlag | (is_spline(type) ? kPolylineSplineFlag : 0) |
                               (closed ? kPolylineClosedFlag : 0));
}

}  // namespace

// ---- Polyline3dVertexImpl -----------------------------------------------------------------

Point3d* Polyline3dVertexImpl::position(Point3d* out) const {
  checkOpen();
  *out = position_;
  return out;
}

Status Polyline3dVertexImpl::setPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  position_ = point;
  return StatusOk;
}

uint8_t Polyline3dVertexImpl::vertexFlags() const {
  checkOpen();
  return static_cast<uint8_t>(flags_ | kindFlags());
}

Status Polyline3dVertexImpl::setVertexFlags(uint8_t flags) {
  flags_ = flags & kFlagMask;
  return StatusOk;
}

// The frame-control bit is tested first, so it wins if both bits are set, which setVertexFlags and
// the readers permit.
int Polyline3dVertexImpl::vertexKind() const {
  checkOpen();
  if (flags_ & kVertexFrameControl) return 1;
  if (flags_ & kVertexSplineFit) return 2;
  return 0;
}

// Assigns the whole of flags_ instead of one bit, so curve-fit and tangent bits set earlier are
// lost. A kind outside 0 to 2 leaves flags_ as it was.
Status Polyline3dVertexImpl::setVertexKind(int kind) {
  beginModify(1, 1, kUndoKindImage);
  switch (kind) {
    case 0: flags_ = 0; break;
    case 1: flags_ = kVertexFrameControl; break;
    case 2: flags_ = kVertexSplineFit; break;
    default: TR_ASSERT(kind >= 0 && kind <= 2); break;
  }
  return StatusOk;
}

Status Polyline3dVertexImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // A matrix that would shear or scale unevenly is refused before position_ is touched.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  position_.transformBy(matrix);
  return StatusOk;
}

// Fills the shared current-entity record from this vertex and returns the type it stored. Whatever
// became current before is overwritten, so callers must be done with it.
int Polyline3dVertexImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.point2 = position_.toPoint3();
  // A 3D polyline vertex has no mesh indices, widths, bulge or tangent. They are zeroed because
  // the record is global and could still hold the values of an entity stored earlier.
  for (int16_t& index : record.face_vertices) index = 0;
  record.vertex_start_width = record.vertex_end_width = 0.0;
  record.bulge = 0.0;
  record.tangent_direction = 0.0;
  record.vertex_flags = static_cast<uint16_t>(flags_ | kindFlags());
  record.follow_flag = 0;
  // The sign of the type carries the erased state: an erased vertex is stored as -kCoreVertex.
  record.type = isErased() ? static_cast<int16_t>(-kCoreVertex) : kCoreVertex;
  return record.type;
}

Status Polyline3dVertexImpl::loadFromCoreRecord() {
  // The common part goes first, and if it fails the position and flags keep their old values.
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  position_ = Point3d::fromPoint3(record.point2);
  flags_ = static_cast<uint8_t>(record.vertex_flags & kFlagMask);
  return StatusOk;
}

Status Polyline3dVertexImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // For an id-mapping filer the body ends with the base part, since a vertex adds just a flag byte
  // and a point and no ids. The reader must stop at the same place.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // The order here, one flag byte and then the point, is the layout readBinaryBody relies on.
  filer->writeUint8(static_cast<uint8_t>(flags_ | kindFlags()));
  const double p[3] = {position_.x, position_.y, position_.z};
  filer->writePoint3d(p);
  return filer->status();
}

Status Polyline3dVertexImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Both are read before either is kept: a cut or damaged image leaves the vertex as it was.
  uint8_t flags = 0;
  double p[3] = {};
  filer->readUint8(&flags);
  filer->readPoint3d(p);
  if (filer->status() != StatusOk) return filer->status();
  // A NaN or an infinity can be read without any filer error, so the coordinates are tested
  // separately before they can spread into extents and distances.
  for (double v : p)
    if (!std::isfinite(v)) return StatusInvalidInput;
  flags_ = flags & kFlagMask;
  position_ = Point3d::fromXyz(p);
  return StatusOk;
}

Status Polyline3dVertexImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  // Two subclass markers are written, the one for vertices in general and then the one for this
  // kind of vertex, followed by the groups that belong to them.
  filer->writeText(kGroupMarker, kVertexSubclassMarker);
  filer->writeText(kGroupMarker, subclassMarker());
  const double p[3] = {position_.x, position_.y, position_.z};
  filer->writePoint3d(kGroupPosition, p, -1);
  // Widths, bulge, tangent and mesh words have no storage in this class, so their defaults are
  // written just when the filer asks for every value. Position and flags are written either way.
  if (every) {
    filer->writeReal(kGroupStartWidth, 0.0, -1);
    filer->writeReal(kGroupEndWidth, 0.0, -1);
    filer->writeReal(kGroupBulge, 0.0, -1);
  }
  filer->writeInt16(kGroupFlags, static_cast<int16_t>(flags_ | kindFlags()));
  if (every) {
    filer->writeReal(kGroupTangent, 0.0, -1);
    for (int16_t code : kGroupMeshWords) filer->writeInt16(code, 0);
  }
  return filer->status();
}

// The tagged form of a vertex enters through the current-entity record.
Status Polyline3dVertexImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- VertexChainImpl ----------------------------------------------------------------------

VertexChainImpl::VertexChainImpl(DbObjectFacade* facade) : ComplexEntityImpl(facade), list_(facade) {}

VertexChainImpl::~VertexChainImpl() = default;

EntityList* VertexChainImpl::ownedEntityList() {
  // The list is tied to its owner before it is handed out, so callers need not do it themselves.
  ensureListOwner(&list_);
  return &list_;
}

// Adds a sub-entity that gets an id of its own. The chain itself must already have an id entry,
// otherwise StatusNoDatabase comes back; *out is nulled first, so it holds a null id on the early
// returns.
Status VertexChainImpl::appendSubEntityWithId(ObjectId* out, DbObjectFacade* sub_entity) {
  beginModify(0, 0, kUndoKindImage);
  *out = kNullId;
  if (!idEntry()) return StatusNoDatabase;
  const Status owned = ensureListOwner(&list_);
  if (owned != StatusOk) return owned;
  return list_.appendNew(out, sub_entity);
}

// Chooses the path by whether the chain has an id. With one, the sub-entity is appended by id and
// the new id is dropped; without one, the object itself is linked into the list.
Status VertexChainImpl::appendSubEntity(DbObjectFacade* sub_entity) {
  if (idEntry()) {
    ObjectId scratch;
    return appendSubEntityWithId(&scratch, sub_entity);
  }
  // Before the entity has an id the sub-entity is kept as an object and joins with the entity.
  beginModify(0, 0, kUndoKindImage);
  return list_.appendInMemory(sub_entity);
}

Status VertexChainImpl::openSubEntity(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  if (id.isNull()) return StatusNullId;
  // The flag is raised just for the length of the open call, as a sign to code reached from it.
  // The status is held in a local so that the flag is cleared after a failed open too.
  complex_flags_ |= kComplexOpeningSequenceEnd;
  const Status status = open_object_live(out, id, mode, flag);
  complex_flags_ &= static_cast<uint16_t>(~kComplexOpeningSequenceEnd);
  // An erased vertex is not a live entity of the chain.
  return status == StatusOpenRefused ? StatusNotAnEntity : status;
}

std::vector<ObjectId> VertexChainImpl::subEntityIds() const {
  return listedIds(&const_cast<VertexChainImpl*>(this)->list_);
}

// Calls fn on the sub-entities in list order, whether they are still linked objects or already
// have ids. In the second case an object is open just while fn runs, so fn must copy what it needs
// and not keep the pointer.
template <class Fn>
void VertexChainImpl::forEachSubEntity(Fn fn) const {
  if (!list_.inDatabase()) {
    // The next object is looked up after fn returns, so fn must not unlink or delete the one it
    // was given.
    for (DbObjectFacade* object = list_.firstObject(); object; object = entity_next_object(object)) fn(object);
    return;
  }
  // The ids are collected before the first object is opened, so the loop runs over a copy and not
  // over the list itself.
  for (ObjectId id : subEntityIds()) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) continue;  // one that cannot be read is passed over
    fn(object);
    const Status closed = object->close();
    if (closed != StatusOk) TR_REPORT_STATUS("sub-entity close", closed);
  }
}

// Sub-entities that are not 3D polyline vertices are left out, and so are those that cannot be
// opened. The result can therefore be shorter than subEntityIds(), and an index into it is not an
// index into the list.
std::vector<Point3d> VertexChainImpl::vertexPositions() const {
  checkChainOpen();
  std::vector<Point3d> out;
  forEachSubEntity([&](DbObjectFacade* object) {
    Point3d p;
    if (Polyline3dVertexImpl* v = vertex_impl(object)) out.push_back(*v->position(&p));
  });
  return out;
}

Status VertexChainImpl::geomExtents(EntityExtents* out) const {
  checkChainOpen();
  bool any = false;
  // Starts from the caller's box, and the first vertex found replaces it with an empty one. A
  // chain without vertices thus hands the box back unchanged, while one with vertices reports
  // their extents alone.
  EntityExtents box = *out;
  forEachSubEntity([&](DbObjectFacade* object) {
    Polyline3dVertexImpl* v = vertex_impl(object);
    if (!v) return;
    if (!any) box = empty_extents();
    any = true;
    Point3d p;
    extents_add_point(*v->position(&p), &box);
  });
  *out = box;
  return StatusOk;
}

Status VertexChainImpl::transformBy(const Matrix3d& matrix) {
  // The matrix is tested before anything is opened, and every sub-entity is opened before any
  // is moved: a refusal or one that cannot be opened leaves the whole chain as it was.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  beginModify(1, 1, kUndoKindImage);
  std::vector<DbObjectFacade*> opened;
  std::vector<Polyline3dVertexImpl*> vertices;
  Status result = StatusOk;
  // Objects reached by id are also put in opened, because they must be closed below. Linked
  // in-memory objects are not opened here and so are not closed either.
  if (list_.inDatabase() || idEntry()) {
    for (ObjectId id : subEntityIds()) {
      DbObjectFacade* object = nullptr;
      const Status status = openSubEntity(&object, id, 1);
      if (status != StatusOk) {
        result = status;
        break;
      }
      opened.push_back(object);
      // The entry is null for a sub-entity that is not a vertex; the move loop tests for that.
      vertices.push_back(vertex_impl(object));
    }
  } else {
    for (DbObjectFacade* object = list_.firstObject(); object; object = entity_next_object(object))
      vertices.push_back(vertex_impl(object));
  }
  if (result == StatusOk) {
    // Face records are no vertices: opened and closed, not moved.
    for (Polyline3dVertexImpl* v : vertices) {
      if (!v) continue;
      const Status moved = v->transformBy(matrix);
      if (moved != StatusOk && result == StatusOk) result = moved;
    }
  }
  // Runs after a failure as well, so that nothing opened above stays open. The first failure is
  // the one returned, and a later close error does not replace it.
  for (DbObjectFacade* object : opened) {
    const Status closed = object->close();
    if (closed != StatusOk && result == StatusOk) result = closed;
  }
  return result;
}

int VertexChainImpl::commitAsCurrent(int argument) {
  // The parts are named before anything else becomes current: from then on this object is
  // not the current entity and is not touched again.
  const std::vector<ObjectId> parts = subEntityIds();
  const ObjectId end = sequenceEndId();
  // A return of 0 means the chain's own commit failed and none of its parts was tried.
  if (!EntityImpl::commitAsCurrent(argument)) return 0;
  const EntityDrawHooks& hooks = g_entity_draw_hooks;
  // Without a make_current hook the parts cannot be made current, so the call ends here as a
  // success for the chain alone.
  if (!hooks.make_current) return 1;
  for (const ObjectId& part : parts) {
    // Zero means the part became current. A part that cannot be is reported and skipped, and the
    // rest are still committed.
    if (hooks.make_current(part) != 0) {
      report_assertion("a sub-entity of the chain can be read", __FILE__, __LINE__);
      continue;
    }
    hooks.commit_current(argument);
  }
  // The sequence end follows the last sub-entity, keeping the order of the chain.
  if (!end.isNull() && hooks.make_current(end) == 0) hooks.commit_current(argument);
  return 1;
}

// Files the first and last references of the list and then the sequence end, in the order
// readListAndEnd expects.
void VertexChainImpl::writeListAndEnd(Serializer* filer) {
  ensureListOwner(&list_);
  if (list_.inDatabase()) {
    list_.write(filer);
  } else {
    // Without a list in the database two null references are still written, and a page file also
    // gets its leading flag. Leaving them out would make the reader take the sequence end for the
    // first reference.
    const ObjectId none;
    if (filer->kind() == kSerializerKindPageFile) filer->writeBool(0);
    filer->writeWeakRef(&none);
    filer->writeWeakRef(&none);
  }
  writeSequenceEnd(filer);
}

// Reads into locals and changes the list once everything has arrived, so a failed read leaves the
// chain as it was. False means the caller must not keep its own values either.
bool VertexChainImpl::readListAndEnd(Serializer* filer) {
  ObjectId first, last;
  if (filer->kind() == kSerializerKindPageFile) {
    // The flag is read just to move past it; page files alone carry it.
    int displayed = 0;
    filer->readBool(&displayed);
  }
  filer->readWeakRef(&first);
  filer->readWeakRef(&last);
  if (filer->status() != StatusOk) return false;
  ObjectId end_id;
  // The sequence end is a raw id in a page file and an owning reference in the other kinds.
  // Reading it the wrong way would put the filer out of step.
  const Status end_status = filer->kind() == kSerializerKindPageFile ? filer->readRawId(&end_id)
                                                                     : filer->readOwningStrongRef(&end_id);
  if (end_status != StatusOk || filer->status() != StatusOk) return false;
  ensureListOwner(&list_);
  list_.setFirst(first);
  list_.setLast(last);
  // A null id in the image leaves a sequence end already held in place.
  if (!end_id.isNull()) setSequenceEndId(end_id);
  return true;
}

// Closes the sequence when the entity was open for writing; a null chain or one open for reading
// needs nothing and counts as success.
Status close_vertex_chain(VertexChainImpl* chain) {
  if (!chain || !chain->isWriteEnabled()) return StatusOk;
  // Called for its effect: it ties the list to its owner before closeSequence runs. The returned
  // pointer is not needed.
  chain->ownedEntityList();
  chain->closeSequence();
  return StatusOk;
}

// ---- Polyline3dImpl -----------------------------------------------------------------------

Status Polyline3dImpl::set(int curve_type, const std::vector<Point3d>& points, int closed) {
  // Existing vertices are not removed: the points are appended after whatever the chain already
  // holds.
  setCurveType(curve_type);
  setClosed(closed);
  Status result = StatusOk;
  for (const Point3d& point : points) {
    Polyline3dVertexFacade* vertex = new_polyline3d_vertex(point);
    if (!vertex) {
      TR_REPORT_STATUS("new_polyline3d_vertex", StatusOutOfMemory);
      result = StatusOutOfMemory;
      continue;
    }
    // Once appended, the vertex belongs to the chain. If the append fails it is still owned here
    // and must be deleted.
    result = appendVertex(vertex);
    if (result != StatusOk) {
      TR_REPORT_STATUS("appendVertex", result);
      delete_runtime_object(vertex);
      continue;
    }
    // With an id the appended vertex is a database object left open, so it is closed here. Without
    // one it stays a plain object in the list and must not be closed.
    if (idEntry()) {
      const Status closed_vertex = vertex->close();
      if (closed_vertex != StatusOk) TR_REPORT_STATUS("vertex->close()", closed_vertex);
    }
  }
  return result;
}

int Polyline3dImpl::curveType() const {
  checkChainOpen();
  return curve_type_;
}

Status Polyline3dImpl::setCurveType(int type) {
  beginModify(1, 1, kUndoKindImage);
  curve_type_ = type;
  return StatusOk;
}

int Polyline3dImpl::isClosed() const {
  checkChainOpen();
  return closed_;
}

Status Polyline3dImpl::closestPointTo(const Point3d& point, Point3d* out) const {
  checkChainOpen();
  // Works on straight segments alone, so spline types are turned away before any vertex is read.
  if (curve_type_ != 0) return StatusNotImplemented;
  const std::vector<Point3d> corners = vertexPositions();
  if (corners.size() < 2) return StatusNotApplicable;
  // Closing adds the segment from the last corner to the first. With 4 corners, open gives
  // segments 0 to 2; closed adds segment 3, whose end is corner (3 + 1) % 4 = 0.
  const size_t segments = closed_ ? corners.size() : corners.size() - 1;
  double best = 0.0;
  for (size_t i = 0; i < segments; ++i) {
    const Point3d candidate = LineSeg3d(corners[i], corners[(i + 1) % corners.size()]).closestPointTo(point);
    const double d = candidate.distanceTo(point);
    // The first segment seeds best, and the strict comparison keeps the earlier segment on a tie.
    if (i == 0 || d < best) {
      best = d;
      *out = candidate;
    }
  }
  return StatusOk;
}

Status Polyline3dImpl::setClosed(int closed) {
  beginModify(1, 1, kUndoKindImage);
  closed_ = closed;
  return StatusOk;
}

Status Polyline3dImpl::openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  beginModify(1, 1, kUndoKindImage);
  return openSubEntity(out, id, mode, flag);
}

// ---- The current-entity record ------------------------------------------------------------

int Polyline3dImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.polyline_flags = polyline_flags_of(curve_type_, closed_);
  record.fit_type = smooth_of(curve_type_);
  // Widths, thickness, elevation and mesh sizes do not exist for this entity and are reset, with
  // the extrusion along z, so that the global record keeps nothing of an earlier entity.
  record.start_width = record.end_width = 0.0;
  record.thickness = 0.0;
  record.elevation = 0.0;
  record.extrusion = Vector3{0.0, 0.0, 1.0};
  record.mesh_counts[0] = record.mesh_counts[1] = 0;
  record.mesh_densities[0] = record.mesh_densities[1] = 0;
  // Tells readers of the record that sub-entities follow the polyline.
  record.follow_flag = 1;
  record.type = isErased() ? static_cast<int16_t>(-kCorePolyline) : kCorePolyline;
  return record.type;
}

Status Polyline3dImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  closed_ = (record.polyline_flags & kPolylineClosedFlag) ? 1 : 0;
  // The fit type counts just when the spline bit is set. With the bit set and a fit type of 6 the
  // curve type is 2; a fit type other than 5 or 6 leaves it at 0.
  curve_type_ = 0;
  if (record.polyline_flags & kPolylineSplineFlag) {
    if (record.fit_type == kSmoothQuadraticType) curve_type_ = 1;
    else if (record.fit_type == kSmoothCubicType) curve_type_ = 2;
  }
  // A new polyline of the core: its vertices and sequence end are appended next.
  if (sequenceEndId().isNull()) setSubEntitiesFollow(record.follow_flag);
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

Status Polyline3dImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // Both values go out as single bytes ahead of the list, and closed_ is reduced to 0 or 1 on the
  // way.
  filer->writeUint8(static_cast<uint8_t>(curve_type_));
  filer->writeUint8(static_cast<uint8_t>(closed_ ? 1 : 0));
  writeListAndEnd(filer);
  return filer->status();
}

Status Polyline3dImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  uint8_t type = 0, closed = 0;
  filer->readUint8(&type);
  filer->readUint8(&closed);
  // The list is read just if both bytes arrived. The two fields are assigned after it, so a
  // failure there leaves them unchanged.
  if (filer->status() != StatusOk || !readListAndEnd(filer)) return filer->status();
  curve_type_ = type;
  closed_ = closed;
  return StatusOk;
}

Status Polyline3dImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kPolyline3dSubclassMarker);
  filer->writeInt16(kGroupFollow, 1);
  // The polyline has no position of its own, so a fixed origin is written as its point; the real
  // coordinates are in the vertices.
  const double origin[3] = {0.0, 0.0, 0.0};
  filer->writePoint3d(kGroupPosition, origin, -1);
  filer->writeInt16(kGroupFlags, static_cast<int16_t>(polyline_flags_of(curve_type_, closed_)));
  if (every) {
    filer->writeReal(kGroupStartWidth, 0.0, -1);
    filer->writeReal(kGroupEndWidth, 0.0, -1);
    const double normal[3] = {0.0, 0.0, 1.0};
    filer->writeVector3d(kGroupNormal, normal, -1);
    for (int16_t code : kGroupMeshWords) filer->writeInt16(code, 0);
  }
  // The smooth type is left out for a plain polyline unless every value is wanted, since 0 is what
  // a missing group stands for.
  if (every || is_spline(curve_type_)) filer->writeInt16(kGroupSmooth, smooth_of(curve_type_));
  return filer->status();
}

// The tagged form of a 3D polyline enters through the current-entity record.
Status Polyline3dImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The facades --------------------------------------------------------------------------

Polyline3dVertexFacade::Polyline3dVertexFacade(const Point3d& point) : Polyline3dVertexFacade() {
  if (vertexImpl()) vertexImpl()->setPosition(point);
}

// The facade may have no implementation if its allocation failed, so this method and its
// neighbours test for that: getters fall back to a neutral result, setters return
// StatusNullObject.
int Polyline3dVertexFacade::vertexKind() const { return vertexImpl() ? vertexImpl()->vertexKind() : 0; }
Point3d* Polyline3dVertexFacade::position(Point3d* out) const {
  return vertexImpl() ? vertexImpl()->position(out) : out;
}
Status Polyline3dVertexFacade::setPosition(const Point3d& point) {
  return vertexImpl() ? vertexImpl()->setPosition(point) : StatusNullObject;
}

Polyline3dVertexFacade::Polyline3dVertexFacade() : VertexFacade(0) {
  void* memory = object_alloc(sizeof(Polyline3dVertexImpl));
  if (memory) bind_impl(this, new (memory) Polyline3dVertexImpl(this));
}

// Builds the implementation in storage supplied by the caller, which must be non-null and big
// enough for a Polyline3dVertexImpl. No allocation takes place here, so there is nothing to test.
Polyline3dVertexFacade::Polyline3dVertexFacade(void* impl_memory) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) Polyline3dVertexImpl(this));
}

Polyline3dVertexFacade::Polyline3dVertexFacade(void* impl_memory, BuiltForReading) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) Polyline3dVertexImpl(this, BuiltForReading{}));
}

RuntimeClass* Polyline3dVertexFacade::isA() const { return g_polyline3d_vertex_class_desc; }

Polyline3dVertexImpl* Polyline3dVertexFacade::vertexImpl() const {
  return static_cast<Polyline3dVertexImpl*>(heldImpl());
}

Polyline3dFacade::Polyline3dFacade() : CurveFacade(0) {
  void* memory = object_alloc(sizeof(Polyline3dImpl));
  if (memory) bind_impl(this, new (memory) Polyline3dImpl(this));
}

RuntimeClass* Polyline3dFacade::isA() const { return g_polyline3d_class_desc; }

Polyline3dImpl* Polyline3dFacade::polyline3dImpl() const { return static_cast<Polyline3dImpl*>(heldImpl()); }

Polyline3dFacade::Polyline3dFacade(int fit_kind, const ValueArray<Point3d>& points, int closed)
    : Polyline3dFacade() {
  // If the delegated constructor could not allocate, the object stays without an implementation
  // and the points are dropped.
  if (!polyline3dImpl()) return;
  std::vector<Point3d> positions;
  for (int i = 0; i < points.length(); ++i) positions.push_back(points[i]);
  polyline3dImpl()->set(fit_kind, positions, closed);
}

namespace {

// The vertices and the number of segments; false without a vertex.
bool space_segments(const Polyline3dImpl* impl, std::vector<Point3d>* points, int* count) {
  if (!impl) return false;
  *points = impl->vertexPositions();
  // Four vertices give 3 segments when open and 4 when closed. A single vertex gives 0 segments
  // but still counts as a curve, so callers have to handle a zero count.
  const int n = static_cast<int>(points->size());
  *count = n < 2 ? 0 : (impl->isClosed() ? n : n - 1);
  return n > 0;
}

// Wraps past the end, so that index n of a closed polyline is its first vertex again. The vector
// must not be empty, which a true result from space_segments guarantees, and i must not be
// negative.
const Point3d& vertex_at(const std::vector<Point3d>& points, int i) {
  return points[static_cast<size_t>(i) % points.size()];
}

}  // namespace

Status Polyline3dFacade::parameterAtStart(double* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  *out = 0.0;
  return StatusOk;
}
Status Polyline3dFacade::parameterAtEnd(double* out) const {
  std::vector<Point3d> points;
  int n = 0;
  // The end parameter equals the number of segments, so it is 0 for a single vertex.
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  *out = n;
  return StatusOk;
}
Status Polyline3dFacade::pointAtStart(Point3d* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  *out = points.front();
  return StatusOk;
}
Status Polyline3dFacade::pointAtEnd(Point3d* out) const {
  std::vector<Point3d> points;
  int n = 0;
  // An open polyline of 4 vertices has n = 3 and yields its last vertex; closed, n = 4 wraps to
  // vertex 0.
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  *out = vertex_at(points, n);
  return StatusOk;
}
Status Polyline3dFacade::pointForParameter(double parameter, Point3d* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(parameter >= 0.0 && parameter <= n)) return StatusInvalidInput;
  // The end parameter belongs to the last segment, hence the limit of n - 1. With n = 3, parameter
  // 2.25 gives i = 2 and a point a quarter along that segment, while 3.0 gives i = 2 and its far
  // end.
  const int i = n == 0 ? 0 : std::min(static_cast<int>(parameter), n - 1);
  const Point3d& a = vertex_at(points, i);
  const Point3d& b = vertex_at(points, n == 0 ? 0 : i + 1);
  *out = a + (b - a).times(parameter - i);
  return StatusOk;
}
Status Polyline3dFacade::lengthToParameter(double parameter, double* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  if (!(parameter >= 0.0 && parameter <= n)) return StatusInvalidInput;
  double length = 0.0;
  // Whole segments count fully and the last one by its fraction. With segments of length 3 and 4,
  // parameter 1.5 gives 3 + 0.5 * 4 = 5.
  for (int i = 0; i < n && i < parameter; ++i)
    length += std::min(1.0, parameter - i) * (vertex_at(points, i + 1) - vertex_at(points, i)).length();
  *out = length;
  return StatusOk;
}

// Finds the parameter of the nearest point on the segments. How far away the point lies is not
// checked, so a point off the curve is accepted and the queries built on this one work from its
// projection.
Status Polyline3dFacade::parameterForPoint(const Point3d& point, double* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  *out = 0.0;
  // A negative value stands for no segment measured yet. A single vertex has no segments and keeps
  // parameter 0.
  double best = -1.0;
  for (int i = 0; i < n; ++i) {
    const Point3d& a = vertex_at(points, i);
    const Vector3d d = vertex_at(points, i + 1) - a;
    const double squared = d.dot(d);
    // The projection is clamped to the segment, and one of zero length uses t = 0 to avoid
    // dividing by zero. For vertices (0,0,0), (4,0,0), (4,4,0) and the point (5,2,0), segment 0
    // clamps to t = 1 at distance about 2.24, segment 1 gives t = 0.5 at distance 1, so the result
    // is 1.5.
    const double t = squared > 0.0 ? std::clamp((point - a).dot(d) / squared, 0.0, 1.0) : 0.0;
    const double distance = (a + d.times(t)).distanceTo(point);
    if (best < 0.0 || distance < best) {
      best = distance;
      *out = i + t;
    }
  }
  return StatusOk;
}
// The inverse of lengthToParameter: with segments 3 and 4, length 5 leaves 2 after the first
// segment, and 1 + 2 / 4 gives 1.5.
Status Polyline3dFacade::parameterForLength(double length, double* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  if (!(length >= 0.0)) return StatusInvalidInput;
  double left = length;
  for (int i = 0; i < n; ++i) {
    const double part = (vertex_at(points, i + 1) - vertex_at(points, i)).length();
    // A length that falls exactly on a joint ends the earlier segment at fraction 1, which is the
    // same parameter as the start of the next. The inner test avoids 0 / 0 on a segment of zero
    // length.
    if (left <= part) {
      *out = i + (part > 0.0 ? left / part : 0.0);
      return StatusOk;
    }
    left -= part;
  }
  // Within rounding of the whole length the end is meant.
  if (left > 1e-9 * (1.0 + length)) return StatusInvalidInput;
  *out = n;
  return StatusOk;
}
Status Polyline3dFacade::lengthToPoint(const Point3d& point, double* out) const {
  double parameter = 0.0;
  const Status status = parameterForPoint(point, &parameter);
  return status == StatusOk ? lengthToParameter(parameter, out) : status;
}
Status Polyline3dFacade::pointForLength(double length, Point3d* out) const {
  double parameter = 0.0;
  const Status status = parameterForLength(length, &parameter);
  return status == StatusOk ? pointForParameter(parameter, out) : status;
}
Status Polyline3dFacade::derivativeForParameter(double parameter, Vector3d* out) const {
  std::vector<Point3d> points;
  int n = 0;
  if (!space_segments(polyline3dImpl(), &points, &n)) return StatusInvalidInput;
  if (!(parameter >= 0.0 && parameter <= n)) return StatusInvalidInput;
  // A single vertex has no direction, so a zero vector is returned as a valid answer.
  if (n == 0) {
    *out = Vector3d(0.0, 0.0, 0.0);
    return StatusOk;
  }
  // At a joint the segment that starts there is used, and at the end parameter the last one. The
  // whole segment vector is the derivative because the parameter grows by 1 along it.
  const int i = std::min(static_cast<int>(parameter), n - 1);
  *out = vertex_at(points, i + 1) - vertex_at(points, i);
  return StatusOk;
}
Status Polyline3dFacade::secondDerivativeForParameter(double parameter, Vector3d* out) const {
  // Segments are straight, so the second derivative is zero. The first is computed just for its
  // checks, so that both accept the same parameters.
  Vector3d first;
  const Status status = derivativeForParameter(parameter, &first);
  if (status == StatusOk) *out = Vector3d(0.0, 0.0, 0.0);
  return status;
}
Status Polyline3dFacade::derivativeForPoint(const Point3d& point, Vector3d* out) const {
  double parameter = 0.0;
  const Status status = parameterForPoint(point, &parameter);
  return status == StatusOk ? derivativeForParameter(parameter, out) : status;
}
Status Polyline3dFacade::secondDerivativeForPoint(const Point3d& point, Vector3d* out) const {
  double parameter = 0.0;
  const Status status = parameterForPoint(point, &parameter);
  return status == StatusOk ? secondDerivativeForParameter(parameter, out) : status;
}

int Polyline3dFacade::fitKind() const { return polyline3dImpl() ? polyline3dImpl()->curveType() : 0; }
Status Polyline3dFacade::setFitKind(int kind) {
  return polyline3dImpl() ? polyline3dImpl()->setCurveType(kind) : StatusNullObject;
}
Status Polyline3dFacade::makeClosed() { return polyline3dImpl() ? polyline3dImpl()->setClosed(1) : StatusNullObject; }
Status Polyline3dFacade::makeOpen() { return polyline3dImpl() ? polyline3dImpl()->setClosed(0) : StatusNullObject; }
Status Polyline3dFacade::appendVertex(DbObjectFacade* vertex) {
  return polyline3dImpl() ? polyline3dImpl()->appendVertex(vertex) : StatusNullObject;
}
Status Polyline3dFacade::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  return polyline3dImpl() ? polyline3dImpl()->appendVertexWithId(out, vertex) : StatusNullObject;
}
Status Polyline3dFacade::openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  return polyline3dImpl() ? polyline3dImpl()->openVertex(out, id, mode, flag) : StatusNullObject;
}
Status Polyline3dFacade::openSequenceEnd(DbObjectFacade** out, int mode) {
  return polyline3dImpl() ? polyline3dImpl()->openSequenceEnd(out, mode) : StatusNullObject;
}
OwnedObjectIteratorFacade* Polyline3dFacade::newVertexIterator() const {
  // The iterator factory takes a non-const owner, hence the cast in a const method.
  return new_owned_object_iterator(const_cast<Polyline3dFacade*>(this), 1);
}

Status Polyline3dFacade::closeHook() { return close_vertex_chain(polyline3dImpl()); }
int Polyline3dFacade::isClosedCurve() const { return polyline3dImpl() ? polyline3dImpl()->isClosed() : 0; }
Status Polyline3dFacade::nearestPoint(const Point3d& point, Point3d* out, int) const {
  return polyline3dImpl() ? polyline3dImpl()->closestPointTo(point, out) : StatusNullObject;
}

namespace {

// Allocates and builds a facade, and returns null if either the facade or its implementation could
// not be allocated. Callers may therefore use the implementation of a non-null result without
// testing it.
template <class Facade>
RuntimeObject* make_facade() {
  void* memory = interface_alloc(sizeof(Facade));
  if (!memory) return nullptr;
  auto* made = new (memory) Facade();
  if (!made->heldImpl()) {
    // A facade without an implementation is deleted here, so a half-built object does not get out.
    made->deleteObject(1);
    return nullptr;
  }
  return made;
}

}  // namespace

RuntimeObject* create_polyline3d_facade() { return make_facade<Polyline3dFacade>(); }
RuntimeObject* create_polyline3d_vertex_facade() {
  return create_entity_facade<Polyline3dVertexFacade, Polyline3dVertexImpl>();
}

Polyline3dVertexFacade* new_polyline3d_vertex(const Point3d& point) {
  auto* vertex = static_cast<Polyline3dVertexFacade*>(create_polyline3d_vertex_facade());
  if (vertex) vertex->vertexImpl()->setPosition(point);
  return vertex;
}

Polyline3dFacade* new_polyline3d(int curve_type, const std::vector<Point3d>& points, int closed) {
  auto* poly = static_cast<Polyline3dFacade*>(create_polyline3d_facade());
  if (poly) poly->polyline3dImpl()->set(curve_type, points, closed);
  return poly;
}

}  // namespace tracery
