#include "model/database/multi_line_style.h"

#include <cstring>
#include <new>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "foundation/base_services.h"
#include "foundation/text_utils.h"
#include "store/typed_values.h"
#include "foundation/messages.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "model/objects/object_heap.h"

namespace tracery {

const char* const kMultiLineStyleSubclassMarker = "MultiLineStyle";

namespace {

// Group codes of the tagged form.
constexpr int16_t kCodeName = 2;
constexpr int16_t kCodeDescription = 3;
constexpr int16_t kCodeLinetype = 6;
constexpr int16_t kCodeOffset = 49;
constexpr int16_t kCodeStartAngle = 51;
constexpr int16_t kCodeEndAngle = 52;
constexpr int16_t kCodeColour = 62;
constexpr int16_t kCodeFlags = 70;
constexpr int16_t kCodeElementCount = 71;
constexpr int16_t kCodeSubclass = 100;
// The tagged form's status for a style that is not complete.
constexpr Status kStatusBadTaggedData = 50;

// A catalogue text with one %s, or a bare %s when the catalogue has none.
const char* style_message(int id) {
  const char* text = lookup_message(kStyleMessageGroup, id);
  return format_has_one_conversion(text, 's') ? text : "%s";
}

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

// The group-coded form's bit for each bit of the flag word (fill and joints trade places, and
// so do the outer and inner arcs of each end).
struct FlagMapping {
  uint16_t in_memory;
  uint16_t filed;
};
constexpr FlagMapping kFiledFlags[] = {
    {kStyleFilled, 1},          {kStyleShowJoints, 2},     {kStyleStartLineCap, 16},  {kStyleStartInnerArcs, 32},
    {kStyleStartOuterArc, 64},  {kStyleEndLineCap, 256},   {kStyleEndInnerArcs, 512}, {kStyleEndOuterArc, 1024},
};

void store_bounded(char* field, int length, const char* text) { copy_text_bounded(field, text ? text : "", length); }

}  // namespace

uint16_t filed_style_flags(uint16_t flags) {
  uint16_t filed = 0;
  for (const FlagMapping& m : kFiledFlags)
    if (flags & m.in_memory) filed |= m.filed;
  return filed;
}

uint16_t style_flags_from_filed(uint16_t filed) {
  uint16_t flags = 0;
  for (const FlagMapping& m : kFiledFlags)
    if (filed & m.filed) flags |= m.in_memory;
  return flags;
}

RuntimeClass* MultiLineStyleElement::isA() const { return g_multi_line_style_element_class_desc; }

MultiLineStyleImpl* multi_line_style_impl_of(const DbObjectFacade* object) {
  return dynamic_cast<MultiLineStyleImpl*>(persistent_impl_of(object));
}

MultiLineStyleImpl* ImplDispatcher::createMultiLineStyle(DbObjectFacade* facade) {
  void* memory = object_alloc(sizeof(MultiLineStyleImpl));
  return memory ? new (memory) MultiLineStyleImpl(facade) : nullptr;
}

MultiLineStyleImpl::MultiLineStyleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}

MultiLineStyleImpl::~MultiLineStyleImpl() {
  deleteElements();
  object_delete(elements_);
}

void MultiLineStyleImpl::deleteElements() {
  for (int i = 0; i < count_; ++i) delete_runtime_object(elements_[i]);
  count_ = 0;
}

void MultiLineStyleImpl::checkReadable() const {
  if (!isOpen()) TR_REPORT_STATUS("multi-line style open", StatusNotOpen);
}

void MultiLineStyleImpl::announce() { beginModify(1, 1, kUndoKindImage); }

void MultiLineStyleImpl::initialize() {
  flags_ = 0;
  fillColour_ = 0;
  startAngle_ = kDefaultCapAngle;
  endAngle_ = kDefaultCapAngle;
  name_[0] = '\0';
  description_[0] = '\0';
  deleteElements();
}

Status MultiLineStyleImpl::setDescription(const char* text) {
  announce();
  store_bounded(description_, kStyleDescriptionLength, text);
  return StatusOk;
}

const char* MultiLineStyleImpl::description() const {
  checkReadable();
  return description_;
}

Status MultiLineStyleImpl::setName(const char* text) {
  announce();
  store_bounded(name_, kStyleNameLength, text);
  upcase_in_place(name_);
  return StatusOk;
}

const char* MultiLineStyleImpl::name() const {
  checkReadable();
  return name_;
}

void MultiLineStyleImpl::setFlag(uint16_t bit, int on) {
  announce();
  if (on)
    flags_ |= bit;
  else
    flags_ &= static_cast<uint16_t>(~bit);
}

int MultiLineStyleImpl::flag(uint16_t bit) const {
  checkReadable();
  return (flags_ & bit) ? 1 : 0;
}

Status MultiLineStyleImpl::setFillColour(int16_t colour) {
  announce();
  fillColour_ = colour;
  return StatusOk;
}

int16_t MultiLineStyleImpl::fillColour() const {
  checkReadable();
  return fillColour_;
}

Status MultiLineStyleImpl::setStartAngle(double angle) {
  announce();
  if (!(angle >= kMinCapAngle && angle <= kMaxCapAngle)) return StatusInvalidInput;
  startAngle_ = angle;
  return StatusOk;
}

double MultiLineStyleImpl::startAngle() const {
  checkReadable();
  return startAngle_;
}

Status MultiLineStyleImpl::setEndAngle(double angle) {
  announce();
  if (!(angle >= kMinCapAngle && angle <= kMaxCapAngle)) return StatusInvalidInput;
  endAngle_ = angle;
  return StatusOk;
}

double MultiLineStyleImpl::endAngle() const {
  checkReadable();
  return endAngle_;
}

// ---- Elements ---------------------------------------------------------------------------

int MultiLineStyleImpl::insertionIndex(double offset, bool after_equal) const {
  for (int i = 0; i < count_; ++i) {
    const double other = elements_[i]->offset;
    if (after_equal ? other < offset : other <= offset) return i;
  }
  return count_;
}

Status MultiLineStyleImpl::insertAt(int index, MultiLineStyleElement* element) {
  if (index < 0 || index > count_) return StatusInvalidInput;
  if (count_ >= capacity_) {
    const int grown = capacity_ ? capacity_ * 2 : 4;
    auto** block = static_cast<MultiLineStyleElement**>(object_new(sizeof(MultiLineStyleElement*) * grown));
    if (!block) return StatusOutOfMemory;
    if (count_) std::memcpy(block, elements_, sizeof(MultiLineStyleElement*) * count_);
    object_delete(elements_);
    elements_ = block;
    capacity_ = grown;
  }
  if (index < count_)
    std::memmove(elements_ + index + 1, elements_ + index, sizeof(MultiLineStyleElement*) * (count_ - index));
  elements_[index] = element;
  ++count_;
  return StatusOk;
}

Status MultiLineStyleImpl::addElementById(int* out_index, double offset, int16_t colour, ObjectId linetype) {
  announce();
  auto* element = new_runtime_object<MultiLineStyleElement>(offset, colour, linetype);
  if (!element) return StatusOutOfMemory;
  const int index = insertionIndex(offset, false);
  const Status status = insertAt(index, element);
  if (status != StatusOk) {
    delete_runtime_object(element);
    return status;
  }
  if (out_index) *out_index = index;
  return StatusOk;
}

Status MultiLineStyleImpl::removeElement(int index) {
  if (index < 0 || index >= count_) return StatusInvalidInput;
  announce();
  delete_runtime_object(elements_[index]);
  if (index < count_ - 1)
    std::memmove(elements_ + index, elements_ + index + 1, sizeof(MultiLineStyleElement*) * (count_ - 1 - index));
  --count_;
  return StatusOk;
}

int MultiLineStyleImpl::numElements() const {
  checkReadable();
  return count_;
}

Status MultiLineStyleImpl::setElementById(int* in_out_index, double offset, int16_t colour, ObjectId linetype) {
  if (!in_out_index) return StatusMissingArgument;
  const int index = *in_out_index;
  if (index < 0 || index >= count_) return StatusInvalidInput;
  announce();
  MultiLineStyleElement* element = elements_[index];
  const double old_offset = element->offset;
  element->offset = offset;
  element->colour = colour;
  element->linetype = linetype;
  if (offset == old_offset) return StatusOk;
  if (index < count_ - 1)
    std::memmove(elements_ + index, elements_ + index + 1, sizeof(MultiLineStyleElement*) * (count_ - 1 - index));
  --count_;
  // The table had room for the element a moment ago: this insertion cannot need to grow.
  const int moved_to = insertionIndex(offset, true);
  insertAt(moved_to, element);
  *in_out_index = moved_to;
  return StatusOk;
}

Status MultiLineStyleImpl::getElementById(int index, double* offset, int16_t* colour, ObjectId* linetype) const {
  checkReadable();
  if (index < 0 || index >= count_) {
    report_assertion("index >= 0 && index < numElements()", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const MultiLineStyleElement* element = elements_[index];
  if (offset) *offset = element->offset;
  if (colour) *colour = element->colour;
  if (linetype) *linetype = element->linetype;
  return StatusOk;
}

// ---- Filing -----------------------------------------------------------------------------

Status MultiLineStyleImpl::writeBinaryBody(Serializer* filer) {
  filer->writeString(name_);
  filer->writeString(description_);
  filer->writeInt16(static_cast<int16_t>(flags_));
  filer->writeInt16(fillColour_);
  filer->writeReal(startAngle_);
  filer->writeReal(endAngle_);
  int filed = count_;
  if (filed > kMaxFiledStyleElements) {
    report_assertion("numElements() <= kMaxFiledStyleElements", __FILE__, __LINE__);
    filed = kMaxFiledStyleElements;
  }
  filer->writeInt8(static_cast<int8_t>(filed));
  for (int i = 0; i < filed; ++i) {
    const MultiLineStyleElement* element = elements_[i];
    filer->writeReal(element->offset);
    filer->writeInt16(element->colour);
    filer->writeStrongRef(&element->linetype);
  }
  return filer->status();
}

Status MultiLineStyleImpl::readBinaryBody(Serializer* filer) {
  initialize();
  char* text = nullptr;
  if (filer->readString(&text) == StatusOk) {
    store_bounded(name_, kStyleNameLength, text);
    upcase_in_place(name_);
  }
  module_free(text);
  text = nullptr;
  if (filer->readString(&text) == StatusOk) store_bounded(description_, kStyleDescriptionLength, text);
  module_free(text);
  int16_t flags = 0;
  int8_t count = 0;
  filer->readInt16(&flags);
  filer->readInt16(&fillColour_);
  filer->readReal(&startAngle_);
  filer->readReal(&endAngle_);
  filer->readInt8(&count);
  flags_ = static_cast<uint16_t>(flags);
  if (filer->status() != StatusOk) return filer->status();
  if (count < 0) return filer->setStatus(StatusInvalidInput);
  for (int i = 0; i < count; ++i) {
    double offset = 0.0;
    int16_t colour = 0;
    ObjectId linetype;
    filer->readReal(&offset);
    filer->readInt16(&colour);
    filer->readStrongRef(&linetype);
    if (filer->status() != StatusOk) return filer->status();
    auto* element = new_runtime_object<MultiLineStyleElement>(offset, colour, linetype);
    // The filed table is in order already: each element goes to the end.
    if (!element || insertAt(count_, element) != StatusOk) {
      delete_runtime_object(element);
      report_assertion("element != nullptr", __FILE__, __LINE__);
      return filer->setStatus(StatusOutOfMemory);
    }
  }
  return filer->status();
}

}  // namespace tracery

namespace tracery {

// ---- Tagged form ------------------------------------------------------------------------

namespace {

// Opens the linetype table of the style's database, or of the current database when the style
// is in none: 124 without a database.
Status open_linetype_table(const MultiLineStyleImpl* style, DbObjectFacade** out) {
  *out = nullptr;
  DatabaseFacade* database = style->database();
  if (!database) database = current_database();
  DatabaseImpl* db = database_impl_of(database);
  if (!db) return StatusNoDatabase;
  return db->linetypeTable(out, 0);
}

}  // namespace

ObjectId MultiLineStyleImpl::linetypeByName(const char* name) const {
  ObjectId id;
  DbObjectFacade* opened = nullptr;
  if (open_linetype_table(this, &opened) != StatusOk) return id;
  if (TableImpl* table = table_impl_of(opened)) {
    if (!name || table->getIdByName(name, &id, 0, 0) != StatusOk) {
      id = kNullId;
      table->getIdAt(0, &id);
    }
  }
  opened->close();
  return id;
}

Status MultiLineStyleImpl::linetypeIdOfName(const char* name, ObjectId* out) const {
  *out = kNullId;
  DbObjectFacade* opened = nullptr;
  Status status = open_linetype_table(this, &opened);
  if (status != StatusOk) return status;
  TableImpl* table = table_impl_of(opened);
  status = table ? table->getIdByName(name, out, 0, 0) : StatusUnexpectedClass;
  opened->close();
  return status;
}

Status MultiLineStyleImpl::writeTo(TaggedSerializer* filer) {
  const Status header = writeObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  filer->writeText(kCodeSubclass, kMultiLineStyleSubclassMarker);
  filer->writeText(kCodeName, name_);
  filer->writeInt16(kCodeFlags, static_cast<int16_t>(filed_style_flags(flags_)));
  filer->writeText(kCodeDescription, description_);
  filer->writeInt16(kCodeColour, fillColour_);
  filer->writeReal(kCodeStartAngle, startAngle_, kDefaultPrecision);
  filer->writeReal(kCodeEndAngle, endAngle_, kDefaultPrecision);
  filer->writeInt16(kCodeElementCount, static_cast<int16_t>(count_));
  for (int i = 0; i < count_; ++i) {
    const MultiLineStyleElement* element = elements_[i];
    filer->writeReal(kCodeOffset, element->offset, kDefaultPrecision);
    filer->writeInt16(kCodeColour, element->colour);
    // The linetype goes by its record's name; one that cannot be read goes as by-layer.
    const char* linetype = kByLayerLinetypeName;
    DbObjectFacade* record = nullptr;
    const int opened = !element->linetype.isNull() && open_object(&record, element->linetype, 0, 0) == StatusOk;
    if (opened) {
      const TableRecordImpl* impl = table_record_impl_of(record);
      if (impl && impl->storedName()) linetype = impl->storedName();
    }
    filer->writeText(kCodeLinetype, linetype);
    if (opened) record->close();
  }
  return filer->status();
}

Status MultiLineStyleImpl::writeTagged(TaggedSerializer* filer, int, DbObjectFacade*) { return writeTo(filer); }

Status MultiLineStyleImpl::readFrom(TaggedSerializer* filer) {
  announce();
  readObjectHeaderTagged(this, filer);
  if (!filer->expectSubclassMarker(kMultiLineStyleSubclassMarker)) return filer->status();
  if (!idEntry()) initialize();

  // The element being collected: it is added at the next offset or when the pairs end.
  bool in_elements = false;
  bool pending = false;
  double offset = 0.0;
  int16_t colour = 0;
  char* linetype = nullptr;
  Status result = StatusEndOfList;
  auto flush = [&]() -> Status {
    if (!pending) return StatusOk;
    pending = false;
    const Status added = addElementById(nullptr, offset, colour, linetypeByName(linetype));
    module_free(linetype);
    linetype = nullptr;
    if (added != StatusOk) filer->reportError(added, style_message(kStyleMessageBadElement), "");
    return added;
  };

  TypedValue pair{};
  while (result == StatusEndOfList && filer->readPair(&pair) == StatusOk) {
    if (in_elements) {
      if (pair.code == kCodeOffset) {
        result = flush();
        if (result != StatusOk) break;
        result = StatusEndOfList;
        pending = true;
        offset = pair.value.real;
        colour = 0;
        continue;
      }
      if (pair.code == kCodeColour) {
        colour = pair.value.int16;
        continue;
      }
      if (pair.code == kCodeLinetype) {
        module_free(linetype);
        linetype = nullptr;
        duplicate_module_string(pair.value.text ? pair.value.text : "", &linetype);
        continue;
      }
      in_elements = false;
      const Status flushed = flush();
      if (flushed != StatusOk) {
        result = flushed;
        break;
      }
    }
    Status set = StatusOk;
    int message = 0;
    switch (pair.code) {
      case kCodeName:
        set = setName(pair.value.text);
        message = kStyleMessageBadName;
        break;
      case kCodeDescription:
        set = setDescription(pair.value.text);
        message = kStyleMessageBadDescription;
        break;
      case kCodeStartAngle:
        set = setStartAngle(pair.value.real);
        message = kStyleMessageBadAngle;
        break;
      case kCodeEndAngle:
        set = setEndAngle(pair.value.real);
        message = kStyleMessageBadAngle;
        break;
      case kCodeColour:
        set = setFillColour(pair.value.int16);
        message = kStyleMessageBadColour;
        break;
      case kCodeFlags: {
        const uint16_t flags = style_flags_from_filed(static_cast<uint16_t>(pair.value.int16));
        for (const FlagMapping& m : kFiledFlags) setFlag(m.in_memory, (flags & m.in_memory) ? 1 : 0);
        break;
      }
      case kCodeElementCount:
        while (count_ > 0) removeElement(count_ - 1);
        in_elements = true;
        break;
      default:
        filer->pushBack();
        set = StatusBufferPastEnd;
        break;
    }
    if (set != StatusOk) {
      if (message) {
        char value[64] = "";
        if (pair.code == kCodeName || pair.code == kCodeDescription)
          copy_text_bounded(value, pair.value.text ? pair.value.text : "", sizeof value - 1);
        else
          format_text(value, sizeof value, "%g", pair.code == kCodeColour ? pair.value.int16 : pair.value.real);
        filer->reportError(set, style_message(message), value);
      }
      result = set;
    }
  }
  if (result == StatusEndOfList) result = flush() == StatusOk ? StatusEndOfList : filer->status();
  module_free(linetype);
  if (result != StatusEndOfList) return result;
  if (name_[0] == '\0' || count_ < 1 || count_ > kMaxTaggedStyleElements) return kStatusBadTaggedData;
  return StatusEndOfList;
}

Status MultiLineStyleImpl::readTagged(TaggedSerializer* filer) {
  if (readFrom(filer) == kStatusBadTaggedData)
    filer->reportError(kStatusBadTaggedData, style_message(kStyleMessageIncomplete), name_);
  return filer->status();
}

}  // namespace tracery
