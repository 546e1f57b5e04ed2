#pragma once
// Class queries and generic operations of the current entity's object: kind tests against the
// object model's classes, the class name, transforms, extents, property writes, and the curve
// queries (length, area, closedness, closest point, point at a distance) that the core asks of
// entities it has no record layout for.
//
// Every routine reports a missing current entity object (an assertion) on entry. Kind tests
// follow one rule: an object without a class descriptor passes every test.
//
// Provisional: the curve queries answer for the curve classes built so far (lines, circles, arcs
// and, for length and plane, plane polylines); any other entity answers as one without the
// operation (0 or the default value).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/matrix.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "foundation/geometry_values.h"
#include "platform/runtime_objects.h"

namespace tracery {

struct CheckReport;
class EntityFacade;
struct IdEntry;

// The value the length and area queries give when none can be computed.
inline constexpr double kNoCurveValue = 0.0;

// The object of the current entity (null, reported, when there is none).
EntityFacade* current_entity_object();

// 1 when the current entity's object is of the class or one derived from it, or has no
// descriptor; else 0.
int current_entity_kind_test(const ClassDescriptor* target);
int current_entity_is_curve();
int current_entity_is_unbounded_line();
int current_entity_is_unbounded_line_twin();
int current_entity_is_paragraph_text();
int current_entity_is_multi_line();
int current_entity_is_leader();

// Flags of an id entry, read at the end of its forwarding chain; a null entry is asserted for
// the erased test and answers 0 everywhere.
int id_entry_has_observers(IdEntry* entry);
int id_entry_is_erased(IdEntry* entry);
int id_entry_is_linked(IdEntry* entry);

// The class name of the current entity's object into the buffer (at most size - 1 characters;
// a longer name is reported and cut).
void current_entity_class_name(char* buffer, size_t size);

// Property writes: each opens the current entity for write, changes it and ends the write.
void mark_current_entity_modified();
void set_current_entity_linetype_scale(double scale);
void set_current_entity_colour(int16_t colour);
// The layer record at the core's layer index becomes the entity's layer.
void set_current_entity_layer_index(int16_t index);
// Restores an erased current entity: 0 when it was not erased or the restore succeeded, 1 when
// the restore was refused.
int unerase_current_entity();

// The entity's part of the check pass (its checkObject with the report, null for a plain check
// of an open object); its status.
Status check_current_entity(const CheckReport* report);

// The entity's transform; its status.
Status transform_current_entity_object(const Matrix3d& matrix);
// The entity's extents: 1 and both corners on status 0, else 0 and the buffers untouched.
int current_entity_extents(Point3d* min_point, Point3d* max_point);

// Grip points of the current entity (entities/curve_edit.h). The first one: 1 with it, 0 when
// the entity has none.
int first_grip_point(Point3d* out);
// Walks the grip points: index 0 fills a new array kept in the holder, each call while the index
// is below the count copies that point and answers 1; past the end the array is freed, the
// holder cleared and the answer 0. A holder is asserted, and an array for indices above 0.
int next_grip_point(std::vector<Point3d>** holder, int index, Point3d* out);
// Moves the grips of the indices by the offset; the record is read again from the entity.
void move_current_entity_grips(int count, const int* indices, const Vector3d& offset);
// The same for an entity kept only in the object model, through its own class: one open for
// write (or detached) moves in place; one open for read, as a copy pass reads it, becomes its
// detached copy, which moves (the entity itself stays). The record is read again from it.
void move_current_object_grips(int count, const int* indices, const Vector3d& offset);
// The stretch points of the entity kept only in the object model that the test puts inside,
// moved by the offset (none: only tested) as above: 1 when some point is inside.
int stretch_current_object(const Vector3d* offset, int (*inside)(const Point3d& world));
// A measurement annotation, whose record the caller writes back: its class moves the grips (or
// the stretch points inside the window) of a copy, and the record takes the copy's points; the
// entity itself is not touched. The window form answers 1 when some point is inside.
void move_current_annotation_grips(int count, const int* indices, const Vector3d& offset);
int stretch_current_annotation(const Vector3d* offset, int (*inside)(const Point3d& world));
// The stretch points of the current entity that the test puts inside the stretch window (given
// a world point: 1 inside). With an offset, those are moved by it when some point is inside.
// 1 when some point is inside (an entity without stretch points: 0, nothing moved).
int stretch_current_entity(const Vector3d* offset, int (*inside)(const Point3d& world));

// The length along the curve from its start to its end parameter (the default value for any
// other entity, or when a curve operation fails).
double current_curve_length();
// The curve's area; the default value (without a report) for an entity without one.
double current_entity_area();
// The curve's closedness (asserted to be a curve; 0 otherwise).
int current_curve_is_closed();
// The normal of a planar curve (circles, arcs, polylines): 1 with the unit normal; 0 for a line,
// which lies in no single plane, and for any other entity.
int current_curve_plane_normal(Vector3d* out);
// The entity's coordinate system (the identity when there is no current entity object) as the
// core's matrix.
void current_entity_coordinate_system(TransformMatrix* out);
// The plane normal of the entity of the id (opened for read and closed again): as
// current_curve_plane_normal; 0 too when the id does not open or is no entity.
int entity_plane_normal(ObjectId id, Vector3d* out);
// The point of the curve nearest to the point seen along the direction (no extension), and
// with a tangent buffer the first derivative there. 1, or 0 when the entity is no curve.
int current_curve_closest_point(const Point3d& point, const Vector3d& direction, Point3d* out, Vector3d* tangent);
// The point at the distance along the curve from its start, and with an angle buffer the
// direction angle of the curve there in the entity's plane (in [0, 2pi)). 1, or 0 when the
// point cannot be found.
int current_curve_point_at_distance(double distance, Point3d* out, double* angle);

}  // namespace tracery
