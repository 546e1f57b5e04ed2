#include "files/audit_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "files/audit_command.h"
#include "foundation/disk_list.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_selection_output;

EntityRecord line_record() {
  EntityRecord e;
  e.type = kCoreLine;
  e.point2 = {1, 1, 0};
  return e;
}

EntityRecord reference_record(int block) {
  EntityRecord e;
  e.type = kCoreBlockReference;
  e.block_index = static_cast<int16_t>(block);
  e.scale[0] = e.scale[1] = e.scale[2] = 1.0;
  return e;
}

class AuditBlocksTest : public SelectionTest {
 protected:
  // A block of the entities; its table index. The ids of its entities (markers included) in ids.
  int define_block(const char* name, const std::vector<EntityRecord>& contents, std::vector<ObjectId>* ids = nullptr) {
    CoreBlockRecord record;
    std::strncpy(record.name, name, sizeof record.name - 1);
    const ObjectId* blocks = current_table_id(kTableKindBlock);
    const int index = table_record_count(blocks);
    EXPECT_EQ(put_table_record(blocks, index, &record), StatusOk);
    DbObjectFacade* table = open_table(blocks, 0);
    EXPECT_NE(table, nullptr);
    ObjectId id;
    table_impl_of(table)->getIdAt(index, &id);
    table->close();
    g_block_append_target = AppendTarget{};
    g_pending_block_record = id;
    std::vector<EntityRecord> all(1);
    all.back().type = kCoreBlockBegin;
    all.insert(all.end(), contents.begin(), contents.end());
    all.emplace_back();
    all.back().type = kCoreBlockEnd;
    for (const EntityRecord& e : all) {
      close_current_entity();
      g_current_entity = e;
      EXPECT_EQ(append_current_to_block(0), 0) << e.type;
      if (ids) ids->push_back(current_entity_id());
      close_current_entity();
    }
    g_block_append_target = AppendTarget{};
    return index;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.extended_data = nullptr;
    copy.text = nullptr;
    text_ = g_current_entity.text ? g_current_entity.text : "";
    close_current_entity();
    return copy;
  }
  static size_t count_of(const std::string& text) {
    size_t n = 0;
    for (size_t at = g_selection_output.find(text); at != std::string::npos; at = g_selection_output.find(text, at + 1))
      ++n;
    return n;
  }
  static inline std::string text_;
};

TEST_F(AuditBlocksTest, ABlockThatHoldsItselfIsOneFrameAndBecomesAText) {
  const int self = table_record_count(current_table_id(kTableKindBlock));
  std::vector<ObjectId> ids;
  ASSERT_EQ(define_block("SELF", {line_record(), reference_record(self)}, &ids), self);
  ASSERT_EQ(read(ids[2]).type, kCoreBlockReference);

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_EQ(count_of("The block references go round in a circle:"), 1u) << g_selection_output;
  EXPECT_EQ(count_of("  block "), 1u) << g_selection_output;
  EXPECT_TRUE(printed("  block SELF holds a reference to block SELF")) << g_selection_output;
  EXPECT_EQ(read(ids[2]).type, kCoreBlockReference) << "changed without fix mode";

  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_TRUE(printed("In block SELF the reference to block SELF is replaced by a text.")) << g_selection_output;
  EXPECT_EQ(read(ids[2]).type, kCoreText);
  EXPECT_EQ(text_, "Reference to block SELF");
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, TwoBlocksHoldingEachOtherListTwoFramesAndTheSecondIsRepaired) {
  std::vector<ObjectId> a_ids, b_ids;
  const int a = define_block("A", {line_record()}, &a_ids);
  const int b = define_block("B", {reference_record(a)}, &b_ids);
  // A's line becomes a reference to B, as a damaged file can hold it.
  seek_current_entity(a_ids[1]);
  g_current_entity.type = kCoreBlockReference;
  g_current_entity.block_index = static_cast<int16_t>(b);
  g_current_entity.scale[0] = g_current_entity.scale[1] = g_current_entity.scale[2] = 1.0;
  update_current_entity();
  close_current_entity();
  ASSERT_EQ(read(a_ids[1]).type, kCoreBlockReference);

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_EQ(count_of("The block references go round in a circle:"), 1u) << g_selection_output;
  EXPECT_TRUE(printed("  block A holds a reference to block B\n  block B holds a reference to block A"))
      << g_selection_output;
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(read(b_ids[1]).type, kCoreText);
  EXPECT_EQ(read(a_ids[1]).type, kCoreBlockReference);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditBlocksTest, SharedNestingIsFollowedOnceAndEntitiesOfDefinitionsAreChecked) {
  // Thirty blocks, each holding two references to the next: without marking the blocks proven
  // free of cycles the search would take 2^30 steps.
  int next = define_block("N0", {line_record()});
  for (int i = 1; i < 30; ++i) {
    const std::string name = "N" + std::to_string(i);
    next = define_block(name.c_str(), {reference_record(next), reference_record(next)});
  }
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  // A bad colour inside a definition is found and repaired; it is no entity of a space, so it
  // does not join the previous selection.
  EntityRecord bad = line_record();
  bad.colour = 300;
  std::vector<ObjectId> ids;
  define_block("COLOURED", {bad}, &ids);
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("Colour 300 is not valid.")) << g_selection_output;
  EXPECT_TRUE(previous().empty());
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  EXPECT_EQ(read(ids[1]).colour, kColourByLayer);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

}  // namespace
}  // namespace tracery
