// Linear dimensions: aligned with the origins, horizontal, vertical, rotated by an asked angle,
// or (LINEARDIM) horizontal or vertical as the dimension line is dragged above, below or beside
// the origins. The origins are two points or a picked line, arc or circle.
#include <cmath>
#include <cstdio>
#include <string>

#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_text.h"
#include "annotation/dimension_work.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "core/drag_loop.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"

namespace tracery {

// Shared by the origin questions, the drag and its callback, and the making of the dimension. A
// command clears it, ask_linear_origins fills it and make_linear_dimension uses it up, so that
// order must be kept.
LinearWork g_linear_work;

namespace {

constexpr int kGroup = 116;
constexpr int kAngleId = 6, kSecondOriginId = 9, kFirstOriginId = 10, kNotLinearObjectId = 12,
              kLocationFixedId = 14, kKeywordsFixedId = 15, kObjectId = 17, kKeywordsFreeId = 19,
              kLocationFreeId = 20, kRotatedAngleId = 21;
constexpr int kKeywordText = 1, kKeywordAngle = 2, kKeywordHorizontal = 3, kKeywordVertical = 4,
              kKeywordRotated = 5;
constexpr double kQuarterTurn = kPi / 2.0;
// The level and plumb tests of the direction choice, relative to the origins' extent.
constexpr double kLevelTolerance = 1e-9;
// How far a picked circle's points are moved across the direction for the choice, in measured
// lengths.
constexpr double kCircleShiftFirst = 0.5, kCircleShiftSecond = 0.5;

// With across, gives the coordinates of a point in axes turned by the angle; across is positive to
// the left of the direction. The point (3,4) at pi/2 has along 4 and across -3.
double along(const Point3& p, double angle) { return p.x * std::cos(angle) + p.y * std::sin(angle); }
double across(const Point3& p, double angle) { return -p.x * std::sin(angle) + p.y * std::cos(angle); }

// The limits may come in either order and are themselves excluded, so a line point exactly level
// with an origin counts as outside.
bool strictly_between(double v, double a, double b) { return v > std::fmin(a, b) && v < std::fmax(a, b); }

// The origins of a picked circle along the direction through its centre.
void circle_origins(LinearWork& w) {
  // The two points are a full diameter apart along the angle, so they must be set again whenever
  // the angle changes. Centre (10,0), radius 5 and angle 0 give (5,0) and (15,0).
  const double c = std::cos(w.angle), s = std::sin(w.angle);
  w.first = Point3{w.centre.x - w.radius * c, w.centre.y - w.radius * s, w.centre.z};
  w.second = Point3{w.centre.x + w.radius * c, w.centre.y + w.radius * s, w.centre.z};
}

// The choice of LINEARDIM for the line point: horizontal or vertical by where it lies.
void choose_direction(LinearWork& w) {
  // All tests below are made in axes turned with the current coordinate system, so horizontal and
  // vertical mean its x and y directions.
  const double base = coordinate_system_x_angle();
  if (w.circle) {
    w.angle = base + (w.vertical ? kQuarterTurn : 0.0);
    circle_origins(w);
  }
  Point3 o1{along(w.first, base), across(w.first, base), 0.0};
  Point3 o2{along(w.second, base), across(w.second, base), 0.0};
  if (w.circle) {
    // A circle's two points lie level or plumb along the current choice: for the test they are
    // moved across it in opposite senses, so that the regions beside the circle count as well.
    const double measured = std::hypot(o2.x - o1.x, o2.y - o1.y);
    // For radius 5 about (0,0) and a vertical choice, the points (0,-5) and (0,5) become (5,-5)
    // and (-5,5). The tests then see a square around the circle instead of a line without width.
    if (w.vertical) {
      o1.x += kCircleShiftFirst * measured;
      o2.x -= kCircleShiftSecond * measured;
    } else {
      o1.y += kCircleShiftFirst * measured;
      o2.y -= kCircleShiftSecond * measured;
    }
  }
  const Point3 p{along(w.line_point, base), across(w.line_point, base), 0.0};
  // The extent is at least 1, so the tolerance does not shrink towards zero for origins that lie
  // close together.
  const double extent = std::fmax(1.0, std::fmax(std::fabs(o2.x - o1.x), std::fabs(o2.y - o1.y)));
  const bool x_between = strictly_between(p.x, o1.x, o2.x), y_between = strictly_between(p.y, o1.y, o2.y);
  // The order of the tests matters. For origins (0,0) and (10,5), a line point (4,8) gives
  // horizontal and (12,3) vertical, while (4,3) and (12,8) match no test and keep the last choice.
  // Level origins always end up horizontal and plumb ones vertical, since the other direction
  // would measure nothing.
  if (!y_between && x_between) w.vertical = 0;
  else if (std::fabs(o1.y - o2.y) < kLevelTolerance * extent) w.vertical = 0;
  else if (y_between && !x_between) w.vertical = 1;
  else if (std::fabs(o1.x - o2.x) < kLevelTolerance * extent) w.vertical = 1;
  w.angle = base + (w.vertical ? kQuarterTurn : 0.0);
  // The circle's points were set for the choice held on entry; they follow the new angle here.
  if (w.circle) circle_origins(w);
}

}  // namespace

// Derives the draft's points from the work data and may be called repeatedly. It keeps the flags
// of the type word, and it leaves the text point alone when the user-text flag is set, so that
// flag must be settled before the call.
void fill_linear_draft(const LinearWork& w, DimensionDraft* draft) {
  const double a = w.angle;
  const double c = std::cos(a), s = std::sin(a);
  // Each origin is moved across the direction by its own distance to the line point. Origins (0,0)
  // and (10,5) with line point (4,8) at angle 0 have distances 8 and 3, so the feet are (0,8) and
  // (10,8) and the text goes to (5,8).
  const double d1 = across(w.line_point, a) - across(w.first, a);
  const double d2 = across(w.line_point, a) - across(w.second, a);
  const Point3 foot1{w.first.x - s * d1, w.first.y + c * d1, w.line_point.z};
  const Point3 foot2{w.second.x - s * d2, w.second.y + c * d2, w.line_point.z};
  draft->type_word = static_cast<int16_t>((draft->type_word & ~kDimensionTypeMask) | (w.aligned ? 1 : 0));
  normal_to_world_point(w.first, draft->points[0]);
  normal_to_world_point(w.second, draft->points[1]);
  normal_to_world_point(foot1, draft->points[2]);
  normal_to_world_point(foot2, draft->points[3]);
  if (!(draft->type_word & kDimensionUserTextFlag)) {
    const Point3 middle{(foot1.x + foot2.x) / 2.0, (foot1.y + foot2.y) / 2.0, w.line_point.z};
    normal_to_world_point(middle, draft->text_point);
  }
  draft->rotation = normalize_angle(a);
  draft->direction = -coordinate_system_x_angle();
  draft->text_angle = w.text_angle;
}

// Measures the separation along the dimension direction, not the straight distance: origins (0,0)
// and (10,5) give 10 at angle 0 and 5 at pi/2.
double linear_measurement(const LinearWork& w) { return std::fabs(along(w.second, w.angle) - along(w.first, w.angle)); }

namespace {

DimensionDraft g_drag_draft;

void preview_line_at(const Point3& at) {
  LinearWork w = g_linear_work;
  w.line_point = at;
  if (!w.fixed) choose_direction(w);
  // Only the horizontal or vertical choice goes back to the shared data. It has to persist between
  // cursor positions because choose_direction keeps the last choice where its tests decide
  // nothing.
  g_linear_work.vertical = w.vertical;
  DimensionDraft draft = g_drag_draft;
  // When the setting lets the user place the text, it follows the cursor. The flag is set before
  // fill_linear_draft, which would otherwise move the text to the middle of the line.
  if (dimension_setting_number("TEXT_USER_POSITION")) {
    normal_to_world_point(at, draft.text_point);
    draft.type_word = static_cast<int16_t>(draft.type_word | kDimensionUserTextFlag);
  }
  fill_linear_draft(w, &draft);
  preview_dimension_draft(draft);
}

// Drags the dimension line: 1 placed, 0 cancelled.
int drag_linear_dimension_line(DimensionDraft* draft) {
  LinearWork& w = g_linear_work;
  // The switch is forced on for the drag and put back after the loop. Every way out of the loop is
  // therefore a break; a return inside it would leave the switch changed.
  const uint8_t drag_whole = dimension_drag_whole();
  dimension_drag_whole() = 1;
  int result = 0;
  for (;;) {
    // Refreshed on each round, so the preview shows a text entered through a keyword in the round
    // before.
    g_drag_draft = *draft;
    show_prompt(lookup_message(kGroup, w.fixed ? kLocationFixedId : kLocationFreeId));
    InputRequest r{};
    r.flags = kInputKeywords | kInputArbitraryText;
    r.keywords = lookup_message(kGroup, w.fixed ? kKeywordsFixedId : kKeywordsFreeId);
    Point3 at{};
    const int rc = drag_point_answer(&r, &at, 0, preview_line_at);
    if (rc == kInputValue) {
      w.line_point = at;
      if (!w.fixed) choose_direction(w);
      if (dimension_setting_number("TEXT_USER_POSITION")) {
        normal_to_world_point(at, draft->text_point);
        draft->type_word = static_cast<int16_t>(draft->type_word | kDimensionUserTextFlag);
      }
      result = 1;
      break;
    }
    if (rc == kInputText) {
      // The settings are saved before the variable is changed, so the new value serves this
      // dimension only; make_linear_dimension puts the old ones back at its end.
      keep_settings_for_this_dimension();
      set_dimension_variable_by_name(2);
      continue;
    }
    if (rc == kKeywordText) {
      if (!ask_draft_text(draft, kDimTextLinear, linear_measurement(w), 1)) break;
      w.text_given = 1;
      continue;
    }
    if (rc == kKeywordAngle) {
      // Only a cancel ends the drag here; after an empty answer the drag goes on.
      if (get_dimension_angle(&w.text_angle) == kInputCancelled) break;
      continue;
    }
    // Once fixed, the direction no longer follows the cursor, and the next round shows the shorter
    // prompt and keyword list. The horizontal, vertical and rotated keywords are then no longer
    // accepted.
    if (!w.fixed && (rc == kKeywordHorizontal || rc == kKeywordVertical)) {
      w.fixed = 1;
      w.vertical = rc == kKeywordVertical;
      w.angle = coordinate_system_x_angle() + (w.vertical ? kQuarterTurn : 0.0);
      if (w.circle) circle_origins(w);
      continue;
    }
    if (!w.fixed && rc == kKeywordRotated) {
      double angle = w.angle;
      if (ask_rotated_angle(&angle) == kInputCancelled) break;
      w.fixed = 1;
      w.angle = angle;
      if (w.circle) circle_origins(w);
      continue;
    }
    // Any answer not handled above, a cancel or an empty one among them, ends the drag with
    // nothing placed.
    break;
  }
  dimension_drag_whole() = drag_whole;
  return result;
}

}  // namespace

// The angle passed in is offered as the default, shown in degrees (pi/4 as 45). It is overwritten
// only by an entered value, so after an empty answer the caller still holds the default.
int ask_rotated_angle(double* angle) {
  char prompt[160];
  std::snprintf(prompt, sizeof prompt, "%s <%g>: ", lookup_message(kGroup, kRotatedAngleId), *angle * 180.0 / kPi);
  for (;;) {
    show_prompt(prompt);
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputArbitraryText;
    double value = 0.0;
    const int rc = get_angle_absolute(&r, &value);
    if (rc == kInputText) {
      set_dimension_variable_by_name(1);
      continue;
    }
    if (rc == kInputValue) *angle = value;
    return rc;
  }
}

// Returns 1 with both origins and a provisional line point set, 0 when the questions are given up.
// An empty first answer switches from points to picking an object, and an unsuitable object asks
// for another.
int ask_linear_origins() {
  LinearWork& w = g_linear_work;
  Point3 first{};
  const int rc = get_dimension_point(lookup_message(kGroup, kFirstOriginId), &first, kInput3dPoint);
  if (rc == kInputValue) {
    g_last_point = first;
    Point3 second{};
    if (get_dimension_point(lookup_message(kGroup, kSecondOriginId), &second, kInput3dPoint | kInputBasePointShown) !=
        kInputValue)
      return 0;
    w.first = first;
    w.second = second;
  } else if (rc == kInputEmpty) {
    Point3 pick{};
    for (;;) {
      if (pick_dimension_object(lookup_message(kGroup, kObjectId), &pick) != 3) return 0;
      const EntityRecord& e = g_current_entity;
      if (e.type == kCoreLine) {
        w.first = g_entity_point1;
        w.second = g_entity_point2;
      } else if (e.type == kCoreArc) {
        w.first = Point3{g_entity_centre.x + g_entity_radius * std::cos(g_entity_start_angle),
                         g_entity_centre.y + g_entity_radius * std::sin(g_entity_start_angle), g_entity_elevation};
        w.second = Point3{g_entity_centre.x + g_entity_radius * std::cos(g_entity_end_angle),
                          g_entity_centre.y + g_entity_radius * std::sin(g_entity_end_angle), g_entity_elevation};
      } else if (e.type == kCoreCircle) {
        w.circle = 1;
        w.centre = Point3{g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
        w.radius = g_entity_radius;
        // A fixed horizontal, vertical or rotated direction puts the points on the diameter along
        // that angle. Otherwise the diameter runs through the pick, and for an aligned dimension
        // its angle is stored here, because make_linear_dimension does not derive it for circles.
        if (w.fixed && !w.aligned) {
          circle_origins(w);
        } else {
          points_from_picked_curve(pick, &w.first, &w.second);
          if (w.aligned) w.angle = std::atan2(w.second.y - w.first.y, w.second.x - w.first.x);
        }
        break;
      } else {
        print_message("%s", lookup_message(kGroup, kNotLinearObjectId));
        continue;
      }
      // The end nearer the pick comes first.
      const double d1 = std::hypot(w.first.x - pick.x, w.first.y - pick.y);
      const double d2 = std::hypot(w.second.x - pick.x, w.second.y - pick.y);
      if (d2 < d1) std::swap(w.first, w.second);
      break;
    }
  } else {
    return 0;
  }
  w.needs_drag = 1;
  // A provisional line position midway between the origins; the drag replaces it. The elevation
  // falls back to 0 when there is no current coordinate system.
  w.line_point = Point3{(w.first.x + w.second.x) / 2.0, (w.first.y + w.second.y) / 2.0, (g_current_coordsys ? g_current_coordsys->elevation : 0.0)};
  return 1;
}

// Returns 1 when the dimension was made, 0 when it was given up or failed, and 4 when zero_check
// is set and the measured length is exactly 0. Expects g_linear_work to be filled.
int make_linear_dimension(double offset, int zero_check) {
  LinearWork& w = g_linear_work;
  // Comes before the offset and the measurement, since both use the angle.
  if (w.aligned && !w.circle) w.angle = std::atan2(w.second.y - w.first.y, w.second.x - w.first.x);
  if (offset != 0.0) {
    // Away from the second origin across the line, on the side where the line point lies.
    const double side = across(w.line_point, w.angle) - across(w.second, w.angle);
    const double sign = side < 0.0 ? -1.0 : 1.0;
    w.line_point.x += -std::sin(w.angle) * offset * sign;
    w.line_point.y += std::cos(w.angle) * offset * sign;
  }
  if (zero_check && linear_measurement(w) == 0.0) return 4;
  DimensionDraft draft;
  draft.type_word = static_cast<int16_t>(w.aligned ? 1 : 0);
  int made = 0;
  if (!w.needs_drag || drag_linear_dimension_line(&draft)) {
    if (w.text_given) draft.text = w.text;
    fill_linear_draft(w, &draft);
    if ((w.text_given || ask_draft_text(&draft, kDimTextLinear, linear_measurement(w), 0)) && drag_draft_text(&draft)) {
      // Filled a second time because the text drag may have cleared the user-text flag, and the
      // text point then has to return to the middle of the line.
      fill_linear_draft(w, &draft);
      made = finish_dimension(draft) ? 1 : 0;
    }
  }
  // Reached whether or not the dimension was made, so variables changed during the drag do not
  // outlive a cancelled one. It does nothing when no settings were kept.
  restore_settings_after_dimension();
  return made;
}

namespace {

void linear_command(int fixed, int aligned, double angle) {
  // The undo data is recorded before anything is asked, while the shared state is still that of
  // the previous dimension.
  record_dimension_undo();
  g_linear_work = LinearWork{};
  LinearWork& w = g_linear_work;
  w.fixed = fixed;
  w.aligned = aligned;
  w.angle = angle;
  if (!ask_linear_origins()) return;
  make_linear_dimension(0.0, 0);
}

}  // namespace

// The angle 0 is only a filler: for an aligned dimension it is worked out from the origins, or
// from the pick on a circle.
void aligned_dimension_command() { linear_command(1, 1, 0.0); }
void linear_dimension_command() { linear_command(0, 0, coordinate_system_x_angle()); }
void horizontal_dimension() { linear_command(1, 0, coordinate_system_x_angle()); }
void vertical_dimension() { linear_command(1, 0, coordinate_system_x_angle() + kQuarterTurn); }

// Asks for the angle before the origins. An empty answer means 0, a variable name is handled and
// the question repeated, and a cancel returns before linear_command has recorded or reset
// anything.
void rotated_dimension() {
  double angle = 0.0;
  for (;;) {
    show_prompt(lookup_message(kGroup, kAngleId));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputArbitraryText;
    const int rc = get_angle_absolute(&r, &angle);
    if (rc == kInputText) {
      set_dimension_variable_by_name(1);
      continue;
    }
    if (rc == kInputEmpty) angle = 0.0;
    else if (rc != kInputValue) return;
    break;
  }
  linear_command(1, 0, angle);
}

}  // namespace tracery
