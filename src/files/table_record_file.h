#pragma once
// The table sections of a record-format drawing file: each of the eleven named tables is a run
// of fixed-length records, one per table index, each followed by a 2-byte check value. This unit
// moves single records between such a section and the record buffers below, field by field and
// little-endian, and holds the small section operations: reading only a record's head, finding a
// record by name, changing a flag byte in place and computing where a record lies.
//
// Layouts by file version: from 15 on the head carries the owner reference (older files read it
// as -1); from 17 on every text field begins with a code-page byte; version 11 views lack the 3D
// fields; versions 10 and below hold memory images of at most 208 bytes (only blocks, layers,
// text styles, linetypes and views). The writer writes version 16 only.
//
// Nothing read here ends the program: every failed or short transfer is reported with its
// failure code and answered with that code negated. Every table access leaves the section's
// stream where it was, so that records can be read in the middle of a walk over the entities.
#include <cstddef>
#include <cstdint>

namespace tracery {

struct Stream;

inline constexpr int kTypedTableKinds = 11;
inline constexpr int kTypedWriteVersion = 16;
// The largest record of a memory-image (version 10 and below) file.
inline constexpr int kOldImageMaxSize = 208;

// The descriptor of one table section. The file's format version and its code page are kept
// here, beside the stream they describe.
struct TypedRecordTable {
  int16_t record_size = 0;  // kind 4: the raw record's size
  int16_t count = 0;        // records present in the section
  Stream* stream = nullptr;
  int32_t base_offset = 0;  // file offset of record 0
  int16_t kind = 0;         // 1..11
  int16_t stride = 0;       // record length plus the 2-byte check value
  int16_t version = kTypedWriteVersion;
  int16_t code_page = 0;
  int converting = 0;       // an older (memory-image) drawing being converted
};

// Flag bits common to every table.
inline constexpr uint8_t kTypedErased = 0x80;
inline constexpr uint8_t kTypedInUse = 0x40;
inline constexpr uint8_t kTypedResolved = 0x20;
inline constexpr uint8_t kTypedDependent = 0x10;
inline constexpr uint8_t kTypedReference = 0x04;

// Text capacities (8k + 1; the file holds k + 1 bytes) with their buffers one byte longer.
inline constexpr int kTypedNameCapacity = 249;
inline constexpr int kTypedFontNameCapacity = 505;
inline constexpr int kTypedDescriptionCapacity = 377;
inline constexpr int kTypedShortTextCapacity = 121;
inline constexpr int kTypedLongTextCapacity = 257;

struct TypedRecordHead {
  uint8_t flags = 0;
  char name[kTypedNameCapacity + 1] = {};
  int16_t owner_reference = -1;
};
struct TypedBlockRecord : TypedRecordHead {
  int32_t definition_start = 0;
  int32_t reference_definition_start = 0;
};
struct TypedLayerRecord : TypedRecordHead {
  int16_t colour = 7;  // negative: the layer is off
  int16_t linetype = 0;
};
struct TypedTextStyleRecord : TypedRecordHead {
  double fixed_height = 0.0;
  double width_factor = 1.0;
  double oblique_angle = 0.0;
  uint8_t generation_flags = 0;
  double last_height = 0.0;
  char font_file[kTypedFontNameCapacity + 1] = {};
  char big_font_file[kTypedFontNameCapacity + 1] = {};
};
struct TypedLinetypeRecord : TypedRecordHead {
  char description[kTypedDescriptionCapacity + 1] = {};
  uint8_t alignment = 'A';
  uint8_t dash_count = 0;
  double pattern_length = 0.0;
  double dashes[12] = {};
};
struct TypedViewRecord : TypedRecordHead {
  double height = 0.0;
  double centre[2] = {};
  double width = 0.0;
  double direction[3] = {};
  int16_t viewport_word = 0;
  double target[3] = {};
  double lens_length = 1.0;
  double front_clip = 0.0;
  double back_clip = 0.0;
  double twist = 0.0;
  int16_t view_mode = 0;
};
struct TypedCoordSysRecord : TypedRecordHead {
  double origin[3] = {};
  double x_axis[3] = {1.0, 0.0, 0.0};
  double y_axis[3] = {0.0, 1.0, 0.0};
};
struct TypedViewportConfigRecord : TypedRecordHead {
  double corners[4] = {0.0, 0.0, 1.0, 1.0};  // lower x, lower y, upper x, upper y; kept in [0, 1]
  double values[14] = {};
  int16_t settings[8] = {};
  double more_values[7] = {};
};
struct TypedAppNameRecord : TypedRecordHead {};
// The file record ends with the two further doubles: the nine bytes and seven words that follow
// them in the core's dimension settings are not part of the file.
struct TypedDimStyleRecord : TypedRecordHead {
  double reals[15] = {};
  uint8_t bytes[14] = {};
  char short_texts[2][kTypedShortTextCapacity + 1] = {};
  char long_texts[3][kTypedLongTextCapacity + 1] = {};
  int16_t words[3] = {};
  double more_reals[2] = {};
};
struct TypedViewportEntryRecord : TypedRecordHead {
  int32_t value = 0;
  int16_t word = 0;
};

// The record length in the file (without the check value) of a kind at the written version;
// kind 4 answers its raw size, which the section gives (0 here). 0 outside 1..11.
int typed_record_length(int kind);

// 0 when the index is not below count (the buffer untouched), 1 with the buffer filled, or the
// negated failure code. The buffer is the record type of the table's kind (kind 4: record_size
// raw bytes).
int read_typed_record(TypedRecordTable* table, int index, void* record);
// Writes the record at the index, first erased fillers for every missing index between count
// and it (count then becomes index + 1). 0, or the negated failure code; the check value's two
// bytes are left for store_typed_record_check.
int write_typed_record(TypedRecordTable* table, int index, const void* record);
// Flag byte, name and owner reference only: 0 when the index is not below count, 1 read, or the
// negated failure code. Kind 4 has no head (an assertion; -36).
int read_typed_record_head(TypedRecordTable* table, int index, TypedRecordHead* head);
// The index of the first record not erased whose name equals the name (case ignored), with the
// whole record read into the buffer; -1 when there is none.
int find_typed_record(TypedRecordTable* table, const char* name, void* record);
// (flags AND and_mask) OR or_mask in place; the check value is not updated. 0, or the negated
// failure code.
int set_typed_record_flags(TypedRecordTable* table, int index, int and_mask, int or_mask);
int erase_typed_record(TypedRecordTable* table, int index);
int mark_typed_record_used(TypedRecordTable* table, int index);
long long typed_record_offset(const TypedRecordTable* table, int index);

// The check value of a written record: its CRC over the record's bytes, stored low byte first
// after them (0, or -34), and compared (0 match, 1 mismatch, -1 unreadable).
int store_typed_record_check(TypedRecordTable* table, int index);
int verify_typed_record_check(TypedRecordTable* table, int index);

// Writes one text field of capacity 8k + 1 as k + 1 bytes: at most k characters (never a
// character cut in two), the rest zeros. Modes: 1 escapes the special characters first; 0, 2 and
// others copy. 1 when all bytes were written.
int write_text_field(Stream* stream, const char* text, int capacity, int mode);

// Reports a failed transfer (message 310:20 with the code) and answers the code negated.
int typed_record_failure(int code);

}  // namespace tracery
