/*
 * Exercises plain linked lists, the string lists built on the same nodes, and shared viewport
 * sets, with one fixture for each. The list calls allocate nodes themselves and take the address
 * of the head, so a fixture only keeps a head pointer and walks next to compare contents. Viewport
 * sets are values rather than containers: adding or removing a member returns another node of the
 * g_viewport_sets chain, and equal membership means equal pointers. The viewport tests work
 * through globals that point into the fixture, so that state is reset both before and after a
 * test. Misuse is checked through the returned pointer and, where it is reported, the number of
 * assertion reports.
 */
#include "foundation/linked_lists.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/viewport_record.h"
#include "foundation/disk_list.h"
#include "model/objects/id_resolution.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The payload follows the ListNode base, so nodes must be created with sizeof(IntNode); the
// static_casts back from ListNode are valid only for such nodes.
struct IntNode : ListNode {
  int value;
};

class LinkedListTest : public TraceryTest {
 protected:
  // Nodes a test leaves behind are freed here, so a test may end with a filled list.
  void TearDown() override {
    list_free(&head_);
    TraceryTest::TearDown();
  }
  // A list of nodes holding the values, in order.
  void build(std::initializer_list<int> values) {
    // Appends to whatever head_ already holds, so a test that builds twice has to empty the list
    // in between.
    for (int v : values) static_cast<IntNode*>(list_push_back(&head_, sizeof(IntNode)))->value = v;
  }
  IntNode* node(int n) { return static_cast<IntNode*>(list_nth(head_, n)); }
  std::vector<int> values() const {
    std::vector<int> out;
    for (const ListNode* p = head_; p; p = p->next) out.push_back(static_cast<const IntNode*>(p)->value);
    return out;
  }
  // Null reads as -1, which lets an expected null sit in a table of ints; -1 must therefore not be
  // used as a node value.
  int value_of(const ListNode* p) const { return p ? static_cast<const IntNode*>(p)->value : -1; }

  ListNode* head_ = nullptr;
};

TEST_F(LinkedListTest, InsertionPlacesZeroFilledNodes) {
  build({2, 3});
  auto* front = static_cast<IntNode*>(list_push_front(&head_, sizeof(IntNode)));
  EXPECT_EQ(front->value, 0);
  front->value = 1;
  // The list is 1, 2, 3 by now, and node(1) counts from zero, so it is the node holding 2; the new
  // node lands between 2 and 3.
  auto* middle = static_cast<IntNode*>(list_insert_after(&head_, node(1), sizeof(IntNode)));
  EXPECT_EQ(middle->value, 0);
  middle->value = 9;
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 9, 3}));
  EXPECT_EQ(list_count(head_), 4);
  EXPECT_EQ(value_of(list_last(head_)), 3);
  // With four nodes the valid positions are 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(list_nth(head_, 4), nullptr);
  EXPECT_EQ(list_nth(head_, -1), nullptr);
  EXPECT_EQ(list_last(nullptr), nullptr);
}

TEST_F(LinkedListTest, InsertionRefusesForeignNodesAndShortSizes) {
  build({1, 2});
  IntNode stranger{};
  EXPECT_EQ(list_insert_after(&head_, &stranger, sizeof(IntNode)), nullptr);
  EXPECT_EQ(stranger.next, nullptr);
  EXPECT_EQ(list_push_back(&head_, sizeof(ListNode) - 1), nullptr);
  // One report for the two refusals together: a null result does not imply that two assertions
  // were raised.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(values(), (std::vector<int>{1, 2}));
}

TEST_F(LinkedListTest, UnlinkReturnsTheNeighbourTheCallerContinuesFrom) {
  struct Case {
    std::initializer_list<int> list;
    int unlinked;  // position, or -1 for a node of another list
    int returned;  // value of the node returned, -1 for null
    std::vector<int> left;
  };
  const Case cases[] = {
      {{1, 2, 3}, 2, 2, {1, 2}},   // the last: its predecessor
      {{1, 2, 3}, 1, 3, {1, 3}},   // a middle one: its follower
      {{1, 2, 3}, 0, 2, {2, 3}},   // the first: the new first
      {{1}, 0, -1, {}},            // the only one: null, head null
      {{1, 2}, -1, -1, {1, 2}},    // not in the list: nothing changes
  };
  for (const Case& c : cases) {
    build(c.list);
    IntNode stranger{};
    // The stranger lives on the stack and was never linked, so it must not reach mem_free; the
    // check on c.unlinked below keeps it out.
    ListNode* target = c.unlinked >= 0 ? node(c.unlinked) : &stranger;
    ListNode* returned = list_unlink(&head_, target);
    EXPECT_EQ(value_of(returned), c.returned) << "unlinking position " << c.unlinked;
    EXPECT_EQ(values(), c.left);
    if (c.left.empty()) {
      EXPECT_EQ(head_, nullptr);
    }
    if (c.unlinked >= 0) {
      // Unlinking detaches the node without freeing it, so ownership passes to the caller, who
      // releases it with mem_free.
      EXPECT_EQ(target->next, nullptr);
      mem_free(target);
    }
    // Leaves head_ null so that the next case does not append to this one's remainder.
    list_free(&head_);
  }
  EXPECT_EQ(list_unlink(&head_, nullptr), nullptr);
}

TEST_F(LinkedListTest, DeleteAndPopFreeNodes) {
  build({1, 2, 3, 4});
  // Deleting follows the same return rule as unlinking: 4 is last, so its predecessor 3 comes
  // back. Deleting the first node, 1, then returns 2, and popping 2 returns 3, which is the only
  // node left.
  EXPECT_EQ(value_of(list_delete_node(&head_, node(3))), 3);
  EXPECT_EQ(value_of(list_delete_node(&head_, nullptr)), 2);  // null: the first
  EXPECT_EQ(value_of(list_pop_front(&head_)), 3);
  EXPECT_EQ(values(), (std::vector<int>{3}));
  IntNode stranger{};
  EXPECT_EQ(list_delete_node(&head_, &stranger), nullptr);
  EXPECT_EQ(list_count(head_), 1);
  // This call does remove a node, the 3; null only says that nothing follows it. The next call
  // returns null as well, so the result cannot tell the two situations apart.
  EXPECT_EQ(list_pop_front(&head_), nullptr);
  EXPECT_EQ(list_pop_front(&head_), nullptr);  // empty
  build({5, 6});
  EXPECT_EQ(list_free(&head_), nullptr);
  EXPECT_EQ(head_, nullptr);
}

TEST_F(LinkedListTest, ContainsFindsOnlyMembers) {
  build({1, 2});
  IntNode stranger{};
  EXPECT_EQ(list_contains(head_, node(1)), 1);
  EXPECT_EQ(list_contains(head_, &stranger), 0);
  EXPECT_EQ(list_contains(head_, nullptr), 0);
  EXPECT_EQ(list_count(nullptr), 0);
}

// ---- String lists ------------------------------------------------------------------------

class StringListTest : public TraceryTest {
 protected:
  void TearDown() override {
    // A null text removes the whole list instead of searching for a match.
    string_list_remove(&head_, nullptr);
    TraceryTest::TearDown();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ListNode* p = head_; p; p = p->next) {
      const char* t = static_cast<const StringListNode*>(p)->text;
      // Building a std::string from a null pointer is undefined, so a missing text gets a visible
      // placeholder.
      out.push_back(t ? t : "<null>");
    }
    return out;
  }
  StringListNode* head_ = nullptr;
};

TEST_F(StringListTest, SortedInsertUsesByteOrderAndKeepsOneNodePerText) {
  struct Case {
    int descending;
    std::vector<const char*> inserted;
    std::vector<std::string> expected;
  };
  // In the last case \xE9 is 233 as an unsigned byte, above 'z' at 122, so it sorts last; as a
  // signed char it would be -23 and sort first. The escape ends at 't' because that is not a hex
  // digit.
  const Case cases[] = {
      {0, {"A", "C", "B"}, {"A", "B", "C"}},
      {0, {"A", "C", "b"}, {"A", "C", "b"}},  // lower case sorts after upper case
      {0, {"B", "A", "B", "A"}, {"A", "B"}},
      {1, {"A", "C", "B"}, {"C", "B", "A"}},
      {0, {"\xE9t\xE9", "z"}, {"z", "\xE9t\xE9"}},  // bytes above 127 compare as unsigned
  };
  for (const Case& c : cases) {
    for (const char* t : c.inserted) ASSERT_NE(string_list_insert_sorted(&head_, t, c.descending, 0), nullptr);
    EXPECT_EQ(texts(), c.expected);
    string_list_remove(&head_, nullptr);
  }
}

TEST_F(StringListTest, SortedInsertOfAnExistingTextReturnsItsNode) {
  StringListNode* a = string_list_insert_sorted(&head_, "A", 0, 0);
  string_list_insert_sorted(&head_, "C", 0, 0);
  // Pointer equality shows that no second node was made, and the count stays at 2.
  EXPECT_EQ(string_list_insert_sorted(&head_, "A", 0, 0), a);
  EXPECT_EQ(list_count(head_), 2);
  EXPECT_EQ(string_list_insert_sorted(&head_, nullptr, 0, 0), nullptr);
}

TEST_F(StringListTest, NodesOwnACopyOfTheirTextAndCarryCallerFields) {
  // Fields added by a derived node get their room from the size passed to the insert call, and
  // start out zero.
  struct Named : StringListNode {
    int colour;
  };
  char text[] = "LAYER1";
  auto* n = static_cast<Named*>(string_list_insert(&head_, nullptr, text, sizeof(Named)));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->colour, 0);
  // Changing the caller's buffer after the insert would show up in the node if it had kept the
  // pointer instead of a copy.
  text[0] = 'X';
  EXPECT_STREQ(n->text, "LAYER1");
  // A bare ListNode has no room for the text pointer, so this size is refused, while the size 0
  // used by other tests is accepted.
  EXPECT_EQ(string_list_insert(&head_, nullptr, "short", sizeof(ListNode)), nullptr);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(StringListTest, FindIsExactOrIgnoresCase) {
  string_list_insert(&head_, nullptr, "Walls", 0);
  string_list_insert(&head_, nullptr, "doors", 0);
  EXPECT_EQ(string_list_find(head_, "walls"), nullptr);
  ASSERT_NE(string_list_find(head_, "Walls"), nullptr);
  StringListNode* found = string_list_find_nocase(head_, "WALLS");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->text, "Walls");
  // The whole text has to match; "wall" is only a prefix of "Walls".
  EXPECT_EQ(string_list_find_nocase(head_, "wall"), nullptr);
  EXPECT_EQ(string_list_find(head_, nullptr), nullptr);
}

TEST_F(StringListTest, RemoveDeletesOnlyTheFirstOccurrence) {
  // Inserting after the current last node keeps the order given. For the first text the list is
  // empty, so list_last returns null and that null is passed as the position. Unlike the sorted
  // insert, this one allows the second "B".
  for (const char* t : {"B", "A", "B"}) string_list_insert(&head_, static_cast<StringListNode*>(list_last(head_)), t, 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"B", "A", "B"}));
  // The result is the node after the removed one, here "A", not the node that matched.
  StringListNode* next = string_list_remove(&head_, "B");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next->text, "A");
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(string_list_remove(&head_, "Z"), nullptr);
  EXPECT_EQ(list_count(head_), 2);
  EXPECT_EQ(string_list_delete_node(&head_, nullptr), nullptr);
  EXPECT_EQ(string_list_remove(&head_, nullptr), nullptr);
  EXPECT_EQ(head_, nullptr);
}

// ---- Viewport sets -----------------------------------------------------------------------

class ViewportSetTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_viewport_record_state();
    reset_linked_lists_state();
    // Clearing the records also nulls their links, so view 3 ends the chain 0, 1, 2, 3 set up on
    // the next line.
    for (int i = 0; i < 4; ++i) views_[i] = ViewportRecord{};
    for (int i = 0; i < 3; ++i) views_[i].next_viewport = &views_[i + 1];
    g_viewport_list = &views_[0];
    // The current view is deliberately not the head of the chain, so a walk that failed to restore
    // it would be noticed.
    g_current_viewport = &views_[2];
  }
  void TearDown() override {
    // Selection entries can refer to viewport sets, so the selection state is dropped before the
    // sets.
    reset_selection_filters_state();
    reset_object_selection_state();
    reset_disk_list_state();
    reset_linked_lists_state();
    reset_viewport_record_state();
    TraceryTest::TearDown();
  }
  ViewportSet* of(std::initializer_list<int> members) {
    // Starting from null, each step continues with the returned set, so the smaller sets along the
    // way join the chain too: {0, 1, 2} also creates {0} and {0, 1}. An empty list gives null, not
    // the empty node.
    ViewportSet* set = nullptr;
    for (int m : members) set = viewport_set_add(set, &views_[m]);
    return set;
  }
  std::vector<ViewportRecord*> members(const ViewportSet* set) {
    // Null and the empty node both read as no members here; a test that cares about the difference
    // has to check the pointer.
    if (!set) return {};
    return {set->members(), set->members() + set->count};
  }
  // Every node of the chain holds a different set of members, and each is found by its serial.
  void expectChainConsistent() {
    std::set<std::set<ViewportRecord*>> seen;
    for (ViewportSet* s = g_viewport_sets; s; s = s->next) {
      std::vector<ViewportRecord*> m = members(s);
      // Collecting into a std::set drops the order, so nodes holding 0, 1 and 1, 0 would count as
      // duplicates below.
      std::set<ViewportRecord*> distinct(m.begin(), m.end());
      EXPECT_EQ(distinct.size(), m.size()) << "a member twice";
      EXPECT_TRUE(seen.insert(distinct).second) << "two nodes with the same members";
      EXPECT_EQ(viewport_set_by_serial(viewport_set_serial(s), nullptr), s);
    }
  }
  ViewportRecord views_[4];
};

TEST_F(ViewportSetTest, TheSameSetBuiltInAnyOrderIsOneNode) {
  ViewportSet* abc = of({0, 1, 2});
  // These are the other five of the six orders of three members.
  const std::initializer_list<int> orders[] = {{0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) EXPECT_EQ(of(order), abc);
  EXPECT_EQ(of({0, 1}), of({1, 0}));
  EXPECT_NE(of({0, 1}), of({0, 2}));
  EXPECT_EQ(members(abc), (std::vector<ViewportRecord*>{&views_[0], &views_[1], &views_[2]}));
  expectChainConsistent();
}

TEST_F(ViewportSetTest, AddingAMemberOrRemovingAStrangerChangesNothing) {
  ViewportSet* ab = of({0, 1});
  EXPECT_EQ(viewport_set_add(ab, &views_[1]), ab);
  EXPECT_EQ(viewport_set_remove(ab, &views_[3]), ab);
  EXPECT_EQ(viewport_set_remove(nullptr, &views_[0]), nullptr);
  EXPECT_EQ(viewport_set_add(ab, nullptr), ab);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(ViewportSetTest, RemovingFindsTheExistingSmallerSet) {
  ViewportSet* a = of({0});
  ViewportSet* ab = of({0, 1});
  ViewportSet* abc = of({0, 1, 2});
  EXPECT_EQ(viewport_set_remove(abc, &views_[2]), ab);
  EXPECT_EQ(viewport_set_remove(ab, &views_[1]), a);
  // {0, 2} has not been built before, since the earlier calls only produced {0}, {0, 1} and {0, 1,
  // 2}, so this adds a node. Building 2 then 0 afterwards must find it.
  ViewportSet* ac = viewport_set_remove(abc, &views_[1]);
  EXPECT_EQ(members(ac), (std::vector<ViewportRecord*>{&views_[0], &views_[2]}));
  EXPECT_EQ(of({2, 0}), ac);
  expectChainConsistent();
}

TEST_F(ViewportSetTest, LosingTheLastMemberGivesOneEmptyNode) {
  ViewportSet* a = of({0});
  // Removing the last member gives a real node with count 0, not null. That node is shared,
  // whichever member was lost, and adding to it leads back to the existing {0}.
  ViewportSet* none = viewport_set_remove(a, &views_[0]);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(viewport_set_remove(of({1}), &views_[1]), none);
  EXPECT_EQ(viewport_set_add(none, &views_[0]), a);
  EXPECT_EQ(viewport_set_contains(none, &views_[0]), 0);
  EXPECT_EQ(viewport_set_contains(nullptr, &views_[0]), 0);
  expectChainConsistent();
}

TEST_F(ViewportSetTest, DifferenceRemovesTheOtherSetsMembers) {
  ViewportSet* abc = of({0, 1, 2});
  ViewportSet* bd = of({1, 3});
  // A set minus itself is null, yet {1} minus {1, 3} below is the node with count 0, so callers
  // must treat both results as empty.
  EXPECT_EQ(viewport_set_difference(abc, abc), nullptr);
  EXPECT_EQ(viewport_set_difference(abc, nullptr), abc);
  EXPECT_EQ(viewport_set_difference(nullptr, abc), nullptr);
  // View 3 is not in the first set and is ignored; only view 1 is taken out.
  EXPECT_EQ(viewport_set_difference(abc, bd), of({0, 2}));
  ViewportSet* empty = viewport_set_difference(of({1}), bd);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
}

TEST_F(ViewportSetTest, SetsOfTheViewChainsRestoreTheCurrentViewport) {
  EXPECT_EQ(viewport_set_of_all_views(), of({0, 1, 2, 3}));
  EXPECT_EQ(g_current_viewport, &views_[2]);
  EXPECT_EQ(viewport_set_of_current_view(), of({2}));
  EXPECT_EQ(viewport_set_of_work_list(), nullptr);  // no work list yet

  // The set is first built as 3 then 1, and the work list follows that order: 3 heads it, then 1,
  // then null.
  set_work_list_from_set(of({3, 1}));
  EXPECT_EQ(g_viewport_work_list, &views_[3]);
  EXPECT_EQ(views_[3].next_work, &views_[1]);
  EXPECT_EQ(views_[1].next_work, nullptr);
  EXPECT_EQ(viewport_set_of_work_list(), of({1, 3}));
  EXPECT_EQ(g_current_viewport, &views_[2]);

  set_work_list_from_set(nullptr);  // leaves it as it was
  EXPECT_EQ(g_viewport_work_list, &views_[3]);
  // Unlike null, the empty node is a real request for no views and clears the work list.
  set_work_list_from_set(viewport_set_remove(of({0}), &views_[0]));
  EXPECT_EQ(g_viewport_work_list, nullptr);
}

TEST_F(ViewportSetTest, AViewChainThatLoopsEndsTheWalk) {
  views_[3].next_viewport = &views_[0];  // a broken chain
  // The walk stops on coming back to view 0, still yields the four views, and reports the loop
  // once.
  EXPECT_EQ(viewport_set_of_all_views(), of({0, 1, 2, 3}));
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_current_viewport, &views_[2]);
}

TEST_F(ViewportSetTest, FreeingForgetsEverySetAndItsSerial) {
  ViewportSet* ab = of({0, 1});
  // Taken before the sets are freed, because ab dangles afterwards and only the number can still
  // be looked up.
  std::uint32_t serial = viewport_set_serial(ab);
  free_viewport_sets();
  EXPECT_EQ(g_viewport_sets, nullptr);
  // Starts at 1 so that the 0 written for an unknown serial is visible. Both lookups return null,
  // so only this flag separates a stale serial from the empty set.
  int valid = 1;
  EXPECT_EQ(viewport_set_by_serial(serial, &valid), nullptr);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(viewport_set_by_serial(0, &valid), nullptr);
  EXPECT_EQ(valid, 1);  // 0 is the empty set
  ViewportSet* again = of({0, 1});
  EXPECT_EQ(again->count, 2);
  expectChainConsistent();
}

TEST_F(ViewportSetTest, FreeingWhileASelectionHoldsSetsIsReported) {
  open_temp_list(&g_current_selection);
  IdEntry entity;
  temp_list_append(&g_current_selection, ObjectId(&entity), of({0}), nullptr, 0);
  // The report does not stop the freeing: the chain is gone afterwards even though the selection
  // still refers to {0}.
  free_viewport_sets();
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_viewport_sets, nullptr);
  // The selection's entry now names a set that no longer exists: read back as none, reported.
  TempListEntry e;
  ASSERT_EQ(temp_list_read_at(&g_current_selection, 0, &e), 0);
  EXPECT_EQ(e.highlight, nullptr);
  // One again rather than two, because expectReports covers only the reports since its previous
  // call.
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery
