#include "files/table_record_file.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/base_services.h"
#include "core/event_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "foundation/text_utils.h"

namespace tracery {

namespace {

constexpr int kTableRecordGroup = 310;
constexpr int kTransferFailedId = 20;
// A stride above this is not a record of any table: refused before anything is read.
constexpr int kMaxStride = 4096;

// The record lengths at the written version (index = kind); kind 4 comes from the section.
constexpr int kRecordLength[kTypedTableKinds + 1] = {0, 43, 39, 196, 0, 189, 151, 107, 251, 35, 322, 41};

int text_file_size(int capacity) { return (capacity - 1) / 8 + 1; }

// Cuts a text of UTF-8 at most max bytes long without splitting a character.
size_t fitted_length(const char* text, size_t max) {
  size_t length = std::strlen(text);
  if (length <= max) return length;
  length = max;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

// Takes fields from the bytes of one record; the first field that the bytes cannot fill gives
// the failure code and every later field is left alone.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size, int version) : data_(data), size_(size), version_(version) {}
  int version() const { return version_; }
  int failed() const { return failed_; }
  size_t remaining() const { return size_ - at_; }

  void u8(uint8_t& value, int code) {
    if (take(1, code)) value = data_[at_ - 1];
  }
  void i16(int16_t& value, int code) {
    if (take(2, code)) value = static_cast<int16_t>(data_[at_ - 2] | (data_[at_ - 1] << 8));
  }
  void i32(int32_t& value, int code) {
    if (!take(4, code)) return;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[at_ - 4 + i];
    value = static_cast<int32_t>(v);
  }
  void f64(double& value, int code) {
    if (!take(8, code)) return;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | data_[at_ - 8 + i];
    std::memcpy(&value, &v, sizeof value);
  }
  // k + 1 bytes; from version 17 on the first of them names the field's code page.
  void text(char* out, int capacity, int /*mode*/, int code) {
    const int size = text_file_size(capacity);
    if (!take(static_cast<size_t>(size), code)) return;
    const uint8_t* bytes = data_ + at_ - size;
    int length = size;
    if (version_ >= 17) {
      ++bytes;
      --length;
    }
    std::memcpy(out, bytes, static_cast<size_t>(length));
    out[length] = '\0';
    // The stored field's last byte is always taken as its end.
    if (version_ < 17) out[size - 1] = '\0';
  }

 private:
  bool take(size_t n, int code) {
    if (failed_) return false;
    if (size_ - at_ < n) {
      failed_ = code;
      return false;
    }
    at_ += n;
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int version_;
  int failed_ = 0;
};

// Gathers the fields of one record as the file holds them (the written version).
class FieldWriter {
 public:
  int version() const { return kTypedWriteVersion; }
  std::vector<uint8_t> bytes;

  void u8(const uint8_t& value, int) { bytes.push_back(value); }
  void i16(const int16_t& value, int) {
    const auto v = static_cast<uint16_t>(value);
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void i32(const int32_t& value, int) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f64(const double& value, int) {
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof v);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void text(const char* text, int capacity, int mode, int) {
    const int size = text_file_size(capacity);
    std::vector<char> escaped;
    const char* source = text;
    if (mode == 1) {
      escaped.assign(static_cast<size_t>(capacity) + 1, '\0');
      text_to_escaped_form(escaped.data(), escaped.size(), text);
      source = escaped.data();
    }
    const size_t length = fitted_length(source, static_cast<size_t>(size - 1));
    const size_t start = bytes.size();
    bytes.resize(start + static_cast<size_t>(size), 0);
    std::memcpy(bytes.data() + start, source, length);
  }
};

// ---- The fields of each kind, one description for both directions ------------------------
// C is FieldReader (R = TypedXxxRecord) or FieldWriter (R = const TypedXxxRecord).

template <class C, class R>
void head_fields(C& c, R& r) {
  c.u8(r.flags, 4);
  c.text(r.name, kTypedNameCapacity, 0, 5);
  if (c.version() >= 15) c.i16(r.owner_reference, 7);
}

template <class C, class R>
void block_fields(C& c, R& r) {
  c.i32(r.definition_start, 8);
  c.i32(r.reference_definition_start, 8);
}

template <class C, class R>
void layer_fields(C& c, R& r) {
  c.i16(r.colour, 9);
  c.i16(r.linetype, 9);
}

template <class C, class R>
void text_style_fields(C& c, R& r, bool big_font) {
  c.f64(r.fixed_height, 10);
  c.f64(r.width_factor, 10);
  c.f64(r.oblique_angle, 10);
  c.u8(r.generation_flags, 10);
  c.f64(r.last_height, 10);
  c.text(r.font_file, kTypedFontNameCapacity, 2, 10);
  if (big_font) c.text(r.big_font_file, kTypedFontNameCapacity, 2, 6);
}

template <class C, class R>
void linetype_fields(C& c, R& r) {
  c.text(r.description, kTypedDescriptionCapacity, 1, 11);
  c.u8(r.alignment, 12);
  c.u8(r.dash_count, 12);
  c.f64(r.pattern_length, 12);
  for (auto& dash : r.dashes) c.f64(dash, 12);
}

// Up to the viewport word; the 3D fields follow from version 12 on.
template <class C, class R>
void view_fields(C& c, R& r) {
  c.f64(r.height, 13);
  for (auto& v : r.centre) c.f64(v, 13);
  c.f64(r.width, 13);
  for (auto& v : r.direction) c.f64(v, 13);
  c.i16(r.viewport_word, 13);
  if (c.version() < 12) return;
  for (auto& v : r.target) c.f64(v, 14);
  c.f64(r.lens_length, 14);
  c.f64(r.front_clip, 14);
  c.f64(r.back_clip, 14);
  c.f64(r.twist, 14);
  c.i16(r.view_mode, 14);
}

template <class C, class R>
void coordsys_fields(C& c, R& r) {
  for (auto& v : r.origin) c.f64(v, 15);
  for (auto& v : r.x_axis) c.f64(v, 15);
  for (auto& v : r.y_axis) c.f64(v, 15);
}

template <class C, class R>
void viewport_config_fields(C& c, R& r) {
  for (auto& v : r.corners) c.f64(v, 16);
  for (auto& v : r.values) c.f64(v, 16);
  for (auto& v : r.settings) c.i16(v, 16);
  for (auto& v : r.more_values) c.f64(v, 16);
}

template <class C, class R>
void dim_style_fields(C& c, R& r) {
  for (auto& v : r.reals) c.f64(v, 17);
  for (auto& v : r.bytes) c.u8(v, 17);
  for (auto& t : r.short_texts) c.text(t, kTypedShortTextCapacity, 1, 17);
  for (auto& t : r.long_texts) c.text(t, kTypedLongTextCapacity, 0, 17);
  for (auto& v : r.words) c.i16(v, 17);
  for (auto& v : r.more_reals) c.f64(v, 17);
}

template <class C, class R>
void viewport_entry_fields(C& c, R& r) {
  c.i32(r.value, 18);
  c.i16(r.word, 18);
}

// The kind's fields after the head; big_font only matters for text styles.
template <class C, class Head>
void kind_fields(C& c, int kind, Head* record, bool big_font) {
  using Block = std::conditional_t<std::is_const_v<Head>, const TypedBlockRecord, TypedBlockRecord>;
  using Layer = std::conditional_t<std::is_const_v<Head>, const TypedLayerRecord, TypedLayerRecord>;
  using Style = std::conditional_t<std::is_const_v<Head>, const TypedTextStyleRecord, TypedTextStyleRecord>;
  using Linetype = std::conditional_t<std::is_const_v<Head>, const TypedLinetypeRecord, TypedLinetypeRecord>;
  using View = std::conditional_t<std::is_const_v<Head>, const TypedViewRecord, TypedViewRecord>;
  using CoordSys = std::conditional_t<std::is_const_v<Head>, const TypedCoordSysRecord, TypedCoordSysRecord>;
  using Config =
      std::conditional_t<std::is_const_v<Head>, const TypedViewportConfigRecord, TypedViewportConfigRecord>;
  using DimStyle = std::conditional_t<std::is_const_v<Head>, const TypedDimStyleRecord, TypedDimStyleRecord>;
  using Entry =
      std::conditional_t<std::is_const_v<Head>, const TypedViewportEntryRecord, TypedViewportEntryRecord>;
  switch (kind) {
    case 1: block_fields(c, *static_cast<Block*>(record)); break;
    case 2: layer_fields(c, *static_cast<Layer*>(record)); break;
    case 3: text_style_fields(c, *static_cast<Style*>(record), big_font); break;
    case 5: linetype_fields(c, *static_cast<Linetype*>(record)); break;
    case 6: view_fields(c, *static_cast<View*>(record)); break;
    case 7: coordsys_fields(c, *static_cast<CoordSys*>(record)); break;
    case 8: viewport_config_fields(c, *static_cast<Config*>(record)); break;
    case 9: break;
    case 10: dim_style_fields(c, *static_cast<DimStyle*>(record)); break;
    case 11: viewport_entry_fields(c, *static_cast<Entry*>(record)); break;
    default: break;
  }
}

// The kind's record, as a head, over the caller's buffer.
TypedRecordHead* head_of(void* record) { return static_cast<TypedRecordHead*>(record); }

// ---- Little-endian fields of a memory image ------------------------------------------------

int16_t image_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t image_i32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
double image_f64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  double d = 0.0;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
void image_text(char* out, const uint8_t* p, int size) {
  std::memcpy(out, p, static_cast<size_t>(size));
  out[size - 1] = '\0';
}

// The length of a memory-image record of a kind; 0 for kinds that file form lacks.
int old_image_length(int kind) {
  switch (kind) {
    case 1: return 40;
    case 2: return 38;
    case 3: return 208;
    case 5: return 192;
    case 6: return 104;
    default: return 0;
  }
}

void view_3d_defaults(TypedViewRecord& r) {
  r.target[0] = r.target[1] = r.target[2] = 0.0;
  r.lens_length = 1.0;
  r.front_clip = r.back_clip = r.twist = 0.0;
  r.view_mode = 0;
}

// A record of version 10 or below from its image; 1, or the negated failure code.
int decode_old_image(int kind, const uint8_t* p, void* record) {
  TypedRecordHead* head = head_of(record);
  head->flags = p[0];
  image_text(head->name, p + 1, 32);
  head->owner_reference = -1;
  switch (kind) {
    case 1: {
      auto& r = *static_cast<TypedBlockRecord*>(record);
      r.definition_start = image_i32(p + 36);
      r.reference_definition_start = 0;
      break;
    }
    case 2: {
      auto& r = *static_cast<TypedLayerRecord*>(record);
      r.colour = image_i16(p + 34);
      r.linetype = image_i16(p + 36);
      break;
    }
    case 3: {
      auto& r = *static_cast<TypedTextStyleRecord*>(record);
      r.fixed_height = image_f64(p + 40);
      r.width_factor = image_f64(p + 48);
      r.oblique_angle = image_f64(p + 56);
      r.generation_flags = p[64];
      r.last_height = image_f64(p + 72);
      image_text(r.font_file, p + 80, 64);
      image_text(r.big_font_file, p + 144, 64);
      break;
    }
    case 5: {
      auto& r = *static_cast<TypedLinetypeRecord*>(record);
      image_text(r.description, p + 33, 48);
      r.alignment = p[81];
      r.dash_count = p[82];
      r.pattern_length = image_f64(p + 88);
      for (int i = 0; i < 12; ++i) r.dashes[i] = image_f64(p + 96 + 8 * i);
      break;
    }
    case 6: {
      auto& r = *static_cast<TypedViewRecord*>(record);
      r.height = image_f64(p + 40);
      r.centre[0] = image_f64(p + 48);
      r.centre[1] = image_f64(p + 56);
      r.width = image_f64(p + 64);
      for (int i = 0; i < 3; ++i) r.direction[i] = image_f64(p + 72 + 8 * i);
      r.viewport_word = image_i16(p + 96);
      view_3d_defaults(r);
      break;
    }
    default: return typed_record_failure(3);
  }
  return 1;
}

bool descriptor_usable(const TypedRecordTable* table) {
  return table && table->stream && table->kind >= 1 && table->kind <= kTypedTableKinds && table->stride > 0 &&
         table->stride <= kMaxStride && table->base_offset >= 0;
}

// Reads n bytes at the offset into out; the number read.
size_t read_at(Stream* stream, long long offset, uint8_t* out, size_t n) {
  if (stream_seek(stream, offset, 0) != 0) return 0;
  return read_records(out, 1, n, stream);
}

// Keeps the stream's position across one table access.
class PositionKeeper {
 public:
  explicit PositionKeeper(Stream* stream) : stream_(stream), position_(stream_tell(stream)) {}
  ~PositionKeeper() {
    if (position_ >= 0) stream_seek(stream_, position_, 0);
  }

 private:
  Stream* stream_;
  long long position_;
};

}  // namespace

int typed_record_length(int kind) { return kind >= 1 && kind <= kTypedTableKinds ? kRecordLength[kind] : 0; }

long long typed_record_offset(const TypedRecordTable* table, int index) {
  return static_cast<long long>(table->base_offset) + static_cast<long long>(index) * table->stride;
}

int typed_record_failure(int code) {
  const char* format = lookup_message(kTableRecordGroup, kTransferFailedId);
  if (format_has_one_conversion(format, 'd')) {
    print_formatted(format, code);
    print_message("\n");
  } else {
    print_message("%s %d\n", format, code);
  }
  return -code;
}

int read_typed_record(TypedRecordTable* table, int index, void* record) {
  if (!descriptor_usable(table) || !record) {
    TR_ASSERT(descriptor_usable(table) && record);
    return typed_record_failure(1);
  }
  if (index >= table->count) return 0;
  if (index < 0) return typed_record_failure(1);
  PositionKeeper keep(table->stream);
  const long long offset = typed_record_offset(table, index);
  if (table->kind == 4) {
    if (table->record_size <= 0) return typed_record_failure(2);
    std::vector<uint8_t> raw(static_cast<size_t>(table->record_size));
    if (read_at(table->stream, offset, raw.data(), raw.size()) != raw.size()) return typed_record_failure(2);
    std::memcpy(record, raw.data(), raw.size());
    return 1;
  }
  if (table->converting) {
    TR_ASSERT(table->version <= 10 && table->stride <= kOldImageMaxSize);
    const int length = old_image_length(table->kind);
    TR_ASSERT(length > 0);
    uint8_t image[kOldImageMaxSize] = {};
    const size_t want = static_cast<size_t>(table->stride < kOldImageMaxSize ? table->stride : kOldImageMaxSize);
    if (length == 0 || static_cast<int>(want) < length || read_at(table->stream, offset, image, want) != want)
      return typed_record_failure(3);
    return decode_old_image(table->kind, image, record);
  }
  // The record's bytes without their check value; a section may hold longer records than this
  // program knows, whose further bytes are passed over.
  const size_t length = static_cast<size_t>(table->stride > 2 ? table->stride - 2 : 0);
  std::vector<uint8_t> bytes(length);
  const size_t got = length ? read_at(table->stream, offset, bytes.data(), length) : 0;
  // Work on a copy, so that a record that cannot be read leaves the caller's buffer as it was.
  const size_t record_bytes = [&] {
    switch (table->kind) {
      case 1: return sizeof(TypedBlockRecord);
      case 2: return sizeof(TypedLayerRecord);
      case 3: return sizeof(TypedTextStyleRecord);
      case 5: return sizeof(TypedLinetypeRecord);
      case 6: return sizeof(TypedViewRecord);
      case 7: return sizeof(TypedCoordSysRecord);
      case 8: return sizeof(TypedViewportConfigRecord);
      case 9: return sizeof(TypedAppNameRecord);
      case 10: return sizeof(TypedDimStyleRecord);
      default: return sizeof(TypedViewportEntryRecord);
    }
  }();
  std::vector<uint8_t> copy(record_bytes);
  std::memcpy(copy.data(), record, record_bytes);
  void* work = copy.data();
  FieldReader reader(bytes.data(), got, table->version);
  head_fields(reader, *head_of(work));
  if (table->version < 15) head_of(work)->owner_reference = -1;
  // A text-style section whose records are shorter by a font name's field lacks the second font.
  const bool big_font = table->stride - 2 > kRecordLength[3] - 64;
  if (table->kind == 3 && !big_font) static_cast<TypedTextStyleRecord*>(work)->big_font_file[0] = '\0';
  kind_fields(reader, table->kind, head_of(work), big_font);
  if (reader.failed()) return typed_record_failure(reader.failed());
  if (table->kind == 6 && table->version < 12) view_3d_defaults(*static_cast<TypedViewRecord*>(work));
  if (table->kind == 8) {
    for (double& corner : static_cast<TypedViewportConfigRecord*>(work)->corners) {
      // A value that is not a number is taken as the lower bound.
      if (!(corner >= 0.0)) corner = 0.0;
      if (corner > 1.0) corner = 1.0;
    }
  }
  std::memcpy(record, work, record_bytes);
  return 1;
}

int write_text_field(Stream* stream, const char* text, int capacity, int mode) {
  const int k = (capacity - 1) / 8;
  TR_ASSERT(capacity == 8 * k + 1 && capacity >= k + 1);
  FieldWriter writer;
  writer.text(text ? text : "", capacity, mode, 0);
  return write_records(writer.bytes.data(), 1, writer.bytes.size(), stream) == writer.bytes.size() ? 1 : 0;
}

int write_typed_record(TypedRecordTable* table, int index, const void* record) {
  if (!descriptor_usable(table) || !record) {
    TR_ASSERT(descriptor_usable(table) && record);
    return typed_record_failure(19);
  }
  TR_ASSERT(table->version == kTypedWriteVersion);
  if (index < 0) return typed_record_failure(19);
  const int kind = table->kind;
  const int length = kind == 4 ? table->record_size : kRecordLength[kind];
  const int check_size = kind == 4 ? 0 : 2;
  if (length <= 0 || table->stride < length + check_size) {
    TR_ASSERT(table->stride >= length + check_size);
    return typed_record_failure(kind == 4 ? 22 : 23);
  }
  PositionKeeper keep(table->stream);
  if (index >= table->count) {
    TR_ASSERT(!(kind == 11 && table->count == 0 && index > 0));
    const int old_count = table->count < 0 ? 0 : table->count;
    if (index + 1 > 0x7FFF) return typed_record_failure(20);
    // Erased fillers for the indices between the old end and the new record.
    std::vector<uint8_t> filler(static_cast<size_t>(table->stride), 0);
    filler[0] = kTypedErased;
    if (stream_seek(table->stream, typed_record_offset(table, old_count), 0) != 0) return typed_record_failure(20);
    for (int i = old_count; i < index; ++i)
      if (write_records(filler.data(), 1, filler.size(), table->stream) != filler.size())
        return typed_record_failure(20);
    table->count = static_cast<int16_t>(index + 1);
  }
  if (stream_seek(table->stream, typed_record_offset(table, index), 0) != 0) return typed_record_failure(23);
  if (kind == 4) {
    if (write_records(record, 1, static_cast<size_t>(length), table->stream) != static_cast<size_t>(length))
      return typed_record_failure(22);
    return 0;
  }
  FieldWriter head;
  head_fields(head, *static_cast<const TypedRecordHead*>(record));
  if (write_records(head.bytes.data(), 1, head.bytes.size(), table->stream) != head.bytes.size())
    return typed_record_failure(23);
  static constexpr int kWriteCodes[kTypedTableKinds + 1] = {0, 24, 25, 26, 22, 27, 29, 30, 31, 0, 32, 33};
  FieldWriter fields;
  kind_fields(fields, kind, static_cast<const TypedRecordHead*>(record), true);
  if (!fields.bytes.empty() &&
      write_records(fields.bytes.data(), 1, fields.bytes.size(), table->stream) != fields.bytes.size())
    return typed_record_failure(kWriteCodes[kind]);
  TR_ASSERT(static_cast<int>(head.bytes.size() + fields.bytes.size()) == length);
  // The check value's place, filled in by store_typed_record_check; the rest of a longer stride
  // is zero.
  std::vector<uint8_t> tail(static_cast<size_t>(table->stride - length), 0);
  if (write_records(tail.data(), 1, tail.size(), table->stream) != tail.size()) return typed_record_failure(34);
  return 0;
}

int read_typed_record_head(TypedRecordTable* table, int index, TypedRecordHead* head) {
  if (!descriptor_usable(table) || !head || table->kind == 4) {
    TR_ASSERT(descriptor_usable(table) && head && table->kind != 4);
    return typed_record_failure(36);
  }
  if (index >= table->count) return 0;
  if (index < 0) return typed_record_failure(36);
  PositionKeeper keep(table->stream);
  const long long offset = typed_record_offset(table, index);
  if (table->converting) {
    uint8_t image[33];
    if (read_at(table->stream, offset, image, sizeof image) != sizeof image) return typed_record_failure(37);
    head->flags = image[0];
    image_text(head->name, image + 1, 32);
    head->owner_reference = -1;
    return 1;
  }
  uint8_t bytes[1 + 32 + 2] = {};
  const size_t want = table->version >= 15 ? sizeof bytes : 33;
  const size_t got = read_at(table->stream, offset, bytes, want);
  TypedRecordHead work = *head;
  FieldReader reader(bytes, got, table->version);
  head_fields(reader, work);
  if (reader.failed()) {
    // The codes of the head read: flag byte, plain name, owner reference, tagged name.
    const int code = reader.failed() == 4 ? 38 : reader.failed() == 7 ? 40 : table->version >= 17 ? 41 : 39;
    return typed_record_failure(code);
  }
  if (table->version < 15) work.owner_reference = -1;
  *head = work;
  return 1;
}

int find_typed_record(TypedRecordTable* table, const char* name, void* record) {
  if (!descriptor_usable(table) || !name || table->kind == 4) return -1;
  TypedRecordHead head;
  for (int i = 0; i < table->count; ++i) {
    if (read_typed_record_head(table, i, &head) != 1) return -1;
    if (head.flags & kTypedErased) continue;
    if (compare_nocase(head.name, name) != 0) continue;
    return read_typed_record(table, i, record) == 1 ? i : -1;
  }
  return -1;
}

int set_typed_record_flags(TypedRecordTable* table, int index, int and_mask, int or_mask) {
  if (!descriptor_usable(table) || index < 0 || index >= table->count) {
    TR_ASSERT(descriptor_usable(table) && index >= 0 && index < table->count);
    return typed_record_failure(35);
  }
  PositionKeeper keep(table->stream);
  const long long offset = typed_record_offset(table, index);
  uint8_t flags = 0;
  if (read_at(table->stream, offset, &flags, 1) != 1) return typed_record_failure(35);
  flags = static_cast<uint8_t>((flags & and_mask) | or_mask);
  if (stream_seek(table->stream, offset, 0) != 0 || write_records(&flags, 1, 1, table->stream) != 1)
    return typed_record_failure(35);
  return 0;
}

int erase_typed_record(TypedRecordTable* table, int index) { return set_typed_record_flags(table, index, 0xFF, 0x80); }

int mark_typed_record_used(TypedRecordTable* table, int index) {
  return set_typed_record_flags(table, index, 0xFF, 0x40);
}

namespace {

// The check value of the record's bytes: (high << 8) | low, or -1 when they cannot be read.
int record_check_value(TypedRecordTable* table, int index, int length) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (read_at(table->stream, typed_record_offset(table, index), bytes.data(), bytes.size()) != bytes.size())
    return -1;
  return crc16_continue(crc16_start_value(), bytes.data(), bytes.size());
}

int checked_length(const TypedRecordTable* table) {
  if (!descriptor_usable(table) || table->kind == 4) return 0;
  return table->stride - 2;
}

}  // namespace

int store_typed_record_check(TypedRecordTable* table, int index) {
  const int length = checked_length(table);
  if (length <= 0 || index < 0 || index >= table->count) return typed_record_failure(34);
  PositionKeeper keep(table->stream);
  const int value = record_check_value(table, index, length);
  if (value < 0) return typed_record_failure(34);
  const uint8_t stored[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  if (stream_seek(table->stream, typed_record_offset(table, index) + length, 0) != 0 ||
      write_records(stored, 1, 2, table->stream) != 2)
    return typed_record_failure(34);
  return 0;
}

int verify_typed_record_check(TypedRecordTable* table, int index) {
  const int length = checked_length(table);
  if (length <= 0 || index < 0 || index >= table->count) return -1;
  PositionKeeper keep(table->stream);
  const int value = record_check_value(table, index, length);
  uint8_t stored[2] = {};
  if (value < 0 || read_records(stored, 1, 2, table->stream) != 2) return -1;
  return (stored[0] | (stored[1] << 8)) == value ? 0 : 1;
}

}  // namespace tracery
