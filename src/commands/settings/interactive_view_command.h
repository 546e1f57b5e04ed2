#pragma once
// VIEW3D: the 3D view of the current viewport set step by step at one prompt: two angles typed
// as "axis,turn" orbit the view about the screen axis at the first angle by the second; CAmera
// and TArget take an elevation and an azimuth (keeping the target or the camera), POints a
// target and a camera point, Distance the camera distance (perspective on), Zoom a factor (or
// the lens length in perspective), TWist the twist; a new direction stands the user system
// upright unless the world-view setting is on. PAn moves the view by the displacement between
// two points; CLip sets the front and back clipping planes at typed distances from the target,
// or turns them on or off. Off turns perspective off; Undo takes back the last step of the
// command (none before the first); Enter, End or eXit keep the view, a cancel puts the view of
// the start back. The change is recorded for undo as one view change and the view is rebuilt at
// the end.
//
// Hide shows the selected objects in the view with hidden lines removed, until the next step.
// With nothing selected a sample model (commands/settings/view_sample_model.h) stands in the
// command box while the command runs and is taken out on every way out.
//
// The pointer drives the options as well: a point picked at the main prompt starts an orbit that
// follows the pointer's way from it; Distance, Zoom (or the lens length) and the clip planes
// follow the pointer across the view with a slider of display/view_sliders.h showing the value,
// TWist follows the pointer's angle about the middle of the view, PAn the pointer's way from the
// base point, and CAmera and TArget take the azimuth from the pointer across the view and the
// elevation from it up and down, until each is typed. While the pointer moves, only the selection (or the sample model) is drawn, by
// exclusive or; a pick or a typed value keeps the value, a cancel puts the option's start back.
//
// While a drag runs, the status line shows its value in place of the pointer's coordinates. In
// CAmera and TArget a keyword switches to the other angle.
//
// After each step the current view is rebuilt from the preview set alone (the selection or the
// sample model), not redrawn piece by piece.
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kInteractiveViewCommandNumber = 121;
inline constexpr int kInteractiveViewGroup = 154;

// Set while the command runs: a second start inside it is refused.
extern int g_3d_view_active;

// Draws the objects of the previous selection in the current view with hidden lines removed
// (the output's hidden-line view of a selection), which the program installs. Null: Hide is not
// available.
extern int (*g_hidden_selection_view)();

// Orbits the current view about the screen-plane axis at angle theta (radians, from the screen's
// X axis) by phi: the view direction and the screen's up direction turn together and the twist
// follows the turned up direction.
void orbit_view(double theta, double phi);
// "first,second" as two angles in degrees (leading '<' marks as in any angle) into the
// orbit: 1 with the view orbited, 0 after the message that refused the text.
int orbit_by_typed_angles(const char* text);

int interactive_3d_view_command(int number, const char* variable_name);
void install_interactive_view_command();
void reset_interactive_view_command_state();

}  // namespace tracery
