// The angles of angular dimensions: three-point pairs (reflex sides too), the four sectors of
// two lines, parallel lines, an arc point at the vertex, chord angles, sorting along a wrapping
// arc and the kept arc point.
#include "annotation/angular_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class AngularLayoutTest : public TraceryTest {};

TEST_F(AngularLayoutTest, ThreePointsMeasureTheSideOfTheArcPoint) {
  const Point3 v{1, 1, 0}, p1{3, 1, 0}, p2{1, 3, 0};
  struct Case {
    Point3 arc;
    double measured;
    int swapped;
  } const cases[] = {
      {{2, 2, 0}, kHalfPi, 0},         // between the legs
      {{0, 0, 0}, 3 * kHalfPi, 1},     // on the reflex side: more than a half turn
      {{0, 1.5, 0}, 3 * kHalfPi, 1},
      {{3, 1.1, 0}, kHalfPi, 0},
  };
  for (const Case& c : cases) {
    double a1 = -1, a2 = -1;
    EXPECT_EQ(angle_pair_from_three_points(v, p1, p2, c.arc, &a1, &a2), c.swapped);
    EXPECT_NEAR(normalize_angle(a2 - a1), c.measured, 1e-12) << c.arc.x << "," << c.arc.y;
  }
  double a1 = 0, a2 = 0;
  angle_pair_from_three_points(v, p1, p2, Point3{0, 0, 0}, &a1, &a2);
  EXPECT_GT(normalize_angle(a2 - a1), kPi);
  EXPECT_NEAR(a1, kHalfPi, 1e-12);
  EXPECT_NEAR(a2, 0.0, 1e-12);
}

TEST_F(AngularLayoutTest, FourSectorsOfTwoLinesAddUpToAFullTurn) {
  // Lines through (0,0): along 30 degrees and along 100 degrees, given away from the vertex.
  const double d1 = kPi / 6, d2 = kPi * 100 / 180;
  const Point3 p1{std::cos(d1), std::sin(d1), 0}, p2{2 * std::cos(d1), 2 * std::sin(d1), 0};
  const Point3 p3{-std::cos(d2), -std::sin(d2), 0}, p4{std::cos(d2), std::sin(d2), 0};
  Point3 v{9, 9, 9};
  ASSERT_EQ(vertex_of_two_lines(p1, p2, p3, p4, &v), 1);
  EXPECT_NEAR(v.x, 0.0, 1e-12);
  EXPECT_NEAR(v.y, 0.0, 1e-12);
  const double sector_middles[4] = {(d1 + d2) / 2, (d2 + d1 + kPi) / 2, (d1 + kPi + d2 + kPi) / 2,
                                    (d2 + kPi + d1 + kTwoPi) / 2};
  const double want[4] = {d2 - d1, d1 + kPi - d2, d2 - d1, d1 + kPi - d2};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    const Point3 p5{3 * std::cos(sector_middles[i]), 3 * std::sin(sector_middles[i]), 0};
    double a1 = 0, a2 = 0;
    const double measured = angle_pair_of_two_lines(p5, v, p1, p2, p3, p4, &a1, &a2);
    EXPECT_NEAR(measured, want[i], 1e-12) << i;
    // The arc from a1 to a2 holds the arc point.
    EXPECT_LT(normalize_angle(sector_middles[i] - a1), measured) << i;
    sum += measured;
  }
  EXPECT_NEAR(sum, kTwoPi, 1e-12);
}

TEST_F(AngularLayoutTest, ParallelLinesHaveNoVertexAndAnArcPointAtTheVertexMeasuresFromZero) {
  Point3 v{7, 7, 0};
  EXPECT_EQ(vertex_of_two_lines({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 3, 0}, &v), 0);
  EXPECT_EQ(vertex_of_two_lines({0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {1, 1, 0}, &v), 0);  // the same line
  EXPECT_EQ(vertex_of_two_lines({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {2, 3, 0}, &v), 0);  // a line of no length
  EXPECT_EQ(v.x, 7.0);
  EXPECT_EQ(direction_from_vertex({1, 1, 0}, {1, 1, 5}), 0.0);
  // Lines along 45 and 135 degrees: the direction 0 of an arc point at the vertex lies in the
  // sector from 315 to 45 degrees.
  double a1 = 0, a2 = 0;
  const Point3 o{0, 0, 0};
  const double measured = angle_pair_of_two_lines(o, o, {1, 1, 0}, {2, 2, 0}, {-1, 1, 0}, {-2, 2, 0}, &a1, &a2);
  EXPECT_NEAR(a1, 7 * kPi / 4, 1e-12);
  EXPECT_NEAR(a2, kPi / 4, 1e-12);
  EXPECT_NEAR(measured, kHalfPi, 1e-12);
  // A line given from the vertex outwards takes its other point.
  angle_pair_of_two_lines({0, 1, 0}, o, o, {1, 1, 0}, o, {-1, 1, 0}, &a1, &a2);
  EXPECT_NEAR(a1, kPi / 4, 1e-12);
  EXPECT_NEAR(a2, 3 * kPi / 4, 1e-12);
}

TEST_F(AngularLayoutTest, ChordAnglesAreBoundedAndSafe) {
  struct Case {
    double length, radius, want;
  } const cases[] = {
      {2.0, 1.0, kPi},                   // a diameter
      {5.0, 1.0, kPi},                   // longer than the circle allows
      {1.0, 1.0, 2 * std::asin(0.5)},
      {0.0, 1.0, 0.0},
      {1.0, 0.0, 0.0},                   // no arc
      {1.0, -1.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(arc_angle(c.length, c.radius), c.want, 1e-12) << c.length << "/" << c.radius;
}

TEST_F(AngularLayoutTest, AnglesSortAlongAWrappingArc) {
  double plain[3] = {2.0, 0.5, 1.0};
  sort_angles(3, plain, 0.25, 3.0);
  EXPECT_EQ(plain[0], 0.5);
  EXPECT_EQ(plain[2], 2.0);
  // The arc from 5 to 1 radians wraps: 6 comes before 0.5.
  double wrapping[3] = {0.5, 6.0, 5.5};
  sort_angles(3, wrapping, 5.0, 1.0);
  EXPECT_DOUBLE_EQ(wrapping[0], 5.5);
  EXPECT_DOUBLE_EQ(wrapping[1], 6.0);
  EXPECT_NEAR(wrapping[2], 0.5, 1e-12);
}

TEST_F(AngularLayoutTest, KeptArcPointIsTheCandidateFartherFromTheText) {
  const Point3 v{0, 0, 0};
  // Arc from 0 to a half turn, radius 2: candidates at 45 and 135 degrees.
  const Point3 near_first = keep_arc_point(0.0, kPi, 2.0, v, Point3{2, 2, 0});
  EXPECT_NEAR(near_first.x, -std::sqrt(2.0), 1e-12);
  const Point3 near_second = keep_arc_point(0.0, kPi, 2.0, v, Point3{-2, 2, 0});
  EXPECT_NEAR(near_second.x, std::sqrt(2.0), 1e-12);
  const Point3 tie = keep_arc_point(0.0, kPi, 2.0, v, Point3{0, 5, 0});
  EXPECT_NEAR(tie.x, std::sqrt(2.0), 1e-12);  // the first
  // A wrapping arc from 270 to 90 degrees: candidates at 315 and 45 degrees.
  const Point3 wrapped = keep_arc_point(3 * kHalfPi, kHalfPi, 2.0, v, Point3{2, -2, 0});
  EXPECT_NEAR(wrapped.x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(wrapped.y, std::sqrt(2.0), 1e-12);
}

}  // namespace
}  // namespace tracery
