// Angular dimensions: the angle of an arc, an angle at the centre of a circle, the angle between
// two lines, or an angle given by its vertex and two points, with the dimension arc dragged
// into place.
#include <cmath>
#include <string>

#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_text.h"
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

namespace {

constexpr int kGroup = 113;
constexpr int kPickId = 1, kVertexId = 2, kFirstEndId = 3, kSecondEndId = 4, kSameEndsId = 5, kFirstLineZeroId = 6,
              kSecondLineId = 7, kNotLineId = 8, kSecondLineZeroId = 9, kParallelId = 10, kArcAtVertexId = 11,
              kKeywordsId = 12, kTextLocationId = 13, kArcLocationId = 14, kNotAngularObjectId = 16;
constexpr int kKeywordText = 1, kKeywordAngle = 2;
constexpr double kParallelTolerance = 1e-10;

// The angle from the vertex between the ends, on the side of the arc point: in (0, 2 pi).
double angle_through(const Point3& vertex, const Point3& first, const Point3& second, const Point3& arc) {
  const double a1 = std::atan2(first.y - vertex.y, first.x - vertex.x);
  const double a2 = std::atan2(second.y - vertex.y, second.x - vertex.x);
  const double ap = std::atan2(arc.y - vertex.y, arc.x - vertex.x);
  // Both angles are measured from the first end, which lets one comparison tell on which side the
  // arc lies. With the ends at 0 and 90 degrees, an arc point at 45 gives 90; one at 200 lies
  // beyond the second end and gives 360 - 90 = 270.
  const double sweep = normalize_angle(a2 - a1);
  const double to_arc = normalize_angle(ap - a1);
  return to_arc <= sweep ? sweep : 2.0 * kPi - sweep;
}

// The drag calls preview_arc_at with nothing but a point, so the draft and what is being dragged
// reach it through these two variables. Both must be set before each drag starts.
DimensionDraft g_angular_draft;
int g_dragging_text = 0;

void preview_arc_at(const Point3& at) {
  // Works on a copy, so cursor positions passed over during a drag never get into the shared
  // draft.
  DimensionDraft draft = g_angular_draft;
  Point3 world{};
  normal_to_world_point(at, world);
  if (g_dragging_text) {
    draft.text_point = world;
    draft.type_word = static_cast<int16_t>(draft.type_word | kDimensionUserTextFlag);
  } else if ((draft.type_word & kDimensionTypeMask) == 2) {
    draft.arc_point = world;
  } else {
    draft.points[3] = world;
  }
  preview_dimension_draft(draft);
}

// Drags the dimension arc through its point: 1 placed, 0 cancelled or empty.
int drag_angular_arc(DimensionDraft* draft, const Point3& vertex, const Point3& first, const Point3& second) {
  // The whole dimension is shown during this drag whatever the drafter's switch says. The loop is
  // left only by break, so the old value is put back on every way out; a return inside the loop
  // would leave the switch changed.
  const uint8_t drag_whole = dimension_drag_whole();
  dimension_drag_whole() = 1;
  int result = 0;
  for (;;) {
    // Copied afresh on every turn, because a keyword or a typed variable may have changed the
    // text, the text angle or the settings since the last drag.
    g_angular_draft = *draft;
    g_dragging_text = 0;
    show_prompt(lookup_message(kGroup, kArcLocationId));
    InputRequest r{};
    r.flags = kInputKeywords | kInputArbitraryText;
    r.keywords = lookup_message(kGroup, kKeywordsId);
    Point3 at{};
    const int rc = drag_point_answer(&r, &at, 0, preview_arc_at);
    if (rc == kInputValue) {
      Point3 world{};
      normal_to_world_point(at, world);
      // A two-line angle needs all four definition points for the line ends, so its arc has a
      // field of its own; a vertex angle keeps the arc in the fourth point.
      if ((draft->type_word & kDimensionTypeMask) == 2) draft->arc_point = world;
      else draft->points[3] = world;
      result = 1;
      break;
    }
    if (rc == kInputText) {
      keep_settings_for_this_dimension();
      // Any other typed word is tried as a dimension variable. Flag 2 leaves out the undo records,
      // and the drag then starts again with the new setting.
      set_dimension_variable_by_name(2);
      continue;
    }
    if (rc == kKeywordText) {
      // The last argument makes the text prompt appear even where ask_draft_text would otherwise
      // ask nothing, since the drafter has called for it by keyword. Cancelling it cancels the
      // whole placement.
      if (!ask_draft_text(draft, kDimTextAngular, angle_through(vertex, first, second, at), 1)) break;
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

int line_ends_of_current(Point3* a, Point3* b) {
  *a = g_entity_point1;
  *b = g_entity_point2;
  // Only x and y count: a line that runs purely along z has no direction in the plane and is
  // reported as having no length.
  return points_coincide_2d(*a, *b) ? 0 : 1;
}

}  // namespace

// Treats both lines as endless, so the crossing may lie outside either segment. For (0,0)-(2,0)
// and (1,-1)-(1,1) the cross product is 4 and t is 2 / 4 = 0.5, which gives (1,0). Returns 0 and
// leaves the output alone for parallel lines or one without length.
int line_intersection(const Point3& a1, const Point3& a2, const Point3& b1, const Point3& b2, Point3* out) {
  const double dax = a2.x - a1.x, day = a2.y - a1.y, dbx = b2.x - b1.x, dby = b2.y - b1.y;
  const double cross = dax * dby - day * dbx;
  const double scale = std::hypot(dax, day) * std::hypot(dbx, dby);
  // The cross product is the product of the lengths times the sine of the angle between the lines.
  // Scaling the tolerance by the lengths makes this a test of the angle alone, the same for short
  // and long lines. The zero test comes first to keep out a line without length.
  if (scale == 0.0 || std::fabs(cross) <= kParallelTolerance * scale) return 0;
  const double t = ((b1.x - a1.x) * dby - (b1.y - a1.y) * dbx) / cross;
  *out = Point3{a1.x + t * dax, a1.y + t * day, g_current_coordsys ? g_current_coordsys->elevation : 0.0};
  return 1;
}

namespace {

void make_angular_dimension();

}  // namespace

// The work sits in a function of its own because it returns early in many places; this way the
// settings are restored after every one of them.
void angular_dimension_command() {
  record_dimension_undo();
  make_angular_dimension();
  restore_settings_after_dimension();
}

namespace {

// Collects the geometry in the normal frame, either a vertex with two ends or two lines, stores it
// in the draft in world coordinates, then has the arc placed, the text asked and the text dragged.
// A cancel at any step returns before finish_dimension, so no dimension is made.
void make_angular_dimension() {
  DimensionDraft draft;
  draft.direction = -coordinate_system_x_angle();
  draft.rotation = -draft.direction;
  Point3 vertex{}, first{}, second{};
  int two_lines = 0, ask_second = 1;
  Point3 pick{};
  for (;;) {
    const int picked = pick_dimension_object(lookup_message(kGroup, kPickId), &pick);
    if (picked == 1) return;
    // An empty answer instead of a pick means that the angle is given by its vertex and two
    // points.
    if (picked == 2) {
      if (get_dimension_point(lookup_message(kGroup, kVertexId), &vertex, kInput3dPoint) != kInputValue) return;
      g_last_point = vertex;
      if (get_dimension_point(lookup_message(kGroup, kFirstEndId), &first, kInput3dPoint | kInputBasePointShown) !=
          kInputValue)
        return;
      break;
    }
    const EntityRecord& e = g_current_entity;
    if (e.type == kCoreArc) {
      vertex = Point3{g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
      // An arc supplies both ends, so no second end is asked. With centre (1,2), radius 5 and
      // start angle 0, the first end is (6,2).
      first = Point3{vertex.x + g_entity_radius * std::cos(g_entity_start_angle),
                     vertex.y + g_entity_radius * std::sin(g_entity_start_angle), vertex.z};
      second = Point3{vertex.x + g_entity_radius * std::cos(g_entity_end_angle),
                      vertex.y + g_entity_radius * std::sin(g_entity_end_angle), vertex.z};
      ask_second = 0;
      break;
    }
    if (e.type == kCoreCircle) {
      Point3 opposite{};
      // The point of the circle nearest the pick becomes the first end. The opposite point is not
      // used, and the second end is still asked for below.
      points_from_picked_curve(pick, &first, &opposite);
      vertex = Point3{g_entity_centre.x, g_entity_centre.y, g_entity_elevation};
      break;
    }
    if (e.type == kCoreLine) {
      two_lines = 1;
      break;
    }
    print_message("%s", lookup_message(kGroup, kNotAngularObjectId));
  }
  if (two_lines) {
    Point3 p3{}, p4{};
    // The ends must be copied now, as the next pick replaces the current entity they are read
    // from. The first line picked fills p3 and p4, the second p1 and p2.
    if (!line_ends_of_current(&p3, &p4)) {
      print_message("%s", lookup_message(kGroup, kFirstLineZeroId));
      return;
    }
    for (;;) {
      if (pick_dimension_object(lookup_message(kGroup, kSecondLineId), nullptr) != 3) return;
      if (g_current_entity.type == kCoreLine) break;
      print_message("%s", lookup_message(kGroup, kNotLineId));
    }
    Point3 p1{}, p2{};
    if (!line_ends_of_current(&p1, &p2)) {
      print_message("%s", lookup_message(kGroup, kSecondLineZeroId));
      return;
    }
    Point3 crossing{};
    if (!line_intersection(p1, p2, p3, p4, &crossing)) {
      print_message("%s", lookup_message(kGroup, kParallelId));
      return;
    }
    draft.type_word = 2;
    const Point3 ends[4] = {p1, p2, p3, p4};
    for (int i = 0; i < 4; ++i) normal_to_world_point(ends[i], draft.points[i]);
    // A starting place for the arc, halfway between the start points of the two lines; the drag
    // replaces it.
    normal_to_world_point(Point3{(p1.x + p3.x) / 2.0, (p1.y + p3.y) / 2.0, p1.z}, draft.arc_point);
    if (!drag_angular_arc(&draft, crossing, p1, p3)) return;
    Point3 arc{};
    world_to_normal_point(draft.arc_point, arc);
    // An arc through the crossing would have radius zero and would give no side on which to
    // measure the angle.
    if (points_coincide_2d(arc, crossing)) {
      print_message("%s", lookup_message(kGroup, kArcAtVertexId));
      return;
    }
    // The angle between the line halves on the side of the arc point.
    const Point3 far1 = std::hypot(p2.x - crossing.x, p2.y - crossing.y) > std::hypot(p1.x - crossing.x, p1.y - crossing.y) ? p2 : p1;
    // An end may lie on the crossing itself and then gives no direction. The farther end cannot,
    // because both lines were checked to have a length.
    const Point3 far3 = std::hypot(p4.x - crossing.x, p4.y - crossing.y) > std::hypot(p3.x - crossing.x, p3.y - crossing.y) ? p4 : p3;
    const double measured = angle_through(crossing, far3, far1, arc);
    if (!ask_draft_text(&draft, kDimTextAngular, measured, 0)) return;
    draft.text_point = draft.arc_point;
  } else {
    if (ask_second) {
      // The prompt's rubber band starts at the last point, so that is set to the vertex first.
      g_last_point = vertex;
      if (get_dimension_point(lookup_message(kGroup, kSecondEndId), &second, kInput3dPoint | kInputBasePointShown) !=
          kInputValue)
        return;
    }
    if (points_coincide_2d(first, second)) {
      print_message("%s", lookup_message(kGroup, kSameEndsId));
      return;
    }
    // For this type the draft's points are, in order, the first end, the second end, the vertex
    // and a point on the arc. The steps that continue an angular dimension rely on the same order.
    draft.type_word = 5;
    normal_to_world_point(first, draft.points[0]);
    normal_to_world_point(second, draft.points[1]);
    normal_to_world_point(vertex, draft.points[2]);
    normal_to_world_point(Point3{(first.x + second.x) / 2.0, (first.y + second.y) / 2.0, vertex.z}, draft.points[3]);
    if (!drag_angular_arc(&draft, vertex, first, second)) return;
    Point3 arc{};
    world_to_normal_point(draft.points[3], arc);
    // Measured only once the arc is placed, because the side it lies on decides between the angle
    // and the rest of the full turn.
    if (!ask_draft_text(&draft, kDimTextAngular, angle_through(vertex, first, second, arc), 0)) return;
    draft.text_point = draft.points[3];
  }
  // Inside the mode, or when not associative, the text is dragged as well.
  if (!(g_outside_dimension_mode && dimension_associative()) && draft.text != " ") {
    // A text of one blank never gets here, as there is nothing visible to place. From here on the
    // preview moves the text and leaves the arc alone.
    g_angular_draft = draft;
    g_dragging_text = 1;
    show_prompt(lookup_message(kGroup, kTextLocationId));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    Point3 at{};
    const int rc = drag_point_answer(&r, &at, 0, preview_arc_at);
    g_dragging_text = 0;
    if (rc == kInputValue) {
      normal_to_world_point(at, draft.text_point);
      // The flag marks the position as chosen by the drafter. After an empty answer it is not set
      // here and the text point stays on the arc.
      draft.type_word = static_cast<int16_t>(draft.type_word | kDimensionUserTextFlag);
    } else if (rc == kInputEmpty) {
      g_input_pending = 0;
    } else {
      return;
    }
  }
  finish_dimension(draft);
}

}  // namespace

}  // namespace tracery
