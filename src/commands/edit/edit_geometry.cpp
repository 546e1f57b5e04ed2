#include "commands/edit/edit_geometry.h"

#include <cmath>

#include "bridge/geometry_bridge.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

double g_edit_point_tolerance_sq = 1e-20;
double g_cut_param_tolerance = 1e-10;
CutPoint g_cut_points{};
int g_cut_point_count = 0;
double g_cut_param_base = 0.0;
int g_cut_point_tag = 0;
Point3 g_cut_pick_world{};

namespace {

constexpr int kTrimMessageGroup = 323;
constexpr int kMsgBulgeRefused = 44;

double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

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

// 1 when the angle lies on the arc from start counter-clockwise to end (within the tolerance).
bool angle_on_arc(double angle, double start, double end) {
  const double sweep = normalize_angle(end - start);
  const double at = normalize_angle(angle - start);
  return at <= sweep + kEditAngleTolerance || at >= kTwoPi - kEditAngleTolerance;
}

// A copy as plane geometry of one frame.
struct Flat {
  bool round = false;
  bool full = false;
  double x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;  // segment
  double cx = 0, cy = 0, cz = 0, r = 0, start = 0, end = 0;  // circle or arc
};

Flat flatten(const EntityShape& shape, const Vector3& normal) {
  Flat f;
  if (shape.kind == kShapeSegment) {
    const Point3 p = to_frame(shape.a, normal), q = to_frame(shape.b, normal);
    f.x1 = p.x, f.y1 = p.y, f.z1 = p.z, f.x2 = q.x, f.y2 = q.y, f.z2 = q.z;
    return f;
  }
  EntityShape s = shape;
  if (dot(shape.normal, normal) < kFlipThreshold) flip_shape_normal(shape, s);
  f.round = true;
  f.full = shape.kind == kShapeCircle;
  f.r = s.b.x;
  f.start = s.b.y;
  f.end = s.end_angle;
  // A copy of another plane is seen through its centre's place in this one.
  const Point3 c = to_frame(from_frame(s.a, s.normal), normal);
  f.cx = c.x, f.cy = c.y, f.cz = c.z;
  return f;
}

double segment_parameter(const Flat& s, double x, double y) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double len2 = dx * dx + dy * dy;
  if (len2 <= 0.0) return 0.0;
  return ((x - s.x1) * dx + (y - s.y1) * dy) / len2;
}

bool on_flat(const Flat& f, double x, double y) {
  if (!f.round) {
    const double t = segment_parameter(f, x, y);
    return t >= -kSegmentExtentTolerance && t <= 1.0 + kSegmentExtentTolerance;
  }
  return f.full || angle_on_arc(std::atan2(y - f.cy, x - f.cx), f.start, f.end);
}

// The raw intersections of the two carriers (unbounded lines, full circles), first solution first.
int carrier_intersections(const Flat& a, const Flat& b, double xs[2], double ys[2]) {
  if (!a.round && !b.round) {
    const double d1x = a.x2 - a.x1, d1y = a.y2 - a.y1, d2x = b.x2 - b.x1, d2y = b.y2 - b.y1;
    const double den = cross2(d1x, d1y, d2x, d2y);
    const double scale = std::hypot(d1x, d1y) * std::hypot(d2x, d2y);
    if (scale == 0.0 || std::fabs(den) <= 1e-12 * scale) return 0;
    const double t = cross2(b.x1 - a.x1, b.y1 - a.y1, d2x, d2y) / den;
    xs[0] = a.x1 + t * d1x;
    ys[0] = a.y1 + t * d1y;
    return 1;
  }
  if (a.round && b.round) {
    const double dx = b.cx - a.cx, dy = b.cy - a.cy;
    const double d = std::hypot(dx, dy);
    const double tol = kSegmentExtentTolerance * (a.r + b.r);
    if (d <= tol || d > a.r + b.r + tol || d < std::fabs(a.r - b.r) - tol) return 0;
    const double along = (a.r * a.r - b.r * b.r + d * d) / (2.0 * d);
    const double h2 = a.r * a.r - along * along;
    const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
    const double mx = a.cx + along * dx / d, my = a.cy + along * dy / d;
    xs[0] = mx + h * dy / d, ys[0] = my - h * dx / d;
    if (h <= tol) return 1;
    xs[1] = mx - h * dy / d, ys[1] = my + h * dx / d;
    return 2;
  }
  const Flat& line = a.round ? b : a;
  const Flat& circle = a.round ? a : b;
  const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  const double fx = line.x1 - circle.cx, fy = line.y1 - circle.cy;
  const double qa = dx * dx + dy * dy;
  if (qa == 0.0) return 0;
  const double qb = 2.0 * (fx * dx + fy * dy);
  const double qc = fx * fx + fy * fy - circle.r * circle.r;
  const double disc = qb * qb - 4.0 * qa * qc;
  const double tol = 1e-12 * (qb * qb + std::fabs(4.0 * qa * qc));
  if (disc < -tol) return 0;
  if (disc <= tol) {
    const double t = -qb / (2.0 * qa);
    xs[0] = line.x1 + t * dx, ys[0] = line.y1 + t * dy;
    return 1;
  }
  const double root = std::sqrt(disc);
  const double t1 = (-qb - root) / (2.0 * qa), t2 = (-qb + root) / (2.0 * qa);
  xs[0] = line.x1 + t1 * dx, ys[0] = line.y1 + t1 * dy;
  xs[1] = line.x1 + t2 * dx, ys[1] = line.y1 + t2 * dy;
  return 2;
}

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

// The 3D route: the copies as temporary entities, intersected in space.
int intersect_in_space(const EntityShape& a, const EntityShape& b, int extend_a, int extend_b, Point3 out[2]) {
  Point3d* points = nullptr;
  const int n = intersect_core_entities(geometry_record_of(a), geometry_record_of(b), extend_a, extend_b, nullptr,
                                        &points);
  int kept = 0;
  for (int i = 0; i < n && kept < 2; ++i) out[kept++] = Point3{points[i].x, points[i].y, points[i].z};
  delete[] points;
  return kept;
}

}  // namespace

void set_edit_tolerances(double view_height) {
  if (!(view_height > 0.0)) view_height = 1.0;
  const double t = view_height * kEditBaseTolerance;
  g_cut_param_tolerance = t;
  g_edit_point_tolerance_sq = t * t;
  g_cut_points.param = -t * kCutSentinelFactor;
}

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
      if (!(e.radius > 0.0)) return nullptr;
      auto* s = new EntityShape;
      s->kind = e.type == kCoreCircle ? kShapeCircle : kShapeArc;
      s->a = Point3{e.centre.x, e.centre.y, e.elevation};
      if (e.type == kCoreCircle) {
        e.end_angle = kTwoPi;
        s->b = Point3{e.radius, 0.0, kTwoPi};
        s->end_angle = kTwoPi;
      } else {
        s->b = Point3{e.radius, e.start_angle, e.end_angle};
        s->end_angle = e.end_angle;
      }
      s->normal = e.extrusion;
      return s;
    }
    default: return nullptr;
  }
}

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
    if (sweep == 0.0) sweep = kTwoPi;
    return s.b.x * sweep;
  }
  return 0.0;
}

int point_on_shape(const Point3& p, const EntityShape& s) {
  if (s.kind == kShapeSegment) {
    const double largest = std::fmax(std::fmax(std::fmax(std::fabs(s.a.x), std::fabs(s.a.y)), std::fabs(s.a.z)),
                                     std::fmax(std::fmax(std::fabs(s.b.x), std::fabs(s.b.y)), std::fabs(s.b.z)));
    const double t = kPointOnShapeFactor * std::fmax(1.0, largest) + std::sqrt(g_edit_point_tolerance_sq);
    const double pa[3] = {p.x, p.y, p.z}, aa[3] = {s.a.x, s.a.y, s.a.z}, bb[3] = {s.b.x, s.b.y, s.b.z};
    for (int i = 0; i < 3; ++i)
      if (pa[i] < std::fmin(aa[i], bb[i]) - t || pa[i] > std::fmax(aa[i], bb[i]) + t) return 0;
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, dz = s.b.z - s.a.z;
    const double ex = p.x - s.a.x, ey = p.y - s.a.y, ez = p.z - s.a.z;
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
  if (std::fabs(d - r) > t || std::fabs(q.z - s.a.z) > t) return 0;
  if (s.kind == kShapeCircle) return 1;
  return angle_on_arc(std::atan2(q.y - s.a.y, q.x - s.a.x), s.b.y, s.end_angle) ? 1 : 0;
}

int flip_shape_normal(const EntityShape& s, EntityShape& out) {
  if (s.kind != kShapeCircle && s.kind != kShapeArc) return 0;
  out = s;
  out.normal = Vector3{-s.normal.x, -s.normal.y, -s.normal.z};
  out.a = Point3{-s.a.x, s.a.y, -s.a.z};
  if (s.kind == kShapeArc) {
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
  return std::fabs(std::fabs(d) - 1.0) <= 1e-10 ? 1 : 0;
}

int intersect_shapes_2d(const EntityShape& a, const EntityShape& b, int beyond, int extend_b, const Vector3& normal,
                        Point3 out[2]) {
  if (a.kind != kShapeSegment && a.kind != kShapeCircle && a.kind != kShapeArc) return 0;
  if (b.kind != kShapeSegment && b.kind != kShapeCircle && b.kind != kShapeArc) return 0;
  const Vector3 frame = a.kind == kShapeSegment ? normal : a.normal;
  const Flat fa = flatten(a, frame), fb = flatten(b, frame);
  double xs[2], ys[2];
  const int n = carrier_intersections(fa, fb, xs, ys);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const bool on_a = on_flat(fa, xs[i], ys[i]);
    if (beyond ? (on_a || fa.full) : !on_a) continue;
    if (!extend_b && !on_flat(fb, xs[i], ys[i])) continue;
    double z = fa.cz;
    if (!fa.round) z = fa.z1 + (fa.z2 - fa.z1) * segment_parameter(fa, xs[i], ys[i]);
    out[kept++] = from_frame(Point3{xs[i], ys[i], z}, frame);
  }
  return kept;
}

int arc_bulge_for_radius(double sx, double sy, double ex, double ey, double r, double cx, double cy, double sign,
                         double* bulge) {
  const double h = std::hypot(ex - sx, ey - sy) / 2.0;
  if (!(h > 0.0) || (h >= r && r / h < kBulgeRadiusLimit)) {
    print_text(lookup_message(kTrimMessageGroup, kMsgBulgeRefused));
    return -1;
  }
  double delta = std::atan2(cy - sy, cx - sx) - std::atan2(ey - sy, ex - sx);
  if (delta < kEditAngleThreshold) delta += kTwoPi;
  const bool small = (delta >= kPi && sign < 0.0) || (delta < kPi && sign > 0.0);
  double value = 1.0;
  if (h < r) {
    const double root = std::sqrt(r * r - h * h);
    value = small ? (r - root) / h : (r + root) / h;
  }
  *bulge = sign < 0.0 ? -value : value;
  return 0;
}

void perpendicular_foot_2d(double px, double py, double x1, double y1, double x2, double y2, double* out_x,
                           double* out_y, int clamp) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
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

int add_cut_point(const Point3& point, const EntityShape& shape, int mode) {
  double param = 0.0;
  if (mode == kCutTrim) {
    if (shape.kind == kShapeSegment) {
      param = g_cut_param_base + std::sqrt((point.x - shape.a.x) * (point.x - shape.a.x) +
                                           (point.y - shape.a.y) * (point.y - shape.a.y) +
                                           (point.z - shape.a.z) * (point.z - shape.a.z));
    } else {
      // Arc length counter-clockwise from the start.
      const Point3 q = to_frame(point, shape.normal);
      double g = normalize_angle(std::atan2(q.y - shape.a.y, q.x - shape.a.x) - shape.b.y);
      if (std::fabs(g - kTwoPi) < kEditBaseTolerance) g = 0.0;
      param = g_cut_param_base + shape.b.x * g;
    }
  } else {
    const double dx = point.x - g_cut_pick_world.x, dy = point.y - g_cut_pick_world.y,
                 dz = point.z - g_cut_pick_world.z;
    param = dx * dx + dy * dy + dz * dz;
  }
  CutPoint* at = &g_cut_points;
  while (at->next && at->next->param <= param) at = at->next;
  if (std::fabs(param - at->param) < g_cut_param_tolerance) return 0;
  if (at->next && std::fabs(at->next->param - param) < g_cut_param_tolerance) return 0;
  auto* node = new CutPoint;
  node->point = point;
  node->param = param;
  node->tag = g_cut_point_tag;
  node->next = at->next;
  at->next = node;
  ++g_cut_point_count;
  return 1;
}

void collect_cut_points(const EntityShape& shape, const EntityShape* boundaries, int mode, int edge_mode,
                        const Vector3& normal) {
  for (const EntityShape* b = boundaries; b; b = b->next) {
    Point3 points[2];
    int n = 0;
    if (shape_in_projection_plane(shape, normal) && shape_in_projection_plane(*b, normal))
      n = intersect_shapes_2d(shape, *b, 0, edge_mode, normal, points);
    else
      n = intersect_in_space(shape, *b, 0, edge_mode, points);
    for (int i = 0; i < n; ++i) add_cut_point(points[i], shape, mode);
  }
}

void collect_extension_points(const EntityShape& shape, const EntityShape* boundaries, int edge_mode,
                              const Vector3& normal) {
  for (const EntityShape* b = boundaries; b; b = b->next) {
    Point3 points[2];
    int n = 0;
    const bool flat = shape_in_projection_plane(shape, normal) && shape_in_projection_plane(*b, normal);
    if (flat) n = intersect_shapes_2d(shape, *b, 1, edge_mode, normal, points);
    else n = intersect_in_space(shape, *b, 1, edge_mode, points);
    for (int i = 0; i < n; ++i)
      if (flat || !point_on_shape(points[i], shape)) add_cut_point(points[i], shape, kCutExtend);
  }
}

void free_cut_points() {
  CutPoint* p = g_cut_points.next;
  while (p) {
    CutPoint* next = p->next;
    delete p;
    p = next;
  }
  g_cut_points.next = nullptr;
  g_cut_point_count = 0;
}

void reset_edit_geometry_state() {
  free_cut_points();
  g_cut_points = CutPoint{};
  g_edit_point_tolerance_sq = 1e-20;
  g_cut_param_tolerance = 1e-10;
  g_cut_param_base = 0.0;
  g_cut_point_tag = 0;
  g_cut_pick_world = Point3{};
}
TR_REGISTER_STATE_RESET(reset_edit_geometry_state, kResetRankProgram)

}  // namespace tracery
