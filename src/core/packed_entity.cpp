#include "core/packed_entity.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bridge/ext_data_items.h"
#include "core/entity_item_lists.h"
#include "core/entity_type_table.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"

namespace tracery {

EntityExtDataCodec g_entity_ext_data_codec{encode_entity_ext_data, decode_entity_ext_data};
uint8_t* g_pack_buffer = nullptr;
size_t g_pack_capacity = 0;
size_t g_pack_used = 0;
uint32_t g_pack_length = 0;
uint32_t g_pack_read_length = 0;
int16_t g_pack_abs_type = 0;
uint8_t g_pack_ext_flags = 0;
uint8_t g_pack_ext_bytes[kMaxEntityExtDataBytes];
int g_pack_ext_count = 0;
int16_t g_entity_link_base = 0;
int16_t g_entity_recovery = 0;
int16_t g_entity_load_error = 0;
char g_pack_recovery_message[160] = {};
int16_t g_entity_check_values = 1;
long g_pack_text_allocations = 0;

namespace {

constexpr uint8_t kFlagColour = 0x01;
constexpr uint8_t kFlagLinetype = 0x02;
constexpr uint8_t kFlagElevation = 0x04;
constexpr uint8_t kFlagThickness = 0x08;
constexpr uint8_t kFlagLinkWords = 0x10;
constexpr uint8_t kFlagHandle = 0x20;
constexpr uint8_t kFlagExtended = 0x40;
constexpr uint8_t kFlagFollow = 0x80;
constexpr uint8_t kExtHasData = 0x02;
constexpr uint8_t kExtSheetSpace = 0x04;
constexpr uint8_t kExtInvisible = 0x08;
constexpr uint16_t kFaceRecordBit = 1u << 14;
// The largest single item: three doubles.
constexpr size_t kLargestFixedItem = 24;
// Room for the items of the longest list, texts aside.
constexpr size_t kMaxFixedItemBytes = kMaxEntityItems * kLargestFixedItem;
constexpr int kMessageGroup = 168;

int abs_type(int16_t type) { return type < 0 ? -type : type; }
// Type sets as bit masks over the absolute types 0..26 (a test is one shift and one and).
constexpr uint32_t type_bit(int type) { return 1u << type; }
constexpr uint32_t kWorldPointsTypes =
    type_bit(kCoreLine) | type_bit(kCorePoint) | type_bit(kCoreFace3d) | type_bit(kCoreOldLine);
constexpr uint32_t kTextLikeTypes = type_bit(kCoreText) | type_bit(kCoreAttributeDefinition) | type_bit(kCoreAttribute);
bool world_points_type(int type) { return (kWorldPointsTypes >> (type & 31)) & 1; }
bool text_like(int type) { return (kTextLikeTypes >> (type & 31)) & 1; }
bool is_face_record(const EntityRecord& e) {
  return abs_type(e.type) == kCoreVertex && (e.vertex_flags & 0xc0) == 0x80;
}
bool is_zero(double v) { return v == 0.0; }  // -0.0 compares equal: the sign is ignored

// ---- Writing into the pack buffer ----------------------------------------------------------

bool ensure_pack_capacity(size_t n) {
  if (n <= g_pack_capacity) return true;
  size_t capacity = g_pack_capacity ? g_pack_capacity : 64;
  while (capacity < n) capacity *= 2;
  auto* grown = static_cast<uint8_t*>(mem_realloc(g_pack_buffer, capacity));
  if (!grown) return false;
  g_pack_buffer = grown;
  g_pack_capacity = capacity;
  return true;
}

// Little-endian stores through a cursor; on a little-endian host a value is copied whole.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;
template <typename T>
inline void put_le(uint8_t*& p, T v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  }
  p += sizeof v;
}
inline void put_u8(uint8_t*& p, unsigned v) { *p++ = static_cast<uint8_t>(v); }
inline void put_u16(uint8_t*& p, unsigned v) { put_le<uint16_t>(p, static_cast<uint16_t>(v)); }
inline void put_u32(uint8_t*& p, uint32_t v) { put_le<uint32_t>(p, v); }
inline void put_double(uint8_t*& p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  put_le<uint64_t>(p, bits);
}
inline void put_u16(size_t& at, unsigned v) {
  uint8_t* p = g_pack_buffer + at;
  put_u16(p, v);
  at += 2;
}
inline void put_u8(size_t& at, unsigned v) { g_pack_buffer[at++] = static_cast<uint8_t>(v); }
inline void put_u32(size_t& at, uint32_t v) {
  uint8_t* p = g_pack_buffer + at;
  put_u32(p, v);
  at += 4;
}

template <typename T>
inline T get_le(const uint8_t* p) {
  T v;
  if constexpr (kLittleEndianHost) {
    std::memcpy(&v, p, sizeof v);
  } else {
    uint64_t x = 0;
    for (size_t i = 0; i < sizeof v; ++i) x |= uint64_t{p[i]} << (8 * i);
    v = static_cast<T>(x);
  }
  return v;
}

// ---- Bounded reading ----------------------------------------------------------------------

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
  unsigned u8() { return *p++; }
  unsigned u16() {
    const unsigned v = get_le<uint16_t>(p);
    p += 2;
    return v;
  }
  uint32_t u32() {
    const uint32_t v = get_le<uint32_t>(p);
    p += 4;
    return v;
  }
  double f64() {
    const uint64_t bits = get_le<uint64_t>(p);
    p += 8;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
};

unsigned get_u16(const uint8_t* b) { return get_le<uint16_t>(b); }
uint32_t get_u32(const uint8_t* b) { return get_le<uint32_t>(b); }

// ---- Items ----------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool item_has_value(EntityRecord& e, const EntityItem& item) {
  switch (item.op) {
    case kOpPoint2d: {
      const Point3& p = entity_point_field(e, item.field);
      return !is_zero(p.x) || !is_zero(p.y);
    }
    case kOpDistance: case kOpAngle: case kOpDistance2: case kOpAngle2: case kOpAngle3:
      return !is_zero(entity_double_field(e, item.field));
    case kOpInt16: return entity_int16_field(e, item.field) != 0;
    case kOpByte: case kOpByteIndex: return (entity_int16_field(e, item.field) & 0xff) != 0;
    case kOpText: {
      const char* t = entity_text_field(e, item.field);
      return t && *t;
    }
    case kOpFactor: case kOpScale: return entity_double_field(e, item.field) != 1.0;
    case kOpInt32: return entity_int32_field(e, item.field) != 0;
    case kOpCompanion: case kOpCompanion2:
      return entity_companion_value(e, item.field) != entity_companion_fallback(e, item.field);
    case kOpDirection: {
      const Vector3& v = entity_direction_field(e, item.field);
      return !(v.x == 0.0 && v.y == 0.0 && v.z == 1.0);
    }
    case kOpPoint3d: return true;
    case kOpIndex: return entity_int16_field(e, item.field) != -1;
    default: return false;
  }
}

[[gnu::always_inline]] inline bool item_present(EntityRecord& e, const EntityItem& item) {
  const int sub_kind = e.dimension_type & 0xff0f;
  switch (item.presence) {
    case kPresentAlways: return true;
    case kPresentWhenSet: return item_has_value(e, item);
    case kPresentJustified: return e.horizontal_justification != 0 || e.vertical_justification != 0;
    case kPresentDimNot34: return !(sub_kind > 1 && sub_kind != 2 && sub_kind != 5 && sub_kind != 6);
    case kPresentDim2To5: return sub_kind >= 2 && sub_kind <= 5;
    case kPresentDim2And5: return sub_kind == 2 || sub_kind == 5;
    case kPresentDim34Set: return (sub_kind == 3 || sub_kind == 4) && item_has_value(e, item);
    case kPresentDim0Set: return sub_kind == 0 && item_has_value(e, item);
    default: return false;
  }
}

// Room an item needs in the buffer.
size_t item_size(EntityRecord& e, const EntityItem& item) {
  if (item.op != kOpText) return kLargestFixedItem;
  const char* t = entity_text_field(e, item.field);
  return 2 + (t ? std::strlen(t) : 0);
}

[[gnu::always_inline]] inline void write_item(EntityRecord& e, const EntityItem& item, uint8_t*& p, bool omit_z) {
  switch (item.op) {
    case kOpPoint2d: {
      const Point3& pt = entity_point_field(e, item.field);
      put_double(p, pt.x);
      put_double(p, pt.y);
      break;
    }
    case kOpPoint3d: {
      const Point3& pt = entity_point_field(e, item.field);
      put_double(p, pt.x);
      put_double(p, pt.y);
      if (!omit_z) put_double(p, pt.z);
      break;
    }
    case kOpDistance: case kOpAngle: case kOpDistance2: case kOpAngle2: case kOpAngle3: case kOpFactor:
    case kOpScale:
      put_double(p, entity_double_field(e, item.field));
      break;
    case kOpCompanion: case kOpCompanion2: put_double(p, entity_companion_value(e, item.field)); break;
    case kOpInt16: case kOpIndex: put_u16(p, static_cast<uint16_t>(entity_int16_field(e, item.field))); break;
    case kOpByte: case kOpByteIndex: put_u8(p, static_cast<uint16_t>(entity_int16_field(e, item.field)) & 0xff); break;
    case kOpInt32: put_u32(p, entity_int32_field(e, item.field)); break;
    case kOpDirection: {
      const Vector3& v = entity_direction_field(e, item.field);
      put_double(p, v.x);
      put_double(p, v.y);
      put_double(p, v.z);
      break;
    }
    case kOpText: {
      const char* t = entity_text_field(e, item.field);
      size_t n = t ? std::strlen(t) : 0;
      TR_ASSERT(n > 0 || item.presence != kPresentAlways);
      // The count is a signed 16-bit word: a longer text is cut to what it can hold.
      if (n > static_cast<size_t>(kMaxEntityTextBytes)) n = kMaxEntityTextBytes;
      put_u16(p, static_cast<unsigned>(n));
      if (n) std::memcpy(p, t, n);
      p += n;
      break;
    }
    default: break;
  }
}

[[gnu::always_inline]] inline void set_missing_item(EntityRecord& e, const EntityItem& item) {
  switch (item.op) {
    case kOpPoint2d: {
      Point3& p = entity_point_field(e, item.field);
      p.x = p.y = 0.0;
      break;
    }
    case kOpPoint3d: entity_point_field(e, item.field) = Point3{0.0, 0.0, 0.0}; break;
    case kOpDistance: case kOpAngle: case kOpDistance2: case kOpAngle2: case kOpAngle3:
      entity_double_field(e, item.field) = 0.0;
      break;
    case kOpFactor: case kOpScale: entity_double_field(e, item.field) = 1.0; break;
    case kOpCompanion: case kOpCompanion2:
      entity_companion_value(e, item.field) = entity_companion_fallback(e, item.field);
      break;
    case kOpInt16: case kOpByte: case kOpByteIndex: entity_int16_field(e, item.field) = 0; break;
    case kOpIndex: entity_int16_field(e, item.field) = -1; break;
    case kOpInt32: entity_int32_field(e, item.field) = 0; break;
    case kOpDirection: entity_direction_field(e, item.field) = Vector3{0.0, 0.0, 1.0}; break;
    case kOpText: {
      char*& slot = entity_text_field(e, item.field);
      if (slot) *slot = '\0';  // an empty text, kept in the slot's own block
      break;
    }
    default: break;
  }
}

int read_text(Reader& r, char*& slot) {
  if (!r.has(2)) return kPackOverrun;
  const int16_t count = static_cast<int16_t>(r.u16());
  if (count < 0) return kPackBadTextLength;
  if (!r.has(static_cast<size_t>(count))) return kPackOverrun;
  auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
  if (!text) return kPackNoMemory;
  ++g_pack_text_allocations;
  if (count) std::memcpy(text, r.p, static_cast<size_t>(count));
  text[count] = '\0';
  r.p += count;
  std::free(slot);
  slot = text;
  return kPackOk;
}

[[gnu::always_inline]] inline int read_item(EntityRecord& e, const EntityItem& item, Reader& r, bool omit_z) {
  size_t need = 0;
  switch (item.op) {
    case kOpPoint2d: need = 16; break;
    case kOpPoint3d: need = omit_z ? 16 : 24; break;
    case kOpDirection: need = 24; break;
    case kOpInt16: case kOpIndex: need = 2; break;
    case kOpByte: case kOpByteIndex: need = 1; break;
    case kOpInt32: need = 4; break;
    case kOpText: return read_text(r, entity_text_field(e, item.field));
    default: need = 8; break;
  }
  if (!r.has(need)) return kPackOverrun;
  switch (item.op) {
    case kOpPoint2d: {
      Point3& p = entity_point_field(e, item.field);
      p.x = r.f64();
      p.y = r.f64();
      break;
    }
    case kOpPoint3d: {
      Point3& p = entity_point_field(e, item.field);
      p.x = r.f64();
      p.y = r.f64();
      p.z = omit_z ? 0.0 : r.f64();
      break;
    }
    case kOpDirection: {
      Vector3& v = entity_direction_field(e, item.field);
      v.x = r.f64();
      v.y = r.f64();
      v.z = r.f64();
      break;
    }
    case kOpInt16: case kOpIndex: entity_int16_field(e, item.field) = static_cast<int16_t>(r.u16()); break;
    case kOpByte: case kOpByteIndex: entity_int16_field(e, item.field) = static_cast<int16_t>(r.u8()); break;
    case kOpInt32: entity_int32_field(e, item.field) = r.u32(); break;
    case kOpCompanion: case kOpCompanion2: entity_companion_value(e, item.field) = r.f64(); break;
    default: entity_double_field(e, item.field) = r.f64(); break;
  }
  return kPackOk;
}

// ---- Walking an item list -------------------------------------------------------------------
// Each walk exists twice: over a list read at run time, and over a list known at compile time,
// where the tests of every item fold away and the walk becomes straight-line code. The two
// give the same bytes and fields.

// True when every op-16 point of the list has a zero z.
[[gnu::always_inline]] inline bool point_z_zero(EntityRecord& e, const EntityItem& item) {
  return item.op != kOpPoint3d || is_zero(entity_point_field(e, item.field).z);
}
[[gnu::always_inline]] inline void write_listed_item(EntityRecord& e, const EntityItem& item, uint8_t*& p,
                                                     uint16_t& presence, int& bit, bool omit_z) {
  const bool present = item_present(e, item);
  if (item.presence != kPresentAlways) {
    if (present) presence = static_cast<uint16_t>(presence | 1u << bit);
    ++bit;
  }
  if (present) write_item(e, item, p, omit_z);
}
[[gnu::always_inline]] inline int read_listed_item(EntityRecord& e, const EntityItem& item, Reader& r,
                                                   uint16_t& presence, int& bit, bool omit_z) {
  bool present = true;
  if (item.presence != kPresentAlways) {
    if (item.presence == kPresentNever) presence = static_cast<uint16_t>(presence & ((1u << bit) - 1));
    present = bit < 16 && ((presence >> bit) & 1);
    ++bit;
  }
  if (present) return read_item(e, item, r, omit_z);
  set_missing_item(e, item);
  return kPackOk;
}

bool points_flat(EntityRecord& e, const EntityItem* items) {
  for (const EntityItem* item = items; item && item->op != kOpEnd; ++item)
    if (!point_z_zero(e, *item)) return false;
  return true;
}
void write_items(EntityRecord& e, const EntityItem* items, uint8_t*& p, uint16_t& presence, bool omit_z) {
  int bit = 0;
  for (const EntityItem* item = items; item->op != kOpEnd; ++item) write_listed_item(e, *item, p, presence, bit, omit_z);
}
int read_items(EntityRecord& e, const EntityItem* items, Reader& r, uint16_t presence, bool omit_z) {
  int bit = 0;
  for (const EntityItem* item = items; item->op != kOpEnd; ++item)
    if (const int status = read_listed_item(e, *item, r, presence, bit, omit_z)) return status;
  return kPackOk;
}

constexpr size_t list_length(const EntityItem* items) {
  size_t n = 0;
  while (items[n].op != kOpEnd) ++n;
  return n;
}

template <const EntityItem* Items>
struct CompiledList {
  template <size_t... I>
  static bool flat_n(EntityRecord& e, std::index_sequence<I...>) {
    return (point_z_zero(e, Items[I]) && ...);
  }
  template <size_t... I>
  static void write_n(EntityRecord& e, uint8_t*& p, uint16_t& presence, bool omit_z, std::index_sequence<I...>) {
    // The cursor and the word are worked on in locals, which stay in registers.
    uint8_t* cursor = p;
    uint16_t word = presence;
    int bit = 0;
    (write_listed_item(e, Items[I], cursor, word, bit, omit_z), ...);
    p = cursor;
    presence = word;
  }
  template <size_t... I>
  static int read_n(EntityRecord& e, Reader& r, uint16_t presence, bool omit_z, std::index_sequence<I...>) {
    Reader local = r;
    int bit = 0;
    int status = kPackOk;
    // Stops at the first item that fails, as the run-time walk does.
    (void)(((status = read_listed_item(e, Items[I], local, presence, bit, omit_z)) == kPackOk) && ...);
    r = local;
    return status;
  }
  using Sequence = std::make_index_sequence<list_length(Items)>;
  static bool flat(EntityRecord& e) { return flat_n(e, Sequence{}); }
  static void write(EntityRecord& e, uint8_t*& p, uint16_t& presence, bool omit_z) {
    write_n(e, p, presence, omit_z, Sequence{});
  }
  static int read(EntityRecord& e, Reader& r, uint16_t presence, bool omit_z) {
    return read_n(e, r, presence, omit_z, Sequence{});
  }
};

// The compiled walks of a type's list; items null where the type has none.
struct ListCode {
  const EntityItem* items = nullptr;
  bool (*flat)(EntityRecord&) = nullptr;
  void (*write)(EntityRecord&, uint8_t*&, uint16_t&, bool) = nullptr;
  int (*read)(EntityRecord&, Reader&, uint16_t, bool) = nullptr;
};
template <size_t Type>
constexpr ListCode list_code() {
  constexpr const EntityItem* items = entity_item_lists::kItemsOfType[Type];
  if constexpr (list_length(items) == 0) {
    return ListCode{};
  } else {
    using List = CompiledList<items>;
    return ListCode{items, &List::flat, &List::write, &List::read};
  }
}
template <size_t... T>
constexpr auto list_codes(std::index_sequence<T...>) {
  return std::array<ListCode, sizeof...(T)>{list_code<T>()...};
}
constexpr auto kListCode = list_codes(std::make_index_sequence<kEntityTypeCount>{});

// The compiled walks for a list taken from the type table, or null when the table holds
// another list (a face record's list starts at the second item).
inline const ListCode* compiled_list(int type, const EntityItem* items) {
  const ListCode& code = kListCode[type];
  return items && code.items == items ? &code : nullptr;
}

// Lines are the commonest records: their compiled walks are called directly (inlined), the
// other types' through the table.
using LineList = CompiledList<entity_item_lists::kLineItems>;
inline bool is_line_code(const ListCode* code) { return code && code->items == entity_item_lists::kLineItems; }
inline bool list_flat(const ListCode* code, EntityRecord& e) { return is_line_code(code) ? LineList::flat(e) : code->flat(e); }
inline void list_write(const ListCode* code, EntityRecord& e, uint8_t*& p, uint16_t& presence, bool omit_z) {
  if (is_line_code(code)) LineList::write(e, p, presence, omit_z);
  else code->write(e, p, presence, omit_z);
}
inline int list_read(const ListCode* code, EntityRecord& e, Reader& r, uint16_t presence, bool omit_z) {
  return is_line_code(code) ? LineList::read(e, r, presence, omit_z) : code->read(e, r, presence, omit_z);
}

// The generation byte of a text-like entity carries bits 8..13 of its style word.
uint16_t folded_generation(const EntityRecord& e) {
  const unsigned style = static_cast<uint16_t>(e.text_style);
  return static_cast<uint16_t>((e.text_generation & 0x06) | ((style >> 8) & 0x1f) << 3 | ((style >> 13) & 1));
}
void unfold_generation(EntityRecord& e) {
  const unsigned gen = e.text_generation & 0xff;
  e.text_style = static_cast<int16_t>((e.text_style & 0xff) | ((gen >> 3) & 0x1f) << 8 | (gen & 1) << 13);
  e.text_generation = static_cast<uint16_t>(gen & 0x06);
}

bool ext_data_present(const EntityRecord& e) {
  if (!e.extended_data) return false;
  return !(g_extended_data_is_empty && g_extended_data_is_empty(e.extended_data));
}

// The error of a bad record: in recovery mode the load error flag is set, the message kept
// and -1 returned; otherwise the code itself.
int record_failure(int code, long long position) {
  if (g_crc_active) crc_finish();
  if (!g_entity_recovery) return code;
  g_entity_load_error = 1;
  const char* text = lookup_message(kMessageGroup, code);
  std::snprintf(g_pack_recovery_message, sizeof g_pack_recovery_message, "%s (%lld)",
                text ? text : "bad entity record", position);
  return kPackRecovered;
}

}  // namespace

// ---- Packing --------------------------------------------------------------------------------

int check_entity_type(int, int quiet) {
  EntityRecord& e = g_current_entity;
  const int type = abs_type(e.type);
  if (type < 1 || type > 26) return kPackBadType;
  TR_ASSERT(e.follow_flag == 0 || e.follow_flag == 1);
  int16_t wanted = type == kCorePolyline ? 1 : 0;
  if (type == kCoreBlockReference || (type == kCoreObjectOnly && e.follow_flag == 1)) wanted = e.follow_flag ? 1 : 0;
  if (e.follow_flag != wanted) {
    if (!quiet) report_assertion("follow flag fits the entity type", __FILE__, __LINE__);
    e.follow_flag = wanted;
  }
  return kPackOk;
}

int pack_entity_body(int for_file) {
  (void)for_file;  // texts are kept in the local code page (UTF-8) in both forms
  EntityRecord& e = g_current_entity;
  const int type = abs_type(e.type);
  if (type == kCoreOldLine) report_assertion("old line form reaches the packer", __FILE__, __LINE__);
  g_pack_abs_type = static_cast<int16_t>(type);
  const bool follow_ok = e.follow_flag == (type == kCorePolyline ? 1 : 0) || type == kCoreBlockReference;
  if (!follow_ok || type < 1 || type > 26) {
    if (const int status = check_entity_type(1, 0)) return status;
  }
  if (type == kCoreJump) return kPackJumpPacked;
  g_pack_ext_flags = 0;
  const bool face = is_face_record(e);
  if (type == kCorePolyline && (e.polyline_flags & 0x58)) {
    e.extrusion = g_world_z_axis;
    e.elevation = 0.0;
  }
  const EntityItem* items = type == kCoreObjectOnly ? nullptr : entity_type_items(type);
  // The buffer is sized once: the header and common part take at most 48 bytes, a fixed item
  // 24 and a text item 2 more than its text.
  size_t bound = 64 + kMaxFixedItemBytes;
  if (((kTextLikeTypes | type_bit(kCoreBlockBegin) | type_bit(kCoreDimension)) >> type) & 1) {
    for (const EntityItem* item = items; item->op != kOpEnd; ++item) bound += item_size(e, *item);
  }
  if (bound > g_pack_capacity && !ensure_pack_capacity(bound)) return kPackNoMemory;

  const bool ext_slot = type == kCoreObjectOnly;
  uint8_t* const start = g_pack_buffer;
  uint8_t* p = start + (ext_slot ? 10 : 8);
  uint8_t flags = kFlagHandle;
  uint16_t presence = 0;

  if (e.link_words[0] || e.link_words[1]) {
    flags |= kFlagLinkWords;
    put_u16(p, static_cast<uint16_t>(e.link_words[0]));
    put_u16(p, static_cast<uint16_t>(e.link_words[1]));
  }
  if (!face && e.colour != kColourByLayer) {
    flags |= kFlagColour;
    put_u8(p, static_cast<unsigned>(e.colour) & 0xff);
  }
  if (!face && e.linetype != kLinetypeByLayer) {
    flags |= kFlagLinetype;
    put_u16(p, static_cast<uint16_t>(e.linetype));
  }
  bool omit_z = type == kCoreVertex;
  if (world_points_type(type)) {
    const ListCode* code = compiled_list(type, items);
    if (code ? list_flat(code, e) : points_flat(e, items)) {
      flags |= kFlagElevation;
      omit_z = true;
    }
  } else if (type == kCoreVertex) {
    const double value = (e.vertex_flags & 0xe0) ? e.point2.z : e.elevation;
    if (!face && !is_zero(value)) {
      flags |= kFlagElevation;
      put_double(p, value);
    }
  } else if (!is_zero(e.elevation)) {
    flags |= kFlagElevation;
    put_double(p, e.elevation);
  }
  if (!face && !is_zero(e.thickness)) {
    flags |= kFlagThickness;
    put_double(p, e.thickness);
  }
  // The handle's significant bytes: the leading zero bytes are dropped.
  // The handle is kept most significant byte first: read as one big-endian word.
  uint64_t handle_value = 0;
  std::memcpy(&handle_value, e.handle, sizeof handle_value);
  handle_value = __builtin_bswap64(handle_value);
  const int count = handle_value ? (71 - __builtin_clzll(handle_value)) / 8 : 0;
  put_u8(p, static_cast<unsigned>(count));
  // The count low bytes, most significant first, stored as one word (the buffer has room for
  // the whole word); the cursor moves by count.
  if (count) {
    put_le<uint64_t>(p, __builtin_bswap64(handle_value << (8 * (8 - count))));
    p -= 8 - count;
  }
  if (e.sheet_space) {
    g_pack_ext_flags |= kExtSheetSpace;
    put_u16(p, static_cast<uint16_t>(e.sheet_space));
  }
  if (e.visibility) g_pack_ext_flags |= kExtInvisible;

  if (items) {
    const uint16_t saved_generation = e.text_generation;
    if (text_like(type)) e.text_generation = folded_generation(e);
    if (face) {
      ++items;
      presence |= kFaceRecordBit;
    }
    if (const ListCode* code = compiled_list(type, items)) list_write(code, e, p, presence, omit_z);
    else write_items(e, items, p, presence, omit_z);
    e.text_generation = saved_generation;
  }
  if (type == kCoreVertex) {
    bool zero_seen = false;
    bool any = false;
    for (int16_t n : e.face_vertices) {
      if (n == 0) zero_seen = true;
      else {
        any = true;
        TR_ASSERT(!zero_seen);  // no vertex number follows a zero one
      }
    }
    TR_ASSERT(!any || (e.vertex_flags & 0xc0) == 0x80);
  }
  size_t at = static_cast<size_t>(p - start);

  uint32_t length = static_cast<uint32_t>(at) + 2;
  g_pack_ext_count = 0;
  if (ext_data_present(e) && g_entity_ext_data_codec.encode) {
    const int count = g_entity_ext_data_codec.encode(e.extended_data, g_pack_ext_bytes, kMaxEntityExtDataBytes);
    if (count > 0 && count <= kMaxEntityExtDataBytes) {
      g_pack_ext_count = count;
      g_pack_ext_flags |= kExtHasData;
      length += 2 + static_cast<uint32_t>(count);
    }
  }
  if (g_pack_ext_flags) {
    flags |= kFlagExtended;
    length += 1;
  }
  // A record of 0x8000 bytes or more needs the extension word, which the body then follows.
  const bool extension = ext_slot || length >= 0x8000;
  if (extension && !ext_slot) {
    if (!ensure_pack_capacity(at + 2)) return kPackNoMemory;
    std::memmove(g_pack_buffer + 10, g_pack_buffer + 8, at - 8);
    at += 2;
    length += 2;
  }
  if (length > kMaxEntityRecordLength) return kPackBadLength;
  uint8_t* h = g_pack_buffer;
  put_u8(h, static_cast<unsigned>(type) | (e.type < 0 ? 0x80u : 0u));
  put_u8(h, flags | (e.follow_flag ? kFlagFollow : 0));
  put_u16(h, extension ? ((length & 0x7fff) | 0x8000) : length);
  put_u16(h, static_cast<uint16_t>(e.layer));
  put_u16(h, presence);
  if (extension) put_u16(h, length >> 15);
  g_pack_used = at;
  g_pack_length = length;
  return kPackOk;
}

// ---- Decoding -------------------------------------------------------------------------------

int unpack_entity_bytes(const uint8_t* bytes, size_t size, int version) {
  EntityRecord& e = g_current_entity;
  if (size < 8) return kPackOverrun;
  const int type = bytes[0] & 0x7f;
  const bool marked = bytes[0] & 0x80;
  const uint8_t flags = bytes[1];
  const unsigned length_word = get_u16(bytes + 2);
  if (type < 1 || type > 26) return kPackBadType;
  g_pack_abs_type = static_cast<int16_t>(type);
  e.type = static_cast<int16_t>(marked ? -type : type);
  e.follow_flag = (flags & kFlagFollow) ? 1 : 0;
  if (type == kCoreJump) {
    e.placeholder_value = get_u32(bytes + 4);
    return kPackOk;
  }
  if (version < 12) return kPackOldVersion;
  e.layer = static_cast<int16_t>(get_u16(bytes + 4));
  uint16_t presence = static_cast<uint16_t>(get_u16(bytes + 6));
  const size_t body = (length_word & 0x8000) ? 10 : 8;
  if (size < body) return kPackOverrun;
  Reader r{bytes + body, bytes + size};

  if (flags & kFlagLinkWords) {
    if (!r.has(4)) return kPackOverrun;
    e.link_words[0] = static_cast<int16_t>(r.u16());
    e.link_words[1] = static_cast<int16_t>(r.u16());
  } else {
    e.link_words[0] = e.link_words[1] = 0;
  }
  if (flags & kFlagColour) {
    if (!r.has(1)) return kPackOverrun;
    e.colour = static_cast<int16_t>(r.u8());
  } else {
    e.colour = kColourByLayer;
  }
  if (flags & kFlagLinetype) {
    if (version >= 16) {
      if (!r.has(2)) return kPackOverrun;
      e.linetype = static_cast<int16_t>(r.u16());
    } else {
      if (!r.has(1)) return kPackOverrun;
      const unsigned value = r.u8();
      e.linetype = static_cast<int16_t>(value == 255 ? kLinetypeByBlock : value);
    }
  } else {
    e.linetype = kLinetypeByLayer;
  }
  const bool flat = world_points_type(type) && (flags & kFlagElevation);
  e.elevation = 0.0;
  if ((flags & kFlagElevation) && !world_points_type(type)) {
    if (!r.has(8)) return kPackOverrun;
    e.elevation = r.f64();
  }
  e.thickness = 0.0;
  if (flags & kFlagThickness) {
    if (!r.has(8)) return kPackOverrun;
    e.thickness = r.f64();
  }
  std::memset(e.handle, 0, sizeof e.handle);
  if (flags & kFlagHandle) {
    if (!r.has(1)) return kPackOverrun;
    const unsigned count = r.u8();
    if (count > 8) return kPackBadHandle;
    if (!r.has(count)) return kPackOverrun;
    if (count) {
      // The count bytes end the handle: read as one little-endian word (whole when the record
      // has 8 bytes left) and moved to the top.
      uint64_t stored = 0;
      if (r.has(8)) {
        stored = get_le<uint64_t>(r.p);
      } else {
        for (unsigned i = 0; i < count; ++i) stored |= uint64_t{r.p[i]} << (8 * i);
      }
      if (count < 8) stored &= (uint64_t{1} << (8 * count)) - 1;
      uint8_t* h = e.handle;
      put_le<uint64_t>(h, stored << (8 * (8 - count)));
      r.p += count;
    }
  }
  e.visibility = (g_pack_ext_flags & kExtInvisible) ? 1 : 0;
  e.sheet_space = 0;
  if (g_pack_ext_flags & kExtSheetSpace) {
    if (!r.has(2)) return kPackOverrun;
    e.sheet_space = static_cast<int16_t>(r.u16());
  }
  if (type == kCoreViewport) e.extrusion = g_world_z_axis;

  const EntityItem* items = type == kCoreObjectOnly ? nullptr : entity_type_items(type);
  if (items) {
    if (type == kCoreVertex) {
      if (presence & kFaceRecordBit) ++items;
      presence = static_cast<uint16_t>(presence & ~kFaceRecordBit);
    }
    const bool omit_z = flat || type == kCoreVertex;
    const ListCode* code = compiled_list(type, items);
    if (const int status = code ? list_read(code, e, r, presence, omit_z) : read_items(e, items, r, presence, omit_z))
      return status;
  }
  if (type == kCoreOldLine) e.type = static_cast<int16_t>(marked ? -kCoreLine : kCoreLine);
  if (type == kCoreVertex && (e.vertex_flags & 0xe0)) {
    e.point2.z = e.elevation;
    e.elevation = 0.0;
  }
  if (text_like(type)) unfold_generation(e);
  return kPackOk;
}

int unpack_entity_body(int version) { return unpack_entity_bytes(g_pack_buffer, g_pack_used, version); }

// ---- Stream form ----------------------------------------------------------------------------

int read_entity_record(EntityStream& s) {
  EntityRecord& e = g_current_entity;
  const long long position = stream_tell(s.stream);
  const bool has_check = s.version > 13;
  const bool verify = has_check && (g_entity_recovery || g_entity_check_values);
  if (has_check) crc_start();
  uint8_t head[10];
  if (crc_read(head, 1, 8, s.stream) != 8) return record_failure(kPackShortRead, position);
  const unsigned length_word = get_u16(head + 2);
  size_t head_size = 8;
  unsigned units = 0;
  if (length_word & 0x8000) {
    if (crc_read(head + 8, 1, 2, s.stream) != 2) return record_failure(kPackShortRead, position);
    units = get_u16(head + 8);
    head_size = 10;
  }
  const int type = head[0] & 0x7f;
  e.type = static_cast<int16_t>(type);
  e.follow_flag = (head[1] & kFlagFollow) ? 1 : 0;
  if (check_entity_type(0, 1) != kPackOk) return record_failure(kPackBadType, position);
  if (head[0] & 0x80) e.type = static_cast<int16_t>(-type);
  const uint32_t length = (length_word & 0x7fff) + units * 0x8000u;
  if (length > kMaxEntityRecordLength) return record_failure(kPackBadLength, position);
  if (e.extended_data) {
    delete_runtime_object(e.extended_data);
    e.extended_data = nullptr;
  }
  g_pack_ext_count = 0;
  g_pack_read_length = length;
  const uint32_t check_size = has_check ? 2 : 0;
  if (!ensure_pack_capacity(head_size + 64)) return record_failure(kPackNoMemory, position);

  if (type == kCoreJump) {
    g_pack_ext_flags = 0;
    std::memcpy(g_pack_buffer, head, head_size);
    g_pack_used = head_size;
    e.placeholder_value = get_u32(head + 4);
    if (has_check) {
      uint8_t stored[2];
      if (verify) {
        const int match = crc_verify_value(s.stream, nullptr);
        if (match < 0) return record_failure(kPackShortRead, position);
        if (match > 0) return record_failure(kPackCheckMismatch, position);
      } else {
        crc_finish();
        if (read_records(stored, 1, 2, s.stream) != 2) return record_failure(kPackShortRead, position);
      }
    }
    const long long rest = static_cast<long long>(length) - static_cast<long long>(head_size + check_size);
    if (rest > 0 && stream_seek(s.stream, rest, 1) != 0) return record_failure(kPackShortRead, position);
    return kPackOk;
  }

  e.layer = static_cast<int16_t>(get_u16(head + 4));
  uint32_t overhead = static_cast<uint32_t>(head_size) + check_size;
  g_pack_ext_flags = 0;
  if (head[1] & kFlagExtended) {
    uint8_t ext_flags;
    if (crc_read(&ext_flags, 1, 1, s.stream) != 1) return record_failure(kPackShortRead, position);
    g_pack_ext_flags = ext_flags;
    overhead += 1;
    if (ext_flags & kExtHasData) {
      uint8_t count_bytes[2];
      if (crc_read(count_bytes, 1, 2, s.stream) != 2) return record_failure(kPackShortRead, position);
      const int count = static_cast<int>(get_u16(count_bytes));
      if (count < 1 || count > kMaxEntityExtDataBytes) return record_failure(kPackBadExtData, position);
      overhead += 2 + static_cast<uint32_t>(count);
      if (overhead > length) return record_failure(kPackBadLength, position);
      if (crc_read(g_pack_ext_bytes, 1, static_cast<size_t>(count), s.stream) != static_cast<size_t>(count))
        return record_failure(kPackShortRead, position);
      g_pack_ext_count = count;
    }
  }
  if (length < overhead) return record_failure(kPackBadLength, position);
  const size_t body_size = length - overhead;
  if (!ensure_pack_capacity(head_size + body_size)) return record_failure(kPackNoMemory, position);
  std::memcpy(g_pack_buffer, head, head_size);
  if (body_size && crc_read(g_pack_buffer + head_size, 1, body_size, s.stream) != body_size)
    return record_failure(kPackShortRead, position);
  g_pack_used = head_size + body_size;
  if (has_check) {
    if (verify) {
      const int match = crc_verify_value(s.stream, nullptr);
      if (match < 0) return record_failure(kPackShortRead, position);
      if (match > 0) return record_failure(kPackCheckMismatch, position);
    } else {
      crc_finish();
      uint8_t stored[2];
      if (read_records(stored, 1, 2, s.stream) != 2) return record_failure(kPackShortRead, position);
    }
  }
  if (g_pack_ext_count && g_entity_ext_data_codec.decode)
    e.extended_data = g_entity_ext_data_codec.decode(g_pack_ext_bytes, g_pack_ext_count);
  return kPackOk;
}

int write_entity_record(EntityStream& s) {
  if (g_pack_used < 8) return kPackShortWrite;
  const bool has_check = s.version > 13;
  if (has_check) crc_start();
  const size_t head_size = (get_u16(g_pack_buffer + 2) & 0x8000) ? 10 : 8;
  bool ok = crc_write(g_pack_buffer, 1, head_size, s.stream) == head_size;
  if (ok && (g_pack_buffer[1] & kFlagExtended)) {
    ok = crc_write(&g_pack_ext_flags, 1, 1, s.stream) == 1;
    if (ok && (g_pack_ext_flags & kExtHasData)) {
      TR_ASSERT(g_pack_ext_count >= 1 && g_pack_ext_count <= kMaxEntityExtDataBytes);
      const uint8_t count[2] = {static_cast<uint8_t>(g_pack_ext_count), static_cast<uint8_t>(g_pack_ext_count >> 8)};
      ok = crc_write(count, 1, 2, s.stream) == 2 &&
           crc_write(g_pack_ext_bytes, 1, static_cast<size_t>(g_pack_ext_count), s.stream) ==
               static_cast<size_t>(g_pack_ext_count);
    }
  }
  const size_t body = g_pack_used - head_size;
  if (ok && body) ok = crc_write(g_pack_buffer + head_size, 1, body, s.stream) == body;
  if (has_check) {
    if (!ok) crc_finish();
    else ok = crc_store_value(s.stream) == 0;
  }
  return ok ? kPackOk : kPackShortWrite;
}

int read_and_unpack_entity(EntityStream& s) {
  const int status = read_entity_record(s);
  if (status != kPackOk || g_pack_abs_type == kCoreJump || abs_type(g_current_entity.type) == kCoreJump) return status;
  const int decoded = unpack_entity_body(s.version);
  return decoded == kPackOk ? kPackOk : record_failure(decoded, stream_tell(s.stream));
}

int pack_and_write_entity(EntityStream& s) {
  const int status = pack_entity_body(1);
  return status != kPackOk ? status : write_entity_record(s);
}

int write_jump_record(EntityStream& s, uint32_t value, uint32_t length) {
  if (length < 8) {
    TR_ASSERT(length == 0);
    length = 10;
  }
  if (length > kMaxEntityRecordLength) return kPackBadLength;
  uint8_t head[10];
  const bool extension = length >= 0x8000;
  head[0] = kCoreJump;
  head[1] = 0;
  const unsigned word = extension ? ((length & 0x7fff) | 0x8000) : length;
  head[2] = static_cast<uint8_t>(word);
  head[3] = static_cast<uint8_t>(word >> 8);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(value >> (8 * i));
  head[8] = static_cast<uint8_t>(length >> 15);
  head[9] = static_cast<uint8_t>(length >> 23);
  const size_t size = extension ? 10 : 8;
  const bool has_check = s.version > 13;
  if (has_check) crc_start();
  bool ok = crc_write(head, 1, size, s.stream) == size;
  if (has_check) {
    if (!ok) crc_finish();
    else ok = crc_store_value(s.stream) == 0;
  }
  return ok ? kPackOk : kPackShortWrite;
}

// ---- Copies ---------------------------------------------------------------------------------

PackedEntityRecord* pack_current_entity(int* status) {
  EntityRecord& e = g_current_entity;
  const int type = abs_type(e.type);
  int result = kPackOk;
  if (type >= 1 && type <= 26 && type != kCoreJump) {
    result = pack_entity_body(0);
  } else {
    if (!ensure_pack_capacity(8)) result = kPackNoMemory;
    else {
      size_t at = 0;
      put_u8(at, static_cast<unsigned>(type & 0x7f) | (e.type < 0 ? 0x80u : 0u));
      put_u8(at, e.follow_flag ? kFlagFollow : 0);
      put_u16(at, 8);
      put_u32(at, e.placeholder_value);
      g_pack_used = 8;
      g_pack_length = 8;
      g_pack_ext_flags = 0;
    }
  }
  if (status) *status = result;
  if (result != kPackOk) return nullptr;
  void* block = mem_alloc(sizeof(PackedEntityRecord) + g_pack_used);
  if (!block) {
    if (status) *status = kPackNoMemory;
    return nullptr;
  }
  auto* packed = new (block) PackedEntityRecord;
  packed->length = static_cast<uint32_t>(g_pack_used);
  packed->read_length = g_pack_length;
  packed->ext_flags = g_pack_ext_flags;
  save_companion_values(packed->companions);
  packed->ext_data = e.extended_data;
  e.extended_data = nullptr;
  packed->owner_id = e.owner_id;
  std::memcpy(packed + 1, g_pack_buffer, g_pack_used);
  return packed;
}

int unpack_entity_record(PackedEntityRecord* packed) {
  if (!packed) return kPackOverrun;
  EntityRecord& e = g_current_entity;
  if (e.extended_data) delete_runtime_object(e.extended_data);
  e.extended_data = packed->ext_data;
  packed->ext_data = nullptr;
  restore_companion_values(packed->companions);
  g_pack_ext_flags = packed->ext_flags;
  g_pack_read_length = packed->read_length;
  e.owner_id = packed->owner_id;
  const uint8_t* bytes = packed_entity_bytes(packed);
  int status;
  const int type = bytes[0] & 0x7f;
  if (type >= 1 && type <= 26) {
    status = unpack_entity_bytes(bytes, packed->length, kEntityFormatVersion);
  } else {
    e.type = static_cast<int16_t>((bytes[0] & 0x80) ? -type : type);
    e.follow_flag = (bytes[1] & kFlagFollow) ? 1 : 0;
    status = kPackOk;
  }
  free_packed_entity(packed);
  return status;
}

void free_packed_entity(PackedEntityRecord* packed) {
  if (!packed) return;
  if (packed->ext_data) delete_runtime_object(packed->ext_data);
  packed->~PackedEntityRecord();
  mem_free(packed);
}

SavedEntityHeader* save_entity_header() {
  EntityRecord& e = g_current_entity;
  auto* saved = static_cast<SavedEntityHeader*>(mem_alloc(sizeof(SavedEntityHeader)));
  if (!saved) return nullptr;
  *saved = SavedEntityHeader{g_pack_read_length, static_cast<int16_t>(abs_type(e.type)), e.type, e.layer,
                             e.follow_flag, g_pack_ext_flags, e.extended_data};
  e.extended_data = nullptr;
  return saved;
}

void restore_entity_header(SavedEntityHeader* saved) {
  if (!saved) return;
  EntityRecord& e = g_current_entity;
  if (e.extended_data) delete_runtime_object(e.extended_data);
  g_pack_read_length = saved->read_length;
  g_pack_abs_type = saved->abs_type;
  e.type = saved->type;
  e.layer = saved->layer;
  e.follow_flag = saved->follow_flag;
  g_pack_ext_flags = saved->ext_flags;
  e.extended_data = saved->ext_data;
  mem_free(saved);
}

void save_companion_values(double out[3]) {
  for (int i = 0; i < kCompanionFieldCount; ++i) out[i] = entity_companion_field(g_current_entity, i);
}

void restore_companion_values(const double in[3]) {
  for (int i = 0; i < kCompanionFieldCount; ++i) entity_companion_field(g_current_entity, i) = in[i];
}

void mark_packed_entity() {
  EntityRecord& e = g_current_entity;
  if (e.type <= 0 || g_pack_used < 8) return;
  e.type = static_cast<int16_t>(-e.type);
  g_pack_buffer[0] |= 0x80;
  const bool stored = g_pack_buffer[1] & kFlagLinkWords;
  TR_ASSERT(g_entity_link_base == 0 || stored);
  if (stored) {
    e.link_words[1] = g_entity_link_base;
    size_t at = ((get_u16(g_pack_buffer + 2) & 0x8000) ? 10 : 8) + 2;
    put_u16(at, static_cast<uint16_t>(g_entity_link_base));
  }
}

void free_pack_buffer() {
  mem_free(g_pack_buffer);
  g_pack_buffer = nullptr;
  g_pack_capacity = 0;
  g_pack_used = 0;
}

void reset_packed_entity_state() {
  free_pack_buffer();
  g_entity_ext_data_codec = EntityExtDataCodec{encode_entity_ext_data, decode_entity_ext_data};
  g_pack_length = 0;
  g_pack_read_length = 0;
  g_pack_abs_type = 0;
  g_pack_ext_flags = 0;
  g_pack_ext_count = 0;
  g_entity_link_base = 0;
  g_entity_recovery = 0;
  g_entity_load_error = 0;
  g_pack_recovery_message[0] = '\0';
  g_entity_check_values = 1;
  g_pack_text_allocations = 0;
}
TR_REGISTER_STATE_RESET(reset_packed_entity_state, kResetRankProgram)

}  // namespace tracery
