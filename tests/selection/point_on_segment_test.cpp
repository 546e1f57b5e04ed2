// A zero-length vector (a picked pixel) against a segment: it crosses the segment when it lies
// within half a display unit of the segment's line, the half unit itself included.
#include "selection/pixel_segment_tests.h"

#include <gtest/gtest.h>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class PointOnSegmentTest : public TraceryTest {};

TEST_F(PointOnSegmentTest, PointCrossesWithinHalfAUnitOfTheLineAndNotBeyond) {
  const struct {
    const char* name;
    int32_t segment[4];
    int32_t px, py;
    int crosses;
  } cases[] = {
      {"on a diagonal", {0, 0, 10, 10}, 5, 5, 1},
      {"beside a diagonal", {0, 0, 10, 10}, 6, 5, 0},
      // A shallow segment is measured along y: its line passes y 0.5 at x 5.
      {"half a unit above a shallow line", {0, 0, 10, 1}, 5, 1, 1},
      {"half a unit below a shallow line", {0, 0, 10, 1}, 5, 0, 1},
      {"one and a half units off a shallow line", {0, 0, 10, 1}, 5, 2, 0},
      // A steep one along x: its line passes x 0.5 at y 5.
      {"half a unit right of a steep line", {0, 0, 1, 10}, 1, 5, 1},
      {"half a unit left of a steep line", {0, 0, 1, 10}, 0, 5, 1},
      {"one and a half units off a steep line", {0, 0, 1, 10}, 2, 5, 0},
      {"on the line but past the segment's end", {0, 0, 10, 10}, 11, 11, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_current_vector = {c.px, c.py, c.px, c.py};
    int32_t x = -1, y = -1;
    EXPECT_EQ(vector_crosses_segment(kSegmentFence, c.segment, &x, &y), c.crosses);
    if (c.crosses) {
      // The crossing point is the picked pixel.
      EXPECT_EQ(x, c.px);
      EXPECT_EQ(y, c.py);
    }
    // The window polygon's edge test classifies it the same way.
    EXPECT_EQ(classify_against_edge(kSegmentWindowPolygon, c.segment) == 2, c.crosses == 1);
  }
}

}  // namespace
}  // namespace tracery
