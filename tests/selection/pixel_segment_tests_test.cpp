#include "selection/pixel_segment_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class PixelSegmentTest : public TraceryTest {};

TEST_F(PixelSegmentTest, ClippingKeepsThePartInsideTheRectangle) {
  struct Case {
    PixelVector in;
    int result;
    PixelVector out;
  } cases[] = {
      {{2, 2, 8, 8}, 1, {2, 2, 8, 8}},          // wholly inside: unchanged
      {{-5, 5, -1, 7}, 0, {-5, 5, -1, 7}},      // wholly left: unchanged, refused
      {{5, 5, 15, 5}, 1, {5, 5, 10, 5}},        // one end right of the rectangle: cut at x-max
      {{5, -10, 5, 20}, 1, {5, 0, 5, 10}},      // through both horizontal edges
      {{-10, -10, 20, 20}, 1, {0, 0, 10, 10}},  // diagonal through two corners
      {{-10, 0, 0, -10}, 0, {-10, 0, 0, -10}},  // passes outside the lower-left corner
      {{-2, 5, 12, 5}, 1, {0, 5, 10, 5}},       // both ends outside, crossing
      {{10, 10, 30, 30}, 1, {10, 10, 10, 10}},  // touches the corner only
  };
  for (const Case& c : cases) {
    set_clip_rectangle(0, 0, 10, 10);
    g_current_vector = c.in;
    EXPECT_EQ(clip_current_vector(), c.result) << c.in.x1 << "," << c.in.y1 << " " << c.in.x2 << "," << c.in.y2;
    const PixelVector& v = g_current_vector;
    // The clipped ends may come back in either order.
    const bool same = v.x1 == c.out.x1 && v.y1 == c.out.y1 && v.x2 == c.out.x2 && v.y2 == c.out.y2;
    const bool swapped = v.x1 == c.out.x2 && v.y1 == c.out.y2 && v.x2 == c.out.x1 && v.y2 == c.out.y1;
    EXPECT_TRUE(same || swapped) << v.x1 << "," << v.y1 << " " << v.x2 << "," << v.y2;
  }
}

TEST_F(PixelSegmentTest, CrossingCountsTouchingAtEndPointsAndGivesThePoint) {
  struct Case {
    PixelVector v;
    int32_t segment[4];
    int result;
    int32_t x, y;
  } cases[] = {
      {{0, 0, 10, 10}, {0, 10, 10, 0}, 1, 5, 5},   // a plain crossing
      {{0, 0, 10, 0}, {10, 0, 10, 10}, 1, 10, 0},  // the vector's end touches the segment's end
      {{0, 0, 10, 0}, {5, 0, 5, 10}, 1, 5, 0},     // the segment's end touches the vector
      {{0, 0, 10, 0}, {0, 1, 10, 1}, 0, -1, -1},   // parallel, apart
      {{0, 0, 10, 0}, {11, -5, 11, 5}, 0, -1, -1}, // boxes apart
      {{0, 0, 4, 4}, {5, 0, 9, 4}, 0, -1, -1},     // parallel diagonals whose boxes overlap
      {{0, 0, 10, 0}, {2, 0, 8, 0}, 1, 0, 0},      // collinear overlap: parallel lines give (0, 0)
      {{5, 5, 5, 5}, {0, 0, 10, 10}, 1, 5, 5},     // a point on the segment
      {{5, 7, 5, 7}, {0, 0, 10, 10}, 0, -1, -1},   // a point beside it
  };
  for (const Case& c : cases) {
    g_current_vector = c.v;
    int32_t x = -1, y = -1;
    EXPECT_EQ(vector_crosses_segment(kSegmentFence, c.segment, &x, &y), c.result) << c.segment[0] << "," << c.segment[1];
    if (c.result) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

TEST_F(PixelSegmentTest, UpwardRayCountsASharedVertexOnce) {
  struct Case {
    int32_t px, py;
    int32_t edge[4];
    int result;
  } cases[] = {
      {5, 0, {0, 10, 10, 10}, 1},   // edge wholly above
      {5, 20, {0, 10, 10, 10}, 0},  // edge wholly below
      {5, 0, {6, 10, 9, 10}, 0},    // edge wholly right
      {5, 5, {0, 0, 10, 10}, 0},    // the point lies on the edge: not above
      {5, 4, {0, 0, 10, 10}, 1},    // the edge passes above at x = 5
      {5, 6, {0, 0, 10, 10}, 0},    // and below here
      {5, 0, {5, 10, 0, 10}, 1},    // x at an end, end above, other end left: counted
      {5, 0, {5, 10, 10, 10}, 0},   // x at an end, other end right: not counted
      {5, 0, {5, 2, 5, 10}, 0},     // vertical edge
      {5, 10, {5, 10, 0, 20}, 0},   // the point is the edge's end
  };
  for (const Case& c : cases) {
    g_current_vector = {c.px, c.py, c.px, c.py};
    EXPECT_EQ(ray_crosses_edge(c.edge), c.result) << c.px << "," << c.py << " edge " << c.edge[0] << "," << c.edge[1]
                                                  << " " << c.edge[2] << "," << c.edge[3];
  }
  // A point straight below the vertex shared by two edges of a triangle is inside once: the
  // vertex is counted for one of the two edges only.
  const int32_t left[4] = {0, 0, 5, 10}, right[4] = {5, 10, 10, 0}, base[4] = {10, 0, 0, 0};
  g_current_vector = {5, 5, 5, 5};
  EXPECT_EQ(ray_crosses_edge(left) + ray_crosses_edge(right) + ray_crosses_edge(base), 1);
  // A point at a polygon vertex does not count that vertex.
  g_current_vector = {5, 10, 5, 10};
  EXPECT_EQ(ray_crosses_edge(left) + ray_crosses_edge(right), 0);
}

TEST_F(PixelSegmentTest, ClassifyTellsCrossingFromRayAndNothing) {
  const int32_t edge[4] = {0, 10, 10, 10};
  g_current_vector = {5, 5, 5, 15};
  EXPECT_EQ(classify_against_edge(kSegmentWindowPolygon, edge), 2);
  g_current_vector = {5, 5, 6, 6};
  EXPECT_EQ(classify_against_edge(kSegmentCrossingPolygon, edge), 1);
  g_current_vector = {5, 15, 6, 16};
  EXPECT_EQ(classify_against_edge(kSegmentCrossingPolygon, edge), 0);
}

// Vectors whose ends were held at the 32-bit extremes (points far outside the view) are tested
// without overflow and with the answers that the same geometry gives at small coordinates.
TEST_F(PixelSegmentTest, VectorsAtTheIntegerExtremesAreTestedExactly) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct ClipCase {
    PixelVector in;
    int result;
  } clips[] = {
      {{kMin, kMin, kMax, kMax}, 1},  // the diagonal through the whole range meets the box
      {{kMin, 5, kMax, 5}, 1},        // a horizontal line across it
      {{kMin, kMax, kMax, kMin}, 0},  // the other diagonal, x + y = -1, passes beside (0, 0)
      {{kMin, kMax, kMin, kMin}, 0},  // far left, top to bottom
      {{kMin, 20, kMax, 21}, 0},      // a nearly level line above the box
  };
  for (const ClipCase& c : clips) {
    set_clip_rectangle(0, 0, 10, 10);
    g_current_vector = c.in;
    EXPECT_EQ(clip_current_vector(), c.result) << c.in.x1 << "," << c.in.y1 << " " << c.in.x2 << "," << c.in.y2;
    if (c.result) {
      const PixelVector& v = g_current_vector;
      for (int32_t coordinate : {v.x1, v.y1, v.x2, v.y2}) {
        EXPECT_GE(coordinate, 0);
        EXPECT_LE(coordinate, 10);
      }
    }
  }
  set_clip_rectangle(0, 0, 10, 10);
  g_current_vector = {kMin, 5, kMax, 5};
  ASSERT_EQ(clip_current_vector(), 1);
  EXPECT_EQ(std::min(g_current_vector.x1, g_current_vector.x2), 0);
  EXPECT_EQ(std::max(g_current_vector.x1, g_current_vector.x2), 10);
  EXPECT_EQ(g_current_vector.y1, 5);

  struct CrossCase {
    PixelVector v;
    int32_t segment[4];
    int result;
  } crossings[] = {
      {{kMin, kMin, kMax, kMax}, {kMin, kMax, kMax, kMin}, 1},  // the two diagonals of the range
      {{kMin, kMin, kMax, kMax}, {kMin, kMin + 2, kMax - 2, kMax}, 0},  // a parallel just beside
      {{kMin, 0, kMax, 0}, {0, kMin, 0, kMax}, 1},              // the two axes
      {{5, 5, 5, 5}, {kMin, kMin, kMax, kMax}, 1},              // a point on the long diagonal
      {{5, 9, 5, 9}, {kMin, kMin, kMax, kMax}, 0},              // a point beside it
  };
  for (const CrossCase& c : crossings) {
    g_current_vector = c.v;
    EXPECT_EQ(vector_crosses_segment(kSegmentFence, c.segment, nullptr, nullptr), c.result)
        << c.v.x1 << "," << c.v.y1 << " " << c.v.x2 << "," << c.v.y2;
  }

  struct RayCase {
    int32_t px, py;
    int32_t edge[4];
    int result;
  } rays[] = {
      {0, 0, {kMin, kMax, kMax, kMax - 1}, 1},   // a long edge high above
      {0, 0, {kMin, kMin, kMax, kMin + 1}, 0},   // a long edge far below
      {0, 0, {kMin, kMin, kMax, kMax - 1}, 0},   // the long diagonal passes just below the point
      {0, 0, {kMin, kMin + 2, kMax, kMax}, 1},   // and just above it
  };
  for (const RayCase& c : rays) {
    g_current_vector = {c.px, c.py, c.px, c.py};
    EXPECT_EQ(ray_crosses_edge(c.edge), c.result) << c.edge[0] << "," << c.edge[1] << " " << c.edge[2] << "," << c.edge[3];
  }
}

}  // namespace
}  // namespace tracery
