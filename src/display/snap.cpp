/*
 * Turns a raw pointer position into an input point by grid snap, key point, step constraint or
 * orthogonal constraint, each a separate call. The grid and orthogonal paths convert into the
 * current viewport's snap frame, work there and convert back; step constraints work on the offset
 * from their base in the normal frame. One shared step constraint is armed by a setter, which
 * asserts that none is active, so the old one must be cleared first.
 */
#include "display/snap.h"

#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

StepConstraint g_step_constraint = {kStepNone, {0, 0, 0}, {1, 0, 0}, 1.0, 0.0, 0.0, 0.0};
int16_t g_ortho_mode = 0;

namespace {

// Slopes of the isometric axes: 30 degrees either side of the horizontal.
constexpr double kIsometricAngle = kPi / 6.0;
// Angular steps above half a turn are stored the other way round.
constexpr double kAngularStepLimit = kPi;

KeyPointFinder g_key_point_finder = nullptr;

bool snap_frame_usable(const ViewportRecord* vp) { return vp && !(vp->view_mode & kViewModePerspective); }

// Normal frame to the snap frame of the view and back.
Point3 to_snap_frame(const ViewportRecord& vp, const Point3& normal) {
  Point3 u;
  normal_to_user_point(normal, u);
  const double x = u.x - vp.snap_base[0], y = u.y - vp.snap_base[1];
  if (vp.snap_angle == 0.0) return {x, y, u.z};
  // The sine is negated to turn by minus the snap angle: at 90 degrees an offset of (0, 1) from
  // the base becomes (1, 0).
  const double c = math_cos(vp.snap_angle), s = -math_sin(vp.snap_angle);
  return {x * c - y * s, x * s + y * c, u.z};
}

Point3 from_snap_frame(const ViewportRecord& vp, const Point3& snapped) {
  Point3 u = snapped;
  if (vp.snap_angle != 0.0) {
    const double c = math_cos(vp.snap_angle), s = math_sin(vp.snap_angle);
    u = {snapped.x * c - snapped.y * s, snapped.x * s + snapped.y * c, snapped.z};
  }
  u.x += vp.snap_base[0];
  u.y += vp.snap_base[1];
  Point3 normal;
  user_to_normal_point(u, normal);
  return normal;
}

// The point of the line through base along u that is reached from p along v; false when the
// two directions are parallel.
bool project_along(const Point3& base, double ux, double uy, const Point3& p, double vx, double vy, Point3* out) {
  // Solves base + t*u = p + k*v for t; a determinant near zero means parallel directions, and out
  // is then left unwritten.
  const double det = ux * (-vy) - uy * (-vx);
  if (math_fabs(det) < 1e-15) return false;
  const double rx = p.x - base.x, ry = p.y - base.y;
  const double t = (rx * (-vy) - ry * (-vx)) / det;
  *out = {base.x + t * ux, base.y + t * uy, p.z};
  return true;
}

double larger_difference(const Point3& a, const Point3& b) {
  return math_max(math_fabs(a.x - b.x), math_fabs(a.y - b.y));
}

}  // namespace

KeyPointFinder set_key_point_finder(KeyPointFinder finder) {
  KeyPointFinder previous = g_key_point_finder;
  g_key_point_finder = finder;
  return previous;
}

double round_to_step(double value, double step) {
  if (!(step > 0.0) && !(step < 0.0)) return value;
  const double half = step / 2.0;
  if (value + half == value) return value;
  // Half a step is added away from zero before truncating: with step 5, 7.5 becomes 10 and -7.5
  // becomes -10. A step of -5 gives the same results.
  const double shifted = value >= 0.0 ? value + math_fabs(half) : value - math_fabs(half);
  return math_trunc(shifted / step) * step;
}

void snap_point(double* x, double* y, const double* z) {
  const ViewportRecord* vp = g_current_viewport;
  if (!x || !y || !vp || !vp->snap_on || !snap_frame_usable(vp)) return;
  const double elevation = z ? *z : (g_current_coordsys ? g_current_coordsys->elevation : 0.0);
  Point3 p = to_snap_frame(*vp, {*x, *y, elevation});
  const double sx = vp->snap_spacing[0], sy = vp->snap_spacing[1];
  p.y = round_to_step(p.y, sy);
  // Odd rows are shifted by half the x spacing. With spacing 10 by 5, (12, 6) goes to row 1, where
  // 12 - 5 = 7 rounds to 10 and ends at 15. The added 0.5 keeps a quotient just under a whole
  // number from truncating to the wrong row.
  const bool odd_row = vp->snap_style && sy != 0.0 && (static_cast<long long>(math_trunc(p.y / sy + (p.y >= 0 ? 0.5 : -0.5))) & 1);
  if (odd_row) p.x -= sx / 2.0;
  p.x = round_to_step(p.x, sx);
  if (odd_row) p.x += sx / 2.0;
  const Point3 back = from_snap_frame(*vp, p);
  *x = back.x;
  *y = back.y;
}

int ortho_constrain_point(const Point3& base, const Point3& point, Point3& out) {
  const ViewportRecord* vp = g_current_viewport;
  if (!snap_frame_usable(vp)) {
    out = point;
    return 0;
  }
  const Point3 b = to_snap_frame(*vp, base), p = to_snap_frame(*vp, point);
  Point3 r = p;
  if (!vp->snap_style) {
    // The larger offset wins and a tie goes to the vertical: from base (0, 0), (5, 3) becomes (5,
    // 0) but (3, 3) becomes (0, 3).
    if (math_fabs(p.x - b.x) > math_fabs(p.y - b.y)) r = {p.x, b.y, p.z};
    else r = {b.x, p.y, p.z};
  } else {
    // The plane's two axes: left (0) the vertical and the axis rising to the left, top (1) the
    // two sloped axes, right (2) the vertical and the axis rising to the right.
    const double c = math_cos(kIsometricAngle), s = math_sin(kIsometricAngle);
    double ax = 0.0, ay = 1.0, bx = -c, by = s;
    if (vp->isometric_plane == 1) ax = c, ay = s, bx = -c, by = s;
    else if (vp->isometric_plane == 2) ax = 0.0, ay = 1.0, bx = c, by = s;
    Point3 on_a, on_b;
    // Each candidate drops the offset's component along the other axis; the one that moves the
    // point less is kept, the first axis on a tie.
    const bool has_a = project_along(b, ax, ay, p, bx, by, &on_a);
    const bool has_b = project_along(b, bx, by, p, ax, ay, &on_b);
    if (has_a && (!has_b || larger_difference(on_a, p) <= larger_difference(on_b, p))) r = on_a;
    else if (has_b) r = on_b;
  }
  r.z = p.z;
  out = from_snap_frame(*vp, r);
  // The point's own z in the normal frame is kept.
  out.z = point.z;
  return 1;
}

int snap_to_key_point(uint16_t* result_bits, Point3& point) {
  if (!g_key_point_finder) return 0;
  Point3 key;
  if (!g_key_point_finder(point, &key)) return 0;
  point = key;
  if (result_bits) *result_bits |= kPickKeyPoint;
  return 1;
}

// The other fields keep their old values, which apply_step_constraint does not read while the mode
// is none.
void clear_step_constraint() { g_step_constraint.mode = kStepNone; }

int set_linear_steps(const Point3& base, const Point3& through) {
  TR_ASSERT(g_step_constraint.mode == kStepNone);
  const double dx = through.x - base.x, dy = through.y - base.y;
  const double length = math_hypot(dx, dy);
  // Tested before the division and before any field is written; points that differ only in z also
  // give -1.
  if (length == 0.0) return -1;
  g_step_constraint.base = base;
  g_step_constraint.direction = {dx / length, dy / length, 0.0};
  g_step_constraint.cosine = dx / length;
  g_step_constraint.sine = dy / length;
  g_step_constraint.step = length;
  g_step_constraint.mode = kStepLinear;
  return 0;
}

void set_angular_steps(const Point3& base, double step_angle) {
  TR_ASSERT(g_step_constraint.mode == kStepNone);
  g_step_constraint.base = base;
  // An angle over half a turn becomes negative: 260 degrees is stored as -100.
  g_step_constraint.step_angle = step_angle > kAngularStepLimit ? step_angle - kTwoPi : step_angle;
  g_step_constraint.mode = kStepAngular;
}

void set_radial_steps(const Point3& base, double step) {
  TR_ASSERT(g_step_constraint.mode == kStepNone);
  g_step_constraint.base = base;
  g_step_constraint.step = step;
  g_step_constraint.mode = kStepRadial;
}

int apply_step_constraint(uint16_t result_bits, Point3& point) {
  const StepConstraint& sc = g_step_constraint;
  if (sc.mode == kStepNone || !(result_bits & kPickFirstModifier)) return 0;
  Vector3 v;
  vec_sub(v, point, sc.base);
  switch (sc.mode) {
    case kStepLinear: {
      // Rounds both along and across the direction, giving a square grid turned to it: direction
      // (0.6, 0.8), step 5 and offset (4, 5) give 6.4 and -0.2, rounded to 5 and 0, hence (3, 4).
      double along = v.x * sc.cosine + v.y * sc.sine;
      double across = -v.x * sc.sine + v.y * sc.cosine;
      along = round_to_step(along, sc.step);
      across = round_to_step(across, sc.step);
      v.x = along * sc.cosine - across * sc.sine;
      v.y = along * sc.sine + across * sc.cosine;
      break;
    }
    case kStepAngular: {
      const double length = math_hypot(v.x, v.y);
      double angle = normalize_angle(math_atan2(v.y, v.x));
      // Multiples of a negative step count clockwise from zero: 250 degrees is taken as -110,
      // which a step of -100 rounds to -100, that is 260; a step of 100 would give 300.
      if (sc.step_angle < 0.0) angle -= kTwoPi;
      angle = normalize_angle(round_to_step(angle, sc.step_angle));
      v.x = length * math_cos(angle);
      v.y = length * math_sin(angle);
      break;
    }
    case kStepRadial: {
      const double length = vec_length(v);
      // A point on the base has no direction; this default avoids dividing by zero, and the zero
      // length leaves the point on the base.
      Vector3 unit = {1.0, 0.0, 0.0};
      if (length > 0.0) vec_scale(unit, 1.0 / length, v);
      vec_scale(v, round_to_step(length, sc.step), unit);
      break;
    }
    default:
      return 0;
  }
  vec_add(point, sc.base, v);
  return 1;
}

void reset_snap_state() {
  g_step_constraint = {kStepNone, {0, 0, 0}, {1, 0, 0}, 1.0, 0.0, 0.0, 0.0};
  g_ortho_mode = 0;
  g_key_point_finder = nullptr;
}
TR_REGISTER_STATE_RESET(reset_snap_state, kResetRankProgram)

}  // namespace tracery
