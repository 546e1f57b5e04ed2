#pragma once
// The memory manager of the object database: heaps of movable blocks, plain heap
// blocks, pools of fixed-size elements and the module heap of the object core.
//
// A heap is made of segments. A movable block lives in a segment and is reached through a
// handle; locking it gives its data address, which stays put until the matching unlock. While a
// block is unlocked the heap may move it (when it is resized, when an allocation compacts a
// fragmented segment, or in heap_compact); the block's owner record is then told through its
// move callback. Handles are generation-checked table indexes, so a freed or made-up handle is
// recognised and answered safely.
//
// One program thread: nothing here locks.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tracery {

struct MemoryHeap;
struct MemoryPool;
struct MemoryArena;

// ---- Heaps ------------------------------------------------------------------------------

// A new heap of movable blocks, or null when out of memory. The name (copied, at most 63 bytes
// kept) names the heap in reports.
MemoryHeap* heap_create(const char* name);
// Frees the heap with all its segments and plain blocks; every handle of the heap becomes
// invalid. Null does nothing; the module heap cannot be destroyed.
void heap_destroy(MemoryHeap* heap);
// The size of the segments made from now on (bytes, 256 up to 256 MB, rounded up to 16).
// Non-zero when accepted.
int heap_set_segment_size(MemoryHeap* heap, size_t bytes);
// The per-segment limit: at most this many bytes of a segment are given to blocks (their data
// and kBlockExtraBytes each); the rest of the segment is kept free. 0 gives blocks the whole
// segment. A block that does not fit under the limit gets a segment of its own. The page heaps
// use it with one segment per page block. Non-zero when accepted (0, or 32 and more).
int heap_set_option(MemoryHeap* heap, size_t value);
// From now on the heap's plain blocks of up to 512 bytes come from slabs of 64 KB, each cut
// into slots of one size (as the module heap's always do): blocks of one size taken one after
// another lie together, without the system allocator's record between them. Non-zero when
// accepted.
int heap_take_small_blocks_from_slabs(MemoryHeap* heap);
// Bytes in use: the sizes of the heap's live plain and movable blocks.
size_t heap_used_bytes(const MemoryHeap* heap);
// The number of live plain and movable blocks of the heap.
size_t heap_block_count(const MemoryHeap* heap);
// The number of segments the heap holds now (empty ones kept for reuse included).
size_t heap_segment_count(const MemoryHeap* heap);
const char* heap_name(const MemoryHeap* heap);

// A plain (unmovable) block of the heap, or null when out of memory. Its contents are not
// initialised.
void* heap_alloc(size_t size, MemoryHeap* heap);
// The heap of a live plain block; null for memory that is not one.
MemoryHeap* heap_of_plain_block(const void* memory);
// Frees a block of heap_alloc. Null does nothing; memory that no heap gave out is reported as
// an assertion and left alone.
void heap_free(void* memory);

// Moves unlocked blocks together: first empties the least used segments into room elsewhere,
// then closes the gaps inside every segment, and gives empty segments back to the system.
// Owners of moved blocks are told. The result is the number of segment bytes given back.
size_t heap_compact(MemoryHeap* heap);
// Non-zero when the heap's bookkeeping is inconsistent (its segments' regions do not tile them,
// block records disagree with the handle table, or the used-bytes account is off).
int heap_check(const MemoryHeap* heap);

// ---- Movable blocks ---------------------------------------------------------------------

// A block handle: never 0 for a live block, and its two low bits are always clear (so that
// callers may store it in a word whose low bits tag other kinds of values).
using BlockHandle = uint32_t;
inline constexpr BlockHandle kNullBlock = 0;

// The bytes a movable block takes in its segment beyond its usable size, at most (its 16-byte
// record and the rounding of its data to 16 bytes, at least 16).
inline constexpr size_t kBlockExtraBytes = 32;
// The largest size of a block.
inline constexpr size_t kMaxBlockBytes = 0x7FFF0000u;

struct BlockOwner;
// Tells the owner that an unlocked block has moved. It is called once the heap operation that
// moved the block is complete; old_data is the block's former data address (for comparison
// only: that memory may already belong to something else).
using BlockMoveCallback = void (*)(BlockOwner* record, BlockHandle block, void* old_data,
                                   void* new_data);

// The owner record of a movable block: a flags word and the owner (an id entry or an object
// header) for the callers, and the callback that the heap calls when the block moves. The heap
// neither reads nor changes flags and owner. Zeroed when the block is made.
struct BlockOwner {
  uint32_t flags = 0;
  void* owner = nullptr;
  BlockMoveCallback moved = nullptr;
};

// The handle of a new unlocked movable block of size bytes, zero-filled; kNullBlock when out
// of memory or when the size is above kMaxBlockBytes.
BlockHandle block_alloc(MemoryHeap* heap, size_t size);
// Changes the block's size; non-zero on success. The data keep their contents up to the
// smaller size, new bytes are zero. A locked block is only resized in place (0 when there is
// no room beside it); an unlocked one may move.
int block_resize(BlockHandle block, size_t size);
// The block's data address, stable until the matching unlock; null for an invalid handle.
void* block_lock(BlockHandle block);
// Gives back one lock; the locks that remain (an invalid handle or a block that is not locked
// is reported and gives -1).
int block_unlock(BlockHandle block);
size_t block_size(BlockHandle block);      // usable size
int block_lock_count(BlockHandle block);   // the number of locks held
int block_is_valid(BlockHandle block);     // non-zero for a live handle; never reports
// The handle of a locked block from its data address; kNullBlock when no locked block has it.
BlockHandle block_of_data(const void* data);
// The block's owner record, valid while the block lives; null for an invalid handle.
BlockOwner* block_owner(BlockHandle block);
MemoryHeap* block_heap(BlockHandle block);
// Frees the block, locked or not. kNullBlock does nothing.
void block_free(BlockHandle block);

// ---- Segments -----------------------------------------------------------------------------
// A heap's movable blocks live in segments. The pager walks the segments of its page heaps to
// write whole segments out and moves segments from one heap to another.

struct MemorySegment;

// What a walk shows of a segment.
struct SegmentInfo {
  MemorySegment* segment = nullptr;
  size_t bytes = 0;          // the segment's size
  size_t blocks = 0;         // live blocks in it
  size_t locked_blocks = 0;  // blocks with at least one lock
  size_t used_bytes = 0;     // the usable sizes of its blocks
};

// Calls visit for each segment of the heap, first to last, with the context; a visit that
// answers 0 ends the walk. The visit may free blocks of the segment it is shown and move or
// release that segment, but no other segment. The number of segments visited.
using SegmentVisit = int (*)(void* context, const SegmentInfo& info);
size_t heap_walk_segments(MemoryHeap* heap, SegmentVisit visit, void* context);
// The handles of the segment's blocks in address order, at most max of them into out; the
// number of blocks the segment holds.
size_t segment_blocks(const MemorySegment* segment, BlockHandle* out, size_t max);
// The heap that holds the segment now.
MemoryHeap* segment_heap(const MemorySegment* segment);
// Moves a segment with all its blocks to another heap: its blocks keep their handles and data
// and belong to the other heap from then on (its accounts take them over). Refused (0) when a
// block of the segment is locked, for a segment of the module heap or a heap's plain blocks,
// and when the heaps are the same. Non-zero on success.
int heap_move_segment(MemorySegment* segment, MemoryHeap* to);

// ---- Pools of fixed-size elements -------------------------------------------------------

// A pool of elements of element_size bytes, taken from chunks of chunk_bytes (at least one
// element each; 0 for 32768); initial_count elements are made ready at once. Null when the
// element size is 0 or memory is short. The object core calls it as (size, 1, 32768).
MemoryPool* pool_create(size_t element_size, size_t initial_count, size_t chunk_bytes);
// An element of the pool (the most recently freed one first), or null when out of memory.
void* pool_alloc(MemoryPool* pool);
// Frees an element; its pool is found from its address. Null does nothing. An address inside
// a pool that is not a live element there (freed twice, or not at an element's start) is
// reported and marks that pool inconsistent for pool_check; one outside every pool is reported.
void pool_free(void* element);
// The same, checking that the element comes from this pool (one from elsewhere is reported
// and marks this pool inconsistent).
void pool_free(MemoryPool* pool, void* element);
// Frees the pool and every element. Null does nothing.
void pool_destroy(MemoryPool* pool);
// Non-zero when the pool's bookkeeping is inconsistent: a bad free was detected, or its
// chunks, live count and free list disagree.
int pool_check(const MemoryPool* pool);
size_t pool_live_count(const MemoryPool* pool);
size_t pool_element_size(const MemoryPool* pool);

// ---- The module heap --------------------------------------------------------------------

// A block of the object core's module heap, or null; the source position names the caller in
// reports.
void* module_heap_alloc(size_t size, const char* file, int line);
// Frees a block of module_heap_alloc; a block that is not from the module heap is reported as
// an assertion at the caller's position and left alone.
void module_heap_free(void* block, const char* file, int line);
// The module heap itself (heap_used_bytes and heap_block_count account its blocks).
MemoryHeap* module_heap();
// Reports (formatted report) every block of the heap still in use, with the source position
// that took it where one was given; the number of blocks. For leak checks at module end.
size_t heap_report_live_blocks(const MemoryHeap* heap);

// ---- Arenas ------------------------------------------------------------------------------
// An arena gives plain blocks of any heap, cut one after another from large slabs, for many
// blocks made at once (the objects of a drawing being loaded). Its blocks are plain blocks of
// their heap in every respect: heap_of_plain_block answers the heap, heap_free (module_heap_free
// for the module heap) frees one, the heap's accounts, checks and leak reports count them. A
// freed block's room is not reused; each slab goes back to the system once its last block is
// freed and blocks are no longer cut from it. A heap outlives the arena blocks it was given.
//
// A block has a 16-byte record in front of it. Two blocks cut together (arena_alloc_pair) share
// one record where the first is small and the slab takes pairs of their two heaps (of up to
// kArenaPairKinds two heaps each): the second then lies right after the first, and the slab's
// map of pair records, one bit for each 16 bytes, finds the pair of either block from its address.
//
// The common case, room in the slab being cut, is taken inline where a block is asked for: one
// bump of the slab's cut, the block's record and the counts. The layouts below are the memory
// manager's; only that inline road reads them outside it.

// The accounts every heap keeps first: the bytes and the number of its live blocks.
struct MemoryHeapAccounts {
  size_t used = 0;
  size_t blocks = 0;
};

// The most kinds of pairs (two heaps each) a slab gives one record each.
inline constexpr uint32_t kArenaPairKinds = 4;

// The head of a slab, at the start of its memory (kArenaSlabHeadBytes are kept for it).
struct ArenaSlabHead {
  MemoryArena* arena;
  size_t bytes;  // the slab's size, whole units
  size_t cut;    // bytes given out from the start (the head included)
  size_t live;   // live blocks (each block of a pair counted)
  // Where the records of pairs lie: bit i % 64 of word i / 64 for the 16 bytes at 16 * i from
  // the slab's start. Null until the slab's first pair with one record.
  uint64_t* pair_starts;
  // The heaps of the pairs, first and second, by the kind their records name.
  uint32_t pair_kinds;
  MemoryHeap* pair_heaps[kArenaPairKinds][2];
  // The offsets of the record and of the second block of the pair cut last (0 before the
  // first): a loader asks of the object it has just built, whose pair needs no look-up then.
  size_t last_pair;
  size_t last_pair_second;
};
inline constexpr size_t kArenaSlabHeadBytes = 128;

// The record in front of every arena block that is not of a pair.
struct ArenaBlockRecord {
  MemoryHeap* heap;
  uint32_t size;
  uint32_t mark;
};
static_assert(sizeof(ArenaBlockRecord) == 16);
// The record in front of the first block of a pair; the second follows the first's data
// (rounded to 16). Its mark lies where a block's record has its mark.
struct ArenaPairRecord {
  uint32_t first_size;
  uint32_t second_size;
  uint32_t state;  // bit 0: the first block lives, bit 1: the second; bits 8 on: the kind
  uint32_t mark;
};
static_assert(sizeof(ArenaPairRecord) == 16 && offsetof(ArenaPairRecord, mark) == offsetof(ArenaBlockRecord, mark));
inline constexpr uint32_t kArenaBlockLive = 0xa11ce0b1;
inline constexpr uint32_t kArenaPairMark = 0xa11cea12;
inline constexpr uint32_t kArenaMagic = 0x4172656e;  // "Aren"
// The largest block an arena gives (half its largest slab).
inline constexpr size_t kArenaLargestBlock = size_t{32} << 20;
// The largest first block of a pair with one record (its record then lies at most 64 times 16
// bytes before the second block); a pair with a larger or empty first block takes two records.
inline constexpr size_t kArenaPairFirstMost = 1008;

struct MemoryArena {
  uint32_t magic = kArenaMagic;
  ArenaSlabHead* current = nullptr;  // the slab blocks are cut from; null once closed
  MemoryHeap* module_heap = nullptr; // the module heap, for module_alloc's cut
  size_t next_slab_bytes = 0;
  size_t slabs = 0;
  size_t blocks = 0;  // live blocks
  bool closed = false;
  size_t slab_bytes = 0;  // bytes of the arena's slabs now
  size_t peak_bytes = 0;  // the most slab bytes it held at once
};

// A new arena whose first slab holds about expected_bytes (at least 1 MB, at most 64 MB); null
// when out of memory or over the cap.
MemoryArena* arena_create(size_t expected_bytes);
// arena_alloc when the current slab cannot give the block: a new slab, a closed or null arena,
// a null heap or a block that is too large.
void* arena_alloc_slow(MemoryArena* arena, MemoryHeap* heap, size_t size);
// arena_alloc_pair when the current slab cannot give both blocks.
void* arena_alloc_pair_slow(MemoryArena* arena, MemoryHeap* first_heap, size_t first_size, MemoryHeap* second_heap,
                            size_t second_size, void** second);
// No more blocks are cut from the arena. Its record goes with its last slab, at once when no
// block is live: the pointer must not be used afterwards.
void arena_close(MemoryArena* arena);
// The live blocks of an arena that is not closed.
size_t arena_live_blocks(const MemoryArena* arena);
// The number of arenas that still hold memory (closed ones with live blocks included).
size_t arena_count();
// The heap of a live arena block at memory; null when memory is not one. *in_arena (when given)
// is set to 1 when memory lies in a slab of an arena at all, else 0.
MemoryHeap* arena_block_heap(const void* memory, int* in_arena);

namespace arena_cut_detail {

#if defined(__SANITIZE_ADDRESS__)
#define TR_ARENA_CUT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TR_ARENA_CUT_ASAN 1
#endif
#endif
#ifdef TR_ARENA_CUT_ASAN
// Under the address sanitizer the uncut part of a slab and freed blocks are poisoned.
void unpoison(void* memory, size_t bytes);
bool is_poisoned(const void* memory);
#else
inline void unpoison(void*, size_t) {}
inline bool is_poisoned(const void*) { return false; }
#endif

inline constexpr size_t span_of(size_t size) { return sizeof(ArenaBlockRecord) + ((size + 15) & ~size_t{15}); }

inline MemoryHeapAccounts& accounts(MemoryHeap* heap) { return *reinterpret_cast<MemoryHeapAccounts*>(heap); }

// The block of size bytes at the slab's cut, counted in the heap; the caller moves the cut and
// counts the slab and the arena.
inline void* record_block(char* at, MemoryHeap* heap, size_t size) {
  unpoison(at, sizeof(ArenaBlockRecord) + size);
  auto* record = reinterpret_cast<ArenaBlockRecord*>(at);
  *record = ArenaBlockRecord{heap, static_cast<uint32_t>(size), kArenaBlockLive};
  MemoryHeapAccounts& a = accounts(heap);
  a.used += size;
  ++a.blocks;
  return at + sizeof(ArenaBlockRecord);
}

inline constexpr size_t round16(size_t size) { return (size + 15) & ~size_t{15}; }

// The bytes of a pair with one record.
inline constexpr size_t pair_span_of(size_t first_size, size_t second_size) {
  return sizeof(ArenaPairRecord) + round16(first_size) + round16(second_size);
}

// The kind of pairs of the two heaps the slab takes; kArenaPairKinds when it takes none (yet).
inline uint32_t pair_kind_of(const ArenaSlabHead* slab, const MemoryHeap* first_heap, const MemoryHeap* second_heap) {
  for (uint32_t kind = 0; kind < slab->pair_kinds; ++kind)
    if (slab->pair_heaps[kind][0] == first_heap && slab->pair_heaps[kind][1] == second_heap) return kind;
  return kArenaPairKinds;
}

// The two blocks of a pair of the kind at the slab's cut, with their one record, counted in their
// heaps; the first is answered, the second stored in *second. The caller moves the cut and counts
// the slab and the arena.
// The same with the kind's two heaps given.
inline void* record_pair(ArenaSlabHead* slab, char* at, uint32_t kind, MemoryHeap* first_heap, MemoryHeap* second_heap,
                         size_t first_size, size_t second_size, void** second) {
  unpoison(at, pair_span_of(first_size, second_size));
  *reinterpret_cast<ArenaPairRecord*>(at) = ArenaPairRecord{static_cast<uint32_t>(first_size),
                                                            static_cast<uint32_t>(second_size), 3u | kind << 8, kArenaPairMark};
  const size_t granule = static_cast<size_t>(at - reinterpret_cast<char*>(slab)) / 16;
  slab->pair_starts[granule / 64] |= uint64_t{1} << (granule % 64);
  slab->last_pair = 16 * granule;
  slab->last_pair_second = 16 * granule + sizeof(ArenaPairRecord) + round16(first_size);
  MemoryHeapAccounts& a = accounts(first_heap);
  a.used += first_size;
  ++a.blocks;
  MemoryHeapAccounts& b = accounts(second_heap);
  b.used += second_size;
  ++b.blocks;
  char* const first = at + sizeof(ArenaPairRecord);
  *second = first + round16(first_size);
  return first;
}
inline void* record_pair(ArenaSlabHead* slab, char* at, uint32_t kind, size_t first_size, size_t second_size,
                         void** second) {
  return record_pair(slab, at, kind, slab->pair_heaps[kind][0], slab->pair_heaps[kind][1], first_size, second_size,
                     second);
}

// The pair a block at offset from the slab's start (a multiple of 16, past the head and a record)
// belongs to, live or not: its record, with *part 1 for its first block and 2 for its second;
// null when no pair of the slab has a block there (nothing lies at its start or end then).
inline const ArenaPairRecord* pair_at(const ArenaSlabHead* slab, size_t offset, int* part) {
  const uint64_t* const bits = slab->pair_starts;
  if (!bits) return nullptr;
  const char* const base = reinterpret_cast<const char*>(slab);
  // The record in front of a first block is a pair's.
  const size_t before = offset / 16 - 1;
  uint64_t word = bits[before / 64];
  if ((word >> (before % 64)) & 1u) {
    *part = 1;
    return reinterpret_cast<const ArenaPairRecord*>(base + 16 * before);
  }
  // Else the nearest pair record before it, whose second block may start there: no record lies
  // between a pair's record and its second block, at most 64 granules apart.
  size_t index = before / 64;
  word &= (uint64_t{2} << (before % 64)) - 1u;
  if (!word && index > 0) word = bits[--index];
  if (!word) return nullptr;
  const size_t record = 64 * index + 63 - static_cast<size_t>(std::countl_zero(word));
  const auto* pair = reinterpret_cast<const ArenaPairRecord*>(base + 16 * record);
  if (offset / 16 - record > 64 || record + 1 + round16(pair->first_size) / 16 != offset / 16) return nullptr;
  *part = 2;
  return pair;
}

// The heap of the live block of the pair given by pair_at; null for a freed one.
inline MemoryHeap* pair_part_heap(const ArenaSlabHead* slab, const ArenaPairRecord* pair, int part) {
  return (pair->state >> (part - 1)) & 1u ? slab->pair_heaps[pair->state >> 8][part - 1] : nullptr;
}

}  // namespace arena_cut_detail

// A block of size bytes of the heap, aligned on 16, cut from the arena (a new slab when the
// current one is full); null when out of memory, for a null or closed arena, a null heap or a
// block of more than kArenaLargestBlock. Its contents are not initialised.
inline void* arena_alloc(MemoryArena* arena, MemoryHeap* heap, size_t size) {
  ArenaSlabHead* const slab = arena ? arena->current : nullptr;
  const size_t span = arena_cut_detail::span_of(size);
  if (!slab || !heap || size > kArenaLargestBlock || slab->bytes - slab->cut < span) [[unlikely]]
    return arena_alloc_slow(arena, heap, size);
  char* const at = reinterpret_cast<char*>(slab) + slab->cut;
  slab->cut += span;
  ++slab->live;
  ++arena->blocks;
  return arena_cut_detail::record_block(at, heap, size);
}

// Two blocks in one cut from the slab the arena cuts from now, with one record, as
// arena_alloc_pair gives them there: null, with nothing taken and *second untouched, where
// arena_alloc_pair would go past that slab or give them two records (no slab, a slab that takes
// no pairs of these heaps yet, a first block empty or above kArenaPairFirstMost, a second above
// kArenaLargestBlock, too little room left).
[[gnu::always_inline]] inline void* arena_cut_pair(MemoryArena* arena, MemoryHeap* first_heap, size_t first_size,
                                                   MemoryHeap* second_heap, size_t second_size, void** second) {
  ArenaSlabHead* const slab = arena ? arena->current : nullptr;
  const size_t span = arena_cut_detail::pair_span_of(first_size, second_size);
  if (!slab || first_size - 1 >= kArenaPairFirstMost || second_size > kArenaLargestBlock ||
      slab->bytes - slab->cut < span) [[unlikely]]
    return nullptr;
  // A null heap is no kind's (a slab takes pairs of two heaps only).
  const uint32_t kind = arena_cut_detail::pair_kind_of(slab, first_heap, second_heap);
  if (kind == kArenaPairKinds) [[unlikely]]
    return nullptr;
  char* const at = reinterpret_cast<char*>(slab) + slab->cut;
  slab->cut += span;
  slab->live += 2;
  arena->blocks += 2;
  return arena_cut_detail::record_pair(slab, at, kind, first_heap, second_heap, first_size, second_size, second);
}

// Two blocks in one cut, the second right after the first (the two with one record where the
// slab takes pairs of their heaps, else each with its own), each of its own heap and accounts,
// freed on its own as any arena block: the first is answered, the second stored in *second.
// Both or neither: null (and *second null) when arena_alloc would refuse either.
inline void* arena_alloc_pair(MemoryArena* arena, MemoryHeap* first_heap, size_t first_size, MemoryHeap* second_heap,
                              size_t second_size, void** second) {
  if (void* first = arena_cut_pair(arena, first_heap, first_size, second_heap, second_size, second)) [[likely]]
    return first;
  return arena_alloc_pair_slow(arena, first_heap, first_size, second_heap, second_size, second);
}

// arena_block_heap for memory among the blocks of the slab the arena cuts from now, found by
// that slab's bounds alone (for a block just cut, as a loader asks of what it built); null when
// memory is not a live block there (another slab's, a freed one, none), or for a closed arena.
// *in_slab (when given) is set to 1 when memory lies in that slab's cut part (its end included,
// where the last block may be one of no bytes), else 0.
[[gnu::always_inline]] inline MemoryHeap* arena_current_block_heap(const MemoryArena* arena, const void* memory,
                                                                  int* in_slab = nullptr) {
  // A closed arena has no current slab.
  const ArenaSlabHead* const slab = arena && memory ? arena->current : nullptr;
  // Memory before the slab gives an offset past its cut.
  const size_t offset =
      slab ? static_cast<size_t>(reinterpret_cast<uintptr_t>(memory) - reinterpret_cast<uintptr_t>(slab)) : 0;
  const bool inside = slab && offset <= slab->cut;
  if (in_slab) *in_slab = inside ? 1 : 0;
  if (!inside || offset < kArenaSlabHeadBytes + sizeof(ArenaBlockRecord) || offset % 16) return nullptr;
  // The second block of the pair cut last is the object a loader has just built.
  if (offset == slab->last_pair_second) {
    const auto* pair = reinterpret_cast<const ArenaPairRecord*>(reinterpret_cast<const char*>(slab) + slab->last_pair);
    return arena_cut_detail::pair_part_heap(slab, pair, 2);
  }
  int part = 0;
  if (const ArenaPairRecord* pair = arena_cut_detail::pair_at(slab, offset, &part))
    return arena_cut_detail::pair_part_heap(slab, pair, part);
  const auto* record = static_cast<const ArenaBlockRecord*>(memory) - 1;
  // A live block's record is never poisoned; a freed one's always is.
  if (arena_cut_detail::is_poisoned(record) || record->mark != kArenaBlockLive) return nullptr;
  return record->heap;
}

// ---- Limits (tests and memory-pressure runs) --------------------------------------------

// Caps the bytes that the memory manager takes from the system (segments, plain blocks, pool
// chunks); allocations beyond the cap fail as when memory is exhausted. 0 removes the cap.
// Returns the previous cap.
size_t set_object_memory_limit(size_t bytes);
// The bytes taken from the system now.
size_t object_memory_system_bytes();

// Removes the cap, as at start-up. Heaps and pools belong to whoever made them: they stay.
void reset_object_memory_state();

// ---- Large fill-from-the-start blocks -----------------------------------------------------

// A block of bytes for a buffer that fills from its start and is kept for reuse (the undo
// journal's memory): its pages are taken from the system only as they are first written, in
// large pages where the system offers them on request, so that filling it costs few page faults.
// Its size is rounded up to whole large pages (2 MiB). Not zeroed. Counted in
// object_memory_system_bytes while it is live or kept; null when it cannot be had or would pass
// the cap of set_object_memory_limit (kept blocks are given back first to make room). Freed with
// large_block_free (null does nothing).
void* large_block_alloc(size_t bytes);
// The size a large block of bytes takes (whole large pages); 0 for 0 and for a size too large.
size_t large_block_rounded_size(size_t bytes);
void large_block_free(void* block);
// A block of the rounded size from the kept ones first (the one with most pages had), else a new
// one as large_block_alloc makes it. *populated (when given) receives how many of its bytes from
// the start have their pages already (0 for a new block). A kept block's bytes are what its last
// owner left there: the taker must not show them to anyone as its own.
void* large_block_take(size_t bytes, size_t* populated);
// Hands a live block back for reuse instead of freeing it, with the bytes from its start whose
// pages are had. It is freed instead when the kept blocks of its size would pass keep_limit
// bytes (each owner bounds the blocks it keeps, whatever others keep), when all kept blocks
// would pass kLargeKeptMostBytes, or when the cap is already passed.
inline constexpr size_t kLargeKeptMostBytes = size_t{512} << 20;
void large_block_keep(void* block, size_t populated, size_t keep_limit);
// Frees every kept block (also done when memory is short: an allocation over the cap or refused
// by the system, at reset and at exit). The bytes given back.
size_t release_kept_large_blocks();
// The bytes of the kept blocks.
size_t kept_large_block_bytes();
// Takes the pages of bytes at start from the system now, in one request instead of a fault at
// each first write (the owner of a large block calls it ahead of filling a stretch). An advice:
// where the system cannot do it, the pages come at their first writes as before.
void large_block_prefault(void* start, size_t bytes);

}  // namespace tracery
