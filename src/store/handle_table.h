#pragma once
// The handle table of a database: the map from a 64-bit handle, the persistent name of an
// object, to the object's id entry. It also owns the id entries themselves, in id pages of
// 120 entries taken in groups of eight consecutive handles, so that an entry computes its
// handle from its page.
//
// Map: every level is a block of 256 pointers. A handle whose high word is 0 goes through the
// zero map; any other handle first goes through four levels of the high map, one per byte of
// the high word (most significant first), to the low-word map of its high word. A low-word map
// has three levels, for bytes 3, 2 and 1 of the low word, and ends in a leaf of 256 handles: an
// occupancy bitmap and one pointer per group of eight. A lookup is a fixed chain of at most
// seven map steps and one leaf step, with no comparison.
//
// Entries are never removed: an erased or deleted object keeps its entry.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "store/handle64.h"
#include "store/aligned_slot_pool.h"
#include "store/id_entry.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class HandleTable;

inline constexpr int kIdGroupEntries = 8;
inline constexpr int kIdPageGroups = 15;
inline constexpr int kIdPageEntries = kIdGroupEntries * kIdPageGroups;  // 120
// Entries of one page differ from its base by less than this (the offset is 16 bits).
inline constexpr uint64_t kIdPageSpan = 65536;

// An id page. Its cells come first, so the page starts where its slot starts.
struct IdPage {
  IdEntry cells[kIdPageEntries];
  HandleTable* table;  // the owner
  IdPage* next;        // in the table's open or full list
  int32_t groups_used; // 1..15
  uint32_t base_low;
  uint32_t base_high;
  // One walk word a cell (see id_walk_hint), made when the first is set; null until then.
  uintptr_t* walk_words;
  // The stored link (see id_stored_link) of one entry of the page a direction (0 next, 1
  // previous): the entry, the object it was taken from, the link.
  struct StoredLink {
    const IdEntry* entry;
    const void* tag;
    IdEntry* link;
  } stored_links[2];

  Handle64 base() const { return Handle64(base_high, base_low); }
};

// Pages sit in slots of this size, aligned on it: the smallest power of two that holds a page
// (2048 bytes with the 16-byte entries of a 64-bit build).
inline constexpr size_t kIdPageAlignment = std::bit_ceil(sizeof(IdPage));
// Bytes of the id pages of every handle table of the process (what the paging policy counts as
// the id entries' share of memory).
extern size_t g_id_page_bytes;
void reset_handle_table_state();
inline constexpr int kIdPagesPerChunk = 15;

// ---- Walk words ----------------------------------------------------------------------------
// A page may keep one word a cell for the data model's walks over chains of entries: what a
// walk standing on the cell needs to step on without reading the cell's object, tagged with the
// object it was taken from. The data model sets a word from what it read and clears it whenever
// the cell changes object or what the word says of the object may change; a word whose tag is
// not the cell's target says nothing. The words of a page are made when its first is set and
// go with its table. An entry outside any page has none (0).
[[gnu::always_inline]] inline IdPage* id_page_holding(const IdEntry* entry) {
  if (entry->page_cell - 1u >= static_cast<uint32_t>(kIdPageEntries)) return nullptr;
  auto* page = reinterpret_cast<IdPage*>(reinterpret_cast<uintptr_t>(entry) & ~(uintptr_t{kIdPageAlignment} - 1));
  return &page->cells[entry->page_cell - 1] == entry ? page : nullptr;
}
// The entry next to the entry in its page (direction 1) or before it (-1); null past the page's
// ends or for an entry outside any page.
[[gnu::always_inline]] inline IdEntry* id_page_neighbour(IdEntry* entry, int direction) {
  if (entry->page_cell == 0) return nullptr;
  const uint32_t cell = entry->page_cell + static_cast<uint32_t>(direction);
  if (cell < 1 || cell > static_cast<uint32_t>(kIdPageEntries)) return nullptr;
  return entry + direction;
}
[[gnu::always_inline]] inline uintptr_t id_walk_hint(const IdEntry* entry) {
  const IdPage* page = id_page_holding(entry);
  return page && page->walk_words ? page->walk_words[entry->page_cell - 1] : 0;
}
// The same for an entry known to be a cell of the page.
[[gnu::always_inline]] inline void clear_id_walk_hint_in(IdPage* page, const IdEntry* entry) {
  if (page->walk_words) page->walk_words[entry->page_cell - 1] = 0;
  for (IdPage::StoredLink& kept : page->stored_links) {
    if (kept.entry == entry) kept = IdPage::StoredLink{};
  }
}
[[gnu::always_inline]] inline void clear_id_walk_hint(const IdEntry* entry) {
  if (IdPage* page = id_page_holding(entry)) clear_id_walk_hint_in(page, entry);
}
// Sets the cell's word, making the page's words first; nothing for an entry outside any page or
// without the memory for them.
void set_id_walk_hint(const IdEntry* entry, uintptr_t word);
// A walk reads the object of an entry whose link in its direction is not the neighbouring entry
// (a stored link: at the page's ends, mostly, where a chain goes on in another page). The page
// keeps one such link a direction, tagged with the entry and its object, so that the next walk
// takes it without reading the object; clearing the entry's walk word clears it too. True, with
// the link, when the page keeps the entry's link of the direction (forward: its next link).
[[gnu::always_inline]] inline bool id_stored_link(const IdEntry* entry, bool forward, IdEntry** link) {
  const IdPage* page = id_page_holding(entry);
  if (!page) return false;
  const IdPage::StoredLink& kept = page->stored_links[forward ? 0 : 1];
  if (kept.entry != entry || kept.tag != entry->target || !kept.tag) return false;
  *link = kept.link;
  return true;
}
inline void set_id_stored_link(const IdEntry* entry, bool forward, IdEntry* link) {
  if (IdPage* page = id_page_holding(entry)) page->stored_links[forward ? 0 : 1] = IdPage::StoredLink{entry, entry->target, link};
}
static_assert(sizeof(void*) != 8 || kIdPageAlignment == 2048);
static_assert(offsetof(IdPage, cells) == 0);

inline constexpr int kHandleMapFanout = 256;

// One map level: 256 pointers to the next level (or, at the last level, to leaves), null where
// nothing was added.
struct HandleMapBlock {
  void* slots[kHandleMapFanout];
};

// 256 consecutive handles: bit n of the bitmap (bit n mod 64 of word n / 64) is set when the
// handle with low byte n was added; groups[n / 8] points at its group of eight entries.
struct HandleLeaf {
  uint64_t bits[kHandleMapFanout / 64];
  IdEntry* groups[kHandleMapFanout / kIdGroupEntries];

  bool has(int n) const { return (bits[n >> 6] >> (n & 63)) & 1u; }
};

class HandleTableIterator;

class HandleTable {
 public:
  explicit HandleTable(DatabaseFacade* database);
  // Frees every map block, leaf and page.
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  DatabaseFacade* database() const { return database_; }

  // The entry of a handle, or null (a missing level, a clear bitmap bit or a null group).
  // Handles are mostly looked up near the last few found (an object's neighbours, its layer and
  // owner): the leaves of the last two walks are kept and tried before the map.
  IdEntry* find(const Handle64& handle) const {
    const uint64_t value = (uint64_t{handle.highWord()} << 32) | handle.lowWord();
    const HandleLeaf* leaf = leafOf(value);
    return leaf ? entryIn(leaf, static_cast<int>(value & 0xFF)) : nullptr;
  }
  // find for a handle asked again and again (the owner and the layer shared by a run of
  // entities): the last two entries found this way answer a repeat of their handles with a
  // comparison or two. An entry, once present, stays its handle's answer for the table's life
  // (entries are never removed or replaced), so a kept one needs no further check; a handle
  // without an entry is not kept.
  [[gnu::always_inline]] IdEntry* findRepeated(uint64_t value) const {
    if (value == repeated_handles_[0] && repeated_entries_[0]) [[likely]]
      return repeated_entries_[0];
    if (value == repeated_handles_[1] && repeated_entries_[1]) return repeated_entries_[1];
    return findRepeatedAfresh(value);
  }
  // What findRepeated answers from its kept entries alone: the entry kept for value, else null
  // (findRepeated would look the handle up).
  [[gnu::always_inline]] IdEntry* keptRepeated(uint64_t value) const {
    if (value == repeated_handles_[0]) return repeated_entries_[0];
    return value == repeated_handles_[1] ? repeated_entries_[1] : nullptr;
  }
  // find of the handles one below and one above handle (the neighbours of an entity linked by
  // handle), the leaf looked up once when both lie in handle's own. Entities are mostly read in
  // handle order, 256 to a leaf: the leaf of the last such look-up is tried first.
  void findNeighbours(uint64_t handle, IdEntry** below, IdEntry** above) const {
    const auto n = static_cast<unsigned>(handle & 0xFF);
    const HandleLeaf* leaf = neighbour_leaf_;
    if (n - 1u < 0xFEu && leaf && (handle >> 8) == neighbour_key_) [[likely]] {
      *below = entryIn(leaf, static_cast<int>(n - 1));
      *above = entryIn(leaf, static_cast<int>(n + 1));
      return;
    }
    findNeighboursAfresh(handle, below, above);
  }
  // Makes whatever the handle's path lacks, takes a group for it when its group is new, and
  // counts it: 0, 11 for the null handle, 6 when out of memory (a partly made path stays; it is
  // zero-filled and harmless). A handle that is present gives its entry again and is counted
  // again; add_new and find_or_add avoid that. The out value is null on failure.
  Status add(IdEntry** out, const Handle64& handle);
  // 10 when the handle is present (the out value is then its entry), else add.
  Status add_new(IdEntry** out, const Handle64& handle);
  // The present entry (0), else add. A map read or a load in handle order adds its handles one
  // after another into the leaf added to last: there a handle whose group is made already is
  // only marked (counted when new) without a call.
  Status find_or_add(IdEntry** out, const Handle64& handle) {
    const uint64_t value = (uint64_t{handle.highWord()} << 32) | handle.lowWord();
    if (HandleLeaf* leaf = out && value != 0 ? recentLeaf(value) : nullptr) {
      const int n = static_cast<int>(value & 0xFF);
      IdEntry* const group = leaf->groups[n >> 3];
      // A handle rising into the next group of the leaf: the group is taken at once.
      if (!group) [[unlikely]]
        return addInRecentLeaf(out, leaf, value);
      const uint64_t bit = uint64_t{1} << (n & 63);
      if (!(leaf->bits[n >> 6] & bit)) {
        leaf->bits[n >> 6] |= bit;
        ++count_;
      }
      *out = group + (n & 7);
      return StatusOk;
    }
    return findOrAddApart(out, handle);
  }
  // find_or_add of count handles in turn, the entries going to out[0..count): the same entries,
  // statuses, counts and pages as those calls, with one leaf look-up for each run of handles in
  // the same leaf (a map section's ascending handles, say). Stops at the first failure, whose
  // handle's out value is then null; *done gives the handles before it (count when none failed).
  Status find_or_add_each(const uint64_t* handles, int32_t count, IdEntry** out, int32_t* done);
  // The same handing each entry, as it is found, to visit(index, entry) instead: once for every
  // index from 0 on, in order, up to the failure.
  template <class Visit>
  Status find_or_add_each(const uint64_t* handles, int32_t count, int32_t* done, Visit&& visit);
  // A new iterator, started on the table, for the caller to delete (container_delete); 6 when
  // out of memory.
  Status new_iterator(HandleTableIterator** out) const;

  // Handles added (with repeats).
  uint32_t count() const { return count_; }
  // Map blocks and leaves made so far, and pages held: memory diagnostics.
  int mapBlockCount() const { return map_blocks_; }
  int leafCount() const { return leaves_; }
  int pageCount() const { return pages_; }
  IdPage* openPages() const { return open_pages_; }
  IdPage* fullPages() const { return full_pages_; }

 private:
  friend class HandleTableIterator;

  // The low-word map of a high word; null when it was never made.
  HandleMapBlock* lowWordMap(uint32_t high_word) const;
  // The leaf of a handle through the map levels, or null where a level is missing; a leaf
  // reached replaces the one of the two kept by find that was used less lately.
  HandleLeaf* walkToLeaf(uint64_t handle) const;
  // The child at a slot, made (zero-filled) when missing; null when out of memory.
  HandleMapBlock* childBlock(HandleMapBlock* block, int slot);
  HandleLeaf* childLeaf(HandleMapBlock* block, int slot);
  // The leaf of a handle's words, with every missing level on its path made; null when out
  // of memory.
  HandleLeaf* pathLeaf(uint32_t high, uint32_t low);
  // findNeighbours where the kept leaf does not hold both neighbours: a look-up, the leaf kept
  // when both lie in it.
  void findNeighboursAfresh(uint64_t handle, IdEntry** below, IdEntry** above) const;
  // The eight entries of the group of a handle whose group pointer is still null.
  IdEntry* takeGroup(const Handle64& handle);
  void freeLowWordMap(HandleMapBlock* map);
  // The leaf reached last by add, when the handle lies in it (handles are mostly added and
  // looked up in runs of neighbours, as when a map is read in handle order); else null.
  // find_or_add past the leaf added to last.
  Status findOrAddApart(IdEntry** out, const Handle64& handle);
  // add of a handle (not null) of the leaf added to last whose group is not made yet, which
  // therefore is not present: its group taken, the handle marked and counted.
  Status addInRecentLeaf(IdEntry** out, HandleLeaf* leaf, uint64_t value);
  HandleLeaf* recentLeaf(uint64_t handle) const {
    return recent_leaf_ && (handle >> 8) == recent_leaf_key_ ? recent_leaf_ : nullptr;
  }

  // The leaf that holds the handle's entry, if the map has one: the add leaf, then the leaves
  // of the last two walks, then a walk.
  const HandleLeaf* leafOf(uint64_t value) const {
    const uint64_t key = value >> 8;
    if (recent_leaf_ && key == recent_leaf_key_) return recent_leaf_;
    if (found_leaves_[0] && key == found_keys_[0]) {
      found_next_ = 1;
      return found_leaves_[0];
    }
    if (found_leaves_[1] && key == found_keys_[1]) {
      found_next_ = 0;
      return found_leaves_[1];
    }
    return walkToLeaf(value);
  }
  static IdEntry* entryIn(const HandleLeaf* leaf, int n) {
    if (!leaf->has(n)) return nullptr;
    IdEntry* group = leaf->groups[n >> 3];
    return group ? group + (n & 7) : nullptr;
  }

  DatabaseFacade* database_;
  HandleMapBlock* high_map_ = nullptr;
  HandleMapBlock* zero_map_ = nullptr;
  IdPage* open_pages_ = nullptr;
  IdPage* full_pages_ = nullptr;
  // Leaves are freed only with the table, so the recent one stays valid.
  HandleLeaf* recent_leaf_ = nullptr;
  uint64_t recent_leaf_key_ = 0;  // the handle bits above the leaf's low byte
  // The leaves of find's last two walks through the map, with their keys as above, and the slot
  // the next walk fills (the one used less lately).
  mutable HandleLeaf* found_leaves_[2] = {nullptr, nullptr};
  mutable uint64_t found_keys_[2] = {0, 0};
  mutable int found_next_ = 0;
  // The leaf of findNeighbours' last look-up and its key (a leaf once made stays for the table's
  // life, so it stays valid).
  mutable const HandleLeaf* neighbour_leaf_ = nullptr;
  mutable uint64_t neighbour_key_ = 0;
  // findRepeated past its kept entry: find, and the entry kept when there is one.
  [[gnu::noinline]] IdEntry* findRepeatedAfresh(uint64_t value) const {
    IdEntry* const entry = find(Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)));
    if (entry) {
      // The slot kept longer goes: two handles asked in turn both stay kept.
      repeated_handles_[repeated_next_] = value;
      repeated_entries_[repeated_next_] = entry;
      repeated_next_ ^= 1;
    }
    return entry;
  }
  // findRepeated's last two handles found and their entries, and the slot the next one takes.
  mutable uint64_t repeated_handles_[2] = {0, 0};
  mutable IdEntry* repeated_entries_[2] = {nullptr, nullptr};
  mutable int repeated_next_ = 0;
  SlotPool page_pool_;
  uint32_t count_ = 0;
  int map_blocks_ = 0;
  int leaves_ = 0;
  int pages_ = 0;
};

template <class Visit>
Status HandleTable::find_or_add_each(const uint64_t* handles, int32_t count, int32_t* done, Visit&& visit) {
  const uint64_t* handle = handles;
  const uint64_t* const end = handles + count;
  Status status = StatusOk;
  while (handle != end) {
    const uint64_t first = *handle;
    if (first == 0) {
      status = StatusNullHandle;
      break;
    }
    // The leaf of the run, made where missing, as add would make it; it becomes the add leaf.
    HandleLeaf* leaf = recentLeaf(first);
    if (!leaf) {
      leaf = pathLeaf(static_cast<uint32_t>(first >> 32), static_cast<uint32_t>(first));
      if (!leaf) {
        status = StatusOutOfMemory;
        break;
      }
      recent_leaf_ = leaf;
      recent_leaf_key_ = first >> 8;
    }
    // The run's handles lie in the leaf, from low on for span handles (the null handle, which
    // shares the first leaf, is left out): a clear bit is a new handle, counted once, and a
    // group not made yet is taken for it.
    const uint64_t leaf_base = first & ~uint64_t{0xFF};
    const uint64_t low = leaf_base ? leaf_base : 1;
    const uint64_t span = leaf_base + 256 - low;  // modulo 2^64 for the last leaf too
    uint32_t added = 0;
    for (; handle != end && *handle - low < span; ++handle) {
      const auto n = static_cast<unsigned>(*handle & 0xFF);
      IdEntry* group = leaf->groups[n >> 3];
      if (!group) [[unlikely]] {
        group = takeGroup(Handle64(static_cast<uint32_t>(*handle >> 32), static_cast<uint32_t>(*handle)));
        if (!group) {
          status = StatusOutOfMemory;
          break;
        }
        leaf->groups[n >> 3] = group;
      }
      uint64_t& word = leaf->bits[n >> 6];
      const uint64_t bit = uint64_t{1} << (n & 63);
      added += (word & bit) == 0;
      word |= bit;
      visit(static_cast<int32_t>(handle - handles), group + (n & 7));
    }
    count_ += added;
    if (status != StatusOk) break;
  }
  if (done) *done = static_cast<int32_t>(handle - handles);
  return status;
}

// Walks a table in handle order: every handle with high word 0 ascending, then the other high
// words ascending, each with its low words ascending. Only added handles are delivered; a
// handle added during a walk is delivered only when the walk has not yet passed its leaf.
class HandleTableIterator {
 public:
  // Made started.
  explicit HandleTableIterator(const HandleTable* table);

  // Positions on the first added handle.
  void start();
  // Moves to the following added handle; past the last, the iterator is done.
  void next() {
    if (pending_) {
      position_ = (word_ << 6) | std::countr_zero(pending_);
      pending_ &= pending_ - 1;
      return;
    }
    if (done()) return;
    if (!leaf_ || !seekInLeaf(word_ + 1)) nextLeaf();
  }
  // The entry of the current handle; null when done.
  IdEntry* current() const {
    if (static_cast<unsigned>(position_) >= static_cast<unsigned>(kHandleMapFanout)) {
      checkPosition();
      return nullptr;
    }
    return leaf_->groups[position_ >> 3] + (position_ & 7);
  }
  // The current handle; the null handle when done.
  Handle64 handle() const;
  bool done() const { return position_ >= kHandleMapFanout; }

 private:
  // Reports a leaf position outside -1..256 (it cannot happen unless memory is overwritten).
  void checkPosition() const {
    if (position_ < -1 || position_ > kHandleMapFanout) reportBadPosition();
  }
  void reportBadPosition() const;
  // The first set bit of the leaf's bitmap words from word w on: true and the position (the
  // word's later bits wait in pending_), or false.
  bool seekInLeaf(int w) {
    for (; w < kHandleMapFanout / 64; ++w) {
      const uint64_t bits = leaf_->bits[w];
      if (bits) {
        word_ = w;
        position_ = (w << 6) | std::countr_zero(bits);
        pending_ = bits & (bits - 1);
        return true;
      }
    }
    return false;
  }
  // Moves to the first added handle of the following leaves; done when there is none.
  void nextLeaf();
  // The next non-null slot below the levels first..last: the slot's pointer, or null when the
  // block of level first is exhausted. depth is the deepest level whose block is set.
  void* advance(int first, int last, int* depth);

  static constexpr int kLevels = 7;  // four of the high map, three of a low-word map
  static constexpr int kLowLevel = 4;

  const HandleTable* table_;
  const HandleMapBlock* blocks_[kLevels] = {};
  int cursors_[kLevels] = {};
  int high_depth_ = 0;
  int low_depth_ = kLowLevel;
  bool in_high_map_ = false;
  const HandleLeaf* leaf_ = nullptr;
  int position_ = -1;  // -1 before the first handle, 256 when the walk is over
  int word_ = 0;       // the bitmap word of the position
  uint64_t pending_ = 0;  // set bits of that word after the position
};

}  // namespace tracery
