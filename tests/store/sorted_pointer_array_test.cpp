/*
 * Checks sorted arrays of untyped pointers, their iterator, a second sorted vector and a progress
 * counter, with small keyed items as elements. The fixture owns the items while the containers
 * hold their addresses, so results are read back through the keys or by comparing addresses.
 * Orderings come in as callbacks, and the array and the vector expect opposite signs from them.
 * Failed allocations are provoked through a global countdown, which the fixture resets after each
 * test. Where a refusal also files a report, an expectReports call has to account for it.
 */
#include "store/sorted_pointer_array.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Elements are items with a key and a serial number, so that equal keys stay distinguishable.
struct Item {
  int key;
  int serial;
};

// The sign is that of the key against the element: key 5 at element 10 gives -1. The answers stay
// within -1, 0 and 1, because the array reports a 2 as a bad comparison.
int compare_items(const void* element, const void* key) {
  int e = static_cast<const Item*>(element)->key;
  int k = static_cast<const Item*>(key)->key;
  return k < e ? -1 : (k > e ? 1 : 0);
}

// Answers like a difference, with magnitudes other than 1 (the vector accepts any sign).
int difference_items(const void* element, const void* key) {
  // The sign is that of the element against the key, the reverse of compare_items: element 10 and
  // key 5 give 35. Both lead to ascending order in their own container, so the two callbacks are
  // not interchangeable.
  return (static_cast<const Item*>(element)->key - static_cast<const Item*>(key)->key) * 7;
}

// Answers outside -1, 0 and 1 whatever the arguments are, which the array has to treat as a failed
// comparison.
int bad_compare(const void*, const void*) { return 2; }

class SortedPointerArrayTest : public TraceryTest {
 protected:
  // Clears the allocation countdown, so that a failure set up by one test can't reach the
  // containers of the next.
  void TearDown() override {
    reset_container_memory_state();
    TraceryTest::TearDown();
  }

  // The serial is the number of items made before this one, so the first gets 0.
  Item* item(int key) {
    items_.push_back({key, static_cast<int>(items_.size())});
    return &items_.back();
  }
  // An array holding items of the keys, in the given order, through insert_at appends.
  void fill(SortedPointerArray& array, const std::vector<int>& keys, int capacity) {
    // An ASSERT leaves only this helper: after a failure here the calling test runs on with an
    // array that is not fully filled.
    ASSERT_EQ(array.reserve(capacity), StatusOk);
    for (int key : keys) ASSERT_EQ(array.insert_at(array.count(), item(key)), StatusOk);
  }
  static std::vector<int> keys_of(const SortedPointerArray& array) {
    std::vector<int> keys;
    for (int i = 0; i < array.count(); ++i) keys.push_back(static_cast<Item*>(array.at(i))->key);
    return keys;
  }

  // A deque, because push_back leaves the addresses of its earlier elements valid. A std::vector
  // would move the items when it grows and leave the arrays with dangling pointers.
  std::deque<Item> items_;
};

// A subclass, to see that a split makes its new half through makeEmpty.
class TaggedArray : public SortedPointerArray {
 public:
  // The override must return the subclass, as the split test recognises the new half by its
  // dynamic type.
  SortedPointerArray* makeEmpty() const override { return container_new<TaggedArray>(); }
};

TEST_F(SortedPointerArrayTest, LowerIndexAndFindOverDistinctKeys) {
  struct Case {
    std::vector<int> keys;
    int key;
    // Index of the last key that is not above the searched one, or -1 if there is none: 25 over
    // 10, 20, 30, 40 gives 1, the place of 20.
    int lower;
    bool found;
  };
  const Case cases[] = {
      {{}, 5, -1, false},
      {{10}, 5, -1, false},
      {{10}, 10, 0, true},
      {{10}, 15, 0, false},
      {{10, 20, 30, 40}, 5, -1, false},
      {{10, 20, 30, 40}, 10, 0, true},
      {{10, 20, 30, 40}, 25, 1, false},
      {{10, 20, 30, 40}, 30, 2, true},
      {{10, 20, 30, 40}, 40, 3, true},
      {{10, 20, 30, 40}, 99, 3, false},
      {{10, 20, 30, 40, 50}, 45, 3, false},
      {{10, 20, 30, 40, 50}, 20, 1, true},
  };
  for (const Case& c : cases) {
    SortedPointerArray array;
    fill(array, c.keys, 8);
    // The callbacks read only the key, so a probe needs no place in items_; its serial -1 matches
    // no stored item.
    Item key{c.key, -1};
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " over " << c.keys.size() << " keys");
    EXPECT_EQ(array.lower_index(&key, compare_items), c.lower);
    void* found = array.find(&key, compare_items);
    if (c.found) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(static_cast<Item*>(found)->key, c.key);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

TEST_F(SortedPointerArrayTest, InsertSortedKeepsOrderWithDuplicates) {
  std::vector<int> keys;
  // 300 is 8 * 37 + 4, so keys 0 to 3 occur nine times and the others eight times. The fixed seed
  // below keeps the shuffled order the same from run to run.
  for (int i = 0; i < 300; ++i) keys.push_back(i % 37);
  std::mt19937 random(7);
  std::shuffle(keys.begin(), keys.end(), random);
  SortedPointerArray array;
  for (int key : keys) ASSERT_EQ(array.insert_sorted(item(key), compare_items, 16), StatusOk);
  std::vector<int> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys_of(array), expected);
  // The block grows in steps of 16, so 300 elements need a capacity of at least 304.
  EXPECT_EQ(array.capacity() % 16, 0);
  Item key{36, -1};
  EXPECT_EQ(static_cast<Item*>(array.find(&key, compare_items))->key, 36);
}

TEST_F(SortedPointerArrayTest, SplitMovesTheUpperHalfAndPlacesTheElement) {
  struct Case {
    int count;
    int index;
    int lower_after;
    int upper_after;
  };
  // The lower half keeps count / 2; an index beyond it goes to the new array.
  const Case cases[] = {
      {256, 256, 128, 129}, {256, 0, 129, 128}, {256, 128, 129, 128},
      {256, 129, 128, 129}, {5, 2, 3, 3},       {5, 3, 2, 4},
      {1, 0, 1, 1},         {1, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << " index " << c.index);
    TaggedArray array;
    std::vector<int> keys;
    // Even keys leave a gap for the odd key of the new element: at index 3 it is 5, between 4 and
    // 6, and at index 0 it is -1.
    for (int i = 0; i < c.count; ++i) keys.push_back(2 * i);
    fill(array, keys, c.count);
    // The split needs a full block; with a free slot the element would simply be inserted.
    ASSERT_EQ(array.capacity(), c.count);
    SortedPointerArray* upper = nullptr;
    Item* element = item(2 * c.index - 1);
    ASSERT_EQ(array.insert_splitting(&upper, c.index, element, 256), StatusOk);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(dynamic_cast<TaggedArray*>(upper), nullptr);
    EXPECT_EQ(array.count(), c.lower_after);
    EXPECT_EQ(upper->count(), c.upper_after);
    // The new half gets the capacity passed in the call, not that of the array it was split from.
    EXPECT_EQ(upper->capacity(), 256);
    std::vector<int> joined = keys_of(array);
    std::vector<int> tail = keys_of(*upper);
    joined.insert(joined.end(), tail.begin(), tail.end());
    // The expected sequence is a plain insertion at the index. Both halves joined must equal it,
    // so no element may be lost, doubled or moved across the cut.
    keys.insert(keys.begin() + c.index, element->key);
    EXPECT_EQ(joined, keys);
    // The new half belongs to the caller, who has to release it.
    container_delete(upper);
  }
}

TEST_F(SortedPointerArrayTest, SplittingInsertDoesNotSplitWithRoomOrWithoutBlock) {
  SortedPointerArray array;
  // Starts as a non-null value that is never dereferenced, to show that the call itself clears the
  // pointer when it does not split.
  SortedPointerArray* upper = reinterpret_cast<SortedPointerArray*>(1);
  // The first insertion makes the block of the given capacity.
  ASSERT_EQ(array.insert_sorted_splitting(&upper, item(4), compare_items, 3), StatusOk);
  EXPECT_EQ(upper, nullptr);
  EXPECT_EQ(array.capacity(), 3);
  ASSERT_EQ(array.insert_sorted_splitting(&upper, item(2), compare_items, 3), StatusOk);
  ASSERT_EQ(array.insert_sorted_splitting(&upper, item(3), compare_items, 3), StatusOk);
  EXPECT_EQ(upper, nullptr);
  // The full block holds 2, 3, 4 and its lower half keeps 3 / 2 = 1 element. Key 1 belongs at
  // index 0, so it joins the 2 below, and 3 and 4 move up.
  ASSERT_EQ(array.insert_sorted_splitting(&upper, item(1), compare_items, 3), StatusOk);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(keys_of(array), (std::vector<int>{1, 2}));
  EXPECT_EQ(keys_of(*upper), (std::vector<int>{3, 4}));
  container_delete(upper);
}

TEST_F(SortedPointerArrayTest, RefusesInsertionsOutsideTheBlock) {
  SortedPointerArray array;
  fill(array, {1, 2, 3}, 4);
  struct Case {
    int index;
    bool full;
  };
  // With three elements, -1 and 4 lie outside 0 to 3. The last case fills the fourth slot first,
  // so that index 2 is refused for lack of room alone; it must stay last, since the array remains
  // full.
  const Case cases[] = {{-1, false}, {4, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    if (c.full) {
      ASSERT_EQ(array.insert_at(3, item(9)), StatusOk);
    }
    std::vector<int> before = keys_of(array);
    EXPECT_EQ(array.insert_at(c.index, item(0)), StatusOutOfRange151);
    expectReports(ReportKind::Assertion, 1);
    EXPECT_EQ(keys_of(array), before);
  }
  // A fresh array with free slots and a valid index, so that the null element is the only ground
  // for refusal.
  SortedPointerArray roomy;
  fill(roomy, {1}, 4);
  EXPECT_EQ(roomy.insert_at(0, nullptr), StatusOutOfRange151);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(roomy.count(), 1);
}

TEST_F(SortedPointerArrayTest, GrowingInsertEnlargesByTheExtraSlots) {
  SortedPointerArray array;
  ASSERT_EQ(array.insert_growing(0, item(5), 3), StatusOk);
  EXPECT_EQ(array.capacity(), 3);
  ASSERT_EQ(array.insert_growing(0, item(1), 3), StatusOk);
  ASSERT_EQ(array.insert_growing(2, item(9), 3), StatusOk);
  // The block of three is full, so this insertion enlarges it by three more slots.
  ASSERT_EQ(array.insert_growing(1, item(3), 3), StatusOk);
  EXPECT_EQ(array.capacity(), 6);
  EXPECT_EQ(keys_of(array), (std::vector<int>{1, 3, 5, 9}));
}

TEST_F(SortedPointerArrayTest, OutOfMemoryLeavesTheArrayAsItWas) {
  SortedPointerArray array;
  fill(array, {1, 2, 3, 4}, 4);
  std::vector<int> before = keys_of(array);

  // Zero makes the very next allocation fail. The array is full, so growing can't avoid one.
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(array.insert_growing(4, item(5), 4), StatusOutOfMemory);
  EXPECT_EQ(array.capacity(), 4);
  // The new half's object is made, its block is not.
  g_container_allocs_before_failure = 1;
  SortedPointerArray* upper = nullptr;
  EXPECT_EQ(array.insert_splitting(&upper, 4, item(5), 4), StatusOutOfMemory);
  EXPECT_EQ(upper, nullptr);
  // Now the object of the new half fails already. The countdown is not set again before
  // new_sorted_pointer_array below, which fails as well.
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(array.insert_sorted_splitting(&upper, item(0), compare_items, 4), StatusOutOfMemory);
  EXPECT_EQ(upper, nullptr);
  EXPECT_EQ(keys_of(array), before);
  EXPECT_EQ(new_sorted_pointer_array(), nullptr);

  reset_container_memory_state();
  // The insertion that failed above goes through once memory is back, so the failures left the
  // array usable.
  EXPECT_EQ(array.insert_growing(4, item(5), 4), StatusOk);
}

TEST_F(SortedPointerArrayTest, BadComparisonIsReportedAndFindsNothing) {
  SortedPointerArray array;
  fill(array, {1, 2, 3}, 4);
  Item key{2, -1};
  EXPECT_EQ(array.find(&key, bad_compare), nullptr);
  // -1 is also the regular answer for a key below all others; only the report tells the two apart.
  EXPECT_EQ(array.lower_index(&key, bad_compare), -1);
  EXPECT_EQ(array.insert_sorted(item(2), bad_compare, 4), StatusInvalidInput);
  expectReports(ReportKind::CallResult, 3);
  EXPECT_EQ(keys_of(array), (std::vector<int>{1, 2, 3}));
}

int is_odd(void* element, void*) { return static_cast<Item*>(element)->key % 2; }
int always(void*, void*) { return 1; }
void collect(void* element, void* user) {
  static_cast<std::vector<int>*>(user)->push_back(static_cast<Item*>(element)->key);
}

TEST_F(SortedPointerArrayTest, RemoveIfKeepsOrderAndFreesAnEmptiedBlock) {
  SortedPointerArray array;
  fill(array, {1, 2, 3, 4, 5, 6}, 8);
  std::vector<int> released;
  // Returns 0 while elements remain and 1 once the array is empty. The callback receives each
  // removed element, in array order.
  EXPECT_EQ(array.remove_if(is_odd, collect, &released), 0);
  EXPECT_EQ(released, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(keys_of(array), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(array.capacity(), 8);

  released.clear();
  EXPECT_EQ(array.remove_if(always, collect, &released), 1);
  EXPECT_EQ(released, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(array.count(), 0);
  EXPECT_EQ(array.capacity(), 0);
  // A freed block comes back on the next insertion.
  EXPECT_EQ(array.insert_sorted(item(1), compare_items, 2), StatusOk);
  EXPECT_EQ(array.capacity(), 2);
}

TEST_F(SortedPointerArrayTest, IteratorWalksInOrderAndEnds) {
  SortedPointerArray array;
  SortedPointerArrayIterator empty(&array);
  empty.start();
  EXPECT_TRUE(empty.done());
  EXPECT_EQ(empty.current(), nullptr);
  EXPECT_EQ(empty.next(), nullptr);

  fill(array, {3, 5, 7}, 3);
  SortedPointerArrayIterator it(&array);
  it.start();
  std::vector<int> seen;
  // A null pointer can serve as the end mark because insert_at refuses null elements.
  for (void* e = it.current(); e; e = it.next()) seen.push_back(static_cast<Item*>(e)->key);
  EXPECT_EQ(seen, (std::vector<int>{3, 5, 7}));
  EXPECT_TRUE(it.done());
  EXPECT_EQ(it.index(), -1);
  EXPECT_EQ(it.next(), nullptr);
}

// ---- SortedPointerVector ------------------------------------------------------------------

TEST_F(SortedPointerArrayTest, VectorInsertsBehindEqualsAndFindsTheLastEqual) {
  SortedPointerVector vector;
  vector.init(2);
  const int keys[] = {5, 1, 5, 9, 5, 1};
  std::vector<Item*> inserted;
  for (int key : keys) {
    inserted.push_back(item(key));
    ASSERT_EQ(vector.insert(inserted.back(), difference_items), StatusOk);
  }
  // Six insertions in steps of two give 2, 4, 6; doubling would have ended at 8.
  EXPECT_EQ(vector.capacity(), 6);
  // Equal keys keep the order they came in.
  const Item* expected[] = {inserted[1], inserted[5], inserted[0], inserted[2], inserted[4], inserted[3]};
  ASSERT_EQ(vector.count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(vector.at(i), expected[i]) << i;

  Item five{5, -1}, missing{4, -1}, before{0, -1}, after{10, -1};
  EXPECT_EQ(vector.find(&five, difference_items), inserted[4]);
  EXPECT_EQ(vector.find(&missing, difference_items), nullptr);
  EXPECT_EQ(vector.find(&before, difference_items), nullptr);
  EXPECT_EQ(vector.find(&after, difference_items), nullptr);

  std::vector<int> released;
  // All keys here are odd, so this empties the vector, which then frees its block as the array
  // does.
  vector.remove_if(is_odd, collect, &released);
  EXPECT_EQ(released.size(), 6u);
  EXPECT_EQ(vector.count(), 0);
  EXPECT_EQ(vector.capacity(), 0);
}

TEST_F(SortedPointerArrayTest, VectorOutOfMemoryKeepsItsElements) {
  SortedPointerVector vector;
  vector.init(1);
  ASSERT_EQ(vector.insert(item(1), difference_items), StatusOk);
  // The single slot is taken, so the next insertion has to allocate and fails.
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(vector.insert(item(2), difference_items), StatusOutOfMemory);
  EXPECT_EQ(vector.count(), 1);
  Item one{1, -1};
  EXPECT_NE(vector.find(&one, difference_items), nullptr);
}

// ---- ProgressCounter ----------------------------------------------------------------------

TEST_F(SortedPointerArrayTest, ProgressStepIsASixteenthOfTheTotalWithinBounds) {
  struct Case {
    int total;
    int step;
  };
  // The step is total / 16, held between 1 and 8192: 100 gives 6, 10 would give 0 and is raised to
  // 1, and 131088 would give 8193 and is cut to 8192.
  const Case cases[] = {{10, 1}, {0, 1}, {31, 1}, {32, 2}, {100, 6}, {1600, 100},
                        {131072, 8192}, {131088, 8192}, {200000, 8192}};
  for (const Case& c : cases) {
    ProgressCounter counter(c.total);
    counter.start("reading");
    EXPECT_EQ(counter.step(), c.step) << c.total;
    EXPECT_EQ(counter.progress(), 0);
    counter.finish();
  }
}

TEST_F(SortedPointerArrayTest, ProgressShowsPercentAndNinetyNineAtTheTotal) {
  ProgressCounter counter(32);
  counter.start("saving");
  std::vector<int> shown;
  // A total of 32 has a step of 2, so sixteen steps land exactly on the total.
  for (int i = 0; i < 16; ++i) shown.push_back(counter.progress_step());
  EXPECT_EQ(shown.front(), 6);   // 2 * 100 / 32
  EXPECT_EQ(shown[14], 93);      // 30 * 100 / 32
  EXPECT_EQ(shown.back(), 99);   // progress 32 has reached the total
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  // A step past the total still shows 99.
  EXPECT_EQ(counter.progress_step(), 99);
  counter.finish();
}

TEST_F(SortedPointerArrayTest, CountingItemsStepsOnceTheCountExceedsTheStep) {
  struct Case {
    int total;
    int updates;
  };
  // An update every step + 1 items: about 16 in a pass until the step reaches its bound.
  const Case cases[] = {{10, 5}, {100, 14}, {1000, 15}, {50000, 15}, {1000000, 122}};
  for (const Case& c : cases) {
    ProgressCounter counter(c.total);
    counter.start("loading");
    int updates = 0;
    int last_update = 0;
    for (int i = 1; i <= c.total; ++i) {
      if (counter.countItem()) {
        ++updates;
        EXPECT_EQ(i - last_update, counter.step() + 1) << c.total;
        last_update = i;
      }
    }
    EXPECT_EQ(updates, c.updates) << c.total;
    // An update sets the call count back to zero, so what is left are the items since the last
    // one.
    EXPECT_EQ(counter.calls(), c.total - last_update) << c.total;
    EXPECT_LE(counter.shown(), 99);
    counter.finish();
  }
}

}  // namespace
}  // namespace tracery
