#pragma once
// A fully set-up database made current, with helpers that add records to its tables; the
// bridge's caches are emptied before and after each test.
#include <gtest/gtest.h>

#include <new>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"

namespace tracery::testing {

class BridgeTest : public DatabaseTest {
 protected:
  BridgeTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    install_table_hooks();
    reset_table_index_caches();
    makeCurrent(db_);
  }
  void TearDown() override {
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
  DatabaseImpl* impl() const { return database_impl_of(db_); }

  // Adds a record of the facade class under the name to the table of the kind; its id.
  template <class R>
  ObjectId addRecord(int kind, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(impl()->getTable(kind, &table, 1), StatusOk);
    if (!table) return kNullId;
    auto* record = new (interface_alloc(sizeof(R))) R;
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(table_impl_of(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // The stored index of a record id, read from the record itself.
  static int16_t indexOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    if (open_object(&object, id, 0, 0) != StatusOk) return -100;
    const int16_t index = table_record_index(table_record_impl_of(object));
    object->close();
    return index;
  }
};

}  // namespace tracery::testing
