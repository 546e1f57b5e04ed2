#include "commands/edit/offset_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "model/undo/undo_journal.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;
using testing::queued_answers;

constexpr double kTol = 1e-9;

PlanSegment seg(double sx, double sy, double ex, double ey, double bulge = 0.0) {
  PlanSegment s;
  s.sx = sx, s.sy = sy, s.ex = ex, s.ey = ey, s.bulge = bulge;
  return s;
}

// The corners of the outline: each segment's start, then the last end.
std::vector<std::pair<double, double>> corners(const std::vector<PlanSegment>& out) {
  std::vector<std::pair<double, double>> c;
  for (const PlanSegment& s : out) c.emplace_back(s.sx, s.sy);
  if (!out.empty()) c.emplace_back(out.back().ex, out.back().ey);
  return c;
}

void expect_corners(const std::vector<PlanSegment>& out, const std::vector<std::pair<double, double>>& want,
                    const char* what) {
  const auto got = corners(out);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << what << " corner " << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << what << " corner " << i;
  }
}

const std::vector<PlanSegment> kSquare = {seg(0, 0, 4, 0), seg(4, 0, 4, 3), seg(4, 3, 0, 3), seg(0, 3, 0, 0)};

TEST(OffsetOutline, ARectangleGetsSharpCornersEitherWay) {
  // Counter-clockwise: its outside is on the right.
  expect_corners(offset_plan_segments(kSquare, true, 0.5, 0, kTol),
                 {{-0.5, -0.5}, {4.5, -0.5}, {4.5, 3.5}, {-0.5, 3.5}, {-0.5, -0.5}}, "outward");
  expect_corners(offset_plan_segments(kSquare, true, 0.5, 1, kTol),
                 {{0.5, 0.5}, {3.5, 0.5}, {3.5, 2.5}, {0.5, 2.5}, {0.5, 0.5}}, "inward");
  // Inward past half the height the short sides turn round and go; nothing closed is left.
  const std::vector<PlanSegment> thin = offset_plan_segments(kSquare, true, 2.0, 1, kTol);
  EXPECT_LT(thin.size(), 3u);
  // An open run keeps its free ends where the shifted segments put them.
  const std::vector<PlanSegment> open = {seg(0, 0, 4, 0), seg(4, 0, 4, 3)};
  expect_corners(offset_plan_segments(open, false, 1.0, 1, kTol), {{0, 1}, {3, 1}, {3, 3}}, "open, inside the turn");
}

// A rounded corner: the arc about (4, 1) from (4, 0) to (5, 1), counter-clockwise.
const std::vector<PlanSegment> kRounded = {seg(0, 0, 4, 0), seg(4, 0, 5, 1, std::tan(std::atan(1.0) / 2.0)),
                                           seg(5, 1, 5, 5)};

TEST(OffsetOutline, ArcsGrowOrVanishAndTheirNeighboursJoin) {
  const std::vector<PlanSegment> out = offset_plan_segments(kRounded, false, 1.0, 0, kTol);
  expect_corners(out, {{0, -1}, {4, -1}, {6, 1}, {6, 5}}, "outside the turn the arc grows");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[1].bulge, std::tan(std::atan(1.0) / 2.0), 1e-12) << "the arc keeps its sweep";
  // Inside the turn by more than its radius the arc goes and the sides meet at a corner.
  const std::vector<PlanSegment> in = offset_plan_segments(kRounded, false, 1.5, 1, kTol);
  expect_corners(in, {{0, 1.5}, {3.5, 1.5}, {3.5, 5}}, "the arc gone");
  EXPECT_EQ(in[0].bulge, 0.0);
  EXPECT_EQ(in[1].bulge, 0.0);
  // A half-circle dip between two collinear sides: gone, the sides run on as one line.
  const std::vector<PlanSegment> dip = {seg(0, 0, 2, 0), seg(2, 0, 4, 0, 1.0), seg(4, 0, 6, 0)};
  expect_corners(offset_plan_segments(dip, false, 1.5, 1, kTol), {{0, 1.5}, {6, 1.5}}, "dip gone");
}

TEST(OffsetOutline, ArcsMeetOnThemselvesOrGetAConnection) {
  // Two half circles bowing upwards, end to end about (1, 0) and (3, 0).
  const std::vector<PlanSegment> waves = {seg(0, 0, 2, 0, -1.0), seg(2, 0, 4, 0, -1.0)};
  // Outward they grow to radius 1.5 and cross above the old corner, not below it.
  const std::vector<PlanSegment> out = offset_plan_segments(waves, false, 0.5, 1, kTol);
  expect_corners(out, {{-0.5, 0}, {2, std::sqrt(1.25)}, {4.5, 0}}, "outward");
  // Inward they shrink to radius 0.5 and part: their radial lines through the parted ends lie
  // on one line, so a half circle about the old cusp runs from one to the other, turning
  // against them.
  const std::vector<PlanSegment> in = offset_plan_segments(waves, false, 0.5, 0, kTol);
  expect_corners(in, {{0.5, 0}, {1.5, 0}, {2.5, 0}, {3.5, 0}}, "inward");
  ASSERT_EQ(in.size(), 3u);
  EXPECT_NEAR(in[0].bulge, -1.0, 1e-12);
  EXPECT_NEAR(in[1].bulge, 1.0, 1e-12);
  EXPECT_NEAR(in[2].bulge, -1.0, 1e-12);
}

TEST(OffsetOutline, TheSideOfAPointIsTakenAtTheNearestSegment) {
  struct Case {
    double x, y;
    int left;
    double distance;
  } cases[] = {{2, 1, 1, 1.0}, {2, -1, 0, 1.0}, {4.5, 1, 0, 0.5}, {2, 2.9, 1, 0.1}};
  for (const Case& c : cases) {
    double d = 0.0;
    EXPECT_EQ(plan_segments_side(kSquare, c.x, c.y, &d), c.left) << c.x << "," << c.y;
    EXPECT_NEAR(d, c.distance, 1e-12) << c.x << "," << c.y;
  }
  // Of the arc: inside its circle lies left of a counter-clockwise arc.
  double d = 0.0;
  EXPECT_EQ(plan_segments_side({kRounded[1]}, 4.5, 0.8, &d), 1);
  EXPECT_EQ(plan_segments_side({kRounded[1]}, 5.5, 0.0, &d), 0);
}

// 1 when two straight segments cross away from their ends.
bool cross(const PlanSegment& a, const PlanSegment& b) {
  const double d1x = a.ex - a.sx, d1y = a.ey - a.sy, d2x = b.ex - b.sx, d2y = b.ey - b.sy;
  const double den = d1x * d2y - d1y * d2x;
  if (den == 0.0) return false;
  const double t = ((b.sx - a.sx) * d2y - (b.sy - a.sy) * d2x) / den;
  const double u = ((b.sx - a.sx) * d1y - (b.sy - a.sy) * d1x) / den;
  return t > 1e-9 && t < 1 - 1e-9 && u > 1e-9 && u < 1 - 1e-9;
}

TEST(OffsetOutline, ALoopWhereTheCopyCrossesItselfGoes) {
  // A hook whose last segment comes down to half a unit above the first: shifted inside the
  // turn by 1, the last one crosses the first, and the part between them is a loop that goes.
  const std::vector<PlanSegment> hook = {seg(0, 0, 10, 0), seg(10, 0, 10, 3), seg(10, 3, 5, 3), seg(5, 3, 5, 0.5)};
  for (int all_pairs : {0, 1}) {
    g_offset_loop_all_pairs = all_pairs;
    const std::vector<PlanSegment> out = offset_plan_segments(hook, false, 1.0, 1, kTol);
    g_offset_loop_all_pairs = 0;
    expect_corners(out, {{0, 1}, {6, 1}, {6, 0.5}}, all_pairs ? "every pair" : "nearby");
    for (size_t i = 0; i < out.size(); ++i)
      for (size_t j = i + 2; j < out.size(); ++j) EXPECT_FALSE(cross(out[i], out[j])) << i << " " << j;
  }
}

// The loop pass searching near each segment finds what trying every later segment finds, on
// wavy outlines of 200 segments shifted inward far enough to cross themselves.
TEST(OffsetOutline, NearbySearchEqualsTheAllPairsSearch) {
  for (int waves : {5, 9, 17}) {
    std::vector<PlanSegment> outline;
    const int n = 200;
    auto corner = [&](int i, double* x, double* y) {
      const double a = 2.0 * 3.14159265358979323846 * i / n;
      const double r = 10.0 + 2.5 * std::sin(waves * a);
      *x = r * std::cos(a), *y = r * std::sin(a);
    };
    for (int i = 0; i < n; ++i) {
      PlanSegment s;
      corner(i, &s.sx, &s.sy);
      corner((i + 1) % n, &s.ex, &s.ey);
      outline.push_back(s);
    }
    g_offset_loop_all_pairs = 0;
    const std::vector<PlanSegment> near = offset_plan_segments(outline, true, 1.5, 1, kTol);
    g_offset_loop_all_pairs = 1;
    const std::vector<PlanSegment> all = offset_plan_segments(outline, true, 1.5, 1, kTol);
    g_offset_loop_all_pairs = 0;
    ASSERT_EQ(near.size(), all.size()) << waves;
    for (size_t i = 0; i < near.size(); ++i) {
      EXPECT_EQ(near[i].sx, all[i].sx) << waves << " " << i;
      EXPECT_EQ(near[i].sy, all[i].sy) << waves << " " << i;
    }
  }
}

class OffsetCommandTest : public DrawingTest {};

// Through is stored as -1; an empty answer keeps the setting but a stored 0 is asked again; undo
// takes the distance back.
TEST_F(OffsetCommandTest, TheDistanceSettingThroughAndUndo) {
  g_shift_distance = 0.0;
  queued_answers() = {"", "2.5", ""};
  offset_command();
  EXPECT_EQ(g_shift_distance, 2.5) << printed_text();
  EXPECT_NE(printed_text().find("Offset distance, or Through <0.0000>: "), std::string::npos) << printed_text();
  set_undo_journal_recording(1);
  queued_answers() = {"T", ""};
  printed_text().clear();
  record_undo_command(1, "OFFSET");
  offset_command();
  record_undo_command(0, nullptr);
  EXPECT_EQ(g_shift_distance, -1.0);
  EXPECT_NE(printed_text().find("<2.5000>"), std::string::npos) << printed_text();
  queued_answers() = {"", ""};
  printed_text().clear();
  offset_command();
  EXPECT_NE(printed_text().find("<Through>"), std::string::npos) << printed_text();
  EXPECT_EQ(g_shift_distance, -1.0) << "an empty answer keeps it";
  record_undo_command(1, "U");
  undo_one_command(87, nullptr);
  record_undo_command(0, nullptr);
  EXPECT_EQ(g_shift_distance, 2.5);
  set_undo_journal_recording(0);
  // A negative distance is refused and asked again.
  queued_answers() = {"-3", "4", ""};
  offset_command();
  EXPECT_EQ(g_shift_distance, 4.0);
}

}  // namespace
}  // namespace tracery
