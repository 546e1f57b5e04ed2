/*
 * Lets the user edit copies of the current viewport's snap, grid and isometric settings and of
 * several global modes, and stores them back when the dialog is accepted. The command fills the
 * copies, ties them to tiles through a field table, then opens and runs the dialog. During the
 * run, callbacks carry changes between the x and y spacings, finding the dialog and table through
 * one shared record that is set just for the run. The write-back then journals old values before
 * changing them and chooses between a regeneration and a grid redraw.
 */
#include "dialogs/drawing_aids_dialog.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "commands/settings/help_access.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "dialogs/dialog_manager.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/graphics_cursor.h"
#include "display/regeneration.h"
#include "display/view_overlays.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr double kTolerance = 1e-10;
// A snap angle is kept in [0, a quarter turn): others lose or gain whole quarter turns.
constexpr double kAngleTurn = 1.5707963267948966;
constexpr const char kHelpTopic[] = "drawing_aids";

// The dialog's copies of the settings.
struct AidValues {
  int16_t snap_on = 0, grid_on = 0, isometric = 0;
  int16_t plane[3] = {1, 0, 0};
  double snap_angle = 0.0, base_x = 0.0, base_y = 0.0;
  double snap_x = 0.0, snap_y = 0.0, grid_x = 0.0, grid_y = 0.0;
  int16_t ortho = 0, fill = 0, quick_text = 0, markers = 0, auto_regen = 0, group_selection = 0;
};

// Check callbacks receive just a field and a text, so they find the dialog and the other fields
// here. Both pointers are borrowed; the table is a local of drawing_aids_dialog_command.
struct AidsDialog {
  TileDialog* dialog = nullptr;
  FieldDescriptor* table = nullptr;
};
AidsDialog g_aids;

bool isometric_shown() {
  char text[8] = "";
  dialog_get_text(g_aids.dialog, "isometric", text, sizeof text);
  return std::atoi(text) != 0;
}

double* working(const char* key) { return static_cast<double*>(field_working_value(g_aids.table, key)); }

// The x field of a y spacing in isometric mode, or the other field of the pair, shown again.
void follow(const char* key, double value) {
  if (double* w = working(key)) *w = value;
  refresh_fields(g_aids.dialog, key, 1);
}

// A spacing typed gives the other one of its pair. The checks run again on every field when the
// dialog is accepted; only a value that changed moves the other, so that an x and a y typed one
// after the other both stay.
int check_x(FieldDescriptor* field, const char* text, const char* y_key) {
  // In isometric mode x is derived from y, so the text of the x tile passes unparsed and the
  // working value stays as follow left it.
  if (isometric_shown()) return 1;
  // The old value is read first because the parse replaces it in place. Typing 2 over 1 moves y to
  // 2; when the check runs again, old and new are both 2 and y is left alone.
  const double old = *static_cast<double*>(field->working);
  if (!parse_distance_field(field, text)) return 0;
  const double value = *static_cast<double*>(field->working);
  if (value != old) follow(y_key, value);
  return 1;
}
int check_y(FieldDescriptor* field, const char* text, const char* x_key) {
  const double old = *static_cast<double*>(field->working);
  if (!parse_distance_field(field, text)) return 0;
  const double value = *static_cast<double*>(field->working);
  // Outside isometric mode a typed y leaves x alone. Inside it, a shown y of 1.0 gives 1.0 * 0.5 *
  // 1.732, so x becomes about 0.866.
  if (isometric_shown() && value != old) follow(x_key, value * kIsometricStored * kIsometricColumn);
  return 1;
}
int check_snap_x(FieldDescriptor* f, const char* t) { return check_x(f, t, "snap_y"); }
int check_snap_y(FieldDescriptor* f, const char* t) { return check_y(f, t, "snap_x"); }
int check_grid_x(FieldDescriptor* f, const char* t) { return check_x(f, t, "grid_y"); }
int check_grid_y(FieldDescriptor* f, const char* t) { return check_y(f, t, "grid_x"); }

void set_x_tiles(TileDialog* dialog, bool isometric) {
  dialog_set_mode(dialog, "snap_x", isometric ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, "grid_x", isometric ? kTileDisable : kTileEnable);
}

void on_isometric(TileActionPacket* packet) {
  if (packet->detail1 != 1) return;
  const bool on = packet->value && std::atoi(packet->value) != 0;
  for (const auto& [x_key, y_key] : {std::pair{"snap_x", "snap_y"}, std::pair{"grid_x", "grid_y"}}) {
    double* y = working(y_key);
    if (!y) continue;
    follow(x_key, on ? *y * kIsometricStored * kIsometricColumn : *y);
  }
  set_x_tiles(packet->dialog, on);
}

// The isometric planes are one group: the one chosen turns the others off.
void on_plane(TileActionPacket* packet) {
  const char* key = tile_key(packet->tile);
  for (const char* plane : {"plane_left", "plane_top", "plane_right"})
    dialog_set_text(packet->dialog, plane, std::strcmp(plane, key) == 0 ? "1" : "0");
}

void on_help(TileActionPacket*) { show_help_topic(kHelpTopic); }

bool differs(double a, double b) { return std::fabs(a - b) >= kTolerance; }

// Journals the present contents, so it must run before the assignment. The size comes from the
// pointed-to type, so passing the address of snap_base covers the whole base point in one record.
template <class T>
void keep(T* field, uint16_t flags = 0) {
  record_undo(flags, field, static_cast<uint16_t>(sizeof *field), 1);
}

template <class T>
bool store_changed(T* field, T value) {
  if (*field == value) return false;
  keep(field);
  *field = value;
  return true;
}

// The copies come by value because the y spacings are rescaled in place. The order matters: the
// angle and spacing steps test the grid state from before the dialog, and the mode conversion must
// know which spacings were already stored. Redrawing waits for the end, where a regeneration takes
// precedence over a grid redraw.
void write_back(ViewportRecord* v, AidValues d) {
  bool regenerate = false, redraw_grid = false, snap_edited = false, grid_edited = false;
  const bool was_isometric = v->snap_style != 0, isometric = d.isometric != 0;
  // A dialog opened in isometric mode was given twice the stored y, so it is halved before the
  // comparison: 0.5 stored, 1.0 shown, 0.5 compared.
  if (was_isometric) d.snap_y *= kIsometricStored;
  if (differs(d.snap_x, v->snap_spacing[0]) || differs(d.snap_y, v->snap_spacing[1])) {
    keep(&v->snap_spacing[0]);
    keep(&v->snap_spacing[1]);
    v->snap_spacing[0] = std::fabs(d.snap_x);
    v->snap_spacing[1] = std::fabs(d.snap_y);
    snap_edited = true;
  }
  // The spacings tested are the ones just stored, so a spacing typed in the same dialog counts.
  // While either is 0 the snap flag stays as it was.
  if (d.snap_on != v->snap_on && v->snap_spacing[0] > 0.0 && v->snap_spacing[1] > 0.0) {
    keep(&v->snap_on);
    v->snap_on = d.snap_on ? 1 : 0;
  }
  if (differs(d.snap_angle, v->snap_angle) || differs(d.base_x, v->snap_base[0]) || differs(d.base_y, v->snap_base[1])) {
    // Whole quarter turns are taken off or added: 2.0 radians becomes about 0.429 and -0.5 becomes
    // about 1.071.
    double angle = d.snap_angle;
    while (angle >= kAngleTurn) angle -= kAngleTurn;
    while (angle < 0.0) angle += kAngleTurn;
    keep(&v->snap_base);
    keep(&v->snap_angle);
    v->snap_base[0] = d.base_x;
    v->snap_base[1] = d.base_y;
    v->snap_angle = angle;
    (v->grid_on ? regenerate : redraw_grid) = true;
  }
  if (was_isometric) d.grid_y *= kIsometricStored;
  if (differs(d.grid_x, v->grid_spacing[0]) || differs(d.grid_y, v->grid_spacing[1])) {
    keep(&v->grid_spacing[0]);
    keep(&v->grid_spacing[1], kUndoViewFlag);
    v->grid_spacing[0] = std::fabs(d.grid_x);
    v->grid_spacing[1] = std::fabs(d.grid_y);
    v->grid_values[2] = -1.0;
    grid_edited = true;
    (v->grid_on ? regenerate : redraw_grid) = true;
  }
  if ((d.grid_on != 0) != (v->grid_on != 0)) {
    keep(&v->grid_on, kUndoViewFlag);
    v->grid_on = d.grid_on ? 1 : 0;
    if (v->grid_on) {
      v->grid_values[2] = -1.0;
      redraw_grid = true;
    } else {
      regenerate = true;
    }
  } else if (v->grid_on && isometric != was_isometric) {
    regenerate = true;
  }
  if (isometric != was_isometric) {
    // Converts a stored pair, y first because x is made from the new y. Leaving isometric mode
    // turns a y of 0.5 into 1.0 for both; entering it turns a y of 1.0 into 0.5 with an x of about
    // 0.866.
    const auto convert = [&](double* spacing) {
      keep(&spacing[0]);
      keep(&spacing[1]);
      if (!isometric) {
        spacing[1] *= kIsometricShown;
        spacing[0] = spacing[1];
      } else {
        spacing[1] *= kIsometricStored;
        spacing[0] = spacing[1] * kIsometricColumn;
      }
    };
    // A pair already stored from the dialog's values is not converted again.
    if (!snap_edited) convert(v->snap_spacing);
    if (!grid_edited) convert(v->grid_spacing);
    keep(&v->snap_style);
    v->snap_style = isometric ? 1 : 0;
    v->grid_values[2] = -1.0;
    redraw_grid = true;
  }
  // The first flag set wins, and with neither of the first two set the plane is 2. The explicit
  // int16_t converts the int result to the field's type.
  store_changed<int16_t>(&v->isometric_plane, d.plane[0] ? 0 : d.plane[1] ? 1 : 2);
  if (store_changed<int16_t>(&g_orthogonal_mode, d.ortho)) store_changed<int16_t>(&g_filed_orthogonal_mode, d.ortho);
  if (store_changed<int16_t>(&g_fill_mode, d.fill)) {
    store_changed<int16_t>(&g_filed_fill_mode, d.fill);
    regenerate = true;
  }
  if (store_changed<int16_t>(&g_quick_text_mode, d.quick_text)) {
    store_changed<int16_t>(&g_filed_quick_text_mode, d.quick_text);
    regenerate = true;
  }
  store_changed<int16_t>(&g_pick_point_markers, d.markers);
  store_changed<int16_t>(&g_automatic_regeneration, d.auto_regen);
  // The selection mode belongs to the session, not to the drawing: recorded, never marking it.
  record_undo(0, &g_group_selection, sizeof g_group_selection, 0);
  // Only bit 0x1 changes here: 6 becomes 7 when switched on, and 7 becomes 6 when switched off.
  g_group_selection = static_cast<int16_t>(d.group_selection ? (g_group_selection | 0x1) : (g_group_selection & ~0x1));
  update_crosshair_axes();
  if (snap_edited && v->grid_on && (v->grid_spacing[0] == 0.0 || v->grid_spacing[1] == 0.0)) regenerate = true;
  if (regenerate) {
    // A record without data carries the view flag into the journal ahead of the regeneration. For
    // a mere grid redraw that record is the whole step, since the caller shows the grid change
    // afterwards.
    record_undo(kUndoViewFlag, nullptr, 0, 0);
    v->grid_drawn = 0;
    regenerate_current_view();
  } else if (redraw_grid) {
    record_undo(kUndoViewFlag, nullptr, 0, 0);
  }
}

int drawing_aids_handler(int, const char*) { return drawing_aids_dialog_command(); }

}  // namespace

int drawing_aids_dialog_command() {
  ViewportRecord* v = g_current_viewport;
  if (!v) return kCommandDone;
  AidValues d;
  d.snap_on = v->snap_on;
  d.grid_on = v->grid_on;
  d.isometric = v->snap_style ? 1 : 0;
  for (int i = 0; i < 3; ++i) d.plane[i] = v->isometric_plane == i ? 1 : 0;
  // A stored plane outside 0 to 2 matches no slot in the loop, so the left one is chosen.
  if (v->isometric_plane < 0 || v->isometric_plane > 2) d.plane[0] = 1;
  d.snap_angle = v->snap_angle;
  d.base_x = v->snap_base[0];
  d.base_y = v->snap_base[1];
  d.snap_x = v->snap_spacing[0];
  d.snap_y = v->snap_spacing[1] * (d.isometric ? kIsometricShown : 1.0);
  d.grid_x = v->grid_spacing[0];
  d.grid_y = v->grid_spacing[1] * (d.isometric ? kIsometricShown : 1.0);
  d.ortho = g_orthogonal_mode ? 1 : 0;
  d.fill = g_fill_mode ? 1 : 0;
  d.quick_text = g_quick_text_mode ? 1 : 0;
  d.markers = g_pick_point_markers ? 1 : 0;
  d.auto_regen = g_automatic_regeneration ? 1 : 0;
  d.group_selection = (g_group_selection & 0x1) ? 1 : 0;

  // Each value pointer leads into the local copies, so cancelling leaves the live settings alone.
  // The help entry has no value and serves just its callback.
  FieldDescriptor table[] = {
      {"snap_on", kFieldFlag, nullptr, &d.snap_on, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"grid_on", kFieldFlag, nullptr, &d.grid_on, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"isometric", kFieldFlag, on_isometric, &d.isometric, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"plane_left", kFieldFlag, on_plane, &d.plane[0], nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"plane_top", kFieldFlag, on_plane, &d.plane[1], nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"plane_right", kFieldFlag, on_plane, &d.plane[2], nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"snap_angle", kFieldReal, nullptr, &d.snap_angle, nullptr, parse_angle_field, 0, 0, nullptr, nullptr},
      {"base_x", kFieldReal, nullptr, &d.base_x, nullptr, parse_distance_field, 0, 0, nullptr, nullptr},
      {"base_y", kFieldReal, nullptr, &d.base_y, nullptr, parse_distance_field, 0, 0, nullptr, nullptr},
      {"snap_x", kFieldReal, nullptr, &d.snap_x, nullptr, check_snap_x, 0, 0, nullptr, nullptr},
      {"snap_y", kFieldReal, nullptr, &d.snap_y, nullptr, check_snap_y, 0, 0, nullptr, nullptr},
      {"grid_x", kFieldReal, nullptr, &d.grid_x, nullptr, check_grid_x, 0, 0, nullptr, nullptr},
      {"grid_y", kFieldReal, nullptr, &d.grid_y, nullptr, check_grid_y, 0, 0, nullptr, nullptr},
      {"ortho", kFieldFlag, nullptr, &d.ortho, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"fill", kFieldFlag, nullptr, &d.fill, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"quick_text", kFieldFlag, nullptr, &d.quick_text, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"markers", kFieldFlag, nullptr, &d.markers, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"auto_regen", kFieldFlag, nullptr, &d.auto_regen, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"group_selection", kFieldFlag, nullptr, &d.group_selection, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"help", 0, on_help, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
  };
  TileDialog* dialog = open_dialog(kDrawingAidsDialogName, table, nullptr, 0);
  if (!dialog) return kCommandDone;
  g_aids = AidsDialog{dialog, table};
  // on_isometric answers tile events, so a dialog that opens in isometric mode needs its x tiles
  // disabled here.
  if (d.isometric) set_x_tiles(dialog, true);
  const int status = run_dialog(dialog);
  // The table is a local array, so the shared pointers are dropped before it goes out of scope.
  g_aids = AidsDialog{};
  if (status != kDialogAccepted) return kCommandDone;
  // Taken before write_back changes the viewport, so that the grid change can be shown against the
  // earlier state.
  const int dots = view_grid_dots_shown(*v);
  write_back(v, d);
  show_view_grid_change(*v, dots);
  return kCommandDone;
}

void install_drawing_aids_command() { set_command_handler(kDrawingAidsCommandNumber, drawing_aids_handler); }

void reset_drawing_aids_dialog_state() { g_aids = AidsDialog{}; }
TR_REGISTER_STATE_RESET(reset_drawing_aids_dialog_state, kResetRankProgram)

}  // namespace tracery
