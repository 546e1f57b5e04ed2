/*
 * Asks for the values that define a circle or an arc, one step at a time inside a drag, and works
 * out the geometry after each answer. run_input_step stores the step kind and hands
 * read_input_step to the drag loop; that reads one value, tells a pointer sample from a final
 * answer and sends it through follow_up to the matching construction. Points, angles and the chord
 * length pass between steps in g_arc_work, so a construction needs its other inputs in place
 * before its step runs. Arc constructions settle the quarter angle and bulge, then call
 * arc_complete, which fills in the entity and, for a final answer, the line continuation.
 */
#include "commands/create/input_steps.h"

#include <cmath>

#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/point_input_records.h"

namespace tracery {

// Shared by all steps: each answer overwrites its own field, and the constructions combine it with
// what earlier steps left here.
ArcWork g_arc_work;
// Radians. arc_start_end_direction takes it as the tangent at the start point,
// arc_angle_radius_direction as the direction of the chord.
double g_arc_direction = 0.0;
// When set, it replaces answer_was_motion in deciding whether an answer given during a drag is
// only a sample.
MotionSampleQuery g_motion_sample_query = nullptr;
int16_t g_flat_mode = 0;

namespace {

// A value given by a pointer motion while the drag runs is a sample for the preview, not the
// answer.
int is_motion_sample() {
  if (g_drag_state == 0) return 0;
  if (g_motion_sample_query) return g_motion_sample_query();
  return answer_was_motion();
}

double elevation() { return g_current_coordsys ? g_current_coordsys->elevation : 0.0; }

// A point answer of a step; a point that picked an entity for a deferred tangent or
// perpendicular (through the deferred-pick hook) is no definite value.
int read_step_point(InputRequest* r, Point3* p, int from_base);

}  // namespace

int read_pick_point(InputRequest* request, Point3* point) { return read_step_point(request, point, 0); }

namespace {

int read_step_point(InputRequest* r, Point3* p, int from_base) {
  ObjectSnapRecord& snap = g_object_snap_record;
  // Bits left by an earlier answer must go first: read_input_step runs a construction only when
  // the definite bit is set by this one.
  snap.result_word &= ~(kSnapResultDefinite | kSnapResultTangent | kSnapResultPerpendicular);
  const int rc = from_base ? get_point_from_base(r, p) : get_point(r, p);
  if (rc != kInputValue) return rc;
  // A motion sample picks nothing: it is where the preview is drawn.
  if (is_motion_sample()) {
    snap.result_word |= kSnapResultDefinite;
    snap.pick_point = *p;
    snap.result_point = *p;
    return rc;
  }
  // Object snap at the prompt has filed a tangent or perpendicular pick of an entity already; the
  // point answered is where the entity was picked.
  if (snap.result_word & (kSnapResultTangent | kSnapResultPerpendicular)) {
    snap.pick_point = *p;
    snap.result_point = *p;
    return rc;
  }
  const uint32_t deferred = snap.request_word & (kSnapAllowDeferredTangent | kSnapAllowDeferredPerpendicular);
  // A pick taken by the hook returns a value without the definite bit, so read_input_step passes
  // it on without building anything from it.
  if (deferred && g_deferred_pick_hook && g_deferred_pick_hook(*p, snap.request_word)) return rc;
  snap.result_word |= kSnapResultDefinite;
  snap.pick_point = *p;
  snap.result_point = *p;
  return rc;
}

// A distance answer; given by a point, that point may pick an entity as for read_step_point.
int read_step_distance(InputRequest* r, double* value) {
  ObjectSnapRecord& snap = g_object_snap_record;
  snap.result_word &= ~(kSnapResultDefinite | kSnapResultTangent | kSnapResultPerpendicular);
  int kind = 0;
  double angle = 0.0;
  const int rc = get_distance(r, &kind, value, &angle, nullptr, nullptr, nullptr);
  if (rc != kInputValue) return rc;
  if (snap.result_word & (kSnapResultTangent | kSnapResultPerpendicular)) return rc;
  if (is_motion_sample()) {
    snap.result_word |= kSnapResultDefinite;
    return rc;
  }
  // A distance shown by a point arrives only as length and angle, so the point is rebuilt from
  // g_last_point before the hook can look for an entity there. Perpendicular picks are not offered
  // to the hook here, unlike in read_step_point.
  if (kind == 2 && (snap.request_word & kSnapAllowDeferredTangent) && g_deferred_pick_hook) {
    Point3 p{};
    polar_point_into(g_last_point, angle, *value, p);
    if (g_deferred_pick_hook(p, snap.request_word)) return rc;
  }
  snap.result_word |= kSnapResultDefinite;
  return rc;
}

// Works from the raw angle rather than the checked one, because its sign carries the turning
// direction that normalise_included_angle keeps.
int read_step_angle(InputRequest* r, double* value) {
  double angle = 0.0, raw = 0.0;
  g_object_snap_record.result_word &= ~kSnapResultDefinite;
  const int rc = get_checked_angle(r, &angle, &raw);
  if (rc == kInputValue) {
    *value = normalise_included_angle(raw);
    g_object_snap_record.result_word |= kSnapResultDefinite;
  }
  return rc;
}

int read_step_direction(InputRequest* r, double* value) {
  g_object_snap_record.result_word &= ~kSnapResultDefinite;
  const int rc = get_angle_absolute(r, value);
  if (rc == kInputValue) g_object_snap_record.result_word |= kSnapResultDefinite;
  return rc;
}

// Takes the two points as ends of a diameter: (0,0) and (6,8) give radius 5 and centre (3,4).
// Points that coincide within the tolerance are refused with -1; without a drag mode nothing is
// computed and the answer is accepted.
int two_point_circle_preview() {
  if (g_drag_mode == 0) return 0;
  const ArcWork& w = g_arc_work;
  const double d = planar_distance(w.start, w.end);
  if (d <= kArcZeroTolerance) return -1;
  g_entity_radius = d / 2.0;
  g_entity_centre.x = (w.start.x + w.end.x) / 2.0;
  g_entity_centre.y = (w.start.y + w.end.y) / 2.0;
  return 0;
}

// Returns 0 when the answer gives valid geometry, nonzero when it is refused. Radius and diameter
// need no construction, as read_input_step has already stored the radius.
int follow_up(int kind, int motion) {
  ArcWork& w = g_arc_work;
  switch (kind) {
    case kStepRadius:
    case kStepDiameter:
      return 0;
    case kStepDiameterEnd:
      return two_point_circle_preview();
    case kStepThirdPointCircle:
      return g_drag_mode != 0 ? arc_center_from_points() : 0;
    case kStepThreePointArc:
      return arc_angles_from_points(motion);
    case kStepCentreStartEnd:
    case kStepEndFromCentre:
      // arc_start_centre_end moves w.end onto the circle, so every sample has to start again from
      // the point as it was picked, kept in saved_end.
      w.end = w.saved_end;
      return arc_start_centre_end(motion);
    case kStepStartEndDirection:
    case kStepDirectionStartEnd:
      return arc_start_end_direction(motion);
    case kStepCentreAngle:
    case kStepCentreIncludedAngle:
      return arc_start_centre_angle(motion);
    case kStepRadiusStartEnd:
    case kStepEndRadius:
      return arc_start_end_radius(motion);
    case kStepChordLength:
      return arc_start_centre_chord(motion);
    case kStepIncludedAngle:
    case kStepEndIncludedAngle:
      return arc_included_angle(motion);
    case kStepDirectionRadiusAngle:
      return arc_angle_radius_direction(motion);
    default:
      TR_ASSERT(kind >= 1 && kind <= 17);
      return -1;
  }
}

// The bulge is the tangent of a quarter of the included angle: 1 for a half circle, positive
// counterclockwise, negative clockwise, and growing without limit towards a full turn.
double bulge_of(double quarter) { return std::tan(quarter); }

}  // namespace

// Brings an included angle within one turn but keeps its sign: -90 degrees normalises to 270 and
// comes back as -90, while 540 becomes 180. Whole turns give 0, which the constructions then
// refuse as a zero bulge.
double normalise_included_angle(double raw) {
  const double a = normalize_angle(raw);
  if (std::fabs(a) < kArcTurnTolerance || std::fabs(a - kTwoPi) < kArcTurnTolerance) return 0.0;
  return raw >= 0.0 ? a : a - kTwoPi;
}

// Called by the drag loop for each answer. Returns the input code for an accepted or unfinished
// answer, kDragNothingNew for a sample that changes nothing or is refused, and kStepRefused for a
// final value with no valid geometry.
int read_input_step(DragCursor*) {
  ArcWork& w = g_arc_work;
  // A copy, so the flags added below for one kind do not stay in the stored request.
  InputRequest r = w.step_request;
  int rc = kInputCancelled;
  const int kind = w.kind;
  // The value before the answer, for the test of an unchanged motion sample.
  double kept_value = 0.0;
  Point3 kept_point{};
  switch (kind) {
    case kStepRadius:
      r.flags |= kInputNoZero | kInputNoNegative;
      kept_value = g_entity_radius;
      rc = read_step_distance(&r, &g_entity_radius);
      break;
    case kStepDiameter: {
      r.flags |= kInputNoZero | kInputNoNegative;
      kept_value = g_entity_radius;
      double diameter = 0.0;
      rc = read_step_distance(&r, &diameter);
      if (rc == kInputValue) g_entity_radius = diameter / 2.0;
      break;
    }
    case kStepRadiusStartEnd:
      // Negative values are allowed here and for the chord length: the sign chooses the larger of
      // the two possible arcs.
      r.flags |= kInputNoZero;
      kept_value = g_entity_radius;
      rc = read_step_distance(&r, &g_entity_radius);
      break;
    case kStepChordLength:
      r.flags |= kInputNoZero;
      kept_value = w.chord_length;
      rc = read_step_distance(&r, &w.chord_length);
      break;
    case kStepDiameterEnd:
    case kStepThirdPointCircle:
    case kStepThreePointArc:
      kept_point = w.end;
      rc = read_step_point(&r, &w.end, 0);
      break;
    case kStepStartEndDirection:
    case kStepEndIncludedAngle:
    case kStepEndRadius:
      kept_point = w.end;
      rc = read_step_point(&r, &w.end, 1);
      break;
    case kStepEndFromCentre:
      // The picked end goes to saved_end, not w.end, which follow_up refills from it before each
      // construction.
      kept_point = w.saved_end;
      rc = read_step_point(&r, &w.saved_end, 1);
      break;
    case kStepCentreStartEnd:
    case kStepCentreIncludedAngle:
      kept_point = w.centre;
      rc = read_step_point(&r, &w.centre, 0);
      break;
    case kStepCentreAngle:
    case kStepIncludedAngle:
      kept_value = w.included_angle;
      rc = read_step_angle(&r, &w.included_angle);
      break;
    case kStepDirectionStartEnd:
    case kStepDirectionRadiusAngle:
      kept_value = g_arc_direction;
      rc = read_step_direction(&r, &g_arc_direction);
      break;
    default:
      TR_ASSERT(kind >= 1 && kind <= 17);
      return kInputCancelled;
  }
  const int motion = rc == kInputValue ? is_motion_sample() : 0;
  // A final value ends the drag here: to the drag loop a value alone means "moved, redraw".
  if (rc == kInputValue && !motion && g_drag_state != 0) end_drag();
  // Cancelled input, keywords and deferred tangent picks leave here: they hold no definite value
  // to build from.
  if (rc != kInputValue || !(g_object_snap_record.result_word & kSnapResultDefinite)) return rc;
  // Skips the construction when the pointer gave the same value as before. force_next overrides
  // this for the first sample of a step and after a refusal, when no valid preview matches the
  // stored value.
  if (!w.force_next && motion) {
    bool same = false;
    switch (kind) {
      case kStepRadius: same = g_entity_radius == kept_value; break;
      case kStepDiameter: same = g_entity_radius == kept_value; break;
      case kStepRadiusStartEnd: same = g_entity_radius == kept_value; break;
      case kStepChordLength: same = w.chord_length == kept_value; break;
      case kStepCentreAngle:
      case kStepIncludedAngle: same = w.included_angle == kept_value; break;
      case kStepDirectionStartEnd:
      case kStepDirectionRadiusAngle: same = g_arc_direction == kept_value; break;
      default: {
        const Point3& now = kind == kStepEndFromCentre ? w.saved_end
                            : (kind == kStepCentreStartEnd || kind == kStepCentreIncludedAngle) ? w.centre
                                                                                                : w.end;
        // Only x and y count, since the constructions work in the plane.
        same = now.x == kept_point.x && now.y == kept_point.y;
      }
    }
    if (same) return kDragNothingNew;
  }
  g_input_pending = 0;
  if (follow_up(kind, motion) != 0) {
    // The refused value is already stored, so without this an identical next sample would be
    // skipped as unchanged.
    w.force_next = 1;
    // A refused motion sample leaves the preview as it is; a refused final value ends the step.
    return motion ? kDragNothingNew : kStepRefused;
  }
  w.force_next = 0;
  return rc;
}

// Runs one step to its end and returns the drag loop's result. Any snap request must be set before
// the call, since it is cleared on the way out.
int run_input_step(int kind) {
  g_arc_work.kind = static_cast<int16_t>(kind);
  // The first sample must be built even if it equals the value left by an earlier step.
  g_arc_work.force_next = 1;
  // Pointer motion reaches the step as answers while it drags: the preview follows it.
  const int saved_motion = g_motion_answers;
  g_motion_answers = 1;
  const int rc = run_drag_loop(0, read_input_step, nullptr, nullptr, nullptr);
  g_motion_answers = saved_motion;
  // Permission for deferred tangent or perpendicular picks holds for one step only; left set, it
  // would apply to the next prompt too.
  g_object_snap_record.request_word = 0;
  return rc;
}

// A null request keeps the one stored by an earlier call.
int run_input_step_with_request(const InputRequest* request, int kind) {
  if (request) g_arc_work.step_request = *request;
  return run_input_step(kind);
}

// ---- Constructions ------------------------------------------------------------------------------

int arc_center_from_points() {
  ArcWork& w = g_arc_work;
  CircleRecord c{};
  if (!circle_through_3_points(w.start, w.second, w.end, c)) return -1;
  w.centre.x = g_entity_centre.x = c.centre_x;
  w.centre.y = g_entity_centre.y = c.centre_y;
  g_entity_radius = c.radius;
  return 0;
}

int arc_angles_from_points(int motion) {
  ArcWork& w = g_arc_work;
  if (arc_center_from_points() != 0) return -1;
  const double t1 = angle_of(w.centre, w.start), t2 = angle_of(w.centre, w.second), t3 = angle_of(w.centre, w.end);
  // An odd count means the points run counterclockwise from start through second to end. Angles 0,
  // 90, 180 give 3; 270, 0, 90 give 1, still counterclockwise across zero; 0, 270, 180 give 2,
  // clockwise.
  const int n = (t3 > t2) + (t3 > t1) + (t2 > t1);
  double dt = t3 - t1;
  // Gives the sweep the sign of that direction: 270 to 90 counterclockwise is -180 and becomes
  // 180, while 0 to 180 clockwise becomes -180.
  if ((n & 1) && dt < kArcZeroTolerance) dt += kTwoPi;
  else if (!(n & 1) && dt > kArcZeroTolerance) dt -= kTwoPi;
  w.quarter_angle = dt / 4.0;
  g_entity_bulge = bulge_of(w.quarter_angle);
  // A nearly flat arc is refused; arc_complete also divides by the bulge when it has to find the
  // centre.
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance) return -1;
  arc_complete(kArcCentreKnown | kArcRadiusKnown | kArcQuarterKnown, motion);
  return 0;
}

// The start fixes the radius; the end point gives only a direction and is moved onto the circle.
// The arc runs counterclockwise, so start at 90 degrees and end at 0 sweep 270.
int arc_start_centre_end(int motion) {
  ArcWork& w = g_arc_work;
  const double start = angle_of(w.centre, w.start);
  const double radius = planar_distance(w.centre, w.start);
  const double l = planar_distance(w.centre, w.end);
  // An end on the centre has no direction, and the scaling below would divide by zero.
  if (l == 0.0) return -1;
  w.end.x = w.centre.x + (w.end.x - w.centre.x) * radius / l;
  w.end.y = w.centre.y + (w.end.y - w.centre.y) * radius / l;
  const double end = angle_of(w.centre, w.end);
  double dt = end - start;
  if (dt < kArcZeroTolerance) dt += kTwoPi;
  // An end on the start's ray would close the circle: no arc.
  if (dt > kTwoPi - kArcTurnTolerance) return -1;
  w.quarter_angle = dt / 4.0;
  g_entity_bulge = bulge_of(w.quarter_angle);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance) return -1;
  g_entity_radius = radius;
  arc_complete(kArcCentreKnown | kArcRadiusKnown | kArcQuarterKnown, motion);
  return 0;
}

// Turns the start about the centre by the signed included angle. Centre (0,0), start (5,0) and 90
// degrees put the end at (0,5), with a bulge of about 0.414.
int arc_start_centre_angle(int motion) {
  ArcWork& w = g_arc_work;
  const double radius = planar_distance(w.centre, w.start);
  const double start = angle_of(w.centre, w.start);
  const double end = normalize_angle(start + w.included_angle);
  w.quarter_angle = w.included_angle / 4.0;
  g_entity_bulge = bulge_of(w.quarter_angle);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance) return -1;
  g_entity_radius = radius;
  w.end.x = w.centre.x + radius * std::cos(end);
  w.end.y = w.centre.y + radius * std::sin(end);
  arc_complete(kArcCentreKnown | kArcRadiusKnown | kArcQuarterKnown, motion);
  return 0;
}

int arc_start_end_direction(int motion) {
  ArcWork& w = g_arc_work;
  w.chord_angle = angle_of(w.start, w.end);
  // The angle between start tangent and chord is half the included angle, so half of it is the
  // quarter angle. Chord at 0 and direction at 270 degrees give -135, normalised to 225, whose
  // tangent is 1: a half circle. The half turn added by normalising changes neither the tangent
  // nor, once multiplied by four, the arc's angles.
  const double q = normalize_angle((w.chord_angle - g_arc_direction) / 2.0);
  // Here the direction points straight away from the end point, and the tangent would have no
  // bound.
  if (std::fabs(q - kPi / 2.0) < kArcSmallTolerance || std::fabs(q - 3.0 * kPi / 2.0) < kArcSmallTolerance) return -1;
  w.quarter_angle = q;
  g_entity_bulge = bulge_of(q);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance || planar_distance(w.start, w.end) <= kArcZeroTolerance)
    return -1;
  arc_complete(kArcQuarterKnown, motion);
  return 0;
}

int arc_start_end_radius(int motion) {
  ArcWork& w = g_arc_work;
  const double signed_radius = g_entity_radius;
  const double r = std::fabs(signed_radius);
  double h = planar_distance(w.start, w.end) / 2.0;
  // Rounding could make half the chord slightly longer than the radius of an exact half circle,
  // which would then be refused.
  if (std::fabs(h - r) < kArcSmallTolerance) h = r;
  if (r < h || h <= kArcZeroTolerance) return -1;
  double half = std::asin(h / r);
  if (signed_radius < 0.0) half = kPi - half;
  w.quarter_angle = half / 2.0;
  g_entity_bulge = bulge_of(w.quarter_angle);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance) return -1;
  g_entity_radius = r;
  arc_complete(kArcRadiusKnown | kArcQuarterKnown, motion);
  return 0;
}

// Finds the end from the chord length, counterclockwise from the start. Radius 5 and chord 6 turn
// it by 73.74 degrees; chord -6 takes the larger arc of 286.26. A chord longer than the diameter
// is refused.
int arc_start_centre_chord(int motion) {
  ArcWork& w = g_arc_work;
  const double r = planar_distance(w.centre, w.start);
  if (r < kArcSmallTolerance) return -1;
  double s = std::fabs(w.chord_length) / (2.0 * r);
  if (std::fabs(s - 1.0) < kArcSmallTolerance) s = 1.0;
  if (s > 1.0 || s < kArcSmallTolerance) return -1;
  double half = std::asin(s);
  if (w.chord_length < 0.0) half = kPi - half;
  w.quarter_angle = half / 2.0;
  g_entity_bulge = bulge_of(w.quarter_angle);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance) return -1;
  const double end = angle_of(w.centre, w.start) + 2.0 * half;
  w.end.x = w.centre.x + r * std::cos(end);
  w.end.y = w.centre.y + r * std::sin(end);
  g_entity_radius = r;
  arc_complete(kArcCentreKnown | kArcRadiusKnown | kArcQuarterKnown, motion);
  return 0;
}

// Start, end and included angle are given; centre and radius are left for arc_complete to derive
// from the bulge.
int arc_included_angle(int motion) {
  ArcWork& w = g_arc_work;
  w.quarter_angle = w.included_angle / 4.0;
  g_entity_bulge = bulge_of(w.quarter_angle);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance || planar_distance(w.start, w.end) <= kArcZeroTolerance)
    return -1;
  arc_complete(kArcQuarterKnown, motion);
  return 0;
}

int arc_angle_radius_direction(int motion) {
  ArcWork& w = g_arc_work;
  w.quarter_angle = w.included_angle / 4.0;
  w.chord_angle = g_arc_direction;
  g_entity_bulge = bulge_of(w.quarter_angle);
  if (std::fabs(g_entity_bulge) < kArcSmallTolerance) return -1;
  // Chord length from radius and included angle: radius 5 and 90 degrees give about 7.07. The
  // absolute value keeps the end in the given direction for clockwise arcs too.
  const double chord = std::fabs(2.0 * g_entity_radius * std::sin(w.included_angle / 2.0));
  w.end.x = w.start.x + chord * std::cos(g_arc_direction);
  w.end.y = w.start.y + chord * std::sin(g_arc_direction);
  // Without the quarter flag, arc_complete recovers the quarter angle as the arctangent of the
  // bulge.
  arc_complete(kArcRadiusKnown, motion);
  return 0;
}

// Last step of the arc constructions. The flags tell which of centre, radius and quarter angle are
// already set; the others are derived from start, end and bulge, which must not be zero. Motion
// samples update only the preview entity, never the continuation.
void arc_complete(int flags, int motion) {
  ArcWork& w = g_arc_work;
  const double b = g_entity_bulge;
  const bool is_arc = g_current_entity.type == kCoreArc;
  Point3 centre = w.centre;
  double t = 0.0;
  if (!motion || is_arc) {
    if (!(flags & kArcCentreKnown)) {
      // k is the cotangent of half the included angle and sets how far the centre lies from the
      // chord's middle. Start (0,0), end (6,0) and bulge 1/3 give k = 4/3 and centre (3,4); bulge
      // 1 gives k = 0, the middle itself.
      const double k = (1.0 / b - b) / 2.0;
      centre.x = (w.start.x + w.end.x - k * (w.end.y - w.start.y)) / 2.0;
      centre.y = (w.start.y + w.end.y + k * (w.end.x - w.start.x)) / 2.0;
      w.centre.x = centre.x;
      w.centre.y = centre.y;
    }
    // Tangent at the end point: the radius direction turned a quarter turn, left for
    // counterclockwise arcs and right for clockwise ones.
    t = normalize_angle(angle_of(centre, w.end) + (b > 0.0 ? kPi / 2.0 : -kPi / 2.0));
  }
  if (!motion) {
    // The continuation of the next line or arc: the end point (normal frame, at the
    // elevation) and the direction there (world).
    record_undo(0, &g_line_continuation, sizeof g_line_continuation, 1);
    g_line_continuation.type = kCoreArc;
    g_line_continuation.point = {w.end.x, w.end.y, elevation()};
    const Vector3 d{std::cos(t), std::sin(t), 0.0};
    normal_to_world_vector(d, g_line_continuation.direction);
  }
  if (is_arc) {
    const double q = (flags & kArcQuarterKnown) ? w.quarter_angle : std::atan(b);
    // The entity's angles run counterclockwise. For a negative bulge the drawn end therefore
    // becomes the start angle, and subtracting the negative sweep leads on to the drawn start.
    if (b > 0.0) {
      g_entity_end_angle = normalize_angle(t - kPi / 2.0);
      g_entity_start_angle = normalize_angle(g_entity_end_angle - 4.0 * q);
    } else {
      g_entity_start_angle = normalize_angle(t + kPi / 2.0);
      g_entity_end_angle = normalize_angle(g_entity_start_angle - 4.0 * q);
    }
    g_entity_centre.x = centre.x;
    g_entity_centre.y = centre.y;
    if (!(flags & kArcRadiusKnown)) g_entity_radius = planar_distance(centre, w.start);
  } else if (motion && g_current_entity.type == kCoreVertex) {
    g_entity_point2.x = w.end.x;
    g_entity_point2.y = w.end.y;
  }
}

void reset_input_steps_state() {
  g_arc_work = ArcWork{};
  g_arc_direction = 0.0;
  // An installed query is dropped as well and has to be set again after a reset.
  g_motion_sample_query = nullptr;
  g_flat_mode = 0;
}
TR_REGISTER_STATE_RESET(reset_input_steps_state, kResetRankProgram);

}  // namespace tracery
