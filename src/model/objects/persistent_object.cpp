/*
 * Carries a database object through open, change, close, cancel and undo. flags_ and read_count_
 * hold the open state, id_entry_ ties the object to its identity, and block_ is either the owner
 * id itself or the address of a small block with the owner and the optional fields. open sets the
 * mode bits, beginModify has the state before a change recorded, and close commits that record,
 * sends the notices and clears the open bits. applyUndo walks such records from the last to the
 * first. Pager, transactions, database and extended data are reached through global hooks that may
 * be unset.
 */
#include "model/objects/persistent_object.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "api/facade.h"
#include "store/handle64.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "store/check_report.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/undo/undo_recorder.h"
#include "model/undo/undo_journal.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"

// Reports an unexpected state through the status check, with the status's text.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The hook tables are plain globals that reset_persistent_object_state puts back to their initial
// values. Code here tests a hook before it calls it, so an object works without a pager or
// transactions; each call site decides what an unset hook means, and the answers differ
// (isRecording answers 1, notifications_suspended answers false).
PagerHooks g_pager_hooks;
TransactionHooks g_transaction_hooks;
DatabaseHooks g_database_hooks;
int g_close_counter_setting = kDefaultCloseCounterSetting;
// Element 0 counts closes made through close_object_for_read, element 1 those that end in
// closeAfterHook or finishPlainWriteClose. Both are measured against the same setting but start
// over separately.
int g_close_counters[2] = {0, 0};
// Links two steps of one replay: the creation record of a forwarded entry stores the entry here,
// and the erase-state record replayed after it takes it out again (replayRecord). Outside such a
// pair it is null.
IdEntry* g_pending_undo_entry = nullptr;
int g_objects_built_for_reading = 0;
int (*g_extended_data_is_empty)(const RuntimeObject* list) = nullptr;
ExtendedDataOperations g_extended_data_operations;
ObjectCopyHooks g_object_copy_hooks;

namespace {

// The entry flag that says the object carries extended data.
constexpr uint16_t kIdHasExtendedData = 0x0200;
// The low-half bits that resetToNew keeps (pageable, new, 14, entity).
constexpr uint32_t kObjKeptAtReset = (1u << 2) | (1u << 10) | (1u << 14) | (1u << 15);
constexpr uint32_t kObjReadOnlyByte = 0x000F0000u;  // bits 16..19: a read open of some kind
// With none of these bits set, open for reading is a matter of the count alone. With one set, the
// open functions have to find out which, because each has its own refusal status.
constexpr uint32_t kObjBusyBits = kObjNotifying | kObjNotifyOpen | kObjUndoing | kObjWriteOpen;

// The number of present optional fields below each 4-bit presence value.
constexpr int kPresentCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The four optional fields have neighbouring presence bits, in the order of their ObjectField
// numbers, and lie in the block in that same order. Renumbering a field therefore moves both its
// bit and its place.
uint32_t presence_bit(ObjectField field) { return kObjHasObservers << static_cast<int>(field); }

bool transaction_recording() { return g_transaction_hooks.recording && g_transaction_hooks.recording(); }

// The database of an entry's id page. An entry in its place in a page is read here (asked for
// several times for every object an edit touches); any other goes through handle_table_of_id,
// which reports it.
// database_of_entry of an entry outside any id page.
DatabaseFacade* database_of_loose_entry(IdEntry* entry) {
  HandleTable* table = handle_table_of_id(entry);
  return table ? table->database() : nullptr;
}

// The database of an entry: the table of its id page, read in place.
[[gnu::always_inline]] inline DatabaseFacade* database_of_entry(IdEntry* entry) {
  // An entry in a page without a table has no database and gives null here. The slower look-up
  // runs just for an entry that id_page_holding finds no page for, and for null.
  if (const IdPage* page = entry ? id_page_holding(entry) : nullptr) return page->table ? page->table->database() : nullptr;
  return database_of_loose_entry(entry);
}

bool notifications_suspended(IdEntry* entry) {
  return g_database_hooks.notifications_suspended &&
         g_database_hooks.notifications_suspended(database_of_entry(entry));
}

void report_write_status(Serializer* filer, const char* what) {
  if (filer->status() != StatusOk) TR_REPORT_STATUS(what, filer->status());
}

// The elements are not filled here. Each caller writes every element it will use and tests for
// null, which stands for no memory.
uintptr_t* new_elements(int count) {
  return static_cast<uintptr_t*>(module_alloc(sizeof(uintptr_t) * static_cast<size_t>(count)));
}

// Spare blocks of two elements (the owner id and one optional field). An object with no other
// optional field takes one for its undo recorder at the first change of an open and gives it
// back at the close, so a run of edits reuses a few blocks instead of allocating and freeing
// one per object. Blocks cut from an arena are not kept: the arena's slabs must be able to go.
constexpr int kSparePairBlocks = 8;
uintptr_t* g_spare_pair_blocks[kSparePairBlocks];
int g_spare_pair_count = 0;

// A spare block still holds what its last user left in it, so both elements have to be overwritten
// by whoever takes it, as setField does. The last block given back is the first one handed out.
uintptr_t* take_pair_block() {
  if (g_spare_pair_count > 0) return g_spare_pair_blocks[--g_spare_pair_count];
  return new_elements(2);
}

// Expects a block of exactly two elements that no object refers to any more. The ninth block given
// back while eight are kept is freed at once, and so is one that lies in an arena.
void give_back_pair_block(uintptr_t* block) {
  int in_arena = 0;
  arena_block_heap(block, &in_arena);
  if (g_spare_pair_count < kSparePairBlocks && !in_arena) {
    g_spare_pair_blocks[g_spare_pair_count++] = block;
    return;
  }
  module_free(block);
}

// A new block of count + slots elements with slots empty elements at position.
uintptr_t* insert_block_slots(const uintptr_t* old, int count, int position, int slots) {
  uintptr_t* block = new_elements(count + slots);
  if (!block) return nullptr;
  // With count 3, position 2 and one slot, elements 0 and 1 keep their places, element 2 becomes
  // the empty slot and the old element 2 moves to 3. The old block is left untouched and stays the
  // caller's, so a failed allocation above changes nothing.
  std::memcpy(block, old, sizeof(uintptr_t) * static_cast<size_t>(position));
  std::memset(block + position, 0, sizeof(uintptr_t) * static_cast<size_t>(slots));
  std::memcpy(block + position + slots, old + position, sizeof(uintptr_t) * static_cast<size_t>(count - position));
  return block;
}

// A new block of count - slots elements without the slots at position.
uintptr_t* remove_block_slots(const uintptr_t* old, int count, int position, int slots) {
  uintptr_t* block = new_elements(count - slots);
  if (!block) return nullptr;
  // With count 4, position 1 and one slot, element 0 is copied as it is and the old elements 2 and
  // 3 land at 1 and 2. The caller frees the old block after it has the new one.
  std::memcpy(block, old, sizeof(uintptr_t) * static_cast<size_t>(position));
  std::memcpy(block + position, old + position + slots, sizeof(uintptr_t) * static_cast<size_t>(count - position - slots));
  return block;
}

}  // namespace

// The class goes into the stream as the address of its descriptor, in two 32-bit halves with the
// low one first. Such a record can be read back just within the same run of the program and while
// the descriptor exists.
Status write_undo_class(Serializer* filer, const ClassDescriptor* cls) {
  const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cls));
  Status status = filer->writeUint32(static_cast<uint32_t>(word));
  if (status == StatusOk) status = filer->writeUint32(static_cast<uint32_t>(word >> 32));
  return status;
}

// Joins the two halves in the order write_undo_class wrote them. If either read fails the class is
// null, so a half-read address is not handed out.
Status read_undo_class(Serializer* filer, ClassDescriptor** cls) {
  uint32_t low = 0;
  uint32_t high = 0;
  Status status = filer->readUint32(&low);
  if (status == StatusOk) status = filer->readUint32(&high);
  const uint64_t word = uint64_t{low} | (uint64_t{high} << 32);
  *cls = status == StatusOk ? reinterpret_cast<ClassDescriptor*>(static_cast<uintptr_t>(word)) : nullptr;
  return status;
}

void apply_close_counter_setting(const char* text) {
  if (!text) return;
  // Text that does not start with a number gives 0 here, and a setting of 0 or less switches the
  // close counters off in runCloseCounter. A null text leaves the setting as it was.
  g_close_counter_setting = std::atoi(text);
}

// Puts the module's hooks, counters and the pending undo entry back to their starting values. The
// spare pair blocks are not touched, since they are memory and have to be freed by
// reset_spare_pair_blocks.
void reset_persistent_object_state() {
  g_pager_hooks = PagerHooks();
  g_transaction_hooks = TransactionHooks();
  g_database_hooks = DatabaseHooks();
  g_close_counter_setting = kDefaultCloseCounterSetting;
  g_close_counters[0] = g_close_counters[1] = 0;
  g_pending_undo_entry = nullptr;
  g_extended_data_is_empty = nullptr;
  g_extended_data_operations = ExtendedDataOperations();
  g_object_copy_hooks = ObjectCopyHooks();
  g_objects_built_for_reading = 0;
}
TR_REGISTER_STATE_RESET(reset_persistent_object_state, kResetRankDataModel + 2)

int spare_pair_block_count() { return g_spare_pair_count; }

// Runs after the data model's other resets, which may still give blocks back while they delete
// their objects, and before the module heap is cleared.
void reset_spare_pair_blocks() {
  while (g_spare_pair_count > 0) module_free(g_spare_pair_blocks[--g_spare_pair_count]);
}
TR_REGISTER_STATE_RESET(reset_spare_pair_blocks, kResetRankDataModel)

void report_not_open(const char* expr, const char* file, int line) {
  check_call_result(expr, file, line, status_text(StatusNotOpen));
}

// ---- Construction and the optional-field block --------------------------------------------

void PersistentObject::makeConstructionBlock() {
  // The owner id moves from block_ into element 0, and the flag tells the other methods that
  // block_ is now an address. Without memory neither changes, and the object goes on with the
  // owner in block_; setField then builds exact blocks instead.
  if (uintptr_t* block = new_elements(kConstructionBlockSlots + 1)) {
    std::memset(block, 0, sizeof(uintptr_t) * (kConstructionBlockSlots + 1));
    block[0] = block_;
    block_ = reinterpret_cast<uintptr_t>(block);
    flags_ |= kObjConstructionBlock;
  }
}

PersistentObject::PersistentObject() : PersistentObject(nullptr) {
  TR_REPORT_STATUS("PersistentObject made without a public object", StatusNullObject);
}

PersistentObject::~PersistentObject() {
  // This has to come first. undoRecorder() below would otherwise find the reservation still held
  // by this object and have its image moved into a recorder, just to throw it away.
  drop_reserved_undo_record(this);
  if (ObserverHolder* holder = observerHolder()) {
    setField(ObjectField::Observers, 0);
    delete_runtime_object(holder);
  }
  if (id_entry_) {
    // The database removes an object from its id before destroying it; an entry left behind
    // would name freed memory, so it is cleared as well as reported.
    TR_REPORT_STATUS("id entry detached before destruction", StatusNoDatabase);
    IdEntry* last = finalIdEntry();
    // detachIdEntry asserts that the final entry is not locked, so the lock bit is taken off
    // before the call.
    if (last && (last->flags & kIdLocked)) last->flags &= ~kIdLocked;
    detachIdEntry();
  }
  if ((flags_ & kObjTransactionHeld) && g_transaction_hooks.object_gone) g_transaction_hooks.object_gone(this);
  // The field is cleared before the recorder goes back to the pool, so the object does not name a
  // recorder that another object may already be using. The observers above and the extended data
  // below follow the same order.
  if (UndoRecorder* recorder = undoRecorder()) {
    setField(ObjectField::UndoRecorder, 0);
    undo_recorder_pool_release(recorder);
  }
  if (RuntimeObject* list = extendedData()) {
    setField(ObjectField::ExtendedData, 0);
    delete_runtime_object(list);
  }
  // A block can still be here: a construction block stays even when its fields are gone, and an
  // own-dictionary id keeps one too. With neither flag set block_ is the owner id and must not be
  // freed.
  if ((flags_ & kObjConstructionBlock) || (flags_ & kObjOptionalFields)) module_free(blockElements());
  block_ = 0;
}

namespace {

// Objects made by object_alloc go back to the object heap, others to the module heap.
void release_object_memory(void* memory) {
  if (object_heap_owns(memory)) object_free(memory);
  else module_free(memory);
}

}  // namespace

ReleaseRoutine PersistentObject::releaseRoutine() const { return release_object_memory; }

uintptr_t* PersistentObject::blockElements() const {
  // Null means that block_ is the owner id itself. These flags are the sole sign of which meaning
  // block_ has, so a change of the flags and a change of block_ belong together.
  if (!(flags_ & (kObjConstructionBlock | kObjOptionalFields))) return nullptr;
  return reinterpret_cast<uintptr_t*>(block_);
}

// Counts the elements in use, the owner's included, not the room: three present fields give 4, and
// a construction block may have more room than that.
int PersistentObject::blockSlotCount() const { return 1 + kPresentCount[(flags_ & kObjOptionalFields) >> 27]; }

int PersistentObject::fieldElement(ObjectField field) const {
  // The mask keeps the presence bits below the field's own, and their number is how many fields
  // lie before it. For presence bits 0101 and field number 2, the bits below are 0001, one field,
  // so the answer is element 2, behind the owner and field 0. For an absent field it is the
  // element where the field would be put in.
  const uint32_t below = (presence_bit(field) - 1) & kObjOptionalFields;
  return 1 + kPresentCount[(flags_ & below) >> 27];
}

void PersistentObject::allocateBlock(int n) {
  TR_ASSERT(!(flags_ & kObjConstructionBlock));
  if (n < 1 || (flags_ & kObjConstructionBlock)) return;
  // The owner moves to element 0 and the n slots behind it start as zero. No flag is set here,
  // while blockElements goes by the flags alone.
  uintptr_t* block = new_elements(n + 1);
  if (!block) return;
  std::memset(block, 0, sizeof(uintptr_t) * static_cast<size_t>(n + 1));
  block[0] = block_;
  block_ = reinterpret_cast<uintptr_t>(block);
}

void PersistentObject::releaseBlock() {
  // Takes block_ for the address of a block without asking the flags, so the caller has to know
  // that there is one; an owner id in block_ would be read as an address. compactConstructionBlock
  // calls this after it has seen the construction flag.
  uintptr_t* block = reinterpret_cast<uintptr_t*>(block_);
  if (!block) return;
  const uintptr_t owner = block[0];
  module_free(block);
  block_ = owner;
}

uintptr_t PersistentObject::field(ObjectField which) const {
  if (!(flags_ & presence_bit(which))) return 0;
  return blockElements()[fieldElement(which)];
}

// A value of 0 takes the field out, any other puts it in or replaces it. The presence bit changes
// together with the block and after the memory is there, so when an allocation fails the earlier
// fields and the owner remain readable. No status comes back: a caller that must know whether the
// value was kept reads the field again, as takeUndoRecorder does.
void PersistentObject::setField(ObjectField which, uintptr_t value) {
  const uint32_t bit = presence_bit(which);
  // The one field of an object that holds no other (an edit's undo recorder, most often) goes
  // into a pair block with the owner id and back out of it, as below.
  const uint32_t held = flags_ & (kObjOptionalFields | kObjConstructionBlock);
  if (held == 0 && value && blockSlotCount() == 1) {
    uintptr_t* block = take_pair_block();
    if (!block) {
      report_formatted("object %p: no memory for an optional field", static_cast<void*>(this));
      return;
    }
    block[0] = block_;
    block[1] = value;
    block_ = reinterpret_cast<uintptr_t>(block);
    flags_ |= bit;
    return;
  }
  // held equals bit just when this is the sole optional field and there is no construction block,
  // so block_ names a two-element block. The owner is read out of it before the block goes back to
  // the spares.
  if (held == bit && !value && blockSlotCount() == 2) {
    uintptr_t* block = reinterpret_cast<uintptr_t*>(block_);
    flags_ &= ~bit;
    block_ = block[0];
    give_back_pair_block(block);
    return;
  }
  const int position = fieldElement(which);
  const int count = blockSlotCount();
  if (flags_ & bit) {
    if (value) {
      blockElements()[position] = value;
      return;
    }
    uintptr_t* block = blockElements();
    if (flags_ & kObjConstructionBlock) {
      // The fields behind the removed one move down so that their places still follow from the
      // presence bits. With count 3 and position 1, element 2 moves to 1 and element 2 becomes
      // zero. The block keeps its size.
      std::memmove(block + position, block + position + 1, sizeof(uintptr_t) * static_cast<size_t>(count - position - 1));
      block[count - 1] = 0;
      flags_ &= ~bit;
    } else if (count == 2) {
      flags_ &= ~bit;
      block_ = block[0];
      give_back_pair_block(block);
    } else {
      // Three or more elements are in use here, so the field's removal needs a new, smaller block.
      // If it cannot be had, the presence bit stays set and the field reads as 0, which leaves the
      // places of the other fields right.
      uintptr_t* smaller = remove_block_slots(block, count, position, 1);
      if (!smaller) {
        // Without memory for the smaller block the slot stays, cleared.
        block[position] = 0;
        report_formatted("object %p: no memory to shrink its optional fields", static_cast<void*>(this));
        return;
      }
      module_free(block);
      block_ = reinterpret_cast<uintptr_t>(smaller);
      flags_ &= ~bit;
    }
    return;
  }
  if (!value) return;
  if (flags_ & kObjConstructionBlock) {
    uintptr_t* block = blockElements();
    // count includes the owner, so kConstructionBlockSlots + 1 means that the block has no free
    // element left and moving the fields up would write past its end.
    if (count > kConstructionBlockSlots) return;
    std::memmove(block + position + 1, block + position, sizeof(uintptr_t) * static_cast<size_t>(count - position));
    block[position] = value;
    flags_ |= bit;
    return;
  }
  if (count == 1) {
    uintptr_t* block = take_pair_block();
    if (!block) {
      report_formatted("object %p: no memory for an optional field", static_cast<void*>(this));
      return;
    }
    block[0] = block_;
    block[1] = value;
    block_ = reinterpret_cast<uintptr_t>(block);
    flags_ |= bit;
    return;
  }
  uintptr_t* block = blockElements();
  // The larger block is complete before the old one is freed, so a failure keeps all earlier
  // fields. position was worked out from the bits below this field's, which makes it right both
  // before and after the bit is set.
  uintptr_t* larger = insert_block_slots(block, count, position, 1);
  if (!larger) {
    report_formatted("object %p: no memory for an optional field", static_cast<void*>(this));
    return;
  }
  module_free(block);
  larger[position] = value;
  block_ = reinterpret_cast<uintptr_t>(larger);
  flags_ |= bit;
}

void PersistentObject::compactConstructionBlock() {
  if (!(flags_ & kObjConstructionBlock)) return;
  uintptr_t* block = reinterpret_cast<uintptr_t*>(block_);
  const int count = blockSlotCount();
  // Just the owner is left, so the block goes and the owner returns to block_ itself. Otherwise
  // the elements in use move to a block of their exact number; one of two elements is later
  // handled like any pair block and may join the spares.
  if (count == 1) {
    flags_ &= ~kObjConstructionBlock;
    releaseBlock();
    return;
  }
  uintptr_t* exact = new_elements(count);
  // Without memory the construction block stays; the next close tries again.
  if (!exact) return;
  std::memcpy(exact, block, sizeof(uintptr_t) * static_cast<size_t>(count));
  module_free(block);
  block_ = reinterpret_cast<uintptr_t>(exact);
  flags_ &= ~kObjConstructionBlock;
}

ObjectId PersistentObject::ownerId() const {
  // The owner sits in element 0 when there is a block and in block_ otherwise, so reading block_
  // directly would be wrong for an object with any optional field.
  const uintptr_t* block = blockElements();
  return ObjectId(reinterpret_cast<IdEntry*>(block ? block[0] : block_));
}

ObjectId* PersistentObject::ownerId(ObjectId* out) const {
  *out = ownerId();
  return out;
}

ObserverHolder* PersistentObject::observerHolder() const {
  return reinterpret_cast<ObserverHolder*>(field(ObjectField::Observers));
}

void PersistentObject::setObserverHolder(ObserverHolder* holder) {
  setField(ObjectField::Observers, reinterpret_cast<uintptr_t>(holder));
}

RuntimeObject* PersistentObject::extendedDataInBlock() const {
  return reinterpret_cast<RuntimeObject*>(field(ObjectField::ExtendedData));
}

void PersistentObject::setExtendedData(RuntimeObject* list) {
  setField(ObjectField::ExtendedData, reinterpret_cast<uintptr_t>(list));
}

ObjectId* PersistentObject::ownDictionaryId(ObjectId* out) const {
  *out = ObjectId(reinterpret_cast<IdEntry*>(field(ObjectField::OwnDictionary)));
  return out;
}

void PersistentObject::setOwnDictionaryId(ObjectId id) {
  setField(ObjectField::OwnDictionary, reinterpret_cast<uintptr_t>(id.entry()));
}

Status PersistentObject::createOwnDictionary() {
  // The state before the change is recorded before the dictionary's id is looked at or set, so the
  // recorded image does not know the new dictionary. The object must be open for write; otherwise
  // the status comes back here and nothing is made.
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  ObjectId existing;
  if (!ownDictionaryId(&existing)->isNull()) return StatusAlreadyHasExtension;
  // An object that has no entry yet puts its dictionary into the current database.
  DatabaseFacade* db = id_entry_ ? database() : nullptr;
  if (!db) db = current_database();
  DatabaseImpl* impl = database_impl_of(db);
  if (!impl) return StatusNoDatabase;
  RuntimeObject* made = g_dictionary_class_desc ? g_dictionary_class_desc->create() : nullptr;
  auto* dictionary = dynamic_cast<DbObjectFacade*>(made);
  if (!dictionary) {
    delete_runtime_object(made);
    return made ? StatusWrongClass : StatusOutOfMemory;
  }
  ObjectId id;
  const Status added = impl->addObject(&id, dictionary);
  if (added != StatusOk) {
    setOwnDictionaryId(kNullId);
    delete_runtime_object(dictionary);
    return added;
  }
  setOwnDictionaryId(id);
  // The owner is set before the close because afterNotices tells the database nothing about an
  // object whose owner is null.
  dictionary->setOwnerId(ObjectId(id_entry_));
  const Status closed = dictionary->close();
  if (closed != StatusOk) TR_REPORT_STATUS("dictionary->close()", closed);
  return StatusOk;
}

void PersistentObject::releaseOwnDictionary() {
  // Clears just the reference in this object. The dictionary itself is neither erased nor deleted
  // here.
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return;
  setOwnDictionaryId(kNullId);
}

Status PersistentObject::setExtendedDataList(const RuntimeObject* list) {
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  RuntimeObject* copy = nullptr;
  if (list) {
    // The copy is made before the old list is deleted. Without memory the object keeps its old
    // list, and a caller may even pass the object's own list. A null list leaves copy null, which
    // removes the extended data.
    copy = g_extended_data_filing.copy ? g_extended_data_filing.copy(list) : nullptr;
    if (!copy) return StatusOutOfMemory;
  }
  RuntimeObject* old = extendedData();
  setExtendedData(copy);
  delete_runtime_object(old);
  flags_ |= kObjExtendedDataModified;
  return StatusOk;
}

TypedValue* PersistentObject::extendedDataFor(const char* application) const {
  const RuntimeObject* list = extendedData();
  if (!list || !g_extended_data_operations.items_for) return nullptr;
  DatabaseFacade* db = id_entry_ ? database_of_entry(finalIdEntry()) : nullptr;
  // Items of one named application need the database; a null application goes on without one.
  if (application && !db) return nullptr;
  return g_extended_data_operations.items_for(list, db, application);
}

Status PersistentObject::setExtendedDataItems(const TypedValue* items) {
  if (!items) return StatusOk;
  const Status modify = beginModify(1, 1, kUndoKindImage);
  if (modify != StatusOk) return modify;
  DatabaseFacade* db = id_entry_ ? database() : nullptr;
  if (!db) db = current_database();
  RuntimeObject* list = extendedData();
  // A list made here stays with the object even when setting the items fails. If it is still empty
  // at the close, closeAfterHook takes it out and deletes it. The modified flag, which leads to
  // the notice, is set on success alone.
  if (!list) {
    list = g_extended_data_operations.make ? g_extended_data_operations.make(db) : nullptr;
    if (!list) return StatusOutOfMemory;
    setExtendedData(list);
  }
  if (!g_extended_data_operations.set_items) return StatusNotImplemented;
  const Status status = g_extended_data_operations.set_items(list, items, db, public_object_);
  if (status == StatusOk) flags_ |= kObjExtendedDataModified;
  return status;
}

Status PersistentObject::checkObject(const CheckReport* report) {
  return checkHandle(this, report && report->fixMode() ? 1 : 0);
}

Status PersistentObject::copyUnderOwner(DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map, int flag) {
  // The result is null before anything can fail, so a caller that looks at *copy after an error
  // does not find an old pointer.
  if (copy) *copy = nullptr;
  if (!g_object_copy_hooks.under_owner) return StatusNotImplemented;
  return g_object_copy_hooks.under_owner(public_object_, owner, copy, map, flag);
}

Status PersistentObject::copyToOtherDatabase(RuntimeObject* owner_or_database, DbObjectFacade** copy,
                                             IdMapFacade* map, int flag) {
  if (copy) *copy = nullptr;
  if (!g_object_copy_hooks.to_other_database) return StatusNotImplemented;
  return g_object_copy_hooks.to_other_database(public_object_, owner_or_database, copy, map, flag);
}

void PersistentObject::setMarked(int flag) {
  if (!isOpen()) TR_REPORT_STATUS("setMarked", StatusNotOpen);
  const uint32_t before = flags_ & kObjMarkBits;
  if (flag)
    flags_ |= kObjMarkedBit;
  else
    flags_ &= ~kObjMarkedBit;
  if ((flags_ & kObjMarkBits) != before) {
    // Clearing the storage bits makes pagerReleaseIfClosed pass 1 instead of 0 to the release hook
    // at the next close. It is done just when a mark bit really changed; setting a mark that is
    // already set leaves the entry alone.
    if (IdEntry* entry = finalIdEntry()) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
  }
}

void PersistentObject::markReferences(int mode) {
  if (!isOpen()) TR_REPORT_STATUS("markReferences", StatusNotOpen);
  const uint32_t before = flags_ & kObjMarkBits;
  // Modes 0 and 2 clear and set the referenced bit, modes 3 and 4 the walk guard. Mode 1 changes
  // no bit of this object but passes the marking on to what its extended data refer to. Any other
  // mode does nothing.
  switch (mode) {
    case 0: flags_ &= ~kObjReferencedBit; break;
    case 2: flags_ |= kObjReferencedBit; break;
    case 3: flags_ &= ~kObjWalkGuardBit; break;
    case 4: flags_ |= kObjWalkGuardBit; break;
    case 1:
      if (const RuntimeObject* list = extendedData()) {
        if (g_extended_data_operations.mark_referenced)
          g_extended_data_operations.mark_referenced(list, id_entry_ ? database_of_entry(finalIdEntry()) : nullptr);
      }
      break;
    default: break;
  }
  if ((flags_ & kObjMarkBits) != before) {
    if (IdEntry* entry = finalIdEntry()) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
  }
}

UndoRecorder* PersistentObject::undoRecorder() const {
  // A before-image held in the journal's memory goes into a recorder before anyone looks at it.
  if (g_undo_reserved_owner == this) give_back_reserved_undo_record();
  return reinterpret_cast<UndoRecorder*>(field(ObjectField::UndoRecorder));
}
// ---- Queries ------------------------------------------------------------------------------

namespace {

// The queries after the first three need the object open; they still answer.
void check_open(const PersistentObject* object) {
  // Reports the misuse and returns, so the query still gives its answer from the present flags.
  if (!object->isOpen()) TR_REPORT_STATUS("object open for the query", StatusNotOpen);
}

}  // namespace

int PersistentObject::isOpenForNotify() const { return (flags_ & kObjNotifyOpen) ? 1 : 0; }

int PersistentObject::isNotifying() const { return (flags_ & kObjNotifying) ? 1 : 0; }

int PersistentObject::isUndoing() const {
  check_open(this);
  return (flags_ & kObjUndoing) ? 1 : 0;
}

int PersistentObject::isTransactionHeld() const {
  check_open(this);
  return (flags_ & kObjTransactionHeld) ? 1 : 0;
}

int PersistentObject::isErased() const {
  check_open(this);
  IdEntry* entry = finalIdEntry();
  return entry && (entry->flags & kIdErased) ? 1 : 0;
}

int PersistentObject::isNew() const {
  check_open(this);
  // An object without an id entry counts as new whatever its flags say. The modification queries
  // below go the other way and answer 0 without an entry.
  return !id_entry_ || (flags_ & kObjNew) ? 1 : 0;
}

int PersistentObject::isModified() const {
  check_open(this);
  return id_entry_ && (flags_ & kObjChangeBits) ? 1 : 0;
}

int PersistentObject::isModifiedExtendedData() const {
  check_open(this);
  return id_entry_ && (flags_ & kObjExtendedDataModified) ? 1 : 0;
}

int PersistentObject::isModifiedGraphics() const {
  check_open(this);
  TR_ASSERT(flags_ & kObjEntity);
  return id_entry_ && (flags_ & kObjGraphicsModified) ? 1 : 0;
}

int PersistentObject::isEraseToggled() const {
  check_open(this);
  return id_entry_ && (flags_ & kObjEraseToggled) ? 1 : 0;
}

int PersistentObject::isReallyOpen() const {
  check_open(this);
  return id_entry_ && !(flags_ & kObjNotifying) && (flags_ & (kObjReadOpen | kObjNotifyOpen | kObjWriteOpen)) ? 1 : 0;
}

int PersistentObject::justErased() const {
  // True just within the write open that changed the erase state, since the toggle bit does not
  // outlast the close. erase flips that bit, so erasing and unerasing in one open sets it and
  // clears it again, and neither this query nor justUnerased is true afterwards.
  check_open(this);
  IdEntry* entry = finalIdEntry();
  return isWriteEnabled() && (flags_ & kObjEraseToggled) && entry && (entry->flags & kIdErased) ? 1 : 0;
}

int PersistentObject::justUnerased() const {
  check_open(this);
  IdEntry* entry = finalIdEntry();
  return isWriteEnabled() && (flags_ & kObjEraseToggled) && entry && !(entry->flags & kIdErased) ? 1 : 0;
}

int PersistentObject::isRecording() const {
  // Without an entry there is nothing to record for. Without a hook the answer is 1, so a database
  // counts as recording unless something says otherwise.
  if (!id_entry_) return 0;
  if (!g_database_hooks.recording) return 1;
  return g_database_hooks.recording(database_of_entry(finalIdEntry())) ? 1 : 0;
}

DatabaseFacade* PersistentObject::database() const {
  if (!isOpen()) report_assertion("isOpen()", __FILE__, __LINE__);
  return database_of_entry(finalIdEntry());
}

// ---- Pager and close counter --------------------------------------------------------------

void PersistentObject::pagerUseIfClosed(IdEntry* entry) {
  // Looks at the open bits, so the callers call it before they set them, and call
  // pagerReleaseIfClosed after clearing them. Both pass by an object that is open or whose entry
  // is locked.
  if ((flags_ & kObjPageable) && !isOpen() && !(entry && (entry->flags & kIdLocked)) && g_pager_hooks.use)
    g_pager_hooks.use(this);
}

void PersistentObject::pagerReleaseIfClosed(IdEntry* entry) {
  if (!(flags_ & kObjPageable) || isOpen()) return;
  if (entry && (entry->flags & kIdLocked)) return;
  if (g_pager_hooks.release) g_pager_hooks.release(this, entry && (entry->flags & kIdStorageMask) == 0 ? 1 : 0);
}

void PersistentObject::runCloseCounter(int which) {
  if (g_close_counter_setting <= 0) return;
  if (g_pager_hooks.disable_count && g_pager_hooks.disable_count() > 0) return;
  // With a setting of 3, the first two closes just count, and the third sets the counter to 0 and
  // trims. Closes made while paging is disabled return above and are not counted, so they do not
  // build up towards a trim.
  if (++g_close_counters[which] < g_close_counter_setting) return;
  g_close_counters[which] = 0;
  if (g_pager_hooks.trim) g_pager_hooks.trim(kCloseCounterTrimBytes);
}

// ---- Open ---------------------------------------------------------------------------------

Status PersistentObject::open(int mode, int open_erased, int internal) {
  TR_ASSERT(id_entry_);
  IdEntry* entry = finalIdEntry();
  // An erased object is refused before any state changes. The open byte and the count saved below
  // are what a refusal by the open hook is taken back to.
  if (entry && (entry->flags & kIdErased) && !open_erased) return StatusOpenRefused;
  const uint32_t open_before = flags_ & kObjOpenByte;
  const uint8_t count_before = read_count_;
  pagerUseIfClosed(entry);

  if (mode == 0) {
    if (!(flags_ & kObjBusyBits)) {
      // A transaction-held object stays open until its transaction lets it go, so its read opens
      // are not counted. closeAfterHook does not count them down either; the two tests have to
      // agree.
      if (!(flags_ & kObjTransactionHeld)) {
        if (read_count_ >= kMaxReadOpens) return StatusTooManyReaders;
        ++read_count_;
      }
      flags_ |= kObjReadOpen;
    } else if (flags_ & (kObjNotifying | kObjNotifyOpen)) {
      return (flags_ & kObjNotifyOpen) ? StatusAlreadyOpenForNotify : StatusBusyNotifying;
    } else if (flags_ & kObjTransactionHeld) {
      // The object is open for write or undoing, but the transaction holds it, so a read open is
      // allowed alongside instead of being refused.
      flags_ |= kObjReadOpen;
    } else if (flags_ & kObjUndoing) {
      return StatusBeingUndone;
    } else {
      return StatusAlreadyOpenForWrite;
    }
  } else {
    if (flags_ & (kObjNotifying | kObjNotifyOpen))
      return (flags_ & kObjNotifyOpen) ? StatusAlreadyOpenForNotify : StatusBusyNotifying;
    if (mode == 2) {
      flags_ |= kObjNotifyOpen;
    } else if (flags_ & kObjTransactionHeld) {
      flags_ |= kObjWriteOpen | kObjWriteUnderTransaction;
      // While a transaction replays its own records no mark is taken. closeAfterHook makes the
      // same test before it removes a mark, which keeps the marks in step with the nested write
      // opens.
      if (!((flags_ & kObjUndoing) && transaction_recording())) {
        UndoRecorder* recorder = undoRecorder();
        if (!recorder) recorder = takeUndoRecorder(kUndoKindImage);
        // The mark is the recorder's position at this open. The close drops the last mark, and
        // applyUndo uses it as the place to stop, so just the changes made since this open are
        // undone.
        if (recorder) recorder->transactionMarks().append(reinterpret_cast<void*>(static_cast<intptr_t>(recorder->tell())));
      }
    } else if (!(flags_ & kObjOpenByte)) {
      flags_ |= kObjWriteOpen;
    } else if (flags_ & kObjReadOpen) {
      // Read comes first in this chain, so an object that is both read-open and writing reports
      // the readers.
      return StatusAlreadyOpenForRead;
    } else if (flags_ & kObjUndoing) {
      return StatusBeingUndone;
    } else if (flags_ & kObjWriteOpen) {
      return StatusAlreadyOpenForWrite;
    } else {
      TR_REPORT_STATUS("open mode bits", StatusOpenModeConflict);
      flags_ |= kObjWriteOpen;
    }
  }

  // The internal bit stands just while the hook runs, which lets the hook tell an open made by the
  // core from one made by an application.
  if (internal) flags_ |= kObjInternalOpen;
  const Status hook = public_object_ ? public_object_->openHook(mode) : StatusOk;
  if (internal) flags_ &= ~kObjInternalOpen;
  if (hook != StatusOk) {
    // The refused open leaves no trace: the open byte and the count are as before.
    flags_ = (flags_ & ~kObjOpenByte) | open_before;
    read_count_ = count_before;
    if (!open_before) pagerReleaseIfClosed(entry);
    return hook;
  }
  return StatusOk;
}

Status PersistentObject::open_object_for_read() {
  TR_ASSERT(id_entry_);
  // A quicker read open than open(0, ...): it calls no hook, does not look whether the object is
  // erased, and has no exception for transaction-held objects. Any busy bit refuses it.
  if (flags_ & kObjBusyBits) {
    if (flags_ & kObjNotifyOpen) return StatusAlreadyOpenForNotify;
    if (flags_ & kObjNotifying) return StatusBusyNotifying;
    return (flags_ & kObjUndoing) ? StatusBeingUndone : StatusAlreadyOpenForWrite;
  }
  if (read_count_ >= kMaxReadOpens) return StatusTooManyReaders;
  // The pager call tests whether the object is closed, so it has to come before the count and the
  // read bit. It also stays behind the reader limit test, so a refused open does not touch the
  // pager.
  pagerUseIfClosed(finalIdEntry());
  ++read_count_;
  flags_ |= kObjReadOpen;
  return StatusOk;
}

Status PersistentObject::close_object_for_read() {
  TR_ASSERT(isOpen() && !(flags_ & kObjBusyBits));
  TR_ASSERT(!(flags_ & (kObjFullUndo | kObjPartialUndo)));
  // A construction block is exchanged for an exact one in the full close, so such an object cannot
  // take the short road.
  if (flags_ & kObjConstructionBlock) return close();
  if (!isOpen() || (flags_ & kObjBusyBits)) return StatusOk;
  // Readers are counted down one by one, and the open byte is cleared with the last of them. With
  // two readers the first close leaves the object open and the pager is not called.
  if (read_count_ > 0) --read_count_;
  if (read_count_ == 0) flags_ &= ~kObjOpenByte;
  if ((flags_ & kObjPageable) && !isOpen()) {
    pagerReleaseIfClosed(finalIdEntry());
    runCloseCounter(0);
  }
  return StatusOk;
}

void PersistentObject::quickReadOpen() {
  // Calls neither the hook nor the pager, and a refusal is merely reported: the caller gets no
  // status. It therefore has to know that the object can be read and to pair the call with
  // quickClose, as writePageImage does after testing that the object is closed.
  if ((flags_ & kObjBusyBits) || (flags_ & kObjReadOnlyByte) == kObjReadOnlyByte || read_count_ >= kMaxReadOpens) {
    TR_REPORT_STATUS("object readable for quickReadOpen", read_count_ >= kMaxReadOpens ? StatusTooManyReaders
                                                                                       : StatusOpenModeConflict);
    return;
  }
  flags_ |= kObjReadOpen;
  ++read_count_;
}

// ---- Close --------------------------------------------------------------------------------

namespace {
// The facts of the standing close pass, or null.
const PlainWritePass* g_close_pass = nullptr;
}  // namespace

ClosePassScope::ClosePassScope(const PersistentObject* object) {
  TR_ASSERT(!g_close_pass);
  // Nothing is taken when a pass already stands or the database has observers; the closes then ask
  // the database for themselves. The global points into this object, so the scope has to live as
  // long as the closes that use it.
  if (g_close_pass || !object || !take_plain_write_pass(object, &pass_)) return;
  g_close_pass = &pass_;
  taken_ = true;
}

ClosePassScope::ClosePassScope(const PlainWritePass& pass) {
  TR_ASSERT(!g_close_pass);
  if (g_close_pass) return;
  // Here the address of the caller's pass is kept, not a copy, so that pass has to outlive the
  // scope.
  g_close_pass = &pass;
  taken_ = true;
}

ClosePassScope::~ClosePassScope() {
  // A scope that took nothing leaves the global alone, so it does not end the pass of another one.
  if (taken_) g_close_pass = nullptr;
}

Status PersistentObject::close() {
  // Closing an object that is not open is no error. One that is open but has no id entry is
  // refused, since it has no database to commit to; cancel refuses it in the same way.
  if (!isOpen()) return StatusOk;
  if (!id_entry_) return StatusNoDatabase;
  // The pass stands for objects of its database only (its objects have no observers).
  const PlainWritePass* const pass =
      g_close_pass && !(flags_ & kObjHasObservers) && database_of_entry(finalIdEntry()) == g_close_pass->database
          ? g_close_pass
          : nullptr;
  return closeWithPass(pass);
}

void PersistentObject::closeEach(PersistentObject* const* objects, size_t count, void (*failed)(Status)) {
  for (size_t i = 0; i < count; ++i) {
    // A failed close does not stop the run: its status goes to the callback and the next object
    // follows.
    const Status status = objects[i]->close();
    if (status != StatusOk) failed(status);
  }
}

void PersistentObject::closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass* pass,
                                void (*failed)(Status)) {
  // This class's close is close() itself: what it does for each, with the pass given.
  for (size_t i = 0; i < count; ++i) {
    const Status status = objects[i]->closeInRun(pass);
    if (status != StatusOk) failed(status);
  }
}

Status PersistentObject::closeAfterHook(const PlainWritePass* pass, Status result) {
  // From here the open state decides: read only, notifying, or anything else, which is taken as a
  // write or an undo. result is the answer given at the end if the close goes through, so a
  // refusal the caller chose to pass over still reaches its caller.
  const uint32_t open = flags_ & kObjOpenByte;
  if (open && !(open & ~kObjReadOnlyByte)) {
    // Open for read only.
    TR_ASSERT((flags_ & kObjReadOpen) && read_count_ > 0);
    if (!(flags_ & kObjTransactionHeld)) {
      if (read_count_ > 0) --read_count_;
      if (read_count_ == 0) flags_ &= ~kObjOpenByte;
    }
    TR_ASSERT(!(flags_ & (kObjFullUndo | kObjPartialUndo)));
  } else if (flags_ & (kObjNotifying | kObjNotifyOpen)) {
    // An object in the middle of its own notices cannot be closed by an observer; the bit stays
    // and the status tells why.
    if (flags_ & kObjNotifying) return StatusCloseWhileNotifying;
    flags_ &= ~kObjNotifyOpen;
    result = StatusOk;
  } else {
    const bool writing = (flags_ & (kObjUndoing | kObjWriteOpen)) != 0;
    if (writing) {
      // Observers hear of the end of an undo before its open bits and change flags are cleared
      // below. For a transaction-held object this notice is left out here.
      if ((flags_ & kObjUndoing) && !(flags_ & kObjTransactionHeld)) notify_undo_end(this);
      // The cheap flag tests first: the recording state is a database query.
      if ((flags_ & kObjNew) && !(flags_ & kObjUndoOff) && !(flags_ & kObjTransactionHeld) &&
          (!(flags_ & kObjUndoing) || !transaction_recording()) && recordingForClose(pass)) {
        // The first close of a new object in a database: its creation becomes undoable.
        IdEntry* entry = finalIdEntry();
        mark_entry_modified(entry);
        // kObjNew has to go before the two calls below, because recordModificationWith records
        // nothing for a new object. kObjFirstClose takes its place so that afterNotices still
        // reports the object as added.
        flags_ = (flags_ & ~kObjNew) | kObjFirstClose;
        TR_ASSERT(!undoRecorder() || undoRecorder()->tell() == 0);
        // The order matters because replay runs backwards: the creation record is undone first,
        // which marks the entry as creation undone, and then the restore record, which erases the
        // object. Both are partial records without an image.
        beginModify(0, 1, kUndoKindRestore);
        beginModify(0, 1, kUndoKindCreate);
      }
    }
    if (flags_ & kObjTransactionHeld) {
      // Under a transaction a close ends just one nested write open: it drops that open's mark and
      // returns. The object keeps its write bit, its recorder and its records for the transaction.
      if (flags_ & kObjWriteUnderTransaction) {
        if (!((flags_ & kObjUndoing) && transaction_recording())) {
          UndoRecorder* recorder = undoRecorder();
          if ((flags_ & kObjWriteOpen) && recorder && recorder->transactionMarks().count() > 0)
            recorder->transactionMarks().removeLast();
          return result;
        }
      }
      if (flags_ & kObjUndoing) {
        flags_ &= ~kObjUndoing;
        if (flags_ & kObjWriteUnderTransaction) flags_ &= ~kObjWriteOpen;
      } else {
        IdEntry* entry = finalIdEntry();
        if (entry) entry->flags &= static_cast<uint16_t>(~0x4000u);
      }
      return result;
    }
    if (!writing) {
      TR_REPORT_STATUS("open mode bits at close", StatusOpenModeConflict);
    } else {
      // Nothing recorded (no undo bits, no recorder) leaves nothing to commit or drop.
      if ((flags_ & (kObjFullUndo | kObjPartialUndo)) || undoRecorder()) commitUndoRecord();
      // The flags are saved before any observer runs, since observers may open the object or
      // change its flags. Which notices go out and which low bits survive is decided by these
      // copies, not by what the observers leave behind.
      const uint32_t saved_low = flags_ & 0xFFFFu;
      const uint32_t saved_open = flags_ & kObjOpenByte;
      flags_ &= ~kObjWriteOpen;
      bool temporary_read = false;
      if (!(flags_ & kObjReadOpen)) {
        // Observers may read the object while they hear of the change.
        TR_ASSERT(read_count_ == 0);
        flags_ |= kObjReadOpen;
        read_count_ = 1;
        temporary_read = true;
      }
      // One database look-up serves the suspension test and the database's notice.
      DatabaseFacade* const database = pass ? pass->database : database_of_entry(finalIdEntry());
      const bool suspended = pass ? pass->suspended != 0
                                  : g_database_hooks.notifications_suspended &&
                                        g_database_hooks.notifications_suspended(database);
      if (!suspended) {
        // Extended data come first, then the erase state, then the general change, and the
        // database last.
        if (saved_low & kObjExtendedDataModified) notify_extended_data_modified(this);
        if (saved_low & kObjEraseToggled) {
          IdEntry* entry = finalIdEntry();
          notify_erase_toggled(this, entry && (entry->flags & kIdErased) ? 1 : 0);
        }
        if (saved_low & kObjModified) notify_modified(this);
        // A pass's database has no observers: its notices reach no one.
        if (!pass) afterNotices(database);
      }
      // The count is taken back just when the read open was lent for the notices. The flags then
      // return to the saved open byte, so quickClose below ends the original write open.
      if (temporary_read) read_count_ = 0;
      flags_ = (flags_ & ~kObjOpenByte & ~0xFFFFu) | saved_open | (saved_low & kObjKeptAtClose);
      // In a database that does not record, the first-close step above was skipped, so the new bit
      // is dropped here instead. Otherwise the object would count as new at its next close as
      // well.
      if ((flags_ & kObjNew) && !recordingForClose(pass)) flags_ &= ~kObjNew;
      TR_ASSERT(undoState() == 0);
      quickClose();
    }
  }

  // What follows is for an object that may now be closed. A transaction-held one stays open and is
  // tidied up when it is let go.
  if (flags_ & kObjTransactionHeld) return result;
  IdEntry* entry = finalIdEntry();
  if (RuntimeObject* list = extendedData()) {
    // An empty list is deleted just when nobody has the object open, since a remaining reader may
    // still hold the pointer. The entry's flag follows the contents in either case, so it can be
    // read without the object.
    if (g_extended_data_is_empty && g_extended_data_is_empty(list)) {
      if (!isOpen()) {
        setField(ObjectField::ExtendedData, 0);
        delete_runtime_object(list);
      }
      if (entry) entry->flags &= static_cast<uint16_t>(~kIdHasExtendedData);
    } else if (entry) {
      entry->flags |= kIdHasExtendedData;
    }
  }
  if (flags_ & kObjConstructionBlock) compactConstructionBlock();

  // The observer test first: the suspension is a database query.
  if (!isOpen() && observerHolder() && !notifications_suspended(entry)) notify_closed(this);
  // The pager comes last. The trim may act on closed objects, and after these calls the function
  // reads just the local result.
  if ((flags_ & kObjPageable) && !isOpen()) {
    pagerReleaseIfClosed(entry);
    runCloseCounter(1);
  }
  return result;
}

// ---- The plain write open and close ------------------------------------------------------

Status PersistentObject::openPlainWrite() {
  // open(1, 1, 1) of a closed object that is not paged, held or notifying: the write bit, the
  // hook called as the core's own.
  if (!isPlainClosed()) return open(1, 1, 1);
  // Both bits are set at once, and the internal bit is taken off as soon as the hook returns. The
  // reader count is not touched, because a closed object has none.
  flags_ |= kObjWriteOpen | kObjInternalOpen;
  const Status hook = public_object_ ? public_object_->openHook(1) : StatusOk;
  flags_ &= ~kObjInternalOpen;
  if (hook != StatusOk) {
    // The refused open leaves no trace.
    flags_ &= ~kObjOpenByte;
    read_count_ = 0;
  }
  return hook;
}

Status PersistentObject::closePlainWrite() { return closePlainWriteWith(nullptr); }

Status PersistentObject::closePlainWrite(const PlainWritePass& pass) { return closePlainWriteWith(&pass); }

Status PersistentObject::closePlainWriteWith(const PlainWritePass* pass) {
  // Anything but a plain write open (held, undoing, new, paged, observed, with extended data or
  // a construction block) closes as any open does.
  constexpr uint32_t kNotPlainAtClose = kObjNew | kObjPageable | kObjHasObservers | kObjHasExtendedData |
                                        kObjConstructionBlock;
  // The rest of this road depends on these tests: no readers to count down, no first-close
  // records, no block to compact. A new flag that needs work at the close belongs into
  // kNotPlainAtClose, or its objects would miss that work.
  if ((flags_ & kObjOpenByte) != kObjWriteOpen || (flags_ & kNotPlainAtClose) || !id_entry_ || read_count_ != 0)
    return PersistentObject::close();
  // An erased object closes even when its hook refuses; the refusal is still the answer.
  Status result = StatusOk;
  // An object whose no-close-hook bit is set skips the call, and result stays 0.
  if (!(flags_ & kObjNoCloseHook) && public_object_) {
    result = public_object_->closeHook();
    if (result != StatusOk) {
      IdEntry* const entry = finalIdEntry();
      if (!(entry && (entry->flags & kIdErased))) return result;
    }
  }
  return closePlainWriteAfterHookWith(pass, result);
}

Status PersistentObject::closePlainWriteAfterHook(const PlainWritePass& pass, Status hook_result) {
  // The caller has called the close hook and has seen that the object is plainly open for write;
  // neither is tested again here.
  return closePlainWriteAfterHookWith(&pass, hook_result);
}

Status PersistentObject::closePlainWriteAfterHookWith(const PlainWritePass* pass, Status result) {
  // The full-undo bit also covers an image that recordImageInJournal left in the journal's memory,
  // where there is no recorder yet. Testing the recorder bit first spares the call in the common
  // case. The commit must come before either close below, which may not be entered with a record
  // still pending.
  if ((flags_ & (kObjFullUndo | kObjPartialUndo)) || ((flags_ & kObjHasUndoRecorder) && undoRecorder()))
    commitUndoRecord();
  if (pass && closeQuietPlainWrite()) return result;
  return finishPlainWriteClose(pass, result);
}

Status PersistentObject::finishPlainWriteClose(const PlainWritePass* pass, Status result) {
  // From here on this is the write branch of closeAfterHook and its tidying in one piece. A change
  // in the order of the notices, in the flags kept or in the extended-data step has to be made in
  // both.
  const uint32_t saved_low = flags_ & 0xFFFFu;
  const uint32_t saved_open = flags_ & kObjOpenByte;
  // Observers may read the object while they hear of the change.
  flags_ = (flags_ & ~kObjWriteOpen) | kObjReadOpen;
  // The count is simply set, not raised, because closePlainWriteWith has turned away any object
  // with readers. It goes back to 0 after the notices.
  read_count_ = 1;
  IdEntry* const entry = finalIdEntry();
  // A pass holds the database's facts; without one they are asked here.
  DatabaseFacade* const database = pass ? pass->database : database_of_entry(entry);
  const bool suspended = pass ? pass->suspended != 0
                              : g_database_hooks.notifications_suspended && g_database_hooks.notifications_suspended(database);
  if (!suspended) {
    if (saved_low & kObjExtendedDataModified) notify_extended_data_modified(this);
    if (saved_low & kObjEraseToggled) notify_erase_toggled(this, entry && (entry->flags & kIdErased) ? 1 : 0);
    if (saved_low & kObjModified) notify_modified(this);
    // A pass's database has no observers: its notices reach no one.
    if (!pass) afterNotices(database);
  }
  read_count_ = 0;
  flags_ = (flags_ & ~kObjOpenByte & ~0xFFFFu) | saved_open | (saved_low & kObjKeptAtClose);
  if ((flags_ & kObjNew) && !(pass ? pass->recording : isRecording())) flags_ &= ~kObjNew;
  TR_ASSERT((flags_ & kObjTransactionHeld) || !(flags_ & kObjHasUndoRecorder) || !undoRecorder());
  // quickClose of a write open.
  if (flags_ & kObjTransactionHeld) return result;
  read_count_ = 0;
  flags_ &= ~kObjOpenByte;
  IdEntry* const final_entry = finalIdEntry();
  if (RuntimeObject* list = (flags_ & kObjHasExtendedData) ? extendedData() : nullptr) {
    if (g_extended_data_is_empty && g_extended_data_is_empty(list)) {
      if (!isOpen()) {
        setField(ObjectField::ExtendedData, 0);
        delete_runtime_object(list);
      }
      if (final_entry) final_entry->flags &= static_cast<uint16_t>(~kIdHasExtendedData);
    } else if (final_entry) {
      final_entry->flags |= kIdHasExtendedData;
    }
  }
  if (flags_ & kObjConstructionBlock) compactConstructionBlock();
  if (!isOpen() && (flags_ & kObjHasObservers) && observerHolder() && !notifications_suspended(final_entry))
    notify_closed(this);
  if ((flags_ & kObjPageable) && !isOpen()) {
    pagerReleaseIfClosed(final_entry);
    runCloseCounter(1);
  }
  return result;
}

// ---- Changes between modes ----------------------------------------------------------------

Status PersistentObject::upgradeOpen() {
  if (!isOpen()) TR_REPORT_STATUS("object open for upgradeOpen", StatusNotOpen);
  if (flags_ & kObjNotifying) return StatusBusyNotifying;
  // The object is writable already, so this marks just one more level of writing under the
  // transaction.
  if ((flags_ & kObjTransactionHeld) && isWriteEnabled()) {
    flags_ |= kObjWriteUnderTransaction;
    return StatusOk;
  }
  if ((flags_ & kObjUndoing) && !(flags_ & kObjTransactionHeld)) return StatusBeingUndone;
  if (flags_ & kObjWriteOpen) return StatusAlreadyOpenForWrite;
  if (!(flags_ & kObjReadOpen)) return StatusNotOpenForRead;
  // The other readers hold the object open: taking their opens away would let their closes end
  // the write open early, so the upgrade is refused as a write open would be.
  if (!(flags_ & kObjTransactionHeld) && read_count_ > 1) return StatusAlreadyOpenForRead;
  IdEntry* entry = finalIdEntry();
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  // Between taking the read open away and setting the write bit the object counts as closed. The
  // lock bit makes both pager calls pass it by in that gap. An entry that was locked before stays
  // locked at the end.
  if (lock_here) entry->flags |= kIdLocked;
  if (!(flags_ & kObjTransactionHeld)) {
    flags_ &= ~kObjReadOpen;
    read_count_ = 0;
  }
  const Status status = open(1, 1, 0);
  if (status != StatusOk) {
    // The write open was refused, so the caller gets back the one read open it came with.
    flags_ |= kObjReadOpen;
    read_count_ = 1;
  }
  if (lock_here) entry->flags &= ~kIdLocked;
  return status;
}

Status PersistentObject::downgradeOpen() {
  if (!isOpen()) TR_REPORT_STATUS("object open for downgradeOpen", StatusNotOpen);
  if (!(flags_ & (kObjUndoing | kObjWriteOpen))) return StatusNotOpenForWrite;
  IdEntry* entry = finalIdEntry();
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  if (lock_here) entry->flags |= kIdLocked;
  // This is a full close: the undo record is committed and the notices go out before the object is
  // opened again for reading. If the close fails, it is not reopened and its status is returned;
  // if the new open fails, the object is left closed.
  Status status = close();
  if (status == StatusOk) status = open(0, 1, 0);
  if (lock_here) entry->flags &= ~kIdLocked;
  return status;
}

Status PersistentObject::notifyToWrite(int* was_writable) {
  if (!isOpen()) TR_REPORT_STATUS("object open for notifyToWrite", StatusNotOpen);
  if (flags_ & kObjNotifying) return StatusBusyNotifying;
  if (!(flags_ & kObjNotifyOpen) || (flags_ & kObjUndoing)) return StatusUnbounded;
  const int writable = isWriteEnabled();
  if (was_writable) *was_writable = writable;
  if (writable) return StatusOk;
  const uint8_t saved_count = read_count_;
  const uint32_t saved_open = flags_ & kObjOpenByte;
  // upgradeOpen refuses an object open for notification, so for the time of the call the object is
  // shown as having one reader. Afterwards the true count and open byte come back, and on success
  // the write bit is added to them.
  read_count_ = 1;
  flags_ = (flags_ & ~kObjOpenByte) | kObjReadOpen;
  const Status status = upgradeOpen();
  read_count_ = saved_count;
  flags_ = (flags_ & ~kObjOpenByte) | saved_open;
  if (status == StatusOk) flags_ |= kObjWriteOpen;
  return status;
}

Status PersistentObject::writeToNotify(int was_writable) {
  if (!isWriteEnabled()) TR_REPORT_STATUS("object open for write for writeToNotify", StatusNotWriteEnabled);
  if (was_writable) return StatusOk;
  // The reverse of notifyToWrite: the object is shown as a plain write open, so that downgradeOpen
  // commits and notifies, and then gets its notification open back without the write bit. If that
  // failed, the write bit returns. A caller that was writable before has nothing to give back.
  const uint8_t saved_count = read_count_;
  const uint32_t saved_open = flags_ & kObjOpenByte & ~kObjWriteOpen;
  flags_ = (flags_ & ~kObjOpenByte) | kObjWriteOpen;
  const Status status = downgradeOpen();
  flags_ = (flags_ & ~kObjOpenByte) | saved_open;
  read_count_ = saved_count;
  if (status != StatusOk) flags_ |= kObjWriteOpen;
  return status;
}

// ---- Cancel -------------------------------------------------------------------------------

Status PersistentObject::cancel() {
  if (!isOpen()) TR_REPORT_STATUS("object open for cancel", StatusNotOpen);
  if (!id_entry_) return StatusNoDatabase;
  // The hook is asked before any state changes, so a refusal leaves the object open with its
  // changes.
  const Status hook = public_object_ ? public_object_->cancelHook() : StatusOk;
  if (hook != StatusOk) return hook;
  if (flags_ & kObjNotifyOpen) {
    flags_ &= ~kObjNotifyOpen;
  } else if (flags_ & kObjNotifying) {
    return StatusCloseWhileNotifying;
  } else if (flags_ & (kObjUndoing | kObjWriteOpen)) {
    if (flags_ & kObjUndoing) TR_REPORT_STATUS("cancel while undoing", StatusBeingUndone);
    // Observers hear of the cancel while the object still holds the cancelled changes; the replay
    // comes after.
    notify_cancel(this);
    if (flags_ & (kObjFullUndo | kObjPartialUndo)) {
      // The recorder leaves the object before the replay, so that the closes of the replay
      // commit nothing; the cancelling bit keeps the replayed changes from being recorded.
      UndoRecorder* recorder = undoRecorder();
      const bool held = (flags_ & kObjTransactionHeld) != 0;
      if (!held) setField(ObjectField::UndoRecorder, 0);
      flags_ &= ~(kObjFullUndo | kObjPartialUndo | kObjChangeBits);
      flags_ |= kObjCancelling;
      if (recorder) {
        // applyUndo finds the last record through the final four bytes of the stream.
        // commitUndoRecord writes them for a committed record; a cancelled one does not get that
        // far, so they are added here.
        recorder->writeUint32(static_cast<uint32_t>(recorder->recordStart()));
        report_write_status(recorder, "recorder->writeUint32(recordStart)");
        recorder->seek(0, 0);
        const Status replayed = applyUndo(recorder);
        if (replayed != StatusOk) TR_REPORT_STATUS("applyUndo(recorder)", replayed);
        if (!held) undo_recorder_pool_release(recorder);
      }
      flags_ &= ~(kObjFullUndo | kObjPartialUndo | kObjCancelling);
    }
    // A new object whose making is cancelled loses its identity: the entry stays but has no target
    // any more. This goes before quickClose, as the open object is still this caller's.
    if (id_entry_ && (flags_ & kObjNew)) detachIdEntry();
    quickClose();
  } else if ((flags_ & kObjReadOpen) && !(flags_ & kObjTransactionHeld)) {
    // Cancelling a read open has nothing to undo and just counts the reader down. A
    // transaction-held object keeps its open.
    if (read_count_ > 0) --read_count_;
    if (read_count_ == 0) flags_ &= ~kObjOpenByte;
  }
  flags_ &= ~kObjChangeBits;
  return StatusOk;
}

// ---- Identity -----------------------------------------------------------------------------

void PersistentObject::attachIdEntryAnyway(IdEntry* entry) {
  TR_ASSERT(!id_entry_);
  if (id_entry_ || !entry) return;
  id_entry_ = entry;
  // id_entry_ keeps the entry it was given, while the target goes into the final entry, which
  // differs when the id is forwarded. The hints of both are cleared so that no remembered walk
  // leads past the change.
  clear_id_walk_hint(entry);
  IdEntry* last = final_id_entry(entry);
  if (!last) return;
  clear_id_walk_hint(last);
  last->target = public_object_;
  last->flags |= kIdResident;
  if (observerHolder()) last->flags |= kIdHasObservers;
}

void PersistentObject::detachIdEntry() {
  if (id_entry_) clear_id_walk_hint(id_entry_);
  IdEntry* last = finalIdEntry();
  if (last) {
    TR_ASSERT(!(last->flags & kIdLocked));
    // The pager forgets the object while the entry still leads to it; target and id_entry_ are
    // cleared after that.
    if (flags_ & kObjPageable) {
      if (!isOpen() && g_pager_hooks.use) g_pager_hooks.use(this);
      if (g_pager_hooks.forget) g_pager_hooks.forget(this);
    }
    last->target = nullptr;
    last->flags |= kIdResident;
    clear_id_walk_hint(last);
  }
  id_entry_ = nullptr;
}

void PersistentObject::resetToNew() {
  TR_ASSERT(!id_entry_);
  TR_ASSERT(undoState() == 0 && !(flags_ & (kObjFullUndo | kObjPartialUndo)));
  read_count_ = 0;
  // The object comes out open for write and new, with no readers, no marks and no change bits.
  // What it is by nature, such as pageable or an entity, is kept.
  flags_ = (flags_ & ~0xFFFFu & ~kObjOpenByte & ~kObjMarkBits) | (flags_ & kObjKeptAtReset) | kObjNew | kObjWriteOpen;
}

Status PersistentObject::handOverTo(DbObjectFacade* other, int, int) {
  if (!isWriteEnabled()) TR_REPORT_STATUS("object open for write for handOverTo", StatusNotWriteEnabled);
  PersistentObject* receiver = persistent_impl_of(other);
  if (!id_entry_ || !receiver || receiver->id_entry_) return StatusHandOverRefused;
  const Status hook = public_object_ ? public_object_->identityTransferHook(other) : StatusOk;
  if (hook != StatusOk) return hook;
  IdEntry* entry = id_entry_;
  // The order matters: detaching sets the entry's target to null, so attaching first would have
  // its target wiped out again.
  detachIdEntry();
  receiver->attachIdEntry(entry);
  // The observers watch the identity, not the object that held it.
  if (ObserverHolder* holder = observerHolder()) {
    // The holder leaves this object before the receiver gets it, as the destructor deletes a
    // holder it still finds. Observers the receiver had of its own are dropped first.
    setObserverHolder(nullptr);
    if (receiver->observerHolder()) drop_observers(receiver);
    receiver->setObserverHolder(holder);
  }
  receiver->flags_ &= ~kObjNew;
  // Success has its own status: callers compare with StatusHandedOver, and StatusOk is not
  // returned at all.
  return StatusHandedOver;
}

Status PersistentObject::identityTransferHook(DbObjectFacade*) { return StatusHandOverRefused; }

Handle64* PersistentObject::getHandle(Handle64* out) const {
  *out = id_entry_handle(finalIdEntry());
  return out;
}

// ---- Modification -------------------------------------------------------------------------

Status PersistentObject::beginModify(int auto_undo, int record_modification, int kind) {
  if (!isWriteEnabled()) {
    // A change of an object that is not open for write is reported and not recorded: there is
    // no open whose close would commit or clear what it recorded.
    TR_REPORT_STATUS("object open for write for beginModify", StatusNotWriteEnabled);
    return StatusNotWriteEnabled;
  }
  // Merely reported; the change goes on and is recorded. With record_modification 0 the call ends
  // as a test of the write open. With auto_undo 0 just a short partial record is begun, and the
  // caller adds to it what its undo needs.
  if ((flags_ & kObjTransactionHeld) && g_transaction_hooks.pending && g_transaction_hooks.pending())
    TR_REPORT_STATUS("transaction-held object changed while an operation is pending", StatusTransactionPending);
  if (record_modification) recordModification(auto_undo, kind);
  return StatusOk;
}

void PersistentObject::recordModification(int auto_undo, int kind) { recordModificationWith(nullptr, auto_undo, kind); }

void PersistentObject::recordModificationWith(const PlainWritePass* pass, int auto_undo, int kind) {
  if (!isWriteEnabled()) {
    TR_REPORT_STATUS("object open for write for recordModification", StatusNotWriteEnabled);
    return;
  }
  IdEntry* entry = finalIdEntry();
  if (!entry) return;
  // The entry is marked even when undo is off or the object is new, because the change itself is
  // real. In those cases the function ends below, without the notice and without setting
  // kObjModified.
  mark_entry_modified(entry);
  // The cheap flag test first: the recording state is a database query (or the pass's fact).
  if ((flags_ & (kObjUndoOff | kObjNew | kObjCancelling)) || !(pass ? pass->recording : isRecording())) return;
  startUndoRecord(auto_undo, kind);
  // The old image is recorded before the observers hear of the change. The flag lasts until the
  // close, so the notice goes out once for each open, however many changes follow.
  if (!(flags_ & kObjModified)) {
    notify_modify_begin(this);
    flags_ |= kObjModified;
  }
}

void PersistentObject::beginPlainModify(const PlainWritePass& pass, int kind) {
  // beginModify(1, 1, kind) with the virtual recordModification of this class or an entity's
  // (which marks the graphics changed first).
  if (!isWriteEnabled()) {
    beginModify(1, 1, kind);
    return;
  }
  if ((flags_ & kObjTransactionHeld) && g_transaction_hooks.pending && g_transaction_hooks.pending())
    TR_REPORT_STATUS("transaction-held object changed while an operation is pending", StatusTransactionPending);
  // An entity's graphics are marked first, before any return below, so the mark is there even when
  // nothing is recorded.
  if (flags_ & kObjEntity) flags_ |= kObjGraphicsModified;
  // recordModificationWith(&pass, 1, kind), the write test made above.
  IdEntry* entry = finalIdEntry();
  if (!entry) return;
  mark_entry_modified(entry);
  if ((flags_ & (kObjUndoOff | kObjNew | kObjCancelling)) || !pass.recording) return;
  // The first change of an open may go straight into the journal. A second one finds kObjFullUndo
  // set and is refused there; startUndoRecord then has the reserved image moved into a recorder,
  // sees that a full image exists and adds nothing.
  if (!recordImageInJournal(pass, kind)) startUndoRecord(1, kind);
  if (!(flags_ & kObjModified)) {
    // Only observers hear it.
    if (flags_ & kObjHasObservers) notify_modify_begin(this);
    flags_ |= kObjModified;
  }
}

namespace {

// The journal record of an object's whole before-image: tag, object id (the entry's address),
// form and the stream's length; then the stream (kind word, image, trailer) and the back pointer.
constexpr size_t kObjectRecordHeadSize = 2 + 8 + 1 + 4;
// The two-byte kind word in front of the image and the four-byte trailer behind it.
constexpr size_t kImageStreamOverhead = 2 + 4;
constexpr size_t kImageRecordRoom =
    kObjectRecordHeadSize + kImageStreamOverhead + kUndoImageBytesRoom + kUndoRecordTrailerSize;

// Stores the value little-endian: on a little-endian host its memory form.
template <typename T>
void put_le(uint8_t* at, T value) {
  // 0x1234 as 16 bits is stored as 34 12 on any host. memcpy is used because the record's fields
  // lie at odd offsets, where a direct store of a wider type would be misaligned.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    for (size_t i = 0; i < sizeof value; ++i) at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

// The journal hands a before-image written in its memory back before anything else meets the
// journal: the image goes into the object's recorder as startUndoRecord would have written it,
// so that the close appends it the recorder's way.
void give_back_image_record(void* owner, const uint8_t* bytes, size_t size) {
  auto* object = static_cast<PersistentObject*>(owner);
  // Too short to hold even an empty image, so there is nothing to hand back.
  if (size < kObjectRecordHeadSize + kImageStreamOverhead + kUndoRecordTrailerSize) return;
  UndoRecorder* recorder = object->takeUndoRecorder(kUndoKindImage);
  if (!recorder) {
    // As startUndoRecord without a recorder: nothing is recorded.
    object->clearFlags(kObjFullUndo);
    return;
  }
  recorder->setRecordStart(0);
  // The stream's own trailer is left out, because commitUndoRecord writes it when the record is
  // appended. For an image of 100 bytes the stream was 2 + 100 + 4 = 106 bytes, and the first 102
  // go into the recorder.
  const size_t stream = size - kObjectRecordHeadSize - kUndoRecordTrailerSize - 4;
  recorder->writeRaw(bytes + kObjectRecordHeadSize, static_cast<int32_t>(stream));
  // A recorder filled through writeBinary ends with its header marked as filed. The raw copy skips
  // that step, so the context is set by hand to the same state.
  if (FilingContext* context = recorder->filingContext())
    context->flags = (context->flags & ~kFilingHeaderBusy) | kFilingHeaderFiled;
  report_write_status(recorder, "undo record");
}

}  // namespace

bool PersistentObject::recordImageInJournal(const PlainWritePass& pass, int kind) {
  // The object record of a first whole image in an open with nothing recorded yet; anything the
  // recorder's road handles otherwise (a held recorder, a transaction, an undo replay, observers,
  // extended data) takes that road.
  constexpr uint32_t kNotFused = kObjFullUndo | kObjPartialUndo | kObjHasUndoRecorder | kObjTransactionHeld |
                                 kObjUndoing | kObjHasObservers | kObjHasExtendedData;
  // A refusal here changes nothing, and the caller goes on with startUndoRecord. The writer is a
  // hook: without one all images take the recorder's road.
  if (kind != kUndoKindImage || !g_undo_image_bytes_writer || !id_entry_ || (flags_ & kNotFused)) return false;
  uint8_t* const record = reserve_undo_record(kImageRecordRoom, this, give_back_image_record);
  if (!record) return false;
  uint8_t* const stream = record + kObjectRecordHeadSize;
  const size_t image = g_undo_image_bytes_writer(this, pass, stream + 2);
  // A writer that cannot file this object returns 0. The reservation has to be given up then, as
  // it would otherwise still name this object as its owner.
  if (image == 0 || image > kUndoImageBytesRoom) {
    drop_reserved_undo_record(this);
    return false;
  }
  const size_t stream_size = 2 + image + 4;
  // The offsets follow kObjectRecordHeadSize: tag at 0, entry address at 2, form at 10, stream
  // length at 11, and the stream at 15. For an image of 100 bytes the length field holds 106. A
  // change of the head has to be made here and in the constant.
  put_le<uint16_t>(record, kUndoObjectTag);
  put_le<uint64_t>(record + 2, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id_entry_)));
  record[10] = kUndoFormBinary;
  put_le<uint32_t>(record + 11, static_cast<uint32_t>(stream_size));
  // The stream of one full record: its kind word, the image and the trailer naming the record's
  // start (0).
  put_le<uint16_t>(stream, static_cast<uint16_t>(kind & 0x7FF & ~kUndoPartialBit));
  put_le<uint32_t>(stream + 2 + image, 0);
  set_reserved_undo_record_size(this, kObjectRecordHeadSize + stream_size + kUndoRecordTrailerSize);
  // Set after the record is complete, so the close finds something to commit and a later change in
  // this open does not take another image.
  flags_ |= kObjFullUndo;
  flags_ &= ~kObjRefreshImage;
  return true;
}

int take_plain_write_pass(const PersistentObject* object, PlainWritePass* pass) {
  pass->standard_linetypes_taken = 0;
  DatabaseFacade* const database = object->idEntry() ? database_of_entry(object->finalIdEntry()) : nullptr;
  DatabaseImpl* const impl = database ? database_impl_of(database) : nullptr;
  // A database with observers needs its notices, and a close with a pass leaves them out, so no
  // pass is given. An object without a database does get one, with a null database and recording
  // 0.
  if (impl && impl->hasObservers()) return 0;
  pass->database = database;
  // The facts are taken once and are not refreshed, so they hold for as long as recording and
  // suspension do not change during the pass.
  pass->recording = object->isRecording();
  pass->suspended = g_database_hooks.notifications_suspended && g_database_hooks.notifications_suspended(database) ? 1 : 0;
  return 1;
}

int PersistentObject::undoState() const {
  // 0 means nothing recorded, 1 that a full image is there, 2 that just partial records are. A
  // transaction-held object answers 0 although it may have a recorder, because its records belong
  // to the transaction and not to this open.
  if ((flags_ & kObjTransactionHeld) || !undoRecorder()) return 0;
  return (flags_ & kObjFullUndo) ? 1 : 2;
}

UndoRecorder* PersistentObject::takeUndoRecorder(int kind) {
  // A recorder already held is used on, whatever kind is asked for, so that all records of one
  // open share one stream.
  if (UndoRecorder* recorder = undoRecorder()) return recorder;
  UndoRecorder* recorder = undo_recorder_pool_acquire(kind);
  if (!recorder) {
    TR_REPORT_STATUS("undo_recorder_pool_acquire(kind)", StatusOutOfMemory);
    return nullptr;
  }
  recorder->setEntry(id_entry_);
  setField(ObjectField::UndoRecorder, reinterpret_cast<uintptr_t>(recorder));
  if (undoRecorder() != recorder) {
    // No room for the field: the recorder cannot be kept.
    undo_recorder_pool_release(recorder);
    return nullptr;
  }
  return recorder;
}

void PersistentObject::startUndoRecord(int full, int kind) {
  if (!id_entry_) return;
  // A transaction that replays its own records must not add new ones to the stream it is reading.
  if ((flags_ & kObjUndoing) && transaction_recording()) return;
  const int state = undoState();
  // A full image already holds the state before the first change, so later changes need none. A
  // partial record is still added behind it, and a requested refresh forces another image.
  if (state == 1 && full && !(flags_ & kObjRefreshImage)) return;
  UndoRecorder* recorder = takeUndoRecorder(kind);
  if (!recorder) return;
  if (state == 1 && full && recorder->secondFullImage() == 0) recorder->setSecondFullImage(recorder->tell());
  flags_ |= full ? kObjFullUndo : kObjPartialUndo;
  // The records are chained backwards. A first record at 0 starts directly with its two-byte kind
  // word; without further data the next one starts at 2 with the number 0, the start of its
  // predecessor, and then its own kind word, and ends at 8. The recorder's record start is then 2.
  const int32_t position = recorder->tell();
  if (position == 0) {
    recorder->setRecordStart(0);
  } else {
    const int32_t previous = recorder->recordStart();
    recorder->setRecordStart(position);
    recorder->writeInt32(previous);
  }
  // The kind fills the low eleven bits, apart from the partial bit, which is set from full alone;
  // a caller cannot pass it in through kind.
  const auto word = static_cast<uint16_t>((kind & 0x7FF & ~kUndoPartialBit) | (full ? 0 : kUndoPartialBit));
  recorder->writeUint16(word);
  // The image writer is a quicker road that may decline by returning 0; the class and the general
  // filing are then written here. A partial record ends after its kind word, and what its undo
  // needs is added by the caller afterwards.
  if (full && !(g_undo_image_writer && g_undo_image_writer(this, recorder))) {
    write_undo_class(recorder, public_object_ ? public_object_->isA() : nullptr);
    writeBinary(recorder);
  }
  if (full) flags_ &= ~kObjRefreshImage;
  report_write_status(recorder, "undo record");
}

void PersistentObject::setUndoKind(int kind, int replace) {
  UndoRecorder* recorder = undoRecorder();
  TR_ASSERT(undoState() != 0);
  if (undoState() == 0 || !recorder) return;
  // Either overwrites the recorder's tag word or adds bits to it. Without a record in this open
  // there is no word to change, and the call returns above.
  if (replace) {
    recorder->set_tag_word(static_cast<uint32_t>(kind));
  } else {
    recorder->or_tag_word(static_cast<uint32_t>(kind));
  }
}

void PersistentObject::commitUndoRecord() {
  if (g_undo_reserved_owner == this) {
    // The record is in the journal's memory already: the append completes it.
    if (!(flags_ & (kObjTransactionHeld | kObjUndoing | kObjUndoOff)) && commit_reserved_undo_record(this)) {
      flags_ &= ~(kObjFullUndo | kObjPartialUndo);
      return;
    }
    give_back_reserved_undo_record();
  }
  // The records stay in the recorder, where the transaction can undo them or commit them later.
  if (flags_ & kObjTransactionHeld) return;
  if ((flags_ & kObjUndoing) && transaction_recording()) return;
  UndoRecorder* recorder = undoRecorder();
  if (id_entry_ && !(flags_ & kObjUndoOff) && undoState() != 0 && recorder && recorder->tell() > 0) {
    // The trailer names the start of the last record, from which applyUndo begins its walk
    // backwards. It is written just once, at the end, whatever the number of records.
    recorder->writeUint32(static_cast<uint32_t>(recorder->recordStart()));
    report_write_status(recorder, "recorder->writeUint32(recordStart)");
    const Status appended = journal_append_object(recorder, ObjectId(id_entry_));
    // A journal that could not be written has switched undo off with a warning: the session
    // goes on without undo.
    if (appended != StatusOk && !undo_journal_write_failed())
      fatal_error("%s (%s)", lookup_message(kObjectCoreMessages, kJournalAppendFailedMessage), status_text(appended));
  }
  // Reached when undo is off or nothing was written as well, so the recorder goes back to the pool
  // and the undo bits are cleared before the object closes.
  dropUndoRecord();
}

void PersistentObject::dropUndoRecord() {
  flags_ &= ~(kObjFullUndo | kObjPartialUndo);
  if (UndoRecorder* recorder = undoRecorder()) {
    setField(ObjectField::UndoRecorder, 0);
    undo_recorder_pool_release(recorder);
  }
}

void PersistentObject::setUndoOff(int flag) {
  const uint32_t before = flags_;
  if (flag) {
    flags_ |= kObjUndoOff;
  } else {
    flags_ &= ~kObjUndoOff;
  }
  IdEntry* entry = finalIdEntry();
  if (before != flags_ && entry) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
}

Status PersistentObject::erase(int flag) {
  if (!isWriteEnabled()) {
    TR_REPORT_STATUS("object open for write for erase", StatusNotWriteEnabled);
    return StatusNotWriteEnabled;
  }
  if (flags_ & kObjEntity) {
    if (auto* entity = dynamic_cast<EntityFacade*>(public_object_)) entity->showErased(1);
  }
  IdEntry* entry = finalIdEntry();
  TR_ASSERT(entry);
  if (!entry) return StatusNoDatabase;
  const int erased = (entry->flags & kIdErased) ? 1 : 0;
  // Asking for the state the object already has records nothing, calls no hook and leaves the
  // toggle bit alone.
  if (erased == (flag ? 1 : 0)) return StatusOk;
  if (public_object_) {
    const Status hook = public_object_->eraseHook(flag);
    if (hook != StatusOk) return hook;
  }
  // The record names the state to go back to. Erasing a live object writes the erase kind, which
  // replayRecord undoes with erase(0); unerasing writes the restore kind, undone with erase(1).
  beginModify(0, 1, erased ? kUndoKindRestore : kUndoKindErase);
  flags_ ^= kObjEraseToggled;
  if (flag) {
    entry->flags |= kIdErased;
  } else {
    entry->flags &= static_cast<uint16_t>(~kIdErased);
  }
  return StatusOk;
}

void PersistentObject::afterNotices() { afterNotices(database()); }

void PersistentObject::afterNotices(DatabaseFacade* database) {
  // An object without an owner is not yet part of the database's structure, so the database hears
  // nothing of it.
  if (ownerId().isNull()) return;
  DatabaseImpl* db = database_impl_of(database);
  if (!db) return;
  // The first-close bit counts as well, because closeAfterHook has cleared kObjNew by now. A new
  // object is reported as added and not as modified; an old one that got an owner is reported as
  // both. A changed erase state takes the place of the modified notice.
  const bool was_new = (flags_ & (kObjNew | kObjFirstClose)) != 0;
  if (was_new || (flags_ & kObjOwnerAssigned)) db->objectAdded(public_object_);
  if (flags_ & kObjEraseToggled) {
    IdEntry* entry = finalIdEntry();
    db->objectEraseToggled(public_object_, entry && (entry->flags & kIdErased) ? 1 : 0);
  } else if (!was_new) {
    db->objectModified(public_object_);
  }
}

// ---- Undo replay --------------------------------------------------------------------------

namespace {

// A new object of the class recorded in the stream: its implementation, or null (reported).
PersistentObject* object_from_undo_record(Serializer* filer) {
  // The class comes first in the stream, and the position afterwards is at the object's filing,
  // which the caller reads into the new object.
  ClassDescriptor* cls = nullptr;
  const Status status = read_undo_class(filer, &cls);
  TR_ASSERT(status == StatusOk);
  TR_ASSERT(cls);
  if (status != StatusOk || !cls) return nullptr;
  RuntimeObject* made = cls->create();
  auto* facade = dynamic_cast<DbObjectFacade*>(made);
  TR_ASSERT(facade && is_kind_of(facade, db_object_class_desc()));
  if (!facade) {
    delete_runtime_object(made);
    return nullptr;
  }
  return facade->persistentImpl();
}

// The one refusal of an erase hook that the replay takes as done rather than as a failure.
constexpr Status kEraseReplayTolerated = 105;

void report_close(Status status) {
  if (status != StatusOk) TR_REPORT_STATUS("close()", status);
}

}  // namespace

Status PersistentObject::applyUndo(UndoRecorder* filer) {
  // A closed object is opened by the loop below; one that is open but not for write is not.
  if (isOpen() && !isWriteEnabled()) TR_REPORT_STATUS("object open for write for applyUndo", StatusNotWriteEnabled);
  TR_ASSERT(id_entry_);
  if (!id_entry_ || !filer) return StatusNoDatabase;
  IdEntry* lock_entry = finalIdEntry();
  const bool locked_here = lock_entry && !(lock_entry->flags & kIdLocked);
  // The loop closes the object after each record and opens it again for the next. The lock keeps
  // the pager from it in between.
  if (locked_here) lock_entry->flags |= kIdLocked;
  bool unlocked = false;
  IdEntry* filer_entry = filer->entry();

  int32_t stop = 0;
  PointerArray& marks = filer->transactionMarks();
  if (marks.count() > 0) {
    TR_ASSERT((flags_ & kObjTransactionHeld) && transaction_recording());
    // Under a transaction just the records from the mark on are undone. Without a mark stop is 0
    // and the whole stream is replayed.
    stop = static_cast<int32_t>(reinterpret_cast<intptr_t>(*marks.lastRef()));
    marks.removeLast();
  }

  int32_t previous = -1;
  int32_t kept_start = 0;
  int32_t record_position = 0;
  Status result = StatusOk;
  if (filer->seek(-4, 2) != StatusOk || filer->readInt32(&previous) != StatusOk) {
    TR_REPORT_STATUS("undo stream trailer", StatusStreamError);
    result = StatusStreamError;
  }
  while (result == StatusOk) {
    if (!isWriteEnabled()) {
      // Set before the open, because open then adds no new mark to the list this replay has just
      // taken one from.
      if (flags_ & kObjTransactionHeld) flags_ |= kObjUndoing;
      const Status opened = open(1, 1, 1);
      if (opened != StatusOk) {
        // An object that others hold open is not written into.
        TR_REPORT_STATUS("open(1, 1, 1)", opened);
        result = opened;
        break;
      }
    }
    flags_ |= kObjUndoing;
    // Each record but the first starts with the position of the one before it.
    record_position = previous;
    if (previous < 0 || filer->seek(previous, 0) != StatusOk) {
      result = StatusStreamError;
      break;
    }
    if (previous != 0) {
      if (filer->readInt32(&previous) != StatusOk) {
        result = StatusStreamError;
        break;
      }
    } else {
      previous = -1;
    }
    // Remembers the start of the record before the one being replayed, so that the chain can be
    // joined up again for a transaction below.
    kept_start = previous > 0 ? previous : 0;
    uint16_t word = 0;
    if (filer->readUint16(&word) != StatusOk) {
      result = StatusStreamError;
      break;
    }
    const int partial = (word & kUndoPartialBit) ? 1 : 0;
    const int kind = word & 0x7FF & ~kUndoPartialBit;
    // A hand-over returns StatusHandedOver, which ends the loop as well: the identity then belongs
    // to another object, and this one has no more to replay.
    result = replayRecord(filer, kind, partial, previous, filer_entry, locked_here, &unlocked);
    // With stop at 40, a previous record at 40 is still replayed, while one at 8 belongs to an
    // earlier open and ends the walk.
    if (previous < 0 || previous < stop) break;
  }
  if (result == StatusStreamError) TR_REPORT_STATUS("undo stream", result);

  if ((flags_ & kObjTransactionHeld) && isOpen()) {
    TR_ASSERT(record_position < filer->tell());
    // The transaction goes on using this recorder. Its position returns to the start of the oldest
    // record replayed, so the next record is written over the undone ones, with its back number
    // naming the record that is now the last.
    filer->setRecordStart(kept_start);
    filer->seek(record_position, 0);
  }
  if (locked_here && !unlocked) {
    IdEntry* entry = finalIdEntry();
    if (entry) entry->flags &= ~kIdLocked;
  }
  return result;
}

Status PersistentObject::replayRecord(UndoRecorder* filer, int kind, int partial, int32_t previous,
                                      IdEntry* filer_entry, bool locked_here, bool* unlocked) {
  const bool forwarded = filer_entry && (filer_entry->flags & kIdForwarded);
  auto unlock_now = [&]() {
    // detachIdEntry does not accept a locked final entry, so the cases that move the identity
    // unlock it first. *unlocked tells applyUndo that its lock is gone.
    TR_ASSERT(locked_here);
    if (!locked_here || *unlocked) return;
    IdEntry* entry = finalIdEntry();
    if (entry) entry->flags &= ~kIdLocked;
    *unlocked = true;
  };
  switch (kind) {
    case kUndoKindRestore:
    case kUndoKindErase: {
      if (forwarded) {
        // The creation record of the same entry was replayed just before and left its entry here.
        // Both steps are void for a forwarded id, and the pair is closed by clearing it.
        if (filer_entry == g_pending_undo_entry) {
          g_pending_undo_entry = nullptr;
        } else {
          report_assertion("!(filer_entry->flags & kIdForwarded)", __FILE__, __LINE__);
        }
      } else {
        const Status erased = erase(kind == kUndoKindRestore ? 1 : 0);
        if (erased != StatusOk && erased != kEraseReplayTolerated) TR_REPORT_STATUS("erase()", erased);
      }
      report_close(close());
      return StatusOk;
    }
    case kUndoKindCreate:
    case kUndoKindUncreate: {
      if (forwarded && kind == kUndoKindCreate) {
        g_pending_undo_entry = filer_entry;
        report_close(close());
        return StatusOk;
      }
      IdEntry* entry = finalIdEntry();
      const bool undo_creation = kind == kUndoKindCreate;
      // Records the opposite kind, so replaying what this step leaves behind turns it round again.
      // The close below commits that record.
      beginModify(0, 1, undo_creation ? kUndoKindUncreate : kUndoKindCreate);
      if (entry) {
        if (undo_creation) {
          entry->flags |= kIdCreationUndone;
        } else {
          entry->flags &= static_cast<uint16_t>(~kIdCreationUndone);
        }
      }
      if (g_database_hooks.adjust_live_count)
        g_database_hooks.adjust_live_count(database_of_entry(entry), undo_creation ? -1 : 1);
      report_close(close());
      return StatusOk;
    }
    case kUndoKindImage: {
      ClassDescriptor* cls = nullptr;
      Status status = read_undo_class(filer, &cls);
      if (status != StatusOk) TR_REPORT_STATUS("read_undo_class(filer)", status);
      // While the core's undo walks (writing into the redo journal), the whole image about to
      // change is recorded first, so that the undo can be redone, partial records included.
      // Any other replay (a cancel, an object's own undo) leaves no record of its own.
      if (selected_undo_journal() == 1) recordModification(1, kUndoKindImage);
      status = partial ? applyPartialUndo(filer, cls) : readBinary(filer);
      // A failed read is reported with the class's name, yet the object is closed and the walk
      // goes on with the next record.
      if (status != StatusOk) {
        const ClassDescriptor* own = public_object_ ? public_object_->isA() : nullptr;
        const char* name = own && own->recordName() ? own->recordName() : (own ? own->name() : "?");
        check_call_result(name, __FILE__, __LINE__, status_text(status));
      }
      report_close(close());
      return StatusOk;
    }
    case kUndoKindHandOver: {
      // Has to be the first record of its stream, and so the last one replayed, because this
      // object gives its identity away here.
      TR_ASSERT(previous < 0);
      PersistentObject* made = object_from_undo_record(filer);
      if (!made) return StatusNullObject;
      unlock_now();
      // The new object takes over the id before it reads its fields, so the filing runs on an
      // object that has its entry.
      const Status handed = handOverTo(made->publicObject(), 0, 1);
      if (handed != StatusHandedOver) TR_REPORT_STATUS("handOverTo(made)", handed);
      const Status read = made->readBinary(filer);
      if (read != StatusOk) TR_REPORT_STATUS("made->readBinary(filer)", read);
      IdEntry* entry = made->finalIdEntry();
      if (entry && (entry->flags & kIdErased)) made->erase(0);
      made->flags_ &= ~kObjNew;
      report_close(made->close());
      return StatusHandedOver;
    }
    case kUndoKindUnforward: {
      TR_ASSERT(previous < 0);
      ObjectId target;
      // The target is read before the close, as the record's data are at the filer's present
      // position.
      filer->readWeakRef(&target);
      report_close(close());
      unlock_now();
      const Status status = forward_id(id_entry_, target.entry(), 1);
      if (status != StatusOk) TR_REPORT_STATUS("forward_id()", status);
      return StatusHandedOver;
    }
    case kUndoKindForward: {
      TR_ASSERT(previous < 0);
      PersistentObject* made = object_from_undo_record(filer);
      if (!made) return StatusNullObject;
      const Status status = unforward_id(filer_entry, made->publicObject());
      if (status != StatusOk) TR_REPORT_STATUS("unforward_id()", status);
      made->attachIdEntry(filer_entry);
      const Status read = made->readBinary(filer);
      if (read != StatusOk) TR_REPORT_STATUS("made->readBinary(filer)", read);
      // The new bit goes first, since recordModification records nothing for a new object. The
      // partial record begun next gets this object's id behind it, which is what the unforward
      // case above reads as its target.
      made->flags_ = (made->flags_ & ~kObjNew) | kObjUndoing;
      made->beginModify(0, 1, kUndoKindUnforward);
      if (UndoRecorder* recorder = made->undoRecorder()) {
        const ObjectId own(id_entry_);
        recorder->writeWeakRef(&own);
      }
      report_close(made->close());
      return close();
    }
    default:
      // An unknown record is passed over: the walk finds the one before it through the back
      // number, without needing the length of this one.
      report_formatted("undo record of unknown kind %d", kind);
      report_close(close());
      return StatusOk;
  }
}

Status PersistentObject::applyPartialUndo(Serializer* filer, ClassDescriptor* cls) {
  // Partial images are understood for the base class alone, and their content is a change of the
  // observers.
  TR_ASSERT(cls == db_object_class_desc());
  if (cls != db_object_class_desc()) return StatusUnbounded;
  return apply_observer_undo(this, filer);
}

// ---- Filing -------------------------------------------------------------------------------

Status PersistentObject::readBinary(Serializer* filer) {
  const int kind = filer->kind();
  // An image is recorded before the filing overwrites the fields, unless this open already has a
  // record. An id-mapping filer and an undo replay take none.
  if (undoState() != 0) {
    if (!isWriteEnabled()) TR_REPORT_STATUS("object open for write for readBinary", StatusNotWriteEnabled);
  } else if (kind != kSerializerKindIdMapping && !(flags_ & kObjUndoing)) {
    // The whole image is about to change: the old one goes into the undo record first. The
    // undo replay reads images back without a record of its own.
    beginModify(1, 1, kUndoKindImage);
  }
  FilingContext* context = filer->filingContext();
  // The header flags of an earlier object would make the filing take this one's header for done.
  // The assertion further down tests that the body's filing has left the header marked as filed.
  if (context) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  readObjectHeader(this, filer);
  if (filer->status() != StatusOk) return filer->status();
  if (public_object_) {
    public_object_->readBinaryBody(filer);
  } else {
    readBinaryBody(filer);
  }
  TR_ASSERT(context && (context->flags & kFilingHeaderFiled));
  if (filer->status() != StatusOk) return filer->status();
  // Header, body and extended data come in the order writeBinary files them. The page-image form
  // puts the extended data first and does not pass through here.
  return readExtendedDataBinary(this, filer);
}

Status PersistentObject::writeBinary(Serializer* filer) {
  if (!isOpen()) TR_REPORT_STATUS("object open for writeBinary", StatusNotOpen);
  FilingContext* context = filer->filingContext();
  if (context) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  writeObjectHeader(this, filer);
  // Each part is filed just when the one before it succeeded, so the first error is the status
  // returned.
  if (filer->status() != StatusOk) return filer->status();
  if (public_object_) {
    public_object_->writeBinaryBody(filer);
  } else {
    writeBinaryBody(filer);
  }
  TR_ASSERT(context && (context->flags & kFilingHeaderFiled));
  if (filer->status() != StatusOk) return filer->status();
  return writeExtendedDataBinary(this, filer);
}

Status PersistentObject::readTagged(TaggedSerializer* filer) { return read_tagged_object(this, filer); }

Status PersistentObject::translateHeldReferences(const IdMapFacade*) { return StatusOk; }

Status PersistentObject::objectHook(std::intptr_t) { return StatusOk; }

Status PersistentObject::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  return write_tagged_object(this, filer, flag, applications);
}

// The base class has no fields of its own; a derived body adds its fields, and the filer's status
// is handed on unchanged.
Status PersistentObject::readBinaryBody(Serializer* filer) { return filer->status(); }

Status PersistentObject::writeBinaryBody(Serializer* filer) { return filer->status(); }

// ---- Core record and owned objects --------------------------------------------------------

int PersistentObject::storeToCoreRecord() { return 0; }

Status PersistentObject::loadFromCoreRecord() { return StatusOk; }

Status PersistentObject::ownedObjectPosition(int* out_position) {
  if (out_position) *out_position = 0;
  return StatusOk;
}

// The base class takes in no objects; it refuses and leaves the id argument as it was.
Status PersistentObject::addOwnedObject(int, DbObjectFacade*, ObjectId*) { return StatusNoDatabase; }

}  // namespace tracery
