// Damaged drawing files: every cut of a saved file and flipped bytes in each of its sections
// give a clear status on open or on detaching, never a crash, and leave the file as it was. A
// damaged file never becomes a database that can be saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "drawing/drawing_setup.h"
#include "model/objects/database_impl.h"
#include "model/file_layout/file_free_space.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_heap.h"
#include "model/file_layout/object_map.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "store/module_memory.h"
#include "model/file_layout/section_directory.h"
#include "model/database/table_handle_block.h"
#include "platform/page_file_service.h"
#include "serialization/stream_serializer.h"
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

// A region of the saved file and whether a flipped byte there must be noticed (regions without
// a check value of their own may open to an unchanged database instead).
struct Region {
  const char* name;
  size_t start;
  size_t size;
  bool checked;
};

class DatabaseFileDamageTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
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
  // Deletes the databases made after the first keep ones.
  void dropDatabases(size_t keep) {
    while (databases_.size() > keep) {
      delete_runtime_object(databases_.back());
      databases_.pop_back();
    }
  }

  // A small drawing of layers and nested dictionaries, saved fully (or partially) to a file.
  std::vector<uint8_t> saveDrawing(int full, DatabaseImpl** kept) {
    DatabaseImpl* db = emptyDatabase();
    EXPECT_EQ(db->setUp(0), StatusOk);
    DbObjectFacade* layers = nullptr;
    EXPECT_EQ(db->layerTable(&layers, 1), StatusOk);
    for (int i = 0; i < 12; ++i) {
      auto* record = static_cast<LayerRecordFacade*>(create_layer_record_facade());
      EXPECT_EQ(record->setName(("LAYER" + std::to_string(i)).c_str()), StatusOk);
      EXPECT_EQ(static_cast<TableFacade*>(layers)->add(record), StatusOk);
      EXPECT_EQ(record->close(), StatusOk);
    }
    EXPECT_EQ(layers->close(), StatusOk);
    DbObjectFacade* main = nullptr;
    EXPECT_EQ(db->mainDictionary(&main, 1), StatusOk);
    for (int d = 0; d < 4; ++d) {
      auto* dictionary = static_cast<DictionaryFacade*>(create_dictionary_facade());
      EXPECT_EQ(static_cast<DictionaryFacade*>(main)->setAt(("D" + std::to_string(d)).c_str(), dictionary, nullptr),
                StatusOk);
      for (int i = 0; i < 5; ++i) {
        auto* inner = static_cast<DictionaryFacade*>(create_dictionary_facade());
        EXPECT_EQ(dictionary->setAt(("E" + std::to_string(i)).c_str(), inner, nullptr), StatusOk);
        EXPECT_EQ(inner->close(), StatusOk);
      }
      EXPECT_EQ(dictionary->close(), StatusOk);
    }
    EXPECT_EQ(main->close(), StatusOk);
    const std::string path = tempPath("saved.trd");
    EXPECT_EQ(db->saveToPath(path.c_str(), full), StatusOk);
    *kept = db;
    return readFile(path);
  }

  // Opens the bytes as a drawing and loads everything: the first failing status.
  Status openAndDetach(const std::vector<uint8_t>& bytes, DatabaseImpl** out) {
    const std::string path = writeTempFile("damaged.trd", std::string(bytes.begin(), bytes.end()));
    DatabaseImpl* db = emptyDatabase();
    *out = db;
    Stream* stream = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    auto* serializer = new_runtime_object<StreamSerializer>(stream);
    Status status = db->readFromFile(serializer);
    if (status != StatusOk) {
      delete_runtime_object(serializer);
      stream_close(stream);
      // Nothing of a failed read can be saved over a drawing.
      EXPECT_EQ(db->loadSerializer(), nullptr);
      EXPECT_EQ(db->saveToPath(tempPath("never.trd").c_str(), 1), StatusFileNotAvailable);
      EXPECT_EQ(db->saveToPath(tempPath("never.trd").c_str(), 0), StatusFileNotAvailable);
      EXPECT_TRUE(readFile(tempPath("never.trd")).empty());
    } else {
      status = db->detachFromFile();
    }
    EXPECT_EQ(readFile(path), bytes) << "the file read is never written";
    return status;
  }

  // Handle -> filed bytes of every object of a database (the font-file table left out).
  static std::map<uint64_t, std::vector<uint8_t>> snapshot(DatabaseImpl* db) {
    std::map<uint64_t, std::vector<uint8_t>> out;
    IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk) continue;
      HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
      object->writeBinary(&s);
      object->close();
      const Handle64 h = it.handle();
      out[(uint64_t{h.highWord()} << 32) | h.lowWord()] =
          std::vector<uint8_t>(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
    }
    return out;
  }

  static std::vector<Region> regionsOf(DatabaseImpl* db, size_t file_size, int full) {
    const SectionDirectory* d = db->sectionDirectory();
    std::vector<Region> regions;
    const size_t reserved = d->entryPosition(1) + d->entrySize(1);
    const size_t records = reserved + kReservedBlockSize;
    const size_t state_end = d->entryPosition(3) + d->entrySize(3);
    const size_t closing_size = static_cast<size_t>(d->sectionSize());
    regions.push_back({"directory", 0, static_cast<size_t>(d->sectionSize()), true});
    regions.push_back({"header", d->entryPosition(0), d->entrySize(0), true});
    regions.push_back({"classes", d->entryPosition(1), d->entrySize(1), true});
    regions.push_back({"reserved", reserved, kReservedBlockSize, false});
    regions.push_back({"records", records, d->entryPosition(2) - records, true});
    regions.push_back({"object map", d->entryPosition(2), d->entrySize(2), true});
    regions.push_back({"free space", d->entryPosition(3), d->entrySize(3), false});
    regions.push_back({"closing block", state_end, closing_size, true});
    // The table-handle block is read by the repair reading only.
    const size_t handles_start = state_end + closing_size;
    const size_t handles_end = full ? file_size - 32 : d->previewPosition();
    regions.push_back({"table handles", handles_start, handles_end - handles_start, false});
    if (full)
      regions.push_back({"end sentinels", file_size - 32, 32, true});
    else
      regions.push_back({"preview", d->previewPosition(), file_size - d->previewPosition(), false});
    return regions;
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

  // Damage may be reported on the way (a record refused while its owner reindexes it), but never
  // as a broken invariant.
  void noAssertionReports(size_t at) {
    for (const auto& report : takeReports())
      EXPECT_NE(report.kind, ReportKind::Assertion) << "byte " << at << ": " << report.text;
  }

  // Loads every object of the handle table in handle order, each on its own use: the first
  // failure.
  static Status loadEveryObject(DatabaseImpl* db) {
    Status first = StatusOk;
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
      DbObjectFacade* object = nullptr;
      const Status status = resolve_id(entry, &object);
      if (status != StatusOk && !(status == StatusNoObject && kept_record_of(entry)) && first == StatusOk)
        first = status;
    }
    return first;
  }

  // Reads the bytes with the repair reading: its status.
  Status readRepairing(const std::vector<uint8_t>& bytes, DatabaseImpl** out) {
    const std::string path = writeTempFile("repair.trd", std::string(bytes.begin(), bytes.end()));
    DatabaseImpl* db = emptyDatabase();
    *out = db;
    Stream* stream = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    auto* serializer = new_runtime_object<StreamSerializer>(stream);
    const Status status = db->readWithRepair(serializer);
    if (status != StatusOk) {
      delete_runtime_object(serializer);
      stream_close(stream);
    }
    EXPECT_EQ(readFile(path), bytes) << "the file repaired is never written";
    return status;
  }

  // Reads the bytes as a drawing and stays attached on success: the read's status.
  Status readOnly(const std::vector<uint8_t>& bytes, DatabaseImpl** out) {
    const std::string path = writeTempFile("read.trd", std::string(bytes.begin(), bytes.end()));
    DatabaseImpl* db = emptyDatabase();
    *out = db;
    Stream* stream = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    auto* serializer = new_runtime_object<StreamSerializer>(stream);
    const Status status = db->readFromFile(serializer);
    if (status != StatusOk) {
      delete_runtime_object(serializer);
      stream_close(stream);
    }
    return status;
  }

  // Reads the bytes lazily (no object loaded) and then opens every object of the map by id:
  // the first failing status, and in *loaded the filed bytes of each object that opened.
  Status lazyOpen(const std::vector<uint8_t>& bytes, Snapshot* loaded) {
    const std::string path = writeTempFile("lazy.trd", std::string(bytes.begin(), bytes.end()));
    DatabaseImpl* db = emptyDatabase();
    Stream* stream = stream_open(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    auto* serializer = new_runtime_object<StreamSerializer>(stream);
    Status status = db->readFromFile(serializer);
    if (status != StatusOk) {
      delete_runtime_object(serializer);
      stream_close(stream);
      return status;
    }
    IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
    std::vector<std::pair<uint64_t, ObjectId>> ids;
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
      const Handle64 h = it.handle();
      ids.emplace_back((uint64_t{h.highWord()} << 32) | h.lowWord(), ObjectId(entry));
    }
    for (const auto& [handle, id] : ids) {
      DbObjectFacade* object = nullptr;
      const Status opened = open_object(&object, id, 0, 0);
      if (opened != StatusOk) {
        if (status == StatusOk) status = opened;
        continue;
      }
      HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
      object->writeBinary(&s);
      object->close();
      (*loaded)[handle] = std::vector<uint8_t>(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
    }
    return status;
  }

  // The bytes with the framed directory section at offset at read, changed and written back in
  // its place (a well-formed section with its own check value). Both go through the drawing
  // file's own serializer on a file: only it runs the check value over what it moves, and the
  // check value is compared on every read.
  std::vector<uint8_t> withDirectoryAt(const std::vector<uint8_t>& bytes, size_t at,
                                       const std::function<void(SectionDirectory*)>& change) {
    const std::string from = writeTempFile("directory-in.trd", std::string(bytes.begin() + static_cast<long>(at), bytes.end()));
    Stream* in_stream = stream_open(from.c_str(), "rb");
    EXPECT_NE(in_stream, nullptr);
    auto* in = new_runtime_object<StreamSerializer>(in_stream);
    auto* directory = new_runtime_object<SectionDirectory>(0);
    EXPECT_EQ(directory->readSection(in), StatusOk);
    delete_runtime_object(in);
    stream_close(in_stream);
    change(directory);
    const std::string to = tempPath("directory-out.trd");
    Stream* out_stream = stream_open(to.c_str(), "wb");
    EXPECT_NE(out_stream, nullptr);
    auto* out = new_runtime_object<StreamSerializer>(out_stream);
    EXPECT_EQ(directory->writeSection(out), StatusOk);
    delete_runtime_object(out);
    stream_close(out_stream);
    const std::vector<uint8_t> section = readFile(to);
    EXPECT_EQ(section.size(), static_cast<size_t>(directory->sectionSize()));
    delete_runtime_object(directory);
    std::vector<uint8_t> changed = bytes;
    if (at + section.size() <= changed.size())
      std::copy(section.begin(), section.end(), changed.begin() + static_cast<long>(at));
    return changed;
  }

  // No report of a fault of the program was made; other reports are taken.
  void expectNoAssertion(const std::string& where) {
    for (const testing::CapturedReport& report : takeReports())
      EXPECT_TRUE(report.kind != ReportKind::Assertion && report.kind != ReportKind::LibraryAssertion)
          << where << ": " << report.text;
  }

  std::vector<DatabaseFacade*> databases_;
};

TEST_F(DatabaseFileDamageTest, EveryCutOfASavedFileIsRefused) {
  for (int full : {1, 0}) {
    dropDatabases(0);
    DatabaseImpl* saved = nullptr;
    const std::vector<uint8_t> bytes = saveDrawing(full, &saved);
    ASSERT_GT(bytes.size(), 2000u);
    {
      DatabaseImpl* whole = nullptr;
      ASSERT_EQ(openAndDetach(bytes, &whole), StatusOk) << full;
    }
    // Every cut near a section's edge, and one in every 13 bytes elsewhere.
    std::vector<size_t> cuts;
    for (const Region& r : regionsOf(saved, bytes.size(), full))
      for (size_t edge : {r.start, r.start + r.size})
        for (size_t at = edge > 3 ? edge - 3 : 0; at <= edge + 3; ++at) cuts.push_back(at);
    for (size_t at = 0; at < bytes.size(); at += 13) cuts.push_back(at);
    for (size_t cut : cuts) {
      if (cut >= bytes.size()) continue;
      DatabaseImpl* db = nullptr;
      const Status status = openAndDetach(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), &db);
      EXPECT_NE(status, StatusOk) << "full " << full << " cut at " << cut << " of " << bytes.size();
      dropDatabases(1);
    }
  }
}

TEST_F(DatabaseFileDamageTest, FlippedBytesInEachSectionAreNoticedOrChangeNothing) {
  set_check_options(8);
  g_debug_switches |= kDebugVerifyCheckValues;
  for (int full : {1, 0}) {
    dropDatabases(0);
    DatabaseImpl* saved = nullptr;
    const std::vector<uint8_t> bytes = saveDrawing(full, &saved);
    const auto expected = snapshot(saved);
    for (const Region& region : regionsOf(saved, bytes.size(), full)) {
      ASSERT_GT(region.size, 0u) << region.name;
      ASSERT_LE(region.start + region.size, bytes.size()) << region.name;
      // Small regions byte by byte; large ones at a spread of places.
      const size_t step = region.size <= 96 ? 1 : region.size / 61 + 1;
      int noticed = 0;
      int tried = 0;
      for (size_t at = region.start; at < region.start + region.size; at += step) {
        std::vector<uint8_t> damaged = bytes;
        damaged[at] ^= 0x5A;
        DatabaseImpl* db = nullptr;
        const Status status = openAndDetach(damaged, &db);
        // The allocator reports a damaged free block that its state names, and refuses it.
        if (std::string(region.name) == "free space") takeReports();
        ++tried;
        if (status != StatusOk) {
          ++noticed;
        } else {
          EXPECT_FALSE(region.checked) << region.name << " byte " << at << " went unnoticed";
          EXPECT_EQ(differences(snapshot(db), expected), "") << region.name << " byte " << at;
        }
        dropDatabases(1);
      }
      if (region.checked) {
        EXPECT_EQ(noticed, tried) << region.name;
      }
    }
  }
}

// A drawing some of whose records cannot be read still saves: those records go into the new
// file as they stand, so the saved drawing holds every object of the damaged one and refuses the
// same records with the same status; nothing is dropped without a status.
TEST_F(DatabaseFileDamageTest, ObjectsThatCouldNotBeReadAreSavedBackUnchanged) {
  set_check_options(8);
  g_debug_switches |= kDebugVerifyCheckValues;
  for (int full : {1, 0}) {
    dropDatabases(0);
    DatabaseImpl* saved = nullptr;
    const std::vector<uint8_t> bytes = saveDrawing(full, &saved);
    const auto original = snapshot(saved);
    Region records{};
    for (const Region& r : regionsOf(saved, bytes.size(), full))
      if (std::string(r.name) == "records") records = r;
    ASSERT_GT(records.size, 0u);
    int refused_objects = 0;
    int saved_back = 0;
    int refused_saves = 0;
    for (size_t at = records.start; at < records.start + records.size; at += records.size / 41 + 1) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] ^= 0x5A;
      DatabaseImpl* db = nullptr;
      ASSERT_EQ(readOnly(damaged, &db), StatusOk) << at;
      const Status loaded = loadEveryObject(db);
      ASSERT_NE(loaded, StatusOk) << at;
      ++refused_objects;
      // The record refused is refused again on every use, never taken for a missing object.
      EXPECT_EQ(loadEveryObject(db), loaded) << at;
      EXPECT_EQ(db->detachFromFile(), loaded) << at;
      ASSERT_NE(db->loadSerializer(), nullptr) << "a refused detach keeps the file";

      const std::string copy = tempPath("copy.trd");
      const std::vector<uint8_t> before = readFile(copy);
      const Status saved_status = db->saveToPath(copy.c_str(), full);
      if (saved_status != StatusOk) {
        // Only a record whose own length is damaged cannot be copied: the save is then refused
        // with the status of that record's read and leaves the file as it was.
        EXPECT_TRUE(saved_status == StatusBadRecordLength || saved_status == StatusValueMismatch) << at;
        EXPECT_EQ(readFile(copy), before) << at;
        ++refused_saves;
        noAssertionReports(at);
        dropDatabases(1);
        continue;
      }
      DatabaseImpl* read = emptyDatabase();
      ASSERT_EQ(read->openFile(copy.c_str(), 0, "rb"), StatusOk) << at;
      for (const auto& [handle, filed] : original)
        EXPECT_TRUE(read->hasHandle(Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle))))
            << "full " << full << " byte " << at << " lost handle " << handle;
      EXPECT_EQ(loadEveryObject(read), loaded) << "full " << full << " byte " << at;
      // Every object that could be read is saved as it was read.
      EXPECT_EQ(differences(snapshot(read), snapshot(db)), "") << "full " << full << " byte " << at;
      ++saved_back;
      noAssertionReports(at);
      dropDatabases(1);
    }
    EXPECT_GT(refused_objects, 0);
    EXPECT_GT(saved_back, refused_saves) << "most damaged records are copied";
  }
}

// The directory at the start and the closing block must name the same sections, and every fixed
// section but the free-space state has a place: a well-formed section that says otherwise is
// refused with its own status, and one rewritten unchanged opens.
TEST_F(DatabaseFileDamageTest, DirectoriesThatNameOtherSectionsAreRefused) {
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  const SectionDirectory* d = saved->sectionDirectory();
  const size_t closing = d->entryPosition(3) + d->entrySize(3);
  struct Case {
    const char* what;
    size_t at;
    std::function<void(SectionDirectory*)> change;
    Status expected;
  };
  const Case cases[] = {
      {"directory rewritten unchanged", 0, [](SectionDirectory*) {}, StatusOk},
      {"closing block rewritten unchanged", closing, [](SectionDirectory*) {}, StatusOk},
      {"header at position 0", 0, [](SectionDirectory* s) { s->setEntryPosition(0, 0); }, StatusBadRecordLength},
      {"classes at position 0", 0, [](SectionDirectory* s) { s->setEntryPosition(1, 0); }, StatusBadRecordLength},
      {"object map at position 0", 0, [](SectionDirectory* s) { s->setEntryPosition(kObjectMapSection, 0); },
       StatusBadRecordLength},
      {"closing block: header elsewhere", closing,
       [](SectionDirectory* s) { s->setEntryPosition(0, s->entryPosition(0) + 1); }, StatusValueMismatch},
      {"closing block: object map longer", closing,
       [](SectionDirectory* s) { s->setEntrySize(kObjectMapSection, s->entrySize(kObjectMapSection) + 1); },
       StatusValueMismatch},
      {"closing block: free space elsewhere", closing,
       [](SectionDirectory* s) { s->setEntryPosition(kFreeSpaceSection, s->entryPosition(kFreeSpaceSection) - 1); },
       StatusValueMismatch},
      {"closing block: other code page", closing,
       [](SectionDirectory* s) { s->setCodePage(s->codePage() == 1 ? 2 : 1); }, StatusValueMismatch},
  };
  for (const Case& c : cases) {
    DatabaseImpl* db = nullptr;
    EXPECT_EQ(openAndDetach(withDirectoryAt(bytes, c.at, c.change), &db), c.expected) << c.what;
    dropDatabases(1);
  }
}

// New handles must lie above every handle of the file: a seed at or below the object map's last
// handle is refused, the next handle above it is accepted.
TEST_F(DatabaseFileDamageTest, AHandleSeedNotAboveTheFilesHandlesIsRefused) {
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  DatabaseImpl* read = nullptr;
  ASSERT_EQ(readOnly(bytes, &read), StatusOk);
  const Handle64 last = read->sectionList()->last_handle();
  ASSERT_FALSE(last.isNull());
  ASSERT_EQ(last.highWord(), 0u);
  const struct {
    uint32_t seed;
    Status expected;
  } cases[] = {{1, StatusBadRecordLength},
               {last.lowWord() - 1, StatusBadRecordLength},
               {last.lowWord(), StatusBadRecordLength},
               {last.lowWord() + 1, StatusOk}};
  const std::string path = tempPath("seeded.trd");
  for (const auto& c : cases) {
    saved->setHandleSeed(Handle64(0, c.seed));
    ASSERT_EQ(saved->saveToPath(path.c_str(), 1), StatusOk);
    DatabaseImpl* db = nullptr;
    EXPECT_EQ(readOnly(readFile(path), &db), c.expected) << c.seed;
  }
}

// Both halves of the end sentinel pair are checked: every byte of either, changed, is refused as
// a sentinel that differs, before any object is read.
TEST_F(DatabaseFileDamageTest, EveryByteOfTheEndSentinelPairIsChecked) {
  set_check_options(8);
  g_debug_switches |= kDebugVerifyCheckValues;
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  ASSERT_GT(bytes.size(), 2 * kEndSentinelSize);
  for (size_t at = bytes.size() - 2 * kEndSentinelSize; at < bytes.size(); ++at) {
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] ^= flip;
      DatabaseImpl* db = nullptr;
      EXPECT_EQ(readOnly(damaged, &db), StatusSentinelMismatch) << "byte " << at << " flip " << int{flip};
      dropDatabases(1);
    }
  }
}

// The repair reading gives a detached database from an undamaged drawing as the plain read does,
// and rebuilds what it can of a damaged one: the directory from the closing block, the object
// map from the records, the handle seed above the file's handles; objects that cannot be read are
// counted and left out. What it gives saves into a drawing that opens cleanly.
TEST_F(DatabaseFileDamageTest, TheRepairReadingRebuildsWhatItCanAndCountsWhatIsLost) {
  set_check_options(8);
  g_debug_switches |= kDebugVerifyCheckValues;
  set_output_sink([](const char*) {});
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  const auto original = snapshot(saved);
  const SectionDirectory* d = saved->sectionDirectory();
  const size_t records = d->entryPosition(1) + d->entrySize(1) + kReservedBlockSize;
  const size_t map = d->entryPosition(kObjectMapSection);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int parts;  // rebuilt parts at least (0: none)
    int lost;
  };
  std::vector<uint8_t> directory = bytes;
  directory[20] ^= 0x5A;
  std::vector<uint8_t> object_map = bytes;
  object_map[map + 3] ^= 0x5A;
  std::vector<uint8_t> record = bytes;
  record[records + 9] ^= 0x5A;
  std::vector<uint8_t> sentinel = bytes;
  sentinel[bytes.size() - 3] ^= 0x5A;
  std::vector<uint8_t> header = bytes;
  header[d->entryPosition(0) + d->entrySize(0) / 2] ^= 0x5A;
  std::vector<uint8_t> classes = bytes;
  classes[d->entryPosition(1) + d->entrySize(1) - 20] ^= 0x5A;
  const Case cases[] = {
      {"undamaged", bytes, 0, 0},
      {"first directory", directory, 1, 0},
      {"object map", object_map, 1, 0},
      {"end sentinel", sentinel, 1, 0},
      {"header variables", header, 1, 0},
      {"class section", classes, 1, 0},
      {"one record", record, 0, 1},
  };
  for (const Case& c : cases) {
    DatabaseImpl* db = nullptr;
    ASSERT_EQ(readRepairing(c.file, &db), StatusOk) << c.what;
    EXPECT_EQ(db->loadSerializer(), nullptr) << c.what << ": repaired databases are detached";
    if (c.parts) {
      EXPECT_GE(db->partsRepaired(), c.parts) << c.what;
    } else {
      EXPECT_EQ(db->partsRepaired(), 0) << c.what;
    }
    EXPECT_EQ(db->objectsLost(), c.lost) << c.what;
    const auto repaired = snapshot(db);
    if (c.lost == 0) {
      EXPECT_EQ(differences(repaired, original), "") << c.what;
    } else {
      EXPECT_EQ(repaired.size() + static_cast<size_t>(c.lost), original.size()) << c.what;
      for (const auto& [handle, filed] : repaired) {
        ASSERT_TRUE(original.count(handle)) << c.what;
        (void)filed;
      }
    }
    // Saved, the repaired drawing opens and loads with the plain reading.
    const std::string clean = tempPath("clean.trd");
    ASSERT_EQ(db->saveToPath(clean.c_str(), 1), StatusOk) << c.what;
    DatabaseImpl* again = nullptr;
    ASSERT_EQ(readOnly(readFile(clean), &again), StatusOk) << c.what;
    EXPECT_EQ(loadEveryObject(again), StatusOk) << c.what;
    if (c.lost == 0) {
      EXPECT_EQ(differences(snapshot(again), original), "") << c.what;
    }
    noAssertionReports(0);
    dropDatabases(1);
  }

  // A table whose id the header lost is found again among the objects read.
  const ObjectId layers = saved->tableId(kLayerTableKind);
  ASSERT_EQ(saved->setTableId(kLayerTableKind, ObjectId()), StatusOk);
  const std::string unlisted = tempPath("unlisted.trd");
  ASSERT_EQ(saved->saveToPath(unlisted.c_str(), 1), StatusOk);
  ASSERT_EQ(saved->setTableId(kLayerTableKind, layers), StatusOk);
  {
    DatabaseImpl* db = nullptr;
    ASSERT_EQ(readRepairing(readFile(unlisted), &db), StatusOk);
    EXPECT_GE(db->partsRepaired(), 1);
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db->layerTable(&table, 0), StatusOk);
    EXPECT_NE(static_cast<TableFacade*>(table)->has("LAYER11"), 0);
    EXPECT_EQ(table->close(), StatusOk);
  }

  // With the header damaged and a second layer table among the objects, the class alone cannot
  // tell which table is the drawing's: the table-handle block does. Without the block the choice
  // is left open (the layer table is not found).
  {
    DbObjectFacade* decoy = static_cast<DbObjectFacade*>(create_layer_table_facade());
    ASSERT_EQ(saved->addObject(decoy), StatusOk);
    ASSERT_EQ(decoy->close(), StatusOk);
    const std::string two_tables = tempPath("two-tables.trd");
    ASSERT_EQ(saved->saveToPath(two_tables.c_str(), 1), StatusOk);
    std::vector<uint8_t> damaged = readFile(two_tables);
    const SectionDirectory* dd = saved->sectionDirectory();
    for (uint32_t i = 0; i < dd->entrySize(0); ++i) damaged[dd->entryPosition(0) + i] = 0;
    std::vector<uint8_t> without_block = damaged;
    const auto at = std::search(without_block.begin(), without_block.end(), std::begin(kTableHandleBlockSentinel),
                                std::end(kTableHandleBlockSentinel));
    ASSERT_NE(at, without_block.end());
    *at ^= 0xFF;
    for (int with_block = 1; with_block >= 0; --with_block) {
      DatabaseImpl* db = nullptr;
      ASSERT_EQ(readRepairing(with_block ? damaged : without_block, &db), StatusOk) << with_block;
      EXPECT_GE(db->partsRepaired(), 1);
      DbObjectFacade* table = nullptr;
      bool found = false;
      if (db->layerTable(&table, 0) == StatusOk && table) {
        found = static_cast<TableFacade*>(table)->has("LAYER11") != 0;
        EXPECT_EQ(table->close(), StatusOk);
      }
      EXPECT_EQ(found, with_block == 1) << with_block;
      if (with_block) {
        DbObjectFacade* main_dictionary = nullptr;
        ASSERT_EQ(db->mainDictionary(&main_dictionary, 0), StatusOk);
        EXPECT_NE(static_cast<DictionaryFacade*>(main_dictionary)->entryQueryB("D3"), 0);
        EXPECT_EQ(main_dictionary->close(), StatusOk);
      }
    }
    dropDatabases(1);
  }

  // A seed at the file's last handle is moved above it.
  DatabaseImpl* read = nullptr;
  ASSERT_EQ(readOnly(bytes, &read), StatusOk);
  const Handle64 last = read->sectionList()->last_handle();
  saved->setHandleSeed(last);
  const std::string seeded = tempPath("seeded.trd");
  ASSERT_EQ(saved->saveToPath(seeded.c_str(), 1), StatusOk);
  DatabaseImpl* db = nullptr;
  ASSERT_EQ(readRepairing(readFile(seeded), &db), StatusOk);
  EXPECT_GE(db->partsRepaired(), 1);
  Handle64 seed;
  db->handleSeed(&seed);
  EXPECT_TRUE(last.lessThan(seed));

  // Opened for repair, a drawing whose first directory is damaged opens; opened plainly, it
  // does not.
  const std::string damaged_path = writeTempFile("damaged-directory.trd", std::string(directory.begin(), directory.end()));
  DatabaseImpl* plain = emptyDatabase();
  EXPECT_EQ(plain->openFile(damaged_path.c_str(), 0, "rb"), StatusFileNotAvailable);
  DatabaseImpl* repaired = emptyDatabase();
  ASSERT_EQ(repaired->openFile(damaged_path.c_str(), 1, "rb"), StatusOk);
  EXPECT_EQ(repaired->loadSerializer(), nullptr);
  EXPECT_EQ(differences(snapshot(repaired), original), "");

  // Nothing to repair from: no directory anywhere.
  const std::vector<uint8_t> blank(bytes.size(), 0);
  EXPECT_NE(readRepairing(blank, &db), StatusOk);
  EXPECT_EQ(db->saveToPath(tempPath("never.trd").c_str(), 1), StatusFileNotAvailable);
  DatabaseImpl* opened = emptyDatabase();
  const std::string blank_path = writeTempFile("blank.trd", std::string(blank.begin(), blank.end()));
  EXPECT_EQ(opened->openFile(blank_path.c_str(), 1, "rb"), StatusRecoveryFailed);
}

// Table records whose own records cannot be read are made again under their ids by the repair
// reading: the first layer by its name, another layer by a name from its handle, so that the
// table holds as many records as before and every one of them opens; the saved copy reads
// plainly.
TEST_F(DatabaseFileDamageTest, TheRepairReadingRebuildsLostTableRecordsUnderTheirIds) {
  set_check_options(8);
  g_debug_switches |= kDebugVerifyCheckValues;
  set_output_sink([](const char*) {});
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  const auto original = snapshot(saved);
  // A name is filed as 9, its length and its bytes; a changed byte leaves the record's check
  // value wrong.
  std::vector<uint8_t> damaged = bytes;
  for (const std::string& name : {std::string("\x09\x01" "0", 3), std::string("\x09\x06LAYER5")}) {
    const auto at = std::search(damaged.begin(), damaged.end(), name.begin(), name.end());
    ASSERT_NE(at, damaged.end()) << name;
    *(at + static_cast<long>(name.size()) - 1) ^= 0x01;
  }
  DatabaseImpl* db = nullptr;
  ASSERT_EQ(readRepairing(damaged, &db), StatusOk);
  EXPECT_EQ(db->objectsLost(), 0);
  EXPECT_EQ(db->recordsRebuilt(), 2);
  EXPECT_GE(db->partsRepaired(), 1);
  // Every object of the drawing is there under its handle again.
  const auto repaired = snapshot(db);
  EXPECT_EQ(repaired.size(), original.size());
  for (const auto& [handle, filed] : original) {
    EXPECT_TRUE(repaired.count(handle)) << handle;
  }

  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db->layerTable(&table, 0), StatusOk);
  auto* layers = static_cast<TableFacade*>(table);
  EXPECT_NE(layers->has("0"), 0);
  EXPECT_NE(layers->has("LAYER4"), 0);
  EXPECT_EQ(layers->has("LAYER5"), 0);
  TableImpl* impl = table_impl_of(table);
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->count(), 13);
  int recovered = 0;
  for (int i = 0; i < impl->count(); ++i) {
    ObjectId id;
    ASSERT_EQ(impl->getIdAt(i, &id), StatusOk);
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(open_by_id(id.entry(), &record, 0, 1, 0), StatusOk) << i;
    char* name = nullptr;
    ASSERT_EQ(table_record_impl_of(record)->getName(&name), StatusOk);
    if (i == 0) {
      EXPECT_STREQ(name, "0");
    }
    if (std::string(name).rfind("$RECOVERED_", 0) == 0) ++recovered;
    module_free(name);
    EXPECT_EQ(record->close(), StatusOk);
  }
  EXPECT_EQ(recovered, 1);
  EXPECT_EQ(table->close(), StatusOk);

  const std::string clean = tempPath("rebuilt.trd");
  ASSERT_EQ(db->saveToPath(clean.c_str(), 1), StatusOk);
  DatabaseImpl* again = nullptr;
  ASSERT_EQ(readOnly(readFile(clean), &again), StatusOk);
  EXPECT_EQ(loadEveryObject(again), StatusOk);
  EXPECT_EQ(snapshot(again).size(), original.size());
  noAssertionReports(0);
}

// Every flipped byte of the records gives a clean database through the repair reading: at most
// the object whose record it hit is lost, and the saved result loads without any failure.
TEST_F(DatabaseFileDamageTest, EveryFlipInTheRecordsRepairsToACleanDrawing) {
  set_check_options(8);
  g_debug_switches |= kDebugVerifyCheckValues;
  set_output_sink([](const char*) {});
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  const auto original = snapshot(saved);
  const SectionDirectory* d = saved->sectionDirectory();
  const size_t records = d->entryPosition(1) + d->entrySize(1) + kReservedBlockSize;
  const size_t map = d->entryPosition(kObjectMapSection);
  for (size_t at = records; at < map; at += (map - records) / 53 + 1) {
    std::vector<uint8_t> damaged = bytes;
    damaged[at] ^= 0x5A;
    DatabaseImpl* db = nullptr;
    ASSERT_EQ(readRepairing(damaged, &db), StatusOk) << at;
    // A lost table record is made again under its id; any other object stays lost.
    EXPECT_GE(db->objectsLost() + db->recordsRebuilt(), 1) << at;
    EXPECT_EQ(snapshot(db).size() + static_cast<size_t>(db->objectsLost()), original.size()) << at;
    const std::string clean = tempPath("clean.trd");
    ASSERT_EQ(db->saveToPath(clean.c_str(), 1), StatusOk) << at;
    DatabaseImpl* again = nullptr;
    ASSERT_EQ(readOnly(readFile(clean), &again), StatusOk) << at;
    EXPECT_EQ(loadEveryObject(again), StatusOk) << at;
    noAssertionReports(at);
    dropDatabases(1);
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The bytes of a small saved drawing flipped one at a time, with the stored check values
// compared as shipped: the full load and the lazy open each either give the drawing as it was
// saved or refuse it with a status. Damage never reaches an assertion report, and the undamaged
// file loads both ways. Every byte of each small section is flipped, and of each larger one (and
// of what lies between sections) its first and last bytes and a spread between them.
TEST_F(DatabaseFileDamageTest, EverySingleByteFlipLoadsTheSameDrawingOrIsRefused) {
  ASSERT_TRUE(check_values_verified());
  DatabaseImpl* saved = nullptr;
  const std::vector<uint8_t> bytes = saveDrawing(1, &saved);
  const Snapshot expected = snapshot(saved);
  {
    DatabaseImpl* db = nullptr;
    ASSERT_EQ(openAndDetach(bytes, &db), StatusOk);
    EXPECT_EQ(differences(snapshot(db), expected), "");
    Snapshot lazy;
    ASSERT_EQ(lazyOpen(bytes, &lazy), StatusOk);
    EXPECT_EQ(differences(lazy, expected), "");
    dropDatabases(1);
  }
  std::vector<std::pair<size_t, size_t>> spans;  // start, size: the sections and the gaps between them
  for (const Region& region : regionsOf(saved, bytes.size(), 1)) spans.emplace_back(region.start, region.size);
  std::sort(spans.begin(), spans.end());
  size_t covered = 0;
  const size_t sections = spans.size();
  for (size_t i = 0; i < sections; ++i) {
    if (spans[i].first > covered) spans.emplace_back(covered, spans[i].first - covered);
    covered = std::max(covered, spans[i].first + spans[i].second);
  }
  if (covered < bytes.size()) spans.emplace_back(covered, bytes.size() - covered);
  std::set<size_t> places;
  for (const auto& [start, length] : spans) {
    constexpr size_t kWhole = 64, kEnds = 8, kSpread = 24;
    for (size_t k = 0; k < length; ++k) {
      if (length <= kWhole || k < kEnds || length - k <= kEnds || k % (length / kSpread + 1) == 0)
        places.insert(start + k);
    }
  }
  ASSERT_LT(*places.rbegin(), bytes.size());
  int refused = 0;
  for (size_t at : places) {
    std::vector<uint8_t> damaged = bytes;
    damaged[at] = static_cast<uint8_t>(~damaged[at]);
    const std::string where = "byte " + std::to_string(at);
    DatabaseImpl* db = nullptr;
    const Status full = openAndDetach(damaged, &db);
    expectNoAssertion(where + ", full load");
    if (full == StatusOk) {
      EXPECT_EQ(differences(snapshot(db), expected), "") << where << ", full load";
    } else {
      ++refused;
    }
    Snapshot lazy;
    const Status lazy_status = lazyOpen(damaged, &lazy);
    expectNoAssertion(where + ", lazy open");
    if (lazy_status == StatusOk) {
      EXPECT_EQ(differences(lazy, expected), "") << where << ", lazy open";
    }
    EXPECT_EQ(full == StatusOk, lazy_status == StatusOk) << where;
    dropDatabases(1);
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tracery
