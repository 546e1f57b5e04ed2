// Arrow blocks: a built-in kind's block is defined the first time its name is checked, a
// drawing's own block of that name is used as it is, separate arrows fall back to the common
// name, and the header's arrow-block setter asks the check.
#include "annotation/arrow_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "annotation/dimension_work.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "model/objects/block_record.h"
#include "model/objects/entity_list.h"
#include "model/objects/header_variables.h"
#include "model/values/core_record_services.h"
#include "platform/reports.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// The helpers read the block table and entity lists directly instead of through the arrow
// functions, so the tests compare what a check reports with what the drawing really holds.
class ArrowBlocksTest : public testing::DrawingTest {
 protected:
  ArrowBlocksTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    // The dimension settings are global, so names left by an earlier test would change which block
    // an arrow resolves to. With flags[11] at 0 both ends take block_names[0]; at 1 the ends look
    // at block_names[1] and block_names[2] first.
    for (auto& name : g_dimension_settings.block_names) name[0] = 0;
    g_dimension_settings.flags[11] = 0;
  }
  static int block_count() { return table_record_count(&g_block_table); }
  // The core types of the block's entities (its begin and end markers are the record's own).
  static std::vector<int> block_types(const char* name) {
    // Goes from name to table index to object id to entity list. An unknown name, a null id and a
    // failed open all give an empty list, so an empty result alone does not prove that the block
    // exists.
    std::vector<int> out;
    CoreBlockRecord record;
    const int index = find_table_record(&g_block_table, name, &record);
    if (index < 0) return out;
    const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
    DbObjectFacade* object = nullptr;
    if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return out;
    // Ids are collected while the block is open and visited only after it is closed, so no
    // iterator is in use while the current entity moves.
    std::vector<ObjectId> ids;
    if (BlockRecordImpl* block = block_record_impl_of(object); block && block->entityList()->inDatabase()) {
      ObjectIterator iterator;
      iterator.start(block->entityList(), 0);
      for (ObjectId e = iterator.current(); !e.isNull(); e = iterator.step(0, 1)) ids.push_back(e);
    }
    object->close();
    for (const ObjectId& e : ids) {
      seek_current_entity(e);
      out.push_back(g_current_entity.type);
      // A followed entity brings in its subentities here, up to and including the sequence end.
      // For kind 3 the polyline adds two vertices and the end marker, then the outer loop seeks
      // the line by its own id.
      if (g_current_entity.follow_flag) {
        while (next_entity() == 0) {
          out.push_back(g_current_entity.type);
          if (g_current_entity.type == kCoreSequenceEnd) break;
        }
      }
    }
    close_current_entity();
    return out;
  }
  // A block of the drawing's own with one circle.
  static void define_user_block(const char* name) {
    CoreBlockRecord fresh;
    copy_text_bounded(fresh.name, name, sizeof fresh.name - 1);
    // The count is the index one past the last record, so this appends. A failed assertion leaves
    // only this helper, not the calling test.
    ASSERT_EQ(put_table_record(&g_block_table, block_count(), &fresh), StatusOk);
  }
};

TEST_F(ArrowBlocksTest, BuiltinNameDefinesItsBlockOnce) {
  const std::string open = lookup_message(121, 8);
  const int before = block_count();
  // Resolving only translates the name: the block is still absent in the next two expectations,
  // which must therefore run before the first check defines it.
  EXPECT_EQ(resolve_arrow_block_name(open.c_str()), std::string(builtin_arrow_block_name(8)));
  EXPECT_EQ(arrow_block_index(open.c_str()), -1);
  EXPECT_EQ(arrow_name_resolvable(open.c_str()), 0);
  EXPECT_EQ(check_arrow_block_name(open.c_str()), 1);
  EXPECT_EQ(block_count(), before + 1);
  EXPECT_EQ(block_types(builtin_arrow_block_name(8)),
            (std::vector<int>{kCoreLine, kCoreLine, kCoreLine}));
  EXPECT_GE(arrow_block_index(open.c_str()), 0);
  EXPECT_EQ(arrow_block_index(open.c_str()), arrow_block_index(builtin_arrow_spelling(8)));
  EXPECT_EQ(check_arrow_block_name(builtin_arrow_spelling(8)), 1);
  EXPECT_EQ(block_count(), before + 1);  // not defined again
}

TEST_F(ArrowBlocksTest, EachKindHasItsEntities) {
  struct Case {
    int kind;
    std::vector<int> types;
  } const cases[] = {
      {3, {kCorePolyline, kCoreVertex, kCoreVertex, kCoreSequenceEnd, kCoreLine}},
      {6, {kCoreCircle, kCoreLine}},
      {7, {kCoreCircle, kCoreCircle, kCoreLine}},
      {9, {kCoreLine, kCoreLine, kCoreLine}},
      {11, {kCoreCircle}},
      {12, {kCoreLine, kCoreLine, kCoreLine}},
      {13, {kCoreLine}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(check_arrow_block_name(builtin_arrow_spelling(c.kind)), 1) << c.kind;
    // The vectors are compared element by element, so the order in which a block's entities were
    // added matters as well as their types.
    EXPECT_EQ(block_types(builtin_arrow_block_name(c.kind)), c.types) << c.kind;
  }
}

TEST_F(ArrowBlocksTest, DrawingBlockOfABuiltinNameIsUsedAsItIs) {
  const std::string open = lookup_message(121, 8);
  // The block must exist before the first check. The name then resolves to itself, and the
  // built-in block name stays absent from the table.
  define_user_block(open.c_str());
  const int before = block_count();
  EXPECT_EQ(resolve_arrow_block_name(open.c_str()), open);
  EXPECT_EQ(check_arrow_block_name(open.c_str()), 1);
  EXPECT_EQ(block_count(), before);
  EXPECT_LT(find_table_record(&g_block_table, builtin_arrow_block_name(8), &g_block_record), 0);
}

TEST_F(ArrowBlocksTest, UnknownNamesAreRefusedAndNothingIsDefinedWhileGenerating) {
  const int before = block_count();
  EXPECT_EQ(check_arrow_block_name("NO_SUCH_ARROW"), 0);
  EXPECT_EQ(check_arrow_block_name(""), 1);
  EXPECT_EQ(block_count(), before);
  define_user_block("MINE");
  EXPECT_EQ(check_arrow_block_name("MINE"), 1);
  // Kind 9 has no block yet, so checking it now would need a definition: it is refused with one
  // report. The same name passes once the flag is cleared.
  g_dim_work.generating = 1;
  EXPECT_EQ(check_arrow_block_name("MINE"), 1);  // an existing block needs no definition
  EXPECT_EQ(check_arrow_block_name(builtin_arrow_spelling(9)), 0);
  expectReports(ReportKind::Assertion, 1);
  g_dim_work.generating = 0;
  EXPECT_EQ(check_arrow_block_name(builtin_arrow_spelling(9)), 1);
}

TEST_F(ArrowBlocksTest, SeparateArrowsFallBackToTheCommonName) {
  std::strcpy(g_dimension_settings.block_names[0], builtin_arrow_spelling(9));
  std::strcpy(g_dimension_settings.block_names[2], builtin_arrow_spelling(13));
  g_dimension_settings.flags[11] = 1;
  // block_names[1] is empty, so this end falls back to block_names[0], while the other end takes
  // its own block_names[2].
  EXPECT_STREQ(arrow_block_name(1), builtin_arrow_block_name(9));
  EXPECT_STREQ(arrow_block_name(0), builtin_arrow_block_name(13));
  g_dimension_settings.flags[11] = 0;
  EXPECT_STREQ(arrow_block_name(0), builtin_arrow_block_name(9));
  // block_names[2] is still set but ignored with the switch off, so an empty common name gives a
  // null pointer, not an empty string.
  g_dimension_settings.block_names[0][0] = 0;
  EXPECT_EQ(arrow_block_name(0), nullptr);
}

TEST_F(ArrowBlocksTest, HeaderSetterAsksTheCheckOnTheCurrentDrawing) {
  HeaderVariables* header = g_current_database_impl->headerVariables();
  ASSERT_NE(header, nullptr);
  install_arrow_block_check();
  const std::string square = lookup_message(121, 12);  // a user name with a blank in it
  EXPECT_EQ(header->setDimensionBlockName1(square.c_str()), StatusOk);
  // The setting keeps the spelling that was passed in, while the block is stored under its
  // built-in name.
  EXPECT_STREQ(g_dimension_settings.block_names[0], square.c_str());
  EXPECT_GE(find_table_record(&g_block_table, builtin_arrow_block_name(12), &g_block_record), 0);
  EXPECT_EQ(header->setDimensionBlockName2("NO_SUCH_ARROW"), StatusInvalidInput);
  define_user_block("MINE");
  EXPECT_EQ(header->setDimensionBlockName2("MINE"), StatusOk);
  EXPECT_STREQ(g_dimension_settings.block_names[1], "MINE");
}

}  // namespace
}  // namespace tracery
