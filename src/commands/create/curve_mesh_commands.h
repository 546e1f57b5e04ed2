#pragma once
// Polygon meshes built from picked curves (lines, circles, arcs, 2D polylines, and points where
// a curve may shrink to one): MESHBETWEEN joins two curves sampled alike, each walked from the
// end nearer its pick; MESHREVOLVE turns a path curve about an axis (a line or an open polyline,
// from its end nearer the pick) through a start and an included angle. The counts come from the
// two surface density settings.
//
// Provisional: the lines form (a block of the curves and the surface lines), MESHALONG and
// MESHEDGES wait for the block service of the block commands and the four-edge patch.
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

// The point turned about the axis from a to b by the angle, counter-clockwise when the axis
// points at the viewer (world).
Point3 turned_about_axis(const Point3& p, const Point3& a, const Point3& b, double angle);

// The rows of a revolved mesh: the path row turned about the axis from a to b by start + j
// times the step, for j = 0 .. steps - 1 (a full turn, *full set: closed in M) or 0 .. steps
// (an included angle: the last row at start + included).
std::vector<Point3> revolved_mesh_points(const std::vector<Point3>& row, const Point3& a, const Point3& b,
                                         double start, double included, int steps, bool* full);

void mesh_between_curves_command();
void mesh_of_revolution_command();

inline constexpr int kMeshBetweenCommandNumber = 130;
inline constexpr int kMeshRevolveCommandNumber = 132;
void install_curve_mesh_commands();

}  // namespace tracery
