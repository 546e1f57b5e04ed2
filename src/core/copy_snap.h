#pragma once
// Copy-offset snapping of the point input: after a first copy is placed in an editing mode that
// makes several copies, the points, angles and factors given for the following copies snap to
// whole multiples of the first copy's offset, angle or factor, so that copies fall on a regular
// spacing. Each kind is set from the first copy and reset when the mode ends or a new base
// point is taken.
#include "foundation/vector3.h"

namespace tracery {

// Clears every kind of snap.
void reset_copy_snap();
// The offset from base to point (any frame, used in the same frame when applied).
void set_copy_offset_snap(const Point3& base, const Point3& point);
void set_copy_angle_snap(const Point3& base, double angle);
void set_copy_scale_snap(const Point3& base, double factor);
// Each applies its snap when one is set: 1 when the value was snapped. A point becomes
// base + n * offset, n the whole number nearest its projection on the offset (at least 1); an
// angle the nearest non-zero multiple of the first; a factor the nearest multiple of the first,
// at least the first.
int snap_point_to_copy_offset(Point3* point);
int snap_angle_to_copy(double* angle);
int snap_factor_to_copy(double* factor);

void reset_copy_snap_state();

}  // namespace tracery
