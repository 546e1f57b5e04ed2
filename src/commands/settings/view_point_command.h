#pragma once
// VIEWPOINT: the direction from which the current view looks at the drawing, given as a point
// (the direction from the origin to it, in the current coordinate system) or as two angles (in
// the XY plane from the X axis, and from the XY plane). The view keeps its target, loses its
// perspective, stands the coordinate system upright (its Z axis, or its Y axis when Z points
// along the view, upwards on the screen) and is fitted to the drawing's extents. A direction of
// 0,0,0 is the plan view. With the drawing's world-view setting on (g_world_view_setting, kept
// with the drawing's header variables), the direction is read in the world system and the
// user's system is put back afterwards.
//
// An empty answer opens the compass while the pointer can drag: two circles (the inner one the
// horizon, the ring outside it the view from below) and the axis tripod of the candidate
// direction that follows the pointer; a pick on the compass takes its direction, typed x,y,z is
// taken as a direction in the current system. Without a pointer an empty answer keeps the view.
#include "drawing/header_globals.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kViewPointCommandNumber = 74;
inline constexpr int kViewPointGroup = 373;

// Set while the command runs: a second start inside it is refused.
extern int g_view_command_active;

// The view direction, in world coordinates: 0 (given), -1 (nothing changed), -4 (cancelled),
// -3 after an answer that is no point, keyword or empty answer (the caller asks again).
int ask_view_direction(Vector3* direction);
// "x,y,z": 1 with the point written when all three parse; else 0 and the point untouched.
int parse_xyz_text(const char* text, Point3* point);
// A point on the compass (relative to its centre) as a direction: inside the inner circle of
// radius r the upper half, the ring out to 2r the lower half, beyond it straight down.
Vector3 compass_point_to_direction(double px, double py);
// The twist that stands the current coordinate system upright in a view along the direction.
double upright_twist(const Vector3& direction);

int view_point_command(int number, const char* variable_name);
void install_view_point_command();
void reset_view_point_command_state();

}  // namespace tracery
