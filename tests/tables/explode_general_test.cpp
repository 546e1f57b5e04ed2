// A block reference scaled unequally, exploded in process: for hatching, into the caller's list
// with the reference left and nothing told; by EXPLODE, with the parts the scales cannot carry
// (a circle with a thickness) left in a new anonymous block that the reference names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "foundation/disk_list.h"
#include "model/objects/block_record.h"
#include "support/drawing_fixture.h"
#include "tables/block_commands.h"
#include "tables/explode_command.h"

namespace tracery {
namespace {

class ExplodeGeneralTest : public testing::DrawingTest {
 protected:
  ExplodeGeneralTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
  }
  void TearDown() override {
    close_temp_list(&g_explode_list);
    reset_block_commands_state();
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // The block RING about the origin: a circle of radius 1 about 1,1, a line from 0,0 to 2,0 and
  // a circle of radius 0.5 about 1,1 with a thickness of 1.
  void defineRing() {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_EQ(record->impl()->setName("RING"), StatusOk);
    const double origin[3] = {0.0, 0.0, 0.0};
    record->impl()->setOrigin(origin);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    DbObjectFacade* marker = nullptr;
    ASSERT_EQ(record->impl()->openBlockBegin(&marker, 1), StatusOk);
    marker->close();
    ASSERT_EQ(record->impl()->openBlockEnd(&marker, 1), StatusOk);
    marker->close();
    ObjectId part;
    CircleFacade* circle = new_circle(Point3d(1, 1, 0), Vector3d(0, 0, 1), 1.0);
    ASSERT_EQ(record->impl()->appendEntity(&part, circle), StatusOk);
    circle->close();
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(2, 0, 0));
    ASSERT_EQ(record->impl()->appendEntity(&part, line), StatusOk);
    line->close();
    CircleFacade* thick = new_circle(Point3d(1, 1, 0), Vector3d(0, 0, 1), 0.5);
    ASSERT_EQ(thick->circleImpl()->setThickness(1.0), StatusOk);
    ASSERT_EQ(record->impl()->appendEntity(&part, thick), StatusOk);
    thick->close();
    ASSERT_EQ(record->close(), StatusOk);
  }
  // INSERT of RING at 5,5 scaled 2 in X only; the reference's id.
  ObjectId insertStretched() {
    answers({"ring", "5,5", "XYZ", "2", "1", "1", "0"});
    block_command(0);
    g_input_pending = 0;
    EXPECT_TRUE(testing::queued_answers().empty()) << testing::printed_text();
    testing::queued_answers().clear();
    ObjectId reference;
    for (const auto& [type, id] : drawing()) if (type == kCoreBlockReference) reference = id;
    return reference;
  }
  // The live entities of the drawing: type and id.
  static std::vector<std::pair<int, ObjectId>> drawing() {
    std::vector<std::pair<int, ObjectId>> seen;
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (g_current_entity.type > 0) seen.emplace_back(g_current_entity.type, g_current_entity_id);
    close_current_entity();
    return seen;
  }
  static std::string blockOf(ObjectId reference) {
    seek_current_entity(reference);
    const int16_t index = g_current_entity.block_index;
    close_current_entity();
    return index >= 0 && get_block_record(index) ? g_block_record.name : "";
  }
};

TEST_F(ExplodeGeneralTest, IntoACallersListTheReferenceStaysAndNothingIsTold) {
  defineRing();
  const ObjectId reference = insertStretched();
  ASSERT_FALSE(reference.isNull()) << testing::printed_text();
  testing::printed_text().clear();
  TempList list;
  open_temp_list(&list);
  explode_into_list(reference, &list);
  // The ellipse and the line; the thick circle dropped, and not told.
  std::vector<int> listed;
  rewind_temp_list(&list);
  TempListEntry entry;
  while (next_temp_list_entry(&list, &entry) == 0) {
    if (temp_list_entry_is_deleted(entry)) continue;
    seek_current_entity(entry.id);
    listed.push_back(g_current_entity.type);
    close_current_entity();
  }
  close_temp_list(&list);
  EXPECT_EQ(listed, (std::vector<int>{kCoreObjectOnly, kCoreLine}));
  EXPECT_EQ(testing::printed_text().find("left out"), std::string::npos) << testing::printed_text();
  EXPECT_EQ(blockOf(reference), "RING");
}

TEST_F(ExplodeGeneralTest, ExplodedTheThickCircleStaysInAnAnonymousBlockTheReferenceNames) {
  defineRing();
  const ObjectId reference = insertStretched();
  ASSERT_FALSE(reference.isNull()) << testing::printed_text();
  testing::printed_text().clear();
  open_temp_list(&g_explode_list);
  explode_entity(reference, 1);
  EXPECT_NE(testing::printed_text().find("1 object was left out by the explode filter."), std::string::npos)
      << testing::printed_text();
  const std::string name = blockOf(reference);
  EXPECT_EQ(name.rfind("*U", 0), 0u) << name;
  std::vector<int> types;
  for (const auto& [type, id] : drawing()) types.push_back(type);
  // The line's copy; the ellipse that took the place of the circle's copy.
  EXPECT_EQ(types, (std::vector<int>{kCoreBlockReference, kCoreLine, kCoreObjectOnly}));
}

}  // namespace
}  // namespace tracery
