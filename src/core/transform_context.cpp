#include "core/transform_context.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/entity_type_table.h"
#include "foundation/geometry_values.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "store/typed_values.h"
#include "platform/state_reset.h"
#include "model/objects/extended_data.h"
#include "model/objects/persistent_object.h"

namespace tracery {

TransformContext* g_transform_context = nullptr;

namespace {

// A scale whose square is at or below this counts as 1.
constexpr double kScaleTolerance = 1e-20;
constexpr double kNormalTolerance = 1e-12;

// Extended-data item types (group code - 1000).
constexpr int kExtWorldPosition = 11;
constexpr int kExtWorldDisplacement = 12;
constexpr int kExtWorldDirection = 13;
constexpr int kExtDistance = 41;
constexpr int kExtScaleFactor = 42;

Vector3 unit_or_zero(const Vector3& v) {
  const double length = vec_length(v);
  if (length <= kNormalTolerance) return v;
  Vector3 out;
  vec_scale(out, 1.0 / length, v);
  return out;
}

// The rotation part of the motion applied to a vector.
Vector3 turn(const Vector3& v) {
  Point3 out;
  transform_point(out, Point3{v.x, v.y, v.z}, g_transform_context->matrix, 0);
  return Vector3{out.x, out.y, out.z};
}

Point3 map_world(const Point3& p) {
  Point3 out;
  transform_point(out, p, g_transform_context->whole_matrix, 1);
  return out;
}

void compute_whole_matrix(TransformContext* c) {
  double s = c->scale;
  if (s * s <= kScaleTolerance) s = 1.0;
  TransformMatrix& w = c->whole_matrix;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) w.m[r][k] = c->matrix.m[r][k] * s;
    const double o = r == 0 ? c->origin.x : r == 1 ? c->origin.y : c->origin.z;
    // origin + s * (R p + t - origin)
    w.m[r][3] = o + s * (c->matrix.m[r][3] - o);
  }
  matrix_flags(w);
}

// The frame values of an entity whose extrusion is the normal: the new normal, the matrices
// between the frames and the in-plane rotation.
void compute_frame_values(const Vector3& normal) {
  TransformContext* c = g_transform_context;
  c->old_normal = normal;
  c->new_normal = unit_or_zero(turn(normal));
  if (vec_length(c->new_normal) <= kNormalTolerance) c->new_normal = normal;
  normal_frame_to_world_matrix(c->old_frame_to_world, normal);
  world_to_normal_frame_matrix(c->world_to_new_frame, c->new_normal);
  Vector3 x_axis;
  arbitrary_axis(x_axis, normal);
  const Vector3 turned = turn(x_axis);
  Point3 in_frame;
  transform_point(in_frame, Point3{turned.x, turned.y, turned.z}, c->world_to_new_frame, 0);
  c->rotation = std::atan2(in_frame.y, in_frame.x);
  if (!std::isfinite(c->rotation)) c->rotation = 0.0;
  c->cos_rotation = std::cos(c->rotation);
  c->sin_rotation = std::sin(c->rotation);
}

// A point of the entity's frame (x, y and the height z) through the whole mapping into the
// new frame.
Point3 map_frame(const Point3& q) {
  const TransformContext* c = g_transform_context;
  Point3 world;
  transform_point(world, q, c->old_frame_to_world, 1);
  const Point3 moved = map_world(world);
  Point3 out;
  transform_point(out, moved, c->world_to_new_frame, 1);
  return out;
}

double normalise(double angle) { return std::isfinite(angle) ? normalize_angle(angle) : angle; }

void transform_world_fields(EntityRecord& e, int type) {
  const TransformContext* c = g_transform_context;
  for (const EntityItem* item = entity_type_items(type); item && item->op != kOpEnd; ++item) {
    switch (item->op) {
      case kOpDistance:
      case kOpScale: entity_double_field(e, item->field) *= c->scale; break;
      case kOpCompanion:
      case kOpCompanion2: entity_companion_value(e, item->field) *= c->scale; break;
      case kOpAngle:
      case kOpAngle2:
        // A 3D vertex's angle is its fitted tangent, which has no meaning in the world frame.
        TR_ASSERT(!(type == kCoreVertex && (e.vertex_flags & 2)));
        break;
      case kOpDirection: entity_direction_field(e, item->field) = turn(entity_direction_field(e, item->field)); break;
      case kOpPoint3d: {
        Point3& p = entity_point_field(e, item->field);
        p = map_world(p);
        break;
      }
      case kOpPoint2d:
      case kOpAngle3: TR_ASSERT(item->op != kOpPoint2d && item->op != kOpAngle3); break;
      default: break;
    }
  }
  e.thickness *= c->scale;
}

void transform_frame_fields(EntityRecord& e, int type) {
  const bool vertex = type == kCoreVertex;
  if (!vertex && type != kCoreSequenceEnd) compute_frame_values(e.extrusion);
  const TransformContext* c = g_transform_context;
  const bool same_normal = std::fabs(c->new_normal.x - c->old_normal.x) < kNormalTolerance &&
                           std::fabs(c->new_normal.y - c->old_normal.y) < kNormalTolerance &&
                           std::fabs(c->new_normal.z - c->old_normal.z) < kNormalTolerance;
  for (const EntityItem* item = entity_type_items(type); item && item->op != kOpEnd; ++item) {
    switch (item->op) {
      case kOpPoint2d: {
        Point3& p = entity_point_field(e, item->field);
        const Point3 moved = map_frame(Point3{p.x, p.y, e.elevation});
        p.x = moved.x;
        p.y = moved.y;
        break;
      }
      case kOpDistance:
      case kOpScale: entity_double_field(e, item->field) *= c->scale; break;
      case kOpCompanion:
      case kOpCompanion2: entity_companion_value(e, item->field) *= c->scale; break;
      case kOpAngle:
      case kOpAngle2: {
        // The obliquing angle is measured from the text's own upright: a turn leaves it.
        if (item->field == kFieldObliqueAngle) break;
        double& angle = entity_double_field(e, item->field);
        if (vertex && !(e.vertex_flags & 2)) break;
        angle = normalise(angle + c->rotation);
        break;
      }
      case kOpAngle3: {
        double& angle = entity_double_field(e, item->field);
        if (!same_normal) angle = normalise(angle - c->rotation);
        break;
      }
      case kOpPoint3d: {
        Point3& p = entity_point_field(e, item->field);
        if (vertex) {
          const Point3 moved = map_frame(Point3{p.x, p.y, e.elevation});
          p.x = moved.x;
          p.y = moved.y;
        } else {
          p = map_world(p);
        }
        break;
      }
      default: break;
    }
  }
  // The elevation is the height of the plane: the image of any point of it.
  e.elevation = map_frame(Point3{0.0, 0.0, e.elevation}).z;
  e.thickness *= c->scale;
  e.extrusion = c->new_normal;
}

// The extended data's items by type; a list that cannot be read is left as it was.
void transform_extended_data(EntityRecord& e) {
  auto* list = dynamic_cast<ExtendedDataList*>(e.extended_data);
  if (!list || list->empty()) return;
  TypedValue* chain = nullptr;
  if (list->allItems(&chain) != StatusOk || !chain) return;
  const TransformContext* c = g_transform_context;
  for (TypedValue* item = chain; item; item = item->next) {
    const int type = item->code - 1000;
    double* v = item->value.point;
    switch (type) {
      case kExtWorldPosition: {
        const Point3 p = map_world(Point3{v[0], v[1], v[2]});
        v[0] = p.x, v[1] = p.y, v[2] = p.z;
        break;
      }
      case kExtWorldDisplacement:
      case kExtWorldDirection: {
        const double s = type == kExtWorldDisplacement ? c->scale : 1.0;
        const Vector3 d = turn(Vector3{v[0] * s, v[1] * s, v[2] * s});
        v[0] = d.x, v[1] = d.y, v[2] = d.z;
        break;
      }
      case kExtDistance:
      case kExtScaleFactor: item->value.real *= c->scale; break;
      default: break;
    }
  }
  const Status set = list->setItems(chain, list->database(), nullptr);
  if (set != StatusOk) report_formatted("extended data not transformed: %s", status_text(set));
  app_list_free(chain);
}

// The header's default widths (the first two companion fields); the third is the vertex's own
// start width, which its end width falls back to, and stays with the vertex.
constexpr int kHeaderCompanions = 2;

void save_companions(int copy) {
  for (int i = 0; i < kHeaderCompanions; ++i)
    g_transform_context->companions[copy][i] = entity_companion_field(g_current_entity, i);
}

void restore_companions(int copy) {
  for (int i = 0; i < kHeaderCompanions; ++i)
    entity_companion_field(g_current_entity, i) = g_transform_context->companions[copy][i];
}

}  // namespace

void begin_transform(const Point3* base_point, const Point3& origin, const double* scale, const AxisPair* axes) {
  if (g_transform_context) fatal_error("a transformation context is open already");
  void* memory = std::malloc(sizeof(TransformContext));
  if (!memory) fatal_error("no memory for a transformation context");
  g_transform_context = new (memory) TransformContext();
  TransformContext* c = g_transform_context;
  save_companions(0);
  save_companions(1);
  matrix_from_origin_axes(c->matrix, &origin, axes);
  c->scale = scale ? *scale : 1.0;
  c->base_point = base_point ? *base_point : Point3{0.0, 0.0, 0.0};
  c->origin = origin;
  const double b[3] = {c->base_point.x, c->base_point.y, c->base_point.z};
  for (int r = 0; r < 3; ++r)
    c->matrix.m[r][3] -= c->matrix.m[r][0] * b[0] + c->matrix.m[r][1] * b[1] + c->matrix.m[r][2] * b[2];
  matrix_flags(c->matrix);
  compute_whole_matrix(c);
  compute_frame_values(Vector3{0.0, 0.0, 1.0});
}

int begin_transform_from_matrix(const TransformMatrix& m) {
  TransformMatrix copy = m;
  copy.flags = static_cast<uint16_t>(copy.flags & ~(kMatrixClassified | kMatrixNotSimilar));
  double determinant = 0.0;
  matrix_flags(copy);
  const int flags = matrix_classify(copy, &determinant);
  if ((flags & kMatrixNotSimilar) || !(determinant > 0.0)) return 0;
  const double scale = std::cbrt(determinant);
  AxisPair axes;
  axes.x_axis = unit_or_zero(Vector3{m.m[0][0], m.m[1][0], m.m[2][0]});
  axes.y_axis = unit_or_zero(Vector3{m.m[0][1], m.m[1][1], m.m[2][1]});
  const Point3 origin{m.m[0][3], m.m[1][3], m.m[2][3]};
  begin_transform(nullptr, origin, &scale, &axes);
  return 1;
}

int transform_context_open() { return g_transform_context ? 1 : 0; }

int transform_current_entity() {
  if (!g_transform_context) {
    TR_ASSERT(g_transform_context);
    return -1;
  }
  EntityRecord& e = g_current_entity;
  const int type = e.type;
  if (type < 1) {
    TR_ASSERT(type >= 1);
    return -1;
  }
  const bool follows = e.follow_flag != 0;
  if (follows) save_companions(1);
  if (type == kCoreObjectOnly) {
    // Entities kept only in the object model are transformed by their object, in world
    // coordinates (whole_matrix).
    auto* entity = dynamic_cast<EntityFacade*>(e.object);
    if (!entity) {
      report_formatted("entity type %d is not transformed here", type);
      return -1;
    }
    // An entity read to be copied is transformed as its detached copy, which the append then
    // adds: the entity itself stays where it is.
    const PersistentObject* impl = persistent_impl_of(entity);
    ObjectId own;
    entity->objectId(&own);
    if (impl && !impl->isWriteEnabled() && !g_current_entity_id.isNull() && own == g_current_entity_id) {
      detach_current_entity();
      entity = dynamic_cast<EntityFacade*>(g_current_entity.object);
      if (!entity) return -1;
    }
    Matrix3d m;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) m.entry[r][k] = g_transform_context->whole_matrix.m[r][k];
    m.entry[3][0] = m.entry[3][1] = m.entry[3][2] = 0.0;
    m.entry[3][3] = 1.0;
    return entity->transformBy(m) == StatusOk ? 0 : -1;
  }
  const bool world = type == kCoreLine || type == kCoreOldLine || type == kCoreFace3d || type == kCoreViewport ||
                     (type == kCoreVertex && e.vertex_flags >= 0x20);
  if (world) transform_world_fields(e, type);
  else transform_frame_fields(e, type);
  if (follows) save_companions(0);
  else if (type == kCoreVertex || type == kCoreSequenceEnd) restore_companions(0);
  transform_extended_data(e);
  return 0;
}

void transform_copied_point(const Point3& source, Point3& destination) {
  TR_ASSERT(g_transform_context);
  destination = g_transform_context ? map_world(source) : source;
}

void transform_context_set_frame(const Vector3& normal) { compute_frame_values(normal); }
Point3 transform_context_map_frame(const Point3& point) { return map_frame(point); }

void invert_transform() {
  TransformContext* c = g_transform_context;
  if (!c) return;
  // The inverse of p -> W p is p -> W^-1 p: the motion inverted, the scale 1 / scale about the
  // old origin, which becomes the base.
  TransformMatrix inverse;
  matrix_invert(inverse, c->matrix);
  const Point3 base = c->origin;
  const Point3 origin = c->base_point;
  c->matrix = inverse;
  c->base_point = base;
  c->origin = origin;
  if (c->scale * c->scale > kScaleTolerance) c->scale = 1.0 / c->scale;
  // The inverted motion maps the old origin to the old base point: matrix(base) = origin.
  compute_whole_matrix(c);
  compute_frame_values(Vector3{0.0, 0.0, 1.0});
}

const TransformMatrix& compose_transform_context() {
  static TransformMatrix composed;
  if (g_transform_context) composed = g_transform_context->whole_matrix;
  else matrix_identity(composed);
  return composed;
}

void transform_context_store_points() {
  if (g_transform_context) restore_companions(1);
}

double transform_context_rotation() { return g_transform_context ? g_transform_context->rotation : 0.0; }

void copy_transform_matrix(TransformMatrix& out) {
  TR_ASSERT(g_transform_context);
  if (g_transform_context) out = g_transform_context->matrix;
  else matrix_identity(out);
}

void end_transform() {
  if (!g_transform_context) return;
  g_transform_context->~TransformContext();
  std::free(g_transform_context);
  g_transform_context = nullptr;
}

void reset_transform_context_state() { end_transform(); }
TR_REGISTER_STATE_RESET(reset_transform_context_state, kResetRankProgram)

}  // namespace tracery
