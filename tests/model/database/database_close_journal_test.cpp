// The journals of a drawing end with its database: closing the current database deletes both
// journal files and leaves the journal ready for the next drawing; closing another database
// leaves the journal alone.
#include <gtest/gtest.h>

#include <cstring>

#include "api/facade.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/undo/undo_journal.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

class DatabaseCloseJournalTest : public testing::DatabaseTest {
 protected:
  void TearDown() override {
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    DatabaseTest::TearDown();
  }
  // A journal with a before-image and the state of an open group and a named command.
  static void journalSomething() {
    set_undo_mode(1);
    static int16_t value = 1;
    ASSERT_EQ(record_undo(0, &value, sizeof value, 0), -1);
    g_undo_group_state = 2;
    g_undo_mark_count = 2;
    std::strcpy(g_undo_command_name, "LINE");
    g_undo_redo_blocked[1] = 1;
  }
};

TEST_F(DatabaseCloseJournalTest, ClosingTheCurrentDatabaseEndsItsJournals) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  // Another database closing does not touch the journal of the current one.
  g_current_database = db_;
  g_current_database_impl = database_impl_of(db_);
  journalSomething();
  const int64_t end = undo_journal_end();
  delete_runtime_object(other);
  EXPECT_EQ(undo_journal_end(), end);
  EXPECT_EQ(g_undo_group_state, 2);

  // The current one closing ends them.
  delete_runtime_object(db_);
  db_ = nullptr;
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  EXPECT_EQ(undo_journal_end(), 0);
  EXPECT_EQ(get_undo_mode(), 2);
  EXPECT_EQ(g_undo_group_state, 0);
  EXPECT_EQ(g_undo_mark_count, 0);
  EXPECT_EQ(g_undo_command_name[0], 0);
  EXPECT_EQ(g_undo_redo_blocked[1], -1);
  EXPECT_EQ(undo_variable_count(), 0);
}

}  // namespace
}  // namespace tracery
