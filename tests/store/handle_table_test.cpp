#include "store/handle_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "api/facade.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/sorted_pointer_array.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

constexpr uint64_t kHigh1 = uint64_t{1} << 32;

Handle64 h(uint64_t value) { return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)); }
uint64_t v(const Handle64& handle) { return (uint64_t{handle.highWord()} << 32) | handle.lowWord(); }

int cell_of(const IdEntry* entry) { return static_cast<int>(entry - id_page_of(entry)->cells); }

class HandleTableTest : public TraceryTest {
 protected:
  void TearDown() override {
    reset_container_memory_state();
    TraceryTest::TearDown();
  }

  IdEntry* add(uint64_t handle) {
    IdEntry* entry = nullptr;
    EXPECT_EQ(table_.add(&entry, h(handle)), StatusOk) << std::hex << handle;
    return entry;
  }
  // The handles the iterator delivers, checking that each entry is the one find gives.
  static std::vector<uint64_t> walk(const HandleTable& table) {
    std::vector<uint64_t> seen;
    HandleTableIterator* it = nullptr;
    EXPECT_EQ(table.new_iterator(&it), StatusOk);
    if (!it) return seen;
    for (; !it->done(); it->next()) {
      IdEntry* entry = it->current();
      EXPECT_EQ(entry, table.find(it->handle())) << std::hex << v(it->handle());
      EXPECT_EQ(id_entry_handle(entry), it->handle());
      seen.push_back(v(it->handle()));
    }
    EXPECT_EQ(it->current(), nullptr);
    it->next();  // stays done
    EXPECT_TRUE(it->done());
    container_delete(it);
    return seen;
  }

  HandleTable table_{nullptr};
};

// Each entry of a page keeps its own walk word: set, read back and cleared cell by cell, its
// neighbours untouched; the words are counted with the pages and given back with the table. An
// entry outside any page keeps none.
TEST_F(HandleTableTest, WalkWordsAreKeptACellAndGoWithTheTable) {
  const size_t before = g_id_page_bytes;
  {
    HandleTable table{nullptr};
    IdEntry* first = nullptr;
    IdEntry* second = nullptr;
    ASSERT_EQ(table.add(&first, h(0x20)), StatusOk);
    ASSERT_EQ(table.add(&second, h(0x21)), StatusOk);
    ASSERT_EQ(second, first + 1);
    EXPECT_EQ(id_walk_hint(first), 0u);
    set_id_walk_hint(first, 0);  // a cleared word makes no words
    EXPECT_EQ(g_id_page_bytes, before + kIdPageAlignment);
    set_id_walk_hint(first, 0x1231);
    set_id_walk_hint(second, 0x4562);
    EXPECT_GT(g_id_page_bytes, before + kIdPageAlignment);
    EXPECT_EQ(id_walk_hint(first), 0x1231u);
    EXPECT_EQ(id_walk_hint(second), 0x4562u);
    clear_id_walk_hint(first);
    EXPECT_EQ(id_walk_hint(first), 0u);
    EXPECT_EQ(id_walk_hint(second), 0x4562u);

    IdEntry loose;  // outside any page
    set_id_walk_hint(&loose, 0x789);
    EXPECT_EQ(id_walk_hint(&loose), 0u);
    // A copy claims the cell but lies outside the page. It is placed at the start of an
    // aligned block, off the cell's place there: a copy on the stack could by chance stand
    // where the cell would lie in its aligned block, and then be taken for a page cell.
    alignas(kIdPageAlignment) static unsigned char block[kIdPageAlignment];
    std::memset(block, 0, sizeof block);
    ASSERT_GT(second->page_cell, 1u);
    IdEntry* copy = new (block) IdEntry(*second);
    EXPECT_EQ(id_walk_hint(copy), 0u);
    set_id_walk_hint(copy, 0x999);
    EXPECT_EQ(id_walk_hint(second), 0x4562u);
    EXPECT_TRUE(std::all_of(block + sizeof(IdEntry), block + sizeof block, [](unsigned char b) { return b == 0; }));
  }
  EXPECT_EQ(g_id_page_bytes, before);
}

// Neighbouring leaves and equal low words under other high words: the leaf reached last is
// reused only for handles that lie in it, and a handle absent from it stays absent.
TEST_F(HandleTableTest, TheProcessCountsTheBytesOfEveryTablesIdPages) {
  const size_t before = g_id_page_bytes;
  {
    HandleTable table{nullptr};
    IdEntry* entry = nullptr;
    ASSERT_EQ(table.add(&entry, h(0x10)), StatusOk);
    ASSERT_EQ(table.pageCount(), 1);
    EXPECT_EQ(g_id_page_bytes, before + kIdPageAlignment);
    // Handles far apart need pages of their own.
    ASSERT_EQ(table.add(&entry, h(0x7000000)), StatusOk);
    EXPECT_EQ(g_id_page_bytes, before + static_cast<size_t>(table.pageCount()) * kIdPageAlignment);
    EXPECT_GT(table.pageCount(), 1);
  }
  EXPECT_EQ(g_id_page_bytes, before);  // a table gone gives its pages back
}

TEST_F(HandleTableTest, HandlesBesideTheLeafAddedLastGetTheirOwnEntries) {
  const uint64_t order[] = {5, kHigh1 | 5, 6, 0xFF, 0x100, kHigh1 | 6, 0x1FF, 0x100FF, 0x101, 7};
  std::set<uint64_t> added;
  std::vector<std::pair<uint64_t, IdEntry*>> entries;
  for (uint64_t handle : order) {
    EXPECT_EQ(table_.find(h(handle)), nullptr) << std::hex << handle;
    IdEntry* entry = nullptr;
    ASSERT_EQ(table_.find_or_add(&entry, h(handle)), StatusOk);
    EXPECT_EQ(v(id_entry_handle(entry)), handle);
    added.insert(handle);
    EXPECT_EQ(table_.find(h(handle + 1)) != nullptr, added.count(handle + 1) == 1) << std::hex << handle;
    entries.emplace_back(handle, entry);
  }
  for (const auto& [handle, entry] : entries) {
    EXPECT_EQ(table_.find(h(handle)), entry) << std::hex << handle;
    IdEntry* again = nullptr;
    EXPECT_EQ(table_.find_or_add(&again, h(handle)), StatusOk);
    EXPECT_EQ(again, entry);
  }
  EXPECT_EQ(table_.count(), std::size(order));
  EXPECT_EQ(table_.find(h(kHigh1 | 7)), nullptr);
  EXPECT_EQ(table_.find(h(0x200)), nullptr);
}

// Handles rising through the groups of the leaf added to last, as a load adds them: each new
// group is taken where add takes it (the same cells, pages and counts as adds in turn), and a
// new group that finds no memory for its page gives 6 with nothing added, the same handle added
// once memory is back.
TEST_F(HandleTableTest, HandlesRisingThroughTheGroupsOfALeafTakeTheirGroupsAsAddsDo) {
  HandleTable by_add(nullptr);
  for (uint64_t handle = 0x300; handle < 0x400; ++handle) {
    IdEntry* entry = nullptr;
    IdEntry* added = nullptr;
    ASSERT_EQ(table_.find_or_add(&entry, h(handle)), StatusOk) << std::hex << handle;
    ASSERT_EQ(by_add.add(&added, h(handle)), StatusOk);
    EXPECT_EQ(id_entry_handle(entry), h(handle));
    EXPECT_EQ(cell_of(entry), cell_of(added)) << std::hex << handle;
    EXPECT_EQ(table_.find(h(handle)), entry);
  }
  EXPECT_EQ(table_.count(), 256u);
  EXPECT_EQ(table_.pageCount(), by_add.pageCount());
  EXPECT_EQ(walk(table_), walk(by_add));

  // 225 groups fill the pages of a chunk; the next group, in the same leaf, needs a new one.
  HandleTable full(nullptr);
  IdEntry* entry = nullptr;
  for (uint64_t handle = 8; handle < 8 + 8 * 225; ++handle) ASSERT_EQ(full.find_or_add(&entry, h(handle)), StatusOk);
  const uint64_t next = 8 + 8 * 225;
  ASSERT_EQ(next >> 8, (next - 1) >> 8);
  const int pages = full.pageCount();
  g_container_allocs_before_failure = 0;
  entry = reinterpret_cast<IdEntry*>(this);
  EXPECT_EQ(full.find_or_add(&entry, h(next)), StatusOutOfMemory);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(full.find(h(next)), nullptr);
  EXPECT_EQ(full.count(), 8u * 225);
  EXPECT_EQ(full.pageCount(), pages);
  reset_container_memory_state();
  ASSERT_EQ(full.find_or_add(&entry, h(next)), StatusOk);
  EXPECT_EQ(id_entry_handle(entry), h(next));
  EXPECT_EQ(full.find(h(next)), entry);
  EXPECT_EQ(full.count(), 8u * 225 + 1);
  EXPECT_EQ(full.pageCount(), pages + 1);
}

// Look-ups that move between several leaves (more than find keeps), with handles added between
// them to leaves already looked in, new groups of those leaves included: every answer is the
// entry the handle was added with, or null for a handle never added, whatever leaf was seen last.
TEST_F(HandleTableTest, LookUpsAcrossLeavesAnswerAsTheMapWhateverLeafWasSeenLast) {
  // Leaf bases: three in the zero map, two whose low words equal those under other high words.
  const uint64_t bases[] = {0x0, 0x100, 0x7F00, kHigh1 | 0x100, (uint64_t{0xABCD} << 32) | 0x7F00};
  std::mt19937 random(17);
  std::map<uint64_t, IdEntry*> added;
  auto expected = [&](uint64_t handle) -> IdEntry* {
    const auto it = added.find(handle);
    return it == added.end() ? nullptr : it->second;
  };
  for (int step = 0; step < 40; ++step) {
    for (int k = 0; k < 6; ++k) {
      const uint64_t handle = bases[random() % std::size(bases)] | (random() % 256);
      if (handle == 0 || added.count(handle)) continue;
      IdEntry* entry = add(handle);
      ASSERT_NE(entry, nullptr);
      added[handle] = entry;
    }
    for (int i = 0; i < 50; ++i) {
      const uint64_t base = bases[random() % std::size(bases)];
      const uint64_t handle = base | (random() % 256);
      EXPECT_EQ(table_.find(h(handle)), expected(handle)) << std::hex << handle;
      // A leaf never made on the way answers null and leaves the others' answers as they were.
      EXPECT_EQ(table_.find(h(base + 0x10000)), nullptr);
    }
  }
  ASSERT_GT(added.size(), 100u);
  // In the order a read entity asks (owner and layer in one leaf, then its neighbours).
  for (const auto& [handle, entry] : added) {
    EXPECT_EQ(table_.find(h(1)), expected(1));
    EXPECT_EQ(table_.find(h(0x7F01)), expected(0x7F01));
    EXPECT_EQ(table_.find(h(handle)), entry) << std::hex << handle;
    EXPECT_EQ(table_.find(h(handle - 1)), expected(handle - 1)) << std::hex << handle;
    EXPECT_EQ(table_.find(h(handle + 1)), expected(handle + 1)) << std::hex << handle;
  }
}

// The neighbour look-up answers what find answers for the handles one below and one above, at
// the leaf's edges (where a neighbour lies in the next leaf or the next high word), beside
// handles of the same group that were never added, and where the map has no leaf at all.
// A handle asked again and again answers as find does whatever came between: another handle
// (in the same leaf, another leaf, under another high word), a handle absent and added later,
// the null handle, an entry erased or forwarded (the table's answer is the entry itself).
TEST_F(HandleTableTest, RepeatedLookUpsAnswerAsFind) {
  for (uint64_t handle : {uint64_t{0x20}, uint64_t{0x21}, uint64_t{0x5000}, kHigh1 | 0x20}) add(handle);
  struct Step {
    uint64_t handle;
    int action;  // 0 look up; 1 add before the look-up; 2 mark erased; 3 mark forwarded
  };
  const Step steps[] = {
      {0x20, 0},         {0x20, 0},   {0x21, 0},         {0x20, 0},   {0x5000, 0}, {0x20, 0},
      {kHigh1 | 0x20, 0}, {0x20, 0},  {0x22, 0},         {0x22, 0},   {0x22, 1},   {0x22, 0},
      {0x20, 0},         {0, 0},      {0x20, 0},         {0x9000, 0}, {0x20, 2},   {0x20, 0},
      {0x21, 3},         {0x21, 0},   {0x20, 0},         {0x9000, 1}, {0x9000, 0}, {0x20, 0},
  };
  int hits = 0;
  for (const Step& step : steps) {
    if (step.action == 1) add(step.handle);
    if (step.action == 2) table_.find(h(step.handle))->flags |= kIdErased;
    if (step.action == 3) table_.find(h(step.handle))->flags |= kIdForwarded;
    IdEntry* const expected = table_.find(h(step.handle));
    // The kept entry alone answers a repeat with the same entry, or nothing.
    IdEntry* const kept = table_.keptRepeated(step.handle);
    if (kept) {
      EXPECT_EQ(kept, expected) << std::hex << step.handle;
    }
    EXPECT_EQ(table_.findRepeated(step.handle), expected) << std::hex << step.handle;
    // A handle found is kept; another one is answered only with its own entry, if kept.
    EXPECT_EQ(table_.keptRepeated(step.handle), expected) << std::hex << step.handle;
    if (IdEntry* const other = table_.keptRepeated(step.handle + 1)) {
      EXPECT_EQ(other, table_.find(h(step.handle + 1))) << std::hex << step.handle;
    }
    if (expected) {
      EXPECT_EQ(v(id_entry_handle(expected)), step.handle);
      ++hits;
    }
  }
  // The table of steps reaches present and absent handles alike.
  EXPECT_GT(hits, 0);
  EXPECT_LT(hits, static_cast<int>(std::size(steps)));
}

// Two handles asked in turn (an owner and a layer) both stay kept; a third takes the place of
// the one kept longer, and a handle absent from the table takes none.
TEST_F(HandleTableTest, RepeatedLookUpsKeepTheLastTwoHandles) {
  for (uint64_t handle : {uint64_t{0x20}, uint64_t{0x5000}, kHigh1 | 0x20}) add(handle);
  const uint64_t owner = 0x20, layer = 0x5000, third = kHigh1 | 0x20;
  EXPECT_EQ(table_.keptRepeated(owner), nullptr);
  EXPECT_EQ(table_.findRepeated(owner), table_.find(h(owner)));
  EXPECT_EQ(table_.findRepeated(layer), table_.find(h(layer)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table_.keptRepeated(owner), table_.find(h(owner)));
    EXPECT_EQ(table_.keptRepeated(layer), table_.find(h(layer)));
    EXPECT_EQ(table_.findRepeated(owner), table_.find(h(owner)));
    EXPECT_EQ(table_.findRepeated(layer), table_.find(h(layer)));
  }
  EXPECT_EQ(table_.findRepeated(0x77), nullptr);
  EXPECT_EQ(table_.keptRepeated(owner), table_.find(h(owner)));
  EXPECT_EQ(table_.keptRepeated(layer), table_.find(h(layer)));
  EXPECT_EQ(table_.findRepeated(third), table_.find(h(third)));
  EXPECT_EQ(table_.keptRepeated(owner), nullptr);
  EXPECT_EQ(table_.keptRepeated(layer), table_.find(h(layer)));
  EXPECT_EQ(table_.keptRepeated(third), table_.find(h(third)));
  EXPECT_NE(table_.keptRepeated(third), nullptr);
}

// A second table made where the first one was answers from its own entries: what the first
// kept for a handle is gone with it.
TEST_F(HandleTableTest, RepeatedLookUpsOfANewTableAnswerFromIt) {
  alignas(HandleTable) unsigned char storage[sizeof(HandleTable)];
  auto* first = new (storage) HandleTable(nullptr);
  IdEntry* entry = nullptr;
  ASSERT_EQ(first->add(&entry, h(0x40)), StatusOk);
  EXPECT_EQ(first->findRepeated(0x40), entry);
  first->~HandleTable();
  auto* second = new (storage) HandleTable(nullptr);
  EXPECT_EQ(second->findRepeated(0x40), nullptr);
  IdEntry* again = nullptr;
  ASSERT_EQ(second->add(&again, h(0x40)), StatusOk);
  EXPECT_EQ(second->findRepeated(0x40), again);
  EXPECT_EQ(second->findRepeated(0x40), second->find(h(0x40)));
  second->~HandleTable();
}

TEST_F(HandleTableTest, NeighboursAreFoundAsFindFindsThem) {
  const uint64_t added[] = {1,      2,     4,     0xFE,  0xFF,   0x100, 0x101,           0x1FF,
                            0x2FF,  0x301, 0x7F7, 0x7F8, 0x7F9,  0x800, kHigh1 - 1,      kHigh1,
                            kHigh1 | 0x10, kHigh1 | 0x12, ~uint64_t{0}, ~uint64_t{0} - 1};
  for (uint64_t handle : added) ASSERT_NE(add(handle), nullptr) << std::hex << handle;
  // Each added handle, each handle between or beside them, handles in leaves never made.
  std::vector<uint64_t> asked;
  for (uint64_t handle : added)
    for (uint64_t near : {handle - 2, handle - 1, handle, handle + 1, handle + 2})
      if (near != 0) asked.push_back(near);
  for (uint64_t far : {uint64_t{0x5000}, uint64_t{0x50FF}, kHigh1 | 0x5000, uint64_t{0x300}, uint64_t{0x200}})
    asked.push_back(far);
  int found = 0;
  for (uint64_t handle : asked) {
    IdEntry* below = reinterpret_cast<IdEntry*>(1);
    IdEntry* above = reinterpret_cast<IdEntry*>(1);
    table_.findNeighbours(handle, &below, &above);
    EXPECT_EQ(below, table_.find(h(handle - 1))) << std::hex << handle;
    EXPECT_EQ(above, table_.find(h(handle + 1))) << std::hex << handle;
    found += (below ? 1 : 0) + (above ? 1 : 0);
    // Asked again after a look-up elsewhere moved the kept leaves.
    table_.find(h(kHigh1 | 0x12));
    table_.findNeighbours(handle, &below, &above);
    EXPECT_EQ(below, table_.find(h(handle - 1))) << std::hex << handle;
    EXPECT_EQ(above, table_.find(h(handle + 1))) << std::hex << handle;
  }
  EXPECT_GT(found, 20);
  IdEntry* below = nullptr;
  IdEntry* above = nullptr;
  table_.findNeighbours(0x100, &below, &above);
  EXPECT_EQ(below, table_.find(h(0xFF)));
  EXPECT_NE(below, nullptr);
  EXPECT_EQ(above, table_.find(h(0x101)));
  EXPECT_NE(above, nullptr);
}

// The leaf a neighbour look-up keeps answers only for its own handles, and sees what is added
// to it later: walks up, down and between leaves (of one high word and of another, with the same
// low bits) give what find gives at every step.
TEST_F(HandleTableTest, NeighboursFromTheKeptLeafFollowTheLeafAndLaterAdds) {
  for (uint64_t handle = 0x300; handle < 0x500; handle += 3) ASSERT_NE(add(handle), nullptr);
  for (uint64_t handle = kHigh1 | 0x300; handle < (kHigh1 | 0x400); handle += 2) ASSERT_NE(add(handle), nullptr);
  std::vector<std::vector<uint64_t>> walks;
  std::vector<uint64_t> up, down, across;
  for (uint64_t handle = 0x2F0; handle < 0x510; ++handle) up.push_back(handle);
  down.assign(up.rbegin(), up.rend());
  for (uint64_t low = 0x2F8; low < 0x410; ++low) {
    across.push_back(low);
    across.push_back(kHigh1 | low);
    across.push_back(0x5000 | (low & 0xFF));  // a leaf that was never made
  }
  walks = {up, down, across};
  for (const std::vector<uint64_t>& walk : walks) {
    for (uint64_t handle : walk) {
      IdEntry* below = reinterpret_cast<IdEntry*>(1);
      IdEntry* above = reinterpret_cast<IdEntry*>(1);
      table_.findNeighbours(handle, &below, &above);
      ASSERT_EQ(below, table_.find(h(handle - 1))) << std::hex << handle;
      ASSERT_EQ(above, table_.find(h(handle + 1))) << std::hex << handle;
    }
  }
  // Handles added to the kept leaf after it was kept are found by the next look-up (0x4F5 is
  // added, the handles beside it not yet).
  IdEntry* below = reinterpret_cast<IdEntry*>(1);
  IdEntry* above = reinterpret_cast<IdEntry*>(1);
  table_.findNeighbours(0x4F5, &below, &above);
  EXPECT_EQ(below, nullptr);
  EXPECT_EQ(above, nullptr);
  IdEntry* made_below = add(0x4F4);
  IdEntry* made_above = add(0x4F6);
  ASSERT_NE(made_below, nullptr);
  ASSERT_NE(made_above, nullptr);
  table_.findNeighbours(0x4F5, &below, &above);
  EXPECT_EQ(below, made_below);
  EXPECT_EQ(above, made_above);
}

// Each handle maps to one entry that knows its own handle and table; handles next to it that
// were not added are absent.
TEST_F(HandleTableTest, AddedHandlesAreFoundAndTheirEntriesKnowTheirHandle) {
  const std::vector<std::vector<uint64_t>> cases = {
      {1},
      {0x1, 0x8},                           // two groups of one page
      {0xFF, 0x100},                        // two leaves
      {0xFFFF, 0x10000},                    // two third-level blocks
      {0xFFFFFF, 0x1000000},                // two second-level blocks
      {0xFFFFFFFF},                         // the last handle with high word 0
      {kHigh1, kHigh1 | 7},                 // high word 1, low word 0
      {0xFFFFFFFFFFFFFFFF, 0x0123456789ABCDEF},
      {0x7, 0x7 | kHigh1},                  // same low word, two high words
  };
  for (const auto& handles : cases) {
    HandleTable table(nullptr);
    std::vector<IdEntry*> entries;
    for (uint64_t handle : handles) {
      IdEntry* entry = nullptr;
      ASSERT_EQ(table.add(&entry, h(handle)), StatusOk);
      ASSERT_NE(entry, nullptr);
      entries.push_back(entry);
    }
    EXPECT_EQ(table.count(), handles.size());
    for (size_t i = 0; i < handles.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << std::hex << handles[i]);
      EXPECT_EQ(table.find(h(handles[i])), entries[i]);
      EXPECT_EQ(id_entry_handle(entries[i]), h(handles[i]));
      EXPECT_EQ(handle_table_of_id(entries[i]), &table);
      EXPECT_EQ(entries[i]->flags, kIdResident);
      EXPECT_EQ(entries[i]->target, nullptr);
      for (uint64_t near : {handles[i] - 1, handles[i] + 1}) {
        if (near != 0 && std::count(handles.begin(), handles.end(), near) == 0) {
          EXPECT_EQ(table.find(h(near)), nullptr) << std::hex << near;
        }
      }
    }
  }
}

TEST_F(HandleTableTest, TheNullHandleIsRefusedAndNeverFound) {
  IdEntry* entry = reinterpret_cast<IdEntry*>(this);
  EXPECT_EQ(table_.add(&entry, Handle64()), StatusNullHandle);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(table_.add_new(&entry, Handle64()), StatusNullHandle);
  EXPECT_EQ(table_.find_or_add(&entry, Handle64()), StatusNullHandle);
  add(1);  // handle 0 shares the first group, but was not added
  EXPECT_EQ(table_.find(Handle64()), nullptr);
  EXPECT_EQ(table_.count(), 1u);
}

TEST_F(HandleTableTest, PresentHandlesAreCountedAgainOnlyByAdd) {
  IdEntry* first = add(0x42);
  IdEntry* entry = nullptr;
  EXPECT_EQ(table_.add_new(&entry, h(0x42)), StatusHandleExists);
  EXPECT_EQ(entry, first);
  EXPECT_EQ(table_.count(), 1u);
  entry = nullptr;
  EXPECT_EQ(table_.find_or_add(&entry, h(0x42)), StatusOk);
  EXPECT_EQ(entry, first);
  EXPECT_EQ(table_.count(), 1u);
  EXPECT_EQ(add(0x42), first);
  EXPECT_EQ(table_.count(), 2u);
  // The unchecked forms add what is missing.
  EXPECT_EQ(table_.add_new(&entry, h(0x43)), StatusOk);
  EXPECT_EQ(entry, first + 1);
  EXPECT_EQ(table_.find_or_add(&entry, h(0x44)), StatusOk);
  EXPECT_EQ(entry, first + 2);
  EXPECT_EQ(table_.count(), 4u);
  EXPECT_EQ(walk(table_), (std::vector<uint64_t>{0x42, 0x43, 0x44}));
}

TEST_F(HandleTableTest, GroupsShareAPageWhileTheirOffsetsFitSixteenBits) {
  IdEntry* e1 = add(0x1);
  IdEntry* e8 = add(0x8);
  IdPage* page = id_page_of(e1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(id_page_of(e8), page);
  EXPECT_EQ(page->base(), h(0));
  EXPECT_EQ(cell_of(e1) / kIdGroupEntries, 0);
  EXPECT_EQ(cell_of(e8) / kIdGroupEntries, 1);
  EXPECT_EQ(e1->handle_offset, 1);
  EXPECT_EQ(e8->handle_offset, 8);
  EXPECT_EQ(page->groups_used, 2);

  // The group ending at 0x10007 is 65536 or more above base 0: a page of its own.
  IdEntry* far = add(0x10000);
  ASSERT_NE(id_page_of(far), page);
  EXPECT_EQ(id_page_of(far)->base(), h(0x10000));
  EXPECT_EQ(table_.pageCount(), 2);

  // The group ending at 0xFFFF still fits base 0, its last entry at offset 65535 (reported).
  IdEntry* edge = add(0xFFF8);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(id_page_of(edge), page);
  EXPECT_EQ(edge->handle_offset, 0xFFF8);
  EXPECT_EQ(id_entry_handle(edge + 7), h(0xFFFF));
  EXPECT_EQ(table_.find(h(0xFFFF)), nullptr);  // its group is there, the handle is not
  EXPECT_EQ(table_.pageCount(), 2);

  // A page is not used for groups below its base.
  IdEntry* low = add(0xFFF0);
  EXPECT_EQ(id_page_of(low), page);
  HandleTable other(nullptr);
  IdEntry* high_first = nullptr;
  ASSERT_EQ(other.add(&high_first, h(0x500)), StatusOk);
  IdEntry* below = nullptr;
  ASSERT_EQ(other.add(&below, h(0x400)), StatusOk);
  EXPECT_NE(id_page_of(below), id_page_of(high_first));
  EXPECT_EQ(id_page_of(below)->base(), h(0x400));
  EXPECT_EQ(id_entry_handle(below), h(0x400));
}

// Offsets within a page are 16 bits: a handle 65,536 above a page's base never joins that page
// (its entry would answer another handle), one 65,520 above it does.
TEST_F(HandleTableTest, HandlesExactly65536ApartNeverShareAPage) {
  const uint64_t base = 0x500;
  IdEntry* first = add(base);
  IdEntry* near = add(base + 65520);
  IdEntry* far = add(base + 65536);
  IdEntry* far_neighbour = add(base + 65537);
  ASSERT_NE(id_page_of(first), nullptr);
  EXPECT_EQ(id_page_of(near), id_page_of(first));
  EXPECT_NE(id_page_of(far), id_page_of(first));
  EXPECT_EQ(id_page_of(far_neighbour), id_page_of(far));
  const std::pair<uint64_t, IdEntry*> expected[] = {
      {base, first}, {base + 65520, near}, {base + 65536, far}, {base + 65537, far_neighbour}};
  for (const auto& [handle, entry] : expected) {
    EXPECT_EQ(v(id_entry_handle(entry)), handle) << std::hex << handle;
    EXPECT_EQ(table_.find(h(handle)), entry) << std::hex << handle;
  }
  EXPECT_EQ(table_.find(h(base + 65536 + 65536)), nullptr);
  EXPECT_EQ(walk(table_), (std::vector<uint64_t>{base, base + 65520, base + 65536, base + 65537}));
}

TEST_F(HandleTableTest, APageWithFifteenGroupsMovesToTheFullList) {
  for (uint64_t group = 0; group < kIdPageGroups - 1; ++group) add(group * 8 + 1);
  IdPage* page = table_.openPages();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(table_.fullPages(), nullptr);
  EXPECT_EQ(page->groups_used, kIdPageGroups - 1);
  add((kIdPageGroups - 1) * 8 + 1);
  EXPECT_EQ(table_.openPages(), nullptr);
  EXPECT_EQ(table_.fullPages(), page);
  EXPECT_EQ(page->groups_used, kIdPageGroups);
  IdEntry* next = add(kIdPageGroups * 8 + 1);
  EXPECT_NE(id_page_of(next), page);
  EXPECT_EQ(table_.openPages(), id_page_of(next));
  EXPECT_EQ(table_.pageCount(), 2);
}

// Handles added in order get consecutive entries, pages are aligned so that every entry finds
// its page from its address, and every entry knows its handle.
TEST_F(HandleTableTest, DenseHandlesFillAlignedPagesInOrder) {
  constexpr uint64_t kCount = 5000;
  std::vector<IdEntry*> entries(kCount + 1);
  for (uint64_t handle = 1; handle <= kCount; ++handle) entries[handle] = add(handle);
  // Handles 0..5007 in 626 groups, 15 groups a page.
  EXPECT_EQ(table_.pageCount(), (626 + kIdPageGroups - 1) / kIdPageGroups);
  std::set<IdPage*> pages;
  for (uint64_t handle = 1; handle <= kCount; ++handle) {
    IdEntry* entry = entries[handle];
    IdPage* page = id_page_of(entry);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(page) % kIdPageAlignment, 0u);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(entry) & ~(uintptr_t{kIdPageAlignment} - 1),
              reinterpret_cast<uintptr_t>(page));
    ASSERT_EQ(id_entry_handle(entry), h(handle));
    if (handle > 1 && id_page_of(entries[handle - 1]) == page) {
      ASSERT_EQ(entries[handle - 1] + 1, entry);
    }
    pages.insert(page);
  }
  EXPECT_EQ(static_cast<int>(pages.size()), table_.pageCount());
  EXPECT_EQ(table_.count(), kCount);
}

// What a table holds, by handle: the page cell of the entry, the page's base and the cells in
// use on it, so that two tables built by different roads compare cell for cell.
struct CellPlace {
  uint64_t base;
  int cell;
  int groups;
  bool operator==(const CellPlace&) const = default;
};

std::map<uint64_t, CellPlace> places_of(const HandleTable& table) {
  std::map<uint64_t, CellPlace> out;
  for (HandleTableIterator it(&table); !it.done(); it.next()) {
    const IdEntry* entry = it.current();
    const IdPage* page = id_page_of(entry);
    out[v(it.handle())] = CellPlace{v(page->base()), cell_of(entry), page->groups_used};
  }
  return out;
}

// Handles given to the table in one call get the entries, statuses, counts and pages of the
// same handles given one at a time, in any order and on a table that holds entries already.
TEST_F(HandleTableTest, HandlesGivenAtOnceGetWhatTheyGetOneAtATime) {
  struct Case {
    const char* what;
    std::vector<uint64_t> before;  // added one at a time to both tables first
    std::vector<uint64_t> handles;
    Status expected;
    int32_t done;
  };
  std::vector<uint64_t> dense;
  for (uint64_t handle = 1; handle <= 600; ++handle) dense.push_back(handle);
  std::vector<uint64_t> sparse;  // steps that cross groups, leaves and pages
  for (uint64_t handle = 3; handle < 400000; handle += 7919) sparse.push_back(handle);
  const uint64_t top = ~uint64_t{0};
  const Case cases[] = {
      {"ascending across leaves and pages", {}, dense, StatusOk, 600},
      {"gaps across pages", {}, sparse, StatusOk, static_cast<int32_t>(sparse.size())},
      {"a leaf boundary", {}, {0xFE, 0xFF, 0x100, 0x101, 0x1FF, 0x200}, StatusOk, 6},
      {"repeats", {}, {5, 5, 6, 6, 6, 7}, StatusOk, 6},
      {"going back", {}, {300, 10, 11, 299, 1, 70000, 12}, StatusOk, 7},
      {"the largest handles", {}, {kHigh1 - 1, kHigh1, kHigh1 | 0xFF, top - 8, top - 1, top}, StatusOk, 6},
      {"present handles", {0x10, 0x12, 0x400, kHigh1 | 7}, {0x10, 0x11, 0x12, 0x13, 0x400, kHigh1 | 7, kHigh1 | 8}, StatusOk, 7},
      {"a null handle ends the run", {}, {1, 2, 0, 3}, StatusNullHandle, 2},
      {"a null handle after a present leaf", {1}, {0, 1}, StatusNullHandle, 0},
      {"nothing", {}, {}, StatusOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleTable in_turn(nullptr);
    HandleTable at_once(nullptr);
    for (uint64_t handle : c.before) {
      IdEntry* entry = nullptr;
      ASSERT_EQ(in_turn.add(&entry, h(handle)), StatusOk);
      ASSERT_EQ(at_once.add(&entry, h(handle)), StatusOk);
    }
    std::vector<IdEntry*> expected_entries;
    Status expected = StatusOk;
    for (uint64_t handle : c.handles) {
      IdEntry* entry = nullptr;
      expected = in_turn.find_or_add(&entry, h(handle));
      if (expected != StatusOk) break;
      expected_entries.push_back(entry);
    }
    ASSERT_EQ(expected, c.expected);
    ASSERT_EQ(static_cast<int32_t>(expected_entries.size()), c.done);

    const auto n = static_cast<int32_t>(c.handles.size());
    std::vector<IdEntry*> entries(c.handles.size() + 1, reinterpret_cast<IdEntry*>(this));
    int32_t done = -1;
    EXPECT_EQ(at_once.find_or_add_each(c.handles.data(), n, entries.data(), &done), c.expected);
    EXPECT_EQ(done, c.done);
    if (done < n) {
      EXPECT_EQ(entries[static_cast<size_t>(done)], nullptr);
    }
    for (int32_t i = 0; i < done && i < c.done; ++i) {
      const auto k = static_cast<size_t>(i);
      ASSERT_NE(entries[k], nullptr);
      EXPECT_EQ(id_entry_handle(entries[k]), h(c.handles[k])) << i;
      EXPECT_EQ(entries[k], at_once.find(h(c.handles[k]))) << i;
      EXPECT_EQ(cell_of(entries[k]), cell_of(expected_entries[k])) << i;
    }
    EXPECT_EQ(at_once.count(), in_turn.count());
    EXPECT_EQ(at_once.leafCount(), in_turn.leafCount());
    EXPECT_EQ(at_once.mapBlockCount(), in_turn.mapBlockCount());
    EXPECT_EQ(at_once.pageCount(), in_turn.pageCount());
    EXPECT_EQ(places_of(at_once), places_of(in_turn));
    EXPECT_EQ(walk(at_once), walk(in_turn));
  }
}

// Memory that runs out part way stops both roads at the same handle with 6, and the table
// takes the rest once memory is back.
TEST_F(HandleTableTest, HandlesGivenAtOnceStopWhereMemoryRunsOutAsOneAtATime) {
  std::vector<uint64_t> handles;
  for (uint64_t handle = 0xF0; handle < 0x1300; handle += 3) handles.push_back(handle);
  handles.push_back(kHigh1 | 5);
  const auto n = static_cast<int32_t>(handles.size());
  bool saw_failure = false;
  bool saw_success = false;
  for (int allowed = 0; allowed < 80; ++allowed) {
    SCOPED_TRACE(::testing::Message() << "allowed " << allowed);
    HandleTable in_turn(nullptr);
    g_container_allocs_before_failure = allowed;
    int32_t expected_done = 0;
    Status expected = StatusOk;
    for (uint64_t handle : handles) {
      IdEntry* entry = nullptr;
      expected = in_turn.find_or_add(&entry, h(handle));
      if (expected != StatusOk) break;
      ++expected_done;
    }
    reset_container_memory_state();

    HandleTable at_once(nullptr);
    g_container_allocs_before_failure = allowed;
    std::vector<IdEntry*> entries(handles.size());
    int32_t done = -1;
    EXPECT_EQ(at_once.find_or_add_each(handles.data(), n, entries.data(), &done), expected);
    EXPECT_EQ(done, expected_done);
    reset_container_memory_state();
    EXPECT_EQ(at_once.count(), in_turn.count());
    EXPECT_EQ(places_of(at_once), places_of(in_turn));
    // The rest, with memory back.
    ASSERT_EQ(at_once.find_or_add_each(handles.data() + done, n - done, entries.data(), nullptr), StatusOk);
    EXPECT_EQ(at_once.count(), static_cast<uint32_t>(n));
    for (uint64_t handle : handles) {
      ASSERT_NE(at_once.find(h(handle)), nullptr);
      EXPECT_EQ(id_entry_handle(at_once.find(h(handle))), h(handle));
    }
    (expected == StatusOk ? saw_success : saw_failure) = true;
  }
  // The allowances run from none to more than the run needs.
  EXPECT_TRUE(saw_failure);
  EXPECT_TRUE(saw_success);
}

// A handle with high word 0 takes the zero map's three levels and a leaf; a handle with another
// high word takes four levels of the high map before them. Nothing deeper is ever made.
TEST_F(HandleTableTest, PathsHaveTheFixedDepthOfTheMap) {
  struct Step {
    uint64_t handle;
    int blocks;  // map blocks in the table after the add
    int leaves;
  };
  const Step steps[] = {
      {0x1, 3, 1},              // zero map, two levels below it, a leaf
      {0xFF, 3, 1},             // same leaf
      {0x100, 3, 2},            // a new leaf under the same blocks
      {0x10000, 4, 3},          // a new third-level block
      {0x1000000, 6, 4},        // a new second-level block and its third level
      {kHigh1, 6 + 4 + 3, 5},        // the high map's four levels, a low-word map, two levels
      {kHigh1 | 0x1, 13, 5},
      {2 * kHigh1, 13 + 3, 6},       // another low-word map under the same fourth level
      {0x100 * kHigh1, 16 + 4, 7},   // a new fourth-level block and its low-word map
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.handle);
    add(s.handle);
    EXPECT_EQ(table_.mapBlockCount(), s.blocks);
    EXPECT_EQ(table_.leafCount(), s.leaves);
  }
}

TEST_F(HandleTableTest, IteratorWalksInHandleOrderHighWordFirst) {
  const std::vector<std::vector<uint64_t>> cases = {
      {},
      {1},
      {0xFF, 0x100, 0x1},
      {kHigh1, 0xFFFFFFFF, 0x1},  // high word 1 comes after every handle of high word 0
      {kHigh1},                   // no zero map at all
      {0xFFFFFFFFFFFFFFFF, kHigh1 | 0xFFFFFFFF, 2 * kHigh1, 0x0100000000000000, 5, 0x10000},
      {0x8, 0x7, 0x10, 0xF, 0x1000000, 0xFFFFFF},
  };
  for (auto handles : cases) {
    HandleTable table(nullptr);
    for (uint64_t handle : handles) {
      IdEntry* entry = nullptr;
      ASSERT_EQ(table.add(&entry, h(handle)), StatusOk);
    }
    std::vector<uint64_t> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walk(table), sorted);
  }
}

TEST_F(HandleTableTest, IteratorWalksManyHandlesAddedInAnyOrder) {
  std::vector<uint64_t> handles;
  for (uint64_t i = 1; i <= 3000; ++i) handles.push_back(i * 7);  // sparse across leaves
  for (uint64_t i = 0; i < 300; ++i) handles.push_back(kHigh1 * (i % 3 + 1) + i * 1000);
  std::vector<uint64_t> shuffled = handles;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (uint64_t handle : shuffled) add(handle);
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(walk(table_), handles);
}

TEST_F(HandleTableTest, IteratorRestartsAndStaysDoneOnAnEmptyTable) {
  HandleTableIterator it(&table_);  // made started
  EXPECT_TRUE(it.done());
  EXPECT_EQ(it.current(), nullptr);
  EXPECT_EQ(it.handle(), Handle64());
  add(3);
  add(kHigh1);
  HandleTableIterator fresh(&table_);
  EXPECT_EQ(fresh.handle(), h(3));
  it.start();
  ASSERT_FALSE(it.done());
  EXPECT_EQ(it.handle(), h(3));
  it.next();
  EXPECT_EQ(it.handle(), h(kHigh1));
  it.next();
  EXPECT_TRUE(it.done());
  it.start();
  EXPECT_EQ(it.handle(), h(3));
}

// Every allocation an add needs can fail: the add answers 6 and keeps what it made; the same
// add succeeds once memory is back.
TEST_F(HandleTableTest, OutOfMemoryAtAnyLevelGivesSixAndLeavesAUsableTable) {
  struct Case {
    uint64_t handle;
    int allocations;  // map blocks, leaf, page record and page memory
  };
  const Case cases[] = {{0x1234, 3 + 1 + 2}, {kHigh1 | 0x1234, 4 + 3 + 1 + 2}};
  for (const Case& c : cases) {
    for (int allowed = 0; allowed < c.allocations; ++allowed) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.handle << " allowed " << allowed);
      HandleTable table(nullptr);
      g_container_allocs_before_failure = allowed;
      IdEntry* entry = reinterpret_cast<IdEntry*>(this);
      EXPECT_EQ(table.add(&entry, h(c.handle)), StatusOutOfMemory);
      EXPECT_EQ(entry, nullptr);
      EXPECT_EQ(table.find(h(c.handle)), nullptr);
      EXPECT_EQ(table.count(), 0u);
      reset_container_memory_state();
      ASSERT_EQ(table.add(&entry, h(c.handle)), StatusOk);
      EXPECT_EQ(table.find(h(c.handle)), entry);
      EXPECT_EQ(id_entry_handle(entry), h(c.handle));
      EXPECT_EQ(table.count(), 1u);
    }
  }
  g_container_allocs_before_failure = 0;
  HandleTableIterator* it = reinterpret_cast<HandleTableIterator*>(this);
  EXPECT_EQ(table_.new_iterator(&it), StatusOutOfMemory);
  EXPECT_EQ(it, nullptr);
}

TEST_F(HandleTableTest, EntriesOutsideAnyPageCountFromHandleZero) {
  IdEntry loose;
  loose.handle_offset = 0x2A;
  EXPECT_EQ(id_page_of(&loose), nullptr);
  EXPECT_EQ(handle_table_of_id(&loose), nullptr);
  EXPECT_EQ(id_entry_handle(&loose), h(0x2A));
  EXPECT_EQ(id_entry_handle(nullptr), Handle64());
  // A cell number that does not match the entry's address is reported, not followed.
  IdEntry* entry = add(kHigh1 | 0x13);
  ASSERT_EQ(entry->handle_offset, 3);
  // The copy sits one cell past the place its cell number names, in memory aligned like a page,
  // so that the address check is what refuses it (a copy at a chance address could match).
  alignas(kIdPageAlignment) static unsigned char storage[kIdPageAlignment];
  const size_t offset = (entry->page_cell - 1u + 1u) * sizeof(IdEntry);
  ASSERT_LT(offset + sizeof(IdEntry), sizeof storage);
  IdEntry* copy = new (storage + offset) IdEntry(*entry);
  EXPECT_EQ(id_page_of(copy), nullptr);
  EXPECT_EQ(id_entry_handle(copy), h(3));
  expectReports(ReportKind::Formatted, 2);
}

TEST_F(HandleTableTest, AnObjectOnATableEntryAnswersItsHandle) {
  module_start();
  auto* object = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
  ASSERT_NE(object->persistentImpl(), nullptr);
  IdEntry* entry = add(0x00000003'0000ABCD);
  object->persistentImpl()->attachIdEntry(entry);
  Handle64 handle;
  object->getHandle(&handle);
  EXPECT_EQ(handle, h(0x00000003'0000ABCD));
  object->persistentImpl()->detachIdEntry();
  object->persistentImpl()->getHandle(&handle);
  EXPECT_EQ(handle, Handle64());
  delete_runtime_object(object);
  module_end();
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// An entry's handle is its page's base plus its offset, as one 64-bit sum: across the 2^31
// boundary of the low word, with a high word, and carrying into it. The pages are laid out by
// hand, as a drawing's handles can place them.
TEST_F(HandleTableTest, AnEntrysHandleIsItsPagesBasePlusItsOffsetInSixtyFourBits) {
  struct Case {
    uint64_t base;
    uint16_t offset;
    uint64_t handle;
  } const cases[] = {
      {0x7FFFFFFFull, 1, 0x80000000ull},
      {kHigh1, 5, kHigh1 + 5},
      {0xFFFFFFFFull, 3, kHigh1 + 2},
      {0x10ull, 0xFFFF, 0x1000Full},
  };
  for (const Case& c : cases) {
    void* memory = std::aligned_alloc(kIdPageAlignment, kIdPageAlignment);
    ASSERT_NE(memory, nullptr);
    auto* page = new (memory) IdPage{};
    for (int i = 0; i < kIdPageEntries; ++i) page->cells[i].page_cell = static_cast<uint32_t>(i + 1);
    page->base_low = static_cast<uint32_t>(c.base);
    page->base_high = static_cast<uint32_t>(c.base >> 32);
    IdEntry* entry = &page->cells[1];
    entry->handle_offset = c.offset;
    ASSERT_EQ(id_page_of(entry), page);
    const Handle64 got = id_entry_handle(entry);
    EXPECT_EQ(got.highWord(), static_cast<uint32_t>(c.handle >> 32)) << std::hex << c.handle;
    EXPECT_EQ(got.lowWord(), static_cast<uint32_t>(c.handle)) << std::hex << c.handle;
    std::free(memory);
  }
  // Through the table, a handle past 2^31 joins the page of a group just below it.
  IdEntry* below = add(0x7FFFFFFFull);
  IdEntry* above = add(0x80000000ull);
  EXPECT_EQ(id_page_of(below), id_page_of(above));
  EXPECT_EQ(v(id_entry_handle(above)), 0x80000000ull);
}

TEST_F(HandleTableTest, AForwardingChainGivesTheHandleOfItsFinalEntry) {
  IdEntry* a = add(0x10);
  IdEntry* b = add(0x20000);
  IdEntry* c = add(kHigh1 + 0x30);
  a->flags |= kIdForwarded;
  a->target = b;
  b->flags |= kIdForwarded;
  b->target = c;
  EXPECT_EQ(final_id_entry(a), c);
  EXPECT_EQ(v(id_entry_handle(final_id_entry(a))), kHigh1 + 0x30);
  EXPECT_EQ(v(id_entry_handle(final_id_entry(b))), kHigh1 + 0x30);
  // The entry itself, not followed, still answers its own handle.
  EXPECT_EQ(v(id_entry_handle(a)), 0x10u);
  a->flags &= static_cast<uint16_t>(~kIdForwarded);
  b->flags &= static_cast<uint16_t>(~kIdForwarded);
  a->target = b->target = nullptr;
}

}  // namespace
}  // namespace tracery
