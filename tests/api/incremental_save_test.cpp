// The incremental save of a drawing to its own file: what it writes, when it refuses (69) so
// that the full save is taken, and that a failed or cut-short save never costs the last good
// drawing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/config_store.h"
#include "model/objects/current_database.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "platform/path_services.h"
#include "store/handle_table.h"
#include "support/add_on_drawing.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::open_block;
using testing::open_by_handle;
using testing::place;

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

std::vector<int> g_calls;
void note_call(int kind, int) { g_calls.push_back(kind); }

class IncrementalSaveTest : public testing::DatabaseTest {
 protected:
  explicit IncrementalSaveTest(testing::DatabaseSetup setup = {}) : DatabaseTest(setup) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    path_ = tempPath("drawing.trd");
    set_incremental_save_percent(50);
    BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
    ASSERT_NE(model, nullptr);
    modelSpace_ = testing::handle_of(model);
    for (int i = 0; i < kLines; ++i) {
      LineFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 1, 0));
      lines_.push_back(place(db_, model, line));
      line->close();
    }
    model->close();
  }
  void TearDown() override {
    set_file_call_fault(kFileCallAny, 0, 0);
    set_file_call_observer(nullptr);
    set_incremental_save_percent(50);
    g_current_database = db_;
    for (DatabaseFacade* database : read_) delete_runtime_object(database);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }

  DatabaseImpl* impl() const { return database_impl_of(db_); }

  void moveLine(DatabaseFacade* database, int index, double y) {
    auto* line = static_cast<LineFacade*>(open_by_handle(database, lines_[index], 1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->setStartPoint(Point3d(index, y, 0)), StatusOk);
    line->close();
  }
  // The start's y of every line still in the database, by line index (-1: none).
  std::vector<double> starts(DatabaseFacade* database) {
    std::vector<double> out;
    for (const Handle64& handle : lines_) {
      DbObjectFacade* object = open_by_handle(database, handle, 0);
      auto* line = dynamic_cast<LineFacade*>(object);
      if (!line) {
        if (object) object->close();
        out.push_back(-1);
        continue;
      }
      Point3d start;
      line->startPoint(&start);
      out.push_back(start.y);
      line->close();
    }
    return out;
  }
  // The drawing of the file, read (null when it cannot be).
  DatabaseFacade* reopen(int repair = 0) {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    read_.push_back(database);
    if (database->readDrawingFile(path_.c_str(), repair, "rb") != StatusOk) return nullptr;
    return database;
  }
  // The handles of the file whose records lie at or behind the position.
  std::set<uint64_t> recordsFrom(int64_t position) {
    std::set<uint64_t> out;
    DatabaseFacade* database = reopen();
    EXPECT_NE(database, nullptr);
    if (!database) return out;
    for (HandleTableIterator it(database_impl_of(database)->handleTable()); !it.done(); it.next()) {
      IdEntry* entry = it.current();
      if (!entry || (entry->flags & (kIdForwarded | kIdResident | kIdStorageMask)) != 1) continue;
      if (reinterpret_cast<intptr_t>(entry->target) >= position) out.insert(value(it.handle()));
    }
    return out;
  }
  static uint64_t value(const Handle64& h) { return (uint64_t{h.highWord()} << 32) | h.lowWord(); }

  static constexpr int kLines = 40;
  std::string path_;
  Handle64 modelSpace_;
  std::vector<Handle64> lines_;
  std::vector<DatabaseFacade*> read_;
};

// One changed line: the save appends its record and those of its two neighbours in the chain
// (the block record too when the line is the chain's first), and the file reads back equal.
TEST_F(IncrementalSaveTest, AChangedEntityIsWrittenWithItsNeighboursAndReadsBackEqual) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  struct Case {
    int line;
    std::set<int> neighbours;
    bool owner;
  } cases[] = {{20, {19, 21}, false}, {0, {1}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int64_t before = static_cast<int64_t>(file_bytes(path_).size());
    moveLine(db_, c.line, 7.5 + c.line);
    ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
    const std::set<uint64_t> appended = recordsFrom(before);
    std::set<uint64_t> lines;
    for (int i = 0; i < kLines; ++i)
      if (appended.count(value(lines_[i]))) lines.insert(static_cast<uint64_t>(i));
    std::set<uint64_t> expected{static_cast<uint64_t>(c.line)};
    for (int n : c.neighbours) expected.insert(static_cast<uint64_t>(n));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(appended.count(value(modelSpace_)) == 1, c.owner);
    DatabaseFacade* read = reopen();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(starts(read), starts(db_));
  }
}

// Several saves in a row, with a line changed, one erased and one added between them: each
// file reads back as the drawing was, and the drawing read back saves incrementally in turn.
TEST_F(IncrementalSaveTest, SeveralIncrementsEachReadBackAsTheDrawingWas) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    moveLine(db_, 3 * step + 1, 10.0 + step);
    if (step == 2) {
      DbObjectFacade* line = open_by_handle(db_, lines_[30], 1);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->erase(1), StatusOk);
      line->close();
    }
    if (step == 3) {
      BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
      LineFacade* line = new_line(Point3d(50, 0, 0), Point3d(50, 9, 0));
      lines_.push_back(place(db_, model, line));
      line->close();
      model->close();
    }
    ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
    DatabaseFacade* read = reopen();
    ASSERT_NE(read, nullptr);
    const std::vector<double> now = starts(db_);
    EXPECT_EQ(starts(read), now);
    if (step >= 2) {
      EXPECT_EQ(now[30], -1);
    }
  }
  DatabaseFacade* read = reopen();
  ASSERT_NE(read, nullptr);
  moveLine(read, 5, 99.0);
  const std::vector<double> expected = starts(read);
  ASSERT_EQ(database_impl_of(read)->saveIncremental(path_.c_str()), StatusOk);
  DatabaseFacade* again = reopen();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(starts(again), expected);
}

// 69 leaves the file alone and the full save then works; the incremental one after it too.
TEST_F(IncrementalSaveTest, RefusalsLeaveTheFileAndAFullSaveFollows) {
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);  // never saved
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  EXPECT_EQ(impl()->saveIncremental(tempPath("other.trd").c_str()), StatusFullSaveNeeded);
  moveLine(db_, 2, 4.0);
  const std::vector<uint8_t> saved = file_bytes(path_);

  // Changed on disk since the save (same bytes, a new time).
  struct timeval times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimes(path_.c_str(), times), 0);
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);
  EXPECT_EQ(file_bytes(path_), saved);
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);

  // The setting turned off.
  moveLine(db_, 3, 5.0);
  set_incremental_save_percent(0);
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);
  set_incremental_save_percent(50);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  DatabaseFacade* read = reopen();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(starts(read), starts(db_));
}

// More than a quarter of the objects changed, or a file with more garbage than the setting
// allows: 69 and the file unchanged; a handful changed in a tidy file: saved.
TEST_F(IncrementalSaveTest, ThresholdsOfChangesAndGarbageForceTheFullSave) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  for (int i = 0; i < kLines; ++i) moveLine(db_, i, 3.0);
  std::vector<uint8_t> saved = file_bytes(path_);
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);
  EXPECT_EQ(file_bytes(path_), saved);
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);

  // A file just saved in full holds no garbage: even 1 percent lets one change in; the save
  // leaves the old records behind, so the next one is refused.
  set_incremental_save_percent(1);
  moveLine(db_, 10, 6.0);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  moveLine(db_, 11, 6.0);
  saved = file_bytes(path_);
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);
  EXPECT_EQ(file_bytes(path_), saved);
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  DatabaseFacade* read = reopen();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(starts(read), starts(db_));
}

// Whichever file call of the save fails, the old file stays byte for byte, the change is kept
// for the next save, and that save is a full one.
TEST_F(IncrementalSaveTest, AFailingFileCallKeepsTheOldFileAndTheNextSaveIsFull) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  moveLine(db_, 8, 2.0);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  const std::vector<uint8_t> saved = file_bytes(path_);
  moveLine(db_, 9, 3.0);
  g_calls.clear();
  set_file_call_observer(note_call);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  set_file_call_observer(nullptr);
  const std::vector<uint8_t> good = file_bytes(path_);
  size_t rename_at = g_calls.size();
  for (size_t i = 0; i < g_calls.size(); ++i)
    if (g_calls[i] == kFileCallRename && rename_at == g_calls.size()) rename_at = i;
  ASSERT_LT(rename_at, g_calls.size());

  int failed = 0;
  for (size_t call = 1; call <= rename_at + 1; ++call) {
    SCOPED_TRACE(call);
    put_file_bytes(path_, saved);
    ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);  // the file known again
    const std::vector<uint8_t> before = file_bytes(path_);
    moveLine(db_, 9, 3.0 + static_cast<double>(call));
    set_file_call_fault(kFileCallAny, static_cast<long>(call), EIO);
    const Status status = impl()->saveIncremental(path_.c_str());
    set_file_call_fault(kFileCallAny, 0, 0);
    if (status == StatusOk || status == StatusFullSaveNeeded) continue;  // a call this save did not need
    ++failed;
    EXPECT_EQ(file_bytes(path_), before);
    EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);
    ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
    DatabaseFacade* read = reopen();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(starts(read)[9], 3.0 + static_cast<double>(call));
  }
  EXPECT_FALSE(good.empty());
  EXPECT_GT(failed, 5);
  takeReports();
}

// A file whose appended part was cut short is refused by the reader, never half read; the
// repairing reader still opens it.
TEST_F(IncrementalSaveTest, ACutShortIncrementIsRefused) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  const size_t before = file_bytes(path_).size();
  moveLine(db_, 12, 8.0);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  const std::vector<uint8_t> whole = file_bytes(path_);
  ASSERT_GT(whole.size(), before);
  for (size_t cut : {before, before + 7, (before + whole.size()) / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    put_file_bytes(path_, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_EQ(reopen(), nullptr);
    reopen(1);
  }
  put_file_bytes(path_, whole);
  DatabaseFacade* read = reopen();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(starts(read)[12], 8.0);
  takeReports();
}

class IncrementalSaveUndoTest : public IncrementalSaveTest {
 protected:
  IncrementalSaveUndoTest() : IncrementalSaveTest(testing::DatabaseSetup{true, false, false}) {}
};

// An undo that goes back across a save leaves the file newer than the drawing: the next save
// is a full one, and the one after it incremental again.
TEST_F(IncrementalSaveUndoTest, AnUndoBackAcrossASaveForcesTheFullSave) {
  ASSERT_TRUE(database_impl_of(db_)->headerVariables()->isCurrent());
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  moveLine(db_, 4, 2.0);
  const int64_t before = undo_journal_end();
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  moveLine(db_, 5, 3.0);
  ASSERT_GT(undo_journal_end(), before);
  undo_journal_walk_back(before, nullptr);
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusFullSaveNeeded);
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  moveLine(db_, 6, 4.0);
  EXPECT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  DatabaseFacade* read = reopen();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(starts(read), starts(db_));
}

}  // namespace
}  // namespace tracery
