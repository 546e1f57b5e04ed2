/*
 * Removes the stretch between two points from one picked object. break_command picks the object,
 * refuses kinds and sizes it cannot handle, asks for the points and passes them in world
 * coordinates to break_current_entity, which chooses a routine by type. The routines work in place
 * on the shared record g_current_entity: the first remaining piece is written back over the
 * original, and a second piece is then appended from the same record with just its geometry
 * changed. That order matters, and so does saving the original end points before the first write.
 * The object must be the current entity when the break starts.
 */
#include "commands/edit/break_command.h"

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/trim_extend_command.h"
#include "core/command_table.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Messages of group 54.
constexpr int kMsgSelect = 1, kMsgNothingPicked = 2, kMsgBlockReference = 3, kMsgCannotBreak = 5;
constexpr int kMsgFirstPoint = 6, kMsgSecondPoint = 7, kMsgOrFirst = 8, kMsgKeywords = 9, kMsgSameAngle = 10;

// A line shorter than this (squared) cannot be broken; the break points' tolerance is this
// factor of the view height; two circle angles closer than the last are one.
constexpr double kMinimumLengthSq = 1e-20;
constexpr double kBreakToleranceFactor = 1e-8;
constexpr double kMinimumAngle = 1e-9;

const char* message(int id) { return lookup_message(kBreakMessageGroup, id); }
// The text goes in as an argument, not as the format, so a percent sign in a message is printed as
// it is.
void print_line(const char* text) { print_message("%s\n", text); }

double distance_sq(const Point3& a, const Point3& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// The point of the line nearest to p in the coordinate system's plan, and its distance along
// the line from the start.
Point3 project_on_line(const Point3& p, const Point3& a, const Point3& b, double* along) {
  // Works in the plane across g_default_extrusion, so a point picked in plan finds the line even
  // when their heights differ.
  const Vector3 n = g_default_extrusion;
  const Point3 fa = to_frame(a, n), fb = to_frame(b, n), fp = to_frame(p, n);
  double x = 0.0, y = 0.0;
  perpendicular_foot_2d(fp.x, fp.y, fa.x, fa.y, fb.x, fb.y, &x, &y, 1);
  const double len2 = (fb.x - fa.x) * (fb.x - fa.x) + (fb.y - fa.y) * (fb.y - fa.y);
  // The result is a fraction of the plan length: on a line from x = 0 to x = 10, a foot at x = 4
  // gives 0.4. A line with no length in plan gives 0 instead of dividing by zero.
  const double t = len2 > 0.0 ? ((x - fa.x) * (fb.x - fa.x) + (y - fa.y) * (fb.y - fa.y)) / len2 : 0.0;
  *along = t;
  // The height is interpolated with the same fraction, so the break point lies on a sloping line
  // and not at the height of the pick.
  return from_frame(Point3{x, y, fa.z + (fb.z - fa.z) * t}, n);
}

// The angle is taken about the centre in the entity's own plane. The distance from the centre
// plays no part, so a point off the curve still gives a usable angle.
double angle_in_frame(const Point3& world, const EntityRecord& e) {
  const Point3 p = to_frame(world, e.extrusion);
  return normalize_angle(std::atan2(p.y - e.centre.y, p.x - e.centre.x));
}

void redraw() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

// The old picture is erased before the record is written, while the display still matches it. The
// id stays the same, so the first piece remains the picked object.
void rewrite() {
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(g_current_entity_id);
  update_current_entity();
  redraw();
}

// Stores the record, as it now stands, as a new entity. Whatever the caller did not change is
// carried over from the piece written before.
void append_piece() {
  if (append_current_entity() == 0) redraw();
}

// Breaking a line from 0 to 10 at 3 and 7 keeps 0 to 3 and appends 7 to 10. Two equal points
// inside the line split it into two pieces that touch.
int break_line(Point3 p1, Point3 p2) {
  EntityRecord& e = g_current_entity;
  const double h = g_current_viewport ? g_current_viewport->view_height : 1.0;
  // Squared so that it can be compared with distance_sq without a root. A view height of 100 gives
  // a tolerance of 1e-6 drawing units.
  const double tol_sq = (h * kBreakToleranceFactor) * (h * kBreakToleranceFactor);
  const Point3 start = e.point1, end = e.point2;
  double t1 = 0.0, t2 = 0.0;
  p1 = project_on_line(p1, start, end, &t1);
  p2 = project_on_line(p2, start, end, &t2);
  // After this p1 is the break nearer the start, whatever order the user gave the points in; the
  // cases below depend on it.
  if (t2 < t1) std::swap(p1, p2);
  const bool at_start = distance_sq(p1, start) <= tol_sq, at_end = distance_sq(p2, end) <= tol_sq;
  if (at_start && at_end) {
    erase_current_entity_dropping_display_1();
    return 1;
  }
  // Nothing remains before the first break, so the original object becomes the far piece and no
  // new entity is needed.
  if (at_start) {
    e.point1 = p2;
    rewrite();
    return 1;
  }
  e.point2 = p1;
  rewrite();
  if (!at_end) {
    // The record was already shortened to p1, so the far end has to come from the saved copy.
    e.point1 = p2;
    e.point2 = end;
    append_piece();
  }
  return 1;
}

// Unlike a line or an arc, a circle has no ends, so the order of the points decides which part
// goes. With the first at 0 degrees and the second at 90, the arc from 90 round to 0 is kept and
// the first quarter disappears.
int break_circle(const Point3& p1, const Point3& p2) {
  EntityRecord& e = g_current_entity;
  const double start = angle_in_frame(p2, e), end = angle_in_frame(p1, e);
  // remainder measures the gap across the zero direction too, so angles just below 2*pi and just
  // above 0 count as the same. Such a pair would leave an arc with equal ends.
  if (std::fabs(std::remainder(end - start, kTwoPi)) < kMinimumAngle) {
    print_line(message(kMsgSameAngle));
    return 0;
  }
  // The part counter-clockwise from the first point to the second goes.
  e.type = kCoreArc;
  e.start_angle = start;
  e.end_angle = end;
  rewrite();
  return 1;
}

// Works with angles measured from the arc's start, so an arc across the zero direction needs no
// special case. For an arc from 350 to 30 degrees broken at 0 and 20, the parameters are 10 and 30
// of a sweep of 40; 350 to 0 is kept and 20 to 30 is appended.
int break_arc(const Point3& p1, const Point3& p2) {
  EntityRecord& e = g_current_entity;
  const double start = e.start_angle, end = e.end_angle;
  double sweep = end - start;
  if (sweep < 0.0) sweep += kTwoPi;
  const double a = arc_break_parameter(angle_in_frame(p1, e), start, sweep);
  const double b = arc_break_parameter(angle_in_frame(p2, e), start, sweep);
  const double t = std::fmin(a, b), T = std::fmax(a, b);
  const bool keeps_tail = T < sweep - kMinimumAngle;
  // A near break at the start leaves no first piece. The tail then takes over the original object,
  // or the object is erased when there is no tail either.
  if (t > kMinimumAngle) {
    e.end_angle = normalize_angle(start + t);
    rewrite();
    if (keeps_tail) {
      e.start_angle = normalize_angle(start + T);
      e.end_angle = end;
      append_piece();
    }
    return 1;
  }
  if (keeps_tail) {
    e.start_angle = normalize_angle(start + T);
    rewrite();
  } else {
    erase_current_entity_dropping_display_1();
  }
  return 1;
}

// The foot of a point on one long edge of a filled quadrilateral, clamped to the edge, and its
// squared distance from the edge's start as its parameter.
struct EdgeFoot {
  Point3 point;
  double param;
};

EdgeFoot foot_on_edge(const Point3& p, const Point3& from, const Point3& to) {
  EdgeFoot f{};
  perpendicular_foot_2d(p.x, p.y, from.x, from.y, to.x, to.y, &f.point.x, &f.point.y, 1);
  f.point.z = from.z;
  // A squared distance is enough because the values are just compared with one another, and
  // squaring keeps their order.
  f.param = (f.point.x - from.x) * (f.point.x - from.x) + (f.point.y - from.y) * (f.point.y - from.y);
  return f;
}

// A filled quadrilateral breaks across its two long edges (corner 1 to 3 and corner 2 to 4): the
// part from corners 1 and 2 to the nearer break stays, and the part from the farther break to
// corners 3 and 4 becomes a new one. The points are taken into its plane.
int break_filled_quad(const Point3& w1, const Point3& w2) {
  EntityRecord& e = g_current_entity;
  const double h = g_current_viewport ? g_current_viewport->view_height : 1.0;
  const double tol_sq = (h * kBreakToleranceFactor) * (h * kBreakToleranceFactor);
  const Point3 p1 = to_frame(w1, e.extrusion), p2 = to_frame(w2, e.extrusion);
  const Point3 c1 = e.point1, c2 = e.point2, c3 = e.point3, c4 = e.point4;
  EdgeFoot a1 = foot_on_edge(p1, c1, c3), a2 = foot_on_edge(p2, c1, c3);
  EdgeFoot b1 = foot_on_edge(p1, c2, c4), b2 = foot_on_edge(p2, c2, c4);
  // The order is judged on the edge from corner 1 to 3, and both pairs are swapped together, so a
  // break line keeps its two feet.
  if (a2.param < a1.param) std::swap(a1, a2), std::swap(b1, b2);
  const auto at = [tol_sq](const Point3& p, const Point3& q) {
    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) <= tol_sq;
  };
  // Both feet must lie on the corners before the piece counts as gone. If just one does, a piece
  // that narrows to a point on that side is kept.
  const bool near_at_start = at(a1.point, c1) && at(b1.point, c2);
  const bool far_at_end = at(a2.point, c3) && at(b2.point, c4);
  if (near_at_start) {
    if (far_at_end) {
      erase_current_entity_dropping_display_1();
      return 1;
    }
    e.point1 = a2.point;
    e.point2 = b2.point;
    rewrite();
    return 1;
  }
  e.point3 = a1.point;
  e.point4 = b1.point;
  rewrite();
  if (!far_at_end) {
    e.point1 = a2.point;
    e.point2 = b2.point;
    // Corners 3 and 4 of the record hold the near break by now, so the originals are put back for
    // the far piece.
    e.point3 = c3;
    e.point4 = c4;
    append_piece();
  }
  return 1;
}

// 1 when both long edges of a filled quadrilateral have a length to break.
bool long_edges_measure(const EntityRecord& e) {
  // Lengths are compared in the entity's own plane and squared: the limit of 1e-20 stands for a
  // length of 1e-10.
  const auto plan_sq = [](const Point3& a, const Point3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
  };
  return plan_sq(e.point1, e.point3) > kMinimumLengthSq && plan_sq(e.point2, e.point4) > kMinimumLengthSq;
}

int break_handler(int, const char*) { return break_command(); }

}  // namespace

// Both angles must lie within one turn of each other, since a single turn is added or taken off.
// With start 0 and sweep 90 degrees, an angle of 100 is 10 past the end and gives 90, while 350 is
// 10 before the start and gives 0. A tie goes to the start.
double arc_break_parameter(double angle, double start, double sweep) {
  double t = angle - start;
  if (t < 0.0) t += kTwoPi;
  // Adding a turn to a tiny negative difference can round to exactly 2*pi; this brings it back to
  // 0, so that it is not taken for a point far off the arc.
  if (t >= kTwoPi) t -= kTwoPi;
  if (t > sweep) t = (kTwoPi - t) > (t - sweep) ? sweep : 0.0;
  return t;
}

int break_current_entity(const Point3& p1, const Point3& p2) {
  switch (g_current_entity.type) {
    case kCoreLine:
    case kCoreOldLine: return break_line(p1, p2);
    case kCoreCircle: return break_circle(p1, p2);
    case kCoreArc: return break_arc(p1, p2);
    case kCoreFilledQuad: return break_filled_quad(p1, p2);
    case kCorePolyline: {
      // The tolerances depend on the current view height, so they are set just before
      // break_polyline runs.
      set_edit_tolerances(g_current_viewport ? g_current_viewport->view_height : 1.0);
      const int rc = break_polyline(p1, p2);
      // A negative result is reported here as an object that cannot be broken; zero also counts as
      // unchanged but prints nothing here.
      if (rc < 0) print_line(message(kMsgCannotBreak));
      return rc > 0 ? 1 : 0;
    }
    default: print_line(message(kMsgCannotBreak)); return 0;
  }
}

// Asks again until a breakable object is picked; an empty or cancelled answer at that question
// ends the command. Once the points are given the command ends whether or not the break worked.
int break_command() {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgSelect), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return kCommandDone;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) {
      print_line(message(kMsgNothingPicked));
      continue;
    }
    // When the pick finds several objects, the first one is used.
    const ObjectId picked = found.front().id;
    seek_current_entity(picked);
    const EntityRecord& e = g_current_entity;
    int refusal = 0;
    if (e.type == kCoreBlockReference) refusal = kMsgBlockReference;
    else if (e.type == kCoreLine || e.type == kCoreOldLine) refusal = distance_sq(e.point1, e.point2) > kMinimumLengthSq ? 0 : kMsgCannotBreak;
    else if (e.type == kCoreCircle || e.type == kCoreArc) refusal = e.radius > 0.0 ? 0 : kMsgCannotBreak;
    else if (e.type == kCorePolyline) refusal = (e.polyline_flags & (0x10 | 0x40)) ? kMsgCannotBreak : 0;
    else if (e.type == kCoreFilledQuad) refusal = long_edges_measure(e) ? 0 : kMsgCannotBreak;
    // Provisional: curves kept only in the object model wait for its breaking service; they are
    // refused as objects that cannot be broken.
    else refusal = kMsgCannotBreak;
    // The entity is closed before the point questions and on the refusal path alike, so the id is
    // what carries the choice forward.
    close_current_entity();
    if (refusal) {
      print_line(message(refusal));
      continue;
    }
    // The point used to pick the object serves as the first break point until the user asks to
    // give another.
    Point3 first = entry.first_point, second{};
    bool first_from_pick = true;
    for (;;) {
      InputRequest r{};
      // The keyword that replaces the first point is offered while that point still comes from the
      // pick, so it can be used once.
      r.flags = kInput3dPoint | (first_from_pick ? kInputKeywords : 0);
      r.keywords = message(kMsgKeywords);
      std::string prompt = message(kMsgSecondPoint);
      const size_t at = prompt.find("%s");
      if (at != std::string::npos) prompt.replace(at, 2, first_from_pick ? message(kMsgOrFirst) : "");
      show_prompt(prompt.c_str());
      const int rc = get_point(&r, &second);
      if (rc == kInputValue) break;
      if (rc == 1 && first_from_pick) {
        InputRequest f{};
        f.flags = kInput3dPoint;
        show_prompt(message(kMsgFirstPoint));
        if (get_point(&f, &first) != kInputValue) return kCommandDone;
        // The loop then asks for the second point again, this time without the keyword in the
        // prompt.
        first_from_pick = false;
        continue;
      }
      return kCommandDone;
    }
    Point3 w1, w2;
    // The answers are in the current coordinate system, while break_current_entity expects world
    // points.
    normal_to_world_point(first, w1);
    normal_to_world_point(second, w2);
    // The record was closed before the questions, so it is read again here; the break routines
    // change whatever entity is current.
    seek_current_entity(picked);
    const int broken = break_current_entity(w1, w2);
    close_current_entity();
    // Hatches bound to the object follow the change.
    if (broken > 0) notify_if_hatch_linked(picked, 0);
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
    return kCommandDone;
  }
}

// Ties command number 44 to the handler, which ignores its arguments and runs break_command.
void install_break_command() { set_command_handler(44, break_handler); }

}  // namespace tracery
