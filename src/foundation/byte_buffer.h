#pragma once
// A growable byte block used as a record stream (append at the end, read from a movable read
// position) and as a stack of fixed-size records (append, take back the last record). The block
// starts with a header of four 32-bit fields; offsets count from the block start, so the data
// begins at kBufferHeaderSize. Growing may move the block: the buffer is always handled through
// the variable that holds its address.
#include <cstddef>
#include <cstdint>

namespace tracery {

constexpr uint32_t kBufferHeaderSize = 16;

struct ByteBuffer {
  uint32_t read_position;  // kBufferHeaderSize <= read_position <= write_end
  uint32_t write_end;      // write_end <= capacity
  uint32_t capacity;       // of the whole block, header included
  uint32_t growth_step;
  // the data follows the header in the same block
};

// Frees an existing buffer, then allocates kBufferHeaderSize + data_capacity bytes (never null)
// and sets an empty buffer with the growth step (a step of 0 grows by what each append needs).
ByteBuffer* buffer_create(ByteBuffer*& buffer, uint32_t data_capacity, uint32_t growth_step);
// Frees the block and clears the variable; nothing when it is null.
void buffer_free(ByteBuffer*& buffer);
// The read position goes back to the start of the data.
void buffer_rewind(ByteBuffer*& buffer);
// Copies n bytes from the read position and advances it. 1 (and nothing copied) when fewer than
// n bytes lie between the read position and the write end.
int buffer_read(ByteBuffer*& buffer, void* out, uint32_t n);
uint32_t buffer_tell(ByteBuffer*& buffer);
// Sets the read position; a position outside the header end .. write end is refused.
void buffer_seek(ByteBuffer*& buffer, uint32_t position);
// Appends n bytes, growing by the growth step as often as needed; the new write end. 0 when the
// buffer is missing or would pass 4 GiB (nothing appended).
uint32_t buffer_append(ByteBuffer*& buffer, const void* data, uint32_t n);
// Capacity += growth step; the block is reallocated and the variable updated.
ByteBuffer* buffer_grow(ByteBuffer*& buffer);
// Moves the write end back by n and copies the last n bytes out. 1 (and nothing changed) when
// the buffer holds fewer than n bytes.
int buffer_pop(ByteBuffer*& buffer, void* out, uint32_t n);

// The data start and the bytes between the data start and the write end.
unsigned char* buffer_data(ByteBuffer* buffer);
uint32_t buffer_size(const ByteBuffer* buffer);

}  // namespace tracery
