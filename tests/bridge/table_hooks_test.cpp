// The core's services to the tables, as start-up installs them: the current-database test
// behind the table close, the current drawing's reference flag, the special-layer index kept
// by the layer close, and the handle code of dimension-style records.
#include "bridge/table_hooks.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/current_database.h"
#include "drawing/header_globals.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Installs the table hooks as start-up does, builds two databases, and watches what the hooks do
// when tables, layers and records are closed or filed. Which database is current is held in three
// globals that the fixture moves together, and the hooks answer from them. Tables and records are
// created open for write and have to be closed, since the close is where cached indices and the
// special-layer index are brought up to date. Teardown clears the current database before deleting
// either one, and ends the module last.
class TableHooksTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_table_hooks();  // as start-up does
    module_start();
    // Recording is off before the databases are made, so building them is not journaled.
    set_undo_journal_recording(0);
    db_ = new_database_facade();
    other_ = new_database_facade();
    ASSERT_NE(db_, nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    // Comes first, as the globals would otherwise point into a deleted database.
    makeCurrent(nullptr);
    // These records were never added to a database, so deleting the databases would not remove
    // them.
    for (DbObjectFacade* object : loose_) object->deleteObject(1);
    delete_runtime_object(db_);
    delete_runtime_object(other_);
    g_reference_tables_flag = 0;
    reset_table_hooks_state();
    reset_symbol_table_state();
    reset_table_record_state();
    reset_persistent_object_state();
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
    TraceryTest::TearDown();
  }

  // The database, its implementation and its header variables must always change together; a null
  // database clears all three.
  static void makeCurrent(DatabaseFacade* database) {
    g_current_database = database;
    g_current_database_impl = database ? database_impl_of(database) : nullptr;
    g_current_header_variables = g_current_database_impl ? g_current_database_impl->headerVariables() : nullptr;
  }
  // A table of the facade class in the database, open for write.
  template <class T>
  T* newTable(DatabaseFacade* database) {
    // Memory comes from the interface allocator and the object is constructed in place, as for the
    // records below.
    auto* table = new (interface_alloc(sizeof(T))) T;
    ObjectId id;
    EXPECT_EQ(database->addObject(&id, table), StatusOk);
    return table;
  }
  // A record added to the table, left open for write.
  template <class R>
  R* add(TableFacade* table, const char* name) {
    auto* record = new (interface_alloc(sizeof(R))) R;
    // The name is stored straight on the implementation, before the record joins a table.
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(table->add(&id, record), StatusOk) << name;
    return record;
  }

  // Which database is current in a case.
  enum Current { kNone, kOwn, kOther };
  DatabaseFacade* pick(Current which) const { return which == kOwn ? db_ : which == kOther ? other_ : nullptr; }

  DatabaseFacade* db_ = nullptr;
  DatabaseFacade* other_ = nullptr;
  std::vector<DbObjectFacade*> loose_;
};

TEST_F(TableHooksTest, ATableRefreshesItsRecordsIndicesOnlyInTheCurrentDatabase) {
  ASSERT_NE(g_table_hooks.is_current_database, nullptr);
  struct Case {
    const char* what;
    Current current;
    bool refreshed;
  } cases[] = {
      {"its database is current", kOwn, true},
      {"another database is current", kOther, false},
      {"no database is current", kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the table is closed, since the close asks which database is current.
    makeCurrent(pick(c.current));
    EXPECT_EQ(g_table_hooks.is_current_database(db_), c.refreshed ? 1 : 0);
    // The table is in the same database in every case; only the current one varies.
    auto* table = newTable<LayerTableFacade>(db_);
    std::vector<TableRecordFacade*> records;
    // Three layers take positions 0 to 2, so the stale 9 given to each can never be a correct
    // index.
    for (const char* name : {"0", "WALLS", "DOORS"}) {
      TableRecordFacade* record = add<LayerRecordFacade>(table, name);
      // A stale index, as left by a change the record did not see.
      table_record_impl_of(record)->setCachedIndex(9);
      ASSERT_EQ(record->close(), StatusOk);
      records.push_back(record);
    }
    // The step under test: with its own database current the close turns 9, 9, 9 into 0, 1, 2, and
    // otherwise the nines stay.
    ASSERT_EQ(table->close(), StatusOk);
    for (size_t position = 0; position < records.size(); ++position) {
      EXPECT_EQ(table_record_impl_of(records[position])->cachedIndex(),
                c.refreshed ? static_cast<int16_t>(position) : 9)
          << position;
    }
  }
  // The last case left no database current, so null is asked about while the current one is null
  // too, and that must not count as a match.
  EXPECT_EQ(g_table_hooks.is_current_database(nullptr), 0);
}

TEST_F(TableHooksTest, TheReferenceFlagIsTheCurrentDrawings) {
  ASSERT_NE(g_table_hooks.reference_flag, nullptr);
  struct Case {
    const char* what;
    Current current;
    int current_flag;  // set on the current database (the core copy when none)
    int other_flag;    // set on the database that is not current
    int expected;
  } cases[] = {
      {"current drawing's flag set", kOwn, 1, 0, 1},
      {"current drawing's flag clear, another's set", kOwn, 0, 1, 0},
      {"stored values other than 1 read as set", kOwn, 5, 0, 1},
      {"no current drawing: the core copy, set", kNone, 1, 1, 1},
      {"no current drawing: the core copy, clear", kNone, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the current database and the core copy are cleared, so no case inherits a flag from the
    // one before.
    makeCurrent(nullptr);
    g_reference_tables_flag = 0;
    // The other database gets its own flag, often the opposite one, to show that the hook does not
    // look there.
    ASSERT_EQ(database_impl_of(other_)->headerVariables()->setReferenceTablesFlag(c.other_flag), StatusOk);
    if (c.current != kNone) {
      makeCurrent(pick(c.current));
      // The stored value may be other than 0 or 1: 5 is accepted here, and the hook turns it into
      // 1.
      ASSERT_EQ(g_current_header_variables->setReferenceTablesFlag(c.current_flag), StatusOk);
    } else {
      // Without a current drawing there are no header variables to write to, so the flag goes into
      // the core copy.
      g_reference_tables_flag = static_cast<int16_t>(c.current_flag);
    }
    EXPECT_EQ(g_table_hooks.reference_flag(), c.expected);
  }
}

TEST_F(TableHooksTest, ErasingAndRestoringTheSpecialLayerMovesTheCoreIndex) {
  auto* table = newTable<LayerTableFacade>(db_);
  ASSERT_EQ(add<LayerRecordFacade>(table, kLayerZeroName)->close(), StatusOk);
  ASSERT_EQ(add<LayerRecordFacade>(table, "WALLS")->close(), StatusOk);
  // Added under an ordinary name as the third record, position 2, and renamed to the special name
  // only after the table is closed.
  LayerRecordFacade* special = add<LayerRecordFacade>(table, "NOTES");
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(special->impl()->setName(kSpecialLayerName), StatusOk);
  ASSERT_EQ(special->close(), StatusOk);

  // Given by hand as the starting point, matching the layer's real position.
  g_special_layer_index = 2;
  // A write close without an erase or restore leaves the index alone.
  ASSERT_EQ(special->persistentImpl()->open(1, 1, 0), StatusOk);
  ASSERT_EQ(special->close(), StatusOk);
  EXPECT_EQ(g_special_layer_index, 2);

  // The layer was closed, so it has to be opened for write again before each erase or restore.
  ASSERT_EQ(special->persistentImpl()->open(1, 1, 0), StatusOk);
  ASSERT_EQ(special->erase(1), StatusOk);
  ASSERT_EQ(special->close(), StatusOk);
  // -1 stands for no special layer.
  EXPECT_EQ(g_special_layer_index, -1);

  ASSERT_EQ(special->persistentImpl()->open(1, 1, 0), StatusOk);
  ASSERT_EQ(special->erase(0), StatusOk);
  ASSERT_EQ(special->close(), StatusOk);
  // The index held -1 just before, so this 2 was worked out again for the restored layer.
  EXPECT_EQ(g_special_layer_index, 2);
}

// Keeps the code of each handle pair written.
class HandleCodeCollector : public TaggedSerializer {
 public:
  // The handle itself is ignored; only the code it is filed under matters here.
  Status writeHandle(int16_t code, const Handle64*) override {
    codes.push_back(code);
    return StatusOk;
  }
  // Texts and ids are accepted and dropped, with success reported so that writing the header goes
  // on.
  Status writeText(int16_t, const char*) override { return StatusOk; }
  Status writeId(int16_t, const ObjectId*) override { return StatusOk; }
  Status status() const override { return StatusOk; }
  std::vector<int16_t> codes;
};

TEST_F(TableHooksTest, DimensionStyleRecordsFileTheirHandleUnderTheSecondCode) {
  struct Case {
    const char* what;
    ClassDescriptor* cls;
    int16_t code;
  } cases[] = {
      {"dimension style", g_dimension_style_record_class_desc, kHeaderCodeSecondHandle},
      {"layer", g_layer_record_class_desc, kHeaderCodeHandle},
      {"text style", g_text_style_record_class_desc, kHeaderCodeHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.cls, nullptr);
    auto* record = dynamic_cast<DbObjectFacade*>(c.cls->create());
    ASSERT_NE(record, nullptr);
    // Registered at once, so teardown deletes the record even if a later check fails.
    loose_.push_back(record);
    HandleCodeCollector collector;
    EXPECT_EQ(writeObjectHeaderTagged(record->persistentImpl(), &collector), StatusOk);
    // Comparing the whole list also proves that just one handle was written, so a dimension style
    // does not file it under both codes.
    EXPECT_EQ(collector.codes, std::vector<int16_t>{c.code});
  }
}

}  // namespace
}  // namespace tracery
