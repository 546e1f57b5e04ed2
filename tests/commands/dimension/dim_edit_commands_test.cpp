/*
 * Runs three helpers of the dimension editing commands over tables of cases: reading direction,
 * oblique angle check and the digit that ends a style name. The tests set up no drawing, so a case
 * depends on its arguments alone, and a failure prints its label, angle or name.
 */
#include "commands/dimension/dim_edit_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "commands/dimension/dim_edit_support.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(DimensionReadingDirection, FollowsTheFramePointsOfEachKind) {
  struct Case {
    const char* what;
    int type;
    Point3 points[4];
    double rotation;
    int expected;
  };
  // Types 0 and 1 are judged by the first two points, types 3 and 4 by the last two. Type 2
  // expects 1 although its first point lies to the right.
  const Case cases[] = {
      {"aligned, first point left", 1, {{1, 1, 0}, {9, 1, 0}, {}, {}}, 0.0, 1},
      {"aligned, first point right", 1, {{9, 1, 0}, {1, 1, 0}, {}, {}}, 0.0, 0},
      {"aligned, rising to the left", 1, {{9, 1, 0}, {1, 5, 0}, {}, {}}, 0.0, 0},
      {"aligned, steep upwards", 1, {{1, 1, 0}, {1.5, 9, 0}, {}, {}}, 0.0, 1},
      {"rotated horizontal, points the other way", 0, {{9, 1, 0}, {1, 1, 0}, {}, {}}, 0.0, 0},
      {"rotated vertical", 0, {{1, 1, 0}, {1, 9, 0}, {}, {}}, kPi / 2, 0},
      {"diameter, fourth point left", 3, {{}, {}, {9, 1, 0}, {1, 1, 0}}, 0.0, 1},
      {"radius, fourth point right", 4, {{}, {}, {1, 1, 0}, {9, 1, 0}}, 0.0, 0},
      {"angular", 2, {{9, 1, 0}, {1, 1, 0}, {}, {}}, 0.0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(dimension_reads_left_to_right(c.type, c.points, c.rotation), c.expected) << c.what;
}

TEST(ObliqueAngleCheck, RefusesAnglesAlongAQuarterTurnOfTheLine) {
  struct Case {
    double angle;
    double stored;
    int refused;
  };
  // Angles are stored within one turn: -kPi / 4 comes back as 7 * kPi / 4. An angle 1e-9 past a
  // quarter turn is refused and gives 0.0, while 1e-3 past it is kept.
  const Case cases[] = {
      {kPi / 3, kPi / 3, 0},         {kPi / 2 + 1e-9, 0.0, 1}, {kPi, 0.0, 1},
      {-kPi / 4, 7 * kPi / 4, 0},    {2 * kPi - 1e-8, 0.0, 1}, {kPi / 2 + 1e-3, kPi / 2 + 1e-3, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a flag left unwritten fails.
    int refused = -1;
    EXPECT_NEAR(checked_oblique_angle(c.angle, &refused), c.stored, 1e-12) << c.angle;
    EXPECT_EQ(refused, c.refused) << c.angle;
  }
}

TEST(StyleFamilyDigit, OnlyTheFamiliesOfDimensionKinds) {
  struct Case {
    const char* name;
    int digit;
  };
  const Case cases[] = {{"S$0", 0}, {"WALLS$7", 7}, {"S$2", 2}, {"S$1", -1}, {"S$5", -1}, {"$0", -1},
                        {"S0", -1}, {"S$", -1},    {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(style_family_digit(c.name), c.digit) << c.name;
}

}  // namespace
}  // namespace tracery
