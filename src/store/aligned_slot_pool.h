#pragma once
// SlotPool: fixed-size slots whose addresses are multiples of a chosen alignment. Memory comes
// in blocks of up to 31 slots, each tracked by a 32-bit occupancy mask. Blocks with a free slot
// and full blocks sit on two lists; a block is given back as soon as its last slot is freed.
//
// The handle table keeps its id pages here, one page per slot, with the slot size equal to the
// alignment: the page that holds an id entry is then the entry's address with the low bits
// cleared, found without any lookup.
#include <cstddef>
#include <cstdint>

namespace tracery {

class SlotPool;

// One block of slots. The first slot is the first aligned address strictly above the block's
// memory, so each block spends up to one alignment on the way in.
struct SlotPoolBlock {
  SlotPool* pool;
  SlotPoolBlock* previous;  // in its list; null at the head
  SlotPoolBlock* next;
  void* memory;             // as allocated
  uintptr_t first_slot;
  int32_t slot_count;       // 1..31
  uint32_t occupancy;       // bit i: slot i is in use
};

// Where a pool's memory comes from: object memory by default. Both the block records and the
// blocks' memory go through the pair; the allocator may return null.
using SlotPoolAllocate = void* (*)(size_t size);
using SlotPoolRelease = void (*)(void* memory);

class SlotPool {
 public:
  // The most slots a block can track: the occupancy mask must still tell full from not full.
  static constexpr int32_t kMaxSlotsPerBlock = 31;

  // A number below 1 is taken as 1 and slots per block above 31 as 31; a shape whose blocks may
  // have room for more than 31 slots (an alignment well above the slot size) keeps only 31 of
  // them. The first of these faults is reported, once. Allocator null means object memory.
  SlotPool(int32_t alignment, int32_t slot_size, int32_t slots_per_block,
           SlotPoolAllocate allocate = nullptr, SlotPoolRelease release = nullptr);
  ~SlotPool();
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  // A free slot (the lowest free one of the most recently used open block), or null when no
  // memory for a new block could be had.
  void* allocate();
  // Gives back the slot that holds the address. An address in no block is reported through the
  // status-check report; a slot that is already free is reported as an assertion. Neither
  // changes anything.
  void free(void* address);
  // Releases every block of both lists.
  void clear();

  int32_t alignment() const { return alignment_; }
  int32_t slotSize() const { return slot_size_; }
  int32_t slotsPerBlock() const { return slots_per_block_; }
  SlotPoolBlock* openBlocks() const { return open_; }
  SlotPoolBlock* fullBlocks() const { return full_; }
  // Blocks held on both lists.
  int blockCount() const;

 private:
  SlotPoolBlock* newBlock();
  void unlink(SlotPoolBlock* block);
  void pushFront(SlotPoolBlock** list, SlotPoolBlock* block);
  void releaseBlock(SlotPoolBlock* block);
  SlotPoolBlock* blockOf(uintptr_t address) const;

  bool shape_reported_ = false;  // set before the numbers below: their checks report through it
  int32_t alignment_;
  int32_t slot_size_;
  int32_t slots_per_block_;
  SlotPoolBlock* open_ = nullptr;
  SlotPoolBlock* full_ = nullptr;
  SlotPoolAllocate allocate_;
  SlotPoolRelease release_;
};

}  // namespace tracery
