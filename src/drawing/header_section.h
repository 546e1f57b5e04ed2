#pragma once
// The drawing file's header section and the saved header-variable defaults.
//
// The 240 header variables are listed in file order by a constant descriptor table: which core
// global holds each one (drawing/header_globals.h, or none for a variable the core no longer
// keeps, whose bytes are still read and written) and of which kind it is. At start-up every
// value is copied into the defaults region of the scratch stream, so that a variable can be
// reset to its default and one that an older file lacks gets it. The descriptor region of the
// scratch stream holds each entry's index and kind, never an address.
//
// The section: the leading record (version text, form byte, counts of the variables present),
// three blocks of variables, then for the newer versions a 2-byte check value and a 16-byte
// sentinel. The current version's section is exactly kHeaderSectionSize bytes, the last
// header variable read giving that end offset.
#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

constexpr int kHeaderVarCount = 240;
constexpr int32_t kHeaderSectionSize = 1806;
constexpr int32_t kHeaderDefaultsRegionSize = 4419;
constexpr int32_t kHeaderDescriptorEntrySize = 8;
constexpr int32_t kHeaderDescriptorRegionSize = kHeaderVarCount * kHeaderDescriptorEntrySize;
// Block sizes in variables (variable 0 is the leading record). Block 1 is counted in pairs.
constexpr int kHeaderBlock1Vars = 6;
constexpr int kHeaderBlock2Vars = 5;
constexpr int kHeaderBlock3Vars = 228;
constexpr int kLeadingRecordMemorySize = 22;
constexpr int kLeadingRecordFileSize = 20;

// Value kinds. Kinds of kHeaderKindText or more are text fields of kind - 12 bytes.
constexpr int32_t kHeaderKindByte = 1;
constexpr int32_t kHeaderKindInt16 = 2;
constexpr int32_t kHeaderKindReal = 3;
constexpr int32_t kHeaderKindInt32 = 4;
constexpr int32_t kHeaderKindTableSection = 5;
constexpr int32_t kHeaderKindLeadingRecord = 6;
constexpr int32_t kHeaderKindPoint = 7;
constexpr int32_t kHeaderKindInt32Pair = 8;
constexpr int32_t kHeaderKindSevenWords = 9;
constexpr int32_t kHeaderKindFrame = 10;
constexpr int32_t kHeaderKindAngle = 11;
constexpr int32_t kHeaderKindText = 12;
// The kind of a text field of field_size (8n + 1) bytes.
constexpr int32_t header_text_kind(size_t field_size) { return static_cast<int32_t>(field_size) + 12; }

struct HeaderVarDescriptor {
  void* storage;  // the core global, or null
  int32_t kind;
};
extern const std::array<HeaderVarDescriptor, kHeaderVarCount> kHeaderDescriptors;

// Bytes a kind takes in the defaults region (its value image, little-endian field by field).
int32_t header_kind_memory_size(int32_t kind);
// Bytes a variable takes in the file: checked form, or the raw form of the oldest versions.
int32_t header_var_file_size(int index, int raw_form);

// Drawing-file versions. The reader result code of each: 0 read here, 1 by the older-version
// reader; unknown texts of the current family are unsupported.
struct DrawingVersion {
  const char* text;
  int16_t code;
};
constexpr int kDrawingVersionCount = 21;
constexpr int kCurrentVersionIndex = 19;
extern const DrawingVersion kDrawingVersions[kDrawingVersionCount];
extern const char kCurrentVersionText[];
// Features by version index.
constexpr int kVersionDragModeTwo = 5;      // below: drag mode 1 reads as 2
constexpr int kVersionLastWithoutCheck = 13;  // up to: no check value, no sentinel
constexpr int kVersionLinetypeCodes = 15;   // up to: by-block 255 and by-layer 256
constexpr int kVersionJoinedText = 16;      // up to: the two obsolete texts make drawingText
constexpr int kVersionDimensionByte = 9;    // up to: the last dimension byte reads as 0

constexpr size_t kSentinelSize = 16;
extern const uint8_t kHeaderSentinel[kSentinelSize];

// Process-wide state of the defaults and descriptors.
extern int16_t g_header_var_count;        // 0 until the defaults are taken, then 240
extern void* g_header_var_storage;        // the descriptor last loaded
extern int32_t g_header_var_kind;
extern int16_t g_header_var_index;        // variable being transferred
extern int32_t g_header_defaults_offset;  // running offset into the defaults region
extern int32_t g_header_defaults_base;    // scratch region bases
extern int32_t g_header_descriptors_base;
extern int16_t g_header_defaults_taken;   // 1 once the defaults are taken
// The drawing load's repair attempt; the report text of a damaged section goes to
// g_input_buffer with g_report_pending set.
extern int g_recovery_mode;
extern int g_report_pending;

// The leading record of the file last probed by read_drawing_prologue, and how that stream is
// read.
struct HeaderStreamState {
  Stream* stream;
  int version_index;
  int raw_form;
};
extern HeaderStreamState g_header_stream_state;

// Start-up region callback: takes the defaults (count 0 -> 240); returns the region size.
int32_t snapshot_header_defaults();
// Start-up region callback after the defaults: stores the descriptors, then writes a header
// section to a work stream and reads it back (a failure is fatal); returns the region size.
int32_t store_header_descriptors();
// The version index of a text, -1 when unknown.
int file_version_index(const char* version_text);
// 0 readable here, 1 by the older-version reader, 2 unsupported version, -2 leading record
// unreadable, -3 not a drawing file. Leaves the stream after the leading record.
int read_drawing_prologue(Stream* stream);
// 0 read; 1 the file ended inside the variables; -1 a stream error or a damaged section (the
// report text is in g_input_buffer, and g_report_pending is set); the prologue's result
// otherwise.
int read_header_section(Stream* stream);
// 0, or -1 after a stream error. The section ends at kHeaderSectionSize.
int write_header_section(Stream* stream);
// 1 when the stream holds a drawing of the current versions; keeps the position.
int drawing_file_is_valid(Stream* stream);
// Reads the listed variables (by their storage) of the file last probed into the outputs; the
// others are left alone. 0, or -2 when one cannot be read.
int read_selected_header_variables(Stream* stream, int count, void* const* storages, void* const* outputs);
// What a drawing file says about itself before it is opened (a file list's description of a
// drawing, the look-up of a referenced drawing): 27 header variables read straight from the
// file, the core's own settings left alone. The 16-bit variables are widened to the first 13
// fields; variables that an older file lacks take their saved defaults, and files of the
// versions without linetype codes give the by-block and by-layer codes of the current ones.
constexpr int kHeaderSubsetVarCount = 27;
constexpr int kHeaderSubsetWideFields = 13;
constexpr size_t kHeaderSubsetUnitNameSize = 249;
struct HeaderSubset {
  // 32-bit fields
  int32_t header_end_offset;
  int32_t code_page;
  int32_t length_unit_mode;
  int32_t length_precision;
  int32_t angle_unit_mode;
  int32_t angle_precision;
  int32_t angle_clockwise;
  int32_t current_colour;
  int32_t current_layer;
  int32_t current_text_style;
  int32_t current_linetype;
  int32_t current_dimension_style;
  int32_t tiled_mode;
  // then the reals and the unit text
  double text_height;
  double linetype_scale;
  double thickness;
  double base_angle;
  double drawing_unit_factor;
  double model_limits[4];  // minimum x, y, maximum x, y
  double sheet_limits[4];
  char drawing_unit_name[kHeaderSubsetUnitNameSize];
};
// Fills the record from the drawing file (cleared first): 0; the prologue's result when the
// file is none this program reads (2 unsupported version, -2 leading record unreadable, -3 not
// a drawing file); -2 when a variable cannot be read. Leaves the stream after the leading
// record and no checked section open.
int read_header_subset(Stream* stream, HeaderSubset* record);
// Every variable back to its saved default.
void restore_header_variables();
// The value image of variable index: header_var_image_size bytes, little-endian field by field,
// a text as its whole field; a variable without storage gives zeros and takes nothing back.
int32_t header_var_image_size(int index);
void header_var_to_image(int index, uint8_t* out);
void header_var_from_image(int index, const uint8_t* in);
// Index of the first variable of the third block.
constexpr int kHeaderBlock3First = 1 + kHeaderBlock1Vars + kHeaderBlock2Vars;
// Loads descriptor index into g_header_var_storage and g_header_var_kind.
void load_header_descriptor(int index);
// Fatal out-of-memory report for count records of 16 bytes.
[[noreturn]] void fatal_out_of_memory_records(int count);

// State back as at start-up (defaults not taken, regions unset).
void reset_header_section_state();

}  // namespace tracery
