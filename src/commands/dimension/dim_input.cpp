// The shared steps of the dimensioning commands: point, angle and object input that takes typed
// dimension-variable names, the style of a dimension type, drafts loaded into the current-entity
// record for previews and finishing, the text prompt and text drag, and the module state kept
// for undo.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "annotation/dimension_emit.h"
#include "annotation/dimension_generation.h"
#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_styles.h"
#include "annotation/dimension_text.h"
#include "annotation/dimension_work.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "core/answer_lines.h"
#include "core/current_entity.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/nested_pick.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

// Is 1 while dimension commands run on their own; dimension_mode_command sets it to 0 while it
// runs. With associative dimensions, ask_draft_text (unless told to ask always) and
// drag_draft_text skip their step while it is 1.
int32_t g_outside_dimension_mode = 1;
DimensionChainBase g_dimension_chain;

// Hands out a reference, so a caller can assign the switch as well as read it.
// drag_linear_dimension_line does that with dimension_drag_whole and puts the old value back
// afterwards.
uint8_t& dimension_associative() { return g_dimension_switch1; }
uint8_t& dimension_drag_whole() { return g_dimension_switch2; }

namespace {

constexpr int kHelperGroup = 121;
constexpr int kNothingFoundId = 1, kNotTakenOutId = 2, kTextAngleId = 4, kTextAngleZeroId = 5, kNoStyleId = 20;
// Definition points 1..4 in the record's slots.
constexpr int kRecordSlot[4] = {1, 2, 3, 0};
// Compared with a squared distance divided by a squared length, so it stands for a relative
// distance of 1e-10: two points about 1000 units from the origin coincide when they are less than
// 1e-7 apart.
constexpr double kCoincidenceTolerance = 1e-20;

int16_t current_colour_for(int16_t colour) { return colour == kColourByBlock ? g_current_colour : colour; }

}  // namespace

// ---- Input -------------------------------------------------------------------------------

int get_dimension_point(const char* prompt, Point3* point, uint32_t flags) {
  // A text answer is tried as a dimension variable name and the question is then put again, so
  // callers get a value, an empty answer or a cancel, but not kInputText.
  for (;;) {
    show_prompt(prompt);
    InputRequest r{};
    // The base point flag only selects which input function is called and is taken out of the
    // request. Empty and free text answers are allowed whatever the caller passed, since the loop
    // depends on both.
    r.flags = (flags & ~static_cast<uint32_t>(kInputBasePointShown)) | kInputEmptyAllowed | kInputArbitraryText;
    const int rc = (flags & kInputBasePointShown) ? get_point_from_base(&r, point) : get_point(&r, point);
    if (rc == kInputEmpty) g_input_pending = 0;
    if (rc != kInputText) return rc;
    set_dimension_variable_by_name(1);
    report_input_error_if_pending(nullptr);
  }
}

int get_dimension_angle(double* angle) {
  for (;;) {
    show_prompt(lookup_message(kHelperGroup, kTextAngleId));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputArbitraryText;
    const int rc = get_angle_absolute(&r, angle);
    if (rc == kInputText) {
      set_dimension_variable_by_name(1);
      report_input_error_if_pending(nullptr);
      continue;
    }
    // The answer is absolute and is stored relative to the base angle: with a base of pi/2, an
    // answer of 2*pi/3 becomes pi/6. An answer equal to the base gives 0, which prints a message
    // but still counts as a value.
    if (rc == kInputValue) {
      *angle = normalize_angle(*angle - g_base_angle);
      if (*angle == 0.0) print_message("%s", lookup_message(kHelperGroup, kTextAngleZeroId));
    }
    return rc;
  }
}

// Returns 1 on cancel, 2 on an empty answer and 3 when the picked object has been made the current
// entity. Other outcomes ask again, so a caller may read the g_entity_ values only after a 3.
int pick_dimension_object(const char* prompt, Point3* pick) {
  for (;;) {
    MethodEntry entry;
    // A pick of a block reference reaches into its block here, with the transform kept.
    entry.resolve_nested = false;
    const int method = enter_keyword_or_name(prompt, "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputCancelled) return 1;
      if (entry.input_result == kInputEmpty) return 2;
      if (entry.input_result == kInputText) {
        set_dimension_variable_by_name(1);
        report_input_error_if_pending(nullptr);
      }
      continue;
    }
    std::vector<PickedObject> found;
    // Anything but a successful pick asks again; the uses of found.front() below rely on at least
    // one object having been found.
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) {
      print_message("%s", lookup_message(kHelperGroup, kNothingFoundId));
      continue;
    }
    seek_current_entity(found.front().id);
    // A reference stands for the entity of its block under the pick, a polyline for its
    // segment there.
    int taken = 1;
    // Both calls put a part in place of the whole as the current entity, so the type test for a
    // circle further down must come after them. Zero and negative results get different messages,
    // and both ask again.
    if (g_current_entity.type == kCoreBlockReference) taken = take_nested_pick(entry);
    else if (g_current_entity.type == kCorePolyline) taken = take_polyline_segment(entry);
    if (taken <= 0) {
      print_message("%s", lookup_message(kHelperGroup, taken < 0 ? kNotTakenOutId : kNothingFoundId));
      continue;
    }
    if (pick) *pick = found.front().point;
    // A circle gets the angles of a full turn, so code that reads start and end angles can handle
    // it like an arc.
    if (g_current_entity.type == kCoreCircle) {
      g_entity_start_angle = 0.0;
      g_entity_end_angle = 2.0 * kPi;
    }
    return 3;
  }
}

// Reads the centre, radius and elevation of the current entity, so the curve must have been picked
// just before. Both points lie on the line from the centre through the pick: for centre (0,0),
// radius 5 and pick (0,9) they are (0,5) and (0,-5). A pick exactly on the centre takes angle 0.
void points_from_picked_curve(const Point3& pick, Point3* nearest, Point3* opposite) {
  const Point3 c = g_entity_centre;
  const double r = g_entity_radius;
  double a = (pick.x == c.x && pick.y == c.y) ? 0.0 : std::atan2(pick.y - c.y, pick.x - c.x);
  *nearest = Point3{c.x + r * std::cos(a), c.y + r * std::sin(a), g_entity_elevation};
  a += kPi;
  *opposite = Point3{c.x + r * std::cos(a), c.y + r * std::sin(a), g_entity_elevation};
}

// Reads a trailing "$" and digit: "ISO$2" gives 2, while "$2" gives -1 because at least one
// character must stand before the "$". The digits 1 and 5 are refused, matching
// dimension_style_for_type, which folds those types into 0 and 2.
int style_family_digit(const char* name) {
  if (!name) return -1;
  const size_t n = std::strlen(name);
  if (n <= 2 || name[n - 2] != '$') return -1;
  const char d = name[n - 1];
  return (d == '0' || d == '2' || d == '3' || d == '4' || d == '6' || d == '7') ? d - '0' : -1;
}

// Returns the child style for the kind when the table has one, else the current style. The result
// is -1 only when there is no current style, which finish_dimension reports.
int dimension_style_for_type(int16_t type_word) {
  const int current = g_current_dimension_style;
  if (current < 0) return -1;
  char name[300];
  if (!dimension_style_name(current, name, sizeof name)) return current;
  // A name of 30 or more characters, or one that already ends in a family digit, is used as it is,
  // so no child of a child is looked up.
  if (std::strlen(name) >= 30 || style_family_digit(name) >= 0) return current;
  const int type = type_word & kDimensionTypeMask;
  // Type 1 shares the child of type 0, and type 5 that of type 2. With the current style "ISO", a
  // type 5 dimension looks for "ISO$2".
  const int digit = type == 1 ? 0 : type == 5 ? 2 : (type_word & 0x0f);
  char child[340];
  std::snprintf(child, sizeof child, "%s$%d", name, digit);
  CoreDimStyleRecord record;
  const int found = find_table_record(current_table_id(kTableKindDimensionStyle), child, &record);
  return found >= 0 ? found : current;
}

// Compares x and y only. The test for two zero points comes first because the division below would
// otherwise be by zero. When just one point is the origin the quotient is 1, so the two never
// coincide, however close they are.
int points_coincide_2d(const Point3& a, const Point3& b) {
  const double la = a.x * a.x + a.y * a.y, lb = b.x * b.x + b.y * b.y;
  if (la == 0.0 && lb == 0.0) return 1;
  const double dx = a.x - b.x, dy = a.y - b.y;
  return (dx * dx + dy * dy) / std::fmax(la, lb) < kCoincidenceTolerance;
}

// Saves the three colours and replaces by-block ones with the current colour. finish_dimension
// needs this for loose entities, which have no block to take a colour from. Each call must be
// paired with restore_dimension_colours, or the settings keep the replaced values.
void save_dimension_colours(SavedDimensionColours* saved) {
  for (int i = 0; i < 3; ++i) {
    saved->colours[i] = g_dimension_settings.colours[i];
    g_dimension_settings.colours[i] = current_colour_for(g_dimension_settings.colours[i]);
  }
}

void restore_dimension_colours(const SavedDimensionColours& saved) {
  for (int i = 0; i < 3; ++i) g_dimension_settings.colours[i] = saved.colours[i];
}

// ---- Drafts --------------------------------------------------------------------------------

double coordinate_system_x_angle() { return g_user_frame_angle; }

// Replaces the current entity with a new dimension record filled from the draft; whatever was
// current before is closed, so callers must have taken what they need from it.
void load_dimension_draft(const DimensionDraft& draft) {
  close_current_entity();
  begin_entity(kCoreDimension);
  EntityRecord& e = g_current_entity;
  e.dimension_type = draft.type_word;
  // The slots are shifted by one: points[0], [1] and [2] go to def_points[1], [2] and [3], and
  // points[3] goes to def_points[0]. lay_out_dimension_draft uses the same table to read them
  // back.
  for (int i = 0; i < 4; ++i) e.def_points[kRecordSlot[i]] = draft.points[i];
  Point3 text{}, arc{};
  // The text and arc points are kept in the plane of the entity's normal with z set to 0, unlike
  // the definition points, which are stored as they stand. Reading the text point back needs the
  // elevation added and the conversion reversed.
  world_to_normal_point(draft.text_point, text);
  world_to_normal_point(draft.arc_point, arc);
  e.annotation_point1 = Point3{text.x, text.y, 0.0};
  e.annotation_point2 = Point3{arc.x, arc.y, 0.0};
  e.annotation_angle = draft.rotation;
  e.annotation_value3 = draft.direction;
  e.annotation_value1 = draft.oblique;
  e.annotation_value2 = draft.text_angle;
  e.annotation_length = draft.leader_length;
  // A negative style in the draft means "choose by kind"; the result can still be -1 when no style
  // is current.
  e.dim_style = draft.style >= 0 ? draft.style : static_cast<int16_t>(dimension_style_for_type(draft.type_word));
  e.block_index = -1;
  set_entity_text(e.annotation_text, draft.text.empty() ? nullptr : draft.text.c_str());
  // The current values as overrides of the style: the generation loads the style and them.
  set_current_dimension_overrides(e.dim_style);
}

void preview_dimension_draft(const DimensionDraft& draft) {
  load_dimension_draft(draft);
  preview_dimension();
}

// Runs the generation on the draft only for its results: the text point and the last two
// definition points are copied back, and the other draft fields stay as they were.
void lay_out_dimension_draft(DimensionDraft* draft) {
  load_dimension_draft(*draft);
  // The preview flag and the drawing hook are saved and put back, so the call can also be made
  // while a preview is running. The hook is null during generation, so nothing is drawn through
  // it.
  const int16_t kept = g_dim_work.previewing;
  void (*const draw)() = g_dimension_preview_draw;
  g_dimension_preview_draw = nullptr;
  g_dim_work.previewing = 1;
  generate_dimension_block();
  g_dim_work.previewing = kept;
  g_dimension_preview_draw = draw;
  const EntityRecord& e = g_current_entity;
  Point3 text{};
  normal_to_world_point(Point3{e.annotation_point1.x, e.annotation_point1.y, e.elevation}, text);
  draft->text_point = text;
  draft->points[2] = e.def_points[kRecordSlot[2]];
  draft->points[3] = e.def_points[kRecordSlot[3]];
}

// Must run before a command changes any of these three globals, as linear_command does. They are
// handed over as an address and a size, so their types must stay plain data that can be restored
// byte by byte.
void record_dimension_undo() {
  record_undo(0, &g_dim_work, sizeof g_dim_work, 0);
  record_undo(0, &g_dimension_chain, sizeof g_dimension_chain, 0);
  record_undo(0, &g_last_point, sizeof g_last_point, 0);
}

// Returns 1 when the dimension was made and 0 when there is no style or the commit fails. The
// chain data is written only after success, so a failed attempt leaves the previous dimension as
// the one to chain from.
int finish_dimension(const DimensionDraft& draft) {
  SavedDimensionColours colours;
  if (dimension_associative()) {
    load_dimension_draft(draft);
    if (g_current_entity.dim_style < 0) {
      print_message("%s", lookup_message(kHelperGroup, kNoStyleId));
      return 0;
    }
    generate_dimension_block();
    if (commit_new_entity() != 0) return 0;
    std::memcpy(g_dimension_chain.last_handle, g_current_entity.handle, sizeof g_dimension_chain.last_handle);
  } else {
    // The colours are replaced before the draft is loaded because loading takes the current
    // settings as overrides of the style. They are put back as soon as the pieces are drawn.
    save_dimension_colours(&colours);
    load_dimension_draft(draft);
    draw_dimension_as_entities();
    restore_dimension_colours(colours);
    // Loose entities have no single dimension to refer to, so the handle is cleared rather than
    // left naming an older dimension.
    std::memset(g_dimension_chain.last_handle, 0, sizeof g_dimension_chain.last_handle);
  }
  const int type = draft.type_word & kDimensionTypeMask;
  // Types 0, 1, 2, 5 and 6 are remembered; any other kind stores -1, while type_word below keeps
  // the full word with its flags.
  g_dimension_chain.previous_type = static_cast<int16_t>(type <= 2 || type == 5 || type == 6 ? type : -1);
  g_dimension_chain.type_word = draft.type_word;
  for (int i = 0; i < 4; ++i) g_dimension_chain.points[i] = draft.points[i];
  g_dimension_chain.arc_point = draft.arc_point;
  g_dimension_chain.rotation = draft.rotation;
  g_dimension_chain.direction = draft.direction;
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return 1;
}

// Returns 1 to go on and 0 to stop. A nonzero always asks even where the question would be
// skipped, as the text keyword of the linear drag needs.
int ask_draft_text(DimensionDraft* draft, int kind, double value, int always) {
  if (!always && g_outside_dimension_mode && dimension_associative()) return 1;
  return ask_dimension_text(kind, value, 1, &draft->text) == 3 ? 1 : 0;
}

namespace {

// The drag callback receives only a point, so the draft reaches it through this pointer, which is
// set just for the duration of the drag in drag_draft_text.
DimensionDraft* g_text_drag_draft = nullptr;
DimensionSettings g_settings_before_drag;
bool g_settings_kept = false;

void preview_text_at(const Point3& at) {
  // Works on a copy: moving the cursor must not alter the caller's draft, which changes only when
  // the drag is answered.
  DimensionDraft copy = *g_text_drag_draft;
  normal_to_world_point(at, copy.text_point);
  copy.type_word = static_cast<int16_t>(copy.type_word | kDimensionUserTextFlag);
  preview_dimension_draft(copy);
}

}  // namespace

// Returns 1 when the dimension may be finished, including the cases where the drag is skipped, and
// 0 when the drag ends in any other way than a point or an empty answer.
int drag_draft_text(DimensionDraft* draft) {
  if (g_outside_dimension_mode && dimension_associative()) return 1;
  if (draft->text == " ") return 1;
  DimensionDraft* const outer = g_text_drag_draft;
  g_text_drag_draft = draft;
  show_prompt(lookup_message(113, 13));
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  Point3 at{};
  const int rc = drag_point_answer(&r, &at, 0, preview_text_at);
  g_text_drag_draft = outer;
  if (rc == kInputValue) {
    normal_to_world_point(at, draft->text_point);
    draft->type_word = static_cast<int16_t>(draft->type_word | kDimensionUserTextFlag);
    return 1;
  }
  // An empty answer gives up a user position: with the flag cleared, fill_linear_draft puts the
  // text back at the middle of the dimension line.
  if (rc == kInputEmpty) {
    g_input_pending = 0;
    draft->type_word = static_cast<int16_t>(draft->type_word & ~kDimensionUserTextFlag);
    return 1;
  }
  return 0;
}

void keep_settings_for_this_dimension() {
  // Only the first call for a dimension takes the copy. A second one would save settings already
  // changed for this dimension, and the original values would be lost.
  if (g_settings_kept) return;
  g_settings_before_drag = g_dimension_settings;
  g_settings_kept = true;
}

void restore_settings_after_dimension() {
  if (!g_settings_kept) return;
  g_dimension_settings = g_settings_before_drag;
  g_settings_kept = false;
}

void reset_dimension_command_state() {
  // The mark is dropped without restoring, so that a later restore_settings_after_dimension cannot
  // bring back settings from before the reset.
  g_settings_kept = false;
  g_outside_dimension_mode = 1;
  g_dimension_chain = DimensionChainBase{};
}
TR_REGISTER_STATE_RESET(reset_dimension_command_state, kResetRankProgram);

}  // namespace tracery
