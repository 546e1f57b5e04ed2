#pragma once
// Display files: one per view, a stream of tagged records that holds, in the device
// coordinates of the view's virtual screen, every vector, filled polygon and entity marker that
// the drawing produced in the view at its last regeneration. Redraw, erase and highlight replay
// these records instead of regenerating from the database.
//
// File layout: the scratch area (g_display_scratch_size bytes for the axis indicator's items,
// then the ring of 10 remembered views of 120 bytes), then the display records. Every entity's
// records in a view end with an end record (0xC0).
//
// Records: a first byte of 0xC0..0xFF is a tag, anything lower begins a vector. A full vector
// takes 16 bytes (x1 with its outer bytes exchanged, so that its top byte comes first, y1, x2,
// y2); a vector that starts where the last one ended takes 8 (x2 exchanged, then ~y2, a
// negative word). Coordinates are 0..0x7fffffff. Tags: 0xC0 end, 0xC1 polygon with two words,
// 0xC2 polygon of vertices with a byte, 0xC3 polygon end, 0xC4 layer, 0xC5 colour, 0xC6..0xD1
// markers and references, 0xD2..0xD5 compact references (last + 8, last + 8 k), 0xD6..0xFF
// fillers.
//
// The files are made in the private work directory with unique names, exclusively and with
// mode 0600, and unlinked at once: the open handle is all that names them, and they go when the
// view's file is deleted or the program ends. An I/O failure never ends the program: the view's
// file is dropped, the view is marked for regeneration and g_display_regeneration_hook is called.
#include <cstdint>

#include "display/display_driver.h"
#include "foundation/viewport_record.h"

namespace tracery {

// Size of the axis indicator's item area at the start of every display file.
extern int16_t g_display_scratch_size;
inline constexpr int kViewRingBytes = 1440;  // 12 slots of 120 bytes (10 used)
// Results of the display-file operations.
inline constexpr int kDisplayOk = 0;
inline constexpr int kDisplayNoFile = -1;   // the view has no display file
inline constexpr int kDisplayIoFailed = -2;  // the file was dropped; the view is to be regenerated

// Called with a view whose display file was dropped after an I/O failure; the default marks
// nothing more than the view's needs_regeneration flag and g_display_regeneration_wanted.
using DisplayRegenerationHook = void (*)(ViewportRecord& view);
extern DisplayRegenerationHook g_display_regeneration_hook;
extern int g_display_regeneration_wanted;

// Where replayed records are drawn. The default draws through the display driver's vector and
// polygon slots with the record's coordinates as they are; the view transformation installs
// its own mapping of virtual-screen coordinates to the window.
struct DisplayReplaySink {
  void (*vector)(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour) = nullptr;
  void (*polygon)(ViewportRecord& view, const DevicePoint* points, int count, int colour) = nullptr;
};
extern DisplayReplaySink g_display_replay_sink;
// Replay modes: 1 draw, 2 pick (nothing is drawn), and erase (colour 0).
extern int g_display_draw_flag;
extern int g_display_erase;
// Non-zero while a drag runs: records on off layers are drawn too.
extern int g_display_drag_active;

// ---- Files ----------------------------------------------------------------------------------
// 1 when the view has a display file; otherwise makes and resets one and answers 0 (or
// kDisplayIoFailed when it cannot be made).
int ensure_view_display_file(ViewportRecord& view);
int create_view_scratch_file(ViewportRecord& view);
// Cuts the file back to its scratch area and clears the writer's state.
int reset_view_display_file(ViewportRecord& view);
// Creates (when needed) and resets the file, and sets the layer and colour state to -1.
int prepare_view_display_file(ViewportRecord& view);
void delete_view_scratch_file(ViewportRecord& view);
// Blocks of the scratch area at a + b; the block must lie inside the area.
int write_view_scratch_block(ViewportRecord& view, int32_t a, int32_t b, const void* data, int32_t length);
int read_view_scratch_block(ViewportRecord& view, int32_t a, int32_t b, void* data, int32_t length);
// Offset of the first display record.
int32_t display_records_start();

// ---- Writing --------------------------------------------------------------------------------
// The writer's interface for the output pipeline. Every call writes to the given view's file
// (nothing while the view's recording is suspended or it has no file). Layer and colour records
// are written only when they change, before the next vector or polygon record.

// Starts an entity's records in the view: its start position is the file length.
void begin_display_entity(ViewportRecord& view, int16_t layer, int16_t colour);
void set_display_layer(ViewportRecord& view, int16_t layer);
void set_display_colour(ViewportRecord& view, int16_t colour);
// Output kinds of write_display_vector.
inline constexpr int kDisplayVector = 1;
inline constexpr int kDisplayPolygonBegin = 2;  // x1 the code: -1 (two words y1, x2) or -2 (one byte y1)
inline constexpr int kDisplayContinuedVector = 3;
inline constexpr int kDisplayPolygonEnd = 4;
// Stores one vector or polygon record and draws it at once through the replay sink.
void write_display_vector(ViewportRecord& view, int kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A marker record with a 32-bit reference (tags 0xC6, 0xC8, 0xCE, 0xCF, 0xD0, 0xD1).
void write_display_marker(ViewportRecord& view, uint8_t tag, uint32_t reference);
// A reference of kind A (0) or B (1) in its most compact form.
void write_display_reference(ViewportRecord& view, int kind_b, uint32_t reference);
// A tag without payload (0xCA..0xCD).
void write_display_tag(ViewportRecord& view, uint8_t tag);
// Ends the entity's records: the end record and a flush. The start position of its records
// (0 when it wrote none) goes to entity_position, its flags to entity_flags.
int end_display_records(ViewportRecord& view);
int flush_display_buffer(ViewportRecord& view);

// The device output of the vector output (the device vector hook, display/vector_output.h),
// written into the current view's display file: vectors and polygon edges as they are, a
// polygon's begin with its code and two words (or its count byte), its end. Nothing without a
// current view.
void write_device_output(int32_t what, int32_t a, int32_t b, int32_t c, int32_t d);
// Makes write_device_output the vector output's device vector hook.
void install_display_file_writer();

// The output events of the entity output, over every view of g_viewport_work_list that the
// entity's space matches (see the event numbers of the entity output).
void write_display_output(int event, int16_t layer, int16_t colour, uint32_t object);
void finish_display_entity(int event);

// ---- Drag section ---------------------------------------------------------------------------
// Opens the view's temporary section at the file length (when none is open).
void begin_drag_section(ViewportRecord& view, int16_t layer, int16_t colour);
// Closes the open section: end record, flush; its position stays for a replay.
int close_drag_section(ViewportRecord& view);
// Drops the section: the file length goes back to where it was before the section.
void discard_drag_section(ViewportRecord& view);

// The drag loop's events: begin_drag_display opens the section in every view of the view list
// (output kinds 1..5 and 12..28; 30..32 do nothing). drag_display_event acts on the current
// view: 6 starts a section afresh, 9 discards it, 7 closes it, 8 closes it and positions the
// reader at it (0 when there is none); each answers 1 otherwise.
void begin_drag_display(int event, int16_t layer, int16_t colour);
int drag_display_event(int event);

// ---- Reading --------------------------------------------------------------------------------
// Kinds of the record registers (negative codes of markers and polygons as in the table).
inline constexpr int kRecordVector = 0;
struct DisplayRecordRegisters {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a vector; a marker has its reference in x1
  int32_t code = 0;                        // kRecordVector, or a marker's negative kind code
};
// Positions the view's reader at a file position, with layer and colour 0. A position beyond the
// file length is reported and reads as no records.
int seek_display_position(ViewportRecord& view, int32_t position);
// Positions the reader at the view-level records.
int rewind_view_display_file(ViewportRecord& view);
// 0 when a record is in regs, -1 at the end of the records (or after a failure).
int interpret_display_record(ViewportRecord& view, DisplayRecordRegisters& regs);
// Performs a record on the view: polygons are collected and filled, vectors drawn through the
// replay sink; markers are returned untouched (the answer is the record's code).
int execute_display_record(ViewportRecord& view, const DisplayRecordRegisters& regs);
// The break polls of a replay: the counter comes down by one for every record performed and the
// poll falls when it reaches 1, after which the counter starts again at period; at the start of
// every entity it is capped at entity_cap, so that a poll falls soon after an entity begins.
struct DisplayReplayPolls {
  int counter = 100;
  int period = 100;
  int entity_cap = 15;
  int (*poll)() = nullptr;  // 1 when the user asked to stop; null never stops
  long records = 0;         // records performed
};
// Positions the reader at an entity's records. When the reader already stands there (the entity
// follows the one read last) its buffer is kept and only its per-entity state (layer, colour,
// polygon, last point and references) starts afresh, as after a seek.
int seek_display_entity(ViewportRecord& view, int32_t position);
// Performs records from the reader's position to the end record under the polls, as
// interpret_display_record and execute_display_record would one after the other; false when a
// poll asked to stop.
bool replay_display_polled(ViewportRecord& view, DisplayReplayPolls& polls);
// Replays the records of count entities, given by their positions in the view's file (0: none
// there), in that order, each to its end record, under the polls. An entity that starts where
// the last one ended is read on from the buffer without a seek. False when a poll asked to stop:
// the entity under way is left part-drawn.
bool replay_display_entities(ViewportRecord& view, const int32_t* positions, size_t count, DisplayReplayPolls& polls);
// execute_display_record with the draw flag at its pick value (nothing is drawn; polygons and
// markers are still followed), for the hit tests of picking.
int execute_display_record_for_pick(ViewportRecord& view, const DisplayRecordRegisters& regs);
// The object marker of the records read last from the view (its 0xD1 records), and its setter.
int32_t current_object_marker(const ViewportRecord& view);
void set_current_object_marker(ViewportRecord& view, int32_t marker);
// File offset of the next unread byte of the reader.
inline int32_t display_read_position(const ViewportRecord& view) {
  const DisplayFileState& f = view.display_file;
  return f.read_offset - (f.data_end - f.read_pos);
}
// Replays the records from position to their end record; the count of records executed, or
// kDisplayIoFailed.
int replay_display_records(ViewportRecord& view, int32_t position);
// Replays every entity's records of the view, in file order.
int replay_view_display_file(ViewportRecord& view);
// The raw bytes of the view's file from offset (what the writer still buffers is flushed
// first): the count read, up to size and the file's end; kDisplayNoFile or kDisplayIoFailed.
int32_t read_display_file_bytes(ViewportRecord& view, int32_t offset, uint8_t* out, int32_t size);
// The length of the view's file with what the writer still buffers; 0 without a file.
int32_t display_file_length(const ViewportRecord& view);

void reset_display_files_state();

}  // namespace tracery
