/*
 * Supplies the bounding box, plane and placement arithmetic that entities share, and appends new
 * entities to the current space. Boxes begin as empty_extents and grow by points or by other
 * boxes, so no first-element case is needed when adding. Block extents and transformed boxes are
 * built from these same steps.
 */
#include "entities/entity_geometry.h"

#include <cmath>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/values/core_record_services.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_list.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"

namespace tracery {


// The minimum starts above the maximum on each axis, so the first point added replaces both.
EntityExtents empty_extents() {
  return EntityExtents{{kEmptyExtent, kEmptyExtent, kEmptyExtent}, {-kEmptyExtent, -kEmptyExtent, -kEmptyExtent}};
}

// One inverted axis is enough to make the box empty. A box around a single point has equal limits
// and is not empty.
int extents_are_empty(const EntityExtents& box) {
  return box.min[0] > box.max[0] || box.min[1] > box.max[1] || box.min[2] > box.max[2];
}

// A NaN coordinate fails both comparisons and leaves that axis unchanged.
void extents_add_point(const Point3d& point, EntityExtents* box) {
  const double p[3] = {point.x, point.y, point.z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] < box->min[i]) box->min[i] = p[i];
    if (p[i] > box->max[i]) box->max[i] = p[i];
  }
}

// Adding an empty box changes nothing, because its inverted limits never pass the comparisons.
void extents_add_box(double min_x, double min_y, double min_z, double max_x, double max_y, double max_z,
                     EntityExtents* box) {
  const double lo[3] = {min_x, min_y, min_z};
  const double hi[3] = {max_x, max_y, max_z};
  for (int i = 0; i < 3; ++i) {
    if (lo[i] < box->min[i]) box->min[i] = lo[i];
    if (hi[i] > box->max[i]) box->max[i] = hi[i];
  }
}

void transform_extents(const Matrix3d& matrix, EntityExtents* box) {
  // An empty box has no real corners; transforming its placeholder limits could turn it into a
  // huge box that looks filled.
  if (extents_are_empty(*box)) return;
  const EntityExtents old = *box;
  *box = empty_extents();
  // The bits of corner choose the maximum or minimum per axis: 5 is binary 101 and takes maximum
  // x, minimum y and maximum z. All eight are needed, since a rotation can make any of them the
  // outermost. A unit square turned by 45 degrees gets a box about 1.414 wide.
  for (int corner = 0; corner < 8; ++corner) {
    Point3d p((corner & 1) ? old.max[0] : old.min[0], (corner & 2) ? old.max[1] : old.min[1],
              (corner & 4) ? old.max[2] : old.min[2]);
    p.transformBy(matrix);
    extents_add_point(p, box);
  }
}

EntityExtents* copy_box(EntityExtents* out, const EntityExtents& box) {
  *out = box;
  return out;
}

void plane_to_world_point(const Vector3d& normal, Point3d* point) { point->transformBy(Matrix3d::planeToWorld(normal)); }

void world_to_plane_point(const Vector3d& normal, Point3d* point) { point->transformBy(Matrix3d::worldToPlane(normal)); }

// Gives a unit vector, or the given normal unchanged when the transformed one has no length and so
// no direction.
Vector3d* transformed_normal(Vector3d* out, const Matrix3d& matrix, const Vector3d& normal) {
  TR_ASSERT(matrix.isUniformlyScaledOrthogonal());
  Vector3d moved = normal;
  moved.transformBy(matrix);
  *out = moved.isZeroLength() ? normal : moved.normal();
  return out;
}

// With a scale factor of -2 a length of 3 becomes 6.
double matrix_scale_factor(const Matrix3d& matrix, double value) {
  TR_ASSERT(matrix.isUniformlyScaledOrthogonal());
  // The length of a column: a mirroring matrix scales lengths by the same positive amount.
  return value * std::fabs(matrix.scaleFactor());
}

// Returns 0 for an angle within tolerance of zero or a full turn, 1 for one strictly between, and
// -1 otherwise. So kPi gives 1 and -kPi gives -1. The tolerance test comes first, so a tiny
// negative angle counts as 0.
int classify_sweep_angle(double angle) {
  if (std::fabs(angle) < kSweepAngleTolerance || std::fabs(angle - kTwoPi) < kSweepAngleTolerance) return 0;
  return angle > 0.0 && angle < kTwoPi ? 1 : -1;
}

Point3d* point_on_circle(Point3d* out, const Point3d& centre, const Vector3d& normal, double radius, double angle) {
  // The offset is built around the origin of the circle's plane and turned into world directions
  // before the centre is added, so centre must already be in world coordinates.
  Point3d offset(radius * std::cos(angle), radius * std::sin(angle), 0.0);
  plane_to_world_point(normal, &offset);
  *out = Point3d(centre.x + offset.x, centre.y + offset.y, centre.z + offset.z);
  return out;
}

int is_valid_name_object(const TextSource* name) {
  if (!name) return 0;
  const char* text = name->text();
  return text && check_name_characters(text, 0) ? 1 : 0;
}

// Joins the boxes of the block's entities, skipping markers. A block without entities leaves out
// untouched and still returns StatusOk, and a failure part way leaves the boxes joined so far in
// out.
Status block_extents(BlockRecordFacade* block, EntityExtents* out) {
  BlockRecordImpl* impl = block ? block->impl() : nullptr;
  if (!impl) return StatusNullObject;
  // A list that has not taken its place in the database yet holds no entity of it.
  if (!impl->entityList()->inDatabase()) return StatusOk;
  ObjectIterator iterator;
  iterator.start(impl->entityList(), 0);
  bool first = true;
  for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) {
    DbObjectFacade* object = nullptr;
    Status status = open_object(&object, id, 0, 0);
    if (status != StatusOk) return status;
    auto* entity = dynamic_cast<EntityFacade*>(object);
    if (!entity || is_marker_entity(object)) {
      object->close();
      continue;
    }
    EntityExtents box = empty_extents();
    status = entity->geometricExtents(&box);
    // Closed before the status is tested, so a failed extents call does not leave the entity open.
    object->close();
    if (status != StatusOk) return status;
    if (first) {
      *out = box;
      first = false;
    } else {
      extents_add_box(box.min[0], box.min[1], box.min[2], box.max[0], box.max[1], box.max[2], out);
    }
  }
  return StatusOk;
}

Status append_entity_to_current_space(DbObjectFacade* entity, ObjectId* out_id) {
  DatabaseFacade* database = g_current_database;
  TR_ASSERT(database && entity);
  if (!database || !entity) return StatusNoDatabase;
  DbObjectFacade* table = nullptr;
  Status status = database->blockTable(&table, 0);
  TR_ASSERT(status == StatusOk);
  if (status != StatusOk) return status;
  ObjectId space;
  status = static_cast<TableFacade*>(table)->getIdByName(core_in_sheet_space() ? kSheetSpaceBlockName
                                                                                : kModelSpaceBlockName,
                                                          &space, 0);
  TR_ASSERT(status == StatusOk);
  DbObjectFacade* record = nullptr;
  if (status == StatusOk) status = open_object(&record, space, 1, 0);
  TR_ASSERT(status == StatusOk);
  // The table is closed before the lookup status is acted on, so a failed search does not leave it
  // open.
  const Status closed_table = table->close();
  TR_ASSERT(closed_table == StatusOk);
  if (status != StatusOk) return status;
  ObjectId id;
  status = static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity);
  TR_ASSERT(status == StatusOk);
  if (out_id) *out_id = status == StatusOk ? id : kNullId;
  // The entity is closed only once the block has taken it. After a failed append it stays open and
  // out_id receives the null id.
  if (status == StatusOk) {
    const Status closed = entity->close();
    TR_ASSERT(closed == StatusOk);
  }
  return record->close();
}

// Carries the three scaled axes through the matrix and reads the new scale, normal and rotation
// back from the results. The lengths lose their signs, so these are noted first and put back at
// the end.
BlockPlacement carry_block_placement(const BlockPlacement& placement, const Matrix3d& matrix) {
  const Scale3d& scale = placement.scale;
  const bool x_negative = scale.sx < 0.0, y_negative = scale.sy < 0.0, z_negative = scale.sz < 0.0;
  Point3d o(0.0, 0.0, 0.0);
  Point3d x(scale.sx, 0.0, 0.0), y(0.0, scale.sy, 0.0), z(0.0, 0.0, scale.sz);
  // Only the X axis is rotated, because the rotation is read back from it alone; Y and Z serve
  // just for their lengths.
  if (std::fabs(placement.rotation) > kPlacementRotationTolerance) {
    const double c = std::cos(placement.rotation), s = std::sin(placement.rotation);
    x = Point3d(scale.sx * c, scale.sx * s, 0.0);
  }
  // The axes at the plane's origin, carried as offsets from the transformed origin.
  plane_to_world_point(placement.normal, &x);
  plane_to_world_point(placement.normal, &y);
  plane_to_world_point(placement.normal, &z);
  o.transformBy(matrix);
  x.transformBy(matrix);
  y.transformBy(matrix);
  z.transformBy(matrix);
  Vector3d dx;
  x.minusPoint(dx, o);
  BlockPlacement next;
  next.scale.sx = dx.length();
  next.scale.sy = y.distanceTo(o) * (y_negative ? -1.0 : 1.0);
  next.scale.sz = z.distanceTo(o) * (z_negative ? -1.0 : 1.0);
  Vector3d moved;
  next.normal = *transformed_normal(&moved, matrix, placement.normal);
  // The new X axis in the plane of the new normal.
  Point3d tip(dx.x, dx.y, dx.z);
  world_to_plane_point(next.normal, &tip);
  double angle = normalize_angle(std::atan2(tip.y, tip.x));
  // A negative X scale points the carried axis the opposite way, so half a turn is added and the
  // sign restored. With sx -2, rotation 0 and an identity matrix the angle is first kPi, then a
  // full turn, and sx is -2 again. A mirroring matrix reverses the choice, so two reversals
  // cancel.
  if (x_negative != (matrix.scaleFactor() < 0.0)) {
    angle = normalize_angle(angle + kPi);
    next.scale.sx = -next.scale.sx;
  }
  next.rotation = angle;
  return next;
}

}  // namespace tracery
