#include "bridge/database_bridge.h"

#include <gtest/gtest.h>

#include <set>

#include "api/facade.h"
#include "store/handle64.h"
#include "api/table_facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_index_cache.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "drawing/header_globals.h"
#include "support/tracery_test.h"

namespace tracery {

// The core's tiled-mode setting (drawing/header_globals.h, which cannot be included beside the
// entity record while both define the by-layer constants).
extern int16_t g_tiled_mode;

namespace {

class DatabaseBridgeTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    install_entity_classes();
    init_cursor_module();
  }
  void TearDown() override {
    discard_all_databases();
    if (other_) delete_database(other_);
    other_ = nullptr;
    reset_entity_cursor_state();
    module_end();
    TraceryTest::TearDown();
  }
  // The two space block records of a database, looked up by name.
  static void spaces(DatabaseFacade* database, ObjectId* model, ObjectId* sheet) {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database->blockTable(&table, 0), StatusOk);
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, model, 0);
    static_cast<TableFacade*>(table)->getIdByName(kSheetSpaceBlockName, sheet, 0);
    ASSERT_EQ(table->close(), StatusOk);
  }
  static void expectCachedIdsOf(DatabaseFacade* database) {
    DatabaseImpl* impl = database_impl_of(database);
    std::set<IdEntry*> seen;
    for (int kind = 1; kind <= 11; ++kind) {
      EXPECT_FALSE(cached_table_id(kind).isNull()) << kind;
      EXPECT_EQ(cached_table_id(kind), impl->tableId(kind)) << kind;
      seen.insert(cached_table_id(kind).entry());
    }
    EXPECT_EQ(seen.size(), 11u);
    EXPECT_EQ(g_block_table, impl->tableId(1));
    EXPECT_EQ(g_viewport_entity_table, impl->tableId(11));
    ObjectId model;
    ObjectId sheet;
    spaces(database, &model, &sheet);
    EXPECT_FALSE(model.isNull());
    EXPECT_FALSE(sheet.isNull());
    EXPECT_EQ(g_model_space_block_id, model);
    EXPECT_EQ(g_sheet_space_block_id, sheet);
    EXPECT_EQ(g_current_database, database);
    EXPECT_EQ(g_current_database_impl, impl);
    EXPECT_EQ(g_current_header_variables, impl->headerVariables());
  }
  DatabaseFacade* other_ = nullptr;
};

TEST_F(DatabaseBridgeTest, NewDatabaseCachesItsTablesAndSpacesAndSwitchingReplacesThemWithTheHeaderMirror) {
  const uint8_t seed[8] = {0, 0, 0, 0, 0, 0, 0x10, 0};
  ASSERT_EQ(create_database(seed), 1);
  DatabaseFacade* first = g_current_database;
  ASSERT_NE(first, nullptr);
  expectCachedIdsOf(first);
  EXPECT_GE(current_handle_seed(), 0x1000u);
  EXPECT_GT(current_database_handle_count(), 0);

  // An entity of the first database is current.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point2 = Point3{1, 0, 0};
  ASSERT_EQ(append_current_entity(), 0);
  ASSERT_NE(g_current_entity.object, nullptr);
  const ObjectId first_layer0 = cached_id_of_table_index(0, kTableCodeLayer, first);

  // The core's copy of a header value is the one that counts while the database is current.
  g_tiled_mode = 0;
  other_ = new_database();
  ASSERT_NE(other_, nullptr);
  make_database_current_full(other_);
  expectCachedIdsOf(other_);
  // Nothing of the first database is left: no current entity, no index conversion of it.
  EXPECT_EQ(g_current_entity.object, nullptr);
  EXPECT_TRUE(g_current_entity_id.isNull());
  const ObjectId other_layer0 = cached_id_of_table_index(0, kTableCodeLayer, other_);
  EXPECT_FALSE(other_layer0.isNull());
  EXPECT_NE(other_layer0, first_layer0);
  for (int kind = 1; kind <= 11; ++kind) EXPECT_NE(cached_table_id(kind), database_impl_of(first)->tableId(kind));
  // Leaving wrote the core's value into the first database; the second one's came in.
  EXPECT_EQ(database_impl_of(first)->headerVariables()->tiledMode(), 0);
  EXPECT_EQ(g_tiled_mode, 1);

  make_database_current_full(first);
  expectCachedIdsOf(first);
  EXPECT_EQ(g_tiled_mode, 0);
  EXPECT_EQ(database_impl_of(other_)->headerVariables()->tiledMode(), 1);
}

TEST_F(DatabaseBridgeTest, MakingTheCurrentDatabaseCurrentAgainDoesNothing) {
  ASSERT_EQ(new_current_database(), 1);
  DatabaseFacade* database = g_current_database;
  g_tiled_mode = 0;
  g_block_table = kNullId;
  make_database_current_full(database);
  EXPECT_EQ(g_tiled_mode, 0);           // no header transfer
  EXPECT_TRUE(g_block_table.isNull());  // no re-caching
}

TEST_F(DatabaseBridgeTest, DiscardingLeavesNoDatabaseAndClearsTheSpacesButNotTheTableIds) {
  ASSERT_EQ(new_current_database(), 1);
  const ObjectId blocks = g_block_table;
  EXPECT_FALSE(select_sheet_space_block().isNull());
  EXPECT_EQ(g_space_block_selection, g_sheet_space_block_id);
  // A chained database goes with the current one.
  DatabaseFacade* chained = new_database();
  ASSERT_NE(chained, nullptr);
  database_impl_of(g_current_database)->appendToChain(chained);
  discard_all_databases();
  EXPECT_EQ(has_current_database(), 0);
  EXPECT_EQ(g_current_database, nullptr);
  EXPECT_TRUE(g_model_space_block_id.isNull());
  EXPECT_TRUE(g_sheet_space_block_id.isNull());
  EXPECT_TRUE(g_space_block_selection.isNull());
  EXPECT_EQ(g_block_table, blocks);
  EXPECT_EQ(current_database_handle_count(), 0);
  discard_all_databases();  // nothing current: nothing happens
}

TEST_F(DatabaseBridgeTest, DiscardingAtTheProgramsEndLetsGoOfTheDatabasesWithoutFreeingThem) {
  ASSERT_EQ(new_current_database(), 1);
  DatabaseFacade* database = g_current_database;
  DatabaseFacade* chained = new_database();
  ASSERT_NE(chained, nullptr);
  database_impl_of(database)->appendToChain(chained);
  g_databases_kept_at_exit = 1;
  discard_all_databases();
  g_databases_kept_at_exit = 0;
  // Nothing is current and the bridge's hooks ran, as in any discard...
  EXPECT_EQ(has_current_database(), 0);
  EXPECT_EQ(g_current_database, nullptr);
  EXPECT_EQ(g_current_database_impl, nullptr);
  EXPECT_TRUE(g_model_space_block_id.isNull());
  EXPECT_EQ(current_database_handle_count(), 0);
  // ...but the databases are whole, still chained (a freed one would be a use after free here).
  EXPECT_EQ(database_impl_of(database)->nextInChain(), chained);
  // Made current again, an ordinary discard frees both.
  make_database_current_full(database);
  discard_all_databases();
  EXPECT_EQ(g_current_database, nullptr);
}

TEST_F(DatabaseBridgeTest, HandleSeedReadsAndWritesAllSixtyFourBitsAndZeroBecomesOne) {
  ASSERT_EQ(new_current_database(), 1);
  const uint8_t high[8] = {0x01, 0x02, 0, 0, 0, 0, 0, 0x05};
  set_current_handle_seed(high);
  EXPECT_EQ(current_handle_seed(), 0x0102000000000005ull);
  uint8_t out[8] = {};
  current_handle_seed_bytes(out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], high[i]) << i;
  const uint8_t zero[8] = {};
  set_current_handle_seed(zero);
  EXPECT_EQ(current_handle_seed(), 1u);
}

TEST_F(DatabaseBridgeTest, CreatingWhileADatabaseIsCurrentIsReportedAndGoesOn) {
  ASSERT_EQ(new_current_database(), 1);
  DatabaseFacade* first = g_current_database;
  const uint8_t seed[8] = {0, 0, 0, 0, 0, 0, 0, 0x40};
  // The assertion is reported; the new database replaces the current one, which is left first.
  ASSERT_EQ(create_database(seed), 1);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_NE(g_current_database, first);
  other_ = first;
}

}  // namespace
}  // namespace tracery
