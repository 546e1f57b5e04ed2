#include "store/aligned_slot_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// A pool allocator the tests steer: it counts live allocations, can fail from the n-th call on,
// and can place the memory of a block's slots at a chosen distance from a 4096-byte boundary
// (block records keep their natural alignment).
struct TestMemory {
  static inline int live = 0;
  static inline int calls_before_failure = -1;  // -1 never fails
  static inline long offset = -1;               // -1: plain malloc; else boundary + offset
  static inline std::map<void*, void*> raw;     // returned address -> allocated address

  static void reset() {
    live = 0;
    calls_before_failure = -1;
    offset = -1;
    raw.clear();
  }
  static void* allocate(size_t size) {
    if (calls_before_failure == 0) return nullptr;
    if (calls_before_failure > 0) --calls_before_failure;
    void* memory = nullptr;
    void* address = nullptr;
    if (offset < 0 || size == sizeof(SlotPoolBlock)) {
      memory = address = std::malloc(size);
    } else {
      memory = std::aligned_alloc(4096, ((size + static_cast<size_t>(offset) + 4096) / 4096 + 1) * 4096);
      address = static_cast<char*>(memory) + offset;
    }
    raw[address] = memory;
    ++live;
    return address;
  }
  static void release(void* address) {
    auto it = raw.find(address);
    ASSERT_NE(it, raw.end()) << "released memory the pool was never given";
    std::free(it->second);
    raw.erase(it);
    --live;
  }
};

class SlotPoolTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    TestMemory::reset();
  }
  void TearDown() override {
    EXPECT_EQ(TestMemory::live, 0) << "the pool kept memory after it was cleared";
    TestMemory::reset();
    TraceryTest::TearDown();
  }
};

SlotPool* make_pool(int32_t alignment, int32_t slot_size, int32_t per_block) {
  return new SlotPool(alignment, slot_size, per_block, TestMemory::allocate, TestMemory::release);
}

// Slots of a full block: all distinct, aligned, in one block, and each usable over its whole
// size without touching another (every slot is filled with its own byte and checked after).
TEST_F(SlotPoolTest, FullBlockGivesDistinctAlignedSlotsThatDoNotOverlap) {
  struct Case {
    int32_t alignment;
    int32_t slot_size;
    int32_t per_block;
  };
  const Case cases[] = {
      {1024, 1024, 15},  // the id pages of a 32-bit entry size
      {2048, 2048, 15},  // the id pages of a 64-bit build
      {64, 128, 31},     // the largest block the mask tracks
      {16, 48, 5},
      {4096, 4096, 1},   // one slot per block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alignment << "/" << c.slot_size << "/" << c.per_block);
    SlotPool* pool = make_pool(c.alignment, c.slot_size, c.per_block);
    std::vector<unsigned char*> slots;
    for (int i = 0; i < c.per_block; ++i) {
      auto* slot = static_cast<unsigned char*>(pool->allocate());
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % static_cast<uintptr_t>(c.alignment), 0u);
      std::memset(slot, i + 1, static_cast<size_t>(c.slot_size));
      slots.push_back(slot);
    }
    EXPECT_EQ(std::set<unsigned char*>(slots.begin(), slots.end()).size(), slots.size());
    EXPECT_EQ(pool->blockCount(), 1);
    ASSERT_NE(pool->fullBlocks(), nullptr);
    EXPECT_EQ(pool->fullBlocks()->slot_count, c.per_block);
    EXPECT_EQ(pool->openBlocks(), nullptr);
    for (size_t i = 0; i < slots.size(); ++i)
      for (int32_t b = 0; b < c.slot_size; ++b) ASSERT_EQ(slots[i][b], i + 1) << "slot " << i << " overwritten";
    // One more slot takes a second block.
    void* extra = pool->allocate();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(pool->blockCount(), 2);
    EXPECT_EQ(std::set<unsigned char*>(slots.begin(), slots.end()).count(static_cast<unsigned char*>(extra)), 0u);
    delete pool;
  }
}

TEST_F(SlotPoolTest, FirstSlotIsTheFirstBoundaryStrictlyAboveTheMemory) {
  struct Case {
    long offset;        // of the block's memory from a 4096-byte boundary
    uintptr_t skipped;  // bytes from the memory to the first slot
  };
  // Alignment 1024: an aligned memory address skips a whole alignment.
  const Case cases[] = {{0, 1024}, {1, 1023}, {1023, 1}, {1024, 1024}, {1500, 548}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TestMemory::offset = c.offset;
    SlotPool pool(1024, 1024, 15, TestMemory::allocate, TestMemory::release);
    void* slot = pool.allocate();
    ASSERT_NE(slot, nullptr);
    const SlotPoolBlock* block = pool.openBlocks();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->first_slot - reinterpret_cast<uintptr_t>(block->memory), c.skipped);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot), block->first_slot);
    EXPECT_EQ(block->slot_count, 15);
  }
}

TEST_F(SlotPoolTest, BlockWithRoomForMoreSlotsThanTheMaskIsCappedAndReported) {
  // Memory just below a boundary skips one byte and keeps almost a whole alignment of 4096 for
  // 16-byte slots.
  TestMemory::offset = 4095;
  SlotPool pool(4096, 16, 4, TestMemory::allocate, TestMemory::release);
  std::set<void*> slots;
  for (int i = 0; i < SlotPool::kMaxSlotsPerBlock; ++i) slots.insert(pool.allocate());
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(slots.size(), static_cast<size_t>(SlotPool::kMaxSlotsPerBlock));
  EXPECT_EQ(pool.blockCount(), 1);
  ASSERT_NE(pool.fullBlocks(), nullptr);
  EXPECT_EQ(pool.fullBlocks()->slot_count, SlotPool::kMaxSlotsPerBlock);
}

TEST_F(SlotPoolTest, FreeingASlotOfAFullBlockPutsItFirstAndTheSlotIsReused) {
  SlotPool pool(1024, 1024, 15, TestMemory::allocate, TestMemory::release);
  std::vector<void*> first;
  for (int i = 0; i < 15; ++i) first.push_back(pool.allocate());
  void* second_block_slot = pool.allocate();
  ASSERT_NE(second_block_slot, nullptr);
  SlotPoolBlock* full = pool.fullBlocks();
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(pool.openBlocks()->next, nullptr);

  pool.free(first[6]);
  EXPECT_EQ(pool.fullBlocks(), nullptr);
  EXPECT_EQ(pool.openBlocks(), full);
  EXPECT_EQ(pool.openBlocks()->previous, nullptr);
  EXPECT_EQ(pool.blockCount(), 2);
  EXPECT_EQ(pool.allocate(), first[6]);
  EXPECT_EQ(pool.fullBlocks(), full);
}

TEST_F(SlotPoolTest, FreeingTheLastUsedSlotGivesTheBlockBackAtOnce) {
  SlotPool pool(1024, 1024, 15, TestMemory::allocate, TestMemory::release);
  void* a = pool.allocate();
  void* b = pool.allocate();
  EXPECT_EQ(TestMemory::live, 2);  // the block record and its memory
  pool.free(b);
  EXPECT_EQ(pool.blockCount(), 1);
  pool.free(a);
  EXPECT_EQ(pool.blockCount(), 0);
  EXPECT_EQ(TestMemory::live, 0);
  EXPECT_NE(pool.allocate(), nullptr);
  EXPECT_EQ(pool.blockCount(), 1);
}

TEST_F(SlotPoolTest, AnAddressInsideASlotFreesThatSlot) {
  SlotPool pool(64, 64, 4, TestMemory::allocate, TestMemory::release);
  auto* a = static_cast<char*>(pool.allocate());
  auto* b = static_cast<char*>(pool.allocate());
  pool.free(b + 63);
  EXPECT_EQ(pool.allocate(), b);
  pool.free(a);
  pool.free(b);
}

TEST_F(SlotPoolTest, BadFreesAreReportedAndChangeNothing) {
  SlotPool pool(64, 64, 4, TestMemory::allocate, TestMemory::release);
  auto* a = static_cast<char*>(pool.allocate());
  auto* b = static_cast<char*>(pool.allocate());
  int outside = 0;
  struct Case {
    void* address;
    ReportKind kind;
  };
  const Case cases[] = {
      {&outside, ReportKind::CallResult},          // in no block
      {nullptr, ReportKind::CallResult},
      {a + 64 * 4, ReportKind::CallResult},        // past the block's last slot
      {a + 64 * 3, ReportKind::Assertion},         // a slot never handed out
  };
  for (const Case& c : cases) {
    pool.free(c.address);
    expectReports(c.kind, 1);
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.openBlocks()->occupancy, 0x3u);
  }
  pool.free(b);
  pool.free(b);  // twice
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(pool.openBlocks()->occupancy, 0x1u);
  pool.free(a);
}

TEST_F(SlotPoolTest, ClearReleasesEveryBlockAndDoesNothingOnAnEmptyPool) {
  SlotPool pool(128, 128, 3, TestMemory::allocate, TestMemory::release);
  pool.clear();
  EXPECT_EQ(pool.blockCount(), 0);
  for (int i = 0; i < 7; ++i) ASSERT_NE(pool.allocate(), nullptr);  // two full blocks, one open
  EXPECT_EQ(pool.blockCount(), 3);
  pool.clear();
  EXPECT_EQ(pool.blockCount(), 0);
  EXPECT_EQ(pool.openBlocks(), nullptr);
  EXPECT_EQ(pool.fullBlocks(), nullptr);
  EXPECT_EQ(TestMemory::live, 0);
  EXPECT_NE(pool.allocate(), nullptr);  // usable again
}

TEST_F(SlotPoolTest, NoMemoryForABlockGivesNullAndKeepsNothing) {
  // Failing on the record (first call) and on the block's memory (second call).
  for (int calls : {0, 1}) {
    SCOPED_TRACE(calls);
    SlotPool pool(1024, 1024, 15, TestMemory::allocate, TestMemory::release);
    TestMemory::calls_before_failure = calls;
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(pool.blockCount(), 0);
    EXPECT_EQ(TestMemory::live, 0);
    TestMemory::calls_before_failure = -1;
    EXPECT_NE(pool.allocate(), nullptr);
  }
}

TEST_F(SlotPoolTest, OutOfRangeShapesAreReportedAndClamped) {
  struct Case {
    int32_t alignment, slot_size, per_block;
    int32_t want_alignment, want_slot_size, want_per_block;
  };
  const Case cases[] = {
      {0, 64, 4, 1, 64, 4},
      {64, -1, 4, 64, 1, 4},
      {64, 64, 0, 64, 64, 1},
      {64, 64, 32, 64, 64, 31},
  };
  // Slot memory on a page boundary: the whole alignment is skipped, so the slack never makes room
  // for more slots than the mask tracks (which plain malloc's address would decide, and report).
  TestMemory::offset = 0;
  for (const Case& c : cases) {
    SlotPool pool(c.alignment, c.slot_size, c.per_block, TestMemory::allocate, TestMemory::release);
    expectReports(ReportKind::Assertion, 1);
    EXPECT_EQ(pool.alignment(), c.want_alignment);
    EXPECT_EQ(pool.slotSize(), c.want_slot_size);
    EXPECT_EQ(pool.slotsPerBlock(), c.want_per_block);
    // Still a working pool.
    void* slot = pool.allocate();
    ASSERT_NE(slot, nullptr);
    pool.free(slot);
    EXPECT_EQ(pool.blockCount(), 0);
  }
}

// How many slots the bytes after the first slot hold depends on where the allocator puts the
// memory. Whether a shape is reported must not: a shape that may outgrow the mask is reported
// once when the pool is made, and no block reports again, wherever its memory lies.
TEST_F(SlotPoolTest, ShapeThatMayOutgrowTheMaskIsReportedOnceWhereverTheMemoryLies) {
  struct Case {
    int32_t alignment, slot_size, per_block;
    size_t reports;
  };
  const Case cases[] = {
      {64, 2, 4, 1},     // up to 4 + 31 slots
      {64, 1, 4, 1},     // up to 4 + 63 slots
      {64, 4, 4, 0},     // at most 4 + 15 slots
      {1024, 1024, 15, 0},
  };
  for (const Case& c : cases) {
    for (long offset : {0L, 1L, 16L, 32L, 48L, 63L}) {
      SCOPED_TRACE(std::to_string(c.slot_size) + " at " + std::to_string(offset));
      TestMemory::offset = offset;
      SlotPool pool(c.alignment, c.slot_size, c.per_block, TestMemory::allocate, TestMemory::release);
      EXPECT_EQ(takeReports().size(), c.reports);
      std::set<void*> slots;
      for (int i = 0; i < 3 * SlotPool::kMaxSlotsPerBlock; ++i) slots.insert(pool.allocate());
      EXPECT_EQ(slots.size(), static_cast<size_t>(3 * SlotPool::kMaxSlotsPerBlock));
      EXPECT_EQ(slots.count(nullptr), 0u);
      for (SlotPoolBlock* b = pool.fullBlocks(); b; b = b->next) {
        EXPECT_GE(b->slot_count, c.per_block);
        EXPECT_LE(b->slot_count, SlotPool::kMaxSlotsPerBlock);
      }
      EXPECT_EQ(pendingReports(), 0u);
      pool.clear();
    }
  }
}

TEST_F(SlotPoolTest, DefaultAllocatorServesThePool) {
  SlotPool pool(2048, 2048, 15);
  std::vector<void*> slots;
  for (int i = 0; i < 40; ++i) slots.push_back(pool.allocate());
  EXPECT_EQ(pool.blockCount(), 3);
  for (void* slot : slots) {
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 2048, 0u);
  }
  for (void* slot : slots) pool.free(slot);
  EXPECT_EQ(pool.blockCount(), 0);
}

}  // namespace
}  // namespace tracery
