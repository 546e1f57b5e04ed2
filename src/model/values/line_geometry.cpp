/*
 * Finds closest points, tests points against planes and arcs, and intersects pairs of segments,
 * rays and lines, each given by two points. An intersection is computed for the two infinite lines
 * first and only then tested against the limits of each object, with one integer kind encoding
 * both shapes. The projected variant tries the plain intersection first, then repeats the work on
 * points projected to a plane and carries the hit back to the first object. Output points are
 * written only on success.
 */
#include "model/values/line_geometry.h"

#include <initializer_list>

#include "foundation/intersections.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/plane_geometry.h"

namespace tracery {

namespace {

enum class LinearKind { Segment, Ray, Line };

LinearKind first_kind(int kind) {
  // The range tests need the three constants that share a first shape to stay consecutive. A kind
  // outside both ranges counts as a line.
  if (kind >= kLinearSegmentSegment && kind <= kLinearSegmentLine) return LinearKind::Segment;
  if (kind >= kLinearRaySegment && kind <= kLinearRayLine) return LinearKind::Ray;
  return LinearKind::Line;
}

LinearKind second_kind(int kind) {
  switch (kind) {
    case kLinearSegmentSegment:
    case kLinearRaySegment:
    case kLinearLineSegment:
      return LinearKind::Segment;
    case kLinearSegmentRay:
    case kLinearRayRay:
    case kLinearLineRay:
      return LinearKind::Ray;
    default:
      return LinearKind::Line;
  }
}

// Gives the size of the input, from which on_both scales its tolerance.
double largest_coordinate(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d) {
  double largest = 0.0;
  for (const Point3d* p : {&a, &b, &c, &d}) {
    largest = math_max(largest, math_fabs(p->x));
    largest = math_max(largest, math_fabs(p->y));
    largest = math_max(largest, math_fabs(p->z));
  }
  return largest;
}

// Whether p lies on the object from start through end. at_start says p was found to be the
// start point itself, which a ray always contains.
bool lies_on(LinearKind kind, const Point3d& p, const Point3d& start, const Point3d& end,
             bool at_start, double tolerance) {
  // p is already on the infinite line, so a box test is enough for a segment and a direction test
  // for a ray. Near a ray's start the dot product is close to 0, which is why at_start decides
  // there.
  switch (kind) {
    case LinearKind::Segment:
      return point_in_box_tol(p.toPoint3(), start.toPoint3(), end.toPoint3(), tolerance) != 0;
    case LinearKind::Ray:
      return at_start || (p - start).dot(end - start) >= kRayDirectionThreshold;
    case LinearKind::Line:
      break;
  }
  return true;
}

// The kind tests on an intersection p of the lines through (a, b) and (c, d). p moves onto a or
// c when it is that close to them, so that an intersection at an end point counts as on the
// object despite rounding.
bool on_both(Point3d& p, const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
             int kind) {
  // Relative to the coordinates, so large models get a wider tolerance. With all four points at
  // the origin it is 0 and the strict comparisons below move nothing.
  const double tolerance = largest_coordinate(a, b, c, d) * kLinearRelativeFactor;
  bool at_a = false;
  bool at_c = false;
  if ((p - a).length() < tolerance) {
    p = a;
    at_a = true;
  }
  if ((p - c).length() < tolerance) {
    // When p is near both starts, a wins, but both flags are set so that each ray accepts it.
    if (!at_a) p = c;
    at_c = true;
  }
  return lies_on(first_kind(kind), p, a, b, at_a, tolerance) &&
         lies_on(second_kind(kind), p, c, d, at_c, tolerance);
}

bool intersect_lines_through(const Point3d& a, const Point3d& b, const Point3d& c,
                             const Point3d& d, Point3d& out) {
  const Point3 points[4] = {a.toPoint3(), b.toPoint3(), c.toPoint3(), d.toPoint3()};
  Point3 hit;
  if (!intersect_lines_3d(points, 0, hit)) return false;
  out = Point3d::fromPoint3(hit);
  return true;
}

}  // namespace

Status closest_point_on_line(const Point3d& point, const Point3d& base, const Vector3d& direction,
                             Point3d& out, int unbounded) {
  if (direction.isZeroLength()) return StatusInvalidInput;
  const Vector3d unit = direction.normal();
  // Signed distance along the unit direction. From base (0,0,0) along (2,0,0), the point (3,4,0)
  // gives t = 3 and (3,0,0); the point (-3,4,0) gives t = -3, which yields base unless unbounded.
  const double t = (point - base).dot(unit);
  if (!unbounded && t < 0.0) {
    out = base;
    return StatusOk;
  }
  out = base + unit.times(t);
  return StatusOk;
}

int point_in_plane(const Point3d& point, const Point3d& base, const Vector3d& normal) {
  // The product is a true distance only for a unit normal; a normal of length 2 halves the
  // distance accepted.
  return math_fabs((point - base).dot(normal)) < kPlaneTolerance ? 1 : 0;
}

int point_within_arc(const Point3d& point, const Point3d& centre, const Vector3d& normal,
                     double start_angle, double end_angle) {
  TransformMatrix to_frame;
  world_to_normal_frame_matrix(to_frame, normal.toVector3());
  Point3 p;
  Point3 c;
  transform_point(p, point.toPoint3(), to_frame, 1);
  transform_point(c, centre.toPoint3(), to_frame, 1);
  // The angle is compared directly, so the limits must be radians in this same frame and in the
  // range normalize_angle returns.
  const double angle = normalize_angle(math_atan2(p.y - c.y, p.x - c.x));
  const double t = kArcAngularTolerance;
  // An arc that passes through zero has its start above its end and needs only one bound to hold:
  // from 350 to 10 degrees, 355 meets the first, 5 the second and 180 neither. Equal limits accept
  // every angle.
  if (start_angle < end_angle) return (angle >= start_angle - t && angle <= end_angle + t) ? 1 : 0;
  return (angle >= start_angle - t || angle <= end_angle + t) ? 1 : 0;
}

int intersect_linear(Point3d& out, const Point3d& a, const Point3d& b, const Point3d& c,
                     const Point3d& d, int kind) {
  Point3d p;
  if (!intersect_lines_through(a, b, c, d, p)) return 0;
  if (!on_both(p, a, b, c, d, kind)) return 0;
  out = p;
  return 1;
}

int intersect_linear_projected(Point3d& out, const Point3d& a, const Point3d& b, const Point3d& c,
                               const Point3d& d, int kind, const Plane3d& plane) {
  if (intersect_linear(out, a, b, c, d, kind)) return 1;

  const Point3d pa = a.orthoProject(plane);
  const Point3d pb = b.orthoProject(plane);
  const Point3d pc = c.orthoProject(plane);
  const Point3d pd = d.orthoProject(plane);

  Point3d hit;
  if (!intersect_lines_through(pa, pb, pc, pd, hit)) {
    // The projected lines are coplanar; when the 3D test still finds nothing, meet them in the
    // plane's own frame.
    TransformMatrix to_frame;
    TransformMatrix from_frame;
    world_to_normal_frame_matrix(to_frame, plane.normal().toVector3());
    normal_frame_to_world_matrix(from_frame, plane.normal().toVector3());
    Point3 fa;
    Point3 fb;
    Point3 fc;
    Point3 fd;
    transform_point(fa, pa.toPoint3(), to_frame, 1);
    transform_point(fb, pb.toPoint3(), to_frame, 1);
    transform_point(fc, pc.toPoint3(), to_frame, 1);
    transform_point(fd, pd.toPoint3(), to_frame, 1);
    ImplicitLine first;
    ImplicitLine second;
    line_through_points(fa, fb, first);
    line_through_points(fc, fd, second);
    // The projected points share one z in this frame, so taking it from fa puts the 2D meeting
    // point back in the plane.
    Point3 meet{0.0, 0.0, fa.z};
    if (!intersect_lines_tolerant(first, second, meet.x, meet.y)) return 0;
    Point3 world;
    transform_point(world, meet, from_frame, 1);
    hit = Point3d::fromPoint3(world);
  }
  // The limits are tested on the projected points, since the hit lies in the plane and not on the
  // original objects.
  if (!on_both(hit, pa, pb, pc, pd, kind)) return 0;

  // Carry the apparent intersection back onto the first object: the same fraction of its
  // direction as along the projected direction.
  const Vector3d along = b - a;
  const Vector3d projected = pb - pa;
  // A first object perpendicular to the plane projects to a point and has no direction to follow,
  // so its start is the answer.
  if (along.isZeroLength() || projected.isZeroLength()) {
    out = a;
    return 1;
  }
  const Vector3d u = along.normal();
  const Vector3d u_projected = projected.normal();
  // Dividing by the cosine between the directions turns projected length into true length. For a =
  // (0,0,0), b = (1,0,1) on the plane z = 0, a hit at (0.5,0,0) gives 0.5 / 0.707 = 0.707 along u,
  // which is (0.5,0,0.5).
  out = a + u.times((hit - pa).dot(u_projected) / u.dot(u_projected));
  return 1;
}

}  // namespace tracery
