#pragma once
// Salvage of a record-format drawing whose header cannot be read and whose table-locator
// section is not at the end of the file: the whole file is scanned for the section sentinels,
// the last copy of the table-locator section found is read (its recorded position corrects
// every offset when the file moved it), and where that copy is damaged the sections are set up
// from the sentinels alone. What it finds goes into the loader's locators and table
// descriptors; the loader bounds them by the file again before it reads.
//
// Every count and offset read is bounded by the file's size before it is used, the occurrences
// kept of one sentinel are capped, and the scan polls for a break every tenth block.
//
// Slots: each section sentinel has a start slot (the plain sentinel before a section) and an
// end slot (the inverted one after it): 0/1 the entities (whose start is the header's
// sentinel), 2k+2/2k+3 the k-th table section in descriptor order, 22/23 the block definitions,
// 24/25 the extra entities, 26/27 the table-locator section.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tracery {

struct Stream;
struct DrawingFileContext;
struct RecordHeaderExtras;

inline constexpr int kSalvageMessageGroup = 293;
inline constexpr int kSalvageSlotCount = 28;
inline constexpr int kSalvageEntitiesStart = 0;
inline constexpr int kSalvageEntitiesEnd = 1;
inline constexpr int kSalvageBlocksStart = 22;
inline constexpr int kSalvageExtraStart = 24;
inline constexpr int kSalvageDirectory = 26;
// Bytes read at a time, and the further occurrences of one sentinel that are kept.
inline constexpr int kSalvageBlockBytes = 512;
inline constexpr size_t kSalvageMostOccurrences = 1024;

// What the last salvage saw (for the loader's report and the tests).
struct SalvageReport {
  long long chosen[kSalvageSlotCount];  // the offset taken for each slot, -1 when none
  int directory_used = 0;               // 1 when the table-locator copy was read
  long long directory_shift = 0;        // bytes the copy was found later than it recorded
  int sentinels_missing = 0;            // of those the copy expects
  int cancelled = 0;
};
extern SalvageReport g_salvage_report;

// Finds the sections of the stream (size bytes) again into context and extras. 0 when the
// loader can go on (bit kRecoverModeSalvaged of g_recover_mode, files/session_start.h, is set
// then); -1 when the file cannot be salvaged or the user cancelled (after the messages, naming
// the drawing).
int salvage_records_file(Stream* stream, long long size, const char* drawing_name, DrawingFileContext* context,
                         RecordHeaderExtras* extras);

// The handle seed of the table-locator copy a scan finds (nothing is printed), 0 when there is
// none: the loader makes the new database's own objects above it.
uint64_t salvage_handle_seed(Stream* stream, long long size);

// The name of section index 0..14 (0..9 the tables in descriptor order, 10 the header, 11 the
// entities, 12 the block definitions, 13 the extra entities, 14 the table locators); null for
// any other index. The names of replaced records come from make_salvage_record_name
// (files/record_format_file.h).
const char* section_name_text(int index);

void reset_record_salvage_state();

}  // namespace tracery
