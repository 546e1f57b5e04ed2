#pragma once
// The affine transform of the command core and its algebra: construction from frames, scale and
// shear, classification, inversion, composition and application to points and vectors.
//
// The flag word says which elements may differ from the identity, so that the drawing code, which
// transforms every point it draws, returns at once for the identity, adds only the translation
// for a pure translation and applies the 2x2 part for a rotation about Z. Every routine that
// builds or combines matrices keeps the word; whoever writes elements directly calls
// matrix_flags afterwards. No routine allocates.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Three rows of (x coefficient, y coefficient, z coefficient, translation): out_i = row_i . p + t_i.
// Element e is m[e / 4][e % 4].
struct TransformMatrix {
  double m[3][4];
  std::uint16_t flags;
};

// Bit e (0..11): element e may differ from its identity value; a clear bit guarantees it.
inline constexpr unsigned kMatrixElementBits = 0x0FFF;
inline constexpr unsigned kMatrixTranslationBits = 0x0888;
inline constexpr unsigned kMatrixLinearBits = 0x0777;   // the 3x3 part
inline constexpr unsigned kMatrixOutOfPlaneBits = 0x0744;  // 3x3 elements that involve z
inline constexpr unsigned kMatrixInvolvesZBits = 0x0F44;   // the same plus the z translation
// The 3x3 part may be more than a rotation: inversion eliminates instead of transposing.
inline constexpr unsigned kMatrixGeneral = 0x2000;
// matrix_classify has run since the matrix last changed.
inline constexpr unsigned kMatrixClassified = 0x4000;
// Set by matrix_classify: the axes differ in length or are not perpendicular.
inline constexpr unsigned kMatrixNotSimilar = 0x8000;

// The identity with flag word 0; its rows double as the world X, Y and Z axes. Never written.
extern const TransformMatrix g_identity_matrix;
// A 3x3 determinant below this in magnitude is taken as 1e-30 by matrix_classify.
extern const double g_determinant_floor;

// Unless said otherwise, the routines return the new flag word.

int matrix_identity(TransformMatrix& m);  // returns 0
// Row i = (x_i, y_i, z_i, origin_i): the transform from the local frame to its parent.
int matrix_from_columns(TransformMatrix& out, const Vector3& x, const Vector3& y, const Vector3& z,
                        const Point3& origin);
// The same, marked general when the 3x3 part is not the identity.
int matrix_from_columns_general(TransformMatrix& out, const Vector3& x, const Vector3& y,
                                const Vector3& z, const Point3& origin);
// Sets the translation column and rebuilds the flag word (which clears kMatrixGeneral).
int matrix_set_translation(TransformMatrix& m, const Point3& point);
// Local to parent for the frame (origin, X, Y, unit(X x Y)); either may be null.
int matrix_from_origin_axes(TransformMatrix& out, const Point3* origin, const AxisPair* pair);
// A local point is scaled (three scales), then sheared by the oblique angle (x' = x + tan(a) y),
// then taken into the frame of the axis pair at the origin. Any argument may be null.
int build_scaled_matrix(TransformMatrix& out, const Point3* origin, const double* scales,
                        const AxisPair* pair, const double* oblique);
// Local to world, and world to local, for the arbitrary-axis frame of a normal.
int normal_frame_to_world_matrix(TransformMatrix& out, const Vector3& normal);
int world_to_normal_frame_matrix(TransformMatrix& out, const Vector3& normal);

// Rebuilds bits 0..11 exactly from the elements, clears the other bits and stores the word.
int matrix_flags(TransformMatrix& m);
// Classifies once per change: sets kMatrixClassified and, where it applies, kMatrixNotSimilar,
// and stores the 3x3 determinant. A matrix already classified returns at once and leaves the
// determinant alone.
int matrix_classify(TransformMatrix& m, double* determinant);
// The inverse (transposing a matrix not marked general). out must not be in: doing so is reported
// and still gives the inverse.
int matrix_invert(TransformMatrix& out, const TransformMatrix& in);
// Gauss-Jordan inversion of the 3x3 part into out, translation zero, flag word untouched; 0, or -1
// when the 3x3 part is singular.
int matrix_invert_general(TransformMatrix& out, const TransformMatrix& in);
// out = the transform that applies first, then second. out may be first or second.
int matrix_multiply(TransformMatrix& out, const TransformMatrix& first, const TransformMatrix& second);

// transform_point for a matrix with bits in its 3x3 part.
void transform_point_linear(Point3& out, const Point3& in, const TransformMatrix& m, int is_point);

// out = m applied to in: a point (is_point 1) takes the translation, a vector (0) does not. out
// may be in. Inline because it runs for every drawn point and most matrices are the identity or
// a pure translation.
inline void transform_point(Point3& out, const Point3& in, const TransformMatrix& m, int is_point) {
  const unsigned f = m.flags;
  if (!(f & kMatrixElementBits)) {
    out = in;
    return;
  }
  if (f & kMatrixLinearBits) {
    transform_point_linear(out, in, m, is_point);
    return;
  }
  // A translation, worked in registers and stored once, which also makes out == in safe.
  Point3 r = in;
  if (is_point) {
    if (f & 0x088) {
      r.x += m.m[0][3];
      r.y += m.m[1][3];
    }
    if (f & 0x800) r.z += m.m[2][3];
  }
  out = r;
}

}  // namespace tracery
