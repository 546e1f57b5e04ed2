#pragma once
// Spline and surface fitting: the straight segments of a polyline, or the facets of a polygon
// mesh, give way to a smooth B-spline (or Bezier) approximation of its vertices. The vertices
// stay in the entity as a hidden control frame (vertex flag 16) and the generated points are
// stored as vertices of their own (flag 8) right after the first control vertex; taking the fit
// away (decurve_polyline) erases them and shows the frame again.
//
// Open curves and surfaces use clamped uniform B-spline bases (they start and end at their end
// control points); closed ones the periodic uniform bases. The points are kept in a work stream
// (a temporary file of the private work directory) of 24-byte little-endian records (x, y, z)
// while they are made; a stream that cannot be made, written or read refuses the fit and leaves
// the entity as it was.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kSplineFitMessageGroup = 311;
inline constexpr int kSurfaceFitMessageGroup = 316;

// Fits a curve to the control vertices of the 2D or 3D polyline whose header is current: 0, or
// -1 when nothing was fitted (fewer than three vertices, a damaged vertex list, a stream that
// failed). The header is current again afterwards.
int fit_curve_to_polyline();
// Fits a surface over the M x N control vertices of the polygon mesh whose header is current.
// poll (or null) is asked once per span row (and per control row of the Bezier sum): -6 goes
// on, anything else stops the fit with that result. -6 when the fit ran to its end or was
// refused; -4 when the user cancelled; the poll's result when it stopped the fit. A stopped fit
// leaves the mesh without its generated vertices and its control vertices as before.
int fit_surface_to_mesh(int (*poll)(void* scratch));

int64_t binomial_coefficient(int n, int i);
double bernstein_weight(int i, int n, double x);

// Installs the spline fit into EDITPOLYLINE.
void install_spline_fit();

}  // namespace tracery
