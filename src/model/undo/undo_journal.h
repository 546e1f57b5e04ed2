#pragma once
// The undo journal: the command core's stream of undo records, walked backwards for undo.
//
// Every record is framed the same way, so that the journal can be walked from its end:
//   tag      uint16  what the record holds (at least one of the bits of kUndoTagMask)
//   body             written by the record's owner between begin_undo_record and
//                    end_undo_record
//   back     uint32  the offset of the record's tag in the journal
// All numbers little-endian. The journal is a work stream of its own, opened on the first
// record and emptied by discard_undo_journal; nothing is written while the mode is not positive.
//
// It is the one journal of the program: the object database writes its raw records (tags
// 0xE002, 0xE003) and the command core its before-images, marks and command records into the
// same stream. The journal file is made exclusively (0600) in the private work directory.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"
#include "store/status.h"

namespace tracery {

struct UndoJournalRecord;

// A tag with none of these bits is not a journal tag.
inline constexpr uint16_t kUndoTagMask = 0xE003;
// Record kinds (tag & kUndoTagMask) of the command core.
inline constexpr uint16_t kUndoEntityMarkTag = 0x0000;  // never begun through begin_undo_record
inline constexpr uint16_t kUndoPlainMarkTag = 0x0001;
inline constexpr uint16_t kUndoBeforeImageTag = 0x0002;
inline constexpr uint16_t kUndoGroupMarkTag = 0x0003;
// Size of the back pointer that closes every record.
inline constexpr int kUndoRecordTrailerSize = 4;

// Flags of a before-image that the journal itself interprets.
inline constexpr uint16_t kUndoViewFlag = 0x40;        // with no data: a mark that redraws the views
inline constexpr uint16_t kUndoRebuildMark = 0x1000;   // with no data: a mark that rebuilds the views
inline constexpr uint16_t kUndoViewportAddress = 0x0400;  // the field lies in a viewport record
inline constexpr uint16_t kUndoViewportPointer = 0x0800;  // the variable points into a viewport record
inline constexpr uint16_t kUndoRenewFilesFlag = 0x0200;   // an undo of it moves the journals to fresh files
// Group marks (the tag is flags | 3).
inline constexpr uint16_t kUndoStepMark = 0x0007;
inline constexpr uint16_t kUndoCommandBeginMark = 0x000B;
inline constexpr uint16_t kUndoGroupBeginMark = 0x0103;
inline constexpr uint16_t kUndoGroupEndMark = 0x0203;
inline constexpr uint16_t kUndoCommandNameMark = 0x0403;
inline constexpr uint16_t kUndoSequenceBeginMark = 0x0803;
// Bytes of a before-image between its tag and its data: the variable's id (uint32) or the
// viewport number and offset (two uint16), then the size (uint16).
inline constexpr int kUndoBeforeImageHeaderSize = 6;
// A command name is kept with its terminator in this many bytes.
inline constexpr int kUndoCommandNameSize = 20;

// Journal state. The mode: 0 off, 1 one command (the journal is rewound at every command
// begin), 2 all; negative: the same mode suspended, nothing is recorded.
extern int16_t g_undo_mode;
extern int16_t g_undo_auto;           // automatic grouping of macro and script commands
extern int16_t g_undo_group_state;    // 0 none, 1 automatic group open, 2 user group, -1 to close
extern int16_t g_undo_begin_pending;  // a group-begin mark goes before the next record
extern int16_t g_undo_end_pending;    // a group-end mark goes before the next record
extern int16_t g_undo_command_pending;  // a command-begin mark goes before the next record
extern int16_t g_undo_command_closed;   // the end-of-command bookkeeping has run
extern int16_t g_undo_redo_blocked[2];  // -1 once anything new is recorded
extern int16_t g_undo_mark_count;
extern int32_t g_undo_record_start;     // journal offset of the record being written
extern char g_undo_command_name[kUndoCommandNameSize];

// Whether the journal records (undo on): on is mode 2, off mode 0. Off at start-up.
void set_undo_journal_recording(int on);
int undo_journal_recording();
int16_t get_undo_mode();
void set_undo_mode(int16_t mode);

// Hooks of the layers above: marking the drawing modified (with the kinds bit word), and
// printing the warning when the journal could not be written. Null entries do nothing.
struct UndoJournalHooks {
  void (*mark_modified)(uint32_t kinds) = nullptr;
};
UndoJournalHooks set_undo_journal_hooks(const UndoJournalHooks& hooks);

// Begins a record with the tag: the journal stream, positioned after the tag, for the owner
// to write the body into; null while the journal does not record or when its stream cannot
// be had. A tag without any bit of kUndoTagMask is an assertion and gives null, and so does a
// record begun while another is open (the open one is abandoned). Pending marks are written
// first.
Stream* begin_undo_record(uint16_t tag);
// Ends the open record with its back pointer. 0; 53 on a short write (the record is then
// dropped and undo is switched off, see below); an assertion and 0 when no record is open.
Status end_undo_record();
// Drops the open record, as though it had never been begun (an owner whose body failed). When
// the stream has a write error the journal is switched off as for a short write.
void abandon_undo_record();
// Appends a whole record in one write: bytes holds the tag and the body, with four bytes of
// room for the back pointer at its end, which this fills in. 1 when written; 0 without writing
// where begin_undo_record would give null (the journal does not record, its stream cannot be
// had, or a record is open, which is abandoned); -1 when the record cannot be written or would
// pass the journal's size limit (a failed write switches undo off, as for end_undo_record).
int append_whole_undo_record(uint8_t* bytes, size_t size);
// The same for a record given in two pieces: head (starting with the tag) and body, which are
// copied as they are, followed by the back pointer. Answers as append_whole_undo_record.
int append_undo_record_pieces(const uint8_t* head, size_t head_size, const uint8_t* body, size_t body_size);
// A record written by its owner straight into the journal's memory before its append (the whole
// before-image of an object about to change, written before the change and appended when the
// object is closed): reserve_undo_record gives room for up to size bytes (tag, body and the four
// bytes of the back pointer) at the end of the selected journal, where the append would put them,
// or null when the append would not go to memory at once (the journal does not record, its stream
// cannot be had, a record is open, marks are pending, the append would spend the budget or the
// memory cannot be had, bytes cut by an undo are held past the end, or the journal's limit is
// near); the caller then takes its usual road. The reserved bytes are not part of the journal
// until commit_reserved_undo_record (1 when appended, with the same bytes, place and end as
// append_undo_record_pieces; 0 when the owner has none reserved or the reservation was given
// back). Before anything else reads, writes, cuts, switches, renews or resets the journals (and
// when the commit finds marks pending or the journal not recording), the reservation is handed
// back: the give-back routine gets the owner and the bytes written, records them its usual way,
// and the journal goes on as though nothing had been reserved. At most one reservation is held.
// A pass that reserves one record a member keeps the journal's checks of the first reservation
// (a grant) while nothing else meets the journals: each later reservation checks its room, the
// mode and the pending marks only, and anything that reads, writes, cuts, switches, renews or
// resets the journals withdraws the grant; the bytes are the same either way.
using UndoReserveGiveBack = void (*)(void* owner, const uint8_t* bytes, size_t size);
uint8_t* reserve_undo_record(size_t size, void* owner, UndoReserveGiveBack give_back);
// The size of the record written into the reservation (at most the size reserved).
void set_reserved_undo_record_size(void* owner, size_t size);
int commit_reserved_undo_record(void* owner);
// Forgets the owner's reservation without handing it back (an owner that records nothing after
// all, or is going away).
void drop_reserved_undo_record(void* owner);
// Hands the reservation back to its owner now (nothing when there is none).
void give_back_reserved_undo_record();
// The owner of the reservation held, or null.
extern void* g_undo_reserved_owner;

// The newest bytes of each journal are held in memory, up to this many (provisional: a fixed
// figure, not a setting), across commands. The file gets them only when an append would pass the
// budget (all held bytes in one piece, then the record), when the journal's stream is handed out
// (begin_undo_record, undo_journal_seek_body), positioned for a take-back beyond what memory
// holds, cut below what memory holds, renewed (renew_undo_files) or on flush_undo_journal. The
// backward walk, a before-image's restore, cuts and take-backs within memory and a command's end
// read or change only the memory. A write that fails switches undo off with the warning, as a
// failed append does: the append whose record makes the held bytes reach the file answers that
// failure (-1, or 53 from end_undo_record's begin), begin_undo_record and undo_journal_seek_body
// give null, renew_undo_files and undo_journal_extend_to answer 53, a cut (undo_journal_truncate,
// empty_selected_undo_journal, the walk back) stops there (the walk answers 53).
// The memory and all its pages are taken when recording is switched on (set_undo_journal_recording,
// set_undo_mode, or a suspended journal going on at a command's end), so that no command meets
// the first writes' page faults; where it cannot be had then (a cap, memory short), the first
// record takes it or the records go to the file. When a journal ends (closed with its drawing,
// reset, or switched off after a failed write) its memory is kept, with its pages, for the next
// journal to take first (counted in object_memory_system_bytes, given back when memory is short;
// see large_block_keep); it goes back to the system when the unit is reset.
inline constexpr size_t kUndoJournalMemoryBudget = 32u * 1024 * 1024;
// Writes the held bytes now: 0, or 53 when they could not be written (undo is then off).
Status flush_undo_journal();

// A journal that cannot be written (no file can be made, a short write, a full disk) switches
// undo off with a warning; the session goes on without undo. 1 once that has happened, until
// the journal is reset.
int undo_journal_write_failed();

// Writes a before-image of the size bytes at the address, so that an undo can put them back.
// The journal holds no process address: a field inside a viewport record of g_viewport_list is
// written as (viewport number, offset), any other range as the id of an entry of the in-memory
// variable table, which the range joins on its first before-image. Only the settings and view
// values of a viewport record may be named (never its links, streams or buffers); another range
// of the record, or one that leaves it, is refused (an assertion, nothing written).
// With kUndoViewportPointer the address is a pointer variable (size sizeof(void*)) outside the
// viewport records whose value is null or points into a viewport record: the value is written as
// the target's viewport number and offset (a null value in the plain form, all zero bytes), so
// an undo points it into the viewport of that number as it is then. A value pointing anywhere
// else is refused (an assertion).
// Marks the drawing modified (bit 4) first when the address is not null and mark_modified is
// non-zero. A null address with a size records a mark only when the size is 0; otherwise it is
// refused and reported (an assertion). -1 when a record was written, else 0.
int record_undo(uint16_t flags, const void* address, uint16_t size, int16_t mark_modified);

// Marks: a plain mark (flags | 1), a group mark (flags | 3), an entity mark of the current
// entity (its handle). Each marks the drawing modified first (bits 2, -, 1).
void record_undo_mark(uint16_t flags);
void record_undo_group(uint16_t flags);
void record_undo_entity(uint16_t flags);
// View records. A view change (kUndoViewChangeTag with the view's 120-byte snapshot, or
// kUndoViewMarkTag without one) names its viewport by number; a block of a viewport's
// previous-views ring holds the ring's bytes from offset on. The snapshot's layout belongs to
// the view commands; the journal only carries it.
inline constexpr uint16_t kUndoViewMarkTag = 0x8001;
inline constexpr uint16_t kUndoViewChangeTag = 0x8005;
inline constexpr uint16_t kUndoViewBlockTag = 0x8003;
inline constexpr int kUndoViewSnapshotSize = 120;
// The largest block of a previous-views ring a record holds.
inline constexpr uint32_t kUndoViewBlockLimit = 4096;
// Writes a view change of the viewport of that number: with the snapshot (kUndoViewSnapshotSize
// bytes) when it is not null, else the mark form. The drawing is not marked modified.
void record_undo_view_record(int16_t view_number, const uint8_t* snapshot);
// Writes a block of the viewport's previous-views ring: base and offset name the place, length
// (at most kUndoViewBlockLimit) the bytes that follow. A longer block is refused (an assertion).
void record_undo_view_block(int16_t view_number, uint32_t base, uint32_t offset, const uint8_t* bytes,
                            uint32_t length);
// The viewport list (flags | kUndoViewListTag): the number of viewports, then their numbers in
// list order; one viewport's layer bits (flags | kUndoViewportDataTag): its number, the byte
// count and the bytes. The flags may not carry the kind bits (an assertion; they are dropped).
inline constexpr uint16_t kUndoViewListTag = 0xC002;
inline constexpr uint16_t kUndoViewportDataTag = 0xC003;
// The most viewports a list record holds, and the most bytes of layer bits.
inline constexpr int kUndoViewListLimit = 1024;
inline constexpr int kUndoLayerBitsLimit = 8192;
void record_undo_view_list(uint16_t flags);
// Of the current viewport (nothing without one).
void record_undo_viewport_data(uint16_t flags);
// A text held by a pointer variable (char*, the text allocated with new[] and owned by the
// variable): the variable's id, the length with the terminator (0 for a null pointer) and the
// text. A text longer than 65534 bytes is refused (an assertion).
inline constexpr uint16_t kUndoTextTag = 0xE000;
void record_undo_string(char** pointer);
// The whole viewport configuration (flags | kUndoAllViewportsTag): written and read back by the
// display's layer through begin_undo_record, since its body holds the views' settings.
inline constexpr uint16_t kUndoAllViewportsTag = 0x8000;
// Marks the drawing modified with the kinds bit word, through the hook (for records that the
// layers above write themselves).
void mark_undo_modified(uint32_t kinds);
// The previous selection is about to be emptied: an undo empties it (its members are gone).
inline constexpr uint16_t kUndoSelectionResetTag = 0xE001;
void record_undo_selection_reset();

// Puts back a viewport list, a viewport's layer bits or a text after checking them against what
// is in memory; with record_inverse the present state is first written into the selected
// journal. The list must name every viewport of g_viewport_list once (it is then relinked in the
// recorded order and its head made current); the layer bits a viewport of that number; the text
// a text variable of the table, terminated exactly at its length. 0 when restored; 53 for a
// damaged record; 81 for one naming what is not there (nothing is changed).
Status restore_undo_view_list(const UndoJournalRecord& record, int record_inverse);
Status restore_undo_viewport_data(const UndoJournalRecord& record, int record_inverse);
Status restore_undo_string(const UndoJournalRecord& record, int record_inverse);

// Temporary undo of an interactive command that offers its own undo: 1 switches a journal that
// is off to mode 2 and notes that it was forced (switching it on twice while forced is an
// assertion); 0 resets a forced journal and switches it off. Answers the previous forced state.
int set_temporary_undo(int flag);
int undo_journal_forced();
// Ends the journals of a closing drawing: both are deleted, the group and name state cleared,
// the mode set to 2 and both redo-blocked words to -1. The pending command mark is kept.
void close_undo_journal();
// Moves each open journal into a fresh file with the same bytes and position (the old file is
// deleted). A copy that fails switches undo off with the warning, as a failed write does; 0 when
// both journals were moved, 53 otherwise.
Status renew_undo_files();

// Begin (flag non-zero, with the command's name) or end (flag 0) of a command. source_bits are
// the source bits of the last answer, script non-zero while a script is read.
void record_undo_command(int flag, const char* name, uint32_t source_bits = 0, int script = 0);
// Writes the pending group and command marks now (the start of every record runs it).
void flush_undo_marks();
// When a group is open and automatic grouping is on, closes it at the end of the command.
void close_auto_group();
// Discards both journals and leaves the mode at -2 (suspended until the next command end).
void reset_undo_journal();

// Forgets every record of both journals; the next record starts them afresh. Called when the
// current database is destroyed.
void discard_undo_journal();

// The two journals: 0 undo, 1 redo. Records are written into the selected journal; the reading
// functions below (undo_journal_end .. load_undo_journal_bytes) work on the walked one. An undo
// walks the undo journal while it writes the inverse of what it restores into the redo
// journal; a redo walks the redo journal with recording suspended. Both are 0 at start-up.
// Each answers the previous choice; a choice other than 0 and 1 is an assertion and changes
// nothing, and so is a switch of the selected journal while a record is open.
int select_undo_journal(int which);
int selected_undo_journal();
int walk_undo_journal(int which);
// Forgets the records of the selected journal (the redo journal before each undo).
void empty_selected_undo_journal();
// Takes back, in the walked journal, the records from its end up to end that an undo walked
// over: their bytes are still in its stream (nothing was written there since). 0; 53 when end
// lies before the journal's end, a record is open, or the stream does not hold that many bytes.
Status undo_journal_extend_to(int64_t end);

// One record found by the backward walk.
struct UndoJournalRecord {
  int64_t start = 0;      // offset of the tag
  int64_t end = 0;        // offset just past the back pointer
  uint16_t tag = 0;
  uint32_t body_size = 0;  // bytes between the tag and the back pointer
};

// The offset just past the last record (0 for an empty journal).
int64_t undo_journal_end();
// The record that ends at end (undo_journal_end for the last one). 40 when end is 0 (no
// record before it); 53 when the journal cannot be read there or the back pointer does not
// frame a record (a damaged journal).
Status undo_journal_record_before(int64_t end, UndoJournalRecord* out);
// The journal stream positioned at the body of the record, for reading it; null when the
// journal has no stream or cannot be positioned.
Stream* undo_journal_seek_body(const UndoJournalRecord& record);
// Reads the whole body of a record of the walked journal into out, which has room for limit
// bytes: from memory where the journal holds it there, the rest from the stream; nothing is
// written to the journal's file. False when the body is longer than limit or cannot be read.
bool read_undo_journal_body(const UndoJournalRecord& record, uint8_t* out, uint32_t limit);
// A reader of a record's body, for readers that take a stream (the replay of object records).
// When the body lies wholly in the bytes held in memory the stream is one in memory over a copy
// of the body (its offset 0 is the body's first byte), and the journal's file gets nothing;
// otherwise it is the journal stream as undo_journal_seek_body gives it (the held bytes are
// written first). get() is null when neither can be had. Read the body through relative
// positions only, since the two forms number their bytes differently; the reader must be
// dropped before the walked journal is written or cut.
class UndoJournalBodyReader {
 public:
  explicit UndoJournalBodyReader(const UndoJournalRecord& record);
  ~UndoJournalBodyReader();
  UndoJournalBodyReader(const UndoJournalBodyReader&) = delete;
  UndoJournalBodyReader& operator=(const UndoJournalBodyReader&) = delete;
  Stream* get() const { return stream_; }
  // Whether the stream is the in-memory copy.
  bool in_memory() const { return owned_; }

 private:
  Stream* stream_ = nullptr;
  bool owned_ = false;
};
// Forgets the records from the offset on (the undo of the last records). A position outside
// the journal, or one inside an open record, is an assertion and does nothing.
void undo_journal_truncate(int64_t position);

// Puts back the before-image of the record (kUndoBeforeImageTag), after checking it against the
// tables kept in memory: the id must name a variable of the table (or the viewport number a
// viewport of g_viewport_list, the offset and size a field of the viewport table) with exactly
// the record's size, and the record must hold exactly that many bytes. A viewport field with a
// range of values (the previous-views count and slot, the snap style and isometric plane) takes
// only a value in it, and a pointer variable's plain record only null; a pointer-form record
// must name a pointer variable and a viewport of g_viewport_list. 0 when restored (a mark
// without data restores nothing and answers 0); 53 for a record that is damaged or cannot be read; 81 for a
// record naming no variable of the table or with another size (nothing is written).
Status restore_undo_before_image(const UndoJournalRecord& record);
// The same; with record_inverse set the bytes about to be replaced are first written as a
// before-image into the selected journal (record_undo, marking the drawing modified).
Status restore_undo_before_image(const UndoJournalRecord& record, int record_inverse);
// Walks back from the journal's end to the offset, restoring every before-image on the way and
// dropping the records walked. Stops at the first record that cannot be verified (damaged
// framing) and answers 53, leaving that record and those before it in place. A before-image
// naming nothing is skipped, counted and restores nothing. refused (optional) receives the
// count of records skipped. 0 when the walk reached the offset with every before-image
// restored; 81 when it reached it but skipped some.
Status undo_journal_walk_back(int64_t to, int* refused);
// Makes the journal hold exactly the bytes (a journal read from elsewhere, as by the damage
// tests and the fuzz target): the records then are whatever the bytes frame. 0, or 53.
Status load_undo_journal_bytes(const uint8_t* bytes, size_t size);
// The number of entries of the variable table.
int undo_variable_count();

// Closes the journal's stream and puts the unit back as at start-up.
void reset_undo_journal_state();

}  // namespace tracery
