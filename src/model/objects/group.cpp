/*
 * Keeps an ordered list of members for a group object, with undo, filing, iteration and a facade
 * that forwards its calls. Members are stored as handles with an erased flag and turned into ids
 * when needed. An observer inside the group is attached to live members, so that erasing, bringing
 * back or deleting one updates its record and the live count. setState replaces the whole state,
 * moves the observers and recounts, while single-member edits change the records directly.
 * Records, memberCount and attached_ must stay in step, and edits call beginModify before touching
 * them.
 */
#include "model/objects/group.h"

#include <algorithm>
#include <cstring>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "store/interface_strings.h"
#include "store/app_names.h"
#include "store/class_descriptors.h"
#include "model/objects/dictionary.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "store/typed_value_items.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "model/undo/undo_recorder.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"
#include "serialization/group_codes.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

// writeTagged files this text and readTagged expects the same one, so with another text groups
// filed earlier would not be recognised.
const char* const kGroupSubclassMarker = "Group";
// Receives the member names from passMemberNames; while it is null the names are dropped.
GroupMemberNameSink g_group_member_name_sink = nullptr;

void reset_group_state() { g_group_member_name_sink = nullptr; }
TR_REGISTER_STATE_RESET(reset_group_state, kResetRankDataModel)

namespace {

constexpr int16_t kCodeGroupDescription = 300;
constexpr int16_t kCodeGroupFlagsByte = 70;
constexpr int16_t kCodeGroupFlagsWord = 71;
constexpr int16_t kCodeGroupMember = 340;
constexpr int16_t kCodeGroupSubclass = 100;

// For these filer kinds the binary body holds every record with its flags, erased ones included;
// for other kinds just the live ids. Writer and reader must use the same test, since the two
// layouts differ by an int16 for each member.
bool full_state_kind(int kind) { return kind == 2 || kind == 5; }

// out needs room for kGroupDescriptionLength characters and the terminator. Longer text is cut
// without a report, and null gives an empty description.
void copy_description(char* out, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(kGroupDescriptionLength)) n = kGroupDescriptionLength;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

// Erased records stay in the list, so this can be smaller than records.size(). With three records
// of which one is erased it gives 2, the value memberCount has to hold.
int32_t live_count(const GroupMemberRecords& records) {
  int32_t n = 0;
  for (const GroupMemberRecord& r : records) n += (r.flags & kMemberErased) ? 0 : 1;
  return n;
}

Handle64 handle_of_id(ObjectId id) { return id_entry_handle(final_id_entry(id.entry())); }

}  // namespace

// ---- Member records ------------------------------------------------------------------------

namespace {

// A packed record is the handle in bytes 0 to 7 and the flags in bytes 8 to 11, low byte first:
// flags 0x102 are stored as 02 01 00 00. get_record must mirror this, and operator== compares
// these bytes.
void put_record(uint8_t* at, const GroupMemberRecord& record) {
  record.handle.toBytes(at);
  for (int i = 0; i < 4; ++i) at[8 + i] = static_cast<uint8_t>(record.flags >> (8 * i));
}

GroupMemberRecord get_record(const uint8_t* at) {
  GroupMemberRecord record;
  record.handle.fromBytes(at);
  record.flags = 0;
  for (int i = 3; i >= 0; --i) record.flags = (record.flags << 8) | at[8 + i];
  return record;
}

}  // namespace

GroupMemberRecords::GroupMemberRecords(const GroupMemberRecords& other) { *this = other; }

GroupMemberRecords& GroupMemberRecords::operator=(const GroupMemberRecords& other) {
  if (this == &other) return *this;
  if (!other.buffer_) {
    buffer_free(buffer_);
    return *this;
  }
  const uint32_t bytes = buffer_size(other.buffer_);
  // An empty source that has a buffer gives a buffer too, with room for one record but size 0.
  buffer_create(buffer_, bytes > 0 ? bytes : kRecordBytes, kRecordBytes);
  if (bytes) buffer_append(buffer_, buffer_data(other.buffer_), bytes);
  return *this;
}

// The buffer changes owner and the source is left without one, so its destructor has nothing of
// ours to free.
GroupMemberRecords& GroupMemberRecords::operator=(GroupMemberRecords&& other) noexcept {
  if (this != &other) {
    buffer_free(buffer_);
    buffer_ = other.buffer_;
    other.buffer_ = nullptr;
  }
  return *this;
}

GroupMemberRecords::~GroupMemberRecords() { buffer_free(buffer_); }

size_t GroupMemberRecords::size() const { return buffer_ ? buffer_size(buffer_) / kRecordBytes : 0; }

// The result is a decoded copy, not a reference into the buffer. Changing it, also in a range
// loop, has no effect on the list until set writes it back.
GroupMemberRecord GroupMemberRecords::operator[](size_t index) const {
  TR_ASSERT(index < size());
  if (index >= size()) return GroupMemberRecord{};
  return get_record(buffer_data(buffer_) + index * kRecordBytes);
}

void GroupMemberRecords::set(size_t index, const GroupMemberRecord& record) {
  TR_ASSERT(index < size());
  if (index < size()) put_record(buffer_data(buffer_) + index * kRecordBytes, record);
}

// An index past the end is taken as the end.
void GroupMemberRecords::insert(size_t index, const GroupMemberRecord& record) {
  // The buffer is made with room for one record and grows by one record.
  if (!buffer_) buffer_create(buffer_, kRecordBytes, kRecordBytes);
  const size_t count = size();
  if (index > count) index = count;
  uint8_t bytes[kRecordBytes];
  put_record(bytes, record);
  // The append makes room at the end and the shift then moves the gap to its place: with 3 records
  // and index 1, records 1 and 2 move to 2 and 3 and the new one is written at 1. If the buffer
  // cannot grow, the list is left as it was.
  if (buffer_append(buffer_, bytes, kRecordBytes) == 0) return;
  // Fetched after the append, which may have moved the data.
  uint8_t* data = buffer_data(buffer_);
  std::memmove(data + (index + 1) * kRecordBytes, data + index * kRecordBytes, (count - index) * kRecordBytes);
  std::memcpy(data + index * kRecordBytes, bytes, kRecordBytes);
}

void GroupMemberRecords::erase(size_t index) {
  const size_t count = size();
  TR_ASSERT(index < count);
  if (index >= count) return;
  uint8_t* data = buffer_data(buffer_);
  // The later records move down by one and the pop drops the doubled last one: with 4 records and
  // index 1, records 2 and 3 move to 1 and 2, and the size becomes 3.
  std::memmove(data + index * kRecordBytes, data + (index + 1) * kRecordBytes, (count - index - 1) * kRecordBytes);
  uint8_t last[kRecordBytes];
  buffer_pop(buffer_, last, kRecordBytes);
}

// Pops record by record, so the buffer itself stays for later use; last just takes what is popped.
void GroupMemberRecords::clear() {
  uint8_t last[kRecordBytes];
  while (size() > 0) buffer_pop(buffer_, last, kRecordBytes);
}

void GroupMemberRecords::reverse() {
  const size_t count = size();
  // Each round swaps a pair through decoded copies; with an odd count the middle record stays in
  // place.
  for (size_t i = 0; i < count / 2; ++i) {
    const GroupMemberRecord a = (*this)[i];
    set(i, (*this)[count - 1 - i]);
    set(count - 1 - i, a);
  }
}

// Order and flags count as well: the same members with one marked erased are a different list. The
// test for 0 keeps memcmp away from lists that have no buffer.
bool GroupMemberRecords::operator==(const GroupMemberRecords& other) const {
  const size_t count = size();
  if (count != other.size()) return false;
  return count == 0 || std::memcmp(buffer_data(buffer_), buffer_data(other.buffer_), count * kRecordBytes) == 0;
}

// ---- Observer -----------------------------------------------------------------------------------

void GroupMemberObserver::onEraseToggled(const DbObjectFacade* member, int erased) {
  if (group_) group_->memberEraseToggled(member, erased);
}
void GroupMemberObserver::onGoingAway(const DbObjectFacade* member) {
  if (group_) group_->memberDeleted(member);
}

// ---- Construction -------------------------------------------------------------------------------

GroupImpl::GroupImpl(DbObjectFacade* facade) : PersistentObject(facade), observer_(this) {
  // Attached members hold the address of observer_, which lies inside this object, so the group is
  // taken out of paging.
  clearFlags(kObjPageable);
}

GroupImpl::~GroupImpl() {
  // An iterator may outlive the group. It is detached here so that its destructor does not call
  // unregisterIterator on a group that is gone.
  for (GroupIterator* iterator : live_iterators_) iterator->detach();
  live_iterators_.clear();
  // The observer dies with the group: no member that still exists may keep it.
  for (const ObjectId& id : attached_) {
    IdEntry* entry = final_id_entry(id.entry());
    // Members that are not in memory are passed over and not loaded just to be detached.
    if (!entry || !(entry->flags & kIdResident) || !entry->target) continue;
    PersistentObject* impl = persistent_impl_of(static_cast<DbObjectFacade*>(entry->target));
    if (!impl) continue;
    // A member that is already open is used as it is and stays open; one opened here is closed
    // again.
    const bool opened = !impl->isOpen() && impl->open(2, 1, 1) == StatusOk;
    if (impl->isOpen()) remove_observer(impl, observer_word(&observer_));
    if (opened) impl->close();
  }
}

// Null while the group belongs to no handle table. idOfRecord then finds no ids, and setState
// would drop every record it is given.
DatabaseFacade* GroupImpl::groupDatabase() const {
  HandleTable* table = handle_table_of_id(finalIdEntry());
  return table ? table->database() : nullptr;
}

bool GroupImpl::groupErased() const {
  const IdEntry* entry = finalIdEntry();
  return entry && (entry->flags & kIdErased);
}

// A null id is how callers learn that a member no longer exists: the handle is null, the database
// does not know it, or the group has no database.
ObjectId GroupImpl::idOfRecord(const GroupMemberRecord& record) const {
  ObjectId id;
  DatabaseFacade* db = groupDatabase();
  if (!db || record.handle.isNull()) return ObjectId();
  if (db->idFromHandle(&id, 0, record.handle, 0) != StatusOk) return ObjectId();
  return id;
}

// Attaches (1) or detaches (0) the observer; the object is reached without an open, as the
// observer operations need only the object.
Status GroupImpl::attachTo(ObjectId id, int attach) {
  DbObjectFacade* object = nullptr;
  const Status resolved = resolve_id(id.entry(), &object);
  if (resolved != StatusOk) return resolved;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return StatusNoObject;
  // The observer operations need the member open: a closed member is opened for notify.
  bool opened = false;
  if (!impl->isOpen()) {
    const Status open = impl->open(2, 1, 1);
    if (open != StatusOk) return open;
    opened = true;
  }
  const uintptr_t word = observer_word(&observer_);
  // attached_ lists each observed member once, for the destructor to go through. The id is entered
  // before add_observer runs, so a member whose attaching failed is still visited there.
  const auto known = std::find(attached_.begin(), attached_.end(), id);
  Status status = StatusOk;
  if (attach) {
    if (known == attached_.end()) attached_.push_back(id);
    status = add_observer(impl, word);
  } else {
    if (known != attached_.end()) attached_.erase(known);
    status = remove_observer(impl, word);
  }
  if (opened) impl->close();
  return status;
}

// Starts from a fresh state, so the records are emptied and the description is the one thing
// carried over. The first-state type keeps setState from writing a change record.
Status GroupImpl::initialize(int16_t flags_word) {
  GroupState fresh;
  fresh.flagsWord = flags_word;
  copy_description(fresh.description, state_.description);
  fresh.ownId = ObjectId(idEntry());
  setState(fresh, kGroupChangeFirstState);
  return StatusOk;
}

void GroupImpl::getState(GroupState* out) const {
  // A group that is not open is reported, but the state is copied all the same. The copy includes
  // the records, so the caller can change it freely.
  if (!isOpen()) check_call_result("GroupImpl::getState", __FILE__, __LINE__, status_text(StatusNotOpen));
  if (out) *out = state_;
}

// ---- Simple fields ------------------------------------------------------------------------------

Status GroupImpl::setDescription(const char* text) {
  // Comes before the change, so that undo can take the old image. Text that is too long is cut
  // here; the facade refuses it earlier.
  beginModify(0, 0, kUndoKindImage);
  copy_description(state_.description, text);
  return StatusOk;
}
const char* GroupImpl::description() const {
  if (!isOpen()) check_call_result("GroupImpl::description", __FILE__, __LINE__, status_text(StatusNotOpen));
  return state_.description;
}
Status GroupImpl::recordOwnId() {
  beginModify(0, 0, kUndoKindImage);
  state_.ownId = ObjectId(idEntry());
  return StatusOk;
}

Status GroupImpl::setFlagsWord(int16_t value) {
  beginModify(0, 0, kUndoKindImage);
  state_.flagsWord = value;
  return StatusOk;
}
int16_t GroupImpl::flagsWord() const {
  if (!isOpen()) check_call_result("GroupImpl::flagsWord", __FILE__, __LINE__, status_text(StatusNotOpen));
  return state_.flagsWord;
}
uint8_t GroupImpl::flagsByte() const { return state_.flagsByte; }
int32_t GroupImpl::memberCount() const {
  // The count covers live members and can be lower than the number of records, so it does not
  // serve as an index into them.
  if (!isOpen()) check_call_result("GroupImpl::memberCount", __FILE__, __LINE__, status_text(StatusNotOpen));
  return state_.memberCount;
}

// ---- Members ------------------------------------------------------------------------------------

Status GroupImpl::indexOfMember(ObjectId id, int* out_index) const {
  // Members are compared by handle, which is read from the opened object. The index found counts
  // erased records too.
  DbObjectFacade* object = nullptr;
  const Status opened = open_by_id(id.entry(), &object, 0, 0, 1);
  if (opened != StatusOk) return opened;
  Handle64 handle;
  object->getHandle(&handle);
  object->close();
  for (size_t i = 0; i < state_.records.size(); ++i) {
    if (state_.records[i].handle == handle) {
      if (out_index) *out_index = static_cast<int>(i);
      return StatusOk;
    }
  }
  // This status means "not a member" to addMemberAt and insertMember; other failures, such as an
  // id that cannot be opened, are passed on as errors.
  return StatusValueOutOfRange;
}

// The callers have already announced the change with beginModify. A member is refused if it is in
// the list already, even as an erased record.
Status GroupImpl::addMemberAt(ObjectId id, int index) {
  int found = 0;
  const Status known = indexOfMember(id, &found);
  if (known == StatusOk) return StatusAlreadyHasExtension;  // 26: a member already
  if (known != StatusValueOutOfRange) return known;
  DbObjectFacade* object = nullptr;
  const Status opened = open_by_id(id.entry(), &object, 0, 0, 1);
  if (opened != StatusOk) return opened;
  // Another class is reported by the assertion but still added where assertions let the code go
  // on; applyToMembers therefore tests the class again.
  TR_ASSERT(object->isA() && object->isA()->isDerivedFrom(g_entity_class_desc));
  GroupMemberRecord record;
  object->getHandle(&record.handle);
  // The index is brought into range: -1 becomes 0, and 9 in a list of 3 becomes 3.
  const size_t at = std::min(static_cast<size_t>(index < 0 ? 0 : index), state_.records.size());
  state_.records.insert(at, record);
  ++state_.memberCount;
  // Closed first, since attachTo opens the member itself, in the mode the observer operations
  // need.
  object->close();
  return attachTo(id, 1);
}

Status GroupImpl::appendMember(ObjectId id) {
  beginModify(0, 0, kUndoKindImage);
  // The number of records and not memberCount, or with erased records in the list the new one
  // would land before the end.
  return addMemberAt(id, static_cast<int>(state_.records.size()));
}

Status GroupImpl::prependMember(ObjectId id) {
  beginModify(0, 0, kUndoKindImage);
  return addMemberAt(id, 0);
}

Status GroupImpl::insertMember(ObjectId id, int position, int after) {
  beginModify(0, 0, kUndoKindImage);
  int found = 0;
  const Status known = indexOfMember(id, &found);
  if (known == StatusOk) return StatusAlreadyHasExtension;
  if (known != StatusValueOutOfRange) return known;
  if (position < 0 || position > state_.memberCount) return StatusValueOutOfRange;
  if (position == state_.memberCount) {
    // At the count: after the last record (an empty group takes it as its first).
    return addMemberAt(id, static_cast<int>(state_.records.size()));
  }
  // With live members A, B, C and position 1, after = 0 gives index 1 (A, X, B, C) and after = 1
  // gives index 2 (A, B, X, C). Position 3 appends whatever after says, and position 4 is out of
  // range.
  return addMemberAt(id, after ? position + 1 : position);
}

Status GroupImpl::removeMember(ObjectId id) {
  beginModify(0, 0, kUndoKindImage);
  int index = 0;
  const Status found = indexOfMember(id, &index);
  if (found != StatusOk) return found;
  // Copied before the erase, because the flag decides about the count: an erased record was not
  // part of it.
  const GroupMemberRecord removed = state_.records[static_cast<size_t>(index)];
  state_.records.erase(static_cast<size_t>(index));
  if (!(removed.flags & kMemberErased)) --state_.memberCount;
  // The record is already gone at this point, so a failure returned here concerns the observer
  // alone.
  return attachTo(id, 0);
}

Status GroupImpl::reverseMembers() {
  beginModify(0, 0, kUndoKindImage);
  state_.records.reverse();
  return StatusOk;
}

Status GroupImpl::clearMembers() {
  beginModify(0, 0, kUndoKindImage);
  if (!isWriteEnabled()) return StatusOk;
  // The ids come from the records, so the observers must be detached before the list is emptied. A
  // failure returns with the records and the count still in place.
  for (const GroupMemberRecord& record : state_.records) {
    const ObjectId id = idOfRecord(record);
    if (id.isNull()) continue;  // a member that no longer exists holds no observer
    const Status detached = attachTo(id, 0);
    if (detached != StatusOk) return detached;
  }
  state_.records.clear();
  state_.memberCount = 0;
  return StatusOk;
}

// The caller deletes the iterator with delete_runtime_object. It is registered here so that a
// group that goes first can detach it.
GroupIterator* GroupImpl::newIterator() {
  auto* iterator = new_runtime_object<GroupIterator>(this);
  if (iterator) live_iterators_.push_back(iterator);
  return iterator;
}

void GroupImpl::unregisterIterator(GroupIterator* iterator) {
  live_iterators_.erase(std::remove(live_iterators_.begin(), live_iterators_.end(), iterator), live_iterators_.end());
}

// ---- Bulk setters -------------------------------------------------------------------------------

template <typename Setter>
Status GroupImpl::applyToMembers(Setter setter) {
  // The loop walks a snapshot, so setters that cause changes in the member list do not disturb it.
  // A member that cannot be opened is skipped, while a setter's failure ends the loop and leaves
  // the members before it changed. The status returned is that of the last member visited.
  beginModify(0, 0, kUndoKindImage);
  GroupIterator* iterator = newIterator();
  if (!iterator) return StatusOutOfMemory;
  Status last = StatusOk;
  while (iterator->more()) {
    iterator->step();
    DbObjectFacade* member = nullptr;
    last = iterator->openCurrent(1, &member);
    if (last != StatusOk || !member) continue;
    // appendMember admits another class after its assertion report: it gets no entity setter.
    if (member->isA() && member->isA()->isDerivedFrom(g_entity_class_desc)) last = setter(static_cast<EntityFacade*>(member));
    // A failing close is reported but does not change the result or stop the loop.
    const Status closed = member->close();
    if (closed != StatusOk) check_call_result("member->close()", __FILE__, __LINE__, status_text(closed));
    if (last != StatusOk) break;
  }
  delete_runtime_object(iterator);
  return last;
}

// This setter and those below differ just in the entity call they hand to applyToMembers, which
// does the opening, the class test and the closing.
Status GroupImpl::setMembersColour(const OwningPointer& colour) {
  return applyToMembers([&](EntityFacade* e) { return e->setColour(colour); });
}
Status GroupImpl::setMembersColor(int16_t colour) {
  return applyToMembers([&](EntityFacade* e) { return e->setColourIndex(colour); });
}
Status GroupImpl::setMembersLayerByName(const char* name) {
  return applyToMembers([&](EntityFacade* e) { return e->setLayerByName(name); });
}
Status GroupImpl::setMembersLayer(ObjectId layer) {
  return applyToMembers([&](EntityFacade* e) { return e->setLayer(layer); });
}
Status GroupImpl::setMembersLinetypeByName(const char* name) {
  return applyToMembers([&](EntityFacade* e) { return e->setLinetypeByName(name); });
}
Status GroupImpl::setMembersLinetype(ObjectId linetype) {
  return applyToMembers([&](EntityFacade* e) { return e->setLinetype(linetype); });
}
Status GroupImpl::setMembersLinetypeScale(double scale) {
  return applyToMembers([&](EntityFacade* e) { return e->setLinetypeScale(scale); });
}
Status GroupImpl::setMembersVisibility(int visibility) {
  return applyToMembers([&](EntityFacade* e) { return e->setVisibility(visibility); });
}

// Nothing in the group changes, so no modification is announced. A nonzero flag passes each name
// with the set mode, zero with the clear mode. A member whose name cannot be made is left out
// without affecting the result.
Status GroupImpl::passMemberNames(int flag) {
  GroupIterator* iterator = newIterator();
  if (!iterator) return StatusOutOfMemory;
  Status last = StatusOk;
  while (iterator->more()) {
    iterator->step();
    DbObjectFacade* member = nullptr;
    last = iterator->openCurrent(1, &member);
    if (last != StatusOk || !member) continue;
    ObjectId id;
    member->objectId(&id);
    AppEntityName name;
    const Status named = id_to_app_name(&name, id);
    // Closed before the sink is called, so the sink does not meet a member that is still open
    // here.
    member->close();
    if (named == StatusOk && g_group_member_name_sink)
      g_group_member_name_sink(&name, flag ? kGroupNameModeSet : kGroupNameModeClear);
  }
  delete_runtime_object(iterator);
  return last;
}

// ---- State changes and undo ---------------------------------------------------------------------

void GroupImpl::writeUndoRecord(const GroupState& next, int32_t type) {
  // Must run while state_ still holds the old state, since the record is worked out from the
  // difference to next. applyPartialUndo reads the type and the fields in the same order they are
  // written here.
  UndoRecorder* recorder = undoRecorder();
  if (!recorder) {
    TR_ASSERT(recorder);
    return;
  }
  write_undo_class(recorder, g_group_class_desc);
  recorder->writeInt32(type);
  const GroupMemberRecords& old = state_.records;
  switch (type) {
    case kGroupChangeMembersLive: {
      // The reader takes this number as the count of ids that follow. Going from 3 live members to
      // 5 writes 2, then the two ids: first records whose erased flag was cleared, then records
      // added at the end.
      recorder->writeInt32(next.memberCount - state_.memberCount);
      // Records are compared by position, so both lists must have the same order for this change
      // type.
      for (size_t i = 0; i < old.size() && i < next.records.size(); ++i) {
        if ((old[i].flags & kMemberErased) && !(next.records[i].flags & kMemberErased)) {
          const ObjectId id = idOfRecord(old[i]);
          recorder->writeWeakRef(&id);
        }
      }
      for (size_t i = old.size(); i < next.records.size(); ++i) {
        const ObjectId id = idOfRecord(next.records[i]);
        recorder->writeWeakRef(&id);
      }
      break;
    }
    case kGroupChangeMembersErased: {
      recorder->writeInt32(state_.memberCount - next.memberCount);
      for (size_t i = 0; i < old.size() && i < next.records.size(); ++i) {
        if (!(old[i].flags & kMemberErased) && (next.records[i].flags & kMemberErased)) {
          const ObjectId id = idOfRecord(old[i]);
          recorder->writeWeakRef(&id);
        }
      }
      break;
    }
    case kGroupChangeOrder:
      // The old order is filed as a whole: the number of records, then an id for each, erased ones
      // included.
      recorder->writeInt32(static_cast<int32_t>(old.size()));
      for (const GroupMemberRecord& record : old) {
        const ObjectId id = idOfRecord(record);
        recorder->writeWeakRef(&id);
      }
      break;
    case kGroupChangeDescription:
      recorder->writeString(state_.description);
      break;
    case kGroupChangeFlagsWord:
      recorder->writeInt16(state_.flagsWord);
      break;
    case kGroupChangeFlagsByte:
      // Written as an int16; the reader masks it back to one byte.
      recorder->writeInt16(state_.flagsByte);
      break;
    default:
      report_assertion("a group change type with an undo record", __FILE__, __LINE__);
      break;
  }
}

void GroupImpl::setState(const GroupState& state, int32_t type) {
  // A compact change record needs a type that has one, recording switched on and an object that is
  // neither new nor excluded from undo, with no transaction held and no undo running while the
  // transaction hooks record. Otherwise the image announced by beginModify has to do; its second
  // argument is 1 when a change record follows.
  const bool record = type != kGroupChangeNone && type != kGroupChangeFirstState && isRecording() &&
                      !(flags() & (kObjUndoOff | kObjNew)) && !isTransactionHeld() &&
                      !(isUndoing() && g_transaction_hooks.recording && g_transaction_hooks.recording());
  if (record) {
    beginModify(0, 1, kUndoKindImage);
    writeUndoRecord(state, type);
  } else {
    beginModify(0, 0, kUndoKindImage);
  }
  // Members that leave the list, or become erased, lose the observer; new live ones get it.
  for (const GroupMemberRecord& old : state_.records) {
    const auto it = std::find_if(state.records.begin(), state.records.end(),
                                 [&](const GroupMemberRecord& r) { return r.handle == old.handle; });
    const bool live_after = it != state.records.end() && !((*it).flags & kMemberErased);
    if (!(old.flags & kMemberErased) && !live_after) {
      const ObjectId id = idOfRecord(old);
      if (!id.isNull()) attachTo(id, 0);
    }
  }
  // memberCount is not taken from the caller; it is counted from the records that remain at the
  // end.
  state_.flagsByte = state.flagsByte;
  state_.flagsWord = state.flagsWord;
  copy_description(state_.description, state.description);
  state_.records = state.records;
  state_.ownId = state.ownId;
  // Records whose members no longer exist leave the list; the count is the live records.
  GroupMemberRecords kept;
  for (const GroupMemberRecord& r : state_.records) {
    const ObjectId id = idOfRecord(r);
    if (id.isNull()) continue;
    kept.push_back(r);
    // An erased group does not observe its members; erase attaches the observers again when the
    // group comes back.
    if (!(r.flags & kMemberErased) && !groupErased()) attachTo(id, 1);
  }
  state_.records.swap(kept);
  state_.memberCount = live_count(state_.records);
}

// Reads a change record into a copy of the state and lets setState apply it. As that call gets the
// inverse type, it can write the record for the opposite direction in its turn. Records of other
// classes go to the base class.
Status GroupImpl::applyPartialUndo(Serializer* filer, ClassDescriptor* cls) {
  if (cls != g_group_class_desc) return PersistentObject::applyPartialUndo(filer, cls);
  beginModify(0, 0, kUndoKindImage);
  int32_t type = 0;
  filer->readInt32(&type);
  GroupState next = state_;
  int32_t inverse = type;
  switch (type) {
    case kGroupChangeMembersLive:
    case kGroupChangeMembersErased: {
      int32_t delta = 0;
      filer->readInt32(&delta);
      // The number of ids can hardly exceed the records present: with 3 records up to 4 are taken.
      // Anything else is reported and read as 0, so no flag changes.
      if (delta < 0 || delta > static_cast<int32_t>(next.records.size()) + 1) {
        check_call_result("group undo member count", __FILE__, __LINE__, status_text(StatusInvalidInput));
        delta = 0;
      }
      for (int32_t n = 0; n < delta && filer->status() == StatusOk; ++n) {
        ObjectId id;
        filer->readWeakRef(&id);
        if (id.isNull()) continue;
        const Handle64 handle = handle_of_id(id);
        for (size_t i = 0; i < next.records.size(); ++i) {
          GroupMemberRecord r = next.records[i];
          if (!(r.handle == handle)) continue;
          // Undoing an addition marks the record erased and does not remove it, so its place in
          // the list is kept for the redo.
          if (type == kGroupChangeMembersLive)
            r.flags |= kMemberErased;
          else
            r.flags &= ~kMemberErased;
          next.records.set(i, r);
        }
      }
      inverse = type == kGroupChangeMembersLive ? kGroupChangeMembersErased : kGroupChangeMembersLive;
      break;
    }
    case kGroupChangeOrder: {
      int32_t n = 0;
      filer->readInt32(&n);
      if (n < 0 || n > static_cast<int32_t>(next.records.size()) + 65536) n = 0;
      GroupMemberRecords ordered;
      for (int32_t i = 0; i < n && filer->status() == StatusOk; ++i) {
        ObjectId id;
        filer->readWeakRef(&id);
        const Handle64 handle = handle_of_id(id);
        // The flags come from the present records and the stream gives just the order. A present
        // record that the stream does not name is left out.
        for (const GroupMemberRecord& r : state_.records) {
          if (r.handle == handle) {
            ordered.push_back(r);
            break;
          }
        }
      }
      next.records.swap(ordered);
      break;
    }
    case kGroupChangeDescription: {
      char* text = nullptr;
      filer->readString(&text);
      copy_description(next.description, text);
      module_free(text);
      break;
    }
    case kGroupChangeFlagsWord: {
      int16_t value = 0;
      filer->readInt16(&value);
      next.flagsWord = value;
      break;
    }
    case kGroupChangeFlagsByte: {
      int16_t value = 0;
      filer->readInt16(&value);
      next.flagsByte = static_cast<uint8_t>(value & 0xFF);
      break;
    }
    default:
      report_assertion("a known group undo record", __FILE__, __LINE__);
      break;
  }
  const Status status = filer->status();
  // Checked before setState, so a stream that failed midway does not leave half a change in the
  // records.
  if (status != StatusOk) return status;
  next.memberCount = live_count(next.records);
  setState(next, inverse);
  return StatusOk;
}

// ---- Erasing the group and its members ----------------------------------------------------------

Status GroupImpl::erase(int flag) {
  const int was = isErased();
  const Status status = PersistentObject::erase(flag);
  // A call that does not change the erased state ends here, so the observers are not attached or
  // detached a second time.
  if (status != StatusOk || was == (flag ? 1 : 0)) return status;
  for (const GroupMemberRecord& r : state_.records) {
    const ObjectId id = idOfRecord(r);
    if (id.isNull()) continue;
    // Erasing the group detaches its members; bringing it back attaches those whose records are
    // live. The records themselves are kept, which is what makes the way back possible.
    attachTo(id, flag ? 0 : ((r.flags & kMemberErased) ? 0 : 1));
  }
  return StatusOk;
}

// Called by the observer. The record is flagged and not removed, so the member returns to its old
// place when it is brought back. The observer is not detached here, or that return would go
// unnoticed.
void GroupImpl::memberEraseToggled(const DbObjectFacade* member, int erasing) {
  Handle64 handle;
  member->getHandle(&handle);
  GroupMemberRecords kept;
  for (GroupMemberRecord r : state_.records) {
    if (idOfRecord(r).isNull()) continue;  // its member no longer exists
    if (r.handle == handle) {
      if (erasing)
        r.flags |= kMemberErased;
      else
        r.flags &= ~kMemberErased;
    }
    kept.push_back(r);
  }
  // No modification is announced and no undo is written: the member's own undo brings the
  // erase state back, and this event follows it.
  state_.records.swap(kept);
  state_.memberCount = live_count(state_.records);
}

void GroupImpl::memberDeleted(const DbObjectFacade* member) {
  Handle64 handle;
  member->getHandle(&handle);
  // A deleted member loses its record altogether, unlike an erased one, and the count is taken
  // again from what is left.
  GroupMemberRecords kept;
  for (const GroupMemberRecord& r : state_.records)
    if (!(r.handle == handle)) kept.push_back(r);
  state_.records.swap(kept);
  state_.memberCount = live_count(state_.records);
}

// ---- Filing -------------------------------------------------------------------------------------

Status GroupImpl::writeBinaryBody(Serializer* filer) {
  // readBinaryBody reads in this order. For records A live, B erased and C live, a full-state kind
  // gets the count 3 and three pairs of id and flags; other kinds get the count 2 and the ids of A
  // and C.
  filer->writeString(state_.description);
  filer->writeInt16(static_cast<int16_t>(state_.flagsByte));
  filer->writeInt16(state_.flagsWord);
  if (full_state_kind(filer->kind())) {
    filer->writeInt32(static_cast<int32_t>(state_.records.size()));
    for (const GroupMemberRecord& r : state_.records) {
      const ObjectId id = idOfRecord(r);
      filer->writeWeakRef(&id);
      filer->writeInt16(static_cast<int16_t>(r.flags));
    }
  } else {
    // Collected first because the count goes ahead of the ids and must leave out erased and
    // vanished members.
    std::vector<ObjectId> live;
    for (const GroupMemberRecord& r : state_.records) {
      if (r.flags & kMemberErased) continue;
      const ObjectId id = idOfRecord(r);
      if (!id.isNull()) live.push_back(id);
    }
    filer->writeInt32(static_cast<int32_t>(live.size()));
    for (const ObjectId& id : live) filer->writeWeakRef(&id);
  }
  return filer->status();
}

// ids and flags must have the same length. The description and the two flag fields are taken from
// state_, so the readers set them before the call, and they also announce the change, since the
// records are emptied before setState runs.
Status GroupImpl::adoptMembers(const std::vector<ObjectId>& ids, const std::vector<uint32_t>& flags) {
  GroupState next;
  next.flagsByte = state_.flagsByte;
  next.flagsWord = state_.flagsWord;
  copy_description(next.description, state_.description);
  next.ownId = ObjectId(idEntry());
  for (size_t i = 0; i < ids.size(); ++i) {
    GroupMemberRecord r;
    r.handle = handle_of_id(ids[i]);
    // Just the erased bit is taken over from the filed flags; the others are dropped.
    r.flags = flags[i] & kMemberErased;
    next.records.push_back(r);
  }
  // Members from before the read leave the observer first.
  for (const GroupMemberRecord& r : state_.records) {
    const ObjectId id = idOfRecord(r);
    if (!id.isNull()) attachTo(id, 0);
  }
  // With the old list emptied, setState finds no one to detach and just attaches the new live
  // members. The type given to it writes no change record.
  state_.records.clear();
  setState(next, kGroupChangeNone);
  return StatusOk;
}

// Reads everything into locals and touches the group after the last read has succeeded. The text
// is owned here and is freed on each way out.
Status GroupImpl::readBinaryBody(Serializer* filer) {
  char* text = nullptr;
  int16_t flags_byte = 0;
  int16_t flags_word = 0;
  int32_t count = 0;
  filer->readString(&text);
  filer->readInt16(&flags_byte);
  filer->readInt16(&flags_word);
  filer->readInt32(&count);
  if (filer->status() != StatusOk) {
    module_free(text);
    return filer->status();
  }
  // A count that cannot fit in what is left is damage: refused before anything is taken.
  if (count < 0) {
    module_free(text);
    filer->setStatus(StatusBadRecordLength);
    return StatusBadRecordLength;
  }
  std::vector<ObjectId> ids;
  std::vector<uint32_t> flags;
  const bool full = full_state_kind(filer->kind());
  // The vectors grow with what is really read and no room is reserved by count, so a count that is
  // too large ends when the filer's status changes.
  for (int32_t i = 0; i < count && filer->status() == StatusOk; ++i) {
    ObjectId id;
    int16_t member_flags = 0;
    filer->readWeakRef(&id);
    if (full) filer->readInt16(&member_flags);
    if (filer->status() != StatusOk) break;
    if (id.isNull()) {
      TR_ASSERT(!full);
      continue;
    }
    ids.push_back(id);
    // Going through uint16_t prevents sign extension: a filed -1 becomes 0xFFFF and not
    // 0xFFFFFFFF.
    flags.push_back(full ? static_cast<uint16_t>(member_flags) : 0u);
  }
  const Status status = filer->status();
  if (status == StatusOk) {
    beginModify(0, 0, kUndoKindImage);
    copy_description(state_.description, text);
    state_.flagsByte = static_cast<uint8_t>(flags_byte);
    state_.flagsWord = flags_word;
    adoptMembers(ids, flags);
  }
  module_free(text);
  return status;
}

Status GroupImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  const Status header = writeObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  filer->writeText(kCodeGroupSubclass, kGroupSubclassMarker);
  filer->writeText(kCodeGroupDescription, state_.description);
  filer->writeInt16(kCodeGroupFlagsByte, static_cast<int16_t>(state_.flagsByte));
  filer->writeInt16(kCodeGroupFlagsWord, state_.flagsWord);
  // Erased members are left out, so a group read back from this form has live members alone, and
  // readTagged gives every flag as 0.
  for (const GroupMemberRecord& r : state_.records) {
    if (r.flags & kMemberErased) continue;
    const ObjectId id = idOfRecord(r);
    if (!id.isNull()) filer->writeId(kCodeGroupMember, &id);
  }
  if (filer->status() != StatusOk) return filer->status();
  return write_tagged_extended_data(this, filer, flag, applications);
}

Status GroupImpl::readTagged(TaggedSerializer* filer) {
  beginModify(0, 0, kUndoKindImage);
  read_tagged_extended_data(this, filer, 0);
  readObjectHeaderTagged(this, filer);
  if (!filer->expectSubclassMarker(kGroupSubclassMarker)) return filer->status();
  std::vector<ObjectId> ids;
  char description[kGroupDescriptionLength + 1] = {};
  // The locals start from the present values, so a code missing from the stream leaves its field
  // as it was.
  copy_description(description, state_.description);
  uint8_t flags_byte = state_.flagsByte;
  int16_t flags_word = state_.flagsWord;
  bool recognised = false;
  TypedValue pair{};
  for (;;) {
    const Status read = filer->readPair(&pair);
    if (read != StatusOk) {
      // A stream that breaks off.
      if (read == StatusEndOfList || read == StatusTaggedStopped) break;
      // Other failures leave before any field of state_ has been changed.
      return StatusStreamError;
    }
    if (pair.code == kCodeGroupFlagsByte) {
      flags_byte = static_cast<uint8_t>(pair.value.int16);
    } else if (pair.code == kCodeGroupFlagsWord) {
      flags_word = pair.value.int16;
    } else if (pair.code == kCodeGroupDescription) {
      copy_description(description, pair.value.text);
    } else if (pair.code == kCodeGroupMember) {
      const ObjectId id = typed_value_id(&pair);
      TR_ASSERT(!id.isNull());
      if (!id.isNull()) ids.push_back(id);
    } else {
      // The first pair with another code belongs to the next reader, so it is given back to the
      // stream.
      filer->pushBack();
      break;
    }
    recognised = true;
  }
  // Without a single known pair, an object that has an id entry keeps its fields and members. One
  // known pair is enough to replace the member list: a stream with just a description also empties
  // the group.
  if (!recognised && idEntry()) {
    read_tagged_extended_data(this, filer, 1);
    return StatusOk;
  }
  copy_description(state_.description, description);
  state_.flagsByte = flags_byte;
  state_.flagsWord = flags_word;
  adoptMembers(ids, std::vector<uint32_t>(ids.size(), 0u));
  if (filer->status() != StatusOk) return filer->status();
  return read_tagged_extended_data(this, filer, 1);
}

// ---- Iterator -----------------------------------------------------------------------------------

RuntimeClass* GroupIterator::isA() const { return g_group_iterator_class_desc; }

// The records are copied, so members added or removed during the walk neither shift the position
// nor appear in it.
GroupIterator::GroupIterator(GroupImpl* group) : group_(group) {
  TR_ASSERT(group);
  if (group) snapshot_ = group->state_.records;
}

GroupIterator::~GroupIterator() {
  // group_ is null once the group has detached the iterator or a step went past the end; there is
  // nothing to unregister then.
  if (group_) group_->unregisterIterator(this);
}

int GroupIterator::more() const { return position_ < snapshot_.size() ? 1 : 0; }

// 0 comes back at the end but also for a member whose handle no longer resolves, and in that case
// the position has moved on. Loops must therefore ask more() and not stop at the first 0.
int GroupIterator::step() {
  if (position_ >= snapshot_.size()) {
    if (group_) group_->unregisterIterator(this);
    group_ = nullptr;
    current_ = ObjectId();
    return 0;
  }
  const GroupMemberRecord& record = snapshot_[position_++];
  current_ = ObjectId();
  DatabaseFacade* db = group_ ? group_->groupDatabase() : nullptr;
  if (!db || db->idFromHandle(&current_, 0, record.handle, 0) != StatusOk) {
    current_ = ObjectId();
    return 0;
  }
  return 1;
}

Status GroupIterator::openCurrent(int mode, DbObjectFacade** out) const {
  // Before the first step, and after a step that returned 0, the current id is null.
  return open_by_id(current_.entry(), out, mode, 0, 0);
}

// ---- Groups of a database and of an object -------------------------------------------------------

Status empty_groups_of_database(DatabaseFacade* database) {
  if (!database) return StatusNullArgument;
  DbObjectFacade* object = nullptr;
  const Status opened = database->groupDictionary(&object, 0);
  if (opened != StatusOk) return opened;
  DictionaryImpl* dictionary = object ? static_cast<DictionaryImpl*>(persistent_impl_of(object)) : nullptr;
  DictionaryIterator* it = dictionary ? dictionary->newIterator(0) : nullptr;
  Status result = StatusOk;
  for (; it && !it->done(); it->next()) {
    DbObjectFacade* entry = nullptr;
    if (it->getObject(1, &entry) != StatusOk || !entry) continue;
    // The class must match exactly, so objects of derived classes are passed over, as are entries
    // that belong to another database.
    if (entry->isA() == g_group_class_desc && entry->database() == database) {
      GroupImpl* group = static_cast<GroupFacade*>(entry)->groupImpl();
      GroupState state;
      group->getState(&state);
      // setState below detaches members that were live; this loop also reaches the erased records
      // and gives access to the status. The first failure is kept as the result, and the remaining
      // groups are still emptied.
      for (const GroupMemberRecord& record : state.records) {
        const ObjectId id = group->idOfRecord(record);
        if (id.isNull()) continue;
        const Status detached = group->attachTo(id, 0);
        if (detached != StatusOk) {
          if (result == StatusOk) result = detached;
          break;
        }
      }
      state.records.clear();
      state.memberCount = 0;
      group->setState(state, kGroupChangeNone);
    }
    entry->close();
  }
  if (it) delete_runtime_object(it);
  // The dictionary stays open until its iterator has been deleted.
  object->close();
  return result;
}

void groups_of_object(const PersistentObject* object, std::vector<ObjectId>* out) {
  // The result is cleared in any case, so for an object without observers the caller gets an empty
  // list; out itself must not be null.
  out->clear();
  const ObserverArray* array = object ? observers_of(object) : nullptr;
  if (!array) return;
  for (int i = 0; i < array->length(); ++i) {
    const uintptr_t word = array->at(i);
    // Persistent observer words are not addresses of observer objects, so they must be sorted out
    // before the cast. dynamic_cast then picks the observers that belong to groups.
    if (is_persistent_observer_word(word)) continue;
    auto* observer = dynamic_cast<GroupMemberObserver*>(reinterpret_cast<ObjectObserver*>(word));
    if (!observer || !observer->group()) continue;
    const ObjectId id(observer->group()->idEntry());
    if (!id.isNull()) out->push_back(id);
  }
}

// ---- Facade -------------------------------------------------------------------------------------

GroupFacade::GroupFacade() : DbObjectFacade(0) {
  // If memory runs out the facade is left without an implementation; the calls below then answer
  // with StatusNullObject, 0, null or an empty text.
  void* memory = module_alloc(sizeof(GroupImpl));
  if (memory) bind_impl(this, new (memory) GroupImpl(this));
}

// The first two arguments are not used; selectable becomes the flags word.
GroupFacade::GroupFacade(int, int, int16_t selectable) : GroupFacade() {
  if (GroupImpl* impl = groupImpl()) impl->initialize(selectable);
}

RuntimeClass* GroupFacade::isA() const { return g_group_class_desc; }

GroupImpl* GroupFacade::groupImpl() const { return static_cast<GroupImpl*>(persistent_impl_of(this)); }

Status GroupFacade::clear() { return groupImpl() ? groupImpl()->clearMembers() : StatusNullObject; }
Status GroupFacade::reverse() { return groupImpl() ? groupImpl()->reverseMembers() : StatusNullObject; }
int GroupFacade::count() const { return groupImpl() ? groupImpl()->memberCount() : 0; }
Status GroupFacade::append(ObjectId id) { return groupImpl() ? groupImpl()->appendMember(id) : StatusNullObject; }
Status GroupFacade::prepend(ObjectId id) { return groupImpl() ? groupImpl()->prependMember(id) : StatusNullObject; }
Status GroupFacade::remove(ObjectId id) { return groupImpl() ? groupImpl()->removeMember(id) : StatusNullObject; }
Status GroupFacade::indexOf(ObjectId id, int* out_position) const {
  return groupImpl() ? groupImpl()->indexOfMember(id, out_position) : StatusNullObject;
}
Status GroupFacade::setDescription(const char* text) {
  if (!groupImpl()) return StatusNullObject;
  // Text of exactly kGroupDescriptionLength characters is accepted. Longer text is refused here,
  // so the cutting in copy_description does not come into play.
  if (text && std::strlen(text) > static_cast<size_t>(kGroupDescriptionLength)) return StatusInvalidInput;
  return groupImpl()->setDescription(text);
}
// The pointer leads into the group's own state, so a later change of the description changes what
// it shows.
const char* GroupFacade::description() const { return groupImpl() ? groupImpl()->description() : ""; }
Status GroupFacade::setSelectable(int16_t flag) {
  return groupImpl() ? groupImpl()->setFlagsWord(flag) : StatusNullObject;
}
// Returns the flags word as it is stored, so the answer is zero or nonzero and not necessarily 1.
int GroupFacade::isSelectable() const { return groupImpl() ? groupImpl()->flagsWord() : 0; }
Status GroupFacade::insertAt(ObjectId id, int position, int after) {
  return groupImpl() ? groupImpl()->insertMember(id, position, after) : StatusNullObject;
}
Status GroupFacade::setColour(const OwningPointer& colour) {
  return groupImpl() ? groupImpl()->setMembersColour(colour) : StatusNullObject;
}
Status GroupFacade::recordOwnId() { return groupImpl() ? groupImpl()->recordOwnId() : StatusNullObject; }
Status GroupFacade::setColourIndex(int16_t colour) {
  return groupImpl() ? groupImpl()->setMembersColor(colour) : StatusNullObject;
}
Status GroupFacade::setLayer(ObjectId layer) { return groupImpl() ? groupImpl()->setMembersLayer(layer) : StatusNullObject; }
Status GroupFacade::setLayerByName(const char* name) {
  return groupImpl() ? groupImpl()->setMembersLayerByName(name) : StatusNullObject;
}
Status GroupFacade::setLinetype(ObjectId linetype) {
  return groupImpl() ? groupImpl()->setMembersLinetype(linetype) : StatusNullObject;
}
Status GroupFacade::setLinetypeByName(const char* name) {
  return groupImpl() ? groupImpl()->setMembersLinetypeByName(name) : StatusNullObject;
}
Status GroupFacade::setLinetypeScale(double scale) {
  return groupImpl() ? groupImpl()->setMembersLinetypeScale(scale) : StatusNullObject;
}
Status GroupFacade::setVisibility(int visibility) {
  return groupImpl() ? groupImpl()->setMembersVisibility(visibility) : StatusNullObject;
}
// Draws nothing itself: it hands the member names to the registered sink and still returns a
// status when there is none.
Status GroupFacade::highlight(int flag) { return groupImpl() ? groupImpl()->passMemberNames(flag) : StatusNullObject; }
GroupIterator* GroupFacade::newIterator() { return groupImpl() ? groupImpl()->newIterator() : nullptr; }

// Null when the memory for the facade cannot be had. The facade may still lack its implementation,
// as that is allocated separately in the constructor.
RuntimeObject* create_group_facade() {
  void* memory = interface_alloc(sizeof(GroupFacade));
  return memory ? new (memory) GroupFacade : nullptr;
}

}  // namespace tracery
