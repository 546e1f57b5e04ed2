/*
 * Plane geometry for drawing entities: distances, angles, implicit lines, circles, conics and
 * arcs, worked mostly in plan with z ignored or carried along. Lines are held as a*x + b*y + c =
 * 0, and the line builders feed the intersection solvers. The solvers return the number of points
 * found; some write to an output argument, others to the shared g_intersection_points, which the
 * arc filter and the merge step then edit in place. The arc routines read the current entity's
 * shared centre, radius and angles, so those must be set first, for a bulged segment by
 * arc_from_bulge. The closing routine joins these pieces with the viewport matrices to find the
 * entity's point that looks nearest.
 */
#include "foundation/plane_geometry.h"

#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

// Shared result of the circle intersections. Go by the returned count: a slot beyond it may still
// hold a point of an earlier call.
IntersectionPoints g_intersection_points = {};
// arc_from_bulge clears these flags as it brings the values up to date: the centre flag whenever
// it computes, the radius and angle flags only when those values were asked for.
std::int16_t g_bulge_centre_pending = 0;
std::int16_t g_bulge_radius_pending = 0;
std::int16_t g_bulge_angles_pending = 0;

void reset_plane_geometry_state() {
  g_intersection_points = IntersectionPoints{};
  g_bulge_centre_pending = 0;
  g_bulge_radius_pending = 0;
  g_bulge_angles_pending = 0;
}
TR_REGISTER_STATE_RESET(reset_plane_geometry_state, kResetRankFoundation)

// ---- Distances and angles ----

double distance_squared_xy(double x1, double y1, double x2, double y2) {
  // The squared form spares the root where distances are only compared, as in nearest_by_callback.
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return dx * dx + dy * dy;
}

double distance_xy(double x1, double y1, double x2, double y2) {
  return math_sqrt(distance_squared_xy(x1, y1, x2, y2));
}

double planar_distance_squared(const Point3& a, const Point3& b) {
  return distance_squared_xy(a.x, a.y, b.x, b.y);
}

double planar_distance(const Point3& a, const Point3& b) { return distance_xy(a.x, a.y, b.x, b.y); }

double distance_squared_2d(const Point3& a, const Point3& b) { return planar_distance_squared(a, b); }

double distance_2d(const Point3& a, const Point3& b) { return planar_distance(a, b); }

double distance_squared_3d(const Point3& a, const Point3& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double dz = b.z - a.z;
  return dx * dx + dy * dy + dz * dz;
}

double angle_of_xy(double x1, double y1, double x2, double y2) {
  return normalize_angle(math_atan2(y2 - y1, x2 - x1));
}

double angle_of(const Point3& a, const Point3& b) { return angle_of_xy(a.x, a.y, b.x, b.y); }

// Needs g_entity_centre to be current; for a bulged segment arc_from_bulge has to run first.
double angle_from_current_centre(double x, double y) {
  return angle_of_xy(g_entity_centre.x, g_entity_centre.y, x, y);
}

double angle_from_current_centre_point(const Point3& point) {
  return angle_from_current_centre(point.x, point.y);
}

int is_near_zero(double x) { return math_fabs(x) < kNearZeroTolerance ? 1 : 0; }

// A relative test: 100 against 101 gives 201 / 1 = 201, and 1000 against 1010 gives the same 201.
// Zero against a non-zero value gives a ratio of 1 whatever its size, so use is_near_zero to
// compare with zero.
int nearly_equal(double a, double b) {
  // Equal values must leave here, since the ratio below would divide by zero.
  if (a == b) return 1;
  return math_fabs((a + b) / (a - b)) > kClosenessFactor ? 1 : 0;
}

// The line through (x0, y0) and (x1, y1) read at x: for (0, 5) and (10, 25), x = 3 gives 5 + 20 *
// 3 / 10 = 11. An x outside the two is extrapolated, not clamped.
double interpolate_linear(double x0, double x1, double y0, double y1, double x) {
  if (x1 == x0) return kInterpolateVerticalResult;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// ---- Points ----

void polar_point_xy(double x, double y, double angle, double distance, double& out_x,
                    double& out_y) {
  out_x = x + distance * math_cos(angle);
  out_y = y + distance * math_sin(angle);
}

// Works in plan: the result gets z = 0 whatever the base's z, and the return value is 0 in every
// case. Use polar_point_into to keep the height.
int polar_point(const Point3& base, double angle, double distance, Point3& out) {
  double x = 0.0;
  double y = 0.0;
  polar_point_xy(base.x, base.y, angle, distance, x, y);
  out = Point3{x, y, 0.0};
  return 0;
}

void polar_point_into(const Point3& base, double angle, double distance, Point3& out) {
  // The result is assembled in locals and stored last, so out may be the base point itself.
  const double z = base.z;
  double x = 0.0;
  double y = 0.0;
  polar_point_xy(base.x, base.y, angle, distance, x, y);
  out = Point3{x, y, z};
}

void current_arc_point_at(double angle, double& out_x, double& out_y) {
  polar_point_xy(g_entity_centre.x, g_entity_centre.y, angle, g_entity_radius, out_x, out_y);
}

void segment_from_points(const Point3& a, const Point3& b, SegmentRecord& out) {
  // Copied first because a and b may be points of the output record: passing its own end and start
  // reverses it, which would fail if out.start were written while b still refers to it.
  const Point3 start = a;
  const Point3 end = b;
  out.start = start;
  out.end = end;
}

// The foot is taken in plan on the unbounded line, then given the line's height there. With p1 =
// (0, 0, 0), p2 = (4, 4, 8) and the point at (4, 0), the plan foot is (2, 2), t is 0.5 and z is 4.
// The result is 0 only when p1 and p2 coincide within the tolerances.
int perpendicular_foot_on_line(const Point3& point, const Point3& p1, const Point3& p2,
                               Point3& out) {
  const Point3 p = point;
  const Point3 a = p1;
  const Point3 b = p2;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double dz = b.z - a.z;
  const double dx2 = dx * dx;
  const double dy2 = dy * dy;
  const double length2 = dx2 + dy2;
  if (length2 <= kLineTolerance) {
    // Vertical in plan: every point of the line has the same plan position.
    out = Point3{a.x, a.y, p.z};
    // A truly vertical line is a success, with the foot at the point's own height; with the
    // heights equal too there is no line.
    return math_fabs(a.z - b.z) < kZTolerance ? 0 : 1;
  }
  Point3 foot;
  foot.x = ((p.y - a.y) * dy * dx + p.x * dx2 + a.x * dy2) / length2;
  foot.y = ((p.x - a.x) * dy * dx + p.y * dy2 + a.y * dx2) / length2;
  // The larger plan component is the divisor, so t stays defined for lines parallel to an axis.
  const double t = dy2 >= dx2 ? (foot.y - a.y) / dy : (foot.x - a.x) / dx;
  foot.z = a.z + t * dz;
  out = foot;
  return 1;
}

// Unlike the plan version, this gives the true foot in space. The plane through the three points
// supplies a frame in which the plan routine is exact.
void perpendicular_foot_3d(const Point3& point, const Point3& p1, const Point3& p2, Point3& out) {
  PlaneRecord plane;
  if (plane_from_three_points(plane, p1, p2, point) != 0) {
    // The three are in a line: the point is its own foot, unless the line is only a point.
    out = vec_nearly_equal(p1, p2) ? p1 : point;
    return;
  }
  // In the frame of the plane through the three, all have the same z and the plan foot is the
  // foot in space.
  TransformMatrix to_plane;
  TransformMatrix from_plane;
  // Both matrices come from the same normal, one into the plane's frame and one back, so the foot
  // returns to the coordinates of the inputs.
  world_to_normal_frame_matrix(to_plane, plane.normal);
  normal_frame_to_world_matrix(from_plane, plane.normal);
  Point3 p;
  Point3 a;
  Point3 b;
  transform_point(p, point, to_plane, 1);
  transform_point(a, p1, to_plane, 1);
  transform_point(b, p2, to_plane, 1);
  Point3 foot;
  perpendicular_foot_on_line(p, a, b, foot);
  transform_point(out, foot, from_plane, 1);
}

// ---- Lines, circles and conics ----

ImplicitLine& line_through_xy(double x1, double y1, double x2, double y2, ImplicitLine& out) {
  // (a, b) is a normal as long as the distance between the points, not a unit vector. Points (0,
  // 2) and (10, 2) give a = 0, b = -10, c = 20, that is y = 2. Coincident points give zero
  // coefficients, which the solvers reject.
  const double a = y2 - y1;
  const double b = x1 - x2;
  out = ImplicitLine{a, b, -(x1 * a + y1 * b)};
  return out;
}

ImplicitLine& line_through_points(const Point3& a, const Point3& b, ImplicitLine& out) {
  return line_through_xy(a.x, a.y, b.x, b.y, out);
}

int line_through_distinct_points(const Point3& a, const Point3& b, ImplicitLine& out) {
  // An exact test on plan coordinates: points differing only in z are refused, points a tiny
  // distance apart are accepted.
  if (a.x == b.x && a.y == b.y) return 0;
  line_through_points(a, b, out);
  return 1;
}

int perpendicular_bisector(const Point3& p1, const Point3& p2, ImplicitLine& out) {
  const double x1 = p1.x;
  const double y1 = p1.y;
  const double x2 = p2.x;
  const double y2 = p2.y;
  if (x1 == x2 && y1 == y2) return 0;
  // Equating the squared distances to both points leaves a linear equation. For (0, 0) and (4, 0)
  // it is 4x - 8 = 0, the line x = 2.
  out = ImplicitLine{x2 - x1, y2 - y1, (x1 * x1 + y1 * y1 - x2 * x2 - y2 * y2) / 2.0};
  return 1;
}

double distance_to_implicit_line(const Point3& point, const ImplicitLine& line) {
  const double norm2 = line.a * line.a + line.b * line.b;
  TR_ASSERT(norm2 > kLineTolerance);
  if (norm2 == 0.0) return 0.0;  // no direction: no distance to give
  // Dividing by the normal's length allows lines of any scale: 3x + 4y - 10 = 0 lies 10 / 5 = 2
  // from the origin.
  return math_fabs(line.a * point.x + line.b * point.y + line.c) / math_sqrt(norm2);
}

namespace {

// The intersection of two implicit lines; 0 when their directions are parallel by the factor.
int intersect_lines_by_factor(const ImplicitLine& l1, const ImplicitLine& l2, double factor,
                              double& x, double& y) {
  const double det = l1.a * l2.b - l1.b * l2.a;
  // A line with zero coefficients makes both sides of the next comparison zero, so that test alone
  // would let it through to the division.
  if (det == 0.0) return 0;
  // The determinant goes with the sine of the angle between the lines and the other sum with its
  // cosine. Their ratio is the tangent, so the limit does not depend on how the coefficients are
  // scaled.
  if (math_fabs(det) < math_fabs(l1.a * l2.a + l1.b * l2.b) * factor) return 0;
  // Cramer's rule: x - 2 = 0 and y - 3 = 0 have determinant 1 and give (2, 3).
  x = (l1.b * l2.c - l2.b * l1.c) / det;
  y = (l1.c * l2.a - l1.a * l2.c) / det;
  return 1;
}

}  // namespace

// Sets x and y only: out.z keeps the caller's value, and a 0 result leaves out untouched.
int intersect_implicit_lines(const ImplicitLine& line1, const ImplicitLine& line2, Point3& out) {
  double x = 0.0;
  double y = 0.0;
  if (!intersect_lines_by_factor(line1, line2, kImplicitParallelFactor, x, y)) return 0;
  out.x = x;
  out.y = y;
  return 1;
}

int intersect_lines_tolerant(const ImplicitLine& line1, const ImplicitLine& line2, double& x,
                             double& y) {
  return intersect_lines_by_factor(line1, line2, kTolerantParallelFactor, x, y);
}

// The centre is where the bisectors of p1-p2 and p2-p3 cross. Coinciding neighbours have no
// bisector, and points in a line, or p3 equal to p1, give parallel ones; these cases return 0 with
// the record unchanged.
int circle_through_3_points(const Point3& p1, const Point3& p2, const Point3& p3,
                            CircleRecord& out) {
  ImplicitLine bisector1;
  ImplicitLine bisector2;
  if (!perpendicular_bisector(p1, p2, bisector1)) return 0;
  if (!perpendicular_bisector(p2, p3, bisector2)) return 0;
  Point3 centre = p1;
  if (!intersect_implicit_lines(bisector1, bisector2, centre)) return 0;
  const double radius = planar_distance(centre, p1);
  out.centre_x = centre.x;
  out.centre_y = centre.y;
  out.radius = radius;
  return 1;
}

void circle_conic_xy(double cx, double cy, double radius, Conic& out) {
  // Coefficients in the order x², xy, y², x, y, constant, from expanding (x - cx)² + (y - cy)² =
  // radius².
  out = Conic{1.0, 0.0, 1.0, -2.0 * cx, -2.0 * cy, cx * cx + cy * cy - radius * radius};
}

void circle_conic(const Point3& centre, double radius, Conic& out) {
  circle_conic_xy(centre.x, centre.y, radius, out);
}

// Returns 0, 1 or 2 and writes x and y of that many points. The line y = 4 against a circle of
// radius 5 about the origin leaves t² - 9 = 0, hence (-3, 4) and (3, 4).
int intersect_line_with_conic(const ImplicitLine& line, const Conic& conic, Point3 out[2]) {
  const double a = line.a;
  const double b = line.b;
  double c = line.c;
  const double ca = conic.a;
  const double cb = conic.b;
  const double cc = conic.c;
  double cd = conic.d;
  double ce = conic.e;
  double cf = conic.f;
  if (a == 0.0 && b == 0.0) return 0;  // not a line

  // Move the origin to the centre of an axis-aligned conic, so that its linear terms vanish and
  // the tangency test can use its constant term.
  double h = 0.0;
  double k = 0.0;
  bool centred = false;
  if (cb == 0.0) {
    if (cd == 0.0 && ce == 0.0) {
      centred = true;
    } else {
      TR_ASSERT(ca != 0.0);
      TR_ASSERT(cc != 0.0);
      if (ca != 0.0 && cc != 0.0) {  // a parabola has no centre: solve it where it is
        // The centre is at (-h, -k), so shifted coordinates are x + h and y + k. A circle of
        // radius 5 about (3, 0) has d = -6 and constant -16, giving h = -3 and a new constant of
        // -16 - 9 = -25, which is minus the squared radius.
        h = cd / (2.0 * ca);
        k = ce / (2.0 * cc);
        cf -= (h * cd + k * ce) / 2.0;
        cd = 0.0;
        ce = 0.0;
        // The line has to move with the conic, or the two would no longer share an origin.
        c = c - a * h - b * k;
        centred = true;
      }
    }
  }

  // Eliminate the coordinate with the smaller line coefficient and solve for the other one.
  const bool solve_y = math_fabs(a) > math_fabs(b);
  // Coefficients of alpha*t² + beta*t + gamma = 0, where t is the coordinate that stays. Dividing
  // by the larger line coefficient keeps r within -1..1 and avoids a zero divisor.
  double alpha;
  double beta;
  double gamma;
  if (solve_y) {
    const double r = b / a;
    const double s = c / a;
    alpha = ca * r * r - cb * r + cc;
    beta = 2.0 * ca * r * s - (cb * c + cd * b) / a + ce;
    gamma = ca * s * s - cd * s + cf;
  } else {
    const double r = a / b;
    const double s = c / b;
    alpha = cc * r * r - cb * r + ca;
    beta = 2.0 * cc * r * s - (cb * c + ce * a) / b + cd;
    gamma = cc * s * s - ce * s + cf;
  }

  double roots[2];
  int count = 0;
  if (alpha == 0.0) {
    // The line runs along an asymptote or the axis of a parabola: at most one crossing.
    if (beta == 0.0) return 0;
    roots[0] = -gamma / beta;
    count = 1;
  } else {
    const double delta = beta * beta - 4.0 * alpha * gamma;
    bool tangent;
    if (centred) {
      // A slightly negative delta also counts as tangent, so a line that misses by rounding still
      // gives one point. The limit grows with the constant term, which for a circle is its squared
      // radius.
      tangent = delta * delta < math_fabs(cf) * kConicCentredTangencyFactor;
    } else {
      tangent = math_fabs(delta) <
                math_max(math_fabs(4.0 * alpha * gamma), beta * beta) * kConicRelativeTangencyFactor;
    }
    if (tangent) {
      roots[0] = -beta / (2.0 * alpha);
      count = 1;
    } else {
      if (delta < 0.0) return 0;
      double s = math_sqrt(delta);
      // Giving s the sign of beta makes the sum below add magnitudes, so no digits cancel; the
      // second root follows from the product gamma / alpha. For t² - 5t + 6, s is -1, q is 3 and
      // the roots are 3 and 6 / 3 = 2.
      if (beta < 0.0) s = -s;
      const double q = -(beta + s) / 2.0;
      roots[0] = q / alpha;
      // q is zero only when beta and delta both are, and then both roots are 0.
      roots[1] = q != 0.0 ? gamma / q : roots[0];
      count = 2;
    }
  }

  for (int i = 0; i < count; ++i) {
    // The other coordinate comes from the line equation, and h and k undo the shift to the centre.
    const double t = roots[i];
    if (solve_y) {
      out[i].x = -((b * t + c) / a + h);
      out[i].y = t - k;
    } else {
      out[i].x = t - h;
      out[i].y = -((a * t + c) / b + k);
    }
  }
  return count;
}

// Takes the conic first and the line second, the reverse of the solver it calls.
int intersect_into_result_points(const Conic& conic, const ImplicitLine& line) {
  Point3 points[2] = {};
  const int count = intersect_line_with_conic(line, conic, points);
  if (count >= 1) {
    g_intersection_points.x1 = points[0].x;
    g_intersection_points.y1 = points[0].y;
  }
  if (count >= 2) {
    g_intersection_points.x2 = points[1].x;
    g_intersection_points.y2 = points[1].y;
  }
  return count;
}

int intersect_line_with_circle(const ImplicitLine& line, const CircleRecord& circle) {
  const double cx = circle.centre_x;
  const double cy = circle.centre_y;
  // Solving about the circle's centre keeps large drawing coordinates out of the quadratic, where
  // squaring them would cost precision. The centre is added back to the points found.
  const ImplicitLine local{line.a, line.b, line.a * cx + line.b * cy + line.c};
  Conic conic;
  circle_conic_xy(0.0, 0.0, circle.radius, conic);
  const int count = intersect_into_result_points(conic, local);
  if (count >= 1) {
    g_intersection_points.x1 += cx;
    g_intersection_points.y1 += cy;
  }
  if (count >= 2) {
    g_intersection_points.x2 += cx;
    g_intersection_points.y2 += cy;
  }
  return count;
}

// Subtracting the circle equations leaves a line, which is put into circle 1. Centres (0, 0) and
// (6, 0) with radii 5 give w = 3, delta = 64 and the points (3, 4) and (3, -4).
int intersect_two_circles(double x1, double y1, double r1, double x2, double y2, double r2) {
  if (r1 > r2) {  // circle 1 is the smaller
    swap_doubles(x1, x2);
    swap_doubles(y1, y2);
    swap_doubles(r1, r2);
  }
  double u = x2 - x1;
  double v = y2 - y1;
  // Divide by the larger offset component, exchanging the axes when it is y.
  const bool exchanged = math_fabs(u) < math_fabs(v);
  if (exchanged) swap_doubles(u, v);
  // Concentric or nearly concentric circles report no points, even when the radii are equal. The
  // test against zero covers two radii of 0, for which the limit itself is 0.
  if (u == 0.0 || math_fabs(u) < math_max(r1, r2) * kConcentricFactor) return 0;

  const double w = (u * u + v * v + r1 * r1 - r2 * r2) / (2.0 * u);
  const double n = -v / u;
  const double alpha = 2.0 * (1.0 + n * n);
  const double beta = 2.0 * n * w;
  const double gamma = w * w - r1 * r1;
  const double delta = beta * beta - 2.0 * alpha * gamma;

  const double largest =
      math_max(math_max(math_fabs(x1), math_fabs(y1)), math_max(math_fabs(x2), math_fabs(y2)));
  const double tolerance = math_min(r1, r2) * largest * kCircleTangencyFactor;
  // Circles that just miss or just overlap count as touching. The exact zero test is needed when
  // the smaller radius is 0, since the tolerance is then 0 as well.
  const bool touching = math_fabs(delta) < tolerance || delta == 0.0;
  if (!touching && delta < 0.0) return 0;

  // A touching pair may have a slightly negative delta, hence the absolute value.
  const double s = math_sqrt(math_fabs(delta));
  double px[2];
  double py[2];
  int computed = 0;
  for (int i = 0; i < 2; ++i) {
    // With a zero root the second point would repeat the first.
    if (i == 1 && s == 0.0) break;
    const double yy = i == 0 ? (s - beta) / alpha : -(beta + s) / alpha;
    const double xx = w + n * yy;
    px[i] = (exchanged ? yy : xx) + x1;
    py[i] = (exchanged ? xx : yy) + y1;
    ++computed;
  }
  g_intersection_points.x1 = px[0];
  g_intersection_points.y1 = py[0];
  if (computed == 2) {
    g_intersection_points.x2 = px[1];
    g_intersection_points.y2 = py[1];
  }
  if (touching) {
    // Rounding has split the single contact into two close points; their midpoint is kept.
    if (computed == 2) merge_intersection_points();
    return 1;
  }
  return 2;
}

int intersect_circle_records(const CircleRecord& circle1, const CircleRecord& circle2) {
  return intersect_two_circles(circle1.centre_x, circle1.centre_y, circle1.radius,
                               circle2.centre_x, circle2.centre_y, circle2.radius);
}

void merge_intersection_points() {
  g_intersection_points.x1 = (g_intersection_points.x1 + g_intersection_points.x2) / 2.0;
  g_intersection_points.y1 = (g_intersection_points.y1 + g_intersection_points.y2) / 2.0;
}

int angle_within_current_arc(double angle) {
  const double start = g_entity_start_angle;
  const double end = g_entity_end_angle;
  const double t = kArcAngleTolerance;
  // An arc from 350 to 10 degrees takes the second form: 355 passes the first test, 5 the second,
  // 180 neither. Equal start and end angles also go there and accept every angle, as a full
  // circle. Angles are in radians and must be normalized like the stored ones.
  if (end > start) return (angle >= start - t && angle <= end + t) ? 1 : 0;
  return (angle >= start - t || angle <= end + t) ? 1 : 0;  // the arc passes through angle 0
}

// Call it with the count of the intersection just made. Point 2 is tested first, so that when
// point 1 falls away its slot can take a point 2 already known to be good.
int keep_points_on_current_arc(int count) {
  if (count == 2 &&
      !angle_within_current_arc(angle_from_current_centre(g_intersection_points.x2,
                                                          g_intersection_points.y2))) {
    count = 1;
  }
  if (count > 0 &&
      !angle_within_current_arc(angle_from_current_centre(g_intersection_points.x1,
                                                          g_intersection_points.y1))) {
    g_intersection_points.x1 = g_intersection_points.x2;
    g_intersection_points.y1 = g_intersection_points.y2;
    return count - 1;
  }
  return count;
}

// Compares only along the segment's longer axis and does not measure sideways, so the point must
// already lie on the line. For (0, 0) to (10, 2), x = 7 passes whatever y is.
int point_within_segment_extent(double x, double y, const PlanSegmentRecord& segment) {
  const double x1 = segment.x1;
  const double y1 = segment.y1;
  const double x2 = segment.x2;
  const double y2 = segment.y2;
  const double tolerance =
      math_max(math_max(math_fabs(x1), math_fabs(y1)), math_max(math_fabs(x2), math_fabs(y2))) *
      kConcentricFactor;
  const bool along_y = math_fabs(y2 - y1) > math_fabs(x2 - x1);
  const double q = along_y ? y : x;
  const double q1 = along_y ? y1 : x1;
  const double q2 = along_y ? y2 : x2;
  if ((q1 < q && q < q2) || (q2 <= q && q <= q1)) return 1;
  // Points just beyond an end still count, by a margin that grows with the size of the
  // coordinates.
  return math_min(math_fabs(q1 - q), math_fabs(q2 - q)) <= tolerance ? 1 : 0;
}

// low and high are the start's and end's values in that order, not sorted, so low may be the
// greater. The outputs are set even when the result is 0 for a segment too short for its
// coordinates.
int segment_dominant_axis(const SegmentRecord& segment, double x, double y, double& low,
                          double& high, double& value) {
  const Point3& a = segment.start;
  const Point3& b = segment.end;
  const double tolerance =
      math_max(math_max(math_fabs(a.x), math_fabs(a.y)), math_max(math_fabs(b.x), math_fabs(b.y))) *
      kSegmentLengthFactor;
  const double extent_x = math_fabs(b.x - a.x);
  const double extent_y = math_fabs(b.y - a.y);
  if (extent_x >= extent_y) {
    low = a.x;
    high = b.x;
    value = x;
  } else {
    low = a.y;
    high = b.y;
    value = y;
  }
  return math_max(extent_x, extent_y) >= tolerance ? 1 : 0;
}

// Reads the current entity's two points and bulge, the tangent of a quarter of the arc's angle. A
// request for nothing returns 1 and writes nothing; a zero bulge is a straight segment and returns
// 0. The centre is computed for every other request, since radius and angles need it.
int arc_from_bulge(int want_centre, int want_radius, int want_angles) {
  if (!want_centre && !want_radius && !want_angles) return 1;
  const double b = g_entity_bulge;
  if (b == 0.0) return 0;
  const Point3 p1 = g_entity_point1;
  const Point3 p2 = g_entity_point2;
  // The centre lies on the chord's perpendicular bisector, e half-chords from its middle.
  const double e = (1.0 / b - b) / 2.0;
  g_entity_centre.x = (p1.x - e * (p2.y - p1.y) + p2.x) / 2.0;
  g_entity_centre.y = (e * (p2.x - p1.x) + p2.y + p1.y) / 2.0;
  g_bulge_centre_pending = 0;
  if (want_radius) {
    g_entity_radius = distance_2d(g_entity_centre, p1);
    g_bulge_radius_pending = 0;
  }
  if (want_angles) {
    const double cx = g_entity_centre.x;
    const double cy = g_entity_centre.y;
    g_entity_start_angle = normalize_angle(math_atan2(p1.y - cy, p1.x - cx));
    g_entity_end_angle = normalize_angle(math_atan2(p2.y - cy, p2.x - cx));
    // A negative bulge runs clockwise from p1: as a counter-clockwise arc it starts at p2.
    if (b < 0.0) swap_doubles(g_entity_start_angle, g_entity_end_angle);
    g_bulge_angles_pending = 0;
  }
  return 1;
}

// Each candidate's score is the sum of its squared plan distances over all terms; the lowest wins
// and a tie keeps the earlier index. A candidate with a null point or record is dropped whole. The
// result is -1 without a callback or a complete candidate.
int nearest_by_callback(int count, int terms, NearestTermCallback callback, void* context) {
  if (!callback) return -1;
  int best = -1;
  double best_sum = 0.0;
  for (int i = 0; i < count; ++i) {
    double sum = 0.0;
    bool complete = true;
    for (int j = 0; j < terms; ++j) {
      const NearestTermRecord* record = nullptr;
      const Point3* point = callback(i, j, &record, context);
      if (!point || !record) {
        complete = false;
        break;
      }
      sum += planar_distance_squared(*point, record->point);
      // Terms are never negative, so a sum that has reached the best cannot recover. The callback
      // must therefore not count on being asked for every term.
      if (best >= 0 && sum >= best_sum) {
        complete = false;
        break;
      }
    }
    if (complete && (best < 0 || sum < best_sum)) {
      best = i;
      best_sum = sum;
    }
  }
  return best;
}

// ---- Nearest point of the current circle or arc in the current view ----

namespace {

// The display matrices of the current viewport; a plan view of world when there is none.
struct ViewMatrices {
  // These point into the viewport record or at the identity matrix; nothing is copied, so use them
  // only while that record stays unchanged.
  const TransformMatrix* world_to_display;
  const TransformMatrix* display_to_world;
  Vector3 view_direction;
};

ViewMatrices current_view_matrices() {
  const ViewportRecord* viewport = g_current_viewport;
  TR_ASSERT(viewport != nullptr);
  if (!viewport) return ViewMatrices{&g_identity_matrix, &g_identity_matrix, {0.0, 0.0, 1.0}};
  TR_ASSERT(viewport->display_to_world_valid & kMatrixValid);
  return ViewMatrices{&viewport->world_to_display, &viewport->display_to_world,
                      viewport->view_direction};
}

// (x, y) turned by the angle whose cosine and sine are given.
void rotate_xy(double& x, double& y, double cosine, double sine) {
  // Both results are formed before either is stored, since each needs the old x and y. Passing the
  // sine negated turns back by the same angle.
  const double rx = x * cosine - y * sine;
  const double ry = x * sine + y * cosine;
  x = rx;
  y = ry;
}

// The ellipse angle s of the point (a cos s, b sin s) nearest to (x, y), by Newton steps on the
// derivative of the squared distance, kept within the quarter of the ellipse that faces the
// point.
double nearest_ellipse_angle(double a, double b, double x, double y) {
  const double f = b * b - a * a;
  const double d = a * x;
  const double e = b * y;
  const bool upper = y >= 0.0;
  double s = upper ? kHalfPi : 1.5 * kPi;
  // Selects the quarter by the signs of x and y: for y >= 0 and x > 0 the range is 0 to half pi;
  // for y >= 0 and x <= 0 it starts just below half pi and ends just below pi.
  const double k = (upper == (x > 0.0)) ? kHalfPi : kLineTolerance;
  const double low = s - k;
  const double high = low + kHalfPi;
  bool converged = false;
  for (int step = 0; step < kEllipseIterationLimit && !converged; ++step) {
    const double sine = math_sin(s);
    const double cosine = math_cos(s);
    // Half the derivative of the squared distance by s; the slope below is its derivative in turn.
    const double g = f * sine * cosine + d * sine - e * cosine;
    if (g == 0.0) {
      converged = true;
      break;
    }
    const double slope = f * (cosine * cosine - sine * sine) + e * sine + d * cosine;
    double next;
    if (slope != 0.0) {
      next = s - g / slope;
    } else {
      next = (g > 0.0) ? low : high;  // no slope to follow: go downhill to the quarter's end
    }
    // Clamping keeps a long Newton step from reaching another quarter, where it could settle on a
    // farther point. A step held at a limit moves no more and so ends the loop.
    if (next < low) next = low;
    if (next > high) next = high;
    converged = math_fabs(next - s) < kZTolerance;
    s = next;
  }
  TR_ASSERT(converged);
  return s;
}

}  // namespace

// Finds the point of the current circle or arc that looks nearest in the view, not the nearest in
// space. The search runs in display coordinates, and its result is then carried back to the
// entity's plane and checked against the arc's range.
void nearest_point_on_current_entity(const Point3& point, Point3& out) {
  const ViewMatrices view = current_view_matrices();
  const Vector3 extrusion = g_entity_extrusion;
  const double radius = g_entity_radius;
  const double elevation = g_entity_elevation;
  const Point3 centre{g_entity_centre.x, g_entity_centre.y, elevation};
  const std::int16_t type = g_current_entity.type;
  const bool is_arc = type != kCoreCircle && type != -kCoreCircle;

  TransformMatrix entity_to_world;
  TransformMatrix world_to_entity;
  normal_frame_to_world_matrix(entity_to_world, extrusion);
  world_to_normal_frame_matrix(world_to_entity, extrusion);

  // The point, the centre and the normal in display coordinates.
  Point3 point_display;
  normal_to_world_point(point, point_display);
  transform_point(point_display, point_display, *view.world_to_display, 1);
  Point3 centre_display;
  transform_point(centre_display, centre, entity_to_world, 1);
  transform_point(centre_display, centre_display, *view.world_to_display, 1);
  Vector3 normal_display;
  // Directions are transformed with a last argument of 0, positions with 1.
  transform_point(normal_display, extrusion, *view.world_to_display, 0);
  Vector3 offset;
  vec_sub(offset, point_display, centre_display);

  Point3 candidate_display = centre_display;
  bool on_arc = false;
  if (vec_nearly_equal(view.view_direction, extrusion)) {
    // Face on: the circle is seen as it is.
    if (radius != 0.0) {
      // A point seen at the very centre is equally near to the whole circle; display +X is chosen,
      // which also avoids dividing by zero.
      if (offset.x == 0.0 && offset.y == 0.0) offset.x = 1.0;
      const double scale = radius / math_hypot(offset.x, offset.y);
      candidate_display.x += offset.x * scale;
      candidate_display.y += offset.y * scale;
    }
  } else {
    // Turn the display so that the normal's plan direction is +Y: the circle then shows its full
    // radius along X and is foreshortened along Y.
    const double theta =
        normalize_angle(math_atan2(normal_display.y, normal_display.x) - kHalfPi);
    const double cos_theta = math_cos(theta);
    const double sin_theta = math_sin(theta);
    double x = offset.x;
    double y = offset.y;
    rotate_xy(x, y, cos_theta, -sin_theta);
    double cx;
    double cy;
    double cz = 0.0;
    if (math_fabs(normal_display.z) >= kZTolerance) {
      const double a = radius;
      // The short half-axis is the radius times the sine of the normal's tilt out of the display:
      // a normal of (0, 0.8, 0.6) gives 0.6 of the radius.
      const double b = radius * math_sin(math_atan2(math_fabs(normal_display.z),
                                                    math_hypot(normal_display.x, normal_display.y)));
      const double s = nearest_ellipse_angle(a, b, x, y);
      cx = a * math_cos(s);
      cy = b * math_sin(s);
    } else {
      // Edge on: the circle is a segment along X; its points stand out of the display by the
      // depth, toward the viewer first.
      TR_ASSERT(radius > 0.0);
      const double r = radius > 0.0 ? radius : 0.0;
      cx = x < -r ? -r : (x > r ? r : x);
      cy = 0.0;
      // The depth of the circle at cx: radius 5 and cx = 3 give 4. At the rim it is set to 0
      // outright, which also keeps a zero radius out of the division.
      cz = nearly_equal(math_fabs(cx), r) ? 0.0 : r * math_sin(math_acos(math_fabs(cx) / r));
      if (is_arc) {
        // Seen edge on, two points of the circle share one display position. An arc may contain
        // only one of them, so the near one is tried and then the far one; success is remembered
        // for the range check further down.
        for (int attempt = 0; attempt < 2 && !on_arc; ++attempt) {
          double px = cx;
          double py = cy;
          rotate_xy(px, py, cos_theta, sin_theta);
          Point3 probe{centre_display.x + px, centre_display.y + py, centre_display.z + cz};
          transform_point(probe, probe, *view.display_to_world, 1);
          transform_point(probe, probe, world_to_entity, 1);
          on_arc = angle_within_current_arc(angle_from_current_centre_point(probe)) != 0;
          if (!on_arc && attempt == 0) cz = -cz;  // try the far side
        }
      }
    }
    rotate_xy(cx, cy, cos_theta, sin_theta);
    candidate_display = Point3{centre_display.x + cx, centre_display.y + cy, centre_display.z + cz};
  }

  // Back into the entity's frame and along the view direction onto its plane.
  Point3 candidate;
  transform_point(candidate, candidate_display, *view.display_to_world, 1);
  transform_point(candidate, candidate, world_to_entity, 1);
  Vector3 view_entity;
  transform_point(view_entity, view.view_direction, world_to_entity, 0);
  // The plane z = elevation in the entity's frame. Sliding along the view direction changes the
  // depth but not where the point appears.
  const PlaneRecord plane{{0.0, 0.0, 1.0}, -elevation};
  intersect_line_with_plane(candidate, candidate, view_entity, plane);

  if (is_arc && !on_arc && !angle_within_current_arc(angle_from_current_centre_point(candidate))) {
    // Off the arc: the end that looks nearer.
    Point3 ends[2];
    double apparent[2];
    const double angles[2] = {g_entity_start_angle, g_entity_end_angle};
    for (int i = 0; i < 2; ++i) {
      // The centre carries the elevation and polar_point_into keeps it, so both ends lie on the
      // entity's plane.
      polar_point_into(centre, angles[i], radius, ends[i]);
      Point3 shown;
      transform_point(shown, ends[i], entity_to_world, 1);
      transform_point(shown, shown, *view.world_to_display, 1);
      // Measured in the display from the candidate on the full circle, not from the point that was
      // passed in; a tie keeps the start.
      apparent[i] = planar_distance_squared(shown, candidate_display);
    }
    candidate = apparent[1] < apparent[0] ? ends[1] : ends[0];
  }

  Point3 world;
  transform_point(world, candidate, entity_to_world, 1);
  // Undoes the conversion made on entry, so out is in the same coordinates as the given point.
  world_to_normal_point(world, out);
}

}  // namespace tracery
