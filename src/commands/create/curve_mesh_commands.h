#pragma once
// Polygon meshes built from picked curves (lines, circles, arcs, 2D polylines, and points where
// a curve may shrink to one): MESHBETWEEN joins two curves sampled alike, each walked from the
// end nearer its pick; MESHALONG sweeps a path curve along the vector of a line or open polyline
// (from its end nearer the pick to the other); MESHREVOLVE turns a path curve about an axis (a
// line or an open polyline, from its end nearer the pick) through a start and an included
// angle; MESHEDGES spans a patch over four edges that meet end to end. The counts come from the
// two surface density settings. With the drawing's surfaces-as-lines setting on, each makes an
// unnamed block instead, referenced at the origin: copies of the curves picked (the direction
// and the axis too; layer 0, colour by block) and the lines of the surface that the curves do not
// trace. A cancel while the surface is written takes away what was written.
#include <cstdint>
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

// Which rows and columns of a surface's points lie on the curves it was built from: the lines
// form leaves them to the copies of the curves.
struct TracedEdges {
  bool first_row = false, last_row = false, first_column = false, last_column = false;
};
// A line of the lines form, between two of the m x n points (row by row).
struct SurfaceLine {
  int from = 0, to = 0;
};
// The lines of an m x n surface with the mesh flags (0x01 closed in M, 0x20 closed in N): along
// every row and every column not traced, with the closing line of a closed direction.
std::vector<SurfaceLine> surface_lines(int16_t flags, int m, int n, const TracedEdges& traced);

// The point turned about the axis from a to b by the angle, counter-clockwise when the axis
// points at the viewer (world).
Point3 turned_about_axis(const Point3& p, const Point3& a, const Point3& b, double angle);

// The rows of a revolved mesh: the path row turned about the axis from a to b by start + j
// times the step, for j = 0 .. steps - 1 (a full turn, *full set: closed in M) or 0 .. steps
// (an included angle: the last row at start + included).
std::vector<Point3> revolved_mesh_points(const std::vector<Point3>& row, const Point3& a, const Point3& b,
                                         double start, double included, int steps, bool* full);

// The least common multiple of two positive numbers; 0 when either is not positive.
long least_common_multiple(long a, long b);

// The parts each line of the lines form of a four-edge patch is sampled in, along both
// directions: the least common multiple of a third of each density (at least 1) times the
// drawing's curve segments (taken as positive), capped one above 256. A curve-segment setting of
// 0 is set to 8 and kCurveSegmentsWereZero answered (the caller says so and asks again).
inline constexpr int kCurveSegmentsWereZero = -1;
int patch_line_parts(int density1, int density2, int16_t* curve_segments);

// The blend of the four-edge patch: 1 at 0, 0 at 1, flat at both ends (a cubic Hermite blend).
double patch_blend(double t);

// The points of the patch over four edges that run end to end round it: bottom from corner 00
// to 10 (m points), right from 10 to 11 (n points), top from 11 to 01 (m points), left from 01
// to 00 (n points). Row i (of m) runs across the right-left direction: m rows of n points.
std::vector<Point3> patch_mesh_points(const std::vector<Point3>& bottom, const std::vector<Point3>& right,
                                      const std::vector<Point3>& top, const std::vector<Point3>& left);

void mesh_between_curves_command();
void mesh_along_direction_command();
void mesh_of_revolution_command();
void mesh_from_four_edges_command();

inline constexpr int kMeshBetweenCommandNumber = 130;
inline constexpr int kMeshAlongCommandNumber = 131;
inline constexpr int kMeshRevolveCommandNumber = 132;
inline constexpr int kMeshEdgesCommandNumber = 133;
void install_curve_mesh_commands();

}  // namespace tracery
