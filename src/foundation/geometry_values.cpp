/*
 * Implements the geometry value types (points, vectors, 4x4 matrices, planes, arcs, segments) and
 * the growable arrays that hold them. Matrices act on column vectors with the translation in the
 * fourth column, which points pick up and vectors ignore. Plane frames and plane angles both take
 * their X axis from Vector3d::perpendicular and so from the core's arbitrary-axis rule, which
 * keeps them consistent with each other. Degenerate input leads to a false or -1 result, or to a
 * neutral value such as the identity or world X; the arrays also report an assertion.
 */
#include "foundation/geometry_values.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "platform/state_reset.h"

namespace tracery {

// The arc constructor reads this directly when it decides whether a reference direction is usable,
// so a changed tolerance affects arcs built afterwards.
GeometryTolerance g_geometry_tolerance;
const Point3d g_origin;

void reset_geometry_values_state() { g_geometry_tolerance = GeometryTolerance(); }
TR_REGISTER_STATE_RESET(reset_geometry_values_state, kResetRankPlatform)

namespace {

Vector3d column(const Matrix3d& m, int c) {
  return Vector3d(m.entry[0][c], m.entry[1][c], m.entry[2][c]);
}

void set_column(Matrix3d& m, int c, double x, double y, double z) {
  m.entry[0][c] = x;
  m.entry[1][c] = y;
  m.entry[2][c] = z;
}

// The axes of the arbitrary-axis frame of a unit normal.
void plane_axes(const Vector3d& n, Vector3d& x_axis, Vector3d& y_axis) {
  x_axis = n.perpendicular();
  // n must be of unit length. The order n cross X makes X, Y, n right-handed: n = (0,0,1) gives X
  // = (1,0,0) and Y = (0,1,0).
  y_axis = n.cross(x_axis).normal();
}

}  // namespace

// ---- Point3d -----------------------------------------------------------------------------

Point3d& Point3d::transformBy(const Matrix3d& m) {
  // The old coordinates are copied first because each row needs all three of them. The bottom row
  // is not read, so there is no perspective division.
  const double px = x;
  const double py = y;
  const double pz = z;
  x = m.entry[0][0] * px + m.entry[0][1] * py + m.entry[0][2] * pz + m.entry[0][3];
  y = m.entry[1][0] * px + m.entry[1][1] * py + m.entry[1][2] * pz + m.entry[1][3];
  z = m.entry[2][0] * px + m.entry[2][1] * py + m.entry[2][2] * pz + m.entry[2][3];
  return *this;
}

// out may be this point, as moveBy relies on: the sums are computed before set stores them.
Point3d& Point3d::plusVector(Point3d& out, const Vector3d& v) const {
  out.set(x + v.x, y + v.y, z + v.z);
  return out;
}

Point3d& Point3d::minusVector(Point3d& out, const Vector3d& v) const {
  out.set(x - v.x, y - v.y, z - v.z);
  return out;
}

Point3d& Point3d::moveBy(const Vector3d& v) { return plusVector(*this, v); }
Point3d& Point3d::subtractVector(const Vector3d& v) { return minusVector(*this, v); }

Vector3d& Point3d::minusPoint(Vector3d& out, const Point3d& other) const {
  out.set(x - other.x, y - other.y, z - other.z);
  return out;
}

double Point3d::distanceTo(const Point3d& other) const { return (*this - other).length(); }

// Steps back along the plane's unit normal by the signed distance: for the plane z = 2, the point
// (1,1,5) lies 3 above it and lands on (1,1,2).
Point3d Point3d::orthoProject(const Plane3d& plane) const {
  return *this - plane.normal().times(plane.signedDistanceTo(*this));
}

// When the direction runs along the plane, out receives the unprojected point and the result is
// false, so out is written in both cases.
bool Point3d::project(const Plane3d& plane, const Vector3d& direction, Point3d& out) const {
  Point3d hit;
  if (!plane.intersectWithLine(*this, direction, hit)) {
    out = *this;
    return false;
  }
  out = hit;
  return true;
}

// The comparison is inclusive, so identical points are equal even under a zero tolerance.
bool Point3d::isEqualTo(const Point3d& other, const GeometryTolerance& tol) const {
  return distanceTo(other) <= tol.equalPoint();
}

// ---- Vector3d ----------------------------------------------------------------------------

Vector3d& Vector3d::transformBy(const Matrix3d& m) {
  // The fourth column is left out: a direction turns and scales with the matrix but is not moved
  // by its translation.
  const double vx = x;
  const double vy = y;
  const double vz = z;
  x = m.entry[0][0] * vx + m.entry[0][1] * vy + m.entry[0][2] * vz;
  y = m.entry[1][0] * vx + m.entry[1][1] * vy + m.entry[1][2] * vz;
  z = m.entry[2][0] * vx + m.entry[2][1] * vy + m.entry[2][2] * vz;
  return *this;
}

double Vector3d::length() const { return math_sqrt(lengthSquared()); }

Vector3d& Vector3d::normalize(const GeometryTolerance& tol) {
  const double len = length();
  // A vector too short to have a reliable direction stays as it is, so callers cannot count on
  // unit length afterwards. The separate zero test prevents a division by zero when the tolerance
  // itself is 0.
  if (len < tol.equalVector() || len == 0.0) return *this;
  return scaleBy(1.0 / len);
}

Vector3d Vector3d::normal(const GeometryTolerance& tol) const {
  Vector3d v = *this;
  return v.normalize(tol);
}

bool Vector3d::isZeroLength(const GeometryTolerance& tol) const {
  return length() < tol.equalVector();
}

bool Vector3d::isParallelTo(const Vector3d& other, const GeometryTolerance& tol) const {
  // A vector without length has no direction and counts as neither parallel nor perpendicular.
  // Without this test its tiny cross product would pass as parallel to everything.
  if (isZeroLength(tol) || other.isZeroLength(tol)) return false;
  // The cross product of two unit vectors has the sine of their angle as its length, so the limit
  // is angular and independent of the input lengths. Opposite directions pass too.
  return normal(tol).cross(other.normal(tol)).length() < tol.equalVector();
}

bool Vector3d::isPerpendicularTo(const Vector3d& other, const GeometryTolerance& tol) const {
  if (isZeroLength(tol) || other.isZeroLength(tol)) return false;
  // For unit vectors the dot product is the cosine of the angle, which is near 0 close to a right
  // angle.
  return math_fabs(normal(tol).dot(other.normal(tol))) < tol.equalVector();
}

bool Vector3d::matchesDirection(const Vector3d& other, const GeometryTolerance& tol) const {
  // The sign of the dot product rules out opposite directions: (0,0,1) and (0,0,-2) are parallel,
  // but their dot product is -2.
  return isParallelTo(other, tol) && dot(other) > 0.0;
}

Vector3d Vector3d::perpendicular() const {
  const double len = length();
  if (len == 0.0) return Vector3d(1.0, 0.0, 0.0);
  // The core's rule tests the components of the unit normal against its limit.
  const Vector3 n = {x / len, y / len, z / len};
  Vector3 axis;
  // A normal the core rejects gets the same world X fallback as the zero vector.
  if (arbitrary_axis(axis, n) != 0) return Vector3d(1.0, 0.0, 0.0);
  return fromVector3(axis);
}

double Vector3d::angleOnPlane(const Plane3d& plane) const {
  const Vector3d& n = plane.normal();
  // Removing the component along the unit normal leaves the part lying in the plane. With normal
  // (0,0,1), the vector (0,2,7) becomes (0,2,0), giving u = 0, v = 2 and the angle pi/2.
  const Vector3d in_plane = *this - n.times(dot(n));
  Vector3d x_axis;
  Vector3d y_axis;
  plane_axes(n, x_axis, y_axis);
  const double u = in_plane.dot(x_axis);
  const double v = in_plane.dot(y_axis);
  // A vector along the normal has no direction in the plane; its angle is defined as 0.
  if (u == 0.0 && v == 0.0) return 0.0;
  return normalize_angle(math_atan2(v, u));
}

bool Vector3d::isEqualTo(const Vector3d& other, const GeometryTolerance& tol) const {
  return (*this - other).length() < tol.equalVector();
}

// ---- Matrix3d ----------------------------------------------------------------------------

Matrix3d& Matrix3d::setToIdentity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) entry[r][c] = r == c ? 1.0 : 0.0;
  return *this;
}

Matrix3d& Matrix3d::setToTranslation(const Vector3d& v) {
  setToIdentity();
  entry[0][3] = v.x;
  entry[1][3] = v.y;
  entry[2][3] = v.z;
  return *this;
}

// The product applies b first and then a. It is built in a local matrix, so the result may be
// assigned back to either operand.
Matrix3d Matrix3d::product(const Matrix3d& a, const Matrix3d& b) {
  Matrix3d out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a.entry[r][k] * b.entry[k][c];
      out.entry[r][c] = sum;
    }
  return out;
}

// Gauss-Jordan elimination on the matrix with the identity appended as columns 4 to 7. entry is
// written only after the last column succeeds, so a result of -1 leaves the matrix unchanged.
int Matrix3d::invert() {
  double work[4][8];
  double largest = 0.0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      work[r][c] = entry[r][c];
      work[r][c + 4] = r == c ? 1.0 : 0.0;
      largest = math_max(largest, math_fabs(entry[r][c]));
    }
  if (largest == 0.0 || !std::isfinite(largest)) return -1;
  // A pivot this small against the largest element means the matrix has no usable inverse.
  const double singular = largest * 1e-14;
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    // Taking the largest remaining element of the column as pivot limits the growth of rounding
    // errors.
    for (int r = col + 1; r < 4; ++r)
      if (math_fabs(work[r][col]) > math_fabs(work[pivot][col])) pivot = r;
    // The limit is relative to the largest element: with a diagonal of 1e-15, 1, 1, 1 it is 1e-14,
    // and the first pivot fails it.
    if (math_fabs(work[pivot][col]) <= singular) return -1;
    if (pivot != col)
      for (int c = 0; c < 8; ++c) {
        const double t = work[col][c];
        work[col][c] = work[pivot][c];
        work[pivot][c] = t;
      }
    // The reciprocal is taken before the row is scaled, because the loop overwrites the pivot
    // itself.
    const double inv = 1.0 / work[col][col];
    for (int c = 0; c < 8; ++c) work[col][c] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == col || work[r][col] == 0.0) continue;
      // The factor is copied because the loop below clears work[r][col] while later columns still
      // need it.
      const double f = work[r][col];
      for (int c = 0; c < 8; ++c) work[r][c] -= f * work[col][c];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) entry[r][c] = work[r][c + 4];
  return 0;
}

Matrix3d Matrix3d::inverse(bool* ok) const {
  Matrix3d out = *this;
  const bool inverted = out.invert() == 0;
  // A failed inversion leaves the copy equal to the original matrix, so the identity is put in its
  // place. Only ok tells this from a matrix whose inverse really is the identity.
  if (!inverted) out.setToIdentity();
  if (ok) *ok = inverted;
  return out;
}

// The axes become columns exactly as given, neither normalised nor checked for right angles. The
// matrix takes local (1,0,0) to origin + x_axis.
Matrix3d& Matrix3d::setCoordinateSystem(const Point3d& origin, const Vector3d& x_axis,
                                        const Vector3d& y_axis, const Vector3d& z_axis) {
  setToIdentity();
  set_column(*this, 0, x_axis.x, x_axis.y, x_axis.z);
  set_column(*this, 1, y_axis.x, y_axis.y, y_axis.z);
  set_column(*this, 2, z_axis.x, z_axis.y, z_axis.z);
  set_column(*this, 3, origin.x, origin.y, origin.z);
  return *this;
}

void Matrix3d::getCoordinateSystem(Point3d& origin, Vector3d& x_axis, Vector3d& y_axis,
                                   Vector3d& z_axis) const {
  x_axis = column(*this, 0);
  y_axis = column(*this, 1);
  z_axis = column(*this, 2);
  const Vector3d o = column(*this, 3);
  origin.set(o.x, o.y, o.z);
}

Matrix3d Matrix3d::planeToWorld(const Vector3d& normal) {
  Matrix3d out;
  const double len = normal.length();
  if (len == 0.0) return out;
  const Vector3d n = normal.times(1.0 / len);
  Vector3d x_axis;
  Vector3d y_axis;
  plane_axes(n, x_axis, y_axis);
  // The frame passes through the world origin. A normal of (0,0,-5) gives n = (0,0,-1), X =
  // (-1,0,0) and Y = (0,1,0), so X is reversed for a plane facing down.
  return out.setCoordinateSystem(g_origin, x_axis, y_axis, n);
}

Matrix3d Matrix3d::worldToPlane(const Vector3d& normal) {
  // The frame is orthonormal, so its inverse is its transpose.
  const Matrix3d to_world = planeToWorld(normal);
  // Only the 3x3 part is transposed; the frame sits at the origin, so there is no translation to
  // undo.
  Matrix3d out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.entry[r][c] = to_world.entry[c][r];
  return out;
}

// Determinant of the upper 3x3 part, negative when the matrix mirrors.
double Matrix3d::det3() const {
  const auto& e = entry;
  return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
         e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
         e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

bool Matrix3d::isUniformlyScaledOrthogonal(const GeometryTolerance& tol) const {
  const double t = tol.equalVector();
  if (math_fabs(entry[3][0]) > t || math_fabs(entry[3][1]) > t || math_fabs(entry[3][2]) > t ||
      math_fabs(entry[3][3] - 1.0) > t)
    return false;
  const Vector3d c0 = column(*this, 0);
  const Vector3d c1 = column(*this, 1);
  const Vector3d c2 = column(*this, 2);
  const double len = c0.length();
  if (len == 0.0 || !std::isfinite(len)) return false;
  // Length differences are compared against the tolerance times the length, and dot products
  // against the tolerance times its square, so the verdict does not depend on the scale. Mirrored
  // matrices pass as well.
  const double lt = t * len;
  if (math_fabs(c1.length() - len) > lt || math_fabs(c2.length() - len) > lt) return false;
  const double dt = t * len * len;
  return math_fabs(c0.dot(c1)) <= dt && math_fabs(c0.dot(c2)) <= dt && math_fabs(c1.dot(c2)) <= dt;
}

// Reads the first column alone, so it describes the whole matrix only when the scaling is uniform.
// A mirror makes it negative: a diagonal of 2, 2, -2 gives -2.
double Matrix3d::scaleFactor() const {
  const double len = column(*this, 0).length();
  return det3() < 0.0 ? -len : len;
}

Matrix3d Matrix3d::fromTransform(const TransformMatrix& t) {
  Matrix3d out;
  // The transform has three rows, so the fourth keeps what the default constructor set.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out.entry[r][c] = t.m[r][c];
  return out;
}

TransformMatrix Matrix3d::toTransform() const {
  TransformMatrix t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = entry[r][c];
  matrix_flags(t);
  // The core inverts by transposing unless told the 3x3 part is more than a rotation.
  const Vector3d c0 = column(*this, 0);
  const Vector3d c1 = column(*this, 1);
  const Vector3d c2 = column(*this, 2);
  constexpr double kUnit = 1e-12;
  const bool rotation = math_fabs(c0.length() - 1.0) < kUnit && math_fabs(c1.length() - 1.0) < kUnit &&
                        math_fabs(c2.length() - 1.0) < kUnit && math_fabs(c0.dot(c1)) < kUnit &&
                        math_fabs(c0.dot(c2)) < kUnit && math_fabs(c1.dot(c2)) < kUnit;
  // A uniform scale of 2 has columns of length 2 and is marked general, since its transpose is not
  // its inverse. A pure mirror is not marked: its columns are orthonormal and transposing still
  // inverts it.
  if (!rotation) t.flags |= kMatrixGeneral;
  return t;
}

// The negated comparison makes a NaN element count as different.
bool Matrix3d::isEqualTo(const Matrix3d& other, double tol) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(math_fabs(entry[r][c] - other.entry[r][c]) <= tol)) return false;
  return true;
}

// ---- Scale, analysis, rotation -----------------------------------------------------------

Matrix3d Scale3d::toMatrix() const {
  Matrix3d m;
  m.entry[0][0] = sx;
  m.entry[1][1] = sy;
  m.entry[2][2] = sz;
  return m;
}

Scale3d& Scale3d::extractScale(const Matrix3d& m) {
  sx = column(m, 0).length();
  sy = column(m, 1).length();
  sz = column(m, 2).length();
  // The determinant tells that there is a mirror but not along which axis, so the sign goes to x
  // by convention: a diagonal of 1, -1, 1 is returned as -1, 1, 1.
  if (m.det3() < 0.0) sx = -sx;
  return *this;
}

MatrixAnalysis::MatrixAnalysis(const Matrix3d& m, const GeometryTolerance& tol)
    : determinant_(m.det3()), scale_(m.scaleFactor()), uniform_(m.isUniformlyScaledOrthogonal(tol)) {}

// The matrix is reset before the axis is checked, so a zero or infinite axis returns false and
// leaves the identity.
bool GeomTransform::setFrom(double angle, const Vector3d& axis, const Point3d& centre) {
  matrix_.setToIdentity();
  const double len = axis.length();
  if (len == 0.0 || !std::isfinite(len)) return false;
  const Vector3d k = axis.times(1.0 / len);
  const double c = math_cos(angle);
  const double s = math_sin(angle);
  const double t = 1.0 - c;
  // Rodrigues' rotation about the unit axis k.
  auto& e = matrix_.entry;
  e[0][0] = c + k.x * k.x * t;
  // Positive angles turn right-handed about k: for k = (0,0,1) and pi/2 this entry is -1 and
  // e[1][0] is 1, taking (1,0,0) to (0,1,0).
  e[0][1] = k.x * k.y * t - k.z * s;
  e[0][2] = k.x * k.z * t + k.y * s;
  e[1][0] = k.y * k.x * t + k.z * s;
  e[1][1] = c + k.y * k.y * t;
  e[1][2] = k.y * k.z * t - k.x * s;
  e[2][0] = k.z * k.x * t - k.y * s;
  e[2][1] = k.z * k.y * t + k.x * s;
  e[2][2] = c + k.z * k.z * t;
  // The centre stays where it is: translation = centre - R centre.
  Point3d moved = centre;
  // The translation column must still be zero here, so that moved is the centre under the rotation
  // alone.
  moved.transformBy(matrix_);
  e[0][3] = centre.x - moved.x;
  e[1][3] = centre.y - moved.y;
  e[2][3] = centre.z - moved.z;
  return true;
}

// ---- Plane3d -----------------------------------------------------------------------------

bool Plane3d::set(const Point3d& point, const Vector3d& normal) {
  // Keeps the stored normal at unit length, which the distance and projection code depends on. A
  // rejected normal leaves the plane unchanged.
  const double len = normal.length();
  if (len == 0.0 || !std::isfinite(len)) return false;
  point_ = point;
  normal_ = normal.times(1.0 / len);
  return true;
}

Plane3d Plane3d::fromPointNormal(const Point3d& point, const Vector3d& normal) {
  Plane3d plane;
  // The result of set is ignored: a bad normal, and the point with it, is dropped and the default
  // plane returned.
  plane.set(point, normal);
  return plane;
}

bool Plane3d::intersectWithLine(const Point3d& base, const Vector3d& direction, Point3d& out,
                                const GeometryTolerance& tol) const {
  const double len = direction.length();
  if (len == 0.0) return false;
  const double denom = direction.dot(normal_);
  // Scaling the limit by the direction's length makes this a test of the angle to the plane. out
  // is untouched on failure.
  if (math_fabs(denom) < tol.equalVector() * len) return false;
  // t counts multiples of direction and may be negative, since the line runs both ways. For the
  // plane z = 0, base (0,0,6) and direction (0,0,-2), t = -6 / -2 = 3.
  const double t = (point_ - base).dot(normal_) / denom;
  out = base + direction.times(t);
  return true;
}

// ---- CircArc3d ---------------------------------------------------------------------------

CircArc3d::CircArc3d(const Point3d& centre, const Vector3d& normal, const Vector3d& reference,
                     double radius, double start_angle, double end_angle)
    : centre_(centre), radius_(radius), start_(start_angle), end_(end_angle) {
  const double len = normal.length();
  if (len > 0.0) normal_ = normal.times(1.0 / len);
  const Vector3d in_plane = reference - normal_.times(reference.dot(normal_));
  const double rlen = in_plane.length();
  // Angles are measured from a unit vector in the arc's plane. A reference almost along the normal
  // leaves a remainder too small to give a direction, so the perpendicular of the normal replaces
  // it.
  if (rlen > g_geometry_tolerance.equalVector() * math_max(1.0, reference.length())) {
    reference_ = in_plane.times(1.0 / rlen);
  } else {
    reference_ = normal_.perpendicular();
  }
}

// Equal start and end angles mean a full circle, never an empty arc. An arc from 3pi/2 to pi/2
// sweeps pi, through angle 0.
double CircArc3d::sweep() const {
  const double s = normalize_angle(end_ - start_);
  return s == 0.0 ? kTwoPi : s;
}

// Angles run right-handed about the normal from reference_. The angle is not limited to the arc's
// range.
Point3d CircArc3d::pointAt(double angle) const {
  const Vector3d y_axis = normal_.cross(reference_);
  return centre_ + reference_.times(radius_ * math_cos(angle)) + y_axis.times(radius_ * math_sin(angle));
}

bool CircArc3d::containsAngle(double angle) const {
  constexpr double kAngleTolerance = 1e-12;
  const double along = normalize_angle(angle - start_);
  // The second test accepts an angle a rounding error before the start, whose offset wraps round
  // to just under a full turn.
  return along <= sweep() + kAngleTolerance || along >= kTwoPi - kAngleTolerance;
}

Point3d CircArc3d::closestPointTo(const Point3d& p) const {
  const Vector3d v = p - centre_;
  // Dropping the height above the plane does not change which arc point is nearest.
  const Vector3d in_plane = v - normal_.times(v.dot(normal_));
  const Vector3d y_axis = normal_.cross(reference_);
  const double u = in_plane.dot(reference_);
  const double w = in_plane.dot(y_axis);
  if (u == 0.0 && w == 0.0) return startPoint();  // every point is equally near
  const double angle = math_atan2(w, u);
  if (containsAngle(angle)) return pointAt(angle);
  // The circle's nearest point lies outside the arc, so the nearer end is taken, the start on a
  // tie.
  const Point3d a = startPoint();
  const Point3d b = endPoint();
  return a.distanceTo(p) <= b.distanceTo(p) ? a : b;
}

Point3d CircArc3d::closestPointTo(const Point3d& p, const Vector3d& direction) const {
  const double dlen = direction.length();
  if (dlen == 0.0) return closestPointTo(p);
  const Vector3d d = direction.times(1.0 / dlen);
  // Squared distance from the arc point at the angle to the sight line through p.
  auto apparent = [&](double angle) {
    const Vector3d v = pointAt(angle) - p;
    return (v - d.times(v.dot(d))).lengthSquared();
  };
  // The apparent distance along a circle has at most two minima; a fine sampling brackets the
  // best, and a golden-section search narrows it down.
  constexpr int kSamples = 256;
  const double total = sweep();
  const double step = total / kSamples;
  int best = 0;
  // Sample 0 is the start point. The strict comparison in the loop keeps the first of equally good
  // samples.
  double best_value = apparent(start_);
  for (int i = 1; i <= kSamples; ++i) {
    const double value = apparent(start_ + step * i);
    if (value < best_value) {
      best_value = value;
      best = i;
    }
  }
  // The bracket spans the neighbours of the best sample, cut off at the arc's ends: with best = 0
  // it is the first step only.
  double lo = start_ + step * (best > 0 ? best - 1 : 0);
  double hi = start_ + step * (best < kSamples ? best + 1 : kSamples);
  constexpr double kGolden = 0.6180339887498949;
  // The golden ratio lets one of the two inner points serve again after each cut, so a pass costs
  // one new evaluation and shrinks the bracket to about 0.618 of its width.
  double a = hi - kGolden * (hi - lo);
  double b = lo + kGolden * (hi - lo);
  double fa = apparent(a);
  double fb = apparent(b);
  // The pass limit ends the search when rounding stops the bracket from shrinking to the requested
  // width.
  for (int i = 0; i < 100 && hi - lo > 1e-15 * math_max(1.0, math_fabs(hi)); ++i) {
    if (fa < fb) {
      hi = b;
      b = a;
      fb = fa;
      a = hi - kGolden * (hi - lo);
      fa = apparent(a);
    } else {
      lo = a;
      a = b;
      fa = fb;
      b = lo + kGolden * (hi - lo);
      fb = apparent(b);
    }
  }
  double angle = (lo + hi) / 2.0;
  // If refinement ended worse than the best sample, the sample wins, so the search cannot lose
  // ground.
  if (apparent(angle) > best_value) angle = start_ + step * best;
  return pointAt(angle);
}

// ---- LineSeg3d ---------------------------------------------------------------------------

Point3d LineSeg3d::closestPointTo(const Point3d& p) const {
  const Vector3d d = end_ - start_;
  const double len2 = d.lengthSquared();
  if (len2 == 0.0) return start_;
  // t is the fraction of the way from start to end. From (0,0,0) to (10,0,0) the point (12,3,0)
  // gives 1.2, which a segment clamps to its end and an unbounded line keeps.
  double t = (p - start_).dot(d) / len2;
  if (!unbounded_) t = math_min(math_max(t, 0.0), 1.0);
  return start_ + d.times(t);
}

Point3d LineSeg3d::closestPointTo(const Point3d& p, const Vector3d& direction) const {
  const double vlen = direction.length();
  const Vector3d d = end_ - start_;
  const double a = d.lengthSquared();
  if (vlen == 0.0 || a == 0.0) return closestPointTo(p);
  const Vector3d v = direction.times(1.0 / vlen);
  // The nearest approach of this line to the sight line p + s v.
  const Vector3d w0 = start_ - p;
  const double b = d.dot(v);
  // This is the squared length of d as seen along v; it reaches 0 when the line points straight
  // along the view.
  const double denom = a - b * b;
  if (denom <= a * 1e-24) return closestPointTo(p);  // seen end-on
  // Example: start (0,0,0), end (4,0,0), p (1,2,5) and v (0,0,1) give b = 0, denom = 16 and d.w0 =
  // -4, so t = 0.25 and the point is (1,0,0).
  double t = (b * v.dot(w0) - d.dot(w0)) / denom;
  // The apparent distance is convex in t, so the nearest point of a segment is the clamp.
  if (!unbounded_) t = math_min(math_max(t, 0.0), 1.0);
  return start_ + d.times(t);
}

// ---- Arrays ------------------------------------------------------------------------------

template <class T>
ValueArray<T>::ValueArray(int growth) : growth_(growth) {
  // Elements are moved and copied as raw bytes and their destructors are not run, so only
  // trivially copyable types are allowed.
  static_assert(std::is_trivially_copyable_v<T>);
  if (growth <= 0) {
    report_library_assertion("growth > 0", __FILE__, __LINE__);
    growth_ = kDefaultGrowth;
  }
}

template <class T>
ValueArray<T>::ValueArray(const ValueArray& other) : growth_(other.growth_) {
  // If the allocation fails, the copy stays empty.
  if (other.length_ > 0 && grow(other.length_)) {
    std::memcpy(static_cast<void*>(items_), other.items_, sizeof(T) * other.length_);
    length_ = other.length_;
  }
}

template <class T>
ValueArray<T>& ValueArray<T>::operator=(const ValueArray& other) {
  if (&other == this) return *this;
  // A block that is large enough is reused. If growing fails, the old contents remain; growth_ is
  // not taken over in either case.
  if (other.length_ > capacity_ && !grow(other.length_)) return *this;
  if (other.length_ > 0) std::memcpy(static_cast<void*>(items_), other.items_, sizeof(T) * other.length_);
  length_ = other.length_;
  return *this;
}

template <class T>
ValueArray<T>::~ValueArray() {
  mem_free(items_);
}

template <class T>
bool ValueArray<T>::grow(int capacity) {
  // Bounded so that byte counts and doubled capacities stay within an int.
  constexpr int kMaxElements = static_cast<int>((INT_MAX / 2) / sizeof(T));
  if (capacity <= capacity_) return true;
  if (capacity > kMaxElements) {
    report_library_assertion("capacity within bounds", __FILE__, __LINE__);
    return false;
  }
  // Capacity rises by the growth step or straight to the request if that is more: from 8 with
  // growth 4, a request for 9 gives 12 and one for 20 gives 20.
  int wanted = capacity_ + growth_;
  if (wanted < capacity) wanted = capacity;
  if (wanted > kMaxElements) wanted = capacity;
  void* block = mem_realloc(items_, sizeof(T) * static_cast<size_t>(wanted));
  if (!block) {
    report_library_assertion("allocation succeeded", __FILE__, __LINE__);
    return false;
  }
  // items_ and capacity_ change only once the new block is in hand. References to elements
  // obtained earlier may be stale after this.
  items_ = static_cast<T*>(block);
  capacity_ = wanted;
  return true;
}

template <class T>
int ValueArray<T>::append(const T& value) {
  const T copy = value;  // value may live in the block that grow moves
  // Returns the index of the new element, or -1 with the contents unchanged.
  if (length_ == capacity_ && !grow(length_ + 1)) return -1;
  items_[length_] = copy;
  return length_++;
}

template <class T>
T& ValueArray<T>::at(int index) {
  if (index < 0 || index >= length_) {
    report_library_assertion("index within the length", __FILE__, __LINE__);
    // A bad index yields a cleared spare element: writes to it never reach the array, and the next
    // bad access clears it again.
    scratch_ = T{};
    return scratch_;
  }
  return items_[index];
}

template <class T>
const T& ValueArray<T>::at(int index) const {
  if (index < 0 || index >= length_) {
    report_library_assertion("index within the length", __FILE__, __LINE__);
    // A bad index writes scratch_ even in this const version, and such results share one element.
    scratch_ = T{};
    return scratch_;
  }
  return items_[index];
}

template <class T>
bool ValueArray<T>::setLength(int length) {
  if (length < 0) {
    report_library_assertion("length >= 0", __FILE__, __LINE__);
    return false;
  }
  if (length > capacity_ && !grow(length)) return false;
  // Added elements are zeroed, including slots used before: going from length 5 to 2 and then 4
  // clears elements 2 and 3. Shrinking keeps the capacity.
  if (length > length_)
    std::memset(static_cast<void*>(items_ + length_), 0, sizeof(T) * (length - length_));
  length_ = length;
  return true;
}

template <class T>
bool ValueArray<T>::reserve(int capacity) {
  if (capacity < 0) {
    report_library_assertion("capacity >= 0", __FILE__, __LINE__);
    return false;
  }
  // Only the capacity can change; a request below the current one succeeds without shrinking.
  return grow(capacity);
}

template <class T>
bool ValueArray<T>::removeAt(int index) {
  if (index < 0 || index >= length_) {
    report_library_assertion("index within the length", __FILE__, __LINE__);
    return false;
  }
  // The ranges overlap, hence memmove. Order is kept, and removing the last element moves zero
  // bytes.
  std::memmove(static_cast<void*>(items_ + index), items_ + index + 1,
               sizeof(T) * (length_ - index - 1));
  --length_;
  return true;
}

template <class T>
void ValueArray<T>::freeStorage() {
  mem_free(items_);
  // Clearing the fields leaves a valid empty array that can grow again.
  items_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

// The member bodies are in this source file, so a further element type needs its own instantiation
// here.
template class ValueArray<Point3d>;
template class ValueArray<double>;
template class ValueArray<void*>;
template class ValueArray<int>;

// Removes the first match only and does not free what p points to; false when p is absent.
bool PointerVector::remove(void* p) {
  for (int i = 0; i < items_.length(); ++i)
    if (items_.at(i) == p) return items_.removeAt(i);
  return false;
}

bool PointerVector::resize(int length) {
  // Length 0 gives the block back, whereas setLength(0) would keep it for reuse.
  if (length == 0) {
    items_.freeStorage();
    return true;
  }
  return items_.setLength(length);
}

// Nulls between entries still count: a, null, b, null, null gives 3.
int PointerVector::countWithoutTrailingNulls() const {
  int n = items_.length();
  while (n > 0 && items_.at(n - 1) == nullptr) --n;
  return n;
}

}  // namespace tracery
