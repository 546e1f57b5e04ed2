#pragma once
// The per-type layouts of dimension generation, in the dimension frame (the measured direction
// along x): the linear and ordinate generators, the angular ones, radius and diameter; the
// placement of text and dimension-line pieces, arrowheads, ticks, the leader of a moved text,
// the centre mark, and the text entity itself. Each emits its entities through
// emit_dimension_entity (annotation/dimension_generation.h); the points they read are those of
// g_dimension_frame_points, already turned into the frame.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vector3.h"

namespace tracery {

// What the generation takes from the dimension besides its points: the user's text (empty:
// the measurement alone; a lone blank: no text), the oblique angle of linear extension lines,
// the leader length of radius and diameter dimensions, and the text's own rotation (0: none).
extern std::string g_dimension_user_text;
extern double g_dimension_oblique;
extern double g_dimension_leader_length;
extern double g_dimension_text_rotation;

int generate_linear_dimension();
void generate_ordinate_dimension();
void generate_angular_3point_dimension();
void generate_angular_2line_dimension();
void generate_radius_dimension();
void generate_diameter_dimension();

// Composes and measures the text of the value (kind of annotation/dimension_text.h) into the
// work state; 1 when there is no text.
int build_dimension_text(int kind, double value);
// Sets the text measures for the current text_state (horizontal or along the line).
void layout_dimension_text();
// 1 when the text and the outside elements go to the first extension line's side.
int choose_linear_text_side(double x1, double x2);
int choose_radial_text_side(const Point3& far_point, const Point3& curve_point);

void place_dimension_text(Point3* a, const Point3& p, const Point3& q, Point3* b, int side);
void place_dimension_lines(const Point3& a, const Point3& p, const Point3& q, const Point3& b, int side);
// Where the dimension line through the feet P and Q crosses the text box: the inner ends of the
// two pieces around it (a the one from P), the text's length apart and never nearer a foot than
// its reserve; 1 when at least two sides were crossed.
int break_line_at_text_box(const Point3& p, const Point3& q, double reserve_p, double reserve_q, double* ax,
                           double* bx);
// Where the sides of the text box cross the circle about the vertex within the arc from a1 over
// span (corners and the arc's ends left out): the angles from a1, ascending; their count.
int arc_text_box_crossings(const Point3& vertex, double radius, double a1, double span, std::vector<double>* out);
void add_text_leader(const Point3& from, const Point3& to);
void add_centre_mark(const Point3& centre, double radius);
// An arrowhead at the point: the end's arrow block, else a filled triangle whose base lies the
// offset along the line from the tip.
void add_arrowhead(const Point3& point, double offset, double half_width, double direction, int which);
// The arrow block of the name at the point, turned by the angle: 1 when drawn (or nothing is to
// be drawn), 0 when there is no block to insert.
int insert_arrow_block(const Point3& point, double angle, const char* name);
// The text entity at the work text point with the justification (0 left, 1 centred, 2 right),
// and the box of a basic dimension.
void output_dimension_text(int justification);

// The work text point (the text position turned into the frame) the layouts move.
extern Point3 g_dimension_text_point;

}  // namespace tracery
