#include "foundation/intersections.h"

#include <cmath>

#include "foundation/base_services.h"
#include "foundation/math_library.h"

namespace tracery {

namespace {

// The coplanarity scale used when the segments are too short to give one.
constexpr double kCoplanarityFallback = 1e-8;

void to_array(double out[3], const Point3& p) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

// The index of the largest of three magnitudes and of the larger of the other two (first on ties).
void largest_two(const double m[3], int& largest, int& second) {
  largest = 0;
  for (int k = 1; k < 3; ++k)
    if (m[k] > m[largest]) largest = k;
  const int p = (largest + 1) % 3;
  const int q = (largest + 2) % 3;
  const int lo = p < q ? p : q;
  const int hi = p < q ? q : p;
  second = m[hi] > m[lo] ? hi : lo;
}

// A point P against the line from l0 along d; 1 with out = P when P lies on it (within the
// segment from l0 to l1 when asked).
int point_on_line(const Point3& p, const Point3& l0, const Point3& l1, const Vector3& d, double tol, int segments,
                  Point3& out) {
  double pa[3];
  double la[3];
  double da[3];
  to_array(pa, p);
  to_array(la, l0);
  to_array(da, d);
  double t = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (math_fabs(da[k]) > tol) {
      t = (pa[k] - la[k]) / da[k];
      break;
    }
  }
  for (int k = 0; k < 3; ++k)
    if (!(math_fabs(da[k] * t + la[k] - pa[k]) <= tol)) return 0;
  if (segments && !point_in_box_tol(p, l0, l1, tol)) return 0;
  out = p;
  return 1;
}

}  // namespace

int intersect_lines_3d(const Point3 points[4], int segments, Point3& out) {
  const Point3& a1 = points[0];
  const Point3& a2 = points[1];
  const Point3& b1 = points[2];
  const Point3& b2 = points[3];
  const double k1 = kIntersectionRelativeTolerance;
  const double k2 = kIntersectionParallelFactor;

  double largest = 0.0;
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 3; ++k) largest = math_max(largest, math_fabs(point_coord(points[p], k)));
  const double tol = k1 * largest;

  Vector3 w;
  Vector3 da;
  Vector3 db;
  Vector3 c;
  vec_sub(w, b1, a1);
  vec_sub(da, a2, a1);
  vec_sub(db, b2, b1);
  vec_cross(c, da, db);
  const double len_a = vec_length(da);
  const double len_b = vec_length(db);
  double scale = len_b * len_a;
  if (math_fabs(scale) < k2) scale = kCoplanarityFallback;
  else scale *= k1;
  // Not above the tolerance (or not a number) is a point; this also catches all-zero input.
  const bool a_point = !(len_a > tol);
  const bool b_point = !(len_b > tol);

  if (a_point || b_point) {
    if (a_point && b_point) return 0;
    if (a_point) return point_on_line(a1, b1, b2, db, tol, segments, out);
    return point_on_line(b1, a1, a2, da, tol, segments, out);
  }
  if (!(vec_length(c) >= k2 * len_a * len_b)) return 0;  // parallel or collinear

  // The triple product of w, dA and dB is zero for lines in one plane.
  if (math_fabs(vec_dot(w, c)) > scale) return 0;

  // Solve in the two axes where the directions are best conditioned.
  double pa[3];
  double pb[3];
  double va[3];
  double vb[3];
  to_array(pa, a1);
  to_array(pb, b1);
  to_array(va, da);
  to_array(vb, db);
  const double ma[3] = {math_fabs(va[0]), math_fabs(va[1]), math_fabs(va[2])};
  const double mb[3] = {math_fabs(vb[0]), math_fabs(vb[1]), math_fabs(vb[2])};
  int i;
  int i2;
  int j;
  int j2;
  largest_two(ma, i, i2);
  largest_two(mb, j, j2);
  if (i == j) {
    if (ma[i2] > mb[j2]) i = i2;
    else j = j2;
  }
  const double tol2 = k1 * math_min(len_a, len_b);
  if (math_fabs(va[i] - va[j] * vb[i] / vb[j]) < tol2) {
    const int k = 3 - i - j;
    if (ma[k] > tol2) i = k;
    else j = k;
  }
  TR_ASSERT(ma[i] > tol2 && mb[j] > tol2);

  const double t = ((pa[j] - pb[j]) * vb[i] / vb[j] - pa[i] + pb[i]) / (va[i] - va[j] * vb[i] / vb[j]);
  const double s = -((pa[i] - pb[i]) * va[j] / va[i] - pa[j] + pb[j]) / (vb[j] - vb[i] * va[j] / va[i]);
  Point3 on_a;
  Point3 on_b;
  vec_combine(on_a, 1.0, a1, t, da);
  vec_combine(on_b, 1.0, b1, s, db);
  TR_ASSERT(point_distance(on_a, on_b) <= kIntersectionAgreementFactor * tol);
  // A badly conditioned choice (reported above) can divide by zero; never hand that out.
  if (!real_is_valid(on_a.x) || !real_is_valid(on_a.y) || !real_is_valid(on_a.z)) return 0;
  if (segments && (!point_in_box_tol(on_a, a1, a2, tol) || !point_in_box_tol(on_a, b1, b2, tol))) return 0;
  out = on_a;
  return 1;
}

int point_in_box_tol(const Point3& point, const Point3& a, const Point3& b, double tolerance) {
  for (int k = 0; k < 3; ++k) {
    const double p = point_coord(point, k);
    const double lo = math_min(point_coord(a, k), point_coord(b, k));
    const double hi = math_max(point_coord(a, k), point_coord(b, k));
    if (lo - tolerance > p || hi + tolerance < p) return 0;
  }
  return 1;
}

double determinant_cofactor(int n, const double** columns) {
  if (n < 1 || n > kCofactorMaxOrder) {
    report_assertion("n >= 1 && n <= kCofactorMaxOrder", __FILE__, __LINE__);
    return 0.0;
  }
  if (n == 1) return columns[0][0];
  // Expansion along the last row. Moving the last column into place k gives the minor of
  // element (m, k) with its columns in an order that supplies the cofactor's sign.
  const int m = n - 1;
  double sum = 0.0;
  for (int k = 0; k < m; ++k) {
    const double* saved = columns[k];
    columns[k] = columns[m];
    sum += determinant_cofactor(m, columns) * saved[m];
    columns[k] = saved;
  }
  return determinant_cofactor(m, columns) * columns[m][m] - sum;
}

int solve_cramer(int n, const double** columns, const double* rhs, double* out) {
  const double d = determinant_cofactor(n, columns);
  if (d == 0.0) return -1;
  for (int k = 0; k < n; ++k) {
    const double* saved = columns[k];
    columns[k] = rhs;
    out[k] = determinant_cofactor(n, columns) / d;
    columns[k] = saved;
  }
  return 0;
}

int solve_linear_system(int n, const double* matrix, const double* rhs, double* solution) {
  if (n < 1 || n > kCofactorMaxOrder || !matrix || !rhs || !solution) return -1;
  double columns_data[kCofactorMaxOrder][kCofactorMaxOrder];
  const double* columns[kCofactorMaxOrder];
  double scale = 1.0;
  for (int r = 0; r < n; ++r) {
    double length = 0.0;
    for (int c = 0; c < n; ++c) {
      columns_data[c][r] = matrix[r * n + c];
      length += matrix[r * n + c] * matrix[r * n + c];
    }
    scale *= std::sqrt(length);
  }
  for (int c = 0; c < n; ++c) columns[c] = columns_data[c];
  const double d = determinant_cofactor(n, columns);
  if (d == 0.0 || !(math_fabs(d) > kSingularRelativeTolerance * scale)) return -1;
  for (int k = 0; k < n; ++k) {
    columns[k] = rhs;
    solution[k] = determinant_cofactor(n, columns) / d;
    columns[k] = columns_data[k];
  }
  return 0;
}

}  // namespace tracery
