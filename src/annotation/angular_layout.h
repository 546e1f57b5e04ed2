#pragma once
// The angles of angular dimensions, in the dimension frame: the pair of leg angles of a
// three-point or two-line dimension (the arc runs counter-clockwise from the first to the
// second), the angle an arc length takes, the ordering of angles on an arc, and where the arc
// point is kept after a generation.
#include "annotation/angle_pairs.h"
#include "foundation/vector3.h"

namespace tracery {

// The angle of a chord of the length on a circle of the radius: 2 asin(min(1, L / 2r)); 0 for a
// radius that is not positive (no arc is drawn then).
double arc_angle(double length, double radius);
// Sorts the angles ascending along the arc from low to high: when low > high the arc wraps
// through a full turn, and the angles come back normalised into [0, 2*pi).
void sort_angles(int count, double* angles, double low, double high);
// The arc point kept after a generation: of the points of the arc at two fractions of its angle
// the one farther from the text point (the first on a tie).
Point3 keep_arc_point(double a1, double a2, double radius, const Point3& vertex, const Point3& text_point);

// The fit of an angular dimension on its arc of the radius: the linear rules with lengths along
// the line replaced by their angles on the arc (dimension_fits' items), measured against the
// angle in the work state. 1 when the item fits.
int angular_fits(int item, double radius);
// Sets text_state and arrow_state of an angular dimension; the user position of the text is
// not judged here.
void decide_angular_fit(double radius);
// The forced result: text inside with arrows outside; with outside lines suppressed, no
// arrows and the text inside when forced, else outside (for flag 0 with the arrows inside when
// they fit).
void apply_forced_text_inside_angular(int flag, double radius);

}  // namespace tracery
