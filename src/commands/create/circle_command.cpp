/*
 * Runs the circle command: it asks for a centre or a keyword, lets the chosen form gather its
 * picks, then commits one circle entity. The forms share g_circle_work for sorted picks and the
 * working height, and pass results through g_entity_centre and g_entity_radius. Each pick leaves
 * its details in g_object_snap_record, so classify_circle_pick has to run before the next pick
 * overwrites them. The tangent solvers then work from the sorted lists. Settings changed for a
 * pick, such as elevation, drag mode and running snap, are put back before the form goes on or
 * returns.
 */
#include "commands/create/circle_command.h"

#include <cmath>

#include "commands/create/input_steps.h"
#include "commands/create/tangent_circle_solvers.h"
#include "core/point_entry.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/units.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/point_input_records.h"

namespace tracery {

// Zero means that no circle has been made yet, and the radius prompts then offer no default. It
// always holds a radius, even when the prompt shows a diameter.
double g_last_circle_radius = 0.0;

namespace {

constexpr int kGroup = 12;
constexpr int kCentreId = 1, kFormsId = 2, kNoCircleId = 3, kRadiusId = 4, kDiameterKeywordId = 5,
              kDiameterId = 6, kFirstTouchId = 7, kSecondTouchId = 8, kTouchNotPointId = 9,
              kTtrRadiusId = 10, kFirstEndId = 11, kSecondEndId = 12, kFirstPointId = 14,
              kSecondPointId = 15, kThirdPointId = 16, kLineNotFlatId = 17;
// These share one return value with kInputValue and kInputEmpty, so they must stay distinct from
// both. The value 1 has two meanings: two-point after the kFormsId keywords, diameter after the
// kDiameterKeywordId keyword.
constexpr int kKeywordTwoPoint = 1, kKeywordThreePoint = 2, kKeywordTangentTangentRadius = 3;
constexpr int kKeywordDiameter = 1;
// The picks of the three-point circle may touch lines, circles and arcs or name a centre line.
constexpr uint32_t kThreePickRequest = kSnapLineMayBeTangent | kSnapAllowDeferredTangent | kSnapAllowDeferredPerpendicular;
constexpr uint32_t kTangentPickRequest = kSnapLineMayBeTangent | kSnapAllowDeferredTangent;

// Without a current coordinate system the reference goes to a static stand-by value, so callers
// can save, set and restore the elevation without a null test.
double& elevation_ref() {
  static double none = 0.0;
  return g_current_coordsys ? g_current_coordsys->elevation : none;
}

// Keeps the current elevation of a command and puts it back at its end.
struct ElevationKeeper {
  double elevation = elevation_ref();
  ~ElevationKeeper() { elevation_ref() = elevation; }
};

void say(int id) { print_message("%s\n", lookup_message(kGroup, id)); }

// Shows the prompt with the last radius (times factor) as default when there is one; sets the
// empty-answer flag then.
void prompt_with_radius_default(int id, double factor, InputRequest* r) {
  // The caller must set its own flags before this call, since a later plain assignment would drop
  // kInputEmptyAllowed. With a last radius of 2.5 and a factor of 2 the prompt shows 5, while the
  // stored radius stays 2.5.
  if (std::fabs(g_last_circle_radius) != 0.0) {
    char text[64];
    const double value = g_last_circle_radius * factor;
    format_real(kFormatDistance, text, sizeof text, &value, 16);
    prompt_with_default(lookup_message(kGroup, id), text);
    r->flags |= kInputEmptyAllowed;
  } else {
    prompt_with_default(lookup_message(kGroup, id), "");
    r->flags &= ~kInputEmptyAllowed;
  }
}

// The first pick of the two- and three-pick forms: a 3D point unless flat, which fixes z.
int pick_circle_object(uint32_t request_word, Point3* p) {
  CircleWork& w = g_circle_work;
  InputRequest r{};
  r.flags = g_flat_mode ? 0 : kInput3dPoint;
  g_object_snap_record.request_word = request_word;
  const int rc = read_pick_point(&r, p);
  // The request word is global, so it is cleared on every outcome; otherwise the next point read
  // would still ask for deferred snaps. The result word stays for the caller.
  g_object_snap_record.request_word = 0;
  if (rc != kInputValue) return rc;
  // Only a definite point has a height to take over. After a deferred tangent or perpendicular
  // pick, the circle keeps the elevation it started with.
  if (!g_flat_mode && (g_object_snap_record.result_word & kSnapResultDefinite)) {
    w.z = p->z;
    w.z_state = 2;
    g_entity_elevation = p->z;
  }
  return rc;
}

// A later pick: a plain point at the circle's elevation.
int pick_next_circle_object(uint32_t request_word, Point3* p) {
  InputRequest r{};
  g_object_snap_record.request_word = request_word;
  const double kept = elevation_ref();
  // The circle's height may come from the first pick and differ from the current elevation, so it
  // is swapped in just for this read.
  elevation_ref() = g_circle_work.z;
  const int rc = read_pick_point(&r, p);
  elevation_ref() = kept;
  g_object_snap_record.request_word = 0;
  return rc;
}

int is_line_snap(const ObjectSnapRecord& snap) { return snap.deferred_type == kCoreLine; }

}  // namespace

int read_circle_step(const InputRequest* request, int kind) {
  const double kept = elevation_ref();
  elevation_ref() = g_circle_work.z;
  const int rc = run_input_step_with_request(request, kind);
  elevation_ref() = kept;
  return rc;
}

// Files the latest pick under points, perpendicular lines, tangent circles or tangent lines.
// Returns 0 when stored, -1 when the pick does not fit or its list is full, and 3 when a line is
// not flat and the message has already been shown. The limits are three of each, but only one
// perpendicular line.
int classify_circle_pick(const Point3& point) {
  CircleWork& w = g_circle_work;
  const ObjectSnapRecord& snap = g_object_snap_record;
  CirclePick pick{snap, point};
  if (snap.result_word & kSnapResultDefinite) {
    if (w.point_count >= 3) return -1;
    w.points[w.point_count++] = pick;
    return 0;
  }
  if (!(snap.result_word & kSnapResultTangent)) {
    TR_ASSERT(is_line_snap(snap));
    if (w.perpendicular_line_count >= 1 || !is_line_snap(snap)) return -1;
    if (!line_pick_is_flat(pick)) {
      say(kLineNotFlatId);
      return 3;
    }
    w.perpendicular_lines[w.perpendicular_line_count++] = pick;
    return 0;
  }
  if (!is_line_snap(snap)) {
    if (w.tangent_circle_count >= 3) return -1;
    w.tangent_circles[w.tangent_circle_count++] = pick;
    return 0;
  }
  if (!line_pick_is_flat(pick)) {
    say(kLineNotFlatId);
    return 3;
  }
  if (w.tangent_line_count >= 3) return -1;
  w.tangent_lines[w.tangent_line_count++] = pick;
  return 0;
}

int circle_centre_radius() {
  CircleWork& w = g_circle_work;
  InputRequest r{};
  r.flags = kInputFromLastPoint | kInputKeywords;
  r.keywords = lookup_message(kGroup, kDiameterKeywordId);
  prompt_with_radius_default(kRadiusId, 1.0, &r);
  // The centre goes into the entity before the step runs. For a definite answer this function
  // computes no radius, and circle_command uses what g_entity_radius holds after the step.
  g_entity_centre.x = w.centre.x;
  g_entity_centre.y = w.centre.y;
  g_object_snap_record.request_word = kTangentPickRequest;
  const int rc = read_circle_step(&r, kStepRadius);
  if (rc == kInputValue) {
    const ObjectSnapRecord& snap = g_object_snap_record;
    if (snap.result_word & kSnapResultDefinite) return kCircleSolved;
    if (!(snap.result_word & kSnapResultTangent)) {
      TR_ASSERT(snap.result_word & kSnapResultTangent);
      return kCircleSolved;
    }
    const CirclePick pick{snap, snap.pick_point};
    if (is_line_snap(snap)) {
      load_picked_line(pick);
      ImplicitLine line{};
      line_through_points(w.work_line[0], w.work_line[1], line);
      g_entity_radius = distance_to_implicit_line(w.centre, line);
      // A centre lying on the line gives distance 0, which is reported as no circle.
      return g_entity_radius > 0.0 ? kCircleSolved : kCircleNone;
    }
    load_picked_circle(pick);
    const PickedCircle& o = w.work_circle;
    // Two circles about the centre touch the picked one, at its far and near side. With the picked
    // centre 5 away and its radius 2, the radii are 7 and 3, and the touch point closer to the
    // pick decides.
    const double d = planar_distance(w.centre, o.centre);
    const double a = angle_of(w.centre, o.centre);
    Point3 t1{}, t2{};
    polar_point(w.centre, a, d + o.radius, t1);
    const double inner = std::fabs(d - o.radius);
    // When the centre lies inside the picked circle, the near touch point is on the opposite side.
    // With d = 1 and radius 4 it lies 3 away in direction a + pi, the far one 5 away along a.
    polar_point(w.centre, d >= o.radius ? a : a + kPi, inner, t2);
    g_entity_radius = d + o.radius;
    // With the centre practically on the picked circle the inner radius shrinks to nothing, so the
    // outer one is kept wherever the pick was.
    if (std::fmin(d, o.radius) * kCircleRelativeTolerance < inner &&
        planar_distance(t2, snap.pick_point) < planar_distance(t1, snap.pick_point))
      g_entity_radius = inner;
    return kCircleSolved;
  }
  if (rc == kKeywordDiameter) {
    InputRequest d{};
    d.flags = kInputFromLastPoint;
    prompt_with_radius_default(kDiameterId, 2.0, &d);
    const int drc = read_circle_step(&d, kStepDiameter);
    if (drc == kInputEmpty && (d.flags & kInputEmptyAllowed)) {
      // The prompt showed twice the last radius, so an empty answer takes the stored radius
      // without halving.
      g_entity_radius = g_last_circle_radius;
      return kCircleSolved;
    }
    return drc == kInputValue ? kCircleSolved : kCircleReported;
  }
  if (rc == kInputEmpty && (r.flags & kInputEmptyAllowed)) {
    g_entity_radius = g_last_circle_radius;
    return kCircleSolved;
  }
  return kCircleReported;
}

int circle_two_objects() {
  show_prompt(lookup_message(kGroup, kFirstEndId));
  Point3 first{};
  if (pick_circle_object(kTangentPickRequest, &first) != kInputValue) return kCircleReported;
  // Read now, because the second pick replaces the snap record.
  const bool first_is_point = (g_object_snap_record.result_word & kSnapResultDefinite) != 0;
  if (const int c = classify_circle_pick(first)) return c;
  show_prompt(lookup_message(kGroup, kSecondEndId));
  g_object_snap_record.request_word = kTangentPickRequest;
  InputRequest r{};
  const int16_t drag = g_drag_mode;
  // Dragging needs a fixed first end. After a deferred tangent there is none yet, so drag mode is
  // off for this step only.
  if (first_is_point) g_arc_work.start = first;
  else g_drag_mode = 0;
  const int rc = read_circle_step(&r, kStepDiameterEnd);
  g_drag_mode = drag;
  // A refused step does not end the form: the pick still goes to classify_circle_pick, which
  // decides from the snap record.
  if (rc != kInputValue && rc != kStepRefused) return kCircleReported;
  if (const int c = classify_circle_pick(g_arc_work.end)) return c;
  return solve_two_pick_circle();
}

int circle_three_objects() {
  CircleWork& w = g_circle_work;
  show_prompt(lookup_message(kGroup, kFirstPointId));
  Point3 p{};
  if (pick_circle_object(kThreePickRequest, &p) != kInputValue) return kCircleReported;
  if (const int c = classify_circle_pick(p)) return c;
  show_prompt(lookup_message(kGroup, kSecondPointId));
  if (pick_next_circle_object(kThreePickRequest, &p) != kInputValue) return kCircleReported;
  if (const int c = classify_circle_pick(p)) return c;
  show_prompt(lookup_message(kGroup, kThirdPointId));
  g_object_snap_record.request_word = kThreePickRequest;
  InputRequest r{};
  const int16_t drag = g_drag_mode;
  // A circle can be dragged only through two known points. One point and one tangent line give
  // point_count 1, so dragging is switched off.
  if (w.point_count == 2) {
    g_arc_work.start = w.points[0].point;
    g_arc_work.second = w.points[1].point;
  } else {
    g_drag_mode = 0;
  }
  const int rc = read_circle_step(&r, kStepThirdPointCircle);
  g_drag_mode = drag;
  if (rc != kInputValue && rc != kStepRefused) return kCircleReported;
  if (const int c = classify_circle_pick(g_arc_work.end)) return c;
  return solve_three_pick_circle();
}

int circle_tangent_tangent_radius() {
  CircleWork& w = g_circle_work;
  const uint16_t running = g_running_snap_mode;
  // Both touch picks run with tangent as the running snap. The user's mode must be restored on the
  // cancelled exit as well as after the loop.
  g_running_snap_mode = kSnapTangent;
  int accepted = 0;
  while (accepted < 2) {
    g_object_snap_record.request_word = kTangentPickRequest;
    show_prompt(lookup_message(kGroup, accepted == 0 ? kFirstTouchId : kSecondTouchId));
    InputRequest r{};
    r.flags = kInputNoFilters;
    Point3 p{};
    const int rc = read_pick_point(&r, &p);
    g_object_snap_record.request_word = 0;
    if (rc != kInputValue) {
      g_running_snap_mode = running;
      return kCircleReported;
    }
    if (g_object_snap_record.result_word & kSnapResultDefinite) {
      say(kTouchNotPointId);
      continue;
    }
    // Only a stored pick moves on to the next prompt. A result of 3 has shown its own message, so
    // the same object is simply asked for again.
    const int c = classify_circle_pick(p);
    if (c == -1) say(kTouchNotPointId);
    else if (c == 0) ++accepted;
  }
  g_running_snap_mode = running;
  InputRequest r{};
  r.flags = kInputNoZero | kInputNoNegative;
  prompt_with_radius_default(kTtrRadiusId, 1.0, &r);
  const int rc = get_distance_value(&r, &w.radius);
  if (rc == kInputEmpty && (r.flags & kInputEmptyAllowed)) w.radius = g_last_circle_radius;
  else if (rc != kInputValue) return kCircleReported;
  return solve_tangent_tangent_radius();
}

void circle_command() {
  // Declared first so that it saves the elevation before any form changes it and restores it on
  // leaving.
  ElevationKeeper keeper;
  CircleWork& w = g_circle_work;
  w = CircleWork{};
  w.z = elevation_ref();
  // State 2 marks the height as settled: at once in flat mode, otherwise when a definite point
  // supplies it.
  w.z_state = g_flat_mode ? 2 : 0;
  g_object_snap_record.request_word = 0;
  begin_entity(kCoreCircle);
  show_prompt(lookup_message(kGroup, kCentreId));
  InputRequest r{};
  r.flags = kInputKeywords | (g_flat_mode ? 0u : kInput3dPoint);
  r.keywords = lookup_message(kGroup, kFormsId);
  Point3 centre{};
  const int answer = get_point_xyz(&r, &centre.x, &centre.y, &centre.z);
  int result = kCircleReported;
  if (answer == kInputValue) {
    w.centre = centre;
    if (!g_flat_mode) {
      w.z = centre.z;
      w.z_state = 2;
      g_entity_elevation = centre.z;
    }
    result = circle_centre_radius();
  } else if (answer == kKeywordTwoPoint) {
    result = circle_two_objects();
  } else if (answer == kKeywordThreePoint) {
    result = circle_three_objects();
    // The three-pick form leaves its result in the work record, so it is copied to where the
    // commit below looks for it.
    g_entity_centre.x = w.centre.x;
    g_entity_centre.y = w.centre.y;
    g_entity_radius = w.radius;
  } else if (answer == kKeywordTangentTangentRadius) {
    result = circle_tangent_tangent_radius();
  }
  if (result == kCircleSolved) {
    // The entity is begun afresh below, so centre and radius are saved first and then set again.
    // The height goes into the elevation and the centre's z stays 0.
    const Point3 c = g_entity_centre;
    const double radius = g_entity_radius;
    begin_entity(kCoreCircle);
    g_entity_centre = {c.x, c.y, 0.0};
    g_entity_radius = radius;
    g_entity_elevation = w.z;
    if (commit_new_entity() == 0) {
      // The old value must be journalled before it is overwritten, so that undoing the circle also
      // brings back the earlier default. A failed commit leaves the default alone.
      record_undo(0, &g_last_circle_radius, sizeof g_last_circle_radius, 1);
      g_last_circle_radius = radius;
    }
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  } else if (result == kCircleNone || result == -1) {
    say(kNoCircleId);
  }
}

void reset_circle_command_state() { g_last_circle_radius = 0.0; }
TR_REGISTER_STATE_RESET(reset_circle_command_state, kResetRankProgram);

}  // namespace tracery
