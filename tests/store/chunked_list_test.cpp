/*
 * Checks a first-in first-out list that stores fixed-size elements in a chain of ring-shaped
 * chunks: append works at the tail, pop at the head, and merge moves another list's elements to
 * the end. appendRange writes elements with consecutive ids and walk reads them back through the
 * iterator, so a test can state the expected contents as one range of numbers.
 * g_container_allocs_before_failure is global and makes container allocations fail, so TearDown
 * resets it after each test.
 */
#include "store/chunked_list.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "store/sorted_pointer_array.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A 5-byte element like the id lists': a 32-bit id and a reference kind.
struct Ref {
  // A byte array keeps the size at 5 with alignment 1, where a struct with a uint32_t member would
  // be padded to 8; the id is therefore copied in and out with memcpy.
  unsigned char bytes[5];
};

// The kind byte is the low 8 bits of id * 7, so id 40 gives 280 - 256 = 24. This lets id_of notice
// a fifth byte that was not copied along with its id.
Ref ref(uint32_t id) {
  Ref r;
  std::memcpy(r.bytes, &id, 4);
  r.bytes[4] = static_cast<unsigned char>(id * 7);
  return r;
}

uint32_t id_of(const Ref& r) {
  uint32_t id;
  std::memcpy(&id, r.bytes, 4);
  EXPECT_EQ(r.bytes[4], static_cast<unsigned char>(id * 7)) << "kind byte of " << id;
  return id;
}

class ChunkedListTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_container_memory_state();
    TraceryTest::TearDown();
  }

  static void appendRange(ChunkedList& list, uint32_t from, uint32_t to) {
    for (uint32_t id = from; id < to; ++id) {
      Ref r = ref(id);
      ASSERT_EQ(list.append(&r), StatusOk);
    }
  }
  // Stops at the first status that is not StatusOk, so a walk that ends early shows up as a
  // shorter vector. Each element is read through both get() and current(), which must agree byte
  // for byte.
  static std::vector<uint32_t> walk(const ChunkedList& list) {
    std::vector<uint32_t> ids;
    ChunkedListIterator it(&list);
    for (Status s = it.start(); s == StatusOk; s = it.next()) {
      Ref r;
      EXPECT_EQ(it.get(&r), StatusOk);
      EXPECT_EQ(std::memcmp(it.current(), &r, sizeof r), 0);
      ids.push_back(id_of(r));
    }
    EXPECT_EQ(it.current(), nullptr);
    return ids;
  }
  static int chunks(const ChunkedList& list) {
    int n = 0;
    for (const ListChunk* c = list.headChunk(); c; c = c->next) ++n;
    return n;
  }
  static std::vector<uint32_t> range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> ids;
    for (uint32_t id = from; id < to; ++id) ids.push_back(id);
    return ids;
  }
};

TEST_F(ChunkedListTest, FirstInFirstOutAcrossChunks) {
  struct Case {
    int capacity;
    uint32_t count;
    int chunks;
  };
  // A chunk of capacity c holds c - 1 elements.
  const Case cases[] = {{256, 255, 1}, {256, 256, 2}, {256, 1, 1}, {2, 5, 5}, {4, 7, 3}, {4, 6, 2}};
  // Seven elements at capacity 4 sit 3 + 3 + 1 in three chunks; at capacity 2 each chunk holds one
  // element, so five elements need five chunks.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " count " << c.count);
    ChunkedList list(sizeof(Ref), c.capacity);
    appendRange(list, 0, c.count);
    EXPECT_EQ(chunks(list), c.chunks);
    EXPECT_EQ(list.count(), c.count);
    EXPECT_EQ(walk(list), range(0, c.count));
    for (uint32_t id = 0; id < c.count; ++id) {
      Ref r;
      ASSERT_EQ(list.peekFront(&r), 1);
      EXPECT_EQ(id_of(r), id);
      ASSERT_EQ(list.popFront(), StatusOk);
    }
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.headChunk(), nullptr);
    EXPECT_EQ(list.tailChunk(), nullptr);
  }
}

TEST_F(ChunkedListTest, EmptyListAnswers) {
  ChunkedList list(sizeof(Ref), 8);
  Ref r = ref(1);
  Ref untouched = r;
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.peekFront(&r), 0);
  EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
  EXPECT_EQ(list.popFront(), StatusOutOfRange151);
  ChunkedListIterator it(&list);
  EXPECT_EQ(it.next(), StatusEndOfList);  // before start
  EXPECT_EQ(it.start(), StatusEndOfList);
  EXPECT_EQ(it.get(&r), StatusEndOfList);
  EXPECT_EQ(it.current(), nullptr);
  EXPECT_EQ(it.next(), StatusEndOfList);
}

TEST_F(ChunkedListTest, ChunkWrapsAroundWhenPoppedAndRefilled) {
  ChunkedList list(sizeof(Ref), 4);
  appendRange(list, 0, 3);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(list.popFront(), StatusOk);
  appendRange(list, 3, 5);  // the tail wraps to slots 0 and 1
  EXPECT_EQ(chunks(list), 1);
  // Elements 2, 3 and 4 take three of the four slots, which counts as full because one slot stays
  // free; the next element needs a new chunk.
  EXPECT_TRUE(list.headChunk()->isFull());
  EXPECT_LT(list.headChunk()->tail, list.headChunk()->head);
  EXPECT_EQ(walk(list), range(2, 5));
  appendRange(list, 5, 6);
  EXPECT_EQ(chunks(list), 2);
  EXPECT_EQ(walk(list), range(2, 6));
  // Popping the wrapped chunk empty deletes it; the second becomes head and tail.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(list.popFront(), StatusOk);
  EXPECT_EQ(chunks(list), 1);
  EXPECT_EQ(list.headChunk(), list.tailChunk());
  EXPECT_EQ(walk(list), range(5, 6));
}

TEST_F(ChunkedListTest, ChunkFillAndCount) {
  ChunkedList list(sizeof(Ref), 5);
  appendRange(list, 0, 1);
  const ListChunk* chunk = list.headChunk();
  EXPECT_EQ(chunk->count(), 1);
  // The fill is measured against the 5 - 1 = 4 elements the chunk can hold, so one element gives 1
  // / 4.
  EXPECT_DOUBLE_EQ(chunk->fill(), 0.25);
  appendRange(list, 1, 4);
  EXPECT_EQ(chunk->count(), 4);
  EXPECT_DOUBLE_EQ(chunk->fill(), 1.0);
  EXPECT_TRUE(chunk->isFull());
}

TEST_F(ChunkedListTest, MergeKeepsOrderAndFillsEveryChunkButTheLast) {
  struct Case {
    int capacity;
    uint32_t mine;
    uint32_t theirs;
    int their_capacity;
    double threshold;
  };
  const Case cases[] = {
      {5, 0, 9, 5, 0.75},  {5, 1, 9, 5, 0.75},  {5, 4, 9, 5, 0.75}, {5, 6, 1, 5, 0.75},
      {9, 3, 20, 3, 0.5},  {3, 5, 17, 9, 1.0},  {5, 2, 7, 5, 0.0},  {5, 7, 0, 5, 0.75},
      {4, 2, 10, 4, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mine << " + " << c.theirs << " threshold " << c.threshold);
    ChunkedList mine(sizeof(Ref), c.capacity);
    ChunkedList theirs(sizeof(Ref), c.their_capacity);
    appendRange(mine, 0, c.mine);
    // Leave their first chunk partly popped, so that it is merged from the middle.
    appendRange(theirs, 900, 902);
    ASSERT_EQ(theirs.popFront(), StatusOk);
    ASSERT_EQ(theirs.popFront(), StatusOk);
    appendRange(theirs, c.mine, c.mine + c.theirs);

    ASSERT_EQ(mine.merge(&theirs, c.threshold), StatusOk);
    EXPECT_TRUE(theirs.isEmpty());
    EXPECT_EQ(theirs.headChunk(), nullptr);
    EXPECT_EQ(walk(mine), range(0, c.mine + c.theirs));
    // With nothing in mine the chunks are taken over as they are, and a threshold of 0 asks for no
    // filling, so neither case promises a fill. A threshold of 2.0 lies above any fill, which is
    // why a full chunk also passes.
    if (c.threshold > 0 && c.mine > 0) {
      for (const ListChunk* chunk = mine.headChunk(); chunk && chunk->next; chunk = chunk->next) {
        EXPECT_TRUE(chunk->fill() >= c.threshold || chunk->isFull()) << chunk->count();
      }
    }
    EXPECT_EQ(mine.tailChunk()->next, nullptr);
    for (const ListChunk* chunk = mine.headChunk(); chunk; chunk = chunk->next) {
      EXPECT_GT(chunk->count(), 0);
      if (!chunk->next) {
        EXPECT_EQ(chunk, mine.tailChunk());
      }
    }
    // The merged list goes on working at both ends.
    appendRange(mine, 5000, 5001);
    ASSERT_EQ(mine.popFront(), StatusOk);
    std::vector<uint32_t> expected = range(1, c.mine + c.theirs);
    expected.push_back(5000);
    EXPECT_EQ(walk(mine), expected);
  }
}

TEST_F(ChunkedListTest, MergeIntoAnEmptyListMovesTheChunks) {
  ChunkedList mine(sizeof(Ref), 4);
  ChunkedList theirs(sizeof(Ref), 4);
  appendRange(theirs, 0, 7);
  const ListChunk* head = theirs.headChunk();
  const ListChunk* tail = theirs.tailChunk();
  // At 0 the next container allocation fails, so the merge can succeed only by relinking the
  // existing chunks.
  g_container_allocs_before_failure = 0;  // no allocation, no copy
  ASSERT_EQ(mine.merge(&theirs, 0.9), StatusOk);
  EXPECT_EQ(mine.headChunk(), head);
  EXPECT_EQ(mine.tailChunk(), tail);
  EXPECT_EQ(theirs.headChunk(), nullptr);
  EXPECT_EQ(walk(mine), range(0, 7));
}

TEST_F(ChunkedListTest, MergeRefusesItselfAndOtherElementSizes) {
  ChunkedList list(sizeof(Ref), 4);
  ChunkedList wider(8, 4);
  appendRange(list, 0, 3);
  uint64_t wide = 1;
  ASSERT_EQ(wider.append(&wide), StatusOk);
  // Each refusal reports once and leaves both lists as they were. Elements of 5 and 8 bytes could
  // not share a chunk, whose slots have one size.
  EXPECT_EQ(list.merge(&list, 0.5), StatusInvalidInput);
  EXPECT_EQ(list.merge(&wider, 0.5), StatusInvalidInput);
  EXPECT_EQ(list.merge(nullptr, 0.5), StatusInvalidInput);
  expectReports(ReportKind::Assertion, 3);
  EXPECT_EQ(walk(list), range(0, 3));
  EXPECT_EQ(wider.count(), 1);
}

TEST_F(ChunkedListTest, OutOfMemoryOnANewChunkLeavesTheList) {
  ChunkedList list(sizeof(Ref), 3);
  g_container_allocs_before_failure = 0;
  Ref r = ref(0);
  EXPECT_EQ(list.append(&r), StatusOutOfMemory);
  EXPECT_EQ(list.headChunk(), nullptr);
  reset_container_memory_state();
  appendRange(list, 0, 2);
  g_container_allocs_before_failure = 0;
  // A failed append adds neither an element nor a chunk, so the same element can be appended again
  // once memory is back.
  r = ref(2);
  EXPECT_EQ(list.append(&r), StatusOutOfMemory);  // the chunk is full: 2 of capacity 3
  EXPECT_EQ(chunks(list), 1);
  EXPECT_EQ(walk(list), range(0, 2));
  reset_container_memory_state();
  EXPECT_EQ(list.append(&r), StatusOk);
  EXPECT_EQ(walk(list), range(0, 3));
}

TEST_F(ChunkedListTest, BadShapeIsMendedAtConstruction) {
  // Size 0 becomes 1 and capacity 1 becomes 2, each with its own report; a chunk of capacity 1
  // would hold 1 - 1 = 0 elements.
  ChunkedList list(0, 1);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(list.elementSize(), 1);
  EXPECT_EQ(list.chunkCapacity(), 2);
  unsigned char byte = 9;
  ASSERT_EQ(list.append(&byte), StatusOk);
  unsigned char out = 0;
  EXPECT_EQ(list.peekFront(&out), 1);
  EXPECT_EQ(out, 9);
}

// A list that keeps its emptied chunks for reuse, as a subclass may.
class RecyclingList : public ChunkedList {
 public:
  RecyclingList() : ChunkedList(sizeof(Ref), 3) {}
  // clear() has to run here, while virtual calls still reach this class, so that it puts the
  // chunks on the spare chain. The qualified deleteChunk then frees them; the override would only
  // link them back.
  ~RecyclingList() override {
    clear();
    while (spare_) {
      ListChunk* next = spare_->next;
      ChunkedList::deleteChunk(spare_);
      spare_ = next;
    }
  }
  ListChunk* makeChunk() override {
    ++made;
    if (!spare_) return ChunkedList::makeChunk();
    ListChunk* chunk = spare_;
    spare_ = chunk->next;
    chunk->reset();
    return chunk;
  }
  void deleteChunk(ListChunk* chunk) override {
    ++deleted;
    chunk->next = spare_;
    spare_ = chunk;
  }
  int made = 0;
  int deleted = 0;

 private:
  ListChunk* spare_ = nullptr;
};

TEST_F(ChunkedListTest, SubclassChunkOperationsAreUsed) {
  RecyclingList list;
  appendRange(list, 0, 4);
  EXPECT_EQ(list.made, 2);
  // Two elements fit a chunk, so popping 0, 1 and 2 empties the first chunk and leaves 3 in the
  // second. Of 4 and 5, only 5 then needs another chunk.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(list.popFront(), StatusOk);
  EXPECT_EQ(list.deleted, 1);
  // The next chunk comes from the spare one: no allocation.
  g_container_allocs_before_failure = 0;
  appendRange(list, 4, 6);
  EXPECT_EQ(list.made, 3);
  EXPECT_EQ(walk(list), range(3, 6));

  RecyclingList other;
  reset_container_memory_state();
  appendRange(other, 6, 9);
  // The two lists hold two chunks each. At threshold 1.0 every chunk but the last ends up full, so
  // the six elements take three chunks and at least one is given up.
  ASSERT_EQ(list.merge(&other, 1.0), StatusOk);
  EXPECT_EQ(walk(list), range(3, 9));
  EXPECT_GE(other.deleted, 1);  // its emptied source chunks went back through its own operation
}

}  // namespace
}  // namespace tracery
