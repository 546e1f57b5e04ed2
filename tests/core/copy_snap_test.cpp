// Copy-offset snapping: after the first copy, points snap to whole multiples of its offset from
// the base (never onto the base itself), angles and factors to multiples of the first; nothing
// snaps before a snap is set or after it is reset.
#include "core/copy_snap.h"

#include <gtest/gtest.h>

namespace tracery {
namespace {

TEST(CopySnap, PointsSnapToWholeMultiplesOfTheFirstOffset) {
  reset_copy_snap();
  Point3 p{7.3, 1.4, 0};
  EXPECT_EQ(snap_point_to_copy_offset(&p), 0) << "no snap set yet";
  EXPECT_EQ(p.x, 7.3);
  set_copy_offset_snap(Point3{3, 1, 0}, Point3{5, 1, 0});
  struct Case {
    Point3 in;
    double x, y;
  } cases[] = {
      {{7.3, 1.4, 0}, 7, 1},  // two offsets along
      {{8.8, 0.7, 0}, 9, 1},  // three
      {{3.2, 5, 0}, 5, 1},    // next to the base: at least one offset away
      {{0.1, 1, 0}, 1, 1},    // backwards
  };
  for (const Case& c : cases) {
    Point3 q = c.in;
    EXPECT_EQ(snap_point_to_copy_offset(&q), 1);
    EXPECT_NEAR(q.x, c.x, 1e-12) << c.in.x;
    EXPECT_NEAR(q.y, c.y, 1e-12) << c.in.x;
  }
  reset_copy_snap();
  Point3 q{7.3, 1.4, 0};
  EXPECT_EQ(snap_point_to_copy_offset(&q), 0);
  // A copy on its base sets no spacing.
  set_copy_offset_snap(Point3{1, 1, 0}, Point3{1, 1, 0});
  EXPECT_EQ(snap_point_to_copy_offset(&q), 0);
}

TEST(CopySnap, AnglesAndFactorsSnapToMultiplesOfTheFirst) {
  reset_copy_snap();
  double a = 1.0, f = 2.6;
  EXPECT_EQ(snap_angle_to_copy(&a), 0);
  EXPECT_EQ(snap_factor_to_copy(&f), 0);
  set_copy_angle_snap(Point3{}, 0.5);
  set_copy_scale_snap(Point3{}, 1.5);
  struct Case {
    double angle, snapped_angle, factor, snapped_factor;
  } cases[] = {{1.1, 1.0, 2.6, 3.0}, {0.1, 0.5, 0.2, 1.5}, {-0.6, -0.5, 4.6, 4.5}};
  for (const Case& c : cases) {
    double angle = c.angle, factor = c.factor;
    EXPECT_EQ(snap_angle_to_copy(&angle), 1);
    EXPECT_EQ(snap_factor_to_copy(&factor), 1);
    EXPECT_NEAR(angle, c.snapped_angle, 1e-12) << c.angle;
    EXPECT_NEAR(factor, c.snapped_factor, 1e-12) << c.factor;
  }
}

}  // namespace
}  // namespace tracery
