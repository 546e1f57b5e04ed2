// Intersections of the curves collected by an object-snap search. True intersections are
// found in the normal frame: segments in space, circles and arcs in their plane (a tilted one,
// whose plane does not face the construction plane, in its own frame; two of crossing planes
// where the line the planes share meets both). Apparent intersections are those of the curves as
// the view shows them: in a plan view circles facing the plane show as circles, otherwise as
// ellipses (or, edge-on, as segments); the point offered lies on the first curve of the pair
// (segments before circles, circles before arcs).
#include <cmath>
#include <utility>

#include "bridge/geometry_bridge.h"
#include "display/view_frames.h"
#include "foundation/geometry_values.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/intersections.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "core/text_screen.h"
#include "entities/circle_entity.h"
#include "selection/object_snap.h"
#include "selection/snap_points.h"

namespace tracery {

namespace {

constexpr int kGroup = 245, kManyPairsId = 8;
constexpr int kManyPairs = 500;
constexpr double kParallel = 1e-12;

Point3 to_display(const Point3& normal) { return snap_display_point(normal); }

// The largest coordinate magnitude of a curve (the scale of its tolerances).
double curve_extent(const SnapCurve& c) {
  auto big = [](const Point3& p) { return math_max(math_fabs(p.x), math_max(math_fabs(p.y), math_fabs(p.z))); };
  if (c.kind == kSnapCurveSegment) return math_max(math_max(big(c.a), big(c.b)), point_distance(c.a, c.b));
  return math_max(big(c.centre), c.radius);
}

// Points of the line through (x1, y1)-(x2, y2) and the circle; the count.
int line_circle_xy(double x1, double y1, double x2, double y2, const Point3& centre, double radius, double tol,
                   double out[2][2]) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double l2 = dx * dx + dy * dy;
  if (l2 <= 0.0) return 0;
  const double t = ((centre.x - x1) * dx + (centre.y - y1) * dy) / l2;
  const double fx = x1 + t * dx, fy = y1 + t * dy;
  const double d = math_hypot(centre.x - fx, centre.y - fy);
  if (d > radius + tol) return 0;
  const double l = std::sqrt(l2);
  if (d >= radius - tol && math_fabs(d - radius) <= tol) {
    out[0][0] = fx;
    out[0][1] = fy;
    return 1;
  }
  const double h = std::sqrt(math_max(0.0, radius * radius - d * d));
  out[0][0] = fx + h * dx / l;
  out[0][1] = fy + h * dy / l;
  out[1][0] = fx - h * dx / l;
  out[1][1] = fy - h * dy / l;
  return 2;
}

// Points of two circles in the plane; the count.
int circle_circle_xy(const Point3& c1, double r1, const Point3& c2, double r2, double tol, double out[2][2]) {
  const double dx = c2.x - c1.x, dy = c2.y - c1.y;
  const double d = math_hypot(dx, dy);
  if (d <= tol) return 0;  // concentric (or the same circle): no point stands out
  if (d > r1 + r2 + tol || d < math_fabs(r1 - r2) - tol) return 0;
  const double a = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d);
  const double h2 = r1 * r1 - a * a;
  const double mx = c1.x + a * dx / d, my = c1.y + a * dy / d;
  if (h2 <= tol * tol) {
    out[0][0] = mx;
    out[0][1] = my;
    return 1;
  }
  const double h = std::sqrt(h2);
  out[0][0] = mx - h * dy / d;
  out[0][1] = my + h * dx / d;
  out[1][0] = mx + h * dy / d;
  out[1][1] = my - h * dx / d;
  return 2;
}

bool on_curve_arc(const SnapCurve& c, double x, double y) {
  if (c.kind != kSnapCurveArc || g_snap_extend_intersections) return true;
  return angle_on_arc(normalize_angle(math_atan2(y - c.centre.y, x - c.centre.x)), c.start_angle, c.end_angle) != 0;
}

// The parameter of (x, y) along the segment by its longer planar axis.
double segment_parameter(const Point3& a, const Point3& b, double x, double y) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (math_fabs(dx) >= math_fabs(dy)) return dx != 0.0 ? (x - a.x) / dx : 0.0;
  return (y - a.y) / dy;
}

bool within_segment(double t, double tol) { return g_snap_extend_intersections || (t >= -tol && t <= 1.0 + tol); }

// While set, the points offered are in this curve's own frame (see to_local) and are carried
// back to the normal frame first.
const SnapCurve* g_local_frame = nullptr;

// The point of the normal frame in the frame of a circle's or arc's plane: origin its centre,
// axes its own (for one facing the plane, those of the normal frame).
Point3 to_local(const SnapCurve& c, const Point3& p) {
  Vector3 d;
  vec_sub(d, p, c.centre);
  return {vec_dot(d, c.axis_x), vec_dot(d, c.axis_y), vec_dot(d, c.normal)};
}

Point3 from_local(const SnapCurve& c, const Point3& l) {
  return {c.centre.x + l.x * c.axis_x.x + l.y * c.axis_y.x + l.z * c.normal.x,
          c.centre.y + l.x * c.axis_x.y + l.y * c.axis_y.y + l.z * c.normal.y,
          c.centre.z + l.x * c.axis_x.z + l.y * c.axis_y.z + l.z * c.normal.z};
}

// The point of a circle or arc at its own angle.
Point3 curve_point(const SnapCurve& c, double angle) {
  if (!c.tilted) return {c.centre.x + c.radius * math_cos(angle), c.centre.y + c.radius * math_sin(angle), c.centre.z};
  return from_local(c, {c.radius * math_cos(angle), c.radius * math_sin(angle), 0.0});
}

// 1 when the angle (the curve's own) lies on the curve: always for circles and extended arcs.
bool angle_on_curve(const SnapCurve& c, double angle) {
  if (c.kind != kSnapCurveArc || g_snap_extend_intersections) return true;
  return angle_on_arc(normalize_angle(angle), c.start_angle, c.end_angle) != 0;
}

// 1 when the point (normal frame, on the curve's circle) lies on the curve.
bool point_on_curve(const SnapCurve& c, const Point3& p) {
  const Point3 l = to_local(c, p);
  return angle_on_curve(c, math_atan2(l.y, l.x));
}

void offer(uint32_t kind, const SnapCurve& p, const SnapCurve& q, const Point3& point) {
  record_snap_candidate(kind, p.id, 0, q.id, 0, g_local_frame ? from_local(*g_local_frame, point) : point);
}

// Segment with segment, in space.
void segments_true(const SnapCurve& p, const SnapCurve& q) {
  const Point3 points[4] = {p.a, p.b, q.a, q.b};
  Point3 met;
  if (intersect_lines_3d(points, g_snap_extend_intersections ? 0 : 1, met)) offer(kOsnapIntersection, p, q, met);
}

// Two segments as the view shows them; the point on p.
void segments_apparent(const SnapCurve& p, const SnapCurve& q, double tol) {
  const Point3 a = to_display(p.a), b = to_display(p.b), c = to_display(q.a), d = to_display(q.b);
  const double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - c.x, vy = d.y - c.y;
  const double det = ux * vy - uy * vx;
  const double scale = math_hypot(ux, uy) * math_hypot(vx, vy);
  if (scale == 0.0 || math_fabs(det) <= kParallel * scale) return;
  const double wx = c.x - a.x, wy = c.y - a.y;
  const double s = (wx * vy - wy * vx) / det, t = (wx * uy - wy * ux) / det;
  if (!within_segment(s, tol) || !within_segment(t, tol)) return;
  Point3 point;
  vec_combine(point, 1.0 - s, p.a, s, p.b);
  offer(kOsnapApparent, p, q, point);
}

// Segment with circle or arc (facing the construction plane), in space.
void segment_circle_true(const SnapCurve& p, const SnapCurve& q, double tol) {
  const double dz = p.b.z - p.a.z;
  const bool end_on = math_fabs(p.b.x - p.a.x) <= tol && math_fabs(p.b.y - p.a.y) <= tol;
  if (end_on) {
    // Upright on the circle's plane: where it stands on the outline.
    const double d = math_hypot(p.a.x - q.centre.x, p.a.y - q.centre.y);
    const double low = math_min(p.a.z, p.b.z) - tol, high = math_max(p.a.z, p.b.z) + tol;
    if (math_fabs(d - q.radius) <= tol && q.centre.z >= low && q.centre.z <= high && on_curve_arc(q, p.a.x, p.a.y))
      offer(kOsnapIntersection, p, q, {p.a.x, p.a.y, q.centre.z});
    return;
  }
  double hits[2][2];
  const int n = line_circle_xy(p.a.x, p.a.y, p.b.x, p.b.y, q.centre, q.radius, tol, hits);
  for (int k = n - 1; k >= 0; --k) {
    const double x = hits[k][0], y = hits[k][1];
    if (!on_curve_arc(q, x, y)) continue;
    const double t = segment_parameter(p.a, p.b, x, y);
    if (!within_segment(t, tol / math_max(1.0, point_distance(p.a, p.b)))) continue;
    const double z = p.a.z + t * dz;
    if (math_fabs(z - q.centre.z) > tol) continue;
    offer(kOsnapIntersection, p, q, {x, y, q.centre.z});
  }
}

void circles_true(const SnapCurve& p, const SnapCurve& q, double tol) {
  if (math_fabs(p.centre.z - q.centre.z) > tol) return;
  double hits[2][2];
  const int n = circle_circle_xy(p.centre, p.radius, q.centre, q.radius, tol, hits);
  for (int k = 0; k < n; ++k) {
    const double x = hits[k][0], y = hits[k][1];
    if (!on_curve_arc(p, x, y) || !on_curve_arc(q, x, y)) continue;
    offer(kOsnapIntersection, p, q, {x, y, p.centre.z});
  }
}

// 1 when the view looks along the normal frame's Z axis (circles show as circles).
int plan_view() {
  const ViewportRecord* vp = g_current_viewport;
  if (!vp) return 1;
  const Vector3 row = {vp->world_to_display.m[2][0], vp->world_to_display.m[2][1], vp->world_to_display.m[2][2]};
  Vector3 d;
  world_to_normal_vector(row, d);
  const double l = vec_length(d);
  return l > 0.0 && math_fabs(math_fabs(d.z) / l - 1.0) <= 1e-10 ? 1 : 0;
}

// In a plan view: a circle facing the plane shows as itself.
void segment_circle_apparent(const SnapCurve& p, const SnapCurve& q, double tol) {
  double hits[2][2];
  const int n = line_circle_xy(p.a.x, p.a.y, p.b.x, p.b.y, q.centre, q.radius, tol, hits);
  for (int k = n - 1; k >= 0; --k) {
    const double x = hits[k][0], y = hits[k][1];
    if (!on_curve_arc(q, x, y)) continue;
    const double t = segment_parameter(p.a, p.b, x, y);
    if (!within_segment(t, tol / math_max(1.0, point_distance(p.a, p.b)))) continue;
    offer(kOsnapApparent, p, q, {x, y, p.a.z + t * (p.b.z - p.a.z)});
  }
}

void circles_apparent(const SnapCurve& p, const SnapCurve& q, double tol) {
  double hits[2][2];
  const int n = circle_circle_xy(p.centre, p.radius, q.centre, q.radius, tol, hits);
  for (int k = 0; k < n; ++k) {
    const double x = hits[k][0], y = hits[k][1];
    if (!on_curve_arc(p, x, y) || !on_curve_arc(q, x, y)) continue;
    offer(kOsnapApparent, p, q, {x, y, p.centre.z});
  }
}

// Segment with a tilted circle or arc, in space: the segment is carried into the curve's frame,
// where the curve faces the plane.
void segment_tilted_circle_true(const SnapCurve& p, const SnapCurve& q, double tol) {
  SnapCurve local_p = p, local_q = q;
  local_p.a = to_local(q, p.a);
  local_p.b = to_local(q, p.b);
  local_q.centre = {0.0, 0.0, 0.0};
  local_q.tilted = 0;
  g_local_frame = &q;
  segment_circle_true(local_p, local_q, tol);
  g_local_frame = nullptr;
}

// Two circles or arcs of which one is tilted, in space.
void circles_tilted_true(const SnapCurve& p, const SnapCurve& q, double tol) {
  Vector3 d;
  vec_cross(d, p.normal, q.normal);
  const double l = vec_length(d);
  if (l <= kParallel * 1e2) {
    // Parallel planes: they meet only in one plane, where P's frame holds both.
    Vector3 between;
    vec_sub(between, q.centre, p.centre);
    if (math_fabs(vec_dot(between, p.normal)) > tol) return;
    const Point3 qc = to_local(p, q.centre);
    double hits[2][2];
    const int n = circle_circle_xy({0.0, 0.0, 0.0}, p.radius, qc, q.radius, tol, hits);
    for (int k = 0; k < n; ++k) {
      const Point3 x = from_local(p, {hits[k][0], hits[k][1], 0.0});
      if (point_on_curve(p, x) && point_on_curve(q, x)) offer(kOsnapIntersection, p, q, x);
    }
    return;
  }
  // The line the planes share: a point of it and its unit direction.
  const double hp = vec_dot(p.normal, p.centre), hq = vec_dot(q.normal, q.centre);
  Vector3 a, b, base, u;
  vec_cross(a, q.normal, d);
  vec_cross(b, d, p.normal);
  vec_combine(base, hp / (l * l), a, hq / (l * l), b);
  vec_scale(u, 1.0 / l, d);
  // Its points on P's circle, kept when they lie on Q's too.
  Vector3 w;
  vec_sub(w, base, p.centre);
  const double along = vec_dot(u, w);
  const double disc = along * along - (vec_dot(w, w) - p.radius * p.radius);
  if (disc < 0.0 && -disc > 2.0 * p.radius * tol) return;
  const double h = std::sqrt(math_max(0.0, disc));
  const int count = h <= tol ? 1 : 2;
  for (int k = 0; k < count; ++k) {
    const double t = -along + (k == 0 ? h : -h);
    Point3 x;
    vec_combine(x, 1.0, base, t, u);
    if (math_fabs(point_distance(x, q.centre) - q.radius) > tol) continue;
    if (point_on_curve(p, x) && point_on_curve(q, x)) offer(kOsnapIntersection, p, q, x);
  }
}

// A circle or arc as the view shows it: display centre and the display images of its radius
// along its two axes (x and y only). The view is parallel, so the image is exact.
struct ShownCircle {
  double c[2], u[2], v[2];
};

ShownCircle shown_circle(const SnapCurve& q) {
  const Point3 centre = to_display(q.centre);
  const Point3 along_x = to_display(curve_point(q, 0.0)), along_y = to_display(curve_point(q, kHalfPi));
  return {{centre.x, centre.y}, {along_x.x - centre.x, along_x.y - centre.y}, {along_y.x - centre.x, along_y.y - centre.y}};
}

// Segment with circle or arc as any view shows them: the circle's angles at which its image
// meets the line of the segment's image.
void segment_circle_shown(const SnapCurve& p, const SnapCurve& q, double tol) {
  const Point3 a = to_display(p.a), b = to_display(p.b);
  const ShownCircle e = shown_circle(q);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = math_hypot(dx, dy);
  if (length == 0.0) return;
  // alpha cos(t) + beta sin(t) + gamma = 0 along the normal of the segment's line.
  const double nx = -dy / length, ny = dx / length;
  const double alpha = nx * e.u[0] + ny * e.u[1], beta = nx * e.v[0] + ny * e.v[1];
  const double gamma = nx * (e.c[0] - a.x) + ny * (e.c[1] - a.y);
  const double r = math_hypot(alpha, beta);
  if (r <= kParallel * math_max(math_hypot(e.u[0], e.u[1]), math_hypot(e.v[0], e.v[1]))) return;  // edge-on along it
  double ratio = -gamma / r;
  if (math_fabs(ratio) > 1.0 + kSnapRelativeTolerance) return;
  ratio = math_max(-1.0, math_min(1.0, ratio));
  const double phi = math_atan2(beta, alpha), delta = std::acos(ratio);
  const int count = delta <= kSnapRelativeTolerance ? 1 : 2;
  for (int k = 0; k < count; ++k) {
    const double angle = k == 0 ? phi + delta : phi - delta;
    if (!angle_on_curve(q, angle)) continue;
    const double x = e.c[0] + math_cos(angle) * e.u[0] + math_sin(angle) * e.v[0];
    const double y = e.c[1] + math_cos(angle) * e.u[1] + math_sin(angle) * e.v[1];
    const double t = ((x - a.x) * dx + (y - a.y) * dy) / (length * length);
    if (!within_segment(t, tol / math_max(1.0, point_distance(p.a, p.b)))) continue;
    Point3 point;
    vec_combine(point, 1.0 - t, p.a, t, p.b);
    offer(kOsnapApparent, p, q, point);
  }
}

// Two circles or arcs as any view shows them. One image is taken as the unit circle of its own
// parameters (it must not be edge-on) and the other is carried into them; the point offered is
// P's.
void circles_shown(const SnapCurve& p, const SnapCurve& q) {
  const ShownCircle ep = shown_circle(p), eq = shown_circle(q);
  const double det_p = ep.u[0] * ep.v[1] - ep.u[1] * ep.v[0];
  const double det_q = eq.u[0] * eq.v[1] - eq.u[1] * eq.v[0];
  const double scale = math_max(math_hypot(ep.u[0], ep.u[1]), math_hypot(eq.u[0], eq.u[1]));
  const double flat = kParallel * 1e2 * scale * scale;
  if (math_fabs(det_q) <= flat && math_fabs(det_p) <= flat) return;  // both edge-on
  // The image kept whole (the unit circle) and the one walked by its angle.
  const bool walk_p = math_fabs(det_q) > flat;
  const ShownCircle& fixed = walk_p ? eq : ep;
  const ShownCircle& walked = walk_p ? ep : eq;
  const double det = walk_p ? det_q : det_p;
  auto into_fixed = [&](double x, double y, double out[2]) {
    out[0] = (fixed.v[1] * x - fixed.v[0] * y) / det;
    out[1] = (-fixed.u[1] * x + fixed.u[0] * y) / det;
  };
  double e0[2], e1[2], e2[2];
  into_fixed(walked.c[0] - fixed.c[0], walked.c[1] - fixed.c[1], e0);
  into_fixed(walked.u[0], walked.u[1], e1);
  into_fixed(walked.v[0], walked.v[1], e2);
  double angles[4];
  const int n = projected_circle_meets_circle(e0, e1, e2, 1.0, kSnapRelativeTolerance * 10.0, angles);
  for (int k = 0; k < n; ++k) {
    const double c = math_cos(angles[k]), s = math_sin(angles[k]);
    const double other = math_atan2(e0[1] + c * e1[1] + s * e2[1], e0[0] + c * e1[0] + s * e2[0]);
    const double angle_p = walk_p ? angles[k] : other, angle_q = walk_p ? other : angles[k];
    if (!angle_on_curve(p, angle_p) || !angle_on_curve(q, angle_q)) continue;
    offer(kOsnapApparent, p, q, curve_point(p, angle_p));
  }
}


// The edit commands' record of a collected curve, in the world: 0 for a kind it cannot give.
int geometry_record_of(const SnapCurve& c, GeometryRecord* out) {
  *out = GeometryRecord{};
  if (c.kind == kSnapCurveObject) {
    out->type = kSnapCurveObject;
    out->id = c.id;
    return 1;
  }
  if (c.kind == kSnapCurveSegment) {
    out->type = kSnapCurveSegment;
    normal_to_world_point(c.a, out->start);
    normal_to_world_point(c.b, out->end);
    return 1;
  }
  if ((c.kind == kSnapCurveCircle || c.kind == kSnapCurveArc) && !c.tilted) {
    // Facing the construction plane: its centre and angles are those of the normal frame, the
    // plane of the frame's normal.
    out->type = c.kind;
    out->centre = c.centre;
    out->radius = c.radius;
    out->start_angle = c.kind == kSnapCurveArc ? c.start_angle : 0.0;
    out->end_angle = c.kind == kSnapCurveArc ? c.end_angle : 2.0 * kPi;
    normal_to_world_vector(Vector3{0.0, 0.0, 1.0}, out->normal);
    return 1;
  }
  return 0;
}

// A pair with an entity of the object model alone: the entities meet each other through their
// own intersection query (true intersections in space, apparent ones on the view's plane), and
// every point found is offered.
void object_pair(const SnapCurve& p, const SnapCurve& q, bool apparent) {
  GeometryRecord a, b;
  if (!geometry_record_of(p, &a) || !geometry_record_of(q, &b)) return;
  Point3d* points = nullptr;
  Plane3d view_plane;
  const Plane3d* plane = nullptr;
  if (apparent) {
    Vector3 d = {0.0, 0.0, 1.0};
    if (const ViewportRecord* vp = g_current_viewport) {
      const Vector3 row = {vp->world_to_display.m[2][0], vp->world_to_display.m[2][1], vp->world_to_display.m[2][2]};
      if (vec_length_squared(row) > 0.0) d = row;
    }
    view_plane = Plane3d::fromPointNormal(Point3d(0.0, 0.0, 0.0), Vector3d(d.x, d.y, d.z));
    plane = &view_plane;
  }
  const int n = intersect_core_entities(a, b, 0, 0, plane, &points);
  for (int k = 0; k < n; ++k) {
    Point3 normal;
    world_to_normal_point(points[k].toPoint3(), normal);
    record_snap_candidate(apparent ? kOsnapApparent : kOsnapIntersection, p.id, 0, q.id, 0, normal);
  }
  delete[] points;
}

}  // namespace

void snap_intersections(uint32_t mode) {
  SnapSearchState* s = g_snap_state;
  if (!s || !(mode & kOsnapIntersectionBits)) return;
  const int n = s->curve_count;
  if (n < 2) return;
  const bool apparent = (mode & kOsnapApparent) != 0;
  if (n * (n - 1) / 2 >= kManyPairs && messages_shown()) print_message(lookup_message(kGroup, kManyPairsId), n * (n - 1) / 2);
  const int kept_thickness = s->has_thickness;
  const Vector3 kept_vector = s->thickness_vector;
  const ObjectId kept_entity = s->entity;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const SnapCurve* p = &s->curves[i];
      const SnapCurve* q = &s->curves[j];
      if (q->kind < p->kind) std::swap(p, q);
      // The pair shares the smaller thickness when both stand the same way up.
      s->has_thickness = 0;
      if (vec_equal(p->normal, q->normal) && p->thickness != 0.0 && q->thickness != 0.0 &&
          (p->thickness > 0.0) == (q->thickness > 0.0)) {
        const double t = p->thickness > 0.0 ? math_min(p->thickness, q->thickness) : math_max(p->thickness, q->thickness);
        vec_scale(s->thickness_vector, t, p->normal);
        s->has_thickness = 1;
      }
      s->entity = p->id;
      s->current_curve = *p;
      const double tol = math_max(curve_extent(*p), curve_extent(*q)) * kSnapRelativeTolerance;
      const bool p_line = p->kind == kSnapCurveSegment, q_line = q->kind == kSnapCurveSegment;
      const bool plan = apparent && plan_view();
      if (p->kind == kSnapCurveObject || q->kind == kSnapCurveObject) {
        object_pair(*p, *q, apparent);
      } else if (p_line && q_line) {
        apparent ? segments_apparent(*p, *q, tol) : segments_true(*p, *q);
      } else if (p_line) {
        if (apparent) (plan && !q->tilted) ? segment_circle_apparent(*p, *q, tol) : segment_circle_shown(*p, *q, tol);
        else q->tilted ? segment_tilted_circle_true(*p, *q, tol) : segment_circle_true(*p, *q, tol);
      } else if (apparent) {
        (plan && !p->tilted && !q->tilted) ? circles_apparent(*p, *q, tol) : circles_shown(*p, *q);
      } else {
        (p->tilted || q->tilted) ? circles_tilted_true(*p, *q, tol) : circles_true(*p, *q, tol);
      }
    }
  }
  s->has_thickness = kept_thickness;
  s->thickness_vector = kept_vector;
  s->entity = kept_entity;
}

}  // namespace tracery
