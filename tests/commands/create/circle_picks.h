#pragma once
// Picks filed as the circle command files them: definite points, and deferred tangent and
// perpendicular picks of lines and circles with their geometry and where the user pointed.
#include "commands/create/tangent_circle_solvers.h"
#include "foundation/entity_record.h"
#include "selection/point_input_records.h"

namespace tracery::testing {

inline CirclePick point_pick(double x, double y) {
  CirclePick p;
  p.snap.result_word = kSnapResultDefinite;
  p.point = {x, y, 0.0};
  p.snap.pick_point = p.point;
  return p;
}
inline CirclePick line_pick(double x1, double y1, double x2, double y2, double px, double py,
                            uint32_t kind = kSnapResultTangent) {
  CirclePick p;
  p.snap.result_word = kind;
  p.snap.deferred_type = kCoreLine;
  p.snap.geometry_a = {x1, y1, 0.0};
  p.snap.geometry_b = {x2, y2, 0.0};
  p.snap.pick_point = {px, py, 0.0};
  p.point = p.snap.pick_point;
  return p;
}
inline CirclePick circle_pick(double cx, double cy, double r, double px, double py) {
  CirclePick p;
  p.snap.result_word = kSnapResultTangent;
  p.snap.deferred_type = kCoreCircle;
  p.snap.geometry_a = {cx, cy, 0.0};
  p.snap.geometry_b = {r, 0.0, 0.0};
  p.snap.pick_point = {px, py, 0.0};
  p.point = p.snap.pick_point;
  return p;
}

// Files the picks into g_circle_work's lists by their kind.
inline void file_picks(std::initializer_list<CirclePick> picks) {
  CircleWork& w = g_circle_work;
  for (const CirclePick& p : picks) {
    if (p.snap.result_word & kSnapResultDefinite) w.points[w.point_count++] = p;
    else if (!(p.snap.result_word & kSnapResultTangent)) w.perpendicular_lines[w.perpendicular_line_count++] = p;
    else if (p.snap.deferred_type == kCoreLine) w.tangent_lines[w.tangent_line_count++] = p;
    else w.tangent_circles[w.tangent_circle_count++] = p;
  }
}

}  // namespace tracery::testing
