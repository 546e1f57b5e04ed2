#pragma once
// Geometry in the plane of an entity: plan distances and angles, points at an angle and
// distance, implicit lines a*x + b*y + c = 0, circles and general conics and their
// intersections, arcs given by a polyline bulge, and the nearest point of the current circle or
// arc as seen in the current view.
//
// The 2D helpers use x and y of the three-double points only. Several routines work on the arc
// loaded into the current-entity record (g_entity_centre, g_entity_radius, g_entity_start_angle,
// g_entity_end_angle; for a polyline segment g_entity_point1, g_entity_point2, g_entity_bulge)
// and leave their intersection points in g_intersection_points. Angles are in [0, 2*pi).
// Degenerate input gives the documented count or a defined point, never a fatal error.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// a*x + b*y + c = 0; not normalised.
struct ImplicitLine {
  double a;
  double b;
  double c;
};

// a*x^2 + b*x*y + c*y^2 + d*x + e*y + f = 0.
struct Conic {
  double a;
  double b;
  double c;
  double d;
  double e;
  double f;
};

// A circle in plan. The leading field belongs to the caller (object snap keeps its entity type
// word there); the routines here never read or write it.
struct CircleRecord {
  std::int32_t caller_word;
  double centre_x;
  double centre_y;
  double radius;
};

// A segment in plan, with the caller's leading field as above.
struct PlanSegmentRecord {
  std::int32_t caller_word;
  double x1;
  double y1;
  double x2;
  double y2;
};

// A segment of two 3D points, with the caller's leading field as above.
struct SegmentRecord {
  std::int32_t caller_word;
  Point3 start;
  Point3 end;
};

// The two result points of the intersection routines.
struct IntersectionPoints {
  double x1;
  double y1;
  double x2;
  double y2;
};

extern IntersectionPoints g_intersection_points;

// Set to 1 by object snap when it makes a bulged polyline segment current; arc_from_bulge clears
// each when it has computed that value, so each is computed once per segment.
extern std::int16_t g_bulge_centre_pending;
extern std::int16_t g_bulge_radius_pending;
extern std::int16_t g_bulge_angles_pending;

// Tolerances and factors by role.
inline constexpr double kLineTolerance = 1e-20;          // squared direction of a line
inline constexpr double kZTolerance = 1e-10;             // equal z; ellipse step; edge-on normal
inline constexpr double kImplicitParallelFactor = 1e-10; // intersect_implicit_lines
inline constexpr double kTolerantParallelFactor = 1e-8;  // intersect_lines_tolerant
inline constexpr double kNearZeroTolerance = 1e-10;      // is_near_zero
inline constexpr double kClosenessFactor = 1e10;         // nearly_equal
inline constexpr double kSegmentLengthFactor = 1e-10;    // segment_dominant_axis
inline constexpr double kInterpolateVerticalResult = 0.0;  // interpolate_linear, x1 == x0
inline constexpr double kConicCentredTangencyFactor = 1e-20;
inline constexpr double kConicRelativeTangencyFactor = 1e-10;
inline constexpr double kCircleTangencyFactor = 1e-10;
inline constexpr double kConcentricFactor = 1e-10;       // also the extent factor of segments
inline constexpr double kArcAngleTolerance = 1e-10;
inline constexpr int kEllipseIterationLimit = 10;

// ---- Distances and angles ----

double distance_squared_xy(double x1, double y1, double x2, double y2);
double distance_xy(double x1, double y1, double x2, double y2);
double planar_distance_squared(const Point3& a, const Point3& b);
double planar_distance(const Point3& a, const Point3& b);
double distance_squared_2d(const Point3& a, const Point3& b);
double distance_2d(const Point3& a, const Point3& b);
double distance_squared_3d(const Point3& a, const Point3& b);
// The angle of the direction from (x1, y1) to (x2, y2).
double angle_of_xy(double x1, double y1, double x2, double y2);
double angle_of(const Point3& a, const Point3& b);
// The angle of the point seen from g_entity_centre.
double angle_from_current_centre(double x, double y);
double angle_from_current_centre_point(const Point3& point);
// 1 when |x| is below kNearZeroTolerance.
int is_near_zero(double x);
// 1 when a == b, or when |(a + b) / (a - b)| exceeds kClosenessFactor.
int nearly_equal(double a, double b);
// y0 + (y1 - y0) * (x - x0) / (x1 - x0); kInterpolateVerticalResult when x1 == x0.
double interpolate_linear(double x0, double x1, double y0, double y1, double x);

// ---- Points ----

void polar_point_xy(double x, double y, double angle, double distance, double& out_x,
                    double& out_y);
// (base.x + d*cos, base.y + d*sin, 0); returns 0.
int polar_point(const Point3& base, double angle, double distance, Point3& out);
// The same with z taken from the base.
void polar_point_into(const Point3& base, double angle, double distance, Point3& out);
// The point of the current arc at the angle.
void current_arc_point_at(double angle, double& out_x, double& out_y);
void segment_from_points(const Point3& a, const Point3& b, SegmentRecord& out);
// The foot of the perpendicular from the point on the unbounded line through p1 and p2 in plan,
// with z along the line. A line vertical in plan gives (x1, y1, point.z). 0 when p1 and p2
// coincide, else 1.
int perpendicular_foot_on_line(const Point3& point, const Point3& p1, const Point3& p2,
                               Point3& out);
// The foot of the perpendicular in 3D.
void perpendicular_foot_3d(const Point3& point, const Point3& p1, const Point3& p2, Point3& out);

// ---- Lines, circles and conics ----

ImplicitLine& line_through_xy(double x1, double y1, double x2, double y2, ImplicitLine& out);
ImplicitLine& line_through_points(const Point3& a, const Point3& b, ImplicitLine& out);
// 0 when the points coincide in plan (out untouched), else 1.
int line_through_distinct_points(const Point3& a, const Point3& b, ImplicitLine& out);
// The line of points equidistant from p1 and p2; 0 when they coincide in plan (out untouched).
int perpendicular_bisector(const Point3& p1, const Point3& p2, ImplicitLine& out);
// |a*x + b*y + c| / sqrt(a^2 + b^2); a line without direction is reported and gives 0.
double distance_to_implicit_line(const Point3& point, const ImplicitLine& line);
// 1 with x and y of out set (z untouched); 0 when the lines are parallel.
int intersect_implicit_lines(const ImplicitLine& line1, const ImplicitLine& line2, Point3& out);
int intersect_lines_tolerant(const ImplicitLine& line1, const ImplicitLine& line2, double& x,
                             double& y);
// 1 with the circle through the three points in plan; 0 with out untouched when two coincide or
// the three are in a line.
int circle_through_3_points(const Point3& p1, const Point3& p2, const Point3& p3,
                            CircleRecord& out);
void circle_conic_xy(double cx, double cy, double radius, Conic& out);
void circle_conic(const Point3& centre, double radius, Conic& out);
// 0, 1 or 2 intersections, x and y of out[0] and out[1] set for each; a miss writes nothing.
int intersect_line_with_conic(const ImplicitLine& line, const Conic& conic, Point3 out[2]);
// intersect_line_with_conic with the points copied to g_intersection_points; the count.
int intersect_into_result_points(const Conic& conic, const ImplicitLine& line);
int intersect_line_with_circle(const ImplicitLine& line, const CircleRecord& circle);
// 0, 1 (touching) or 2; the points into g_intersection_points.
int intersect_two_circles(double x1, double y1, double r1, double x2, double y2, double r2);
int intersect_circle_records(const CircleRecord& circle1, const CircleRecord& circle2);
// The first result point becomes the mean of both.
void merge_intersection_points();
// Drops the result points whose angle from the centre is off the current arc; the new count.
int keep_points_on_current_arc(int count);
// 1 when the angle lies on the current arc (within kArcAngleTolerance).
int angle_within_current_arc(double angle);
// 1 when the point lies within the segment's extent along its longer axis.
int point_within_segment_extent(double x, double y, const PlanSegmentRecord& segment);
// The ends and the point's coordinate along the segment's longer axis; 0 when the segment is
// too short for its coordinates, else 1.
int segment_dominant_axis(const SegmentRecord& segment, double x, double y, double& low,
                          double& high, double& value);
// Fills the current arc from the current polyline segment: the centre when anything is wanted,
// the radius and the angles when wanted. 1, or 0 with nothing changed for a zero bulge (a
// straight segment has no arc).
int arc_from_bulge(int want_centre, int want_radius, int want_angles);

// One term of nearest_by_callback: the record's point is compared with the callback's point.
struct NearestTermRecord {
  std::int32_t caller_word;
  Point3 point;
};
// Given candidate i and term j, returns the term's point and sets *record; a null point (or
// record) abandons the candidate.
using NearestTermCallback = const Point3* (*)(int candidate, int term,
                                              const NearestTermRecord** record, void* context);
// The index of the candidate whose terms have the least sum of squared plan distances (ties
// keep the earlier), or -1 when none completes.
int nearest_by_callback(int count, int terms, NearestTermCallback callback, void* context);

// The point of the current circle or arc nearest to the point as seen along the current view
// direction. Every type word but a circle's counts as an arc (an arc, or a polyline segment
// loaded by arc_from_bulge). In and out are in the current normal frame; without a current
// viewport a plan view is taken, and reported.
void nearest_point_on_current_entity(const Point3& point, Point3& out);

void reset_plane_geometry_state();

}  // namespace tracery
