/*
 * Checks the calculations behind surface meshes: the points of a patch blended from four edges,
 * the lines a mesh is drawn with, and the number of parts for a patch's lines. Each function is
 * called directly with plain values, so no drawing fixture is needed. The patch tests share one
 * set of edges, first as built and then flattened or cut short, so a wrong edge order shows up in
 * both the boundary and the grid checks.
 */
#include "commands/create/curve_mesh_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "foundation/math_library.h"

namespace tracery {
namespace {

void expect_near(const Point3& got, const Point3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
  EXPECT_NEAR(got.z, want.z, 1e-9) << what;
}

TEST(PatchBlendTest, RunsFromOneToZeroFlatAtBothEnds) {
  EXPECT_DOUBLE_EQ(patch_blend(0.0), 1.0);
  EXPECT_DOUBLE_EQ(patch_blend(1.0), 0.0);
  EXPECT_DOUBLE_EQ(patch_blend(0.5), 0.5);
  // A straight ramp from one to zero would be off by 1e-4 here, a thousand times the tolerance, so
  // this passes only if the slope is close to zero at the end.
  EXPECT_NEAR(patch_blend(1e-4), 1.0, 1e-7);
  EXPECT_NEAR(patch_blend(1.0 - 1e-4), 0.0, 1e-7);
  // Weights at mirrored positions add up to one, so two opposite edges blended with them neither
  // shrink nor enlarge the patch.
  EXPECT_NEAR(patch_blend(0.25) + patch_blend(0.75), 1.0, 1e-12);
}

// The sides of a patch over a square of side 4 whose bottom edge bows down along a half sine.
struct Sides {
  std::vector<Point3> bottom, right, top, left;
};
// The edges run head to tail round the square: bottom rightwards, right upwards, top leftwards,
// left downwards. Each ends where the next begins. Both counts must be at least 2, because the
// parameter is divided by the count less one.
Sides bowed_square(int m, int n) {
  Sides s;
  for (int i = 0; i < m; ++i) {
    const double u = static_cast<double>(i) / (m - 1);
    s.bottom.push_back(Point3{4 * u, -std::sin(kPi * u), 0});
    s.top.push_back(Point3{4 * (1 - u), 4, 0});
  }
  for (int j = 0; j < n; ++j) {
    const double v = static_cast<double>(j) / (n - 1);
    // The right edge bulges out of the plane, 4/9 high at v = 1/3, and returns to zero at both
    // ends so that the corners still meet.
    s.right.push_back(Point3{4, 4 * v, 2 * v * (1 - v)});
    s.left.push_back(Point3{0, 4 * (1 - v), 0});
  }
  return s;
}

TEST(PatchMeshTest, TheBoundaryRowsAreTheEdgesAndAFlatSquareIsAnEvenGrid) {
  const int m = 5, n = 4;
  const Sides s = bowed_square(m, n);
  const std::vector<Point3> p = patch_mesh_points(s.bottom, s.right, s.top, s.left);
  ASSERT_EQ(p.size(), static_cast<size_t>(m * n));
  // Point (i, j) is stored at i * n + j, with i along the bottom and j upwards. The top edge runs
  // backwards, hence m - 1 - i: for i = 0, index 3 is the top left corner and matches s.top[4].
  for (int i = 0; i < m; ++i) {
    expect_near(p[i * n], s.bottom[i], "first column: the bottom edge");
    expect_near(p[i * n + n - 1], s.top[m - 1 - i], "last column: the top edge");
  }
  for (int j = 0; j < n; ++j) {
    expect_near(p[j], s.left[n - 1 - j], "first row: the left edge");
    expect_near(p[(m - 1) * n + j], s.right[j], "last row: the right edge");
  }
  // Inside, the bow of the bottom edge fades towards the top.
  EXPECT_LT(p[2 * n + 1].y, 4.0 / 3.0);
  // This point has u = 1/2 and v = 1/3. Its height on a flat patch would be 4/3, and the full bow
  // is 1 deep there, so a faded bow must land between 1/3 and 4/3.
  EXPECT_GT(p[2 * n + 1].y, 4.0 / 3.0 - 1.0);
  // Four straight edges give the plain grid.
  Sides flat = s;
  for (int i = 0; i < m; ++i) flat.bottom[i].y = 0.0;
  for (int j = 0; j < n; ++j) flat.right[j].z = 0.0;
  const std::vector<Point3> grid = patch_mesh_points(flat.bottom, flat.right, flat.top, flat.left);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      expect_near(grid[i * n + j], Point3{4.0 * i / (m - 1), 4.0 * j / (n - 1), 0}, "grid");
}

TEST(PatchMeshTest, OppositeEdgesOfDifferentCountsGiveNoPatch) {
  const Sides s = bowed_square(5, 4);
  std::vector<Point3> short_top(s.top.begin(), s.top.end() - 1);
  EXPECT_TRUE(patch_mesh_points(s.bottom, s.right, short_top, s.left).empty());
  // Equal counts are not enough: a bottom and a top of one point each span nothing and also give
  // an empty result.
  EXPECT_TRUE(patch_mesh_points({Point3{}}, s.right, {Point3{}}, s.left).empty());
  EXPECT_FALSE(patch_mesh_points(s.bottom, s.right, s.top, s.left).empty());
}

TEST(SurfaceLinesTest, RowsAndColumnsWithTheClosingLinesOfClosedDirections) {
  struct Case {
    const char* what;
    int16_t flags;
    int m, n;
    TracedEdges traced;
    std::vector<std::pair<int, int>> lines;
  };
  // Points are numbered row by row, n to a row. The first two traced flags drop the first and last
  // row, the other two the outer columns. A dropped row loses its closing line too, as the third
  // case shows.
  const Case cases[] = {
      {"open 2 x 3, every row and column", 0x10, 2, 3, {}, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {1, 4}, {2, 5}}},
      {"both rows traced: only the rulings", 0x10, 2, 3, {true, true, false, false}, {{0, 3}, {1, 4}, {2, 5}}},
      {"closed in N: each row closes", 0x30, 2, 3, {true, true, false, false}, {{0, 3}, {1, 4}, {2, 5}}},
      {"closed in N with rows drawn", 0x30, 2, 3, {}, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3},
                                                      {0, 3}, {1, 4}, {2, 5}}},
      {"closed in M: each column closes", 0x11, 3, 2, {true, false, false, false},
       {{2, 3}, {4, 5}, {0, 2}, {2, 4}, {4, 0}, {1, 3}, {3, 5}, {5, 1}}},
      {"a patch traced all round", 0x10, 3, 3, {true, true, true, true}, {{3, 4}, {4, 5}, {1, 4}, {4, 7}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> got;
    for (const SurfaceLine& l : surface_lines(c.flags, c.m, c.n, c.traced)) got.emplace_back(l.from, l.to);
    // The comparison includes the order: rows come first, then columns, and a closing line follows
    // the other lines of its own row or column.
    EXPECT_EQ(got, c.lines) << c.what;
  }
  EXPECT_TRUE(surface_lines(0x10, 0, 3, {}).empty());
}

TEST(PatchLinePartsTest, TheCommonMultipleOfAThirdOfEachDensityTimesTheCurveSegments) {
  struct Case {
    int d1, d2;
    int16_t segments;
    int parts;
  };
  const Case cases[] = {
      {6, 6, 8, 16},     // lcm(2, 2) x 8
      {6, 9, 8, 48},     // lcm(2, 3) x 8
      {2, 2, 8, 8},      // a third below 1 counts as 1
      {12, 18, 2, 24},   // lcm(4, 6) x 2
      {6, 6, -4, 8},     // a negative setting counts by its size
      {99, 6, 8, 257},   // capped one above the largest count allowed
  };
  for (const Case& c : cases) {
    // The function takes the setting by address and may rewrite it, so each case works on a copy,
    // and the check below proves that a nonzero setting is left alone.
    int16_t segments = c.segments;
    EXPECT_EQ(patch_line_parts(c.d1, c.d2, &segments), c.parts) << c.d1 << " " << c.d2 << " " << c.segments;
    EXPECT_EQ(segments, c.segments);
  }
  // A setting of 0 becomes 8 and is said so; asked again, the count follows from 8.
  int16_t segments = 0;
  EXPECT_EQ(patch_line_parts(6, 6, &segments), kCurveSegmentsWereZero);
  EXPECT_EQ(segments, 8);
  EXPECT_EQ(patch_line_parts(6, 6, &segments), 16);
  EXPECT_EQ(least_common_multiple(4, 6), 12);
  EXPECT_EQ(least_common_multiple(0, 6), 0);
}

}  // namespace
}  // namespace tracery
