// The database implementation: handing out handles, adding and finding objects, the table and
// dictionary getters, the chain of databases, the undo switch, the observer broadcasts and the
// deletion of every object with the database.
#include "model/objects/database_impl.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "model/objects/current_database.h"
#include "model/objects/class_name_registry.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

int g_destroyed = 0;

// A plain database object that counts its destruction.
class CountedObject : public DbObjectFacade {
 public:
  ~CountedObject() override { ++g_destroyed; }
};

// An object of a chosen class (a table or dictionary class, or none at all).
class ClassedObject : public DbObjectFacade {
 public:
  explicit ClassedObject(ClassDescriptor* cls) : cls_(cls) {}
  RuntimeClass* isA() const override { return cls_; }

 private:
  ClassDescriptor* cls_;
};

template <class T, class... Args>
T* make_object(Args... args) {
  return new (interface_alloc(sizeof(T))) T(args...);
}

class RecordingObserver : public DatabaseObserver {
 public:
  void onDatabaseEvent1(DatabaseFacade* db, intptr_t v) override { log.push_back(note(db, "1:", v)); }
  void onDatabaseEvent2(DatabaseFacade* db, intptr_t v) override { log.push_back(note(db, "2:", v)); }
  void onDatabaseEvent3(DatabaseFacade* db, intptr_t v, intptr_t w) override {
    log.push_back(note(db, "3:", v) + "," + std::to_string(w));
  }
  void onObjectAdded(DatabaseFacade* db, const DbObjectFacade* object) override {
    log.push_back(noteObject(db, "added ", object));
  }
  void onObjectModified(DatabaseFacade* db, const DbObjectFacade* object) override {
    log.push_back(noteObject(db, "modified ", object));
  }
  void onObjectErased(DatabaseFacade* db, const DbObjectFacade* object, int erased) override {
    log.push_back(noteObject(db, erased ? "erased " : "unerased ", object));
  }
  std::string noteObject(DatabaseFacade* db, const char* tag, const DbObjectFacade* object) {
    // The object is readable while the observers hear of it.
    Handle64 handle;
    object->getHandle(&handle);
    return std::string(db == expected ? "" : "?") + (object->isOpen() ? "" : "closed ") + tag +
           std::to_string(handle.lowWord());
  }
  std::string note(DatabaseFacade* db, const char* tag, intptr_t v) {
    return std::string(db == expected ? "" : "?") + tag + std::to_string(v);
  }
  DatabaseFacade* expected = nullptr;
  std::vector<std::string> log;
};

class DatabaseImplTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    g_destroyed = 0;
    database_ = new_database_facade();
    ASSERT_NE(database_, nullptr);
    impl_ = database_->databaseImpl();
    ASSERT_NE(impl_, nullptr);
  }
  void TearDown() override {
    delete_runtime_object(database_);
    reset_database_impl_state();
    reset_persistent_object_state();
    module_end();
    TraceryTest::TearDown();
  }

  // A new object added to the database and closed.
  DbObjectFacade* addClosed(ObjectId* id = nullptr) {
    DbObjectFacade* object = make_object<CountedObject>();
    ObjectId out;
    EXPECT_EQ(database_->addObject(&out, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    if (id) *id = out;
    return object;
  }

  static Handle64 handle_of(const DbObjectFacade* object) {
    Handle64 h;
    object->getHandle(&h);
    return h;
  }

  DatabaseFacade* database_ = nullptr;
  DatabaseImpl* impl_ = nullptr;
};

// ---- Handles and ids ----------------------------------------------------------------------

TEST_F(DatabaseImplTest, AddedObjectsTakeHandlesInOrderFromTheSeedAndAreFoundByThem) {
  // The contents of the new database took the first handles; objects added now follow them.
  Handle64 seed;
  impl_->handleSeed(&seed);
  EXPECT_TRUE(Handle64(kInitialHandleSeedText).lessThan(seed));

  std::vector<DbObjectFacade*> objects;
  std::vector<ObjectId> ids;
  for (int i = 0; i < 5; ++i) {
    ObjectId id;
    objects.push_back(addClosed(&id));
    ids.push_back(id);
  }
  Handle64 expected = seed;
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(handle_of(objects[i]), expected) << i;
    ObjectId found;
    ASSERT_EQ(database_->idFromHandle(&found, 0, expected, 0), StatusOk);
    EXPECT_EQ(found, ids[i]);
    ObjectId own;
    EXPECT_EQ(objects[i]->objectId(&own)->entry(), ids[i].entry());
    EXPECT_EQ(handle_table_of_id(ids[i].entry()), impl_->handleTable());
    expected.preIncrement();
  }
  Handle64 now;
  impl_->handleSeed(&now);
  EXPECT_EQ(now, expected);
  EXPECT_FALSE(impl_->handlesUnchanged());
}

TEST_F(DatabaseImplTest, HandlesAreUnchangedUntilTheFirstHandleIsTaken) {
  EXPECT_TRUE(impl_->handlesUnchanged());
  Handle64 seed;
  impl_->handleSeed(&seed);
  Handle64 h;
  impl_->nextHandle(&h);
  EXPECT_FALSE(impl_->handlesUnchanged());
  EXPECT_EQ(h, seed);
}

TEST_F(DatabaseImplTest, RefusedAdditionsGiveTheirStatusAndLeaveTheObjectWithoutId) {
  DbObjectFacade* owned = addClosed();  // already has an id
  DbObjectFacade* entity = make_object<EntityFacade>();
  DbObjectFacade* classless = make_object<ClassedObject>(nullptr);
  ASSERT_NE(entity->heldImpl(), nullptr);
  struct Case {
    const char* what;
    DbObjectFacade* object;
    Status status;
    int seedAdvances;  // the handle is taken before the object is looked at
    bool outUntouched;  // the facade's refusal leaves the caller's id as it was
  };
  const Case cases[] = {
      {"no object", nullptr, StatusMissingArgument, 0, false},
      {"object with an id", owned, StatusAlreadyHasExtension, 1, false},
      {"entity", entity, StatusNotAddable, 0, true},
      {"class without descriptor", classless, StatusNotAddable, 0, true},
  };
  for (const Case& c : cases) {
    Handle64 before, after;
    impl_->handleSeed(&before);
    const ObjectId given(reinterpret_cast<IdEntry*>(uintptr_t{8}));
    ObjectId out = given;
    EXPECT_EQ(database_->addObject(&out, c.object), c.status) << c.what;
    if (c.outUntouched) {
      EXPECT_EQ(out, given) << c.what;
    } else {
      EXPECT_TRUE(out.isNull()) << c.what;
    }
    impl_->handleSeed(&after);
    Handle64 expected = before;
    if (c.seedAdvances) expected.preIncrement();
    EXPECT_EQ(after, expected) << c.what;
  }
  ObjectId none;
  EXPECT_TRUE(entity->objectId(&none)->isNull());
  EXPECT_TRUE(classless->objectId(&none)->isNull());
  delete_runtime_object(entity);
  delete_runtime_object(classless);
}

TEST_F(DatabaseImplTest, AHandleThatNamesAnObjectIsNotGivenToAnother) {
  DbObjectFacade* first = addClosed();
  DbObjectFacade* second = make_object<CountedObject>();
  IdEntry* out = nullptr;
  EXPECT_EQ(impl_->addObjectWithHandle(&out, second, handle_of(first)), StatusHandleInUse);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(impl_->addObjectWithHandle(&out, second, Handle64()), StatusNullHandle);
  ObjectId none;
  EXPECT_TRUE(second->objectId(&none)->isNull());

  // A reserved id (no object yet) takes an object under its handle.
  IdEntry* reserved = nullptr;
  ASSERT_EQ(impl_->newId(&reserved), StatusOk);
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(reserved->target, nullptr);
  ASSERT_EQ(impl_->addObjectWithHandle(&out, second, id_entry_handle(reserved)), StatusOk);
  EXPECT_EQ(out, reserved);
  EXPECT_EQ(second->objectId(&none)->entry(), reserved);
  EXPECT_EQ(second->close(), StatusOk);
}

// A run of additions under consecutive handles that crosses from one leaf of the handle table
// into the next gives each object the entry its handle finds, as single additions would; a
// handle taken before refuses its object (left without id) and the run goes on after it.
TEST_F(DatabaseImplTest, ARunOfAdditionsUnderTheirHandlesCrossesALeafAndRefusesATakenHandle) {
  DbObjectFacade* taken = make_object<CountedObject>();
  IdEntry* taken_entry = nullptr;
  ASSERT_EQ(impl_->addObjectWithHandle(&taken_entry, taken, Handle64(0, 0x6201)), StatusOk);
  EXPECT_EQ(taken->close(), StatusOk);
  const uint32_t count_before = impl_->handleTable()->count();
  const ClassDescriptor* numbered = nullptr;
  std::vector<DbObjectFacade*> added;
  for (uint32_t low = 0x61FC; low <= 0x6204; ++low) {
    SCOPED_TRACE(low);
    DbObjectFacade* object = make_object<CountedObject>();
    PersistentObject* impl = persistent_impl_of(object);
    IdEntry* out = nullptr;
    const Status status = impl_->addRunObjectWithHandle(&numbered, &out, impl, object->isA(), Handle64(0, low));
    ObjectId id;
    if (low == 0x6201) {
      EXPECT_EQ(status, StatusHandleInUse);
      EXPECT_EQ(out, nullptr);
      EXPECT_TRUE(object->objectId(&id)->isNull());
      delete_runtime_object(object);
      continue;
    }
    ASSERT_EQ(status, StatusOk);
    EXPECT_EQ(out, impl_->handleTable()->find(Handle64(0, low)));
    EXPECT_EQ(object->objectId(&id)->entry(), out);
    EXPECT_EQ(handle_of(object), Handle64(0, low));
    EXPECT_EQ(numbered, object->isA());
    added.push_back(object);
  }
  // Each new handle counted once; the taken one is not counted again.
  EXPECT_EQ(impl_->handleTable()->count(), count_before + added.size());
  for (DbObjectFacade* object : added) EXPECT_EQ(object->close(), StatusOk);
  // The null handle and an object with an id are refused as addObjectWithHandle refuses them.
  DbObjectFacade* object = make_object<CountedObject>();
  IdEntry* out = nullptr;
  EXPECT_EQ(impl_->addRunObjectWithHandle(&numbered, &out, persistent_impl_of(object), object->isA(), Handle64()),
            StatusNullHandle);
  EXPECT_EQ(impl_->addRunObjectWithHandle(&numbered, &out, persistent_impl_of(taken), taken->isA(), Handle64(0, 0x6300)),
            StatusAlreadyHasExtension);
  delete_runtime_object(object);
}

// An object a transaction holds, added while an operation of the transaction service is
// pending, is reported as its change would be; any other object is added without a report.
TEST_F(DatabaseImplTest, AddingATransactionHeldObjectDuringAPendingOperationIsReported) {
  const TransactionHooks saved = g_transaction_hooks;
  g_transaction_hooks.pending = [] { return 1; };
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "plain");
    DbObjectFacade* object = make_object<CountedObject>();
    if (held) persistent_impl_of(object)->setFlags(kObjTransactionHeld);
    IdEntry* out = nullptr;
    EXPECT_EQ(impl_->addObjectWithHandle(&out, object, Handle64(0, held ? 0x5101 : 0x5100)), StatusOk);
    EXPECT_NE(out, nullptr);
    expectReports(ReportKind::CallResult, held ? 1 : 0);
    persistent_impl_of(object)->clearFlags(kObjTransactionHeld);
    EXPECT_EQ(object->close(), StatusOk);
  }
  g_transaction_hooks = saved;
}

TEST_F(DatabaseImplTest, FindIdWithAndWithoutCreate) {
  const Handle64 unknown(0, 0x7777);
  IdEntry* out = reinterpret_cast<IdEntry*>(uintptr_t{8});
  EXPECT_EQ(impl_->findId(&out, 0, unknown), StatusHandleMismatch);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(impl_->hasHandle(unknown));
  ObjectId id;
  EXPECT_EQ(database_->idFromHandle(&id, 0, unknown, 0), StatusHandleMismatch);
  EXPECT_TRUE(id.isNull());

  ASSERT_EQ(impl_->findId(&out, 1, unknown), StatusOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(id_entry_handle(out), unknown);
  EXPECT_TRUE(impl_->hasHandle(unknown));
  IdEntry* again = nullptr;
  EXPECT_EQ(impl_->findId(&again, 0, unknown), StatusOk);
  EXPECT_EQ(again, out);
  EXPECT_EQ(impl_->findId(&again, 1, Handle64()), StatusNullHandle);
}

TEST_F(DatabaseImplTest, DetachingTheObjectOfAHandle) {
  DbObjectFacade* object = addClosed();
  const Handle64 h = handle_of(object);
  IdEntry* reserved = nullptr;
  ASSERT_EQ(impl_->newId(&reserved), StatusOk);

  EXPECT_EQ(impl_->detachObjectOfHandle(Handle64(0, 0x9999)), StatusHandleMismatch);
  EXPECT_EQ(impl_->detachObjectOfHandle(id_entry_handle(reserved)), StatusNullObject);
  ASSERT_EQ(impl_->detachObjectOfHandle(h), StatusOk);
  ObjectId none;
  EXPECT_TRUE(object->objectId(&none)->isNull());
  IdEntry* entry = nullptr;
  ASSERT_EQ(impl_->findId(&entry, 0, h), StatusOk);
  EXPECT_EQ(entry->target, nullptr);
  EXPECT_EQ(impl_->detachObjectOfHandle(h), StatusNullObject);
  // The database no longer holds the object: it is the caller's.
  delete_runtime_object(object);
  EXPECT_EQ(g_destroyed, 1);
}

// ---- Deletion with the database -----------------------------------------------------------

TEST_F(DatabaseImplTest, DestroyingTheDatabaseDeletesEachObjectOnceAndTakesForwardingsBack) {
  ObjectId a, b;
  addClosed(&a);
  addClosed(&b);
  addClosed();
  IdEntry* reserved = nullptr;
  ASSERT_EQ(impl_->newId(&reserved), StatusOk);
  // a's id becomes an alias of b's: a's own object goes (keep 0), b's is reached twice.
  ASSERT_EQ(forward_id(a.entry(), b.entry(), 0), StatusOk);
  EXPECT_EQ(g_destroyed, 1);
  ASSERT_TRUE(a.entry()->flags & kIdForwarded);

  delete_runtime_object(database_);
  database_ = nullptr;
  EXPECT_EQ(g_destroyed, 3);
}

TEST_F(DatabaseImplTest, UnforwardAllLeavesEntriesWithoutObject) {
  ObjectId a, b;
  addClosed(&a);
  addClosed(&b);
  ASSERT_EQ(forward_id(a.entry(), b.entry(), 0), StatusOk);
  DbObjectFacade* seen = nullptr;
  ASSERT_EQ(resolve_id(a.entry(), &seen), StatusOk);
  EXPECT_EQ(seen, static_cast<DbObjectFacade*>(b.entry()->target));

  impl_->unforwardAll();
  EXPECT_FALSE(a.entry()->flags & kIdForwarded);
  ASSERT_EQ(resolve_id(a.entry(), &seen), StatusOk);
  EXPECT_EQ(seen, nullptr);
  ASSERT_EQ(resolve_id(b.entry(), &seen), StatusOk);
  EXPECT_NE(seen, nullptr);
}

TEST_F(DatabaseImplTest, DestroyingTheCurrentDatabaseClearsTheCoresCachedPointers) {
  addClosed();
  g_current_database = database_;
  g_current_database_impl = impl_;
  delete_runtime_object(database_);
  database_ = nullptr;
  EXPECT_EQ(g_current_database_impl, nullptr);
  EXPECT_EQ(g_destroyed, 1);
  g_current_database = nullptr;
}

// ---- Tables and dictionaries --------------------------------------------------------------

TEST_F(DatabaseImplTest, TableAndDictionaryGettersCheckTheClassOfTheKeptId) {
  struct Case {
    const char* what;
    int kind;
    ClassDescriptor* objectClass;  // null: nothing kept under the kind
    Status status;
  };
  const Case cases[] = {
      {"layer table", kLayerTableKind, layer_table_class_desc(), StatusOk},
      {"block table", kBlockTableKind, block_table_class_desc(), StatusOk},
      {"viewport entries", kViewportEntryTableKind, viewport_entity_table_class_desc(), StatusOk},
      {"main dictionary", kMainDictionaryKind, dictionary_class_desc(), StatusOk},
      {"layer table naming a block table", kLayerTableKind, block_table_class_desc(), StatusUnexpectedClass},
      {"group dictionary naming a table", kGroupDictionaryKind, layer_table_class_desc(), StatusUnexpectedClass},
      {"text style table naming a plain object", kTextStyleTableKind, db_object_class_desc(),
       StatusUnexpectedClass},
      {"nothing kept", kLinetypeTableKind, nullptr, StatusNullId},
  };
  for (const Case& c : cases) {
    DbObjectFacade* object = nullptr;
    ObjectId id;
    if (c.objectClass) {
      object = make_object<ClassedObject>(c.objectClass);
      ASSERT_EQ(impl_->addObject(&id, object), StatusOk) << c.what;
      ASSERT_EQ(object->close(), StatusOk);
    }
    ASSERT_EQ(impl_->setTableId(c.kind, id), StatusOk);
    EXPECT_EQ(impl_->tableId(c.kind), id) << c.what;

    DbObjectFacade* out = reinterpret_cast<DbObjectFacade*>(uintptr_t{8});
    EXPECT_EQ(impl_->getTable(c.kind, &out, 1), c.status) << c.what;
    if (c.status == StatusOk) {
      EXPECT_EQ(out, object) << c.what;
      EXPECT_TRUE(object->isWriteEnabled()) << c.what;
      EXPECT_EQ(out->close(), StatusOk);
    } else if (c.objectClass) {
      EXPECT_EQ(out, nullptr) << c.what;
      EXPECT_FALSE(object->isOpen()) << c.what;  // closed again
    }
    impl_->setTableId(c.kind, kNullId);
  }
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(impl_->getTable(0, &out, 0), StatusInvalidInput);
  EXPECT_EQ(impl_->getTable(kDatabaseIdKinds + 1, &out, 0), StatusInvalidInput);
  EXPECT_EQ(impl_->setTableId(kDatabaseIdKinds + 1, kNullId), StatusInvalidInput);
  EXPECT_TRUE(impl_->tableId(-1).isNull());
}

TEST_F(DatabaseImplTest, FacadeGettersReachTheirOwnKind) {
  // Each getter is given an object of its own class; a mix-up of kinds gives 46.
  using Getter = Status (*)(DatabaseFacade*, DbObjectFacade**);
  struct Case {
    Getter getter;
    int kind;
  };
  const Case cases[] = {
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->blockTable(o, 0); }, kBlockTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->layerTable(o, 0); }, kLayerTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->textStyleTable(o, 0); }, kTextStyleTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->fontFileTable(o, 0); }, kFontFileTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->linetypeTable(o, 0); }, kLinetypeTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->viewTable(o, 0); }, kViewTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->coordinateSystemTable(o, 0); }, kCoordinateSystemTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->viewportConfigTable(o, 0); }, kViewportConfigTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->appNameTable(o, 0); }, kAppNameTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->dimensionStyleTable(o, 0); }, kDimensionStyleTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->viewportEntryTable(o, 0); }, kViewportEntryTableKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->groupDictionary(o, 0); }, kGroupDictionaryKind},
      {[](DatabaseFacade* d, DbObjectFacade** o) { return d->multiLineStyleDictionary(o, 0); }, kMultiLineStyleDictionaryKind},
  };
  std::vector<DbObjectFacade*> objects;
  for (const Case& c : cases) {
    DbObjectFacade* object = make_object<ClassedObject>(database_table_class(c.kind));
    ObjectId id;
    ASSERT_EQ(database_->addObject(&id, object), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
    impl_->setTableId(c.kind, id);
    objects.push_back(object);
  }
  size_t next = 0;
  for (const Case& c : cases) {
    DbObjectFacade* out = nullptr;
    const Status status = c.getter(database_, &out);
    ASSERT_EQ(status, StatusOk) << c.kind;
    EXPECT_EQ(out, objects[next++]) << c.kind;
    EXPECT_EQ(out->close(), StatusOk);
  }
}

// ---- Class registry -----------------------------------------------------------------------

TEST_F(DatabaseImplTest, TheDatabaseRegistryHoldsTheBuiltInClasses) {
  ASSERT_NE(impl_->classRegistry(), nullptr);
  EXPECT_EQ(impl_->classNumberOf(line_class_desc()), 19);
  EXPECT_EQ(impl_->descriptorOf(19), line_class_desc());
  ASSERT_NE(impl_->classEntryByName(line_class_desc()->recordName()), nullptr);
  EXPECT_EQ(impl_->classEntryByName(line_class_desc()->recordName())->number, 19);
  RuntimeString* name = impl_->recordNameOf(line_class_desc());
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->text(), line_class_desc()->recordName());
  delete_runtime_object(name);
  EXPECT_EQ(impl_->classRegistry()->lastNumber(), kFirstAddedClassNumber - 1);
}

// ---- Chain --------------------------------------------------------------------------------

TEST_F(DatabaseImplTest, DatabasesChainAtTheEndAndRefuseToLinkTwice) {
  DatabaseFacade* second = new_database_facade();
  DatabaseFacade* third = new_database_facade();
  ASSERT_TRUE(second && third);
  impl_->appendToChain(second);
  impl_->appendToChain(third);
  EXPECT_EQ(impl_->nextInChain(), second);
  EXPECT_EQ(second->databaseImpl()->nextInChain(), third);
  EXPECT_EQ(third->databaseImpl()->nextInChain(), nullptr);

  impl_->appendToChain(second);    // already linked
  impl_->appendToChain(database_);  // the chain's own head
  expectReports(ReportKind::Assertion, 2);
  DatabaseFacade* fourth = new_database_facade();
  DatabaseFacade* fifth = new_database_facade();
  ASSERT_TRUE(fourth && fifth);
  fourth->databaseImpl()->appendToChain(fifth);
  impl_->appendToChain(fourth);  // leads a chain of its own
  expectReports(ReportKind::Assertion, 1);
  fourth->databaseImpl()->clearChainLink();
  delete_runtime_object(fourth);
  delete_runtime_object(fifth);
  EXPECT_EQ(third->databaseImpl()->nextInChain(), nullptr);
  EXPECT_EQ(second->databaseImpl()->nextInChain(), third);

  second->databaseImpl()->clearChainLink();
  EXPECT_EQ(second->databaseImpl()->nextInChain(), nullptr);
  impl_->clearChainLink();
  delete_runtime_object(second);
  delete_runtime_object(third);
}

// ---- Undo switch --------------------------------------------------------------------------

TEST_F(DatabaseImplTest, ObjectsRecordUndoOnlyWhileTheDatabaseSwitchIsOn) {
  DbObjectFacade* object = addClosed();
  EXPECT_EQ(impl_->undoRecording(), 0);  // off after construction
  EXPECT_FALSE(object->persistentImpl()->isRecording());
  impl_->setUndoRecording(1);
  EXPECT_TRUE(object->persistentImpl()->isRecording());
  impl_->setUndoRecording(0);
  EXPECT_FALSE(object->persistentImpl()->isRecording());
}

// ---- Observers ----------------------------------------------------------------------------

TEST_F(DatabaseImplTest, BroadcastsReachDatabaseObserversUnlessSuspended) {
  RecordingObserver observer;
  observer.expected = database_;
  RuntimeString stranger("not an observer");
  ASSERT_NE(impl_->observerService(), nullptr);
  ASSERT_EQ(impl_->addObserver(&stranger), StatusOk);
  ASSERT_EQ(impl_->addObserver(&observer), StatusOk);
  ASSERT_EQ(impl_->addObserver(&observer), StatusOk);  // kept once

  impl_->broadcast1(7);
  impl_->broadcast2(8);
  impl_->broadcast3(9, 10);
  impl_->suspendNotifications();
  impl_->broadcast1(1);
  impl_->broadcast2(2);
  impl_->broadcast3(3, 4);
  impl_->resumeNotifications();
  ASSERT_EQ(impl_->removeObserver(&observer), StatusOk);
  EXPECT_EQ(impl_->removeObserver(&observer), StatusKeyNotFound);
  impl_->broadcast2(11);
  EXPECT_EQ(observer.log, (std::vector<std::string>{"1:7", "2:8", "3:9,10"}));
}

TEST_F(DatabaseImplTest, ObserversHearObjectsAddedModifiedAndErasedInOrder) {
  RecordingObserver observer;
  observer.expected = database_;
  ASSERT_EQ(impl_->addObserver(&observer), StatusOk);
  ObjectId owner_id;
  DbObjectFacade* owner = addClosed(&owner_id);
  EXPECT_TRUE(observer.log.empty()) << "an object without owner is not announced";

  DbObjectFacade* object = make_object<CountedObject>();
  ObjectId id;
  ASSERT_EQ(database_->addObject(&id, object), StatusOk);
  ASSERT_EQ(object->setOwnerId(owner_id), StatusOk);
  const std::string h = std::to_string(handle_of(object).lowWord());
  ASSERT_EQ(object->close(), StatusOk);
  // A read open changes nothing and tells nothing.
  ASSERT_EQ(persistent_impl_of(object)->open(0, 0, 0), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_EQ(persistent_impl_of(object)->open(1, 0, 0), StatusOk);
  ASSERT_EQ(object->beginModify(1, 1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_EQ(persistent_impl_of(object)->open(1, 0, 0), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_EQ(persistent_impl_of(object)->open(1, 1, 0), StatusOk);
  ASSERT_EQ(object->erase(0), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  // A new owner assigned in a later open announces the object as added again.
  ASSERT_EQ(persistent_impl_of(object)->open(1, 0, 0), StatusOk);
  ASSERT_EQ(object->setOwnerId(ObjectId()), StatusOk);
  ASSERT_EQ(object->setOwnerId(owner_id), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(observer.log, (std::vector<std::string>{"added " + h, "modified " + h, "erased " + h,
                                                    "unerased " + h, "added " + h, "modified " + h}));

  // Suspended notifications tell nothing.
  observer.log.clear();
  impl_->suspendNotifications();
  ASSERT_EQ(persistent_impl_of(object)->open(1, 0, 0), StatusOk);
  ASSERT_EQ(object->beginModify(1, 1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  impl_->resumeNotifications();
  EXPECT_TRUE(observer.log.empty());
  ASSERT_EQ(impl_->removeObserver(&observer), StatusOk);
  (void)owner;
}

TEST_F(DatabaseImplTest, ADatabaseWithoutKeeperUsesTheDefaultKeeperButNotForTheFirstEvent) {
  // Something else under the keeper's name: the new database gets no keeper.
  auto* services = dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
  ASSERT_NE(services, nullptr);
  reset_database_impl_state();
  RuntimeString occupant("occupant");
  services->enter(kDatabaseObserverServiceName, &occupant, 0);
  DatabaseFacade* bare = new_database_facade();
  ASSERT_NE(bare, nullptr);
  DatabaseImpl* impl = bare->databaseImpl();
  EXPECT_EQ(impl->observerService(), nullptr);

  RecordingObserver observer;
  observer.expected = bare;
  EXPECT_EQ(impl->addObserver(&observer), StatusNotApplicable);
  ASSERT_EQ(default_database_observer_service()->add(&observer), StatusOk);
  impl->broadcast1(1);
  impl->broadcast2(2);
  EXPECT_EQ(observer.log, (std::vector<std::string>{"2:2"}));
  services->remove(kDatabaseObserverServiceName);
  delete_runtime_object(bare);
}

// ---- Drawing files ------------------------------------------------------------------------

TEST_F(DatabaseImplTest, SetUpTwiceIsAssertedAndKeepsTheTable) {
  HandleTable* table = impl_->handleTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(impl_->setUp(1), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(impl_->handleTable(), table);
}

// ---- Operations named by their place -------------------------------------------------------

// The word routine of a test: records its two words and reports what it is told to.
class RecordingWordRoutine : public DatabaseWordRoutine {
 public:
  int run(intptr_t first, intptr_t second) override {
    words.push_back({first, second});
    return answer;
  }
  int answer = kWordRoutineDone;
  std::vector<std::pair<intptr_t, intptr_t>> words;
};

class RecordingFileRoutine : public DatabaseFileRoutine {
 public:
  Status run(DatabaseFacade* database, intptr_t argument) override {
    seen_database = database;
    seen_argument = argument;
    return answer;
  }
  Status answer = StatusOk;
  DatabaseFacade* seen_database = nullptr;
  intptr_t seen_argument = 0;
};

RuntimeDictionary* test_service_dictionary() {
  return dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
}

// Each fixed answer is given without touching the database: the handle seed, the file name and
// the handle table stay as they were.
TEST_F(DatabaseImplTest, OperationsNamedByTheirPlaceGiveTheirFixedAnswers) {
  ASSERT_EQ(impl_->readFileFormA("kept.trd"), StatusFileNotAvailable);
  Handle64 seed;
  impl_->handleSeed(&seed);
  HandleTable* table = impl_->handleTable();
  struct Case {
    const char* name;
    std::function<Status()> call;
    Status answer;
  };
  const Case cases[] = {
      {"fileOperationA", [&] { return impl_->fileOperationA(1, 2, 3); }, StatusFileNotAvailable},
      {"fileOperationB", [&] { return impl_->fileOperationB(1, 2); }, StatusFileNotAvailable},
      {"fileOperationC", [&] { return impl_->fileOperationC(1); }, StatusFileNotAvailable},
      {"fileOperationD", [&] { return impl_->fileOperationD(1); }, StatusFileNotAvailable},
      {"fileOperationE", [&] { return impl_->fileOperationE(1); }, StatusFileNotAvailable},
      {"fileOperationF", [&] { return impl_->fileOperationF(0); }, StatusFileNotAvailable},
      {"fileOperationH", [&] { return impl_->fileOperationH(7); }, StatusOk},
      {"fileOperationI", [&] { return impl_->fileOperationI(7); }, StatusOk},
      {"settingQueryC", [&] { return impl_->settingQueryC(7); }, StatusOk},
      {"settingQuery", [&] { return impl_->settingQuery(7); }, 1},
      {"settingQueryB", [&] { return impl_->settingQueryB(0); }, 1},
      {"settingOperation", [&] { impl_->settingOperation(7); return StatusOk; }, StatusOk},
      {"pagingOperation", [&] { impl_->pagingOperation(7); return StatusOk; }, StatusOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.answer);
    Handle64 now;
    impl_->handleSeed(&now);
    EXPECT_EQ(now, seed);
    EXPECT_STREQ(impl_->fileName(), "kept.trd");
    EXPECT_EQ(impl_->handleTable(), table);
  }
}

TEST_F(DatabaseImplTest, ReadingAnotherFormKeepsTheNameAndAnswersNotAvailable) {
  EXPECT_EQ(impl_->fileName(), nullptr);
  EXPECT_EQ(impl_->readFileFormA("first.trd"), StatusFileNotAvailable);
  EXPECT_STREQ(impl_->fileName(), "first.trd");
  EXPECT_EQ(impl_->readFileFormB("second.trd"), StatusFileNotAvailable);
  EXPECT_STREQ(impl_->fileName(), "second.trd");
  EXPECT_EQ(impl_->readFileFormA(nullptr), StatusFileNotAvailable);
  EXPECT_EQ(impl_->fileName(), nullptr);
  EXPECT_EQ(impl_->readFileFormB("third.trd"), StatusFileNotAvailable);
  EXPECT_STREQ(impl_->fileName(), "third.trd");
  // Nothing was read: the database's objects are the new database's.
  ObjectId layers = impl_->tableId(kLayerTableKind);
  EXPECT_FALSE(layers.isNull());
}

TEST_F(DatabaseImplTest, MergeOperationsHandTheirWordsReversedToTheWordRoutine) {
  RuntimeDictionary* services = test_service_dictionary();
  ASSERT_NE(services, nullptr);
  // Without a routine, and with an entry of another class under its name: 22.
  EXPECT_EQ(impl_->mergeOperationA(1, 2), StatusKeyNotFound);
  RuntimeString occupant("occupant");
  services->enter(kDatabaseWordRoutineName, &occupant, 0);
  EXPECT_EQ(impl_->mergeOperationB(1, 2), StatusKeyNotFound);

  RecordingWordRoutine routine;
  services->enter(kDatabaseWordRoutineName, &routine, 0);
  EXPECT_EQ(impl_->mergeOperationA(10, 20), StatusOk);
  EXPECT_EQ(impl_->mergeOperationB(30, 40), StatusOk);
  routine.answer = 0;
  EXPECT_EQ(impl_->mergeOperationA(50, 60), StatusKeyNotFound);
  routine.answer = kWordRoutineDone + 1;
  EXPECT_EQ(impl_->mergeOperationB(70, 80), StatusKeyNotFound);
  const std::vector<std::pair<intptr_t, intptr_t>> expected = {{20, 10}, {40, 30}, {60, 50}, {80, 70}};
  EXPECT_EQ(routine.words, expected);
  services->remove(kDatabaseWordRoutineName);
}

TEST_F(DatabaseImplTest, FileOperationGHandsTheDatabaseToTheFileRoutine) {
  RuntimeDictionary* services = test_service_dictionary();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(impl_->fileOperationG(5), StatusFileNotAvailable);  // no routine
  RecordingFileRoutine routine;
  routine.answer = StatusKeyNotFound;
  services->enter(kDatabaseFileRoutineName, &routine, 0);
  EXPECT_EQ(impl_->fileOperationG(0), StatusInvalidInput);  // refused before the routine
  EXPECT_EQ(routine.seen_database, nullptr);
  EXPECT_EQ(impl_->fileOperationG(5), StatusKeyNotFound);
  EXPECT_EQ(routine.seen_database, database_);
  EXPECT_EQ(routine.seen_argument, 5);
  routine.answer = StatusOk;
  EXPECT_EQ(impl_->fileOperationG(9), StatusOk);
  EXPECT_EQ(routine.seen_argument, 9);
  services->remove(kDatabaseFileRoutineName);
}

}  // namespace
}  // namespace tracery
