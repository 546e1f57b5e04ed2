#pragma once
// Small geometry routines the entity classes share: extents boxes, points between world
// coordinates and the plane of an entity's normal, the normal and lengths of an entity after a
// transform, swept angles, points on circles, the extents of a block, and appending a new
// entity to the space the core works in.
//
// The plane of a normal passes through the world origin with the normal as its z axis; its x
// and y axes are the arbitrary-axis rule's (Matrix3d::planeToWorld). Planar entities keep their
// points in that plane.
#include "model/objects/entity_impl.h"
#include "store/status.h"
#include "foundation/geometry_values.h"

namespace tracery {

class BlockRecordFacade;
class DbObjectFacade;
class TextSource;

// The empty box: every minimum 1e20, every maximum -1e20.
inline constexpr double kEmptyExtent = 1e20;
EntityExtents empty_extents();
int extents_are_empty(const EntityExtents& box);

void extents_add_point(const Point3d& point, EntityExtents* box);
void extents_add_box(double min_x, double min_y, double min_z, double max_x, double max_y, double max_z,
                     EntityExtents* box);
// The box of the eight transformed corners (an empty box stays empty).
void transform_extents(const Matrix3d& matrix, EntityExtents* box);
EntityExtents* copy_box(EntityExtents* out, const EntityExtents& box);

// In place, between the plane of the normal and world coordinates (exact inverses).
void plane_to_world_point(const Vector3d& normal, Point3d* point);
void world_to_plane_point(const Vector3d& normal, Point3d* point);

// The normal after the matrix, unit length; the untransformed normal when the transformed one
// has no length (a projection). The matrix is asserted to rotate, move and scale uniformly.
Vector3d* transformed_normal(Vector3d* out, const Matrix3d& matrix, const Vector3d& normal);
// A block placement (scales along the block's axes, rotation about the normal) carried through
// a matrix that is uniformly scaled and orthogonal: the normal, scales and rotation it takes.
// A mirroring matrix keeps the X axis's sign by turning the rotation half a turn.
// A rotation smaller than this is none.
inline constexpr double kPlacementRotationTolerance = 1e-12;
struct BlockPlacement {
  Vector3d normal;
  Scale3d scale;
  double rotation = 0.0;
};
BlockPlacement carry_block_placement(const BlockPlacement& placement, const Matrix3d& matrix);
// The value times the matrix's uniform scale factor (same assertion).
double matrix_scale_factor(const Matrix3d& matrix, double value);

// Tolerance of classify_sweep_angle.
inline constexpr double kSweepAngleTolerance = 1e-10;
// 0 for an angle of (about) 0 or a full turn, 1 inside (0, 2pi), -1 otherwise; the angle is
// not normalised first.
int classify_sweep_angle(double angle);

// The point at the angle on the circle around the centre in the plane of the normal.
Point3d* point_on_circle(Point3d* out, const Point3d& centre, const Vector3d& normal, double radius, double angle);

// 1 when the core's name check accepts the text.
int is_valid_name_object(const TextSource* name);

// The extents of every entity of the block record (open): the first failing status of reading
// an entity or its extents ends the walk and is returned. An empty block answers 0 and leaves
// the box as it was.
Status block_extents(BlockRecordFacade* block, EntityExtents* out);

// Appends a new entity to the sheet-space block record when the core works in sheet space, else
// to model space, of the current database; the entity and the record are closed. Each failing
// step is an assertion; the status of closing the record (or the first failure that ended it).
// out_id (may be null) receives the entity's new id.
Status append_entity_to_current_space(DbObjectFacade* entity, ObjectId* out_id = nullptr);

}  // namespace tracery
