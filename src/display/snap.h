#pragma once
// How a pointer position becomes an input point: a step constraint of a running drag-edit mode,
// a key point of the selected entities under the pointer, or the grid snap; then, relative to
// the last point, the orthogonal constraint. All of them work in the snap frame of the current
// viewport: the current coordinate system, moved to the snap base and turned by the snap angle.
// Points are in the normal frame.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Step constraint modes.
constexpr int16_t kStepNone = 1;
constexpr int16_t kStepLinear = 2;
constexpr int16_t kStepAngular = 3;
constexpr int16_t kStepRadial = 4;

// Result bits of a pick read here.
constexpr uint16_t kPickFirstModifier = 0x20;
constexpr uint16_t kPickKeyPoint = 0x80;

struct StepConstraint {
  int16_t mode;
  Point3 base;           // normal frame
  Vector3 direction;     // linear: unit direction
  double cosine, sine;   // linear: its rotation
  double step;           // linear and radial: the step length
  double step_angle;     // angular
};
extern StepConstraint g_step_constraint;

// Set while orthogonal mode is on.
extern int16_t g_ortho_mode;

// Finds a key point of the selected entities under a point (the selection module installs it):
// 1 with the key point, else 0.
using KeyPointFinder = int (*)(const Point3& at, Point3* key);
KeyPointFinder set_key_point_finder(KeyPointFinder finder);

// Rounds to a step (half away from zero); a step too small to change the value leaves it.
double round_to_step(double value, double step);

// Snaps x and y (normal frame; z, when given, else the elevation) in place to the snap grid; no
// change when snap is off or the view is in perspective.
void snap_point(double* x, double* y, const double* z);
// The point constrained to the snap axes through the base: 1, or 0 in perspective (the point is
// then copied unchanged).
int ortho_constrain_point(const Point3& base, const Point3& point, Point3& out);
// 1 with the point moved to the key point under it (and kPickKeyPoint set), else 0.
int snap_to_key_point(uint16_t* result_bits, Point3& point);

void clear_step_constraint();
// 0, or -1 when the points coincide (the mode is then left at none).
int set_linear_steps(const Point3& base, const Point3& through);
void set_angular_steps(const Point3& base, double step_angle);
void set_radial_steps(const Point3& base, double step);
// 1 when the constraint moved the point (only with a mode set and the first modifier held).
int apply_step_constraint(uint16_t result_bits, Point3& point);

void reset_snap_state();

}  // namespace tracery
