#pragma once
// Shared fixture for tests that work in one database: starts the object module, makes the
// database, and at the end deletes the objects made outside it, then the database, and puts
// the units' global state back as at start-up.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "platform/runtime_objects.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/tracery_test.h"

namespace tracery::testing {

// A record facade over a record implementation of the given class, as the table-record tests
// need one without a class of its own.
template <class Impl = TableRecordImpl>
class RecordFacade : public DbObjectFacade {
 public:
  RecordFacade() : DbObjectFacade(0) {
    void* memory = module_alloc(sizeof(Impl));
    if (memory) bind_impl(this, new (memory) Impl(this));
  }
  RuntimeClass* isA() const override { return g_table_record_class_desc; }
  Impl* impl() const { return static_cast<Impl*>(heldImpl()); }
};

struct DatabaseSetup {
  // The undo journal records and the database records undo.
  bool undo = false;
  // Objects stay in memory: no paging out every thousand closes (tables of many records).
  bool keepInMemory = false;
  // The program's printed lines are kept in printed() instead of going to the output.
  bool capturePrints = false;
};

// The lines printed while a fixture captures them.
inline std::vector<std::string>& printed_lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void keep_printed_line(const char* text) { printed_lines().emplace_back(text ? text : ""); }

// Ends the object module a test started, the data model's state put back, so that the next test
// in the same process starts its own.
inline void end_object_module() {
  reset_database_impl_state();
  reset_symbol_table_state();
  reset_table_record_state();
  reset_persistent_object_state();
  reset_undo_recorder_state();
  reset_undo_journal_state();
  reset_entity_list_state();
  module_end();
}

class DatabaseTest : public TraceryTest {
 protected:
  explicit DatabaseTest(DatabaseSetup setup = {}) : setup_(setup) {}

  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    set_undo_journal_recording(setup_.undo ? 1 : 0);
    db_ = new_database_facade();
    ASSERT_NE(db_, nullptr);
    if (setup_.undo) database_impl_of(db_)->setUndoRecording(1);
    if (setup_.keepInMemory) g_close_counter_setting = 0;
    if (setup_.capturePrints) {
      printed_lines().clear();
      set_output_sink(keep_printed_line);
    }
  }
  void TearDown() override {
    if (setup_.capturePrints) set_output_sink(nullptr);
    for (RuntimeObject* object : loose_) delete_runtime_object(object);
    loose_.clear();
    delete_runtime_object(db_);
    db_ = nullptr;
    end_object_module();
    TraceryTest::TearDown();
  }

  // A new facade of the class outside the database, deleted at the end of the test.
  template <class F>
  F* looseObject() {
    auto* object = new (interface_alloc(sizeof(F))) F;
    loose_.push_back(object);
    return object;
  }
  // A new facade of the class added to the database, open for write.
  template <class F>
  F* addedObject() {
    auto* object = new (interface_alloc(sizeof(F))) F;
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, object), StatusOk);
    return object;
  }
  static const std::vector<std::string>& printed() { return printed_lines(); }
  static ObjectId idOf(const DbObjectFacade* object) {
    ObjectId id;
    return *object->objectId(&id);
  }

  DatabaseFacade* db_ = nullptr;
  std::vector<RuntimeObject*> loose_;

 private:
  DatabaseSetup setup_;
};

}  // namespace tracery::testing
