#include "commands/dimension/leader_style.h"

#include <gtest/gtest.h>

#include "annotation/dimension_setting_slots.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_edit_support.h"
#include "commands/dimension/dim_style_command.h"
#include "drawing/header_globals.h"
#include "entities/leader_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

class LeaderStyleTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ensure_current_dimension_style();
    get_dim_style_record(g_current_dimension_style);
    install_leader_style_hooks();
    default_arrow_ = g_dimension_settings.reals[dim_slot::kArrowSize];
  }
  void TearDown() override {
    reset_leader_entity_state();
    DrawingTest::TearDown();
  }
  // A leader of two vertices in model space.
  ObjectId addLeader() {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    auto* leader = static_cast<LeaderFacade*>(create_leader_facade());
    leader->leaderImpl()->appendVertex(Point3d(0, 0, 0));
    leader->leaderImpl()->appendVertex(Point3d(5, 5, 0));
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, leader), StatusOk);
    leader->close();
    space->close();
    return id;
  }
  struct Looks {
    double arrow = -1;
    ObjectId style;
  };
  static Looks looks(ObjectId id) {
    Looks out;
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    const LeaderImpl* impl = static_cast<LeaderFacade*>(object)->leaderImpl();
    out.arrow = impl->arrowheadSize();
    out.style = impl->dimensionStyle();
    object->close();
    return out;
  }
  static int overridden(ObjectId id, int code) {
    for (const DimensionOverride& o : entity_dimension_overrides(id))
      if (o.code == code) return 1;
    return 0;
  }
  double default_arrow_ = 0.0;
};

constexpr int kArrowSizeCode = 41;

TEST_F(LeaderStyleTest, TheCurrentValuesBecomeTheLeadersOverridesAndItsLooks) {
  const ObjectId leader = addLeader();
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(leader), StatusOk);
  const Looks l = looks(leader);
  EXPECT_EQ(l.arrow, 0.5);
  EXPECT_FALSE(l.style.isNull());
  EXPECT_EQ(overridden(leader, kArrowSizeCode), 1);
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], 0.5) << "the current values stay";
}

TEST_F(LeaderStyleTest, AnUpdateAppliesTheEditListOrLeavesTheStyleAlone) {
  const ObjectId leader = addLeader();
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(leader), StatusOk);
  // Apply alone: no overrides, the style's arrow.
  ASSERT_EQ(update_annotation_style(leader, DimensionOverrideList{}, 0), StatusOk);
  EXPECT_EQ(overridden(leader, kArrowSizeCode), 0);
  EXPECT_EQ(looks(leader).arrow, default_arrow_);
  // A typed arrow size becomes its override.
  DimensionOverride edit;
  edit.variable = dimension_variable_by_name("_ARROW_SIZE");
  edit.code = kArrowSizeCode;
  edit.real = 0.7;
  ASSERT_EQ(update_annotation_style(leader, DimensionOverrideList{edit}, 1), StatusOk);
  EXPECT_EQ(looks(leader).arrow, 0.7);
  EXPECT_EQ(overridden(leader, kArrowSizeCode), 1);
}

TEST_F(LeaderStyleTest, RestoringFromALeaderOfAChildStyleMakesTheParentCurrentWithItsValues) {
  const ObjectId leader = addLeader();
  EXPECT_EQ(restore_style_from_annotation(leader), 0) << "a leader without a style";
  testing::DrawingTest::answers({"S", "DEFAULT$7"});
  dimension_style_command();
  const int child = g_current_dimension_style;
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(leader), StatusOk);
  testing::DrawingTest::answers({"R", "DEFAULT"});
  dimension_style_command();
  ASSERT_NE(g_current_dimension_style, child);
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], default_arrow_);
  ASSERT_EQ(restore_style_from_annotation(leader), 1);
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("DEFAULT"));
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], 0.5) << "the leader's own value";
}

}  // namespace
}  // namespace tracery
