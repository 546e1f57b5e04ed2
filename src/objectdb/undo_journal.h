#pragma once
// The undo journal: the command core's stream of undo records, walked backwards for undo.
//
// Every record is framed the same way, so that the journal can be walked from its end:
//   tag      uint16  what the record holds (at least one of the bits of kUndoTagMask)
//   body             written by the record's owner between begin_undo_record and
//                    end_undo_record
//   back     uint32  the offset of the record's tag in the journal
// All numbers little-endian. The journal is a work stream of its own, opened on the first
// record and emptied by discard_undo_journal; nothing is written while recording is off.
//
// This is the least journal that the object core needs: begin and end of a record, the
// before-image of record_undo, discarding, and the backward walk that the undo replay and
// tests use. Undo groups, marks that rebuild the views and the undo and redo commands build
// on it.
#include <cstdint>

#include "foundation/base_services.h"
#include "objectdb/status.h"

namespace tracery {

// A tag with none of these bits is not a journal tag.
inline constexpr uint16_t kUndoTagMask = 0xE003;
// The tag of a before-image of record_undo.
inline constexpr uint16_t kUndoBeforeImageTag = 0x0001;
// Size of the back pointer that closes every record.
inline constexpr int kUndoRecordTrailerSize = 4;

// Flags of record_undo that the journal itself interprets.
inline constexpr uint32_t kUndoViewFlag = 0x40;     // with address 0 and size 0: a view mark
inline constexpr uint32_t kUndoRebuildMark = 0x1000;  // with no data: a mark that rebuilds the views

// Whether the journal records (undo on). Off at start-up.
void set_undo_journal_recording(int on);
int undo_journal_recording();

// Begins a record with the tag: the journal stream, positioned after the tag, for the owner
// to write the body into; null while the journal does not record or when its stream cannot
// be had. A tag without any bit of kUndoTagMask is an assertion and gives null, and so does a
// record begun while another is open (the open one is abandoned).
Stream* begin_undo_record(uint16_t tag);
// Ends the open record with its back pointer. 0; 53 on a short write (the record is then
// dropped); an assertion and 0 when no record is open.
Status end_undo_record();
// Drops the open record, as though it had never been begun (an owner whose body failed).
void abandon_undo_record();

// Appends a before-image: the flags (uint32), the address (8 bytes), the size (uint32), the
// flag (uint32) and size bytes copied from address. Nothing while the journal does not record. A null address
// with a non-zero size is an assertion and records nothing. 0, or 53 on a short write.
Status record_undo(uint32_t flags, const void* address, uint32_t size, int flag);

// Forgets every record; the next record starts the journal afresh. Called when the current
// database is destroyed.
void discard_undo_journal();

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
// Forgets the records from the offset on (the undo of the last records). A position outside
// the journal, or one inside an open record, is an assertion and does nothing.
void undo_journal_truncate(int64_t position);

// Closes the journal's stream and puts the unit back as at start-up.
void reset_undo_journal_state();

}  // namespace tracery
