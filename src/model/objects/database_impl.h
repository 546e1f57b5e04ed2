#pragma once
#include <string>
#include <unordered_set>
#include <vector>
// DatabaseImpl: one drawing database, the implementation behind DatabaseFacade. It owns the
// handle table with every id entry, the class-name registry, the header variables (with the
// handle seed and the ids of the tables and dictionaries), the observers of the database and
// its place in a chain of databases.
// Objects belong to the database through their id entries; tables and dictionaries are ordinary
// objects whose ids the database keeps. A database read from a drawing file keeps the file's
// section directory, object-map sections, free-space allocator and preview, and the serializer
// from which objects not yet loaded are read on first use (model/database/database_file.cpp).
#include <cstdint>

#include "api/facade.h"
#include "store/handle64.h"
#include "store/handle_table.h"
#include "model/objects/persistent_object.h"
#include "model/objects/header_variables.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "drawing/table_kinds.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;
class DatabaseHolder;
class DbObjectFacade;
class PersistentObject;
class HandleTable;
class ClassNameRegistry;
struct ClassNameEntry;
class Serializer;
struct ReplaceOutcome;
class HeaderVariables;
class SectionDirectory;
class SectionList;
class FreeSpace;
class PreviewSection;
class ChangedHandleList;
struct Stream;
class ReferenceCollector;
class ProgressCounter;
class BlockRecordImpl;

// The reserved block between the class section and the first object record: zeros that no
// reader interprets.
inline constexpr int32_t kReservedBlockSize = 512;

// Table kinds 1..11 and the three dictionaries, as tableId/setTableId number them.
enum DatabaseTableKind : int {
  kBlockTableKind = kTableKindBlock,
  kLayerTableKind = kTableKindLayer,
  kTextStyleTableKind = kTableKindTextStyle,
  kFontFileTableKind = kTableKindFontFile,
  kLinetypeTableKind = kTableKindLinetype,
  kViewTableKind = kTableKindView,
  kCoordinateSystemTableKind = kTableKindCoordinateSystem,
  kViewportConfigTableKind = kTableKindViewportConfig,
  kAppNameTableKind = kTableKindAppName,
  kDimensionStyleTableKind = kTableKindDimensionStyle,
  kViewportEntryTableKind = kTableKindViewportEntity,
  kGroupDictionaryKind = 12,
  kMultiLineStyleDictionaryKind = 13,
  kMainDictionaryKind = 14,
};
inline constexpr int kDatabaseTableKinds = 11;
inline constexpr int kDatabaseIdKinds = 14;

// The progress display of drawing files, installed by the command that opens or saves one (null
// when none is). A read sets its total to the number of handles and starts it with the reading
// text, and detaching steps it for every object loaded; the installer finishes it. A save uses
// it when installed, else a display of its own, and finishes it.
extern ProgressCounter* g_drawing_progress;

// Whether detaching from the file lets a block record of a referenced drawing go: asked only for
// block records that refer to another drawing, are not dependent and are not making their
// markers. Installed by the code of drawing references; while none is installed every block
// record stays.
using BlockRecordDropTest = int (*)(BlockRecordImpl* record);
extern BlockRecordDropTest g_block_record_dropped_at_detach;

// The deep clone that takes the records of referenced drawings over into a database's linetype
// and layer tables when it is saved with the header's reference-tables flag. Installed by the
// deep-clone code; without it a save that meets such a record answers 74.
class ReferencedRecordCloner {
 public:
  virtual ~ReferencedRecordCloner() = default;
  // Makes the id map and begins a deep clone of kind 5 through the database.
  virtual Status begin(DatabaseFacade* database) = 0;
  // Clones the record (of another database) into the table, opened for write, and places the
  // clone at the record's index; for a layer whose linetype id is forwarded, maps that id too.
  virtual Status cloneRecord(DbObjectFacade* record, DbObjectFacade* table, int index) = 0;
  // Adds a pair to the id map.
  virtual Status mapId(ObjectId from, ObjectId to) = 0;
  // Ends the clone, translating the references through the id map, or abandons it.
  virtual Status end(int abandon) = 0;
};
extern ReferencedRecordCloner* g_referenced_record_cloner;
// The table records a save of the database leaves out of the file: references that nothing in
// the drawing uses, with the dependent blocks and other records they brought, which the next
// open makes again from the referenced drawings. Installed by the references' housekeeping at
// start-up; null, or no record named, leaves every record in.
using SaveLeftOutRecords = std::vector<ObjectId> (*)(DatabaseFacade* database);
extern SaveLeftOutRecords g_records_left_out_at_save;
// Copies the command core's values of the header variables into the header of the current
// database before a save writes it (the core's copies are the live ones while the database is
// current); the bridge installs it. Null: the header is written as it stands.
extern Status (*g_core_header_store)(HeaderVariables* header);
// Keeps the views on the screen in the current database before a save writes it (the display
// installs it). Null: the tables are written as they stand.
extern void (*g_view_layout_store)();

// The handle seed of a new database, in hexadecimal.
extern const char* const kInitialHandleSeedText;
// Name of the service-dictionary entry that makes the observer keeper of each database.
extern const char* const kDatabaseObserverServiceName;

// The class of an object's table kind (1..11) or dictionary kind (12..14); null outside.
ClassDescriptor* database_table_class(int kind);

// A database observer. The three events are told by broadcast1..3 with the database facade.
class DatabaseObserver : public RuntimeObject {
 public:
  RuntimeClass* isA() const override;
  virtual void onDatabaseEvent1(DatabaseFacade* database, intptr_t value);
  virtual void onDatabaseEvent2(DatabaseFacade* database, intptr_t value);
  virtual void onDatabaseEvent3(DatabaseFacade* database, intptr_t value, intptr_t value2);
  // The object notices, told after a write close of an object that has an owner, once the
  // object's own observers heard of it: added (a new object, or one given an owner during the
  // open), then either its erase state toggled (erased tells the new state) or, for an object
  // that was not new, a modification. The object is open for read while an observer hears it.
  virtual void onObjectAdded(DatabaseFacade* database, const DbObjectFacade* object);
  virtual void onObjectModified(DatabaseFacade* database, const DbObjectFacade* object);
  virtual void onObjectErased(DatabaseFacade* database, const DbObjectFacade* object, int erased);
};

// A walk over the observers of a database, in the order they were added.
class DatabaseObserverIterator : public RuntimeObject {
 public:
  DatabaseObserverIterator(RuntimeObject* const* items, int count);
  ~DatabaseObserverIterator() override;
  int done() const { return position_ >= count_; }
  RuntimeObject* current() const { return done() ? nullptr : items_[position_]; }
  void step() {
    if (!done()) ++position_;
  }

 private:
  RuntimeObject** items_;  // a copy: an observer may remove itself during a broadcast
  int count_;
  int position_ = 0;
};

// The keeper of a database's observers. An observer is kept once; it is not owned.
class DatabaseObserverService : public RuntimeObject {
 public:
  DatabaseObserverService() = default;
  ~DatabaseObserverService() override;
  // 0; 6 when out of memory. An observer already kept is not added again.
  Status add(RuntimeObject* observer);
  // 0; 22 when the observer is not kept.
  Status remove(RuntimeObject* observer);
  int count() const { return count_; }
  // A new iterator for the caller to delete; null when out of memory.
  DatabaseObserverIterator* newIterator() const;

 private:
  RuntimeObject** items_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// The entry of the service dictionary that makes an observer keeper for a database.
class DatabaseObserverServiceMaker : public RuntimeObject {
 public:
  RuntimeClass* isA() const override;
  // A new keeper for the database; null when out of memory.
  virtual DatabaseObserverService* make(DatabaseFacade* database);
};

// Two routines of the run-time library that the database's operations named by their place
// hand their work to. Each is a named service of the service dictionary, found by its name at
// every call; absent (nothing registers one yet), the operations answer as documented there.
// The word routine takes two words and reports 100 when it did its work.
class DatabaseWordRoutine : public RuntimeObject {
 public:
  RuntimeClass* isA() const override;
  virtual int run(intptr_t first, intptr_t second);
};
// The file routine takes the database and one word and answers a status.
class DatabaseFileRoutine : public RuntimeObject {
 public:
  RuntimeClass* isA() const override;
  virtual Status run(DatabaseFacade* database, intptr_t argument);
};
extern const char* const kDatabaseWordRoutineName;
extern const char* const kDatabaseFileRoutineName;
// The value by which the word routine reports that it did its work.
inline constexpr int kWordRoutineDone = 100;

// The keeper used by newObserverIterator for a database that has none (empty unless something
// registers with it).
DatabaseObserverService* default_database_observer_service();
// Enters the standard maker under kDatabaseObserverServiceName when the service dictionary has
// no entry of that name. Databases call it at construction.
void ensure_database_observer_service();
// Frees the default keeper and takes the standard maker out of the service dictionary.
void reset_database_impl_state();

struct MemoryArena;

class DatabaseImpl : public RuntimeObject {
 public:
  explicit DatabaseImpl(DatabaseFacade* facade);
  // Deletes every object of the database (taking forwardings back first), then its members.
  ~DatabaseImpl() override;
  DatabaseImpl(const DatabaseImpl&) = delete;
  DatabaseImpl& operator=(const DatabaseImpl&) = delete;

  DatabaseFacade* facade() const { return facade_; }
  // The link that names this database to the run-time library; null when it could not be made.
  DatabaseHolder* holder() const { return serviceLink_; }

  // ---- Set-up ------------------------------------------------------------------------------

  // Makes the handle table (6 when out of memory) and fills the database (setUpContents).
  Status setUp(int flag);
  // The facade's name for setUp.
  Status setUpNewDatabase(int flag) { return setUp(flag); }
  // Fills a new database: the tables, the dictionaries, the fixed records and the default
  // multi-line style, each added through the header's table-id setters (defined with the new
  // database's contents, model/database/new_database_contents.cpp).
  Status setUpContents(int flag);
  // The reduced set-up of a database that a drawing file is about to be read into: the handle
  // table and the two tables that drawing files do not carry.
  Status setUpForReading();
  // The fixed records of a new database.
  Status addDefaultLinetypes();
  Status addSpaceBlock1();
  Status addSpaceBlock2();
  Status addDefaultDimensionStyle();

  // ---- Objects and handles -----------------------------------------------------------------

  // Adds an object under a handle (object may be null: the handle's id is reserved). 26 when
  // the object already has an id, 11 for the null handle, 6 out of memory, 14 when the handle
  // already names an object, 124 before set-up. The out entry is stored when given.
  Status addObjectWithHandle(IdEntry** out, DbObjectFacade* object, const Handle64& handle);
  // The same for one object of a run added one after another (a load's entities, mostly under
  // consecutive handles): impl is the object's implementation (not null), cls its class (isA),
  // and *numbered the class this run last found numbered (null at the run's start), whose
  // objects need not ask the class registry again. The out entry is stored on success. Inline:
  // it is the one step of a load's filing taken for every entity.
  [[gnu::always_inline]] Status addRunObjectWithHandle(const ClassDescriptor** numbered, IdEntry** out,
                                                       PersistentObject* impl, ClassDescriptor* cls,
                                                       const Handle64& handle) {
    if (impl->idEntry()) return StatusAlreadyHasExtension;
    if (impl->isWriteEnabled() && impl->transactionHeld()) impl->beginModify(0, 0, 64);
    IdEntry* entry = nullptr;
    const Status status = takeFreeEntry(&entry, handle);
    if (status != StatusOk) return status;
    *out = entry;
    impl->attachIdEntry(entry);
    if (cls != *numbered) numberRunClass(numbered, cls);
    return StatusOk;
  }
  // The first object of a class without a number gives the class the next one, so that its
  // records can be filed; the class is then the run's numbered one.
  void numberRunClass(const ClassDescriptor** numbered, ClassDescriptor* cls);
  // The entry of the handle, which must name no object yet: 124 before set-up, 6 out of
  // memory, 11 for the null handle, 14 when it names an object.
  [[gnu::always_inline]] Status takeFreeEntry(IdEntry** out, const Handle64& handle) {
    if (!handleTable_) return StatusNoDatabase;
    const Status status = handleTable_->find_or_add(out, handle);
    if (status != StatusOk) return status;
    IdEntry* last = final_id_entry(*out);
    if (!last) return StatusNullId;
    if (!(last->flags & kIdResident) || last->target) return StatusHandleInUse;
    return StatusOk;
  }
  // The seed, which then advances by one. Returns out.
  Handle64* nextHandle(Handle64* out);
  Handle64* handleSeed(Handle64* out) const;
  void setHandleSeed(const Handle64& seed);
  // Adds an object under the next handle: 15 without an object, else addObjectWithHandle.
  Status addObject(ObjectId* out, DbObjectFacade* object);
  Status addObject(DbObjectFacade* object);
  // Takes the next count handles (those addObject would draw in turn) in one step: their entries,
  // made where missing and naming no object, go to out[0..count) and the seed moves past them.
  // All or nothing: 0; else 14 when one of them names an object, 11 for the null handle, 6 out
  // of memory or 124 before set-up, with the seed as it was.
  Status reserveNextHandles(size_t count, IdEntry** out);
  // Adds the object under an entry that names none (one that reserveNextHandles gave), as
  // addObjectWithHandle does under the entry of its handle: 20 without an object, 26 when the
  // object has an id already, 14 when the entry names an object.
  Status addObjectToEntry(IdEntry* entry, DbObjectFacade* object);
  // Reserves an id for the next handle, without an object.
  Status newId(IdEntry** out);
  // With create, the handle's entry made when missing; else 13 for an unknown handle. The out
  // entry (null when unknown) is stored in either case; 124 before set-up.
  Status findId(IdEntry** out, int create, const Handle64& handle);
  // The object of the handle leaves its id: 13 unknown handle, 20 no object.
  Status detachObjectOfHandle(const Handle64& handle);
  int hasHandle(const Handle64& handle) const;
  // 1 while the seed equals the one saved at the last set-up or read.
  int handlesUnchanged() const;
  // Takes the present handle seed as the one handlesUnchanged compares with: the drawing is
  // untouched from here on until a handle is given out.
  void markHandlesUnchanged();
  // Takes back every forwarding of the database's ids.
  void unforwardAll();
  HandleTable* handleTable() const { return handleTable_; }

  // ---- Tables and dictionaries -------------------------------------------------------------

  // Opens the table (kind 1..11) or dictionary (12..14) whose id the database keeps: 16 when
  // none is kept, the open failure, 46 (out null, object closed) for an object of another
  // class, 3 for a kind outside 1..14.
  Status getTable(int kind, DbObjectFacade** out, int mode);
  Status blockTable(DbObjectFacade** out, int mode) { return getTable(kBlockTableKind, out, mode); }
  Status layerTable(DbObjectFacade** out, int mode) { return getTable(kLayerTableKind, out, mode); }
  Status textStyleTable(DbObjectFacade** out, int mode) { return getTable(kTextStyleTableKind, out, mode); }
  Status fontFileTable(DbObjectFacade** out, int mode) { return getTable(kFontFileTableKind, out, mode); }
  Status linetypeTable(DbObjectFacade** out, int mode) { return getTable(kLinetypeTableKind, out, mode); }
  Status viewTable(DbObjectFacade** out, int mode) { return getTable(kViewTableKind, out, mode); }
  Status coordinateSystemTable(DbObjectFacade** out, int mode) {
    return getTable(kCoordinateSystemTableKind, out, mode);
  }
  Status viewportConfigTable(DbObjectFacade** out, int mode) {
    return getTable(kViewportConfigTableKind, out, mode);
  }
  Status appNameTable(DbObjectFacade** out, int mode) { return getTable(kAppNameTableKind, out, mode); }
  Status dimensionStyleTable(DbObjectFacade** out, int mode) {
    return getTable(kDimensionStyleTableKind, out, mode);
  }
  Status viewportEntryTable(DbObjectFacade** out, int mode) {
    return getTable(kViewportEntryTableKind, out, mode);
  }
  Status groupDictionary(DbObjectFacade** out, int mode) { return getTable(kGroupDictionaryKind, out, mode); }
  Status multiLineStyleDictionary(DbObjectFacade** out, int mode) {
    return getTable(kMultiLineStyleDictionaryKind, out, mode);
  }
  Status mainDictionary(DbObjectFacade** out, int mode) { return getTable(kMainDictionaryKind, out, mode); }
  // The id of the record at an index of a table (kind 1..11, opened for read and closed again):
  // the open failure, or the table's answer (24 outside its records).
  Status recordIdAt(int kind, int index, ObjectId* out);
  // The kept id of a kind (null outside 1..14).
  ObjectId tableId(int kind) const;
  // Stores the id through the header's table-id setter (15 is not answered for the null id,
  // which clears the kind): 0; 3 for a kind outside 1..14; 35 for an id of another database.
  Status setTableId(int kind, ObjectId id);

  // ---- Header variables --------------------------------------------------------------------

  HeaderVariables* headerVariables() { return &header_; }
  const HeaderVariables* headerVariables() const { return &header_; }
  // Forwarders to the header of the same meaning.
  int16_t currentColour() const { return header_.currentColour(); }
  ObjectId* currentLayerId(ObjectId* out) const {
    header_.currentLayerId(out);
    return out;
  }
  ObjectId* currentTextStyleId(ObjectId* out) const {
    header_.currentTextStyleId(out);
    return out;
  }
  ObjectId* currentLinetypeId(ObjectId* out) const {
    header_.currentLinetypeId(out);
    return out;
  }
  // The three fixed linetype records by index (0 by layer, 1 by block, 2 continuous), looked up
  // by name once and remembered; null while the linetype table does not hold them.
  ObjectId standardLinetypeId(int index) {
    // Found once and kept: every entity read asks for them.
    if (index >= 0 && index <= 2 && !standardLinetypes_[index].isNull()) [[likely]]
      return standardLinetypes_[index];
    return findStandardLinetypeId(index);
  }

  // ---- Class registry ----------------------------------------------------------------------

  ClassNameRegistry* classRegistry() const { return classRegistry_; }
  // Forward to the registry; null or 0 when the database has none.
  RuntimeString* recordNameOf(ClassDescriptor* descriptor) const;
  ClassDescriptor* descriptorOf(int32_t number) const;
  ClassNameEntry* classEntryByName(const char* recordName) const;
  int32_t classNumberOf(ClassDescriptor* descriptor) const;

  // ---- Chain of databases ------------------------------------------------------------------

  // Hangs a database at the end of the chain that starts here; a database already in the chain,
  // or this database's own facade, is asserted and not linked.
  void appendToChain(DatabaseFacade* database);
  DatabaseFacade* nextInChain() const { return nextDatabase_; }
  void clearChainLink() { nextDatabase_ = nullptr; }

  // ---- Undo and notifications --------------------------------------------------------------

  void setUndoRecording(int value) { undoRecording_ = value; }
  int undoRecording() const { return undoRecording_; }
  void suspendNotifications() { notificationsSuspended_ = 1; }
  void resumeNotifications() { notificationsSuspended_ = 0; }
  int notificationsSuspended() const { return notificationsSuspended_; }

  // Observers: 0, 6 out of memory, 22 (remove) not kept, 30 when the database has no keeper.
  Status addObserver(RuntimeObject* observer);
  Status removeObserver(RuntimeObject* observer);
  // Over the database's keeper, or the default keeper when it has none; null when out of
  // memory.
  DatabaseObserverIterator* newObserverIterator() const;
  void deleteObserverIterator(DatabaseObserverIterator* iterator) const;
  DatabaseObserverService* observerService() const { return observerService_; }
  // 1 when the database events reach an observer (its keeper, or the default one, holds any).
  int hasObservers() const;
  // The database events; nothing while notifications are suspended (and, for the first, while
  // the database has no keeper). Observers not of the database-observer class are passed over.
  void broadcast1(intptr_t value);
  void broadcast2(intptr_t value);
  void broadcast3(intptr_t value, intptr_t value2);
  // The object notices (DatabaseObserver::onObjectAdded and the others); nothing while
  // notifications are suspended.
  void objectAdded(const DbObjectFacade* object);
  void objectModified(const DbObjectFacade* object);
  void objectEraseToggled(const DbObjectFacade* object, int erased);

  // ---- Operations named by their place -----------------------------------------------------
  // The facade forwards its operations of these names here. The formats and file operations
  // they stand for are not available in this program yet; each gives its fixed answer and
  // changes nothing else (provisional: they get their work when the formats come).

  // Keep a new string of the name as the database's file name (null for a null name or when
  // memory is short) and answer 74: the database is not read.
  Status readFileFormA(const char* name);
  Status readFileFormB(const char* name);
  // 74, nothing done.
  Status fileOperationA(intptr_t first, intptr_t second, intptr_t third);
  Status fileOperationB(intptr_t first, intptr_t second);
  Status fileOperationC(intptr_t argument);
  Status fileOperationD(intptr_t argument);
  Status fileOperationE(intptr_t argument);
  Status fileOperationF(intptr_t argument);
  // 3 for a zero argument; otherwise the file routine's answer for this database and the
  // argument, 74 when there is no file routine.
  Status fileOperationG(intptr_t argument);
  // 0, nothing done.
  Status fileOperationH(intptr_t argument);
  Status fileOperationI(intptr_t argument);
  Status settingQueryC(intptr_t argument);
  // 1, nothing done.
  Status settingQuery(intptr_t argument);
  Status settingQueryB(intptr_t argument);
  // Nothing done.
  void settingOperation(intptr_t argument);
  void pagingOperation(intptr_t argument);
  // The word routine with the two words in reverse order: 0 when it reports
  // kWordRoutineDone, else 22 (also when there is no word routine).
  Status mergeOperationA(intptr_t first, intptr_t second);
  Status mergeOperationB(intptr_t first, intptr_t second);

  // ---- Drawing files -----------------------------------------------------------------------
  // The file: the section directory, the header variables (section 0), the class section (1),
  // a reserved block of kReservedBlockSize zero bytes, the object records, the object map (2),
  // the free-space state (3), further sections carried through unchanged, the closing block (the
  // directory's framed section once more), then either the end sentinel and its complement
  // (full save) or the preview section (partial save).

  // Opens a drawing file into this database, which must not be set up yet: 0, or 74 for every
  // failure (no mode, the file cannot be opened, reading failed). The name is kept in any case.
  // A file of an older format prints the conversion notice and answers 74 until the core's
  // converting loader exists.
  Status openFile(const char* name, int repair, const char* mode);
  // Reads the directory, the object map (every object becomes not yet loaded, read on first
  // use), the header variables, the free-space state and the class section, checks the closing
  // block, and adds a new font-file table. On success the database owns the serializer (made by
  // new_runtime_object, with its stream, which it closes when it lets go) and objects load from
  // it; otherwise it answers the first failing status (6 out of memory, 3 for a database already
  // set up, a reader's status), takes nothing, stays without a file and refuses to be saved.
  Status readFromFile(Serializer* serializer);
  // The entry for damaged files: reads what can be read and rebuilds or leaves out the rest, then
  // lets the file go. A first directory that cannot be read is replaced by the closing block; a
  // closing block or file end that does not match, a damaged free-space state, header or class
  // section are noticed and passed over; a damaged object map is completed from the records
  // themselves; a handle seed not above the file's handles is moved above them; every object is
  // read, and one that cannot be read is left out (its id erased, naming no object); a table whose
  // id was lost is found again among the objects. Each rebuilt part prints a notice
  // (partsRepaired), and so does the number of objects left out (objectsLost). 0 with a detached,
  // saveable database; the status of a drawing without a readable directory, header, class or
  // object-map place (the database then refuses to be saved).
  Status readWithRepair(Serializer* serializer);
  int partsRepaired() const { return repairedParts_; }
  // Table records the last repair reading made again under the ids of lost ones.
  int recordsRebuilt() const { return rebuiltRecords_; }
  int objectsLost() const { return lostObjects_; }
  // Loads every object not yet loaded, the preview and the further sections, lets go the block
  // records of referenced drawings that g_block_record_dropped_at_detach names (erased), then
  // lets the file go: 0, 68 without a file, or the first load failure (the file then stays
  // attached).
  Status detachFromFile();
  // Writes the database into the target from position 0. With full every object of the handle
  // table is written and the end sentinel pair closes the file; otherwise only the objects that
  // the header variables reach, directly or through other records, and the preview. Erased
  // objects and the font-file table are not written, a forwarded id once under its final entry.
  // An object that another opening holds for write fails the save with 83 and stays as it is.
  // An object whose record could not be read from the file read is written from that record,
  // unchanged; when the record cannot even be framed the save is refused with the status of its
  // read. A partial save that wrote such a record (or a kept record of a class that cannot be
  // built), whose references it cannot follow, writes every other object as well.
  // The first failing status, else the status of the last close.
  Status saveToFile(Serializer* target, int full);
  // Saves to a new file beside path and renames it over path only when the save succeeded
  // (replace_file_safely), so a failed save leaves the file as it was. With a backup name the
  // old file is kept under it. 74 when the new file cannot be made, given the old permissions,
  // backed up or renamed; 53 when its data could not be put on disk (or, after the rename, the
  // directory); a failure of saveToFile as it is. outcome (may be null) tells the step and the
  // system's error number.
  Status saveToPath(const char* path, int full, const char* backup = nullptr, ReplaceOutcome* outcome = nullptr);
  // Updates the drawing's own file: its copy beside it gets the rewritten header and class
  // sections, a new record for each object changed since the last save (and for the neighbours
  // of a changed entity in its owner's chain), a new object map, free-space state and closing
  // sections, and is renamed over path (kept under backup when given), so that a failure
  // leaves the file as it was. 69 when a full save must be taken instead: path is not the file
  // this database was read from or saved to last, that file changed on disk since, an undo went
  // incremental_save_percent is 0 or less or below the file's garbage
  // percentage, more than a quarter of the objects (or more than 25000) changed or the object
  // count changed by more than a quarter, the header sections outgrew their place, or an earlier
  // save failed. Another failure is handed on as saveToPath does, and the next save is full.
  Status saveIncremental(const char* path, const char* backup = nullptr, ReplaceOutcome* outcome = nullptr);
  // The incremental save's writing into the new file, a copy of path (see saveIncremental).
  Status writeIncremental(Stream* target, const char* path);
  // Keeps the records of referenced drawings that this drawing holds (run by a save when the
  // header's reference-tables flag is set): walks the linetype and then the layer table; a
  // dependent record of another database is cloned into the table through
  // g_referenced_record_cloner (74 when none is installed), a dependent record of this database
  // is marked modified and, for a linetype, mapped to itself. The first failure (the clone is
  // then abandoned), else the status of the last close.
  Status retainReferencedRecords();
  // While a save writes the file: 1 when the id entry is left out of it (a table record that
  // g_records_left_out_at_save named, or an object it owns).
  int leftOutOfSave(IdEntry* entry) const;
  // The drawing file's name; null until a file is opened.
  const char* fileName() const;
  Serializer* loadSerializer() const { return loadSerializer_; }
  // Until readFromFile, objects loaded from the drawing file on demand read a copy of the whole
  // file in memory (one read of the file instead of a seek and a read call for each record): for
  // a step that loads most objects in turn, as filing a drawing just opened does. False, with
  // the file read as before, when no file is attached or the copy cannot be made; true also when
  // the copy is read already.
  bool readFromFileImage();
  // The file itself again; the copy is freed. Nothing when no copy is read.
  void readFromFile();
  bool readsFileImage() const { return fileBesideImage_ != nullptr; }
  SectionDirectory* sectionDirectory() const { return directory_; }
  SectionList* sectionList() const { return sectionList_; }
  FreeSpace* freeSpace() const { return freeSpace_; }
  PreviewSection* preview() const { return preview_; }
  // The status of a failed read (the database then cannot be saved); 0 otherwise.
  Status readFailure() const { return readFailure_; }

  // The last application records that extended data found by name: the record's id entry and
  // the length of its name. Extended data looks its application up for every group it sets; a
  // slot of the asked name's length is checked against the record itself before it is used
  // (resident, not erased, still of that name), so that a change of the table never gives a
  // wrong record.
  struct ApplicationNameSlot {
    IdEntry* entry = nullptr;
    size_t length = 0;
  };
  static constexpr int kApplicationNameSlots = 4;
  ApplicationNameSlot* applicationNameSlots() { return applicationNames_; }
  // The slot a new look-up takes, in turn.
  ApplicationNameSlot& nextApplicationNameSlot() {
    applicationNameNext_ = (applicationNameNext_ + 1) % kApplicationNameSlots;
    return applicationNames_[applicationNameNext_];
  }

 private:
  ApplicationNameSlot applicationNames_[kApplicationNameSlots];
  int applicationNameNext_ = 0;
  Status readSections(Serializer* serializer);
  Status readSectionsRepairing(Serializer* serializer);
  // Finds the tables and the main dictionary whose ids the header lost.
  // The tables and dictionaries the header lost, taken from the file's table-handle block where
  // it names an object of the right class; the handle seed raised to the block's.
  void repairFromTableHandleBlock(Serializer* serializer);
  void repairTableIds();
  // Table records whose own records were lost are made again under their ids: the standard
  // ones by their standard names, others by a name from their handle; the count made.
  int rebuildLostTableRecords(std::unordered_set<IdEntry*>* lost);
  Status checkClosingBlock(Serializer* serializer);
  Status checkFileEnd(Serializer* serializer);
  Status addFontFileTable();
  // Loads every object still in the file: 0 or the first failure.
  Status loadRemainingObjects();
  // The same, with the objects' memory taken as it comes.
  Status loadEveryRemainingObject();
  // Writes one object's record (or a kept record of a class that cannot be built) and lists it
  // in the changed handles; collects the ids it refers to when collect is given.
  Status writeObject(IdEntry* id, Serializer* out, ChangedHandleList* changed, ReferenceCollector* collect,
                     Status* lastClose);
  Status writeFile(Serializer* target, int full);
  // The directory's further sections loaded, then the header variables and the class section
  // written from the directory's end (sections 0 and 1): the first failure.
  Status writeFrontSections(Serializer* out);
  // From the object map of the list on: the map, the free-space state, the further sections, the
  // closing block and the table handles, then the end sentinels (full) or the preview, and the
  // directory at position 0.
  Status writeClosingSections(Serializer* target, ChangedHandleList* changed, int full, uint32_t objectStart);
  // Remembers path as the file on disk that holds exactly this database, with its identity
  // (asked of the stream opened on it when one is given).
  void rememberSavedFile(const char* path, Stream* opened = nullptr);
  // Deletes the load serializer and closes its stream.
  void releaseLoadSerializer();
  // Erases the block records that detaching lets go.
  void dropReferencedBlockRecords();
  // Asks g_records_left_out_at_save which table records the save leaves out and gathers them
  // with what they own (a block's markers and entities, and what those own) into
  // leftOutAtSave_: the count.
  size_t gatherLeftOutAtSave();

 private:
  // The three walks of destruction over the handle table.
  void destroyObjects();
  // Replaces the file name by a new string of name (null for null or when memory is short).
  void keepFileName(const char* name);

  DatabaseFacade* facade_;
  RuntimeString* fileName_ = nullptr;
  Serializer* loadSerializer_ = nullptr;
  Serializer* fileBesideImage_ = nullptr;  // the file's serializer while its copy is read
  SectionDirectory* directory_ = nullptr;
  SectionList* sectionList_ = nullptr;
  FreeSpace* freeSpace_ = nullptr;
  PreviewSection* preview_ = nullptr;
  Status readFailure_ = StatusOk;
  // Set by a save that wrote a record it could not follow the references of (a kept record, or
  // one copied from the file read because it could not be read).
  int opaqueRecords_ = 0;
  // The id entries the running save leaves out (gatherLeftOutAtSave); empty outside a save.
  std::unordered_set<IdEntry*> leftOutAtSave_;
  // Set when an incremental save found records to leave out and gave way to the full save, which
  // then takes them over instead of asking again.
  int leftOutGathered_ = 0;
  // What the last repair reading rebuilt and left out.
  int repairedParts_ = 0;
  int lostObjects_ = 0;
  int rebuiltRecords_ = 0;
  // The progress display of the save that runs; null outside a save.
  ProgressCounter* progress_ = nullptr;
  ObjectId standardLinetypes_[3];
  // standardLinetypeId past its kept ids: the linetype table's entry of that name, then kept.
  ObjectId findStandardLinetypeId(int index);
  HeaderVariables header_;
  HandleTable* handleTable_ = nullptr;
  ClassNameRegistry* classRegistry_ = nullptr;
  DatabaseHolder* serviceLink_ = nullptr;
  DatabaseObserverService* observerService_ = nullptr;
  DatabaseFacade* nextDatabase_ = nullptr;
  int32_t notificationsSuspended_ = 0;
  int32_t undoRecording_ = 0;
  // The file on disk that holds exactly this database (empty when none), with the identity it
  // had then (device, inode, size, change time), and whether the next save must be full.
  std::string savedFile_;
  int64_t savedIdentity_[4] = {0, 0, 0, 0};
  int fullSaveNext_ = 0;
  Handle64 savedHandleSeed_;
};

// The implementation of a database facade; null for null. Inline: every entity read asks it.
inline DatabaseImpl* database_impl_of(const DatabaseFacade* database) {
  return database ? static_cast<DatabaseImpl*>(database->heldImpl()) : nullptr;
}

// Objects of the database load from the copy of its drawing file in memory while the scope
// lives (DatabaseImpl::readFromFileImage), and the objects built meanwhile are cut from one arena
// sized from the object map's count, as at a full load (none under a memory budget); the file is
// read again after and the arena takes no more blocks. A scope inside another leaves both to the
// outer one.
class FileImageReading {
 public:
  explicit FileImageReading(DatabaseImpl* database);
  ~FileImageReading();
  FileImageReading(const FileImageReading&) = delete;
  FileImageReading& operator=(const FileImageReading&) = delete;

 private:
  DatabaseImpl* database_;
  MemoryArena* arena_ = nullptr;
  MemoryArena* previous_arena_ = nullptr;
};

}  // namespace tracery
