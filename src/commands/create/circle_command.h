#pragma once
// The circle command: centre and radius or diameter (the radius may be given by picking a line,
// circle or arc to touch), two points of a diameter, three points, and tangent-tangent-radius;
// the picks of the last three may be points or lines, circles and arcs to touch (and in the
// three-point form one line on which the centre lies). The last radius is the default of the
// next circle and goes back with the undo of the circle.
#include "foundation/input_services.h"
#include "foundation/vector3.h"

namespace tracery {

// The radius of the last circle made (0: none yet).
extern double g_last_circle_radius;

// Results of the constructions (as the solvers'): 0 ready, 1 no circle (message), 2 cancelled or
// reported, -1 a refused pick (message), 3 refused pick already reported.
int circle_centre_radius();
int circle_two_objects();
int circle_three_objects();
int circle_tangent_tangent_radius();
// Files the pick just made (the snap record's state; point for a definite pick): 0 accepted,
// -1 a second centre line (refused), 3 a line not in the construction plane (reported).
int classify_circle_pick(const Point3& point);
// One step of the circle with the request, at the circle's elevation.
int read_circle_step(const InputRequest* request, int kind);

void circle_command();

void reset_circle_command_state();

}  // namespace tracery
