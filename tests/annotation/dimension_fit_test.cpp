// The fit decision: where text and arrows go for each fit mode and room, the forced text, the
// radial kinds, a text at a user position, and the arrow lengths the decision uses.
#include "annotation/dimension_work.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "annotation/dimension_frame.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class DimensionFitTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_dimension_settings.reals[1] = 1.0;    // arrow size: two arrows take 2
    g_dimension_settings.reals[11] = 0.0;   // no ticks
    g_dimension_settings.reals[16] = 0.5;   // gap: base room 3
    g_dimension_settings.flags[11] = 0;
    g_dimension_settings.flags[12] = 0;
    g_dimension_settings.flags[13] = 0;
    for (auto& name : g_dimension_settings.block_names) name[0] = 0;
    g_dimension_frame_points = DimensionFramePoints{};
    g_dim_work.scale = 1.0;
    g_dim_work.text_half_across = 0.5;
    g_dim_work.text_width = 1.0;
  }
  // A text of the length between feet at 0 and measured.
  void room(double text_length, double measured) {
    g_dim_work.text_length = text_length;
    g_dim_work.measured = measured;
  }
  void decide(double text_x = 0.0) { decide_dimension_fit(Point3{text_x, 0, 0}, 0.0, g_dim_work.measured); }
};

enum Room { kBoth, kTextOnly, kArrowsOnly, kNone };

struct Outcome {
  int text, arrows;
};

// Rooms with base 3: both (text 2 in 6), text only (2 in 2.5), arrows only (4 in 3.5), none (4 in 2).
constexpr double kRooms[4][2] = {{2.0, 6.0}, {2.0, 2.5}, {4.0, 3.5}, {4.0, 2.0}};

TEST_F(DimensionFitTest, EachModeAndRoomPlacesTextAndArrows) {
  // Rows: modes 0..5; columns: both fit, text only, arrows only, none.
  const Outcome expected[6][4] = {
      {{1, 1}, {-1, -1}, {-1, -1}, {-1, -1}},  // together
      {{1, 1}, {1, -1}, {-1, -1}, {-1, -1}},   // text first
      {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},   // arrows first
      {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}},    // best fit
      {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},   // free with leader: as arrows first
      {{1, 1}, {-1, -1}, {-1, 1}, {-1, -1}},   // free
  };
  for (int mode = 0; mode < 6; ++mode) {
    for (int r = 0; r < 4; ++r) {
      g_dimension_settings.bytes[7] = static_cast<uint8_t>(mode);
      room(kRooms[r][0], kRooms[r][1]);
      decide();
      EXPECT_EQ(g_dim_work.text_state, expected[mode][r].text) << "mode " << mode << " room " << r;
      EXPECT_EQ(g_dim_work.arrow_state, expected[mode][r].arrows) << "mode " << mode << " room " << r;
    }
  }
}

TEST_F(DimensionFitTest, ForcedTextStaysInsideWithArrowsOutsideOrNone) {
  g_dimension_settings.flags[12] = 1;
  for (int suppress = 0; suppress < 2; ++suppress) {
    g_dimension_settings.flags[13] = static_cast<uint8_t>(suppress);
    for (int mode = 0; mode < 6; ++mode) {
      for (int r = 0; r < 4; ++r) {
        g_dimension_settings.bytes[7] = static_cast<uint8_t>(mode);
        room(kRooms[r][0], kRooms[r][1]);
        decide();
        Outcome want = r == kBoth ? Outcome{1, 1} : Outcome{1, suppress ? 0 : -1};
        EXPECT_EQ(g_dim_work.text_state, want.text) << mode << "/" << r << "/" << suppress;
        EXPECT_EQ(g_dim_work.arrow_state, want.arrows) << mode << "/" << r << "/" << suppress;
      }
    }
  }
}

TEST_F(DimensionFitTest, RadialKindsIgnoreTheForcedTextAndMeasureTheirArrows) {
  g_dimension_settings.flags[12] = 1;
  g_dimension_settings.bytes[7] = 0;
  // A diameter too short for anything keeps its text outside although forced.
  g_dimension_frame_points.type = 3;
  room(4.0, 2.0);
  decide();
  EXPECT_EQ(g_dim_work.text_state, -1);
  EXPECT_EQ(g_dim_work.arrow_state, -1);
  // A diameter text wider than the measure never fits, however short its length.
  room(0.5, 6.0);
  g_dim_work.text_width = 6.5;
  EXPECT_EQ(dimension_fits(kFitText), 0);
  g_dim_work.text_width = 5.5;
  EXPECT_EQ(dimension_fits(kFitText), 1);
  // A radius needs the room of one arrow (2 gaps + 1), a diameter of two (2 gaps + 2).
  room(4.0, 2.5);
  g_dimension_frame_points.type = 4;
  EXPECT_EQ(dimension_fits(kFitArrows), 1);
  g_dimension_frame_points.type = 3;
  EXPECT_EQ(dimension_fits(kFitArrows), 0);
  // Free modes send a radial text and its arrows outside where a linear one keeps the arrows.
  g_dimension_settings.flags[12] = 0;
  g_dimension_settings.bytes[7] = 4;
  room(4.0, 3.5);
  g_dimension_frame_points.type = 4;
  decide();
  EXPECT_EQ(g_dim_work.arrow_state, -1);
  g_dimension_frame_points.type = 0;
  decide();
  EXPECT_EQ(g_dim_work.arrow_state, 1);
}

TEST_F(DimensionFitTest, UserTextOnAnExtensionLineCountsAsOutside) {
  g_dimension_frame_points.flags = 0x80;
  room(2.0, 6.0);  // room for everything
  struct Case {
    int mode;
    double x;
    Outcome want;
  } const cases[] = {
      {0, 3.0, {1, 1}},   // between the feet: the room decides
      {0, 0.0, {-1, -1}}, // on the first extension line
      {0, 6.0, {-1, -1}}, // on the second
      {0, -1.0, {-1, -1}},
      {3, 0.0, {-1, 1}},  // best fit keeps the arrows that fit
      {4, 0.0, {1, 1}},   // a free text of a linear dimension is not judged by its position
  };
  for (const Case& c : cases) {
    g_dimension_settings.bytes[7] = static_cast<uint8_t>(c.mode);
    decide(c.x);
    EXPECT_EQ(g_dim_work.text_state, c.want.text) << c.mode << " at " << c.x;
    EXPECT_EQ(g_dim_work.arrow_state, c.want.arrows) << c.mode << " at " << c.x;
  }
  // Forced text does not pull a user-placed outside text back in.
  g_dimension_settings.flags[12] = 1;
  g_dimension_settings.bytes[7] = 0;
  decide(0.0);
  EXPECT_EQ(g_dim_work.text_state, -1);
}

TEST_F(DimensionFitTest, TextAboveTheLineNeedsOnlyTheLargerRoom) {
  room(2.5, 5.0);  // beside the line: 3 + 2.5 = 5.5 needed
  EXPECT_EQ(dimension_fits(kFitTextAndArrows), 0);
  g_dim_work.text_above = 1;  // above: max(3, 2 + 2.5) = 4.5
  EXPECT_EQ(dimension_fits(kFitTextAndArrows), 1);
  g_dim_work.text_half_across = 2.6;  // taller than the room across
  EXPECT_EQ(dimension_fits(kFitTextAndArrows), 0);
}

TEST_F(DimensionFitTest, ArrowLengthsFollowTicksNamesAndScale) {
  g_dim_work.scale = 2.0;
  EXPECT_DOUBLE_EQ(arrow_length(0, 0), 2.0);
  g_dimension_settings.reals[11] = 0.25;  // ticks win for linear kinds, not for angular ones
  EXPECT_DOUBLE_EQ(arrow_length(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(arrow_length(0, 2), 2.0);
  EXPECT_DOUBLE_EQ(arrow_length(1, 5), 2.0);
  g_dimension_settings.reals[11] = 0.0;
  struct Case {
    const char* name;
    double length;
  } const cases[] = {{"None", 0.0}, {"_NONE", 0.0}, {"Slash", 0.0}, {"_SLASH", 0.0},
                     {"Open", 2.0}, {"NONE", 2.0},  {"MYBLOCK", 2.0}};
  for (const Case& c : cases) {
    std::strcpy(g_dimension_settings.block_names[0], c.name);
    EXPECT_DOUBLE_EQ(arrow_length(1, 0), c.length) << c.name;
  }
  // Separate arrows: an empty first name falls back to the common one, a set one is its own.
  std::strcpy(g_dimension_settings.block_names[0], "None");
  g_dimension_settings.flags[11] = 1;
  EXPECT_STREQ(arrow_setting_name(1), "None");
  EXPECT_DOUBLE_EQ(arrow_length(1, 0), 0.0);
  std::strcpy(g_dimension_settings.block_names[1], "Open");
  std::strcpy(g_dimension_settings.block_names[2], "Slash");
  EXPECT_STREQ(arrow_setting_name(1), "Open");
  EXPECT_STREQ(arrow_setting_name(0), "Slash");
  EXPECT_DOUBLE_EQ(arrow_length(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(arrow_length(0, 0), 0.0);
  g_dimension_settings.flags[11] = 0;
  EXPECT_STREQ(arrow_setting_name(1), "None");
  // A zero scale is reported.
  g_dim_work.scale = 0.0;
  arrow_length(0, 0);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(DimensionFitTest, BuiltinArrowNamesAreDistinctAndOnlyNoneDrawsNothing) {
  const int kinds[] = {3, 6, 7, 8, 9, 11, 12, 13};
  for (int kind : kinds) {
    ASSERT_NE(builtin_arrow_block_name(kind), nullptr);
    EXPECT_EQ(builtin_arrow_kind(builtin_arrow_block_name(kind)), kind);
    EXPECT_EQ(builtin_arrow_kind(builtin_arrow_spelling(kind)), kind);
    EXPECT_EQ(is_no_arrow_name(builtin_arrow_spelling(kind)), kind == 11 ? 1 : 0);
    for (int other : kinds) {
      if (other != kind) {
        EXPECT_STRNE(builtin_arrow_block_name(kind), builtin_arrow_block_name(other));
        EXPECT_STRNE(lookup_message(121, kind), lookup_message(121, other));
      }
    }
  }
  EXPECT_EQ(builtin_arrow_block_name(4), nullptr);
  EXPECT_EQ(builtin_arrow_kind(""), 0);
  EXPECT_EQ(builtin_arrow_kind(nullptr), 0);
  EXPECT_EQ(is_zero_size_arrow_name(nullptr), 0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class DimensionScaleTest : public testing::TraceryTest {};

TEST_F(DimensionScaleTest, OverallScaleComesFromTheStyleOrTheSheetViewport) {
  struct Case {
    double overall;
    int through_sheet;
    double sheet_height, view_height, want;
    size_t reports;
  } const cases[] = {
      {2.0, 1, 1.0, 2.0, 2.0, 0},   // the style's own scale wins
      {0.0, 1, 1.0, 2.0, 0.5, 0},   // through a sheet viewport: its height on the sheet / view height
      {0.0, 0, 1.0, 2.0, 1.0, 0},   // tiled, or on the sheet itself
      {0.0, 1, 1.0, 0.0, 1.0, 1},   // zero view height: reported, 1 used
      {0.0, 1, 0.0, 2.0, 1.0, 1},   // zero result: reported, 1 used
      {std::nan(""), 0, 0.0, 0.0, 1.0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(dimension_scale_from(c.overall, c.through_sheet, c.sheet_height, c.view_height), c.want)
        << c.overall << " " << c.through_sheet << " " << c.sheet_height << "/" << c.view_height;
    expectReports(ReportKind::Assertion, c.reports);
  }
}

TEST_F(DimensionScaleTest, CurrentViewportOfTheSheetGivesItsRatio) {
  static ViewportRecord viewport;
  viewport.view_height = 4.0;
  // The display window widened by its margin is not the view's height.
  viewport.view_lower = -0.5;
  viewport.view_upper = 4.5;
  g_dimension_settings.reals[0] = 0.0;
  g_current_viewport = &viewport;
  g_tiled_mode = 0;
  EXPECT_DOUBLE_EQ(dimension_scale_factor(), 1.0);  // no sheet heights known yet
  g_viewport_sheet_height = [](const ViewportRecord*) { return 2.0; };
  EXPECT_DOUBLE_EQ(dimension_scale_factor(), 0.5);
  // A viewport whose entity tells no height draws at 1, and that is no fault to report.
  g_viewport_sheet_height = [](const ViewportRecord*) { return 0.0; };
  EXPECT_DOUBLE_EQ(dimension_scale_factor(), 1.0);
  expectReports(ReportKind::Assertion, 0);
  g_viewport_sheet_height = [](const ViewportRecord*) { return 2.0; };
  g_tiled_mode = 1;
  EXPECT_DOUBLE_EQ(dimension_scale_factor(), 1.0);
  g_tiled_mode = 0;
  g_current_viewport = &g_sheet_viewport;
  EXPECT_DOUBLE_EQ(dimension_scale_factor(), 1.0);
  g_dimension_settings.reals[0] = 3.0;
  EXPECT_DOUBLE_EQ(dimension_scale_factor(), 3.0);
  g_current_viewport = nullptr;
}

}  // namespace
}  // namespace tracery
