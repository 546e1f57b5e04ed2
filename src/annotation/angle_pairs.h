#pragma once
// The leg angles of angular dimensions: the directions from the vertex to a three-point
// dimension's legs and of a two-line dimension's lines, chosen by the arc point, and the meeting
// point of the two lines. Plain geometry, shared by the dimension frame and the angular layout.
#include "foundation/vector3.h"

namespace tracery {

// The direction from the vertex to the point in [0, 2*pi); 0 for a point at the vertex.
double direction_from_vertex(const Point3& vertex, const Point3& point);

// The leg angles of a three-point dimension: a1 towards P1, a2 towards P2, chosen so that the
// arc from a1 to a2 passes the arc point P4; 1 when the legs were exchanged to do so.
int angle_pair_from_three_points(const Point3& vertex, const Point3& p1, const Point3& p2, const Point3& p4,
                                 double* a1, double* a2);
// The meeting point of the lines P1-P2 and P3-P4; 0 when they are parallel (or a line has no
// length), the vertex untouched.
int vertex_of_two_lines(const Point3& p1, const Point3& p2, const Point3& p3, const Point3& p4, Point3* vertex);
// The leg angles of a two-line dimension: of the four directions of the two lines from the
// vertex, the neighbours that enclose the direction to the arc point P5 (a1 the lower, wrapping
// through a full turn). The measured angle normalise(a2 - a1).
double angle_pair_of_two_lines(const Point3& p5, const Point3& vertex, const Point3& p1, const Point3& p2,
                               const Point3& p3, const Point3& p4, double* a1, double* a2);
}  // namespace tracery
