#pragma once
// The small integer tests that object selection runs on every displayed vector of a candidate:
// clipping the vector to a rectangle, whether it crosses a polygon edge or a fence segment, and
// whether the upward ray from its first point crosses an edge (the inside test of polygons).
// All coordinates are display integers of the current viewport.
#include <cstdint>

namespace tracery {

struct PixelVector {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The vector under test (clipped in place by clip_current_vector) and the clip rectangle.
extern PixelVector g_current_vector;
extern int32_t g_clip_rectangle[4];  // x-min, y-min, x-max, y-max

// Method codes that the crossing tests accept.
inline constexpr int kSegmentFence = -7;
inline constexpr int kSegmentCrossingPolygon = -8;
inline constexpr int kSegmentWindowPolygon = -9;

// A zero-length vector lies on a segment when its offset from the segment's line, measured
// along the segment's shorter axis, is at most this many display units.
inline constexpr double kPointOnSegmentTolerance = 0.5;

void set_clip_rectangle(int32_t x_min, int32_t y_min, int32_t x_max, int32_t y_max);
// 1 when some part of g_current_vector lies in the rectangle (the vector is then clipped to
// it), 0 when none does (the vector is left as it was).
int clip_current_vector();
// 1 when the current vector crosses or touches the segment (x1, y1, x2, y2); with x and y given,
// the crossing point truncated to whole units ((0, 0) for parallel lines).
int vector_crosses_segment(int method, const int32_t segment[4], int32_t* x, int32_t* y);
// 1 when the upward ray from the current vector's first point crosses the edge. A vertex that
// two edges share is counted once.
int ray_crosses_edge(const int32_t edge[4]);
// 2 when the current vector crosses the edge, else 1 when the upward ray from its first point
// crosses it, else 0.
int classify_against_edge(int method, const int32_t edge[4]);

void reset_pixel_segment_tests_state();

}  // namespace tracery
