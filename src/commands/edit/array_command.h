#pragma once
// The ARRAY command (39): copies of the selection on a grid of rows and columns, turned with the
// snap rotation and the coordinate system, or around a centre, turned with their place or only
// moved there. Each copy step opens a transformation context and copies the selection through
// transform_selection with the context's per-entity transform.
#include <cstdint>

namespace tracery {

inline constexpr int kArrayMessageGroup = 25;

// The kind of the last array: 0 rectangular, 1 polar. It gives the default answer of the first
// question and is kept for undo.
extern int16_t g_last_array_type;

// Tolerance of a full turn, and the addend of the count formulas: small enough that no item is
// placed beyond the fill angle, large enough to absorb the error of the division.
inline constexpr double kArrayTurnTolerance = 1e-9;
inline constexpr double kArrayCountAddend = 1e-9;

// A signed angle reduced to (-2*pi, 2*pi]: zero stays zero, a whole non-zero turn is 2*pi, the
// sign is kept.
double signed_turn_angle(double angle);

// The polar copy plan of the count and angle answers: the angle between items and the number of
// copies (items less the source). count < 0 asks for a fill of -count degrees (count 0 is taken as
// -360, below -360 as -360). Copies may come out below 1 (the command then refuses).
struct PolarPlan {
  double between = 0.0;
  int copies = 0;
};
// Angle between items given first (keyword 2).
PolarPlan polar_plan_by_angle(int count, double between);
// Count and fill given (keyword 3, count > 0, fill not 0).
PolarPlan polar_plan_by_count_and_fill(int count, double fill);
// Fill and angle between given, count not given (keyword 3).
PolarPlan polar_plan_by_fill_and_angle(double fill, double between);

int array_command();
void install_array_command();

void reset_array_command_state();

}  // namespace tracery
