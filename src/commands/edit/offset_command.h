#pragma once
// The OFFSET command (93): makes a parallel copy of a line, circle, arc or 2D polyline at the
// set distance on the side of a given point, or through a given point. The distance is the
// undoable setting g_shift_distance; a negative value stands for the through-point mode. The
// copy keeps every property of the source, which stays.
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kOffsetMessageGroup = 241;

// One segment of a 2D polyline in its own plan: straight (bulge 0) or an arc by its bulge, with
// the widths of its start vertex.
struct PlanSegment {
  double sx = 0, sy = 0, ex = 0, ey = 0;
  double bulge = 0;
  double start_width = 0, end_width = 0;
};

// The shifted outline of the segments (closed: the last joins the first) at the distance on the
// side (left 1, right 0, seen along the direction of the segments): each segment moves
// perpendicular to itself, an arc's radius grows or shrinks (an arc whose radius would vanish
// drops out), and neighbours are joined where their lines or circles meet (of two meetings the
// one whose distance from the source corner is nearest to the distance), or by a connecting
// segment where they do not meet; a segment that the joints turn round drops out and its
// neighbours are joined; where the copy crosses itself on its side of the source the loop between
// goes. The segments of the copy in order (none when nothing is left), the
// result closed when closed.
std::vector<PlanSegment> offset_plan_segments(const std::vector<PlanSegment>& source, bool closed, double distance,
                                              int left, double tolerance);
// The same into a result the caller keeps (its store is used again).
void offset_plan_segments(const std::vector<PlanSegment>& source, bool closed, double distance, int left,
                          double tolerance, std::vector<PlanSegment>* result);

// 1: the loop pass of offset_plan_segments tries every later segment instead of the segments
// near each one (the same result, for comparison).
extern int g_offset_loop_all_pairs;

// The side (1 left, 0 right) of the point against the nearest segment, and its distance from it.
int plan_segments_side(const std::vector<PlanSegment>& segments, double px, double py, double* distance);

int offset_command();
void install_offset_command();

void reset_offset_command_state();

}  // namespace tracery
