// A database's drawing file: full and partial saves, the lazy open, detaching, erased and
// forwarded ids, a save that meets an object another opening holds for write, and files that
// are not of the current format.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/typed_values.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "drawing/drawing_setup.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/file_layout/file_free_space.h"
#include "store/handle_table.h"
#include "platform/object_memory.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "store/sorted_pointer_array.h"
#include "platform/page_file_service.h"
#include "model/objects/block_record.h"
#include "model/objects/preview_section.h"
#include "model/objects/proxy_objects.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/stream_serializer.h"
#include "model/objects/table_record.h"
#include "model/objects/object_header_filing.h"
#include "support/record_layout.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Snapshot = std::map<uint64_t, std::vector<uint8_t>>;

// "" when both hold the same objects; else the first few handles that differ.
std::string differences(const Snapshot& a, const Snapshot& b) {
  std::string out;
  int shown = 0;
  auto note = [&](uint64_t handle, const char* what) {
    if (shown++ < 6) out += std::to_string(handle) + " " + what + "; ";
  };
  for (const auto& [handle, bytes] : a) {
    auto found = b.find(handle);
    if (found == b.end()) note(handle, "only in the first");
    else if (found->second != bytes) note(handle, "differs");
  }
  for (const auto& [handle, bytes] : b)
    if (!a.count(handle)) note(handle, "only in the second");
  return out;
}

// A copy of a text on the interface string heap, as item chains hold their texts.
char* duplicate_text(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(string_heap_alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

RuntimeClass* g_file_sample_class = nullptr;

// An object of an added class (number 500 or more): a value and two references.
class FileSampleImpl : public PersistentObject {
 public:
  explicit FileSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    if (s->kind() == kSerializerKindDrawingFile) recyclingSeen = g_id_list_chunk_recycling;
    s->writeInt32(value);
    s->writeStrongRef(&layer);
    s->writeStrongRef(&next);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readStrongRef(&layer);
    s->readStrongRef(&next);
    return s->status();
  }
  int32_t value = 0;
  ObjectId layer;
  ObjectId next;
  // Whether id lists recycled their chunks when the object was last filed into a drawing file.
  static inline int recyclingSeen = -1;
};

class FileSample : public DbObjectFacade {
 public:
  FileSample() : DbObjectFacade(0) { bind_impl(this, new (module_alloc(sizeof(FileSampleImpl))) FileSampleImpl(this)); }
  RuntimeClass* isA() const override { return g_file_sample_class; }
};

// The same filing under a class that files can name but this program cannot build.
RuntimeClass* g_unbuilt_class = nullptr;
class UnbuiltSample : public FileSample {
 public:
  RuntimeClass* isA() const override { return g_unbuilt_class; }
};

FileSampleImpl* sample_of(DbObjectFacade* object) { return static_cast<FileSampleImpl*>(object->persistentImpl()); }

uint64_t handle_of(ObjectId id) {
  const Handle64 h = id_entry_handle(final_id_entry(id.entry()));
  return (uint64_t{h.highWord()} << 32) | h.lowWord();
}
Handle64 to_handle(uint64_t value) {
  return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

// Bytes of what an object or the header files, with ids as handles.
std::vector<uint8_t> filed_bytes(HandleTable* table, DbObjectFacade* object, HeaderVariables* header) {
  HandleMemorySerializer s(kSerializerKindDrawingFile, table);
  if (object) object->writeBinary(&s);
  else header->writeBinary(&s);
  EXPECT_EQ(s.status(), StatusOk);
  const uint8_t* data = s.buffer().data();
  return std::vector<uint8_t>(data, data + s.buffer().dataEnd());
}

struct Loaded {
  int unloaded = 0;  // entries whose object is still in the file
  int resident = 0;  // entries with an object in memory
};

class DatabaseFileTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    if (!g_file_sample_class) {
      g_file_sample_class = register_runtime_class("FileSample", "DbObjectFacade", 0, create_facade<FileSample>,
                                                   "FILE_SAMPLE", "FileSample");
      g_unbuilt_class = register_runtime_class("UnbuiltSample", "DbObjectFacade", 0, nullptr, "UNBUILT_SAMPLE",
                                               "UnbuiltSample");
      resolve_runtime_classes();
    }
    path_ = tempPath("drawing.trd");
  }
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

  DatabaseImpl* emptyDatabase() {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    databases_.push_back(database);
    return database->databaseImpl();
  }
  DatabaseImpl* newDatabase() {
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->setUp(0), StatusOk);
    return db;
  }
  DatabaseImpl* openDatabase(const std::string& path) {
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->openFile(path.c_str(), 0, "rb"), StatusOk);
    return db;
  }

  ObjectId addSample(DatabaseImpl* db, int32_t value, ObjectId layer, ObjectId next) {
    auto* object = static_cast<FileSample*>(create_facade<FileSample>());
    sample_of(object)->value = value;
    sample_of(object)->layer = layer;
    sample_of(object)->next = next;
    ObjectId id;
    EXPECT_EQ(db->addObject(&id, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    return id;
  }
  ObjectId addLayer(DatabaseImpl* db, const std::string& name) {
    DbObjectFacade* opened = nullptr;
    EXPECT_EQ(db->layerTable(&opened, 1), StatusOk);
    auto* record = static_cast<LayerRecordFacade*>(create_layer_record_facade());
    EXPECT_EQ(record->setName(name.c_str()), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(opened)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(opened->close(), StatusOk);
    return id;
  }
  // Hangs a new dictionary under the main one.
  DictionaryFacade* addDictionary(DatabaseImpl* db, const std::string& name) {
    DbObjectFacade* main = nullptr;
    EXPECT_EQ(db->mainDictionary(&main, 1), StatusOk);
    auto* dictionary = static_cast<DictionaryFacade*>(create_dictionary_facade());
    EXPECT_EQ(static_cast<DictionaryFacade*>(main)->setAt(name.c_str(), dictionary, nullptr), StatusOk);
    EXPECT_EQ(main->close(), StatusOk);
    return dictionary;  // open for write
  }
  void putInDictionary(DictionaryFacade* dictionary, const std::string& name, ObjectId id) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    EXPECT_EQ(dictionary->setAt(name.c_str(), object, nullptr), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
  }

  // A drawing of layers, dictionaries and samples chained to each other; every sample is
  // reachable from the main dictionary.
  struct Drawing {
    std::vector<ObjectId> layers;
    std::vector<ObjectId> samples;
  };
  Drawing makeDrawing(DatabaseImpl* db, int layers, int dictionaries, int per_dictionary) {
    Drawing drawing;
    for (int i = 0; i < layers; ++i) drawing.layers.push_back(addLayer(db, "L" + std::to_string(i)));
    for (int d = 0; d < dictionaries; ++d) {
      DictionaryFacade* dictionary = addDictionary(db, "D" + std::to_string(d));
      ObjectId next;
      for (int i = 0; i < per_dictionary; ++i) {
        const int32_t value = d * 100000 + i;
        next = addSample(db, value, drawing.layers[static_cast<size_t>(value) % drawing.layers.size()], next);
        drawing.samples.push_back(next);
        putInDictionary(dictionary, "S" + std::to_string(i), next);
      }
      EXPECT_EQ(dictionary->close(), StatusOk);
    }
    EXPECT_EQ(db->headerVariables()->setLengthPrecision(7), StatusOk);
    EXPECT_EQ(db->headerVariables()->setUnitsName("furlong"), StatusOk);
    return drawing;
  }

  // Handle -> filed bytes of every object in memory (the font-file table is left out: files do
  // not carry it).
  static std::map<uint64_t, std::vector<uint8_t>> snapshot(DatabaseImpl* db) {
    std::map<uint64_t, std::vector<uint8_t>> out;
    IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
      // Objects paged out come back; ids without an object are passed over.
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ObjectId(entry), 0, 0) == StatusNoObject) continue;
      EXPECT_NE(object, nullptr);
      if (!object) continue;
      std::vector<uint8_t> bytes = filed_bytes(db->handleTable(), object, nullptr);
      const int32_t number = db->classNumberOf(object->isA());
      bytes.insert(bytes.begin(), {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
      out[handle_of(ObjectId(entry))] = std::move(bytes);
      object->close();
    }
    return out;
  }
  static Loaded loaded(DatabaseImpl* db) {
    Loaded counts;
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & kIdForwarded)) continue;
      if (!(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == 1) ++counts.unloaded;
      if ((entry->flags & kIdResident) && entry->target) ++counts.resident;
    }
    return counts;
  }
  static int hasHandle(DatabaseImpl* db, uint64_t handle) { return db->hasHandle(to_handle(handle)); }

  std::vector<uint8_t> fileBytes(const std::string& path) { return readFile(path); }
  static std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return bytes;
  }

  // The handles of the records between the reserved block and the object map, in file order.
  static std::vector<uint64_t> recordHandles(const std::vector<uint8_t>& file, const SectionDirectory* dir) {
    std::vector<uint64_t> handles;
    size_t at = dir->entryPosition(1) + dir->entrySize(1) + kReservedBlockSize;
    const size_t end = dir->entryPosition(kObjectMapSection);
    while (at + 2 <= end) {
      uint32_t length = file[at] | (file[at + 1] << 8);
      size_t body = at + 2;
      if (length & 0x8000u) {
        length = (length & 0x7FFFu) | (uint32_t{file[at + 2]} | (uint32_t{file[at + 3]} << 8)) << 15;
        body += 2;
      }
      // The body, bit-packed: the class number, then the handle.
      BlockMemorySerializer bits;
      bits.writeRaw(file.data() + body, static_cast<int32_t>(std::min<size_t>(length, 64)));
      bits.seek(0, 0);
      uint16_t number = 0;
      Handle64 handle;
      bits.readUint16(&number);
      bits.readHandle(&handle);
      EXPECT_EQ(bits.status(), StatusOk);
      handles.push_back((uint64_t{handle.highWord()} << 32) | handle.lowWord());
      at = body + length + 2;
    }
    EXPECT_EQ(at, end) << "records end where the map begins";
    return handles;
  }

  // Closes the object and answers the bytes of the file.
  std::vector<uint8_t> close_and_read(DbObjectFacade* object, const std::string& path) {
    EXPECT_EQ(object->close(), StatusOk);
    return fileBytes(path);
  }

  std::vector<DatabaseFacade*> databases_;
  std::string path_;
};

TEST_F(DatabaseFileTest, FullSaveReadsBackLazilyAndDetachesToTheSameDatabase) {
  DatabaseImpl* original = newDatabase();
  const Drawing drawing = makeDrawing(original, 150, 12, 250);
  const ObjectId font_table = original->tableId(kFontFileTableKind);
  ASSERT_FALSE(font_table.isNull());
  const int32_t sample_number = original->classNumberOf(g_file_sample_class);
  ASSERT_GE(sample_number, kFirstAddedClassNumber);
  const auto before = snapshot(original);
  const auto header_before = filed_bytes(original->handleTable(), nullptr, original->headerVariables());
  Handle64 seed_before;
  original->handleSeed(&seed_before);

  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);
  Stream* probe = stream_open(path_.c_str(), "rb");
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(end_sentinels_present(probe));
  stream_close(probe);

  DatabaseImpl* read = openDatabase(path_);
  ASSERT_NE(read->loadSerializer(), nullptr);
  // Nothing but the new font-file table is in memory: every written object waits in the file.
  Loaded counts = loaded(read);
  EXPECT_EQ(counts.unloaded, static_cast<int>(before.size()));
  EXPECT_EQ(counts.resident, 1);
  EXPECT_EQ(read->classNumberOf(g_file_sample_class), sample_number);
  // The font-file table exists although the file does not hold the old one.
  DbObjectFacade* fonts = nullptr;
  ASSERT_EQ(read->fontFileTable(&fonts, 0), StatusOk);
  EXPECT_EQ(fonts->close(), StatusOk);
  EXPECT_FALSE(hasHandle(read, handle_of(font_table)));
  Handle64 seed_after;
  read->handleSeed(&seed_after);
  EXPECT_TRUE(seed_before.lessThan(seed_after));

  // One sample used: it comes into memory, the objects it refers to stay in the file, and so
  // do the samples of the other dictionaries.
  const ObjectId probe_id = drawing.samples[777];
  IdEntry* entry = nullptr;
  ASSERT_EQ(read->findId(&entry, 0, to_handle(handle_of(probe_id))), StatusOk);
  DbObjectFacade* sample = nullptr;
  ASSERT_EQ(open_object(&sample, ObjectId(entry), 0, 0), StatusOk);
  EXPECT_EQ(sample_of(sample)->value, 3 * 100000 + 27);
  EXPECT_EQ(handle_of(sample_of(sample)->next), handle_of(drawing.samples[776]));
  const ObjectId referred[] = {sample_of(sample)->next, sample_of(sample)->layer};
  EXPECT_EQ(sample->close(), StatusOk);
  auto in_file = [](ObjectId id) { return !(id.entry()->flags & kIdResident) && (id.entry()->flags & kIdStorageMask) == 1; };
  EXPECT_FALSE(in_file(ObjectId(entry)));
  for (ObjectId id : referred) EXPECT_TRUE(in_file(id)) << handle_of(id);
  for (size_t i = 0; i < 750; ++i) {
    IdEntry* other = nullptr;
    ASSERT_EQ(read->findId(&other, 0, to_handle(handle_of(drawing.samples[i]))), StatusOk);
    EXPECT_TRUE(in_file(ObjectId(other))) << i;
  }

  ASSERT_EQ(read->detachFromFile(), StatusOk);
  EXPECT_EQ(read->loadSerializer(), nullptr);
  counts = loaded(read);
  EXPECT_EQ(counts.unloaded, 0);
  for (HandleTableIterator it(read->handleTable()); !it.done(); it.next())
    EXPECT_EQ(it.current()->flags & (kIdStorageMask | kIdModified), 0) << it.handle().lowWord();
  EXPECT_EQ(differences(snapshot(read), before), "");
  // Header values match once the seed taken by the new font-file table is put back.
  read->setHandleSeed(seed_before);
  EXPECT_EQ(filed_bytes(read->handleTable(), nullptr, read->headerVariables()), header_before);
  // Detached, the file can go.
  EXPECT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_EQ(read->detachFromFile(), StatusNoFileSerializer);
}

// Objects loaded on demand while the file's copy in memory is read come back as those loaded
// from the file itself: the same bytes, the same entry states, the same status for a damaged
// record; after the scope the file is read again, a scope inside another leaves the copy to the
// outer one, a detach inside a scope still works, and a database without a file takes no copy.
TEST_F(DatabaseFileTest, ObjectsLoadFromTheFileImageAsFromTheFile) {
  DatabaseImpl* original = newDatabase();
  const Drawing drawing = makeDrawing(original, 40, 4, 150);
  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);
  // A copy of the file with one sample's record damaged (a bit of its body flipped).
  DatabaseImpl* probe = openDatabase(path_);
  IdEntry* damaged = nullptr;
  ASSERT_EQ(probe->findId(&damaged, 0, to_handle(handle_of(drawing.samples[321]))), StatusOk);
  ASSERT_EQ(damaged->flags & kIdStorageMask, 1);
  const auto damaged_at = static_cast<size_t>(reinterpret_cast<intptr_t>(damaged->target));
  std::vector<uint8_t> bytes = fileBytes(path_);
  ASSERT_LT(damaged_at + 8, bytes.size());
  bytes[damaged_at + 6] ^= 0x10;
  const std::string damaged_path = tempPath("damaged.trd");
  {
    std::ofstream out(damaged_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Every entry's flags and every object's status and bytes, loaded one by one in handle order.
  struct Seen {
    std::map<uint64_t, uint16_t> flags;
    std::map<uint64_t, Status> statuses;
    std::map<uint64_t, std::vector<uint8_t>> objects;
  };
  auto load_each = [](DatabaseImpl* db) {
    Seen seen;
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & kIdForwarded)) continue;
      DbObjectFacade* object = nullptr;
      const Status status = open_object(&object, ObjectId(entry), 0, 0);
      const uint64_t handle = handle_of(ObjectId(entry));
      seen.statuses[handle] = status;
      if (object) {
        seen.objects[handle] = filed_bytes(db->handleTable(), object, nullptr);
        object->close();
      }
    }
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next())
      if (it.current()) seen.flags[handle_of(ObjectId(it.current()))] = it.current()->flags;
    return seen;
  };
  for (const std::string& path : {path_, damaged_path}) {
    SCOPED_TRACE(path);
    DatabaseImpl* from_file = openDatabase(path);
    DatabaseImpl* from_image = openDatabase(path);
    Serializer* file = from_image->loadSerializer();
    Seen through_image;
    MemoryArena* const arena_before = g_object_arena;
    int in_arena = 0;
    {
      FileImageReading image(from_image);
      EXPECT_TRUE(from_image->readsFileImage());
      EXPECT_NE(from_image->loadSerializer(), file);
      MemoryArena* const arena = g_object_arena;
      EXPECT_NE(arena, arena_before);
      {
        FileImageReading inner(from_image);
        EXPECT_EQ(g_object_arena, arena);
      }
      EXPECT_TRUE(from_image->readsFileImage());
      EXPECT_EQ(g_object_arena, arena);
      through_image = load_each(from_image);
      // The objects built meanwhile are cut from the arena (the facade and its implementation).
      IdEntry* sample_entry = nullptr;
      ASSERT_EQ(from_image->findId(&sample_entry, 0, to_handle(handle_of(drawing.samples[7]))), StatusOk);
      DbObjectFacade* sample = nullptr;
      ASSERT_EQ(open_object(&sample, ObjectId(sample_entry), 0, 0), StatusOk);
      EXPECT_EQ(arena_block_heap(sample, &in_arena), module_heap());
      EXPECT_EQ(sample->close(), StatusOk);
    }
    EXPECT_EQ(in_arena, 1);
    EXPECT_EQ(g_object_arena, arena_before);
    EXPECT_FALSE(from_image->readsFileImage());
    EXPECT_EQ(from_image->loadSerializer(), file);
    const Seen through_file = load_each(from_file);
    EXPECT_EQ(through_image.flags, through_file.flags);
    EXPECT_EQ(through_image.statuses, through_file.statuses);
    EXPECT_EQ(through_image.objects, through_file.objects);
    const uint64_t damaged_handle = handle_of(drawing.samples[321]);
    EXPECT_EQ(through_file.statuses.at(damaged_handle), path == path_ ? StatusOk : StatusValueMismatch);
  }

  // A drawing read through the image and deleted gives the heaps back every byte and block.
  {
    auto used = [] {
      return std::vector<size_t>{heap_used_bytes(module_heap()), heap_block_count(module_heap()),
                                 heap_used_bytes(g_object_heap), heap_block_count(g_object_heap)};
    };
    const std::vector<size_t> before = used();
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    ASSERT_EQ(database->databaseImpl()->openFile(path_.c_str(), 0, "rb"), StatusOk);
    {
      FileImageReading image(database->databaseImpl());
      load_each(database->databaseImpl());
    }
    EXPECT_NE(used(), before);
    delete_runtime_object(database);
    EXPECT_EQ(used(), before);
  }

  // After the scope objects load from the file again; a detach inside a scope gives the file
  // back first and loads the rest.
  DatabaseImpl* later = openDatabase(path_);
  { FileImageReading image(later); }
  // The copy is read outside any checked run: a check value running on the file's context
  // stands as it did, and the image's context starts from the same.
  {
    Serializer* const file = later->loadSerializer();
    FilingContext* const context = file->filingContext();
    ASSERT_NE(context, nullptr);
    context->startCheck();
    const uint8_t some[] = {1, 2, 3, 4, 5};
    crc16_block(context, some, sizeof some);
    const uint16_t running = context->checkValue();
    {
      FileImageReading image(later);
      ASSERT_TRUE(later->readsFileImage());
      EXPECT_NE(later->loadSerializer(), file);
      EXPECT_EQ(later->loadSerializer()->filingContext()->checkEnabled, 1);
      EXPECT_EQ(later->loadSerializer()->filingContext()->checkValue(), running);
    }
    EXPECT_EQ(context->checkEnabled, 1);
    EXPECT_EQ(context->checkValue(), running);
    context->stopCheck();
  }
  IdEntry* entry = nullptr;
  ASSERT_EQ(later->findId(&entry, 0, to_handle(handle_of(drawing.samples[5]))), StatusOk);
  DbObjectFacade* sample = nullptr;
  ASSERT_EQ(open_object(&sample, ObjectId(entry), 0, 0), StatusOk);
  EXPECT_EQ(sample_of(sample)->value, 5);
  EXPECT_EQ(sample->close(), StatusOk);
  {
    FileImageReading image(later);
    EXPECT_EQ(later->detachFromFile(), StatusOk);
    EXPECT_FALSE(later->readsFileImage());
    EXPECT_EQ(later->loadSerializer(), nullptr);
  }
  EXPECT_EQ(differences(snapshot(later), snapshot(original)), "");
  // A database without a file has nothing to copy.
  DatabaseImpl* fresh = newDatabase();
  EXPECT_FALSE(fresh->readFromFileImage());
  { FileImageReading image(fresh); }
  EXPECT_FALSE(fresh->readsFileImage());
}

// One record of every class a drawing holds (its tables, table records, dictionaries and an
// added class), compared byte for byte with the record's layout: the class number, the handle,
// the empty extended data, the data-end position, the class's fields without their references,
// then every reference in filing order, the owner first and based on the object's own handle.
TEST_F(DatabaseFileTest, RecordOfEveryFiledClassFollowsTheRecordLayout) {
  using namespace tracery::testing;
  DatabaseImpl* db = newDatabase();
  makeDrawing(db, 3, 2, 3);
  IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
  std::map<std::string, int> classes;
  const std::string path = tempPath("record.bin");
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk);
    const std::string name = object->isA()->name();
    if (classes[name]++ > 0) {
      object->close();
      continue;
    }
    SCOPED_TRACE(name);
    PersistentObject* impl = object->persistentImpl();
    const uint64_t own = value_of(id_entry_handle(entry));
    const bool entity = (impl->flags() & kObjEntity) != 0;

    // The fields as the class files them, its references only recorded.
    BlockMemorySerializer fields;
    fields.setDatabase(db->handleTable());
    fields.beginDeferredReferences();
    fields.filingContext()->flags = 0;
    ASSERT_EQ(writeObjectHeader(impl, &fields), StatusOk);
    ASSERT_EQ(object->writeBinaryBody(&fields), StatusOk);
    std::vector<uint8_t> references;
    IdListIterator refs(fields.collectList());
    bool first = true;
    for (Status more = refs.start(); more == StatusOk; more = refs.step()) {
      ObjectId id;
      int code = 0;
      refs.current(&id, &code);
      const uint64_t target = id.isNull() ? 0 : value_of(id_entry_handle(final_id_entry(id.entry())));
      if (first && !entity) {
        EXPECT_EQ(code, 0x60) << "the owner comes first, based";
        EXPECT_EQ(id, impl->ownerId());
      }
      first = false;
      if (code >= 0x60) {
        ASSERT_EQ(code, 0x60);
        put_based_weak(&references, target, own);
      } else {
        put_plain(&references, code, target);
      }
    }
    ASSERT_FALSE(first) << "every object files its owner and own dictionary";

    Bits body;
    body.compact16(static_cast<uint16_t>(db->classNumberOf(object->isA())));
    put_handle(&body, own);
    body.put(2, 2);  // no extended data: the length 0
    if (entity) body.put(0, 1);
    body.raw32(static_cast<uint32_t>(body.size() + 32 + fields.bitPosition()));
    body.appendStream(fields.stream(), fields.bitPosition());
    for (uint8_t b : references) body.byte(b);

    Stream* stream = stream_open(path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    {
      StreamSerializer file(stream);
      EXPECT_EQ(writeObjectRecord(impl, &file), StatusOk);
    }
    stream_close(stream);
    EXPECT_EQ(close_and_read(object, path), frame(body.bytes()));
  }
  for (ClassDescriptor* cls : {g_file_sample_class, dictionary_class_desc(), layer_table_class_desc(),
                               layer_record_class_desc(), block_record_class_desc()})
    EXPECT_EQ(classes.count(cls->name()), 1u) << cls->name();
  EXPECT_GE(classes.size(), 10u);
}

TEST_F(DatabaseFileTest, ErasedObjectsAreLeftOutAndForwardedIdsWrittenOnceUnderTheirFinalEntry) {
  DatabaseImpl* original = newDatabase();
  const Drawing drawing = makeDrawing(original, 4, 2, 30);
  const ObjectId erased = drawing.samples[5];
  const ObjectId alias = drawing.samples[10];  // becomes an alias of target
  const ObjectId target = drawing.samples[40];
  const ObjectId referrer = drawing.samples[11];  // its next is alias
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, erased, 1, 0), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  const uint64_t alias_handle = handle_of(alias);
  ASSERT_EQ(forward_id(alias.entry(), target.entry(), 0), StatusOk);
  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);

  DatabaseImpl* read = openDatabase(path_);
  const std::vector<uint64_t> handles = recordHandles(fileBytes(path_), read->sectionDirectory());
  std::map<uint64_t, int> times;
  for (uint64_t h : handles) ++times[h];
  EXPECT_EQ(times.count(handle_of(erased)), 0u);
  EXPECT_EQ(times.count(alias_handle), 0u);
  EXPECT_EQ(times[handle_of(target)], 1);
  for (const auto& [handle, n] : times) EXPECT_EQ(n, 1) << handle;
  EXPECT_FALSE(hasHandle(read, handle_of(erased)));
  // The reference to the alias was filed as the target's handle.
  IdEntry* entry = nullptr;
  ASSERT_EQ(read->findId(&entry, 0, to_handle(handle_of(referrer))), StatusOk);
  ASSERT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk);
  EXPECT_EQ(handle_of(sample_of(object)->next), handle_of(target));
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(DatabaseFileTest, PartialSaveWritesWhatTheHeaderReachesAndThePreviewWithoutEndSentinels) {
  DatabaseImpl* original = newDatabase();
  const Drawing drawing = makeDrawing(original, 3, 1, 20);
  // Reached only through a sample that is reached: written. Reached by nothing: not written.
  const ObjectId chained = addSample(original, 4242, drawing.layers[0], ObjectId());
  const ObjectId loose = addSample(original, 999, drawing.layers[0], chained);
  DbObjectFacade* holder = nullptr;
  ASSERT_EQ(open_object(&holder, drawing.samples[3], 1, 0), StatusOk);
  sample_of(holder)->next = chained;
  ASSERT_EQ(holder->close(), StatusOk);

  ASSERT_EQ(original->saveToPath(path_.c_str(), 0), StatusOk);
  Stream* probe = stream_open(path_.c_str(), "rb");
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(end_sentinels_present(probe));
  stream_close(probe);

  DatabaseImpl* read = openDatabase(path_);
  const uint32_t preview_at = read->sectionDirectory()->previewPosition();
  ASSERT_NE(preview_at, 0u);
  {
    Stream* stream = stream_open(path_.c_str(), "rb");
    StreamSerializer serializer(stream);
    ASSERT_EQ(serializer.seek(static_cast<int32_t>(preview_at), 0), StatusOk);
    PreviewContents contents;
    EXPECT_EQ(read_preview_contents(&serializer, &contents), StatusOk);
    EXPECT_EQ(serializer.tell(), static_cast<int32_t>(fileBytes(path_).size()));
    stream_close(stream);
  }
  EXPECT_TRUE(hasHandle(read, handle_of(chained)));
  EXPECT_FALSE(hasHandle(read, handle_of(loose)));
  for (ObjectId id : drawing.samples) EXPECT_TRUE(hasHandle(read, handle_of(id))) << handle_of(id);
  for (ObjectId id : drawing.layers) EXPECT_TRUE(hasHandle(read, handle_of(id)));
  ASSERT_EQ(read->detachFromFile(), StatusOk);
  auto expected = snapshot(original);
  expected.erase(handle_of(loose));
  // Objects that nothing reaches (the original's reserved entries) are not in either side.
  EXPECT_EQ(differences(snapshot(read), expected), "");
}

TEST_F(DatabaseFileTest, SaveNeverCancelsAnotherWriteOpenAndAFailedSaveKeepsTheFile) {
  DatabaseImpl* db = newDatabase();
  const Drawing drawing = makeDrawing(db, 2, 1, 10);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  const std::vector<uint8_t> saved = fileBytes(path_);

  for (int full : {1, 0}) {
    DbObjectFacade* editing = nullptr;
    ASSERT_EQ(open_object(&editing, drawing.samples[4], 1, 0), StatusOk);
    sample_of(editing)->value = -17;  // a change in progress
    EXPECT_EQ(db->saveToPath(path_.c_str(), full), StatusAlreadyOpenForWrite) << full;
    // The opening and its change are intact; the file on disk is the one saved before.
    EXPECT_TRUE(editing->isWriteEnabled());
    EXPECT_EQ(sample_of(editing)->value, -17);
    EXPECT_EQ(fileBytes(path_), saved);
    EXPECT_EQ(editing->close(), StatusOk);
  }
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  DatabaseImpl* read = openDatabase(path_);
  IdEntry* entry = nullptr;
  ASSERT_EQ(read->findId(&entry, 0, to_handle(handle_of(drawing.samples[4]))), StatusOk);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, ObjectId(entry), 0, 0), StatusOk);
  EXPECT_EQ(sample_of(object)->value, -17);
  EXPECT_EQ(object->close(), StatusOk);
}

TEST_F(DatabaseFileTest, SaveFollowsNoLinkPlantedBesideTheDrawingAndKeepsItsMode) {
  DatabaseImpl* db = newDatabase();
  makeDrawing(db, 2, 1, 5);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  // Something planted under the name the save writes to first must neither be written through
  // nor renamed over the drawing: the save leaves it as it is and writes under the next name.
  const std::string victim = path_ + ".victim";
  { std::FILE* f = std::fopen(victim.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("keep", f); std::fclose(f); }
  ASSERT_EQ(::symlink(victim.c_str(), (path_ + ".0.saving").c_str()), 0);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  EXPECT_EQ(fileBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  struct stat info;
  ASSERT_EQ(::lstat((path_ + ".0.saving").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_NE(::lstat((path_ + ".1.saving").c_str(), &info), 0);
  ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  DatabaseImpl* read = openDatabase(path_);
  EXPECT_EQ(read->detachFromFile(), StatusOk);
}

TEST_F(DatabaseFileTest, AnAttachedDatabaseSavesOverItsOwnFileAndStillDetaches) {
  DatabaseImpl* original = newDatabase();
  makeDrawing(original, 5, 3, 40);
  const auto before = snapshot(original);
  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);
  DatabaseImpl* read = openDatabase(path_);
  // Writing into the serializer the records are read from is refused.
  EXPECT_EQ(read->saveToFile(read->loadSerializer(), 1), StatusInvalidInput);
  ASSERT_EQ(read->saveToPath(path_.c_str(), 1), StatusOk);
  ASSERT_EQ(read->detachFromFile(), StatusOk);
  EXPECT_EQ(differences(snapshot(read), before), "");
  DatabaseImpl* again = openDatabase(path_);
  ASSERT_EQ(again->detachFromFile(), StatusOk);
  EXPECT_EQ(differences(snapshot(again), before), "");
}

// The drawing-file record of an object, as a save writes it.
std::vector<uint8_t> record_of(DbObjectFacade* object) {
  MemorySerializer out;
  EXPECT_EQ(writeObjectRecord(object->persistentImpl(), &out), StatusOk);
  return std::vector<uint8_t>(out.buffer().data(), out.buffer().data() + out.buffer().dataEnd());
}

// An object of a class that files name but this program cannot build comes back as a proxy
// object: saved, reopened and saved again, its record stays the one its own class wrote, and
// its reference is an id of the database that read it.
TEST_F(DatabaseFileTest, ObjectsOfClassesThatCannotBeBuiltComeBackAsProxiesThroughDetachAndSave) {
  DatabaseImpl* original = newDatabase();
  const Drawing drawing = makeDrawing(original, 2, 1, 3);
  auto* object = new (interface_alloc(sizeof(UnbuiltSample))) UnbuiltSample();
  sample_of(object)->value = 31337;
  sample_of(object)->next = drawing.samples[1];
  ObjectId unbuilt;
  ASSERT_EQ(original->addObject(&unbuilt, object), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  const std::vector<uint8_t> record = record_of(object);
  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DatabaseImpl* read = openDatabase(path_);
    ASSERT_EQ(read->detachFromFile(), StatusOk);
    IdEntry* entry = nullptr;
    ASSERT_EQ(read->findId(&entry, 0, to_handle(handle_of(unbuilt))), StatusOk);
    DbObjectFacade* proxy = nullptr;
    ASSERT_EQ(resolve_id(entry, &proxy), StatusOk);
    ASSERT_NE(dynamic_cast<ProxyObject*>(proxy), nullptr);
    EXPECT_EQ(kept_record_of(entry), nullptr);
    ProxyData* data = proxy_data_of(proxy);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->missingClassNumber(), original->classNumberOf(g_unbuilt_class));
    IdEntry* next = nullptr;
    ASSERT_EQ(read->findId(&next, 0, to_handle(handle_of(drawing.samples[1]))), StatusOk);
    ASSERT_EQ(data->references().size(), 2u);
    EXPECT_TRUE(data->references()[1].id == ObjectId(next));
    EXPECT_EQ(record_of(proxy), record);
    ASSERT_EQ(read->saveToPath(path_.c_str(), 1), StatusOk);
  }
}

TEST_F(DatabaseFileTest, FilesThatAreNotCurrentDrawingsAreNotOpened) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* mode;
  };
  std::vector<uint8_t> older(4096, 0);
  const char older_text[] = "TR1009";
  std::copy(older_text, older_text + 6, older.begin());
  older[12] = 1;
  const Case cases[] = {
      {"empty", {}, "rb"},
      {"text", std::vector<uint8_t>(5000, 'x'), "rb"},
      {"older version", older, "rb"},
      {"no mode", std::vector<uint8_t>(5000, 0), nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = writeTempFile(std::string(c.what) + ".trd", std::string(c.bytes.begin(), c.bytes.end()));
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->openFile(path.c_str(), 0, c.mode), StatusFileNotAvailable) << c.what;
    EXPECT_EQ(db->handleTable(), nullptr) << c.what;
    EXPECT_EQ(db->loadSerializer(), nullptr) << c.what;
    ASSERT_NE(db->fileName(), nullptr);
    EXPECT_EQ(std::string(db->fileName()), path) << c.what;
    EXPECT_EQ(readFile(path), c.bytes) << c.what;
  }
  DatabaseImpl* db = emptyDatabase();
  EXPECT_EQ(db->openFile(tempPath("missing.trd").c_str(), 0, "rb"), StatusFileNotAvailable);
}

TEST_F(DatabaseFileTest, LongLayerNamesAndDictionaryKeysAreSavedAndReadBack) {
  // The longest names each field takes: a layer name of 248 characters and a dictionary key of
  // 200 (keys follow the same name rule). Both pass the character check on the way in.
  const std::string layer_name(kMaxRecordNameLength, 'W');
  const std::string key = "K" + std::string(199, '_');
  DatabaseImpl* original = newDatabase();
  const ObjectId layer = addLayer(original, layer_name);
  DictionaryFacade* dictionary = addDictionary(original, key);
  ASSERT_EQ(dictionary->close(), StatusOk);

  // One past each limit is refused, and nothing is stored.
  auto* longer = static_cast<LayerRecordFacade*>(create_layer_record_facade());
  EXPECT_EQ(longer->setName((layer_name + "W").c_str()), StatusRecordNameTooLong);
  delete_runtime_object(longer);
  DbObjectFacade* main = nullptr;
  ASSERT_EQ(original->mainDictionary(&main, 1), StatusOk);
  auto* refused = static_cast<DictionaryFacade*>(create_dictionary_facade());
  const std::string long_key = "K" + std::string(kMaxRecordNameLength, '_');
  EXPECT_EQ(static_cast<DictionaryFacade*>(main)->setAt(long_key.c_str(), refused, nullptr), StatusNullArgument);
  ObjectId none;
  EXPECT_EQ(static_cast<DictionaryFacade*>(main)->getIdAt(long_key.c_str(), &none), StatusNullArgument);
  EXPECT_EQ(main->close(), StatusOk);
  delete_runtime_object(refused);

  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);
  DatabaseImpl* read = openDatabase(path_);
  DbObjectFacade* layers = nullptr;
  ASSERT_EQ(read->layerTable(&layers, 0), StatusOk);
  ObjectId found;
  EXPECT_EQ(static_cast<TableFacade*>(layers)->getIdByName(layer_name.c_str(), &found, 0), StatusOk);
  EXPECT_EQ(handle_of(found), handle_of(layer));
  EXPECT_EQ(layers->close(), StatusOk);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, found, 0, 0), StatusOk);
  char* stored = nullptr;
  ASSERT_EQ(static_cast<LayerRecordFacade*>(record)->getName(&stored), StatusOk);
  EXPECT_EQ(std::string(stored), layer_name);
  module_free(stored);
  EXPECT_EQ(record->close(), StatusOk);

  DbObjectFacade* read_main = nullptr;
  ASSERT_EQ(read->mainDictionary(&read_main, 0), StatusOk);
  ObjectId under_key;
  EXPECT_EQ(static_cast<DictionaryFacade*>(read_main)->getIdAt(key.c_str(), &under_key), StatusOk);
  EXPECT_FALSE(under_key.isNull());
  EXPECT_EQ(read_main->close(), StatusOk);
  EXPECT_EQ(read->detachFromFile(), StatusOk);
}

TEST_F(DatabaseFileTest, ExtendedDataOfAnObjectIsSavedAndReadBack) {
  DatabaseImpl* original = newDatabase();
  DbObjectFacade* apps = nullptr;
  ASSERT_EQ(original->appNameTable(&apps, 1), StatusOk);
  auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  ASSERT_EQ(app->setName("SURVEY"), StatusOk);
  ObjectId app_id;
  ASSERT_EQ(static_cast<TableFacade*>(apps)->add(&app_id, app), StatusOk);
  ASSERT_EQ(app->close(), StatusOk);
  ASSERT_EQ(apps->close(), StatusOk);
  const ObjectId layer = addLayer(original, "WALLS");

  // The items as an application gives them: its name, a text, the layer by name, a number.
  auto node = [](int16_t code) { return app_list_node_new(code); };
  TypedValue* items = node(1001);
  items->value.text = duplicate_text("SURVEY");
  items->next = node(1000);
  items->next->value.text = duplicate_text("north wall");
  items->next->next = node(1003);
  items->next->next->value.text = duplicate_text("WALLS");
  items->next->next->next = node(1070);
  items->next->next->next->value.int16 = 12;
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, layer, 1, 0), StatusOk);
  ASSERT_EQ(record->setExtendedData(items), StatusOk);
  ASSERT_EQ(record->close(), StatusOk);
  app_list_free(items);

  ASSERT_EQ(original->saveToPath(path_.c_str(), 1), StatusOk);
  DatabaseImpl* read = openDatabase(path_);
  IdEntry* entry = nullptr;
  ASSERT_EQ(read->findId(&entry, 0, to_handle(handle_of(layer))), StatusOk);
  ASSERT_EQ(open_object(&record, ObjectId(entry), 0, 0), StatusOk);
  TypedValue* back = record->extendedDataFor("SURVEY");
  ASSERT_NE(back, nullptr);
  std::vector<std::string> seen;
  for (const TypedValue* n = back; n; n = n->next)
    seen.push_back(std::to_string(n->code) + ":" + (n->code == 1070 ? std::to_string(n->value.int16) : n->value.text));
  EXPECT_EQ(seen, (std::vector<std::string>{"1001:SURVEY", "1000:north wall", "1003:WALLS", "1070:12"}));
  app_list_free(back);
  EXPECT_EQ(record->close(), StatusOk);
}

// A save shows its progress over the handles and lets id lists recycle their chunks only while
// it runs; a read sets the installed display's total and detaching steps it.
TEST_F(DatabaseFileTest, SavesAndReadsShowProgressAndRecycleIdListChunksOnlyWhileSaving) {
  DatabaseImpl* db = newDatabase();
  makeDrawing(db, 4, 2, 40);
  ProgressCounter counter;
  g_drawing_progress = &counter;
  FileSampleImpl::recyclingSeen = -1;
  ASSERT_EQ(g_id_list_chunk_recycling, 0);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  EXPECT_EQ(FileSampleImpl::recyclingSeen, 1);
  EXPECT_EQ(g_id_list_chunk_recycling, 0);
  EXPECT_EQ(recycled_id_list_chunk_count(), 0);
  EXPECT_EQ(counter.total(), static_cast<int>(db->handleTable()->count()));
  EXPECT_GT(counter.progress(), 0);
  EXPECT_EQ(counter.shown(), 100);  // a finished save ends at 100 percent
  // A failed save cleans up as well, and its progress never claims 100.
  DbObjectFacade* editing = nullptr;
  ASSERT_EQ(db->layerTable(&editing, 1), StatusOk);
  EXPECT_EQ(db->saveToPath(path_.c_str(), 1), StatusAlreadyOpenForWrite);
  EXPECT_LT(counter.shown(), 100);
  EXPECT_EQ(g_id_list_chunk_recycling, 0);
  EXPECT_EQ(recycled_id_list_chunk_count(), 0);
  ASSERT_EQ(editing->close(), StatusOk);

  ProgressCounter reading;
  g_drawing_progress = &reading;
  DatabaseImpl* read = openDatabase(path_);
  EXPECT_EQ(reading.total(), static_cast<int>(read->handleTable()->count()));
  EXPECT_EQ(reading.progress(), 0);
  ASSERT_EQ(read->detachFromFile(), StatusOk);
  EXPECT_GT(reading.progress(), 0);
  g_drawing_progress = nullptr;
  // Without an installed display a save uses its own.
  EXPECT_EQ(read->saveToPath(tempPath("again.trd").c_str(), 1), StatusOk);
}

// The records of referenced drawings: a dependent record of this drawing is kept and, for a
// linetype, mapped to itself in the clone's id map; the clone is begun and ended once. Without
// an installed clone the save still goes through when no record of another drawing is met.
TEST_F(DatabaseFileTest, DependentRecordsAreKeptThroughTheReferencedRecordSeam) {
  struct Cloner : ReferencedRecordCloner {
    std::vector<std::string> calls;
    std::vector<std::pair<ObjectId, ObjectId>> pairs;
    Status begin(DatabaseFacade*) override {
      calls.push_back("begin");
      return StatusOk;
    }
    Status cloneRecord(DbObjectFacade*, DbObjectFacade*, int) override {
      calls.push_back("clone");
      return StatusOk;
    }
    Status mapId(ObjectId from, ObjectId to) override {
      pairs.emplace_back(from, to);
      return StatusOk;
    }
    Status end(int abandon) override {
      calls.push_back(abandon ? "abandon" : "end");
      return StatusOk;
    }
  };
  DatabaseImpl* db = newDatabase();
  ASSERT_EQ(db->headerVariables()->setReferenceTablesFlag(1), StatusOk);
  const ObjectId plain = addLayer(db, "PLAIN");
  const ObjectId dependent = addLayer(db, "REF|WALLS");
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db->linetypeTable(&table, 1), StatusOk);
  auto* linetype = static_cast<LinetypeRecordFacade*>(create_linetype_record_facade());
  ASSERT_EQ(linetype->setName("REF|DASHED"), StatusOk);
  ObjectId dependent_linetype;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&dependent_linetype, linetype), StatusOk);
  table_record_impl_of(linetype)->setDependent(1);
  ASSERT_EQ(linetype->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  DbObjectFacade* layer = nullptr;
  ASSERT_EQ(open_object(&layer, dependent, 1, 0), StatusOk);
  table_record_impl_of(layer)->setDependent(1);
  ASSERT_EQ(layer->close(), StatusOk);

  EXPECT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  Cloner cloner;
  g_referenced_record_cloner = &cloner;
  EXPECT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  g_referenced_record_cloner = nullptr;
  EXPECT_EQ(cloner.calls, (std::vector<std::string>{"begin", "end"}));
  ASSERT_EQ(cloner.pairs.size(), 1u);
  EXPECT_EQ(cloner.pairs[0].first, dependent_linetype);
  EXPECT_EQ(cloner.pairs[0].second, dependent_linetype);
  DatabaseImpl* read = openDatabase(path_);
  ASSERT_EQ(read->detachFromFile(), StatusOk);
  EXPECT_TRUE(hasHandle(read, handle_of(plain)));
  EXPECT_TRUE(hasHandle(read, handle_of(dependent_linetype)));
}

// Detaching lets go of the block records of referenced drawings that the installed test names,
// and only of those that refer to another drawing and are not dependent; without a test every
// block record stays.
TEST_F(DatabaseFileTest, DetachingErasesOnlyTheReferenceBlocksTheTestLetsGo) {
  DatabaseImpl* db = newDatabase();
  auto add_block = [&](const char* name, int reference, int dependent) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    block_record_impl_of(record)->setReference(reference);
    block_record_impl_of(record)->setDependent(dependent);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return handle_of(id);
  };
  const uint64_t local = add_block("LOCAL", 0, 0);
  const uint64_t referenced = add_block("PARTS", 1, 0);
  const uint64_t dependent = add_block("PARTS|BOLT", 1, 1);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  auto erased_after_detach = [&](uint64_t handle) {
    DatabaseImpl* read = openDatabase(path_);
    EXPECT_EQ(read->detachFromFile(), StatusOk);
    IdEntry* entry = nullptr;
    EXPECT_EQ(read->findId(&entry, 0, to_handle(handle)), StatusOk);
    return entry && (final_id_entry(entry)->flags & kIdErased) != 0;
  };
  for (uint64_t handle : {local, referenced, dependent}) EXPECT_FALSE(erased_after_detach(handle)) << handle;
  static int asked = 0;
  asked = 0;
  g_block_record_dropped_at_detach = [](BlockRecordImpl*) {
    ++asked;
    return 1;
  };
  EXPECT_FALSE(erased_after_detach(local));
  EXPECT_EQ(asked, 1);  // only the referenced, independent block is asked about
  EXPECT_TRUE(erased_after_detach(referenced));
  EXPECT_FALSE(erased_after_detach(dependent));
  g_block_record_dropped_at_detach = nullptr;
}

}  // namespace
}  // namespace tracery
