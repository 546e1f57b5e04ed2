// Named groups: the group records' routines (rename, reorder, copies of whole groups) and the
// GROUP command driven by scripted answers.
#include "commands/edit/group_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/group_access.h"
#include "model/objects/group.h"
#include "model/objects/object_module.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "selection/object_selection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::g_selection_output;
using testing::SelectionTest;

// The three lines run from x 1 to x 3 at heights 1, 2 and 3, so a window picks among them by its y
// range alone: 0,0 to 4,2.5 takes a_ and b_, and 0,1.5 to 4,2.5 takes b_ alone. Moving a line here
// changes what the scripted windows below select.
class GroupCommandTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    a_ = line(1, 1, 3, 1);
    b_ = line(1, 2, 3, 2);
    c_ = line(1, 3, 3, 3);
  }
  // A name that is not found gives an empty list, the same as a group without live members, so an
  // empty result alone does not prove that the group is gone.
  static std::vector<ObjectId> members(const char* name) {
    ObjectId id;
    std::vector<ObjectId> out;
    if (find_named_group(name, &id) == StatusOk) group_live_members(id, &out);
    return out;
  }
  static int unnamed_count() {
    std::vector<NamedGroup> all;
    list_named_groups(&all);
    int n = 0;
    // The condition adds 0 or 1 for each group; a leading asterisk in the stored name marks an
    // unnamed group.
    for (const NamedGroup& g : all) n += !g.name.empty() && g.name[0] == '*';
    return n;
  }
  ObjectId a_, b_, c_;
};

TEST_F(GroupCommandTest, RenameRefusesAsteriskEmptyMissingAndTakenNames) {
  ASSERT_EQ(make_named_group("DOORS", "", {a_}, nullptr), StatusOk);
  ASSERT_EQ(make_named_group("WINDOWS", "", {b_}, nullptr), StatusOk);
  struct Case {
    const char* from;
    const char* to;
    Status expected;
  } cases[] = {{"DOORS", "*X", 38}, {"", "A", 33}, {"DOORS", "", 33},
               {"NONE", "A", 22},   {"DOORS", "windows", 97}};
  // The last row asks for "windows" while the group is WINDOWS: 97 shows that names clash
  // regardless of case. An empty name gives 33 on either side, and an unknown source gives 22.
  for (const Case& c : cases) {
    EXPECT_EQ(rename_group(c.from, c.to), c.expected) << c.from << " -> " << c.to;
    EXPECT_EQ(members("DOORS"), std::vector<ObjectId>{a_}) << "a refused rename leaves the group";
  }
  // Both names are given in lower case and looked up in upper case, so the lookup must ignore case
  // for the old name and the new one.
  EXPECT_EQ(rename_group("doors", "gates"), StatusOk);
  EXPECT_EQ(members("GATES"), std::vector<ObjectId>{a_});
  EXPECT_TRUE(members("DOORS").empty());
}

TEST_F(GroupCommandTest, ReorderMovesABlockOfLiveMembersAndRefusesPositionsOutside) {
  const ObjectId d = line(1, 4, 3, 4);
  ObjectId g;
  ASSERT_EQ(make_named_group("ROW", "", {a_, b_, c_, d}, &g), StatusOk);
  // The rows run in turn on one group, so each starts from the order the row before left. The
  // position to is where the block begins after the move: from b c d a, taking 2 members from 1 to
  // 0 gives c d b a. Both first + count and to + count must stay within the 4 members, so 3 + 2 is
  // refused at either end. Adding or moving a row changes the expected order of those after it.
  struct Case {
    int first, to, count;
    Status expected;
    std::vector<ObjectId> order;
  } cases[] = {
      {0, 3, 1, StatusOk, {b_, c_, d, a_}},
      {1, 0, 2, StatusOk, {c_, d, b_, a_}},
      {0, 2, 2, StatusOk, {b_, a_, c_, d}},
      {3, 0, 2, StatusValueOutOfRange, {b_, a_, c_, d}},
      {0, 3, 2, StatusValueOutOfRange, {b_, a_, c_, d}},
      {-1, 0, 1, StatusValueOutOfRange, {b_, a_, c_, d}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reorder_group_members(g, c.first, c.to, c.count), c.expected) << c.first << " " << c.to << " " << c.count;
    EXPECT_EQ(members("ROW"), c.order) << c.first << " " << c.to << " " << c.count;
  }
  // The refused rows changed nothing, so the reversal starts from b a c d.
  EXPECT_EQ(reverse_group_members(g), StatusOk);
  EXPECT_EQ(members("ROW"), (std::vector<ObjectId>{d, c_, a_, b_}));
}

TEST_F(GroupCommandTest, OnlyAGroupCopiedWholeGivesAnUnnamedGroupOfTheCopies) {
  ASSERT_EQ(make_named_group("THREE", "", {a_, b_, c_}, nullptr), StatusOk);
  // These lines stand in for copies, 4 units to the right. Nothing links them to their sources
  // except the pairs passed below.
  const ObjectId a2 = line(5, 1, 7, 1), b2 = line(5, 2, 7, 2), c2 = line(5, 3, 7, 3);
  EXPECT_EQ(add_copies_to_groups({{a_, a2}, {b_, b2}}), 0);
  EXPECT_EQ(unnamed_count(), 0) << "two of three members copied make no group";
  // The pairs come as c, a, b on purpose: the new group must take its order from the members of
  // THREE and not from the list of pairs. The result is the number of groups made.
  EXPECT_EQ(add_copies_to_groups({{c_, c2}, {a_, a2}, {b_, b2}}), 1);
  EXPECT_EQ(unnamed_count(), 1);
  std::vector<NamedGroup> all;
  list_named_groups(&all);
  std::vector<ObjectId> copied;
  for (const NamedGroup& g : all)
    if (g.name[0] == '*') group_live_members(g.id, &copied);
  EXPECT_EQ(copied, (std::vector<ObjectId>{a2, b2, c2})) << "copies in the members' order";
  // A group that is not selectable is not carried over to copies.
  ObjectId three;
  ASSERT_EQ(find_named_group("THREE", &three), StatusOk);
  ASSERT_EQ(set_group_selectable(three, 0), StatusOk);
  // These are the same full pairs that made a group above, so only the selectable flag can account
  // for the 0.
  EXPECT_EQ(add_copies_to_groups({{a_, a2}, {b_, b2}, {c_, c2}}), 0);
}

TEST_F(GroupCommandTest, CreateMakesANamedGroupOfTheSelectionAndNothingWithoutOne) {
  // The empty first answer takes the default choice, which creates a group. Then come the name,
  // the description and a window holding the lines at heights 1 and 2, and the last empty answer
  // ends the selection.
  answers({"", "Doors", "front and back", "W", "0,0", "4,2.5", ""});
  group_command();
  EXPECT_EQ(members("DOORS"), (std::vector<ObjectId>{a_, b_})) << g_selection_output;
  ObjectId doors;
  ASSERT_EQ(find_named_group("DOORS", &doors), StatusOk);
  EXPECT_EQ(group_description(doors), "front and back");
  EXPECT_EQ(group_is_selectable(doors), 1);
  // An empty selection makes no group and says so.
  g_selection_output.clear();
  // The third answer leaves the description empty and the fourth ends the selection before
  // anything is picked.
  answers({"", "Empty", "", ""});
  group_command();
  EXPECT_TRUE(members("EMPTY").empty());
  EXPECT_TRUE(printed("no group was made")) << g_selection_output;
  // A name with an asterisk makes an unnamed group.
  answers({"", "*", "", "W", "0,2.5", "4,4", ""});
  // The window from y 2.5 to 4 holds only c_. Neither earlier run made an unnamed group, so the
  // count of 1 comes from this one.
  group_command();
  EXPECT_EQ(unnamed_count(), 1) << g_selection_output;
}

TEST_F(GroupCommandTest, ListRemoveSelectableAndExplode) {
  ASSERT_EQ(make_named_group("DOORS", "east wing", {a_, b_, c_}, nullptr), StatusOk);
  // c_ belongs to both groups, so that exploding DOORS at the end can show that WINDOWS keeps it.
  ASSERT_EQ(make_named_group("WINDOWS", "", {c_}, nullptr), StatusOk);
  answers({"L", "D*"});
  group_command();
  EXPECT_TRUE(printed("DOORS                            yes\n    east wing\n")) << g_selection_output;
  EXPECT_FALSE(printed("WINDOWS")) << "the pattern leaves it out";
  // Remove: the remove prompt, then the line picked by a window leaves the group.
  answers({"R", "doors", "W", "0,1.5", "4,2.5", ""});
  group_command();
  EXPECT_EQ(members("DOORS"), (std::vector<ObjectId>{a_, c_})) << g_selection_output;
  // The same window picks b_ again, and the added member goes to the end instead of back to its
  // old place: a, c, b.
  answers({"A", "doors", "W", "0,1.5", "4,2.5", ""});
  group_command();
  EXPECT_EQ(members("DOORS"), (std::vector<ObjectId>{a_, c_, b_})) << g_selection_output;
  // Selectable is switched after the question; a name no group has is asked again.
  g_selection_output.clear();
  answers({"S", "GATES", "DOORS", "Y"});
  group_command();
  EXPECT_TRUE(printed("No group is named GATES.")) << g_selection_output;
  ObjectId doors;
  ASSERT_EQ(find_named_group("DOORS", &doors), StatusOk);
  EXPECT_EQ(group_is_selectable(doors), 0);
  // Explode: the group goes, its members stay.
  answers({"E", "DOORS"});
  group_command();
  // A failed lookup is needed here, since an empty member list could also come from a group that
  // still exists.
  EXPECT_NE(find_named_group("DOORS", &doors), StatusOk);
  EXPECT_FALSE(erased(a_));
  EXPECT_EQ(members("WINDOWS"), std::vector<ObjectId>{c_}) << "other groups keep their members";
}

TEST_F(GroupCommandTest, ReorderAsksPositionsAndRefusesTooSmallGroups) {
  ASSERT_EQ(make_named_group("ONE", "", {a_}, nullptr), StatusOk);
  ASSERT_EQ(make_named_group("ROW", "", {a_, b_, c_}, nullptr), StatusOk);
  // No positions are scripted, because the command refuses a group of one member as soon as it is
  // named.
  answers({"O", "ONE"});
  group_command();
  EXPECT_TRUE(printed("at least two members")) << g_selection_output;
  g_selection_output.clear();
  // A first position beyond the group is refused with the limit, then 0, 2 members, to 1.
  answers({"O", "ROW", "5", "0", "2", "1"});
  // After 5 is refused the first position is asked again. Moving 2 members from 0 to 1 turns a b c
  // into c a b.
  group_command();
  EXPECT_TRUE(printed("The position must be from 0 to 2.")) << g_selection_output;
  EXPECT_EQ(members("ROW"), (std::vector<ObjectId>{c_, a_, b_})) << g_selection_output;
  // R given in place of a first position reverses the whole group, here c a b into b a c.
  answers({"O", "ROW", "R"});
  group_command();
  EXPECT_EQ(members("ROW"), (std::vector<ObjectId>{b_, a_, c_})) << g_selection_output;
}

TEST_F(GroupCommandTest, ReorderRefusesACountRunningPastTheLastMember) {
  ASSERT_EQ(make_named_group("ROW", "", {a_, b_, c_}, nullptr), StatusOk);
  // From position 1 at most two members can move: 3 is refused with the limit, then 2 go to 0.
  answers({"O", "ROW", "1", "3", "2", "0"});
  // The limit is the member count less the first position, 3 - 1 = 2. Moving b c to the front then
  // gives b c a.
  group_command();
  EXPECT_TRUE(printed("The number of members must be from 1 to 2.")) << g_selection_output;
  EXPECT_EQ(members("ROW"), (std::vector<ObjectId>{b_, c_, a_})) << g_selection_output;
}

// Each line of the listing goes out while the output is paged at 20 lines a page.
std::vector<int> g_page_lengths;
// Passes the text on to the usual capture, so that printed() still works while this sink is
// installed, and notes the paging length in force at each write.
void keep_page_length(const char* text) {
  testing::capture_selection_output(text);
  g_page_lengths.push_back(paged_output_lines());
}

TEST_F(GroupCommandTest, TheListingOfManyGroupsIsPagedTwentyLinesAPage) {
  // 25 groups and a header are more than one page of 20 lines, so the listing has to cross a page
  // boundary.
  for (int i = 0; i < 25; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "G%02d", i);
    ASSERT_EQ(make_named_group(name, "", {a_}, nullptr), StatusOk);
  }
  g_page_lengths.clear();
  set_output_sink(keep_page_length);
  answers({"L", ""});
  group_command();
  // The usual sink goes back before the assertions below, because a failing ASSERT leaves the test
  // at once and later tests would otherwise write through this one.
  set_output_sink(testing::capture_selection_output);
  for (int i = 0; i < 25; ++i) {
    char name[16], line[48];
    std::snprintf(name, sizeof name, "G%02d", i);
    std::snprintf(line, sizeof line, "%-32s yes\n", name);
    EXPECT_TRUE(printed(line)) << i << g_selection_output;
  }
  ASSERT_GE(g_page_lengths.size(), 26u) << "the header and every group";
  // A page holds 19 lines and the prompt to go on.
  EXPECT_GE(std::count(g_page_lengths.begin(), g_page_lengths.end(), 19), 26) << g_selection_output;
  EXPECT_EQ(paged_output_lines(), 0) << "the paging ends with the listing";
}

TEST_F(GroupCommandTest, RemovingMembersKeepsThoseOnLockedLayers) {
  const int16_t locked = layer("FIXED", 4);
  const ObjectId fixed = line(1, 5, 3, 5, locked);
  ASSERT_EQ(make_named_group("MIXED", "", {a_, fixed}, nullptr), StatusOk);
  // A window over both: the line on the open layer leaves, the one on the locked layer stays.
  answers({"R", "MIXED", "W", "0,0", "4,6", ""});
  // The window also covers b_ and c_, which MIXED does not hold; picking them must not disturb the
  // removal.
  group_command();
  EXPECT_EQ(members("MIXED"), std::vector<ObjectId>{fixed}) << g_selection_output;
}

TEST_F(GroupCommandTest, AnExistingNameIsReplacedOnlyWhenConfirmed) {
  ASSERT_EQ(make_named_group("DOORS", "", {a_}, nullptr), StatusOk);
  // Declining ends the command, so no description or selection is scripted after N.
  answers({"", "DOORS", "N"});
  group_command();
  EXPECT_TRUE(printed("A group named DOORS exists already.")) << g_selection_output;
  EXPECT_EQ(members("DOORS"), std::vector<ObjectId>{a_}) << "declined: the group stays";
  // The new selection, b_ and c_, takes the place of the old members: a_ is gone from the group,
  // not joined by the others.
  answers({"", "DOORS", "Y", "", "W", "0,1.5", "4,3.5", ""});
  group_command();
  EXPECT_EQ(members("DOORS"), (std::vector<ObjectId>{b_, c_})) << g_selection_output;
}

TEST_F(GroupCommandTest, HiddenGroupsAreLeftOutOfMembershipListingAndNames) {
  ObjectId shown, hidden;
  ASSERT_EQ(make_named_group("SHOWN", "", {a_}, &shown), StatusOk);
  ASSERT_EQ(make_named_group("SECRET", "", {a_}, &hidden), StatusOk);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, hidden, 1, 0), StatusOk);
  GroupImpl* impl = static_cast<GroupFacade*>(object)->groupImpl();
  GroupState state;
  // The state is read before it is changed so that the other flags survive. The mask given to
  // setState names the flags byte as the part to take over, and the object is closed before the
  // queries below look at it.
  impl->getState(&state);
  state.flagsByte |= kGroupHidden;
  impl->setState(state, kGroupChangeFlagsByte);
  ASSERT_EQ(object->close(), StatusOk);
  std::vector<ObjectId> of_a;
  groups_of_entity(a_, &of_a);
  EXPECT_EQ(of_a, std::vector<ObjectId>{shown});
  // The list still holds one id from the call before; a size of 2 and not 3 shows that it is
  // started afresh.
  groups_of_entity(a_, &of_a, true);
  EXPECT_EQ(of_a.size(), 2u) << "asked for, the hidden group is there";
  answers({"L", ""});
  group_command();
  EXPECT_TRUE(printed("SHOWN")) << g_selection_output;
  EXPECT_FALSE(printed("SECRET")) << g_selection_output;
  g_selection_output.clear();
  // SECRET is refused as if it did not exist and the name is asked again, so the command goes on
  // to explode SHOWN.
  answers({"E", "SECRET", "SHOWN"});
  group_command();
  EXPECT_TRUE(printed("No group is named SECRET.")) << g_selection_output;
  EXPECT_EQ(group_is_hidden(hidden), 1) << "the hidden group is not exploded";
  ObjectId found;
  EXPECT_NE(find_named_group("SHOWN", &found), StatusOk);
}

TEST_F(GroupCommandTest, RenameTakesANewNameAndRefusesAnAsterisk) {
  ASSERT_EQ(make_named_group("DOORS", "", {a_}, nullptr), StatusOk);
  // Only the new name is asked again after *X is refused; DOORS is not repeated.
  answers({"REN", "DOORS", "*X", "GATES"});
  group_command();
  EXPECT_TRUE(printed("may not begin with an asterisk")) << g_selection_output;
  EXPECT_EQ(members("GATES"), std::vector<ObjectId>{a_});
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// These tests call the record, dictionary and selection list routines directly, without the
// command prompts, and each draws the lines it needs.
class GroupRecordTest : public testing::SelectionTest {};

TEST_F(GroupRecordTest, RecordsAreStoredAndLoadedAndHiddenGroupsLeftOutUnlessAsked) {
  const ObjectId a = line(1, 1, 3, 1), b = line(1, 2, 3, 2), lone = line(1, 4, 3, 4);
  ObjectId doors, hidden;
  ASSERT_EQ(make_named_group("DOORS", "front", {a, b}, &doors), StatusOk);
  ASSERT_EQ(make_named_group("SECRET", "", {a}, &hidden), StatusOk);
  GroupState state;
  ASSERT_EQ(load_group_record(hidden, &state), StatusOk);
  state.flagsByte |= kGroupHidden;
  ObjectId stored;
  // The name matches SECRET regardless of case, so the record goes back into the existing group:
  // the id returned is the old one and the count below stays at 2. That count includes the hidden
  // group.
  ASSERT_EQ(store_group_record(state, "secret", &stored, kGroupChangeFlagsByte), StatusOk);
  EXPECT_EQ(stored, hidden);
  int count = 0;
  ASSERT_EQ(group_count(&count), StatusOk);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(group_dictionary_id().isNull());

  std::vector<ObjectId> of;
  EXPECT_EQ(groups_of_object_ids(a, &of, 0), 0);
  EXPECT_EQ(of, std::vector<ObjectId>{doors});
  EXPECT_EQ(groups_of_object_ids(a, &of, 1), 0);
  EXPECT_EQ(of.size(), 2u);
  // An object in no group gives -1 and empties the list, which still held two ids from the call
  // before.
  EXPECT_EQ(groups_of_object_ids(lone, &of, 1), -1);
  EXPECT_TRUE(of.empty());

  GroupState loaded;
  EXPECT_EQ(load_group_record_by_name("doors", &loaded), StatusOk);
  EXPECT_STREQ(loaded.description, "front");
  EXPECT_EQ(loaded.memberCount, 2);
  EXPECT_EQ(load_group_record_by_name("", &loaded), 33);
  EXPECT_EQ(load_group_record_by_name("NONE", &loaded), 22);
  // The id of a line is valid but does not belong to a group, which has its own status, 21, apart
  // from the 22 for an unknown name.
  EXPECT_EQ(load_group_record(a, &loaded), 21);
  // A name not held yet makes a new group with the record.
  GroupState fresh;
  std::snprintf(fresh.description, sizeof fresh.description, "%s", "new");
  // The mask names only the description, the one field filled in above.
  ASSERT_EQ(store_group_record(fresh, "NEWONE", &stored, kGroupChangeDescription), StatusOk);
  EXPECT_EQ(group_description(stored), "new");
}

TEST_F(GroupRecordTest, DictionaryRequestsRefuseMissingKeysTakenKeysAndEntities) {
  const ObjectId a = line(1, 1, 3, 1);
  ObjectId doors, other;
  ASSERT_EQ(make_named_group("DOORS", "", {a}, &doors), StatusOk);
  ASSERT_EQ(make_named_group("OTHER", "", {a}, &other), StatusOk);
  const ObjectId groups = group_dictionary_id();
  // The dictionary requests return 1 when done and 0 when refused, with the reason in error. The
  // reason is checked only after a refusal.
  int16_t error = 0;
  std::string name;
  EXPECT_EQ(app_dictionary_rename(groups, "DOORS", "", nullptr, &error), 0);
  EXPECT_EQ(error, 1033);
  EXPECT_EQ(app_dictionary_rename(groups, "DOORS", "OTHER", nullptr, &error), 0);
  EXPECT_EQ(error, 1023);
  EXPECT_EQ(app_dictionary_rename(groups, "DOORS", "GATES", &name, &error), 1);
  EXPECT_EQ(name, "GATES");
  EXPECT_EQ(app_dictionary_rename(groups, "NONE", "X", &name, &error), 0);
  EXPECT_EQ(error, 1022);
  // An entity cannot be put into a dictionary; a group can.
  EXPECT_EQ(app_dictionary_add(groups, "LINE", a, &error), 0);
  EXPECT_EQ(error, 1034);
  EXPECT_EQ(app_dictionary_add(groups, "OTHER", other, &error), 0);
  EXPECT_EQ(error, 1023);
  ObjectId removed;
  // Removing the key frees the name but leaves the group itself in being, which is why the same id
  // can be added again as MOVED below.
  EXPECT_EQ(app_dictionary_remove(groups, "OTHER", &removed, &error), 1);
  EXPECT_EQ(removed, other);
  EXPECT_EQ(app_dictionary_add(groups, "MOVED", other, &error), 1);
  ObjectId found;
  EXPECT_EQ(find_named_group("MOVED", &found), StatusOk);
  EXPECT_EQ(found, other);
  EXPECT_EQ(app_dictionary_remove(groups, "", &removed, &error), 0);
  EXPECT_EQ(error, 1033);
  // A line is no dictionary.
  EXPECT_EQ(app_dictionary_remove(a, "X", &removed, &error), 0);
  EXPECT_EQ(error, 1046);
  // The root dictionary holds the group dictionary; a line is no multi-line style.
  EXPECT_EQ(app_dictionary_lookup("NOSUCHENTRY", &found), 0);
  // found held the id of MOVED until now, so a null id shows that a failed lookup clears its
  // output.
  EXPECT_TRUE(found.isNull());
  EXPECT_EQ(multi_line_style_name_of(a, &name), 0);
}

TEST_F(GroupRecordTest, ThePreviousSelectionIdsComeInOrderAndTheReadPositionStays) {
  const ObjectId a = line(1, 1, 3, 1), b = line(1, 2, 3, 2), c = line(1, 3, 3, 3);
  // Entries left by an earlier selection would otherwise come out ahead of the three added here.
  reset_previous_selection();
  for (const ObjectId& id : {a, b, c}) temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  rewind_temp_list(&g_previous_selection);
  TempListEntry entry;
  // Reads past a, so the position stands in the middle of the list when the ids are collected.
  ASSERT_EQ(next_temp_list_entry(&g_previous_selection, &entry), 0);
  std::vector<ObjectId> ids;
  EXPECT_EQ(previous_selection_ids(&ids), 0);
  EXPECT_EQ(ids, (std::vector<ObjectId>{a, b, c}));
  // Collecting the ids must go through the whole list yet put the position back: b comes next. A
  // position left rewound would give a, and one left at the end would give no entry.
  ASSERT_EQ(next_temp_list_entry(&g_previous_selection, &entry), 0);
  EXPECT_EQ(entry.id, b);
}

}  // namespace
}  // namespace tracery
