#pragma once
// The coordinate-system command (command 120): the user coordinate system of the active space
// is moved to a new origin, turned about one of its axes, set by a Z axis, by three points, by an
// entity, by the view, stepped back to a previous one, saved under a name, restored, deleted and
// listed, or set back to the world system. A system is the 72 bytes origin, X axis, Y axis (world
// coordinates, unit axes) with a name index beside it (-1 for none).
//
// The object option takes the entity that a selection pick finds in the pick box around the
// picked point (objects on frozen layers are not found). Provisional: viewports in plan mode are
// not turned to the plan view of a new system. Installing the command installs the axis-indicator
// command too (selection/axis_indicator_command.h).
#include <cstdint>

#include "foundation/coordinate_system.h"
#include "foundation/vector3.h"

namespace tracery {

// The three vectors of a system.
struct CoordinateSystemValue {
  Point3 origin{0.0, 0.0, 0.0};
  Vector3 x_axis{1.0, 0.0, 0.0};
  Vector3 y_axis{0.0, 1.0, 0.0};
};

// Two axes closer than this to one line (the length of the cross product of their units) do not
// make a system: three points in a line are refused.
inline constexpr double kAxesInLineTolerance = 1e-10;
// A line whose direction in its extrusion's plane is shorter than this gives the axes of the
// extrusion instead.
inline constexpr double kLineDirectionTolerance = 1e-12;

// The setting that keeps questions back: below 4 the save option asks before it replaces a named
// system.
extern int16_t g_prompt_suppression_level;

// The command handler (installed for command 120).
int coordinate_system_command(int number, const char* variable_name);
// Makes the system current with its name index: undo records of the system, the last point kept
// at its world position and the elevation at its height above the origin.
void set_current_coordinate_system(const CoordinateSystemValue& system, int16_t name_index, int update);
// The same without undo records, for commands that switch to an entity's system and back.
void restore_coordinate_system(const CoordinateSystemValue& system, int16_t name_index);
// The system aligned with the current entity (g_current_entity): 0, or -1 with the refusal
// reported (alert 0: on the command line). picked: the entity was picked at pick (normal frame).
int coordinate_system_from_entity(CoordinateSystemValue* out, int alert, int picked, const Point3& pick, int fallback);
// Turns X and Y (axis 2), Y and Z (axis 0) or Z and X (axis 1) by the angle about the third axis,
// counter-clockwise seen from its positive end.
void rotate_coordinate_system(CoordinateSystemValue* system, double angle, int axis);
// X from the arbitrary axis of the normal, Y = normal x X.
void axes_from_normal(Vector3* x, Vector3* y, const Vector3& normal);
// The ring of the active space.
void push_previous_coordinate_system();
void pop_previous_coordinate_system();
// Prints the named systems matching the patterns (comma-separated wildcards); 1.
int list_coordinate_systems();

// Installs the command into the command table.
void install_coordinate_system_command();

void reset_coordinate_system_command_state();

}  // namespace tracery
