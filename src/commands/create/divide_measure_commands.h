#pragma once
// DIVIDE and MEASURE: point markers along a picked line, circle, arc or 2D polyline, at the
// ends of equal parts (DIVIDE: a number of parts) or at a given length from one end (MEASURE:
// from the end nearer the pick). A closed curve is divided from its start (a circle from the snap
// angle) and gets as many markers as parts; an open one one fewer. The markers become the
// previous selection.
//
// After the Block keyword the markers are references to a named block (scale 1), turned along
// the curve when aligned.
//
// Provisional: object-model curves and 3D polylines wait for the curve sampling of their length.
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kDivideMessageGroup = 129;
inline constexpr int kDivideMaximumParts = 32767;

// The points of the walk along the current entity (a line, circle, arc or 2D polyline, normal
// frame): divide (parts) or mark off (length, from the start when from_start). 0 with the
// points; 14 when there is nothing to mark, 15 when there would be too many, 3 when the entity
// is no curve that can be walked. With angles, the direction of the curve at each point (in the
// normal frame's XY plane, the way the walk runs) is appended to it.
int curve_marker_points(int divide, double value, bool from_start, std::vector<Point3>* out,
                        std::vector<double>* angles = nullptr);

// The sample row of the current entity (a point, line, circle, arc or 2D polyline) in density
// parts: an open curve gives its start, the density - 1 points between and its end; a closed one
// the density points from its start (a circle from the snap angle); a point the point density +
// 1 times. *closed: 1 closed, 0 open, -1 a point. 0, or 3 for an entity that cannot be sampled.
// *start and *end are the curve's ends (the point for a point).
int curve_sample_row(int density, std::vector<Point3>* out, int* closed, Point3* start, Point3* end);

// The vertices of the current 2D polyline (normal frame, at its elevation), read on to its
// sequence end: 0 with *closed its closed flag, 3 for a mesh, a 3D polyline or fewer than two
// vertices.
int polyline_vertex_row(std::vector<Point3>* out, int* closed);

void divide_command();
void measure_command();

inline constexpr int kDivideCommandNumber = 105;
inline constexpr int kMeasureCommandNumber = 106;
void install_divide_measure_commands();

}  // namespace tracery
