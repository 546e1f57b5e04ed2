#include "model/objects/database_impl.h"

#include <cstring>
#include <new>
#include <vector>

#include "model/values/colour_value.h"
#include "api/facade.h"
#include "model/objects/current_database.h"
#include "model/objects/group.h"
#include "foundation/entity_record.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/class_name_registry.h"
#include "model/file_layout/file_free_space.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_heap.h"
#include "model/file_layout/object_map.h"
#include "model/objects/object_records.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"
#include "model/objects/preview_section.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"

namespace tracery {

const char* const kInitialHandleSeedText = "1";
const char* const kDatabaseObserverServiceName = "DatabaseObserverService";
const char* const kDatabaseWordRoutineName = "DatabaseWordRoutine";
const char* const kDatabaseFileRoutineName = "DatabaseFileRoutine";

namespace {

RuntimeClass* g_database_observer_class = nullptr;
RuntimeClass* g_observer_service_maker_class = nullptr;
DatabaseObserverService* g_default_observer_service = nullptr;
DatabaseObserverServiceMaker* g_standard_maker = nullptr;

RuntimeClass* database_observer_class() {
  if (!g_database_observer_class)
    g_database_observer_class = register_runtime_class("DatabaseObserver", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return g_database_observer_class;
}

RuntimeClass* observer_service_maker_class() {
  if (!g_observer_service_maker_class)
    g_observer_service_maker_class =
        register_runtime_class("DatabaseObserverServiceMaker", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return g_observer_service_maker_class;
}

RuntimeClass* g_word_routine_class = nullptr;
RuntimeClass* g_file_routine_class = nullptr;

RuntimeClass* word_routine_class() {
  if (!g_word_routine_class)
    g_word_routine_class = register_runtime_class("DatabaseWordRoutine", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return g_word_routine_class;
}

RuntimeClass* file_routine_class() {
  if (!g_file_routine_class)
    g_file_routine_class = register_runtime_class("DatabaseFileRoutine", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return g_file_routine_class;
}

RuntimeDictionary* service_dictionary() {
  auto* dictionary = dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
  if (!dictionary || !dictionary->isA() || !dictionary->isA()->isDerivedFrom(dictionary_class_descriptor()))
    return nullptr;
  return dictionary;
}

DatabaseImpl* impl_for_hooks(DatabaseFacade* database) {
  return database ? database_impl_of(database) : nullptr;
}

// Objects record undo only while their database's switch is on; an object whose entry belongs
// to no DatabaseImpl records as before.
int database_records_undo(DatabaseFacade* database) {
  DatabaseImpl* impl = impl_for_hooks(database);
  return impl ? impl->undoRecording() : 1;
}

int database_notifications_suspended(DatabaseFacade* database) {
  DatabaseImpl* impl = impl_for_hooks(database);
  return impl ? impl->notificationsSuspended() : 0;
}

int valid_kind(int kind) { return kind >= 1 && kind <= kDatabaseIdKinds; }

}  // namespace

ClassDescriptor* database_table_class(int kind) {
  switch (kind) {
    case kBlockTableKind: return g_block_table_class_desc;
    case kLayerTableKind: return g_layer_table_class_desc;
    case kTextStyleTableKind: return g_text_style_table_class_desc;
    case kFontFileTableKind: return g_font_file_table_class_desc;
    case kLinetypeTableKind: return g_linetype_table_class_desc;
    case kViewTableKind: return g_view_table_class_desc;
    case kCoordinateSystemTableKind: return g_coordinate_system_table_class_desc;
    case kViewportConfigTableKind: return g_viewport_config_table_class_desc;
    case kAppNameTableKind: return g_app_name_table_class_desc;
    case kDimensionStyleTableKind: return g_dimension_style_table_class_desc;
    case kViewportEntryTableKind: return g_viewport_entity_table_class_desc;
    case kGroupDictionaryKind:
    case kMultiLineStyleDictionaryKind:
    case kMainDictionaryKind: return g_dictionary_class_desc;
    default: return nullptr;
  }
}

// ---- Observers ----------------------------------------------------------------------------

RuntimeClass* DatabaseObserver::isA() const { return database_observer_class(); }
void DatabaseObserver::onDatabaseEvent1(DatabaseFacade*, intptr_t) {}
void DatabaseObserver::onDatabaseEvent2(DatabaseFacade*, intptr_t) {}
void DatabaseObserver::onDatabaseEvent3(DatabaseFacade*, intptr_t, intptr_t) {}
void DatabaseObserver::onObjectAdded(DatabaseFacade*, const DbObjectFacade*) {}
void DatabaseObserver::onObjectModified(DatabaseFacade*, const DbObjectFacade*) {}
void DatabaseObserver::onObjectErased(DatabaseFacade*, const DbObjectFacade*, int) {}

DatabaseObserverIterator::DatabaseObserverIterator(RuntimeObject* const* items, int count)
    : items_(nullptr), count_(0) {
  if (count <= 0 || !items) return;
  items_ = static_cast<RuntimeObject**>(mem_alloc(sizeof(RuntimeObject*) * static_cast<size_t>(count)));
  if (!items_) return;  // an empty walk
  std::memcpy(items_, items, sizeof(RuntimeObject*) * static_cast<size_t>(count));
  count_ = count;
}

DatabaseObserverIterator::~DatabaseObserverIterator() { mem_free(items_); }

DatabaseObserverService::~DatabaseObserverService() { mem_free(items_); }

Status DatabaseObserverService::add(RuntimeObject* observer) {
  if (!observer) return StatusMissingArgument;
  for (int i = 0; i < count_; ++i)
    if (items_[i] == observer) return StatusOk;
  if (count_ == capacity_) {
    const int capacity = capacity_ ? capacity_ * 2 : 4;
    auto* grown = static_cast<RuntimeObject**>(mem_alloc(sizeof(RuntimeObject*) * static_cast<size_t>(capacity)));
    if (!grown) return StatusOutOfMemory;
    if (count_) std::memcpy(grown, items_, sizeof(RuntimeObject*) * static_cast<size_t>(count_));
    mem_free(items_);
    items_ = grown;
    capacity_ = capacity;
  }
  items_[count_++] = observer;
  return StatusOk;
}

Status DatabaseObserverService::remove(RuntimeObject* observer) {
  for (int i = 0; i < count_; ++i) {
    if (items_[i] != observer) continue;
    std::memmove(items_ + i, items_ + i + 1, sizeof(RuntimeObject*) * static_cast<size_t>(count_ - i - 1));
    --count_;
    return StatusOk;
  }
  return StatusKeyNotFound;
}

DatabaseObserverIterator* DatabaseObserverService::newIterator() const {
  return new_runtime_object<DatabaseObserverIterator>(items_, count_);
}

RuntimeClass* DatabaseObserverServiceMaker::isA() const { return observer_service_maker_class(); }

DatabaseObserverService* DatabaseObserverServiceMaker::make(DatabaseFacade*) {
  return new_runtime_object<DatabaseObserverService>();
}

DatabaseObserverService* default_database_observer_service() {
  if (!g_default_observer_service) g_default_observer_service = new_runtime_object<DatabaseObserverService>();
  return g_default_observer_service;
}

void ensure_database_observer_service() {
  RuntimeDictionary* services = service_dictionary();
  if (!services || services->lookup(kDatabaseObserverServiceName)) return;
  if (!g_standard_maker) g_standard_maker = new_runtime_object<DatabaseObserverServiceMaker>();
  if (g_standard_maker) services->enter(kDatabaseObserverServiceName, g_standard_maker, 0);
}

void reset_database_impl_state() {
  if (RuntimeDictionary* services = service_dictionary())
    if (g_standard_maker && services->lookup(kDatabaseObserverServiceName) == g_standard_maker)
      services->remove(kDatabaseObserverServiceName);
  delete_runtime_object(g_standard_maker);
  g_standard_maker = nullptr;
  delete_runtime_object(g_default_observer_service);
  g_default_observer_service = nullptr;
  g_drawing_progress = nullptr;
  g_block_record_dropped_at_detach = nullptr;
  g_referenced_record_cloner = nullptr;
  g_records_left_out_at_save = nullptr;
  g_core_header_store = nullptr;
  g_view_layout_store = nullptr;
}
TR_REGISTER_STATE_RESET(reset_database_impl_state, kResetRankDataModel + 6)

// ---- Construction and destruction ---------------------------------------------------------

DatabaseImpl::DatabaseImpl(DatabaseFacade* facade) : facade_(facade), header_(this) {
  TR_ASSERT(facade);
  // Copies of records keyed by their ids read again: a new database may reuse freed entries.
  note_table_change();
  start_object_paging();  // once per process: the first database turns paging on
  header_.setHandleSeed(Handle64(kInitialHandleSeedText));
  header_.handleSeed(&savedHandleSeed_);

  classRegistry_ = new (std::nothrow) ClassNameRegistry();
  if (classRegistry_) classRegistry_->registerBuiltInClasses();

  serviceLink_ = new_runtime_object<DatabaseHolder>(facade);
  directory_ = new_runtime_object<SectionDirectory>(0);
  preview_ = new (std::nothrow) PreviewSection();
  freeSpace_ = new (std::nothrow) FreeSpace(nullptr, nullptr);
  sectionList_ = new (std::nothrow) SectionList(nullptr, 0);

  ensure_database_observer_service();
  if (RuntimeDictionary* services = service_dictionary()) {
    RuntimeObject* entry = services->lookup(kDatabaseObserverServiceName);
    auto* maker = static_cast<DatabaseObserverServiceMaker*>(kind_cast(entry, observer_service_maker_class()));
    if (maker && entry->isA()) observerService_ = maker->make(facade);
  }

  // Installed by every database; idempotent.
  g_database_hooks.recording = database_records_undo;
  g_database_hooks.notifications_suspended = database_notifications_suspended;
}

DatabaseImpl::~DatabaseImpl() {
  note_table_change();
  if (facade_ && g_database_hooks.ending) g_database_hooks.ending(facade_);
  // The core may hold nothing of the current database when it goes; its cached pointers and
  // its undo journal (before-images of this database's objects) go with it.
  if (facade_ && facade_ == current_database()) TR_ASSERT(!g_current_entity.object);
  // Groups let go of their members while every object still exists.
  if (facade_ && handleTable_) empty_groups_of_database(facade_);
  if (facade_ && facade_ == current_database()) {
    clear_current_database_cache();
    // The journals of the drawing end with it: both files go and the journal is ready for the
    // next drawing (recording all, redo blocked).
    close_undo_journal();
  }
  destroyObjects();
  // Objects not loaded are gone with the handle table; only then does the file go.
  releaseLoadSerializer();
  delete handleTable_;
  handleTable_ = nullptr;
  delete_runtime_object(directory_);
  directory_ = nullptr;
  delete preview_;
  preview_ = nullptr;
  delete freeSpace_;
  freeSpace_ = nullptr;
  delete sectionList_;
  sectionList_ = nullptr;
  delete classRegistry_;
  classRegistry_ = nullptr;
  delete_runtime_object(serviceLink_);
  serviceLink_ = nullptr;
  delete_runtime_object(fileName_);
  fileName_ = nullptr;
  delete_runtime_object(observerService_);
  observerService_ = nullptr;
}

void DatabaseImpl::destroyObjects() {
  if (!handleTable_) return;
  // Objects with observers are opened and closed once more while the whole database still
  // exists, so that what they tell their observers can reach any other object.
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & kIdForwarded) || !(entry->flags & kIdHasObservers)) continue;
    if (!(entry->flags & kIdResident) || !entry->target) continue;
    DbObjectFacade* object = nullptr;
    if (open_by_id(entry, &object, 0, 1, 1) != StatusOk || !object) continue;
    TR_ASSERT(object->database() == facade_);
    object->close();
  }
  // Forwardings go back before any object goes, so that each object is deleted once, through
  // its own entry.
  unforwardAll();
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* last = final_id_entry(it.current());
    if (!last || !(last->flags & kIdResident) || !last->target) continue;
    auto* object = static_cast<DbObjectFacade*>(last->target);
    if (PersistentObject* impl = persistent_impl_of(object)) {
      if (impl->idEntry()) impl->detachIdEntry();
    }
    last->target = nullptr;
    delete_runtime_object(object);
  }
  // Page images and kept records of the database's objects would otherwise outlive their
  // entries (and be found again under a later entry at the same address).
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry) continue;
    drop_kept_record(entry);
    if (!(entry->flags & kIdForwarded)) discard_paged_image(entry);
  }
}

// ---- Set-up -------------------------------------------------------------------------------

Status DatabaseImpl::setUp(int flag) {
  TR_ASSERT(!handleTable_);
  if (!handleTable_) {
    handleTable_ = new (std::nothrow) HandleTable(facade_);
    if (!handleTable_) return StatusOutOfMemory;
  }
  return setUpContents(flag);
}

// ---- Objects and handles ------------------------------------------------------------------

Status DatabaseImpl::addObjectWithHandle(IdEntry** out, DbObjectFacade* object, const Handle64& handle) {
  IdEntry* entry = nullptr;
  Status status;
  if (object) {
    PersistentObject* impl = persistent_impl_of(object);
    if (!impl) return StatusNullObject;
    // An object alone: a run of one, whose class the registry is asked of.
    const ClassDescriptor* numbered = nullptr;
    status = addRunObjectWithHandle(&numbered, &entry, impl, object->isA(), handle);
  } else {
    status = takeFreeEntry(&entry, handle);
  }
  if (status == StatusOk && out) *out = entry;
  return status;
}

void DatabaseImpl::numberRunClass(const ClassDescriptor** numbered, ClassDescriptor* cls) {
  if (classRegistry_ && cls && cls->recordName() && classRegistry_->numberOf(cls) == 0)
    classRegistry_->addClassWithNextNumber(cls);
  *numbered = cls;
}

Handle64* DatabaseImpl::nextHandle(Handle64* out) {
  Handle64 seed;
  header_.handleSeed(&seed);
  seed.postIncrement(*out);
  header_.setHandleSeed(seed);
  return out;
}

Handle64* DatabaseImpl::handleSeed(Handle64* out) const {
  header_.handleSeed(out);
  return out;
}

void DatabaseImpl::setHandleSeed(const Handle64& seed) { header_.setHandleSeed(seed); }

Status DatabaseImpl::addObject(ObjectId* out, DbObjectFacade* object) {
  if (out) *out = kNullId;
  if (!object) return StatusMissingArgument;
  Handle64 handle;
  nextHandle(&handle);
  IdEntry* entry = nullptr;
  Status status = addObjectWithHandle(&entry, object, handle);
  if (out) *out = status == StatusOk ? ObjectId(entry) : kNullId;
  return status;
}

Status DatabaseImpl::addObject(DbObjectFacade* object) { return addObject(nullptr, object); }

Status DatabaseImpl::reserveNextHandles(size_t count, IdEntry** out) {
  if (count == 0) return StatusOk;
  if (!handleTable_) return StatusNoDatabase;
  if (count > static_cast<size_t>(INT32_MAX)) return StatusOutOfMemory;
  // The handles the seed gives one after another (a value of 64 bits, wrapping at its top).
  Handle64 seed;
  header_.handleSeed(&seed);
  const uint64_t first = (static_cast<uint64_t>(seed.highWord()) << 32) | seed.lowWord();
  std::vector<uint64_t> handles(count);
  for (size_t i = 0; i < count; ++i) handles[i] = first + i;
  int32_t done = 0;
  const Status status = handleTable_->find_or_add_each(handles.data(), static_cast<int32_t>(count), out, &done);
  if (status != StatusOk) return status;
  for (size_t i = 0; i < count; ++i) {
    IdEntry* last = final_id_entry(out[i]);
    if (!last) return StatusNullId;
    if (!(last->flags & kIdResident) || last->target) return StatusHandleInUse;
  }
  const uint64_t next = first + count;
  header_.setHandleSeed(Handle64(static_cast<uint32_t>(next >> 32), static_cast<uint32_t>(next)));
  return StatusOk;
}

Status DatabaseImpl::addObjectToEntry(IdEntry* entry, DbObjectFacade* object) {
  PersistentObject* impl = object ? persistent_impl_of(object) : nullptr;
  if (!impl) return StatusNullObject;
  if (impl->idEntry()) return StatusAlreadyHasExtension;
  IdEntry* last = final_id_entry(entry);
  if (!last) return StatusNullId;
  if (!(last->flags & kIdResident) || last->target) return StatusHandleInUse;
  if (impl->isWriteEnabled() && impl->transactionHeld()) impl->beginModify(0, 0, 64);
  impl->attachIdEntry(entry);
  // The first object of a class without a number gives the class the next one, so that its
  // records can be filed.
  ClassDescriptor* cls = object->isA();
  if (classRegistry_ && cls && cls->recordName() && classRegistry_->numberOf(cls) == 0)
    classRegistry_->addClassWithNextNumber(cls);
  return StatusOk;
}

Status DatabaseImpl::newId(IdEntry** out) {
  Handle64 handle;
  nextHandle(&handle);
  return addObjectWithHandle(out, nullptr, handle);
}

Status DatabaseImpl::findId(IdEntry** out, int create, const Handle64& handle) {
  if (!handleTable_) {
    if (out) *out = nullptr;
    return StatusNoDatabase;
  }
  if (create) {
    IdEntry* entry = nullptr;
    Status status = handleTable_->find_or_add(&entry, handle);
    if (out) *out = entry;
    return status;
  }
  IdEntry* entry = handleTable_->find(handle);
  if (out) *out = entry;
  return entry ? StatusOk : StatusHandleMismatch;
}

Status DatabaseImpl::detachObjectOfHandle(const Handle64& handle) {
  IdEntry* entry = handleTable_ ? handleTable_->find(handle) : nullptr;
  if (!entry) return StatusHandleMismatch;
  IdEntry* last = final_id_entry(entry);
  if (!last || !(last->flags & kIdResident) || !last->target) return StatusNullObject;
  PersistentObject* impl = persistent_impl_of(static_cast<DbObjectFacade*>(last->target));
  if (!impl) return StatusNullObject;
  TR_ASSERT(impl->finalIdEntry() == last);
  impl->detachIdEntry();
  return StatusOk;
}

int DatabaseImpl::hasHandle(const Handle64& handle) const {
  return handleTable_ && handleTable_->find(handle) ? 1 : 0;
}

int DatabaseImpl::handlesUnchanged() const {
  Handle64 seed;
  header_.handleSeed(&seed);
  return seed.equals(savedHandleSeed_);
}

void DatabaseImpl::markHandlesUnchanged() { header_.handleSeed(&savedHandleSeed_); }

void DatabaseImpl::unforwardAll() {
  if (!handleTable_) return;
  for (HandleTableIterator it(handleTable_); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || !(entry->flags & kIdForwarded)) continue;
    forward_id(entry, nullptr, 0);
    // Taking the forwarding back clears only the bit; the target still names the other entry,
    // which would pass for an object of this one. It becomes an entry without an object.
    entry->target = nullptr;
    entry->flags |= kIdResident;
  }
}

// ---- Tables and dictionaries --------------------------------------------------------------

Status DatabaseImpl::getTable(int kind, DbObjectFacade** out, int mode) {
  if (!out) return StatusMissingArgument;
  if (!valid_kind(kind)) {
    *out = nullptr;
    return StatusInvalidInput;
  }
  Status status = open_object(out, header_.tableIdOfKind(kind), mode, 0);
  if (status != StatusOk) return status;
  ClassDescriptor* expected = database_table_class(kind);
  if (!*out || !expected || !is_kind_of(*out, expected) || !(*out)->isA()) {
    DbObjectFacade* object = *out;
    *out = nullptr;
    if (object) {
      Status closed = object->close();
      if (closed != StatusOk) check_call_result("close()", __FILE__, __LINE__, status_text(closed));
    }
    return StatusUnexpectedClass;
  }
  return StatusOk;
}

Status DatabaseImpl::recordIdAt(int kind, int index, ObjectId* out) {
  if (!out) return StatusMissingArgument;
  *out = kNullId;
  if (kind < kBlockTableKind || kind > kViewportEntryTableKind) return StatusInvalidInput;
  DbObjectFacade* table = nullptr;
  Status status = getTable(kind, &table, 0);
  if (status != StatusOk) return status;
  TableImpl* impl = table_impl_of(table);
  status = impl ? impl->getIdAt(index, out) : StatusUnexpectedClass;
  const Status closed = table->close();
  if (closed != StatusOk) check_call_result("table->close()", __FILE__, __LINE__, status_text(closed));
  return status;
}

ObjectId DatabaseImpl::tableId(int kind) const { return header_.tableIdOfKind(kind); }

Status DatabaseImpl::setTableId(int kind, ObjectId id) {
  if (!valid_kind(kind)) return StatusInvalidInput;
  if (id.isNull()) return header_.storeTableIdOfKind(kind, id);
  return header_.setTableIdOfKind(kind, &id, nullptr);
}

// ---- Class registry -----------------------------------------------------------------------

RuntimeString* DatabaseImpl::recordNameOf(ClassDescriptor* descriptor) const {
  return classRegistry_ ? classRegistry_->recordNameOf(descriptor) : nullptr;
}

ClassDescriptor* DatabaseImpl::descriptorOf(int32_t number) const {
  return classRegistry_ ? classRegistry_->descriptorOf(number) : nullptr;
}

ClassNameEntry* DatabaseImpl::classEntryByName(const char* recordName) const {
  return classRegistry_ && recordName ? classRegistry_->entryByName(recordName) : nullptr;
}

int32_t DatabaseImpl::classNumberOf(ClassDescriptor* descriptor) const {
  return classRegistry_ && descriptor ? classRegistry_->numberOf(descriptor) : 0;
}

// ---- Chain --------------------------------------------------------------------------------

void DatabaseImpl::appendToChain(DatabaseFacade* database) {
  if (!database) return;
  // A database that leads a chain of its own would bring that chain along, and could close a
  // loop; it is refused like one already in this chain.
  DatabaseImpl* added = database_impl_of(database);
  if (added && added->nextDatabase_) {
    report_assertion("database has no chain of its own", __FILE__, __LINE__);
    return;
  }
  DatabaseImpl* link = this;
  for (int guard = 0; link; ++guard) {
    if (link->facade_ == database || guard > 1 << 20) {
      report_assertion("database not already in the chain", __FILE__, __LINE__);
      return;
    }
    DatabaseImpl* next = link->nextDatabase_ ? database_impl_of(link->nextDatabase_) : nullptr;
    if (!next) break;
    link = next;
  }
  link->nextDatabase_ = database;
}

// ---- Observers and broadcasts -------------------------------------------------------------

Status DatabaseImpl::addObserver(RuntimeObject* observer) {
  if (!observerService_) return StatusNotApplicable;
  return observerService_->add(observer);
}

Status DatabaseImpl::removeObserver(RuntimeObject* observer) {
  if (!observerService_) return StatusNotApplicable;
  return observerService_->remove(observer);
}

int DatabaseImpl::hasObservers() const {
  const DatabaseObserverService* service = observerService_ ? observerService_ : g_default_observer_service;
  return service && service->count() != 0 ? 1 : 0;
}

DatabaseObserverIterator* DatabaseImpl::newObserverIterator() const {
  DatabaseObserverService* service = observerService_ ? observerService_ : default_database_observer_service();
  return service ? service->newIterator() : nullptr;
}

void DatabaseImpl::deleteObserverIterator(DatabaseObserverIterator* iterator) const {
  if (iterator) delete_runtime_object(iterator);
}

namespace {

template <class Event>
void broadcast(const DatabaseImpl* database, Event event) {
  // Most databases have no observer: no walk (and no copy of the list) is made for them.
  if (!database->hasObservers()) return;
  DatabaseObserverIterator* it = database->newObserverIterator();
  if (!it) return;
  for (; !it->done(); it->step()) {
    RuntimeObject* observer = it->current();
    if (observer && observer->isA() && is_kind_of(observer, database_observer_class()))
      event(static_cast<DatabaseObserver*>(observer));
  }
  database->deleteObserverIterator(it);
}

}  // namespace

void DatabaseImpl::broadcast1(intptr_t value) {
  if (notificationsSuspended_ || !observerService_) return;
  broadcast(this, [&](DatabaseObserver* o) { o->onDatabaseEvent1(facade_, value); });
}

void DatabaseImpl::broadcast2(intptr_t value) {
  if (notificationsSuspended_) return;
  broadcast(this, [&](DatabaseObserver* o) { o->onDatabaseEvent2(facade_, value); });
}

void DatabaseImpl::broadcast3(intptr_t value, intptr_t value2) {
  if (notificationsSuspended_) return;
  broadcast(this, [&](DatabaseObserver* o) { o->onDatabaseEvent3(facade_, value, value2); });
}

void DatabaseImpl::objectAdded(const DbObjectFacade* object) {
  if (notificationsSuspended_) return;
  broadcast(this, [&](DatabaseObserver* o) { o->onObjectAdded(facade_, object); });
}

void DatabaseImpl::objectModified(const DbObjectFacade* object) {
  if (notificationsSuspended_) return;
  broadcast(this, [&](DatabaseObserver* o) { o->onObjectModified(facade_, object); });
}

void DatabaseImpl::objectEraseToggled(const DbObjectFacade* object, int erased) {
  if (notificationsSuspended_) return;
  broadcast(this, [&](DatabaseObserver* o) { o->onObjectErased(facade_, object, erased); });
}

// ---- Operations named by their place ------------------------------------------------------

RuntimeClass* DatabaseWordRoutine::isA() const { return word_routine_class(); }
int DatabaseWordRoutine::run(intptr_t, intptr_t) { return 0; }
RuntimeClass* DatabaseFileRoutine::isA() const { return file_routine_class(); }
Status DatabaseFileRoutine::run(DatabaseFacade*, intptr_t) { return StatusFileNotAvailable; }

namespace {

// The named routine of the service dictionary when it is of the expected class; null otherwise.
template <class Routine>
Routine* find_routine(const char* name, RuntimeClass* cls) {
  RuntimeDictionary* services = service_dictionary();
  RuntimeObject* entry = services ? services->lookup(name) : nullptr;
  if (!entry || !entry->isA() || !is_kind_of(entry, cls)) return nullptr;
  return dynamic_cast<Routine*>(entry);
}

Status run_word_routine(intptr_t first, intptr_t second) {
  DatabaseWordRoutine* routine = find_routine<DatabaseWordRoutine>(kDatabaseWordRoutineName, word_routine_class());
  return routine && routine->run(first, second) == kWordRoutineDone ? StatusOk : StatusKeyNotFound;
}

}  // namespace

void DatabaseImpl::keepFileName(const char* name) {
  delete_runtime_object(fileName_);
  fileName_ = name ? new_runtime_object<RuntimeString>(name) : nullptr;
}

Status DatabaseImpl::readFileFormA(const char* name) {
  keepFileName(name);
  return StatusFileNotAvailable;
}

Status DatabaseImpl::readFileFormB(const char* name) {
  keepFileName(name);
  return StatusFileNotAvailable;
}

Status DatabaseImpl::fileOperationA(intptr_t, intptr_t, intptr_t) { return StatusFileNotAvailable; }
Status DatabaseImpl::fileOperationB(intptr_t, intptr_t) { return StatusFileNotAvailable; }
Status DatabaseImpl::fileOperationC(intptr_t) { return StatusFileNotAvailable; }
Status DatabaseImpl::fileOperationD(intptr_t) { return StatusFileNotAvailable; }
Status DatabaseImpl::fileOperationE(intptr_t) { return StatusFileNotAvailable; }
Status DatabaseImpl::fileOperationF(intptr_t) { return StatusFileNotAvailable; }

Status DatabaseImpl::fileOperationG(intptr_t argument) {
  if (argument == 0) return StatusInvalidInput;
  DatabaseFileRoutine* routine = find_routine<DatabaseFileRoutine>(kDatabaseFileRoutineName, file_routine_class());
  return routine ? routine->run(facade_, argument) : StatusFileNotAvailable;
}

Status DatabaseImpl::fileOperationH(intptr_t) { return StatusOk; }
Status DatabaseImpl::fileOperationI(intptr_t) { return StatusOk; }
Status DatabaseImpl::settingQueryC(intptr_t) { return StatusOk; }
Status DatabaseImpl::settingQuery(intptr_t) { return 1; }
Status DatabaseImpl::settingQueryB(intptr_t) { return 1; }
void DatabaseImpl::settingOperation(intptr_t) {}
void DatabaseImpl::pagingOperation(intptr_t) {}

Status DatabaseImpl::mergeOperationA(intptr_t first, intptr_t second) { return run_word_routine(second, first); }
Status DatabaseImpl::mergeOperationB(intptr_t first, intptr_t second) { return run_word_routine(second, first); }

// ---- Drawing files ------------------------------------------------------------------------

// Opening, reading, detaching and saving are in model/database/database_file.cpp.

const char* DatabaseImpl::fileName() const { return fileName_ ? fileName_->text() : nullptr; }

ObjectId DatabaseImpl::findStandardLinetypeId(int index) {
  if (index < 0 || index > 2) return kNullId;
  if (!standardLinetypes_[index].isNull()) return standardLinetypes_[index];
  static const char* const* const kNames[3] = {&kByLayerLinetypeName, &kByBlockLinetypeName, &kContinuousLinetypeName};
  DbObjectFacade* opened = nullptr;
  if (linetypeTable(&opened, 0) != StatusOk || !opened) return kNullId;
  if (TableImpl* table = table_impl_of(opened)) table->getIdByName(*kNames[index], &standardLinetypes_[index], 0, 0);
  const Status closed = opened->close();
  if (closed != StatusOk) check_call_result("opened->close()", __FILE__, __LINE__, status_text(closed));
  return standardLinetypes_[index];
}

// ---- DatabaseFacade forwarders ------------------------------------------------------------

Status DatabaseFacade::addObject(ObjectId* out, DbObjectFacade* object) {
  DatabaseImpl* impl = databaseImpl();
  if (!impl) return StatusNullObject;
  // Entities go into block records, never straight into the database: refused, and the
  // caller's id is left as it was.
  if (object && (!object->isA() || is_kind_of(object, g_entity_class_desc))) return StatusNotAddable;
  return impl->addObject(out, object);
}

double DatabaseFacade::currentLinetypeScale() const {
  DatabaseImpl* impl = databaseImpl();
  return impl ? impl->headerVariables()->currentLinetypeScale() : 1.0;
}

#define TRACERY_DATABASE_FORWARDER(name)                                  \
  Status DatabaseFacade::name(DbObjectFacade** out, int mode) {           \
    DatabaseImpl* impl = databaseImpl();                                  \
    return impl ? impl->name(out, mode) : StatusNullObject;               \
  }
TRACERY_DATABASE_FORWARDER(blockTable)
TRACERY_DATABASE_FORWARDER(layerTable)
TRACERY_DATABASE_FORWARDER(textStyleTable)
TRACERY_DATABASE_FORWARDER(fontFileTable)
TRACERY_DATABASE_FORWARDER(linetypeTable)
TRACERY_DATABASE_FORWARDER(viewTable)
TRACERY_DATABASE_FORWARDER(coordinateSystemTable)
TRACERY_DATABASE_FORWARDER(viewportConfigTable)
TRACERY_DATABASE_FORWARDER(appNameTable)
TRACERY_DATABASE_FORWARDER(dimensionStyleTable)
TRACERY_DATABASE_FORWARDER(viewportEntryTable)
TRACERY_DATABASE_FORWARDER(groupDictionary)
TRACERY_DATABASE_FORWARDER(multiLineStyleDictionary)
#undef TRACERY_DATABASE_FORWARDER

Status DatabaseFacade::idFromHandle(ObjectId* out, int create, const Handle64& handle, int) {
  DatabaseImpl* impl = databaseImpl();
  if (!impl) return StatusNullObject;
  IdEntry* entry = nullptr;
  Status status = impl->findId(&entry, create, handle);
  if (out) *out = status == StatusOk ? ObjectId(entry) : kNullId;
  return status;
}

}  // namespace tracery
