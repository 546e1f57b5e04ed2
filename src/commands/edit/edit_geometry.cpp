/*
 * Turns lines, circles and arcs into plane geometry of one frame, intersects them there, and keeps
 * the crossings as world points in a linked list ordered by parameter. A collecting call flattens
 * the copy once, runs it against each boundary, gathers the hits in a batch and merges that batch
 * into the list in one pass. Copies that do not share the projection plane go through the geometry
 * bridge in space instead. The list head, the tolerances, the parameter base, the tag and the pick
 * are globals shared by these steps, so set_edit_tolerances and the base or pick must be set
 * before points are collected. List nodes belong to a block pool that free_cut_points rewinds,
 * while shape copies are single heap objects that the caller releases.
 */
#include "commands/edit/edit_geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bridge/geometry_bridge.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

// The squared form of the parameter tolerance below, so that lengths can be tested without a root;
// both starting values match a view height of 1.
double g_edit_point_tolerance_sq = 1e-20;
double g_cut_param_tolerance = 1e-10;
CutPoint g_cut_points{};
int g_cut_point_count = 0;
// Added to trim parameters so that several copies walked end to end share one scale: with a base
// of 12, a crossing 3 units along the next copy gets 15. add_cut_point_at does not add it.
double g_cut_param_base = 0.0;
// Stamped on each node as it is inserted, so a caller sets it before adding the points it wants to
// tell apart.
int g_cut_point_tag = 0;
// Extend parameters are measured from here, so it has to be set before any extend point is added.
Point3 g_cut_pick_world{};

// ---- Frames ------------------------------------------------------------------------------
Point3 to_frame(const Point3& p, const Vector3& normal) {
  TransformMatrix m;
  world_to_normal_frame_matrix(m, normal);
  Point3 out;
  transform_point(out, p, m, 1);
  return out;
}

Point3 from_frame(const Point3& p, const Vector3& normal) {
  TransformMatrix m;
  normal_frame_to_world_matrix(m, normal);
  Point3 out;
  transform_point(out, p, m, 1);
  return out;
}

namespace {

constexpr int kTrimMessageGroup = 323;
constexpr int kMsgBulgeRefused = 44;

double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// 1 when the angle lies on the arc from start counter-clockwise to end (within the tolerance).
bool angle_on_arc(double angle, double start, double end) {
  // Measuring both angles from the start removes the wrap at zero: for an arc from 350 to 10
  // degrees the sweep is 20, and an angle of 0 lies at 10, inside it.
  const double sweep = normalize_angle(end - start);
  const double at = normalize_angle(angle - start);
  // An angle a hair before the start normalizes to just under a full turn, which the second test
  // accepts as the start itself.
  return at <= sweep + kEditAngleTolerance || at >= kTwoPi - kEditAngleTolerance;
}

// The two matrices of one intersection frame, built once for a whole boundary list.
struct FrameMaps {
  Vector3 normal;
  TransformMatrix to;
  TransformMatrix from;
};

FrameMaps frame_maps(const Vector3& normal) {
  FrameMaps m;
  m.normal = normal;
  world_to_normal_frame_matrix(m.to, normal);
  normal_frame_to_world_matrix(m.from, normal);
  return m;
}

// A copy as plane geometry of one frame.
struct Flat {
  bool round = false;
  // Set for a circle: its angular range is then not tested, and it has no extension.
  bool full = false;
  double x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;  // segment
  double cx = 0, cy = 0, cz = 0, r = 0, start = 0, end = 0;  // circle or arc
};

Flat flatten(const EntityShape& shape, const FrameMaps& maps) {
  const Vector3& normal = maps.normal;
  Flat f;
  if (shape.kind == kShapeSegment) {
    Point3 p, q;
    transform_point(p, shape.a, maps.to, 1);
    transform_point(q, shape.b, maps.to, 1);
    f.x1 = p.x, f.y1 = p.y, f.z1 = p.z, f.x2 = q.x, f.y2 = q.y, f.z2 = q.z;
    return f;
  }
  EntityShape s = shape;
  // Seen from the opposite side a counter-clockwise arc runs clockwise, so a copy whose normal
  // points against the frame is first turned over; otherwise its start and end would bound the
  // wrong part.
  if (dot(shape.normal, normal) < kFlipThreshold) flip_shape_normal(shape, s);
  f.round = true;
  f.full = shape.kind == kShapeCircle;
  f.r = s.b.x;
  f.start = s.b.y;
  f.end = s.end_angle;
  // A copy of another plane is seen through its centre's place in this one.
  Point3 c = s.a;
  // With equal normals the centre is already in this frame's coordinates and is used as it stands.
  // Otherwise it goes out to world and into this frame, while radius and angles are kept, so
  // callers must pass round copies whose plane is parallel to the frame.
  if (dot(s.normal, normal) < 1.0 - 1e-12) transform_point(c, from_frame(s.a, s.normal), maps.to, 1);
  f.cx = c.x, f.cy = c.y, f.cz = c.z;
  return f;
}

// Gives 0 at the start and 1 at the end, unbounded beyond both. A segment seen end-on has no
// length in the plane and gives 0 instead of dividing by zero.
double segment_parameter(const Flat& s, double x, double y) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double len2 = dx * dx + dy * dy;
  if (len2 <= 0.0) return 0.0;
  return ((x - s.x1) * dx + (y - s.y1) * dy) / len2;
}

bool on_flat(const Flat& f, double x, double y) {
  if (!f.round) {
    const double t = segment_parameter(f, x, y);
    // The tolerance is in parameter units, so it grows with the segment: on a length of 100 it
    // allows 1e-7 past either end.
    return t >= -kSegmentExtentTolerance && t <= 1.0 + kSegmentExtentTolerance;
  }
  return f.full || angle_on_arc(std::atan2(y - f.cy, x - f.cx), f.start, f.end);
}

// The raw intersections of the two carriers (unbounded lines, full circles), first solution first.
int carrier_intersections(const Flat& a, const Flat& b, double xs[2], double ys[2]) {
  if (!a.round && !b.round) {
    const double d1x = a.x2 - a.x1, d1y = a.y2 - a.y1, d2x = b.x2 - b.x1, d2y = b.y2 - b.y1;
    const double den = cross2(d1x, d1y, d2x, d2y);
    const double scale_sq = (d1x * d1x + d1y * d1y) * (d2x * d2x + d2y * d2y);
    // Comparing squares makes the parallel test independent of the lengths: the lines count as
    // parallel when the sine of their angle is at most 1e-12. A segment of no length in the plane
    // makes the scale zero and is rejected here, before the division.
    if (scale_sq == 0.0 || den * den <= 1e-24 * scale_sq) return 0;
    // For (0,0)-(10,0) against (4,-1)-(4,1) the denominator is 20 and the numerator 8, so t is 0.4
    // and the crossing (4,0).
    const double t = cross2(b.x1 - a.x1, b.y1 - a.y1, d2x, d2y) / den;
    xs[0] = a.x1 + t * d1x;
    ys[0] = a.y1 + t * d1y;
    return 1;
  }
  if (a.round && b.round) {
    const double dx = b.cx - a.cx, dy = b.cy - a.cy;
    const double d = std::hypot(dx, dy);
    const double tol = kSegmentExtentTolerance * (a.r + b.r);
    // No crossing for concentric circles, circles too far apart, or one inside the other; the
    // first test also keeps d from being a zero divisor below.
    if (d <= tol || d > a.r + b.r + tol || d < std::fabs(a.r - b.r) - tol) return 0;
    // Distance from a's centre to the common chord, then half that chord. Two radii of 5 with
    // centres (0,0) and (6,0) give 3 and 4, hence the points (3,-4) and (3,4).
    const double along = (a.r * a.r - b.r * b.r + d * d) / (2.0 * d);
    const double h2 = a.r * a.r - along * along;
    // Rounding can push a tangent case slightly below zero, which would make the root a NaN.
    const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
    const double mx = a.cx + along * dx / d, my = a.cy + along * dy / d;
    xs[0] = mx + h * dy / d, ys[0] = my - h * dx / d;
    // Circles that just touch give one point, not two nearly equal ones.
    if (h <= tol) return 1;
    xs[1] = mx - h * dy / d, ys[1] = my + h * dx / d;
    return 2;
  }
  // From here exactly one of the two is round. The order of a and b no longer matters, because
  // points are returned and not parameters.
  const Flat& line = a.round ? b : a;
  const Flat& circle = a.round ? a : b;
  const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  const double fx = line.x1 - circle.cx, fy = line.y1 - circle.cy;
  const double qa = dx * dx + dy * dy;
  if (qa == 0.0) return 0;
  const double qb = 2.0 * (fx * dx + fy * dy);
  const double qc = fx * fx + fy * fy - circle.r * circle.r;
  const double disc = qb * qb - 4.0 * qa * qc;
  // Relative to the size of the terms, so that a tangent line is recognised at any drawing scale;
  // within it the double root is returned as one point.
  const double tol = 1e-12 * (qb * qb + std::fabs(4.0 * qa * qc));
  if (disc < -tol) return 0;
  if (disc <= tol) {
    const double t = -qb / (2.0 * qa);
    xs[0] = line.x1 + t * dx, ys[0] = line.y1 + t * dy;
    return 1;
  }
  const double root = std::sqrt(disc);
  // The smaller parameter comes first, so the points follow the line's own direction.
  const double t1 = (-qb - root) / (2.0 * qa), t2 = (-qb + root) / (2.0 * qa);
  xs[0] = line.x1 + t1 * dx, ys[0] = line.y1 + t1 * dy;
  xs[1] = line.x1 + t2 * dx, ys[1] = line.y1 + t2 * dy;
  return 2;
}

// The 3D route: the copies as temporary entities, intersected in space.
int intersect_in_space(const EntityShape& a, const EntityShape& b, int extend_a, int extend_b, Point3 out[2]) {
  Point3d* points = nullptr;
  const int n = intersect_core_entities(geometry_record_of(a), geometry_record_of(b), extend_a, extend_b, nullptr,
                                        &points);
  // At most two points are kept because the callers' arrays hold two; the bridge's array is
  // released here.
  int kept = 0;
  for (int i = 0; i < n && kept < 2; ++i) out[kept++] = Point3{points[i].x, points[i].y, points[i].z};
  delete[] points;
  return kept;
}

}  // namespace

// A round copy's centre is handed on in the frame of its normal, not as a world point, and the id
// is carried for every kind.
GeometryRecord geometry_record_of(const EntityShape& s) {
  GeometryRecord g;
  g.type = s.kind;
  if (s.kind == kShapeSegment) {
    g.start = s.a;
    g.end = s.b;
  } else {
    g.centre = s.a;
    g.radius = s.b.x;
    g.start_angle = s.b.y;
    g.end_angle = s.end_angle;
    g.normal = s.normal;
  }
  g.id = s.id;
  return g;
}

void set_edit_tolerances(double view_height) {
  // Written as a negation so that a NaN height also falls back to 1.
  if (!(view_height > 0.0)) view_height = 1.0;
  const double t = view_height * kEditBaseTolerance;
  g_cut_param_tolerance = t;
  g_edit_point_tolerance_sq = t * t;
  // The head must lie well below parameter 0, or a cut exactly at the start would be dropped as a
  // duplicate of the head. A height of 250 gives a tolerance of 2.5e-8 and a head at -0.025.
  g_cut_points.param = -t * kCutSentinelFactor;
}

// The result is a new object that the caller owns and releases, for example through
// free_shape_list. Its normal stays the default Z axis unless the caller sets it.
EntityShape* make_segment_shape(const Point3& start, const Point3& end) {
  const double dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
  if (dx * dx + dy * dy + dz * dz <= g_edit_point_tolerance_sq) return nullptr;
  auto* s = new EntityShape;
  s->kind = kShapeSegment;
  s->a = start;
  s->b = end;
  return s;
}

EntityShape* copy_current_entity_shape() {
  EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine: {
      EntityShape* s = make_segment_shape(e.point1, e.point2);
      if (s) s->normal = e.extrusion;
      return s;
    }
    case kCoreCircle:
    case kCoreArc: {
      // Refuses a zero, negative or NaN radius, so a round copy made here always has a positive
      // one.
      if (!(e.radius > 0.0)) return nullptr;
      auto* s = new EntityShape;
      s->kind = e.type == kCoreCircle ? kShapeCircle : kShapeArc;
      // The 2D centre and the elevation stay in the entity's own frame; to_frame brings world
      // points there when they are compared.
      s->a = Point3{e.centre.x, e.centre.y, e.elevation};
      if (e.type == kCoreCircle) {
        // This writes into the current entity itself, not just the copy: its end angle is a full
        // turn afterwards.
        e.end_angle = kTwoPi;
        s->b = Point3{e.radius, 0.0, kTwoPi};
        s->end_angle = kTwoPi;
      } else {
        s->b = Point3{e.radius, e.start_angle, e.end_angle};
        // The end angle is held twice, here and in b.z. The geometry in this code reads end_angle,
        // so a change to an arc must keep both in step.
        s->end_angle = e.end_angle;
      }
      s->normal = e.extrusion;
      return s;
    }
    default: return nullptr;
  }
}

// Releases the whole chain from the given copy on; null is an empty list.
void free_shape_list(EntityShape* list) {
  while (list) {
    EntityShape* next = list->next;
    delete list;
    list = next;
  }
}

double shape_length(const EntityShape& s) {
  if (s.kind == kShapeSegment)
    return std::sqrt((s.b.x - s.a.x) * (s.b.x - s.a.x) + (s.b.y - s.a.y) * (s.b.y - s.a.y) +
                     (s.b.z - s.a.z) * (s.b.z - s.a.z));
  if (s.kind == kShapeCircle) return s.b.x * kTwoPi;
  if (s.kind == kShapeArc) {
    double sweep = normalize_angle(s.end_angle - s.b.y);
    // An arc whose start and end coincide counts as a full turn rather than as nothing.
    if (sweep == 0.0) sweep = kTwoPi;
    return s.b.x * sweep;
  }
  return 0.0;
}

int point_on_shape(const Point3& p, const EntityShape& s) {
  if (s.kind == kShapeSegment) {
    const double largest = std::fmax(std::fmax(std::fmax(std::fabs(s.a.x), std::fabs(s.a.y)), std::fabs(s.a.z)),
                                     std::fmax(std::fmax(std::fabs(s.b.x), std::fabs(s.b.y)), std::fabs(s.b.z)));
    // Grows with the largest coordinate, since rounding does: coordinates near 1000 allow about
    // 1e-6, to which the view-dependent point tolerance is added.
    const double t = kPointOnShapeFactor * std::fmax(1.0, largest) + std::sqrt(g_edit_point_tolerance_sq);
    const double pa[3] = {p.x, p.y, p.z}, aa[3] = {s.a.x, s.a.y, s.a.z}, bb[3] = {s.b.x, s.b.y, s.b.z};
    // The box test bounds the point to the segment's extent; the distance test further down
    // measures from the unbounded line and would accept points past the ends.
    for (int i = 0; i < 3; ++i)
      if (pa[i] < std::fmin(aa[i], bb[i]) - t || pa[i] > std::fmax(aa[i], bb[i]) + t) return 0;
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, dz = s.b.z - s.a.z;
    const double ex = p.x - s.a.x, ey = p.y - s.a.y, ez = p.z - s.a.z;
    // The cross product's length is the segment's length times the distance from the line, so
    // dividing its square by len2 gives the squared distance.
    const double cx = dy * ez - dz * ey, cy = dz * ex - dx * ez, cz = dx * ey - dy * ex;
    const double len2 = dx * dx + dy * dy + dz * dz;
    if (len2 == 0.0) return 0;
    // The squared distance from the carrier.
    return (cx * cx + cy * cy + cz * cz) / len2 <= t * t ? 1 : 0;
  }
  if (s.kind != kShapeCircle && s.kind != kShapeArc) return 0;
  const Point3 q = to_frame(p, s.normal);
  const double r = s.b.x;
  const double t = kPointOnShapeFactor * std::fmax(1.0, r + std::fabs(s.a.x) + std::fabs(s.a.y));
  const double d = std::hypot(q.x - s.a.x, q.y - s.a.y);
  // Both the distance from the circle within its plane and the height off that plane must be
  // within the tolerance.
  if (std::fabs(d - r) > t || std::fabs(q.z - s.a.z) > t) return 0;
  if (s.kind == kShapeCircle) return 1;
  return angle_on_arc(std::atan2(q.y - s.a.y, q.x - s.a.x), s.b.y, s.end_angle) ? 1 : 0;
}

// The output must be a different object from the input, because the input's angles are read after
// the output's are written. For a segment or object copy the output is left untouched.
int flip_shape_normal(const EntityShape& s, EntityShape& out) {
  if (s.kind != kShapeCircle && s.kind != kShapeArc) return 0;
  out = s;
  out.normal = Vector3{-s.normal.x, -s.normal.y, -s.normal.z};
  // Reversing the normal reverses the frame's x and z axes and keeps y, so the centre changes sign
  // in x and z alone.
  out.a = Point3{-s.a.x, s.a.y, -s.a.z};
  if (s.kind == kShapeArc) {
    // Mirroring x turns an angle A into 180 degrees minus A and reverses the direction, so start
    // and end change places: an arc from 0 to 90 degrees becomes one from 90 to 180.
    out.b.y = normalize_angle(kPi - s.end_angle);
    out.end_angle = normalize_angle(kPi - s.b.y);
    out.b.z = out.end_angle;
  }
  return 1;
}

int shape_in_projection_plane(const EntityShape& s, const Vector3& normal) {
  if (s.kind == kShapeSegment) return 1;
  if (s.kind != kShapeCircle && s.kind != kShapeArc) return 0;
  const double d = dot(s.normal, normal);
  // Accepts a parallel or an opposed normal and expects unit vectors. The height of the plane is
  // not compared, so parallel planes at different elevations count as the same.
  return std::fabs(std::fabs(d) - 1.0) <= 1e-10 ? 1 : 0;
}

namespace {

// The kinds that flatten can treat; an object copy is refused by the plane route and has to go
// through space.
bool is_curve_kind(int16_t kind) { return kind == kShapeSegment || kind == kShapeCircle || kind == kShapeArc; }

// The intersections of a flattened copy with another copy in the same frame.
int intersect_flat(const Flat& fa, const EntityShape& b, const FrameMaps& maps, int beyond, int extend_b,
                   Point3 out[2]) {
  if (!is_curve_kind(b.kind)) return 0;
  const Flat fb = flatten(b, maps);
  double xs[2], ys[2];
  const int n = carrier_intersections(fa, fb, xs, ys);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const bool on_a = on_flat(fa, xs[i], ys[i]);
    // Beyond mode keeps just the points off the copy, and a full circle yields none because it has
    // nothing to extend.
    if (beyond ? (on_a || fa.full) : !on_a) continue;
    if (!extend_b && !on_flat(fb, xs[i], ys[i])) continue;
    // The height comes from the first copy alone: its plane if it is round, else the height along
    // the segment. The second copy's height plays no part, so lines that cross merely in
    // projection still give a point.
    double z = fa.cz;
    if (!fa.round) z = fa.z1 + (fa.z2 - fa.z1) * segment_parameter(fa, xs[i], ys[i]);
    transform_point(out[kept++], Point3{xs[i], ys[i], z}, maps.from, 1);
  }
  return kept;
}

}  // namespace

int intersect_shapes_2d(const EntityShape& a, const EntityShape& b, int beyond, int extend_b, const Vector3& normal,
                        Point3 out[2]) {
  if (!is_curve_kind(a.kind) || !is_curve_kind(b.kind)) return 0;
  const FrameMaps maps = frame_maps(a.kind == kShapeSegment ? normal : a.normal);
  return intersect_flat(flatten(a, maps), b, maps, beyond, extend_b, out);
}

int arc_bulge_for_radius(double sx, double sy, double ex, double ey, double r, double cx, double cy, double sign,
                         double* bulge) {
  const double h = std::hypot(ex - sx, ey - sy) / 2.0;
  // A radius slightly short of the half chord, down to 0.999 of it, is taken as a semicircle with
  // bulge 1; a shorter one is refused.
  if (!(h > 0.0) || (h >= r && r / h < kBulgeRadiusLimit)) {
    print_text(lookup_message(kTrimMessageGroup, kMsgBulgeRefused));
    return -1;
  }
  // The angle at S from the chord to C, brought into one turn: below 180 degrees C lies to the
  // left of the direction from S to E.
  double delta = std::atan2(cy - sy, cx - sx) - std::atan2(ey - sy, ex - sx);
  if (delta < kEditAngleThreshold) delta += kTwoPi;
  // A positive sign means a counter-clockwise arc, whose centre is on the left when the arc is the
  // small one; a negative sign mirrors this. So the small arc results when sign and side agree,
  // and the large one otherwise.
  const bool small = (delta >= kPi && sign < 0.0) || (delta < kPi && sign > 0.0);
  double value = 1.0;
  if (h < r) {
    const double root = std::sqrt(r * r - h * h);
    // The bulge is the arc's height over the half chord. With r 5 and a half chord of 3 the root
    // is 4, giving 1/3 for the small arc and 3 for the large one.
    value = small ? (r - root) / h : (r + root) / h;
  }
  *bulge = sign < 0.0 ? -value : value;
  return 0;
}

void perpendicular_foot_2d(double px, double py, double x1, double y1, double x2, double y2, double* out_x,
                           double* out_y, int clamp) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  // The second test still prevents a division by zero when the squared tolerance itself is zero.
  if (len2 < g_edit_point_tolerance_sq || len2 == 0.0) {
    *out_x = x1;
    *out_y = y1;
    return;
  }
  double t = ((px - x1) * dx + (py - y1) * dy) / len2;
  if (clamp) t = std::fmin(1.0, std::fmax(0.0, t));
  *out_x = x1 + t * dx;
  *out_y = y1 + t * dy;
}

namespace {

double cut_parameter(const Point3& point, const EntityShape& shape, int mode) {
  if (mode == kCutTrim) {
    if (shape.kind == kShapeSegment)
      return g_cut_param_base + std::sqrt((point.x - shape.a.x) * (point.x - shape.a.x) +
                                          (point.y - shape.a.y) * (point.y - shape.a.y) +
                                          (point.z - shape.a.z) * (point.z - shape.a.z));
    // Arc length counter-clockwise from the start.
    const Point3 q = to_frame(point, shape.normal);
    // The angle from the arc's start to the point, so that the parameter rises along the arc even
    // where it passes angle zero.
    double g = normalize_angle(std::atan2(q.y - shape.a.y, q.x - shape.a.x) - shape.b.y);
    // A point at the start can come out as almost a full turn through rounding; without this it
    // would be sorted behind all the other cuts.
    if (std::fabs(g - kTwoPi) < kEditBaseTolerance) g = 0.0;
    return g_cut_param_base + shape.b.x * g;
  }
  // Left squared, as the order of the distances is the same without the root.
  const double dx = point.x - g_cut_pick_world.x, dy = point.y - g_cut_pick_world.y, dz = point.z - g_cut_pick_world.z;
  return dx * dx + dy * dy + dz * dz;
}

// The nodes of the list come from blocks kept for the next list: a long list is freed at once.
// A batch takes its nodes as one run of a block (a block at least as long as the batch), so
// that its nodes are written one after the other.
constexpr size_t kCutBlockSize = 1024;
// The nodes sit behind a pointer, so growing the vector of blocks moves the pointers and never the
// nodes; links between nodes stay valid.
struct CutBlock {
  std::unique_ptr<CutPoint[]> nodes;
  size_t size = 0;
};
std::vector<CutBlock> g_cut_blocks;
size_t g_cut_block = 0;       // the block nodes are taken from
size_t g_cut_block_used = 0;  // nodes taken from it

CutPoint* take_cut_nodes(size_t n) {
  // Passes over blocks whose remainder is too short for the run, leaving that remainder unused
  // until the pool is rewound. After 1000 nodes of a 1024 block, a run of 100 starts in the next
  // one.
  while (g_cut_block < g_cut_blocks.size() && g_cut_blocks[g_cut_block].size - g_cut_block_used < n) {
    ++g_cut_block;
    g_cut_block_used = 0;
  }
  if (g_cut_block == g_cut_blocks.size()) {
    const size_t size = n > kCutBlockSize ? n : kCutBlockSize;
    g_cut_blocks.push_back(CutBlock{std::make_unique<CutPoint[]>(size), size});
    g_cut_block_used = 0;
  }
  // Nodes may still hold values of an earlier list, so whoever takes them has to set every field.
  CutPoint* run = &g_cut_blocks[g_cut_block].nodes[g_cut_block_used];
  g_cut_block_used += n;
  return run;
}

CutPoint* new_cut_node() { return take_cut_nodes(1); }

// Inserts behind the last node not greater, walking from *from (a node not greater than the
// parameter); *from becomes the node the walk stopped at. 1 when added.
int insert_cut_point(const Point3& point, double param, CutPoint** from) {
  CutPoint* at = *from;
  while (at->next && at->next->param <= param) at = at->next;
  *from = at;
  // Both neighbours are checked because the new point may fall just behind one or just before the
  // other; the head's own parameter takes part as well.
  if (std::fabs(param - at->param) < g_cut_param_tolerance) return 0;
  if (at->next && std::fabs(at->next->param - param) < g_cut_param_tolerance) return 0;
  CutPoint* node = new_cut_node();
  node->point = point;
  node->param = param;
  node->tag = g_cut_point_tag;
  node->next = at->next;
  at->next = node;
  ++g_cut_point_count;
  return 1;
}

struct PendingCut {
  Point3 point;
  double param;
};

// The points of one batch, with the range of their parameters, gathered before any goes into
// the list. The store only grows, so a long batch is written without reallocating each time.
struct CutBatch {
  std::vector<PendingCut> items;
  // The number of valid items; the vector's size is just the room available and is kept from one
  // batch to the next.
  size_t count = 0;
  double low = 0.0;
  double high = 0.0;

  void clear() {
    count = 0;
    // An inverted range, so that the first point added sets both limits.
    low = 1e300;
    high = -1e300;
  }
  void add(const Point3& point, double param) {
    if (count == items.size()) items.resize(items.empty() ? 256 : items.size() * 2);
    items[count++] = PendingCut{point, param};
    low = param < low ? param : low;
    high = param > high ? param : high;
  }
};

// The points of one batch go in by ascending parameter (equal ones in their order) in one merge
// with the list. The order comes from buckets over the parameters' range, each bucket sorted by
// insertion: linear for points spread along the copy.
CutBatch g_batch;
std::vector<uint32_t> g_bucket_start;
std::vector<PendingCut> g_keys;

void insert_batch(const CutBatch& batch) {
  const size_t n = batch.count;
  if (n == 0) return;
  const PendingCut* items = batch.items.data();
  const double low = batch.low;
  const double span = batch.high - low;
  // Maps the range onto buckets 0 to n-1: five points from 0 to 8 give a scale of 0.5, so
  // parameter 5 falls in bucket 2. With a single point or all parameters equal the scale is 0 and
  // everything shares bucket 0.
  const double scale = span > 0.0 ? static_cast<double>(n - 1) / span : 0.0;
  const auto bucket = [&](double param) {
    const size_t b = static_cast<size_t>((param - low) * scale);
    // Keeps a parameter at the top of the range in the last bucket should rounding carry it past.
    return b < n ? b : n - 1;
  };
  g_bucket_start.assign(n + 1, 0);
  uint32_t* start = g_bucket_start.data();
  // Counting one slot higher makes the running sums below leave in start[b] the index of the first
  // item of bucket b.
  for (size_t i = 0; i < n; ++i) ++start[bucket(items[i].param) + 1];
  for (size_t b = 0; b < n; ++b) start[b + 1] += start[b];
  // Scattered whole in input order, so that equal parameters keep it and the merge reads the
  // points in the order it takes them.
  g_keys.resize(n);
  PendingCut* keys = g_keys.data();
  // Each placement advances start[b], so afterwards it marks the end of bucket b, which is how the
  // sorting loop reads it.
  for (size_t i = 0; i < n; ++i) keys[start[bucket(items[i].param)]++] = items[i];
  uint32_t begin = 0;
  for (size_t b = 0; b < n; ++b) {
    const uint32_t end = start[b];
    for (uint32_t k = begin + 1; k < end; ++k) {
      const PendingCut item = keys[k];
      uint32_t j = k;
      // The strict comparison leaves equal parameters in input order.
      while (j > begin && keys[j - 1].param > item.param) {
        keys[j] = keys[j - 1];
        --j;
      }
      keys[j] = item;
    }
    begin = end;
  }
  // The merge: each point goes behind the last node not greater, the walk going on from there;
  // a point within the tolerance of either neighbour is dropped.
  const double tol = g_cut_param_tolerance;
  // Room for the whole batch is taken in advance; slots of dropped points stay unused until the
  // list is freed.
  CutPoint* nodes = take_cut_nodes(n);
  size_t used = 0;
  CutPoint* at = &g_cut_points;
  for (size_t k = 0; k < n; ++k) {
    const double param = keys[k].param;
    while (at->next && at->next->param <= param) at = at->next;
    // The node before may come from this same batch, so a corner where two boundaries meet on the
    // copy adds one cut, not two.
    if (std::fabs(param - at->param) < tol) continue;
    if (at->next && std::fabs(at->next->param - param) < tol) continue;
    CutPoint* node = &nodes[used++];
    node->point = keys[k].point;
    node->param = param;
    node->tag = g_cut_point_tag;
    node->next = at->next;
    at->next = node;
    at = node;
    ++g_cut_point_count;
  }
}

// The common part of trimming and extending. The beyond flag steers the plane route and
// extend_first the space route; the filter is applied to space results alone, since the plane
// route has already sorted points on the copy from those off it.
template <typename Filter>
void collect(const EntityShape& shape, const EntityShape* boundaries, int beyond, int extend_first, int edge_mode,
             const Vector3& normal, int mode, Filter keep) {
  if (!is_curve_kind(shape.kind)) return;
  const FrameMaps maps = frame_maps(shape.kind == kShapeSegment ? normal : shape.normal);
  const Flat flat = flatten(shape, maps);
  const bool shape_flat = shape_in_projection_plane(shape, normal) != 0;
  CutBatch& batch = g_batch;
  batch.clear();
  // A straight copy against straight boundaries, the common case, is worked by the two lines'
  // parameters directly: the parameter along the copy is its length times the crossing's. The
  // crossing's parameters are compared scaled by the denominator, so that a boundary that misses
  // costs no division.
  const bool straight = shape.kind == kShapeSegment;
  const double d1x = flat.x2 - flat.x1, d1y = flat.y2 - flat.y1, d1z = flat.z2 - flat.z1;
  const double d1_sq = d1x * d1x + d1y * d1y;
  const double length = straight ? shape_length(shape) : 0.0;
  // With no element bits in either matrix, the per-boundary transforms are skipped and world
  // coordinates are used directly.
  const bool plain_frame = (maps.to.flags & kMatrixElementBits) == 0 && (maps.from.flags & kMatrixElementBits) == 0;
  const double low = -kSegmentExtentTolerance, high = 1.0 + kSegmentExtentTolerance;
  for (const EntityShape* b = boundaries; b; b = b->next) {
    if (straight && shape_flat && b->kind == kShapeSegment && d1_sq > 0.0) {
      Point3 q1 = b->a, q2 = b->b;
      if (!plain_frame) {
        transform_point(q1, b->a, maps.to, 1);
        transform_point(q2, b->b, maps.to, 1);
      }
      const double d2x = q2.x - q1.x, d2y = q2.y - q1.y;
      const double den = d1x * d2y - d1y * d2x;
      // The same parallel limit as in carrier_intersections; both routes must agree on which
      // boundaries are parallel.
      if (den * den <= 1e-24 * d1_sq * (d2x * d2x + d2y * d2y)) continue;
      const double ex = q1.x - flat.x1, ey = q1.y - flat.y1;
      // t = tn / den and u = un / den, tested as tn and un against the bounds times |den|.
      const double sign = den > 0.0 ? 1.0 : -1.0, scaled_den = sign * den;
      const double tn = sign * (ex * d2y - ey * d2x);
      const bool on_a = tn >= low * scaled_den && tn <= high * scaled_den;
      if (beyond ? on_a : !on_a) continue;
      if (!edge_mode) {
        const double un = sign * (ex * d1y - ey * d1x);
        if (un < low * scaled_den || un > high * scaled_den) continue;
      }
      const double t = (ex * d2y - ey * d2x) / den;
      Point3 p{flat.x1 + t * d1x, flat.y1 + t * d1y, flat.z1 + d1z * t};
      if (!plain_frame) transform_point(p, Point3{p.x, p.y, p.z}, maps.from, 1);
      // Equals the distance from the start that cut_parameter would measure. The absolute value
      // matters for a crossing within the tolerance before the start, whose t is slightly
      // negative.
      const double param = mode == kCutTrim ? g_cut_param_base + std::fabs(t) * length : cut_parameter(p, shape, mode);
      batch.add(p, param);
      continue;
    }
    Point3 points[2];
    int n = 0;
    // One copy out of the projection plane is enough to send the pair through space, as is an
    // object-model boundary.
    const bool both_flat = shape_flat && shape_in_projection_plane(*b, normal);
    if (both_flat) n = intersect_flat(flat, *b, maps, beyond, edge_mode, points);
    else n = intersect_in_space(shape, *b, extend_first, edge_mode, points);
    for (int i = 0; i < n; ++i)
      if (both_flat || keep(points[i])) batch.add(points[i], cut_parameter(points[i], shape, mode));
  }
  // Merged once after the last boundary, so the list is walked a single time however many
  // boundaries there are.
  insert_batch(batch);
}

}  // namespace

int add_cut_point(const Point3& point, const EntityShape& shape, int mode) {
  CutPoint* from = &g_cut_points;
  return insert_cut_point(point, cut_parameter(point, shape, mode), &from);
}

// The walk starts at the head, so the parameter must not be below the head's sentinel.
int add_cut_point_at(const Point3& point, double param) {
  CutPoint* from = &g_cut_points;
  return insert_cut_point(point, param, &from);
}

void collect_cut_points(const EntityShape& shape, const EntityShape* boundaries, int mode, int edge_mode,
                        const Vector3& normal) {
  collect(shape, boundaries, 0, 0, edge_mode, normal, mode, [](const Point3&) { return true; });
}

void collect_extension_points(const EntityShape& shape, const EntityShape* boundaries, int edge_mode,
                              const Vector3& normal) {
  // Points the space route finds on the copy itself are no extension.
  collect(shape, boundaries, 1, 1, edge_mode, normal, kCutExtend,
          [&shape](const Point3& p) { return !point_on_shape(p, shape); });
}

// Rewinds the pool without releasing memory, so pointers to nodes of the old list must not be
// kept: the next points overwrite them. The head's parameter, the base and the tag stay as they
// are.
void free_cut_points() {
  g_cut_points.next = nullptr;
  g_cut_point_count = 0;
  g_cut_block = 0;
  g_cut_block_used = 0;
}

// Unlinks the list before the blocks holding its nodes are released. The head's parameter returns
// to 0 as well, so set_edit_tolerances has to run again before the next collection.
void reset_edit_geometry_state() {
  free_cut_points();
  g_cut_blocks.clear();
  g_batch = CutBatch{};
  g_bucket_start = {};
  g_keys = {};
  g_cut_points = CutPoint{};
  g_edit_point_tolerance_sq = 1e-20;
  g_cut_param_tolerance = 1e-10;
  g_cut_param_base = 0.0;
  g_cut_point_tag = 0;
  g_cut_pick_world = Point3{};
}
TR_REGISTER_STATE_RESET(reset_edit_geometry_state, kResetRankProgram)

}  // namespace tracery
