#include "output/hidden_line_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "output/polygon_accumulator.h"
#include "platform/state_reset.h"

namespace tracery {

int (*g_hidden_line_cancel_poll)() = nullptr;
HiddenLineCounters g_hidden_line_counters;

namespace {

constexpr int kStoreGroup = 427;
constexpr int kWorkFileGroup = 428;
constexpr int kRoomGroup = 191;
constexpr const char* kRecordFilePrefix = "hlrec";
constexpr std::uint8_t kAttributeRecord = 1;
constexpr std::uint8_t kDeviceRecord = 2;
// Edges tested against a face between two polls for a break.
constexpr long kEdgesPerPoll = 256;

struct Vertex {
  double x, y, z;
};

// A face (up to eight vertices) or a line (two; a point has two equal ones).
struct Item {
  int first = 0;                // into s_vertices
  int count = 0;
  std::uint32_t drawn = 0;      // bit i: the edge from vertex i to vertex i + 1 is drawn
  int face = 0;
  int orient = 1;               // the sign of the face's area
  long group = 0;               // the record group it was stored in
  long plane_group = 0;
  PlaneCoefficients plane;
  double box[4] = {0, 0, 0, 0};  // xmin ymin xmax ymax
  double zmin = 0.0, zmax = 0.0;
};

struct Piece {
  long group;
  double x1, y1, x2, y2;
};

struct Stage {
  int open = 0;
  int failed = 0;
  int room_reported = 0;
  HiddenLineHooks hooks;
  Stream* records = nullptr;
  long record_count = 0;
  std::vector<ObjectId> ids;
  std::vector<Vertex> vertices;
  std::vector<Item> items;
  std::vector<Piece> pieces;  // outlines without a plane and, after the flush, the visible pieces
  long plane_group = 0;
  int have_plane = 0;
  PlaneCoefficients last_plane;
  double window[4] = {0, 0, 0, 0};  // the widened view window
  RasterSpool spool;                 // raster mode
};
Stage s_stage;

void put16(std::uint8_t*& p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  *p++ = static_cast<std::uint8_t>(u);
  *p++ = static_cast<std::uint8_t>(u >> 8);
}
void put32(std::uint8_t*& p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(u >> (8 * i));
}
std::int32_t get32(const std::uint8_t*& p) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return static_cast<std::int32_t>(u);
}
std::int32_t get16(const std::uint8_t*& p) {
  const auto u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  p += 2;
  return static_cast<std::int16_t>(u);
}

void release_work() {
  raster_spool_close(s_stage.spool);
  if (s_stage.records) close_temp_stream(s_stage.records);
  s_stage.records = nullptr;
  std::vector<ObjectId>().swap(s_stage.ids);
  std::vector<Vertex>().swap(s_stage.vertices);
  std::vector<Item>().swap(s_stage.items);
  std::vector<Piece>().swap(s_stage.pieces);
}

// Stops the stage after a failure: the message is shown, the work is dropped, the flush fails.
void stop_stage(int group, int id, const char* detail = nullptr) {
  if (!s_stage.failed) {
    if (detail) print_message(lookup_message(group, id), detail);
    else print_message("%s", lookup_message(group, id));
    print_message("\n");
  }
  s_stage.failed = 1;
  release_work();
}

void stop_for_room(int id) { stop_stage(kStoreGroup, 1, lookup_message(kStoreGroup, id)); }

int write_record(const std::uint8_t* bytes, std::size_t size) {
  if (s_stage.failed || !s_stage.records) return 1;
  if (write_records(bytes, 1, size, s_stage.records) != size) {
    stop_stage(kWorkFileGroup, 2);
    return 1;
  }
  ++s_stage.record_count;
  return 0;
}

bool same_plane(const PlaneCoefficients& p, const PlaneCoefficients& q) {
  const double np = p.a * p.a + p.b * p.b + 1.0, nq = q.a * q.a + q.b * q.b + 1.0;
  const double dot = p.a * q.a + p.b * q.b + 1.0;
  if (dot * dot / (np * nq) <= 1.0 - 1e-12) return false;
  const double cp = p.c / std::sqrt(np), cq = q.c / std::sqrt(nq);
  return std::fabs(cp - cq) <= 1e-9 * std::max({1.0, std::fabs(cp), std::fabs(cq)});
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Twice the signed area of count vertices (the shoelace sum).
double signed_area(const HiddenLineVertex* v, int count) {
  double s = 0.0;
  for (int i = 0; i < count; ++i) {
    const HiddenLineVertex& p = v[i];
    const HiddenLineVertex& q = v[(i + 1) % count];
    s += cross(p.x, p.y, q.x, q.y);
  }
  return s;
}

double polygon_size(const HiddenLineVertex* v, int count) {
  double lo_x = v[0].x, hi_x = v[0].x, lo_y = v[0].y, hi_y = v[0].y;
  for (int i = 1; i < count; ++i) {
    lo_x = std::min(lo_x, v[i].x);
    hi_x = std::max(hi_x, v[i].x);
    lo_y = std::min(lo_y, v[i].y);
    hi_y = std::max(hi_y, v[i].y);
  }
  return std::max(hi_x - lo_x, hi_y - lo_y);
}

// 1 when the polygon turns one way at every corner (corners without a definite turn pass).
bool is_convex(const HiddenLineVertex* v, int count, double size) {
  const double tiny = 1e-12 * size * size;
  int sign = 0;
  for (int i = 0; i < count; ++i) {
    const HiddenLineVertex& a = v[i];
    const HiddenLineVertex& b = v[(i + 1) % count];
    const HiddenLineVertex& c = v[(i + 2) % count];
    const double t = cross(b.x - a.x, b.y - a.y, c.x - b.x, c.y - b.y);
    if (std::fabs(t) <= tiny) continue;
    const int s = t > 0 ? 1 : -1;
    if (sign && s != sign) return false;
    sign = s;
  }
  return true;
}

void add_item(const PlaneCoefficients& plane, int face, const HiddenLineVertex* v, int count, std::uint32_t drawn) {
  Item it;
  it.first = static_cast<int>(s_stage.vertices.size());
  it.count = count;
  it.drawn = drawn;
  it.face = face;
  it.group = s_stage.record_count;
  it.plane_group = s_stage.plane_group;
  it.plane = plane;
  it.box[0] = it.box[1] = 1e300;
  it.box[2] = it.box[3] = -1e300;
  it.zmin = 1e300;
  it.zmax = -1e300;
  for (int i = 0; i < count; ++i) {
    const double z = plane.a * v[i].x + plane.b * v[i].y + plane.c;
    s_stage.vertices.push_back({v[i].x, v[i].y, z});
    it.box[0] = std::min(it.box[0], v[i].x);
    it.box[1] = std::min(it.box[1], v[i].y);
    it.box[2] = std::max(it.box[2], v[i].x);
    it.box[3] = std::max(it.box[3], v[i].y);
    it.zmin = std::min(it.zmin, z);
    it.zmax = std::max(it.zmax, z);
  }
  if (face) it.orient = signed_area(v, count) < 0 ? -1 : 1;
  s_stage.items.push_back(it);
}

// The clipped polygon being built by the accumulator's output.
struct ClipBuild {
  std::vector<HiddenLineVertex>* out = nullptr;
  std::uint8_t first_flags = 0;
};
ClipBuild s_clip;

void clip_vertex_out(int code, int flags, std::int32_t index, double x, double y) {
  std::vector<HiddenLineVertex>& v = *s_clip.out;
  // The flags describe the edge that ends at this point; a point the clipping made on the
  // window border ends an edge along the border, which is not drawn.
  const auto f = static_cast<std::uint8_t>((flags & 1) | (code < 0 ? 1 : 0));
  if (!v.empty()) {
    HiddenLineVertex& prev = v.back();
    prev.invisible = f;
    if (prev.x == x && prev.y == y) {
      if (!f) return;
      v.pop_back();
    }
  } else {
    s_clip.first_flags = f;  // the closing edge's, kept by whichever vertex ends up last
  }
  HiddenLineVertex n;
  n.x = x;
  n.y = y;
  n.work = index;
  n.invisible = s_clip.first_flags;
  v.push_back(n);
}

// The visibility computation of one flush.
class Visibility {
 public:
  explicit Visibility(std::vector<Item>& items, const std::vector<Vertex>& vertices)
      : items_(items), v_(vertices) {}

  // 0 done, 1 stopped by a break.
  int run(std::vector<Piece>& out) {
    build_grid();
    stamp_.assign(items_.size(), 0);
    long tested = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      Item& it = items_[i];
      const int edges = it.face ? it.count : 1;
      for (int e = 0; e < edges; ++e) {
        if (!(it.drawn & (1u << e))) continue;
        if (++tested % kEdgesPerPoll == 0 && g_hidden_line_cancel_poll && g_hidden_line_cancel_poll()) return 1;
        edge(static_cast<int>(i), e, out);
      }
    }
    return 0;
  }

 private:
  const Vertex& vertex(const Item& it, int k) const {
    return v_[static_cast<std::size_t>(it.first + (k < it.count ? k : k - it.count))];  // k below twice the count
  }

  void build_grid() {
    lo_x_ = lo_y_ = 1e300;
    double hi_x = -1e300, hi_y = -1e300;
    long faces = 0;
    for (const Item& it : items_) {
      lo_x_ = std::min(lo_x_, it.box[0]);
      lo_y_ = std::min(lo_y_, it.box[1]);
      hi_x = std::max(hi_x, it.box[2]);
      hi_y = std::max(hi_y, it.box[3]);
      faces += it.face;
    }
    extent_ = std::max({hi_x - lo_x_, hi_y - lo_y_, 1e-300});
    n_ = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(faces)), 1.0, 256.0));
    cell_ = extent_ / n_ * (1.0 + 1e-9);
    // The faces of each cell, cell after cell: counted first, then filled.
    const std::size_t cells = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
    cell_start_.assign(cells + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int> fill;
      if (pass == 1) {
        for (std::size_t c = 0; c < cells; ++c) cell_start_[c + 1] += cell_start_[c];
        cell_faces_.resize(static_cast<std::size_t>(cell_start_[cells]));
        fill.assign(cell_start_.begin(), cell_start_.end() - 1);
      }
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        if (!it.face) continue;
        int c0, r0, c1, r1;
        cell_range(it.box, c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r) {
          for (int c = c0; c <= c1; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r * n_ + c);
            if (pass == 0) ++cell_start_[cell + 1];
            else cell_faces_[static_cast<std::size_t>(fill[cell]++)] = static_cast<int>(i);
          }
        }
      }
    }
    len_tol_ = 1e-9 * extent_;
  }

  int cell_of(double v, double lo) const { return std::clamp(static_cast<int>((v - lo) / cell_), 0, n_ - 1); }
  void cell_range(const double* box, int& c0, int& r0, int& c1, int& r1) const {
    c0 = cell_of(box[0], lo_x_);
    r0 = cell_of(box[1], lo_y_);
    c1 = cell_of(box[2], lo_x_);
    r1 = cell_of(box[3], lo_y_);
  }

  static double depth_tol(double a, double b) { return 1e-9 * std::max(1.0, std::fabs(a) + std::fabs(b)); }
  bool near(const Vertex& a, const Vertex& b) const {
    if (std::fabs(a.x - b.x) > len_tol_ || std::fabs(a.y - b.y) > len_tol_) return false;
    return std::fabs(a.z - b.z) <= depth_tol(a.z, b.z);
  }
  bool in_box(const Item& q, const Vertex& p) const {
    return p.x >= q.box[0] - len_tol_ && p.x <= q.box[2] + len_tol_ && p.y >= q.box[1] - len_tol_ && p.y <= q.box[3] + len_tol_;
  }

  // The edge of q that joins the two points either way, or -1.
  int matching_edge(const Item& q, const Vertex& p0, const Vertex& p1) const {
    // Both ends of an edge of q lie in its box: a face that only touches the edge's box is passed
    // over without a look at its corners.
    if (!in_box(q, p0) || !in_box(q, p1)) return -1;
    for (int k = 0; k < q.count; ++k) {
      const Vertex& a = vertex(q, k);
      const Vertex& b = vertex(q, k + 1);
      if ((near(a, p0) && near(b, p1)) || (near(a, p1) && near(b, p0))) return k;
    }
    return -1;
  }

  // Narrows [t0, t1] of the edge to where face q lies in front of it; false when nothing of it
  // is hidden.
  bool hidden_part(const Item& q, const Vertex& p0, double dx, double dy, double dz, double& t0, double& t1) const {
    t0 = 0.0;
    t1 = 1.0;
    for (int k = 0; k < q.count; ++k) {
      const Vertex& a = vertex(q, k);
      const Vertex& b = vertex(q, k + 1);
      const double ex = b.x - a.x, ey = b.y - a.y;
      const double len = std::sqrt(ex * ex + ey * ey);
      if (len <= len_tol_) continue;
      // Strictly inside by the length tolerance: an edge along q's border is not hidden by q.
      const double num = q.orient * cross(ex, ey, p0.x - a.x, p0.y - a.y) - len_tol_ * len;
      const double den = q.orient * cross(ex, ey, dx, dy);
      if (std::fabs(den) <= 1e-300) {
        if (num <= 0) return false;
        continue;
      }
      const double t = -num / den;
      if (den > 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      if (t0 >= t1) return false;
    }
    // Where q's depth is in front of the edge's by more than the tolerance.
    const double g0 = q.plane.a * p0.x + q.plane.b * p0.y + q.plane.c - p0.z;
    const double g1 = q.plane.a * dx + q.plane.b * dy - dz;
    const double tol = 1e-7 * std::max({1.0, std::fabs(p0.z), std::fabs(q.zmax), std::fabs(q.zmin)});
    if (std::fabs(g1) <= 1e-300) return g0 > tol;
    const double t = (tol - g0) / g1;
    if (g1 > 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 < t1;
  }

  void edge(int index, int e, std::vector<Piece>& out) {
    Item& it = items_[static_cast<std::size_t>(index)];
    const Vertex p0 = vertex(it, e);
    const Vertex p1 = vertex(it, e + 1);
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    const double box[4] = {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
    const double zmin = std::min(p0.z, p1.z);
    ++stamp_value_;
    intervals_.clear();
    int c0, r0, c1, r1;
    cell_range(box, c0, r0, c1, r1);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const std::size_t cell = static_cast<std::size_t>(r * n_ + c);
        for (int at = cell_start_[cell]; at < cell_start_[cell + 1]; ++at) {
          const int qi = cell_faces_[static_cast<std::size_t>(at)];
          if (qi == index || stamp_[static_cast<std::size_t>(qi)] == stamp_value_) continue;
          stamp_[static_cast<std::size_t>(qi)] = stamp_value_;
          const Item& q = items_[static_cast<std::size_t>(qi)];
          if (q.box[0] > box[2] || q.box[2] < box[0] || q.box[1] > box[3] || q.box[3] < box[1]) continue;
          if (q.zmax + depth_tol(q.zmax, zmin) < zmin) continue;  // wholly behind: neither hides nor shares
          if (it.face) {
            const int k = matching_edge(q, p0, p1);
            if (k >= 0) {
              // A shared edge is drawn once, by the face stored first.
              if (qi < index && (q.drawn & (1u << k))) return;
              continue;
            }
          }
          if (q.plane_group == it.plane_group) continue;  // coplanar faces do not hide each other
          if (q.zmax <= zmin) continue;
          // Hiding needs points strictly inside q: an edge that only touches q's box is not hidden.
          if (box[2] <= q.box[0] + len_tol_ || box[0] >= q.box[2] - len_tol_ || box[3] <= q.box[1] + len_tol_ ||
              box[1] >= q.box[3] - len_tol_)
            continue;
          double t0, t1;
          if (hidden_part(q, p0, dx, dy, dz, t0, t1)) intervals_.push_back({t0, t1});
        }
      }
    }
    emit(it, p0, dx, dy, out);
  }

  void emit(const Item& it, const Vertex& p0, double dx, double dy, std::vector<Piece>& out) {
    std::sort(intervals_.begin(), intervals_.end());
    const double length = std::sqrt(dx * dx + dy * dy);
    const double tiny = length > 0 ? len_tol_ / length : 0.0;
    double from = 0.0;
    auto piece = [&](double a, double b) {
      if (b - a <= tiny && !(length == 0.0 && a == 0.0)) return;
      out.push_back({it.group, p0.x + a * dx, p0.y + a * dy, p0.x + b * dx, p0.y + b * dy});
    };
    if (length == 0.0) {  // a point: drawn unless something covers it
      if (intervals_.empty()) piece(0.0, 0.0);
      return;
    }
    for (const auto& h : intervals_) {
      if (h.first > from) piece(from, h.first);
      from = std::max(from, h.second);
      if (from >= 1.0) return;
    }
    piece(from, 1.0);
  }

  std::vector<Item>& items_;
  const std::vector<Vertex>& v_;
  std::vector<int> cell_start_;  // where each cell's faces begin in cell_faces_
  std::vector<int> cell_faces_;
  std::vector<long> stamp_;
  long stamp_value_ = 0;
  std::vector<std::pair<double, double>> intervals_;
  double lo_x_ = 0, lo_y_ = 0, extent_ = 1, cell_ = 1, len_tol_ = 0;
  int n_ = 1;
};

int replay(const std::vector<Piece>& pieces) {
  const HiddenLineHooks hooks = s_stage.hooks;
  std::size_t next = 0;
  auto send_group = [&](long group) {
    for (; next < pieces.size() && pieces[next].group <= group; ++next) {
      const Point3 d[2] = {{pieces[next].x1, pieces[next].y1, 0.0}, {pieces[next].x2, pieces[next].y2, 0.0}};
      hooks.line(d);
      ++g_hidden_line_counters.segments;
    }
  };
  // Records still buffered reach the file first: a write that fails there fails the output.
  if (stream_flush(s_stage.records) != 0 || stream_error(s_stage.records)) {
    stop_stage(kWorkFileGroup, 2);
    return 1;
  }
  send_group(0);
  if (stream_seek(s_stage.records, 0, 0) != 0) {
    stop_stage(kWorkFileGroup, 3);
    return 1;
  }
  for (long r = 1; r <= s_stage.record_count; ++r) {
    std::uint8_t kind = 0, body[20];
    if (read_records(&kind, 1, 1, s_stage.records) != 1) {
      stop_stage(kWorkFileGroup, 3);
      return 1;
    }
    const std::size_t size = kind == kAttributeRecord ? 14 : kind == kDeviceRecord ? 20 : 0;
    if (size == 0 || read_records(body, 1, size, s_stage.records) != size) {
      stop_stage(kWorkFileGroup, 3);
      return 1;
    }
    const std::uint8_t* p = body;
    if (kind == kAttributeRecord) {
      const int code = get16(p);
      const int layer = get32(p);
      const int colour = get32(p);
      const auto id = static_cast<std::uint32_t>(get32(p));
      if (id >= s_stage.ids.size()) {
        stop_stage(kWorkFileGroup, 3);
        return 1;
      }
      if (hooks.attribute) hooks.attribute(code, layer, colour, s_stage.ids[id]);
    } else {
      std::int32_t w[5];
      for (std::int32_t& x : w) x = get32(p);
      if (hooks.device) hooks.device(w[0], w[1], w[2], w[3], w[4]);
    }
    send_group(r);
  }
  return 0;
}

// A clipped polygon to the raster spool, in device pixels with the plane turned to pixels.
int store_raster_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* v) {
  const HiddenLineHooks& h = s_stage.hooks;
  std::vector<std::int32_t> xy(2 * static_cast<std::size_t>(count));
  std::vector<std::uint8_t> invisible(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    xy[2 * static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround((v[i].x - h.pixel_origin[0]) * h.pixel_scale[0]));
    xy[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int32_t>(std::lround((v[i].y - h.pixel_origin[1]) * h.pixel_scale[1]));
    invisible[static_cast<std::size_t>(i)] = v[i].invisible;
  }
  RasterPlane p{0, 0, 0};
  if (plane) {
    // z = a*x + b*y + c with x = origin + X / scale.
    p.a = plane->a / h.pixel_scale[0];
    p.b = plane->b / h.pixel_scale[1];
    p.c = plane->a * h.pixel_origin[0] + plane->b * h.pixel_origin[1] + plane->c;
  }
  if (raster_spool_polygon(s_stage.spool, count, xy.data(), invisible.data(), plane ? &p : nullptr) != 0) {
    stop_stage(kWorkFileGroup, 2);
    return 1;
  }
  return 0;
}

}  // namespace

int hidden_line_render_raster(const RasterRender& render, RasterResult* result) {
  if (!s_stage.open || s_stage.failed || !s_stage.hooks.raster) return 1;
  const int r = render_raster_spool(s_stage.spool, render, result);
  if (r != 0) s_stage.failed = 1;
  return r;
}

int hidden_line_clip_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* vertices,
                             const double window[4], std::vector<HiddenLineVertex>* out) {
  out->clear();
  if (count <= 0 || !vertices) return 1;
  int forward = 1;
  if (count >= 3) {
    const double size = polygon_size(vertices, count);
    if (!is_convex(vertices, count, size)) {
      if (plane) return -1;
      forward = 0;
    } else if (signed_area(vertices, count) < 0) {
      forward = 0;
    }
  }
  const double xmin = window[0], ymin = window[1], xmax = window[2], ymax = window[3];
  const double mx = (xmax - xmin) * kHiddenLineWindowMargin, my = (ymax - ymin) * kHiddenLineWindowMargin;
  bool inside = false;
  double box[4] = {1e300, 1e300, -1e300, -1e300};
  for (int i = 0; i < count && !inside; ++i) {
    const HiddenLineVertex& p = vertices[i];
    inside = p.x > xmin - mx && p.x < xmax + mx && p.y > ymin - my && p.y < ymax + my;
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  // No corner inside: outside when its box misses the window. (A polygon or line without a
  // plane may still cross the window, so it is clipped like any other.)
  if (!inside && (box[0] >= xmax || box[1] >= ymax || box[2] <= xmin || box[3] <= ymin)) return 1;
  if (count == 2) {
    // A segment: cut parametrically (as an outline of two points it would run along the border
    // only where it crosses the window, and the accumulator takes that for nothing inside).
    const HiddenLineVertex& a = vertices[0];
    const HiddenLineVertex& b = vertices[1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - xmin, xmax - a.x, a.y - ymin, ymax - a.y};
    for (int k = 0; k < 4; ++k) {
      if (p[k] == 0.0) {
        if (q[k] < 0.0) return 1;
        continue;
      }
      const double t = q[k] / p[k];
      if (p[k] < 0.0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    if (t0 > t1) return 1;
    HiddenLineVertex u = a, w = b;
    u.x = a.x + t0 * dx;
    u.y = a.y + t0 * dy;
    w.x = a.x + t1 * dx;
    w.y = a.y + t1 * dy;
    u.work = 0;
    w.work = 1;
    u.invisible = a.invisible & 1;
    w.invisible = 1;  // a segment is drawn once
    out->push_back(u);
    out->push_back(w);
    return 0;
  }
  if (accumulator_active()) return 1;  // never while a filled face is being cut
  s_clip.out = out;
  out->reserve(static_cast<std::size_t>(count) + 6);
  accumulator_begin(xmin, ymin, xmax, ymax, 1e9, clip_vertex_out);
  // One point per edge in walking order: the vertex after the start first, the start last;
  // each with the flag of the edge that ends there (the flag of its first vertex in input order).
  for (int k = 1; k <= count; ++k) {
    const int i = forward ? k % count : (count - 1 - k + count) % count;
    const int from = forward ? (i + count - 1) % count : (i + 1) % count;
    const int edge = forward ? from : i;
    accumulator_add_point(vertices[edge].invisible & 1, edge, vertices[i].x, vertices[i].y);
  }
  accumulator_end();
  s_clip.out = nullptr;
  if (out->empty()) return 1;
  if (out->size() > 1) {
    const HiddenLineVertex& first = out->front();
    const HiddenLineVertex& last = out->back();
    if (last.x == first.x && last.y == first.y && !(!last.invisible && first.invisible)) out->pop_back();
  }
  if (out->size() == 1 && out->front().invisible && count > 1) return 1;
  if (out->size() == 2 && !(*out)[0].invisible) (*out)[1].invisible = 1;  // a segment is drawn once
  return 0;
}

std::int32_t hidden_line_internal_extent(std::int32_t pixels, std::int16_t* scale_word) {
  std::int32_t f = 1, extent = pixels;
  if (pixels <= 0) {
    extent = 0;
  } else if (pixels <= 8191) {
    f = 16383 / pixels;
    extent = pixels * f;
  } else if (pixels > 16383) {
    const std::int32_t d = (pixels - 1) / 16383 + 1;
    f = -d;
    extent = (pixels + d - 1) / d;
  }
  if (scale_word) *scale_word = static_cast<std::int16_t>(f);
  return extent;
}

int hidden_line_open(const HiddenLineHooks& hooks) {
  if (s_stage.open || (!hooks.line && !hooks.raster)) return 1;
  s_stage = Stage{};
  g_hidden_line_counters = HiddenLineCounters{};
  hidden_line_report_level(0);
  if (hooks.raster) {
    if (raster_spool_open(s_stage.spool) != 0) return 1;
  } else {
    s_stage.records = create_temp_file_in(get_temp_directory(0), kRecordFilePrefix, "w+b", 0);
    if (!s_stage.records) {
      print_message("%s\n", lookup_message(kWorkFileGroup, 1));
      return 1;
    }
  }
  s_stage.hooks = hooks;
  if (hooks.has_window) {
    const double mx = (hooks.window[2] - hooks.window[0]) * kHiddenLineWindowMargin;
    const double my = (hooks.window[3] - hooks.window[1]) * kHiddenLineWindowMargin;
    s_stage.window[0] = hooks.window[0] - mx;
    s_stage.window[1] = hooks.window[1] - my;
    s_stage.window[2] = hooks.window[2] + mx;
    s_stage.window[3] = hooks.window[3] + my;
  }
  s_stage.open = 1;
  return 0;
}

int hidden_line_is_open() { return s_stage.open; }
int hidden_line_failed() { return s_stage.failed; }

void hidden_line_close() {
  if (!s_stage.open) return;
  release_work();
  s_stage = Stage{};
}

void hidden_line_vector_sink(int kind, int layer, int colour, ObjectId id) {
  if (!s_stage.open || s_stage.failed) return;
  if (s_stage.hooks.raster) {
    if (s_stage.hooks.attribute) s_stage.hooks.attribute(kind, layer, colour, id);
    if (raster_spool_attribute(s_stage.spool, kind, layer, colour, 0) != 0) stop_stage(kWorkFileGroup, 2);
    return;
  }
  std::uint8_t bytes[15], *p = bytes;
  *p++ = kAttributeRecord;
  put16(p, kind);
  put32(p, layer);
  put32(p, colour);
  try {
    put32(p, static_cast<std::int32_t>(s_stage.ids.size()));
    s_stage.ids.push_back(id);
  } catch (const std::bad_alloc&) {
    stop_for_room(2);
    return;
  }
  write_record(bytes, sizeof bytes);
}

void hidden_line_device_sink(std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if (!s_stage.open || s_stage.failed) return;
  std::uint8_t bytes[21], *p = bytes;
  *p++ = kDeviceRecord;
  for (std::int32_t v : {what, a, b, c, d}) put32(p, v);
  write_record(bytes, sizeof bytes);
}

int hidden_line_store_polygon(const PlaneCoefficients* plane, int count, const HiddenLineVertex* vertices) {
  if (!s_stage.open || s_stage.failed) return 1;
  if (count <= 0 || !vertices) return 0;
  try {
    if (count >= 3 && plane) {
      const double size = polygon_size(vertices, count);
      if (std::fabs(signed_area(vertices, count)) <= 1e-12 * size * size || !is_convex(vertices, count, size)) return -1;
    }
    std::vector<HiddenLineVertex> clipped;
    if (s_stage.hooks.has_window) {
      const int r = hidden_line_clip_polygon(plane, count, vertices, s_stage.window, &clipped);
      if (r != 0) return r == 1 ? 0 : r;
      vertices = clipped.data();
      count = static_cast<int>(clipped.size());
    }
    if (s_stage.hooks.raster) return store_raster_polygon(plane, count, vertices);
    if (!plane) {
      // An outline without a plane: its visible edges are drawn as they stand.
      s_stage.have_plane = 0;
      ++s_stage.plane_group;
      const int edges = count == 2 ? 1 : count;
      for (int i = 0; i < edges; ++i) {
        if (vertices[i].invisible) continue;
        const HiddenLineVertex& a = vertices[i];
        const HiddenLineVertex& b = vertices[(i + 1) % count];
        s_stage.pieces.push_back({s_stage.record_count, a.x, a.y, b.x, b.y});
      }
      if (count == 1) s_stage.pieces.push_back({s_stage.record_count, vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y});
      return 0;
    }
    if (!s_stage.have_plane || !same_plane(*plane, s_stage.last_plane)) ++s_stage.plane_group;
    s_stage.have_plane = 1;
    s_stage.last_plane = *plane;
    if (count <= 2) {
      const HiddenLineVertex two[2] = {vertices[0], vertices[count - 1]};
      const std::uint32_t drawn = count == 1 || !vertices[0].invisible ? 1u : 0u;
      if (drawn) add_item(*plane, 0, two, 2, drawn);
      return 0;
    }
    // Faces of more than eight vertices go as pieces of eight around their first vertex, each
    // cut edge invisible: 20 vertices give 8, 8 and 8 (the rest 14, then 8).
    if (count <= kHiddenLineItemVertices) {
      std::uint32_t drawn = 0;
      for (int i = 0; i < count; ++i)
        if (!vertices[i].invisible) drawn |= 1u << i;
      add_item(*plane, 1, vertices, count, drawn);
      ++g_hidden_line_counters.faces;
      return 0;
    }
    std::vector<HiddenLineVertex> rest(vertices, vertices + count);
    while (!rest.empty()) {
      const int m = std::min(static_cast<int>(rest.size()), kHiddenLineItemVertices);
      std::uint32_t drawn = 0;
      for (int i = 0; i < m; ++i)
        if (!rest[static_cast<std::size_t>(i)].invisible) drawn |= 1u << i;
      if (static_cast<int>(rest.size()) > kHiddenLineItemVertices) {
        drawn &= ~(1u << (m - 1));  // the cut edge back to the first vertex
        add_item(*plane, 1, rest.data(), m, drawn);
        rest.erase(rest.begin() + 1, rest.begin() + (kHiddenLineItemVertices - 1));
        rest[0].invisible = 1;  // the cut edge from the first vertex onwards
      } else {
        add_item(*plane, 1, rest.data(), m, drawn);
        rest.clear();
      }
    }
    ++g_hidden_line_counters.faces;
    return 0;
  } catch (const std::bad_alloc&) {
    stop_for_room(2);
    return 1;
  }
}

int hidden_line_flush() {
  if (!s_stage.open || s_stage.failed || s_stage.hooks.raster) return 1;
  try {
    std::vector<Piece> pieces;
    pieces.swap(s_stage.pieces);
    long faces = 0;
    for (const Item& it : s_stage.items) faces += it.face;
    g_hidden_line_counters.faces = faces;
    g_hidden_line_counters.lines = static_cast<long>(s_stage.items.size()) - faces;
    if (!s_stage.items.empty()) {
      pieces.reserve(pieces.size() + s_stage.vertices.size() + s_stage.items.size());
      Visibility vis(s_stage.items, s_stage.vertices);
      if (vis.run(pieces)) {
        stop_stage(kStoreGroup, 5);
        return 1;
      }
    }
    // Outlines stored as they came and the pieces of the items, each run in the order of its
    // groups: usually in order already.
    const auto by_group = [](const Piece& a, const Piece& b) { return a.group < b.group; };
    if (!std::is_sorted(pieces.begin(), pieces.end(), by_group)) std::stable_sort(pieces.begin(), pieces.end(), by_group);
    std::vector<Item>().swap(s_stage.items);
    std::vector<Vertex>().swap(s_stage.vertices);
    return replay(pieces);
  } catch (const std::bad_alloc&) {
    stop_for_room(4);
    return 1;
  }
}

void hidden_line_report_level(int level) {
  if (level == 0) {
    s_stage.room_reported = 0;
    return;
  }
  if (level >= 2 && !s_stage.room_reported) {
    s_stage.room_reported = 1;
    print_message("%s\n", lookup_message(kRoomGroup, 2));
  }
}

void reset_hidden_line_stage_state() {
  hidden_line_close();
  s_stage = Stage{};
  g_hidden_line_cancel_poll = nullptr;
  g_hidden_line_counters = HiddenLineCounters{};
}
TR_REGISTER_STATE_RESET(reset_hidden_line_stage_state, kResetRankProgram)

}  // namespace tracery
