#pragma once
// Curve fitting of plane polylines: every segment of the current polyline becomes two arcs that
// meet tangent to each other (a biarc), so that the polyline turns into a smooth curve of arc
// segments through its own vertices. A new vertex is inserted at the joint of each pair.
//
// The tangent at a vertex is its own (vertex flag 2) where it has one; otherwise it is a mean
// of the two chord directions there, each weighted by the other chord's length and by the
// turning at the far neighbour, or, at the ends of an open polyline, the direction of the
// circle through the vertex and its two nearest neighbours. The two arcs of a segment leave
// its start along the start tangent and reach its end along the end tangent; their joint lies
// on both arcs and the curve's direction there is the same for either arc.
#include "foundation/vector3.h"

namespace tracery {

// Fits the polyline whose header is the current entity. Mode 1 flags the inserted vertices as
// made by curve fitting (vertex flag 1) and sets the polyline's curve-fit flag (2); mode 0
// inserts plain vertices and leaves the polyline's flags as they were. Vertices an earlier fit
// inserted (flag 1) are taken out first, so that a fitted polyline fits again to the same curve.
// A spline-fit polyline is fitted through its spline vertices (its frame stays as it is); a 3D
// polyline or a mesh is left unchanged. A segment whose ends and tangents already make a
// straight line (or one of no length) stays as it is.
//
// 0 when done (the polyline's header is current again); -1 when the current entity is no
// polyline, -1 with a message when its vertex list does not end with a sequence end (a
// damaged drawing), and -1 (reported) when the joints cannot be inserted: then nothing has
// changed (vertices written already get back what they had).
int polyline_curve_fit(int mode);

// The length of the arc from p1 to p2 with the bulge (the chord's length for a bulge near 0).
double arc_length_of_bulge(const Point3& p1, const Point3& p2, double bulge);

// Installs the fit where the creation commands wait for it: the ellipse command's polyline
// form (fitted in mode 0).
void install_polyline_curve_fit();

// Messages of the curve fit.
inline constexpr int kCurveFitMessageGroup = 584;
inline constexpr int kCurveFitMessageNoSequenceEnd = 1;

}  // namespace tracery
