#include "commands/edit/offset_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/current_entity_queries.h"
#include "bridge/curve_edit_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "entities/curve_edit.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "selection/coordinate_system_command.h"
#include "selection/object_pick.h"
#include "selection/selection_filters.h"
#include "platform/state_reset.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Messages of group 241.
constexpr int kMsgThroughShown = 1, kMsgDistanceShown = 2, kMsgDistanceKeywords = 3, kMsgSelect = 4;
constexpr int kMsgThroughPoint = 5, kMsgSidePoint = 6, kMsgOnTheObject = 7, kMsgRadiusVanishes = 8;
constexpr int kMsgCannotShift = 9, kMsgNothingLeft = 10, kMsgEdgeOn = 11;

// The shift tolerance is this factor of the view height; a circle or arc keeps at least this
// share of its radius; a point ahead lies more than this (relative) along a direction.
constexpr double kShiftToleranceFactor = 1e-8;
constexpr double kRadiusKeptFactor = 1e-10;
constexpr double kStraightBulge = 1e-10;
constexpr double kSeenEdgeOnTolerance = 1e-10;

const char* message(int id) { return lookup_message(kOffsetMessageGroup, id); }

// The length of a plan vector (drawing coordinates stay far from overflow).
inline double plan_length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
void say(int id) { print_message("%s\n", message(id)); }

double dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross3(const Vector3& a, const Vector3& b) {
  return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length3(const Vector3& a) { return std::sqrt(dot3(a, a)); }
Vector3 unit3(const Vector3& a, const Vector3& fallback) {
  const double l = length3(a);
  return l > 1e-12 ? Vector3{a.x / l, a.y / l, a.z / l} : fallback;
}

// ---- The plan outline -----------------------------------------------------------------------

// A segment of the outline with its circle when it is an arc, and the source corner at its end.
struct Seg {
  PlanSegment p;
  bool arc = false;
  bool ccw = true;
  double cx = 0, cy = 0, r = 0;
  double corner_x = 0, corner_y = 0;
};

Seg seg_of(const PlanSegment& p) {
  Seg s;
  s.p = p;
  s.corner_x = p.ex;
  s.corner_y = p.ey;
  const double chord = plan_length(p.ex - p.sx, p.ey - p.sy);
  if (std::fabs(p.bulge) < kStraightBulge || chord == 0.0) {
    s.p.bulge = 0.0;
    return s;
  }
  s.arc = true;
  s.ccw = p.bulge > 0.0;
  const double sweep = 4.0 * std::atan(p.bulge);
  s.r = chord / (2.0 * std::sin(std::fabs(sweep) / 2.0));
  const double off = s.r * std::cos(std::fabs(sweep) / 2.0);
  const double mx = (p.sx + p.ex) / 2.0, my = (p.sy + p.ey) / 2.0;
  const double ux = -(p.ey - p.sy) / chord, uy = (p.ex - p.sx) / chord;  // left of the chord
  const double side = s.ccw ? 1.0 : -1.0;
  s.cx = mx + side * off * ux;
  s.cy = my + side * off * uy;
  return s;
}

// The bulge of an arc from its centre and new ends, keeping its direction.
void refresh_arc(Seg& s) {
  if (!s.arc) return;
  const double a0 = std::atan2(s.p.sy - s.cy, s.p.sx - s.cx), a1 = std::atan2(s.p.ey - s.cy, s.p.ex - s.cx);
  const double sweep = s.ccw ? normalize_angle(a1 - a0) : -normalize_angle(a0 - a1);
  s.p.bulge = std::tan(sweep / 4.0);
}

bool near(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) <= tol && std::fabs(ay - by) <= tol;
}

// The meetings of the two carriers (the segments' lines or circles).
int carriers_meet(const Seg& a, const Seg& b, double xs[2], double ys[2]) {
  if (!a.arc && !b.arc) {
    const double d1x = a.p.ex - a.p.sx, d1y = a.p.ey - a.p.sy, d2x = b.p.ex - b.p.sx, d2y = b.p.ey - b.p.sy;
    const double den = d1x * d2y - d1y * d2x;
    if (den * den <= 1e-24 * (d1x * d1x + d1y * d1y) * (d2x * d2x + d2y * d2y) || den == 0.0) return 0;
    const double t = ((b.p.sx - a.p.sx) * d2y - (b.p.sy - a.p.sy) * d2x) / den;
    xs[0] = a.p.sx + t * d1x;
    ys[0] = a.p.sy + t * d1y;
    return 1;
  }
  if (a.arc && b.arc) {
    const double dx = b.cx - a.cx, dy = b.cy - a.cy, d = plan_length(dx, dy);
    if (d <= 1e-12 * (a.r + b.r) || d > a.r + b.r || d < std::fabs(a.r - b.r)) return 0;
    const double along = (a.r * a.r - b.r * b.r + d * d) / (2.0 * d);
    const double h = std::sqrt(std::fmax(0.0, a.r * a.r - along * along));
    const double mx = a.cx + along * dx / d, my = a.cy + along * dy / d;
    xs[0] = mx + h * dy / d, ys[0] = my - h * dx / d;
    xs[1] = mx - h * dy / d, ys[1] = my + h * dx / d;
    return h > 0.0 ? 2 : 1;
  }
  const Seg& line = a.arc ? b : a;
  const Seg& circle = a.arc ? a : b;
  const double dx = line.p.ex - line.p.sx, dy = line.p.ey - line.p.sy;
  const double fx = line.p.sx - circle.cx, fy = line.p.sy - circle.cy;
  const double qa = dx * dx + dy * dy;
  if (qa == 0.0) return 0;
  const double qb = 2.0 * (fx * dx + fy * dy), qc = fx * fx + fy * fy - circle.r * circle.r;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (disc < 0.0) return 0;
  const double root = std::sqrt(disc);
  const double t1 = (-qb - root) / (2.0 * qa), t2 = (-qb + root) / (2.0 * qa);
  xs[0] = line.p.sx + t1 * dx, ys[0] = line.p.sy + t1 * dy;
  xs[1] = line.p.sx + t2 * dx, ys[1] = line.p.sy + t2 * dy;
  return root > 0.0 ? 2 : 1;
}

// 1 when the point lies within the sweep of the segment's arc (a straight segment: always).
bool on_arc(const Seg& s, double x, double y) {
  if (!s.arc) return true;
  const double a = std::atan2(y - s.cy, x - s.cx);
  const double a0 = std::atan2(s.p.sy - s.cy, s.p.sx - s.cx), a1 = std::atan2(s.p.ey - s.cy, s.p.ex - s.cx);
  const double sweep = s.ccw ? normalize_angle(a1 - a0) : normalize_angle(a0 - a1);
  const double at = s.ccw ? normalize_angle(a - a0) : normalize_angle(a0 - a);
  return at <= sweep + 1e-9;
}
bool on_arcs(const Seg& p, const Seg& b, double x, double y) { return on_arc(p, x, y) && on_arc(b, x, y); }

// 1 when c lies ahead of a in the direction of b (an arc counts every point but its start).
bool point_ahead(double ax, double ay, double bx, double by, double cx, double cy, double tol) {
  const double dx = bx - ax, dy = by - ay;
  const double len = plan_length(dx, dy);
  return (cx - ax) * dx + (cy - ay) * dy > tol * len;
}

// Joins p's end and b's start: 1 joined, 2 they do not meet (a connection is wanted), 5 the
// meeting lies before p's start, 6 beyond b's end, 0 both.
int join_segments(Seg& p, Seg& b, double distance, double tol) {
  if (near(p.p.ex, p.p.ey, b.p.sx, b.p.sy, tol)) {
    b.p.sx = p.p.ex;
    b.p.sy = p.p.ey;
    refresh_arc(b);
    return 1;
  }
  double xs[2], ys[2];
  const int n = carriers_meet(p, b, xs, ys);
  if (n == 0) return 2;
  int k = 0;
  if (n == 2) {
    // A meeting on the arcs themselves goes first; then the one whose distance from the source
    // corner is nearest to the distance.
    const bool on0 = on_arcs(p, b, xs[0], ys[0]), on1 = on_arcs(p, b, xs[1], ys[1]);
    const double d0 = std::fabs(plan_length(xs[0] - p.corner_x, ys[0] - p.corner_y) - distance);
    const double d1 = std::fabs(plan_length(xs[1] - p.corner_x, ys[1] - p.corner_y) - distance);
    k = on0 != on1 ? (on1 ? 1 : 0) : (d1 < d0 ? 1 : 0);
  }
  const double x = xs[k], y = ys[k];
  const bool ahead = p.arc ? !near(x, y, p.p.sx, p.p.sy, tol) : point_ahead(p.p.sx, p.p.sy, p.p.ex, p.p.ey, x, y, tol);
  const bool behind = b.arc ? !near(x, y, b.p.ex, b.p.ey, tol) : point_ahead(b.p.ex, b.p.ey, b.p.sx, b.p.sy, x, y, tol);
  if (ahead && behind) {
    p.p.ex = b.p.sx = x;
    p.p.ey = b.p.sy = y;
    refresh_arc(p);
    refresh_arc(b);
    return 1;
  }
  if (!ahead && !behind) return 0;
  return ahead ? 6 : 5;
}

// The connection from p's end to b's start where they do not meet. Between two arcs it is an
// arc about the meeting X of their radial lines through those ends (the larger part when X lies
// left of the chord, mirrored for a clockwise p), straight when X lies nearer than the half
// chord, a half circle when the radial lines are parallel; its bulge turns against p's. Any other
// pair is joined straight.
Seg connection(const Seg& p, const Seg& b) {
  Seg c;
  c.p.sx = p.p.ex, c.p.sy = p.p.ey, c.p.ex = b.p.sx, c.p.ey = b.p.sy;
  c.p.start_width = p.p.end_width;
  c.p.end_width = b.p.start_width;
  c.corner_x = p.corner_x, c.corner_y = p.corner_y;
  if (!p.arc || !b.arc) return c;
  const double kx = c.p.ex - c.p.sx, ky = c.p.ey - c.p.sy;
  const double h = plan_length(kx, ky) / 2.0;
  if (!(h > 0.0)) return c;
  const double d1x = p.p.ex - p.cx, d1y = p.p.ey - p.cy, d2x = b.p.sx - b.cx, d2y = b.p.sy - b.cy;
  const double den = d1x * d2y - d1y * d2x;
  double magnitude = 1.0;
  if (std::fabs(den) > 1e-12 * plan_length(d1x, d1y) * plan_length(d2x, d2y)) {
    const double t = ((b.cx - p.cx) * d2y - (b.cy - p.cy) * d2x) / den;
    const double xx = p.cx + t * d1x, xy = p.cy + t * d1y;
    const double r = plan_length(xx - c.p.sx, xy - c.p.sy);
    if (r < h) return c;
    const double root = std::sqrt(r * r - h * h);
    bool left = normalize_angle(std::atan2(xy - c.p.sy, xx - c.p.sx) - std::atan2(ky, kx)) < kPi;
    if (p.p.bulge < 0.0) left = !left;
    magnitude = left ? (r + root) / h : (r - root) / h;
  }
  c.p.bulge = p.p.bulge > 0.0 ? -magnitude : magnitude;
  c = seg_of(c.p);
  c.corner_x = p.corner_x, c.corner_y = p.corner_y;
  return c;
}

// The segment moved by the distance to the side; false when it vanishes.
bool shift_segment(Seg& s, double distance, int left, double tol) {
  if (!s.arc) {
    const double dx = s.p.ex - s.p.sx, dy = s.p.ey - s.p.sy, len = plan_length(dx, dy);
    if (len <= 0.0) return false;
    const double sign = left ? 1.0 : -1.0;
    const double nx = -dy / len * sign * distance, ny = dx / len * sign * distance;
    s.p.sx += nx, s.p.sy += ny, s.p.ex += nx, s.p.ey += ny;
    return true;
  }
  // The centre lies on the left of a counter-clockwise arc: that side shrinks it.
  const bool shrink = (left != 0) == s.ccw;
  const double r = shrink ? s.r - distance : s.r + distance;
  if (r <= tol) return false;
  const double a0 = std::atan2(s.p.sy - s.cy, s.p.sx - s.cx), a1 = std::atan2(s.p.ey - s.cy, s.p.ex - s.cx);
  s.r = r;
  s.p.sx = s.cx + r * std::cos(a0), s.p.sy = s.cy + r * std::sin(a0);
  s.p.ex = s.cx + r * std::cos(a1), s.p.ey = s.cy + r * std::sin(a1);
  return plan_length(s.p.ex - s.p.sx, s.p.ey - s.p.sy) > tol;
}

}  // namespace

namespace {

// The side (1 left) of the point against one segment, and its distance from it.
int side_of_segment(const PlanSegment& source, double px, double py, double* distance) {
  const Seg s = seg_of(source);
  double fx = 0.0, fy = 0.0;
  int left = 1;
  if (!s.arc) {
    perpendicular_foot_2d(px, py, s.p.sx, s.p.sy, s.p.ex, s.p.ey, &fx, &fy, 1);
    left = (s.p.ex - s.p.sx) * (py - s.p.sy) - (s.p.ey - s.p.sy) * (px - s.p.sx) > 0.0 ? 1 : 0;
  } else {
    const double a = std::atan2(py - s.cy, px - s.cx);
    const double a0 = std::atan2(s.p.sy - s.cy, s.p.sx - s.cx), a1 = std::atan2(s.p.ey - s.cy, s.p.ex - s.cx);
    const double sweep = s.ccw ? normalize_angle(a1 - a0) : normalize_angle(a0 - a1);
    const double at = s.ccw ? normalize_angle(a - a0) : normalize_angle(a0 - a);
    if (at <= sweep) {
      fx = s.cx + s.r * std::cos(a), fy = s.cy + s.r * std::sin(a);
    } else if (plan_length(px - s.p.sx, py - s.p.sy) <= plan_length(px - s.p.ex, py - s.p.ey)) {
      fx = s.p.sx, fy = s.p.sy;
    } else {
      fx = s.p.ex, fy = s.p.ey;
    }
    const bool inside = plan_length(px - s.cx, py - s.cy) < s.r;
    left = inside == s.ccw ? 1 : 0;
  }
  *distance = plan_length(px - fx, py - fy);
  return left;
}

}  // namespace

int plan_segments_side(const std::vector<PlanSegment>& segments, double px, double py, double* distance) {
  double best = 1e300;
  int side = 1;
  for (const PlanSegment& source : segments) {
    double d = 0.0;
    const int left = side_of_segment(source, px, py, &d);
    if (d < best) best = d, side = left;
  }
  if (distance) *distance = best;
  return side;
}

int g_offset_loop_all_pairs = 0;

namespace {
// The segments being joined, kept from call to call so that a long outline is not allocated anew.
std::vector<Seg> g_offset_work;

struct Box {
  double x0, y0, x1, y1;
};

// The smaller and the larger of two finite values, inline (the library's fmin and fmax are calls
// that also order NaNs, which no coordinate here is).
inline double lo(double a, double b) { return a < b ? a : b; }
inline double hi(double a, double b) { return a > b ? a : b; }

Box box_of(const Seg& s) {
  if (s.arc) return Box{s.cx - s.r, s.cy - s.r, s.cx + s.r, s.cy + s.r};
  return Box{lo(s.p.sx, s.p.ex), lo(s.p.sy, s.p.ey), hi(s.p.sx, s.p.ex), hi(s.p.sy, s.p.ey)};
}

std::vector<Box>& g_loop_boxes_scratch() {
  static std::vector<Box> boxes;
  return boxes;
}

bool boxes_meet(const Box& a, const Box& b, double tol) {
  return a.x0 <= b.x1 + tol && b.x0 <= a.x1 + tol && a.y0 <= b.y1 + tol && b.y0 <= a.y1 + tol;
}

// 1 when the point lies within the straight segment's extent (an arc: within its sweep).
bool within(const Seg& s, double x, double y, double tol) {
  if (s.arc) return on_arc(s, x, y);
  const double dx = s.p.ex - s.p.sx, dy = s.p.ey - s.p.sy, l2 = dx * dx + dy * dy;
  if (l2 <= 0.0) return false;
  const double t = ((x - s.p.sx) * dx + (y - s.p.sy) * dy) / l2;
  const double slack = tol / std::sqrt(l2);
  return t >= -slack && t <= 1.0 + slack;
}

// The source segments by cells of a grid over their boxes grown by twice the distance: every
// source segment within that reach of a point is listed in the point's cell.
struct SourceGrid {
  Box all{};
  double cell = 1.0;
  size_t cols = 0, rows = 0;
  std::vector<uint32_t> start, entries;
  double reach = 0.0;
  bool built = false;
  bool wanted = false;
  double distance = 0.0, tol = 0.0;
};
SourceGrid g_source_grid;

void build_source_grid(const std::vector<PlanSegment>& source, double distance, double tol) {
  SourceGrid& g = g_source_grid;
  g.built = false;
  const size_t n = source.size();
  if (n == 0) return;
  g.reach = 2.0 * distance + tol;
  std::vector<Box>& boxes = g_loop_boxes_scratch();
  boxes.resize(n);
  double total = 0.0;
  for (size_t i = 0; i < n; ++i) {
    Box b = box_of(seg_of(source[i]));
    b.x0 -= g.reach, b.y0 -= g.reach, b.x1 += g.reach, b.y1 += g.reach;
    boxes[i] = b;
    if (i == 0) g.all = b;
    g.all.x0 = lo(g.all.x0, b.x0), g.all.y0 = lo(g.all.y0, b.y0);
    g.all.x1 = hi(g.all.x1, b.x1), g.all.y1 = hi(g.all.y1, b.y1);
    total += hi(b.x1 - b.x0, b.y1 - b.y0);
  }
  const double width = std::fmax(g.all.x1 - g.all.x0, tol), height = std::fmax(g.all.y1 - g.all.y0, tol);
  g.cell = std::fmax(total / static_cast<double>(n), tol);
  while ((width / g.cell + 1.0) * (height / g.cell + 1.0) > 4.0 * static_cast<double>(n) + 16.0) g.cell *= 2.0;
  g.cols = static_cast<size_t>(width / g.cell) + 1, g.rows = static_cast<size_t>(height / g.cell) + 1;
  g.start.assign(g.cols * g.rows + 1, 0);
  const auto each_cell = [&](const Box& b, auto&& f) {
    const size_t c0 = static_cast<size_t>((b.x0 - g.all.x0) / g.cell), c1 = std::min(g.cols - 1, static_cast<size_t>((b.x1 - g.all.x0) / g.cell));
    const size_t r0 = static_cast<size_t>((b.y0 - g.all.y0) / g.cell), r1 = std::min(g.rows - 1, static_cast<size_t>((b.y1 - g.all.y0) / g.cell));
    for (size_t r = r0; r <= r1; ++r)
      for (size_t c = c0; c <= c1; ++c) f(r * g.cols + c);
  };
  for (size_t i = 0; i < n; ++i) each_cell(boxes[i], [&](size_t k) { ++g.start[k + 1]; });
  for (size_t k = 0; k < g.cols * g.rows; ++k) g.start[k + 1] += g.start[k];
  g.entries.resize(g.start[g.cols * g.rows]);
  std::vector<uint32_t> fill(g.start.begin(), g.start.end() - 1);
  for (size_t i = 0; i < n; ++i) each_cell(boxes[i], [&](size_t k) { g.entries[fill[k]++] = static_cast<uint32_t>(i); });
  g.built = true;
}

// plan_segments_side over the source segments near the point, all of them when none is near.
int source_side(const std::vector<PlanSegment>& source, double px, double py, double* distance) {
  SourceGrid& g = g_source_grid;
  if (g.wanted && !g.built) {
    build_source_grid(source, g.distance, g.tol);
    g.wanted = false;
  }
  if (g.built && px >= g.all.x0 && px <= g.all.x1 && py >= g.all.y0 && py <= g.all.y1) {
    const size_t c = std::min(g.cols - 1, static_cast<size_t>((px - g.all.x0) / g.cell));
    const size_t r = std::min(g.rows - 1, static_cast<size_t>((py - g.all.y0) / g.cell));
    double best = 1e300;
    int side = 1;
    for (uint32_t k = g.start[r * g.cols + c]; k < g.start[r * g.cols + c + 1]; ++k) {
      double d = 0.0;
      const int left = side_of_segment(source[g.entries[k]], px, py, &d);
      if (d < best) best = d, side = left;
    }
    // The nearest segment is among those listed when one lies within the reach.
    if (best <= g.reach) {
      *distance = best;
      return side;
    }
  }
  return plan_segments_side(source, px, py, distance);
}

// Where p and b cross on the side of the source the copy lies on: 0 none, else the count noted
// (1 or 2) with the points.
// True when two straight segments stay apart: both ends of one lie on one side of the other's
// line, farther from it than twice the tolerance, so that their lines meet off that segment by
// more than the tolerance along it (the exact test would refuse the meeting).
bool straight_apart(const Seg& a, const Seg& b, double tol) {
  const double dx = a.p.ex - a.p.sx, dy = a.p.ey - a.p.sy;
  const double o1 = dx * (b.p.sy - a.p.sy) - dy * (b.p.sx - a.p.sx);
  const double o2 = dx * (b.p.ey - a.p.sy) - dy * (b.p.ex - a.p.sx);
  const double margin = 2.0 * tol * plan_length(dx, dy);
  return (o1 > margin && o2 > margin) || (o1 < -margin && o2 < -margin);
}

int crossing_on_side(const Seg& p, const Seg& b, const std::vector<PlanSegment>& source, int left, double distance,
                     double tol, double xs[2], double ys[2]) {
  if (!p.arc && !b.arc && (straight_apart(p, b, tol) || straight_apart(b, p, tol))) return 0;
  double cx[2], cy[2];
  const int n = carriers_meet(p, b, cx, cy);
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    if (!within(p, cx[k], cy[k], tol) || !within(b, cx[k], cy[k], tol)) continue;
    double d = 0.0;
    if (source_side(source, cx[k], cy[k], &d) != left || d < distance * (1.0 - 1e-9) - tol) continue;
    xs[kept] = cx[k], ys[kept] = cy[k];
    ++kept;
  }
  return kept;
}

// The loop pass: where a segment crosses a later one that is not its neighbour (on the copy's
// side of the source), the segments between them form a loop and go; the two are cut at the
// crossing. Candidates come from a grid of cells over the segments' boxes (or every later
// segment when asked), so that a long outline is searched near each segment only.
// The work stores of the loop pass, kept between calls.
struct LoopWork {
  std::vector<Box> boxes;
  std::vector<uint32_t> cell_start;  // per cell, where its entries begin (one more at the end)
  std::vector<uint32_t> entries;
  std::vector<uint32_t> cursor;      // per cell, its first entry still wanted
  std::vector<uint32_t> seen;
  std::vector<uint32_t> candidates;
  std::vector<char> removed;
};
LoopWork g_loop_work;

void remove_loops(std::vector<Seg>& segs, bool closed, const std::vector<PlanSegment>& source, int left,
                  double distance, double tol) {
  const size_t n = segs.size();
  if (n < 4) return;
  LoopWork& w = g_loop_work;
  // The grid of the source is built when a first crossing asks for its side.
  g_source_grid.built = false;
  g_source_grid.wanted = !g_offset_loop_all_pairs;
  g_source_grid.distance = distance;
  g_source_grid.tol = tol;
  w.boxes.resize(n);
  Box all = box_of(segs[0]);
  double total = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const Box b = box_of(segs[i]);
    w.boxes[i] = b;
    all.x0 = lo(all.x0, b.x0), all.y0 = lo(all.y0, b.y0);
    all.x1 = hi(all.x1, b.x1), all.y1 = hi(all.y1, b.y1);
    total += hi(b.x1 - b.x0, b.y1 - b.y0);
  }
  // Cells of about the mean box size, at most 16n of them, filled as one array per pass.
  const double width = std::fmax(all.x1 - all.x0, tol), height = std::fmax(all.y1 - all.y0, tol);
  double cell = std::fmax(total / static_cast<double>(n), tol);
  while ((width / cell + 1.0) * (height / cell + 1.0) > 16.0 * static_cast<double>(n) + 16.0) cell *= 1.5;
  const size_t cols = static_cast<size_t>(width / cell) + 1, rows = static_cast<size_t>(height / cell) + 1;
  const auto span = [&](const Box& b, size_t* c0, size_t* c1, size_t* r0, size_t* r1) {
    *c0 = static_cast<size_t>((b.x0 - all.x0) / cell), *c1 = std::min(cols - 1, static_cast<size_t>((b.x1 - all.x0) / cell));
    *r0 = static_cast<size_t>((b.y0 - all.y0) / cell), *r1 = std::min(rows - 1, static_cast<size_t>((b.y1 - all.y0) / cell));
  };
  const bool every = g_offset_loop_all_pairs != 0;
  if (!every) {
    w.cell_start.assign(cols * rows + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      size_t c0, c1, r0, r1;
      span(w.boxes[i], &c0, &c1, &r0, &r1);
      for (size_t r = r0; r <= r1; ++r)
        for (size_t c = c0; c <= c1; ++c) ++w.cell_start[r * cols + c + 1];
    }
    for (size_t k = 0; k < cols * rows; ++k) w.cell_start[k + 1] += w.cell_start[k];
    w.entries.resize(w.cell_start[cols * rows]);
    // Filled from the last segment down, so that each cell lists its segments in rising order
    // and its fill position ends at its first entry: from there it serves as the cell's cursor,
    // which the walk moves past the segments no later one needs.
    std::vector<uint32_t>& cursor = w.cursor;
    cursor.assign(w.cell_start.begin() + 1, w.cell_start.end());
    for (size_t i = n; i-- > 0;) {
      size_t c0, c1, r0, r1;
      span(w.boxes[i], &c0, &c1, &r0, &r1);
      for (size_t r = r0; r <= r1; ++r)
        for (size_t c = c0; c <= c1; ++c) w.entries[--cursor[r * cols + c]] = static_cast<uint32_t>(i);
    }
    w.seen.assign(n, UINT32_MAX);
  }
  w.removed.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (w.removed[i]) continue;
    w.candidates.clear();
    if (every) {
      for (size_t j = i + 2; j < n; ++j) w.candidates.push_back(static_cast<uint32_t>(j));
    } else {
      size_t c0, c1, r0, r1;
      span(w.boxes[i], &c0, &c1, &r0, &r1);
      for (size_t r = r0; r <= r1; ++r)
        for (size_t c = c0; c <= c1; ++c) {
          const size_t cell_index = r * cols + c;
          const uint32_t end = w.cell_start[cell_index + 1];
          uint32_t k = w.cursor[cell_index];
          // Segments up to this one's neighbour are no candidates of this or any later segment.
          while (k < end && w.entries[k] < i + 2) ++k;
          w.cursor[cell_index] = k;
          for (; k < end; ++k) {
            const uint32_t j = w.entries[k];
            if (w.seen[j] == i) continue;
            w.seen[j] = static_cast<uint32_t>(i);
            w.candidates.push_back(j);
          }
        }
    }
    // The earliest later segment that crosses p.
    uint32_t best = UINT32_MAX;
    double best_x = 0.0, best_y = 0.0;
    for (uint32_t j : w.candidates) {
      if (j >= best || w.removed[j] || (closed && i == 0 && j == n - 1)) continue;
      if (!boxes_meet(w.boxes[i], w.boxes[j], tol)) continue;
      double xs[2], ys[2];
      const int found = crossing_on_side(segs[i], segs[j], source, left, distance, tol, xs, ys);
      if (found == 0) continue;
      // Of two crossings the one farther from p's start.
      int k = 0;
      if (found == 2) {
        const double d0 = plan_length(xs[0] - segs[i].p.sx, ys[0] - segs[i].p.sy);
        const double d1 = plan_length(xs[1] - segs[i].p.sx, ys[1] - segs[i].p.sy);
        if (d1 > d0) k = 1;
      }
      best = j, best_x = xs[k], best_y = ys[k];
    }
    if (best == UINT32_MAX) continue;
    segs[i].p.ex = segs[best].p.sx = best_x;
    segs[i].p.ey = segs[best].p.sy = best_y;
    refresh_arc(segs[i]);
    refresh_arc(segs[best]);
    for (size_t m = i + 1; m < best; ++m) w.removed[m] = 1;
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (!w.removed[i]) segs[kept++] = segs[i];
  segs.resize(kept);
}

}  // namespace

void offset_plan_segments(const std::vector<PlanSegment>& source, bool closed, double distance, int left, double tol,
                          std::vector<PlanSegment>* result) {
  std::vector<Seg>& segs = g_offset_work;
  segs.clear();
  segs.reserve(source.size());
  for (const PlanSegment& p : source) {
    if (std::fabs(p.ex - p.sx) < tol && std::fabs(p.ey - p.sy) < tol) continue;
    Seg s = seg_of(p);
    if (shift_segment(s, distance, left, tol)) segs.push_back(s);
  }
  // The joints, each segment with its successor (the last with the first when closed); a
  // segment the joint turns round goes and its neighbours are joined in its place.
  size_t guard = 4 * segs.size() + 16;
  size_t i = 0;
  while (segs.size() >= 2 && guard-- > 0) {
    const size_t count = segs.size();
    if (!closed && i + 1 >= count) break;
    if (closed && i >= count) break;
    Seg& p = segs[i];
    Seg& b = segs[(i + 1) % count];
    const int code = join_segments(p, b, distance, tol);
    if (code == 1) {
      ++i;
      continue;
    }
    if (code == 2 && !p.arc && !b.arc && (closed || i + 1 < count) && &p != &b) {
      // Two straight segments on one line run on as one.
      const double dx = p.p.ex - p.p.sx, dy = p.p.ey - p.p.sy, len = plan_length(dx, dy);
      const double off = len > 0.0 ? std::fabs((b.p.sx - p.p.sx) * dy - (b.p.sy - p.p.sy) * dx) / len : 0.0;
      if (off <= tol && point_ahead(p.p.sx, p.p.sy, p.p.ex, p.p.ey, b.p.ex, b.p.ey, tol)) {
        p.p.ex = b.p.ex, p.p.ey = b.p.ey;
        p.p.end_width = b.p.end_width;
        p.corner_x = b.corner_x, p.corner_y = b.corner_y;
        const size_t gone = (i + 1) % count;
        segs.erase(segs.begin() + static_cast<long>(gone));
        if (gone < i) --i;
        continue;
      }
    }
    if (code == 2) {
      segs.insert(segs.begin() + static_cast<long>(i) + 1, connection(segs[i], segs[(i + 1) % count]));
      i += 2;
      continue;
    }
    const bool drop_b = code == 6 || (code == 0 && (closed || i + 2 < count));
    const size_t gone = drop_b ? (i + 1) % count : i;
    segs.erase(segs.begin() + static_cast<long>(gone));
    if (!drop_b && i > 0) --i;
    else if (drop_b && gone < i) --i;
  }
  remove_loops(segs, closed, source, left, distance, tol);
  result->clear();
  result->reserve(segs.size());
  for (const Seg& s : segs) result->push_back(s.p);
}

std::vector<PlanSegment> offset_plan_segments(const std::vector<PlanSegment>& source, bool closed, double distance,
                                              int left, double tol) {
  std::vector<PlanSegment> out;
  offset_plan_segments(source, closed, distance, left, tol, &out);
  return out;
}

namespace {

// ---- The command --------------------------------------------------------------------------

double shift_tolerance() {
  const double h = g_current_viewport ? g_current_viewport->view_height : 1.0;
  return (h > 0.0 ? h : 1.0) * kShiftToleranceFactor;
}

Vector3 view_direction() {
  const Vector3 z{0.0, 0.0, 1.0};
  return g_current_viewport ? unit3(g_current_viewport->view_direction, z) : z;
}

// The point moved along the view direction onto the plane through q with normal n.
Point3 along_view_onto_plane(const Point3& p, const Vector3& v, const Point3& q, const Vector3& n) {
  const double den = dot3(v, n);
  if (std::fabs(den) < 1e-12) return p;
  const double t = ((q.x - p.x) * n.x + (q.y - p.y) * n.y + (q.z - p.z) * n.z) / den;
  return Point3{p.x + t * v.x, p.y + t * v.y, p.z + t * v.z};
}

// The distance asked with the setting shown: 0 with it, -4 when cancelled.
int ask_shift_distance(double* out) {
  const std::string shown = g_shift_distance < 0.0 ? message(kMsgThroughShown)
                                                   : [] {
                                                       char buffer[64];
                                                       double d = g_shift_distance;
                                                       format_real(kFormatDistance, buffer, sizeof buffer, &d, 16);
                                                       const char* p = buffer;
                                                       while (*p == ' ') ++p;
                                                       return format_message_text(kOffsetMessageGroup, kMsgDistanceShown, {p});
                                                     }();
  for (;;) {
    show_prompt(shown.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords | kInputNoZero | kInputNoNegative;
    r.keywords = message(kMsgDistanceKeywords);
    double value = 0.0;
    const int rc = get_distance_value(&r, &value);
    if (rc == kInputEmpty) {
      // A stored 0 is no distance yet: it is asked again.
      if (g_shift_distance == 0.0) continue;
      *out = g_shift_distance;
      return 0;
    }
    if (rc == kInputValue || rc == 1) {
      record_undo(0, &g_shift_distance, sizeof g_shift_distance, 0);
      g_shift_distance = rc == 1 ? -1.0 : value;
      *out = g_shift_distance;
      return 0;
    }
    return kInputCancelled;
  }
}

void redraw() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

// Appends the record as a new entity (keeping the object of the entity appended before it open,
// as a sequence is appended) and draws it.
int append_record(const EntityRecord& record) {
  DbObjectFacade* open = g_current_entity.object;
  g_current_entity = record;
  g_current_entity.object = open;
  g_current_entity.extended_data = nullptr;
  g_current_entity.id = kNullId;
  for (uint8_t& b : g_current_entity.handle) b = 0;
  if (append_current_entity() != 0) return -1;
  redraw();
  return 0;
}

int shift_line(const Point3& side_world, double distance, bool through, double tol) {
  EntityRecord& e = g_current_entity;
  const Vector3 z_ucs = g_default_extrusion;
  const Vector3 u = unit3(Vector3{e.point2.x - e.point1.x, e.point2.y - e.point1.y, e.point2.z - e.point1.z},
                          Vector3{1.0, 0.0, 0.0});
  const Vector3 g = unit3(cross3(u, z_ucs), Vector3{0.0, 1.0, 0.0});
  const Vector3 h = unit3(cross3(g, u), z_ucs);
  const Point3 p = along_view_onto_plane(side_world, view_direction(), e.point1, h);
  const Vector3 w{p.x - e.point1.x, p.y - e.point1.y, p.z - e.point1.z};
  const double along = dot3(w, g);
  if (through) {
    distance = std::fabs(along);
    if (distance < tol) {
      say(kMsgOnTheObject);
      return 0;
    }
  }
  const double sign = along >= tol ? 1.0 : -1.0;
  const Vector3 move{g.x * distance * sign, g.y * distance * sign, g.z * distance * sign};
  EntityRecord copy = e;
  copy.point1 = Point3{e.point1.x + move.x, e.point1.y + move.y, e.point1.z + move.z};
  copy.point2 = Point3{e.point2.x + move.x, e.point2.y + move.y, e.point2.z + move.z};
  return append_record(copy) == 0 ? 1 : 0;
}

int shift_round(const Point3& side_frame, double distance, bool through) {
  EntityRecord& e = g_current_entity;
  const double r = e.radius;
  const double d = plan_length(side_frame.x - e.centre.x, side_frame.y - e.centre.y);
  if (through) distance = std::fabs(r - d);
  if (through && distance < shift_tolerance()) {
    say(kMsgOnTheObject);
    return 0;
  }
  double radius = r + distance;
  if (d * d < r * r) {
    radius = r - distance;
    if (r * kRadiusKeptFactor > radius) {
      say(kMsgRadiusVanishes);
      return 0;
    }
  }
  EntityRecord copy = e;
  copy.radius = radius;
  return append_record(copy) == 0 ? 1 : 0;
}

int shift_polyline(const Point3& side_frame, double distance, bool through, double tol) {
  const EntityRecord head = g_current_entity;
  std::vector<EntityRecord> vertices;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    if (!(g_current_entity.vertex_flags & 0x10)) vertices.push_back(g_current_entity);
  EntityRecord end = g_current_entity;
  if (end.type != kCoreSequenceEnd || vertices.size() < 2) {
    say(kMsgNothingLeft);
    return 0;
  }
  for (EntityRecord& v : vertices) v.object = nullptr, v.extended_data = nullptr;
  end.object = nullptr, end.extended_data = nullptr;
  std::vector<PlanSegment> source;
  const size_t n = vertices.size();
  const bool closed_flag = (head.polyline_flags & 0x01) != 0;
  for (size_t i = 0; i + 1 < n || (closed_flag && i < n); ++i) {
    const EntityRecord& a = vertices[i];
    const EntityRecord& b = vertices[(i + 1) % n];
    PlanSegment s;
    s.sx = a.point2.x, s.sy = a.point2.y, s.ex = b.point2.x, s.ey = b.point2.y;
    s.bulge = a.bulge;
    s.start_width = a.vertex_start_width;
    s.end_width = a.vertex_end_width;
    source.push_back(s);
  }
  const bool closed = !source.empty() && near(source.front().sx, source.front().sy, source.back().ex, source.back().ey, tol);
  double d = 0.0;
  const int left = plan_segments_side(source, side_frame.x, side_frame.y, &d);
  if (through) {
    if (d < tol) {
      say(kMsgOnTheObject);
      return 0;
    }
    distance = d;
  }
  const std::vector<PlanSegment> shifted = offset_plan_segments(source, closed, distance, left, tol);
  if (shifted.empty()) {
    say(kMsgNothingLeft);
    return 0;
  }
  const bool closes = closed && shifted.size() >= 3 &&
                      near(shifted.back().ex, shifted.back().ey, shifted.front().sx, shifted.front().sy, tol);
  EntityRecord new_head = head;
  new_head.object = nullptr;
  new_head.extended_data = nullptr;
  new_head.polyline_flags = static_cast<uint16_t>((head.polyline_flags & 0x80) | (closes ? 0x01 : 0));
  new_head.follow_flag = 1;
  if (append_record(new_head) != 0) return 0;
  EntityRecord vertex = vertices.front();
  for (const PlanSegment& s : shifted) {
    vertex.point2 = Point3{s.sx, s.sy, vertex.point2.z};
    vertex.bulge = s.bulge;
    vertex.vertex_start_width = s.start_width;
    vertex.vertex_end_width = s.end_width;
    vertex.vertex_flags = static_cast<uint16_t>(vertex.vertex_flags & 0xF6);
    if (append_record(vertex) != 0) return 0;
  }
  if (!closes) {
    vertex.point2 = Point3{shifted.back().ex, shifted.back().ey, vertex.point2.z};
    vertex.bulge = 0.0;
    if (append_record(vertex) != 0) return 0;
  }
  if (append_record(end) != 0) return 0;
  close_current_entity();
  g_current_entity = EntityRecord{};
  return 1;
}

int offset_handler(int, const char*) { return offset_command(); }

// The coordinate system of an entity made current for one question and the system before put
// back (on leaving, or when it goes out of scope).
class EntitySystemSwitch {
 public:
  EntitySystemSwitch() = default;
  EntitySystemSwitch(const EntitySystemSwitch&) = delete;
  EntitySystemSwitch& operator=(const EntitySystemSwitch&) = delete;
  ~EntitySystemSwitch() { leave(); }
  void enter(ObjectId id, const Point3& pick) {
    CoordinateSystemRecord* cs = g_current_coordsys;
    if (!cs || switched_) return;
    seek_current_entity(id);
    CoordinateSystemValue own;
    if (!current_thickness_vector() && coordinate_system_from_entity(&own, 0, 1, pick, 0) == 0) {
      saved_ = CoordinateSystemValue{cs->origin, cs->x_axis, cs->y_axis};
      saved_index_ = cs->name_index;
      saved_elevation_ = cs->elevation;
      restore_coordinate_system(own, -1);
      switched_ = true;
    }
    close_current_entity();
  }
  void leave() {
    if (!switched_ || !g_current_coordsys) return;
    restore_coordinate_system(saved_, saved_index_);
    g_current_coordsys->elevation = saved_elevation_;
    switched_ = false;
  }

 private:
  bool switched_ = false;
  CoordinateSystemValue saved_;
  int16_t saved_index_ = -1;
  double saved_elevation_ = 0.0;
};

}  // namespace

int offset_command() {
  const double tol = shift_tolerance();
  g_edit_point_tolerance_sq = tol * tol;
  double distance = 0.0;
  if (ask_shift_distance(&distance) != 0) return kCommandDone;
  const bool through = distance < 0.0;
  const Vector3 v = view_direction();
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgSelect), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return kCommandDone;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    const ObjectId picked = found.front().id;
    seek_current_entity(picked);
    const EntityRecord e = g_current_entity;
    close_current_entity();
    int refusal = 0;
    if (e.type == kCoreLine || e.type == kCoreOldLine) {
      const Vector3 d = unit3(Vector3{e.point2.x - e.point1.x, e.point2.y - e.point1.y, e.point2.z - e.point1.z},
                              Vector3{0.0, 0.0, 0.0});
      if (length3(cross3(d, v)) < kSeenEdgeOnTolerance) refusal = kMsgEdgeOn;
    } else if (e.type == kCoreCircle || e.type == kCoreArc ||
               (e.type == kCorePolyline && !(e.polyline_flags & (0x08 | 0x10 | 0x40)))) {
      if (std::fabs(dot3(v, unit3(e.extrusion, Vector3{0.0, 0.0, 1.0}))) < kSeenEdgeOnTolerance) refusal = kMsgEdgeOn;
    } else if (e.type == kCoreObjectOnly) {
      // A curve kept only in the object model is shifted by its own class (rays, construction
      // lines); others are refused.
      seek_current_entity(picked);
      if (!is_editable_curve(current_entity_object())) refusal = kMsgCannotShift;
      close_current_entity();
    } else {
      refusal = kMsgCannotShift;
    }
    if (refusal) {
      say(refusal);
      continue;
    }
    // An object in another plane than the construction plane is shifted in its own coordinate
    // system: the side point is asked (and typed coordinates read) in the object's plane.
    EntitySystemSwitch plane;
    if (e.type != kCoreLine && e.type != kCoreOldLine && e.type != kCoreObjectOnly)
      plane.enter(picked, found.front().point);
    show_prompt(message(through ? kMsgThroughPoint : kMsgSidePoint));
    InputRequest r{};
    r.flags = kInput3dPoint | kInputEmptyAllowed;
    Point3 side{};
    if (get_point(&r, &side) != kInputValue) return kCommandDone;
    Point3 side_world;
    normal_to_world_point(side, side_world);
    plane.leave();
    seek_current_entity(picked);
    if (e.type == kCoreObjectOnly) {
      const int made = offset_current_curve_towards(Point3d::fromPoint3(side_world), std::fabs(distance), through, tol);
      if (made < 0) say(kMsgOnTheObject);
      else if (made == 0) say(kMsgCannotShift);
      if (made > 0) {
        seek_current_entity(g_last_entity_appended);
        redraw();
      }
    } else if (e.type == kCoreLine || e.type == kCoreOldLine) {
      shift_line(side_world, distance, through, tol);
    } else {
      // A planar object takes the point where the view shows it on the object's plane.
      const Vector3 n = unit3(e.extrusion, Vector3{0.0, 0.0, 1.0});
      const Point3 on_plane = along_view_onto_plane(side_world, v, from_frame(Point3{0.0, 0.0, e.elevation}, n), n);
      const Point3 side_frame = to_frame(on_plane, n);
      if (e.type == kCorePolyline) shift_polyline(side_frame, distance, through, tol);
      else shift_round(side_frame, distance, through);
    }
    close_current_entity();
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  }
}

void install_offset_command() { set_command_handler(93, offset_handler); }

void reset_offset_command_state() {
  g_offset_work = {};
  g_loop_work = LoopWork{};
  g_source_grid = SourceGrid{};
  g_loop_boxes_scratch() = {};
  g_offset_loop_all_pairs = 0;
}
TR_REGISTER_STATE_RESET(reset_offset_command_state, kResetRankProgram)

}  // namespace tracery
