#pragma once
// Geometry shared by the line entity and the two unbounded-line entities: the closest point of a
// line or ray, the intersection of two linear objects (each a segment, a ray or an unbounded
// line), the same seen along a plane's normal, and the angular test of a point against an arc.
// A linear object is given by two points: a segment from A to B, a ray from A through B, or the
// line through A and B.
#include "store/status.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Kind codes of intersect_linear (first object, second object); any other value is line and line.
inline constexpr int kLinearSegmentSegment = 1;
inline constexpr int kLinearSegmentRay = 2;
inline constexpr int kLinearSegmentLine = 3;
inline constexpr int kLinearRaySegment = 4;
inline constexpr int kLinearRayRay = 5;
inline constexpr int kLinearRayLine = 6;
inline constexpr int kLinearLineSegment = 7;
inline constexpr int kLinearLineRay = 8;
inline constexpr int kLinearLineLine = 9;

// Per unit of the largest coordinate: how close a point must be to count as an end point or to
// lie inside a segment's box.
inline constexpr double kLinearRelativeFactor = 1e-8;
// The least dot product of (P - start) with the ray's direction that puts P on the ray.
inline constexpr double kRayDirectionThreshold = 0.0;
inline constexpr double kPlaneTolerance = 1e-10;
inline constexpr double kArcAngularTolerance = 1e-10;

// The closest point of the line (unbounded 1) or ray (0) from base along direction: base + t*u
// with t = (point - base) . u, u the unit direction; a ray gives base for negative t.
// StatusInvalidInput with out untouched for a zero direction.
Status closest_point_on_line(const Point3d& point, const Point3d& base, const Vector3d& direction,
                             Point3d& out, int unbounded);
// 1 when |(point - base) . normal| is below kPlaneTolerance.
int point_in_plane(const Point3d& point, const Point3d& base, const Vector3d& normal);
// 1 when the direction from the centre to the point, in the normal's frame, lies on the arc from
// start to end (counter-clockwise, through angle 0 when end <= start).
int point_within_arc(const Point3d& point, const Point3d& centre, const Vector3d& normal,
                     double start_angle, double end_angle);
// 1 with the intersection in out when the lines through (a, b) and (c, d) meet at a point on both
// objects as the kind says; 0 with out untouched otherwise.
int intersect_linear(Point3d& out, const Point3d& a, const Point3d& b, const Point3d& c,
                     const Point3d& d, int kind);
// As intersect_linear; when the objects do not meet in 3D, their apparent intersection seen
// along the plane's normal, placed on the first object.
int intersect_linear_projected(Point3d& out, const Point3d& a, const Point3d& b, const Point3d& c,
                               const Point3d& d, int kind, const Plane3d& plane);

}  // namespace tracery
