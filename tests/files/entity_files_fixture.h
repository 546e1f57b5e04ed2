#pragma once
// The files fixture as the program starts: the entity classes and table services installed
// before the session makes its drawing (its block markers are then of their own class, as the
// reader builds them); databases opened from files are deleted at the end.
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/table_hooks.h"
#include "entities/entity_classes.h"
#include "files_fixture.h"
#include "objectdb/current_database.h"
#include "objectdb/database_impl.h"
#include "platform/runtime_objects.h"

namespace tracery::testing {

class EntityFilesTest : public FilesTest {
 protected:
  void installBeforeSession() override {
    install_entity_classes();
    install_table_hooks();
  }
  void TearDown() override {
    for (DatabaseFacade* database : opened_) delete_runtime_object(database);
    opened_.clear();
    FilesTest::TearDown();
  }
  DatabaseImpl* current() const { return g_current_database->databaseImpl(); }
  // A table record of the kind added to the current drawing under name.
  void addRecord(int kind, RuntimeObject* made, const char* name) {
    auto* record = static_cast<TableRecordFacade*>(made);
    ASSERT_NE(record, nullptr);
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(current()->getTable(kind, &table, 1), StatusOk);
    ASSERT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
  }

  std::vector<DatabaseFacade*> opened_;
};

}  // namespace tracery::testing
