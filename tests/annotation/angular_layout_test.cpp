// The angles of angular dimensions: three-point pairs (reflex sides too), the four sectors of
// two lines, parallel lines, an arc point at the vertex, chord angles, sorting along a wrapping
// arc and the kept arc point.
#include "annotation/angular_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "annotation/dimension_frame.h"
#include "annotation/dimension_work.h"
#include "drawing/header_globals.h"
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

struct Fit {
  int text, arrows;
};

class AngularFitTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_dimension_settings.reals[1] = 1.0;   // arrow size: 0.1 rad each on the arc of radius 10
    g_dimension_settings.reals[11] = 0.0;
    g_dimension_settings.reals[16] = 0.5;  // gap: 0.05 rad each side
    for (auto& name : g_dimension_settings.block_names) name[0] = 0;
    g_dimension_frame_points = DimensionFramePoints{};
    g_dimension_frame_points.type = 2;
    g_dim_work.scale = 1.0;
    g_dim_work.text_half_across = 0.1;
  }
};

TEST_F(AngularFitTest, EachModeRoomAndSwitchPlacesTextAndArrows) {
  // Rooms: both fit, text only, arrows only, none (text length, measured angle).
  const double rooms[4][2] = {{2.0, 0.8}, {2.0, 0.25}, {4.0, 0.35}, {4.0, 0.1}};
  struct Switches {
    int force, suppress;
    Fit want[6][4];
  } const tables[] = {
      {0, 0, {{{1, 1}, {-1, -1}, {-1, -1}, {-1, -1}},
              {{1, 1}, {1, -1}, {-1, -1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},
              {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}}}},
      {1, 0, {{{1, 1}, {-1, -1}, {-1, -1}, {-1, -1}},
              {{1, 1}, {1, -1}, {-1, -1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {1, -1}, {-1, -1}},
              {{1, 1}, {1, -1}, {1, -1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {1, -1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {1, -1}, {-1, -1}}}},
      {1, 1, {{{1, 1}, {1, 0}, {1, 0}, {1, 0}},
              {{1, 1}, {1, 0}, {-1, -1}, {1, 0}},
              {{1, 1}, {-1, -1}, {1, 0}, {1, 0}},
              {{1, 1}, {1, 0}, {1, 0}, {1, 0}},
              {{1, 1}, {-1, -1}, {1, 0}, {1, 0}},
              {{1, 1}, {-1, -1}, {1, 0}, {1, 0}}}},
      {0, 1, {{{1, 1}, {-1, -1}, {-1, -1}, {-1, -1}},
              {{1, 1}, {-1, 0}, {-1, -1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},
              {{1, 1}, {-1, 0}, {-1, 1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},
              {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}}}},
  };
  for (const Switches& t : tables) {
    g_dimension_settings.flags[12] = static_cast<uint8_t>(t.force);
    g_dimension_settings.flags[13] = static_cast<uint8_t>(t.suppress);
    for (int mode = 0; mode < 6; ++mode) {
      for (int r = 0; r < 4; ++r) {
        g_dimension_settings.bytes[7] = static_cast<uint8_t>(mode);
        g_dim_work.text_length = rooms[r][0];
        g_dim_work.measured = rooms[r][1];
        decide_angular_fit(10.0);
        const Fit& want = t.want[mode][r];
        EXPECT_EQ(g_dim_work.text_state, want.text) << t.force << t.suppress << " mode " << mode << " room " << r;
        EXPECT_EQ(g_dim_work.arrow_state, want.arrows) << t.force << t.suppress << " mode " << mode << " room " << r;
      }
    }
  }
}

TEST_F(AngularFitTest, RoomIsMeasuredInAnglesOnTheArc) {
  g_dim_work.text_length = 2.0;  // 0.2003 rad on radius 10, 0.4027 on radius 5
  g_dim_work.measured = 0.3;
  EXPECT_EQ(angular_fits(kFitText, 10.0), 1);
  EXPECT_EQ(angular_fits(kFitText, 5.0), 0);
  g_dim_work.text_half_across = 2.0;  // twice its angle exceeds the measure
  EXPECT_EQ(angular_fits(kFitText, 10.0), 0);
  g_dim_work.text_half_across = 0.1;
  // Beside the line text and arrows add up (0.5); above it the larger part counts (0.4).
  g_dim_work.measured = 0.45;
  EXPECT_EQ(angular_fits(kFitTextAndArrows, 10.0), 0);
  g_dim_work.text_above = 1;
  EXPECT_EQ(angular_fits(kFitTextAndArrows, 10.0), 1);
  // No arc: nothing takes room, and nothing divides by zero.
  g_dim_work.measured = 0.1;
  EXPECT_EQ(angular_fits(kFitArrows, 0.0), 1);
}

}  // namespace
}  // namespace tracery
