/*
 * Tests one shared vector: clips it to a shared rectangle, checks it against a segment, or casts a
 * ray upward from its first point. Callers fill g_current_vector first; clipping overwrites it,
 * and later tests read whatever it then holds. Edge classification tries the crossing test first
 * and the ray only when that misses. Signs of wide integer products decide crossings without
 * rounding; doubles serve for crossing points and for vectors of zero length.
 */
#include "selection/pixel_segment_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

PixelVector g_current_vector;
int32_t g_clip_rectangle[4] = {0, 0, 0, 0};

namespace {

constexpr int kAbove = 8, kBelow = 4, kRight = 2, kLeft = 1;

// Products of two differences of 32-bit values need 66 bits: they are formed in 128.
__extension__ typedef __int128 Wide;

// Bounds are inclusive, so a border point gets 0. Against 0, 0, 10, 10 the point (-5, 12) gets
// kAbove | kLeft, which is 9.
int outcode(int64_t x, int64_t y) {
  int code = 0;
  if (y > g_clip_rectangle[3]) code |= kAbove;
  else if (y < g_clip_rectangle[1]) code |= kBelow;
  if (x > g_clip_rectangle[2]) code |= kRight;
  else if (x < g_clip_rectangle[0]) code |= kLeft;
  return code;
}

// The sign of the cross product of (b - a) and (p - a).
int side_of(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  const Wide cross = Wide(bx - ax) * (py - ay) - Wide(by - ay) * (px - ax);
  return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// Touching counts: signs 1 and 0 pass, 1 and 1 fail. Two zeros mean collinear, which may pass
// because the caller has already found the bounding boxes overlapping.
bool straddles(int a, int b) { return a != b || a == 0; }

}  // namespace

// Stored unsorted: with a minimum above its maximum no point gets outcode 0, and clipping returns
// 0.
void set_clip_rectangle(int32_t x_min, int32_t y_min, int32_t x_max, int32_t y_max) {
  g_clip_rectangle[0] = x_min;
  g_clip_rectangle[1] = y_min;
  g_clip_rectangle[2] = x_max;
  g_clip_rectangle[3] = y_max;
}

int clip_current_vector() {
  // Work in 64 bits (the interpolation's product in 128) so that nothing overflows, also with
  // ends at the 32-bit extremes; the result fits the rectangle.
  int64_t x1 = g_current_vector.x1, y1 = g_current_vector.y1, x2 = g_current_vector.x2, y2 = g_current_vector.y2;
  // Each pass moves one end onto a boundary; four passes reach the rectangle or prove a miss.
  for (int pass = 0; pass < 8; ++pass) {
    int c1 = outcode(x1, y1);
    const int c2 = outcode(x2, y2);
    if (c1 & c2) return 0;
    if (c1 == 0 && c2 == 0) {
      g_current_vector = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                          static_cast<int32_t>(y2)};
      return 1;
    }
    // The code below moves the first end. The exchange is not undone, so a clipped vector can come
    // back reversed.
    if (c1 == 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
      c1 = c2;
    }
    if (c1 & (kLeft | kRight)) {
      const int64_t bx = (c1 & kLeft) ? g_clip_rectangle[0] : g_clip_rectangle[2];
      // The divisor is not zero: equal x values would share a side bit and have returned above. In
      // 0, 0, 10, 10 the vector (-5, 0) to (5, 10) gets y1 = 0 + 10 * 5 / 10 = 5.
      y1 += static_cast<int64_t>(Wide(y2 - y1) * (bx - x1) / (x2 - x1));
      x1 = bx;
    } else {
      const int64_t by = (c1 & kBelow) ? g_clip_rectangle[1] : g_clip_rectangle[3];
      x1 += static_cast<int64_t>(Wide(x2 - x1) * (by - y1) / (y2 - y1));
      y1 = by;
    }
  }
  return 0;
}

int vector_crosses_segment(int method, const int32_t s[4], int32_t* x, int32_t* y) {
  TR_ASSERT(method == kSegmentFence || method == kSegmentCrossingPolygon || method == kSegmentWindowPolygon);
  const PixelVector& v = g_current_vector;
  if (std::max(v.x1, v.x2) < std::min(s[0], s[2]) || std::min(v.x1, v.x2) > std::max(s[0], s[2]) ||
      std::max(v.y1, v.y2) < std::min(s[1], s[3]) || std::min(v.y1, v.y2) > std::max(s[1], s[3]))
    return 0;
  // The sign tests would accept a point only exactly on the line; here a tolerance applies.
  // Against (0, 0) to (10, 5) the point (3, 1) is off by 1.5 - 1 = 0.5 and counts.
  if (v.x1 == v.x2 && v.y1 == v.y2) {
    const bool segment_is_point = s[0] == s[2] && s[1] == s[3];
    TR_ASSERT(!segment_is_point);
    if (segment_is_point) return v.x1 == s[0] && v.y1 == s[1] ? 1 : 0;
    const double dx = static_cast<double>(s[2]) - s[0], dy = static_cast<double>(s[3]) - s[1];
    double offset;
    const double px = v.x1, py = v.y1;
    if (std::fabs(dx) >= std::fabs(dy)) offset = s[1] + dy * (px - s[0]) / dx - py;
    else offset = s[0] + dx * (py - s[1]) / dy - px;
    if (std::fabs(offset) > kPointOnSegmentTolerance) return 0;
    if (x) *x = v.x1;
    if (y) *y = v.y1;
    return 1;
  }
  if (!straddles(side_of(v.x1, v.y1, v.x2, v.y2, s[0], s[1]), side_of(v.x1, v.y1, v.x2, v.y2, s[2], s[3])))
    return 0;
  if (!straddles(side_of(s[0], s[1], s[2], s[3], v.x1, v.y1), side_of(s[0], s[1], s[2], s[3], v.x2, v.y2)))
    return 0;
  if (x && y) {
    const double ax = static_cast<double>(v.x2) - v.x1, ay = static_cast<double>(v.y2) - v.y1;
    const double bx = static_cast<double>(s[2]) - s[0], by = static_cast<double>(s[3]) - s[1];
    const double det = ax * by - ay * bx;
    if (det == 0.0) {
      *x = 0;
      *y = 0;
    } else {
      // For (0, 0) to (10, 10) against (0, 10) to (10, 0), det is -200 and t is -100 / -200 = 0.5,
      // giving (5, 5).
      const double t = ((static_cast<double>(s[0]) - v.x1) * by - (static_cast<double>(s[1]) - v.y1) * bx) / det;
      *x = static_cast<int32_t>(v.x1 + t * ax);
      *y = static_cast<int32_t>(v.y1 + t * ay);
    }
  }
  return 1;
}

int ray_crosses_edge(const int32_t e[4]) {
  const int64_t px = g_current_vector.x1, py = g_current_vector.y1;
  const int64_t ex1 = e[0], ey1 = e[1], ex2 = e[2], ey2 = e[3];
  if (ey1 < py && ey2 < py) return 0;
  if ((ex1 < px && ex2 < px) || (ex1 > px && ex2 > px)) return 0;
  if ((ex1 < px && px < ex2) || (ex2 < px && px < ex1)) {
    if (ey1 > py && ey2 > py) return 1;
    // The edge's height at px, compared without division: (y - py) has the sign of
    // (ey1 - py) * (ex2 - ex1) + (ey2 - ey1) * (px - ex1) over (ex2 - ex1).
    const Wide numerator = Wide(ey1 - py) * (ex2 - ex1) + Wide(ey2 - ey1) * (px - ex1);
    const int64_t denominator = ex2 - ex1;
    // Without the zero check, a point exactly on an edge that runs leftward would count as below
    // it.
    return (numerator > 0) == (denominator > 0) && numerator != 0 ? 1 : 0;
  }
  // px equals an end's x.
  if (ex1 == ex2) return 0;
  const bool first = ex1 == px;
  const int64_t ox = first ? ex1 : ex2, oy = first ? ey1 : ey2;  // the end at px
  const int64_t other_x = first ? ex2 : ex1;
  if (ox == px && oy == py) return 0;
  // Only the edge coming from the left counts an end straight above. Where one edge arrives from
  // each side the vertex counts once; where both lie on one side it counts twice or not at all, so
  // parity holds.
  return oy > py && other_x < px ? 1 : 0;
}

int classify_against_edge(int method, const int32_t edge[4]) {
  if (vector_crosses_segment(method, edge, nullptr, nullptr)) return 2;
  return ray_crosses_edge(edge) ? 1 : 0;
}

void reset_pixel_segment_tests_state() {
  g_current_vector = PixelVector{};
  for (int32_t& v : g_clip_rectangle) v = 0;
}
TR_REGISTER_STATE_RESET(reset_pixel_segment_tests_state, kResetRankProgram);

}  // namespace tracery
