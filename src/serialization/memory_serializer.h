#pragma once
// MemorySerializer: the binary serializer that keeps what is written in a growable block of
// memory, so that any object's binary filing can run against memory: an object is written, the
// position goes back to the start, and the same bytes are read into another object. It is a
// working copy inside one process run, never a storage format: ids and chunks are kept as the
// addresses they are and are read back as such. Numbers are stored little-endian, byte by byte,
// with nothing between values.
//
// The copy of an object runs: reset (or a fresh serializer), the source's binary write, rewind,
// the target's binary read, reset, which gives memory beyond the initial capacity back.
//
// Reads stop at the end of the data: the bytes written (or zero-filled by a seek) since the last
// reset. A read past it fails and never delivers bytes left over from an earlier use.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/base_services.h"
#include "serialization/serializer.h"

namespace tracery {

// The capacity of a new buffer and the capacity reset returns to, and the factor of each growth
// step (the capacity times the factor, truncated).
extern const int32_t g_memory_buffer_initial_capacity;
extern const float g_memory_buffer_growth_factor;

// Out-of-memory runs: with n >= 0 the next n enlargements of any buffer succeed and every
// later one fails; -1 (as at start-up) lets every enlargement through.
extern int g_memory_buffer_growths_before_failure;
void reset_memory_serializer_state();

// A growable block of bytes with a read and write position. Every operation answers a status
// and leaves it in status(): 0, 6 (memory could not be had; it stays until a reset), 41 (a read
// would pass the end of the data) or 53 (a block could not be loaded from a stream).
class GrowableMemoryBuffer {
 public:
  GrowableMemoryBuffer() : GrowableMemoryBuffer(g_memory_buffer_initial_capacity) {}
  // A capacity below 1 is reported and the initial capacity taken.
  explicit GrowableMemoryBuffer(int32_t capacity);
  ~GrowableMemoryBuffer();
  GrowableMemoryBuffer(const GrowableMemoryBuffer&) = delete;
  GrowableMemoryBuffer& operator=(const GrowableMemoryBuffer&) = delete;

  // New capacity: larger zero-fills the new bytes and keeps the position; smaller moves the
  // position back to the start. 6 when memory cannot be had (nothing changes); a capacity below
  // 1 is reported and refused with 3.
  Status resize(int32_t new_capacity);
  // One growth step; 6 when the capacity is already the largest.
  Status grow();
  // Grows until n more bytes fit behind the position; once the status is not 0 it answers that
  // status without growing.
  Status ensureRoom(size_t n);
  // Position to the start; the status becomes 0 unless it is 6.
  void rewind();
  // Rewinds, forgets the data and goes back to the initial capacity.
  Status reset();
  // Moves the position (origin 0 the start, 1 the position, 2 the end of the last write). A
  // target beyond the data is zero-filled up to it, growing the block to exactly the target
  // when needed (6 when it cannot, the position unchanged). Another origin, or a target below 0
  // or beyond the largest capacity, is refused with 53.
  Status seek(int32_t offset, int origin) {
    // A target within the data only moves the position: records read one after another seek
    // there for every record.
    if (origin == 0 && offset >= 0 && offset <= filled_) {
      cur_ = start_ + offset;
      return StatusOk;
    }
    if (origin == 1 && offset >= 0 && offset <= filled_ - position()) {
      cur_ += offset;
      return StatusOk;
    }
    return seekBeyondData(offset, origin);
  }
  // With the position at the start (asserted; the block is loaded from the start anyway): reads
  // a 32-bit byte count and that many bytes from the stream into the block and leaves the
  // position at the start. 53 when the stream runs short; 6 when the block cannot grow.
  Status loadBlock(Stream* stream);
  // Makes the data exactly size bytes (size at least 1), position at the start, for the caller
  // to fill through the answered pointer before anything reads them: no byte is zero-filled
  // first. Null when memory cannot be had (6 is held) or for a size below 1 (reported).
  uint8_t* takeForFilling(int32_t size);

  Status putByte(uint8_t value) { return put(&value, 1); }
  Status put2(uint16_t value) { return putLittleEndian(value); }
  Status put4(uint32_t value) { return putLittleEndian(value); }
  Status putInt32(int32_t value) { return put4(static_cast<uint32_t>(value)); }
  Status put8(uint64_t value) { return putLittleEndian(value); }
  // n = 0 writes nothing (the data may then be null).
  Status putBytes(const void* data, size_t n) { return put(data, n); }

  Status getByte(uint8_t* out) { return get(out, 1); }
  Status get2(uint16_t* out) { return getLittleEndian(out); }
  Status get4(uint32_t* out) { return getLittleEndian(out); }
  Status getInt32(int32_t* out) {
    uint32_t value = 0;
    if (get4(&value) == StatusOk) *out = static_cast<int32_t>(value);
    return status_;
  }
  Status get8(uint64_t* out) { return getLittleEndian(out); }
  // n below 1 copies nothing and answers the status as it is.
  Status getBytes(void* out, int32_t n) {
    if (n < 1) return status_;
    return get(out, static_cast<size_t>(n));
  }

  // Bytes up to the end of the last write (also after a seek backwards), or as loaded.
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  int32_t position() const { return static_cast<int32_t>(cur_ - start_); }
  // The end of the readable data.
  int32_t dataEnd() const { return filled_; }
  Status status() const { return status_; }
  const uint8_t* data() const { return start_; }

 private:
  // The general seek: any origin, a target beyond the data zero-filled up to it. Kept out of
  // line, so that the seeks within the data (one or two a record read in place) stay a few
  // instructions with nothing to save.
  [[gnu::noinline]] Status seekBeyondData(int32_t offset, int origin);
  // Numbers lie least significant byte first. On a little-endian host that is their memory
  // form, moved as one word; elsewhere they are taken apart byte by byte.
  template <class T>
  Status putLittleEndian(T value) {
    if constexpr (std::endian::native == std::endian::little) {
      return put(&value, sizeof value);
    } else {
      uint8_t b[sizeof value];
      for (size_t i = 0; i < sizeof value; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
      return put(b, sizeof value);
    }
  }
  template <class T>
  Status getLittleEndian(T* out) {
    if constexpr (std::endian::native == std::endian::little) {
      return get(out, sizeof *out);
    } else {
      uint8_t b[sizeof *out];
      if (get(b, sizeof b) == StatusOk) {
        T value = 0;
        for (size_t i = sizeof b; i-- > 0;) value = static_cast<T>((value << 8) | b[i]);
        *out = value;
      }
      return status_;
    }
  }
  Status put(const void* data, size_t n) {
    if (static_cast<size_t>(end_ - cur_) > n) {
      status_ = StatusOk;
    } else {
      // A read that ran past the end does not stop later writes; memory that could not be had
      // does.
      if (status_ == StatusBufferPastEnd) status_ = StatusOk;
      status_ = ensureRoom(n);
    }
    if (status_ == StatusOk && n > 0) {
      std::memcpy(cur_, data, n);
      cur_ += n;
    }
    length_ = static_cast<int32_t>(cur_ - start_);
    if (length_ > filled_) filled_ = length_;
    return status_;
  }
  Status get(void* out, size_t n) {
    if (static_cast<size_t>(start_ + filled_ - cur_) < n) return status_ = StatusBufferPastEnd;
    std::memcpy(out, cur_, n);
    cur_ += n;
    return status_ = StatusOk;
  }

  int32_t length_ = 0;
  uint8_t* start_ = nullptr;
  uint8_t* end_ = nullptr;
  uint8_t* cur_ = nullptr;
  int32_t capacity_ = 0;
  Status status_ = StatusOk;
  // Bytes from the start that were written, zero-filled or loaded since the last reset; the
  // position never passes it.
  int32_t filled_ = 0;
  // The block is a large block (takeForFilling of kLargeFillBytes or more): it goes back to the
  // kept large blocks with its pages, for the next large fill.
  bool large_ = false;
  // Gives the block back (to the heap, or kept as a large block).
  void releaseBlock();
};

class MemorySerializer : public Serializer {
 public:
  MemorySerializer() = default;
  // A serializer whose buffer starts at the given capacity.
  explicit MemorySerializer(int32_t capacity) : buffer_(capacity) {}
  ~MemorySerializer() override;

  RuntimeClass* isA() const override;

  // Transfers, in the order of the interface. After a failure every transfer does nothing,
  // records 53 and answers 53 until the status is cleared; a failing transfer records and
  // answers 53 (the chunk read records the buffer's own code instead, and answers a recorded
  // status as it is).
  Status status() const override { return status_; }
  int kind() const override { return kSerializerKindMemory; }
  Status setStatus(Status status) override;

  // An id is its entry's address, as two 32-bit words through the 32-bit transfers, low word
  // first.
  Status readOwningStrongRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeOwningStrongRef(const ObjectId* id) override { return writeId(id); }
  Status readOwningWeakRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeOwningWeakRef(const ObjectId* id) override { return writeId(id); }
  Status readStrongRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeStrongRef(const ObjectId* id) override { return writeId(id); }
  Status readWeakRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeWeakRef(const ObjectId* id) override { return writeId(id); }

  Status readInt8General(int8_t* value) override;
  Status writeInt8(int8_t value) override;
  // A 16-bit length counting the terminating zero, then the text with it. Texts of 32767
  // characters or more are refused (reported). A text read back is always terminated.
  Status readString(char** text) override;
  Status writeString(const char* text) override;
  // The 16-bit count and the address of the caller's data, not the bytes: the data must stay
  // alive until the chunk is read back, in the same process run. The read copies the bytes
  // into a new block of the module heap.
  Status readBytes(ByteBlock* block) override;
  Status writeBytes(const ByteBlock* block) override;
  using Serializer::readBytes;
  using Serializer::writeBytes;
  // A count byte (0..8) and the handle's significant bytes, most significant first.
  Status readHandle(Handle64* handle) override;
  Status writeHandle(const Handle64* handle) override;
  Status readInt32General(int32_t* value) override;
  Status writeInt32(int32_t value) override;
  Status readInt16General(int16_t* value) override;
  Status writeInt16(int16_t value) override;
  Status readUint32General(uint32_t* value) override;
  Status writeUint32(uint32_t value) override;
  Status readUint16General(uint16_t* value) override;
  Status writeUint16(uint16_t value) override;
  Status readUint8General(uint8_t* value) override;
  Status writeUint8(uint8_t value) override;
  // One byte; the read widens it with its sign, the write stores 1 for any flag that is set
  // (through writeInt8).
  Status readBoolGeneral(int* value) override;
  Status writeBool(int value) override;
  Status readRealGeneral(double* value) override;
  Status writeReal(double value) override;
  Status readPoint2dGeneral(double* xy) override;
  Status writePoint2d(const double* xy) override;
  Status readPoint3dGeneral(double* xyz) override;
  Status writePoint3d(const double* xyz) override;
  Status readRaw(void* buffer, int32_t count) override;
  Status writeRaw(const void* buffer, int32_t count) override;
  // The buffer's seek: its result; the sticky status is neither tested nor changed.
  Status seek(int32_t offset, int origin) override { return buffer_.seek(offset, origin); }
  int32_t tell() const override { return buffer_.position(); }
  const uint8_t* bytesAhead(int32_t* count) const override {
    *count = buffer_.dataEnd() - buffer_.position();
    return buffer_.data() + buffer_.position();
  }

  void rewind() { buffer_.rewind(); }
  Status reset() { return buffer_.reset(); }

  GrowableMemoryBuffer& buffer() { return buffer_; }
  const GrowableMemoryBuffer& buffer() const { return buffer_; }

 protected:
  // Records the outcome of a transfer's buffer operations: 0, or 53 for any failure.
  Status settle(Status buffer_status) {
    return status_ = buffer_status == StatusOk ? StatusOk : StatusStreamError;
  }
  // The answer of a transfer made while a failure is recorded.
  Status refuse() { return status_ = StatusStreamError; }

 private:
  Status readId(ObjectId* id);
  Status writeId(const ObjectId* id);

  GrowableMemoryBuffer buffer_;
  Status status_ = StatusOk;
};

}  // namespace tracery
