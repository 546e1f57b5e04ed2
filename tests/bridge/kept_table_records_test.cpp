// A record read by index is kept while no table changes: every road that changes a table or one
// of its records (a write open and close, put, erase, rename, undo, cancel, a new database) is
// seen by the next read, and what changes a block record only (an appended entity) keeps it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/id_resolution.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

class KeptTableRecordsTest : public testing::DatabaseTest {
 protected:
  KeptTableRecordsTest() : DatabaseTest(testing::DatabaseSetup{true, true, false}) {}

 public:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_table_hooks();
    reset_table_index_caches();
    makeCurrent(db_);
    CoreLayerRecord layer;
    std::strncpy(layer.name, "WALLS", sizeof layer.name - 1);
    layer.colour = 5;
    walls_ = table_record_count(layerTable());
    ASSERT_EQ(put_table_record(layerTable(), walls_, &layer), StatusOk);
  }
  void TearDown() override {
    reset_table_records_state();
    makeCurrent(nullptr);
    reset_table_index_caches();
    reset_table_hooks_state();
    DatabaseTest::TearDown();
  }
  static void makeCurrent(DatabaseFacade* database) {
    g_current_database = database;
    g_current_database_impl = database ? database_impl_of(database) : nullptr;
    g_current_header_variables = g_current_database_impl ? g_current_database_impl->headerVariables() : nullptr;
  }
  static ObjectId* layerTable() { return current_table_id(kTableKindLayer); }
  // The layer as the core reads it; colour 0 when it cannot be read.
  CoreLayerRecord readWalls() {
    CoreLayerRecord out;
    out.colour = 0;
    EXPECT_EQ(get_table_record(layerTable(), walls_, &out), 1);
    return out;
  }
  // The layer's object, opened in the mode (the caller closes it).
  LayerRecordImpl* openWalls(int mode, DbObjectFacade** object) {
    DbObjectFacade* table = open_table(layerTable(), 0);
    EXPECT_NE(table, nullptr);
    *object = nullptr;
    if (!table) return nullptr;
    EXPECT_EQ(table_impl_of(table)->getRecordAt(walls_, mode, object, 0), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return *object ? static_cast<LayerRecordImpl*>(table_record_impl_of(*object)) : nullptr;
  }
  void setWallsColour(int colour) {
    DbObjectFacade* object = nullptr;
    LayerRecordImpl* layer = openWalls(1, &object);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->beginModify(1, 1, 0x40), StatusOk);
    ASSERT_EQ(layer->colour.setColourIndex(static_cast<int16_t>(colour)), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // Undoes the journal's records back to the mark, last first.
  void undoBackTo(int64_t mark) {
    struct Pending {
      ObjectId id;
      std::unique_ptr<UndoRecorder> filer;
    };
    std::vector<Pending> records;
    UndoJournalRecord record;
    for (int64_t end = undo_journal_end(); end > mark; end = record.start) {
      ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk);
      Stream* stream = undo_journal_seek_body(record);
      Pending pending;
      uint8_t form = 0;
      ASSERT_EQ(read_undo_record_head(stream, &pending.id, &form), StatusOk);
      pending.filer = std::make_unique<UndoRecorder>();
      ASSERT_EQ(pending.filer->load_from(stream), StatusOk);
      pending.filer->set_tag_word(record.tag);
      pending.filer->setEntry(pending.id.entry());
      records.push_back(std::move(pending));
    }
    undo_journal_truncate(mark);
    for (Pending& pending : records) {
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(resolve_id(pending.id.entry(), &object), StatusOk);
      ASSERT_EQ(persistent_impl_of(object)->applyUndo(pending.filer.get()), StatusOk);
    }
  }
  int walls_ = 0;
};

TEST_F(KeptTableRecordsTest, AReadAfterAnyChangeOfTheRecordShowsTheChange) {
  struct Case {
    const char* road;
    std::function<void(KeptTableRecordsTest&)> change;
    std::function<void(const CoreLayerRecord&)> check;
  };
  const std::vector<Case> cases = {
      {"a write open of the record object",
       [](KeptTableRecordsTest& t) { t.setWallsColour(3); },
       [](const CoreLayerRecord& r) { EXPECT_EQ(r.colour, 3); }},
      {"the core's put",
       [](KeptTableRecordsTest& t) {
         CoreLayerRecord layer = t.readWalls();
         layer.colour = -6;
         ASSERT_EQ(put_table_record(layerTable(), t.walls_, &layer), StatusOk);
       },
       [](const CoreLayerRecord& r) { EXPECT_EQ(r.colour, -6); }},
      {"an erase",
       [](KeptTableRecordsTest& t) { ASSERT_EQ(erase_table_record(layerTable(), t.walls_), StatusOk); },
       [](const CoreLayerRecord& r) { EXPECT_TRUE(r.flags & kCoreRecordErased); }},
      {"a rename",
       [](KeptTableRecordsTest& t) {
         DbObjectFacade* object = nullptr;
         LayerRecordImpl* layer = t.openWalls(1, &object);
         ASSERT_NE(layer, nullptr);
         ASSERT_EQ(layer->setName("DOORS"), StatusOk);
         ASSERT_EQ(object->close(), StatusOk);
       },
       [](const CoreLayerRecord& r) { EXPECT_STREQ(r.name, "DOORS"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    TearDown();
    SetUp();
    // Read twice: the second read is the kept copy, and the same.
    EXPECT_EQ(readWalls().colour, 5);
    EXPECT_EQ(readWalls().colour, 5);
    c.change(*this);
    c.check(readWalls());
  }
}

TEST_F(KeptTableRecordsTest, UndoAndCancelOfARecordChangeAreSeen) {
  EXPECT_EQ(readWalls().colour, 5);
  const int64_t mark = undo_journal_end();
  setWallsColour(2);
  EXPECT_EQ(readWalls().colour, 2);
  undoBackTo(mark);
  EXPECT_EQ(readWalls().colour, 5);

  // A change cancelled before its close leaves the record as it was, and the copy read before
  // the change is not trusted across it.
  DbObjectFacade* object = nullptr;
  LayerRecordImpl* layer = openWalls(1, &object);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->beginModify(1, 1, 0x40), StatusOk);
  ASSERT_EQ(layer->colour.setColourIndex(4), StatusOk);
  const uint64_t during = table_change_count();
  ASSERT_EQ(object->cancel(), StatusOk);
  EXPECT_NE(table_change_count(), during);
  EXPECT_EQ(readWalls().colour, 5);
}

TEST_F(KeptTableRecordsTest, OnlyChangesOfTablesOtherThanTheBlocksMoveTheCount) {
  EXPECT_EQ(readWalls().colour, 5);
  const uint64_t before = table_change_count();
  // Reads move nothing.
  EXPECT_EQ(readWalls().colour, 5);
  DbObjectFacade* object = nullptr;
  ASSERT_NE(openWalls(0, &object), nullptr);
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(table_change_count(), before);

  // A block record opened for write and changed, as an appended entity changes model space.
  DbObjectFacade* blocks = open_table(current_table_id(kTableKindBlock), 0);
  ASSERT_NE(blocks, nullptr);
  DbObjectFacade* model_space = nullptr;
  ASSERT_EQ(table_impl_of(blocks)->getRecordAt(kModelSpaceIndex, 1, &model_space, 0), StatusOk);
  ASSERT_EQ(blocks->close(), StatusOk);
  ASSERT_EQ(table_record_impl_of(model_space)->beginModify(0, 0, 0x40), StatusOk);
  ASSERT_EQ(model_space->close(), StatusOk);
  EXPECT_EQ(table_change_count(), before);

  // A write open of a layer, even one that changes nothing, and a new table record both count.
  ASSERT_NE(openWalls(1, &object), nullptr);
  EXPECT_GT(table_change_count(), before);
  ASSERT_EQ(object->close(), StatusOk);
  const uint64_t after_open = table_change_count();
  CoreLayerRecord doors;
  std::strncpy(doors.name, "DOORS", sizeof doors.name - 1);
  ASSERT_EQ(put_table_record(layerTable(), table_record_count(layerTable()), &doors), StatusOk);
  EXPECT_GT(table_change_count(), after_open);
}

TEST_F(KeptTableRecordsTest, ANewDatabaseInThePlaceOfAFreedOneIsReadAfresh) {
  EXPECT_EQ(readWalls().colour, 5);
  const uint64_t before = table_change_count();
  // The new database may take the freed one's memory, its table ids included.
  makeCurrent(nullptr);
  delete_runtime_object(db_);
  db_ = new_database_facade();
  ASSERT_NE(db_, nullptr);
  makeCurrent(db_);
  EXPECT_GT(table_change_count(), before);
  CoreLayerRecord layer;
  std::strncpy(layer.name, "ROOF", sizeof layer.name - 1);
  layer.colour = 7;
  ASSERT_EQ(table_record_count(layerTable()), walls_);
  ASSERT_EQ(put_table_record(layerTable(), walls_, &layer), StatusOk);
  const CoreLayerRecord back = readWalls();
  EXPECT_STREQ(back.name, "ROOF");
  EXPECT_EQ(back.colour, 7);
}

}  // namespace
}  // namespace tracery
