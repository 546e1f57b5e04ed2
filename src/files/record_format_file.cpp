// The record-format file's shared layouts: sentinels, table record forms and header variables.
#include "files/record_format_file.h"

#include <cstring>

#include "bridge/table_buffers.h"
#include "core/day_time.h"
#include "drawing/header_globals.h"
#include "foundation/record_stream.h"
#include "drawing/table_kinds.h"
#include "foundation/messages.h"
#include "model/database/new_database_contents.h"
#include "model/objects/table_record.h"
#include "platform/memory_services.h"
#include "platform/state_reset.h"

namespace tracery {

// record_format_version_of compares the first ten characters. encode_header_section copies this
// text and overwrites positions 10 and 11 with the digits of the version it is writing, so both
// depend on the digits staying at those two places.
const char kRecordVersionText[kRecordVersionTextSize + 1] = "TRACERY-RF16";

// Reads exactly twelve bytes and needs no terminator. "TRACERY-RF16" gives 1 * 10 + 6 = 16;
// another prefix, or a non-digit in either of the last two places, gives -1. Whether the number is
// a version this code can read is left to decode_header_section.
int record_format_version_of(const uint8_t text[kRecordVersionTextSize]) {
  if (std::memcmp(text, "TRACERY-RF", 10) != 0) return -1;
  if (text[10] < '0' || text[10] > '9' || text[11] < '0' || text[11] > '9') return -1;
  return (text[10] - '0') * 10 + (text[11] - '0');
}

namespace {

// Each sentinel is its own fixed 16 bytes; a byte pattern that no other section starts with.
constexpr std::array<std::array<uint8_t, kSentinelBytes>, kSentinelCount> make_sentinels() {
  // The cast keeps the low eight bits of each sum. Byte 0 of sentinel 0 is 0x3b ^ 0xa5 = 0x9e, and
  // byte 0 of sentinel 1 is (0x3b + 0x61) ^ 0xa5 = 0x39. Because 0x61 is odd, its multiples differ
  // modulo 256, so the sentinels already differ in their first byte.
  std::array<std::array<uint8_t, kSentinelBytes>, kSentinelCount> out{};
  for (int s = 0; s < kSentinelCount; ++s)
    for (int i = 0; i < kSentinelBytes; ++i)
      out[s][i] = static_cast<uint8_t>((0x3b + s * 0x61 + i * 0x2d + (s * i) * 0x13) ^ 0xa5);
  return out;
}
// Computed at compile time, so the plain array below is built from constants and does not depend
// on the order in which static objects are initialised.
constexpr auto kSentinelTable = make_sentinels();

}  // namespace

// The rows are listed by hand. If kSentinelCount grows, a row has to be added here too, because
// C++ fills rows without an initialiser with zeros and raises no error.
const uint8_t kRecordSentinels[kSentinelCount][kSentinelBytes] = {
#define TR_SENTINEL(s)                                                                                      \
  {kSentinelTable[s][0],  kSentinelTable[s][1],  kSentinelTable[s][2],  kSentinelTable[s][3],              \
   kSentinelTable[s][4],  kSentinelTable[s][5],  kSentinelTable[s][6],  kSentinelTable[s][7],              \
   kSentinelTable[s][8],  kSentinelTable[s][9],  kSentinelTable[s][10], kSentinelTable[s][11],             \
   kSentinelTable[s][12], kSentinelTable[s][13], kSentinelTable[s][14], kSentinelTable[s][15]}
    TR_SENTINEL(0),  TR_SENTINEL(1),  TR_SENTINEL(2),  TR_SENTINEL(3),  TR_SENTINEL(4),
    TR_SENTINEL(5),  TR_SENTINEL(6),  TR_SENTINEL(7),  TR_SENTINEL(8),  TR_SENTINEL(9),
    TR_SENTINEL(10), TR_SENTINEL(11), TR_SENTINEL(12), TR_SENTINEL(13), TR_SENTINEL(14),
#undef TR_SENTINEL
};


// The slot is also the index into DrawingFileContext::tables, since the constructor fills that
// array in the order of kTableSectionKinds. A kind without a section of its own gives -1, which
// must be tested before indexing.
int record_table_slot(int kind) {
  for (int i = 0; i < kTableSectionCount; ++i)
    if (kTableSectionKinds[i] == kind) return i;
  return -1;
}

namespace {

// Every record starts with the flag byte, the name field and the 16-bit reference index.
constexpr int kHeadName = 249;
// 1 + 249 + 2 = 252 bytes, the same fields in the same order as put_head writes and get_head
// reads.
constexpr int kHeadSize = 1 + kHeadName + 2;

// Sizes in the file, not sizeof the core structures, which may contain padding. Each case must
// equal what encode_table_record writes and decode_table_record reads after the head; both assert
// the total. An unknown kind is -1 and not 0, because 0 is a real answer for an application name,
// which is a head and nothing else.
constexpr int kind_body_size(int kind) {
  switch (kind) {
    case kTableKindBlock: return 8;
    case kTableKindLayer: return 4;
    case kTableKindTextStyle: return 8 * 4 + 1 + 2 * kCoreFontNameSize;
    // Description, alignment and dash count bytes, pattern length, dash lengths, then one element
    // for each possible dash. An element takes 38 bytes: three 16-bit words and four reals, 3 * 2
    // + 4 * 8. The closing 256 is the text area.
    case kTableKindLinetype: return kCoreDescriptionSize + 2 + 8 + 8 * kCoreMaxDashes + kCoreMaxDashes * 38 + 256;
    case kTableKindView: return 8 * 14 + 2;
    case kTableKindCoordinateSystem: return 8 * 9;
    // Eighteen reals (height 1, centre 2, aspect 1, direction 3, target 3, corners 4, lens, two
    // clips and twist 4), the view mode word, eight 16-bit settings and seven more reals: 144 + 2
    // + 16 + 56 = 218.
    case kTableKindViewportConfig: return 8 * 18 + 2 + 16 + 8 * 7;
    case kTableKindAppName: return 0;
    case kTableKindDimensionStyle:
      // The lone 2 is the text style index, which stands between the words and the reals.
      return kDimSettingsFlagCount + kDimSettingsByteCount + 2 * kDimSettingsWordCount + 2 + 8 * kDimSettingsRealCount +
             2 * kDimensionTextFieldSize + 3 * kDimensionBlockNameSize + 2 * kDimSettingsColourCount;
    case kTableKindViewportEntity: return 4 + 2 + 2;
    default: return -1;
  }
}

}  // namespace

// Turns the -1 of an unknown kind into 0, which no real record can have because the head alone is
// 252 bytes. A layer record is 252 + 4 = 256. The two check bytes that may follow a record in the
// file are not counted.
int record_length_of_kind(int kind) {
  const int body = kind_body_size(kind);
  return body < 0 ? 0 : kHeadSize + body;
}

int record_buffer_size_of_kind(int kind) {
  const int length = record_length_of_kind(kind);
  return length == 0 ? 0 : length + 8;
}

// Sets up empty tables in slot order. The stride includes two check bytes after each record, so
// 258 for a layer; decode_header_section sets it again once the version of the file is known,
// because older versions have no check bytes.
DrawingFileContext::DrawingFileContext() {
  for (int i = 0; i < kTableSectionCount; ++i) {
    tables[i].table_kind = kTableSectionKinds[i];
    tables[i].table_code = 0;
    tables[i].stream = nullptr;
    tables[i].record_count = 0;
    tables[i].file_offset = 0;
    tables[i].record_size = static_cast<int16_t>(record_length_of_kind(tables[i].table_kind) + 2);
  }
}

// ---- Byte writer and reader ----------------------------------------------------------------

void ByteWriter::f64(double v) {
  // Copying the bits through memcpy avoids reading a double through a pointer of another type. The
  // low half goes first: 1.0, whose bits are 0x3ff0000000000000, is written as 0 and then
  // 0x3ff00000.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u32(static_cast<uint32_t>(bits));
  u32(static_cast<uint32_t>(bits >> 32));
}

// Fills a fixed field of exactly size bytes, with at least one zero at the end: "ABC" in a field
// of 8 is three letters and five zeros. A longer value is cut to size - 1 characters and a null
// one gives all zeros. The size must be at least 1, as size - 1 is unsigned.
void ByteWriter::text(const char* value, size_t size) {
  const size_t length = value ? strnlen(value, size - 1) : 0;
  raw(value, length);
  zeros(size - length);
}

void ByteWriter::raw(const void* data, size_t size) {
  // text passes a null pointer with size 0 for a null value, so the return has to come before the
  // pointer is used.
  if (size == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

// The readers share one scheme: when take refuses, the result is zero and the position is not
// moved here. Callers can therefore read a run of fields and look at ok once afterwards.
uint8_t ByteReader::u8() {
  if (!take(1)) return 0;
  return data_[at_++];
}

// Low byte first: the bytes 34 12 in hexadecimal give 0x1234.
uint16_t ByteReader::u16() {
  if (!take(2)) return 0;
  const uint16_t v = static_cast<uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
  at_ += 2;
  return v;
}

// All four bytes are asked for before either half is read, so a value cut off by the end of the
// data yields 0 and not a half-filled number.
uint32_t ByteReader::u32() {
  if (!take(4)) return 0;
  // Two separate statements fix the order of the reads. Inside one expression the compiler could
  // call the two u16 in either order and swap the halves.
  const uint32_t lo = u16();
  const uint32_t hi = u16();
  return lo | (hi << 16);
}

double ByteReader::f64() {
  if (!take(8)) return 0.0;
  // Both halves are held in 64 bits, because shifting a 32-bit value by 32 is undefined.
  const uint64_t lo = u32();
  const uint64_t hi = u32();
  const uint64_t bits = lo | (hi << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Here size is the width of the field in the file and out_size the room of the caller. The copy
// stops at the first zero, at the end of the field or when only the terminator still fits. A
// failed read leaves an empty string when there is room for one.
void ByteReader::text(char* out, size_t out_size, size_t size) {
  if (out_size) out[0] = 0;
  if (!take(size)) return;
  size_t n = 0;
  while (n < size && n + 1 < out_size && data_[at_ + n] != 0) {
    out[n] = static_cast<char>(data_[at_ + n]);
    ++n;
  }
  if (out_size) out[n] = 0;
  // Advances by the whole field, however short the text was, so that the next field starts at its
  // fixed place.
  at_ += size;
}

void ByteReader::skip(size_t size) {
  if (take(size)) at_ += size;
}

uint16_t record_check_value(const uint8_t* data, size_t size) { return crc16_continue(crc16_start_value(), data, size); }

// ---- Table records -------------------------------------------------------------------------

namespace {

void put_head(ByteWriter& w, const CoreRecordHead& head) {
  w.u8(head.flags);
  w.text(head.name, kHeadName);
  w.i16(head.referenceIndex);
}

void get_head(ByteReader& r, CoreRecordHead* head) {
  head->flags = r.u8();
  r.text(head->name, sizeof head->name, kHeadName);
  head->referenceIndex = r.i16();
}

void put_reals(ByteWriter& w, const double* v, int n) {
  for (int i = 0; i < n; ++i) w.f64(v[i]);
}
void get_reals(ByteReader& r, double* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = r.f64();
}

// get_dimension_settings must read in this same order. Nothing in the bytes marks where a group
// begins, so a group moved on one side only would shift everything after it.
void put_dimension_settings(ByteWriter& w, const DimensionSettings& s) {
  w.raw(s.flags, kDimSettingsFlagCount);
  w.raw(s.bytes, kDimSettingsByteCount);
  for (int16_t v : s.words) w.i16(v);
  w.i16(s.text_style_index);
  put_reals(w, s.reals, kDimSettingsRealCount);
  for (const auto& t : s.texts) w.text(t, kDimensionTextFieldSize);
  for (const auto& t : s.block_names) w.text(t, kDimensionBlockNameSize);
  for (int16_t v : s.colours) w.i16(v);
}

void get_dimension_settings(ByteReader& r, DimensionSettings* s) {
  for (auto& v : s->flags) v = r.u8();
  for (auto& v : s->bytes) v = r.u8();
  for (auto& v : s->words) v = r.i16();
  s->text_style_index = r.i16();
  get_reals(r, s->reals, kDimSettingsRealCount);
  for (auto& t : s->texts) r.text(t, sizeof t, kDimensionTextFieldSize);
  for (auto& t : s->block_names) r.text(t, sizeof t, kDimensionBlockNameSize);
  for (auto& v : s->colours) v = r.i16();
}

}  // namespace

// The buffer must hold the core record that belongs to the kind, with its head at the start. File
// positions are not part of that record and come through fields, which only the block and viewport
// entity cases use. An unknown kind gives an empty vector. The check value is not appended,
// although the stride in the table descriptor may count it.
std::vector<uint8_t> encode_table_record(int kind, const void* core_buffer, const TableRecordFileFields& fields) {
  ByteWriter w;
  if (record_length_of_kind(kind) == 0) return {};
  put_head(w, *static_cast<const CoreRecordHead*>(core_buffer));
  switch (kind) {
    case kTableKindBlock:
      w.i32(fields.definition_address);
      // A fixed filler word; decode_table_record reads it and drops it.
      w.i32(-1);
      break;
    case kTableKindLayer: {
      const auto* r = static_cast<const CoreLayerRecord*>(core_buffer);
      w.i16(r->colour);
      w.i16(r->linetypeIndex);
      break;
    }
    case kTableKindTextStyle: {
      const auto* r = static_cast<const CoreTextStyleRecord*>(core_buffer);
      w.f64(r->fixedHeight);
      w.f64(r->widthFactor);
      w.f64(r->obliqueAngle);
      w.u8(r->generationFlags);
      w.f64(r->lastHeight);
      w.text(r->fontName, kCoreFontNameSize);
      w.text(r->bigFontName, kCoreFontNameSize);
      break;
    }
    case kTableKindLinetype: {
      const auto* r = static_cast<const CoreLinetypeRecord*>(core_buffer);
      w.text(r->description, kCoreDescriptionSize);
      w.u8(r->alignment);
      w.u8(r->dashCount);
      w.f64(r->patternLength);
      put_reals(w, r->dashLengths, kCoreMaxDashes);
      for (const auto& e : r->elements) {
        w.i16(e.styleIndex);
        w.i16(e.shapeNumber);
        w.f64(e.xOffset);
        w.f64(e.yOffset);
        w.f64(e.scale);
        w.f64(e.rotation);
        w.i16(e.flags);
      }
      // Copied raw because ByteWriter::text would stop at the first zero and lose whatever follows
      // it in the area.
      w.raw(r->textArea, sizeof r->textArea);
      break;
    }
    case kTableKindView: {
      const auto* r = static_cast<const CoreViewRecord*>(core_buffer);
      w.f64(r->height);
      put_reals(w, r->centre, 2);
      w.f64(r->width);
      put_reals(w, r->direction, 3);
      put_reals(w, r->target, 3);
      w.f64(r->lensLength);
      w.f64(r->twist);
      w.f64(r->frontClip);
      w.f64(r->backClip);
      w.i16(r->viewMode);
      break;
    }
    case kTableKindCoordinateSystem: {
      const auto* r = static_cast<const CoreCoordSysRecord*>(core_buffer);
      put_reals(w, r->origin, 3);
      put_reals(w, r->xAxis, 3);
      put_reals(w, r->yAxis, 3);
      break;
    }
    case kTableKindViewportConfig: {
      const auto* r = static_cast<const CoreViewportConfigRecord*>(core_buffer);
      w.f64(r->height);
      put_reals(w, r->centre, 2);
      w.f64(r->aspect);
      put_reals(w, r->direction, 3);
      put_reals(w, r->target, 3);
      put_reals(w, r->corners, 4);
      w.f64(r->lensLength);
      w.f64(r->frontClip);
      w.f64(r->backClip);
      w.f64(r->twist);
      w.i16(r->viewMode);
      for (int16_t v : r->settings) w.i16(v);
      put_reals(w, r->reals, 7);
      break;
    }
    case kTableKindAppName: break;
    case kTableKindDimensionStyle:
      put_dimension_settings(w, static_cast<const CoreDimStyleRecord*>(core_buffer)->settings);
      break;
    case kTableKindViewportEntity: {
      const auto* r = static_cast<const CoreViewportEntryRecord*>(core_buffer);
      w.i32(fields.entity_position);
      w.i16(r->word);
      w.i16(r->entryIndex);
      break;
    }
    default: break;
  }
  // Catches a field added here without its size in kind_body_size. A view, for example, must come
  // to 252 + 14 * 8 + 2 = 366 bytes.
  TR_ASSERT(static_cast<int>(w.bytes.size()) == record_length_of_kind(kind));
  // The vector is a member of w and not a local variable, so without the move it would be copied.
  return std::move(w.bytes);
}

// The caller provides record_length_of_kind(kind) bytes and a buffer large enough, and suitably
// aligned, for the core record of that kind. Any object already there is overwritten without its
// destructor being run. An unknown kind returns -1 before the buffer or fields are touched.
int decode_table_record(int kind, const uint8_t* bytes, void* core_buffer, TableRecordFileFields* fields) {
  const int length = record_length_of_kind(kind);
  if (length == 0) return -1;
  ByteReader r(bytes, static_cast<size_t>(length));
  // Collected here so that fields may be null, and so that it is written only once the record has
  // been read.
  TableRecordFileFields local;
  switch (kind) {
    case kTableKindBlock: {
      // The record is constructed in the buffer before anything is read, here and in the cases
      // below; done after get_head, it could undo the values just stored.
      auto* b = new (core_buffer) CoreBlockRecord;
      get_head(r, b);
      local.definition_address = r.i32();
      // Steps over the filler word, so that the position ends at the record length as the
      // assertion below expects.
      r.i32();
      break;
    }
    case kTableKindLayer: {
      auto* b = new (core_buffer) CoreLayerRecord;
      get_head(r, b);
      b->colour = r.i16();
      b->linetypeIndex = r.i16();
      break;
    }
    case kTableKindTextStyle: {
      auto* b = new (core_buffer) CoreTextStyleRecord;
      get_head(r, b);
      b->fixedHeight = r.f64();
      b->widthFactor = r.f64();
      b->obliqueAngle = r.f64();
      b->generationFlags = r.u8();
      b->lastHeight = r.f64();
      r.text(b->fontName, sizeof b->fontName, kCoreFontNameSize);
      r.text(b->bigFontName, sizeof b->bigFontName, kCoreFontNameSize);
      break;
    }
    case kTableKindLinetype: {
      auto* b = new (core_buffer) CoreLinetypeRecord;
      get_head(r, b);
      r.text(b->description, sizeof b->description, kCoreDescriptionSize);
      b->alignment = r.u8();
      b->dashCount = r.u8();
      // The record holds at most twelve dashes; a larger count is cut to what is there.
      if (b->dashCount > kCoreMaxDashes) b->dashCount = kCoreMaxDashes;
      b->patternLength = r.f64();
      get_reals(r, b->dashLengths, kCoreMaxDashes);
      for (auto& e : b->elements) {
        e.styleIndex = r.i16();
        e.shapeNumber = r.i16();
        e.xOffset = r.f64();
        e.yOffset = r.f64();
        e.scale = r.f64();
        e.rotation = r.f64();
        e.flags = r.i16();
      }
      for (auto& c : b->textArea) c = static_cast<char>(r.u8());
      // The area is taken byte for byte, zeros included, so it may arrive without a final zero;
      // this one keeps a string that starts inside it from running past its end.
      b->textArea[sizeof b->textArea - 1] = 0;
      break;
    }
    case kTableKindView: {
      auto* b = new (core_buffer) CoreViewRecord;
      get_head(r, b);
      b->height = r.f64();
      get_reals(r, b->centre, 2);
      b->width = r.f64();
      get_reals(r, b->direction, 3);
      get_reals(r, b->target, 3);
      b->lensLength = r.f64();
      b->twist = r.f64();
      b->frontClip = r.f64();
      b->backClip = r.f64();
      b->viewMode = r.i16();
      break;
    }
    case kTableKindCoordinateSystem: {
      auto* b = new (core_buffer) CoreCoordSysRecord;
      get_head(r, b);
      get_reals(r, b->origin, 3);
      get_reals(r, b->xAxis, 3);
      get_reals(r, b->yAxis, 3);
      break;
    }
    case kTableKindViewportConfig: {
      auto* b = new (core_buffer) CoreViewportConfigRecord;
      get_head(r, b);
      b->height = r.f64();
      get_reals(r, b->centre, 2);
      b->aspect = r.f64();
      get_reals(r, b->direction, 3);
      get_reals(r, b->target, 3);
      get_reals(r, b->corners, 4);
      b->lensLength = r.f64();
      b->frontClip = r.f64();
      b->backClip = r.f64();
      b->twist = r.f64();
      b->viewMode = r.i16();
      for (auto& v : b->settings) v = r.i16();
      get_reals(r, b->reals, 7);
      break;
    }
    case kTableKindAppName: {
      auto* b = new (core_buffer) CoreAppNameRecord;
      get_head(r, b);
      break;
    }
    case kTableKindDimensionStyle: {
      auto* b = new (core_buffer) CoreDimStyleRecord;
      get_head(r, b);
      get_dimension_settings(r, &b->settings);
      break;
    }
    case kTableKindViewportEntity: {
      auto* b = new (core_buffer) CoreViewportEntryRecord;
      get_head(r, b);
      local.entity_position = r.i32();
      b->word = r.i16();
      b->entryIndex = r.i16();
      break;
    }
    default: return -1;
  }
  TR_ASSERT(r.ok && static_cast<int>(r.position()) == length);
  if (fields) *fields = local;
  return 0;
}

void make_default_table_record(int kind, int index, void* core_buffer) {
  TR_ASSERT(kind != kTableKindFontFile);
  // Points at the buffer before a record exists there. Each case therefore has to construct its
  // record before using head, or the constructor could reset a name or flag set earlier.
  auto* head = static_cast<CoreRecordHead*>(core_buffer);
  const bool standard = index == 0;
  switch (kind) {
    case kTableKindBlock: new (core_buffer) CoreBlockRecord; break;
    case kTableKindLayer: {
      auto* layer = new (core_buffer) CoreLayerRecord;
      layer->colour = 7;
      if (standard) copy_text_bounded(head->name, kLayerZeroName, sizeof head->name - 1);
      break;
    }
    case kTableKindTextStyle: {
      auto* style = new (core_buffer) CoreTextStyleRecord;
      style->widthFactor = 1.0;
      // Starts from the current text height of the drawing, so the result depends on the header
      // variables at the time of the call.
      style->lastHeight = g_text_height;
      copy_text_bounded(style->fontName, kFirstTextStyleFontFile, sizeof style->fontName - 1);
      if (standard) copy_text_bounded(head->name, kFirstTextStyleName, sizeof head->name - 1);
      break;
    }
    case kTableKindLinetype: {
      auto* linetype = new (core_buffer) CoreLinetypeRecord;
      linetype->alignment = 'A';
      const char* description =
          standard ? kContinuousLinetypeDescription : lookup_message(kSalvageLinetypeGroup, kSalvageLinetypeId);
      copy_text_bounded(linetype->description, description, sizeof linetype->description - 1);
      if (standard) copy_text_bounded(head->name, kContinuousLinetypeName, sizeof head->name - 1);
      break;
    }
    // A view, coordinate system or viewport configuration cannot be guessed: the slot is kept
    // as an erased record.
    case kTableKindView: new (core_buffer) CoreViewRecord; head->flags = kCoreRecordErased; break;
    case kTableKindCoordinateSystem: new (core_buffer) CoreCoordSysRecord; head->flags = kCoreRecordErased; break;
    case kTableKindViewportConfig:
      new (core_buffer) CoreViewportConfigRecord;
      head->flags = kCoreRecordErased;
      break;
    case kTableKindAppName:
      new (core_buffer) CoreAppNameRecord;
      if (standard) {
        copy_text_bounded(head->name, kProgramAppName, sizeof head->name - 1);
        head->flags = 0x40;
      }
      break;
    case kTableKindDimensionStyle: new (core_buffer) CoreDimStyleRecord; break;
    case kTableKindViewportEntity: new (core_buffer) CoreViewportEntryRecord; break;
    default: new (core_buffer) CoreRecordHead; break;
  }
  // The standard records keep their fixed names; every other one gets a new unique name (an
  // application name too, so that no live record is left without one).
  if (!head->name[0]) make_salvage_record_name(head->name, sizeof head->name);
}

namespace {
// The date and time of the first name made, and the names made since.
bool g_name_time_set = false;
DateTimeRecord g_name_time{};
// Keeps names made within the same second apart. It is never set back between names, only by
// reset_record_format_file_state.
int g_name_count = 0;
}  // namespace

// The twelve digits come from the time of the first name and stay the same afterwards; the ending
// _1, _2 and so on tells the names apart. The part before the count is 9 + 12 + 1 = 22 characters,
// so a buffer needs more than that, plus the terminator, for names to differ. A null or empty
// buffer uses up no number.
void make_salvage_record_name(char* out, size_t size) {
  if (!out || size == 0) return;
  if (!g_name_time_set) {
    day_ms_to_datetime(current_day_time(), &g_name_time);
    g_name_time_set = true;
  }
  ++g_name_count;
  const DateTimeRecord& t = g_name_time;
  format_text(out, size, "$SALVAGED%02d%02d%02d%02d%02d%02d_%d", t.year % 100, t.month, t.day, t.hour, t.minute,
              t.second, g_name_count);
}

// After a reset the next name takes a fresh time and the count starts again at _1.
void reset_record_format_file_state() {
  g_name_time_set = false;
  g_name_time = DateTimeRecord{};
  g_name_count = 0;
}
TR_REGISTER_STATE_RESET(reset_record_format_file_state, kResetRankProgram)

// ---- Header variables ----------------------------------------------------------------------

namespace {

// The header variables after the five remaining table locators and the handle words: every
// variable of the header section's third block that the core keeps, in its order. Values other
// than texts go as their value images (header_var_to_image); the texts follow them, each as a
// 16-bit length and its bytes, in the room the area has left (a text that does not fit whole is
// cut, so that every later text still has its length word).
bool is_text_variable(int index) { return kHeaderDescriptors[index].kind >= kHeaderKindText; }
// A descriptor without storage takes no bytes in the file. Writer and reader both go by this test,
// so giving a variable storage, or taking it away, changes the layout of the area.
bool is_carried_variable(int index) { return kHeaderDescriptors[index].storage != nullptr; }

// Ten bytes: three 16-bit words and a 32-bit offset. The table kind is not written, so a locator
// is known only by its slot order.
void put_locator(ByteWriter& w, const TableSectionDescriptor& d) {
  w.i16(d.record_size);
  w.i16(d.record_count);
  w.i16(0);
  w.i32(d.file_offset);
}

}  // namespace

// Fills an area of exactly kRecordHeaderVarArea bytes, whatever the texts hold. The first pass
// writes the values other than texts and counts the texts; the second writes the texts, whose
// lengths vary, into what is left.
void encode_header_variables(ByteWriter& out, const DrawingFileContext& context, const RecordHeaderExtras& extras) {
  // The writer may already hold the front of the header, so room is measured from here and not
  // from the start of its bytes.
  const size_t start = out.bytes.size();
  for (int i = 5; i < kTableSectionCount; ++i) put_locator(out, context.tables[i]);
  out.i16(extras.handles_enabled);
  out.raw(extras.handle_seed, 8);
  uint8_t image[kRecordHeaderVarArea];
  int texts = 0;
  for (int index = kHeaderBlock3First; index < kHeaderVarCount; ++index) {
    if (!is_carried_variable(index)) continue;
    if (is_text_variable(index)) {
      ++texts;
      continue;
    }
    const int32_t size = header_var_image_size(index);
    header_var_to_image(index, image);
    out.raw(image, static_cast<size_t>(size));
  }
  for (int index = kHeaderBlock3First; index < kHeaderVarCount; ++index) {
    if (!is_carried_variable(index) || !is_text_variable(index)) continue;
    // Taken down before the room is worked out, so that texts now counts only those still to come
    // after this one.
    --texts;
    const size_t used = out.bytes.size() - start;
    const size_t room = static_cast<size_t>(kRecordHeaderVarArea) - used;
    const size_t field = static_cast<size_t>(header_var_image_size(index));
    const char* text = static_cast<const char*>(kHeaderDescriptors[index].storage);
    size_t length = strnlen(text, field - 1);
    // Room for this length word and the length words of the texts after it.
    const size_t words = 2 * static_cast<size_t>(texts + 1);
    TR_ASSERT(room >= words);
    // The sizes are unsigned, so a plain subtraction would wrap to a huge limit if room were the
    // smaller.
    const size_t most = room > words ? room - words : 0;
    if (length > most) length = most;
    out.u16(static_cast<uint16_t>(length));
    out.raw(text, length);
  }
  const size_t used = out.bytes.size() - start;
  TR_ASSERT(used <= static_cast<size_t>(kRecordHeaderVarArea));
  if (used < static_cast<size_t>(kRecordHeaderVarArea)) out.zeros(static_cast<size_t>(kRecordHeaderVarArea) - used);
}

// Reads the area in the order encode_header_variables writes it. Values go straight into the
// storage of the header variables, so a failure part of the way, answered with -1, leaves the
// earlier ones already changed.
int decode_header_variables(ByteReader& in, DrawingFileContext* context, RecordHeaderExtras* extras) {
  const size_t start = in.position();
  for (int i = 5; i < kTableSectionCount; ++i) {
    TableSectionDescriptor& d = context->tables[i];
    in.i16();  // the stride is the kind's, whatever the file says
    d.record_count = in.i16();
    in.i16();
    d.file_offset = in.i32();
  }
  extras->handles_enabled = in.i16();
  for (auto& b : extras->handle_seed) b = in.u8();
  uint8_t image[kRecordHeaderVarArea];
  for (int index = kHeaderBlock3First; index < kHeaderVarCount && in.ok; ++index) {
    if (!is_carried_variable(index) || is_text_variable(index)) continue;
    const int32_t size = header_var_image_size(index);
    for (int32_t i = 0; i < size; ++i) image[i] = in.u8();
    // Applied only when the whole image arrived; otherwise the zeros of failed reads would replace
    // the variable.
    if (in.ok) header_var_from_image(index, image);
  }
  for (int index = kHeaderBlock3First; index < kHeaderVarCount && in.ok; ++index) {
    if (!is_carried_variable(index) || !is_text_variable(index)) continue;
    const size_t field = static_cast<size_t>(header_var_image_size(index));
    const size_t length = in.u16();
    // A length beyond the area is damage: the area ends there.
    if (!in.ok || in.position() - start + length > static_cast<size_t>(kRecordHeaderVarArea)) {
      in.ok = false;
      break;
    }
    char* text = static_cast<char*>(kHeaderDescriptors[index].storage);
    // Every stored byte is read, even those that do not fit, so the next length word is found. The
    // test kept == i ends the text at its first zero: for A, B, 0, C, kept stays at 2 while i goes
    // on to 3, so C is dropped and "AB" remains.
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t byte = in.u8();
      if (kept + 1 < field && byte != 0 && kept == i) text[kept++] = static_cast<char>(byte);
    }
    text[kept] = 0;
  }
  const size_t used = in.position() - start;
  // Passes over the padding, so the reader ends at the fixed end of the area.
  if (in.ok && used < static_cast<size_t>(kRecordHeaderVarArea)) in.skip(static_cast<size_t>(kRecordHeaderVarArea) - used);
  return in.ok ? 0 : -1;
}

// ---- Header section and table-locator section ------------------------------------------

std::vector<uint8_t> encode_header_section(const DrawingFileContext& context, const RecordHeaderExtras& extras,
                                           int version) {
  ByteWriter w;
  char text[kRecordVersionTextSize + 1];
  std::memcpy(text, kRecordVersionText, sizeof text);
  // Version 14 becomes '1' and '4'. Two digits are all there is room for, and the same two places
  // are read back by record_format_version_of.
  text[10] = static_cast<char>('0' + version / 10 % 10);
  text[11] = static_cast<char>('0' + version % 10);
  w.raw(text, kRecordVersionTextSize);
  // These five fields take 1 + 2 + 2 + 2 + 1 = 8 bytes. decode_header_section skips them without
  // looking at their values.
  w.u8(1);
  w.i16(kTableSectionCount);
  w.i16(0);
  w.i16(205);
  w.u8(0);
  w.u32(context.entities.start);
  w.u32(context.entities.second);
  w.u32(context.block_definitions.start);
  w.u32(context.block_definitions.second);
  w.u32(context.extra_entities.start);
  w.u32(context.extra_entities.second);
  // Only the first five tables have their locators here; encode_header_variables writes the rest
  // at the start of its area.
  for (int i = 0; i < 5; ++i) put_locator(w, context.tables[i]);
  TR_ASSERT(w.bytes.size() == static_cast<size_t>(kRecordHeaderVarOffset));
  encode_header_variables(w, context, extras);
  if (version > kLastVersionWithoutChecks) {
    // Covers every byte written so far, the version text included, so it has to be computed before
    // the check value and sentinel are added.
    w.u16(record_check_value(w.bytes.data(), w.bytes.size()));
    w.raw(kHeaderSentinel, kSentinelBytes);
  } else {
    // Versions without checks keep the same number of bytes as zeros, so the header has one size
    // in all versions.
    w.zeros(2 + kSentinelBytes);
  }
  TR_ASSERT(w.bytes.size() == static_cast<size_t>(kRecordHeaderSize));
  return std::move(w.bytes);
}

// The size is tested first because the later tests read at fixed places. Version, check value and
// sentinel follow, and until they pass neither context nor extras is changed.
int decode_header_section(const uint8_t* bytes, size_t size, DrawingFileContext* context, RecordHeaderExtras* extras) {
  if (size < static_cast<size_t>(kRecordHeaderSize)) return kHeaderShort;
  const int version = record_format_version_of(bytes);
  if (version < 0) return kHeaderNotRecordFormat;
  if (version > kLastRecordFormatVersion || version < kFirstRecordFormatVersion) return kHeaderBadVersion;
  const size_t checked = static_cast<size_t>(kRecordHeaderSize) - 2 - kSentinelBytes;
  if (version > kLastVersionWithoutChecks) {
    const uint16_t stored = static_cast<uint16_t>(bytes[checked] | (bytes[checked + 1] << 8));
    if (stored != record_check_value(bytes, checked)) return kHeaderCheckMismatch;
    if (std::memcmp(bytes + checked + 2, kHeaderSentinel, kSentinelBytes) != 0) return kHeaderBadSentinel;
  }
  // The reader ends before the check value, so damaged variables cannot be read from the check
  // value or the sentinel.
  ByteReader r(bytes, checked);
  r.skip(kRecordVersionTextSize + 1 + 6 + 1);
  context->version = version;
  context->entities.start = r.u32();
  context->entities.second = r.u32();
  context->block_definitions.start = r.u32();
  context->block_definitions.second = r.u32();
  context->extra_entities.start = r.u32();
  context->extra_entities.second = r.u32();
  for (int i = 0; i < 5; ++i) {
    TableSectionDescriptor& d = context->tables[i];
    r.i16();
    d.record_count = r.i16();
    r.i16();
    d.file_offset = r.i32();
  }
  // Damage inside the variables is reported with the same code as a header that is too small. By
  // now context, and perhaps extras and some header variables, have already been filled.
  if (decode_header_variables(r, context, extras) != 0) return kHeaderShort;
  const int check = version > kLastVersionWithoutChecks ? 2 : 0;
  // The strides stored in the file were skipped; they are worked out from the kind and version
  // instead. A layer takes 258 bytes with check values and 256 without.
  for (TableSectionDescriptor& d : context->tables)
    d.record_size = static_cast<int16_t>(record_length_of_kind(d.table_kind) + check);
  return 0;
}

// Holds the section offsets, handle words and table locators a second time, apart from the header.
// Each table takes ten bytes here as well, but with its kind in front, so an entry can be
// recognised without relying on slot order.
std::vector<uint8_t> encode_table_locator_body(const DrawingFileContext& context, const RecordHeaderExtras& extras,
                                               uint32_t section_start) {
  ByteWriter w;
  w.i16(16);
  w.i16(kTableLocatorBodySize);
  w.u32(context.entities.start);
  w.u32(context.entities.second);
  w.u32(context.block_definitions.start);
  w.u32(context.extra_entities.start);
  w.i16(extras.handles_enabled);
  w.raw(extras.handle_seed, 8);
  w.i16(kTableSectionCount);
  for (const TableSectionDescriptor& d : context.tables) {
    w.i16(d.table_kind);
    w.i16(d.record_size);
    w.i16(d.record_count);
    w.i32(d.file_offset);
  }
  w.u32(section_start);
  // Covers the whole body before it, section_start included, so it must stay the last field. The
  // body size asserted below counts these two bytes.
  w.u16(record_check_value(w.bytes.data(), w.bytes.size()));
  TR_ASSERT(w.bytes.size() == static_cast<size_t>(kTableLocatorBodySize));
  return std::move(w.bytes);
}

}  // namespace tracery
