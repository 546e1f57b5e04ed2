#include "commands/edit/spline_fit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/polyline_curve_fit.h"
#include "commands/edit/polyline_edit_command.h"
#include "core/message_text.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr uint16_t kMeshVertex = 0x40;
constexpr uint16_t kMeshClosedN = 0x20;

const char* curve_message(int id) { return lookup_message(kSplineFitMessageGroup, id); }
const char* surface_message(int id) { return lookup_message(kSurfaceFitMessageGroup, id); }
void say(const std::string& text) { print_message("%s\n", text.c_str()); }

// The work stream: 24-byte records of three little-endian doubles, in a temporary file of the
// private work directory. Appended records are handed to the stream a batch at a time; ok()
// hands on what is pending first, so that it answers for every record appended so far.
class WorkStream {
 public:
  WorkStream() {
    if (open_temp_file(&stream_, nullptr, "fit", "pts", 0) != 0) stream_ = nullptr;
  }
  ~WorkStream() {
    if (stream_) close_temp_stream(stream_);
  }
  WorkStream(const WorkStream&) = delete;
  WorkStream& operator=(const WorkStream&) = delete;
  bool ok() {
    flush();
    return usable();
  }
  long count() const { return count_; }
  void append(const Point3& p) {
    if (!usable()) return;
    uint8_t* bytes = pending_ + pending_count_ * 24;
    put(bytes, p.x);
    put(bytes + 8, p.y);
    put(bytes + 16, p.z);
    ++count_;
    if (++pending_count_ == kBatch) flush();
  }
  Point3 read(long index) {
    Point3 p{};
    flush();
    if (!usable() || index < 0 || index >= count_) {
      failed_ = true;
      return p;
    }
    uint8_t bytes[24];
    if (stream_seek(stream_, index * 24LL, 0) != 0 || read_records(bytes, 24, 1, stream_) != 1) {
      failed_ = true;
      return p;
    }
    position_ = (index + 1) * 24L;
    reading_ = true;
    p.x = get(bytes);
    p.y = get(bytes + 8);
    p.z = get(bytes + 16);
    return p;
  }

 private:
  static constexpr long kBatch = 170;  // records handed on at once (4080 bytes)

  bool usable() const { return stream_ != nullptr && !failed_; }
  // Writes the pending records after the ones written before.
  void flush() {
    if (pending_count_ == 0 || !usable()) return;
    const long first = count_ - pending_count_;
    // Appends one after another run on without a seek.
    if ((reading_ || position_ != first * 24L) && stream_seek(stream_, first * 24LL, 0) != 0) failed_ = true;
    const size_t n = static_cast<size_t>(pending_count_);
    if (!failed_ && write_records(pending_, 24, n, stream_) != n) failed_ = true;
    pending_count_ = 0;
    position_ = count_ * 24L;
    reading_ = false;
  }
  static void put(uint8_t* out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  static double get(const uint8_t* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  Stream* stream_ = nullptr;
  long count_ = 0;
  long position_ = 0;     // where the stream stands after the last read or write
  bool reading_ = false;  // the last operation read (a write must seek first)
  bool failed_ = false;
  long pending_count_ = 0;
  uint8_t pending_[kBatch * 24];
};

// The uniform periodic B-spline basis of a degree (2 or 3) at t in [0, 1].
void periodic_basis(int degree, double t, double* b) {
  if (degree == 3) {
    const double u = 1.0 - t;
    b[0] = u * u * u / 6.0;
    b[1] = (3 * t * t * t - 6 * t * t + 4) / 6.0;
    b[2] = (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6.0;
    b[3] = t * t * t / 6.0;
  } else {
    b[0] = (1 - t) * (1 - t) / 2.0;
    b[1] = (-2 * t * t + 2 * t + 1) / 2.0;
    b[2] = t * t / 2.0;
  }
}

// The basis functions of the clamped uniform B-spline of the degree over count control points
// at parameter u in [0, spans]: the index of the first of the degree + 1 non-zero ones, and
// their values.
int clamped_basis(int degree, int count, double u, double* b) {
  const int spans = count - degree;
  auto knot = [&](int i) -> double {
    if (i <= degree) return 0.0;
    if (i >= count) return spans;
    return i - degree;
  };
  int span = static_cast<int>(std::floor(u)) + degree;
  if (span > count - 1) span = count - 1;
  if (span < degree) span = degree;
  // Cox-de Boor, the triangular scheme.
  double left[4] = {}, right[4] = {};
  b[0] = 1.0;
  for (int j = 1; j <= degree; ++j) {
    left[j] = u - knot(span + 1 - j);
    right[j] = knot(span + j) - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double denominator = right[r + 1] + left[j - r];
      const double temp = denominator != 0.0 ? b[r] / denominator : 0.0;
      b[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    b[j] = saved;
  }
  return span - degree;
}

// The points along one direction: for a closed run count * steps parameters over the count
// periodic spans, for an open one spans * steps + 1 over the clamped spans (the parameter
// list in span units).
std::vector<double> parameters(int spans, int steps, bool closed) {
  std::vector<double> out;
  const int total = closed ? spans * steps : spans * steps + 1;
  for (int k = 0; k < total; ++k) out.push_back(static_cast<double>(k) / steps);
  return out;
}

// The weights of the control points (index, weight) at a parameter of one direction.
struct Weights {
  int first;
  double w[4];
};
Weights weights_at(int degree, int count, bool closed, double u) {
  Weights out{};
  if (closed) {
    int span = static_cast<int>(std::floor(u));
    if (span >= count) span = count - 1;
    periodic_basis(degree, u - span, out.w);
    out.first = span;
  } else {
    out.first = clamped_basis(degree, count, u, out.w);
  }
  return out;
}

struct VertexRef {
  ObjectId id;
  Point3 point;
  double start_width, end_width;
};

// Walks the vertices of the current header (frame vertices seen): false when the list does not
// end with a sequence end.
bool read_control_vertices(ObjectId head, std::vector<VertexRef>* out, bool* all_mesh) {
  const int kept = g_show_spline_frame;
  g_show_spline_frame = 1;
  seek_current_entity(head);
  *all_mesh = true;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    if (!(g_current_entity.vertex_flags & kMeshVertex)) *all_mesh = false;
    out->push_back(VertexRef{g_current_entity_id, g_current_entity.point2, g_current_entity.vertex_start_width,
                             g_current_entity.vertex_end_width});
  }
  const bool whole = g_current_entity.type == kCoreSequenceEnd && !g_current_entity_id.isNull();
  g_show_spline_frame = kept;
  return whole;
}

void set_frame_flags(const std::vector<VertexRef>& vertices, bool frame) {
  const int kept = g_show_spline_frame;
  g_show_spline_frame = 1;
  for (const VertexRef& v : vertices) {
    seek_current_entity(v.id);
    if (frame) g_current_entity.vertex_flags |= kVertexSplineFrame;
    else g_current_entity.vertex_flags = static_cast<uint16_t>(g_current_entity.vertex_flags & ~kVertexSplineFrame);
    update_current_entity();
  }
  g_show_spline_frame = kept;
}

struct Generated {
  Point3 point;
  double start_width, end_width;
};

// The sum of the control points of the rows, each weighed by its row's weight times its
// column's, added row by row and in each row column by column. Kept out of line: inlined in the
// fit's loop, the sums were kept in memory (where the point is handed on) and each addition
// waited for the store of the one before.
[[gnu::noinline]] Point3 weighted_point(const Point3* const rows[4], const double* row_weights,
                                        const double* column_weights, const int columns[4], int degree) {
  double x = 0.0, y = 0.0, z = 0.0;
  for (int i = 0; i <= degree; ++i) {
    const Point3* row = rows[i];
    for (int j = 0; j <= degree; ++j) {
      const double w = row_weights[i] * column_weights[j];
      const Point3& c = row[columns[j]];
      x += w * c.x;
      y += w * c.y;
      z += w * c.z;
    }
  }
  return Point3{x, y, z};
}

// The points of the surface fit before: their memory is kept for the next fit, so that a fit
// over a large grid (at most 201 x 201 points) fills memory the process has already instead of
// fresh pages. A fit takes the memory for its run and gives it back at its end, so a fit that
// runs inside another one starts with none.
std::vector<Generated> g_kept_surface_points;

class SurfacePoints {
 public:
  SurfacePoints() {
    points.swap(g_kept_surface_points);
    points.clear();
  }
  ~SurfacePoints() {
    if (points.capacity() <= g_kept_surface_points.capacity()) return;
    points.clear();
    points.swap(g_kept_surface_points);
  }
  SurfacePoints(const SurfacePoints&) = delete;
  SurfacePoints& operator=(const SurfacePoints&) = delete;

  std::vector<Generated> points;
};

void reset_spline_fit_state() { std::vector<Generated>().swap(g_kept_surface_points); }

// Inserts the generated vertices after the first control vertex, in order: one insertion,
// each vertex after the one before it.
void store_generated(const VertexRef& first, const std::vector<Generated>& points, uint16_t flags) {
  if (points.empty()) return;
  const int kept = g_show_spline_frame;
  g_show_spline_frame = 1;
  seek_current_entity(first.id);
  EntityRecord r = g_current_entity;
  r.object = nullptr;
  r.extended_data = nullptr;
  r.id = kNullId;
  for (uint8_t& b : r.handle) b = 0;
  r.type = kCoreVertex;
  r.vertex_flags = flags;
  r.bulge = 0.0;
  r.tangent_direction = 0.0;
  struct Fill {
    const EntityRecord& record;
    const std::vector<Generated>& points;
  } fill{r, points};
  begin_sub_entity_insertion();
  insert_entities_after_remembered(
      points.size(),
      [](void* context, size_t i) {
        const Fill& f = *static_cast<const Fill*>(context);
        // The rest of the record stays as the first fill left it.
        if (i == 0) g_current_entity = f.record;
        g_current_entity.point2 = f.points[i].point;
        g_current_entity.vertex_start_width = f.points[i].start_width;
        g_current_entity.vertex_end_width = f.points[i].end_width;
      },
      &fill);
  end_sub_entity_insertion(0);
  close_current_entity();
  g_show_spline_frame = kept;
}

int spline_fit_by_id(ObjectId id) {
  seek_current_entity(id);
  const int rc = fit_curve_to_polyline();
  close_current_entity();
  return rc;
}

}  // namespace

int64_t binomial_coefficient(int n, int i) {
  if (i < 0 || i > n) return 0;
  int64_t value = 1;
  for (int k = 1; k <= i; ++k) value = value * (n - i + k) / k;
  return value;
}

double bernstein_weight(int i, int n, double x) {
  return static_cast<double>(binomial_coefficient(n, i)) * std::pow(x, i) * std::pow(1.0 - x, n - i);
}

int fit_curve_to_polyline() {
  if (g_current_entity.type != kCorePolyline) return -1;
  if (g_curve_fit_type != 5 && g_curve_fit_type != 6) {
    say(curve_message(1));
    g_curve_fit_type = 6;
  }
  if (g_curve_segments == 0) {
    say(curve_message(2));
    g_curve_segments = 8;
  }
  const int steps = std::abs(static_cast<int>(g_curve_segments));
  const int degree = g_curve_fit_type == 5 ? 2 : 3;
  const ObjectId head = g_current_entity_id;
  const EntityRecord header = g_current_entity;
  const bool closed = (header.polyline_flags & kPolylineClosed) != 0;
  const bool three_d = (header.polyline_flags & kPolyline3d) != 0;
  std::vector<VertexRef> control;
  bool all_mesh = false;
  if (!read_control_vertices(head, &control, &all_mesh)) {
    seek_current_entity(head);
    return -1;
  }
  if (control.size() < 3) {
    seek_current_entity(head);
    return -1;
  }
  std::vector<Point3> frame;
  for (const VertexRef& v : control) frame.push_back(v.point);
  // An open cubic fit of three points runs over the middle point twice.
  if (!closed && degree == 3 && frame.size() == 3) frame.insert(frame.begin() + 1, frame[1]);
  WorkStream stream;
  for (const Point3& c : frame) stream.append(c);
  if (!stream.ok()) {
    seek_current_entity(head);
    return -1;
  }
  const long p = stream.count();
  const int spans = closed ? static_cast<int>(p) : static_cast<int>(p) - degree;
  std::vector<Point3> points;
  for (double u : parameters(spans, steps, closed)) {
    const Weights w = weights_at(degree, static_cast<int>(p), closed, u);
    Point3 q{};
    for (int j = 0; j <= degree; ++j) {
      const Point3 c = stream.read((w.first + j) % p);
      q.x += w.w[j] * c.x;
      q.y += w.w[j] * c.y;
      q.z += w.w[j] * c.z;
    }
    stream.append(q);
    points.push_back(q);
  }
  if (!stream.ok()) {
    seek_current_entity(head);
    return -1;
  }
  // Widths taper with the length along the curve from the first start width to the last end width.
  std::vector<Generated> generated;
  std::vector<double> along(points.size(), 0.0);
  for (size_t k = 1; k < points.size(); ++k)
    along[k] = along[k - 1] + std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
  double total = along.empty() ? 0.0 : along.back();
  if (closed && !points.empty()) total += std::hypot(points.front().x - points.back().x, points.front().y - points.back().y);
  if (total == 0.0) total = 1.0;
  const double w0 = control.front().start_width, w1 = control.back().end_width;
  auto width_at = [&](double length) { return w0 + length / total * (w1 - w0); };
  for (size_t k = 0; k < points.size(); ++k) {
    Generated g{};
    g.point = three_d ? points[k] : Point3{points[k].x, points[k].y, 0.0};
    if (!three_d) {
      g.start_width = k == 0 ? w0 : generated.back().end_width;
      g.end_width = width_at(k + 1 < points.size() ? along[k + 1] : total);
    }
    generated.push_back(g);
  }
  set_frame_flags(control, true);
  store_generated(control.front(), generated,
                  static_cast<uint16_t>(kVertexSplineFit | (three_d ? kVertex3d : 0)));
  seek_current_entity(head);
  g_current_entity.polyline_flags =
      static_cast<uint16_t>((g_current_entity.polyline_flags & ~kPolylineCurveFit) | kPolylineSplineFit);
  g_current_entity.fit_type = g_curve_fit_type;
  update_current_entity();
  seek_current_entity(head);
  return 0;
}

int fit_surface_to_mesh(int (*poll)(void* scratch)) {
  if (g_current_entity.type != kCorePolyline || !(g_current_entity.polyline_flags & kPolylineMesh)) return -6;
  const ObjectId head = g_current_entity_id;
  const int m = g_current_entity.mesh_counts[0], n = g_current_entity.mesh_counts[1];
  const bool closed_m = (g_current_entity.polyline_flags & kPolylineClosed) != 0;
  const bool closed_n = (g_current_entity.polyline_flags & kMeshClosedN) != 0;
  const int type = g_surface_fit_type;
  const bool bezier = (type & 8) != 0;
  if (bezier && (m >= 12 || n >= 12)) {
    say(surface_message(1));
    return -6;
  }
  const int minimum = bezier ? 0 : (type & 2) ? 4 : (type & 1) ? 3 : 0;
  if (m < minimum || n < minimum) {
    const int which = m < minimum && n < minimum ? 2 : m < minimum ? 3 : 4;
    say(format_message_text(kSurfaceFitMessageGroup, 5,
                            {surface_message(which), surface_message(minimum == 4 ? 6 : 7)}));
    return -6;
  }
  std::vector<VertexRef> control;
  bool all_mesh = false;
  const bool whole = read_control_vertices(head, &control, &all_mesh);
  if (!whole || !all_mesh) {
    say(surface_message(8));
    seek_current_entity(head);
    return -6;
  }
  if (static_cast<int>(control.size()) != m * n) {
    char mc[16], nc[16], want[16], got[16];
    std::snprintf(mc, sizeof mc, "%d", m);
    std::snprintf(nc, sizeof nc, "%d", n);
    std::snprintf(want, sizeof want, "%d", m * n);
    std::snprintf(got, sizeof got, "%zu", control.size());
    say(format_message_text(kSurfaceFitMessageGroup, 9,
                            {surface_message(static_cast<int>(control.size()) < m * n ? 10 : 11), mc, nc}));
    say(format_message_text(kSurfaceFitMessageGroup, 12, {want, got}));
    seek_current_entity(head);
    return -6;
  }
  WorkStream stream;
  for (const VertexRef& v : control) stream.append(v.point);
  // The control points are read back from the stream once; every generated point weighs them.
  std::vector<Point3> grid;
  for (long k = 0; k < m * n; ++k) grid.push_back(stream.read(k));
  auto density = [](int16_t raw) {
    int d = std::abs(static_cast<int>(raw));
    if (d <= 2) d = 2;
    if (d >= 200) d = 200;
    return d;
  };
  const int a = density(g_surface_density1), b = density(g_surface_density2);
  if (a != g_surface_density1) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", a);
    say(format_message_text(kSurfaceFitMessageGroup, 13, {text}));
  }
  if (b != g_surface_density2) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", b);
    say(format_message_text(kSurfaceFitMessageGroup, 14, {text}));
  }
  auto break_poll = [&]() -> int {
    if (poll) return poll(nullptr);
    return poll_cancel() ? -4 : -6;
  };
  // The generated points go to the stream as they are made (a failed write refuses the fit, as a
  // cancel does) and into the vertices' records.
  SurfacePoints kept;
  std::vector<Generated>& generated = kept.points;
  auto keep = [&](const Point3 p) {
    stream.append(p);
    generated.push_back(Generated{p, 0.0, 0.0});
  };
  int rows = 0, columns = 0, result = -6;
  if (bezier) {
    for (int r = 0; r <= a && result == -6; ++r) {
      columns = 0;
      for (int q = 0; q <= b && result == -6; ++q) {
        Point3 sum{};
        for (int i = 0; i < m && result == -6; ++i) {
          result = break_poll();
          const double wi = bernstein_weight(i, m - 1, static_cast<double>(r) / a);
          for (int j = 0; j < n; ++j) {
            const double w = wi * bernstein_weight(j, n - 1, static_cast<double>(q) / b);
            vec_combine(sum, 1.0, sum, w, grid[static_cast<size_t>(i * n + j)]);
          }
        }
        keep(sum);
        ++columns;
      }
      ++rows;
    }
  } else {
    const int degree = (type & 1) && !(type & 2) ? 2 : 3;
    if (!(type & 3)) say(surface_message(16));
    const int spans_m = closed_m ? m : m - degree, spans_n = closed_n ? n : n - degree;
    // Parameters over the spans at the density's steps.
    std::vector<double> u_list, v_list;
    for (int r = 0; r < (closed_m ? a : a + 1); ++r) u_list.push_back(static_cast<double>(spans_m) * r / a);
    for (int q = 0; q < (closed_n ? b : b + 1); ++q) v_list.push_back(static_cast<double>(spans_n) * q / b);
    // The weights of each column's parameter, the same on every row, with the columns of the
    // control points they weigh.
    struct Column {
      Weights weights;
      int at[4];
    };
    std::vector<Column> v_weights;
    v_weights.reserve(v_list.size());
    for (double v : v_list) {
      Column c{weights_at(degree, n, closed_n, v), {}};
      for (int j = 0; j <= degree; ++j) c.at[j] = (c.weights.first + j) % n;
      v_weights.push_back(c);
    }
    generated.reserve(u_list.size() * v_list.size());
    int last_span = -1;
    for (double u : u_list) {
      const int span = static_cast<int>(std::floor(u));
      if (span != last_span) {
        result = break_poll();
        if (result != -6) break;
        last_span = span;
      }
      const Weights wu = weights_at(degree, m, closed_m, u);
      const Point3* rows_of_u[4] = {};
      for (int i = 0; i <= degree; ++i)
        rows_of_u[i] = grid.data() + static_cast<size_t>((wu.first + i) % m) * static_cast<size_t>(n);
      columns = 0;
      for (const Column& column : v_weights) {
        keep(weighted_point(rows_of_u, wu.w, column.weights.w, column.at, degree));
        ++columns;
      }
      ++rows;
    }
  }
  if (result == -6 && !stream.ok()) result = -4;
  if (result != -6) {
    if (!poll) say(surface_message(18));
    seek_current_entity(head);
    return result;
  }
  set_frame_flags(control, true);
  store_generated(control.front(), generated, static_cast<uint16_t>(kMeshVertex | kVertexSplineFit));
  seek_current_entity(head);
  g_current_entity.polyline_flags =
      static_cast<uint16_t>((g_current_entity.polyline_flags & ~kPolylineCurveFit) | kPolylineSplineFit);
  g_current_entity.mesh_densities[0] = static_cast<int16_t>(rows);
  g_current_entity.mesh_densities[1] = static_cast<int16_t>(columns);
  g_current_entity.fit_type = static_cast<int16_t>(type);
  update_current_entity();
  seek_current_entity(head);
  return -6;
}

void install_spline_fit() { set_polyline_spline_fitter(spline_fit_by_id); }

TR_REGISTER_STATE_RESET(reset_spline_fit_state, kResetRankProgram)

}  // namespace tracery
