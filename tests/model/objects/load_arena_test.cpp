// The objects a full load builds come from an arena: they are the same objects as built one by
// one, an object replaced or erased afterwards is freed soundly, and the arena's memory goes with
// the database, also after a load that stopped half way.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "platform/object_memory.h"
#include "platform/page_file_service.h"
#include "platform/runtime_objects.h"
#include "serialization/serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

RuntimeClass* g_arena_sample_class = nullptr;

// An object of an added class built as the entity classes build theirs: its implementation in
// object-heap memory, a small block of its own, a value and a reference.
class ArenaSampleImpl : public PersistentObject {
 public:
  explicit ArenaSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {
    words = static_cast<int32_t*>(module_alloc(2 * sizeof(int32_t)));
    if (words) words[0] = words[1] = 0;
  }
  ~ArenaSampleImpl() override { module_free(words); }
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(words ? words[0] : 0);
    s->writeInt32(words ? words[1] : 0);
    s->writeStrongRef(&next);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    int32_t a = 0, b = 0;
    s->readInt32(&a);
    s->readInt32(&b);
    if (words) {
      words[0] = a;
      words[1] = b;
    }
    s->readStrongRef(&next);
    return s->status();
  }
  int32_t* words = nullptr;
  ObjectId next;
};

class ArenaSample : public DbObjectFacade {
 public:
  ArenaSample() : DbObjectFacade(0) {
    if (void* memory = object_alloc(sizeof(ArenaSampleImpl))) bind_impl(this, new (memory) ArenaSampleImpl(this));
  }
  RuntimeClass* isA() const override { return g_arena_sample_class; }
  // A sample gives its identity to another sample.
  Status identityTransferHook(DbObjectFacade*) override { return StatusOk; }
};

RuntimeClass* g_module_sample_class = nullptr;

// An object of an added class written against the public interface alone: its facade's
// constructor takes its implementation from the module heap (module_alloc).
class ModuleSampleImpl : public PersistentObject {
 public:
  explicit ModuleSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    s->writeReal(weight);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readReal(&weight);
    return s->status();
  }
  int32_t value = 0;
  double weight = 0;
};

class ModuleSample : public DbObjectFacade {
 public:
  ModuleSample() : DbObjectFacade(0) {
    if (void* memory = module_alloc(sizeof(ModuleSampleImpl))) bind_impl(this, new (memory) ModuleSampleImpl(this));
  }
  RuntimeClass* isA() const override { return g_module_sample_class; }
};

ArenaSampleImpl* sample_of(DbObjectFacade* object) {
  return static_cast<ArenaSampleImpl*>(object->persistentImpl());
}

uint64_t handle_value(const IdEntry* entry) {
  const Handle64 h = id_entry_handle(entry);
  return (uint64_t{h.highWord()} << 32) | h.lowWord();
}

// The heaps' accounts that a database's objects show in.
struct Accounts {
  size_t module_used, module_blocks, object_used, object_blocks, arenas;
  bool operator==(const Accounts&) const = default;
};

Accounts accounts() {
  return {heap_used_bytes(module_heap()), heap_block_count(module_heap()),
          g_object_heap ? heap_used_bytes(g_object_heap) : 0, g_object_heap ? heap_block_count(g_object_heap) : 0,
          arena_count()};
}

// The same without the spare blocks of two elements that objects keep for reuse (module-heap
// blocks taken outside an arena), which a load without an arena may leave.
Accounts accounts_without_spares() {
  Accounts a = accounts();
  const auto spare = static_cast<size_t>(spare_pair_block_count());
  a.module_used -= spare * 2 * sizeof(uintptr_t);
  a.module_blocks -= spare;
  return a;
}

class LoadArenaTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    if (!g_arena_sample_class) {
      g_arena_sample_class = register_runtime_class("ArenaSample", "DbObjectFacade", 0, create_facade<ArenaSample>,
                                                    "ARENA_SAMPLE", "ArenaSample");
      resolve_runtime_classes();
    }
    if (!g_module_sample_class) {
      // Class names are process-wide: another test of this binary registers a class of its own
      // as "ModuleSample", so this one has a name of its own.
      g_module_sample_class = register_runtime_class("ArenaModuleSample", "DbObjectFacade", 0,
                                                     create_facade<ModuleSample>, "ARENA_MODULE_SAMPLE",
                                                     "ArenaModuleSample");
      resolve_runtime_classes();
    }
    path_ = tempPath("drawing.trd");
  }
  void TearDown() override {
    for (DatabaseFacade* database : databases_) delete_runtime_object(database);
    module_end();
    reset_section_directory_state();
    reset_object_records_state();
    reset_object_heap_state();
    reset_page_file_service_state();
    reset_database_impl_state();
    reset_persistent_object_state();
    TraceryTest::TearDown();
  }

  DatabaseImpl* emptyDatabase() {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    databases_.push_back(database);
    return database->databaseImpl();
  }
  void deleteDatabase(DatabaseImpl* db) {
    for (auto it = databases_.begin(); it != databases_.end(); ++it) {
      if ((*it)->databaseImpl() != db) continue;
      delete_runtime_object(*it);
      databases_.erase(it);
      return;
    }
    ADD_FAILURE() << "no such database";
  }

  // A saved database of samples, each referring to the one before it; the samples' ids.
  std::vector<ObjectId> saveSamples(int count) {
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->setUp(0), StatusOk);
    std::vector<ObjectId> ids;
    ObjectId next;
    for (int i = 0; i < count; ++i) {
      auto* object = static_cast<ArenaSample*>(create_facade<ArenaSample>());
      EXPECT_NE(object, nullptr);
      sample_of(object)->words[0] = i;
      sample_of(object)->words[1] = -3 * i;
      sample_of(object)->next = next;
      EXPECT_EQ(db->addObject(&next, object), StatusOk);
      EXPECT_EQ(object->close(), StatusOk);
      ids.push_back(next);
    }
    EXPECT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
    original_ = snapshot(db);
    return ids;
  }

  // Handle -> class number and filed bytes of every object with a record.
  static std::map<uint64_t, std::vector<uint8_t>> snapshot(DatabaseImpl* db) {
    std::map<uint64_t, std::vector<uint8_t>> out;
    IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
      HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
      object->writeBinary(&s);
      EXPECT_EQ(s.status(), StatusOk);
      std::vector<uint8_t> bytes(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
      const int32_t number = db->classNumberOf(object->isA());
      bytes.insert(bytes.begin(), {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
      out[handle_value(entry)] = std::move(bytes);
      EXPECT_EQ(object->close(), StatusOk);
    }
    return out;
  }

  DatabaseImpl* fullLoad(Status expected) {
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->openFile(path_.c_str(), 0, "rb"), StatusOk);
    EXPECT_EQ(db->detachFromFile(), expected);
    return db;
  }

  ObjectId idOf(DatabaseImpl* db, ObjectId in_original) {
    IdEntry* entry = nullptr;
    const Handle64 handle = id_entry_handle(final_id_entry(in_original.entry()));
    EXPECT_EQ(db->findId(&entry, 0, handle), StatusOk);
    return ObjectId(entry);
  }

  std::vector<DatabaseFacade*> databases_;
  std::map<uint64_t, std::vector<uint8_t>> original_;
  std::string path_;
};

TEST_F(LoadArenaTest, FullLoadBuildsTheSameObjectsInAnArenaThatGoesWithTheDatabase) {
  const std::vector<ObjectId> ids = saveSamples(6000);
  const Accounts before = accounts();
  DatabaseImpl* read = fullLoad(StatusOk);
  EXPECT_EQ(arena_count(), before.arenas + 1) << "the closed arena holds the objects";
  // Facade, implementation and its own block of every sample lie in the arena, as plain blocks
  // of their heaps; the implementation keeps its object header.
  for (size_t i = 0; i < ids.size(); i += 599) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, idOf(read, ids[i]), 0, 0), StatusOk);
    ArenaSampleImpl* impl = sample_of(object);
    EXPECT_EQ(arena_block_heap(object, nullptr), module_heap()) << i;
    EXPECT_EQ(arena_block_heap(object_header_of(impl), nullptr), g_object_heap) << i;
    EXPECT_EQ(object_heap_owns(impl), 1) << i;
    EXPECT_EQ(arena_block_heap(impl->words, nullptr), module_heap()) << i;
    EXPECT_EQ(impl->words[0], static_cast<int32_t>(i));
    EXPECT_EQ(object->close(), StatusOk);
  }
  EXPECT_EQ(snapshot(read), original_);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);
  deleteDatabase(read);
  EXPECT_EQ(accounts(), before) << "every block of the load went back, and the arena with them";
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

// An added class whose facade takes its implementation from the module heap: at load both come
// from the arena, the implementation's block right after its facade's; the objects are those
// built apart (no arena), and every block goes back with the database.
TEST_F(LoadArenaTest, AddedClassWithItsImplementationInTheModuleHeapGetsBothFromTheArenaInARow) {
  DatabaseImpl* made = emptyDatabase();
  ASSERT_EQ(made->setUp(0), StatusOk);
  std::vector<ObjectId> ids;
  for (int i = 0; i < 2000; ++i) {
    auto* object = static_cast<ModuleSample*>(create_facade<ModuleSample>());
    ASSERT_NE(object, nullptr);
    auto* impl = static_cast<ModuleSampleImpl*>(object->persistentImpl());
    impl->value = 7 * i;
    impl->weight = 0.25 * i;
    ObjectId id;
    ASSERT_EQ(made->addObject(&id, object), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
    ids.push_back(id);
  }
  ASSERT_EQ(made->saveToPath(path_.c_str(), 1), StatusOk);
  original_ = snapshot(made);
  const Accounts before = accounts_without_spares();

  DatabaseImpl* read = fullLoad(StatusOk);
  for (size_t i = 0; i < ids.size(); ++i) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, idOf(read, ids[i]), 0, 0), StatusOk);
    auto* impl = static_cast<ModuleSampleImpl*>(object->persistentImpl());
    EXPECT_EQ(arena_block_heap(object, nullptr), module_heap()) << i;
    EXPECT_EQ(arena_block_heap(impl, nullptr), module_heap()) << i;
    EXPECT_EQ(reinterpret_cast<char*>(impl),
              reinterpret_cast<char*>(object) + ((sizeof(ModuleSample) + 15) & ~size_t{15}) + sizeof(ArenaBlockRecord))
        << i;
    EXPECT_EQ(object_heap_owns(impl), 0) << i;
    EXPECT_EQ(impl->value, static_cast<int32_t>(7 * i));
    EXPECT_EQ(object->close(), StatusOk);
  }
  EXPECT_EQ(snapshot(read), original_);
  EXPECT_EQ(heap_check(module_heap()), 0);
  deleteDatabase(read);
  EXPECT_EQ(accounts_without_spares(), before);

  set_object_heap_limits(size_t{1} << 30, 0);
  DatabaseImpl* apart = fullLoad(StatusOk);
  EXPECT_EQ(arena_count(), before.arenas);
  EXPECT_EQ(snapshot(apart), original_);
  deleteDatabase(apart);
  set_object_heap_limits(0, 0);
  EXPECT_EQ(accounts_without_spares(), before);
  EXPECT_EQ(pendingReports(), 0u);
}

// After the load an object is replaced by a new one (the old one deleted) and another, that no
// other refers to, erased:
// the arena's memory is given back block by block, what was kept reads back the same, and the
// rest of the arena goes with the database.
TEST_F(LoadArenaTest, ObjectsReplacedOrErasedAfterTheLoadAreFreedSoundly) {
  const std::vector<ObjectId> ids = saveSamples(3000);
  const Accounts before = accounts();
  DatabaseImpl* read = fullLoad(StatusOk);

  DbObjectFacade* old = nullptr;
  ASSERT_EQ(open_object(&old, idOf(read, ids[1234]), 1, 0), StatusOk);
  void* old_impl_block = object_header_of(sample_of(old));
  ASSERT_EQ(arena_block_heap(old_impl_block, nullptr), g_object_heap);
  auto* replacement = static_cast<ArenaSample*>(create_facade<ArenaSample>());
  ASSERT_NE(replacement, nullptr);
  EXPECT_EQ(arena_block_heap(replacement, nullptr), nullptr) << "built after the load: not from the arena";
  sample_of(replacement)->words[0] = 77;
  sample_of(replacement)->words[1] = 78;
  sample_of(replacement)->next = sample_of(old)->next;
  ASSERT_EQ(old->handOverTo(replacement, 1), StatusHandedOver);
  delete_runtime_object(old);
  EXPECT_EQ(heap_of_plain_block(old_impl_block), nullptr) << "the replaced object's block is freed";
  EXPECT_EQ(replacement->close(), StatusOk);

  DbObjectFacade* erased = nullptr;
  ASSERT_EQ(open_object(&erased, idOf(read, ids.back()), 1, 0), StatusOk);
  EXPECT_EQ(erased->erase(1), StatusOk);
  EXPECT_EQ(erased->close(), StatusOk);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);

  const std::string again = tempPath("again.trd");
  ASSERT_EQ(read->saveToPath(again.c_str(), 1), StatusOk);
  auto expected = original_;
  expected.erase(handle_value(final_id_entry(ids.back().entry())));
  const auto changed = snapshot(read);
  EXPECT_NE(changed.at(handle_value(final_id_entry(ids[1234].entry()))), original_.at(handle_value(final_id_entry(ids[1234].entry()))));
  expected[handle_value(final_id_entry(ids[1234].entry()))] = changed.at(handle_value(final_id_entry(ids[1234].entry())));
  EXPECT_EQ(changed, expected);
  deleteDatabase(read);
  EXPECT_EQ(accounts(), before);

  // Read back, the file holds the same objects.
  path_ = again;
  DatabaseImpl* reread = fullLoad(StatusOk);
  EXPECT_EQ(snapshot(reread), expected);
  DbObjectFacade* kept = nullptr;
  ASSERT_EQ(open_object(&kept, idOf(reread, ids[1234]), 0, 0), StatusOk);
  EXPECT_EQ(sample_of(kept)->words[0], 77);
  EXPECT_EQ(sample_of(kept)->words[1], 78);
  EXPECT_EQ(kept->close(), StatusOk);
  deleteDatabase(reread);
  EXPECT_EQ(accounts(), before);
  EXPECT_EQ(pendingReports(), 0u);
}

// Under a memory budget the pager may free objects while the load goes on, so they come from
// the heaps as they are freed, not from an arena; the objects are the same.
TEST_F(LoadArenaTest, FullLoadUnderAMemoryBudgetTakesNoArena) {
  saveSamples(2000);
  ASSERT_EQ(g_paging_enabled, 1);
  const size_t arenas = arena_count();
  set_object_heap_limits(size_t{1} << 30, 0);
  ASSERT_EQ(object_heap_is_limited(), 1);
  DatabaseImpl* read = fullLoad(StatusOk);
  EXPECT_EQ(arena_count(), arenas);
  EXPECT_EQ(snapshot(read), original_);
  set_object_heap_limits(0, 0);
  EXPECT_EQ(object_heap_is_limited(), 0);
  DatabaseImpl* again = fullLoad(StatusOk);
  EXPECT_EQ(arena_count(), arenas + 1);
  EXPECT_EQ(snapshot(again), original_);
}

// A record damaged in the middle of the file stops the full load with its status; the objects
// built until then go with the database, and the arena with them.
TEST_F(LoadArenaTest, LoadThatStopsHalfWayFreesEverythingWithTheDatabase) {
  const std::vector<ObjectId> ids = saveSamples(4000);
  int32_t position = 0;
  {
    DatabaseImpl* lazy = emptyDatabase();
    ASSERT_EQ(lazy->openFile(path_.c_str(), 0, "rb"), StatusOk);
    IdEntry* entry = final_id_entry(idOf(lazy, ids[2500]).entry());
    ASSERT_EQ(entry->flags & kIdStorageMask, 1);
    position = static_cast<int32_t>(reinterpret_cast<intptr_t>(entry->target));
    deleteDatabase(lazy);
  }
  // One bit of the record's body flipped: its check value no longer matches.
  FILE* file = std::fopen(path_.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, position + 5, SEEK_SET), 0);
  const int byte = std::fgetc(file);
  ASSERT_NE(byte, EOF);
  ASSERT_EQ(std::fseek(file, position + 5, SEEK_SET), 0);
  ASSERT_NE(std::fputc(byte ^ 0x10, file), EOF);
  ASSERT_EQ(std::fclose(file), 0);

  const Accounts before = accounts();
  DatabaseImpl* read = fullLoad(StatusValueMismatch);
  EXPECT_EQ(arena_count(), before.arenas + 1);
  EXPECT_GT(heap_block_count(g_object_heap), before.object_blocks) << "objects before the damage were built";
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);
  deleteDatabase(read);
  EXPECT_EQ(accounts(), before);
}

}  // namespace
}  // namespace tracery
