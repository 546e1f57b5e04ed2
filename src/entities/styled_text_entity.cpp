#include "entities/styled_text_entity.h"

#include <cmath>
#include <cstring>
#include <new>

#include "entities/entity_facade_making.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kStyledTextSubclassMarker = "StyledText";
StyledTextHooks g_styled_text_hooks;

namespace {
constexpr int16_t kGroupMarker = 100, kGroupText = 1, kGroupStyle = 3, kGroupLocation = 10, kGroupDirection = 11;
constexpr int16_t kGroupNormal = 210;
constexpr Status kStatusUnexpectedGroup = 50;
}  // namespace

void reset_styled_text_state() { g_styled_text_hooks = StyledTextHooks{}; }
TR_REGISTER_STATE_RESET(reset_styled_text_state, kResetRankEntities)

int next_box_text(const std::string& row, size_t* cursor, std::string* out) {
  out->clear();
  size_t at = *cursor;
  while (at < row.size()) {
    if (row.compare(at, 3, kStyledTextBoxCode) == 0) {
      *cursor = at + 3;
      return 1;
    }
    // Any other percent code passes through whole: "%x" as two characters, "%%x" as three.
    if (row[at] == '%' && at + 1 < row.size()) {
      const size_t length = row[at + 1] == '%' && at + 2 < row.size() ? 3 : 2;
      out->append(row, at, length);
      at += length;
      continue;
    }
    out->push_back(row[at++]);
  }
  *cursor = at;
  return 0;
}

StyledTextImpl::StyledTextImpl(DbObjectFacade* facade) : EntityImpl(facade) {
  if (g_styled_text_hooks.current_style) style_ = g_styled_text_hooks.current_style();
}
StyledTextImpl::StyledTextImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

void StyledTextImpl::setDimensionStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  style_ = style;
}
void StyledTextImpl::setTextStyleIndex(int16_t index) {
  beginModify(1, 1, kUndoKindImage);
  text_style_ = index;
}
void StyledTextImpl::setHeight(double height) {
  beginModify(1, 1, kUndoKindImage);
  height_ = height;
}
void StyledTextImpl::setGap(double gap) {
  beginModify(1, 1, kUndoKindImage);
  gap_ = gap;
}
void StyledTextImpl::setLocation(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  location_ = point;
}
void StyledTextImpl::setOrientation(const Vector3d& normal, const Vector3d& direction) {
  beginModify(1, 1, kUndoKindImage);
  TR_ASSERT(normal.isPerpendicularTo(direction));
  normal_ = normal;
  direction_ = direction;
}
Status StyledTextImpl::setContents(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  text_ = text ? text : "";
  return StatusOk;
}

int StyledTextImpl::rowText(int n, std::string* out) const {
  out->clear();
  if (n < 0) return 0;
  size_t at = 0;
  for (int skipped = 0; skipped < n; ++skipped) {
    const size_t next = text_.find(kStyledTextRowSeparator, at);
    if (next == std::string::npos) return 0;
    at = next + 1;
  }
  const size_t end = text_.find(kStyledTextRowSeparator, at);
  *out = text_.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return out->empty() ? 0 : 1;
}

int StyledTextImpl::boxCount(int n) const {
  std::string row;
  if (!rowText(n, &row)) return 0;
  int count = 0;
  size_t cursor = 0;
  std::string box;
  for (int more = 1; more;) {
    more = next_box_text(row, &cursor, &box);
    if (box != kStyledTextSkippedBox) ++count;
  }
  return count;
}

int StyledTextImpl::sharesSymbol() const {
  std::string first, second;
  if (!rowText(0, &first) || !rowText(1, &second)) return 0;
  if (first.size() < kStyledTextSymbolLength || second.size() < kStyledTextSymbolLength) return 0;
  return first.compare(0, kStyledTextSymbolLength, second, 0, kStyledTextSymbolLength) == 0 ? 1 : 0;
}

Status StyledTextImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  location_.transformBy(matrix);
  Vector3d n = normal_, d = direction_;
  n.transformBy(matrix);
  d.transformBy(matrix);
  if (!n.isZeroLength()) normal_ = n.normal();
  if (!d.isZeroLength()) direction_ = d.normal();
  return StatusOk;
}

Status StyledTextImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  filer->writeInt16(text_style_);
  filer->writeWeakRef(&style_);
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->writeReal(height_);
  filer->writeReal(gap_);
  const double location[3] = {location_.x, location_.y, location_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  filer->writePoint3d(location);
  filer->writeVector3d(direction);
  filer->writeVector3d(normal);
  filer->writeString(text_.c_str());
  return filer->status();
}

Status StyledTextImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  int16_t text_style = 0;
  ObjectId style;
  filer->readInt16(&text_style);
  filer->readWeakRef(&style);
  if (filer->kind() == kSerializerKindIdMapping) {
    style_ = style;
    return filer->status();
  }
  double height = 0.0, gap = 0.0, location[3] = {}, direction[3] = {}, normal[3] = {};
  filer->readReal(&height);
  filer->readReal(&gap);
  filer->readPoint3d(location);
  filer->readVector3d(direction);
  filer->readVector3d(normal);
  char* text = nullptr;
  filer->readString(&text);
  if (filer->status() != StatusOk) {
    module_free(text);
    return filer->status();
  }
  text_style_ = text_style;
  style_ = style;
  height_ = height;
  gap_ = gap;
  location_ = Point3d::fromXyz(location);
  direction_ = Vector3d::fromXyz(direction);
  normal_ = Vector3d::fromXyz(normal);
  text_ = text ? text : "";
  module_free(text);
  return StatusOk;
}

Status StyledTextImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kStyledTextSubclassMarker);
  DbObjectFacade* record = nullptr;
  const Status opened = open_object(&record, style_, 0, 0);
  if (opened != StatusOk) return opened;
  char* name = nullptr;
  TableRecordImpl* impl = table_record_impl_of(record);
  const Status named = impl ? impl->getName(&name) : StatusWrongClass;
  record->close();
  if (named != StatusOk) return named;
  filer->writeText(kGroupStyle, name);
  module_free(name);
  const double location[3] = {location_.x, location_.y, location_.z};
  filer->writePoint3d(kGroupLocation, location, -1);
  filer->writeText(kGroupText, text_.c_str());
  const bool all = filer->fileEveryValue() != 0;
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  if (all || normal_.notEqual(Vector3d(0.0, 0.0, 1.0))) filer->writeVector3d(kGroupNormal, normal, -1);
  if (all || direction_.notEqual(Vector3d(1.0, 0.0, 0.0))) filer->writeVector3d(kGroupDirection, direction, -1);
  return filer->status();
}

Status StyledTextImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kStyledTextSubclassMarker)) return filer->status();
  beginModify(1, 1, kUndoKindImage);
  Status result = StatusOk;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupText: text_ = pair.value.text ? pair.value.text : ""; break;
      case kGroupStyle: {
        ObjectId found;
        DbObjectFacade* table = nullptr;
        DatabaseFacade* db = database();
        if (db && pair.value.text && database_impl_of(db)->dimensionStyleTable(&table, 0) == StatusOk) {
          if (table_impl_of(table)->getIdByName(pair.value.text, &found, 0, 0) != StatusOk) found = ObjectId();
          table->close();
        }
        if (found.isNull() && g_styled_text_hooks.current_style) found = g_styled_text_hooks.current_style();
        style_ = found;
        break;
      }
      case kGroupLocation: location_ = Point3d::fromXyz(pair.value.point); break;
      case kGroupDirection: direction_ = Vector3d::fromXyz(pair.value.point); break;
      case kGroupNormal: normal_ = Vector3d::fromXyz(pair.value.point); break;
      default: result = kStatusUnexpectedGroup; break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  TR_ASSERT(normal_.isPerpendicularTo(direction_));
  needs_update_ = 1;
  return result;
}

StyledTextFacade::StyledTextFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(StyledTextImpl));
  if (memory) bind_impl(this, new (memory) StyledTextImpl(this));
}
StyledTextFacade::StyledTextFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) StyledTextImpl(this));
}
StyledTextFacade::StyledTextFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) StyledTextImpl(this, BuiltForReading{}));
}
RuntimeClass* StyledTextFacade::isA() const { return g_styled_text_class_desc; }
StyledTextImpl* StyledTextFacade::styledTextImpl() const { return static_cast<StyledTextImpl*>(heldImpl()); }

RuntimeObject* create_styled_text_facade() { return create_entity_facade<StyledTextFacade, StyledTextImpl>(); }

}  // namespace tracery
