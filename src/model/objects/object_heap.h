#pragma once
// The object heap and the page files of object paging.
//
// Every database object is allocated from one object heap, with a 16-byte object header in
// front of it that records where the object's paged image lies. While paging is on, two page
// files live in the private work directory of the run: page file 1 in 4096-byte blocks (paged
// display links) and page file 0 in 16384-byte blocks (object images). Freed space in a file is
// reused: whole blocks from a stack of free offsets, smaller images from slots kept sorted by
// size. Positions in a page file are byte offsets; nothing read back from a file is taken as an
// address: an image names other objects by their handles, and every block read back is checked
// (its check value, its size, and the handle of the entry it belongs to) before it is used.
//
// Objects made outside the object heap (module-heap memory) have no header and are never paged.
#include <cstddef>
#include <cstdint>
#include <new>

#include "store/module_memory.h"
#include "store/status.h"
#include "platform/object_memory.h"

namespace tracery {

class DbObjectFacade;
class PersistentObject;
struct IdEntry;
struct MemoryHeap;

// Image states of the object header.
inline constexpr uint8_t kImageNone = 0;
inline constexpr uint8_t kImageOneSlot = 1;      // one slot in page file 0 (offset in where)
inline constexpr uint8_t kImageSeveralSlots = 2; // whole 16 KB slots (the object's offset list)
// Page blocks in the page heap (the first block's handle in where; its owner record keeps the
// offset of the copy on disk, which stays valid).
inline constexpr uint8_t kImageInBlock = 3;
inline constexpr uint8_t kImageFromDrawing = 4;  // unchanged since read (drawing-file position)

// The header in front of every object of the object heap. In-process only.
struct ObjectHeader {
  uint16_t slot_size = 0;      // the single slot's data bytes (its size less the block header);
                               // 0xFFFF for whole slots
  uint8_t image_state = kImageNone;
  uint8_t write_failed = 0;    // 1 after a failed write (the object stayed resident)
  uint32_t reserved[2] = {};
  int32_t where = -1;          // slot offset, block handle or drawing-file position; -1: none
};
static_assert(sizeof(ObjectHeader) == 16);

inline constexpr size_t kObjectHeaderBytes = sizeof(ObjectHeader);

extern MemoryHeap* g_object_heap;    // made at the first object_alloc
extern size_t g_object_heap_limit;   // set_object_heap_limits's limit (0: none)
extern int g_paging_enabled;         // the page files are open
extern int g_paging_disable_count;   // paging is refused while above 0

// ---- Objects ------------------------------------------------------------------------------

// Memory for an object, or null when out of memory. The header in front of it is cleared (no
// image, where -1). With paging on, an object heap over its limits first asks the pager for
// room (page_out_if_needed).
void* object_alloc(size_t bytes);
// Frees memory of object_alloc; null does nothing. Memory that object_alloc did not give is
// reported and left alone.
void object_free(void* memory);
// Non-zero when memory was given by object_alloc and is not yet freed.
int object_heap_owns(const void* memory);
// The header of memory from object_alloc (null for null).
inline ObjectHeader* object_header_of(void* memory) { return memory ? static_cast<ObjectHeader*>(memory) - 1 : nullptr; }

// A facade's memory and its object's in one cut, for the classes that build their
// implementation into memory they are given: while a drawing loads (an arena is set) and the
// object heap has no limit, the facade's block (as interface_alloc gives it, from the module
// heap) with the object's (as object_alloc gives it, from the object heap, its header cleared)
// right after it. Each is a block of its own heap, freed on its own as before. Null (nothing
// taken, *object null) otherwise: the caller then takes the two apart.
inline void* alloc_facade_with_object(size_t facade_bytes, size_t object_bytes, void** object) {
  MemoryArena* const arena = g_object_arena;
  *object = nullptr;
  if (!arena || !g_object_heap || (g_paging_enabled && g_object_heap_limit)) return nullptr;
  void* header = nullptr;
  void* facade =
      arena_alloc_pair(arena, arena->module_heap, facade_bytes, g_object_heap, object_bytes + kObjectHeaderBytes, &header);
  if (facade) *object = new (header) ObjectHeader() + 1;
  return facade;
}

// alloc_facade_with_object from the slab the arena cuts from now alone, the two blocks with one
// record: null, with nothing taken and *object left as it was, where alloc_facade_with_object
// would go further (no arena, a limited heap, the slab short of room or taking no such pairs
// yet). A class's loader tries this first and takes alloc_facade_with_object, or the two blocks
// apart, out of its common path.
[[gnu::always_inline]] inline void* cut_facade_with_object(size_t facade_bytes, size_t object_bytes, void** object) {
  MemoryArena* const arena = g_object_arena;
  // Without an object heap yet the slab takes no pairs of it: arena_cut_pair refuses.
  if (!arena || (g_paging_enabled && g_object_heap_limit)) return nullptr;
  void* header = nullptr;
  void* facade =
      arena_cut_pair(arena, arena->module_heap, facade_bytes, g_object_heap, object_bytes + kObjectHeaderBytes, &header);
  if (facade) *object = new (header) ObjectHeader() + 1;
  return facade;
}

// The object heap's limits: a request pages objects out first when the used bytes plus the
// request exceed limit and the used bytes exceed floor. 0 for limit turns the test off.
void set_object_heap_limits(size_t limit, size_t floor);

// Non-zero while paging is on with a limit on the object heap: objects are then paged out to
// make room, and memory freed must be reusable at once.
int object_heap_is_limited();

// Pages objects out through the pager in at most 5 rounds until bytes are free; the bytes freed.
size_t page_out_if_needed(size_t bytes);

// The pass object_alloc runs when its limits are exceeded, in place of page_out_if_needed (the
// program installs its paging policy, which also keeps the limits up to date). Null restores
// page_out_if_needed. Returns the previous one.
using ObjectPageOutPass = void (*)(size_t bytes);
ObjectPageOutPass set_object_page_out_pass(ObjectPageOutPass pass);

// 1 disables, 0 enables once; the count after the change. Enabling below 0 is an assertion and
// keeps the count at 0.
int set_paging_disabled(int disable);

// ---- Page files ---------------------------------------------------------------------------

inline constexpr int kDisplayLinkFile = 1;    // 4096-byte blocks
inline constexpr int kObjectImageFile = 0;    // 16384-byte blocks
inline constexpr size_t kLinkBlockBytes = 4096;
inline constexpr size_t kImageBlockBytes = 0x4000;
inline constexpr int kDefaultMinimumWaste = 40;
inline constexpr int kPageFileIndexCount = 4096;
// A length that means one whole block of the file.
inline constexpr size_t kWholeBlock = 0xFFFF;

// Creates both page files (base name followed by '1' and '0'), each new (an existing file is
// refused), owner read and write only, and their heaps. W = minimum_waste or 40. 1 on success;
// on any failure closes what was made and gives 0. 0 as well when they are open already.
int page_files_open(const char* base_name, int minimum_waste);
// Checks every page heap's accounts (fatal report when broken), closes and deletes both files
// and frees their records. 1 (also when nothing was open).
int page_files_close();
// Marks both files closing (shut-down). 1.
int page_files_closing();
int page_files_are_closing();

// The file's path, or null when the files are not open or the index is not 0 or 1.
const char* page_file_name(int file);
// The end of the used part of the file (a multiple of its block size); -1 when not open.
int64_t page_file_end(int file);
// The heap of the file's page blocks; null when not open.
MemoryHeap* page_file_heap(int file);
// The minimum waste W in use.
int page_file_minimum_waste();

// Writes length bytes (kWholeBlock: one block size) at offset, or at a newly taken offset when
// offset is -1. A failed seek or write asks the retry service; after the final failure an
// offset taken here goes back to the free stack. The offset written, or -1.
int64_t page_file_write(int file, const void* data, int64_t offset, size_t length);
// Reads length bytes (kWholeBlock: one block size) at offset into data; 1, or 0 on failure
// (also for a range beyond the file's end).
int page_file_read(int file, void* data, int64_t offset, size_t length);
// A block offset: the most recently freed one, else (with at_end) the end of the file; -1.
int64_t page_file_take_offset(int file, int at_end);
// Gives a block offset back (pushed on the free stack). A misaligned offset or one at or past
// the end is an assertion and kept out.
void page_file_free_offset(int file, int64_t offset);
// The number of offsets on the free stack.
size_t page_file_free_offset_count(int file);

// A free slot of page file 0 for n bytes: the smallest slot size s with s >= n and
// s - n <= max(n / 10, W + 8). Its offset (and its size in *size when given), or -1.
int64_t page_file_take_slot(size_t n, size_t* size);
// Gives a slot of page file 0 back: its first 4 bytes are overwritten with 0 on disk and it
// joins the sorted list. 1, or 0 when the file could not be written (the slot is then lost).
int page_file_free_slot(int64_t offset, size_t size);
// The number of free slots kept.
size_t page_file_free_slot_count();

// ---- Page blocks --------------------------------------------------------------------------
// A page block is a movable block of a page heap holding part of a paged image. Its data follow
// a 24-byte header that is also the block's header on disk, little-endian field by field:
//
//   0  uint16  data bytes the block holds
//   2  uint16  check value over bytes 4..23 and the data
//   4  uint32  the next block of the same image: 0 none; odd: a page-file offset (offset / 8,
//              shifted up by one, bit 0 set); even: a block handle (in memory only)
//   8  uint32  the bytes of the slot the block occupies on disk, header included
//  12  uint32  flags: kPageBlockLink for a block that holds a display link
//  16  uint64  the handle of the owner's id entry
//
// The owner itself (an id entry or an object header) is kept in the block's owner record.
// Blocks of more than kFullPageLimit bytes take a whole 16 KB page.

inline constexpr size_t kPageBlockHeaderBytes = 24;
inline constexpr size_t kMaxPageBlockData = kImageBlockBytes - kPageBlockHeaderBytes;  // 16360
inline constexpr size_t kFullPageLimit = 16044 - 2 * 32;  // 16044 less twice the block overhead
inline constexpr uint32_t kPageBlockLink = 1;

struct PageBlockFields {
  uint16_t length = 0;
  uint16_t check = 0;
  uint32_t next = 0;
  uint32_t slot = 0;
  uint32_t flags = 0;
  uint64_t owner = 0;
};
// Reads and writes the header in front of a page block's data (the bytes, little-endian).
PageBlockFields page_block_fields(const void* data);
void set_page_block_fields(void* data, const PageBlockFields& fields);
// The check value of a block: over header bytes 4..23 and length bytes of data.
uint16_t page_block_check(const void* data, size_t length);

// A locked, zero-filled block for bytes of data in page file 1's heap (file 1; more than
// kFullPageLimit bytes is an assertion) or page file 0's (file 0). When the heap has no room the
// pager is asked to make some and the allocation is tried again. The data address, or null.
void* page_block_alloc(size_t bytes, int file);
// The block's usable size (its size less the header, at most kMaxPageBlockData); 0 for memory
// that is not a locked page block.
size_t page_block_size(const void* data);
// The header bytes in front of a page block's data (null for null).
uint8_t* page_block_header(void* data);
// Resizes a locked block to bytes (page file 0's blocks grow by percent % more, within
// kMaxPageBlockData); above kFullPageLimit the block takes a whole page and *full is set, else
// it is cleared. The data keep their contents; the new data address, or null when there is no
// room (the block is then unchanged at its old address).
void* page_block_resize(void* data, size_t bytes, int* full, int percent);
// Unlocks the block: from now on the heap may move it (its owner record is told).
void page_block_release(void* data);
// Frees a locked page block.
void page_block_free(void* data);

// The heap that takes the images read back from the page files; null when not open.
MemoryHeap* page_heap();

// ---- Paging on and off --------------------------------------------------------------------

// Once per process (the first database): makes sure the module heap and the display links
// exist, picks the first 4-digit index 0..4095 whose page files can be made in the private work
// directory, opens them, installs the pager hooks, sets the threshold (0x18000) and clears the
// statistics. Paging stays off when no index works. Later calls do nothing.
void start_object_paging();
// Enables paging completely, checks the heaps, closes and deletes the page files and ends the
// display links.
void stop_object_paging();

// The paging threshold: the larger of 0x6000 and the smaller of limit and the bound derived
// from the page heaps (a quarter of the memory cap, when one is set).
void set_paging_threshold(size_t limit);
size_t paging_threshold();

// ---- Paging objects out and in ------------------------------------------------------------
// A paged-out entry holds where its image lies: storage state 2 with a tagged file offset
// (bit 0 the page file, bit 1 set, the byte offset from bit 2 on) or storage state 3 with the
// handle of its first page block in memory. An image in page file 0 is one slot (a block of
// its size) or whole 16 KB pages chained by their next words; a slot is cut from the file's
// last block or reused from the sorted list of free slots. A resident object keeps in its object
// header where its still valid image lies, so an unchanged object is not written again and a
// changed one is rewritten in its own slot when it fits. An entity's display link goes into its
// own block of page file 1's heap, in front of the image, and reaches page file 1 when that
// heap's segments are written out. Images read back stay in the page heap until it is paged
// down below the threshold.

inline constexpr uintptr_t kTaggedLinkFile = 1;    // bit 0: page file 1
inline constexpr uintptr_t kTaggedFileOffset = 2;  // bit 1: a file offset, not a block handle

// Pages a closed, unlocked, pageable object out: writes its image when it has no valid one, and
// with release detaches it from its id entry (which then names the image) and deletes it.
// 1 when paged out (or, without release, when its image is valid), 0 when not: paging off
// (asserted), disabled, an object that is open, locked, not pageable, without an id, not made
// by object_alloc, with in-memory observers, or a failed write (the object then stays resident
// and unchanged).
int page_out_object(PersistentObject* object, int release);
// Brings the object of a paged-out entry back: the entry is resident with it afterwards and its
// image stays valid for the next page-out. 210 when the image cannot be read back or is damaged
// (the entry stays paged out, the image as it was), or the image reader's status (6, 67).
Status page_in_object(IdEntry* entry, DbObjectFacade** out);
// Frees the image of a paged-out entry, which becomes resident with no object.
void discard_paged_image(IdEntry* entry);
// The number of entries paged out now (storage state 2 or 3), and of objects whose image is
// held in the page heap.
size_t paged_image_count();
size_t cached_image_count();

// Writes every segment of a page file's heap whose blocks are all unlocked to that page file:
// the owners of its blocks then name their blocks' file offsets. The number of segments
// written; a failed write leaves the segment and its owners as they were and stops.
size_t flush_page_segments(int file);
// Pages the page heap down to the threshold: images read back from page file 0 are dropped
// (they stay valid on disk), display links read back from page file 1 move into page file 1's
// heap, which is then written out.
void page_heap_down();

// ---- Statistics ---------------------------------------------------------------------------

struct PagingStatistics {
  uint32_t out_with_link = 0;
  uint32_t out_without_block = 0;
  uint32_t out_one_block = 0;
  uint64_t out_one_block_bytes = 0;
  uint32_t out_several_blocks = 0;
  uint64_t out_several_blocks_bytes = 0;
  uint32_t in_no_block = 0;
  uint32_t in_one_block = 0;
  uint32_t in_several_blocks = 0;
  uint32_t in_with_link = 0;
};
extern PagingStatistics g_paging_statistics;

// Prints the counters and the average bytes per object through the message printer.
void print_paging_statistics();
void reset_paging_statistics();

// Closes the page files, frees the object heap when it holds nothing, and puts every setting
// back as at start-up (tests).
void reset_object_heap_state();

}  // namespace tracery
