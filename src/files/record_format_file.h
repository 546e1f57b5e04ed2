#pragma once
// The record-format drawing file: a header section of fixed length, the entities section, the
// table sections (each record followed by its 16-bit check value), the block definitions, an
// empty extra-entities section and the table-locator section at the end. Sections are bracketed
// by 16-byte sentinels, written plain before a section and with every byte inverted after it.
//
// This unit holds what the reader and the writer share: the sentinels, the locators and table
// descriptors of a file, the exact byte layout of every table record kind (field by field,
// little-endian, one fixed length per kind) and of the header section, and the check value,
// which is the record stream's (foundation/record_stream.h).
//
// Layout of the header section (kRecordHeaderSize bytes):
//     0  leading record, 20 bytes: 12-byte version text, form byte, three 16-bit words, 1 byte
//    20  six 32-bit locator words: entities start, end; block definitions start, length word;
//        extra entities start, second word
//    44  table locators of blocks, layers, text styles, linetypes, views (10 bytes each:
//        stride, count, 0, start)
//    94  the header variables (kRecordHeaderVarArea bytes, see the .cpp; unused bytes are 0)
//  1725  check value of bytes 0..1724, then the header sentinel
// The header-variable area holds the remaining five table locators, the handle words, then
// every header variable of the drawing header section's third block that the core keeps, in
// that block's order: first the values (their value images), then the texts, each a 16-bit
// length and its bytes in the room left (a text that does not fit whole is cut). Unused bytes
// are zeros.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "drawing/header_section.h"

namespace tracery {

inline constexpr int kRecordFormatVersion = 16;
// The versions read. Up to 13 a file has no check values (neither after the header nor after
// the table and entity records); the header and table readers here take such files, but the
// entity-record codec does not read them yet, so they are refused as unreadable versions
// (provisional).
inline constexpr int kFirstRecordFormatVersion = 14;
inline constexpr int kLastVersionWithoutChecks = 13;
inline constexpr int kLastRecordFormatVersion = 18;
inline constexpr int32_t kRecordHeaderSize = 1743;
inline constexpr int32_t kRecordHeaderVarOffset = 94;
inline constexpr int32_t kRecordHeaderVarArea = kRecordHeaderSize - 2 - 16 - kRecordHeaderVarOffset;
inline constexpr size_t kRecordVersionTextSize = 12;
// The version text of the files this program writes; the reader accepts the texts of
// kRecordVersionTexts (the number after the prefix is the version).
extern const char kRecordVersionText[kRecordVersionTextSize + 1];
// The version of a leading record's text, -1 when it is no record-format text.
int record_format_version_of(const uint8_t text[kRecordVersionTextSize]);

inline constexpr int kSentinelBytes = static_cast<int>(kSentinelSize);
enum RecordSentinel : int {
  kSentinelHeader = 0,
  kSentinelEntities,
  kSentinelBlockDefinitions,
  kSentinelExtraEntities,
  kSentinelTableLocators,
  kSentinelFirstTable,  // then one per table section, in descriptor order
  kSentinelCount = kSentinelFirstTable + 10,
};
// The header's is the drawing header sentinel of drawing/header_section.h.
extern const uint8_t kRecordSentinels[kSentinelCount][kSentinelBytes];

// Bits of a locator word or a jump target: the top three name the section it is relative to.
inline constexpr uint32_t kLocatorOffsetMask = 0x1fffffffu;
inline constexpr uint32_t kLocatorSectionMask = 0xe0000000u;
inline constexpr uint32_t kLocatorExtraEntities = 0x80000000u;
inline constexpr uint32_t kLocatorBlockDefinitions = 0x40000000u;

struct SectionLocator {
  uint32_t start = 0;
  uint32_t second = 0;
};

// The table sections use the shared descriptor (drawing/header_globals.h): records at
// file_offset + i x record_size, each record_length_of_kind bytes and its check value; the table
// kinds in descriptor order are kTableSectionKinds (font files have no section).
// Index of a kind in descriptor order, -1 for font files and kinds outside 1..11.
int record_table_slot(int kind);
// Bytes of a record of the kind in the file (without its check value), 0 for no section.
int record_length_of_kind(int kind);
// Bytes of the working buffer of the kind (not below the record length).
int record_buffer_size_of_kind(int kind);

// What a load or a save shares about one file.
struct DrawingFileContext {
  SectionLocator entities{0, 0};
  SectionLocator extra_entities{0, kLocatorExtraEntities};
  SectionLocator block_definitions{0, kLocatorBlockDefinitions};
  TableSectionDescriptor tables[kTableSectionCount];
  int version = kRecordFormatVersion;
  DrawingFileContext();
};

// ---- Byte layouts ---------------------------------------------------------------------------

// Little-endian byte writer into a growing buffer.
class ByteWriter {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f64(double v);
  // A text field of exactly size bytes: the text's bytes (it must fit size - 1) and zeros.
  void text(const char* value, size_t size);
  void raw(const void* data, size_t size);
  void zeros(size_t size) { bytes.insert(bytes.end(), size, 0); }
  std::vector<uint8_t> bytes;
};

// Bounded little-endian reader over bytes: a read past the end gives 0 and clears ok.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8();
  uint16_t u16();
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  double f64();
  // A text field of size bytes into out (out_size bytes, always terminated; bytes after the
  // first zero are ignored).
  void text(char* out, size_t out_size, size_t size);
  void skip(size_t size);
  size_t position() const { return at_; }
  bool ok = true;

 private:
  bool take(size_t n) {
    if (!ok || size_ - at_ < n) {
      ok = false;
      return false;
    }
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The file form of one table record of the kind from the core buffer of the kind
// (bridge/table_buffers.h); the bytes are exactly record_length_of_kind(kind). Extra fields
// the caller sets: a block record's definition address, a viewport entry's entity position.
struct TableRecordFileFields {
  int32_t definition_address = -1;  // blocks: offset from the block definitions, bit 0x40000000
  int32_t entity_position = -1;     // viewport entries
};
std::vector<uint8_t> encode_table_record(int kind, const void* core_buffer, const TableRecordFileFields& fields);
// The core buffer of the kind from the file form (record_length_of_kind bytes); the extra fields
// go to fields. 0, or -1 when the kind has no section.
int decode_table_record(int kind, const uint8_t* bytes, void* core_buffer, TableRecordFileFields* fields);
// The record that takes the place of a damaged record of the kind at index, into core_buffer.
// At index 0 a layer, text style, linetype or application name is the drawing's standard record
// (the first layer, the first text style, the continuous linetype, the program's application);
// elsewhere it gets a new make_salvage_record_name. A layer has colour 7; a text style width 1,
// the current text height and the default font; a linetype alignment 'A' and the salvage
// description; a view, coordinate system or viewport configuration is an erased record. The
// font-file kind has no record (an assertion).
inline constexpr int kSalvageLinetypeGroup = 293;
inline constexpr int kSalvageLinetypeId = 32;
void make_default_table_record(int kind, int index, void* core_buffer);
// A new name for a replaced record, unique in the session and across sessions: the date and
// time of the session's first call and a running count from 1.
void make_salvage_record_name(char* out, size_t size);
void reset_record_format_file_state();
// A core buffer large enough for any kind.
struct CoreRecordStorage {
  alignas(8) uint8_t bytes[4096];
};

// The check value of bytes.
uint16_t record_check_value(const uint8_t* data, size_t size);

// The header variables of the core that the header section carries, into and out of the
// kRecordHeaderVarArea bytes; the handle seed and the table descriptors travel beside them.
struct RecordHeaderExtras {
  uint8_t handle_seed[8] = {};
  int16_t handles_enabled = 1;
};
void encode_header_variables(ByteWriter& out, const DrawingFileContext& context, const RecordHeaderExtras& extras);
// Reads them back into the core's globals; 0, or -1 when the area is short (ok cleared).
int decode_header_variables(ByteReader& in, DrawingFileContext* context, RecordHeaderExtras* extras);

// The header section of the version, exactly kRecordHeaderSize bytes.
std::vector<uint8_t> encode_header_section(const DrawingFileContext& context, const RecordHeaderExtras& extras,
                                           int version = kRecordFormatVersion);
// Results of decode_header_section.
enum RecordHeaderResult : int {
  kHeaderOk = 0,
  kHeaderShort = -1,             // fewer bytes than the section
  kHeaderNotRecordFormat = -2,   // the leading record names no record-format version
  kHeaderBadVersion = -3,        // a version above 18
  kHeaderCheckMismatch = -4,
  kHeaderBadSentinel = -5,
};
// Reads the locators, descriptors and header variables (into the core's globals) from the
// header section at the start of bytes; the descriptors' record sizes are the version's.
int decode_header_section(const uint8_t* bytes, size_t size, DrawingFileContext* context, RecordHeaderExtras* extras);

// The table-locator section body (138 bytes with its check value), which the writer puts
// between the section's two sentinels; section_start is the offset of its plain sentinel.
inline constexpr int kTableLocatorBodySize = 138;
std::vector<uint8_t> encode_table_locator_body(const DrawingFileContext& context, const RecordHeaderExtras& extras,
                                               uint32_t section_start);

}  // namespace tracery
