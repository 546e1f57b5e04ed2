// A drawing save that meets a failing file call: whichever call fails, the save answers a
// failure, the old drawing stays byte for byte, the side file is gone and the database can
// still be saved and read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "platform/path_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Snapshot = std::map<uint64_t, std::vector<uint8_t>>;

std::vector<int> g_call_kinds;
void note_call(int kind, int) { g_call_kinds.push_back(kind); }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

void put_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in the directory of path other than its own file (what a save left beside it).
std::vector<std::string> others_beside(const std::string& path) {
  const std::string directory = path.substr(0, path.rfind('/'));
  const std::string own = path.substr(path.rfind('/') + 1);
  std::vector<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != own) names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

class DatabaseSaveFaultTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    // Objects stay in memory: the calls counted are those of the drawing file alone, not of
    // page-outs that closes during the save happen to start.
    g_close_counter_setting = 0;
    path_ = tempPath("drawing.trd");
    side_ = path_ + ".0.saving";
  }
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
    set_file_call_observer(nullptr);
    for (DatabaseFacade* database : databases_) delete_runtime_object(database);
    module_end();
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
  void addLayers(DatabaseImpl* db, const std::string& prefix, int count) {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db->layerTable(&table, 1), StatusOk);
    for (int i = 0; i < count; ++i) {
      auto* record = static_cast<LayerRecordFacade*>(create_layer_record_facade());
      EXPECT_EQ(record->setName((prefix + std::to_string(i)).c_str()), StatusOk);
      ObjectId id;
      EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
      EXPECT_EQ(record->close(), StatusOk);
    }
    EXPECT_EQ(table->close(), StatusOk);
  }

  // Handle -> class number and filed bytes of every object of the database.
  static Snapshot snapshot(DatabaseImpl* db) {
    Snapshot out;
    IdEntry* font = final_id_entry(db->tableId(kFontFileTableKind).entry());
    for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || entry == font || (entry->flags & (kIdForwarded | kIdErased))) continue;
      DbObjectFacade* object = nullptr;
      if (open_object(&object, ObjectId(entry), 0, 0) == StatusNoObject) continue;
      EXPECT_NE(object, nullptr);
      if (!object) continue;
      HandleMemorySerializer s(kSerializerKindDrawingFile, db->handleTable());
      object->writeBinary(&s);
      EXPECT_EQ(s.status(), StatusOk);
      std::vector<uint8_t> bytes(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
      const int32_t number = db->classNumberOf(object->isA());
      bytes.insert(bytes.begin(), {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
      const Handle64 h = id_entry_handle(entry);
      out[(uint64_t{h.highWord()} << 32) | h.lowWord()] = std::move(bytes);
      object->close();
    }
    return out;
  }
  // The objects of the file at the path, read in whole.
  Snapshot readBack(const std::string& path) {
    DatabaseImpl* read = emptyDatabase();
    EXPECT_EQ(read->openFile(path.c_str(), 0, "rb"), StatusOk);
    EXPECT_EQ(read->detachFromFile(), StatusOk);
    return snapshot(read);
  }

  // The kinds of the file calls one save makes, in order (the save succeeds and writes the file).
  std::vector<int> callsOfOneSave(DatabaseImpl* db, int full) {
    g_call_kinds.clear();
    set_file_call_observer(note_call);
    EXPECT_EQ(db->saveToPath(path_.c_str(), full), StatusOk);
    set_file_call_observer(nullptr);
    return g_call_kinds;
  }

  std::vector<DatabaseFacade*> databases_;
  std::string path_;
  std::string side_;
};

// Every file call of a full and of a partial save fails in turn. Up to the rename the old file
// stays as it was; the directory sync after it comes too late to keep the old file, so its
// failure leaves the new drawing in place and still answers a failure.
TEST_F(DatabaseSaveFaultTest, EveryFailingFileCallOfASaveKeepsTheOldDrawing) {
  for (int full : {1, 0}) {
    SCOPED_TRACE(full ? "full save" : "partial save");
    DatabaseImpl* db = newDatabase();
    addLayers(db, "OLD", 300);
    ASSERT_EQ(db->saveToPath(path_.c_str(), full), StatusOk);
    const std::vector<uint8_t> old_bytes = file_bytes(path_);
    ASSERT_FALSE(old_bytes.empty());
    addLayers(db, "NEW", 40);

    const std::vector<int> kinds = callsOfOneSave(db, full);
    std::string sequence;
    for (int kind : kinds) sequence += std::to_string(kind) + " ";
    SCOPED_TRACE("calls of the save: " + sequence);
    const Snapshot saved = snapshot(db);
    put_file_bytes(path_, old_bytes);
    // The save writes in several pieces, syncs, renames, then syncs the directory last.
    size_t rename_at = kinds.size();
    size_t writes = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == kFileCallRename && rename_at == kinds.size()) rename_at = i;
      writes += kinds[i] == kFileCallWrite ? 1 : 0;
    }
    ASSERT_LT(rename_at + 1, kinds.size());
    EXPECT_GT(writes, 1u);
    // After the directory sync only the saved file's identity is looked at.
    size_t last = kinds.size();
    while (last > 0 && kinds[last - 1] == kFileCallStatus) --last;
    ASSERT_GT(last, 0u);
    EXPECT_EQ(kinds[last - 1], kFileCallDirectorySync);

    for (size_t call = 1; call <= kinds.size(); ++call) {
      const int kind = kinds[call - 1];
      SCOPED_TRACE("failing call " + std::to_string(call) + " of kind " + std::to_string(kind));
      set_file_call_fault(kFileCallAny, static_cast<long>(call), EIO);
      const Status status = db->saveToPath(path_.c_str(), full);
      set_file_call_fault(kFileCallAny, 0, 0);
      EXPECT_EQ(others_beside(path_), std::vector<std::string>{});
      if (call > last) {
        // Looking at the saved file's identity is bookkeeping: when it fails the save still
        // holds, and only the next save is a full one.
        EXPECT_EQ(status, StatusOk);
        EXPECT_EQ(readBack(path_), saved);
      } else if (call - 1 <= rename_at) {
        EXPECT_NE(status, StatusOk);
        EXPECT_EQ(file_bytes(path_), old_bytes);
      } else {
        EXPECT_EQ(status, StatusStreamError);
        EXPECT_EQ(readBack(path_), saved);
      }
      if (file_bytes(path_) != old_bytes) put_file_bytes(path_, old_bytes);
      EXPECT_EQ(pendingReports(), 0u);
    }

    // Still usable: an unfailed save writes the drawing, and it reads back equal.
    ASSERT_EQ(db->saveToPath(path_.c_str(), full), StatusOk);
    EXPECT_EQ(others_beside(path_), std::vector<std::string>{});
    EXPECT_EQ(readBack(path_), saved);
  }
}

// The sync before the rename is what puts the new bytes on disk: when it fails, the old file
// stays and the side file goes. After the rename the directory is synced, so the rename
// itself survives a power cut.
TEST_F(DatabaseSaveFaultTest, SyncBeforeTheRenameAndDirectorySyncAfterItAreChecked) {
  DatabaseImpl* db = newDatabase();
  addLayers(db, "L", 20);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  const std::vector<uint8_t> old_bytes = file_bytes(path_);
  addLayers(db, "M", 5);

  set_file_call_fault(kFileCallSync, 1, EIO);
  EXPECT_EQ(db->saveToPath(path_.c_str(), 1), StatusStreamError);
  EXPECT_EQ(file_bytes(path_), old_bytes);
  EXPECT_EQ(others_beside(path_), std::vector<std::string>{});

  const std::vector<int> kinds = callsOfOneSave(db, 1);
  size_t sync_at = kinds.size(), rename_at = kinds.size(), directory_at = kinds.size();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == kFileCallSync) sync_at = i;
    if (kinds[i] == kFileCallRename) rename_at = i;
    if (kinds[i] == kFileCallDirectorySync) directory_at = i;
  }
  ASSERT_LT(directory_at, kinds.size());
  EXPECT_LT(sync_at, rename_at);
  EXPECT_LT(rename_at, directory_at);
  EXPECT_NE(file_bytes(path_), old_bytes);
  EXPECT_EQ(readBack(path_), snapshot(db));
}

// Whatever already has the new file's name (a leftover of a crashed save, or a link planted
// there) is neither written through, nor removed, nor renamed over the drawing: the save takes
// the next free name and goes on.
TEST_F(DatabaseSaveFaultTest, NamesTakenBesideTheDrawingAreLeftAloneAndTheNextFreeNameIsUsed) {
  DatabaseImpl* db = newDatabase();
  addLayers(db, "L", 3);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  const std::string victim = tempPath("victim");
  put_file_bytes(victim, {'k', 'e', 'e', 'p'});
  put_file_bytes(side_, {'o', 'l', 'd'});
  ASSERT_EQ(::symlink(victim.c_str(), (path_ + ".1.saving").c_str()), 0);
  addLayers(db, "M", 2);

  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  EXPECT_EQ(file_bytes(side_), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(file_bytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(exists(path_ + ".2.saving"));
  EXPECT_EQ(readBack(path_), snapshot(db));
}

// A new drawing file gets the permissions of a new file (0666 less the umask); a drawing saved
// over keeps the old file's, also when they are narrower than that.
TEST_F(DatabaseSaveFaultTest, TheNewFileKeepsTheOldFilesPermissions) {
  DatabaseImpl* db = newDatabase();
  addLayers(db, "L", 2);
  const mode_t mask = ::umask(022);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_EQ(db->saveToPath(path_.c_str(), 1), StatusOk);
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ::umask(mask);
}

}  // namespace
}  // namespace tracery
