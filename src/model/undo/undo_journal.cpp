#include "model/undo/undo_journal.h"

#include <cstddef>
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/file_streams.h"
#include "foundation/entity_record.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_undo_mode = 0;
int16_t g_undo_auto = 0;
int16_t g_undo_group_state = 0;
int16_t g_undo_begin_pending = 0;
int16_t g_undo_end_pending = 0;
int16_t g_undo_command_pending = 0;
int16_t g_undo_command_closed = 0;
int16_t g_undo_redo_blocked[2] = {-1, -1};
int16_t g_undo_mark_count = 0;
int32_t g_undo_record_start = 0;
void* g_undo_reserved_owner = nullptr;
char g_undo_command_name[kUndoCommandNameSize] = {};

namespace {

constexpr const char* kJournalPrefix = "undojrnl";
constexpr int64_t kNoRecord = -1;
// The smallest record: a tag and a back pointer.
constexpr int64_t kMinRecordSize = 2 + kUndoRecordTrailerSize;
// Back pointers are 32 bits: the journal never grows past what they can name.
constexpr int64_t kMaxJournalSize = 0xFFFFFFFFll - kMinRecordSize;
// The variable table is bounded: a caller recording ever new ranges is refused past this.
constexpr size_t kMaxUndoVariables = 1u << 16;
// The warning printed when the journal cannot be written.
constexpr int kUndoJournalMessages = 699;
constexpr int kUndoWriteFailedMessage = 1;
// The flags an entity mark may carry: changed, added, keep the display, remove a curve fit, a
// sub-entity.
constexpr uint16_t kEntityMarkFlags = 0x07C0;

// Writing every command's records to the file would cost page-cache work on every record: the
// newest bytes are held in memory up to the budget (see the header).
constexpr size_t kMemoryBudget = kUndoJournalMemoryBudget;
// The kept blocks of ended journals: at most one for each of the two journals.
constexpr size_t kKeptJournalMemory = 2 * kMemoryBudget;

// The two journals: undo (0) and redo (1). Records are written into the selected one; the walk
// reads the walked one (the same one but while an undo writes the inverse of what it restores
// into the redo journal).
struct Journal {
  Stream* stream = nullptr;
  int64_t end = 0;
  int64_t open_start = kNoRecord;
  // The stream stands at the end of the bytes written to it (end - pending_size) after a
  // write: the next piece needs no seek. A seek of the stream flushes its buffer, which would
  // cost system calls on every record.
  bool at_end = false;
  // The last pending_size bytes of the journal (those before end) are in memory, not in the
  // stream: memory holds the journal's bytes from end - pending_size on. Past end it may hold
  // more (held_size in all): records cut by an undo, which a redo may take back, exactly the
  // bytes the file would hold there had they been written. The stream holds every byte before
  // end - pending_size. Whatever hands out, positions or renews the stream writes them first;
  // reads and cuts above end - pending_size use the memory.
  size_t pending_size = 0;
  size_t held_size = 0;
  size_t capacity = 0;
  // The memory's pages taken from the system so far (from its start): a stretch ahead of the
  // next append is taken in one request (large_block_prefault). A block taken back from the kept
  // ones comes with the pages its last journal had.
  size_t prefaulted = 0;
  struct FreeLargeBlock {
    void operator()(uint8_t* block) const { large_block_free(block); }
  };
  std::unique_ptr<uint8_t[], FreeLargeBlock> memory;
};
Journal g_journals[2];
int g_write_index = 0;
int g_read_index = 0;
bool g_flushing = false;
int g_write_failed = 0;
UndoJournalHooks g_hooks;

// The backward walk reads through a window of the journal's bytes held in memory: each step
// of the walk reads a record's back pointer, tag and body, and going to the stream for each
// would seek (and drop the stream's buffer) two or three times a record. The window is
// filled so that it ends where the walk reads, and is forgotten whenever the journal is
// written, since a write may change bytes it holds.
constexpr int64_t kReadWindowSize = 64 * 1024;
uint8_t g_window[kReadWindowSize];
int64_t g_window_base = 0;
int64_t g_window_size = 0;  // 0: the window holds nothing

void forget_read_window() { g_window_size = 0; }

// The record reserved by its owner at the end of a journal (see reserve_undo_record): offset is
// where its bytes lie in the journal's memory (the journal's held bytes then), start its offset in
// the journal, room the bytes reserved and size those written.
struct Reservation {
  UndoReserveGiveBack give_back = nullptr;
  int journal = 0;
  int64_t start = 0;
  size_t offset = 0;
  size_t room = 0;
  size_t size = 0;
};
Reservation g_reservation;

// The grant of a pass of reservations (an editing pass reserves and commits one record a member):
// the checks of the journal's state that a reservation makes, found sound by the first one and
// holding since. Each journal operation that could change that state withdraws it (they all hand
// a reservation back first, settle_reserved), and the journal's end and held bytes must still be
// where the grant's last reservation or commit left them; the mode and the pending marks, which
// other units set directly, are asked at each reservation. room: the held bytes up to which a
// record needs no other check (the pages had, the budget and the journal's size bound).
struct ReserveGrant {
  bool live = false;
  int journal = 0;
  int64_t end = 0;
  size_t pending = 0;
  size_t room = 0;
};
ReserveGrant g_grant;

// Hands the reservation back to its owner, who records its bytes its usual way: every operation
// that reads, writes, cuts or switches the journals runs this first, so that it meets the journal
// as it would be had nothing been reserved.
void settle_reserved();

bool write_pending(Journal& j);

// Reads count bytes of the journal at offset into out. Reads larger than the window go to the
// stream directly. False when the journal cannot be read there.
bool read_journal_bytes(int64_t offset, void* out, size_t count) {
  Journal& j = g_journals[g_read_index];
  if (!j.stream || offset < 0 || offset + static_cast<int64_t>(count) > j.end) return false;
  const int64_t held_base = j.end - static_cast<int64_t>(j.pending_size);
  if (offset + static_cast<int64_t>(count) > held_base) {
    // The part at or past held_base is in memory; the part before it is in the stream.
    const int64_t from = std::max(offset, held_base);
    const auto in_stream = static_cast<size_t>(from - offset);
    std::memcpy(static_cast<uint8_t*>(out) + in_stream, j.memory.get() + (from - held_base), count - in_stream);
    if (in_stream == 0) return true;
    count = in_stream;
  }
  const auto n = static_cast<int64_t>(count);
  if (g_window_size > 0 && offset >= g_window_base && offset + n <= g_window_base + g_window_size) {
    std::memcpy(out, g_window + (offset - g_window_base), count);
    return true;
  }
  j.at_end = false;
  if (n > kReadWindowSize) {
    return stream_seek(j.stream, offset, 0) == 0 && read_records(out, 1, count, j.stream) == count;
  }
  // The walk goes backwards: the window ends just past the bytes wanted.
  const int64_t end = offset + n;
  const int64_t base = end > kReadWindowSize ? end - kReadWindowSize : 0;
  forget_read_window();
  if (stream_seek(j.stream, base, 0) != 0) return false;
  const auto wanted = static_cast<size_t>(end - base);
  if (read_records(g_window, 1, wanted, j.stream) != wanted) return false;
  g_window_base = base;
  g_window_size = end - base;
  std::memcpy(out, g_window + (offset - base), count);
  return true;
}

// The variable table: what a before-image's id names. Index + 1 is the id; the map finds the
// id of a range already entered. A pointer variable (entered by a before-image of the pointer
// form) holds a pointer into a viewport record, a text variable (entered by a text record) a
// pointer to its text: the plain records of either may only hold null.
enum UndoVariableKind : uint8_t { kPlainVariable = 0, kViewportPointerVariable = 1, kTextVariable = 2 };
struct UndoVariable {
  uint8_t* address;
  uint16_t size;
  uint8_t kind;
};
std::vector<UndoVariable> g_variables;
std::map<std::pair<uintptr_t, uint16_t>, uint32_t> g_variable_ids;

// The fields of a viewport record that a before-image may name: settings and view values, never
// a link, a stream or a buffer pointer, whose bytes would be a process address. A range must lie
// inside one field; a 16-bit field with a range is only taken whole and only takes values inside
// its range, since those values index the record's own rings.
struct ViewportField {
  uint16_t offset;
  uint16_t size;
  int16_t low;   // low > high: any value
  int16_t high;
};
#define TR_VIEWPORT_FIELD(name) {static_cast<uint16_t>(offsetof(ViewportRecord, name)), \
                                 static_cast<uint16_t>(sizeof(ViewportRecord::name)), 1, 0}
#define TR_VIEWPORT_RANGE(name, low, high) {static_cast<uint16_t>(offsetof(ViewportRecord, name)), \
                                            static_cast<uint16_t>(sizeof(ViewportRecord::name)), low, high}
const ViewportField kViewportFields[] = {
    TR_VIEWPORT_FIELD(view_left), TR_VIEWPORT_FIELD(view_right), TR_VIEWPORT_FIELD(view_lower),
    TR_VIEWPORT_FIELD(view_upper), TR_VIEWPORT_FIELD(pixel_size_factor_1), TR_VIEWPORT_FIELD(pixel_size_factor_2),
    TR_VIEWPORT_FIELD(world_to_display), TR_VIEWPORT_FIELD(view_direction), TR_VIEWPORT_FIELD(display_to_world),
    TR_VIEWPORT_FIELD(display_to_world_valid), TR_VIEWPORT_FIELD(construction_plane),
    TR_VIEWPORT_FIELD(screen_window), TR_VIEWPORT_FIELD(integer_scale_x), TR_VIEWPORT_FIELD(integer_scale_y),
    TR_VIEWPORT_FIELD(screen_fraction), TR_VIEWPORT_FIELD(pixel_box), TR_VIEWPORT_FIELD(view_height),
    TR_VIEWPORT_FIELD(view_centre), TR_VIEWPORT_FIELD(virtual_view_height), TR_VIEWPORT_FIELD(virtual_centre),
    TR_VIEWPORT_FIELD(virtual_aspect), TR_VIEWPORT_FIELD(saved_virtual_view), TR_VIEWPORT_FIELD(virtual_window),
    TR_VIEWPORT_FIELD(aspect_ratio), TR_VIEWPORT_FIELD(virtual_to_pixel), TR_VIEWPORT_FIELD(scaling_size),
    TR_VIEWPORT_FIELD(units_per_integer), TR_VIEWPORT_FIELD(units_per_pixel), TR_VIEWPORT_FIELD(target),
    TR_VIEWPORT_FIELD(view_mode), TR_VIEWPORT_FIELD(twist_angle), TR_VIEWPORT_FIELD(lens_length),
    TR_VIEWPORT_FIELD(front_clip), TR_VIEWPORT_FIELD(back_clip), TR_VIEWPORT_FIELD(front_limit),
    TR_VIEWPORT_FIELD(back_limit), TR_VIEWPORT_FIELD(perspective_distance), TR_VIEWPORT_FIELD(target_depth),
    TR_VIEWPORT_FIELD(projection_distance), TR_VIEWPORT_FIELD(fast_zoom), TR_VIEWPORT_FIELD(resolution),
    TR_VIEWPORT_FIELD(curve_resolution), TR_VIEWPORT_FIELD(smallest_pattern_length),
    TR_VIEWPORT_FIELD(axis_indicator_mode), TR_VIEWPORT_FIELD(axis_indicator_state),
    TR_VIEWPORT_RANGE(previous_view_count, 0, 10), TR_VIEWPORT_RANGE(previous_view_index, 0, 9),
    TR_VIEWPORT_FIELD(snap_on), TR_VIEWPORT_FIELD(grid_on), TR_VIEWPORT_RANGE(snap_style, 0, 1),
    TR_VIEWPORT_RANGE(isometric_plane, 0, 2), TR_VIEWPORT_FIELD(snap_angle), TR_VIEWPORT_FIELD(snap_base),
    TR_VIEWPORT_FIELD(snap_spacing), TR_VIEWPORT_FIELD(grid_spacing), TR_VIEWPORT_FIELD(grid_values),
    TR_VIEWPORT_FIELD(grid_drawn), TR_VIEWPORT_FIELD(drag_flags), TR_VIEWPORT_FIELD(driver_flags),
    TR_VIEWPORT_FIELD(window_flag), TR_VIEWPORT_FIELD(plan_view), TR_VIEWPORT_RANGE(plot_flag, 0, 1),
    TR_VIEWPORT_FIELD(driver_hook_value),
};
#undef TR_VIEWPORT_FIELD
#undef TR_VIEWPORT_RANGE

// The field of the table that holds the range; null when it lies in none (or the record).
const ViewportField* viewport_field(uint32_t offset, uint32_t size) {
  if (size == 0 || offset + size > sizeof(ViewportRecord)) return nullptr;
  for (const ViewportField& f : kViewportFields)
    if (offset >= f.offset && offset + size <= uint32_t{f.offset} + f.size) return &f;
  return nullptr;
}

// Whether the bytes may be written over the field: a ranged field takes only a whole value
// inside its range.
bool viewport_value_allowed(const ViewportField& field, uint16_t offset, const uint8_t* bytes, uint16_t size) {
  if (field.low > field.high) return true;
  if (offset != field.offset || size != field.size || size != 2) return false;
  const auto value = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
  return value >= field.low && value <= field.high;
}

bool put_bytes(Stream* stream, const uint8_t* bytes, size_t count) {
  return write_records(bytes, 1, count, stream) == count;
}

bool put_u16(Stream* stream, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return put_bytes(stream, b, sizeof b);
}

bool put_u32(Stream* stream, uint32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return put_bytes(stream, b, sizeof b);
}

uint32_t le_u32(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

uint16_t le_u16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

void mark_modified(uint32_t kinds) {
  if (g_hooks.mark_modified) g_hooks.mark_modified(kinds);
}

// The journal's memory goes to the kept large blocks, with its pages, for the next journal to
// take first: a session takes the pages once. Nothing of it is the journal's any more (held and
// pending sizes are 0 whenever this runs), so no reader meets the old bytes.
void release_journal_memory(Journal& j) {
  if (j.memory) large_block_keep(j.memory.release(), j.prefaulted, kKeptJournalMemory);
  j.capacity = 0;
  j.prefaulted = 0;
}

void close_journal_stream() {
  Journal& j = g_journals[g_write_index];
  forget_read_window();
  j.pending_size = j.held_size = 0;
  release_journal_memory(j);
  close_temp_stream_and_null(j.stream);
  j.end = 0;
  j.open_start = kNoRecord;
  j.at_end = false;
}

void close_all_journals() {
  settle_reserved();
  const int saved = g_write_index;
  for (int i = 0; i < 2; ++i) {
    g_write_index = i;
    close_journal_stream();
  }
  g_write_index = saved;
}

// The journal cannot be written: undo goes off with a warning and the session goes on. What
// was journalled is dropped, as an undo could no longer reach a consistent state.
void switch_off_after_failure() {
  close_all_journals();
  g_undo_mode = 0;
  if (!g_write_failed) {
    const char* text = lookup_message(kUndoJournalMessages, kUndoWriteFailedMessage);
    print_message("%s\n", text && *text ? text : "The undo journal cannot be written; undo is off.");
  }
  g_write_failed = 1;
}

// Writes the pending bytes of the journal to its stream and flushes the stream, so that a write
// failure is met here and not later. True when the stream holds the whole journal; a failure
// switches undo off with the warning (the journal is then closed).
bool write_pending(Journal& j) {
  settle_reserved();
  const size_t count = std::max(j.pending_size, j.held_size);
  if (count == 0) return true;
  const int64_t base = j.end - static_cast<int64_t>(j.pending_size);
  forget_read_window();
  bool written = j.stream != nullptr && (j.at_end || stream_seek(j.stream, base, 0) == 0);
  j.at_end = false;
  written = written && put_bytes(j.stream, j.memory.get(), count) && stream_flush(j.stream) == 0 &&
            !stream_error(j.stream);
  const bool stands_at_end = count == j.pending_size;
  j.pending_size = j.held_size = 0;
  if (!written) {
    switch_off_after_failure();
    return false;
  }
  j.at_end = stands_at_end;
  return true;
}

// Makes the journal's memory hold at least size bytes (at most the budget); it is kept (reused)
// until the journal ends, then kept for the next one. False when that much cannot be had: the
// caller writes to the stream instead.
bool reserve_memory(Journal& j, size_t size) {
  if (size <= j.prefaulted) return true;
  if (size <= j.capacity) {
    // Fresh pages a stretch at a time: one request instead of a page fault at every 4 KiB.
    constexpr size_t kPrefaultStretch = size_t{2} << 20;
    const size_t upto = std::min(j.capacity, (size + kPrefaultStretch - 1) / kPrefaultStretch * kPrefaultStretch);
    large_block_prefault(j.memory.get() + j.prefaulted, upto - j.prefaulted);
    j.prefaulted = upto;
    return true;
  }
  if (size > kMemoryBudget || j.capacity != 0) return false;
  // The whole budget at once: its pages are only taken from the system as they are first
  // written, and growing in steps would copy the held bytes each time.
  size_t had = 0;
  j.memory.reset(static_cast<uint8_t*>(large_block_take(kMemoryBudget, &had)));
  if (!j.memory) return false;
  j.capacity = kMemoryBudget;
  j.prefaulted = std::min(had, j.capacity);
  return reserve_memory(j, size);
}

// Recording goes on: the selected journal takes its memory and all its pages now, so that no
// command meets the first writes' page faults (provisional: the whole budget is taken, whatever
// the session will record). Where it cannot be had the journal takes it at its first record, or
// writes to the stream, as before.
void ready_journal_memory() {
  Journal& j = g_journals[g_write_index];
  if (j.capacity == 0 || j.prefaulted < j.capacity) reserve_memory(j, kMemoryBudget);
}

// Moves the journal's end back to the position (at most end): in memory when the position is
// not before its held bytes; otherwise they are written to the stream first, so that the bytes
// past the new end stay there for a take-back. False when that write failed (undo is then off).
bool cut_journal(Journal& j, int64_t position) {
  settle_reserved();
  if (position < j.end - static_cast<int64_t>(j.pending_size) && !write_pending(j)) return false;
  const int64_t base = j.end - static_cast<int64_t>(j.pending_size);
  j.pending_size = position >= base ? static_cast<size_t>(position - base) : 0;
  j.end = position;
  return true;
}

bool write_all_pending() {
  bool written = true;
  for (Journal& j : g_journals) written = write_pending(j) && written;
  return written;
}

Stream* journal_stream() {
  Journal& j = g_journals[g_write_index];
  // create_temp_file_in makes the file with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, in the
  // private work directory.
  if (!j.stream) j.stream = create_temp_file_in(nullptr, kJournalPrefix, "w+b", 0);
  if (!j.stream) switch_off_after_failure();
  return j.stream;
}

// Starts a record at the journal's end: the pending marks first (unless they are what is being
// written), then the tag. The stream, or null when nothing may or can be written.
Stream* start_record(uint16_t tag, bool flush) {
  settle_reserved();
  Journal& j = g_journals[g_write_index];
  if (g_undo_mode <= 0) return nullptr;
  if (flush) flush_undo_marks();
  if (g_undo_mode <= 0) return nullptr;  // the flush may have failed
  Stream* stream = journal_stream();
  if (!stream) return nullptr;
  if (j.end > kMaxJournalSize) return nullptr;
  // The owner writes the body through the stream: it must hold everything before the record.
  if (!write_pending(j)) return nullptr;
  forget_read_window();
  if (!j.at_end && stream_seek(stream, j.end, 0) != 0) {
    switch_off_after_failure();
    return nullptr;
  }
  j.at_end = false;
  if (!put_u16(stream, tag)) {
    switch_off_after_failure();
    return nullptr;
  }
  j.open_start = j.end;
  g_undo_record_start = static_cast<int32_t>(j.end);
  return stream;
}

// Appends a whole record made of two pieces (head, then body; the head starts with the tag)
// and the back pointer, which this adds. A record that fits goes to the pending bytes, which
// reach the stream when they would pass their capacity (that write meets a failure of the
// disk and fails this append); a larger one is written to the stream directly, after them.
// True when taken; a failed write switches undo off.
bool append_record_pieces(Journal& j, const uint8_t* head, size_t head_size, const uint8_t* body,
                          size_t body_size) {
  const size_t size = head_size + body_size + kUndoRecordTrailerSize;
  forget_read_window();
  const auto start = static_cast<uint32_t>(j.end);
  uint8_t back[kUndoRecordTrailerSize];
  for (int i = 0; i < 4; ++i) back[i] = static_cast<uint8_t>(start >> (8 * i));
  bool in_memory = size <= kMemoryBudget;
  if (in_memory && (j.pending_size + size > kMemoryBudget || !reserve_memory(j, j.pending_size + size))) {
    // The budget is spent: the held bytes go to the stream in one piece, and a failure of the
    // disk fails this append.
    if (!write_pending(j)) return false;
    in_memory = reserve_memory(j, size);
  }
  if (in_memory) {
    uint8_t* at = j.memory.get() + j.pending_size;
    std::memcpy(at, head, head_size);
    if (body_size) std::memcpy(at + head_size, body, body_size);
    std::memcpy(at + head_size + body_size, back, sizeof back);
    j.pending_size += size;
    j.held_size = std::max(j.held_size, j.pending_size);
  } else {
    if (!write_pending(j)) return false;
    if (!j.at_end && stream_seek(j.stream, j.end, 0) != 0) {
      switch_off_after_failure();
      return false;
    }
    j.at_end = false;
    if (!put_bytes(j.stream, head, head_size) || (body_size && !put_bytes(j.stream, body, body_size)) ||
        !put_bytes(j.stream, back, sizeof back) || stream_error(j.stream)) {
      switch_off_after_failure();
      return false;
    }
    j.at_end = true;
  }
  g_undo_record_start = static_cast<int32_t>(start);
  j.end += static_cast<int64_t>(size);
  return true;
}

// Writes a whole record: bytes holds the tag and the body, with room for the back pointer in
// its last four bytes. True when taken; a failed write switches undo off.
bool write_whole_record(uint8_t* bytes, size_t size, bool flush) {
  settle_reserved();
  Journal& j = g_journals[g_write_index];
  if (g_undo_mode <= 0) return false;
  if (flush) flush_undo_marks();
  if (g_undo_mode <= 0) return false;  // the flush may have failed
  Stream* stream = journal_stream();
  if (!stream) return false;
  if (j.end + static_cast<int64_t>(size) > kMaxJournalSize) return false;
  const auto start = static_cast<uint32_t>(j.end);
  for (int i = 0; i < 4; ++i) bytes[size - 4 + i] = static_cast<uint8_t>(start >> (8 * i));
  return append_record_pieces(j, bytes, size - kUndoRecordTrailerSize, nullptr, 0);
}

// A record of only its tag.
void write_tag_record(uint16_t tag, bool flush) {
  uint8_t bytes[2 + kUndoRecordTrailerSize] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8)};
  write_whole_record(bytes, sizeof bytes, flush);
}

// The viewport of g_viewport_list whose record holds the address, and the address's offset in
// it. *straddles is set when the range begins in the record but leaves it (an assertion).
ViewportRecord* viewport_holding(const void* address, size_t size, uint16_t* offset, bool* straddles) {
  const auto* p = static_cast<const uint8_t*>(address);
  *straddles = false;
  int bound = 1024;
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport) {
    const auto* start = reinterpret_cast<const uint8_t*>(v);
    if (p >= start && p < start + sizeof(ViewportRecord)) {
      if (p + size > start + sizeof(ViewportRecord)) {
        report_assertion("the range stays inside its viewport record", __FILE__, __LINE__);
        *straddles = true;
        return nullptr;
      }
      *offset = static_cast<uint16_t>(p - start);
      return v;
    }
  }
  return nullptr;
}

ViewportRecord* viewport_numbered(int number) {
  int bound = 1024;
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport)
    if (v->view_number == number) return v;
  return nullptr;
}

// The id of the range in the variable table, entering it when new; 0 when the table is full.
uint32_t variable_id(const void* address, uint16_t size, uint8_t kind) {
  const auto key = std::make_pair(reinterpret_cast<uintptr_t>(address), size);
  auto found = g_variable_ids.find(key);
  if (found != g_variable_ids.end()) {
    if (kind != kPlainVariable) g_variables[found->second - 1].kind = kind;
    return found->second;
  }
  if (g_variables.size() >= kMaxUndoVariables) return 0;
  g_variables.push_back({static_cast<uint8_t*>(const_cast<void*>(address)), size, kind});
  const auto id = static_cast<uint32_t>(g_variables.size());
  g_variable_ids.emplace(key, id);
  return id;
}

}  // namespace

void set_undo_journal_recording(int on) {
  settle_reserved();
  g_undo_mode = on ? 2 : 0;
  if (on) {
    g_write_failed = 0;
    ready_journal_memory();
  }
}

int undo_journal_recording() { return g_undo_mode > 0 ? 1 : 0; }

int16_t get_undo_mode() { return g_undo_mode; }

void set_undo_mode(int16_t mode) {
  settle_reserved();
  g_undo_mode = mode;
  if (mode > 0) {
    g_write_failed = 0;
    ready_journal_memory();
  }
}

UndoJournalHooks set_undo_journal_hooks(const UndoJournalHooks& hooks) {
  UndoJournalHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

namespace {

void settle_reserved() {
  g_grant.live = false;
  if (!g_undo_reserved_owner) return;
  void* const owner = g_undo_reserved_owner;
  const Reservation r = g_reservation;
  g_reservation = Reservation();
  g_undo_reserved_owner = nullptr;
  const Journal& j = g_journals[r.journal];
  if (r.give_back && r.size > 0 && j.memory) r.give_back(owner, j.memory.get() + r.offset, r.size);
}

bool marks_pending() { return g_undo_end_pending || g_undo_begin_pending || g_undo_command_pending || g_flushing; }

}  // namespace

namespace {

// reserve_undo_record where no grant holds: every check of the journal's state, and the grant
// taken when they pass.
[[gnu::noinline]] uint8_t* reserve_undo_record_checked(size_t size, void* owner, UndoReserveGiveBack give_back) {
  g_grant.live = false;
  if (g_undo_reserved_owner) settle_reserved();
  Journal& j = g_journals[g_write_index];
  if (!owner || !give_back || size < static_cast<size_t>(kMinRecordSize)) return nullptr;
  // Only where append_undo_record_pieces would put the record straight into memory with nothing
  // written before it: no marks to flush, the stream made, no spill.
  if (g_undo_mode <= 0 || j.open_start != kNoRecord || marks_pending() || !j.stream) return nullptr;
  if (j.end + static_cast<int64_t>(size) > kMaxJournalSize || j.held_size > j.pending_size) return nullptr;
  if (size > kMemoryBudget || j.pending_size + size > kMemoryBudget || !reserve_memory(j, j.pending_size + size))
    return nullptr;
  // The held bytes may grow up to the pages had, the budget and the journal's size bound (the end
  // and the held bytes grow together while the grant holds).
  const auto to_bound = static_cast<size_t>(kMaxJournalSize - j.end);
  g_grant = ReserveGrant{true, g_write_index, j.end, j.pending_size,
                         std::min({j.prefaulted, kMemoryBudget, j.pending_size + to_bound})};
  g_reservation = Reservation{give_back, g_write_index, j.end, j.pending_size, size, 0};
  g_undo_reserved_owner = owner;
  return j.memory.get() + j.pending_size;
}

}  // namespace

uint8_t* reserve_undo_record(size_t size, void* owner, UndoReserveGiveBack give_back) {
  // Under the pass's grant only the room is checked, with what other units set directly (the
  // mode and the pending marks).
  if (g_grant.live && !g_undo_reserved_owner && owner && give_back && size >= static_cast<size_t>(kMinRecordSize) &&
      g_undo_mode > 0 && !marks_pending() && g_grant.journal == g_write_index) {
    Journal& j = g_journals[g_grant.journal];
    if (g_grant.end == j.end && g_grant.pending == j.pending_size && size <= g_grant.room - j.pending_size) {
      g_reservation = Reservation{give_back, g_grant.journal, j.end, j.pending_size, size, 0};
      g_undo_reserved_owner = owner;
      return j.memory.get() + j.pending_size;
    }
  }
  return reserve_undo_record_checked(size, owner, give_back);
}

void set_reserved_undo_record_size(void* owner, size_t size) {
  if (owner && owner == g_undo_reserved_owner && size <= g_reservation.room) g_reservation.size = size;
}

int commit_reserved_undo_record(void* owner) {
  if (!owner || owner != g_undo_reserved_owner) return 0;
  const Reservation& r = g_reservation;
  Journal& j = g_journals[r.journal];
  // Anything that would make the append differ from what was reserved hands it back instead.
  if (r.journal != g_write_index || g_undo_mode <= 0 || j.open_start != kNoRecord || marks_pending() || !j.stream ||
      j.end != r.start || j.pending_size != r.offset || r.size < static_cast<size_t>(kMinRecordSize)) {
    settle_reserved();
    return 0;
  }
  g_undo_reserved_owner = nullptr;
  uint8_t* const at = j.memory.get() + r.offset;
  const auto start = static_cast<uint32_t>(r.start);
  uint8_t* const back = at + r.size - kUndoRecordTrailerSize;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(back, &start, sizeof start);
  } else {
    for (int i = 0; i < 4; ++i) back[i] = static_cast<uint8_t>(start >> (8 * i));
  }
  forget_read_window();
  // The grant follows the journal's end when it stood where the reservation was made.
  const bool follows =
      g_grant.live && g_grant.journal == r.journal && g_grant.end == j.end && g_grant.pending == j.pending_size;
  j.pending_size += r.size;
  j.held_size = std::max(j.held_size, j.pending_size);
  g_undo_record_start = static_cast<int32_t>(start);
  j.end += static_cast<int64_t>(r.size);
  if (follows) {
    g_grant.end = j.end;
    g_grant.pending = j.pending_size;
  } else {
    g_grant.live = false;
  }
  // The reservation's fields mean nothing once it has no owner.
  return 1;
}

void drop_reserved_undo_record(void* owner) {
  if (!owner || owner != g_undo_reserved_owner) return;
  g_grant.live = false;
  g_reservation = Reservation();
  g_undo_reserved_owner = nullptr;
}

void give_back_reserved_undo_record() { settle_reserved(); }

int undo_journal_write_failed() { return g_write_failed; }

void mark_undo_modified(uint32_t kinds) { mark_modified(kinds); }

Stream* begin_undo_record(uint16_t tag) {
  Journal& j = g_journals[g_write_index];
  if (!(tag & kUndoTagMask)) {
    report_assertion("tag & kUndoTagMask", __FILE__, __LINE__);
    return nullptr;
  }
  if (j.open_start != kNoRecord) {
    report_assertion("no undo record open", __FILE__, __LINE__);
    j.open_start = kNoRecord;
    j.at_end = false;
    return nullptr;
  }
  return start_record(tag, true);
}

Status end_undo_record() {
  Journal& j = g_journals[g_write_index];
  if (j.open_start == kNoRecord) {
    report_assertion("an undo record open", __FILE__, __LINE__);
    return StatusOk;
  }
  const int64_t start = j.open_start;
  j.open_start = kNoRecord;
  const long long body_end = stream_tell(j.stream);
  // The body must lie inside the journal and its back pointer must be able to name the start.
  if (body_end < start + 2 || body_end > kMaxJournalSize) {
    j.at_end = false;
    return StatusStreamError;
  }
  if (!put_u32(j.stream, static_cast<uint32_t>(start)) || stream_error(j.stream)) {
    switch_off_after_failure();
    return StatusStreamError;
  }
  j.end = body_end + kUndoRecordTrailerSize;
  j.at_end = true;
  return StatusOk;
}

namespace {

// The checks an append of a whole record of the given size (back pointer included) makes before
// writing: 1 to go on; 0 when nothing is written, either as start_record gives null (not a failure)
// or after reporting a record still open; -1 when the body's end would lie past the journal's limit.
int check_whole_append(Journal& j, int64_t size) {
  settle_reserved();
  if (j.open_start != kNoRecord) {
    report_assertion("no undo record open", __FILE__, __LINE__);
    j.open_start = kNoRecord;
    j.at_end = false;
    return 0;
  }
  if (g_undo_mode <= 0) return 0;
  flush_undo_marks();
  if (g_undo_mode <= 0) return 0;
  if (!journal_stream()) return 0;
  if (j.end > kMaxJournalSize) return 0;
  // As end_undo_record: the body's end must lie inside the journal.
  if (j.end + size - kUndoRecordTrailerSize > kMaxJournalSize) {
    j.at_end = false;
    return -1;
  }
  return 1;
}

}  // namespace

int append_undo_record_pieces(const uint8_t* head, size_t head_size, const uint8_t* body, size_t body_size) {
  Journal& j = g_journals[g_write_index];
  if (!head || head_size < 2 || (body_size && !body) ||
      !((head[0] | (head[1] << 8)) & kUndoTagMask)) {
    report_assertion("a tagged record", __FILE__, __LINE__);
    return 0;
  }
  const auto size = static_cast<int64_t>(head_size + body_size + kUndoRecordTrailerSize);
  const int ready = check_whole_append(j, size);
  if (ready != 1) return ready;
  // As write_whole_record, which the whole record must also pass.
  if (j.end + size > kMaxJournalSize) return -1;
  return append_record_pieces(j, head, head_size, body, body_size) ? 1 : -1;
}

int append_whole_undo_record(uint8_t* bytes, size_t size) {
  Journal& j = g_journals[g_write_index];
  const uint16_t tag = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  if (size < 2u + kUndoRecordTrailerSize || !(tag & kUndoTagMask)) {
    report_assertion("a tagged record with room for its back pointer", __FILE__, __LINE__);
    return 0;
  }
  const int ready = check_whole_append(j, static_cast<int64_t>(size));
  if (ready != 1) return ready;
  return write_whole_record(bytes, size, false) ? 1 : -1;
}

void abandon_undo_record() {
  Journal& j = g_journals[g_write_index];
  j.open_start = kNoRecord;
  j.at_end = false;
  if (j.stream && stream_error(j.stream)) switch_off_after_failure();
}

void flush_undo_marks() {
  settle_reserved();
  Journal& j = g_journals[g_write_index];
  if (g_undo_mode <= 0 || g_flushing) return;
  if (!journal_stream()) return;
  g_flushing = true;
  if (g_undo_end_pending) {
    g_undo_end_pending = 0;
    g_undo_group_state = 0;
    write_tag_record(kUndoGroupEndMark, false);
  }
  if (g_undo_begin_pending) {
    g_undo_begin_pending = 0;
    g_undo_group_state = 1;
    write_tag_record(kUndoGroupBeginMark, false);
  }
  if (g_undo_command_pending && g_undo_mode > 0) {
    g_undo_command_pending = 0;
    // One-command mode keeps only the running command: the journal starts again here.
    if (g_undo_mode == 1) {
      j.end = 0;
      j.pending_size = j.held_size = 0;
      j.at_end = false;
      if (j.stream && stream_truncate(j.stream) != 0) switch_off_after_failure();
    }
    write_tag_record(kUndoCommandBeginMark, false);
  }
  g_flushing = false;
  g_undo_record_start = static_cast<int32_t>(j.end);
}

int record_undo(uint16_t flags, const void* address, uint16_t size, int16_t mark_modified_flag) {
  if (!address && size != 0) {
    report_assertion("address || size == 0", __FILE__, __LINE__);
    return 0;
  }
  if (address && mark_modified_flag) mark_modified(4);
  if (g_undo_mode <= 0) return 0;
  const bool pointer_variable = (flags & kUndoViewportPointer) != 0;
  flags = static_cast<uint16_t>((flags | kUndoBeforeImageTag) & ~(kUndoViewportAddress | kUndoViewportPointer));
  // The pointer form: the pointer's target is named by viewport number and offset. A null
  // pointer is written in the plain form (its bytes are all zero).
  const ViewportRecord* target_view = nullptr;
  uint16_t target_offset = 0;
  if (pointer_variable) {
    if (!address || size != sizeof(void*)) {
      report_assertion("a pointer form names a pointer variable", __FILE__, __LINE__);
      return 0;
    }
    const uint8_t* value = nullptr;
    std::memcpy(&value, address, sizeof value);
    if (value) {
      bool straddles = false;
      target_view = viewport_holding(value, 1, &target_offset, &straddles);
      if (!target_view || (target_offset != 0 && !viewport_field(target_offset, 1))) {
        report_assertion("the pointer points into a viewport record", __FILE__, __LINE__);
        return 0;
      }
      flags |= kUndoViewportPointer;
    }
  }
  uint16_t offset = 0;
  bool straddles = false;
  ViewportRecord* view = address ? viewport_holding(address, size, &offset, &straddles) : nullptr;
  if (straddles) return 0;
  uint32_t id = 0;
  if (view) {
    // Only the settings and values of the record are named; its links and buffers never are,
    // and neither is a pointer variable inside it.
    const ViewportField* field = viewport_field(offset, size);
    const bool whole = field && (field->low > field->high || (field->offset == offset && field->size == size));
    if (pointer_variable || !whole) {
      report_assertion("a field of the viewport record that undo may restore", __FILE__, __LINE__);
      return 0;
    }
    flags |= kUndoViewportAddress;
  } else if (address) {
    id = variable_id(address, size, pointer_variable ? kViewportPointerVariable : kPlainVariable);
    if (id == 0) {
      report_assertion("room in the undo variable table", __FILE__, __LINE__);
      return 0;
    }
    // A pointer variable's bytes are an address: only its own forms may record it.
    if (!pointer_variable && g_variables[id - 1].kind != kPlainVariable) {
      report_assertion("a pointer variable is recorded in its own form", __FILE__, __LINE__);
      return 0;
    }
  }
  // Tag, the id or the viewport number and offset, then the size and the data (or, for the
  // pointer form, the target's viewport number and offset), the back pointer.
  uint8_t record[2 + kUndoBeforeImageHeaderSize + 0xFFFF + kUndoRecordTrailerSize];
  const uint32_t name = view ? (uint32_t{static_cast<uint16_t>(view->view_number)} | (uint32_t{offset} << 16)) : id;
  record[0] = static_cast<uint8_t>(flags);
  record[1] = static_cast<uint8_t>(flags >> 8);
  for (int i = 0; i < 4; ++i) record[2 + i] = static_cast<uint8_t>(name >> (8 * i));
  size_t length = 6;
  if (target_view) {
    const auto number = static_cast<uint16_t>(target_view->view_number);
    record[6] = static_cast<uint8_t>(number);
    record[7] = static_cast<uint8_t>(number >> 8);
    record[8] = static_cast<uint8_t>(target_offset);
    record[9] = static_cast<uint8_t>(target_offset >> 8);
    length = 10;
  } else {
    record[6] = static_cast<uint8_t>(size);
    record[7] = static_cast<uint8_t>(size >> 8);
    length = 8;
    if (size) {
      std::memcpy(record + 8, address, size);
      length += size;
    }
  }
  if (!write_whole_record(record, length + kUndoRecordTrailerSize, true)) return 0;
  g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
  return -1;
}

void record_undo_mark(uint16_t flags) {
  TR_ASSERT((flags & 0x28) == 0);
  mark_modified(2);
  write_tag_record(static_cast<uint16_t>((flags & ~kUndoTagMask) | kUndoPlainMarkTag), true);
}

void record_undo_group(uint16_t flags) {
  if ((flags & 0x0004) && g_undo_redo_blocked[0] >= 0) --g_undo_redo_blocked[0];
  write_tag_record(static_cast<uint16_t>(flags | kUndoGroupMarkTag), true);
}

void record_undo_entity(uint16_t flags) {
  TR_ASSERT((flags & 0x1038) == 0);
  mark_modified(1);
  if (g_undo_mode <= 0) return;
  flags = static_cast<uint16_t>(flags & kEntityMarkFlags);
  const int type = g_current_entity.type < 0 ? -g_current_entity.type : g_current_entity.type;
  if (type == 12 || type == 16 || type == 17 || type == 20) flags |= 0x0400;
  // The entity is named by its handle (8 bytes), which the journal can hold without naming an
  // address of the running program.
  Stream* stream = start_record(flags, true);
  if (!stream) return;
  if (!put_bytes(stream, g_current_entity.handle, sizeof g_current_entity.handle)) {
    abandon_undo_record();
    switch_off_after_failure();
    return;
  }
  end_undo_record();
}

void record_undo_view_record(int16_t view_number, const uint8_t* snapshot) {
  // A view change alone does not mark the drawing modified: leaving after a zoom asks nothing.
  if (g_undo_mode <= 0) return;
  uint8_t record[2 + 2 + kUndoViewSnapshotSize + kUndoRecordTrailerSize];
  const uint16_t tag = snapshot ? kUndoViewChangeTag : kUndoViewMarkTag;
  record[0] = static_cast<uint8_t>(tag);
  record[1] = static_cast<uint8_t>(tag >> 8);
  record[2] = static_cast<uint8_t>(view_number);
  record[3] = static_cast<uint8_t>(static_cast<uint16_t>(view_number) >> 8);
  size_t size = 4;
  if (snapshot) {
    std::memcpy(record + 4, snapshot, kUndoViewSnapshotSize);
    size += kUndoViewSnapshotSize;
  }
  if (write_whole_record(record, size + kUndoRecordTrailerSize, true))
    g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
}

void record_undo_view_block(int16_t view_number, uint32_t base, uint32_t offset, const uint8_t* bytes,
                            uint32_t length) {
  if (length > kUndoViewBlockLimit || (length && !bytes)) {
    report_assertion("a block of at most kUndoViewBlockLimit bytes", __FILE__, __LINE__);
    return;
  }
  if (g_undo_mode <= 0) return;
  uint8_t record[2 + 2 + 12 + kUndoViewBlockLimit + kUndoRecordTrailerSize];
  record[0] = static_cast<uint8_t>(kUndoViewBlockTag);
  record[1] = static_cast<uint8_t>(kUndoViewBlockTag >> 8);
  record[2] = static_cast<uint8_t>(view_number);
  record[3] = static_cast<uint8_t>(static_cast<uint16_t>(view_number) >> 8);
  const uint32_t fields[3] = {base, offset, length};
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 4; ++i) record[4 + 4 * f + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
  if (length) std::memcpy(record + 16, bytes, length);
  if (write_whole_record(record, 16u + length + kUndoRecordTrailerSize, true))
    g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
}

namespace {

// Counts the viewports of the list; -1 when there are more than a list record holds.
int viewport_count() {
  int n = 0;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
    if (++n > kUndoViewListLimit) return -1;
  return n;
}

void put_le16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void write_viewport_data(uint16_t flags, const ViewportRecord* view) {
  const int count = view->layer_bits ? view->layer_bits_count : 0;
  if (count < 0 || count > kUndoLayerBitsLimit) {
    report_assertion("layer bits of at most kUndoLayerBitsLimit bytes", __FILE__, __LINE__);
    return;
  }
  uint8_t record[2 + 4 + kUndoLayerBitsLimit + kUndoRecordTrailerSize];
  put_le16(record, static_cast<uint16_t>((flags & ~kUndoTagMask) | kUndoViewportDataTag));
  put_le16(record + 2, static_cast<uint16_t>(view->view_number));
  put_le16(record + 4, static_cast<uint16_t>(count));
  if (count) std::memcpy(record + 6, view->layer_bits, static_cast<size_t>(count));
  if (write_whole_record(record, 6u + static_cast<size_t>(count) + kUndoRecordTrailerSize, true))
    g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
}

// Reads the whole body of a record of the walked journal into out (at most limit bytes).
bool read_body(const UndoJournalRecord& record, uint8_t* out, uint32_t limit) {
  const Journal& j = g_journals[g_read_index];
  if (!j.stream || record.start < 0 || record.end > j.end || record.body_size > limit) return false;
  return record.body_size == 0 || read_journal_bytes(record.start + 2, out, record.body_size);
}

int g_forced = 0;

}  // namespace

void record_undo_view_list(uint16_t flags) {
  TR_ASSERT((flags & kUndoTagMask) == 0);
  mark_modified(8);
  if (g_undo_mode <= 0) return;
  const int count = viewport_count();
  if (count < 0) {
    report_assertion("at most kUndoViewListLimit viewports", __FILE__, __LINE__);
    return;
  }
  uint8_t record[2 + 2 + 2 * kUndoViewListLimit + kUndoRecordTrailerSize];
  put_le16(record, static_cast<uint16_t>((flags & ~kUndoTagMask) | kUndoViewListTag));
  put_le16(record + 2, static_cast<uint16_t>(count));
  size_t at = 4;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport, at += 2)
    put_le16(record + at, static_cast<uint16_t>(v->view_number));
  if (write_whole_record(record, at + kUndoRecordTrailerSize, true))
    g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
}

void record_undo_viewport_data(uint16_t flags) {
  TR_ASSERT((flags & kUndoTagMask) == 0);
  if (g_undo_mode <= 0 || !g_current_viewport) return;
  write_viewport_data(flags, g_current_viewport);
}

void record_undo_string(char** pointer) {
  if (!pointer) {
    report_assertion("pointer", __FILE__, __LINE__);
    return;
  }
  if (g_undo_mode <= 0) return;
  const size_t length = *pointer ? std::strlen(*pointer) + 1 : 0;
  if (length > 0xFFFF) {
    report_assertion("a text of at most 65534 bytes", __FILE__, __LINE__);
    return;
  }
  const uint32_t id = variable_id(pointer, sizeof(char*), kTextVariable);
  if (id == 0 || g_variables[id - 1].kind != kTextVariable) {
    report_assertion("room in the undo variable table", __FILE__, __LINE__);
    return;
  }
  std::vector<uint8_t> record(2 + 4 + 2 + length + kUndoRecordTrailerSize);
  put_le16(record.data(), kUndoTextTag);
  for (int i = 0; i < 4; ++i) record[2 + i] = static_cast<uint8_t>(id >> (8 * i));
  put_le16(record.data() + 6, static_cast<uint16_t>(length));
  if (length) std::memcpy(record.data() + 8, *pointer, length);
  if (write_whole_record(record.data(), record.size(), true)) g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
}

void record_undo_selection_reset() {
  if (g_undo_mode <= 0) return;
  uint8_t record[2 + kUndoRecordTrailerSize];
  put_le16(record, kUndoSelectionResetTag);
  write_whole_record(record, sizeof record, true);
}

Status restore_undo_view_list(const UndoJournalRecord& record, int record_inverse) {
  if ((record.tag & kUndoTagMask) != kUndoViewListTag) return StatusStreamError;
  uint8_t body[2 + 2 * kUndoViewListLimit];
  if (record.body_size < 2 || !read_body(record, body, sizeof body)) return StatusStreamError;
  const int count = le_u16(body);
  if (count < 1 || count > kUndoViewListLimit || record.body_size != 2u + 2u * static_cast<uint32_t>(count))
    return StatusStreamError;
  // Every viewport of the list, each once: otherwise the record is of another list.
  if (viewport_count() != count) return StatusNoObject;
  std::vector<ViewportRecord*> order;
  for (int i = 0; i < count; ++i) {
    ViewportRecord* v = viewport_numbered(static_cast<int16_t>(le_u16(body + 2 + 2 * i)));
    if (!v) return StatusNoObject;
    for (ViewportRecord* held : order)
      if (held == v) return StatusNoObject;
    order.push_back(v);
  }
  // The work chain follows the list when it did before.
  bool work_follows = g_viewport_work_list == g_viewport_list;
  for (ViewportRecord* v = g_viewport_list; v && work_follows; v = v->next_viewport)
    work_follows = v->next_work == v->next_viewport;
  if (record_inverse) record_undo_view_list(static_cast<uint16_t>(record.tag & ~kUndoTagMask));
  for (int i = 0; i < count; ++i) {
    order[i]->next_viewport = i + 1 < count ? order[i + 1] : nullptr;
    if (work_follows) order[i]->next_work = order[i]->next_viewport;
  }
  g_viewport_list = order.front();
  if (work_follows) g_viewport_work_list = g_viewport_list;
  g_current_viewport = g_viewport_list;
  return StatusOk;
}

Status restore_undo_viewport_data(const UndoJournalRecord& record, int record_inverse) {
  if ((record.tag & kUndoTagMask) != kUndoViewportDataTag) return StatusStreamError;
  uint8_t body[4 + kUndoLayerBitsLimit];
  if (record.body_size < 4 || !read_body(record, body, sizeof body)) return StatusStreamError;
  const auto count = static_cast<int16_t>(le_u16(body + 2));
  if (count < 0 || count > kUndoLayerBitsLimit || record.body_size != 4u + static_cast<uint32_t>(count))
    return StatusStreamError;
  ViewportRecord* view = viewport_numbered(static_cast<int16_t>(le_u16(body)));
  if (!view) return StatusNoObject;
  if (record_inverse && g_undo_mode > 0) write_viewport_data(static_cast<uint16_t>(record.tag & ~kUndoTagMask), view);
  uint8_t* bits = nullptr;
  if (count > 0) {
    bits = new uint8_t[static_cast<size_t>(count)];
    std::memcpy(bits, body + 4, static_cast<size_t>(count));
  }
  delete[] view->layer_bits;
  view->layer_bits = bits;
  view->layer_bits_count = count;
  return StatusOk;
}

Status restore_undo_string(const UndoJournalRecord& record, int record_inverse) {
  if (record.tag != kUndoTextTag || record.body_size < 6) return StatusStreamError;
  uint8_t head[6];
  if (!read_journal_bytes(record.start + 2, head, sizeof head)) return StatusStreamError;
  const uint32_t id = le_u32(head);
  const uint16_t length = le_u16(head + 4);
  if (record.body_size != 6u + length) return StatusStreamError;
  char* text = nullptr;
  if (length) {
    text = new char[length];
    if (!read_journal_bytes(record.start + 8, text, length) || text[length - 1] != 0 ||
        std::strlen(text) + 1 != length) {
      delete[] text;
      return StatusStreamError;
    }
  }
  if (id == 0 || id > g_variables.size() || g_variables[id - 1].kind != kTextVariable) {
    delete[] text;
    return StatusNoObject;
  }
  auto** pointer = reinterpret_cast<char**>(g_variables[id - 1].address);
  if (record_inverse) record_undo_string(pointer);
  delete[] *pointer;
  *pointer = text;
  return StatusOk;
}

int set_temporary_undo(int flag) {
  const int previous = g_forced;
  if (flag) {
    if (g_forced) {
      report_assertion("a temporary journal is not switched on twice", __FILE__, __LINE__);
    } else if (g_undo_mode == 0) {
      set_undo_mode(2);
      g_forced = 1;
    }
  } else if (g_forced) {
    reset_undo_journal();
    g_undo_mode = 0;
    g_forced = 0;
  }
  return previous;
}

int undo_journal_forced() { return g_forced; }

void close_undo_journal() {
  close_all_journals();
  g_write_index = g_read_index = 0;
  g_undo_command_name[0] = 0;
  g_undo_end_pending = g_undo_begin_pending = g_undo_group_state = g_undo_mark_count = 0;
  g_undo_mode = 2;
  g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
  g_variables.clear();
  g_variable_ids.clear();
}

Status renew_undo_files() {
  settle_reserved();
  forget_read_window();
  if (!write_all_pending()) return StatusStreamError;
  for (Journal& j : g_journals) {
    if (!j.stream) continue;
    if (j.open_start != kNoRecord) {
      report_assertion("no undo record open", __FILE__, __LINE__);
      return StatusStreamError;
    }
    // The whole file: past the end lie the records an undo walked over, which a redo takes back.
    j.at_end = false;
    int64_t size = -1;
    if (stream_seek(j.stream, 0, 2) == 0) size = stream_tell(j.stream);
    Stream* fresh = size >= j.end ? create_temp_file_in(nullptr, kJournalPrefix, "w+b", 0) : nullptr;
    bool copied = fresh != nullptr && stream_seek(j.stream, 0, 0) == 0;
    uint8_t buffer[16 * 1024];
    for (int64_t done = 0; copied && done < size;) {
      const auto chunk = static_cast<size_t>(std::min<int64_t>(sizeof buffer, size - done));
      copied = read_records(buffer, 1, chunk, j.stream) == chunk && put_bytes(fresh, buffer, chunk);
      done += static_cast<int64_t>(chunk);
    }
    copied = copied && stream_flush(fresh) == 0 && !stream_error(fresh);
    if (!copied) {
      if (fresh) close_temp_stream_and_null(fresh);
      switch_off_after_failure();
      return StatusStreamError;
    }
    close_temp_stream_and_null(j.stream);
    j.stream = fresh;
  }
  return StatusOk;
}

void record_undo_command(int flag, const char* name, uint32_t source_bits, int script) {
  settle_reserved();
  if (flag) {
    if (g_undo_mode == 0) return;
    g_undo_command_pending = 1;
    if (g_undo_end_pending) g_undo_end_pending = ((g_undo_end_pending & 1) && !(source_bits & 2)) ? 0 : 1;
    if (g_undo_group_state == -1) g_undo_end_pending = 1;
    if (g_undo_auto && !(g_undo_group_state > 0 && !g_undo_end_pending))
      g_undo_begin_pending = (source_bits & (0x1 | 0x4 | 0x8)) ? 1 : 0;
    else
      g_undo_begin_pending = 0;
    copy_text_bounded(g_undo_command_name, name ? name : "", sizeof g_undo_command_name - 1);
    g_undo_command_closed = 0;
    g_undo_redo_blocked[0] = -1;
    if (g_undo_redo_blocked[1] >= 0) --g_undo_redo_blocked[1];
    return;
  }
  if (!script) {
    if (g_undo_group_state == -1) {
      g_undo_group_state = 1;
      g_undo_end_pending = static_cast<int16_t>(g_undo_end_pending | source_bits | 4);
    } else if (g_undo_group_state == 1 && !(source_bits & 0x4)) {
      g_undo_end_pending = static_cast<int16_t>(g_undo_end_pending | source_bits | 4);
    }
  }
  if (g_undo_command_closed) return;
  if (g_undo_mode < 0) {
    g_undo_mode = static_cast<int16_t>(-g_undo_mode);
    g_undo_auto = 1;
    if (g_undo_mode > 0) ready_journal_memory();
  }
  if (g_undo_mode == 0) return;
  if (script && g_undo_auto && (g_undo_group_state <= 0 || g_undo_end_pending)) {
    g_undo_begin_pending = 1;
    g_undo_command_pending = 0;
  }
  flush_undo_marks();
  if (g_undo_group_state <= 0 && g_undo_command_name[0]) {
    const auto length = static_cast<uint16_t>(std::strlen(g_undo_command_name) + 1);
    uint8_t bytes[4 + kUndoCommandNameSize + kUndoRecordTrailerSize] = {
        static_cast<uint8_t>(kUndoCommandNameMark & 0xFF), static_cast<uint8_t>(kUndoCommandNameMark >> 8),
        static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    std::memcpy(bytes + 4, g_undo_command_name, length);
    write_whole_record(bytes, 4u + length + kUndoRecordTrailerSize, false);
  }
  // The command's records stay in memory: they reach the file when the journal's memory budget
  // is spent or the file itself is needed, and a disk that cannot take them is met there.
  g_undo_command_closed = 1;
}

Status flush_undo_journal() { return write_all_pending() ? StatusOk : StatusStreamError; }

void close_auto_group() {
  if (g_undo_group_state > 0 && g_undo_auto) g_undo_group_state = -1;
}

void reset_undo_journal() {
  g_undo_mode = -2;
  g_undo_command_name[0] = 0;
  close_all_journals();
  g_write_index = g_read_index = 0;
  g_undo_begin_pending = g_undo_end_pending = g_undo_group_state = g_undo_auto = g_undo_mark_count = 0;
  g_variables.clear();
  g_variable_ids.clear();
  g_write_failed = 0;
}

void discard_undo_journal() {
  settle_reserved();
  forget_read_window();
  for (Journal& j : g_journals) {
    j.pending_size = j.held_size = 0;
    j.open_start = kNoRecord;
    j.end = 0;
    j.at_end = false;
    if (j.stream) stream_truncate(j.stream);
  }
}

int select_undo_journal(int which) {
  settle_reserved();
  const int previous = g_write_index;
  if (which != 0 && which != 1) {
    report_assertion("which == 0 || which == 1", __FILE__, __LINE__);
    return previous;
  }
  if (g_journals[g_write_index].open_start != kNoRecord) {
    report_assertion("no undo record open", __FILE__, __LINE__);
    return previous;
  }
  g_write_index = which;
  return previous;
}

int selected_undo_journal() { return g_write_index; }

int walk_undo_journal(int which) {
  settle_reserved();
  const int previous = g_read_index;
  if (which != 0 && which != 1) {
    report_assertion("which == 0 || which == 1", __FILE__, __LINE__);
    return previous;
  }
  forget_read_window();
  g_read_index = which;
  return previous;
}

void empty_selected_undo_journal() {
  settle_reserved();
  Journal& j = g_journals[g_write_index];
  if (j.open_start != kNoRecord) {
    report_assertion("no undo record open", __FILE__, __LINE__);
    return;
  }
  // The bytes past the new end stay (in memory or in the stream) for a take-back.
  if (!cut_journal(j, 0)) return;
  forget_read_window();
  j.at_end = false;
}

Status undo_journal_extend_to(int64_t end) {
  settle_reserved();
  Journal& j = g_journals[g_read_index];
  if (j.open_start != kNoRecord || end < j.end) return StatusStreamError;
  if (end == j.end) return StatusOk;
  const int64_t held_base = j.end - static_cast<int64_t>(j.pending_size);
  if (end <= held_base + static_cast<int64_t>(j.held_size)) {
    // The bytes are still held in memory.
    forget_read_window();
    j.pending_size = static_cast<size_t>(end - held_base);
    j.end = end;
    return StatusOk;
  }
  // Only bytes the stream still holds can be taken back.
  if (!write_pending(j)) return StatusStreamError;
  if (!j.stream || stream_seek(j.stream, 0, 2) != 0) return StatusStreamError;
  const long long size = stream_tell(j.stream);
  j.at_end = false;
  if (size < end) return StatusStreamError;
  forget_read_window();
  j.end = end;
  return StatusOk;
}

int64_t undo_journal_end() { return g_journals[g_read_index].end; }

Status undo_journal_record_before(int64_t end, UndoJournalRecord* out) {
  Journal& j = g_journals[g_read_index];
  if (end <= 0) return StatusEndOfList;
  j.at_end = false;
  if (!j.stream || end < kMinRecordSize || end > j.end) return StatusStreamError;
  uint8_t b[4];
  if (!read_journal_bytes(end - kUndoRecordTrailerSize, b, 4)) return StatusStreamError;
  const uint32_t start = le_u32(b);
  if (static_cast<int64_t>(start) > end - kMinRecordSize) return StatusStreamError;
  if (!read_journal_bytes(start, b, 2)) return StatusStreamError;
  const uint16_t tag = le_u16(b);
  // Marks have fixed bodies: a tag without a kind bit is an entity mark (the 8-byte handle),
  // plain and group marks carry nothing but the command name record.
  const int64_t body = end - kMinRecordSize - start;
  const uint16_t kind = tag & kUndoTagMask;
  if (kind == kUndoEntityMarkTag && (body != 8 || (tag & ~kEntityMarkFlags) != 0)) return StatusStreamError;
  if ((kind == kUndoPlainMarkTag || (kind == kUndoGroupMarkTag && tag != kUndoCommandNameMark)) && body != 0)
    return StatusStreamError;
  out->start = start;
  out->end = end;
  out->tag = tag;
  out->body_size = static_cast<uint32_t>(body);
  return StatusOk;
}

Stream* undo_journal_seek_body(const UndoJournalRecord& record) {
  Journal& j = g_journals[g_read_index];
  if (!j.stream || record.start < 0 || record.end > j.end) return nullptr;
  if (!write_pending(j)) return nullptr;
  j.at_end = false;
  // The caller has the stream itself and may write through it: the window is read afresh.
  forget_read_window();
  return stream_seek(j.stream, record.start + 2, 0) == 0 ? j.stream : nullptr;
}

bool read_undo_journal_body(const UndoJournalRecord& record, uint8_t* out, uint32_t limit) {
  if (!out && record.body_size) return false;
  return read_body(record, out, limit);
}

UndoJournalBodyReader::UndoJournalBodyReader(const UndoJournalRecord& record) {
  const Journal& j = g_journals[g_read_index];
  const int64_t held_base = j.end - static_cast<int64_t>(j.pending_size);
  const int64_t body = record.start + 2;
  if (j.stream && record.start >= 0 && record.end <= j.end && body >= held_base &&
      body + static_cast<int64_t>(record.body_size) <= j.end) {
    stream_ = stream_over_bytes(j.memory.get() + (body - held_base), record.body_size);
    owned_ = stream_ != nullptr;
    if (owned_) return;
  }
  stream_ = undo_journal_seek_body(record);
}

UndoJournalBodyReader::~UndoJournalBodyReader() {
  if (owned_) stream_close(stream_);
}

void undo_journal_truncate(int64_t position) {
  settle_reserved();
  Journal& j = g_journals[g_read_index];
  if (position < 0 || position > j.end || j.open_start != kNoRecord) {
    report_assertion("position within the journal and no record open", __FILE__, __LINE__);
    return;
  }
  // The records cut stay (in memory or in the stream) for a redo to take back.
  if (!cut_journal(j, position)) return;
  j.at_end = false;
}

Status restore_undo_before_image(const UndoJournalRecord& record) { return restore_undo_before_image(record, 0); }

Status restore_undo_before_image(const UndoJournalRecord& record, int record_inverse) {
  Journal& j = g_journals[g_read_index];
  if ((record.tag & kUndoTagMask) != kUndoBeforeImageTag) return StatusStreamError;
  if (record.body_size < static_cast<uint32_t>(kUndoBeforeImageHeaderSize)) return StatusStreamError;
  if (!j.stream || record.start < 0 || record.end > j.end) return StatusStreamError;
  uint8_t header[kUndoBeforeImageHeaderSize];
  if (!read_journal_bytes(record.start + 2, header, sizeof header)) return StatusStreamError;
  const uint16_t first = le_u16(header), second = le_u16(header + 2), third = le_u16(header + 4);
  const bool pointer_form = (record.tag & kUndoViewportPointer) != 0;
  if (pointer_form) {
    // The name, then the target's viewport number and offset: nothing more.
    if (record.body_size != static_cast<uint32_t>(kUndoBeforeImageHeaderSize) + 2) return StatusStreamError;
    if (record.tag & kUndoViewportAddress) return StatusStreamError;  // never written
  } else if (record.body_size != static_cast<uint32_t>(kUndoBeforeImageHeaderSize) + third) {
    return StatusStreamError;
  }
  const uint16_t size = pointer_form ? static_cast<uint16_t>(sizeof(void*)) : third;
  if (size == 0) return StatusOk;  // a mark: its flags are all it carries
  uint8_t* target = nullptr;
  const UndoVariable* variable = nullptr;
  if (record.tag & kUndoViewportAddress) {
    ViewportRecord* view = viewport_numbered(static_cast<int16_t>(first));
    if (!view || !viewport_field(second, size)) return StatusNoObject;
    target = reinterpret_cast<uint8_t*>(view) + second;
  } else {
    const uint32_t id = uint32_t{first} | (uint32_t{second} << 16);
    if (id == 0 || id > g_variables.size() || g_variables[id - 1].size != size) return StatusNoObject;
    variable = &g_variables[id - 1];
    if (pointer_form && variable->kind != kViewportPointerVariable) return StatusNoObject;
    target = variable->address;
  }
  // Read the bytes whole and check them before writing any of them: a short read or a value the
  // field cannot take changes nothing.
  uint8_t buffer[0x10000];
  if (pointer_form) {
    uint8_t place[2];
    if (!read_journal_bytes(record.start + 2 + kUndoBeforeImageHeaderSize, place, sizeof place))
      return StatusStreamError;
    ViewportRecord* view = viewport_numbered(static_cast<int16_t>(third));
    const uint16_t target_offset = le_u16(place);
    if (!view || (target_offset != 0 && !viewport_field(target_offset, 1))) return StatusNoObject;
    uint8_t* value = reinterpret_cast<uint8_t*>(view) + target_offset;
    std::memcpy(buffer, &value, sizeof value);
  } else {
    if (!read_journal_bytes(record.start + 2 + kUndoBeforeImageHeaderSize, buffer, size)) return StatusStreamError;
    if (record.tag & kUndoViewportAddress) {
      if (!viewport_value_allowed(*viewport_field(second, size), second, buffer, size)) return StatusStreamError;
    } else if (variable->kind == kTextVariable) {
      return StatusNoObject;  // a text is put back by its text record only
    } else if (variable->kind != kPlainVariable) {
      // A pointer variable's plain record is its null value; anything else would be an address
      // read from the file.
      for (uint16_t i = 0; i < size; ++i)
        if (buffer[i]) return StatusStreamError;
    }
  }
  // The bytes there now go into the selected journal first, so that a redo can put them back.
  if (record_inverse) {
    const auto flags = static_cast<uint16_t>(record.tag & ~(kUndoViewportAddress | kUndoViewportPointer));
    const bool pointer = variable && variable->kind == kViewportPointerVariable;
    record_undo(pointer ? static_cast<uint16_t>(flags | kUndoViewportPointer) : flags, target, size, 1);
  }
  std::memcpy(target, buffer, size);
  return StatusOk;
}

Status undo_journal_walk_back(int64_t to, int* refused) {
  settle_reserved();
  Journal& j = g_journals[g_read_index];
  int skipped = 0;
  Status result = StatusOk;
  if (to < 0 || to > j.end) {
    result = StatusStreamError;
  } else {
    while (j.end > to) {
      UndoJournalRecord record;
      Status status = undo_journal_record_before(j.end, &record);
      if (status != StatusOk || record.start < to) {
        result = StatusStreamError;
        break;
      }
      if ((record.tag & kUndoTagMask) == kUndoBeforeImageTag) {
        status = restore_undo_before_image(record);
        if (status == StatusStreamError) {
          result = status;
          break;
        }
        if (status != StatusOk) ++skipped;
      }
      if (!cut_journal(j, record.start)) {
        result = StatusStreamError;
        break;
      }
      j.at_end = false;
    }
  }
  if (refused) *refused = skipped;
  return result == StatusOk && skipped > 0 ? StatusNoObject : result;
}

Status load_undo_journal_bytes(const uint8_t* bytes, size_t size) {
  settle_reserved();
  Journal& j = g_journals[g_read_index];
  if (j.open_start != kNoRecord || size > static_cast<size_t>(kMaxJournalSize) || (size && !bytes))
    return StatusStreamError;
  Stream* stream = j.stream ? j.stream : create_temp_file_in(nullptr, kJournalPrefix, "w+b", 0);
  if (!stream) return StatusStreamError;
  j.stream = stream;
  j.pending_size = j.held_size = 0;
  j.end = 0;
  j.at_end = false;
  forget_read_window();
  if (stream_truncate(stream) != 0 || (size && !put_bytes(stream, bytes, size)) || stream_flush(stream) != 0)
    return StatusStreamError;
  j.end = static_cast<int64_t>(size);
  return StatusOk;
}

int undo_variable_count() { return static_cast<int>(g_variables.size()); }

void reset_undo_journal_state() {
  // The owners of a reservation are gone or reset with it: nothing is handed back.
  g_grant = ReserveGrant();
  g_reservation = Reservation();
  g_undo_reserved_owner = nullptr;
  // As at start-up: the journals' memory goes back to the system, not to the kept blocks.
  for (Journal& j : g_journals) {
    j.memory.reset();
    j.capacity = 0;
    j.prefaulted = 0;
  }
  close_all_journals();
  g_write_index = g_read_index = 0;
  g_undo_mode = 0;
  g_undo_auto = g_undo_group_state = g_undo_begin_pending = g_undo_end_pending = 0;
  g_undo_command_pending = g_undo_command_closed = g_undo_mark_count = 0;
  g_undo_redo_blocked[0] = g_undo_redo_blocked[1] = -1;
  g_undo_record_start = 0;
  g_undo_command_name[0] = 0;
  g_flushing = false;
  g_write_failed = 0;
  g_forced = 0;
  g_hooks = {};
  g_variables.clear();
  g_variable_ids.clear();
}
TR_REGISTER_STATE_RESET(reset_undo_journal_state, kResetRankProgram)

}  // namespace tracery
