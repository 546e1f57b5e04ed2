#include "store/aligned_slot_pool.h"

#include <initializer_list>
#include <new>

#include "foundation/base_services.h"
#include "platform/runtime_objects.h"

namespace tracery {

namespace {

// A number below 1 is taken as 1; the first fault of a shape is reported (once a construction).
int32_t at_least_one(int32_t value, const char* expr, int line, bool* reported) {
  if (value >= 1) return value;
  if (!*reported) report_assertion(expr, __FILE__, line);
  *reported = true;
  return 1;
}

uint32_t full_mask(int32_t slot_count) { return (uint32_t{1} << slot_count) - 1; }

}  // namespace

SlotPool::SlotPool(int32_t alignment, int32_t slot_size, int32_t slots_per_block,
                   SlotPoolAllocate allocate, SlotPoolRelease release)
    : alignment_(at_least_one(alignment, "alignment >= 1", __LINE__, &shape_reported_)),
      slot_size_(at_least_one(slot_size, "slot_size >= 1", __LINE__, &shape_reported_)),
      slots_per_block_(at_least_one(slots_per_block, "slots_per_block >= 1", __LINE__, &shape_reported_)),
      allocate_(allocate ? allocate : object_new),
      release_(release ? release : object_delete) {
  if (slots_per_block_ > kMaxSlotsPerBlock) {
    if (!shape_reported_) report_assertion("slots_per_block <= kMaxSlotsPerBlock", __FILE__, __LINE__);
    shape_reported_ = true;
    slots_per_block_ = kMaxSlotsPerBlock;
  }
  // A block skips between 1 and alignment bytes to its first slot, and the bytes it does not
  // skip may hold further slots. Whether they outgrow the mask depends on where the allocator
  // puts the memory, so the shape that allows it is reported here, once, and not by whichever
  // block happens to get such an address.
  const int64_t most_slots = int64_t{slots_per_block_} + (int64_t{alignment_} - 1) / slot_size_;
  if (most_slots > kMaxSlotsPerBlock) {
    if (!shape_reported_) report_assertion("slot count <= kMaxSlotsPerBlock", __FILE__, __LINE__);
    shape_reported_ = true;
  }
}

SlotPool::~SlotPool() { clear(); }

int SlotPool::blockCount() const {
  int count = 0;
  for (SlotPoolBlock* b = open_; b; b = b->next) ++count;
  for (SlotPoolBlock* b = full_; b; b = b->next) ++count;
  return count;
}

SlotPoolBlock* SlotPool::newBlock() {
  void* record = allocate_(sizeof(SlotPoolBlock));
  if (!record) return nullptr;
  const size_t size = static_cast<size_t>(slots_per_block_) * static_cast<size_t>(slot_size_) +
                      static_cast<size_t>(alignment_);
  void* memory = allocate_(size);
  if (!memory) {
    release_(record);
    return nullptr;
  }
  auto* block = new (record) SlotPoolBlock{};
  block->pool = this;
  block->memory = memory;
  const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t alignment = static_cast<uintptr_t>(alignment_);
  // Strictly above the memory's address: an address that is already aligned skips a whole
  // alignment, so at most alignment bytes are skipped.
  block->first_slot = (address / alignment + 1) * alignment;
  size_t count = (address + size - block->first_slot) / static_cast<size_t>(slot_size_);
  // A large alignment over small slots leaves room for more slots than the mask can track: the
  // constructor has reported the shape, the room beyond the mask stays unused.
  if (count > static_cast<size_t>(kMaxSlotsPerBlock)) count = kMaxSlotsPerBlock;
  block->slot_count = static_cast<int32_t>(count);
  block->occupancy = 0;
  pushFront(&open_, block);
  return block;
}

void SlotPool::unlink(SlotPoolBlock* block) {
  if (block->previous) {
    block->previous->next = block->next;
  } else if (open_ == block) {
    open_ = block->next;
  } else if (full_ == block) {
    full_ = block->next;
  }
  if (block->next) block->next->previous = block->previous;
  block->previous = nullptr;
  block->next = nullptr;
}

void SlotPool::pushFront(SlotPoolBlock** list, SlotPoolBlock* block) {
  block->previous = nullptr;
  block->next = *list;
  if (*list) (*list)->previous = block;
  *list = block;
}

void SlotPool::releaseBlock(SlotPoolBlock* block) {
  release_(block->memory);
  block->~SlotPoolBlock();
  release_(block);
}

void* SlotPool::allocate() {
  SlotPoolBlock* block = open_ ? open_ : newBlock();
  if (!block) return nullptr;
  const uint32_t all = full_mask(block->slot_count);
  const uint32_t free_slots = ~block->occupancy & all;
  if (!free_slots) {
    check_call_result("open block has a free slot", __FILE__, __LINE__, "no free slot");
    return nullptr;
  }
  const int index = __builtin_ctz(free_slots);
  block->occupancy |= uint32_t{1} << index;
  if (block->occupancy == all) {
    TR_ASSERT(block == open_);
    TR_ASSERT(!block->previous);
    unlink(block);
    pushFront(&full_, block);
  }
  return reinterpret_cast<void*>(block->first_slot +
                                 static_cast<uintptr_t>(index) * static_cast<uintptr_t>(slot_size_));
}

SlotPoolBlock* SlotPool::blockOf(uintptr_t address) const {
  for (SlotPoolBlock* list : {open_, full_}) {
    for (SlotPoolBlock* b = list; b; b = b->next) {
      const uintptr_t last = b->first_slot + static_cast<uintptr_t>(b->slot_count - 1) *
                                                 static_cast<uintptr_t>(slot_size_);
      if (address >= b->first_slot && address <= last) return b;
    }
  }
  return nullptr;
}

void SlotPool::free(void* address) {
  const uintptr_t where = reinterpret_cast<uintptr_t>(address);
  SlotPoolBlock* block = blockOf(where);
  if (!block) {
    check_call_result("SlotPool::free(address)", __FILE__, __LINE__, "address in no block");
    return;
  }
  const uintptr_t index = (where - block->first_slot) / static_cast<uintptr_t>(slot_size_);
  const uint32_t bit = uint32_t{1} << index;
  if (!(block->occupancy & bit)) {
    report_assertion("slot in use", __FILE__, __LINE__);
    return;
  }
  block->occupancy &= ~bit;
  if (block->occupancy == 0) {
    unlink(block);
    releaseBlock(block);
  } else if (block != open_) {
    // The most recently freed block is used first.
    unlink(block);
    pushFront(&open_, block);
  }
}

void SlotPool::clear() {
  for (SlotPoolBlock** list : {&open_, &full_}) {
    while (SlotPoolBlock* block = *list) {
      *list = block->next;
      releaseBlock(block);
    }
  }
}

}  // namespace tracery
