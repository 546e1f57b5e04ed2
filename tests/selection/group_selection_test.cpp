// Named groups in selection: the Group option by name and pattern, live members only, unknown
// and unselectable groups, and group selection bringing whole groups for picks and windows.
#include "selection/group_selection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "api/facade.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/restore_erased_command.h"
#include "selection/erase_command.h"
#include "bridge/group_access.h"
#include "core/line_reader.h"
#include "model/objects/group.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "model/objects/object_module.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::g_scripted_answers;
using testing::g_selection_output;
using testing::SelectionTest;

class GroupSelectionTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    // Three horizontal lines one above the other and a circle away from them.
    a_ = line(1, 1, 3, 1);
    b_ = line(1, 2, 3, 2);
    c_ = line(1, 3, 3, 3);
    d_ = circle(8, 8, 1);
  }
  int select(std::initializer_list<const char*> list, const char* option_letters = nullptr) {
    answers(list);
    g_selection_output.clear();
    return select_objects_flags(0, option_letters, kDefaultSelectionMask);
  }
  static void setSelectable(ObjectId group, int16_t value) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, group, 1, 0), StatusOk);
    ASSERT_EQ(static_cast<GroupFacade*>(object)->groupImpl()->setFlagsWord(value), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  ObjectId a_, b_, c_, d_;
};

TEST_F(GroupSelectionTest, MadeGroupsAreFoundByNameInAnyCaseAndNamesAreChecked) {
  ObjectId doors;
  ASSERT_EQ(make_named_group("Doors", "east wing", {a_, c_}, &doors), StatusOk);
  ObjectId found;
  EXPECT_EQ(find_named_group("dOORS", &found), StatusOk);
  EXPECT_EQ(found, doors);
  EXPECT_EQ(group_name(doors), "DOORS");
  EXPECT_EQ(group_is_selectable(doors), 1) << "a made group is selectable";
  std::vector<ObjectId> members;
  ASSERT_EQ(group_live_members(doors, &members), StatusOk);
  EXPECT_EQ(members, (std::vector<ObjectId>{a_, c_}));
  std::vector<ObjectId> groups;
  groups_of_entity(c_, &groups);
  EXPECT_EQ(groups, std::vector<ObjectId>{doors});
  groups_of_entity(b_, &groups);
  EXPECT_TRUE(groups.empty());

  EXPECT_EQ(make_named_group("DOORS", nullptr, {b_}, nullptr), 97) << "the name is taken";
  EXPECT_EQ(make_named_group("no good?", nullptr, {b_}, nullptr), StatusNullArgument);
  EXPECT_EQ(find_named_group("WINDOWS", &found), StatusNoSuchGroup);
  EXPECT_EQ(find_named_group(nullptr, &found), StatusNoSuchGroup);
  // A member that cannot be taken: the group is not kept and its first member is let go.
  EXPECT_NE(make_named_group("BROKEN", nullptr, {b_, ObjectId()}, nullptr), StatusOk);
  groups_of_entity(b_, &groups);
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(find_named_group("BROKEN", &found), StatusNoSuchGroup);
  std::vector<NamedGroup> all;
  list_named_groups(&all);
  ASSERT_EQ(all.size(), 1u) << "refused groups leave nothing behind";
  EXPECT_EQ(all[0].name, "DOORS");
}

TEST_F(GroupSelectionTest, TheGroupOptionSelectsTheLiveMembersOfTheMatchingGroups) {
  ASSERT_EQ(make_named_group("DOORS", nullptr, {a_, c_}, nullptr), StatusOk);
  ASSERT_EQ(make_named_group("DESKS", nullptr, {d_}, nullptr), StatusOk);
  ObjectId walls;
  ASSERT_EQ(make_named_group("WALLS", nullptr, {b_}, &walls), StatusOk);

  EXPECT_EQ(select({"G", "doors", ""}), 2) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_}));
  EXPECT_TRUE(printed("2 found")) << g_selection_output;

  // A pattern takes every group it matches; an unknown name is reported and asked again.
  EXPECT_EQ(select({"G", "gates", "D*", ""}), 3) << g_selection_output;
  EXPECT_TRUE(printed("No group is named gates.")) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_, d_}));

  // An erased member is not selected.
  seek_current_entity(c_);
  erase_current_entity_plain();
  close_current_entity();
  EXPECT_EQ(select({"G", "DOORS", ""}), 1) << g_selection_output;
  EXPECT_EQ(previous(), std::vector<ObjectId>{a_});

  // A group that is not selectable adds nothing and is named.
  setSelectable(walls, 0);
  EXPECT_EQ(select({"G", "WALLS", "2,1", ""}), 1) << g_selection_output;
  EXPECT_TRUE(printed("Group WALLS cannot be selected as a whole.")) << g_selection_output;
  EXPECT_EQ(previous(), std::vector<ObjectId>{a_});

  // An empty name brings the selection prompt back.
  EXPECT_EQ(select({"G", "", "2,2", ""}), 1) << g_selection_output;
  EXPECT_EQ(previous(), std::vector<ObjectId>{b_});
  EXPECT_TRUE(g_scripted_answers.empty());
}

TEST_F(GroupSelectionTest, WithGroupSelectionOnAFoundMemberBringsItsWholeGroup) {
  ASSERT_EQ(make_named_group("DOORS", nullptr, {a_, c_}, nullptr), StatusOk);
  ASSERT_EQ(make_named_group("DESKS", nullptr, {d_}, nullptr), StatusOk);

  // Off: a pick selects the member alone.
  EXPECT_EQ(select({"2,1", ""}), 1);
  EXPECT_EQ(previous(), std::vector<ObjectId>{a_});

  g_group_selection = 1;
  EXPECT_EQ(select({"2,1", ""}), 2) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_}));
  EXPECT_TRUE(printed("2 found, 1 group\n")) << g_selection_output;

  // A crossing that meets members of both groups counts two groups; b_ belongs to none.
  EXPECT_EQ(select({"C", "0,0", "10,10", ""}), 4) << g_selection_output;
  EXPECT_TRUE(printed("4 found, 2 groups\n")) << g_selection_output;

  // The letter g of the caller keeps picks to the member itself.
  EXPECT_EQ(select({"2,3", ""}, "g"), 1) << g_selection_output;
  EXPECT_EQ(previous(), std::vector<ObjectId>{c_});

  // Removing a member removes its group.
  EXPECT_EQ(select({"ALL", "R", "2,1", ""}), 2) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{b_, d_}));
}

// The ids an expansion adds for a given one (the hatching's hook stands in).
ObjectId g_expanded_from, g_expanded_to;
void expand_for_test(std::vector<ObjectId>* ids) {
  if (std::find(ids->begin(), ids->end(), g_expanded_from) != ids->end()) {
    ids->push_back(g_expanded_to);
    ids->push_back(g_expanded_from);  // a repeat is not taken twice
  }
}

TEST_F(GroupSelectionTest, WithBitOneOfTheModeTheHatchBoundaryExpansionBringsItsObjects) {
  g_expanded_from = a_;
  g_expanded_to = d_;
  const HatchBoundaryExpansion saved = g_hatch_boundary_expansion;
  g_hatch_boundary_expansion = expand_for_test;
  // Off: the pick alone.
  EXPECT_EQ(select({"2,1", ""}), 1);
  EXPECT_EQ(previous(), std::vector<ObjectId>{a_});
  g_group_selection = 2;
  EXPECT_EQ(select({"2,1", ""}), 2) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, d_}));
  // Objects that bring nothing come alone.
  EXPECT_EQ(select({"2,2", ""}), 1) << g_selection_output;
  g_hatch_boundary_expansion = saved;
}

// A line of sheet space.
ObjectId sheet_line(double x1, double y1, double x2, double y2) {
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.sheet_space = 1;
  g_current_entity.point1 = {x1, y1, 0.0};
  g_current_entity.point2 = {x2, y2, 0.0};
  EXPECT_EQ(append_current_entity(), 0);
  const ObjectId id = current_entity_id();
  close_current_entity();
  return id;
}

TEST_F(GroupSelectionTest, MembersOfTheOtherSpaceOrOfLayersTheViewLeavesOutAreNotTaken) {
  const int16_t left_out = layer("LEFTOUT", 0);
  const int16_t frozen = layer("FROZEN", 1);
  const int16_t off = layer("OFF", 0, -7);
  const ObjectId on_sheet = sheet_line(1, 5, 3, 5);
  const ObjectId in_left_out = line(1, 6, 3, 6, left_out);
  const ObjectId in_frozen = line(1, 7, 3, 7, frozen);
  const ObjectId in_off = line(1, 8, 3, 8, off);
  ASSERT_EQ(make_named_group("ROOM", nullptr, {a_, on_sheet, in_left_out, in_frozen, in_off}, nullptr), StatusOk);

  // No view leaves a layer out: every member of model space but the frozen one (those on a layer
  // that is off come with a name).
  EXPECT_EQ(select({"G", "ROOM", ""}), 3) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, in_left_out, in_off}));

  // A view that leaves the layer out keeps its members out of the group.
  ViewportRecord view{};
  uint8_t bits[2] = {0, 0};
  bits[left_out / 8] = static_cast<uint8_t>(1 << (left_out % 8));
  view.layer_bits = bits;
  view.layer_bits_count = 2;
  view.display_file.handle = -1;
  ViewportRecord* kept = g_current_viewport;
  g_current_viewport = &view;
  EXPECT_EQ(select({"G", "ROOM", ""}), 2) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, in_off}));

  // With sheet space current only the member of sheet space is taken.
  ObjectId room;
  ASSERT_EQ(find_named_group("ROOM", &room), StatusOk);
  const int16_t tiled = g_tiled_mode;
  g_tiled_mode = 0;
  g_current_viewport = &g_sheet_viewport;
  std::vector<ObjectId> members;
  group_members_for_selection(room, true, &members);
  EXPECT_EQ(members, std::vector<ObjectId>{on_sheet});
  g_current_viewport = kept;
  g_tiled_mode = tiled;
}

// The live count and the erased marks of the group's member records, as "count:flags" with one
// letter per record ('x' erased, '-' live).
std::string member_marks(ObjectId group) {
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(open_object(&object, group, 0, 0), StatusOk);
  GroupImpl* impl = static_cast<GroupFacade*>(object)->groupImpl();
  std::string out = std::to_string(impl->memberCount()) + ":";
  for (const GroupMemberRecord& r : impl->records()) out += (r.flags & kMemberErased) ? 'x' : '-';
  object->close();
  return out;
}

TEST_F(GroupSelectionTest, ErasingAGroupByNameMarksItsMembersAndRestoringBringsThemBack) {
  ObjectId doors;
  ASSERT_EQ(make_named_group("DOORS", nullptr, {a_, b_, c_}, &doors), StatusOk);
  answers({"2,2", ""});
  ASSERT_EQ(erase_command(), 1) << g_selection_output;
  EXPECT_EQ(member_marks(doors), "2:-x-");
  answers({"G", "DOORS", ""});
  ASSERT_EQ(erase_command(), 1) << g_selection_output;
  EXPECT_EQ(member_marks(doors), "0:xxx");
  answers({"G", "DOORS", ""});
  g_selection_output.clear();
  EXPECT_EQ(select_objects_flags(0, nullptr, kDefaultSelectionMask), 0) << "no live member is left";
  restore_erased_command();
  EXPECT_EQ(member_marks(doors), "2:-x-") << "the last erase is taken back";
  EXPECT_EQ(select({"G", "DOORS", ""}), 2) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_}));
}

}  // namespace
}  // namespace tracery
