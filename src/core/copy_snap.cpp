/*
 * Remembers the offset, angle and factor of a first copy and rounds later values to whole
 * multiples of them. The set functions fill one shared record with a flag for each kind, and a
 * snap function leaves its value alone and returns 0 while its flag is clear. The kinds share one
 * base, so the latest accepted set call decides it.
 */
#include "core/copy_snap.h"

#include <cmath>

#include "platform/state_reset.h"

namespace tracery {

namespace {

struct CopySnap {
  int offset_set = 0;
  int angle_set = 0;
  int factor_set = 0;
  Point3 base{};
  Point3 offset{};
  double angle = 0.0;
  double factor = 1.0;
};
CopySnap g_copy_snap;

// The nearest whole multiple of step to value, never zero (a copy on its original is no copy).
double nearest_multiple(double value, double step) {
  // With step 30, 100 becomes 90, while 10 rounds to 0 and is moved to 30.
  double n = std::round(value / step);
  if (n == 0.0) n = value < 0.0 ? -1.0 : 1.0;
  return n * step;
}

}  // namespace

void reset_copy_snap() { g_copy_snap = CopySnap{}; }

void set_copy_offset_snap(const Point3& base, const Point3& point) {
  const Point3 offset{point.x - base.x, point.y - base.y, point.z - base.z};
  // A zero offset would make length_sq zero and the later projection divide by it.
  if (offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0) return;
  g_copy_snap.offset_set = 1;
  g_copy_snap.base = base;
  g_copy_snap.offset = offset;
}

void set_copy_angle_snap(const Point3& base, double angle) {
  if (!(std::fabs(angle) > 0.0)) return;
  g_copy_snap.angle_set = 1;
  g_copy_snap.base = base;
  g_copy_snap.angle = angle;
}

void set_copy_scale_snap(const Point3& base, double factor) {
  if (!(factor > 0.0)) return;
  g_copy_snap.factor_set = 1;
  g_copy_snap.base = base;
  g_copy_snap.factor = factor;
}

int snap_point_to_copy_offset(Point3* point) {
  if (!g_copy_snap.offset_set) return 0;
  const Point3& o = g_copy_snap.offset;
  const Point3& b = g_copy_snap.base;
  const double length_sq = o.x * o.x + o.y * o.y + o.z * o.z;
  // With base 0,0,0 and offset 2,0,0, the point 4.6,1,0 gives 9.2 / 4 = 2.3, so n is 2 and the
  // result 4,0,0.
  const double along = ((point->x - b.x) * o.x + (point->y - b.y) * o.y + (point->z - b.z) * o.z) / length_sq;
  const double n = nearest_multiple(along, 1.0);
  *point = Point3{b.x + n * o.x, b.y + n * o.y, b.z + n * o.z};
  return 1;
}

int snap_angle_to_copy(double* angle) {
  if (!g_copy_snap.angle_set) return 0;
  *angle = nearest_multiple(*angle, g_copy_snap.angle);
  return 1;
}

int snap_factor_to_copy(double* factor) {
  if (!g_copy_snap.factor_set) return 0;
  double n = std::round(*factor / g_copy_snap.factor);
  if (n < 1.0) n = 1.0;
  *factor = n * g_copy_snap.factor;
  return 1;
}

void reset_copy_snap_state() { reset_copy_snap(); }
TR_REGISTER_STATE_RESET(reset_copy_snap_state, kResetRankProgram)

}  // namespace tracery
