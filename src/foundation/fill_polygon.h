#pragma once
// Adjustment of a small fill polygon (a filled face, a wide polyline segment, a solid) to the
// device's pixel size before the display fills it. A polygon thinner than one pixel is drawn as
// a line between its two extreme points; in the plotting fill mode every edge of any other
// polygon moves half a pixel to its left (inward for a counter-clockwise polygon), so that the
// pen width does not widen the fill. Points are 2D display coordinates of the current viewport.
#include <cstdint>

namespace tracery {

inline constexpr int kFillPolygonMaxPoints = 10;

// Two extreme points are merged when their projections along the polygon's thin direction
// differ by at most the width times this factor.
inline constexpr double kFillMergeFactor = 1.0;
// Equal start and end widths, and a vertex on the centre of a wide arc segment.
inline constexpr double kFillWidthTolerance = 1e-10;

struct FillPoint {
  double x;
  double y;
};

// 0: no adjustment (prepare_fill_polygon is not called); 1: thin polygons become lines; 2 and
// above: besides, those lines are shortened by a pixel and the edges of other polygons move half
// a pixel to their left. Chosen by the plot set-up.
extern std::int16_t g_polygon_fill_mode;

// Adjusts the polygon of count points in place; a thin polygon leaves count 2. More than
// kFillPolygonMaxPoints points is a fatal error. Reads the current viewport's pixel size and
// view window and, for the centre of a wide arc segment, the current entity.
void prepare_fill_polygon(FillPoint* points, int& count);

void reset_fill_polygon_state();

}  // namespace tracery
