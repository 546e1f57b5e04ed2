/*
 * Stores values as untagged bytes in one growable block and reads them back, so a reader must ask
 * for the same types in the same order as the writer. The serializer turns each value into bytes
 * and the buffer below it moves them, growing the block as needed. start_, end_ and cur_ all point
 * into that block, so code that replaces it must set all three again. Writes push filled_ forward
 * and reads stop there; rewind keeps it for reading back, while reset sets it to 0. Buffer and
 * serializer hold separate statuses: most transfers test the serializer's first, then fold the
 * buffer's answer into it with settle.
 */
#include "serialization/memory_serializer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "store/handle64.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "store/class_descriptors.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Four kilobytes hold most objects; doubling keeps a long write to a few reallocations. Every
// growth step must add at least one byte, or ensureRoom would not end.
constexpr int32_t kInitialCapacity = 4096;
constexpr float kGrowthFactor = 2.0f;
// Holds for the initial capacity, which gains 4096 bytes in its first step. A buffer may start
// smaller, so grow tests for progress again at run time: with a factor of 1.5, a capacity of 1
// would truncate back to 1.
static_assert(kInitialCapacity * (kGrowthFactor - 1.0f) >= 1.0f);
// A fill of this size or more (a whole drawing file read for loading, from a drawing of some
// thousand entities on) takes a large block, kept with its pages when the buffer goes, so that the
// next such fill of its size faults in no pages; one block of a size is kept. The large block
// also places the image alike in every load: a heap block lies wherever earlier allocations left
// room, and the load's reads over it ran at one of two speeds with that place.
constexpr int32_t kLargeFillBytes = 256 << 10;

}  // namespace

const int32_t g_memory_buffer_initial_capacity = kInitialCapacity;
const float g_memory_buffer_growth_factor = kGrowthFactor;

int g_memory_buffer_growths_before_failure = -1;

void reset_memory_serializer_state() { g_memory_buffer_growths_before_failure = -1; }
TR_REGISTER_STATE_RESET(reset_memory_serializer_state, kResetRankDataModel)

namespace {

// The longest text the 16-bit length holds with its terminating zero.
constexpr size_t kMaxStringBytes = 32767;

// Uses up one permit per call, so it must be asked only for a real enlargement. Starting from 2,
// two calls succeed (2 to 1, 1 to 0) and the third answers false; a negative count is never
// changed and always allows.
bool growth_allowed() {
  if (g_memory_buffer_growths_before_failure == 0) return false;
  if (g_memory_buffer_growths_before_failure > 0) --g_memory_buffer_growths_before_failure;
  return true;
}

}  // namespace

// ---- GrowableMemoryBuffer -----------------------------------------------------------------

GrowableMemoryBuffer::GrowableMemoryBuffer(int32_t capacity) {
  if (capacity < 1) {
    report_assertion("capacity >= 1", __FILE__, __LINE__);
    capacity = g_memory_buffer_initial_capacity;
  }
  start_ = static_cast<uint8_t*>(alloc_checked(static_cast<size_t>(capacity)));
  capacity_ = capacity;
  end_ = start_ + capacity;
  cur_ = start_;
}

GrowableMemoryBuffer::~GrowableMemoryBuffer() { releaseBlock(); }

// Reads filled_ and capacity_ to describe a large block, so it must run before capacity_ takes the
// new block's size. It leaves end_ and cur_ pointing into the old block; a caller that goes on
// using the buffer must set them.
void GrowableMemoryBuffer::releaseBlock() {
  if (large_)
    large_block_keep(start_, static_cast<size_t>(filled_), large_block_rounded_size(static_cast<size_t>(capacity_)));
  else mem_free(start_);
  start_ = nullptr;
  large_ = false;
}

Status GrowableMemoryBuffer::resize(int32_t new_capacity) {
  if (new_capacity < 1) {
    report_assertion("new_capacity >= 1", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  // The position is saved as an offset because cur_ points into the block that may be replaced
  // below.
  int32_t offset = position();
  if (new_capacity != capacity_) {
    // The order of the tests matters: shrinking stops at the first one and uses up no growth
    // permit.
    if (new_capacity > capacity_ && !growth_allowed()) return StatusOutOfMemory;
    uint8_t* block = nullptr;
    if (large_) {
      // A large block is not the heap's to reallocate: its bytes move to a heap block.
      block = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(new_capacity)));
      if (!block) return StatusOutOfMemory;
      // Copies the smaller of the two capacities, since the large block may be moving to a smaller
      // heap block as well as to a bigger one. The old block is released only after this copy.
      std::memcpy(block, start_, static_cast<size_t>(std::min(capacity_, new_capacity)));
      releaseBlock();
    } else {
      block = static_cast<uint8_t*>(mem_realloc(start_, static_cast<size_t>(new_capacity)));
    }
    // No member has changed yet on the heap path, so a failure here leaves the buffer with its old
    // block, position and data.
    if (!block) return StatusOutOfMemory;
    if (new_capacity > capacity_)
      std::memset(block + capacity_, 0, static_cast<size_t>(new_capacity - capacity_));
    else
      offset = 0;
    start_ = block;
  }
  capacity_ = new_capacity;
  end_ = start_ + new_capacity;
  cur_ = start_ + offset;
  // Shrinking cuts off data beyond the new end. Without this clamp the bounds check of a read
  // would let it run past the block.
  if (filled_ > capacity_) filled_ = capacity_;
  return StatusOk;
}

Status GrowableMemoryBuffer::grow() {
  // Computed in double because the product can exceed 32 bits: from 4096 the next capacity is
  // 8192, but from 1073741824 it would be 2147483648, which is cut to INT32_MAX.
  const double wanted = static_cast<double>(capacity_) * static_cast<double>(g_memory_buffer_growth_factor);
  const int32_t next = wanted >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(wanted);
  // At INT32_MAX the next capacity equals the present one. Answering out of memory here is what
  // ends the loop in ensureRoom.
  if (next <= capacity_) return StatusOutOfMemory;
  return resize(next);
}

// Each pass is one growth step and uses one growth permit. An empty buffer of 4096 bytes asked for
// 10000 goes to 8192, then 16384. The room is measured afresh in each pass because grow moves both
// end_ and cur_.
Status GrowableMemoryBuffer::ensureRoom(size_t n) {
  while (n > static_cast<size_t>(end_ - cur_) && status_ == StatusOk) status_ = grow();
  return status_;
}

// Leaves filled_ alone, so the data written before can be read from the start.
void GrowableMemoryBuffer::rewind() {
  cur_ = start_;
  if (status_ != StatusOutOfMemory) status_ = StatusOk;
}

Status GrowableMemoryBuffer::reset() {
  rewind();
  filled_ = 0;
  // Overwrites the status, so a held out-of-memory status ends here when resize succeeds. For a
  // buffer created below the initial capacity this is an enlargement, which needs a growth permit
  // and can fail.
  status_ = resize(g_memory_buffer_initial_capacity);
  return status_;
}

Status GrowableMemoryBuffer::seekBeyondData(int32_t offset, int origin) {
  int64_t base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = position(); break;
    case 2: base = length_; break;
    default: return StatusStreamError;
  }
  // Summed in 64 bits, because a base near INT32_MAX plus a positive offset would overflow 32 bits
  // before the range test.
  const int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return StatusStreamError;
  const auto to = static_cast<int32_t>(target);
  if (to > capacity_ && resize(to) != StatusOk) return StatusOutOfMemory;
  if (to > filled_) {
    // Bytes past filled_ may be left over from before a reset, so they are cleared before they
    // become readable. With filled_ at 10, a seek to 16 clears bytes 10 to 15.
    std::memset(start_ + filled_, 0, static_cast<size_t>(to - filled_));
    filled_ = to;
  }
  // Set last and from start_, because resize may have moved the block.
  cur_ = start_ + to;
  return StatusOk;
}

uint8_t* GrowableMemoryBuffer::takeForFilling(int32_t size) {
  if (size < 1) {
    report_assertion("size >= 1", __FILE__, __LINE__);
    return nullptr;
  }
  if (status_ == StatusOutOfMemory) return nullptr;
  // A fill of exactly the present capacity reuses the block and needs no allocation. Any other
  // size, smaller ones included, takes a fresh block, so capacity and data size are equal
  // afterwards.
  if (size != capacity_) {
    if (size > capacity_ && !growth_allowed()) {
      status_ = StatusOutOfMemory;
      return nullptr;
    }
    // The old bytes are not kept: a fresh block spares realloc's copy.
    bool large = size >= kLargeFillBytes;
    auto* block = large ? static_cast<uint8_t*>(large_block_take(static_cast<size_t>(size), nullptr)) : nullptr;
    // Reached for small sizes and also when no large block could be had. large is cleared so that
    // the heap block is later given back to the heap.
    if (!block) {
      large = false;
      block = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(size)));
    }
    if (!block) {
      status_ = StatusOutOfMemory;
      return nullptr;
    }
    // Comes after the new block is in hand, so a failed allocation leaves the old block in place,
    // and before capacity_ changes, because the release still needs the old size.
    releaseBlock();
    start_ = block;
    large_ = large;
    capacity_ = size;
    end_ = start_ + size;
  }
  cur_ = start_;
  // The whole size counts as readable at once, before the caller has put anything there.
  length_ = filled_ = size;
  status_ = StatusOk;
  return start_;
}

Status GrowableMemoryBuffer::loadBlock(Stream* stream) {
  if (cur_ != start_) {
    report_assertion("cur_ == start_", __FILE__, __LINE__);
    cur_ = start_;
  }
  uint8_t count[4];
  if (!stream || read_records(count, sizeof count, 1, stream) != 1) return status_ = StatusStreamError;
  // Assembled byte by byte, least significant first, so the result doesn't depend on the host:
  // bytes 00 10 00 00 give 4096. Each byte is widened to unsigned before its shift, which keeps
  // the top byte out of the sign bit.
  const uint32_t n = uint32_t{count[0]} | (uint32_t{count[1]} << 8) | (uint32_t{count[2]} << 16) |
                     (uint32_t{count[3]} << 24);
  // Lengths and positions are signed 32-bit values, so a larger count could not be represented.
  if (n > static_cast<uint32_t>(INT32_MAX)) return status_ = StatusStreamError;
  if (static_cast<size_t>(end_ - cur_) > n) {
    status_ = StatusOk;
  } else {
    // ensureRoom does not grow while a status is held. An earlier read past the end must not block
    // this load, whereas an out-of-memory status still does.
    if (status_ == StatusBufferPastEnd) status_ = StatusOk;
    if (ensureRoom(n) != StatusOk) return status_;
  }
  const size_t got = n ? read_records(start_, 1, n, stream) : 0;
  if (got != n) {
    // Only what arrived is data now.
    filled_ = static_cast<int32_t>(got);
    return status_ = StatusStreamError;
  }
  length_ = static_cast<int32_t>(n);
  filled_ = length_;
  return status_;
}

// ---- MemorySerializer ---------------------------------------------------------------------

MemorySerializer::~MemorySerializer() = default;

RuntimeClass* MemorySerializer::isA() const { return memory_serializer_class_desc(); }

// Setting StatusOk here is how transfers are allowed again after a failure; rewind and reset clear
// only the buffer's status, not this one.
Status MemorySerializer::setStatus(Status status) {
  status_ = status;
  return status_;
}

Status MemorySerializer::readId(ObjectId* id) {
  int32_t low = 0;
  int32_t high = 0;
  Status status = readInt32(&low);
  // Skipped when the low half failed; the id then becomes kNullId rather than an address built
  // from half a word.
  if (status == StatusOk) status = readInt32(&high);
  if (id) {
    // Each half passes through uint32_t so that no sign spreads: a low half of -1 contributes
    // 0xFFFFFFFF and leaves the high half intact.
    const uint64_t word = uint64_t{static_cast<uint32_t>(low)} | (uint64_t{static_cast<uint32_t>(high)} << 32);
    *id = status == StatusOk ? ObjectId(reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(word))) : kNullId;
  }
  return status;
}

Status MemorySerializer::writeId(const ObjectId* id) {
  if (status_ != StatusOk) return refuse();
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return refuse();
  }
  // One little-endian 64-bit word: the same bytes as its low half followed by its high half.
  return settle(buffer_.put8(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id->entry()))));
}

Status MemorySerializer::readInt8General(int8_t* value) {
  if (status_ != StatusOk) return refuse();
  uint8_t byte = 0;
  Status status = buffer_.getByte(&byte);
  // The caller's value is written only on success, so a failed read leaves it as it was. The cast
  // restores the sign: byte 0xFF comes back as -1.
  if (status == StatusOk) *value = static_cast<int8_t>(byte);
  return settle(status);
}

Status MemorySerializer::writeInt8(int8_t value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.putByte(static_cast<uint8_t>(value)));
}

Status MemorySerializer::readString(char** text) {
  if (status_ != StatusOk) return refuse();
  if (!text) {
    report_assertion("text", __FILE__, __LINE__);
    return refuse();
  }
  uint16_t length = 0;
  Status status = buffer_.get2(&length);
  if (status != StatusOk) return settle(status);
  // A stored length is at least 1; a block of one byte still holds the empty text.
  const size_t size = length ? length : 1;
  char* block = nullptr;
  if (alloc_module_string(&block, size) != StatusOk || !block) return refuse();
  *text = block;
  status = buffer_.getBytes(block, length);
  // The block already belongs to the caller through *text, so after a failed read it is made an
  // empty text instead of being freed.
  if (status != StatusOk) block[0] = '\0';
  // Terminates the text even if the stored bytes did not end in a zero.
  block[size - 1] = '\0';
  return settle(status);
}

Status MemorySerializer::writeString(const char* text) {
  if (status_ != StatusOk) return refuse();
  if (!text) {
    report_assertion("text", __FILE__, __LINE__);
    return refuse();
  }
  const size_t size = std::strlen(text) + 1;
  // Tested before anything is stored, so a refused text leaves no length behind. 32766 characters
  // plus the zero make 32767 and pass; one more character is refused.
  if (size > kMaxStringBytes) {
    report_assertion("text length < 32767", __FILE__, __LINE__);
    return refuse();
  }
  Status status = buffer_.put2(static_cast<uint16_t>(size));
  if (status == StatusOk) status = buffer_.putBytes(text, size);
  return settle(status);
}

Status MemorySerializer::readBytes(ByteBlock* block) {
  // Answers the recorded status unchanged, unlike refuse, which would replace it with
  // StatusStreamError.
  if (status_ != StatusOk) return status_;
  if (!block) {
    report_assertion("block", __FILE__, __LINE__);
    return status_ = StatusStreamError;
  }
  uint16_t length = 0;
  uint64_t address = 0;
  // Length and address are both read even for an empty chunk, because writeBytes stores both: a
  // chunk takes 10 bytes whatever its length.
  Status status = buffer_.get2(&length);
  if (status == StatusOk) status = buffer_.get8(&address);
  if (status != StatusOk) return status_ = status;
  block->length = length;
  block->data = nullptr;
  if (length == 0) return status_ = StatusOk;
  const void* source = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
  if (!source) {
    report_assertion("chunk data", __FILE__, __LINE__);
    return status_ = StatusStreamError;
  }
  // The copy gives the reader a block of its own, so the writer's data and the data read back can
  // be freed independently.
  void* copy = module_alloc(length);
  if (!copy) {
    report_assertion("module_alloc(length)", __FILE__, __LINE__);
    return status_ = StatusOutOfMemory;
  }
  std::memcpy(copy, source, length);
  block->data = copy;
  return status_ = StatusOk;
}

Status MemorySerializer::writeBytes(const ByteBlock* block) {
  if (status_ != StatusOk) return refuse();
  // An empty chunk may have a null pointer; bytes counted without data are refused here, before
  // readBytes could meet a null address.
  if (!block || (block->length > 0 && !block->data)) {
    report_assertion("block && (block->length == 0 || block->data)", __FILE__, __LINE__);
    return refuse();
  }
  Status status = buffer_.put2(block->length);
  if (status == StatusOk)
    status = buffer_.put8(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block->data)));
  return settle(status);
}

Status MemorySerializer::readHandle(Handle64* handle) {
  if (status_ != StatusOk) return refuse();
  if (!handle) return refuse();
  uint8_t count = 0;
  Status status = buffer_.getByte(&count);
  if (status != StatusOk) return settle(status);
  // No handle has more than 8 bytes: the data are damaged.
  if (count > Handle64::kByteSize) return refuse();
  uint8_t bytes[Handle64::kByteSize] = {};
  // A count of 0 reads nothing and succeeds, leaving the array all zero. The caller's handle is
  // changed only when all the counted bytes were there.
  status = buffer_.getBytes(bytes, count);
  if (status == StatusOk) handle->fromShortBytes(count, bytes);
  return settle(status);
}

Status MemorySerializer::writeHandle(const Handle64* handle) {
  if (status_ != StatusOk) return refuse();
  if (!handle) {
    report_assertion("handle", __FILE__, __LINE__);
    return refuse();
  }
  uint8_t count = 0;
  uint8_t bytes[Handle64::kByteSize];
  // Storing only the significant bytes keeps small handles short: 0x1A2 takes three bytes, the
  // count 2 and then 01 A2.
  handle->toShortBytes(&count, bytes);
  Status status = buffer_.putByte(count);
  if (status == StatusOk) status = buffer_.putBytes(bytes, count);
  return settle(status);
}

Status MemorySerializer::readInt32General(int32_t* value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.getInt32(value));
}

Status MemorySerializer::writeInt32(int32_t value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.putInt32(value));
}

Status MemorySerializer::readInt16General(int16_t* value) {
  if (status_ != StatusOk) return refuse();
  uint16_t word = 0;
  Status status = buffer_.get2(&word);
  // Goes through an unsigned word and back, so negative values survive: -2 is stored as 0xFFFE and
  // read as -2.
  if (status == StatusOk) *value = static_cast<int16_t>(word);
  return settle(status);
}

Status MemorySerializer::writeInt16(int16_t value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.put2(static_cast<uint16_t>(value)));
}

Status MemorySerializer::readUint32General(uint32_t* value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.get4(value));
}

Status MemorySerializer::writeUint32(uint32_t value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.put4(value));
}

Status MemorySerializer::readUint16General(uint16_t* value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.get2(value));
}

Status MemorySerializer::writeUint16(uint16_t value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.put2(value));
}

Status MemorySerializer::readUint8General(uint8_t* value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.getByte(value));
}

Status MemorySerializer::writeUint8(uint8_t value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.putByte(value));
}

Status MemorySerializer::readBoolGeneral(int* value) {
  if (status_ != StatusOk) return refuse();
  uint8_t byte = 0;
  Status status = buffer_.getByte(&byte);
  // Through int8_t a stored 0xFF becomes -1, not 255, so callers should test for nonzero and not
  // compare with 1.
  if (status == StatusOk) *value = static_cast<int8_t>(byte);
  return settle(status);
}

// A flag whose low byte is 0 (256, for one) must not come back as clear.
Status MemorySerializer::writeBool(int value) { return writeInt8(value != 0 ? 1 : 0); }

Status MemorySerializer::readRealGeneral(double* value) {
  if (status_ != StatusOk) return refuse();
  uint64_t bits = 0;
  Status status = buffer_.get8(&bits);
  // Moves the bit pattern, not a converted number, so the real comes back exactly, negative zero
  // and NaN included.
  if (status == StatusOk) *value = std::bit_cast<double>(bits);
  return settle(status);
}

Status MemorySerializer::writeReal(double value) {
  if (status_ != StatusOk) return refuse();
  return settle(buffer_.put8(std::bit_cast<uint64_t>(value)));
}

namespace {

// Stops at the first real that is not wholly there, keeping the ones already delivered. With 20
// bytes left and n = 3, two reals are stored, the third fails, and the position stays 16 bytes on.
Status get_reals(GrowableMemoryBuffer& buffer, double* out, int n) {
  for (int i = 0; i < n; ++i) {
    uint64_t bits = 0;
    Status status = buffer.get8(&bits);
    if (status != StatusOk) return status;
    out[i] = std::bit_cast<double>(bits);
  }
  return StatusOk;
}

Status put_reals(GrowableMemoryBuffer& buffer, const double* values, int n) {
  // On a little-endian host the reals' memory form is their stored form: one move.
  if constexpr (std::endian::native == std::endian::little)
    return buffer.putBytes(values, sizeof(double) * static_cast<size_t>(n));
  // On other hosts put8 orders the bytes of each real. A failure part way leaves the earlier reals
  // in the buffer, while the single move above writes all or nothing.
  for (int i = 0; i < n; ++i) {
    Status status = buffer.put8(std::bit_cast<uint64_t>(values[i]));
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

}  // namespace

Status MemorySerializer::readPoint2dGeneral(double* xy) {
  if (status_ != StatusOk) return refuse();
  return settle(get_reals(buffer_, xy, 2));
}

Status MemorySerializer::writePoint2d(const double* xy) {
  if (status_ != StatusOk) return refuse();
  return settle(put_reals(buffer_, xy, 2));
}

Status MemorySerializer::readPoint3dGeneral(double* xyz) {
  if (status_ != StatusOk) return refuse();
  return settle(get_reals(buffer_, xyz, 3));
}

Status MemorySerializer::writePoint3d(const double* xyz) {
  if (status_ != StatusOk) return refuse();
  return settle(put_reals(buffer_, xyz, 3));
}

Status MemorySerializer::readRaw(void* buffer, int32_t count) {
  if (status_ != StatusOk) return refuse();
  // getBytes takes any count below 1 as nothing to do, so a negative count has to be caught here
  // to be reported as an error.
  if (count < 0) {
    report_assertion("count >= 0", __FILE__, __LINE__);
    return refuse();
  }
  // Nothing to read is no failure, whatever an earlier buffer operation left.
  if (count == 0) return settle(StatusOk);
  return settle(buffer_.getBytes(buffer, count));
}

Status MemorySerializer::writeRaw(const void* buffer, int32_t count) {
  if (status_ != StatusOk) return refuse();
  // Must precede the cast to size_t, which would turn -1 into an enormous count.
  if (count < 0) {
    report_assertion("count >= 0", __FILE__, __LINE__);
    return refuse();
  }
  return settle(buffer_.putBytes(buffer, static_cast<size_t>(count)));
}

}  // namespace tracery
