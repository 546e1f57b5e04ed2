#pragma once
// The current properties dialog (command PROPERTIES): the colour, layer, linetype, linetype
// scale, text style, elevation and thickness that new entities take. The colour comes from the
// colour dialog; the layer, linetype and text style from their choosers, reached through hooks
// (their buttons stay disabled while no chooser is installed). On acceptance every changed value
// is stored with its undo before-image; a cancel changes and records nothing.
#include <cstddef>

namespace tracery {

// The choosers of the other dialogs. Each returns 1 when the user accepted a choice.
struct PropertiesDialogHooks {
  // mode 1 runs the layer dialog on the name buffer and the layer colour; 2 (3: the views are to
  // be regenerated) applies its pending changes, 4 throws them away.
  int (*layer_dialog)(int mode, char* layer_name, size_t size, int* layer_colour) = nullptr;
  // Chooses the linetype (0x7fff by layer, 0x7ffe by block) and its scale.
  int (*linetype_select)(int* linetype, double* scale) = nullptr;
  // The name of a linetype index, for the tile.
  const char* (*linetype_name)(int linetype) = nullptr;
  // Chooses a text style: its name into the buffer.
  int (*text_style_dialog)(char* name, size_t size) = nullptr;
};
extern PropertiesDialogHooks g_properties_dialog_hooks;

inline constexpr const char kPropertiesDialogName[] = "properties";
inline constexpr const char kCoordsysDetailsDialogName[] = "coordsys_details";

// Command 117.
void object_properties_dialog_command();
struct CoordinateSystemRecord;
// The origin and axes of a coordinate system, in the current one, in a dialog titled with its
// name: the dialog's status.
int coordsys_details_dialog(const CoordinateSystemRecord* record, const char* name);
void install_properties_dialog_command();

void reset_properties_dialog_state();

}  // namespace tracery
