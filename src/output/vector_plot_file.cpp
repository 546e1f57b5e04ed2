/*
 * Turns what the display draws into a binary file of entity, group and polyline records.
 * render_vector_plot_file installs the hooks over a view that maps nothing and draws entity by
 * entity. plot_output_callback starts an entity or group, write_vector_polyline gathers outlines
 * over a point table, and flush_entity writes the record once its counts are known. All of them
 * share the one state s, so a single file can be open at a time. A block's open record waits until
 * something inside it draws. The file's own counts are known last, so close_vector_plot_file seeks
 * back to write the header.
 */
#include "output/vector_plot_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/current_entity.h"
#include "display/entity_drawing.h"
#include "display/output_device_entries.h"
#include "display/vector_output.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/frames.h"
#include "output/device_polygon_output.h"
#include "platform/file_streams.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "store/id_entry.h"

namespace tracery {

VectorPlotEntityName g_vector_plot_entity_name = nullptr;
int g_vector_plot_normals = 0;
std::string g_vector_plot_file_name;

namespace {

constexpr char kFilePrefix[] = "vplot";
constexpr char kFileExtension[] = ".vpf";
// The entity types that steer the records: vertices and the sequence end belong to the polyline
// before them, a block reference opens a group and a block end closes it.
constexpr std::int16_t kTypeVertex = 20;
constexpr std::int16_t kTypeSequenceEnd = 17;
constexpr std::int16_t kTypeBlockReference = 14;
constexpr std::int16_t kTypeBlockEnd = 13;
constexpr std::int16_t kTypePolyline = 19;
// Normals whose dot product is at least this are the same.
constexpr double kSameNormal = 0.9999;

// The identity of a record without its tag and counts, which header_bytes adds, so that one Header
// serves an entity record as well as the open and close records of a group.
struct Header {
  std::uint16_t flags = 0;
  std::int16_t type = 0;
  std::uint32_t number = 0;
  std::uint32_t check = 0;
  std::int16_t colour = 0;
  std::int32_t layer = 0;
};

// A point of the entity's table and at once a node of the search tree over it. The links are
// indices and not pointers because the vector moves its elements as it grows; -1 is no child. A
// node's place is the number the index records use, so nodes may not be removed or reordered
// before the flush.
struct PointNode {
  double p[3];
  double n[3];
  std::int32_t smaller = -1, larger = -1;
};

struct Group {
  Header header;
  TransformMatrix transform{};
  int has_transform = 0;
  // Set once the open record is in the file; close_group writes a close record just for such
  // groups, which keeps the two paired.
  int written = 0;
};

// State does not close its stream, so out has to be closed before State{} is assigned over it.
struct State {
  Stream* out = nullptr;
  // Set by the first write that fails and kept until the state is replaced; the hooks then do
  // nothing more and the close gives the file up.
  int failed = 0;
  int open = 0;
  std::uint8_t pens[kVectorPlotPenSetSize] = {};
  // A written group counts twice here, for its open and its close record.
  std::uint32_t records = 0;
  std::uint32_t polylines_total = 0;
  std::uint32_t layers = 0;
  Header header;
  int active = 0;  // an entity header is current
  int skip = 0;    // the current entity is not output
  std::vector<PointNode> points;
  std::vector<std::uint8_t> polylines;  // polyline records with their index records
  std::uint32_t polyline_count = 0;
  std::vector<Group> groups;
  // The type of the entity begun or ended last, vertices and sequence ends left out. A block
  // reference here means that the next begin is the first one inside the block.
  std::int16_t previous_type = 0;
  // A polyface mesh: its vertices as they come (world positions, each kept as it is) and its
  // faces as polyline records over them, in place of the outlines the display draws.
  int polyface = 0;
  std::vector<Point3> mesh_vertices;
  ObjectId last_vertex;  // the vertex taken last: the display begins a face's record twice
};
State s;

// The entities and normals setting of the next render, when an application asked for them.
struct Request {
  // Tells a request with an empty list, which draws nothing, from no request, which draws the
  // whole drawing.
  bool pending = false;
  std::vector<ObjectId> members;
  int normals = 0;
};
Request s_request;

// These writers shift the low byte out first, so the file is little-endian on any machine.
// Negative values go out in two's complement: put16 of -2 gives FE FF.
void put8(std::vector<std::uint8_t>& b, int v) { b.push_back(static_cast<std::uint8_t>(v & 0xff)); }
void put16(std::vector<std::uint8_t>& b, int v) {
  put8(b, v);
  put8(b, v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) put8(b, static_cast<int>(v >> (8 * i)));
}
void put_double(std::vector<std::uint8_t>& b, double d) {
  std::uint64_t bits;
  // The bits are copied, since reading a double through an integer pointer is undefined.
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) put8(b, static_cast<int>(bits >> (8 * i)));
}

// Does nothing after a failure, so callers can write on without a test of their own. The element
// size is 1, which makes the returned count one of bytes.
void write_bytes(const std::vector<std::uint8_t>& b) {
  if (s.failed || !s.out || b.empty()) return;
  if (write_records(b.data(), 1, b.size(), s.out) != b.size()) s.failed = 1;
}

// Works on the size of the colour, so an entity on a layer that is off marks the same pen as one
// on a layer that is on. Colour 10 sets bit 2 of byte 1.
void mark_pen(int colour) {
  if (colour < 0) colour = -colour;
  if (colour < 0 || colour > 255) return;
  s.pens[colour / 8] = static_cast<std::uint8_t>(s.pens[colour / 8] | (1u << (colour % 8)));
}

std::vector<std::uint8_t> header_bytes(const Header& h, char tag, std::uint16_t extra_flags, std::uint32_t polylines,
                                       std::uint32_t points) {
  // Eight bytes up to the number, sixteen for the number, check and two counts, then colour, two
  // zero bytes and layer: 32 in all. The extra flags join here and not in the Header, whose flags
  // the polyline records read too.
  std::vector<std::uint8_t> b;
  put8(b, tag);
  put8(b, 0);
  put16(b, h.flags | extra_flags);
  put16(b, h.type);
  put16(b, 0);  // the id is at +8
  put32(b, h.number);
  put32(b, h.check);
  put32(b, polylines);
  put32(b, points);
  put16(b, h.colour);
  put16(b, 0);
  put32(b, static_cast<std::uint32_t>(h.layer));
  return b;
}

// A layer without an entry counts as on, with colour 7. Callers test for kLayerColourFrozen before
// they read a negative colour as a layer that is off.
int layer_colour(int layer) {
  if (layer < 0 || static_cast<std::size_t>(layer) >= g_layer_colours.size()) return 7;
  return g_layer_colours[static_cast<std::size_t>(layer)];
}

// The colour an entity record carries: by layer the layer's, by block at the top 7; negative on
// a layer that is off.
std::int16_t record_colour(int layer, int colour) {
  // The sign is put on last and comes from the layer alone. On a layer that is off with colour -3,
  // colour 256 becomes 3 and leaves as -3, and colour 5 leaves as -5.
  const int lc = layer_colour(layer);
  const bool off = lc < 0 && lc != kLayerColourFrozen;
  int c = colour;
  if (c == 256) c = lc == kLayerColourFrozen ? 7 : (lc < 0 ? -lc : lc);
  if (c == 0) c = 7;
  if (c < 0) c = -c;
  return static_cast<std::int16_t>(off ? -c : c);
}

// A null id is not passed to the naming hook; both words are then 0. The hook's signed words keep
// their bit patterns.
void entity_name(ObjectId id, std::uint32_t* number, std::uint32_t* check) {
  std::int32_t n = 0, c = 0;
  if (g_vector_plot_entity_name && !id.isNull()) g_vector_plot_entity_name(id, &n, &c);
  *number = static_cast<std::uint32_t>(n);
  *check = static_cast<std::uint32_t>(c);
}

// Leaves header, active and skip alone, because a colour change goes on with the same entity after
// a flush. Points and polylines must go together: the index records mean places in this table.
void clear_entity() {
  s.points.clear();
  s.polylines.clear();
  s.polyline_count = 0;
  s.polyface = 0;
  s.mesh_vertices.clear();
}

// Writes the current entity's record when it has polylines.
void flush_entity() {
  // One entity can come here more than once, from the end hook and again from the next begin;
  // after the first flush the polyline count is 0, so no second record is written.
  if (!s.active || s.polyline_count == 0 || (s.polyface ? s.mesh_vertices.empty() : s.points.empty())) {
    clear_entity();
    return;
  }
  ++s.records;
  s.polylines_total += s.polyline_count;
  std::vector<std::uint8_t> b;
  if (s.polyface) {
    // The mesh's own vertices, in their order; they carry no normals.
    b = header_bytes(s.header, 'E', 0, s.polyline_count, static_cast<std::uint32_t>(s.mesh_vertices.size()));
    put8(b, 'V');
    for (const Point3& p : s.mesh_vertices)
      for (double v : {p.x, p.y, p.z}) put_double(b, v);
  } else {
    b = header_bytes(s.header, 'E', g_vector_plot_normals ? 8 : 0, s.polyline_count, static_cast<std::uint32_t>(s.points.size()));
    put8(b, 'V');
    for (const PointNode& p : s.points) {
      for (double v : p.p) put_double(b, v);
      if (g_vector_plot_normals)
        for (double v : p.n) put_double(b, v);
    }
  }
  b.insert(b.end(), s.polylines.begin(), s.polylines.end());
  write_bytes(b);
  clear_entity();
}

// Writes the open records of the groups not written yet, outermost first.
void write_pending_groups() {
  // The stack runs from the outermost group inwards, so each parent is opened before its children.
  // This runs before a polyline is added, while the entity's record waits for the flush, and so
  // the open records come first in the file.
  for (Group& g : s.groups) {
    if (g.written) continue;
    std::vector<std::uint8_t> b = header_bytes(g.header, 'U', 2, 0, 0);
    put8(b, 0);
    put16(b, 0);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) put_double(b, g.has_transform ? g.transform.m[r][c] : (r == c ? 1.0 : 0.0));
    // Three bytes, twelve doubles (96) and these 32 make the 131 of kVectorPlotTransformSize.
    for (int i = 0; i < 32; ++i) put8(b, 0);
    write_bytes(b);
    ++s.records;
    g.written = 1;
  }
}

void close_group() {
  if (s.groups.empty()) return;
  // A copy, because the pop destroys the element.
  const Group g = s.groups.back();
  s.groups.pop_back();
  if (!g.written) return;
  write_bytes(header_bytes(g.header, 'O', 2, 0, 0));
  ++s.records;
}

// The index of the point in the entity's table (a search tree ordered by x, y, z and, with
// normals, by the normal), added when it is new.
std::uint32_t find_or_add_point(const double p[3], const double n[3]) {
  // Compares exactly: coordinates that differ in their last bit make two points.
  auto order_of = [](const double* a, const double* b) {
    for (int i = 0; i < 3; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
  };
  std::int32_t parent = -1;
  int side = 0;
  // The entity's first point is the root. Nothing rebalances the tree, so its depth follows the
  // order in which the points come.
  for (std::int32_t at = s.points.empty() ? -1 : 0; at >= 0;) {
    const PointNode& node = s.points[static_cast<std::size_t>(at)];
    int order = order_of(p, node.p);
    // One place may carry several normals, as at the edge of a solid. Normals (0,0,1) and (0,0,-1)
    // give a dot product of -1, so the second point goes on down the tree and gets an entry of its
    // own.
    if (order == 0 && g_vector_plot_normals) {
      const double dot = n[0] * node.n[0] + n[1] * node.n[1] + n[2] * node.n[2];
      if (dot < kSameNormal) order = order_of(n, node.n) <= 0 ? -1 : 1;
    }
    if (order == 0) return static_cast<std::uint32_t>(at);
    parent = at;
    side = order;
    at = order < 0 ? node.smaller : node.larger;
  }
  PointNode node;
  for (int i = 0; i < 3; ++i) {
    node.p[i] = p[i];
    node.n[i] = n[i];
  }
  const auto index = static_cast<std::int32_t>(s.points.size());
  s.points.push_back(node);
  if (parent >= 0) {
    // Looked up afresh after push_back, which may have moved the nodes. Without a parent this is
    // the entity's first point, and there is nothing to link.
    PointNode& up = s.points[static_cast<std::size_t>(parent)];
    (side < 0 ? up.smaller : up.larger) = index;
  }
  return static_cast<std::uint32_t>(index);
}

// A vertex of a polyface mesh: a mesh vertex (flags 0xC0) joins the vertices, moved by the
// draw transform; a face record (0x80) on a layer that is on becomes a polyline over its vertex
// numbers, taken while they are not 0 and name a vertex already there, when it has more than two.
void take_mesh_vertex(int layer, int colour, ObjectId id) {
  // A vertex taken twice would shift the number of every later one, and the faces name vertices by
  // number.
  if (!id.isNull() && id == s.last_vertex) return;
  s.last_vertex = id;
  const EntityRecord& e = g_current_entity;
  const int kind = e.vertex_flags & 0xC0;
  if (kind == 0xC0) {
    Point3 p;
    transform_point(p, e.point2, g_draw_transform, 1);
    s.mesh_vertices.push_back(p);
    return;
  }
  // A face on a layer with a negative colour is left out, whereas the outlines of other entities
  // on a layer that is off are kept under a negative colour.
  if (kind != 0x80 || layer_colour(layer) < 0) return;
  std::uint32_t indices[4];
  int n = 0;
  // Numbers start at 1 and the sign is dropped. With 4 vertices held, the numbers 1, -2, 3, 0 give
  // the indices 0, 1, 2; a 5 would end the list in the same way as the 0.
  for (int i = 0; i < 4; ++i) {
    const int number = e.face_vertices[i];
    if (number == 0 || std::abs(number) > static_cast<int>(s.mesh_vertices.size())) break;
    indices[n++] = static_cast<std::uint32_t>(std::abs(number) - 1);
  }
  if (n <= 2) return;
  write_pending_groups();
  const std::int16_t c = record_colour(layer, colour);
  mark_pen(c);
  std::vector<std::uint8_t>& b = s.polylines;
  put8(b, 'P');
  put8(b, 0);
  put16(b, s.header.flags & 4);
  put32(b, s.header.number);
  put32(b, s.header.check);
  put16(b, c);
  put16(b, n);
  for (int i = 0; i < n; ++i) {
    put8(b, 'X');
    put8(b, 0);
    put16(b, 0);
    put32(b, indices[i]);
  }
  ++s.polyline_count;
}

// Replaces the whole header, so that no continuation flag of the entity before stays. The pen is
// marked now, before it is known whether the entity draws anything.
void start_header(std::int16_t type, ObjectId id, int layer, int colour, int extended) {
  s.header = Header{};
  s.header.type = type;
  entity_name(id, &s.header.number, &s.header.check);
  s.header.colour = record_colour(layer, colour);
  s.header.layer = layer;
  s.header.flags = extended ? 4 : 0;
  s.active = 1;
  mark_pen(s.header.colour);
}

}  // namespace

int open_vector_plot_file() {
  // A file still open is given up, not finished.
  if (s.open) close_vector_plot_file(1);
  s = State{};
  g_vector_plot_file_name.clear();
  Stream* stream = nullptr;
  if (open_temp_file(&stream, get_temp_directory(0), kFilePrefix, kFileExtension, 0) != 0 || !stream) return 1;
  s.out = stream;
  s.open = 1;
  // Sixty zero bytes keep the place of the header and pen set; the layer records follow directly.
  std::vector<std::uint8_t> zero(kVectorPlotHeaderSize + kVectorPlotPenSetSize, 0);
  write_bytes(zero);
  // The layer records, in table order.
  const ObjectId* table = current_table_id(kTableKindLayer);
  const int count = table ? table_record_count(table) : 0;
  for (int i = 0; i < count; ++i) {
    CoreRecordHead head;
    // Here -1 means that the name was read. A record with another answer is passed over, and
    // s.layers counts those written.
    if (get_table_record_name(table, i, &head) != -1) continue;
    // A name may fill its field without a NUL, so the search is bounded. The stored length leaves
    // the NUL out: WALLS gives L, 05 00, the five letters and 00.
    const std::size_t n = strnlen(head.name, sizeof head.name);
    std::vector<std::uint8_t> b;
    put8(b, 'L');
    put16(b, static_cast<int>(n));
    b.insert(b.end(), head.name, head.name + n);
    put8(b, 0);
    write_bytes(b);
    ++s.layers;
  }
  return s.failed ? (close_vector_plot_file(1), 1) : 0;
}

int close_vector_plot_file(int abandon) {
  // With nothing open, giving up has already succeeded, while finishing has no file to finish.
  if (!s.open) return abandon ? 0 : 1;
  if (!abandon) {
    // The entity still held belongs inside the groups still open, so it is written before their
    // close records.
    flush_entity();
    while (!s.groups.empty()) close_group();
    std::vector<std::uint8_t> h;
    put8(h, 'H');
    put8(h, 0);
    put16(h, 0);
    put16(h, 0);
    put16(h, 0);
    put32(h, s.records);
    put32(h, s.polylines_total);
    put32(h, s.layers);
    put16(h, kVectorPlotPenSetSize);
    put16(h, 0);
    put32(h, 0);  // reserved
    h.insert(h.end(), s.pens, s.pens + kVectorPlotPenSetSize);
    // Until this write the file begins with zeros where the 'H' belongs, so a file cut short shows
    // itself. The flush brings out an error in buffered bytes while the file can still be given up
    // through its stream.
    if (!s.failed && (stream_seek(s.out, 0, 0) != 0 || write_records(h.data(), 1, h.size(), s.out) != h.size() ||
                      stream_flush(s.out) != 0))
      s.failed = 1;
  }
  char name[kMaxFoundPath + 1] = "";
  // Asked for while the stream is still open, as the name is needed after the close, to delete the
  // file or to hand it on.
  stream_file_name(s.out, name, sizeof name);
  const int failed = abandon || s.failed;
  if (failed) {
    close_temp_stream(s.out);
  } else if (stream_close(s.out) != 0) {
    // A close that fails may have lost the last bytes, and the stream can no longer be used, so
    // the file goes by its name.
    delete_file(name);
    s = State{};
    return 1;
  }
  s = State{};
  if (!failed) g_vector_plot_file_name = name;
  return failed && !abandon ? 1 : 0;
}

// Takes entity begins and colour changes. Apart from vertices and sequence ends, a begin first
// flushes the entity before it, which keeps the records in drawing order.
void plot_output_callback(int kind, int layer, int colour, ObjectId id) {
  if (!s.open || s.failed) return;
  const EntityRecord& e = g_current_entity;
  if (kind == 31 || kind == 32) return;
  if (kind == kOutputColourChange) {
    // A mesh's faces carry their colours in their own records: its vertices stay in one record.
    if (!s.active || s.skip || s.polyface) return;
    const std::int16_t c = record_colour(layer, colour);
    if (c == s.header.colour) return;
    // Before the first polyline the record simply takes the new colour. Later, what is gathered
    // goes out and a continuation starts under the same number, check word and layer: an entity
    // drawn in colour 1 and then 5 gives its own record in 1 and one of type 1 in 5.
    if (s.polyline_count == 0) {
      s.header.colour = c;
    } else {
      const Header kept = s.header;
      flush_entity();
      s.header = kept;
      s.header.type = 1;
      s.header.flags = static_cast<std::uint16_t>((kept.flags & 4) | 0x10);
      s.header.colour = c;
    }
    mark_pen(c);
    return;
  }
  const std::int16_t type = e.type;
  if (type == kTypeVertex) {  // the polyline goes on
    if (s.polyface && s.active && !s.skip) take_mesh_vertex(layer, colour, id);
    return;
  }
  if (type == kTypeSequenceEnd) return;
  flush_entity();
  if (type == kTypeBlockEnd) {
    // The block's last entity was flushed just above, so its record stands before the close
    // record.
    close_group();
    s.active = 0;
    s.previous_type = type;
    return;
  }
  // The first entity of a block: the transform the group is drawn with.
  if (s.previous_type == kTypeBlockReference && !s.groups.empty() && !s.groups.back().has_transform) {
    s.groups.back().transform = g_draw_transform;
    s.groups.back().has_transform = 1;
  }
  // A header is started for a frozen entity as well; skip then keeps its outlines and mesh
  // vertices out.
  s.skip = layer_colour(layer) == kLayerColourFrozen;
  start_header(type, id, layer, colour, e.extended_data != nullptr);
  s.polyface = type == kTypePolyline && (e.polyline_flags & 64) != 0;
  s.last_vertex = kNullId;
  if (type == kTypeBlockReference && !s.skip) {
    Group g;
    // The group needs its own copy, because the first entity inside overwrites s.header.
    g.header = s.header;
    s.groups.push_back(g);
    s.active = 0;  // the reference draws nothing of its own
  }
  s.previous_type = type;
}

void vector_plot_end_hook(int) {
  if (!s.open || s.failed) return;
  const std::int16_t type = g_current_entity.type;
  // A polyline is not finished at its own end or at a vertex's, since more vertices may follow;
  // the next begin of another entity, or the close, flushes it at the latest.
  if (type != kTypeVertex && type != kTypePolyline && type != kTypeBlockReference) flush_entity();
}

void write_vector_polyline(int count, const Point3* points, int, std::uint32_t flags) {
  // A polyface mesh's outlines are its face records, taken as they come.
  if (!s.open || s.failed || !s.active || s.skip || s.polyface || count < 2 || !points) return;
  write_pending_groups();
  // The value 2 in flags means an open outline, and two points are never closed: four points with
  // flags 0 are closed, two points with flags 0 are not.
  const bool closed = count >= 3 && !(flags & 2);
  // The polygon's normal (Newell's), for every point when normals are asked for.
  double n[3] = {0, 0, 0};
  // For the square (0,0), (1,0), (1,1), (0,1) at z 0 the sums come to (0,0,2), which gives the
  // unit normal (0,0,1). Points on one line give length 0, and the normal stays zero instead of
  // being divided by it.
  if (g_vector_plot_normals && count >= 3) {
    for (int i = 0; i < count; ++i) {
      const Point3& a = points[i];
      const Point3& b = points[(i + 1) % count];
      n[0] += (a.y - b.y) * (a.z + b.z);
      n[1] += (a.z - b.z) * (a.x + b.x);
      n[2] += (a.x - b.x) * (a.y + b.y);
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0)
      for (double& v : n) v /= len;
  }
  std::vector<std::uint8_t>& b = s.polylines;
  put8(b, 'P');
  put8(b, 0);
  put16(b, (closed ? 2 : 0) | (s.header.flags & 4));
  put32(b, s.header.number);
  put32(b, s.header.check);
  put16(b, s.header.colour);
  put16(b, count);
  for (int i = 0; i < count; ++i) {
    const double p[3] = {points[i].x, points[i].y, points[i].z};
    // May grow s.points but not s.polylines, so the reference b stays good.
    const std::uint32_t index = find_or_add_point(p, n);
    put8(b, 'X');
    put8(b, 0);
    put16(b, 0);
    put32(b, index);
  }
  ++s.polyline_count;
}

namespace {

// Stands in for the device's vector hook during a render, so that vectors sent there go nowhere.
void drop_device_output(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

}  // namespace

int render_vector_plot_file(ViewportRecord& view) {
  if (open_vector_plot_file() != 0) return 1;
  // A copy, so the caller's view keeps its values; with the links cut, the work list holds this
  // view alone.
  ViewportRecord out = view;
  out.next_viewport = nullptr;
  out.next_work = nullptr;
  // World coordinates: the output view's display frame is the world's, nothing clipped.
  const TransformMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  out.world_to_display = identity;
  out.display_to_world = identity;
  out.display_to_world_valid = 1;
  out.view_mode = 0;
  out.view_kind = 3;
  out.plan_view = 1;
  out.clip_needed = 0;
  out.view_left = out.view_lower = -1.0e12;
  out.view_right = out.view_upper = 1.0e12;
  ViewportRecord* current = g_current_viewport;
  ViewportRecord* work = g_viewport_work_list;
  const DeviceVectorHook device = g_device_vector_hook;
  const VectorOutputHook begin = g_vector_output_hook;
  const EntityEndHook end = g_entity_end_hook;
  const DeviceOutputEntries entries = g_device_output;
  const DevicePolygonOutput polygon_output = g_device_polygon_output;
  const std::int16_t tracking = g_extents_tracking;
  g_extents_tracking = 0;
  // Comes after the saves above, so that the restore at the end gives back the entries as they
  // were before.
  install_device_polygon_entries();
  g_device_polygon_output = write_vector_polyline;
  // Taken and cleared before drawing, so a request serves one render even when the user breaks it
  // off.
  const Request request = s_request;
  s_request = Request{};
  const int normals = g_vector_plot_normals;
  if (request.pending) g_vector_plot_normals = request.normals != 0;
  int broken = 0, since_poll = 0;
  // False when the id gave no entity to draw. The view and hooks are set again for each entity, so
  // whatever drawing one leaves in them, the next starts with these.
  auto draw = [&](ObjectId e) {
    seek_current_entity(e);
    if (g_current_entity.type <= 0) return false;
    g_current_viewport = &out;
    g_viewport_work_list = &out;
    g_device_vector_hook = drop_device_output;
    g_vector_output_hook = plot_output_callback;
    g_entity_end_hook = vector_plot_end_hook;
    add_current_entity();
    return true;
  };
  // Asks on every sixteenth call and answers false in between. A polyline's vertices, drawn in the
  // inner loop below, are not counted.
  auto broken_off = [&] {
    if (++since_poll < 16) return false;
    since_poll = 0;
    return poll_cancel() != 0;
  };
  if (!request.pending) {
    for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e)) {
      if (broken_off()) {
        broken = 1;
        break;
      }
      draw(e);
    }
  } else {
    for (ObjectId member : request.members) {
      if (broken_off()) {
        broken = 1;
        break;
      }
      // A member erased since it was selected, or an id of no object, draws nothing.
      const IdEntry* entry = member.isNull() ? nullptr : final_id_entry(member.entry());
      if (!entry || (entry->flags & kIdErased)) continue;
      if (!draw(member) || g_current_entity.type != kTypePolyline) continue;
      // A polyline's vertices follow it up to its sequence end.
      for (ObjectId e = entity_after_id(member); !e.isNull(); e = entity_after_id(e)) {
        // Drawn before its type is tested, so the entity that ends the run is drawn too.
        if (!draw(e)) break;
        const std::int16_t type = g_current_entity.type;
        if (type != kTypeVertex) break;
      }
    }
  }
  g_vector_plot_normals = normals;
  close_current_entity();
  reset_display_state();
  g_current_viewport = current;
  g_viewport_work_list = work;
  g_device_vector_hook = device;
  g_vector_output_hook = begin;
  g_entity_end_hook = end;
  g_device_output = entries;
  g_device_polygon_output = polygon_output;
  g_extents_tracking = tracking;
  if (broken) {
    close_vector_plot_file(1);
    return 2;
  }
  return close_vector_plot_file(0) != 0 ? 2 : 0;
}

// Keeps a copy of the list. A second request before the next render replaces the first.
void request_vector_plot_members(const std::vector<ObjectId>& members, int normals) {
  s_request.pending = true;
  s_request.members = members;
  s_request.normals = normals;
}


void reset_vector_plot_file_state() {
  // Has to come before s is cleared, which would lose the pointer to the stream. The naming hook
  // stays installed.
  if (s.open && s.out) close_temp_stream(s.out);
  s = State{};
  s_request = Request{};
  g_vector_plot_file_name.clear();
  g_vector_plot_normals = 0;
}
TR_REGISTER_STATE_RESET(reset_vector_plot_file_state, kResetRankProgram)

}  // namespace tracery
