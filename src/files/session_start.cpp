/*
 * Readies an opened drawing for editing. begin_editing_session takes the steps in a fixed order,
 * once for a drawing session: clock and dates, coordinate system, an audit when the drawing was
 * recovered, a fresh undo history, the report on unresolved dependent records, and last the
 * start-up view. g_recover_mode links it to the loader, which leaves its salvage bit there; a full
 * run sets it back to zero. The start-up view name is stored beforehand and used up by
 * restore_startup_view. check_vertex_elevations, which carries state from one entity to the next,
 * and the table helpers after it stand apart from that sequence.
 */
#include "files/session_start.h"

#include <algorithm>
#include <cstring>

#include "bridge/database_bridge.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/drawing_file_check.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/startup.h"
#include "display/view_frames.h"
#include "files/drawing_save.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "files/audit_command.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_read_error_seen = 0;
int16_t g_keep_unresolved_dependents = 0;
int16_t g_recover_mode = 0;
DayTime g_session_start_time = {0, 0};
// Owned here: set_startup_view_name allocates it and drop_startup_view_name frees it; null when no
// view is asked for.
char* g_startup_view_name = nullptr;

namespace {

constexpr int kSessionGroup = 161;
constexpr int kSheetViewInTiledId = 66;
constexpr int kSheetMadeCurrentId = 67;
constexpr int kModelViewInViewportId = 68;
constexpr int kNoViewportId = 69;
constexpr int kNoSuchViewId = 70;
constexpr int kVertexElevationId = 80;
constexpr int kRecoveryAuditCleanId = 5;
constexpr int kRecoveryAuditFixedId = 6;
constexpr int kRecoveryAuditLeftId = 7;
constexpr int kDependentHeadingId = 63;
constexpr int kDependentRecordId = 64;
constexpr int kDependentCountId = 65;
constexpr char kReferenceSeparator = '|';
constexpr uint8_t kDependent = 0x10;
constexpr uint8_t kResolved = 0x20;
constexpr uint8_t kReferenceBlock = 0x04;
constexpr uint8_t kSheetView = 0x01;

// The drawing session the last start ran for (g_drawing_session_serial): a later start on the
// same one is the command loop starting again, not a new session.
unsigned g_started_serial = 0;
// Needed beside the serial, as a first session whose serial is 0 would otherwise pass for one
// already started.
int g_started = 0;
// The 2D polyline whose vertices the loader is reading, and its elevation.
int g_in_2d_polyline = 0;
double g_polyline_elevation = 0.0;

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kSessionGroup, id);
  // The text serves as a format only when it holds exactly the one string conversion that the
  // value fills; otherwise it is printed as it stands and the value is left out.
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// The summary line of the audit that a recovered drawing gets when its session starts.
void report_recovery_audit(int result) {
  TR_ASSERT(result >= kAuditClean && result <= kAuditProblemsLeft);
  const int id = result == kAuditClean ? kRecoveryAuditCleanId
                 : result == kAuditAllFixed ? kRecoveryAuditFixedId
                                            : kRecoveryAuditLeftId;
  print_line_with(id, nullptr);
}

void drop_startup_view_name() {
  mem_free(g_startup_view_name);
  g_startup_view_name = nullptr;
}

void select_coordinate_system() {
  // The head of the viewport list decides, so restore_startup_view runs this again after each
  // change of the current viewport.
  const bool sheet = !g_tiled_mode && g_viewport_list == &g_sheet_viewport;
  g_current_coordsys = sheet ? &g_sheet_coordsys : &g_model_coordsys;
}

// Copies the named view into the current viewport and rebuilds its transforms.
void apply_view(const CoreViewRecord& view) {
  ViewportRecord* viewport = g_current_viewport;
  if (!viewport) return;
  viewport->view_centre[0] = view.centre[0];
  viewport->view_centre[1] = view.centre[1];
  const double aspect = viewport->aspect_ratio > 0.0 ? viewport->aspect_ratio : 1.0;
  // Takes the height at which the whole view fits: a view 200 wide and 50 high in a viewport of
  // aspect 2 gives max(50, 100) = 100.
  viewport->view_height = std::max(view.height, view.width / aspect);
  viewport->view_direction = Vector3{view.direction[0], view.direction[1], view.direction[2]};
  viewport->target = Point3{view.target[0], view.target[1], view.target[2]};
  viewport->lens_length = view.lensLength;
  viewport->front_clip = view.frontClip;
  viewport->back_clip = view.backClip;
  viewport->twist_angle = view.twist;
  viewport->view_mode = view.viewMode;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
}

}  // namespace

void set_startup_view_name(const char* name) {
  drop_startup_view_name();
  if (!name) return;
  const size_t length = std::strlen(name);
  g_startup_view_name = static_cast<char*>(alloc_checked(length + 1));
  std::memcpy(g_startup_view_name, name, length + 1);
}

// Once a name is set, every way out drops it, so it is tried only once. The message for an unknown
// view comes before the drop because it still reads the name.
void restore_startup_view() {
  if (!g_startup_view_name) return;
  // The choice dialog is not there: "~" chooses no view.
  if (std::strcmp(g_startup_view_name, "~") == 0) return drop_startup_view_name();
  CoreViewRecord view;
  if (find_table_record(&g_view_table, g_startup_view_name, &view) < 0) {
    print_line_with(kNoSuchViewId, g_startup_view_name);
    return drop_startup_view_name();
  }
  const bool sheet_at_head = g_viewport_list == &g_sheet_viewport;
  if (view.flags & kSheetView) {
    if (g_tiled_mode) {
      print_line_with(kSheetViewInTiledId, view.name);
      return drop_startup_view_name();
    }
    if (!sheet_at_head) {
      print_line_with(kSheetMadeCurrentId, view.name);
      make_view_current(&g_sheet_viewport);
      select_coordinate_system();
    }
  } else if (!g_tiled_mode && sheet_at_head) {
    // A model view is not put into the sheet viewport: the viewport after the current one is made
    // current first, and with none there the view is given up.
    ViewportRecord* next = g_current_viewport ? g_current_viewport->next_viewport : nullptr;
    if (!next) {
      print_line_with(kNoViewportId, nullptr);
      return drop_startup_view_name();
    }
    print_line_with(kModelViewInViewportId, view.name);
    make_view_current(next);
    select_coordinate_system();
  }
  apply_view(view);
  drop_startup_view_name();
}

// Gives -1 when the name has no separator, or when its reference has no block record or one that
// is not marked as a reference; 0x20 when the reference is resolved; 0 when it is there but
// unresolved. For "plan|walls" the block looked up is "plan". The caller erases on anything but 0,
// so a record is kept while its reference is merely unresolved.
int dependent_record_is_missing(const CoreRecordHead& record) {
  const char* separator = std::strchr(record.name, kReferenceSeparator);
  TR_ASSERT((record.flags & kDependent) && separator);
  if (!separator) return -1;
  char drawing[260];
  const size_t length = static_cast<size_t>(separator - record.name);
  copy_text_bounded(drawing, record.name, length < sizeof drawing - 1 ? length : sizeof drawing - 1);
  CoreBlockRecord block;
  if (find_table_record(&g_block_table, drawing, &block) < 0) return -1;
  return (block.flags & kReferenceBlock) ? (block.flags & kResolved) : -1;
}

int report_unresolved_dependent_records() {
  struct Entry {
    const ObjectId* table;
    int kind;
    int kind_message;
  } const entries[] = {
      {&g_layer_table, 2, 90}, {&g_linetype_table, 5, 91}, {&g_text_style_table, 3, 92}, {&g_dim_style_table, 10, 93}};
  int reported = 0;
  for (const Entry& entry : entries) {
    const char* kind_text = lookup_message(kSessionGroup, entry.kind_message);
    int counted = 0;
    CoreRecordHead head;
    for (int i = 0; get_table_record_name(entry.table, i, &head) != 0; ++i) {
      if (!(head.flags & kDependent) || (head.flags & kResolved) || (head.flags & kCoreRecordErased)) continue;
      if (counted++ == 0) print_line_with(kDependentHeadingId, kind_text);
      print_line_with(kDependentRecordId, head.name);
      // Only layers and linetypes can be erased; text and dimension styles are reported and kept.
      // The separator is looked for first because dependent_record_is_missing asserts that there
      // is one.
      const bool erasable = entry.kind == 2 || entry.kind == 5;
      if (erasable && std::strchr(head.name, kReferenceSeparator) && !g_keep_unresolved_dependents &&
          dependent_record_is_missing(head) != 0)
        erase_table_record(entry.table, i);
    }
    if (counted) {
      char value[160];
      format_text(value, sizeof value, "%d %s", counted, kind_text);
      print_line_with(kDependentCountId, value);
    }
    reported += counted;
  }
  return reported;
}

void set_drawing_dates(DayTime time) {
  g_creation_time[0] = g_last_update_time[0] = time.day;
  g_creation_time[1] = g_last_update_time[1] = time.ms;
  g_total_editing_time[0] = g_total_editing_time[1] = 0;
}

int begin_editing_session(int start_mode) {
  g_read_error_seen = 0;
  // The loader has set the salvage bit when it had to find the file's sections again: that
  // drawing is audited with repairs whatever the start mode.
  const int16_t salvaged = static_cast<int16_t>(g_recover_mode & kRecoverModeSalvaged);
  // Start mode 2 gives 1 and the salvage bit is carried over; whatever else the mode held is
  // cleared.
  g_recover_mode = static_cast<int16_t>((start_mode == 2 ? 1 : 0) | salvaged);
  // Without a drawing there is nothing to set up; the loop runs as its caller decides.
  if (std::strcmp(g_session_reason, kSessionReasonRestart) == 0 || !g_current_database ||
      (g_started && g_started_serial == g_drawing_session_serial)) {
    // A salvage bit must not wait here for a later session that it does not belong to. The 1 from
    // start mode 2 stays.
    g_recover_mode = static_cast<int16_t>(g_recover_mode & ~kRecoverModeSalvaged);
    return 0;
  }
  g_started = 1;
  g_started_serial = g_drawing_session_serial;
  // The drawing's lock is held now: no other session writes its file, so new files beside it
  // are what interrupted saves left.
  if (g_drawing_name && held_drawing_lock() && std::strcmp(held_drawing_lock(), g_drawing_name) == 0)
    remove_interrupted_saves(g_drawing_name);
  g_session_start_time = current_day_time();
  start_editing_clock();
  if (start_mode == 1) set_drawing_dates(g_session_start_time);
  // Catches a drawing that came without dates, whatever the start mode. Unlike set_drawing_dates,
  // this leaves the total editing time alone.
  if (g_creation_time[0] == 0 && g_creation_time[1] == 0) {
    g_creation_time[0] = g_last_update_time[0] = g_session_start_time.day;
    g_creation_time[1] = g_last_update_time[1] = g_session_start_time.ms;
  }
  select_coordinate_system();
  // A recovered drawing is audited with fixes before its history starts: the repairs are part
  // of the drawing as it opens, not steps to undo.
  if (g_recover_mode > 0) report_recovery_audit(audit_command(1));
  reset_undo_journal();
  report_unresolved_dependent_records();
  // A recovered drawing does not get its start-up view. The test has to stay ahead of the reset
  // below, which wipes the mode.
  if (g_recover_mode <= 0) restore_startup_view();
  g_recover_mode = 0;
  return 0;
}

// Relies on seeing the polyline header (19), its vertices (20) and the sequence end (17) in that
// order through g_current_entity. The sign of the type is ignored, and other types leave the state
// as it is.
void check_vertex_elevations() {
  const int type = g_current_entity.type < 0 ? -g_current_entity.type : g_current_entity.type;
  if (type == 19) {
    g_in_2d_polyline = (g_current_entity.polyline_flags & (0x08 | 0x10 | 0x40)) == 0;
    if (g_in_2d_polyline) g_polyline_elevation = g_current_entity.elevation;
    return;
  }
  if (type != 20) {
    if (type == 17) g_in_2d_polyline = 0;
    return;
  }
  if (!g_in_2d_polyline) return;
  // A vertex at 3 under a polyline at 2.5 is reported as 3 and then set to 2.5. The 17 digits keep
  // even a tiny difference visible.
  if (g_current_entity.elevation != g_polyline_elevation) {
    char value[64];
    format_text(value, sizeof value, "%.17g", g_current_entity.elevation);
    print_line_with(kVertexElevationId, value);
  }
  g_current_entity.elevation = g_polyline_elevation;
}

int erase_records_with_flags(const ObjectId* table, int flags) {
  const int count = table_record_count(table);
  CoreRecordHead head;
  for (int i = 0; i < count; ++i) {
    if (get_table_record_name(table, i, &head) == 0) continue;
    // When flags leaves out the written bit, a record matches if it has all the bits asked for and
    // is not marked written; its other bits do not matter. Flags of 0 would then match every
    // unwritten record.
    if ((head.flags & (flags | kCoreRecordWritten)) == flags) erase_table_record(table, i);
  }
  // The number of records walked, not of those erased.
  return count;
}

int mark_layer_linetypes_used() {
  const int count = table_record_count(&g_layer_table);
  CoreLayerRecord layer;
  for (int i = 0; i < count; ++i)
    if (get_table_record(&g_layer_table, i, &layer) == 1) set_table_record_flag40(&g_linetype_table, layer.linetypeIndex);
  return count;
}

void reset_session_start_state() {
  g_read_error_seen = 0;
  g_keep_unresolved_dependents = 0;
  g_recover_mode = 0;
  g_session_start_time = {0, 0};
  drop_startup_view_name();
  g_started = 0;
  g_started_serial = 0;
  g_in_2d_polyline = 0;
  g_polyline_elevation = 0.0;
}
TR_REGISTER_STATE_RESET(reset_session_start_state, kResetRankProgram)

}  // namespace tracery
