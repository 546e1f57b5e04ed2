#include "foundation/vector3.h"

#include "foundation/base_services.h"
#include "foundation/math_library.h"

namespace tracery {

// Drawing coordinates are doubles of a few significant digits above 1e-6; these leave about six
// digits of rounding headroom below that.
const double g_vector_tolerance = 1e-20;
const double g_coordinate_tolerance = 1e-10;
const double g_sine_tolerance = 1e-10;
const double g_arbitrary_axis_limit = 1.0 / 64.0;
const Point3 g_zero_point = {0.0, 0.0, 0.0};

namespace {

// Below this in every coordinate a plane normal counts as zero before it is normalised.
constexpr double kZeroNormalComponent = 1e-10;

constexpr Vector3 kWorldX = {1.0, 0.0, 0.0};
constexpr Vector3 kWorldY = {0.0, 1.0, 0.0};
constexpr Vector3 kWorldZ = {0.0, 0.0, 1.0};

}  // namespace

int vec_equal(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

int vec_nearly_equal(const Point3& a, const Point3& b) {
  Point3 diff;
  vec_sub(diff, a, b);
  double q = vec_length_squared(diff);
  const double m = math_max(vec_length_squared(a), vec_length_squared(b));
  // Large points compare relatively, tiny ones by their plain squared distance.
  if (m >= g_vector_tolerance) q /= m;
  return q < g_vector_tolerance;
}

int vec_equal_tol(const Point3& a, const Point3& b) {
  return math_fabs(a.x - b.x) < g_coordinate_tolerance && math_fabs(a.y - b.y) < g_coordinate_tolerance &&
         math_fabs(a.z - b.z) < g_coordinate_tolerance;
}

int vec_within_bound(const Point3& v, double bound) {
  return math_fabs(v.x) <= bound && math_fabs(v.y) <= bound && math_fabs(v.z) <= bound;
}

void vec_sub(Point3& out, const Point3& a, const Point3& b) {
  out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void vec_add(Point3& out, const Point3& a, const Point3& b) {
  out = {a.x + b.x, a.y + b.y, a.z + b.z};
}

void vec_combine(Point3& out, double s, const Point3& a, double t, const Point3& b) {
  out = {s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z};
}

void vec_scale(Point3& out, double s, const Point3& v) { out = {s * v.x, s * v.y, s * v.z}; }

double vec_length_squared(const Point3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

double vec_length(const Point3& v) { return math_sqrt(vec_length_squared(v)); }

double point_distance(const Point3& a, const Point3& b) {
  Point3 diff;
  vec_sub(diff, a, b);
  return vec_length(diff);
}

double vec_dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void vec_dot_into(double* out, const Point3& a, const Point3& b) { *out = vec_dot(a, b); }

void vec_cross(Point3& out, const Point3& a, const Point3& b) {
  // Built in temporaries first: out may be a or b.
  const Point3 r = {a.y * b.z - b.y * a.z, b.x * a.z - b.z * a.x, b.y * a.x - b.x * a.y};
  out = r;
}

int vec_normalize(Point3& out, const Point3& in) {
  const double s = vec_length_squared(in);
  if (!(s > g_vector_tolerance)) return -1;  // also refuses a NaN length
  vec_scale(out, 1.0 / math_sqrt(s), in);
  return 0;
}

int vec_unit_between(Point3& out, const Point3& a, const Point3& b) {
  vec_sub(out, a, b);
  return vec_normalize(out, out);
}

void point_set(Point3& out, double x, double y, double z) { out = {x, y, z}; }

void point_from_coords(Point3& out, const double* x, const double* y, const double* z) {
  out = {*x, *y, *z};
}

void point_to_coords(double* x, double* y, double* z, const Point3& p) {
  *x = p.x;
  *y = p.y;
  *z = p.z;
}

namespace {

// Which branch of the arbitrary-axis rule a normal takes (1: the one built from world Y).
int near_world_z(const Vector3& n) {
  return math_fabs(n.x) < g_arbitrary_axis_limit && math_fabs(n.y) < g_arbitrary_axis_limit;
}

}  // namespace

int points_coincide(const Point3& a, const Point3& b) {
  Point3 diff;
  vec_sub(diff, a, b);
  const double q = vec_length_squared(diff);
  if (q == 0.0) return 1;
  if (q >= g_vector_tolerance) return 0;
  // Two nearly equal normals on either side of the limit get frames about 90 degrees apart.
  return near_world_z(a) == near_world_z(b);
}

int plane_normal_of_points(Vector3& out, const Point3& a, const Point3& b, const Point3& c) {
  Vector3 u;
  Vector3 v;
  const int bad_u = vec_unit_between(u, b, a);
  const int bad_v = vec_unit_between(v, c, a);
  Vector3 n;
  vec_cross(n, u, v);
  if (bad_u || bad_v || vec_length(n) <= g_sine_tolerance) {
    out = kWorldZ;
    return -1;
  }
  out = n;
  return 0;
}

int plane_from_point_and_normal(PlaneRecord& plane, const Point3& point, const Vector3& normal) {
  if (vec_within_bound(normal, kZeroNormalComponent)) return -1;
  Vector3 unit;
  if (vec_normalize(unit, normal)) return -1;
  plane.normal = unit;
  plane.d = -vec_dot(point, unit);
  return 0;
}

int plane_from_point_and_directions(PlaneRecord& plane, const Point3& point, const Vector3& d1,
                                    const Vector3& d2) {
  Vector3 n;
  vec_cross(n, d1, d2);
  return plane_from_point_and_normal(plane, point, n);
}

int plane_from_three_points(PlaneRecord& plane, const Point3& a, const Point3& b, const Point3& c) {
  Vector3 d1;
  Vector3 d2;
  vec_sub(d1, b, a);
  vec_sub(d2, c, b);
  return plane_from_point_and_directions(plane, a, d1, d2);
}

int intersect_line_with_plane(Point3& out, const Point3& point, const Vector3& direction,
                              const PlaneRecord& plane) {
  const double a = vec_dot(plane.normal, direction);
  if (math_fabs(a) <= g_sine_tolerance) {
    out = point;
    return -1;
  }
  const double g = (vec_dot(plane.normal, point) + plane.d) / a;
  vec_combine(out, 1.0, point, -g, direction);
  return 0;
}

AxisPair& set_world_xy_axes(AxisPair& pair) {
  pair.x_axis = kWorldX;
  pair.y_axis = kWorldY;
  return pair;
}

void rotation_about_axis(AxisPair& pair, const Vector3& axis, double sine, double cosine) {
  TR_ASSERT(math_fabs(1.0 - (cosine * cosine + sine * sine)) < g_coordinate_tolerance);
  const double c = cosine;
  const double s = sine;
  const double k = 1.0 - c;
  const Vector3 u = axis;
  pair.x_axis = {c + k * u.x * u.x, k * u.x * u.y + s * u.z, k * u.x * u.z - s * u.y};
  pair.y_axis = {k * u.x * u.y - s * u.z, c + k * u.y * u.y, k * u.y * u.z + s * u.x};
}

int arbitrary_axis(Vector3& out, const Vector3& normal) {
  vec_cross(out, near_world_z(normal) ? kWorldY : kWorldZ, normal);
  return vec_normalize(out, out);
}

}  // namespace tracery
