/*
 * Holds one glyph of a shape file as a placed, sized and turned entity, and carries it between
 * memory, the current-entity record, binary images and tagged data. ShapeFacade hands its calls to
 * the ShapeImpl it holds, whose setters call beginModify before they touch a field. The position
 * is kept in the plane of normal_, so world points are converted on the way in and out, and the
 * order matters when position and normal both change. Glyph names are not stored: they are looked
 * up through g_shape_entity_services, and only while the shape's database is the current one.
 */
#include "entities/shape_entity.h"

#include <cmath>
#include <cstring>
#include <new>

#include "api/table_facade.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/text_utils.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

// A macro, so that __FILE__ and __LINE__ name the place of the report. It only reports; the caller
// still chooses the status it returns.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kShapeSubclassMarker = "Shape";
ShapeEntityServices g_shape_entity_services;

// Assigning a fresh value sets both callbacks back to null, after which glyphName returns false
// and setName finds nothing until they are installed again.
void reset_shape_entity_services_state() { g_shape_entity_services = ShapeEntityServices{}; }
TR_REGISTER_STATE_RESET(reset_shape_entity_services_state, kResetRankEntities)

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupName = 2;
constexpr int16_t kGroupPosition = 10;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupSize = 40;
constexpr int16_t kGroupWidthFactor = 41;
constexpr int16_t kGroupRotation = 50;
constexpr int16_t kGroupOblique = 51;
constexpr int16_t kGroupNumber = 70;
constexpr int16_t kGroupNormal = 210;
// One byte more than the longest name, for the terminator: 249 + 1 = 250.
constexpr int kNameBufferSize = kShapeNameLength + 1;

// The comparison is exact, so a normal that is off by rounding counts as non-default and is
// written to the tagged form.
bool is_default_normal(const Vector3d& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }

// A text-style record flagged as a shape file.
bool is_shape_file(DbObjectFacade* record) {
  TableRecordImpl* impl = table_record_impl_of(record);
  // The kind is tested before the cast because shapeFile is a member of TextStyleRecordImpl; the
  // order of the && keeps a null implementation and records of other kinds away from it.
  return impl && impl->recordKind() == RecordKind::TextStyle && static_cast<TextStyleRecordImpl*>(impl)->shapeFile != 0;
}

}  // namespace

Point3d* ShapeImpl::position(Point3d* out) const {
  checkOpen();
  *out = position_;
  // Converts the caller's copy in place, so position_ itself stays in plane coordinates.
  plane_to_world_point(normal_, out);
  return out;
}

Status ShapeImpl::setPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  position_ = point;
  // Uses the normal as it stands now. A caller that changes both sets the normal first; a later
  // setNormal would keep these plane coordinates and so move the shape in the world.
  world_to_plane_point(normal_, &position_);
  return StatusOk;
}

double ShapeImpl::size() const {
  checkOpen();
  return size_;
}

Status ShapeImpl::setSize(double size) {
  beginModify(1, 1, kUndoKindImage);
  size_ = size;
  return StatusOk;
}

double ShapeImpl::rotation() const {
  checkOpen();
  return rotation_;
}

Status ShapeImpl::setRotation(double rotation) {
  beginModify(1, 1, kUndoKindImage);
  // Only a finite angle is normalised, so -pi/2 is kept as 3 pi/2, while NaN or infinity is stored
  // as given.
  rotation_ = std::isfinite(rotation) ? normalize_angle(rotation) : rotation;
  return StatusOk;
}

double ShapeImpl::widthFactor() const {
  checkOpen();
  return width_factor_;
}

Status ShapeImpl::setWidthFactor(double factor) {
  beginModify(1, 1, kUndoKindImage);
  // There is no range test: a negative factor is an ordinary state, since transformBy produces one
  // for a mirror.
  width_factor_ = factor;
  return StatusOk;
}

double ShapeImpl::oblique() const {
  checkOpen();
  return oblique_;
}

Status ShapeImpl::setOblique(double oblique) {
  beginModify(1, 1, kUndoKindImage);
  oblique_ = oblique;
  return StatusOk;
}

double ShapeImpl::thickness() const {
  checkOpen();
  return thickness_;
}

Status ShapeImpl::setThickness(double thickness) {
  beginModify(1, 1, kUndoKindImage);
  thickness_ = thickness;
  return StatusOk;
}

Vector3d* ShapeImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = normal_;
  return out;
}

Status ShapeImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  // Nothing here scales the vector to length 1, and geomExtents takes thickness_ * normal_ as the
  // extrusion offset, so a vector of length 2 would double that offset.
  normal_ = normal;
  return StatusOk;
}

int16_t ShapeImpl::shapeNumber() const {
  checkOpen();
  return number_;
}

ObjectId ShapeImpl::shapeFile() const {
  checkOpen();
  return file_;
}

Status ShapeImpl::setShape(ObjectId file, int16_t number) {
  beginModify(1, 1, kUndoKindImage);
  // File and number are taken together and not checked against the shape file. For a number
  // without a name, glyphName later returns false and the tagged form carries the number.
  file_ = file;
  number_ = number;
  return StatusOk;
}

bool ShapeImpl::glyphName(char* out, int size) const {
  // The text is ended first, so each failure leaves it empty; writeTaggedBody relies on this and
  // tests the first character instead of the result. The size has to be at least 1, as out[0] and
  // out[size - 1] are both written.
  out[0] = '\0';
  DatabaseFacade* current = current_database();
  if (!current || database() != current || file_.isNull() || !g_shape_entity_services.glyph_name) return false;
  if (g_shape_entity_services.glyph_name(file_, number_, out, size) != 1) return false;
  // Ends the text again whatever the callback wrote, so that the strlen in name() stays inside the
  // buffer.
  out[size - 1] = '\0';
  return out[0] != '\0';
}

char* ShapeImpl::name() const {
  checkOpen();
  char buffer[kNameBufferSize];
  // A glyph without a name and a lookup that could not be made both give null here without a
  // report; only a failed allocation is reported.
  if (!glyphName(buffer, sizeof buffer)) return nullptr;
  const size_t length = std::strlen(buffer);
  auto* copy = static_cast<char*>(module_alloc(length + 1));
  if (!copy) {
    TR_REPORT_STATUS("shape name copy", StatusOutOfMemory);
    return nullptr;
  }
  std::memcpy(copy, buffer, length + 1);
  return copy;
}

Status ShapeImpl::setName(const char* name) {
  // Announced ahead of the tests, so a refused name has also passed through beginModify, though
  // number_ and file_ are assigned only on a match.
  beginModify(1, 1, kUndoKindImage);
  DatabaseFacade* db = database();
  if (!db || db != current_database()) return StatusWrongDatabase;
  char wanted[kNameBufferSize];
  // A null name becomes an empty one and ends in StatusShapeNotFound. A longer name is cut to 249
  // characters, the same length at which each glyph name is ended below, so the two stay
  // comparable.
  copy_text_bounded(wanted, name ? name : "", kShapeNameLength);
  wanted[kShapeNameLength] = '\0';
  // Needed because the strcmp below is exact about case.
  upcase_in_place(wanted);
  if (!wanted[0] || !g_shape_entity_services.glyph_range || !g_shape_entity_services.glyph_name)
    return StatusShapeNotFound;
  DbObjectFacade* table = nullptr;
  const Status opened = db->textStyleTable(&table, 0);
  if (opened != StatusOk || !table) {
    TR_REPORT_STATUS("shape name: text-style table", opened != StatusOk ? opened : StatusNullObject);
    return StatusShapeNotFound;
  }
  TableIteratorFacade* it = nullptr;
  // The iterator reads the table: it stays open for the walk.
  const Status made = static_cast<TableFacade*>(table)->newIterator(&it, 1, 1);
  // The table is open by now, so this exit has to close it, unlike the one above.
  if (made != StatusOk || !it) {
    TR_REPORT_STATUS("shape name: table iterator", made != StatusOk ? made : StatusNullObject);
    table->close();
    return StatusShapeNotFound;
  }
  Status result = StatusShapeNotFound;
  // A record that cannot be opened is stepped over, and the test of result ends the walk at the
  // first match: of two files with the same glyph name, the earlier one in the table wins.
  for (; !it->done() && result != StatusOk; it->step(1, 1)) {
    ObjectId id;
    if (it->getRecordId(&id) != StatusOk) continue;
    DbObjectFacade* record = nullptr;
    const Status got = open_object(&record, id, 0, 0);
    // A refused open is passed over in silence; other failures are reported, and the search still
    // goes on.
    if (got == StatusOpenRefused) continue;
    if (got != StatusOk || !record) {
      TR_REPORT_STATUS("shape name: text-style record", got != StatusOk ? got : StatusNullObject);
      continue;
    }
    // Starts as an empty range, 0 to -1, for which the loop below would not run.
    int first = 0, last = -1;
    if (is_shape_file(record) && g_shape_entity_services.glyph_range(id, &first, &last) == 1) {
      char glyph[kNameBufferSize];
      // Numbers below 1 are not tried, so a range of 0 to 130 is walked from 1. The INT16_MAX
      // bound protects the cast to number_, and as the counter is an int it can step past 32767
      // without wrapping.
      for (int number = first > 1 ? first : 1; number <= last && number <= INT16_MAX; ++number) {
        if (g_shape_entity_services.glyph_name(id, number, glyph, sizeof glyph) != 1) continue;
        glyph[kShapeNameLength] = '\0';
        if (glyph[0] && std::strcmp(glyph, wanted) == 0) {
          number_ = static_cast<int16_t>(number);
          file_ = id;
          result = StatusOk;
          break;
        }
      }
    }
    // Reached on a match as well as on a miss, because the break leaves only the number loop. A
    // failed close is reported but does not change the result.
    const Status closed = record->close();
    if (closed != StatusOk) TR_REPORT_STATUS("shape name: closing the record", closed);
  }
  // The iterator goes before the table it reads is closed.
  delete_runtime_object(it);
  table->close();
  return result;
}

Status ShapeImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  // (wx, wy) is the width edge of the cell and (hx, hy) the height edge, both in the plane. With
  // rotation 0, width factor 2, size 3 and position (1, 1) the corners are (1, 1), (3, 1), (3, 4)
  // and (1, 4). The obliquing angle does not enter the box.
  const double wx = std::cos(rotation_) * width_factor_, wy = std::sin(rotation_) * width_factor_;
  const double hx = std::cos(rotation_ + kShapeHeightAngle) * size_, hy = std::sin(rotation_ + kShapeHeightAngle) * size_;
  const Point3d corners[4] = {position_, Point3d(position_.x + wx, position_.y + wy, position_.z),
                              Point3d(position_.x + wx + hx, position_.y + wy + hy, position_.z),
                              Point3d(position_.x + hx, position_.y + hy, position_.z)};
  // Each corner is a copy because the conversion to world coordinates works in place.
  for (Point3d c : corners) {
    plane_to_world_point(normal_, &c);
    extents_add_point(c, out);
  }
  if (thickness_ != 0.0) {
    // Both box corners are copied before the box grows, since the first added point may already
    // move out->min or out->max. A flat box at z = 0 with thickness 5 and normal (0, 0, 1) gains
    // points at z = 5 and so spans 0 to 5.
    const Point3d low(out->min[0], out->min[1], out->min[2]), high(out->max[0], out->max[1], out->max[2]);
    extents_add_point(Point3d(low.x + thickness_ * normal_.x, low.y + thickness_ * normal_.y, low.z + thickness_ * normal_.z), out);
    extents_add_point(
        Point3d(high.x + thickness_ * normal_.x, high.y + thickness_ * normal_.y, high.z + thickness_ * normal_.z), out);
  }
  return StatusOk;
}

Status ShapeImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // One size and one rotation cannot describe a skewed or unevenly scaled cell, hence the refusal
  // before any field is written.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // The rotation travels as a unit direction in world space. It is lifted with the old normal, so
  // this has to happen before normal_ is replaced.
  Point3d direction(std::cos(rotation_), std::sin(rotation_), 0.0);
  plane_to_world_point(normal_, &direction);
  direction.transformBy(matrix);
  // The image of the world origin; subtracting it from the moved direction below takes out the
  // matrix's translation.
  Point3d origin;
  origin.transformBy(matrix);
  Point3d world = position_;
  plane_to_world_point(normal_, &world);
  world.transformBy(matrix);
  Vector3d moved;
  // From here on normal_ is the new normal: direction and world had to be lifted with the old one,
  // while position_ and along are taken into the new plane.
  normal_ = *transformed_normal(&moved, matrix, normal_);
  position_ = world;
  world_to_plane_point(normal_, &position_);
  // The turned direction as seen in the new plane.
  Point3d along(direction.x - origin.x, direction.y - origin.y, direction.z - origin.z);
  Point3d zero;
  world_to_plane_point(normal_, &along);
  world_to_plane_point(normal_, &zero);
  // The new angle is measured in the new plane: a difference of (0, 1) gives atan2(1, 0) = pi/2.
  double rotation = math_atan2(along.y - zero.y, along.x - zero.x);
  if (std::fabs(thickness_) > kShapeSmallTolerance) thickness_ = matrix_scale_factor(matrix, thickness_);
  if (std::fabs(size_) > kShapeSmallTolerance) size_ = matrix_scale_factor(matrix, size_);
  if (std::fabs(width_factor_) > kShapeSmallTolerance) width_factor_ = matrix_scale_factor(matrix, width_factor_);
  if (matrix.scaleFactor() < kShapeMirrorLimit) {
    // Half a turn and a negated factor cancel along the width, as cos(r + pi) * -w = cos(r) * w,
    // so the width edge keeps its direction and only the height edge is reversed.
    rotation += kShapeMirrorAngle;
    width_factor_ = -width_factor_;
  }
  rotation_ = std::isfinite(rotation) ? normalize_angle(rotation) : rotation;
  return StatusOk;
}

int ShapeImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  // The plane position is split: x and y go to text_point and z to elevation. loadFromCoreRecord
  // joins them again.
  record.text_point = Point3{position_.x, position_.y, 0.0};
  record.elevation = position_.z;
  record.text_height = size_;
  record.text_rotation = rotation_;
  record.width_factor = width_factor_;
  record.oblique_angle = oblique_;
  record.shape_number = number_;
  const int16_t index = core_table_index_of_id(file_, kCoreTableTextStyle);
  record.shape_style = index;
  record.text_style = index;
  record.thickness = thickness_;
  record.extrusion = normal_.toVector3();
  // An erased shape is marked by the negated type, -4 instead of 4, and the caller gets the same
  // value back.
  record.type = isErased() ? static_cast<int16_t>(-kCoreShape) : kCoreShape;
  return record.type;
}

Status ShapeImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  // Leaves before any shape field is overwritten when the common part fails.
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  position_ = Point3d(record.text_point.x, record.text_point.y, record.elevation);
  size_ = record.text_height;
  rotation_ = record.text_rotation;
  width_factor_ = record.width_factor;
  oblique_ = record.oblique_angle;
  number_ = record.shape_number;
  // The record holds a table index, which means something only within one database: the shape's
  // own, or the current one while the shape has none.
  file_ = core_id_of_table_index(record.shape_style, kCoreTableTextStyle, database() ? database() : current_database());
  thickness_ = record.thickness;
  normal_ = Vector3d::fromVector3(record.extrusion);
  return StatusOk;
}

Status ShapeImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // An id-mapping pass is concerned with references alone, so the reader and the writer both stop
  // after file_ and have to agree on that.
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->writeWeakRef(&file_);
    return filer->status();
  }
  // The order of these writes is the format; readBinaryBody reads the same sequence, so a change
  // here needs the same change there.
  const double p[3] = {position_.x, position_.y, position_.z};
  filer->writePoint3d(p);
  filer->writeReal(size_);
  filer->writeReal(rotation_);
  filer->writeReal(width_factor_);
  filer->writeReal(oblique_);
  filer->writeReal(thickness_);
  filer->writeInt16(number_);
  filer->writeWeakRef(&file_);
  const double n[3] = {normal_.x, normal_.y, normal_.z};
  filer->writeVector3d(n);
  return filer->status();
}

Status ShapeImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->readWeakRef(&file_);
    return filer->status();
  }
  // Every field is read before any is kept: a cut or damaged image leaves the shape as it was.
  double reals[11] = {};  // position, size, rotation, width factor, oblique, thickness, normal
  int16_t number = 0;
  ObjectId file;
  filer->readPoint3d(reals);
  // Slots 3 to 7 take size, rotation, width factor, oblique and thickness; 0 to 2 hold the
  // position and 8 to 10 the normal.
  for (int i = 3; i < 8; ++i) filer->readReal(reals + i);
  filer->readInt16(&number);
  filer->readWeakRef(&file);
  filer->readVector3d(reals + 8);
  if (filer->status() != StatusOk) return filer->status();
  // A single NaN or infinity among the eleven values refuses the whole image.
  for (double v : reals)
    if (!std::isfinite(v)) return StatusInvalidInput;
  position_ = Point3d::fromXyz(reals);
  size_ = reals[3];
  rotation_ = reals[4];
  width_factor_ = reals[5];
  oblique_ = reals[6];
  thickness_ = reals[7];
  number_ = number;
  file_ = file;
  normal_ = Vector3d::fromXyz(reals + 8);
  return StatusOk;
}

Status ShapeImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kShapeSubclassMarker);
  // Thickness ignores the every flag: a zero is left out even when every value is filed.
  if (thickness_ != 0.0) filer->writeReal(kGroupThickness, thickness_, -1);
  const double p[3] = {position_.x, position_.y, position_.z};
  filer->writePoint3d(kGroupPosition, p, -1);
  filer->writeReal(kGroupSize, size_, -1);
  char glyph[kNameBufferSize] = "";
  if (!file_.isNull()) {
    DbObjectFacade* record = nullptr;
    const Status opened = open_object(&record, file_, 0, 0);
    // A file reference that cannot be opened ends the write with that status, after the marker,
    // position and size have already gone out.
    if (opened != StatusOk || !record) return opened != StatusOk ? opened : StatusNullObject;
    glyphName(glyph, sizeof glyph);
    record->close();
  }
  // Exactly one of name and number is written; an empty glyph text is the sign that no name was
  // found.
  if (glyph[0]) filer->writeText(kGroupName, glyph);
  else filer->writeInt16(kGroupNumber, number_);
  if (every || rotation_ != 0.0) filer->writeReal(kGroupRotation, rotation_, -1);
  // The omitted value is 1, not the 0 a new shape starts with, so an untouched shape does write
  // this group.
  if (every || width_factor_ != 1.0) filer->writeReal(kGroupWidthFactor, width_factor_, -1);
  if (every || oblique_ != 0.0) filer->writeReal(kGroupOblique, oblique_, -1);
  if (every || !is_default_normal(normal_)) {
    const double n[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(kGroupNormal, n, -1);
  }
  return filer->status();
}

// The tagged form of a shape enters through the current-entity record.
Status ShapeImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

// ---- The facade ---------------------------------------------------------------------------

ShapeFacade::ShapeFacade() : EntityFacade(0) {
  // Without memory the facade stays without an implementation; its methods then return
  // StatusNullObject, 0.0 or null, or leave the out argument unwritten.
  void* memory = object_alloc(sizeof(ShapeImpl));
  if (memory) bind_impl(this, new (memory) ShapeImpl(this));
}

RuntimeClass* ShapeFacade::isA() const { return g_shape_class_desc; }

ShapeImpl* ShapeFacade::shapeImpl() const { return static_cast<ShapeImpl*>(heldImpl()); }

Point3d* ShapeFacade::position(Point3d* out) const { return shapeImpl() ? shapeImpl()->position(out) : out; }
Status ShapeFacade::setPosition(const Point3d& point) {
  return shapeImpl() ? shapeImpl()->setPosition(point) : StatusNullObject;
}
// A result of 0.0 may be a real size of 0 or a facade without an implementation; setSize tells the
// two apart by its status.
double ShapeFacade::size() const { return shapeImpl() ? shapeImpl()->size() : 0.0; }
Status ShapeFacade::setSize(double size) { return shapeImpl() ? shapeImpl()->setSize(size) : StatusNullObject; }
// The implementation's copy is of the module heap; the caller of the facade frees texts of the
// interface string heap.
char* ShapeFacade::name() const {
  if (!shapeImpl()) return nullptr;
  char* module_copy = shapeImpl()->name();
  if (!module_copy) return nullptr;
  char* copy = nullptr;
  const Status status = duplicate_interface_string(module_copy, &copy);
  if (status != StatusOk) TR_REPORT_STATUS("shape name copy", status);
  // Released on both outcomes, since the module copy served only as the source of the duplicate.
  module_free(module_copy);
  return copy;
}
Status ShapeFacade::setName(const char* name) { return shapeImpl() ? shapeImpl()->setName(name) : StatusNullObject; }
double ShapeFacade::rotation() const { return shapeImpl() ? shapeImpl()->rotation() : 0.0; }
Status ShapeFacade::setRotation(double rotation) {
  return shapeImpl() ? shapeImpl()->setRotation(rotation) : StatusNullObject;
}
double ShapeFacade::widthFactor() const { return shapeImpl() ? shapeImpl()->widthFactor() : 0.0; }
Status ShapeFacade::setWidthFactor(double factor) {
  return shapeImpl() ? shapeImpl()->setWidthFactor(factor) : StatusNullObject;
}
double ShapeFacade::obliqueAngle() const { return shapeImpl() ? shapeImpl()->oblique() : 0.0; }
Status ShapeFacade::setObliqueAngle(double angle) {
  return shapeImpl() ? shapeImpl()->setOblique(angle) : StatusNullObject;
}
double ShapeFacade::thickness() const { return shapeImpl() ? shapeImpl()->thickness() : 0.0; }
Status ShapeFacade::setThickness(double thickness) {
  return shapeImpl() ? shapeImpl()->setThickness(thickness) : StatusNullObject;
}
Vector3d* ShapeFacade::normal(Vector3d* out) const { return shapeImpl() ? shapeImpl()->normal(out) : out; }
Status ShapeFacade::setNormal(const Vector3d& normal) {
  return shapeImpl() ? shapeImpl()->setNormal(normal) : StatusNullObject;
}

RuntimeObject* create_shape_facade() { return create_entity_facade<ShapeFacade, ShapeImpl>(); }

}  // namespace tracery
