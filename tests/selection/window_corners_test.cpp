// The box of two picked corners: a window when the second corner lies right of the first, a
// crossing otherwise (also straight above or below it), with its corners in ascending order.
#include "selection/selection_methods.h"

#include <gtest/gtest.h>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class WindowCornersTest : public TraceryTest {};

TEST_F(WindowCornersTest, DirectionOfTheSecondCornerChoosesWindowOrCrossing) {
  const struct {
    const char* name;
    int32_t x1, y1, x2, y2;
    int method;
    PixelRect box;
  } cases[] = {
      {"right and up", 10, 20, 50, 70, kMethodWindow, {10, 20, 50, 70}},
      {"right and down", 10, 70, 50, 20, kMethodWindow, {10, 20, 50, 70}},
      {"left and up", 50, 20, 10, 70, kMethodCrossing, {10, 20, 50, 70}},
      {"left and down", 50, 70, 10, 20, kMethodCrossing, {10, 20, 50, 70}},
      {"straight up", 30, 20, 30, 70, kMethodCrossing, {30, 20, 30, 70}},
      {"straight down", 30, 70, 30, 20, kMethodCrossing, {30, 20, 30, 70}},
      {"one pixel right", 30, 20, 31, 20, kMethodWindow, {30, 20, 31, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PixelRect box{-1, -1, -1, -1};
    EXPECT_EQ(order_window_corners(c.x1, c.y1, c.x2, c.y2, &box), c.method);
    EXPECT_EQ(box.x_min, c.box.x_min);
    EXPECT_EQ(box.y_min, c.box.y_min);
    EXPECT_EQ(box.x_max, c.box.x_max);
    EXPECT_EQ(box.y_max, c.box.y_max);
  }
}

}  // namespace
}  // namespace tracery
