#include "appinterface/app_record_channel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_entity_services.h"
#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "platform/dialog_tiles.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

int32_t g_channel = -1;
// What kind 0 gave, for the vertices and the end of sequence that follow.
struct Remembered {
  uint16_t flags = 0;
  int16_t colour = kColourByLayer;
  std::string layer;
  std::string linetype;
};
Remembered g_polyline;
// The entity kind 5 goes on from (the polyline read by kind 4, then the last vertex given).
ObjectId g_read_position;
TemporaryPathDrawer g_path_drawer = nullptr;

int16_t get16(const uint8_t* r, int at) { return static_cast<int16_t>(r[at] | r[at + 1] << 8); }
int32_t get32(const uint8_t* r, int at) {
  return static_cast<int32_t>(static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
                              static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24);
}
double get_double(const uint8_t* r, int at) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | r[at + i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
void put16(uint8_t* r, int at, int16_t v) {
  r[at] = static_cast<uint8_t>(v & 0xFF);
  r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put32(uint8_t* r, int at, int32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void put_double(uint8_t* r, int at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) r[at + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
}
Point3 get_point(const uint8_t* r, int at) { return Point3{get_double(r, at), get_double(r, at + 8), get_double(r, at + 16)}; }
void put_point(uint8_t* r, int at, const Point3& p) {
  put_double(r, at, p.x);
  put_double(r, at + 8, p.y);
  put_double(r, at + 16, p.z);
}
// A 32-byte name field, always ended inside its field.
std::string get_name(const uint8_t* r, int at) {
  const char* p = reinterpret_cast<const char*>(r + at);
  return std::string(p, strnlen(p, kRecordNameSize - 1));
}
void put_name(uint8_t* r, int at, const std::string& name) {
  std::memset(r + at, 0, kRecordNameSize);
  std::memcpy(r + at, name.data(), std::min<size_t>(name.size(), kRecordNameSize - 1));
}

int overrun() {
  g_app_error = kAppErrorBadRecord;
  return 0;
}

// A group-code list under construction, freed with the builder.
struct Chain {
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  ~Chain() { app_list_free(first); }
  TypedValue* add(int code) {
    TypedValue* n = app_list_node_new(static_cast<int16_t>(code));
    if (!n) return nullptr;
    if (last) last->next = n; else first = n;
    last = n;
    return n;
  }
  void text(int code, const std::string& t) {
    TypedValue* n = add(code);
    if (!n) return;
    n->value.text = static_cast<char*>(string_heap_alloc(t.size() + 1));
    if (n->value.text) std::memcpy(n->value.text, t.c_str(), t.size() + 1);
  }
  void word(int code, int16_t v) {
    if (TypedValue* n = add(code)) n->value.int16 = v;
  }
  void point(int code, const Point3& p) {
    if (TypedValue* n = add(code)) {
      n->value.point[0] = p.x;
      n->value.point[1] = p.y;
      n->value.point[2] = p.z;
    }
  }
  void properties() {
    word(62, g_polyline.colour);
    if (!g_polyline.layer.empty()) text(8, g_polyline.layer);
    if (!g_polyline.linetype.empty()) text(6, g_polyline.linetype);
  }
  void name(int code, ObjectId id) {
    if (TypedValue* n = add(code)) app_name_of(id, &n->value.words[0], &n->value.words[1]);
  }
};

// Makes the entity of the list; 1 made (or waiting for more), -1 refused.
int make(const Chain& list, ObjectId* made) {
  ObjectId id;
  const int result = app_make_entity_from_list(list.first, &id);
  if (made) *made = id;
  return result == kMakeFailed ? -1 : 1;
}

int polyline_header(const uint8_t* r) {
  Remembered p;
  p.flags = static_cast<uint16_t>(get16(r, 16));
  p.colour = get16(r, 18);
  p.layer = get_name(r, 20);
  p.linetype = get_name(r, 52);
  g_polyline = p;
  Chain list;
  list.text(0, app_entity_type_name(kCorePolyline));
  list.word(66, 1);
  list.point(10, Point3{});
  if (p.flags) list.word(70, static_cast<int16_t>(p.flags));
  list.properties();
  if (get16(r, 88)) list.word(75, get16(r, 88));
  if (p.flags & 16) {
    list.word(71, get16(r, 84));
    list.word(72, get16(r, 86));
  }
  return make(list, nullptr);
}

int vertices(const uint8_t* r, int length) {
  const int count = get16(r, 16);
  if (count < 0 || kRecordFixedSize + count * kRecordPointSize > length) return overrun();
  int16_t flags = (g_polyline.flags & 64) ? 192 : (g_polyline.flags & 16) ? 64 : 0;
  if (g_polyline.flags & 8) flags = static_cast<int16_t>(flags | 32);
  for (int i = 0; i < count; ++i) {
    Chain list;
    list.text(0, app_entity_type_name(kCoreVertex));
    if (flags) list.word(70, flags);
    list.properties();
    list.point(10, get_point(r, kRecordFixedSize + i * kRecordPointSize));
    if (make(list, nullptr) < 0) return -1;
  }
  return 1;
}

// The faces of a polyface mesh: 16 the count; 18, 20, 22 and 24 the offsets of the arrays of
// their vertex numbers (four shorts each), layer names (32 bytes each), colours (shorts) and
// linetype names (32 bytes each). An offset of 0 leaves the array out: the numbers then start at
// 256, the properties are those of the header. Every array is checked against the declared
// length before any face is made.
int polyface_faces(const uint8_t* r, int length) {
  const int count = get16(r, 16);
  if (count < 0) return overrun();
  const int numbers = get16(r, 18) ? get16(r, 18) : kRecordFixedSize;
  const int layers = get16(r, 20), colours = get16(r, 22), linetypes = get16(r, 24);
  auto fits = [&](int at, int size) { return at >= kRecordFixedSize && at + count * size <= length; };
  if (!fits(numbers, 8) || (layers && !fits(layers, kRecordNameSize)) || (colours && !fits(colours, 2)) ||
      (linetypes && !fits(linetypes, kRecordNameSize)))
    return overrun();
  for (int i = 0; i < count; ++i) {
    Chain list;
    list.text(0, app_entity_type_name(kCoreVertex));
    list.word(70, 128);
    const std::string layer = layers ? get_name(r, layers + i * kRecordNameSize) : g_polyline.layer;
    const std::string linetype = linetypes ? get_name(r, linetypes + i * kRecordNameSize) : g_polyline.linetype;
    list.word(62, colours ? get16(r, colours + 2 * i) : g_polyline.colour);
    if (!layer.empty()) list.text(8, layer);
    if (!linetype.empty()) list.text(6, linetype);
    list.point(10, Point3{});
    for (int k = 0; k < 4; ++k) list.word(71 + k, get16(r, numbers + 8 * i + 2 * k));
    if (make(list, nullptr) < 0) return -1;
  }
  return 1;
}

// The vertices of the polyline that an index counts (not made by fitting, no frame points).
std::vector<ObjectId> counted_vertices(ObjectId header) {
  std::vector<ObjectId> ids;
  seek_current_entity(header);
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    if (g_current_entity.vertex_flags & (1 | 8 | 16)) continue;
    ids.push_back(current_entity_id());
  }
  return ids;
}

// Changes a polyline (kind 7) or a mesh (kind 8): 16 and 20 its name, 24 its new flags, 26 the
// count of changed vertices, 28 non-zero to draw it again. From 256 each change: kind 7 a 32-bit
// vertex index, kind 8 two 16-bit indices (M, N), then the new point. The flags and every index
// are checked before anything changes.
int change_polyline(const uint8_t* r, int length, int mesh) {
  const int count = get16(r, 26);
  constexpr int kPairSize = 4 + kRecordPointSize;
  if (count < 0 || kRecordFixedSize + count * kPairSize > length) return overrun();
  ObjectId header;
  if (app_name_valid(get32(r, 16), get32(r, 20), &header) != 0) return -1;
  if (app_push_entity_cursor(0) != 0) return -1;
  seek_current_entity(header);
  const uint16_t old_flags = g_current_entity.polyline_flags;
  const int16_t m_count = g_current_entity.mesh_counts[0], n_count = g_current_entity.mesh_counts[1];
  const bool is_polyline = !current_entity_id().isNull() && g_current_entity.type == kCorePolyline;
  const bool is_mesh = (old_flags & 16) != 0, is_polyface = (old_flags & 64) != 0;
  std::vector<ObjectId> vertices;
  if (is_polyline) vertices = counted_vertices(header);
  close_current_entity();
  app_pop_entity_cursor(0);
  if (!is_polyline || is_polyface || (mesh ? !is_mesh : is_mesh)) {
    g_app_error = kAppErrorWrongType;
    return -1;
  }
  std::vector<size_t> targets;
  for (int i = 0; i < count; ++i) {
    const int at = kRecordFixedSize + i * kPairSize;
    long index = get32(r, at);
    if (mesh) {
      const int mi = get16(r, at), ni = get16(r, at + 2);
      index = mi < 0 || ni < 0 || mi >= m_count || ni >= n_count ? -1 : static_cast<long>(mi) * n_count + ni;
    }
    if (index < 0 || static_cast<size_t>(index) >= vertices.size()) return overrun();
    targets.push_back(static_cast<size_t>(index));
  }
  Chain flags;
  flags.name(-1, header);
  flags.word(70, get16(r, 24));
  if (app_modify_entity(flags.first) != 0) return -1;
  for (int i = 0; i < count; ++i) {
    Chain change;
    change.name(-1, vertices[targets[i]]);
    change.point(10, get_point(r, kRecordFixedSize + i * kPairSize + 4));
    if (app_modify_entity(change.first) != 0) return -1;
  }
  if (get16(r, 28) && g_app_entity_services.draw_current) {
    if (app_push_entity_cursor(0) == 0) {
      if (g_app_entity_services.erase_from_views) g_app_entity_services.erase_from_views(header);
      seek_current_entity(header);
      g_app_entity_services.draw_current();
      close_current_entity();
      app_pop_entity_cursor(0);
    }
  }
  return 1;
}

// The length of the last extended-data answer (kind 9).
int g_ext_answer_length = kRecordFixedSize;

// Extended data out (kind 9): the entity named at 16 and 20, the applications whose names match
// one of the patterns (32-byte entries from 28, up to an empty one). From 256 each item: its
// code less 1000 (16 bits), then texts, layer names, control strings and handles (hexadecimal)
// as a length byte and the bytes, binary chunks likewise, points as three doubles, reals as one,
// shorts in 16 bits, longs in 32; the code 255 ends them. Extended data that does not fit the
// record is refused (51), an item of a code the record cannot carry too (48).
int ext_data_out(uint8_t* r) {
  ObjectId id;
  if (app_name_valid(get32(r, 16), get32(r, 20), &id) != 0) return -1;
  std::vector<std::string> names;
  for (int at = 28; at + kRecordNameSize <= kRecordFixedSize; at += kRecordNameSize) {
    std::string name = get_name(r, at);
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  std::vector<const char*> patterns;
  for (const std::string& n : names) patterns.push_back(n.c_str());
  TypedValue* list = nullptr;
  if (app_entity_to_list(id, patterns.data(), static_cast<int>(patterns.size()), &list) != 0) return -1;
  Chain owned;
  owned.first = list;
  const TypedValue* n = list;
  while (n && n->code != -3) n = n->next;
  uint8_t out[kRecordSize - kRecordFixedSize];
  int at = 0;
  int error = 0;
  auto room = [&](int size) {
    if (at + size + 2 > static_cast<int>(sizeof out)) error = kAppErrorExtDataTooLarge;
    return error == 0;
  };
  auto bytes = [&](const void* data, size_t size) {
    if (size > 255) {
      error = kAppErrorExtDataTooLarge;
      return;
    }
    if (!room(1 + static_cast<int>(size))) return;
    out[at++] = static_cast<uint8_t>(size);
    if (size) std::memcpy(out + at, data, size);
    at += static_cast<int>(size);
  };
  for (n = n ? n->next : nullptr; n && !error; n = n->next) {
    const int code = n->code;
    if (!room(2)) break;
    put16(out, at, static_cast<int16_t>(code - 1000));
    at += 2;
    switch (code) {
      case 1000: case 1001: case 1002: case 1003: case 1005: {
        const char* t = n->value.text ? n->value.text : "";
        bytes(t, std::strlen(t));
        break;
      }
      case 1004: bytes(n->value.chunk.data, n->value.chunk.data ? n->value.chunk.length : 0); break;
      case 1010: case 1011: case 1012: case 1013:
        if (room(kRecordPointSize)) {
          put_point(out, at, Point3{n->value.point[0], n->value.point[1], n->value.point[2]});
          at += kRecordPointSize;
        }
        break;
      case 1040: case 1041: case 1042:
        if (room(8)) {
          put_double(out, at, n->value.real);
          at += 8;
        }
        break;
      case 1070:
        if (room(2)) {
          put16(out, at, n->value.int16);
          at += 2;
        }
        break;
      case 1071:
        if (room(4)) {
          put32(out, at, n->value.int32);
          at += 4;
        }
        break;
      default: error = kAppErrorBadExtData; break;
    }
  }
  if (error) {
    g_app_error = static_cast<int16_t>(error);
    return -1;
  }
  put16(out, at, 255);
  at += 2;
  std::memcpy(r + kRecordFixedSize, out, static_cast<size_t>(at));
  g_ext_answer_length = kRecordFixedSize + at;
  return 1;
}

// Reads extended-data items laid out as kind 9 gives them, from 256 to the code 255, into the
// list after its marker -3: the item count, or -1 when an item runs past the declared length,
// the end is missing or a code is not one of extended data (nothing is read then).
int read_ext_items(const uint8_t* r, int length, Chain* list) {
  int at = kRecordFixedSize, count = 0;
  Chain items;
  for (;;) {
    if (at + 2 > length) return -1;
    const int16_t offset = get16(r, at);
    at += 2;
    if (offset == 255) break;
    const int code = 1000 + offset;
    switch (code) {
      case 1000: case 1001: case 1002: case 1003: case 1004: case 1005: {
        if (at + 1 > length) return -1;
        const int n = r[at++];
        if (at + n > length) return -1;
        if (code == 1004) {
          if (n >= 128) return -1;
          TypedValue* node = items.add(code);
          if (!node) return -1;
          void* bytes = string_heap_alloc(n > 0 ? static_cast<size_t>(n) : 1);
          if (!bytes) return -1;
          std::memcpy(bytes, r + at, static_cast<size_t>(n));
          node->value.chunk.length = static_cast<uint16_t>(n);
          node->value.chunk.data = bytes;
        } else {
          items.text(code, std::string(reinterpret_cast<const char*>(r + at), strnlen(reinterpret_cast<const char*>(r + at), static_cast<size_t>(n))));
        }
        at += n;
        break;
      }
      case 1010: case 1011: case 1012: case 1013:
        if (at + kRecordPointSize > length) return -1;
        items.point(code, get_point(r, at));
        at += kRecordPointSize;
        break;
      case 1040: case 1041: case 1042:
        if (at + 8 > length) return -1;
        if (TypedValue* node = items.add(code)) node->value.real = get_double(r, at);
        at += 8;
        break;
      case 1070:
        if (at + 2 > length) return -1;
        items.word(code, get16(r, at));
        at += 2;
        break;
      case 1071:
        if (at + 4 > length) return -1;
        if (TypedValue* node = items.add(code)) node->value.int32 = get32(r, at);
        at += 4;
        break;
      default: return -1;
    }
    ++count;
  }
  list->add(-3);
  if (items.first) {
    list->last->next = items.first;
    list->last = items.last;
    items.first = items.last = nullptr;
  }
  return count;
}

// Extended data in (kinds 10 and 11): items laid out as kind 9 gives them, for the entity named
// at 16 and 20. Kind 10 checks them against the entity and answers at 24 (32 bits) the size
// its extended data would take; kind 11 stores them: the groups of the applications they name
// are replaced, every other application's are kept.
int ext_data_in(uint8_t* r, int length, int store) {
  ObjectId id;
  if (app_name_valid(get32(r, 16), get32(r, 20), &id) != 0) return -1;
  Chain list;
  list.name(-1, id);
  if (read_ext_items(r, length, &list) < 0) return overrun();
  if (!store) {
    int size = 0;
    if (app_ext_data_size(id, list.first, &size) != 0) return -1;
    put32(r, 24, size);
    return 1;
  }
  return app_modify_entity(list.first) == 0 ? 1 : -1;
}

int sequence_end(uint8_t* r) {
  Chain list;
  list.text(0, app_entity_type_name(kCoreSequenceEnd));
  list.properties();
  ObjectId header;
  if (make(list, &header) < 0) return -1;
  int32_t number = 0, check = 0;
  if (!header.isNull()) app_name_of(header, &number, &check);
  put32(r, 16, number);
  put32(r, 20, check);
  return 1;
}

std::string linetype_name_of(int16_t index) {
  if (index == kLinetypeByLayer) return "BYLAYER";
  if (index == kLinetypeByBlock) return "BYBLOCK";
  CoreRecordHead head;
  ObjectId* table = current_table_id(kTableKindLinetype);
  if (!table || get_table_record_name(table, index, &head) == 0) return "";
  return head.name;
}
std::string layer_name_of(int16_t index) {
  CoreRecordHead head;
  ObjectId* table = current_table_id(kTableKindLayer);
  if (!table || get_table_record_name(table, index, &head) == 0) return "";
  return head.name;
}

int read_polyline(uint8_t* r) {
  ObjectId id;
  if (app_name_valid(get32(r, 16), get32(r, 20), &id) != 0) return -1;
  if (app_push_entity_cursor(0) != 0) return -1;
  seek_current_entity(id);
  const EntityRecord& e = g_current_entity;
  int result = 1;
  if (current_entity_id().isNull() || e.type != kCorePolyline) {
    g_app_error = kAppErrorWrongType;
    result = -1;
  } else {
    std::memset(r + 16, 0, 84);
    put16(r, 16, static_cast<int16_t>(e.polyline_flags));
    put16(r, 18, e.colour);
    put_name(r, 20, layer_name_of(e.layer));
    put_name(r, 52, linetype_name_of(e.linetype));
    put16(r, 84, e.mesh_counts[0]);
    put16(r, 86, e.mesh_counts[1]);
    put16(r, 88, e.fit_type);
    g_read_position = id;
  }
  app_pop_entity_cursor(0);
  return result;
}

int read_vertices(uint8_t* r) {
  const int asked = get16(r, 16);
  if (asked < 0 || kRecordFixedSize + asked * kRecordPointSize > kRecordSize) return overrun();
  int given = 0;
  if (!g_read_position.isNull() && app_push_entity_cursor(0) == 0) {
    seek_current_entity(g_read_position);
    while (given < asked && next_entity() == 0) {
      const EntityRecord& e = g_current_entity;
      if (e.type == kCoreSequenceEnd || e.type != kCoreVertex) {
        g_read_position = kNullId;
        break;
      }
      g_read_position = current_entity_id();
      const uint16_t f = e.vertex_flags;
      if ((f & (1 | 8 | 16)) || ((f & 128) && !(f & 64))) continue;
      put_point(r, kRecordFixedSize + given * kRecordPointSize, e.point2);
      ++given;
    }
    app_pop_entity_cursor(0);
  }
  put16(r, 20, static_cast<int16_t>(given));
  return 1;
}

Point3 through_matrix(const uint8_t* r, const Point3& p) {
  double m[12];
  for (int i = 0; i < 12; ++i) m[i] = get_double(r, 24 + 8 * i);
  return Point3{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

int temporary_vectors(const uint8_t* r, int length) {
  const int count = get16(r, 16);
  if (count < 0 || kRecordFixedSize + count * kRecordPointSize > length) return overrun();
  const int16_t flags = get16(r, 20);
  Point3 points[(kRecordSize - kRecordFixedSize) / kRecordPointSize];
  for (int i = 0; i < count; ++i) {
    points[i] = get_point(r, kRecordFixedSize + i * kRecordPointSize);
    if (flags & 1) points[i] = through_matrix(r, points[i]);
  }
  if (g_path_drawer && count >= 2) g_path_drawer(points, count, get16(r, 18), (flags & 2) ? 1 : 0);
  return 1;
}

int temporary_paths(const uint8_t* r, int length) {
  const int paths = get16(r, 16);
  if (paths < 0) return overrun();
  // Every path's count is checked before any is drawn.
  int at = kRecordFixedSize;
  for (int i = 0; i < paths; ++i) {
    if (at + 4 > length) return overrun();
    const int count = get16(r, at);
    if (count < 0 || at + 4 + count * kRecordPointSize > length) return overrun();
    at += 4 + count * kRecordPointSize;
  }
  at = kRecordFixedSize;
  Point3 points[(kRecordSize - kRecordFixedSize) / kRecordPointSize];
  for (int i = 0; i < paths; ++i) {
    const int count = get16(r, at);
    const int colour = get16(r, at + 2);
    for (int k = 0; k < count; ++k) points[k] = get_point(r, at + 4 + k * kRecordPointSize);
    if (g_path_drawer && count >= 2) g_path_drawer(points, count, colour, 0);
    at += 4 + count * kRecordPointSize;
  }
  return 1;
}

int list_texts(const uint8_t* r, int length) {
  const int32_t total = get32(r, 16);
  if (total < 0 || total > length - kRecordFixedSize) return overrun();
  const char* p = reinterpret_cast<const char*>(r + kRecordFixedSize);
  // Only texts that end inside the declared length are taken.
  int at = 0;
  while (at < total) {
    const size_t n = strnlen(p + at, static_cast<size_t>(total - at));
    if (at + static_cast<int>(n) >= total) break;
    dialog_list_add(p + at);
    at += static_cast<int>(n) + 1;
  }
  return 1;
}

// ---- The payload on the link --------------------------------------------------------------

// Receives the payload of a process-record request into the record: its length, 0 for a
// refused length (nothing more is fetched), -1 when the link failed or a piece is damaged.
int receive_record(uint8_t* record) {
  const int32_t length = buffer_i32(g_core_item_array, value_offset(1));
  if (item_tag(1) != kTagLong || length < 1 || length > kRecordSize) return 0;
  int have = std::min(length, kExchangeBufferSize - kRecordFirstPieceOffset);
  std::memcpy(record, g_core_item_array.bytes + kRecordFirstPieceOffset, static_cast<size_t>(have));
  while (have < length) {
    set_item_code(0, kCodeNextPiece);
    if (exchange_buffer() != 0) return -1;
    if (item_tag(0) != kTagLong || buffer_i32(g_core_item_array, 4) != length) return -2;
    const int n = std::min(length - have, kExchangeBufferSize - kRecordPieceOffset);
    std::memcpy(record + have, g_core_item_array.bytes + kRecordPieceOffset, static_cast<size_t>(n));
    have += n;
  }
  return length;
}

// Sends the answered record back: all pieces but the last with code 11, each fetched by the
// application with -11; the last stays in the buffer for the reply. 0, or -1.
int send_record(const uint8_t* record, int length) {
  int sent = 0;
  for (;;) {
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    set_item_tag(0, kTagLong);
    put_buffer_i32(g_core_item_array, 4, length);
    const int n = std::min(length - sent, kExchangeBufferSize - kRecordPieceOffset);
    std::memcpy(g_core_item_array.bytes + kRecordPieceOffset, record + sent, static_cast<size_t>(n));
    sent += n;
    if (sent >= length) return 0;
    set_item_code(0, kCodeMoreFollows);
    if (exchange_buffer() != 0) return -1;
    if (item_code(0) != kCodeNextPiece) return -1;
  }
}

// The part of an answered record that goes back: the fixed part and the points given.
int answer_length(const uint8_t* record) {
  if (record[0] == 5) return kRecordFixedSize + get16(record, 20) * kRecordPointSize;
  if (record[0] == 9) return g_ext_answer_length;
  return kRecordFixedSize;
}

}  // namespace

int app_process_record(uint8_t* record, int length, int* answers) {
  *answers = 0;
  if (length < 1 || length > kRecordSize) return overrun();
  // Fields past the declared length read as zero.
  if (length < kRecordSize) std::memset(record + length, 0, static_cast<size_t>(kRecordSize - length));
  const int kind = static_cast<int8_t>(record[0]);
  int result = 1;
  switch (kind) {
    case 0: result = polyline_header(record); break;
    case 1: result = vertices(record, length); break;
    case 2: result = sequence_end(record); *answers = result == 1; break;
    case 3: result = polyface_faces(record, length); break;
    case 4: result = read_polyline(record); *answers = result == 1; break;
    case 5: result = read_vertices(record); *answers = result == 1; break;
    case 7: result = change_polyline(record, length, 0); break;
    case 8: result = change_polyline(record, length, 1); break;
    case 9: result = ext_data_out(record); *answers = result == 1; break;
    case 10: result = ext_data_in(record, length, 0); *answers = result == 1; break;
    case 11: result = ext_data_in(record, length, 1); break;
    case 12: result = temporary_vectors(record, length); break;
    case 13: result = temporary_paths(record, length); break;
    case 14: result = list_texts(record, length); break;
    default: break;
  }
  return result;
}

TemporaryPathDrawer set_temporary_path_drawer(TemporaryPathDrawer drawer) {
  TemporaryPathDrawer previous = g_path_drawer;
  g_path_drawer = drawer;
  return previous;
}

int app_serve_open_channel() {
  if (item_tag(0) != kTagNone) {
    g_app_error = kAppErrorBadRecord;
    set_item_code(0, kReplyFailed);
    set_item_tag(0, kTagNone);
    return 0;
  }
  if (g_channel < 0) g_channel = kRecordChannelHandle;
  set_item_tag(0, kTagLong);
  put_buffer_i32(g_core_item_array, 4, g_channel);
  set_item_tag(1, kTagNone);
  return 1;
}

int app_serve_process_record() {
  if (g_channel < 0 || item_tag(0) != kTagLong || buffer_i32(g_core_item_array, 4) != g_channel) {
    g_app_error = kAppErrorBadRecord;
    set_item_code(0, kReplyFailed);
    set_item_tag(0, kTagNone);
    return 0;
  }
  static uint8_t record[kRecordSize];
  std::memset(record, 0, sizeof record);
  const int length = receive_record(record);
  if (length == -1) return 0;
  int answers = 0;
  const int result = length > 0 ? app_process_record(record, length, &answers) : overrun();
  if (result == 0 || length == -2) {
    g_app_error = kAppErrorBadRecord;
    set_item_code(0, kReplyFailed);
    set_item_tag(0, kTagNone);
    return 0;
  }
  if (result < 0) {
    // The entity of the record was not made.
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    set_item_tag(0, kTagShort);
    put_buffer_i16(g_core_item_array, 4, 0);
    return 1;
  }
  if (answers) {
    if (send_record(record, answer_length(record)) != 0) return 0;
    return 1;
  }
  set_item_tag(0, kTagNone);
  return 1;
}

int app_serve_close_channel() {
  g_channel = -1;
  g_read_position = kNullId;
  set_item_tag(0, kTagNone);
  return 1;
}

void reset_app_record_channel_state() {
  g_channel = -1;
  g_polyline = Remembered{};
  g_read_position = kNullId;
  g_path_drawer = nullptr;
  g_ext_answer_length = kRecordFixedSize;
}
TR_REGISTER_STATE_RESET(reset_app_record_channel_state, kResetRankProgram)

}  // namespace tracery
