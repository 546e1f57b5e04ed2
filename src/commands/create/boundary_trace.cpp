#include "commands/create/boundary_trace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/boundary_segment.h"
#include "foundation/math_library.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr double kTwoPiValue = 2.0 * kPi;
// The generator: a linear congruential one, worked in 64 bits and kept in 32.
constexpr std::int64_t kRandomMultiplier = 48271;
constexpr std::int64_t kRandomIncrement = 11;
constexpr std::int64_t kRandomModulus = 2147483647;
constexpr int kRayAttempts = 20;

std::int32_t g_random_state = 1;
Vector3 g_ray_directions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
// The length of a vector of the drawing's plane: the walk measures many of them, and the plain
// root is several times cheaper than hypot, whose guard against overflow drawing coordinates
// never need.
double plane_length(double x, double y) { return std::sqrt(x * x + y * y); }

// A line's length and unit direction, which the walk reads at every step.
void set_line_length(TraceSegment& s) {
  s.length = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
  s.unit[0] = s.length > 0.0 ? (s.end.x - s.start.x) / s.length : 0.0;
  s.unit[1] = s.length > 0.0 ? (s.end.y - s.start.y) / s.length : 0.0;
}

// ---- Parameters along a segment: lines by length from the start, arcs and circles by angle
// from the start angle.

double span_of(const TraceSegment& s) {
  if (s.kind == kTraceLine) return s.length;
  if (s.kind == kTraceArc) return s.sweep;
  return kTwoPiValue;
}

// The point at the parameter of an arc or circle.
void curve_position_at(const TraceSegment& s, double u, double* x, double* y) {
  const double a = s.start_angle + u;
  *x = s.centre.x + s.radius * std::cos(a);
  *y = s.centre.y + s.radius * std::sin(a);
}

// Lines, which the walk meets at every step, take the inline path.
inline void position_at(const TraceSegment& s, double u, double* x, double* y) {
  if (s.kind == kTraceLine) {
    *x = s.start.x + u * s.unit[0];
    *y = s.start.y + u * s.unit[1];
    return;
  }
  curve_position_at(s, u, x, y);
}

// The unit direction of increasing parameter.
void tangent_at(const TraceSegment& s, double u, double* x, double* y) {
  if (s.kind == kTraceLine) {
    *x = s.unit[0];
    *y = s.unit[1];
    return;
  }
  const double a = s.start_angle + u;
  *x = -std::sin(a);
  *y = std::cos(a);
}

// The parameter of a point on (or near) an arc or circle.
double curve_parameter_of(const TraceSegment& s, double x, double y) {
  double u = normalize_angle(std::atan2(y - s.centre.y, x - s.centre.x) - s.start_angle);
  // Just before the start angle counts as the start.
  if (s.kind == kTraceArc && u > s.sweep && kTwoPiValue - u < u - s.sweep) u -= kTwoPiValue;
  return u;
}

// The parameter of a point on (or near) the segment's geometry.
inline double parameter_of(const TraceSegment& s, double x, double y) {
  if (s.kind == kTraceLine) return (x - s.start.x) * s.unit[0] + (y - s.start.y) * s.unit[1];
  return curve_parameter_of(s, x, y);
}

// The tolerance in parameter units for a length tolerance.
double parameter_tolerance(const TraceSegment& s, double tol) { return s.kind == kTraceLine ? tol : tol / s.radius; }

// Whether a point on the segment's geometry lies within its span.
bool within_span(const TraceSegment& s, double u, double tol) {
  if (s.kind == kTraceCircle) return true;
  const double pt = parameter_tolerance(s, tol);
  return u >= -pt && u <= span_of(s) + pt;
}

inline double distance_to_geometry(const TraceSegment& s, double x, double y) {
  if (s.kind == kTraceLine) return std::fabs(cross(s.unit[0], s.unit[1], x - s.start.x, y - s.start.y));
  return std::fabs(plane_length(x - s.centre.x, y - s.centre.y) - s.radius);
}

// The nearest point of the segment to p, with its parameter.
void nearest_point(const TraceSegment& s, double px, double py, double* x, double* y, double* u) {
  if (s.kind == kTraceLine) {
    const double length = span_of(s);
    *u = std::clamp(parameter_of(s, px, py), 0.0, length);
    position_at(s, *u, x, y);
    return;
  }
  double dx = px - s.centre.x, dy = py - s.centre.y;
  if (dx == 0.0 && dy == 0.0) dx = 1.0;
  double a = parameter_of(s, s.centre.x + dx, s.centre.y + dy);
  if (s.kind == kTraceArc && (a < 0.0 || a > s.sweep)) {
    // Off the arc: the nearer end.
    double sx, sy, ex, ey;
    position_at(s, 0.0, &sx, &sy);
    position_at(s, s.sweep, &ex, &ey);
    a = plane_length(px - sx, py - sy) < plane_length(px - ex, py - ey) ? 0.0 : s.sweep;
  }
  *u = a;
  position_at(s, a, x, y);
}

// Two lines cross at a clear angle when the square of the sine between them exceeds this.
constexpr double kClearAngleSine2 = 1e-6;

struct Meeting {
  double x, y;
  double u;  // the parameter on the first segment
};

// The meetings of two segments: two crossings at most and the four ends of one on the other.
struct Meetings {
  Meeting at[6];
  int count = 0;
  const Meeting* begin() const { return at; }
  const Meeting* end() const { return at + count; }
  void push_back(const Meeting& m) {
    if (count < 6) at[count++] = m;
  }
};

// The points where segment b meets segment a (both within their spans).
void meetings(const TraceSegment& a, const TraceSegment& b, double tol, Meetings* out) {
  out->count = 0;
  auto keep = [&](double x, double y) {
    if (!within_span(a, parameter_of(a, x, y), tol) || !within_span(b, parameter_of(b, x, y), tol)) return;
    if (distance_to_geometry(a, x, y) > tol || distance_to_geometry(b, x, y) > tol) return;
    out->push_back({x, y, parameter_of(a, x, y)});
  };
  // Ends of one lying on the other: collinear overlaps, same circles, T-junctions.
  auto ends_on = [&](const TraceSegment& s) {
    if (s.kind == kTraceCircle) return;
    double x, y;
    position_at(s, 0.0, &x, &y);
    keep(x, y);
    position_at(s, span_of(s), &x, &y);
    keep(x, y);
  };
  if (a.kind == kTraceLine && b.kind == kTraceLine) {
    const double rx = a.end.x - a.start.x, ry = a.end.y - a.start.y;
    const double qx = b.end.x - b.start.x, qy = b.end.y - b.start.y;
    const double denom = cross(rx, ry, qx, qy);
    const double r2 = rx * rx + ry * ry, q2 = qx * qx + qy * qy;
    const double inverse = 1.0 / denom;
    const double t = cross(b.start.x - a.start.x, b.start.y - a.start.y, qx, qy) * inverse;
    if (denom * denom > kClearAngleSine2 * r2 * q2) {
      // Lines at a clear angle meet once at most; the spans are tested along each line, in
      // lengths, so that the test needs no further division.
      const double w = cross(b.start.x - a.start.x, b.start.y - a.start.y, rx, ry) * inverse;
      const double along_a = t * a.length, along_b = w * b.length;
      if (along_a >= -tol && along_a <= a.length + tol && along_b >= -tol && along_b <= b.length + tol)
        out->push_back({a.start.x + t * rx, a.start.y + t * ry, along_a});
      return;
    }
    if (denom * denom > 1e-24 * r2 * q2) keep(a.start.x + t * rx, a.start.y + t * ry);
    ends_on(a);
    ends_on(b);
    return;
  }
  if (a.kind != kTraceLine && b.kind != kTraceLine) {
    const double dx = b.centre.x - a.centre.x, dy = b.centre.y - a.centre.y;
    const double d = plane_length(dx, dy);
    if (d < tol && std::fabs(a.radius - b.radius) < tol) {
      ends_on(a);
      ends_on(b);
      return;
    }
    if (d < tol || d > a.radius + b.radius + tol || d < std::fabs(a.radius - b.radius) - tol) return;
    const double along = (d * d + a.radius * a.radius - b.radius * b.radius) / (2.0 * d);
    const double h = std::sqrt(std::max(0.0, a.radius * a.radius - along * along));
    const double mx = a.centre.x + along * dx / d, my = a.centre.y + along * dy / d;
    keep(mx - h * dy / d, my + h * dx / d);
    if (h > tol) keep(mx + h * dy / d, my - h * dx / d);
    ends_on(a);
    ends_on(b);
    return;
  }
  const TraceSegment& line = a.kind == kTraceLine ? a : b;
  const TraceSegment& curve = a.kind == kTraceLine ? b : a;
  const double length = span_of(line);
  const double ux = (line.end.x - line.start.x) / length, uy = (line.end.y - line.start.y) / length;
  const double t = (curve.centre.x - line.start.x) * ux + (curve.centre.y - line.start.y) * uy;
  const double fx = line.start.x + t * ux, fy = line.start.y + t * uy;
  const double dist = plane_length(curve.centre.x - fx, curve.centre.y - fy);
  if (dist > curve.radius + tol) {
    ends_on(a);
    ends_on(b);
    return;
  }
  const double h = std::sqrt(std::max(0.0, curve.radius * curve.radius - dist * dist));
  keep(fx - h * ux, fy - h * uy);
  if (h > tol) keep(fx + h * ux, fy + h * uy);
  ends_on(a);
  ends_on(b);
}

bool boxes_overlap(const TraceSegment& a, const TraceSegment& b) {
  return a.box[0] <= b.box[2] && b.box[0] <= a.box[2] && a.box[1] <= b.box[3] && b.box[1] <= a.box[3];
}

struct Piece {
  int segment;
  double from, to;  // parameters; to < from when walked backwards
};

// One possible way on from a meeting point.
struct Move {
  int segment = -1;
  double u = 0.0;
  int direction = 1;
  double turn = 0.0;   // counterclockwise from the way in; a turn back scores lowest
  double bend = 0.0;   // the same for a short chord, to part equal tangents
  bool back = false;   // the way back along the way in
};

// An increasing measure of the counterclockwise angle from a to b in [-2, 2] (its sine near 0,
// 2 less its sine towards a half turn), cheaper than the angle itself; unit vectors.
double signed_angle(double ax, double ay, double bx, double by) {
  const double sine = cross(ax, ay, bx, by);
  if (ax * bx + ay * by >= 0.0) return sine;
  return sine >= 0.0 ? 2.0 - sine : -2.0 - sine;
}
constexpr double kHalfTurn = 2.0;

// The angle of the short chord from the point along the move, from the way in.
double chord_turn(const TraceSegment& s, double u, int direction, double inx, double iny, double step) {
  double x0, y0, x1, y1;
  position_at(s, u, &x0, &y0);
  double du = s.kind == kTraceLine ? step : step / s.radius;
  if (s.kind != kTraceCircle) du = std::min(du, std::fabs(direction > 0 ? span_of(s) - u : u) / 2.0);
  position_at(s, u + direction * du, &x1, &y1);
  if (x1 == x0 && y1 == y0) return 0.0;
  const double length = plane_length(x1 - x0, y1 - y0);
  return signed_angle(inx, iny, (x1 - x0) / length, (y1 - y0) / length);
}

bool better(const Move& a, const Move& b) {
  if (a.back != b.back) return !a.back;
  if (std::fabs(a.turn - b.turn) > 1e-9) return a.turn > b.turn;
  return a.bend > b.bend + 1e-12;
}

BoundarySegment* boundary_piece(const TraceSegment& s, double from, double to) {
  BoundarySegment* b = new_boundary_segment(s.kind == kTraceLine ? kSegmentLine : kSegmentArc);
  b->origin = s.part == kTracePartChord ? kSegmentPieceOfCurve : kSegmentPieceOfEntity;
  b->source = s.owner.isNull() ? s.entity : s.owner;
  b->existing = s.entity;
  double x, y;
  position_at(s, from, &x, &y);
  b->start = Point3{x, y, 0.0};
  position_at(s, to, &x, &y);
  b->end = Point3{x, y, 0.0};
  if (s.kind != kTraceLine) {
    b->centre = Point3{s.centre.x, s.centre.y, 0.0};
    b->radius = s.radius;
    b->sweep = to - from;
  }
  return b;
}

// The walk's pieces, kept between traces: the storage only grows, so that adding a piece is a
// store (the vector's own growth path is a call the walk would make at every step).
struct PieceList {
  std::vector<Piece> store;
  size_t count = 0;
  void add(const Piece& p) {
    if (count == store.size()) store.resize(count * 2 + 16);
    store[count++] = p;
  }
  bool empty() const { return count == 0; }
};

// The loop's pieces: runs on one segment in one direction joined, a whole turn of a circle in
// two halves.
void fill_loop(EdgeLoop* loop, const SegmentSet& set, PieceList& list) {
  // Joined in place: the walk has no further use for its pieces.
  Piece* pieces = list.store.data();
  size_t kept = 0;
  for (size_t i = 0; i < list.count; ++i) {
    const Piece p = pieces[i];
    if (kept > 0 && pieces[kept - 1].segment == p.segment && std::fabs(pieces[kept - 1].to - p.from) < 1e-12 &&
        (pieces[kept - 1].to - pieces[kept - 1].from) * (p.to - p.from) > 0.0) {
      pieces[kept - 1].to = p.to;
      continue;
    }
    pieces[kept++] = p;
  }
  // The walk began inside a piece: its two ends are one piece.
  if (kept > 1) {
    const Piece& last = pieces[kept - 1];
    if (last.segment == pieces[0].segment && std::fabs(last.to - pieces[0].from) < 1e-12 &&
        (last.to - last.from) * (pieces[0].to - pieces[0].from) > 0.0) {
      pieces[0].from = last.from;
      --kept;
    }
  }
  list.count = kept;
  BoundarySegment** end = loop_end_link(loop);
  for (size_t i = 0; i < kept; ++i) {
    const Piece& p = pieces[i];
    const TraceSegment& s = set.segments[static_cast<size_t>(p.segment)];
    const double sweep = p.to - p.from;
    if (s.kind != kTraceLine && std::fabs(sweep) > kPi) {
      const double middle = p.from + sweep / 2.0;
      end = loop_append_at(end, boundary_piece(s, p.from, middle));
      end = loop_append_at(end, boundary_piece(s, middle, p.to));
    } else if (std::fabs(sweep) > 0.0) {
      end = loop_append_at(end, boundary_piece(s, p.from, p.to));
    }
  }
  loop->kind = kLoopClosed;
}

// A grid of cells over the set's extents, each listing the segments whose box overlaps it, so
// that a step of the walk looks only at the segments near its own stretch instead of at every
// segment of the set. Small sets are walked whole.
struct SegmentGrid {
  static constexpr int kSmallSet = 48;
  static constexpr size_t kCellsPerSegment = 16;
  bool used = false;
  int columns = 0, rows = 0;
  double low[2] = {0, 0};
  double cell[2] = {1, 1};
  std::vector<int> starts;   // per cell, where its segments begin in members (one more at the end)
  std::vector<int> members;
  std::vector<unsigned> seen;  // per segment, the query that listed it last
  unsigned query = 0;

  // The cell of a coordinate along the axis, held to the grid (anything not a number to 0).
  int index(int axis, double v) const {
    double t = (v - low[axis]) / cell[axis];
    const int last = axis == 0 ? columns - 1 : rows - 1;
    if (!(t >= 0.0)) t = 0.0;
    if (!(t <= last)) t = last;
    return static_cast<int>(t);
  }
  void build(const SegmentSet& set) {
    const int n = static_cast<int>(set.segments.size());
    const double w = set.high[0] - set.low[0], h = set.high[1] - set.low[1];
    used = n >= kSmallSet && std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0;
    if (!used) return;
    const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
    columns = rows = side;
    low[0] = set.low[0];
    low[1] = set.low[1];
    cell[0] = w / columns;
    cell[1] = h / rows;
    // Long segments across many cells (diagonals over the whole set) would make the lists grow
    // with the square of the set: beyond a few cells a segment on average the set is walked
    // whole instead.
    size_t entries = 0;
    for (const TraceSegment& sg : set.segments)
      entries += static_cast<size_t>(index(0, sg.box[2]) - index(0, sg.box[0]) + 1) *
                 static_cast<size_t>(index(1, sg.box[3]) - index(1, sg.box[1]) + 1);
    if (entries > kCellsPerSegment * static_cast<size_t>(n)) {
      used = false;
      return;
    }
    starts.assign(static_cast<size_t>(columns * rows + 1), 0);
    auto each_cell = [&](const TraceSegment& sg, auto&& visit) {
      const int c0 = index(0, sg.box[0]), c1 = index(0, sg.box[2]);
      const int r0 = index(1, sg.box[1]), r1 = index(1, sg.box[3]);
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) visit(r * columns + c);
    };
    for (const TraceSegment& sg : set.segments) each_cell(sg, [&](int k) { ++starts[static_cast<size_t>(k) + 1]; });
    for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    members.resize(static_cast<size_t>(starts.back()));
    std::vector<int> fill(starts.begin(), starts.end() - 1);
    for (int i = 0; i < n; ++i)
      each_cell(set.segments[static_cast<size_t>(i)], [&](int k) { members[static_cast<size_t>(fill[static_cast<size_t>(k)]++)] = i; });
    seen.assign(static_cast<size_t>(n), 0);
    query = 0;
  }
  // The segments listed in the cells the box overlaps, each once, in ascending order (the
  // order of a walk over the whole set, so that ties are decided as they would be there).
  void near_box(const double box[4], std::vector<int>* out) {
    out->clear();
    if (++query == 0) {
      std::fill(seen.begin(), seen.end(), 0u);
      query = 1;
    }
    const int c0 = index(0, box[0]), c1 = index(0, box[2]);
    const int r0 = index(1, box[1]), r1 = index(1, box[3]);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        const size_t k = static_cast<size_t>(r * columns + c);
        for (int m = starts[k]; m < starts[k + 1]; ++m) {
          const int j = members[static_cast<size_t>(m)];
          if (seen[static_cast<size_t>(j)] == query) continue;
          seen[static_cast<size_t>(j)] = query;
          out->push_back(j);
        }
      }
    std::sort(out->begin(), out->end());
  }
};

// The lists of the walk, kept between traces (one thread; a trace calls no other trace).
struct TraceScratch {
  PieceList pieces;
  std::vector<std::pair<int, double>> near;
  std::vector<int> ways;
  SegmentGrid grid;
  std::vector<int> candidates;
};
TraceScratch g_trace_scratch;
TraceScratch& trace_scratch() { return g_trace_scratch; }

}  // namespace

// ---- Segments ----------------------------------------------------------------------------------

TraceSegment trace_line(const Point3& a, const Point3& b, ObjectId entity) {
  TraceSegment s;
  s.kind = kTraceLine;
  s.start = Point3{a.x, a.y, 0.0};
  s.end = Point3{b.x, b.y, 0.0};
  set_line_length(s);
  s.entity = entity;
  return s;
}

TraceSegment trace_circle(const Point3& centre, double radius, ObjectId entity) {
  TraceSegment s;
  s.kind = kTraceCircle;
  s.centre = Point3{centre.x, centre.y, 0.0};
  s.radius = radius;
  s.sweep = kTwoPiValue;
  s.entity = entity;
  return s;
}

TraceSegment trace_arc(const Point3& centre, double radius, double start_angle, double end_angle, ObjectId entity) {
  TraceSegment s;
  s.kind = kTraceArc;
  s.centre = Point3{centre.x, centre.y, 0.0};
  s.radius = radius;
  s.start_angle = normalize_angle(start_angle);
  s.sweep = normalize_angle(end_angle - start_angle);
  if (s.sweep == 0.0) s.sweep = kTwoPiValue;
  s.entity = entity;
  position_at(s, 0.0, &s.start.x, &s.start.y);
  position_at(s, s.sweep, &s.end.x, &s.end.y);
  return s;
}

TraceSegment trace_bulge_segment(const Point3& a, const Point3& b, double bulge, ObjectId entity) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (std::fabs(bulge) < 1e-12 || (dx == 0.0 && dy == 0.0)) return trace_line(a, b, entity);
  const double k = (1.0 - bulge * bulge) / (4.0 * bulge);
  const Point3 centre{(a.x + b.x) / 2.0 - dy * k, (a.y + b.y) / 2.0 + dx * k, 0.0};
  const double r = std::hypot(a.x - centre.x, a.y - centre.y);
  const double aa = std::atan2(a.y - centre.y, a.x - centre.x), ab = std::atan2(b.y - centre.y, b.x - centre.x);
  return bulge > 0.0 ? trace_arc(centre, r, aa, ab, entity) : trace_arc(centre, r, ab, aa, entity);
}

int add_trace_segment(SegmentSet* set, TraceSegment s, double margin) {
  if (s.kind == kTraceLine) {
    set_line_length(s);
    if (!(span_of(s) > 0.0)) return 0;
    s.box[0] = std::min(s.start.x, s.end.x);
    s.box[1] = std::min(s.start.y, s.end.y);
    s.box[2] = std::max(s.start.x, s.end.x);
    s.box[3] = std::max(s.start.y, s.end.y);
  } else {
    if (!(s.radius > 0.0) || !std::isfinite(s.radius)) return 0;
    s.box[0] = s.centre.x - s.radius;
    s.box[1] = s.centre.y - s.radius;
    s.box[2] = s.centre.x + s.radius;
    s.box[3] = s.centre.y + s.radius;
  }
  s.box[0] -= margin;
  s.box[1] -= margin;
  s.box[2] += margin;
  s.box[3] += margin;
  set->low[0] = std::min(set->low[0], s.box[0]);
  set->low[1] = std::min(set->low[1], s.box[1]);
  set->high[0] = std::max(set->high[0], s.box[2]);
  set->high[1] = std::max(set->high[1], s.box[3]);
  set->segments.push_back(s);
  return 1;
}

// ---- Tracing -----------------------------------------------------------------------------------

int trace_boundary(const Point3& pick, const Vector3& direction, const SegmentSet& set, EdgeLoop* loop, int flags,
                   double tol) {
  const int n = static_cast<int>(set.segments.size());
  if (n == 0 || !loop) return kTraceNoBoundary;
  const double px = pick.x, py = pick.y;
  int start_segment = -1;
  double start_u = 0.0, best = 1e300;
  const double dir_length = plane_length(direction.x, direction.y);
  // Distances are compared squared: the search takes no root.
  double nearest = 1e300, start_distance = 1e300;
  for (int i = 0; i < n; ++i) {
    const TraceSegment& c = set.segments[static_cast<size_t>(i)];
    // A box farther than the nearest point found so far holds nothing nearer.
    const double gx = std::max({c.box[0] - px, px - c.box[2], 0.0}), gy = std::max({c.box[1] - py, py - c.box[3], 0.0});
    if (gx * gx + gy * gy > nearest) continue;
    double x, y, u;
    nearest_point(c, px, py, &x, &y, &u);
    const double d = (x - px) * (x - px) + (y - py) * (y - py);
    if (d < nearest) nearest = d;
    if (dir_length == 0.0 && d < start_distance) {
      start_distance = d;
      start_segment = i;
      start_u = u;
    }
  }
  if (nearest < tol * tol) return kTraceOnBoundary;
  double rx = 0.0, ry = 0.0;
  if (dir_length > 0.0) {
    // The first segment the ray meets.
    rx = direction.x / dir_length;
    ry = direction.y / dir_length;
    const double reach = plane_length(set.high[0] - set.low[0], set.high[1] - set.low[1]) * 2.0 +
                         plane_length(px - set.low[0], py - set.low[1]) + 1.0;
    TraceSegment ray = trace_line(pick, Point3{px + rx * reach, py + ry * reach, 0.0}, ObjectId());
    ray.box[0] = std::min(ray.start.x, ray.end.x);
    ray.box[1] = std::min(ray.start.y, ray.end.y);
    ray.box[2] = std::max(ray.start.x, ray.end.x);
    ray.box[3] = std::max(ray.start.y, ray.end.y);
    Meetings met;
    for (int i = 0; i < n; ++i) {
      const TraceSegment& s = set.segments[static_cast<size_t>(i)];
      if (!boxes_overlap(ray, s)) continue;
      meetings(ray, s, tol, &met);
      for (const Meeting& m : met) {
        const double d = plane_length(m.x - px, m.y - py);
        if (d < best) {
          best = d;
          start_segment = i;
          start_u = parameter_of(s, m.x, m.y);
        }
      }
    }
    if (start_segment < 0) return kTraceNoBoundary;
  }
  // The walk keeps the pick on its left.
  const TraceSegment& first = set.segments[static_cast<size_t>(start_segment)];
  double tx, ty, sx, sy;
  tangent_at(first, start_u, &tx, &ty);
  position_at(first, start_u, &sx, &sy);
  double side = dir_length > 0.0 ? cross(tx, ty, -rx, -ry) : cross(tx, ty, px - sx, py - sy);
  const int start_direction = side >= 0.0 ? 1 : -1;

  // The walk's lists are kept from one trace to the next, so that a trace allocates nothing of
  // its own once the lists have grown to the usual loop.
  TraceScratch& scratch = trace_scratch();
  PieceList& pieces = scratch.pieces;
  std::vector<std::pair<int, double>>& near = scratch.near;
  std::vector<int>& ways = scratch.ways;
  pieces.count = 0;
  SegmentGrid& grid = scratch.grid;
  grid.build(set);
  std::vector<int>& candidates = scratch.candidates;
  Meetings met;
  int segment = start_segment, dirn = start_direction;
  double u = start_u;
  const int step_limit = 8 * n + 64;
  for (int step = 0; step < step_limit; ++step) {
    const TraceSegment& s = set.segments[static_cast<size_t>(segment)];
    const double pt = parameter_tolerance(s, tol);
    const double span = span_of(s);
    // The nearest meeting ahead, or the segment's end.
    double ahead = s.kind == kTraceCircle ? kTwoPiValue : (dirn > 0 ? span - u : u);
    // Back on the start segment heading for the start point: only a meeting before the start
    // keeps the loop open, so the search reaches no farther.
    if (segment == start_segment && dirn == start_direction && !pieces.empty()) {
      double to_start = (start_u - u) * dirn;
      if (s.kind == kTraceCircle) to_start = normalize_angle(to_start);
      if (to_start >= -pt && to_start < ahead) ahead = std::max(0.0, to_start);
    }
    // Along a line only the stretch up to the nearest meeting found so far is searched.
    double reach[4] = {s.box[0], s.box[1], s.box[2], s.box[3]};
    double narrowed = ahead * 2.0;
    // Only when the stretch has halved: the box is remade a few times per step at most.
    auto halved = [&]() { return s.kind == kTraceLine && ahead * 2.0 <= narrowed; };
    auto narrow = [&]() __attribute__((always_inline)) {
      narrowed = ahead;
      double ax, ay, bx, by;
      position_at(s, u, &ax, &ay);
      position_at(s, u + dirn * ahead, &bx, &by);
      reach[0] = std::min(ax, bx) - tol;
      reach[1] = std::min(ay, by) - tol;
      reach[2] = std::max(ax, bx) + tol;
      reach[3] = std::max(ay, by) + tol;
    };
    if (halved()) narrow();
    // The segments met at the nearest meeting are the ways on from it. Only the segments near
    // the stretch can be met: the reach box only shrinks from here.
    near.clear();
    if (grid.used) grid.near_box(reach, &candidates);
    const int listed = grid.used ? static_cast<int>(candidates.size()) : n;
    for (int at = 0; at < listed; ++at) {
      const int j = grid.used ? candidates[static_cast<size_t>(at)] : at;
      const TraceSegment& other = set.segments[static_cast<size_t>(j)];
      if (j == segment || other.box[0] > reach[2] || reach[0] > other.box[2] || other.box[1] > reach[3] ||
          reach[1] > other.box[3])
        continue;
      if (s.kind == kTraceLine && other.kind == kTraceLine) {
        // Two lines at a clear angle meet once at most (as meetings finds it, in lengths along
        // each line): told here without the general search, which the walk would call for
        // every line its stretch crosses.
        const double sine = cross(s.unit[0], s.unit[1], other.unit[0], other.unit[1]);
        if (sine * sine > kClearAngleSine2) {
          const double inverse = 1.0 / sine;
          const double dx = other.start.x - s.start.x, dy = other.start.y - s.start.y;
          const double along = cross(dx, dy, other.unit[0], other.unit[1]) * inverse;
          const double d = (along - u) * dirn;
          if (d <= pt || d > ahead + pt || along < -tol || along > s.length + tol) continue;
          const double along_other = cross(dx, dy, s.unit[0], s.unit[1]) * inverse;
          if (along_other < -tol || along_other > other.length + tol) continue;
          near.push_back({j, d});
          if (d < ahead) {
            ahead = d;
            if (halved()) narrow();
          }
          continue;
        }
      }
      meetings(s, other, tol, &met);
      bool nearer = false;
      for (const Meeting& m : met) {
        double d = (m.u - u) * dirn;
        if (s.kind == kTraceCircle) d = normalize_angle(d);
        if (d <= pt || d > ahead + pt) continue;
        near.push_back({j, d});
        if (d < ahead) {
          ahead = d;
          nearer = true;
        }
      }
      if (nearer && halved()) narrow();
    }
    // Back at the start: the loop is closed.
    if (segment == start_segment && dirn == start_direction && !pieces.empty()) {
      double to_start = (start_u - u) * dirn;
      if (s.kind == kTraceCircle) to_start = normalize_angle(to_start);
      if (to_start >= -pt && to_start <= ahead + pt) {
        pieces.add({segment, u, u + dirn * std::max(0.0, to_start)});
        fill_loop(loop, set, pieces);
        if (flags & kTraceSkipEnclosure) return kTraceClosed;
        return point_in_boundary(pick, loop, set) ? kTraceClosed : kTraceNotEnclosing;
      }
    }
    if (s.kind == kTraceCircle && pieces.empty() && ahead >= kTwoPiValue) {
      // A circle that meets nothing: its whole turn.
      pieces.add({segment, u, u + dirn * kTwoPiValue});
      fill_loop(loop, set, pieces);
      if (flags & kTraceSkipEnclosure) return kTraceClosed;
      return point_in_boundary(pick, loop, set) ? kTraceClosed : kTraceNotEnclosing;
    }
    const double to = u + dirn * ahead;
    pieces.add({segment, u, to});
    double mx, my, inx, iny;
    position_at(s, to, &mx, &my);
    tangent_at(s, to, &inx, &iny);
    inx *= dirn;
    iny *= dirn;
    // Every way on from the meeting point; the sharpest left turn wins.
    Move chosen;
    const double chord = tol * 100.0;
    ways.clear();
    ways.push_back(segment);
    if (ahead <= pt) {
      // Standing at the segment's end already (a walk begun at a corner): every segment may go on.
      for (int j = 0; j < n; ++j)
        if (j != segment) ways.push_back(j);
    } else {
      for (const auto& [j, d] : near)
        if (d <= ahead + pt && std::find(ways.begin(), ways.end(), j) == ways.end()) ways.push_back(j);
    }
    for (const int k : ways) {
      const TraceSegment& c = set.segments[static_cast<size_t>(k)];
      if (mx < c.box[0] - tol || mx > c.box[2] + tol || my < c.box[1] - tol || my > c.box[3] + tol) continue;
      if (distance_to_geometry(c, mx, my) > tol) continue;
      double uk = parameter_of(c, mx, my);
      if (!within_span(c, uk, tol)) continue;
      const double ck = parameter_tolerance(c, tol);
      const double cspan = span_of(c);
      if (c.kind != kTraceCircle) uk = std::clamp(uk, 0.0, cspan);
      for (int d = 1; d >= -1; d -= 2) {
        if (c.kind != kTraceCircle && ((d > 0 && uk > cspan - ck) || (d < 0 && uk < ck))) continue;
        // Straight back the way in is never taken: with nothing else the walk ends unclosed.
        if (k == segment && d == -dirn) continue;
        Move mv;
        mv.segment = k;
        mv.u = uk;
        mv.direction = d;
        double ox, oy;
        tangent_at(c, uk, &ox, &oy);
        ox *= d;
        oy *= d;
        mv.turn = signed_angle(inx, iny, ox, oy);
        // A line leaves along its tangent: only a curve needs the chord to tell it apart.
        mv.bend = c.kind == kTraceLine ? mv.turn : chord_turn(c, uk, d, inx, iny, chord);
        // Another way back along the way in is the last resort; one that leaves along the way
        // in but bends off it is told by its chord.
        mv.back = std::fabs(std::fabs(mv.turn) - kHalfTurn) < 1e-9 && std::fabs(std::fabs(mv.bend) - kHalfTurn) < 1e-6;
        if (std::fabs(std::fabs(mv.turn) - kHalfTurn) < 1e-9) mv.turn = mv.bend;
        if (chosen.segment < 0 || better(mv, chosen)) chosen = mv;
      }
    }
    // Turning back at a loose end: the boundary is not closed.
    if (chosen.segment < 0 || chosen.back) {
      fill_loop(loop, set, pieces);
      loop->kind = kLoopOpen;
      return kTraceNotClosed;
    }
    segment = chosen.segment;
    u = chosen.u;
    dirn = chosen.direction;
  }
  fill_loop(loop, set, pieces);
  loop->kind = kLoopOpen;
  return kTraceNotClosed;
}

// ---- Inside test -------------------------------------------------------------------------------

double next_random(std::int32_t seed) {
  if (seed != 0) {
    // A seed already inside the range needs no division.
    std::int64_t s = seed > 0 && seed < kRandomModulus ? seed : static_cast<std::int64_t>(seed) % kRandomModulus;
    if (s < 0) s += kRandomModulus;
    g_random_state = static_cast<std::int32_t>(s);
  }
  // The modulus is 2^31 - 1: the remainder of a product below 2^62 is its low 31 bits plus the
  // rest, less the modulus once (the same value as %, without the division).
  const std::int64_t product = kRandomIncrement + kRandomMultiplier * static_cast<std::int64_t>(g_random_state);
  std::int64_t next = (product & kRandomModulus) + (product >> 31);
  if (next >= kRandomModulus) next -= kRandomModulus;
  g_random_state = static_cast<std::int32_t>(next);
  return static_cast<double>(next) / static_cast<double>(kRandomModulus);
}

int point_in_boundary(const Point3& point, const EdgeLoop* loop, const SegmentSet& set) {
  if (!loop || !loop->first) return 0;
  next_random(123456);
  // Beyond every piece along any ray: the sums of the sides bound the diagonals from above.
  const double reach = ((set.high[0] - set.low[0]) + (set.high[1] - set.low[1])) * 2.0 +
                       std::fabs(point.x - set.low[0]) + std::fabs(point.y - set.low[1]) + 1.0;
  constexpr double kEndTolerance = 1e-8;
  for (int attempt = 0; attempt < kRayAttempts; ++attempt) {
    const double dx = next_random(0) * 2.0 - 1.0, dy = next_random(0) * 2.0 - 1.0;
    const double length = plane_length(dx, dy);
    if (length < 1e-6) continue;
    const double inverse = 1.0 / length;
    const double ux = dx * inverse, uy = dy * inverse;
    int crossings = 0;
    bool aborted = false;
    for (const BoundarySegment* b = loop->first; b && !aborted; b = b->next) {
      auto count = [&](double x, double y, bool on_piece) {
        if (!on_piece) return;
        const double sx = x - b->start.x, sy = y - b->start.y, ex = x - b->end.x, ey = y - b->end.y;
        if (sx * sx + sy * sy < kEndTolerance * kEndTolerance || ex * ex + ey * ey < kEndTolerance * kEndTolerance) {
          aborted = true;
          return;
        }
        const double along = (x - point.x) * ux + (y - point.y) * uy;
        if (along > 0.0 && along < reach) ++crossings;
      };
      if (b->kind == kSegmentLine) {
        const double qx = b->end.x - b->start.x, qy = b->end.y - b->start.y;
        const double denom = cross(ux, uy, qx, qy);
        if (denom * denom < 1e-24 * (qx * qx + qy * qy)) {
          // Along the ray's line: a ray through a piece's length says nothing.
          if (std::fabs(cross(ux, uy, b->start.x - point.x, b->start.y - point.y)) < kEndTolerance) aborted = true;
          continue;
        }
        // The ray's line crosses the piece where num / denom lies in [0, 1]: told by the signs,
        // so that a piece the line misses costs no division.
        const double num = cross(b->start.x - point.x, b->start.y - point.y, ux, uy);
        if (denom > 0.0 ? (num < 0.0 || num > denom) : (num > 0.0 || num < denom)) continue;
        const double s = num / denom;
        count(b->start.x + s * qx, b->start.y + s * qy, s >= 0.0 && s <= 1.0);
      } else {
        const double cx = b->centre.x - point.x, cy = b->centre.y - point.y;
        const double along = cx * ux + cy * uy;
        const double off2 = cx * cx + cy * cy - along * along;
        const double r2 = b->radius * b->radius;
        if (off2 > r2) continue;
        const double h = std::sqrt(std::max(0.0, r2 - off2));
        const double start_angle = std::atan2(b->start.y - b->centre.y, b->start.x - b->centre.x);
        for (double t : {along + h, along - h}) {
          const double x = point.x + t * ux, y = point.y + t * uy;
          double a = normalize_angle(std::atan2(y - b->centre.y, x - b->centre.x) - start_angle);
          bool on;
          if (b->sweep >= 0.0) on = a <= b->sweep;
          else on = a == 0.0 || kTwoPiValue - a <= -b->sweep;
          count(x, y, on);
          if (h == 0.0) break;
        }
      }
    }
    if (!aborted) return crossings % 2;
  }
  return 0;
}

int ray_direction(int index, Vector3* out) {
  if (index < 0 || index > 5) return -1;
  *out = g_ray_directions[index];
  out->z = 0.0;
  return 0;
}

void set_ray_direction_angle(double angle) { g_ray_directions[5] = Vector3{std::cos(angle), std::sin(angle), 0.0}; }

void reset_boundary_trace_state() {
  g_trace_scratch = TraceScratch{};
  g_random_state = 1;
  g_ray_directions[5] = Vector3{1.0, 0.0, 0.0};
}
TR_REGISTER_STATE_RESET(reset_boundary_trace_state, kResetRankProgram)

}  // namespace tracery
