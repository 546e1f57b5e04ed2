/*
 * Asks for a selection and a kind of array, works out where the copies go and makes them one place
 * at a time through a transformation context. array_command chooses the branch: rectangular_array
 * shifts the selection along two world step vectors, while polar_array turns its answers into a
 * PolarPlan and rotates or shifts by it. Both compute a place from the original selection, not
 * from the previous copy, so rounding errors do not add up. A context opened by begin_transform is
 * closed by end_transform before the next one opens or the command returns. g_last_array_type
 * carries the chosen kind over to the next call.
 */
#include "commands/edit/array_command.h"

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "commands/edit/transform_selection.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/transform_context.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// Both branches set this before their first question, so an array given up halfway still changes
// the next default.
int16_t g_last_array_type = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Messages of group 25.
constexpr int kMsgNoCopies = 1, kMsgTypePrompt = 2, kMsgPolarLetter = 3, kMsgRectangularLetter = 4;
constexpr int kMsgTypeKeywords = 5, kMsgRows = 6, kMsgColumns = 7, kMsgRowDistance = 8, kMsgColumnDistance = 9;
constexpr int kMsgRectangularCancelled = 10, kMsgCentre = 11, kMsgBetween = 12, kMsgHintCcw = 13;
constexpr int kMsgHintCw = 14, kMsgCountAfterAngle = 15, kMsgCount = 16, kMsgFill = 17, kMsgFillHintCcw = 18;
constexpr int kMsgFillHintCw = 19, kMsgBetweenNoCount = 20, kMsgBetweenWithCount = 21, kMsgBetweenHintCcw = 22;
constexpr int kMsgBetweenHintCw = 23, kMsgRotateCopies = 24, kMsgPolarCancelled = 25, kMsgFullTurn = 26;
constexpr int kMsgFullTurnRadians = 27, kMsgFullTurnGrads = 28;

// The answer of get_keyword is compared directly with these values, so they must agree with the
// keyword list in kMsgTypeKeywords.
constexpr int kKeywordRectangular = 1, kKeywordPolarByAngle = 2, kKeywordPolarByFill = 3;

const char* message(int id) { return lookup_message(kArrayMessageGroup, id); }

// A message with one %s argument filled in.
std::string formatted(int id, const char* argument) {
  // Fills the first %s and leaves later ones in place, so that a caller can fill a second one in
  // another pass. A text without %s comes back unchanged.
  std::string text = message(id);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// The sign is dropped, so -2*pi is a full turn as well. The tolerance lets an angle that came
// through a conversion or fmod still count as one.
bool full_turn(double angle) { return std::fabs(std::fabs(angle) - kTwoPi) < kArrayTurnTolerance; }

// Copies the selection once through a context that translates by the world offset.
void copy_translated(const std::vector<ObjectId>& set, const Point3& offset, int flags) {
  begin_transform(nullptr, offset, nullptr, nullptr);
  transform_selection(set, transform_by_edit_context, flags);
  end_transform();
}

// Asks for the counts, then for the distances that the counts make necessary, and copies column by
// column. 3 rows and 4 columns give 11 copies, because the selection itself fills the first cell.
int rectangular_array(const std::vector<ObjectId>& set) {
  g_last_array_type = 0;
  int counts[2] = {1, 1};
  const int prompts[2] = {kMsgRows, kMsgColumns};
  for (int i = 0; i < 2; ++i) {
    InputRequest r{};
    r.flags = kInputNoZero | kInputNoNegative | kInputEmptyAllowed;
    show_prompt(message(prompts[i]));
    const int rc = get_integer(&r, &counts[i], 1, 32767);
    // An empty answer means a single row or column, whatever get_integer left in the variable.
    if (rc == kInputEmpty) counts[i] = 1;
    else if (rc != kInputValue) return kCommandDone;
  }
  const int rows = counts[0], columns = counts[1];
  // A grid of one cell holds just the source, so there is nothing to copy.
  if (rows == 1 && columns == 1) {
    report_input_error(message(kMsgNoCopies), 0);
    return kCommandDone;
  }
  double row_distance = 0.0, column_distance = 0.0;
  bool cell = false;
  // With one row the row distance is never used, so the question is skipped; the unit cell can
  // then not be given either.
  if (rows > 1) {
    InputRequest r{};
    show_prompt(message(kMsgRowDistance));
    int kind = 0;
    double value = 0.0, angle = 0.0, dx = 0.0, dy = 0.0;
    if (get_distance(&r, &kind, &value, &angle, &dx, &dy, nullptr) != kInputValue) return kCommandDone;
    if (kind == 2) {
      // Two points picked: the unit cell spaces both ways.
      cell = true;
      column_distance = dx;
      row_distance = dy;
    } else {
      row_distance = value;
    }
  }
  // A unit cell has already set the column distance. With 2 rows and picked points 30 apart in x
  // and 20 in y, columns are 30 and rows 20 apart.
  if (columns > 1 && !cell) {
    InputRequest r{};
    show_prompt(message(kMsgColumnDistance));
    if (get_distance_value(&r, &column_distance) != kInputValue) return kCommandDone;
  }
  // The grid follows the snap rotation on top of the coordinate system's own angle. Without a
  // current viewport the snap part is 0.
  const double a = (g_current_viewport ? g_current_viewport->snap_angle : 0.0) + g_user_frame_angle;
  Vector3 column_step, row_step;
  // Columns advance along the direction of the angle and rows along its perpendicular, a quarter
  // turn counter-clockwise. At 90 degrees a column distance of 10 becomes (0, 10) and a row
  // distance of 5 becomes (-5, 0) before the change to world axes.
  normal_to_world_vector(Vector3{column_distance * std::cos(a), column_distance * std::sin(a), 0.0}, column_step);
  normal_to_world_vector(Vector3{-row_distance * std::sin(a), row_distance * std::cos(a), 0.0}, row_step);
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      // Cell (0, 0) is the selection itself; a copy there would lie exactly on top of it.
      if (i == 0 && j == 0) continue;
      // Polled before the context is opened, so this return has none to close. Copies already made
      // are not removed here.
      if (poll_cancel()) {
        print_text(message(kMsgRectangularCancelled));
        return kCommandDone;
      }
      const Point3 offset{i * column_step.x + j * row_step.x, i * column_step.y + j * row_step.y,
                          i * column_step.z + j * row_step.z};
      copy_translated(set, offset, kTransformCopy | kTransformNoRefresh);
    }
    // The copies were made with kTransformNoRefresh, so the display is brought up to date once per
    // finished column.
    if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
  }
  return kCommandDone;
}

// The world point of the current entity that stands for it when copies are only moved: the
// first point of its kind, from its own frame where it has one. 0 when it has none.
int current_reference_point(Point3& out) {
  const EntityRecord& e = g_current_entity;
  Point3 local{};
  bool planar = true;
  // Kinds that return at once have their point in world coordinates. The others leave a point in
  // the entity's own plane, which still needs the elevation and the extrusion to become a world
  // point.
  switch (e.type) {
    case kCoreLine:
    case kCorePoint:
    case kCoreOldLine:
    case kCoreFace3d:
      out = e.point1;
      return 1;
    case kCoreViewport:
      out = e.centre;
      return 1;
    case kCoreCircle:
    case kCoreArc:
      local = e.centre;
      break;
    case kCoreText:
    case kCoreShape:
    case kCoreAttributeDefinition:
    case kCoreAttribute:
      local = e.text_point;
      break;
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
    case kCoreBlockReference:
    case kCoreDimension:
      local = e.point1;
      break;
    case kCoreVertex:
      local = e.point2;
      // A vertex with one of these bits set has its point taken as a world point and skips the
      // frame conversion.
      planar = (e.vertex_flags & 0xE0) == 0;
      if (!planar) {
        out = e.point2;
        return 1;
      }
      break;
    default:
      return 0;
  }
  // The elevation replaces whatever z the stored point had, since the plane's height decides where
  // the point lies.
  local.z = e.elevation;
  TransformMatrix to_world;
  normal_frame_to_world_matrix(to_world, e.extrusion);
  transform_point(out, local, to_world, 1);
  return 1;
}

// Takes the first member, in selection order, that yields a point. It moves the current entity
// while searching and closes it on both outcomes, so a caller must not count on an entity it had
// open before.
int selection_reference_point(const std::vector<ObjectId>& set, Point3& out) {
  int found = 0;
  for (ObjectId id : set) {
    seek_current_entity(id);
    if (g_current_entity.type > 0 && current_reference_point(out)) {
      found = 1;
      break;
    }
    // A complex entity without a point of its own takes its first part's.
    if ((g_current_entity_core.flags & kCoreSequenceKindMask) == kCoreSequenceComplex &&
        next_entity() == 0 && g_current_entity.type == kCoreVertex && current_reference_point(out)) {
      found = 1;
      break;
    }
  }
  close_current_entity();
  return found;
}

// Gives the full turn in the unit the user types angles in: mode 2 takes the grads text, mode 3
// the radians text, and other modes the general one.
const char* full_turn_text() {
  return message(g_angle_unit_mode == 2 ? kMsgFullTurnGrads : g_angle_unit_mode == 3 ? kMsgFullTurnRadians : kMsgFullTurn);
}

// Asks for the centre, gets a plan from one of four combinations of answers, then makes copy k at
// k times the angle between items. The source is item 0 and stays where it is.
int polar_array(const std::vector<ObjectId>& set, int keyword) {
  g_last_array_type = 1;
  Point3 centre{};
  {
    InputRequest r{};
    r.flags = kInputNoLimitsCheck;
    show_prompt(message(kMsgCentre));
    if (get_point(&r, &centre) != kInputValue) return kCommandDone;
    // The angle questions below use kInputFromLastPoint, so the last point has to be the centre
    // before they are asked.
    g_last_point = Point3{centre.x, centre.y, g_current_coordsys ? g_current_coordsys->elevation : centre.z};
  }
  const bool clockwise = g_angle_clockwise != 0;
  PolarPlan plan;
  if (keyword == kKeywordPolarByAngle) {
    InputRequest r{};
    r.flags = kInputNoZero | kInputFromLastPoint;
    show_prompt(formatted(kMsgBetween, message(clockwise ? kMsgHintCw : kMsgHintCcw)).c_str());
    double between = 0.0;
    if (get_signed_angle(&r, &between) != kInputValue) return kCommandDone;
    InputRequest c{};
    show_prompt(message(kMsgCountAfterAngle));
    int count = 0;
    if (get_short(&c, &count) != kInputValue) return kCommandDone;
    plan = polar_plan_by_angle(count, between);
  } else {
    int count = -1;
    {
      InputRequest r{};
      r.flags = kInputNoZero | kInputNoNegative | kInputEmptyAllowed;
      show_prompt(message(kMsgCount));
      const int rc = get_short(&r, &count);
      // -1 marks a count that was not given; the branches below test count > 0 to tell the two
      // cases apart.
      if (rc == kInputEmpty) count = -1;
      else if (rc != kInputValue) return kCommandDone;
    }
    double fill = 0.0;
    // Without a count, a fill of zero would leave nothing to compute a plan from, so the question
    // is repeated. With a count, zero is accepted and means that the angle between items is asked
    // instead.
    do {
      InputRequest r{};
      r.flags = kInputFromLastPoint | kInputEmptyAllowed;
      std::string prompt = formatted(kMsgFill, message(clockwise ? kMsgFillHintCw : kMsgFillHintCcw));
      // The first pass put the direction hint in; this one fills the next %s with the full turn
      // text that stands for the empty answer.
      const size_t at = prompt.find("%s");
      if (at != std::string::npos) prompt.replace(at, 2, full_turn_text());
      show_prompt(prompt.c_str());
      const int rc = get_signed_angle(&r, &fill);
      if (rc == kInputEmpty) fill = kTwoPi;
      else if (rc != kInputValue) return kCommandDone;
    } while (count <= 0 && fill == 0.0);
    fill = signed_turn_angle(fill);
    if (count > 0 && fill != 0.0) {
      plan = polar_plan_by_count_and_fill(count, fill);
    } else {
      InputRequest r{};
      // A negative angle between items is accepted only with a count, where its sign gives the
      // direction. Without a count the direction comes from the sign of the fill.
      r.flags = kInputNoZero | kInputFromLastPoint | (count > 0 ? 0 : kInputNoNegative);
      if (count > 0) show_prompt(formatted(kMsgBetweenWithCount, message(clockwise ? kMsgBetweenHintCw : kMsgBetweenHintCcw)).c_str());
      else show_prompt(message(kMsgBetweenNoCount));
      double between = 0.0;
      if (get_signed_angle(&r, &between) != kInputValue) return kCommandDone;
      between = signed_turn_angle(between);
      if (count > 0) plan = PolarPlan{between, count - 1};
      else plan = polar_plan_by_fill_and_angle(fill, between);
    }
  }
  // A count of 1, or an angle between items larger than the fill, leaves no copies.
  if (plan.copies < 1) {
    report_input_error(message(kMsgNoCopies), 0);
    return kCommandDone;
  }
  const int rotate = ask_yes_no(message(kMsgRotateCopies), keyword == kKeywordPolarByAngle ? 0 : 1);
  if (input_cancelled()) return kCommandDone;
  Point3 world_centre;
  normal_to_world_point(Point3{centre.x, centre.y, 0.0}, world_centre);
  Point3 reference{};
  // Copies that keep their orientation need one point to follow round the circle; when no member
  // has one, the command ends without copying.
  if (!rotate && !selection_reference_point(set, reference)) return kCommandDone;
  for (int k = 1; k <= plan.copies; ++k) {
    const double theta = k * plan.between;
    AxisPair axes;
    rotation_about_axis(axes, g_default_extrusion, std::sin(theta), std::cos(theta));
    begin_transform(&world_centre, world_centre, nullptr, &axes);
    // The rotation is used just to find where the reference point lands, and the copy is then a
    // plain shift by that difference. With the centre at the origin, a reference at (10, 0) and 90
    // degrees, the point lands on (0, 10) and the selection moves by (-10, 10).
    if (!rotate) {
      Point3 moved;
      transform_copied_point(reference, moved);
      end_transform();
      begin_transform(nullptr, Point3{moved.x - reference.x, moved.y - reference.y, moved.z - reference.z}, nullptr,
                      nullptr);
    }
    if (poll_cancel()) {
      print_text(message(kMsgPolarCancelled));
      // A context is already open at this point, so it must be closed before leaving.
      end_transform();
      return kCommandDone;
    }
    transform_selection(set, transform_by_edit_context, kTransformCopy);
    end_transform();
  }
  return kCommandDone;
}

int array_handler(int, const char*) { return array_command(); }

}  // namespace

// 3*pi becomes pi and -4*pi becomes -2*pi. A remainder below the tolerance is read as a whole
// turn, because fmod gives 0 for exact multiples and zero is kept for an answer of zero.
double signed_turn_angle(double angle) {
  if (angle == 0.0) return 0.0;
  double magnitude = std::fmod(std::fabs(angle), kTwoPi);
  if (magnitude < kArrayTurnTolerance) magnitude = kTwoPi;
  return angle < 0.0 ? -magnitude : magnitude;
}

// The angle between must not be zero when count is zero or negative, since it is then a divisor. A
// count of 5 gives 4 copies.
PolarPlan polar_plan_by_angle(int count, double between) {
  PolarPlan plan;
  plan.between = between;
  if (count == 0 || count < -360) count = -360;
  if (count < 0) {
    const int degrees = -count;
    const int items = static_cast<int>(degrees * kTwoPi / 360.0 / std::fabs(between) + kArrayCountAddend);
    // On a full circle the last item would fall on the source: 360 degrees at 90 gives 4 items and
    // 3 copies. A fill of 180 at 45 gives 4 copies, the last one at 180.
    plan.copies = degrees == 360 ? items - 1 : items;
  } else {
    plan.copies = count - 1;
  }
  return plan;
}

PolarPlan polar_plan_by_count_and_fill(int count, double fill) {
  // On a full circle the gaps are as many as the items, else one fewer: 4 items are 90 degrees
  // apart over 360 but 30 apart over 90. The lower limit of 1 avoids a division by zero for a
  // count of 1.
  const int divisor = full_turn(fill) ? count : (count - 1 < 1 ? 1 : count - 1);
  return PolarPlan{fill / divisor, count - 1};
}

PolarPlan polar_plan_by_fill_and_angle(double fill, double between) {
  // The fill decides the direction when it is negative: -180 with 45 gives -45 and 4 copies. The
  // angle between must not be zero.
  if (fill < 0.0) between = -std::fabs(between);
  const int items = static_cast<int>(std::fabs(fill) / std::fabs(between) + kArrayCountAddend);
  return PolarPlan{between, full_turn(fill) ? items - 1 : items};
}

int array_command() {
  std::vector<ObjectId> set;
  if (select_edit_members(&set) == 0) return kCommandDone;
  // Must come before the branches, which overwrite the value that undo has to bring back.
  record_undo(0, &g_last_array_type, sizeof g_last_array_type, 0);
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = message(kMsgTypeKeywords);
  show_prompt(formatted(kMsgTypePrompt, message(g_last_array_type ? kMsgPolarLetter : kMsgRectangularLetter)).c_str());
  int keyword = get_keyword(&r);
  // An empty answer repeats the last kind; for a polar array that means the questions by count and
  // fill, not those by angle.
  if (keyword == kInputEmpty) keyword = g_last_array_type ? kKeywordPolarByFill : kKeywordRectangular;
  if (keyword == kKeywordRectangular) return rectangular_array(set);
  if (keyword == kKeywordPolarByAngle || keyword == kKeywordPolarByFill) return polar_array(set, keyword);
  return kCommandDone;
}

void install_array_command() { set_command_handler(39, array_handler); }

void reset_array_command_state() { g_last_array_type = 0; }
TR_REGISTER_STATE_RESET(reset_array_command_state, kResetRankProgram)

}  // namespace tracery
