/*
 * Appends framed records to one temporary stream and finds them again from the end backwards,
 * through the offset that closes each record. A writer takes the stream from begin_undo_record,
 * writes a body, then calls end_undo_record, or abandon_undo_record on failure; record_undo runs
 * that sequence for a block of memory. g_end moves forward only when a record is complete, so the
 * next record overwrites a half-written one. Writing and reading share one stream position: code
 * that moves it clears g_at_end, which makes the next record seek first.
 */
#include "objectdb/undo_journal.h"

#include "foundation/file_search.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr const char* kJournalPrefix = "undojrnl";
// Zero cannot mean "none", since the first record starts at offset 0.
constexpr int64_t kNoRecord = -1;
// The smallest record: a tag and a back pointer.
constexpr int64_t kMinRecordSize = 2 + kUndoRecordTrailerSize;
// Back pointers are 32 bits: the journal never grows past what they can name.
constexpr int64_t kMaxJournalSize = 0xFFFFFFFFll - kMinRecordSize;

int g_recording = 0;
Stream* g_stream = nullptr;
// The logical end: after a truncation or a failed record the stream may still hold stale bytes
// beyond it.
int64_t g_end = 0;
int64_t g_open_start = kNoRecord;
// The stream stands at g_end after a write: the next record needs no seek. A seek of the stream
// flushes its buffer, which would cost system calls on every record.
bool g_at_end = false;

bool put_bytes(Stream* stream, const uint8_t* bytes, size_t count) {
  return write_records(bytes, 1, count, stream) == count;
}

bool put_u16(Stream* stream, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return put_bytes(stream, b, sizeof b);
}

// Shifting the bytes out lowest first keeps the format independent of the host's byte order.
bool put_u32(Stream* stream, uint32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return put_bytes(stream, b, sizeof b);
}

bool put_u64(Stream* stream, uint64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return put_bytes(stream, b, sizeof b);
}

bool get_u32(Stream* stream, uint32_t* value) {
  uint8_t b[4];
  if (read_records(b, 1, sizeof b, stream) != sizeof b) return false;
  *value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return true;
}

bool get_u16(Stream* stream, uint16_t* value) {
  uint8_t b[2];
  if (read_records(b, 1, sizeof b, stream) != sizeof b) return false;
  *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

Stream* journal_stream() {
  if (!g_stream) g_stream = create_temp_file_in(nullptr, kJournalPrefix, "w+b", 0);
  return g_stream;
}

}  // namespace

void set_undo_journal_recording(int on) { g_recording = on ? 1 : 0; }

int undo_journal_recording() { return g_recording; }

Stream* begin_undo_record(uint16_t tag) {
  if (!(tag & kUndoTagMask)) {
    report_assertion("tag & kUndoTagMask", __FILE__, __LINE__);
    return nullptr;
  }
  // Clearing the open start lets the next begin succeed; an end_undo_record from the first owner
  // will then assert.
  if (g_open_start != kNoRecord) {
    report_assertion("no undo record open", __FILE__, __LINE__);
    g_open_start = kNoRecord;
    return nullptr;
  }
  if (!g_recording) return nullptr;
  Stream* stream = journal_stream();
  if (!stream || g_end > kMaxJournalSize) return nullptr;
  if (!g_at_end && stream_seek(stream, g_end, 0) != 0) return nullptr;
  // Stays false until end_undo_record succeeds, because a failed or abandoned body leaves the
  // position past g_end.
  g_at_end = false;
  if (!put_u16(stream, tag)) return nullptr;
  // Set only once the tag is written, so a failed tag leaves no record open.
  g_open_start = g_end;
  return stream;
}

Status end_undo_record() {
  if (g_open_start == kNoRecord) {
    report_assertion("an undo record open", __FILE__, __LINE__);
    return StatusOk;
  }
  const int64_t start = g_open_start;
  // Closed before the checks, so that a failure too leaves no record open; g_end then still names
  // the end of the previous record.
  g_open_start = kNoRecord;
  // The body's length is taken from the stream position, so the owner must leave the stream just
  // past its last byte.
  const long long body_end = stream_tell(g_stream);
  // The body must lie inside the journal and its back pointer must be able to name the start.
  if (body_end < start + 2 || body_end > kMaxJournalSize || !put_u32(g_stream, static_cast<uint32_t>(start)))
    return StatusStreamError;
  g_end = body_end + kUndoRecordTrailerSize;
  g_at_end = true;
  return StatusOk;
}

void abandon_undo_record() {
  g_open_start = kNoRecord;
  g_at_end = false;
}

Status record_undo(uint32_t flags, const void* address, uint32_t size, int flag) {
  if (!address && size != 0) {
    report_assertion("address || size == 0", __FILE__, __LINE__);
    return StatusOk;
  }
  Stream* stream = begin_undo_record(kUndoBeforeImageTag);
  if (!stream) return StatusOk;
  // The fixed fields take 20 bytes: a block of 8 bytes gives a body of 28 and, with tag and back
  // pointer, a record of 34.
  const bool written = put_u32(stream, flags) &&
                       put_u64(stream, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address))) &&
                       put_u32(stream, size) && put_u32(stream, static_cast<uint32_t>(flag)) &&
                       (size == 0 || put_bytes(stream, static_cast<const uint8_t*>(address), size));
  if (!written) {
    abandon_undo_record();
    return StatusStreamError;
  }
  return end_undo_record();
}

void discard_undo_journal() {
  g_open_start = kNoRecord;
  g_end = 0;
  g_at_end = false;
  if (g_stream) stream_truncate(g_stream);
}

int64_t undo_journal_end() { return g_end; }

Status undo_journal_record_before(int64_t end, UndoJournalRecord* out) {
  if (end <= 0) return StatusEndOfList;
  g_at_end = false;
  // The minimum size also keeps the seek to end - 4 from going below zero.
  if (!g_stream || end < kMinRecordSize || end > g_end) return StatusStreamError;
  uint32_t start = 0;
  uint16_t tag = 0;
  if (stream_seek(g_stream, end - kUndoRecordTrailerSize, 0) != 0 || !get_u32(g_stream, &start)) return StatusStreamError;
  // Room must remain for a tag and a back pointer: with end 34 the start may be at most 28. A
  // start of 0 there gives a body of 34 - 6 - 0 = 28 bytes.
  if (static_cast<int64_t>(start) > end - kMinRecordSize) return StatusStreamError;
  if (stream_seek(g_stream, start, 0) != 0 || !get_u16(g_stream, &tag) || !(tag & kUndoTagMask)) return StatusStreamError;
  out->start = start;
  out->end = end;
  out->tag = tag;
  out->body_size = static_cast<uint32_t>(end - kMinRecordSize - start);
  return StatusOk;
}

Stream* undo_journal_seek_body(const UndoJournalRecord& record) {
  if (!g_stream || record.start < 0 || record.end > g_end) return nullptr;
  // The caller will read from here, so the position can no longer be taken as the journal's end.
  g_at_end = false;
  return stream_seek(g_stream, record.start + 2, 0) == 0 ? g_stream : nullptr;
}

void undo_journal_truncate(int64_t position) {
  if (position < 0 || position > g_end || g_open_start != kNoRecord) {
    report_assertion("position within the journal and no record open", __FILE__, __LINE__);
    return;
  }
  // Only the logical end moves; the bytes stay in the stream until later records overwrite them.
  g_end = position;
  g_at_end = false;
}

void reset_undo_journal_state() {
  // Unlike discard_undo_journal, which keeps the stream and the recording switch, this gives up
  // both.
  close_temp_stream_and_null(g_stream);
  g_recording = 0;
  g_end = 0;
  g_open_start = kNoRecord;
  g_at_end = false;
}
TR_REGISTER_STATE_RESET(reset_undo_journal_state, kResetRankProgram)

}  // namespace tracery
