/*
 * Tracks how an object is open, as bits in one flags word plus a count of readers, and ties the
 * object to the id entry that names it. open picks the new state from the present bits, then lets
 * the facade's hook refuse it; close and cancel ask their hooks first and then take the state
 * back. upgradeOpen and downgradeOpen are built from these, with the entry locked meanwhile.
 * Erasure and the object pointer live on the final id entry, reached by following the object's own
 * entry.
 */
#include "objectdb/persistent_object.h"

#include "api/facade.h"
#include "api/handle64.h"
#include "foundation/base_services.h"
#include "objectdb/id_entry.h"
#include "objectdb/module_memory.h"

// Reports an unexpected state through the status check, with the status's text.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

PersistentObject* persistent_impl_of(const DbObjectFacade* facade) {
  return facade ? facade->persistentImpl() : nullptr;
}

// Until attachIdEntry supplies an id, close and cancel answer StatusNoDatabase, so this first open
// can be ended by quickClose but not by them.
PersistentObject::PersistentObject(DbObjectFacade* public_object)
    : public_object_(public_object), flags_(kObjNew | kObjWriteOpen) {}

PersistentObject::~PersistentObject() {
  if (id_entry_) {
    // The database removes an object from its id before destroying it; an entry left behind
    // would name freed memory, so it is cleared as well as reported.
    TR_REPORT_STATUS("id entry detached before destruction", StatusNoDatabase);
    detachIdEntry();
  }
}

ReleaseRoutine PersistentObject::releaseRoutine() const { return module_free; }

int PersistentObject::isWriteEnabled() const {
  // Undoing counts as writing, but a running notification blocks both: an object with the write
  // and notifying bits set is not write enabled.
  return (flags_ & (kObjUndoing | kObjWriteOpen)) != 0 && !(flags_ & kObjNotifying);
}

int PersistentObject::isErased() const {
  IdEntry* entry = final_id_entry(id_entry_);
  return entry && (entry->flags & kIdErased) ? 1 : 0;
}

Status PersistentObject::open(int mode, int open_erased, int internal) {
  TR_ASSERT(id_entry_);
  IdEntry* entry = final_id_entry(id_entry_);
  if (entry && (entry->flags & kIdErased) && !open_erased) return StatusOpenRefused;
  // Only the open byte and the reader count are saved for a refused open. Other flags that the
  // hook changes stay changed.
  const uint32_t open_before = flags_ & kObjOpenByte;
  const uint8_t count_before = read_count_;

  if (mode == 0) {
    if (!(flags_ & (kObjNotifying | kObjNotifyOpen | kObjUndoing | kObjWriteOpen))) {
      // Under a transaction, read opens are not counted; close and quickClose leave the count
      // alone there too, so the two sides agree.
      if (!(flags_ & kObjTransactionHeld)) {
        // The count is a uint8_t: after 255 readers one more would wrap it to 0, and the object
        // would look unread.
        if (read_count_ >= kMaxReadOpens) return StatusTooManyReaders;
        ++read_count_;
      }
      flags_ |= kObjReadOpen;
    } else if (flags_ & (kObjNotifying | kObjNotifyOpen)) {
      return (flags_ & kObjNotifyOpen) ? StatusAlreadyOpenForNotify : StatusBusyNotifying;
    } else if (flags_ & kObjTransactionHeld) {
      flags_ |= kObjReadOpen;
    } else if (flags_ & kObjUndoing) {
      return StatusBeingUndone;
    } else {
      return StatusAlreadyOpenForWrite;
    }
  } else {
    if (flags_ & (kObjNotifying | kObjNotifyOpen))
      return (flags_ & kObjNotifyOpen) ? StatusAlreadyOpenForNotify : StatusBusyNotifying;
    // A notify open may be laid over a read or write open, whose bits and count stay as they are.
    if (mode == 2) {
      flags_ |= kObjNotifyOpen;
    } else if (flags_ & kObjTransactionHeld) {
      flags_ |= kObjWriteOpen | kObjWriteUnderTransaction;
    } else if (!(flags_ & kObjOpenByte)) {
      // Outside a transaction a write open needs an open byte with no bit set. The branches after
      // it only pick the status that names what stands in the way.
      flags_ |= kObjWriteOpen;
    } else if (flags_ & kObjReadOpen) {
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

  // The hook runs with the new open state already in the flags, and the internal mark lasts just
  // for that call.
  if (internal) flags_ |= kObjInternalOpen;
  Status hook = public_object_ ? public_object_->openHook(mode) : StatusOk;
  if (internal) flags_ &= ~kObjInternalOpen;
  if (hook != StatusOk) {
    flags_ = (flags_ & ~kObjOpenByte) | open_before;
    read_count_ = count_before;
    return hook;
  }
  return StatusOk;
}

void PersistentObject::quickClose() {
  if (flags_ & kObjTransactionHeld) return;
  // The byte is compared as a whole: a single read or notify open ends alone, while a mixture such
  // as read plus notify falls to the last branch, which ends all opens at once.
  uint32_t open = flags_ & kObjOpenByte;
  if (open == kObjReadOpen) {
    if (read_count_ > 0) --read_count_;
    if (read_count_ == 0) flags_ &= ~kObjOpenByte;
  } else if (open == kObjNotifyOpen) {
    flags_ &= ~kObjNotifyOpen;
  } else {
    read_count_ = 0;
    flags_ &= ~kObjOpenByte;
  }
}

Status PersistentObject::close() {
  if (!isOpen()) return StatusOk;
  if (!id_entry_) return StatusNoDatabase;
  Status result = StatusOk;
  if (!(flags_ & kObjNoCloseHook) && public_object_) {
    result = public_object_->closeHook();
    // A refusing hook keeps the object open, unless the object is erased: then the close goes on,
    // and outside the notify branches the hook's status is still returned.
    if (result != StatusOk && !isErased()) return result;
  }
  const uint32_t open = flags_ & kObjOpenByte;
  // The shift puts the read bit at 0x01 and the transaction bit at 0x04, so 0x01 and 0x05 are
  // plain reads. A notify laid over a read gives 0x21 and goes to the next branch, which ends the
  // notify and leaves the read open.
  if (open && (open >> 16) <= 0x0F) {
    // Open for read only (no notify, undo or write bit).
    TR_ASSERT((flags_ & kObjReadOpen) && read_count_ > 0);
    if (!(flags_ & kObjTransactionHeld)) {
      if (read_count_ > 0) --read_count_;
      if (read_count_ == 0) flags_ &= ~kObjOpenByte;
    }
  } else if (flags_ & (kObjNotifying | kObjNotifyOpen)) {
    if (flags_ & kObjNotifying) return StatusCloseWhileNotifying;
    flags_ &= ~kObjNotifyOpen;
    result = StatusOk;
  } else if (flags_ & (kObjUndoing | kObjWriteOpen)) {
    // Without a database that records, the close of a write open ends the object's new state
    // and the open; undo records and notices come with the modification layer.
    flags_ &= ~(kObjNew | kObjFullUndo | kObjPartialUndo | kObjChangeBits);
    // Under a transaction quickClose does nothing, so the change marks are cleared but the object
    // stays open.
    quickClose();
  } else {
    TR_REPORT_STATUS("open mode bits at close", StatusOpenModeConflict);
  }
  return result;
}

Status PersistentObject::upgradeOpen() {
  if (!isOpen()) TR_REPORT_STATUS("object open for upgradeOpen", StatusNotOpen);
  if (flags_ & kObjNotifying) return StatusBusyNotifying;
  if ((flags_ & kObjTransactionHeld) && isWriteEnabled()) return StatusOk;
  if ((flags_ & kObjUndoing) && !(flags_ & kObjTransactionHeld)) return StatusBeingUndone;
  if (flags_ & kObjWriteOpen) return StatusAlreadyOpenForWrite;
  if (!(flags_ & kObjReadOpen)) return StatusNotOpenForRead;
  IdEntry* entry = final_id_entry(id_entry_);
  // The lock is taken, and later released, only if it was not already held, so a caller's own lock
  // survives. While it is held, detachIdEntry asserts.
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  if (lock_here) entry->flags |= kIdLocked;
  // open would answer StatusAlreadyOpenForRead while the read bit is set, so the one read open is
  // taken off first: count 1 becomes 0, the open byte is empty and mode 1 is granted.
  if (!(flags_ & kObjTransactionHeld)) {
    flags_ &= ~kObjReadOpen;
    TR_ASSERT(read_count_ == 1);
    read_count_ = 0;
  }
  Status status = open(1, 1, 0);
  if (status != StatusOk) {
    // A refused open puts back the byte it found, which no longer had the read bit, so the read
    // open is restored here.
    flags_ |= kObjReadOpen;
    read_count_ = 1;
  }
  if (lock_here) entry->flags &= ~kIdLocked;
  return status;
}

Status PersistentObject::downgradeOpen() {
  if (!isOpen()) TR_REPORT_STATUS("object open for downgradeOpen", StatusNotOpen);
  if (!(flags_ & (kObjUndoing | kObjWriteOpen))) return StatusNotOpenForWrite;
  IdEntry* entry = final_id_entry(id_entry_);
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  if (lock_here) entry->flags |= kIdLocked;
  // This is a full close: its hook runs and the new mark is lost. Outside a transaction, a read
  // open refused afterwards leaves the object closed.
  Status status = close();
  if (status == StatusOk) status = open(0, 1, 0);
  if (lock_here) entry->flags &= ~kIdLocked;
  return status;
}

Status PersistentObject::cancel() {
  if (!isOpen()) TR_REPORT_STATUS("object open for cancel", StatusNotOpen);
  if (!id_entry_) return StatusNoDatabase;
  Status hook = public_object_ ? public_object_->cancelHook() : StatusOk;
  if (hook != StatusOk) return hook;
  if (flags_ & kObjNotifyOpen) {
    flags_ &= ~kObjNotifyOpen;
  } else if (flags_ & kObjNotifying) {
    return StatusCloseWhileNotifying;
  } else if (flags_ & (kObjUndoing | kObjWriteOpen)) {
    if (flags_ & kObjUndoing) TR_REPORT_STATUS("cancel while undoing", StatusBeingUndone);
    // A new object leaves its id: the cancelled open was the one that made it.
    if (flags_ & kObjNew) detachIdEntry();
    quickClose();
  } else if ((flags_ & kObjReadOpen) && !(flags_ & kObjTransactionHeld)) {
    if (read_count_ > 0) --read_count_;
    if (read_count_ == 0) flags_ &= ~kObjOpenByte;
  }
  flags_ &= ~kObjChangeBits;
  return StatusOk;
}

Status PersistentObject::handOverTo(DbObjectFacade* other, int, int) {
  if (!isWriteEnabled()) TR_REPORT_STATUS("object open for write for handOverTo", StatusNotWriteEnabled);
  PersistentObject* receiver = persistent_impl_of(other);
  if (!id_entry_ || !receiver || receiver->id_entry_) return StatusHandOverRefused;
  Status hook = public_object_ ? public_object_->identityTransferHook(other) : StatusOk;
  if (hook != StatusOk) return hook;
  IdEntry* entry = id_entry_;
  // Both objects act on the same final entry, so the order matters: detaching after the attach
  // would null the target that the receiver had just set. Success is StatusHandedOver, not
  // StatusOk.
  detachIdEntry();
  receiver->attachIdEntry(entry);
  // Without the new mark, a later cancel of the receiver does not take it off the id it was given.
  receiver->flags_ &= ~kObjNew;
  return StatusHandedOver;
}

Status PersistentObject::identityTransferHook(DbObjectFacade*) { return StatusHandOverRefused; }

int PersistentObject::storeToCoreRecord() { return 0; }

Status PersistentObject::loadFromCoreRecord() { return StatusOk; }

Status PersistentObject::ownedObjectPosition(int* out_position) {
  if (out_position) *out_position = 0;
  return StatusOk;
}

Status PersistentObject::addOwnedObject(int, DbObjectFacade*, ObjectId*) { return StatusNoDatabase; }

Handle64* PersistentObject::getHandle(Handle64* out) const {
  IdEntry* entry = final_id_entry(id_entry_);
  *out = id_entry_handle(entry);
  return out;
}

void PersistentObject::setOwnerId(ObjectId owner) {
  // Only the step from no owner to an owner sets the mark; a change from one owner to another does
  // not. The mark is one of the change bits that close and cancel clear.
  if (!owner.isNull() && owner_id_.isNull()) flags_ |= kObjOwnerAssigned;
  owner_id_ = owner;
}

void PersistentObject::attachIdEntry(IdEntry* entry) {
  TR_ASSERT(!id_entry_);
  if (id_entry_ || !entry) return;
  // The object keeps the entry it was given, while the target is set on the final one. A second
  // attach asserts and leaves the first binding in place.
  id_entry_ = entry;
  IdEntry* last = final_id_entry(entry);
  if (!last) return;
  last->target = public_object_;
  last->flags |= kIdResident;
}

void PersistentObject::detachIdEntry() {
  IdEntry* last = final_id_entry(id_entry_);
  if (last) {
    TR_ASSERT(!(last->flags & kIdLocked));
    last->target = nullptr;
    last->flags |= kIdResident;
  }
  id_entry_ = nullptr;
}

}  // namespace tracery
