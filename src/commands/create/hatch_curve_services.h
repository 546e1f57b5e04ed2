#pragma once
// The hatch's services for the curves of the object model: ellipses (kind 3) and splines
// (kind 4) cross the hatch lines themselves, so that a hatch bounded by one follows the curve
// and not a chain of chords. An ellipse is crossed exactly; a spline along a fine chain of its
// points. Both must lie in a plane parallel to the current one; any other object answers
// "unsupported" and bounds nothing.
//
// The extents call takes the curve's shape in the current hatch frame afresh (the generator asks
// it of every object before it runs the lines); the crossings of each line use that shape.
#include "commands/create/hatch_generation.h"

namespace tracery {

inline constexpr int kHatchCurveEllipse = 3;
inline constexpr int kHatchCurveSpline = 4;
// Chords of the chain a spline is crossed along.
inline constexpr int kHatchSplineChords = 1024;

// The services, for set_hatch_object_services.
const HatchObjectServices* curve_hatch_object_services();

// Forgets the shapes taken.
void reset_hatch_curve_services_state();

}  // namespace tracery
