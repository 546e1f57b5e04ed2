/*
 * Runs the drafting-aid commands through one dispatcher, settings_command, which picks the routine
 * by command number. A routine typically shows a prompt with the present value, reads the answer
 * through an InputRequest, records a before-image with keep or record_undo and only then stores
 * the new value. Grid and snap work on g_current_viewport, and a grid spacing of 0 ties the grid
 * to the snap spacing, so snap changes can redraw the grid as well. Commands that can alter a
 * visible grid run inside with_grid_shown, which notes the grid of each view before the command
 * and updates the screen after it. The handlers take effect once install_settings_commands has
 * entered them in the command table.
 */
#include "commands/settings/settings_commands.h"

#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/graphics_cursor.h"
#include "display/view_change.h"
#include "display/view_overlays.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/object_snap.h"
#include "selection/point_input_records.h"

namespace tracery {

double g_last_distance = 0.0;

namespace {

constexpr int kGroup = 227;
// These ids are looked up in kGroup. kDragValueId is the first of three consecutive messages,
// since drag_mode_command adds 0, 1 or 2 to it, so 55 and 56 are in use although no constant names
// them.
constexpr int kApertureId = 1, kDelayId = 7, kDragModeId = 11, kDragKeywordsId = 12, kElevationId = 13,
              kThicknessId = 14, kGridId = 15, kGridStandardId = 16, kGridAspectDefaultId = 17,
              kGridKeywordsId = 18, kGridIsoKeywordsId = 19, kGridNegativeId = 20, kGridXId = 21,
              kGridYId = 22, kDistanceId = 23, kDistanceReportId = 24, kDistanceDetailId = 25,
              kPointId = 26, kBaseId = 27, kBaseNotFlatId = 28, kSnapAspectDefaultId = 29, kSnapId = 30,
              kSnapStandardId = 31, kSnapIsoKeywordsId = 32, kSnapKeywordsId = 33, kSnapBaseId = 34,
              kSnapRotationId = 35, kSnapTurnedId = 36, kStyleId = 37, kStyleIsoId = 38,
              kStyleStandardId = 39, kStyleKeywordsId = 40, kAspectXId = 41, kAspectYId = 42,
              kSpacingId = 43, kSpacingIsoId = 44, kSpacingAspectId = 45, kSpacingKeywordsId = 46,
              kOsnapId = 47, kOsnapKeywordsId = 48, kOsnapRefusedId = 49, kOnOffId = 50, kOnId = 51,
              kOffId = 52, kOnOffKeywordsId = 53, kDragValueId = 54, kGridIsoId = 57, kSnapIsoId = 58,
              kCoordinatesId = 59;

// Undo flags: a cursor setting, and the last before-image of a grid or snap change (the undo
// refreshes the views after it).
constexpr uint16_t kCursorSettingFlag = 0x10;
constexpr uint16_t kViewRefreshFlag = kUndoViewFlag;

// Snap keywords (both styles number them alike; the isometric list lacks the last).
constexpr int kKeyOn = 1, kKeyOff = 2, kKeyRotate = 3, kKeyStyle = 4, kKeyAspect = 5;
// Grid keywords.
constexpr int kGridKeyOn = 1, kGridKeyOff = 2, kGridKeySnap = 3, kGridKeyAspect = 4;

void default_sleep() {
  struct timespec second = {1, 0};
  nanosleep(&second, nullptr);
}
// Never null: set_delay_sleep puts default_sleep in place of a null argument, so delay_command
// calls it without a check.
DelaySleep g_delay_sleep = default_sleep;

// Set by a snap spacing that came out negative: the snap command then ends without switching
// snap on.
int g_snap_error_pending = 0;

const char* text(int id) { return lookup_message(kGroup, id); }
void say(int id) { print_message("%s\n", text(id)); }

// The value of a distance as the length settings show it.
void format_length(double value, char* out, size_t size) { format_real(kFormatDistance, out, size, &value, 16); }

// Before-image of a setting of the drawing (the drawing counts as changed).
template <class T>
void keep(T* field, uint16_t flags = 0) {
  // Has to run before the field is overwritten, because the record saves what the field holds at
  // this moment. keep(&v->snap_base) passes the whole member, so both coordinates go into one
  // record.
  record_undo(flags, field, static_cast<uint16_t>(sizeof *field), 1);
}

bool cancelled_result(int rc) { return rc == kInputCancelled; }

// The command number is shifted by kEntityCommandCount and the sum counts from 1, hence the slot
// index - 1. A number out of range or an empty slot gives an empty string instead of a read
// outside the table.
const char* command_word(int number) {
  const int index = number + kEntityCommandCount;
  if (index < 1 || index > kCommandNameCount || !g_command_names[index - 1]) return "";
  return command_name_text(g_command_names[index - 1]);
}

// ---- On/off aids ---------------------------------------------------------------------------

// Asks on or off for the setting; drawing_copy, when given, is the drawing's copy of the same
// value and follows it. 1 when the value changed, 0 when kept, kInputCancelled.
int ask_on_off(const char* name, int16_t* setting, int16_t* drawing_copy) {
  char prompt[160];
  format_text(prompt, sizeof prompt, text(kOnOffId), name);
  prompt_with_default(prompt, text(*setting ? kOnId : kOffId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kOnOffKeywordsId);
  const int rc = get_keyword(&r);
  if (rc == kInputCancelled) return rc;
  int changed = 0;
  if (rc > 0) {
    // Keywords 1 and 3 mean on and the other positive numbers mean off, so the keyword message has
    // to keep its order.
    const int16_t value = (rc == 1 || rc == 3) ? 1 : 0;
    // The drawing's copy is compared too: with the setting at 1 and the copy at 0, the answer "on"
    // still counts as a change and brings the two together.
    if (*setting != value || (drawing_copy && *drawing_copy != value)) {
      keep(setting);
      *setting = value;
      if (drawing_copy) {
        keep(drawing_copy);
        *drawing_copy = value;
      }
      changed = 1;
    }
  }
  // Reached when the value was kept as well, but not after a cancel, which has returned above.
  update_status_text_line();
  return changed;
}

// ---- Points in the current coordinate system -----------------------------------------------

void format_point(const Point3& user, char* out, size_t size) {
  char x[40], y[40], z[40];
  format_length(user.x, x, sizeof x);
  format_length(user.y, y, sizeof y);
  format_length(user.z, z, sizeof z);
  format_text(out, size, "%s,%s,%s", x, y, z);
}

// Goes by way of the normal frame, the frame get_point answers in. Base points are stored in world
// coordinates, so they need both steps before they can be shown.
Point3 world_to_user(const Point3& world) {
  Point3 normal{}, user{};
  world_to_normal_point(world, normal);
  normal_to_user_point(normal, user);
  return user;
}

// ---- Base point ----------------------------------------------------------------------------

void base_point_command() {
  // Tiled mode has to be ruled out first, because g_sheet_viewport can be the current view there
  // too. With a model viewport current on the sheet, the base point of model space is the one
  // changed.
  const bool sheet = !g_tiled_mode && g_current_viewport == &g_sheet_viewport;
  SpaceSettings& space = sheet ? g_sheet_space : g_model_space;
  char shown[128];
  format_point(world_to_user(space.base_point), shown, sizeof shown);
  prompt_with_default(text(kBaseId), shown);
  InputRequest r{};
  r.flags = kInput3dPoint | kInputEmptyAllowed | kInputNoLimitsCheck;
  Point3 normal{};
  // Enter and cancel both leave the base point as it is, without an undo record.
  if (get_point(&r, &normal) != kInputValue) return;
  Point3 user{}, world{};
  normal_to_user_point(normal, user);
  // Only a notice: a point with a user z of 2 is reported and then stored with that height. The
  // test uses the user frame, while the world point is what gets stored.
  if (std::fabs(user.z) > kBasePointZTolerance) say(kBaseNotFlatId);
  normal_to_world_point(normal, world);
  keep(&space.base_point);
  space.base_point = world;
}

// ---- Point and distance inquiries ----------------------------------------------------------

void point_inquiry_command() {
  show_prompt(text(kPointId));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputEmptyAllowed | kInputNoLimitsCheck;
  Point3 normal{};
  // The point is asked for even when messages are off; only the printing is skipped.
  if (get_point(&r, &normal) != kInputValue || !messages_shown()) return;
  Point3 user{};
  normal_to_user_point(normal, user);
  char x[40], y[40], z[40], line[160];
  format_length(user.x, x, sizeof x);
  format_length(user.y, y, sizeof y);
  format_length(user.z, z, sizeof z);
  format_text(line, sizeof line, text(kCoordinatesId), x, y, z);
  print_message("%s\n", line);
}

void distance_command() {
  show_prompt(text(kDistanceId));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck;
  int kind = 0;
  double distance = 0.0, angle = 0.0, dx = 0.0, dy = 0.0, dz = 0.0;
  if (get_distance(&r, &kind, &distance, &angle, &dx, &dy, &dz) != kInputValue) return;
  // Stored before the messages_shown test, so a distance measured with messages off is remembered
  // too. No undo record is written for it.
  g_last_distance = distance;
  if (!messages_shown()) return;
  char value[40], line[512];
  format_length(distance, value, sizeof value);
  format_text(line, sizeof line, text(kDistanceReportId), value);
  print_message("%s", line);
  // Only kind 2 has deltas and angles to report; any other kind prints the distance alone.
  if (kind == 2) {
    // The deltas and the angle in the current coordinate system: the normal frame turned by
    // the user frame's angle.
    const double c = std::cos(g_user_frame_angle), s = std::sin(g_user_frame_angle);
    // Example: with the user frame turned 90 degrees, c is 0 and s is 1, so a normal-frame delta
    // of (0, 5) becomes (5, 0), and an angle of 90 degrees is reported as 0. The turn is about the
    // z axis, so dz needs no conversion.
    const double ux = dx * c + dy * s, uy = -dx * s + dy * c;
    const double in_plane = normalize_angle(angle - g_user_frame_angle);
    // The angle out of the plane, from the height and the length in the plane: deltas 3, 4 and 5
    // give atan2(5, 5), which is 45 degrees. Two equal points give 0 without a division.
    const double from_plane = std::atan2(dz, std::hypot(ux, uy));
    char a1[40], a2[40], x[40], y[40], z[40];
    format_real(kFormatAbsoluteAngle, a1, sizeof a1, &in_plane, 16);
    format_real(kFormatRelativeAngle, a2, sizeof a2, &from_plane, 16);
    format_length(ux, x, sizeof x);
    format_length(uy, y, sizeof y);
    format_length(dz, z, sizeof z);
    format_text(line, sizeof line, text(kDistanceDetailId), a1, a2, x, y, z);
    print_message("%s", line);
  }
  print_message("\n");
}

// ---- Delay ---------------------------------------------------------------------------------

void delay_command() {
  show_prompt(text(kDelayId));
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  int milliseconds = 0;
  if (get_integer(&r, &milliseconds, 0, 32767) != kInputValue) return;
  // Rounds up to whole seconds: 0 does not sleep, 1 to 1000 sleep once and 1001 sleeps twice. The
  // largest answer, 32767, makes 33 rounds.
  for (int seconds = (milliseconds + 999) / 1000; seconds > 0; --seconds) {
    // Polled before each second, so an interrupt ends the delay at the next round and not in the
    // middle of a sleep.
    if (poll_interrupt()) break;
    g_delay_sleep();
  }
}

// ---- Aperture, drag mode, object snap ------------------------------------------------------

void aperture_command() {
  char shown[16];
  format_text(shown, sizeof shown, "%d", static_cast<int>(g_snap_aperture_size));
  prompt_with_default(text(kApertureId), shown);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative | kInputNoZero;
  int size = 0;
  if (get_integer(&r, &size, 1, 50) != kInputValue) return;
  // Both sizes are compared, so that when they differ, entering the value one of them already has
  // still brings them together.
  if (size == g_snap_aperture_size && size == g_aperture_size) return;
  // A setting of the program, not of the drawing: the drawing does not count as changed.
  record_undo(kCursorSettingFlag, &g_snap_aperture_size, sizeof g_snap_aperture_size, 0);
  record_undo(kCursorSettingFlag, &g_aperture_size, sizeof g_aperture_size, 0);
  g_snap_aperture_size = static_cast<int16_t>(size);
  g_aperture_size = static_cast<int16_t>(size);
}

void drag_mode_command() {
  // A stored mode outside 0 to 2 is shown as 2, which keeps kDragValueId + current within its
  // three messages.
  const int current = g_drag_mode >= 0 && g_drag_mode <= 2 ? g_drag_mode : 2;
  prompt_with_default(text(kDragModeId), text(kDragValueId + current));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kDragKeywordsId);
  const int rc = get_keyword(&r);
  if (rc < 1 || rc > 3) return;
  // Keywords 1 to 3 become modes 0 to 2, so the order of the keyword message is also the order of
  // the modes.
  const int16_t value = static_cast<int16_t>(rc - 1);
  if (value == g_drag_mode) return;
  keep(&g_drag_mode);
  g_drag_mode = value;
}

void object_snap_command() {
  for (;;) {
    show_prompt(text(kOsnapId));
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed | kInputArbitraryText;
    r.keywords = text(kOsnapKeywordsId);
    const int rc = get_keyword(&r);
    // Stays 0 for Enter and for keyword 1, so both clear the running modes. Other keywords and
    // results leave the modes alone.
    uint32_t modes = 0;
    if (rc == kInputCancelled) return;
    if (rc == kInputText) {
      // The typed text is not passed along: parse_snap_modes takes it from the shared input state
      // and reports a bad list through g_snap_input_error. The pending mark is cleared before a
      // refused list makes the loop ask again.
      modes = parse_snap_modes(0);
      g_input_pending = 0;
      if (g_snap_input_error) {
        say(kOsnapRefusedId);
        continue;
      }
    } else if (rc != kInputEmpty && rc != 1) {
      return;
    }
    const uint16_t value = static_cast<uint16_t>(modes);
    if (value != g_running_snap_mode) {
      keep(&g_running_snap_mode);
      g_running_snap_mode = value;
    }
    return;
  }
}

// ---- Elevation and thickness ---------------------------------------------------------------

void elevation_command() {
  CoordinateSystemRecord* cs = g_current_coordsys;
  if (!cs) return;
  // The elevation is kept in the normal frame; the user sees it from the coordinate system's
  // origin.
  const double z_offset = g_user_to_normal.m[2][3];
  // Example: with the origin 2 above the normal plane, a stored elevation of 5 is shown as 3, and
  // a typed 4 is stored as 6.
  double elevation = cs->elevation - z_offset;
  char shown[40];
  format_length(elevation, shown, sizeof shown);
  prompt_with_default(text(kElevationId), shown);
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  int rc = get_distance_value(&r, &elevation);
  if (cancelled_result(rc)) return;
  double thickness = g_current_thickness;
  format_length(thickness, shown, sizeof shown);
  prompt_with_default(text(kThicknessId), shown);
  InputRequest t{};
  t.flags = kInputEmptyAllowed;
  rc = get_distance_value(&t, &thickness);
  // Nothing has been stored up to here, so a cancel at the thickness prompt also drops the
  // elevation just typed.
  if (cancelled_result(rc)) return;
  if (thickness != g_current_thickness) {
    keep(&g_current_thickness);
    g_current_thickness = thickness;
  }
  const double stored = elevation + z_offset;
  // A change of thickness alone ends here, since it does not move the grid.
  if (stored == cs->elevation) return;
  keep(&cs->elevation);
  cs->elevation = stored;
  // The grid lies at the elevation: views showing it draw it again (after an undo too).
  bool grid_shown = false;
  // All views are visited, not just the current one, because the elevation belongs to the
  // coordinate system and not to a viewport.
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (!v->grid_on) continue;
    grid_shown = true;
    v->grid_drawn = 0;
    v->grid_values[2] = -1.0;
  }
  // A record without a field that only carries the refresh flag, written once however many views
  // show a grid.
  if (grid_shown) record_undo(kViewRefreshFlag, nullptr, 0, 0);
}

// ---- Grid ----------------------------------------------------------------------------------

// Marks the grid of the view for drawing again and switches it on; the before-image of the
// on flag is the last of the change, and its undo refreshes the views.
void show_grid(ViewportRecord* v) {
  v->grid_values[2] = -1.0;
  v->grid_drawn = 0;
  // Recorded even when the grid is on already, because this record carries the refresh flag.
  keep(&v->grid_on, kViewRefreshFlag);
  v->grid_on = 1;
}

void store_grid(ViewportRecord* v, double x, double y) {
  // Both spacings are checked before either is stored, so a refused pair leaves the view
  // untouched. Zero passes: it makes the grid follow the snap.
  if (x < 0.0 || y < 0.0) {
    report_input_error(text(kGridNegativeId));
    return;
  }
  keep(&v->grid_spacing[0]);
  keep(&v->grid_spacing[1]);
  v->grid_spacing[0] = x;
  v->grid_spacing[1] = y;
  // Storing a spacing also switches the grid on, whichever option it came from.
  show_grid(v);
}

// The grid of a typed value: a multiple of the snap spacings, or the spacing itself (in the
// isometric style rows and columns as the snap's).
void set_grid_value(ViewportRecord* v, double value, int multiple) {
  // Example of a multiple: with snap spacings of 0.5 and 0.25, a factor of 2 gives a grid of 1 by
  // 0.5.
  if (multiple) {
    store_grid(v, v->snap_spacing[0] * value, v->snap_spacing[1] * value);
  } else if (v->snap_style) {
    // A typed 10 gives rows 5 apart and columns about 8.66 apart. The column spacing is worked out
    // from the row spacing, so y has to be computed first.
    const double y = value * kIsometricHeightFactor;
    store_grid(v, y * kIsometricWidthFactor, y);
  } else {
    store_grid(v, value, value);
  }
}

// One spacing of the grid's aspect step: Enter keeps it, nX is a multiple of the snap spacing.
int ask_grid_component(int id, double current, double snap, double* out) {
  char shown[40];
  format_length(current, shown, sizeof shown);
  prompt_with_default(text(id), shown);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  int relative = 0;
  double value = current;
  // With a snap spacing of 0.5, a factor of 3 gives 1.5 for this axis. Any result other than a
  // value or a cancel counts as Enter and keeps the current spacing.
  const int rc = get_scale_or_distance(&r, &relative, &value);
  if (rc == kInputCancelled) return rc;
  *out = rc == kInputValue ? (relative ? value * snap : value) : current;
  return 0;
}

// Both answers are in before store_grid runs, so a cancel at the second prompt leaves the first
// spacing unchanged too.
void grid_aspect(ViewportRecord* v) {
  double x = 0.0, y = 0.0;
  if (ask_grid_component(kGridXId, v->grid_spacing[0], v->snap_spacing[0], &x) != 0) return;
  if (ask_grid_component(kGridYId, v->grid_spacing[1], v->snap_spacing[1], &y) != 0) return;
  store_grid(v, x, y);
}

void grid_command() {
  ViewportRecord* v = g_current_viewport;
  if (!v) return;
  const bool isometric = v->snap_style != 0;
  // Isometric spacings differ by the width factor anyway, so unequal values count as an aspect
  // only in the standard style.
  const bool aspect = !isometric && v->grid_spacing[0] != v->grid_spacing[1];
  char prompt[256], shown[40];
  format_text(prompt, sizeof prompt, text(kGridId), text(isometric ? kGridIsoId : kGridStandardId));
  if (aspect) {
    format_text(shown, sizeof shown, "%s", text(kGridAspectDefaultId));
  } else {
    // Turns the isometric row spacing back into the number a user would type: rows 5 apart are
    // shown as 10.
    format_length(isometric ? v->grid_spacing[1] / kIsometricHeightFactor : v->grid_spacing[1], shown, sizeof shown);
  }
  prompt_with_default(prompt, shown);
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed | kInputNoNegative;
  r.keywords = text(isometric ? kGridIsoKeywordsId : kGridKeywordsId);
  int relative = 0;
  double value = 0.0;
  const int rc = get_scale_or_distance(&r, &relative, &value);
  switch (rc) {
    case kInputValue: set_grid_value(v, value, relative); break;
    case kInputEmpty:
      // Enter on equal, non-zero spacings changes nothing and does not switch on a grid that is
      // off. With a zero spacing it stores zero again, which switches the grid on through
      // show_grid.
      if (aspect) grid_aspect(v);
      else if (v->grid_spacing[0] == 0.0) set_grid_value(v, 0.0, 0);
      break;
    case kGridKeyOn:
      if (!v->grid_on) show_grid(v);
      break;
    case kGridKeyOff:
      if (v->grid_on) {
        keep(&v->grid_on, kViewRefreshFlag);
        v->grid_on = 0;
        v->grid_drawn = 0;
      }
      break;
    // Two zero spacings are the state that snap_command recognises as a grid following the snap.
    case kGridKeySnap: store_grid(v, 0.0, 0.0); break;
    case kGridKeyAspect: grid_aspect(v); break;
    default: break;
  }
}

// ---- Snap ----------------------------------------------------------------------------------

// The spacing the user gives for the style (the isometric rows lie closer than the spacing).
double shown_snap_spacing(const ViewportRecord* v, int isometric) {
  // The reverse of set_snap_spacing: isometric rows 5 apart are shown as 10, and accepting 10
  // gives rows of 5 again.
  return isometric ? v->snap_spacing[1] / kIsometricHeightFactor : v->snap_spacing[0];
}

// Stores the spacings of a typed value; 1 when they changed, 0 when not (or when they came out
// negative, which leaves an error pending).
int set_snap_spacing(ViewportRecord* v, int isometric, double value) {
  double x = value, y = value;
  if (isometric) {
    y = value * kIsometricHeightFactor;
    x = y * kIsometricWidthFactor;
  }
  // Testing x is enough, because in both styles y has the same sign as x.
  if (x < 0.0) {
    g_snap_error_pending = 1;
    return 0;
  }
  // An unchanged pair writes no undo record, and the 0 tells snap_command that a following grid
  // need not be drawn again.
  if (x == v->snap_spacing[0] && y == v->snap_spacing[1]) return 0;
  keep(&v->snap_spacing[0]);
  keep(&v->snap_spacing[1]);
  v->snap_spacing[0] = x;
  v->snap_spacing[1] = y;
  return 1;
}

// A positive distance, Enter keeping the current one: 0 with *value, a keyword number, or
// kInputCancelled.
int ask_positive_distance(const char* prompt, double current, const char* keywords, double* value) {
  char shown[40];
  format_length(current, shown, sizeof shown);
  prompt_with_default(prompt, shown);
  InputRequest r{};
  // The keyword flag is set only when there is a list, so callers without keywords pass null.
  r.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative | (keywords ? kInputKeywords : 0);
  r.keywords = keywords;
  *value = current;
  const int rc = get_distance_value(&r, value);
  if (rc == kInputEmpty) *value = current;
  // Enter and a typed distance have to look alike to the callers, which take 0 as "there is a
  // value" and treat positive numbers as keywords.
  return rc == kInputEmpty ? 0 : rc;
}

// The horizontal and vertical spacings asked one by one; 1 when they changed.
int snap_aspect(ViewportRecord* v, int isometric) {
  double x = 0.0, y = 0.0;
  int rc = ask_positive_distance(text(kAspectXId), v->snap_spacing[0], nullptr, &x);
  // Any result but 0 is passed on as a cancel, so snap_command stops before it touches the on
  // flag. Nothing has been stored yet at either prompt.
  if (rc != 0) return kInputCancelled;
  // In the isometric style only the vertical spacing is converted: rows 5 apart are shown as 10,
  // and the answer is halved again below. The horizontal spacing is asked and stored as the column
  // spacing itself.
  const double shown_y = isometric ? v->snap_spacing[1] / kIsometricHeightFactor : v->snap_spacing[1];
  rc = ask_positive_distance(text(kAspectYId), shown_y, nullptr, &y);
  if (rc != 0) return kInputCancelled;
  if (isometric) y *= kIsometricHeightFactor;
  if (x == v->snap_spacing[0] && y == v->snap_spacing[1]) return 0;
  keep(&v->snap_spacing[0]);
  keep(&v->snap_spacing[1]);
  v->snap_spacing[0] = x;
  v->snap_spacing[1] = y;
  return 1;
}

// Asks the spacing (with the aspect keyword when offered); 1 when it changed.
int ask_snap_spacing(ViewportRecord* v, int isometric, int with_aspect) {
  // The style comes in as an argument because snap_style asks for the spacing before it has stored
  // the new style in the view.
  const int id = with_aspect ? kSpacingAspectId : isometric ? kSpacingIsoId : kSpacingId;
  double value = 0.0;
  const int rc = ask_positive_distance(text(id), shown_snap_spacing(v, isometric),
                                       with_aspect ? text(kSpacingKeywordsId) : nullptr, &value);
  if (rc == kInputCancelled) return rc;
  if (rc > 0) return snap_aspect(v, isometric);
  if (rc != 0) return kInputCancelled;
  return set_snap_spacing(v, isometric, value);
}

int snap_turn_on(ViewportRecord* v) {
  // Usable spacings need no question. Otherwise one is asked for, and Enter on a shown 0 leaves
  // snap off, since snap_command wants both spacings non-zero.
  if (v->snap_spacing[0] > 0.0 && v->snap_spacing[1] > 0.0) return 0;
  keep(&v->snap_on);
  keep(&v->snap_spacing[0]);
  keep(&v->snap_spacing[1]);
  return ask_snap_spacing(v, v->snap_style != 0, 0);
}

// The base point and rotation of the snap grid; 2 when either changed.
int snap_rotate(ViewportRecord* v) {
  char shown[128];
  // The base is kept in user coordinates, so it is shown as stored, while a picked point is
  // converted from the normal frame before it is compared.
  Point3 base_user{v->snap_base[0], v->snap_base[1], 0.0};
  char x[40], y[40];
  format_length(base_user.x, x, sizeof x);
  format_length(base_user.y, y, sizeof y);
  format_text(shown, sizeof shown, "%s,%s", x, y);
  prompt_with_default(text(kSnapBaseId), shown);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoLimitsCheck;
  Point3 normal{};
  int rc = get_point(&r, &normal);
  if (rc == kInputCancelled) return rc;
  if (rc == kInputValue) normal_to_user_point(normal, base_user);

  double rotation = v->snap_angle;
  format_real(kFormatAbsoluteAngle, shown, sizeof shown, &rotation, 16);
  prompt_with_default(text(kSnapRotationId), shown);
  InputRequest a{};
  a.flags = kInputEmptyAllowed;
  double absolute = 0.0;
  rc = get_angle_absolute(&a, &absolute);
  if (rc == kInputCancelled) return rc;
  if (rc == kInputValue) {
    // The answer is taken relative to the user frame, because snap_angle is stored that way.
    rotation = normalize_angle(absolute - g_user_frame_angle);
    int steps = 0;
    while (rotation >= kSnapRotationStep) {
      rotation -= kSnapRotationStep;
      ++steps;
    }
    TR_ASSERT(rotation >= 0.0);
    // Example: 100 degrees loses one quarter turn and becomes 10, with a notice; 190 loses two and
    // also becomes 10, without one. After an odd number of quarter turns the directions of the two
    // spacings have changed places, while a half turn gives the same grid.
    if (steps % 2) {
      char angle[40], line[200];
      format_real(kFormatAbsoluteAngle, angle, sizeof angle, &rotation, 16);
      format_text(line, sizeof line, text(kSnapTurnedId), angle);
      print_message("%s\n", line);
    }
  }
  if (base_user.x == v->snap_base[0] && base_user.y == v->snap_base[1] && rotation == v->snap_angle) return 0;
  keep(&v->snap_on);
  keep(&v->snap_base);
  keep(&v->snap_angle);
  v->snap_base[0] = base_user.x;
  v->snap_base[1] = base_user.y;
  v->snap_angle = rotation;
  // The 2 makes snap_command redraw any grid that is on, even one with spacings of its own.
  return 2;
}

// Standard or isometric; asks the spacing of the style chosen and converts the grid when the
// style changes. 2 when the grid changed, 1 when only the spacing did, 0 otherwise.
int snap_style(ViewportRecord* v) {
  const int was_isometric = v->snap_style != 0;
  prompt_with_default(text(kStyleId), text(was_isometric ? kStyleIsoId : kStyleStandardId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kStyleKeywordsId);
  const int rc = get_keyword(&r);
  if (rc == kInputCancelled) return rc;
  // Enter, or any answer but the two keywords, keeps the present style and still goes on to the
  // spacing question.
  const int isometric = rc == 2 ? 1 : rc == 1 ? 0 : was_isometric;
  const int spacing = ask_snap_spacing(v, isometric, 0);
  // A cancel here leaves style and grid as they were, since neither has been stored yet.
  if (spacing == kInputCancelled) return spacing;
  int grid = 0;
  if (isometric != was_isometric) {
    keep(&v->grid_spacing[0]);
    keep(&v->grid_spacing[1]);
    if (isometric) {
      // The rows are scaled first and the columns follow from them: a 10 by 10 grid becomes about
      // 8.66 by 5. An aspect does not survive the change, as 20 by 10 ends up the same, and going
      // back gives 10 by 10. Zero spacings stay zero, so the grid goes on following the snap.
      v->grid_spacing[1] *= kIsometricHeightFactor;
      v->grid_spacing[0] = v->grid_spacing[1] * kIsometricWidthFactor;
    } else {
      v->grid_spacing[1] /= kIsometricHeightFactor;
      v->grid_spacing[0] = v->grid_spacing[1];
    }
    v->grid_values[2] = -1.0;
    grid = 1;
  }
  keep(&v->snap_style);
  v->snap_style = static_cast<int16_t>(isometric);
  return grid ? 2 : spacing;
}

// Unlike show_grid this writes no undo record and leaves the on flag alone, so the caller has to
// add a record with the refresh flag.
void redisplay_grid(ViewportRecord* v) {
  v->grid_values[2] = -1.0;
  v->grid_drawn = 0;
}

void snap_command() {
  ViewportRecord* v = g_current_viewport;
  if (!v) return;
  // Cleared at the start, because a negative spacing leaves it set when the command ends.
  g_snap_error_pending = 0;
  const int isometric = v->snap_style != 0;
  const bool aspect = !isometric && v->snap_spacing[0] != v->snap_spacing[1];
  char prompt[256], shown[40];
  format_text(prompt, sizeof prompt, text(kSnapId), text(isometric ? kSnapIsoId : kSnapStandardId));
  if (aspect) format_text(shown, sizeof shown, "%s", text(kSnapAspectDefaultId));
  else format_length(shown_snap_spacing(v, isometric), shown, sizeof shown);
  prompt_with_default(prompt, shown);
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
  r.keywords = text(isometric ? kSnapIsoKeywordsId : kSnapKeywordsId);
  double value = 0.0;
  const int rc = get_distance_value(&r, &value);
  int result = 0;
  // Every option except off tries to switch snap on, rotation and style included.
  int on = 1;
  switch (rc) {
    case kInputCancelled: return;
    case kInputEmpty:
      // Enter takes the spacing shown (snap goes on), or asks the two spacings of an aspect.
      if (aspect) result = snap_aspect(v, isometric);
      break;
    case kInputValue: result = set_snap_spacing(v, isometric, value); break;
    case kKeyOn: result = snap_turn_on(v); break;
    case kKeyOff: on = 0; break;
    case kKeyRotate: result = snap_rotate(v); break;
    case kKeyStyle: result = snap_style(v); break;
    case kKeyAspect: result = snap_aspect(v, isometric); break;
    default: return;
  }
  // Leaves before the on flag is recorded or changed. Values that an option had already stored
  // stay in place.
  if (result == kInputCancelled || g_snap_error_pending) return;
  // A grid with both spacings at 0 takes the snap's, so a new snap spacing alters it. A grid with
  // its own spacings is redrawn only for a result of 2.
  const bool grid_follows = v->grid_on && v->grid_spacing[0] == 0.0 && v->grid_spacing[1] == 0.0;
  keep(&v->snap_on);
  // Snap cannot be on with a zero spacing, whatever option was chosen.
  v->snap_on = (on && v->snap_spacing[0] != 0.0 && v->snap_spacing[1] != 0.0) ? 1 : 0;
  if ((result == 2 && v->grid_on) || (result == 1 && grid_follows)) {
    redisplay_grid(v);
    // The old value was recorded above already; this second record is there for its refresh flag.
    keep(&v->snap_on, kViewRefreshFlag);
  }
}

// ---- The table -----------------------------------------------------------------------------

int automatic_regeneration_command(int number) {
  const int rc = ask_on_off(command_word(number), &g_automatic_regeneration, nullptr);
  // Looks at the setting and not at whether it changed, so confirming "on" while a rebuild is
  // pending also starts the regeneration.
  if (rc != kInputCancelled && g_automatic_regeneration && g_rebuild_pending) request_regeneration();
  return kCommandDone;
}

// Has to match the cases of settings_command: a number listed here without a case would end in
// command_not_available.
constexpr int kSettingsCommands[] = {
    kGridCommand,     kSnapCommand,       kOrthoCommand,     kFillCommand,       kElevationCommand,
    kApertureCommand, kDelayCommand,      kMarkerCommand,    kObjectSnapCommand, kDragModeCommand,
    kQuickTextCommand, kDistanceCommand,  kBasePointCommand, kPointInquiryCommand, kAutoRegenCommand,
};

}  // namespace

// Returns the function it replaces, so that a caller can put it back afterwards.
DelaySleep set_delay_sleep(DelaySleep sleep) {
  DelaySleep previous = g_delay_sleep;
  g_delay_sleep = sleep ? sleep : default_sleep;
  return previous;
}

// Runs a command that may change the grid of the views, then shows the change on the screen:
// a new grid is drawn at once, and a grid taken away or changed is redisplayed.
void with_grid_shown(void (*command)()) {
  std::vector<std::pair<ViewportRecord*, int>> shown;
  // The state has to be noted before the command runs, since show_view_grid_change needs the old
  // one to tell what changed. The view pointers are held across the call, so a command passed in
  // must not remove viewports.
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) shown.emplace_back(v, view_grid_dots_shown(*v));
  // With an empty viewport list, the current view would otherwise be missed.
  if (g_current_viewport && !g_viewport_list) shown.emplace_back(g_current_viewport, view_grid_dots_shown(*g_current_viewport));
  command();
  for (const auto& [view, dots] : shown) show_view_grid_change(*view, dots);
}

int settings_command(int number, const char*) {
  switch (number) {
    case kGridCommand: with_grid_shown(grid_command); break;
    case kSnapCommand: with_grid_shown(snap_command); break;
    // The on/off aids: the value its reader takes, and the drawing's copy kept in the file.
    case kOrthoCommand: ask_on_off(command_word(number), &g_orthogonal_mode, &g_filed_orthogonal_mode); break;
    case kFillCommand: ask_on_off(command_word(number), &g_fill_mode, &g_filed_fill_mode); break;
    case kQuickTextCommand: ask_on_off(command_word(number), &g_quick_text_mode, &g_filed_quick_text_mode); break;
    case kMarkerCommand: ask_on_off(command_word(number), &g_pick_point_markers, nullptr); break;
    case kAutoRegenCommand: return automatic_regeneration_command(number);
    // Elevation runs under with_grid_shown too, because moving the elevation moves the grids that
    // are visible.
    case kElevationCommand: with_grid_shown(elevation_command); break;
    case kApertureCommand: aperture_command(); break;
    case kDelayCommand: delay_command(); break;
    case kObjectSnapCommand: object_snap_command(); break;
    case kDragModeCommand: drag_mode_command(); break;
    case kDistanceCommand: distance_command(); break;
    case kBasePointCommand: base_point_command(); break;
    case kPointInquiryCommand: point_inquiry_command(); break;
    default: return command_not_available(number, nullptr);
  }
  // A cancel inside a command is not passed on: the handler still reports the command as done.
  return kCommandDone;
}

void install_settings_commands() {
  for (int number : kSettingsCommands) set_command_handler(number, settings_command);
}

// Resets the variables defined above and nothing else; the settings that the commands store are
// not touched here. A sleep function that was installed gives way to the real one.
void reset_settings_commands_state() {
  g_last_distance = 0.0;
  g_delay_sleep = default_sleep;
  g_snap_error_pending = 0;
}
TR_REGISTER_STATE_RESET(reset_settings_commands_state, kResetRankProgram)

}  // namespace tracery
