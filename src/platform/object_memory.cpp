#include "platform/object_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/memory_services.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

// Under the address sanitizer the free slots of the small-block slabs are poisoned, so that a
// use after free or an overrun of a small block is caught as with blocks of their own.
#if defined(__SANITIZE_ADDRESS__)
#define TR_OBJECT_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TR_OBJECT_MEMORY_ASAN 1
#endif
#endif
#ifdef TR_OBJECT_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#define TR_POISON(memory, bytes) ASAN_POISON_MEMORY_REGION(memory, bytes)
#define TR_UNPOISON(memory, bytes) ASAN_UNPOISON_MEMORY_REGION(memory, bytes)
#define TR_IS_POISONED(memory) __asan_address_is_poisoned(memory)
#else
#define TR_POISON(memory, bytes) ((void)(memory), (void)(bytes))
#define TR_UNPOISON(memory, bytes) ((void)(memory), (void)(bytes))
#define TR_IS_POISONED(memory) ((void)(memory), 0)
#endif

namespace tracery {

namespace {

constexpr uint32_t kHeapMagic = 0x48656170;  // "Heap"
constexpr uint32_t kPoolMagic = 0x506f6f6c;  // "Pool"
constexpr uint32_t kRecordCheck = 0x5ec7b10c;

// Every block in a segment starts with a 16-byte record (usable size, span, handle, check), so
// that a segment can be walked from its start: regions are either blocks or holes, and the
// holes are listed in the segment.
constexpr uint32_t kRecordBytes = 16;
constexpr size_t kDefaultSegmentBytes = 65536;
constexpr size_t kMinSegmentBytes = 256;
constexpr size_t kMaxSegmentBytes = size_t{256} << 20;
constexpr size_t kMinSegmentLimit = 32;

// Handles: bits 2..23 index the block table, bits 24..31 are the slot's generation.
constexpr uint32_t kIndexBits = 22;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kSlotsPerPage = 1024;
// A freed slot is reused only once this many wait, so that a stale handle meets a reused slot
// of the same generation only after very many frees.
constexpr size_t kReuseQueue = 1024;

constexpr size_t kDefaultChunkBytes = 32768;

size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }
uint32_t span_for(size_t size) { return static_cast<uint32_t>(kRecordBytes + round16(size ? size : 1)); }

struct Hole {
  uint32_t offset;
  uint32_t size;
};

struct Segment {
  MemoryHeap* heap = nullptr;
  char* memory = nullptr;
  uint32_t size = 0;   // bytes of memory
  uint32_t limit = 0;  // regions tile [0, limit)
  bool dedicated = false;  // made for one block larger than the heap's limit
  uint32_t blocks = 0;
  uint32_t locked = 0;  // blocks with at least one lock
  uint32_t free_bytes = 0;
  uint32_t largest = 0;  // the largest hole
  std::vector<Hole> holes;  // sorted by offset, never adjacent
  Segment* prev = nullptr;
  Segment* next = nullptr;
};

struct Record {
  uint32_t size;
  uint32_t span;
  uint32_t handle;
  uint32_t check;
};

struct Slot {
  Segment* segment = nullptr;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t locks = 0;
  uint8_t generation = 0;
  bool live = false;
  BlockOwner owner;
};

struct PlainBlock {
  void* memory;
  MemoryHeap* heap;
  size_t size;
  const char* file;
  int line;
};

// The plain blocks by address: open addressing with linear probing, at most half full, and
// erasure by shifting the following cells back (no tombstones), so that the object core's
// many small blocks cost a probe into a flat array each, with no allocation per block. The
// probes run over an array of addresses alone, the blocks' records sit in a parallel one.
class PlainTable {
 public:
  PlainTable() = default;
  PlainTable(const PlainTable&) = delete;
  PlainTable& operator=(const PlainTable&) = delete;
  ~PlainTable() {
    std::free(keys_);
    std::free(cells_);
  }

  // The record of a live block, or null.
  PlainBlock* find(const void* memory) {
    if (!keys_ || !memory) return nullptr;
    for (size_t i = home(memory);; i = (i + 1) & mask_) {
      if (keys_[i] == memory) return &cells_[i];
      if (!keys_[i]) return nullptr;
    }
  }
  // Adds a block whose address is not in the table; false when out of memory.
  bool insert(const PlainBlock& block) {
    if ((count_ + 1) * 2 > capacity_ && !grow()) return false;
    place(block);
    ++count_;
    return true;
  }
  // Removes the block of a record that find gave.
  void erase(PlainBlock* cell) {
    size_t hole = static_cast<size_t>(cell - cells_);
    keys_[hole] = nullptr;
    --count_;
    // Moves back every following cell of the run whose home does not lie cyclically in
    // (hole, cell], so that each stays reachable from its home.
    for (size_t i = (hole + 1) & mask_; keys_[i]; i = (i + 1) & mask_) {
      const size_t want = home(keys_[i]);
      const bool stays = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
      if (stays) continue;
      keys_[hole] = keys_[i];
      cells_[hole] = cells_[i];
      keys_[i] = nullptr;
      hole = i;
    }
  }
  // Erases every block for which take (called once on each such block) is true. Erasure
  // moves cells only into the hole from later positions or, past the wrap, among positions
  // already passed, so staying on a position after an erasure visits every block.
  template <class Take>
  void eraseIf(Take take) {
    for (size_t i = 0; i < capacity_;) {
      if (keys_[i] && take(cells_[i])) erase(&cells_[i]);
      else ++i;
    }
  }
  template <class Visit>
  void forEach(Visit visit) const {
    for (size_t i = 0; i < capacity_; ++i)
      if (keys_[i]) visit(cells_[i]);
  }
  size_t size() const { return count_; }

 private:
  // Blocks of one 4 KB page keep their order in a window of 256 cells, so that blocks made
  // one after another share cache lines of the table; the pages themselves are scattered.
  size_t home(const void* memory) const {
    const uint64_t address = reinterpret_cast<uintptr_t>(memory);
    const uint64_t page = (address >> 12) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>((page >> 32 << 8) | ((address >> 4) & 0xFF)) & mask_;
  }
  void place(const PlainBlock& block) {
    size_t i = home(block.memory);
    while (keys_[i]) i = (i + 1) & mask_;
    keys_[i] = block.memory;
    cells_[i] = block;
  }
  bool grow() {
    const size_t capacity = capacity_ ? capacity_ * 2 : 1024;
    auto* keys = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
    auto* cells = static_cast<PlainBlock*>(std::malloc(capacity * sizeof(PlainBlock)));
    if (!keys || !cells) {
      std::free(keys);
      std::free(cells);
      return false;
    }
    void** old_keys = keys_;
    PlainBlock* old = cells_;
    const size_t old_capacity = capacity_;
    keys_ = keys;
    cells_ = cells;
    capacity_ = capacity;
    mask_ = capacity - 1;
    for (size_t i = 0; i < old_capacity; ++i)
      if (old_keys[i]) place(old[i]);
    std::free(old_keys);
    std::free(old);
    return true;
  }

  void** keys_ = nullptr;     // null for a free cell
  PlainBlock* cells_ = nullptr;
  size_t capacity_ = 0;  // a power of two
  size_t mask_ = 0;
  size_t count_ = 0;
};

struct PoolChunk {
  MemoryPool* pool = nullptr;
  char* memory = nullptr;
  size_t bytes = 0;
  uint32_t count = 0;
  uint32_t used = 0;
  std::vector<uint64_t> bits;  // one bit per element, set while it is given out
  PoolChunk* next = nullptr;
};

struct State {
  std::vector<Slot*> pages;
  uint32_t next_index = 1;  // index 0 is never used, so no live handle is 0
  std::deque<uint32_t> free_slots;
  std::unordered_map<const void*, uint32_t> locked;  // data address of each locked block
  PlainTable plain;
  MemoryHeap* heaps = nullptr;
  std::map<uintptr_t, PoolChunk*> chunks;  // every pool chunk by its address
  size_t system_bytes = 0;
  size_t limit = 0;
};

State& state() {
  static State* s = new State;
  return *s;
}

bool within_cap(const State& st, size_t bytes) {
  return !st.limit || (bytes <= st.limit && st.system_bytes <= st.limit - bytes);
}

size_t release_kept_arena_slabs();

// Gives back the large blocks and the arena slabs kept for reuse; the bytes given back.
size_t release_kept_memory() { return release_kept_large_blocks() + release_kept_arena_slabs(); }

void* system_alloc(size_t bytes) {
  State& st = state();
  // Memory kept for reuse is given back first when memory is short (the cap or the system).
  if (!within_cap(st, bytes) && !(release_kept_memory() > 0 && within_cap(st, bytes))) return nullptr;
  void* memory = std::malloc(bytes ? bytes : 1);
  if (!memory && release_kept_memory() > 0) memory = std::malloc(bytes ? bytes : 1);
  if (memory) st.system_bytes += bytes;
  return memory;
}

void system_free(void* memory, size_t bytes) {
  if (!memory) return;
  std::free(memory);
  state().system_bytes -= bytes;
}

}  // namespace

// Every segment is made as one, so that the segment walks may hand it out.
struct MemorySegment : Segment {};

// Plain blocks up to kSmallBlockBytes of the module heap, and of a heap that asks for it
// (heap_take_small_blocks_from_slabs), come from slabs of kSlabBytes (below).
constexpr size_t kSmallBlockBytes = 512;
constexpr size_t kSlabBytes = 65536;
constexpr size_t kSmallClasses = kSmallBlockBytes / 16;
namespace {
struct Slab;
}  // namespace

// Its accounts first, for the arena's inline cut (MemoryHeapAccounts).
struct MemoryHeap {
  MemoryHeapAccounts accounts;
  uint32_t magic = kHeapMagic;
  char name[64] = {};
  size_t segment_size = kDefaultSegmentBytes;
  size_t segment_limit = 0;
  Segment* first = nullptr;
  Segment* last = nullptr;
  Segment* hint = nullptr;  // where the last block was placed
  size_t segments = 0;
  size_t empty_segments = 0;
  bool permanent = false;
  bool small_slabs = false;  // small plain blocks from slabs (always for the permanent heap)
  Slab* small_open[kSmallClasses] = {};  // the heap's slabs with a free slot, by size
  size_t small_slab_count[kSmallClasses] = {};
  MemoryHeap* prev = nullptr;
  MemoryHeap* next = nullptr;
};

struct MemoryPool {
  uint32_t magic = kPoolMagic;
  size_t element_size = 0;
  size_t slot_size = 0;
  size_t per_chunk = 0;
  PoolChunk* chunks = nullptr;
  std::vector<void*> free;  // capacity kept at the element total, so a free never allocates
  size_t live = 0;
  size_t total = 0;
  size_t faults = 0;  // bad frees seen
};

namespace {

// ---- The block table ----------------------------------------------------------------------

Slot* slot_at(uint32_t index) { return &state().pages[index / kSlotsPerPage][index % kSlotsPerPage]; }

BlockHandle make_handle(uint32_t index, uint8_t generation) {
  return (static_cast<uint32_t>(generation) << 24) | (index << 2);
}

uint32_t index_of(BlockHandle handle) { return (handle >> 2) & kIndexMask; }

Slot* decode(BlockHandle handle) {
  if (handle == kNullBlock || (handle & 3u)) return nullptr;
  uint32_t index = index_of(handle);
  if (index == 0 || index >= state().next_index) return nullptr;
  Slot* slot = slot_at(index);
  if (!slot->live || slot->generation != static_cast<uint8_t>(handle >> 24)) return nullptr;
  return slot;
}

// An unused slot index, or 0 when none can be had.
uint32_t take_slot() {
  State& st = state();
  if (st.free_slots.size() >= kReuseQueue || (st.next_index > kIndexMask && !st.free_slots.empty())) {
    uint32_t index = st.free_slots.front();
    st.free_slots.pop_front();
    return index;
  }
  if (st.next_index > kIndexMask) return 0;
  if (st.next_index / kSlotsPerPage >= st.pages.size()) {
    Slot* page = new (std::nothrow) Slot[kSlotsPerPage];
    if (!page) return 0;
    try {
      st.pages.push_back(page);
    } catch (const std::bad_alloc&) {
      delete[] page;
      return 0;
    }
  }
  return st.next_index++;
}

void put_back_slot(uint32_t index) {
  try {
    state().free_slots.push_back(index);
  } catch (const std::bad_alloc&) {
    // The slot is lost to reuse; nothing else depends on it.
  }
}

void retire_slot(uint32_t index) {
  Slot* slot = slot_at(index);
  slot->live = false;
  slot->generation = static_cast<uint8_t>(slot->generation + 1);
  slot->segment = nullptr;
  slot->owner = BlockOwner{};
  slot->locks = 0;
  put_back_slot(index);
}

// ---- Segments -----------------------------------------------------------------------------

char* data_of(const Segment* segment, uint32_t offset) { return segment->memory + offset + kRecordBytes; }
char* data_of(const Slot* slot) { return data_of(slot->segment, slot->offset); }

Record read_record(const Segment* segment, uint32_t offset) {
  Record record;
  std::memcpy(&record, segment->memory + offset, sizeof record);
  return record;
}

void write_record(Segment* segment, uint32_t offset, uint32_t size, uint32_t span, BlockHandle handle) {
  Record record{size, span, handle, handle ^ kRecordCheck};
  std::memcpy(segment->memory + offset, &record, sizeof record);
}

size_t effective_limit(const MemoryHeap* heap) {
  size_t limit = heap->segment_limit ? std::min(heap->segment_limit, heap->segment_size) : heap->segment_size;
  return limit & ~size_t{15};
}

void recompute_largest(Segment* segment) {
  uint32_t largest = 0;
  for (const Hole& hole : segment->holes) largest = std::max(largest, hole.size);
  segment->largest = largest;
}

Segment* segment_new(MemoryHeap* heap, size_t bytes, size_t limit, bool dedicated) {
  Segment* segment = new (std::nothrow) MemorySegment;
  if (!segment) return nullptr;
  segment->memory = static_cast<char*>(system_alloc(bytes));
  if (!segment->memory) {
    delete static_cast<MemorySegment*>(segment);
    return nullptr;
  }
  try {
    segment->holes.reserve(4);
  } catch (const std::bad_alloc&) {
    system_free(segment->memory, bytes);
    delete static_cast<MemorySegment*>(segment);
    return nullptr;
  }
  segment->heap = heap;
  segment->size = static_cast<uint32_t>(bytes);
  segment->limit = static_cast<uint32_t>(limit);
  segment->dedicated = dedicated;
  segment->holes.push_back({0, segment->limit});
  segment->free_bytes = segment->limit;
  segment->largest = segment->limit;
  segment->prev = heap->last;
  if (heap->last) heap->last->next = segment;
  else heap->first = segment;
  heap->last = segment;
  ++heap->segments;
  ++heap->empty_segments;
  return segment;
}

void segment_release(Segment* segment) {
  MemoryHeap* heap = segment->heap;
  if (segment->prev) segment->prev->next = segment->next;
  else heap->first = segment->next;
  if (segment->next) segment->next->prev = segment->prev;
  else heap->last = segment->prev;
  --heap->segments;
  if (segment->blocks == 0) --heap->empty_segments;
  if (heap->hint == segment) heap->hint = nullptr;
  system_free(segment->memory, segment->size);
  delete static_cast<MemorySegment*>(segment);
}

void attach_block(Segment* segment) {
  if (segment->blocks++ == 0) --segment->heap->empty_segments;
}

void detach_block(Segment* segment) {
  if (--segment->blocks == 0) ++segment->heap->empty_segments;
}

// Gives an emptied segment back unless it is the heap's one spare.
void release_if_surplus(Segment* segment) {
  if (segment->blocks == 0 && (segment->dedicated || segment->heap->empty_segments > 1))
    segment_release(segment);
}

// The offset of a region of span bytes taken from the first hole that fits.
uint32_t take_hole(Segment* segment, uint32_t span) {
  for (size_t i = 0; i < segment->holes.size(); ++i) {
    Hole& hole = segment->holes[i];
    if (hole.size < span) continue;
    uint32_t offset = hole.offset;
    hole.offset += span;
    hole.size -= span;
    if (hole.size == 0) segment->holes.erase(segment->holes.begin() + static_cast<ptrdiff_t>(i));
    segment->free_bytes -= span;
    recompute_largest(segment);
    return offset;
  }
  return UINT32_MAX;
}

// Room for one more hole, so that free_region cannot fail later in an operation.
void reserve_hole(Segment* segment) { segment->holes.reserve(segment->holes.size() + 1); }

void free_region(Segment* segment, uint32_t offset, uint32_t span) {
  std::vector<Hole>& holes = segment->holes;
  auto next = std::lower_bound(holes.begin(), holes.end(), offset,
                               [](const Hole& hole, uint32_t at) { return hole.offset < at; });
  bool joins_next = next != holes.end() && offset + span == next->offset;
  bool joins_prev = next != holes.begin() && (next - 1)->offset + (next - 1)->size == offset;
  if (joins_prev && joins_next) {
    (next - 1)->size += span + next->size;
    holes.erase(next);
  } else if (joins_prev) {
    (next - 1)->size += span;
  } else if (joins_next) {
    next->offset = offset;
    next->size += span;
  } else {
    holes.insert(next, Hole{offset, span});
  }
  segment->free_bytes += span;
  recompute_largest(segment);
}

// The offsets of the segment's blocks in order; stops at a broken record (heap_check finds it).
std::vector<uint32_t> block_offsets(const Segment* segment) {
  std::vector<uint32_t> offsets;
  offsets.reserve(segment->blocks);
  uint32_t at = 0;
  size_t h = 0;
  while (at < segment->limit) {
    if (h < segment->holes.size() && segment->holes[h].offset == at) {
      at += segment->holes[h++].size;
      continue;
    }
    Record record = read_record(segment, at);
    if (record.span < kRecordBytes || at + record.span > segment->limit) break;
    offsets.push_back(at);
    at += record.span;
  }
  return offsets;
}

struct MoveNote {
  BlockHandle handle;
  void* old_data;
  void* new_data;
};
using MoveNotes = std::vector<MoveNote>;

void notify_moves(const MoveNotes& notes) {
  for (const MoveNote& note : notes) {
    Slot* slot = decode(note.handle);
    if (slot && slot->owner.moved) slot->owner.moved(&slot->owner, note.handle, note.old_data, note.new_data);
  }
}

// Slides the segment's unlocked blocks down over its holes; locked blocks stay where they are.
void compact_segment(Segment* segment, MoveNotes& notes) {
  std::vector<uint32_t> offsets = block_offsets(segment);
  std::vector<Hole> holes;
  holes.reserve(offsets.size() + 1);
  notes.reserve(notes.size() + offsets.size());
  uint32_t end = 0;
  for (uint32_t offset : offsets) {
    Record record = read_record(segment, offset);
    Slot* slot = decode(record.handle);
    uint32_t target = offset;
    if (slot && slot->locks == 0 && offset > end) {
      target = end;
      std::memmove(segment->memory + target, segment->memory + offset, record.span);
      slot->offset = target;
      notes.push_back({record.handle, data_of(segment, offset), data_of(segment, target)});
    }
    if (target > end) holes.push_back({end, target - end});
    end = target + record.span;
  }
  if (end < segment->limit) holes.push_back({end, segment->limit - end});
  segment->holes.swap(holes);
  recompute_largest(segment);
}

struct Placement {
  Segment* segment = nullptr;
  uint32_t offset = 0;
};

struct PlaceRules {
  const Segment* no_holes = nullptr;    // a segment whose holes are not to be used
  const Segment* no_compact = nullptr;  // a segment that is not to be compacted
  bool may_compact = true;
  bool may_grow = true;     // new segments may be made
  bool skip_empty = false;  // empty segments are not to be filled
};

Placement take_in(Segment* segment, uint32_t span) {
  uint32_t offset = take_hole(segment, span);
  if (offset == UINT32_MAX) return {};
  segment->heap->hint = segment;
  return {segment, offset};
}

// Room for a block of span bytes: a hole of an existing segment, a hole made by compacting a
// fragmented segment, or a new segment.
Placement place_block(MemoryHeap* heap, uint32_t span, const PlaceRules& rules, MoveNotes& notes) {
  size_t limit = effective_limit(heap);
  if (span > limit) {
    if (!rules.may_grow) return {};
    Segment* segment = segment_new(heap, span, span, true);
    return segment ? take_in(segment, span) : Placement{};
  }
  auto usable = [&](const Segment* s) {
    return s != rules.no_holes && !s->dedicated && s->largest >= span && !(rules.skip_empty && s->blocks == 0);
  };
  if (heap->hint && usable(heap->hint)) return take_in(heap->hint, span);
  for (Segment* s = heap->first; s; s = s->next)
    if (usable(s)) return take_in(s, span);
  if (rules.may_compact) {
    for (Segment* s = heap->first; s; s = s->next) {
      if (s == rules.no_holes || s == rules.no_compact || s->dedicated) continue;
      if (s->free_bytes < span || s->blocks == s->locked) continue;
      compact_segment(s, notes);
      if (s->largest >= span) return take_in(s, span);
    }
  }
  if (!rules.may_grow) return {};
  Segment* segment = segment_new(heap, heap->segment_size, limit, false);
  return segment ? take_in(segment, span) : Placement{};
}

bool heap_is_valid(const MemoryHeap* heap) { return heap && heap->magic == kHeapMagic; }

#define OM_CHECK_HEAP(heap, failure)                                        \
  do {                                                                      \
    if (!heap_is_valid(heap)) {                                             \
      report_assertion("heap from heap_create", __FILE__, __LINE__);        \
      return failure;                                                       \
    }                                                                       \
  } while (0)

Slot* checked_slot(BlockHandle block, const char* file, int line) {
  Slot* slot = decode(block);
  if (!slot) report_assertion("block_is_valid(block)", file, line);
  return slot;
}

// ---- Small blocks from slabs --------------------------------------------------------------
// The object core takes small blocks for each object it builds (its facade from the module
// heap, its implementation from the object heap, and for an object built outside a read a
// 408-byte construction block from the module heap), so these heaps give blocks up to
// kSmallBlockBytes from slabs of their own: the objects of one class then lie together in the
// order they were made, with nothing between them. Slabs are aligned runs of kSlabBytes cut
// into slots of one size, found from a block's address by masking it. Each slot keeps the
// record that the block table keeps for other blocks (size and the taker's source position)
// beside the slab, so that the tracking, the checks and the leak reports see every block alike. A freed slot is reused first. Empty slabs are kept, up to kKeptEmptySlabs,
// so that a drawing loaded after another one closed does not take its pages from the system
// again; beyond that a slab left empty is given back unless it is its size's last one.

constexpr size_t kKeptEmptySlabs = 256;

struct SmallEntry {
  const char* file;
  uint32_t size;
  int32_t line;
};

struct Slab {
  char* memory = nullptr;
  MemoryHeap* heap = nullptr;
  uint32_t slot_bytes = 0;
  uint32_t count = 0;  // slots in the slab
  uint32_t used = 0;   // live blocks
  uint32_t fresh = 0;  // slots from here on were never given out
  uint32_t freed = 0;  // entries of free_stack in use
  SmallEntry* entries = nullptr;
  uint16_t* free_stack = nullptr;  // freed slots, the most recent last
  uint64_t* live = nullptr;        // one bit per slot, set while given out
  Slab* prev = nullptr;            // the list of slabs of its size with a free slot
  Slab* next = nullptr;
  bool listed = false;
  size_t side_bytes = 0;
};

struct SmallState {
  size_t empty = 0;  // slabs without a live block
  std::unordered_map<uintptr_t, Slab*> by_base;
  // The slab found last: blocks are mostly freed and asked about near the ones before them.
  uintptr_t last_base = 0;
  Slab* last_slab = nullptr;
};

SmallState& small_state() {
  static SmallState* s = new SmallState;
  return *s;
}

bool slot_live(const Slab* slab, uint32_t index) { return (slab->live[index / 64] >> (index % 64)) & 1u; }
void set_slot_live(Slab* slab, uint32_t index, bool on) {
  const uint64_t mask = uint64_t{1} << (index % 64);
  if (on) slab->live[index / 64] |= mask;
  else slab->live[index / 64] &= ~mask;
}

void list_slab(Slab* slab, size_t cls) {
  Slab** open = slab->heap->small_open;
  slab->prev = nullptr;
  slab->next = open[cls];
  if (open[cls]) open[cls]->prev = slab;
  open[cls] = slab;
  slab->listed = true;
}

void unlist_slab(Slab* slab, size_t cls) {
  if (slab->prev) slab->prev->next = slab->next;
  else slab->heap->small_open[cls] = slab->next;
  if (slab->next) slab->next->prev = slab->prev;
  slab->prev = slab->next = nullptr;
  slab->listed = false;
}

Slab* slab_new(MemoryHeap* heap, size_t cls) {
  State& st = state();
  const uint32_t slot_bytes = static_cast<uint32_t>((cls + 1) * 16);
  const uint32_t count = static_cast<uint32_t>(kSlabBytes / slot_bytes);
  const size_t words = (count + 63) / 64;
  const size_t side = count * sizeof(SmallEntry) + count * sizeof(uint16_t) + words * sizeof(uint64_t);
  const size_t bytes = kSlabBytes + side;
  if (st.limit && (bytes > st.limit || st.system_bytes > st.limit - bytes)) return nullptr;
  Slab* slab = new (std::nothrow) Slab;
  if (!slab) return nullptr;
  slab->memory = static_cast<char*>(std::aligned_alloc(kSlabBytes, kSlabBytes));
  char* side_memory = static_cast<char*>(std::malloc(side));
  if (!slab->memory || !side_memory) {
    std::free(slab->memory);
    std::free(side_memory);
    delete slab;
    return nullptr;
  }
  slab->entries = reinterpret_cast<SmallEntry*>(side_memory);
  slab->live = reinterpret_cast<uint64_t*>(side_memory + count * sizeof(SmallEntry));
  slab->free_stack = reinterpret_cast<uint16_t*>(side_memory + count * sizeof(SmallEntry) + words * sizeof(uint64_t));
  std::memset(slab->live, 0, words * sizeof(uint64_t));
  try {
    small_state().by_base.emplace(reinterpret_cast<uintptr_t>(slab->memory), slab);
  } catch (const std::bad_alloc&) {
    std::free(slab->memory);
    std::free(side_memory);
    delete slab;
    return nullptr;
  }
  slab->heap = heap;
  slab->slot_bytes = slot_bytes;
  slab->count = count;
  slab->side_bytes = side;
  st.system_bytes += bytes;
  ++heap->small_slab_count[cls];
  ++small_state().empty;
  TR_POISON(slab->memory, kSlabBytes);
  list_slab(slab, cls);
  return slab;
}

void slab_release(Slab* slab, size_t cls) {
  SmallState& ss = small_state();
  if (slab->listed) unlist_slab(slab, cls);
  ss.by_base.erase(reinterpret_cast<uintptr_t>(slab->memory));
  if (ss.last_slab == slab) {
    ss.last_slab = nullptr;
    ss.last_base = 0;
  }
  --slab->heap->small_slab_count[cls];
  if (slab->used == 0) --ss.empty;
  TR_UNPOISON(slab->memory, kSlabBytes);
  std::free(slab->memory);
  std::free(slab->entries);
  state().system_bytes -= kSlabBytes + slab->side_bytes;
  delete slab;
}

void* small_alloc(MemoryHeap* heap, size_t size, const char* file, int line) {
  const size_t cls = size ? (size - 1) / 16 : 0;
  Slab* slab = heap->small_open[cls];
  if (!slab && !(slab = slab_new(heap, cls))) return nullptr;
  const uint32_t index = slab->freed ? slab->free_stack[--slab->freed] : slab->fresh++;
  set_slot_live(slab, index, true);
  slab->entries[index] = SmallEntry{file, static_cast<uint32_t>(size), line};
  if (slab->used == 0) --small_state().empty;
  if (++slab->used == slab->count) unlist_slab(slab, cls);
  heap->accounts.used += size;
  ++heap->accounts.blocks;
  char* memory = slab->memory + size_t{index} * slab->slot_bytes;
  TR_UNPOISON(memory, size ? size : 1);
  return memory;
}

// The slab of a small block's address, or null when no slab holds it.
Slab* slab_of(const void* memory) {
  SmallState& ss = small_state();
  const uintptr_t base = reinterpret_cast<uintptr_t>(memory) & ~uintptr_t{kSlabBytes - 1};
  if (ss.last_slab && base == ss.last_base) return ss.last_slab;
  if (ss.by_base.empty()) return nullptr;
  auto found = ss.by_base.find(base);
  if (found == ss.by_base.end()) return nullptr;
  ss.last_base = base;
  ss.last_slab = found->second;
  return found->second;
}

// The slot of a live block of the slab at memory; -1 when memory is not the start of one.
int64_t live_slot(const Slab* slab, const void* memory) {
  const size_t offset = static_cast<size_t>(static_cast<const char*>(memory) - slab->memory);
  if (offset % slab->slot_bytes) return -1;
  const size_t index = offset / slab->slot_bytes;
  return index < slab->count && slot_live(slab, static_cast<uint32_t>(index)) ? static_cast<int64_t>(index) : -1;
}

void small_free(Slab* slab, uint32_t index) {
  const size_t cls = slab->slot_bytes / 16 - 1;
  const uint32_t size = slab->entries[index].size;
  slab->heap->accounts.used -= size;
  --slab->heap->accounts.blocks;
  set_slot_live(slab, index, false);
  TR_POISON(slab->memory + size_t{index} * slab->slot_bytes, slab->slot_bytes);
  slab->free_stack[slab->freed++] = static_cast<uint16_t>(index);
  if (!slab->listed) list_slab(slab, cls);
  if (--slab->used == 0) {
    SmallState& ss = small_state();
    ++ss.empty;
    if (slab->heap->small_slab_count[cls] > 1 && ss.empty > kKeptEmptySlabs) slab_release(slab, cls);
  }
}

template <class Visit>
void for_each_small_block(Visit visit) {
  for (const auto& [base, slab] : small_state().by_base)
    for (uint32_t i = 0; i < slab->fresh; ++i)
      if (slot_live(slab, i)) {
        const SmallEntry& e = slab->entries[i];
        visit(PlainBlock{slab->memory + size_t{i} * slab->slot_bytes, slab->heap, e.size, e.file, e.line});
      }
}

void* plain_alloc(MemoryHeap* heap, size_t size, const char* file, int line) {
  if (size > kMaxBlockBytes) return nullptr;
  if (heap->small_slabs && size <= kSmallBlockBytes) return small_alloc(heap, size, file, line);
  void* memory = system_alloc(size);
  if (!memory) return nullptr;
  if (!state().plain.insert(PlainBlock{memory, heap, size, file, line})) {
    system_free(memory, size);
    return nullptr;
  }
  heap->accounts.used += size;
  ++heap->accounts.blocks;
  return memory;
}

void plain_free(PlainBlock* found) {
  MemoryHeap* heap = found->heap;
  heap->accounts.used -= found->size;
  --heap->accounts.blocks;
  system_free(found->memory, found->size);
  state().plain.erase(found);
}

MemoryHeap* make_heap(const char* name) {
  MemoryHeap* heap = new (std::nothrow) MemoryHeap;
  if (!heap) return nullptr;
  copy_text_bounded(heap->name, name ? name : "", sizeof heap->name - 1);
  State& st = state();
  heap->next = st.heaps;
  if (st.heaps) st.heaps->prev = heap;
  st.heaps = heap;
  return heap;
}


// ---- Arenas -------------------------------------------------------------------------------
// An arena cuts plain blocks of a heap from large slabs in one step each, for many objects made
// at once whose memory mostly goes back together. A slab spans whole units of kArenaUnitBytes,
// aligned on the unit, so that a block's slab is found from its address through the table of
// units. Every block keeps a 16-byte record in front of it (its heap, size and a live mark), so
// that the checks, the accounts and the leak reports see it as any other plain block; the two
// blocks of a pair share one (their sizes, live bits and kind: the slab keeps each kind's heaps). A
// freed block is not reused; a slab goes back to the system when its last block is freed and it
// is no longer the one being cut (or the arena is closed), and the arena's record with its last
// slab.

constexpr size_t kArenaUnitShift = 20;
constexpr size_t kArenaUnitBytes = size_t{1} << kArenaUnitShift;
constexpr size_t kArenaLargestSlab = 64 * kArenaUnitBytes;
constexpr uint32_t kArenaBlockFreed = 0xdeadb10c;

using ArenaBlock = ArenaBlockRecord;
// At the start of its memory.
using ArenaSlab = ArenaSlabHead;
static_assert(sizeof(ArenaSlab) <= kArenaSlabHeadBytes);
static_assert(kArenaLargestBlock == kArenaLargestSlab / 2);
static_assert(std::is_standard_layout_v<MemoryHeap> && offsetof(MemoryHeap, accounts) == 0,
              "the inline cut reaches a heap's accounts at its start");

}  // namespace

#ifdef TR_ARENA_CUT_ASAN
namespace arena_cut_detail {
void unpoison(void* memory, size_t bytes) { TR_UNPOISON(memory, bytes); }
bool is_poisoned(const void* memory) { return TR_IS_POISONED(memory) != 0; }
}  // namespace arena_cut_detail
#endif

namespace {

// Slabs given back are kept for the next arena, so that a drawing loaded after another one
// closed does not fault its pages in from the system again: up to kArenaKeptBytes, or as many
// as the arena giving them back held at its peak (a drawing is mostly opened again at about its
// size), never beyond kArenaMostKeptBytes nor half the memory cap. They go back to the system
// first when a new slab finds memory short.
constexpr size_t kArenaKeptBytes = 128 * kArenaUnitBytes;
constexpr size_t kArenaMostKeptBytes = 1024 * kArenaUnitBytes;

struct KeptSlab {
  void* memory;
  size_t bytes;
  uint64_t* pair_starts;  // the slab's map of pair records, cleared, kept with it; or null
};

struct ArenaState {
  std::unordered_map<uintptr_t, ArenaSlab*> units;  // unit number -> its slab
  std::vector<KeptSlab> kept;
  size_t kept_bytes = 0;
  uintptr_t low = UINTPTR_MAX;  // the lowest and highest address of any slab made, for a quick no
  uintptr_t high = 0;
  uintptr_t last_unit = 0;
  ArenaSlab* last_slab = nullptr;
  size_t arenas = 0;
};

ArenaState* const g_arena_state = new ArenaState;

ArenaState& arena_state() { return *g_arena_state; }

[[gnu::noinline]] ArenaSlab* arena_slab_looked_up(uintptr_t unit) {
  ArenaState& as = *g_arena_state;
  auto found = as.units.find(unit);
  if (found == as.units.end()) return nullptr;
  as.last_unit = unit;
  as.last_slab = found->second;
  return found->second;
}

// The slab memory lies in; null when no arena's slab holds it.
inline ArenaSlab* arena_slab_of(const void* memory) {
  const ArenaState& as = *g_arena_state;
  const auto address = reinterpret_cast<uintptr_t>(memory);
  if (address < as.low || address >= as.high) return nullptr;
  const uintptr_t unit = address >> kArenaUnitShift;
  if (as.last_slab && unit == as.last_unit) return as.last_slab;
  return as.units.empty() ? nullptr : arena_slab_looked_up(unit);
}

// A live arena block as a look-up finds it: its slab, its heap and size, and its record (a
// block's own, or its pair's with part 1 or 2).
struct ArenaFound {
  ArenaSlab* slab = nullptr;
  MemoryHeap* heap = nullptr;
  uint32_t size = 0;
  int part = 0;  // 0: a block with its own record
  void* record = nullptr;
};

// The live block of the slab at memory; false when memory is not one's start.
bool live_block_in(ArenaSlab* slab, const void* memory, ArenaFound* found) {
  const auto offset = static_cast<size_t>(static_cast<const char*>(memory) - reinterpret_cast<const char*>(slab));
  if (offset < kArenaSlabHeadBytes + sizeof(ArenaBlock) || offset > slab->cut || offset % 16) return false;
  int part = 0;
  if (const ArenaPairRecord* pair = arena_cut_detail::pair_at(slab, offset, &part)) {
    MemoryHeap* heap = arena_cut_detail::pair_part_heap(slab, pair, part);
    if (!heap) return false;
    *found = ArenaFound{slab, heap, part == 1 ? pair->first_size : pair->second_size, part,
                        const_cast<ArenaPairRecord*>(pair)};
    return true;
  }
  auto* block = reinterpret_cast<ArenaBlock*>(const_cast<char*>(static_cast<const char*>(memory)) - sizeof(ArenaBlock));
  // A live block's record is never poisoned; a freed one's always is.
  if (TR_IS_POISONED(block) || block->mark != kArenaBlockLive) return false;
  *found = ArenaFound{slab, block->heap, block->size, 0, block};
  return true;
}

// The live arena block at memory; false when memory is not one.
bool arena_block_of(const void* memory, ArenaFound* found) {
  ArenaSlab* slab = memory ? arena_slab_of(memory) : nullptr;
  return slab && live_block_in(slab, memory, found);
}

// The bytes of the map of pair records of a slab of bytes. The map is mapped apart, in whole
// pages that the system fills with zeros at their first use: only the part of the map that the
// slab's pairs reach costs pages.
size_t pair_map_bytes(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return ((bytes / 16 + 63) / 64 * sizeof(uint64_t) + page - 1) / page * page;
}

// The kind of pairs of the two heaps the slab takes, made its next kind when it takes none of
// them yet; kArenaPairKinds when it cannot take them (all its kinds taken, or no memory for its
// map of pair records).
uint32_t slab_pair_kind(ArenaSlab* slab, MemoryHeap* first_heap, MemoryHeap* second_heap) {
  const uint32_t kind = arena_cut_detail::pair_kind_of(slab, first_heap, second_heap);
  if (kind < kArenaPairKinds || slab->pair_kinds == kArenaPairKinds) return kind;
  if (!slab->pair_starts) {
    State& st = state();
    const size_t map_bytes = pair_map_bytes(slab->bytes);
    if (!within_cap(st, map_bytes)) return kArenaPairKinds;
    void* map = mmap(nullptr, map_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return kArenaPairKinds;
    st.system_bytes += map_bytes;
    slab->pair_starts = static_cast<uint64_t*>(map);
  }
  slab->pair_heaps[slab->pair_kinds][0] = first_heap;
  slab->pair_heaps[slab->pair_kinds][1] = second_heap;
  return slab->pair_kinds++;
}

// The most bytes of slabs kept once an arena that held peak bytes gives its slabs back.
size_t arena_keep_bound(size_t peak) {
  size_t bound = std::max(kArenaKeptBytes, std::min(peak, kArenaMostKeptBytes));
  const size_t cap = state().limit;
  if (cap) bound = std::min(bound, cap / 2);
  return bound;
}

// Gives a slab's map of pair records back to the system.
void release_pair_map(uint64_t* map, size_t slab_bytes) {
  if (!map) return;
  munmap(map, pair_map_bytes(slab_bytes));
  state().system_bytes -= pair_map_bytes(slab_bytes);
}

// Gives every kept slab back to the system; the bytes given back.
size_t release_kept_arena_slabs() {
  ArenaState& as = arena_state();
  const size_t released = as.kept_bytes;
  for (const KeptSlab& kept : as.kept) {
    release_pair_map(kept.pair_starts, kept.bytes);
    TR_UNPOISON(kept.memory, kept.bytes);
    std::free(kept.memory);
    state().system_bytes -= kept.bytes;
  }
  as.kept.clear();
  as.kept_bytes = 0;
  return released;
}

void arena_slab_release(ArenaSlab* slab) {
  ArenaState& as = arena_state();
  MemoryArena* arena = slab->arena;
  const auto base = reinterpret_cast<uintptr_t>(slab);
  for (uintptr_t unit = base >> kArenaUnitShift; unit < (base + slab->bytes) >> kArenaUnitShift; ++unit)
    as.units.erase(unit);
  as.last_slab = nullptr;
  as.last_unit = 0;
  if (arena->current == slab) arena->current = nullptr;
  --arena->slabs;
  const size_t bytes = slab->bytes;
  // A kept slab keeps its map of pair records, cleared, so that the next load neither maps it
  // again nor faults its pages in: pairs were recorded only below the cut.
  uint64_t* const map = slab->pair_starts;
  const size_t map_words_used = (slab->cut / 16 + 63) / 64;
  slab->pair_starts = nullptr;
  arena->slab_bytes -= bytes;
  bool kept = false;
  if (as.kept_bytes + bytes <= arena_keep_bound(arena->peak_bytes)) {
    try {
      as.kept.push_back(KeptSlab{slab, bytes, map});
      as.kept_bytes += bytes;
      kept = true;
      if (map) std::memset(map, 0, map_words_used * sizeof(uint64_t));
      TR_POISON(slab, bytes);
    } catch (const std::bad_alloc&) {
    }
  }
  if (!kept) {
    release_pair_map(map, bytes);
    TR_UNPOISON(slab, bytes);
    std::free(slab);
    state().system_bytes -= bytes;
  }
  if (arena->closed && arena->slabs == 0) {
    arena->magic = 0;
    delete arena;
    --as.arenas;
  }
}

// Slabs of at least this size start on a large-page boundary and ask for large pages.
constexpr size_t kArenaLargePageBytes = size_t{2} << 20;
static_assert(kArenaLargePageBytes % kArenaUnitBytes == 0);

// The memory of a new slab of bytes (whole units), aligned on its unit; null when out of memory.
// A slab of a large page or more is aligned on large pages and asks for them (an advice the
// system may ignore): a slab is filled from its start by many small blocks in a row, and each
// large page then costs one fault where its small pages cost one each.
ArenaSlab* arena_slab_memory(size_t bytes) {
  const bool large = bytes >= kArenaLargePageBytes;
  void* memory = nullptr;
  if (posix_memalign(&memory, large ? kArenaLargePageBytes : kArenaUnitBytes, bytes) != 0) return nullptr;
  if (large) madvise(memory, bytes, MADV_HUGEPAGE);
  return static_cast<ArenaSlab*>(memory);
}

// A new slab of at least bytes (whole units) for the arena, made its current one; null when out
// of memory or over the cap.
ArenaSlab* arena_slab_new(MemoryArena* arena, size_t bytes) {
  State& st = state();
  bytes = (bytes + kArenaUnitBytes - 1) & ~(kArenaUnitBytes - 1);
  ArenaState& as = arena_state();
  ArenaSlab* slab = nullptr;
  bool from_system = true;
  uint64_t* kept_map = nullptr;
  for (size_t i = 0; i < as.kept.size(); ++i) {
    if (as.kept[i].bytes < bytes) continue;
    slab = static_cast<ArenaSlab*>(as.kept[i].memory);
    bytes = as.kept[i].bytes;
    kept_map = as.kept[i].pair_starts;
    as.kept_bytes -= bytes;
    as.kept[i] = as.kept.back();
    as.kept.pop_back();
    from_system = false;
    TR_UNPOISON(slab, kArenaSlabHeadBytes);
    break;
  }
  if (!slab) {
    // Memory short: what is kept for reuse (no kept slab was large enough) goes back first.
    if (!within_cap(st, bytes) && !(release_kept_memory() > 0 && within_cap(st, bytes))) return nullptr;
    slab = arena_slab_memory(bytes);
    if (!slab && release_kept_memory() > 0) slab = arena_slab_memory(bytes);
    if (!slab) return nullptr;
  }
  const auto base = reinterpret_cast<uintptr_t>(slab);
  try {
    for (uintptr_t unit = base >> kArenaUnitShift; unit < (base + bytes) >> kArenaUnitShift; ++unit)
      as.units.emplace(unit, slab);
  } catch (const std::bad_alloc&) {
    for (uintptr_t unit = base >> kArenaUnitShift; unit < (base + bytes) >> kArenaUnitShift; ++unit)
      as.units.erase(unit);
    release_pair_map(kept_map, bytes);
    TR_UNPOISON(slab, bytes);
    std::free(slab);
    if (!from_system) st.system_bytes -= bytes;
    return nullptr;
  }
  as.low = std::min(as.low, base);
  as.high = std::max(as.high, base + bytes);
  *slab = ArenaSlab{arena, bytes, kArenaSlabHeadBytes, 0, kept_map, 0, {}, 0, 0};
  TR_POISON(reinterpret_cast<char*>(slab) + kArenaSlabHeadBytes, bytes - kArenaSlabHeadBytes);
  if (from_system) st.system_bytes += bytes;
  ++arena->slabs;
  arena->slab_bytes += bytes;
  arena->peak_bytes = std::max(arena->peak_bytes, arena->slab_bytes);
  ArenaSlab* previous = arena->current;
  arena->current = slab;
  if (previous && previous->live == 0) arena_slab_release(previous);
  return slab;
}

void arena_block_free(const ArenaFound& found) {
  ArenaSlab* const slab = found.slab;
  found.heap->accounts.used -= found.size;
  --found.heap->accounts.blocks;
  if (found.part == 0) {
    auto* block = static_cast<ArenaBlock*>(found.record);
    block->mark = kArenaBlockFreed;
    TR_POISON(block, sizeof(ArenaBlock) + block->size);
  } else {
    // The pair's record stays readable while the slab lives: it tells where both blocks lie.
    auto* pair = static_cast<ArenaPairRecord*>(found.record);
    pair->state &= ~(1u << (found.part - 1));
    char* const first = reinterpret_cast<char*>(pair + 1);
    TR_POISON(found.part == 1 ? first : first + round16(pair->first_size), found.size);
  }
  --slab->arena->blocks;
  if (--slab->live == 0 && (slab->arena->closed || slab->arena->current != slab)) arena_slab_release(slab);
}

template <class Visit>
void for_each_arena_block(Visit visit) {
  std::vector<ArenaSlab*> slabs;
  for (const auto& [unit, slab] : arena_state().units)
    if (slabs.empty() || slabs.back() != slab) slabs.push_back(slab);
  std::sort(slabs.begin(), slabs.end());
  slabs.erase(std::unique(slabs.begin(), slabs.end()), slabs.end());
  for (ArenaSlab* slab : slabs) {
    char* at = reinterpret_cast<char*>(slab) + kArenaSlabHeadBytes;
    char* const end = reinterpret_cast<char*>(slab) + slab->cut;
    while (at < end) {
      const size_t granule = static_cast<size_t>(at - reinterpret_cast<char*>(slab)) / 16;
      if (slab->pair_starts && ((slab->pair_starts[granule / 64] >> (granule % 64)) & 1u)) {
        const ArenaPairRecord pair = *reinterpret_cast<const ArenaPairRecord*>(at);
        char* const first = at + sizeof(ArenaPairRecord);
        MemoryHeap* const* heaps = slab->pair_heaps[pair.state >> 8];
        if (pair.state & 1u) visit(PlainBlock{first, heaps[0], pair.first_size, nullptr, 0});
        if (pair.state & 2u) visit(PlainBlock{first + round16(pair.first_size), heaps[1], pair.second_size, nullptr, 0});
        at += arena_cut_detail::pair_span_of(pair.first_size, pair.second_size);
        continue;
      }
      auto* block = reinterpret_cast<ArenaBlock*>(at);
      TR_UNPOISON(block, sizeof(ArenaBlock));
      const ArenaBlock seen = *block;
      if (seen.mark != kArenaBlockLive) TR_POISON(block, sizeof(ArenaBlock));
      if (seen.mark == kArenaBlockLive) visit(PlainBlock{at + sizeof(ArenaBlock), seen.heap, seen.size, nullptr, 0});
      at += sizeof(ArenaBlock) + round16(seen.size);
    }
  }
}

}  // namespace

// ---- Heaps ------------------------------------------------------------------------------

MemoryHeap* heap_create(const char* name) { return make_heap(name); }

void heap_destroy(MemoryHeap* heap) {
  if (!heap) return;
  OM_CHECK_HEAP(heap, );
  if (heap->permanent) {
    report_assertion("heap != module_heap()", __FILE__, __LINE__);
    return;
  }
  State& st = state();
  while (Segment* segment = heap->first) {
    for (uint32_t offset : block_offsets(segment)) {
      Record record = read_record(segment, offset);
      Slot* slot = decode(record.handle);
      if (!slot || slot->segment != segment) continue;
      if (slot->locks) st.locked.erase(data_of(slot));
      retire_slot(index_of(record.handle));
    }
    segment->blocks = 0;
    segment_release(segment);
  }
  // Arena blocks given to the heap go with it (their slabs with their last block).
  std::vector<void*> arena_blocks;
  for_each_arena_block([&](const PlainBlock& plain) {
    if (plain.heap == heap) arena_blocks.push_back(plain.memory);
  });
  for (void* memory : arena_blocks) heap_free(memory);
  // So do its slabs, with the blocks in them.
  std::vector<Slab*> slabs;
  for (const auto& [base, slab] : small_state().by_base)
    if (slab->heap == heap) slabs.push_back(slab);
  for (Slab* slab : slabs) slab_release(slab, slab->slot_bytes / 16 - 1);
  st.plain.eraseIf([heap](const PlainBlock& plain) {
    if (plain.heap != heap) return false;
    system_free(plain.memory, plain.size);
    return true;
  });
  if (heap->prev) heap->prev->next = heap->next;
  else st.heaps = heap->next;
  if (heap->next) heap->next->prev = heap->prev;
  heap->magic = 0;
  delete heap;
}

int heap_set_segment_size(MemoryHeap* heap, size_t bytes) {
  OM_CHECK_HEAP(heap, 0);
  if (bytes < kMinSegmentBytes || bytes > kMaxSegmentBytes) return 0;
  heap->segment_size = round16(bytes);
  return 1;
}

int heap_take_small_blocks_from_slabs(MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, 0);
  heap->small_slabs = true;
  return 1;
}

int heap_set_option(MemoryHeap* heap, size_t value) {
  OM_CHECK_HEAP(heap, 0);
  if (value != 0 && (value < kMinSegmentLimit || value > kMaxSegmentBytes)) return 0;
  heap->segment_limit = value;
  return 1;
}

size_t heap_used_bytes(const MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, 0);
  return heap->accounts.used;
}

size_t heap_block_count(const MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, 0);
  return heap->accounts.blocks;
}

size_t heap_segment_count(const MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, 0);
  return heap->segments;
}

const char* heap_name(const MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, "");
  return heap->name;
}

void* heap_alloc(size_t size, MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, nullptr);
  return plain_alloc(heap, size, nullptr, 0);
}

MemoryHeap* heap_of_plain_block(const void* memory) {
  ArenaFound arena_block;
  if (arena_block_of(memory, &arena_block)) return arena_block.heap;
  if (Slab* slab = memory ? slab_of(memory) : nullptr) return live_slot(slab, memory) >= 0 ? slab->heap : nullptr;
  PlainBlock* found = memory ? state().plain.find(memory) : nullptr;
  return found ? found->heap : nullptr;
}

void heap_free(void* memory) {
  if (!memory) return;
  ArenaFound arena_block;
  if (arena_block_of(memory, &arena_block)) {
    arena_block_free(arena_block);
    return;
  }
  if (Slab* slab = slab_of(memory)) {
    const int64_t index = live_slot(slab, memory);
    if (index < 0) report_assertion("memory given out by heap_alloc", __FILE__, __LINE__);
    else small_free(slab, static_cast<uint32_t>(index));
    return;
  }
  PlainBlock* found = state().plain.find(memory);
  if (!found) {
    report_assertion("memory given out by heap_alloc", __FILE__, __LINE__);
    return;
  }
  plain_free(found);
}

size_t heap_compact(MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, 0);
  size_t released = 0;
  MoveNotes notes;
  try {
    // Empty the least used segments into the holes of the others (moving blocks into an
    // empty segment would give nothing back).
    std::vector<Segment*> candidates;
    size_t free_total = 0;
    for (Segment* s = heap->first; s; s = s->next) {
      if (s->dedicated || s->blocks == 0) continue;
      free_total += s->free_bytes;
      if (s->locked == 0) candidates.push_back(s);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Segment* a, const Segment* b) {
      return a->limit - a->free_bytes < b->limit - b->free_bytes;
    });
    PlaceRules rules;
    rules.may_compact = false;
    rules.may_grow = false;
    rules.skip_empty = true;
    for (Segment* source : candidates) {
      size_t in_use = source->limit - source->free_bytes;
      if (free_total - source->free_bytes < in_use) continue;
      std::vector<uint32_t> offsets = block_offsets(source);
      notes.reserve(notes.size() + offsets.size());
      rules.no_holes = source;
      for (uint32_t offset : offsets) {
        Record record = read_record(source, offset);
        Slot* slot = decode(record.handle);
        if (!slot) break;
        reserve_hole(source);
        Placement to = place_block(heap, record.span, rules, notes);
        if (!to.segment) break;
        attach_block(to.segment);
        std::memcpy(to.segment->memory + to.offset, source->memory + offset, record.span);
        slot->segment = to.segment;
        slot->offset = to.offset;
        free_region(source, offset, record.span);
        detach_block(source);
        notes.push_back({record.handle, data_of(source, offset), data_of(to.segment, to.offset)});
      }
      if (source->blocks == 0) {
        released += source->size;
        segment_release(source);
      }
      free_total = 0;
      for (Segment* s = heap->first; s; s = s->next)
        if (!s->dedicated && s->blocks > 0) free_total += s->free_bytes;
    }
    // Close the gaps left inside each segment.
    for (Segment* s = heap->first; s; s = s->next)
      if (!s->dedicated && s->blocks > s->locked && s->free_bytes > 0) compact_segment(s, notes);
  } catch (const std::bad_alloc&) {
    // What was moved so far is complete and recorded in the notes.
  }
  for (Segment* s = heap->first; s;) {
    Segment* next = s->next;
    if (s->blocks == 0) {
      released += s->size;
      segment_release(s);
    }
    s = next;
  }
  notify_moves(notes);
  return released;
}

int heap_check(const MemoryHeap* heap) {
  if (!heap_is_valid(heap)) return 1;
  size_t used = 0;
  size_t blocks = 0;
  size_t segments = 0;
  size_t empty = 0;
  for (const Segment* s = heap->first; s; s = s->next) {
    ++segments;
    if (s->heap != heap || s->limit > s->size) return 2;
    if (s->blocks == 0) ++empty;
    uint32_t at = 0;
    uint32_t free_bytes = 0;
    uint32_t largest = 0;
    uint32_t count = 0;
    uint32_t locked = 0;
    size_t h = 0;
    while (at < s->limit) {
      if (h < s->holes.size() && s->holes[h].offset == at) {
        if (s->holes[h].size == 0) return 3;
        free_bytes += s->holes[h].size;
        largest = std::max(largest, s->holes[h].size);
        at += s->holes[h++].size;
        continue;
      }
      Record record = read_record(s, at);
      if (record.check != (record.handle ^ kRecordCheck) || record.span % 16 || record.span < span_for(record.size) ||
          at + record.span > s->limit)
        return 4;
      const Slot* slot = decode(record.handle);
      if (!slot || slot->segment != s || slot->offset != at || slot->size != record.size) return 5;
      if (slot->locks) ++locked;
      used += record.size;
      ++count;
      at += record.span;
    }
    if (at != s->limit || h != s->holes.size()) return 6;
    if (free_bytes != s->free_bytes || largest != s->largest || count != s->blocks || locked != s->locked) return 7;
  }
  auto account = [&](const PlainBlock& plain) {
    if (plain.heap != heap) return;
    used += plain.size;
    ++blocks;
  };
  state().plain.forEach(account);
  for_each_small_block(account);
  for_each_arena_block(account);
  size_t movable = 0;
  for (const Segment* s = heap->first; s; s = s->next) movable += s->blocks;
  if (used != heap->accounts.used || blocks + movable != heap->accounts.blocks) return 8;
  if (segments != heap->segments || empty != heap->empty_segments) return 9;
  return 0;
}

// ---- Movable blocks ---------------------------------------------------------------------

BlockHandle block_alloc(MemoryHeap* heap, size_t size) {
  OM_CHECK_HEAP(heap, kNullBlock);
  if (size > kMaxBlockBytes) return kNullBlock;
  MoveNotes notes;
  BlockHandle handle = kNullBlock;
  try {
    uint32_t index = take_slot();
    if (!index) return kNullBlock;
    uint32_t span = span_for(size);
    Placement at = place_block(heap, span, PlaceRules{}, notes);
    if (!at.segment) {
      put_back_slot(index);
    } else {
      attach_block(at.segment);
      Slot* slot = slot_at(index);
      slot->segment = at.segment;
      slot->offset = at.offset;
      slot->size = static_cast<uint32_t>(size);
      slot->locks = 0;
      slot->live = true;
      slot->owner = BlockOwner{};
      handle = make_handle(index, slot->generation);
      write_record(at.segment, at.offset, slot->size, span, handle);
      std::memset(data_of(slot), 0, span - kRecordBytes);
      heap->accounts.used += size;
      ++heap->accounts.blocks;
    }
  } catch (const std::bad_alloc&) {
    handle = kNullBlock;
  }
  notify_moves(notes);
  return handle;
}

int block_resize(BlockHandle block, size_t size) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  if (!slot) return 0;
  if (size > kMaxBlockBytes) return 0;
  Segment* segment = slot->segment;
  MemoryHeap* heap = segment->heap;
  Record record = read_record(segment, slot->offset);
  uint32_t new_span = span_for(size);
  size_t old_size = slot->size;
  try {
    auto keep_place = [&](uint32_t span) {
      if (size > old_size) std::memset(data_of(slot) + old_size, 0, span - kRecordBytes - old_size);
      heap->accounts.used = heap->accounts.used - old_size + size;
      slot->size = static_cast<uint32_t>(size);
      write_record(segment, slot->offset, slot->size, span, block);
      return 1;
    };
    if (new_span == record.span) return keep_place(record.span);
    if (new_span < record.span) {
      bool leave_dedicated = segment->dedicated && slot->locks == 0 && new_span <= effective_limit(heap);
      if (segment->dedicated && !leave_dedicated) return keep_place(record.span);
      if (!segment->dedicated) {
        free_region(segment, slot->offset + new_span, record.span - new_span);
        return keep_place(new_span);
      }
    } else if (!segment->dedicated && new_span <= effective_limit(heap)) {
      // Grow into the hole just behind the block when it is large enough.
      uint32_t end = slot->offset + record.span;
      uint32_t need = new_span - record.span;
      auto& holes = segment->holes;
      auto behind = std::lower_bound(holes.begin(), holes.end(), end,
                                     [](const Hole& hole, uint32_t at) { return hole.offset < at; });
      if (behind != holes.end() && behind->offset == end && behind->size >= need) {
        behind->offset += need;
        behind->size -= need;
        if (behind->size == 0) holes.erase(behind);
        segment->free_bytes -= need;
        recompute_largest(segment);
        return keep_place(new_span);
      }
    }
    if (slot->locks > 0) return 0;
    // Move the block: its contents go to a new place, its old place becomes a hole.
    MoveNotes notes;
    notes.reserve(1);
    reserve_hole(segment);
    PlaceRules rules;
    rules.no_compact = segment;
    Placement to = place_block(heap, new_span, rules, notes);
    if (!to.segment) {
      notify_moves(notes);
      return 0;
    }
    notes.reserve(notes.size() + 1);
    attach_block(to.segment);
    char* old_data = data_of(slot);
    char* new_data = data_of(to.segment, to.offset);
    size_t kept = std::min(old_size, size);
    std::memcpy(new_data, old_data, kept);
    std::memset(new_data + kept, 0, new_span - kRecordBytes - kept);
    free_region(segment, slot->offset, record.span);
    detach_block(segment);
    slot->segment = to.segment;
    slot->offset = to.offset;
    slot->size = static_cast<uint32_t>(size);
    heap->accounts.used = heap->accounts.used - old_size + size;
    write_record(to.segment, to.offset, slot->size, new_span, block);
    notes.push_back({block, old_data, new_data});
    release_if_surplus(segment);
    notify_moves(notes);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void* block_lock(BlockHandle block) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  if (!slot) return nullptr;
  if (slot->locks == UINT32_MAX) {
    report_assertion("lock count below its limit", __FILE__, __LINE__);
    return nullptr;
  }
  if (slot->locks == 0) {
    try {
      state().locked.emplace(data_of(slot), index_of(block));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    ++slot->segment->locked;
  }
  ++slot->locks;
  return data_of(slot);
}

int block_unlock(BlockHandle block) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  if (!slot) return -1;
  if (slot->locks == 0) {
    report_assertion("block_lock_count(block) > 0", __FILE__, __LINE__);
    return -1;
  }
  if (--slot->locks == 0) {
    state().locked.erase(data_of(slot));
    --slot->segment->locked;
  }
  return static_cast<int>(std::min<uint32_t>(slot->locks, INT32_MAX));
}

size_t block_size(BlockHandle block) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  return slot ? slot->size : 0;
}

int block_lock_count(BlockHandle block) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  return slot ? static_cast<int>(std::min<uint32_t>(slot->locks, INT32_MAX)) : 0;
}

int block_is_valid(BlockHandle block) { return decode(block) != nullptr; }

BlockHandle block_of_data(const void* data) {
  if (!data) return kNullBlock;
  auto found = state().locked.find(data);
  if (found == state().locked.end()) return kNullBlock;
  return make_handle(found->second, slot_at(found->second)->generation);
}

BlockOwner* block_owner(BlockHandle block) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  return slot ? &slot->owner : nullptr;
}

MemoryHeap* block_heap(BlockHandle block) {
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  return slot ? slot->segment->heap : nullptr;
}

void block_free(BlockHandle block) {
  if (block == kNullBlock) return;
  Slot* slot = checked_slot(block, __FILE__, __LINE__);
  if (!slot) return;
  Segment* segment = slot->segment;
  MemoryHeap* heap = segment->heap;
  if (slot->locks) {
    state().locked.erase(data_of(slot));
    --segment->locked;
  }
  Record record = read_record(segment, slot->offset);
  std::memset(segment->memory + slot->offset, 0, kRecordBytes);
  heap->accounts.used -= slot->size;
  --heap->accounts.blocks;
  try {
    free_region(segment, slot->offset, record.span);
  } catch (const std::bad_alloc&) {
    // No room to list the hole: the region stays unused until the segment is released.
  }
  detach_block(segment);
  retire_slot(index_of(block));
  release_if_surplus(segment);
}

// ---- Segments -----------------------------------------------------------------------------

namespace {

SegmentInfo info_of(Segment* segment) {
  SegmentInfo info;
  info.segment = static_cast<MemorySegment*>(segment);
  info.bytes = segment->size;
  info.blocks = segment->blocks;
  info.locked_blocks = segment->locked;
  for (uint32_t offset : block_offsets(segment)) info.used_bytes += read_record(segment, offset).size;
  return info;
}

}  // namespace

size_t heap_walk_segments(MemoryHeap* heap, SegmentVisit visit, void* context) {
  OM_CHECK_HEAP(heap, 0);
  if (!visit) return 0;
  size_t visited = 0;
  try {
    for (Segment* s = heap->first; s;) {
      // The next one is taken first: the visit may move or release the segment it is shown.
      Segment* next = s->next;
      ++visited;
      if (!visit(context, info_of(s))) break;
      s = next;
    }
  } catch (const std::bad_alloc&) {
  }
  return visited;
}

size_t segment_blocks(const MemorySegment* segment, BlockHandle* out, size_t max) {
  if (!segment) return 0;
  size_t n = 0;
  try {
    for (uint32_t offset : block_offsets(segment)) {
      if (out && n < max) out[n] = read_record(segment, offset).handle;
      ++n;
    }
  } catch (const std::bad_alloc&) {
  }
  return n;
}

MemoryHeap* segment_heap(const MemorySegment* segment) { return segment ? segment->heap : nullptr; }

int heap_move_segment(MemorySegment* segment, MemoryHeap* to) {
  OM_CHECK_HEAP(to, 0);
  if (!segment || !heap_is_valid(segment->heap)) return 0;
  MemoryHeap* from = segment->heap;
  if (from == to || from->permanent || to->permanent || segment->locked) return 0;
  size_t used = 0;
  try {
    for (uint32_t offset : block_offsets(segment)) used += read_record(segment, offset).size;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Out of the first heap's list.
  if (segment->prev) segment->prev->next = segment->next;
  else from->first = segment->next;
  if (segment->next) segment->next->prev = segment->prev;
  else from->last = segment->prev;
  if (from->hint == segment) from->hint = nullptr;
  --from->segments;
  if (segment->blocks == 0) --from->empty_segments;
  from->accounts.used -= used;
  from->accounts.blocks -= segment->blocks;
  // Onto the end of the other's.
  segment->heap = to;
  segment->prev = to->last;
  segment->next = nullptr;
  if (to->last) to->last->next = segment;
  else to->first = segment;
  to->last = segment;
  ++to->segments;
  if (segment->blocks == 0) ++to->empty_segments;
  to->accounts.used += used;
  to->accounts.blocks += segment->blocks;
  return 1;
}

// ---- Pools ------------------------------------------------------------------------------

namespace {


bool pool_is_valid(const MemoryPool* pool) { return pool && pool->magic == kPoolMagic; }

PoolChunk* chunk_of(const void* element) {
  auto& chunks = state().chunks;
  uintptr_t at = reinterpret_cast<uintptr_t>(element);
  auto found = chunks.upper_bound(at);
  if (found == chunks.begin()) return nullptr;
  --found;
  PoolChunk* chunk = found->second;
  return at < found->first + chunk->bytes ? chunk : nullptr;
}

bool add_chunk(MemoryPool* pool) {
  PoolChunk* chunk = new (std::nothrow) PoolChunk;
  if (!chunk) return false;
  chunk->bytes = pool->per_chunk * pool->slot_size;
  chunk->memory = static_cast<char*>(system_alloc(chunk->bytes));
  if (!chunk->memory) {
    delete chunk;
    return false;
  }
  try {
    chunk->bits.assign((pool->per_chunk + 63) / 64, 0);
    pool->free.reserve(pool->total + pool->per_chunk);
    state().chunks.emplace(reinterpret_cast<uintptr_t>(chunk->memory), chunk);
  } catch (const std::bad_alloc&) {
    system_free(chunk->memory, chunk->bytes);
    delete chunk;
    return false;
  }
  chunk->pool = pool;
  chunk->count = static_cast<uint32_t>(pool->per_chunk);
  // Pushed from the top, so that elements are given out in address order.
  for (size_t i = pool->per_chunk; i-- > 0;) pool->free.push_back(chunk->memory + i * pool->slot_size);
  chunk->next = pool->chunks;
  pool->chunks = chunk;
  pool->total += pool->per_chunk;
  return true;
}

bool test_bit(const PoolChunk* chunk, size_t index) { return (chunk->bits[index / 64] >> (index % 64)) & 1u; }
void set_bit(PoolChunk* chunk, size_t index, bool on) {
  uint64_t mask = uint64_t{1} << (index % 64);
  if (on) chunk->bits[index / 64] |= mask;
  else chunk->bits[index / 64] &= ~mask;
}

void free_element(MemoryPool* expected, void* element) {
  PoolChunk* chunk = chunk_of(element);
  if (!chunk || (expected && chunk->pool != expected)) {
    report_assertion("element given out by this pool", __FILE__, __LINE__);
    if (expected) ++expected->faults;
    return;
  }
  MemoryPool* pool = chunk->pool;
  size_t offset = static_cast<size_t>(static_cast<char*>(element) - chunk->memory);
  if (offset % pool->slot_size) {
    report_assertion("element at the start of a pool element", __FILE__, __LINE__);
    ++pool->faults;
    return;
  }
  size_t index = offset / pool->slot_size;
  if (!test_bit(chunk, index)) {
    report_assertion("pool element not freed before", __FILE__, __LINE__);
    ++pool->faults;
    return;
  }
  set_bit(chunk, index, false);
  --chunk->used;
  --pool->live;
  pool->free.push_back(element);
}

}  // namespace

MemoryPool* pool_create(size_t element_size, size_t initial_count, size_t chunk_bytes) {
  if (element_size == 0 || element_size > kMaxSegmentBytes) return nullptr;
  MemoryPool* pool = new (std::nothrow) MemoryPool;
  if (!pool) return nullptr;
  pool->element_size = element_size;
  pool->slot_size = element_size < 16 ? (element_size + 7) & ~size_t{7} : round16(element_size);
  pool->per_chunk = std::max<size_t>(1, (chunk_bytes ? chunk_bytes : kDefaultChunkBytes) / pool->slot_size);
  pool->per_chunk = std::min<size_t>(pool->per_chunk, UINT32_MAX);
  while (pool->total < initial_count) {
    if (!add_chunk(pool)) {
      pool_destroy(pool);
      return nullptr;
    }
  }
  return pool;
}

void* pool_alloc(MemoryPool* pool) {
  if (!pool_is_valid(pool)) {
    report_assertion("pool from pool_create", __FILE__, __LINE__);
    return nullptr;
  }
  if (pool->free.empty() && !add_chunk(pool)) return nullptr;
  void* element = pool->free.back();
  pool->free.pop_back();
  PoolChunk* chunk = chunk_of(element);
  set_bit(chunk, static_cast<size_t>(static_cast<char*>(element) - chunk->memory) / pool->slot_size, true);
  ++chunk->used;
  ++pool->live;
  return element;
}

void pool_free(void* element) {
  if (element) free_element(nullptr, element);
}

void pool_free(MemoryPool* pool, void* element) {
  if (!element) return;
  if (!pool_is_valid(pool)) {
    report_assertion("pool from pool_create", __FILE__, __LINE__);
    return;
  }
  free_element(pool, element);
}

void pool_destroy(MemoryPool* pool) {
  if (!pool) return;
  if (!pool_is_valid(pool)) {
    report_assertion("pool from pool_create", __FILE__, __LINE__);
    return;
  }
  while (PoolChunk* chunk = pool->chunks) {
    pool->chunks = chunk->next;
    state().chunks.erase(reinterpret_cast<uintptr_t>(chunk->memory));
    system_free(chunk->memory, chunk->bytes);
    delete chunk;
  }
  pool->magic = 0;
  delete pool;
}

int pool_check(const MemoryPool* pool) {
  if (!pool_is_valid(pool)) return 1;
  if (pool->faults) return 2;
  size_t total = 0;
  size_t live = 0;
  for (const PoolChunk* chunk = pool->chunks; chunk; chunk = chunk->next) {
    if (chunk->pool != pool || chunk_of(chunk->memory) != chunk) return 3;
    size_t set = 0;
    for (uint64_t word : chunk->bits) set += static_cast<size_t>(__builtin_popcountll(word));
    if (set != chunk->used) return 4;
    total += chunk->count;
    live += chunk->used;
  }
  if (total != pool->total || live != pool->live || pool->free.size() + live != total) return 5;
  for (void* element : pool->free) {
    const PoolChunk* chunk = chunk_of(element);
    if (!chunk || chunk->pool != pool) return 6;
    size_t offset = static_cast<size_t>(static_cast<char*>(element) - chunk->memory);
    if (offset % pool->slot_size || test_bit(chunk, offset / pool->slot_size)) return 6;
  }
  return 0;
}

size_t pool_live_count(const MemoryPool* pool) { return pool_is_valid(pool) ? pool->live : 0; }
size_t pool_element_size(const MemoryPool* pool) { return pool_is_valid(pool) ? pool->element_size : 0; }

// ---- The module heap --------------------------------------------------------------------

MemoryHeap* module_heap() {
  static MemoryHeap* heap = [] {
    MemoryHeap* made = make_heap("object core module heap");
    if (made) made->permanent = made->small_slabs = true;
    return made;
  }();
  return heap;
}

void* module_heap_alloc(size_t size, const char* file, int line) {
  MemoryHeap* heap = module_heap();
  return heap ? plain_alloc(heap, size, file, line) : nullptr;
}

void module_heap_free(void* block, const char* file, int line) {
  if (!block) return;
  ArenaFound arena_block;
  if (arena_block_of(block, &arena_block)) {
    if (arena_block.heap != module_heap())
      report_assertion("block from the module heap", file ? file : __FILE__, file ? line : __LINE__);
    else
      arena_block_free(arena_block);
    return;
  }
  if (Slab* slab = slab_of(block)) {
    const int64_t index = live_slot(slab, block);
    if (index < 0 || slab->heap != module_heap())
      report_assertion("block from the module heap", file ? file : __FILE__, file ? line : __LINE__);
    else
      small_free(slab, static_cast<uint32_t>(index));
    return;
  }
  PlainBlock* found = state().plain.find(block);
  if (!found || found->heap != module_heap()) {
    report_assertion("block from the module heap", file ? file : __FILE__, file ? line : __LINE__);
    return;
  }
  plain_free(found);
}

// ---- Limits -----------------------------------------------------------------------------

size_t heap_report_live_blocks(const MemoryHeap* heap) {
  OM_CHECK_HEAP(heap, 0);
  size_t reported = 0;
  auto report_block = [&](const PlainBlock& plain) {
    if (plain.heap != heap) return;
    if (plain.file) report_formatted("%s: %zu bytes still in use, taken at %s, line %d", heap->name, plain.size, plain.file, plain.line);
    else report_formatted("%s: %zu bytes still in use", heap->name, plain.size);
    ++reported;
  };
  state().plain.forEach(report_block);
  for_each_small_block(report_block);
  for_each_arena_block(report_block);
  size_t movable = 0;
  for (const Segment* s = heap->first; s; s = s->next) movable += s->blocks;
  if (movable) report_formatted("%s: %zu movable blocks still in use", heap->name, movable);
  return reported + movable;
}

// ---- Arenas ----------------------------------------------------------------------------

MemoryArena* arena_create(size_t expected_bytes) {
  MemoryArena* arena = new (std::nothrow) MemoryArena;
  if (!arena) return nullptr;
  arena->module_heap = module_heap();
  arena->next_slab_bytes = kArenaUnitBytes;
  expected_bytes = std::clamp(expected_bytes, kArenaUnitBytes, kArenaLargestSlab);
  if (!arena_slab_new(arena, expected_bytes)) {
    delete arena;
    return nullptr;
  }
  // Slabs after the first are half its size: a first estimate that fell short is mostly right.
  arena->next_slab_bytes = std::max(kArenaUnitBytes, arena->current->bytes / 2);
  ++arena_state().arenas;
  return arena;
}

namespace {

// The arena's next slab, for a block of span bytes that the current one cannot hold.
[[gnu::noinline]] ArenaSlab* arena_slab_for(MemoryArena* arena, size_t span) {
  if (arena->magic != kArenaMagic || arena->closed) return nullptr;
  return arena_slab_new(arena, std::max(arena->next_slab_bytes, span + kArenaSlabHeadBytes));
}

}  // namespace

namespace {

// The block of size bytes (span with its record) cut from the slab, counted in the slab, the
// arena and the heap, as the inline cut does.
void* arena_cut(MemoryArena* arena, ArenaSlab* slab, MemoryHeap* heap, size_t size, size_t span) {
  char* at = reinterpret_cast<char*>(slab) + slab->cut;
  slab->cut += span;
  ++slab->live;
  ++arena->blocks;
  return arena_cut_detail::record_block(at, heap, size);
}

}  // namespace

void* arena_alloc_slow(MemoryArena* arena, MemoryHeap* heap, size_t size) {
  if (!arena || !heap || size > kArenaLargestBlock) return nullptr;
  const size_t span = arena_cut_detail::span_of(size);
  ArenaSlab* slab = arena->current;
  if (!slab || slab->bytes - slab->cut < span) slab = arena_slab_for(arena, span);
  return slab ? arena_cut(arena, slab, heap, size, span) : nullptr;
}

void* arena_alloc_pair_slow(MemoryArena* arena, MemoryHeap* first_heap, size_t first_size, MemoryHeap* second_heap,
                            size_t second_size, void** second) {
  *second = nullptr;
  if (!arena || !first_heap || !second_heap || first_size > kArenaLargestBlock || second_size > kArenaLargestBlock)
    return nullptr;
  const size_t first_span = arena_cut_detail::span_of(first_size);
  const size_t second_span = arena_cut_detail::span_of(second_size);
  // With one record where the slab takes pairs of the two heaps (the first of a pair it cuts
  // makes it take them), else with one each.
  const bool pairs = first_size - 1 < kArenaPairFirstMost;
  const size_t pair_span = arena_cut_detail::pair_span_of(first_size, second_size);
  auto cut_from = [&](ArenaSlab* slab) -> void* {
    const size_t room = slab->bytes - slab->cut;
    const uint32_t kind = pairs && room >= pair_span ? slab_pair_kind(slab, first_heap, second_heap) : kArenaPairKinds;
    if (kind < kArenaPairKinds) {
      char* const at = reinterpret_cast<char*>(slab) + slab->cut;
      slab->cut += pair_span;
      slab->live += 2;
      arena->blocks += 2;
      return arena_cut_detail::record_pair(slab, at, kind, first_size, second_size, second);
    }
    if (room < first_span + second_span) return nullptr;
    void* first = arena_cut(arena, slab, first_heap, first_size, first_span);
    *second = arena_cut(arena, slab, second_heap, second_size, second_span);
    return first;
  };
  if (ArenaSlab* slab = arena->current)
    if (void* first = cut_from(slab)) return first;
  // Both from the same slab: a new one when the current one cannot hold the two.
  ArenaSlab* slab = arena_slab_for(arena, first_span + second_span);
  return slab ? cut_from(slab) : nullptr;
}

void arena_close(MemoryArena* arena) {
  if (!arena || arena->magic != kArenaMagic || arena->closed) return;
  arena->closed = true;
  ArenaState& as = arena_state();
  // A closed arena has no current slab: the inline cut goes to arena_alloc_slow, which refuses.
  ArenaSlab* const current = arena->current;
  arena->current = nullptr;
  if (current && current->live == 0) arena_slab_release(current);
  else if (arena->slabs == 0) {
    arena->magic = 0;
    delete arena;
    --as.arenas;
  }
}

size_t arena_live_blocks(const MemoryArena* arena) {
  return arena && arena->magic == kArenaMagic ? arena->blocks : 0;
}

size_t arena_count() { return arena_state().arenas; }

MemoryHeap* arena_block_heap(const void* memory, int* in_arena) {
  ArenaSlab* slab = memory ? arena_slab_of(memory) : nullptr;
  if (in_arena) *in_arena = slab ? 1 : 0;
  ArenaFound found;
  return slab && live_block_in(slab, memory, &found) ? found.heap : nullptr;
}

size_t set_object_memory_limit(size_t bytes) {
  size_t previous = state().limit;
  state().limit = bytes;
  return previous;
}

size_t object_memory_system_bytes() { return state().system_bytes; }

void reset_object_memory_state() {
  state().limit = 0;
  // Slabs kept for the next arena go back to the system: memory taken from it is as at start-up.
  release_kept_arena_slabs();
  release_kept_large_blocks();
}
TR_REGISTER_STATE_RESET(reset_object_memory_state, kResetRankPlatform)

#undef OM_CHECK_HEAP

// ---- Large fill-from-the-start blocks -----------------------------------------------------

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

// A large block live or kept: its size (whole large pages) and, for a kept one, how many of its
// bytes from the start have their pages already.
struct LargeBlock {
  void* block;
  size_t bytes;
  size_t populated;
};

struct LargeBlockState {
  std::vector<LargeBlock> live;
  std::vector<LargeBlock> kept;
  size_t kept_bytes = 0;
};

void release_kept_at_exit() { release_kept_large_blocks(); }

// Never destroyed, so that owners freeing their blocks at exit still find it; the kept blocks go
// back to the system when the process ends.
LargeBlockState& large_state() {
  static LargeBlockState* s = [] {
    std::atexit(release_kept_at_exit);
    return new LargeBlockState;
  }();
  return *s;
}

size_t large_block_size(size_t bytes) {
  if (bytes == 0 || bytes > (SIZE_MAX - kLargePage)) return 0;
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

void* new_large_block(size_t size) {
  State& st = state();
  if (st.limit && (size > st.limit || st.system_bytes > st.limit - size)) {
    // Kept blocks and slabs make room before the cap refuses.
    release_kept_memory();
    if (size > st.limit || st.system_bytes > st.limit - size) return nullptr;
  }
  void* block = std::aligned_alloc(kLargePage, size);
  if (!block && release_kept_memory() > 0) block = std::aligned_alloc(kLargePage, size);
  if (!block) return nullptr;
  // Large pages are asked for: an advice the system may ignore, leaving ordinary pages.
  madvise(block, size, MADV_HUGEPAGE);
  st.system_bytes += size;
  large_state().live.push_back({block, size, 0});
  return block;
}

}  // namespace

size_t large_block_rounded_size(size_t bytes) { return large_block_size(bytes); }

void* large_block_alloc(size_t bytes) {
  const size_t size = large_block_size(bytes);
  return size ? new_large_block(size) : nullptr;
}

void large_block_free(void* block) {
  if (!block) return;
  std::vector<LargeBlock>& live = large_state().live;
  for (size_t i = 0; i < live.size(); ++i) {
    if (live[i].block != block) continue;
    state().system_bytes -= live[i].bytes;
    live[i] = live.back();
    live.pop_back();
    std::free(block);
    return;
  }
  report_assertion("a large block is freed once", __FILE__, __LINE__);
}

void* large_block_take(size_t bytes, size_t* populated) {
  if (populated) *populated = 0;
  const size_t size = large_block_size(bytes);
  if (size == 0) return nullptr;
  LargeBlockState& ls = large_state();
  // The kept block with the most pages had first.
  size_t best = ls.kept.size();
  for (size_t i = 0; i < ls.kept.size(); ++i)
    if (ls.kept[i].bytes == size && (best == ls.kept.size() || ls.kept[i].populated > ls.kept[best].populated))
      best = i;
  if (best == ls.kept.size()) return new_large_block(size);
  const LargeBlock taken = ls.kept[best];
  ls.kept.erase(ls.kept.begin() + static_cast<std::ptrdiff_t>(best));
  ls.kept_bytes -= taken.bytes;
  ls.live.push_back({taken.block, taken.bytes, 0});
  if (populated) *populated = std::min(taken.populated, size);
  return taken.block;
}

void large_block_keep(void* block, size_t populated, size_t keep_limit) {
  if (!block) return;
  LargeBlockState& ls = large_state();
  for (size_t i = 0; i < ls.live.size(); ++i) {
    if (ls.live[i].block != block) continue;
    const size_t size = ls.live[i].bytes;
    const State& st = state();
    // Past the bound of its size or of all kept blocks, or where a cap leaves no room for
    // anything else, the block goes.
    size_t same_size = 0;
    for (const LargeBlock& b : ls.kept) same_size += b.bytes == size ? b.bytes : 0;
    if (same_size + size > keep_limit || ls.kept_bytes + size > kLargeKeptMostBytes ||
        (st.limit && st.system_bytes > st.limit)) {
      large_block_free(block);
      return;
    }
    ls.live[i] = ls.live.back();
    ls.live.pop_back();
    ls.kept.push_back({block, size, std::min(populated, size)});
    ls.kept_bytes += size;
    return;
  }
  report_assertion("a large block is kept once", __FILE__, __LINE__);
}

size_t release_kept_large_blocks() {
  LargeBlockState& ls = large_state();
  const size_t released = ls.kept_bytes;
  for (const LargeBlock& b : ls.kept) {
    std::free(b.block);
    state().system_bytes -= b.bytes;
  }
  ls.kept.clear();
  ls.kept_bytes = 0;
  return released;
}

size_t kept_large_block_bytes() { return large_state().kept_bytes; }

void large_block_prefault(void* start, size_t bytes) {
  if (!start || bytes == 0) return;
  // The range is widened to whole pages; a failure (an older system) leaves the faults to come.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<uintptr_t>(start) / page * page;
  const auto end = reinterpret_cast<uintptr_t>(start) + bytes;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace tracery
