#pragma once
// The MIRROR command (71): reflects the selection about a line through two points of the current
// coordinate system's XY plane, in place or as mirrored copies. The per-entity reflection knows
// which fields of each entity type are world points, points and angles of the entity's own frame,
// and directions; text stays readable unless the mirror-text setting (g_mirror_text) asks for
// mirrored text.
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kMirrorMessageGroup = 226;

// The reflection in world coordinates, and twice the direction angle of the line it was last
// built for (-1 after a reset).
extern TransformMatrix g_mirror_matrix;
extern double g_mirror_last_angle;

// Builds g_mirror_matrix for the line through the two points (normal frame of the current
// coordinate system): 0; -3 when they coincide (the matrix is then the identity and the last
// angle -1); -6 when the doubled angle equals the last one (the matrix is unchanged).
int mirror_matrix(const Point3& first, Point3 second);
// Reflects the current entity in place by g_mirror_matrix (with its extended data); types
// without a rule are reported with their name and left as they are. Always -6 (nothing new for
// a drag).
int mirror_current_entity();
// The per-entity callback given to transform_selection.
void mirror_entity_and_ext_data();
// 1 when a text at the angle reads upside down (the angle in (pi/2, 3pi/2], by the nearly-equal
// tests at the two ends).
int is_upside_down_angle(double angle);

int mirror_command();
void install_mirror_command();

void reset_mirror_command_state();

}  // namespace tracery
