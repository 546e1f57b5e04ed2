#pragma once
// The BREAK command (44): removes the part of one picked object between two points. The pick is
// the first point unless the first point is asked apart; lines, circles, arcs, filled
// quadrilaterals and 2D and 3D polylines break, and the pieces keep every property of the object.
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kBreakMessageGroup = 54;

// Breaks the current entity (a line, circle, arc, filled quadrilateral or polyline) between two
// world points: 1 when it changed (a piece kept, appended or the whole erased), 0 with a message
// when it cannot be broken there.
int break_current_entity(const Point3& p1, const Point3& p2);

// The parameter of a point on the arc from start through sweep: its angle from the start, a
// point off the arc clamped to the nearer end (0 or the sweep).
double arc_break_parameter(double angle, double start, double sweep);

int break_command();
void install_break_command();

}  // namespace tracery
