// Damaged drawing files: every cut of a saved file and flipped bytes in each of its sections
// give a clear status on open or on detaching, never a crash, and leave the file as it was. A
// damaged file never becomes a database that can be saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "dialogs/config_store.h"
#include "foundation/base_services.h"
#include "objectdb/database_impl.h"
#include "objectdb/file_free_space.h"
#include "objectdb/handle_table.h"
#include "objectdb/id_entry.h"
#include "objectdb/impl_dispatcher.h"
#include "objectdb/object_heap.h"
#include "objectdb/object_module.h"
#include "objectdb/object_records.h"
#include "objectdb/persistent_object.h"
#include "objectdb/section_directory.h"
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

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Every byte of a small saved drawing flipped in turn, with the stored check values compared as
// shipped: the full load and the lazy open each either give the drawing as it was saved or
// refuse it with a status. Damage never reaches an assertion report, and the undamaged file
// loads both ways.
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
  int refused = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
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
