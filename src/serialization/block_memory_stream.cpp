/*
 * Stores a growing stream of bits, most significant bit first, in fixed-size blocks held in a
 * list, or passes it through blocks that a provider hands out one at a time. Writes and reads
 * share one position, made of block, byte and bit, and call ensureWriteRoom or ensureReadRoom
 * before touching a block; these two move on to the next block only when another byte is needed.
 * Writing also pushes the end forward, and reads and seeks on own blocks are checked against that
 * end. The first failure inside a transfer stays in status_ and turns later transfers away until
 * the stream is cleared.
 */
#include "serialization/block_memory_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/base_services.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"

namespace tracery {

// Makes block allocation fail on demand: negative means no limit, and a positive number counts
// down with each block. With 2, two blocks are given and each request after them gets null until
// the value is set again.
int g_block_allocations_before_failure = -1;

void reset_block_memory_stream_state() { g_block_allocations_before_failure = -1; }
TR_REGISTER_STATE_RESET(reset_block_memory_stream_state, kResetRankDataModel)

namespace {

// The most bytes fillFrom moves through its buffer at a time.
constexpr int32_t kFillPiece = 512;

// A new block of size bytes; null when out of memory. Blocks to be written into are
// zero-filled, so that bits nobody wrote are defined.
uint8_t* new_block(int32_t size, bool zeroed = true) {
  if (g_block_allocations_before_failure == 0) return nullptr;
  if (g_block_allocations_before_failure > 0) --g_block_allocations_before_failure;
  auto* block = static_cast<uint8_t*>(object_new(static_cast<size_t>(size)));
  if (block && zeroed) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

// The top count bits of a byte (count 0..8).
constexpr uint8_t top_bits(int count) { return static_cast<uint8_t>(0xFF00u >> count); }

}  // namespace

BlockMemoryStream::BlockMemoryStream(BlockProvider* provider, int32_t block_size, int32_t block_count)
    : growStep_(block_count), provider_(provider) {
  if (block_count <= 0) {
    report_assertion("block_count > 0", __FILE__, __LINE__);
    growStep_ = 1;
  }
  // With a provider no block is fetched yet: block_ stays null, so the first write or read asks
  // for one.
  if (provider_) return;
  blockSize_ = block_size;
  if (block_size <= 0) {
    report_assertion("block_size > 0", __FILE__, __LINE__);
    blockSize_ = kBlockMemoryBlockSize;
  }
  if (!reserveEntries(growStep_)) {
    status_ = StatusOutOfMemory;
    return;
  }
  entryCount_ = growStep_;
  for (int32_t i = 0; i < growStep_; ++i) {
    entries_[i] = new_block(blockSize_);
    if (!entries_[i]) {
      // Must run while entryCount_ still covers the whole list, or the blocks allocated before the
      // failure would be lost. The entries not reached yet are null from reserveEntries.
      freeBlocks();
      entryCount_ = 1;  // the list keeps one (empty) entry
      status_ = StatusOutOfMemory;
      return;
    }
  }
  block_ = entries_[0];
}

BlockMemoryStream::~BlockMemoryStream() {
  freeBlocks();
  mem_free(entries_);
}

// Empties the entries but keeps the list and its count, so the caller decides what becomes of
// those.
void BlockMemoryStream::freeBlocks() {
  endBorrowing();
  for (int32_t i = 0; i < entryCount_; ++i) {
    object_delete(entries_[i]);
    entries_[i] = nullptr;
  }
  block_ = nullptr;
  shortIndex_ = -1;
}

// Makes the list at least n entries long, with null in the new ones; it never shortens it. On
// failure the old list and both counts stay as they were.
bool BlockMemoryStream::reserveEntries(int32_t n) {
  if (n <= entryCapacity_) {
    if (n > entryCount_) {
      std::fill(entries_ + entryCount_, entries_ + n, nullptr);
      entryCount_ = n;
    }
    return true;
  }
  // Doubling keeps repeated growth cheap: from capacity 4, asking for 5 gives 8, while asking for
  // 20 gives 20. Near INT32_MAX the doubling would overflow, so exactly n is taken.
  const int32_t capacity = std::max(n, entryCapacity_ < INT32_MAX / 2 ? entryCapacity_ * 2 : n);
  auto* grown = static_cast<uint8_t**>(mem_realloc(entries_, sizeof(uint8_t*) * static_cast<size_t>(capacity)));
  if (!grown) return false;
  entries_ = grown;
  std::fill(entries_ + entryCount_, entries_ + capacity, nullptr);
  entryCapacity_ = capacity;
  entryCount_ = n;
  return true;
}

// The first entry is kept even when it is null, because seek(0, 0) reads entries_[0].
void BlockMemoryStream::dropTrailingEmpty() {
  while (entryCount_ > 1 && !entries_[entryCount_ - 1]) --entryCount_;
}

// Gaps before the last block count, empty entries behind it do not: block, null, block, null gives
// 3.
int32_t BlockMemoryStream::blockCount() const {
  int32_t n = entryCount_;
  while (n > 0 && !entries_[n - 1]) --n;
  return n;
}

const uint8_t* BlockMemoryStream::blockAt(int32_t index) const {
  return index >= 0 && index < entryCount_ ? entries_[index] : nullptr;
}

// Out of memory is final here: no later status replaces it, and clearSlowly leaves it too. The
// result is the status now held, which can differ from the one passed in.
Status BlockMemoryStream::setStatus(Status status) {
  if (status_ != StatusOutOfMemory) status_ = status;
  return status_;
}

// Fills growStep_ entries from index on, leaving blocks that are already there. With a step of 4
// and four full blocks, index 4 extends the list to 8 and allocates entries 4 to 7. If one
// allocation fails, the blocks made so far stay in the list and are freed with it.
Status BlockMemoryStream::allocateBlocksAt(int32_t index) {
  if (index > INT32_MAX - growStep_ || !reserveEntries(std::max(entryCount_, index + growStep_)))
    return setStatus(StatusOutOfMemory);
  for (int32_t i = index; i < index + growStep_; ++i) {
    if (entries_[i]) continue;
    entries_[i] = new_block(blockSize_);
    if (!entries_[i]) return setStatus(StatusOutOfMemory);
  }
  block_ = entries_[index];
  return StatusOk;
}

// After StatusOk, block_ has a writable byte at byteInBlock_. A full block stays current until the
// next byte is wanted, so a write that just fills it allocates nothing. bitOffset_ is left alone,
// and callers fetch their pointer anew because block_ may have changed.
Status BlockMemoryStream::ensureWriteRoom() {
  if (ownFirstBlock_) {
    // Borrowed bytes are only read.
    report_assertion("writing into borrowed bytes", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  if (block_ && byteInBlock_ < currentCapacity()) return StatusOk;
  if (provider_) {
    // The finished block's size is added before blockSize_ is replaced, since the provider may
    // give each block a different size.
    blockStart_ += blockSize_;
    byteInBlock_ = 0;
    uint8_t* next = block_;
    int32_t size = blockSize_;
    if (setStatus(provider_->nextWriteBlock(&next, &size)) != StatusOk) return status_;
    // A provider that reports success without a usable block counts as out of memory. One that
    // leaves next and size untouched hands the same block out again.
    if (!next || size <= 0) return setStatus(StatusOutOfMemory);
    block_ = next;
    blockSize_ = size;
    return StatusOk;
  }
  if (!block_) {
    // An entry without a block (a seek to the end on a block boundary, or a block a trim
    // dropped): it gets its block where it is.
    if (byteInBlock_ != 0) {
      report_assertion("byteInBlock_ == 0", __FILE__, __LINE__);
      return setStatus(StatusInvalidInput);
    }
    return allocateBlocksAt(blockIndex_);
  }
  if (blockIndex_ == shortIndex_) {
    // A trimmed stream ends with a short block; the blocks that would follow it do not line up.
    report_assertion("writing past a trimmed stream's end", __FILE__, __LINE__);
    return setStatus(StatusInvalidInput);
  }
  // The next block would end at blockStart_ + 2 * blockSize_, and byte positions are int32_t.
  if (blockStart_ > INT32_MAX - 2 * blockSize_) return setStatus(StatusOutOfMemory);
  ++blockIndex_;
  blockStart_ += blockSize_;
  byteInBlock_ = 0;
  // After a seek back or a clear the next block may exist already; it is reused with its old bytes
  // still in it.
  block_ = blockIndex_ < entryCount_ ? entries_[blockIndex_] : nullptr;
  if (block_) return StatusOk;
  return allocateBlocksAt(blockIndex_);
}

// Counterpart of ensureWriteRoom that never allocates own blocks. It knows only where blocks end,
// not where the data ends; readBits checks that beforehand.
Status BlockMemoryStream::ensureReadRoom() {
  if (block_ && byteInBlock_ < currentCapacity()) return StatusOk;
  if (provider_) {
    blockStart_ += blockSize_;
    byteInBlock_ = 0;
    uint8_t* next = block_;
    int32_t size = blockSize_;
    if (setStatus(provider_->nextReadBlock(&next, &size)) != StatusOk) return status_;
    if (!next || size <= 0) return setStatus(StatusOutOfRange151);
    block_ = next;
    blockSize_ = size;
    return StatusOk;
  }
  if (!block_ || blockIndex_ + 1 >= entryCount_ || !entries_[blockIndex_ + 1])
    return setStatus(StatusOutOfRange151);
  ++blockIndex_;
  blockStart_ += blockSize_;
  byteInBlock_ = 0;
  block_ = entries_[blockIndex_];
  return StatusOk;
}

// Moves the end only forward, comparing bytes first and bits on a tie, so overwriting the middle
// keeps the length. With the end at byte 10 bit 3, position 10/5 moves it and 9/7 does not.
void BlockMemoryStream::advanceEnd() {
  const int32_t position = bytePosition();
  if (position > endBytes_ || (position == endBytes_ && bitOffset_ > endBits_)) {
    endBytes_ = position;
    endBits_ = bitOffset_;
  }
}

// Writes the top count bits of value, 1 to 8 of them, and keeps the neighbouring bits. At bit 6,
// five bits of 0xB0 (10110) split: 10 fills the current byte, then 0xB0 << 2 puts 110 on top of
// the next, leaving bitOffset_ at 3.
Status BlockMemoryStream::putBits(uint8_t value, int count) {
  if (ensureWriteRoom() != StatusOk) return status_;
  uint8_t* at = block_ + byteInBlock_;
  const int room = 8 - bitOffset_;
  // A count equal to room takes the path below, so bitOffset_ wraps to 0 and never becomes 8.
  if (count < room) {
    const uint8_t mask = static_cast<uint8_t>(top_bits(count) >> bitOffset_);
    *at = static_cast<uint8_t>((*at & ~mask) | ((value >> bitOffset_) & mask));
    bitOffset_ += count;
    return StatusOk;
  }
  const uint8_t mask = static_cast<uint8_t>(0xFF >> bitOffset_);
  *at = static_cast<uint8_t>((*at & ~mask) | (value >> bitOffset_));
  ++byteInBlock_;
  bitOffset_ = 0;
  const int rest = count - room;
  if (rest == 0) return StatusOk;
  // The rest may fall into a new block. If none can be had, the first part stays written and the
  // position stays behind it.
  if (ensureWriteRoom() != StatusOk) return status_;
  at = block_ + byteInBlock_;
  const uint8_t low_mask = top_bits(rest);
  *at = static_cast<uint8_t>((*at & ~low_mask) | (static_cast<uint8_t>(value << room) & low_mask));
  bitOffset_ = rest;
  return StatusOk;
}

// Mirror of putBits: the bits arrive at the top of *value with zeros below. At bit 6 of 0x02 0xC0,
// five bits give 0x80, then 0x30 from the second byte, together 0xB0. When the second byte cannot
// be reached, *value is not set.
Status BlockMemoryStream::getBits(uint8_t* value, int count) {
  if (ensureReadRoom() != StatusOk) return status_;
  const uint8_t* at = block_ + byteInBlock_;
  const int room = 8 - bitOffset_;
  uint8_t bits = static_cast<uint8_t>(*at << bitOffset_);
  if (count < room) {
    *value = bits & top_bits(count);
    bitOffset_ += count;
    return StatusOk;
  }
  ++byteInBlock_;
  bitOffset_ = 0;
  const int rest = count - room;
  if (rest > 0) {
    if (ensureReadRoom() != StatusOk) return status_;
    bits |= static_cast<uint8_t>((block_[byteInBlock_] >> room) & (top_bits(rest) >> room));
    bitOffset_ = rest;
  }
  *value = bits;
  return StatusOk;
}

// Takes bits from the top of each byte, so 25 bits are three whole bytes and the top bit of a
// fourth. Bad arguments are returned as an error without being stored in status_.
Status BlockMemoryStream::writeBits(const void* data, int32_t bit_count) {
  if (status_ != StatusOk) return status_;
  if (bit_count <= 0) {
    if (bit_count < 0) report_assertion("bit_count >= 0", __FILE__, __LINE__);
    return bit_count < 0 ? StatusInvalidInput : StatusOk;
  }
  if (!data) {
    report_assertion("data", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t whole = bit_count >> 3;
  const int tail = bit_count & 7;
  // Stays valid for the whole loop, since moving by whole bytes never changes bitOffset_.
  const int shift = bitOffset_;
  while (whole > 0) {
    if (ensureWriteRoom() != StatusOk) break;
    uint8_t* at = block_ + byteInBlock_;
    if (shift == 0) {
      // At a byte position whole bytes are copied as they are.
      const int32_t n = std::min(whole, currentCapacity() - byteInBlock_);
      std::memcpy(at, bytes, static_cast<size_t>(n));
      byteInBlock_ += n;
      bytes += n;
      whole -= n;
      continue;
    }
    // Shifted: each byte ends in the byte after it, which must lie in this block too.
    const int32_t n = std::min(whole, currentCapacity() - byteInBlock_ - 1);
    // Only the block's last byte is left, so this byte straddles two blocks and putBits carries it
    // across.
    if (n <= 0) {
      if (putBits(*bytes, 8) != StatusOk) break;
      ++bytes;
      --whole;
      continue;
    }
    // The carry starts with the bits already written in front of the position. With shift 3, at[0]
    // 0xA0 and a data byte 0xFF, at[0] becomes 0xBF and 0xE0 is carried into the next byte.
    uint8_t carry = at[0] & top_bits(shift);
    for (int32_t i = 0; i < n; ++i) {
      at[i] = static_cast<uint8_t>(carry | (bytes[i] >> shift));
      carry = static_cast<uint8_t>(bytes[i] << (8 - shift));
    }
    // The bits behind the written ones are kept, which matters when overwriting the middle of a
    // stream.
    at[n] = static_cast<uint8_t>(carry | (at[n] & (0xFF >> shift)));
    byteInBlock_ += n;
    bytes += n;
    whole -= n;
  }
  if (whole == 0 && tail) putBits(*bytes, tail);
  // Runs after a failure as well, so that whatever was written before it counts as data.
  advanceEnd();
  return status_;
}

// Shortcut for filling an untouched stream from a single block. Unlike writeBits it leaves the
// position at 0, ready for reading. False means nothing was changed and the caller has to write
// the usual way.
bool BlockMemoryStream::fillEmptyAtOnce(const void* data, int32_t count) {
  if (status_ != StatusOk || provider_ || !block_ || !data || count <= 0 || blockIndex_ != 0 || byteInBlock_ != 0 ||
      bitOffset_ != 0 || endBytes_ != 0 || endBits_ != 0 || count > capacityOf(0))
    return false;
  std::memcpy(block_, data, static_cast<size_t>(count));
  endBytes_ = count;
  return true;
}

// A last partial byte is delivered in the top bits of its output byte, with zeros below. When a
// read fails midway, the output that was not reached is zeroed.
Status BlockMemoryStream::readBits(void* buffer, int32_t bit_count) {
  if (status_ != StatusOk) return status_;
  if (bit_count <= 0) {
    if (bit_count < 0) report_assertion("bit_count >= 0", __FILE__, __LINE__);
    return bit_count < 0 ? StatusInvalidInput : StatusOk;
  }
  if (!buffer) {
    report_assertion("buffer", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t whole = bit_count >> 3;
  const int tail = bit_count & 7;
  // Own blocks hold data only up to the end; what lies behind it in a block is left over.
  if (!provider_ && bitPosition() + bit_count > endInBits()) {
    // A read past the end is refused as a whole: the output is all zeros and the position does not
    // move.
    std::memset(out, 0, static_cast<size_t>(whole + (tail ? 1 : 0)));
    return setStatus(StatusOutOfRange151);
  }
  const int shift = bitOffset_;
  while (whole > 0) {
    if (ensureReadRoom() != StatusOk) break;
    const uint8_t* at = block_ + byteInBlock_;
    if (shift == 0) {
      const int32_t n = std::min(whole, currentCapacity() - byteInBlock_);
      std::memcpy(out, at, static_cast<size_t>(n));
      byteInBlock_ += n;
      out += n;
      whole -= n;
      continue;
    }
    // Each output byte also needs the byte after it, so the last byte of a block is left to
    // getBits, which can cross over.
    const int32_t n = std::min(whole, currentCapacity() - byteInBlock_ - 1);
    if (n <= 0) {
      if (getBits(out, 8) != StatusOk) break;
      ++out;
      --whole;
      continue;
    }
    for (int32_t i = 0; i < n; ++i)
      out[i] = static_cast<uint8_t>((at[i] << shift) | (at[i + 1] >> (8 - shift)));
    byteInBlock_ += n;
    out += n;
    whole -= n;
  }
  if (whole > 0) {
    std::memset(out, 0, static_cast<size_t>(whole + (tail ? 1 : 0)));
  } else if (tail) {
    *out = 0;
    // getBits leaves *out alone when it fails, so the zero stored before it is then the result.
    getBits(out, tail);
  }
  return status_;
}

// Returns the bits as a right-aligned number, first bit highest. Twelve bits read as 0xAB 0xC0
// form 0xABC0, and shifting by 16 - 12 = 4 gives 0xABC.
Status BlockMemoryStream::readFieldSlowly(uint64_t* value, int count) {
  *value = 0;
  if (count <= 0 || count > 57) {
    if (count != 0) report_assertion("field of 0..57 bits", __FILE__, __LINE__);
    return count == 0 ? status_ : StatusInvalidInput;
  }
  uint8_t bytes[8] = {};
  const Status status = readBits(bytes, count);
  if (status != StatusOk) return status;
  uint64_t v = 0;
  const int n = (count + 7) / 8;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  *value = v >> (8 * n - count);
  return StatusOk;
}

// Reads at another place and then puts the position back, whether or not the read worked. A
// failure still stays in status_. The saved block pointer remains valid because a seek can
// reallocate the list but not the blocks.
Status BlockMemoryStream::peekFieldSlowly(int64_t bit_position, uint64_t* value, int count) {
  *value = 0;
  if (status_ != StatusOk) return status_;
  const int32_t index = blockIndex_;
  const int32_t start = blockStart_;
  const int32_t in_block = byteInBlock_;
  const int32_t offset = bitOffset_;
  uint8_t* block = block_;
  Status status = seekBits(bit_position, 0);
  if (status == StatusOk) {
    status = readField(value, count);
  } else {
    setStatus(status);
  }
  blockIndex_ = index;
  blockStart_ = start;
  byteInBlock_ = in_block;
  bitOffset_ = offset;
  block_ = block;
  return status;
}

// Reaches from byte 0 up to and including endBytes_. A refused seek changes neither the position
// nor status_.
Status BlockMemoryStream::seek(int32_t offset, int origin) {
  if (provider_) {
    report_assertion("!provider_", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  int64_t target = offset;
  if (origin == 1) {
    target += bytePosition();
  } else if (origin == 2) {
    target += endBytes_;
  } else if (origin != 0) {
    report_assertion("origin 0, 1 or 2", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (target < 0 || target > endBytes_) return StatusOutOfRange151;
  const auto to = static_cast<int32_t>(target);
  // With blocks of 256 bytes and the end at 512, a seek to the end gives index 2, byte 0. That
  // entry may not exist yet, so the list is extended with null and the next write allocates the
  // block.
  const int32_t index = to / blockSize_;
  if (index >= entryCount_ && !reserveEntries(index + 1)) return StatusOutOfMemory;
  blockIndex_ = index;
  blockStart_ = index * blockSize_;
  byteInBlock_ = to - blockStart_;
  block_ = entries_[index];
  return StatusOk;
}

Status BlockMemoryStream::seekBitsSlowly(int64_t bit_offset, int origin) {
  int64_t base = 0;
  if (origin == 1) {
    base = bitPosition();
  } else if (origin == 2) {
    // Counts from the end of the last whole byte; the bits in endBits_ are not included.
    base = int64_t{endBytes_} * 8;
  } else if (origin != 0) {
    report_assertion("origin 0, 1 or 2", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const int64_t target = base + bit_offset;
  if (target < 0 || target > endInBits()) return StatusOutOfRange151;
  const Status status = seek(static_cast<int32_t>(target >> 3), 0);
  // seek places only the byte, so the bit is set afterwards, and only if the byte position was
  // accepted.
  if (status == StatusOk) bitOffset_ = static_cast<int32_t>(target & 7);
  return status;
}

// A started byte counts as used: byte 4, bit 1 gives 5.
int32_t BlockMemoryStream::tell() const {
  if (provider_) report_assertion("!provider_", __FILE__, __LINE__);
  return bytePosition() + (bitOffset_ != 0 ? 1 : 0);
}

// Empties the stream for reuse, keeping up to growStep_ own blocks without zeroing them. A stream
// that ran out of memory is not revived.
void BlockMemoryStream::clearSlowly() {
  endBorrowing();
  if (status_ == StatusOutOfMemory) return;
  if (provider_) {
    if (block_) report_assertion("!block_", __FILE__, __LINE__);
    block_ = nullptr;
    // The next block request adds blockSize_ to blockStart_, so zero makes the first block start
    // at 0 again.
    blockSize_ = 0;
  } else {
    const int32_t keep = std::max(growStep_, 1);
    for (int32_t i = keep; i < entryCount_; ++i) {
      object_delete(entries_[i]);
      entries_[i] = nullptr;
    }
    if (shortIndex_ >= 0 && shortIndex_ < keep) {
      // A trimmed block is too short to be written into again; the next write allocates.
      object_delete(entries_[shortIndex_]);
      entries_[shortIndex_] = nullptr;
    }
    entryCount_ = std::min(entryCount_, keep);
    if (entryCount_ < 1) reserveEntries(1);
    block_ = entryCount_ > 0 ? entries_[0] : nullptr;
  }
  shortIndex_ = -1;
  shortSize_ = 0;
  status_ = StatusOk;
  blockIndex_ = blockStart_ = byteInBlock_ = 0;
  endBytes_ = endBits_ = bitOffset_ = 0;
}

// Gives back the memory behind the data and rewinds. With blocks of 256 bytes and length 600, last
// is 2 and used is 88: blocks from 3 on are freed and block 2 is replaced by one of 88 bytes.
Status BlockMemoryStream::trim() {
  if (provider_) {
    report_assertion("!provider_", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  // Borrowed bytes are as short as they are: nothing to free.
  if (ownFirstBlock_) return seek(0, 0);
  dropTrailingEmpty();
  const int32_t bytes = length();
  const int32_t last = bytes / blockSize_;
  for (int32_t i = last + 1; i < entryCount_; ++i) {
    object_delete(entries_[i]);
    entries_[i] = nullptr;
  }
  const int32_t used = bytes - last * blockSize_;
  if (used == 0 && last > 0 && last < entryCount_) {
    // The end lies on a block boundary: the block after it holds nothing.
    object_delete(entries_[last]);
    entries_[last] = nullptr;
  } else if (used > 0 && used < capacityOf(last) && last < entryCount_ && entries_[last]) {
    // When the shorter block cannot be had the block stays as it is.
    if (uint8_t* shorter = new_block(used, false)) {
      // The copy covers the whole new block, which is why it was requested without zeroing.
      std::memcpy(shorter, entries_[last], static_cast<size_t>(used));
      object_delete(entries_[last]);
      entries_[last] = shorter;
      // Records which block is short: ensureWriteRoom refuses to go past it, and clearSlowly drops
      // it instead of reusing it.
      shortIndex_ = last;
      shortSize_ = used;
    }
  }
  dropTrailingEmpty();
  // Also needed because block_ may still point to a block deleted above; seek takes it from the
  // list again.
  return seek(0, 0);
}

// Reads straight from the list, so the stream's own position does not move. A failed write to
// target is stored in this stream's status.
Status BlockMemoryStream::copyTo(Serializer* target) {
  if (!target || provider_) {
    report_assertion("target && !provider_", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const int32_t bytes = length();
  // Whole bytes go as they are; a partial last byte goes on its own with its unwritten bits
  // cleared, since a reused block still holds older bits there.
  const int32_t whole = endBytes_;
  for (int32_t index = 0, at = 0; at < bytes; ++index, at += blockSize_) {
    const uint8_t* block = blockAt(index);
    if (!block) {
      report_assertion("block", __FILE__, __LINE__);
      return setStatus(StatusOutOfRange151);
    }
    // Zero when the partial byte is the first of its block: with blocks of 256 bytes and an end at
    // byte 512, bit 3, the third round sends only that byte.
    const int32_t n = std::min(blockSize_, whole - at);
    Status status = n > 0 ? target->writeRaw(block, n) : StatusOk;
    if (status == StatusOk && endBits_ != 0 && at + blockSize_ >= bytes) {
      const uint8_t last = block[bytes - 1 - at] & top_bits(endBits_);
      status = target->writeRaw(&last, 1);
    }
    if (status != StatusOk) return setStatus(status);
  }
  return StatusOk;
}

// Appends at the current position, which may lie inside a byte. 1300 bytes go in pieces of 512,
// 512 and 276; pieces written before a failure stay in the stream.
Status BlockMemoryStream::fillFrom(Serializer* source, int32_t byte_count) {
  if (!source || byte_count < 0) {
    report_assertion("source && byte_count >= 0", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (status_ != StatusOk) return status_;
  uint8_t piece[kFillPiece];
  while (byte_count > 0) {
    const int32_t n = std::min(byte_count, kFillPiece);
    const Status status = source->readRaw(piece, n);
    if (status != StatusOk) return setStatus(status);
    if (writeBits(piece, n * 8) != StatusOk) return status_;
    byte_count -= n;
  }
  return StatusOk;
}

// Hands over the last block with its used size negated, counting a started byte: byte 5, bit 3
// gives -6. At least one byte must be in use. The provider's status is returned without being
// stored.
Status BlockMemoryStream::flushProvider() {
  if (!provider_) {
    report_assertion("provider_", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const int32_t used = byteInBlock_ + (bitOffset_ != 0 ? 1 : 0);
  TR_ASSERT(used >= 1);
  uint8_t* block = block_;
  int32_t size = -used;
  return provider_->nextWriteBlock(&block, &size);
}

}  // namespace tracery
