/*
 * Draws a leader: an arrow, a chain of line segments through the points given, a short hook where
 * the last segment is steep enough, and a note at its end. leader_command saves the dimension
 * state, brings in the leader style and calls ask_leader_points, which draws each segment as its
 * point arrives. That function leaves the chain in g_chain and the side in g_hook_direction, from
 * which the note is then placed, so the points have to come first. The saved state is put back at
 * the end, whatever was answered.
 */
#include "commands/dimension/leader_command.h"

#include <cmath>
#include <string>

#include "annotation/dimension_emit.h"
#include "annotation/dimension_frame.h"
#include "annotation/dimension_layouts.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_styles.h"
#include "annotation/dimension_text.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_edit_support.h"
#include "commands/dimension/dim_style_command.h"
#include "commands/dimension/leader_constants.h"
#include "commands/edit/transform_selection.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "platform/reports.h"

namespace tracery {

namespace {

constexpr int kMsgStart = 1, kMsgNext = 2, kMsgUndoKeyword = 3, kMsgCannotUndo = 4, kMsgNothingToUndo = 6;
constexpr int kMsgSecond = 7;

// The chain being drawn, in the normal frame.
struct LeaderChain {
  Point3 previous{};
  Point3 last{};
  int entities = 0;  // lines and the arrow of the chain
  double arrow = 0.0;
};

int16_t line_colour() { return g_dimension_settings.colours[dim_slot::kDimensionLineColour]; }

void redraw_appended() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}

void add_line(const Point3& from, const Point3& to) {
  add_dimension_line(from, to, line_colour());
  redraw_appended();
}

// A point answer of the leader's prompts; typed words are taken as dimension variables and the
// point asked again.
int ask_point(int prompt, uint32_t flags, const char* keywords, Point3* point) {
  for (;;) {
    show_prompt(dimension_message(kLeaderMessages, prompt));
    InputRequest request;
    // Arbitrary text is accepted so that a variable name comes back as kInputText instead of being
    // turned down as a bad point. A word that names no variable is left pending and reported
    // before the prompt is repeated.
    request.flags = flags | kInputEmptyAllowed | kInputArbitraryText | (keywords ? kInputKeywords : 0);
    request.keywords = keywords;
    const int rc = (flags & kInputBasePointShown) ? get_point_from_base(&request, point) : get_point(&request, point);
    if (rc != kInputText) return rc;
    set_dimension_variable_by_name(1);
    report_input_error_if_pending(nullptr);
  }
}

// The first segment from the start point: the arrow when the segment is long enough for it,
// then the line from the arrow's tail.
void add_first_segment(LeaderChain* chain) {
  const double dx = chain->last.x - chain->previous.x, dy = chain->last.y - chain->previous.y;
  const double length = std::hypot(dx, dy);
  const double angle = std::atan2(dy, dx);
  // Along x in the frame of the segment.
  set_rotation_angle(-angle);
  // With the segment turned onto the x axis, the arrow's tail is found by adding to x alone. For a
  // segment from (0, 0) to (0, 10) and an arrow of 2, the end becomes (10, 0) and the line starts
  // at (2, 0).
  g_dimension_frame_points.frame_angle = -angle;
  Point3 start = chain->previous, end = chain->last;
  rotate_point(start);
  rotate_point(end);
  chain->arrow = arrow_length(1, kLeaderStyleFamily);
  if (length > chain->arrow * kLeaderArrowLengthFactor) {
    add_arrowhead(start, chain->arrow, chain->arrow * kLeaderArrowWidthFactor, 1.0, 1);
    redraw_appended();
    add_line(Point3{start.x + chain->arrow, start.y, start.z}, end);
    chain->entities = 2;
  } else {
    add_line(start, end);
    chain->entities = 1;
  }
  // Has to return to zero, because the later segments are given in unturned coordinates.
  set_rotation_angle(0.0);
  g_dimension_frame_points.frame_angle = 0.0;
}

Point3 normal_point_of(const Point3& world) {
  Point3 out;
  world_to_normal_point(world, out);
  return out;
}

// Takes back the last entity of the chain: 1 when one was taken.
int undo_last(LeaderChain* chain) {
  // The count keeps undo from reaching entities that were in the drawing before this chain.
  if (chain->entities <= 0) {
    print_dimension_message(kLeaderMessages, kMsgNothingToUndo);
    return 0;
  }
  const ObjectId last = last_entity(0, 0);
  if (last.isNull()) {
    print_dimension_message(kLeaderMessages, kMsgCannotUndo);
    return 0;
  }
  seek_current_entity(last);
  // This refers to the current entity itself, so the point that is wanted is copied out before the
  // erase.
  const EntityRecord& e = g_current_entity;
  int taken = 0;
  if (e.type == kCoreLine) {
    const Point3 start = normal_point_of(e.point1);
    erase_current_entity_dropping_display();
    // The chain goes back to where the erased line began. After an arrow, undoing the first line
    // ends the chain at the arrow's tail, and one more undo at its tip. previous and last are then
    // equal, so choose_hook finds no direction and asks for no hook until another segment is
    // drawn.
    chain->last = chain->previous = Point3{start.x, start.y, chain->last.z};
    --chain->entities;
    taken = 1;
  } else if ((e.type == kCoreFilledQuad || e.type == kCoreFilledQuadVariant) && chain->entities == 1) {
    Point3 tip = e.point3;
    tip.z = e.elevation;
    erase_current_entity_dropping_display();
    // The solid lies in the plane of the normal frame: its tip is a point of that frame.
    chain->last = chain->previous = Point3{tip.x, tip.y, chain->last.z};
    chain->entities = 0;
    taken = 1;
  }
  close_current_entity();
  if (!taken) print_dimension_message(kLeaderMessages, kMsgCannotUndo);
  else g_last_point = chain->last;
  return taken;
}

// The side the hook and the note go to (+1 along the coordinate system's X axis, -1 against it),
// and whether the last segment is steep enough for a hook.
struct HookChoice {
  double direction = 1.0;
  bool hook = false;
};

HookChoice choose_hook(const LeaderChain& chain) {
  // Turns the last segment into the user's coordinate system, so that side and steepness are
  // judged there.
  const double c = std::cos(-g_user_frame_angle), s = std::sin(-g_user_frame_angle);
  const double dx = chain.last.x - chain.previous.x, dy = chain.last.y - chain.previous.y;
  const double ux = dx * c - dy * s, uy = dx * s + dy * c;
  HookChoice choice;
  choice.direction = sign_of(ux);
  if (ux == 0.0 && uy == 0.0) return choice;
  double folded = std::atan2(uy, ux);
  // Folds the angle into the range from 0 up to pi, so that a segment counts as equally steep
  // drawn either way: -120 degrees becomes 60, and pi itself becomes 0. Both hook limits are
  // exclusive.
  if (folded < 0.0) folded += kPi;
  if (folded >= kPi) folded -= kPi;
  choice.hook = folded > kLeaderHookLowAngle && folded < kLeaderHookHighAngle;
  return choice;
}

// Reset at the start of ask_leader_points, and still holding the finished chain when
// leader_command places the note.
LeaderChain g_chain;
double g_hook_direction = 1.0;

}  // namespace

// Returns 0 when an empty answer ends the chain, and -1 when a prompt is cancelled or one of the
// first two gets no point. Segments drawn by then are not erased here.
int ask_leader_points() {
  g_dim_work.last_type = -1;
  LeaderChain& chain = g_chain;
  chain = LeaderChain{};
  Point3 start{};
  const uint32_t point_flags = kInput3dPoint;
  if (ask_point(kMsgStart, point_flags, nullptr, &start) != kInputValue) {
    g_input_pending = 0;
    return -1;
  }
  g_last_point = start;
  Point3 second{};
  const int rc = ask_point(kMsgSecond, point_flags | kInputBasePointShown, nullptr, &second);
  if (rc != kInputValue) {
    g_input_pending = 1;
    return -1;
  }
  chain.previous = start;
  // Takes the start's z, as the later points do, to hold the chain at one elevation: a start at z
  // 2 and a second point at z 7 give a segment at z 2.
  chain.last = Point3{second.x, second.y, start.z};
  g_dim_work.saved_elevation = start.z;
  g_dim_work.saved_normal = Point3{g_default_extrusion.x, g_default_extrusion.y, g_default_extrusion.z};
  g_dim_work.scale = dimension_scale_factor();
  g_dimension_oblique = 0.0;
  g_dimension_text_rotation = 0.0;
  g_dimension_frame_points.direction = 0.0;
  add_first_segment(&chain);
  const char* keywords = dimension_message(kLeaderMessages, kMsgUndoKeyword);
  for (;;) {
    Point3 next{};
    g_last_point = chain.last;
    const int answer = ask_point(kMsgNext, point_flags | kInputBasePointShown, keywords, &next);
    if (answer == kInputCancelled) return -1;
    if (answer == kInputEmpty) break;
    if (answer == 1) {
      undo_last(&chain);
      continue;
    }
    if (answer != kInputValue) continue;
    next.z = chain.last.z;
    add_line(chain.last, next);
    ++chain.entities;
    chain.previous = chain.last;
    chain.last = next;
  }
  const HookChoice hook = choose_hook(chain);
  // Kept even when no hook is drawn, as the note needs the side.
  g_hook_direction = hook.direction;
  if (hook.hook && chain.entities > 0) {
    // The sign gives the side: with direction -1 the hook runs against the X axis. The chain's end
    // then moves to the end of the hook, where the note begins.
    const double offset = hook.direction * chain.arrow * kLeaderHookFactorSet;
    const Point3 end{chain.last.x + offset * std::cos(g_user_frame_angle),
                     chain.last.y + offset * std::sin(g_user_frame_angle), chain.last.z};
    add_line(chain.last, end);
    chain.previous = chain.last;
    chain.last = end;
  }
  return 0;
}

int leader_command() {
  const CoreDimStyleRecord saved_record = g_dim_settings;
  const DimensionSettings saved_settings = g_dimension_settings;
  const DimensionWorkState saved_work = g_dim_work;
  const DimensionFramePoints saved_frame = g_dimension_frame_points;
  const std::string saved_text = g_dimension_user_text;
  const double saved_rotation = g_dimension_text_rotation;
  {
    // The overrides are collected against the current style before the leader style is brought in,
    // and then laid over it. Collected afterwards, they would be taken from settings already
    // replaced.
    const DimensionOverrideList overrides = collect_dimension_overrides(g_current_dimension_style);
    const int style = dimension_style_for_type(kLeaderStyleFamily);
    if (style >= 0) get_dim_style_record(style);
    apply_dimension_overrides(overrides);
  }
  // Drawn outside a block: nothing takes its colour from one.
  for (int16_t& colour : g_dimension_settings.colours)
    if (colour == kColourByBlock) colour = g_current_colour;
  g_dimension_frame_points = DimensionFramePoints{};
  g_dimension_frame_points.type = 0;
  set_rotation_angle(0.0);
  const int linear_scale = dimension_variable_by_name("_LINEAR_SCALE");
  const double one = 1.0;
  if (linear_scale >= 0) set_dimension_variable(&one, linear_scale);
  if (ask_leader_points() == 0) {
    std::string text;
    if (ask_dimension_text(kDimTextLinear, saved_work.measured, 1, &text) == 3) {
      g_dimension_user_text = text;
      g_dim_work.arrow_state = -1;
      g_dim_work.text_state = 1;
      g_dimension_text_rotation = g_user_frame_angle;
      build_dimension_text(kDimTextLinear, saved_work.measured);
      g_dim_work.text_turned = 1;
      // The setting may be negative, so its absolute value is used: -0.5 at a scale of 2 gives a
      // gap of 1.
      const double gap = std::fabs(g_dimension_settings.reals[dim_slot::kTextGap] * g_dim_work.scale);
      const double c = std::cos(g_user_frame_angle), s = std::sin(g_user_frame_angle);
      const Point3 last = g_chain.last;
      g_dimension_text_point = Point3{last.x + g_hook_direction * gap * c, last.y + g_hook_direction * gap * s, last.z};
      if (g_dim_work.text_above) {
        // The line is as long as the text and one gap, towards the note's side: a width of 6, a
        // gap of 1 and direction -1 give -7.
        const double length = g_hook_direction * (g_dim_work.text_width + gap);
        add_line(last, Point3{last.x + length * c, last.y + length * s, last.z});
      }
      g_dimension_frame_points.flags = 0;
      output_dimension_text(g_hook_direction > 0.0 ? 0 : 2);
    }
  }
  g_dimension_text_rotation = saved_rotation;
  g_dimension_user_text = saved_text;
  g_dimension_frame_points = saved_frame;
  g_dim_work = saved_work;
  // Comes after the saved work state is back, which would otherwise overwrite it.
  g_dim_work.last_type = -1;
  g_dimension_settings = saved_settings;
  g_dim_settings = saved_record;
  set_rotation_angle(0.0);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

int run_dimensioning_subcommand(int number) {
  switch (number) {
    case kLeaderCommandNumber: return leader_command();
    case kRestoreDimensionStyleCommandNumber: restore_dimension_style(1); return kCommandDone;
    default: TR_ASSERT(number == kLeaderCommandNumber || number == kRestoreDimensionStyleCommandNumber); return kCommandDone;
  }
}

namespace {
int subcommand_handler(int number, const char*) {
  const int rc = run_dimensioning_subcommand(number);
  return rc;
}
}  // namespace

// Both numbers share one handler, which passes the number on for run_dimensioning_subcommand to
// choose by; a further subcommand needs a case there as well as a line here.
void install_leader_command() {
  set_command_handler(kLeaderCommandNumber, subcommand_handler);
  set_command_handler(kRestoreDimensionStyleCommandNumber, subcommand_handler);
}

}  // namespace tracery
