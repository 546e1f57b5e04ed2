#pragma once
// The commands that build closed shapes as closed 2D polylines (core type 19): the regular
// polygon (3 to 1024 sides, inscribed in or circumscribed about a circle, or built on one edge)
// and the donut (two half-circle arc segments of one width, placed at repeated centres). The
// polyline's flags are 1 (closed), plus 128 while the continuous-linetype setting is on; every
// vertex lies at the centre's elevation with flags 0.
//
// The side count, the inscribed/circumscribed choice and the donut's two diameters are kept
// between commands as the defaults of the next one; each goes back with the undo of the command
// that changed it.
#include <cstdint>

namespace tracery {

inline constexpr int kClosedShapeMessageGroup = 53;

// The polygon's side count and choice (0 inscribed, 1 circumscribed).
extern int16_t g_polygon_sides;
extern int16_t g_polygon_circumscribed;
// The donut's inside and outside diameters.
extern double g_donut_inside_diameter;
extern double g_donut_outside_diameter;
// While non-zero the polygon's preview is drawn with that many sides.
extern int16_t g_polygon_preview_sides;

void polygon_command();
void donut_command();

// Command numbers of the dispatcher: POLYGON, DONUT and RING.
inline constexpr int kPolygonCommandNumber = 97;
inline constexpr int kDonutCommandNumber = 98;
inline constexpr int kRingCommandNumber = 99;
void install_closed_shape_commands();

void reset_closed_shape_commands_state();

}  // namespace tracery
