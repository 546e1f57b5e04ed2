#pragma once
// The transformation context: one rigid motion (an origin and two axes), a base point and a
// uniform scale, through which move, copy, rotate and scale transform the current entity. A
// world point p maps to origin + scale * R * (p - base), R being the rotation that carries the
// world axes onto the axis pair. Only one context is open at a time.
//
// transform_current_entity walks the item list of the entity's type and treats each field by
// its kind: world points and directions of the world-coordinate types (lines, 3D faces,
// viewports, 3D vertices), points, angles and heights in the entity's own frame for the others
// (whose extrusion is recomputed), distances and widths times the scale, and the entity's
// extended data by item type (1011 world positions mapped, 1012 displacements scaled and turned,
// 1013 directions turned, 1041 distances and 1042 scale factors scaled). The vertices of a
// polyline take the frame of their header, so they must follow it (database order).
#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/vector3.h"

namespace tracery {

struct TransformContext {
  // The three companion values of the entity (the header values a vertex's widths fall back
  // to): [0] as transformed for the vertices, [1] as the header had them.
  double companions[2][3] = {};
  double scale = 1.0;
  // The rigid motion, its translation adjusted so that it maps the base point to the origin.
  TransformMatrix matrix{};
  Point3 base_point{};
  Point3 origin{};
  // Frame values of the current header: the in-plane rotation, its cosine and sine, the
  // matrices from the old frame to world and from world to the new frame, the new normal.
  double rotation = 0.0;
  double cos_rotation = 1.0;
  double sin_rotation = 0.0;
  TransformMatrix old_frame_to_world{};
  TransformMatrix world_to_new_frame{};
  Vector3 old_normal{0.0, 0.0, 1.0};
  Vector3 new_normal{0.0, 0.0, 1.0};
  // The whole point mapping as one matrix (for entities the object model transforms).
  TransformMatrix whole_matrix{};
};

extern TransformContext* g_transform_context;

// Opens the context: base point (null: the origin), the origin the base point goes to, the
// scale (null: 1.0), the axes (null: the world axes). A context already open is fatal.
void begin_transform(const Point3* base_point, const Point3& origin, const double* scale, const AxisPair* axes);
// Opens a context from a matrix that rotates, moves and scales uniformly: 1, or 0 (nothing
// opened) for a skewed, non-uniform or mirroring matrix.
int begin_transform_from_matrix(const TransformMatrix& m);
// Transforms the current entity by the open context. 0, or -1 without a context or for a type
// it cannot transform (reported).
int transform_current_entity();
// The point mapping of a world point.
void transform_copied_point(const Point3& source, Point3& destination);
// The frame steps of transform_current_entity, for transforms of an entity's stored fields
// that must give the same values: takes the frame of a planar entity with the normal (the
// context's new_normal and rotation then refer to it), and maps a point of that frame (x, y and
// the height z) into the new frame. A context must be open.
void transform_context_set_frame(const Vector3& normal);
Point3 transform_context_map_frame(const Point3& point);
// Replaces the motion by its inverse (the scale is inverted too).
void invert_transform();
// The point mapping as one matrix (the motion followed by the scale about the base point's
// image).
const TransformMatrix& compose_transform_context();
// Puts the header's original companion values back into the current entity.
void transform_context_store_points();
double transform_context_rotation();
void copy_transform_matrix(TransformMatrix& out);
void end_transform();
int transform_context_open();

void reset_transform_context_state();

}  // namespace tracery
