#pragma once
// FreeSpace: the free-space allocator of a drawing file. A partial save appends new records at
// the end of the object part or, when allowed, reuses the space of records that were given back.
// Freed blocks are kept in four size buckets, each a chain through the blocks themselves:
//   header at the block's start, 16 bytes: 0, previous block, next block, size (32 bits each)
//   trailer ending at the block's last byte, 8 bytes: the block's own position, 0
// A block of size s goes to the first bucket whose limit is above s (50, 100, 512, no limit).
// Blocks below 24 bytes are never kept; blocks below 4096 bytes only with the reuse flag.
//
// The allocator's state is a small section of the file (53 bytes with four buckets):
//   free bytes (4), handle count (4), time stamp (two 32-bit values), object start (4),
//   bucket count (1), then per bucket its limit (4) and head position (4).
// The handle count, the time stamp and the object start are kept for the save, which sets them,
// and restored unchanged.
#include <cstdint>

#include "store/status.h"

namespace tracery {

class SectionDirectory;
class Serializer;

inline constexpr int kFreeSpaceBucketCount = 4;
inline constexpr uint32_t kFreeSpaceBucketLimits[kFreeSpaceBucketCount] = {50, 100, 512, 0xFFFFFFFFu};
inline constexpr uint32_t kFreeBlockMinimum = 24;      // smaller blocks are never kept
inline constexpr uint32_t kFreeBlockAlwaysKept = 4096; // kept and reused without the reuse flag
inline constexpr int32_t kFreeBlockHeaderSize = 16;
inline constexpr int32_t kFreeBlockTrailerSize = 8;
inline constexpr int32_t kFreeSpaceStateSize = 21 + 8 * kFreeSpaceBucketCount;
// Directory entries that give the end of the object records and the state's position.
inline constexpr int kObjectMapSection = 2;
inline constexpr int kFreeSpaceSection = 3;

struct FreeBucket {
  uint32_t limit = 0;
  int32_t head = 0;      // position of the head block, 0 when the bucket is empty
  int32_t previous = 0;  // the block before the head, 0 when none
  int32_t next = 0;      // always 0: the head is the chain's newest block
  uint32_t headSize = 0;
};

// The time stamp kept with the state: two 32-bit values (a day and the milliseconds).
struct FreeSpaceStamp {
  int32_t first = 0;
  int32_t second = 0;
};

class FreeSpace {
 public:
  // Attaches when both are given; otherwise the allocator waits for attach.
  FreeSpace(Serializer* serializer, SectionDirectory* directory);
  FreeSpace(const FreeSpace&) = delete;
  FreeSpace& operator=(const FreeSpace&) = delete;

  // Takes the serializer and, from the directory, the end position (the object map's position)
  // and the state's position, and reads the state when that position is not 0 (the serializer's
  // position is kept). Both are required (asserted, 15). The status of reading the state.
  Status attach(Serializer* serializer, SectionDirectory* directory);
  // Back to an empty allocator without a serializer (as made).
  void reset();

  // A place for size bytes, in *position, with the serializer positioned there. With the reuse
  // flag, or for 4096 bytes or more, the head block of the first bucket whose head is large
  // enough is taken whole; otherwise the space is appended at the end. 53 without a serializer,
  // 3 for a size below 1, else the serializer's status.
  Status allocate(int32_t size, int32_t* position);
  // Gives the space of the record at position back: its size is its length word(s), the body
  // and the check value. 53 without a serializer, 3 for a position below 1, 67 for a record
  // that reaches past the end of the file, else the serializer's status. The serializer's
  // position is kept.
  Status release(int32_t position);
  // Positions the serializer at the end position.
  Status seek_end();
  int32_t file_end() const { return end_; }
  void setFileEnd(int32_t end) { end_ = end; }

  // Writes the state at the serializer's position (*position, *size) and then rewrites each head
  // block's header; the serializer ends after the state. The status.
  Status write_state(int32_t* position, int32_t* size);
  // Reads the state at the serializer's position and checks each head block's header and
  // trailer; a damaged head is reported and its bucket emptied. 67 for a bucket count other
  // than 4 or a damaged head, else the serializer's status. The serializer ends after the state.
  Status read_state();

  Serializer* serializer() const { return serializer_; }
  int reuse() const { return reuse_; }
  void setReuse(int reuse) { reuse_ = reuse; }
  uint32_t freeBytes() const { return freeBytes_; }
  uint32_t handleCount() const { return handleCount_; }
  void setHandleCount(uint32_t count) { handleCount_ = count; }
  FreeSpaceStamp timeStamp() const { return stamp_; }
  void setTimeStamp(int32_t first, int32_t second) { stamp_ = {first, second}; }
  uint32_t objectStart() const { return objectStart_; }
  void setObjectStart(uint32_t position) { objectStart_ = position; }
  // The save's mark that the end position still has to be taken from the file.
  int pending() const { return pending_; }
  void setPending(int pending) { pending_ = pending; }
  // The bucket of an index 0..3 (an index outside is reported and gives an empty bucket).
  FreeBucket bucket(int index) const;

 private:
  Status writeHeader(int32_t block, int32_t previous, int32_t next, uint32_t size);
  // The bytes of the serializer's data; -1 when unknown. The position is kept.
  int64_t dataEnd();

  Serializer* serializer_ = nullptr;
  int32_t end_ = 0;
  int reuse_ = 0;
  uint32_t freeBytes_ = 0;
  uint32_t handleCount_ = 0;
  FreeSpaceStamp stamp_;
  uint32_t objectStart_ = 0;
  int pending_ = 0;
  FreeBucket buckets_[kFreeSpaceBucketCount];
};

}  // namespace tracery
