/*
 * Checks routines for three-dimensional geometry and small linear systems: where two lines or
 * segments meet, whether a point lies in a box, determinants by cofactors, and two solvers. Most
 * inputs sit in tables beside the expected result. Where a routine is expected to refuse, the
 * output usually holds recognisable values beforehand, which must still be there afterwards. The
 * determinant and solve_cramer take a matrix as an array of column pointers, while
 * solve_linear_system takes one array row by row, so the two layouts must not be mixed.
 */
#include "foundation/intersections.h"

#include <string>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class IntersectionTest : public TraceryTest {};

// One call of intersect_lines_3d: a1 and a2 fix the first line, b1 and b2 the second. With
// segments 1 the meeting point must lie within both pairs of ends; with 0 the lines run on without
// limit. The point in at is compared only when meets is 1, so the other rows leave it empty.
struct LineCase {
  std::string name;
  Point3 a1, a2, b1, b2;
  int segments;
  int meets;
  Point3 at;
};

TEST_F(IntersectionTest, LinesAndSegmentsMeetOnlyWhereBothReach) {
  const Point3 p = {1.0, 2.0, 3.0};
  // The meeting point of the large-coordinates row. It lies 3/8 along the first segment and 2/3
  // along the second, so neither an end nor a midpoint gives the answer by chance.
  const Point3 big = {1e6, -2e6, 5e5};
  // Rows with the same points and a different flag show that the flag alone decides. The two rows
  // at x = 1 + 1e-12 and 1 + 1e-6 enclose the end tolerance for a segment of length 1: the first
  // overshoot still meets, the second does not. Collinear overlapping segments and two coincident
  // points count as no meeting, since they give no single crossing of two lines.
  const LineCase cases[] = {
      {"crossing segments", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1, 1, {1, 0, 0}},
      {"second segment beyond the first's end", {0, 0, 0}, {2, 0, 0}, {3, -1, 0}, {3, 1, 0}, 1, 0, {}},
      {"the same as unbounded lines", {0, 0, 0}, {2, 0, 0}, {3, -1, 0}, {3, 1, 0}, 0, 1, {3, 0, 0}},
      {"first segment short of the second", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, 1, 0, {}},
      {"the same as unbounded lines", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, 0, 1, {1, 0, 0}},
      {"directions sharing their largest axis in the plane", {0, 0, 0}, {2, 0, 0}, {0, -1, 0}, {2, 1, 0}, 1, 1,
       {1, 0, 0}},
      {"segments touching at their ends", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1, 1, {1, 0, 0}},
      {"end within the tolerance", {0, 0, 0}, {1, 0, 0}, {1 + 1e-12, -1, 0}, {1 + 1e-12, 1, 0}, 1, 1,
       {1 + 1e-12, 0, 0}},
      {"end a little too far", {0, 0, 0}, {1, 0, 0}, {1 + 1e-6, -1, 0}, {1 + 1e-6, 1, 0}, 1, 0, {}},
      {"skew lines", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 0, 0, {}},
      {"parallel segments", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, 0, {}},
      {"collinear overlapping segments", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1, 0, {}},
      {"oblique lines in space",
       {p.x - 4, p.y, p.z - 2}, {p.x + 4, p.y, p.z + 2}, {p.x - 2, p.y - 1, p.z - 1}, {p.x + 2, p.y + 1, p.z + 1},
       1, 1, p},
      {"directions sharing their largest axis", {p.x - 1, p.y - 1, p.z}, {p.x + 1, p.y + 1, p.z},
       {p.x - 1, p.y - 1, p.z - 1}, {p.x + 2, p.y + 2, p.z + 2}, 1, 1, p},
      {"large coordinates", {big.x - 3, big.y, big.z}, {big.x + 5, big.y, big.z}, {big.x, big.y - 2, big.z - 2},
       {big.x, big.y + 1, big.z + 1}, 1, 1, big},
      {"first is a point on the second", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 1, 1, {1, 0, 0}},
      {"first is a point off the second", {1, 0.5, 0}, {1, 0.5, 0}, {0, 0, 0}, {2, 0, 0}, 1, 0, {}},
      {"second is a point on the first line past its end", {0, 0, 0}, {2, 2, 2}, {3, 3, 3}, {3, 3, 3}, 1, 0, {}},
      {"the same without the segments flag", {0, 0, 0}, {2, 2, 2}, {3, 3, 3}, {3, 3, 3}, 0, 1, {3, 3, 3}},
      {"both are points", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 0, {}},
      {"all at the origin", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, {}},
  };
  for (const LineCase& c : cases) {
    const Point3 points[4] = {c.a1, c.a2, c.b1, c.b2};
    // No row expects a point near this one, so any write to out by a call that finds no meeting
    // shows up in the comparison below.
    const Point3 untouched = {-77.0, -77.0, -77.0};
    Point3 out = untouched;
    EXPECT_EQ(intersect_lines_3d(points, c.segments, out), c.meets) << c.name;
    if (c.meets) {
      // The allowed error grows with the distance from the origin, because rounding does too:
      // about 2e-9 for the point (1, 0, 0), but about 2.3e-3 for big, whose length is near 2.3e6.
      const double tol = 1e-9 * (1.0 + vec_length(c.at));
      EXPECT_NEAR(out.x, c.at.x, tol) << c.name;
      EXPECT_NEAR(out.y, c.at.y, tol) << c.name;
      EXPECT_NEAR(out.z, c.at.z, tol) << c.name;
    } else {
      EXPECT_TRUE(vec_equal(out, untouched)) << c.name;
    }
  }
}

TEST_F(IntersectionTest, OrderOfTheLinesDoesNotMatter) {
  const Point3 points[4] = {{0, 0, 0}, {4, 2, 1}, {0, 2, 0.5}, {4, 0, 0.5}};
  // Both segments have their midpoint at (2, 1, 0.5). Exchanging the pairs may change the
  // rounding, so the two results are compared with a tolerance.
  const Point3 swapped[4] = {points[2], points[3], points[0], points[1]};
  Point3 a;
  Point3 b;
  ASSERT_EQ(intersect_lines_3d(points, 1, a), 1);
  ASSERT_EQ(intersect_lines_3d(swapped, 1, b), 1);
  EXPECT_NEAR(a.x, 2.0, 1e-12);
  EXPECT_NEAR(a.y, 1.0, 1e-12);
  EXPECT_NEAR(a.z, 0.5, 1e-12);
  EXPECT_TRUE(vec_equal_tol(a, b));
}

TEST_F(IntersectionTest, PointInBoxAllowsTheToleranceOnEverySide) {
  struct Case {
    Point3 p;
    int inside;
  };
  // Together the corners span x 0 to 2, y -1 to 1 and z 3 to 5. With tolerance 0.1, x = 2.05 is
  // still inside and 2.2 is not; z = 2.8 fails because the limit is 2.9.
  const Point3 a = {2, -1, 5};
  const Point3 b = {0, 1, 3};  // corners in either order on each axis
  const Case cases[] = {
      {{1, 0, 4}, 1},     {{2, 1, 3}, 1},         {{2.05, 0, 4}, 1}, {{-0.05, -1.05, 5.05}, 1},
      {{2.2, 0, 4}, 0},   {{1, -1.2, 4}, 0},      {{1, 0, 2.8}, 0},  {{1, 0, 5.2}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_in_box_tol(c.p, a, b, 0.1), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(IntersectionTest, CofactorDeterminantsAndTheColumnsComeBack) {
  // Columns of [[2,0,1,3],[1,-1,0,2],[0,3,1,1],[4,1,-2,0]] (rows as written), determinant -28.
  double c0[] = {2, 1, 0, 4};
  double c1[] = {0, -1, 3, 1};
  double c2[] = {1, 0, 1, -2};
  double c3[] = {3, 2, 1, 0};
  const double* four[] = {c0, c1, c2, c3};
  EXPECT_DOUBLE_EQ(determinant_cofactor(4, four), -28.0);
  // The pointers are compared, not the numbers: the caller's column array must hold the same
  // columns in the same order after the call.
  EXPECT_EQ(four[0], c0);
  EXPECT_EQ(four[1], c1);
  EXPECT_EQ(four[2], c2);
  EXPECT_EQ(four[3], c3);

  // Rows [[2,-1,0],[1,3,2],[0,1,4]]: 24; exchanging two columns changes the sign.
  double d0[] = {2, 1, 0};
  double d1[] = {-1, 3, 1};
  double d2[] = {0, 2, 4};
  const double* three[] = {d0, d1, d2};
  EXPECT_DOUBLE_EQ(determinant_cofactor(3, three), 24.0);
  const double* exchanged[] = {d1, d0, d2};
  EXPECT_DOUBLE_EQ(determinant_cofactor(3, exchanged), -24.0);

  double e0[] = {3, 5};
  double e1[] = {4, 7};
  const double* two[] = {e0, e1};
  EXPECT_DOUBLE_EQ(determinant_cofactor(2, two), 3.0 * 7.0 - 4.0 * 5.0);
  double single[] = {-2.5};
  const double* one[] = {single};
  EXPECT_EQ(determinant_cofactor(1, one), -2.5);
}

TEST_F(IntersectionTest, CofactorOrderOutsideTheSupportedRangeIsReported) {
  // A single null column is enough because an unsupported order must be refused before any column
  // is read. Each of the two calls returns 0.0 and makes one assertion report.
  const double* none[1] = {nullptr};
  EXPECT_EQ(determinant_cofactor(0, none), 0.0);
  EXPECT_EQ(determinant_cofactor(kCofactorMaxOrder + 1, none), 0.0);
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(IntersectionTest, CramerSolvesSquareSystemsAndRefusesSingularOnes) {
  // The 4 x 4 system above with the solution (1, -2, 3, 0.5).
  double c0[] = {2, 1, 0, 4};
  double c1[] = {0, -1, 3, 1};
  double c2[] = {1, 0, 1, -2};
  double c3[] = {3, 2, 1, 0};
  const double* cols[] = {c0, c1, c2, c3};
  const double rhs[] = {6.5, 4.0, -2.5, -4.0};
  double x[4] = {};
  ASSERT_EQ(solve_cramer(4, cols, rhs, x), 0);
  const double expected[] = {1.0, -2.0, 3.0, 0.5};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(x[k], expected[k], 1e-14) << k;
  EXPECT_EQ(cols[0], c0);
  EXPECT_EQ(cols[3], c3);

  double i0[] = {1, 0, 0};
  double i1[] = {0, 1, 0};
  double i2[] = {0, 0, 1};
  const double* identity[] = {i0, i1, i2};
  const double b[] = {7.0, -8.0, 9.5};
  double y[3] = {};
  ASSERT_EQ(solve_cramer(3, identity, b, y), 0);
  // Exact comparison is possible here: with the identity matrix every determinant in Cramer's rule
  // is a plain product, and the divisor is 1.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(y[k], b[k]);

  // Columns (1, 2) and (2, 4) give 1 * 4 - 2 * 2 = 0, so the solver returns -1 and z keeps 42 and
  // 43.
  double s0[] = {1, 2};
  double s1[] = {2, 4};
  const double* singular[] = {s0, s1};
  const double sb[] = {1.0, 1.0};
  double z[2] = {42.0, 43.0};
  EXPECT_EQ(solve_cramer(2, singular, sb, z), -1);
  EXPECT_EQ(z[0], 42.0);
  EXPECT_EQ(z[1], 43.0);
}

// The row-by-row solver: a solvable system is solved; a singular one is refused at any scale,
// including one singular only up to rounding, and leaves the solution as it was.
TEST(SolveLinearSystemTest, SolvesRowByRowAndRefusesSingularSystemsAtAnyScale) {
  const double a[9] = {2, 1, -1, -3, -1, 2, -2, 1, 2};
  const double b[3] = {8, -11, -3};
  double x[3] = {};
  ASSERT_EQ(solve_linear_system(3, a, b, x), 0);
  EXPECT_NEAR(x[0], 2.0, 1e-12);
  EXPECT_NEAR(x[1], 3.0, 1e-12);
  EXPECT_NEAR(x[2], -1.0, 1e-12);

  struct Case {
    const char* what;
    double scale;
    double third_row_error;
  };
  const Case cases[] = {
      {"exactly singular", 1.0, 0.0},
      {"singular in large coordinates", 1e9, 0.0},
      {"singular up to rounding", 1.0, 1e-15},
  };
  for (const Case& c : cases) {
    // The third row is the sum of the first two.
    const double s = c.scale;
    // The error goes only into the last entry, after scaling. Near 9 doubles are about 1.8e-15
    // apart, so adding 1e-15 moves the entry by one step and the determinant becomes about -5e-15
    // instead of 0. A test for exactly zero would let that matrix through.
    const double m[9] = {1 * s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 5 * s, 7 * s, 9 * s + c.third_row_error};
    // Since 3 = 1 + 2 matches the dependent third row, the equations agree and have endless
    // solutions; the solver must refuse these as well.
    const double rhs[3] = {1, 2, 3};
    double out[3] = {42, 43, 44};
    EXPECT_EQ(solve_linear_system(3, m, rhs, out), -1) << c.what;
    EXPECT_EQ(out[0], 42.0) << c.what;
    EXPECT_EQ(out[2], 44.0) << c.what;
  }
  // Small but regular: a well-conditioned system of tiny entries is solved.
  const double tiny[4] = {1e-9, 0, 0, 2e-9};
  // The determinant is only 2e-18, yet the answer is plainly 3e-9 / 1e-9 = 3 and 4e-9 / 2e-9 = 2.
  // Singularity therefore has to be judged relative to the size of the entries.
  const double tb[2] = {3e-9, 4e-9};
  double ty[2] = {};
  ASSERT_EQ(solve_linear_system(2, tiny, tb, ty), 0);
  EXPECT_NEAR(ty[0], 3.0, 1e-9);
  EXPECT_NEAR(ty[1], 2.0, 1e-9);
  double none[1] = {5};
  // Neither order fits these arrays, so both must be refused before anything is read or written.
  EXPECT_EQ(solve_linear_system(0, a, b, none), -1);
  EXPECT_EQ(solve_linear_system(kCofactorMaxOrder + 1, a, b, none), -1);
  EXPECT_EQ(none[0], 5.0);
}

}  // namespace
}  // namespace tracery
