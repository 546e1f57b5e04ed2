/*
 * Keeps a persistent map from names to object ids, with its undo records, its binary and tagged
 * filing, and iterators over it. Lookups copy the name, find the entry and, where asked, open the
 * object by its id. Changes pass through announceChange, which may start an undo record that the
 * caller then completes in the field order applyPartialUndo reads back. The dictionary and its
 * objects are tied both ways: the map holds the id, and the object's observer list holds the
 * dictionary, so the two are updated together. Iterators are registered with their dictionary and
 * must be detached before its map is deleted.
 */
#include "model/objects/dictionary.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "api/facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/undo/undo_recorder.h"
#include "platform/keyed_map.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

// A macro rather than a function, so that the file and line are those of the place of use. Calls
// made through report_status all carry that helper's own line, and only their text tells them
// apart.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The map numbers names made from this prefix, and rename builds them itself as prefix plus
// number, such as "*A4". A caller asks for one by passing a name that begins with '*'; the rest of
// that name is not used.
const char* const kAnonymousNamePrefix = "*A";
const char* const kDictionarySubclassMarker = "Dictionary";

namespace {

constexpr int16_t kTaggedCodeName = 3;
constexpr int16_t kTaggedCodeId = 350;
constexpr int16_t kTaggedCodeSubclass = 100;

// The stored form of a name: a copy that the operation owns and frees.
class StoredName {
 public:
  explicit StoredName(const char* name) {
    // A null name leaves owned_ null, so valid() answers 0 and the callers need no null test of
    // their own.
    if (name) store_text_copy(name, owned_);
  }
  ~StoredName() {
    if (owned_) store_text_copy(nullptr, owned_);
  }
  // A second owner would free the same text again, so copies are ruled out.
  StoredName(const StoredName&) = delete;
  StoredName& operator=(const StoredName&) = delete;
  const char* text() const { return owned_; }
  int valid() const { return owned_ && name_is_valid(owned_); }

 private:
  char* owned_ = nullptr;
};

// The reader's messages of the tagged form, each with the entry's name.
constexpr int kDictionaryMessageGroup = 678;
constexpr int kMessageIdExpected = 1;
constexpr int kMessageEntryRefused = 2;

// The text serves as a format for the entry's name, so it is used only if it has exactly one
// string conversion. Otherwise the bare "%s" still reports the name and no argument is misread.
const char* reader_message(int id) {
  const char* text = lookup_message(kDictionaryMessageGroup, id);
  return format_has_one_conversion(text, 's') ? text : "%s";
}

int is_db_object(const DbObjectFacade* object) { return object && is_kind_of(object, g_db_object_class_desc); }

void report_status(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// Opening statuses that are reported rather than only returned.
void report_open_failure(Status status) {
  if ((status >= 92 && status <= 94) || status == StatusNotOpenForWrite)
    TR_REPORT_STATUS("open_object(object, id, mode)", status);
}

// On StatusOk the caller has an open object in *out and must close it; on a failure *out is null
// and nothing stays open. An object of another class is closed here before StatusUnexpectedClass
// is returned.
Status open_held(ObjectId id, int mode, DbObjectFacade** out) {
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, mode, 0);
  if (opened != StatusOk) {
    report_open_failure(opened);
    *out = nullptr;
    return opened;
  }
  if (!is_db_object(object)) {
    report_status("object->close()", object->close());
    *out = nullptr;
    return StatusUnexpectedClass;
  }
  *out = object;
  return StatusOk;
}

}  // namespace

int name_is_valid(const char* name) {
  if (!name) return 0;
  // The characters after a leading '*' are not checked, because put and rename replace such a name
  // with a generated one.
  if (name[0] == '*') return 1;
  return check_name_characters(name, 0) ? 1 : 0;
}

DictionaryImpl* dictionary_impl_of(const DbObjectFacade* object) {
  return dynamic_cast<DictionaryImpl*>(persistent_impl_of(object));
}

// ---- Construction ----------------------------------------------------------------------------

DictionaryImpl::DictionaryImpl(DbObjectFacade* facade) : PersistentObject(facade), facade_(facade) {
  // The map may be null if it could not be made, which is why the reading methods test entries_
  // before use.
  entries_ = new_runtime_object<KeyedMap>(10);
}

DictionaryImpl::~DictionaryImpl() {
  // Iterators go first: each holds a map iterator over entries_ and a pointer back to this
  // dictionary, and both would dangle after the delete below.
  detachIterators();
  delete_runtime_object(entries_);
  entries_ = nullptr;
}

// The loop ends only because detach() calls removeIterator, which lowers iteratorCount_. Working
// from the last entry means nothing has to be moved up. The iterator objects are not deleted here;
// their holders keep them, and they then answer as finished.
void DictionaryImpl::detachIterators() {
  while (iteratorCount_ > 0) {
    DictionaryIterator* iterator = iterators_[iteratorCount_ - 1];
    TR_ASSERT(iterator && iterator->isA() == g_dictionary_iterator_class_desc);
    iterator->detach();  // removes itself from the list
  }
  mem_free(iterators_);
  iterators_ = nullptr;
  // With count and capacity both at zero, the next newIterator allocates a fresh list.
  iteratorCapacity_ = 0;
}

// ---- Undo ------------------------------------------------------------------------------------

int DictionaryImpl::recordsUndo() const {
  if (!isRecording()) return 0;
  if (flags() & (kObjUndoOff | kObjNew | kObjCancelling)) return 0;
  // While an undo is being played back, changes are recorded unless the transaction hook says that
  // it is recording already. Without a hook they are recorded.
  if ((flags() & kObjUndoing) && g_transaction_hooks.recording && g_transaction_hooks.recording()) return 0;
  return 1;
}

// The answer 1 obliges the caller to write the rest of the record, since the class and the
// operation code are already in it. After 0 nothing may be written: either no undo is wanted or
// there is no recorder. With with_undo at 0 the change is only announced.
int DictionaryImpl::announceChange(int16_t operation, int with_undo) {
  if (with_undo && recordsUndo()) {
    beginModify(0, 1, kUndoKindImage);
    if (UndoRecorder* recorder = undoRecorder()) {
      write_undo_class(recorder, g_dictionary_class_desc);
      recorder->writeInt16(operation);
      return 1;
    }
    return 0;
  }
  beginModify(0, 0, kUndoKindImage);
  return 0;
}

// ---- Reading ---------------------------------------------------------------------------------

Status DictionaryImpl::getIdAt(const char* name, ObjectId* out) const {
  if (!isOpen()) TR_REPORT_STATUS("dictionary open", StatusNotOpen);
  *out = kNullId;
  StoredName stored(name);
  // A null name, a failed copy and a name with refused characters all end here with the same
  // status; StatusKeyNotFound is kept for valid names that have no usable entry.
  if (!stored.valid()) return StatusNullArgument;
  const KeyedMapEntry* entry = entries_ ? entries_->lookup(stored.text()) : nullptr;
  // An entry whose id is null is treated as absent here, while has() asks only whether the name is
  // in the map.
  if (!entry || entry->id().isNull()) return StatusKeyNotFound;
  *out = entry->id();
  return StatusOk;
}

Status DictionaryImpl::getIdAt(const RuntimeString* name, ObjectId* out) const {
  return getIdAt(name ? name->text() : nullptr, out);
}

Status DictionaryImpl::getIdAtPosition(int position, ObjectId* out) const {
  if (!isOpen()) TR_REPORT_STATUS("dictionary open", StatusNotOpen);
  *out = kNullId;
  const KeyedMapEntry* entry = entries_ ? entries_->entryAt(position) : nullptr;
  if (!entry || entry->id().isNull()) return StatusKeyNotFound;
  *out = entry->id();
  return StatusOk;
}

Status DictionaryImpl::getAt(const char* name, int mode, DbObjectFacade** out) const {
  *out = nullptr;
  ObjectId id;
  const Status found = getIdAt(name, &id);
  if (found != StatusOk) return found;
  return open_held(id, mode, out);
}

Status DictionaryImpl::getAt(const RuntimeString* name, int mode, DbObjectFacade** out) const {
  return getAt(name ? name->text() : nullptr, mode, out);
}

Status DictionaryImpl::getAtPosition(int position, int mode, DbObjectFacade** out) const {
  *out = nullptr;
  ObjectId id;
  const Status found = getIdAtPosition(position, &id);
  if (found != StatusOk) return found;
  return open_held(id, mode, out);
}

int DictionaryImpl::has(const char* name) const {
  if (!isOpen()) TR_REPORT_STATUS("dictionary open", StatusNotOpen);
  StoredName stored(name);
  if (!stored.valid() || !entries_) return 0;
  return entries_->contains(stored.text());
}

int DictionaryImpl::has(const RuntimeString* name) const { return has(name ? name->text() : nullptr); }

const RuntimeString* DictionaryImpl::nameAt(int position) const {
  if (!isOpen()) TR_REPORT_STATUS("dictionary open", StatusNotOpen);
  return entries_ ? entries_->keyAt(position) : nullptr;
}

// Searches in map order, so an object held under two names gives the one with the lower position.
// The text is handed out without a copy, so a caller that goes on to change the map should copy it
// first, as removeAtPosition does.
Status DictionaryImpl::nameOf(ObjectId id, const char** out) const {
  if (!isOpen()) TR_REPORT_STATUS("dictionary open", StatusNotOpen);
  *out = nullptr;
  const int n = count();
  for (int position = 1; position <= n; ++position) {
    const KeyedMapEntry* entry = entries_->entryAt(position);
    if (entry && entry->id() == id) {
      *out = entries_->keyTextAt(position);
      return StatusOk;
    }
  }
  return StatusKeyNotFound;
}

int DictionaryImpl::count() const {
  if (!isOpen()) TR_REPORT_STATUS("dictionary open", StatusNotOpen);
  return entries_ ? entries_->count() : 0;
}

// Positions start at 1, which leaves 0 free to mean that the name is invalid or not in the map.
int DictionaryImpl::positionOf(const char* name) const {
  StoredName stored(name);
  if (!stored.valid() || !entries_) return 0;
  return entries_->positionOf(stored.text());
}

// ---- Changing --------------------------------------------------------------------------------

Status DictionaryImpl::addToDatabase(ObjectId* out_id, KeyedMapEntry** out_entry, DbObjectFacade* object) {
  *out_id = kNullId;
  if (out_entry) *out_entry = nullptr;
  DatabaseFacade* db = database();
  if (!db) return StatusNoDatabase;
  const Status added = db->addObject(out_id, object);
  if (added != StatusOk) return added;
  if (out_entry) {
    *out_entry = new_runtime_object<KeyedMapEntry>(*out_id);
    if (!*out_entry) return StatusOutOfMemory;
  }
  return StatusOk;
}

// An object that already has an id entry keeps that id. One without is added to the database
// first, so storing a new object in a dictionary also makes it part of the dictionary's database.
Status DictionaryImpl::idOfObject(DbObjectFacade* object, ObjectId* out) {
  PersistentObject* impl = persistent_impl_of(object);
  if (impl->idEntry()) {
    *out = ObjectId(impl->idEntry());
    return StatusOk;
  }
  return addToDatabase(out, nullptr, object);
}

// Runs last in put, when the entry is already in the map. It drops the other dictionaries from the
// object's observers, makes this dictionary the owner and adds it as observer. If an observer
// cannot be opened, the owner is left as it was and the failure is returned.
Status DictionaryImpl::takeOwnership(DbObjectFacade* object) {
  PersistentObject* impl = persistent_impl_of(object);
  const ObjectId own(idEntry());
  // An object lives in one dictionary: the dictionaries that observe it let it go.
  if (ObserverArray* observers = observers_of(impl)) {
    ObjectId found[16];
    int n = 0;
    Status result = StatusOk;
    // Ids are only collected here and removed after the loop, because removing an observer while
    // walking the array by index would shift the ones not yet seen.
    for (int i = 0; i < observers->count() && n < 16; ++i) {
      const uintptr_t word = observers->at(i);
      if (!is_persistent_observer_word(word)) continue;
      // Bit 0 of an observer word is a mark and not part of the address, so it is masked off: a
      // word of 0x1001 gives the id entry at 0x1000.
      const ObjectId id(reinterpret_cast<IdEntry*>(word & ~static_cast<uintptr_t>(1)));
      if (id == own) continue;
      DbObjectFacade* observer = nullptr;
      if (open_object(&observer, id, 2, 1) != StatusOk) {
        result = StatusObserverNotOpened;
        break;
      }
      // The class is compared exactly, so observers of other classes, derived ones included, stay
      // on the object.
      if (observer && observer->isA() == g_dictionary_class_desc) found[n++] = id;
      if (observer) report_status("observer->close()", observer->close());
    }
    // Comes before the status test, so the dictionaries found before a failed open are removed all
    // the same.
    for (int i = 0; i < n; ++i) remove_persistent_observer(impl, found[i]);
    if (result != StatusOk) return result;
  }
  impl->setOwnerId(own);
  return add_persistent_observer(impl, own);
}

Status DictionaryImpl::setAt(const char* name, DbObjectFacade* object, int* out_position) {
  // Position 0 tells put that no place was asked for.
  return put(name, 0, object, out_position);
}

Status DictionaryImpl::setAtPosition(const char* name, int position, DbObjectFacade* object) {
  // Refusing 0 here matters because put would take it for "no place given" and insert wherever the
  // map chooses.
  if (position < 1) return StatusInsertionRefused;
  return put(name, position, object, nullptr);
}

// The map owns the entry once it answers Ok. After any other answer the entry is deleted here, and
// the reason is folded into StatusInsertionRefused.
Status DictionaryImpl::insertEntryAt(int position, const char* name, ObjectId id) {
  KeyedMapEntry* entry = new_runtime_object<KeyedMapEntry>(id);
  if (!entry) return StatusOutOfMemory;
  if (entries_->insertAt(position, name, entry) != KeyedMapAnswer::Ok) {
    delete_runtime_object(entry);
    return StatusInsertionRefused;
  }
  return StatusOk;
}

// The first argument is announceChange's answer. A 1 means that a recorder was there, which is why
// the pointer is used without a test.
void DictionaryImpl::writeUndoName(int recording, const char* name) {
  if (!recording) return;
  UndoRecorder* recorder = undoRecorder();
  recorder->writeString(name);
  report_status("dictionary undo record", recorder->status());
}

// The arguments are checked before the change is announced, so that a refused call leaves no
// undo record without its name.
Status DictionaryImpl::put(const char* name, int position, DbObjectFacade* object, int* out_position) {
  if (!object) return StatusNullObject;
  if (!object->isWriteEnabled()) return StatusNotWriteEnabled;
  StoredName stored(name);
  if (!stored.valid()) return StatusNullArgument;
  if (!entries_) return StatusOutOfMemory;
  // One past the end is allowed, as an append: with three entries, positions 1 to 4 pass and 5 is
  // refused.
  if (position > entries_->count() + 1) return StatusInsertionRefused;

  ObjectId id;
  int at = 0;
  if (stored.text()[0] == '*') {
    const Status identified = idOfObject(object, &id);
    if (identified != StatusOk) return identified;
    // Made before the change is announced, so that running out of memory leaves no undo record
    // behind.
    KeyedMapEntry* entry = new_runtime_object<KeyedMapEntry>(id);
    if (!entry) return StatusOutOfMemory;
    const int recording = announceChange(kDictionaryUndoSet, 1);
    // Gives the position of the new entry, or 0 if the map did not take it, in which case the
    // entry is still owned here.
    at = entries_->insertUnique(kAnonymousNamePrefix, entry);
    if (!at) {
      delete_runtime_object(entry);
      // The record already holds its class and operation code, and the undo reads a string next,
      // so an empty name is written to complete it.
      writeUndoName(recording, "");
      return StatusInsertionRefused;
    }
    if (position && position != at) {
      // Anonymous entries go to the given place: take it out and put it back there.
      char* generated = nullptr;
      // The generated name is copied because its text belongs to a key that removeAt takes out of
      // the map.
      store_text_copy(entries_->keyTextAt(at), generated);
      KeyedMapEntry* moved = entries_->removeAt(at);
      if (entries_->insertAt(position, generated, moved) == KeyedMapAnswer::Ok) {
        at = position;
      } else {
        // If the wanted place is refused, the entry goes back under a newly generated name, and
        // the position is taken from that insertion.
        at = entries_->insertUnique(kAnonymousNamePrefix, moved);
      }
      store_text_copy(nullptr, generated);
    }
    // Written after the insertion, unlike in the branches below, because the generated name is not
    // known earlier.
    writeUndoName(recording, entries_->keyTextAt(at));
  } else if (KeyedMapEntry* held = entries_->lookup(stored.text())) {
    // Read now, since the held entry is deleted once the new one has replaced it.
    const ObjectId old_id = held->id();
    const ObjectId own_id(persistent_impl_of(object)->idEntry());
    DbObjectFacade* old_object = nullptr;
    if (!own_id.isNull() && old_id == own_id) {
      // The same object again: only the ownership below.
    } else {
      const Status opened = open_held(old_id, 1, &old_object);
      // An old object that no longer exists does not stop the replacement; old_object is then null
      // and the erase below is skipped. Other failures return before anything has changed.
      if (opened != StatusOk && opened != StatusNoObject) return opened;
      const Status identified = idOfObject(object, &id);
      if (identified != StatusOk) {
        if (old_object) report_status("old_object->close()", old_object->close());
        return identified;
      }
      KeyedMapEntry* entry = new_runtime_object<KeyedMapEntry>(id);
      if (!entry) {
        if (old_object) report_status("old_object->close()", old_object->close());
        return StatusOutOfMemory;
      }
      writeUndoName(announceChange(kDictionaryUndoSet, 1), stored.text());
      KeyedMapEntry* replaced = nullptr;
      // The map's set answers 1 when it replaced an entry, 0 when it added one and a negative
      // value when it took nothing. The name was found above, so 1 is expected here, and the old
      // entry comes back in replaced for deletion.
      if (entries_->set(stored.text(), entry, &replaced) != 1)
        report_formatted("dictionary name %s was not present", stored.text());
      delete_runtime_object(replaced);
      if (old_object) {
        // The replaced object leaves the dictionary before it is erased, so that its erase
        // notice does not come back here.
        remove_persistent_observer(persistent_impl_of(old_object), ObjectId(idEntry()));
        report_status("old_object->erase(1)", old_object->erase(1));
        report_status("old_object->close()", old_object->close());
      }
    }
    at = entries_->positionOf(stored.text());
  } else {
    const Status identified = idOfObject(object, &id);
    if (identified != StatusOk) return identified;
    writeUndoName(announceChange(kDictionaryUndoSet, 1), stored.text());
    if (position) {
      const Status inserted = insertEntryAt(position, stored.text(), id);
      if (inserted != StatusOk) return inserted;
    } else {
      KeyedMapEntry* entry = new_runtime_object<KeyedMapEntry>(id);
      if (!entry) return StatusOutOfMemory;
      // Here 0 is the expected answer, since the lookup above did not find the name.
      if (entries_->set(stored.text(), entry) != 0) {
        report_formatted("dictionary name %s was present already", stored.text());
        delete_runtime_object(entry);
      }
    }
    at = entries_->positionOf(stored.text());
  }
  // Filled before ownership is taken, so the caller learns the position even if takeOwnership then
  // fails.
  if (out_position) *out_position = at;
  return takeOwnership(object);
}

Status DictionaryImpl::remove(const char* name, ObjectId* out_id) {
  if (out_id) *out_id = kNullId;
  // Only announces the change. The undo record is left to entryRemoved, which knows whether there
  // was an entry at all.
  announceChange(kDictionaryUndoRemoved, 0);
  StoredName stored(name);
  if (!stored.valid()) return StatusNullArgument;
  // The position is looked up before the removal because the undo record needs it to put the entry
  // back in its place.
  const int position = entries_->positionOf(stored.text());
  KeyedMapEntry* entry = position ? entries_->removeAt(position) : nullptr;
  if (entry && out_id) *out_id = entry->id();
  return entryRemoved(entry, stored.text(), position);
}

Status DictionaryImpl::removeAtPosition(int position) {
  announceChange(kDictionaryUndoRemoved, 0);
  const RuntimeString* key = entries_->keyAt(position);
  if (!key) return StatusValueOutOfRange;
  char* name = nullptr;
  // The key goes away with the entry, so its text is copied for the undo record and freed after
  // entryRemoved.
  store_text_copy(key->text(), name);
  KeyedMapEntry* entry = entries_->removeAt(position);
  const Status status = entryRemoved(entry, name, position);
  store_text_copy(nullptr, name);
  return status;
}

// Finishes a removal that has already taken place in the map, and takes over the entry, which may
// be null. The object loses this dictionary as observer but is not erased. The returned status is
// that of opening the object, so a failure here does not mean that the entry is still in the map.
Status DictionaryImpl::entryRemoved(KeyedMapEntry* entry, const char* name, int position) {
  beginModify(0, 0, kUndoKindImage);
  if (!entry) return StatusKeyNotFound;
  // Copied out because the entry is deleted before the undo record is written.
  const ObjectId id = entry->id();
  DbObjectFacade* object = nullptr;
  Status opened = open_object(&object, id, 1, 1);
  if (opened == StatusOk) {
    if (!is_db_object(object)) {
      opened = StatusUnexpectedClass;
    } else {
      remove_persistent_observer(persistent_impl_of(object), ObjectId(idEntry()));
    }
    report_status("object->close()", object->close());
  }
  delete_runtime_object(entry);
  if (announceChange(kDictionaryUndoRemoved, 1)) {
    UndoRecorder* recorder = undoRecorder();
    // Name, position, id: applyPartialUndo reads the three in this order.
    recorder->writeString(name);
    recorder->writeUint32(static_cast<uint32_t>(position));
    recorder->writeOwningStrongRef(&id);
    report_status("dictionary undo record", recorder->status());
  }
  return opened;
}

// A rename that would change nothing or is refused leaves no undo record: the undo of a
// record would rename an entry that is not there.
Status DictionaryImpl::rename(const char* old_name, const char* new_name) {
  // Null names, and invalid ones further down, are answered with StatusOk and change nothing; only
  // a valid old name that is not in the map gives StatusKeyNotFound.
  if (!old_name || !new_name) return StatusOk;
  StoredName from(old_name);
  StoredName to(new_name);
  TR_ASSERT(from.text() && to.text());
  if (!from.valid() || !to.valid()) return StatusOk;
  if (!entries_->contains(from.text())) return StatusKeyNotFound;
  // An anonymous new name is made unique here: the first number from the entry's position on
  // that no name of the map has. The undo record holds the name made.
  char unique[64] = {};
  const char* target = to.text();
  if (target[0] == '*') {
    // An entry at position 3 tries "*A3" first, then "*A4" if some entry has that name. The
    // entry's own present name counts as taken too, so "*A3" at position 3 becomes "*A4". The map
    // is finite, so a free number turns up.
    for (int number = entries_->positionOf(from.text());; ++number) {
      std::snprintf(unique, sizeof unique, "%s%d", kAnonymousNamePrefix, number);
      if (!entries_->contains(unique)) break;
    }
    target = unique;
  }
  if (std::strcmp(from.text(), target) == 0) return StatusOk;
  if (entries_->contains(target)) return StatusDuplicateName;
  if (announceChange(kDictionaryUndoRenamed, 1)) {
    UndoRecorder* recorder = undoRecorder();
    recorder->writeString(from.text());
    recorder->writeString(target);
  }
  switch (entries_->rename(from.text(), target)) {
    case KeyedMapAnswer::Ok: return StatusOk;
    case KeyedMapAnswer::NotPresent: return StatusKeyNotFound;
    case KeyedMapAnswer::AlreadyPresent: return StatusDuplicateName;
    case KeyedMapAnswer::OutOfMemory: return StatusOutOfMemory;
    default: return StatusInvalidInput;
  }
}

Status DictionaryImpl::eraseAll(int flag) {
  KeyedMapIterator* it = entries_->newIterator();
  if (!it) return StatusOutOfMemory;
  for (; !it->done(); it->step()) {
    KeyedMapEntry* entry = it->entry();
    if (!entry) continue;
    if (!is_kind_of(entry, keyed_map_entry_descriptor())) {
      TR_REPORT_STATUS("dictionary entry", StatusUnexpectedClass);
      continue;
    }
    DbObjectFacade* object = nullptr;
    // An entry whose object cannot be opened stays in the map, and the loop goes on to the next.
    if (open_object(&object, entry->id(), 1, 1) != StatusOk || !object) continue;
    if (is_db_object(object)) {
      KeyedMapEntry* removed = entries_->remove(it->keyText());
      remove_persistent_observer(persistent_impl_of(object), ObjectId(idEntry()));
      report_status("object->erase(flag)", object->erase(flag));
      delete_runtime_object(removed);
    }
    report_status("object->close()", object->close());
  }
  delete_runtime_object(it);
  return StatusOk;
}

// ---- Iterators -------------------------------------------------------------------------------

DictionaryIterator* DictionaryImpl::newIterator(int flag) {
  // The capacity grows 0, 4, 8, 16 and so on. The new block is obtained before the old one is
  // freed, so a failed allocation leaves the present list intact.
  if (iteratorCount_ == iteratorCapacity_) {
    const int capacity = iteratorCapacity_ ? iteratorCapacity_ * 2 : 4;
    auto* grown = static_cast<DictionaryIterator**>(mem_alloc(sizeof(DictionaryIterator*) * capacity));
    if (!grown) return nullptr;
    if (iterators_) std::memcpy(grown, iterators_, sizeof(DictionaryIterator*) * iteratorCount_);
    mem_free(iterators_);
    iterators_ = grown;
    iteratorCapacity_ = capacity;
  }
  DictionaryIterator* iterator = new_runtime_object<DictionaryIterator>(this, flag);
  if (!iterator) return nullptr;
  // The constructor does not register the iterator; this line does, and the iterator's destructor
  // or detach() takes it off again.
  iterators_[iteratorCount_++] = iterator;
  return iterator;
}

// Keeps the order of the remaining iterators. One that is not in the list is ignored, so a
// repeated call does no harm.
void DictionaryImpl::removeIterator(DictionaryIterator* iterator) {
  for (int i = 0; i < iteratorCount_; ++i) {
    if (iterators_[i] != iterator) continue;
    std::memmove(iterators_ + i, iterators_ + i + 1, sizeof(DictionaryIterator*) * (iteratorCount_ - i - 1));
    --iteratorCount_;
    return;
  }
}

int DictionaryImpl::liveIteratorCount() const { return iteratorCount_; }

// ---- Notifications and undo ------------------------------------------------------------------

Status DictionaryImpl::objectErased(DbObjectFacade* object, int erased) {
  // Only the erase is handled here. When it is undone, the record written below restores the
  // entry.
  if (!erased) return StatusOk;
  // notifyToWrite stores the earlier state here, and writeToNotify needs it at the end to go back
  // to that state.
  int was_writable = 0;
  const Status raised = notifyToWrite(&was_writable);
  if (raised != StatusOk) return raised;
  const ObjectId id = ObjectId(persistent_impl_of(object)->idEntry());
  const int n = entries_->count();
  for (int position = 1; position <= n; ++position) {
    const KeyedMapEntry* held = entries_->entryAt(position);
    if (!held || !(held->id() == id)) continue;
    // The record is written before removeAt, while the key text at this position can still be
    // read.
    if (announceChange(kDictionaryUndoRemoved, 1)) {
      UndoRecorder* recorder = undoRecorder();
      recorder->writeString(entries_->keyTextAt(position));
      recorder->writeUint32(static_cast<uint32_t>(position));
      recorder->writeOwningStrongRef(&id);
      report_status("dictionary undo record", recorder->status());
    }
    delete_runtime_object(entries_->removeAt(position));
    // The erased object is in the middle of its notices, read-open: the dictionary leaves its
    // observers without an undo record of the object's own (the entry's record above brings
    // both back).
    remove_observer(persistent_impl_of(object), persistent_observer_word(ObjectId(idEntry())));
    break;
  }
  return writeToNotify(was_writable);
}

// The inverse of the records begun by announceChange. The class says who wrote the record: other
// classes go to the base, and for this one the operation code decides which fields follow. Strings
// read from the filer belong to this method and are released with module_free on each path.
Status DictionaryImpl::applyPartialUndo(Serializer* filer, ClassDescriptor* cls) {
  if (cls != g_dictionary_class_desc) return PersistentObject::applyPartialUndo(filer, cls);
  int16_t operation = 0;
  filer->readInt16(&operation);
  switch (operation) {
    case kDictionaryUndoRemoved: {
      char* name = nullptr;
      uint32_t position = 0;
      ObjectId id;
      filer->readString(&name);
      filer->readUint32(&position);
      filer->readOwningStrongRef(&id);
      Status status = filer->status();
      if (status == StatusOk) {
        DbObjectFacade* object = nullptr;
        status = open_object(&object, id, 1, 1);
        if (status != StatusOk) {
          TR_REPORT_STATUS("open_object(&object, id, 1, 1)", status);
        } else if (!is_db_object(object)) {
          report_status("object->close()", object->close());
          status = StatusUnexpectedClass;
        } else {
          // The entry goes back to its recorded place. If the map refuses that, it is set by name
          // alone, so the object is still found although its position may differ.
          if (insertEntryAt(static_cast<int>(position), name, id) != StatusOk) {
            report_assertion("positional insertion", __FILE__, __LINE__);
            KeyedMapEntry* entry = new_runtime_object<KeyedMapEntry>(id);
            if (entry && entries_->set(name, entry) < 0) delete_runtime_object(entry);
          }
          // The removal took this dictionary off the object's observers, so the undo has to add it
          // again along with the entry.
          add_persistent_observer(persistent_impl_of(object), ObjectId(idEntry()));
          report_status("object->close()", object->close());
        }
      }
      module_free(name);
      return status;
    }
    case kDictionaryUndoSet: {
      char* name = nullptr;
      filer->readString(&name);
      Status status = filer->status();
      if (status == StatusOk && name) {
        // Undoing a set takes the name out of the map; the deletion concerns the entry, not the
        // object it refers to.
        KeyedMapEntry* entry = entries_->remove(name);
        delete_runtime_object(entry);
      }
      module_free(name);
      return status;
    }
    case kDictionaryUndoRenamed: {
      char* first = nullptr;
      char* second = nullptr;
      filer->readString(&first);
      filer->readString(&second);
      Status status = filer->status();
      if (status == StatusOk && first && second) {
        // The record holds the old name and then the new one, so the undo renames backwards: after
        // "A" became "B", it turns "B" into "A".
        const KeyedMapAnswer answer = entries_->rename(second, first);
        TR_ASSERT(answer == KeyedMapAnswer::Ok);
      }
      module_free(first);
      module_free(second);
      return status;
    }
    default:
      report_assertion("dictionary undo operation", __FILE__, __LINE__);
      return StatusOk;
  }
}

// ---- Filing ----------------------------------------------------------------------------------

Status DictionaryImpl::writeBinaryBody(Serializer* filer) {
  const int n = entries_ ? entries_->count() : 0;
  // The count comes first, then one name and one id for each entry in map order. readBinaryBody
  // and readUndoImage both rely on this layout.
  filer->writeUint32(static_cast<uint32_t>(n));
  for (int position = 1; position <= n; ++position) {
    const ObjectId id = entries_->entryAt(position)->id();
    filer->writeString(entries_->keyTextAt(position));
    filer->writeOwningWeakRef(&id);
  }
  return filer->status();
}

Status DictionaryImpl::readBinaryBody(Serializer* filer) {
  uint32_t n = 0;
  if (filer->readUint32(&n) != StatusOk) return filer->status();
  if (filer->kind() == kSerializerKindUndo) return readUndoImage(filer, n);
  // Outside undo the data is merged into the map, and names it does not mention stay. With A=1 and
  // B=2 held, reading A=null, B=5, C=7 leaves B=5 and C=7.
  for (uint32_t i = 0; i < n; ++i) {
    char* name = nullptr;
    ObjectId id;
    filer->readString(&name);
    filer->readOwningWeakRef(&id);
    // Checked once for both reads. The name may have been allocated even though the id failed, so
    // it is freed here.
    if (filer->status() != StatusOk) {
      module_free(name);
      return filer->status();
    }
    if (!name) {
      report_assertion("dictionary entry with a name", __FILE__, __LINE__);
      continue;
    }
    if (id.isNull()) {
      delete_runtime_object(entries_->remove(name));
    } else if (KeyedMapEntry* held = entries_->lookup(name)) {
      held->setId(id);
    } else {
      KeyedMapEntry* entry = new_runtime_object<KeyedMapEntry>(id);
      if (!entry) {
        module_free(name);
        return filer->setStatus(StatusOutOfMemory);
      }
      // A negative answer means that the map did not take the entry, which is then still owned
      // here.
      if (entries_->set(name, entry) < 0) {
        TR_REPORT_STATUS("entries_->set(name, entry)", StatusNotValid);
        delete_runtime_object(entry);
      }
    }
    module_free(name);
  }
  return filer->status();
}

// An undo image is the whole dictionary as it was: the entries become exactly the image's, in
// its order, so that a name the image does not hold (one renamed since) goes.
Status DictionaryImpl::readUndoImage(Serializer* filer, uint32_t n) {
  // Holds a bare pointer without a destructor, so that copying it into the vector is harmless;
  // free_names releases the names at each exit.
  struct Named {
    char* name;
    ObjectId id;
  };
  std::vector<Named> image;
  auto free_names = [&image]() {
    for (Named& named : image) module_free(named.name);
  };
  for (uint32_t i = 0; i < n; ++i) {
    Named named{nullptr, ObjectId()};
    filer->readString(&named.name);
    filer->readOwningWeakRef(&named.id);
    if (filer->status() != StatusOk) {
      // This name is not in the vector yet, so free_names would miss it.
      module_free(named.name);
      free_names();
      return filer->status();
    }
    // Both fields have been read by now, so skipping the entry leaves the filer at the start of
    // the next one.
    if (!named.name || named.id.isNull()) {
      if (!named.name) report_assertion("dictionary entry with a name", __FILE__, __LINE__);
      module_free(named.name);
      continue;
    }
    image.push_back(named);
  }
  auto in_image = [&image](const char* name) {
    for (const Named& named : image)
      if (std::strcmp(named.name, name) == 0) return true;
    return false;
  };
  // Runs from the end so that a removal does not shift the positions still to be visited.
  for (int position = entries_->count(); position >= 1; --position) {
    const char* name = entries_->keyTextAt(position);
    if (!name || !in_image(name)) delete_runtime_object(entries_->removeAt(position));
  }
  Status status = StatusOk;
  // After each step the positions up to this one match the image. With C, A held and an image of
  // A, B, C: A is taken out and inserted at 1, B is inserted at 2, and C is then already at 3 and
  // only gets its id.
  for (size_t i = 0; i < image.size() && status == StatusOk; ++i) {
    const int position = static_cast<int>(i) + 1;
    const char* held = position <= entries_->count() ? entries_->keyTextAt(position) : nullptr;
    if (held && std::strcmp(held, image[i].name) == 0) {
      entries_->entryAt(position)->setId(image[i].id);
      continue;
    }
    delete_runtime_object(entries_->remove(image[i].name));
    status = insertEntryAt(position, image[i].name, image[i].id);
    if (status != StatusOk) TR_REPORT_STATUS("insertEntryAt(position, name, id)", status);
  }
  free_names();
  return status == StatusOk ? filer->status() : filer->setStatus(status);
}

Status DictionaryImpl::writeTaggedDictionary(TaggedSerializer* filer) {
  const Status header = writeObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  filer->writeText(kTaggedCodeSubclass, kDictionarySubclassMarker);
  const int n = entries_->count();
  for (int position = 1; position <= n; ++position) {
    // The object is opened only to find out whether it can be; nothing is read from it. The output
    // may therefore hold fewer entries than count() gives.
    const ObjectId id = entries_->entryAt(position)->id();
    DbObjectFacade* object = nullptr;
    const Status opened = open_object(&object, id, 0, 0);
    if (opened != StatusOk) {
      // Erased objects are refused by the open and left out.
      TR_ASSERT(opened == StatusNoObject || opened == StatusOpenRefused);
      continue;
    }
    filer->writeText(kTaggedCodeName, entries_->keyTextAt(position));
    filer->writeId(kTaggedCodeId, &id);
    report_status("object->close()", object->close());
  }
  return filer->status();
}

Status DictionaryImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  const Status body = writeTaggedDictionary(filer);
  if (body != StatusOk) return body;
  return write_tagged_extended_data(this, filer, flag, applications);
}

Status DictionaryImpl::readTagged(TaggedSerializer* filer) {
  read_tagged_extended_data(this, filer, 0);
  const Status body = readTaggedDictionary(filer);
  if (body != StatusOk) return body;
  return read_tagged_extended_data(this, filer, 1);
}

Status DictionaryImpl::readTaggedDictionary(TaggedSerializer* filer) {
  readObjectHeaderTagged(this, filer);
  if (!filer->expectSubclassMarker(kDictionarySubclassMarker)) return filer->status();
  if (filer->kind() == 3) {
    const int old_count = entries_->count();
    // This kind of reading replaces the whole map, so the iterators over the old one must be
    // detached before it is deleted.
    detachIterators();
    delete_runtime_object(entries_);
    entries_ = new_runtime_object<KeyedMap>(old_count);
    if (!entries_) return StatusOutOfMemory;
  }
  TypedValue pair{};
  // Unless the map was just replaced, the entries read are added behind those present: with four
  // held, the first goes to position 5.
  int position = entries_->count() + 1;
  while (filer->readPair(&pair) == StatusOk) {
    // Each entry takes two pairs, a name and then an id. Another code in the name's place ends the
    // list, and the pushBack after the loop returns that pair for the next reader.
    if (pair.code != kTaggedCodeName) break;
    char* name = nullptr;
    // Copied because the next readPair reuses the same pair for the id, while the name is still
    // needed for the insertion and for error messages.
    store_text_copy(pair.value.text ? pair.value.text : "", name);
    if (filer->readPair(&pair) != StatusOk || pair.code != kTaggedCodeId) {
      filer->reportError(StatusTaggedInvalid, reader_message(kMessageIdExpected), name);
      store_text_copy(nullptr, name);
      return filer->status();
    }
    const ObjectId id = typed_value_id(&pair);
    const Status inserted = insertEntryAt(position, name, id);
    // One refused entry ends the reading with an error; the entries inserted before it stay in the
    // map.
    if (inserted != StatusOk) {
      filer->reportError(StatusTaggedInvalid, reader_message(kMessageEntryRefused), name);
      store_text_copy(nullptr, name);
      return filer->status();
    }
    ++position;
    store_text_copy(nullptr, name);
    DbObjectFacade* object = nullptr;
    // An id that cannot be opened keeps its entry but gets no observer link from here.
    if (open_object(&object, id, 1, 1) == StatusOk && object) {
      add_persistent_observer(persistent_impl_of(object), ObjectId(idEntry()));
      report_status("object->close()", object->close());
    }
  }
  filer->pushBack();
  return filer->status();
}

// ---- DictionaryIterator ----------------------------------------------------------------------

DictionaryIterator::DictionaryIterator(DictionaryImpl* dictionary, int flag) : dictionary_(dictionary), flag_(flag) {
  // Without a dictionary or a map the iterator has no map iterator; done() then answers 1 at once
  // and the other methods give empty results.
  if (dictionary && dictionary->entries_) mapIterator_ = dictionary->entries_->newIterator();
}

DictionaryIterator::~DictionaryIterator() {
  if (dictionary_) dictionary_->removeIterator(this);
  delete_runtime_object(mapIterator_);
}

RuntimeClass* DictionaryIterator::isA() const { return g_dictionary_iterator_class_desc; }

int DictionaryIterator::done() const { return !mapIterator_ || mapIterator_->done(); }

void DictionaryIterator::next() {
  if (!mapIterator_) return;
  // On reaching the end the iterator leaves the dictionary's list and forgets the dictionary, so
  // the destructor has nothing left to unregister.
  if (!mapIterator_->step() && dictionary_) {
    dictionary_->removeIterator(this);
    dictionary_ = nullptr;
  }
}

const char* DictionaryIterator::name() const { return mapIterator_ ? mapIterator_->keyText() : nullptr; }

ObjectId* DictionaryIterator::objectId(ObjectId* out) const {
  const KeyedMapEntry* entry = mapIterator_ ? mapIterator_->entry() : nullptr;
  *out = entry ? entry->id() : kNullId;
  return out;
}

Status DictionaryIterator::getObject(int mode, DbObjectFacade** out) {
  *out = nullptr;
  // The result is also kept in status_, so that it can be asked for later. An iterator without a
  // map iterator and a position without an entry give different codes.
  if (!mapIterator_) return status_ = 130;
  const KeyedMapEntry* entry = mapIterator_->entry();
  if (!entry) return status_ = 129;
  return status_ = open_held(entry->id(), mode, out);
}

int DictionaryIterator::position() const { return mapIterator_ ? mapIterator_->position() : 0; }

int DictionaryIterator::equals(const DictionaryIterator* other) const {
  // An iterator that next() has run to the end has no dictionary any more, so it differs from one
  // that is still registered.
  if (!other || other->dictionary_ != dictionary_) return 0;
  const char* a = name();
  const char* b = other->name();
  const bool same_key = (!a && !b) || (a && b && std::strcmp(a, b) == 0);
  return same_key && position() == other->position() ? 1 : 0;
}

// Starts again from the beginning whatever the present position. When the id is found the iterator
// stays on that entry; otherwise it is left at the end.
int DictionaryIterator::seekTo(ObjectId id) {
  if (!mapIterator_) return 0;
  for (mapIterator_->restart(); !mapIterator_->done(); mapIterator_->step()) {
    const KeyedMapEntry* entry = mapIterator_->entry();
    if (entry && entry->id() == id) return 1;
  }
  return 0;
}

// Cuts the iterator off while its holder keeps the object. Afterwards done() gives 1, name() null
// and position() 0, and with both pointers null a second call or the destructor finds nothing to
// unregister.
void DictionaryIterator::detach() {
  if (dictionary_) dictionary_->removeIterator(this);
  delete_runtime_object(mapIterator_);
  mapIterator_ = nullptr;
  dictionary_ = nullptr;
}

}  // namespace tracery
