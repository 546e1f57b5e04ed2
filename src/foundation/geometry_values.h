#pragma once
// The 3D geometry value classes that the entity classes and the bridge compute with: points and
// vectors, 4x4 matrices with their analysis, planes, arcs and lines with closest-point queries,
// growable arrays of values, the global tolerance and the origin point.
//
// Conventions: a point maps as p' = M p with p a column (x, y, z, 1); M.entry[r][c] is row r,
// column c; the columns 0..2 of a coordinate-system matrix are its axes and column 3 its origin.
// product(a, b) = a . b, so b applies first. Angles are radians. Tolerances are absolute: equal
// points are closer than equalPoint, a vector is zero when shorter than equalVector and two unit
// directions are parallel when the sine of their angle is below equalVector.
#include <cstddef>
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

class Vector3d;
class Matrix3d;
class Plane3d;

// ---- Tolerance -------------------------------------------------------------------------

class GeometryTolerance {
 public:
  static constexpr double kDefaultEqualPoint = 1e-10;
  static constexpr double kDefaultEqualVector = 1e-12;

  constexpr GeometryTolerance() = default;
  constexpr GeometryTolerance(double equal_point, double equal_vector)
      : equalPoint_(equal_point), equalVector_(equal_vector) {}

  double equalPoint() const { return equalPoint_; }
  double equalVector() const { return equalVector_; }
  void setEqualPoint(double value) { equalPoint_ = value; }
  void setEqualVector(double value) { equalVector_ = value; }

 private:
  double equalPoint_ = kDefaultEqualPoint;
  double equalVector_ = kDefaultEqualVector;
};

// The tolerance that every default tolerance argument refers to.
extern GeometryTolerance g_geometry_tolerance;

// ---- Points and vectors ----------------------------------------------------------------

class Point2d {
 public:
  double x = 0.0;
  double y = 0.0;

  constexpr Point2d() = default;
  constexpr Point2d(double px, double py) : x(px), y(py) {}
  Point2d& set(double px, double py) {
    x = px;
    y = py;
    return *this;
  }
  // Exact comparison.
  friend bool operator!=(const Point2d& a, const Point2d& b) { return a.x != b.x || a.y != b.y; }
  friend bool operator==(const Point2d& a, const Point2d& b) { return !(a != b); }
};

class Point3d {
 public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr Point3d() = default;  // the origin
  constexpr Point3d(double px, double py, double pz) : x(px), y(py), z(pz) {}

  static Point3d fromXyz(const double* xyz) { return Point3d(xyz[0], xyz[1], xyz[2]); }
  static Point3d fromXyz(double px, double py, double pz) { return Point3d(px, py, pz); }
  static Point3d fromPoint3(const Point3& p) { return Point3d(p.x, p.y, p.z); }
  Point3 toPoint3() const { return Point3{x, y, z}; }

  Point3d& set(double px, double py, double pz) {
    x = px;
    y = py;
    z = pz;
    return *this;
  }

  // In place: the full affine map of the matrix.
  Point3d& transformBy(const Matrix3d& m);
  // out = this + v, out = this - v; out may be this.
  Point3d& plusVector(Point3d& out, const Vector3d& v) const;
  Point3d& minusVector(Point3d& out, const Vector3d& v) const;
  // In place: this + v, this - v.
  Point3d& moveBy(const Vector3d& v);
  Point3d& subtractVector(const Vector3d& v);
  // out = this - other.
  Vector3d& minusPoint(Vector3d& out, const Point3d& other) const;

  double distanceTo(const Point3d& other) const;
  // The foot of the perpendicular on the plane.
  Point3d orthoProject(const Plane3d& plane) const;
  // The point of the plane reached from this point along the direction; false (out = this)
  // when the direction is parallel to the plane or zero.
  bool project(const Plane3d& plane, const Vector3d& direction, Point3d& out) const;
  // Closer than the tolerance's equalPoint.
  bool isEqualTo(const Point3d& other, const GeometryTolerance& tol = g_geometry_tolerance) const;
};

// The origin; never written.
extern const Point3d g_origin;

class Vector3d {
 public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr Vector3d() = default;
  constexpr Vector3d(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}

  static Vector3d fromXyz(const double* xyz) { return Vector3d(xyz[0], xyz[1], xyz[2]); }
  static Vector3d fromXyz(double vx, double vy, double vz) { return Vector3d(vx, vy, vz); }
  static Vector3d fromVector3(const Vector3& v) { return Vector3d(v.x, v.y, v.z); }
  Vector3 toVector3() const { return Vector3{x, y, z}; }

  Vector3d& set(double vx, double vy, double vz) {
    x = vx;
    y = vy;
    z = vz;
    return *this;
  }

  // In place: the 3x3 part of the matrix (translation ignored).
  Vector3d& transformBy(const Matrix3d& m);
  Vector3d times(double s) const { return Vector3d(x * s, y * s, z * s); }
  Vector3d& scaleBy(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  Vector3d operator-() const { return Vector3d(-x, -y, -z); }
  friend Vector3d operator+(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a.x + b.x, a.y + b.y, a.z + b.z);
  }
  friend Vector3d operator-(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a.x - b.x, a.y - b.y, a.z - b.z);
  }

  double length() const;
  double lengthSquared() const { return x * x + y * y + z * z; }
  // In place to unit length; a vector shorter than equalVector is left as it is.
  Vector3d& normalize(const GeometryTolerance& tol = g_geometry_tolerance);
  // The unit copy (the vector itself when it is zero by the tolerance).
  Vector3d normal(const GeometryTolerance& tol = g_geometry_tolerance) const;
  bool isZeroLength(const GeometryTolerance& tol = g_geometry_tolerance) const;
  // Direction tests compare unit vectors by the sine or cosine of their angle against
  // equalVector; a zero vector is neither parallel nor perpendicular to anything.
  bool isParallelTo(const Vector3d& other, const GeometryTolerance& tol = g_geometry_tolerance) const;
  bool isPerpendicularTo(const Vector3d& other,
                         const GeometryTolerance& tol = g_geometry_tolerance) const;
  // Parallel and pointing the same way.
  bool matchesDirection(const Vector3d& other,
                        const GeometryTolerance& tol = g_geometry_tolerance) const;

  double dot(const Vector3d& other) const { return x * other.x + y * other.y + z * other.z; }
  Vector3d cross(const Vector3d& other) const {
    return Vector3d(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
  }
  // The X axis of the plane with this vector as normal: the arbitrary-axis rule of the core
  // (world Y x N near the Z axis, else world Z x N), unit length; world X for a zero vector.
  Vector3d perpendicular() const;
  // The angle in [0, 2*pi) of this vector projected onto the plane, measured about the plane's
  // normal from the plane's X axis (perpendicular() of the normal); 0 for a vector along the
  // normal.
  double angleOnPlane(const Plane3d& plane) const;

  // The difference is shorter than equalVector.
  bool isEqualTo(const Vector3d& other, const GeometryTolerance& tol = g_geometry_tolerance) const;
  // Exact inequality.
  bool notEqual(const Vector3d& other) const { return x != other.x || y != other.y || z != other.z; }
};

// s * v.
inline Vector3d scaled_vector(double s, const Vector3d& v) { return v.times(s); }

inline Point3d operator+(const Point3d& p, const Vector3d& v) {
  return Point3d(p.x + v.x, p.y + v.y, p.z + v.z);
}
inline Point3d operator-(const Point3d& p, const Vector3d& v) {
  return Point3d(p.x - v.x, p.y - v.y, p.z - v.z);
}
inline Vector3d operator-(const Point3d& a, const Point3d& b) {
  return Vector3d(a.x - b.x, a.y - b.y, a.z - b.z);
}

// ---- Matrices --------------------------------------------------------------------------

class Matrix3d {
 public:
  double entry[4][4];

  Matrix3d() { setToIdentity(); }  // the identity

  Matrix3d& setToIdentity();
  Matrix3d& setToTranslation(const Vector3d& v);
  // a . b: b applies first.
  static Matrix3d product(const Matrix3d& a, const Matrix3d& b);
  friend Matrix3d operator*(const Matrix3d& a, const Matrix3d& b) { return product(a, b); }
  // In place; 0, or -1 with the matrix unchanged when it is singular.
  int invert();
  // The inverse, or the identity with *ok false when singular (ok may be null).
  Matrix3d inverse(bool* ok = nullptr) const;

  // Local to world for the frame: columns x, y, z and the origin.
  Matrix3d& setCoordinateSystem(const Point3d& origin, const Vector3d& x_axis,
                                const Vector3d& y_axis, const Vector3d& z_axis);
  void getCoordinateSystem(Point3d& origin, Vector3d& x_axis, Vector3d& y_axis,
                           Vector3d& z_axis) const;
  // The arbitrary-axis frame of the normal to world, and back (no translation); a zero normal
  // gives the identity.
  static Matrix3d planeToWorld(const Vector3d& normal);
  static Matrix3d worldToPlane(const Vector3d& normal);

  double det3() const;  // the determinant of the 3x3 part
  // True when the last row is (0, 0, 0, 1) and the three columns are perpendicular, of equal
  // non-zero length, within the tolerance's equalVector relative to that length: a rotation,
  // possibly mirrored, uniformly scaled and moved.
  bool isUniformlyScaledOrthogonal(const GeometryTolerance& tol = g_geometry_tolerance) const;
  // The length of the X column, negative when the matrix mirrors (determinant below 0).
  double scaleFactor() const;

  // The core's 3x4 transform and back (flag word rebuilt); the last row of a Matrix3d taken
  // from a TransformMatrix is (0, 0, 0, 1), and it is dropped on the way back.
  static Matrix3d fromTransform(const TransformMatrix& t);
  TransformMatrix toTransform() const;

  bool isEqualTo(const Matrix3d& other, double tol) const;  // every entry within tol
};

// Per-axis scale factors.
class Scale3d {
 public:
  double sx = 1.0;
  double sy = 1.0;
  double sz = 1.0;

  constexpr Scale3d() = default;
  constexpr Scale3d(double x, double y, double z) : sx(x), sy(y), sz(z) {}
  Matrix3d toMatrix() const;
  // The column lengths of the matrix's 3x3 part; sx negative when the matrix mirrors.
  Scale3d& extractScale(const Matrix3d& m);
};

// What a matrix does, found once: determinant, mirroring and the uniform scale.
class MatrixAnalysis {
 public:
  explicit MatrixAnalysis(const Matrix3d& m, const GeometryTolerance& tol = g_geometry_tolerance);
  double determinant() const { return determinant_; }
  bool mirrors() const { return determinant_ < 0.0; }
  bool isUniformlyScaledOrthogonal() const { return uniform_; }
  // The length of the X column: positive for a matrix that does not mirror, negative else.
  double scaleFactor() const { return scale_; }

 private:
  double determinant_;
  double scale_;
  bool uniform_;
};

// A rotation by an angle (counter-clockwise seen from the axis tip) about an axis through a
// point.
class GeomTransform {
 public:
  // False, with the transform left as the identity, for a zero axis.
  bool setFrom(double angle, const Vector3d& axis, const Point3d& centre = Point3d());
  Matrix3d toMatrix() const { return matrix_; }

 private:
  Matrix3d matrix_;
};

// ---- Plane, arc, lines -----------------------------------------------------------------

class Plane3d {
 public:
  Plane3d() = default;  // the world XY plane
  // The normal is stored at unit length; a zero normal leaves the plane unchanged (false).
  bool set(const Point3d& point, const Vector3d& normal);
  static Plane3d fromPointNormal(const Point3d& point, const Vector3d& normal);

  const Point3d& pointOnPlane() const { return point_; }
  const Vector3d& normal() const { return normal_; }
  // Positive on the side the normal points to.
  double signedDistanceTo(const Point3d& p) const { return (p - point_).dot(normal_); }
  // The point where the unbounded line meets the plane; false when they are parallel (by the
  // tolerance's equalVector) or the direction is zero.
  bool intersectWithLine(const Point3d& base, const Vector3d& direction, Point3d& out,
                         const GeometryTolerance& tol = g_geometry_tolerance) const;

 private:
  Point3d point_;
  Vector3d normal_{0.0, 0.0, 1.0};
};

// A circular arc: centre, unit normal, unit reference direction in the arc's plane (angle 0),
// radius, and start and end angles counter-clockwise about the normal. An end angle not above
// the start adds a full turn; start == end is a full circle.
class CircArc3d {
 public:
  CircArc3d() = default;
  // The reference direction is made perpendicular to the normal; when it is zero or parallel to
  // the normal, the normal's perpendicular() serves.
  CircArc3d(const Point3d& centre, const Vector3d& normal, const Vector3d& reference, double radius,
            double start_angle, double end_angle);

  const Point3d& center() const { return centre_; }
  const Vector3d& normal() const { return normal_; }
  const Vector3d& refVec() const { return reference_; }
  double radius() const { return radius_; }
  double startAngle() const { return start_; }
  double endAngle() const { return end_; }
  double sweep() const;  // in (0, 2*pi]
  Point3d pointAt(double angle) const;
  Point3d startPoint() const { return pointAt(start_); }
  Point3d endPoint() const { return pointAt(end_); }
  // True when the angle lies on the arc.
  bool containsAngle(double angle) const;

  // The point of the arc nearest to p.
  Point3d closestPointTo(const Point3d& p) const;
  // The point of the arc that looks nearest to p when seen along the direction (distances
  // measured across the direction; of two equally near points, the one nearer the start angle);
  // a zero direction is the plain closest point.
  Point3d closestPointTo(const Point3d& p, const Vector3d& direction) const;

 private:
  Point3d centre_;
  Vector3d normal_{0.0, 0.0, 1.0};
  Vector3d reference_{1.0, 0.0, 0.0};
  double radius_ = 0.0;
  double start_ = 0.0;
  double end_ = 0.0;
};

// A segment from start to end, or (unbounded) the whole line through the two points.
class LineSeg3d {
 public:
  LineSeg3d() = default;
  LineSeg3d(const Point3d& start, const Point3d& end, bool unbounded = false)
      : start_(start), end_(end), unbounded_(unbounded) {}
  const Point3d& startPoint() const { return start_; }
  const Point3d& endPoint() const { return end_; }
  bool isUnbounded() const { return unbounded_; }
  // The nearest point (the start for a degenerate line).
  Point3d closestPointTo(const Point3d& p) const;
  // The point that looks nearest to p seen along the direction; a zero direction, or a line
  // parallel to it, falls back to the plain closest point.
  Point3d closestPointTo(const Point3d& p, const Vector3d& direction) const;

 private:
  Point3d start_;
  Point3d end_;
  bool unbounded_ = false;
};

// ---- Growable arrays -------------------------------------------------------------------

// A growable array of trivially copyable values: length 0 to start with, capacity grown by the
// growth step. An index outside the length is reported (library assertion): a read gives a
// zero value and a write goes to a scratch element, never outside the block. A failed
// allocation is reported and changes nothing.
template <class T>
class ValueArray {
 public:
  static constexpr int kDefaultGrowth = 8;

  explicit ValueArray(int growth = kDefaultGrowth);
  ValueArray(const ValueArray& other);
  ValueArray& operator=(const ValueArray& other);
  ~ValueArray();

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  int growth() const { return growth_; }
  bool isEmpty() const { return length_ == 0; }

  // The index of the appended value, or -1 when the array could not grow.
  int append(const T& value);
  T& at(int index);
  const T& at(int index) const;
  T& operator[](int index) { return at(index); }
  const T& operator[](int index) const { return at(index); }
  // New elements are zero; false when the array could not grow or the length is negative.
  bool setLength(int length);
  bool reserve(int capacity);
  // Removes the element, moving the later ones down; false for a bad index.
  bool removeAt(int index);
  // Length and capacity 0, the block freed.
  void freeStorage();
  const T* data() const { return items_; }

 private:
  bool grow(int capacity);

  T* items_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
  int growth_ = kDefaultGrowth;
  mutable T scratch_{};
};

// Defined for these element types in geometry_values.cpp.
extern template class ValueArray<Point3d>;
extern template class ValueArray<double>;
extern template class ValueArray<void*>;
extern template class ValueArray<int>;

using Point3dArray = ValueArray<Point3d>;
using DoubleArray = ValueArray<double>;

// An array of pointers it does not own.
class PointerVector {
 public:
  PointerVector() = default;
  PointerVector(const PointerVector&) = delete;
  PointerVector& operator=(const PointerVector&) = delete;

  int length() const { return items_.length(); }
  int capacity() const { return items_.capacity(); }
  int append(void* p) { return items_.append(p); }
  void* at(int index) const { return items_.at(index); }
  void set(int index, void* p) { items_.at(index) = p; }
  // Removes the first entry equal to p; false when there is none.
  bool remove(void* p);
  bool removeAt(int index) { return items_.removeAt(index); }
  bool reserve(int capacity) { return items_.reserve(capacity); }
  // New entries are null; 0 frees the storage.
  bool resize(int length);
  // The length without the nulls at the end.
  int countWithoutTrailingNulls() const;

 private:
  ValueArray<void*> items_;
};

// Puts the global tolerance back to its defaults.
void reset_geometry_values_state();

}  // namespace tracery
