#pragma once
// PersistentObject: the implementation base of every object a database holds. It points back to
// its facade and to the id entry that names it, and keeps the open state: an object is opened
// for read (counted, at most 255 at once), for write (once, and not while others read it) or for
// notify, and is closed again. A new object starts open for write without an id entry.
//
// Before a field of a write-open object changes, the object announces the modification
// (beginModify): the id entry is marked modified, the object's image before the change is
// recorded in an undo recorder, and once per open the observers hear that a modification
// begins. The close commits the recorder as one object record of the undo journal and tells
// the observers; cancel replays the recorder backwards, which puts the fields back as they were
// when the object was opened.
//
// The optional fields (observers, extended data, own dictionary, undo recorder) and the owner
// id share one block of the module heap; an object with none of them keeps the owner id in the
// block word itself.
#include <cstdint>
#include <type_traits>

#include "api/facade.h"
#include "platform/object_id.h"
#include "model/objects/id_resolution.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class DatabaseFacade;
class Handle64;
class ObserverHolder;
class Serializer;
class TaggedSerializer;
struct ApplicationFilter;
class UndoRecorder;
class IdMapFacade;
struct CheckReport;
struct IdEntry;
struct TypedValue;

// Bits of the flags word.
inline constexpr uint32_t kObjFullUndo = 1u << 0;
inline constexpr uint32_t kObjPartialUndo = 1u << 1;
inline constexpr uint32_t kObjPageable = 1u << 2;
inline constexpr uint32_t kObjGraphicsModified = 1u << 3;
inline constexpr uint32_t kObjEraseToggled = 1u << 4;
inline constexpr uint32_t kObjModified = 1u << 5;
inline constexpr uint32_t kObjExtendedDataModified = 1u << 6;
inline constexpr uint32_t kObjFirstClose = 1u << 7;  // this close ends the first open in a database
inline constexpr uint32_t kObjOwnerAssigned = 1u << 8;
inline constexpr uint32_t kObjUndoOff = 1u << 9;
inline constexpr uint32_t kObjNew = 1u << 10;
inline constexpr uint32_t kObjCancelling = 1u << 11;
inline constexpr uint32_t kObjInternalOpen = 1u << 12;  // 0x1000
inline constexpr uint32_t kObjNoCloseHook = 1u << 13;   // 0x2000
inline constexpr uint32_t kObjEntity = 1u << 15;        // 0x8000
inline constexpr uint32_t kObjReadOpen = 1u << 16;
inline constexpr uint32_t kObjRefreshImage = 1u << 17;
inline constexpr uint32_t kObjTransactionHeld = 1u << 18;
inline constexpr uint32_t kObjWriteUnderTransaction = 1u << 19;
inline constexpr uint32_t kObjNotifying = 1u << 20;
inline constexpr uint32_t kObjNotifyOpen = 1u << 21;
inline constexpr uint32_t kObjUndoing = 1u << 22;
inline constexpr uint32_t kObjWriteOpen = 1u << 23;
inline constexpr uint32_t kObjOpenByte = 0x00FF0000u;
inline constexpr uint32_t kObjMarkBits = 0x07000000u;  // bits 24..26, reference marking
inline constexpr uint32_t kObjMarkedBit = 1u << 24;
inline constexpr uint32_t kObjReferencedBit = 1u << 25;
inline constexpr uint32_t kObjWalkGuardBit = 1u << 26;
// Presence bits of the optional fields.
inline constexpr uint32_t kObjHasObservers = 1u << 27;
inline constexpr uint32_t kObjHasExtendedData = 1u << 28;
inline constexpr uint32_t kObjHasOwnDictionary = 1u << 29;
inline constexpr uint32_t kObjHasUndoRecorder = 1u << 30;
inline constexpr uint32_t kObjOptionalFields = 0x78000000u;
inline constexpr uint32_t kObjConstructionBlock = 1u << 31;
// The low-half bits that survive a write close: pageable and bits 9..15.
inline constexpr uint32_t kObjKeptAtClose = 0x0000FE04u;
// The modification bits that a close or cancel clears.
inline constexpr uint32_t kObjChangeBits = 0x000001F8u;  // bits 3..8

inline constexpr int kMaxReadOpens = 255;

// The optional fields, by their element order in the block (after the owner id).
enum class ObjectField { Observers = 0, ExtendedData = 1, OwnDictionary = 2, UndoRecorder = 3 };

// Elements of the construction block: the owner id and room for every optional field.
inline constexpr int kConstructionBlockSlots = 50;

// Undo record kinds (the kind word of a record; kUndoPartialBit marks a partial record).
inline constexpr int kUndoKindRestore = 4;       // replay erases
inline constexpr int kUndoKindErase = 8;         // replay restores
inline constexpr int kUndoKindCreate = 16;       // replay undoes the creation
inline constexpr int kUndoKindUncreate = 32;     // replay redoes it
inline constexpr int kUndoKindImage = 64;        // the whole image, or a class's partial record
inline constexpr int kUndoKindHandOver = 128;    // image of an object that handed its id over
inline constexpr int kUndoKindUnforward = 256;   // the target of a forwarding taken back
inline constexpr int kUndoKindForward = 512;     // image of an object whose id was forwarded
inline constexpr uint16_t kUndoPartialBit = 0x800;

// Message of a refused journal append (fatal).
inline constexpr int kObjectCoreMessages = 700;
inline constexpr int kJournalAppendFailedMessage = 1;


// The facts about a database that stay fixed while an editing pass of plain write opens and
// closes runs no outside code: taken once before the pass (take_plain_write_pass), they stand
// for the per-object queries of isRecording, the suspended-notifications test and the database's
// notice. A pass is only taken for a database without observers of its own: with none, nothing
// on the plain road (whose objects have no observers either) runs code that could switch undo
// recording, suspend notifications or attach an observer, so the facts hold until the pass
// ends or the caller runs outside code (then it takes them again).
struct PlainWritePass {
  DatabaseFacade* database = nullptr;
  int recording = 0;  // isRecording's answer for the database's objects
  int suspended = 0;  // the database's notifications are suspended
  // The database's standard linetypes (by selector), taken by the first before-image of the pass
  // that names one (bit i of standard_linetypes_taken set once entry i is taken).
  mutable IdEntry* standard_linetypes[3] = {};
  mutable uint8_t standard_linetypes_taken = 0;
  // The member an editing pass is announcing and the class its facade answered (isA) when the
  // pass asked it, so that the member's before-image does not ask again; null otherwise.
  mutable const PersistentObject* member = nullptr;
  mutable const RuntimeClass* member_class = nullptr;
};
// Above 0 while objects are made to be read from a record (their packed fields come from it).
extern int g_objects_built_for_reading;
// Picks the constructors that build an object as they do while g_objects_built_for_reading is
// above 0, for a loader that has tested it once: no construction block, no starting words.
struct BuiltForReading {};

// The report of PersistentObject::checkOpenAs, out of the accessors' way.
[[gnu::cold, gnu::noinline]] void report_not_open(const char* expr, const char* file, int line);

class PersistentObject : public RuntimeObject {
 public:
  // New and write open; outside a read (g_objects_built_for_reading) with its construction block.
  explicit PersistentObject(DbObjectFacade* public_object) : PersistentObject(public_object, BuiltForReading{}) {
    if (g_objects_built_for_reading <= 0) makeConstructionBlock();
  }
  PersistentObject(DbObjectFacade* public_object, BuiltForReading)
      : public_object_(public_object), flags_(kObjNew | kObjWriteOpen) {}
  // The default constructor has no public object; it is reported and gives an unusable object.
  PersistentObject();
  ~PersistentObject() override;

  DbObjectFacade* publicObject() const { return public_object_; }
  IdEntry* idEntry() const { return id_entry_; }
  // The last entry of the id entry's forwarding chain; null without an id entry.
  IdEntry* finalIdEntry() const { return final_id_entry(id_entry_); }
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t bits) { flags_ |= bits; }
  void clearFlags(uint32_t bits) { flags_ &= ~bits; }
  int readCount() const { return read_count_; }

  // ---- Open and close ----------------------------------------------------------------------

  // Opens in a mode (0 read, 1 write, 2 notify). An erased object needs open_erased; internal
  // marks the open hook's call as the core's own. Statuses 80, 82, 83, 84, 85, 86, 90, or the
  // open hook's refusal (the open state is then as before).
  virtual Status open(int mode, int open_erased, int internal);
  // The read open of the entity walkers: no erased test, no hook, and counted even while the
  // object is transaction-held. 83..86 as open, 90 at 255 readers.
  Status open_object_for_read();
  // Ends one such read open (a new object still in its construction block is closed fully).
  Status close_object_for_read();
  // Closes one open of any mode: 0 when not open, 124 without an id entry, 101 while notifying,
  // or the close hook's status. A write close commits the undo record, tells the observers and
  // clears the modification bits.
  virtual Status close();
  // Closes count objects of this object's class (the same dynamic type; this object among them
  // or not), each as its close() would, with the close found once for them all: the pass, when
  // given, is the database's of every one of them (as a ClosePassScope of it would make it).
  // Each failure goes to failed. A class that overrides close overrides this too, or keeps it
  // through closeEach (create_entity_facade holds its classes to it: closes_run_as_itself).
  virtual void closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass* pass,
                        void (*failed)(Status));
  // Read open to write open: 85 notifying, 84 undoing, 83 already write open, 94 not read open,
  // 82 while other readers still hold the object (their opens stay as they are).
  virtual Status upgradeOpen();
  // Write open to read open (a full close, then a read open); 100 when not write-enabled.
  virtual Status downgradeOpen();
  // Notify open to notify and write open: 85 notifying, 2 when not open for notify or while
  // undoing. was_writable tells whether the object was write-enabled already.
  virtual Status notifyToWrite(int* was_writable);
  // Back from notifyToWrite; nothing when was_writable is set.
  virtual Status writeToNotify(int was_writable);
  // Ends the open and abandons it: 124 without an id entry, 101 while notifying, or the cancel
  // hook's refusal. A write open is replayed from its undo record, which puts the fields back;
  // a new object leaves its id entry.
  virtual Status cancel();
  // The write open and close of an in-place edit by the core, for an object in the plain state
  // (isPlainClosed): the same flags, entry marks, hooks, undo record and notices as open(1, 1, 1)
  // and close(), without the branches that state cannot reach. Only for classes that keep this
  // class's open and quickClose (and EntityImpl's close, whose own pair adds its notice).
  // openPlainWrite gives the open hook's refusal with nothing changed; closePlainWrite the close
  // hook's refusal, the object then still open for write as close() leaves it.
  bool isPlainClosed() const {
    constexpr uint32_t kNotPlain = kObjOpenByte | kObjPageable | kObjNew | kObjFirstClose | kObjChangeBits |
                                   kObjFullUndo | kObjPartialUndo | kObjCancelling | kObjHasObservers |
                                   kObjHasExtendedData | kObjHasUndoRecorder | kObjConstructionBlock;
    return id_entry_ && !(flags_ & kNotPlain) && read_count_ == 0;
  }
  Status openPlainWrite();
  Status closePlainWrite();
  // The same close with the database's facts taken once for a pass (see PlainWritePass); the
  // pass must be the object's database's.
  Status closePlainWrite(const PlainWritePass& pass);
  // The rest of closePlainWrite(pass) after the close hook gave hook_result (an erased object's
  // refusal included), for an object that passed that close's plain write test before the hook:
  // the undo commit, the notices and the end of the open.
  Status closePlainWriteAfterHook(const PlainWritePass& pass, Status hook_result);
  // The end of a plain write close in a pass, after its hook, for an object that no one hears of
  // and that keeps nothing for the close: open for write alone, no undo record, observers,
  // extended data, construction block or paging, not new. Its notices would reach no observer
  // and the pass's database has none, so the flags are left as the close leaves them (the open
  // and change bits cleared) and true; false with nothing changed in any other state.
  bool closeQuietPlainWrite() {
    constexpr uint32_t kHeardAtClose = kObjOpenByte | kObjFullUndo | kObjPartialUndo | kObjHasUndoRecorder |
                                       kObjHasObservers | kObjHasExtendedData | kObjConstructionBlock |
                                       kObjPageable | kObjNew;
    if ((flags_ & kHeardAtClose) != kObjWriteOpen || read_count_ != 0 || !id_entry_) return false;
    flags_ &= ~(kObjOpenByte | (0xFFFFu & ~kObjKeptAtClose));
    return true;
  }
  // The same end of a close for a new object too when the pass's database records no undo: its
  // first close would record no creation, and the close leaves it no longer new.
  bool closeQuietWrite(const PlainWritePass& pass) {
    constexpr uint32_t kHeardAtClose = kObjOpenByte | kObjFullUndo | kObjPartialUndo | kObjHasUndoRecorder |
                                       kObjHasObservers | kObjHasExtendedData | kObjConstructionBlock |
                                       kObjPageable;
    if ((flags_ & kHeardAtClose) != kObjWriteOpen || read_count_ != 0 || !id_entry_) return false;
    if ((flags_ & kObjNew) && pass.recording) return false;
    flags_ &= ~(kObjOpenByte | kObjNew | (0xFFFFu & ~kObjKeptAtClose));
    return true;
  }
  // beginModify(1, 1, kind) of an object whose database's facts the pass holds: the same entry
  // mark, undo record and notice without the per-object database query.
  void beginPlainModify(const PlainWritePass& pass, int kind);
  // beginModify(1, 1, kind) of an object in no database yet (one being made from a record): with
  // no entry there is nothing to mark or record, and only an entity's own recordModification
  // does anything (it marks the graphics changed). Any other object goes the full way.
  Status beginModifyApart(int kind) {
    if (id_entry_ || !isWriteEnabled() || (flags_ & kObjTransactionHeld)) return beginModify(1, 1, kind);
    if (flags_ & kObjEntity) flags_ |= kObjGraphicsModified;
    return StatusOk;
  }
  // A read open without hooks (reported when the object is not readable or 255 readers hold it).
  void quickReadOpen();
  // quickClose followed by clearFlags(~kept) for a kept mask without open bits (a load's end),
  // with one load and store of the flags.
  [[gnu::always_inline]] void quickCloseKeeping(uint32_t kept) {
    const uint32_t flags = flags_;
    if (!(flags & kObjTransactionHeld)) {
      const uint32_t open = flags & kObjOpenByte;
      if (open == kObjReadOpen) {
        if (read_count_ > 0) --read_count_;
      } else if (open != kObjNotifyOpen) {
        read_count_ = 0;
      }
    }
    flags_ = flags & kept & ~kObjOpenByte;
  }
  // Ends an open without hooks, pager or notices: a read open counts down, notify clears its
  // bit, anything else ends the open. Not virtual: every class ends its opens this way, and the
  // loads inline it.
  [[gnu::always_inline]] void quickClose() {
    if (flags_ & kObjTransactionHeld) return;
    const uint32_t open = flags_ & kObjOpenByte;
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

  // ---- Queries -----------------------------------------------------------------------------
  // All from isUndoing on report status 44 when the object is not open (and still answer).

  int isOpen() const { return (flags_ & kObjOpenByte) != 0; }
  // The open check of the classes' accessors: a read or change of an object that is not open is
  // reported as the check expr (as "line open") returning status 44, from the caller's place,
  // and the accessor goes on all the same. The test stays in the accessor; the report is cold.
  void checkOpenAs(const char* expr, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
    if (!isOpen()) [[unlikely]] report_not_open(expr, file, line);
  }
  int isWriteEnabled() const { return (flags_ & (kObjUndoing | kObjWriteOpen)) != 0 && !(flags_ & kObjNotifying); }
  // A write open's checks alone (beginModify with nothing recorded) report only for an object
  // a transaction holds: the adds test this first and leave the call out for any other.
  bool transactionHeld() const { return (flags_ & kObjTransactionHeld) != 0; }
  int isOpenForNotify() const;
  int isNotifying() const;
  int isUndoing() const;
  int isTransactionHeld() const;
  int isErased() const;
  int isNew() const;
  int isModified() const;
  int isModifiedExtendedData() const;
  int isModifiedGraphics() const;
  int isEraseToggled() const;
  int isReallyOpen() const;
  int justErased() const;
  int justUnerased() const;
  // 1 when the object has an id entry and its database records undo and notices.
  int isRecording() const;
  // isRecording, or the pass's answer for it.
  int recordingForClose(const PlainWritePass* pass) const { return pass ? pass->recording : isRecording(); }

  // The database facade that holds the object; null without an id entry.
  DatabaseFacade* database() const;

  // ---- Identity ----------------------------------------------------------------------------

  // Binds the object to an id entry: the entry's final target becomes the public object. An
  // entry that is not forwarded, of an object without observers, is set here.
  [[gnu::always_inline]] void attachIdEntry(IdEntry* entry) {
    if (attachIdEntryAtOnce(entry)) [[likely]]
      return;
    attachIdEntryAnyway(entry);
  }
  // attachIdEntry's own case (no id entry yet, the entry not forwarded, no observers): the entry
  // set and true; false, with nothing changed, for any other.
  [[gnu::always_inline]] bool attachIdEntryAtOnce(IdEntry* entry) {
    if (id_entry_ || !entry || (entry->flags & kIdForwarded) || (flags_ & kObjHasObservers)) return false;
    id_entry_ = entry;
    entry->target = public_object_;
    entry->flags |= kIdResident;
    // The entry's walk word was cleared when its former object left it (detachIdEntry).
    return true;
  }
  // Leaves the id entry: its final target becomes null (resident with no object).
  void detachIdEntry();
  // Makes the object new again before it moves to another database (no id entry, no undo).
  void resetToNew();
  // Gives this object's id entry to another object: 39 when this object has no id or the other
  // has one, the hand-over hook's refusal, else 36.
  virtual Status handOverTo(DbObjectFacade* other, int transfer_extra, int record_undo);
  // This object's part in a hand-over (the facade's hook forwards here): 39, only classes that
  // override it take part.
  virtual Status identityTransferHook(DbObjectFacade* other);
  // The handle of the object's id entry (the null handle without one).
  virtual Handle64* getHandle(Handle64* out) const;

  // ---- Owner and optional fields -----------------------------------------------------------

  ObjectId ownerId() const;
  // The owner's entry as ownerId answers it, read in place.
  IdEntry* keptOwnerEntry() const {
    const bool in_block = (flags_ & (kObjConstructionBlock | kObjOptionalFields)) != 0;
    return reinterpret_cast<IdEntry*>(in_block ? reinterpret_cast<const uintptr_t*>(block_)[0] : block_);
  }
  ObjectId* ownerId(ObjectId* out) const;
  // Sets the owner; the first non-null owner of this open sets kObjOwnerAssigned. 0.
  Status setOwnerId(ObjectId owner) {
    // The owner word in place, or the first element of the block.
    const bool in_block = (flags_ & (kObjConstructionBlock | kObjOptionalFields)) != 0;
    uintptr_t& word = in_block ? reinterpret_cast<uintptr_t*>(block_)[0] : block_;
    if (!owner.isNull() && word == 0) flags_ |= kObjOwnerAssigned;
    word = reinterpret_cast<uintptr_t>(owner.entry());
    return StatusOk;
  }
  // No optional field and no construction block: the block word holds the owner id alone.
  bool holdsOwnerAlone() const { return (flags_ & (kObjConstructionBlock | kObjOptionalFields)) == 0; }
  // The owner as a file gives it, for an object whose block word holds it alone: the word
  // takes it and the flags stay (a filed owner is not an assignment of this open).
  void storeFiledOwner(IdEntry* owner) { block_ = reinterpret_cast<uintptr_t>(owner); }
  ObserverHolder* observerHolder() const;
  void setObserverHolder(ObserverHolder* holder);
  // Asked of every object a load makes: the absent list is answered without the block.
  RuntimeObject* extendedData() const { return (flags_ & kObjHasExtendedData) ? extendedDataInBlock() : nullptr; }
  void setExtendedData(RuntimeObject* list);
  ObjectId* ownDictionaryId(ObjectId* out) const;
  void setOwnDictionaryId(ObjectId id);
  // Gives the object a dictionary of its own: a new dictionary added to the object's database
  // (the current one for an object in none), owned by this object. 26 when it has one already;
  // the failure of making or adding the dictionary (the field is then clear).
  Status createOwnDictionary();
  // Forgets the own dictionary; the dictionary itself is left alone.
  void releaseOwnDictionary();

  // ---- Extended data -----------------------------------------------------------------------

  // Replaces the object's list by a copy of the given one (null removes it) and marks the
  // extended data changed.
  Status setExtendedDataList(const RuntimeObject* list);
  // A new item chain (app_list_free) of one application's extended data, the 1001 item first,
  // or of every application for a null name; null when there is none, when the object is in
  // no database, or when no application of that name is registered.
  TypedValue* extendedDataFor(const char* application) const;
  // Replaces the groups of the applications that the chain names (each opened by its 1001
  // item); the other groups stay. 0 for a null chain; 6 when no list can be made; the list's
  // refusal (125, the previous groups kept). The public name is setExtendedData.
  Status setExtendedDataItems(const TypedValue* items);

  // ---- Reference marks ---------------------------------------------------------------------

  int isMarked() const { return (flags_ & kObjMarkedBit) != 0; }
  void setMarked(int flag);
  int isReferenceMarked() const { return (flags_ & (kObjReferencedBit | kObjWalkGuardBit)) != 0; }
  int isReferenceMarkSet() const { return (flags_ & kObjReferencedBit) != 0; }
  int isWalkGuardSet() const { return (flags_ & kObjWalkGuardBit) != 0; }
  // Mode 0 clears the referenced mark, 2 sets it; 3 clears the walk guard, 4 sets it; 1 marks
  // the application and layer records the extended data name as referenced. A change of the
  // marks makes the stored form of the object stale.
  void markReferences(int mode);
  // The undo recorder of this open, or null.
  UndoRecorder* undoRecorder() const;

  // The block elements the object needs now: 1 + the optional fields present.
  virtual int blockSlotCount() const;
  // Turns the owner id word into a block of n + 1 elements (n optional fields after it).
  virtual void allocateBlock(int n);
  // Frees the block and puts the owner id back into the block word.
  virtual void releaseBlock();
  int hasConstructionBlock() const { return (flags_ & kObjConstructionBlock) != 0; }
  // Trades the construction block for the exact block the object's fields use, as the first
  // close does; for objects built from a file or a page, which are closed without one.
  void finishConstruction() {
    if (flags_ & kObjConstructionBlock) compactConstructionBlock();
  }

  // ---- Modification and undo ---------------------------------------------------------------

  // Announces a change: with record_modification set records it (recordModification). A change
  // of an object that is not write-enabled is reported and not recorded (45).
  Status beginModify(int auto_undo, int record_modification, int kind);
  // Marks the id entry modified, records undo (a full image with auto_undo, else a partial
  // record of the kind) and tells the observers once per open that a modification begins.
  virtual void recordModification(int auto_undo, int kind);
  // Starts one undo record in the recorder (Algorithms of the modification layer).
  void startUndoRecord(int full, int kind);
  // The object's recorder, taken from the pool when it has none.
  UndoRecorder* takeUndoRecorder(int kind);
  // 0 no undo state (transaction-held or no recorder), 1 a full image recorded, 2 partial only.
  int undoState() const;
  // Replaces (replace 1) or or-s (0) the recorder's kind word; asserted to have undo state.
  void setUndoKind(int kind, int replace);
  // Writes the trailer and appends the recorder as one object record of the undo journal; a
  // refused append is fatal. Then drops the recorder.
  void commitUndoRecord();
  // Clears the undo bits and returns the recorder to the pool.
  void dropUndoRecord();
  // Sets (1) or clears (0) kUndoOff; a change clears the entry's storage state.
  void setUndoOff(int flag);
  // Replays an undo stream backwards into the object, from its trailer to its start (or to the
  // last transaction mark). Each record is applied with the object write-open by the undo and
  // is closed after it. 0, 36 for an identity record, or the first failure.
  virtual Status applyUndo(UndoRecorder* filer);
  // A partial record whose class descriptor is given: the base handles the observer records
  // of the database-object class; another descriptor or operation is an assertion and gives 2.
  virtual Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls);
  // Erases (1) or restores (0). 0 when already in that state; the erase hook's refusal; 45
  // (reported) when the object is not write-enabled.
  virtual Status erase(int flag);
  // Called after the observers heard a write close: tells the database of an object that has
  // an owner that it was added (new, or given its owner in this open), then that its erase
  // state toggled or, when it was not new, that it was modified.
  void afterNotices();
  // The same for the object's database found already (the write close looks it up once).
  void afterNotices(DatabaseFacade* database);

  // ---- Filing ------------------------------------------------------------------------------

  // The whole object: the header (by the serializer's kind), the class's fields through the
  // public object's body filer, then the extended data (not for kind 4). A read first records
  // the old image for undo, unless the kind is 4 or the undo replay reads it. The serializer's
  // status.
  virtual Status readBinary(Serializer* filer);
  virtual Status writeBinary(Serializer* filer);
  // The group-coded form: the header and the extended data around it. writeTagged hands flag and
  // the application filter (null: every application) on to the extended-data writer.
  virtual Status readTagged(TaggedSerializer* filer);
  virtual Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications);
  // The fields of this class, base class first; the base has none of its own.
  virtual Status readBinaryBody(Serializer* filer);
  virtual Status writeBinaryBody(Serializer* filer);

  // ---- Core record and owned objects -------------------------------------------------------

  // Copies between the object and the core's current-entity record. The object base copies
  // nothing: the entity classes supply the fields. storeToCoreRecord answers the core type.
  virtual int storeToCoreRecord();
  virtual Status loadFromCoreRecord();
  // Objects owned by this one (sequence ends, vertices): where a new owned object goes, and its
  // addition, which gives it an id and writes the id into the cell. The base owns nothing:
  // position 0, and an addition answers 124 (no database to add to).
  virtual Status ownedObjectPosition(int* out_position);
  // The object's part of the check pass (checkHandle of the header filing): 123 for a null
  // handle; a fixing report announces the change first.
  virtual Status checkObject(const CheckReport* report);
  // The copies of the facade's copyUnderOwner and copyToOtherDatabase, through
  // g_object_copy_hooks (an empty hook answers StatusNotImplemented).
  virtual Status copyUnderOwner(DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map, int flag);
  virtual Status copyToOtherDatabase(RuntimeObject* owner_or_database, DbObjectFacade** copy, IdMapFacade* map,
                                     int flag);
  virtual Status addOwnedObject(int position, DbObjectFacade* object, ObjectId* cell);
  // After a clone, the references a class keeps outside its filed ids (packed bytes) are
  // translated through the map; the base keeps none: 0.
  virtual Status translateHeldReferences(const IdMapFacade* map);
  // The one-word object hook an add-on calls through the entity facade: the base takes any
  // argument and answers 0; the markers of sequences and blocks refuse it (105), an embedded
  // data entity hands it on to its live item.
  virtual Status objectHook(std::intptr_t argument);

 protected:
  ReleaseRoutine releaseRoutine() const override;
  // closeRun by each object's own close() (the pass is the scope's, as any close finds it).
  static void closeEach(PersistentObject* const* objects, size_t count, void (*failed)(Status));
  // close() of an open object with an id entry, under the pass or (null) none, from the close
  // hook on.
  [[gnu::always_inline]] Status closeWithPass(const PlainWritePass* pass) {
    Status result = StatusOk;
    if (!(flags_ & kObjNoCloseHook) && public_object_) {
      result = public_object_->closeHook();
      // A failed hook ends the close unless the object is erased.
      if (result != StatusOk) [[unlikely]] {
        IdEntry* entry = finalIdEntry();
        if (!entry || !(entry->flags & kIdErased)) return result;
      }
    }
    // Under a pass a write open that no one hears of ends at once.
    if (pass && closeQuietWrite(*pass)) return result;
    return closeAfterHook(pass, result);
  }
  // close() as a run closes each of its objects: under the run's pass unless observers hear of
  // the object.
  [[gnu::always_inline]] Status closeInRun(const PlainWritePass* pass) {
    if (!isOpen()) return StatusOk;
    if (!id_entry_) return StatusNoDatabase;
    return closeWithPass(flags_ & kObjHasObservers ? nullptr : pass);
  }

 private:
  uintptr_t* blockElements() const;
  RuntimeObject* extendedDataInBlock() const;
  int fieldElement(ObjectField field) const;
  uintptr_t field(ObjectField field) const;
  void setField(ObjectField field, uintptr_t value);
  void compactConstructionBlock();
  void makeConstructionBlock();
  void attachIdEntryAnyway(IdEntry* entry);
  void runCloseCounter(int which);
  void pagerUseIfClosed(IdEntry* entry);
  void pagerReleaseIfClosed(IdEntry* entry);
  // The plain write close and the modification record with a pass's facts, or (null) the
  // per-object queries.
  Status closePlainWriteWith(const PlainWritePass* pass);
  // The rest of that close after the close hook and the undo commit, for any state.
  Status finishPlainWriteClose(const PlainWritePass* pass, Status result);
  // The rest of close after the close hook gave result, for any state but a quiet write under
  // the pass: apart, so that the common quiet close stays short.
  [[gnu::noinline]] Status closeAfterHook(const PlainWritePass* pass, Status result);
  Status closePlainWriteAfterHookWith(const PlainWritePass* pass, Status result);
  void recordModificationWith(const PlainWritePass* pass, int auto_undo, int kind);
  // The whole before-image of a plain object written as its journal record straight into the
  // journal's memory (reserve_undo_record), committed at the close; false with nothing recorded
  // when the object or the journal needs the recorder's road.
  bool recordImageInJournal(const PlainWritePass& pass, int kind);
  Status replayRecord(UndoRecorder* filer, int kind, int partial, int32_t previous, IdEntry* filer_entry,
                      bool locked_here, bool* unlocked);

  uintptr_t block_ = 0;  // the owner id word, or the block of elements
  DbObjectFacade* public_object_;
  IdEntry* id_entry_ = nullptr;
  uint32_t flags_;
  uint8_t read_count_ = 0;
};

// The class that declares a member function, from a pointer to it.
template <class M>
struct declaring_class;
template <class R, class C, class... A>
struct declaring_class<R (C::*)(A...)> {
  using type = C;
};
// Whether a class's close of many (closeRun) is declared where its close is or below: a class
// that overrides close but not closeRun would have its own close passed over in a run.
template <class T>
inline constexpr bool closes_run_as_itself =
    std::is_base_of_v<typename declaring_class<decltype(&T::close)>::type,
                      typename declaring_class<decltype(&T::closeRun)>::type>;

// The implementation pointer of a database-object facade, null for null (the facade's
// persistentImpl, inline: every road asks it of each object several times).
inline PersistentObject* persistent_impl_of(const DbObjectFacade* facade) {
  return facade ? static_cast<PersistentObject*>(facade->heldImpl()) : nullptr;
}

// The class word of undo records: a class descriptor, in-process, filed as 8 bytes (two
// uint32, low word first). Every partial record starts with the word of the class that wrote it.
Status write_undo_class(Serializer* filer, const ClassDescriptor* cls);
Status read_undo_class(Serializer* filer, ClassDescriptor** cls);

// ---- Services the object core calls around opens and closes -------------------------------
// Each hook may be null: it then does nothing (or answers 0). They are installed by the units
// that own the service (the pager, the transaction service, the database).

struct PagerHooks {
  // The object is in use and may not be paged out.
  void (*use)(PersistentObject* object) = nullptr;
  // The object is no longer open; may_write_out when its id entry has no stored form.
  void (*release)(PersistentObject* object, int may_write_out) = nullptr;
  // The object leaves its id entry.
  void (*forget)(PersistentObject* object) = nullptr;
  // Pages resident objects out until that many bytes are free.
  void (*trim)(long long bytes) = nullptr;
  // The paging-disable count (paging is disabled while it is above 0).
  int (*disable_count)() = nullptr;
};
extern PagerHooks g_pager_hooks;

struct TransactionHooks {
  // The transaction service records undo itself.
  int (*recording)() = nullptr;
  // An operation of the transaction service is pending.
  int (*pending)() = nullptr;
  // A transaction-held object is destroyed.
  void (*object_gone)(PersistentObject* object) = nullptr;
};
extern TransactionHooks g_transaction_hooks;

struct DatabaseHooks {
  // The database's undo recording switch (null: every database records).
  int (*recording)(DatabaseFacade* database) = nullptr;
  // The database's notifications are suspended (null: never).
  int (*notifications_suspended)(DatabaseFacade* database) = nullptr;
  // Adds delta to the database's count of live objects (creation undone and redone).
  void (*adjust_live_count)(DatabaseFacade* database, int delta) = nullptr;
  // The database is about to destroy its objects (what holds one of them open lets go).
  void (*ending)(DatabaseFacade* database) = nullptr;
};
extern DatabaseHooks g_database_hooks;

// The facts of a pass over the objects of this object's database (no database: objects of no
// database, as isRecording answers for them): 0 when the database has observers of its own
// (every object then takes the per-object queries), else 1 with *pass filled.
int take_plain_write_pass(const PersistentObject* object, PlainWritePass* pass);

// While a scope stands, the closes of objects of the pass's database take its facts instead of
// asking for them: for a run that makes and closes many new objects of one database and runs no
// outside code between them (the pass holds as PlainWritePass says). A pass that could not be
// taken (the database has observers) leaves the closes asking. Scopes do not nest.
class ClosePassScope {
 public:
  explicit ClosePassScope(const PersistentObject* object);
  // With facts taken before (take_plain_write_pass) that still hold, and outlive the scope: for
  // a run that closes its objects one at a time between other work, taking the facts once.
  explicit ClosePassScope(const PlainWritePass& pass);
  ~ClosePassScope();
  ClosePassScope(const ClosePassScope&) = delete;
  ClosePassScope& operator=(const ClosePassScope&) = delete;

 private:
  PlainWritePass pass_;
  bool taken_ = false;
};

// The close counter: every N-th close that leaves a pageable object closed (counted apart for
// read closes and full closes) trims the pager. 0 or less turns it off.
inline constexpr int kDefaultCloseCounterSetting = 1000;
inline constexpr long long kCloseCounterTrimBytes = 2146483647;
extern int g_close_counter_setting;
// The two counters (0 read closes, 1 full closes).
extern int g_close_counters[2];
// Takes N from the text of the environment value; null keeps the setting.
void apply_close_counter_setting(const char* text);

// The id entry of an object whose creation undo is held back while its id is forwarded.
extern IdEntry* g_pending_undo_entry;

// Whether an extended-data list holds no items; the extended-data unit installs it (null: a
// list is never taken for empty). A close deletes an empty list of an object it leaves closed.
extern int (*g_extended_data_is_empty)(const RuntimeObject* list);

// The deep clone of objects through an id map (model/objects/deep_clone), installed by module_start;
// an entry left empty makes copying answer StatusNotImplemented with nothing made.
struct ObjectCopyHooks {
  Status (*under_owner)(DbObjectFacade* object, DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map,
                        int flag) = nullptr;
  Status (*to_other_database)(DbObjectFacade* object, RuntimeObject* owner_or_database, DbObjectFacade** copy,
                              IdMapFacade* map, int flag) = nullptr;
};
extern ObjectCopyHooks g_object_copy_hooks;

// The operations on extended-data lists that the object needs; the extended-data unit
// installs them (null: the object keeps no extended data of its own making).
struct ExtendedDataOperations {
  // A new empty list bound to the database; null when out of memory.
  RuntimeObject* (*make)(DatabaseFacade* database) = nullptr;
  // Replaces the groups the chain names; object is marked as having changed extended data.
  Status (*set_items)(RuntimeObject* list, const TypedValue* items, DatabaseFacade* database,
                      DbObjectFacade* object) = nullptr;
  // A new chain of one application's items (by name), or of all for a null name.
  TypedValue* (*items_for)(const RuntimeObject* list, DatabaseFacade* database, const char* application) = nullptr;
  // Marks the application records (by name, in the current database) and the layers (by
  // name, in database) that the items name as referenced.
  void (*mark_referenced)(const RuntimeObject* list, DatabaseFacade* database) = nullptr;
};
extern ExtendedDataOperations g_extended_data_operations;

// Puts the hooks, the close counter and the pending entry back as at start-up.
// Above 0 while objects are built to be read from a file or a page: they take no construction
// block, which only saves reallocations while a new object's fields are first set and which a
// loaded object would give up at once.
extern int g_objects_built_for_reading;

void reset_persistent_object_state();
// Two-element blocks of the optional fields kept for reuse (at most 8), and their reset, which
// frees them.
int spare_pair_block_count();
void reset_spare_pair_blocks();

}  // namespace tracery
