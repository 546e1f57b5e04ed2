/*
 * Runs array_command on a fixed selection with scripted answers and reads the outcome back by
 * walking the lines of the drawing; the angle arithmetic of polar arrays is checked apart, as
 * plain functions. A test puts the ids to copy in g_selected, which select_fixed hands over
 * through the selection hook, and queues its answers in the order the questions come. The source
 * stays first in the walk with the copies after it, so results are picked out by position.
 */
#include "commands/edit/array_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "commands/edit/transform_selection.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

std::vector<ObjectId> g_selected;

int select_fixed(std::vector<ObjectId>* out) {
  *out = g_selected;
  return static_cast<int>(out->size());
}

class ArrayCommandTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_selected.clear();
    g_edit_selection_hooks.select = select_fixed;
  }
  void TearDown() override {
    // The snap rotation test points g_current_viewport at a local record that is gone once its
    // body ends, so the old pointer has to be back before the base class tears the drawing down.
    g_current_viewport = saved_viewport_;
    DrawingTest::TearDown();
  }
  // The start and end points of every line, in walk order.
  static std::vector<std::pair<Point3, Point3>> lines() {
    std::vector<std::pair<Point3, Point3>> out;
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (g_current_entity.type == kCoreLine) out.emplace_back(g_current_entity.point1, g_current_entity.point2);
    close_current_entity();
    return out;
  }
  // The polar angles (degrees, [0, 360)) of the start points of the lines after the first.
  static std::vector<long> copyAngles() {
    std::vector<long> out;
    const auto all = lines();
    for (size_t i = 1; i < all.size(); ++i) {
      double a = std::atan2(all[i].first.y, all[i].first.x) / kDeg;
      // atan2 gives -180 to 180 degrees, so -90 becomes 270. The small margin leaves a rounding
      // error just below zero alone, and it rounds to 0 instead of 360.
      if (a < -1e-6) a += 360.0;
      out.push_back(std::lround(a));
    }
    return out;
  }
  ViewportRecord* saved_viewport_ = g_current_viewport;
};

// Turns past a full circle lose whole turns but keep their sign: 450 degrees gives 90 and -450
// gives -90. A non-zero multiple of a full turn stays one full turn, so 720 gives 360, not 0.
TEST(SignedTurnAngle, KeepsSignAndMakesWholeTurnsFull) {
  struct Case {
    double in, out;
  } cases[] = {{0.0, 0.0},           {kPi / 2, kPi / 2},        {-kPi / 2, -kPi / 2},
               {2 * kPi, 2 * kPi},   {-2 * kPi, -2 * kPi},      {5 * kPi / 2, kPi / 2},
               {-5 * kPi / 2, -kPi / 2}, {4 * kPi, 2 * kPi}};
  for (const Case& c : cases) EXPECT_NEAR(signed_turn_angle(c.in), c.out, 1e-12) << c.in;
}

TEST(PolarPlan, CountsAndAnglesOfTheThreeWays) {
  // By angle: n = 0 a full circle; -90 a quarter with the end item; positive n gives n - 1.
  PolarPlan p = polar_plan_by_angle(0, 30 * kDeg);
  // The count leaves out the source: 360 / 30 makes 12 places, one of them already taken.
  EXPECT_EQ(p.copies, 11);
  p = polar_plan_by_angle(-90, 30 * kDeg);
  EXPECT_EQ(p.copies, 3);
  p = polar_plan_by_angle(-1000, 90 * kDeg);  // taken as -360
  EXPECT_EQ(p.copies, 3);
  p = polar_plan_by_angle(4, 10 * kDeg);
  EXPECT_EQ(p.copies, 3);
  // By count and fill: a full turn divides by n, a part turn by n - 1.
  p = polar_plan_by_count_and_fill(6, 2 * kPi);
  // Six items round a full turn have six gaps of 60 degrees, while over 180 degrees both ends hold
  // an item, leaving five gaps of 36.
  EXPECT_NEAR(p.between, 60 * kDeg, 1e-12);
  EXPECT_EQ(p.copies, 5);
  p = polar_plan_by_count_and_fill(6, kPi);
  EXPECT_NEAR(p.between, 36 * kDeg, 1e-12);
  p = polar_plan_by_count_and_fill(6, -kPi);
  EXPECT_NEAR(p.between, -36 * kDeg, 1e-12);
  // By fill and angle: the angle takes the sign of a negative fill; no item beyond the fill.
  p = polar_plan_by_fill_and_angle(-kPi / 2, 30 * kDeg);
  EXPECT_NEAR(p.between, -30 * kDeg, 1e-12);
  EXPECT_EQ(p.copies, 3);
  p = polar_plan_by_fill_and_angle(100 * kDeg, 30 * kDeg);
  // 100 / 30 is cut down to 3 whole steps; a fourth copy at 120 would pass the fill.
  EXPECT_EQ(p.copies, 3);
  p = polar_plan_by_fill_and_angle(2 * kPi, 90 * kDeg);
  EXPECT_EQ(p.copies, 3);
}

TEST_F(ArrayCommandTest, RectangularGridCopiesRowsAndColumnsAndKeepsTheSource) {
  g_selected = {line({0, 0, 0}, {1, 0, 0})};
  answers({"R", "2", "3", "5", "10"});
  array_command();
  const auto all = lines();
  ASSERT_EQ(all.size(), 6u);
  std::vector<std::pair<long, long>> starts;
  for (const auto& l : all) starts.emplace_back(std::lround(l.first.x), std::lround(l.first.y));
  // Sorting frees the check from the order in which the copies are made.
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<std::pair<long, long>>{{0, 0}, {0, 5}, {10, 0}, {10, 5}, {20, 0}, {20, 5}}));
  EXPECT_EQ(g_last_array_type, 0);
}

TEST_F(ArrayCommandTest, OneByOneIsRefusedAndMakesNothing) {
  g_selected = {line({0, 0, 0}, {1, 0, 0})};
  answers({"R", "", ""});
  array_command();
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_NE(printed_text().find("The array makes no copies."), std::string::npos) << printed_text();
}

TEST_F(ArrayCommandTest, UnitCellSpacesBothWaysWithoutTheColumnQuestion) {
  g_selected = {line({0, 0, 0}, {1, 0, 0})};
  // One row and three columns ask only the column distance.
  answers({"R", "1", "3", "4"});
  array_command();
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_EQ(printed_text().find("Distance between rows"), std::string::npos);
  EXPECT_NE(printed_text().find("Distance between columns"), std::string::npos);
  printed_text().clear();
  // A picked cell of 2 by 3: columns 2 apart, rows 3 apart.
  g_selected = {walkIds()[0]};
  // A point in reply to the row distance starts a cell, and its opposite corner gives both
  // distances at once.
  answers({"R", "2", "2", "0,0", "2,3"});
  array_command();
  EXPECT_EQ(printed_text().find("Distance between columns"), std::string::npos) << printed_text();
  const auto all = lines();
  ASSERT_EQ(all.size(), 6u);
  std::vector<std::pair<long, long>> starts;
  for (size_t i = 3; i < all.size(); ++i) starts.emplace_back(std::lround(all[i].first.x), std::lround(all[i].first.y));
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<std::pair<long, long>>{{0, 3}, {2, 0}, {2, 3}}));
}

TEST_F(ArrayCommandTest, SnapRotationTurnsTheGrid) {
  ViewportRecord view;
  // Columns otherwise run along x; turned by 90 degrees, a column distance of 5 puts the copy at
  // (0,5).
  view.snap_angle = 90 * kDeg;
  g_current_viewport = &view;
  g_selected = {line({0, 0, 0}, {1, 0, 0})};
  answers({"R", "1", "2", "5"});
  array_command();
  const auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NEAR(all[1].first.x, 0.0, 1e-9);
  EXPECT_NEAR(all[1].first.y, 5.0, 1e-9);
}

// The angles are listed in the order the copies are made, since copyAngles does not sort: a fill
// of -90 with three items gives 315 before 270.
struct PolarCase {
  const char* name;
  std::vector<const char*> script;
  std::vector<long> angles;
};

class PolarArrayTest : public ArrayCommandTest, public ::testing::WithParamInterface<PolarCase> {};

TEST_P(PolarArrayTest, CopiesLandAtTheExpectedAngles) {
  // The source starts at polar angle 0, so the angle of each copy's start equals the turn given to
  // it.
  g_selected = {line({10, 0, 0}, {11, 0, 0})};
  for (const char* a : GetParam().script) answers({a});
  array_command();
  EXPECT_EQ(copyAngles(), GetParam().angles) << printed_text();
  EXPECT_EQ(g_last_array_type, 1);
}

// After P come the centre, the count, the fill and whether to rotate; an empty count adds a
// question for the angle between items. After A the angle comes before the count, and a count of
// -90 is read as a fill of 90 degrees: 90 / 30 gives three copies.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolarArrayTest,
    ::testing::Values(
        PolarCase{"CountAndFullFill", {"P", "0,0", "6", "360", "Y"}, {60, 120, 180, 240, 300}},
        PolarCase{"CountAndHalfFill", {"P", "0,0", "6", "180", "Y"}, {36, 72, 108, 144, 180}},
        PolarCase{"EmptyFillIsAFullTurn", {"P", "0,0", "4", "", "Y"}, {90, 180, 270}},
        PolarCase{"NegativeFillRunsClockwise", {"P", "0,0", "3", "-90", "Y"}, {315, 270}},
        PolarCase{"FillAndAngleWithoutCount", {"P", "0,0", "", "90", "30", "Y"}, {30, 60, 90}},
        PolarCase{"AngleThenNegativeCountIsAFill", {"A", "0,0", "30", "-90", "N"}, {30, 60, 90}},
        PolarCase{"AngleThenZeroCountIsAFullCircle", {"A", "0,0", "90", "0", "N"}, {90, 180, 270}}),
    [](const ::testing::TestParamInfo<PolarCase>& info) { return std::string(info.param.name); });

TEST_F(ArrayCommandTest, PolarCopiesRotateOrOnlyMove) {
  // A line pointing away from the centre keeps pointing away when rotated ...
  g_selected = {line({10, 0, 0}, {12, 0, 0})};
  answers({"P", "0,0", "2", "180", "Y"});
  array_command();
  auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NEAR(all[1].first.x, -10.0, 1e-9);
  EXPECT_NEAR(all[1].second.x, -12.0, 1e-9);
  // ... and keeps its direction when only moved: its start goes where the turn takes it.
  g_selected = {walkIds()[0]};
  answers({"P", "0,0", "2", "180", "N"});
  array_command();
  all = lines();
  ASSERT_EQ(all.size(), 3u);
  // The start moves from 10 to -10, a shift of -20 that the whole line takes, so its end goes from
  // 12 to -8 and not to -12.
  EXPECT_NEAR(all[2].first.x, -10.0, 1e-9);
  EXPECT_NEAR(all[2].second.x, -8.0, 1e-9);
  EXPECT_NEAR(all[2].second.y, 0.0, 1e-9);
}

TEST_F(ArrayCommandTest, PolarWithOneItemIsRefusedAndTheLastTypeIsTheNextDefault) {
  g_selected = {line({10, 0, 0}, {11, 0, 0})};
  answers({"P", "0,0", "1", "", "90"});
  array_command();
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_NE(printed_text().find("The array makes no copies."), std::string::npos) << printed_text();
  // An empty type answer after a polar array is a polar array by count.
  answers({"", "0,0", "2", "180", "Y"});
  // With no type given, the remembered one decides which questions follow. Two items over 180
  // degrees have one gap, so the single copy lands at 180.
  array_command();
  EXPECT_EQ(copyAngles(), (std::vector<long>{180}));
}

}  // namespace
}  // namespace tracery
