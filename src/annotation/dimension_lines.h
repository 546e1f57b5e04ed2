#pragma once
// The line geometry that dimension generators share, in the dimension frame (the measured
// direction along x, extension lines across it): the extension lines of a linear dimension,
// the tick strokes at its feet, and the centre mark of a circle.
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

struct DimensionSegment {
  Point3 from;
  Point3 to;
};

// The extension lines of a linear dimension from the two origins to the dimension line at
// line_y: w[0]-w[2] the first, w[1]-w[3] the second. Each starts the extension-line offset away
// from its origin towards the line and ends the extension beyond the line, both times the
// scale; obliqued lines (an oblique angle other than 0 or a quarter turn) lean by it and
// shift1, shift2 tell how far the feet on the line move along x. A text standing above the
// line along an extension line (placement 3 or 4, not at a user position) lengthens that line
// by the gap and the text's width.
struct LinearExtensionLines {
  Point3 w[4];
  double shift1 = 0.0;
  double shift2 = 0.0;
};
LinearExtensionLines linear_extension_lines(const Point3& origin1, const Point3& origin2, double line_y,
                                            double oblique);

// A tick through the foot at (x, y): the 45-degree stroke of half size t.
DimensionSegment tick_stroke(double x, double y, double t);

// The centre mark of a circle: a cross of half size m = |centre mark size x scale|; with a
// negative size and 2m below the radius, four centre lines from 2m to radius + m out along
// +x, -x, +y and -y. Nothing for a zero size.
std::vector<DimensionSegment> centre_mark_lines(const Point3& centre, double radius);

// The half extents of the text along and across the dimension line: the gap plus half the
// text's width along (with an arrow size more for a horizontal outside text on an inclined
// frame, unless the text stands above the line), 0 across; turned by the rotation state when
// the text does not run along the line.
void text_half_extent(double* along, double* across);

// The text position of a linear dimension in the frame, from the feet P and Q (Q the foot the
// outside text goes to), the current text point (a user's position), the y of Q's extension-line
// origin and the oblique angle, under the fit result in the work state: along Q's extension
// line for placements 3 and 4; kept for a text the free fit modes moved; beyond Q when
// outside; between the feet when inside (centred, or beside the chosen line, a user's text kept
// clear of the arrows).
Point3 position_linear_text(const Point3& p, const Point3& q, const Point3& text_point, double q_origin_y,
                            double oblique);

// The leader of an ordinate dimension from the feature point to the leader end, in the frame:
// it starts the extension-line offset beyond the feature point and ends at the leader end
// (moved on by the gap and the text's width when the text stands above the line); one line
// when both are level, else three with a jog near the end.
std::vector<DimensionSegment> ordinate_leader_lines(const Point3& feature, const Point3& leader_end);

}  // namespace tracery
