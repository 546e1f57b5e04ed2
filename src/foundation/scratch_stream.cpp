#include "foundation/scratch_stream.h"

#include <climits>

#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

Stream* g_scratch_stream = nullptr;
int32_t g_scratch_limit = 0;
long long g_scratch_repositions = 0;

namespace {

// Message group of the file helpers; 51 to 54 are the scratch stream's fatal errors.
constexpr int kFileMessages = 221;
constexpr int kSeekForReading = 51;
constexpr int kSeekForWriting = 52;
constexpr int kShortWrite = 53;
constexpr int kShortRead = 54;

// The direction of the last transfer. A stream that changes between reading and writing must
// be flushed or positioned in between, even when it is already at the right place.
enum class Direction { None, Read, Write };
Direction g_last_direction = Direction::None;

int32_t clamp_to_int32(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

[[noreturn]] void seek_failed(bool writing, long long position) {
  fatal_error("%s (offset %lld)", lookup_message(kFileMessages, writing ? kSeekForWriting : kSeekForReading),
              position);
}

}  // namespace

Stream* open_scratch_stream() {
  TR_ASSERT(g_scratch_stream == nullptr);
  if (g_scratch_stream) return g_scratch_stream;
  g_scratch_stream = create_work_stream(kScratchBaseName);
  g_scratch_repositions = 0;
  g_last_direction = Direction::None;
  return g_scratch_stream;
}

void close_scratch_stream() {
  close_temp_stream_and_null(g_scratch_stream);
  g_last_direction = Direction::None;
}

int32_t scratch_page_io(int write_flag, int32_t base, int32_t offset, int32_t length, void* buffer) {
  const long long position = static_cast<long long>(base) + offset;
  const long long end = position + length;
  const int32_t next = clamp_to_int32(static_cast<long long>(offset) + length);
  const bool writing = write_flag != 0;

  // A refused block moves no bytes: the buffer or the file would otherwise be touched outside
  // what the caller owns.
  if (base < 0 || offset < 0 || length < 0 || !buffer || !g_scratch_stream || end > g_scratch_limit) {
    TR_ASSERT(base >= 0);
    TR_ASSERT(offset >= 0);
    TR_ASSERT(length >= 0);
    TR_ASSERT(buffer != nullptr);
    TR_ASSERT(g_scratch_stream != nullptr);
    TR_ASSERT(end <= g_scratch_limit);
    return next;
  }
  if (length == 0) return next;

  Stream* stream = g_scratch_stream;
  const Direction direction = writing ? Direction::Write : Direction::Read;
  if (stream_tell(stream) != position) {
    if (stream_seek(stream, position, 0) != 0) seek_failed(writing, position);
    ++g_scratch_repositions;
  } else if (g_last_direction != Direction::None && g_last_direction != direction) {
    // Same place, other direction: pending output must reach the file before a read, and a
    // write after a read needs a positioning call.
    if (writing ? stream_seek(stream, 0, 1) != 0 : stream_flush(stream) != 0) seek_failed(writing, position);
  }
  g_last_direction = direction;

  if (writing) {
    if (write_records(buffer, static_cast<size_t>(length), 1, stream) != 1)
      fatal_error("%s (%d bytes at offset %lld)", lookup_message(kFileMessages, kShortWrite), length, position);
  } else {
    if (read_records(buffer, static_cast<size_t>(length), 1, stream) != 1)
      fatal_error("%s (%d bytes at offset %lld)", lookup_message(kFileMessages, kShortRead), length, position);
  }
  return next;
}

int32_t layout_scratch_regions(const ScratchRegionSlot* slots, size_t count) {
  g_scratch_limit = kScratchLimit;
  long long total = 0;
  if (count && !slots) {
    TR_ASSERT(slots != nullptr);
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    const ScratchRegionSlot& slot = slots[i];
    if (!slot.base) {
      TR_ASSERT(slot.base != nullptr);
      continue;
    }
    *slot.base = clamp_to_int32(total);
    if (!slot.size) continue;
    const int32_t size = slot.size();
    TR_ASSERT(size >= 0);
    if (size > 0) total += size;
  }
  TR_ASSERT(total <= g_scratch_limit);
  return clamp_to_int32(total);
}

void reset_scratch_stream_state() {
  close_scratch_stream();
  g_scratch_limit = 0;
  g_scratch_repositions = 0;
  g_last_direction = Direction::None;
}
TR_REGISTER_STATE_RESET(reset_scratch_stream_state, kResetRankFoundation)

}  // namespace tracery
