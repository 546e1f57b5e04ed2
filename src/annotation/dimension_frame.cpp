/*
 * Keeps the shared state of the dimension frame and moves a dimension's points into it and back.
 * transform_definition_points changes between world and plane coordinates;
 * compute_dimension_frame_angle then derives the frame angle from the points in the plane, and
 * rotate_points_into_frame stores its cosine and sine and turns the points.
 * rotate_points_out_of_frame and the unrotate functions rely on that stored rotation, so it must
 * not be replaced while points are still in the frame.
 */
#include "annotation/dimension_frame.h"

#include <cmath>

#include "annotation/angle_pairs.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "platform/state_reset.h"

namespace tracery {

DimensionFramePoints g_dimension_frame_points;
double g_dimension_rotation[4] = {1.0, 0.0, -0.0, 1.0};
Vector3 g_dimension_normal = {0.0, 0.0, 1.0};
TransformMatrix g_dimension_frame_matrix = g_identity_matrix;
int16_t g_dimension_frame_flipped = 0;

namespace {

// Indices into the definition points (0..3 for points 1..4) of the points each type moves with
// the frame; -1 ends a list, -2 stands for the arc point.
constexpr int kArcPoint = -2;
// Each row needs its own -1: entries left out are filled with 0, which would be read as point 1.
constexpr int kFramePoints[7][6] = {
    {0, 1, 3, -1},             // 0
    {0, 1, 3, -1},             // 1
    {kArcPoint, 2, 0, 1, 3, -1},  // 2
    {2, 3, -1},                // 3
    {2, 3, -1},                // 4
    {2, 0, 1, 3, -1},          // 5
    {0, 1, 3, -1},             // 6
};

const int* frame_points_of_type() {
  const int type = g_dimension_frame_points.type;
  // A type outside 0 to 6 uses the list of type 0, so the table is never read out of bounds.
  return kFramePoints[type >= 0 && type <= 6 ? type : 0];
}

// Calls visit on each of the type's points; the arc point only when with_arc is set.
template <class Visit>
void for_each_frame_point(bool with_arc, Visit&& visit) {
  DimensionFramePoints& d = g_dimension_frame_points;
  for (const int* at = frame_points_of_type(); *at != -1; ++at) {
    if (*at == kArcPoint) {
      if (with_arc) visit(d.arc_point);
      continue;
    }
    visit(d.definition[*at]);
  }
}

bool near_angle(double a, double b) {
  double d = std::fabs(normalize_angle(a) - normalize_angle(b));
  // Takes the shorter way round, so 359 and 1 degrees are 2 apart and not 358.
  if (d > kPi) d = kTwoPi - d;
  return d < kDimensionAngleTolerance;
}

// The crossing of the lines through p1, p2 and p3, p4 in x and y; false when they are parallel.
bool line_crossing(const Point3& p1, const Point3& p2, const Point3& p3, const Point3& p4, Point3* out) {
  const double dx1 = p2.x - p1.x, dy1 = p2.y - p1.y;
  const double dx2 = p4.x - p3.x, dy2 = p4.y - p3.y;
  const double cross = dx1 * dy2 - dy1 * dx2;
  const double scale = std::hypot(dx1, dy1) * std::hypot(dx2, dy2);
  // The ratio of cross to scale is the sine of the angle between the lines, which makes the limit
  // independent of their lengths. On false, out is left unwritten.
  if (scale == 0.0 || std::fabs(cross) <= 1e-12 * scale) return false;
  // t is the position along p1-p2 and may lie outside 0 to 1, as the lines are extended. For
  // (0,0)-(2,0) and (1,1)-(1,3), cross is 4 and t is 2 / 4 = 0.5, giving (1, 0).
  const double t = ((p3.x - p1.x) * dy2 - (p3.y - p1.y) * dx2) / cross;
  *out = Point3{p1.x + t * dx1, p1.y + t * dy1, 0.0};
  return true;
}

// The frame angle of an angular dimension from its vertex and its two legs' angles.
double angular_frame_angle(const Point3& vertex, double a1, double a2) {
  const DimensionFramePoints& d = g_dimension_frame_points;
  // Turning by this angle points the direction from the vertex to the text along +y: text at 30
  // degrees gives 60, and 30 + 60 = 90.
  if (d.flags & 0x80) return normalize_angle(kHalfPi - angle_of(vertex, d.text_position));
  if (a1 < a2) a1 += kTwoPi;
  return normalize_angle((a1 + a2) / 2.0 + kHalfPi);
}

}  // namespace

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

int set_rotation_angle(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  g_dimension_rotation[0] = c;
  g_dimension_rotation[1] = s;
  g_dimension_rotation[2] = -s;
  g_dimension_rotation[3] = c;
  // The sine of kPi in floating point is tiny but not zero, so a half turn still answers 1 and is
  // carried out.
  return s != 0.0 ? 1 : 0;
}

void rotate_xy(double& x, double& y) {
  const double c = g_dimension_rotation[0], s = g_dimension_rotation[1];
  // Both results are computed before either is stored, because each needs the old x and y.
  const double nx = x * c - y * s;
  const double ny = x * s + y * c;
  x = nx;
  y = ny;
}

void unrotate_xy(double& x, double& y) {
  const double c = g_dimension_rotation[0], s = g_dimension_rotation[1];
  const double nx = x * c + y * s;
  const double ny = -x * s + y * c;
  x = nx;
  y = ny;
}

void rotate_point(Point3& point) { rotate_xy(point.x, point.y); }
void unrotate_point(Point3& point) { unrotate_xy(point.x, point.y); }

// The matrix does not follow the normal by itself; build_dimension_frame_matrix has to be called
// after this.
void set_dimension_normal(const Vector3& normal) { g_dimension_normal = normal; }

void build_dimension_frame_matrix(int to_world) {
  if (to_world)
    normal_frame_to_world_matrix(g_dimension_frame_matrix, g_dimension_normal);
  else
    world_to_normal_frame_matrix(g_dimension_frame_matrix, g_dimension_normal);
}

void transform_by_dimension_frame(Point3& point) { transform_point(point, point, g_dimension_frame_matrix, 1); }

void transform_definition_points(int to_world) {
  build_dimension_frame_matrix(to_world);
  for_each_frame_point(false, [](Point3& p) { transform_by_dimension_frame(p); });
}

void rotate_definition_points(double angle) {
  if (normalize_angle(angle) + kDimensionAngleTolerance < 2.0 * kDimensionAngleTolerance) return;
  // Uses its own cosine and sine, so the stored rotation that the unrotate functions read is left
  // alone.
  const double c = std::cos(angle), s = std::sin(angle);
  auto turn = [c, s](Point3& p) {
    const double x = p.x * c - p.y * s;
    const double y = p.x * s + p.y * c;
    p.x = x;
    p.y = y;
  };
  for_each_frame_point(true, turn);
  turn(g_dimension_frame_points.text_position);
}

double normalise_text_angle(double angle) {
  if (near_angle(angle, 0.0)) return 0.0;
  // Both quarter turns give the same angle, so vertical text reads one way whichever way the line
  // was drawn. The flipped flag is not touched here.
  if (near_angle(angle, kHalfPi) || near_angle(angle, -kHalfPi)) return -kHalfPi;
  const double w = normalize_angle(angle + kHalfPi);
  // Adding a quarter turn moves the readable half to 0..pi, so anything above needs a half turn.
  // For 120 degrees w is 210 and the result -60, flipped; for 350 w is 80 and the result -10, not
  // flipped.
  if (w > kPi) {
    const double result = w - kPi - kHalfPi;
    if (!near_angle(result, angle)) g_dimension_frame_flipped = 1;
    return result;
  }
  return w - kHalfPi;
}

void compute_dimension_frame_angle() {
  // normalise_text_angle only ever sets the flag, so a value from the previous dimension would
  // otherwise remain.
  g_dimension_frame_flipped = 0;
  DimensionFramePoints& d = g_dimension_frame_points;
  double angle = 0.0;
  switch (d.type) {
    case 0: angle = -(d.line_rotation + d.direction); break;
    // The negative angle lays the line from point 1 to point 2 along x. A line at 120 degrees
    // gives -120, which becomes 60 with the flag set; the line then runs at 180, along -x.
    case 1: angle = -angle_of(d.definition[0], d.definition[1]); break;
    case 2: {
      // The legs are the two of the lines' four directions that enclose the arc point, as the
      // angular generator takes them.
      Point3 vertex;
      // For parallel lines the break leaves the switch, so the frame angle becomes 0.
      if (!line_crossing(d.definition[0], d.definition[1], d.definition[2], d.definition[3], &vertex)) break;
      vertex.z = d.arc_point.z;
      double a1 = 0.0, a2 = 0.0;
      angle_pair_of_two_lines(d.arc_point, vertex, d.definition[0], d.definition[1], d.definition[2],
                              d.definition[3], &a1, &a2);
      angle = angular_frame_angle(vertex, a1, a2);
      break;
    }
    case 5: {
      const Point3& vertex = d.definition[2];
      angle = angular_frame_angle(vertex, angle_of(vertex, d.definition[0]), angle_of(vertex, d.definition[1]));
      break;
    }
    case 3:
    case 4: angle = -angle_of(d.definition[2], d.definition[3]); break;
    // A turn by -pi/2 takes (x, y) to (y, -x), so an ordinate measuring x has its measured
    // coordinate along the frame's y.
    case 6: angle = (d.flags & 0x40) ? -kHalfPi : 0.0; break;
    default: break;
  }
  d.frame_angle = normalise_text_angle(angle);
}

void rotate_points_into_frame() {
  // The rotation is stored even when the points need no turning, so unrotate_point stays valid for
  // what generators make afterwards.
  if (!set_rotation_angle(g_dimension_frame_points.frame_angle)) return;
  for_each_frame_point(true, [](Point3& p) { rotate_point(p); });
  rotate_point(g_dimension_frame_points.text_position);
}

void rotate_points_out_of_frame() {
  // The same zero-sine test as on the way in, so points that were not turned are not turned back.
  // The stored rotation remains, and a second call would turn the points again.
  if (g_dimension_rotation[1] == 0.0) return;
  for_each_frame_point(true, [](Point3& p) { unrotate_point(p); });
  unrotate_point(g_dimension_frame_points.text_position);
}

void reset_dimension_frame_state() {
  g_dimension_frame_points = DimensionFramePoints{};
  // Angle 0 restores cosine 1 and sine 0, with which rotating and unrotating leave points
  // unchanged.
  set_rotation_angle(0.0);
  g_dimension_normal = Vector3{0.0, 0.0, 1.0};
  g_dimension_frame_matrix = g_identity_matrix;
  g_dimension_frame_flipped = 0;
}

TR_REGISTER_STATE_RESET(reset_dimension_frame_state, kResetRankProgram)

}  // namespace tracery
