/*
 * Implements a family of dimension entities: a base that keeps text, style and block placement in
 * a plane given by a normal and an elevation, and seven kinds that add their own definition
 * points, angles or lengths. Each entity can be copied to and from the shared core record
 * g_current_entity, written to and read from a binary body, and written out as tagged groups. The
 * kinds chain to the base first in these steps and then add or overwrite their own part, so the
 * order of calls matters. When a changed dimension is closed, its block is rebuilt by way of that
 * core record and the hooks in g_dimension_block_hooks. Grip editing is driven by the base, which
 * hands the kind-specific moves to overrides, and the facades at the end bind an implementation
 * object to its public wrapper.
 */
#include "entities/dimension_entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "api/table_record_facade.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "model/values/core_record_services.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "store/typed_values.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the failing
// call.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// Written once by writeTaggedHead, ahead of the groups the kinds share; the marker of the kind
// follows after the shared tail.
const char* const kDimensionSubclassMarker = "Dimension";
// Indexed by the kind number, the same 0 to 6 that goes into the low bits of the dimension type,
// so the order of the entries must not change. Kind 4, for example, takes "RadiusDimension".
const char* const kDimensionKindMarkers[7] = {
    "RotatedDimension",  "AlignedDimension",  "TwoLineAngularDimension", "DiameterDimension",
    "RadiusDimension",   "ThreePointAngularDimension", "OrdinateDimension",
};

// Shared by all dimensions. regenerateBlock tests each hook it uses for null, and without
// generate_block it does nothing at all.
DimensionBlockHooks g_dimension_block_hooks;

// Puts the hooks back to their default state, so hooks installed earlier have to be installed
// again after a state reset.
void reset_dimension_entity_state() { g_dimension_block_hooks = DimensionBlockHooks{}; }
TR_REGISTER_STATE_RESET(reset_dimension_entity_state, kResetRankEntities)

namespace {

constexpr int16_t kGroupMarker = 100;
// The dimension flags of the core record beside the kind.
constexpr int16_t kCoreDimOwnBlock = 0x20;
// Used by kind 6 alone: set when it measures X, clear when it measures Y.
constexpr int16_t kCoreDimMeasuresX = 0x40;
// The low four bits hold the kind and the flags lie above them. A type of 0x46 therefore splits
// into kind 6 and the flag 0x40. The kinds clear these bits before they put in their own number.
constexpr int16_t kCoreDimKindBits = 0x0f;
// The record's definition points by the group the interchange form files them under.
constexpr int kRecord10 = 0;
constexpr int kRecord13 = 1;
constexpr int kRecord14 = 2;
constexpr int kRecord15 = 3;

// An exact comparison: a normal that differs from (0, 0, 1) by a rounding error counts as another
// normal and gets written out.
bool is_world_z(const Vector3d& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }
// A negative zero counts as zero.
bool is_zero(double v) { return v == 0.0; }

// The name of a table record behind an id (block or style), opened for read: the open or name
// failure, else 0 with the name (module_free) in *out.
Status record_name(ObjectId id, char** out) {
  *out = nullptr;
  // A null id is reported as a failure, not as an empty name, so a caller for whom the reference
  // is optional has to test the id first.
  if (id.isNull()) return StatusNullId;
  DbObjectFacade* opened = nullptr;
  const Status status = open_object(&opened, id, 0, 0);
  if (status != StatusOk) return status;
  TableRecordImpl* record = table_record_impl_of(opened);
  const Status named = record ? record->getName(out) : StatusUnexpectedClass;
  // Closed before the result of the name is looked at, so the record does not stay open on the
  // failing path either.
  opened->close();
  if (named != StatusOk) {
    // A failed call may have left something in *out; it is released here so that the caller gets
    // either a name or null.
    module_free(*out);
    *out = nullptr;
  }
  return named;
}

void write_point(TaggedSerializer* filer, int16_t code, const Point3d& p) {
  const double xyz[3] = {p.x, p.y, p.z};
  filer->writePoint3d(code, xyz, -1);
}
// Fills a point group that a kind has no value for, when the filer asks for every value.
void write_zero_point(TaggedSerializer* filer, int16_t code) { write_point(filer, code, Point3d()); }

void file_point(Serializer* filer, const Point3d& p) {
  const double xyz[3] = {p.x, p.y, p.z};
  filer->writePoint3d(xyz);
}
// Reads a point; the old value stays when the read fails.
void read_point(Serializer* filer, Point3d* p) {
  // Starts from the old coordinates and assigns only after a successful read, so a failed read
  // cannot leave a half-filled point.
  double xyz[3] = {p->x, p->y, p->z};
  if (filer->readPoint3d(xyz) == StatusOk) *p = Point3d::fromXyz(xyz);
}

}  // namespace

// ---- The base -------------------------------------------------------------------------------

DimensionImpl::DimensionImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
DimensionImpl::DimensionImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade) {}
// text_ is owned by this object and is replaced in setDimensionText and readBinaryBody; here the
// last copy is released.
DimensionImpl::~DimensionImpl() { module_free(text_); }

// Turns a stored pair of plane coordinates into a world point. The height comes from elevation_,
// which the text, the block and the in-plane points of the kinds have in common, so the result
// depends on the current normal_ and elevation_ and not just on the pair.
Point3d DimensionImpl::planeToWorld(double x, double y) const {
  Point3d p(x, y, elevation_);
  plane_to_world_point(normal_, &p);
  return p;
}

// The reverse of planeToWorld, with a side effect: the plane height of the point becomes the
// elevation of the whole dimension. If the block sits at height 2 and the text is then set to a
// point at height 5, the block reads back at height 5 too. The last call decides.
void DimensionImpl::worldToPlane(const Point3d& world, double* x, double* y) {
  Point3d p = world;
  world_to_plane_point(normal_, &p);
  *x = p.x;
  *y = p.y;
  elevation_ = p.z;
}

Point3d* DimensionImpl::textPosition(Point3d* out) const {
  checkOpen();
  *out = planeToWorld(text_x_, text_y_);
  return out;
}

// Moves the text but leaves the default-position flag alone; a caller that places the text by hand
// clears the flag with a separate call, as moveGripPoints does.
Status DimensionImpl::setTextPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  worldToPlane(point, &text_x_, &text_y_);
  return StatusOk;
}

int DimensionImpl::isTextAtDefaultPosition() const {
  checkOpen();
  // The flag says that the text stands at its default place. The core record and the tagged form
  // store the opposite, a bit for text the user placed, so the sense is turned round on the way
  // out and in.
  return (flags_ & kDimensionTextAtDefault) ? 1 : 0;
}

Status DimensionImpl::setTextAtDefaultPosition(int flag) {
  beginModify(1, 1, kUndoKindImage);
  if (flag)
    flags_ |= kDimensionTextAtDefault;
  else
    flags_ &= static_cast<uint8_t>(~kDimensionTextAtDefault);
  return StatusOk;
}

Point3d* DimensionImpl::dimensionBlockPosition(Point3d* out) const {
  checkOpen();
  *out = planeToWorld(block_x_, block_y_);
  return out;
}

// Shares elevation_ with the text position, so a point at another height lifts the text along with
// the block.
Status DimensionImpl::setDimensionBlockPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  worldToPlane(point, &block_x_, &block_y_);
  return StatusOk;
}

Vector3d* DimensionImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = normal_;
  return out;
}

// Replaces the normal without converting the stored plane coordinates. The text and the block keep
// their numbers but land elsewhere in the world, so the normal has to be set before points are
// given in world coordinates. transformBy, by contrast, converts them.
Status DimensionImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  normal_ = normal;
  return StatusOk;
}

// Returns a separate copy, not text_ itself. A dimension without text gives a copy of the empty
// string; null means that the copy failed, which has been reported.
char* DimensionImpl::dimensionText() const {
  checkOpen();
  char* copy = nullptr;
  const Status status = replace_interface_string(text_ ? text_ : "", &copy);
  if (status != StatusOk) {
    TR_REPORT_STATUS("replace_interface_string(text)", status);
    return nullptr;
  }
  return copy;
}

// Keeps its own copy of the text. Null and the empty string both end as a null text_, so the rest
// of the class has one form of "no text" to deal with. The old buffer is released first, so the
// argument must not point into it, and when the allocation fails the dimension is left with no
// text.
Status DimensionImpl::setDimensionText(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  module_free(text_);
  text_ = nullptr;
  if (!text || !*text) return StatusOk;
  const size_t length = std::strlen(text);
  // One byte more for the terminator: "abc" has length 3 and takes 4 bytes. The same length + 1 is
  // used for the copy below.
  text_ = static_cast<char*>(module_alloc(length + 1));
  if (!text_) {
    TR_REPORT_STATUS("copy of the dimension text", StatusOutOfMemory);
    return StatusOutOfMemory;
  }
  std::memcpy(text_, text, length + 1);
  convert_text_in_place(g_drawing_code_page, length + 1, text_, g_drawing_code_page);
  return StatusOk;
}

double DimensionImpl::textRotation() const {
  checkOpen();
  return text_rotation_;
}

Status DimensionImpl::setTextRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  // Angles pass through normalize_angle on their way in from a caller or from the core record,
  // while the binary body stores and restores the values as they are.
  text_rotation_ = normalize_angle(angle);
  return StatusOk;
}

ObjectId* DimensionImpl::dimensionStyle(ObjectId* out) const {
  checkOpen();
  *out = style_;
  return out;
}

// Stores the id without opening it. A null id is allowed and becomes -1 in the core record, which
// lets regenerateBlock choose a style.
Status DimensionImpl::setDimensionStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  style_ = style;
  return StatusOk;
}

double DimensionImpl::directionAngle() const {
  checkOpen();
  return direction_;
}

Status DimensionImpl::setDirectionAngle(double angle) {
  beginModify(1, 1, kUndoKindImage);
  direction_ = normalize_angle(angle);
  return StatusOk;
}

ObjectId* DimensionImpl::dimensionBlockId(ObjectId* out) const {
  checkOpen();
  *out = block_;
  return out;
}

Status DimensionImpl::setDimensionBlockId(ObjectId block) {
  beginModify(1, 1, kUndoKindImage);
  block_ = block;
  return StatusOk;
}

Scale3d DimensionImpl::blockScale() const {
  checkOpen();
  return block_scale_;
}

Status DimensionImpl::setBlockScale(const Scale3d& scale) {
  beginModify(1, 1, kUndoKindImage);
  block_scale_ = scale;
  return StatusOk;
}

double DimensionImpl::blockRotation() const {
  checkOpen();
  return block_rotation_;
}

void DimensionImpl::setBlockRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  block_rotation_ = normalize_angle(angle);
}

// Carries the plane, the text and the block through the matrix. Everything that depends on the old
// normal is worked out first, then the normal is replaced, then the points go back into the new
// plane. A matrix that is not a uniformly scaled orthogonal one is refused before a field changes.
Status DimensionImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // Computed from the old normal, scale and rotation together, and kept aside until the points
  // below have been taken out of the old plane.
  const BlockPlacement next = carry_block_placement({normal_, block_scale_, block_rotation_}, matrix);
  Point3d text, block;
  // Both points must become world points while normal_ and elevation_ still describe the old
  // plane; read after the normal changes, they would come out in the wrong place.
  textPosition(&text);
  dimensionBlockPosition(&block);
  text.transformBy(matrix);
  block.transformBy(matrix);
  normal_ = next.normal;
  // Both calls write elevation_. The two points started at one common height, and this kind of
  // matrix keeps parallel planes parallel, so the second call does not contradict the first.
  worldToPlane(text, &text_x_, &text_y_);
  worldToPlane(block, &block_x_, &block_y_);
  block_rotation_ = next.rotation;
  block_scale_ = next.scale;
  return StatusOk;
}

// The box of the dimension is the box of its block, moved to where the block stands. A dimension
// without a block has no extents and returns StatusNullId.
Status DimensionImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  if (block_.isNull()) return StatusNullId;
  DbObjectFacade* opened = nullptr;
  Status status = open_object(&opened, block_, 0, 0);
  if (status != StatusOk) return status;
  BlockRecordImpl* record = block_record_impl_of(opened);
  if (!record) {
    opened->close();
    return StatusUnexpectedClass;
  }
  double base[3];
  // The base point and the box are in the block's own coordinates, and both have to be read while
  // the record is open.
  record->origin(base);
  block_extents(static_cast<BlockRecordFacade*>(opened), out);
  opened->close();
  TR_ASSERT(!normal_.isZeroLength());
  // An empty block stays an empty box and still counts as success; there are no corners to carry
  // into the world.
  if (extents_are_empty(*out)) return StatusOk;
  // normal_ may have been set to any length, so it is brought to unit length here; otherwise its
  // length would be mixed into the block's scale.
  const Vector3d zaxis = normal_.normal();
  const Vector3d px = zaxis.perpendicular();
  const Vector3d py = zaxis.cross(px);
  const double c = std::cos(block_rotation_), s = std::sin(block_rotation_);
  // Turns the two in-plane axes by the block rotation. At 90 degrees c is 0 and s is 1, so the x
  // axis becomes py and the y axis becomes minus px.
  const Vector3d xaxis = px.times(c) + py.times(s);
  const Vector3d yaxis = py.times(c) - px.times(s);
  Matrix3d placement;
  placement.setCoordinateSystem(planeToWorld(block_x_, block_y_), xaxis.times(block_scale_.sx),
                                yaxis.times(block_scale_.sy), zaxis.times(block_scale_.sz));
  Matrix3d from_base;
  from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
  // The right-hand matrix acts first: the base point of the block goes to the origin, then scale,
  // rotation and position apply. A block with base (1, 0, 0) thus has that very point land on the
  // block position.
  transform_extents(placement * from_base, out);
  return StatusOk;
}

// Opens the modification and tests the matrix. The kinds call this before anything else, so a
// refused matrix leaves their points unchanged, and they can ignore the result of the base
// transformBy, which repeats the same test.
bool DimensionImpl::refusesMatrix(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  return !matrix.isUniformlyScaledOrthogonal();
}

// Rebuilds the dimension's block through the hooks and returns what generate_block returned, or 0
// without that hook. The dimension travels by way of g_current_entity: stored there, handed to the
// generator, and loaded back when a block was built. Whatever the record held before is
// overwritten.
int DimensionImpl::regenerateBlock() {
  const DimensionBlockHooks& hooks = g_dimension_block_hooks;
  if (!hooks.generate_block) return 0;
  // Taken before the record is filled and given back as the very last step, after the record's
  // texts and extended data have been released.
  void* saved = hooks.save_cursor ? hooks.save_cursor() : nullptr;
  storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  RuntimeObject* kept_list = nullptr;
  bool rebuilt = false;
  // A value of -1 means that the dimension has no style id. The style is then chosen from the
  // dimension type, which storeToCoreRecord has just completed with the kind bits.
  if (record.dim_style == -1 && hooks.style_for_type) {
    const int style = hooks.style_for_type(record.dimension_type);
    TR_ASSERT((style & 0x8000) == 0);
    // Bit 15 would make the number negative once it is cut down to int16_t, and negative means "no
    // style" in the record. A hook result of -1 has that bit set as well, so it leaves dim_style
    // as it was.
    if ((style & 0x8000) == 0) {
      record.dim_style = static_cast<int16_t>(style);
      // Its overrides measured against the style from now on; the record carries them into the
      // generation.
      TypedValue* chain = style >= 0 && hooks.overrides_for_style ? hooks.overrides_for_style(style, record.extended_data) : nullptr;
      if (chain && g_extended_data_filing.copy) {
        // A copy of the present list, kept because setExtendedDataItems replaces it and the
        // generator may still fail. It is null when the dimension had no extended data.
        kept_list = extendedData() ? g_extended_data_filing.copy(extendedData()) : nullptr;
        if (setExtendedDataItems(chain) == StatusOk) {
          rebuilt = true;
          // The record owns its list, so the old one is deleted before a copy of the new one takes
          // its place. The copy keeps the record and the entity from sharing one object, which
          // would otherwise be released twice.
          if (record.extended_data) delete_runtime_object(record.extended_data);
          record.extended_data = extendedData() ? g_extended_data_filing.copy(extendedData()) : nullptr;
        }
      }
      // Released whether or not the items were accepted.
      if (chain) app_list_free(chain);
    }
  }
  const int built = hooks.generate_block();
  // A dimension left without its new block keeps the style and overrides it had.
  if (rebuilt && !built) setExtendedDataList(kept_list);
  // The kept copy is deleted after a successful build as well as after a failed one.
  if (kept_list) delete_runtime_object(kept_list);
  // Brings back what the generator put into the record, such as the block and the chosen style.
  // After a failure this is skipped, and since the style was written to the record alone, style_
  // is still null.
  if (built) loadFromCoreRecord();
  // The texts and the extended data in the shared record were allocated for this pass. They are
  // released here, and the pointer is set to null so that the next user of the record does not
  // release it again.
  free_entity_texts(g_current_entity);
  if (g_current_entity.extended_data) {
    delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
  }
  if (saved && hooks.restore_cursor) hooks.restore_cursor(saved);
  return built;
}

// The block is rebuilt before the base closes the object, because loading the result back needs
// the object still open for write. Dimensions that are unmodified, erased, without a display entry
// or open for read skip the rebuild.
Status DimensionImpl::close() {
  // An undo puts back the block the dimension had; it is not built again then.
  if (isWriteEnabled() && !isUndoing() && isModified() && !isErased() && displayEntry()) regenerateBlock();
  return EntityImpl::close();
}

// Fills g_current_entity with the part all kinds share and returns the record type. The overrides
// call this first: it resets the type flags and the definition points, and would wipe out whatever
// they had written before.
int DimensionImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  // The z stays 0 because the height is stored once, in record.elevation, for the text and the
  // block alike.
  record.annotation_point1 = Point3{text_x_, text_y_, 0.0};
  record.elevation = elevation_;
  record.extrusion = normal_.toVector3();
  int16_t flags = 0;
  if (flags_ & kDimensionOwnBlock) flags |= kCoreDimOwnBlock;
  // Set for text the user placed, so the bit is the opposite of kDimensionTextAtDefault.
  if (!(flags_ & kDimensionTextAtDefault)) flags |= kCoreDimUserText;
  // The kind bits are 0 at this point; the overrides add their own number.
  record.dimension_type = flags;
  set_entity_text(record.annotation_text, text_ ? text_ : "");
  record.annotation_value1 = first_angle_;
  record.annotation_value2 = text_rotation_;
  // Ids become table indexes, with -1 standing for null. loadFromCoreRecord turns any negative
  // index back into a null id.
  record.dim_style = style_.isNull() ? static_cast<int16_t>(-1) : core_table_index_of_id(style_, kCoreTableDimensionStyle);
  record.annotation_value3 = direction_;
  record.block_index = block_.isNull() ? static_cast<int16_t>(-1) : core_table_index_of_id(block_, kCoreTableBlock);
  record.scale[0] = block_scale_.sx;
  record.scale[1] = block_scale_.sy;
  record.scale[2] = block_scale_.sz;
  record.rotation = block_rotation_;
  record.point1 = Point3{block_x_, block_y_, 0.0};
  // Clears all points, including those a kind does not use; otherwise values from an earlier
  // entity would remain in the shared record.
  for (Point3& p : record.def_points) p = Point3{0.0, 0.0, 0.0};
  // An erased entity is marked by the negated type, so a reader has to look at the sign as well as
  // the number.
  record.type = isErased() ? static_cast<int16_t>(-kCoreDimension) : kCoreDimension;
  return record.type;
}

// The counterpart of storeToCoreRecord. The overrides call it first and stop on failure, before
// taking their own fields. It changes the dimension, so the object has to be open for write.
Status DimensionImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  text_x_ = record.annotation_point1.x;
  text_y_ = record.annotation_point1.y;
  elevation_ = record.elevation;
  normal_ = Vector3d::fromVector3(record.extrusion);
  // Both flags are rebuilt from the record. The second test is inverted: a missing user-text bit
  // means that the text is at its default place.
  flags_ = 0;
  if (record.dimension_type & kCoreDimOwnBlock) flags_ |= kDimensionOwnBlock;
  if (!(record.dimension_type & kCoreDimUserText)) flags_ |= kDimensionTextAtDefault;
  setDimensionText(record.annotation_text);
  first_angle_ = record.annotation_value1;
  text_rotation_ = normalize_angle(record.annotation_value2);
  // Table indexes have a meaning only within one database. A dimension that does not belong to one
  // yet resolves them against the current database.
  DatabaseFacade* db = database() ? database() : g_current_database;
  style_ = record.dim_style < 0 ? kNullId : core_id_of_table_index(record.dim_style, kCoreTableDimensionStyle, db);
  direction_ = normalize_angle(record.annotation_value3);
  block_ = record.block_index < 0 ? kNullId : core_id_of_table_index(record.block_index, kCoreTableBlock, db);
  block_scale_ = Scale3d(record.scale[0], record.scale[1], record.scale[2]);
  block_rotation_ = normalize_angle(record.rotation);
  block_x_ = record.point1.x;
  block_y_ = record.point1.y;
  return StatusOk;
}

// The order of the values is the format, and readBinaryBody must follow it step by step. The kinds
// append their values after these, so a change here also shifts everything they write.
Status DimensionImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // For id mapping just the two references matter. The kinds make the same test and add nothing,
  // since their own fields hold no ids.
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->writeStrongRef(&style_);
    filer->writeStrongRef(&block_);
    return filer->status();
  }
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  filer->writeVector3d(normal);
  const double text[2] = {text_x_, text_y_};
  filer->writePoint2d(text);
  filer->writeReal(elevation_);
  filer->writeUint8(flags_);
  filer->writeString(text_ ? text_ : "");
  filer->writeReal(text_rotation_);
  filer->writeStrongRef(&style_);
  filer->writeReal(direction_);
  filer->writeStrongRef(&block_);
  const double scale[3] = {block_scale_.sx, block_scale_.sy, block_scale_.sz};
  filer->writeScale3d(scale);
  filer->writeReal(block_rotation_);
  const double block[2] = {block_x_, block_y_};
  filer->writePoint2d(block);
  return filer->status();
}

// Reads what writeBinaryBody wrote, in the same order, into locals and then takes it over in one
// go.
Status DimensionImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->readStrongRef(&style_);
    filer->readStrongRef(&block_);
    // The references may have been replaced, so the object is marked as modified.
    setModifiedNotify(1);
    return filer->status();
  }
  // Everything is read before anything is kept: a cut image leaves the dimension as it was.
  double normal[3] = {normal_.x, normal_.y, normal_.z};
  double text[2] = {text_x_, text_y_};
  double scale[3] = {block_scale_.sx, block_scale_.sy, block_scale_.sz};
  double block[2] = {block_x_, block_y_};
  double elevation = elevation_, text_rotation = text_rotation_, direction = direction_;
  double block_rotation = block_rotation_;
  ObjectId style = style_, block_id = block_;
  uint8_t flags = flags_;
  // Belongs to this method until it is handed to text_ below; the failure path has to release it.
  char* string = nullptr;
  filer->readVector3d(normal);
  filer->readPoint2d(text);
  filer->readReal(&elevation);
  filer->readUint8(&flags);
  const Status read_text = filer->readString(&string);
  filer->readReal(&text_rotation);
  filer->readStrongRef(&style);
  filer->readReal(&direction);
  filer->readStrongRef(&block_id);
  filer->readScale3d(scale);
  filer->readReal(&block_rotation);
  filer->readPoint2d(block);
  // The individual results are not tested one by one, as the filer's own status covers them. The
  // string result is looked at too, and the filer's status is preferred when both report
  // something.
  if (read_text != StatusOk || filer->status() != StatusOk) {
    module_free(string);
    return filer->status() != StatusOk ? filer->status() : read_text;
  }
  normal_ = Vector3d::fromXyz(normal);
  text_x_ = text[0];
  text_y_ = text[1];
  elevation_ = elevation;
  text_rotation_ = text_rotation;
  style_ = style;
  direction_ = direction;
  block_ = block_id;
  block_rotation_ = block_rotation;
  block_scale_ = Scale3d(scale[0], scale[1], scale[2]);
  block_x_ = block[0];
  block_y_ = block[1];
  flags_ = flags;
  // The old text is released only now, when the whole read is known to have succeeded.
  module_free(text_);
  // text_ takes over the buffer that was read. An empty string is released instead, which keeps
  // the rule that "no text" is a null pointer.
  text_ = string && *string ? string : nullptr;
  if (string && !*string) module_free(string);
  // A copy shares the block of the dimension it was copied from.
  if (filer->kind() == kSerializerKindMemory || filer->kind() == kSerializerKindIdCollecting)
    flags_ &= static_cast<uint8_t>(~kDimensionOwnBlock);
  return filer->status();
}

Status DimensionImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// Writes the groups that come before the tail shared by all kinds. The caller passes its main
// point, already in the form it wants written, and the number for group 70, which may carry more
// than the plain kind. A dimension whose block is null or cannot be opened stops here with that
// failure, after the subclass marker has gone out.
Status DimensionImpl::writeTaggedHead(TaggedSerializer* filer, const Point3d& definition, int kind) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kDimensionSubclassMarker);
  char* name = nullptr;
  const Status named = record_name(block_, &name);
  if (named != StatusOk) return named;
  filer->writeText(2, name ? name : "");
  module_free(name);
  const int every = filer->fileEveryValue();
  write_point(filer, 10, definition);
  // Text and block go out in plane coordinates with the elevation as z, not as world points; the
  // normal in group 210 gives the plane.
  write_point(filer, 11, Point3d(text_x_, text_y_, elevation_));
  if (every || !is_zero(block_x_) || !is_zero(block_y_)) write_point(filer, 12, Point3d(block_x_, block_y_, elevation_));
  int flags = kind;
  // These bits do not overlap the kind, so adding works like setting them. Kind 1 with user-placed
  // text and its own block gives 1 + 0x80 + 0x20 = 0xA1, that is 161.
  if (!(flags_ & kDimensionTextAtDefault)) flags += 0x80;
  if (flags_ & kDimensionOwnBlock) flags += 0x20;
  // The short form omits the group when the sum is 0, which is kind 0 with default text and no
  // block of its own.
  if (every || flags != 0) filer->writeInt16(70, static_cast<int16_t>(flags));
  if (every || (text_ && *text_)) filer->writeText(1, text_ ? text_ : "");
  return filer->status();
}

// Writes the angles, the normal and the style name after the head. In the short form, values equal
// to their default are left out.
Status DimensionImpl::writeTaggedTail(TaggedSerializer* filer) {
  const int every = filer->fileEveryValue();
  // Asked through a method instead of read from first_angle_, because kind 1 keeps a first angle
  // of its own.
  const double first = taggedFirstAngle();
  if (every || !is_zero(first)) filer->writeReal(52, first, -1);
  if (every || !is_zero(text_rotation_)) filer->writeReal(53, text_rotation_, -1);
  if (!every) {
    if (block_scale_.sz != 1.0) filer->writeReal(43, block_scale_.sz, -1);
    if (!is_zero(block_rotation_)) filer->writeReal(54, block_rotation_, -1);
  }
  if (every || !is_zero(direction_)) filer->writeReal(51, direction_, -1);
  if (every || !is_world_z(normal_)) {
    const double n[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(210, n, -1);
  }
  // A missing style is allowed and just leaves out group 3, whereas a missing block makes the head
  // fail. A style that is set but cannot be opened is still an error.
  if (!style_.isNull()) {
    char* name = nullptr;
    const Status named = record_name(style_, &name);
    if (named != StatusOk) return named;
    filer->writeText(3, name ? name : "");
    module_free(name);
  }
  return filer->status();
}

// ---- Kind 1 and kind 0 ----------------------------------------------------------------------

Point3d* DimensionKind1Impl::point13(Point3d* out) const {
  // The three points of this class are kept in world coordinates, so unlike the text position they
  // do not depend on the normal or the elevation.
  checkOpen();
  *out = p13_;
  return out;
}
Status DimensionKind1Impl::setPoint13(const Point3d& p) {
  beginModify(1, 1, kUndoKindImage);
  p13_ = p;
  return StatusOk;
}
Point3d* DimensionKind1Impl::point14(Point3d* out) const {
  checkOpen();
  *out = p14_;
  return out;
}
Status DimensionKind1Impl::setPoint14(const Point3d& p) {
  beginModify(1, 1, kUndoKindImage);
  p14_ = p;
  return StatusOk;
}
Point3d* DimensionKind1Impl::definitionPoint(Point3d* out) const {
  checkOpen();
  *out = definition_;
  return out;
}
Status DimensionKind1Impl::setDefinitionPoint(const Point3d& p) {
  beginModify(1, 1, kUndoKindImage);
  definition_ = p;
  return StatusOk;
}
double DimensionKind1Impl::firstAngle() const {
  checkOpen();
  return own_first_angle_;
}
Status DimensionKind1Impl::setFirstAngle(double angle) {
  beginModify(1, 1, kUndoKindImage);
  // Kept as given, without normalize_angle, and the core record carries it back unchanged as well.
  own_first_angle_ = angle;
  return StatusOk;
}

// World points go straight through the matrix, so for them the order relative to the base call is
// free. Kind 0 has more to do and wraps this method.
Status DimensionKind1Impl::transformBy(const Matrix3d& matrix) {
  if (refusesMatrix(matrix)) return StatusMatrixRefused;
  DimensionImpl::transformBy(matrix);
  p13_.transformBy(matrix);
  p14_.transformBy(matrix);
  definition_.transformBy(matrix);
  return StatusOk;
}

int DimensionKind1Impl::storeToCoreRecord() {
  DimensionImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  record.def_points[kRecord13] = p13_.toPoint3();
  record.def_points[kRecord14] = p14_.toPoint3();
  record.def_points[kRecord10] = definition_.toPoint3();
  // Replaces the base's first_angle_, which was stored in this slot a moment ago.
  record.annotation_value1 = own_first_angle_;
  // Clears the kind and keeps the flags: a type of 0x20 becomes 0x21. Kind 0 calls this method too
  // and clears the 1 again.
  record.dimension_type = static_cast<int16_t>((record.dimension_type & ~kCoreDimKindBits) | 1);
  return record.type;
}

Status DimensionKind1Impl::loadFromCoreRecord() {
  const Status status = DimensionImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  p13_ = Point3d::fromPoint3(record.def_points[kRecord13]);
  p14_ = Point3d::fromPoint3(record.def_points[kRecord14]);
  definition_ = Point3d::fromPoint3(record.def_points[kRecord10]);
  own_first_angle_ = record.annotation_value1;
  return StatusOk;
}

// Adds its values behind those of the base; kind 0 in turn adds its rotation behind these.
Status DimensionKind1Impl::writeBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  file_point(filer, p13_);
  file_point(filer, p14_);
  file_point(filer, definition_);
  filer->writeReal(own_first_angle_);
  return filer->status();
}

// The points are read in the order they were written: 13, 14, then the definition point. A point
// that cannot be read keeps its old value.
Status DimensionKind1Impl::readBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  read_point(filer, &p13_);
  read_point(filer, &p14_);
  read_point(filer, &definition_);
  filer->readReal(&own_first_angle_);
  return filer->status();
}

// Shared by kinds 1 and 0, which differ in the angle and in the kind number passed on to the head.
// Both write the marker of kind 1 here, and kind 0 adds its own marker afterwards.
Status DimensionKind1Impl::writeTaggedWithAngle(TaggedSerializer* filer, double angle, int kind) {
  Status status = writeTaggedHead(filer, definition_, kind);
  if (status != StatusOk) return status;
  status = writeTaggedTail(filer);
  if (status != StatusOk) return status;
  const int every = filer->fileEveryValue();
  filer->writeText(kGroupMarker, kDimensionKindMarkers[1]);
  write_point(filer, 13, p13_);
  write_point(filer, 14, p14_);
  // Groups this kind has no values for, written as zeros when the filer wants a complete set.
  if (every) {
    write_zero_point(filer, 15);
    write_zero_point(filer, 16);
    filer->writeReal(40, 0.0, -1);
  }
  if (every || !is_zero(angle)) filer->writeReal(50, angle, -1);
  return filer->status();
}

// Kind 1 takes its direction from its two points, so the angle is 0 and group 50 shows up just in
// the complete form.
Status DimensionKind1Impl::writeTaggedBody(TaggedSerializer* filer) { return writeTaggedWithAngle(filer, 0.0, 1); }

double DimensionKind0Impl::rotation() const {
  checkOpen();
  return rotation_;
}
Status DimensionKind0Impl::setRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  rotation_ = normalize_angle(angle);
  return StatusOk;
}

// The rotation is an angle within the plane, so it cannot simply be kept when the plane turns. A
// unit step in its direction is carried through the matrix in world coordinates and measured again
// in the new plane.
Status DimensionKind0Impl::transformBy(const Matrix3d& matrix) {
  if (refusesMatrix(matrix)) return StatusMatrixRefused;
  Point3d tip(std::cos(rotation_), std::sin(rotation_), 0.0);
  // Must happen before the call to the parent below, because normal_ still has to be the old one.
  plane_to_world_point(normal_, &tip);
  Point3d origin(0.0, 0.0, 0.0);
  tip.transformBy(matrix);
  // The origin is moved along so that the difference of the two points drops any translation in
  // the matrix.
  origin.transformBy(matrix);
  DimensionKind1Impl::transformBy(matrix);
  Vector3d d;
  tip.minusPoint(d, origin);
  Point3d in_plane(d.x, d.y, d.z);
  world_to_plane_point(normal_, &in_plane);
  // normal_ is the new one by now. atan2 looks at the direction alone, so a scale in the matrix
  // does no harm. With rotation 0 and a quarter turn about the plane's normal, the step (1, 0)
  // becomes (0, 1) and the result is half of pi.
  rotation_ = normalize_angle(std::atan2(in_plane.y, in_plane.x));
  return StatusOk;
}

int DimensionKind0Impl::storeToCoreRecord() {
  DimensionKind1Impl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  // Removes the 1 that the parent stored, since this kind is number 0; the flags above stay.
  record.dimension_type = static_cast<int16_t>(record.dimension_type & ~kCoreDimKindBits);
  record.annotation_angle = rotation_;
  return record.type;
}

Status DimensionKind0Impl::loadFromCoreRecord() {
  const Status status = DimensionKind1Impl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  rotation_ = normalize_angle(g_current_entity.annotation_angle);
  return StatusOk;
}

Status DimensionKind0Impl::writeBinaryBody(Serializer* filer) {
  const Status base = DimensionKind1Impl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Comes last, behind the parent's fields; readBinaryBody relies on that.
  filer->writeReal(rotation_);
  return filer->status();
}

Status DimensionKind0Impl::readBinaryBody(Serializer* filer) {
  const Status base = DimensionKind1Impl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->readReal(&rotation_);
  return filer->status();
}

// The parent's groups come first, with this rotation in group 50, and the second marker closes the
// entity.
Status DimensionKind0Impl::writeTaggedBody(TaggedSerializer* filer) {
  const Status status = writeTaggedWithAngle(filer, rotation_, 0);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kDimensionKindMarkers[0]);
  return filer->status();
}

// ---- Kind 2 ---------------------------------------------------------------------------------

#define TR_POINT_ACCESSORS(Class, Name, Setter, field) \
  Point3d* Class::Name(Point3d* out) const {           \
    checkOpen();                                       \
    *out = field;                                      \
    return out;                                        \
  }                                                    \
  Status Class::Setter(const Point3d& p) {             \
    beginModify(1, 1, kUndoKindImage);                 \
    field = p;                                         \
    return StatusOk;                                   \
  }

// This one point is held in plane coordinates and takes its height from the common elevation. The
// other four points of this kind are world points.
Point3d* DimensionKind2Impl::point16(Point3d* out) const {
  checkOpen();
  *out = planeToWorld(p16_x_, p16_y_);
  return out;
}
Status DimensionKind2Impl::setPoint16(const Point3d& p) {
  beginModify(1, 1, kUndoKindImage);
  // Setting this point also sets the elevation, and with it the height of the text and the block.
  worldToPlane(p, &p16_x_, &p16_y_);
  return StatusOk;
}
// The macro writes a getter and a setter for a point kept in world coordinates, with the same
// checkOpen and beginModify calls as the accessors written by hand.
TR_POINT_ACCESSORS(DimensionKind2Impl, point13, setPoint13, p13_)
TR_POINT_ACCESSORS(DimensionKind2Impl, point14, setPoint14, p14_)
TR_POINT_ACCESSORS(DimensionKind2Impl, point15, setPoint15, p15_)
TR_POINT_ACCESSORS(DimensionKind2Impl, definitionPoint, setDefinitionPoint, definition_)

Status DimensionKind2Impl::transformBy(const Matrix3d& matrix) {
  if (refusesMatrix(matrix)) return StatusMatrixRefused;
  // Taken to the world before the base call replaces the normal, and put back into the plane after
  // it. The world points below do not need this detour.
  Point3d p16 = planeToWorld(p16_x_, p16_y_);
  p16.transformBy(matrix);
  DimensionImpl::transformBy(matrix);
  worldToPlane(p16, &p16_x_, &p16_y_);
  p13_.transformBy(matrix);
  p14_.transformBy(matrix);
  p15_.transformBy(matrix);
  definition_.transformBy(matrix);
  return StatusOk;
}

int DimensionKind2Impl::storeToCoreRecord() {
  DimensionImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  // The z is 0 because the height is in record.elevation, as for the text.
  record.annotation_point2 = Point3{p16_x_, p16_y_, 0.0};
  record.def_points[kRecord13] = p13_.toPoint3();
  record.def_points[kRecord14] = p14_.toPoint3();
  record.def_points[kRecord15] = p15_.toPoint3();
  record.def_points[kRecord10] = definition_.toPoint3();
  record.dimension_type = static_cast<int16_t>((record.dimension_type & ~kCoreDimKindBits) | 2);
  return record.type;
}

Status DimensionKind2Impl::loadFromCoreRecord() {
  const Status status = DimensionImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  p16_x_ = record.annotation_point2.x;
  p16_y_ = record.annotation_point2.y;
  p13_ = Point3d::fromPoint3(record.def_points[kRecord13]);
  p14_ = Point3d::fromPoint3(record.def_points[kRecord14]);
  p15_ = Point3d::fromPoint3(record.def_points[kRecord15]);
  definition_ = Point3d::fromPoint3(record.def_points[kRecord10]);
  return StatusOk;
}

Status DimensionKind2Impl::writeBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  const double p16[2] = {p16_x_, p16_y_};
  // Two numbers, as the point lies in the plane, followed by four full points. The reader expects
  // exactly this mix.
  filer->writePoint2d(p16);
  file_point(filer, p13_);
  file_point(filer, p14_);
  file_point(filer, p15_);
  file_point(filer, definition_);
  return filer->status();
}

Status DimensionKind2Impl::readBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  double p16[2] = {p16_x_, p16_y_};
  if (filer->readPoint2d(p16) == StatusOk) {
    p16_x_ = p16[0];
    p16_y_ = p16[1];
  }
  read_point(filer, &p13_);
  read_point(filer, &p14_);
  read_point(filer, &p15_);
  read_point(filer, &definition_);
  return filer->status();
}

Status DimensionKind2Impl::writeTaggedBody(TaggedSerializer* filer) {
  Status status = writeTaggedHead(filer, definition_, 2);
  if (status != StatusOk) return status;
  status = writeTaggedTail(filer);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kDimensionKindMarkers[2]);
  write_point(filer, 13, p13_);
  write_point(filer, 14, p14_);
  write_point(filer, 15, p15_);
  // Written with the common elevation as z, in plane coordinates, while groups 13 to 15 hold world
  // points.
  write_point(filer, 16, Point3d(p16_x_, p16_y_, elevation()));
  if (filer->fileEveryValue()) {
    filer->writeReal(40, 0.0, -1);
    filer->writeReal(50, 0.0, -1);
  }
  return filer->status();
}

// ---- Kinds 3 and 4 --------------------------------------------------------------------------

double DimensionRadialImpl::length() const {
  checkOpen();
  return length_;
}
Status DimensionRadialImpl::setLength(double length) {
  beginModify(1, 1, kUndoKindImage);
  length_ = length;
  return StatusOk;
}
TR_POINT_ACCESSORS(DimensionRadialImpl, point15, setPoint15, p15_)
TR_POINT_ACCESSORS(DimensionRadialImpl, definitionPoint, setDefinitionPoint, definition_)

Status DimensionRadialImpl::transformBy(const Matrix3d& matrix) {
  if (refusesMatrix(matrix)) return StatusMatrixRefused;
  DimensionImpl::transformBy(matrix);
  p15_.transformBy(matrix);
  definition_.transformBy(matrix);
  // The length has no direction, so the matrix affects it through its scale alone. The helper is
  // given the current length, and its result replaces it.
  length_ = matrix_scale_factor(matrix, length_);
  return StatusOk;
}

int DimensionRadialImpl::storeToCoreRecord() {
  DimensionImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  record.def_points[kRecord15] = p15_.toPoint3();
  record.def_points[kRecord10] = definition_.toPoint3();
  record.annotation_length = length_;
  // One implementation serves kinds 3 and 4, so the number comes from dimensionKind() instead of a
  // constant.
  record.dimension_type = static_cast<int16_t>((record.dimension_type & ~kCoreDimKindBits) | dimensionKind());
  return record.type;
}

Status DimensionRadialImpl::loadFromCoreRecord() {
  const Status status = DimensionImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  p15_ = Point3d::fromPoint3(record.def_points[kRecord15]);
  definition_ = Point3d::fromPoint3(record.def_points[kRecord10]);
  length_ = record.annotation_length;
  return StatusOk;
}

Status DimensionRadialImpl::writeBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // The two kinds store their points in opposite order: kind 3 writes point 15 first, the other
  // one the definition point. The reader branches in the same way, and changing just one side
  // would swap the points.
  if (dimensionKind() == 3) {
    file_point(filer, p15_);
    file_point(filer, definition_);
  } else {
    file_point(filer, definition_);
    file_point(filer, p15_);
  }
  filer->writeReal(length_);
  return filer->status();
}

Status DimensionRadialImpl::readBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  if (dimensionKind() == 3) {
    read_point(filer, &p15_);
    read_point(filer, &definition_);
  } else {
    read_point(filer, &definition_);
    read_point(filer, &p15_);
  }
  filer->readReal(&length_);
  return filer->status();
}

Status DimensionRadialImpl::writeTaggedBody(TaggedSerializer* filer) {
  Status status = writeTaggedHead(filer, definition_, dimensionKind());
  if (status != StatusOk) return status;
  status = writeTaggedTail(filer);
  if (status != StatusOk) return status;
  const int every = filer->fileEveryValue();
  // dimensionKind() picks the marker from the table, so it has to stay within the table's seven
  // entries.
  filer->writeText(kGroupMarker, kDimensionKindMarkers[dimensionKind()]);
  if (every) {
    write_zero_point(filer, 13);
    write_zero_point(filer, 14);
  }
  write_point(filer, 15, p15_);
  if (every) write_zero_point(filer, 16);
  // Written even when it is 0 and in the short form too, unlike the zero angles that are left out
  // elsewhere.
  filer->writeReal(40, length_, -1);
  if (every) filer->writeReal(50, 0.0, -1);
  return filer->status();
}

// ---- Kind 5 ---------------------------------------------------------------------------------

Point3d* DimensionKind5Impl::definitionPoint(Point3d* out) const {
  checkOpen();
  *out = planeToWorld(definition_.x, definition_.y);
  return out;
}
Status DimensionKind5Impl::setDefinitionPoint(const Point3d& p) {
  beginModify(1, 1, kUndoKindImage);
  worldToPlane(p, &definition_.x, &definition_.y);
  return StatusOk;
}
TR_POINT_ACCESSORS(DimensionKind5Impl, point13, setPoint13, p13_)
TR_POINT_ACCESSORS(DimensionKind5Impl, point14, setPoint14, p14_)
TR_POINT_ACCESSORS(DimensionKind5Impl, point15, setPoint15, p15_)

Status DimensionKind5Impl::transformBy(const Matrix3d& matrix) {
  if (refusesMatrix(matrix)) return StatusMatrixRefused;
  // The point has to leave the old plane before the base call changes the normal, as with point 16
  // of kind 2.
  Point3d definition = planeToWorld(definition_.x, definition_.y);
  definition.transformBy(matrix);
  DimensionImpl::transformBy(matrix);
  worldToPlane(definition, &definition_.x, &definition_.y);
  p13_.transformBy(matrix);
  p14_.transformBy(matrix);
  p15_.transformBy(matrix);
  return StatusOk;
}

int DimensionKind5Impl::storeToCoreRecord() {
  DimensionImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  // Plane coordinates with z set to 0; loadFromCoreRecord restores them in the same way and
  // ignores the record's z.
  record.def_points[kRecord10] = Point3{definition_.x, definition_.y, 0.0};
  record.def_points[kRecord13] = p13_.toPoint3();
  record.def_points[kRecord14] = p14_.toPoint3();
  record.def_points[kRecord15] = p15_.toPoint3();
  record.dimension_type = static_cast<int16_t>((record.dimension_type & ~kCoreDimKindBits) | 5);
  return record.type;
}

Status DimensionKind5Impl::loadFromCoreRecord() {
  const Status status = DimensionImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  definition_ = Point3d(record.def_points[kRecord10].x, record.def_points[kRecord10].y, 0.0);
  p13_ = Point3d::fromPoint3(record.def_points[kRecord13]);
  p14_ = Point3d::fromPoint3(record.def_points[kRecord14]);
  p15_ = Point3d::fromPoint3(record.def_points[kRecord15]);
  return StatusOk;
}

Status DimensionKind5Impl::writeBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Written as three numbers although x and y carry the meaning, so the reader also has to take
  // three.
  file_point(filer, definition_);
  file_point(filer, p13_);
  file_point(filer, p14_);
  file_point(filer, p15_);
  return filer->status();
}

Status DimensionKind5Impl::readBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  read_point(filer, &definition_);
  read_point(filer, &p13_);
  read_point(filer, &p14_);
  read_point(filer, &p15_);
  return filer->status();
}

Status DimensionKind5Impl::writeTaggedBody(TaggedSerializer* filer) {
  // The head expects a finished point, so the elevation is put in as z here.
  Status status = writeTaggedHead(filer, Point3d(definition_.x, definition_.y, elevation()), 5);
  if (status != StatusOk) return status;
  status = writeTaggedTail(filer);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kDimensionKindMarkers[5]);
  write_point(filer, 13, p13_);
  write_point(filer, 14, p14_);
  write_point(filer, 15, p15_);
  if (filer->fileEveryValue()) {
    write_zero_point(filer, 16);
    filer->writeReal(40, 0.0, -1);
    filer->writeReal(50, 0.0, -1);
  }
  return filer->status();
}

// ---- Kind 6 ---------------------------------------------------------------------------------

int DimensionKind6Impl::measuresX() const {
  checkOpen();
  return measures_x_ ? 1 : 0;
}
// Two setters without an argument stand in for a flag: one chooses X, the other Y, and measuresX()
// tells which was chosen last.
Status DimensionKind6Impl::setMeasuresX() {
  beginModify(1, 1, kUndoKindImage);
  measures_x_ = 1;
  return StatusOk;
}
Status DimensionKind6Impl::setMeasuresY() {
  beginModify(1, 1, kUndoKindImage);
  measures_x_ = 0;
  return StatusOk;
}
TR_POINT_ACCESSORS(DimensionKind6Impl, definitionPoint, setDefinitionPoint, definition_)
TR_POINT_ACCESSORS(DimensionKind6Impl, point13, setPoint13, p13_)
TR_POINT_ACCESSORS(DimensionKind6Impl, point14, setPoint14, p14_)
#undef TR_POINT_ACCESSORS

Status DimensionKind6Impl::transformBy(const Matrix3d& matrix) {
  if (refusesMatrix(matrix)) return StatusMatrixRefused;
  DimensionImpl::transformBy(matrix);
  p13_.transformBy(matrix);
  p14_.transformBy(matrix);
  return StatusOk;
}

int DimensionKind6Impl::storeToCoreRecord() {
  DimensionImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  record.def_points[kRecord10] = definition_.toPoint3();
  record.def_points[kRecord13] = p13_.toPoint3();
  record.def_points[kRecord14] = p14_.toPoint3();
  // The kind and the axis share one field. A dimension that measures X ends up with 6 | 0x40 =
  // 0x46, plus the flags the base has set.
  int16_t flags = static_cast<int16_t>((record.dimension_type & ~kCoreDimKindBits) | 6);
  if (measures_x_) flags |= kCoreDimMeasuresX;
  record.dimension_type = flags;
  return record.type;
}

Status DimensionKind6Impl::loadFromCoreRecord() {
  const Status status = DimensionImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  definition_ = Point3d::fromPoint3(record.def_points[kRecord10]);
  p13_ = Point3d::fromPoint3(record.def_points[kRecord13]);
  p14_ = Point3d::fromPoint3(record.def_points[kRecord14]);
  measures_x_ = (record.dimension_type & kCoreDimMeasuresX) ? 1 : 0;
  return StatusOk;
}

Status DimensionKind6Impl::writeBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  file_point(filer, definition_);
  file_point(filer, p13_);
  file_point(filer, p14_);
  // The axis choice goes last as a single byte, behind the three points.
  filer->writeUint8(measures_x_);
  return filer->status();
}

Status DimensionKind6Impl::readBinaryBody(Serializer* filer) {
  const Status base = DimensionImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  read_point(filer, &definition_);
  read_point(filer, &p13_);
  read_point(filer, &p14_);
  filer->readUint8(&measures_x_);
  return filer->status();
}

Status DimensionKind6Impl::writeTaggedBody(TaggedSerializer* filer) {
  // The axis flag is passed along with the kind. With user-placed text the head adds 0x80 to 0x46,
  // and group 70 becomes 0xC6, or 198.
  Status status = writeTaggedHead(filer, definition_, measures_x_ ? 0x46 : 6);
  if (status != StatusOk) return status;
  status = writeTaggedTail(filer);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kDimensionKindMarkers[6]);
  write_point(filer, 13, p13_);
  write_point(filer, 14, p14_);
  if (filer->fileEveryValue()) {
    write_zero_point(filer, 15);
    write_zero_point(filer, 16);
    filer->writeReal(40, 0.0, -1);
    filer->writeReal(50, 0.0, -1);
  }
  return filer->status();
}

// ---- The facades ----------------------------------------------------------------------------

DimensionFacade::DimensionFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(DimensionImpl));
  // Without memory nothing is bound, so the facade exists but has no implementation behind it.
  // dimension_impl_of and text() can then give null.
  if (memory) bind_impl(this, new (memory) DimensionImpl(this));
}
// Builds the implementation in memory the caller provides, which has to be large enough for a
// DimensionImpl.
DimensionFacade::DimensionFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) DimensionImpl(this));
}
DimensionFacade::DimensionFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) DimensionImpl(this, BuiltForReading{}));
}
RuntimeClass* DimensionFacade::isA() const { return g_dimension_class_desc; }
DimensionImpl* DimensionFacade::dimensionImpl() const { return static_cast<DimensionImpl*>(heldImpl()); }

// Writes the constructors, the class descriptor and the typed access for one kind. The access is
// an unchecked cast, which holds because each constructor binds exactly the Impl named in the
// macro call.
#define TR_DIMENSION_FACADE_BODY(Name, Impl, desc)                                               \
  Name::Name() : DimensionFacade(0) {                                                          \
    void* memory = object_alloc(sizeof(Impl));                                                 \
    if (memory) bind_impl(this, new (memory) Impl(this));                                      \
  }                                                                                            \
  Name::Name(void* impl_memory) : DimensionFacade(0) { bind_impl(this, new (impl_memory) Impl(this)); } \
  Name::Name(void* impl_memory, BuiltForReading) : DimensionFacade(0) {                        \
    bind_impl(this, new (impl_memory) Impl(this, BuiltForReading{}));                          \
  }                                                                                            \
  RuntimeClass* Name::isA() const { return desc; }                                             \
  Impl* Name::kindImpl() const { return static_cast<Impl*>(heldImpl()); }

// Each line ties a facade to the implementation with the matching kind number and to its class
// descriptor; a mismatch would make the casts in kindImpl() wrong.
TR_DIMENSION_FACADE_BODY(RotatedDimensionFacade, DimensionKind0Impl, g_rotated_dimension_class_desc)
TR_DIMENSION_FACADE_BODY(AlignedDimensionFacade, DimensionKind1Impl, g_aligned_dimension_class_desc)
TR_DIMENSION_FACADE_BODY(TwoLineAngularDimensionFacade, DimensionKind2Impl, g_two_line_angular_dimension_class_desc)
TR_DIMENSION_FACADE_BODY(DiameterDimensionFacade, DimensionKind3Impl, g_diameter_dimension_class_desc)
TR_DIMENSION_FACADE_BODY(RadiusDimensionFacade, DimensionKind4Impl, g_radius_dimension_class_desc)
TR_DIMENSION_FACADE_BODY(ThreePointAngularDimensionFacade, DimensionKind5Impl,
                         g_three_point_angular_dimension_class_desc)
TR_DIMENSION_FACADE_BODY(OrdinateDimensionFacade, DimensionKind6Impl, g_ordinate_dimension_class_desc)
#undef TR_DIMENSION_FACADE_BODY

RuntimeObject* create_dimension_facade() { return create_entity_facade<DimensionFacade, DimensionImpl>(); }
RuntimeObject* create_rotated_dimension_facade() {
  return create_entity_facade<RotatedDimensionFacade, DimensionKind0Impl>();
}
RuntimeObject* create_aligned_dimension_facade() {
  return create_entity_facade<AlignedDimensionFacade, DimensionKind1Impl>();
}
RuntimeObject* create_two_line_angular_dimension_facade() {
  return create_entity_facade<TwoLineAngularDimensionFacade, DimensionKind2Impl>();
}
RuntimeObject* create_diameter_dimension_facade() {
  return create_entity_facade<DiameterDimensionFacade, DimensionKind3Impl>();
}
RuntimeObject* create_radius_dimension_facade() {
  return create_entity_facade<RadiusDimensionFacade, DimensionKind4Impl>();
}
RuntimeObject* create_three_point_angular_dimension_facade() {
  return create_entity_facade<ThreePointAngularDimensionFacade, DimensionKind5Impl>();
}
RuntimeObject* create_ordinate_dimension_facade() {
  return create_entity_facade<OrdinateDimensionFacade, DimensionKind6Impl>();
}

// Unlike dimensionText(), which gives a copy of the empty string, this returns null when there is
// no text. It also returns null when the facade has no implementation.
char* DimensionFacade::text() const {
  DimensionImpl* impl = dimensionImpl();
  return impl && impl->hasDimensionText() ? impl->dimensionText() : nullptr;
}

// This helper and the three after it work on a dimension that must not be null and must have an
// implementation, since both are used without a test. They return StatusOk whatever the inner call
// reports.
Status DimensionFacade::blockId(const DimensionFacade* dimension, ObjectId* out) {
  dimension->dimensionImpl()->dimensionBlockId(out);
  return StatusOk;
}
Status DimensionFacade::setBlockId(DimensionFacade* dimension, ObjectId block) {
  dimension->dimensionImpl()->setDimensionBlockId(block);
  return StatusOk;
}
Status DimensionFacade::blockInsertionPoint(const DimensionFacade* dimension, Point3d* out) {
  dimension->dimensionImpl()->dimensionBlockPosition(out);
  return StatusOk;
}
Status DimensionFacade::setBlockInsertionPoint(DimensionFacade* dimension, const Point3d& point) {
  dimension->dimensionImpl()->setDimensionBlockPosition(point);
  return StatusOk;
}

// Accepts any object, including null. The class test comes before the cast, because heldImpl() of
// some other entity is not a DimensionImpl.
DimensionImpl* dimension_impl_of(DbObjectFacade* object) {
  if (!object || !is_kind_of(object, g_dimension_class_desc)) return nullptr;
  return static_cast<DimensionImpl*>(object->heldImpl());
}

// ---- Grips ------------------------------------------------------------------------------------

void DimensionImpl::definitionGrips(std::vector<Point3d>*) const {}
void DimensionImpl::moveDefinitionGrips(const std::vector<int>&, const Vector3d&) {}
void DimensionImpl::textDragged(const Point3d&, const Vector3d&, bool) {}

// Lists the definition grips of the kind and then the text as the last one. moveGripPoints counts
// on this order, so the index of the text equals the number of definition grips.
Status DimensionImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  checkOpen();
  std::vector<Point3d> grips;
  definitionGrips(&grips);
  for (const Point3d& p : grips) points->append(p);
  Point3d text;
  points->append(*textPosition(&text));
  return StatusOk;
}

// Moves the grips with the given indexes by one offset. Kind 1, for example, has definition grips
// 0 to 3 and the text as 4. Null or an empty list is a success that changes nothing.
Status DimensionImpl::moveGripPoints(const void* indices, const Vector3d& offset) {
  const auto* list = static_cast<const ValueArray<int>*>(indices);
  if (!list || list->isEmpty()) return StatusOk;
  std::vector<Point3d> grips;
  definitionGrips(&grips);
  const int text_grip = static_cast<int>(grips.size());
  std::vector<int> chosen;
  bool text = false;
  for (int k = 0; k < list->length(); ++k) {
    const int index = list->at(k);
    // All indexes are checked before the modification is opened, so one bad index rejects the
    // whole call with the dimension untouched.
    if (index < 0 || index > text_grip) return StatusInvalidInput;
    if (index == text_grip) text = true;
    else if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) chosen.push_back(index);
  }
  beginModify(1, 1, kUndoKindImage);
  std::sort(chosen.begin(), chosen.end());
  // A text grip of its own puts the text at its old place plus the offset, whatever the
  // definition grips drag along.
  Point3d at;
  // Noted before the definition grips move, since they can shift the text or change the elevation.
  textPosition(&at);
  at = at + offset;
  if (!chosen.empty()) moveDefinitionGrips(chosen, offset);
  if (text) {
    setTextPosition(at);
    // Text that has been dragged no longer stands at its default place. Without this the flag
    // would still claim that it does.
    setTextAtDefaultPosition(0);
    // Lets the kind follow the text. The last argument says whether definition grips have moved
    // already, in which case the overrides leave their points where they are.
    textDragged(at, offset, !chosen.empty());
  }
  return StatusOk;
}

namespace {
bool has_grip(const std::vector<int>& chosen, int index) {
  return std::find(chosen.begin(), chosen.end(), index) != chosen.end();
}
}  // namespace

// A unit vector from point 13 to point 14, or a zero vector when the two coincide, so that no zero
// length gets normalized.
Vector3d DimensionKind1Impl::lineDirection() const {
  const Vector3d along = p14_ - p13_;
  return along.isZeroLength() ? Vector3d(0.0, 0.0, 0.0) : along.normal();
}

// Kind 0 measures along its rotation, not along its two points. Subtracting the plane's origin at
// the same elevation leaves the pure direction.
Vector3d DimensionKind0Impl::lineDirection() const {
  return planeToWorld(std::cos(rotation_), std::sin(rotation_)) - planeToWorld(0.0, 0.0);
}

void DimensionKind1Impl::definitionGrips(std::vector<Point3d>* out) const {
  const Vector3d u = lineDirection();
  out->push_back(p13_);
  out->push_back(p14_);
  // The other end of the dimension line: from the definition point back by the measured length
  // along the line. With points 13 at (0, 0), 14 at (4, 0) and the definition point at (4, 2), the
  // dot product is -4 and the grip lies at (0, 2).
  out->push_back(definition_ + u.times(u.dot(p13_ - p14_)));
  out->push_back(definition_);
}

void DimensionKind1Impl::moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) {
  if (has_grip(chosen, 0)) p13_ = p13_ + offset;
  if (has_grip(chosen, 1)) p14_ = p14_ + offset;
  // Grips 2 and 3 are the two ends of one line. Choosing both still moves the line once, not
  // twice.
  if (!has_grip(chosen, 2) && !has_grip(chosen, 3)) return;
  // The dimension line moves; text the user placed keeps its place along the line and follows
  // across it.
  definition_ = definition_ + offset;
  if (isTextAtDefaultPosition()) return;
  // Worked out after points 13 and 14 have moved, so for kind 1 it is the direction of the changed
  // line.
  const Vector3d u = lineDirection();
  Point3d text;
  textPosition(&text);
  // Takes the part along the line out of the offset. With the line along x and an offset of (3, 2,
  // 0), the text moves by (0, 2, 0) while the definition point moves by the full offset.
  setTextPosition(text + offset - u.times(u.dot(offset)));
}

void DimensionKind1Impl::textDragged(const Point3d&, const Vector3d& offset, bool definitions_moved) {
  // Dragging just the text takes the dimension line along. When definition grips were chosen too,
  // the line has had its move and would otherwise get the offset twice.
  if (!definitions_moved) definition_ = definition_ + offset;
}

// The order fixes the indexes that moveDefinitionGrips uses: 0 is the in-plane point 16, and 1 to
// 4 are the world points.
void DimensionKind2Impl::definitionGrips(std::vector<Point3d>* out) const {
  out->push_back(planeToWorld(p16_x_, p16_y_));
  out->push_back(p13_);
  out->push_back(p14_);
  out->push_back(p15_);
  out->push_back(definition_);
}

void DimensionKind2Impl::moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) {
  if (has_grip(chosen, 0)) {
    const Point3d arc = planeToWorld(p16_x_, p16_y_) + offset;
    // The offset is a world vector, so the point is moved in the world and then put back. This
    // writes the elevation as well.
    worldToPlane(arc, &p16_x_, &p16_y_);
  }
  // In the order of grips 1 to 4, which explains the k + 1 in the test below.
  Point3d* points[4] = {&p13_, &p14_, &p15_, &definition_};
  for (int k = 0; k < 4; ++k)
    if (has_grip(chosen, k + 1)) *points[k] = *points[k] + offset;
}

void DimensionKind2Impl::textDragged(const Point3d& text, const Vector3d&, bool definitions_moved) {
  // Point 16 jumps to the text rather than moving by the offset. The text was set to this very
  // point just before, so the elevation stays the same.
  if (!definitions_moved) worldToPlane(text, &p16_x_, &p16_y_);
}

void DimensionRadialImpl::definitionGrips(std::vector<Point3d>* out) const {
  out->push_back(p15_);
  out->push_back(definition_);
}

void DimensionRadialImpl::moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) {
  if (has_grip(chosen, 0)) p15_ = p15_ + offset;
  if (has_grip(chosen, 1)) definition_ = definition_ + offset;
}

// The in-plane definition point comes last here, as grip 3, whereas kind 2 lists its in-plane
// point first.
void DimensionKind5Impl::definitionGrips(std::vector<Point3d>* out) const {
  out->push_back(p13_);
  out->push_back(p14_);
  out->push_back(p15_);
  out->push_back(planeToWorld(definition_.x, definition_.y));
}

void DimensionKind5Impl::moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) {
  Point3d* points[3] = {&p13_, &p14_, &p15_};
  // Here the index of the grip equals the index in the array; the in-plane point needs the way
  // through the world and is handled apart.
  for (int k = 0; k < 3; ++k)
    if (has_grip(chosen, k)) *points[k] = *points[k] + offset;
  if (has_grip(chosen, 3)) {
    const Point3d arc = planeToWorld(definition_.x, definition_.y) + offset;
    worldToPlane(arc, &definition_.x, &definition_.y);
  }
}

void DimensionKind5Impl::textDragged(const Point3d& text, const Vector3d&, bool definitions_moved) {
  // The definition point takes the place of the dragged text, the same rule that kind 2 applies to
  // its point 16.
  if (!definitions_moved) worldToPlane(text, &definition_.x, &definition_.y);
}

void DimensionKind6Impl::definitionGrips(std::vector<Point3d>* out) const {
  out->push_back(p13_);
  out->push_back(p14_);
  out->push_back(definition_);
}

// The indexes follow definitionGrips: 0 is point 13, 1 is point 14 and 2 is the definition point.
void DimensionKind6Impl::moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) {
  if (has_grip(chosen, 0)) p13_ = p13_ + offset;
  if (has_grip(chosen, 1)) p14_ = p14_ + offset;
  if (has_grip(chosen, 2)) definition_ = definition_ + offset;
}

void DimensionKind6Impl::textDragged(const Point3d&, const Vector3d& offset, bool definitions_moved) {
  // Point 14 follows the text by the same offset, so the distance between the two is kept. It
  // stays put when definition grips were part of the move.
  if (!definitions_moved) p14_ = p14_ + offset;
}

}  // namespace tracery
