#pragma once
// The output device's polygon entries for output views (view kind 2, hidden-line output; 3, the
// vector plot file): segments, prism sides and faces that the display hands over in display
// coordinates all end here as one polygon with an output mode and its polygon flags, and go to
// the installed polygon output (the receiver of the output pass that is running).
//
// Polygon flags: bit 0 the first edge is invisible; bit 1 the closing edge (last vertex back to
// the first) is invisible; bit 2 + i the edge from vertex i to vertex i + 1 is invisible.
// Output modes: 0 a polygon or segment without a plane; 1 a closed polygon (a face, or a segment
// as a line with depth); 2 a face that is dropped when it faces away; 3 an open outline piece.
//
// For hidden-line output, hidden_line_device_polygon classifies each polygon and stores it in
// the hidden-line stage: a face with its depth plane (a bent or crossed quadrilateral as two
// triangles whose shared edge is invisible), a face seen edge-on as its edges, each with a plane
// of its own, a line with the plane through it most upright to the view, a point at its depth.
//
// For hidden-line output the outline of a closed curve is collected between the outline
// entries' begin and end: its points (the top ones of a curve with thickness seen from above, the
// bottom ones seen from below) go out as one polygon (mode 3), so that a circle hides what lies
// behind it. An outline longer than the buffer goes out as a fan of pieces around its first
// point, each closed by an invisible edge.
//
// For the vector plot file (view kind 3) every outline is collected whole, whichever way it
// faces: the points past the buffer go to a work file in the temporary directory and are read
// back at the outline's end, so the outline goes out as one polygon of all its points; a curve
// with thickness sends its top outline (moved by the thickness) after it. A failure of the work
// file drops the outline, shows its message and marks the pass failed.
//
// In a view in perspective or with clipping planes the outline is cut at the planes as it is
// collected and divided for the perspective when a piece goes out; a curve with thickness sends
// both its bottom and its top outline, and its sides as well.
//
// The sides of a circle with thickness go out in hidden-line output as faces that are dropped
// when they face away (output mode 2): the display says at the outline's begin which way their
// normals point, and the curve's front sides and top hide the far ones anyway.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

using DevicePolygonOutput = void (*)(int count, const Point3* points, int mode, std::uint32_t flags);

// The receiver of the polygons; null drops them.
extern DevicePolygonOutput g_device_polygon_output;

// The points the outline buffer holds (fewer when memory is short).
inline constexpr int kOutlinePoints = 200;

// The most points a polygon cut at the clipping planes keeps.
inline constexpr int kClippedPolygonPoints = 9;

void output_device_polygon(int count, const Point3* points, int mode, std::uint32_t flags);
// 1 when edge i (from vertex i to the next) of a polygon of count vertices is drawn.
bool device_polygon_edge_visible(int count, int i, std::uint32_t flags);

// The polygon receiver of hidden-line output: classifies the polygon and stores it in the open
// hidden-line stage (mode 0 without a plane). A failure of the stage stops it (its flush then
// fails).
void hidden_line_device_polygon(int count, const Point3* points, int mode, std::uint32_t flags);

// Puts these entries into the display's output-device table (line, quadrilateral and polygon,
// plain and clipped); the caller keeps the old table to put it back.
void install_device_polygon_entries();

// 1 once an outline of the pass was lost to a failure of its work file; the pass clears it
// before it starts.
int device_polygon_output_failed();
void clear_device_polygon_output_failed();

void reset_device_polygon_output_state();

}  // namespace tracery
