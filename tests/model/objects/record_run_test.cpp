// The record run of a full load: records read on the one road give exactly what the general
// reader gives (statuses, entry flags and places, objects), for sound files and files with a
// damaged record at the start, in the middle or at the end, with objects loaded beforehand;
// a record the run does not take is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/record_stream.h"
#include "model/objects/class_name_registry.h"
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
#include "store/typed_values.h"
#include "platform/page_file_service.h"
#include "platform/runtime_objects.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

RuntimeClass* g_run_sample_class = nullptr;
RuntimeClass* g_run_point_class = nullptr;
RuntimeClass* g_run_look_ahead_class = nullptr;
// How many objects the look-ahead objects' reads loaded from the file.
int g_look_ahead_loads = 0;

// An object in object-heap memory with a value, a real and a reference to the one before it.
class RunSampleImpl : public PersistentObject {
 public:
  explicit RunSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    s->writeReal(weight);
    s->writeStrongRef(&previous);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readReal(&weight);
    s->readStrongRef(&previous);
    return s->status();
  }
  int32_t value = 0;
  double weight = 0;
  ObjectId previous;
};

class RunSample : public DbObjectFacade {
 public:
  RunSample() : DbObjectFacade(0) {
    if (void* memory = object_alloc(sizeof(RunSampleImpl))) bind_impl(this, new (memory) RunSampleImpl(this));
  }
  RuntimeClass* isA() const override { return g_run_sample_class; }
};

// An object in module-heap memory with a point and a weak reference.
class RunPointImpl : public PersistentObject {
 public:
  explicit RunPointImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt16(kind);
    s->writePoint3d(at);
    s->writeWeakRef(&near);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt16(&kind);
    s->readPoint3d(at);
    s->readWeakRef(&near);
    return s->status();
  }
  int16_t kind = 0;
  double at[3] = {0, 0, 0};
  ObjectId near;
};

class RunPoint : public DbObjectFacade {
 public:
  RunPoint() : DbObjectFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(RunPointImpl))) RunPointImpl(this));
  }
  RuntimeClass* isA() const override { return g_run_point_class; }
};

// An object whose read opens the object it refers to, which lies later in the file: a load
// nested in the read of the record.
class RunLookAheadImpl : public PersistentObject {
 public:
  explicit RunLookAheadImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    s->writeWeakRef(&ahead);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readWeakRef(&ahead);
    if (s->status() != StatusOk || ahead.isNull()) return s->status();
    const bool in_file = id_left_in_file(ahead.entry()) != 0;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ahead, 0, 0) == StatusOk && object) {
      if (in_file) ++g_look_ahead_loads;
      object->close();
    }
    return s->status();
  }
  ObjectId ahead;
};

class RunLookAhead : public DbObjectFacade {
 public:
  RunLookAhead() : DbObjectFacade(0) {
    bind_impl(this, new (module_alloc(sizeof(RunLookAheadImpl))) RunLookAheadImpl(this));
  }
  RuntimeClass* isA() const override { return g_run_look_ahead_class; }
};

// A copy of a text on the interface string heap, as item chains hold their texts.
char* duplicate_text(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(string_heap_alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

uint64_t handle_value(const IdEntry* entry) {
  const Handle64 h = id_entry_handle(entry);
  return (uint64_t{h.highWord()} << 32) | h.lowWord();
}

// What a load left in an entry: its flags, and the record's place while it is not resident.
struct EntryState {
  uint16_t flags = 0;
  intptr_t place = 0;
  bool kept = false;
  // For an object of the object heap: where its header says its record lies, for paging.
  int image_state = -1;
  int64_t where = -1;
  bool operator==(const EntryState&) const = default;
};

struct Loaded {
  Status status = StatusOk;
  std::vector<std::string> reports;  // reported during the load
  std::map<uint64_t, EntryState> entries;
  std::map<uint64_t, std::vector<uint8_t>> objects;  // class number and filed bytes
};

// The damage done to one record, each sealed with a sound check value but the first.
enum class Damage { kNone, kFlippedCheckValue, kTruncated, kUnknownClass, kOtherHandle };

class RecordRunTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    if (!g_run_sample_class) {
      g_run_sample_class =
          register_runtime_class("RunSample", "DbObjectFacade", 0, create_facade<RunSample>, "RUN_SAMPLE", "RunSample");
      g_run_point_class =
          register_runtime_class("RunPoint", "DbObjectFacade", 0, create_facade<RunPoint>, "RUN_POINT", "RunPoint");
      g_run_look_ahead_class = register_runtime_class("RunLookAhead", "DbObjectFacade", 0,
                                                      create_facade<RunLookAhead>, "RUN_LOOK_AHEAD", "RunLookAhead");
      resolve_runtime_classes();
    }
    path_ = tempPath("drawing.trd");
    g_look_ahead_loads = 0;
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

  // A drawing of several classes: layers (three with extended data), nested dictionaries,
  // samples in a chain and points between them, with look_ahead look-ahead objects among the
  // samples, each referring to the sample behind it; saved, its bytes.
  std::vector<uint8_t> saveDrawing(bool look_ahead = false) {
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->setUp(0), StatusOk);
    DbObjectFacade* apps = nullptr;
    EXPECT_EQ(db->appNameTable(&apps, 1), StatusOk);
    auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
    EXPECT_EQ(app->setName("SURVEY"), StatusOk);
    EXPECT_EQ(static_cast<TableFacade*>(apps)->add(app), StatusOk);
    EXPECT_EQ(app->close(), StatusOk);
    EXPECT_EQ(apps->close(), StatusOk);
    DbObjectFacade* layers = nullptr;
    EXPECT_EQ(db->layerTable(&layers, 1), StatusOk);
    for (int i = 0; i < 9; ++i) {
      auto* record = static_cast<LayerRecordFacade*>(create_layer_record_facade());
      EXPECT_EQ(record->setName(("LAYER" + std::to_string(i)).c_str()), StatusOk);
      EXPECT_EQ(static_cast<TableFacade*>(layers)->add(record), StatusOk);
      if (i % 3 == 1) {
        TypedValue* items = app_list_node_new(1001);
        items->value.text = duplicate_text("SURVEY");
        items->next = app_list_node_new(1070);
        items->next->value.int16 = static_cast<int16_t>(i);
        EXPECT_EQ(record->setExtendedData(items), StatusOk);
        app_list_free(items);
        extended_.push_back(handle_value(final_id_entry(persistent_impl_of(record)->idEntry())));
      }
      EXPECT_EQ(record->close(), StatusOk);
    }
    EXPECT_EQ(layers->close(), StatusOk);
    DbObjectFacade* main = nullptr;
    EXPECT_EQ(db->mainDictionary(&main, 1), StatusOk);
    for (int d = 0; d < 3; ++d) {
      auto* dictionary = static_cast<DictionaryFacade*>(create_dictionary_facade());
      EXPECT_EQ(static_cast<DictionaryFacade*>(main)->setAt(("D" + std::to_string(d)).c_str(), dictionary, nullptr),
                StatusOk);
      for (int i = 0; i < 4; ++i) {
        auto* inner = static_cast<DictionaryFacade*>(create_dictionary_facade());
        EXPECT_EQ(dictionary->setAt(("E" + std::to_string(i)).c_str(), inner, nullptr), StatusOk);
        EXPECT_EQ(inner->close(), StatusOk);
      }
      EXPECT_EQ(dictionary->close(), StatusOk);
    }
    EXPECT_EQ(main->close(), StatusOk);
    ObjectId previous;
    for (int i = 0; i < 400; ++i) {
      auto* sample = static_cast<RunSample*>(create_facade<RunSample>());
      auto* impl = static_cast<RunSampleImpl*>(sample->persistentImpl());
      impl->value = 7 * i - 100;
      impl->weight = i * 0.25;
      impl->previous = previous;
      EXPECT_EQ(db->addObject(&previous, sample), StatusOk);
      EXPECT_EQ(sample->close(), StatusOk);
      if (i == 0) first_sample_ = handle_value(final_id_entry(previous.entry()));
      if (i % 4 == 0) {
        auto* point = static_cast<RunPoint*>(create_facade<RunPoint>());
        auto* at = static_cast<RunPointImpl*>(point->persistentImpl());
        at->kind = static_cast<int16_t>(i);
        at->at[0] = i;
        at->at[1] = -i;
        at->at[2] = 0.5;
        at->near = previous;
        ObjectId id;
        EXPECT_EQ(db->addObject(&id, point), StatusOk);
        EXPECT_EQ(point->close(), StatusOk);
      }
      if (look_ahead && i % 50 == 10) {
        auto* ahead = static_cast<RunLookAhead*>(create_facade<RunLookAhead>());
        ObjectId id;
        EXPECT_EQ(db->addObject(&id, ahead), StatusOk);
        EXPECT_EQ(ahead->close(), StatusOk);
        look_aheads_.push_back(id);
      }
      if (!look_aheads_.empty() && look_aheads_.size() > referred_) {
        // The sample after a look-ahead object is the one it refers to.
        if (i % 50 == 11) {
          DbObjectFacade* ahead = nullptr;
          EXPECT_EQ(open_object(&ahead, look_aheads_.back(), 1, 0), StatusOk);
          if (ahead) {
            static_cast<RunLookAheadImpl*>(ahead->persistentImpl())->ahead = previous;
            EXPECT_EQ(ahead->close(), StatusOk);
          }
          ++referred_;
        }
      }
    }
    EXPECT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
    registry_ = db->classRegistry();
    return readFile(path_);
  }

  static std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return bytes;
  }
  void writeFile(const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  }

  // Handle -> place of every record the map gives, in handle order (a lazy open).
  std::map<uint64_t, int32_t> recordPlaces() {
    DatabaseImpl* db = emptyDatabase();
    std::map<uint64_t, int32_t> places;
    EXPECT_EQ(db->openFile(path_.c_str(), 0, "rb"), StatusOk);
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & (kIdForwarded | kIdResident)) || (entry->flags & kIdStorageMask) != 1) continue;
      places[handle_value(entry)] = static_cast<int32_t>(reinterpret_cast<intptr_t>(entry->target));
    }
    return places;
  }

  // Opens the file, reads the objects of first on demand, then loads everything, with the record
  // run on or off: what the load left.
  Loaded load(bool run, const std::vector<uint64_t>& first, uint64_t unfiled = 0) {
    Loaded out;
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->openFile(path_.c_str(), 0, "rb"), StatusOk);
    for (uint64_t handle : first) {
      IdEntry* entry = nullptr;
      EXPECT_EQ(db->findId(&entry, 0, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle))),
                StatusOk);
      DbObjectFacade* object = nullptr;
      EXPECT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk) << handle;
      if (object) {
        EXPECT_EQ(object->close(), StatusOk);
      }
    }
    g_record_run_enabled = run ? 1 : 0;
    out.status = db->detachFromFile();
    g_record_run_enabled = 1;
    for (const testing::CapturedReport& report : takeReports()) out.reports.push_back(report.text);
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry) continue;
      EntryState state;
      state.flags = entry->flags;
      state.place = (entry->flags & kIdResident) ? (entry->target ? 1 : 0) : reinterpret_cast<intptr_t>(entry->target);
      state.kept = kept_record_of(entry) != nullptr;
      if ((entry->flags & kIdResident) && entry->target && !(entry->flags & kIdForwarded)) {
        PersistentObject* impl = persistent_impl_of(static_cast<DbObjectFacade*>(entry->target));
        if (impl && object_heap_owns(impl)) {
          state.image_state = object_header_of(impl)->image_state;
          state.where = object_header_of(impl)->where;
        }
      }
      out.entries[handle_value(entry)] = state;
    }
    // Only resident objects are filed: opening another would load it now.
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & (kIdForwarded | kIdErased)) || !(entry->flags & kIdResident) || !entry->target ||
          handle_value(entry) == unfiled)
        continue;
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
      HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
      object->writeBinary(&s);
      std::vector<uint8_t> bytes(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
      const int32_t number = db->classNumberOf(object->isA());
      bytes.insert(bytes.begin(), {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
      out.objects[handle_value(entry)] = std::move(bytes);
      EXPECT_EQ(object->close(), StatusOk);
    }
    return out;
  }

  // The record at place damaged as asked, sealed again with a sound check value (but where the
  // check value itself is the damage).
  void damage(std::vector<uint8_t>* bytes, int32_t place, Damage kind) {
    const ClassNameRegistry* registry = registry_;
    uint8_t* at = bytes->data() + place;
    const uint32_t first = at[0] | (uint32_t{at[1]} << 8);
    ASSERT_EQ(first & 0x8000u, 0u) << "a record of one length word";
    uint32_t length = first;
    uint8_t* body = at + 2;
    auto seal = [&]() {
      const uint16_t check = crc16_continue(crc16_start_value(), at, 2 + size_t{length});
      body[length] = static_cast<uint8_t>(check);
      body[length + 1] = static_cast<uint8_t>(check >> 8);
    };
    auto opening = [&](uint16_t* number, Handle64* handle) {
      BlockMemorySerializer reader;
      EXPECT_EQ(reader.load(body, static_cast<int32_t>(length)), StatusOk);
      reader.readUint16(number);
      const int64_t after_number = reader.bitPosition();
      reader.readHandle(handle);
      EXPECT_EQ(reader.status(), StatusOk);
      return std::pair<int64_t, int64_t>(after_number, reader.bitPosition());
    };
    auto set_bits = [&](int64_t bit, int count, uint32_t value) {
      for (int i = 0; i < count; ++i) {
        const int64_t b = bit + i;
        const auto mask = static_cast<uint8_t>(0x80u >> (b % 8));
        if ((value >> (count - 1 - i)) & 1u) body[b / 8] |= mask;
        else body[b / 8] &= static_cast<uint8_t>(~mask);
      }
    };
    uint16_t number = 0;
    Handle64 handle;
    switch (kind) {
      case Damage::kNone:
        return;
      case Damage::kFlippedCheckValue:
        body[length] ^= 0x04;
        return;
      case Damage::kTruncated:
        length -= 3;
        at[0] = static_cast<uint8_t>(length);
        at[1] = static_cast<uint8_t>(length >> 8);
        seal();
        return;
      case Damage::kUnknownClass: {
        // A number in the same form (a byte, or 16 bits low byte first) that names no class.
        const auto [after_number, after_handle] = opening(&number, &handle);
        ASSERT_TRUE(after_number == 10 || after_number == 18) << after_number;
        uint16_t unknown = after_number == 10 ? 255 : 0x7FF0;
        while (registry->descriptorOf(unknown) || registry->entryOf(unknown)) --unknown;
        if (after_number == 10) set_bits(2, 8, unknown);
        else set_bits(2, 16, static_cast<uint16_t>((unknown >> 8) | (unknown << 8)));
        seal();
        uint16_t changed = 0;
        opening(&changed, &handle);
        ASSERT_EQ(changed, unknown);
        return;
      }
      case Damage::kOtherHandle: {
        const auto [after_number, after_handle] = opening(&number, &handle);
        body[(after_handle - 1) / 8] ^= static_cast<uint8_t>(0x80u >> ((after_handle - 1) % 8));
        seal();
        Handle64 changed;
        opening(&number, &changed);
        ASSERT_FALSE(changed == handle);
        return;
      }
    }
  }

  static void expectSame(const Loaded& run, const Loaded& general, const std::string& what) {
    EXPECT_EQ(run.status, general.status) << what;
    EXPECT_EQ(run.reports, general.reports) << what;
    EXPECT_EQ(run.entries.size(), general.entries.size()) << what;
    int shown = 0;
    for (const auto& [handle, state] : general.entries) {
      auto found = run.entries.find(handle);
      if (found == run.entries.end() || !(found->second == state)) {
        if (shown++ < 4) ADD_FAILURE() << what << ": entry " << handle << " differs";
      }
    }
    EXPECT_TRUE(run.objects == general.objects) << what;
  }

  std::vector<DatabaseFacade*> databases_;
  std::vector<ObjectId> look_aheads_;  // in the saved database
  size_t referred_ = 0;               // of them given the sample they refer to
  std::vector<uint64_t> extended_;  // the layers with extended data
  const ClassNameRegistry* registry_ = nullptr;  // the saved database's classes
  uint64_t first_sample_ = 0;
  std::string path_;
};

// A sound file: the same objects and entries either way, with nothing loaded beforehand and with
// objects of each class read on demand first.
TEST_F(RecordRunTest, SoundFileLoadsTheSameOnBothRoads) {
  const std::vector<uint8_t> bytes = saveDrawing();
  const std::map<uint64_t, int32_t> places = recordPlaces();
  ASSERT_GT(places.size(), 500u);
  std::vector<uint64_t> handles;
  for (const auto& [handle, place] : places) handles.push_back(handle);
  const std::vector<std::vector<uint64_t>> firsts = {
      {}, {handles.front(), handles[handles.size() / 2], handles.back()}, {handles[3], handles[40], handles[41]}};
  for (const auto& first : firsts) {
    const Loaded general = load(false, first);
    const Loaded run = load(true, first);
    ASSERT_EQ(general.status, StatusOk);
    EXPECT_TRUE(general.reports.empty());
    for (const auto& [handle, place] : places) EXPECT_EQ(general.objects.count(handle), 1u) << handle;
    // The samples live in the object heap: their headers keep their records' places.
    const EntryState& sample = run.entries.at(first_sample_);
    EXPECT_EQ(sample.image_state, kImageFromDrawing);
    EXPECT_EQ(sample.where, places.at(first_sample_));
    expectSame(run, general, "sound, " + std::to_string(first.size()) + " loaded first");
  }
  EXPECT_EQ(readFile(path_), bytes);
  EXPECT_EQ(pendingReports(), 0u);
}

// A damaged record at the start, in the middle and at the end of the load: the same status, the
// same entries left in the file or kept, the same objects built.
TEST_F(RecordRunTest, DamagedRecordsGiveTheSameStatusesEntriesAndObjects) {
  const std::vector<uint8_t> sound = saveDrawing();
  const std::map<uint64_t, int32_t> places = recordPlaces();
  std::vector<uint64_t> handles;
  for (const auto& [handle, place] : places) handles.push_back(handle);
  // The record in the middle of the load, by handle.
  const uint64_t middle = handles[handles.size() / 2];
  struct Case {
    Damage damage;
    Status status;  // of the load, with the record in the middle damaged
  };
  const Case cases[] = {
      {Damage::kFlippedCheckValue, StatusValueMismatch},
      {Damage::kTruncated, StatusOutOfRange151},
      {Damage::kOtherHandle, StatusHandleMismatch},
      {Damage::kUnknownClass, StatusOk},
  };
  for (const Case& c : cases) {
    for (uint64_t handle : {handles.front(), middle, handles.back()}) {
      std::vector<uint8_t> bytes = sound;
      damage(&bytes, places.at(handle), c.damage);
      if (HasFatalFailure()) return;
      writeFile(bytes);
      const std::string what = "damage " + std::to_string(static_cast<int>(c.damage)) + " at " + std::to_string(handle);
      // The proxy standing in for a record of an unknown class is compared by its entry only.
      const uint64_t unfiled = c.damage == Damage::kUnknownClass ? handle : 0;
      const Loaded general = load(false, {}, unfiled);
      const Loaded run = load(true, {}, unfiled);
      if (unfiled) {
        ASSERT_GT(general.objects.size(), places.size() / 2) << what;
      }
      expectSame(run, general, what);
      if (handle == middle) {
        EXPECT_EQ(general.status, c.status) << what;
      }
      // The same load with another record read on demand beforehand.
      expectSame(load(true, {handles[1]}, unfiled), load(false, {handles[1]}, unfiled), what + ", one loaded first");
    }
  }
}

// A record of a class the file does not name, at the start (a table), among the samples and at
// the end: loading that file three times on the general road, and the sound file after it, gives
// every time the same status, reports, entries and openable objects as the first load (and as
// the sound file's load before it).
TEST_F(RecordRunTest, UnknownClassLeavesLaterLoadsAsTheFirst) {
  // Closed objects are paged out every few closes, so that the objects still resident after a
  // load show whether the count of closes carried over from the load before.
  apply_close_counter_setting("7");
  const std::vector<uint8_t> sound = saveDrawing();
  const std::map<uint64_t, int32_t> places = recordPlaces();
  std::vector<uint64_t> handles;
  for (const auto& [handle, place] : places) handles.push_back(handle);
  const Loaded sound_load = load(false, {});
  ASSERT_EQ(sound_load.status, StatusOk);
  ASSERT_GT(sound_load.objects.size(), places.size() / 2);
  for (uint64_t handle : {handles.front(), first_sample_, handles[handles.size() / 2], handles.back()}) {
    std::vector<uint8_t> bytes = sound;
    damage(&bytes, places.at(handle), Damage::kUnknownClass);
    if (HasFatalFailure()) return;
    writeFile(bytes);
    const std::string what = "unknown class at " + std::to_string(handle);
    const Loaded first = load(false, {}, handle);
    EXPECT_EQ(first.status, StatusOk) << what;
    EXPECT_GT(first.objects.size(), places.size() / 2) << what;
    for (int again = 2; again <= 3; ++again) expectSame(load(false, {}, handle), first, what + ", load " + std::to_string(again));
    writeFile(sound);
    expectSame(load(false, {}), sound_load, what + ", the sound file after it");
  }
}

// The run alone: it takes a plain record, leaves a record with extended data, a damaged one
// and one of a file not held in memory exactly as they were.
TEST_F(RecordRunTest, RunTakesThePlainRecordAndLeavesOthersUntouched) {
  std::vector<uint8_t> bytes = saveDrawing();
  const std::map<uint64_t, int32_t> places = recordPlaces();
  // The last two records are samples or points; the check value of the last but one flipped.
  auto last = places.rbegin();
  const uint64_t taken = last->first;
  ++last;
  const uint64_t flipped = last->first;
  damage(&bytes, last->second, Damage::kFlippedCheckValue);
  writeFile(bytes);
  DatabaseImpl* db = emptyDatabase();
  ASSERT_EQ(db->openFile(path_.c_str(), 0, "rb"), StatusOk);
  IdEntry* sample = nullptr;
  IdEntry* layer = nullptr;
  IdEntry* damaged = nullptr;
  ASSERT_FALSE(extended_.empty());
  ASSERT_EQ(db->findId(&layer, 0, Handle64(0, static_cast<uint32_t>(extended_.front()))), StatusOk);
  ASSERT_EQ(db->findId(&sample, 0, Handle64(0, static_cast<uint32_t>(taken))), StatusOk);
  ASSERT_EQ(db->findId(&damaged, 0, Handle64(0, static_cast<uint32_t>(flipped))), StatusOk);

  {
    RecordRun on_file(db, db->loadSerializer());
    EXPECT_FALSE(on_file.ready()) << "a file not in memory";
  }
  ASSERT_TRUE(db->readFromFileImage());
  g_record_run_enabled = 0;
  EXPECT_FALSE(RecordRun(db, db->loadSerializer()).ready());
  g_record_run_enabled = 1;
  RecordRun run(db, db->loadSerializer());
  ASSERT_TRUE(run.ready());

  struct Untouched {
    IdEntry* entry;
    const char* what;
  };
  for (const Untouched& u : {Untouched{layer, "extended data"}, Untouched{damaged, "check value"}}) {
    const uint16_t flags = u.entry->flags;
    void* const target = u.entry->target;
    char marker = 0;
    DbObjectFacade* out = reinterpret_cast<DbObjectFacade*>(&marker);
    Status status = StatusNullId;
    EXPECT_FALSE(run.load(u.entry, &out, &status)) << u.what;
    EXPECT_EQ(out, nullptr) << u.what;
    EXPECT_EQ(status, StatusOk) << u.what;
    EXPECT_EQ(u.entry->flags, flags) << u.what;
    EXPECT_EQ(u.entry->target, target) << u.what;
  }

  // A place before the file, behind it or too near its end for a frame is left to the general
  // road as it is.
  const auto size = static_cast<intptr_t>(bytes.size());
  void* const place = sample->target;
  for (const intptr_t bogus : {intptr_t{-1}, intptr_t{INT32_MIN}, size - 1, size, size + 100, intptr_t{INT32_MAX}}) {
    sample->target = reinterpret_cast<void*>(bogus);
    const uint16_t flags = sample->flags;
    DbObjectFacade* out = nullptr;
    Status status = StatusNullId;
    EXPECT_FALSE(run.load(sample, &out, &status)) << bogus;
    EXPECT_EQ(out, nullptr) << bogus;
    EXPECT_EQ(status, StatusOk) << bogus;
    EXPECT_EQ(sample->flags, flags) << bogus;
    EXPECT_EQ(sample->target, reinterpret_cast<void*>(bogus));
  }
  sample->target = place;

  DbObjectFacade* out = nullptr;
  Status status = StatusNullId;
  ASSERT_TRUE(run.load(sample, &out, &status));
  EXPECT_EQ(status, StatusOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(sample->target, out);
  EXPECT_EQ(sample->flags & (kIdResident | kIdStorageMask), kIdResident | 1);
  EXPECT_FALSE(persistent_impl_of(out)->isOpen());
  // The general road then reads the record it was handed.
  DbObjectFacade* read = nullptr;
  EXPECT_EQ(load_object_with_reader(layer, db->loadSerializer(), &read), StatusOk);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(layer->target, read);
  EXPECT_NE(persistent_impl_of(read)->extendedData(), nullptr);
  db->readFromFile();
  EXPECT_EQ(pendingReports(), 0u);
}

// Between two records of the run another reader may take the shared body and leave it holding
// a record's bytes or a failure, and a record of the run may fail in its fields: the run sets the
// body up again and reads the next record as the general road reads it (the same object, entry
// flags and place).
TEST_F(RecordRunTest, RunReadsTheNextRecordWhateverAnotherReaderLeftInTheBody) {
  const std::vector<uint8_t> sound = saveDrawing();
  const std::map<uint64_t, int32_t> places = recordPlaces();
  ASSERT_GT(places.size(), 3u);
  auto last = places.rbegin();
  const uint64_t third = last->first;
  const uint64_t second = (++last)->first;
  const uint64_t first = (++last)->first;
  auto entry_of = [](DatabaseImpl* db, uint64_t handle) {
    IdEntry* entry = nullptr;
    EXPECT_EQ(db->findId(&entry, 0, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle))),
              StatusOk);
    return entry;
  };
  auto filed = [](DatabaseImpl* db, IdEntry* entry) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk);
    HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
    if (object) {
      EXPECT_EQ(object->writeBinary(&s), StatusOk);
      EXPECT_EQ(object->close(), StatusOk);
    }
    return std::vector<uint8_t>(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
  };
  // The general road's object and entry for the third record.
  DatabaseImpl* reference = emptyDatabase();
  ASSERT_EQ(reference->openFile(path_.c_str(), 0, "rb"), StatusOk);
  IdEntry* reference_entry = entry_of(reference, third);
  DbObjectFacade* expected = nullptr;
  ASSERT_EQ(load_object_with_reader(reference_entry, reference->loadSerializer(), &expected), StatusOk);
  ASSERT_NE(expected, nullptr);
  const uint16_t reference_flags = reference_entry->flags;
  const std::vector<uint8_t> expected_bytes = filed(reference, reference_entry);
  // A sound frame around a body whose class number is cut off.
  const uint8_t cut_body[3] = {1, 0, 0x40};
  const uint16_t check = crc16_continue(crc16_start_value(), cut_body, 3);
  const uint8_t cut_record[5] = {1, 0, 0x40, static_cast<uint8_t>(check), static_cast<uint8_t>(check >> 8)};

  // The second record cut short by three bytes (its frame sealed again): the general road's
  // failure for it, read on a database of its own.
  std::vector<uint8_t> cut_second = sound;
  damage(&cut_second, places.at(second), Damage::kTruncated);
  if (HasFatalFailure()) return;
  writeFile(cut_second);
  Status cut_failure = StatusOk;
  {
    DatabaseImpl* other = emptyDatabase();
    ASSERT_EQ(other->openFile(path_.c_str(), 0, "rb"), StatusOk);
    DbObjectFacade* none = nullptr;
    cut_failure = load_object_with_reader(entry_of(other, second), other->loadSerializer(), &none);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(cut_failure, StatusOutOfRange151);
  writeFile(sound);

  struct Between {
    const char* name;
    Status status;  // of the read between
  } betweens[] = {{"nothing", StatusOk},
                  {"a record's head read", StatusOk},
                  {"a head read that fails", StatusOutOfRange151},
                  {"a record read whole on the general road", StatusOk},
                  {"a record of the run that fails in its fields", cut_failure}};
  for (const Between& between : betweens) {
    SCOPED_TRACE(between.name);
    const std::string name = between.name;
    if (name == "a record of the run that fails in its fields") writeFile(cut_second);
    DatabaseImpl* db = emptyDatabase();
    ASSERT_EQ(db->openFile(path_.c_str(), 0, "rb"), StatusOk);
    ASSERT_TRUE(db->readFromFileImage());
    RecordRun run(db, db->loadSerializer());
    ASSERT_TRUE(run.ready());
    DbObjectFacade* out = nullptr;
    Status status = StatusNullId;
    ASSERT_TRUE(run.load(entry_of(db, first), &out, &status));
    EXPECT_EQ(status, StatusOk);
    uint16_t number = 0;
    Handle64 handle;
    if (between.name == std::string("a record's head read")) {
      ASSERT_EQ(db->loadSerializer()->seek(places.at(second), 0), StatusOk);
      EXPECT_EQ(readObjectRecordHead(db->loadSerializer(), &number, &handle), between.status);
      EXPECT_EQ((uint64_t{handle.highWord()} << 32) | handle.lowWord(), second);
    } else if (between.name == std::string("a head read that fails")) {
      MemorySerializer cut;
      ASSERT_EQ(cut.writeRaw(cut_record, 5), StatusOk);
      ASSERT_EQ(cut.seek(0, 0), StatusOk);
      EXPECT_EQ(readObjectRecordHead(&cut, &number, &handle), between.status);
    } else if (name == "a record read whole on the general road") {
      DbObjectFacade* read = nullptr;
      EXPECT_EQ(load_object_with_reader(entry_of(db, second), db->loadSerializer(), &read), between.status);
      EXPECT_NE(read, nullptr);
    } else if (name == "a record of the run that fails in its fields") {
      IdEntry* cut_entry = entry_of(db, second);
      DbObjectFacade* failed = nullptr;
      Status failure = StatusOk;
      ASSERT_TRUE(run.load(cut_entry, &failed, &failure)) << "the run reads the fields";
      EXPECT_EQ(failure, between.status);
      EXPECT_EQ(failed, nullptr);
      EXPECT_EQ(id_left_in_file(cut_entry), 1);
      EXPECT_EQ(reinterpret_cast<intptr_t>(cut_entry->target), places.at(second));
    }
    IdEntry* entry = entry_of(db, third);
    out = nullptr;
    status = StatusNullId;
    ASSERT_TRUE(run.load(entry, &out, &status)) << "the run takes the record";
    EXPECT_EQ(status, StatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(entry->target, out);
    EXPECT_EQ(entry->flags, reference_flags);
    EXPECT_EQ(filed(db, entry), expected_bytes);
    db->readFromFile();
    writeFile(sound);
  }
  EXPECT_EQ(pendingReports(), 0u);
}

// A record whose read loads another, later record from the file (a read nested in the run's):
// the same objects, entries and loads as on the general road.
TEST_F(RecordRunTest, ARecordWhoseReadLoadsALaterOneLoadsTheSameOnBothRoads) {
  saveDrawing(true);
  ASSERT_GE(look_aheads_.size(), 8u);
  ASSERT_EQ(referred_, look_aheads_.size());
  const Loaded general = load(false, {});
  const int general_loads = g_look_ahead_loads;
  g_look_ahead_loads = 0;
  const Loaded run = load(true, {});
  EXPECT_EQ(general.status, StatusOk);
  EXPECT_EQ(general_loads, static_cast<int>(look_aheads_.size())) << "each read loaded the sample it refers to";
  EXPECT_EQ(g_look_ahead_loads, general_loads);
  expectSame(run, general, "nested loads");
  EXPECT_EQ(pendingReports(), 0u);
}

// The run checks each record's stored value, the value of the record lying behind the one it
// took computed ahead: a record whose value does not match is left untouched for the general
// road whichever record was taken before it (the one in front of it in the file, another, none)
// and whatever the general road read in between; with the check switched off it is taken.
TEST_F(RecordRunTest, RecordWhoseValueDoesNotMatchIsLeftWhateverWasTakenBeforeIt) {
  const std::vector<uint8_t> sound = saveDrawing();
  const std::map<uint64_t, int32_t> places = recordPlaces();
  // The last twelve records, samples and points of two lengths, in file order.
  std::vector<std::pair<int32_t, uint64_t>> records;
  for (const auto& [handle, place] : places) records.emplace_back(place, handle);
  ASSERT_GT(records.size(), 12u);
  records.erase(records.begin(), records.end() - 12);
  std::sort(records.begin(), records.end());
  for (size_t i = 1; i < records.size(); ++i) ASSERT_LT(records[i - 1].first, records[i].first);

  // A step of a load: the record taken (its index in file order), by the run or by the general road.
  struct Step {
    int record;
    bool general;
  };
  struct Order {
    const char* name;
    std::vector<Step> steps;
  };
  std::vector<Step> file_order, reverse, alternate, general_between;
  for (int i = 0; i < 12; ++i) file_order.push_back({i, false});
  for (int i = 11; i >= 0; --i) reverse.push_back({i, false});
  for (int i = 0; i < 12; i += 2) alternate.push_back({i, false});
  for (int i = 1; i < 12; i += 2) alternate.push_back({i, false});
  // The general road reads every third record, the one behind a record the run took.
  for (int i = 0; i < 12; ++i) general_between.push_back({i, i % 3 == 1});
  const Order orders[] = {{"file order", file_order},
                          {"reverse order", reverse},
                          {"every other, then the rest", alternate},
                          {"the general road between", general_between}};
  struct Case {
    int damaged;  // index in file order
    bool verify;
  };
  const Case cases[] = {{0, true}, {1, true}, {6, true}, {11, true}, {6, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = sound;
    damage(&bytes, records[c.damaged].first, Damage::kFlippedCheckValue);
    if (HasFatalFailure()) return;
    writeFile(bytes);
    set_check_options(static_cast<int16_t>(c.verify ? kCheckOptionVerify : 0));
    for (const Order& order : orders) {
      SCOPED_TRACE(std::string(order.name) + ", damaged " + std::to_string(c.damaged) +
                   (c.verify ? ", checked" : ", not checked"));
      DatabaseImpl* db = emptyDatabase();
      ASSERT_EQ(db->openFile(path_.c_str(), 0, "rb"), StatusOk);
      ASSERT_TRUE(db->readFromFileImage());
      RecordRun run(db, db->loadSerializer());
      ASSERT_TRUE(run.ready());
      for (const Step& step : order.steps) {
        const uint64_t handle = records[step.record].second;
        IdEntry* entry = nullptr;
        ASSERT_EQ(db->findId(&entry, 0, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle))),
                  StatusOk);
        const uint16_t flags = entry->flags;
        void* const target = entry->target;
        DbObjectFacade* out = nullptr;
        if (step.general) {
          const Status general = load_object_with_reader(entry, db->loadSerializer(), &out);
          if (step.record == c.damaged && c.verify) {
            EXPECT_EQ(general, StatusValueMismatch) << "record " << step.record;
          } else {
            EXPECT_EQ(general, StatusOk) << "record " << step.record;
            EXPECT_NE(out, nullptr) << "record " << step.record;
          }
          continue;
        }
        Status status = StatusNullId;
        const bool taken = run.load(entry, &out, &status);
        EXPECT_EQ(status, StatusOk) << "record " << step.record;
        if (step.record == c.damaged && c.verify) {
          EXPECT_FALSE(taken) << "record " << step.record;
          EXPECT_EQ(out, nullptr);
          EXPECT_EQ(entry->flags, flags);
          EXPECT_EQ(entry->target, target);
          // The general road then fails it with the status of a value that does not match.
          EXPECT_EQ(load_object_with_reader(entry, db->loadSerializer(), &out), StatusValueMismatch);
        } else {
          EXPECT_TRUE(taken) << "record " << step.record;
          EXPECT_NE(out, nullptr) << "record " << step.record;
          EXPECT_EQ(entry->target, out) << "record " << step.record;
        }
      }
      db->readFromFile();
    }
  }
  set_check_options(kCheckOptionVerify);
  EXPECT_EQ(pendingReports(), 0u);
}

}  // namespace
}  // namespace tracery
