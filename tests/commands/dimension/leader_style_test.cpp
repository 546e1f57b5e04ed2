/*
 * Checks how leaders and framed texts take dimension styles. Values that differ from the style are
 * kept on the entity as overrides, and its own fields, such as arrow size, gap and height, follow
 * from the style and those overrides. The tests set a style from the current settings, update it
 * from an edit list, restore the current style from an entity and scale a text. After each step
 * they compare the entity's fields, its overrides and the global settings, which are three
 * separate places.
 */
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
#include "annotation/styled_text_settings.h"
#include "entities/leader_entity.h"
#include "entities/styled_text_entity.h"
#include "entities/line_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

class LeaderStyleTest : public testing::DrawingTest {
 protected:
  // The style record is read before the arrow size is remembered, so default_arrow_ is the style's
  // own value and not one changed by a test.
  void SetUp() override {
    DrawingTest::SetUp();
    ensure_current_dimension_style();
    get_dim_style_record(g_current_dimension_style);
    install_leader_style_hooks();
    default_arrow_ = g_dimension_settings.reals[dim_slot::kArrowSize];
  }
  // The state of the leader and styled text code is reset before the base fixture takes the
  // drawing down.
  void TearDown() override {
    reset_leader_entity_state();
    reset_styled_text_state();
    DrawingTest::TearDown();
  }
  // Adds the entity to model space and closes it: its id.
  ObjectId addToModelSpace(EntityFacade* entity) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    // The space is opened with 1 because an entity is added to it; the table is only read and is
    // opened with 0.
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, entity), StatusOk);
    // The entity and the space are closed before the id is returned, so a caller can open the
    // entity again through it.
    entity->close();
    space->close();
    return id;
  }
  // A framed text of one box made with the current settings.
  ObjectId addFramedText() {
    install_styled_text_settings();
    // The text is built in memory from interface_alloc. Once it is appended it is closed and not
    // deleted, as it then belongs to the drawing.
    auto* text = new (interface_alloc(sizeof(StyledTextFacade)))
        StyledTextFacade("A", Point3d(1, 1, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0));
    return addToModelSpace(text);
  }
  struct TextLooks {
    // The -1 shows up in a comparison if a field was never filled in.
    double gap = -1, height = -1;
    ObjectId style;
  };
  // Copies the fields while the object is open and closes it before returning, so no pointer into
  // the entity is kept.
  static TextLooks textLooks(ObjectId id) {
    TextLooks out;
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    const StyledTextImpl* impl = static_cast<StyledTextFacade*>(object)->styledTextImpl();
    out.gap = impl->gap();
    out.height = impl->height();
    out.style = impl->dimensionStyle();
    object->close();
    return out;
  }
  // The overridden value of a real variable; -1 when it is not overridden.
  static double overriddenReal(ObjectId id, int code) {
    // The first override with the code decides. The values used in these tests are positive, so -1
    // cannot be mistaken for one of them.
    for (const DimensionOverride& o : entity_dimension_overrides(id))
      if (o.code == code) return o.real;
    return -1.0;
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
  // Tells only whether an override exists, whatever its value.
  static int overridden(ObjectId id, int code) {
    for (const DimensionOverride& o : entity_dimension_overrides(id))
      if (o.code == code) return 1;
    return 0;
  }
  double default_arrow_ = 0.0;
};

constexpr int kArrowSizeCode = 41;
constexpr int kTextHeightCode = 140, kTextGapCode = 147;

TEST_F(LeaderStyleTest, TheCurrentValuesBecomeTheLeadersOverridesAndItsLooks) {
  const ObjectId leader = addLeader();
  // The arrow size must differ from the style's, since a value equal to it would need no override.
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
  // The current setting is still 0.5 here, so the leader's size comes from the style and not from
  // the current settings.
  EXPECT_EQ(looks(leader).arrow, default_arrow_);
  // A typed arrow size becomes its override.
  DimensionOverride edit;
  // The underscore asks for the untranslated name. The edit carries both the variable's index and
  // its code, and the two must mean the same variable.
  edit.variable = dimension_variable_by_name("_ARROW_SIZE");
  edit.code = kArrowSizeCode;
  edit.real = 0.7;
  ASSERT_EQ(update_annotation_style(leader, DimensionOverrideList{edit}, 1), StatusOk);
  EXPECT_EQ(looks(leader).arrow, 0.7);
  EXPECT_EQ(overridden(leader, kArrowSizeCode), 1);
}

TEST_F(LeaderStyleTest, RestoringFromALeaderOfAChildStyleMakesTheParentCurrentWithItsValues) {
  const ObjectId leader = addLeader();
  // The leader was only appended, so it has no style yet and the call returns 0.
  EXPECT_EQ(restore_style_from_annotation(leader), 0) << "a leader without a style";
  testing::DrawingTest::answers({"S", "DEFAULT$7"});
  dimension_style_command();
  const int child = g_current_dimension_style;
  // Changed after the child was saved, so the child's record keeps the default size and 0.5 can
  // reach the leader only as an override.
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(leader), StatusOk);
  testing::DrawingTest::answers({"R", "DEFAULT"});
  dimension_style_command();
  // Makes sure the restore really left the child; otherwise the check of the parent below would
  // prove nothing.
  ASSERT_NE(g_current_dimension_style, child);
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], default_arrow_);
  ASSERT_EQ(restore_style_from_annotation(leader), 1);
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("DEFAULT"));
  // DEFAULT was restored with default_arrow_, so 0.5 can only have come back from the leader's
  // override.
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], 0.5) << "the leader's own value";
}

TEST_F(LeaderStyleTest, LeadersAndFramedTextsAreTheAnnotationsThatTakeDimensionStyles) {
  const ObjectId leader = addLeader();
  const ObjectId text = addFramedText();
  const ObjectId line = addToModelSpace(new_line(Point3d(0, 0, 0), Point3d(1, 0, 0)));
  EXPECT_EQ(styled_annotation_kind(leader), kStyledLeader);
  EXPECT_EQ(styled_annotation_kind(text), kStyledFramedText);
  EXPECT_EQ(styled_annotation_kind(line), kStyledNone);
  // A null id is answered with kStyledNone, like an entity of another kind.
  EXPECT_EQ(styled_annotation_kind(ObjectId()), kStyledNone);
  // An unsuitable entity is refused with a status, while restoring from it returns 0, the same
  // answer as for a leader without a style.
  EXPECT_EQ(set_annotation_style_from_current(line), StatusInvalidInput);
  EXPECT_TRUE(entity_dimension_overrides(line).empty()) << "a line is left as it was";
  EXPECT_EQ(update_annotation_style(line, DimensionOverrideList{}, 1), StatusInvalidInput);
  EXPECT_EQ(restore_style_from_annotation(line), 0);
}

TEST_F(LeaderStyleTest, AFramedTextTakesTheCurrentValuesAndKeepsItsOwnWhenItsLooksAreTakenAgain) {
  const ObjectId text = addFramedText();
  // Remembered before the setting is changed, as the update further down must bring the text back
  // to this gap.
  const double style_gap = g_dimension_settings.reals[dim_slot::kTextGap];
  g_dimension_settings.reals[dim_slot::kTextGap] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(text), StatusOk);
  EXPECT_EQ(textLooks(text).gap, 0.5);
  EXPECT_FALSE(textLooks(text).style.isNull());
  EXPECT_EQ(overriddenReal(text, kTextGapCode), 0.5);
  // Other current values (another drafter's, a file read later) do not replace its own.
  g_dimension_settings.reals[dim_slot::kTextGap] = 3.0;
  // Takes the looks again from the style and the text's overrides. The gap stays 0.5 although the
  // current setting is now 3.0.
  reevaluate_annotation(text);
  EXPECT_EQ(textLooks(text).gap, 0.5);
  EXPECT_EQ(overriddenReal(text, kTextGapCode), 0.5);
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kTextGap], 3.0) << "the current values stay";
  // The update: apply alone gives the style's gap, a typed gap becomes an override.
  ASSERT_EQ(update_annotation_style(text, DimensionOverrideList{}, 0), StatusOk);
  EXPECT_EQ(overriddenReal(text, kTextGapCode), -1.0);
  EXPECT_EQ(textLooks(text).gap, style_gap);
  DimensionOverride edit;
  edit.variable = dimension_variable_by_name("_TEXT_GAP");
  // A name that is not found gives a negative index, and the edit built from it would be
  // meaningless, so the test stops here.
  ASSERT_GE(edit.variable, 0);
  edit.code = kTextGapCode;
  edit.real = 0.7;
  ASSERT_EQ(update_annotation_style(text, DimensionOverrideList{edit}, 1), StatusOk);
  EXPECT_EQ(textLooks(text).gap, 0.7);
  EXPECT_EQ(overriddenReal(text, kTextGapCode), 0.7);
}

TEST_F(LeaderStyleTest, RestoringFromAFramedTextOfAChildStyleMakesTheParentCurrentWithItsValues) {
  const ObjectId text = addFramedText();
  testing::DrawingTest::answers({"S", "DEFAULT$7"});
  dimension_style_command();
  g_dimension_settings.reals[dim_slot::kTextGap] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(text), StatusOk);
  testing::DrawingTest::answers({"R", "DEFAULT"});
  dimension_style_command();
  // Restoring DEFAULT has to drop the 0.5 from the settings first, or the last check would pass
  // without anything being read from the text.
  ASSERT_NE(g_dimension_settings.reals[dim_slot::kTextGap], 0.5);
  ASSERT_EQ(restore_style_from_annotation(text), 1);
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("DEFAULT"));
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kTextGap], 0.5) << "the text's own value";
}

TEST_F(LeaderStyleTest, ScalingAFramedTextScalesTheGapAndHeightOfItsOverridesOnly) {
  const ObjectId text = addFramedText();
  g_dimension_settings.reals[dim_slot::kTextGap] = 0.5;
  ASSERT_EQ(set_annotation_style_from_current(text), StatusOk);
  const double height = textLooks(text).height;
  // Doubling a height of zero would change nothing and the scale case would prove nothing.
  ASSERT_GT(height, 0.0);
  struct Case {
    const char* what;
    Matrix3d matrix;
    double factor;
  };
  Matrix3d doubled;
  // Axes of length 2 make a uniform scale by 2; the origin at x = 3 adds a shift that must not
  // affect the sizes.
  doubled.setCoordinateSystem(Point3d(3, 0, 0), Vector3d(2, 0, 0), Vector3d(0, 2, 0), Vector3d(0, 0, 2));
  Matrix3d moved;
  moved.setToTranslation(Vector3d(4, 4, 0));
  const Case cases[] = {{"a move", moved, 1.0}, {"a scale of 2", doubled, 2.0}};
  // The expected values run on from case to case. The gap stays 0.5 through the move and becomes
  // 1.0 with the scale, and the height goes from its start value to twice that.
  double gap = 0.5, text_height = height;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, text, 1, 0), StatusOk);
    StyledTextImpl* impl = static_cast<StyledTextFacade*>(object)->styledTextImpl();
    ASSERT_EQ(impl->transformBy(c.matrix), StatusOk);
    // Compared before the factor is applied below: transformBy changes the overrides and leaves
    // the fields at their old values.
    EXPECT_EQ(impl->gap(), gap) << "the fields follow only at the next update";
    EXPECT_EQ(impl->height(), text_height);
    // Closed before the overrides are read, because that goes through the id again.
    object->close();
    gap *= c.factor;
    text_height *= c.factor;
    EXPECT_DOUBLE_EQ(overriddenReal(text, kTextGapCode), gap);
    // After the move the height may have no override at all, since only the gap was made to differ
    // from the style. After the scale it must have one.
    if (c.factor != 1.0) {
      EXPECT_DOUBLE_EQ(overriddenReal(text, kTextHeightCode), text_height);
    }
    // Brings the fields in line with the scaled overrides, which also gives the next case its
    // starting values.
    reevaluate_annotation(text);
    EXPECT_DOUBLE_EQ(textLooks(text).gap, gap);
    EXPECT_DOUBLE_EQ(textLooks(text).height, text_height);
  }
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kTextGap], 0.5) << "the current values as before";
}

}  // namespace
}  // namespace tracery
