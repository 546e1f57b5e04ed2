#pragma once
// DRAWINGAIDS (command 116): the snap, grid and isometric settings of the current viewport and
// six drawing aids (orthogonal mode, fill, quick text, pick markers, automatic regeneration and
// group selection) in one dialog. Accepting writes back only what changed, each change with its
// undo before-image, then redraws the grid or regenerates the view as the changes need.
namespace tracery {

inline constexpr int kDrawingAidsCommandNumber = 116;
inline constexpr const char kDrawingAidsDialogName[] = "drawing_aids";

// In isometric mode the dialog shows the y spacings as stored times kIsometricShown, stores
// them times kIsometricStored and makes an x spacing of a y spacing times kIsometricColumn.
inline constexpr double kIsometricShown = 2.0;
inline constexpr double kIsometricStored = 0.5;
inline constexpr double kIsometricColumn = 1.7320508075688772;

int drawing_aids_dialog_command();
void install_drawing_aids_command();

}  // namespace tracery
