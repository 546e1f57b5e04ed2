/*
 * Keeps one multi-line style (name, description, flags, fill colour, two cap angles and a table of
 * offset elements) and moves it between memory, the binary form, the tagged form and a text
 * definition file. The element table is an owned array of pointers that additions keep in falling
 * order of offset; the tagged and file readers collect one element at a time and add it when the
 * next offset or the end arrives. Linetypes are held as ids and turned into names or table indices
 * at the edges, through replaceable services or the linetype table itself. A single global slot
 * also holds one style open for repeated use, and opening that style for change, erasing it or
 * ending its database first empties the slot.
 */
#include "model/database/multi_line_style.h"

#include <cstring>
#include <new>
#include <string>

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
// This code has two meanings: ahead of the element count it is the fill colour of the style, and
// after an offset it is the colour of that element. The order in which pairs are written therefore
// matters.
constexpr int16_t kCodeColour = 62;
constexpr int16_t kCodeFlags = 70;
constexpr int16_t kCodeElementCount = 71;
constexpr int16_t kCodeSubclass = 100;
// The tagged form's status for a style that is not complete.
constexpr Status kStatusBadTaggedData = 50;

// A catalogue text with one %s, or a bare %s when the catalogue has none.
const char* style_message(int id) {
  // The text is used as a format with one string argument, so a catalogue text that does not hold
  // one %s must not be passed on. With the bare %s the reader of the message still sees the
  // argument itself.
  const char* text = lookup_message(kStyleMessageGroup, id);
  return format_has_one_conversion(text, 's') ? text : "%s";
}

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

// The group-coded form's bit for each bit of the flag word (fill and joints trade places, and
// so do the outer and inner arcs of each end).
struct FlagMapping {
  // The bit as the flag word in memory has it; filed is the bit that the tagged form and the
  // definition file use for the same property.
  uint16_t in_memory;
  uint16_t filed;
};
// Both directions of the conversion and both readers walk this table, so a new flag needs a row
// here to be filed at all. For example, shown joints with a start line cap are filed as 2 + 16 =
// 18.
constexpr FlagMapping kFiledFlags[] = {
    {kStyleFilled, 1},          {kStyleShowJoints, 2},     {kStyleStartLineCap, 16},  {kStyleStartInnerArcs, 32},
    {kStyleStartOuterArc, 64},  {kStyleEndLineCap, 256},   {kStyleEndInnerArcs, 512}, {kStyleEndOuterArc, 1024},
};

// A null text is stored as an empty one, and a text longer than the length is cut.
void store_bounded(char* field, int length, const char* text) { copy_text_bounded(field, text ? text : "", length); }

}  // namespace

// Builds the filed word bit by bit from the table, so a bit of the flag word that has no row is
// dropped.
uint16_t filed_style_flags(uint16_t flags) {
  uint16_t filed = 0;
  for (const FlagMapping& m : kFiledFlags)
    if (flags & m.in_memory) filed |= m.filed;
  return filed;
}

// The reverse of filed_style_flags: a filed word of 3 gives the filled and the show-joints bits,
// and filed bits without a row are ignored.
uint16_t style_flags_from_filed(uint16_t filed) {
  uint16_t flags = 0;
  for (const FlagMapping& m : kFiledFlags)
    if (filed & m.filed) flags |= m.in_memory;
  return flags;
}

RuntimeClass* MultiLineStyleElement::isA() const { return g_multi_line_style_element_class_desc; }

// The checked cast gives null when the implementation belongs to another class, so callers use
// this both to convert and to test the kind of an object.
MultiLineStyleImpl* multi_line_style_impl_of(const DbObjectFacade* object) {
  return dynamic_cast<MultiLineStyleImpl*>(persistent_impl_of(object));
}

// The memory comes from the object heap and the implementation is constructed in place; when the
// heap gives none, the result is null and no constructor runs.
MultiLineStyleImpl* ImplDispatcher::createMultiLineStyle(DbObjectFacade* facade) {
  void* memory = object_alloc(sizeof(MultiLineStyleImpl));
  return memory ? new (memory) MultiLineStyleImpl(facade) : nullptr;
}

MultiLineStyleImpl::MultiLineStyleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}

// The elements go first, because deleteElements reads their pointers out of the array that is
// freed after it.
MultiLineStyleImpl::~MultiLineStyleImpl() {
  deleteElements();
  object_delete(elements_);
}

// Frees the elements but keeps the pointer array and its capacity, so a style that is filled again
// can reuse the room.
void MultiLineStyleImpl::deleteElements() {
  for (int i = 0; i < count_; ++i) delete_runtime_object(elements_[i]);
  count_ = 0;
}

// Called by the getters ahead of reading a field. It reports a style that is not open and has no
// result, so a getter has no status of its own to hand back.
void MultiLineStyleImpl::checkReadable() const {
  if (!isOpen()) TR_REPORT_STATUS("multi-line style open", StatusNotOpen);
}

// Run before a change, so that the undo image is taken while the old values are still in place. A
// new setter has to call it before it touches a field.
void MultiLineStyleImpl::announce() { beginModify(1, 1, kUndoKindImage); }

// Sets the defaults without calling announce(). Code that needs the change recorded has to
// announce it first, as the tagged reader does.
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

// The name is kept in upper case; readBinaryBody does the same to the name it reads, so both ways
// in give the same spelling.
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

// Changes only the given bit or bits and leaves the rest of the word as it is.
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
  // Written as a negated range test so that a NaN, for which both comparisons are false, is
  // refused as well. The old angle stays when the new one is refused.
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
  // The table runs from the largest offset to the smallest. With offsets 3, 2, 1 and a new 2, the
  // search gives index 1 (before the equal one) when after_equal is false, and index 2 (after it)
  // when it is true.
  for (int i = 0; i < count_; ++i) {
    const double other = elements_[i]->offset;
    if (after_equal ? other < offset : other <= offset) return i;
  }
  return count_;
}

// Takes over the element only when it returns StatusOk; after a failure the caller still owns it
// and has to delete it. The index may equal count_, which appends. No order is checked here: that
// is the business of insertionIndex.
Status MultiLineStyleImpl::insertAt(int index, MultiLineStyleElement* element) {
  if (index < 0 || index > count_) return StatusInvalidInput;
  if (count_ >= capacity_) {
    // The room grows from 0 to 4, then 8, 16 and so on. The new block is obtained and filled
    // before the old one is freed, so running out of memory leaves the table usable.
    const int grown = capacity_ ? capacity_ * 2 : 4;
    auto** block = static_cast<MultiLineStyleElement**>(object_new(sizeof(MultiLineStyleElement*) * grown));
    if (!block) return StatusOutOfMemory;
    if (count_) std::memcpy(block, elements_, sizeof(MultiLineStyleElement*) * count_);
    object_delete(elements_);
    elements_ = block;
    capacity_ = grown;
  }
  // The tail moves up by one place; the ranges overlap, which is why this is memmove and not
  // memcpy.
  if (index < count_)
    std::memmove(elements_ + index + 1, elements_ + index, sizeof(MultiLineStyleElement*) * (count_ - index));
  elements_[index] = element;
  ++count_;
  return StatusOk;
}

// Places the new element by its offset, ahead of those with the same offset, and gives back where
// it went. Indices that a caller holds for that place and the ones after it move up by one.
Status MultiLineStyleImpl::addElementById(int* out_index, double offset, int16_t colour, ObjectId linetype) {
  announce();
  auto* element = new_runtime_object<MultiLineStyleElement>(offset, colour, linetype);
  if (!element) return StatusOutOfMemory;
  const int index = insertionIndex(offset, false);
  const Status status = insertAt(index, element);
  if (status != StatusOk) {
    // The table did not take the element, so it is still owned here.
    delete_runtime_object(element);
    return status;
  }
  if (out_index) *out_index = index;
  return StatusOk;
}

// The index is tested before announce(), so a refused call records no change. The elements after
// the removed one move down by one index.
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

// Changes an element in place and, when its offset changed, moves it to where the falling order
// wants it. The index is both input and output: with offsets 3, 2, 1, giving element 0 the offset
// 2 takes it out, finds index 1 after the equal one, and returns 1.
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
  // An unchanged offset keeps the element where it stands among its equals, and the caller's index
  // stays right.
  if (offset == old_offset) return StatusOk;
  // Only the pointer leaves the array; the element itself is kept and put back below.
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
  // Each output may be null when the caller does not want that value.
  if (offset) *offset = element->offset;
  if (colour) *colour = element->colour;
  if (linetype) *linetype = element->linetype;
  return StatusOk;
}

// ---- Filing -----------------------------------------------------------------------------

Status MultiLineStyleImpl::writeBinaryBody(Serializer* filer) {
  filer->writeString(name_);
  filer->writeString(description_);
  // The binary form holds the flag word as it is in memory, without the conversion that the tagged
  // form and the definition file use.
  filer->writeInt16(static_cast<int16_t>(flags_));
  filer->writeInt16(fillColour_);
  filer->writeReal(startAngle_);
  filer->writeReal(endAngle_);
  // The count goes out as one signed byte, so a longer table is cut to the limit. The same cut
  // number drives the loop, which keeps the count and the elements that follow it in step.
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

// Starts from the defaults, so nothing of an earlier state is left, and then reads the fields in
// the order of writeBinaryBody. A failure among the elements leaves those read before it in the
// table.
Status MultiLineStyleImpl::readBinaryBody(Serializer* filer) {
  initialize();
  char* text = nullptr;
  if (filer->readString(&text) == StatusOk) {
    store_bounded(name_, kStyleNameLength, text);
    upcase_in_place(name_);
  }
  // The string is released whether or not the read succeeded. The pointer is then set to null, so
  // that a failed second read cannot lead to freeing the first string twice.
  module_free(text);
  text = nullptr;
  if (filer->readString(&text) == StatusOk) store_bounded(description_, kStyleDescriptionLength, text);
  module_free(text);
  // Read as a signed number because the filer is given an int16 here, and turned into the unsigned
  // flag word below.
  int16_t flags = 0;
  int8_t count = 0;
  filer->readInt16(&flags);
  filer->readInt16(&fillColour_);
  filer->readReal(&startAngle_);
  filer->readReal(&endAngle_);
  filer->readInt8(&count);
  flags_ = static_cast<uint16_t>(flags);
  // The count is used only once all the fixed fields are known to have been read.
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
  // The table is left open for the caller, who has to close it after use.
  return db->linetypeTable(out, 0);
}

}  // namespace

// Finds a linetype with a fallback: a null or unknown name gives the first record of the table.
// The id is null when the table cannot be opened.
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

// The strict lookup: unlike linetypeByName it gives no substitute for an unknown name.
// linetypeForFile relies on that failure to know that the linetype has still to be loaded.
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

// The fill colour goes out before the element count and the element colours after it, because the
// reader tells the two uses of the colour code apart by that position.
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
    // The name may point into the opened record, so the text is written before the record is
    // closed.
    filer->writeText(kCodeLinetype, linetype);
    if (opened) record->close();
  }
  return filer->status();
}

// The extended data follows the body, and is left out when the body failed.
Status MultiLineStyleImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  const Status body = writeTo(filer);
  if (body != StatusOk) return body;
  return write_tagged_extended_data(this, filer, flag, applications);
}

// StatusEndOfList is the result of a complete style, not StatusOk. Pairs are applied through the
// setters as they arrive, so a style that fails part way keeps the values set until then.
Status MultiLineStyleImpl::readFrom(TaggedSerializer* filer) {
  announce();
  readObjectHeaderTagged(this, filer);
  if (!filer->expectSubclassMarker(kMultiLineStyleSubclassMarker)) return filer->status();
  // A style without an id entry starts from the defaults; one that has an entry keeps its present
  // values for whatever the pairs leave out.
  if (!idEntry()) initialize();

  // The element being collected: it is added at the next offset or when the pairs end.
  bool in_elements = false;
  // True from an offset until its element is added. It is cleared before the addition, so a failed
  // addition is not tried a second time.
  bool pending = false;
  double offset = 0.0;
  int16_t colour = 0;
  char* linetype = nullptr;
  Status result = StatusEndOfList;
  auto flush = [&]() -> Status {
    if (!pending) return StatusOk;
    pending = false;
    // An element whose pairs gave no linetype gets the first record of the linetype table, while a
    // named one goes through linetypeForFile, which may load it.
    const Status added = addElementById(nullptr, offset, colour, linetype ? linetypeForFile(linetype) : linetypeByName(nullptr));
    module_free(linetype);
    linetype = nullptr;
    if (added != StatusOk) filer->reportError(added, style_message(kStyleMessageBadElement), "");
    return added;
  };

  TypedValue pair{};
  // While pairs are being read, StatusEndOfList stands for carry on; another value in result ends
  // the loop.
  while (result == StatusEndOfList && filer->readPair(&pair) == StatusOk) {
    if (in_elements) {
      if (pair.code == kCodeOffset) {
        // A new offset closes the element before it. The flush answers StatusOk, so result has to
        // be set back to StatusEndOfList for the loop to continue.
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
        // A second linetype pair for the same element replaces the first, whose copy is freed
        // here.
        module_free(linetype);
        linetype = nullptr;
        duplicate_module_string(pair.value.text ? pair.value.text : "", &linetype);
        continue;
      }
      // A code that is neither offset, colour nor linetype ends the element part and is then
      // handled below as a pair of the style. A colour pair after it counts as the fill colour
      // again.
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
        // Every bit in the table is set or cleared, so a property that the filed word lacks is
        // switched off, while bits without a row keep their state.
        for (const FlagMapping& m : kFiledFlags) setFlag(m.in_memory, (flags & m.in_memory) ? 1 : 0);
        break;
      }
      // The old elements are removed from the end, so no pointers have to be moved. The number in
      // the pair is not used in this form: the elements are counted as they come.
      case kCodeElementCount:
        while (count_ > 0) removeElement(count_ - 1);
        in_elements = true;
        break;
      default:
        // The pair is given back so that the next reader finds it: readTagged goes on with the
        // extended data after this. With message left at 0, no error is reported.
        filer->pushBack();
        set = StatusBufferPastEnd;
        break;
    }
    if (set != StatusOk) {
      if (message) {
        // Names and descriptions are cut to 63 characters for the message. For a number, the
        // choice between the int16 and the real has a floating type, which is what %g needs.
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
  // The last element has no offset after it to close it, so it is added here.
  if (result == StatusEndOfList) result = flush() == StatusOk ? StatusEndOfList : filer->status();
  // Frees a linetype name that no flush has used up, as after leaving the loop early.
  module_free(linetype);
  if (result != StatusEndOfList) return result;
  // A style counts as complete with a name and between 1 and kMaxTaggedStyleElements elements.
  if (name_[0] == '\0' || count_ < 1 || count_ > kMaxTaggedStyleElements) return kStatusBadTaggedData;
  return StatusEndOfList;
}

// Reads the body between the two extended data calls. Only an incomplete style is reported here,
// and the status handed back is that of the second extended data call, not that of the body.
Status MultiLineStyleImpl::readTagged(TaggedSerializer* filer) {
  read_tagged_extended_data(this, filer, 0);
  if (readFrom(filer) == kStatusBadTaggedData)
    filer->reportError(kStatusBadTaggedData, style_message(kStyleMessageIncomplete), name_);
  return read_tagged_extended_data(this, filer, 1);
}

}  // namespace tracery

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/file_streams.h"
#include "platform/safe_replace.h"
#include "platform/state_reset.h"

namespace tracery {

const char* const kStyleFileMarkerWord = "MULTILINE_STYLE";
const char* const kStyleFileByBlockWord = kByBlockLinetypeName;
const char* const kStyleFileByLayerWord = kByLayerLinetypeName;

// The members may be unset. Without the two index conversions the linetype table is searched
// directly, and without the loader a linetype missing from the table is not loaded.
MultiLineStyleServices g_multi_line_style_services;

void reset_multi_line_style_services_state() { g_multi_line_style_services = MultiLineStyleServices(); }
TR_REGISTER_STATE_RESET(reset_multi_line_style_services_state, kResetRankDataModel)

namespace {

// Angles are radians in memory and degrees in the definition file: 90 in the file becomes about
// 1.5708 here.
constexpr double kDegreesPerRadian = 57.29577951308232;
// The message of a linetype that is neither in the table nor in the linetype file.
constexpr int kStyleMessageLinetypeMissing = 7;

// Null when the style is in no database and there is no current one.
DatabaseFacade* database_of_style(const MultiLineStyleImpl* style) {
  DatabaseFacade* database = style->database();
  return database ? database : current_database();
}

// The table's record at the index (the fallback without the core's conversions): 24 past the
// table's records.
Status id_at_table_position(ObjectId* out, int index, const MultiLineStyleImpl* style) {
  *out = kNullId;
  DbObjectFacade* opened = nullptr;
  Status status = open_linetype_table(style, &opened);
  if (status != StatusOk) return status;
  TableImpl* table = table_impl_of(opened);
  status = table ? table->getIdAt(index, out) : StatusUnexpectedClass;
  opened->close();
  return status;
}

}  // namespace

namespace {

Status style_id_of_index(const MultiLineStyleImpl* style, int index, ObjectId* out) {
  if (g_multi_line_style_services.id_of_table_index)
    return g_multi_line_style_services.id_of_table_index(out, index, kStyleLinetypeTableCode, database_of_style(style));
  return id_at_table_position(out, index, style);
}

Status style_index_of_id(const MultiLineStyleImpl* style, ObjectId id, int* out) {
  *out = 0;
  if (g_multi_line_style_services.table_index_of_object) {
    // The service fills a 16-bit index, so it needs a variable of its own; the caller's int is
    // changed only after success.
    int16_t index = 0;
    const Status status = g_multi_line_style_services.table_index_of_object(&index, id, kStyleLinetypeTableCode);
    if (status == StatusOk) *out = index;
    return status;
  }
  // Without the core's conversions: the position of the record in the table.
  DbObjectFacade* opened = nullptr;
  Status status = open_linetype_table(style, &opened);
  if (status != StatusOk) return status;
  TableImpl* table = table_impl_of(opened);
  // Assumes that the id will not be found; the fixed records or the search below replace this when
  // they meet it.
  status = table ? StatusInvalidInput : StatusUnexpectedClass;
  // The by-block and by-layer records stand apart under their fixed indices.
  ObjectId fixed[2];
  if (table && table->fixedRecords(fixed) == 2) {
    if (id == fixed[0] || id == fixed[1]) {
      *out = id == fixed[0] ? kStyleLinetypeByBlock : kStyleLinetypeByLayer;
      opened->close();
      return StatusOk;
    }
  }
  for (int i = 0; table && i < table->count(); ++i) {
    ObjectId at;
    if (table->getIdAt(i, &at) == StatusOk && at == id) {
      *out = i;
      status = StatusOk;
      break;
    }
  }
  opened->close();
  return status;
}

}  // namespace

// The index is turned into an id first, so a failed conversion leaves the style untouched and
// unannounced.
Status MultiLineStyleImpl::addElement(int* out_index, double offset, int16_t colour, int linetype_index) {
  ObjectId id;
  const Status status = style_id_of_index(this, linetype_index, &id);
  if (status != StatusOk) return status;
  return addElementById(out_index, offset, colour, id);
}

Status MultiLineStyleImpl::setElement(int* in_out_index, double offset, int16_t colour, int linetype_index) {
  if (!in_out_index) return StatusMissingArgument;
  // Tested ahead of the conversion, so a bad element index is refused before the linetype is
  // looked up.
  if (*in_out_index < 0 || *in_out_index >= count_) return StatusInvalidInput;
  ObjectId id;
  const Status status = style_id_of_index(this, linetype_index, &id);
  if (status != StatusOk) return status;
  return setElementById(in_out_index, offset, colour, id);
}

// The offset and colour may already have been filled in when the linetype conversion fails; the
// linetype index is written only on full success.
Status MultiLineStyleImpl::getElement(int index, double* offset, int16_t* colour, int* linetype_index) const {
  ObjectId id;
  const Status status = getElementById(index, offset, colour, &id);
  if (status != StatusOk) return status;
  int found = 0;
  const Status converted = style_index_of_id(this, id, &found);
  if (converted != StatusOk) return converted;
  if (linetype_index) *linetype_index = found;
  return StatusOk;
}

// ---- The style cache ----------------------------------------------------------------------

DbObjectFacade* g_cached_style = nullptr;
// Has a meaning only while g_cached_style is set; close_cached_style clears the two together.
ObjectId g_cached_style_id;
// The number of CachedStyleUse objects alive. The slot is emptied when the last of them goes.
int g_cached_style_uses = 0;

namespace {

// Runs as the hook for an ending database. A held style that has no implementation or belongs to
// no database is let go of too, since it cannot be shown to belong elsewhere.
void drop_styles_of_database(DatabaseFacade* database) {
  if (!g_cached_style) return;
  const PersistentObject* held = persistent_impl_of(g_cached_style);
  if (!held || held->database() == database || !held->database()) close_cached_style();
}

}  // namespace

// Returns the held style at once when the id is the same, else opens the new one and puts it in
// the slot. The pointer belongs to the cache: it must not be closed by the caller, nor used after
// another style is opened here or the slot is emptied.
MultiLineStyleImpl* open_cached_style(ObjectId id) {
  if (g_cached_style && id == g_cached_style_id) return multi_line_style_impl_of(g_cached_style);
  DbObjectFacade* opened = nullptr;
  if (id.isNull() || open_object(&opened, id, 0, 0) != StatusOk || !opened) {
    report_assertion("open_object(style) == 0", __FILE__, __LINE__);
    return nullptr;
  }
  MultiLineStyleImpl* style = multi_line_style_impl_of(opened);
  if (!style) {
    // The object opened but is of another class, so this open has to be undone before returning.
    opened->close();
    report_assertion("style is a multi-line style", __FILE__, __LINE__);
    return nullptr;
  }
  // The old style is let go of only once the new one has been opened and checked; a failed call
  // leaves the slot as it was.
  close_cached_style();
  g_cached_style = opened;
  g_cached_style_id = id;
  // The cache lets go of its style before the style's database destroys its objects.
  if (!g_database_hooks.ending) g_database_hooks.ending = drop_styles_of_database;
  return style;
}

void close_cached_style() {
  // The globals are cleared before the close, so code that runs inside close() finds an empty slot
  // and cannot close the same style again.
  DbObjectFacade* held = g_cached_style;
  g_cached_style = nullptr;
  g_cached_style_id = kNullId;
  if (held) held->close();
}

ObjectId cached_style_id() { return g_cached_style ? g_cached_style_id : kNullId; }

// Uses may nest: with two alive, the end of the inner one brings the count from 2 to 1 and the
// style stays open, and the end of the outer one brings it to 0 and closes it.
CachedStyleUse::CachedStyleUse() { ++g_cached_style_uses; }
CachedStyleUse::~CachedStyleUse() {
  if (--g_cached_style_uses <= 0) {
    // A reset may have set the count to 0 while a use was still alive; its end would then leave
    // -1, so the count is put back to 0.
    g_cached_style_uses = 0;
    close_cached_style();
  }
}

void reset_cached_style_state() {
  g_cached_style_uses = 0;
  close_cached_style();
  // Takes out the hook only when it is the one from here; a hook that other code has set stays.
  if (g_database_hooks.ending == drop_styles_of_database) g_database_hooks.ending = nullptr;
}
TR_REGISTER_STATE_RESET(reset_cached_style_state, kResetRankDataModel)

Status MultiLineStyleImpl::open(int mode, int open_erased, int internal) {
  // The slot keeps the style open, which would stand in the way of this mode, so the cache gives
  // up its hold before the base class decides.
  if (mode == 1 && g_cached_style && persistent_impl_of(g_cached_style) == this) close_cached_style();
  return PersistentObject::open(mode, open_erased, internal);
}

Status MultiLineStyleImpl::upgradeOpen() {
  // With a read count of 2, one is the cache's and one the caller's, and closing the slot leaves
  // the caller's alone to be upgraded. With a count of 1 the cache's is the only open, and closing
  // it would leave nothing to upgrade.
  if (g_cached_style && persistent_impl_of(g_cached_style) == this && readCount() > 1) close_cached_style();
  return PersistentObject::upgradeOpen();
}

Status MultiLineStyleImpl::erase(int flag) {
  // The slot must not go on holding a style that is being erased, so it is emptied for either
  // value of the flag.
  if (g_cached_style && persistent_impl_of(g_cached_style) == this) close_cached_style();
  return PersistentObject::erase(flag);
}

// ---- The style definition file ------------------------------------------------------------

namespace {

// One pair of the file: the code and its value as the code takes it.
struct StylePair {
  // The code decides which one of text, real and integer is filled. The readers reuse one pair, so
  // the other two may still hold values of earlier pairs.
  int code = 0;
  std::string text;
  double real = 0.0;
  long integer = 0;
};

// A line of the file into the buffer, cut at its line feed or carriage return; 0 when none.
// One line of the file: 41 at its end, 3 for a line longer than the buffer (its rest would
// otherwise be read as a line of its own), else 0.
Status read_style_line(Stream* file, char* buffer) {
  if (!stream_read_line(buffer, kStyleFileLineBuffer, file)) return StatusBufferPastEnd;
  buffer[kStyleFileLineBuffer - 1] = '\0';
  const size_t length = std::strlen(buffer);
  // A full buffer without a line feed means that the line may go on in the file.
  if (length == static_cast<size_t>(kStyleFileLineBuffer - 1) && buffer[length - 1] != '\n') {
    // A line exactly filling the buffer ends with the next byte or the end of the file.
    const int next = stream_get_char(file);
    if (next != -1 && next != '\n') return StatusInvalidInput;
  }
  // Cuts at the first carriage return or line feed, so lines with either kind of ending read the
  // same.
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  return StatusOk;
}

const char* skip_blanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// The value is held to the int16 range, so the later casts to int16_t cannot wrap: 40000 gives
// 32767. A text that does not start with a number gives 0.
long integer_of(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return 0;
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return value;
}

// 3 unless the text is a decimal number made of digits, blanks, tabs, minus signs and points.
Status real_of(const char* text, double* out) {
  // The characters are tested first because strtod alone would also take exponents, hexadecimal,
  // inf and nan. So 1e3 is refused here.
  for (const char* c = text; *c; ++c)
    if (!((*c >= '0' && *c <= '9') || *c == ' ' || *c == '\t' || *c == '-' || *c == '.')) return StatusInvalidInput;
  const char* start = skip_blanks(text);
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  // Refuses a text without a number, one with something after it such as 1 2, and a run of digits
  // too long for a double, which strtod turns into infinity.
  if (end == start || *skip_blanks(end) != '\0' || !std::isfinite(value)) return StatusInvalidInput;
  *out = value;
  return StatusOk;
}

// 0 with a pair, 40 at the closing code 0, 41 when a line cannot be read, 3 for a malformed real.
Status read_style_file_pair(Stream* file, StylePair* pair) {
  char line[kStyleFileLineBuffer];
  if (const Status status = read_style_line(file, line); status != StatusOk) return status;
  pair->code = static_cast<int>(integer_of(skip_blanks(line)));
  if (pair->code == 0) return StatusEndOfList;
  switch (pair->code) {
    case 2: case 3: case 6: case 49: case 51: case 52: case 62: case 70: case 71: break;
    default: return StatusOk;  // a code the style does not know carries no value of its own
  }
  if (const Status status = read_style_line(file, line); status != StatusOk) return status;
  switch (pair->code) {
    case 2: case 3: case 6: pair->text = skip_blanks(line); return StatusOk;
    case 49: case 51: case 52: {
      const Status status = real_of(line, &pair->real);
      if (status != StatusOk) return status;
      // The offset is a plain distance and stays as read; only the two angles are turned from
      // degrees into radians.
      if (pair->code != 49) pair->real /= kDegreesPerRadian;
      return StatusOk;
    }
    default: pair->integer = integer_of(skip_blanks(line)); return StatusOk;
  }
}

}  // namespace

// Tries the table, then the loader service, and at last falls back to table index 0 with a printed
// message. An unknown linetype thus does not fail the style; the id is null only when the index
// cannot be converted either.
ObjectId MultiLineStyleImpl::linetypeForFile(const char* name) const {
  ObjectId id;
  if (linetypeIdOfName(name, &id) == StatusOk) return id;
  int index = g_multi_line_style_services.load_linetype ? g_multi_line_style_services.load_linetype(name) : 0;
  // The loader's answer counts as a table index only when it is above 0; a negative one is set to
  // 0 so that it is not looked up.
  if (index <= 0) {
    index = 0;
    print_message(style_message(kStyleMessageLinetypeMissing), name);
    print_message("\n");
  }
  if (style_id_of_index(this, index, &id) != StatusOk) id = kNullId;
  return id;
}

// Reads from the filer or from the file, of which exactly one must be given. As with the tagged
// form, success from a file is StatusEndOfList.
Status MultiLineStyleImpl::readFrom(TaggedSerializer* filer, Stream* file) {
  if ((filer == nullptr) == (file == nullptr)) {
    report_assertion("exactly one of filer and file", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (filer) return readFrom(filer);
  announce();
  // The file is read into a fresh table and fields: a file that fails anywhere leaves the style
  // as it was.
  struct Kept {
    // Holds the old state during the read. The element table is moved here, not copied, so for
    // that time kept owns the old elements.
    uint16_t flags;
    int16_t fill;
    double start, end;
    char name[kStyleNameLength + 1];
    char description[kStyleDescriptionLength + 1];
    MultiLineStyleElement** elements;
    int count, capacity;
  } kept{flags_, fillColour_, startAngle_, endAngle_, {}, {}, elements_, count_, capacity_};
  std::memcpy(kept.name, name_, sizeof name_);
  std::memcpy(kept.description, description_, sizeof description_);
  // The style starts with an empty table of its own, so that additions and removals during the
  // read cannot touch the kept elements.
  elements_ = nullptr;
  count_ = capacity_ = 0;
  const Status result = readStyleFile(file);
  // After a failure the old table goes back into the style and the new one into kept, so the loop
  // below deletes whichever table lost. With 2 old elements and 1 read before the failure, count_
  // is 2 again and 1 element is deleted.
  if (result != StatusEndOfList) std::swap(kept.elements, elements_), std::swap(kept.count, count_);
  // What is let go of: the old table after a good read, the new one after a failed one.
  for (int i = 0; i < kept.count; ++i) delete_runtime_object(kept.elements[i]);
  object_delete(kept.elements);
  if (result != StatusEndOfList) {
    // The swap left out the capacity, which still describes the table just freed; it has to match
    // the array that is back in place.
    capacity_ = kept.capacity;
    flags_ = kept.flags;
    fillColour_ = kept.fill;
    startAngle_ = kept.start;
    endAngle_ = kept.end;
    std::memcpy(name_, kept.name, sizeof name_);
    std::memcpy(description_, kept.description, sizeof description_);
  }
  return result;
}

// Works directly on the fields and relies on the caller to put them back after a failure.
Status MultiLineStyleImpl::readStyleFile(Stream* file) {
  char line[kStyleFileLineBuffer];
  const size_t marker = std::strlen(kStyleFileMarkerWord);
  for (;;) {
    if (const Status status = read_style_line(file, line); status != StatusOk) return status;
    // Lines ahead of the marker are skipped. The marker has only to begin the line, after blanks;
    // what follows it there is ignored, since the name comes with code 2.
    if (std::strncmp(skip_blanks(line), kStyleFileMarkerWord, marker) == 0) break;
  }
  // The element being collected is added at the next offset or when the pairs end; the count
  // given by code 71 must match the offsets that follow it.
  bool in_elements = false, pending = false;
  // Starts at -1, which no number of offsets can equal, so a file without code 71 is refused at
  // the end.
  long declared = -1;
  int given = 0;
  double offset = 0.0;
  int16_t colour = 0;
  std::string linetype;
  bool has_linetype = false;
  Status result = StatusOk;
  auto flush = [&]() -> Status {
    if (!pending) return StatusOk;
    pending = false;
    // Without a linetype pair the id stays null, which writeTo files as by-layer.
    const ObjectId id = has_linetype ? linetypeForFile(linetype.c_str()) : kNullId;
    return addElementById(nullptr, offset, colour, id);
  };
  StylePair pair;
  for (;;) {
    const Status read = read_style_file_pair(file, &pair);
    if (read != StatusOk) {
      // The closing code 0 arrives as StatusEndOfList and is the good end. A file that stops
      // before it gives StatusBufferPastEnd, which counts as a failure.
      result = read;
      break;
    }
    // An element has to be pending for these codes to belong to it; a 62 between code 71 and the
    // first offset is still the fill colour.
    if (in_elements && (pair.code == 62 || pair.code == 6) && pending) {
      if (pair.code == 62) colour = static_cast<int16_t>(pair.integer);
      else {
        linetype = pair.text;
        has_linetype = true;
      }
      continue;
    }
    if (in_elements && pair.code == 49) {
      result = flush();
      if (result != StatusOk) break;
      // Tested before the element is taken up, so a long file is stopped here and cannot grow the
      // table beyond the limit.
      if (++given > kMaxTaggedStyleElements) {
        result = kStatusBadTaggedData;
        break;
      }
      pending = true;
      offset = pair.real;
      colour = 0;
      // Without this, an element that names no linetype would take over the one of the element
      // before it.
      has_linetype = false;
      continue;
    }
    Status set = StatusOk;
    switch (pair.code) {
      case 2: set = setName(pair.text.c_str()); break;
      case 3: set = setDescription(pair.text.c_str()); break;
      case 51: set = setStartAngle(pair.real); break;
      case 52: set = setEndAngle(pair.real); break;
      case 62: set = setFillColour(static_cast<int16_t>(pair.integer)); break;
      case 70: {
        const uint16_t flags = style_flags_from_filed(static_cast<uint16_t>(pair.integer));
        for (const FlagMapping& m : kFiledFlags) setFlag(m.in_memory, (flags & m.in_memory) ? 1 : 0);
        break;
      }
      case 71:
        // Closes a pending element before the table is emptied; otherwise a second code 71 would
        // let an element of the earlier list slip into the new one.
        set = flush();
        while (count_ > 0) removeElement(count_ - 1);
        in_elements = true;
        declared = pair.integer;
        given = 0;
        break;
      default: break;  // the file may carry codes the style does not know
    }
    if (set != StatusOk) {
      result = set;
      break;
    }
  }
  if (result == StatusEndOfList) {
    const Status flushed = flush();
    if (flushed != StatusOk) result = flushed;
  }
  pending = false;
  if (result != StatusEndOfList) return result;
  // The number declared by code 71 must equal the offsets counted since it, so a file that has
  // lost an element is refused rather than read short.
  if (name_[0] == '\0' || count_ < 1 || count_ > kMaxTaggedStyleElements || declared != given)
    return kStatusBadTaggedData;
  return StatusEndOfList;
}

namespace {

// A real as the file holds it: fixed point without trailing zeros (the reader takes no
// exponent).
std::string file_real(double value) {
  // Large enough for the longest double in this format: a sign, 309 digits, the point and 10
  // decimals.
  char text[400];
  std::snprintf(text, sizeof text, "%.10f", value);
  // Strips zeros from the end: 1.5000000000 becomes 1.5, and 2.0000000000 becomes 2. and then 2.
  // The zeros of 100 are kept, because the loop stops at the point.
  char* end = text + std::strlen(text) - 1;
  while (end > text && *end == '0') *end-- = '\0';
  if (*end == '.') *end = '\0';
  // A tiny negative value rounds to -0.0000000000 and would otherwise be written with its sign.
  if (std::strcmp(text, "-0") == 0) return "0";
  return text;
}

bool put_text(Stream* file, const std::string& text) {
  return write_records(text.data(), 1, text.size(), file) == text.size();
}

// Writes the code right-aligned on a line of its own and the value on the next. The reader skips
// the blanks in front of the code.
bool put_pair(Stream* file, int code, const std::string& value) {
  char code_text[16];
  std::snprintf(code_text, sizeof code_text, "%3d\n", code);
  return put_text(file, code_text) && put_text(file, value + "\n");
}

}  // namespace

Status MultiLineStyleImpl::writeTo(TaggedSerializer* filer, Stream* file) {
  if ((filer == nullptr) == (file == nullptr)) {
    report_assertion("exactly one of filer and file", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (filer) return writeTo(filer);
  checkReadable();
  // After the first failed write, ok stays false and the && keeps the remaining writes from
  // running.
  bool ok = put_text(file, std::string(kStyleFileMarkerWord) + " " + name_ + "\n");
  ok = ok && put_pair(file, 2, name_);
  ok = ok && put_pair(file, 70, std::to_string(filed_style_flags(flags_)));
  ok = ok && put_pair(file, 3, description_);
  ok = ok && put_pair(file, 62, std::to_string(fillColour_));
  // Turned into degrees here, the counterpart of the division in read_style_file_pair.
  ok = ok && put_pair(file, 51, file_real(startAngle_ * kDegreesPerRadian));
  ok = ok && put_pair(file, 52, file_real(endAngle_ * kDegreesPerRadian));
  ok = ok && put_pair(file, 71, std::to_string(count_));
  for (int i = 0; ok && i < count_; ++i) {
    const MultiLineStyleElement* element = elements_[i];
    ok = put_pair(file, 49, file_real(element->offset)) && put_pair(file, 62, std::to_string(element->colour));
    std::string linetype = kStyleFileByLayerWord;
    DbObjectFacade* record = nullptr;
    if (!element->linetype.isNull() && open_object(&record, element->linetype, 0, 0) == StatusOk) {
      const TableRecordImpl* impl = table_record_impl_of(record);
      // The name is copied into the string, so the record can be closed before the pair is
      // written.
      if (impl && impl->storedName()) linetype = impl->storedName();
      record->close();
    }
    ok = ok && put_pair(file, 6, linetype);
  }
  // Code 0 is what the reader takes as the good end of a style; the word after it is not read
  // back.
  ok = ok && put_text(file, "  0\nEND\n");
  return ok && !stream_error(file) ? StatusOk : StatusInvalidInput;
}

// The style is written through replace_file_safely, which hands the callback a stream and the
// context pointer. Every outcome except kReplaceDone is reported as StatusInvalidInput.
Status MultiLineStyleImpl::writeToFile(const char* path) {
  struct Pass {
    MultiLineStyleImpl* style;
  } pass{this};
  const int step = replace_file_safely(
      path, nullptr,
      [](Stream* stream, void* context) -> int {
        // The callback captures nothing, so the style reaches it through the context. It answers 0
        // for a good write and 1 for a failed one.
        return static_cast<Pass*>(context)->style->writeTo(nullptr, stream) == StatusOk ? 0 : 1;
      },
      &pass, nullptr);
  return step == kReplaceDone ? StatusOk : StatusInvalidInput;
}

// A null path and a file that cannot be opened give StatusBufferPastEnd, the same status as a file
// that ends too early. The stream is closed whatever the read returned, and a good read returns
// StatusEndOfList.
Status MultiLineStyleImpl::readFromFile(const char* path) {
  Stream* file = path ? stream_open(path, "rb") : nullptr;
  if (!file) return StatusBufferPastEnd;
  const Status status = readFrom(nullptr, file);
  stream_close(file);
  return status;
}

}  // namespace tracery
