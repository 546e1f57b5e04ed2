#pragma once
// Helpers for add-on modules and the entity classes that combine several interface calls:
// translating points between the world, the current user coordinate system and the frame of a
// normal; the matrix of the current user coordinate system; the vertices of a polyline as
// arrays; a polyline from points; the arc of a bulged polyline segment; transformed copies of an
// entity (exploded into parts when it cannot be transformed as one object); and cutting an
// object list short.
//
// The translations and the setting reads go through two procedures of the application
// interface that it installs at start-up (set_addon_procedures); without them a translation
// answers 0 and the matrix stays the identity.
//
// An object list is a ValueArray<void*> of run-time objects (entity facades), as the entity
// operations that make new entities fill it.
#include <cstdint>

#include "foundation/geometry_values.h"
#include "store/status.h"
#include "store/typed_values.h"

namespace tracery {

class EntityFacade;
class PolylineFacade;
class Polyline3dFacade;

// Type codes of the designators and the procedures' success value.
inline constexpr int16_t kAddonValueShort = 5003;
inline constexpr int16_t kAddonValuePoint = 5009;
inline constexpr int kAddonDone = 5100;
// The refusal of a transformed copy by an entity that can be transformed only in parts.
inline constexpr Status StatusNotTransformableAsOne = 135;

// The names of the three settings of the current user coordinate system: its origin, X and Y
// directions, each a 3D point value.
extern const char* const kUserOriginSetting;
extern const char* const kUserXDirectionSetting;
extern const char* const kUserYDirectionSetting;

struct AddonProcedures {
  // The point (displacement 1: a direction, no origins) from the system named by the first
  // designator to the second's: 5100 with *out written. Designators: short 0 the world, 1 the
  // current user system; a point value the frame of that normal.
  int (*translate_coordinates)(const Point3d& in, const TypedValue& from, const TypedValue& to, int displacement,
                               Point3d* out) = nullptr;
  // The value of the named setting: 5100 when it exists.
  int (*get_setting_typed)(const char* name, TypedValue* out) = nullptr;
};
extern AddonProcedures g_addon_procedures;
void set_addon_procedures(const AddonProcedures& procedures);
void reset_addon_procedures_state();

// 1 when translated, else 0 (the output is then what the procedure left). In and out may be the
// same point.
int translate_world_to_user(const Point3d& in, Point3d* out, int displacement);
int translate_world_to_extrusion_frame(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement);
int translate_user_to_world(const Point3d& in, Point3d* out, int displacement);
int translate_user_to_extrusion_frame(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement);
int translate_extrusion_frame_to_world(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement);
int translate_extrusion_frame_to_user(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement);

// The identity, then the coordinate system of the three settings: 1 when all three were read,
// else 0 with the identity. A value that is not a point is reported by a message and its
// numbers used as they stand.
int user_coordinate_system_matrix(Matrix3d* out);

// Appends each vertex's position and bulge (3D polyline: position) in order. A vertex that
// cannot be opened is reported and passed over (the arrays get nothing of it); the last such
// status is the result, 0 when every vertex was read.
Status collect_polyline_vertices(const PolylineFacade* polyline, Point3dArray* points, DoubleArray* bulges);
Status collect_polyline3d_vertices(const Polyline3dFacade* polyline, Point3dArray* points);

// A new polyline outside any database (normal (0, 0, 1)) with one vertex per point, in order;
// *out is null when out of memory. 0.
Status polyline_from_points(const Point3dArray& points, PolylineFacade** out);
// The same from points carried by the inverse of the matrix, with the normal (0, 0, 1) carried
// by the matrix.
Status polyline_from_points_in_frame(const Point3dArray& points, const Matrix3d& matrix, PolylineFacade** out);

// The arc of the segment between two vertices (in the frame of the normal, z the elevation) with
// the bulge, in world coordinates, counter-clockwise about its normal. 3 for a bulge of 0 or
// coincident points (out untouched), else 0.
Status bulge_segment_to_arc(const Point3d& first, const Point3d& second, double bulge, const Vector3d& normal,
                            CircArc3d* out);

// Appends the entity's transformed copy to the list; when it cannot be transformed as one object
// (135) it is exploded and each part's copies are appended instead. On failure the list is left
// as it was (the copies appended by this call destroyed) and the status returned.
Status append_transformed_copies(const EntityFacade* entity, const Matrix3d& matrix, ValueArray<void*>* list);

// Removes every object after the first keep (destroying each when the flag is set); a list of
// no more than keep objects is left alone. A null object met is reported.
void truncate_object_list(ValueArray<void*>* list, int keep, int delete_objects);

}  // namespace tracery
