/*
 * Keeps the vertices of plane polylines as entities and moves their values between memory, the
 * shared core record and the binary and tagged files. The facade forwards to its bound
 * implementation, whose setters call beginModify first. x, y and the flag byte are plain members;
 * the widths, bulge, tangent and z sit in a packed block found by the layout flags, so bits and
 * block must change together. An absent end width follows the start width, so widths are read and
 * stored in a fixed order. The tagged form needs the owning polyline's elevation and default
 * widths.
 */
#include "entities/polyline_vertex.h"

#include <cmath>
#include <cstring>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/polyline_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

// A macro, not a function, so that the file and line reported are those of the call site; expr is
// only passed on as text and is not evaluated.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// Both strings are part of the tagged format: the writer files them in this order and the reader
// expects them in the same order. The extern declarations in the header give these constants
// external linkage, which const objects at namespace scope would otherwise lack.
const char* const kVertexSubclassMarker = "Vertex";
const char* const kPolylineVertexSubclassMarker = "PolylineVertex";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupPosition = 10;
constexpr int16_t kGroupStartWidth = 40;
constexpr int16_t kGroupEndWidth = 41;
constexpr int16_t kGroupBulge = 42;
constexpr int16_t kGroupFlags = 70;
constexpr int16_t kGroupTangent = 50;

// One entry per Field value, in enum order. A new field needs an entry here, and the count of 5
// raised in both constructors and in takeOwnFields.
constexpr uint8_t kVertexRealCounts[5] = {1, 1, 1, 1, 1};

// Refuses NaN as well as both infinities. The two readers run it on their local values before they
// touch a member, so a refused image leaves the vertex's own fields alone.
bool finite_all(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The owning polyline's default widths and elevation, all 0 when there is no readable owner.
struct OwnerDefaults {
  double start_width = 0.0;
  double end_width = 0.0;
  double elevation = 0.0;
};

// Follows the owner id to the polyline and copies its values out. A missing owner, a failed
// resolve, an owner of another class or a refused open all return the zeros, so the tagged writer
// and reader go on without an owner.
OwnerDefaults owner_defaults(const VertexImpl* vertex) {
  OwnerDefaults d;
  const ObjectId owner = vertex->ownerId();
  if (owner.isNull()) return d;
  DbObjectFacade* object = nullptr;
  if (resolve_id(owner.entry(), &object) != StatusOk || !object) return d;
  auto* poly = dynamic_cast<PolylineImpl*>(persistent_impl_of(object));
  if (!poly) return d;
  // The polyline may already be open, for instance when the caller is working on it. Only an open
  // made here is closed again below, so the caller's own open state stays as it was.
  const bool opened = !poly->isOpen();
  if (opened && open_object(&object, owner, 0, 0) != StatusOk) return d;
  d.start_width = poly->defaultStartWidth();
  d.end_width = poly->defaultEndWidth();
  d.elevation = poly->elevation();
  if (opened) {
    // The values are already copied, so a failed close is reported but does not change the result.
    const Status closed = object->close();
    if (closed != StatusOk) TR_REPORT_STATUS("owner->close()", closed);
  }
  return d;
}

}  // namespace

// ---- VertexImpl ---------------------------------------------------------------------------

VertexImpl::VertexImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

EntityImpl* VertexImpl::ownerEntity() const {
  const ObjectId owner = ownerId();
  if (owner.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  const Status status = resolve_id(owner.entry(), &object);
  if (status != StatusOk) TR_REPORT_STATUS("resolve the owner", status);
  PersistentObject* impl = persistent_impl_of(object);
  // The static_cast does no check of its own, so the flag test must come first: an owner that is
  // not an entity gives null.
  return impl && (impl->flags() & kObjEntity) ? static_cast<EntityImpl*>(impl) : nullptr;
}

// The vertex is owned by its polyline and not by a block, so the block is found two steps up, as
// the owner of the owner. Without an id entry or an owner the result stays the null id.
ObjectId* VertexImpl::blockId(ObjectId* out) const {
  checkOpen();
  *out = kNullId;
  if (!idEntry() || ownerId().isNull()) return out;
  EntityImpl* owner = ownerEntity();
  TR_ASSERT(owner);
  if (owner) *out = owner->ownerId();
  return out;
}

Status VertexImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  Point3d p;
  // The call is virtual, so a derived class supplies the point. For a plane-polyline vertex that
  // point, and with it the box, is in the coordinates of the polyline's plane.
  position(&p);
  *out = empty_extents();
  extents_add_point(p, out);
  return StatusOk;
}

// The base class stores no position or flags: the getters give the default point and 0, and the
// setters accept a value and drop it. A vertex class with data of its own overrides all four.
Point3d* VertexImpl::position(Point3d* out) const {
  *out = Point3d();
  return out;
}
Status VertexImpl::setPosition(const Point3d&) { return StatusOk; }
uint8_t VertexImpl::vertexFlags() const { return 0; }
Status VertexImpl::setVertexFlags(uint8_t) { return StatusOk; }

// ---- PolylineVertexImpl -------------------------------------------------------------------

PolylineVertexImpl::PolylineVertexImpl(DbObjectFacade* facade) : VertexImpl(facade), reals_(kVertexRealCounts, 5) {}
PolylineVertexImpl::PolylineVertexImpl(DbObjectFacade* facade, BuiltForReading)
    : VertexImpl(facade, BuiltForReading{}), reals_(kVertexRealCounts, 5) {}

// An absent end width is read as the start width, and any other absent field as 0. The recursion
// ends after one step, because kStartWidth takes the 0.0 branch: with only a start width of 2
// stored, the end width reads 2.
double PolylineVertexImpl::field(Field f) const {
  const double* value = reals_.find(layoutFlags(), f);
  if (value) return *value;
  return f == kEndWidth ? field(kStartWidth) : 0.0;
}

// Stores a value, or removes its entry when reading without it would give the same result. With a
// start width of 2, an end width of 2 is dropped and 3 is kept. As the end width is compared with
// the current start width, a caller that sets both stores the start width first.
void PolylineVertexImpl::storeField(Field f, double value) {
  uint32_t bits = layoutFlags();
  const bool keep = f == kEndWidth ? value != field(kStartWidth) : value != 0.0;
  // A write-back stores the whole record again, mostly with the values the vertex holds: those
  // are left in place (exactly the same bits) without repacking the block.
  const double* now = reals_.find(bits, f);
  // For a value to keep, unchanged means the same bits are stored; for one to drop, it means there
  // is no entry already.
  if (keep ? now && std::memcmp(now, &value, sizeof value) == 0 : now == nullptr) return;
  // put updates the local copy of the bits along with the block. They reach the layout flags only
  // after success, because find reads the block by those flags.
  if (!reals_.put(&bits, f, keep ? &value : nullptr)) {
    report_formatted("vertex %p: no memory for its fields", static_cast<void*>(this));
    return;
  }
  setSubclassBits(kEntitySubclassBits, bits);
}

int PolylineVertexImpl::subclassWordCount() const { return reals_.wordCount(layoutFlags()); }

Point3d* PolylineVertexImpl::position(Point3d* out) const {
  checkOpen();
  *out = Point3d(x_, y_, field(kZ));
  return out;
}

// Replaces z as well as x and y; a z of 0 removes the optional entry.
Status PolylineVertexImpl::setPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  x_ = point.x;
  y_ = point.y;
  storeField(kZ, point.z);
  return StatusOk;
}

uint8_t PolylineVertexImpl::vertexFlags() const {
  checkOpen();
  return flags_;
}

Status PolylineVertexImpl::setVertexFlags(uint8_t flags) {
  beginModify(1, 1, kUndoKindImage);
  // Bits outside the mask are dropped without an error: 13 (8 + 4 + 1) is stored as 9.
  flags_ = flags & kPolylineVertexFlagMask;
  return StatusOk;
}

Status PolylineVertexImpl::set(const Point3d& point, double bulge, double start_width, double end_width,
                               double tangent) {
  setPosition(point);
  setBulge(bulge);
  setStartWidth(start_width);
  setEndWidth(end_width);
  setTangent(tangent);
  return StatusOk;
}

// The tests run in order of precedence, so a vertex with flags 9 (8 + 1) is kind 2, not 3.
int PolylineVertexImpl::vertexKind() const {
  checkOpen();
  if (flags_ & kVertexFrameControl) return 1;
  if (flags_ & kVertexSplineFit) return 2;
  if (flags_ & kVertexCurveFit) return 3;
  return 0;
}

Status PolylineVertexImpl::setVertexKind(int kind) {
  beginModify(1, 1, kUndoKindImage);
  // The kinds exclude each other, so the old kind's bit goes before the new one is set, while the
  // tangent bit survives: flags 10 (8 + 2) with kind 3 become 3 (2 + 1).
  flags_ &= kVertexTangentUsed;
  switch (kind) {
    case 0: break;
    case 1: flags_ |= kVertexFrameControl; break;
    case 2: flags_ |= kVertexSplineFit; break;
    case 3: flags_ |= kVertexCurveFit; break;
    default: TR_ASSERT(kind >= 0 && kind <= 3); return StatusInvalidInput;
  }
  return StatusOk;
}

double PolylineVertexImpl::startWidth() const {
  checkOpen();
  return field(kStartWidth);
}

Status PolylineVertexImpl::setStartWidth(double width) {
  beginModify(1, 1, kUndoKindImage);
  // Read before the start width changes, since an absent end width would follow it. With a start
  // width of 2 and no end width, setting 5 stores 5 and then an explicit end width of 2. If the
  // end width was already 5, its entry is removed instead.
  const double end = field(kEndWidth);
  storeField(kStartWidth, width);
  storeField(kEndWidth, end);
  return StatusOk;
}

double PolylineVertexImpl::endWidth() const {
  checkOpen();
  return field(kEndWidth);
}

Status PolylineVertexImpl::setEndWidth(double width) {
  beginModify(1, 1, kUndoKindImage);
  storeField(kEndWidth, width);
  return StatusOk;
}

double PolylineVertexImpl::bulge() const {
  checkOpen();
  return field(kBulge);
}

Status PolylineVertexImpl::setBulge(double bulge) {
  beginModify(1, 1, kUndoKindImage);
  storeField(kBulge, bulge);
  return StatusOk;
}

int PolylineVertexImpl::isTangentUsed() const {
  checkOpen();
  return (flags_ & kVertexTangentUsed) ? 1 : 0;
}

Status PolylineVertexImpl::useTangent() {
  beginModify(1, 1, kUndoKindImage);
  flags_ |= kVertexTangentUsed;
  return StatusOk;
}

// Clears only the flag. The tangent value stays stored, so useTangent brings it back into use;
// likewise setTangent stores a value without setting the flag.
Status PolylineVertexImpl::ignoreTangent() {
  beginModify(1, 1, kUndoKindImage);
  flags_ &= static_cast<uint8_t>(~kVertexTangentUsed);
  return StatusOk;
}

double PolylineVertexImpl::tangent() const {
  checkOpen();
  return field(kTangent);
}

Status PolylineVertexImpl::setTangent(double tangent) {
  beginModify(1, 1, kUndoKindImage);
  storeField(kTangent, tangent);
  return StatusOk;
}

Status PolylineVertexImpl::transformInPlane(const Matrix3d& matrix, const Vector3d& old_normal,
                                            const Vector3d& new_normal, double elevation) {
  beginModify(1, 1, kUndoKindImage);
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // The elevation passed in stands in for the vertex's own z, which is then overwritten by the z
  // that comes out of the new plane.
  Point3d p(x_, y_, elevation);
  plane_to_world_point(old_normal, &p);
  p.transformBy(matrix);
  world_to_plane_point(new_normal, &p);
  setPosition(p);
  // Both widths are read before either is stored. An absent end width read after the new start
  // width was stored would already be scaled and would be scaled a second time: 2 at scale 3 would
  // give 18 instead of 6.
  const double start = field(kStartWidth);
  const double end = field(kEndWidth);
  const double new_start = std::fabs(start) > kVertexSmallTolerance ? matrix_scale_factor(matrix, start) : start;
  const double new_end = std::fabs(end) > kVertexSmallTolerance ? matrix_scale_factor(matrix, end) : end;
  storeField(kStartWidth, new_start);
  storeField(kEndWidth, new_end);
  return StatusOk;
}

// ---- The current-entity record ------------------------------------------------------------

int PolylineVertexImpl::storeToCoreRecord() {
  EntityRecord& record = g_current_entity;
  // The record is global and shared. The two values are saved here and put back after
  // storeCommonToCore, so that the common part cannot replace them.
  const double elevation = record.elevation;
  const double thickness = record.thickness;
  storeCommonToCore();
  record.elevation = elevation;
  record.thickness = thickness;
  record.point2 = Point3{x_, y_, field(kZ)};
  // A polyline vertex has no face indices, so values left from an earlier entity in the shared
  // record are cleared.
  for (int16_t& index : record.face_vertices) index = 0;
  record.vertex_start_width = field(kStartWidth);
  record.vertex_end_width = field(kEndWidth);
  record.bulge = field(kBulge);
  record.tangent_direction = field(kTangent);
  record.vertex_flags = flags_;
  record.follow_flag = 0;
  // An erased vertex is marked by the negated type, -20 instead of 20, which is also the return
  // value.
  record.type = isErased() ? static_cast<int16_t>(-kCoreVertex) : kCoreVertex;
  return record.type;
}

// The common part comes first: if it fails, the vertex's own fields are not taken from the record.
Status PolylineVertexImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  takeOwnFields();
  return StatusOk;
}

Status PolylineVertexImpl::loadOwnFieldsFromCoreRecord() {
  const Status status = beginModify(1, 1, kUndoKindImage);
  if (status != StatusOk) return status;
  takeOwnFields();
  return StatusOk;
}

// Copies the vertex's own values from g_current_entity, by the rules of storeField but with one
// repacking at most. Callers must have prepared the vertex for the change, as no beginModify is
// called here.
void PolylineVertexImpl::takeOwnFields() {
  const EntityRecord& record = g_current_entity;
  x_ = record.point2.x;
  y_ = record.point2.y;
  // All five reals in one step (one block at most), as storing them one by one would leave
  // them: a value of 0 takes no word, nor an end width equal to the start width.
  const double values[5] = {record.vertex_start_width, record.vertex_end_width, record.bulge, record.tangent_direction,
                            record.point2.z};
  uint32_t present = 0;
  // Builds the set of fields worth storing. Widths of 2 and 2, a bulge of 0.5, and a tangent and z
  // of 0 leave just the start width and the bulge.
  for (int f = 0; f < 5; ++f) {
    const bool keep = f == kEndWidth ? values[f] != values[kStartWidth] : values[f] != 0.0;
    if (keep) present |= OptionalReals::bitOf(f);
  }
  uint32_t bits = layoutFlags();
  // Nothing is repacked when the same fields are present and each stored real has the same bits. A
  // field absent from the block is skipped, since the comparison of the sets has covered it.
  bool same = (bits & kEntitySubclassBits) == present;
  for (int f = 0; same && f < 5; ++f) {
    const double* now = reals_.find(bits, f);
    same = !now || std::memcmp(now, &values[f], sizeof(double)) == 0;
  }
  if (!same) {
    if (reals_.assign(&bits, present, values)) setSubclassBits(kEntitySubclassBits, bits);
    else report_formatted("vertex %p: no memory for its fields", static_cast<void*>(this));
  }
  flags_ = static_cast<uint8_t>(record.vertex_flags & kPolylineVertexFlagMask);
}

// ---- Filing -------------------------------------------------------------------------------

Status PolylineVertexImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->writeUint8(flags_);
  const double p[3] = {x_, y_, field(kZ)};
  filer->writePoint3d(p);
  const double start = field(kStartWidth);
  const double end = field(kEndWidth);
  // The sign tells the reader how many reals follow: widths 2.5 and 2.5 are written as -2.5 alone.
  // Two zero widths are written in full, because a negated zero does not test below 0 and the
  // reader would go on to read a second real.
  if (start > 0.0 && start == end) {
    filer->writeReal(-start);
  } else {
    filer->writeReal(start);
    filer->writeReal(end);
  }
  filer->writeReal(field(kBulge));
  filer->writeReal(field(kTangent));
  return filer->status();
}

Status PolylineVertexImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  uint8_t flags = 0;
  double p[3] = {};
  double start = 0.0;
  double end = 0.0;
  double bulge = 0.0;
  double tangent = 0.0;
  filer->readUint8(&flags);
  filer->readPoint3d(p);
  filer->readReal(&start);
  if (start < 0.0) {
    start = -start;
    end = start;
  } else {
    filer->readReal(&end);
  }
  filer->readReal(&bulge);
  filer->readReal(&tangent);
  // Everything has been read into locals, so a short or failed read returns before any of the
  // vertex's own fields change.
  if (filer->status() != StatusOk) return filer->status();
  if (!finite_all({p[0], p[1], p[2], start, end, bulge, tangent})) return StatusInvalidInput;
  flags_ = flags & kPolylineVertexFlagMask;
  x_ = p[0];
  y_ = p[1];
  storeField(kZ, p[2]);
  // The start width must be stored before the end width. In the other order, an end width of 0 on
  // an empty vertex would leave no entry, and a start width of 3 stored after it would make the
  // end width read 3.
  storeField(kStartWidth, start);
  storeField(kEndWidth, end);
  storeField(kBulge, bulge);
  storeField(kTangent, tangent);
  return StatusOk;
}

Status PolylineVertexImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kVertexSubclassMarker);
  filer->writeText(kGroupMarker, kPolylineVertexSubclassMarker);
  const OwnerDefaults d = owner_defaults(this);
  // The z of this point is the owner's elevation; the vertex's own z is not filed in this form.
  const double p[3] = {x_, y_, d.elevation};
  filer->writePoint3d(kGroupPosition, p, -1);
  const bool every = filer->fileEveryValue() != 0;
  const double start = field(kStartWidth);
  const double end = field(kEndWidth);
  // With owner defaults of 1 and 1, a vertex with widths 1 and 2 files only group 41. The reader
  // fills the gap from the owner's defaults, so both sides must use owner_defaults.
  if (every || start != d.start_width) filer->writeReal(kGroupStartWidth, start, -1);
  if (every || end != d.end_width) filer->writeReal(kGroupEndWidth, end, -1);
  if (every || field(kBulge) != 0.0) filer->writeReal(kGroupBulge, field(kBulge), -1);
  if (every || flags_ != 0) filer->writeInt16(kGroupFlags, flags_);
  if (every || field(kTangent) != 0.0) filer->writeReal(kGroupTangent, field(kTangent), -1);
  return filer->status();
}

// The reader takes the vertex section back too (the z of group 10 is the polyline's elevation,
// not the vertex's own); widths that are absent are the owner's defaults.
Status PolylineVertexImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kVertexSubclassMarker)) return filer->status();
  if (!take_subclass_marker(filer, kPolylineVertexSubclassMarker)) return filer->status();
  const OwnerDefaults d = owner_defaults(this);
  double x = 0.0, y = 0.0, start = d.start_width, end = d.end_width, bulge = 0.0, tangent = 0.0;
  int flags = 0;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // The pair that ends the section belongs to the next reader, so it is pushed back and not
    // consumed.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupPosition:
        x = pair.value.point[0];
        y = pair.value.point[1];
        break;
      case kGroupStartWidth: start = pair.value.real; break;
      case kGroupEndWidth: end = pair.value.real; break;
      case kGroupBulge: bulge = pair.value.real; break;
      case kGroupFlags: flags = pair.value.int16; break;
      case kGroupTangent: tangent = pair.value.real; break;
      default: break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  if (!finite_all({x, y, start, end, bulge, tangent})) return StatusInvalidInput;
  // Called only once the input has been read in full and checked, so a refused section does not
  // begin a change.
  beginModify(1, 1, kUndoKindImage);
  x_ = x;
  y_ = y;
  storeField(kStartWidth, start);
  storeField(kEndWidth, end);
  storeField(kBulge, bulge);
  storeField(kTangent, tangent);
  flags_ = static_cast<uint8_t>(flags) & kPolylineVertexFlagMask;
  return StatusOk;
}

// ---- The facade ---------------------------------------------------------------------------

RuntimeClass* VertexFacade::isA() const { return g_vertex_class_desc; }

// When the allocation fails the facade stays without an implementation; the accessors below allow
// for that.
PolylineVertexFacade::PolylineVertexFacade() : VertexFacade(0) {
  void* memory = object_alloc(sizeof(PolylineVertexImpl));
  if (memory) bind_impl(this, new (memory) PolylineVertexImpl(this));
}

PolylineVertexFacade::PolylineVertexFacade(const Point3d& point, double bulge, double start_width, double end_width,
                                           double tangent)
    : PolylineVertexFacade() {
  if (vertexImpl()) vertexImpl()->set(point, bulge, start_width, end_width, tangent);
}

RuntimeClass* PolylineVertexFacade::isA() const { return g_polyline_vertex_class_desc; }

// The cast relies on the constructors of this class, which bind no other kind of implementation.
PolylineVertexImpl* PolylineVertexFacade::vertexImpl() const { return static_cast<PolylineVertexImpl*>(heldImpl()); }

// Without an implementation the getters return 0, position leaves the caller's point untouched,
// and the setters return StatusNullObject.
int PolylineVertexFacade::vertexKind() const { return vertexImpl() ? vertexImpl()->vertexKind() : 0; }
Point3d* PolylineVertexFacade::position(Point3d* out) const {
  return vertexImpl() ? vertexImpl()->position(out) : out;
}
Status PolylineVertexFacade::setPosition(const Point3d& point) {
  return vertexImpl() ? vertexImpl()->setPosition(point) : StatusNullObject;
}
double PolylineVertexFacade::startWidth() const { return vertexImpl() ? vertexImpl()->startWidth() : 0.0; }
Status PolylineVertexFacade::setStartWidth(double width) {
  return vertexImpl() ? vertexImpl()->setStartWidth(width) : StatusNullObject;
}
double PolylineVertexFacade::endWidth() const { return vertexImpl() ? vertexImpl()->endWidth() : 0.0; }
Status PolylineVertexFacade::setEndWidth(double width) {
  return vertexImpl() ? vertexImpl()->setEndWidth(width) : StatusNullObject;
}
double PolylineVertexFacade::bulge() const { return vertexImpl() ? vertexImpl()->bulge() : 0.0; }
Status PolylineVertexFacade::setBulge(double bulge) {
  return vertexImpl() ? vertexImpl()->setBulge(bulge) : StatusNullObject;
}
// The 2 in the name is the value of the flag bit, kVertexTangentUsed, and not a bit index.
int PolylineVertexFacade::hasVertexFlag2() const { return vertexImpl() ? vertexImpl()->isTangentUsed() : 0; }
Status PolylineVertexFacade::setVertexFlag2() { return vertexImpl() ? vertexImpl()->useTangent() : StatusNullObject; }
Status PolylineVertexFacade::clearVertexFlag2() {
  return vertexImpl() ? vertexImpl()->ignoreTangent() : StatusNullObject;
}
double PolylineVertexFacade::tangent() const { return vertexImpl() ? vertexImpl()->tangent() : 0.0; }
Status PolylineVertexFacade::setTangent(double tangent) {
  return vertexImpl() ? vertexImpl()->setTangent(tangent) : StatusNullObject;
}

// Constructs in the caller's memory with no null test, so impl_memory must point to enough
// suitably aligned room for a PolylineVertexImpl.
PolylineVertexFacade::PolylineVertexFacade(void* impl_memory) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) PolylineVertexImpl(this));
}

PolylineVertexFacade::PolylineVertexFacade(void* impl_memory, BuiltForReading) : VertexFacade(0) {
  bind_impl(this, new (impl_memory) PolylineVertexImpl(this, BuiltForReading{}));
}

RuntimeObject* create_polyline_vertex_facade() {
  return create_entity_facade<PolylineVertexFacade, PolylineVertexImpl>();
}

PolylineVertexFacade* new_polyline_vertex(const Point3d& point, double bulge, double start_width, double end_width,
                                          double tangent) {
  auto* vertex = static_cast<PolylineVertexFacade*>(create_polyline_vertex_facade());
  if (vertex) vertex->vertexImpl()->set(point, bulge, start_width, end_width, tangent);
  return vertex;
}

}  // namespace tracery
