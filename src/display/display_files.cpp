/*
 * Keeps a temporary file of compact drawing records for each view and plays them back to the
 * display. Drawing output enters through write_display_output and write_device_output, is packed
 * into the view's buffer and flushed to the end of its file; end_display_records then closes the
 * entity and notes where its records start. Reading begins with a seek, after which
 * interpret_display_record decodes records into registers and execute_display_record hands them to
 * the replay sink, while replay_records does the same for long runs in a faster loop. Writer and
 * reader share one buffer, so pending bytes are flushed before a seek and a flush forces a new
 * seek. A failed write drops the view's file and marks it for regeneration.
 */
#include "display/display_files.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "bridge/table_records.h"
#include "display/vector_output.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"

namespace tracery {

// Part of display_records_start, so changing it while a view has a file moves the point where a
// reset cuts that file and where a whole replay begins.
int16_t g_display_scratch_size = 0;
DisplayRegenerationHook g_display_regeneration_hook = nullptr;
// Raised when a display file is lost; here it is lowered again only by reset_display_files_state.
int g_display_regeneration_wanted = 0;
DisplayReplaySink g_display_replay_sink;
// The value 2 keeps execute_display_record from calling the sinks while the polygon state still
// advances. The value 0 is what execute_display_record_for_pick expects on entry and puts back on
// return.
int g_display_draw_flag = 1;
// When nonzero, replayed vectors and polygons are drawn in colour 0 whatever their own colour or
// layer says.
int g_display_erase = 0;
// When nonzero, execute_display_record also draws on layers that are off. The readers do not look
// at it and go on skipping drawn records on such layers.
int g_display_drag_active = 0;

namespace {

// The writer flushes before a record once this many bytes are buffered, so that a record of at
// most 17 bytes always fits.
constexpr int kFlushMark = kDisplayBufferSize - 17;
// The first read after a seek: enough for a small entity's records.
constexpr int kFirstReadBytes = 36;
// An entity whose records span more than this many bytes is flagged as large.
constexpr int32_t kLargeEntityBytes = 200;
constexpr int16_t kEntityLarge = 0x10;
constexpr int16_t kEntityLayerChange = 0x20;
// Goes together with entity_position 0: the entity left nothing to replay in this view.
constexpr int16_t kEntityNoRecords = 0x03;
// Space of the entity being written: 1 in sheet space.
int16_t g_entity_sheet_space = 0;

// Bytes read ahead from one display file while its records are read in sequence, so that a
// replay of a whole view takes a few large reads rather than one for every buffer of records.
// The first read after a seek stays short (a single entity needs no more); any write, cut or
// close of a display file drops them.
constexpr int32_t kReadAheadBytes = 65536;
// One cache serves all views. It holds file bytes offset to offset + length of the file in handle,
// and -1 means it holds nothing. The vector only grows, so length and not bytes.size() tells how
// much of it is valid.
struct ReadAhead {
  int handle = -1;
  int64_t offset = 0;
  size_t length = 0;
  std::vector<uint8_t> bytes;
};
ReadAhead g_read_ahead;

// Only the marks are cleared; the vector keeps its memory for the next long read.
void drop_read_ahead() {
  g_read_ahead.handle = -1;
  g_read_ahead.length = 0;
}

// The cache must go before the close, because the system may give the same descriptor number to
// the next file opened, and stale bytes would then pass for that file's contents.
void close_display_handle(int handle) {
  drop_read_ahead();
  file_close(handle);
}

// The default sinks pass straight to the display driver and ignore the view; while there is no
// driver the output goes nowhere.
void default_sink_vector(ViewportRecord&, int x1, int y1, int x2, int y2, int colour) {
  if (g_display_driver) g_display_driver->vector(x1, y1, x2, y2, colour);
}
void default_sink_polygon(ViewportRecord&, const DevicePoint* points, int count, int colour) {
  if (g_display_driver) g_display_driver->polygon(points, count, 1, colour, 0);
}

// Gives up a view's file after a failure. With the handle at -1, has_file turns false and later
// records are no longer buffered, though vectors are still drawn. The hook runs last, when the
// view's state already reads as one without a file.
void drop_display_file(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (f.handle >= 0) close_display_handle(f.handle);
  f.handle = -1;
  f.length = 0;
  f.write_pos = 0;
  f.read_pos = f.threshold = f.data_end = 0;
  f.bytes_to_read = 0;
  f.temp_open = 0;
  f.temp_layer = -1;
  f.needs_regeneration = 1;
  g_display_regeneration_wanted = 1;
  if (g_display_regeneration_hook) g_display_regeneration_hook(view);
}

// Continues after short writes until all bytes are out; a result of zero or less is a failure,
// which may leave part of the data written. The read-ahead goes first because the write may
// replace bytes it holds.
bool write_at(int handle, int64_t offset, const void* data, size_t size) {
  drop_read_ahead();
  if (file_seek(handle, offset, SEEK_SET) != offset) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    const ssize_t n = file_write(handle, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Continues after short reads. Reaching the end of the file before size bytes are in counts as a
// failure, so callers must limit the request to what the file holds.
bool read_at(int handle, int64_t offset, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size) {
    const ssize_t n = file_read_at(handle, bytes, size, offset);
    if (n <= 0) return false;
    bytes += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// size bytes of the reader's file at offset; a reader going on in sequence (not the first read
// after a seek) fills the read-ahead with up to its remaining bytes (left, at least size).
bool read_records_at(int handle, int64_t offset, uint8_t* data, size_t size, bool in_sequence, int32_t left) {
  ReadAhead& ra = g_read_ahead;
  // The cache answers only when the whole range lies inside it; a range that starts in it but runs
  // past its end is read again from the file.
  if (ra.handle == handle && offset >= ra.offset && offset + static_cast<int64_t>(size) <= ra.offset + static_cast<int64_t>(ra.length)) {
    std::memcpy(data, ra.bytes.data() + (offset - ra.offset), size);
    return true;
  }
  if (!in_sequence) return read_at(handle, offset, data, size);
  // With 100000 bytes left the chunk is 65536, with 5000 left it is 5000. Capping by left keeps
  // the read within the file, since read_at fails when it meets the end early.
  const size_t chunk = std::max(size, static_cast<size_t>(std::min(left, kReadAheadBytes)));
  // Cleared before the bytes are overwritten, so that a failed read cannot leave the old marks
  // over new or half-read contents.
  drop_read_ahead();
  ra.bytes.resize(std::max(ra.bytes.size(), chunk));
  if (!read_at(handle, offset, ra.bytes.data(), chunk)) return false;
  ra.handle = handle;
  ra.offset = offset;
  ra.length = chunk;
  std::memcpy(data, ra.bytes.data(), size);
  return true;
}

// Returns an open handle, or -1 when there is no work directory or the file cannot be made. The
// counter runs on between calls, so one process does not try the same name twice until it wraps.
int make_display_file() {
  const char* dir = private_work_dir();
  if (!dir) return -1;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[600];
    ++counter;
    std::snprintf(name, sizeof name, "%s/display-%d-%u.tmp", dir, static_cast<int>(getpid()), counter);
    // O_EXCL refuses a name that exists already. That gives EEXIST and a try with the next
    // counter; any other error ends the search at once.
    const int fd = file_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The handle is all that names the file from now on.
    file_remove(name);
    return fd;
  }
  return -1;
}

// The little-endian word at p, in one load where the host is little-endian.
inline uint32_t buffer_word(const uint8_t* p) {
  uint32_t v;
  // Records start at any byte of the buffer, so the word is copied out rather than read through a
  // cast pointer that might be misaligned.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

bool has_file(const ViewportRecord& view) { return view.display_file.handle >= 0; }
// Suspending the recording stops the buffering of records only; write_display_vector goes on to
// draw its vectors.
bool recording(const ViewportRecord& view) { return has_file(view) && view.recording_suspended == 0; }

// Makes room for one record, flushing when the buffer is nearly full.
bool room(ViewportRecord& view) {
  if (view.display_file.write_pos > kFlushMark) return flush_display_buffer(view) == kDisplayOk;
  return true;
}
void put_byte(DisplayFileState& f, unsigned v) { f.buffer[f.write_pos++] = static_cast<uint8_t>(v); }
void put_word16(DisplayFileState& f, unsigned v) {
  put_byte(f, v);
  put_byte(f, v >> 8);
}
void put_word32(DisplayFileState& f, uint32_t v) {
  for (int i = 0; i < 4; ++i) put_byte(f, v >> (8 * i));
}
// The first word of a vector: top byte first, the middle bytes in place, the low byte last.
void put_exchanged(DisplayFileState& f, uint32_t v) {
  // For 0x00012345 the bytes are 00 23 01 45. A coordinate that is not negative has a first byte
  // below 0x80, so the reader can tell a vector from a tag, which is 0xC0 or more, by one byte.
  put_byte(f, v >> 24);
  put_byte(f, v >> 8);
  put_byte(f, v >> 16);
  put_byte(f, v);
}

// Records the layer and colour only when they differ from the last ones written. As an entity
// starts with both taken as 0, one drawn on layer 0 in colour 0 gets neither record. The layer
// comes before the colour, the order in which read_plain_record looks for them.
void write_layer_and_colour(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (f.current_layer != f.last_layer && room(view)) {
    put_byte(f, 0xC4);
    put_word16(f, static_cast<uint16_t>(f.current_layer));
    f.last_layer = f.current_layer;
  }
  if (f.current_colour != f.last_colour && room(view)) {
    put_byte(f, 0xC5);
    put_byte(f, static_cast<unsigned>(f.current_colour) & 0xff);
    f.last_colour = f.current_colour;
  }
}

// A table entry of zero or less means the layer is off. A layer outside the table, -1 included,
// counts as on.
bool layer_is_off(int16_t layer) {
  if (layer < 0 || static_cast<size_t>(layer) >= g_layer_colours.size()) return false;
  return g_layer_colours[static_cast<size_t>(layer)] <= 0;
}

// The sign only carries the off state, so an entry of -3 gives colour 3. A layer outside the table
// gets colour 7.
int layer_colour(int16_t layer) {
  if (layer < 0 || static_cast<size_t>(layer) >= g_layer_colours.size()) return 7;
  const int colour = g_layer_colours[static_cast<size_t>(layer)];
  return colour < 0 ? -colour : colour;
}

// In tiled mode all views take the entity. Otherwise the sheet view takes only sheet-space
// entities and the other views only the rest.
bool view_matches(const ViewportRecord& view) {
  if (g_tiled_mode != 0) return true;
  return (&view == &g_sheet_viewport) == (g_entity_sheet_space != 0);
}

}  // namespace

// The bytes before this position are the scratch area of write_view_scratch_block and
// read_view_scratch_block; entity records begin here.
int32_t display_records_start() { return g_display_scratch_size + kViewRingBytes; }

// ---- Files ----------------------------------------------------------------------------------

int create_view_scratch_file(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  // The old handle must be closed before the state is overwritten, or it would be lost while still
  // open.
  if (f.handle >= 0) close_display_handle(f.handle);
  f = DisplayFileState{};
  f.handle = make_display_file();
  if (f.handle < 0) {
    drop_display_file(view);
    return kDisplayIoFailed;
  }
  static const uint8_t kZeroBlock[256] = {};
  // One block more than the whole ones guarantees the scratch area is covered. With a start of
  // 1000 this makes 4 blocks, or 1024 bytes, and the reset below cuts the file back to 1000. The
  // zeros let a scratch block be read before it has been written.
  const int blocks = display_records_start() / 256 + 1;
  for (int i = 0; i < blocks; ++i) {
    if (!write_at(f.handle, int64_t{i} * 256, kZeroBlock, sizeof kZeroBlock)) {
      drop_display_file(view);
      return kDisplayIoFailed;
    }
  }
  return reset_view_display_file(view);
}

// Removes all entity records but keeps the scratch area. Bytes still buffered are thrown away, not
// flushed, and entity positions handed out earlier no longer hold.
int reset_view_display_file(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (f.handle < 0) return kDisplayNoFile;
  const int32_t start = display_records_start();
  // The cache may hold bytes behind the cut, which would otherwise still be served after new
  // records took their place.
  drop_read_ahead();
  if (file_truncate(f.handle, start) != 0) {
    drop_display_file(view);
    return kDisplayIoFailed;
  }
  f.length = start;
  f.write_pos = 0;
  f.polygon_mode = 0;
  f.base_position = 0;
  f.temp_open = 0;
  f.temp_layer = -1;
  f.needs_regeneration = 0;
  return kDisplayOk;
}

// Returns 1 when the view already had a file, 0 when one was made just now, and otherwise the
// failure status. prepare_view_display_file needs the difference, since a new file has already
// been reset.
int ensure_view_display_file(ViewportRecord& view) {
  if (has_file(view)) return 1;
  const int status = create_view_scratch_file(view);
  return status == kDisplayOk ? 0 : status;
}

int prepare_view_display_file(ViewportRecord& view) {
  int status = ensure_view_display_file(view);
  if (status == 1) status = reset_view_display_file(view);
  if (status < 0) return status;
  DisplayFileState& f = view.display_file;
  f.polygon_mode = 0;
  // With -1 as the last layer even layer 0 would be recorded; begin_display_entity replaces both
  // marks with 0 when an entity starts.
  f.last_layer = -1;
  f.last_colour = -1;
  f.current_colour = -1;
  return kDisplayOk;
}

// A deliberate removal: unlike drop_display_file it neither calls the regeneration hook nor raises
// g_display_regeneration_wanted.
void delete_view_scratch_file(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (f.handle >= 0) close_display_handle(f.handle);
  f = DisplayFileState{};
}

int write_view_scratch_block(ViewportRecord& view, int32_t a, int32_t b, const void* data, int32_t length) {
  if (!has_file(view)) return kDisplayNoFile;
  // The offset in the file is a + b, and the block must end at or before the first record, or it
  // would overwrite entities. The sum is taken in 64 bits so that large arguments cannot wrap
  // round into the allowed range.
  const bool fits = a >= 0 && b >= 0 && data && length >= 0 &&
                    int64_t{a} + b + length <= display_records_start();
  TR_ASSERT(fits);
  // A refused range gives the same status as a missing file, but leaves the view's file as it is.
  if (!fits) return kDisplayNoFile;
  if (!write_at(view.display_file.handle, int64_t{a} + b, data, static_cast<size_t>(length))) {
    drop_display_file(view);
    return kDisplayIoFailed;
  }
  return kDisplayOk;
}

// Takes the same ranges as write_view_scratch_block. A failed read costs the view its whole file,
// records included.
int read_view_scratch_block(ViewportRecord& view, int32_t a, int32_t b, void* data, int32_t length) {
  if (!has_file(view)) return kDisplayNoFile;
  const bool fits = a >= 0 && b >= 0 && data && length >= 0 &&
                    int64_t{a} + b + length <= display_records_start();
  TR_ASSERT(fits);
  if (!fits) return kDisplayNoFile;
  if (!read_at(view.display_file.handle, int64_t{a} + b, data, static_cast<size_t>(length))) {
    drop_display_file(view);
    return kDisplayIoFailed;
  }
  return kDisplayOk;
}

// ---- Writing --------------------------------------------------------------------------------

int flush_display_buffer(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (f.handle < 0) return kDisplayNoFile;
  if (f.write_pos == 0) return kDisplayOk;
  // Appends at the logical end, f.length, which can lie before the physical end once a drag
  // section has been discarded; the abandoned bytes are then overwritten.
  if (!write_at(f.handle, f.length, f.buffer, static_cast<size_t>(f.write_pos))) {
    drop_display_file(view);
    return kDisplayIoFailed;
  }
  f.length += f.write_pos;
  f.write_pos = 0;
  // The reader's bytes shared the buffer: it reads on only after a seek.
  f.read_pos = f.threshold = f.data_end = 0;
  f.bytes_to_read = 0;
  return kDisplayOk;
}

void begin_display_entity(ViewportRecord& view, int16_t layer, int16_t colour) {
  DisplayFileState& f = view.display_file;
  // Left-over bytes must reach the file first, because entity_start is taken from f.length, which
  // does not count what is still buffered.
  if (f.handle >= 0 && f.write_pos > 0) flush_display_buffer(view);
  f.entity_start = f.length;
  // The reader starts each entity on layer 0 in colour 0, so the writer has to measure its first
  // changes from the same values.
  f.last_layer = 0;
  f.last_colour = 0;
  f.first_write = 1;
  f.current_layer = layer;
  f.current_colour = colour;
  f.polygon_mode = 0;
  f.layer_changed = 0;
  f.cleared_words[0] = f.cleared_words[1] = 0;
  // No valid coordinate is -1, so the entity's first vector cannot match and is written in full.
  // That lets the entity be read on its own, without the one before it.
  view.last_end_point[0] = view.last_end_point[1] = -1;
}

void set_display_layer(ViewportRecord& view, int16_t layer) {
  // The mark lasts until the next begin_display_entity and ends up as kEntityLayerChange in the
  // entity's flags.
  if (view.display_file.current_layer != layer) view.display_file.layer_changed = 1;
  view.display_file.current_layer = layer;
}

void set_display_colour(ViewportRecord& view, int16_t colour) { view.display_file.current_colour = colour; }

// Records one piece of output and also draws it. The registers have the same form the reader
// produces, so execute_display_record serves fresh output and replay alike. Plain and continued
// vectors are treated the same; whether the short form is used depends on the coordinates alone.
void write_display_vector(ViewportRecord& view, int kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DisplayFileState& f = view.display_file;
  DisplayRecordRegisters regs;
  if (kind == kDisplayVector || kind == kDisplayContinuedVector) {
    // The coordinate words must keep their top bit clear: that is what tells a vector from a tag
    // and a full vector from a continuation.
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) {
      report_assertion("display vector coordinates are not negative", __FILE__, __LINE__);
      return;
    }
    regs = DisplayRecordRegisters{x1, y1, x2, y2, kRecordVector};
  } else if (kind == kDisplayPolygonBegin) {
    if (x1 != -1 && x1 != -2) {
      report_assertion("polygon begin code is -1 or -2", __FILE__, __LINE__);
      return;
    }
    // Here x1 carries the code, and y1 and x2 are its two words. Code -1 stores both words in
    // full, code -2 only the low byte of the first.
    regs = DisplayRecordRegisters{y1, x2, 0, 0, x1};
  } else if (kind == kDisplayPolygonEnd) {
    regs.code = -9;
  } else {
    report_assertion("display output kind is 1..4", __FILE__, __LINE__);
    return;
  }
  if (recording(view)) {
    write_layer_and_colour(view);
    // A failed flush while writing the layer or colour drops the file and leaves an empty buffer,
    // for which room alone would succeed; hence the second look at the file.
    if (room(view) && has_file(view)) {
      if (regs.code == kRecordVector) {
        // A vector that starts where the last one ended takes 8 bytes instead of 16. After
        // (10,20)-(30,40), the vector (30,40)-(50,60) stores 50 and then ~60, which is 0xFFFFFFC3;
        // the set top bit of that second word marks the short form.
        if (x1 == view.last_end_point[0] && y1 == view.last_end_point[1]) {
          put_exchanged(f, static_cast<uint32_t>(x2));
          put_word32(f, ~static_cast<uint32_t>(y2));
        } else {
          put_exchanged(f, static_cast<uint32_t>(x1));
          put_word32(f, static_cast<uint32_t>(y1));
          put_word32(f, static_cast<uint32_t>(x2));
          put_word32(f, static_cast<uint32_t>(y2));
        }
        view.last_end_point[0] = x2;
        view.last_end_point[1] = y2;
      } else if (regs.code == -1) {
        put_byte(f, 0xC1);
        put_word32(f, static_cast<uint32_t>(y1));
        put_word32(f, static_cast<uint32_t>(x2));
      } else if (regs.code == -2) {
        put_byte(f, 0xC2);
        put_byte(f, static_cast<unsigned>(y1) & 0xff);
      } else {
        put_byte(f, 0xC3);
      }
      f.first_write = 0;
    }
  }
  // Runs even when nothing was recorded, so a view that has no file or has its recording suspended
  // still gets its output drawn.
  execute_display_record(view, regs);
}

// Writes the tag and a full 32-bit reference, 5 bytes in all. It does not touch last_reference, so
// it must not be used for the tags whose references are chained.
void write_display_marker(ViewportRecord& view, uint8_t tag, uint32_t reference) {
  if (!recording(view) || !room(view) || !has_file(view)) return;
  put_byte(view.display_file, tag);
  put_word32(view.display_file, reference);
}

void write_display_reference(ViewportRecord& view, int kind_b, uint32_t reference) {
  if (!recording(view) || !room(view) || !has_file(view)) return;
  DisplayFileState& f = view.display_file;
  // The two kinds keep separate chains, each measured from its own last reference.
  int32_t& last = view.last_reference[kind_b ? 1 : 0];
  const uint32_t previous = static_cast<uint32_t>(last);
  const uint32_t delta = reference - previous;
  // After 1000, a reference of 1008 takes one byte and 1080 takes two, the second holding 80 / 8 =
  // 10. The largest short step is 2040, stored as 255; 2048 is written in full. A smaller
  // reference would wrap in the subtraction, so it is excluded by comparison, and a previous value
  // of 0 means there is nothing to measure from.
  if (previous != 0 && reference >= previous && delta == 8) {
    put_byte(f, kind_b ? 0xD2 : 0xD4);
  } else if (previous != 0 && reference >= previous && delta < 2048 && delta % 8 == 0) {
    put_byte(f, kind_b ? 0xD3 : 0xD5);
    put_byte(f, delta / 8);
  } else {
    put_byte(f, kind_b ? 0xC9 : 0xC7);
    put_word32(f, reference);
  }
  last = static_cast<int32_t>(reference);
}

void write_display_tag(ViewportRecord& view, uint8_t tag) {
  if (!recording(view) || !room(view) || !has_file(view)) return;
  put_byte(view.display_file, tag);
}

// Closes the entity and leaves the result in entity_position and entity_flags, where callers pick
// it up. An entity without records gets position 0 and no end record, so it takes no space in the
// file.
int end_display_records(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  const int16_t layer_flag = f.layer_changed ? kEntityLayerChange : 0;
  if (!has_file(view)) {
    f.entity_position = 0;
    f.entity_flags = kEntityNoRecords;
    return kDisplayNoFile;
  }
  // Both tests are needed: a long entity may have an empty buffer just after a flush, with its
  // records already in the file.
  if (f.write_pos == 0 && f.length == f.entity_start) {
    f.entity_position = 0;
    f.entity_flags = static_cast<int16_t>(kEntityNoRecords | layer_flag);
    return kDisplayOk;
  }
  if (!room(view) || !has_file(view)) return kDisplayIoFailed;
  put_byte(f, 0xC0);
  // The flush comes before the flags because f.length must include the whole entity, end record
  // too. An entity of 200 bytes is still small, one of 201 is large.
  if (flush_display_buffer(view) != kDisplayOk) return kDisplayIoFailed;
  f.entity_position = f.entity_start;
  f.entity_flags = static_cast<int16_t>(layer_flag | (f.length - f.entity_start > kLargeEntityBytes ? kEntityLarge : 0));
  return kDisplayOk;
}

// Output goes to the view that is current at the time of the call; without a current view it is
// dropped.
void write_device_output(int32_t what, int32_t a, int32_t b, int32_t c, int32_t d) {
  ViewportRecord* view = g_current_viewport;
  if (!view) return;
  switch (what) {
    case kDeviceVector: write_display_vector(*view, kDisplayVector, a, b, c, d); break;
    case kDevicePolygonEdge: write_display_vector(*view, kDisplayContinuedVector, a, b, c, d); break;
    // (0, code, two words): the code leads the display record.
    case kDevicePolygonBegin: write_display_vector(*view, kDisplayPolygonBegin, b, c, d, 0); break;
    case kDevicePolygonEnd: write_display_vector(*view, kDisplayPolygonEnd, 0, 0, 0, 0); break;
    default: report_assertion("device output kind is 1..4", __FILE__, __LINE__); break;
  }
}

void install_display_file_writer() { g_device_vector_hook = write_device_output; }

void write_display_output(int event, int16_t layer, int16_t colour, uint32_t object) {
  // By-layer becomes 0, which execute_display_record looks up in the layer table when drawing, so
  // a replay follows later changes of the layer's colour. By-block becomes 7. Events 31 and 32 do
  // not use the colour.
  if (event != 31 && event != 32) {
    if (colour == kColourByLayer) colour = 0;
    else if (colour == kColourByBlock) colour = 7;
  }
  const bool top_level = event == 1 || event == 2 || event == 5 || event == 18 || event == 27;
  // The space is taken only from these events; the others keep the one set before, so the parts of
  // an entity go to the same views as the entity itself.
  if (top_level) g_entity_sheet_space = g_current_entity.sheet_space;
  for (ViewportRecord* view = g_viewport_work_list; view; view = view->next_work) {
    DisplayFileState& f = view->display_file;
    const bool matches = view_matches(*view);
    switch (event) {
      case 5: case 18: case 27:
        // The reader begins these entities with both references at 0, so the writer does too, and
        // the first reference of each kind is written in full.
        view->last_reference[0] = view->last_reference[1] = 0;
        [[fallthrough]];
      case 1: case 2: case 3: case 10: case 25:
        // Views that do not show this space start the entity as well. Their entity_start is then
        // up to date, and with nothing written the end gives them position 0.
        begin_display_entity(*view, layer, colour);
        if (matches) {
          if (event == 5) write_display_marker(*view, 0xC6, object);
          else if (event == 18) write_display_marker(*view, 0xCE, object);
          else if (event == 25) write_display_marker(*view, 0xCF, object);
          else if (event == 27) write_display_marker(*view, 0xD0, object);
        }
        break;
      case 30: f.current_colour = colour; break;
      case 31: set_display_layer(*view, layer); break;
      case 32:
        if (matches) write_display_marker(*view, 0xD1, object);
        f.first_write = 0;
        break;
      case 4: case 16: break;
      default:
        // Layer and colour are brought up to date in each view of the work list, matching or not;
        // event 11 does nothing beyond this.
        f.current_layer = layer;
        f.current_colour = colour;
        f.polygon_mode = 0;
        if (event == 11 || !matches) break;
        switch (event) {
          case 13: write_display_reference(*view, 0, object); break;
          case 14: write_display_marker(*view, 0xC8, object); break;
          case 15: write_display_reference(*view, 1, object); break;
          case 17: write_display_marker(*view, 0xC6, object); break;
          case 19: write_display_marker(*view, 0xCE, object); break;
          case 20: case 23: write_display_tag(*view, 0xCB); break;
          case 21: case 24: write_display_tag(*view, 0xCC); break;
          case 22: write_display_tag(*view, 0xCD); break;
          case 26: write_display_marker(*view, 0xCF, object); break;
          case 28: write_display_marker(*view, 0xD0, object); break;
          default: report_assertion("display output event is known", __FILE__, __LINE__); break;
        }
        break;
    }
  }
}

void finish_display_entity(int event) {
  for (ViewportRecord* view = g_viewport_work_list; view; view = view->next_work) {
    const bool matches = view_matches(*view);
    switch (event) {
      case 29: case 33: case 34:
        // Discards what is still in the buffer. If nothing of the entity had reached the file, it
        // then ends as one without records.
        if (matches) view->display_file.write_pos = 0;
        [[fallthrough]];
      case 0: case 1: case 2: case 3: case 25:
        end_display_records(*view);
        break;
      case 4:
        // The end of a complex entity drawn with its sub-entities (a polyline with its vertices):
        // its records end here, as the entity that was held back until its parts were drawn.
        end_display_records(*view);
        break;
      case 10:
        end_display_records(*view);
        // This is where rewind_view_display_file goes back to. If it is 0, the rewound reader
        // finds the end at once.
        view->display_file.base_position = view->display_file.entity_position;
        break;
      case 16:
        if (matches) write_display_tag(*view, 0xCA);
        break;
      case 17: case 19: case 28:
        if (matches) write_display_tag(*view, 0xCC);
        break;
      case 5: case 13: case 14: case 15: case 18: case 21: case 22: case 24: case 26: case 27:
        break;
      default:
        report_assertion("display end event is known", __FILE__, __LINE__);
        return;
    }
  }
}

// ---- Drag section ---------------------------------------------------------------------------

void begin_drag_section(ViewportRecord& view, int16_t layer, int16_t colour) {
  DisplayFileState& f = view.display_file;
  f.current_layer = layer;
  f.current_colour = colour;
  f.polygon_mode = 0;
  // The layer and colour are set in any case, but a section that exists already is carried on
  // rather than started again; temp_layer stays set until the section is discarded.
  if (!has_file(view) || f.temp_layer != -1) return;
  if (flush_display_buffer(view) != kDisplayOk) return;
  // The section is read from layer 0 and colour 0, as every seek starts: the first record
  // written into it sets the section's own layer and colour.
  f.last_layer = 0;
  f.temp_layer = layer;
  f.last_colour = 0;
  f.write_pos = 0;
  f.first_write = 1;
  f.temp_open = 1;
  f.cleared_words[0] = f.cleared_words[1] = 0;
  // The section lies behind the permanent records. temp_start is where its replay begins,
  // temp_saved_length the length the file returns to; both need the flush above to be exact.
  f.temp_start = f.length;
  f.temp_saved_length = f.length;
  view.last_end_point[0] = view.last_end_point[1] = -1;
}

int close_drag_section(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (!has_file(view) || !f.temp_open) return kDisplayNoFile;
  // temp_layer is kept, so the closed section can still be replayed by event 8 and removed by
  // discard_drag_section.
  f.temp_open = 0;
  if (!room(view) || !has_file(view)) return kDisplayIoFailed;
  put_byte(f, 0xC0);
  return flush_display_buffer(view);
}

void discard_drag_section(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  if (f.temp_layer == -1 && !f.temp_open) return;
  // Buffered bytes are dropped and the logical length moves back. The file itself is not cut; the
  // next flush writes over the section.
  f.write_pos = 0;
  if (has_file(view)) f.length = f.temp_saved_length;
  f.temp_open = 0;
  f.temp_layer = -1;
}

void begin_drag_display(int event, int16_t layer, int16_t colour) {
  if (colour == kColourByLayer) colour = 0;
  else if (colour == kColourByBlock) colour = 7;
  if (event >= 30 && event <= 32) return;
  if (!((event >= 1 && event <= 5) || (event >= 12 && event <= 28))) {
    report_assertion("drag output event is known", __FILE__, __LINE__);
    return;
  }
  for (ViewportRecord* view = g_viewport_list; view; view = view->next_viewport) {
    begin_drag_section(*view, layer, colour);
    // The list may be a ring that leads back to its head, or end in null; this test and the loop
    // condition cover both.
    if (view->next_viewport == g_viewport_list) break;
  }
}

// Returns 0 only when event 8 finds no section to replay; the other paths return 1, also when
// there is no current view.
int drag_display_event(int event) {
  if (!g_current_viewport) return 1;
  ViewportRecord& view = *g_current_viewport;
  DisplayFileState& f = view.display_file;
  switch (event) {
    case 6:
      // Moving the saved length up to the present one makes the discard below take nothing from
      // the file: the section's flushed records stay and only its marks go. Event 9 leaves the
      // saved length alone and so removes them.
      f.temp_saved_length = f.length;
      f.temp_start = f.length;
      discard_drag_section(view);
      return 1;
    case 9: discard_drag_section(view); return 1;
    case 7:
      if (f.temp_open) close_drag_section(view);
      return 1;
    case 8:
      if (f.temp_layer == -1) return 0;
      if (f.temp_open) close_drag_section(view);
      // Leaves the reader at the section's first record, ready for the caller to replay it.
      seek_display_position(view, f.temp_start);
      return 1;
    default:
      if ((event >= 0 && event <= 5) || (event >= 12 && event <= 29) || event == 33 || event == 34) return 1;
      report_assertion("drag display event is known", __FILE__, __LINE__);
      return 1;
  }
}

// ---- Reading --------------------------------------------------------------------------------

int seek_display_position(ViewportRecord& view, int32_t position) {
  DisplayFileState& f = view.display_file;
  if (!has_file(view)) return kDisplayNoFile;
  // Bytes still buffered by the writer belong to the file before anything is read from it.
  if (f.write_pos > 0 && flush_display_buffer(view) != kDisplayOk) return kDisplayIoFailed;
  const bool inside = position >= 0 && position <= f.length;
  TR_ASSERT(inside);
  // Position 0 stands for an entity without records, and it gets nothing to read just as a
  // position at or beyond the end does. The next read then reports the end instead of decoding
  // scratch bytes.
  f.bytes_to_read = (inside && position > 0) ? f.length - position : 0;
  f.read_offset = inside ? position : f.length;
  // An empty window makes the first read fill the buffer from read_offset.
  f.read_pos = f.threshold = f.data_end = 0;
  f.first_read = 1;
  f.current_colour = 0;
  f.current_layer = 0;
  f.polygon_mode = 0;
  view.last_reference[0] = view.last_reference[1] = 0;
  view.last_end_point[0] = view.last_end_point[1] = -1;
  return kDisplayOk;
}

// Gives raw bytes by file offset, without moving the reader unless pending bytes must be flushed
// first. The count is cut at the end: with a length of 1000, 50 bytes from 990 give 10. An offset
// at or past the end gives 0, and a failed read leaves the file open.
int32_t read_display_file_bytes(ViewportRecord& view, int32_t offset, uint8_t* out, int32_t size) {
  DisplayFileState& f = view.display_file;
  if (!has_file(view)) return kDisplayNoFile;
  if (f.write_pos > 0 && flush_display_buffer(view) != kDisplayOk) return kDisplayIoFailed;
  if (offset < 0 || size <= 0 || offset >= f.length) return 0;
  const int32_t count = std::min(size, f.length - offset);
  return read_at(f.handle, offset, out, static_cast<size_t>(count)) ? count : kDisplayIoFailed;
}

// Counts the buffered bytes too, so the figure is right before a flush.
int32_t display_file_length(const ViewportRecord& view) {
  return has_file(view) ? view.display_file.length + view.display_file.write_pos : 0;
}

int rewind_view_display_file(ViewportRecord& view) {
  return seek_display_position(view, view.display_file.base_position);
}


namespace {

// The common records of an entity when the buffer holds them (its layer and colour, a vector
// on a layer that is not off, the end record), read without the general reader's checks: 1 with
// a vector in regs, -1 at the end record, 0 when the general reader is to take the record (any
// other record, a refill due, a vector on an off layer).
inline int read_plain_record(ViewportRecord& view, DisplayRecordRegisters& regs) {
  DisplayFileState& f = view.display_file;
  // A layer change of 3 bytes, a colour change of 2 and a full vector of 16 make 21. With that
  // many bytes ahead the whole sequence can be decoded without another check.
  if (int at = f.read_pos; f.handle >= 0 && at < f.threshold && at + 21 <= f.data_end) {
    if (f.buffer[at] == 0xC4) {
      f.current_layer = static_cast<int16_t>(f.buffer[at + 1] | f.buffer[at + 2] << 8);
      at += 3;
    }
    if (f.buffer[at] == 0xC5) {
      f.current_colour = f.buffer[at + 1];
      at += 2;
    }
    f.first_read = 0;
    // Stored before the record is looked at, so that when 0 is returned the general reader goes on
    // behind the layer and colour already taken in.
    f.read_pos = static_cast<int16_t>(at);
    const uint8_t* b = f.buffer + at;
    const uint8_t tag = b[0];
    if (tag == 0xC0) {
      f.read_pos = static_cast<int16_t>(at + 1);
      return -1;
    }
    if (tag < 0xC0 && (f.current_layer == -1 || !layer_is_off(f.current_layer))) {
      auto word_at = [b](int k) { return buffer_word(b + k); };
      const uint32_t first = word_at(0);  // the top byte first, the low byte last
      // Undoes put_exchanged: the bytes 00 23 01 45 load as 0x45012300, from which the middle
      // bytes stay as 0x00012300 and the 45 moves to the bottom, giving 0x00012345.
      const auto x = static_cast<int32_t>((first & 0x00ffff00u) | first << 24 | first >> 24);
      const uint32_t second = word_at(4);
      if (second & 0x80000000u) {
        regs.x1 = view.last_end_point[0];
        regs.y1 = view.last_end_point[1];
        regs.x2 = x;
        regs.y2 = static_cast<int32_t>(~second);
        f.read_pos = static_cast<int16_t>(at + 8);
      } else {
        regs.x1 = x;
        regs.y1 = static_cast<int32_t>(second);
        regs.x2 = static_cast<int32_t>(word_at(8));
        regs.y2 = static_cast<int32_t>(word_at(12));
        f.read_pos = static_cast<int16_t>(at + 16);
      }
      regs.code = kRecordVector;
      view.last_end_point[0] = regs.x2;
      view.last_end_point[1] = regs.y2;
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Returns 0 with one record in regs. It returns -1 at the end record, without a file, after a
// failed read and for a record that is cut short, so a caller that must tell these apart has to
// check the file afterwards. Layer changes, colour changes and fillers are taken in here and never
// returned.
int interpret_display_record(ViewportRecord& view, DisplayRecordRegisters& regs) {
  DisplayFileState& f = view.display_file;
  if (!has_file(view)) return -1;
  if (const int plain = read_plain_record(view, regs); plain != 0) return plain > 0 ? 0 : -1;
  for (;;) {
    if (f.read_pos >= f.threshold) {
      TR_ASSERT(f.read_pos <= f.data_end + 1);
      const int unread = f.read_pos < f.data_end ? f.data_end - f.read_pos : 0;
      // The start of a record cut by the buffer's end moves to the front, and the new bytes are
      // read in directly behind it.
      if (unread) std::memmove(f.buffer, f.buffer + f.read_pos, static_cast<size_t>(unread));
      f.read_pos = 0;
      f.data_end = static_cast<int16_t>(unread);
      // One byte stays free for the end record placed behind the file's last byte.
      int32_t want = f.first_read ? kFirstReadBytes : kDisplayBufferSize - 1 - unread;
      if (want > f.bytes_to_read) want = f.bytes_to_read;
      if (want > 0) {
        if (!read_records_at(f.handle, f.read_offset, f.buffer + unread, static_cast<size_t>(want), !f.first_read,
                             f.bytes_to_read)) {
          drop_display_file(view);
          return -1;
        }
        f.bytes_to_read -= want;
        f.read_offset += want;
        f.data_end = static_cast<int16_t>(f.data_end + want);
      }
      if (f.bytes_to_read == 0) {
        // With the whole file read, an end record is placed behind the last byte, so that reading
        // stops even where the file lacks one. The threshold includes it, which also keeps further
        // refills away.
        f.buffer[f.data_end] = 0xC0;
        f.threshold = static_cast<int16_t>(f.data_end + 1);
      } else {
        // A record that starts below this mark lies wholly in the buffer. After a first read of 36
        // bytes the mark is 19, and a 16-byte vector at 18 ends at 33.
        f.threshold = static_cast<int16_t>(f.data_end - 17);
      }
    }
    const uint8_t* b = f.buffer;
    const int available = f.data_end - f.read_pos;  // bytes behind the read pointer (tag included)
    auto need = [&](int n) { return n <= available; };
    auto word_at = [&](int at) {
      return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24);
    };
    const int at = f.read_pos;
    const uint8_t tag = b[at];
    if (at >= f.data_end) {  // the end record behind the file's last byte
      f.read_pos = static_cast<int16_t>(at + 1);
      return -1;
    }
    f.first_read = 0;
    if (tag < 0xC0) {
      // A record running past the available bytes ends the reading; its missing part is not made
      // up from old buffer contents.
      if (!need(8)) return -1;
      const int32_t x = static_cast<int32_t>(uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 8 |
                                             uint32_t{b[at + 2]} << 16 | b[at + 3]);
      const uint32_t second = word_at(at + 4);
      if (second & 0x80000000u) {
        regs = DisplayRecordRegisters{view.last_end_point[0], view.last_end_point[1], x,
                                      static_cast<int32_t>(~second), kRecordVector};
        f.read_pos = static_cast<int16_t>(at + 8);
      } else {
        if (!need(16)) return -1;
        regs = DisplayRecordRegisters{x, static_cast<int32_t>(second), static_cast<int32_t>(word_at(at + 8)),
                                      static_cast<int32_t>(word_at(at + 12)), kRecordVector};
        f.read_pos = static_cast<int16_t>(at + 16);
      }
      // Updated before the layer is checked, so a short vector after a skipped one still starts at
      // the right point.
      view.last_end_point[0] = regs.x2;
      view.last_end_point[1] = regs.y2;
    } else {
      int size = 1;
      switch (tag) {
        case 0xC0: f.read_pos = static_cast<int16_t>(at + 1); return -1;
        case 0xC1:
          if (!need(9)) return -1;
          regs = DisplayRecordRegisters{static_cast<int32_t>(word_at(at + 1)), static_cast<int32_t>(word_at(at + 5)),
                                        0, 0, -1};
          size = 9;
          break;
        case 0xC2:
          if (!need(2)) return -1;
          regs = DisplayRecordRegisters{b[at + 1], 0, 0, 0, -2};
          size = 2;
          break;
        case 0xC3: regs = DisplayRecordRegisters{0, 0, 0, 0, -9}; break;
        case 0xC4:
          if (!need(3)) return -1;
          f.current_layer = static_cast<int16_t>(b[at + 1] | b[at + 2] << 8);
          f.read_pos = static_cast<int16_t>(at + 3);
          continue;
        case 0xC5:
          if (!need(2)) return -1;
          f.current_colour = b[at + 1];
          f.read_pos = static_cast<int16_t>(at + 2);
          continue;
        case 0xCA: regs = DisplayRecordRegisters{0, -7, 0, -7, -7}; break;
        case 0xCB: regs = DisplayRecordRegisters{0, -11, 0, -11, -11}; break;
        case 0xCC: regs = DisplayRecordRegisters{0, -10, 0, -10, -10}; break;
        case 0xCD: regs = DisplayRecordRegisters{0, -12, 0, -12, -12}; break;
        case 0xC6: case 0xC7: case 0xC8: case 0xC9: case 0xCE: case 0xCF: case 0xD0: case 0xD1: {
          if (!need(5)) return -1;
          const auto reference = static_cast<int32_t>(word_at(at + 1));
          int32_t code = 0;
          switch (tag) {
            case 0xC6: code = -3; break;
            case 0xC7: code = -4; view.last_reference[0] = reference; break;
            case 0xC8: code = -5; break;
            case 0xC9: code = -6; view.last_reference[1] = reference; break;
            case 0xCE: code = -13; break;
            case 0xCF: code = -14; break;
            case 0xD0: code = -15; break;
            // Remembered for current_object_marker, so that whoever handles the following records
            // can ask which object they belong to.
            default: code = -17; f.object_marker = reference; break;
          }
          regs = DisplayRecordRegisters{reference, code, 0, code, code};
          size = 5;
          break;
        }
        case 0xD2: case 0xD3: case 0xD4: case 0xD5: {
          const bool kind_b = tag == 0xD2 || tag == 0xD3;
          int32_t step = 1;
          if (tag == 0xD3 || tag == 0xD5) {
            if (!need(2)) return -1;
            step = b[at + 1];
            size = 2;
          }
          int32_t& last = view.last_reference[kind_b ? 1 : 0];
          // Rebuilds the full reference: 1000 with a step byte of 10 gives 1080. The sum is
          // unsigned so that large references wrap without undefined signed overflow.
          last = static_cast<int32_t>(static_cast<uint32_t>(last) + 8u * static_cast<uint32_t>(step));
          const int32_t code = kind_b ? -6 : -4;
          regs = DisplayRecordRegisters{last, code, 0, code, code};
          break;
        }
        default:  // fillers
          f.read_pos = static_cast<int16_t>(at + 1);
          continue;
      }
      f.read_pos = static_cast<int16_t>(at + size);
    }
    const bool drawn_record = regs.code == kRecordVector || regs.code == -1 || regs.code == -2 || regs.code == -9;
    // Drawn records on a layer that is off are passed over here, polygon begin and end included;
    // markers and references are still returned, whatever the layer.
    if (drawn_record && f.current_layer != -1 && layer_is_off(f.current_layer)) continue;
    return 0;
  }
}

int execute_display_record(ViewportRecord& view, const DisplayRecordRegisters& regs) {
  DisplayFileState& f = view.display_file;
  int colour = f.current_colour;
  // Colour 0 means the colour of the layer, looked up at drawing time. Erasing comes after it and
  // overrides both.
  if (colour == 0) colour = layer_colour(f.current_layer);
  if (g_display_erase) colour = 0;
  switch (regs.code) {
    case -9: {
      DevicePoint points[kDisplayPolygonVertices];
      for (int i = 0; i < f.polygon_count; ++i) points[i] = DevicePoint{f.polygon[i][0], f.polygon[i][1]};
      // The polygon state is cleared below even if nothing is drawn, so that a hidden polygon
      // leaves no vertices behind.
      const bool off = layer_is_off(f.current_layer) && !g_display_drag_active;
      if (f.polygon_count > 0 && g_display_draw_flag != 2 && !off && g_display_replay_sink.polygon)
        g_display_replay_sink.polygon(view, points, f.polygon_count, colour);
      f.polygon_mode = 0;
      f.polygon_count = 0;
      return -9;
    }
    case -1:
    case -2:
      f.polygon_count = 0;
      // Only mode 2 gathers vertices. In mode 1 the vectors that follow are drawn one by one, and
      // the end record finds no points.
      f.polygon_mode = regs.code == -1 ? 1 : 2;
      return regs.code;
    case kRecordVector:
      if (f.polygon_mode == 2) {
        if (f.polygon_count >= kDisplayPolygonVertices) {
          report_assertion("a display polygon has at most 10 vertices", __FILE__, __LINE__);
          return 0;
        }
        // Only the start of each edge is kept, because its end is the start of the next: four
        // closed edges give four vertices.
        f.polygon[f.polygon_count][0] = regs.x1;
        f.polygon[f.polygon_count][1] = regs.y1;
        ++f.polygon_count;
        return 0;
      }
      if (layer_is_off(f.current_layer) && !g_display_drag_active) return 0;
      if (g_display_draw_flag != 2 && g_display_replay_sink.vector)
        g_display_replay_sink.vector(view, regs.x1, regs.y1, regs.x2, regs.y2, colour);
      return 0;
    default:
      return regs.code;
  }
}

namespace {

// The colour a vector is drawn in under the reader's layer and colour.
inline int replay_colour(int16_t layer, int colour) {
  if (colour == 0) colour = layer_colour(layer);
  // Must stay the same choice as in execute_display_record, or a vector's colour would depend on
  // which of the two readers happened to take it.
  return g_display_erase ? 0 : colour;
}

// The reader's state at the start of an entity's records, as a seek leaves it.
inline void start_entity_state(ViewportRecord& view) {
  DisplayFileState& f = view.display_file;
  f.current_colour = 0;
  f.current_layer = 0;
  f.polygon_mode = 0;
  view.last_reference[0] = view.last_reference[1] = 0;
  view.last_end_point[0] = view.last_end_point[1] = -1;
}

// The entities of a replay still to come.
struct EntityList {
  // Positions of zero or less stand for entities without records in this view; next is the index
  // of the first entity not yet begun.
  const int32_t* positions = nullptr;
  size_t count = 0;
  size_t next = 0;
};

// After an entity's end record: moves to the list's next entity (*next), capping the poll
// counter at the start of each and passing over those without records here. True when that
// entity's records start at file position at (the reader goes on into them), false when they
// need a seek or the list is done.
inline bool follow_on(const EntityList& list, size_t* next, int& counter, int cap, int32_t at) {
  // With positions 500, 0, 620, next at 1 and at equal to 620, the 0 is passed over and the call
  // returns true with next at 3. When it returns false for a seek, next still points at that
  // entity so the caller can go there.
  while (*next < list.count) {
    if (counter > cap) counter = cap;
    const int32_t position = list.positions[*next];
    if (position > 0 && position != at) return false;
    ++*next;
    if (position > 0) return true;
  }
  return false;
}

// kStopped means the poll asked to stop. kEnded covers the rest: the list is done, the next entity
// needs a seek, or the file was lost.
enum class ReplayEnd { kEnded, kStopped };

// Performs records from the reader's position to the end record and on into the following
// entities of the list that start where the last one ended. Most records are done by the
// buffered loop, which keeps the reader's state in locals while the records lie wholly in the
// buffer; any other record (a refill due, a polygon, a marker) goes through the general reader.
// The sink is called with the reader's state not yet stored back.
ReplayEnd replay_records(ViewportRecord& view, DisplayReplayPolls& polls, EntityList& list) {
  DisplayFileState& f = view.display_file;
  DisplayRecordRegisters regs;
  for (;;) {
    // In mode 2 vectors are polygon vertices, which only execute_display_record collects, so the
    // fast loop must leave them alone.
    if (f.handle >= 0 && f.polygon_mode != 2) {
      const uint8_t* const b = f.buffer;
      int at = f.read_pos;
      // Below this mark a record of up to 16 bytes lies in the buffer and no refill is due.
      const int stop = std::min<int>(f.threshold, f.data_end - 15);
      if (at < stop) {
        // read_offset is the file position just behind the buffered bytes. With 5000 there and 400
        // bytes in the buffer, the buffer begins at 4600 and index 20 is file position 4620.
        const int32_t base = f.read_offset - f.data_end;  // file position of the buffer's first byte
        int16_t layer = f.current_layer;
        int colour = f.current_colour;
        bool off = layer_is_off(layer);
        int draw_colour = replay_colour(layer, colour);
        int32_t end_x = view.last_end_point[0], end_y = view.last_end_point[1];
        const auto sink = g_display_draw_flag != 2 ? g_display_replay_sink.vector : nullptr;
        const auto poll = polls.poll;
        int counter = polls.counter;
        long records = polls.records;
        size_t next = list.next;
        const EntityList entities = list;
        // An entity's records start on layer 0 in colour 0.
        const bool start_off = layer_is_off(0);
        const int start_colour = replay_colour(0, 0);
        bool entity_begun = false;
        bool ended = false, stopped = false;
        while (at < stop) {
          const uint8_t tag = b[at];
          if (tag < 0xC0) {
            const uint32_t first = buffer_word(b + at);  // the top byte first, the low byte last
            const auto x = static_cast<int32_t>((first & 0x00ffff00u) | first << 24 | first >> 24);
            const uint32_t second = buffer_word(b + at + 4);
            int32_t x1, y1;
            if (second & 0x80000000u) {
              x1 = end_x;
              y1 = end_y;
              end_x = x;
              end_y = static_cast<int32_t>(~second);
              at += 8;
            } else {
              x1 = x;
              y1 = static_cast<int32_t>(second);
              end_x = static_cast<int32_t>(buffer_word(b + at + 8));
              end_y = static_cast<int32_t>(buffer_word(b + at + 12));
              at += 16;
            }
            // The end point has already moved on above, which a following short vector relies on.
            if (off) continue;  // skipped uncounted, as the general reader does
            if (sink) sink(view, x1, y1, end_x, end_y, draw_colour);
            ++records;
            // With a period of 100 the poll is asked after every 99 records. The record has been
            // drawn and at is past it, so a stop here neither loses nor repeats it.
            if (--counter <= 1) {
              if (poll && poll()) {
                stopped = true;
                break;
              }
              counter = polls.period;
            }
            continue;
          }
          if (tag == 0xC4) {
            layer = static_cast<int16_t>(b[at + 1] | b[at + 2] << 8);
            off = layer_is_off(layer);
            draw_colour = replay_colour(layer, colour);
            at += 3;
            continue;
          }
          if (tag == 0xC5) {
            colour = b[at + 1];
            draw_colour = replay_colour(layer, colour);
            at += 2;
            continue;
          }
          // Any other tag leaves the loop unread, so that the general reader below takes it from
          // the same place.
          if (tag != 0xC0) break;
          ++at;
          // base + at is the file position right behind the end record, where the next entity must
          // start if it is to be read without a seek.
          if (!follow_on(entities, &next, counter, polls.entity_cap, base + at)) {
            ended = true;
            break;
          }
          layer = 0;
          colour = 0;
          off = start_off;
          draw_colour = start_colour;
          end_x = end_y = -1;
          entity_begun = true;
        }
        // The loop reads no references: those of the last entity begun start afresh here.
        if (entity_begun) view.last_reference[0] = view.last_reference[1] = 0;
        list.next = next;
        // Once something has been consumed, the next refill is a sequential one and may read far
        // ahead instead of 36 bytes.
        if (at != f.read_pos) f.first_read = 0;
        // The locals go back before any return and before the general reader runs, which works
        // from the stored state.
        f.read_pos = static_cast<int16_t>(at);
        f.current_layer = layer;
        f.current_colour = static_cast<int16_t>(colour);
        view.last_end_point[0] = end_x;
        view.last_end_point[1] = end_y;
        polls.counter = counter;
        polls.records = records;
        if (stopped) return ReplayEnd::kStopped;
        if (ended) return ReplayEnd::kEnded;
      }
    }
    if (interpret_display_record(view, regs) != 0) {
      // The -1 may also come from a failed read that dropped the file, and then there is nothing
      // to follow on into.
      if (has_file(view) && follow_on(list, &list.next, polls.counter, polls.entity_cap, display_read_position(view))) {
        start_entity_state(view);
        continue;
      }
      return ReplayEnd::kEnded;
    }
    execute_display_record(view, regs);
    ++polls.records;
    if (--polls.counter <= 1) {
      if (polls.poll && polls.poll()) return ReplayEnd::kStopped;
      polls.counter = polls.period;
    }
  }
}

}  // namespace

int seek_display_entity(ViewportRecord& view, int32_t position) {
  DisplayFileState& f = view.display_file;
  // The records follow those read last: the buffered bytes are theirs, only the per-entity state
  // starts afresh.
  if (has_file(view) && f.write_pos == 0 && f.data_end > 0 && position > 0 && display_read_position(view) == position) {
    start_entity_state(view);
    return kDisplayOk;
  }
  return seek_display_position(view, position);
}

// Replays from wherever the reader stands, so a seek must come first. With an empty list it stops
// at the first end record. False means the poll stopped it; true is returned for a lost file too.
bool replay_display_polled(ViewportRecord& view, DisplayReplayPolls& polls) {
  EntityList none;
  return replay_records(view, polls, none) == ReplayEnd::kEnded;
}

// Replays the entities in the given order, passing over those without records and those whose seek
// fails. Neighbours in the file are run through inside replay_records, which moves list.next on,
// so this loop comes round only when a seek is needed.
bool replay_display_entities(ViewportRecord& view, const int32_t* positions, size_t count, DisplayReplayPolls& polls) {
  EntityList list{positions, count, 0};
  while (list.next < list.count) {
    // Limits how long the next poll can be put off at the start of an entity, without delaying one
    // that is due sooner.
    if (polls.counter > polls.entity_cap) polls.counter = polls.entity_cap;
    const int32_t position = positions[list.next++];
    if (position <= 0 || seek_display_entity(view, position) != kDisplayOk) continue;
    if (replay_records(view, polls, list) == ReplayEnd::kStopped) return false;
  }
  return true;
}

// Lets a caller follow the records without drawing them: the flag is 2 during the call, so polygon
// state advances but no sink is reached. The flag must be 0 on entry, as 0 is what it is set to
// afterwards.
int execute_display_record_for_pick(ViewportRecord& view, const DisplayRecordRegisters& regs) {
  TR_ASSERT(g_display_draw_flag == 0);
  g_display_draw_flag = 2;
  const int result = execute_display_record(view, regs);
  g_display_draw_flag = 0;
  return result;
}

int32_t current_object_marker(const ViewportRecord& view) { return view.display_file.object_marker; }
void set_current_object_marker(ViewportRecord& view, int32_t marker) { view.display_file.object_marker = marker; }

int replay_display_records(ViewportRecord& view, int32_t position) {
  if (seek_display_position(view, position) != kDisplayOk) return has_file(view) ? kDisplayNoFile : kDisplayIoFailed;
  int count = 0;
  DisplayRecordRegisters regs;
  while (interpret_display_record(view, regs) == 0) {
    execute_display_record(view, regs);
    // Counts the records returned by the reader, markers and references among them; layer and
    // colour changes are not included.
    ++count;
  }
  // The reader also reports the end after losing the file, so the file is checked before the count
  // is trusted.
  return has_file(view) ? count : kDisplayIoFailed;
}

int replay_view_display_file(ViewportRecord& view) {
  if (!has_file(view)) return kDisplayNoFile;
  // The loop below runs to f.length, which leaves out buffered bytes until they are flushed.
  if (view.display_file.write_pos > 0 && flush_display_buffer(view) != kDisplayOk) return kDisplayIoFailed;
  int total = 0;
  int32_t position = display_records_start();
  while (position < view.display_file.length) {
    const int count = replay_display_records(view, position);
    if (count < 0) return count;
    total += count;
    const int32_t next = display_read_position(view);
    // Each entity begins right behind the last one's end record. A position that has not advanced,
    // as after a record cut short at the very start, ends the loop instead of repeating for ever.
    if (next <= position) break;
    position = next;
  }
  return total;
}

void reset_display_files_state() {
  // Views made by their owners close their files when they are discarded; the static sheet
  // view's file is closed here.
  if (g_sheet_viewport.display_file.handle >= 0) close_display_handle(g_sheet_viewport.display_file.handle);
  g_read_ahead = ReadAhead{};
  // Comes after the close, since clearing the state loses the handle.
  g_sheet_viewport.display_file = DisplayFileState{};
  g_display_scratch_size = 0;
  g_display_regeneration_hook = nullptr;
  g_display_regeneration_wanted = 0;
  g_display_replay_sink = DisplayReplaySink{default_sink_vector, default_sink_polygon};
  g_display_draw_flag = 1;
  g_display_erase = 0;
  g_display_drag_active = 0;
  g_entity_sheet_space = 0;
}
TR_REGISTER_STATE_RESET(reset_display_files_state, kResetRankProgram)

namespace {
struct SinkStart {
  // Installs the default sinks during static initialisation, so that drawing works before the
  // first state reset. g_display_replay_sink is defined earlier in the same file and is therefore
  // already constructed.
  SinkStart() { g_display_replay_sink = DisplayReplaySink{default_sink_vector, default_sink_polygon}; }
} g_sink_start;
}  // namespace

}  // namespace tracery
