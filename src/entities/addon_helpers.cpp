/*
 * Moves points between coordinate systems, reads and builds polylines, turns bulged segments into
 * arcs and makes transformed copies of entities. The six public translations only choose two
 * designators and share one internal call into g_addon_procedures, whose other procedure feeds the
 * user coordinate system matrix, so set_addon_procedures has to run before these can succeed. Both
 * vertex collectors go through walk_vertices and differ in how a vertex is opened and what is
 * taken from it. append_transformed_copies calls itself on exploded parts and uses
 * truncate_object_list to undo a partial result.
 */
#include "entities/addon_helpers.h"

#include <cmath>

#include "api/facade.h"
#include "api/owned_object_iterator_facade.h"
#include "entities/entity_geometry.h"
#include "entities/polyline3d_entity.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/object_module.h"
#include "platform/reports.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

const char* const kUserOriginSetting = "USRORIG";
const char* const kUserXDirectionSetting = "USRXDIR";
const char* const kUserYDirectionSetting = "USRYDIR";

AddonProcedures g_addon_procedures;

void set_addon_procedures(const AddonProcedures& procedures) { g_addon_procedures = procedures; }
// A fresh struct puts both procedure pointers back to null, so translations and setting reads
// answer 0 until procedures are set again.
void reset_addon_procedures_state() { g_addon_procedures = AddonProcedures{}; }
TR_REGISTER_STATE_RESET(reset_addon_procedures_state, kResetRankEntities)

// ---- Coordinate translations --------------------------------------------------------------

namespace {

constexpr int kMessageGroup = 745;

TypedValue short_designator(int16_t system) {
  TypedValue value{};
  value.code = kAddonValueShort;
  value.value.int16 = system;
  return value;
}

// The point code makes the procedure read the three numbers as the normal of a frame, not as a
// location.
TypedValue normal_designator(const Vector3d& normal) {
  TypedValue value{};
  value.code = kAddonValuePoint;
  value.value.point[0] = normal.x;
  value.value.point[1] = normal.y;
  value.value.point[2] = normal.z;
  return value;
}

// Without an installed procedure *out is not touched. With one, anything but kAddonDone counts as
// failure.
int translate(const Point3d& in, Point3d* out, const TypedValue& from, const TypedValue& to, int displacement) {
  if (!g_addon_procedures.translate_coordinates) return 0;
  // The procedure may write its result while it still reads the input.
  const Point3d source = in;
  return g_addon_procedures.translate_coordinates(source, from, to, displacement, out) == kAddonDone ? 1 : 0;
}

}  // namespace

int translate_world_to_user(const Point3d& in, Point3d* out, int displacement) {
  return translate(in, out, short_designator(0), short_designator(1), displacement);
}
int translate_world_to_extrusion_frame(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement) {
  return translate(in, out, short_designator(0), normal_designator(normal), displacement);
}
int translate_user_to_world(const Point3d& in, Point3d* out, int displacement) {
  return translate(in, out, short_designator(1), short_designator(0), displacement);
}
int translate_user_to_extrusion_frame(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement) {
  return translate(in, out, short_designator(1), normal_designator(normal), displacement);
}
int translate_extrusion_frame_to_world(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement) {
  return translate(in, out, normal_designator(normal), short_designator(0), displacement);
}
int translate_extrusion_frame_to_user(const Point3d& in, Point3d* out, const Vector3d& normal, int displacement) {
  return translate(in, out, normal_designator(normal), short_designator(1), displacement);
}

// The identity is written before anything can fail, so an early return still leaves a usable
// matrix. The Z axis is not a setting: it is the cross product of X and Y.
int user_coordinate_system_matrix(Matrix3d* out) {
  out->setToIdentity();
  if (!g_addon_procedures.get_setting_typed) return 0;
  const char* const names[3] = {kUserOriginSetting, kUserXDirectionSetting, kUserYDirectionSetting};
  TypedValue values[3] = {};
  for (int i = 0; i < 3; ++i)
    if (g_addon_procedures.get_setting_typed(names[i], &values[i]) != kAddonDone) return 0;
  // A value of another kind only prints a message; the function still goes on and answers 1. The
  // message number is the index plus one: 1 for the origin, 2 for X, 3 for Y.
  for (int i = 0; i < 3; ++i)
    if (values[i].code != kAddonValuePoint) {
      const char* text = lookup_message(kMessageGroup, i + 1);
      if (text) print_message("%s\n", text);
    }
  const Point3d origin(values[0].value.point[0], values[0].value.point[1], values[0].value.point[2]);
  const Vector3d x_axis(values[1].value.point[0], values[1].value.point[1], values[1].value.point[2]);
  const Vector3d y_axis(values[2].value.point[0], values[2].value.point[1], values[2].value.point[2]);
  out->setCoordinateSystem(origin, x_axis, y_axis, x_axis.cross(y_axis));
  return 1;
}

// ---- Vertices -----------------------------------------------------------------------------

namespace {

// Walks the owner's vertices: by id (each opened for read and closed again) when the owner is
// in a database, else by object. fn gets each vertex that could be read; the last open failure
// is returned.
template <class OpenFn, class Fn>
Status walk_vertices(const DbObjectFacade* owner, OwnedObjectIteratorFacade* it, OpenFn open, Fn fn) {
  Status kept = StatusOk;
  ObjectId own_id;
  // A null id means the owner is in no database, so its vertices have no ids to open them by.
  const bool by_id = !owner->objectId(&own_id)->isNull();
  if (by_id) {
    ObjectId id;
    it->currentId(&id);
    while (!it->done()) {
      DbObjectFacade* vertex = nullptr;
      const Status opened = open(&vertex, id);
      if (opened != StatusOk || !vertex) {
        report_library_assertion("vertex open", __FILE__, __LINE__);
        // An open that answers StatusOk but gives no object becomes StatusNullObject, so the
        // failure is not reported to the caller as success. The walk goes on with the next vertex.
        kept = opened != StatusOk ? opened : StatusNullObject;
      } else {
        fn(vertex);
        // Pairs with the open above. The pointer is not to be kept by fn after it returns.
        vertex->close();
      }
      it->step(&id, 0, 1);
    }
  } else {
    // These vertices were not opened here, so they are not closed either.
    for (DbObjectFacade* vertex = it->currentObject(); !it->done() && vertex; vertex = it->stepObject(0)) fn(vertex);
  }
  return kept;
}

}  // namespace

Status collect_polyline_vertices(const PolylineFacade* polyline, Point3dArray* points, DoubleArray* bulges) {
  if (!polyline) return StatusNullObject;
  OwnedObjectIteratorFacade* it = polyline->newVertexIterator();
  if (!it) return StatusOutOfMemory;
  // openVertex is called on a non-const polyline, while the caller hands in a const one; the
  // vertices themselves are only read.
  auto* owner = const_cast<PolylineFacade*>(polyline);
  const Status status = walk_vertices(
      polyline, it, [&](DbObjectFacade** out, ObjectId id) { return owner->openVertex(out, id, 0, 0); },
      [&](DbObjectFacade* object) {
        auto* vertex = dynamic_cast<PolylineVertexFacade*>(object);
        // An object of another class is reported and skipped without changing the returned status.
        // Neither array grows for it, so points and bulges filled from the same length keep
        // matching indexes.
        if (!vertex) {
          report_library_assertion("a plane-polyline vertex", __FILE__, __LINE__);
          return;
        }
        Point3d position;
        points->append(*vertex->position(&position));
        bulges->append(vertex->bulge());
      });
  // The iterator belongs to this function and is destroyed after the walk, whatever status the
  // walk gave.
  delete_runtime_object(it);
  return status;
}

Status collect_polyline3d_vertices(const Polyline3dFacade* polyline, Point3dArray* points) {
  if (!polyline) return StatusNullObject;
  OwnedObjectIteratorFacade* it = polyline->newVertexIterator();
  if (!it) return StatusOutOfMemory;
  it->positionC(0);
  // The 3D polyline's own openVertex announces a change of the polyline; reading needs none.
  const Status status = walk_vertices(
      polyline, it, [&](DbObjectFacade** out, ObjectId id) { return open_object_live(out, id, 0, 0); },
      [&](DbObjectFacade* object) {
        auto* vertex = dynamic_cast<Polyline3dVertexFacade*>(object);
        if (!vertex) {
          report_library_assertion("a 3D polyline vertex", __FILE__, __LINE__);
          return;
        }
        Point3d position;
        points->append(*vertex->position(&position));
      });
  delete_runtime_object(it);
  return status;
}

// ---- Polylines from points ----------------------------------------------------------------

Status polyline_from_points(const Point3dArray& points, PolylineFacade** out) {
  *out = static_cast<PolylineFacade*>(create_polyline_facade());
  // Failed creation also answers StatusOk, so a caller has to test *out and not only the status.
  if (!*out) return StatusOk;
  (*out)->setNormal(Vector3d(0.0, 0.0, 1.0));
  for (int i = 0; i < points.length(); ++i) {
    auto* vertex = static_cast<PolylineVertexFacade*>(create_polyline_vertex_facade());
    if (!vertex) {
      report_library_assertion("vertex memory", __FILE__, __LINE__);
      // The point is left out and the loop continues, so the polyline can have fewer vertices than
      // there are points.
      continue;
    }
    vertex->setPosition(points[i]);
    if ((*out)->appendVertex(vertex) != StatusOk) {
      report_library_assertion("vertex appended", __FILE__, __LINE__);
      // The polyline did not take the vertex, so it still belongs to this function and is
      // destroyed here.
      delete_runtime_object(vertex);
    }
  }
  return StatusOk;
}

// The points go into the frame by the inverse and the normal goes out of it by the matrix itself.
// With a matrix that only moves by (5, 0, 0), the point (7, 1, 0) is stored as (2, 1, 0).
Status polyline_from_points_in_frame(const Point3dArray& points, const Matrix3d& matrix, PolylineFacade** out) {
  const Matrix3d inverse = matrix.inverse();
  Point3dArray local;
  for (int i = 0; i < points.length(); ++i) {
    // transformBy changes the point it is called on, so a copy is used and the caller's array
    // stays as it was.
    Point3d point = points[i];
    local.append(point.transformBy(inverse));
  }
  const Status status = polyline_from_points(local, out);
  if (status != StatusOk) report_library_assertion("polyline_from_points", __FILE__, __LINE__);
  // Needed even after StatusOk, because a polyline that could not be created comes back as null
  // with that status.
  if (*out) {
    Vector3d normal(0.0, 0.0, 1.0);
    (*out)->setNormal(normal.transformBy(matrix));
  }
  return status;
}

// ---- The arc of a bulge -------------------------------------------------------------------

Status bulge_segment_to_arc(const Point3d& first, const Point3d& second, double bulge, const Vector3d& normal,
                            CircArc3d* out) {
  // The chord is measured in X and Y only; two points that differ just in Z count as coincident
  // and are refused below.
  const double dx = second.x - first.x;
  const double dy = second.y - first.y;
  const double chord = std::hypot(dx, dy);
  if (bulge == 0.0 || chord == 0.0 || !std::isfinite(bulge)) return StatusInvalidInput;
  // The centre lies off the chord's midpoint, to its left for a positive bulge (a segment that
  // turns counter-clockwise about the normal).
  const double offset = (1.0 - bulge * bulge) / (4.0 * bulge);
  // (-dy, dx) is the chord turned a quarter to the left. From (0, 0) to (2, 0) with bulge 1 the
  // offset is 0, so the centre is the midpoint (1, 0) and the arc a half circle of radius 1; with
  // bulge 0.5 the offset is 0.375 and the centre (1, 0.75).
  Point3d centre(first.x + dx / 2.0 - dy * offset, first.y + dy / 2.0 + dx * offset, first.z);
  Point3d start(first.x, first.y, first.z);
  // The end takes the first point's Z, which keeps the whole arc in one plane.
  Point3d end(second.x, second.y, first.z);
  plane_to_world_point(normal, &centre);
  plane_to_world_point(normal, &start);
  plane_to_world_point(normal, &end);
  // A negative bulge turns clockwise: the arc runs counter-clockwise about the reversed normal.
  Vector3d axis = normal.isZeroLength() ? Vector3d(0.0, 0.0, 1.0) : normal.normal();
  if (bulge < 0.0) axis = Vector3d(-axis.x, -axis.y, -axis.z);
  // Both angles are measured from this reference in the arc's own plane, with across as the second
  // axis, so they fit the reference vector given to the arc.
  const Vector3d reference = axis.perpendicular();
  const Vector3d across = axis.cross(reference);
  auto angle_of = [&](const Point3d& p) {
    const Vector3d d = p - centre;
    return std::atan2(d.dot(across), d.dot(reference));
  };
  const double radius = (start - centre).length();
  *out = CircArc3d(centre, axis, reference, radius, angle_of(start), angle_of(end));
  return StatusOk;
}

// ---- Transformed copies -------------------------------------------------------------------

void truncate_object_list(ValueArray<void*>* list, int keep, int delete_objects) {
  // Null lists and a negative keep are ignored.
  if (!list || keep < 0 || list->length() <= keep) return;
  while (list->length() > keep) {
    const int last = list->length() - 1;
    auto* object = static_cast<RuntimeObject*>(list->at(last));
    // The entry leaves the list before its object is destroyed, so the list never holds a pointer
    // to a destroyed object. With keep 2 and five entries, indexes 4, 3 and 2 go in that order.
    list->removeAt(last);
    if (!object) {
      report_assertion("object in the list", __FILE__, __LINE__);
      continue;
    }
    if (delete_objects) delete_runtime_object(object);
  }
}

Status append_transformed_copies(const EntityFacade* entity, const Matrix3d& matrix, ValueArray<void*>* list) {
  if (!entity || !list) return StatusInvalidInput;
  // The length on entry marks what this call may undo; entries before it belong to the caller.
  const int kept = list->length();
  EntityFacade* copy = nullptr;
  const Status status = entity->transformedCopy(matrix, &copy);
  if (status == StatusOk) {
    if (list->append(copy) < 0) {
      delete_runtime_object(copy);
      return StatusOutOfMemory;
    }
    return StatusOk;
  }
  // Only this refusal leads to exploding; any other failure goes straight back, with nothing
  // appended.
  if (status != StatusNotTransformableAsOne) return status;
  ValueArray<void*> parts;
  const Status exploded = entity->explode(&parts);
  if (exploded != StatusOk) {
    truncate_object_list(list, kept, 1);
    truncate_object_list(&parts, 0, 1);
    return exploded;
  }
  for (int i = 0; i < parts.length(); ++i) {
    auto* object = static_cast<RuntimeObject*>(parts[i]);
    auto* db_object = dynamic_cast<DbObjectFacade*>(object);
    EntityFacade* part = db_object ? db_object->asEntityFacade() : nullptr;
    if (!part) {
      // A part that is not an entity is reported and not used as one.
      report_assertion("an entity among the parts", __FILE__, __LINE__);
      continue;
    }
    // A part may itself refuse and be exploded in turn. The nested call undoes its own copies on
    // failure, and this one then removes those of the earlier parts.
    const Status appended = append_transformed_copies(part, matrix, list);
    if (appended != StatusOk) {
      truncate_object_list(list, kept, 1);
      truncate_object_list(&parts, 0, 1);
      return appended;
    }
  }
  // The parts were only sources for the copies, so they are destroyed on success too; the list
  // keeps the copies.
  truncate_object_list(&parts, 0, 1);
  return StatusOk;
}

}  // namespace tracery
