#include "platform/object_memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

class ObjectMemoryTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    heap_ = heap_create("test heap");
    ASSERT_NE(heap_, nullptr);
  }
  void TearDown() override {
    heap_destroy(heap_);
    reset_object_memory_state();
    TraceryTest::TearDown();
  }

  // A block whose bytes count up from seed.
  BlockHandle patternBlock(size_t size, unsigned seed) {
    BlockHandle block = block_alloc(heap_, size);
    EXPECT_NE(block, kNullBlock);
    auto* data = static_cast<unsigned char*>(block_lock(block));
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(seed + i);
    block_unlock(block);
    return block;
  }

  static bool hasPattern(BlockHandle block, size_t size, unsigned seed) {
    auto* data = static_cast<unsigned char*>(block_lock(block));
    bool same = true;
    for (size_t i = 0; i < size && same; ++i) same = data[i] == static_cast<unsigned char>(seed + i);
    block_unlock(block);
    return same;
  }

  MemoryHeap* heap_ = nullptr;
};

// Records every move an owner is told of.
struct MoveLog {
  int moves = 0;
  void* last_old = nullptr;
  void* last_new = nullptr;
  BlockHandle last_block = kNullBlock;
};

void log_move(BlockOwner* record, BlockHandle block, void* old_data, void* new_data) {
  auto* log = static_cast<MoveLog*>(record->owner);
  ++log->moves;
  log->last_block = block;
  log->last_old = old_data;
  log->last_new = new_data;
}

void watch(BlockHandle block, MoveLog* log) {
  BlockOwner* owner = block_owner(block);
  ASSERT_NE(owner, nullptr);
  owner->owner = log;
  owner->moved = log_move;
}

TEST_F(ObjectMemoryTest, NewBlockIsUnlockedZeroFilledAndValid) {
  BlockHandle block = block_alloc(heap_, 100);
  ASSERT_NE(block, kNullBlock);
  EXPECT_EQ(block & 3u, 0u) << "low bits stay free for the callers' tags";
  EXPECT_TRUE(block_is_valid(block));
  EXPECT_EQ(block_size(block), 100u);
  EXPECT_EQ(block_lock_count(block), 0);
  EXPECT_EQ(block_heap(block), heap_);
  auto* data = static_cast<unsigned char*>(block_lock(block));
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(data[i], 0) << i;
  block_unlock(block);
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, LocksNestAndDataStayPutWhileLocked) {
  BlockHandle block = block_alloc(heap_, 64);
  void* first = block_lock(block);
  void* second = block_lock(block);
  EXPECT_EQ(first, second);
  EXPECT_EQ(block_lock_count(block), 2);
  EXPECT_EQ(block_of_data(first), block);
  EXPECT_EQ(block_unlock(block), 1);
  EXPECT_EQ(block_of_data(first), block) << "still locked once";
  EXPECT_EQ(block_unlock(block), 0);
  EXPECT_EQ(block_of_data(first), kNullBlock) << "an unlocked block has no fixed address";
  EXPECT_EQ(block_unlock(block), -1);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(ObjectMemoryTest, ResizeKeepsContentsAndZeroesNewBytes) {
  // Grown in place (nothing behind it), then moved (a neighbour is behind it), then shrunk.
  BlockHandle block = patternBlock(40, 7);
  ASSERT_TRUE(block_resize(block, 200));
  EXPECT_TRUE(hasPattern(block, 40, 7));
  BlockHandle neighbour = patternBlock(32, 99);
  MoveLog log;
  watch(block, &log);
  ASSERT_TRUE(block_resize(block, 5000));
  EXPECT_EQ(block_size(block), 5000u);
  EXPECT_TRUE(hasPattern(block, 40, 7));
  auto* data = static_cast<unsigned char*>(block_lock(block));
  for (size_t i = 40; i < 5000; ++i) ASSERT_EQ(data[i], 0) << i;
  block_unlock(block);
  ASSERT_TRUE(block_resize(block, 10));
  EXPECT_TRUE(hasPattern(block, 10, 7));
  EXPECT_TRUE(hasPattern(neighbour, 32, 99));
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, UnlockedBlockMovedByResizeTellsItsOwner) {
  BlockHandle block = patternBlock(48, 1);
  BlockHandle behind = patternBlock(48, 2);
  MoveLog log;
  watch(block, &log);
  void* before = block_lock(block);
  block_unlock(block);
  ASSERT_TRUE(block_resize(block, 4000));
  void* after = block_lock(block);
  block_unlock(block);
  ASSERT_NE(before, after) << "the block behind keeps it from growing in place";
  EXPECT_EQ(log.moves, 1);
  EXPECT_EQ(log.last_block, block);
  EXPECT_EQ(log.last_old, before);
  EXPECT_EQ(log.last_new, after);
  EXPECT_TRUE(hasPattern(block, 48, 1));
  EXPECT_TRUE(hasPattern(behind, 48, 2));
}

TEST_F(ObjectMemoryTest, LockedBlockIsNeverMoved) {
  BlockHandle block = patternBlock(48, 3);
  patternBlock(48, 4);  // behind it: no room to grow in place
  MoveLog log;
  watch(block, &log);
  void* data = block_lock(block);
  EXPECT_EQ(block_resize(block, 4000), 0) << "a locked block is only resized in place";
  EXPECT_EQ(block_size(block), 48u);
  EXPECT_TRUE(block_resize(block, 20)) << "shrinking needs no move";
  heap_compact(heap_);
  EXPECT_EQ(block_lock(block), data);
  EXPECT_EQ(log.moves, 0);
  block_unlock(block);
  block_unlock(block);
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, CompactionMovesUnlockedBlocksAndKeepsContents) {
  // Free every other block, then compact: the survivors slide together and are told; a locked
  // survivor stays where it is.
  std::vector<BlockHandle> blocks;
  for (unsigned i = 0; i < 40; ++i) blocks.push_back(patternBlock(100 + i, i));
  std::vector<MoveLog> logs(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) watch(blocks[i], &logs[i]);
  for (size_t i = 0; i < blocks.size(); i += 2) block_free(blocks[i]);
  void* pinned = block_lock(blocks[21]);
  heap_compact(heap_);
  int moved = 0;
  for (size_t i = 1; i < blocks.size(); i += 2) {
    moved += logs[i].moves > 0;
    EXPECT_TRUE(hasPattern(blocks[i], 100 + i, static_cast<unsigned>(i))) << i;
  }
  EXPECT_GT(moved, 0);
  EXPECT_EQ(logs[21].moves, 0);
  EXPECT_EQ(block_lock(blocks[21]), pinned);
  block_unlock(blocks[21]);
  block_unlock(blocks[21]);
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, CompactionEmptiesSparseSegmentsAndGivesThemBack) {
  ASSERT_TRUE(heap_set_segment_size(heap_, 4096));
  std::vector<BlockHandle> blocks;
  for (unsigned i = 0; i < 60; ++i) blocks.push_back(patternBlock(200, i));
  size_t segments = heap_segment_count(heap_);
  ASSERT_GT(segments, 3u);
  // Keep one block in each of the first segments' worth of blocks.
  std::vector<BlockHandle> kept;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i % 15 == 0) kept.push_back(blocks[i]);
    else block_free(blocks[i]);
  }
  size_t released = heap_compact(heap_);
  EXPECT_GT(released, 0u);
  EXPECT_EQ(heap_segment_count(heap_), 1u);
  for (size_t k = 0; k < kept.size(); ++k) EXPECT_TRUE(hasPattern(kept[k], 200, static_cast<unsigned>(k * 15)));
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, FragmentedSegmentIsCompactedToMakeRoom) {
  // A segment whose free space is all in small holes: a larger block fits only once the
  // unlocked blocks have been slid together, and their owners hear of it.
  ASSERT_TRUE(heap_set_segment_size(heap_, 1024));
  std::vector<BlockHandle> blocks;
  for (unsigned i = 0; i < 16; ++i) blocks.push_back(patternBlock(48, i));  // 64 bytes each
  ASSERT_EQ(heap_segment_count(heap_), 1u);
  std::vector<MoveLog> logs(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) watch(blocks[i], &logs[i]);
  for (size_t i = 0; i < blocks.size(); i += 2) block_free(blocks[i]);
  BlockHandle large = block_alloc(heap_, 400);
  ASSERT_NE(large, kNullBlock);
  EXPECT_EQ(heap_segment_count(heap_), 1u) << "room was made in the existing segment";
  int moved = 0;
  for (size_t i = 1; i < blocks.size(); i += 2) {
    moved += logs[i].moves;
    EXPECT_TRUE(hasPattern(blocks[i], 48, static_cast<unsigned>(i)));
  }
  EXPECT_GT(moved, 0);
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, MixedWorkloadKeepsContentsAndBookkeeping) {
  // Allocations, resizes, locks, frees and compactions in a fixed pseudo-random order over
  // small segments (so that blocks move between segments and some get segments of their own);
  // every block keeps its pattern and the heap's accounts stay consistent.
  ASSERT_TRUE(heap_set_segment_size(heap_, 2048));
  struct Live {
    BlockHandle block;
    size_t size;
    unsigned seed;
    void* pinned;  // data address while locked
    MoveLog log;
  };
  std::vector<Live*> live;
  unsigned state = 12345;
  auto next = [&state](unsigned bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  size_t expected_used = 0;
  for (int op = 0; op < 3000; ++op) {
    unsigned what = next(100);
    if (live.empty() || what < 35) {
      auto* item = new Live{kNullBlock, next(3) == 0 ? next(5000) : next(300), static_cast<unsigned>(op), nullptr, {}};
      item->block = patternBlock(item->size, item->seed);
      watch(item->block, &item->log);
      expected_used += item->size;
      live.push_back(item);
    } else {
      size_t pick = next(static_cast<unsigned>(live.size()));
      Live* item = live[pick];
      if (what < 55) {
        size_t size = next(4) == 0 ? next(6000) : next(400);
        void* before = item->pinned;
        if (block_resize(item->block, size)) {
          ASSERT_TRUE(hasPattern(item->block, std::min(size, item->size), item->seed)) << op;
          // Rewrite the pattern over the new size.
          expected_used = expected_used - item->size + size;
          item->size = size;
          auto* data = static_cast<unsigned char*>(block_lock(item->block));
          for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(item->seed + i);
          block_unlock(item->block);
        } else {
          ASSERT_NE(before, nullptr) << "only a locked block may be refused while memory lasts";
        }
        if (before) {
          ASSERT_EQ(block_lock(item->block), before) << "a locked block stayed put";
          block_unlock(item->block);
        }
      } else if (what < 70) {
        if (item->pinned) {
          block_unlock(item->block);
          item->pinned = nullptr;
        } else {
          item->pinned = block_lock(item->block);
        }
      } else if (what < 95) {
        ASSERT_TRUE(hasPattern(item->block, item->size, item->seed)) << op;
        block_free(item->block);
        expected_used -= item->size;
        delete item;
        live.erase(live.begin() + static_cast<ptrdiff_t>(pick));
      } else {
        heap_compact(heap_);
      }
    }
    ASSERT_EQ(heap_check(heap_), 0) << "after operation " << op;
    ASSERT_EQ(heap_used_bytes(heap_), expected_used);
  }
  int moves = 0;
  for (Live* item : live) {
    EXPECT_TRUE(hasPattern(item->block, item->size, item->seed));
    moves += item->log.moves;
    if (item->pinned) block_unlock(item->block);
    delete item;
  }
  EXPECT_GT(moves, 0);
}

TEST_F(ObjectMemoryTest, StaleAndBogusHandlesAnswerInvalid) {
  BlockHandle block = block_alloc(heap_, 16);
  block_free(block);
  BlockHandle again = block_alloc(heap_, 16);
  const BlockHandle bogus[] = {block, block | 1u, block | 2u, 0xFFFFFFFCu, 0x00400000u, kNullBlock};
  for (BlockHandle handle : bogus) EXPECT_FALSE(block_is_valid(handle)) << handle;
  EXPECT_EQ(pendingReports(), 0u) << "block_is_valid never reports";
  EXPECT_TRUE(block_is_valid(again));
  EXPECT_EQ(block_lock(block), nullptr);
  EXPECT_EQ(block_size(block), 0u);
  EXPECT_EQ(block_owner(block), nullptr);
  EXPECT_EQ(block_resize(block, 10), 0);
  block_free(block);
  expectReports(ReportKind::Assertion, 5);
  block_free(kNullBlock);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(ObjectMemoryTest, DestroyingHeapInvalidatesItsHandles) {
  MemoryHeap* other = heap_create("short-lived");
  BlockHandle block = block_alloc(other, 64);
  block_lock(block);
  heap_alloc(100, other);
  heap_destroy(other);
  EXPECT_FALSE(block_is_valid(block));
}

TEST_F(ObjectMemoryTest, UsedBytesAccountPlainAndMovableBlocks) {
  EXPECT_EQ(heap_used_bytes(heap_), 0u);
  void* plain = heap_alloc(1000, heap_);
  ASSERT_NE(plain, nullptr);
  BlockHandle block = block_alloc(heap_, 300);
  EXPECT_EQ(heap_used_bytes(heap_), 1300u);
  EXPECT_EQ(heap_block_count(heap_), 2u);
  ASSERT_TRUE(block_resize(block, 5000));
  EXPECT_EQ(heap_used_bytes(heap_), 6000u);
  ASSERT_TRUE(block_resize(block, 100000)) << "larger than a segment: a segment of its own";
  EXPECT_EQ(heap_used_bytes(heap_), 101000u);
  EXPECT_EQ(heap_check(heap_), 0);
  block_free(block);
  heap_free(plain);
  EXPECT_EQ(heap_used_bytes(heap_), 0u);
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, SegmentLimitSendsLargeBlocksToSegmentsOfTheirOwn) {
  // As the page heaps use it: one segment per page block, a reserve kept free in each.
  ASSERT_TRUE(heap_set_segment_size(heap_, 4096));
  ASSERT_TRUE(heap_set_option(heap_, 4096 - 200));
  BlockHandle small1 = block_alloc(heap_, 1800);
  BlockHandle small2 = block_alloc(heap_, 1800);
  EXPECT_EQ(heap_segment_count(heap_), 1u);
  BlockHandle third = block_alloc(heap_, 1800);
  EXPECT_EQ(heap_segment_count(heap_), 2u) << "the reserve of the first segment is not used";
  BlockHandle whole = block_alloc(heap_, 4000);
  EXPECT_EQ(heap_segment_count(heap_), 3u);
  for (BlockHandle block : {small1, small2, third, whole}) EXPECT_TRUE(block_is_valid(block));
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_set_option(heap_, 8), 0);
  EXPECT_EQ(heap_set_segment_size(heap_, 10), 0);
}

TEST_F(ObjectMemoryTest, AllocatorsAnswerNullWhenMemoryIsExhausted) {
  set_object_memory_limit(object_memory_system_bytes() + 70000);
  BlockHandle first = block_alloc(heap_, 1000);
  EXPECT_NE(first, kNullBlock);
  EXPECT_EQ(block_alloc(heap_, 100000), kNullBlock);
  EXPECT_EQ(heap_alloc(100000, heap_), nullptr);
  EXPECT_EQ(block_resize(first, 100000), 0);
  EXPECT_TRUE(hasPattern(first, 0, 0));
  EXPECT_EQ(block_size(first), 1000u) << "a refused resize changes nothing";
  EXPECT_EQ(block_alloc(heap_, kMaxBlockBytes + 1), kNullBlock);
  set_object_memory_limit(0);
  EXPECT_NE(block_alloc(heap_, 100000), kNullBlock);
  EXPECT_EQ(heap_check(heap_), 0);
}

TEST_F(ObjectMemoryTest, HeapFreeOfForeignMemoryIsReported) {
  int local = 0;
  heap_free(&local);
  expectReports(ReportKind::Assertion, 1);
  heap_free(nullptr);
  EXPECT_EQ(pendingReports(), 0u);
}

// Many plain blocks freed in a scattered order: every block stays known until it is freed
// (erasure must keep the others reachable), a freed one is then foreign, and the heap's
// accounts agree throughout. Heap destruction takes the rest.
TEST_F(ObjectMemoryTest, PlainBlocksStayKnownThroughScatteredFrees) {
  MemoryHeap* other = heap_create("other heap");
  ASSERT_NE(other, nullptr);
  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 6000; ++i) {
    auto* block = static_cast<unsigned char*>(heap_alloc(16 + (i % 7) * 24, i % 3 ? heap_ : other));
    ASSERT_NE(block, nullptr);
    block[0] = static_cast<unsigned char>(i);
    blocks.push_back(block);
  }
  size_t live = blocks.size();
  for (size_t step = 0; step < blocks.size(); step += 2) {
    const size_t i = (step * 7919) % blocks.size();
    heap_free(blocks[i]);
    blocks[i] = nullptr;
    --live;
  }
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(other), 0);
  EXPECT_EQ(heap_block_count(heap_) + heap_block_count(other), live);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i]) {
      EXPECT_EQ(blocks[i][0], static_cast<unsigned char>(i)) << i;
    }
  }
  heap_destroy(other);
  EXPECT_EQ(heap_check(heap_), 0);
  size_t mine = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i] || i % 3 == 0) continue;
    heap_free(blocks[i]);
    ++mine;
  }
  EXPECT_EQ(pendingReports(), 0u);
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_used_bytes(heap_), 0u);
  EXPECT_GT(mine, 0u);
  // A block freed already is foreign now.
  const auto freed = std::find_if(blocks.begin(), blocks.end(), [](unsigned char* block) { return block != nullptr; });
  ASSERT_NE(freed, blocks.end());
  heap_free(*freed);
  expectReports(ReportKind::Assertion, 1);
}

// ---- Pools --------------------------------------------------------------------------------

TEST_F(ObjectMemoryTest, PoolReusesFreedElements) {
  MemoryPool* pool = pool_create(24, 1, 32768);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool_element_size(pool), 24u);
  void* a = pool_alloc(pool);
  void* b = pool_alloc(pool);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  std::memset(a, 0xAB, 24);
  std::memset(b, 0xCD, 24);
  EXPECT_EQ(pool_live_count(pool), 2u);
  pool_free(a);
  EXPECT_EQ(pool_alloc(pool), a) << "the most recently freed element comes back first";
  EXPECT_EQ(pool_check(pool), 0);
  pool_destroy(pool);
}

TEST_F(ObjectMemoryTest, PoolGrowsByChunks) {
  MemoryPool* pool = pool_create(1000, 1, 4096);  // four elements a chunk
  std::vector<void*> elements;
  for (int i = 0; i < 50; ++i) {
    elements.push_back(pool_alloc(pool));
    ASSERT_NE(elements.back(), nullptr);
    std::memset(elements.back(), i, 1000);
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(static_cast<unsigned char*>(elements[i])[999], i);
  for (void* element : elements) pool_free(pool, element);
  EXPECT_EQ(pool_live_count(pool), 0u);
  EXPECT_EQ(pool_check(pool), 0);
  pool_destroy(pool);
}

TEST_F(ObjectMemoryTest, PoolDetectsBadFrees) {
  struct Case {
    const char* what;
    int kind;  // 0 double free, 1 inside an element, 2 element of another pool
  };
  const Case cases[] = {{"double free", 0}, {"address inside an element", 1}, {"element of another pool", 2}};
  for (const Case& c : cases) {
    MemoryPool* pool = pool_create(32, 1, 32768);
    MemoryPool* other = pool_create(32, 1, 32768);
    void* element = pool_alloc(pool);
    void* foreign = pool_alloc(other);
    EXPECT_EQ(pool_check(pool), 0) << c.what;
    if (c.kind == 0) {
      pool_free(element);
      pool_free(element);
    } else if (c.kind == 1) {
      pool_free(static_cast<char*>(element) + 8);
    } else {
      pool_free(pool, foreign);
    }
    expectReports(ReportKind::Assertion, 1);
    EXPECT_NE(pool_check(pool), 0) << c.what;
    EXPECT_EQ(pool_check(other), 0) << c.what;
    pool_destroy(pool);
    pool_destroy(other);
  }
  int local = 0;
  pool_free(&local);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(ObjectMemoryTest, PoolCreationRefusesZeroSizeAndShortMemory) {
  EXPECT_EQ(pool_create(0, 1, 32768), nullptr);
  set_object_memory_limit(object_memory_system_bytes() + 1000);
  EXPECT_EQ(pool_create(64, 1, 32768), nullptr);
  MemoryPool* pool = pool_create(64, 0, 32768);
  ASSERT_NE(pool, nullptr) << "nothing is taken before the first element";
  EXPECT_EQ(pool_alloc(pool), nullptr);
  set_object_memory_limit(0);
  EXPECT_NE(pool_alloc(pool), nullptr);
  pool_destroy(pool);
  pool_destroy(nullptr);
}

// ---- The module heap ------------------------------------------------------------------------

TEST_F(ObjectMemoryTest, ModuleHeapAccountsItsBlocks) {
  MemoryHeap* heap = module_heap();
  ASSERT_NE(heap, nullptr);
  size_t before = heap_used_bytes(heap);
  void* a = module_heap_alloc(100, __FILE__, __LINE__);
  void* b = module_heap_alloc(28, __FILE__, __LINE__);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap_used_bytes(heap), before + 128);
  module_heap_free(a, __FILE__, __LINE__);
  module_heap_free(b, __FILE__, __LINE__);
  EXPECT_EQ(heap_used_bytes(heap), before);
}

TEST_F(ObjectMemoryTest, LiveBlocksAreReportedWithWhereTheyWereTaken) {
  MemoryHeap* heap = module_heap();
  void* block = module_heap_alloc(24, "taker.cpp", 17);
  std::vector<testing::CapturedReport> reports;
  EXPECT_GE(heap_report_live_blocks(heap), 1u);
  reports = takeReports();
  bool named = false;
  for (const auto& report : reports) named |= report.text.find("taker.cpp, line 17") != std::string::npos;
  EXPECT_TRUE(named);
  module_heap_free(block, __FILE__, __LINE__);
  block_alloc(heap_, 10);
  EXPECT_EQ(heap_report_live_blocks(heap_), 1u);
  expectReports(ReportKind::Formatted, 1);
}

TEST_F(ObjectMemoryTest, ModuleHeapReportsFreeOfForeignBlock) {
  void* plain = heap_alloc(16, heap_);
  int local = 0;
  module_heap_free(plain, "caller.cpp", 42);
  module_heap_free(&local, "caller.cpp", 43);
  auto reports = expectReports(ReportKind::Assertion, 2);
  EXPECT_NE(reports[0].text.find("caller.cpp, line 42"), std::string::npos) << reports[0].text;
  heap_destroy(module_heap());
  expectReports(ReportKind::Assertion, 1);
  void* still = module_heap_alloc(8, __FILE__, __LINE__);
  EXPECT_NE(still, nullptr) << "the module heap lives on";
  module_heap_free(still, __FILE__, __LINE__);
}


// Small blocks come from shared slabs: they must stay known block by block through frees in
// any order across many slabs, refuse frees inside a block or twice, and stay in the accounts,
// the check and the leak report like any other block.
TEST_F(ObjectMemoryTest, SmallModuleBlocksStayTrackedAcrossSlabs) {
  MemoryHeap* heap = module_heap();
  const size_t used_before = heap_used_bytes(heap);
  const size_t blocks_before = heap_block_count(heap);
  const size_t sizes[] = {0, 1, 16, 17, 40, 100, 255, 256, 257, 408, 511, 512, 513};
  std::vector<std::pair<unsigned char*, size_t>> taken;
  size_t total = 0;
  for (int round = 0; round < 3000; ++round) {
    for (size_t size : sizes) {
      auto* block = static_cast<unsigned char*>(module_heap_alloc(size, "small.cpp", round));
      ASSERT_NE(block, nullptr);
      std::memset(block, round & 0xFF, size);
      taken.emplace_back(block, size);
      total += size;
    }
  }
  EXPECT_EQ(heap_used_bytes(heap), used_before + total);
  EXPECT_EQ(heap_block_count(heap), blocks_before + taken.size());
  EXPECT_EQ(heap_check(heap), 0);
  EXPECT_EQ(heap_of_plain_block(taken[5].first), heap);
  EXPECT_EQ(heap_of_plain_block(taken[5].first + 1), nullptr) << "inside a block";

  // Every other block goes, from the end; the rest keep their contents.
  for (size_t i = taken.size(); i-- > 0;) {
    if (i % 2) continue;
    module_heap_free(taken[i].first, __FILE__, __LINE__);
    total -= taken[i].second;
  }
  EXPECT_EQ(heap_used_bytes(heap), used_before + total);
  EXPECT_EQ(heap_check(heap), 0);
  for (size_t i = 1; i < taken.size(); i += 2) {
    const unsigned char expected = static_cast<unsigned char>((i / std::size(sizes)) & 0xFF);
    for (size_t k = 0; k < taken[i].second; ++k) ASSERT_EQ(taken[i].first[k], expected) << i;
  }

  // A second free, a free inside a live block and one inside a freed slot are refused.
  module_heap_free(taken[0].first, "caller.cpp", 7);
  module_heap_free(taken[3].first + 16, "caller.cpp", 8);
  heap_free(taken[2].first);
  auto reports = expectReports(ReportKind::Assertion, 3);
  EXPECT_NE(reports[0].text.find("caller.cpp, line 7"), std::string::npos) << reports[0].text;
  EXPECT_EQ(heap_used_bytes(heap), used_before + total) << "refused frees change nothing";

  // A freed slot is given out again and reported with its new taker.
  void* again = module_heap_alloc(40, "again.cpp", 99);
  ASSERT_NE(again, nullptr);
  heap_report_live_blocks(heap);
  bool named = false;
  for (const auto& report : takeReports()) named |= report.text.find("40 bytes still in use, taken at again.cpp, line 99") != std::string::npos;
  EXPECT_TRUE(named);
  module_heap_free(again, __FILE__, __LINE__);

  for (size_t i = 1; i < taken.size(); i += 2) heap_free(taken[i].first);
  EXPECT_EQ(heap_used_bytes(heap), used_before);
  EXPECT_EQ(heap_block_count(heap), blocks_before);
  EXPECT_EQ(heap_check(heap), 0);
}


// A heap that takes its small blocks from slabs: blocks of one size taken in a row lie one slot
// after another with nothing between them; a larger block is a plain one; the heap's slabs are
// its own (another heap's blocks of the same size are elsewhere, answered with their heap); the
// accounts and the check see every block, and the slabs go with the heap.
TEST_F(ObjectMemoryTest, HeapTakingSmallBlocksFromSlabsKeepsEachSizeTogether) {
  const size_t system_before = object_memory_system_bytes();
  MemoryHeap* heap = heap_create("slab heap");
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(heap_take_small_blocks_from_slabs(heap), 0);
  struct Case {
    size_t size;
    size_t stride;  // between blocks taken one after another
  };
  const Case cases[] = {{144, 144}, {160, 160}, {1, 16}, {408, 416}, {512, 512}};
  std::vector<void*> taken;
  size_t used = 0;
  for (const Case& c : cases) {
    char* previous = nullptr;
    for (int i = 0; i < 100; ++i) {
      auto* block = static_cast<char*>(heap_alloc(c.size, heap));
      ASSERT_NE(block, nullptr);
      std::memset(block, 0x5A, c.size);
      if (previous) {
        EXPECT_EQ(static_cast<size_t>(block - previous), c.stride) << c.size << " bytes, block " << i;
      }
      EXPECT_EQ(heap_of_plain_block(block), heap);
      previous = block;
      taken.push_back(block);
      used += c.size;
    }
  }
  // The test fixture's heap takes its blocks of the same size apart from this heap's slabs.
  void* other = heap_alloc(144, heap_);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(heap_of_plain_block(other), heap_);
  void* large = heap_alloc(513, heap);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(heap_of_plain_block(large), heap);
  EXPECT_EQ(heap_used_bytes(heap), used + 513);
  EXPECT_EQ(heap_block_count(heap), taken.size() + 1);
  EXPECT_EQ(heap_check(heap), 0);

  // A freed slot is taken again first.
  heap_free(taken[10]);
  EXPECT_EQ(heap_alloc(144, heap), taken[10]);
  EXPECT_EQ(heap_used_bytes(heap), used + 513);
  EXPECT_EQ(heap_check(heap), 0);
  heap_free(other);
  EXPECT_EQ(heap_check(heap_), 0);

  // Destroyed with its blocks still live: every slab goes back to the system.
  heap_destroy(heap);
  EXPECT_EQ(object_memory_system_bytes(), system_before);
}

// ---- Segments ---------------------------------------------------------------------------

struct SegmentList {
  std::vector<SegmentInfo> seen;
  size_t stop_after = 0;  // 0: never stop
  static int visit(void* context, const SegmentInfo& info) {
    auto* list = static_cast<SegmentList*>(context);
    list->seen.push_back(info);
    return list->stop_after == 0 || list->seen.size() < list->stop_after;
  }
};

TEST_F(ObjectMemoryTest, SegmentWalkShowsEverySegmentWithItsBlocksAndLocks) {
  ASSERT_TRUE(heap_set_segment_size(heap_, 1024));
  // Four blocks of 400 bytes: two segments of two blocks each.
  std::vector<BlockHandle> blocks;
  for (unsigned i = 0; i < 4; ++i) blocks.push_back(patternBlock(400, i));
  void* locked = block_lock(blocks[3]);
  ASSERT_NE(locked, nullptr);
  SegmentList list;
  EXPECT_EQ(heap_walk_segments(heap_, SegmentList::visit, &list), 2u);
  ASSERT_EQ(list.seen.size(), 2u);
  size_t total = 0;
  for (const SegmentInfo& info : list.seen) {
    EXPECT_EQ(info.bytes, 1024u);
    EXPECT_EQ(info.blocks, 2u);
    EXPECT_EQ(info.used_bytes, 800u);
    EXPECT_EQ(segment_heap(info.segment), heap_);
    std::vector<BlockHandle> in(4, kNullBlock);
    EXPECT_EQ(segment_blocks(info.segment, in.data(), in.size()), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_NE(std::find(blocks.begin(), blocks.end(), in[i]), blocks.end());
    total += info.blocks;
  }
  EXPECT_EQ(total, 4u);
  EXPECT_EQ(list.seen[0].locked_blocks + list.seen[1].locked_blocks, 1u);
  // A visit that answers 0 ends the walk.
  SegmentList first;
  first.stop_after = 1;
  EXPECT_EQ(heap_walk_segments(heap_, SegmentList::visit, &first), 1u);
  EXPECT_EQ(segment_blocks(nullptr, nullptr, 0), 0u);
  block_unlock(blocks[3]);
}

TEST_F(ObjectMemoryTest, MovedSegmentTakesItsBlocksAndAccountsToTheOtherHeap) {
  ASSERT_TRUE(heap_set_segment_size(heap_, 1024));
  MemoryHeap* other = heap_create("other heap");
  ASSERT_NE(other, nullptr);
  BlockHandle kept = patternBlock(200, 7);
  BlockHandle again = patternBlock(200, 9);
  BlockHandle third = patternBlock(700, 11);  // a second segment
  SegmentList list;
  heap_walk_segments(heap_, SegmentList::visit, &list);
  ASSERT_EQ(list.seen.size(), 2u);
  MemorySegment* segment = list.seen[0].segment;
  const size_t used = heap_used_bytes(heap_);

  // Refused: a locked block in it, the same heap, no segment, the module heap.
  block_lock(kept);
  EXPECT_EQ(heap_move_segment(segment, other), 0);
  block_unlock(kept);
  EXPECT_EQ(heap_move_segment(segment, heap_), 0);
  EXPECT_EQ(heap_move_segment(nullptr, other), 0);
  EXPECT_EQ(heap_move_segment(segment, module_heap()), 0);
  EXPECT_EQ(heap_used_bytes(heap_), used);

  ASSERT_NE(heap_move_segment(segment, other), 0);
  EXPECT_EQ(segment_heap(segment), other);
  EXPECT_EQ(block_heap(kept), other);
  EXPECT_EQ(block_heap(again), other);
  EXPECT_EQ(block_heap(third), heap_);
  EXPECT_TRUE(hasPattern(kept, 200, 7));
  EXPECT_TRUE(hasPattern(again, 200, 9));
  EXPECT_EQ(heap_used_bytes(other), 400u);
  EXPECT_EQ(heap_used_bytes(heap_), used - 400u);
  EXPECT_EQ(heap_block_count(other), 2u);
  EXPECT_EQ(heap_block_count(heap_), 1u);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(other), 0);
  // The blocks live on in the other heap: freed there, its accounts go to zero.
  block_free(kept);
  block_free(again);
  EXPECT_EQ(heap_used_bytes(other), 0u);
  EXPECT_EQ(heap_check(other), 0);
  heap_destroy(other);
  EXPECT_TRUE(hasPattern(third, 700, 11));
  EXPECT_EQ(heap_check(heap_), 0);
}


// ---- Arenas -------------------------------------------------------------------------------

// Blocks cut from an arena are plain blocks of the heap they were given to: found, accounted,
// checked, reported as leaks and freed like any other, each heap its own.
TEST_F(ObjectMemoryTest, ArenaBlocksArePlainBlocksOfTheirHeaps) {
  const size_t module_used = heap_used_bytes(module_heap());
  const size_t module_blocks = heap_block_count(module_heap());
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  struct Case {
    MemoryHeap* heap;
    size_t size;
  };
  const Case cases[] = {{heap_, 1}, {heap_, 16}, {module_heap(), 24}, {heap_, 0}, {module_heap(), 1000}, {heap_, 17}};
  std::vector<unsigned char*> blocks;
  for (const Case& c : cases) {
    auto* block = static_cast<unsigned char*>(arena_alloc(arena, c.heap, c.size));
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.size;
    std::memset(block, static_cast<int>(blocks.size() + 1), c.size);
    EXPECT_EQ(heap_of_plain_block(block), c.heap) << c.size;
    int in_arena = 0;
    EXPECT_EQ(arena_block_heap(block, &in_arena), c.heap);
    EXPECT_EQ(in_arena, 1);
    blocks.push_back(block);
  }
  EXPECT_EQ(arena_live_blocks(arena), std::size(cases));
  EXPECT_EQ(heap_used_bytes(heap_), 1u + 16 + 0 + 17);
  EXPECT_EQ(heap_block_count(heap_), 4u);
  EXPECT_EQ(heap_used_bytes(module_heap()), module_used + 1024);
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks + 2);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_report_live_blocks(heap_), 4u);
  expectReports(ReportKind::Formatted, 4);
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t b = 0; b < cases[i].size; ++b) ASSERT_EQ(blocks[i][b], i + 1) << "block " << i << " byte " << b;

  // Memory of the stack, or inside a block rather than at its start, is no arena block.
  int local = 0;
  int in_arena = 1;
  EXPECT_EQ(arena_block_heap(&local, &in_arena), nullptr);
  EXPECT_EQ(in_arena, 0);
  EXPECT_EQ(arena_block_heap(blocks[4] + 16, &in_arena), nullptr);
  EXPECT_EQ(in_arena, 1);
  heap_free(blocks[4] + 16);
  expectReports(ReportKind::Assertion, 1);

  // A module-heap block is refused by the module heap's free only when it belongs elsewhere.
  module_heap_free(blocks[0], __FILE__, __LINE__);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(heap_of_plain_block(blocks[0]), heap_);
  module_heap_free(blocks[2], __FILE__, __LINE__);
  heap_free(blocks[4]);
  for (size_t i : {0, 1, 3, 5}) heap_free(blocks[i]);
  EXPECT_EQ(pendingReports(), 0u);
  EXPECT_EQ(heap_used_bytes(heap_), 0u);
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_used_bytes(module_heap()), module_used);
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  // Freed once, a block is foreign.
  heap_free(blocks[1]);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(heap_of_plain_block(blocks[1]), nullptr);
  arena_close(arena);
}

// A slab of a large page (2 MB) or more starts on a large-page boundary, where large pages can
// back it; a smaller one on its 1 MB unit. Either gives its blocks as any slab does.
TEST_F(ObjectMemoryTest, LargeArenaSlabsStartOnLargePageBoundaries) {
  constexpr size_t kUnit = size_t{1} << 20;
  const struct Case {
    size_t expected;
    size_t alignment;
  } cases[] = {{kUnit, kUnit}, {5 * kUnit, 2 * kUnit}, {2 * kUnit, 2 * kUnit}, {3 * kUnit, 2 * kUnit}};
  for (const Case& c : cases) {
    MemoryArena* arena = arena_create(c.expected);
    ASSERT_NE(arena, nullptr) << c.expected;
    auto* block = static_cast<unsigned char*>(arena_alloc(arena, heap_, 32));
    ASSERT_NE(block, nullptr) << c.expected;
    // The first block follows the slab's head and its own record.
    const auto slab = reinterpret_cast<uintptr_t>(block) - kArenaSlabHeadBytes - sizeof(ArenaBlockRecord);
    EXPECT_EQ(slab % c.alignment, 0u) << c.expected;
    std::memset(block, 7, 32);
    EXPECT_EQ(heap_of_plain_block(block), heap_) << c.expected;
    EXPECT_EQ(heap_used_bytes(heap_), 32u) << c.expected;
    heap_free(block);
    arena_close(arena);
  }
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

// The current slab's answer is arena_block_heap's for its own live blocks and null for anything
// else: a block of an earlier slab, a freed block, a place inside a block, other memory, a
// closed arena.
TEST_F(ObjectMemoryTest, CurrentSlabAnswersForItsOwnLiveBlocksOnly) {
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  auto* early = static_cast<unsigned char*>(arena_alloc(arena, heap_, 48));
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(arena_current_block_heap(arena, early), heap_);
  // Blocks until the first slab is full: the next ones come from a second slab.
  std::vector<void*> blocks{early};
  void* later = nullptr;
  for (int i = 0; i < 100000 && !later; ++i) {
    void* block = arena_alloc(arena, i % 2 ? module_heap() : heap_, 4000);
    ASSERT_NE(block, nullptr);
    blocks.push_back(block);
    if (arena_current_block_heap(arena, early) == nullptr) later = block;
  }
  ASSERT_NE(later, nullptr) << "a second slab was taken";
  void* freed = arena_alloc(arena, heap_, 32);
  ASSERT_NE(freed, nullptr);
  void* kept = arena_alloc(arena, module_heap(), 32);
  ASSERT_NE(kept, nullptr);
  heap_free(freed);
  int local = 0;
  struct Case {
    const void* memory;
    MemoryHeap* expected;
  };
  const Case cases[] = {
      {kept, module_heap()},
      {later, arena_block_heap(later, nullptr)},
      {early, nullptr},
      {freed, nullptr},
      {static_cast<const char*>(kept) + 16, nullptr},
      {&local, nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    int in_slab = -1;
    EXPECT_EQ(arena_current_block_heap(arena, c.memory, &in_slab), c.expected) << c.memory;
    // In the current slab exactly when arena_block_heap finds that slab's memory there.
    int in_arena = 0;
    arena_block_heap(c.memory, &in_arena);
    EXPECT_EQ(in_slab, c.memory != early && in_arena ? 1 : 0) << c.memory;
    // Where it answers, it answers as the general look-up does.
    if (c.expected) {
      EXPECT_EQ(arena_block_heap(c.memory, nullptr), c.expected);
    }
  }
  EXPECT_NE(arena_block_heap(early, nullptr), nullptr) << "the earlier slab's block is live";
  EXPECT_EQ(arena_current_block_heap(nullptr, kept), nullptr);
  arena_close(arena);
  EXPECT_EQ(arena_current_block_heap(arena, kept), nullptr) << "a closed arena";
  heap_free(kept);
  for (void* block : blocks) heap_free(block);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

// The blocks of the pair cut last are answered as those of any pair: the second one's heap while
// it lives, none once it is freed, also after plain blocks and pairs with empty second blocks
// were cut behind it.
TEST_F(ObjectMemoryTest, CurrentSlabAnswersForTheLastPairAsForAnyPair) {
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  void* second_a = nullptr;
  void* first_a = arena_alloc_pair(arena, module_heap(), 16, heap_, 120, &second_a);
  void* second_b = nullptr;
  void* first_b = arena_alloc_pair(arena, module_heap(), 16, heap_, 120, &second_b);
  ASSERT_NE(first_a, nullptr);
  ASSERT_NE(first_b, nullptr);
  struct Case {
    const void* memory;
    MemoryHeap* expected;
  };
  auto check = [&](std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(arena_current_block_heap(arena, c.memory), c.expected) << c.memory;
      EXPECT_EQ(arena_block_heap(c.memory, nullptr), c.expected) << c.memory;
    }
  };
  check({{first_a, module_heap()}, {second_a, heap_}, {first_b, module_heap()}, {second_b, heap_}});
  heap_free(second_b);
  check({{second_b, nullptr}, {first_b, module_heap()}, {second_a, heap_}});
  void* plain = arena_alloc(arena, heap_, 64);
  ASSERT_NE(plain, nullptr);
  check({{plain, heap_}, {second_b, nullptr}, {second_a, heap_}});
  // An empty second block ends where the next cut begins.
  void* empty_second = nullptr;
  void* first_c = arena_alloc_pair(arena, module_heap(), 16, heap_, 0, &empty_second);
  ASSERT_NE(first_c, nullptr);
  void* after = arena_alloc(arena, module_heap(), 32);
  ASSERT_NE(after, nullptr);
  check({{empty_second, heap_}, {after, module_heap()}, {first_c, module_heap()}});
  heap_free(empty_second);
  check({{empty_second, nullptr}, {after, module_heap()}, {plain, heap_}});
  for (void* block : {first_a, second_a, first_b, plain, first_c, after}) heap_free(block);
  arena_close(arena);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

// An arena spread over several slabs: every block keeps its contents whatever is freed around
// it, a closed arena cuts nothing more, and its memory goes with the last block freed, in any
// order; no block is lost on the way.
TEST_F(ObjectMemoryTest, ArenaMemoryGoesWithItsLastBlockAfterItIsClosed) {
  const size_t arenas = arena_count();
  MemoryArena* arena = arena_create(0);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena_count(), arenas + 1);
  std::vector<uint32_t*> blocks;
  // About 4 MB in blocks of 40 to 1000 bytes: beyond the first slab of 1 MB and the next ones.
  for (uint32_t i = 0; i < 8000; ++i) {
    const size_t words = 10 + (i * 37) % 240;
    auto* block = static_cast<uint32_t*>(arena_alloc(arena, heap_, words * 4));
    ASSERT_NE(block, nullptr) << i;
    for (size_t w = 0; w < words; ++w) block[w] = i;
    blocks.push_back(block);
  }
  EXPECT_EQ(arena_alloc(arena, heap_, (32u << 20) + 1), nullptr) << "a block larger than half a slab";
  EXPECT_EQ(heap_check(heap_), 0);
  // A first half freed in a scattered order while the arena still cuts.
  size_t live = blocks.size();
  for (size_t step = 0; step < blocks.size(); step += 2) {
    const size_t i = (step * 7919) % blocks.size();
    if (!blocks[i]) continue;
    heap_free(blocks[i]);
    blocks[i] = nullptr;
    --live;
  }
  EXPECT_EQ(arena_live_blocks(arena), live);
  EXPECT_EQ(heap_block_count(heap_), live);
  EXPECT_EQ(heap_check(heap_), 0);
  arena_close(arena);
  MemoryArena* other = arena_create(0);
  ASSERT_NE(other, nullptr);
  void* other_block = arena_alloc(other, heap_, 8);
  ASSERT_NE(other_block, nullptr) << "another arena still cuts";
  EXPECT_EQ(arena_count(), arenas + 2) << "the closed arena holds live blocks";
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i]) continue;
    const size_t words = 10 + (i * 37) % 240;
    for (size_t w = 0; w < words; ++w) ASSERT_EQ(blocks[i][w], i) << "block " << i;
  }
  for (size_t i = blocks.size(); i-- > 0;) {
    if (!blocks[i]) continue;
    heap_free(blocks[i]);
    blocks[i] = nullptr;
  }
  EXPECT_EQ(arena_count(), arenas + 1) << "the closed arena is gone with its last block";
  EXPECT_EQ(heap_block_count(heap_), 1u);
  EXPECT_EQ(heap_check(heap_), 0);
  // Destroying the heap takes the block of the other arena, closed by then, and the arena goes.
  arena_close(other);
  EXPECT_EQ(arena_count(), arenas + 1);
  heap_destroy(heap_);
  heap_ = heap_create("test heap");
  EXPECT_EQ(arena_count(), arenas);
  EXPECT_EQ(pendingReports(), 0u);
}

// A closed arena refuses blocks; an empty arena closed goes at once.
TEST_F(ObjectMemoryTest, ClosedArenaCutsNoBlocksAndAnEmptyOneGoesAtOnce) {
  const size_t arenas = arena_count();
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  void* block = arena_alloc(arena, heap_, 64);
  ASSERT_NE(block, nullptr);
  arena_close(arena);
  EXPECT_EQ(arena_alloc(arena, heap_, 64), nullptr);
  EXPECT_EQ(arena_count(), arenas + 1);
  heap_free(block);
  EXPECT_EQ(arena_count(), arenas);
  MemoryArena* empty = arena_create(1 << 20);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(arena_count(), arenas + 1);
  arena_close(empty);
  EXPECT_EQ(arena_count(), arenas);
  EXPECT_EQ(arena_alloc(nullptr, heap_, 8), nullptr);
  EXPECT_EQ(heap_block_count(heap_), 0u);
}

// The arena's slabs count against the cap on the memory taken from the system.
TEST_F(ObjectMemoryTest, ArenaIsRefusedOverTheMemoryCap) {
  reset_object_memory_state();  // no slab kept from earlier arenas
  set_object_memory_limit(object_memory_system_bytes() + (1 << 19));
  EXPECT_EQ(arena_create(1 << 20), nullptr);
  set_object_memory_limit(object_memory_system_bytes() + (3 << 20));
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  std::vector<void*> blocks;
  // The first slab fills, and a second one is over the cap: the arena answers null.
  void* block = nullptr;
  size_t cut = 0;
  while ((block = arena_alloc(arena, heap_, 4096)) != nullptr && cut < (8u << 20)) {
    blocks.push_back(block);
    cut += 4096;
  }
  EXPECT_EQ(block, nullptr);
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, 3u << 20);
  set_object_memory_limit(0);
  EXPECT_NE(block = arena_alloc(arena, heap_, 4096), nullptr);
  blocks.push_back(block);
  for (void* b : blocks) heap_free(b);
  arena_close(arena);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_block_count(heap_), 0u);
}


// An arena that held more than the usual keep gives all its slabs back to be kept: the next
// arena of its size takes no memory from the system. Under a cap the keep is half the cap, and
// what is kept goes back to the system when memory is short.
TEST_F(ObjectMemoryTest, SlabsOfALargeArenaAreKeptForTheNextOneWithinTheirBound) {
  constexpr size_t kMiB = size_t{1} << 20;
  reset_object_memory_state();  // nothing kept from earlier arenas
  const size_t base = object_memory_system_bytes();
  // 200 MB in blocks of 10 MB, freed and the arena closed; the bytes taken at its peak.
  auto run_arena = [&] {
    MemoryArena* arena = arena_create(64 * kMiB);
    EXPECT_NE(arena, nullptr);
    if (!arena) return size_t{0};
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) {
      void* block = arena_alloc(arena, heap_, 10 * kMiB);
      EXPECT_NE(block, nullptr) << i;
      if (block) blocks.push_back(block);
    }
    const size_t peak = object_memory_system_bytes() - base;
    for (void* block : blocks) heap_free(block);
    arena_close(arena);
    return peak;
  };
  const size_t peak = run_arena();
  EXPECT_GT(peak, 128 * kMiB);
  EXPECT_EQ(object_memory_system_bytes(), base + peak) << "every slab is kept";
  EXPECT_EQ(run_arena(), peak) << "the second arena takes the kept slabs";
  EXPECT_EQ(object_memory_system_bytes(), base + peak);

  // Under a cap of base + 300 MB at most 150 MB stay kept.
  set_object_memory_limit(base + 300 * kMiB);
  EXPECT_EQ(run_arena(), peak);
  EXPECT_LE(object_memory_system_bytes(), base + 150 * kMiB);
  EXPECT_GT(object_memory_system_bytes(), base);

  // A cap that the kept slabs fill: plain memory is had once they are given back.
  set_object_memory_limit(object_memory_system_bytes() + 4096);
  BlockHandle block = block_alloc(heap_, 200000);
  EXPECT_NE(block, kNullBlock);
  EXPECT_LT(object_memory_system_bytes(), base + 4 * kMiB);
  set_object_memory_limit(0);
  block_free(block);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_block_count(heap_), 0u);
}

// A slab kept for the next arena keeps its map of where pairs lie, cleared: the next arena's
// plain blocks where pairs began before read as plain blocks, its own pairs as pairs, and the
// map is not had from the system a second time.
TEST_F(ObjectMemoryTest, KeptSlabForgetsThePairsOfTheArenaBefore) {
  reset_object_memory_state();  // no slab kept from earlier arenas
  MemoryHeap* other_heap = heap_create("other test heap");
  ASSERT_NE(other_heap, nullptr);
  const size_t base = object_memory_system_bytes();
  // Pairs of 16 + 120 bytes (one record each, 144 bytes apart) when pairs is set, plain blocks of
  // 40 bytes (56 bytes apart) otherwise; every block checked while all live, then freed.
  auto run_arena = [&](bool pairs) {
    MemoryArena* arena = arena_create(1 << 20);
    EXPECT_NE(arena, nullptr);
    if (!arena) return size_t{0};
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i) {
      if (pairs) {
        void* second = nullptr;
        void* first = arena_alloc_pair(arena, other_heap, 16, heap_, 120, &second);
        EXPECT_NE(first, nullptr);
        EXPECT_NE(second, nullptr);
        if (!first || !second) break;
        blocks.push_back(first);
        blocks.push_back(second);
      } else {
        void* block = arena_alloc(arena, heap_, 40);
        EXPECT_NE(block, nullptr);
        if (!block) break;
        blocks.push_back(block);
      }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      MemoryHeap* expected = pairs && i % 2 == 0 ? other_heap : heap_;
      EXPECT_EQ(heap_of_plain_block(blocks[i]), expected) << (pairs ? "pair " : "plain ") << i;
      EXPECT_EQ(arena_current_block_heap(arena, blocks[i]), expected) << (pairs ? "pair " : "plain ") << i;
    }
    const size_t peak = object_memory_system_bytes() - base;
    for (void* block : blocks) heap_free(block);
    arena_close(arena);
    return peak;
  };
  const size_t with_pairs = run_arena(true);
  EXPECT_GT(with_pairs, size_t{0});
  EXPECT_EQ(object_memory_system_bytes(), base + with_pairs) << "the slab and its map are kept";
  EXPECT_EQ(run_arena(false), with_pairs) << "the plain blocks take the kept slab, its map not had again";
  EXPECT_EQ(run_arena(true), with_pairs);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(other_heap), 0);
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_block_count(other_heap), 0u);
  heap_destroy(other_heap);
  reset_object_memory_state();
  EXPECT_EQ(object_memory_system_bytes(), base) << "the kept slab goes back with its map";
  EXPECT_EQ(pendingReports(), 0u);
}

// The inline cut (arena_alloc) and the cut of arena_alloc_slow lay out the same blocks in the
// same places of their slabs, with the same records and accounts, taking new slabs at the same
// blocks; the inline cut hands what it does not take (a null heap, a block too large) over with
// nothing changed.
TEST_F(ObjectMemoryTest, InlineCutLaysOutWhatTheSlowCutLaysOut) {
  reset_object_memory_state();  // no slab kept from earlier arenas: both take slabs of the same sizes
  MemoryHeap* other_heap = heap_create("other test heap");
  ASSERT_NE(other_heap, nullptr);
  MemoryArena* inline_arena = arena_create(1 << 20);
  MemoryArena* slow_arena = arena_create(1 << 20);
  ASSERT_NE(inline_arena, nullptr);
  ASSERT_NE(slow_arena, nullptr);
  const size_t sizes[] = {0, 1, 15, 16, 17, 160, 4000, 65536, 100000};
  struct Cut {
    size_t offset;  // from its slab's head
    size_t slab;    // the number of slabs taken before it
    uint32_t size;
    MemoryHeap* heap;
  };
  auto cut_all = [&](MemoryArena* arena, MemoryHeap* heap, bool slow, std::vector<void*>* blocks) {
    std::vector<Cut> cuts;
    size_t slab_number = 0;
    const ArenaSlabHead* slab = arena->current;
    for (int round = 0; round < 40; ++round) {
      for (size_t size : sizes) {
        void* block = slow ? arena_alloc_slow(arena, heap, size) : arena_alloc(arena, heap, size);
        EXPECT_NE(block, nullptr) << size;
        if (!block) return cuts;
        if (arena->current != slab) {
          ++slab_number;
          slab = arena->current;
        }
        const auto* record = static_cast<const ArenaBlockRecord*>(block) - 1;
        cuts.push_back(Cut{static_cast<size_t>(static_cast<char*>(block) - reinterpret_cast<const char*>(slab)),
                           slab_number, record->size, record->heap});
        blocks->push_back(block);
      }
    }
    return cuts;
  };
  std::vector<void*> inline_blocks, slow_blocks;
  const size_t used_before = heap_used_bytes(heap_);
  const size_t blocks_before = heap_block_count(heap_);
  const auto by_inline = cut_all(inline_arena, heap_, false, &inline_blocks);
  const size_t used_inline = heap_used_bytes(heap_) - used_before;
  const size_t blocks_inline = heap_block_count(heap_) - blocks_before;
  const auto by_slow = cut_all(slow_arena, other_heap, true, &slow_blocks);
  ASSERT_EQ(by_inline.size(), by_slow.size());
  for (size_t i = 0; i < by_inline.size(); ++i) {
    EXPECT_EQ(by_inline[i].offset, by_slow[i].offset) << i;
    EXPECT_EQ(by_inline[i].slab, by_slow[i].slab) << i;
    EXPECT_EQ(by_inline[i].size, by_slow[i].size) << i;
    EXPECT_EQ(by_inline[i].heap, heap_) << i;
    EXPECT_EQ(by_slow[i].heap, other_heap) << i;
    EXPECT_EQ(heap_of_plain_block(inline_blocks[i]), heap_) << i;
  }
  EXPECT_GT(by_inline.back().slab, 1u) << "the cuts went over several slabs";
  EXPECT_EQ(heap_used_bytes(other_heap), used_inline);
  EXPECT_EQ(heap_block_count(other_heap), blocks_inline);
  EXPECT_EQ(arena_live_blocks(inline_arena), arena_live_blocks(slow_arena));
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(other_heap), 0);

  // What the inline cut refuses changes nothing.
  const ArenaSlabHead* const slab = inline_arena->current;
  const size_t slab_cut = slab->cut;
  EXPECT_EQ(arena_alloc(inline_arena, nullptr, 64), nullptr);
  EXPECT_EQ(arena_alloc(inline_arena, heap_, kArenaLargestBlock + 1), nullptr);
  EXPECT_EQ(inline_arena->current, slab);
  EXPECT_EQ(slab->cut, slab_cut);
  EXPECT_EQ(heap_block_count(heap_), blocks_before + blocks_inline);
  EXPECT_EQ(arena_live_blocks(inline_arena), by_inline.size());

  for (void* block : inline_blocks) heap_free(block);
  for (void* block : slow_blocks) heap_free(block);
  arena_close(inline_arena);
  arena_close(slow_arena);
  EXPECT_EQ(heap_block_count(heap_), blocks_before);
  EXPECT_EQ(heap_used_bytes(other_heap), 0u);
  EXPECT_EQ(heap_check(heap_), 0);
  heap_destroy(other_heap);
  EXPECT_EQ(pendingReports(), 0u);
}

// Two blocks in one cut: the second right after the first (behind the first's data alone where
// the two share a record: a first block of 1 to 1008 bytes; behind a record of its own else),
// each a plain block of its own heap with its own accounts, freed on its own in either order;
// when the slab cannot hold both, both come from a new slab; what either block would be refused
// for refuses both, with nothing taken.
TEST_F(ObjectMemoryTest, PairCutGivesTwoAdjacentBlocksEachOfItsOwnHeap) {
  const size_t arenas = arena_count();
  const size_t module_used = heap_used_bytes(module_heap());
  const size_t module_blocks = heap_block_count(module_heap());
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  struct Case {
    size_t first;
    size_t second;
    bool secondFreedFirst;
  };
  const Case cases[] = {{16, 160, false}, {16, 160, true}, {0, 0, false},     {1, 17, true},    {24, 4000, false},
                        {1000, 8, true},  {32, 65536, false}, {1008, 0, true}, {1009, 16, false}, {0, 48, true}};
  // The bytes between the first block's start and the second's.
  auto apart = [](size_t first) {
    return ((first + 15) & ~size_t{15}) + (first >= 1 && first <= 1008 ? 0 : sizeof(ArenaBlockRecord));
  };
  std::vector<std::pair<void*, void*>> pairs;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " + " << c.second);
    void* second = reinterpret_cast<void*>(1);
    auto* first = static_cast<unsigned char*>(arena_alloc_pair(arena, module_heap(), c.first, heap_, c.second, &second));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(second), first + apart(c.first));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
    EXPECT_EQ(heap_of_plain_block(first), module_heap());
    EXPECT_EQ(heap_of_plain_block(second), heap_);
    EXPECT_EQ(arena_current_block_heap(arena, first), module_heap());
    EXPECT_EQ(arena_current_block_heap(arena, second), heap_);
    std::memset(first, 0x5A, c.first);
    std::memset(second, 0xA5, c.second);
    pairs.emplace_back(first, second);
  }
  EXPECT_EQ(arena_live_blocks(arena), 2 * std::size(cases));
  size_t object_used = 0;
  for (const Case& c : cases) object_used += c.second;
  EXPECT_EQ(heap_used_bytes(heap_), object_used);
  EXPECT_EQ(heap_block_count(heap_), std::size(cases));
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks + std::size(cases));
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);

  // The slab's end: room for the first block but not for both. Both come from the next slab.
  const ArenaSlabHead* full = arena->current;
  while (full->bytes - full->cut >= 2 * (16 + 4096)) {
    void* filler = arena_alloc(arena, heap_, 4096);
    ASSERT_NE(filler, nullptr);
    pairs.emplace_back(nullptr, filler);
  }
  ASSERT_EQ(arena->current, full);
  ASSERT_GE(full->bytes - full->cut, size_t{16 + 4096});
  // The cut from the current slab alone gives nothing there and leaves everything as it was.
  {
    const size_t cut_before = full->cut;
    const size_t live_before = arena_live_blocks(arena);
    void* kept = reinterpret_cast<void*>(1);
    EXPECT_EQ(arena_cut_pair(arena, module_heap(), 4096, heap_, 4096, &kept), nullptr);
    EXPECT_EQ(kept, reinterpret_cast<void*>(1));
    EXPECT_EQ(arena->current, full);
    EXPECT_EQ(full->cut, cut_before);
    EXPECT_EQ(arena_live_blocks(arena), live_before);
    // What still fits is cut there, as arena_alloc_pair cuts it.
    void* small_second = nullptr;
    auto* small_first = static_cast<char*>(arena_cut_pair(arena, module_heap(), 16, heap_, 16, &small_second));
    ASSERT_NE(small_first, nullptr);
    EXPECT_EQ(arena->current, full);
    EXPECT_EQ(static_cast<char*>(small_second), small_first + apart(16));
    EXPECT_EQ(arena_current_block_heap(arena, small_first), module_heap());
    EXPECT_EQ(arena_current_block_heap(arena, small_second), heap_);
    EXPECT_EQ(arena_live_blocks(arena), live_before + 2);
    pairs.emplace_back(small_first, small_second);
  }
  void* second = nullptr;
  void* first = arena_alloc_pair(arena, module_heap(), 4096, heap_, 4096, &second);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(arena->current, full) << "a new slab";
  EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + apart(4096));
  EXPECT_EQ(arena_current_block_heap(arena, first), module_heap());
  EXPECT_EQ(arena_current_block_heap(arena, second), heap_);
  pairs.emplace_back(first, second);

  // Refused for either block: nothing is taken.
  const size_t live = arena_live_blocks(arena);
  const size_t cut = arena->current->cut;
  const size_t blocks = heap_block_count(heap_);
  struct Refused {
    MemoryArena* arena;
    MemoryHeap* first;
    size_t firstSize;
    MemoryHeap* second;
    size_t secondSize;
  };
  const Refused refused[] = {{nullptr, module_heap(), 16, heap_, 16},
                             {arena, nullptr, 16, heap_, 16},
                             {arena, module_heap(), 16, nullptr, 16},
                             {arena, module_heap(), kArenaLargestBlock + 1, heap_, 16},
                             {arena, module_heap(), 16, heap_, kArenaLargestBlock + 1}};
  for (const Refused& r : refused) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(arena_cut_pair(r.arena, r.first, r.firstSize, r.second, r.secondSize, &out), nullptr);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(arena_alloc_pair(r.arena, r.first, r.firstSize, r.second, r.secondSize, &out), nullptr);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(arena_live_blocks(arena), live);
  EXPECT_EQ(arena->current->cut, cut);
  EXPECT_EQ(heap_block_count(heap_), blocks);
  // A new slab over the cap: refused too.
  reset_object_memory_state();
  set_object_memory_limit(object_memory_system_bytes() + 4096);
  while (arena->current->bytes - arena->current->cut >= 2 * (16 + 4096)) {
    void* filler = arena_alloc(arena, heap_, 4096);
    ASSERT_NE(filler, nullptr);
    pairs.emplace_back(nullptr, filler);
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(arena_alloc_pair(arena, module_heap(), 4096, heap_, 4096, &out), nullptr);
  EXPECT_EQ(out, nullptr);
  set_object_memory_limit(0);

  // Freed one part at a time, in either order, each once; the contents of the other stay.
  arena_close(arena);
  EXPECT_EQ(arena_count(), arenas + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto [a, b] = pairs[i];
    void* early = cases[i].secondFreedFirst ? b : a;
    void* late = cases[i].secondFreedFirst ? a : b;
    heap_free(early);
    EXPECT_EQ(heap_of_plain_block(early), nullptr) << i;
    const size_t size = cases[i].secondFreedFirst ? cases[i].first : cases[i].second;
    const unsigned char fill = cases[i].secondFreedFirst ? 0x5A : 0xA5;
    for (size_t k = 0; k < size; ++k) ASSERT_EQ(static_cast<unsigned char*>(late)[k], fill) << i << " byte " << k;
    heap_free(late);
  }
  for (size_t i = std::size(cases); i < pairs.size(); ++i) {
    if (pairs[i].first) heap_free(pairs[i].first);
    heap_free(pairs[i].second);
  }
  EXPECT_EQ(arena_count(), arenas) << "the closed arena went with the last block";
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_used_bytes(module_heap()), module_used);
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

// The blocks of pairs that share a record stay plain blocks of their heaps among blocks of their
// own: a slab takes pairs of up to four two heaps (a pair of a fifth gets two records there),
// every block is found from its start alone (none from inside, none once freed), the check, the
// leak report and a heap's destruction see each, and a refused free changes nothing.
TEST_F(ObjectMemoryTest, BlocksOfPairsWithOneRecordAreFoundWalkedAndFreedAsAnyBlock) {
  MemoryHeap* other = heap_create("other");
  ASSERT_NE(other, nullptr);
  const size_t module_used = heap_used_bytes(module_heap());
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  struct Cut {
    MemoryHeap* first_heap;
    size_t first;
    MemoryHeap* second_heap;
    size_t second;
    size_t apart;  // from the first block's start to the second's
  };
  // A block of its own between pairs; a pair whose second block is empty, with a block right
  // behind it; pairs of four other two heaps, the last with two records; a first block of 48
  // bytes whose inside is asked about.
  MemoryHeap* const mod = module_heap();
  const Cut cuts[] = {{mod, 16, heap_, 96, 16},  {nullptr, 32, heap_, 0, 0},   {mod, 48, heap_, 0, 48},
                      {nullptr, 0, mod, 0, 0},    {mod, 16, other, 96, 16},    {heap_, 16, mod, 16, 16},
                      {mod, 1008, heap_, 16, 1008}, {other, 16, heap_, 8, 16}, {other, 16, mod, 8, 32},
                      {mod, 24, heap_, 40, 32}};
  struct Block {
    unsigned char* memory;
    MemoryHeap* heap;
    size_t size;
  };
  std::vector<Block> blocks;
  for (const Cut& c : cuts) {
    SCOPED_TRACE(::testing::Message() << c.first << " + " << c.second);
    if (!c.first_heap) {
      auto* own = static_cast<unsigned char*>(arena_alloc(arena, c.second_heap, c.first));
      ASSERT_NE(own, nullptr);
      blocks.push_back({own, c.second_heap, c.first});
      continue;
    }
    void* second = nullptr;
    auto* first = static_cast<unsigned char*>(arena_alloc_pair(arena, c.first_heap, c.first, c.second_heap, c.second, &second));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(second), first + c.apart);
    blocks.push_back({first, c.first_heap, c.first});
    blocks.push_back({static_cast<unsigned char*>(second), c.second_heap, c.second});
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::memset(blocks[i].memory, static_cast<int>(i + 1), blocks[i].size);
    EXPECT_EQ(heap_of_plain_block(blocks[i].memory), blocks[i].heap) << i;
    EXPECT_EQ(arena_current_block_heap(arena, blocks[i].memory), blocks[i].heap) << i;
  }
  // Inside the first block of 48 bytes and of 1008 bytes: no block starts there.
  for (unsigned char* inside : {blocks[3].memory + 16, blocks[3].memory + 32, blocks[10].memory + 512}) {
    EXPECT_EQ(heap_of_plain_block(inside), nullptr);
    EXPECT_EQ(arena_current_block_heap(arena, inside), nullptr);
  }
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(other), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_report_live_blocks(heap_), 7u);
  expectReports(ReportKind::Formatted, 7);

  // The first of a pair freed: the second stays, with its bytes; the first is foreign from then on.
  heap_free(blocks[0].memory);
  EXPECT_EQ(heap_of_plain_block(blocks[0].memory), nullptr);
  EXPECT_EQ(arena_current_block_heap(arena, blocks[0].memory), nullptr);
  EXPECT_EQ(heap_of_plain_block(blocks[1].memory), heap_);
  for (size_t k = 0; k < blocks[1].size; ++k) ASSERT_EQ(blocks[1].memory[k], 2) << k;
  heap_free(blocks[0].memory);
  module_heap_free(blocks[1].memory, __FILE__, __LINE__);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(heap_of_plain_block(blocks[1].memory), heap_) << "a refused free changes nothing";
  // The empty second block, then the block behind it: each on its own.
  heap_free(blocks[4].memory);
  EXPECT_EQ(heap_of_plain_block(blocks[4].memory), nullptr);
  EXPECT_EQ(heap_of_plain_block(blocks[5].memory), module_heap());
  EXPECT_EQ(heap_of_plain_block(blocks[3].memory), module_heap());
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_report_live_blocks(heap_), 6u);
  expectReports(ReportKind::Formatted, 6);

  // A heap's destruction takes its blocks of pairs along; the other blocks of those pairs stay.
  heap_destroy(other);
  for (size_t i : {6, 13, 15}) {
    EXPECT_EQ(heap_of_plain_block(blocks[i].memory), blocks[i].heap) << i;
    for (size_t k = 0; k < blocks[i].size; ++k) ASSERT_EQ(blocks[i].memory[k], i + 1) << i << " byte " << k;
  }
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);

  arena_close(arena);
  for (size_t i : {1, 2, 3, 5, 6, 8, 9, 10, 11, 13, 15, 16, 17}) heap_free(blocks[i].memory);
  EXPECT_EQ(pendingReports(), 0u);
  EXPECT_EQ(heap_block_count(heap_), 0u);
  EXPECT_EQ(heap_used_bytes(heap_), 0u);
  EXPECT_EQ(heap_used_bytes(module_heap()), module_used);
  EXPECT_EQ(heap_check(heap_), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
}

// Taking a large block's pages ahead of its filling keeps what is written there and leaves the
// rest writable, whatever the range's alignment; a null or empty range does nothing.
TEST_F(ObjectMemoryTest, PrefaultingALargeBlockKeepsItsBytes) {
  constexpr size_t kBytes = size_t{5} << 20;
  auto* block = static_cast<uint8_t*>(large_block_alloc(kBytes));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < 3000; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  const struct {
    size_t from, count;
  } ranges[] = {{0, 4096}, {1, 3000}, {2999, 2u << 20}, {(2u << 20) + 17, 4}, {0, kBytes}};
  for (const auto& r : ranges) large_block_prefault(block + r.from, r.count);
  large_block_prefault(nullptr, 4096);
  large_block_prefault(block, 0);
  for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7 + 1)) << i;
  block[kBytes - 1] = 0x5A;
  block[(2u << 20) + 17] = 0xA5;
  EXPECT_EQ(block[kBytes - 1], 0x5A);
  EXPECT_EQ(block[(2u << 20) + 17], 0xA5);
  large_block_free(block);
}

// Large blocks are counted with the memory taken from the system while live or kept; a kept block
// is taken again first with the pages it had, the kept ones stay within their bound, and they are
// given back when memory is short.
TEST_F(ObjectMemoryTest, KeptLargeBlocksAreCountedReusedBoundedAndGivenBackWhenMemoryIsShort) {
  constexpr size_t kMiB = size_t{1} << 20;
  release_kept_large_blocks();
  const size_t base = object_memory_system_bytes();
  void* a = large_block_alloc(3 * kMiB);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(object_memory_system_bytes(), base + 4 * kMiB) << "rounded to whole large pages";
  large_block_keep(a, kMiB + 5, 16 * kMiB);
  EXPECT_EQ(kept_large_block_bytes(), 4 * kMiB);
  EXPECT_EQ(object_memory_system_bytes(), base + 4 * kMiB);

  // Taken back: the same block with the pages it had; another size makes a new block.
  const struct {
    size_t bytes;
    bool same;
    size_t populated;
  } takes[] = {{2 * kMiB, false, 0}, {4 * kMiB, true, kMiB + 5}, {4 * kMiB, false, 0}};
  std::vector<void*> live;
  for (const auto& t : takes) {
    size_t populated = 99;
    void* b = large_block_take(t.bytes, &populated);
    ASSERT_NE(b, nullptr) << t.bytes;
    EXPECT_EQ(b == a, t.same) << t.bytes;
    EXPECT_EQ(populated, t.populated) << t.bytes;
    live.push_back(b);
  }
  EXPECT_EQ(kept_large_block_bytes(), 0u);
  EXPECT_EQ(object_memory_system_bytes(), base + 10 * kMiB);

  // Kept within the bound: the third block is freed, not kept.
  for (void* b : live) large_block_keep(b, 4 * kMiB, 7 * kMiB);
  EXPECT_EQ(kept_large_block_bytes(), 6 * kMiB);
  EXPECT_EQ(object_memory_system_bytes(), base + 6 * kMiB);

  // Under a cap that only the kept blocks fill, a new block and plain memory are had once the
  // kept ones are given back.
  set_object_memory_limit(base + 6 * kMiB + 4096);
  BlockHandle block = block_alloc(heap_, 200000);
  EXPECT_NE(block, kNullBlock);
  EXPECT_EQ(kept_large_block_bytes(), 0u);
  void* fresh = large_block_alloc(kMiB);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(large_block_alloc(6 * kMiB), nullptr) << "over the cap with nothing kept to give back";
  set_object_memory_limit(0);
  const size_t before_free = object_memory_system_bytes();
  large_block_free(fresh);
  EXPECT_EQ(object_memory_system_bytes(), before_free - 2 * kMiB);
  block_free(block);
  EXPECT_EQ(large_block_take(0, nullptr), nullptr);
  EXPECT_EQ(kept_large_block_bytes(), 0u);
}

// The bound an owner gives is the bound of the kept blocks of its block's size: blocks of other
// sizes that others keep do not crowd it out, while all kept blocks stay under one ceiling.
TEST_F(ObjectMemoryTest, KeptLargeBlocksAreBoundedBySizeUnderOneCeiling) {
  constexpr size_t kMiB = size_t{1} << 20;
  release_kept_large_blocks();
  void* other = large_block_alloc(6 * kMiB);
  ASSERT_NE(other, nullptr);
  large_block_keep(other, 6 * kMiB, 6 * kMiB);
  EXPECT_EQ(kept_large_block_bytes(), 6 * kMiB);
  // Two blocks of 4 MB within their bound of 8 MB, the third one past it.
  for (const size_t expected_kept : {10 * kMiB, 14 * kMiB, 14 * kMiB}) {
    void* block = large_block_alloc(4 * kMiB);
    ASSERT_NE(block, nullptr);
    large_block_keep(block, 4 * kMiB, 8 * kMiB);
    EXPECT_EQ(kept_large_block_bytes(), expected_kept);
  }
  EXPECT_EQ(large_block_rounded_size(3 * kMiB), 4 * kMiB);
  // A block that would take all kept blocks past the ceiling goes, whatever its own bound.
  void* huge = large_block_alloc(kLargeKeptMostBytes - 12 * kMiB);
  ASSERT_NE(huge, nullptr);
  large_block_keep(huge, 0, SIZE_MAX);
  EXPECT_EQ(kept_large_block_bytes(), 14 * kMiB);
  EXPECT_EQ(release_kept_large_blocks(), 14 * kMiB);
  EXPECT_EQ(kept_large_block_bytes(), 0u);
}

}  // namespace
}  // namespace tracery
