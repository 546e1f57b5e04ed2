#pragma once
// Window corners and selection polygons: object selection and the view commands ask for a
// rectangle (two corners) or for a fence or polygon given vertex by vertex. The corners and
// vertices come back in display coordinates of the current viewport.
//
// While a fence or polygon vertex is asked, the edges accepted so far and the band from the last
// vertex to the pointer follow it (for polygons closed back to the first vertex).
//
// A corner or vertex that lies behind the perspective front limit of the current view is refused
// with its message and asked again.
#include <cstdint>
#include <vector>

#include "foundation/input_services.h"
#include "foundation/vector3.h"

namespace tracery {

// Requested kinds and the kinds returned.
constexpr int kRequestFence = 6, kRequestPolygonB = 7, kRequestPolygonA = 8;
constexpr int kPolygonFence = -7, kPolygonA = -8, kPolygonB = -9;

// One accepted edge in display integers.
struct PolygonEdge {
  int32_t x1, y1, x2, y2;
};

// The conversion of a normal-frame point to display integers of the current viewport: 1, or 0
// when the point cannot be shown (null: the current viewport's virtual-screen integers).
using DisplayPointConverter = int (*)(const Point3& normal, int32_t* x, int32_t* y);
extern DisplayPointConverter g_selection_display_converter;
// The current viewport's own conversion (the one used while no converter is installed): 1, or 0
// in perspective for a point at or beyond the view's front limit.
int view_display_point(const Point3& normal, int32_t* x, int32_t* y);

// Two corners in display coordinates. Flags of the request: 1 the first corner is the last
// point (no prompt), 2 keep the corners in the order given (otherwise x1 <= x2, y1 <= y2), 4 the
// box selects by crossing. While the second corner is asked, a box from the first corner follows
// the pointer: dashed for crossing, dashed while drawn leftwards when the order is kept (the
// direction decides between window and crossing), solid otherwise.
constexpr int kCornersFirstIsLast = 1, kCornersKeepOrder = 2, kCornersCrossing = 4;
int get_window_corners(int corner_flags, double* x1, double* y1, double* x2, double* y2);
// Asks for a fence (6) or polygon (7, 8): the polygon kind when at least one vertex was
// accepted, else 0; edges holds the accepted edges.
int ask_selection_polygon(int kind, std::vector<PolygonEdge>* edges, int* count);
// 1 when the edge from (ax1, ay1) to (ax2, ay2) crosses the edge from (bx1, by1) to (bx2, by2)
// (touching end to end is no crossing).
int edges_cross(const PolygonEdge& a, const PolygonEdge& b);

void reset_window_corners_state();

}  // namespace tracery
