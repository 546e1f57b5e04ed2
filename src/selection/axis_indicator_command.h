#pragma once
// The axis-indicator command (command 124): switches the coordinate-axis indicator of the
// current view, or of every view, on or off, and places it at the coordinate system's origin
// (where it fits) or in the view's corner. Each changed setting is kept for undo, and the
// indicator is drawn anew at once.
namespace tracery {

inline constexpr int kAxisIndicatorCommand = 124;

int axis_indicator_command(int number, const char* variable_name);
void install_axis_indicator_command();

}  // namespace tracery
