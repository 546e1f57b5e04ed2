/*
 * Works out which two directions from a vertex an angular dimension spans. Both pair functions
 * reduce points to directions through direction_from_vertex, then let the arc point choose the
 * pair, so that the counter-clockwise sweep from a1 to a2 contains it. For two lines the vertex is
 * an input, which vertex_of_two_lines can supply.
 */
#include "annotation/angle_pairs.h"

#include <algorithm>
#include <cmath>

#include "annotation/dimension_layout_constants.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"

namespace tracery {

namespace {

bool same_xy(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y; }

// The direction of a line from the vertex: towards its first point, or its second when the
// first lies at the vertex.
double line_direction(const Point3& vertex, const Point3& first, const Point3& second) {
  return direction_from_vertex(vertex, same_xy(first, vertex) ? second : first);
}

}  // namespace

double direction_from_vertex(const Point3& vertex, const Point3& point) {
  if (same_xy(vertex, point)) return 0.0;
  return angle_of(vertex, point);
}

int angle_pair_from_three_points(const Point3& vertex, const Point3& p1, const Point3& p2, const Point3& p4,
                                 double* a1, double* a2) {
  double first = direction_from_vertex(vertex, p1);
  double second = direction_from_vertex(vertex, p2);
  double arc = direction_from_vertex(vertex, p4);
  int swapped = 0;
  // The two gaps add up to less than a turn only when the arc direction lies on the sweep from
  // first to second. With legs at 0 and 90 degrees and the arc at 180 they give 270 + 180 = 450,
  // so the legs are exchanged and the sweep runs from 90 through 180 to 0.
  if (normalize_angle(second - arc) + normalize_angle(arc - first) > kTwoPi) {
    std::swap(first, second);
    swapped = 1;
  }
  *a1 = first;
  *a2 = second;
  return swapped;
}

int vertex_of_two_lines(const Point3& p1, const Point3& p2, const Point3& p3, const Point3& p4, Point3* vertex) {
  const double dx1 = p2.x - p1.x, dy1 = p2.y - p1.y;
  const double dx2 = p4.x - p3.x, dy2 = p4.y - p3.y;
  const double cross = dx1 * dy2 - dy1 * dx2;
  const double scale = std::hypot(dx1, dy1) * std::hypot(dx2, dy2);
  // cross / scale is the sine of the angle between the lines, so the test does not depend on how
  // long they are.
  if (scale == 0.0 || std::fabs(cross) <= kDimensionAngleTolerance * scale) return 0;
  const double t = ((p3.x - p1.x) * dy2 - (p3.y - p1.y) * dx2) / cross;
  *vertex = Point3{p1.x + t * dx1, p1.y + t * dy1, p1.z};
  return 1;
}

double angle_pair_of_two_lines(const Point3& p5, const Point3& vertex, const Point3& p1, const Point3& p2,
                               const Point3& p3, const Point3& p4, double* a1, double* a2) {
  const double d1 = line_direction(vertex, p1, p2), d2 = line_direction(vertex, p3, p4);
  double directions[4] = {d1, normalize_angle(d1 + kPi), d2, normalize_angle(d2 + kPi)};
  std::sort(directions, directions + 4);
  const double arc = direction_from_vertex(vertex, p5);
  int pick = 3;  // the pair wrapping through a full turn, unless an inner pair encloses the arc
  for (int i = 0; i < 3; ++i) {
    if (arc >= directions[i] && arc < directions[i + 1]) {
      pick = i;
      break;
    }
  }
  *a1 = directions[pick];
  *a2 = directions[(pick + 1) % 4];
  // With directions 0, 90, 180 and 270 degrees and the arc at 300, pick stays 3: a1 is 270, a2 is
  // 0, and normalising -270 gives 90.
  return normalize_angle(*a2 - *a1);
}

}  // namespace tracery
