// BLOCK on typed answers: a selected reference that carries attributes goes into the new block
// whole, its attribute with the value it was given and its sequence end after it, and leaves
// the drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "foundation/entity_record.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/values/core_record_services.h"
#include "support/drawing_fixture.h"
#include "tables/attribute_definition_command.h"
#include "tables/block_commands.h"

namespace tracery {
namespace {

// Runs BLOCK and INSERT on queued answers against an in-memory drawing, then reads the resulting
// block definitions back through the entity cursor.
class BlockDefineTest : public testing::DrawingTest {
 protected:
  BlockDefineTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
  }
  // The command and hook state outlives a single test, so both are reset here, before the base
  // fixture takes the drawing down.
  void TearDown() override {
    reset_block_commands_state();
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // Answers are appended to the queue, while the printed text starts empty, so a later search sees
  // only what this command printed.
  static void answer(const std::vector<const char*>& answers) {
    testing::printed_text().clear();
    for (const char* a : answers) testing::queued_answers().emplace_back(a);
  }
  // A leftover answer means the command asked fewer questions than expected. The queue is emptied
  // even then, so that the next command does not read stale input.
  static void expect_all_answered() {
    EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
    testing::queued_answers().clear();
  }
  // The entities of the named block but its markers, each with the parts that follow it, as
  // "type" or "type:text".
  static std::vector<std::string> block_contents(const char* name) {
    std::vector<std::string> out;
    CoreBlockRecord record;
    const int index = find_table_record(&g_block_table, name, &record);
    if (index < 0) return out;
    const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
    DbObjectFacade* object = nullptr;
    if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return out;
    // The ids are gathered and the block closed before the cursor moves to any of its entities.
    std::vector<ObjectId> ids;
    if (BlockRecordImpl* block = block_record_impl_of(object); block && block->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(block->entityList(), 0);
      for (ObjectId e = iterator.current(); !e.isNull(); e = iterator.step(0, 1)) ids.push_back(e);
    }
    object->close();
    auto text = [](const EntityRecord& e) {
      std::string s = std::to_string(e.type);
      if (e.type == kCoreAttribute && e.text) s += std::string(":") + e.text;
      return s;
    };
    for (const ObjectId& e : ids) {
      seek_current_entity(e);
      if (g_current_entity.type == kCoreBlockBegin || g_current_entity.type == kCoreBlockEnd) continue;
      out.push_back(text(g_current_entity));
      // The parts after a reference are reached by stepping the cursor on from it. The sequence
      // end is recorded before the loop stops, which keeps the walk from running into the block's
      // next entity.
      if (g_current_entity.type != kCoreBlockReference || !g_current_entity.follow_flag) continue;
      while (next_entity() == 0) {
        out.push_back(text(g_current_entity));
        if (g_current_entity.type == kCoreSequenceEnd) break;
      }
    }
    close_current_entity();
    return out;
  }
};

TEST_F(BlockDefineTest, AReferenceWithAttributesGoesIntoTheNewBlockWhole) {
  answer({"", "name", "Name", "nobody", "0.1,0.5", "0.2", "0"});
  ASSERT_EQ(attribute_definition_command(), 0) << testing::printed_text();
  expect_all_answered();
  answer({"tag", "0,0", "L", ""});
  block_command(1);
  expect_all_answered();
  EXPECT_EQ(block_contents("TAG"), std::vector<std::string>{std::to_string(kCoreAttributeDefinition)});
  // The three empty answers accept the scales and the rotation; "first" then replaces the default
  // "nobody" as the attribute's value.
  answer({"tag", "2,2", "", "", "", "first"});
  block_command(0);
  expect_all_answered();
  // "L" picks the reference just placed, and the empty answer ends the selection.
  answer({"outer", "2,2", "L", ""});
  block_command(1);
  expect_all_answered();
  // The reference counts as one object, although an attribute and a sequence end follow it.
  EXPECT_NE(testing::printed_text().find("1 found"), std::string::npos) << testing::printed_text();
  // Finding "first" here rather than "nobody" shows that the placed attribute itself moved, not a
  // fresh one made from the definition's default.
  const std::vector<std::string> expected = {std::to_string(kCoreBlockReference),
                                             std::to_string(kCoreAttribute) + ":first",
                                             std::to_string(kCoreSequenceEnd)};
  EXPECT_EQ(block_contents("OUTER"), expected) << testing::printed_text();
}

}  // namespace
}  // namespace tracery
