#pragma once
// UCSDIALOG (command 126): the coordinate systems in a dialog: the world system, the previous
// one, the current unnamed one and every named system. The drafter makes another one current,
// renames, deletes and inspects them; nothing changes until OK, which applies the renames and
// deletions to the named table and makes the chosen row current.
namespace tracery {

inline constexpr int kCoordinateSystemDialogCommandNumber = 126;
inline constexpr int kCoordinateSystemDialogMessageGroup = 107;
inline constexpr const char kCoordinateSystemDialogName[] = "coordinate_systems";

// Runs the dialog and applies it when accepted: 1 when accepted, 0 otherwise.
int coordinate_system_dialog();
int coordinate_system_preset_command();
void install_coordinate_system_dialog_command();
void reset_ucs_dialog_state();

}  // namespace tracery
