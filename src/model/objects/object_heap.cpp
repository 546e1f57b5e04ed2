#include "model/objects/object_heap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/base_services.h"
#include "api/facade.h"
#include "foundation/record_stream.h"
#include "model/objects/display_link.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/entity_impl.h"
#include "store/handle_table.h"
#include "model/objects/object_records.h"
#include "model/objects/observers.h"
#include "model/objects/page_serializer.h"
#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"
#include "platform/page_file_service.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

MemoryHeap* g_object_heap = nullptr;
size_t g_object_heap_limit = 0;
int g_paging_enabled = 0;
int g_paging_disable_count = 0;
PagingStatistics g_paging_statistics;

namespace {

constexpr size_t kDefaultThreshold = 0x18000;
constexpr size_t kLowestThreshold = 0x6000;
constexpr int kPageOutRounds = 5;
constexpr size_t kPageHeapSegmentBytes = 0x4000;

// One page file and its free-space bookkeeping.
struct PageFile {
  size_t block_size = 0;
  MemoryHeap* heap = nullptr;
  char name[4096] = {};
  size_t reserve = 0;
  int index = 0;
  int closing = 0;
  int64_t end = 0;
  int handle = -1;
  std::vector<int64_t> free_offsets;
};

PageFile* g_files[2] = {nullptr, nullptr};
void forget_all_images();
MemoryHeap* g_page_heap = nullptr;  // receives blocks read back from either file
int g_minimum_waste = kDefaultMinimumWaste;
// Free slots of page file 0 by size; each size keeps a stack of offsets.
std::map<size_t, std::vector<int64_t>> g_free_slots;
size_t g_free_slot_count = 0;

size_t g_threshold = kDefaultThreshold;
size_t g_heap_floor = 0;
ObjectPageOutPass g_page_out_pass = nullptr;
int g_paging_started = 0;

PageFile* file_of(int file) {
  if (file != kObjectImageFile && file != kDisplayLinkFile) {
    report_assertion("file == 0 || file == 1", __FILE__, __LINE__);
    return nullptr;
  }
  return g_files[file];
}

size_t length_of(const PageFile* f, size_t length) { return length == kWholeBlock ? f->block_size : length; }

// Page files stay below 2 GB, so that an object header's 32-bit offset reaches every slot.
constexpr int64_t kMaxPageFileBytes = int64_t{0x7FFFFFFF} - 0x4000;

void close_file(int index) {
  PageFile* f = g_files[index];
  if (!f) return;
  if (f->handle >= 0) page_file_remove(f->handle, f->name);
  heap_destroy(f->heap);
  delete f;
  g_files[index] = nullptr;
}

void close_everything() {
  close_file(kDisplayLinkFile);
  close_file(kObjectImageFile);
  heap_destroy(g_page_heap);
  g_page_heap = nullptr;
  g_free_slots.clear();
  g_free_slot_count = 0;
  g_paging_enabled = 0;
  forget_all_images();
}

// Creates one file new, owner read and write only, retried through the retry service.
int create_file(PageFile* f) {
  for (;;) {
    int name_taken = 0;
    f->handle = page_file_create(f->name, &name_taken);
    if (f->handle >= 0) return 1;
    // A name taken by another file is not retried: the caller picks another index.
    if (name_taken || !retry_after_failure(kRetryFileIo)) return 0;
  }
}

PageFile* make_file(const char* base_name, int index, size_t block_size, size_t reserve) {
  PageFile* f = new (std::nothrow) PageFile();
  if (!f) return nullptr;
  f->block_size = block_size;
  f->index = index;
  f->reserve = reserve;
  const int n = std::snprintf(f->name, sizeof f->name, "%s%d", base_name, index);
  if (n < 0 || static_cast<size_t>(n) >= sizeof f->name) {
    delete f;
    return nullptr;
  }
  f->heap = heap_create(f->name);
  if (!f->heap || !heap_set_segment_size(f->heap, block_size) ||
      !heap_set_option(f->heap, block_size - reserve + 14)) {
    heap_destroy(f->heap);
    delete f;
    return nullptr;
  }
  g_files[index] = f;
  if (!create_file(f)) {
    close_file(index);
    return nullptr;
  }
  return f;
}

// The pager's page-out goes through the object heap once objects can be paged out; until then
// the pager hooks only keep its line of candidates.
void hook_use(PersistentObject* object) { pager_use(object); }
void hook_release(PersistentObject* object, int may_write) { pager_release(object, may_write); }
void hook_forget(PersistentObject* object);
void hook_trim(long long bytes) { pager_trim(bytes > 0 ? static_cast<size_t>(bytes) : 0); }
int hook_disable_count() { return g_paging_disable_count; }

}  // namespace

// ---- Objects ------------------------------------------------------------------------------

void* object_alloc(size_t bytes) {
  if (!g_object_heap) {
    g_object_heap = heap_create("object heap");
    if (!g_object_heap) return nullptr;
    // The objects of one class lie together in the order they were made, so that a walk over
    // them reads memory in sequence.
    heap_take_small_blocks_from_slabs(g_object_heap);
  }
  if (bytes > kMaxBlockBytes - kObjectHeaderBytes) return nullptr;
  if (g_paging_enabled && g_object_heap_limit) {
    const size_t used = heap_used_bytes(g_object_heap);
    if (used + bytes > g_object_heap_limit && used > g_heap_floor) {
      if (g_page_out_pass) {
        g_page_out_pass(bytes);
      } else {
        page_out_if_needed(bytes);
      }
    }
  }
  // The header is kept whether paging is on or not, so that memory taken before paging starts
  // is freed the same way as memory taken after. Objects built while a drawing loads come from
  // its arena, as plain blocks of the object heap all the same.
  void* block = g_object_arena ? arena_alloc(g_object_arena, g_object_heap, bytes + kObjectHeaderBytes) : nullptr;
  if (!block) block = heap_alloc(bytes + kObjectHeaderBytes, g_object_heap);
  if (!block) return nullptr;
  auto* header = new (block) ObjectHeader();
  return header + 1;
}

void object_free(void* memory) {
  if (!memory) return;
  heap_free(object_header_of(memory));
}

int object_heap_owns(const void* memory) {
  if (!memory || !g_object_heap) return 0;
  const void* block = static_cast<const ObjectHeader*>(memory) - 1;
  // Memory in an arena is answered there: an object's block starts at its header.
  int in_arena = 0;
  if (MemoryHeap* heap = arena_block_heap(block, &in_arena)) return heap == g_object_heap ? 1 : 0;
  if (in_arena) return 0;
  return heap_of_plain_block(block) == g_object_heap ? 1 : 0;
}

void set_object_heap_limits(size_t limit, size_t floor) {
  g_object_heap_limit = limit;
  g_heap_floor = floor;
}

ObjectPageOutPass set_object_page_out_pass(ObjectPageOutPass pass) {
  ObjectPageOutPass previous = g_page_out_pass;
  g_page_out_pass = pass;
  return previous;
}

int object_heap_is_limited() { return g_paging_enabled && g_object_heap_limit ? 1 : 0; }

size_t page_out_if_needed(size_t bytes) {
  size_t freed = 0;
  for (int round = 0; round < kPageOutRounds && freed < bytes; ++round) {
    const size_t got = pager_trim(bytes - freed);
    if (got == 0) break;
    freed += got;
  }
  return freed;
}

int set_paging_disabled(int disable) {
  if (disable) return ++g_paging_disable_count;
  if (g_paging_disable_count <= 0) {
    report_assertion("g_paging_disable_count > 0", __FILE__, __LINE__);
    g_paging_disable_count = 0;
    return 0;
  }
  return --g_paging_disable_count;
}

// ---- Page files ---------------------------------------------------------------------------

int page_files_open(const char* base_name, int minimum_waste) {
  if (!base_name || !*base_name) {
    report_assertion("base_name && *base_name", __FILE__, __LINE__);
    return 0;
  }
  if (g_files[0] || g_files[1]) return 0;
  g_minimum_waste = minimum_waste > 0 ? minimum_waste : kDefaultMinimumWaste;
  const size_t w = static_cast<size_t>(g_minimum_waste);
  const size_t g = kBlockExtraBytes;
  if (!make_file(base_name, kDisplayLinkFile, kLinkBlockBytes, 2 * g + w + 40) ||
      !make_file(base_name, kObjectImageFile, kImageBlockBytes, 2 * g + 340)) {
    close_everything();
    return 0;
  }
  g_page_heap = heap_create("page heap");
  if (!g_page_heap || !heap_set_segment_size(g_page_heap, kPageHeapSegmentBytes)) {
    close_everything();
    return 0;
  }
  g_paging_enabled = 1;
  return 1;
}

int page_files_close() {
  for (MemoryHeap* heap : {g_files[0] ? g_files[0]->heap : nullptr, g_files[1] ? g_files[1]->heap : nullptr, g_page_heap}) {
    if (heap && heap_check(heap)) fatal_error_at_line(__FILE__, __LINE__);
  }
  close_everything();
  return 1;
}

int page_files_closing() {
  for (PageFile* f : g_files)
    if (f) f->closing = 1;
  return 1;
}

int page_files_are_closing() {
  for (PageFile* f : g_files)
    if (f && f->closing) return 1;
  return 0;
}

const char* page_file_name(int file) {
  PageFile* f = file_of(file);
  return f ? f->name : nullptr;
}

int64_t page_file_end(int file) {
  PageFile* f = file_of(file);
  return f ? f->end : -1;
}

MemoryHeap* page_file_heap(int file) {
  PageFile* f = file_of(file);
  return f ? f->heap : nullptr;
}

int page_file_minimum_waste() { return g_minimum_waste; }

int64_t page_file_take_offset(int file, int at_end) {
  PageFile* f = file_of(file);
  if (!f) return -1;
  if (!f->free_offsets.empty()) {
    const int64_t offset = f->free_offsets.back();
    f->free_offsets.pop_back();
    return offset;
  }
  if (!at_end || f->end > kMaxPageFileBytes) return -1;
  const int64_t offset = f->end;
  f->end += static_cast<int64_t>(f->block_size);
  return offset;
}

void page_file_free_offset(int file, int64_t offset) {
  PageFile* f = file_of(file);
  if (!f) return;
  if (offset < 0 || offset >= f->end || offset % static_cast<int64_t>(f->block_size) != 0) {
    report_assertion("offset is a block of the file", __FILE__, __LINE__);
    return;
  }
  try {
    f->free_offsets.push_back(offset);
  } catch (const std::bad_alloc&) {
    // The block is lost to reuse; the file only grows.
  }
}

size_t page_file_free_offset_count(int file) {
  PageFile* f = file_of(file);
  return f ? f->free_offsets.size() : 0;
}

int64_t page_file_write(int file, const void* data, int64_t offset, size_t length) {
  PageFile* f = file_of(file);
  if (!f || f->handle < 0 || !data) return -1;
  length = length_of(f, length);
  if (length == 0 || length > f->block_size) {
    report_assertion("length <= block size", __FILE__, __LINE__);
    return -1;
  }
  const int taken = offset < 0;
  if (taken) {
    offset = page_file_take_offset(file, 1);
    if (offset < 0) return -1;
  }
  for (;;) {
    int disk_full = 0;
    if (page_file_write_at(f->handle, data, length, offset, &disk_full)) break;
    if (!retry_after_failure(disk_full ? kRetryDiskFull : kRetryFileIo)) {
      if (taken) page_file_free_offset(file, offset);
      return -1;
    }
  }
  const int64_t block = static_cast<int64_t>(f->block_size);
  if (offset + static_cast<int64_t>(length) > f->end) f->end = (offset / block + 1) * block;
  return offset;
}

int page_file_read(int file, void* data, int64_t offset, size_t length) {
  PageFile* f = file_of(file);
  if (!f || f->handle < 0 || !data || offset < 0) return 0;
  length = length_of(f, length);
  if (length > f->block_size || offset + static_cast<int64_t>(length) > f->end) return 0;
  for (;;) {
    if (page_file_read_at(f->handle, data, length, offset)) return 1;
    if (!retry_after_failure(kRetryFileIo)) return 0;
  }
}

int64_t page_file_take_slot(size_t n, size_t* size) {
  const size_t allowed = std::max(n / 10, static_cast<size_t>(g_minimum_waste) + 8);
  auto it = g_free_slots.lower_bound(n);
  if (it == g_free_slots.end() || it->first - n > allowed) return -1;
  const int64_t offset = it->second.back();
  if (size) *size = it->first;
  it->second.pop_back();
  if (it->second.empty()) g_free_slots.erase(it);
  --g_free_slot_count;
  return offset;
}

int page_file_free_slot(int64_t offset, size_t size) {
  PageFile* f = file_of(kObjectImageFile);
  if (!f || offset < 0 || size < 4 || size > f->block_size || offset + static_cast<int64_t>(size) > f->end) {
    report_assertion("slot inside page file 0", __FILE__, __LINE__);
    return 0;
  }
  // A slot on disk starts with zero, so that a stale image in it is never taken for a live one.
  const uint8_t zero[4] = {0, 0, 0, 0};
  if (page_file_write(kObjectImageFile, zero, offset, sizeof zero) < 0) return 0;
  try {
    g_free_slots[size].push_back(offset);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ++g_free_slot_count;
  return 1;
}

size_t page_file_free_slot_count() { return g_free_slot_count; }

// ---- Page blocks --------------------------------------------------------------------------

namespace {

static_assert(kFullPageLimit == 16044 - 2 * kBlockExtraBytes);

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t get64(const uint8_t* p) { return uint64_t{get32(p)} | (uint64_t{get32(p + 4)} << 32); }

// The handle of a locked page block from its data, with the file whose heap holds it (-1 for
// the page heap).
BlockHandle page_block_of(const void* data, int* file) {
  if (!data) return kNullBlock;
  const BlockHandle block = block_of_data(static_cast<const uint8_t*>(data) - kPageBlockHeaderBytes);
  if (block == kNullBlock) return kNullBlock;
  const MemoryHeap* heap = block_heap(block);
  for (int index : {kObjectImageFile, kDisplayLinkFile}) {
    if (g_files[index] && g_files[index]->heap == heap) {
      if (file) *file = index;
      return block;
    }
  }
  if (heap && heap == g_page_heap) {
    if (file) *file = -1;
    return block;
  }
  return kNullBlock;
}

// The block bytes that hold bytes of data.
size_t page_block_span(size_t bytes) {
  return bytes > kFullPageLimit ? kImageBlockBytes : bytes + kPageBlockHeaderBytes;
}

}  // namespace

PageBlockFields page_block_fields(const void* data) {
  const auto* p = static_cast<const uint8_t*>(data) - kPageBlockHeaderBytes;
  PageBlockFields f;
  f.length = get16(p);
  f.check = get16(p + 2);
  f.next = get32(p + 4);
  f.slot = get32(p + 8);
  f.flags = get32(p + 12);
  f.owner = get64(p + 16);
  return f;
}

void set_page_block_fields(void* data, const PageBlockFields& f) {
  auto* p = static_cast<uint8_t*>(data) - kPageBlockHeaderBytes;
  put16(p, f.length);
  put16(p + 2, f.check);
  put32(p + 4, f.next);
  put32(p + 8, f.slot);
  put32(p + 12, f.flags);
  put64(p + 16, f.owner);
}

uint16_t page_block_check(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data) - kPageBlockHeaderBytes;
  const uint16_t head = crc16_continue(crc16_start_value(), p + 4, kPageBlockHeaderBytes - 4);
  return crc16_continue(head, data, length);
}

void* page_block_alloc(size_t bytes, int file) {
  PageFile* f = file_of(file);
  if (!f) return nullptr;
  if (bytes > kMaxPageBlockData || (file == kDisplayLinkFile && bytes > kFullPageLimit)) {
    report_assertion("bytes fit a page block of the file", __FILE__, __LINE__);
    return nullptr;
  }
  const size_t span = page_block_span(bytes);
  BlockHandle block = block_alloc(f->heap, span);
  while (block == kNullBlock && pager_make_room(file, span)) block = block_alloc(f->heap, span);
  if (block == kNullBlock) return nullptr;
  auto* data = static_cast<uint8_t*>(block_lock(block));
  return data + kPageBlockHeaderBytes;
}

uint8_t* page_block_header(void* data) {
  return data ? static_cast<uint8_t*>(data) - kPageBlockHeaderBytes : nullptr;
}

size_t page_block_size(const void* data) {
  const BlockHandle block = page_block_of(data, nullptr);
  if (block == kNullBlock) return 0;
  const size_t size = block_size(block);
  return size < kPageBlockHeaderBytes ? 0 : std::min(size - kPageBlockHeaderBytes, kMaxPageBlockData);
}

void* page_block_resize(void* data, size_t bytes, int* full, int percent) {
  int file = 0;
  const BlockHandle block = page_block_of(data, &file);
  if (block == kNullBlock) {
    report_assertion("data of a locked page block", __FILE__, __LINE__);
    return nullptr;
  }
  if (file == kObjectImageFile && percent > 0) bytes = std::min(bytes + bytes * static_cast<size_t>(percent) / 100, kMaxPageBlockData);
  if (bytes > kMaxPageBlockData || (file == kDisplayLinkFile && bytes > kFullPageLimit)) {
    report_assertion("bytes fit a page block of the file", __FILE__, __LINE__);
    return nullptr;
  }
  const size_t span = page_block_span(bytes);
  // A locked block only grows in place; otherwise it is let go for the move and locked again.
  if (!block_resize(block, span)) {
    if (block_lock_count(block) != 1) return nullptr;
    block_unlock(block);
    const int resized = block_resize(block, span);
    data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
    if (!resized) return nullptr;
  }
  if (full) *full = span == kImageBlockBytes ? 1 : 0;
  return data;
}

void page_block_release(void* data) {
  const BlockHandle block = page_block_of(data, nullptr);
  if (block == kNullBlock) {
    report_assertion("data of a locked page block", __FILE__, __LINE__);
    return;
  }
  block_unlock(block);
}

void page_block_free(void* data) {
  const BlockHandle block = page_block_of(data, nullptr);
  if (block == kNullBlock) {
    report_assertion("data of a locked page block", __FILE__, __LINE__);
    return;
  }
  block_free(block);
}

MemoryHeap* page_heap() { return g_page_heap; }

// ---- Paging objects out and in ------------------------------------------------------------

namespace {

// The owner in a page block's owner record: an id entry, or (low bit set) an object header.
// Only the first block of an image has an owner; every block keeps in the record's flags word
// where its copy on disk lies (offset / 8 + 1; 0 for none).
constexpr uintptr_t kOwnerIsHeader = 1;
constexpr size_t kLinkChunkBytes = kLinkBlockBytes;
constexpr uint32_t kMaxLinkWords = 16;

void* owner_of_header(ObjectHeader* header) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(header) | kOwnerIsHeader);
}
ObjectHeader* header_of_owner(void* owner) {
  const auto word = reinterpret_cast<uintptr_t>(owner);
  return (word & kOwnerIsHeader) ? reinterpret_cast<ObjectHeader*>(word & ~kOwnerIsHeader) : nullptr;
}
IdEntry* entry_of_owner(void* owner) {
  const auto word = reinterpret_cast<uintptr_t>(owner);
  return (word & kOwnerIsHeader) ? nullptr : static_cast<IdEntry*>(owner);
}

uint32_t home_word(int64_t offset) { return offset < 0 ? 0 : static_cast<uint32_t>(offset / 8 + 1); }
int64_t home_of(uint32_t word) { return word ? int64_t{word - 1} * 8 : -1; }
uint32_t next_word_of_offset(int64_t offset) { return static_cast<uint32_t>(((offset / 8) << 1) | 1); }
int64_t offset_of_next(uint32_t next) { return int64_t{next >> 1} * 8; }
size_t round8(size_t n) { return (n + 7) & ~size_t{7}; }

uintptr_t tagged_offset(int file, int64_t offset) {
  return (static_cast<uintptr_t>(offset) << 2) | kTaggedFileOffset | (file == kDisplayLinkFile ? kTaggedLinkFile : 0);
}

uint64_t handle_word(const IdEntry* entry) {
  const Handle64 handle = id_entry_handle(entry);
  return (uint64_t{handle.highWord()} << 32) | handle.lowWord();
}

void set_storage(IdEntry* entry, int state) {
  entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | state);
}

// The block that small slots are cut from: where the next slot starts and what is left.
int64_t g_tail_offset = -1;
size_t g_tail_left = 0;
// Set while the pager itself detaches objects, whose images must then stay.
int g_pager_busy = 0;
size_t g_paged_count = 0;
size_t g_cached_count = 0;
// The live blocks of each chunk of page file 1; a chunk goes back to the free stack at 0.
std::unordered_map<int64_t, uint32_t> g_link_chunks;

// Puts a slot that was taken but never written back on the list (nothing on disk changes).
void keep_free_slot(int64_t offset, size_t size) {
  try {
    g_free_slots[size].push_back(offset);
    ++g_free_slot_count;
  } catch (const std::bad_alloc&) {
  }
}

// A slot of *size bytes (a multiple of 8): a free one that fits, else one cut from the tail
// block. -1 when the file cannot grow.
int64_t take_image_slot(size_t* size) {
  size_t found = 0;
  const int64_t reused = page_file_take_slot(*size, &found);
  if (reused >= 0) {
    *size = found;
    return reused;
  }
  if (g_tail_offset < 0 || g_tail_left < *size) {
    const int64_t block = page_file_take_offset(kObjectImageFile, 1);
    if (block < 0) return -1;
    // What is left of the old tail stays unused: it is smaller than this image.
    g_tail_offset = block;
    g_tail_left = kImageBlockBytes;
  }
  const int64_t offset = g_tail_offset;
  g_tail_offset += static_cast<int64_t>(*size);
  g_tail_left -= *size;
  return offset;
}

void link_chunk_lost_block(int64_t chunk) {
  auto found = g_link_chunks.find(chunk);
  if (found == g_link_chunks.end()) return;
  if (--found->second == 0) {
    g_link_chunks.erase(found);
    page_file_free_offset(kDisplayLinkFile, chunk);
  }
}

// Frees a chain of blocks in memory that follows the even next words from first.
void free_block_chain(BlockHandle first) {
  BlockHandle block = first;
  for (int guard = 0; block != kNullBlock && block_is_valid(block) && guard < 1 << 20; ++guard) {
    auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
    const uint32_t next = page_block_fields(data).next;
    block_free(block);
    block = (next & 1) ? kNullBlock : static_cast<BlockHandle>(next);
  }
}

// The disk offsets of a chain in memory (their home words), in order.
std::vector<int64_t> homes_of_chain(BlockHandle first, uint32_t* first_slot) {
  std::vector<int64_t> homes;
  BlockHandle block = first;
  for (int guard = 0; block != kNullBlock && block_is_valid(block) && guard < 1 << 20; ++guard) {
    auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
    const PageBlockFields fields = page_block_fields(data);
    if (homes.empty() && first_slot) *first_slot = fields.slot;
    homes.push_back(home_of(block_owner(block)->flags));
    block_unlock(block);
    block = (fields.next & 1) ? kNullBlock : static_cast<BlockHandle>(fields.next);
  }
  return homes;
}

// A resident object's image held in the page heap goes back to naming its copy on disk.
void uncache_header(ObjectHeader* header) {
  if (header->image_state != kImageInBlock) return;
  const auto first = static_cast<BlockHandle>(header->where);
  const int64_t home = block_is_valid(first) ? home_of(block_owner(first)->flags) : -1;
  free_block_chain(first);
  --g_cached_count;
  header->image_state = header->slot_size == 0xFFFF ? kImageSeveralSlots : kImageOneSlot;
  header->where = static_cast<int32_t>(home);
}

// The same for a paged-out entry whose image is held in the page heap.
void uncache_entry(IdEntry* entry) {
  const auto first = static_cast<BlockHandle>(reinterpret_cast<uintptr_t>(entry->target));
  const int64_t home = block_is_valid(first) ? home_of(block_owner(first)->flags) : -1;
  free_block_chain(first);
  --g_cached_count;
  entry->target = reinterpret_cast<void*>(tagged_offset(kObjectImageFile, home));
  set_storage(entry, 2);
}

// Frees the space of an image on disk named by its blocks' offsets: one slot, or whole pages.
void free_disk_image(const std::vector<int64_t>& offsets, uint32_t first_slot) {
  if (offsets.size() == 1 && first_slot < kImageBlockBytes) {
    page_file_free_slot(offsets[0], first_slot);
    return;
  }
  for (int64_t offset : offsets)
    if (offset >= 0) page_file_free_offset(kObjectImageFile, offset);
}

// Everything a resident object's header says about its image is given up.
void free_header_image(ObjectHeader* header) {
  if (header->image_state == kImageInBlock) uncache_header(header);
  if (header->image_state == kImageOneSlot && header->where >= 0) {
    page_file_free_slot(header->where, static_cast<size_t>(header->slot_size) + kPageBlockHeaderBytes);
  } else if (header->image_state == kImageSeveralSlots) {
    for (int64_t offset = pager_pop_offset(header); offset >= 0; offset = pager_pop_offset(header))
      page_file_free_offset(kObjectImageFile, offset);
  }
  pager_release_offsets(header);
  header->image_state = kImageNone;
  header->slot_size = 0;
  header->where = -1;
}

// Reads one block of page file 0 into a new locked block of the page heap and checks it: its
// data, or null for a block that cannot be read, is damaged or is not owner's.
uint8_t* read_image_block(int64_t offset, uint64_t owner, PageBlockFields* fields) {
  // Most images are small: the header and the data usually come in one read.
  constexpr size_t kFirstRead = 512;
  uint8_t first[kFirstRead];
  const int64_t end = page_file_end(kObjectImageFile);
  if (offset < 0 || offset % 8 || offset + static_cast<int64_t>(kPageBlockHeaderBytes) > end) return nullptr;
  // The file may end before its last block does: the read takes what is there.
  PageFile* f = g_files[kObjectImageFile];
  int64_t read = -1;
  for (;;) {
    read = page_file_read_upto(f->handle, first, static_cast<size_t>(std::min<int64_t>(kFirstRead, end - offset)), offset);
    if (read >= 0 || !retry_after_failure(kRetryFileIo)) break;
  }
  if (read < static_cast<int64_t>(kPageBlockHeaderBytes)) return nullptr;
  const auto got = static_cast<size_t>(read);
  const uint8_t* head = first;
  const size_t length = get16(head);
  const uint32_t slot = get32(head + 8);
  if (length > kMaxPageBlockData || slot < length + kPageBlockHeaderBytes || slot > kImageBlockBytes ||
      offset + slot > end || get32(head + 12) != 0 || get64(head + 16) != owner)
    return nullptr;
  if (slot == kImageBlockBytes && offset % static_cast<int64_t>(kImageBlockBytes)) return nullptr;
  const BlockHandle block = block_alloc(g_page_heap, length + kPageBlockHeaderBytes);
  if (block == kNullBlock) return nullptr;
  auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
  const size_t have = std::min(got, length + kPageBlockHeaderBytes);
  std::memcpy(data - kPageBlockHeaderBytes, first, have);
  const size_t rest = length + kPageBlockHeaderBytes - have;
  *fields = page_block_fields(data);
  if ((rest && !page_file_read(kObjectImageFile, data - kPageBlockHeaderBytes + have, offset + static_cast<int64_t>(have), rest)) ||
      page_block_check(data, length) != fields->check) {
    block_free(block);
    return nullptr;
  }
  block_owner(block)->flags = home_word(offset);
  return data;
}

// An image's blocks, locked, with the bytes each holds.
struct LockedChain {
  std::vector<BlockHandle> blocks;
  std::vector<uint8_t*> data;
  std::vector<size_t> lengths;
  std::vector<int64_t> homes;
  uint32_t first_slot = 0;

  void unlock() {
    for (BlockHandle block : blocks) block_unlock(block);
  }
  void free() {
    for (BlockHandle block : blocks) block_free(block);
    blocks.clear();
  }
};

// The chain of an image on disk read into the page heap, each block linked to the next by its
// handle. 1, or 0 (nothing kept) when a block cannot be read or does not belong.
int read_disk_chain(int64_t offset, uint64_t owner, LockedChain* chain) {
  const int64_t most = page_file_end(kObjectImageFile) / static_cast<int64_t>(kImageBlockBytes) + 1;
  try {
    while (offset >= 0) {
      if (static_cast<int64_t>(chain->blocks.size()) >= most) break;
      PageBlockFields fields;
      uint8_t* data = read_image_block(offset, owner, &fields);
      if (!data) break;
      const BlockHandle block = block_of_data(data - kPageBlockHeaderBytes);
      if (!chain->blocks.empty()) {
        // The previous block now reaches this one in memory.
        PageBlockFields previous = page_block_fields(chain->data.back());
        previous.next = block;
        set_page_block_fields(chain->data.back(), previous);
      } else {
        chain->first_slot = fields.slot;
      }
      chain->blocks.push_back(block);
      chain->data.push_back(data);
      chain->lengths.push_back(fields.length);
      chain->homes.push_back(offset);
      if (fields.next == 0) return 1;
      if (!(fields.next & 1)) break;  // only offsets reach a file
      offset = offset_of_next(fields.next);
    }
  } catch (const std::bad_alloc&) {
  }
  chain->free();
  return 0;
}

// The chain of an image held in the page heap, locked. 1, or 0 for a broken chain.
int lock_memory_chain(BlockHandle first, LockedChain* chain) {
  try {
    for (BlockHandle block = first; block != kNullBlock;) {
      if (!block_is_valid(block) || block_heap(block) != g_page_heap || chain->blocks.size() > (1u << 20)) break;
      auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
      const PageBlockFields fields = page_block_fields(data);
      if (chain->blocks.empty()) chain->first_slot = fields.slot;
      chain->blocks.push_back(block);
      chain->data.push_back(data);
      chain->lengths.push_back(fields.length);
      chain->homes.push_back(home_of(block_owner(block)->flags));
      if (fields.next & 1) break;
      block = static_cast<BlockHandle>(fields.next);
      if (block == kNullBlock) return 1;
    }
  } catch (const std::bad_alloc&) {
  }
  chain->unlock();
  chain->blocks.clear();
  return 0;
}

// Writes the blocks of a new image to page file 0: whole pages at free or new offsets, the last
// smaller block into the object's old slot when it fits, else a free slot or a cut one. The old
// space is given up only once the new image is on disk. 1, or 0 when a write failed (what was
// taken goes back).
int commit_image(IdEntry* entry, ObjectHeader* header, const std::vector<uint8_t*>& blocks,
                 const std::vector<size_t>& lengths) {
  const size_t n = blocks.size();
  std::vector<int64_t> offsets(n, -1);
  std::vector<uint32_t> slots(n, 0);
  bool own_slot = false;
  auto give_back = [&] {
    for (size_t i = 0; i < n; ++i) {
      if (offsets[i] < 0) continue;
      if (slots[i] == kImageBlockBytes) page_file_free_offset(kObjectImageFile, offsets[i]);
      else if (!own_slot) keep_free_slot(offsets[i], slots[i]);
    }
  };
  for (size_t i = 0; i < n; ++i) {
    // An image of several blocks takes whole pages throughout, so that its offsets are pages.
    if (n > 1 || lengths[i] > kFullPageLimit) {
      offsets[i] = page_file_take_offset(kObjectImageFile, 1);
      slots[i] = kImageBlockBytes;
    } else {
      // The slot keeps the block's slack.
      size_t need = round8(kPageBlockHeaderBytes + std::max(lengths[i], page_block_size(blocks[i])));
      if (header->image_state == kImageOneSlot && header->where >= 0 &&
          static_cast<size_t>(header->slot_size) + kPageBlockHeaderBytes >= round8(kPageBlockHeaderBytes + lengths[i])) {
        offsets[i] = header->where;
        slots[i] = header->slot_size + static_cast<uint32_t>(kPageBlockHeaderBytes);
        own_slot = true;
      } else {
        offsets[i] = take_image_slot(&need);
        slots[i] = static_cast<uint32_t>(need);
      }
    }
    if (offsets[i] < 0) {
      give_back();
      return 0;
    }
  }
  const uint64_t owner = handle_word(entry);
  for (size_t i = 0; i < n; ++i) {
    PageBlockFields fields;
    fields.length = static_cast<uint16_t>(lengths[i]);
    fields.next = i + 1 < n ? next_word_of_offset(offsets[i + 1]) : 0;
    fields.slot = slots[i];
    fields.owner = owner;
    set_page_block_fields(blocks[i], fields);
    fields.check = page_block_check(blocks[i], lengths[i]);
    set_page_block_fields(blocks[i], fields);
  }
  // The last block first, so that every block on disk names one that is there.
  for (size_t i = n; i-- > 0;) {
    if (page_file_write(kObjectImageFile, page_block_header(blocks[i]), offsets[i], kPageBlockHeaderBytes + lengths[i]) < 0) {
      give_back();
      header->write_failed = 1;
      return 0;
    }
  }
  if (!own_slot) free_header_image(header);
  pager_release_offsets(header);
  if (n == 1 && slots[0] < kImageBlockBytes) {
    header->image_state = kImageOneSlot;
    header->slot_size = static_cast<uint16_t>(slots[0] - kPageBlockHeaderBytes);
  } else {
    // Whole pages: their offsets are the header's list.
    header->image_state = kImageSeveralSlots;
    header->slot_size = 0xFFFF;
    for (int64_t offset : offsets) pager_add_offset(header, offset);
  }
  if (n == 1) {
    g_paging_statistics.out_one_block++;
    g_paging_statistics.out_one_block_bytes += lengths[0];
  } else {
    g_paging_statistics.out_several_blocks++;
    for (size_t length : lengths) g_paging_statistics.out_several_blocks_bytes += length;
  }
  header->where = static_cast<int32_t>(offsets[0]);
  header->write_failed = 0;
  return 1;
}

// Files the object through a page serializer and writes the image to page file 0.
int write_image(PersistentObject* object, IdEntry* entry, ObjectHeader* header) {
  uncache_header(header);
  HandleTable* table = handle_table_of_id(entry);
  if (!table) return 0;
  PageSerializer image(table);
  const size_t old = header->image_state == kImageOneSlot ? header->slot_size : 0;
  image.chain().startWriting(old, old);
  if (writePageImage(object, &image) != StatusOk) return 0;
  return commit_image(entry, header, image.chain().blocks(), image.chain().lengths());
}

// The display link of an entity in its own unlocked block of page file 1's heap, in front of
// the image on disk. The block's handle, or kNullBlock.
BlockHandle write_link_block(IdEntry* entry, const ObjectHeader* header, const DisplayLink* link) {
  const size_t bytes = link_paged_size(link);
  if (bytes > kMaxLinkWords * 4 || bytes % 4) return kNullBlock;
  auto* data = static_cast<uint8_t*>(page_block_alloc(bytes, kDisplayLinkFile));
  if (!data) return kNullBlock;
  const auto* words = reinterpret_cast<const uint32_t*>(link);
  for (size_t i = 0; i < bytes / 4; ++i) put32(data + 4 * i, words[i]);
  PageBlockFields fields;
  fields.length = static_cast<uint16_t>(bytes);
  fields.next = next_word_of_offset(header->where);
  fields.slot = static_cast<uint32_t>(round8(bytes + kPageBlockHeaderBytes));
  fields.flags = kPageBlockLink;
  fields.owner = handle_word(entry);
  set_page_block_fields(data, fields);
  fields.check = page_block_check(data, bytes);
  set_page_block_fields(data, fields);
  const BlockHandle block = block_of_data(page_block_header(data));
  block_owner(block)->owner = entry;
  page_block_release(data);
  return block;
}

// Reads the chunk of page file 1 that holds the display link at offset and takes every link in
// it whose entry (in table) still names it into the page heap. 1 when the wanted entry's link
// came back, else 0 (nothing of it changed).
int read_link_chunk(IdEntry* wanted, HandleTable* table, int64_t offset) {
  const int64_t chunk = offset - offset % static_cast<int64_t>(kLinkChunkBytes);
  std::vector<uint8_t> bytes(kLinkChunkBytes);
  if (!page_file_read(kDisplayLinkFile, bytes.data(), chunk, kLinkChunkBytes)) return 0;
  MemoryHeap* staging = heap_create("page-in");
  if (!staging || !heap_set_segment_size(staging, 4 * kLinkChunkBytes)) {
    heap_destroy(staging);
    return 0;
  }
  int found = 0;
  for (size_t at = 0; at + kPageBlockHeaderBytes <= kLinkChunkBytes;) {
    const uint8_t* head = bytes.data() + at;
    const size_t length = get16(head);
    const uint32_t slot = get32(head + 8);
    if (length == 0 || slot < length + kPageBlockHeaderBytes || at + slot > kLinkChunkBytes) break;
    const uint16_t check = crc16_continue(crc16_continue(crc16_start_value(), head + 4, kPageBlockHeaderBytes - 4),
                                          head + kPageBlockHeaderBytes, length);
    const uint64_t owner = get64(head + 16);
    IdEntry* entry = check == get16(head + 2) && (get32(head + 12) & kPageBlockLink)
                         ? table->find(Handle64(static_cast<uint32_t>(owner >> 32), static_cast<uint32_t>(owner)))
                         : nullptr;
    const uintptr_t here = tagged_offset(kDisplayLinkFile, chunk + static_cast<int64_t>(at));
    if (entry && !(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == 2 &&
        reinterpret_cast<uintptr_t>(entry->target) == here) {
      const BlockHandle block = block_alloc(staging, length + kPageBlockHeaderBytes);
      if (block != kNullBlock) {
        std::memcpy(block_lock(block), head, length + kPageBlockHeaderBytes);
        block_unlock(block);
        block_owner(block)->owner = entry;
        entry->target = reinterpret_cast<void*>(static_cast<uintptr_t>(block));
        set_storage(entry, 3);
        link_chunk_lost_block(chunk);
        if (entry == wanted) found = 1;
      }
    }
    at += slot;
  }
  struct Mover {
    static int visit(void* page_heap, const SegmentInfo& info) {
      heap_move_segment(info.segment, static_cast<MemoryHeap*>(page_heap));
      return 1;
    }
  };
  heap_walk_segments(staging, Mover::visit, g_page_heap);
  heap_destroy(staging);
  return found;
}

// Reads the 16 KB chunk of page file 0 that holds the image at offset and takes every
// one-slot image in it whose entry (in table) still names it into the page heap, so that
// neighbours read back together cost one transfer. The chunk stays valid on disk. Blocks that
// fail their check or name another place are left where they are.
void read_image_chunk(HandleTable* table, int64_t offset) {
  const int64_t chunk = offset - offset % static_cast<int64_t>(kImageBlockBytes);
  PageFile* f = g_files[kObjectImageFile];
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(kImageBlockBytes);
  } catch (const std::bad_alloc&) {
    return;
  }
  int64_t read = -1;
  for (;;) {
    read = page_file_read_upto(f->handle, bytes.data(), kImageBlockBytes, chunk);
    if (read >= 0 || !retry_after_failure(kRetryFileIo)) break;
  }
  if (read < static_cast<int64_t>(kPageBlockHeaderBytes)) return;
  const auto got = static_cast<size_t>(read);
  for (size_t at = 0; at + kPageBlockHeaderBytes <= got;) {
    const uint8_t* head = bytes.data() + at;
    const size_t length = get16(head);
    const uint32_t slot = get32(head + 8);
    // A freed slot keeps its size word; the unused rest of a chunk is zero.
    if (slot < kPageBlockHeaderBytes || slot % 8 || at + slot > kImageBlockBytes) break;
    const bool whole = at + length + kPageBlockHeaderBytes <= got && slot >= length + kPageBlockHeaderBytes;
    if (whole && length && slot < kImageBlockBytes && get32(head + 4) == 0 && get32(head + 12) == 0) {
      const uint16_t check = crc16_continue(crc16_continue(crc16_start_value(), head + 4, kPageBlockHeaderBytes - 4),
                                            head + kPageBlockHeaderBytes, length);
      const uint64_t owner = get64(head + 16);
      IdEntry* entry = check == get16(head + 2)
                           ? table->find(Handle64(static_cast<uint32_t>(owner >> 32), static_cast<uint32_t>(owner)))
                           : nullptr;
      const int64_t here = chunk + static_cast<int64_t>(at);
      if (entry && !(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == 2 &&
          reinterpret_cast<uintptr_t>(entry->target) == tagged_offset(kObjectImageFile, here)) {
        const BlockHandle block = block_alloc(g_page_heap, length + kPageBlockHeaderBytes);
        if (block == kNullBlock) break;
        std::memcpy(block_lock(block), head, length + kPageBlockHeaderBytes);
        block_unlock(block);
        block_owner(block)->owner = entry;
        block_owner(block)->flags = home_word(here);
        entry->target = reinterpret_cast<void*>(static_cast<uintptr_t>(block));
        set_storage(entry, 3);
        ++g_cached_count;
      }
    }
    at += slot;
  }
}

// Frees the image on disk that starts at offset, as far as its blocks can be read and belong
// to owner (a damaged chain keeps the rest of its space rather than free another's).
void free_disk_chain(int64_t offset, uint64_t owner) {
  LockedChain chain;
  if (!read_disk_chain(offset, owner, &chain)) return;
  free_disk_image(chain.homes, chain.first_slot);
  chain.free();
}

// An object with in-memory observers is not paged: its image would have to carry addresses.
int has_transient_observers(PersistentObject* object) {
  const ObserverHolder* holder = object->observerHolder();
  if (!holder) return 0;
  for (int i = 0; i < holder->array().length(); ++i)
    if (!is_persistent_observer_word(holder->array().at(i))) return 1;
  return 0;
}

ObjectHeader* header_of_object(PersistentObject* object) {
  return object_heap_owns(object) ? object_header_of(object) : nullptr;
}

// The pager's page-out of one candidate: the bytes of the object heap freed.
size_t page_out_candidate(void* candidate, int) {
  auto* object = static_cast<PersistentObject*>(candidate);
  if (!object || !g_object_heap) return 0;
  const size_t before = heap_used_bytes(g_object_heap);
  if (!page_out_object(object, 1)) return 0;
  const size_t after = heap_used_bytes(g_object_heap);
  return before > after ? before - after : 1;
}

}  // namespace

int page_out_object(PersistentObject* object, int release) {
  if (!g_paging_enabled) {
    report_assertion("g_paging_enabled", __FILE__, __LINE__);
    return 0;
  }
  if (g_paging_disable_count > 0 || !object) return 0;
  IdEntry* entry = object->finalIdEntry();
  ObjectHeader* header = header_of_object(object);
  if (!header || !(object->flags() & kObjPageable) || !entry || !(entry->flags & kIdResident) ||
      entry->target != object->publicObject() || object->isOpen() || (entry->flags & kIdLocked) ||
      has_transient_observers(object))
    return 0;
  auto* entity = (object->flags() & kObjEntity) ? dynamic_cast<EntityImpl*>(object) : nullptr;
  const DisplayLink* link = entity ? entity->displayEntry() : nullptr;
  set_paging_disabled(1);
  int paged = 1;
  const int state = entry->flags & kIdStorageMask;
  // Storage state 1 on a resident entry: the object is unchanged since it was read from the
  // drawing file, whose record serves as its image. (An entity with a display link takes the
  // image path below, which keeps the link with the image.)
  if (state == 1 && header->image_state == kImageFromDrawing && header->where >= 0 && !link) {
    if (release) {
      const int32_t position = header->where;
      header->image_state = kImageNone;
      header->where = -1;
      const int busy = g_pager_busy;
      g_pager_busy = 1;
      object->detachIdEntry();
      g_pager_busy = busy;
      entry->target = reinterpret_cast<void*>(static_cast<intptr_t>(position));
      entry->flags = static_cast<uint16_t>((entry->flags & ~(kIdResident | kIdStorageMask)) | 1);
      object->publicObject()->deleteObject(1);
    }
    set_paging_disabled(0);
    return 1;
  }
  // Storage state 2 on a resident entry: its image from the last page-out is still valid.
  if (state != 2 || header->image_state == kImageNone) {
    paged = write_image(object, entry, header);
    set_storage(entry, paged ? 2 : 0);
  }
  if (paged && release) {
    BlockHandle link_block = kNullBlock;
    if (link) {
      // The link names the image on disk.
      uncache_header(header);
      link_block = write_link_block(entry, header, link);
      paged = link_block != kNullBlock;
    }
    if (paged) {
      void* target = nullptr;
      int new_state = 3;
      if (link_block != kNullBlock) {
        target = reinterpret_cast<void*>(static_cast<uintptr_t>(link_block));
        g_paging_statistics.out_with_link++;
      } else if (header->image_state == kImageInBlock) {
        const auto first = static_cast<BlockHandle>(header->where);
        block_owner(first)->owner = entry;
        target = reinterpret_cast<void*>(static_cast<uintptr_t>(first));
        g_paging_statistics.out_without_block++;
      } else {
        target = reinterpret_cast<void*>(tagged_offset(kObjectImageFile, header->where));
        new_state = 2;
      }
      // The image now belongs to the entry: the header that goes with the object names nothing.
      pager_release_offsets(header);
      header->image_state = kImageNone;
      header->where = -1;
      const int busy = g_pager_busy;
      g_pager_busy = 1;
      object->detachIdEntry();
      g_pager_busy = busy;
      entry->target = target;
      entry->flags = static_cast<uint16_t>((entry->flags & ~(kIdResident | kIdStorageMask)) | new_state);
      object->publicObject()->deleteObject(1);
      ++g_paged_count;
    }
  }
  set_paging_disabled(0);
  return paged;
}

Status page_in_object(IdEntry* entry, DbObjectFacade** out) {
  *out = nullptr;
  const int state = entry ? entry->flags & kIdStorageMask : 0;
  if (!entry || (entry->flags & kIdResident) || (state != 2 && state != 3)) {
    report_assertion("entry paged out to a page file or page block", __FILE__, __LINE__);
    return StatusPageInFailed;
  }
  HandleTable* table = handle_table_of_id(entry);
  if (!table || !g_page_heap) return StatusPageInFailed;
  const uint64_t owner = handle_word(entry);
  auto target = reinterpret_cast<uintptr_t>(entry->target);
  // A link on disk comes back into the page heap first, with its chunk's other links.
  if (state == 2 && (target & kTaggedLinkFile)) {
    if (!(target & kTaggedFileOffset) || !read_link_chunk(entry, table, static_cast<int64_t>(target >> 2)))
      return StatusPageInFailed;
    target = reinterpret_cast<uintptr_t>(entry->target);
  }
  uint16_t saved_flags = entry->flags;
  void* saved_target = entry->target;

  // The display link, when the image starts with one.
  BlockHandle link_block = kNullBlock;
  DisplayLink* link = nullptr;
  int64_t image_offset = -1;
  BlockHandle cached = kNullBlock;
  int read_from_chunk = 0;
  if ((entry->flags & kIdStorageMask) == 3) {
    const auto block = static_cast<BlockHandle>(target);
    if (!block_is_valid(block) || (block_heap(block) != g_page_heap && block_heap(block) != g_files[kDisplayLinkFile]->heap))
      return StatusPageInFailed;
    auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
    const PageBlockFields fields = page_block_fields(data);
    if (fields.flags & kPageBlockLink) {
      uint32_t words[kMaxLinkWords] = {};
      const size_t count = std::min<size_t>(fields.length / 4, kMaxLinkWords);
      for (size_t i = 0; i < count; ++i) words[i] = get32(data + 4 * i);
      block_unlock(block);
      if (fields.length < kShortLinkSize || !(fields.next & 1)) return StatusPageInFailed;
      if (copy_link_in(reinterpret_cast<const DisplayLink*>(words), &link) != StatusOk) return StatusOutOfMemory;
      link_block = block;
      image_offset = offset_of_next(fields.next);
    } else {
      block_unlock(block);
      cached = block;
    }
  } else {
    image_offset = static_cast<int64_t>(target >> 2);
    // A one-slot image comes in with its chunk's neighbours and is then read from memory.
    read_image_chunk(table, image_offset);
    if ((entry->flags & kIdStorageMask) == 3) {
      // From here on the image is in memory: a failure below leaves it there.
      cached = static_cast<BlockHandle>(reinterpret_cast<uintptr_t>(entry->target));
      read_from_chunk = 1;
      saved_flags = entry->flags;
      saved_target = entry->target;
    }
  }

  LockedChain chain;
  const int from_disk = cached == kNullBlock;
  if (from_disk ? !read_disk_chain(image_offset, owner, &chain) : !lock_memory_chain(cached, &chain)) {
    free_link(link);
    return StatusPageInFailed;
  }
  PageSerializer image(table);
  image.chain().startReading(chain.data, chain.lengths);
  // A page-in may run inside another one (an object that resolves another while it is read).
  const int busy = g_pager_busy;
  g_pager_busy = 1;
  const Status status = readPageImage(out, entry, &image);
  g_pager_busy = busy;
  chain.unlock();
  if (status != StatusOk) {
    if (from_disk) chain.free();
    free_link(link);
    entry->target = saved_target;
    entry->flags = saved_flags;
    return status;
  }
  PersistentObject* impl = (*out)->persistentImpl();
  ObjectHeader* header = header_of_object(impl);
  const BlockHandle first = chain.blocks.front();
  if (header) {
    // The image stays in the page heap, owned by the object's header, until it is paged down.
    const bool several = chain.blocks.size() > 1 || chain.first_slot >= kImageBlockBytes;
    header->image_state = kImageInBlock;
    header->where = static_cast<int32_t>(first);
    header->slot_size = several ? 0xFFFF : static_cast<uint16_t>(chain.first_slot - kPageBlockHeaderBytes);
    pager_release_offsets(header);
    if (several)
      for (int64_t home : chain.homes) pager_add_offset(header, home);
    block_owner(first)->owner = owner_of_header(header);
    if (from_disk) ++g_cached_count;
  } else {
    chain.free();
  }
  // The image stays valid until the object changes.
  set_storage(entry, header ? 2 : 0);
  if (link_block != kNullBlock) {
    auto* entity = (impl->flags() & kObjEntity) ? dynamic_cast<EntityImpl*>(impl) : nullptr;
    if (entity) entity->attachDisplayLink(link);
    else free_link(link);
    block_free(link_block);
    g_paging_statistics.in_with_link++;
  }
  if (!from_disk && !read_from_chunk) g_paging_statistics.in_no_block++;
  else if (chain.blocks.size() == 1) g_paging_statistics.in_one_block++;
  else g_paging_statistics.in_several_blocks++;
  if (g_paged_count) --g_paged_count;
  if (g_pager_hooks.release) g_pager_hooks.release(impl, 0);
  page_heap_down();
  return StatusOk;
}

void discard_paged_image(IdEntry* entry) {
  if (!entry || (entry->flags & kIdResident)) return;
  const int state = entry->flags & kIdStorageMask;
  const auto target = reinterpret_cast<uintptr_t>(entry->target);
  const uint64_t owner = handle_word(entry);
  if (state == 3) {
    const auto block = static_cast<BlockHandle>(target);
    if (block_is_valid(block)) {
      auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
      const PageBlockFields fields = page_block_fields(data);
      block_unlock(block);
      if (fields.flags & kPageBlockLink) {
        if (fields.next & 1) free_disk_chain(offset_of_next(fields.next), owner);
        block_free(block);
      } else {
        uint32_t first_slot = 0;
        const std::vector<int64_t> homes = homes_of_chain(block, &first_slot);
        free_block_chain(block);
        --g_cached_count;
        free_disk_image(homes, first_slot);
      }
    }
  } else if (state == 2 && (target & kTaggedFileOffset)) {
    const auto offset = static_cast<int64_t>(target >> 2);
    if (target & kTaggedLinkFile) {
      uint8_t bytes[kPageBlockHeaderBytes + kMaxLinkWords * 4];
      if (page_file_read(kDisplayLinkFile, bytes, offset, kPageBlockHeaderBytes) && get64(bytes + 16) == owner) {
        const uint32_t next = get32(bytes + 4);
        if (next & 1) free_disk_chain(offset_of_next(next), owner);
      }
      link_chunk_lost_block(offset - offset % static_cast<int64_t>(kLinkChunkBytes));
    } else {
      free_disk_chain(offset, owner);
    }
  }
  if (state == 2 || state == 3) {
    entry->target = nullptr;
    entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdResident);
    if (g_paged_count) --g_paged_count;
  }
}

size_t paged_image_count() { return g_paged_count; }
size_t cached_image_count() { return g_cached_count; }

size_t flush_page_segments(int file) {
  if (file != kDisplayLinkFile || !g_files[file]) return 0;
  MemoryHeap* heap = g_files[file]->heap;
  std::vector<MemorySegment*> segments;
  struct Collect {
    static int visit(void* out, const SegmentInfo& info) {
      if (info.blocks && !info.locked_blocks) static_cast<std::vector<MemorySegment*>*>(out)->push_back(info.segment);
      return 1;
    }
  };
  try {
    heap_walk_segments(heap, Collect::visit, &segments);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  size_t written = 0;
  std::vector<uint8_t> chunk(kLinkChunkBytes);
  for (MemorySegment* segment : segments) {
    std::vector<BlockHandle> handles(segment_blocks(segment, nullptr, 0));
    segment_blocks(segment, handles.data(), handles.size());
    // The blocks of a segment go into as many chunks as they need.
    for (size_t start = 0; start < handles.size();) {
      std::fill(chunk.begin(), chunk.end(), 0);
      std::vector<std::pair<BlockHandle, size_t>> placed;
      size_t at = 0;
      size_t i = start;
      for (; i < handles.size(); ++i) {
        const BlockHandle block = handles[i];
        auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
        const PageBlockFields fields = page_block_fields(data);
        const size_t slot = round8(kPageBlockHeaderBytes + fields.length);
        const bool fits = at + slot <= kLinkChunkBytes;
        if (fits && entry_of_owner(block_owner(block)->owner)) {
          std::memcpy(chunk.data() + at, data - kPageBlockHeaderBytes, kPageBlockHeaderBytes + fields.length);
          put32(chunk.data() + at + 8, static_cast<uint32_t>(slot));
          // The check value covers the slot word as it is on disk.
          put16(chunk.data() + at, fields.length);
          const uint16_t check = crc16_continue(
              crc16_continue(crc16_start_value(), chunk.data() + at + 4, kPageBlockHeaderBytes - 4), data, fields.length);
          put16(chunk.data() + at + 2, check);
          placed.emplace_back(block, at);
          at += slot;
        }
        block_unlock(block);
        if (!fits) break;
      }
      start = i;
      if (placed.empty()) {
        if (i < handles.size()) ++start;
        continue;
      }
      const int64_t offset = page_file_write(kDisplayLinkFile, chunk.data(), -1, kWholeBlock);
      if (offset < 0) return written;
      try {
        g_link_chunks[offset] = static_cast<uint32_t>(placed.size());
      } catch (const std::bad_alloc&) {
      }
      for (const auto& [block, position] : placed) {
        IdEntry* entry = entry_of_owner(block_owner(block)->owner);
        entry->target = reinterpret_cast<void*>(tagged_offset(kDisplayLinkFile, offset + static_cast<int64_t>(position)));
        set_storage(entry, 2);
        block_free(block);
      }
    }
    ++written;
  }
  return written;
}

void page_heap_down() {
  if (!g_page_heap || !g_files[kDisplayLinkFile]) return;
  MemoryHeap* links = g_files[kDisplayLinkFile]->heap;
  auto over = [&] { return heap_used_bytes(g_page_heap) + heap_used_bytes(links) > g_threshold; };
  if (!over()) return;
  struct Walk {
    std::vector<MemorySegment*> link_segments;
    std::vector<BlockHandle> loose_links;  // links in segments shared with images
    std::vector<BlockHandle> firsts;
    static int visit(void* context, const SegmentInfo& info) {
      auto* walk = static_cast<Walk*>(context);
      if (info.locked_blocks || !info.blocks) return 1;
      std::vector<BlockHandle> handles(info.blocks);
      segment_blocks(info.segment, handles.data(), handles.size());
      std::vector<BlockHandle> links;
      for (BlockHandle block : handles) {
        auto* data = static_cast<uint8_t*>(block_lock(block)) + kPageBlockHeaderBytes;
        const bool is_link = (page_block_fields(data).flags & kPageBlockLink) != 0;
        block_unlock(block);
        if (is_link) links.push_back(block);
        else if (block_owner(block)->owner) walk->firsts.push_back(block);
      }
      if (links.size() == handles.size()) walk->link_segments.push_back(info.segment);
      else walk->loose_links.insert(walk->loose_links.end(), links.begin(), links.end());
      return 1;
    }
  } walk;
  try {
    heap_walk_segments(g_page_heap, Walk::visit, &walk);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Images from page file 0 are still valid there: dropping them costs no write.
  for (BlockHandle first : walk.firsts) {
    if (heap_used_bytes(g_page_heap) <= g_threshold / 2) break;
    if (!block_is_valid(first)) continue;
    void* owner = block_owner(first)->owner;
    if (ObjectHeader* header = header_of_owner(owner)) uncache_header(header);
    else if (IdEntry* entry = entry_of_owner(owner)) uncache_entry(entry);
  }
  // Links read back from page file 1 lost their place there: they go back to its heap and out.
  size_t moved = 0;
  for (MemorySegment* segment : walk.link_segments) moved += heap_move_segment(segment, links) ? 1 : 0;
  // A link that shares its segment with images is copied over on its own.
  for (BlockHandle block : walk.loose_links) {
    IdEntry* entry = block_is_valid(block) ? entry_of_owner(block_owner(block)->owner) : nullptr;
    if (!entry) continue;
    const size_t size = block_size(block);
    const BlockHandle copy = block_alloc(links, size);
    if (copy == kNullBlock) break;
    std::memcpy(block_lock(copy), block_lock(block), size);
    block_unlock(copy);
    block_free(block);
    block_owner(copy)->owner = entry;
    entry->target = reinterpret_cast<void*>(static_cast<uintptr_t>(copy));
    ++moved;
  }
  if (moved || over()) flush_page_segments(kDisplayLinkFile);
}

namespace {

// The files are going away: every kept image goes with them.
void forget_all_images() {
  g_tail_offset = -1;
  g_tail_left = 0;
  g_pager_busy = 0;
  g_paged_count = 0;
  g_cached_count = 0;
  g_link_chunks.clear();
}

// An object that leaves its id for good gives its image up; one the pager detaches keeps it.
void hook_forget(PersistentObject* object) {
  pager_forget(object);
  if (g_pager_busy) return;
  if (ObjectHeader* header = header_of_object(object)) free_header_image(header);
}

}  // namespace

// ---- Paging on and off --------------------------------------------------------------------

void start_object_paging() {
  if (g_paging_started) return;
  g_paging_started = 1;
  module_heap();
  start_display_links(g_display_link_mode);
  const char* dir = private_work_dir();
  if (dir) {
    char base[4096];
    for (int index = 0; index < kPageFileIndexCount; ++index) {
      const int n = std::snprintf(base, sizeof base, "%s/pg%04d", dir, index);
      if (n < 0 || static_cast<size_t>(n) >= sizeof base - 2) break;
      if (page_files_open(base, 0)) break;
    }
  }
  if (g_paging_enabled) {
    g_pager_hooks.use = hook_use;
    g_pager_hooks.release = hook_release;
    g_pager_hooks.forget = hook_forget;
    g_pager_hooks.trim = hook_trim;
    g_pager_hooks.disable_count = hook_disable_count;
    set_pager_page_out(page_out_candidate);
  }
  set_paging_threshold(kDefaultThreshold);
  reset_paging_statistics();
  g_paging_disable_count = 0;
  // Objects not yet loaded come in through the same record reader as paged ones.
  start_object_records();
}

void stop_object_paging() {
  g_paging_disable_count = 0;
  page_files_closing();
  if (g_object_heap && heap_check(g_object_heap)) fatal_error_at_line(__FILE__, __LINE__);
  page_files_close();
  g_pager_hooks = PagerHooks();
  set_pager_page_out(nullptr);
  reset_object_records_state();
  end_display_links();
  g_paging_started = 0;
}

void set_paging_threshold(size_t limit) {
  // The page heaps may hold a quarter of the memory the manager may take, when it is capped.
  const size_t cap = set_object_memory_limit(0);
  set_object_memory_limit(cap);
  const size_t bound = cap ? cap / 4 : limit;
  g_threshold = std::max(kLowestThreshold, std::min(limit, bound));
  page_heap_down();
}

size_t paging_threshold() { return g_threshold; }

// ---- Statistics ---------------------------------------------------------------------------

void print_paging_statistics() {
  const PagingStatistics& s = g_paging_statistics;
  const uint64_t one = s.out_one_block ? s.out_one_block_bytes / s.out_one_block : 0;
  const uint64_t several = s.out_several_blocks ? s.out_several_blocks_bytes / s.out_several_blocks : 0;
  print_message("Paged out: %u with a display link, %u without an image block\n", s.out_with_link,
                s.out_without_block);
  print_message("Paged out in one block: %u (%llu bytes, %llu per object)\n", s.out_one_block,
                static_cast<unsigned long long>(s.out_one_block_bytes), static_cast<unsigned long long>(one));
  print_message("Paged out in several blocks: %u (%llu bytes, %llu per object)\n", s.out_several_blocks,
                static_cast<unsigned long long>(s.out_several_blocks_bytes),
                static_cast<unsigned long long>(several));
  print_message("Paged in: %u from no block, %u from one, %u from several, %u with a display link\n",
                s.in_no_block, s.in_one_block, s.in_several_blocks, s.in_with_link);
}

void reset_paging_statistics() { g_paging_statistics = PagingStatistics(); }

void reset_object_heap_state() {
  close_everything();
  if (g_pager_hooks.use == hook_use) {
    g_pager_hooks = PagerHooks();
    set_pager_page_out(nullptr);
  }
  if (g_object_heap && heap_block_count(g_object_heap) == 0) {
    heap_destroy(g_object_heap);
    g_object_heap = nullptr;
  }
  g_paging_disable_count = 0;
  g_minimum_waste = kDefaultMinimumWaste;
  g_threshold = kDefaultThreshold;
  g_object_heap_limit = 0;
  g_heap_floor = 0;
  g_page_out_pass = nullptr;
  g_paging_started = 0;
  reset_paging_statistics();
}
TR_REGISTER_STATE_RESET(reset_object_heap_state, kResetRankDataModel + 3)

}  // namespace tracery
