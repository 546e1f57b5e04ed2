// Radius and diameter dimensions of a picked circle or arc, with the leader end dragged (a
// typed number fixes the leader's length), and centre marks added as lines of their own.
#include <cmath>
#include <cstdlib>
#include <string>

#include "annotation/dimension_generation.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_text.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "core/drag_loop.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

// Message numbers within group 118, passed to lookup_message together with kGroup.
constexpr int kGroup = 118;
constexpr int kPickId = 1, kNotCircleId = 2, kLeaderId = 6, kNoMarkSizeId = 8, kMarkPickId = 9, kMarkNotCircleId = 10,
              kKeywordsId = 11;
constexpr int kKeywordText = 1, kKeywordAngle = 2;

// The circle being dimensioned (normal frame) and what the drag has made of it.
struct RadialWork {
  Point3 centre{};
  double radius = 0.0;
  double elevation = 0.0;
  // 1 for a diameter, 0 for a radius; it decides whether the far point is the opposite circle
  // point or the centre.
  int diameter = 0;
  int fixed_length = 0;  // a typed leader length
  // Read only while fixed_length is set. It is measured outwards from the circle point, so a
  // negative length runs towards the centre.
  double length = 0.0;
  // Starts as the pick and gives the leader its direction even when the length was typed.
  Point3 leader_end{};
};
// File-level state, because the drag callback receives nothing but the point: preview_leader_at
// reads the circle and the draft from here.
RadialWork g_radial;
DimensionDraft g_radial_draft;

// The draft's points for a leader end: the circle point towards it, the opposite point or the
// centre, and the leader.
void place_radial_points(const RadialWork& w, const Point3& end, DimensionDraft* draft) {
  // Example: centre (10,10), radius 5 and end (20,10) give the angle 0 and the near point (15,10).
  // The far point is (5,10) for a diameter and (10,10) for a radius. A typed length of 3 puts the
  // leader end at (18,10).
  const RadialWork& c = w;
  double a = std::atan2(end.y - c.centre.y, end.x - c.centre.x);
  // An end on the centre has no direction, so the leader runs along the positive X axis.
  if (end.x == c.centre.x && end.y == c.centre.y) a = 0.0;
  const double ca = std::cos(a), sa = std::sin(a);
  const Point3 near{c.centre.x + c.radius * ca, c.centre.y + c.radius * sa, c.elevation};
  const Point3 far = c.diameter ? Point3{c.centre.x - c.radius * ca, c.centre.y - c.radius * sa, c.elevation}
                                : Point3{c.centre.x, c.centre.y, c.elevation};
  normal_to_world_point(near, draft->points[2]);
  normal_to_world_point(far, draft->points[3]);
  draft->rotation = a;
  draft->direction = -coordinate_system_x_angle();
  Point3 leader = end;
  // With a typed length the end supplies the direction alone; its distance from the circle is
  // ignored.
  if (w.fixed_length) leader = Point3{near.x + w.length * ca, near.y + w.length * sa, c.elevation};
  draft->leader_length = w.fixed_length ? w.length : 0.0;
  if (w.fixed_length || dimension_setting_number("TEXT_USER_POSITION")) {
    normal_to_world_point(leader, draft->text_point);
    draft->type_word = static_cast<int16_t>(draft->type_word | kDimensionUserTextFlag);
  } else {
    // The same draft is placed before the drag and again after it, so a flag set by an earlier
    // placement has to be cleared here. The text point is left as it was.
    draft->type_word = static_cast<int16_t>(draft->type_word & ~kDimensionUserTextFlag);
  }
}

void preview_leader_at(const Point3& at) {
  // Works on a copy, so the points and flags of one drag position do not leak into the draft that
  // the next position starts from.
  DimensionDraft draft = g_radial_draft;
  place_radial_points(g_radial, at, &draft);
  preview_dimension_draft(draft);
}

// 0 when the leader end was placed, -1 cancelled.
int drag_radial_leader(DimensionDraft* draft, int text_kind, double measured) {
  RadialWork& w = g_radial;
  // Saved here and put back after the loop. Every way out of the loop is a break, so the restoring
  // line is always reached; a return inside the loop would leave the setting changed.
  const uint8_t drag_whole = dimension_drag_whole();
  dimension_drag_whole() = 1;
  int result = -1;
  for (;;) {
    // Refreshed on each pass, since the text or its angle may have been changed by a keyword and
    // the preview draws from this copy.
    g_radial_draft = *draft;
    show_prompt(lookup_message(kGroup, kLeaderId));
    InputRequest r{};
    r.flags = kInputKeywords | kInputArbitraryText;
    r.keywords = lookup_message(kGroup, kKeywordsId);
    set_extended_input_flags(&r, kInputExtNoDirectDistance);
    Point3 at{};
    const int rc = drag_point_answer(&r, &at, 0, preview_leader_at);
    if (rc == kInputValue) {
      w.leader_end = at;
      result = 0;
      break;
    }
    if (rc == kInputText) {
      char* end = nullptr;
      const double length = std::strtod(g_input_buffer, &end);
      // The whole input must be a finite number. Text such as "3x" fails the end test, and "inf"
      // or "nan", which strtod accepts, fails the last one; these are then handled as a variable
      // name.
      if (end != g_input_buffer && *end == '\0' && std::isfinite(length)) {
        // A leader of that length from the circle point, towards where the leader ran last.
        g_input_pending = 0;
        w.fixed_length = 1;
        // A radius leader may run inwards: radius 5 with length -2 ends 3 from the centre. For a
        // diameter a negative length becomes 0, which ends the leader on the circle.
        w.length = w.diameter && length < 0.0 ? 0.0 : length;
        // An all-zero leader end counts as not set; a point to the right of the circle then gives
        // the angle 0.
        if (w.leader_end.x == 0.0 && w.leader_end.y == 0.0 && w.leader_end.z == 0.0)
          w.leader_end = Point3{w.centre.x + w.radius + 1.0, w.centre.y, w.elevation};
        result = 0;
        break;
      }
      // The settings must be kept before the variable changes; radial_command puts them back after
      // the drag.
      keep_settings_for_this_dimension();
      set_dimension_variable_by_name(2);
      continue;
    }
    if (rc == kKeywordText) {
      if (!ask_draft_text(draft, text_kind, measured, 1)) break;
      continue;
    }
    if (rc == kKeywordAngle) {
      if (get_dimension_angle(&draft->text_angle) == kInputCancelled) break;
      continue;
    }
    break;
  }
  dimension_drag_whole() = drag_whole;
  return result;
}

void radial_command(int diameter) {
  record_dimension_undo();
  g_dimension_chain.previous_type = -1;
  Point3 pick{};
  for (;;) {
    if (pick_dimension_object(lookup_message(kGroup, kPickId), &pick) != 3) return;
    if (g_current_entity.type == kCoreCircle || g_current_entity.type == kCoreArc) break;
    print_message("%s", lookup_message(kGroup, kNotCircleId));
  }
  // A fresh record drops the typed length of the previous dimension, which would otherwise still
  // fix the leader.
  g_radial = RadialWork{};
  RadialWork& w = g_radial;
  w.centre = Point3{g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
  w.radius = g_entity_radius;
  w.elevation = g_entity_elevation;
  w.diameter = diameter;
  w.leader_end = pick;
  const int kind = diameter ? kDimTextDiameter : kDimTextRadius;
  // A circle of radius 2.5 measures 5.0 as a diameter and 2.5 as a radius.
  const double measured = diameter ? 2.0 * w.radius : w.radius;
  DimensionDraft draft;
  draft.type_word = static_cast<int16_t>(diameter ? 3 : 4);
  // Places the points from the pick first, so the draft is complete when the text is asked for.
  place_radial_points(w, pick, &draft);
  if (!ask_draft_text(&draft, kind, measured, 0)) return;
  if (drag_radial_leader(&draft, kind, measured) == 0) {
    // The drag left its result in leader_end and perhaps in the fixed length, not in the draft, so
    // the points are computed again before the dimension is made.
    place_radial_points(w, w.leader_end, &draft);
    finish_dimension(draft);
  }
  // Reached after a placed and after a cancelled drag alike, so variables typed during either do
  // not outlast the command.
  restore_settings_after_dimension();
}

}  // namespace

void diameter_dimension_command() { radial_command(1); }
void radius_dimension_command() { radial_command(0); }

void centre_mark_command() {
  // A size of zero means that no marks are drawn, so the command refuses before asking for a pick.
  if (g_dimension_settings.reals[dim_slot::kCentreMark] == 0.0) {
    print_message("%s", lookup_message(kGroup, kNoMarkSizeId));
    g_input_pending = 1;
    return;
  }
  g_dimension_chain.previous_type = -1;
  for (;;) {
    if (pick_dimension_object(lookup_message(kGroup, kMarkPickId), nullptr) != 3) return;
    if (g_current_entity.type == kCoreCircle || g_current_entity.type == kCoreArc) break;
    print_message("%s", lookup_message(kGroup, kMarkNotCircleId));
  }
  // The centre is passed with z 0 because the elevation goes to the drawing call as a separate
  // argument.
  const Point3 centre{g_entity_centre.x, g_entity_centre.y, 0.0};
  const double radius = g_entity_radius;
  const Vector3 normal = g_entity_extrusion;
  const double elevation = g_entity_elevation;
  SavedDimensionColours colours;
  // The colours are saved around the drawing call and put back as soon as the mark is drawn.
  save_dimension_colours(&colours);
  draw_centre_mark_entities(centre, radius, normal, elevation);
  restore_dimension_colours(colours);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

}  // namespace tracery
