#include "foundation/matrix.h"

#include "foundation/base_services.h"
#include "foundation/math_library.h"

namespace tracery {

const TransformMatrix g_identity_matrix = {{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}},
                                           0};
const double g_determinant_floor = 1e-20;

namespace {

constexpr unsigned kMatrixModeBits = kMatrixGeneral | kMatrixClassified | kMatrixNotSimilar;

constexpr unsigned element_bit(int row, int column) { return 1u << (4 * row + column); }

// The bits of the elements that differ from the identity's value; -0 counts as zero.
unsigned exact_element_bits(const TransformMatrix& m) {
  unsigned bits = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double identity_value = r == c ? 1.0 : 0.0;
      if (m.m[r][c] != identity_value) bits |= element_bit(r, c);
    }
  }
  return bits;
}

constexpr unsigned kIdentityDiagonalBits = 0x421;  // elements 0, 5 and 10

// The boolean product of two 3x4 bit patterns (row i in bits 4i..4i+3) over their 3x3 parts:
// bit (i, j) is set when some k has bit (i, k) of a and bit (k, j) of b.
unsigned boolean_product(unsigned a, unsigned b) {
  const unsigned b_rows[3] = {b & 0xFu, (b >> 4) & 0xFu, (b >> 8) & 0xFu};
  unsigned r = 0;
  for (int i = 0; i < 3; ++i) {
    const unsigned row = a >> (4 * i);
    // 0u - bit is all ones for a set bit: the row of b is or-ed in without a branch.
    r |= (((0u - (row & 1u)) & b_rows[0]) | ((0u - ((row >> 1) & 1u)) & b_rows[1]) |
          ((0u - ((row >> 2) & 1u)) & b_rows[2]))
         << (4 * i);
  }
  return r;
}

double row_dot(const TransformMatrix& m, int a, int b) {
  return m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
}

double determinant_3x3(const TransformMatrix& m) {
  const auto& e = m.m;
  return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
         e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

}  // namespace

int matrix_identity(TransformMatrix& m) {
  m = g_identity_matrix;
  return 0;
}

int matrix_from_columns(TransformMatrix& out, const Vector3& x, const Vector3& y, const Vector3& z,
                        const Point3& origin) {
  const Vector3 columns[4] = {x, y, z, origin};
  for (int c = 0; c < 4; ++c) {
    out.m[0][c] = columns[c].x;
    out.m[1][c] = columns[c].y;
    out.m[2][c] = columns[c].z;
  }
  return matrix_flags(out);
}

int matrix_from_columns_general(TransformMatrix& out, const Vector3& x, const Vector3& y,
                                const Vector3& z, const Point3& origin) {
  matrix_from_columns(out, x, y, z, origin);
  if (out.flags & kMatrixLinearBits) out.flags |= kMatrixGeneral;
  return out.flags;
}

int matrix_set_translation(TransformMatrix& m, const Point3& point) {
  m.m[0][3] = point.x;
  m.m[1][3] = point.y;
  m.m[2][3] = point.z;
  return matrix_flags(m);
}

int matrix_from_origin_axes(TransformMatrix& out, const Point3* origin, const AxisPair* pair) {
  if (!pair) {
    matrix_identity(out);
    if (origin && origin != &g_zero_point) matrix_set_translation(out, *origin);
    return out.flags;
  }
  Vector3 z;
  vec_cross(z, pair->x_axis, pair->y_axis);
  vec_normalize(z, z);  // parallel axes leave the (near zero) cross product
  matrix_from_columns(out, pair->x_axis, pair->y_axis, z, origin ? *origin : g_zero_point);
  if (z.x == 0.0 && z.y == 0.0 && z.z > 0.0) {
    // A frame in the XY plane keeps an exact 1 on the Z diagonal, so it still transforms in 2D.
    out.m[2][2] = 1.0;
    out.flags &= ~element_bit(2, 2);
  }
  return out.flags;
}

int build_scaled_matrix(TransformMatrix& out, const Point3* origin, const double* scales,
                        const AxisPair* pair, const double* oblique) {
  matrix_from_origin_axes(out, origin, pair);
  if (oblique) {
    const double t = math_tan(*oblique);
    if (t != 0.0) {
      TransformMatrix shear = g_identity_matrix;
      shear.m[0][1] = t;
      shear.flags = static_cast<std::uint16_t>(element_bit(0, 1));
      matrix_multiply(out, shear, out);  // the shear applies before the frame
      matrix_flags(out);
      out.flags |= kMatrixGeneral;
    }
  }
  if (scales) {
    bool scaled = false;
    for (int i = 0; i < 3; ++i) {
      if (scales[i] == 1.0) continue;
      for (int r = 0; r < 3; ++r) out.m[r][i] *= scales[i];
      scaled = true;
    }
    if (scaled) {
      matrix_flags(out);
      out.flags |= kMatrixGeneral;
    }
  }
  return out.flags;
}

namespace {

// The normal frame of a normal that is exactly the world Z direction is the world itself.
bool is_world_z_direction(const Vector3& n) { return n.x == 0.0 && n.y == 0.0 && n.z > 0.0; }

void normal_frame_axes(Vector3& x, Vector3& y, const Vector3& n) {
  arbitrary_axis(x, n);
  vec_cross(y, n, x);
  vec_normalize(y, y);
}

}  // namespace

int normal_frame_to_world_matrix(TransformMatrix& out, const Vector3& normal) {
  if (is_world_z_direction(normal)) return matrix_identity(out);
  Vector3 x;
  Vector3 y;
  normal_frame_axes(x, y, normal);
  return matrix_from_columns(out, x, y, normal, g_zero_point);
}

int world_to_normal_frame_matrix(TransformMatrix& out, const Vector3& normal) {
  if (is_world_z_direction(normal)) return matrix_identity(out);
  Vector3 rows[3];
  normal_frame_axes(rows[0], rows[1], normal);
  rows[2] = normal;
  for (int r = 0; r < 3; ++r) {
    out.m[r][0] = rows[r].x;
    out.m[r][1] = rows[r].y;
    out.m[r][2] = rows[r].z;
  }
  return matrix_set_translation(out, g_zero_point);
}

int matrix_flags(TransformMatrix& m) {
  m.flags = static_cast<std::uint16_t>(exact_element_bits(m));
  return m.flags;
}

int matrix_classify(TransformMatrix& m, double* determinant) {
  if (m.flags & kMatrixClassified) return m.flags;
  unsigned f = m.flags | kMatrixClassified;
  const auto& e = m.m;
  double det;
  if (!(f & kMatrixLinearBits)) {
    det = 1.0;
  } else if (f & kMatrixInvolvesZBits) {
    const double l0 = row_dot(m, 0, 0);
    const double l1 = row_dot(m, 1, 1);
    const double l2 = row_dot(m, 2, 2);
    if (math_fabs(l0 - l1) >= g_coordinate_tolerance || math_fabs(l0 - l2) >= g_coordinate_tolerance ||
        math_fabs(row_dot(m, 0, 1)) > g_sine_tolerance || math_fabs(row_dot(m, 0, 2)) > g_sine_tolerance ||
        math_fabs(row_dot(m, 1, 2)) > g_sine_tolerance) {
      f |= kMatrixNotSimilar;
    }
    det = determinant_3x3(m);
  } else {
    // A transform in the XY plane: only the 2x2 part can make it other than a similarity.
    if (math_fabs(e[0][0] * e[0][1] + e[1][0] * e[1][1]) >= g_coordinate_tolerance ||
        math_fabs((e[0][0] * e[0][0] + e[0][1] * e[0][1]) - (e[1][0] * e[1][0] + e[1][1] * e[1][1])) >=
            g_coordinate_tolerance) {
      f |= kMatrixNotSimilar;
    }
    det = e[0][0] * e[1][1] - e[0][1] * e[1][0];
  }
  if (math_fabs(det) < g_determinant_floor) det = 1e-30;
  m.flags = static_cast<std::uint16_t>(f);
  if (determinant) *determinant = det;
  return m.flags;
}

int matrix_invert_general(TransformMatrix& out, const TransformMatrix& in) {
  double work[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) work[r][c] = in.m[r][c];  // copied first: out may be in
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = r == c ? 1.0 : 0.0;
  auto& inv = out.m;
  for (int i = 0; i < 3; ++i) {
    int pivot = -1;
    double largest = 0.0;
    for (int r = i; r < 3; ++r) {
      const double a = math_fabs(work[r][i]);
      if (a > largest) {
        largest = a;
        pivot = r;
      }
    }
    if (pivot < 0) return -1;
    if (pivot != i) {
      for (int c = i; c < 3; ++c) {
        const double w = work[i][c];
        work[i][c] = work[pivot][c];
        work[pivot][c] = w;
      }
      for (int c = 0; c < 3; ++c) {
        const double v = inv[i][c];
        inv[i][c] = inv[pivot][c];
        inv[pivot][c] = v;
      }
    }
    const double p = work[i][i];
    if (p != 1.0) {
      for (int c = i + 1; c < 3; ++c) work[i][c] /= p;
      for (int c = 0; c < 3; ++c) inv[i][c] /= p;
    }
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      const double f = work[k][i];
      if (f == 0.0) continue;
      for (int c = i + 1; c < 3; ++c) work[k][c] -= f * work[i][c];
      for (int c = 0; c < 3; ++c) inv[k][c] -= f * inv[i][c];
    }
  }
  return 0;
}

int matrix_invert(TransformMatrix& out, const TransformMatrix& in) {
  TR_ASSERT(&out != &in);
  const TransformMatrix src = in;  // an in-place call is reported above but still inverts
  if (!(src.flags & kMatrixGeneral)) {
    // A rotation: its inverse is its transpose.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) out.m[r][c] = src.m[c][r];
      out.m[r][3] = 0.0;
    }
  } else {
    const int singular = matrix_invert_general(out, src);
    TR_ASSERT(singular == 0);
  }
  if (src.flags & kMatrixTranslationBits) {
    for (int i = 0; i < 3; ++i)
      out.m[i][3] = -(out.m[i][0] * src.m[0][3] + out.m[i][1] * src.m[1][3] + out.m[i][2] * src.m[2][3]);
  }
  matrix_flags(out);
  out.flags |= src.flags & kMatrixModeBits;
  return out.flags;
}

int matrix_multiply(TransformMatrix& out, const TransformMatrix& first, const TransformMatrix& second) {
  const unsigned first_bits = first.flags & kMatrixElementBits;
  const unsigned second_bits = second.flags & kMatrixElementBits;
  const unsigned mode = (first.flags | second.flags) & (kMatrixGeneral | kMatrixNotSimilar);
  if (!first_bits || !second_bits) {
    out = first_bits ? first : second;
    out.flags = static_cast<std::uint16_t>((first_bits ? first_bits : second_bits) | mode);
    return out.flags;
  }
  // result(p) = second(first(p)): element (i, j) = sum_k second(i, k) first(k, j), plus second's
  // translation in column 3. A factor whose bit is clear is exactly 0 or 1, so the full product
  // gives the same sums as skipping those terms, without a branch per term. An element may
  // differ from the identity only when one of its terms has a factor with a set bit and the other
  // factor possibly non-zero; the others keep their identity value and a clear bit.
  const unsigned second_nonzero = second_bits | kIdentityDiagonalBits;
  const unsigned first_nonzero = first_bits | kIdentityDiagonalBits;
  const unsigned bits = (boolean_product(second_bits, first_nonzero) | boolean_product(second_nonzero, first_bits) |
                         (second_bits & kMatrixTranslationBits)) &
                        kMatrixElementBits;
  const auto& s = second.m;
  const auto& f = first.m;
  TransformMatrix result;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) result.m[i][j] = s[i][0] * f[0][j] + s[i][1] * f[1][j] + s[i][2] * f[2][j];
    result.m[i][3] = s[i][0] * f[0][3] + s[i][1] * f[1][3] + s[i][2] * f[2][3] + s[i][3];
  }
  if (bits != kMatrixElementBits) {
    for (int e = 0; e < 12; ++e)
      if (!(bits & (1u << e))) result.m[e / 4][e % 4] = (e == 0 || e == 5 || e == 10) ? 1.0 : 0.0;
  }
  TR_ASSERT((exact_element_bits(result) & ~bits) == 0);
  result.flags = static_cast<std::uint16_t>(bits | mode);
  out = result;
  return out.flags;
}

void transform_point_linear(Point3& out, const Point3& in, const TransformMatrix& m, int is_point) {
  const unsigned f = m.flags;
  const double x = in.x;
  const double y = in.y;
  const double z = in.z;
  const auto& e = m.m;
  const double tx = is_point ? e[0][3] : 0.0;
  const double ty = is_point ? e[1][3] : 0.0;
  const double tz = is_point ? e[2][3] : 0.0;
  // The two common full patterns take every term: with finite coefficients a zero coordinate or
  // a clear bit contributes an exact zero, so the sum is the same as with the terms skipped.
  if (!(f & kMatrixOutOfPlaneBits) && (f & 0x033) == 0x033) {  // a rotation about Z
    out = {e[0][0] * x + e[0][1] * y + tx, e[1][0] * x + e[1][1] * y + ty, z + tz};
    return;
  }
  if ((f & kMatrixLinearBits) == kMatrixLinearBits) {
    out = {e[0][0] * x + e[0][1] * y + e[0][2] * z + tx, e[1][0] * x + e[1][1] * y + e[1][2] * z + ty,
           e[2][0] * x + e[2][1] * y + e[2][2] * z + tz};
    return;
  }
  // Terms in row order, as the full product sums them; a term is skipped when its coefficient is
  // known to be 0 or its input coordinate is zero, and a known 1 passes the coordinate through.
  double rx = 0.0;
  double ry = 0.0;
  double rz;
  if (x != 0.0) {
    rx += (f & 0x001) ? e[0][0] * x : x;
    if (f & 0x010) ry += e[1][0] * x;
  }
  if (y != 0.0) {
    if (f & 0x002) rx += e[0][1] * y;
    ry += (f & 0x020) ? e[1][1] * y : y;
  }
  if (!(f & kMatrixOutOfPlaneBits)) {
    rz = z;  // a rotation about Z (with any XY scale): z passes unchanged
  } else {
    rz = 0.0;
    if (x != 0.0 && (f & 0x100)) rz += e[2][0] * x;
    if (y != 0.0 && (f & 0x200)) rz += e[2][1] * y;
    if (z != 0.0) {
      if (f & 0x004) rx += e[0][2] * z;
      if (f & 0x040) ry += e[1][2] * z;
      rz += (f & 0x400) ? e[2][2] * z : z;
    }
  }
  if (is_point) {
    if (f & 0x088) {
      rx += e[0][3];
      ry += e[1][3];
    }
    if (f & 0x800) rz += e[2][3];
  }
  out = {rx, ry, rz};
}

}  // namespace tracery
