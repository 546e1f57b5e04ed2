/*
 * Checks the corner arithmetic of fillets and chamfers on bare coordinates. A pair of lines is
 * first classified; find_corner_of_lines then finds the crossing and uses the picks to choose
 * which end of each line moves, and the fillet or chamfer step reads that result and shifts those
 * ends. The steps change the lines in place, so each calculation starts from a fresh Crossing.
 */
#include "commands/edit/fillet_chamfer_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

constexpr double kPi = 3.14159265358979323846;

TEST(CornerLines, PairsAreClassified) {
  struct Case {
    const char* name;
    Point3 a0, a1, b0, b1;
    // 7 is the code for lines that meet; 3, 5, 6 and 8 tell apart the pairs without a single
    // corner.
    int expected;
  } cases[] = {
      {"crossing", {0, 0, 0}, {4, 0, 0}, {2, -1, 0}, {2, 3, 0}, 7},
      {"sharing a start", {0, 0, 0}, {4, 0, 0}, {0, 0, 0}, {0, 3, 0}, 7},
      {"parallel", {0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 2, 0}, 3},
      {"on one line", {0, 0, 0}, {4, 0, 0}, {5, 0, 0}, {7, 0, 0}, 6},
      {"no length", {0, 0, 0}, {0, 0, 0}, {2, -1, 0}, {2, 3, 0}, 5},
      {"skew", {0, 0, 0}, {4, 0, 0}, {2, 1, 1}, {2, 3, 1}, 8},
  };
  for (const Case& c : cases) {
    Vector3 normal{};
    EXPECT_EQ(classify_line_pair(c.a0, c.a1, c.b0, c.b1, &normal), c.expected) << c.name;
  }
  Vector3 normal{};
  ASSERT_EQ(classify_line_pair({0, 0, 0}, {4, 0, 0}, {2, -1, 0}, {2, 3, 0}, &normal), 7);
  // Only the size is compared, as the normal may point up or down.
  EXPECT_NEAR(std::fabs(normal.z), 1.0, 1e-12) << "the plane of two lines in plan";
}

CornerLine line(double x0, double y0, double x1, double y1) {
  CornerLine l;
  l.x[0] = x0, l.y[0] = y0, l.x[1] = x1, l.y[1] = y1;
  return l;
}

// Two lines crossing at (2, 1): the horizontal picked right of the crossing, the vertical above.
struct Crossing {
  // End 0 is the left end of the horizontal and the lower end of the vertical; moving_end refers
  // to these indices.
  CornerLine lines[2] = {line(0, 1, 6, 1), line(2, 0, 2, 5)};
  Point3 picks[2] = {{4, 1, 0}, {2, 4, 0}};
  bool direct[2] = {true, true};
  Point3 corner{};
};

TEST(CornerLines, TheFilletArcTouchesBothKeptParts) {
  struct Case {
    double radius;
    // At a right angle the tangent points lie one radius from the corner (2, 1): radius 1 gives x
    // = 3 and y = 2, with the centre at (3, 2).
    double h_end, v_end;  // the moved ends: x on the horizontal, y on the vertical
  } cases[] = {{0.0, 2.0, 1.0}, {1.0, 3.0, 2.0}};
  for (const Case& c : cases) {
    Crossing k;
    ASSERT_EQ(find_corner_of_lines(k.lines, k.direct, k.picks, &k.corner), 0);
    EXPECT_NEAR(k.corner.x, 2.0, 1e-12);
    EXPECT_NEAR(k.corner.y, 1.0, 1e-12);
    EXPECT_EQ(k.lines[0].moving_end, 0) << "the picked right part stays";
    EXPECT_EQ(k.lines[1].moving_end, 0) << "the picked upper part stays";
    Point3 centre{};
    double start = 0, end = 0;
    ASSERT_EQ(compute_fillet_arc_of_lines(k.lines, k.corner, c.radius, 3, &centre, &start, &end), 0);
    EXPECT_NEAR(k.lines[0].x[0], c.h_end, 1e-12) << c.radius;
    EXPECT_NEAR(k.lines[1].y[0], c.v_end, 1e-12) << c.radius;
    EXPECT_NEAR(centre.x, 2.0 + c.radius, 1e-12);
    EXPECT_NEAR(centre.y, 1.0 + c.radius, 1e-12);
    // Seen from the centre, the vertical is touched on the left (pi) and the horizontal below
    // (1.5*pi). The angles hold for radius 0 too, where the arc has no size.
    EXPECT_NEAR(start, kPi, 1e-12);
    EXPECT_NEAR(end, 1.5 * kPi, 1e-12);
  }
  // A radius too large for the kept parts: refused while trimming, ignored without.
  for (int trim : {3, 0}) {
    Crossing k;
    ASSERT_EQ(find_corner_of_lines(k.lines, k.direct, k.picks, &k.corner), 0);
    Point3 centre{};
    double start = 0, end = 0;
    // Radius 5 needs 5 units on each line, but the kept parts, x 2 to 6 and y 1 to 5, are 4 long.
    // The trim code 3 refuses with 2, while 0 moves no ends and returns 0.
    EXPECT_EQ(compute_fillet_arc_of_lines(k.lines, k.corner, 5.0, trim, &centre, &start, &end), trim ? 2 : 0);
  }
  // Picked left of the crossing, the left part stays.
  Crossing k;
  k.picks[0] = {1, 1, 0};
  ASSERT_EQ(find_corner_of_lines(k.lines, k.direct, k.picks, &k.corner), 0);
  EXPECT_EQ(k.lines[0].moving_end, 1);
}

class CornerMessagesTest : public DrawingTest {};

TEST_F(CornerMessagesTest, ChamferByLengthAndAngle) {
  Crossing k;
  ASSERT_EQ(find_corner_of_lines(k.lines, k.direct, k.picks, &k.corner), 0);
  double d = 0.0;
  ASSERT_EQ(chamfer_second_distance(k.lines, 2.0, kPi / 6, &d), 1);
  // Sine rule: the corner has 90 degrees and the given angle 30, which leaves 60 for the third, so
  // d = 2 * 0.5 / 0.866, about 1.155.
  EXPECT_NEAR(d, 2.0 * std::sin(kPi / 6) / std::sin(kPi / 3), 1e-12);
  ASSERT_EQ(compute_chamfer_points_of_lines(k.lines, k.corner, 2.0, d, 3), 0);
  EXPECT_NEAR(k.lines[0].x[0], 4.0, 1e-12);
  EXPECT_NEAR(k.lines[1].y[0], 1.0 + d, 1e-12);
  // An angle that leaves no triangle is refused, said, nothing given.
  printed_text().clear();
  // A value no distance can have, to show that a refusal leaves the output alone.
  d = -1.0;
  // Two angles of 90 degrees leave 0 for the third, so the sides would never meet.
  EXPECT_EQ(chamfer_second_distance(k.lines, 2.0, kPi / 2, &d), 0);
  EXPECT_EQ(d, -1.0);
  EXPECT_NE(printed_text().find("That angle does not fit the corner."), std::string::npos) << printed_text();
  // Distances of 0 end both lines at the corner.
  Crossing z;
  // The ends in k have already been moved by the chamfer above, hence a second Crossing.
  ASSERT_EQ(find_corner_of_lines(z.lines, z.direct, z.picks, &z.corner), 0);
  ASSERT_EQ(compute_chamfer_points_of_lines(z.lines, z.corner, 0.0, 0.0, 3), 0);
  EXPECT_NEAR(z.lines[0].x[0], 2.0, 1e-12);
  EXPECT_NEAR(z.lines[1].y[0], 1.0, 1e-12);
}

}  // namespace
}  // namespace tracery
