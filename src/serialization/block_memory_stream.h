#pragma once
// BlockMemoryStream: an in-memory stream of bits kept in a list of fixed-size blocks. It grows
// a block at a time, so a block never moves once it holds data; it reads and writes at any bit
// position; and instead of owning its blocks it can take them one at a time from a
// BlockProvider (the page files hand out their pages that way). The block-memory serializer
// files object records into it; other units use it as a growable buffer.
//
// Bit order: bits are packed most significant first, so the first bit written into a byte is
// its bit 7. A value of n bits is taken from memory as its bytes in address order, each byte
// from bit 7 down; when n is not a multiple of 8 the last byte gives its top n mod 8 bits.
// Reading gives the bits back the same way: the last, partial byte gets them at its top and
// zeros below. Writing part of a byte leaves that byte's other bits as they were.
//
// Statuses: 6 when memory cannot be had (it then stays, whatever is stored later), 151 for a
// read past the end of the data or past the last block, 3 for a misuse that the stream refuses.
// A stream that owns its blocks reads only up to the end of what was written: a read past it
// fails with 151 and delivers zeros, never what a block held before.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/status.h"

namespace tracery {

class Serializer;

// The size of the blocks of the block-memory serializer's stream.
inline constexpr int32_t kBlockMemoryBlockSize = 4088;

// An outside source of blocks. The stream calls it when it runs out of the current block.
class BlockProvider {
 public:
  virtual ~BlockProvider() = default;
  // The next block to write into, in *block, and its size, in *size (above 0). Called with
  // *size = -n to say that the current block is final and holds n used bytes.
  virtual Status nextWriteBlock(uint8_t** block, int32_t* size) = 0;
  // The next block to read from and its size (the bytes it holds).
  virtual Status nextReadBlock(uint8_t** block, int32_t* size) = 0;
};

// Out-of-memory runs for tests: with n >= 0 the next n block allocations of any stream succeed
// and every later one fails; -1 (as at start-up) lets every allocation through.
extern int g_block_allocations_before_failure;
void reset_block_memory_stream_state();

class BlockMemoryStream {
 public:
  // With a provider the stream owns no blocks and starts without one. Without, it allocates
  // block_count blocks of block_size bytes at once; it allocates block_count more each time it
  // runs out, and clear keeps that many. A size or count of 0 is reported (4088 and 1 are
  // taken); when the blocks cannot be had the stream is empty with status 6.
  BlockMemoryStream(BlockProvider* provider, int32_t block_size, int32_t block_count);
  ~BlockMemoryStream();
  BlockMemoryStream(const BlockMemoryStream&) = delete;
  BlockMemoryStream& operator=(const BlockMemoryStream&) = delete;

  // Appends bit_count bits of data at the position; the end moves to the position when the
  // position passes it. Whole bytes at a byte position are copied without shifting.
  Status writeBits(const void* data, int32_t bit_count);
  // For a stream that holds nothing yet, at its start, with no status held: when count bytes
  // (above 0) fit the first block they are copied there as the stream's data and the position
  // stays at the start, as writeBits and seek(0, 0) would leave it; true then. False, with
  // nothing changed, otherwise.
  bool fillEmptyAtOnce(const void* data, int32_t count);
  // The same without a copy: the stream reads the count bytes where they lie until it is
  // cleared, and refuses every write (3) meanwhile. readable (at least count) is how many bytes
  // from data on may be loaded (the fast readers load 8 bytes at a time near the end; what lies
  // behind count is never delivered). Needs count up to the block size and a stream of one
  // block; false, with nothing changed, otherwise. The caller keeps the bytes alive and in place
  // until the stream is cleared or destroyed.
  bool borrowForReading(const void* data, int32_t count, int32_t readable) {
    if (status_ != StatusOk || provider_ || !block_ || !data || ownFirstBlock_ || count <= 0 || readable < count ||
        count > blockSize_ || entryCount_ != 1 || (blockIndex_ | byteInBlock_ | bitOffset_ | endBytes_ | endBits_) != 0 ||
        shortIndex_ >= 0)
      return false;
    ownFirstBlock_ = entries_[0];
    entries_[0] = static_cast<uint8_t*>(const_cast<void*>(data));
    block_ = entries_[0];
    // The borrowed bytes stand as a short first block: loads stay within readable, and the
    // block geometry (positions by the block size) stays that of an own block.
    shortIndex_ = 0;
    shortSize_ = readable < blockSize_ ? readable : blockSize_;
    endBytes_ = count;
    borrowedLimit_ = (int64_t{shortSize_} - 9) * 8;
    return true;
  }
  // borrowForReading for a stream that emptyForBorrowing vouched for, with count (1 up to the
  // block size) and readable (at least count) in range: the same stores, no test. Answers the
  // limit up to which reads may reach (see borrowedSpan).
  [[gnu::always_inline]] int64_t borrowEmptyForReading(const void* data, int32_t count, int32_t readable) {
    // The block pointers are taken into locals: a store through the entry list may alias any
    // byte, so the stores here never wait for a load of what was just stored.
    uint8_t* const borrowed = static_cast<uint8_t*>(const_cast<void*>(data));
    ownFirstBlock_ = entries_[0];
    entries_[0] = borrowed;
    block_ = borrowed;
    shortIndex_ = 0;
    shortSize_ = readable < blockSize_ ? readable : blockSize_;
    endBytes_ = count;
    borrowedLimit_ = (int64_t{shortSize_} - 9) * 8;
    return borrowedLimit_;
  }
  bool borrowed() const { return ownFirstBlock_ != nullptr; }
  // Whether borrowForReading would take bytes now (for any count and readable it accepts): no
  // status held, no provider, its own single block, nothing borrowed and nothing in it, at its
  // start.
  [[gnu::always_inline]] bool emptyForBorrowing() const {
    return status_ == StatusOk && !provider_ && block_ && !ownFirstBlock_ && entryCount_ == 1 && shortIndex_ < 0 &&
           (blockIndex_ | byteInBlock_ | bitOffset_ | endBytes_ | endBits_) == 0;
  }
  // Gives the first entry its own block back after borrowed bytes and leaves the stream empty
  // at its start (its status kept); nothing for a stream that borrows nothing.
  [[gnu::always_inline]] void endBorrowing() {
    uint8_t* const own = ownFirstBlock_;
    if (!own) return;
    entries_[0] = own;
    ownFirstBlock_ = nullptr;
    borrowedLimit_ = -1;
    block_ = own;
    shortIndex_ = -1;
    shortSize_ = 0;
    blockIndex_ = blockStart_ = byteInBlock_ = bitOffset_ = 0;
    endBytes_ = endBits_ = 0;
  }
  // Reads bit_count bits from the position into buffer (ceil(bit_count / 8) bytes).
  Status readBits(void* buffer, int32_t bit_count);
  // Reads count (0..57) bits as a number, the first bit read the most significant; the same
  // bits and statuses as readBits. A field that lies within the current block is taken with
  // one 8-byte load.
  Status readField(uint64_t* value, int count) {
    if (status_ == StatusOk && !provider_ && block_ && count > 0 && byteInBlock_ + 8 <= capacityOf(blockIndex_) &&
        bitPosition() + count <= endInBits()) {
      uint64_t word;
      std::memcpy(&word, block_ + byteInBlock_, 8);
      *value = (__builtin_bswap64(word) << bitOffset_) >> (64 - count);
      const int bits = bitOffset_ + count;
      byteInBlock_ += bits >> 3;
      bitOffset_ = bits & 7;
      return StatusOk;
    }
    return readFieldSlowly(value, count);
  }
  // Reads 64 bits as readField reads fewer: with one 8-byte load and one byte more when they lie
  // within the current block.
  Status readField64(uint64_t* value) {
    if (status_ == StatusOk && !provider_ && block_ && byteInBlock_ + 9 <= capacityOf(blockIndex_) &&
        bitPosition() + 64 <= endInBits()) {
      uint64_t word;
      std::memcpy(&word, block_ + byteInBlock_, 8);
      word = __builtin_bswap64(word);
      if (bitOffset_ != 0) word = (word << bitOffset_) | (block_[byteInBlock_ + 8] >> (8 - bitOffset_));
      byteInBlock_ += 8;
      *value = word;
      return StatusOk;
    }
    uint64_t high = 0;
    uint64_t low = 0;
    if (readField(&high, 32) != StatusOk || readField(&low, 32) != StatusOk) return status_;
    *value = (high << 32) | low;
    return StatusOk;
  }
  // For readers that decode a field themselves: when the 8 bytes at the position lie within the
  // current block, the bits from the position on at the top of *window (57 of them at least are
  // valid), in *available how many of those lie before the end of the data (at most 57; below 0
  // past it), and true. False, with nothing set, otherwise; nothing moves either way.
  bool peekWindow(uint64_t* window, int* available) const {
    if (status_ != StatusOk || provider_ || !block_ || byteInBlock_ + 8 > capacityOf(blockIndex_)) return false;
    uint64_t word;
    std::memcpy(&word, block_ + byteInBlock_, 8);
    *window = __builtin_bswap64(word) << bitOffset_;
    const int64_t left = endInBits() - bitPosition();
    *available = left < 57 ? static_cast<int>(left) : 57;
    return true;
  }
  // The same at a bit position within the current block.
  bool peekWindowAt(int64_t bit_position, uint64_t* window, int* available) const {
    const int64_t byte = bit_position >> 3;
    if (status_ != StatusOk || provider_ || !block_ || bit_position < 0 || byte < blockStart_ ||
        byte - blockStart_ + 8 > capacityOf(blockIndex_))
      return false;
    uint64_t word;
    std::memcpy(&word, block_ + (byte - blockStart_), 8);
    *window = __builtin_bswap64(word) << (bit_position & 7);
    const int64_t left = endInBits() - bit_position;
    *available = left < 57 ? static_cast<int>(left) : 57;
    return true;
  }
  // For decoders of several fields in one pass: when the current block holds the next bits bits
  // from the position and 9 bytes more behind them (so that 8-byte loads anywhere in them stay
  // inside it), the current block, the position's byte in it, its bit offset and the bits of data
  // from the position to the end (the decoder must not use more: behind the end lie stale
  // bytes), and true; false, with nothing set, otherwise. Nothing moves (skipInWindow does).
  bool directSpan(int32_t bits, const uint8_t** block, int32_t* byte, int32_t* bit, int64_t* left) const {
    if (status_ != StatusOk || provider_ || !block_ || bits < 0 ||
        byteInBlock_ + ((bitOffset_ + bits + 7) >> 3) + 9 > capacityOf(blockIndex_))
      return false;
    *block = block_;
    *byte = byteInBlock_;
    *bit = bitOffset_;
    *left = endInBits() - bitPosition();
    return true;
  }
  // directSpan for bytes read in place, in one comparison: while bytes are borrowed and no
  // status is held, when the bits bits from the position lie within what may be loaded with 9
  // bytes to spare, the borrowed bytes (bit positions count from their start: while they are
  // borrowed the first block is the current one) and the bits of data from the position to the
  // end in *left; null otherwise. Where directSpan answers for borrowed bytes the two agree.
  const uint8_t* borrowedSpan(int32_t bits, int64_t* left) const {
    const int64_t position = bitPosition();
    if (status_ != StatusOk || position + bits > borrowedLimit_) return nullptr;
    *left = endInBits() - position;
    return block_;
  }
  // The same for a second span at a bit position (no status check: the first span made it).
  const uint8_t* borrowedSpanAt(int64_t bit_position, int32_t bits, int64_t* left) const {
    if (bit_position < 0 || bit_position + bits > borrowedLimit_) return nullptr;
    *left = endInBits() - bit_position;
    return block_;
  }
  // The same at a bit position within the current block (the position does not move): the
  // bits of data from that position to the end in *left.
  bool directSpanAt(int64_t bit_position, int32_t bits, const uint8_t** block, int32_t* byte, int32_t* bit,
                    int64_t* left) const {
    const int64_t at = bit_position >> 3;
    if (status_ != StatusOk || provider_ || !block_ || bits < 0 || bit_position < 0 || at < blockStart_ ||
        at - blockStart_ + ((bit_position & 7) + bits + 7) / 8 + 9 > capacityOf(blockIndex_))
      return false;
    *block = block_;
    *byte = static_cast<int32_t>(at - blockStart_);
    *bit = static_cast<int32_t>(bit_position & 7);
    *left = endInBits() - bit_position;
    return true;
  }
  // For a reader that decodes from the bytes of the first block at a bit position it keeps
  // itself: when no status is held, no provider is used, the position lies in the first block
  // and that block may be loaded 8 bytes at a time with 9 bytes to spare somewhere, the block
  // and the last bit position a read's bits may reach (9 bytes before the end of what may be
  // loaded), and true; false otherwise. Nothing moves; placeInFirstBlock gives the position back.
  bool firstBlockRoad(const uint8_t** block, int64_t* limit) const {
    if (status_ != StatusOk || provider_ || !block_ || blockIndex_ != 0 || blockStart_ != 0) return false;
    const int32_t capacity = capacityOf(0);
    if (capacity <= 9) return false;
    *block = block_;
    *limit = (int64_t{capacity} - 9) * 8;
    return true;
  }
  // firstBlockRoad for borrowed bytes, with the position and the end: while bytes are borrowed
  // and no status is held, the borrowed bytes, the bit position, the end in bits and the limit;
  // false, with nothing set, otherwise.
  bool borrowedRoad(const uint8_t** block, int64_t* position, int64_t* end, int64_t* limit) const {
    if (borrowedLimit_ < 0 || status_ != StatusOk) return false;
    *block = block_;
    *position = int64_t{byteInBlock_} * 8 + bitOffset_;
    *end = int64_t{endBytes_} * 8 + endBits_;
    *limit = borrowedLimit_;
    return true;
  }
  // For a writer that encodes into the first block at a bit position it keeps itself: when no
  // status is held, no provider is used, nothing is borrowed, the position lies in the stream's
  // own first block, which no trim shrank, and that block has room for 8-byte loads and stores
  // with 9 bytes to spare, the block and the last bit position a write's bits may reach, and
  // true; false otherwise. Nothing moves; placeInFirstBlock and placeEndInFirstBlock give the
  // position and the end back.
  bool firstBlockWriteRoad(uint8_t** block, int64_t* limit) const {
    if (status_ != StatusOk || provider_ || !block_ || ownFirstBlock_ || shortIndex_ >= 0 || blockIndex_ != 0 ||
        blockStart_ != 0 || blockSize_ <= 9)
      return false;
    *block = block_;
    *limit = (int64_t{blockSize_} - 9) * 8;
    return true;
  }
  // Sets the end to a bit position in the first block, not before the end (which a writer on
  // firstBlockWriteRoad reached).
  void placeEndInFirstBlock(int64_t end_bits) {
    endBytes_ = static_cast<int32_t>(end_bits >> 3);
    endBits_ = static_cast<int32_t>(end_bits & 7);
  }
  // Sets the position to a bit position in the first block (which firstBlockRoad vouched for).
  void placeInFirstBlock(int64_t bit_position) {
    byteInBlock_ = static_cast<int32_t>(bit_position >> 3);
    bitOffset_ = static_cast<int32_t>(bit_position & 7);
  }
  // Moves the position on by count bits of the window peekWindow gave at it (count at most the
  // available bits it answered).
  void skipInWindow(int count) {
    const int bits = bitOffset_ + count;
    byteInBlock_ += bits >> 3;
    bitOffset_ = bits & 7;
  }
  // Reads count (0..57) bits at a bit position as readField would there, and leaves the
  // position where it is (a failure is held as readField holds it).
  Status peekField(int64_t bit_position, uint64_t* value, int count) {
    const int64_t byte = bit_position >> 3;
    if (status_ == StatusOk && !provider_ && block_ && count > 0 && bit_position >= 0 &&
        bit_position + count <= endInBits() && byte >= blockStart_ &&
        byte - blockStart_ + 8 <= capacityOf(blockIndex_)) {
      uint64_t word;
      std::memcpy(&word, block_ + (byte - blockStart_), 8);
      *value = (__builtin_bswap64(word) << (bit_position & 7)) >> (64 - count);
      return StatusOk;
    }
    return peekFieldSlowly(bit_position, value, count);
  }
  // Moves to a byte offset (origin 0 the start, 1 the position, 2 the end). The bits already
  // used of the byte there stay as they were. 151 outside 0..end, 3 for another origin; the
  // held status is neither tested nor changed. A stream with a provider cannot seek (3).
  Status seek(int32_t offset, int origin);
  // Moves to a bit offset (negative allowed) from the start, the bit position, or the end byte.
  // 151 for a target before the start or past the end in bits; nothing moves then. A move
  // from the start within the current block only sets the position.
  Status seekBits(int64_t bit_offset, int origin) {
    if (origin == 0 && !provider_ && block_ && bit_offset >= int64_t{blockStart_} * 8 && bit_offset <= endInBits()) {
      const int64_t byte = (bit_offset >> 3) - blockStart_;
      if (byte < capacityOf(blockIndex_)) {
        byteInBlock_ = static_cast<int32_t>(byte);
        bitOffset_ = static_cast<int32_t>(bit_offset & 7);
        return StatusOk;
      }
    }
    return seekBitsSlowly(bit_offset, origin);
  }
  // The byte position; a partly used byte counts as a whole one.
  int32_t tell() const;
  // Back to an empty stream; the first blocks are kept for reuse. Does nothing once the
  // status is 6. A stream of its own blocks that is already empty at its start, with no block
  // to give up, is left as it is (the shared record body is cleared before every record).
  void clear() {
    if (!ownFirstBlock_ && status_ == StatusOk && !provider_ && shortIndex_ < 0 && entryCount_ >= 1 &&
        entryCount_ <= growStep_ && block_ == entries_[0] &&
        (blockIndex_ | blockStart_ | byteInBlock_ | endBytes_ | endBits_ | bitOffset_) == 0)
      return;
    clearSlowly();
  }
  // For a stream that is only read from now on: frees the memory behind the end (the last
  // block shrinks to the bytes it holds), then seeks to 0 and answers that seek's result.
  // Writing past the end of a trimmed stream is refused with 3.
  Status trim();
  // Writes the stream's bytes (length()) into a serializer through its raw byte transfer, a
  // block at a time; the unused low bits of a last, partial byte are written as zeros. The
  // position is kept. A failure is stored and returned.
  Status copyTo(Serializer* target);
  // Appends byte_count bytes read through a serializer's raw byte transfer, 512 at most at a
  // time. The first failure is stored and returned.
  Status fillFrom(Serializer* source, int32_t byte_count);
  // Tells the provider that the current block is the last and how many bytes it holds.
  Status flushProvider();
  // Stores a status unless the held one is 6; returns the held status.
  Status setStatus(Status status);
  Status status() const { return status_; }

  // Positions and sizes.
  int64_t bitPosition() const { return int64_t{bytePosition()} * 8 + bitOffset_; }
  int32_t bytePosition() const { return blockStart_ + byteInBlock_; }
  int32_t bitOffset() const { return bitOffset_; }
  // Drops the partial bits of the position: the position becomes the start of its byte.
  void clearBitOffset() { bitOffset_ = 0; }
  int64_t endInBits() const { return int64_t{endBytes_} * 8 + endBits_; }
  // Bytes written, a partly written last byte included.
  int32_t length() const { return endBytes_ + (endBits_ != 0 ? 1 : 0); }
  int32_t blockSize() const { return blockSize_; }
  BlockProvider* provider() const { return provider_; }
  // Entries of the block list without trailing empty ones, and the block of an entry (null
  // for an empty entry or outside the list). A stream with a provider has none.
  int32_t blockCount() const;
  const uint8_t* blockAt(int32_t index) const;

 private:
  // The usable bytes of the block of an entry: the block size, or less for a trimmed last block.
  int32_t capacityOf(int32_t index) const {
    return index == shortIndex_ ? shortSize_ : blockSize_;
  }
  int32_t currentCapacity() const { return provider_ ? blockSize_ : capacityOf(blockIndex_); }
  // Makes the entry list hold at least n entries (new ones empty): false when out of memory.
  bool reserveEntries(int32_t n);
  // Allocates the missing blocks of entries index .. index + growStep - 1.
  Status allocateBlocksAt(int32_t index);
  // A block with room for at least one byte at the position, moving on or allocating as needed.
  Status ensureWriteRoom();
  // A block with at least one unread byte at the position.
  Status ensureReadRoom();
  void clearSlowly();
  Status readFieldSlowly(uint64_t* value, int count);
  Status peekFieldSlowly(int64_t bit_position, uint64_t* value, int count);
  Status seekBitsSlowly(int64_t bit_offset, int origin);
  // Writes the top count (1..8) bits of value at the position.
  Status putBits(uint8_t value, int count);
  // Reads count (1..8) bits into the top of *value.
  Status getBits(uint8_t* value, int count);
  void advanceEnd();
  // Shortens the entry list to its last block (one entry stays).
  void dropTrailingEmpty();
  void freeBlocks();

  int32_t bitOffset_ = 0;       // bits used of the byte at the position, 0..7
  Status status_ = StatusOk;
  uint8_t** entries_ = nullptr;  // the block list; entries may be null
  int32_t entryCount_ = 0;
  int32_t entryCapacity_ = 0;
  int32_t blockIndex_ = 0;
  int32_t growStep_ = 1;
  uint8_t* block_ = nullptr;  // the current block
  int32_t byteInBlock_ = 0;
  int32_t blockSize_ = 0;
  int32_t blockStart_ = 0;    // stream offset of the current block's first byte
  int32_t endBytes_ = 0;      // whole bytes written
  int32_t endBits_ = 0;       // further bits written into the byte after them
  BlockProvider* provider_ = nullptr;
  int32_t shortIndex_ = -1;   // the entry trim shrank, or -1
  int32_t shortSize_ = 0;
  uint8_t* ownFirstBlock_ = nullptr;  // the first entry's own block while bytes are borrowed
  // While bytes are borrowed: the bit position up to which a decoder's span may reach (9 bytes
  // before the end of what may be loaded); -1 otherwise.
  int64_t borrowedLimit_ = -1;
};

}  // namespace tracery
