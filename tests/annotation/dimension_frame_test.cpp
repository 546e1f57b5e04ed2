// The dimension frame: the frame angle of each kind made readable (exact quarter turns, the
// flipped flag), rotation into the frame and back, and the points each kind moves.
#include "annotation/dimension_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/math_library.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class DimensionFrameTest : public TraceryTest {};

void aligned(const Point3& first, const Point3& second) {
  g_dimension_frame_points = DimensionFramePoints{};
  g_dimension_frame_points.type = 1;
  g_dimension_frame_points.definition[0] = first;
  g_dimension_frame_points.definition[1] = second;
}

TEST_F(DimensionFrameTest, AlignedFrameAngleIsReadableAndFlipsRightToLeft) {
  struct Case {
    Point3 first, second;
    double angle;  // expected frame angle
    int flipped;
  } const cases[] = {
      {{0, 0, 0}, {0, 5, 0}, -kHalfPi, 0},                 // vertical, first below
      {{0, 5, 0}, {0, 0, 0}, -kHalfPi, 0},                 // vertical, first above
      {{0, 0, 0}, {10, 0, 0}, 0.0, 0},                     // left to right
      {{10, 0, 0}, {0, 0, 0}, 0.0, 1},                     // right to left along x: 0, turned
      {{0, 0, 0}, {10, 1, 0}, -std::atan2(1.0, 10.0), 0},  // left to right, rising
      {{10, 0, 0}, {0, 1, 0}, std::atan2(1.0, 10.0), 1},   // right to left: turned by a half turn
      {{0, 0, 0}, {-1, -1, 0}, -kPi / 4, 1},
  };
  for (const Case& c : cases) {
    aligned(c.first, c.second);
    compute_dimension_frame_angle();
    const double got = g_dimension_frame_points.frame_angle;
    EXPECT_NEAR(got, c.angle, 1e-12) << c.first.x << "," << c.first.y << " -> " << c.second.x << "," << c.second.y;
    EXPECT_GT(got, -kHalfPi - 1e-12);
    EXPECT_LE(got, kHalfPi);
    EXPECT_EQ(g_dimension_frame_flipped, c.flipped) << c.second.x << "," << c.second.y;
  }
  // The quarter turns and zero come out exactly, not merely near.
  aligned({3, 1, 0}, {3, 9, 0});
  compute_dimension_frame_angle();
  EXPECT_EQ(g_dimension_frame_points.frame_angle, -kHalfPi);
  aligned({3, 9, 0}, {3, 1, 0});
  compute_dimension_frame_angle();
  EXPECT_EQ(g_dimension_frame_points.frame_angle, -kHalfPi);
  EXPECT_EQ(normalise_text_angle(1e-12), 0.0);
  EXPECT_EQ(normalise_text_angle(kHalfPi + 1e-12), -kHalfPi);
}

TEST_F(DimensionFrameTest, FrameAngleOfEachKind) {
  struct Case {
    int type;
    uint16_t flags;
    double rotation, direction;
    Point3 p[4];
    double angle;
  } const cases[] = {
      {0, 0, kPi / 6, 0.0, {}, -kPi / 6},                              // minus the line's rotation
      {0, 0, kPi / 6, kPi / 6, {}, -kPi / 3},                          // plus the direction
      {3, 0, 0, 0, {{}, {}, {0, 0, 0}, {0, 4, 0}}, -kHalfPi},          // from point 3 to point 4
      {6, 0x40, 0, 0, {}, -kHalfPi},                                   // an ordinate measuring x
      {6, 0, 0, 0, {}, 0.0},
      // Three-point angular: vertex point 3, legs towards points 1 and 2 at 0 and 90 degrees:
      // the bisector at 45, the frame's x axis across it at 135, readable as -45.
      {5, 0, 0, 0, {{5, 0, 0}, {0, 5, 0}, {0, 0, 0}, {}}, -kPi / 4},
  };
  for (const Case& c : cases) {
    g_dimension_frame_points = DimensionFramePoints{};
    DimensionFramePoints& d = g_dimension_frame_points;
    d.type = c.type;
    d.flags = c.flags;
    d.line_rotation = c.rotation;
    d.direction = c.direction;
    for (int i = 0; i < 4; ++i) d.definition[i] = c.p[i];
    compute_dimension_frame_angle();
    EXPECT_NEAR(d.frame_angle, c.angle, 1e-12) << "type " << c.type;
  }
}

TEST_F(DimensionFrameTest, TwoLineAngularFrameFollowsTheQuarterOfTheArcPoint) {
  // The lines along x (2,0)-(10,0) and y (0,2)-(0,10) meet at the origin; the arc point picks
  // which of the four angles is measured, and the text lies across that angle's bisector.
  struct Case {
    Point3 arc_point;
    double angle;
  } const cases[] = {
      {{3, 3, 0}, -kPi / 4},   // between the lines' own ends: bisector 45 degrees
      {{-3, 3, 0}, kPi / 4},   // bisector 135 degrees
      {{-3, -3, 0}, -kPi / 4}, // bisector 225 degrees: the same line as 45
      {{3, -3, 0}, kPi / 4},   // bisector 315 degrees
  };
  for (const Case& c : cases) {
    g_dimension_frame_points = DimensionFramePoints{};
    DimensionFramePoints& d = g_dimension_frame_points;
    d.type = 2;
    d.definition[0] = {2, 0, 0};
    d.definition[1] = {10, 0, 0};
    d.definition[2] = {0, 2, 0};
    d.definition[3] = {0, 10, 0};
    d.arc_point = c.arc_point;
    compute_dimension_frame_angle();
    EXPECT_NEAR(d.frame_angle, c.angle, 1e-12) << c.arc_point.x << "," << c.arc_point.y;
  }
  // Parallel lines have no vertex: the frame stays at 0.
  g_dimension_frame_points = DimensionFramePoints{};
  DimensionFramePoints& d = g_dimension_frame_points;
  d.type = 2;
  d.definition[0] = {0, 0, 0};
  d.definition[1] = {10, 1, 0};
  d.definition[2] = {0, 3, 0};
  d.definition[3] = {10, 4, 0};
  d.arc_point = {5, 9, 0};
  compute_dimension_frame_angle();
  EXPECT_EQ(d.frame_angle, 0.0);
}

TEST_F(DimensionFrameTest, AngleZeroLeavesPointsBitForBitAndOtherAnglesComeBack) {
  g_dimension_frame_points = DimensionFramePoints{};
  DimensionFramePoints& d = g_dimension_frame_points;
  d.type = 1;
  d.definition[0] = {0.1, 0.7, 3.0};
  d.definition[1] = {1e-300, -2.5, 0.0};
  d.definition[2] = {9, 9, 9};  // not a point of kind 1
  d.definition[3] = {-0.3, 1.0 / 3.0, 1.0};
  d.text_position = {4.4, 5.5, 6.6};
  const DimensionFramePoints before = d;
  d.frame_angle = 0.0;
  rotate_points_into_frame();
  EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0);
  rotate_points_out_of_frame();
  EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0);

  d.frame_angle = 0.7;
  rotate_points_into_frame();
  EXPECT_NEAR(d.definition[0].x, 0.1 * std::cos(0.7) - 0.7 * std::sin(0.7), 1e-14);
  EXPECT_EQ(d.definition[2].x, 9.0) << "point 3 does not move with a kind 1 frame";
  EXPECT_EQ(d.definition[0].z, 3.0);
  rotate_points_out_of_frame();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(d.definition[i].x, before.definition[i].x, 1e-14) << i;
    EXPECT_NEAR(d.definition[i].y, before.definition[i].y, 1e-14) << i;
  }
  EXPECT_NEAR(d.text_position.x, 4.4, 1e-14);
}

TEST_F(DimensionFrameTest, DefinitionPointsTakeThePlaneFrameButNotTheTextPosition) {
  g_dimension_frame_points = DimensionFramePoints{};
  DimensionFramePoints& d = g_dimension_frame_points;
  d.type = 3;
  d.definition[0] = {1, 2, 3};  // kind 3 moves points 3 and 4 only
  d.definition[2] = {1, 2, 3};
  d.definition[3] = {4, 5, 6};
  d.text_position = {1, 2, 3};
  set_dimension_normal({0.0, 0.0, -1.0});  // the plane frame of -z mirrors x
  transform_definition_points(0);
  EXPECT_NEAR(d.definition[2].x, -1.0, 1e-14);
  EXPECT_NEAR(d.definition[2].z, -3.0, 1e-14);
  EXPECT_NEAR(d.definition[3].x, -4.0, 1e-14);
  EXPECT_EQ(d.definition[0].x, 1.0);
  EXPECT_EQ(d.text_position.x, 1.0);
  transform_definition_points(1);
  EXPECT_NEAR(d.definition[2].x, 1.0, 1e-14);
  EXPECT_NEAR(d.definition[3].z, 6.0, 1e-14);
}

TEST_F(DimensionFrameTest, SignAndRotationState) {
  EXPECT_EQ(sign_of(-1e-300), -1.0);
  EXPECT_EQ(sign_of(0.0), 1.0);
  EXPECT_EQ(sign_of(-0.0), 1.0);
  EXPECT_EQ(sign_of(std::nan("")), 1.0);
  EXPECT_EQ(set_rotation_angle(0.0), 0);
  EXPECT_EQ(set_rotation_angle(kHalfPi), 1);
  double x = 1.0, y = 0.0;
  rotate_xy(x, y);
  EXPECT_NEAR(x, 0.0, 1e-15);
  EXPECT_NEAR(y, 1.0, 1e-15);
  unrotate_xy(x, y);
  EXPECT_NEAR(x, 1.0, 1e-15);
  EXPECT_NEAR(y, 0.0, 1e-15);
}

}  // namespace
}  // namespace tracery
