#pragma once
// Points, vectors, planes and axis pairs of the command core: plain records of doubles with the
// arithmetic the drawing code needs on them. Routines take their records by reference; an output
// may be the same record as an input unless a routine says otherwise. Degenerate input gives -1
// and a defined output, never a report.

namespace tracery {

// A point or a vector: three doubles.
struct Point3 {
  double x;
  double y;
  double z;
};
using Vector3 = Point3;

// Two direction vectors: the X axis, then the Y axis. The Z axis is unit(X x Y) where needed.
struct AxisPair {
  Vector3 x_axis;
  Vector3 y_axis;
};

// A plane by its unit normal and d: p lies on the plane when normal . p + d == 0.
struct PlaneRecord {
  Vector3 normal;
  double d;
};

// Squared lengths and relative squared differences.
extern const double g_vector_tolerance;
// Absolute differences of coordinates and lengths.
extern const double g_coordinate_tolerance;
// Parallel and perpendicular tests on unit vectors.
extern const double g_sine_tolerance;
// Below this magnitude of both x and y a normal takes world Y, not world Z, to build its frame.
extern const double g_arbitrary_axis_limit;
// The point (0, 0, 0); never written.
extern const Point3 g_zero_point;

// Coordinate i (0 x, 1 y, 2 z) of a point; any other index gives z.
inline double point_coord(const Point3& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }

int vec_equal(const Point3& a, const Point3& b);         // 1 when all coordinates are equal
int vec_nearly_equal(const Point3& a, const Point3& b);  // 1 when equal within g_vector_tolerance, relative
int vec_equal_tol(const Point3& a, const Point3& b);     // 1 when each |a_i - b_i| < g_coordinate_tolerance
int vec_within_bound(const Point3& v, double bound);     // 1 when each |v_i| <= bound

void vec_sub(Point3& out, const Point3& a, const Point3& b);  // out = a - b
void vec_add(Point3& out, const Point3& a, const Point3& b);  // out = a + b
void vec_combine(Point3& out, double s, const Point3& a, double t, const Point3& b);  // s*a + t*b
void vec_scale(Point3& out, double s, const Point3& v);                              // s*v

double vec_length_squared(const Point3& v);
double vec_length(const Point3& v);
double point_distance(const Point3& a, const Point3& b);
double vec_dot(const Point3& a, const Point3& b);
void vec_dot_into(double* out, const Point3& a, const Point3& b);
void vec_cross(Point3& out, const Point3& a, const Point3& b);  // out may be a or b

// out = in / |in| and 0; -1 with out untouched when |in|^2 <= g_vector_tolerance.
int vec_normalize(Point3& out, const Point3& in);
// The unit direction from b to a and 0; -1 when a and b are too close, out then holds a - b.
int vec_unit_between(Point3& out, const Point3& a, const Point3& b);

void point_set(Point3& out, double x, double y, double z);
void point_from_coords(Point3& out, const double* x, const double* y, const double* z);
void point_to_coords(double* x, double* y, double* z, const Point3& p);

// 1 when two extrusion directions give the same arbitrary-axis frame: equal, or closer than the
// vector tolerance and on the same side of the arbitrary-axis limit.
int points_coincide(const Point3& a, const Point3& b);

// 0 with out = unit(b - a) x unit(c - a), whose length is the sine of the angle at a; -1 with
// out = world Z when the points lie in a line.
int plane_normal_of_points(Vector3& out, const Point3& a, const Point3& b, const Point3& c);
// 0, or -1 with the plane untouched when the normal is zero.
int plane_from_point_and_normal(PlaneRecord& plane, const Point3& point, const Vector3& normal);
// The plane through the point with normal d1 x d2; results as above.
int plane_from_point_and_directions(PlaneRecord& plane, const Point3& point, const Vector3& d1,
                                    const Vector3& d2);
int plane_from_three_points(PlaneRecord& plane, const Point3& a, const Point3& b, const Point3& c);
// 0 with the point where the line meets the plane; -1 with out = point when they are parallel.
int intersect_line_with_plane(Point3& out, const Point3& point, const Vector3& direction,
                              const PlaneRecord& plane);

// The world X and Y axes; returns the pair.
AxisPair& set_world_xy_axes(AxisPair& pair);
// The world X and Y axes turned counter-clockwise (seen from the axis tip) about the unit axis by
// the angle of the given sine and cosine.
void rotation_about_axis(AxisPair& pair, const Vector3& axis, double sine, double cosine);
// The X axis of the normal's frame; 0, or -1 when it cannot be normalised (out then holds the
// unnormalised cross product).
int arbitrary_axis(Vector3& out, const Vector3& normal);

}  // namespace tracery
