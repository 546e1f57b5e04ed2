// The incremental save of a drawing to its own file: what it writes, when it refuses (69) so
// that the full save is taken, and that a failed or cut-short save never costs the last good
// drawing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/block_record_iterator_facade.h"
#include "entities/embedded_data_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "model/database/record_scan.h"
#include "model/database/section_markers.h"
#include "model/file_layout/file_free_space.h"
#include "model/file_layout/section_directory.h"
#include "foundation/config_store.h"
#include "foundation/record_stream.h"
#include "model/objects/current_database.h"
#include "model/objects/object_records.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "platform/file_streams.h"
#include "platform/path_services.h"
#include "serialization/memory_serializer.h"
#include "serialization/stream_serializer.h"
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

  // The handles of model space's entities in the order of its chain.
  std::vector<uint64_t> chain(DatabaseFacade* database) {
    std::vector<uint64_t> out;
    BlockRecordFacade* model = open_block(database, kModelSpaceBlockName, 0);
    EXPECT_NE(model, nullptr);
    if (!model) return out;
    BlockRecordIteratorFacade* it = nullptr;
    EXPECT_EQ(block_record_new_iterator(model, &it, 1, 1), StatusOk);
    for (; it && !it->done() && out.size() <= 4 * lines_.size(); it->step(1, 1)) {
      EntityFacade* entity = nullptr;
      if (it->getEntity(0, &entity, 0) != StatusOk || !entity) continue;
      out.push_back(value(testing::handle_of(entity)));
      entity->close();
    }
    if (it) it->deleteObject(1);
    model->close();
    return out;
  }
  // The file's bytes with the object map of its last save (named by the drawing's directory)
  // overwritten with zeros.
  std::vector<uint8_t> withoutObjectMap() {
    std::vector<uint8_t> bytes = file_bytes(path_);
    const SectionDirectory* d = impl()->sectionDirectory();
    const size_t map = d->entryPosition(kObjectMapSection);
    const size_t size = d->entrySize(kObjectMapSection);
    EXPECT_GT(size, 0u);
    EXPECT_LE(map + size, bytes.size());
    for (size_t i = map; i < map + size && i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
  }
  // The record of the object at its map position in the file: length words, body, check value.
  std::vector<uint8_t> recordOf(const Handle64& handle) {
    const std::vector<uint8_t> bytes = file_bytes(path_);
    DatabaseFacade* database = reopen();
    EXPECT_NE(database, nullptr);
    IdEntry* entry = database ? database_impl_of(database)->handleTable()->find(handle) : nullptr;
    EXPECT_NE(entry, nullptr);
    if (!entry) return {};
    const auto at = static_cast<size_t>(reinterpret_cast<intptr_t>(entry->target));
    size_t words = 2;
    size_t length = bytes[at] | (bytes[at + 1] << 8);
    if (length & 0x8000) {
      length = (length & 0x7FFF) | (size_t{static_cast<size_t>(bytes[at + 2] | (bytes[at + 3] << 8))} << 15);
      words = 4;
    }
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + words + length + 2));
  }
  // The highest handle of the lines.
  Handle64 highestLine() const {
    Handle64 top = lines_.front();
    for (const Handle64& h : lines_)
      if (top.lessThan(h)) top = h;
    return top;
  }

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

// One changed vertex of a polyline: the save appends its record and those of the vertices
// before and after it, and none of the polyline's other vertices.
TEST_F(IncrementalSaveTest, AChangedVertexIsWrittenWithItsTwoNeighbours) {
  BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  PolylineFacade* made = new_polyline({Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(2, 0, 0), Point3d(3, 0, 0),
                                       Point3d(4, 0, 0)},
                                      nullptr, 0);
  ASSERT_NE(made, nullptr);
  const Handle64 polyline = place(db_, model, made);
  made->close();
  model->close();
  auto* opened = static_cast<PolylineFacade*>(open_by_handle(db_, polyline, 0));
  ASSERT_NE(opened, nullptr);
  const std::vector<ObjectId> vertices = static_cast<PolylineImpl*>(persistent_impl_of(opened))->vertexIds();
  opened->close();
  ASSERT_EQ(vertices.size(), 5u);
  std::vector<uint64_t> handles;
  for (ObjectId id : vertices) handles.push_back(value(id_entry_handle(final_id_entry(id.entry()))));
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  const int64_t before = static_cast<int64_t>(file_bytes(path_).size());
  DbObjectFacade* vertex = nullptr;
  ASSERT_EQ(open_object(&vertex, vertices[2], 1, 0), StatusOk);
  ASSERT_EQ(static_cast<PolylineVertexFacade*>(vertex)->setPosition(Point3d(2, 5, 0)), StatusOk);
  vertex->close();
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  const std::set<uint64_t> appended = recordsFrom(before);
  std::vector<bool> written;
  for (uint64_t h : handles) written.push_back(appended.count(h) == 1);
  EXPECT_EQ(written, (std::vector<bool>{false, true, true, true, false}));
  DatabaseFacade* read = reopen();
  ASSERT_NE(read, nullptr);
  const Handle64 changed(static_cast<uint32_t>(handles[2] >> 32), static_cast<uint32_t>(handles[2]));
  auto* back = dynamic_cast<PolylineVertexFacade*>(open_by_handle(read, changed, 0));
  ASSERT_NE(back, nullptr);
  Point3d at;
  back->position(&at);
  EXPECT_EQ(at.y, 5.0);
  back->close();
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

// Without its object map (its bytes zeroed or overwritten) a drawing is refused by the plain
// reading; the repair reading finds every record by the scan: each line with its values and in
// its chain, new handles above the recovered ones, and the result saves into a clean drawing.
// A damaged third record costs only that line.
TEST_F(IncrementalSaveTest, TheRepairReadingFindsEveryRecordOfADrawingWithoutItsObjectMap) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  const std::vector<uint8_t> saved = file_bytes(path_);
  const std::vector<uint8_t> zeroed = withoutObjectMap();
  std::vector<uint8_t> garbage = zeroed;
  const SectionDirectory* d = impl()->sectionDirectory();
  for (size_t i = 0; i < d->entrySize(kObjectMapSection); ++i)
    garbage[d->entryPosition(kObjectMapSection) + i] = static_cast<uint8_t>(i * 37 + 11);
  // The third line's record damaged as well: the scan finds the records behind it again.
  std::vector<uint8_t> third = zeroed;
  const std::vector<uint8_t> record = recordOf(lines_[2]);
  const auto at = std::search(third.begin(), third.end(), record.begin(), record.end());
  ASSERT_NE(at, third.end());
  at[static_cast<long>(record.size() / 2)] ^= 0x5A;
  const std::vector<double> expected = starts(db_);
  const std::vector<uint64_t> order = chain(db_);
  ASSERT_EQ(order.size(), static_cast<size_t>(kLines));
  std::vector<double> without_third = expected;
  without_third[2] = -1;
  std::vector<uint64_t> order_without_third = order;
  order_without_third.erase(order_without_third.begin() + 2);
  struct Case {
    const std::vector<uint8_t>* file;
    const std::vector<double>* starts;
    const std::vector<uint64_t>* order;
  } cases[] = {{&zeroed, &expected, &order}, {&garbage, &expected, &order}, {&third, &without_third, &order_without_third}};
  for (const Case& c : cases) {
    put_file_bytes(path_, *c.file);
    EXPECT_EQ(reopen(), nullptr);
    DatabaseFacade* read = reopen(1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(starts(read), *c.starts);
    EXPECT_EQ(chain(read), *c.order);
    Handle64 seed;
    database_impl_of(read)->handleSeed(&seed);
    EXPECT_TRUE(highestLine().lessThan(seed));
    const std::string clean = tempPath("clean.trd");
    ASSERT_EQ(database_impl_of(read)->saveToPath(clean.c_str(), 1), StatusOk);
    auto* again = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    read_.push_back(again);
    ASSERT_EQ(again->readDrawingFile(clean.c_str(), 0, "rb"), StatusOk);
    EXPECT_EQ(starts(again), *c.starts);
  }
  put_file_bytes(path_, saved);
  ASSERT_NE(reopen(), nullptr);
  takeReports();
}

// The closing block's marker found across the scan's 512-byte blocks: the object map it names is
// passed over, so that records lying in the map's bytes are not taken; with the marker damaged
// they are.
TEST_F(IncrementalSaveTest, TheScanPassesOverTheSectionsOfAClosingBlockFoundAcrossBlocks) {
  // An embedded block of growing size moves the closing block until its marker begins in the last
  // 15 bytes of a 512-byte block of the file.
  BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  auto* embedded = static_cast<EmbeddedDataEntityFacade*>(create_embedded_data_entity_facade());
  ASSERT_EQ(embedded->embeddedImpl()->setLayerByName("0"), StatusOk);
  const Handle64 filler = place(db_, model, embedded);
  embedded->close();
  model->close();
  size_t marker = 0;
  // From the size that would move the marker there byte for byte, on until it is there.
  uint32_t first = 0;
  for (uint32_t size = 0; size < first + 600; ++size) {
    auto* entity = static_cast<EmbeddedDataEntityFacade*>(open_by_handle(db_, filler, 1));
    ASSERT_NE(entity, nullptr);
    const std::vector<uint8_t> block(size, 0x42);
    ASSERT_EQ(entity->embeddedImpl()->setBlock(block.data(), size), StatusOk);
    entity->close();
    ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
    const SectionDirectory* d = impl()->sectionDirectory();
    marker = d->entryPosition(kFreeSpaceSection) + d->entrySize(kFreeSpaceSection) + d->sectionSize() - 16;
    if (marker % kSectionMarkerBlock > kSectionMarkerBlock - 16) break;
    if (size == 0) {
      first = static_cast<uint32_t>((kSectionMarkerBlock - 8 - marker % kSectionMarkerBlock) % kSectionMarkerBlock);
      size = first > 8 ? first - 8 : 0;
    }
  }
  ASSERT_GT(marker % kSectionMarkerBlock, static_cast<size_t>(kSectionMarkerBlock - 16));
  const std::vector<double> expected = starts(db_);
  std::vector<uint8_t> file = withoutObjectMap();
  const SectionDirectory* d = impl()->sectionDirectory();
  const size_t map = d->entryPosition(kObjectMapSection);
  ASSERT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(marker), file.begin() + static_cast<long>(marker) + 16),
            std::vector<uint8_t>(std::begin(kSectionDirectorySentinel), std::end(kSectionDirectorySentinel)));

  // Two copies of a newer record of line 7, as another save writes it, planted in the map's bytes.
  const std::string kept = path_;
  path_ = tempPath("newer.trd");
  moveLine(db_, 7, 70.0);
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  const std::vector<uint8_t> newer = recordOf(lines_[7]);
  path_ = kept;
  ASSERT_FALSE(newer.empty());
  ASSERT_LE(2 * newer.size(), static_cast<size_t>(d->entrySize(kObjectMapSection)));
  std::copy(newer.begin(), newer.end(), file.begin() + static_cast<long>(map));
  std::copy(newer.begin(), newer.end(), file.begin() + static_cast<long>(map + newer.size()));

  std::vector<uint8_t> unmarked = file;
  unmarked[marker + 5] ^= 0xFF;
  struct Case {
    const std::vector<uint8_t>* bytes;
    double line7;
  } cases[] = {{&file, expected[7]}, {&unmarked, 70.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line7);
    put_file_bytes(path_, *c.bytes);
    DatabaseFacade* read = reopen(1);
    ASSERT_NE(read, nullptr);
    std::vector<double> want = expected;
    want[7] = c.line7;
    EXPECT_EQ(starts(read), want);
  }
  takeReports();
}

// A file saved whole and then incrementally twice holds three copies of a line changed each
// time: without the last object map the scan takes the newest copy of every object, so the
// repaired drawing is the drawing of the last save, with the line added by it.
TEST_F(IncrementalSaveTest, TheScanOfSeveralIncrementsTakesTheNewestCopyOfEachObject) {
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  moveLine(db_, 5, 3.0);
  moveLine(db_, 20, 4.0);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  moveLine(db_, 5, 6.0);
  moveLine(db_, 33, 7.0);
  BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  LineFacade* line = new_line(Point3d(60, 0, 0), Point3d(60, 9, 0));
  lines_.push_back(place(db_, model, line));
  line->close();
  model->close();
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  const std::vector<double> expected = starts(db_);
  const std::vector<uint64_t> order = chain(db_);
  ASSERT_EQ(expected[5], 6.0);
  ASSERT_EQ(order.size(), static_cast<size_t>(kLines + 1));

  put_file_bytes(path_, withoutObjectMap());
  EXPECT_EQ(reopen(), nullptr);
  DatabaseFacade* read = reopen(1);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(starts(read), expected);
  EXPECT_EQ(chain(read), order);
  Handle64 seed;
  database_impl_of(read)->handleSeed(&seed);
  EXPECT_TRUE(highestLine().lessThan(seed));
  takeReports();
}

// An object erased before an incremental save stays erased when the file later loses its object
// map: the save leaves an erasure record for it, which the scan takes as the newest state of its
// handle. A line brought back and saved again after that comes back with it, and a line erased in
// an earlier increment of several stays erased too. The drawing read saves into a clean file.
TEST_F(IncrementalSaveTest, AnObjectErasedBeforeASaveStaysErasedWithoutTheObjectMap) {
  struct Case {
    const char* name;
    std::vector<int> erased;  // lines erased before the first incremental save
    int restored;             // a line brought back before a second save (-1: none)
    bool second;              // a second incremental save with another line moved
  } cases[] = {
      {"one line in the chain", {12}, -1, false},
      {"the first and the last line", {0, kLines - 1}, -1, false},
      {"an earlier increment", {7, 8}, -1, true},
      {"erased and brought back", {20, 21}, 21, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
    for (int index : c.erased) {
      DbObjectFacade* line = open_by_handle(db_, lines_[index], 1);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->erase(1), StatusOk);
      line->close();
    }
    ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
    if (c.restored >= 0) {
      ObjectId id;
      ASSERT_EQ(db_->idFromHandle(&id, 0, lines_[c.restored], 0), StatusOk);
      DbObjectFacade* line = nullptr;
      ASSERT_EQ(open_object(&line, id, 1, 1), StatusOk);
      EXPECT_EQ(line->erase(0), StatusOk);
      line->close();
    }
    if (c.second) {
      moveLine(db_, 30, 31.0);
      ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
    }
    const std::vector<double> expected = starts(db_);
    const std::vector<uint64_t> order = chain(db_);
    for (int index : c.erased) EXPECT_EQ(expected[index] == -1, index != c.restored);

    put_file_bytes(path_, withoutObjectMap());
    EXPECT_EQ(reopen(), nullptr);
    DatabaseFacade* read = reopen(1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(starts(read), expected);
    EXPECT_EQ(chain(read), order);
    Handle64 seed;
    database_impl_of(read)->handleSeed(&seed);
    EXPECT_TRUE(highestLine().lessThan(seed));
    const std::string clean = tempPath("clean.trd");
    ASSERT_EQ(database_impl_of(read)->saveToPath(clean.c_str(), 1), StatusOk);
    auto* again = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    read_.push_back(again);
    ASSERT_EQ(again->readDrawingFile(clean.c_str(), 0, "rb"), StatusOk);
    EXPECT_EQ(starts(again), expected);
    EXPECT_EQ(chain(again), order);

    // The next case starts from every line again.
    for (int index : c.erased) {
      if (index == c.restored) continue;
      ObjectId id;
      ASSERT_EQ(db_->idFromHandle(&id, 0, lines_[index], 0), StatusOk);
      DbObjectFacade* line = nullptr;
      ASSERT_EQ(open_object(&line, id, 1, 1), StatusOk);
      EXPECT_EQ(line->erase(0), StatusOk);
      line->close();
    }
    moveLine(db_, 30, 0.0);
  }
  takeReports();
}

// The scan reads the file in windows: whatever their size, even smaller than a record, it finds
// the same records, erasures included, in a drawing without its object map, in one with a
// damaged record and in one whose first directory is damaged as well (its closing block is
// searched for in windows too), and the repair reading gives the same drawing. A read that fails part way
// ends the scan with 74 and keeps the records found before it.
TEST_F(IncrementalSaveTest, TheScanFindsTheSameRecordsWhateverItsWindow) {
  BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  auto* embedded = static_cast<EmbeddedDataEntityFacade*>(create_embedded_data_entity_facade());
  ASSERT_EQ(embedded->embeddedImpl()->setLayerByName("0"), StatusOk);
  const std::vector<uint8_t> block(6000, 0x5C);
  ASSERT_EQ(embedded->embeddedImpl()->setBlock(block.data(), static_cast<uint32_t>(block.size())), StatusOk);
  place(db_, model, embedded);
  embedded->close();
  model->close();
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  moveLine(db_, 4, 14.0);
  DbObjectFacade* line = open_by_handle(db_, lines_[17], 1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->erase(1), StatusOk);
  line->close();
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  moveLine(db_, 25, 35.0);
  ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
  const std::vector<double> expected = starts(db_);
  const std::vector<uint64_t> order = chain(db_);
  const std::vector<uint8_t> zeroed = withoutObjectMap();
  std::vector<uint8_t> damaged = zeroed;
  const std::vector<uint8_t> record = recordOf(lines_[30]);
  const auto at = std::search(damaged.begin(), damaged.end(), record.begin(), record.end());
  ASSERT_NE(at, damaged.end());
  at[static_cast<long>(record.size() / 2)] ^= 0x33;
  const int64_t from = impl()->sectionDirectory()->entryPosition(1) + impl()->sectionDirectory()->entrySize(1);

  // The scan of the file through a serializer whose reads fail from the given one on (0: none).
  struct FailingReads : StreamSerializer {
    using StreamSerializer::StreamSerializer;
    Status readRaw(void* buffer, int32_t count) override {
      ++reads;
      if (failFrom > 0 && reads >= failFrom) return setStatus(StatusStreamError);
      return StreamSerializer::readRaw(buffer, count);
    }
    long reads = 0;
    long failFrom = 0;
  };
  long reads = 0;
  auto scan = [&](int64_t window, std::vector<ScannedRecord>* out, long fail_from = 0) {
    g_record_scan_window = window;
    Stream* stream = stream_open(path_.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    FailingReads serializer(stream);
    serializer.failFrom = fail_from;
    const Status status = scan_drawing_records(&serializer, from, out);
    reads = serializer.reads;
    stream_close(stream);
    g_record_scan_window = kRecordScanWindow;
    return status;
  };
  auto same = [](const std::vector<ScannedRecord>& a, const std::vector<ScannedRecord>& b, size_t count) {
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
      if (!(a[i].handle == b[i].handle) || a[i].position != b[i].position || a[i].erased != b[i].erased) return false;
    return true;
  };
  // The first directory damaged too: the closing block of the last save is found from the end.
  std::vector<uint8_t> front = zeroed;
  front[20] ^= 0x5A;
  for (const std::vector<uint8_t>* file : {&zeroed, static_cast<const std::vector<uint8_t>*>(&damaged),
                                           static_cast<const std::vector<uint8_t>*>(&front)}) {
    SCOPED_TRACE(file == &zeroed ? "no map" : file == &front ? "no first directory" : "a damaged record");
    put_file_bytes(path_, *file);
    std::vector<ScannedRecord> whole;
    ASSERT_EQ(scan(kRecordScanWindow, &whole), StatusOk);
    ASSERT_GT(whole.size(), static_cast<size_t>(kLines));
    EXPECT_EQ(std::count_if(whole.begin(), whole.end(), [](const ScannedRecord& r) { return r.erased; }), 1);
    ASSERT_LT(file->size(), size_t{1} << 20);
    for (int64_t window : {int64_t{1024}, int64_t{1500}, int64_t{4999}, static_cast<int64_t>(file->size() / 2)}) {
      SCOPED_TRACE(window);
      std::vector<ScannedRecord> windowed;
      EXPECT_EQ(scan(window, &windowed), StatusOk);
      EXPECT_EQ(windowed.size(), whole.size());
      EXPECT_TRUE(same(windowed, whole, whole.size()));
    }
    std::vector<double> want = expected;
    std::vector<uint64_t> want_order = order;
    if (file == &damaged) {
      want[30] = -1;
      want_order.erase(std::find(want_order.begin(), want_order.end(), value(lines_[30])));
    }
    for (int64_t window : {int64_t{1024}, kRecordScanWindow}) {
      SCOPED_TRACE(window);
      g_record_scan_window = window;
      DatabaseFacade* read = reopen(1);
      g_record_scan_window = kRecordScanWindow;
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(starts(read), want);
      EXPECT_EQ(chain(read), want_order);
    }

    // Reads that fail from some point on: the records before it.
    std::vector<ScannedRecord> counted;
    ASSERT_EQ(scan(1024, &counted), StatusOk);
    const long all = reads;
    ASSERT_GT(all, 8);
    for (long n : {long{1}, all / 2, all - 1}) {
      SCOPED_TRACE(n);
      std::vector<ScannedRecord> cut;
      EXPECT_EQ(scan(1024, &cut, n), StatusFileNotAvailable);
      EXPECT_LT(cut.size(), whole.size());
      EXPECT_TRUE(same(cut, whole, cut.size()));
    }
    std::vector<ScannedRecord> late;
    EXPECT_EQ(scan(1024, &late, all), StatusFileNotAvailable);
    EXPECT_GT(late.size(), whole.size() / 2);
  }
  takeReports();
}

// The erasure record: the class number 0 and the handle only, framed and checked as any record;
// it is told from a record of an object and from damaged bodies, and no object is read from it.
TEST_F(IncrementalSaveTest, AnErasureRecordNamesOnlyItsHandle) {
  const Handle64 handles[] = {Handle64(0, 0x2A), Handle64(0, 0x1234), Handle64(0x12, 0x3456789A), Handle64(0xFFFFFFFF, 1)};
  for (const Handle64& handle : handles) {
    MemorySerializer out;
    ASSERT_EQ(writeErasureRecord(handle, &out), StatusOk);
    const uint8_t* bytes = out.buffer().data();
    const auto size = static_cast<uint32_t>(out.buffer().length());
    ASSERT_GE(size, 6u);
    const uint32_t length = bytes[0] | (bytes[1] << 8);
    ASSERT_EQ(length + 4, size);
    uint16_t check = crc16_continue(crc16_start_value(), bytes, 2 + length);
    EXPECT_EQ(check, bytes[2 + length] | (bytes[3 + length] << 8));
    Handle64 read;
    EXPECT_TRUE(erasureRecordBody(bytes + 2, length, &read));
    EXPECT_TRUE(read == handle);
    uint16_t number = 7;
    EXPECT_NE(readObjectRecordBodyHead(bytes + 2, length, &number, &read), StatusOk);
    EXPECT_EQ(number, 0);
    // One byte more, one less, or a stray bit behind the handle: no erasure record.
    std::vector<uint8_t> body(bytes + 2, bytes + 2 + length);
    std::vector<uint8_t> longer = body;
    longer.push_back(0);
    EXPECT_FALSE(erasureRecordBody(longer.data(), length + 1, &read));
    EXPECT_FALSE(erasureRecordBody(body.data(), length - 1, &read));
    std::vector<uint8_t> stray = body;
    stray.back() |= 1;
    EXPECT_FALSE(erasureRecordBody(stray.data(), length, &read));
  }
  EXPECT_EQ(writeErasureRecord(Handle64(), nullptr), StatusNullArgument);
  takeReports();
  MemorySerializer out;
  EXPECT_EQ(writeErasureRecord(Handle64(), &out), StatusInvalidInput);
  // A record of an object is none.
  const std::vector<uint8_t> record = [&] {
    EXPECT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
    return recordOf(lines_[3]);
  }();
  ASSERT_GT(record.size(), 6u);
  const uint32_t length = record[0] | (record[1] << 8);
  Handle64 read;
  EXPECT_FALSE(erasureRecordBody(record.data() + 2, length, &read));
  uint16_t number = 0;
  EXPECT_EQ(readObjectRecordBodyHead(record.data() + 2, length, &number, &read), StatusOk);
  EXPECT_TRUE(read == lines_[3]);
}

// A file too short to hold two section markers is not recovered; a user break during the scan
// ends the repair reading with 61 and nothing read.
TEST_F(IncrementalSaveTest, AShortFileOrAUserBreakIsNotRecovered) {
  BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  for (int i = 0; i < 100; ++i) {
    LineFacade* line = new_line(Point3d(i, 5, 0), Point3d(i, 6, 0));
    place(db_, model, line);
    line->close();
  }
  model->close();
  ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
  const std::vector<uint8_t> zeroed = withoutObjectMap();
  ASSERT_GT(zeroed.size(), static_cast<size_t>(12 * kSectionMarkerBlock));
  auto repair_status = [&](const std::vector<uint8_t>& bytes) {
    put_file_bytes(path_, bytes);
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    read_.push_back(database);
    return database->readDrawingFile(path_.c_str(), 1, "rb");
  };
  EXPECT_EQ(repair_status(std::vector<uint8_t>(zeroed.begin(), zeroed.begin() + 15)), StatusRecoveryFailed);
  static int polls = 0;
  polls = 0;
  g_section_scan_poll = [] { return ++polls >= 1 ? 1 : 0; };
  EXPECT_EQ(repair_status(zeroed), StatusRecoveryFailed);
  EXPECT_EQ(polls, 1);
  g_section_scan_poll = [] { return 0; };
  EXPECT_EQ(repair_status(zeroed), StatusOk);
  takeReports();
}

// Records whose bodies take 32767 and 32768 bytes are written by the incremental save with two
// and with four length bytes, and read back whole.
TEST_F(IncrementalSaveTest, BodiesAtTheLengthLimitGetTwoOrFourLengthBytes) {
  BlockRecordFacade* model = open_block(db_, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);
  auto* made = static_cast<EmbeddedDataEntityFacade*>(create_embedded_data_entity_facade());
  ASSERT_EQ(made->embeddedImpl()->setLayerByName("0"), StatusOk);
  const Handle64 embedded = place(db_, model, made);
  made->close();
  model->close();
  // The block whose record has a body of the length: its size found by writing the record
  // (the filing of the block's size may take more bytes as it grows).
  auto block_for = [&](size_t body) {
    std::vector<uint8_t> block;
    for (size_t size = body, tries = 0; tries < 8 && (block.empty() || size != block.size()); ++tries) {
      block.resize(size);
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
      auto* entity = static_cast<EmbeddedDataEntityFacade*>(open_by_handle(db_, embedded, 1));
      EXPECT_NE(entity, nullptr);
      if (!entity) return block;
      EXPECT_EQ(entity->embeddedImpl()->setBlock(block.data(), static_cast<uint32_t>(block.size())), StatusOk);
      MemorySerializer written;
      EXPECT_EQ(writeObjectRecord(entity->persistentImpl(), &written), StatusOk);
      entity->close();
      const int32_t total = written.buffer().dataEnd();
      const size_t words = (written.buffer().data()[1] & 0x80) ? 4 : 2;
      const size_t length = static_cast<size_t>(total) - words - 2;
      size = size + body - length;
    }
    return block;
  };
  struct Case {
    size_t body;
    std::vector<uint8_t> words;
  } cases[] = {{32767, {0xFF, 0x7F}}, {32768, {0x00, 0x80, 0x01, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(impl()->saveToPath(path_.c_str(), 1), StatusOk);
    const size_t before = file_bytes(path_).size();
    const std::vector<uint8_t> block = block_for(c.body);
    ASSERT_EQ(impl()->saveIncremental(path_.c_str()), StatusOk);
    ASSERT_EQ(recordsFrom(static_cast<int64_t>(before)).count(value(embedded)), 1u);
    const std::vector<uint8_t> record = recordOf(embedded);
    ASSERT_EQ(record.size(), c.words.size() + c.body + 2);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + static_cast<long>(c.words.size())), c.words);
    DatabaseFacade* read = reopen();
    ASSERT_NE(read, nullptr);
    auto* back = dynamic_cast<EmbeddedDataEntityFacade*>(open_by_handle(read, embedded, 0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->embeddedImpl()->block(), block);
    back->close();
  }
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
