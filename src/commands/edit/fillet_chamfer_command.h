#pragma once
// The FILLET (43) and CHAMFER (81) commands: two picked lines are joined at their corner by a
// tangent arc of the fillet radius, or by a straight bevel at two distances (or a length and an
// angle), and with the trim mode on both lines are cut or lengthened to the joint. Two parallel
// lines are filleted with a half circle. The settings are asked through the commands' options and
// recorded for undo.
#include <cstdint>

#include "drawing/header_globals.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kCornerMessageGroup = 177;

// The chamfer settings of the drawing, in the order distance 1, distance 2, length, angle.
inline double& g_chamfer_distance_1 = g_chamfer_value1;
inline double& g_chamfer_distance_2 = g_chamfer_value2;
inline double& g_chamfer_length = g_chamfer_value3;
inline double& g_chamfer_angle = g_chamfer_value4;  // radians
// 0 two distances, 1 length and angle; 1 the objects are trimmed or extended to the joint.
extern int16_t g_chamfer_method;
extern int16_t g_trim_mode;

// The two lines of a corner in its plane frame: each line's ends, the end that moves to the
// joint, and its direction from the joint into the part kept.
struct CornerLine {
  double x[2] = {}, y[2] = {}, z[2] = {};
  int moving_end = 0;
  double dx = 0, dy = 0, angle = 0;
};

// The classification of two lines (world ends a0-a1, b0-b1): 5 a line of no length, 6 both on
// one line, 7 they meet in a plane (its normal given), 3 parallel in a plane (normal given), 8
// not in one plane.
int classify_line_pair(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1, Vector3* normal);

// The corner of the two lines (plane frame) and the end of each that moves: a direct pick on a
// line that holds the corner keeps the picked part, else the end nearer the corner moves. 0, or 3
// for parallel lines.
int find_corner_of_lines(CornerLine lines[2], const bool direct[2], const Point3 picks[2], Point3* corner);
// The moving ends at the tangent points of the arc of the radius, with its centre and angles
// (counter-clockwise start to end); the result check: 0, 1 a new end beyond the limits, 2 a new
// end beyond the kept end of a trimmed line.
int compute_fillet_arc_of_lines(CornerLine lines[2], const Point3& corner, double radius, int trim_code,
                                Point3* centre, double* start, double* end);
// The moving ends at the distances from the corner along each line; the same result check.
int compute_chamfer_points_of_lines(CornerLine lines[2], const Point3& corner, double da, double db, int trim_code);
// The distance along the second line of a bevel of the length along the first at the angle to
// it: 1 with it, 0 after saying that the angle does not fit the corner.
int chamfer_second_distance(const CornerLine lines[2], double length, double angle, double* out);

// The fillet of a line and a circle or arc (picks in world coordinates): the fillet centre on the
// line's parallel at the radius on the side of the curve's pick and on the curve's offset circle
// (inside it when the line's pick is); trim code 1 trims the line, 2 the arc (a circle never).
// 0 when done or refused with a message.
int fillet_line_and_curve(ObjectId line, const Point3& line_pick, ObjectId curve, const Point3& curve_pick,
                          int trim_code);
// The fillet of two circles or arcs in parallel planes, in the second one's frame turned towards
// the viewer (a curve facing the other way is worked mirrored); trim code 1 the first, 2 the
// second.
int fillet_two_curves(ObjectId first, const Point3& first_pick, ObjectId second, const Point3& second_pick,
                      int trim_code);

// The whole-polyline option: asks for a 2D polyline and rounds (fillet) or bevels every corner
// between two of its straight segments at once (an arc segment between them, an earlier fillet,
// is replaced), then says how many corners were done and why others were not.
int corner_whole_polyline(bool fillet, int trim_code);
// The corner of two picked straight segments of one 2D polyline (picks in world coordinates),
// neighbours or with one arc segment (an earlier fillet) between them, written into its vertices;
// the chamfer distances follow the pick order.
int corner_two_segments(ObjectId first, const Point3& first_pick, ObjectId second, const Point3& second_pick,
                        int trim_code, bool fillet);
// The corner of a line and a straight segment of a 2D polyline (picks in world coordinates),
// the segment being the one the line's extension meets nearest to the segment pick along the
// polyline (on the first or last segment it may meet it beyond the polyline's end); the part of
// the polyline on the pick's side stays. With trim code 3 the line joins the polyline: the
// polyline is cut (or its end segment lengthened) to the corner, the arc or bevel and the line
// become its new end segments and the line is erased; a closed polyline is refused then. With
// trim code 0 the arc or bevel is added on its own. The chamfer distances follow the pick order
// (segment_first: the segment was picked first). A fitted polyline and a line out of the
// polyline's plane are refused.
int corner_line_and_segment(ObjectId line, const Point3& line_pick, ObjectId polyline, const Point3& segment_pick,
                            int trim_code, bool fillet, bool segment_first);
// Says why a corner could not be made (the codes of the result check and the classification).
void report_corner_failure(int code, bool fillet);

int fillet_command();
int chamfer_command();
void install_fillet_chamfer_commands();

void reset_fillet_chamfer_state();

}  // namespace tracery
