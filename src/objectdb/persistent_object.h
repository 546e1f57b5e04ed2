#pragma once
// PersistentObject: the implementation base of every object a database holds. It points back to
// its facade and to the id entry that names it, and keeps the open state: an object is opened
// for read (counted, at most 255 at once), for write (once, and not while others read it) or for
// notify, and is closed again. A new object starts open for write without an id entry.
//
// This is the open-and-close core only; modification, undo, observers, filing and paging build
// on it.
#include <cstdint>

#include "objectdb/object_id.h"
#include "objectdb/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class Handle64;
struct IdEntry;

// Bits of the flags word.
inline constexpr uint32_t kObjFullUndo = 1u << 0;
inline constexpr uint32_t kObjPartialUndo = 1u << 1;
inline constexpr uint32_t kObjPageable = 1u << 2;
inline constexpr uint32_t kObjGraphicsModified = 1u << 3;
inline constexpr uint32_t kObjEraseToggled = 1u << 4;
inline constexpr uint32_t kObjModified = 1u << 5;
inline constexpr uint32_t kObjExtendedDataModified = 1u << 6;
inline constexpr uint32_t kObjOwnerAssigned = 1u << 8;
inline constexpr uint32_t kObjUndoOff = 1u << 9;
inline constexpr uint32_t kObjNew = 1u << 10;
inline constexpr uint32_t kObjCancelling = 1u << 11;
inline constexpr uint32_t kObjInternalOpen = 1u << 12;  // 0x1000
inline constexpr uint32_t kObjNoCloseHook = 1u << 13;
inline constexpr uint32_t kObjEntity = 1u << 15;  // 0x8000
inline constexpr uint32_t kObjReadOpen = 1u << 16;
inline constexpr uint32_t kObjTransactionHeld = 1u << 18;
inline constexpr uint32_t kObjWriteUnderTransaction = 1u << 19;
inline constexpr uint32_t kObjNotifying = 1u << 20;
inline constexpr uint32_t kObjNotifyOpen = 1u << 21;
inline constexpr uint32_t kObjUndoing = 1u << 22;
inline constexpr uint32_t kObjWriteOpen = 1u << 23;
inline constexpr uint32_t kObjOpenByte = 0x00FF0000u;
// The modification bits that a close or cancel clears.
inline constexpr uint32_t kObjChangeBits = 0x000001F8u;  // bits 3..8

inline constexpr int kMaxReadOpens = 255;

class PersistentObject : public RuntimeObject {
 public:
  explicit PersistentObject(DbObjectFacade* public_object);
  ~PersistentObject() override;

  DbObjectFacade* publicObject() const { return public_object_; }
  IdEntry* idEntry() const { return id_entry_; }
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t bits) { flags_ |= bits; }
  void clearFlags(uint32_t bits) { flags_ &= ~bits; }
  int readCount() const { return read_count_; }

  // Opens in a mode (0 read, 1 write, 2 notify). An erased object needs open_erased; internal
  // marks the open hook's call as the core's own. Statuses 80, 82, 83, 84, 85, 86, 90, or the
  // open hook's refusal.
  virtual Status open(int mode, int open_erased, int internal);
  // Closes one open of any mode: 0 when not open, 124 without an id entry, 101 while notifying,
  // or the close hook's status.
  virtual Status close();
  // Read open to write open: 85 notifying, 84 undoing, 83 already write open, 94 not read open.
  virtual Status upgradeOpen();
  // Write open to read open (a full close, then a read open); 100 when not write-enabled.
  virtual Status downgradeOpen();
  // Ends the open and abandons it: 124 without an id entry, 101 while notifying, or the cancel
  // hook's refusal. A new write-open object leaves its id entry.
  virtual Status cancel();
  // Gives this object's id entry to another object: 39 when this object has no id or the other
  // has one, the hand-over hook's refusal, else 36.
  virtual Status handOverTo(DbObjectFacade* other, int transfer_extra, int record_undo);
  // This object's part in a hand-over (the facade's hook forwards here): 39, only classes that
  // override it take part.
  virtual Status identityTransferHook(DbObjectFacade* other);

  // Copies between the object and the core's current-entity record. The object base copies
  // nothing: the entity classes supply the fields. storeToCoreRecord answers the core type.
  virtual int storeToCoreRecord();
  virtual Status loadFromCoreRecord();

  // Objects owned by this one (sequence ends, vertices): where a new owned object goes, and its
  // addition, which gives it an id and writes the id into the cell. The base owns nothing:
  // position 0, and an addition answers 124 (no database to add to).
  virtual Status ownedObjectPosition(int* out_position);
  virtual Status addOwnedObject(int position, DbObjectFacade* object, ObjectId* cell);

  // The handle of the object's id entry (the null handle without one).
  virtual Handle64* getHandle(Handle64* out) const;

  ObjectId ownerId() const { return owner_id_; }
  void setOwnerId(ObjectId owner);

  // Binds the object to an id entry: the entry's final target becomes the public object.
  void attachIdEntry(IdEntry* entry);
  // Leaves the id entry: its final target becomes null (resident with no object).
  void detachIdEntry();

  int isOpen() const { return (flags_ & kObjOpenByte) != 0; }
  int isWriteEnabled() const;
  int isErased() const;

 protected:
  ReleaseRoutine releaseRoutine() const override;

 private:
  // Ends an open without hooks: a read open counts down, notify clears its bit, else all ends.
  void quickClose();

  DbObjectFacade* public_object_;
  IdEntry* id_entry_ = nullptr;
  ObjectId owner_id_;
  uint32_t flags_;
  uint8_t read_count_ = 0;
};

// The implementation pointer of a database-object facade, null for null.
PersistentObject* persistent_impl_of(const DbObjectFacade* facade);

}  // namespace tracery
