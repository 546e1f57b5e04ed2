#include "foundation/disk_list.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/viewport_record.h"
#include "foundation/linked_lists.h"
#include "model/objects/id_resolution.h"
#include "platform/path_services.h"
#include "platform/work_dir.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::TraceryTest;

// What the display hooks were asked to do.
struct DisplayCall {
  char op;  // 'r' redraw, 'e' erase, 'h' highlight everywhere, 'v' highlight in views, 'u' un-highlight
  ObjectId id;
  ViewportSet* views;
};
std::vector<DisplayCall> g_calls;
ViewportSet* g_highlight_result = nullptr;

const TempListDisplayHooks kRecordingHooks{
    [](ObjectId id) { g_calls.push_back({'r', id, nullptr}); },
    [](ObjectId id) { g_calls.push_back({'e', id, nullptr}); },
    [](ObjectId id) {
      g_calls.push_back({'h', id, nullptr});
      return g_highlight_result;
    },
    [](ObjectId id, ViewportSet* views, int) { g_calls.push_back({'v', id, views}); },
    [](ObjectId id, ViewportSet* views) { g_calls.push_back({'u', id, views}); },
};

std::vector<std::string> g_output;
void capture_output(const char* text) { g_output.emplace_back(text); }

class DiskListTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_viewport_record_state();
    reset_linked_lists_state();
    reset_disk_list_state();
    for (int i = 0; i < 3; ++i) views_[i] = ViewportRecord{};
    views_[0].next_viewport = &views_[1];
    views_[1].next_viewport = &views_[2];
    g_viewport_list = &views_[0];
    g_current_viewport = &views_[0];
    ids_.assign(1200, IdEntry{});
    g_calls.clear();
    g_highlight_result = nullptr;
    g_output.clear();
    set_temp_list_display_hooks(&kRecordingHooks);
  }
  void TearDown() override {
    for (TempList* list : {&a_, &b_, &c_, &journal_}) close_temp_list(list);
    set_output_sink(nullptr);
    reset_selection_filters_state();
    reset_object_selection_state();
    reset_disk_list_state();
    reset_linked_lists_state();
    reset_viewport_record_state();
    TraceryTest::TearDown();
  }

  ObjectId id(int n) { return ObjectId(&ids_[static_cast<size_t>(n)]); }
  int number(ObjectId id) const { return id.isNull() ? -1 : static_cast<int>(id.entry() - ids_.data()); }
  ViewportSet* views(std::initializer_list<int> members) {
    ViewportSet* set = nullptr;
    for (int m : members) set = viewport_set_add(set, &views_[m]);
    return set;
  }
  TempListEntry entry(int n, ReferenceNode* reference = nullptr, ViewportSet* highlight = nullptr, int value = 0) {
    TempListEntry e;
    e.id = id(n);
    e.reference = reference;
    e.highlight = highlight;
    e.value = value;
    return e;
  }
  void fill(TempList* list, const std::vector<int>& numbers) {
    for (int n : numbers) ASSERT_GE(temp_list_append(list, id(n), nullptr, nullptr, 0), 0);
  }
  void fillRange(TempList* list, int count) {
    for (int n = 0; n < count; ++n) ASSERT_EQ(temp_list_append_raw(list, entry(n, nullptr, nullptr, n * 3)), n);
  }
  // The entity numbers of the live entries, in order, read sequentially.
  std::vector<int> live(TempList* list) {
    std::vector<int> out;
    if (rewind_temp_list(list) != 0) return out;
    TempListEntry e;
    while (next_temp_list_entry(list, &e) == 0) out.push_back(number(e.id));
    return out;
  }
  std::string fileOf(TempList* list) {
    char name[300];
    stream_file_name(list->stream, name, sizeof name);
    return name;
  }
  std::vector<unsigned char> fileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
      std::fclose(f);
    }
    return bytes;
  }

  ViewportRecord views_[3];
  std::vector<IdEntry> ids_;
  TempList a_, b_, c_, journal_;
};

// ---- Appending, reading, deleting --------------------------------------------------------

TEST_F(DiskListTest, AppendedEntriesReadBackAcrossBlocks) {
  open_temp_list(&a_);
  const int n = 3 * kTempListBlockEntries + 17;
  fillRange(&a_, n);
  EXPECT_EQ(a_.count, n);
  EXPECT_EQ(temp_list_live_count(&a_), n);
  for (int i : {0, 1, kTempListBlockEntries - 1, kTempListBlockEntries, n - 1, 5, 2 * kTempListBlockEntries + 3}) {
    TempListEntry e;
    ASSERT_EQ(temp_list_nth(&a_, &e, i), i);
    EXPECT_EQ(number(e.id), i);
    EXPECT_EQ(e.value, i * 3);
    ASSERT_EQ(temp_list_read_at(&a_, i, &e), 0);
    EXPECT_EQ(number(e.id), i);
  }
  TempListEntry e;
  EXPECT_EQ(temp_list_nth(&a_, &e, n), -1);
  EXPECT_EQ(temp_list_nth(&a_, &e, -1), -1);
  EXPECT_EQ(temp_list_read_at(&a_, n, &e), -1);
  EXPECT_EQ(temp_list_is_empty(&a_), 0);
}

// Appends that fill blocks one after another, mixed with reads and writes of earlier blocks
// (which move the file and fill the buffer from it): every entry reads back as written.
TEST_F(DiskListTest, AppendsBetweenReadsAndWritesOfEarlierBlocksLandInPlace) {
  open_temp_list(&a_);
  const int n = 5 * kTempListBlockEntries + 9;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(temp_list_append_raw(&a_, entry(i % 1100, nullptr, nullptr, i)), i);
    TempListEntry e;
    if (i % 300 == 299) {
      ASSERT_EQ(temp_list_read_at(&a_, i / 3, &e), 0);
    }
    if (i % 500 == 499) {
      ASSERT_EQ(temp_list_write_at(&a_, i / 7, entry((i / 7) % 1100, nullptr, nullptr, -(i / 7))), 0);
    }
  }
  // A second list with its own file, filled in turns with the first.
  open_temp_list(&b_);
  for (int i = 0; i < 3 * kTempListBlockEntries; ++i) {
    ASSERT_EQ(temp_list_append_raw(&b_, entry(i % 1100, nullptr, nullptr, i)), i);
    ASSERT_EQ(temp_list_append_raw(&a_, entry((n + i) % 1100, nullptr, nullptr, n + i)), n + i);
  }
  std::vector<bool> rewritten(static_cast<size_t>(n), false);
  for (int i = 499; i < n; i += 500) rewritten[static_cast<size_t>(i / 7)] = true;
  for (int i = 0; i < n + 3 * kTempListBlockEntries; ++i) {
    TempListEntry e;
    ASSERT_EQ(temp_list_read_at(&a_, i, &e), 0) << i;
    EXPECT_EQ(number(e.id), i % 1100) << i;
    EXPECT_EQ(e.value, i < n && rewritten[static_cast<size_t>(i)] ? -i : i) << i;
  }
  for (int i = 0; i < 3 * kTempListBlockEntries; ++i) {
    TempListEntry e;
    ASSERT_EQ(temp_list_read_at(&b_, i, &e), 0) << i;
    EXPECT_EQ(number(e.id), i % 1100) << i;
    EXPECT_EQ(e.value, i) << i;
  }
}

// The logged append puts the same entry into both lists, each counting and finding it as a
// plain append would.
TEST_F(DiskListTest, LoggedAppendsGoToTheListAndItsLog) {
  open_temp_list(&a_);
  open_temp_list(&journal_);
  ASSERT_EQ(temp_list_append_raw(&journal_, temp_list_marker_entry(kJournalGroupEnd)), 0);
  ViewportSet* shown = views({0});
  ReferenceNode* reference = new_reference(9);
  const int n = kTempListBlockEntries + 3;
  for (int i = 0; i < n; ++i) ASSERT_EQ(temp_list_append_logged(&a_, &journal_, id(i), shown, reference, 0), i);
  EXPECT_EQ(reference_count(reference), 1 + 2 * n);  // each list holds a use per entry
  release_reference(reference);
  EXPECT_EQ(temp_list_live_count(&a_), n);
  EXPECT_EQ(journal_.count, n + 1);
  for (int i : {0, 7, n - 1}) {
    EXPECT_EQ(temp_list_contains(&a_, entry(i, reference, shown)), 1) << i;
    TempListEntry in_list, in_log;
    ASSERT_EQ(temp_list_read_at(&a_, i, &in_list), 0);
    ASSERT_EQ(temp_list_read_at(&journal_, i + 1, &in_log), 0);
    EXPECT_EQ(number(in_list.id), i);
    EXPECT_EQ(number(in_log.id), i);
    EXPECT_EQ(in_list.reference, reference);
    EXPECT_EQ(in_log.reference, reference);
    EXPECT_EQ(in_log.highlight, shown);
  }
  EXPECT_EQ(temp_list_contains(&a_, entry(n)), 0);
  EXPECT_EQ(temp_list_append_logged(&a_, nullptr, id(n), nullptr, nullptr, 0), -1);
  EXPECT_EQ(a_.count, n);
}

TEST_F(DiskListTest, RoomMadeBeforeAppendsKeepsTheCountsAndLookUps) {
  open_temp_list(&a_);
  fill(&a_, {3, 4});
  temp_list_reserve(&a_, 1000);
  temp_list_reserve(&b_, 10);  // a list without a file is left alone
  EXPECT_EQ(temp_list_has_no_stream(&b_), 1);
  EXPECT_EQ(live(&a_), (std::vector<int>{3, 4}));
  for (int n = 5; n < 1100; ++n) ASSERT_GE(temp_list_append(&a_, id(n), nullptr, nullptr, 0), 0);
  EXPECT_EQ(temp_list_live_count(&a_), 1097);
  for (int n : {3, 4, 500, 1099}) EXPECT_EQ(temp_list_contains(&a_, entry(n)), 1) << n;
  for (int n : {0, 2, 1100}) EXPECT_EQ(temp_list_contains(&a_, entry(n)), 0) << n;
  ASSERT_EQ(temp_list_delete_at(&a_, 1, 0), 0);
  EXPECT_EQ(temp_list_contains(&a_, entry(4)), 0);
  EXPECT_EQ(temp_list_live_count(&a_), 1096);
}

struct DeletionCase {
  int count;
  std::vector<int> deleted;  // file indices, in order
  int count_after;
  int first_free_after;
};

TEST_F(DiskListTest, DeletionLeavesHolesThatEveryWalkSkips) {
  const DeletionCase cases[] = {
      {5, {4}, 4, -1},       // the last entry: the count shrinks
      {5, {2}, 5, 2},        // inside: a hole
      {5, {3, 1}, 5, 1},     // first free goes down
      {5, {1, 3}, 5, 1},     // and not up
      {5, {3, 4}, 4, 3},     // a hole, then the last entry
      {300, {10, 299, 290}, 299, 10},
      {3, {0, 1, 2}, 2, 0},  // holes only
  };
  for (const DeletionCase& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", first deletion " + std::to_string(c.deleted[0]));
    open_temp_list(&a_);
    fillRange(&a_, c.count);
    std::vector<int> expected;
    for (int i = 0; i < c.count; ++i)
      if (std::find(c.deleted.begin(), c.deleted.end(), i) == c.deleted.end()) expected.push_back(i);
    for (int index : c.deleted) ASSERT_EQ(temp_list_delete_at(&a_, index, 0), 0);
    EXPECT_EQ(a_.count, c.count_after);
    EXPECT_EQ(a_.first_free, c.first_free_after);
    EXPECT_EQ(temp_list_live_count(&a_), static_cast<int>(expected.size()));
    EXPECT_EQ(temp_list_is_empty(&a_), expected.empty() ? 1 : 0);
    EXPECT_EQ(live(&a_), expected);
    std::vector<int> by_nth, forwards, backwards;
    TempListEntry e;
    for (int n = 0; temp_list_nth(&a_, &e, n) >= 0; ++n) by_nth.push_back(number(e.id));
    for (int i = -1; temp_list_step_next(&a_, &i, &e) == 0;) forwards.push_back(i);
    for (int i = -1; temp_list_step_prev(&a_, &i, &e) == 0;) backwards.insert(backwards.begin(), i);
    EXPECT_EQ(by_nth, expected);
    EXPECT_EQ(forwards, expected);
    EXPECT_EQ(backwards, expected);
    close_temp_list(&a_);
  }
}

TEST_F(DiskListTest, DeletingOutOfRangeOrTwiceChangesNothing) {
  open_temp_list(&a_);
  fillRange(&a_, 3);
  EXPECT_EQ(temp_list_delete_at(&a_, 3, 0), -1);
  EXPECT_EQ(temp_list_delete_at(&a_, -1, 0), -1);
  expectReports(ReportKind::Assertion, 2);
  ASSERT_EQ(temp_list_delete_at(&a_, 1, 0), 0);
  EXPECT_EQ(temp_list_delete_at(&a_, 1, 0), -1);
  EXPECT_EQ(live(&a_), (std::vector<int>{0, 2}));
  EXPECT_EQ(temp_list_write_at(&a_, 5, entry(1)), -1);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(DiskListTest, AppendingToADeletedEntryOrWritingOneLowersFirstFree) {
  open_temp_list(&a_);
  fillRange(&a_, 4);
  ASSERT_EQ(temp_list_write_at(&a_, 2, TempListEntry{}), 0);
  EXPECT_EQ(a_.first_free, 2);
  EXPECT_EQ(temp_list_append_raw(&a_, TempListEntry{}), 4);
  EXPECT_EQ(a_.first_free, 2);
  ASSERT_EQ(temp_list_write_at(&a_, 0, TempListEntry{}), 0);
  EXPECT_EQ(a_.first_free, 0);
  EXPECT_EQ(live(&a_), (std::vector<int>{1, 3}));
  TempListEntry e;
  EXPECT_EQ(temp_list_nth(&a_, &e, 1), 3);
}

TEST_F(DiskListTest, ClearingEmptiesAndReleases) {
  open_temp_list(&a_);
  ReferenceNode* ref = new_reference(9);
  temp_list_append(&a_, id(1), views({1}), ref, 0);
  temp_list_append(&a_, id(2), nullptr, nullptr, 0);
  a_.unique = 0;
  EXPECT_EQ(reference_count(ref), 2);
  clear_temp_list(&a_, 1);
  EXPECT_EQ(reference_count(ref), 1);
  EXPECT_EQ(a_.count, 0);
  EXPECT_EQ(a_.unique, 1);
  EXPECT_EQ(a_.first_free, -1);
  EXPECT_EQ(temp_list_is_empty(&a_), 1);
  ASSERT_EQ(g_calls.size(), 1u);  // only the entry highlighted somewhere
  EXPECT_EQ(g_calls[0].op, 'u');
  EXPECT_EQ(g_calls[0].views, views({1}));
  release_reference(ref);
  fill(&a_, {7});
  EXPECT_EQ(live(&a_), (std::vector<int>{7}));
}

TEST_F(DiskListTest, AClosedListHasNoFileToClear) {
  EXPECT_EQ(temp_list_has_no_stream(&a_), 1);
  EXPECT_EQ(temp_list_is_empty(&a_), 1);
  EXPECT_EQ(rewind_temp_list(&a_), -1);
  EXPECT_THROW(clear_temp_list(&a_, 0), FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
  EXPECT_THROW(temp_list_append(&a_, id(1), nullptr, nullptr, 0), FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
}

TEST_F(DiskListTest, MovingHandsOverTheFile) {
  open_temp_list(&a_);
  fill(&a_, {1, 2});
  Stream* file = a_.stream;
  temp_list_move(&b_, &a_);
  EXPECT_EQ(temp_list_has_no_stream(&a_), 1);
  EXPECT_EQ(b_.stream, file);
  EXPECT_EQ(live(&b_), (std::vector<int>{1, 2}));
}

// ---- Equality, uniqueness and the set operations -----------------------------------------

TEST_F(DiskListTest, OnlyNestedReferencesTellSelectionsOfOneEntityApart) {
  NestingPair outer[] = {{id(100), id(101)}, {id(102), id(103)}};
  NestingPair other[] = {{id(100), id(101)}, {id(104), id(105)}};
  PairArray path_a{2, outer};
  PairArray path_b{2, other};
  ReferenceNode* plain = new_reference(9);
  ReferenceNode* plain2 = new_reference(10);
  ReferenceNode* nested_a = nested_reference(plain, &path_a);
  ReferenceNode* nested_a2 = nested_reference(plain2, &path_a);
  ReferenceNode* nested_b = nested_reference(plain, &path_b);
  struct Case {
    TempListEntry a, b;
    int equal;
  };
  const Case cases[] = {
      {entry(1), entry(2), 0},
      {entry(1), entry(1), 1},
      {entry(1, plain), entry(1), 1},
      {entry(1), entry(1, plain), 1},
      {entry(1, plain), entry(1, plain2), 1},
      {entry(1, nested_a), entry(1), 0},
      {entry(1), entry(1, nested_a), 0},
      {entry(1, nested_a), entry(1, plain), 0},
      {entry(1, nested_a), entry(1, nested_a2), 1},  // equal paths
      {entry(1, nested_a), entry(1, nested_b), 0},
      {entry(1, nested_a), entry(1, nested_a), 1},
      {entry(1, nested_a), entry(2, nested_a), 0},
      {temp_list_marker_entry(3), temp_list_marker_entry(3), 1},
      {temp_list_marker_entry(3), temp_list_marker_entry(4), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(temp_list_entries_equal(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
  for (ReferenceNode* r : {nested_a, nested_a2, nested_b, plain, plain2}) release_reference(r);
  EXPECT_EQ(live_reference_count(), 0);
}

TEST_F(DiskListTest, AUniqueListReportsAnEqualAppend) {
  open_temp_list(&a_);
  NestingPair pairs[] = {{id(100), id(101)}, {id(102), id(103)}};
  PairArray path{2, pairs};
  ReferenceNode* nested = nested_reference(nullptr, &path);
  fill(&a_, {1, 2});
  EXPECT_EQ(temp_list_append(&a_, id(1), nullptr, nested, 0), 2);  // told apart: fine
  EXPECT_EQ(pendingReports(), 0u);
  temp_list_append(&a_, id(2), nullptr, nullptr, 0);
  expectReports(ReportKind::Assertion, 1);
  release_reference(nested);
}

TEST_F(DiskListTest, FindOrAddMatchesThePlainEntryOfAnEntity) {
  open_temp_list(&a_);
  NestingPair pairs[] = {{id(100), id(101)}, {id(102), id(103)}};
  PairArray path{2, pairs};
  ReferenceNode* nested = nested_reference(nullptr, &path);
  ViewportSet* in_a = views({0});
  temp_list_append(&a_, id(1), in_a, nested, 0);
  temp_list_append(&a_, id(2), in_a, nullptr, 0);
  EXPECT_EQ(temp_list_find_or_add(&a_, id(2), in_a, 1), 1);
  EXPECT_EQ(temp_list_find_or_add(&a_, id(1), in_a, 1), 2);  // the nested one does not count
  EXPECT_EQ(temp_list_find_or_add(&a_, id(3), nullptr, 1), 3);
  ASSERT_EQ(g_calls.size(), 1u);  // drawn once: the new entry with a node
  EXPECT_EQ(g_calls[0].op, 'v');
  EXPECT_EQ(number(g_calls[0].id), 1);
  EXPECT_EQ(temp_list_find_or_add(&a_, id(2), views({1}), 0), 1);  // found with another node
  expectReports(ReportKind::Assertion, 1);
  release_reference(nested);
}

TEST_F(DiskListTest, RemoveTakesTheLastEqualEntry) {
  open_temp_list(&a_);
  fill(&a_, {1, 2, 3});
  EXPECT_EQ(temp_list_remove(&a_, entry(2), 0), 1);
  EXPECT_EQ(temp_list_remove(&a_, entry(2), 0), -1);
  EXPECT_EQ(live(&a_), (std::vector<int>{1, 3}));
  EXPECT_EQ(temp_list_contains(&a_, entry(3)), 1);
  EXPECT_EQ(temp_list_contains(&a_, entry(2)), 0);
  EXPECT_EQ(temp_list_find(&a_, entry(3)), 2);
}

TEST_F(DiskListTest, UnionAndDifferenceWhereverTheResultGoes) {
  struct Case {
    std::vector<int> first, second, united, difference;
  };
  const Case cases[] = {
      {{1, 2, 3}, {3, 4, 1, 5}, {1, 2, 3, 4, 5}, {2}},
      {{1, 2}, {}, {1, 2}, {1, 2}},
      {{}, {4, 5}, {4, 5}, {}},
      {{1, 2}, {1, 2}, {1, 2}, {}},
  };
  enum Target { kSeparate, kIntoFirst, kIntoSecond };
  for (const Case& c : cases)
    for (Target target : {kSeparate, kIntoFirst, kIntoSecond})
      for (int unite : {1, 0}) {
        SCOPED_TRACE("target " + std::to_string(target) + (unite ? " union" : " difference"));
        open_temp_list(&a_);
        open_temp_list(&b_);
        fill(&a_, c.first);
        fill(&b_, c.second);
        TempList* result = target == kSeparate ? &c_ : target == kIntoFirst ? &a_ : &b_;
        if (unite) temp_list_union(result, &a_, &b_);
        else temp_list_difference(result, &a_, &b_);
        EXPECT_EQ(live(result), unite ? c.united : c.difference);
        if (target != kIntoFirst) {
          EXPECT_EQ(live(&a_), c.first);
        }
        if (target != kIntoSecond) {
          EXPECT_EQ(live(&b_), c.second);
        }
        for (TempList* l : {&a_, &b_, &c_}) close_temp_list(l);
      }
}

TEST_F(DiskListTest, UnionOverManyEntriesMatchesASimpleMerge) {
  open_temp_list(&a_);
  open_temp_list(&b_);
  std::vector<int> expected;
  for (int n = 0; n < 900; n += 2) {
    temp_list_append(&a_, id(n), nullptr, nullptr, 0);
    expected.push_back(n);
  }
  for (int n = 0; n < 900; n += 3) {
    temp_list_append(&b_, id(n), nullptr, nullptr, 0);
    if (n % 2) expected.push_back(n);
  }
  temp_list_union(&c_, &a_, &b_);
  EXPECT_EQ(live(&c_), expected);
  temp_list_difference(&c_, &c_, &a_);
  std::vector<int> odd_thirds;
  for (int n = 3; n < 900; n += 6) odd_thirds.push_back(n);
  EXPECT_EQ(live(&c_), odd_thirds);
}

TEST_F(DiskListTest, CopiesRetainReferencesAndMayDropHighlights) {
  open_temp_list(&a_);
  ReferenceNode* ref = new_reference(10);
  ViewportSet* shown = views({0, 1});
  for (int n = 0; n < kTempListBlockEntries + 5; ++n) temp_list_append(&a_, id(n), shown, n % 2 ? ref : nullptr, 0);
  temp_list_delete_at(&a_, 3, 0);
  int with_ref = reference_count(ref);
  copy_temp_list(&b_, &a_);
  copy_temp_list_unhighlighted(&c_, &a_);
  EXPECT_EQ(reference_count(ref), 1 + 3 * (with_ref - 1));
  EXPECT_EQ(live(&b_), live(&a_));
  EXPECT_EQ(live(&c_), live(&a_));
  EXPECT_EQ(b_.first_free, 3);
  TempListEntry e;
  ASSERT_GE(temp_list_nth(&b_, &e, 200), 0);
  EXPECT_EQ(e.highlight, shown);
  ASSERT_GE(temp_list_nth(&c_, &e, 200), 0);
  EXPECT_EQ(e.highlight, nullptr);
  close_temp_list(&b_);
  close_temp_list(&c_);
  EXPECT_EQ(reference_count(ref), with_ref);
  close_temp_list(&a_);
  EXPECT_EQ(reference_count(ref), 1);
  release_reference(ref);
}

TEST_F(DiskListTest, MakeUniqueKeepsTheFirstOfEachEqualRun) {
  open_temp_list(&a_);
  a_.unique = 0;
  ReferenceNode* ref = new_reference(9);
  for (int n : {1, 2, 1, 3, 2, 1}) temp_list_append(&a_, id(n), nullptr, ref, 0);
  EXPECT_EQ(reference_count(ref), 7);
  temp_list_make_unique(&a_);
  EXPECT_EQ(a_.unique, 1);
  EXPECT_EQ(live(&a_), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(reference_count(ref), 4);
  close_temp_list(&a_);
  EXPECT_EQ(reference_count(ref), 1);
  release_reference(ref);
}

// ---- Files -------------------------------------------------------------------------------

TEST_F(DiskListTest, ListFilesAreRecycledThroughTwoSpareSlots) {
  open_temp_list(&a_);
  open_temp_list(&b_);
  open_temp_list(&c_);
  Stream* first = a_.stream;
  Stream* second = b_.stream;
  std::string third_file = fileOf(&c_);
  for (TempList* l : {&a_, &b_, &c_}) fillRange(l, kTempListBlockEntries + 1);  // a block in the file
  close_temp_list(&a_);
  close_temp_list(&b_);
  close_temp_list(&c_);  // both slots full: closed and removed
  EXPECT_NE(access(third_file.c_str(), F_OK), 0);

  open_temp_list(&a_);
  EXPECT_EQ(a_.stream, first);
  struct stat st{};
  ASSERT_EQ(stat(fileOf(&a_).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);  // emptied for reuse
  EXPECT_EQ(live(&a_), std::vector<int>{});
  open_temp_list(&b_);
  EXPECT_EQ(b_.stream, second);
  open_temp_list(&c_);
  EXPECT_NE(c_.stream, first);
  EXPECT_NE(c_.stream, second);
}

TEST_F(DiskListTest, ListFilesArePrivateAndGoAway) {
  open_temp_list(&a_);
  std::string path = fileOf(&a_);
  const char* work = private_work_dir();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(path.rfind(std::string(work) + "/", 0), 0u) << path;
  struct stat st{};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  close_temp_list(&a_);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);  // a spare now
  close_spare_temp_lists();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(DiskListTest, EntriesAreStoredAsLittleEndianTableIndices) {
  open_temp_list(&a_);
  ReferenceNode* ref = new_reference(10);
  ViewportSet* shown = views({2});
  TempListEntry first = entry(5, ref, shown, 0x01020304);
  temp_list_append_raw(&a_, first);
  temp_list_append_raw(&a_, entry(6));
  for (int n = 0; n < kTempListBlockEntries; ++n) temp_list_append_raw(&a_, entry(10 + n));  // the first block is written
  std::vector<unsigned char> bytes = fileBytes(fileOf(&a_));
  ASSERT_GE(bytes.size(), 32u);
  auto word = [&](size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(word(0), viewport_set_serial(shown));
  EXPECT_GE(word(4), 7u);
  EXPECT_NE(word(4), word(20));  // two entities, two keys
  EXPECT_NE(word(8), 0u);
  EXPECT_EQ(word(24), 0u);       // no reference
  EXPECT_EQ(bytes[12], 0x04);
  EXPECT_EQ(bytes[15], 0x01);
  TempListEntry back;
  ASSERT_EQ(temp_list_read_at(&a_, 0, &back), 0);
  EXPECT_EQ(back.id, id(5));
  EXPECT_EQ(back.reference, ref);
  EXPECT_EQ(back.highlight, shown);
  EXPECT_EQ(back.value, 0x01020304);
  close_temp_list(&a_);
  release_reference(ref);
}

TEST_F(DiskListTest, AChangedFileCannotNameAnAddress) {
  open_temp_list(&a_);
  // Entry 0's block is in the file, not in memory: more blocks came after it than the list keeps.
  fillRange(&a_, (kTempListCachedBlocks + 2) * kTempListBlockEntries);
  std::string path = fileOf(&a_);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  const unsigned char garbage[16] = {0xF0, 0xFF, 0xFF, 0x7F, 0xF0, 0xFF, 0xFF, 0x7F,
                                     0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
  ASSERT_EQ(std::fwrite(garbage, 1, 16, f), 16u);
  std::fclose(f);
  TempListEntry e;
  ASSERT_EQ(temp_list_read_at(&a_, 0, &e), 0);
  expectReports(ReportKind::Assertion, 3);  // set, entity and reference each named nothing
  EXPECT_EQ(e.highlight, nullptr);
  EXPECT_TRUE(e.id.isNull());
  EXPECT_EQ(e.reference, nullptr);
  EXPECT_EQ(e.value, 1);
}

Stream* open_full_device() { return stream_open("/dev/full", "w+b"); }

TEST_F(DiskListTest, AFullDiskStopsTheAppendAndKeepsTheList) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  set_temp_list_stream_maker(open_full_device);
  open_temp_list(&a_);
  fillRange(&a_, kTempListBlockEntries);
  try {
    temp_list_append_raw(&a_, entry(999));
    ADD_FAILURE() << "the append went through";
  } catch (const FatalErrorThrown& error) {
    EXPECT_NE(std::string(error.what()).find("(4)"), std::string::npos) << error.what();
  }
  expectReports(ReportKind::Fatal, 1);
  EXPECT_EQ(a_.count, kTempListBlockEntries);
  EXPECT_EQ(temp_list_live_count(&a_), kTempListBlockEntries);
  TempListEntry e;
  ASSERT_EQ(temp_list_nth(&a_, &e, kTempListBlockEntries - 1), kTempListBlockEntries - 1);
  EXPECT_EQ(number(e.id), kTempListBlockEntries - 1);
  close_temp_list(&a_);
  set_temp_list_stream_maker(nullptr);
  open_temp_list(&a_);
  EXPECT_NE(fileOf(&a_), "/dev/full");  // a failed file is not recycled
}

// Reads in any order, between writes of the same and of neighbouring blocks, give what was
// last written: blocks read one after another follow the stream without moving it, and any
// write in between makes the next read find its place again.
TEST_F(DiskListTest, ReadsInAnyOrderBetweenWritesGiveTheLastWrittenEntries) {
  open_temp_list(&a_);
  const int n = 5 * kTempListBlockEntries + 30;
  std::vector<int> model(static_cast<size_t>(n));
  auto append = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      ASSERT_EQ(temp_list_append_raw(&a_, entry(i % 1100, nullptr, nullptr, i)), i);
      model[static_cast<size_t>(i)] = i;
    }
  };
  auto write = [&](int index, int value) {
    ASSERT_EQ(temp_list_write_at(&a_, index, entry(index % 1100, nullptr, nullptr, value)), 0);
    model[static_cast<size_t>(index)] = value;
  };
  auto check = [&](int index) {
    TempListEntry e;
    ASSERT_EQ(temp_list_read_at(&a_, index, &e), 0) << index;
    EXPECT_EQ(e.value, model[static_cast<size_t>(index)]) << index;
    EXPECT_EQ(number(e.id), index % 1100) << index;
  };
  auto forward = [&] {
    for (int i = 0; i < n; ++i) check(i);
  };
  const int b = kTempListBlockEntries;
  // An append into a new block between reads of two blocks in turn: the write of the new block
  // when the second is read moves the stream.
  append(0, 2 * b);
  check(0);
  append(2 * b, 2 * b + 1);
  check(b);
  check(2 * b);
  append(2 * b + 1, n);
  forward();
  for (int i = n - 1; i >= 0; i -= 37) check(i);  // backwards, a block at a time
  // A write into the block after the one just read, then reads of both and onwards.
  check(b - 1);
  write(b + 3, -1);
  check(b - 1);
  check(b + 3);
  check(2 * b);
  // A write into a block far behind, then a read of the block after the last read.
  check(3 * b);
  write(5, -2);
  check(4 * b);
  check(5);
  // Writes into every block while walking forwards.
  for (int i = 0; i < n; i += b / 2 + 1) {
    check(i);
    write(std::min(n - 1, i + b), -3 - i);
  }
  forward();
  // Deletions and a rewind walk: the walk skips the holes and reads the rest in order.
  ASSERT_EQ(temp_list_delete_at(&a_, 2 * b, 0), 0);
  ASSERT_EQ(temp_list_delete_at(&a_, n - 1, 0), 0);
  std::vector<int> walked, expected;
  ASSERT_EQ(rewind_temp_list(&a_), 0);
  TempListEntry e;
  while (next_temp_list_entry(&a_, &e) == 0) walked.push_back(e.value);
  for (int i = 0; i < n - 1; ++i)
    if (i != 2 * b) expected.push_back(model[static_cast<size_t>(i)]);
  EXPECT_EQ(walked, expected);
}

// Reads, writes, appends and deletions of the last entry, at random over many more blocks than
// the list keeps in memory, give what a plain array gives; clearing starts the list afresh.
TEST_F(DiskListTest, ScatteredChangesOverManyBlocksAgreeWithAnArray) {
  open_temp_list(&a_);
  std::vector<int> model;
  std::uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  const int blocks = 40;
  for (int step = 0; step < 30000; ++step) {
    const std::uint32_t pick = next() % 100;
    const int n = static_cast<int>(model.size());
    if (pick < 25 || n == 0) {  // appends, often a run of them
      const int run = pick < 5 ? static_cast<int>(next() % 300) : 1;
      for (int i = 0; i < run && static_cast<int>(model.size()) < blocks * kTempListBlockEntries; ++i) {
        const int value = static_cast<int>(next() % 100000);
        ASSERT_EQ(temp_list_append_raw(&a_, entry(value % 1100, nullptr, nullptr, value)), static_cast<int>(model.size()));
        model.push_back(value);
      }
    } else if (pick < 45) {  // a write anywhere
      const int index = static_cast<int>(next() % static_cast<std::uint32_t>(n));
      const int value = static_cast<int>(next() % 100000);
      ASSERT_EQ(temp_list_write_at(&a_, index, entry(value % 1100, nullptr, nullptr, value)), 0);
      model[static_cast<size_t>(index)] = value;
    } else if (pick < 52) {  // the last entries deleted: the list grows shorter
      const int drop = 1 + static_cast<int>(next() % 400);
      for (int i = 0; i < drop && !model.empty(); ++i) {
        ASSERT_EQ(temp_list_delete_at(&a_, static_cast<int>(model.size()) - 1, 0), 0);
        model.pop_back();
      }
    } else if (pick < 53) {
      clear_temp_list(&a_, 0);
      model.clear();
    } else {  // a read anywhere
      const int index = static_cast<int>(next() % static_cast<std::uint32_t>(n));
      TempListEntry e;
      ASSERT_EQ(temp_list_read_at(&a_, index, &e), 0) << step;
      ASSERT_EQ(e.value, model[static_cast<size_t>(index)]) << "step " << step << " index " << index;
      ASSERT_EQ(number(e.id), model[static_cast<size_t>(index)] % 1100);
    }
  }
  ASSERT_EQ(a_.count, static_cast<int>(model.size()));
  for (int i = 0; i < a_.count; ++i) {
    TempListEntry e;
    ASSERT_EQ(temp_list_read_at(&a_, i, &e), 0);
    ASSERT_EQ(e.value, model[static_cast<size_t>(i)]) << i;
  }
}

// Blocks read lately are taken again without reading the file; a read of the file that fails
// leaves the list readable as it was, and the next read of that block goes to the file again.
TEST_F(DiskListTest, BlocksReadLatelyComeBackWithoutAFileReadAndAFailedReadKeepsTheList) {
  open_temp_list(&a_);
  const int b = kTempListBlockEntries;
  // The blocks filled last stay in memory; blocks 0 to 7 are in the file only.
  fillRange(&a_, (kTempListCachedBlocks + 8) * b);
  auto value_at = [&](int index) {
    TempListEntry e;
    EXPECT_EQ(temp_list_read_at(&a_, index, &e), 0);
    return e.value;
  };
  for (int block = 0; block < 4; ++block) EXPECT_EQ(value_at(block * b + 1), (block * b + 1) * 3);
  clear_file_call_counts();
  for (int round = 0; round < 3; ++round)
    for (int block = 0; block < 4; ++block) EXPECT_EQ(value_at(block * b + round), (block * b + round) * 3);
  EXPECT_EQ(file_call_count(kFileCallRead), 0) << "four blocks alternate in memory";
  // A change to a block that then leaves the buffer is written, and comes back changed.
  ASSERT_EQ(temp_list_write_at(&a_, 2 * b + 5, entry(7, nullptr, nullptr, -5)), 0);
  EXPECT_EQ(value_at(0), 0);
  EXPECT_EQ(value_at(2 * b + 5), -5);
  EXPECT_EQ(value_at(2 * b + 6), (2 * b + 6) * 3);

  // Block 6 is neither in memory nor next in the file: the read's first file call fails.
  set_file_call_fault(kFileCallAny, 1, EIO);
  EXPECT_THROW(value_at(6 * b), FatalErrorThrown);
  expectReports(ReportKind::Fatal, 1);
  set_file_call_fault(kFileCallAny, 0, 0);
  for (int i = 0; i < 8 * b; i += 97) EXPECT_EQ(value_at(i), i == 2 * b + 5 ? -5 : i * 3) << i;
  clear_file_call_counts();
  EXPECT_EQ(value_at(6 * b + 2), (6 * b + 2) * 3);
}

// Blocks read back from the file beyond the list's own slots stay in memory while the shared
// budget lasts: a second scattered pass then reads nothing from the file, and changes made to
// such blocks come back. Over the budget the blocks are read again; a closed list gives its
// shared blocks back for the next list.
TEST_F(DiskListTest, BlocksReadBackStayInMemoryWithinTheSharedBudget) {
  const int b = kTempListBlockEntries;
  const int blocks = kTempListCachedBlocks + 12;
  auto value_at = [&](TempList* list, int index) {
    TempListEntry e;
    EXPECT_EQ(temp_list_read_at(list, index, &e), 0);
    return e.value;
  };
  // Every block once in a scattered order, checking each value read.
  auto scattered_pass = [&](TempList* list, int round) {
    for (int k = 0; k < blocks; ++k) {
      const int index = ((k * 5) % blocks) * b + (k + round) % b;  // 5 and 28 share no factor
      ASSERT_EQ(value_at(list, index), index == 3 * b + 9 ? -9 : index * 3) << index;
    }
  };
  const struct {
    int budget;
    bool second_pass_reads;
  } cases[] = {{kTempListSharedBlocks, false}, {blocks, false}, {4, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    g_temp_list_shared_blocks = c.budget;
    open_temp_list(&a_);
    fillRange(&a_, blocks * b);
    ASSERT_EQ(temp_list_write_at(&a_, 3 * b + 9, entry(9, nullptr, nullptr, -9)), 0);
    scattered_pass(&a_, 0);
    clear_file_call_counts();
    scattered_pass(&a_, 1);
    EXPECT_EQ(file_call_count(kFileCallAny) > 0, c.second_pass_reads);
    close_temp_list(&a_);
  }
  // The budget of four taken by one list and given back when it closes: the next list gets it.
  // Blocks 0 to 4 are in the file only; 0 to 3 read back take the shared blocks, so every other
  // block stays in memory too (without them they would push out four of the list's own).
  g_temp_list_shared_blocks = 4;
  for (TempList* list : {&a_, &b_}) {
    SCOPED_TRACE(list == &a_ ? "first list" : "second list");
    open_temp_list(list);
    fillRange(list, (kTempListCachedBlocks + 5) * b);
    for (int block = 0; block < 4; ++block) EXPECT_EQ(value_at(list, block * b), block * b * 3);
    clear_file_call_counts();
    for (int block = 0; block < kTempListCachedBlocks + 5; ++block)
      if (block != 4) {
        EXPECT_EQ(value_at(list, block * b + 1), (block * b + 1) * 3);
      }
    EXPECT_EQ(file_call_count(kFileCallAny), 0);
    if (list == &a_) close_temp_list(list);
  }
  // Cleared, the list gives them back too, and reads its refilled blocks right.
  clear_temp_list(&b_, 0);
  fillRange(&b_, (kTempListCachedBlocks + 5) * b);
  for (int block = 0; block < kTempListCachedBlocks + 5; ++block)
    EXPECT_EQ(value_at(&b_, block * b + 2), (block * b + 2) * 3);
}

// Closing or clearing a list releases one use of a node for each live entry naming it, whether
// its entries name one node or several, and after deletions, rewrites, copies and a node slot
// used again by a new node.
TEST_F(DiskListTest, ClosingAndClearingReleaseAUseForEachEntry) {
  const int n = kTempListBlockEntries + 40;  // entries in the file and in the buffered block
  enum Build { kOneNode, kTwoNodes, kSomeWithout, kListOnlyNode, kFirstNodeGone, kSlotUsedAgain, kRewritten,
               kCopied, kBulk };
  enum Ending { kClose, kClear, kClearUnhighlighting };
  for (Build build : {kOneNode, kTwoNodes, kSomeWithout, kListOnlyNode, kFirstNodeGone, kSlotUsedAgain, kRewritten,
                      kCopied, kBulk}) {
    for (Ending ending : {kClose, kClear, kClearUnhighlighting}) {
      SCOPED_TRACE(::testing::Message() << "build " << build << " ending " << ending);
      ReferenceNode* p = new_reference(9);
      ReferenceNode* q = new_reference(10);
      const int held_before = live_reference_count();
      ViewportSet* shown = views({1});
      open_temp_list(&a_);
      a_.unique = 0;
      auto append = [&](int from, int count, ReferenceNode* first, ReferenceNode* second) {
        for (int i = from; i < from + count; ++i)
          ASSERT_GE(temp_list_append(&a_, id(i), shown, i % 2 ? second : first, 0), 0);
      };
      switch (build) {
        case kOneNode:
          append(0, n, p, p);
          break;
        case kTwoNodes:
          append(0, n, p, q);
          break;
        case kSomeWithout:
          append(0, n, p, nullptr);
          break;
        case kListOnlyNode: {
          ReferenceNode* r = new_reference(9);
          append(0, n, r, r);
          release_reference(r);  // the list alone holds it now
          break;
        }
        case kFirstNodeGone:
          append(0, 3, p, p);
          for (int i = 2; i >= 0; --i) ASSERT_EQ(temp_list_delete_at(&a_, i, 0), 0);
          append(3, n, q, q);
          break;
        case kSlotUsedAgain: {
          ReferenceNode* r = new_reference(9);
          append(0, 5, r, r);
          release_reference(r);
          for (int i = 0; i < 5; ++i) ASSERT_EQ(temp_list_delete_at(&a_, i, 0), 0);  // r goes
          ReferenceNode* s = new_reference(9);  // in r's slot
          append(5, n, s, s);
          release_reference(s);
          break;
        }
        case kRewritten:
          append(0, n, p, p);
          ASSERT_EQ(temp_list_write_at(&a_, 7, entry(7, q, shown)), 0);
          break;
        case kCopied:
          append(0, n, p, p);
          copy_temp_list(&b_, &a_);
          close_temp_list(&a_);
          temp_list_move(&a_, &b_);
          break;
        case kBulk: {
          std::vector<TempListAppendItem> items;
          for (int i = 0; i < n; ++i) items.push_back({id(i), shown, i < n / 2 ? p : q});
          ASSERT_EQ(temp_list_append_many(&a_, nullptr, items.data(), n, 0), n);
          break;
        }
      }
      const int live_before = temp_list_live_count(&a_);
      EXPECT_GE(live_before, n - 1);
      g_calls.clear();
      if (ending == kClose) close_temp_list(&a_);
      else clear_temp_list(&a_, ending == kClearUnhighlighting ? 1 : 0);
      EXPECT_EQ(reference_count(p), 1);
      EXPECT_EQ(reference_count(q), 1);
      EXPECT_EQ(live_reference_count(), held_before);  // nodes held only by the list are gone
      // Un-highlighting visits every live entry; otherwise nothing is drawn.
      EXPECT_EQ(g_calls.size(), ending == kClearUnhighlighting ? static_cast<size_t>(live_before) : 0u);
      for (const DisplayCall& call : g_calls) EXPECT_EQ(call.op, 'u');
      if (ending != kClose) {
        EXPECT_EQ(temp_list_live_count(&a_), 0);
        // A cleared list takes entries again from the start.
        ASSERT_EQ(temp_list_append(&a_, id(1), nullptr, p, 0), 0);
        EXPECT_EQ(live(&a_), std::vector<int>{1});
        close_temp_list(&a_);
        EXPECT_EQ(reference_count(p), 1);
      }
      release_reference(p);
      release_reference(q);
      EXPECT_EQ(live_reference_count(), held_before - 2);
    }
  }
}

// Closing a list whose entries all name one node releases the uses the list holds, not what a
// changed file names: an entry changed to name another node cannot take a use of it away.
TEST_F(DiskListTest, AChangedFileCannotMakeClosingReleaseANodeTheListDoesNotHold) {
  const int live_at_start = live_reference_count();
  ReferenceNode* mine = new_reference(9);
  ReferenceNode* theirs = new_reference(10);
  open_temp_list(&b_);
  for (int i = 0; i <= kTempListBlockEntries; ++i) ASSERT_EQ(temp_list_append(&b_, id(i), nullptr, theirs, 0), i);
  open_temp_list(&a_);
  for (int i = 0; i <= kTempListBlockEntries; ++i) ASSERT_EQ(temp_list_append(&a_, id(i), nullptr, mine, 0), i);
  // The slot words of the two nodes as the files hold them (the first blocks are written).
  const std::vector<unsigned char> theirs_file = fileBytes(fileOf(&b_));
  ASSERT_GE(theirs_file.size(), 16u);
  std::FILE* f = std::fopen(fileOf(&a_).c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 8, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(theirs_file.data() + 8, 1, 4, f), 4u);
  std::fclose(f);
  const int theirs_count = reference_count(theirs);
  close_temp_list(&a_);
  EXPECT_EQ(reference_count(theirs), theirs_count);
  EXPECT_EQ(reference_count(mine), 1);
  close_temp_list(&b_);
  EXPECT_EQ(reference_count(theirs), 1);
  release_reference(mine);
  release_reference(theirs);
  EXPECT_EQ(live_reference_count(), live_at_start);
}

// ---- Undo replay -------------------------------------------------------------------------

TEST_F(DiskListTest, UndoGroupTakesBackAdditionsAndRestoresRemovals) {
  open_temp_list(&a_);
  open_temp_list(&journal_);
  ViewportSet* shown = views({0});
  ReferenceNode* ref = new_reference(9);
  // The list after the command: 1 stayed, 2 and 3 were added, 4 was removed.
  temp_list_append(&a_, id(1), shown, nullptr, 0);
  temp_list_append_raw(&a_, entry(2, nullptr, shown, 7));
  temp_list_append_raw(&a_, entry(3, nullptr, shown, 8));
  for (const TempListEntry& e :
       {temp_list_marker_entry(kJournalGroupEnd), temp_list_marker_entry(kJournalAddedEnd),
        entry(2, nullptr, shown, 7), entry(3, nullptr, shown, 8), temp_list_marker_entry(kJournalAddedStart),
        temp_list_marker_entry(kJournalRemovedEnd), entry(4, ref, shown, 9), temp_list_marker_entry(kJournalRemovedStart),
        temp_list_marker_entry(kJournalGroupStart)})
    temp_list_append_raw(&journal_, e);
  EXPECT_EQ(reference_count(ref), 2);

  EXPECT_EQ(temp_list_undo_group(&a_, &journal_, 1), 0);
  EXPECT_EQ(live(&a_), (std::vector<int>{1, 4}));
  EXPECT_EQ(journal_.count, 0);
  EXPECT_EQ(reference_count(ref), 2);  // now held by the list instead of the journal
  TempListEntry restored;
  ASSERT_EQ(temp_list_nth(&a_, &restored, 1), 3);
  EXPECT_EQ(restored.value, 9);
  EXPECT_EQ(restored.reference, ref);
  std::string ops;
  for (const DisplayCall& call : g_calls) ops += std::string(1, call.op) + std::to_string(number(call.id));
  EXPECT_EQ(ops, "v4u3u2");
  EXPECT_EQ(temp_list_undo_group(&a_, &journal_, 1), 1);  // exhausted
  close_temp_list(&a_);
  release_reference(ref);
}

TEST_F(DiskListTest, MalformedJournalsAreReported) {
  struct Case {
    const char* name;
    std::vector<int> journal;  // entity numbers, or -marker
    int result;
    size_t reports;
  };
  const Case cases[] = {
      {"a plain entry outside a run", {-1, 5, -2}, 0, 1},
      {"a run outside a group, ending inside one", {-3, 5, -4}, 1, 2},
      {"a group that never ends", {-3, -4, -2}, 1, 1},
      {"an added entry that is not in the list", {-1, -3, 6, -4, -2}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_temp_list(&a_);
    open_temp_list(&journal_);
    temp_list_append(&a_, id(5), nullptr, nullptr, 0);
    for (int n : c.journal) temp_list_append_raw(&journal_, n < 0 ? temp_list_marker_entry(-n) : entry(n));
    EXPECT_EQ(temp_list_undo_group(&a_, &journal_, 0), c.result);
    expectReports(ReportKind::Assertion, c.reports);
    close_temp_list(&a_);
    close_temp_list(&journal_);
  }
}

// ---- Display operations ------------------------------------------------------------------

TEST_F(DiskListTest, DisplayOperationsVisitEveryLiveEntity) {
  open_temp_list(&a_);
  ViewportSet* shown = views({1});
  g_highlight_result = views({0, 2});
  temp_list_append(&a_, id(1), shown, nullptr, 0);
  temp_list_append(&a_, id(2), nullptr, nullptr, 0);
  temp_list_append(&a_, id(3), nullptr, nullptr, 0);
  temp_list_delete_at(&a_, 2, 0);

  ASSERT_EQ(temp_list_for_each_display(&a_, kListHighlight, 0), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].op, 'v');
  EXPECT_EQ(g_calls[0].views, shown);
  EXPECT_EQ(g_calls[1].op, 'h');
  TempListEntry e;
  temp_list_read_at(&a_, 1, &e);
  EXPECT_EQ(e.highlight, g_highlight_result);  // where the display says it is now

  g_calls.clear();
  temp_list_for_each_display(&a_, kListUnhighlight, 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].views, g_highlight_result);

  g_calls.clear();
  temp_list_for_each_display(&a_, kListRedraw, 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].op, 'r');
  temp_list_read_at(&a_, 0, &e);
  EXPECT_EQ(e.highlight, viewport_set_of_all_views());

  EXPECT_EQ(temp_list_for_each_display(&a_, 5, 0), -1);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(DiskListTest, UnhighlightingSparesViewsOfEqualEntries) {
  struct Case {
    int unique;
    std::vector<int> expected_views;
  };
  const Case cases[] = {{0, {0}}, {1, {0, 1}}};
  for (const Case& c : cases) {
    open_temp_list(&a_);
    a_.unique = c.unique;
    ReferenceNode* ref = new_reference(9);
    temp_list_append_raw(&a_, entry(1, nullptr, views({0, 1})));
    temp_list_append_raw(&a_, entry(1, ref, views({1})));
    temp_list_append_raw(&a_, entry(2));
    g_calls.clear();
    temp_list_delete_at(&a_, 0, 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].op, 'u');
    ViewportSet* expected = nullptr;
    for (int v : c.expected_views) expected = viewport_set_add(expected, &views_[v]);
    EXPECT_EQ(g_calls[0].views, expected);
    close_temp_list(&a_);
    release_reference(ref);
  }
}

TEST_F(DiskListTest, RefreshAddsTheCurrentViewWhereItIsMissing) {
  open_temp_list(&a_);
  g_current_viewport = &views_[2];
  temp_list_append(&a_, id(1), views({0}), nullptr, 0);
  temp_list_append(&a_, id(2), views({2}), nullptr, 0);
  EXPECT_EQ(temp_list_refresh_for_view(&a_), 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(number(g_calls[0].id), 1);
  EXPECT_EQ(g_calls[0].views, views({2}));
  TempListEntry e;
  temp_list_read_at(&a_, 0, &e);
  EXPECT_EQ(e.highlight, views({0, 2}));
  EXPECT_EQ(temp_list_refresh_for_view(&a_), 0);
}

const IdEntry* g_filter_base = nullptr;
int even_entities_pass(int, ObjectId id) { return (id.entry() - g_filter_base) % 2 == 0; }

TEST_F(DiskListTest, FilteringKeepsPassingEntitiesAndReportsTheRest) {
  loadMessages();
  set_output_sink(capture_output);
  g_filter_base = ids_.data();
  register_selection_filter(0, "even", even_entities_pass);
  open_temp_list(&a_);
  fill(&a_, {0, 1, 2, 3, 4});
  EXPECT_EQ(temp_list_keep_filtered(&a_, 0x1 | kFilterBracket, 1), 1);
  EXPECT_EQ(live(&a_), (std::vector<int>{0, 2, 4}));
  ASSERT_EQ(g_output.size(), 1u);
  EXPECT_NE(g_output[0].find("2 objects"), std::string::npos) << g_output[0];
  EXPECT_NE(g_output[0].find("even"), std::string::npos) << g_output[0];
  EXPECT_EQ(selection_filter_rejects(0), 0);  // the bracket clears the counts

  EXPECT_EQ(temp_list_keep_filtered(&a_, 0x2, 0), 1);  // no filter on that bit: all pass
  register_selection_filter(1, "none", [](int, ObjectId) { return 0; });
  EXPECT_EQ(temp_list_keep_filtered(&a_, 0x2, 0), 0);
  EXPECT_EQ(temp_list_is_empty(&a_), 1);
  EXPECT_EQ(g_output.size(), 1u);  // unbracketed passes print nothing
}

// ---- Reference nodes ---------------------------------------------------------------------

TEST_F(DiskListTest, ReferenceNodesCountTheirUsers) {
  for (int type : {1, 2, 3, 4, 7, 8, 9, 10}) {
    ReferenceNode* node = new_reference(type);
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(reference_type(node), type);
    EXPECT_EQ(reference_count(node), 1);
    retain_reference(node);
    EXPECT_EQ(reference_count(node), 2);
    release_reference(node);
    release_reference(node);
    EXPECT_EQ(reference_is_live(node), 0);
  }
  EXPECT_EQ(live_reference_count(), 0);
  ReferenceNode* shared = new_reference(5);
  EXPECT_EQ(new_reference(5), shared);
  EXPECT_EQ(reference_count(shared), 2);
  for (int bad : {0, 6, 11}) EXPECT_EQ(new_reference(bad), nullptr);
  expectReports(ReportKind::Assertion, 3);
  release_reference(shared);
  release_reference(shared);
  EXPECT_EQ(live_reference_count(), 0);
}

TEST_F(DiskListTest, MisusedReferenceNodesAreReportedAndLeftAlone) {
  ReferenceNode* pick = new_reference(1);
  ReferenceNode* name = new_reference(8);
  ReferenceNode* stranger = new_reference(9);
  release_reference(stranger);
  retain_reference(stranger);   // no longer live
  release_reference(stranger);
  set_pick_reference(pick, {1, 2, 0});
  set_pick_reference(pick, {1, 2, 0});  // data already set
  add_pick_reference(pick, {1, 2, 0});  // wrong type
  set_integer_reference(name, 4);       // wrong type
  expectReports(ReportKind::Assertion, 5);
  EXPECT_EQ(reference_picks(pick, nullptr, nullptr, 0), 1);
  EXPECT_EQ(reference_integer(name, nullptr), -1);
  release_reference(pick);
  release_reference(name);
}

TEST_F(DiskListTest, ReferenceDataByType) {
  set_name_text_source([] { return "ENTRANCE"; });
  ReferenceNode* name = new_reference(8);
  set_name_reference(name);
  EXPECT_STREQ(reference_name(name), "ENTRANCE");
  ReferenceNode* number = new_reference(10);
  set_integer_reference(number, -42);
  std::int32_t value = 0;
  ASSERT_EQ(reference_integer(number, &value), 0);
  EXPECT_EQ(value, -42);
  ReferenceNode* picks = new_reference(2);
  add_pick_reference(picks, {1, 0, 0});
  add_pick_reference(picks, {2, 0, 0});
  PickRecord out[3];
  ASSERT_EQ(reference_picks(picks, out, nullptr, 3), 2);
  EXPECT_EQ(out[0].point.x, 2.0);  // newest first
  EXPECT_EQ(out[1].point.x, 1.0);
  for (ReferenceNode* r : {name, number, picks}) release_reference(r);
}

TEST_F(DiskListTest, KeyedPicksKeepTheSmallestKeyFirst) {
  ReferenceNode* keyed = new_reference(4);
  for (double key : {5.0, 3.0, 7.0, 1.0}) add_keyed_pick_reference(keyed, key, {key, 0, 0});
  double keys[4];
  ASSERT_EQ(reference_picks(keyed, nullptr, keys, 4), 4);
  EXPECT_EQ(std::vector<double>(keys, keys + 4), (std::vector<double>{1.0, 3.0, 7.0, 5.0}));
  ReferenceNode* other = new_reference(4);
  add_keyed_pick_reference(other, 2.0, {0, 0, 0});
  EXPECT_EQ(compare_keyed_picks(entry(1, keyed), entry(2, other)), -1);
  EXPECT_EQ(compare_keyed_picks(entry(2, other), entry(1, keyed)), 1);
  EXPECT_EQ(compare_keyed_picks(entry(1, keyed), entry(1, keyed)), -1);
  release_reference(keyed);
  release_reference(other);
}

TEST_F(DiskListTest, NestedReferencesNeedAPathOfTwoPairs) {
  NestingPair pairs[] = {{id(1), id(2)}, {id(3), id(4)}};
  PairArray one{1, pairs};
  PairArray two{2, pairs};
  ReferenceNode* base = new_reference(9);
  EXPECT_EQ(nested_reference(base, &one), base);
  EXPECT_EQ(nested_reference(base, nullptr), base);
  EXPECT_EQ(reference_count(base), 1);
  ReferenceNode* nested = nested_reference(base, &two);
  ASSERT_NE(nested, base);
  EXPECT_EQ(reference_type(nested), 7);
  EXPECT_EQ(reference_base(nested), base);
  EXPECT_EQ(reference_count(base), 2);
  pairs[1].first = id(9);  // the node holds its own copy
  EXPECT_EQ(reference_nesting_path(nested)->pairs[1].first, id(3));
  release_reference(nested);
  EXPECT_EQ(reference_count(base), 1);
  release_reference(base);
}

TEST_F(DiskListTest, LeakReportNamesEveryUnreleasedNode) {
  set_output_sink(capture_output);
  new_reference(5);  // the shared node is released by the report itself
  report_reference_leaks();
  EXPECT_TRUE(g_output.empty());
  EXPECT_EQ(live_reference_count(), 0);

  ReferenceNode* number = new_reference(10);
  set_integer_reference(number, 77);
  new_reference(9);
  report_reference_leaks();
  expectReports(ReportKind::Assertion, 1);
  ASSERT_EQ(g_output.size(), 3u);
  EXPECT_NE(g_output[0].find("type 9"), std::string::npos) << g_output[0];
  EXPECT_NE(g_output[1].find("77"), std::string::npos) << g_output[1];
  EXPECT_NE(g_output[2].find('2'), std::string::npos) << g_output[2];
  EXPECT_EQ(live_reference_count(), 0);
}

TEST_F(DiskListTest, ListsHoldAReferenceForEachEntry) {
  open_temp_list(&a_);
  a_.unique = 0;
  ReferenceNode* ref = new_reference(9);
  for (int n : {1, 2, 3}) temp_list_append(&a_, id(n), nullptr, ref, 0);
  EXPECT_EQ(reference_count(ref), 4);
  temp_list_delete_at(&a_, 1, 0);  // a hole
  temp_list_delete_at(&a_, 2, 0);  // the last
  EXPECT_EQ(reference_count(ref), 2);
  temp_list_write_at(&a_, 0, entry(4));
  EXPECT_EQ(reference_count(ref), 1);
  temp_list_write_at(&a_, 0, entry(4, ref));
  close_temp_list(&a_);
  EXPECT_EQ(reference_count(ref), 1);
  release_reference(ref);
}

// ---- Pick records ------------------------------------------------------------------------

TEST_F(DiskListTest, PickRecordsFollowTheViewAndItsClipping) {
  PickView parallel{};
  matrix_identity(parallel.display_to_world);
  matrix_set_translation(parallel.display_to_world, {10, 20, 0});
  parallel.view_direction = {0, 0, 1};
  PickView perspective = parallel;
  matrix_identity(perspective.display_to_world);
  perspective.perspective = 1;
  perspective.camera = {0, 0, 10};
  struct Case {
    const char* name;
    PickView view;
    int front, back;
    int kind;
    Point3 point;
    Vector3 direction;
  };
  const double s = std::sqrt(125.0);
  const Point3 display{1, 2, 0};
  const Point3 perspective_pick{3, 4, 0};
  const Case cases[] = {
      {"parallel", parallel, 0, 0, 0, {11, 22, 0}, {0, 0, 1}},
      {"parallel, front clip", parallel, 1, 0, 1, {11, 22, 5}, {0, 0, -1}},
      {"parallel, back clip", parallel, 0, 1, 1, {11, 22, -3}, {0, 0, 1}},
      {"parallel, both clips", parallel, 1, 1, 2, {11, 22, 5}, {0, 0, -8}},
      {"perspective", perspective, 0, 0, 0, {0, 0, 10}, {3 / s, 4 / s, -10 / s}},
      {"perspective, both clips", perspective, 1, 1, 2, {1.5, 2, 5}, {2.4, 3.2, -8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickView view = c.view;
    view.front_clip = c.front;
    view.back_clip = c.back;
    view.front_distance = 5;
    view.back_distance = -3;
    PickRecord pick;
    make_pick_record(&pick, view, c.view.perspective ? perspective_pick : display);
    EXPECT_EQ(pick.kind, c.kind);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(point_coord(pick.point, i), point_coord(c.point, i), 1e-9) << "point " << i;
      EXPECT_NEAR(point_coord(pick.direction, i), point_coord(c.direction, i), 1e-9) << "direction " << i;
    }
  }
}

TEST_F(DiskListTest, PickReferencesUseTheCurrentView) {
  set_pick_view_source([](PickView* out) {
    *out = PickView{};
    matrix_identity(out->display_to_world);
    matrix_set_translation(out->display_to_world, {0, 0, 4});
    out->view_direction = {1, 0, 0};
  });
  ReferenceNode* node = new_reference(1);
  set_pick_reference(node, {2, 3, 0});
  PickRecord pick;
  ASSERT_EQ(reference_picks(node, &pick, nullptr, 1), 1);
  EXPECT_EQ(pick.kind, 0);
  EXPECT_EQ(pick.point.z, 4.0);
  EXPECT_EQ(pick.direction.x, 1.0);
  release_reference(node);
}


// ---- Bulk appends ------------------------------------------------------------------------

// What a list looks like from outside: its counts, its file and every entry as read back.
struct ListPicture {
  int count = 0, live = 0, first_free = 0, unique = 0;
  std::vector<unsigned char> file;
  std::vector<std::vector<long>> entries;  // id number, marker, reference, highlight, value
  std::vector<int> sequential;             // live entries read from a rewind
  bool operator==(const ListPicture&) const = default;
};

class DiskListBulkTest : public DiskListTest {
 protected:
  void SetUp() override {
    DiskListTest::SetUp();
    ids_.assign(2000, IdEntry{});  // items from 0, entries already there from 1500
  }
  void TearDown() override {
    for (TempList* list : {&single_log_, &bulk_log_}) close_temp_list(list);
    DiskListTest::TearDown();
  }
  ListPicture picture(TempList* list) {
    ListPicture p;
    p.count = list->count;
    p.live = temp_list_live_count(list);
    p.first_free = list->first_free;
    p.unique = list->unique;
    p.file = fileBytes(fileOf(list));
    for (int i = 0; i < list->count; ++i) {
      TempListEntry e;
      EXPECT_EQ(temp_list_read_at(list, i, &e), 0);
      p.entries.push_back({number(e.id), e.marker, reinterpret_cast<long>(e.reference),
                           reinterpret_cast<long>(e.highlight), e.value});
    }
    p.sequential = live(list);
    return p;
  }
  // The items: ids from 0, the nodes and references turning over every few items.
  std::vector<TempListAppendItem> items(int n) {
    std::vector<TempListAppendItem> out;
    ViewportSet* nodes[3] = {views({0}), views({0, 1}), nullptr};
    ReferenceNode* references[3] = {shared_, nullptr, other_};
    for (int i = 0; i < n; ++i)
      out.push_back(TempListAppendItem{id(i), nodes[(i / 7) % 3], references[(i / 5) % 3]});
    return out;
  }
  static void appendSingly(TempList* list, TempList* log, const std::vector<TempListAppendItem>& items, int draw) {
    for (const TempListAppendItem& item : items) {
      if (log) temp_list_append_logged(list, log, item.id, item.node, item.reference, draw);
      else temp_list_append(list, item.id, item.node, item.reference, draw);
    }
  }
  // Opens a list (and its log) holding the same entries before the appends under test.
  void prepare(TempList* list, TempList* log, int before, int hole) {
    open_temp_list(list);
    if (log) open_temp_list(log);
    for (int i = 0; i < before; ++i) {
      ASSERT_EQ(temp_list_append_raw(list, entry(1500 + i, shared_, nullptr, i)), i);
      if (log) {
        ASSERT_EQ(temp_list_append_raw(log, temp_list_marker_entry(kJournalGroupEnd)), i);
      }
    }
    if (hole >= 0 && hole < before) {
      ASSERT_EQ(temp_list_delete_at(list, hole, 0), 0);
    }
  }

  TempList single_log_, bulk_log_;
  ReferenceNode* shared_ = nullptr;
  ReferenceNode* other_ = nullptr;
};

// A bulk append leaves both lists exactly as the same appends made one by one: the same bytes
// in the files, counts, entries, sequential reads, display calls, references and copies, for
// appends that start and end at and across block edges, after a hole, with and without a log.
TEST_F(DiskListBulkTest, BulkAppendsMatchSingleAppends) {
  struct Case {
    int before;  // entries in the list before the appends
    int hole;    // an entry deleted before them, -1 none
    int n;       // items appended
    bool logged;
    int draw;
  } cases[] = {
      {0, -1, 1, true, 1},
      {0, -1, kTempListBlockEntries, true, 0},
      {0, -1, kTempListBlockEntries + 1, true, 1},
      {kTempListBlockEntries - 1, -1, 2, true, 1},
      {100, 40, 3 * kTempListBlockEntries + 5, true, 1},
      {kTempListBlockEntries, -1, 2 * kTempListBlockEntries, false, 1},
      {37, 12, 600, false, 0},
      {5, -1, 0, true, 1},
  };
  shared_ = new_reference(9);
  other_ = new_reference(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "before " << c.before << " n " << c.n << (c.logged ? " logged" : ""));
    const std::vector<TempListAppendItem> list_items = items(c.n);
    prepare(&a_, c.logged ? &single_log_ : nullptr, c.before, c.hole);
    prepare(&b_, c.logged ? &bulk_log_ : nullptr, c.before, c.hole);
    const int shared_before = reference_count(shared_), other_before = reference_count(other_);

    g_calls.clear();
    appendSingly(&a_, c.logged ? &single_log_ : nullptr, list_items, c.draw);
    const std::vector<DisplayCall> single_calls = g_calls;
    const int shared_single = reference_count(shared_) - shared_before;
    const int other_single = reference_count(other_) - other_before;
    g_calls.clear();
    EXPECT_EQ(temp_list_append_many(&b_, c.logged ? &bulk_log_ : nullptr, list_items.data(), c.n, c.draw), c.n);
    EXPECT_EQ(reference_count(shared_) - shared_before - shared_single, shared_single);
    EXPECT_EQ(reference_count(other_) - other_before - other_single, other_single);
    ASSERT_EQ(g_calls.size(), single_calls.size());
    for (size_t i = 0; i < g_calls.size(); ++i) {
      EXPECT_EQ(g_calls[i].op, single_calls[i].op);
      EXPECT_EQ(g_calls[i].id, single_calls[i].id);
      EXPECT_EQ(g_calls[i].views, single_calls[i].views);
    }
    EXPECT_EQ(c.draw ? c.n - c.n / 21 * 7 - std::max(0, c.n % 21 - 14) : 0, static_cast<int>(g_calls.size()));

    // The file bytes first, before any read moves a block.
    EXPECT_EQ(fileBytes(fileOf(&b_)), fileBytes(fileOf(&a_)));
    if (c.logged) {
      EXPECT_EQ(fileBytes(fileOf(&bulk_log_)), fileBytes(fileOf(&single_log_)));
    }
    ListPicture single = picture(&a_), bulk = picture(&b_);
    EXPECT_EQ(bulk.count, c.before + c.n);
    EXPECT_TRUE(bulk == single);
    if (c.logged) {
      EXPECT_TRUE(picture(&bulk_log_) == picture(&single_log_));
    }
    for (int i : {0, c.n / 2, c.n - 1}) {
      if (i < 0 || i >= c.n) continue;
      TempListEntry wanted;
      wanted.id = id(i);
      wanted.reference = list_items[static_cast<size_t>(i)].reference;
      EXPECT_EQ(temp_list_find(&b_, wanted), temp_list_find(&a_, wanted));
      EXPECT_EQ(temp_list_find(&b_, wanted), c.before + i);
    }
    copy_temp_list(&c_, &b_);
    ListPicture copied = picture(&c_);
    copied.file = bulk.file = single.file = {};  // the copy's file is written in full
    EXPECT_TRUE(copied == single);
    for (TempList* list : {&a_, &b_, &c_, &single_log_, &bulk_log_}) close_temp_list(list);
    EXPECT_EQ(reference_count(shared_), 1);
    EXPECT_EQ(reference_count(other_), 1);
  }
  release_reference(shared_);
  release_reference(other_);
}

// The key words a bulk append gives its items are the ones single appends give them, whatever
// the table of ids already holds: nothing, the same ids in order, some of them, in another
// order, runs broken in the middle; with repeated ids and an item without an id. Each road runs
// from the same start, with a list holding the ids known before.
TEST_F(DiskListBulkTest, BulkAppendsGiveTheKeyWordsSingleAppendsGive) {
  struct Case {
    const char* name;
    std::vector<int> known;  // ids taken into the table before, in this order
  };
  std::vector<int> in_order, every_third, reversed, broken;
  for (int i = 0; i < 700; ++i) in_order.push_back(i);
  for (int i = 0; i < 700; i += 3) every_third.push_back(i);
  for (int i = 699; i >= 0; --i) reversed.push_back(i);
  for (int i = 0; i < 300; ++i) broken.push_back(i);
  for (int i = 500; i >= 301; --i) broken.push_back(i);
  for (int i = 600; i < 700; ++i) broken.push_back(i);
  const Case cases[] = {{"nothing", {}},          {"in order", in_order}, {"every third", every_third},
                        {"reversed", reversed},   {"broken runs", broken}};
  // Items in id order with a repeat run and an item without an id in the middle.
  std::vector<TempListAppendItem> list_items;
  for (int i = 0; i < 650; ++i) list_items.push_back({id(i), nullptr, nullptr});
  for (int i = 100; i < 110; ++i) list_items.push_back({id(i), nullptr, nullptr});
  list_items.push_back({ObjectId(), nullptr, nullptr});
  for (int i = 650; i < 700; ++i) list_items.push_back({id(i), nullptr, nullptr});
  const int n = static_cast<int>(list_items.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> files[2], log_files[2];
    ListPicture lists[2], logs[2];
    for (int bulk = 0; bulk < 2; ++bulk) {
      open_temp_list(&c_);
      for (int k : c.known) ASSERT_GE(temp_list_append(&c_, id(k), nullptr, nullptr, 0), 0);
      TempList* list = bulk ? &b_ : &a_;
      TempList* log = bulk ? &bulk_log_ : &single_log_;
      prepare(list, log, 3, -1);
      list->unique = 0;
      if (bulk) {
        EXPECT_EQ(temp_list_append_many(list, log, list_items.data(), n, 0), n);
      } else {
        appendSingly(list, log, list_items, 0);
      }
      files[bulk] = fileBytes(fileOf(list));
      log_files[bulk] = fileBytes(fileOf(log));
      lists[bulk] = picture(list);
      logs[bulk] = picture(log);
      TempListEntry wanted;
      wanted.id = id(105);
      EXPECT_EQ(temp_list_find(list, wanted), 3 + 105);
      for (TempList* l : {list, log, &c_}) close_temp_list(l);
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(log_files[1], log_files[0]);
    EXPECT_TRUE(lists[1] == lists[0]);
    EXPECT_TRUE(logs[1] == logs[0]);
    EXPECT_EQ(lists[1].count, 3 + n);
    EXPECT_EQ(lists[1].live, 3 + n - 1);  // the item without an id is a deleted entry
  }
}

// In a unique list an item equal to a live entry is reported as a single append reports it,
// and still appended.
TEST_F(DiskListBulkTest, ADuplicateInAUniqueListIsReportedAndAppended) {
  open_temp_list(&a_);
  open_temp_list(&b_);
  std::vector<TempListAppendItem> list_items = {{id(1)}, {id(2)}, {id(1)}};
  appendSingly(&a_, nullptr, list_items, 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(temp_list_append_many(&b_, nullptr, list_items.data(), 3, 0), 3);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(picture(&b_) == picture(&a_));
  // Without duplicates nothing is reported.
  std::vector<TempListAppendItem> fresh = {{id(3)}, {id(4)}};
  EXPECT_EQ(temp_list_append_many(&b_, nullptr, fresh.data(), 2, 0), 2);
  EXPECT_EQ(pendingReports(), 0u);
  EXPECT_EQ(live(&b_), (std::vector<int>{1, 2, 1, 3, 4}));
}

TEST_F(DiskListBulkTest, BulkAppendRefusesWhatASingleAppendRefuses) {
  std::vector<TempListAppendItem> list_items = {{id(1)}};
  EXPECT_EQ(temp_list_append_many(nullptr, nullptr, list_items.data(), 1, 0), -1);
  open_temp_list(&a_);
  EXPECT_EQ(temp_list_append_many(&a_, nullptr, nullptr, 1, 0), -1);
  EXPECT_EQ(temp_list_append_many(&a_, nullptr, list_items.data(), -1, 0), -1);
  EXPECT_EQ(a_.count, 0);
  EXPECT_EQ(temp_list_append_many(&a_, nullptr, list_items.data(), 1, 0), 1);
  EXPECT_EQ(live(&a_), (std::vector<int>{1}));
  try {
    temp_list_append_many(&a_, &b_, list_items.data(), 1, 0);  // a closed log
    ADD_FAILURE() << "the append went through";
  } catch (const FatalErrorThrown& error) {
    EXPECT_NE(std::string(error.what()).find("(0)"), std::string::npos) << error.what();
  }
  expectReports(ReportKind::Fatal, 1);
  EXPECT_EQ(a_.count, 1);
}

// A block write that fails in the middle of a bulk append stops it where the single appends
// stop, with the same fatal error: the lists keep what was appended before, with the same
// counts, file bytes and entries, and the same objects were highlighted.
TEST_F(DiskListBulkTest, AFailedBlockWriteStopsWhereSingleAppendsStop) {
  struct Case {
    int before;
    long failing_write;  // which block write from the start of the appends fails
  } cases[] = {{0, 1}, {0, 2}, {10, 3}, {kTempListBlockEntries - 1, 1}, {300, 4}};
  shared_ = new_reference(9);
  other_ = new_reference(10);
  const int n = 3 * kTempListBlockEntries + 20;
  const std::vector<TempListAppendItem> list_items = items(n);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "before " << c.before << " failing write " << c.failing_write);
    std::string errors[2];
    std::vector<DisplayCall> calls[2];
    ListPicture lists[2], logs[2];
    std::vector<unsigned char> files[2], log_files[2];
    int counts[2][2] = {};
    for (int bulk = 0; bulk < 2; ++bulk) {
      TempList* list = bulk ? &b_ : &a_;
      TempList* log = bulk ? &bulk_log_ : &single_log_;
      prepare(list, log, c.before, -1);
      g_calls.clear();
      const int shared_before = reference_count(shared_), other_before = reference_count(other_);
      set_file_call_fault(kFileCallWrite, c.failing_write, ENOSPC);
      try {
        if (bulk) temp_list_append_many(list, log, list_items.data(), n, 1);
        else appendSingly(list, log, list_items, 1);
        ADD_FAILURE() << "the appends went through";
      } catch (const FatalErrorThrown& error) {
        errors[bulk] = error.what();
      }
      set_file_call_fault(kFileCallWrite, 0, 0);
      expectReports(ReportKind::Fatal, 1);
      calls[bulk] = g_calls;
      counts[bulk][0] = reference_count(shared_) - shared_before;
      counts[bulk][1] = reference_count(other_) - other_before;
      files[bulk] = fileBytes(fileOf(list));
      log_files[bulk] = fileBytes(fileOf(log));
      lists[bulk] = picture(list);
      logs[bulk] = picture(log);
    }
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_NE(errors[0].find("(4)"), std::string::npos) << errors[0];
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(log_files[1], log_files[0]);
    EXPECT_TRUE(lists[1] == lists[0]);
    EXPECT_TRUE(logs[1] == logs[0]);
    EXPECT_EQ(counts[1][0], counts[0][0]);
    EXPECT_EQ(counts[1][1], counts[0][1]);
    ASSERT_EQ(calls[1].size(), calls[0].size());
    for (size_t i = 0; i < calls[0].size(); ++i) EXPECT_EQ(calls[1][i].id, calls[0][i].id);
    // The lists write their blocks in turns: an odd write is the list's, stopping both lists at
    // a block edge; an even one the log's, after the item already went into the list.
    EXPECT_LT(lists[0].count, c.before + n);
    EXPECT_EQ(logs[0].count % kTempListBlockEntries, 0);
    EXPECT_GT(logs[0].count, c.before);
    EXPECT_EQ(lists[0].count - logs[0].count, c.failing_write % 2 == 0 ? 1 : 0);
    for (TempList* list : {&a_, &b_, &single_log_, &bulk_log_}) close_temp_list(list);
  }
  EXPECT_EQ(reference_count(shared_), 1);
  release_reference(shared_);
  release_reference(other_);
}


// A list that takes many entries at once counts its keys in an array; entries added, found,
// removed and copied afterwards are counted as in a small list.
TEST_F(DiskListBulkTest, ManyEntriesAtOnceKeepTheirCountsThroughLaterChanges) {
  open_temp_list(&a_);
  const int n = 2 * kTempListBlockEntries + 88;
  const std::vector<TempListAppendItem> list_items = items(n);
  ASSERT_EQ(temp_list_append_many(&a_, nullptr, list_items.data(), n, 0), n);
  // An id met only now has a key word past those counted so far.
  ASSERT_EQ(temp_list_append(&a_, id(1700), nullptr, nullptr, 0), n);
  EXPECT_EQ(temp_list_find(&a_, entry(1700)), n);
  EXPECT_EQ(temp_list_find(&a_, entry(n - 1)), n - 1);
  EXPECT_EQ(temp_list_find(&a_, entry(1701)), -1);
  EXPECT_EQ(temp_list_remove(&a_, entry(5), 0), 5);
  EXPECT_EQ(temp_list_contains(&a_, entry(5)), 0);
  EXPECT_EQ(temp_list_live_count(&a_), n);
  ASSERT_EQ(temp_list_append(&a_, id(5), nullptr, nullptr, 0), n + 1);  // no longer present: no report
  EXPECT_EQ(pendingReports(), 0u);
  temp_list_append(&a_, id(1700), nullptr, nullptr, 0);  // present: reported
  expectReports(ReportKind::Assertion, 1);
  copy_temp_list(&b_, &a_);
  EXPECT_EQ(temp_list_find(&b_, entry(5)), n + 1);
  EXPECT_EQ(temp_list_find(&b_, entry(1700)), n);
  EXPECT_EQ(temp_list_live_count(&b_), n + 2);
  clear_temp_list(&a_, 0);
  EXPECT_EQ(temp_list_find(&a_, entry(7)), -1);
  ASSERT_EQ(temp_list_append(&a_, id(7), nullptr, nullptr, 0), 0);
  EXPECT_EQ(temp_list_find(&a_, entry(7)), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

}  // namespace
}  // namespace tracery
