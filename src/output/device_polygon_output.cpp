#include "output/device_polygon_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "display/entity_display_state.h"
#include "display/face_output.h"
#include "display/output_device_entries.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "display/viewport_chains.h"
#include "output/hidden_line_stage.h"
#include "platform/file_streams.h"
#include "platform/state_reset.h"

namespace tracery {

DevicePolygonOutput g_device_polygon_output = nullptr;

namespace {

bool perspective_view() { return g_current_viewport && (g_current_viewport->view_mode & 1); }

// The outline being collected: the points of a closed curve, sent as one polygon at its end;
// past the buffer's room it goes as a fan of pieces around its first point.
struct OutlineState {
  std::vector<Point3> points;  // room for capacity points
  int capacity = 0;
  int count = 0;
  std::uint32_t piece_flags = 0;
  int facing = 0;  // 0 not collecting; 1 the bottom outline; -1 the top one
  // Vector plot file: the points past the buffer go to a work file, whole records of three
  // little-endian doubles; the work file is removed when the outline ends.
  Stream* overflow = nullptr;
  bool overflow_failed = false;
  bool thick = false;       // the curve has thickness: its top outline follows
  Vector3 thickness{};      // the offset of the top outline
  // Hidden-line output: the sides are culled (mode 2) unless no_cull, on the side cull_sense says.
  int no_cull = 1;
  int cull_sense = 1;
};
OutlineState s_outline;
int s_output_failed = 0;

int output_kind() { return g_current_viewport ? g_current_viewport->view_kind : 0; }

constexpr int kOverflowGroup = 428;
constexpr const char* kOverflowPrefix = "plol";
constexpr std::size_t kOverflowRecord = 24;

void close_overflow() {
  if (s_outline.overflow) close_temp_stream(s_outline.overflow);
  s_outline.overflow = nullptr;
}

// A failure of the overflow work file: the message, and the outline is dropped (the pass reads
// device_polygon_output_failed afterwards).
void overflow_fails(int message) {
  if (!s_outline.overflow_failed) print_message("%s\n", lookup_message(kOverflowGroup, message));
  s_outline.overflow_failed = true;
  s_output_failed = 1;
  close_overflow();
}

void put_le_double(std::uint8_t* out, double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
double get_le_double(const std::uint8_t* in) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// Vector plot file: a point past the buffer's room goes to the overflow work file, made on first
// need in the temporary directory.
void spill_outline_point(const Point3& p) {
  OutlineState& o = s_outline;
  if (o.overflow_failed) return;
  if (!o.overflow) {
    o.overflow = create_temp_file_in(get_temp_directory(0), kOverflowPrefix, "w+b", 0);
    if (!o.overflow) {
      overflow_fails(1);
      return;
    }
  }
  std::uint8_t record[kOverflowRecord];
  put_le_double(record, p.x);
  put_le_double(record + 8, p.y);
  put_le_double(record + 16, p.z);
  if (write_records(record, 1, kOverflowRecord, o.overflow) != kOverflowRecord) overflow_fails(2);
}

// The whole outline of the vector plot file: the buffer's points, then those of the work file.
bool gather_spilled_outline(std::vector<Point3>& all) {
  OutlineState& o = s_outline;
  const auto spilled = static_cast<std::size_t>(o.count - o.capacity);
  all.assign(o.points.begin(), o.points.begin() + o.capacity);
  if (!o.overflow || stream_flush(o.overflow) != 0 || stream_error(o.overflow)) {
    overflow_fails(2);
    return false;
  }
  if (stream_seek(o.overflow, 0, 0) != 0) {
    overflow_fails(3);
    return false;
  }
  all.reserve(all.size() + spilled);
  std::uint8_t record[kOverflowRecord];
  for (std::size_t i = 0; i < spilled; ++i) {
    if (read_records(record, 1, kOverflowRecord, o.overflow) != kOverflowRecord) {
      overflow_fails(3);
      return false;
    }
    all.push_back({get_le_double(record), get_le_double(record + 8), get_le_double(record + 16)});
  }
  return true;
}

// The buffer: kOutlinePoints points, or fewer (15 down to 1) when memory is short.
void allocate_outline_buffer() {
  if (s_outline.capacity > 0) return;
  for (int n = kOutlinePoints; n > 0; n = n == kOutlinePoints ? 15 : n - 1) {
    try {
      s_outline.points.assign(static_cast<std::size_t>(n), Point3{});
      s_outline.capacity = n;
      return;
    } catch (const std::bad_alloc&) {
      s_outline.points.clear();
    }
  }
}

void append_outline_point(const Point3& p) {
  OutlineState& o = s_outline;
  if (o.count > 0 && o.count <= o.capacity) {
    const Point3& last = o.points[static_cast<std::size_t>(o.count - 1)];
    if (last.x == p.x && last.y == p.y && last.z == p.z) return;
  }
  if (output_kind() == 3) {
    // The vector plot file takes the outline whole: past the buffer the points spill.
    if (o.count < o.capacity) o.points[static_cast<std::size_t>(o.count)] = p;
    else spill_outline_point(p);
    ++o.count;
    return;
  }
  if (o.capacity - o.count == 1) {
    // The last slot: the piece goes out closed back to the first point by an invisible edge,
    // and the next piece starts with the invisible edge from the first point to this one.
    o.points[static_cast<std::size_t>(o.count)] = p;
    o.piece_flags |= 2;
    output_device_polygon(o.count + 1, o.points.data(), 3, o.piece_flags);
    o.piece_flags = 1;
    o.count = 1;
  }
  o.points[static_cast<std::size_t>(o.count++)] = p;
}

// The outlines of a curve in a view in perspective or with clipping planes: the bottom one and,
// with thickness, the top one, both sent (each side may be the one in view). Their points are
// kept before the perspective divide, cut at the clipping planes as they come, and divided when
// a piece goes out.
struct ClippedOutline {
  std::vector<Point3> points;
  int count = 0;
  int room = 0;
  std::uint32_t flags = 0;
};
struct OutlinePair {
  bool active = false;
  bool thick = false;
  ClippedOutline outline[2];
};
OutlinePair s_pair;

// The least room of a pair of outlines (both halves of the buffer hold a piece and its cut).
constexpr int kPairLeastRoom = 13;

bool same_point(const Point3& a, const Point3& b) {
  const double scale = std::max({1.0, std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  const double tol = 1e-12 * scale;
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

void send_clipped_piece(ClippedOutline& b) {
  if (perspective_view()) perspective_divide_points(b.points.data(), b.count);
  output_device_polygon(b.count, b.points.data(), 3, b.flags);
}

// Appends segment a-b (cut at the clipping planes) to the outline. A full piece goes out first,
// closed back to the outline's first point by an invisible edge; the next piece starts with the
// invisible edge from the first point to where that piece ended, so a long outline is a fan of
// pieces around its first point.
void append_clipped_segment(ClippedOutline& b, const Point3& a, const Point3& e) {
  if (b.count >= b.room - 2) {
    Point3 cut[2] = {b.points[static_cast<std::size_t>(b.count - 1)], b.points[0]};
    if (clip_segment_front_back(cut)) {
      if (!same_point(cut[0], b.points[static_cast<std::size_t>(b.count - 1)])) b.points[static_cast<std::size_t>(b.count++)] = cut[0];
      if (!same_point(cut[1], b.points[0])) b.points[static_cast<std::size_t>(b.count++)] = cut[1];
      b.flags |= 2;
      send_clipped_piece(b);
      b.points[0] = cut[1];
      b.points[1] = cut[0];
      b.flags = 1;
      b.count = 2;
    } else {
      b.flags |= 2;
      send_clipped_piece(b);
      b.flags = 0;
      b.count = 0;
    }
  }
  Point3 seg[2] = {a, e};
  if (!clip_segment_front_back(seg)) return;
  if (b.count == 0 || !same_point(seg[0], b.points[static_cast<std::size_t>(b.count - 1)])) b.points[static_cast<std::size_t>(b.count++)] = seg[0];
  b.points[static_cast<std::size_t>(b.count++)] = seg[1];
}

void pair_begin() {
  OutlinePair& p = s_pair;
  p.active = false;
  if (s_outline.capacity < kPairLeastRoom) {
    hidden_line_report_level(2);
    return;
  }
  p.thick = g_entity_display.thickness_on != 0;
  const int room = p.thick ? s_outline.capacity / 2 : s_outline.capacity;
  for (ClippedOutline& b : p.outline) {
    b.room = room;
    b.count = 0;
    b.flags = 0;
    // A flush adds the cut's two ends and a segment two more past the room's last check.
    if (b.points.size() < static_cast<std::size_t>(room + 2)) {
      try {
        b.points.assign(static_cast<std::size_t>(room + 2), Point3{});
      } catch (const std::bad_alloc&) {
        hidden_line_report_level(2);
        return;
      }
    }
  }
  p.active = true;
}

void pair_end_one(ClippedOutline& b) {
  if (b.count > 2 && same_point(b.points[0], b.points[static_cast<std::size_t>(b.count - 1)])) --b.count;
  if (b.count > 2) send_clipped_piece(b);
  b.count = 0;
  b.flags = 0;
}

void pair_end() {
  OutlinePair& p = s_pair;
  if (!p.active) return;
  pair_end_one(p.outline[0]);
  if (p.thick) pair_end_one(p.outline[1]);
  p.active = false;
}

void outline_begin(double depth, int no_cull, int cull_sense) {
  OutlineState& o = s_outline;
  o.facing = 0;
  o.no_cull = 1;
  s_pair.active = false;
  close_overflow();
  o.overflow_failed = false;
  const int kind = output_kind();
  if (kind != 2 && kind != 3) return;
  allocate_outline_buffer();
  if (kind == 2 && g_current_viewport && (g_current_viewport->view_mode & 7)) {
    pair_begin();
    return;
  }
  if (kind == 3) {
    // Every outline is collected, whatever way it faces; one with thickness goes out twice.
    if (o.capacity < 1) return;
    o.facing = 1;
    o.count = 0;
    o.piece_flags = 0;
    o.thick = g_entity_display.thickness_on != 0;
    o.thickness = g_entity_display.thickness_vector;
    return;
  }
  if (o.capacity < 5) {
    hidden_line_report_level(2);
    return;
  }
  constexpr double kFacingDepth = 1e-9;
  o.facing = depth < -kFacingDepth ? 1 : depth > kFacingDepth ? -1 : 0;
  o.count = 0;
  o.piece_flags = 0;
  o.no_cull = no_cull;
  o.cull_sense = cull_sense;
}

// The vector plot file's outline: whole (gathered from the work file when it spilled), then,
// for a curve with thickness, once more moved by the thickness (the top outline).
void plot_file_outline_end() {
  OutlineState& o = s_outline;
  std::vector<Point3> spilled;
  const Point3* pts = o.points.data();
  if (o.count > o.capacity) {
    if (!gather_spilled_outline(spilled)) return;
    pts = spilled.data();
  }
  int n = o.count;
  if (n > 1) {
    const Point3& first = pts[0];
    const Point3& last = pts[n - 1];
    if (first.x == last.x && first.y == last.y && first.z == last.z) --n;
  }
  if (n <= 2) return;
  output_device_polygon(n, pts, 3, o.piece_flags);
  if (!o.thick) return;
  std::vector<Point3> top(pts, pts + n);
  for (Point3& p : top) p = {p.x + o.thickness.x, p.y + o.thickness.y, p.z + o.thickness.z};
  output_device_polygon(n, top.data(), 3, 0);
}

void outline_end() {
  OutlineState& o = s_outline;
  pair_end();
  if (o.facing && output_kind() == 3) {
    if (!o.overflow_failed) plot_file_outline_end();
    close_overflow();
    o.facing = 0;
    o.count = 0;
    o.piece_flags = 0;
    return;
  }
  if (o.facing && o.count > 1) {
    const Point3& first = o.points[0];
    const Point3& last = o.points[static_cast<std::size_t>(o.count - 1)];
    if (first.x == last.x && first.y == last.y && first.z == last.z) --o.count;
  }
  if (o.facing && o.count > 2) output_device_polygon(o.count, o.points.data(), 3, o.piece_flags);
  o.facing = 0;
  o.count = 0;
  o.piece_flags = 0;
  o.no_cull = 1;
}

void plain_line(const Point3* points) {
  if (s_outline.facing) {
    // Collected: the curve's edges come with its outline.
    if (s_outline.count == 0) append_outline_point(points[0]);
    append_outline_point(points[1]);
    return;
  }
  output_device_polygon(2, points, 1, 0);
}

void clipped_line(const Point3* points) {
  if (s_pair.active) {
    append_clipped_segment(s_pair.outline[0], points[0], points[1]);
    return;
  }
  Point3 d[2] = {points[0], points[1]};
  if (!clip_segment_front_back(d)) return;
  if (perspective_view()) perspective_divide_points(d, 2);
  output_device_polygon(2, d, 1, 0);
}

void plain_quad(const Point3* points) {
  if (s_outline.facing) {
    // A side of a curve with thickness: the outline takes the edge on its own side.
    if (s_outline.count == 0) append_outline_point(s_outline.facing == 1 ? points[0] : points[3]);
    append_outline_point(s_outline.facing == 1 ? points[1] : points[2]);
  }
  const int kind = output_kind();
  const int mode = kind == 3 ? 0 : (kind == 2 && s_outline.facing && !s_outline.no_cull) ? 2 : 1;
  output_device_polygon(4, points, mode, 0);
}

void plain_polygon(const Point3* points, int count, std::uint32_t flags) {
  output_device_polygon(count, points, 1, flags);
}

void clipped_polygon(const Point3* points, int count, std::uint32_t flags) {
  TR_ASSERT(count <= kClippedPolygonPoints);
  if (count > kClippedPolygonPoints) count = kClippedPolygonPoints;
  Point3 out[kClippedPolygonPoints];
  std::uint32_t edges = flags >> 2;
  if (flags & 1) edges |= 1;
  if ((flags & 2) && count > 0) edges |= 1u << (count - 1);
  const int n = clip_polygon_front_back(points, count, out, kClippedPolygonPoints, &edges);
  if (n <= 0) return;
  if (perspective_view()) perspective_divide_points(out, n);
  output_device_polygon(n, out, 1, edges << 2);
}

void clipped_quad(const Point3* points) {
  if (s_pair.active) {
    // A side of a curve with thickness: its bottom edge to the bottom outline, its top edge to
    // the top one; the side itself goes out as well.
    append_clipped_segment(s_pair.outline[0], points[0], points[1]);
    if (s_pair.thick) append_clipped_segment(s_pair.outline[1], points[3], points[2]);
  }
  clipped_polygon(points, 4, 0);
}

// ---- Hidden-line classification ----

Point3 sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 cross3(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot3(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm3(const Point3& a) { return std::sqrt(dot3(a, a)); }

// The plane through p with normal n (n.z not 0): depth z = a*x + b*y + c.
PlaneCoefficients plane_through(const Point3& p, const Point3& n) {
  return {-n.x / n.z, -n.y / n.z, p.z + (n.x * p.x + n.y * p.y) / n.z};
}

double polygon_extent(int count, const Point3* p) {
  double e = 0.0;
  for (int i = 1; i < count; ++i) e = std::max({e, std::fabs(p[i].x - p[0].x), std::fabs(p[i].y - p[0].y), std::fabs(p[i].z - p[0].z)});
  return e;
}

int store_vertices(const PlaneCoefficients* plane, int count, const Point3* p, const std::uint8_t* invisible) {
  std::vector<HiddenLineVertex> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    v[static_cast<std::size_t>(i)].x = p[i].x;
    v[static_cast<std::size_t>(i)].y = p[i].y;
    v[static_cast<std::size_t>(i)].invisible = invisible ? invisible[i] : 0;
  }
  return hidden_line_store_polygon(plane, count, v.data());
}

void store_point(const Point3& p) {
  const PlaneCoefficients plane{0.0, 0.0, p.z};
  store_vertices(&plane, 1, &p, nullptr);
}

// A segment with the plane through it that is most upright to the view; seen end-on, a point
// at its nearer end.
void store_line(const Point3& a, const Point3& b) {
  const Point3 d = sub(b, a);
  const double len = norm3(d);
  if (len == 0.0 || d.x * d.x + d.y * d.y <= 1e-20 * len * len) {
    store_point(a.z >= b.z ? a : b);
    return;
  }
  const Point3 n{-d.z * d.x, -d.y * d.z, d.x * d.x + d.y * d.y};
  const PlaneCoefficients plane = plane_through(a, n);
  const Point3 two[2] = {a, b};
  store_vertices(&plane, 2, two, nullptr);
}

// The visible edges of a polygon, each alone; with a plane they keep it.
void store_edges(int count, const Point3* p, const std::uint8_t* invisible, const PlaneCoefficients* plane) {
  const int edges = count == 2 ? 1 : count;
  for (int i = 0; i < edges; ++i) {
    if (invisible[i]) continue;
    const Point3 two[2] = {p[i], p[(i + 1) % count]};
    if (plane) store_vertices(plane, 2, two, nullptr);
    else store_line(two[0], two[1]);
  }
}

Point3 newell_normal(int count, const Point3* p) {
  Point3 n{0, 0, 0};
  for (int i = 0; i < count; ++i) {
    const Point3& a = p[i];
    const Point3& b = p[(i + 1) % count];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}

double turn_2d(const Point3& a, const Point3& b, const Point3& c) {
  return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

void store_face(int count, const Point3* p, const std::uint8_t* invisible);

// A triangle of the quadrilateral without corner k, the diagonal invisible.
void store_quad_triangle(const Point3* q, const std::uint8_t* invisible, int k) {
  Point3 t[3];
  std::uint8_t inv[3];
  int j = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == k) continue;
    t[j] = q[i];
    // Edge j of the triangle runs from this corner to the next kept one: the quad's own edge
    // unless it skips corner k (the diagonal).
    inv[j] = (i + 1) % 4 == k ? 1 : invisible[i];
    ++j;
  }
  store_face(3, t, inv);
}

// The crossing of segments a0-a1 and b0-b1 in the view, at the nearer of their depths there.
bool crossing_2d(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1, Point3& out) {
  const Point3 d1 = sub(a1, a0), d2 = sub(b1, b0);
  const double den = d1.x * d2.y - d1.y * d2.x;
  if (den == 0.0 || std::fabs(den) < std::fabs(d1.x * d2.x + d1.y * d2.y) * 1e-10) return false;
  const Point3 w = sub(b0, a0);
  const double s = (w.x * d2.y - w.y * d2.x) / den;
  const double t = (w.x * d1.y - w.y * d1.x) / den;
  out = {a0.x + s * d1.x, a0.y + s * d1.y, std::max(a0.z + s * d1.z, b0.z + t * d2.z)};
  return true;
}

// A quadrilateral that is bent or not convex: two triangles along the diagonal that lies inside
// it, or, crossed (a bow-tie), the two triangles that meet at the crossing.
void split_quad(const Point3* q, const std::uint8_t* invisible) {
  double turns[4];
  int pos = 0, neg = 0;
  for (int i = 0; i < 4; ++i) {
    turns[i] = turn_2d(q[(i + 3) % 4], q[i], q[(i + 1) % 4]);
    pos += turns[i] > 0;
    neg += turns[i] < 0;
  }
  if (pos == 2 && neg == 2 && (turns[0] > 0) == (turns[1] > 0)) {
    // Crossed: edges 1-2 and 3-0 cross when corners 0, 1 turn alike; else edges 0-1 and 2-3.
    Point3 x;
    if (!crossing_2d(q[1], q[2], q[3], q[0], x)) return;
    const Point3 t1[3] = {q[0], q[1], x}, t2[3] = {q[2], q[3], x};
    const std::uint8_t i1[3] = {invisible[0], invisible[1], invisible[3]};
    const std::uint8_t i2[3] = {invisible[2], invisible[3], invisible[1]};
    store_face(3, t1, i1);
    store_face(3, t2, i2);
    return;
  }
  if (pos == 2 && neg == 2) {
    Point3 x;
    if (!crossing_2d(q[0], q[1], q[2], q[3], x)) return;
    const Point3 t1[3] = {q[1], q[2], x}, t2[3] = {q[3], q[0], x};
    const std::uint8_t i1[3] = {invisible[1], invisible[2], invisible[0]};
    const std::uint8_t i2[3] = {invisible[3], invisible[0], invisible[2]};
    store_face(3, t1, i1);
    store_face(3, t2, i2);
    return;
  }
  // The diagonal from the corner that turns against the others (or 0-2 for a bent, convex one).
  int odd = 0;
  const int minority = pos < neg ? 1 : -1;
  for (int i = 0; i < 4; ++i)
    if ((turns[i] > 0 ? 1 : turns[i] < 0 ? -1 : 0) == minority && pos != neg) odd = i;
  if (odd % 2 == 0) {
    store_quad_triangle(q, invisible, 1);
    store_quad_triangle(q, invisible, 3);
  } else {
    store_quad_triangle(q, invisible, 0);
    store_quad_triangle(q, invisible, 2);
  }
}

void store_face(int count, const Point3* p, const std::uint8_t* invisible) {
  const double size = polygon_extent(count, p);
  const double tiny = 1e-12 * size * size;
  if (count == 4) {
    // A quadrilateral that turns both ways in the view (not convex, or crossed) is split first.
    int pos = 0, neg = 0;
    for (int i = 0; i < 4; ++i) {
      const double t = turn_2d(p[(i + 3) % 4], p[i], p[(i + 1) % 4]);
      pos += t > tiny;
      neg += t < -tiny;
    }
    if (pos && neg) {
      split_quad(p, invisible);
      return;
    }
  }
  const Point3 n = count == 4 ? cross3(sub(p[2], p[0]), sub(p[3], p[1])) : newell_normal(count, p);
  const double nn = norm3(n);
  if (count < 3 || nn <= tiny) {  // all along one line
    store_edges(count, p, invisible, nullptr);
    return;
  }
  if (std::fabs(n.z) <= 1e-9 * nn) {
    // Seen edge-on: each edge with the plane through it and across the face.
    for (int i = 0; i < count; ++i) {
      if (invisible[i]) continue;
      const Point3 two[2] = {p[i], p[(i + 1) % count]};
      const Point3 w = cross3(sub(two[1], two[0]), n);
      const double wn = norm3(w);
      if (wn > 0 && std::fabs(w.z) > 1e-9 * wn) {
        const PlaneCoefficients plane = plane_through(two[0], w);
        store_vertices(&plane, 2, two, nullptr);
      } else {
        store_line(two[0], two[1]);
      }
    }
    return;
  }
  if (count == 4) {
    bool planar = true;
    for (int i = 1; i < 4 && planar; ++i) planar = std::fabs(dot3(sub(p[i], p[0]), n)) <= 1e-9 * nn * size;
    if (!planar) {
      split_quad(p, invisible);
      return;
    }
  }
  Point3 centre{0, 0, 0};
  for (int i = 0; i < count; ++i) centre = {centre.x + p[i].x / count, centre.y + p[i].y / count, centre.z + p[i].z / count};
  const PlaneCoefficients plane = plane_through(centre, n);
  if (store_vertices(&plane, count, p, invisible) == -1) store_edges(count, p, invisible, &plane);
}

}  // namespace

void hidden_line_device_polygon(int count, const Point3* points, int mode, std::uint32_t flags) {
  if (count <= 0 || !points || !hidden_line_is_open()) return;
  // Corners repeated one after the other count once; the edge that stays keeps its flag.
  std::vector<Point3> p;
  std::vector<std::uint8_t> invisible;
  p.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t inv = device_polygon_edge_visible(count == 2 ? 1 : count, i, count == 2 ? flags & ~2u : flags) ? 0 : 1;
    if (!p.empty() && points[i].x == p.back().x && points[i].y == p.back().y && points[i].z == p.back().z) {
      invisible.back() = inv;  // the edge on from the repeated corner
      continue;
    }
    p.push_back(points[i]);
    invisible.push_back(inv);
  }
  while (p.size() > 2 && p.back().x == p[0].x && p.back().y == p[0].y && p.back().z == p[0].z) {
    p.pop_back();
    invisible.pop_back();
  }
  const int n = static_cast<int>(p.size());
  if (mode == 2 && n >= 3) {
    // A side of a closed curve that faces away is dropped: the curve's front hides it anyway.
    const Point3 normal = newell_normal(n, p.data());
    const double length = norm3(normal);
    constexpr double kCullSine = 1e-9;
    if (length > 0.0 && (s_outline.cull_sense ? normal.z < -kCullSine * length : normal.z > kCullSine * length))
      return;
  }
  if (mode == 0) {
    store_vertices(nullptr, n, p.data(), invisible.data());
    return;
  }
  if (n == 1) {
    store_point(p[0]);
    return;
  }
  if (n == 2) {
    if (!invisible[0]) store_line(p[0], p[1]);
    return;
  }
  store_face(n, p.data(), invisible.data());
}

int device_polygon_output_failed() { return s_output_failed; }
void clear_device_polygon_output_failed() { s_output_failed = 0; }

bool device_polygon_edge_visible(int count, int i, std::uint32_t flags) {
  if (i < 32 - 2 && (flags >> (2 + i)) & 1u) return false;
  if (i == 0 && (flags & 1)) return false;
  if (i == count - 1 && (flags & 2)) return false;
  return true;
}

void output_device_polygon(int count, const Point3* points, int mode, std::uint32_t flags) {
  if (count <= 0 || !points) return;
  if (g_device_polygon_output) g_device_polygon_output(count, points, mode, flags);
}

void install_device_polygon_entries() {
  DeviceOutputEntries e = g_device_output;
  e.line = plain_line;
  e.line_3d = clipped_line;
  e.quad = plain_quad;
  e.quad_3d = clipped_quad;
  e.polygon = plain_polygon;
  e.clipped_polygon = clipped_polygon;
  e.outline_begin = outline_begin;
  e.outline_end = outline_end;
  g_device_output = e;
}

void reset_device_polygon_output_state() {
  g_device_polygon_output = nullptr;
  close_overflow();
  s_outline = OutlineState{};
  s_pair = OutlinePair{};
  s_output_failed = 0;
}
TR_REGISTER_STATE_RESET(reset_device_polygon_output_state, kResetRankProgram)

}  // namespace tracery
