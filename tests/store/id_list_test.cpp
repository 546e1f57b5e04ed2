/*
 * Checks a first-in, first-out list of id and reference kind pairs that is stored in chunks of
 * 256. The fixture builds expected pairs from addresses in its own entry array, fills lists with
 * them, and compares what comes back either through take, which empties the list, or through an
 * iterator, which does not. Beside the order, the tests follow the owning-reference flag through
 * add, take, clear, append and swap. The last ones limit container allocations and switch on the
 * global recycling of emptied chunks, so the fixture resets both kinds of global state after each
 * test.
 */
#include "store/id_list.h"

#include <utility>
#include <vector>

#include "model/objects/id_resolution.h"
#include "store/sorted_pointer_array.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

using Pair = std::pair<ObjectId, int>;

class IdListTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_id_list_state();
    reset_container_memory_state();
    TraceryTest::TearDown();
  }

  // n pairs over the fixture's entries, cycling through the four reference kinds.
  std::vector<Pair> pairs(int n, int first = 0) {
    // The kind follows the index, so entry i has kinds[i % 4]: entries 0 and 1 are non-owning, 2
    // and 3 owning. A list filled with three or more pairs from 0 therefore has its owning flag
    // set.
    static const int kinds[] = {kReferenceWeak, kReferenceStrong, kReferenceOwningWeak, kReferenceOwningStrong};
    std::vector<Pair> out;
    for (int i = first; i < first + n; ++i) out.emplace_back(ObjectId(&entries_[i]), kinds[i % 4]);
    return out;
  }
  // Alternates strong for even and weak for odd entries. Neither kind is owning, so a list filled
  // from this keeps its flag clear.
  std::vector<Pair> weakPairs(int n) {
    std::vector<Pair> out;
    for (int i = 0; i < n; ++i) out.emplace_back(ObjectId(&entries_[i]), i % 2 ? kReferenceWeak : kReferenceStrong);
    return out;
  }
  // Returns void because a fatal ASSERT needs that. A failure ends this helper only, and the
  // calling test goes on.
  static void fill(IdList& list, const std::vector<Pair>& content) {
    for (const Pair& p : content) ASSERT_EQ(list.add(p.first, p.second), StatusOk);
  }
  // Empties the list through take, in order.
  static std::vector<Pair> drain(IdList& list) {
    std::vector<Pair> out;
    ObjectId id;
    int kind = 0;
    while (list.take(&id, &kind) == StatusOk) out.emplace_back(id, kind);
    return out;
  }
  // Reads the list through an iterator, leaving it as it is.
  static std::vector<Pair> read(const IdList& list) {
    std::vector<Pair> out;
    IdListIterator it(&list);
    // start() moves to the first pair and step() to the next, and both return StatusEndOfList when
    // there is none, so an empty list skips the body. current() must then report the end as well,
    // here even without output pointers.
    for (Status s = it.start(); s == StatusOk; s = it.step()) {
      ObjectId id;
      int kind = 0;
      EXPECT_EQ(it.current(&id, &kind), StatusOk);
      EXPECT_FALSE(it.done());
      out.emplace_back(id, kind);
    }
    EXPECT_TRUE(it.done());
    EXPECT_EQ(it.current(nullptr, nullptr), StatusEndOfList);
    return out;
  }

  // Ids are made from these addresses, so the array must outnumber the longest list built from
  // distinct entries, which is 1100 pairs.
  IdEntry entries_[1200];
};

// First in, first out, across chunk boundaries, with repeated pairs kept.
TEST_F(IdListTest, PairsComeOutInTheOrderTheyWentIn) {
  // With the duplicate added, 255 gives 256 pairs and fills one chunk exactly, 256 gives 257 and
  // starts a second, and 512 gives 513 and starts a third. The count of 0 stays empty.
  for (int n : {0, 1, 255, 256, 257, 512, 513, 1100}) {
    SCOPED_TRACE(n);
    IdList list;
    std::vector<Pair> content = pairs(n);
    if (n > 0) content.push_back(content.front());  // a duplicate
    fill(list, content);
    EXPECT_EQ(list.count(), static_cast<long long>(content.size()));
    EXPECT_EQ(read(list), content);
    EXPECT_EQ(drain(list), content);
    EXPECT_TRUE(list.isEmpty());
    ObjectId id(&entries_[0]);
    int kind = 7;
    // Taking from an empty list must leave both outputs as they were, which the preset id and the
    // 7 show.
    EXPECT_EQ(list.take(&id, &kind), StatusEndOfList);
    EXPECT_EQ(id, ObjectId(&entries_[0]));
    EXPECT_EQ(kind, 7);
  }
}

TEST_F(IdListTest, NullIdsAndEveryKindByteSurvive) {
  IdList list;
  // A null id with kind 0 is still a pair, so the list cannot use such a value to mark an empty
  // slot. Kind 0xFF has to come back as 255; read as a signed byte it would be -1.
  const std::vector<Pair> content = {{kNullId, 0}, {ObjectId(&entries_[3]), 0xFF}, {kNullId, 0x60}};
  fill(list, content);
  EXPECT_EQ(drain(list), content);
}

// The flag says that an owning pair was added, not that one is still in the list. Taking pairs out
// therefore leaves it set, while clear() resets it together with the contents.
TEST_F(IdListTest, FlagIsSetOnceAnOwningReferenceIsAdded) {
  struct Case {
    std::vector<int> kinds;
    bool flag;
  };
  const Case cases[] = {
      {{}, false},
      {{kReferenceStrong, kReferenceWeak}, false},
      {{kReferenceStrong, kReferenceWeak, kReferenceOwningStrong}, true},
      {{kReferenceOwningWeak}, true},
      {{0x60, 0x70}, false},  // the based kinds of the block serializer
  };
  for (const Case& c : cases) {
    IdList list;
    for (int kind : c.kinds) ASSERT_EQ(list.add(ObjectId(&entries_[0]), kind), StatusOk);
    EXPECT_EQ(list.hasOwningReference(), c.flag);
    drain(list);
    EXPECT_EQ(list.hasOwningReference(), c.flag) << "taking pairs out keeps the flag";
    // The third of these pairs is an owning one, so the flag is set in each case before clear()
    // has to drop it.
    fill(list, pairs(3));
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.hasOwningReference());
  }
}

TEST_F(IdListTest, AppendMovesThePairsBehindAndCombinesTheFlags) {
  struct Case {
    int mine;
    int theirs;
    int my_kind;     // kind of all of this list's pairs
    int their_kind;
  };
  // The cases cover an empty list on either side, 255 + 1 pairs that come to exactly 256, and 200
  // + 600, where the first list ends in a partly used chunk and the second spans three. The owning
  // kind appears on either side, so each flag has to carry over.
  const Case cases[] = {
      {0, 0, kReferenceWeak, kReferenceWeak},
      {0, 300, kReferenceWeak, kReferenceOwningStrong},
      {300, 0, kReferenceOwningWeak, kReferenceWeak},
      {255, 1, kReferenceWeak, kReferenceWeak},
      {200, 600, kReferenceStrong, kReferenceOwningWeak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mine << "+" << c.theirs);
    IdList mine;
    IdList theirs;
    std::vector<Pair> expected;
    for (int i = 0; i < c.mine; ++i) expected.emplace_back(ObjectId(&entries_[i]), c.my_kind);
    for (int i = 0; i < c.theirs; ++i) expected.emplace_back(ObjectId(&entries_[c.mine + i]), c.their_kind);
    fill(mine, std::vector<Pair>(expected.begin(), expected.begin() + c.mine));
    fill(theirs, std::vector<Pair>(expected.begin() + c.mine, expected.end()));
    // Worked out before the append, which resets the flag of the source and may change that of the
    // destination.
    const bool flag = mine.hasOwningReference() || theirs.hasOwningReference();
    EXPECT_EQ(mine.append(&theirs), StatusOk);
    EXPECT_TRUE(theirs.isEmpty());
    EXPECT_FALSE(theirs.hasOwningReference());
    EXPECT_EQ(mine.hasOwningReference(), flag);
    EXPECT_EQ(drain(mine), expected);
    // The emptied list is usable.
    fill(theirs, pairs(2));
    EXPECT_EQ(drain(theirs), pairs(2));
  }
}

TEST_F(IdListTest, AppendingAListToItselfIsRefused) {
  IdList list;
  fill(list, pairs(5));
  // Append empties its argument, which here is the destination too. The call has to be refused
  // with the five pairs still in place.
  EXPECT_EQ(list.append(&list), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(read(list), pairs(5));
}

TEST_F(IdListTest, SwapExchangesPairsAndFlags) {
  IdList a;
  IdList b;
  const std::vector<Pair> a_content = {{ObjectId(&entries_[1]), kReferenceOwningStrong}};
  fill(a, a_content);
  // One pair against 400, which take two chunks, and an owning flag on one side only, so a swap
  // that missed part of the state would show.
  fill(b, weakPairs(400));
  a.swap(&b);
  EXPECT_EQ(read(a), weakPairs(400));
  EXPECT_FALSE(a.hasOwningReference());
  EXPECT_EQ(read(b), a_content);
  EXPECT_TRUE(b.hasOwningReference());
}

TEST_F(IdListTest, IteratorOnOneElementGivesItThenEnds) {
  IdList list;
  ASSERT_EQ(list.add(ObjectId(&entries_[4]), kReferenceStrong), StatusOk);
  IdListIterator it(&list);
  ASSERT_EQ(it.start(), StatusOk);
  ObjectId id;
  int kind = 0;
  EXPECT_EQ(it.current(&id, &kind), StatusOk);
  EXPECT_EQ(id, ObjectId(&entries_[4]));
  EXPECT_EQ(kind, kReferenceStrong);
  // Stepping off the last pair ends the iteration at once, and current() then fails too. The list
  // itself keeps its pair.
  EXPECT_EQ(it.step(), StatusEndOfList);
  EXPECT_EQ(it.current(&id, &kind), StatusEndOfList);
  EXPECT_TRUE(it.done());
  EXPECT_EQ(list.count(), 1);

  IdList empty;
  IdListIterator none(&empty);
  EXPECT_EQ(none.start(), StatusEndOfList);
  EXPECT_EQ(none.current(&id, &kind), StatusEndOfList);
  EXPECT_TRUE(none.done());
}

TEST_F(IdListTest, OutOfMemoryLeavesTheListAsItWas) {
  IdList list;
  fill(list, weakPairs(256));  // one full chunk
  g_container_allocs_before_failure = 0;
  // The 257th pair needs a second chunk. The refused pair is an owning one on purpose: the flag
  // may be set only once the pair has found room.
  EXPECT_EQ(list.add(ObjectId(&entries_[999]), kReferenceOwningStrong), StatusOutOfMemory);
  EXPECT_FALSE(list.hasOwningReference());
  EXPECT_EQ(list.count(), 256);
  reset_container_memory_state();
  EXPECT_EQ(read(list), weakPairs(256));
}

// While recycling is on, emptied chunks wait on the free list and new chunks come from it;
// turning it off keeps them until they are freed.
TEST_F(IdListTest, RecycledChunksAreReusedAndFreedOnRequest) {
  set_id_list_chunk_recycling(1);
  {
    IdList list;
    fill(list, pairs(1000));  // four chunks
    drain(list);
    // 1000 pairs take three full chunks and one holding 232. All four are counted, so the last
    // chunk is given up too when the list runs empty.
    EXPECT_EQ(recycled_id_list_chunk_count(), 4);
    fill(list, pairs(300));   // two of them back in use
    EXPECT_EQ(recycled_id_list_chunk_count(), 2);
    EXPECT_EQ(read(list), pairs(300));
    // No new memory is needed while the free list lasts.
    g_container_allocs_before_failure = 0;
    IdList other;
    // 400 pairs need two chunks, just what the free list still holds, so filling succeeds although
    // an allocation would fail.
    fill(other, pairs(400));
    EXPECT_EQ(recycled_id_list_chunk_count(), 0);
    EXPECT_EQ(drain(other), pairs(400));
    reset_container_memory_state();
  }  // both lists give their chunks to the free list
  EXPECT_EQ(recycled_id_list_chunk_count(), 4);
  set_id_list_chunk_recycling(0);
  {
    IdList list;
    // Switching recycling off stops chunks from being added to the free list, not from being
    // taken: the 300 pairs use two of the four waiting there. Those two are freed with the list,
    // so the count stays at 2 afterwards.
    fill(list, pairs(300));
    EXPECT_EQ(recycled_id_list_chunk_count(), 2);
  }  // freed, not recycled
  EXPECT_EQ(recycled_id_list_chunk_count(), 2);
  free_recycled_id_list_chunks();
  EXPECT_EQ(recycled_id_list_chunk_count(), 0);
}

}  // namespace
}  // namespace tracery
