// Intersections of the curves collected by an object-snap search. True intersections are
// found in the normal frame: segments in space, and circles and arcs in their plane (which faces
// the construction plane, or they would not have been collected). Apparent intersections are
// those of the curves as the view shows them; the point offered lies on the first curve of the
// pair (segments before circles, circles before arcs).
//
// Provisional: apparent intersections with circles and arcs are found only in views that look
// along the normal of the coordinate system (a plan view), where the circle shows as a circle.
#include <cmath>
#include <utility>

#include "display/view_frames.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/intersections.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "core/text_screen.h"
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

void offer(uint32_t kind, const SnapCurve& p, const SnapCurve& q, const Point3& point) {
  record_snap_candidate(kind, p.id, 0, q.id, 0, point);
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

void segment_circle_apparent(const SnapCurve& p, const SnapCurve& q, double tol) {
  if (!plan_view()) return;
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
  if (!plan_view()) return;
  double hits[2][2];
  const int n = circle_circle_xy(p.centre, p.radius, q.centre, q.radius, tol, hits);
  for (int k = 0; k < n; ++k) {
    const double x = hits[k][0], y = hits[k][1];
    if (!on_curve_arc(p, x, y) || !on_curve_arc(q, x, y)) continue;
    offer(kOsnapApparent, p, q, {x, y, p.centre.z});
  }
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
      if (p_line && q_line) apparent ? segments_apparent(*p, *q, tol) : segments_true(*p, *q);
      else if (p_line) apparent ? segment_circle_apparent(*p, *q, tol) : segment_circle_true(*p, *q, tol);
      else apparent ? circles_apparent(*p, *q, tol) : circles_true(*p, *q, tol);
    }
  }
  s->has_thickness = kept_thickness;
  s->thickness_vector = kept_vector;
  s->entity = kept_entity;
}

}  // namespace tracery
