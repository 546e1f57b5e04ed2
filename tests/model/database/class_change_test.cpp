// Class changes: the objects of a module's class turned into proxies when the class goes and
// back into objects of the class when it comes again, each keeping its id, handle, observers
// and data, a save in between writing the proxies' data unchanged.
#include "model/database/class_change.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "foundation/config_store.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "platform/page_file_service.h"
#include "platform/runtime_objects.h"
#include "model/objects/proxy_objects.h"
#include "serialization/serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Registered by the first SetUp and kept for the tests after it, so the class is registered only
// once in a run.
RuntimeClass* g_module_sample_class = nullptr;

// An object of a module's class: a value and a reference, and it takes part in hand-overs.
class ModuleSampleImpl : public PersistentObject {
 public:
  explicit ModuleSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  // Value first, then reference: readBinaryBody has to take them in the same order, as the record
  // carries no names for them.
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    s->writeStrongRef(&next);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readStrongRef(&next);
    return s->status();
  }
  Status identityTransferHook(DbObjectFacade*) override { return StatusOk; }
  int32_t value = 0;
  ObjectId next;
};

class ModuleSample : public DbObjectFacade {
 public:
  ModuleSample() : DbObjectFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(ModuleSampleImpl))) ModuleSampleImpl(this));
  }
  RuntimeClass* isA() const override { return g_module_sample_class; }
};

class ModuleClassChangeTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    if (!g_module_sample_class) {
      g_module_sample_class = register_runtime_class("ModuleSample", "DbObjectFacade", 0, create_facade<ModuleSample>,
                                                     "MODULE_SAMPLE", "ModuleSample");
      resolve_runtime_classes();
    }
    db_ = newDatabase();
  }
  // The databases go first, while the module and the heap and record state behind their objects
  // still exist. The base class comes last, mirroring SetUp.
  void TearDown() override {
    set_check_options(kCheckOptionVerify);
    reset_section_directory_state();
    for (DatabaseFacade* database : databases_) delete_runtime_object(database);
    module_end();
    reset_object_records_state();
    reset_object_heap_state();
    reset_page_file_service_state();
    reset_database_impl_state();
    reset_persistent_object_state();
    TraceryTest::TearDown();
  }
  // Not set up yet, so it can serve as the target of openFile. Listing it in databases_ leaves its
  // deletion to TearDown.
  DatabaseFacade* emptyDatabase() {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    databases_.push_back(database);
    return database;
  }
  DatabaseFacade* newDatabase() {
    DatabaseFacade* db = emptyDatabase();
    EXPECT_EQ(db->databaseImpl()->setUp(0), StatusOk);
    return db;
  }
  // The object is closed before the id is returned, because one still held open would keep its
  // class and be passed over by the conversions.
  ObjectId addSample(int32_t value, ObjectId next) {
    auto* object = static_cast<ModuleSample*>(create_facade<ModuleSample>());
    sample(object)->value = value;
    sample(object)->next = next;
    ObjectId id;
    EXPECT_EQ(db_->databaseImpl()->addObject(&id, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    return id;
  }
  // Null for a null object and also for a proxy, so a non-null result shows that the object really
  // is of the sample class.
  static ModuleSampleImpl* sample(DbObjectFacade* object) {
    return dynamic_cast<ModuleSampleImpl*>(object ? object->persistentImpl() : nullptr);
  }
  // The object the id names now (no open).
  static DbObjectFacade* objectOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    // Resolving doesn't open the object, so looking at it this way doesn't hold it to its class.
    EXPECT_EQ(resolve_id(id.entry(), &object), StatusOk);
    return object;
  }
  static std::vector<uint8_t> recordOf(DbObjectFacade* object) {
    MemorySerializer out;
    EXPECT_EQ(writeObjectRecord(object->persistentImpl(), &out), StatusOk);
    // Copies only up to the end of the written data, so that two records can be compared byte for
    // byte.
    return std::vector<uint8_t>(out.buffer().data(), out.buffer().data() + out.buffer().dataEnd());
  }
  static Handle64 handleOf(ObjectId id) { return id_entry_handle(final_id_entry(id.entry())); }
  ClassNameRegistry* registry() const { return db_->databaseImpl()->classRegistry(); }

  // Also listed in databases_, which is where TearDown deletes it; deleting it here as well would
  // free it twice.
  DatabaseFacade* db_ = nullptr;
  std::vector<DatabaseFacade*> databases_;
};

TEST_F(ModuleClassChangeTest, ObjectsBecomeProxiesWhenTheirClassGoesAndComeBackWhenItReturns) {
  const ObjectId first = addSample(11, kNullId);
  const ObjectId second = addSample(22, first);
  const int32_t number = registry()->numberOf(g_module_sample_class);
  ASSERT_GE(number, kFirstAddedClassNumber);
  // Record, handle, facade and observer holder are noted before the change, as the baseline for
  // both conversions.
  const std::vector<uint8_t> record = recordOf(objectOf(second));
  const Handle64 handle = handleOf(second);
  DbObjectFacade* original = objectOf(second);
  ExtendedObserverBase watcher;
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, second, 1, 0), StatusOk);
  ASSERT_EQ(opened->addObserver(&watcher), StatusOk);
  // Closed again, since the conversion below skips what is held open.
  ASSERT_EQ(opened->close(), StatusOk);
  ObserverHolder* holder = original->persistentImpl()->observerHolder();
  ASSERT_NE(holder, nullptr);

  convert_objects_to_proxies(db_, {g_module_sample_class});
  // The number no longer leads to a class, but each proxy remembers it, and that is how the class
  // can be found again later.
  EXPECT_EQ(registry()->descriptorOf(number), nullptr);
  for (ObjectId id : {first, second}) {
    DbObjectFacade* now = objectOf(id);
    ProxyData* data = proxy_data_of(now);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(dynamic_cast<ProxyObject*>(now) != nullptr, true);
    EXPECT_EQ(data->missingClassNumber(), number);
  }
  DbObjectFacade* proxy = objectOf(second);
  // A new facade stands behind the same id, while the holder further down is the very same object:
  // observers are handed over, not copied.
  EXPECT_NE(proxy, original);
  EXPECT_TRUE(handleOf(second) == handle);
  EXPECT_EQ(proxy->persistentImpl()->observerHolder(), holder);
  // The proxy writes the record its class wrote.
  EXPECT_EQ(recordOf(proxy), record);
  // The proxy knows which part of its data is a reference, here the one from second to first,
  // although it doesn't have the class.
  ASSERT_EQ(proxy_data_of(proxy)->references().size(), 1u);
  EXPECT_EQ(proxy_data_of(proxy)->references()[0].id, first);

  // Saved with the proxies and read back where the class is known: the data is all there.
  const std::string path = tempPath("proxies.trd");
  ASSERT_EQ(db_->databaseImpl()->saveToPath(path.c_str(), 1), StatusOk);
  DatabaseFacade* read = emptyDatabase();
  ASSERT_EQ(read->databaseImpl()->openFile(path.c_str(), 0, "rb"), StatusOk);
  ASSERT_EQ(read->databaseImpl()->detachFromFile(), StatusOk);
  IdEntry* read_entry = nullptr;
  // Ids belong to one database, so the object is looked up in the other one by its handle, and the
  // reference below is compared by handle too.
  ASSERT_EQ(read->databaseImpl()->findId(&read_entry, 0, handle), StatusOk);
  DbObjectFacade* reread = nullptr;
  ASSERT_EQ(resolve_id(read_entry, &reread), StatusOk);
  ASSERT_NE(sample(reread), nullptr);
  // The sample class is still registered with the runtime, so reading the file builds real objects
  // from what the proxies wrote.
  EXPECT_EQ(sample(reread)->value, 22);
  EXPECT_TRUE(handleOf(sample(reread)->next) == handleOf(first));

  // The class comes back: the proxies become objects of it under their ids.
  convert_proxies_to_objects(db_);
  EXPECT_EQ(registry()->descriptorOf(number), g_module_sample_class);
  ModuleSampleImpl* back = sample(objectOf(second));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value, 22);
  // Compared by id this time, because the conversion takes place within one database.
  EXPECT_EQ(back->next, first);
  EXPECT_EQ(back->observerHolder(), holder);
  EXPECT_TRUE(handleOf(second) == handle);
  ASSERT_NE(sample(objectOf(first)), nullptr);
  EXPECT_EQ(sample(objectOf(first))->value, 11);
  EXPECT_EQ(recordOf(objectOf(second)), record);
  ASSERT_EQ(open_object(&opened, second, 1, 0), StatusOk);
  // The watcher is a local variable and the object lives until TearDown, so it must be taken off
  // before the test ends or the object would keep a dangling pointer.
  ASSERT_EQ(opened->removeObserver(&watcher), StatusOk);
  ASSERT_EQ(opened->close(), StatusOk);
}

// An object or proxy that someone else holds open keeps its class until it is closed; core
// classes cannot go.
TEST_F(ModuleClassChangeTest, WhatIsHeldOpenElsewhereKeepsItsClass) {
  const ObjectId id = addSample(5, kNullId);
  DbObjectFacade* held = nullptr;
  ASSERT_EQ(open_object(&held, id, 0, 0), StatusOk);
  convert_objects_to_proxies(db_, {g_module_sample_class});
  // The same facade, not merely an equal object: the holder's pointer stays valid through the
  // pass.
  EXPECT_EQ(objectOf(id), held);
  ASSERT_EQ(held->close(), StatusOk);
  // Closed, it becomes a proxy on the next pass (the class registered again first).
  convert_proxies_to_objects(db_);
  convert_objects_to_proxies(db_, {g_module_sample_class});
  ASSERT_NE(proxy_data_of(objectOf(id)), nullptr);

  // Now the proxy is the one held open, to check that the rule also works in the other direction.
  ASSERT_EQ(open_object(&held, id, 0, 0), StatusOk);
  convert_proxies_to_objects(db_);
  EXPECT_EQ(objectOf(id), held);
  EXPECT_NE(proxy_data_of(objectOf(id)), nullptr);
  ASSERT_EQ(held->close(), StatusOk);
  convert_proxies_to_objects(db_);
  ASSERT_NE(sample(objectOf(id)), nullptr);
  // The value has survived the trip into a proxy and back.
  EXPECT_EQ(sample(objectOf(id))->value, 5);

  // A core class is not removed: its objects stay as they are.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->databaseImpl()->layerTable(&table, 0), StatusOk);
  ObjectId table_id;
  table->objectId(&table_id);
  // Closed before the conversion, so that being held open can't be the reason why the table stays
  // as it is.
  ASSERT_EQ(table->close(), StatusOk);
  convert_objects_to_proxies(db_, {table->isA()});
  EXPECT_EQ(objectOf(table_id), table);
}

}  // namespace
}  // namespace tracery
