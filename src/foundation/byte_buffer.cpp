/*
 * Keeps header and data in one heap block and counts the positions from the block start, so they
 * stay right when mem_realloc moves the block. Appending and growing go through reallocate, which
 * writes the new address back into the caller's variable; a pointer taken earlier with buffer_data
 * must be fetched again afterwards. Reads advance the read position and pops lower the write end,
 * with header size <= read position <= write end kept throughout.
 */
#include "foundation/byte_buffer.h"

#include <cstring>

#include "foundation/base_services.h"
#include "foundation/text_utils.h"

namespace tracery {

namespace {

unsigned char* bytes_of(ByteBuffer* buffer) { return reinterpret_cast<unsigned char*>(buffer); }

// Moves the block to the new capacity (never null); false beyond 4 GiB.
bool reallocate(ByteBuffer*& buffer, uint64_t capacity) {
  if (capacity > UINT32_MAX) return false;
  void* block = mem_realloc(buffer, static_cast<size_t>(capacity));
  if (!block) fatal_out_of_memory(static_cast<size_t>(capacity));
  buffer = static_cast<ByteBuffer*>(block);
  buffer->capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace

ByteBuffer* buffer_create(ByteBuffer*& buffer, uint32_t data_capacity, uint32_t growth_step) {
  buffer_free(buffer);
  // The sum is taken in 64 bits because the header plus a data capacity near UINT32_MAX would wrap
  // to a tiny block in 32 bits.
  uint64_t capacity = uint64_t{kBufferHeaderSize} + data_capacity;
  if (capacity > UINT32_MAX) fatal_out_of_memory(static_cast<size_t>(capacity));
  buffer = static_cast<ByteBuffer*>(alloc_checked(static_cast<size_t>(capacity)));
  buffer->read_position = kBufferHeaderSize;
  buffer->write_end = kBufferHeaderSize;
  buffer->capacity = static_cast<uint32_t>(capacity);
  buffer->growth_step = growth_step;
  return buffer;
}

void buffer_free(ByteBuffer*& buffer) {
  if (!buffer) return;
  mem_free(buffer);
  buffer = nullptr;
}

void buffer_rewind(ByteBuffer*& buffer) {
  TR_ASSERT(buffer != nullptr);
  if (buffer) buffer->read_position = kBufferHeaderSize;
}

int buffer_read(ByteBuffer*& buffer, void* out, uint32_t n) {
  TR_ASSERT(buffer != nullptr);
  // Comparing the difference with n avoids the overflow that read_position + n could have; the
  // difference itself cannot wrap, as the read position stays at or below the write end.
  if (!buffer || buffer->write_end - buffer->read_position < n) return 1;
  if (n) std::memcpy(out, bytes_of(buffer) + buffer->read_position, n);
  buffer->read_position += n;
  return 0;
}

uint32_t buffer_tell(ByteBuffer*& buffer) {
  TR_ASSERT(buffer != nullptr);
  return buffer ? buffer->read_position : 0;
}

void buffer_seek(ByteBuffer*& buffer, uint32_t position) {
  TR_ASSERT(buffer != nullptr);
  if (!buffer) return;
  TR_ASSERT(position >= kBufferHeaderSize && position <= buffer->write_end);
  if (position >= kBufferHeaderSize && position <= buffer->write_end) buffer->read_position = position;
}

uint32_t buffer_append(ByteBuffer*& buffer, const void* data, uint32_t n) {
  TR_ASSERT(buffer != nullptr);
  if (!buffer) return 0;
  uint64_t needed = uint64_t{buffer->write_end} + n;
  if (needed > buffer->capacity) {
    uint64_t capacity = buffer->capacity;
    if (buffer->growth_step == 0) {
      capacity = needed;
    } else {
      // Rounds up to whole steps: with capacity 116, write end 110, n 50 and step 20, needed is
      // 160, steps is (44 + 19) / 20 = 3 and the capacity becomes 176.
      uint64_t steps = (needed - capacity + buffer->growth_step - 1) / buffer->growth_step;
      capacity += steps * buffer->growth_step;
    }
    TR_ASSERT(capacity <= UINT32_MAX);
    if (!reallocate(buffer, capacity)) return 0;
  }
  // data must not point into this buffer, since the block may just have moved. The test on n lets
  // an empty append pass a null pointer.
  if (n) std::memcpy(bytes_of(buffer) + buffer->write_end, data, n);
  buffer->write_end += n;
  return buffer->write_end;
}

ByteBuffer* buffer_grow(ByteBuffer*& buffer) {
  TR_ASSERT(buffer != nullptr);
  if (!buffer) return nullptr;
  // With a growth step of 0 the capacity stays as it is.
  uint64_t capacity = uint64_t{buffer->capacity} + buffer->growth_step;
  TR_ASSERT(capacity <= UINT32_MAX);
  reallocate(buffer, capacity);
  return buffer;
}

int buffer_pop(ByteBuffer*& buffer, void* out, uint32_t n) {
  TR_ASSERT(buffer != nullptr);
  if (!buffer || buffer->write_end - kBufferHeaderSize < n) return 1;
  buffer->write_end -= n;
  if (n) std::memcpy(out, bytes_of(buffer) + buffer->write_end, n);
  // A read position past the new end would read bytes that are no longer there.
  if (buffer->read_position > buffer->write_end) buffer->read_position = buffer->write_end;
  return 0;
}

unsigned char* buffer_data(ByteBuffer* buffer) { return buffer ? bytes_of(buffer) + kBufferHeaderSize : nullptr; }

uint32_t buffer_size(const ByteBuffer* buffer) { return buffer ? buffer->write_end - kBufferHeaderSize : 0; }

}  // namespace tracery
