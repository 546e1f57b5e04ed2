/*
 * Hands out space for records in a drawing file and takes it back, keeping freed blocks in chains
 * that live in the file itself. Memory holds the head of each bucket and the position of the block
 * before it; release pushes a new head, and allocate pops one and follows the link back. A
 * serializer must be attached before either works. write_state stores the heads, and read_state
 * rebuilds the buckets from them and from the block headers.
 */
#include "model/file_layout/file_free_space.h"

#include "foundation/base_services.h"
#include "model/file_layout/section_directory.h"
#include "serialization/serializer.h"

namespace tracery {

namespace {

// The first bucket whose limit is above size; -1 when none is.
int bucket_for(const FreeBucket* buckets, uint32_t size) {
  // The limit is exclusive: with the default limits, 49 bytes go to bucket 0 and 50 to bucket 1.
  // read_state replaces the limits by the stored ones.
  for (int i = 0; i < kFreeSpaceBucketCount; ++i) {
    if (buckets[i].limit > size) return i;
  }
  return -1;
}

// The fields stand in file order. A record begins with its length word, so one with a body cannot
// begin with the four zero bytes of a free block.
struct BlockHeader {
  uint32_t zero = 0;
  uint32_t previous = 0;
  uint32_t next = 0;
  uint32_t size = 0;
};

Status read_header(Serializer* serializer, int32_t block, BlockHeader* header) {
  serializer->seek(block, 0);
  serializer->readUint32(&header->zero);
  serializer->readUint32(&header->previous);
  serializer->readUint32(&header->next);
  return serializer->readUint32(&header->size);
}

// Reads a kept block's header and checks it against the data: it starts with 0, the size is one
// a bucket keeps, the block lies within the data and its trailer names it.
bool read_sound_block(Serializer* serializer, int32_t block, int64_t data_end, BlockHeader* header) {
  // The sum is made in 64 bits, so a position near the top of the 32-bit range cannot wrap. An
  // unknown end of -1 refuses the block as well.
  if (block <= 0 || block + int64_t{kFreeBlockHeaderSize} > data_end) return false;
  if (read_header(serializer, block, header) != StatusOk) return false;
  if (header->zero != 0 || header->size < kFreeBlockMinimum || block + int64_t{header->size} > data_end ||
      header->previous > 0x7FFFFFFFu)
    return false;
  uint32_t own = 0;
  uint32_t zero = 1;
  // The size test above has to come first: it puts the trailer within the data and behind the
  // header, as 24 bytes are just header plus trailer.
  serializer->seek(block + static_cast<int32_t>(header->size) - kFreeBlockTrailerSize, 0);
  serializer->readUint32(&own);
  return serializer->readUint32(&zero) == StatusOk && own == static_cast<uint32_t>(block);
}

}  // namespace

FreeSpace::FreeSpace(Serializer* serializer, SectionDirectory* directory) {
  reset();
  if (serializer && directory) attach(serializer, directory);
}

void FreeSpace::reset() {
  serializer_ = nullptr;
  end_ = 0;
  reuse_ = 0;
  freeBytes_ = 0;
  handleCount_ = 0;
  stamp_ = {};
  objectStart_ = 0;
  pending_ = 0;
  // A fresh bucket has limit 0, which is above no size, so without this step bucket_for would find
  // no bucket.
  for (int i = 0; i < kFreeSpaceBucketCount; ++i) {
    buckets_[i] = FreeBucket{};
    buckets_[i].limit = kFreeSpaceBucketLimits[i];
  }
}

FreeBucket FreeSpace::bucket(int index) const {
  if (index < 0 || index >= kFreeSpaceBucketCount) {
    report_assertion("bucket index 0..3", __FILE__, __LINE__);
    return FreeBucket{};
  }
  return buckets_[index];
}

int64_t FreeSpace::dataEnd() {
  const int32_t here = serializer_->tell();
  if (here < 0 || serializer_->seek(0, 2) != StatusOk) return -1;
  const int32_t end = serializer_->tell();
  serializer_->seek(here, 0);
  return end;
}

Status FreeSpace::attach(Serializer* serializer, SectionDirectory* directory) {
  if (!serializer || !directory) {
    report_assertion("serializer && directory", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  serializer_ = serializer;
  // Set before the state is tried, so that space can still be appended after a damaged state was
  // refused.
  end_ = static_cast<int32_t>(directory->entryPosition(kObjectMapSection) & 0x7FFFFFFFu);
  const uint32_t state = directory->entryPosition(kFreeSpaceSection);
  if (state == 0) return StatusOk;
  if (state > 0x7FFFFFFFu) return StatusBadRecordLength;
  const int32_t back = serializer_->tell();
  Status status = serializer_->seek(static_cast<int32_t>(state), 0);
  if (status == StatusOk) status = read_state();
  serializer_->seek(back, 0);
  return status;
}

Status FreeSpace::writeHeader(int32_t block, int32_t previous, int32_t next, uint32_t size) {
  serializer_->seek(block, 0);
  serializer_->writeUint32(0);
  serializer_->writeUint32(static_cast<uint32_t>(previous));
  serializer_->writeUint32(static_cast<uint32_t>(next));
  return serializer_->writeUint32(size);
}

Status FreeSpace::release(int32_t position) {
  if (!serializer_) return StatusStreamError;
  if (position <= 0) {
    report_assertion("record position above 0", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const int32_t back = serializer_->tell();
  serializer_->seek(position, 0);
  uint16_t first = 0;
  uint16_t second = 0;
  serializer_->readUint16(&first);
  if (first & 0x8000) serializer_->readUint16(&second);
  // The top bit of the first word announces a second one. Words 0x8010 and 1 give 16 + 32768 =
  // 32784 bytes of body, and a block of 32790 with four length bytes and two check bytes.
  const uint32_t length = (first & 0x7FFFu) | (uint32_t{second} << 15);
  const uint64_t block_size = uint64_t{length} + (length >= 0x8000 ? 6 : 4);
  Status status = serializer_->status();
  if (status == StatusOk) {
    const int64_t data_end = dataEnd();
    // A length word that claims more than the file holds is damage: nothing is kept.
    if (data_end < 0 || int64_t{position} + static_cast<int64_t>(block_size) > data_end) {
      serializer_->seek(back, 0);
      return StatusBadRecordLength;
    }
    const auto size = static_cast<uint32_t>(block_size);
    // Added before a bucket is chosen, so a 20-byte record counts here although it joins no chain.
    freeBytes_ += size;
    const int index = size >= kFreeBlockMinimum && (reuse_ || size >= kFreeBlockAlwaysKept)
                          ? bucket_for(buckets_, size)
                          : -1;
    if (index >= 0) {
      FreeBucket& bucket = buckets_[index];
      // The old head is linked to the new block while the bucket still holds its position and
      // size. With the reuse flag, 200 bytes released at 1000 go to bucket 2, with the header at
      // 1000 and the trailer at 1192.
      if (bucket.head != 0) writeHeader(bucket.head, bucket.previous, position, bucket.headSize);
      writeHeader(position, bucket.head, 0, size);
      serializer_->seek(position + static_cast<int32_t>(size) - kFreeBlockTrailerSize, 0);
      serializer_->writeUint32(static_cast<uint32_t>(position));
      status = serializer_->writeUint32(0);
      bucket.previous = bucket.head;
      bucket.head = position;
      bucket.headSize = size;
    }
  }
  serializer_->seek(back, 0);
  return status;
}

Status FreeSpace::allocate(int32_t size, int32_t* position) {
  if (position) *position = 0;
  if (!serializer_) return StatusStreamError;
  if (size <= 0 || !position) {
    report_assertion("size above 0 and a position", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (reuse_ || static_cast<uint32_t>(size) >= kFreeBlockAlwaysKept) {
    for (FreeBucket& bucket : buckets_) {
      // Heads alone are compared; a larger block deeper in a chain is not seen. A request for 120
      // bytes that meets a head of 200 takes the whole block, and nothing is split off.
      if (bucket.head == 0 || bucket.headSize < static_cast<uint32_t>(size)) continue;
      const int32_t block = bucket.head;
      BlockHeader header;
      read_header(serializer_, block, &header);
      if (header.zero != 0) report_assertion("free block header starts with 0", __FILE__, __LINE__);
      if (bucket.previous != 0) {
        // The block before becomes the head only when it is sound: a damaged link would hand
        // out space that holds records.
        BlockHeader previous;
        if (read_sound_block(serializer_, bucket.previous, dataEnd(), &previous)) {
          bucket.head = bucket.previous;
          bucket.headSize = previous.size;
          bucket.previous = static_cast<int32_t>(previous.previous);
          bucket.next = 0;
        } else {
          // A damaged link: the rest of the bucket is given up rather than trusted.
          bucket = FreeBucket{bucket.limit};
        }
      } else {
        // The limit must outlive the emptying, or later releases would pass this bucket by.
        const uint32_t limit = bucket.limit;
        bucket = FreeBucket{};
        bucket.limit = limit;
      }
      freeBytes_ -= static_cast<uint32_t>(size);
      // The check of the previous block may have moved the serializer, so it is set to the block
      // again for the caller.
      serializer_->seek(block, 0);
      *position = block;
      return serializer_->status();
    }
  }
  // A file longer than end_ is normal, since end_ starts at the object map's position. In a
  // shorter one, appending begins at the real end, so no gap arises; an unknown length leaves end_
  // alone.
  const int64_t data_end = dataEnd();
  if (data_end >= 0 && data_end < end_) {
    report_assertion("file not shorter than the recorded end", __FILE__, __LINE__);
    end_ = static_cast<int32_t>(data_end);
  }
  *position = end_;
  end_ += size;
  const Status status = serializer_->seek(*position, 0);
  return status != StatusOk ? status : serializer_->status();
}

Status FreeSpace::seek_end() {
  if (!serializer_) return StatusStreamError;
  return serializer_->seek(end_, 0);
}

Status FreeSpace::write_state(int32_t* position, int32_t* size) {
  if (position) *position = 0;
  if (size) *size = 0;
  if (!serializer_) return StatusStreamError;
  const int32_t start = serializer_->tell();
  serializer_->writeUint32(freeBytes_);
  serializer_->writeUint32(handleCount_);
  serializer_->writeInt32(stamp_.first);
  const Status stamp_status = serializer_->writeInt32(stamp_.second);
  TR_ASSERT(stamp_status == StatusOk);
  serializer_->writeUint32(objectStart_);
  serializer_->writeUint8(kFreeSpaceBucketCount);
  for (const FreeBucket& bucket : buckets_) {
    // Limit and head are enough, because read_state takes previous and headSize from the head
    // block's own header.
    serializer_->writeUint32(bucket.limit);
    serializer_->writeUint32(static_cast<uint32_t>(bucket.head));
  }
  const int32_t after = serializer_->tell();
  // When allocate pops a head, the header of the block before it still names the popped one as
  // next. Writing 0 here clears that stale link.
  for (const FreeBucket& bucket : buckets_) {
    if (bucket.head != 0) writeHeader(bucket.head, bucket.previous, 0, bucket.headSize);
  }
  serializer_->seek(after, 0);
  if (position) *position = start;
  if (size) *size = after - start;
  return serializer_->status();
}

// The values are read into locals first, so a state cut short leaves the allocator as it was.
Status FreeSpace::read_state() {
  if (!serializer_) return StatusStreamError;
  uint32_t free_bytes = 0;
  uint32_t handle_count = 0;
  FreeSpaceStamp stamp;
  uint32_t object_start = 0;
  uint8_t count = 0;
  serializer_->readUint32(&free_bytes);
  serializer_->readUint32(&handle_count);
  serializer_->readInt32(&stamp.first);
  // A state cut short is a damaged file, not a fault of the program.
  if (const Status stamp_status = serializer_->readInt32(&stamp.second); stamp_status != StatusOk) return stamp_status;
  serializer_->readUint32(&object_start);
  Status status = serializer_->readUint8(&count);
  if (status != StatusOk) return status;
  if (count != kFreeSpaceBucketCount) return StatusBadRecordLength;
  FreeBucket buckets[kFreeSpaceBucketCount];
  for (FreeBucket& bucket : buckets) {
    uint32_t head = 0;
    serializer_->readUint32(&bucket.limit);
    status = serializer_->readUint32(&head);
    // -1 differs from the empty mark 0, so the block check below still meets this head and refuses
    // it as damage.
    bucket.head = head > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(head);
  }
  if (status != StatusOk) return status;
  const int32_t after = serializer_->tell();
  // The file's end and the blocks are looked at only for buckets that hold blocks (a file
  // written whole has none): otherwise the stream stays where the state ends.
  int64_t data_end = 0;
  bool moved = false;
  Status result = StatusOk;
  for (FreeBucket& bucket : buckets) {
    if (bucket.head == 0) continue;
    if (!moved) data_end = dataEnd();
    moved = true;
    BlockHeader header;
    if (!read_sound_block(serializer_, bucket.head, data_end, &header)) {
      // Damaged state: the bucket is dropped and the read refused.
      bucket.head = 0;
      if (serializer_->status() != StatusOk) {
        result = serializer_->status();
        break;
      }
      // The loop goes on, so one damaged head does not cost the other buckets their blocks.
      result = StatusBadRecordLength;
      continue;
    }
    bucket.previous = static_cast<int32_t>(header.previous);
    bucket.next = 0;
    bucket.headSize = header.size;
  }
  // Taken over even when result is a failure: the caller gets the error, and buckets found sound
  // stay usable.
  freeBytes_ = free_bytes;
  handleCount_ = handle_count;
  stamp_ = stamp;
  objectStart_ = object_start;
  for (int i = 0; i < kFreeSpaceBucketCount; ++i) buckets_[i] = buckets[i];
  if (moved) serializer_->seek(after, 0);
  return result;
}

}  // namespace tracery
