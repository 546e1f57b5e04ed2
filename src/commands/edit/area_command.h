#pragma once
// The AREA command (25): measures the area and perimeter of a polygon given by points, or of a
// picked circle, polyline or whole ellipse, and keeps a running total in its add and subtract
// modes. The last area (or the total) and the last perimeter are kept while the program runs, and
// undo takes them back.
#include "foundation/entity_record.h"

namespace tracery {

class EntityFacade;

inline constexpr int kAreaMessageGroup = 24;

extern double g_area_value;
extern double g_perimeter_value;

// Adds one edge from (x1, y1) to (x2, y2) with the bulge to the area (the shoelace term of its
// chord, and for an arc the circular segment, added for a positive bulge and taken off for a
// negative one) and its length to the perimeter; without a perimeter (the closing chord of an
// open polyline) only the chord's term counts.
void add_segment_area(double x1, double y1, double x2, double y2, double bulge, double* area, double* perimeter);

// The area and perimeter of the current polyline (a 2D polyline in its own plan, a 3D one in the
// plan of the current coordinate system), walked from its head: the closing segment adds to the
// area always and to the perimeter only when the polyline is closed. 0, or -1 for a mesh or a
// polyline without its sequence end. not_planar is set when a 3D polyline's vertices lie at
// different heights.
int polyline_area(double* area, double* perimeter, int* closed, int* not_planar);

// The area and perimeter of a curve kept only in the object model (a whole ellipse): its enclosed
// area and its length, closed set for a closed curve. 0, kCurveAreaNone for an object without a
// bounded area (no curve, a part ellipse, a ray), kCurveAreaNotParallel for a curve whose plane
// is not parallel to the plane of the normal.
inline constexpr int kCurveAreaNone = -1, kCurveAreaNotParallel = -2;
int curve_object_area(const EntityFacade* object, const Vector3& plane_normal, double* area, double* perimeter,
                      int* closed);

// Prints one result line: the message (24:15 or 24:16) with the area, under engineering and
// architectural units followed by the area in square feet, then the label message (or none, 0)
// with the perimeter.
void print_area(int message, double area, int label, double perimeter);

int area_command();
void install_area_command();

void reset_area_command_state();

}  // namespace tracery
