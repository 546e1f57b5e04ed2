// The groups dialog's highlighting on scripted runs: every member of the chosen group while the
// waiting dialog shows, one member at a time from the order dialog, and none once they close.
#include "dialogs/groups_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/group_access.h"
#include "core/message_text.h"
#include "dialogs/dialog_manager.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "foundation/disk_list.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;

// Before each event: the dialog it reaches, the members highlighted and the texts shown.
struct Seen {
  std::string dialog;
  size_t highlighted;
  std::string about, position;
  bool previous, next, highlight;
  std::string error;
};
std::vector<Seen> g_seen;

std::string tile_text(TileDialog* dialog, const char* key) {
  char text[256] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  return text;
}

void observe(TileDialog* dialog, const TileEvent&) {
  g_seen.push_back({dialog_name(dialog), group_members_highlighted(), tile_text(dialog, "about"),
                    tile_text(dialog, "position"), dialog_tile_enabled(dialog, "previous") != 0,
                    dialog_tile_enabled(dialog, "next") != 0, dialog_tile_enabled(dialog, "highlight") != 0,
                    tile_text(dialog, "error")});
}

class GroupsDialogTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/settings.dlg").c_str()), 1);
    g_seen.clear();
    set_tile_event_observer(observe);
    ASSERT_EQ(make_named_group("DOORS", "", {line(1, 1, 3, 1), line(1, 2, 3, 2), line(1, 3, 3, 3)}, nullptr), StatusOk);
  }
  void TearDown() override {
    set_tile_event_observer(nullptr);
    dialog_clear_script();
    end_all_dialogs();
    reset_groups_dialog_state();
    SelectionTest::TearDown();
  }
  static void run(const std::string& events) {
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(events.c_str(), &bad), 1) << bad;
    groups_dialog_command();
  }
};

TEST_F(GroupsDialogTest, HighlightShowsEveryMemberUntilTheWaitingDialogCloses) {
  run("press highlight\nset groups 0\npress highlight\npress accept\npress accept\n");
  ASSERT_EQ(g_seen.size(), 5u);
  // Without a chosen group the button is disabled and the press does nothing.
  EXPECT_FALSE(g_seen[0].highlight);
  EXPECT_EQ(g_seen[1].dialog, kGroupsDialogName);
  EXPECT_EQ(g_seen[3].dialog, kGroupHighlightDialogName);
  EXPECT_EQ(g_seen[3].highlighted, 3u);
  EXPECT_EQ(g_seen[3].about, format_message_text(569, 51, {"DOORS"}));
  EXPECT_EQ(g_seen[4].dialog, kGroupsDialogName);
  EXPECT_EQ(g_seen[4].highlighted, 0u);
  EXPECT_EQ(group_members_highlighted(), 0u);
}

TEST_F(GroupsDialogTest, TheOrderDialogStepsThroughTheMembersOneAtATime) {
  run("set groups 0\npress reorder\npress highlight\npress previous\npress next\npress next\npress next\n"
      "press accept\npress accept\npress accept\n");
  std::vector<Seen> steps;
  for (const Seen& s : g_seen)
    if (s.dialog == kGroupMembersDialogName) steps.push_back(s);
  ASSERT_EQ(steps.size(), 5u);
  // The first member: previous disabled (its press changes nothing); then the second and the
  // third, where next is disabled. One member is highlighted all the while.
  EXPECT_EQ(steps[0].position, format_message_text(569, 60, {"0", "2"}));
  EXPECT_FALSE(steps[0].previous);
  EXPECT_TRUE(steps[0].next);
  EXPECT_EQ(steps[1].position, steps[0].position);
  EXPECT_EQ(steps[2].position, format_message_text(569, 60, {"1", "2"}));
  EXPECT_EQ(steps[3].position, format_message_text(569, 60, {"2", "2"}));
  EXPECT_FALSE(steps[3].next);
  EXPECT_TRUE(steps[3].previous);
  for (const Seen& s : steps) EXPECT_EQ(s.highlighted, 1u);
  EXPECT_EQ(group_members_highlighted(), 0u);
}

// A new group may not take the name of another, whatever its case: the error is shown in the
// dialog, which stays open, and no group is made.
TEST_F(GroupsDialogTest, ANameInUseIsRefusedAndTheDialogStays) {
  run("set name doors\npress new\npress accept\n");
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_TRUE(g_seen[1].error.empty()) << g_seen[1].error;
  EXPECT_EQ(g_seen[2].dialog, kGroupsDialogName);
  EXPECT_EQ(g_seen[2].error, format_message_text(569, 23, {"DOORS"}));
  std::vector<NamedGroup> groups;
  list_named_groups(&groups);
  ASSERT_EQ(groups.size(), 1u);
  std::vector<ObjectId> members;
  ASSERT_EQ(group_live_members(groups[0].id, &members), StatusOk);
  EXPECT_EQ(members.size(), 3u);
}

}  // namespace
}  // namespace tracery
