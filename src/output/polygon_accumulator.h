#pragma once
// The polygon point accumulator: clips a closed polygon, given point by point, against an
// axis-aligned window and passes the clipped outline to an output routine. Each segment is
// clipped parametrically with turning vertices, so that the outline stays closed along the window
// border; the emitted points are then cleaned: points within the merge distance of their
// predecessor are dropped, and border points on a straight run of the border are removed, also
// across the polygon's closing point. The filled-face display and the hidden-line stage use it,
// one polygon at a time.
#include <cstdint>

namespace tracery {

// Point codes. Negative codes are points the clipping made on the window border.
inline constexpr int kAccumulatorCornerIn = -1;       // the corner (x_in, y_in)
inline constexpr int kAccumulatorEnterX = -2;         // entering on the x_in border
inline constexpr int kAccumulatorEnterY = -3;         // entering on the y_in border
inline constexpr int kAccumulatorLeaveX = 4;          // leaving on the x_out border
inline constexpr int kAccumulatorLeaveY = 5;          // leaving on the y_out border
inline constexpr int kAccumulatorEndInside = 6;       // the segment's end, inside
inline constexpr int kAccumulatorCornerInOut = -7;    // the corner (x_in, y_out)
inline constexpr int kAccumulatorCornerOutIn = -8;    // the corner (x_out, y_in)

using AccumulatorOutput = void (*)(int code, int flags, std::int32_t index, double x, double y);
using AccumulatorSimpleOutput = void (*)(int code, double x, double y);

// Starts a polygon. The merge distance is the window's larger side divided by the tolerance
// divisor (a divisor not above 0 merges only equal points).
void accumulator_begin(double xmin, double ymin, double xmax, double ymax, double tolerance_divisor,
                       AccumulatorOutput output);
void accumulator_begin_simple(double xmin, double ymin, double xmax, double ymax,
                              double tolerance_divisor, AccumulatorSimpleOutput output);
// The next point of the polygon. Adding while no polygon is begun is a fatal error.
void accumulator_add_point(int flags, std::int32_t index, double x, double y);
// count points of (x, y) pairs, with flags and index 0.
void accumulator_add_points(int count, const double* xy);
// Closes the polygon back to its first point, cleans the outline and sends it. A fatal error
// while no polygon is begun.
void accumulator_end();
// 1 between begin and end.
int accumulator_active();

// Makes the accumulator the display's cutter of filled faces (done at start-up).
void install_polygon_accumulator();

void reset_polygon_accumulator_state();

}  // namespace tracery
