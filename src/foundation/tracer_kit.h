#pragma once
// The geometry kit of boundary tracing, hatching and the edge loops: a self-contained set of
// vector, 4x4 matrix, frame and 2D line, circle and arc helpers. Its conventions differ from the
// core's vector and matrix routines: results go to the last argument (which may be an input),
// vectors are normalised in place, matrices are plain 4x4 without a flag word, and the circle
// intersections work on circles centred at the origin and write 3D points. Lines and conics are
// the ImplicitLine and Conic records of the plane geometry helpers.
#include <cstdint>

#include "foundation/plane_geometry.h"
#include "foundation/vector3.h"

namespace tracery {

// 16 doubles, row-major. A point maps as out_i = row_i . (x, y, z) + row_i[3] for i = 0..2; the
// fourth row is (0, 0, 0, 1) for every matrix the kit builds.
struct Matrix4 {
  double m[4][4];
};

extern const Matrix4 g_identity_matrix4;

// Names a frame: a frame code (type 3: 0 world, 1 the current user coordinate system) or an
// extrusion direction (type 9: the arbitrary-axis frame of that direction). Other types and
// codes are refused by the frame routines.
inline constexpr std::int16_t kFrameByCode = 3;
inline constexpr std::int16_t kFrameByDirection = 9;
inline constexpr std::int16_t kFrameWorld = 0;
inline constexpr std::int16_t kFrameUser = 1;

struct FrameSelector {
  std::int16_t type;
  std::int16_t code;    // type 3
  Vector3 direction;    // type 9
};

FrameSelector frame_by_code(std::int16_t code);
FrameSelector frame_by_direction(const Vector3& direction);

// Tolerances of the kit.
// Dot and cross tests, angle wrap, zero vectors and radii.
inline constexpr double kTracerZeroTolerance = 1e-10;
// Relative: the test that a normal is +Z, and concentric circles.
inline constexpr double kTracerRelativeFactor = 1e-12;
// Relative to r^2: a line touching a circle.
inline constexpr double kTracerLineTangencyFactor = 1e-10;
// Relative to the first radius: two circles touching.
inline constexpr double kTracerCircleTangencyFactor = 1e-10;
// Relative: parallel implicit lines.
inline constexpr double kTracerParallelFactor = 1e-12;
// A length: a chord this close to the diameter makes a half circle.
inline constexpr double kTracerRadiusFactor = 1e-10;
// Relative: the tests of classify_2d_transform.
inline constexpr double kTracerTiltFactor = 1e-10;
// Below this magnitude of both x and y a normal takes world Y to build its frame.
inline constexpr double kTracerArbitraryAxisLimit = 1.0 / 64.0;

// ---- Vectors (out may be an input) -----------------------------------------------------

void vec3_scale_to(const Vector3& v, double s, Vector3& out);
void vec3_add_to(const Vector3& a, const Vector3& b, Vector3& out);
void vec3_sub_to(const Vector3& a, const Vector3& b, Vector3& out);
double vec3_dot(const Vector3& a, const Vector3& b);
void vec3_cross_to(const Vector3& a, const Vector3& b, Vector3& out);
double vec3_norm_squared(const Vector3& v);
double vec3_norm(const Vector3& v);
double vec3_distance(const Point3& a, const Point3& b);
// v = v / |v|. A vector whose |v|^2 is not above the zero tolerance is reported and left as it is.
void vec3_normalize_in_place(Vector3& v);
void vec3_abs(Vector3& v);
double dist2d_squared(const Point3& a, const Point3& b);
double cross2d(const Vector3& a, const Vector3& b);
// math_atan2(b.y - a.y, b.x - a.x), in (-pi, pi].
double vec3_angle_xy(const Point3& a, const Point3& b);
int sign3(double x);  // 1, 0 (for +0 and -0) or -1
// The angle in [0, 2*pi) from the edge vertex->a to the edge vertex->b, counter-clockwise when
// turn is non-zero, clockwise when it is 0.
double angle_between_edges(const Point3& vertex, const Point3& a, const Point3& b, int turn);

// ---- Matrices --------------------------------------------------------------------------

void matrix4_identity(Matrix4& m);
void matrix4_translation(const Point3& point, Matrix4& m);
// About axis 0 (x), 1 (y) or 2 (z), counter-clockwise seen from the axis tip. Another axis index
// is reported and gives the identity.
void matrix4_rotation(double angle, int axis, Matrix4& m);
void matrix4_scale(double sx, double sy, double sz, Matrix4& m);
// out = a . b (b applies first); out may be a or b.
void matrix4_multiply(const Matrix4& a, const Matrix4& b, Matrix4& out);
void apply_affine_3x4(const Matrix4& m, const Point3& point, Point3& out);
void apply_linear_3x3(const Matrix4& m, const Vector3& vector, Vector3& out);
// The entity frame of the normal to world (columns X, Y, N); the identity for a normal along +Z.
void matrix4_of_extrusion(const Vector3& normal, Matrix4& m);

// Converts a point (vector 0) or a vector (non-zero: no translation) between two frames.
// 0 with out set, -1 (out untouched) for an unsupported selector.
int convert_between_frames(const Point3& point, const FrameSelector& from, const FrameSelector& to,
                           int vector, Point3& out);
// The matrix taking coordinates of from to coordinates of to; 0, or -1 (m untouched).
int matrix4_between_frames(const FrameSelector& from, const FrameSelector& to, Matrix4& m);
int matrix4_between_frame_codes(std::int16_t from_code, std::int16_t to_code, Matrix4& m);
// From the user frame to the entity frame of the user Z axis; 0 or -1. The direction argument
// is not used: the user Z axis is always the reference.
int user_to_extrusion_matrix4(Matrix4& m, const Vector3* direction);

// Result bits of classify_2d_transform, for the tests asked for in the tests word (1, 2, 4).
inline constexpr int kTransformKeepsZ = 1;       // test 1: the z axis keeps its direction
inline constexpr int kTransformSimilar2d = 2;    // test 2: the XY part is a rotation, scaled
inline constexpr int kTransformMirrors = 4;      // test 4: the XY part mirrors
int classify_2d_transform(const Matrix4& m, int tests);

// ---- 2D lines, circles and arcs --------------------------------------------------------

// The line through a and b: (b.y - a.y, a.x - b.x, -(a.x*la + a.y*lb)). 0, or -1 (the line is
// still written, all zero in its a and b) when the points coincide in plan.
int implicit_line_of_points(const Point3& a, const Point3& b, ImplicitLine& out);
// 1 with the intersection (z 0), 0 when the lines are parallel (out untouched).
int intersect_line_pair(const ImplicitLine& l1, const ImplicitLine& l2, Point3& out);
// The intersection of the lines through (a1, a2) and (b1, b2): 1, or 0 when a pair coincides
// or the lines are parallel.
int intersect_segment_lines(const Point3& a1, const Point3& a2, const Point3& b1, const Point3& b2,
                            Point3& out);
// |a*x + b*y + c| / sqrt(a^2 + b^2). A zero line is reported and gives |c|.
double distance_point_to_line(const Point3& point, const ImplicitLine& line);
// The foot of the perpendicular (z 0); returns 0. A zero line is reported and gives (x, y, 0).
int foot_on_implicit_line(const Point3& point, const ImplicitLine& line, Point3& out);

// Classes of a point against a segment. tol is compared with squared plan distances.
inline constexpr int kSegmentInside = 1;
inline constexpr int kSegmentBeforeA = 2;  // outside, nearer a
inline constexpr int kSegmentAtA = 3;      // within tol of a
inline constexpr int kSegmentBeyondB = 4;  // outside, nearer b
inline constexpr int kSegmentAtB = 5;      // within tol of b
int classify_point_on_segment(const Point3& p, const Point3& a, const Point3& b, double tol);
// 1 when the point lies on the side of a->b that the sign gives (positive: right, negative:
// left), else as above.
int classify_point_side(const Point3& p, const Point3& a, const Point3& b, double sign, double tol);
// The foot on the segment when it falls inside, else the nearer end (a when a == b in plan).
void clamp_to_segment(const Point3& p, const Point3& a, const Point3& b, double tol, Point3& out);
// Plan distance from p to the segment.
double distance_to_segment(const Point3& p, const Point3& a, const Point3& b);

// (1, 0, 1, -2cx, -2cy, cx^2 + cy^2 - r^2); 0, or -1 (out untouched) when r^2 is not above the
// zero tolerance.
int circle_conic_at(const Point3& centre, double radius, Conic& out);
// The points where the line meets the circle of the radius about the origin: 0, 1 (touching)
// or 2, written as (x, y, 0) into out[0] and out[1]. Nothing is written for 0.
int intersect_line_with_origin_circle(const ImplicitLine& line, double radius, Point3 out[2]);
// The points where the circle of radius r1 about the origin meets the circle of radius r2 about
// (offset.x, offset.y): 0 (apart, nested or concentric), 1 (touching) or 2, written as
// (x, y, offset.z).
int intersect_origin_circles(double r1, const Point3& offset, double r2, Point3 out[2]);

// The arc of a polyline bulge from start to end: centre (z from start), radius and the start and
// end angles counter-clockwise (exchanged for a negative bulge). A zero bulge, which is no arc,
// gives the chord's midpoint, radius 0 and both angles 0.
void bulge_to_arc(const Point3& start, const Point3& end, double bulge, Point3& centre,
                  double& radius, double& start_angle, double& end_angle);
// The bulge of the arc of the radius from start to end, counter-clockwise for direction 1 and
// clockwise for 0, the minor arc when the reference point lies on the arc's centre side of the
// chord. A chord not shorter than the diameter gives a half circle (+-1). A direction other than
// 0 or 1 is reported and taken as 1; coincident ends give 0.
double bulge_from_radius(const Point3& start, const Point3& end, double radius,
                         const Point3& reference, int direction);
// The end points and the bulge of the arc of centre and radius from the start to the end angle
// (counter-clockwise). Equal angles are a full circle, which no single bulge describes: the
// points are both the start point, the bulge is 0 and the result -1. Otherwise 0.
int arc_points_and_bulge(const Point3& centre, double radius, double start_angle, double end_angle,
                         Point3& start, Point3& end, double& bulge);
// A full circle as two half arcs from the start angle: points[0] and points[1] are the ends of
// the first half, points[1] and points[0] of the second, each with bulge 1.
void full_circle_half_arcs(const Point3& centre, double radius, double start_angle, Point3 points[2]);

}  // namespace tracery
