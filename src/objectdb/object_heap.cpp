#include "objectdb/object_heap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <unordered_map>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "foundation/base_services.h"
#include "api/facade.h"
#include "foundation/record_stream.h"
#include "objectdb/display_link.h"
#include "objectdb/id_entry.h"
#include "objectdb/object_records.h"
#include "objectdb/observers.h"
#include "objectdb/persistent_object.h"
#include "platform/object_memory.h"
#include "platform/page_file_service.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

MemoryHeap* g_object_heap = nullptr;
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
  int64_t position = -1;  // where the file descriptor stands; -1 unknown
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
size_t g_heap_limit = 0;
size_t g_heap_floor = 0;
int g_paging_started = 0;

PageFile* file_of(int file) {
  if (file != kObjectImageFile && file != kDisplayLinkFile) {
    report_assertion("file == 0 || file == 1", __FILE__, __LINE__);
    return nullptr;
  }
  return g_files[file];
}

size_t length_of(const PageFile* f, size_t length) { return length == kWholeBlock ? f->block_size : length; }

// Positions the descriptor, seeking only when the cached position differs.
int seek_to(PageFile* f, int64_t offset) {
  if (f->position == offset) return 1;
  if (file_seek(f->handle, offset, SEEK_SET) != offset) {
    f->position = -1;
    return 0;
  }
  f->position = offset;
  return 1;
}

int write_all(PageFile* f, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t done = file_write(f->handle, data, length);
    if (done <= 0) {
      f->position = -1;
      return 0;
    }
    f->position += done;
    data += done;
    length -= static_cast<size_t>(done);
  }
  return 1;
}

void close_file(int index) {
  PageFile* f = g_files[index];
  if (!f) return;
  if (f->handle >= 0) {
    file_close(f->handle);
    file_remove(f->name);
  }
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
    f->handle = file_open(f->name, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f->handle >= 0) break;
    // A name taken by another file is not retried: the caller picks another index.
    if (errno == EEXIST || !retry_after_failure(kRetryFileIo)) return 0;
  }
  // Other writers are kept out for as long as the file is open.
  if (file_lock(f->handle, LOCK_EX | LOCK_NB) != 0) {
    file_close(f->handle);
    file_remove(f->name);
    f->handle = -1;
    return 0;
  }
  f->position = 0;
  return 1;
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
  }
  if (bytes > kMaxBlockBytes - kObjectHeaderBytes) return nullptr;
  if (g_paging_enabled && g_heap_limit) {
    const size_t used = heap_used_bytes(g_object_heap);
    if (used + bytes > g_heap_limit && used > g_heap_floor) page_out_if_needed(bytes);
  }
  // The header is kept whether paging is on or not, so that memory taken before paging starts
  // is freed the same way as memory taken after.
  void* block = heap_alloc(bytes + kObjectHeaderBytes, g_object_heap);
  if (!block) return nullptr;
  auto* header = new (block) ObjectHeader();
  return header + 1;
}

ObjectHeader* object_header_of(void* memory) {
  return memory ? static_cast<ObjectHeader*>(memory) - 1 : nullptr;
}

void object_free(void* memory) {
  if (!memory) return;
  heap_free(object_header_of(memory));
}

void set_object_heap_limits(size_t limit, size_t floor) {
  g_heap_limit = limit;
  g_heap_floor = floor;
}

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
  if (!at_end) return -1;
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
    if (seek_to(f, offset) && write_all(f, static_cast<const uint8_t*>(data), length)) break;
    const int kind = errno == ENOSPC ? kRetryDiskFull : kRetryFileIo;
    if (!retry_after_failure(kind)) {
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
    if (seek_to(f, offset)) {
      auto* out = static_cast<uint8_t*>(data);
      size_t left = length;
      while (left > 0) {
        const ssize_t done = file_read(f->handle, out, left);
        if (done <= 0) break;
        f->position += done;
        out += done;
        left -= static_cast<size_t>(done);
      }
      if (left == 0) return 1;
      f->position = -1;
    }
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

// The handle of a locked page block from its data, with the file whose heap holds it.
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
  return kNullBlock;
}

// The block bytes that hold bytes of data.
size_t page_block_span(size_t bytes) {
  return bytes > kFullPageLimit ? kImageBlockBytes : bytes + kPageBlockHeaderBytes;
}

}  // namespace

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

PageBlockHeader* page_block_header(void* data) {
  return data ? reinterpret_cast<PageBlockHeader*>(static_cast<uint8_t*>(data) - kPageBlockHeaderBytes) : nullptr;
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

// ---- Paging objects out and in ------------------------------------------------------------

namespace {

// Where the still valid image of an entry lies in page file 0.
struct PagedImage {
  uint8_t state = kImageNone;   // kImageOneSlot or kImageSeveralSlots
  int64_t offset = -1;          // the slot, or the first block
  size_t slot_bytes = 0;        // one slot: its size with the block header
  size_t data_bytes = 0;        // the image's length
  std::vector<int64_t> blocks;  // several: every block, in order
};

std::unordered_map<const IdEntry*, PagedImage> g_images;
// The block that small slots are cut from: where the next slot starts and what is left.
int64_t g_tail_offset = -1;
size_t g_tail_left = 0;
// Set while the pager itself detaches objects, whose images must then stay.
int g_pager_busy = 0;

uintptr_t tagged_offset(int64_t offset) { return (static_cast<uintptr_t>(offset) << 2) | kTaggedFileOffset; }

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t owner_word(const IdEntry* entry) { return id_entry_handle(entry).lowWord(); }

// One block as it goes to the file: the header and the data.
int64_t write_image_block(const IdEntry* entry, const uint8_t* data, size_t length, int64_t offset,
                          std::vector<uint8_t>* scratch) {
  scratch->resize(kImageBlockHeaderBytes + length);
  uint8_t* p = scratch->data();
  put16(p, static_cast<uint16_t>(length));
  put16(p + 2, crc16_continue(crc16_start_value(), data, length));
  put32(p + 4, owner_word(entry));
  std::memcpy(p + kImageBlockHeaderBytes, data, length);
  return page_file_write(kObjectImageFile, p, offset, scratch->size());
}

// Reads one block back and checks it: the data are appended to out. 1, or 0 for a block that
// cannot be read or is not this entry's image.
int read_image_block(const IdEntry* entry, int64_t offset, size_t capacity, std::vector<uint8_t>* out) {
  uint8_t header[kImageBlockHeaderBytes];
  if (!page_file_read(kObjectImageFile, header, offset, sizeof header)) return 0;
  const size_t length = get16(header);
  if (length > capacity || get32(header + 4) != owner_word(entry)) return 0;
  const size_t start = out->size();
  out->resize(start + length);
  if (length && !page_file_read(kObjectImageFile, out->data() + start, offset + kImageBlockHeaderBytes, length))
    return 0;
  return crc16_continue(crc16_start_value(), out->data() + start, length) == get16(header + 2) ? 1 : 0;
}

// Puts a slot that was taken but never written back on the list (nothing on disk changes).
void keep_free_slot(int64_t offset, size_t size) {
  try {
    g_free_slots[size].push_back(offset);
    ++g_free_slot_count;
  } catch (const std::bad_alloc&) {
  }
}

// A slot of size bytes: a free one that fits, else one cut from the tail block. -1 when the
// file cannot grow.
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

void release_image(PagedImage& image) {
  if (image.state == kImageOneSlot) {
    page_file_free_slot(image.offset, image.slot_bytes);
  } else if (image.state == kImageSeveralSlots) {
    for (int64_t block : image.blocks) page_file_free_offset(kObjectImageFile, block);
  }
  image = PagedImage();
}

void forget_image(const IdEntry* entry) {
  auto found = g_images.find(entry);
  if (found == g_images.end()) return;
  release_image(found->second);
  g_images.erase(found);
}

// Writes an image of bytes for the entry: into its old slot when it fits, else into a new
// place; the old place is given up only once the new one holds the image. 1, or 0 when a
// write failed (the old image, if any, stays as it was).
int store_image(const IdEntry* entry, const uint8_t* data, size_t length, PagedImage* image) {
  std::vector<uint8_t> scratch;
  const size_t kPerBlock = kMaxPageBlockData;
  if (length <= kPerBlock) {
    const size_t need = length + kImageBlockHeaderBytes;
    if (image->state == kImageOneSlot && image->slot_bytes >= need) {
      if (write_image_block(entry, data, length, image->offset, &scratch) < 0) return 0;
      image->data_bytes = length;
      g_paging_statistics.out_one_block++;
      g_paging_statistics.out_one_block_bytes += length;
      return 1;
    }
    // A grown image keeps some slack so that it need not move again at its next growth.
    size_t size = need;
    if (image->state == kImageOneSlot) {
      const size_t percent = std::clamp<size_t>(1000 / std::max<size_t>(need, 1), 1, 10);
      size = std::min(need + need * percent / 100, kImageBlockBytes);
    }
    const int64_t offset = take_image_slot(&size);
    if (offset < 0) return 0;
    if (write_image_block(entry, data, length, offset, &scratch) < 0) {
      keep_free_slot(offset, size);
      return 0;
    }
    release_image(*image);
    image->state = kImageOneSlot;
    image->offset = offset;
    image->slot_bytes = size;
    image->data_bytes = length;
    g_paging_statistics.out_one_block++;
    g_paging_statistics.out_one_block_bytes += length;
    return 1;
  }
  std::vector<int64_t> blocks;
  for (size_t done = 0; done < length; done += kPerBlock) {
    const size_t piece = std::min(kPerBlock, length - done);
    const int64_t offset = write_image_block(entry, data + done, piece, -1, &scratch);
    if (offset < 0) {
      for (int64_t block : blocks) page_file_free_offset(kObjectImageFile, block);
      return 0;
    }
    try {
      blocks.push_back(offset);
    } catch (const std::bad_alloc&) {
      page_file_free_offset(kObjectImageFile, offset);
      for (int64_t block : blocks) page_file_free_offset(kObjectImageFile, block);
      return 0;
    }
  }
  release_image(*image);
  image->state = kImageSeveralSlots;
  image->offset = blocks.front();
  image->blocks = std::move(blocks);
  image->data_bytes = length;
  g_paging_statistics.out_several_blocks++;
  g_paging_statistics.out_several_blocks_bytes += length;
  return 1;
}

// An object with in-memory observers is not paged: its image would have to carry addresses.
int has_transient_observers(PersistentObject* object) {
  const ObserverHolder* holder = object->observerHolder();
  if (!holder) return 0;
  for (int i = 0; i < holder->array().length(); ++i)
    if (!is_persistent_observer_word(holder->array().at(i))) return 1;
  return 0;
}

// The pager's page-out of one candidate: the bytes freed, roughly the image's size.
size_t page_out_candidate(void* candidate, int) {
  auto* object = static_cast<PersistentObject*>(candidate);
  IdEntry* entry = object ? object->finalIdEntry() : nullptr;
  if (!entry || !page_out_object(object, 1)) return 0;
  auto found = g_images.find(entry);
  return found == g_images.end() ? 1 : std::max<size_t>(found->second.data_bytes, 1);
}

}  // namespace

int page_out_object(PersistentObject* object, int release) {
  if (!g_paging_enabled) {
    report_assertion("g_paging_enabled", __FILE__, __LINE__);
    return 0;
  }
  if (g_paging_disable_count > 0 || !object) return 0;
  IdEntry* entry = object->finalIdEntry();
  if (!(object->flags() & kObjPageable) || !entry || !(entry->flags & kIdResident) ||
      entry->target != object->publicObject() || object->isOpen() || (entry->flags & kIdLocked) ||
      has_transient_observers(object))
    return 0;
  set_paging_disabled(1);
  int paged = 1;
  const int state = entry->flags & kIdStorageMask;
  auto found = g_images.find(entry);
  // An entry whose storage state is 2 still has its image from the last page-in: nothing
  // changed since, so nothing is written.
  if (state != 2 || found == g_images.end()) {
    HandleMemorySerializer image(kSerializerKindPageFile, handle_table_of_id(entry));
    paged = image.filingContext() && writePageImage(object, &image) == StatusOk;
    if (paged) {
      try {
        PagedImage& kept = g_images[entry];
        paged = store_image(entry, image.buffer().data(), static_cast<size_t>(image.buffer().length()), &kept);
        if (!paged && kept.state == kImageNone) g_images.erase(entry);
      } catch (const std::bad_alloc&) {
        paged = 0;
      }
    }
    if (paged) entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | 2);
  }
  if (paged && release) {
    const int64_t first = g_images[entry].offset;
    g_pager_busy = 1;
    object->detachIdEntry();
    g_pager_busy = 0;
    entry->flags = static_cast<uint16_t>((entry->flags & ~(kIdResident | kIdStorageMask)) | 2);
    entry->target = reinterpret_cast<void*>(tagged_offset(first));
    object->publicObject()->deleteObject(1);
  }
  set_paging_disabled(0);
  return paged;
}

Status page_in_object(IdEntry* entry, DbObjectFacade** out) {
  *out = nullptr;
  if (!entry || (entry->flags & kIdResident) || (entry->flags & kIdStorageMask) != 2) {
    report_assertion("entry paged out to a page file", __FILE__, __LINE__);
    return StatusPageInFailed;
  }
  auto found = g_images.find(entry);
  // The entry's offset must name the image kept for it; nothing else read from the entry or the
  // file is trusted.
  if (found == g_images.end() || reinterpret_cast<uintptr_t>(entry->target) != tagged_offset(found->second.offset))
    return StatusPageInFailed;
  const PagedImage& image = found->second;
  std::vector<uint8_t> bytes;
  int read = 1;
  if (image.state == kImageOneSlot) {
    read = read_image_block(entry, image.offset, image.slot_bytes - kImageBlockHeaderBytes, &bytes);
  } else {
    for (int64_t block : image.blocks) read = read && read_image_block(entry, block, kMaxPageBlockData, &bytes);
  }
  if (!read || bytes.size() != image.data_bytes) return StatusPageInFailed;
  HandleMemorySerializer serializer(kSerializerKindPageFile, handle_table_of_id(entry));
  if (!serializer.filingContext()) return StatusOutOfMemory;
  serializer.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  serializer.rewind();
  const void* target = entry->target;
  const uint16_t flags = entry->flags;
  g_pager_busy = 1;
  const Status status = readPageImage(out, entry, &serializer);
  g_pager_busy = 0;
  if (status != StatusOk) {
    entry->target = const_cast<void*>(target);
    entry->flags = flags;
    return status;
  }
  // The image stays valid until the object changes.
  entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | 2);
  if (image.state == kImageOneSlot) {
    g_paging_statistics.in_one_block++;
  } else {
    g_paging_statistics.in_several_blocks++;
  }
  PersistentObject* impl = (*out)->persistentImpl();
  if (impl && g_pager_hooks.release) g_pager_hooks.release(impl, 0);
  return StatusOk;
}

void discard_paged_image(IdEntry* entry) {
  if (!entry) return;
  forget_image(entry);
  if (!(entry->flags & kIdResident)) {
    entry->target = nullptr;
    entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdResident);
  }
}

size_t paged_image_count() { return g_images.size(); }

namespace {

// The files are going away: every kept image goes with them.
void forget_all_images() {
  g_images.clear();
  g_tail_offset = -1;
  g_tail_left = 0;
  g_pager_busy = 0;
}

}  // namespace

namespace {

// An object that leaves its id for good gives its image up; one the pager detaches keeps it.
void hook_forget(PersistentObject* object) {
  pager_forget(object);
  if (!g_pager_busy) forget_image(object->finalIdEntry());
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
  g_heap_limit = 0;
  g_heap_floor = 0;
  g_paging_started = 0;
  reset_paging_statistics();
}
TR_REGISTER_STATE_RESET(reset_object_heap_state, kResetRankDataModel + 3)

}  // namespace tracery
