/*
 * Computes plane intersections, nearest points, arc data and frame changes from small vector and
 * matrix helpers. The intersection, nearest-point and segment routines pass through the implicit
 * line a*x + b*y + c = 0 and work in XY, while the arc routines turn a start, an end and a bulge
 * into centre, radius and angles or back. Frame changes go from the source frame to world and from
 * world to the target, and the matrix form is built by sending an origin and three axes down that
 * same path. The code keeps no changing state of its own, but conversions with the user frame read
 * the core's shared frame matrices, so their result depends on what those hold at the time of the
 * call.
 */
#include "foundation/tracer_kit.h"

#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/plane_geometry.h"

namespace tracery {

// The builders start from this constant and overwrite only the cells they need, which is how the
// fourth row stays (0, 0, 0, 1).
const Matrix4 g_identity_matrix4 = {{{1.0, 0.0, 0.0, 0.0},
                                     {0.0, 1.0, 0.0, 0.0},
                                     {0.0, 0.0, 1.0, 0.0},
                                     {0.0, 0.0, 0.0, 1.0}}};

FrameSelector frame_by_code(std::int16_t code) {
  return FrameSelector{kFrameByCode, code, Vector3{0.0, 0.0, 0.0}};
}

// The direction may have any non-zero length here; it is brought to unit length when a conversion
// uses it.
FrameSelector frame_by_direction(const Vector3& direction) {
  return FrameSelector{kFrameByDirection, 0, direction};
}

// ---- Vectors -----------------------------------------------------------------------------

void vec3_scale_to(const Vector3& v, double s, Vector3& out) {
  // The whole result is built before it is assigned, which is what lets out be the same variable
  // as v. The sum, difference and cross product below rely on the same order.
  out = Vector3{s * v.x, s * v.y, s * v.z};
}

void vec3_add_to(const Vector3& a, const Vector3& b, Vector3& out) {
  out = Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

void vec3_sub_to(const Vector3& a, const Vector3& b, Vector3& out) {
  out = Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

double vec3_dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void vec3_cross_to(const Vector3& a, const Vector3& b, Vector3& out) {
  out = Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double vec3_norm_squared(const Vector3& v) { return vec3_dot(v, v); }
double vec3_norm(const Vector3& v) { return math_sqrt(vec3_norm_squared(v)); }

double vec3_distance(const Point3& a, const Point3& b) {
  Vector3 d;
  vec3_sub_to(a, b, d);
  return vec3_norm(d);
}

// The tolerance is compared with the squared length q, so 1e-10 corresponds to a length of 1e-5.
void vec3_normalize_in_place(Vector3& v) {
  const double q = vec3_norm_squared(v);
  TR_ASSERT(q > kTracerZeroTolerance);
  // Below the tolerance the direction means nothing; dividing by zero would only add NaNs.
  if (q == 0.0) return;
  vec3_scale_to(v, 1.0 / math_sqrt(q), v);
}

void vec3_abs(Vector3& v) {
  v.x = math_fabs(v.x);
  v.y = math_fabs(v.y);
  v.z = math_fabs(v.z);
}

// Left squared so that callers can compare it with a squared tolerance without taking a root; z is
// ignored.
double dist2d_squared(const Point3& a, const Point3& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The z component of the cross product: positive when b lies counter-clockwise of a. For (1, 0)
// and (0, 1) it is 1.
double cross2d(const Vector3& a, const Vector3& b) { return a.x * b.y - a.y * b.x; }

double vec3_angle_xy(const Point3& a, const Point3& b) {
  return math_atan2(b.y - a.y, b.x - a.x);
}

int sign3(double x) { return x > 0.0 ? 1 : x < 0.0 ? -1 : 0; }

// The arc cosine gives only the unsigned angle in [0, pi]; the sign of the cross product then
// decides whether that is the angle in the wanted turning direction or the rest of the full
// circle. For edges along +x and +y it is pi/2 with turn 1 and 2*pi - pi/2 = 3*pi/2 with turn 0.
double angle_between_edges(const Point3& vertex, const Point3& a, const Point3& b, int turn) {
  Vector3 u;
  Vector3 w;
  vec3_sub_to(a, vertex, u);
  vec3_sub_to(b, vertex, w);
  vec3_normalize_in_place(u);
  vec3_normalize_in_place(w);
  const double k = cross2d(u, w);
  double d = vec3_dot(u, w);
  // Rounding can push the dot product of two unit vectors slightly past 1, where the arc cosine
  // has no value.
  if (math_fabs(d) >= 1.0) d = sign3(d);
  const double t = math_acos(d);
  const double s = turn ? 1.0 : -1.0;
  if (s * k >= kTracerZeroTolerance) return t;
  // The other way round; two edges in the same direction make no turn at all.
  if (t < kTracerZeroTolerance) return 0.0;
  // Opposite edges also arrive here, since their cross product is 0: t is pi and so is the result.
  return kTwoPi - t;
}

// ---- Matrices ----------------------------------------------------------------------------

void matrix4_identity(Matrix4& m) { m = g_identity_matrix4; }

void matrix4_translation(const Point3& point, Matrix4& m) {
  m = g_identity_matrix4;
  m.m[0][3] = point.x;
  m.m[1][3] = point.y;
  m.m[2][3] = point.z;
}

void matrix4_rotation(double angle, int axis, Matrix4& m) {
  m = g_identity_matrix4;
  TR_ASSERT(axis >= 0 && axis <= 2);
  if (axis < 0 || axis > 2) return;
  // The two indices follow the axis cyclically, so one pair of sine assignments serves all three
  // axes. For axis 2, e is 1 and f is 0, which puts s at [1][0] and -s at [0][1].
  const int e = (axis + 2) % 3;
  const int f = (axis + 1) % 3;
  const double c = math_cos(angle);
  const double s = math_sin(angle);
  m.m[e][e] = c;
  m.m[f][f] = c;
  m.m[e][f] = s;
  m.m[f][e] = -s;
}

void matrix4_scale(double sx, double sy, double sz, Matrix4& m) {
  m = g_identity_matrix4;
  m.m[0][0] = sx;
  m.m[1][1] = sy;
  m.m[2][2] = sz;
}

void matrix4_multiply(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  // Collected in a local, because writing straight into out would destroy factors still needed
  // when out is a or b.
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  out = r;
}

// Treats the point as having a fourth coordinate of 1, so column 3 is added as the translation;
// the fourth row is not read.
void apply_affine_3x4(const Matrix4& m, const Point3& point, Point3& out) {
  // The copy keeps the old coordinates for the later rows when out is the same variable as point.
  const Point3 p = point;
  for (int i = 0; i < 3; ++i) {
    const double v = m.m[i][0] * p.x + m.m[i][1] * p.y + m.m[i][2] * p.z + m.m[i][3];
    if (i == 0) out.x = v;
    if (i == 1) out.y = v;
    if (i == 2) out.z = v;
  }
}

// For directions: the translation column is left out.
void apply_linear_3x3(const Matrix4& m, const Vector3& vector, Vector3& out) {
  const Vector3 v = vector;
  out.x = m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z;
  out.y = m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z;
  out.z = m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z;
}

// Builds a right-handed set of axes around the normal with two cross products. For (0, 0, -1) the
// reference is world Y, which gives X = (-1, 0, 0), Y = (0, 1, 0) and the normal itself as the
// third column.
void matrix4_of_extrusion(const Vector3& normal, Matrix4& m) {
  if (normal.z > 0.0 && normal.z * kTracerRelativeFactor > math_fabs(normal.x) + math_fabs(normal.y)) {
    m = g_identity_matrix4;
    return;
  }
  Vector3 n = normal;
  vec3_normalize_in_place(n);
  // A normal close to the Z axis is nearly parallel to world Z, and their cross product would be
  // too short to give a dependable X axis, so world Y takes its place there.
  const Vector3 reference =
      math_fabs(n.x) < kTracerArbitraryAxisLimit && math_fabs(n.y) < kTracerArbitraryAxisLimit
          ? Vector3{0.0, 1.0, 0.0}
          : Vector3{0.0, 0.0, 1.0};
  Vector3 x_axis;
  Vector3 y_axis;
  vec3_cross_to(reference, n, x_axis);
  vec3_normalize_in_place(x_axis);
  vec3_cross_to(n, x_axis, y_axis);
  vec3_normalize_in_place(y_axis);
  const Vector3 columns[3] = {x_axis, y_axis, n};
  m = g_identity_matrix4;
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] = columns[c].x;
    m.m[1][c] = columns[c].y;
    m.m[2][c] = columns[c].z;
  }
}

namespace {

// The arbitrary-axis frame matrices of the core want a unit normal.
bool unit_direction(const Vector3& direction, Vector3& out) {
  out = direction;
  return vec_normalize(out, out) == 0;
}

// Into world coordinates from the frame; false for an unsupported selector.
bool frame_to_world(const FrameSelector& from, int is_point, Point3& p) {
  if (from.type == kFrameByCode) {
    if (from.code == kFrameWorld) return true;
    if (from.code != kFrameUser) return false;
    // The user frame is reached through an intermediate frame, so the two steps must run in this
    // order; world_to_frame takes the opposite two steps in reverse.
    transform_point(p, p, g_user_to_normal, is_point);
    transform_point(p, p, g_normal_to_world, is_point);
    return true;
  }
  if (from.type == kFrameByDirection) {
    Vector3 n;
    if (!unit_direction(from.direction, n)) return false;
    TransformMatrix m;
    normal_frame_to_world_matrix(m, n);
    transform_point(p, p, m, is_point);
    return true;
  }
  return false;
}

// The counterpart of frame_to_world: p holds world coordinates on entry and is replaced by those
// of the target frame.
bool world_to_frame(const FrameSelector& to, int is_point, Point3& p) {
  if (to.type == kFrameByCode) {
    if (to.code == kFrameWorld) return true;
    if (to.code != kFrameUser) return false;
    transform_point(p, p, g_world_to_normal, is_point);
    transform_point(p, p, g_normal_to_user, is_point);
    return true;
  }
  if (to.type == kFrameByDirection) {
    Vector3 n;
    if (!unit_direction(to.direction, n)) return false;
    TransformMatrix m;
    world_to_normal_frame_matrix(m, n);
    transform_point(p, p, m, is_point);
    return true;
  }
  return false;
}

// Must accept no type or code that the two conversions above refuse. The length test keeps out a
// zero direction, which has no frame.
bool selector_supported(const FrameSelector& s) {
  if (s.type == kFrameByCode) return s.code == kFrameWorld || s.code == kFrameUser;
  if (s.type == kFrameByDirection) return vec3_norm_squared(s.direction) > 0.0;
  return false;
}

}  // namespace

int convert_between_frames(const Point3& point, const FrameSelector& from, const FrameSelector& to,
                           int vector, Point3& out) {
  // Both selectors are checked first so that a refused conversion leaves out alone.
  if (!selector_supported(from) || !selector_supported(to)) return -1;
  const int is_point = vector ? 0 : 1;
  // Both halves work on this copy, so out is written only after both have succeeded and may be the
  // same variable as point.
  Point3 p = point;
  if (!frame_to_world(from, is_point, p)) return -1;
  if (!world_to_frame(to, is_point, p)) return -1;
  out = p;
  return 0;
}

// Uses target = R * (p - o), where o is the origin of the target frame seen from the source frame
// and the columns of R are the source axes seen from the target. If the axes are parallel and o is
// (5, 0, 0), the source point (5, 0, 0) maps to (0, 0, 0).
int matrix4_between_frames(const FrameSelector& from, const FrameSelector& to, Matrix4& m) {
  Point3 origin;
  // The selectors are exchanged on purpose: this call goes from the target frame back to the
  // source.
  const int rc = convert_between_frames(g_zero_point, to, from, 0, origin);
  if (rc != 0) return rc;
  Matrix4 translate;
  matrix4_translation(Point3{-origin.x, -origin.y, -origin.z}, translate);
  Matrix4 rotate = g_identity_matrix4;
  static const Vector3 kAxes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  for (int c = 0; c < 3; ++c) {
    Vector3 axis;
    // Converted as vectors, so the offset between the frames does not get into the rotation
    // columns.
    if (convert_between_frames(kAxes[c], from, to, 1, axis) != 0) return -1;
    rotate.m[0][c] = axis.x;
    rotate.m[1][c] = axis.y;
    rotate.m[2][c] = axis.z;
  }
  // The right factor applies first, so the origin is subtracted before the axes are turned.
  matrix4_multiply(rotate, translate, m);
  return 0;
}

int matrix4_between_frame_codes(std::int16_t from_code, std::int16_t to_code, Matrix4& m) {
  return matrix4_between_frames(frame_by_code(from_code), frame_by_code(to_code), m);
}

int user_to_extrusion_matrix4(Matrix4& m, const Vector3* /*direction*/) {
  static const Vector3 kUserZ = {0.0, 0.0, 1.0};
  Vector3 world_z;
  const FrameSelector user = frame_by_code(kFrameUser);
  // An extrusion direction is given in world coordinates, so the user Z axis is taken to world
  // before it names the target frame.
  if (convert_between_frames(kUserZ, user, frame_by_code(kFrameWorld), 1, world_z) != 0) return -1;
  return matrix4_between_frames(user, frame_by_direction(world_z), m);
}

// Bits of tests that were not asked for stay 0, so a clear bit means "no" only when its test was
// requested.
int classify_2d_transform(const Matrix4& m, int tests) {
  int result = 0;
  const auto& e = m.m;
  if ((tests & 1) &&
      math_fabs(e[2][2]) * kTracerTiltFactor > math_fabs(e[0][2]) + math_fabs(e[1][2]))
    result |= kTransformKeepsZ;
  const double det = e[0][0] * e[1][1] - e[1][0] * e[0][1];
  // A scaled rotation has perpendicular rows of equal length whose square equals the determinant.
  // A quarter turn scaled by 2 has rows (0, -2) and (2, 0): dot product 0, both squares 4,
  // determinant 4. Scales of 2 and 3 give squares 4 and 9 and fail. The determinant is taken
  // without sign, so a mirrored similarity passes too and only test 4 tells it apart.
  if (tests & 2) {
    const double s = (math_fabs(e[0][0]) + math_fabs(e[1][1]) + math_fabs(e[1][0]) + math_fabs(e[0][1])) *
                     kTracerTiltFactor / 4.0;
    const double r0 = e[0][0] * e[0][0] + e[0][1] * e[0][1];
    const double r1 = e[1][0] * e[1][0] + e[1][1] * e[1][1];
    if (math_fabs(e[0][0] * e[1][0] + e[1][1] * e[0][1]) < s && math_fabs(r0 - r1) < s &&
        math_fabs(r1 - math_fabs(det)) < s)
      result |= kTransformSimilar2d;
  }
  if ((tests & 4) && det < 0.0) result |= kTransformMirrors;
  return result;
}

// ---- 2D lines ----------------------------------------------------------------------------

int implicit_line_of_points(const Point3& a, const Point3& b, ImplicitLine& out) {
  const double la = b.y - a.y;
  const double lb = a.x - b.x;
  out = ImplicitLine{la, lb, -(a.x * la + a.y * lb)};
  return la == 0.0 && lb == 0.0 ? -1 : 0;
}

// Cramer's rule for the two line equations. The lines x = 1, as (1, 0, -1), and y = 2, as (0, 1,
// -2), have determinant 1 and meet at (1, 2).
int intersect_line_pair(const ImplicitLine& l1, const ImplicitLine& l2, Point3& out) {
  const double det = l1.a * l2.b - l1.b * l2.a;
  // Tested on its own because a line with a and b both zero makes both sides of the relative test
  // 0, and the strict comparison would let the division go ahead.
  if (det == 0.0) return 0;
  // Determinant and dot product both grow with the lengths of the unscaled coefficients, so their
  // ratio depends only on the angle between the lines.
  if (math_fabs(det) < math_fabs(l1.a * l2.a + l1.b * l2.b) * kTracerParallelFactor) return 0;
  out = Point3{(l1.b * l2.c - l2.b * l1.c) / det, (l1.c * l2.a - l1.a * l2.c) / det, 0.0};
  return 1;
}

// The lines are taken as endless, so the intersection may lie outside both pairs of points.
int intersect_segment_lines(const Point3& a1, const Point3& a2, const Point3& b1, const Point3& b2,
                            Point3& out) {
  ImplicitLine la;
  ImplicitLine lb;
  if (implicit_line_of_points(a1, a2, la) != 0) return 0;
  if (implicit_line_of_points(b1, b2, lb) != 0) return 0;
  return intersect_line_pair(la, lb, out);
}

double distance_point_to_line(const Point3& point, const ImplicitLine& line) {
  const double q = line.a * line.a + line.b * line.b;
  TR_ASSERT(q > 0.0);
  const double value = math_fabs(line.a * point.x + line.b * point.y + line.c);
  return q > 0.0 ? value / math_sqrt(q) : value;
}

int foot_on_implicit_line(const Point3& point, const ImplicitLine& line, Point3& out) {
  const double a = line.a;
  const double b = line.b;
  const double c = line.c;
  const double d = a * a + b * b;
  TR_ASSERT(d != 0.0);
  if (d == 0.0) {
    out = Point3{point.x, point.y, 0.0};
    return 0;
  }
  const double x = point.x;
  const double y = point.y;
  // Dividing by a^2 + b^2 cancels the scale of the coefficients. For the line (0, -2, 2) and the
  // point (5, 7), d is 4 and the foot is (5, 1).
  out = Point3{(x * b * b - y * a * b - a * c) / d, (y * a * a - a * b * x - b * c) / d, 0.0};
  return 0;
}

namespace {

// The end classes shared by the segment and side tests: 2 or 4 by the nearer end, plus 1 within
// tol of it; 0 when the caller's own test decides.
int end_class(const Point3& p, const Point3& a, const Point3& b, double tol, int& k) {
  const double da = dist2d_squared(p, a);
  const double db = dist2d_squared(p, b);
  // k is set even when 0 is returned, since the callers fall back on it. A point equally far from
  // both ends counts as nearer b.
  k = db > da ? kSegmentBeforeA : kSegmentBeyondB;
  if (da < tol || db < tol) return k + 1;
  return 0;
}

}  // namespace

// The vectors from p to the two ends point opposite ways when p lies between them, which makes
// their dot product negative. With a = (0, 0) and b = (10, 0), p = (4, 0) gives -24 and is inside,
// while (12, 0) gives 24 and is class 4. The test looks only along the segment, so p is expected
// to be on its line, as the foot in clamp_to_segment is.
int classify_point_on_segment(const Point3& p, const Point3& a, const Point3& b, double tol) {
  int k;
  if (const int at_end = end_class(p, a, b, tol, k)) return at_end;
  const double dot = (a.x - p.x) * (b.x - p.x) + (a.y - p.y) * (b.y - p.y);
  return dot >= kTracerZeroTolerance ? k : kSegmentInside;
}

int classify_point_side(const Point3& p, const Point3& a, const Point3& b, double sign, double tol) {
  int k;
  if (const int at_end = end_class(p, a, b, tol, k)) return at_end;
  const Vector3 pa = {p.x - a.x, p.y - a.y, 0.0};
  const Vector3 ba = {b.x - a.x, b.y - a.y, 0.0};
  // With a = (0, 0), b = (10, 0) and p = (5, -1) the product is 10, the right side. A point on the
  // line itself gives 0 and falls back to the nearer end.
  return cross2d(pa, ba) * sign >= kTracerZeroTolerance ? kSegmentInside : k;
}

void clamp_to_segment(const Point3& p, const Point3& a, const Point3& b, double tol, Point3& out) {
  ImplicitLine line;
  if (implicit_line_of_points(a, b, line) != 0) {
    out = a;
    return;
  }
  Point3 foot;
  foot_on_implicit_line(p, line, foot);
  const int k = classify_point_on_segment(foot, a, b, tol);
  // Classes 4 and 5 carry bit 4 and classes 2 and 3 carry bit 2, so a foot within tol of an end is
  // also moved exactly onto it. An end keeps its own z, while a foot has z 0.
  if (k & 4) {
    out = b;
  } else if (k & 2) {
    out = a;
  } else {
    out = foot;
  }
}

double distance_to_segment(const Point3& p, const Point3& a, const Point3& b) {
  Point3 nearest;
  // The tolerance is a squared distance: 1e-24 stands for a length of 1e-12.
  clamp_to_segment(p, a, b, 1e-24, nearest);
  return math_sqrt(dist2d_squared(p, nearest));
}

// ---- Circles -----------------------------------------------------------------------------

int circle_conic_at(const Point3& centre, double radius, Conic& out) {
  const double r2 = radius * radius;
  // Compared with the squared radius, so a radius of 1e-5 or less is refused.
  if (r2 <= kTracerZeroTolerance) return -1;
  out = Conic{1.0, 0.0, 1.0, -2.0 * centre.x, -2.0 * centre.y,
              centre.x * centre.x + centre.y * centre.y - r2};
  return 0;
}

// Puts the line into x^2 + y^2 = r^2 and solves the quadratic alpha*t^2 + beta*t + gamma = 0. For
// y = 3, as (0, 1, -3), and radius 5, t is x, gamma is 9 - 25 = -16 and delta 64; the roots -4 and
// 4 give (-4, 3) and (4, 3).
int intersect_line_with_origin_circle(const ImplicitLine& line, double radius, Point3 out[2]) {
  const double a = line.a;
  const double b = line.b;
  const double c = line.c;
  if (a == 0.0 && b == 0.0) return 0;
  const double f = -radius * radius;
  // Eliminate the coordinate with the larger coefficient: t is y when x is eliminated.
  const bool solve_y = math_fabs(a) > math_fabs(b);
  // p is the larger coefficient, so it cannot be zero after the check above and |q / p| stays at
  // most 1.
  const double p = solve_y ? a : b;  // eliminated coefficient
  const double q = solve_y ? b : a;
  const double alpha = q * q / (p * p) + 1.0;
  const double beta = 2.0 * q * c / (p * p);
  const double gamma = c * c / (p * p) + f;
  const double delta = beta * beta - 4.0 * alpha * gamma;
  double roots[2];
  int count;
  // Must come before the sign test: rounding can leave a touching line with a slightly negative
  // delta, which would otherwise count as a miss.
  if (math_fabs(delta) < math_fabs(f) * kTracerLineTangencyFactor) {
    roots[0] = -beta / (2.0 * alpha);
    count = 1;
  } else if (delta < 0.0) {
    return 0;
  } else {
    double s = math_sqrt(delta);
    // Giving s the sign of beta makes beta + s a sum of like signs, so no digits cancel. The other
    // root follows from the product of the roots, gamma / alpha.
    if (beta < 0.0) s = -s;
    const double h = -(beta + s) / 2.0;
    if (h == 0.0) {
      roots[0] = roots[1] = -beta / (2.0 * alpha);
    } else {
      roots[0] = h / alpha;
      roots[1] = gamma / h;
    }
    count = 2;
  }
  for (int i = 0; i < count; ++i) {
    const double t = roots[i];
    const double other = -(q * t + c) / p;
    out[i] = solve_y ? Point3{other, t, 0.0} : Point3{t, other, 0.0};
  }
  return count;
}

// Subtracting the two circle equations leaves the straight line x = w + n*y, which is put back
// into the first circle. For radii 5 and 5 and offset (6, 0), w is 3, n is 0 and delta 64, giving
// (3, 4) and (3, -4).
int intersect_origin_circles(double r1, const Point3& offset, double r2, Point3 out[2]) {
  double u = offset.x;
  double v = offset.y;
  // The larger offset must be the divisor u; exchanging x and y mirrors the problem, and the
  // results are exchanged back when they are written.
  const bool swapped = math_fabs(u) < math_fabs(v);
  if (swapped) {
    const double t = u;
    u = v;
    v = t;
  }
  if (math_fabs(u) < r2 * kTracerRelativeFactor || u == 0.0) return 0;
  const double w = (u * u + v * v + r1 * r1 - r2 * r2) / (2.0 * u);
  const double n = -v / u;
  const double alpha = 2.0 * (1.0 + n * n);
  const double beta = 2.0 * n * w;
  const double gamma = w * w - r1 * r1;
  // alpha already holds twice the leading coefficient, so the usual factor 4 is 2 here and the
  // roots are divided by alpha alone.
  const double delta = beta * beta - 2.0 * alpha * gamma;
  const bool touching = math_fabs(delta) < r1 * kTracerCircleTangencyFactor;
  if (!touching && delta < 0.0) return 0;
  const double s = touching ? 0.0 : math_sqrt(delta);
  const double ys[2] = {(s - beta) / alpha, -(beta + s) / alpha};
  const int count = touching ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    const double y = ys[i];
    const double x = w + n * y;
    out[i] = swapped ? Point3{y, x, offset.z} : Point3{x, y, offset.z};
  }
  return count;
}

// ---- Arcs and bulges ---------------------------------------------------------------------

void bulge_to_arc(const Point3& start, const Point3& end, double bulge, Point3& centre,
                  double& radius, double& start_angle, double& end_angle) {
  // Copies, because centre is written before the ends are last read and may be the same variable
  // as one of them.
  const Point3 p1 = start;
  const Point3 p2 = end;
  if (bulge == 0.0) {
    centre = Point3{(p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0, p1.z};
    radius = 0.0;
    start_angle = 0.0;
    end_angle = 0.0;
    return;
  }
  // The bulge is the tangent of a quarter of the sweep. From (0, 0) to (2, 0) with bulge 0.5, e is
  // 0.75, the centre (1, 0.75) and the radius 2 * 2.5 / 4 = 1.25.
  const double e = (1.0 / bulge - bulge) / 2.0;
  const Point3 c = {(p1.x - e * (p2.y - p1.y) + p2.x) / 2.0, (e * (p2.x - p1.x) + p2.y + p1.y) / 2.0,
                    p1.z};
  centre = c;
  radius = vec3_distance(Point3{p1.x, p1.y, 0.0}, Point3{p2.x, p2.y, 0.0}) *
           math_fabs(1.0 / bulge + bulge) / 4.0;
  double a1 = angle_of(c, p1);
  double a2 = angle_of(c, p2);
  // A negative bulge runs clockwise from start to end; exchanging the angles describes the same
  // arc counter-clockwise.
  if (bulge < 0.0) {
    const double t = a1;
    a1 = a2;
    a2 = t;
  }
  start_angle = a1;
  end_angle = a2;
}

double bulge_from_radius(const Point3& start, const Point3& end, double radius,
                         const Point3& reference, int direction) {
  TR_ASSERT(direction == 0 || direction == 1);
  const double s = direction == 0 ? -1.0 : 1.0;
  const double h2 = dist2d_squared(start, end) / 4.0;
  if (h2 == 0.0) return 0.0;  // no chord, no arc
  // The squared distance from the centre to the chord. It is negative when the chord is longer
  // than the diameter, and the next test catches that before the root is taken.
  const double k = radius * radius - h2;
  if (radius * kTracerRadiusFactor > k) return s;
  // This is the bulge of the major arc; the minor arc on the same circle has the reciprocal.
  // Radius 1.25 and a chord of 2 give u = (1.25 + 0.75) / 1 = 2, hence 0.5 for the minor arc. A
  // reference point on the chord itself keeps the major arc.
  double u = (radius + math_sqrt(k)) / math_sqrt(h2);
  const Vector3 chord = {end.x - start.x, end.y - start.y, 0.0};
  const Vector3 to_reference = {reference.x - start.x, reference.y - start.y, 0.0};
  if (cross2d(chord, to_reference) * s > kTracerZeroTolerance) u = 1.0 / u;
  return s * u;
}

int arc_points_and_bulge(const Point3& centre, double radius, double start_angle, double end_angle,
                         Point3& start, Point3& end, double& bulge) {
  Point3 p1;
  Point3 p2;
  polar_point_into(centre, start_angle, radius, p1);
  polar_point_into(centre, end_angle, radius, p2);
  double t = end_angle - start_angle;
  // Handles arcs that pass angle 0: from 3*pi/2 to pi/2 the difference -pi becomes pi, with bulge
  // 1. Only one turn is added, so the end angle must not lie more than a turn below the start.
  if (t < kTracerZeroTolerance) t += kTwoPi;
  if (t >= kTwoPi - kTracerZeroTolerance) {
    // A full circle: a quarter of its sweep is a right angle, whose tangent has no value.
    start = p1;
    end = p1;
    bulge = 0.0;
    return -1;
  }
  start = p1;
  end = p2;
  bulge = math_tan(t / 4.0);
  return 0;
}

void full_circle_half_arcs(const Point3& centre, double radius, double start_angle, Point3 points[2]) {
  Point3 first;
  Point3 second;
  polar_point_into(centre, start_angle, radius, first);
  polar_point_into(centre, start_angle + kPi, radius, second);
  // Written only after both points are computed, so centre may be one of the elements of points.
  points[0] = first;
  points[1] = second;
}

}  // namespace tracery
