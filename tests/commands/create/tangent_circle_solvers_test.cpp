/*
 * Files picked points, lines and circles as if a user had picked them, runs the circle solvers on
 * them and compares the centre and radius with known answers. The picks add up in the global
 * g_circle_work, so a run has a fixed order: reset the work, file the picks, set the radius if one
 * is given, then solve. The three-pick solver leaves its circle in g_circle_work, while the
 * two-pick and the tangent-tangent-radius solvers leave theirs in g_entity_centre and
 * g_entity_radius. One test calls the quadric solver directly with plain arrays, and the last one
 * follows the elevation that loaded picks set.
 */
#include "commands/create/tangent_circle_solvers.h"

#include <cmath>
#include <string>
#include <vector>

#include "commands/create/circle_picks.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::circle_pick;
using testing::file_picks;
using testing::line_pick;
using testing::point_pick;
using testing::TraceryTest;

// The output sink receives nothing but the text, so the buffer it appends to has to live at
// namespace scope.
std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

class TangentCircleSolverTest : public TraceryTest {
 protected:
  // The buffer is emptied before the sink is installed, so a test starts with none of the text of
  // an earlier one.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_printed.clear();
    set_output_sink(capture_output);
  }
  // The sink comes out before the base class tears down, so nothing printed from then on reaches
  // g_printed.
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
};

// Serves both the three-pick and the two-pick tables. A line pick lists its two ends and then the
// picked spot, a circle pick its centre, radius and picked spot; the spot decides which of several
// tangent circles is wanted. The zeros in unsolved cases are fillers and are not compared.
struct SolverCase {
  const char* what;
  std::vector<CirclePick> picks;
  int result;
  double x, y, r;  // expected circle when solved
};

// The result code comes first, because without a solved circle there are no figures to compare. A
// failed ASSERT leaves just this function, so the caller's loop still runs the remaining cases.
void expect_solved(const SolverCase& c, int got, double x, double y, double r) {
  ASSERT_EQ(got, c.result) << c.what;
  if (c.result != kCircleSolved) return;
  // Circles that touch at a double root are found to about the square root of the precision.
  EXPECT_NEAR(x, c.x, 1e-6) << c.what;
  EXPECT_NEAR(y, c.y, 1e-6) << c.what;
  EXPECT_NEAR(r, c.r, 1e-6) << c.what;
}

TEST_F(TangentCircleSolverTest, ThreePickCirclesOfBothDispatchTables) {
  // The centre (3, 1.6) is 3.4 from all three circle centres, as 9 + 2.56 = 3.4 squared. With
  // radii of 1, the circle touching them from outside has radius 3.4 - 1 = 2.4 and the enclosing
  // one 3.4 + 1 = 4.4. The picks at plus or minus (k, s) lie on the side where each of them
  // touches.
  const double k = 3.0 / 3.4, s = 1.6 / 3.4;  // unit vector from the origin to (3, 1.6)
  // Some answers retraced: the 3-4-5 triangle has area 6 and half perimeter 6, so its inscribed
  // radius is 6 / 6 = 1 and the escribed one 6 / (6 - 5) = 6. For circle, point and centre line,
  // 16 + y^2 = (y + 1)^2 gives y = 7.5 and radius 8.5. For two circles and a centre line, radius 3
  // fits both: 4 = 3 + 1 outside the left circle, 2 = 3 - 1 around the right one.
  const SolverCase cases[] = {
      {"three points", {point_pick(0, 0), point_pick(2, 0), point_pick(0, 2)}, kCircleSolved, 1, 1, std::sqrt(2.0)},
      {"three points on one line", {point_pick(0, 0), point_pick(1, 1), point_pick(3, 3)}, kCircleNone, 0, 0, 0},
      // Triangle (0,0) (4,0) (0,3): picks near the sides give the inscribed circle, picks where
      // the escribed circle beyond the long side touches give that one.
      {"three lines, inscribed",
       {line_pick(0, 0, 4, 0, 2, 0.01), line_pick(0, 0, 0, 3, 0.01, 1.5), line_pick(4, 0, 0, 3, 2, 1.5)},
       kCircleSolved, 1, 1, 1},
      {"three lines, escribed",
       {line_pick(0, 0, 4, 0, 6, 0), line_pick(0, 0, 0, 3, 0, 6), line_pick(4, 0, 0, 3, 2.4, 1.2)},
       kCircleSolved, 6, 6, 6},
      {"three lines, two of them parallel",
       {line_pick(0, 0, 4, 0, 1, 0), line_pick(0, 2, 4, 2, 1, 2), line_pick(0, 0, 0, 3, 0, 1)},
       kCircleSolved, 1, 1, 1},
      {"three parallel lines",
       {line_pick(0, 0, 4, 0, 1, 0), line_pick(0, 2, 4, 2, 1, 2), line_pick(0, 5, 4, 5, 1, 5)},
       kCircleNone, 0, 0, 0},
      {"point between two parallel lines",
       {line_pick(0, 0, 4, 0, 1, 0), line_pick(0, 2, 4, 2, 1, 2), point_pick(0, 1)},
       kCircleSolved, 1, 1, 1},
      {"two points and a tangent line", {line_pick(-5, 0, 5, 0, 0, 0), point_pick(-2, 2), point_pick(2, 2)},
       kCircleSolved, 0, 2, 2},
      {"three external circles, touched from outside",
       {circle_pick(0, 0, 1, k, s), circle_pick(6, 0, 1, 6 - k, s), circle_pick(3, 5, 1, 3, 4)},
       kCircleSolved, 3, 1.6, 2.4},
      {"three external circles, enclosed",
       {circle_pick(0, 0, 1, -k, -s), circle_pick(6, 0, 1, 6 + k, -s), circle_pick(3, 5, 1, 3, 6)},
       kCircleSolved, 3, 1.6, 4.4},
      // Circles of radius 1 at (+-3, 1) resting on y = 0: the circle on the line between them.
      {"two circles and a line",
       {line_pick(-9, 0, 9, 0, 0, 0), circle_pick(-3, 1, 1, -2.077, 1.385), circle_pick(3, 1, 1, 2.077, 1.385)},
       kCircleSolved, 0, 2.25, 2.25},
      {"a circle and two points, one of them on the circle",
       {circle_pick(0, 0, 1, 1, 0), point_pick(1, 0), point_pick(3, 0)},
       kCircleSolved, 2, 0, 1},
      // Table A: one line the centre lies on.
      {"two points and a centre line",
       {point_pick(0, 0), point_pick(4, 0), line_pick(-5, -5, 5, 5, 1, 1, kSnapResultPerpendicular)},
       kCircleSolved, 2, 2, std::sqrt(8.0)},
      {"tangent line, point and centre line",
       {line_pick(-5, 0, 5, 0, 0, 0), point_pick(0, 2), line_pick(0, -5, 0, 5, 0, 1, kSnapResultPerpendicular)},
       kCircleSolved, 0, 1, 1},
      {"two tangent lines and a centre line",
       {line_pick(-5, 0, 5, 0, 2, 0), line_pick(0, -5, 0, 5, 0, 2), line_pick(0, 4, 4, 0, 2, 2, kSnapResultPerpendicular)},
       kCircleSolved, 2, 2, 2},
      {"two tangent lines and a parallel centre line",
       {line_pick(-5, 0, 5, 0, 2, 0), line_pick(-5, 3, 5, 3, 2, 3), line_pick(0, 4, 4, 4, 2, 4, kSnapResultPerpendicular)},
       kCircleNone, 0, 0, 0},
      // The circle encloses the picked one: the pick near its lower side decides between the two.
      {"circle, point and centre line",
       {circle_pick(0, 0, 1, 0.1, -0.9), point_pick(4, 0), line_pick(0, -5, 0, 5, 0, 0, kSnapResultPerpendicular)},
       kCircleSolved, 0, 7.5, 8.5},
      {"two circles and a centre line",
       {circle_pick(-4, 0, 1, -3, 0), circle_pick(2, 0, 1, 3, 0), line_pick(0, -5, 0, 5, 0, 3, kSnapResultPerpendicular)},
       kCircleSolved, 0, 0, 3},
      // Mirror-image circles about the centre line leave a family of circles: no single answer.
      {"two mirror-image circles and their centre line",
       {circle_pick(-4, 0, 1, -3, 0), circle_pick(4, 0, 1, 3, 0), line_pick(0, -5, 0, 5, 0, 3, kSnapResultPerpendicular)},
       kCircleNone, 0, 0, 0},
  };
  for (const SolverCase& c : cases) {
    // Without the reset, the picks of the previous case would still be counted and the solver
    // would see more than three.
    g_circle_work = CircleWork{};
    for (const CirclePick& p : c.picks) file_picks({p});
    const int got = solve_three_pick_circle();
    expect_solved(c, got, g_circle_work.centre.x, g_circle_work.centre.y, g_circle_work.radius);
  }
}

// No fixed circle is expected here; the three conditions are measured on whatever circle the
// solver picks.
TEST_F(TangentCircleSolverTest, CircleTangentLinePointHasTheExpectedCircle) {
  // Circle (0,4) radius 1, line y = 0, point (2,1): the circle (x, y, r) with y = r touches the
  // line; through (2, 1); touching the circle from outside: the solver's answer satisfies all.
  g_circle_work = CircleWork{};
  file_picks({circle_pick(0, 4, 1, 0.5, 3), line_pick(-5, 0, 5, 0, 1, 0), point_pick(2, 1)});
  ASSERT_EQ(solve_three_pick_circle(), kCircleSolved);
  const CircleWork& w = g_circle_work;
  // The distance from the centre to y = 0 is |y|, so this holds on either side of the line.
  EXPECT_NEAR(std::fabs(w.centre.y), w.radius, 1e-9);
  EXPECT_NEAR(std::hypot(w.centre.x - 2, w.centre.y - 1), w.radius, 1e-9);
  const double d = std::hypot(w.centre.x, w.centre.y - 4);
  // Centres radius + 1 apart mean touching from outside, |radius - 1| apart means one circle lies
  // inside the other; either is accepted.
  EXPECT_TRUE(std::fabs(d - (w.radius + 1)) < 1e-9 || std::fabs(d - std::fabs(w.radius - 1)) < 1e-9) << d;
}

// The counts are set by hand, with no picks behind them: first four objects, then five, where the
// solver works on three.
TEST_F(TangentCircleSolverTest, PicksThatCannotBeFiledTogetherAreAFatalError) {
  g_circle_work = CircleWork{};
  g_circle_work.tangent_line_count = 3;
  g_circle_work.tangent_circle_count = 1;
  EXPECT_THROW(solve_three_pick_circle(), testing::FatalErrorThrown);
  g_circle_work = CircleWork{};
  g_circle_work.perpendicular_line_count = 1;
  g_circle_work.tangent_line_count = 1;
  g_circle_work.tangent_circle_count = 1;
  g_circle_work.point_count = 1;  // index 4 is valid; make it 5
  g_circle_work.tangent_line_count = 2;
  EXPECT_THROW(solve_three_pick_circle(), testing::FatalErrorThrown);
  takeReports();
}

TEST_F(TangentCircleSolverTest, GaussJordanReductionAndTheQuadratic) {
  // Each solution is x, y, r. The array is shared by all blocks and keeps old roots, so the
  // returned count is asserted before any entry is read.
  double solutions[2][3];
  // x = 0 and r = 1 on x^2 + y^2 - r^2 - 1 = 0: y = -sqrt 2, then +sqrt 2 (B = 0 counts positive).
  {
    // The four numbers are the x, y, r and constant terms that join x^2 + y^2 - r^2. Each row
    // below is a plane in the same order, so {0, 0, 1, -1} reads r - 1 = 0.
    const double quadric[4] = {0, 0, 0, -1};
    const double rows[2][4] = {{1, 0, 0, 0}, {0, 0, 1, -1}};
    ASSERT_EQ(solve_quadric_with_two_planes(quadric, rows, solutions), 2);
    EXPECT_NEAR(solutions[0][1], -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(solutions[1][1], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(solutions[0][2], 1.0, 1e-12);
  }
  // The rows exchanged and scaled give the same circle.
  {
    const double quadric[4] = {0, 0, 0, -1};
    // The first row has no x term, so a reduction that took its pivot there without exchanging
    // rows would divide by zero.
    const double rows[2][4] = {{0, 0, 3, -3}, {2, 0, 0, 0}};
    ASSERT_EQ(solve_quadric_with_two_planes(quadric, rows, solutions), 2);
    EXPECT_NEAR(solutions[0][1], -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(solutions[0][0], 0.0, 1e-12);
  }
  // Singular systems: a repeated row, a row of zeros.
  {
    const double quadric[4] = {0, 0, 0, -1};
    // The second row is twice the first, which leaves one plane and a whole curve of solutions.
    const double repeated[2][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}};
    EXPECT_EQ(solve_quadric_with_two_planes(quadric, repeated, solutions), 0);
    // The last row reads 5 = 0, which no circle can satisfy.
    const double zero[2][4] = {{1, 0, 0, 0}, {0, 0, 0, 5}};
    EXPECT_EQ(solve_quadric_with_two_planes(quadric, zero, solutions), 0);
  }
  // No real root: x = 5, r = 0 on x^2 + y^2 - r^2 + 1 = 0.
  {
    const double quadric[4] = {0, 0, 0, 1};
    // Put into the quadric this gives 25 + y^2 + 1 = 0, so y^2 would have to be -26.
    const double rows[2][4] = {{1, 0, 0, -5}, {0, 0, 1, 0}};
    EXPECT_EQ(solve_quadric_with_two_planes(quadric, rows, solutions), 0);
  }
  // A vanishing square term leaves the linear root: x = r (so x^2 - r^2 = 0), y = 0.
  {
    const double quadric[4] = {-2, 0, 0, 3};  // -2x + 3 = 0
    const double rows[2][4] = {{1, 0, -1, 0}, {0, 1, 0, 0}};
    ASSERT_EQ(solve_quadric_with_two_planes(quadric, rows, solutions), 1);
    EXPECT_NEAR(solutions[0][0], 1.5, 1e-12);
    EXPECT_NEAR(solutions[0][2], 1.5, 1e-12);
  }
}

TEST_F(TangentCircleSolverTest, TwoPickDiameterCircles) {
  // The diameter runs to a point on the object, not to the picked spot: the line picked at x = 4
  // is met at the foot (0,0), giving centre (0, 1.5). On a circle the pick chooses the side: from
  // (0,5) to the near side (0,1) gives radius 2, to the far side (0,-1) radius 3.
  const SolverCase cases[] = {
      {"two points", {point_pick(0, 0), point_pick(4, 0)}, kCircleSolved, 2, 0, 2},
      {"two coinciding points", {point_pick(1, 1), point_pick(1, 1)}, kCircleNone, 0, 0, 0},
      {"point and line", {point_pick(0, 3), line_pick(-5, 0, 5, 0, 4, 0)}, kCircleSolved, 0, 1.5, 1.5},
      {"point and circle, near side", {point_pick(0, 5), circle_pick(0, 0, 1, 0.1, 0.9)}, kCircleSolved, 0, 3, 2},
      {"point and circle, far side", {point_pick(0, 5), circle_pick(0, 0, 1, 0.1, -0.9)}, kCircleSolved, 0, 2, 3},
      {"line and circle", {line_pick(-5, 0, 5, 0, 3, 0), circle_pick(0, 5, 1, 0, 4.1)}, kCircleSolved, 0, 2, 2},
      {"two circles, inner sides", {circle_pick(0, 0, 1, 1, 0.1), circle_pick(10, 0, 1, 9, 0.1)}, kCircleSolved, 5, 0, 4},
      {"two circles, outer sides", {circle_pick(0, 0, 1, -1, 0.1), circle_pick(10, 0, 1, 11, 0.1)}, kCircleSolved, 5, 0, 6},
      {"two lines", {line_pick(-5, 0, 5, 0, 1, 0), line_pick(-5, 3, 5, 3, 1, 3)}, kCircleReported, 0, 0, 0},
  };
  for (const SolverCase& c : cases) {
    g_circle_work = CircleWork{};
    // The text and the entity circle are cleared as well, so neither a message nor a circle from
    // an earlier case can pass for this one's.
    g_printed.clear();
    g_entity_centre = {};
    g_entity_radius = 0.0;
    for (const CirclePick& p : c.picks) file_picks({p});
    const int got = solve_two_pick_circle();
    expect_solved(c, got, g_entity_centre.x, g_entity_centre.y, g_entity_radius);
    // Checked both ways: the message must appear for the two lines and must stay away in every
    // other case, including the coinciding points that simply give no circle.
    EXPECT_EQ(g_printed.find("A diameter cannot run between two lines.") != std::string::npos,
              c.result == kCircleReported)
        << c.what << ": " << g_printed;
  }
}

TEST_F(TangentCircleSolverTest, TangentTangentRadiusCandidates) {
  // The radius is an input here, so the table has its own type. With radius 2 outside two unit
  // circles 4 apart, the centre is 3 from both, at y = +-sqrt(9 - 4), and the picks at y = 0.9
  // choose the upper one. Unit circles 10 apart leave a gap of 8, which radius 1 cannot bridge.
  struct Case {
    const char* what;
    std::vector<CirclePick> picks;
    double radius;
    int result;
    double x, y;
  } cases[] = {
      {"two lines, near the corner", {line_pick(-5, 0, 5, 0, 1, 0), line_pick(0, -5, 0, 5, 0, 1)}, 1, kCircleSolved, 1, 1},
      {"two lines, other quadrant", {line_pick(-5, 0, 5, 0, -1, 0), line_pick(0, -5, 0, 5, 0, -1)}, 1, kCircleSolved, -1, -1},
      {"two parallel lines", {line_pick(-5, 0, 5, 0, 1, 0), line_pick(-5, 2, 5, 2, 1, 2)}, 1, kCircleNone, 0, 0},
      {"two circles from outside", {circle_pick(0, 0, 1, 0.5, 0.9), circle_pick(4, 0, 1, 3.5, 0.9)}, 2,
       kCircleSolved, 2, std::sqrt(5.0)},
      {"two circles, radius too small", {circle_pick(0, 0, 1, 1, 0), circle_pick(10, 0, 1, 9, 0)}, 1, kCircleNone, 0, 0},
      {"two circles enclosed", {circle_pick(0, 0, 1, -1, 0), circle_pick(4, 0, 1, 5, 0)}, 3, kCircleSolved, 2, 0},
      {"line and circle", {line_pick(-5, 0, 5, 0, 0, 0), circle_pick(0, 3, 1, 0, 2)}, 1, kCircleSolved, 0, 1},
      {"line and circle, beside", {line_pick(-5, 0, 5, 0, 3, 0), circle_pick(0, 1, 1, 1, 1)}, 1, kCircleSolved, 2, 1},
  };
  for (const Case& c : cases) {
    g_circle_work = CircleWork{};
    g_entity_centre = {};
    for (const CirclePick& p : c.picks) file_picks({p});
    // Set after the reset, which would otherwise wipe it, and before solving, which reads it.
    g_circle_work.radius = c.radius;
    const int got = solve_tangent_tangent_radius();
    ASSERT_EQ(got, c.result) << c.what;
    if (got != kCircleSolved) continue;
    EXPECT_NEAR(g_entity_centre.x, c.x, 1e-9) << c.what;
    EXPECT_NEAR(g_entity_centre.y, c.y, 1e-9) << c.what;
    // The given radius is passed on rather than computed, so it is compared exactly.
    EXPECT_EQ(g_entity_radius, c.radius) << c.what;
  }
}

TEST_F(TangentCircleSolverTest, PickedObjectsSetTheCircleElevation) {
  // A line at one z gives that z; a line whose ends differ, or a second object at another z,
  // gives the current elevation.
  g_circle_work = CircleWork{};
  // z_state 1 means that the objects loaded so far share one z, and 2 that they do not; z then
  // falls back to the current elevation, 0 here.
  CirclePick line = line_pick(0, 0, 1, 0, 0, 0);
  line.snap.geometry_a.z = line.snap.geometry_b.z = 5.0;
  load_picked_line(line);
  EXPECT_EQ(g_circle_work.z_state, 1);
  EXPECT_EQ(g_circle_work.z, 5.0);
  CirclePick circle = circle_pick(0, 0, 1, 1, 0);
  circle.snap.geometry_a.z = 5.0;
  load_picked_circle(circle);
  EXPECT_EQ(g_circle_work.z_state, 1);
  EXPECT_EQ(g_circle_work.z, 5.0);
  // The circle now lies at 2 against the 5 already held, which ends the agreement.
  circle.snap.geometry_a.z = 2.0;
  load_picked_circle(circle);
  EXPECT_EQ(g_circle_work.z_state, 2);
  EXPECT_EQ(g_circle_work.z, 0.0);

  // The state is already 2 from the circle above, so without a reset the slanted line would prove
  // nothing.
  g_circle_work = CircleWork{};
  CirclePick slanted = line_pick(0, 0, 1, 0, 0, 0);
  slanted.snap.geometry_b.z = 1.0;
  EXPECT_EQ(line_pick_is_flat(slanted), 0);
  // Flat means equal z at both ends, not z = 0: this line lies at 5.
  EXPECT_EQ(line_pick_is_flat(line), 1);
  load_picked_line(slanted);
  EXPECT_EQ(g_circle_work.z_state, 2);
}

}  // namespace
}  // namespace tracery
