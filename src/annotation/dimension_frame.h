#pragma once
// The dimension frame: dimension geometry is worked out in a frame in which the measured
// direction runs along x. The definition points are taken from world coordinates into the plane
// frame of the dimension's normal, then turned by the frame angle; generators compare plain x
// and y there, and every point they make is turned back. This unit keeps the rotation state
// (cos and sin of the current angle), the normal and its matrix, the flipped flag, and the
// per-type lists of points that move with the frame.
#include <cstdint>

#include "annotation/dimension_layout_constants.h"
#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

// The points and values of the dimension being worked on: block generation fills them from the
// current-entity record (definition points 1..4 are its slots 1, 2, 3 and 0) and puts the
// changed ones back.
struct DimensionFramePoints {
  int type = 0;            // dimension kind 0..6
  uint16_t flags = 0;      // 0x40 an ordinate measuring x, 0x80 the text at a user position
  Point3 definition[4] = {};  // definition points 1..4 (groups 13, 14, 15 and 10)
  Point3 text_position = {};
  Point3 arc_point = {};      // kind 2's point in the plane of the normal
  double line_rotation = 0.0;  // kind 0's rotation of the dimension line
  double direction = 0.0;      // the direction angle
  double frame_angle = 0.0;
};
extern DimensionFramePoints g_dimension_frame_points;

// The rotation state: cos a, sin a, -sin a, cos a of the current angle.
extern double g_dimension_rotation[4];
extern Vector3 g_dimension_normal;
extern TransformMatrix g_dimension_frame_matrix;
// 1 when normalise_text_angle turned the frame angle by a half turn.
extern int16_t g_dimension_frame_flipped;


// -1 when x < 0, else +1 (0 and not-a-number too).
double sign_of(double x);
// Stores cos a and sin a; 1 when sin a is not zero, else 0.
int set_rotation_angle(double angle);
// x' = x cos a - y sin a, y' = x sin a + y cos a, in place (z untouched); and the inverse.
void rotate_point(Point3& point);
void rotate_xy(double& x, double& y);
void unrotate_point(Point3& point);
void unrotate_xy(double& x, double& y);

void set_dimension_normal(const Vector3& normal);
// to_world non-zero: the plane frame to world; else world to the plane frame.
void build_dimension_frame_matrix(int to_world);
void transform_by_dimension_frame(Point3& point);
// Builds the matrix and takes the type's definition points through it (never the text position
// or the arc point, which are kept in the plane frame).
void transform_definition_points(int to_world);
// Turns the type's points and the text position about the origin by the angle; nothing for an
// angle of zero within the tolerance.
void rotate_definition_points(double angle);

// The text angle made readable: within the tolerance of 0 exactly 0, of a quarter turn either
// way exactly -pi/2; otherwise brought into (-pi/2, pi/2], setting the flipped flag when it
// had to be turned by a half turn.
double normalise_text_angle(double angle);
// Sets the frame angle of the type (the flipped flag cleared first) and makes it readable.
void compute_dimension_frame_angle();
// Turns the type's points and the text position into the frame and back out.
void rotate_points_into_frame();
void rotate_points_out_of_frame();

void reset_dimension_frame_state();

}  // namespace tracery
