/*
 * Looks up and adds handles in a table of nested 256-way blocks, and turns an id entry back into
 * its page, table and handle. An add walks or builds the path to a leaf, takes a group of entries
 * from a page when the leaf lacks one, then sets the leaf's occupancy bit. Lookups remember leaves
 * they reached, which works because blocks, leaves and pages are released only by the table's
 * destructor. The iterator goes over the same blocks depth first, using one cursor a level, and
 * rebuilds each handle from those cursors. Page and walk-word memory of all tables is added up in
 * one process-wide counter.
 */
#include "store/handle_table.h"

#include <cstring>
#include <new>

#include "foundation/base_services.h"
#include "store/sorted_pointer_array.h"
#include "platform/state_reset.h"

namespace tracery {

IdEntry* find_handle_entry(const HandleTable* table, const Handle64& handle) { return table->find(handle); }

// ---- Id entries: their pages, handles and forwarding (store/id_entry.h) ------------------

namespace {

// Forwarding chains are short (an object replaced a few times); a chain this long has a cycle.
constexpr int kMaxForwardingSteps = 1 << 16;

}  // namespace

// Returns the first entry on the chain without the forwarded flag, or null when the input or a
// target on the way is null. The flag is tested before the target is read, because only a
// forwarded entry's target is taken to be another id entry.
IdEntry* follow_forwarding(IdEntry* id) {
  for (int steps = 0; id; ++steps) {
    if (!(id->flags & kIdForwarded)) return id;
    if (steps == kMaxForwardingSteps) {
      report_formatted("id entry %p: forwarding chain does not end", static_cast<void*>(id));
      return nullptr;
    }
    id = static_cast<IdEntry*>(id->target);
  }
  return nullptr;
}

// Finds the page by clearing the low address bits, which works because pages are aligned on
// kIdPageAlignment and no larger than it. page_cell counts from 1 so that 0 can mean an entry
// outside any page.
IdPage* id_page_of(const IdEntry* entry) {
  if (!entry || entry->page_cell == 0) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  auto* page = reinterpret_cast<IdPage*>(address & ~(uintptr_t{kIdPageAlignment} - 1));
  const uint32_t cell = entry->page_cell - 1;
  // The range test must come first, since the cell number indexes the array. A page_cell of 17 has
  // to be the address of cells[16]; anything else is reported and treated as having no page.
  if (cell >= static_cast<uint32_t>(kIdPageEntries) || &page->cells[cell] != entry) {
    report_formatted("id entry %p: cell %u is not its place in an id page",
                     static_cast<const void*>(entry), entry->page_cell);
    return nullptr;
  }
  return page;
}

Handle64 id_entry_handle(const IdEntry* entry) {
  if (!entry) return Handle64();
  const IdPage* page = id_page_of(entry);
  // Without a page there is no base to add, so handle_offset itself is the low word and the high
  // word is 0.
  if (!page) return Handle64(0, entry->handle_offset);
  const uint64_t base = (uint64_t{page->base_high} << 32) | page->base_low;
  // The sum is made in 64 bits so that a carry reaches the high word: base 0xFFFFFFF8 with offset
  // 0x10 gives high word 1, low word 8.
  const uint64_t handle = base + entry->handle_offset;
  return Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle));
}

HandleTable* handle_table_of_id(const IdEntry* entry) {
  const IdPage* page = id_page_of(entry);
  return page ? page->table : nullptr;
}

namespace {

// A page larger than its alignment would have cells past the boundary, and masking their addresses
// would give the wrong page start.
static_assert(sizeof(IdPage) <= kIdPageAlignment);

uint64_t value_of(const Handle64& handle) {
  return (uint64_t{handle.highWord()} << 32) | handle.lowWord();
}

// Index 0 is the least significant byte: byte 1 of 0x12345678 is 0x56.
int byte_of(uint32_t word, int index) { return static_cast<int>((word >> (8 * index)) & 0xFF); }

// A page as made: every cell a new entry with its cell number, the first group taken with the
// offsets 0..7 from the page's base.
constexpr IdPage fresh_id_page() {
  IdPage page{};
  for (int i = 0; i < kIdPageEntries; ++i) {
    page.cells[i].page_cell = static_cast<uint32_t>(i + 1);
    if (i < kIdGroupEntries) page.cells[i].handle_offset = static_cast<uint16_t>(i);
  }
  page.table = nullptr;
  page.next = nullptr;
  // The first group counts as used from the start, because takeGroup hands it out together with
  // the new page.
  page.groups_used = 1;
  page.base_low = 0;
  page.base_high = 0;
  page.walk_words = nullptr;
  page.stored_links[0] = page.stored_links[1] = IdPage::StoredLink{};
  return page;
}
constexpr IdPage kFreshIdPage = fresh_id_page();
constexpr size_t kIdWalkWordBytes = sizeof(uintptr_t) * kIdPageEntries;

// No constructor runs, so this suits only types for which all-zero bytes are a valid empty state,
// as with the map blocks and leaves. Null when the allocation fails.
template <class T>
T* new_zeroed() {
  void* memory = container_alloc(sizeof(T));
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(T));
  return static_cast<T*>(memory);
}

}  // namespace

// Grows by kIdPageAlignment for a page and by kIdWalkWordBytes when a page first gets walk words;
// a table's destructor takes its own share off again.
size_t g_id_page_bytes = 0;

void set_id_walk_hint(const IdEntry* entry, uintptr_t word) {
  IdPage* page = id_page_holding(entry);
  if (!page) return;
  if (!page->walk_words) {
    // Absent words already read as 0, so clearing a word never allocates.
    if (word == 0) return;
    page->walk_words = static_cast<uintptr_t*>(container_alloc(kIdWalkWordBytes));
    if (!page->walk_words) return;
    // The other 119 cells must read as having no word until theirs is set.
    std::memset(page->walk_words, 0, kIdWalkWordBytes);
    g_id_page_bytes += kIdWalkWordBytes;
  }
  page->walk_words[entry->page_cell - 1] = word;
}

void reset_handle_table_state() { g_id_page_bytes = 0; }
TR_REGISTER_STATE_RESET(reset_handle_table_state, kResetRankDataModel);

// ---- HandleTable --------------------------------------------------------------------------

HandleTable::HandleTable(DatabaseFacade* database)
    : database_(database),
      page_pool_(static_cast<int32_t>(kIdPageAlignment), static_cast<int32_t>(kIdPageAlignment),
                 kIdPagesPerChunk, container_alloc, container_free) {}

// Frees from the bottom up, reading a block's slots before the block itself goes. The high map has
// four levels of blocks, and the slots of the fourth hold low-word maps.
HandleTable::~HandleTable() {
  freeLowWordMap(zero_map_);
  if (high_map_) {
    for (void* s1 : high_map_->slots) {
      auto* b2 = static_cast<HandleMapBlock*>(s1);
      if (!b2) continue;
      for (void* s2 : b2->slots) {
        auto* b3 = static_cast<HandleMapBlock*>(s2);
        if (!b3) continue;
        for (void* s3 : b3->slots) {
          auto* b4 = static_cast<HandleMapBlock*>(s3);
          if (!b4) continue;
          for (void* s4 : b4->slots) freeLowWordMap(static_cast<HandleMapBlock*>(s4));
          container_free(b4);
        }
        container_free(b3);
      }
      container_free(b2);
    }
    container_free(high_map_);
  }
  // The pages go with the pool; their entries hold nothing the table owns, their walk words are
  // the table's.
  size_t bytes = static_cast<size_t>(pages_) * kIdPageAlignment;
  // Every page is in exactly one of the two lists. They are linked through the pages themselves,
  // so the walk words must be freed before the pool is cleared.
  for (IdPage* list : {open_pages_, full_pages_}) {
    for (IdPage* page = list; page; page = page->next) {
      if (!page->walk_words) continue;
      container_free(page->walk_words);
      page->walk_words = nullptr;
      bytes += kIdWalkWordBytes;
    }
  }
  page_pool_.clear();
  // The counter may have been reset to 0 while this table was alive; stopping at 0 keeps the
  // unsigned subtraction from wrapping.
  g_id_page_bytes = g_id_page_bytes > bytes ? g_id_page_bytes - bytes : 0;
}

void HandleTable::freeLowWordMap(HandleMapBlock* map) {
  if (!map) return;
  for (void* s1 : map->slots) {
    auto* b2 = static_cast<HandleMapBlock*>(s1);
    if (!b2) continue;
    for (void* s2 : b2->slots) {
      auto* b3 = static_cast<HandleMapBlock*>(s2);
      if (!b3) continue;
      for (void* leaf : b3->slots) container_free(leaf);
      container_free(b3);
    }
    container_free(b2);
  }
  container_free(map);
}

// The loop uses bytes 3, 2 and 1 and the return uses byte 0. High word 0x00000102 goes through
// slots 0, 0, 1 and then 2.
HandleMapBlock* HandleTable::lowWordMap(uint32_t high_word) const {
  if (high_word == 0) return zero_map_;
  const HandleMapBlock* block = high_map_;
  for (int level = 3; block && level > 0; --level)
    block = static_cast<const HandleMapBlock*>(block->slots[byte_of(high_word, level)]);
  return block ? static_cast<HandleMapBlock*>(block->slots[byte_of(high_word, 0)]) : nullptr;
}

HandleLeaf* HandleTable::walkToLeaf(uint64_t handle) const {
  const auto low = static_cast<uint32_t>(handle);
  const HandleMapBlock* block = lowWordMap(static_cast<uint32_t>(handle >> 32));
  if (!block) return nullptr;
  block = static_cast<const HandleMapBlock*>(block->slots[byte_of(low, 3)]);
  if (!block) return nullptr;
  block = static_cast<const HandleMapBlock*>(block->slots[byte_of(low, 2)]);
  if (!block) return nullptr;
  auto* leaf = static_cast<HandleLeaf*>(block->slots[byte_of(low, 1)]);
  if (!leaf) return nullptr;
  // Leaves are freed only with the table, so a kept one stays valid.
  found_leaves_[found_next_] = leaf;
  found_keys_[found_next_] = handle >> 8;
  // The other slot is filled next time, so the leaf just found outlives one more walk. A failed
  // walk leaves both kept leaves alone.
  found_next_ ^= 1;
  return leaf;
}

HandleMapBlock* HandleTable::childBlock(HandleMapBlock* block, int slot) {
  if (!block->slots[slot]) {
    block->slots[slot] = new_zeroed<HandleMapBlock>();
    if (!block->slots[slot]) return nullptr;
    ++map_blocks_;
  }
  return static_cast<HandleMapBlock*>(block->slots[slot]);
}

HandleLeaf* HandleTable::childLeaf(HandleMapBlock* block, int slot) {
  if (!block->slots[slot]) {
    block->slots[slot] = new_zeroed<HandleLeaf>();
    if (!block->slots[slot]) return nullptr;
    ++leaves_;
  }
  return static_cast<HandleLeaf*>(block->slots[slot]);
}

// Order matters here: the group is stored in the leaf before the bit is set, so a failed
// allocation never leaves a marked handle without an entry.
Status HandleTable::add(IdEntry** out, const Handle64& handle) {
  if (!out) {
    report_assertion("out", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *out = nullptr;
  if (handle.isNull()) return StatusNullHandle;
  const uint32_t high = handle.highWord();
  const uint32_t low = handle.lowWord();
  HandleLeaf* leaf = recentLeaf(value_of(handle));
  if (!leaf) {
    leaf = pathLeaf(high, low);
    if (!leaf) return StatusOutOfMemory;
    // Kept even if taking the group then fails; the leaf is already part of the map, so later adds
    // can use it.
    recent_leaf_ = leaf;
    recent_leaf_key_ = value_of(handle) >> 8;
  }
  // For low byte 77 the group is 9, the entry in it 5, and the bit is number 13 of bitmap word 1.
  const int n = byte_of(low, 0);
  IdEntry*& group = leaf->groups[n >> 3];
  if (!group) {
    group = takeGroup(handle);
    if (!group) return StatusOutOfMemory;
  }
  leaf->bits[n >> 6] |= uint64_t{1} << (n & 63);
  *out = group + (n & 7);
  ++count_;
  return StatusOk;
}

// Blocks made before an allocation fails stay linked in the map, so a later add continues from
// them and the destructor frees them.
HandleLeaf* HandleTable::pathLeaf(uint32_t high, uint32_t low) {
  HandleMapBlock* map = nullptr;
  if (high == 0) {
    if (!zero_map_) {
      zero_map_ = new_zeroed<HandleMapBlock>();
      if (!zero_map_) return nullptr;
      ++map_blocks_;
    }
    map = zero_map_;
  } else {
    if (!high_map_) {
      high_map_ = new_zeroed<HandleMapBlock>();
      if (!high_map_) return nullptr;
      ++map_blocks_;
    }
    HandleMapBlock* block = high_map_;
    for (int level = 3; block && level >= 0; --level) block = childBlock(block, byte_of(high, level));
    map = block;  // the fourth level's child is the low-word map
    if (!map) return nullptr;
  }
  HandleMapBlock* b2 = childBlock(map, byte_of(low, 3));
  HandleMapBlock* b3 = b2 ? childBlock(b2, byte_of(low, 2)) : nullptr;
  return b3 ? childLeaf(b3, byte_of(low, 1)) : nullptr;
}

Status HandleTable::add_new(IdEntry** out, const Handle64& handle) {
  // A present handle is answered even when out is null; otherwise add rejects the null out.
  if (IdEntry* present = find(handle)) {
    if (out) *out = present;
    return StatusHandleExists;
  }
  return add(out, handle);
}

Status HandleTable::findOrAddApart(IdEntry** out, const Handle64& handle) {
  // The leaf added to last was looked at by find_or_add.
  if (IdEntry* present = find(handle)) {
    if (out) *out = present;
    return StatusOk;
  }
  return add(out, handle);
}

// The count rises without a test of the bit, because a handle whose group pointer is null cannot
// have been marked. When no group can be had, the leaf is left unchanged.
Status HandleTable::addInRecentLeaf(IdEntry** out, HandleLeaf* leaf, uint64_t value) {
  const int n = static_cast<int>(value & 0xFF);
  IdEntry* const group = takeGroup(Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)));
  if (!group) {
    *out = nullptr;
    return StatusOutOfMemory;
  }
  leaf->groups[n >> 3] = group;
  leaf->bits[n >> 6] |= uint64_t{1} << (n & 63);
  *out = group + (n & 7);
  ++count_;
  return StatusOk;
}

Status HandleTable::find_or_add_each(const uint64_t* handles, int32_t count, IdEntry** out, int32_t* done) {
  int32_t taken = 0;
  const Status status = find_or_add_each(handles, count, &taken, [out](int32_t i, IdEntry* entry) { out[i] = entry; });
  // Entries before taken stay valid. On failure taken is the index of the failing handle, so it is
  // below count.
  if (status != StatusOk) out[taken] = nullptr;
  if (done) *done = taken;
  return status;
}

void HandleTable::findNeighboursAfresh(uint64_t handle, IdEntry** below, IdEntry** above) const {
  const int n = static_cast<int>(handle & 0xFF);
  // At either end of a leaf one neighbour lies in another leaf: for 0x100, 0xFF is in the leaf
  // before and 0x101 in the same one. Two separate finds are made and the kept leaf is not
  // replaced.
  if (n == 0 || n == 0xFF) {
    *below = find(Handle64(static_cast<uint32_t>((handle - 1) >> 32), static_cast<uint32_t>(handle - 1)));
    *above = find(Handle64(static_cast<uint32_t>((handle + 1) >> 32), static_cast<uint32_t>(handle + 1)));
    return;
  }
  const HandleLeaf* leaf = leafOf(handle);
  if (!leaf) {
    *below = nullptr;
    *above = nullptr;
    return;
  }
  neighbour_leaf_ = leaf;
  neighbour_key_ = handle >> 8;
  *below = entryIn(leaf, n - 1);
  *above = entryIn(leaf, n + 1);
}

// Takes the next unused group of a page and gives its entries their offsets; the caller must store
// the result in the leaf, as nothing else records which handles it serves.
IdEntry* HandleTable::takeGroup(const Handle64& handle) {
  const uint64_t last = value_of(handle) | (kIdGroupEntries - 1);
  // The first open page that can express the group's offsets in 16 bits.
  IdPage* previous = nullptr;
  for (IdPage* page = open_pages_; page; previous = page, page = page->next) {
    const uint64_t base = value_of(page->base());
    // The first test keeps the unsigned difference from wrapping when the page's base lies above
    // the group.
    if (base > last || last - base >= kIdPageSpan) continue;
    IdEntry* group = &page->cells[page->groups_used * kIdGroupEntries];
    // With base 0x1000 and handle 0x1234, the group ends at 0x1237, so top is 0x237 and the
    // offsets run from 0x230 to 0x237.
    const uint64_t top = last - base;
    TR_ASSERT(top != 0xFFFF);
    for (int j = 0; j < kIdGroupEntries; ++j)
      group[j].handle_offset = static_cast<uint16_t>(top - (kIdGroupEntries - 1) + j);
    // A page whose last group is taken leaves the open list, so later searches do not pass over
    // it. This changes page->next, which is why the loop must end here.
    if (++page->groups_used == kIdPageGroups) {
      (previous ? previous->next : open_pages_) = page->next;
      page->next = full_pages_;
      full_pages_ = page;
    }
    return group;
  }
  void* slot = page_pool_.allocate();
  if (!slot) return nullptr;
  // The page is made as a copy of the fresh page (the copy makes the page object in the slot).
  auto* page = static_cast<IdPage*>(std::memcpy(slot, &kFreshIdPage, sizeof(IdPage)));
  // Rounding down to a multiple of eight makes the offsets 0..7 copied from the fresh page right
  // for the first group: handle 0x1235 gives base 0x1230 and is entry 5.
  const uint64_t base = value_of(handle) & ~uint64_t{kIdGroupEntries - 1};
  page->table = this;
  page->base_low = static_cast<uint32_t>(base);
  page->base_high = static_cast<uint32_t>(base >> 32);
  page->next = open_pages_;
  open_pages_ = page;
  ++pages_;
  g_id_page_bytes += kIdPageAlignment;
  return page->cells;
}

// The iterator keeps a plain pointer to this table, so the table must outlive it.
Status HandleTable::new_iterator(HandleTableIterator** out) const {
  if (!out) {
    report_assertion("out", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *out = container_new<HandleTableIterator>(this);
  if (!*out) return StatusOutOfMemory;
  (*out)->start();
  return StatusOk;
}

// ---- HandleTableIterator ------------------------------------------------------------------

HandleTableIterator::HandleTableIterator(const HandleTable* table) : table_(table) { start(); }

// Levels 0 to 3 of blocks_ and cursors_ belong to the high map, 4 to 6 to the low-word map being
// walked. The zero map goes in at level 4 first, which puts the handles with high word 0 ahead of
// the rest.
void HandleTableIterator::start() {
  in_high_map_ = false;
  leaf_ = nullptr;
  position_ = -1;
  word_ = 0;
  pending_ = 0;
  for (int& cursor : cursors_) cursor = -1;
  for (const HandleMapBlock*& block : blocks_) block = nullptr;
  blocks_[kLowLevel] = table_ ? table_->zero_map_ : nullptr;
  low_depth_ = kLowLevel;
  high_depth_ = 0;
  nextLeaf();
}

// A depth-first search that resumes from the cursors left by the last call. An exhausted block
// sends it up a level, where the cursor moves on; a non-null slot above level last sends it down,
// with the child's cursor at -1 so that slot 0 is tried.
void* HandleTableIterator::advance(int first, int last, int* depth) {
  for (;;) {
    const int level = *depth;
    const HandleMapBlock* block = blocks_[level];
    int cursor = cursors_[level] + 1;
    while (cursor < kHandleMapFanout && !block->slots[cursor]) ++cursor;
    cursors_[level] = cursor;
    if (cursor >= kHandleMapFanout) {
      if (level == first) return nullptr;
      *depth = level - 1;
      continue;
    }
    if (level == last) return block->slots[cursor];
    blocks_[level + 1] = static_cast<const HandleMapBlock*>(block->slots[cursor]);
    cursors_[level + 1] = -1;
    *depth = level + 1;
  }
}

void HandleTableIterator::nextLeaf() {
  for (;;) {
    if (blocks_[kLowLevel]) {
      while (void* leaf = advance(kLowLevel, kLevels - 1, &low_depth_)) {
        leaf_ = static_cast<const HandleLeaf*>(leaf);
        // A leaf can be empty when it was made but taking a group for it failed; such a leaf is
        // passed over.
        if (seekInLeaf(0)) return;
      }
    }
    // This low-word map is done: on to the next one of the high map.
    if (!in_high_map_) {
      in_high_map_ = true;
      blocks_[0] = table_ ? table_->high_map_ : nullptr;
      cursors_[0] = -1;
      high_depth_ = 0;
    }
    // high_depth_ is separate from low_depth_, so the high map's walk resumes where it stopped
    // after each low-word map is finished.
    void* map = blocks_[0] ? advance(0, kLowLevel - 1, &high_depth_) : nullptr;
    if (!map) {
      leaf_ = nullptr;
      // This position is what done() tests. pending_ must be 0 too, since next() looks at it
      // before asking whether the walk is over.
      position_ = kHandleMapFanout;
      pending_ = 0;
      return;
    }
    blocks_[kLowLevel] = static_cast<const HandleMapBlock*>(map);
    cursors_[kLowLevel] = -1;
    low_depth_ = kLowLevel;
  }
}

// Each cursor is one byte of the handle, most significant first. In the zero map, low cursors 0, 1
// and 2 with position 5 give low word 0x00010205 and high word 0.
Handle64 HandleTableIterator::handle() const {
  if (!leaf_ || position_ < 0 || position_ >= kHandleMapFanout) return Handle64();
  uint32_t high = 0;
  if (in_high_map_)
    for (int level = 0; level < kLowLevel; ++level) high = (high << 8) | static_cast<uint32_t>(cursors_[level]);
  uint32_t low = 0;
  for (int level = kLowLevel; level < kLevels; ++level) low = (low << 8) | static_cast<uint32_t>(cursors_[level]);
  return Handle64(high, (low << 8) | static_cast<uint32_t>(position_));
}

void HandleTableIterator::reportBadPosition() const {
  report_assertion("position_ >= -1 && position_ <= 256", __FILE__, __LINE__);
}

}  // namespace tracery
