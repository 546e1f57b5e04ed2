/*
 * Implements a grid mesh, a mesh of vertices and faces, their vertices and the face record, as
 * pairs of a facade that callers hold and an implementation that holds the data. A facade's
 * constructor binds its implementation, and later calls are passed on to it. The mesh and face
 * data travel three ways: through the shared record g_current_entity, as a binary body, and as a
 * tagged body whose read side takes nothing here. A polyface mesh has to receive its vertices
 * before its faces, because each face is checked against the vertex count of that moment.
 */
#include "entities/mesh_entities.h"

#include <new>

#include "api/owned_object_iterator_facade.h"
#include "entities/entity_facade_making.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

// A macro, not a function, so that __FILE__ and __LINE__ give the place that reports. At its use
// below, expr is a plain text that describes the failed step; it is not a call to be evaluated.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The header's extern declarations must be seen before these definitions. A const pointer at
// namespace scope has internal linkage by default, and without them other files could not link to
// the markers.
const char* const kPolygonMeshSubclassMarker = "PolygonMesh";
const char* const kPolyfaceMeshSubclassMarker = "PolyfaceMesh";
const char* const kPolygonMeshVertexSubclassMarker = "PolygonMeshVertex";
const char* const kPolyfaceMeshVertexSubclassMarker = "PolyfaceMeshVertex";
const char* const kPolyfaceFaceRecordSubclassMarker = "PolyfaceFace";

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
// One table with two uses: a mesh puts its counts and densities here, a face record its four
// corners. Slot i goes to group 71 + i, so the third corner goes to 73.
constexpr int16_t kGroupMeshWords[4] = {71, 72, 73, 74};
constexpr int16_t kGroupSmooth = 75;
// Unsigned like the index parameters it is compared with, so one upper-bound test is enough: a
// caller's -1 arrives as 65535 and is refused.
constexpr uint16_t kCornerCount = 4;

// The header groups every mesh writes: 66 1, 10 the origin, 70 the flags, and with every value
// filed the widths and the normal at their defaults.
void write_mesh_head(TaggedSerializer* filer, const char* marker, int16_t flags) {
  filer->writeText(kGroupMarker, marker);
  filer->writeInt16(kGroupFollow, 1);
  const double origin[3] = {0.0, 0.0, 0.0};
  filer->writePoint3d(kGroupPosition, origin, -1);
  filer->writeInt16(kGroupFlags, flags);
  if (filer->fileEveryValue()) {
    filer->writeReal(kGroupStartWidth, 0.0, -1);
    filer->writeReal(kGroupEndWidth, 0.0, -1);
    const double normal[3] = {0.0, 0.0, 1.0};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
}

// Fills the polyline part of the record for both mesh kinds; they differ in the flags and in what
// the two counts mean. The record is shared, so fields that a mesh has no value for are set to
// defaults as well, or values left by the entity stored before would be taken for this one's.
void store_mesh_record(EntityRecord& record, int16_t flags, int16_t smooth, const int16_t counts[2],
                       const int16_t densities[2], bool erased) {
  record.polyline_flags = static_cast<uint16_t>(flags);
  record.fit_type = smooth;
  record.mesh_counts[0] = counts[0];
  record.mesh_counts[1] = counts[1];
  record.mesh_densities[0] = densities[0];
  record.mesh_densities[1] = densities[1];
  record.start_width = record.end_width = 0.0;
  record.thickness = record.elevation = 0.0;
  record.extrusion = Vector3{0.0, 0.0, 1.0};
  record.follow_flag = 1;
  // The sign of the type carries the erased state: a live mesh stores 19, an erased one -19. The
  // cast is needed because negation promotes the value to int.
  record.type = erased ? static_cast<int16_t>(-kCorePolyline) : kCorePolyline;
}

// Gives back either a facade with its implementation or null, never half a pair. The facade's
// constructor cannot return a failure, so a missing implementation is found afterwards through
// heldImpl().
template <class Facade>
RuntimeObject* make_facade() {
  void* memory = interface_alloc(sizeof(Facade));
  if (!memory) return nullptr;
  auto* made = new (memory) Facade();
  if (!made->heldImpl()) {
    // The facade itself was built, so it has to be disposed of here; returning null alone would
    // leak it.
    made->deleteObject(1);
    return nullptr;
  }
  return made;
}

// Allocates the implementation and ties it to the facade, which is also passed to the
// implementation's constructor. When memory runs out nothing is bound and nothing is reported;
// make_facade relies on heldImpl() being null in that case.
template <class Impl, class Facade>
void bind_new(Facade* facade) {
  void* memory = object_alloc(sizeof(Impl));
  if (memory) bind_impl(facade, new (memory) Impl(facade));
}

}  // namespace

// ---- PolyfaceFaceRecordImpl ---------------------------------------------------------------

Status PolyfaceFaceRecordImpl::vertexAt(uint16_t index, int16_t* out) const {
  checkOpen();
  // The index is tested before the output is written, so a refused call leaves the caller's
  // variable as it was.
  if (index >= kCornerCount) return StatusIndexOutOfRange;
  *out = numbers_[index];
  return StatusOk;
}

// The number is stored as given, sign included. The comparison with the mesh's vertex count is
// made in PolyfaceMeshImpl::appendFaceRecordWithId, not here.
Status PolyfaceFaceRecordImpl::setVertexAt(uint16_t index, int16_t number) {
  beginModify(1, 1, kUndoKindImage);
  if (index >= kCornerCount) return StatusIndexOutOfRange;
  numbers_[index] = number;
  return StatusOk;
}

// Reads visibility from the sign alone: 3 answers 1, -3 answers 0. An unused corner, which holds
// 0, also answers 0.
Status PolyfaceFaceRecordImpl::isEdgeVisible(uint16_t index, int* out) const {
  checkOpen();
  if (index >= kCornerCount) return StatusIndexOutOfRange;
  *out = numbers_[index] > 0 ? 1 : 0;
  return StatusOk;
}

Status PolyfaceFaceRecordImpl::setEdgeVisible(uint16_t index, int visible) {
  beginModify(1, 1, kUndoKindImage);
  if (index >= kCornerCount) return StatusIndexOutOfRange;
  int16_t& n = numbers_[index];
  // Negates only when the sign disagrees with the request, so repeating a call changes nothing: 7
  // made invisible becomes -7, and a second call leaves -7. A 0 meets neither condition, so an
  // unused corner stays unused.
  if ((visible && n < 0) || (!visible && n > 0)) n = static_cast<int16_t>(-n);
  return StatusOk;
}

// Resolves the owner id to an object and then to its implementation. The owner id can name any
// kind of object, so kObjEntity is tested before the static_cast, which makes no check of its own.
// An owner that is not an entity gives null, as a missing owner does.
EntityImpl* PolyfaceFaceRecordImpl::ownerEntity() const {
  const ObjectId owner = ownerId();
  if (owner.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  const Status status = resolve_id(owner.entry(), &object);
  if (status != StatusOk) TR_REPORT_STATUS("resolve the owner", status);
  PersistentObject* impl = persistent_impl_of(object);
  return impl && (impl->flags() & kObjEntity) ? static_cast<EntityImpl*>(impl) : nullptr;
}

// A face record is owned by its mesh, not by a block, so the answer lies one step further up: the
// owner of the owner.
ObjectId* PolyfaceFaceRecordImpl::blockId(ObjectId* out) const {
  checkOpen();
  *out = kNullId;
  // A record without an id entry or an owner is a normal state before it joins a mesh. It leaves
  // here with the null id set above and so does not reach the assertion.
  if (!idEntry() || ownerId().isNull()) return out;
  EntityImpl* owner = ownerEntity();
  TR_ASSERT(owner);
  if (owner) *out = owner->ownerId();
  return out;
}

int PolyfaceFaceRecordImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  // A face has no position, widths, bulge or tangent. They are still written as zero, because the
  // shared record may hold those of the vertex stored before.
  record.point2 = Point3{0.0, 0.0, 0.0};
  for (int i = 0; i < kCornerCount; ++i) record.face_vertices[i] = numbers_[i];
  record.vertex_start_width = record.vertex_end_width = record.bulge = record.tangent_direction = 0.0;
  // The flag 128 alone marks a face; a polyface vertex has 64 + 128 = 192. Adding the mesh bit
  // here would make the two indistinguishable.
  record.vertex_flags = kVertexPolyface;
  record.follow_flag = 0;
  // Erased records store the negated type, -20 in place of 20, as the meshes do with theirs.
  record.type = isErased() ? static_cast<int16_t>(-kCoreVertex) : kCoreVertex;
  return record.type;
}

// The common part is loaded first, and a failure there returns before the corner numbers are
// touched.
Status PolyfaceFaceRecordImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  for (int i = 0; i < kCornerCount; ++i) numbers_[i] = g_current_entity.face_vertices[i];
  return StatusOk;
}

Status PolyfaceFaceRecordImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // The id-mapping kind leaves the four numbers out, and readBinaryBody makes the same choice. The
  // two tests must stay alike, or the reader would be four int16 values out of step with the
  // writer.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  for (int16_t n : numbers_) filer->writeInt16(n);
  return filer->status();
}

Status PolyfaceFaceRecordImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // The numbers are read into locals and copied to the fields only after the status is known to be
  // good. If the data ends after two numbers, the record keeps its four old ones and not a
  // mixture.
  int16_t numbers[kCornerCount] = {};
  for (int16_t& n : numbers) filer->readInt16(&n);
  if (filer->status() != StatusOk) return filer->status();
  for (int i = 0; i < kCornerCount; ++i) numbers_[i] = numbers[i];
  return StatusOk;
}

Status PolyfaceFaceRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kPolyfaceFaceRecordSubclassMarker);
  const double origin[3] = {0.0, 0.0, 0.0};
  filer->writePoint3d(kGroupPosition, origin, -1);
  if (every) {
    filer->writeReal(kGroupStartWidth, 0.0, -1);
    filer->writeReal(kGroupEndWidth, 0.0, -1);
    filer->writeReal(kGroupBulge, 0.0, -1);
  }
  // Written whether or not every value is filed, since this flag tells a face from a vertex. The
  // optional groups stand around it in a fixed order, so keep them in place.
  filer->writeInt16(kGroupFlags, kVertexPolyface);
  if (every) filer->writeReal(kGroupTangent, 0.0, -1);
  // Corners with 0 are left out even when every value is filed. Numbers 1, 2, -3, 0 give 71 = 1,
  // 72 = 2, 73 = -3 and no 74; the minus sign is written too, as it carries the invisible edge.
  for (int i = 0; i < kCornerCount; ++i)
    if (numbers_[i] != 0) filer->writeInt16(kGroupMeshWords[i], numbers_[i]);
  return filer->status();
}

// The tagged form of a face record enters through the current-entity record.
Status PolyfaceFaceRecordImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- PolygonMeshImpl ----------------------------------------------------------------------

int16_t PolygonMeshImpl::surfaceType() const {
  checkChainOpen();
  return surface_;
}
Status PolygonMeshImpl::setSurfaceType(int16_t type) {
  beginModify(1, 1, kUndoKindImage);
  // The assertion does not end the call. A type of 16 trips it, since 16 & 15 is 0, and so does 0,
  // the value that the field starts with.
  TR_ASSERT((type & 0xF) != 0);
  surface_ = type;
  return StatusOk;
}
int16_t PolygonMeshImpl::mCount() const {
  checkChainOpen();
  return m_;
}
// Setting a count neither adds nor removes vertices, and nothing here compares it with the chain.
// For a grid of 3 by 4, the caller sets M to 3 and N to 4 and appends the 12 vertices itself.
Status PolygonMeshImpl::setMCount(int16_t count) {
  beginModify(1, 1, kUndoKindImage);
  m_ = count;
  return StatusOk;
}
int16_t PolygonMeshImpl::nCount() const {
  checkChainOpen();
  return n_;
}
Status PolygonMeshImpl::setNCount(int16_t count) {
  beginModify(1, 1, kUndoKindImage);
  n_ = count;
  return StatusOk;
}
int16_t PolygonMeshImpl::mDensity() const {
  checkChainOpen();
  return m_density_;
}
Status PolygonMeshImpl::setMDensity(int16_t density) {
  beginModify(1, 1, kUndoKindImage);
  m_density_ = density;
  return StatusOk;
}
int16_t PolygonMeshImpl::nDensity() const {
  checkChainOpen();
  return n_density_;
}
Status PolygonMeshImpl::setNDensity(int16_t density) {
  beginModify(1, 1, kUndoKindImage);
  n_density_ = density;
  return StatusOk;
}
int PolygonMeshImpl::isClosedInM() const {
  checkChainOpen();
  return (flags_ & kPolygonMeshClosedM) ? 1 : 0;
}
// Only the one bit changes, so the bit that marks a polygon mesh and the other direction survive:
// flags 16 become 17 here, and closeInN then makes them 49.
Status PolygonMeshImpl::closeInM() {
  beginModify(1, 1, kUndoKindImage);
  flags_ = static_cast<int16_t>(flags_ | kPolygonMeshClosedM);
  return StatusOk;
}
// Masks out the M bit alone: 49 becomes 48, which is still a polygon mesh closed in N. Opening a
// mesh that is already open leaves the flags unchanged.
Status PolygonMeshImpl::openInM() {
  beginModify(1, 1, kUndoKindImage);
  flags_ = static_cast<int16_t>(flags_ & ~kPolygonMeshClosedM);
  return StatusOk;
}
int PolygonMeshImpl::isClosedInN() const {
  checkChainOpen();
  return (flags_ & kPolygonMeshClosedN) ? 1 : 0;
}
Status PolygonMeshImpl::closeInN() {
  beginModify(1, 1, kUndoKindImage);
  flags_ = static_cast<int16_t>(flags_ | kPolygonMeshClosedN);
  return StatusOk;
}
Status PolygonMeshImpl::openInN() {
  beginModify(1, 1, kUndoKindImage);
  flags_ = static_cast<int16_t>(flags_ & ~kPolygonMeshClosedN);
  return StatusOk;
}
int16_t PolygonMeshImpl::flags() const {
  checkChainOpen();
  return flags_;
}

Status PolygonMeshImpl::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  *out = kNullId;
  // Without an id entry there is no id to hand back, so the vertex is appended as an object and
  // the caller sees StatusOk together with a null id. A null id is therefore no sign of failure;
  // test the status.
  if (!idEntry()) return appendSubEntity(vertex);
  return appendSubEntityWithId(out, vertex);
}

Status PolygonMeshImpl::appendVertex(DbObjectFacade* vertex) { return appendSubEntity(vertex); }

int PolygonMeshImpl::storeToCoreRecord() {
  storeCommonToCore();
  const int16_t counts[2] = {m_, n_};
  const int16_t densities[2] = {m_density_, n_density_};
  store_mesh_record(g_current_entity, flags_, surface_, counts, densities, isErased());
  return g_current_entity.type;
}

Status PolygonMeshImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  // Keeps the three bits that this class knows (1, 4 and 32) and then forces 16, so the result is
  // marked as a polygon mesh whatever the record held. For example, 57 is 32 + 16 + 8 + 1: the
  // mask leaves 33, and adding 16 gives 49, with the 8 dropped.
  flags_ = static_cast<int16_t>((record.polyline_flags & (kPolygonMeshClosedM | kPolygonMeshClosedN | kPolygonMeshSmoothed)) |
                                kPolygonMeshFlag);
  surface_ = record.fit_type;
  m_ = record.mesh_counts[0];
  n_ = record.mesh_counts[1];
  m_density_ = record.mesh_densities[0];
  n_density_ = record.mesh_densities[1];
  // The record's follow flag is taken over only while the mesh has no sequence end. A mesh that
  // already has one keeps its own setting.
  if (sequenceEndId().isNull()) setSubEntitiesFollow(record.follow_flag);
  return StatusOk;
}

Status PolygonMeshImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // The order of this list is the layout that readBinaryBody takes apart by position, v[0] to
  // v[5]. Reordering or inserting a value has to be done in both places.
  for (int16_t v : {flags_, surface_, m_, n_, m_density_, n_density_}) filer->writeInt16(v);
  writeListAndEnd(filer);
  return filer->status();
}

Status PolygonMeshImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  int16_t v[6] = {};
  for (int16_t& value : v) filer->readInt16(&value);
  // The six values wait in v until the list and sequence end have been read as well, so a failure
  // in either part leaves these fields as they were.
  if (filer->status() != StatusOk || !readListAndEnd(filer)) return filer->status();
  flags_ = v[0];
  surface_ = v[1];
  m_ = v[2];
  n_ = v[3];
  m_density_ = v[4];
  n_density_ = v[5];
  return StatusOk;
}

Status PolygonMeshImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  write_mesh_head(filer, kPolygonMeshSubclassMarker, flags_);
  // Zeros are left out here even when every value is filed. A mesh of 3 by 4 without densities or
  // surface type writes 71 = 3 and 72 = 4 and then stops.
  const int16_t words[4] = {m_, n_, m_density_, n_density_};
  for (int i = 0; i < 4; ++i)
    if (words[i] != 0) filer->writeInt16(kGroupMeshWords[i], words[i]);
  if (surface_ != 0) filer->writeInt16(kGroupSmooth, surface_);
  return filer->status();
}

// The tagged form of a mesh enters through the current-entity record.
Status PolygonMeshImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- PolyfaceMeshImpl ---------------------------------------------------------------------

int16_t PolyfaceMeshImpl::vertexCount() const {
  checkChainOpen();
  return vertices_;
}

int16_t PolyfaceMeshImpl::faceCount() const {
  checkChainOpen();
  return faces_;
}

// Common to vertices and faces, and it does no counting. The two callers raise their own count,
// and only on StatusOk, so the counts follow what was really appended.
Status PolyfaceMeshImpl::appendChecked(ObjectId* out, DbObjectFacade* sub_entity) {
  *out = kNullId;
  if (!idEntry()) return appendSubEntity(sub_entity);
  return appendSubEntityWithId(out, sub_entity);
}

Status PolyfaceMeshImpl::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  beginModify(0, 0, kUndoKindImage);
  *out = kNullId;
  // Keeps the vertices ahead of the faces in the chain. Faces name vertices by number, so the
  // first face closes the vertex list for good.
  if (faces_ > 0) return StatusMeshHasFaces;
  const Status appended = appendChecked(out, vertex);
  if (appended == StatusOk) ++vertices_;
  return appended;
}

Status PolyfaceMeshImpl::appendVertex(DbObjectFacade* vertex) {
  // Goes through the variant with an id and drops the id, so the test for faces and the counting
  // are not bypassed.
  ObjectId scratch;
  return appendVertexWithId(&scratch, vertex);
}

Status PolyfaceMeshImpl::appendFaceRecordWithId(ObjectId* out, DbObjectFacade* face) {
  beginModify(0, 0, kUndoKindImage);
  *out = kNullId;
  // The cast is a real type test: a plain mesh vertex passed as a face gives null and is refused
  // before anything is appended or counted.
  auto* record = dynamic_cast<PolyfaceFaceRecordImpl*>(persistent_impl_of(face));
  if (!record) return StatusWrongClass;
  // The starting 1 only lets the loop begin; vertexAt overwrites it in the first pass. The loop
  // ends after the first 0, so numbers in later corners are not checked.
  int16_t number = 1;
  for (uint16_t i = 0; i < kCornerCount && number != 0; ++i) {
    const Status read = record->vertexAt(i, &number);
    TR_ASSERT(read == StatusOk);
    if (read != StatusOk) break;
    // Tests both signs, since a negative number names the same vertex. With 4 vertices, the
    // corners 1, 2, -4, 0 pass, while 5 or -5 is refused. The negation is done in int, so even
    // -32768 compares correctly, as 32768.
    if (number > vertices_ || -number > vertices_) return StatusVertexNumberTooLarge;
  }
  const Status appended = appendChecked(out, face);
  if (appended == StatusOk) ++faces_;
  return appended;
}

Status PolyfaceMeshImpl::appendFaceRecord(DbObjectFacade* face) {
  ObjectId scratch;
  return appendFaceRecordWithId(&scratch, face);
}

int PolyfaceMeshImpl::storeToCoreRecord() {
  storeCommonToCore();
  // These slots hold M and N for a polygon mesh. The polyline flags, 64 here and 16 there, tell a
  // reader which meaning applies.
  const int16_t counts[2] = {vertices_, faces_};
  const int16_t densities[2] = {0, 0};
  store_mesh_record(g_current_entity, kPolyfaceMeshFlag, 0, counts, densities, isErased());
  return g_current_entity.type;
}

Status PolyfaceMeshImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  // The counts are taken from the record, not by walking the chain. Later appends depend on them:
  // vertices_ limits the corner numbers, and faces_ above 0 refuses further vertices.
  vertices_ = g_current_entity.mesh_counts[0];
  faces_ = g_current_entity.mesh_counts[1];
  if (sequenceEndId().isNull()) setSubEntitiesFollow(g_current_entity.follow_flag);
  return StatusOk;
}

Status PolyfaceMeshImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  filer->writeInt16(vertices_);
  filer->writeInt16(faces_);
  writeListAndEnd(filer);
  return filer->status();
}

Status PolyfaceMeshImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  int16_t vertices = 0, faces = 0;
  filer->readInt16(&vertices);
  filer->readInt16(&faces);
  // Both counts are stored only after the list and sequence end were read too, so a failed read
  // does not leave new counts beside old ones.
  if (filer->status() != StatusOk || !readListAndEnd(filer)) return filer->status();
  vertices_ = vertices;
  faces_ = faces;
  return StatusOk;
}

Status PolyfaceMeshImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  write_mesh_head(filer, kPolyfaceMeshSubclassMarker, kPolyfaceMeshFlag);
  // A count of 0 is left out even when every value is filed, while groups 73 to 75, for which this
  // mesh has no values, are written as 0 in that case.
  if (vertices_ != 0) filer->writeInt16(kGroupMeshWords[0], vertices_);
  if (faces_ != 0) filer->writeInt16(kGroupMeshWords[1], faces_);
  if (filer->fileEveryValue()) {
    filer->writeInt16(kGroupMeshWords[2], 0);
    filer->writeInt16(kGroupMeshWords[3], 0);
    filer->writeInt16(kGroupSmooth, 0);
  }
  return filer->status();
}

// The tagged form of a mesh enters through the current-entity record.
Status PolyfaceMeshImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The facades --------------------------------------------------------------------------

PolygonMeshFacade::PolygonMeshFacade() : EntityFacade(0) { bind_new<PolygonMeshImpl>(this); }
RuntimeClass* PolygonMeshFacade::isA() const { return g_polygon_mesh_class_desc; }
// The cast is unchecked and relies on the constructor binding a PolygonMeshImpl. It passes null
// through, which is why the forwarding methods below test the result.
PolygonMeshImpl* PolygonMeshFacade::meshImpl() const { return static_cast<PolygonMeshImpl*>(heldImpl()); }
Status PolygonMeshFacade::closeHook() { return close_vertex_chain(meshImpl()); }

PolyfaceMeshFacade::PolyfaceMeshFacade() : EntityFacade(0) { bind_new<PolyfaceMeshImpl>(this); }
RuntimeClass* PolyfaceMeshFacade::isA() const { return g_polyface_mesh_class_desc; }
PolyfaceMeshImpl* PolyfaceMeshFacade::meshImpl() const { return static_cast<PolyfaceMeshImpl*>(heldImpl()); }
Status PolyfaceMeshFacade::closeHook() { return close_vertex_chain(meshImpl()); }

PolygonMeshVertexFacade::PolygonMeshVertexFacade() : VertexFacade(0) { bind_new<PolygonMeshVertexImpl>(this); }
// Builds the implementation in memory that the caller supplies, so nothing is allocated here. The
// pointer is used without a test and must point to enough room for the whole implementation.
PolygonMeshVertexFacade::PolygonMeshVertexFacade(void* impl_memory) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) PolygonMeshVertexImpl(this));
}
// The tag argument has no data; it selects the implementation constructor that carries the same
// tag on to its base.
PolygonMeshVertexFacade::PolygonMeshVertexFacade(void* impl_memory, BuiltForReading) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) PolygonMeshVertexImpl(this, BuiltForReading{}));
}
RuntimeClass* PolygonMeshVertexFacade::isA() const { return g_polygon_mesh_vertex_class_desc; }
PolygonMeshVertexImpl* PolygonMeshVertexFacade::vertexImpl() const {
  return static_cast<PolygonMeshVertexImpl*>(heldImpl());
}

PolyfaceMeshVertexFacade::PolyfaceMeshVertexFacade() : VertexFacade(0) { bind_new<PolyfaceMeshVertexImpl>(this); }
PolyfaceMeshVertexFacade::PolyfaceMeshVertexFacade(void* impl_memory) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) PolyfaceMeshVertexImpl(this));
}
PolyfaceMeshVertexFacade::PolyfaceMeshVertexFacade(void* impl_memory, BuiltForReading) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) PolyfaceMeshVertexImpl(this, BuiltForReading{}));
}
RuntimeClass* PolyfaceMeshVertexFacade::isA() const { return g_polyface_mesh_vertex_class_desc; }
PolyfaceMeshVertexImpl* PolyfaceMeshVertexFacade::vertexImpl() const {
  return static_cast<PolyfaceMeshVertexImpl*>(heldImpl());
}

PolyfaceFaceRecordFacade::PolyfaceFaceRecordFacade() : VertexFacade(0) { bind_new<PolyfaceFaceRecordImpl>(this); }
RuntimeClass* PolyfaceFaceRecordFacade::isA() const { return g_polyface_face_record_class_desc; }
PolyfaceFaceRecordImpl* PolyfaceFaceRecordFacade::faceImpl() const {
  return static_cast<PolyfaceFaceRecordImpl*>(heldImpl());
}

// Without an implementation the getters answer 0, which is also a valid value, while the setters
// answer StatusNullObject. A caller who must tell the two cases apart needs a call that returns a
// status.
int16_t PolygonMeshFacade::surfaceType() const { return meshImpl() ? meshImpl()->surfaceType() : 0; }
Status PolygonMeshFacade::setSurfaceType(int16_t type) {
  return meshImpl() ? meshImpl()->setSurfaceType(type) : StatusNullObject;
}
int16_t PolygonMeshFacade::mSize() const { return meshImpl() ? meshImpl()->mCount() : 0; }
Status PolygonMeshFacade::setMSize(int16_t count) { return meshImpl() ? meshImpl()->setMCount(count) : StatusNullObject; }
int16_t PolygonMeshFacade::nSize() const { return meshImpl() ? meshImpl()->nCount() : 0; }
Status PolygonMeshFacade::setNSize(int16_t count) { return meshImpl() ? meshImpl()->setNCount(count) : StatusNullObject; }
int PolygonMeshFacade::isClosedInM() const { return meshImpl() ? meshImpl()->isClosedInM() : 0; }
Status PolygonMeshFacade::closeInM() { return meshImpl() ? meshImpl()->closeInM() : StatusNullObject; }
Status PolygonMeshFacade::openInM() { return meshImpl() ? meshImpl()->openInM() : StatusNullObject; }
int PolygonMeshFacade::isClosedInN() const { return meshImpl() ? meshImpl()->isClosedInN() : 0; }
Status PolygonMeshFacade::closeInN() { return meshImpl() ? meshImpl()->closeInN() : StatusNullObject; }
Status PolygonMeshFacade::openInN() { return meshImpl() ? meshImpl()->openInN() : StatusNullObject; }
int16_t PolygonMeshFacade::mDensity() const { return meshImpl() ? meshImpl()->mDensity() : 0; }
Status PolygonMeshFacade::setMDensity(int16_t density) {
  return meshImpl() ? meshImpl()->setMDensity(density) : StatusNullObject;
}
int16_t PolygonMeshFacade::nDensity() const { return meshImpl() ? meshImpl()->nDensity() : 0; }
Status PolygonMeshFacade::setNDensity(int16_t density) {
  return meshImpl() ? meshImpl()->setNDensity(density) : StatusNullObject;
}
Status PolygonMeshFacade::appendVertex(DbObjectFacade* vertex) {
  return meshImpl() ? meshImpl()->appendVertex(vertex) : StatusNullObject;
}
// Without an implementation the output id is not written at all, unlike in the implementation's
// method, which sets it to null first.
Status PolygonMeshFacade::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  return meshImpl() ? meshImpl()->appendVertexWithId(out, vertex) : StatusNullObject;
}
Status PolygonMeshFacade::openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  return meshImpl() ? meshImpl()->openSubEntity(out, id, mode, flag) : StatusNullObject;
}
Status PolygonMeshFacade::openSequenceEnd(DbObjectFacade** out, int mode) {
  return meshImpl() ? meshImpl()->openSequenceEnd(out, mode) : StatusNullObject;
}
OwnedObjectIteratorFacade* PolygonMeshFacade::newVertexIterator() const {
  // The iterator maker takes a facade that is not const, so a const method has to cast the const
  // away to pass itself.
  return new_owned_object_iterator(const_cast<PolygonMeshFacade*>(this), 1);
}

int16_t PolyfaceMeshFacade::vertexCount() const { return meshImpl() ? meshImpl()->vertexCount() : 0; }
int16_t PolyfaceMeshFacade::faceCount() const { return meshImpl() ? meshImpl()->faceCount() : 0; }
Status PolyfaceMeshFacade::appendVertex(DbObjectFacade* vertex) {
  return meshImpl() ? meshImpl()->appendVertex(vertex) : StatusNullObject;
}
Status PolyfaceMeshFacade::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  return meshImpl() ? meshImpl()->appendVertexWithId(out, vertex) : StatusNullObject;
}
Status PolyfaceMeshFacade::appendFaceRecord(DbObjectFacade* face) {
  return meshImpl() ? meshImpl()->appendFaceRecord(face) : StatusNullObject;
}
Status PolyfaceMeshFacade::appendFaceRecordWithId(ObjectId* out, DbObjectFacade* face) {
  return meshImpl() ? meshImpl()->appendFaceRecordWithId(out, face) : StatusNullObject;
}
Status PolyfaceMeshFacade::openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  return meshImpl() ? meshImpl()->openSubEntity(out, id, mode, flag) : StatusNullObject;
}
Status PolyfaceMeshFacade::openSequenceEnd(DbObjectFacade** out, int mode) {
  return meshImpl() ? meshImpl()->openSequenceEnd(out, mode) : StatusNullObject;
}
OwnedObjectIteratorFacade* PolyfaceMeshFacade::newVertexIterator() const {
  return new_owned_object_iterator(const_cast<PolyfaceMeshFacade*>(this), 1);
}

int PolygonMeshVertexFacade::vertexKind() const { return vertexImpl() ? vertexImpl()->vertexKind() : 0; }
// With no implementation the caller's pointer comes back and the point is left unwritten, so fill
// it beforehand if that case matters.
Point3d* PolygonMeshVertexFacade::position(Point3d* out) const {
  return vertexImpl() ? vertexImpl()->position(out) : out;
}
Status PolygonMeshVertexFacade::setPosition(const Point3d& point) {
  return vertexImpl() ? vertexImpl()->setPosition(point) : StatusNullObject;
}

int PolyfaceMeshVertexFacade::vertexKind() const { return vertexImpl() ? vertexImpl()->vertexKind() : 0; }
Point3d* PolyfaceMeshVertexFacade::position(Point3d* out) const {
  return vertexImpl() ? vertexImpl()->position(out) : out;
}
Status PolyfaceMeshVertexFacade::setPosition(const Point3d& point) {
  return vertexImpl() ? vertexImpl()->setPosition(point) : StatusNullObject;
}

Status PolyfaceFaceRecordFacade::vertexAt(uint16_t index, int16_t* out) const {
  return faceImpl() ? faceImpl()->vertexAt(index, out) : StatusNullObject;
}
Status PolyfaceFaceRecordFacade::setVertexAt(uint16_t index, int16_t number) {
  return faceImpl() ? faceImpl()->setVertexAt(index, number) : StatusNullObject;
}
Status PolyfaceFaceRecordFacade::isEdgeVisible(uint16_t index, int* out) const {
  return faceImpl() ? faceImpl()->isEdgeVisible(index, out) : StatusNullObject;
}
// This and makeEdgeInvisible share one implementation method and differ only in the 1 or 0 passed,
// so the rules for signs stay in one place.
Status PolyfaceFaceRecordFacade::makeEdgeVisible(uint16_t index) {
  return faceImpl() ? faceImpl()->setEdgeVisible(index, 1) : StatusNullObject;
}
Status PolyfaceFaceRecordFacade::makeEdgeInvisible(uint16_t index) {
  return faceImpl() ? faceImpl()->setEdgeVisible(index, 0) : StatusNullObject;
}

RuntimeObject* create_polygon_mesh_facade() { return make_facade<PolygonMeshFacade>(); }
RuntimeObject* create_polyface_mesh_facade() { return make_facade<PolyfaceMeshFacade>(); }
// The two vertex kinds are made through create_entity_facade, which is given the implementation
// type too. The meshes and the face record use make_facade, where the facade's constructor picks
// the implementation.
RuntimeObject* create_polygon_mesh_vertex_facade() {
  return create_entity_facade<PolygonMeshVertexFacade, PolygonMeshVertexImpl>();
}
RuntimeObject* create_polyface_mesh_vertex_facade() {
  return create_entity_facade<PolyfaceMeshVertexFacade, PolyfaceMeshVertexImpl>();
}
RuntimeObject* create_polyface_face_record_facade() { return make_facade<PolyfaceFaceRecordFacade>(); }

}  // namespace tracery
