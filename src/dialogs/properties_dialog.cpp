/*
 * Edits the current drawing settings through a working copy: object_properties_dialog_command
 * fills g_props from the globals, the button and field handlers change only that copy, and
 * apply_changes writes back what differs once the dialog is accepted. The layer, linetype and text
 * style choosers are reached through hooks, and the layer chooser is called again after the dialog
 * closes so that it can finish or drop its own work. A separate dialog shows the origin and axes
 * of a coordinate system in the user's coordinates.
 */
#include "dialogs/properties_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/command_table.h"
#include "dialogs/colour_dialog.h"
#include "dialogs/dialog_manager.h"
#include "display/regeneration.h"
#include "display/view_frames.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/vector3.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

PropertiesDialogHooks g_properties_dialog_hooks;

namespace {

constexpr int kPropertiesCommand = 117;
constexpr int kLinetypeByLayer = 0x7fff;
constexpr int kLinetypeByBlock = 0x7ffe;
constexpr const char kHelpTopic[] = "PROPERTIES";
constexpr int kCoordsysGroup = 106;
constexpr int kFirstRowLabelId = 1;

// The dialog's copies of the current settings.
struct PropertiesState {
  int colour = 7;
  int linetype = kLinetypeByLayer;
  double linetype_scale = 1.0;
  double elevation = 0.0;
  double thickness = 0.0;
  char layer_name[kCoreNameSize] = {};
  int layer_colour = 7;
  char style_name[kCoreNameSize] = {};
  int layer_dialog_used = 0;
} g_props;

// Shows the colour as text and as a swatch. By layer takes the layer's colour for the swatch and
// by block takes 7; colours 1 to 7 show number and word, and a colour such as 30 shows its number
// alone.
void show_colour(TileDialog* dialog) {
  std::string text;
  int sample = g_props.colour;
  if (g_props.colour == kColourByBlock) {
    text = colour_words(0, 0);
    sample = 7;
  } else if (g_props.colour == kColourByLayer) {
    text = colour_words(0, 8);
    sample = g_props.layer_colour;
  } else if (g_props.colour >= 1 && g_props.colour <= 7) {
    text = std::to_string(g_props.colour) + " " + colour_words(0, g_props.colour);
  } else {
    text = std::to_string(g_props.colour);
  }
  dialog_set_text(dialog, "colour_name", text.c_str());
  fill_tile_with_color(dialog, "colour_swatch", sample, 1);
}

// The button handlers serve two uses: with a tile in the packet they open their chooser first, and
// with a null tile they only fill in the shown values, which is how the command draws the dialog
// the first time.
void colour_button(TileActionPacket* packet) {
  if (packet->tile) g_props.colour = colour_dialog(g_props.colour, 1, g_props.layer_colour);
  show_colour(packet->dialog);
}

void layer_button(TileActionPacket* packet) {
  // The layer chooser may change the global linetype scale. The value from before the call is kept
  // so that the change can be moved into the working copy and the global put back.
  const double remembered = g_current_linetype_scale;
  if (packet->tile && g_properties_dialog_hooks.layer_dialog) {
    int colour = g_props.layer_colour;
    g_properties_dialog_hooks.layer_dialog(1, g_props.layer_name, sizeof g_props.layer_name, &colour);
    g_props.layer_dialog_used = 1;
    g_props.layer_colour = std::abs(colour);
  }
  dialog_set_text(packet->dialog, "layer_name", g_props.layer_name);
  // With the colour by layer, the swatch depends on the layer just chosen and must be painted
  // again.
  if (g_props.colour == kColourByLayer) fill_tile_with_color(packet->dialog, "colour_swatch", g_props.layer_colour, 1);
  // The chooser's scale is taken over only while the linetype is by layer. For example, if the
  // global goes from 1.0 to 2.5, the working copy becomes 2.5 and the field is refreshed.
  if (g_props.layer_dialog_used && g_props.linetype == kLinetypeByLayer && g_current_linetype_scale != remembered) {
    g_props.linetype_scale = g_current_linetype_scale;
    refresh_fields(packet->dialog, "linetype_scale", 0);
  }
  // Restoring the global keeps a cancelled dialog from altering it, and lets apply_changes see the
  // difference and record the old value for undo.
  g_current_linetype_scale = remembered;
}

// Without the name hook, the result points into the shared g_linetype_record, so it has to be used
// before another linetype record is read. An index with no record gives an empty name.
const char* linetype_text(int linetype) {
  if (linetype == kLinetypeByBlock) return colour_words(0, 0);
  if (linetype == kLinetypeByLayer) return colour_words(0, 8);
  if (g_properties_dialog_hooks.linetype_name) return g_properties_dialog_hooks.linetype_name(linetype);
  return get_linetype_record(linetype) ? g_linetype_record.name : "";
}

void linetype_button(TileActionPacket* packet) {
  if (packet->tile && g_properties_dialog_hooks.linetype_select)
    g_properties_dialog_hooks.linetype_select(&g_props.linetype, &g_props.linetype_scale);
  dialog_set_text(packet->dialog, "linetype_name", linetype_text(g_props.linetype));
  if (g_props.linetype_scale != g_current_linetype_scale) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4f", g_props.linetype_scale);
    dialog_set_text(packet->dialog, "linetype_scale", text);
  }
}

void style_button(TileActionPacket* packet) {
  if (packet->tile && g_properties_dialog_hooks.text_style_dialog)
    g_properties_dialog_hooks.text_style_dialog(g_props.style_name, sizeof g_props.style_name);
  dialog_set_text(packet->dialog, "style_name", g_props.style_name);
}

void help_button(TileActionPacket*) {
  if (g_dialog_help) g_dialog_help(kHelpTopic);
}

// The real fields: a distance, shown again as stored.
int check_real(FieldDescriptor* field, const char* text) {
  if (!parse_distance_field(field, text)) return 0;
  TileDialog* dialog = g_dialog_stack ? g_dialog_stack->dialog : nullptr;
  if (dialog) {
    char shown[64];
    // Formatting from the working value, not from the typed text, shows the user how the input was
    // understood.
    field->format(field->working, shown, field);
    dialog_set_text(dialog, field->key, shown);
  }
  return 1;
}

template <typename T>
void keep(T* field) {
  record_undo(0, field, static_cast<uint16_t>(sizeof *field), 1);
}

// Marks the grid of every view that shows it for drawing again; 1 when any does.
int grid_views_outdated() {
  int shown = 0;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (!v->grid_on) continue;
    shown = 1;
    v->grid_drawn = 0;
    // Overwriting a remembered grid value along with the drawn flag keeps the old grid state from
    // matching the view.
    v->grid_values[2] = -1.0;
  }
  return shown;
}

// Each setting is compared with its global first, so an unchanged one gets neither an undo record
// nor a write.
void apply_changes() {
  if (g_props.colour != g_current_colour) {
    keep(&g_current_colour);
    g_current_colour = static_cast<int16_t>(g_props.colour);
  }
  if (g_props.linetype != g_current_linetype) {
    keep(&g_current_linetype);
    g_current_linetype = static_cast<int16_t>(g_props.linetype);
  }
  if (g_props.linetype_scale != g_current_linetype_scale) {
    keep(&g_current_linetype_scale);
    g_current_linetype_scale = g_props.linetype_scale;
  }
  // The dialog holds the style by name while the drawing holds an index, so the name is looked up
  // here. An empty or unknown name leaves the current style alone.
  if (const ObjectId* styles = current_table_id(kTableKindTextStyle); styles && g_props.style_name[0]) {
    CoreTextStyleRecord found;
    const int index = find_table_record(styles, g_props.style_name, &found);
    if (index >= 0 && index != g_current_text_style) {
      keep(&g_current_text_style);
      g_current_text_style = static_cast<int16_t>(index);
    }
  }
  int regenerate = 0;
  if (CoordinateSystemRecord* cs = g_current_coordsys) {
    // Reverses the subtraction made when the dialog was filled. With an offset of 2, a stored
    // elevation of 5 is shown as 3, and typing 4 stores 6.
    const double stored = g_props.elevation + g_user_to_normal.m[2][3];
    if (stored != cs->elevation) {
      keep(&cs->elevation);
      cs->elevation = stored;
      // The grid depends on the elevation, so views need regenerating only if at least one of them
      // shows a grid.
      regenerate = grid_views_outdated();
    }
  }
  if (g_props.thickness != g_current_thickness) {
    keep(&g_current_thickness);
    g_current_thickness = g_props.thickness;
  }
  // Once used, the layer chooser is given the closing work: mode 3 when a regeneration is needed,
  // mode 2 otherwise. The return leaves out the bitmap, regeneration and status line steps below.
  if (g_props.layer_dialog_used && g_properties_dialog_hooks.layer_dialog) {
    int colour = g_props.layer_colour;
    g_properties_dialog_hooks.layer_dialog(regenerate ? 3 : 2, g_props.layer_name, sizeof g_props.layer_name, &colour);
    return;
  }
  rebuild_layer_usage_bitmap();
  if (regenerate) {
    // Carries no address and no bytes: it puts only the view flag in the journal, ahead of the
    // regeneration.
    record_undo(kUndoViewFlag, nullptr, 0, 0);
    regenerate_all_views();
  }
  if (view_chain_hooks().refresh_status_line) view_chain_hooks().refresh_status_line();
}

int properties_handler(int, const char*) {
  object_properties_dialog_command();
  return kCommandDone;
}

}  // namespace

void object_properties_dialog_command() {
  g_props = PropertiesState{};
  g_props.colour = g_current_colour;
  g_props.linetype = g_current_linetype;
  g_props.linetype_scale = g_current_linetype_scale;
  // The elevation is shown relative to the offset in the user-to-normal matrix; apply_changes adds
  // the same offset back.
  g_props.elevation = g_current_coordsys ? g_current_coordsys->elevation - g_user_to_normal.m[2][3] : 0.0;
  g_props.thickness = g_current_thickness;
  if (get_layer_record(g_current_layer)) {
    copy_text_bounded(g_props.layer_name, g_layer_record.name, sizeof g_props.layer_name - 1);
    // The sign of a layer's colour is dropped, since the swatch needs a plain colour number.
    g_props.layer_colour = std::abs(g_layer_record.colour);
  }
  if (get_text_style_record(g_current_text_style))
    copy_text_bounded(g_props.style_name, g_text_style_record.name, sizeof g_props.style_name - 1);
  // The real fields point straight into g_props, so accepted input lands in the working copy. The
  // scale refuses zero and negative values, while elevation and thickness may be either. The entry
  // with a null key ends the table.
  FieldDescriptor fields[] = {
      {"colour_button", 0, colour_button, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"layer_button", 0, layer_button, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"linetype_button", 0, linetype_button, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"style_button", 0, style_button, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"help", 0, help_button, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
      {"linetype_scale", kFieldReal, nullptr, &g_props.linetype_scale, format_real_field, check_real,
       kFieldNoZero | kFieldNoNegative, 0, nullptr, nullptr},
      {"elevation", kFieldReal, nullptr, &g_props.elevation, format_real_field, check_real, 0, 0, nullptr, nullptr},
      {"thickness", kFieldReal, nullptr, &g_props.thickness, format_real_field, check_real, 0, 0, nullptr, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
  };
  TileDialog* dialog = open_dialog(kPropertiesDialogName, fields, nullptr, 0);
  if (!dialog) return;
  // Without a chooser installed (tests of the dialog alone) its button is disabled.
  if (!g_properties_dialog_hooks.layer_dialog) dialog_set_mode(dialog, "layer_button", kTileDisable);
  if (!g_properties_dialog_hooks.linetype_select) dialog_set_mode(dialog, "linetype_button", kTileDisable);
  if (!g_properties_dialog_hooks.text_style_dialog) dialog_set_mode(dialog, "style_button", kTileDisable);
  if (!g_dialog_help) dialog_set_mode(dialog, "help", kTileDisable);
  // A packet with a null tile makes the four handlers below show their values without opening a
  // chooser.
  TileActionPacket shown{dialog, nullptr, "", nullptr, 0, 0, 0};
  colour_button(&shown);
  layer_button(&shown);
  linetype_button(&shown);
  style_button(&shown);
  const int status = run_dialog(dialog);
  if (status == kDialogAccepted) {
    apply_changes();
  } else if (g_props.layer_dialog_used && g_properties_dialog_hooks.layer_dialog) {
    int colour = g_props.layer_colour;
    g_properties_dialog_hooks.layer_dialog(4, g_props.layer_name, sizeof g_props.layer_name, &colour);
  }
}

// Returns the dialog's status, cancelled for a null record, or kDialogNotShown when the dialog
// cannot be opened.
int coordsys_details_dialog(const CoordinateSystemRecord* record, const char* name) {
  if (!record) return kDialogCancelled;
  TileDialog* dialog = open_dialog(kCoordsysDetailsDialogName, nullptr, nullptr, 0);
  if (!dialog) return kDialogNotShown;
  dialog_set_text(dialog, "title", name ? name : "");
  Point3 rows[4];
  // The origin is converted as a point and the axes as vectors, because a direction must not pick
  // up the shift between the two origins.
  world_to_user_point(record->origin, rows[0]);
  world_to_user_vector(record->x_axis, rows[1]);
  world_to_user_vector(record->y_axis, rows[2]);
  Vector3 z;
  // The record's Z axis is derived as X cross Y: (1,0,0) and (0,1,0) give (0,0,1). Normalizing
  // makes its length independent of the lengths of X and Y.
  vec_cross(z, record->x_axis, record->y_axis);
  Vector3 unit = z;
  vec_normalize(unit, z);
  world_to_user_vector(unit, rows[3]);
  for (int row = 0; row < 4; ++row) {
    char label[66];
    copy_text_bounded(label, lookup_message(kCoordsysGroup, kFirstRowLabelId + row), sizeof label - 1);
    dialog_set_text(dialog, ("label" + std::to_string(row)).c_str(), label);
    const double cells[3] = {rows[row].x, rows[row].y, rows[row].z};
    for (int column = 0; column < 3; ++column) {
      char text[32];
      std::snprintf(text, sizeof text, "%13.6f", cells[column]);
      // A cell's key is its row digit followed by its column digit, so the Y value of the third
      // row goes to tile "21".
      const char key[3] = {static_cast<char>('0' + row), static_cast<char>('0' + column), '\0'};
      dialog_set_text(dialog, key, text);
    }
  }
  return run_dialog(dialog);
}

void install_properties_dialog_command() { set_command_handler(kPropertiesCommand, properties_handler); }

// Clears the hooks as well as the working copy, so the choosers have to be installed again before
// their buttons are enabled.
void reset_properties_dialog_state() {
  g_props = PropertiesState{};
  g_properties_dialog_hooks = PropertiesDialogHooks{};
}
TR_REGISTER_STATE_RESET(reset_properties_dialog_state, kResetRankProgram)

}  // namespace tracery
