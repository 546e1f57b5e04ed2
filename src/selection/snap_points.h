#pragma once
// Snap points of entities: for the current entity (g_current_entity) the object-snap search
// (object_snap.h) asks for every characteristic point its mode mask names, and files the
// entity's curves when intersections are asked. Points are offered in the normal frame.
//
// Sub-indices given with each point: line ends 1 and 2, its midpoint 3 (the midpoints of the
// two vertical edges of a line with thickness 7 and 8); circle centre 1; arc ends 1 and 2,
// midpoint 3, centre 4; a polyline's straight segment ends 1 and 2, midpoint 4, and its arc
// segment ends 1, midpoint 4, centre 5; filled-quad corners 1..4 (21..24 raised by the
// thickness); text, attribute and block-reference insertion 1; everything else 0.
//
// A polyline offers the segments that show under the aperture (in its own plane), each as a
// line or an arc. The edges of faces and filled quads count only where the view shows them. A
// circle or arc whose plane does not face the construction plane offers only its centre (and,
// for arcs, its ends and midpoint), but its curve takes part in intersections.
//
// Provisional: meshes (polygon and polyface), dimensions and viewports offer nothing until
// those kinds of entity can be made.
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// The half factor of midpoints, the four quadrant angles (turned by the coordinate system's
// angle) and the factor below which a point counts as lying on a circle for tangents.
inline constexpr double kSnapHalf = 0.5;
inline constexpr double kSnapTangentFactor = 1.0 + 1e-10;

// Offers the current entity's points of the mode to the running search (g_snap_state).
void snap_points_of_entity(uint32_t mode, ObjectId id);
// 1 when the current entity shows inside the display box (x min, x max, y min, y max) of the
// current view.
int current_entity_shows_in_box(const double box[4]);

// The tangent points of a circle (centre and radius in the normal frame's plane) seen from a
// point: 1 with both (the point at b + a first, then b - a), 0 when the point lies inside.
int tangent_points_from(const Point3& centre, double radius, const Point3& from, Point3 out[2]);
// 1 when the angle lies on the arc from start counter-clockwise to end (with a small slack).
int angle_on_arc(double angle, double start, double end);

// The search's warning about circles that do not face the construction plane, once per search.
void warn_edge_on_circle();

}  // namespace tracery
