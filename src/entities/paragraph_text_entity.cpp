#include "entities/paragraph_text_entity.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/table_facade.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/text_entity.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "store/check_report.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "store/typed_values.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kParagraphTextSubclassMarker = "ParagraphText";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupLastPiece = 1;
constexpr int16_t kGroupPiece = 3;
constexpr int16_t kGroupStyle = 7;
constexpr int16_t kGroupLocation = 10;
constexpr int16_t kGroupDirection = 11;
constexpr int16_t kGroupHeight = 40;
constexpr int16_t kGroupWidth = 41;
constexpr int16_t kGroupRotation = 50;
constexpr int16_t kGroupAttachment = 71;
constexpr int16_t kGroupDrawingDirection = 72;
constexpr int16_t kGroupNormal = 210;
// A tagged record with a group the text does not know.
constexpr Status kStatusUnknownGroup = 50;

// A mirrored text whose angle lies strictly between these reads backwards: its direction is
// turned round and its attachment's columns swapped; any other has its rows swapped.
constexpr double kBackwardsLow = kPi / 2.0;
constexpr double kBackwardsHigh = 3.0 * kPi / 2.0;

bool point_is_valid(const Point3d& p) { return real_is_valid(p.x) && real_is_valid(p.y) && real_is_valid(p.z); }
bool vector_is_valid(const Vector3d& v) { return real_is_valid(v.x) && real_is_valid(v.y) && real_is_valid(v.z); }
bool is_unit(const Vector3d& v) { return vector_is_valid(v) && std::fabs(v.length() - 1.0) <= 1e-10; }

DatabaseFacade* database_of(const ParagraphTextImpl* text) {
  return text->database() ? text->database() : current_database();
}

// The first record of the text-style table.
ObjectId first_text_style(DatabaseFacade* db) { return db ? core_id_of_table_index(0, kCoreTableTextStyle, db) : ObjectId(); }

}  // namespace

ParagraphTextImpl::ParagraphTextImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

void ParagraphTextImpl::checkOpen() const {
  if (!isOpen()) check_call_result("paragraph text open", __FILE__, __LINE__, status_text(StatusNotOpen));
}
ParagraphTextImpl::ParagraphTextImpl(DbObjectFacade* facade, BuiltForReading)
    : EntityImpl(facade, BuiltForReading{}) {}

ParagraphFrame ParagraphTextImpl::frame() const {
  ParagraphFrame f;
  f.location = location_;
  f.normal = normal_;
  f.direction = direction_;
  f.width = width_;
  f.height = height_;
  f.attachment = attachment_;
  f.drawing_direction = drawing_direction_;
  return f;
}

int ParagraphTextImpl::relayout() {
  ParagraphFrame f = frame();
  text_.setColour(colourIndex());
  const int errors = relayout_paragraph(text_, f, &layout_height_, &layout_width_);
  width_ = f.width;
  return errors;
}

// ---- Accessors ------------------------------------------------------------------------------

Point3d* ParagraphTextImpl::location(Point3d* out) const {
  checkOpen();
  *out = location_;
  return out;
}
Status ParagraphTextImpl::setLocation(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  location_ = point;
  return StatusOk;
}
Vector3d* ParagraphTextImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = normal_;
  return out;
}
Status ParagraphTextImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  normal_ = normal.normal();
  setRotationAngle(0.0);
  return StatusOk;
}
Vector3d* ParagraphTextImpl::direction(Vector3d* out) const {
  checkOpen();
  *out = direction_;
  return out;
}
Status ParagraphTextImpl::setDirection(const Vector3d& direction) {
  beginModify(1, 1, kUndoKindImage);
  direction_ = direction.normal();
  return StatusOk;
}

// Provisional: the angle is measured in the plane's own frame (the arbitrary-axis rule of the
// normal) until the current coordinate system's frame is handed to the entities.
double ParagraphTextImpl::rotation() const {
  checkOpen();
  const Vector3d x = normal_.perpendicular(), y = normal_.cross(x);
  const double angle = std::atan2(direction_.dot(y), direction_.dot(x));
  return normalize_angle(angle);
}
void ParagraphTextImpl::setRotationAngle(double angle) {
  const Vector3d x = normal_.perpendicular(), y = normal_.cross(x);
  direction_ = (x.times(std::cos(angle)) + y.times(std::sin(angle))).normal();
}
Status ParagraphTextImpl::setRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  setRotationAngle(angle);
  relayout();
  return StatusOk;
}
double ParagraphTextImpl::width() const {
  checkOpen();
  return width_;
}
Status ParagraphTextImpl::setWidth(double width) {
  beginModify(1, 1, kUndoKindImage);
  width_ = width < 0.0 ? 0.0 : width;
  relayout();
  return StatusOk;
}
ObjectId* ParagraphTextImpl::textStyle(ObjectId* out) const {
  checkOpen();
  *out = text_.style();
  return out;
}
Status ParagraphTextImpl::setTextStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  text_.setStyle(style);
  relayout();
  return StatusOk;
}
double ParagraphTextImpl::height() const {
  checkOpen();
  return height_;
}
Status ParagraphTextImpl::setHeight(double height) {
  beginModify(1, 1, kUndoKindImage);
  if (!(height > 0.0)) return StatusOk;
  height_ = height;
  relayout();
  return StatusOk;
}
int ParagraphTextImpl::attachment() const {
  checkOpen();
  return attachment_;
}
Status ParagraphTextImpl::setAttachment(int attachment) {
  beginModify(1, 1, kUndoKindImage);
  attachment_ = attachment;
  relayout();
  return StatusOk;
}
int ParagraphTextImpl::drawingDirection() const {
  checkOpen();
  return drawing_direction_;
}
Status ParagraphTextImpl::setDrawingDirection(int direction) {
  beginModify(1, 1, kUndoKindImage);
  drawing_direction_ = direction;
  relayout();
  return StatusOk;
}

char* ParagraphTextImpl::contents() const {
  checkOpen();
  // The kept text holds the line breaks of the last layout; the copy is without them.
  std::string clean = text_.text() ? text_.text() : "";
  normalize_paragraph_text(clean.data());
  char* out = nullptr;
  if (replace_interface_string(clean.c_str(), &out) != StatusOk) TR_REPORT_STATUS("copy the contents", StatusOutOfMemory);
  return out;
}

// Provisional: character codes (the \U+ and \M+ forms) are kept as they stand until the code
// page conversion of the drawing is handed to the entities; a drawing in the local code page
// shows them through the glyph output all the same.
int ParagraphTextImpl::setContents(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  if (!text_.setText(text) || !text) return 0;
  return relayout();
}

double ParagraphTextImpl::layoutHeight() const {
  checkOpen();
  return layout_height_;
}
double ParagraphTextImpl::layoutWidth() const {
  checkOpen();
  return layout_width_;
}

void ParagraphTextImpl::boundaryPoints(Point3d out[4]) const {
  checkOpen();
  text_box_corners(frame(), layout_height_, layout_width_, out);
}

// ---- Entity operations ------------------------------------------------------------------------

Status ParagraphTextImpl::setSubclassDefaults(DatabaseFacade* database) {
  DatabaseImpl* impl = database ? database->databaseImpl() : nullptr;
  if (!impl) return StatusOk;
  if (text_.style().isNull()) {
    ObjectId style;
    impl->currentTextStyleId(&style);
    text_.setStyle(style);
  }
  if (!(height_ > 0.0)) height_ = impl->headerVariables()->textHeight();
  return StatusOk;
}

Status ParagraphTextImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  Point3d corners[4];
  text_box_corners(frame(), layout_height_, layout_width_, corners);
  for (const Point3d& p : corners) extents_add_point(p, out);
  return StatusOk;
}

// Provisional: the change is recorded as a whole image, not as the transform's partial record,
// until the undo recorder takes class records of the entities.
Status ParagraphTextImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  const MatrixAnalysis analysis(matrix);
  const double scale = std::fabs(analysis.scaleFactor());
  TR_ASSERT(scale > 0.0);
  location_.transformBy(matrix);
  normal_.transformBy(matrix);
  normal_.normalize();
  direction_.transformBy(matrix);
  direction_.normalize();
  if (analysis.mirrors()) {
    DatabaseFacade* db = database_of(this);
    const int mirror_text = g_text_entity_services.mirror_text ? g_text_entity_services.mirror_text(db) : 0;
    if (mirror_text) {
      normal_ = -normal_;
    } else {
      const double angle = normalize_angle(rotation());
      const int a = attachment_;
      if (angle > kBackwardsLow && angle < kBackwardsHigh) {
        direction_ = -direction_;
        if (a == 1 || a == 4 || a == 7) attachment_ = a + 2;
        else if (a == 3 || a == 6 || a == 9) attachment_ = a - 2;
      } else {
        if (a >= 1 && a <= 3) attachment_ = a + 6;
        else if (a >= 7 && a <= 9) attachment_ = a - 6;
      }
    }
  }
  if (scale > 0.0 && std::fabs(scale - 1.0) > 1e-12) {
    width_ *= scale;
    height_ *= scale;
    layout_width_ *= scale;
    layout_height_ *= scale;
  }
  return StatusOk;
}

Status ParagraphTextImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  checkOpen();
  if (!wraps()) {
    points->append(location_);
    return StatusOk;
  }
  Point3d corners[4];
  text_box_corners(frame(), layout_height_, layout_width_, corners);
  for (const Point3d& p : corners) points->append(p);
  if (attachment_ == 2 || attachment_ == 4 || attachment_ == 5 || attachment_ == 6 || attachment_ == 8)
    points->append(location_);
  return StatusOk;
}

Status ParagraphTextImpl::checkObject(const CheckReport* report) {
  const int fix = report && report->fixMode();
  if (fix) beginModify(1, 1, kUndoKindImage);
  else checkOpen();
  Status result = EntityImpl::checkObject(report);
  auto fault = [&](auto repair) {
    if (fix) {
      repair();
      result = StatusCheckFaultFixed;
    } else {
      result = StatusCheckFaultFound;
    }
  };
  if (!point_is_valid(location_)) fault([&] { location_ = Point3d(); });
  if (!is_unit(normal_)) fault([&] { normal_ = Vector3d(0.0, 0.0, 1.0); });
  if (!is_unit(direction_)) fault([&] { direction_ = Vector3d(1.0, 0.0, 0.0); });
  if (!real_is_valid(width_) || width_ < 0.0) fault([&] { width_ = 0.0; });
  DbObjectFacade* style = nullptr;
  if (open_object(&style, text_.style(), 0, 0) != StatusOk || !style) {
    fault([&] { text_.setStyle(first_text_style(database_of(this))); });
  } else {
    style->close();
  }
  if (!real_is_valid(height_) || !(height_ > 0.0)) {
    fault([&] {
      DatabaseImpl* db = database_of(this) ? database_of(this)->databaseImpl() : nullptr;
      height_ = db ? db->headerVariables()->textHeight() : 1.0;
    });
  }
  if (attachment_ < 1 || attachment_ > 9) fault([&] { attachment_ = 1; });
  if (drawing_direction_ < 1 || drawing_direction_ > 4) fault([&] { drawing_direction_ = 1; });
  if (!real_is_valid(layout_height_) || layout_height_ < 0.0 || !real_is_valid(layout_width_) || layout_width_ < 0.0) {
    if (!fix) return StatusCheckFaultFound;
    relayout();
    return StatusCheckFaultFixed;
  }
  return result;
}

// ---- Filing ---------------------------------------------------------------------------------

Status ParagraphTextImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  const ObjectId style = text_.style();
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->writeWeakRef(&style);
    return filer->status();
  }
  const double location[3] = {location_.x, location_.y, location_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  filer->writePoint3d(location);
  filer->writeVector3d(normal);
  filer->writeVector3d(direction);
  filer->writeReal(width_);
  filer->writeWeakRef(&style);
  filer->writeReal(height_);
  filer->writeInt32(attachment_);
  filer->writeInt32(drawing_direction_);
  filer->writeReal(layout_height_);
  filer->writeReal(layout_width_);
  std::string clean = text_.text() ? text_.text() : "";
  normalize_paragraph_text(clean.data());
  filer->writeString(clean.c_str());
  return filer->status();
}

Status ParagraphTextImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  ObjectId style;
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->readWeakRef(&style);
    text_.setStyle(style);
    return filer->status();
  }
  // Every field is read before any is kept: a cut image leaves the text as it was.
  double location[3] = {}, normal[3] = {0.0, 0.0, 1.0}, direction[3] = {1.0, 0.0, 0.0};
  double width = 0.0, height = 0.0, layout_height = 0.0, layout_width = 0.0;
  int32_t attachment = 1, drawing_direction = 1;
  char* contents = nullptr;
  filer->readPoint3d(location);
  filer->readVector3d(normal);
  filer->readVector3d(direction);
  filer->readReal(&width);
  filer->readWeakRef(&style);
  filer->readReal(&height);
  filer->readInt32(&attachment);
  filer->readInt32(&drawing_direction);
  filer->readReal(&layout_height);
  filer->readReal(&layout_width);
  filer->readString(&contents);
  if (filer->status() != StatusOk) {
    module_free(contents);
    return filer->status();
  }
  location_ = Point3d::fromXyz(location);
  normal_ = Vector3d::fromXyz(normal);
  direction_ = Vector3d::fromXyz(direction);
  width_ = width < 0.0 ? 0.0 : width;
  text_.setStyle(style);
  height_ = height;
  attachment_ = attachment;
  drawing_direction_ = drawing_direction;
  layout_height_ = layout_height;
  layout_width_ = layout_width;
  const bool kept = text_.setText(contents ? contents : "");
  module_free(contents);
  return kept ? StatusOk : StatusOutOfMemory;
}

Status ParagraphTextImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kParagraphTextSubclassMarker);
  const double location[3] = {location_.x, location_.y, location_.z};
  filer->writePoint3d(kGroupLocation, location, -1);
  filer->writeReal(kGroupHeight, height_, -1);
  filer->writeReal(kGroupWidth, width_, -1);
  filer->writeInt16(kGroupAttachment, static_cast<int16_t>(attachment_));
  filer->writeInt16(kGroupDrawingDirection, static_cast<int16_t>(drawing_direction_));
  std::string clean = text_.text() ? text_.text() : "";
  normalize_paragraph_text(clean.data());
  clean.resize(std::strlen(clean.c_str()));
  size_t at = 0;
  while (clean.size() - at > kParagraphTextPiece) {
    filer->writeText(kGroupPiece, clean.substr(at, kParagraphTextPiece).c_str());
    at += kParagraphTextPiece;
  }
  filer->writeText(kGroupLastPiece, clean.c_str() + at);
  const ObjectId style = text_.style();
  if (!style.isNull()) {
    DbObjectFacade* record = nullptr;
    const Status opened = open_object(&record, style, 0, 0);
    if (opened != StatusOk || !record) return opened != StatusOk ? opened : StatusNullObject;
    Status result = StatusOk;
    if (every || core_table_index_of_id(style, kCoreTableTextStyle) != 0) {
      char* name = nullptr;
      TableRecordImpl* impl = table_record_impl_of(record);
      result = impl ? impl->getName(&name) : StatusNullObject;
      if (result == StatusOk) filer->writeText(kGroupStyle, name ? name : "");
      if (name) module_free(name);
    }
    record->close();
    if (result != StatusOk) return result;
  }
  if (every || !(normal_.x == 0.0 && normal_.y == 0.0 && normal_.z == 1.0)) {
    const double normal[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  if (every || !(direction_.x == 1.0 && direction_.y == 0.0 && direction_.z == 0.0)) {
    const double direction[3] = {direction_.x, direction_.y, direction_.z};
    filer->writeVector3d(kGroupDirection, direction, -1);
  }
  return filer->status();
}

Status ParagraphTextImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kParagraphTextSubclassMarker)) return filer->status();
  DatabaseFacade* db = database_of(this);
  DatabaseImpl* db_impl = db ? db->databaseImpl() : nullptr;
  const double current_height = db_impl ? db_impl->headerVariables()->textHeight() : 1.0;
  ObjectId current_style;
  if (db_impl) db_impl->currentTextStyleId(&current_style);
  beginModify(1, 1, kUndoKindImage);
  std::string contents;  // every piece joined, however long
  ObjectId style = first_text_style(db);
  bool unknown = false;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == 0 || pair.code == -9999 || pair.code == kGroupMarker) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupLastPiece:
      case kGroupPiece: contents += pair.value.text ? pair.value.text : ""; break;
      case kGroupStyle: {
        ObjectId found = current_style;
        DbObjectFacade* opened = nullptr;
        if (pair.value.text && *pair.value.text && db && db->textStyleTable(&opened, 0) == StatusOk && opened) {
          if (auto* table = dynamic_cast<TableFacade*>(opened)) {
            ObjectId id;
            if (table->getIdByName(pair.value.text, &id, 0) == StatusOk && !id.isNull()) found = id;
          }
          opened->close();
        }
        style = found;
        break;
      }
      case kGroupLocation: {
        const Point3d p = Point3d::fromXyz(pair.value.point);
        location_ = point_is_valid(p) ? p : Point3d();
        break;
      }
      case kGroupDirection: {
        const Vector3d d = Vector3d::fromXyz(pair.value.point);
        direction_ = (vector_is_valid(d) ? d : Vector3d(1.0, 0.0, 0.0)).normal();
        break;
      }
      case kGroupHeight:
        height_ = real_is_valid(pair.value.real) && pair.value.real > 0.0 ? pair.value.real : current_height;
        break;
      case kGroupWidth:
        width_ = real_is_valid(pair.value.real) && pair.value.real >= 0.0 ? pair.value.real : 0.0;
        break;
      case kGroupRotation: setRotationAngle(pair.value.real); break;
      case kGroupAttachment: attachment_ = pair.value.int16; break;
      case kGroupDrawingDirection: drawing_direction_ = pair.value.int16; break;
      case kGroupNormal: {
        const Vector3d n = Vector3d::fromXyz(pair.value.point);
        normal_ = (vector_is_valid(n) ? n : Vector3d(0.0, 0.0, 1.0)).normal();
        setRotationAngle(0.0);
        break;
      }
      default: unknown = true; break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  text_.setStyle(style);
  if (!text_.setText(contents.empty() ? nullptr : contents.c_str())) return StatusOutOfMemory;
  relayout();
  return unknown ? kStatusUnknownGroup : StatusOk;
}

// ---- The facade ---------------------------------------------------------------------------

ParagraphTextFacade::ParagraphTextFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(ParagraphTextImpl));
  if (memory) bind_impl(this, new (memory) ParagraphTextImpl(this));
}

RuntimeClass* ParagraphTextFacade::isA() const { return g_paragraph_text_class_desc; }

ParagraphTextImpl* ParagraphTextFacade::paragraphTextImpl() const {
  return static_cast<ParagraphTextImpl*>(heldImpl());
}

RuntimeObject* create_paragraph_text_facade() {
  return create_entity_facade<ParagraphTextFacade, ParagraphTextImpl>();
}

}  // namespace tracery
