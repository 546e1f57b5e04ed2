#pragma once
// Stretching entities by their selected key points: each entity moves only those of its points
// whose key-point nodes are selected, by the drag offset, and is rebuilt from the moved points
// type by type (a line by its midpoint moves whole, by one end only that end; a circle by a
// quadrant changes its radius; an arc passes through its moved points; fit text changes its
// width factor with its length; an arc segment of a polyline keeps passing through its points).
// stretch_entity is the per-entity callback of transform_selection for this stretch.
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

// The drag offset: the dragged point minus the base point, world.
extern Point3 g_drag_edit_offset;
// World to the current entity's own frame, from its extrusion.
extern TransformMatrix g_stretch_plane;
// Elevation, flags and plane of the last polyline head, for its vertices.
extern double g_stretch_polyline_elevation;
extern uint16_t g_stretch_polyline_flags;
extern Vector3 g_stretch_polyline_extrusion;
// 1 when the last block reference moved, so that its attributes follow.
extern int g_stretch_block_moved;

// Stretches the current entity (whose id is given: its key-point records name it) in place.
// Returns -6, the drag code "nothing new".
int stretch_current_entity(ObjectId id);
// The callback of transform_selection: stretch_current_entity on the current entity.
void stretch_entity();
// When the entity has a key point with the bit, point becomes its position, plus the offset when
// flags has the bit. 1 when the entity has the point.
int stretch_world_key_point(ObjectId entity, uint32_t flags, uint32_t bit, Point3* point);
// The same into the entity's plane (to_plane: world to the plane); x and y are stored.
int stretch_planar_key_point(ObjectId entity, uint32_t flags, uint32_t bit, const TransformMatrix& to_plane,
                             Point3* planar);

// Moves by the offset every world-position item (type 11) of the current entity's extended data
// that the test accepts; the number moved.
int move_ext_data_points(bool (*accept)(const Point3& world), const Point3& offset);

// A spline-fit polyline (or smoothed mesh) stretched by the selected key points of its frame:
// the fit is taken away, the frame vertices are stretched and written back, and it is fitted
// again. 1 when the entity was one (and is done), 0 otherwise.
int stretch_fitted_polyline(ObjectId head);

void reset_key_point_stretch_state();

}  // namespace tracery
