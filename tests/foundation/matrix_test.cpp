/*
 * Checks the 3x4 transform matrices together with the flag word each one carries. Bit e of the
 * word, for e from 0 to 11, stands for element m[e / 4][e % 4], and a clear bit promises that the
 * element holds its identity value; higher bits hold the general, classified and not-similar
 * marks. Results are compared with plain formulas in the helpers, which include every term and do
 * not consult the flags. Writing an element directly leaves the word stale, so such code calls
 * matrix_flags before the matrix is used, except where a test is about staleness.
 */
#include "foundation/matrix.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

const double kPiValue = std::acos(-1.0);

// The test's own reading of the flag word: the elements that differ from the identity.
unsigned differing_elements(const TransformMatrix& m) {
  unsigned bits = 0;
  for (int e = 0; e < 12; ++e) {
    // For example e = 7 is m[1][3], the y translation, and its bit is 0x080.
    const double v = m.m[e / 4][e % 4];
    const double identity = (e == 0 || e == 5 || e == 10) ? 1.0 : 0.0;
    // A negative zero equals 0.0 and stays unmarked, while a NaN equals nothing and is marked.
    if (!(v == identity)) bits |= 1u << e;
  }
  return bits;
}

// Every element that differs from the identity must have its bit set.
void expect_flags_true(const TransformMatrix& m, const std::string& what) {
  // The check goes one way only. With elements 0 and 1 differing (0x003) and a word of 0x001,
  // 0x002 remains and fails; an extra bit in the word passes, since it makes no false promise.
  EXPECT_EQ(differing_elements(m) & ~static_cast<unsigned>(m.flags), 0u)
      << what << ": flag word 0x" << std::hex << m.flags << " misses elements";
}

// The plain 3x4 product, every term included.
Point3 apply_full(const TransformMatrix& m, const Point3& p, int is_point) {
  // A vector has a direction but no place, so the translation column is left out for it.
  const double t = is_point ? 1.0 : 0.0;
  const auto& e = m.m;
  return {e[0][0] * p.x + e[0][1] * p.y + e[0][2] * p.z + t * e[0][3],
          e[1][0] * p.x + e[1][1] * p.y + e[1][2] * p.z + t * e[1][3],
          e[2][0] * p.x + e[2][1] * p.y + e[2][2] * p.z + t * e[2][3]};
}

// second after first, every term included.
TransformMatrix full_product(const TransformMatrix& first, const TransformMatrix& second) {
  // Only the elements are computed; the flag word of the result is not built, so callers must not
  // rely on it.
  TransformMatrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The unwritten fourth row of first is 0 0 0 1, so second's translation enters the last
      // column exactly once: the result is second's linear part times first's translation, plus
      // second's own.
      double sum = j == 3 ? second.m[i][3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += second.m[i][k] * first.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

void expect_point_near(const Point3& actual, const Point3& expected, double tol, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

void expect_point_eq(const Point3& actual, const Point3& expected, const std::string& what) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x) << what;
  EXPECT_DOUBLE_EQ(actual.y, expected.y) << what;
  EXPECT_DOUBLE_EQ(actual.z, expected.z) << what;
}

TransformMatrix rotation_z(double angle, const Point3& origin) {
  TransformMatrix m;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // The columns are the images of the axes: for a quarter turn X goes to (0, 1, 0) and Y to (-1,
  // 0, 0), up to rounding.
  matrix_from_columns(m, {c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}, origin);
  return m;
}

TransformMatrix translation(const Point3& t) {
  TransformMatrix m;
  // Has to come first: matrix_set_translation keeps the other nine elements, so they need their
  // identity values beforehand.
  matrix_identity(m);
  matrix_set_translation(m, t);
  return m;
}

struct NamedMatrix {
  std::string name;
  TransformMatrix m;
};

// One matrix of each kind the drawing code meets, plus one per single element away from the
// identity, so that every bit of the flag word is exercised alone.
std::vector<NamedMatrix> sample_matrices() {
  std::vector<NamedMatrix> list;
  TransformMatrix m;
  matrix_identity(m);
  list.push_back({"identity", m});
  list.push_back({"translation", translation({1.0, -2.0, 3.0})});
  list.push_back({"xy translation", translation({1.5, 2.5, 0.0})});
  list.push_back({"rotation z", rotation_z(kPiValue / 6, g_zero_point)});
  list.push_back({"rotation z with translation", rotation_z(1.0, {4.0, 5.0, 0.0})});
  // 0.6 and 0.8 give a unit length without any trigonometry.
  matrix_from_columns(m, {1.0, 0.0, 0.0}, {0.0, 0.6, 0.8}, {0.0, -0.8, 0.6}, {0.0, 1.0, 2.0});
  list.push_back({"rotation x with translation", m});
  matrix_from_columns_general(m, {2.0, 0.5, -1.0}, {0.25, 3.0, 0.75}, {-0.5, 1.0, 1.5}, {7.0, -3.0, 2.0});
  list.push_back({"general", m});
  for (int e = 0; e < 12; ++e) {
    matrix_identity(m);
    // Elements 0, 5 and 10 are the diagonal, where 1 is the identity's value, so they get 2.0; the
    // others, normally 0, get 0.5.
    m.m[e / 4][e % 4] = (e % 5 == 0) ? 2.0 : 0.5;
    // Rebuilds the word after the direct write; without it the word would still be the identity's
    // and the element would be ignored.
    matrix_flags(m);
    list.push_back({"element " + std::to_string(e), m});
  }
  return list;
}

class MatrixTest : public TraceryTest {};

TEST_F(MatrixTest, FlagsMarkExactlyTheElementsThatDiffer) {
  struct Case {
    int element;
    double value;
    unsigned flags;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The hexadecimal value is the element's own bit: element 11 gives 0x800. Its value 1e-300 shows
  // that no tolerance is applied, so any nonzero value counts.
  const Case cases[] = {
      {1, 0.25, 0x002},  {3, -4.0, 0x008}, {11, 1e-300, 0x800}, {0, 2.0, 0x001}, {5, -1.0, 0x020},
      {10, 1.0, 0x000},  // the identity's own value
      {6, -0.0, 0x000},  // a negative zero is zero
      {8, nan, 0x100},
  };
  for (const Case& c : cases) {
    TransformMatrix m = g_identity_matrix;
    // Starts with everything set, so the test shows that matrix_flags builds the word anew,
    // dropping stale element bits and all three marks.
    m.flags = kMatrixGeneral | kMatrixClassified | kMatrixNotSimilar | 0xFFF;
    m.m[c.element / 4][c.element % 4] = c.value;
    EXPECT_EQ(matrix_flags(m), static_cast<int>(c.flags)) << "element " << c.element;
    EXPECT_EQ(m.flags, c.flags);
  }
}

TEST_F(MatrixTest, ConstructorsSetTheExpectedFlagWords) {
  TransformMatrix m;
  AxisPair world;
  set_world_xy_axes(world);
  struct Case {
    std::string name;
    int flags;
    int expected;
  };
  const Point3 origin = {5.0, 5.0, 0.0};
  const Point3 origin3 = {1.0, 2.0, 3.0};
  const double unit_scales[3] = {1.0, 1.0, 1.0};
  const double x_scale[3] = {2.0, 1.0, 1.0};
  const Vector3 x = {1.0, 0.0, 0.0};
  const Vector3 y = {0.0, 1.0, 0.0};
  // The rows are evaluated in order on the same m, so only the returned word is kept. 0x088 is the
  // x and y translation, with z at 0 leaving 0x800 clear. The general mark is 0x2000: 0x2001 adds
  // element 0 to it. Unit scales and identity columns do not receive the mark, although they come
  // through the same functions.
  const Case cases[] = {
      {"identity", matrix_identity(m), 0},
      {"world axes at (5, 5, 0)", matrix_from_origin_axes(m, &origin, &world), 0x088},
      {"no axes at the zero point", matrix_from_origin_axes(m, &g_zero_point, nullptr), 0},
      {"no axes, no origin", matrix_from_origin_axes(m, nullptr, nullptr), 0},
      {"no axes at (1, 2, 3)", matrix_from_origin_axes(m, &origin3, nullptr), 0x888},
      {"unit scales", build_scaled_matrix(m, &origin, unit_scales, &world, nullptr), 0x088},
      {"x scaled by 2", build_scaled_matrix(m, nullptr, x_scale, &world, nullptr), 0x2001},
      {"identity columns marked general", matrix_from_columns_general(m, x, y, {0.0, 0.0, 1.0}, origin3), 0x888},
      {"scaled columns marked general", matrix_from_columns_general(m, x, y, {0.0, 0.0, 2.0}, g_zero_point), 0x2400},
  };
  for (const Case& c : cases) EXPECT_EQ(c.flags, c.expected) << c.name << std::hex << " got 0x" << c.flags;
}

TEST_F(MatrixTest, FrameInTheXyPlaneKeepsAnExactUnitZ) {
  AxisPair pair;
  const double a = 0.7;
  pair.x_axis = {3.0 * std::cos(a), 3.0 * std::sin(a), 0.0};  // the axes need not be unit
  pair.y_axis = {-std::sin(a), std::cos(a), 0.0};
  const Point3 origin = {1.0, -1.0, 0.0};
  TransformMatrix m;
  // 0x0BB is elements 0, 1, 3, 4, 5 and 7: the four in the XY plane and the x and y translation.
  // Everything that involves Z stays clear.
  EXPECT_EQ(matrix_from_origin_axes(m, &origin, &pair), 0x0BB);
  EXPECT_EQ(m.m[2][2], 1.0);
  expect_flags_true(m, "xy frame");
  // The X column keeps its length 3, since only Z is made a unit vector: the local point (1, 1, 2)
  // lands at origin + X + Y + 2 Z.
  expect_point_near(apply_full(m, {1.0, 1.0, 2.0}, 1),
                    {1.0 + 3.0 * std::cos(a) - std::sin(a), -1.0 + 3.0 * std::sin(a) + std::cos(a), 2.0}, 1e-12);

  // This length does not normalise to exactly 1: the unit Z is still taken as exact.
  pair.x_axis = {1.3522987986828883, 0.0, 0.0};
  pair.y_axis = {0.0, 1.0, 0.0};
  // A Z length off by one rounding step would set 0x400 as well and take the matrix out of the XY
  // plane class.
  EXPECT_EQ(matrix_from_origin_axes(m, nullptr, &pair), 0x001);
  EXPECT_EQ(m.m[2][2], 1.0);

  // A tilted frame: Z is unit(X x Y) and the local point lands where the axes say.
  pair.x_axis = {1.0, 0.0, 0.0};
  pair.y_axis = {0.0, 0.6, 0.8};
  matrix_from_origin_axes(m, &origin, &pair);
  expect_flags_true(m, "tilted frame");
  // Z is (1, 0, 0) x (0, 0.6, 0.8) = (0, -0.8, 0.6), so (2, 1, 1) becomes origin + 2 X + Y + Z.
  expect_point_near(apply_full(m, {2.0, 1.0, 1.0}, 1), {3.0, -1.0 + 0.6 - 0.8, 0.8 + 0.6}, 1e-12);
}

TEST_F(MatrixTest, ScaledMatrixScalesThenShearsThenPlaces) {
  AxisPair pair;
  // The last two arguments are the sine and the cosine of the angle, not the angle.
  rotation_about_axis(pair, {0.0, 0.0, 1.0}, 1.0, 0.0);  // a quarter turn about Z
  const Point3 origin = {10.0, 20.0, 30.0};
  const double scales[3] = {2.0, 3.0, 1.0};
  const double oblique = kPiValue / 6;
  TransformMatrix m;
  const int flags = build_scaled_matrix(m, &origin, scales, &pair, &oblique);
  EXPECT_TRUE(flags & kMatrixGeneral);
  expect_flags_true(m, "scaled");
  // (1, 1, 5) scaled to (2, 3, 5), sheared to (2 + 3 tan 30, 3, 5), turned to (-3, 2 + 3 tan 30, 5).
  const double t = std::tan(oblique);
  expect_point_near(apply_full(m, {1.0, 1.0, 5.0}, 1), {10.0 - 3.0, 20.0 + 2.0 + 3.0 * t, 35.0}, 1e-12);

  // Shear alone, without axes: x' = x + tan(a) y.
  const double eighth_turn = kPiValue / 4;
  // A null origin, scale or axis argument leaves that step out, so just the shear remains.
  build_scaled_matrix(m, nullptr, nullptr, nullptr, &eighth_turn);
  EXPECT_TRUE(m.flags & kMatrixGeneral);
  expect_point_near(apply_full(m, {0.0, 2.0, 0.0}, 1), {2.0, 2.0, 0.0}, 1e-12);
}

TEST_F(MatrixTest, NormalFramesAreOrthonormalInversesOfEachOther) {
  struct Case {
    Vector3 normal;
    Vector3 x_axis;  // expected where the rule fixes it; zero when only checked for consistency
    Vector3 y_axis;
  };
  const double s = 1.0 / std::sqrt(14.0);
  // The third normal is (1, 2, 3) divided by its length, the root of 1 + 4 + 9. The last is also
  // of unit length, as 1 - 2e-4 makes up for the two squares of 0.01, and lies close to the world
  // Z.
  const Case cases[] = {
      {{0.0, 0.0, -1.0}, {-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
      {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
      {{1.0 * s, 2.0 * s, 3.0 * s}, {}, {}},
      {{0.01, -0.01, std::sqrt(1.0 - 2e-4)}, {}, {}},
  };
  for (const Case& c : cases) {
    TransformMatrix to_world;
    TransformMatrix to_local;
    normal_frame_to_world_matrix(to_world, c.normal);
    world_to_normal_frame_matrix(to_local, c.normal);
    expect_flags_true(to_world, "to world");
    expect_flags_true(to_local, "to local");
    const Point3 x = {to_world.m[0][0], to_world.m[1][0], to_world.m[2][0]};
    const Point3 y = {to_world.m[0][1], to_world.m[1][1], to_world.m[2][1]};
    const Point3 z = {to_world.m[0][2], to_world.m[1][2], to_world.m[2][2]};
    // With tolerance 0.0 the Z column must be the normal itself, not a recomputed value.
    expect_point_near(z, c.normal, 0.0);
    // Rows with empty axes skip this and are checked only for right angles, unit length and the
    // round trip.
    if (vec_length_squared(c.x_axis) > 0.0) {
      expect_point_near(x, c.x_axis, 1e-15);
      expect_point_near(y, c.y_axis, 1e-15);
    }
    EXPECT_NEAR(vec_dot(x, y), 0.0, 1e-15);
    EXPECT_NEAR(vec_dot(x, z), 0.0, 1e-15);
    EXPECT_NEAR(vec_length(x), 1.0, 1e-15);
    EXPECT_NEAR(vec_length(y), 1.0, 1e-15);
    // For orthonormal axes the inverse is the transpose, so the elements are merely moved and must
    // match exactly.
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) EXPECT_EQ(to_local.m[r][col], to_world.m[col][r]);
    const Point3 p = {3.0, -7.0, 2.5};
    Point3 round_trip;
    transform_point(round_trip, p, to_world, 1);
    transform_point(round_trip, round_trip, to_local, 1);
    expect_point_near(round_trip, p, 1e-14);
  }
  // The world Z direction (with either sign of zero) gives the identity.
  for (const Vector3& n : {Vector3{0.0, 0.0, 1.0}, Vector3{-0.0, 0.0, 2.0}}) {
    TransformMatrix m;
    // A stale word shows that the identity case writes the flags too and does not just return 0.
    m.flags = 0xFFF;
    EXPECT_EQ(normal_frame_to_world_matrix(m, n), 0);
    EXPECT_EQ(differing_elements(m), 0u);
    m.flags = 0xFFF;
    EXPECT_EQ(world_to_normal_frame_matrix(m, n), 0);
    EXPECT_EQ(differing_elements(m), 0u);
  }
}

TEST_F(MatrixTest, SetTranslationRebuildsTheFlagWord) {
  TransformMatrix m;
  matrix_from_columns_general(m, {2.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 1.0, 1.0});
  // 0x2889 is the general mark 0x2000, the three translation bits 0x888 and element 0, which holds
  // 2.0.
  EXPECT_EQ(m.flags, 0x2889);
  // Clearing the translation drops its bits; the general mark must be set again by the caller.
  EXPECT_EQ(matrix_set_translation(m, {0.0, 0.0, 4.0}), 0x801);
}

TEST_F(MatrixTest, MultiplyAppliesFirstThenSecond) {
  const TransformMatrix t = translation({1.0, 0.0, 0.0});
  const TransformMatrix r = rotation_z(kPiValue / 2, g_zero_point);
  TransformMatrix out;
  Point3 p;
  // Translating first moves the zero point to (1, 0, 0), which the quarter turn takes to (0, 1,
  // 0). In the other order the rotation leaves the zero point in place and it ends at (1, 0, 0).
  matrix_multiply(out, t, r);
  transform_point(p, g_zero_point, out, 1);
  expect_point_near(p, {0.0, 1.0, 0.0}, 1e-15);
  matrix_multiply(out, r, t);
  transform_point(p, g_zero_point, out, 1);
  expect_point_near(p, {1.0, 0.0, 0.0}, 1e-15);
}

TEST_F(MatrixTest, MultiplyEqualsTheFullProductAndTracksFlags) {
  const std::vector<NamedMatrix> samples = sample_matrices();
  for (const NamedMatrix& a : samples) {
    for (const NamedMatrix& b : samples) {
      const std::string what = a.name + " then " + b.name;
      TransformMatrix first = a.m;
      TransformMatrix second = b.m;
      // Each operand gets a different mark so the product can show its rule: the classification is
      // dropped, while not-similar and general carry over from either operand.
      first.flags |= kMatrixClassified;
      second.flags |= kMatrixNotSimilar;
      TransformMatrix out;
      const int flags = matrix_multiply(out, first, second);
      EXPECT_EQ(flags, out.flags);
      const TransformMatrix expected = full_product(a.m, b.m);
      for (int e = 0; e < 12; ++e) EXPECT_DOUBLE_EQ(out.m[e / 4][e % 4], expected.m[e / 4][e % 4]) << what << " e" << e;
      expect_flags_true(out, what);
      EXPECT_EQ(out.flags & (kMatrixClassified | kMatrixNotSimilar | kMatrixGeneral),
                kMatrixNotSimilar | ((a.m.flags | b.m.flags) & kMatrixGeneral))
          << what;

      // The output may be either operand. A product that stored elements before it had read
      // everything would mix old and new values here.
      TransformMatrix in_first = first;
      matrix_multiply(in_first, in_first, second);
      TransformMatrix in_second = second;
      matrix_multiply(in_second, first, in_second);
      for (int e = 0; e < 12; ++e) {
        EXPECT_EQ(in_first.m[e / 4][e % 4], out.m[e / 4][e % 4]) << what << " into first";
        EXPECT_EQ(in_second.m[e / 4][e % 4], out.m[e / 4][e % 4]) << what << " into second";
      }
      EXPECT_EQ(in_first.flags, out.flags);
      EXPECT_EQ(in_second.flags, out.flags);
    }
  }
}

TEST_F(MatrixTest, ProductKeepsIdentityValuesWhereItsFlagsAreClear) {
  // A damaged element must not spread into elements whose clear bit promises the identity.
  TransformMatrix first = g_identity_matrix;
  // In a plain product 0 times NaN is NaN, so this one element would spoil the rest of column 1 in
  // the result, m[1][1] and m[2][1], whose bits are clear.
  first.m[0][1] = std::numeric_limits<double>::quiet_NaN();
  matrix_flags(first);
  TransformMatrix out;
  matrix_multiply(out, first, translation({1.0, 2.0, 3.0}));
  EXPECT_TRUE(std::isnan(out.m[0][1]));
  for (int e = 0; e < 12; ++e) {
    if (!(out.flags & (1u << e))) {
      EXPECT_EQ(out.m[e / 4][e % 4], g_identity_matrix.m[e / 4][e % 4]) << "element " << e;
    }
  }
  // Compares the whole word as well, so the NaN itself must be flagged in the product.
  EXPECT_EQ(differing_elements(out) & ~static_cast<unsigned>(out.flags), 0u);
}

TEST_F(MatrixTest, ProductsStayInTheirClass) {
  TransformMatrix out;
  matrix_multiply(out, translation({1.0, 2.0, 0.0}), translation({3.0, 0.0, 4.0}));
  // The translations add up to (4, 2, 4), so all three translation bits are set and no linear one.
  EXPECT_EQ(out.flags, 0x888);  // still a pure translation
  matrix_multiply(out, rotation_z(0.3, {1.0, 2.0, 0.0}), rotation_z(0.4, {-1.0, 0.5, 0.0}));
  // The Z bits must stay clear through a product, or later calls would no longer treat it as a
  // transform in the XY plane.
  EXPECT_EQ(out.flags & kMatrixInvolvesZBits, 0u);  // still a transform in the XY plane
  EXPECT_EQ(out.flags & kMatrixElementBits, 0x0BBu);
}

TEST_F(MatrixTest, TransformPointMatchesTheFullProductForEveryKindOfMatrix) {
  const Point3 points[] = {
      {1.0, 2.0, 3.0}, {-4.5, 0.0, 7.25}, {0.0, 0.0, 0.0}, {0.0, -3.0, 0.0}, {1e6, -2e6, 0.5}, {0.0, 0.0, -9.0},
  };
  for (const NamedMatrix& s : sample_matrices()) {
    for (const Point3& p : points) {
      for (int is_point = 0; is_point <= 1; ++is_point) {
        const std::string what = s.name + (is_point ? " point" : " vector");
        const Point3 expected = apply_full(s.m, p, is_point);
        // Starts with a value none of the results has, so a component that is never written shows
        // up.
        Point3 out = {99.0, 99.0, 99.0};
        transform_point(out, p, s.m, is_point);
        expect_point_eq(out, expected, what);
        // Input and output are the same point: an x stored too early would corrupt y and z.
        Point3 same = p;
        transform_point(same, same, s.m, is_point);
        expect_point_eq(same, expected, what + " in place");
      }
    }
  }
}

TEST_F(MatrixTest, InverseOfARotationIsItsTransposeAndMovesBack) {
  TransformMatrix m;
  matrix_from_columns(m, {0.6, 0.0, -0.8}, {0.0, 1.0, 0.0}, {0.8, 0.0, 0.6}, {1.0, 2.0, 3.0});
  TransformMatrix inv;
  // A stale word with bits beyond the elements; the checks below need it replaced, with no mark
  // left for a plain rotation.
  inv.flags = 0xFFFF;
  matrix_invert(inv, m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(inv.m[r][c], m.m[c][r]);
  // -R^T t
  EXPECT_DOUBLE_EQ(inv.m[0][3], -(0.6 * 1.0 + 0.0 * 2.0 - 0.8 * 3.0));
  // Y is unchanged by this rotation, so its translation 2 is simply negated.
  EXPECT_DOUBLE_EQ(inv.m[1][3], -2.0);
  EXPECT_DOUBLE_EQ(inv.m[2][3], -(0.8 * 1.0 + 0.6 * 3.0));
  expect_flags_true(inv, "inverse");
  EXPECT_EQ(inv.flags & ~kMatrixElementBits, 0u);
  const Point3 p = {5.0, -6.0, 7.0};
  Point3 q;
  transform_point(q, p, m, 1);
  transform_point(q, q, inv, 1);
  expect_point_near(q, p, 1e-14);
}

TEST_F(MatrixTest, InverseOfAGeneralMatrixEliminatesAndKeepsTheModeBits) {
  AxisPair pair;
  rotation_about_axis(pair, {0.0, 0.6, 0.8}, std::sin(0.4), std::cos(0.4));
  const Point3 origin = {3.0, -2.0, 1.0};
  const double scales[3] = {2.0, 0.5, 4.0};
  const double oblique = 0.3;
  TransformMatrix m;
  build_scaled_matrix(m, &origin, scales, &pair, &oblique);
  double det = 0.0;
  // Sets the classified and not-similar marks on m, which the inverse is then expected to carry
  // over.
  matrix_classify(m, &det);
  ASSERT_TRUE(m.flags & kMatrixNotSimilar);
  TransformMatrix inv;
  const int flags = matrix_invert(inv, m);
  EXPECT_EQ(flags, inv.flags);
  EXPECT_EQ(inv.flags & ~kMatrixElementBits, kMatrixGeneral | kMatrixClassified | kMatrixNotSimilar);
  expect_flags_true(inv, "general inverse");
  TransformMatrix both;
  matrix_multiply(both, m, inv);
  // Rounding in the elimination rules out exact equality, so the product is held to the identity
  // within 1e-13.
  for (int e = 0; e < 12; ++e)
    EXPECT_NEAR(both.m[e / 4][e % 4], g_identity_matrix.m[e / 4][e % 4], 1e-13) << "element " << e;
}

TEST_F(MatrixTest, GeneralInversionPivotsAndRefusesSingularMatrices) {
  TransformMatrix m;
  // (x, y, z) -> (2y, 3z, 4x): every diagonal element is zero, so rows must be exchanged.
  matrix_from_columns_general(m, {0.0, 0.0, 4.0}, {2.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {1.0, 1.0, 1.0});
  TransformMatrix inv;
  inv.flags = 0x1234;
  ASSERT_EQ(matrix_invert_general(inv, m), 0);
  EXPECT_EQ(inv.flags, 0x1234);  // left to the caller
  // Solving u = 2y, v = 3z, w = 4x gives x = w / 4, y = u / 2, z = v / 3, one per row. The last
  // column is expected to be 0 although m has a translation: matrix_invert_general covers the
  // linear part only.
  const double expected[3][4] = {{0.0, 0.0, 0.25, 0.0}, {0.5, 0.0, 0.0, 0.0}, {0.0, 1.0 / 3.0, 0.0, 0.0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(inv.m[r][c], expected[r][c]) << r << "," << c;

  // A zero column.
  matrix_from_columns_general(m, {1.0, 2.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 3.0}, g_zero_point);
  // -1 is the answer for a matrix without an inverse, and the call itself raises no report;
  // matrix_invert is the one that does, as the next test shows.
  EXPECT_EQ(matrix_invert_general(inv, m), -1);
  // Two equal columns.
  matrix_from_columns_general(m, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, {0.0, 1.0, 3.0}, g_zero_point);
  EXPECT_EQ(matrix_invert_general(inv, m), -1);
}

TEST_F(MatrixTest, InvertingASingularGeneralMatrixIsReported) {
  // A y scale of 0 flattens space, so no inverse exists.
  const double scales[3] = {1.0, 0.0, 1.0};
  TransformMatrix m;
  build_scaled_matrix(m, nullptr, scales, nullptr, nullptr);
  ASSERT_TRUE(m.flags & kMatrixGeneral);
  TransformMatrix inv;
  matrix_invert(inv, m);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(MatrixTest, InvertingInPlaceIsReportedButStillInverts) {
  TransformMatrix m = rotation_z(0.5, {2.0, 3.0, 0.0});
  // The copy is needed because the next call overwrites its own input; inverting it into a
  // separate matrix gives the values to compare with.
  const TransformMatrix original = m;
  matrix_invert(m, m);
  expectReports(ReportKind::Assertion, 1);
  TransformMatrix expected;
  matrix_invert(expected, original);
  for (int e = 0; e < 12; ++e) EXPECT_EQ(m.m[e / 4][e % 4], expected.m[e / 4][e % 4]);
}

TEST_F(MatrixTest, ClassifyFindsSimilaritiesAndTheDeterminant) {
  struct Case {
    std::string name;
    TransformMatrix m;
    bool not_similar;
    double det;
  };
  TransformMatrix m;
  // Fills the shared m and returns a copy, so each row below owns its matrix. The default origin
  // has z = 0, which keeps plane transforms in the XY plane class.
  auto columns = [&](Vector3 x, Vector3 y, Vector3 z, Point3 origin = {1.0, 2.0, 0.0}) {
    matrix_from_columns(m, x, y, z, origin);
    return m;
  };
  // In the XY plane only X and Y are compared, so a scale of 2 with Z at 1 is still similar, with
  // determinant 2 * 2 = 4. In space all three lengths must agree. A mirror counts as similar and
  // shows as a negative determinant. The flattened matrix works out to 0, yet 1e-30 is expected in
  // its place.
  const std::vector<Case> cases = {
      {"identity", g_identity_matrix, false, 1.0},
      {"translation", translation({1.0, 2.0, 3.0}), false, 1.0},
      {"rotation z", rotation_z(0.8, {1.0, 0.0, 0.0}), false, 1.0},
      {"uniform xy scale", columns({0.0, 2.0, 0.0}, {-2.0, 0.0, 0.0}, {0.0, 0.0, 1.0}), false, 4.0},
      // A z translation makes it a transform in space, whose Z axis is shorter than X and Y.
      {"uniform xy scale lifted in z", columns({2.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 5.0}),
       true, 4.0},
      {"unequal xy scale", columns({2.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}), true, 2.0},
      {"xy shear", columns({1.0, 0.0, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 1.0}), true, 1.0},
      {"rotation x", columns({1.0, 0.0, 0.0}, {0.0, 0.6, 0.8}, {0.0, -0.8, 0.6}), false, 1.0},
      {"uniform scale", columns({3.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 3.0}), false, 27.0},
      {"unequal z scale", columns({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 2.0}), true, 2.0},
      {"mirror in z", columns({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, -1.0}), false, -1.0},
      {"flattened", columns({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}), true, 1e-30},
  };
  for (const Case& c : cases) {
    TransformMatrix work = c.m;
    // A value that no row expects, so a determinant that is not written fails the comparison.
    double det = 12345.0;
    const int flags = matrix_classify(work, &det);
    EXPECT_EQ(flags, work.flags) << c.name;
    EXPECT_TRUE(work.flags & kMatrixClassified) << c.name;
    EXPECT_EQ((work.flags & kMatrixNotSimilar) != 0, c.not_similar) << c.name;
    EXPECT_EQ(work.flags & kMatrixElementBits, c.m.flags & kMatrixElementBits) << c.name;
    EXPECT_NEAR(det, c.det, 1e-14 * std::fabs(c.det)) << c.name;
  }
}

TEST_F(MatrixTest, ClassifyRunsOncePerChange) {
  TransformMatrix m = rotation_z(0.2, g_zero_point);
  // The determinant becomes 3c * c - (-s) * s = 3c^2 + s^2, which is checked below.
  m.m[0][0] *= 3.0;  // now not a similarity
  matrix_flags(m);
  double det = 0.0;
  const double c = std::cos(0.2);
  const double s = std::sin(0.2);
  matrix_classify(m, &det);
  EXPECT_NEAR(det, 3.0 * c * c + s * s, 1e-14);
  // Written directly without rebuilding the word: the earlier classification stands.
  m.m[1][1] *= 5.0;
  // On a matrix already marked as classified, matrix_classify returns the word and leaves det
  // untouched. A caller who needs the determinant must not count on a second call to supply it.
  det = -7.0;
  const int flags = matrix_classify(m, &det);
  EXPECT_EQ(flags, m.flags);
  EXPECT_EQ(det, -7.0);
  // Rebuilding the word clears the classified mark, so the next call works again: 3c * 5c + s * s
  // = 15c^2 + s^2.
  matrix_flags(m);
  EXPECT_FALSE(m.flags & kMatrixClassified);
  matrix_classify(m, &det);
  EXPECT_NEAR(det, 15.0 * c * c + s * s, 1e-13);
}

}  // namespace
}  // namespace tracery
