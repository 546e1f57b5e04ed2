#pragma once
// The ellipse command: by the two ends of one axis and the other half axis (or a rotation about
// the first axis), by the centre, one axis end and the other half axis, or, in isometric snap,
// as the isometric circle of a radius or diameter in the current isometric plane. The result is
// a true ellipse object while the ellipse setting is 0, else a closed polyline of eight vertices
// (an axis end every quarter turn, tangent points between) that is then curve-fitted by the
// polyline fitting of the editing commands, which start-up installs into g_ellipse_polyline_fit
// (without it the polyline keeps its eight vertices unfitted).
#include "platform/object_id.h"

namespace tracery {

// Fits the curve of the polyline whose header is current (null: not available).
using PolylineCurveFit = void (*)();
extern PolylineCurveFit g_ellipse_polyline_fit;

// The smallest and the largest ratio of the other half axis to the first that is taken.
inline constexpr double kEllipseRatioLow = 1e-6;
inline constexpr double kEllipseRatioHigh = 1e6;

void ellipse_command();

// The dispatcher's number of ELLIPSE.
inline constexpr int kEllipseCommandNumber = 96;
void install_ellipse_command();

void reset_ellipse_command_state();

}  // namespace tracery
