#include "model/objects/object_header_filing.h"

#include <cstring>

#include "api/facade.h"
#include "store/handle64.h"
#include "store/typed_values.h"
#include "foundation/entity_record.h"
#include "foundation/base_services.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/objects/proxy_objects.h"
#include "serialization/block_memory_serializer.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

const char* const kOwnDictionaryGroupText = "{OWN_DICTIONARY";
const char* const kObserverGroupText = "{PERSISTENT_OBSERVERS";
const char* const kGroupCloseText = "}";

ExtendedDataFiling g_extended_data_filing;
ObjectId (*g_space_block_record)(DatabaseFacade* database, int which) = nullptr;
ClassDescriptor* g_dimension_style_class = nullptr;
int g_record_header_fast_reads = 1;

void reset_object_header_filing_state() {
  g_extended_data_filing = ExtendedDataFiling();
  g_record_header_fast_reads = 1;
  g_space_block_record = nullptr;
  g_dimension_style_class = nullptr;
}
TR_REGISTER_STATE_RESET(reset_object_header_filing_state, kResetRankDataModel)

namespace {

// The tagged serializer kind that reads a whole input to its end (its own-dictionary pairs are
// not taken either).
constexpr int kTaggedKindWholeInput = 3;

constexpr uint32_t kFilingBits = kFilingHeaderFiled | kFilingHeaderBusy;

bool files_header_fields(int kind) { return kind != kSerializerKindIdMapping && kind != kSerializerKindIdCollecting; }

// Marks the header filed; false (asserted) when it was filed already or the state is busy.
bool start_header(Serializer* filer) {
  FilingContext* context = filer->filingContext();
  TR_ASSERT(context != nullptr);
  if (!context) return false;
  TR_ASSERT((context->flags & kFilingBits) == 0);
  if (context->flags & kFilingBits) return false;
  context->flags |= kFilingHeaderFiled;
  return true;
}

ObjectId space_block(const PersistentObject* object, int which) {
  return g_space_block_record ? g_space_block_record(object->database(), which) : ObjectId();
}

// The owner goes into block element 0 as filed: a filed owner is not an assignment of this open.
void store_owner(PersistentObject* object, ObjectId owner) {
  const uint32_t assigned = object->flags() & kObjOwnerAssigned;
  object->setOwnerId(owner);
  object->clearFlags(kObjOwnerAssigned);
  object->setFlags(assigned);
}

void set_flag_bit(PersistentObject* object, uint32_t bit, int on) {
  if (on) {
    object->setFlags(bit);
  } else {
    object->clearFlags(bit);
  }
}

// Removes the persistent observers already listed; a holder left without observers goes.
void drop_persistent_observers(PersistentObject* object) {
  ObserverHolder* holder = object->observerHolder();
  if (!holder) return;
  bool transient = false;
  for (int i = holder->array().length() - 1; i >= 0; --i) {
    const uintptr_t word = holder->array().at(i);
    if (is_persistent_observer_word(word)) {
      remove_persistent_observer(object, observer_word_id(word));
    } else {
      transient = true;
    }
  }
  holder = object->observerHolder();
  if (!transient && holder && holder->array().length() == 0) {
    object->setObserverHolder(nullptr);
    delete_runtime_object(holder);
  }
}

Status write_pointer(Serializer* filer, uintptr_t word) {
  const auto value = static_cast<uint64_t>(word);
  filer->writeUint32(static_cast<uint32_t>(value));
  return filer->writeUint32(static_cast<uint32_t>(value >> 32));
}

Status read_pointer(Serializer* filer, uintptr_t* word) {
  uint32_t low = 0;
  uint32_t high = 0;
  filer->readUint32(&low);
  const Status status = filer->readUint32(&high);
  *word = status == StatusOk ? static_cast<uintptr_t>(uint64_t{low} | (uint64_t{high} << 32)) : 0;
  return status;
}

bool is_entity(const PersistentObject* object) { return (object->flags() & kObjEntity) != 0; }

// In a drawing-file record (built in a block-memory serializer) the owner is filed relative to
// the object's own id; any other drawing-file serializer files it plain.
BlockMemorySerializer* record_body(Serializer* filer) {
  return filer->kind() == kSerializerKindDrawingFile ? filer->blockMemorySerializer() : nullptr;
}

Status write_owner(PersistentObject* object, Serializer* filer, const ObjectId& owner) {
  if (BlockMemorySerializer* body = record_body(filer)) {
    const ObjectId self(object->idEntry());
    return body->writeBasedWeakRef(&owner, &self);
  }
  return filer->writeWeakRef(&owner);
}

Status read_owner(PersistentObject* object, Serializer* filer, ObjectId* owner) {
  if (BlockMemorySerializer* body = record_body(filer)) {
    const ObjectId self(object->idEntry());
    return body->readBasedWeakRef(owner, &self);
  }
  return filer->readWeakRef(owner);
}

ClassDescriptor* public_class(const PersistentObject* object) {
  return object->publicObject() ? object->publicObject()->isA() : nullptr;
}

// Dimension-style records and objects without a public class carry the handle under 105.
bool uses_second_handle_code(const PersistentObject* object) {
  ClassDescriptor* cls = public_class(object);
  if (!cls) return true;
  return g_dimension_style_class && cls->isDerivedFrom(g_dimension_style_class);
}

// The header of a record body in one pass when it lies whole in the record and lists no
// observer: true when read (the body's status tells how), false with nothing read.
inline bool read_header_in_one_pass(PersistentObject* object, BlockMemorySerializer* body) {
  ObjectHeaderFields header;
  if (!body->readObjectHeaderFields(is_entity(object), ObjectId(object->idEntry()), &header)) return false;
  ObjectId owner = header.owner;
  if (header.modelSpace || header.sheetSpace) {
    owner = space_block(object, header.modelSpace ? 0 : 1);
    if (owner.isNull()) {
      body->setStatus(StatusStreamError);
      return true;
    }
  }
  store_owner(object, owner);
  // An object without optional fields (as a newly built one is) has no observer to drop and
  // no dictionary to replace.
  const bool bare = (object->flags() & kObjOptionalFields) == 0;
  if (!bare) drop_persistent_observers(object);
  if (!bare || !header.dictionary.isNull()) object->setOwnDictionaryId(header.dictionary);
  return true;
}

}  // namespace

// ---- Binary header ------------------------------------------------------------------------

namespace {
// readRecordHeaderAtOnce past its common case: the fields gathered in one pass, else nothing.
[[gnu::noinline]] bool read_record_header_gathered(PersistentObject* object, BlockMemorySerializer* body,
                                                   FilingContext* context) {
  context->flags |= kFilingHeaderFiled;
  if (read_header_in_one_pass(object, body)) return true;
  context->flags &= ~kFilingHeaderFiled;
  return false;
}

// The common header whose owner is to be looked up, from the bits its first half left.
template <bool Entity>
[[gnu::always_inline]] inline bool read_owned_record_header(PersistentObject* object, BlockMemorySerializer* body,
                                                            FilingContext* context, uint64_t references) {
  IdEntry* owner = nullptr;
  if (!body->readPlainObjectHeaderOwner(Entity, references, object->idEntry(), &owner))
    return read_record_header_gathered(object, body, context);
  context->flags |= kFilingHeaderFiled;
  object->storeFiledOwner(owner);
  return true;
}
// Apart for objects other than entities, many of which name no owner: their common header then
// pays nothing for the owner's look-up. An entity's header mostly names its owner, so there one
// frame serves both halves.
[[gnu::noinline]] bool read_owned_object_record_header(PersistentObject* object, BlockMemorySerializer* body,
                                                       FilingContext* context, uint64_t references) {
  return read_owned_record_header<false>(object, body, context, references);
}

// The common header (no space flag, observer or dictionary; the owner weak, plain or based)
// of an object holding no optional field, as a fresh one does: decoded and stored at once.
// There is then no observer to drop or dictionary to replace, and store_owner's flag steps
// leave the flags as they are. One copy for entities and one for other objects, each with its
// header's form fixed. The entities' copy stands apart, so that the other objects' common
// header, mostly without an owner, keeps a frame of its own size.
template <bool Entity>
[[gnu::always_inline]] inline bool read_plain_record_header(PersistentObject* object, BlockMemorySerializer* body,
                                                            FilingContext* context) {
  uint64_t references = 0;
  const int form = body->readPlainObjectHeaderStart(Entity, &references);
  if (form == BlockMemorySerializer::kPlainHeaderRead) {
    context->flags |= kFilingHeaderFiled;
    object->storeFiledOwner(nullptr);
    return true;
  }
  if (form == BlockMemorySerializer::kPlainHeaderOwnerLeft) {
    if constexpr (Entity) return read_owned_record_header<true>(object, body, context, references);
    return read_owned_object_record_header(object, body, context, references);
  }
  return read_record_header_gathered(object, body, context);
}
[[gnu::noinline]] bool read_plain_entity_record_header(PersistentObject* object, BlockMemorySerializer* body,
                                                     FilingContext* context) {
  return read_plain_record_header<true>(object, body, context);
}
[[gnu::noinline]] bool read_plain_object_record_header(PersistentObject* object, BlockMemorySerializer* body,
                                                     FilingContext* context) {
  return read_plain_record_header<false>(object, body, context);
}
}  // namespace

bool readRecordHeaderAtOnce(PersistentObject* object, BlockMemorySerializer* body, FilingContext* context) {
  // As start_header; a header marked filed or busy already takes the general read, which reports it.
  if (context->flags & kFilingBits) return false;
  if (!object->holdsOwnerAlone() || !g_record_header_fast_reads) [[unlikely]]
    return read_record_header_gathered(object, body, context);
  if (!is_entity(object)) return read_plain_object_record_header(object, body, context);
  // An entity with the owner of the entity before it: read here without a frame or a call.
  IdEntry* owner = nullptr;
  if (body->readPlainObjectHeaderRepeated(object->idEntry(), &owner)) [[likely]] {
    context->flags |= kFilingHeaderFiled;
    object->storeFiledOwner(owner);
    return true;
  }
  return read_plain_entity_record_header(object, body, context);
}

Status writeObjectHeader(PersistentObject* object, Serializer* filer) {
  if (!start_header(filer)) return filer->status();
  const int kind = filer->kind();
  if (!files_header_fields(kind)) return filer->status();
  const uint32_t flags = object->flags();
  const bool page_file = kind == kSerializerKindPageFile;
  if (page_file) {
    filer->writeBool((flags & kObjUndoOff) != 0);
    filer->writeBool((flags & kObjNew) != 0);
    filer->writeBool((flags & kObjNoCloseHook) != 0);
    filer->writeUint8(static_cast<uint8_t>((flags & kObjMarkBits) >> 24));
  }
  const ObjectId owner = object->ownerId();
  const ObserverHolder* const observers = object->observerHolder();
  if (BlockMemorySerializer* body = record_body(filer);
      body && body->writeRoad() && (!observers || observers->array().length() == 0)) {
    // A record body's header without observers: its fields in one pass, the bytes and statuses
    // of the single writes below.
    ObjectHeaderFields fields;
    if (is_entity(object)) {
      fields.modelSpace = !owner.isNull() && owner == space_block(object, 0);
      fields.sheetSpace = !fields.modelSpace && !owner.isNull() && owner == space_block(object, 1);
    }
    fields.owner = owner;
    object->ownDictionaryId(&fields.dictionary);
    return body->writeObjectHeaderFields(is_entity(object), ObjectId(object->idEntry()), fields);
  }
  if (kind == kSerializerKindDrawingFile || page_file) {
    int first = 0;
    int second = 0;
    if (is_entity(object)) {
      first = !owner.isNull() && owner == space_block(object, 0);
      second = !first && !owner.isNull() && owner == space_block(object, 1);
      filer->writeBool(first);
      filer->writeBool(second);
    }
    if (!first && !second) write_owner(object, filer, owner);
  } else {
    filer->writeWeakRef(&owner);
  }
  const ObserverHolder* holder = object->observerHolder();
  uint32_t transient = 0;
  uint32_t persistent = 0;
  const int count = holder ? holder->array().length() : 0;
  for (int i = 0; i < count; ++i) {
    if (is_persistent_observer_word(holder->array().at(i))) {
      ++persistent;
    } else {
      ++transient;
    }
  }
  if (page_file) filer->writeUint32(transient);
  filer->writeUint32(persistent);
  if (page_file) {
    for (int i = 0; i < count; ++i) {
      const uintptr_t word = holder->array().at(i);
      if (!is_persistent_observer_word(word)) write_pointer(filer, word);
    }
  }
  for (int i = 0; i < count; ++i) {
    const uintptr_t word = holder->array().at(i);
    if (!is_persistent_observer_word(word)) continue;
    const ObjectId id = observer_word_id(word);
    if (!id.isNull()) filer->writeWeakRef(&id);
  }
  ObjectId dictionary;
  object->ownDictionaryId(&dictionary);
  filer->writeOwningStrongRef(&dictionary);
  return filer->status();
}

Status readObjectHeader(PersistentObject* object, Serializer* filer) {
  if (!start_header(filer)) return filer->status();
  const int kind = filer->kind();
  if (!files_header_fields(kind)) return filer->status();
  const bool page_file = kind == kSerializerKindPageFile;
  if (page_file) {
    int undo_off = 0;
    int is_new = 0;
    int no_close_hook = 0;
    uint8_t marks = 0;
    filer->readBool(&undo_off);
    filer->readBool(&is_new);
    filer->readBool(&no_close_hook);
    filer->readUint8(&marks);
    if (filer->status() != StatusOk) return filer->status();
    set_flag_bit(object, kObjUndoOff, undo_off);
    set_flag_bit(object, kObjNew, is_new);
    set_flag_bit(object, kObjNoCloseHook, no_close_hook);
    object->clearFlags(kObjMarkBits);
    object->setFlags((static_cast<uint32_t>(marks) & 7u) << 24);
  }
  // A drawing-file record: the header in one pass when it lies whole in the record and lists
  // no observer, else field by field below.
  if (BlockMemorySerializer* body = record_body(filer)) {
    if (read_header_in_one_pass(object, body)) return filer->status();
  }
  ObjectId owner;
  if ((kind == kSerializerKindDrawingFile || page_file) && is_entity(object)) {
    int first = 0;
    int second = 0;
    filer->readBool(&first);
    filer->readBool(&second);
    if (filer->status() != StatusOk) return filer->status();
    if (first || second) {
      // Both flags set, or a space block the database does not have: no writer files that, so
      // the input is damaged.
      owner = first && second ? ObjectId() : space_block(object, first ? 0 : 1);
      if (owner.isNull()) return filer->setStatus(StatusStreamError);
    } else {
      read_owner(object, filer, &owner);
    }
  } else if (kind == kSerializerKindDrawingFile) {
    read_owner(object, filer, &owner);
  } else {
    filer->readWeakRef(&owner);
  }
  if (filer->status() != StatusOk) return filer->status();
  store_owner(object, owner);

  drop_persistent_observers(object);
  uint32_t transient = 0;
  uint32_t persistent = 0;
  if (page_file) filer->readUint32(&transient);
  filer->readUint32(&persistent);
  if (filer->status() != StatusOk) return filer->status();
  for (uint32_t i = 0; i < transient && filer->status() == StatusOk; ++i) {
    uintptr_t word = 0;
    if (read_pointer(filer, &word) != StatusOk) break;
    // A transient observer is an object pointer: an odd word would pass for an id.
    if (word && !is_persistent_observer_word(word)) add_observer(object, word);
  }
  // The count says how many observers were listed; a null one was not filed, so the count is
  // a bound, and the reads end at the first failure.
  for (uint32_t i = 0; i < persistent && filer->status() == StatusOk; ++i) {
    ObjectId id;
    if (filer->readWeakRef(&id) != StatusOk) break;
    if (!id.isNull()) add_persistent_observer(object, id);
  }
  ObjectId dictionary;
  filer->readOwningStrongRef(&dictionary);
  if (filer->status() == StatusOk) object->setOwnDictionaryId(dictionary);
  return filer->status();
}

// ---- Extended data ------------------------------------------------------------------------

Status writeExtendedDataBinary(PersistentObject* object, Serializer* filer) {
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  const RuntimeObject* list = object->extendedData();
  if (g_extended_data_filing.write_binary) return g_extended_data_filing.write_binary(list, filer);
  return filer->writeUint32(0);
}

Status readExtendedDataBinary(PersistentObject* object, Serializer* filer) {
  const int kind = filer->kind();
  if (kind == kSerializerKindIdMapping) return filer->status();
  if (g_extended_data_filing.read_binary) {
    RuntimeObject* list = object->extendedData();
    const int full_form = kind == kSerializerKindDrawingFile || kind == kSerializerKindMemory ||
                          kind == kSerializerKindPageFile || kind == kSerializerKindIdCollecting;
    const Status status = g_extended_data_filing.read_binary(&list, filer, full_form);
    if (list != object->extendedData()) object->setExtendedData(list);
    return status;
  }
  uint32_t items = 0;
  filer->readUint32(&items);
  // Without the list's own reader only the empty list can be taken; anything else would leave
  // the following fields misread.
  if (filer->status() == StatusOk && items != 0) filer->setStatus(StatusInvalidInput);
  return filer->status();
}

// ---- Tagged header ------------------------------------------------------------------------

Status writeObjectHeaderTagged(PersistentObject* object, TaggedSerializer* filer) {
  ClassDescriptor* cls = public_class(object);
  const char* record_name = cls ? cls->recordName() : nullptr;
  TR_ASSERT(record_name != nullptr);
  filer->writeText(kHeaderCodeRecordName, record_name ? record_name : "");
  Handle64 handle;
  object->getHandle(&handle);
  filer->writeHandle(uses_second_handle_code(object) ? kHeaderCodeSecondHandle : kHeaderCodeHandle, &handle);

  ObjectId dictionary;
  object->ownDictionaryId(&dictionary);
  if (!dictionary.isNull()) {
    filer->writeText(kHeaderCodeGroup, kOwnDictionaryGroupText);
    filer->writeId(kHeaderCodeOwnDictionary, &dictionary);
    filer->writeText(kHeaderCodeGroup, kGroupCloseText);
  }

  const ObserverHolder* holder = object->observerHolder();
  bool group_open = false;
  const int count = holder ? holder->array().length() : 0;
  for (int i = 0; i < count; ++i) {
    const uintptr_t word = holder->array().at(i);
    if (!is_persistent_observer_word(word)) continue;
    const ObjectId id = observer_word_id(word);
    if (id.isNull()) continue;
    // An observer whose object no longer exists is left out.
    DbObjectFacade* observer = nullptr;
    const Status opened = open_object(&observer, id, 0, 1);
    if (opened == StatusNoObject) continue;
    if (opened == StatusOk && observer) {
      const Status closed = observer->close();
      if (closed != StatusOk) check_call_result("observer->close()", __FILE__, __LINE__, status_text(closed));
    }
    if (!group_open) {
      filer->writeText(kHeaderCodeGroup, kObserverGroupText);
      group_open = true;
    }
    filer->writeId(kHeaderCodeObserver, &id);
  }
  if (group_open) filer->writeText(kHeaderCodeGroup, kGroupCloseText);
  return filer->status();
}

Status readObjectHeaderTagged(PersistentObject* object, TaggedSerializer* filer) {
  enum class Group { None, OwnDictionary, Observers };
  Group group = Group::None;
  bool observers_dropped = false;
  TypedValue node{};
  while (filer->readPair(&node) == StatusOk) {
    switch (node.code) {
      case kHeaderCodeHandle:
      case kHeaderCodeSecondHandle:
        if ((node.code == kHeaderCodeSecondHandle) == uses_second_handle_code(object)) filer->acceptHandlePair(&node);
        break;
      case kHeaderCodeGroup: {
        const char* text = node.value.text ? node.value.text : "";
        if (std::strcmp(text, kGroupCloseText) == 0) {
          group = Group::None;
          break;
        }
        const bool dictionary = std::strcmp(text, kOwnDictionaryGroupText) == 0;
        if (!dictionary && std::strcmp(text, kObserverGroupText) != 0) break;
        if (group != Group::None) {
          filer->reportError(StatusTaggedInvalid, "%s", text);
          return filer->status();
        }
        group = dictionary ? Group::OwnDictionary : Group::Observers;
        break;
      }
      case kHeaderCodeObserver:
      case kHeaderCodeOwnDictionary: {
        const ObjectId id(static_cast<IdEntry*>(node.value.pointer));
        if (group == Group::OwnDictionary) {
          if (filer->kind() != kTaggedKindWholeInput) object->setOwnDictionaryId(id);
        } else if (group == Group::Observers && node.code == kHeaderCodeObserver && !is_entity(object)) {
          if (!observers_dropped) {
            drop_persistent_observers(object);
            observers_dropped = true;
          }
          add_persistent_observer(object, id);
        }
        break;
      }
      default:
        break;
    }
  }
  return filer->status();
}

Status write_tagged_extended_data(PersistentObject* object, TaggedSerializer* filer, int flag,
                                  const ApplicationFilter* applications) {
  // An object without a list has nothing to write: the empty list writes no pairs.
  const RuntimeObject* list = object->extendedData();
  if (list && g_extended_data_filing.write_tagged) g_extended_data_filing.write_tagged(list, filer, flag, applications);
  return filer->status();
}

Status read_tagged_extended_data(PersistentObject* object, TaggedSerializer* filer, int after) {
  if (!g_extended_data_filing.read_tagged || filer->status() != StatusOk) return filer->status();
  // Only extended data ahead changes the object: its image is kept for undo first.
  if (!filer->atExtendedData()) return filer->status();
  const Status modify = object->beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return filer->reportError(modify, "%s", status_text(modify));
  RuntimeObject* list = object->extendedData();
  g_extended_data_filing.read_tagged(&list, filer, after);
  if (list != object->extendedData()) object->setExtendedData(list);
  return filer->status();
}

Status read_tagged_object(PersistentObject* object, TaggedSerializer* filer) {
  const Status modify = object->beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  const bool whole_input = filer->kind() == kTaggedKindWholeInput;
  RuntimeObject* list = object->extendedData();
  if (g_extended_data_filing.read_tagged) g_extended_data_filing.read_tagged(&list, filer, 0);
  if (!(whole_input && filer->atEndOfObject())) readObjectHeaderTagged(object, filer);
  if (filer->status() == StatusOk || filer->status() == StatusTaggedStopped) {
    const Status proxy = read_tagged_proxy_part(object->publicObject(), filer);
    if (proxy != StatusOk) return proxy;
  }
  if (g_extended_data_filing.read_tagged) g_extended_data_filing.read_tagged(&list, filer, 1);
  if (list != object->extendedData()) object->setExtendedData(list);
  if (whole_input) {
    TypedValue node{};
    while (filer->readPair(&node) == StatusOk) {
    }
  }
  if (filer->status() == StatusOk && !filer->atEndOfObject()) {
    const char* text = filer->currentText();
    filer->reportError(StatusTaggedPairsLeft, "%s", text ? text : "");
  }
  return filer->status();
}

Status write_tagged_object(PersistentObject* object, TaggedSerializer* filer, int flag,
                           const ApplicationFilter* applications) {
  if (!object->isOpen()) check_call_result("writeTagged", __FILE__, __LINE__, status_text(StatusNotOpen));
  const Status status = writeObjectHeaderTagged(object, filer);
  if (status != StatusOk) return status;
  // A proxy object files what its missing class left between the header and the extended data.
  const Status proxy = write_tagged_proxy_part(object->publicObject(), filer);
  if (proxy != StatusOk) return proxy;
  return write_tagged_extended_data(object, filer, flag, applications);
}

// ---- Current-entity record ----------------------------------------------------------------

void toCoreRecord(PersistentObject* object) {
  if (!object->isOpen()) check_call_result("toCoreRecord", __FILE__, __LINE__, status_text(StatusNotOpen));
  g_current_entity.type = object->isErased() ? static_cast<int16_t>(-kCoreDbObject) : kCoreDbObject;
  Handle64 handle;
  object->getHandle(&handle);
  handle.toBytes(g_current_entity.handle);
  if (g_current_entity.extended_data) {
    delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
  }
  g_current_entity.id = ObjectId(object->idEntry());
  const RuntimeObject* list = object->extendedData();
  const bool empty = !list || (g_extended_data_is_empty && g_extended_data_is_empty(list));
  g_current_entity.extended_data_flags = empty ? kCoreNoExtendedData : 0;
}

Status fromCoreRecord(PersistentObject* object) {
  Status status = object->beginModifyApart(kUndoKindImage);
  if (status != StatusOk) return status;
  if (object->idEntry()) {
    // The record keeps the handle as its bytes: compared as bytes.
    Handle64 own;
    object->getHandle(&own);
    uint8_t bytes[sizeof g_current_entity.handle];
    own.toBytes(bytes);
    if (std::memcmp(bytes, g_current_entity.handle, sizeof bytes) != 0)
      check_call_result("record handle", __FILE__, __LINE__, status_text(StatusHandleMismatch));
  }
  if (!(g_current_entity.extended_data_flags & kCoreExtendedDataChanged)) return StatusOk;
  RuntimeObject* source = g_current_entity.extended_data;
  const bool empty = !source || (g_extended_data_is_empty && g_extended_data_is_empty(source));
  RuntimeObject* old = object->extendedData();
  if (empty) {
    if (old) {
      object->setExtendedData(nullptr);
      delete_runtime_object(old);
    }
    return StatusOk;
  }
  RuntimeObject* copy = g_extended_data_filing.copy ? g_extended_data_filing.copy(source) : nullptr;
  if (!copy) {
    check_call_result("extended data copy", __FILE__, __LINE__, status_text(StatusOutOfMemory));
    return StatusOutOfMemory;
  }
  object->setExtendedData(copy);
  if (old) delete_runtime_object(old);
  return StatusOk;
}

Status checkHandle(PersistentObject* object, int fix_mode) {
  if (fix_mode) {
    object->beginModify(1, 1, kUndoKindImage);
  } else if (!object->isOpen()) {
    check_call_result("checkHandle", __FILE__, __LINE__, status_text(StatusNotOpen));
  }
  Handle64 handle;
  object->getHandle(&handle);
  return handle.isNull() ? StatusObjectHandleNull : StatusOk;
}

}  // namespace tracery
