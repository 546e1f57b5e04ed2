#include "entities/styled_text_entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/text_entity.h"
#include "model/objects/impl_dispatcher.h"
#include "model/values/core_record_services.h"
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

CountingStyledTextModule g_counting_styled_text_module;
StyledTextModule* g_styled_text_module = &g_counting_styled_text_module;

int CountingStyledTextModule::update(DbObjectFacade* object) {
  ++calls_;
  last_ = object;
  return kStyledTextModuleWord;
}

void reset_styled_text_state() {
  g_styled_text_hooks = StyledTextHooks{};
  g_counting_styled_text_module = CountingStyledTextModule{};
  g_styled_text_module = &g_counting_styled_text_module;
}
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
void StyledTextImpl::setTextColour(int16_t colour) {
  beginModify(1, 1, kUndoKindImage);
  text_colour_ = colour;
}
void StyledTextImpl::setFrameColour(int16_t colour) {
  beginModify(1, 1, kUndoKindImage);
  frame_colour_ = colour;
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

void StyledTextImpl::takeCurrentDimensionSettings() {
  beginModify(1, 1, kUndoKindImage);
  if (!g_styled_text_hooks.current_settings) return;
  StyledTextSettings settings;
  if (!g_styled_text_hooks.current_settings(style_, &settings)) return;
  if (settings.overrides) {
    const Status stored = setExtendedDataItems(settings.overrides);
    if (stored != StatusOk) check_call_result("setExtendedDataItems", __FILE__, __LINE__, status_text(stored));
    app_list_free(settings.overrides);
  }
  gap_ = settings.gap;
  height_ = settings.height;
  text_style_ = settings.text_style;
  text_colour_ = settings.text_colour;
  frame_colour_ = settings.frame_colour;
}

void StyledTextImpl::frameCorners(Point3dArray* out) const {
  const double side = 2.0 * kStyledTextBoxGapFactor * gap_;
  const double row_height = height_ + side;
  const ObjectId text_style = core_id_of_table_index(text_style_, kCoreTableTextStyle, database());
  double width = 0.0, height = 0.0;
  std::string row, box;
  for (int n = 0; rowText(n, &row) || (n == 0 && !text_.empty()); ++n) {
    double row_width = 0.0;
    size_t cursor = 0;
    for (int more = 1; more;) {
      more = next_box_text(row, &cursor, &box);
      if (box == kStyledTextSkippedBox) continue;
      TextBox measured;
      double text_width = 0.0;
      if (g_text_entity_services.measure &&
          g_text_entity_services.measure(box.c_str(), text_style, height_, 1.0, 0.0, 0, 0, &measured) == 0 &&
          measured.max_x >= measured.min_x)
        text_width = measured.max_x - measured.min_x;
      row_width += text_width + side;
    }
    width = std::max(width, row_width);
    height += row_height;
    if (text_.find(kStyledTextRowSeparator) == std::string::npos) break;
  }
  Vector3d along = direction_.isZeroLength() ? Vector3d(1.0, 0.0, 0.0) : direction_.normal();
  Vector3d up = normal_.cross(along);
  up = up.isZeroLength() ? Vector3d(0.0, 1.0, 0.0) : up.normal();
  const double first_row = text_.empty() ? 0.0 : row_height;
  const Point3d first = location_ + up.times(kStyledTextRowFactor * first_row);
  const Point3d second = first + along.times(width);
  const Point3d third = second - up.times(height);
  const Point3d fourth = first - up.times(height);
  if (!out->setLength(4)) return;
  (*out)[0] = first;
  (*out)[1] = second;
  (*out)[2] = third;
  (*out)[3] = fourth;
}

int StyledTextImpl::moduleOperation() {
  beginModify(1, 1, kUndoKindImage);
  return g_styled_text_module ? g_styled_text_module->update(publicObject()) : 0;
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
StyledTextFacade::StyledTextFacade(const char* text, const Point3d& position, const Vector3d& normal,
                                   const Vector3d& direction)
    : EntityFacade() {
  if (!text) return;
  void* memory = object_alloc(sizeof(StyledTextImpl));
  if (!memory) return;
  // The plain implementation is this facade's own: it goes before the framed text is bound.
  if (RuntimeObject* plain = heldImpl()) {
    bind_impl(this, nullptr);
    plain->deleteObject(1);
  }
  bind_impl(this, new (memory) StyledTextImpl(this));
  takeCurrentDimensionSettings();
  setText(text);
  setPosition(position);
  setNormalAndDirection(normal, direction);
}
RuntimeClass* StyledTextFacade::isA() const { return g_styled_text_class_desc; }
StyledTextImpl* StyledTextFacade::styledTextImpl() const {
  return dynamic_cast<StyledTextImpl*>(static_cast<PersistentObject*>(heldImpl()));
}

namespace {
StyledTextImpl* for_write(const StyledTextFacade* facade) {
  ImplDispatcher* d = get_impl_dispatcher();
  RuntimeObject* impl = d ? d->implForWrite(const_cast<StyledTextFacade*>(facade)) : facade->heldImpl();
  return impl ? dynamic_cast<StyledTextImpl*>(static_cast<PersistentObject*>(impl)) : nullptr;
}
}  // namespace

Status StyledTextFacade::setText(const char* text) {
  StyledTextImpl* impl = for_write(this);
  return impl ? impl->setContents(text) : StatusNullObject;
}
Status StyledTextFacade::setPosition(const Point3d& point) {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->setLocation(point);
  return StatusOk;
}
Status StyledTextFacade::takeCurrentDimensionSettings() {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->takeCurrentDimensionSettings();
  return StatusOk;
}
Point3d* StyledTextFacade::position(Point3d* out) const {
  StyledTextImpl* impl = for_write(this);
  if (impl) {
    const Point3d point = impl->location();
    *out = point;
  }
  return out;
}
Status StyledTextFacade::setNormalAndDirection(const Vector3d& normal, const Vector3d& direction) {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->setOrientation(normal, direction);
  return StatusOk;
}
Vector3d* StyledTextFacade::normal(Vector3d* out) const {
  if (StyledTextImpl* impl = for_write(this)) *out = impl->normal();
  return out;
}
Vector3d* StyledTextFacade::direction(Vector3d* out) const {
  if (StyledTextImpl* impl = for_write(this)) *out = impl->direction();
  return out;
}
Status StyledTextFacade::frameCorners(Point3dArray* out) const {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->frameCorners(out);
  return StatusOk;
}
double StyledTextFacade::frameWidth() const {
  Point3dArray corners(8);
  if (frameCorners(&corners) != StatusOk || corners.length() < 4) return 0.0;
  return corners[0].distanceTo(corners[1]);
}
double StyledTextFacade::frameHeight() const {
  Point3dArray corners(8);
  if (frameCorners(&corners) != StatusOk || corners.length() < 4) return 0.0;
  return corners[0].distanceTo(corners[3]);
}
Status StyledTextFacade::setDimensionStyleId(ObjectId style) {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->setDimensionStyle(style);
  return StatusOk;
}
ObjectId* StyledTextFacade::dimensionStyleId(ObjectId* out) const {
  if (StyledTextImpl* impl = for_write(this)) *out = impl->dimensionStyle();
  return out;
}
int StyledTextFacade::moduleOperation() {
  StyledTextImpl* impl = for_write(this);
  return impl ? impl->moduleOperation() : 0;
}

RuntimeObject* create_styled_text_facade() { return create_entity_facade<StyledTextFacade, StyledTextImpl>(); }

}  // namespace tracery
