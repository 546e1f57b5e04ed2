#include "model/objects/entity_impl.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "model/values/colour_value.h"
#include "api/facade.h"
#include "store/interface_strings.h"
#include "store/subentity_path.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "foundation/entity_record.h"
#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_list.h"
#include "model/objects/entity_record_road.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/proxy_objects.h"
#include "store/typed_values.h"
#include "model/undo/undo_recorder.h"
#include "foundation/geometry_values.h"
#include "platform/state_reset.h"
#include "serialization/block_memory_serializer.h"
#include "model/objects/block_record.h"
#include "serialization/group_codes.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kEntitySubclassMarker = "DrawingEntity";

namespace {

// Group codes of the entity base's tagged section.
constexpr int16_t kGroupSubclass = kCodeSubclassMarker;
constexpr int16_t kGroupSheetSpace = kCodeSpace;
constexpr int16_t kGroupLayer = kCodeLayerName;
constexpr int16_t kGroupLinetype = kCodeLinetypeName;
constexpr int16_t kGroupColour = kCodeColour;
constexpr int16_t kGroupLinetypeScale = kCodeLinetypeScale;
constexpr int16_t kGroupVisibility = kCodeVisibility;
// A visibility not given in the tagged form.
constexpr int kNoVisibility = -9999;

// The packed fields in block order.
constexpr uint32_t kWordBits[] = {kEntityPreviousLinkStored, kEntityScaleStored, kEntityLinetypeSelectorMask,
                                  kEntityNextLinkStored};

bool field_present(uint32_t layout, uint32_t bit) {
  if (bit == kEntityLinetypeSelectorMask) return (layout & kEntityLinetypeSelectorMask) == kEntityLinetypeSelectorMask;
  return (layout & bit) != 0;
}

// The packed fields present, one bit each in block order (the order of kWordBits).
unsigned present_fields(uint32_t layout) {
  return (field_present(layout, kWordBits[0]) ? 1u : 0u) | (field_present(layout, kWordBits[1]) ? 2u : 0u) |
         (field_present(layout, kWordBits[2]) ? 4u : 0u) | (field_present(layout, kWordBits[3]) ? 8u : 0u);
}

// The block of an entity whose one packed word is an explicit null (entity_impl.h).
constexpr const uintptr_t* kSharedNullWord = kEntitySharedNullWord;

uintptr_t* shared_null_word() { return const_cast<uintptr_t*>(kSharedNullWord); }

// An own block always has room for two words: the module heap gives one word the same 16 bytes,
// and a block of one link (an entity whose neighbour in its list moved away) mostly gets its
// second link soon after (the other neighbour moving too), which then fills the room in place.
constexpr int kBlockLeastRoom = 2;
int block_room(int words) { return words < kBlockLeastRoom ? kBlockLeastRoom : words; }
uintptr_t* alloc_words(int count) {
  return static_cast<uintptr_t*>(module_alloc(sizeof(uintptr_t) * static_cast<size_t>(block_room(count))));
}

void free_words(uintptr_t* words) {
  if (words && words != kSharedNullWord) module_free(words);
}

// The set bits of a four-bit set (a table: the build targets no population-count instruction).
constexpr uint8_t kBitsIn[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The place of a field in block order; the count of fields for a bit that is none of them.
int field_order(uint32_t bit) {
  for (int i = 0; i < 4; ++i)
    if (kWordBits[i] == bit) return i;
  return 4;
}

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

uintptr_t scale_word(double scale) {
  uintptr_t word = 0;
  static_assert(sizeof(word) == sizeof(scale));
  std::memcpy(&word, &scale, sizeof(scale));
  return word;
}

double word_scale(uintptr_t word) {
  double scale = 0.0;
  std::memcpy(&scale, &word, sizeof(scale));
  return scale;
}

DatabaseFacade* database_of_entry(IdEntry* entry) {
  HandleTable* table = handle_table_of_id(final_id_entry(entry));
  return table ? table->database() : nullptr;
}

// A copy of a table record's name in the interface string heap; null when it cannot be read.
char* record_name_copy(ObjectId id) {
  if (id.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 1) != StatusOk || !object) return nullptr;
  char* copy = nullptr;
  if (TableRecordImpl* record = table_record_impl_of(object)) {
    char* name = nullptr;
    if (record->getName(&name) == StatusOk && name) {
      duplicate_interface_string(name, &copy);
      module_free(name);
    }
  }
  report_if_failed("close the record", object->close());
  return copy;
}

// The handle one above (step 1) or below (step -1) the given one, modulo 2^64.
Handle64 handle_step(const Handle64& handle, int step) {
  Handle64 out;
  return handle.add(out, step > 0 ? Handle64(0, 1) : Handle64(0xFFFFFFFFu, 0xFFFFFFFFu));
}

// An integer pair's value, whatever integer type its code carries.
int pair_integer(const TypedValue& pair) {
  switch (group_code_value_type(pair.code)) {
    case kValueInt32: return pair.value.int32;
    case kValueInt16:
    case kValueInt8: return pair.value.int16;
    case kValueReal: return static_cast<int>(pair.value.real);
    default: return pair.value.int16;
  }
}

// A catalogue message used as a format with one conversion; a text without exactly that one
// conversion is not trusted as a format.
const char* message_format(int id, char conversion, const char* fallback) {
  const char* text = lookup_message(kEntityMessageGroup, id);
  return format_has_one_conversion(text, conversion) ? text : fallback;
}

// Adds a layer of the name to the database's layer table when it has none (the tagged reader
// takes layers by name, and a layer named in a file belongs to the drawing). 0, or the failure.
Status add_layer_if_missing(DatabaseFacade* db, const char* name) {
  if (!db || !name || !*name) return StatusOk;
  DbObjectFacade* opened = nullptr;
  Status status = db->layerTable(&opened, 0);
  if (status != StatusOk) return status;
  TableImpl* table = table_impl_of(opened);
  ObjectId id;
  const bool present = table && table->getIdByName(name, &id, 0, 1) == StatusOk && !id.isNull();
  report_if_failed("close the layer table", opened->close());
  if (present) return StatusOk;
  status = db->layerTable(&opened, 1);
  if (status != StatusOk) return status;
  table = table_impl_of(opened);
  auto* record = static_cast<DbObjectFacade*>(create_layer_record_facade());
  TableRecordImpl* named = table_record_impl_of(record);
  status = !table ? StatusWrongClass : !named ? StatusOutOfMemory : named->setName(name);
  if (status == StatusOk) status = table->add(record);
  if (status == StatusOk) {
    report_if_failed("close the new layer", record->close());
  } else if (record) {
    delete_runtime_object(record);
  }
  report_if_failed("close the layer table", opened->close());
  return status;
}

}  // namespace

ObjectId standard_linetype_id(DatabaseFacade* database, int index) {
  DatabaseImpl* impl = database_impl_of(database);
  if (!impl || index < 0 || index > 2) return kNullId;
  return impl->standardLinetypeId(index);
}

// ---- Construction -------------------------------------------------------------------------

void EntityImpl::takeStartingWords() {
  // Without memory for the block the fields stay absent: implicit links, standard linetype 0.
  words_ = static_cast<uintptr_t*>(module_alloc(3 * sizeof(uintptr_t)));
  if (!words_) return;
  words_[0] = words_[1] = words_[2] = 0;
  dropWalkHint();
  layout_ |= kEntityPreviousLinkStored | kEntityNextLinkStored | kEntityLinetypeSelectorMask;
}

namespace {

// The owner objects of the entities that have one (kEntityOwnerObjectKept), by entity. An entry
// lives as long as its entity.
std::unordered_map<const EntityImpl*, DbObjectFacade*>& owner_objects() {
  static std::unordered_map<const EntityImpl*, DbObjectFacade*> table;
  return table;
}

}  // namespace

DbObjectFacade* EntityImpl::keptOwnerObject() const {
  const auto& table = owner_objects();
  const auto found = table.find(this);
  return found == table.end() ? nullptr : found->second;
}

void EntityImpl::setOwnerObject(DbObjectFacade* owner) {
  if (owner) {
    owner_objects()[this] = owner;
    layout_ |= kEntityOwnerObjectKept;
  } else if (layout_ & kEntityOwnerObjectKept) {
    owner_objects().erase(this);
    layout_ &= ~kEntityOwnerObjectKept;
  }
}

EntityImpl::~EntityImpl() {
  setOwnerObject(nullptr);
  free_link(display_link_);
  display_link_ = nullptr;
  free_words(words_);
  words_ = nullptr;
  forget_entity_object_links(publicObject());
}

// ---- Packed block -------------------------------------------------------------------------

int EntityImpl::blockWordCount() const {
  return kBitsIn[present_fields(layout_)];
}

int EntityImpl::entityWordCount() const { return blockWordCount() + subclassWordCount(); }

int EntityImpl::subclassWordCount() const { return 0; }

int EntityImpl::optionalWordCount() const { return blockSlotCount() + entityWordCount(); }

uintptr_t EntityImpl::packedWord(int position) const {
  return words_ && position >= 0 && position < blockWordCount() ? words_[position] : 0;
}

int EntityImpl::wordPosition(uint32_t bit) const {
  return kBitsIn[present_fields(layout_) & ((1u << field_order(bit)) - 1u)];
}

uintptr_t EntityImpl::wordAt(uint32_t bit) const {
  if (!field_present(layout_, bit) || !words_) return 0;
  return words_[wordPosition(bit)];
}

void EntityImpl::putWord(uint32_t bit, bool present, uintptr_t value) {
  const bool was = field_present(layout_, bit);
  if (!was && !present) return;
  // A link that changes makes what a walk keeps of the entity's links out of date.
  if (bit == kEntityPreviousLinkStored || bit == kEntityNextLinkStored) dropWalkHint();
  const int count = blockWordCount();
  const int position = wordPosition(bit);
  if (was && present) {
    if (words_ == kSharedNullWord) {
      if (value == 0) return;
      auto* own = alloc_words(1);
      if (!own) {
        report_formatted("entity %p: no memory for a field", static_cast<void*>(this));
        return;
      }
      words_ = own;
    }
    words_[position] = value;
    return;
  }
  if (!was && !present) return;
  if (was) {
    // Close the gap in place (the block keeps its room: every load drops the explicit links
    // that the constructor's block holds, and a new block each time would cost two heap calls);
    // the last word gone releases the block.
    if (count == 1) {
      free_words(words_);
      words_ = nullptr;
    } else {
      std::memmove(words_ + position, words_ + position + 1, sizeof(uintptr_t) * static_cast<size_t>(count - position - 1));
    }
    if (bit != kEntityLinetypeSelectorMask) layout_ &= ~bit;
    return;
  }
  dropWalkHint();
  if (words_ && words_ != kSharedNullWord && count + 1 <= block_room(count)) {
    // The word fits the block's room: the words behind its place move up one.
    std::memmove(words_ + position + 1, words_ + position, sizeof(uintptr_t) * static_cast<size_t>(count - position));
    words_[position] = value;
    layout_ |= bit;
    return;
  }
  auto* larger = alloc_words(count + 1);
  if (!larger) {
    report_formatted("entity %p: no memory for a field", static_cast<void*>(this));
    return;
  }
  if (words_) {
    std::memcpy(larger, words_, sizeof(uintptr_t) * static_cast<size_t>(position));
    std::memcpy(larger + position + 1, words_ + position, sizeof(uintptr_t) * static_cast<size_t>(count - position));
    free_words(words_);
  }
  larger[position] = value;
  words_ = larger;
  if (bit == kEntityLinetypeSelectorMask) {
    layout_ |= kEntityLinetypeSelectorMask;
  } else {
    layout_ |= bit;
  }
}

bool EntityImpl::setWordBlock(const bool present[4], const uintptr_t values[4], int linetype_selector) {
  const unsigned mask = (present[0] ? 1u : 0u) | (present[1] ? 2u : 0u) | (present[2] ? 4u : 0u) | (present[3] ? 8u : 0u);
  // The fields present among the four (a table: the build has no population-count instruction).
  constexpr int kPresentWords[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  const int count = kPresentWords[mask];
  uintptr_t* words = words_;
  // The block keeps its room when the words fit it (as putWord keeps it); no word left frees it;
  // one null word takes the shared block.
  if (count == 0) {
    free_words(words_);
    words = nullptr;
  } else if (count == 1 && values[std::countr_zero(mask)] == 0) {
    free_words(words_);
    words = shared_null_word();
  } else if (!words_ || words_ == kSharedNullWord || count > block_room(blockWordCount())) {
    words = alloc_words(count);
    if (!words) {
      report_formatted("entity %p: no memory for a field", static_cast<void*>(this));
      return false;
    }
    free_words(words_);
  }
  if (words != kSharedNullWord) {
    int at = 0;
    for (unsigned rest = mask; rest != 0; rest &= rest - 1) words[at++] = values[std::countr_zero(rest)];
  }
  words_ = words;
  uint32_t layout = layout_ & ~(kEntityPreviousLinkStored | kEntityScaleStored | kEntityNextLinkStored |
                                kEntityLinetypeSelectorMask);
  if (mask & 1u) layout |= kEntityPreviousLinkStored;
  if (mask & 2u) layout |= kEntityScaleStored;
  layout |= (mask & 4u) ? kEntityLinetypeSelectorMask
                        : static_cast<uint32_t>(linetype_selector) << kEntityLinetypeSelectorShift;
  if (mask & 8u) layout |= kEntityNextLinkStored;
  dropWalkHint();
  layout_ = layout;
  return true;
}

IdEntry* EntityImpl::adjacentEntry(int direction) const {
  IdEntry* own = idEntry();
  if (!own || own->page_cell == 0) return nullptr;
  const uint32_t cell = own->page_cell + static_cast<uint32_t>(direction);
  if (cell < 1 || cell > static_cast<uint32_t>(kIdPageEntries)) return nullptr;
  return own + direction;
}

void EntityImpl::storePreviousLink(IdEntry* entry) {
  IdEntry* adjacent = adjacentEntry(-1);
  putWord(kEntityPreviousLinkStored, !(entry && entry == adjacent), reinterpret_cast<uintptr_t>(entry));
}

void EntityImpl::storeNextLink(IdEntry* entry) {
  IdEntry* adjacent = adjacentEntry(1);
  putWord(kEntityNextLinkStored, !(entry && entry == adjacent), reinterpret_cast<uintptr_t>(entry));
}

void EntityImpl::storeLinksApart(IdEntry* previous, IdEntry* next) {
  // No packed field and both neighbours beside it in the id page: the links stay implicit and
  // nothing is stored.
  if (!words_ && present_fields(layout_) == 0 && previous && previous == adjacentEntry(-1) && next &&
      next == adjacentEntry(1)) {
    dropWalkHint();
    return;
  }
  const bool present[4] = {!(previous && previous == adjacentEntry(-1)), field_present(layout_, kEntityScaleStored),
                           linetypeSelector() == kLinetypeSelectorExplicit, !(next && next == adjacentEntry(1))};
  const uintptr_t values[4] = {reinterpret_cast<uintptr_t>(previous), wordAt(kEntityScaleStored),
                               wordAt(kEntityLinetypeSelectorMask), reinterpret_cast<uintptr_t>(next)};
  if (setWordBlock(present, values, linetypeSelector())) return;
  storePreviousLink(previous);
  storeNextLink(next);
}

void EntityImpl::storeLinetype(ObjectId linetype) {
  DatabaseFacade* db = databaseOrCurrent();
  int selector = kLinetypeSelectorExplicit;
  if (!linetype.isNull()) {
    for (int i = 0; i < 3; ++i) {
      if (standard_linetype_id(db, i) == linetype) {
        selector = i;
        break;
      }
    }
  }
  if (selector == kLinetypeSelectorExplicit) {
    putWord(kEntityLinetypeSelectorMask, true, reinterpret_cast<uintptr_t>(linetype.entry()));
    return;
  }
  if (selector == linetypeSelector()) return;  // the same standard linetype: nothing changes
  putWord(kEntityLinetypeSelectorMask, false, 0);
  layout_ = (layout_ & ~kEntityLinetypeSelectorMask) | (static_cast<uint32_t>(selector) << kEntityLinetypeSelectorShift);
}

void EntityImpl::storeLinetypeScale(double scale) {
  putWord(kEntityScaleStored, scale != 1.0, scale_word(scale));
}

// ---- Announcement and undo ----------------------------------------------------------------

UndoRecorder* EntityImpl::announce(int16_t selector) {
  const bool records = selector != 0 && database() != nullptr && isRecording() &&
                       !(flags() & (kObjUndoOff | kObjNew | kObjCancelling | kObjTransactionHeld)) &&
                       !((flags() & kObjNotifyOpen) && g_transaction_hooks.pending && g_transaction_hooks.pending());
  // Whatever a setter changes may change what the entity shows.
  if (isWriteEnabled()) setFlags(kObjGraphicsModified);
  if (!records) {
    beginModify(0, 0, kUndoKindImage);
    return nullptr;
  }
  beginModify(0, 1, kUndoKindImage);
  UndoRecorder* recorder = undoRecorder();
  if (!recorder) return nullptr;
  write_undo_class(recorder, g_entity_class_desc);
  recorder->writeInt16(selector);
  return recorder;
}

Status EntityImpl::applyPartialUndo(Serializer* filer, ClassDescriptor* cls) {
  if (cls != g_entity_class_desc) return PersistentObject::applyPartialUndo(filer, cls);
  int16_t selector = 0;
  filer->readInt16(&selector);
  Status replayed = StatusOk;
  switch (selector) {
    case kEntityUndoColour: {
      int16_t colour = 0;
      filer->readInt16(&colour);
      replayed = setColourIndex(colour);
      break;
    }
    case kEntityUndoLayer: {
      ObjectId id;
      filer->readWeakRef(&id);
      replayed = id.isNull() ? StatusOk : setLayer(id);
      if (id.isNull()) layer_ = kNullId;
      break;
    }
    case kEntityUndoLinetype: {
      ObjectId id;
      filer->readWeakRef(&id);
      replayed = id.isNull() ? StatusOk : setLinetype(id);
      if (id.isNull()) storeLinetype(kNullId);
      break;
    }
    case kEntityUndoLinetypeScale: {
      double scale = 1.0;
      filer->readReal(&scale);
      replayed = setLinetypeScale(scale);
      break;
    }
    case kEntityUndoVisibility: {
      int16_t value = 0;
      filer->readInt16(&value);
      replayed = setVisibility(value);
      break;
    }
    default:
      report_assertion("known entity undo selector", __FILE__, __LINE__);
      return StatusOk;
  }
  report_if_failed("entity property replay", replayed);
  return StatusOk;
}

// ---- Properties ---------------------------------------------------------------------------

DatabaseFacade* EntityImpl::databaseOrCurrent() const {
  DatabaseFacade* db = database();
  return db ? db : g_current_database;
}

ObjectId* EntityImpl::blockId(ObjectId* out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  *out = ownerId();
  if (idEntry() && !out->isNull()) {
    DbObjectFacade* owner = nullptr;
    if (resolve_id(out->entry(), &owner) == StatusOk && owner)
      TR_ASSERT(is_kind_of(owner, g_block_record_class_desc));
  }
  return out;
}

OwningPointer* EntityImpl::colour(OwningPointer* out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  out->setColourIndex(static_cast<int16_t>(layout_ & kEntityColourMask) > kMaxColourIndex
                          ? kMaxColourIndex
                          : static_cast<int16_t>(layout_ & kEntityColourMask));
  return out;
}

Status EntityImpl::setColour(const OwningPointer& value) { return setColourIndex(value.colourIndex()); }

int16_t EntityImpl::colourIndex() const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return static_cast<int16_t>(layout_ & kEntityColourMask);
}

Status EntityImpl::setColourIndex(int16_t colour) {
  if (UndoRecorder* recorder = announce(kEntityUndoColour))
    recorder->writeInt16(static_cast<int16_t>(layout_ & kEntityColourMask));
  if (colour < 0 || colour > kMaxColourIndex) return StatusValueOutOfRange;
  layout_ = (layout_ & ~kEntityColourMask) | static_cast<uint32_t>(colour);
  return StatusOk;
}

char* EntityImpl::layerName() const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return record_name_copy(layer_);
}

ObjectId* EntityImpl::layerId(ObjectId* out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  *out = layer_;
  return out;
}

Status EntityImpl::setTableRecord(ObjectId id, int16_t selector, bool layer) {
  if (UndoRecorder* recorder = announce(selector)) {
    ObjectId old;
    if (layer) {
      old = layer_;
    } else {
      linetypeId(&old);
    }
    recorder->writeWeakRef(&old);
  }
  DbObjectFacade* record = nullptr;
  const Status opened = open_object(&record, id, 0, 1);
  if (opened != StatusOk) return opened;
  Status result = StatusOk;
  if (!is_kind_of(record, layer ? g_layer_record_class_desc : g_linetype_record_class_desc)) {
    result = StatusNotAddable;  // 34: a record of another class
  } else if (DatabaseFacade* own = database(); own && database_of_entry(id.entry()) != own) {
    result = StatusWrongDatabase;
  } else if (layer) {
    layer_ = id;
  } else {
    storeLinetype(id);
  }
  report_if_failed("close the record", record->close());
  return result;
}

Status EntityImpl::setTableRecordByName(const char* name, int16_t selector, bool layer) {
  if (UndoRecorder* recorder = announce(selector)) {
    ObjectId old;
    if (layer) {
      old = layer_;
    } else {
      linetypeId(&old);
    }
    recorder->writeWeakRef(&old);
  }
  DatabaseFacade* db = databaseOrCurrent();
  if (!db) return StatusNoDatabase;
  DbObjectFacade* opened = nullptr;
  const Status table_status = layer ? db->layerTable(&opened, 0) : db->linetypeTable(&opened, 0);
  if (table_status != StatusOk) return table_status;
  TableImpl* table = table_impl_of(opened);
  ObjectId id;
  Status result = table && name ? table->getIdByName(name, &id, 0, 1) : StatusKeyNotFound;
  if (result != StatusOk || id.isNull()) {
    result = StatusKeyNotFound;
  } else if (IdEntry* entry = final_id_entry(id.entry()); entry && (entry->flags & kIdErased)) {
    result = StatusLayerRecordErased;  // the record is erased
  } else if (layer) {
    layer_ = id;
  } else {
    storeLinetype(id);
  }
  report_if_failed("close the table", opened->close());
  return result;
}

Status EntityImpl::setLayer(ObjectId layer) { return setTableRecord(layer, kEntityUndoLayer, true); }

Status EntityImpl::setLayerByName(const char* name) { return setTableRecordByName(name, kEntityUndoLayer, true); }

Status EntityImpl::setLayerByNameObject(const TextSource* name) {
  announce(0);
  return setLayerByName(name ? name->text() : nullptr);
}

char* EntityImpl::linetypeName() const {
  ObjectId id;
  return record_name_copy(*linetypeId(&id));
}

ObjectId* EntityImpl::linetypeId(ObjectId* out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  const int selector = linetypeSelector();
  if (selector == kLinetypeSelectorExplicit) {
    *out = ObjectId(reinterpret_cast<IdEntry*>(wordAt(kEntityLinetypeSelectorMask)));
  } else {
    *out = standard_linetype_id(databaseOrCurrent(), selector);
  }
  return out;
}

Status EntityImpl::setLinetype(ObjectId linetype) { return setTableRecord(linetype, kEntityUndoLinetype, false); }

Status EntityImpl::setLinetypeByName(const char* name) {
  return setTableRecordByName(name, kEntityUndoLinetype, false);
}

Status EntityImpl::setLinetypeByNameObject(const TextSource* name) {
  announce(0);
  return setLinetypeByName(name ? name->text() : nullptr);
}

double EntityImpl::linetypeScale() const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return field_present(layout_, kEntityScaleStored) ? word_scale(wordAt(kEntityScaleStored)) : 1.0;
}

Status EntityImpl::setLinetypeScale(double scale) {
  if (UndoRecorder* recorder = announce(kEntityUndoLinetypeScale)) recorder->writeReal(linetypeScale());
  // 29: a negative scale; a scale that is no number or infinite is refused the same way.
  if (!(scale >= 0.0) || std::isinf(scale)) return StatusNegativeValue;
  storeLinetypeScale(scale);
  return StatusOk;
}

int EntityImpl::visibility() const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return (layout_ & kEntityInvisible) ? 1 : 0;
}

Status EntityImpl::setVisibility(int visibility) {
  if (UndoRecorder* recorder = announce(kEntityUndoVisibility))
    recorder->writeInt16(static_cast<int16_t>((layout_ & kEntityInvisible) ? 1 : 0));
  if (visibility == 0) {
    layout_ &= ~kEntityInvisible;
  } else if (visibility == 1) {
    layout_ |= kEntityInvisible;
  } else {
    return StatusOutOfRange151;
  }
  return StatusOk;
}

Status EntityImpl::setPropertiesFrom(EntityFacade* other) {
  announce(0);
  auto* source = other ? dynamic_cast<EntityImpl*>(persistent_impl_of(other)) : nullptr;
  if (!source) return StatusNullObject;
  OwningPointer colour_value;
  report_if_failed("setColour", setColour(*source->colour(&colour_value)));
  ObjectId id;
  report_if_failed("setLayer", setLayer(*source->layerId(&id)));
  report_if_failed("setLinetype", setLinetype(*source->linetypeId(&id)));
  report_if_failed("setLinetypeScale", setLinetypeScale(source->linetypeScale()));
  report_if_failed("setVisibility", setVisibility(source->visibility()));
  return StatusOk;
}

Status EntityImpl::setDatabaseDefaults(DatabaseFacade* database) {
  DatabaseFacade* db = database ? database : g_current_database;
  DatabaseImpl* impl = database_impl_of(db);
  if (!impl) return StatusNoDatabase;
  if ((layout_ & kEntityColourMask) == static_cast<uint32_t>(kEntityColourUnset))
    layout_ = (layout_ & ~kEntityColourMask) | (static_cast<uint32_t>(impl->currentColour()) & kEntityColourMask);
  if (layer_.isNull()) impl->currentLayerId(&layer_);
  ObjectId linetype;
  if (linetypeSelector() == kLinetypeSelectorExplicit && wordAt(kEntityLinetypeSelectorMask) == 0) {
    impl->currentLinetypeId(&linetype);
    storeLinetype(linetype);
  }
  if (!field_present(layout_, kEntityScaleStored)) storeLinetypeScale(impl->headerVariables()->currentLinetypeScale());
  setSubclassDefaults(db);
  if (IdEntry* entry = idEntry()) {
    entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
    entry->flags |= kIdModified;
  }
  return StatusOk;
}

Status EntityImpl::setSubclassDefaults(DatabaseFacade*) { return StatusOk; }

// ---- Geometry -----------------------------------------------------------------------------

Status EntityImpl::coordinateSystem(Matrix3d* out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  out->setToIdentity();
  return StatusOk;
}

Status EntityImpl::geomExtents(EntityExtents* out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  for (int i = 0; i < 3; ++i) {
    out->min[i] = 1e20;
    out->max[i] = -1e20;
  }
  return StatusInvalidExtents;
}

Status EntityImpl::transformBy(const Matrix3d&) {
  announce(0);
  return StatusUnbounded;  // 2: this class cannot be transformed
}

Status EntityImpl::moveGripPoints(const void*, const Vector3d& offset) {
  beginModify(1, 1, kUndoKindImage);
  auto* facade = dynamic_cast<EntityFacade*>(publicObject());
  if (!facade) return StatusNullObject;
  Matrix3d move;
  move.setToTranslation(offset);
  return facade->transformBy(move);
}

Status EntityImpl::moveStretchPoints(const void* indices, const Vector3d& offset) {
  return moveGripPoints(indices, offset);
}

Status EntityImpl::gripPoints(ValueArray<Point3d>*, ValueArray<int>*, ValueArray<int>*) const {
  return StatusNotImplemented;
}

Status EntityImpl::stretchPoints(ValueArray<Point3d>* points) const {
  auto* facade = dynamic_cast<EntityFacade*>(publicObject());
  if (!facade) return StatusNullObject;
  ValueArray<int> snap_modes(ValueArray<int>::kDefaultGrowth);
  ValueArray<int> geometry_ids(ValueArray<int>::kDefaultGrowth);
  return facade->gripPoints(points, &snap_modes, &geometry_ids);
}

Status EntityImpl::transformedCopy(const Matrix3d& matrix, EntityFacade** out) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  *out = nullptr;
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusNotImplemented;  // 1
  // A class that copies itself (its facade's clone) gives its own copy; any other is copied as
  // a clone copies it, through its binary image. An entity that owns sub-entities would share
  // them with such a copy: it is not copied.
  DbObjectFacade* made = publicObject() ? dynamic_cast<DbObjectFacade*>(publicObject()->clone()) : nullptr;
  if (!made) {
    if (isComplexEntity()) return StatusNotImplemented;
    const Status copied = copy_object_detached(publicObject(), &made);
    if (copied != StatusOk) return copied;
  }
  auto* copy = dynamic_cast<EntityFacade*>(made);
  if (!copy) {
    delete_runtime_object(made);
    return StatusWrongClass;
  }
  auto* copy_impl = dynamic_cast<EntityImpl*>(persistent_impl_of(copy));
  const Status transformed = copy_impl ? copy_impl->transformBy(matrix) : StatusNullObject;
  if (transformed != StatusOk) {
    delete_runtime_object(copy);
    return transformed;
  }
  *out = copy;
  return StatusOk;
}

Status EntityImpl::snapPoints(int, const Point3d&, const Point3d&, const Matrix3d&, ValueArray<Point3d>*) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return StatusNotImplemented;  // this class has no snap points
}

Status EntityImpl::intersectWith(EntityFacade*, int, ValueArray<Point3d>*, intptr_t, intptr_t) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return StatusNotImplemented;  // this class cannot be intersected
}

Status EntityImpl::intersectWithProjected(EntityFacade*, int, const Plane3d&, ValueArray<Point3d>*, intptr_t,
                                          intptr_t) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return StatusNotImplemented;
}

Status EntityImpl::explode(void*) const {
  if (!isOpen()) TR_REPORT_STATUS("entity open", StatusNotOpen);
  return StatusUnbounded;  // 2: cannot be exploded
}

Status EntityImpl::highlight(const SubentityPath& path) const {
  return path.subentityIdRef().kind() == 0 ? StatusOk : StatusUnbounded;
}

Status EntityImpl::unhighlight(const SubentityPath& path) const {
  return path.subentityIdRef().kind() == 0 ? StatusOk : StatusUnbounded;
}

// ---- Links --------------------------------------------------------------------------------

IdEntry* EntityImpl::keptNextLink() const {
  if (!idEntry()) return nullptr;
  return field_present(layout_, kEntityNextLinkStored) ? reinterpret_cast<IdEntry*>(wordAt(kEntityNextLinkStored))
                                                        : adjacentEntry(1);
}

IdEntry* EntityImpl::keptPreviousLink() const {
  if (!idEntry()) return nullptr;
  return field_present(layout_, kEntityPreviousLinkStored)
             ? reinterpret_cast<IdEntry*>(wordAt(kEntityPreviousLinkStored))
             : adjacentEntry(-1);
}

Status EntityImpl::walkLink(IdEntry** out, int follow, int mark, bool forward) const {
  *out = nullptr;
  TR_ASSERT(idEntry());
  IdEntry* candidate = forward ? keptNextLink() : keptPreviousLink();
  if (mark && candidate) candidate->flags |= kIdInChangedList;
  if (!follow) {
    *out = candidate;
    return StatusOk;
  }
  // A damaged chain may loop through erased entities: a loop is found by the entry met again
  // (the stepping pointer is compared with one kept at growing powers of two).
  IdEntry* kept = candidate;
  long power = 1;
  long since_kept = 0;
  while (candidate) {
    if (mark) candidate->flags |= kIdInChangedList;
    IdEntry* final_entry = final_id_entry(candidate);
    if (!final_entry || !(final_entry->flags & kIdErased)) {
      *out = candidate;
      return StatusOk;
    }
    DbObjectFacade* object = nullptr;
    const Status resolved = resolve_id(candidate, &object);
    if (resolved != StatusOk) return resolved;
    auto* entity = object ? dynamic_cast<EntityImpl*>(persistent_impl_of(object)) : nullptr;
    if (!entity) return StatusNotAnEntity;
    candidate = forward ? entity->keptNextLink() : entity->keptPreviousLink();
    if (candidate && candidate == kept) {
      report_assertion("entity chain without end", __FILE__, __LINE__);
      return StatusNotValid;
    }
    if (++since_kept == power) {
      kept = candidate;
      power *= 2;
      since_kept = 0;
    }
  }
  return StatusOk;
}

Status EntityImpl::nextLink(IdEntry** out, int follow, int mark) const { return walkLink(out, follow, mark, true); }

Status EntityImpl::previousLink(IdEntry** out, int follow, int mark) const {
  return walkLink(out, follow, mark, false);
}

Status EntityImpl::setNextSubEntity(ObjectId id) {
  TR_ASSERT(idEntry());
  storeNextLink(id.entry());
  if (IdEntry* own = idEntry(); own && !(own->flags & kIdErased)) own->flags |= kIdModified;
  return StatusOk;
}

Status EntityImpl::setPreviousSubEntity(ObjectId id) {
  TR_ASSERT(idEntry());
  storePreviousLink(id.entry());
  if (IdEntry* own = idEntry(); own && !(own->flags & kIdErased)) own->flags |= kIdModified;
  return StatusOk;
}

DbObjectFacade* EntityImpl::nextObject() const {
  TR_ASSERT(!idEntry());
  return entity_next_object(publicObject());
}

DbObjectFacade* EntityImpl::previousObject() const {
  TR_ASSERT(!idEntry());
  return entity_previous_object(publicObject());
}

void EntityImpl::setNextObject(DbObjectFacade* entity) {
  TR_ASSERT(!idEntry());
  TR_ASSERT(!entity || dynamic_cast<EntityImpl*>(persistent_impl_of(entity)));
  entity_set_next_object(publicObject(), entity);
}

void EntityImpl::setPreviousObject(DbObjectFacade* entity) {
  TR_ASSERT(!idEntry());
  TR_ASSERT(!entity || dynamic_cast<EntityImpl*>(persistent_impl_of(entity)));
  entity_set_previous_object(publicObject(), entity);
}

void EntityImpl::moveToIdEntry(IdEntry* entry) {
  IdEntry* previous = keptPreviousLink();
  IdEntry* next = keptNextLink();
  ObjectId linetype;
  linetypeId(&linetype);
  storePreviousLink(nullptr);
  storeNextLink(nullptr);
  if (idEntry()) detachIdEntry();
  if (entry) attachIdEntry(entry);
  storePreviousLink(previous);
  storeNextLink(next);
  storeLinetype(linetype);
}

Status EntityImpl::identityTransferHook(DbObjectFacade* other) {
  auto* entity = dynamic_cast<EntityImpl*>(persistent_impl_of(other));
  if (!entity || !(entity->flags() & kObjEntity)) return StatusHandOverRefused;
  IdEntry* previous = keptPreviousLink();
  IdEntry* next = keptNextLink();
  entity->setOwnerId(ownerId());
  entity->setOwnerObject(ownerObject());
  // The other entity takes this one's id entry after the hook; its links are kept explicit so
  // that they stay right whatever entry it ends up on.
  entity->putWord(kEntityPreviousLinkStored, true, reinterpret_cast<uintptr_t>(previous));
  entity->putWord(kEntityNextLinkStored, true, reinterpret_cast<uintptr_t>(next));
  entity->attachDisplayLink(display_link_);
  display_link_ = nullptr;
  setOwnerId(kNullId);
  setOwnerObject(nullptr);
  putWord(kEntityPreviousLinkStored, true, 0);
  putWord(kEntityNextLinkStored, true, 0);
  return StatusOk;
}

Status EntityImpl::takeOverFrom(DbObjectFacade*) { return StatusOk; }

int EntityImpl::isComplexEntity() const { return 0; }

// ---- The current-entity record ------------------------------------------------------------

void EntityImpl::storeCommonToCore() {
  EntityRecord& record = g_current_entity;
  toCoreRecord(this);
  // The core reads the entity's extended data from the record: it gets a copy of the object's.
  if (!(record.extended_data_flags & kCoreNoExtendedData) && g_extended_data_filing.copy) {
    if (const RuntimeObject* list = extendedData()) record.extended_data = g_extended_data_filing.copy(list);
  }
  record.follow_flag = 0;
  record.elevation = 0.0;
  record.thickness = 0.0;
  record.layer = core_table_index_of_id(layer_, kCoreTableLayer);
  record.colour = static_cast<int16_t>(layout_ & kEntityColourMask);
  ObjectId linetype;
  linetypeId(&linetype);
  record.linetype = core_table_index_of_id(linetype, kCoreTableLinetype);
  if (idEntry()) {
    ObjectId owner = ownerId();
    const ObjectId sheet = core_sheet_space_block();
    record.sheet_space = !owner.isNull() && owner == sheet ? 1 : 0;
  } else {
    record.sheet_space = static_cast<int16_t>(core_in_sheet_space() ? 1 : 0);
  }
  record.linetype_scale = field_present(layout_, kEntityScaleStored) ? word_scale(wordAt(kEntityScaleStored)) : 1.0;
  record.visibility = (layout_ & kEntityInvisible) ? 1 : 0;
}

Status EntityImpl::loadCommonFromCoreApart() {
  const EntityRecord& record = g_current_entity;
  // A new entity (no id yet to check the record's handle against) with no extended data, from a
  // record with none or none changed, takes nothing of the base part but the open for write.
  const bool no_extended_data = !(record.extended_data_flags & kCoreExtendedDataChanged) ||
                                (!record.extended_data && !extendedData());
  const Status status = !idEntry() && no_extended_data ? beginModifyApart(kUndoKindImage) : fromCoreRecord(this);
  if (status != StatusOk) return status;
  if (const EntityImpl* from = common_fields_source_; from && from != this) {
    // What the record's conversion gave that entity, taken as it stands.
    layer_ = from->layer_;
    constexpr uint32_t kTaken = kEntityColourMask | kEntityInvisible;
    // With no word of an explicit linetype or a scale in either entity the bits alone differ:
    // copied in one step.
    constexpr uint32_t kBits = kTaken | kEntityLinetypeSelectorMask | kEntityScaleStored;
    if (!holdsLinetypeOrScaleWord(from->layout_) && !holdsLinetypeOrScaleWord(layout_)) [[likely]] {
      layout_ = (layout_ & ~kBits) | (from->layout_ & kBits);
      return StatusOk;
    }
    layout_ = (layout_ & ~kTaken) | (from->layout_ & kTaken);
    if (from->linetypeSelector() == kLinetypeSelectorExplicit) {
      putWord(kEntityLinetypeSelectorMask, true, from->wordAt(kEntityLinetypeSelectorMask));
    } else {
      if (linetypeSelector() == kLinetypeSelectorExplicit) putWord(kEntityLinetypeSelectorMask, false, 0);
      layout_ = (layout_ & ~kEntityLinetypeSelectorMask) | (from->layout_ & kEntityLinetypeSelectorMask);
    }
    const bool scaled = field_present(from->layout_, kEntityScaleStored);
    // Neither scale stored has nothing to change.
    if (scaled || field_present(layout_, kEntityScaleStored))
      putWord(kEntityScaleStored, scaled, scaled ? from->wordAt(kEntityScaleStored) : 0);
    return StatusOk;
  }
  layer_ = core_id_of_table_index(record.layer, kCoreTableLayer, g_current_database);
  layout_ = (layout_ & ~kEntityColourMask) | (static_cast<uint32_t>(record.colour) & kEntityColourMask);
  storeLinetype(core_id_of_table_index(record.linetype, kCoreTableLinetype, g_current_database));
  storeLinetypeScale(record.linetype_scale);
  if (record.visibility != 0) {
    layout_ |= kEntityInvisible;
  } else {
    layout_ &= ~kEntityInvisible;
  }
  return StatusOk;
}

int EntityImpl::storeToCoreRecord() {
  storeCommonToCore();
  return g_current_entity.type;
}

Status EntityImpl::loadFromCoreRecord() { return loadCommonFromCore(); }

void EntityImpl::attachDisplayLink(DisplayLink* link) {
  if (link == display_link_) return;
  free_link(display_link_);
  display_link_ = link;
}

// ---- Notification and erase ---------------------------------------------------------------

void EntityImpl::notifyObservers() {
  // The entity observers hear the change with the entity's facade.
  if (observerHolder()) notify_entity_observers(this, publicObject());
}

EntityRedrawHooks g_entity_redraw_hooks;
int g_entity_record_fast_reads = 1;

void reset_entity_impl_state() {
  g_entity_redraw_hooks = EntityRedrawHooks{};
  g_entity_record_fast_reads = 1;
}
TR_REGISTER_STATE_RESET(reset_entity_impl_state, kResetRankDataModel)

namespace {

bool entity_notifications_suspended(DatabaseFacade* database) {
  return database && g_database_hooks.notifications_suspended && g_database_hooks.notifications_suspended(database);
}

}  // namespace

Status EntityImpl::closeNotify() {
  const uint32_t f = flags();
  // Unchanged graphics (the core's write-back has told the entity already) need no database
  // query.
  if (!(f & kObjGraphicsModified)) return StatusOk;
  const bool notify_open = (f & kObjNotifyOpen) != 0;
  const bool write_open = (f & (kObjWriteOpen | kObjUndoing)) != 0;
  if (!notify_open && !write_open) return StatusOk;
  DatabaseFacade* const db = database();
  const bool writing = write_open && !entity_notifications_suspended(db);
  if (!(notify_open || writing)) return StatusOk;
  // Only entity facades reach the drawing; an implementation bound to another facade (as the
  // object core's own tests make) is told to its observers alone.
  DbObjectFacade* facade = publicObject();
  EntityFacade* entity = facade ? facade->asEntityFacade() : nullptr;
  if (entity && db && db == g_current_database && g_entity_redraw_hooks.queue) g_entity_redraw_hooks.queue(entity);
  notifyObservers();
  return StatusOk;
}

Status EntityImpl::notifyModified() {
  const uint32_t f = flags();
  if (!(f & (kObjWriteOpen | kObjUndoing)) || !(f & kObjGraphicsModified)) return StatusOk;
  DbObjectFacade* facade = publicObject();
  EntityFacade* entity = facade ? facade->asEntityFacade() : nullptr;
  TR_ASSERT(database());
  if (!database() || database() != g_current_database) return StatusNotCurrentDatabase;
  if (entity && g_entity_redraw_hooks.queue) g_entity_redraw_hooks.queue(entity);
  notifyObservers();
  clearFlags(kObjGraphicsModified);
  return StatusOk;
}

Status EntityImpl::notifyAndRedraw() {
  const Status status = notifyModified();
  if (status == StatusOk && g_entity_redraw_hooks.redraw_pending) g_entity_redraw_hooks.redraw_pending();
  return status;
}

Status EntityImpl::close() {
  // Unchanged graphics have nothing to tell (closeNotify's first test, without its call).
  if (flags() & kObjGraphicsModified) closeNotify();
  return PersistentObject::close();
}

void EntityImpl::closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass* pass,
                          void (*failed)(Status)) {
  for (size_t i = 0; i < count; ++i) {
    auto* const entity = static_cast<EntityImpl*>(objects[i]);
    // As close(): the graphics' notice, then the persistent object's close.
    if (entity->flags() & kObjGraphicsModified) entity->closeNotify();
    const Status status = entity->closeInRun(pass);
    if (status != StatusOk) failed(status);
  }
}

void EntityImpl::recordModification(int auto_undo, int kind) {
  if (isWriteEnabled()) setFlags(kObjGraphicsModified);
  PersistentObject::recordModification(auto_undo, kind);
}

void EntityImpl::setModifiedNotifyHeard(int flag) {
  if (flag) {
    setFlags(kObjGraphicsModified);
    return;
  }
  if (flags() & kObjGraphicsModified) {
    notifyObservers();
    clearFlags(kObjGraphicsModified);
  }
}

Status EntityImpl::erase(int flag) {
  if (flag && !(flags() & kObjInternalOpen) && !layer_.isNull()) {
    DbObjectFacade* record = nullptr;
    const Status opened = open_object(&record, layer_, 0, 1);
    if (opened != StatusOk) return opened;
    auto* layer = dynamic_cast<LayerRecordImpl*>(persistent_impl_of(record));
    const bool locked = layer && layer->locked;
    report_if_failed("close the layer", record->close());
    if (locked) return StatusOnLockedLayer;
  }
  return PersistentObject::erase(flag);
}

// ---- Binary filing ------------------------------------------------------------------------

Status EntityImpl::writeBinaryBody(Serializer* filer) {
  PersistentObject::writeBinaryBody(filer);
  const int kind = filer->kind();
  // A drawing-file record body of an entity in a database: the neighbours found first (the walks
  // change nothing), then the common fields written in one pass, the bytes and statuses of the
  // single writes below. A walk that fails takes the single writes, which fail there again.
  BlockMemorySerializer* body = kind == kSerializerKindDrawingFile ? filer->blockMemorySerializer() : nullptr;
  if (IdEntry* own = body && body->writeRoad() ? idEntry() : nullptr) {
    IdEntry* previous = nullptr;
    IdEntry* next = nullptr;
    if (previousLink(&previous, 1, 0) == StatusOk && nextLink(&next, 1, 0) == StatusOk) {
      EntityCommonFields fields;
      fields.layer = layer_;
      linetypeId(&fields.linetype);
      fields.standardLinetype = linetypeSelector() == 0;
      if (previous && next) {
        const Handle64 handle = id_entry_handle(own);
        fields.adjacent = id_entry_handle(final_id_entry(previous)) == handle_step(handle, -1) &&
                          id_entry_handle(final_id_entry(next)) == handle_step(handle, 1);
      }
      fields.previous = ObjectId(previous);
      fields.next = ObjectId(next);
      fields.colour = static_cast<uint16_t>(layout_ & kEntityColourMask);
      fields.scale = linetypeScale();
      fields.visibility = static_cast<uint16_t>((layout_ >> 9) & 3u);
      return body->writeEntityCommon(fields);
    }
  }
  filer->writeWeakRef(&layer_);
  ObjectId linetype;
  linetypeId(&linetype);
  if (kind == kSerializerKindDrawingFile || kind == kSerializerKindPageFile) {
    const int standard0 = linetypeSelector() == 0 ? 1 : 0;
    filer->writeBool(standard0);
    if (!standard0) filer->writeWeakRef(&linetype);
  } else {
    filer->writeWeakRef(&linetype);
  }
  if (kind == kSerializerKindIdMapping) return filer->status();

  if (IdEntry* own = idEntry()) {
    IdEntry* previous = nullptr;
    IdEntry* next = nullptr;
    if (kind == 2 || kind == kSerializerKindPageFile) {
      previous = keptPreviousLink();
      next = keptNextLink();
    } else {
      Status walked = previousLink(&previous, 1, 0);
      if (walked == StatusOk) walked = nextLink(&next, 1, 0);
      if (walked != StatusOk) return filer->setStatus(walked);
    }
    ObjectId previous_id(previous);
    ObjectId next_id(next);
    if (kind == kSerializerKindDrawingFile || kind == kSerializerKindPageFile) {
      bool adjacent = false;
      if (kind == kSerializerKindPageFile) {
        adjacent = previous == adjacentEntry(-1) && next == adjacentEntry(1);
      } else if (previous && next) {
        const Handle64 handle = id_entry_handle(own);
        adjacent = id_entry_handle(final_id_entry(previous)) == handle_step(handle, -1) &&
                   id_entry_handle(final_id_entry(next)) == handle_step(handle, 1);
      }
      filer->writeBool(adjacent ? 1 : 0);
      if (!adjacent) {
        filer->writeWeakRef(&previous_id);
        filer->writeWeakRef(&next_id);
      }
    } else {
      filer->writeWeakRef(&previous_id);
      filer->writeWeakRef(&next_id);
    }
  } else {
    TR_ASSERT(kind != kSerializerKindPageFile);
    // Not in a database yet: the links are null; the in-memory chain is the list's. Outside
    // drawing files they take the shape of the links an entity in a database writes, so that an
    // image copied between an entity in a database and one outside it reads back whole.
    if (kind == kSerializerKindDrawingFile) {
      filer->writeInt32(0);
      filer->writeInt32(0);
    } else {
      const ObjectId none;
      filer->writeWeakRef(&none);
      filer->writeWeakRef(&none);
    }
  }
  filer->writeUint16(static_cast<uint16_t>(layout_ & kEntityColourMask));
  filer->writeReal(linetypeScale());
  filer->writeUint16(static_cast<uint16_t>((layout_ >> 9) & 3u));
  return filer->status();
}

Status EntityImpl::storeReadCommon(Serializer* filer, const EntityCommonFields& common) {
  layer_ = common.layer;
  // The linetype's selector and word, as storeLinetype and the explicit null leave them.
  ObjectId linetype = common.linetype;
  int selector = kLinetypeSelectorExplicit;
  // The database and the handle table as database() and the entry's page give them, the page
  // looked up once for both and for the entity's own handle.
  IdEntry* const own_entry = idEntry();
  IdEntry* const final_entry = final_id_entry(own_entry);
  const IdPage* const page = id_page_of(final_entry);
  HandleTable* const own_table = page ? page->table : nullptr;
  DatabaseFacade* const own_database = own_table ? own_table->database() : nullptr;
  DatabaseFacade* db = own_database ? own_database : g_current_database;
  if (common.standardLinetype) {
    linetype = standard_linetype_id(db, 0);
    TR_ASSERT(!linetype.isNull());
    if (!linetype.isNull()) selector = 0;
  } else if (!linetype.isNull()) {
    for (int i = 0; i < 3; ++i) {
      if (standard_linetype_id(db, i) == linetype) {
        selector = i;
        break;
      }
    }
  }
  IdEntry* previous = common.previous.entry();
  IdEntry* next = common.next.entry();
  if (common.adjacent) {
    previous = nullptr;
    next = nullptr;
    // The neighbours by handle, as the database's id look-up without creation finds them.
    uint64_t handle = 0;
    if (own_entry == final_entry && page) {
      handle = ((uint64_t{page->base_high} << 32) | page->base_low) + own_entry->handle_offset;
    } else {
      const Handle64 own_handle = id_entry_handle(own_entry);
      handle = (uint64_t{own_handle.highWord()} << 32) | own_handle.lowWord();
    }
    DatabaseImpl* database_impl = database_impl_of(own_database);
    if (HandleTable* table = database_impl ? database_impl->handleTable() : nullptr)
      table->findNeighbours(handle, &previous, &next);
  }
  const double scale = common.scale;
  const bool present[4] = {!(previous && previous == adjacentEntry(-1)), scale != 1.0,
                           selector == kLinetypeSelectorExplicit, !(next && next == adjacentEntry(1))};
  const uintptr_t values[4] = {reinterpret_cast<uintptr_t>(previous), scale_word(scale),
                               reinterpret_cast<uintptr_t>(linetype.entry()), reinterpret_cast<uintptr_t>(next)};
  if (!setWordBlock(present, values, selector)) return filer->setStatus(StatusOutOfMemory);
  // A damaged image may carry a colour that no entity holds (above the unset 257): it reads as
  // by layer.
  uint16_t colour = common.colour & kEntityColourMask;
  if (colour > static_cast<uint16_t>(kEntityColourUnset)) colour = static_cast<uint16_t>(kEntityColourByLayer);
  layout_ = (layout_ & ~kEntityColourMask) | colour;
  layout_ = (layout_ & ~(kEntityInvisible | kEntityRecoveryMark)) | ((static_cast<uint32_t>(common.visibility) & 3u) << 9);
  return filer->status();
}

bool EntityImpl::takeRecordWords(const uintptr_t* values, int count) {
  // One null word takes the shared block; the rest a block of their own of the final size.
  if (count == 1 && values[0] == 0) {
    words_ = shared_null_word();
    return true;
  }
  auto* words = alloc_words(count);
  if (!words) {
    report_formatted("entity %p: no memory for a field", static_cast<void*>(this));
    return false;
  }
  std::memcpy(words, values, sizeof(uintptr_t) * static_cast<size_t>(count));
  words_ = words;
  return true;
}

Status EntityImpl::storeRecordCommon(Serializer* filer, const EntityCommonFields& common) {
  IdEntry* const own = idEntry();
  if (words_ || !own || (own->flags & kIdForwarded) || own->page_cell == 0 ||
      own->page_cell > static_cast<uint32_t>(kIdPageEntries))
    return storeReadCommon(filer, common);
  // The entry's page, as id_page_of finds it, and the database whose handle table holds it.
  const auto* page = reinterpret_cast<const IdPage*>(reinterpret_cast<uintptr_t>(own) & ~(uintptr_t{kIdPageAlignment} - 1));
  if (&page->cells[own->page_cell - 1] != own) return storeReadCommon(filer, common);
  HandleTable* const table = page->table;
  DatabaseImpl* const database = table ? database_impl_of(table->database()) : nullptr;
  if (!database || database->handleTable() != table) return storeReadCommon(filer, common);

  layer_ = common.layer;
  // The linetype's selector and word, as storeLinetype and the explicit null leave them.
  IdEntry* linetype = common.linetype.entry();
  const uint32_t selector = read_linetype_selector(database, common.standardLinetype, &linetype);
  IdEntry* previous = common.previous.entry();
  IdEntry* next = common.next.entry();
  if (common.adjacent) {
    // The neighbours by handle, as the database's id look-up without creation finds them.
    const uint64_t handle = ((uint64_t{page->base_high} << 32) | page->base_low) + own->handle_offset;
    table->findNeighbours(handle, &previous, &next);
  }
  // A link to the neighbouring entry of the page is implicit.
  const bool previous_stored = !(previous && own->page_cell > 1 && previous == own - 1);
  const bool next_stored = !(next && own->page_cell < static_cast<uint32_t>(kIdPageEntries) && next == own + 1);
  const double scale = common.scale;
  const bool scale_stored = scale != 1.0;
  const bool linetype_stored = selector == kLinetypeSelectorExplicit;
  const int count = (previous_stored ? 1 : 0) + (scale_stored ? 1 : 0) + (linetype_stored ? 1 : 0) + (next_stored ? 1 : 0);
  if (count > 0) {
    uintptr_t values[4];
    int at = 0;
    if (previous_stored) values[at++] = reinterpret_cast<uintptr_t>(previous);
    if (scale_stored) values[at++] = scale_word(scale);
    if (linetype_stored) values[at++] = reinterpret_cast<uintptr_t>(linetype);
    if (next_stored) values[at++] = reinterpret_cast<uintptr_t>(next);
    if (!takeRecordWords(values, count)) return filer->setStatus(StatusOutOfMemory);
  }
  // A damaged image may carry a colour that no entity holds (above the unset 257): it reads as
  // by layer.
  uint32_t colour = common.colour & kEntityColourMask;
  if (colour > static_cast<uint32_t>(kEntityColourUnset)) colour = static_cast<uint32_t>(kEntityColourByLayer);
  uint32_t layout = layout_ & ~(kEntityColourMask | kEntityInvisible | kEntityRecoveryMark | kEntityPreviousLinkStored |
                                kEntityScaleStored | kEntityLinetypeSelectorMask | kEntityNextLinkStored);
  layout |= colour | ((static_cast<uint32_t>(common.visibility) & 3u) << 9);
  if (previous_stored) layout |= kEntityPreviousLinkStored;
  if (scale_stored) layout |= kEntityScaleStored;
  layout |= (linetype_stored ? static_cast<uint32_t>(kLinetypeSelectorExplicit) : selector) << kEntityLinetypeSelectorShift;
  if (next_stored) layout |= kEntityNextLinkStored;
  dropWalkHint();
  layout_ = layout;
  return filer->status();
}

Status EntityImpl::readBinaryBody(Serializer* filer) {
  PersistentObject::readBinaryBody(filer);
  // An image put back by the undo replay changes what the entity shows.
  if (flags() & kObjUndoing) setFlags(kObjGraphicsModified);
  // The common fields of a drawing-file record on the record road, as every class's own fields
  // behind them take it.
  if (g_entity_record_fast_reads && typeid(*filer) == typeid(BlockMemorySerializer) &&
      readRecordOnRoad<kCommonFieldsOnly>(static_cast<BlockMemorySerializer*>(filer), nullptr))
    return filer->status();
  const int kind = filer->kind();
  // A drawing-file record of an entity in a database: the common fields in one pass when they
  // lie whole in the record, else one by one below.
  if (kind == kSerializerKindDrawingFile && idEntry() && filer->status() == StatusOk) {
    if (BlockMemorySerializer* body = filer->blockMemorySerializer()) {
      EntityCommonFields common;
      if (body->readEntityCommon(&common))
        return g_entity_record_fast_reads ? storeRecordCommon(filer, common) : storeReadCommon(filer, common);
    }
  }
  filer->readWeakRef(&layer_);
  ObjectId linetype;
  bool standard0_read = false;
  if (kind == kSerializerKindDrawingFile || kind == kSerializerKindPageFile) {
    int standard0 = 0;
    filer->readBool(&standard0);
    standard0_read = standard0 != 0;
    if (standard0) {
      linetype = standard_linetype_id(databaseOrCurrent(), 0);
      TR_ASSERT(!linetype.isNull());
    } else {
      filer->readWeakRef(&linetype);
    }
  } else {
    filer->readWeakRef(&linetype);
  }
  if (filer->status() != StatusOk) return filer->status();
  if (standard0_read && !linetype.isNull()) {
    // The first standard linetype, as storeLinetype finds it, without looking it up again.
    putWord(kEntityLinetypeSelectorMask, false, 0);
    layout_ &= ~kEntityLinetypeSelectorMask;
  } else {
    storeLinetype(linetype);
  }
  if (linetype.isNull()) putWord(kEntityLinetypeSelectorMask, true, 0);
  if (kind == kSerializerKindIdMapping) return filer->status();

  if (IdEntry* own = idEntry()) {
    IdEntry* previous = nullptr;
    IdEntry* next = nullptr;
    int adjacent = 0;
    if (kind == kSerializerKindDrawingFile || kind == kSerializerKindPageFile) filer->readBool(&adjacent);
    if (adjacent) {
      if (kind == kSerializerKindPageFile) {
        previous = adjacentEntry(-1);
        next = adjacentEntry(1);
      } else {
        // The neighbours by handle, as the database's id look-up without creation finds them.
        const Handle64 handle = id_entry_handle(own);
        DatabaseImpl* db = database_impl_of(database());
        if (HandleTable* table = db ? db->handleTable() : nullptr) {
          previous = table->find(handle_step(handle, -1));
          next = table->find(handle_step(handle, 1));
        }
      }
    } else {
      ObjectId previous_id;
      ObjectId next_id;
      filer->readWeakRef(&previous_id);
      filer->readWeakRef(&next_id);
      previous = previous_id.entry();
      next = next_id.entry();
    }
    if (filer->status() != StatusOk) return filer->status();
    storePreviousLink(previous);
    storeNextLink(next);
  } else if (kind == kSerializerKindDrawingFile) {
    int32_t raw = 0;
    filer->readInt32(&raw);
    filer->readInt32(&raw);
  } else {
    // The links of the image mean nothing to an entity outside a database.
    ObjectId ignored;
    filer->readWeakRef(&ignored);
    filer->readWeakRef(&ignored);
  }
  uint16_t colour = 0;
  double scale = 1.0;
  uint16_t bits = 0;
  filer->readUint16(&colour);
  filer->readReal(&scale);
  filer->readUint16(&bits);
  if (filer->status() != StatusOk) return filer->status();
  // A damaged image may carry a colour that no entity holds (above the unset 257): it reads as
  // by layer.
  colour &= kEntityColourMask;
  if (colour > static_cast<uint16_t>(kEntityColourUnset)) colour = static_cast<uint16_t>(kEntityColourByLayer);
  layout_ = (layout_ & ~kEntityColourMask) | colour;
  storeLinetypeScale(scale);
  layout_ = (layout_ & ~(kEntityInvisible | kEntityRecoveryMark)) | ((static_cast<uint32_t>(bits) & 3u) << 9);
  return filer->status();
}

// ---- Tagged filing ------------------------------------------------------------------------

Status EntityImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  const Status header = writeObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  const Status body = writeTaggedBody(filer);
  if (body != StatusOk) return body;
  // A proxy entity files what its missing class left after the common part.
  const Status proxy = write_tagged_proxy_part(publicObject(), filer);
  if (proxy != StatusOk) return proxy;
  // The extended data of the applications asked for comes last.
  return write_tagged_extended_data(this, filer, flag, applications);
}

Status EntityImpl::readTagged(TaggedSerializer* filer) {
  const Status header = readObjectHeaderTagged(this, filer);
  if (header != StatusOk) return filer->status() != StatusOk ? filer->status() : header;
  const Status body = readTaggedBody(filer);
  if (body != StatusOk) return body;
  const Status proxy = read_tagged_proxy_part(publicObject(), filer);
  if (proxy != StatusOk) return proxy;
  // A proxy leaves its extended data to its reader, which maps the handles it names.
  if (proxy_data_of(publicObject())) return proxy;
  return read_tagged_extended_data(this, filer, 1);
}

Status EntityImpl::writeTaggedBody(TaggedSerializer* filer) {
  filer->writeText(kGroupSubclass, kEntitySubclassMarker);
  int sheet = 0;
  ObjectId block;
  ownerId(&block);
  if (!block.isNull()) {
    ObjectId sheet_id;
    if (filer->knownSheetSpaceBlock(&sheet_id)) {
      sheet = !sheet_id.isNull() && sheet_id == block ? 1 : 0;
    } else {
      DatabaseFacade* db = database();
      DbObjectFacade* opened = nullptr;
      if (db && db->blockTable(&opened, 0) == StatusOk) {
        if (TableImpl* table = table_impl_of(opened)) table->getIdByName(kSheetSpaceBlockName, &sheet_id, 0, 0);
        sheet = !sheet_id.isNull() && sheet_id == block ? 1 : 0;
        report_if_failed("close the block table", opened->close());
      }
    }
  }
  const int every = filer->fileEveryValue();
  if (every || sheet) filer->writeInt16(kGroupSheetSpace, static_cast<int16_t>(sheet));
  if (const char* kept = layer_.isNull() ? nullptr : filer->keptRecordName(layer_)) {
    filer->writeText(kGroupLayer, kept);
  } else {
    char* layer = record_name_copy(layer_);
    filer->writeText(kGroupLayer, layer ? layer : "");
    if (layer) filer->keepRecordName(layer_, layer);
    free_interface_string(&layer);
  }
  const auto colour = static_cast<int16_t>(layout_ & kEntityColourMask);
  if (every && colour != kEntityColourByLayer) filer->writeInt16(kGroupColour, colour);
  if (linetypeSelector() != 0) {
    char* linetype = linetypeName();
    if (linetype && std::strcmp(linetype, kByLayerLinetypeName) != 0) filer->writeText(kGroupLinetype, linetype);
    free_interface_string(&linetype);
  }
  if (!every && colour != kEntityColourByLayer) filer->writeInt16(kGroupColour, colour);
  const double scale = linetypeScale();
  if (scale != 1.0) filer->writeReal(kGroupLinetypeScale, scale, -1);
  if (layout_ & kEntityInvisible) filer->writeInt32(kGroupVisibility, 1);
  return filer->status();
}

Status EntityImpl::readTaggedBody(TaggedSerializer* filer) {
  if (!take_subclass_marker(filer, kEntitySubclassMarker)) return filer->status();
  std::string layer_name;
  std::string linetype_name;
  bool has_layer = false;
  bool has_linetype = false;
  int colour = kEntityColourUnset;
  double scale = 0.0;
  int visibility = kNoVisibility;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == kGroupSubclass || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupLayer:
        has_layer = true;
        layer_name = pair.value.text ? pair.value.text : "";
        break;
      case kGroupLinetype:
        has_linetype = true;
        linetype_name = pair.value.text ? pair.value.text : "";
        break;
      case kGroupColour: colour = pair_integer(pair); break;
      case kGroupLinetypeScale: scale = pair.value.real; break;
      case kGroupVisibility: visibility = pair_integer(pair); break;
      default: break;  // the space flag and unknown pairs of the section are dropped
    }
  }
  if (has_layer) {
    // A layer the table does not have yet is added before it is set.
    report_if_failed("add the layer", add_layer_if_missing(databaseOrCurrent(), layer_name.c_str()));
    if (setLayerByName(layer_name.c_str()) != StatusOk)
      return filer->reportError(StatusBadLayer, message_format(kEntityMessageBadLayer, 's', "%s"),
                                layer_name.c_str());
  }
  if (colour != kEntityColourUnset && setColourIndex(static_cast<int16_t>(colour)) != StatusOk)
    return filer->reportError(StatusBadColour, message_format(kEntityMessageBadColour, 'd', "%d"), colour);
  if (has_linetype && setLinetypeByName(linetype_name.c_str()) != StatusOk)
    return filer->reportError(StatusBadLineType, message_format(kEntityMessageBadLinetype, 's', "%s"),
                              linetype_name.c_str());
  if (scale != 0.0 && setLinetypeScale(scale) != StatusOk)
    return filer->reportError(StatusBadPropertyPair,
                              message_format(kEntityMessageBadLinetypeScale, 'g', "%g"), scale);
  if (visibility != kNoVisibility && setVisibility(visibility) != StatusOk)
    return filer->reportError(StatusPropertyUnset, message_format(kEntityMessageBadVisibility, 'd', "%d"),
                              visibility);
  return filer->status();
}

}  // namespace tracery
