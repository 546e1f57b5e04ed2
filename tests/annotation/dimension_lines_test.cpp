// The shared line geometry of dimensions: linear extension lines (offset, extension, oblique
// lean, text along a line), tick strokes and centre marks.
#include "annotation/dimension_lines.h"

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

class DimensionLinesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_dimension_settings.reals[2] = 0.125;  // extension-line offset
    g_dimension_settings.reals[4] = 0.25;   // extension-line extension
    g_dimension_settings.reals[16] = 0.5;   // gap
    g_dimension_settings.bytes[0] = 0;
    g_dimension_frame_points = DimensionFramePoints{};
    g_dim_work.scale = 1.0;
  }
};

void expect_point(const Point3& p, double x, double y, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-12) << what;
  EXPECT_NEAR(p.y, y, 1e-12) << what;
}

TEST_F(DimensionLinesTest, ExtensionLinesRunFromTheOffsetToBeyondTheLine) {
  // Origins below and above the line at y = 3.
  LinearExtensionLines lines = linear_extension_lines(Point3{1, 1, 0}, Point3{9, 5, 0}, 3.0, 0.0);
  expect_point(lines.w[0], 1, 1.125, "first start");
  expect_point(lines.w[2], 1, 3.25, "first end");
  expect_point(lines.w[1], 9, 4.875, "second start");
  expect_point(lines.w[3], 9, 2.75, "second end");
  EXPECT_EQ(lines.shift1, 0.0);
  EXPECT_EQ(lines.shift2, 0.0);
  // Level with the line: lines of the extension's length only, beyond the origins.
  lines = linear_extension_lines(Point3{1, 3, 0}, Point3{9, 3, 0}, 3.0, 0.0);
  expect_point(lines.w[0], 1, 3.125, "level start");
  expect_point(lines.w[2], 1, 3.25, "level end");
  EXPECT_DOUBLE_EQ(lines.w[3].y - 3.0, 0.25);
  // The same x: both lines drawn, on top of each other.
  lines = linear_extension_lines(Point3{4, 1, 0}, Point3{4, 2, 0}, 3.0, 0.0);
  expect_point(lines.w[2], 4, 3.25, "same x first");
  expect_point(lines.w[3], 4, 3.25, "same x second");
  EXPECT_NEAR(lines.w[1].y, 2.125, 1e-12);
  // The scale multiplies offset and extension.
  g_dim_work.scale = 2.0;
  lines = linear_extension_lines(Point3{1, 1, 0}, Point3{9, 1, 0}, 3.0, 0.0);
  expect_point(lines.w[0], 1, 1.25, "scaled start");
  expect_point(lines.w[2], 1, 3.5, "scaled end");
}

TEST_F(DimensionLinesTest, ObliqueLinesLeanAndAQuarterTurnDrawsAsNone) {
  const LinearExtensionLines straight = linear_extension_lines(Point3{1, 1, 0}, Point3{9, 1, 0}, 3.0, 0.0);
  const LinearExtensionLines quarter = linear_extension_lines(Point3{1, 1, 0}, Point3{9, 1, 0}, 3.0, kHalfPi);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(quarter.w[i].x, straight.w[i].x, 1e-12) << i;
    EXPECT_NEAR(quarter.w[i].y, straight.w[i].y, 1e-12) << i;
  }
  EXPECT_NEAR(quarter.shift1, 0.0, 1e-12);
  // At 45 degrees the lines lean one across for one up: the feet move by the line's height.
  const LinearExtensionLines leaning = linear_extension_lines(Point3{1, 1, 0}, Point3{9, 1, 0}, 3.0, kPi / 4);
  expect_point(leaning.w[0], 1.125, 1.125, "leaning start");
  expect_point(leaning.w[2], 3.25, 3.25, "leaning end");
  EXPECT_NEAR(leaning.shift1, 2.0, 1e-12);
  EXPECT_NEAR(leaning.shift2, 2.0, 1e-12);
}

TEST_F(DimensionLinesTest, TextAlongAnExtensionLineLengthensOnlyThatLine) {
  g_dim_work.text_above = 1;
  g_dim_work.text_width = 1.5;
  struct Case {
    int placement;
    uint16_t flags;
    double first_end, second_end;
  } const cases[] = {
      {3, 0, 5.25, 3.25},     // along the first: grows by gap 0.5 + width 1.5
      {4, 0, 3.25, 5.25},     // along the second
      {0, 0, 3.25, 3.25},     // centred
      {3, 0x80, 3.25, 3.25},  // a text at a user position does not
  };
  for (const Case& c : cases) {
    g_dimension_settings.bytes[0] = static_cast<uint8_t>(c.placement);
    g_dimension_frame_points.flags = c.flags;
    const LinearExtensionLines lines = linear_extension_lines(Point3{1, 1, 0}, Point3{9, 1, 0}, 3.0, 0.0);
    EXPECT_NEAR(lines.w[2].y, c.first_end, 1e-12) << c.placement << " " << c.flags;
    EXPECT_NEAR(lines.w[3].y, c.second_end, 1e-12) << c.placement << " " << c.flags;
  }
}

TEST_F(DimensionLinesTest, TicksAreDiagonalStrokesThroughTheFoot) {
  const DimensionSegment tick = tick_stroke(2.0, 3.0, 0.25);
  expect_point(tick.from, 1.75, 2.75, "from");
  expect_point(tick.to, 2.25, 3.25, "to");
}

TEST_F(DimensionLinesTest, CentreMarksAreACrossAndCentreLinesOnlyWhenThereIsRoom) {
  struct Case {
    double size, radius;
    size_t lines;
  } const cases[] = {
      {0.5, 4.0, 2},   // positive: the cross only
      {-0.5, 4.0, 6},  // negative with room: four centre lines more
      {-0.5, 1.0, 2},  // 2m not below the radius
      {-0.5, 0.9, 2},
      {0.0, 4.0, 0},
  };
  for (const Case& c : cases) {
    g_dimension_settings.reals[10] = c.size;
    EXPECT_EQ(centre_mark_lines(Point3{1, 1, 0}, c.radius).size(), c.lines) << c.size << " " << c.radius;
  }
  g_dimension_settings.reals[10] = -0.5;
  const std::vector<DimensionSegment> lines = centre_mark_lines(Point3{1, 1, 0}, 4.0);
  expect_point(lines[0].from, 0.5, 1, "cross x from");
  expect_point(lines[0].to, 1.5, 1, "cross x to");
  expect_point(lines[1].from, 1, 0.5, "cross y from");
  expect_point(lines[2].from, 2, 1, "+x from");
  expect_point(lines[2].to, 5.5, 1, "+x to");
  expect_point(lines[3].to, -3.5, 1, "-x to");
  expect_point(lines[4].to, 1, 5.5, "+y to");
  expect_point(lines[5].from, 1, 0, "-y from");
  // The scale multiplies the size.
  g_dim_work.scale = 2.0;
  EXPECT_NEAR(centre_mark_lines(Point3{0, 0, 0}, 10.0)[0].from.x, -1.0, 1e-12);
}

class LinearTextPositionTest : public DimensionLinesTest {
 protected:
  void SetUp() override {
    DimensionLinesTest::SetUp();
    g_dimension_settings.reals[1] = 1.0;  // arrow size
    g_dimension_settings.bytes[7] = 0;
    g_dimension_settings.flags[3] = 0;
    g_dim_work.text_length = 3.0;
    g_dim_work.text_half_width = 1.0;
    g_dim_work.text_half_height = 0.5;
    g_dim_work.text_state = 1;
    g_dim_work.arrow_state = 1;
  }
  static Point3 place(double px, double qx, Point3 text = {}, double q_origin_y = -3.0, double oblique = 0.0) {
    return position_linear_text(Point3{px, 0, 0}, Point3{qx, 0, 0}, text, q_origin_y, oblique);
  }
};

TEST_F(LinearTextPositionTest, InsideTextIsCentredOrBesideTheChosenLine) {
  struct Case {
    int placement, arrows;
    double px, qx, want;
  } const cases[] = {
      {0, 1, 0, 10, 5},
      {1, 1, 0, 10, 7},    // Q.x less the text's half length, an arrow and a gap
      {2, 1, 10, 0, 3},    // Q on the left
      {1, 1, 0, 4, 2},     // beside would pass the middle: centred
      {1, -1, 0, 10, 5},   // arrows outside: centred
  };
  for (const Case& c : cases) {
    g_dimension_settings.bytes[0] = static_cast<uint8_t>(c.placement);
    g_dim_work.arrow_state = static_cast<int16_t>(c.arrows);
    const Point3 text = place(c.px, c.qx, Point3{99, 99, 0});
    EXPECT_NEAR(text.x, c.want, 1e-12) << c.placement << " " << c.px << ".." << c.qx;
    EXPECT_EQ(text.y, 0.0);
  }
}

TEST_F(LinearTextPositionTest, OutsideTextGoesBeyondQ) {
  g_dim_work.text_state = -1;
  EXPECT_NEAR(place(0, 10).x, 12.5, 1e-12);  // gap + half width + an arrow
  EXPECT_NEAR(place(10, 0).x, -2.5, 1e-12);
  g_dim_work.arrow_state = -1;                // the outside arrow takes its room too
  EXPECT_NEAR(place(0, 10).x, 13.5, 1e-12);
  g_dim_work.arrow_state = 1;
  // A user's text is only pushed out, by the gap instead of an arrow.
  g_dimension_frame_points.flags = 0x80;
  const Point3 pushed = place(0, 10, Point3{11, 2, 0});
  EXPECT_NEAR(pushed.x, 12.0, 1e-12);
  EXPECT_NEAR(pushed.y, 2.0, 1e-12);
  EXPECT_NEAR(place(0, 10, Point3{15, 2, 0}).x, 15.0, 1e-12);
  // The free modes leave a moved text where it is.
  g_dimension_settings.bytes[7] = 4;
  EXPECT_NEAR(place(0, 10, Point3{11, 2, 0}).x, 11.0, 1e-12);
}

TEST_F(LinearTextPositionTest, UserTextInsideIsKeptClearOfTheArrows) {
  g_dimension_frame_points.flags = 0x80;
  struct Case {
    double px, qx;
    Point3 text;
    double want;
  } const cases[] = {
      {0, 10, {9.5, 2, 0}, 7},    // near Q
      {0, 10, {0.5, 2, 0}, 3},    // near P
      {0, 10, {5, 2, 0}, 5},      // clear of both
      {0, 10, {9.5, 0.2, 0}, 9.5},  // across the line: stays
      {0, 4, {3.5, 2, 0}, 2},     // no room: centred
  };
  for (const Case& c : cases) EXPECT_NEAR(place(c.px, c.qx, c.text).x, c.want, 1e-12) << c.text.x << "," << c.text.y;
}

TEST_F(LinearTextPositionTest, TextAlongAnExtensionLineFollowsItsObliquing) {
  g_dimension_settings.bytes[0] = 3;
  Point3 text = place(0, 10);  // up from the origin below: gap 0.5 + extension 0.25 + half width 1
  EXPECT_NEAR(text.x, 10.0, 1e-12);
  EXPECT_NEAR(text.y, 1.75, 1e-12);
  text = place(0, 10, {}, 3.0);  // origin above the line: down
  EXPECT_NEAR(text.y, -1.75, 1e-12);
  text = place(0, 10, {}, -3.0, kPi / 4);
  EXPECT_NEAR(text.x, 10.0 + 1.75 * std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(text.y, 1.75 * std::sqrt(0.5), 1e-12);
}

TEST_F(DimensionLinesTest, OrdinateLeaderIsOneLineWhenLevelElseItJogs) {
  g_dimension_settings.reals[1] = 1.0;  // arrow size
  std::vector<DimensionSegment> lines = ordinate_leader_lines(Point3{1, 2, 0}, Point3{8, 2, 0});
  ASSERT_EQ(lines.size(), 1u);
  expect_point(lines[0].from, 1.125, 2, "level start");
  expect_point(lines[0].to, 8, 2, "level end");
  // Leftwards and not level: leaves the feature's level 2 arrows before the end, reaches the
  // end's level 1 arrow before it.
  lines = ordinate_leader_lines(Point3{9, 2, 0}, Point3{1, 5, 0});
  ASSERT_EQ(lines.size(), 3u);
  expect_point(lines[0].from, 8.875, 2, "start");
  expect_point(lines[0].to, 3, 2, "jog start");
  expect_point(lines[1].to, 2, 5, "jog end");
  expect_point(lines[2].to, 1, 5, "end");
  // A short leader keeps the jog clear of the feature point.
  lines = ordinate_leader_lines(Point3{0, 0, 0}, Point3{1.5, 1, 0});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(lines[0].to.x, 0.5, 1e-12);
  // A text above the line moves the end on by the gap and the text's width.
  g_dim_work.text_above = 1;
  g_dim_work.text_width = 2.0;
  lines = ordinate_leader_lines(Point3{1, 2, 0}, Point3{8, 2, 0});
  EXPECT_NEAR(lines.back().to.x, 10.5, 1e-12);
}

TEST_F(LinearTextPositionTest, HalfExtentGrowsForHorizontalOutsideTextOnAnInclinedFrame) {
  double along = 0, across = 0;
  text_half_extent(&along, &across);
  EXPECT_DOUBLE_EQ(along, 1.5);  // gap + half width
  EXPECT_DOUBLE_EQ(across, 0.0);
  g_dimension_settings.flags[3] = 1;
  struct Case {
    double frame_angle;
    int above;
    double along;
  } const cases[] = {
      {0.0, 0, 1.5}, {kHalfPi, 0, 1.5}, {-kHalfPi, 0, 1.5}, {0.5, 0, 2.5}, {-0.5, 0, 2.5}, {0.5, 1, 1.5},
  };
  for (const Case& c : cases) {
    g_dim_work.frame_angle = c.frame_angle;
    g_dim_work.text_above = static_cast<int16_t>(c.above);
    text_half_extent(&along, &across);
    EXPECT_DOUBLE_EQ(along, c.along) << c.frame_angle << " " << c.above;
  }
  // A turned text turns its extents by the rotation state.
  g_dim_work.frame_angle = 0.0;
  g_dimension_settings.flags[3] = 0;
  g_dim_work.text_turned = 1;
  set_rotation_angle(kHalfPi);
  text_half_extent(&along, &across);
  EXPECT_NEAR(along, 0.0, 1e-12);
  EXPECT_NEAR(across, 1.5, 1e-12);
}

}  // namespace
}  // namespace tracery
