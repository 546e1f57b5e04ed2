#pragma once
// The files fixture as the program starts: the entity classes and table services installed
// before the session makes its drawing (its block markers are then of their own class, as the
// reader builds them); databases opened from files are deleted at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/table_hooks.h"
#include "entities/entity_classes.h"
#include "files_fixture.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "platform/runtime_objects.h"

namespace tracery::testing {

// The handle of an entry's final entry as one number; 0 for an entry forwarded without end.
inline uint64_t entry_handle_value(IdEntry* entry) {
  entry = final_id_entry(entry);
  if (!entry) return 0;
  const Handle64 h = id_entry_handle(entry);
  return (uint64_t{h.highWord()} << 32) | h.lowWord();
}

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

  // The drawing at path opened into a database deleted at the end, its objects left in the file
  // until asked for.
  DatabaseImpl* openOnDemand(const std::string& path) {
    auto* database = new_runtime_object<DatabaseFacade>(0);
    opened_.push_back(database);
    DatabaseImpl* impl = database->databaseImpl();
    EXPECT_EQ(impl->openFile(path.c_str(), 0, "rb"), StatusOk);
    return impl;
  }
  // The same with every object loaded.
  DatabaseImpl* reopen(const std::string& path) {
    DatabaseImpl* impl = openOnDemand(path);
    EXPECT_EQ(impl->detachFromFile(), StatusOk);
    return impl;
  }

  std::vector<DatabaseFacade*> opened_;
};

}  // namespace tracery::testing
