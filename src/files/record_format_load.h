#pragma once
// Loading a record-format drawing file into a new database: the header, the ten table sections
// (each record's check value compared), the block definitions and the entities of both spaces,
// read through the packed-record codec and appended through the bridge. In recovery a damaged
// table record becomes a default record, a damaged stretch of entities is skipped up to the next
// readable record, and the entity-sequence checker (files/record_format_sequence.h) repairs
// broken sequences.
//
// Every count, stride, offset and jump read from the file is checked against the file's size
// before it is used; a jump back into what the section has already read ends the section as
// damaged, and a block definition that starts inside one read before is refused, so that each
// record is read once at most. Nothing read from a file ends the program: a damaged file gives a status.
//
// Every entity whose class is built is appended (lines, circles, arcs, points, shapes, texts,
// traces, solids, faces, block references with their attributes, polylines with their vertices
// and sequence ends). A viewport entry is read at its index; the entries a save of this program
// writes without a viewport entity come as erased placeholders.
// Provisional: the classes of dimensions and viewports are not built, so their records cannot be
// appended (outside recovery the load stops with the append's status, in recovery they are
// counted as errors and skipped), and a viewport entry is therefore never tied to a viewport
// entity; the progress meter is not driven.
#include <cstddef>
#include <cstdint>

#include "store/status.h"

namespace tracery {

class DatabaseFacade;

inline constexpr int kRecordLoadMessageGroup = 643;
// A damaged header or table record outside recovery, or a structural error of the entities.
inline constexpr Status StatusDamagedDrawing = 190;
// Types 5 and 6 have no place in a drawing.
inline constexpr Status StatusObsoleteEntity = 127;
// The file cannot be opened or read.
inline constexpr Status StatusDrawingUnreadable = 53;

// What a load saw (for the caller's report and the tests).
struct RecordLoadReport {
  int damaged_records = 0;   // table records that failed their check value
  int entity_errors = 0;     // damaged entity stretches and misplaced entities
  long long skipped_bytes = 0;
  int repairs = 0;           // entities the sequence checker inserted or dropped
  int header_recovered = 0;  // 1 when the header's locators came from the table-locator section
                             // at the end, 2 when a scan of the file found them (files/record_salvage.h)
};
extern RecordLoadReport g_record_load_report;

// Loads the file into the database, which must be new and not current; the database that was
// current before is current again afterwards (when none was, the loaded one stays current; after
// a failure no database is current then). 0, or the status of the first failure (the caller
// discards the database then).
int load_record_format_drawing(const char* path, DatabaseFacade* database, int recover);
// The same from bytes in memory (a private work file holds them during the load).
int load_record_format_from_memory(const uint8_t* data, size_t size, DatabaseFacade* database, int recover);
// 1 when the bytes start with a record-format leading record (version 18 or lower).
int is_record_format_drawing(const uint8_t* data, size_t size);

// The loader of the drawing-open path (files/drawing_open.h): reads the file into a new
// database. 0 with *out set; -1 after the message that the drawing cannot be opened (the new
// database is discarded).
int load_record_format_file(const char* path, int recover, DatabaseFacade** out);

void reset_record_format_load_state();

}  // namespace tracery
