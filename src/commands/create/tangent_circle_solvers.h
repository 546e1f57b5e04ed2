#pragma once
// The work record of the circle command and the solvers that turn its filed picks into a centre
// and a radius: circles through points and touching lines, circles and arcs (three picks, with
// at most one line on which the centre lies), the two-pick diameter circles, and the
// tangent-tangent-radius candidates, each choosing among several solutions the circle whose
// touching points lie nearest to where the user picked.
//
// Points are circles of radius 0 and lines implicit lines a x + b y + c = 0; every tangency is an
// equation in (x, y, r), and three of them are reduced to one quadratic in one unknown.
#include <cstdint>

#include "foundation/plane_geometry.h"
#include "foundation/vector3.h"
#include "selection/point_input_records.h"

namespace tracery {

// Tolerances: equal z, concentric centres and vanishing coefficients (absolute); the tangent
// radius test and the free unknown of the reduced system (relative).
inline constexpr double kCircleAbsoluteTolerance = 1e-10;
inline constexpr double kCircleRelativeTolerance = 1e-9;

// One accepted pick: the snap record as it stood after the pick, and a definite point.
struct CirclePick {
  ObjectSnapRecord snap;
  Point3 point{};
};

struct PickedCircle {
  Point3 centre{};
  double radius = 0.0;
  double start_angle = 0.0;
  double end_angle = 0.0;
};

struct CircleWork {
  Point3 centre{};
  double z = 0.0;
  int32_t z_state = 0;  // 0 no z chosen, 1 taken from a picked object, 2 fixed
  double radius = 0.0;
  int point_count = 0;
  int tangent_line_count = 0;
  int tangent_circle_count = 0;
  int perpendicular_line_count = 0;
  CirclePick points[3];
  CirclePick tangent_lines[3];
  CirclePick tangent_circles[3];
  CirclePick perpendicular_lines[1];
  Point3 work_line[2];
  PickedCircle work_circle;
  Point3 candidates[8];
  int candidate_count = 0;
  Point3 contact{};
};
extern CircleWork g_circle_work;

// Solver results.
constexpr int kCircleSolved = 0;
constexpr int kCircleNone = 1;       // no circle: the command says so
constexpr int kCircleReported = 2;   // already reported or cancelled

// The picked line's ends (normal frame) into work_line, with the z state updated.
void load_picked_line(const CirclePick& pick);
// The picked circle or arc into work_circle, with the z state updated; the current entity's type
// word becomes the picked entity's.
void load_picked_circle(const CirclePick& pick);
// 1 when the pick is a line whose ends lie at one z.
int line_pick_is_flat(const CirclePick& pick);

// The three-pick circle: the solver of the dispatch tables (with one perpendicular line table A,
// else table B); the centre and radius go into g_circle_work. kCircleSolved or kCircleNone.
int solve_three_pick_circle();
// The two-pick (diameter) circle from the filed picks into g_entity_centre and g_entity_radius:
// kCircleSolved, kCircleNone, or kCircleReported (two lines: message 12:13 printed).
int solve_two_pick_circle();
// The tangent-tangent-radius circle of radius g_circle_work.radius touching the two filed
// objects, into g_entity_centre and g_entity_radius. kCircleSolved or kCircleNone.
int solve_tangent_tangent_radius();

// The steps the solvers share, also called on their own.
// The index of the candidate (centre, radius) whose contact points with the scored picks lie
// nearest to their pick points; -1 when none; with no pick scored, the last candidate.
int choose_nearest_candidate(int count, const Point3* centres, const double* radii, int scored_count,
                             const CirclePick* const* scored);
// One quadric x^2 + y^2 - r^2 + q[0] x + q[1] y + q[2] r + q[3] = 0 and two linear equations
// (coefficients of x, y, r and the constant): the real solutions (x, y, r), at most two; the count.
int solve_quadric_with_two_planes(const double quadric[4], const double rows[2][4], double solutions[2][3]);

void reset_tangent_circle_solvers_state();

}  // namespace tracery
