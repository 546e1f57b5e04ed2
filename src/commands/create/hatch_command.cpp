/*
 * Runs the hatch dialogue at the command line, then has the hatch generated from the answers.
 * ask_hatch_pattern works on local copies of the pattern settings and stores them, after their
 * undo records, only once every question is answered; the line families go into
 * g_hatch_pattern_table, which must live until generate_hatch has run. Outlines drawn during the
 * dialogue are collected in g_hatch_drawn_boundaries, and hatch_command erases them afterwards
 * unless the user chose to keep them. The rest lists the patterns of the standard file, runs a
 * small keyword notice and installs the handlers.
 */
#include "commands/create/hatch_command.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/current_entity_queries.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "commands/create/polyline_command.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "platform/memory_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"

namespace tracery {

// Nonzero keeps the outlines drawn for a hatch. The last answer is the default of the next
// question, and a cancel while drawing clears it.
int32_t g_hatch_keep_drawn_boundaries = 0;
// Filled by draw_boundaries; erase_drawn_hatch_boundaries empties it at the end of each hatch
// command, whether or not the outlines stay in the drawing.
TempList g_hatch_drawn_boundaries;

namespace {

constexpr int kMsgName = 1, kMsgNoPatternFile = 2, kMsgStyleHelp = 8, kMsgStyleHelpLast = 11;
constexpr int kMsgScale = 17, kMsgAngle = 18, kMsgUserAngle = 19, kMsgSpacing = 20, kMsgCrossed = 21;
constexpr int kMsgListPrompt = 24, kMsgNoneListed = 25, kMsgBoundary = 26, kMsgKeepBoundaries = 27;
constexpr int kMsgListHeading = 31, kMsgTooLong = 30;
// These numbers belong to kHatchCommandGroup, the ones above to kHatchPatternGroup. They overlap
// (9 is also a line of the style help), so message() must not be used for them.
constexpr int kMsgNoticeKeywords = 9, kMsgNoticePrompt = 10, kMsgNoticeShown = 11, kMsgNoticeStopped = 12;
constexpr char kListRequest[] = "?";
constexpr char kMatchAll[] = "*";
constexpr int kListPageLines = 20;

const char* message(int id) { return lookup_message(kHatchPatternGroup, id); }

void show_real_default(int id, double value, int kind) {
  char text[64];
  format_real(make_format_word(kind, 0), text, sizeof text, &value, 20);
  prompt_with_default(message(id), text);
}

// The undo record has to come before the name is emptied, since it is to hold the old text.
void record_name_and_empty(int mode) {
  if (!(mode & kHatchNoUndoRecord)) record_undo(0, g_hatch_pattern_name, kHatchNameFieldSize, 1);
  g_hatch_pattern_name[0] = '\0';
}

void show_style_help() {
  show_text_screen();
  for (int id = kMsgStyleHelp; id <= kMsgStyleHelpLast; ++id) print_text(message(id));
}

// A scale or spacing: 1 with the value (kept when the answer is empty), 0 cancelled.
int ask_scale(int id, double* value) {
  show_real_default(id, *value, kFormatDistance);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
  int kind = 0;
  double v = 0.0;
  const int rc = get_scale_or_distance(&r, &kind, &v);
  if (rc == kInputEmpty) return 1;
  if (rc != kInputValue) return 0;
  // A relative factor multiplies the current value; one relative to the sheet is multiplied by
  // the sheet's factor once, right after.
  *value = kind == 1 ? v * *value : v;
  // Noted for apply_sheet_kind, which the caller runs next. With a current value of 2, a relative
  // answer of 0.5 has already become 1 here. An empty answer returns earlier and records no kind.
  set_hatch_scale_kind(kind);
  return 1;
}

// The working angle (normal frame): 1 with it (kept when the answer is empty), 0 cancelled.
int ask_angle(int id, double* working) {
  // The user sees the angle relative to the user frame: with the frame turned by 45 degrees, a
  // working angle of 75 is offered as 30.
  const double shown = normalize_angle(*working - g_user_frame_angle);
  show_real_default(id, shown, kFormatRelativeAngle);
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  double a = 0.0;
  // The answer is already in the normal frame, so it replaces the working angle without the frame
  // angle being added.
  const int rc = get_angle_absolute(&r, &a);
  if (rc == kInputEmpty) return 1;
  if (rc != kInputValue) return 0;
  *working = a;
  return 1;
}

// The sheet factor of a value answered relative to the sheet in this run; the kind is then
// cleared, so that no later run multiplies again.
double apply_sheet_kind(double value) {
  // With a sheet factor of 50, an answer of 2 of this kind becomes 100; other kinds pass
  // unchanged.
  if (get_hatch_scale_kind() == 2) value *= hatch_sheet_factor();
  clear_hatch_scale_kind();
  return value;
}

// Draws boundary polylines until the user stops: 1 when at least one was drawn, 0 otherwise.
int draw_boundaries() {
  open_temp_list(&g_hatch_drawn_boundaries);
  int drawn = 0;
  for (;;) {
    const ObjectId id = polyline_command(drawn == 0 ? -1 : drawn);
    if (input_cancelled()) {
      // Clearing the flag lets the cleanup in hatch_command erase the outlines finished before the
      // cancel.
      g_hatch_keep_drawn_boundaries = 0;
      return 0;
    }
    if (id.isNull()) break;
    // An outline the polyline command removed again (fewer than two points) bounds nothing.
    if (id_entry_is_erased(id.entry())) continue;
    temp_list_find_or_add(&g_hatch_drawn_boundaries, id, nullptr, 0);
    ++drawn;
  }
  if (drawn == 0) return 0;
  // The drawn outlines replace the previous selection, as if the user had selected them.
  reset_previous_selection();
  copy_temp_list(&g_previous_selection, &g_hatch_drawn_boundaries);
  return 1;
}

// The common way out of ask_hatch_pattern without a result. The pattern name survives unless
// empty_name is set; then the next run has no default to offer.
int fail(int mode, bool empty_name) {
  if (empty_name) record_name_and_empty(mode);
  free_hatch_pattern_table();
  return 0;
}

}  // namespace

// Returns 1 with the pattern table filled and the settings stored, 2 when the user asked for the
// pattern list, and 0 on a cancel or a failure. Without kHatchInteractive nothing is asked and the
// current settings are used.
int ask_hatch_pattern(int mode) {
  free_hatch_pattern_table();
  const bool interactive = (mode & kHatchInteractive) != 0;
  double working_angle = g_hatch_angle + g_user_frame_angle;
  int16_t double_flag = g_hatch_double;
  double scale = g_hatch_scale, spacing = g_hatch_spacing;
  char current[kHatchNameFieldSize];
  copy_text_bounded(current, g_hatch_pattern_name, kHatchNameMax);
  // A repeated command skips the questions on pattern, scale and angle but still asks for the
  // boundary. That needs a current name to fall back on, so without one the questions are asked
  // again.
  bool repeated = g_command_repeated != 0;
  if (!current[0] || (mode & kHatchBoundarySupplied)) repeated = false;

  char answer[kInputBufferSize] = {};
  if (interactive && !repeated) {
    prompt_with_default(message(kMsgName), current);
    read_answer_line(kAnswerWord);
    if (input_cancelled()) return fail(mode, false);
    copy_text_bounded(answer, g_input_buffer, sizeof answer - 1);
  }
  if (!answer[0]) {
    if (!current[0]) return fail(mode, false);
    copy_text_bounded(answer, current, sizeof answer - 1);
  }
  // Only the list request is tested without the leading underscore, so "_?" works like "?"; the
  // parser below gets the answer as typed.
  const char* typed = answer[0] == '_' ? answer + 1 : answer;
  if (std::strcmp(typed, kListRequest) == 0) {
    list_hatch_patterns();
    return 2;
  }
  // The pattern answer is stored whole or not at all.
  if (std::strlen(answer) > kHatchNameMax) {
    print_text(message(kMsgTooLong));
    return fail(mode, false);
  }
  PatternAnswer spec;
  if (parse_pattern_answer(answer, &spec) != 0) {
    show_style_help();
    return fail(mode, true);
  }
  set_hatch_style(spec.style);
  const bool ask = interactive && !repeated;
  auto table = new HatchPatternTable;
  // The global takes the table at once, so that fail() can free it from any of the returns below.
  g_hatch_pattern_table = table;
  table->style = static_cast<int16_t>(spec.style);
  table->makes_block = spec.exploded ? 0 : 1;
  if (spec.user_defined) {
    if (ask && !ask_angle(kMsgUserAngle, &working_angle)) return fail(mode, false);
    if (ask && !ask_scale(kMsgSpacing, &spacing)) return fail(mode, false);
    spacing = apply_sheet_kind(spacing);
    if (ask) {
      const int yes = ask_yes_no(message(kMsgCrossed), double_flag ? 1 : 0);
      if (input_cancelled()) return fail(mode, false);
      double_flag = static_cast<int16_t>(yes ? 1 : 0);
    }
    table->families = user_defined_families(working_angle, spacing, double_flag);
  } else {
    std::vector<PatternLineFamily> families;
    const int loaded = load_named_pattern(spec.name, &families);
    // A result of -2 keeps the current pattern name; any other failure empties it.
    if (loaded != 1) return fail(mode, loaded != -2);
    if (ask && !ask_scale(kMsgScale, &scale)) return fail(mode, false);
    scale = apply_sheet_kind(scale);
    if (ask && !ask_angle(kMsgAngle, &working_angle)) return fail(mode, false);
    // The offsets are zero because the shift to the snap base is added further down, for named and
    // user-defined patterns alike.
    scale_and_turn_families(&families, scale, working_angle, 0.0, 0.0);
    table->families = families;
  }

  if (interactive && !(mode & kHatchBoundarySupplied)) {
    show_prompt(message(kMsgBoundary));
    // An empty selection is not a failure: unless the user cancelled, outlines can be drawn
    // instead.
    if (select_objects_flags(0, nullptr, 0) <= 0) {
      if (input_cancelled()) return fail(mode, false);
      const int keep = ask_yes_no(message(kMsgKeepBoundaries), g_hatch_keep_drawn_boundaries ? 1 : 0);
      if (input_cancelled()) return fail(mode, false);
      // Stored before drawing starts, because draw_boundaries may clear it again on a cancel.
      g_hatch_keep_drawn_boundaries = keep ? 1 : 0;
      if (!draw_boundaries()) return fail(mode, false);
    }
  }

  // The lines pass through the snap base point of the current view.
  Point3 base{}, base_normal{};
  if (g_current_viewport) base = Point3{g_current_viewport->snap_base[0], g_current_viewport->snap_base[1], 0.0};
  // Without a current viewport the base is the origin of the user frame, which is still converted
  // here.
  user_to_normal_point(base, base_normal);
  for (PatternLineFamily& f : table->families) {
    f.origin_x += base_normal.x;
    f.origin_y += base_normal.y;
  }
  // The records must precede the assignments below to hold the old values.
  if (!(mode & kHatchNoUndoRecord)) {
    record_undo(0, &g_hatch_angle, sizeof g_hatch_angle, 1);
    record_undo(0, &g_hatch_double, sizeof g_hatch_double, 1);
    record_undo(0, &g_hatch_scale, sizeof g_hatch_scale, 1);
    record_undo(0, &g_hatch_spacing, sizeof g_hatch_spacing, 1);
    record_undo(0, g_hatch_pattern_name, kHatchNameFieldSize, 1);
  }
  g_hatch_double = double_flag;
  // Back to the form relative to the user frame, undoing the addition made at the start: a working
  // angle of 75 with the frame at 45 is stored as 30.
  g_hatch_angle = normalize_angle(working_angle - g_user_frame_angle);
  g_hatch_scale = scale;
  g_hatch_spacing = spacing;
  // The whole answer is stored, not just the parsed name, so a repeated run parses the same style
  // and explode choice out of it.
  copy_text_bounded(g_hatch_pattern_name, answer, kHatchNameMax);
  return 1;
}

// Returns 1 when a hatch was made, 0 when none was made or only the list was shown, and -1 when
// the dialogue failed or was cancelled.
int hatch_command(int mode) {
  int result = 0;
  const int asked = ask_hatch_pattern(mode);
  if (asked == 0) {
    result = -1;
  } else if (asked == 1) {
    result = generate_hatch(mode).isNull() ? 0 : 1;
  }
  // Both cleanups run on every path, and only after generate_hatch, which needs the table and the
  // outlines.
  free_hatch_pattern_table();
  erase_drawn_hatch_boundaries();
  return result;
}

void erase_drawn_hatch_boundaries() {
  if (!g_hatch_keep_drawn_boundaries && !temp_list_is_empty(&g_hatch_drawn_boundaries)) {
    std::vector<ObjectId> ids;
    TempListEntry entry;
    if (rewind_temp_list(&g_hatch_drawn_boundaries) >= 0) {
      while (next_temp_list_entry(&g_hatch_drawn_boundaries, &entry) == 0)
        if (!entry.id.isNull()) ids.push_back(entry.id);
    }
    for (const ObjectId& id : ids) {
      if (id_entry_is_erased(id.entry())) continue;
      // The erase call takes no id and works on the current entity, so each outline has to be made
      // current first.
      seek_current_entity(id);
      erase_current_entity_dropping_display_1();
    }
    // Written once after the whole batch, not per outline.
    if (!ids.empty() && g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  }
  close_temp_list(&g_hatch_drawn_boundaries);
}

void list_hatch_patterns() {
  show_prompt(message(kMsgListPrompt));
  read_answer_line(kAnswerWord);
  if (input_cancelled()) return;
  char wanted[kInputBufferSize];
  // An empty answer lists every pattern.
  copy_text_bounded(wanted, g_input_buffer[0] ? g_input_buffer : kMatchAll, sizeof wanted - 1);
  upcase_in_place(wanted);
  std::vector<PatternHeader> headers;
  if (read_pattern_headers(kStandardPatternFile, &headers) != 1) {
    print_text(message(kMsgNoPatternFile));
    return;
  }
  show_clear_text_screen();
  begin_paged_output(kListPageLines);
  print_text(message(kMsgListHeading));
  int shown = 0;
  for (const PatternHeader& h : headers) {
    // A cancel leaves only the loop, so end_paged_output still closes the paging begun above.
    if (poll_cancel()) break;
    if (!match_wildcard_list(h.name.c_str(), wanted)) continue;
    print_message("%-16s %s\n", h.name.c_str(), h.description.c_str());
    ++shown;
  }
  if (!shown) print_text(message(kMsgNoneListed));
  end_paged_output();
}

void keyword_notice_command() {
  show_prompt(lookup_message(kHatchCommandGroup, kMsgNoticePrompt));
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = lookup_message(kHatchCommandGroup, kMsgNoticeKeywords);
  const int keyword = get_keyword(&r);
  if (keyword == 1) {
    // This notice depends on messages being shown; the one for the second keyword is printed
    // regardless.
    if (messages_shown()) print_text(lookup_message(kHatchCommandGroup, kMsgNoticeShown));
  } else if (keyword == 2) {
    print_text(lookup_message(kHatchCommandGroup, kMsgNoticeStopped));
  }
}

namespace {

// The result of hatch_command is dropped: a cancelled hatch also ends as a finished command.
int hatch_handler(int, const char*) {
  hatch_command(kHatchInteractive);
  return kCommandDone;
}
int notice_handler(int, const char*) {
  keyword_notice_command();
  return kCommandDone;
}

}  // namespace

void install_hatch_commands() {
  set_command_handler(kHatchCommandNumber, hatch_handler);
  set_command_handler(kHatchNoticeCommandNumber, notice_handler);
}

// Forgets the drawn outlines without erasing them from the drawing.
void reset_hatch_command_state() {
  g_hatch_keep_drawn_boundaries = 0;
  close_temp_list(&g_hatch_drawn_boundaries);
}
TR_REGISTER_STATE_RESET(reset_hatch_command_state, kResetRankProgram)

}  // namespace tracery
