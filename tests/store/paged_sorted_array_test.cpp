/*
 * Tests a sorted block of fixed-size elements, then two three-level containers in which a top
 * array points at nodes and the nodes point at leaves. One container copies its elements in, the
 * other keeps pointers to elements owned elsewhere. Two adapter structs with the same member names
 * let the typed tests run each scenario over both, with walk() checking the contents and
 * check_shape() the structure. Failure tests set the global g_container_allocs_before_failure to
 * the number of allocations that may still succeed, and -1 turns the limit off. The fixture's
 * teardown resets this shared state between tests.
 */
#include "store/paged_sorted_array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A 12-byte element like the id maps' pairs: the key first, then a value and a flag word.
struct Pair {
  uint32_t key;
  uint32_t value;
  uint32_t flags;
};
static_assert(sizeof(Pair) == 12);

// The element containers get the element's address, the index gets the element pointer: both
// point at a Pair. Keys compare as unsigned numbers.
int compare_pairs(const void* element, const void* key) {
  // The sign is seen from the key: -1 when the key lies before the element, 1 when after. The
  // values are compared, not subtracted, because a difference such as 0x80000001 - 0 would turn
  // negative as an int.
  uint32_t e = static_cast<const Pair*>(element)->key;
  uint32_t k = static_cast<const Pair*>(key)->key;
  return k < e ? -1 : (k > e ? 1 : 0);
}

// Returns a value outside the -1, 0 and 1 that compare_pairs gives, to provoke a refusal.
int bad_compare(const void*, const void*) { return -2; }

class ContainerTest : public TraceryTest {
 protected:
  // Tests such as IteratorWalksTheBlock end with the allocation limit still at 0, and
  // DumpPrintsEveryLevel leaves its sink installed, so both are undone before the next test runs.
  void TearDown() override {
    reset_container_memory_state();
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
};

// ---- SortedBlock --------------------------------------------------------------------------

using SortedBlockTest = ContainerTest;

std::vector<uint32_t> keys_of(const SortedBlock& block) {
  std::vector<uint32_t> keys;
  for (int i = 0; i < block.count(); ++i) keys.push_back(static_cast<Pair*>(block.elementAt(i))->key);
  return keys;
}

// Appends at the end without sorting, so the keys must come in order and fit the capacity. The
// value key + 1000 lets a test see that a whole element was moved, not just its key. A failed
// ASSERT here leaves only this helper, and the calling test goes on.
void fill(SortedBlock& block, const std::vector<uint32_t>& keys, int capacity) {
  ASSERT_EQ(block.reserve(capacity), StatusOk);
  for (uint32_t key : keys) {
    Pair p{key, key + 1000, 0};
    ASSERT_EQ(block.insertAt(block.count(), &p), StatusOk);
  }
}

class TaggedBlock : public SortedBlock {
 public:
  using SortedBlock::SortedBlock;
  // A split asks the block itself for the new upper half, so this override decides its type. The
  // dynamic_cast in the split test depends on it.
  SortedBlock* makeEmpty() const override { return container_new<TaggedBlock>(elementSize()); }
};

// The position is that of the last element not greater than the key, or -1 if the key lies before
// them all. For 25 over 10, 20, 30 it is 1, although find() returns null. In the last case a
// signed comparison would put 0x80000000 below 10.
TEST_F(SortedBlockTest, FindPositionAndFind) {
  struct Case {
    std::vector<uint32_t> keys;
    uint32_t key;
    int position;
    bool found;
  };
  const Case cases[] = {
      {{}, 1, -1, false},           {{10}, 9, -1, false},
      {{10}, 10, 0, true},          {{10}, 11, 0, false},
      {{10, 20, 30}, 5, -1, false}, {{10, 20, 30}, 20, 1, true},
      {{10, 20, 30}, 25, 1, false}, {{10, 20, 30}, 30, 2, true},
      {{10, 20, 30}, 31, 2, false}, {{10, 20, 30, 0x80000001u}, 0x80000000u, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " over " << c.keys.size());
    SortedBlock block(sizeof(Pair));
    fill(block, c.keys, 8);
    Pair key{c.key, 0, 0};
    EXPECT_EQ(block.findPosition(&key, compare_pairs), c.position);
    auto* found = static_cast<Pair*>(block.find(&key, compare_pairs));
    if (c.found) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->value, c.key + 1000);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

// A new block has no storage. The first sorted insert reserves the capacity given in its last
// argument, and a block without storage is not taken for a full one, so no split happens.
TEST_F(SortedBlockTest, FirstSortedInsertMakesTheStorage) {
  SortedBlock block(sizeof(Pair));
  EXPECT_EQ(block.capacity(), 0);
  SortedBlock* split = nullptr;
  Pair p{7, 1, 2};
  ASSERT_EQ(block.insertSortedSplitting(&split, &p, compare_pairs, 256), StatusOk);
  EXPECT_EQ(split, nullptr);
  EXPECT_EQ(block.capacity(), 256);
  ASSERT_EQ(block.count(), 1);
  EXPECT_EQ(std::memcmp(block.elementAt(0), &p, sizeof p), 0);

  SortedBlock growing(sizeof(Pair));
  ASSERT_EQ(growing.insertSorted(&p, compare_pairs, 4), StatusOk);
  EXPECT_EQ(growing.capacity(), 4);
}

// The block is cut at count / 2, and an index up to the cut goes into the lower half. With 3
// elements the cut is 1: index 1 gives 2 and 2, index 2 gives 1 and 3. With 256 the cut is 128, so
// index 128 still lands below and 129 above.
TEST_F(SortedBlockTest, SplitOfAFullBlockLeavesHalvesInOrder) {
  struct Case {
    int count;
    int index;
    int lower_after;
    int upper_after;
  };
  const Case cases[] = {{256, 256, 128, 129}, {256, 128, 129, 128}, {256, 129, 128, 129},
                        {256, 0, 129, 128},   {3, 1, 2, 2},         {3, 2, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << " index " << c.index);
    TaggedBlock block(sizeof(Pair));
    std::vector<uint32_t> keys;
    for (int i = 0; i < c.count; ++i) keys.push_back(10u * static_cast<uint32_t>(i) + 10u);
    fill(block, keys, c.count);
    // The key falls just before the element at the index: index 128 gives 1285, between 1280 and
    // 1290. Index 256 gives 2565, after the last key 2560.
    Pair p{10u * static_cast<uint32_t>(c.index) + 5u, 0, 0};
    SortedBlock* upper = nullptr;
    // The 256 matters only for a block without storage. This one was reserved at c.count and is
    // full, so it splits even with three elements.
    ASSERT_EQ(block.insertSortedSplitting(&upper, &p, compare_pairs, 256), StatusOk);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(dynamic_cast<TaggedBlock*>(upper), nullptr);
    EXPECT_EQ(block.count(), c.lower_after);
    EXPECT_EQ(upper->count(), c.upper_after);
    std::vector<uint32_t> joined = keys_of(block);
    std::vector<uint32_t> tail = keys_of(*upper);
    joined.insert(joined.end(), tail.begin(), tail.end());
    keys.insert(keys.begin() + c.index, p.key);
    EXPECT_EQ(joined, keys);
    // The upper half belongs to the caller after a split.
    container_delete(upper);
  }
}

// The cut leaves 1, 2 below and moves 3, 4 to the new block. The element to insert is the 4, so
// its address in the old block no longer serves once the halves are separated, yet its content
// must arrive at the front of the lower half.
TEST_F(SortedBlockTest, SplitTakesAnElementOfTheBlockItself) {
  SortedBlock block(sizeof(Pair));
  fill(block, {1, 2, 3, 4}, 4);
  SortedBlock* upper = nullptr;
  // The last element inserted again at the front: it moves in the split.
  ASSERT_EQ(block.insertAtSplitting(&upper, 0, block.elementAt(3), 4), StatusOk);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(keys_of(block), (std::vector<uint32_t>{4, 1, 2}));
  EXPECT_EQ(keys_of(*upper), (std::vector<uint32_t>{3, 4}));
  container_delete(upper);
}

TEST_F(SortedBlockTest, InsertAtRefusesWhatWouldOverrunOrMoveTheElement) {
  SortedBlock block(sizeof(Pair));
  fill(block, {1, 2, 3}, 4);
  Pair p{9, 0, 0};
  struct Case {
    int index;
    const void* element;
  };
  // The block holds 3 of 4 elements, so lack of room is not the reason for these refusals. An
  // insert at index 1 shifts elements 1 and 2 up, so a source at either place would move before it
  // is copied.
  const Case cases[] = {{-1, &p}, {4, &p}, {1, block.elementAt(1)}, {0, block.elementAt(2)},
                        {0, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(block.insertAt(c.index, c.element), StatusOutOfRange151) << c.index;
    expectReports(ReportKind::Assertion, 1);
  }
  EXPECT_EQ(keys_of(block), (std::vector<uint32_t>{1, 2, 3}));
  // An element before the moving part is safe to take.
  ASSERT_EQ(block.insertAt(2, block.elementAt(0)), StatusOk);
  EXPECT_EQ(keys_of(block), (std::vector<uint32_t>{1, 2, 1, 3}));
  EXPECT_EQ(block.insertAt(0, &p), StatusOutOfRange151);  // full
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(SortedBlockTest, RemoveKeyTakesOnlyAnEqualElement) {
  SortedBlock block(sizeof(Pair));
  fill(block, {10, 20, 30}, 4);
  struct Case {
    uint32_t key;
    std::vector<uint32_t> after;
    int emptied;
  };
  // The cases run in turn on the same block, so each starts from the previous result. Key 25 finds
  // the position of 20, which must stay because it is not equal. The return value is 1 only when
  // the block becomes empty; a miss and an ordinary removal both give 0.
  const Case cases[] = {{5, {10, 20, 30}, 0},
                        {25, {10, 20, 30}, 0},
                        {20, {10, 30}, 0},
                        {30, {10}, 0},
                        {10, {}, 1}};
  for (const Case& c : cases) {
    Pair key{c.key, 0, 0};
    EXPECT_EQ(block.removeKey(&key, compare_pairs), c.emptied) << c.key;
    EXPECT_EQ(keys_of(block), c.after) << c.key;
  }
}

// A nonzero result marks the element for removal.
int odd_key(void* element, void*) { return static_cast<Pair*>(element)->key % 2; }
int every(void*, void*) { return 1; }
// The user pointer must be a std::vector<uint32_t>, which collects the keys in the order of
// release.
void note_key(void* element, void* user) {
  static_cast<std::vector<uint32_t>*>(user)->push_back(static_cast<Pair*>(element)->key);
}

TEST_F(SortedBlockTest, FilterKeepsOrderAndFreesAnEmptiedBlock) {
  SortedBlock block(sizeof(Pair));
  fill(block, {1, 2, 3, 4, 5}, 8);
  std::vector<uint32_t> removed;
  EXPECT_EQ(block.filter(odd_key, note_key, &removed), 0);
  EXPECT_EQ(removed, (std::vector<uint32_t>{1, 3, 5}));
  EXPECT_EQ(keys_of(block), (std::vector<uint32_t>{2, 4}));
  // Element 4 has moved from index 3 to index 1, and its value shows that all of it came along.
  EXPECT_EQ(static_cast<Pair*>(block.elementAt(1))->value, 1004u);
  // The release callback may be null. Emptying the block returns 1 and gives up its storage, so
  // the capacity falls to 0 and elementAt() returns null.
  EXPECT_EQ(block.filter(every, nullptr, nullptr), 1);
  EXPECT_EQ(block.capacity(), 0);
  EXPECT_EQ(block.elementAt(0), nullptr);
}

TEST_F(SortedBlockTest, IteratorWalksTheBlock) {
  SortedBlock block(sizeof(Pair));
  fill(block, {4, 8}, 2);
  SortedBlockIterator* it = nullptr;
  ASSERT_EQ(block.iterator(&it), StatusOk);
  std::vector<uint32_t> seen;
  for (void* e = it->current(); e; e = it->next()) seen.push_back(static_cast<Pair*>(e)->key);
  EXPECT_EQ(seen, (std::vector<uint32_t>{4, 8}));
  EXPECT_TRUE(it->done());
  container_delete(it);

  SortedBlock empty(sizeof(Pair));
  SortedBlockIterator none(&empty);
  EXPECT_TRUE(none.done());
  // Zero makes the very next container allocation fail. The pointer still holds the address of the
  // deleted iterator, so the factory has to set it to null.
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(block.iterator(&it), StatusOutOfMemory);
  EXPECT_EQ(it, nullptr);
}

TEST_F(SortedBlockTest, OutOfMemoryLeavesTheBlockAsItWas) {
  SortedBlock block(sizeof(Pair));
  fill(block, {1, 2}, 2);
  Pair p{3, 0, 0};
  SortedBlock* upper = nullptr;
  // Splitting takes more than one allocation, so the limits 0 and 1 stop it at different steps.
  // Both must leave the block whole and hand out no upper half.
  for (int allowed : {0, 1}) {
    g_container_allocs_before_failure = allowed;
    EXPECT_EQ(block.insertSortedSplitting(&upper, &p, compare_pairs, 2), StatusOutOfMemory);
    EXPECT_EQ(upper, nullptr);
  }
  g_container_allocs_before_failure = 0;
  // This insert has no way to hand back a second block, so a full one has to grow, which needs an
  // allocation too.
  EXPECT_EQ(block.insertSorted(&p, compare_pairs, 2), StatusOutOfMemory);
  EXPECT_EQ(keys_of(block), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(block.capacity(), 2);
}

// ---- The three-level containers -----------------------------------------------------------

// One face over both containers, so that their shared behaviour is tested once.
struct ElementArray {
  PagedSortedArray array{static_cast<int>(sizeof(Pair))};

  // The element is a local, so the array has to keep a copy. The value is derived from the key,
  // which lets a test check that a found element is the right one.
  Status insert(uint32_t key, SortCompare cmp = compare_pairs) {
    Pair p{key, key ^ 0x5555u, 0};
    return array.insert(&p, cmp);
  }
  const Pair* find(uint32_t key) const {
    Pair k{key, 0, 0};
    return static_cast<const Pair*>(array.find(&k, compare_pairs));
  }
  std::vector<uint32_t> walk() const {
    std::vector<uint32_t> keys;
    PagedSortedWalker walker(&array);
    for (void* e = walker.current(); e; e = walker.next()) keys.push_back(static_cast<Pair*>(e)->key);
    EXPECT_TRUE(walker.done());
    return keys;
  }
  int filter(ElementPredicate pred, ElementRelease release, void* user) {
    return array.filter(pred, release, user);
  }
  SortedPointerArray& top() { return array; }
  static int leafCount(const void* leaf) { return static_cast<const PagedSortedLeaf*>(leaf)->count(); }
  static uint32_t leafKey(const void* leaf, int i) {
    return static_cast<Pair*>(static_cast<const PagedSortedLeaf*>(leaf)->elementAt(i))->key;
  }
  void dump() const { array.dump(); }
};

struct PointerIndex {
  PagedSortedIndex index;
  // A deque keeps its elements in place on push_back. In a vector, growth would move them and
  // leave the index with dangling pointers.
  std::deque<Pair> pairs;  // the elements the index points at

  Status insert(uint32_t key, SortCompare cmp = compare_pairs) {
    pairs.push_back({key, key ^ 0x5555u, 0});
    return index.insert(&pairs.back(), cmp);
  }
  const Pair* find(uint32_t key) const {
    Pair k{key, 0, 0};
    return static_cast<const Pair*>(index.find(&k, compare_pairs));
  }
  std::vector<uint32_t> walk() const {
    std::vector<uint32_t> keys;
    PagedSortedIndexIterator* it = nullptr;
    EXPECT_EQ(index.new_iterator(&it), StatusOk);
    // The expectation above does not end the function, so a failed allocation must be caught here
    // before the iterator is used.
    if (!it) return keys;
    for (void* e = it->current(); e; e = it->next()) keys.push_back(static_cast<Pair*>(e)->key);
    EXPECT_TRUE(it->done());
    container_delete(it);
    return keys;
  }
  int filter(ElementPredicate pred, ElementRelease release, void* user) {
    return index.remove_if(pred, release, user);
  }
  SortedPointerArray& top() { return index; }
  static int leafCount(const void* leaf) { return static_cast<const PagedIndexLeaf*>(leaf)->count(); }
  static uint32_t leafKey(const void* leaf, int i) {
    return static_cast<Pair*>(static_cast<const PagedIndexLeaf*>(leaf)->at(i))->key;
  }
  void dump() const { index.dump(); }
};

// Every node and leaf holds 1..256 entries, and the leaves' keys run in order across leaves and
// nodes. Returns the number of leaves.
template <class C>
int check_shape(C& c) {
    SortedPointerArray& top = c.top();
    int leaves = 0;
    // A separate flag is needed because 0 is a valid key and cannot stand for "no previous key".
    // The previous key is carried over leaf and node borders, and equal neighbours are allowed.
    bool first = true;
    uint32_t previous = 0;
    for (int m = 0; m < top.count(); ++m) {
      auto* node = static_cast<SortedPointerArray*>(top.at(m));
      EXPECT_GE(node->count(), 1);
      EXPECT_LE(node->count(), kPagedBlockSlots);
      for (int l = 0; l < node->count(); ++l, ++leaves) {
        void* leaf = node->at(l);
        int n = C::leafCount(leaf);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, kPagedBlockSlots);
        for (int i = 0; i < n; ++i) {
          uint32_t key = C::leafKey(leaf, i);
          if (!first) {
            EXPECT_LE(previous, key);
          }
          previous = key;
          first = false;
        }
      }
    }
    return leaves;
}

template <class C>
class PagedTest : public ContainerTest {
 protected:
  static std::vector<uint32_t> sorted(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

using Containers = ::testing::Types<ElementArray, PointerIndex>;
TYPED_TEST_SUITE(PagedTest, Containers);

TYPED_TEST(PagedTest, EmptyContainerFindsAndWalksNothing) {
  TypeParam c;
  EXPECT_EQ(c.find(1), nullptr);
  EXPECT_TRUE(c.walk().empty());
  EXPECT_EQ(c.top().capacity(), 0);
}

TYPED_TEST(PagedTest, KeepsOrderInEveryInsertionOrder) {
  enum Order { Increasing, Decreasing, Shuffled, FewKeys };
  for (Order order : {Increasing, Decreasing, Shuffled, FewKeys}) {
    SCOPED_TRACE(order);
    TypeParam c;
    std::vector<uint32_t> keys;
    // A node holds at most 256 leaves of 256 elements, 65536 in all, so 70000 need a second node
    // in any insertion order. They also need at least 274 leaves, which is why the shape check
    // expects more than 256.
    const uint32_t n = 70000;  // enough for several middle nodes
    for (uint32_t i = 0; i < n; ++i) {
      if (order == Increasing) keys.push_back(2 * i);
      if (order == Decreasing) keys.push_back(2 * (n - i));
      if (order == Shuffled) keys.push_back(2 * i);
      // Only the keys 0, 2, 4, 6 and 8 occur, 14000 times each, so one key alone fills more than
      // 50 leaves.
      if (order == FewKeys) keys.push_back(2 * (i % 5));  // duplicates across leaves and nodes
    }
    if (order == Shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    for (uint32_t key : keys) ASSERT_EQ(c.insert(key), StatusOk);
    EXPECT_GT(c.top().count(), 1);
    EXPECT_GT(check_shape(c), 256);
    // In a typed test the fixture is a dependent base class, so its members are found only through
    // this->.
    EXPECT_EQ(c.walk(), this->sorted(keys));
    for (uint32_t probe : {keys[0], keys[n / 2], keys[n - 1]}) {
      const auto* found = c.find(probe);
      ASSERT_NE(found, nullptr) << probe;
      EXPECT_EQ(found->key, probe);
      EXPECT_EQ(found->value, probe ^ 0x5555u);
      EXPECT_EQ(c.find(probe + 1), nullptr) << probe + 1;  // keys are even
    }
    EXPECT_EQ(c.find(0xFFFFFFFFu), nullptr);
  }
}

// The first leaf is full with 1 to 256. Key 257 belongs at index 256, past the cut at 128, so the
// lower leaf keeps 1 to 128 and the upper gets 129 to 257.
TYPED_TEST(PagedTest, TwoHundredFiftySeventhIncreasingElementSplitsTheFirstLeaf) {
  TypeParam c;
  for (uint32_t i = 1; i <= 257; ++i) ASSERT_EQ(c.insert(i), StatusOk);
  ASSERT_EQ(c.top().count(), 1);
  auto* node = static_cast<SortedPointerArray*>(c.top().at(0));
  ASSERT_EQ(node->count(), 2);
  EXPECT_EQ(TypeParam::leafCount(node->at(0)), 128);
  EXPECT_EQ(TypeParam::leafCount(node->at(1)), 129);
  EXPECT_EQ(TypeParam::leafKey(node->at(1), 0), 129u);
}

TYPED_TEST(PagedTest, KeyBeforeEveryElementGoesIntoTheFirstLeaf) {
  TypeParam c;
  // Increasing inserts leave each split leaf with 128 elements, so the first leaf ends with keys
  // 100 to 354 and the next starts at 356. Key 5 makes it 129 elements, and 355 then makes it 130.
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(c.insert(100 + 2 * i), StatusOk);
  auto* node = static_cast<SortedPointerArray*>(c.top().at(0));
  int first_leaf = TypeParam::leafCount(node->at(0));
  ASSERT_EQ(c.insert(5), StatusOk);
  EXPECT_EQ(TypeParam::leafCount(node->at(0)), first_leaf + 1);
  EXPECT_EQ(TypeParam::leafKey(node->at(0), 0), 5u);
  // A key in the gap between two leaves goes to the end of the lower one.
  uint32_t lower_last = TypeParam::leafKey(node->at(0), first_leaf);
  ASSERT_EQ(TypeParam::leafKey(node->at(1), 0), lower_last + 2);
  ASSERT_EQ(c.insert(lower_last + 1), StatusOk);
  EXPECT_EQ(TypeParam::leafCount(node->at(0)), first_leaf + 2);
  EXPECT_EQ(TypeParam::leafKey(node->at(0), first_leaf + 1), lower_last + 1);
}

TYPED_TEST(PagedTest, OutOfMemoryAtAnyStepOfASplitLeavesItUnchanged) {
  TypeParam c;
  // Grow until the first middle node is full and its last leaf too: the next increasing key
  // splits a leaf, the middle node, and grows the top.
  uint32_t key = 0;
  // Increasing keys leave 255 leaves of 128 elements and a last one of 256, so the loop stops
  // after 32896 insertions.
  for (;;) {
    auto* node = static_cast<SortedPointerArray*>(c.top().count() ? c.top().at(0) : nullptr);
    if (node && node->count() == kPagedBlockSlots &&
        TypeParam::leafCount(node->at(kPagedBlockSlots - 1)) == kPagedBlockSlots) {
      break;
    }
    ASSERT_EQ(c.insert(key++), StatusOk);
  }
  ASSERT_EQ(c.top().count(), 1);
  ASSERT_EQ(c.top().capacity(), 1);
  std::vector<uint32_t> before = c.walk();
  int allowed = 0;
  Status status = StatusOutOfMemory;
  // Allows one more allocation on each round until the insertion succeeds, so that each allocation
  // fails once. The bound of 10 ends the loop if it never does. The counter is also raised after
  // the successful round and ends one above the limit that was enough.
  for (; status == StatusOutOfMemory && allowed < 10; ++allowed) {
    g_container_allocs_before_failure = allowed;
    status = c.insert(key);
    // The limit must be off before the walk, since PointerIndex has to create an iterator for it.
    g_container_allocs_before_failure = -1;
    if (status == StatusOutOfMemory) {
      EXPECT_EQ(c.walk(), before) << allowed;
      EXPECT_EQ(c.top().count(), 1);
    }
  }
  ASSERT_EQ(status, StatusOk);
  EXPECT_GE(allowed, 4);  // the top's block, two leaf allocations, two node allocations
  EXPECT_EQ(c.top().count(), 2);
  before.push_back(key);
  EXPECT_EQ(c.walk(), before);
  check_shape(c);

  // The very first insertion fails cleanly too.
  TypeParam fresh;
  // Two allocations are not enough for the first element. What was already made has to be given
  // back, so that the top has no capacity again and the retry starts from an empty container.
  g_container_allocs_before_failure = 2;
  EXPECT_EQ(fresh.insert(1), StatusOutOfMemory);
  EXPECT_EQ(fresh.top().count(), 0);
  EXPECT_EQ(fresh.top().capacity(), 0);
  g_container_allocs_before_failure = -1;
  EXPECT_EQ(fresh.insert(1), StatusOk);
}

TYPED_TEST(PagedTest, BadComparisonRefusesTheInsertion) {
  TypeParam c;
  // With 600 elements there are several leaves, so the insertion cannot do without the comparison.
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(c.insert(i), StatusOk);
  EXPECT_EQ(c.insert(5, bad_compare), StatusInvalidInput);
  this->expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(c.walk().size(), 600u);
}

int key_divisible_by_3(void* element, void*) { return static_cast<Pair*>(element)->key % 3 == 0; }
int any_element(void*, void*) { return 1; }
void count_release(void*, void* user) { ++*static_cast<int*>(user); }

TYPED_TEST(PagedTest, FilterDeletesEmptiedLeavesAndNodes) {
  TypeParam c;
  std::vector<uint32_t> keys;
  // More than the 32896 increasing keys that fill a single node, so the filter has to work across
  // nodes.
  for (uint32_t i = 0; i < 40000; ++i) keys.push_back(i);
  for (uint32_t key : keys) ASSERT_EQ(c.insert(key), StatusOk);
  ASSERT_GT(c.top().count(), 1);
  int released = 0;
  EXPECT_EQ(c.filter(key_divisible_by_3, count_release, &released), 0);
  // The multiples of 3 from 0 to 39999 are 0 and 13333 others.
  EXPECT_EQ(released, 13334);
  std::vector<uint32_t> expected;
  for (uint32_t key : keys)
    if (key % 3) expected.push_back(key);
  EXPECT_EQ(c.walk(), expected);
  check_shape(c);

  released = 0;
  // The first pass keeps two of any three neighbouring keys. This one empties all leaves and
  // nodes, returns 1 and frees the top's storage, after which the container must still accept an
  // insertion.
  EXPECT_EQ(c.filter(any_element, count_release, &released), 1);
  EXPECT_EQ(released, static_cast<int>(expected.size()));
  EXPECT_EQ(c.top().count(), 0);
  EXPECT_EQ(c.top().capacity(), 0);
  EXPECT_TRUE(c.walk().empty());
  ASSERT_EQ(c.insert(3), StatusOk);
  EXPECT_EQ(c.walk(), (std::vector<uint32_t>{3}));
}

TYPED_TEST(PagedTest, DumpPrintsEveryLevel) {
  TraceryTest::loadMessages();
  // The sink is a lambda without captures, so it cannot reach a local variable. The string
  // outlives the test and is cleared for a repeated run.
  static std::string printed;
  printed.clear();
  set_output_sink([](const char* text) { printed += text; });
  TypeParam c;
  for (uint32_t i = 1; i <= 257; ++i) ASSERT_EQ(c.insert(i), StatusOk);
  c.dump();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4);  // top, one node, two leaves
  // The 257 increasing keys leave leaves of 128 and 129 elements, and both counts must appear in
  // the text.
  EXPECT_NE(printed.find("128"), std::string::npos);
  EXPECT_NE(printed.find("129"), std::string::npos);
}

// ---- Removal from the element array -------------------------------------------------------

using PagedSortedArrayTest = ContainerTest;

TEST_F(PagedSortedArrayTest, RemovingEveryKeyEmptiesTheArray) {
  ElementArray c;
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 50000; ++i) keys.push_back(3 * i + 1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  for (uint32_t key : keys) ASSERT_EQ(c.insert(key), StatusOk);
  // A second seed makes the removal order differ from the insertion order, so leaves and nodes
  // empty at scattered places.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(4));

  // The stored keys are 1, 4, 7 and so on: 0 lies before them all, 3 falls between two neighbours,
  // and the last lies beyond the end.
  Pair before_all{0, 0, 0}, missing{3, 0, 0}, beyond{0xFFFFFFFFu, 0, 0};
  EXPECT_EQ(c.array.remove(&before_all, compare_pairs), 0);
  EXPECT_EQ(c.array.remove(&missing, compare_pairs), 0);
  EXPECT_EQ(c.array.remove(&beyond, compare_pairs), 0);
  EXPECT_EQ(c.array.elementCount(), 50000);

  for (size_t i = 0; i < keys.size(); ++i) {
    Pair k{keys[i], 0, 0};
    ASSERT_EQ(c.array.remove(&k, compare_pairs), 1) << keys[i];
    // The shape check visits all remaining elements, so it runs for only 5 of the 50000 removals.
    if (i % 10000 == 0) {
      EXPECT_EQ(c.find(keys[i]), nullptr);
      check_shape(c);
    }
  }
  EXPECT_EQ(c.array.count(), 0);
  EXPECT_EQ(c.array.capacity(), 0);
  EXPECT_EQ(c.insert(8), StatusOk);
  EXPECT_NE(c.find(8), nullptr);
}

TEST_F(PagedSortedArrayTest, DuplicatesAreKeptAndRemovedOneAtATime) {
  ElementArray c;
  // At most 256 elements fit a leaf, so 600 equal keys spread over at least three, and removal has
  // to find the key wherever copies remain.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(c.insert(7), StatusOk);
  for (uint32_t key : {1u, 9u}) ASSERT_EQ(c.insert(key), StatusOk);
  std::vector<uint32_t> walk = c.walk();
  ASSERT_EQ(walk.size(), 602u);
  EXPECT_EQ(walk.front(), 1u);
  EXPECT_EQ(walk.back(), 9u);
  Pair seven{7, 0, 0};
  for (int left = 599; left >= 0; --left) {
    ASSERT_EQ(c.array.remove(&seven, compare_pairs), 1);
    // The 2 stands for the keys 1 and 9, which must survive the removal of their neighbours.
    ASSERT_EQ(c.array.elementCount(), left + 2);
  }
  EXPECT_EQ(c.array.remove(&seven, compare_pairs), 0);
  EXPECT_EQ(c.walk(), (std::vector<uint32_t>{1, 9}));
}

TEST_F(PagedSortedArrayTest, WalkerFactoryAndStart) {
  ElementArray c;
  PagedSortedWalker* walker = nullptr;
  ASSERT_EQ(c.array.newWalker(&walker), StatusOk);
  EXPECT_TRUE(walker->done());
  // Stepping on from the end of an empty array gives null again.
  EXPECT_EQ(walker->next(), nullptr);
  container_delete(walker);
  for (uint32_t key : {5u, 3u}) ASSERT_EQ(c.insert(key), StatusOk);
  ASSERT_EQ(c.array.newWalker(&walker), StatusOk);
  EXPECT_EQ(static_cast<Pair*>(walker->current())->key, 3u);
  EXPECT_EQ(static_cast<Pair*>(walker->next())->key, 5u);
  EXPECT_EQ(walker->next(), nullptr);
  // Starts over from the first element, even after the walker has run off the end.
  walker->start();
  EXPECT_EQ(static_cast<Pair*>(walker->current())->key, 3u);
  container_delete(walker);
  g_container_allocs_before_failure = 0;
  EXPECT_EQ(c.array.newWalker(&walker), StatusOutOfMemory);
}

}  // namespace
}  // namespace tracery
