#include "core/view_commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "annotation/dimension_work.h"
#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "store/class_descriptors.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/drawing_session.h"
#include "core/entity_type_table.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/viewport_undo.h"
#include "core/view_box.h"
#include "display/display_file_dump.h"
#include "display/owed_picture.h"
#include "display/regeneration.h"
#include "display/spatial_index_dump.h"
#include "display/viewport_layout.h"
#include "display/view_change.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Messages of the view commands.
enum : int {
  kZoomTransparentId = 1,
  kZoomPromptId = 2,
  kZoomKeywordsId = 5,
  kEmptyExtentsId = 7,
  kExtentsMovedId = 8,
  kCentrePromptId = 9,
  kLowerLeftPromptId = 10,
  kHeightPromptId = 11,
  kNoPreviousId = 12,
  kPanTransparentId = 14,
  kPanPromptId = 15,
  kViewTransparentId = 16,
  kViewPromptId = 17,
  kViewKeywordsId = 18,
  kDeletePromptId = 19,
  kNothingDeletedId = 20,
  kRestorePromptId = 21,
  kSavePromptId = 29,
  kWindowSavePromptId = 30,
  kNamePromptId = 31,
  kTableWordId = 32,
  kListPromptId = 33,
  kListHeadId = 34,
  kNothingListedId = 39,
  kFirstCornerId = 40,
  kOtherCornerId = 41,
  kEqualCornersId = 42,
  kNotAScaleId = 43,
  kNoFreeNameId = 44,
  kListLineId = 45,
  kWindowNumberPromptId = 46,  // 46..49: left x, lower y, right x, upper y
  kOtherSpaceTransparentId = 22,
  kSheetViewNotPlanId = 23,
  kSwitchedToSheetId = 24,
  kSheetViewInTiledId = 25,
  kNoModelViewportId = 26,
  kSheetMarkerId = 37,
  kModelMarkerId = 38,
  kRestoredInLastViewportId = 50,
};

// Keywords of the zoom prompt, in the order of their list.
enum : int { kZoomAll = 1, kZoomCentre, kZoomExtents, kZoomLeft, kZoomPrevious, kZoomVirtual, kZoomWindow, kZoomNumbers };
// The four-number windows with the saved virtual screen, and the interactive view box.
enum : int { kZoomKeptVirtual = 9, kZoomScaledVirtual = 10, kZoomDynamic = 11 };
enum : int { kViewList = 1, kViewDelete, kViewRestore, kViewSave, kViewWindow };

// The height of the virtual screen's window is shown a little inside its edges.
constexpr double kVirtualWindowFactor = 0.95;

struct PreviousViews {
  ViewSnapshot slots[kPreviousViewSlots];
};
// The ring of previous views of each view, by view number.
std::map<int, PreviousViews> g_previous_views;

const char* text(int id) { return lookup_message(kViewCommandGroup, id); }
void say(int id) { print_message("%s\n", text(id)); }

bool transparent() { return g_command_nesting > 1; }

// The aspect ratio the commands fit windows with: a model viewport of the sheet has the aspect of
// its rectangle on the sheet, any other view its own.
double effective_aspect() {
  const ViewportRecord* vp = g_current_viewport;
  if (vp && current_view_in_sheet_viewport()) {
    const double* f = vp->screen_fraction;
    if (f[2] > f[0] && f[3] > f[1]) return (f[2] - f[0]) / (f[3] - f[1]);
  }
  return vp && vp->aspect_ratio > 0.0 ? vp->aspect_ratio : 1.0;
}

// The settings of the active space: the sheet's while sheet space is active, else the model's.
const SpaceSettings& active_space() { return sheet_space_active() ? g_sheet_space : g_model_space; }

// Takes the view-switch lock for the command's run and gives the saved value back.
class ViewSwitchLock {
 public:
  ViewSwitchLock() : saved_(g_view_switch_lock) {
    if (g_command_nesting <= 1) TR_ASSERT(g_view_switch_lock == 0);
    g_view_switch_lock = 1;
  }
  ~ViewSwitchLock() { g_view_switch_lock = saved_; }
  ViewSwitchLock(const ViewSwitchLock&) = delete;
  ViewSwitchLock& operator=(const ViewSwitchLock&) = delete;

 private:
  int16_t saved_;
};

ViewChange as_change(const ViewSnapshot& s) {
  ViewChange c;
  c.height = s.height;
  c.centre[0] = s.centre[0];
  c.centre[1] = s.centre[1];
  c.target = s.target;
  c.direction = s.direction;
  c.view_mode = s.view_mode;
  c.front_clip = s.front_clip;
  c.back_clip = s.back_clip;
  c.twist = s.twist;
  c.lens_length = s.lens_length;
  return c;
}

ViewportRecord* viewport_numbered(int16_t number) {
  int bound = 1024;
  for (ViewportRecord* v = g_viewport_list; v && bound-- > 0; v = v->next_viewport)
    if (v->view_number == number) return v;
  return nullptr;
}

ViewSnapshot snapshot_of(const ViewportRecord* vp) {
  ViewSnapshot s;
  if (!vp) return s;
  s.height = vp->view_height;
  s.centre[0] = vp->view_centre[0];
  s.centre[1] = vp->view_centre[1];
  s.direction = vp->view_direction;
  s.target = vp->target;
  s.lens_length = vp->lens_length;
  s.twist = vp->twist_angle;
  s.view_mode = vp->view_mode;
  s.front_clip = vp->front_clip;
  s.back_clip = vp->back_clip;
  return s;
}

void put_double(uint8_t* at, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double get_double(const uint8_t* at) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | at[i];
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The undo record of a view change: the view before it, with the fields of the previous-view
// ring that the change moves. The ring's slot itself is recorded when it is written.
void record_view_change_for_undo(const ViewSnapshot& old) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  uint8_t bytes[kViewSnapshotBytes];
  pack_view_snapshot(old, bytes);
  record_undo_view_record(vp->view_number, bytes);
  record_undo(0, &vp->previous_view_count, sizeof vp->previous_view_count, 0);
  record_undo(0, &vp->previous_view_index, sizeof vp->previous_view_index, 0);
}

// The undo record of a view change in sheet space: every viewport as it was before the change,
// and the old view remembered in the sheet view's ring. The new values are put back after.
void record_sheet_view_change(const ViewSnapshot& old, const ViewSnapshot& now) {
  apply_view_snapshot(old);
  record_undo_views(0);
  remember_view(old);
  apply_view_snapshot(now);
}

bool same_view(const ViewSnapshot& a, const ViewSnapshot& b) {
  return a.height == b.height && a.centre[0] == b.centre[0] && a.centre[1] == b.centre[1] &&
         a.direction.x == b.direction.x && a.direction.y == b.direction.y && a.direction.z == b.direction.z &&
         a.target.x == b.target.x && a.target.y == b.target.y && a.target.z == b.target.z &&
         a.view_mode == b.view_mode && a.twist == b.twist && a.lens_length == b.lens_length &&
         a.front_clip == b.front_clip && a.back_clip == b.back_clip;
}

// Writes a window (height and centre) into the current view.
void set_window(double height, double cx, double cy) {
  ViewportRecord* vp = g_current_viewport;
  vp->view_height = height;
  vp->view_centre[0] = cx;
  vp->view_centre[1] = cy;
}

// The window rule: the box's longer side (after the aspect) fills the view and its lower-left
// corner stays at the view's lower-left corner.
void fit_window(double x1, double y1, double x2, double y2) {
  const double r = effective_aspect();
  const double h = math_max((x2 - x1) / r, y2 - y1);
  set_window(h, x1 + h * r / 2.0, y1 + h / 2.0);
}

// ---- Input ---------------------------------------------------------------------------------

// A point of the current coordinate system, given in display coordinates.
void point_to_display(const Point3& normal, double* x, double* y) {
  Point3 d;
  normal_to_display_point(normal, d);
  *x = d.x;
  *y = d.y;
}

// Two corners in display coordinates, ordered so that x1 <= x2 and y1 <= y2. The first may come
// from the answer already given. The input result.
int ask_window_corners(const Point3* first_given, double* x1, double* y1, double* x2, double* y2) {
  Point3 first{}, second{};
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck;
  if (first_given) {
    first = *first_given;
  } else {
    show_prompt(text(kFirstCornerId));
    const int rc = get_point(&r, &first);
    if (rc != kInputValue) return rc;
  }
  show_prompt(text(kOtherCornerId));
  const int rc = get_point(&r, &second);
  if (rc != kInputValue) return rc;
  point_to_display(first, x1, y1);
  point_to_display(second, x2, y2);
  if (*x1 > *x2) std::swap(*x1, *x2);
  if (*y1 > *y2) std::swap(*y1, *y2);
  return kInputValue;
}

// A height: the new height, or the current one for an empty answer; kind 1 (nX) divides the
// current height. The input result.
int ask_view_height(double* height) {
  const ViewportRecord* vp = g_current_viewport;
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.6g", vp->view_height);
  prompt_with_default(text(kHeightPromptId), shown);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
  int kind = 0;
  double value = 0.0;
  const int rc = get_scale_or_distance(&r, &kind, &value);
  if (rc == kInputEmpty) {
    *height = vp->view_height;
    return kInputValue;
  }
  if (rc != kInputValue) return rc;
  *height = kind == 0 ? value : kind == 2 ? paper_relative_view_height(value) : vp->view_height / value;
  return kInputValue;
}

// ---- The zoom options ----------------------------------------------------------------------

void zoom_window(const Point3* first_given) {
  double x1, y1, x2, y2;
  if (ask_window_corners(first_given, &x1, &y1, &x2, &y2) != kInputValue) return;
  if (x1 == x2 && y1 == y2) {
    say(kEqualCornersId);
    return;
  }
  const ViewSnapshot old = get_view_record();
  fit_window(x1, y1, x2, y2);
  finish_view_change(old, 1);
}

// A window typed as four numbers in display coordinates: left x, lower y, right x, upper y (each
// pair taken in either order).
void zoom_window_numbers() {
  double v[4];
  for (int i = 0; i < 4; ++i) {
    show_prompt(text(kWindowNumberPromptId + i));
    InputRequest r{};
    r.flags = kInputKeepLastPoint | kInputNoLimitsCheck;
    if (get_real(&r, &v[i]) != kInputValue) return;
  }
  double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 && y1 == y2) {
    say(kEqualCornersId);
    return;
  }
  const ViewSnapshot old = get_view_record();
  fit_window(x1, y1, x2, y2);
  finish_view_change(old, 1);
}

void zoom_by_scale(int kind, double factor) {
  const ViewSnapshot old = get_view_record();
  const ViewportRecord* vp = g_current_viewport;
  double height;
  if (kind == 0) {
    const SpaceSettings& s = active_space();
    height = math_max((s.limits_max[0] - s.limits_min[0]) / effective_aspect(), s.limits_max[1] - s.limits_min[1]) / factor;
  } else if (kind == 2) {
    height = paper_relative_view_height(factor);
  } else {
    height = vp->view_height / factor;
  }
  set_window(height, vp->view_centre[0], vp->view_centre[1]);
  finish_view_change(old, 1);
}

void zoom_centre_or_corner(int lower_left) {
  ViewportRecord* vp = g_current_viewport;
  show_prompt(text(lower_left ? kLowerLeftPromptId : kCentrePromptId));
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInput3dPoint | kInputNoLimitsCheck;
  Point3 point{};
  const int rc = get_point(&r, &point);
  double x, y;
  if (rc == kInputEmpty) {
    double box[4];
    const double r2 = effective_aspect();
    box[0] = vp->view_centre[0] - vp->view_height * r2 / 2.0;
    box[2] = vp->view_centre[1] - vp->view_height / 2.0;
    x = lower_left ? box[0] : vp->view_centre[0];
    y = lower_left ? box[2] : vp->view_centre[1];
  } else if (rc == kInputValue) {
    point_to_display(point, &x, &y);
  } else {
    return;
  }
  double height;
  if (ask_view_height(&height) != kInputValue) return;
  const ViewSnapshot old = get_view_record();
  const double r2 = effective_aspect();
  if (lower_left) set_window(height, x + height * r2 / 2.0, y + height / 2.0);
  else set_window(height, x, y);
  finish_view_change(old, 1);
}

void zoom_virtual_screen() {
  ViewportRecord* vp = g_current_viewport;
  const double* w = vp->screen_window;
  if (!(w[1] > w[0]) || !(w[3] > w[2])) return;
  const ViewSnapshot old = get_view_record();
  const double r = effective_aspect();
  const double h = math_min((w[1] - w[0]) / r, w[3] - w[2]);
  set_window(h * kVirtualWindowFactor, w[0] + h * r / 2.0, w[2] + h / 2.0);
  finish_view_change(old, 1);
}

void zoom_previous() {
  ViewportRecord* vp = g_current_viewport;
  if (vp->previous_view_count <= 0) {
    report_input_error(text(kNoPreviousId), 0);
    return;
  }
  const ViewSnapshot old = get_view_record();
  const int slot = vp->previous_view_index == 0 ? kPreviousViewSlots - 1 : vp->previous_view_index - 1;
  const ViewSnapshot back = g_previous_views[vp->view_number].slots[slot];
  record_view_change_for_undo(old);
  apply_view_snapshot(back);
  // The view stepped back to is not remembered again: the ring is walked backwards.
  if (finish_view_change(old, 0)) {
    --vp->previous_view_count;
    vp->previous_view_index = static_cast<int16_t>(slot);
  }
}

void act_on_zoom_keyword(int keyword) {
  switch (keyword) {
    case kZoomAll: zoom_to_drawing(0); break;
    case kZoomCentre: zoom_centre_or_corner(0); break;
    case kZoomExtents: zoom_to_drawing(1); break;
    case kZoomLeft: zoom_centre_or_corner(1); break;
    case kZoomPrevious: zoom_previous(); break;
    case kZoomVirtual: zoom_virtual_screen(); break;
    case kZoomWindow: zoom_window(nullptr); break;
    case kZoomNumbers: zoom_window_numbers(); break;
    case kZoomKeptVirtual: zoom_window_numbers_regenerating(kViewRestoreSavedVirtual); break;
    case kZoomScaledVirtual: zoom_window_numbers_regenerating(kViewScaleSavedVirtual); break;
    case kZoomDynamic: run_view_box_zoom(0, nullptr); break;
    default: break;
  }
}

// ---- Named views ---------------------------------------------------------------------------

const ObjectId* view_table() { return current_table_id(kTableKindView); }

// Flag of a named view saved in sheet space.
constexpr uint8_t kSheetSpaceView = 0x01;
// The lens length of a plan view of the sheet.
constexpr double kDefaultLensLength = 50.0;

// The current view as a named-view record (the name left empty).
CoreViewRecord current_view_as_named_record() {
  const ViewportRecord* vp = g_current_viewport;
  CoreViewRecord record;
  record.flags = 0;
  record.height = vp->view_height;
  record.centre[0] = vp->view_centre[0];
  record.centre[1] = vp->view_centre[1];
  record.width = vp->view_height * effective_aspect();
  record.direction[0] = vp->view_direction.x;
  record.direction[1] = vp->view_direction.y;
  record.direction[2] = vp->view_direction.z;
  record.target[0] = vp->target.x;
  record.target[1] = vp->target.y;
  record.target[2] = vp->target.z;
  record.lensLength = vp->lens_length;
  record.twist = vp->twist_angle;
  record.frontClip = vp->front_clip;
  record.backClip = vp->back_clip;
  record.viewMode = vp->view_mode;
  return record;
}

bool near_value(double a, double b) { return std::fabs(a - b) < kNamedViewTolerance; }

// Two views are the same when their height or width, both centre coordinates and their
// direction agree (a view matched on one centre coordinate only would name a different view).
bool named_view_records_match(const CoreViewRecord& a, const CoreViewRecord& b) {
  return (near_value(a.height, b.height) || near_value(a.width, b.width)) && near_value(a.centre[0], b.centre[0]) &&
         near_value(a.centre[1], b.centre[1]) && near_value(a.direction[0], b.direction[0]) &&
         near_value(a.direction[1], b.direction[1]) && near_value(a.direction[2], b.direction[2]);
}

// Stores the record under the name: in place of a record of that name, else appended.
int store_named_view(CoreViewRecord record, const char* name) {
  const ObjectId* table = view_table();
  if (!table || !name || !name[0]) return -1;
  CoreViewRecord found;
  int index = find_table_record(table, name, &found);
  if (index < 0) {
    // An erased record of the name is taken again.
    const int count = table_record_count(table);
    for (int i = 0; i < count && index < 0; ++i) {
      CoreRecordHead head;
      if (get_table_record_name(table, i, &head) == -1 && std::strcmp(head.name, name) == 0) index = i;
    }
  }
  if (index < 0) index = table_record_count(table);
  copy_text_bounded(record.name, name, sizeof record.name - 1);
  record.flags = sheet_space_active() ? kSheetSpaceView : 0;
  return put_table_record(table, index, &record) == StatusOk ? 0 : -1;
}

// Asks a view name: the input result; 0 with the typed name.
int ask_view_name(int prompt_id, int must_exist, char* name, size_t size, CoreViewRecord* record, int* index) {
  show_prompt(format_message_text(kViewCommandGroup, kNamePromptId, {text(prompt_id)}).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  const int got = get_table_name(&r, text(kTableWordId), view_table(), record, must_exist, index, 0);
  if (got == kInputValue) copy_text_bounded(name, g_input_buffer, size - 1);
  return got;
}

// The patterns of a list or delete answer; 1 with them, 0 for a cancel (or, for a delete, an
// empty answer).
int ask_patterns(int prompt_id, int empty_is_all, char* patterns, size_t size) {
  show_prompt(text(prompt_id));
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  read_request_line(&r);
  g_input_pending = 0;
  if (g_input_terminator == kTerminatorCancel) return 0;
  if (!g_input_buffer[0] && !empty_is_all) return 0;
  copy_text_bounded(patterns, g_input_buffer[0] ? g_input_buffer : "*", size - 1);
  return 1;
}

void list_named_views() {
  char patterns[kInputBufferSize];
  if (!ask_patterns(kListPromptId, 1, patterns, sizeof patterns)) return;
  const ObjectId* table = view_table();
  print_message("%s\n", text(kListHeadId));
  int listed = 0;
  if (table) {
    CoreViewRecord record;
    for (int i = next_table_record_by_name(table, &record, 0, 0x80, 1); i >= 0;
         i = next_table_record_by_name(table, &record, 0, 0x80, 0)) {
      if (!match_wildcard_list(record.name, patterns)) continue;
      // Each name with its space: a sheet-space or a model-space view.
      const char* space = text((record.flags & kSheetSpaceView) ? kSheetMarkerId : kModelMarkerId);
      print_message("%s\n", format_message_text(kViewCommandGroup, kListLineId, {record.name, space}).c_str());
      ++listed;
    }
  }
  if (listed == 0) say(kNothingListedId);
}

void delete_named_views() {
  char patterns[kInputBufferSize];
  if (!ask_patterns(kDeletePromptId, 0, patterns, sizeof patterns)) return;
  const ObjectId* table = view_table();
  int erased = 0;
  if (table) {
    const int count = table_record_count(table);
    for (int i = 0; i < count; ++i) {
      CoreRecordHead head;
      if (get_table_record_name(table, i, &head) != -1 || (head.flags & 0x80)) continue;
      if (!match_wildcard_list(head.name, patterns)) continue;
      if (erase_table_record(table, i) == StatusOk) ++erased;
    }
  }
  if (erased == 0) say(kNothingDeletedId);
}

// A named view is shown in its own space: a sheet-space view (a plan view) in the sheet view, a
// model-space view in a model viewport of the sheet while sheet space is active. Switches the
// space when needed: true when the view can be restored now.
bool bring_space_of_named_view(const CoreViewRecord& record) {
  const bool sheet_view = (record.flags & kSheetSpaceView) != 0;
  if (transparent() && sheet_view != (sheet_space_active() != 0)) {
    say(kOtherSpaceTransparentId);
    return false;
  }
  if (sheet_view) {
    const bool plan = record.direction[0] == 0.0 && record.direction[1] == 0.0 && record.direction[2] == 1.0 &&
                      record.target[0] == 0.0 && record.target[1] == 0.0 && record.target[2] == 0.0 &&
                      record.twist == 0.0 && record.lensLength == kDefaultLensLength && record.frontClip == 0.0 &&
                      record.backClip == 0.0;
    if (!plan) {
      say(kSheetViewNotPlanId);
      return false;
    }
    if (g_tiled_mode) {
      say(kSheetViewInTiledId);
      return false;
    }
    if (!sheet_space_active()) {
      say(kSwitchedToSheetId);
      record_undo_view_list(0);
      switch_into_sheet_space();
    }
    return true;
  }
  if (!sheet_space_active()) return true;
  if (!g_sheet_viewport.next_viewport) {
    say(kNoModelViewportId);
    return false;
  }
  // Provisional: the sheet's viewport entities are not built, so the viewport cannot be picked;
  // the view goes into the model viewport used most recently.
  say(kRestoredInLastViewportId);
  record_undo_view_list(0);
  switch_into_model_space();
  return true;
}

void restore_named_view() {
  char name[kInputBufferSize] = "";
  CoreViewRecord record;
  int index = -1;
  if (ask_view_name(kRestorePromptId, 1, name, sizeof name, &record, &index) != kInputValue || index < 0) return;
  if (!bring_space_of_named_view(record)) return;
  const ViewSnapshot old = get_view_record();
  ViewportRecord* vp = g_current_viewport;
  const double r = effective_aspect();
  vp->view_height = math_max(record.width / r, record.height);
  vp->view_centre[0] = record.centre[0];
  vp->view_centre[1] = record.centre[1];
  vp->view_direction = Vector3{record.direction[0], record.direction[1], record.direction[2]};
  vp->target = Point3{record.target[0], record.target[1], record.target[2]};
  vp->lens_length = record.lensLength;
  vp->twist_angle = record.twist;
  vp->front_clip = record.frontClip;
  vp->back_clip = record.backClip;
  vp->view_mode = static_cast<int16_t>((record.viewMode & ~0x8) | (vp->view_mode & 0x8));
  finish_view_change(old, 1);
}

void save_named_view(int window) {
  char name[kInputBufferSize] = "";
  CoreViewRecord found;
  int index = -1;
  if (ask_view_name(window ? kWindowSavePromptId : kSavePromptId, 0, name, sizeof name, &found, &index) != kInputValue)
    return;
  CoreViewRecord record = current_view_as_named_record();
  if (window) {
    double x1, y1, x2, y2;
    if (ask_window_corners(nullptr, &x1, &y1, &x2, &y2) != kInputValue) return;
    if (x1 == x2 && y1 == y2) {
      say(kEqualCornersId);
      return;
    }
    record.height = y2 - y1;
    record.width = x2 - x1;
    record.centre[0] = (x1 + x2) / 2.0;
    record.centre[1] = (y1 + y2) / 2.0;
  }
  store_named_view(record, name);
}

}  // namespace

// ---- The view change -----------------------------------------------------------------------

ViewSnapshot get_view_record() { return snapshot_of(g_current_viewport); }

void pack_view_snapshot(const ViewSnapshot& s, uint8_t* out) {
  std::memset(out, 0, kViewSnapshotBytes);
  put_double(out + 0, s.height);
  put_double(out + 8, s.centre[0]);
  put_double(out + 16, s.centre[1]);
  put_double(out + 24, s.direction.x);
  put_double(out + 32, s.direction.y);
  put_double(out + 40, s.direction.z);
  // Bytes 48..55: the viewport kind word and padding, not kept by this program's views.
  put_double(out + 56, s.target.x);
  put_double(out + 64, s.target.y);
  put_double(out + 72, s.target.z);
  put_double(out + 80, s.lens_length);
  put_double(out + 88, s.twist);
  out[96] = static_cast<uint8_t>(s.view_mode);
  out[97] = static_cast<uint8_t>(static_cast<uint16_t>(s.view_mode) >> 8);
  put_double(out + 104, s.front_clip);
  put_double(out + 112, s.back_clip);
}

int unpack_view_snapshot(const uint8_t* in, ViewSnapshot* out) {
  ViewSnapshot s;
  s.height = get_double(in + 0);
  s.centre[0] = get_double(in + 8);
  s.centre[1] = get_double(in + 16);
  s.direction = Vector3{get_double(in + 24), get_double(in + 32), get_double(in + 40)};
  s.target = Point3{get_double(in + 56), get_double(in + 64), get_double(in + 72)};
  s.lens_length = get_double(in + 80);
  s.twist = get_double(in + 88);
  s.view_mode = static_cast<int16_t>(in[96] | (in[97] << 8));
  s.front_clip = get_double(in + 104);
  s.back_clip = get_double(in + 112);
  const double values[] = {s.height,   s.centre[0],   s.centre[1],  s.direction.x, s.direction.y,
                           s.direction.z, s.target.x, s.target.y,   s.target.z,    s.lens_length,
                           s.twist,    s.front_clip,  s.back_clip};
  // Far inside the range of the view arithmetic: a damaged record must not end the program in
  // the angle functions (an angle of more whole turns than they can reduce).
  for (double v : values)
    if (!std::isfinite(v) || std::fabs(v) > 1e100) return 0;
  if (std::fabs(s.twist) > 1e6) return 0;
  // A view looks somewhere and shows something.
  if (!(s.height > 0.0) || !(std::fabs(s.direction.x) + std::fabs(s.direction.y) + std::fabs(s.direction.z) > 1e-12))
    return 0;
  *out = s;
  return 1;
}

int viewport_view_record(int16_t number, ViewSnapshot* out) {
  const ViewportRecord* vp = viewport_numbered(number);
  if (!vp) return 0;
  *out = snapshot_of(vp);
  return 1;
}

int apply_undone_views(const std::vector<std::pair<int16_t, ViewSnapshot>>& views, int rebuild_follows) {
  if (views.empty()) return 0;
  ViewportRecord* const current = g_current_viewport;
  // The views that took another view, in list order: those whose display file still fits the
  // restored view are redisplayed, the others chained for their rebuild.
  ViewportRecord* chain = nullptr;
  ViewportRecord** tail = &chain;
  std::vector<ViewportRecord*> redisplayed;
  int applied = 0;
  for (ViewportRecord* vp = g_viewport_list; vp; vp = vp->next_viewport) {
    for (const auto& [number, snapshot] : views) {
      if (vp->view_number != number) continue;
      g_current_viewport = vp;
      const ViewChange before = as_change(get_view_record());
      apply_view_snapshot(snapshot);
      ++applied;
      if (!rebuild_follows && view_keeps_display(before)) {
        redisplayed.push_back(vp);
      } else {
        update_view_transform(kViewAllowVirtualScreen);
        *tail = vp;
        tail = &vp->next_work;
      }
      break;
    }
  }
  *tail = nullptr;
  if (chain && !rebuild_follows) rebuild_working_views(chain);
  for (ViewportRecord* vp : redisplayed) {
    g_current_viewport = vp;
    regenerate_current_view();
  }
  g_current_viewport = current;
  return applied;
}

Status restore_previous_views_block(int16_t number, uint32_t offset, const uint8_t* bytes, uint32_t length,
                                    int record_inverse) {
  // The block covers whole slots of the ring.
  if (!bytes || length == 0 || offset % kViewSnapshotBytes != 0 || length % kViewSnapshotBytes != 0 ||
      offset / kViewSnapshotBytes + length / kViewSnapshotBytes > static_cast<uint32_t>(kPreviousViewSlots))
    return StatusStreamError;
  if (!viewport_numbered(number)) return StatusNoObject;
  const int first = static_cast<int>(offset / kViewSnapshotBytes);
  const int slots = static_cast<int>(length / kViewSnapshotBytes);
  ViewSnapshot restored[kPreviousViewSlots];
  for (int i = 0; i < slots; ++i)
    if (!unpack_view_snapshot(bytes + i * kViewSnapshotBytes, &restored[i])) return StatusStreamError;
  PreviousViews& ring = g_previous_views[number];
  if (record_inverse) {
    uint8_t now[kPreviousViewSlots * kViewSnapshotBytes];
    for (int i = 0; i < slots; ++i) pack_view_snapshot(ring.slots[first + i], now + i * kViewSnapshotBytes);
    record_undo_view_block(number, 0, offset, now, length);
  }
  for (int i = 0; i < slots; ++i) ring.slots[first + i] = restored[i];
  return StatusOk;
}

void previous_views_bytes(int16_t number, uint8_t* out) {
  const PreviousViews& ring = g_previous_views[number];
  for (int i = 0; i < kPreviousViewSlots; ++i) pack_view_snapshot(ring.slots[i], out + i * kViewSnapshotBytes);
}

void set_previous_views(int16_t number, const ViewSnapshot* slots) {
  PreviousViews& ring = g_previous_views[number];
  for (int i = 0; i < kPreviousViewSlots; ++i) ring.slots[i] = slots[i];
}

void apply_view_snapshot(const ViewSnapshot& s) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  vp->view_height = s.height;
  vp->view_centre[0] = s.centre[0];
  vp->view_centre[1] = s.centre[1];
  vp->view_direction = s.direction;
  vp->target = s.target;
  vp->lens_length = s.lens_length;
  vp->twist_angle = s.twist;
  vp->front_clip = s.front_clip;
  vp->back_clip = s.back_clip;
  vp->view_mode = static_cast<int16_t>((s.view_mode & ~0x8) | (vp->view_mode & 0x8));
  update_view_matrices();
}

int finish_view_change(const ViewSnapshot& old, int remember) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return 0;
  const ViewSnapshot now = get_view_record();
  if (!(now.height > 0.0) || !std::isfinite(now.height) || !std::isfinite(now.centre[0]) ||
      !std::isfinite(now.centre[1])) {
    apply_view_snapshot(old);
    return 0;
  }
  // In sheet space the whole viewport set is recorded and the old view remembered before the
  // change; elsewhere the view change is recorded now and the old view remembered after it.
  const bool sheet = sheet_space_active() != 0;
  if (remember && sheet) record_sheet_view_change(old, now);
  else if (remember) record_view_change_for_undo(old);
  // The view change decides with the mapping the display file was drawn with: a view inside it
  // is redisplayed from the display file, any other rebuilt with its transform worked out anew
  // (refused inside a transparent command). A refused change leaves that mapping as it was.
  apply_view_snapshot(old);
  const int rc = change_view(as_change(now));
  if (rc == 0) {
    apply_view_snapshot(old);
    return 0;
  }
  if (remember && !sheet && !same_view(old, now)) remember_view(old);
  // The model viewports on the sheet follow the sheet view to their new places on the screen.
  if (sheet && g_sheet_view_changed) g_sheet_view_changed();
  return 1;
}

void remember_view(const ViewSnapshot& snapshot) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  PreviousViews& ring = g_previous_views[vp->view_number];
  int slot = vp->previous_view_index;
  if (slot < 0 || slot >= kPreviousViewSlots) slot = 0;
  // The slot's old view goes into the undo journal: once the ring is full it is a view that an
  // undo makes reachable again.
  uint8_t before[kViewSnapshotBytes];
  pack_view_snapshot(ring.slots[slot], before);
  record_undo_view_block(vp->view_number, 0, static_cast<uint32_t>(slot) * kViewSnapshotBytes, before,
                         kViewSnapshotBytes);
  ring.slots[slot] = snapshot;
  vp->previous_view_index = static_cast<int16_t>((slot + 1) % kPreviousViewSlots);
  if (vp->previous_view_count < kPreviousViewSlots) ++vp->previous_view_count;
}

double paper_relative_view_height(double factor) {
  const ViewportRecord* vp = g_current_viewport;
  if (!vp || !(factor > 0.0)) return vp ? vp->view_height : 1.0;
  if (current_view_in_sheet_viewport() && !sheet_space_active()) {
    // Relative to the sheet: the viewport's height on the sheet, not its share of the screen.
    const double sheet_height = g_viewport_sheet_height ? g_viewport_sheet_height(vp) : 0.0;
    if (sheet_height > 0.0) return sheet_height / factor;
    const double rectangle_height = vp->screen_fraction[3] - vp->screen_fraction[1];
    if (rectangle_height > 0.0) return rectangle_height / factor;
  }
  return vp->view_height / factor;
}

int previous_view_count() { return g_current_viewport ? g_current_viewport->previous_view_count : 0; }

void recompute_drawing_extents() {
  // Each space's extents are those of its own entities: the sheet's entities never widen the
  // model's, nor the other way round.
  SpaceSettings* spaces[2] = {&g_model_space, &g_sheet_space};
  for (SpaceSettings* s : spaces) {
    s->extents_min = Point3{1e20, 1e20, 1e20};
    s->extents_max = Point3{-1e20, -1e20, -1e20};
  }
  for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e)) {
    const IdEntry* entry = final_id_entry(e.entry());
    if (!entry || (entry->flags & kIdErased)) continue;
    // An entity held open (the current entity) is read as it is; any other is opened for the
    // read and closed again.
    EntityImpl* entity = entity_of_id(e.entry());
    DbObjectFacade* opened = nullptr;
    if (!entity || !entity->isOpen()) {
      if (open_object(&opened, e, 0, 0) != StatusOk || !opened) continue;
      entity = entity_of_id(e.entry());
    }
    // The sheet's own viewport entity frames the sheet view itself: it adds nothing.
    DbObjectFacade* object = entity ? entity->publicObject() : nullptr;
    const bool sheet_frame = object && is_kind_of(object, g_viewport_class_desc) && g_cursor_hooks.viewport_number &&
                             g_cursor_hooks.viewport_number(object) == 1;
    EntityExtents box{};
    const bool measured =
        entity && !sheet_frame && entity->geomExtents(&box) == StatusOk && box.min[0] <= box.max[0];
    if (opened) opened->close();
    if (!measured) continue;
    SpaceSettings& s = *spaces[entity_in_sheet_space(e) ? 1 : 0];
    s.extents_min = Point3{math_min(s.extents_min.x, box.min[0]), math_min(s.extents_min.y, box.min[1]),
                     math_min(s.extents_min.z, box.min[2])};
    s.extents_max = Point3{math_max(s.extents_max.x, box.max[0]), math_max(s.extents_max.y, box.max[1]),
                     math_max(s.extents_max.z, box.max[2])};
  }
}

void zoom_to_drawing(int extents) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  const ViewSnapshot old = get_view_record();
  g_input_pending = 0;
  recompute_drawing_extents();
  // The limits and extents of the active space: the sheet's while sheet space is active.
  const SpaceSettings& s = active_space();
  const bool empty = s.extents_max.x < s.extents_min.x;
  if (extents && empty) say(kEmptyExtentsId);
  const double r = effective_aspect();
  double min_x, min_y, max_x, max_y;
  if (!extents || empty) {
    // The limits, widened by whatever of the drawing lies outside them.
    min_x = s.limits_min[0] - vp->target.x;
    min_y = s.limits_min[1] - vp->target.y;
    max_x = s.limits_max[0] - vp->target.x;
    max_y = s.limits_max[1] - vp->target.y;
    if (!empty) {
      min_x = math_min(min_x, s.extents_min.x);
      min_y = math_min(min_y, s.extents_min.y);
      max_x = math_max(max_x, s.extents_max.x);
      max_y = math_max(max_y, s.extents_max.y);
    }
    const double h = math_max((max_x - min_x) / r, max_y - min_y);
    set_window(h, min_x + h * r / 2.0, min_y + h / 2.0);
  } else {
    // The extents' box, centred, its longer side (after the aspect) filling the view. A drawing
    // of one point or of a vertical or horizontal line has a box without height or width.
    double box[4];
    double h;
    if (drawing_extents_window(box, r)) {
      h = box[0];
      set_window(h > 0.0 ? h : 1.0, box[1], box[2]);
    } else {
      min_x = s.extents_min.x, max_x = s.extents_max.x, min_y = s.extents_min.y, max_y = s.extents_max.y;
      h = math_max((max_x - min_x) / r, max_y - min_y);
      set_window(h > 0.0 ? h : 1.0, (min_x + max_x) / 2.0, (min_y + max_y) / 2.0);
    }
  }
  finish_view_change(old, 1);
}

// ---- Named-view helpers --------------------------------------------------------------------

int named_view_differs_from_current(const char* name) {
  const ObjectId* table = view_table();
  if (!table || !name || !name[0] || !g_current_viewport) return 0;
  CoreViewRecord record;
  if (find_table_record(table, name, &record) < 0) return 0;
  // Inside another command a view of the other space cannot be restored here.
  if (transparent() && ((record.flags & kSheetSpaceView) != 0) != (sheet_space_active() != 0)) return 0;
  return named_view_records_match(current_view_as_named_record(), record) ? 0 : 1;
}

int name_of_current_view(char* out, int size, int save) {
  const ObjectId* table = view_table();
  if (!table || !out || size <= 0 || !g_current_viewport) return -1;
  const CoreViewRecord current = current_view_as_named_record();
  const int count = table_record_count(table);
  for (int i = 0; i < count; ++i) {
    CoreViewRecord record;
    if (!get_table_record(table, i, &record)) continue;
    if (named_view_records_match(current, record)) {
      copy_text_bounded(out, record.name, static_cast<size_t>(size) - 1);
      return 1;
    }
  }
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%d", kViewNamePrefix, n);
    bool taken = false;
    for (int i = 0; i < count && !taken; ++i) {
      CoreRecordHead head;
      taken = get_table_record_name(table, i, &head) == -1 && std::strcmp(head.name, name) == 0;
    }
    if (taken) continue;
    copy_text_bounded(out, name, static_cast<size_t>(size) - 1);
    if (save) save_current_view_as(out);
    return 0;
  }
  say(kNoFreeNameId);
  return -1;
}

int save_current_view_as(const char* name) {
  ViewSwitchLock lock;
  if (transparent() && g_current_viewport && g_current_viewport->fast_zoom == 0) {
    say(kViewTransparentId);
    beep_if_enabled();
    return -1;
  }
  const int rc = store_named_view(current_view_as_named_record(), name);
  if (rc == 0) mark_drawing_modified(2);
  return rc;
}

// ---- Commands ------------------------------------------------------------------------------

int zoom_command(int, const char*) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return kCommandDone;
  if (transparent() && vp->fast_zoom == 0) {
    say(kZoomTransparentId);
    beep_if_enabled();
    return kCommandDone;
  }
  ViewSwitchLock lock;
  for (;;) {
    show_prompt(text(kZoomPromptId));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords | kInputNoLimitsCheck | kInputArbitraryText | kInput3dPoint;
    r.keywords = text(kZoomKeywordsId);
    // A lone number is a scale factor, not a distance along the pointer's direction.
    r.flags |= kInputExtFlagsValid;
    r.ext_flags = kInputExtNoDirectDistance;
    Point3 point{};
    const int rc = get_point(&r, &point);
    if (rc == kInputValue) {
      zoom_window(&point);
    } else if (rc > 0) {
      act_on_zoom_keyword(rc);
    } else if (rc == kInputText) {
      // A scale factor: n of the limits, nX of the current view, nXP of the sheet.
      InputRequest s{};
      s.flags = kInputEmptyAllowed | kInputArbitraryText | kInputNoZero | kInputNoNegative | kInputAnswerInBuffer;
      int kind = 0;
      double factor = 0.0;
      const int got = get_scale_or_distance(&s, &kind, &factor);
      if (got == kInputValue) {
        zoom_by_scale(kind, factor);
      } else if (got == kInputText) {
        report_input_error(text(kNotAScaleId), 1);
        continue;
      }
    }
    break;
  }
  return kCommandDone;
}

int recentre_view_command(int, const char*) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return kCommandDone;
  if (transparent() && vp->fast_zoom == 0) {
    say(kPanTransparentId);
    beep_if_enabled();
    return kCommandDone;
  }
  ViewSwitchLock lock;
  show_prompt(text(kPanPromptId));
  InputRequest r{};
  Vector3 displacement{};
  if (get_displacement(&r, &displacement) != kInputValue) return kCommandDone;
  const ViewSnapshot old = get_view_record();
  Vector3 world, display;
  normal_to_world_vector(displacement, world);
  transform_point(display, world, vp->world_to_display, 0);
  set_window(vp->view_height, vp->view_centre[0] - display.x, vp->view_centre[1] - display.y);
  finish_view_change(old, 1);
  return kCommandDone;
}

int named_views_command(int, const char*) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return kCommandDone;
  if (transparent() && vp->fast_zoom == 0) {
    say(kViewTransparentId);
    beep_if_enabled();
    return kCommandDone;
  }
  ViewSwitchLock lock;
  show_prompt(text(kViewPromptId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kViewKeywordsId);
  switch (get_keyword(&r)) {
    case kViewList: list_named_views(); break;
    case kViewDelete: delete_named_views(); break;
    case kViewRestore: restore_named_view(); break;
    case kViewSave: save_named_view(0); break;
    case kViewWindow: save_named_view(1); break;
    default: break;
  }
  return kCommandDone;
}

void apply_restored_coordinate_system() {
  apply_coordinate_system();
  // The grids are drawn in the system's plane: the views that show one are redisplayed.
  ViewportRecord* chain = nullptr;
  ViewportRecord** tail = &chain;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (!v->grid_on) continue;
    *tail = v;
    tail = &v->next_work;
  }
  *tail = nullptr;
  if (chain) regenerate_views(nullptr, chain, nullptr);
}

int viewport_yes_no_and_count(int, const char*) {
  ViewportRecord* vp = g_current_viewport;
  if (!vp) return kCommandDone;
  const int16_t old_fast_zoom = vp->fast_zoom, old_resolution = vp->resolution;
  const int yes = ask_yes_no(lookup_message(kStatusGroup, kFastZoomQuestionId), vp->fast_zoom ? 1 : 0);
  if (input_cancelled()) return kCommandDone;
  record_undo(0, &vp->fast_zoom, sizeof vp->fast_zoom, 1);
  vp->fast_zoom = static_cast<int16_t>(yes ? 1 : 0);
  char shown[16];
  format_text(shown, sizeof shown, "%d", static_cast<int>(vp->resolution));
  prompt_with_default(lookup_message(kStatusGroup, kResolutionPromptId), shown);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative | kInputNoZero;
  int resolution = vp->resolution;
  const int answer = get_integer(&r, &resolution, 1, 20000);
  if (answer == kInputCancelled) {
    vp->fast_zoom = old_fast_zoom;
    return kCommandDone;
  }
  if (answer == kInputValue) {
    record_undo(0, &vp->resolution, sizeof vp->resolution, 1);
    vp->resolution = static_cast<int16_t>(resolution);
  }
  if (vp->fast_zoom == old_fast_zoom && vp->resolution == old_resolution) return kCommandDone;
  // An undo of the change rebuilds every view.
  record_undo(0x80, nullptr, 0, 0);
  rebuild_current_view_rescaled();
  return kCommandDone;
}

namespace {

int rebuild_view_handler(int, const char*) {
  rebuild_current_view_rescaled();
  return kCommandDone;
}

int rebuild_all_handler(int, const char*) {
  rebuild_all_views();
  return kCommandDone;
}

int regenerate_stale_handler(int, const char*) {
  regenerate_stale_views_command();
  return kCommandDone;
}

// Messages of the display dump.
constexpr int kDumpPromptId = 1, kDumpCannotCreateId = 2, kDumpWriteFailedId = 6, kDumpWrittenId = 7;

// The command line takes a line at a time.
void print_lines(const std::string& text) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    print_message("%s", text.substr(from, end - from).c_str());
    from = end;
  }
}

}  // namespace

int dump_display_file_command(int, const char*) {
  // The files hold the drawing's picture.
  draw_owed_picture();
  const char* prompt = lookup_message(kDisplayDumpGroup, kDumpPromptId);
  Stream* file = nullptr;
  std::string path;
  while (!file) {
    if (ask_file_name(prompt, "", "txt", 0, prompt) != 0 || !g_input_buffer[0]) return kCommandDone;
    path = g_input_buffer;
    file = stream_open(path.c_str(), "w");
    if (!file) print_message("%s", format_message_text(kDisplayDumpGroup, kDumpCannotCreateId, {path.c_str()}).c_str());
  }
  const std::string text = display_files_dump_text(g_drawing_name, entity_type_name);
  const bool written = write_records(text.data(), 1, text.size(), file) == text.size();
  const bool closed = stream_close(file) == 0;
  const int id = written && closed ? kDumpWrittenId : kDumpWriteFailedId;
  print_message("%s", format_message_text(kDisplayDumpGroup, id, {path.c_str()}).c_str());
  return kCommandDone;
}

int dump_index_tree(int, const char*) {
  file_owed_drawing();
  show_text_screen();
  begin_paged_output(21);
  print_lines(index_tree_report(0));
  end_paged_output();
  if (!g_index_root || !ask_yes_no(lookup_message(kIndexDumpGroup, kIndexAllNodesQuestionId), 0)) return kCommandDone;
  begin_paged_output(21);
  print_lines(index_node_lines());
  end_paged_output();
  return kCommandDone;
}

void install_view_commands() {
  set_command_handler(kZoomCommand, zoom_command);
  set_command_handler(kPanCommand, recentre_view_command);
  set_command_handler(kNamedViewsCommand, named_views_command);
  set_command_handler(kViewResolutionCommand, viewport_yes_no_and_count);
  set_command_handler(kRebuildViewCommand, rebuild_view_handler);
  set_command_handler(kRebuildAllCommand, rebuild_all_handler);
  set_command_handler(kRegenerateStaleCommand, regenerate_stale_handler);
  set_command_handler(kDumpDisplayCommand, dump_display_file_command);
  set_command_handler(kDumpIndexCommand, dump_index_tree);
}

void reset_view_commands_state() {
  g_previous_views.clear();
}
TR_REGISTER_STATE_RESET(reset_view_commands_state, kResetRankProgram);

}  // namespace tracery
