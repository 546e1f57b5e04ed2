/*
 * Keeps a line without end as a base point and a direction, and answers curve, intersection,
 * editing, drawing and filing requests from those two values. One shared body serves the ray,
 * which runs forward from its base, and the construction line, which runs both ways; bothWays()
 * decides wherever they differ. The setters store a unit direction, so a curve parameter equals
 * the signed distance from the base, and the measuring, projecting and closest point code rests on
 * that. Intersections with other linear entities are solved here, while another kind of entity is
 * asked in turn with the roles exchanged. The facades hold no geometry of their own and forward to
 * the implementation bound to them.
 */
#include "entities/unbounded_line_entity.h"

#include <cmath>
#include <new>
#include <string>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/units.h"
#include "foundation/vector3.h"
#include "foundation/viewport_record.h"
#include "model/objects/deep_clone.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "model/values/line_geometry.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/check_report.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kRaySubclassMarker = "Ray";
const char* const kConstructionLineSubclassMarker = "ConstructionLine";

namespace {

// Group 100 carries the subclass marker. readTaggedBody needs one ahead of the line's own pairs
// and takes the next one as the end of them.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupBase = 10;
constexpr int16_t kGroupDirection = 11;
// The direction is filed with all the digits it has.
constexpr int kDirectionPrecision = 16;
// checkObject answers 122 for a fault it only reports and 120 for one it has repaired.
constexpr Status kCheckFaultFound = 122;
constexpr Status kCheckFaultFixed = 120;
// The answer of readTaggedBody to a zero or non-finite direction, and to a non-finite base point.
// It is given before any field changes.
constexpr Status kNoUsableDirection = 51;
// Points found on a circle within this share of its size count as on it.
constexpr double kMeetTolerance = 1e-10;


bool finite(const Point3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The extend kind with 1 (this extended) and 2 (the other) exchanged.
int exchanged_kind(int kind) { return kind == 1 ? 2 : (kind == 2 ? 1 : kind); }

// The text of a catalogue message with each %s in turn replaced by the next argument.
std::string filled_message(int group, int id, std::initializer_list<std::string> args) {
  // A missing message counts as an empty one. With the arguments "1" and "2", the format "X %s, Y
  // %s" gives "X 1, Y 2". A placeholder left without an argument vanishes, and surplus arguments
  // are dropped.
  const char* format = lookup_message(group, id);
  std::string out;
  auto next = args.begin();
  for (const char* p = format ? format : ""; *p; ++p) {
    // Reading p[1] stays inside the string: when the percent sign is the last character, p[1] is
    // the terminator, the test fails and the sign is copied as it is.
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string formatted(int format_word, double value) {
  char buffer[64];
  format_real(format_word, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  // The std::string is built from the local buffer before it goes out of scope, so the caller gets
  // its own copy, without the leading blanks.
  return p;
}

// World coordinates reach the user system in two steps, by way of the normal system. list()
// converts both of its points this way before it subtracts them, so the printed differences and
// angles are those of the user system.
Point3d world_to_user(const Point3d& world) {
  Point3 normal{}, user{};
  world_to_normal_point(world.toPoint3(), normal);
  normal_to_user_point(normal, user);
  return Point3d::fromPoint3(user);
}

// The pixel size of the current view in drawing units (1 without a view).
double pixel_size() {
  if (!g_current_viewport) return 1.0;
  const double size = g_current_viewport->pixel_size_factor_1 * g_current_viewport->pixel_size_factor_2;
  // A zero, negative, infinite or NaN product also falls back to 1. Otherwise the grips placed
  // with this size could fall onto the base or have no finite position.
  return size > 0.0 && std::isfinite(size) ? size : 1.0;
}

}  // namespace

// Stays a macro so that __FILE__ and __LINE__ name the calling method. It expands to an if without
// an else, so use it as a statement of its own and not as the unbraced body of another if.
#define TR_UNBOUNDED_OPEN() \
  if (!isOpen()) check_call_result("unbounded line open", __FILE__, __LINE__, status_text(StatusNotOpen))

// ---- Fields -------------------------------------------------------------------------------

Point3d UnboundedLineCommon::basePoint() const {
  TR_UNBOUNDED_OPEN();
  return base_;
}

Vector3d UnboundedLineCommon::direction() const {
  TR_UNBOUNDED_OPEN();
  return direction_;
}

Status UnboundedLineCommon::setBasePoint(const Point3d& point) {
  // A change that cannot be announced would escape undo and the observers: nothing is stored.
  const Status announced = beginModify(1, 1, kUndoKindImage);
  if (announced != StatusOk) return announced;
  base_ = point;
  return StatusOk;
}

Status UnboundedLineCommon::setDirection(const Vector3d& direction) {
  beginModify(1, 1, kUndoKindImage);
  // A direction of any length may be passed: (3, 4, 0) is stored as (0.6, 0.8, 0). Storing it
  // without normal() would break the rule that parameters are distances.
  direction_ = direction.normal();
  return StatusOk;
}

int UnboundedLineCommon::isOn(const Point3d& point) const {
  // The base is tested first because the difference to it has no direction that could be compared
  // with the line's.
  if (point.isEqualTo(base_)) return 1;
  const Vector3d from = (point - base_).normal();
  // Both vectors have unit length, so their cross product is as long as the sine of the angle
  // between them. The tolerance is therefore one of angle: the same sideways error weighs less the
  // further the point lies from the base.
  if (!from.cross(direction_).isZeroLength()) return 0;
  if (bothWays()) return 1;
  // The vectors are parallel by now, so the dot product is close to 1 ahead of the base and close
  // to -1 behind it. The bound only has to tell these two cases apart.
  return from.dot(direction_) >= kRayForwardBound ? 1 : 0;
}

// ---- Curve operations -----------------------------------------------------------------------

int UnboundedLineCommon::isClosed() const {
  TR_UNBOUNDED_OPEN();
  return 0;
}
int UnboundedLineCommon::isPeriodic() const {
  TR_UNBOUNDED_OPEN();
  return 0;
}
int UnboundedLineCommon::isPlanar() const {
  TR_UNBOUNDED_OPEN();
  return 1;
}

// Endlessly many planes contain a line. The normal is derived from the direction alone by
// arbitrary_axis, so equal directions give equal normals, and the plane is placed through the
// base.
Status UnboundedLineCommon::getPlane(Plane3d* out, int* kind) const {
  TR_UNBOUNDED_OPEN();
  Vector3 axis{};
  arbitrary_axis(axis, direction_.toVector3());
  out->set(base_, Vector3d::fromVector3(axis));
  *kind = 2;
  return StatusOk;
}

// Only the ray has a start, at parameter 0. For the construction line *out stays as it was, so the
// status must be tested before the value is used.
Status UnboundedLineCommon::startParam(double* out) const {
  TR_UNBOUNDED_OPEN();
  if (bothWays()) return StatusUnbounded;
  *out = 0.0;
  return StatusOk;
}

// Neither variant has an end, so this and endPoint refuse without touching their output.
Status UnboundedLineCommon::endParam(double*) const {
  TR_UNBOUNDED_OPEN();
  return StatusUnbounded;
}

Status UnboundedLineCommon::startPoint(Point3d* out) const {
  TR_UNBOUNDED_OPEN();
  if (bothWays()) return StatusUnbounded;
  *out = base_;
  return StatusOk;
}

Status UnboundedLineCommon::endPoint(Point3d*) const {
  TR_UNBOUNDED_OPEN();
  return StatusUnbounded;
}

// The parameter is not limited for a ray: -2 gives the point two units behind the base, which isOn
// then refuses. Callers that need a point of the ray must check the sign themselves.
Status UnboundedLineCommon::pointAtParam(double t, Point3d* out) const {
  TR_UNBOUNDED_OPEN();
  *out = base_ + direction_.times(t);
  return StatusOk;
}

Status UnboundedLineCommon::paramAtPoint(const Point3d& point, double* out) const {
  TR_UNBOUNDED_OPEN();
  if (!isOn(point)) return StatusInvalidInput;
  const Vector3d from = point - base_;
  if (bothWays()) {
    *out = from.dot(direction_);
  } else {
    // isOn has already refused points clearly behind the base. The negative sign remains for a
    // point so near the base that it counts as equal to it but lies slightly behind.
    const double distance = from.length();
    *out = from.normal().dot(direction_) < kRayForwardBound ? -distance : distance;
  }
  return StatusOk;
}

// The direction has unit length, so the distance from the base is the parameter without its sign:
// both 3 and -3 give 3.
Status UnboundedLineCommon::distAtParam(double t, double* out) const {
  TR_UNBOUNDED_OPEN();
  *out = std::fabs(t);
  return StatusOk;
}

// Of the two points of a construction line at a given distance, this names the forward one.
// Parameter -3 measures 3, and 3 leads back to parameter 3. pointAtDist relies on the same
// equality and simply calls pointAtParam.
Status UnboundedLineCommon::paramAtDist(double d, double* out) const {
  TR_UNBOUNDED_OPEN();
  *out = d;
  return StatusOk;
}

Status UnboundedLineCommon::distAtPoint(const Point3d& point, double* out) const {
  TR_UNBOUNDED_OPEN();
  if (!isOn(point)) return StatusInvalidInput;
  *out = point.distanceTo(base_);
  return StatusOk;
}

Status UnboundedLineCommon::pointAtDist(double d, Point3d* out) const { return pointAtParam(d, out); }

// A point is the base plus t times the direction, so the first derivative is the direction at any
// parameter and the second is zero. The parameter is not looked at.
Status UnboundedLineCommon::firstDeriv(double, Vector3d* out) const {
  TR_UNBOUNDED_OPEN();
  *out = direction_;
  return StatusOk;
}

Status UnboundedLineCommon::secondDeriv(double, Vector3d* out) const {
  TR_UNBOUNDED_OPEN();
  *out = Vector3d();
  return StatusOk;
}

// The dot product with the unit direction is the parameter of the foot. For a ray from the origin
// along (1, 0, 0) and the point (-2, 5, 0) it is -2: without extend the answer is the base, with
// it (-2, 0, 0).
Status UnboundedLineCommon::closestPointTo(const Point3d& point, Point3d* out, int extend) const {
  TR_UNBOUNDED_OPEN();
  const double t = (point - base_).dot(direction_);
  *out = !bothWays() && !extend && t < 0.0 ? base_ : base_ + direction_.times(t);
  return StatusOk;
}

Status UnboundedLineCommon::closestPointWithParam(const Point3d& point, Point3d* out, double* t) const {
  TR_UNBOUNDED_OPEN();
  const double along = (point - base_).dot(direction_);
  // The ray is cut off at its base as in closestPointTo without extend. Point and parameter are
  // set together, so that *out is the point at *t.
  if (!bothWays() && along < 0.0) {
    *out = base_;
    *t = 0.0;
    return StatusOk;
  }
  *out = base_ + direction_.times(along);
  *t = along;
  return StatusOk;
}

// Steps from a point of the line by a signed distance. The point reached is not tested again, so a
// negative distance can lead behind the base of a ray. 0 means that the starting point is off the
// line and nothing was set.
int UnboundedLineCommon::pointFrom(const Point3d& point, double distance, Point3d* out, Vector3d* direction) const {
  TR_UNBOUNDED_OPEN();
  if (!isOn(point)) return 0;
  *out = point + direction_.times(distance);
  *direction = direction_;
  return 1;
}

Status UnboundedLineCommon::closestPointAlong(const Point3d& point, const Vector3d& view, Point3d* out,
                                              int extend) const {
  TR_UNBOUNDED_OPEN();
  // Without a usable view direction, or with one along the line, the projected line would shrink
  // to a point, so the nearest point in space is taken instead.
  if (view.isZeroLength() || view.cross(direction_).isZeroLength())
    return closestPointTo(point, out, bothWays() ? 1 : extend);
  // The nearest point is sought as it appears along the view, on a plane through the given point,
  // and then carried back to the line. With the view (0, 0, 1), a base at the origin, direction
  // (0.6, 0, 0.8) and point (3, 1, 0), along is 3, u is (1, 0, 0), t is 3 / 0.6 = 5 and the answer
  // is (3, 0, 4).
  const Plane3d plane = Plane3d::fromPointNormal(point, view);
  const Point3d b = base_.orthoProject(plane);
  const Point3d d = secondPoint().orthoProject(plane);
  if (b.isEqualTo(d)) return StatusInvalidInput;
  const Vector3d u = (d - b).normal();
  const Point3d a = point.orthoProject(plane);
  double along = (a - b).dot(u);
  // Cutting off before the division is enough: u is the direction's own image, so
  // u.dot(direction_) is positive and t has the sign of along.
  if (!bothWays() && !extend && along < 0.0) along = 0.0;
  const double t = along / u.dot(direction_);
  *out = base_ + direction_.times(t);
  return StatusOk;
}

// Gives a detached copy for the methods that return a changed line. A copy of another class, or
// one without the shared line body, is deleted here, so callers may use unbounded_line_of on a
// non-null result without testing it.
EntityFacade* UnboundedLineCommon::copyOfThis() const {
  DbObjectFacade* made = nullptr;
  if (copy_object_detached(publicObject(), &made) != StatusOk || !made) return nullptr;
  if (made->isA() != publicObject()->isA() || !unbounded_line_of(made)) {
    delete_runtime_object(made);
    return nullptr;
  }
  return static_cast<EntityFacade*>(made);
}

namespace {

// A copy of the line with a new base point and direction: 6 when none could be made.
Status copy_with(const UnboundedLineCommon& line, EntityFacade* copy, const Point3d& base, const Vector3d& direction,
                 EntityFacade** out) {
  // With no copy, *out is left untouched.
  if (!copy) return StatusOutOfMemory;
  UnboundedLineCommon* impl = unbounded_line_of(copy);
  impl->setBasePoint(base);
  impl->setDirection(direction);
  (void)line;
  *out = copy;
  return StatusOk;
}

}  // namespace

Status UnboundedLineCommon::orthoProjectedCurve(const Plane3d& plane, EntityFacade** out) const {
  TR_UNBOUNDED_OPEN();
  // Two points of the line are projected and joined anew. A direction (0.6, 0, 0.8) projected onto
  // the XY plane becomes (0.6, 0, 0) and is stored as (1, 0, 0), so parameters on the projection
  // differ from those on this line.
  const Point3d b = base_.orthoProject(plane);
  const Point3d d = secondPoint().orthoProject(plane);
  // A line perpendicular to the plane projects to a single point, which has no direction.
  if (b.isEqualTo(d)) return StatusInvalidInput;
  EntityFacade* copy = copyOfThis();
  TR_ASSERT(copy != nullptr);
  return copy_with(*this, copy, b, (d - b).normal(), out);
}

Status UnboundedLineCommon::projectedCurve(const Plane3d& plane, const Vector3d& along, EntityFacade** out) const {
  TR_UNBOUNDED_OPEN();
  // When the projecting direction runs parallel to the plane, it cannot carry a point onto it.
  if (along.isPerpendicularTo(plane.normal())) return StatusInvalidInput;
  Point3d b, d;
  if (!base_.project(plane, along, b) || !secondPoint().project(plane, along, d)) return StatusInvalidInput;
  // Both points land on the same spot when the projecting direction is that of the line itself.
  if (b.isEqualTo(d)) return StatusInvalidInput;
  EntityFacade* copy = copyOfThis();
  TR_ASSERT(copy != nullptr);
  return copy_with(*this, copy, b, (d - b).normal(), out);
}

Status UnboundedLineCommon::offsetCurves(double distance, ValueArray<void*>* out) const {
  TR_UNBOUNDED_OPEN();
  Vector3 z{};
  normal_to_world_vector(Vector3{0.0, 0.0, 1.0}, z);
  // The cross product of the normal system's Z axis and the direction points to the left of the
  // line. With Z (0, 0, 1) and direction (1, 0, 0) it is (0, 1, 0), so a distance of 2 moves the
  // base to the left and -2 moves it to the right.
  Vector3d axis = Vector3d::fromVector3(z).cross(direction_);
  // A line along that Z axis has no left or right side. It is refused before a copy is made.
  if (axis.isZeroLength()) return StatusInvalidInput;
  // For a line inclined to Z the cross product is shorter than 1. Left at that length, the offset
  // would be smaller than the distance asked for.
  axis.normalize();
  EntityFacade* copy = copyOfThis();
  if (!copy) return StatusOutOfMemory;
  unbounded_line_of(copy)->setBasePoint(base_ + axis.times(distance));
  out->append(copy);
  return StatusOk;
}

// Negative parameters on a ray give points behind its base, which splitAtPoints refuses, as it
// does an empty list.
Status UnboundedLineCommon::splitAtParams(const ValueArray<double>& params, ValueArray<void*>* out) const {
  TR_UNBOUNDED_OPEN();
  ValueArray<Point3d> points;
  for (int i = 0; i < params.length(); ++i) {
    Point3d p;
    const Status status = pointAtParam(params[i], &p);
    if (status != StatusOk) return status;
    points.append(p);
  }
  return splitAtPoints(points, out);
}

Status UnboundedLineCommon::splitAtPoints(const ValueArray<Point3d>& points, ValueArray<void*>* out) const {
  TR_UNBOUNDED_OPEN();
  // All points are checked before the first piece is made, so a refused call leaves the list as it
  // was.
  if (points.isEmpty()) return StatusInvalidInput;
  for (int i = 0; i < points.length(); ++i)
    if (!isOn(points[i])) return StatusInvalidInput;
  auto* self = static_cast<EntityFacade*>(publicObject());
  auto keep = [&](EntityFacade* piece) {
    if (!piece) return false;
    // Each piece takes over the entity properties of this line and is appended in order along the
    // points.
    piece->setPropertiesFrom(self);
    out->append(piece);
    return true;
  };
  // The points are used in the order given, without sorting, so they must follow the direction.
  // Split at 2 and 5, a ray gives the segments 0 to 2 and 2 to 5 and a ray from 5. A construction
  // line gives a backward ray from 2, the segment 2 to 5 and a forward ray from 5.
  if (bothWays()) {
    if (!keep(new_unbounded_line(0, points[0], -direction_))) return StatusOutOfMemory;
  } else if (!points[0].isEqualTo(base_)) {
    // Skipped when the first point is the base, where the segment would have no length.
    const bool made = keep(new_line(base_, points[0]));
    TR_ASSERT(made);
  }
  for (int i = 1; i < points.length(); ++i) {
    const bool made = keep(new_line(points[i - 1], points[i]));
    if (bothWays() && !made) return StatusOutOfMemory;
    TR_ASSERT(made);
  }
  const bool made = keep(new_unbounded_line(0, points[points.length() - 1], direction_));
  if (bothWays() && !made) return StatusOutOfMemory;
  TR_ASSERT(made);
  return StatusOk;
}

// The construction line has no end to move: refused before any change is announced.
Status UnboundedLineCommon::extendToParam(double t) {
  if (bothWays()) return StatusUnbounded;
  beginModify(1, 1, kUndoKindImage);
  // The base moves and the direction stays: -2 lengthens the ray backwards by two units, while 2
  // cuts two units off. Parameters change with it: the point formerly at p is now at p - t.
  base_ = base_ + direction_.times(t);
  return StatusOk;
}

Status UnboundedLineCommon::extendToPoint(int at_start, const Point3d& point) {
  if (bothWays()) return StatusUnbounded;
  beginModify(1, 1, kUndoKindImage);
  // The ray can only be changed at its start. A call for the other end succeeds and leaves the
  // geometry alone.
  if (at_start) base_ = point;
  return StatusOk;
}

// ---- Intersections ----------------------------------------------------------------------------

int UnboundedLineCommon::linearCode(int other_kind, int extend) const {
  // Both shapes are ranked 0 for a segment, 1 for a ray and 2 for a line without ends, and an
  // extended one counts as 2. A ray against a segment gives 3 * 1 + 0 + 1 = 4, and with both
  // extended 3 * 2 + 2 + 1 = 9. This line is never a segment, so the codes run from 4 to 9.
  const int own = bothWays() || extend == 1 || extend == 3 ? 2 : 1;
  const int other = extend == 2 || extend == 3 ? 2 : other_kind;
  return 3 * own + other + 1;
}

// Ranks the other entity as linearCode expects and sets two points on it. The answer -1 means it
// is not linear; a and b are then unset and the caller has to ask the entity itself.
int UnboundedLineCommon::linearKindOf(EntityFacade* other, Point3d* a, Point3d* b) {
  PersistentObject* impl = persistent_impl_of(other);
  if (auto* line = dynamic_cast<LineImpl*>(impl)) {
    *a = line->keptStart();
    *b = line->keptEnd();
    return 0;
  }
  if (auto* unbounded = dynamic_cast<UnboundedLineCommon*>(impl)) {
    *a = unbounded->base_;
    *b = unbounded->secondPoint();
    return unbounded->bothWays() ? 2 : 1;
  }
  return -1;
}

// Brings a point met in the projection back onto this line in space. It finds the position along
// the projected line and turns it into a parameter by the same division as closestPointAlong.
Point3d UnboundedLineCommon::placedOnLine(const Point3d& found, const Plane3d& plane) const {
  const Point3d b = base_.orthoProject(plane);
  const Point3d d = secondPoint().orthoProject(plane);
  // Seen along the plane's normal the line is a point: whatever was met lies at its base.
  if (b.isEqualTo(d)) return base_;
  const Vector3d u = (d - b).normal();
  const double t = (found.orthoProject(plane) - b).dot(u) / u.dot(direction_);
  return base_ + direction_.times(t);
}

Status UnboundedLineCommon::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points,
                                          intptr_t marker1, intptr_t marker2) const {
  TR_UNBOUNDED_OPEN();
  if (!other || !points) return StatusNullObject;
  // A ray accepts the extend kinds 0 to 3 only. A construction line lets other values pass, since
  // extending it changes nothing.
  if (!bothWays() && (kind < 0 || kind > 3)) return StatusInvalidInput;
  Point3d a, b;
  const int other_kind = linearKindOf(other, &a, &b);
  if (other_kind >= 0) {
    Point3d met;
    // Lines that do not meet are no error: the status is ok and the list has not grown, so callers
    // must compare its length.
    if (intersect_linear(met, base_, secondPoint(), a, b, linearCode(other_kind, kind))) points->append(met);
    return StatusOk;
  }
  auto* other_entity = dynamic_cast<EntityImpl*>(persistent_impl_of(other));
  if (!other_entity) return StatusNullObject;
  // The other entity becomes the asking one, so the kind and both markers change places. Kind 1,
  // which extends this line, must reach it as 2 or the wrong partner would be extended.
  return other_entity->intersectWith(static_cast<EntityFacade*>(publicObject()), exchanged_kind(kind), points, marker2,
                                     marker1);
}

Status UnboundedLineCommon::intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane,
                                                   ValueArray<Point3d>* points, intptr_t marker1,
                                                   intptr_t marker2) const {
  TR_UNBOUNDED_OPEN();
  if (!other || !points) return StatusNullObject;
  if (!bothWays() && (kind < 0 || kind > 3)) return StatusInvalidInput;
  Point3d a, b;
  const int other_kind = linearKindOf(other, &a, &b);
  if (other_kind >= 0) {
    Point3d met;
    if (intersect_linear_projected(met, base_, secondPoint(), a, b, linearCode(other_kind, kind), plane))
      points->append(met);
    return StatusOk;
  }
  auto* other_entity = dynamic_cast<EntityImpl*>(persistent_impl_of(other));
  if (!other_entity) return StatusNullObject;
  // The list may already hold points from earlier calls. Only those added from here on are moved
  // onto this line.
  const int before = points->length();
  const Status status = other_entity->intersectWithProjected(static_cast<EntityFacade*>(publicObject()),
                                                             exchanged_kind(kind), plane, points, marker2, marker1);
  // The other entity answered as the asking side, so its points need not lie on this line. The
  // projected form is to give points of the line it was called on.
  for (int i = before; i < points->length(); ++i) (*points)[i] = placedOnLine((*points)[i], plane);
  return status;
}

int UnboundedLineCommon::intersectArc(const Point3d& centre, const Vector3d& normal, double radius, double start,
                                      double end, int kind, const Vector3d* view,
                                      ValueArray<Point3d>* points) const {
  const Vector3d n = normal.normal();
  // Written as a negated comparison so that a NaN radius is refused together with zero and
  // negative ones.
  if (n.isZeroLength() || !(radius > 0.0)) return 0;
  // The tolerance grows with the size of the numbers, because their rounding error does. A radius
  // of 5 around (1000, 0, 0) gives 1e-10 * 1000 = 1e-7.
  const double tol = kMeetTolerance * std::fmax(1.0, std::fmax(radius, std::fmax(std::fabs(centre.x),
                                                                                 std::fmax(std::fabs(centre.y),
                                                                                           std::fabs(centre.z)))));
  // Seen along a view the line is carried along it onto the arc's plane; the parameters of the
  // points found stay those of this line.
  Point3d b = base_;
  Vector3d d = direction_;
  Vector3d unit_view;
  if (view) {
    unit_view = view->normal();
    const double along = unit_view.dot(n);
    if (std::fabs(along) <= kMeetTolerance) return 0;  // the arc is seen edge-on
    const Point3d s = secondPoint();
    // Dividing the height above the plane by along gives the way to go along the view: a point 3
    // above the plane with along 0.5 moves by 6, which lowers it by 6 * 0.5 = 3.
    const Point3d bs = b - unit_view.times((b - centre).dot(n) / along);
    const Point3d ss = s - unit_view.times((s - centre).dot(n) / along);
    b = bs;
    d = ss - bs;
  }
  // In the arc's own frame.
  Point3d c_in = centre, b_in = b, s_in = b + d;
  // In this frame the arc's normal is the Z axis, so heights over its plane can be compared by z
  // alone and the circle is solved in x and y.
  world_to_plane_point(n, &c_in);
  world_to_plane_point(n, &b_in);
  world_to_plane_point(n, &s_in);
  const double dx = s_in.x - b_in.x, dy = s_in.y - b_in.y, dz = s_in.z - b_in.z;
  double ts[2];
  int count = 0;
  // The line runs parallel to the arc's plane. With a view both points have been carried onto that
  // plane, so the quadratic below serves that case too.
  if (std::fabs(dz) <= kMeetTolerance * std::fmax(1.0, std::sqrt(dx * dx + dy * dy))) {
    if (std::fabs(b_in.z - c_in.z) > tol) return 0;
    // In the plane: |b + t d - c| = r.
    const double ex = b_in.x - c_in.x, ey = b_in.y - c_in.y;
    const double qa = dx * dx + dy * dy;
    // The image has no length when the view looks along the line itself.
    if (!(qa > 0.0)) return 0;
    // Example: for radius 5 around the origin, base (-10, 3) and direction (1, 0), qa is 1, qb is
    // -20, qc is 84 and disc is 64. The parameters are 6 and 14, which give the points (-4, 3) and
    // (4, 3).
    const double qb = 2.0 * (ex * dx + ey * dy);
    const double qc = ex * ex + ey * ey - radius * radius;
    double disc = qb * qb - 4.0 * qa * qc;
    // A tangent within the tolerance touches once.
    const double touch = 4.0 * qa * 2.0 * radius * tol;
    // disc equals 4 qa (r² - h²), with h the distance of the line from the centre. A line passing
    // outside by tol gives about -4 qa * 2 r * tol, which is touch, so a miss up to tol still
    // counts as a tangent.
    if (disc < -touch) return 0;
    if (disc < 0.0) disc = 0.0;
    const double root = std::sqrt(disc);
    ts[count++] = (-qb - root) / (2.0 * qa);
    // The smaller parameter was stored first, so the points follow the line's direction. A tangent
    // has root 0 and must not be entered twice.
    if (root > 0.0) ts[count++] = (-qb + root) / (2.0 * qa);
  } else {
    // Across the plane: one point, which must lie on the circle.
    const double t = (c_in.z - b_in.z) / dz;
    const double x = b_in.x + t * dx - c_in.x, y = b_in.y + t * dy - c_in.y;
    if (std::fabs(std::hypot(x, y) - radius) > tol) return 0;
    ts[count++] = t;
  }
  const double forward_tol = tol;
  for (int k = 0; k < count; ++k) {
    // The point as it appears in the arc's plane. The arc's range is tested on it, even when the
    // point handed out is the one on this line in space.
    const Point3d shown = b + d.times(ts[k]);
    // d has the length of the direction's image: ts are this line's parameters exactly when no
    // view carried it, and still are with one (d is the image of the unit direction).
    const double t = ts[k];
    // Rounding can put a meeting at the base itself slightly below zero, and the tolerance keeps
    // it. It is divided by the image's length because t counts in units of d.
    const bool forward = t >= -forward_tol / std::fmax(1.0, d.length());
    const bool in_range = point_within_arc(shown, centre, n, start, end) != 0;
    bool keep = true;
    // Kinds 2 and 3 extend the arc to its full circle, so its range no longer matters; kinds 1 and
    // 3 extend this line, so the base no longer limits a ray. A construction line has no such
    // limit to begin with.
    if (bothWays()) {
      if (kind == 0 || kind == 1) keep = in_range;
    } else {
      switch (kind) {
        case 0: keep = in_range && forward; break;
        case 1: keep = in_range; break;
        case 2: keep = forward; break;
        default: keep = true; break;
      }
    }
    if (keep) points->append(view ? base_ + direction_.times(t) : shown);
  }
  // 1 means that the line and the full circle meet. Points outside the range may have been
  // dropped, so the list can still be unchanged.
  return 1;
}

int UnboundedLineCommon::intersectCircle(const Point3d& centre, const Vector3d& normal, double radius, int kind,
                                         const Vector3d* view, ValueArray<Point3d>* points) const {
  // A circle has no ends, so it is treated as an arc that is already extended: 0 becomes 2 and 1
  // becomes 3. The range test then has no say and cannot drop a point where the circle starts and
  // closes.
  const int mapped = kind == 0 ? 2 : (kind == 1 ? 3 : kind);
  return intersectArc(centre, normal, radius, 0.0, kCircleAsArcEnd, mapped, view, points);
}

int UnboundedLineCommon::meetArc(const Point3d& centre, const Vector3d& normal, double radius, double start,
                                 double end, int full, int kind, const Vector3d* view,
                                 ValueArray<Point3d>* points) const {
  return full ? intersectCircle(centre, normal, radius, kind, view, points)
              : intersectArc(centre, normal, radius, start, end, kind, view, points);
}

// ---- Entity operations ------------------------------------------------------------------------

Status UnboundedLineCommon::checkObject(const CheckReport* report) {
  // Without a report the object is only examined, as with a report that does not ask for repairs.
  const int fix = report && report->fixMode();
  if (fix) beginModify(1, 1, kUndoKindImage);
  else if (!isOpen()) check_call_result("unbounded line open", __FILE__, __LINE__, status_text(StatusNotOpen));
  EntityImpl::checkObject(report);
  if (direction_.isZeroLength()) {
    if (!fix) return kCheckFaultFound;
    // A zero vector leaves nothing to recover the direction from, so the Z axis takes its place.
    direction_ = Vector3d(0.0, 0.0, 1.0);
    return kCheckFaultFixed;
  }
  const Vector3d unit = direction_.normal();
  // readBinaryBody stores the direction exactly as filed, so one that is not of unit length can
  // get this far. The repair keeps where it points and corrects the length.
  if (unit.notEqual(direction_)) {
    if (!fix) return kCheckFaultFound;
    direction_ = unit;
    return kCheckFaultFixed;
  }
  return StatusOk;
}

Status UnboundedLineCommon::snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                                       ValueArray<Point3d>* out) const {
  TR_UNBOUNDED_OPEN();
  switch (mode) {
    case kSnapEndPoint:
      // The base is offered as the end point of a ray and as the mid point of a construction line.
      // Each variant refuses the other mode.
      if (bothWays()) return StatusInvalidInput;
      out->append(base_);
      return StatusOk;
    case kSnapMidPoint:
      if (!bothWays()) return StatusInvalidInput;
      out->append(base_);
      return StatusOk;
    case kSnapPerpendicular: {
      Point3d foot;
      // The foot is sought on the extended line, so for a ray it may lie behind the base. The
      // nearest snap below passes 0 and stays on the ray.
      closestPointTo(last, &foot, 1);
      out->append(foot);
      return StatusOk;
    }
    case kSnapNearest: {
      // The third row of the view matrix serves as the viewing direction, so the nearest point is
      // the one that looks nearest on the screen.
      const Vector3d view_direction(view.entry[2][0], view.entry[2][1], view.entry[2][2]);
      Point3d nearest;
      if (closestPointAlong(pick, view_direction, &nearest, 0) != StatusOk) return StatusInvalidInput;
      out->append(nearest);
      return StatusOk;
    }
    default: return StatusInvalidInput;
  }
}

Status UnboundedLineCommon::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  TR_UNBOUNDED_OPEN();
  // The distance follows the pixel size of the current view, so the outer grips keep their
  // distance from the base on the screen at any zoom.
  const double g = pixel_size() * kUnboundedGripPixels;
  // The order is fixed, since moveGripPoints works by index: 0 is the base, 1 the grip ahead and 2
  // the one behind, which only a construction line has.
  points->append(base_);
  points->append(base_ + direction_.times(g));
  if (bothWays()) points->append(base_ - direction_.times(g));
  return StatusOk;
}

// The stretch points are the grips in the same order, which lets moveStretchPoints pass its
// indices on unchanged.
Status UnboundedLineCommon::stretchPoints(ValueArray<Point3d>* points) const {
  ValueArray<int> modes, ids;
  return gripPoints(points, &modes, &ids);
}

Status UnboundedLineCommon::moveStretchPoints(const void* indices, const Vector3d& offset) {
  beginModify(1, 1, kUndoKindImage);
  return moveGripPoints(indices, offset);
}

Status UnboundedLineCommon::moveGripPoints(const void* indices, const Vector3d& offset) {
  beginModify(1, 1, kUndoKindImage);
  const auto* chosen = static_cast<const ValueArray<int>*>(indices);
  // No chosen grips means nothing to move, which counts as success.
  if (!chosen || chosen->isEmpty()) return StatusOk;
  const int last_grip = bothWays() ? 2 : 1;
  // Every index is checked before the geometry changes, so one bad index does not leave the line
  // half moved.
  for (int i = 0; i < chosen->length(); ++i) {
    const int index = (*chosen)[i];
    if (index >= 0 && index <= last_grip) continue;
    if (bothWays()) return StatusInvalidInput;
    TR_ASSERT(index >= 0 && index <= last_grip);
    return StatusOk;
  }
  const int index = (*chosen)[0];
  // With the base or several grips chosen the whole line moves and keeps its direction. A single
  // outer grip turns the line about its base.
  if (chosen->length() > 1 || index == 0) {
    base_.moveBy(offset);
    return StatusOk;
  }
  ValueArray<Point3d> grips;
  ValueArray<int> modes, ids;
  gripPoints(&grips, &modes, &ids);
  // Only the side to which the grip moves matters, not how far. With the base at the origin, a
  // grip at (50, 0, 0) moved by (0, 50, 0) gives the direction (1, 1, 0), stored at unit length.
  const Point3d moved = grips[index] + offset;
  // A grip dropped on the base leaves no direction to take, so the old one stays and the move is
  // refused.
  if (moved.isEqualTo(base_)) return StatusInvalidInput;
  // The third grip of the construction line lies behind its base: moving it turns the line the
  // other way round, so the direction keeps pointing from the base towards the second grip.
  const Vector3d towards = index == 2 ? base_ - moved : moved - base_;
  direction_ = towards.normal();
  return StatusOk;
}

Status UnboundedLineCommon::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  base_.transformBy(matrix);
  Vector3d moved = direction_;
  moved.transformBy(matrix);
  // Scaling is taken out again: a matrix that doubles everything turns (1, 0, 0) into (2, 0, 0),
  // and (1, 0, 0) is stored. If the matrix flattens the direction to nothing, the former one is
  // kept.
  if (!moved.isZeroLength()) direction_ = moved.normal();
  return StatusOk;
}

Status UnboundedLineCommon::transformedCopy(const Matrix3d& matrix, EntityFacade** out) const {
  TR_UNBOUNDED_OPEN();
  *out = nullptr;
  EntityFacade* copy = copyOfThis();
  // Ok with a null *out is the answer when no copy could be made, so callers must test the pointer
  // as well as the status.
  if (!copy) return StatusOk;
  UnboundedLineCommon* impl = unbounded_line_of(copy);
  Point3d base = base_;
  base.transformBy(matrix);
  Vector3d direction = direction_;
  direction.transformBy(matrix);
  // The fields of the new copy are written directly, so this step announces no change.
  impl->base_ = base;
  impl->direction_ = direction.normal();
  *out = copy;
  return StatusOk;
}

Status UnboundedLineCommon::geomExtents(EntityExtents* out) const {
  TR_UNBOUNDED_OPEN();
  *out = empty_extents();
  // A line without end has no finite box, so only the base and the second point are covered.
  // Nothing may be ruled out for lying outside these extents, because the line runs on beyond
  // them.
  extents_add_point(base_, out);
  extents_add_point(secondPoint(), out);
  return StatusOk;
}

int UnboundedLineCommon::drawGeometry(const DrawContext& context) const {
  // A drawing context may lack the primitive, and 0 then tells the caller that nothing was drawn.
  // The second point only shows the primitive which way the line runs.
  void (*primitive)(const Point3&, const Point3&) = bothWays() ? context.unbounded_line : context.ray;
  if (!primitive) return 0;
  primitive(base_.toPoint3(), secondPoint().toPoint3());
  return 1;
}

void UnboundedLineCommon::list() const {
  TR_UNBOUNDED_OPEN();
  const int group = messageGroup();
  const Point3d p = world_to_user(base_);
  const Point3d q = world_to_user(secondPoint());
  const Vector3d v = q - p;
  auto distance = [](double value) { return formatted(kFormatDistance, value); };
  print_message("%s\n", filled_message(group, 1, {distance(p.x), distance(p.y), distance(p.z)}).c_str());
  print_message("%s\n", filled_message(group, 2, {distance(v.x), distance(v.y), distance(v.z)}).c_str());
  print_message("%s\n",
                filled_message(group, 3, {formatted(kFormatAbsoluteAngle, angle_of(p.toPoint3(), q.toPoint3()))})
                    .c_str());
  // The angle out of the XY plane is listed only when the two points differ enough in height. For
  // a difference of (0.6, 0, 0.8) it is atan2(0.8, 0.6), about 0.927 radians.
  if (std::fabs(q.z - p.z) >= kUnboundedListZTolerance) {
    const double rise = normalize_angle(math_atan2(q.z - p.z, distance_2d(p.toPoint3(), q.toPoint3())));
    print_message("%s\n", filled_message(group, 4, {formatted(kFormatRelativeAngle, rise)}).c_str());
  }
  print_message("%s\n", filled_message(group, 5, {}).c_str());
}

// ---- Filing ------------------------------------------------------------------------------------

Status UnboundedLineCommon::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return base;
  // The geometry holds no object ids, so an id-mapping filer gets nothing from here.
  // readBinaryBody has to skip the same kind, or the two would fall out of step.
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  const double point[3] = {base_.x, base_.y, base_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  // Binary values carry no codes. The order, point before direction, is the whole format and must
  // match readBinaryBody.
  filer->writePoint3d(point);
  filer->writeVector3d(direction);
  return filer->status();
}

Status UnboundedLineCommon::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return base;
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  double point[3] = {}, direction[3] = {};
  filer->readPoint3d(point);
  filer->readVector3d(direction);
  // Both values are read into locals first, so a failed read leaves the line as it was.
  if (filer->status() != StatusOk) return filer->status();
  base_ = Point3d::fromXyz(point);
  direction_ = Vector3d::fromXyz(direction);
  return filer->status();
}

Status UnboundedLineCommon::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return filer->status();
  filer->writeText(kGroupMarker, subclassMarker());
  const double point[3] = {base_.x, base_.y, base_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  filer->writePoint3d(kGroupBase, point, -1);
  filer->writeVector3d(kGroupDirection, direction, kDirectionPrecision);
  return filer->status();
}

Status UnboundedLineCommon::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return filer->status() != StatusOk ? filer->status() : base;
  if (!take_subclass_marker(filer, subclassMarker())) return filer->status() != StatusOk ? filer->status() : StatusBadTaggedValue;
  Point3d point;
  // Starts as zero so that a missing direction pair is caught by the test after the loop. A
  // missing base pair leaves the default point.
  Vector3d direction(0.0, 0.0, 0.0);
  TypedValue pair{};
  // The pairs may come in any order, unknown codes are passed over, and the last of a repeated
  // code counts.
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      // This pair belongs to whatever follows the line's data. It is pushed back so that the next
      // reader still finds it.
      filer->pushBack();
      break;
    }
    if (pair.code == kGroupBase) point = Point3d::fromXyz(pair.value.point);
    else if (pair.code == kGroupDirection) direction = Vector3d::fromXyz(pair.value.point);
  }
  if (filer->status() != StatusOk) return filer->status();
  // Testing the length covers all three components at once, since an infinite or NaN component
  // makes the length non-finite too.
  if (direction.isZeroLength() || !finite(point) || !std::isfinite(direction.length())) return kNoUsableDirection;
  beginModify(1, 1, kUndoKindImage);
  base_ = point;
  direction_ = direction.normal();
  return filer->status();
}

// ---- The curve operations of both facades ---------------------------------------------------

UnboundedLineCommon* UnboundedCurveFacade::common() const { return unbounded_line_of(this); }

// A facade without a line implementation answers 0 here. The operations with a status answer
// StatusNullObject and leave their outputs alone.
int UnboundedCurveFacade::isClosedCurve() const { return common() ? common()->isClosed() : 0; }
int UnboundedCurveFacade::hasPeriodicParameter() const { return common() ? common()->isPeriodic() : 0; }
int UnboundedCurveFacade::liesInPlane() const { return common() ? common()->isPlanar() : 0; }
Status UnboundedCurveFacade::supportPlane(Plane3d* out, std::int32_t* kind) const {
  return common() ? common()->getPlane(out, kind) : StatusNullObject;
}
Status UnboundedCurveFacade::parameterAtStart(double* out) const {
  return common() ? common()->startParam(out) : StatusNullObject;
}
Status UnboundedCurveFacade::parameterAtEnd(double* out) const {
  return common() ? common()->endParam(out) : StatusNullObject;
}
Status UnboundedCurveFacade::pointAtStart(Point3d* out) const {
  return common() ? common()->startPoint(out) : StatusNullObject;
}
Status UnboundedCurveFacade::pointAtEnd(Point3d* out) const {
  return common() ? common()->endPoint(out) : StatusNullObject;
}
Status UnboundedCurveFacade::pointForParameter(double parameter, Point3d* out) const {
  return common() ? common()->pointAtParam(parameter, out) : StatusNullObject;
}
Status UnboundedCurveFacade::parameterForPoint(const Point3d& point, double* out) const {
  return common() ? common()->paramAtPoint(point, out) : StatusNullObject;
}
Status UnboundedCurveFacade::lengthToParameter(double parameter, double* out) const {
  return common() ? common()->distAtParam(parameter, out) : StatusNullObject;
}
Status UnboundedCurveFacade::parameterForLength(double length, double* out) const {
  return common() ? common()->paramAtDist(length, out) : StatusNullObject;
}
Status UnboundedCurveFacade::lengthToPoint(const Point3d& point, double* out) const {
  return common() ? common()->distAtPoint(point, out) : StatusNullObject;
}
Status UnboundedCurveFacade::pointForLength(double length, Point3d* out) const {
  return common() ? common()->pointAtDist(length, out) : StatusNullObject;
}
// The derivatives at a point are those at its parameter; a point off the line is refused as
// parameterForPoint refuses it.
Status UnboundedCurveFacade::derivativeForPoint(const Point3d& point, Vector3d* out) const {
  if (!common()) return StatusNullObject;
  double t = 0.0;
  Status status = common()->paramAtPoint(point, &t);
  return status == StatusOk ? common()->firstDeriv(t, out) : status;
}
Status UnboundedCurveFacade::derivativeForParameter(double parameter, Vector3d* out) const {
  return common() ? common()->firstDeriv(parameter, out) : StatusNullObject;
}
Status UnboundedCurveFacade::secondDerivativeForPoint(const Point3d& point, Vector3d* out) const {
  if (!common()) return StatusNullObject;
  double t = 0.0;
  Status status = common()->paramAtPoint(point, &t);
  return status == StatusOk ? common()->secondDeriv(t, out) : status;
}
Status UnboundedCurveFacade::secondDerivativeForParameter(double parameter, Vector3d* out) const {
  return common() ? common()->secondDeriv(parameter, out) : StatusNullObject;
}
Status UnboundedCurveFacade::nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                                               int extend) const {
  return common() ? common()->closestPointAlong(point, direction, out, extend) : StatusNullObject;
}
Status UnboundedCurveFacade::nearestPoint(const Point3d& point, Point3d* out, int extend) const {
  return common() ? common()->closestPointTo(point, out, extend) : StatusNullObject;
}
Status UnboundedCurveFacade::projectionAlong(const Plane3d& plane, const Vector3d& direction,
                                             EntityFacade** out) const {
  return common() ? common()->projectedCurve(plane, direction, out) : StatusNullObject;
}
Status UnboundedCurveFacade::projectionOnPlane(const Plane3d& plane, EntityFacade** out) const {
  return common() ? common()->orthoProjectedCurve(plane, out) : StatusNullObject;
}
Status UnboundedCurveFacade::offsetCopies(double distance, void* list) const {
  if (!common()) return StatusNullObject;
  // The list arrives untyped and is cast without a check. It must be a ValueArray of void
  // pointers, here and in both split methods below.
  return list ? common()->offsetCurves(distance, static_cast<ValueArray<void*>*>(list)) : StatusInvalidInput;
}
Status UnboundedCurveFacade::splitAtPoints(const ValueArray<Point3d>& points, void* list) const {
  if (!common()) return StatusNullObject;
  return list ? common()->splitAtPoints(points, static_cast<ValueArray<void*>*>(list)) : StatusInvalidInput;
}
Status UnboundedCurveFacade::splitAtParameters(const ValueArray<double>& parameters, void* list) const {
  if (!common()) return StatusNullObject;
  return list ? common()->splitAtParams(parameters, static_cast<ValueArray<void*>*>(list)) : StatusInvalidInput;
}
Status UnboundedCurveFacade::extendToPoint(int at_start, const Point3d& point) {
  return common() ? common()->extendToPoint(at_start, point) : StatusNullObject;
}
Status UnboundedCurveFacade::extendToParameter(double parameter) {
  return common() ? common()->extendToParam(parameter) : StatusNullObject;
}

// ---- The facades ---------------------------------------------------------------------------------

UnboundedLineFacade::UnboundedLineFacade() {
  void* memory = object_alloc(sizeof(UnboundedLineImpl));
  // If no memory can be had, the facade stays without an implementation. Its setters then answer
  // StatusNullObject and its getters default values.
  if (memory) bind_impl(this, new (memory) UnboundedLineImpl(this));
}
UnboundedLineFacade::UnboundedLineFacade(void* impl_memory) {
  // The implementation is built in place, so the memory handed in must be large enough and
  // suitably aligned for an UnboundedLineImpl.
  bind_impl(this, new (impl_memory) UnboundedLineImpl(this));
}
UnboundedLineFacade::UnboundedLineFacade(void* impl_memory, BuiltForReading) {
  bind_impl(this, new (impl_memory) UnboundedLineImpl(this, BuiltForReading{}));
}
RuntimeClass* UnboundedLineFacade::isA() const { return g_unbounded_line_class_desc; }
// The cast is unchecked. It holds because the constructors of this facade bind no other
// implementation type, and a null implementation stays null.
UnboundedLineImpl* UnboundedLineFacade::unboundedLineImpl() const {
  return static_cast<UnboundedLineImpl*>(heldImpl());
}
Point3d UnboundedLineFacade::basePoint() const { return unboundedLineImpl() ? unboundedLineImpl()->basePoint() : Point3d(); }
Status UnboundedLineFacade::setBasePoint(const Point3d& point) {
  return unboundedLineImpl() ? unboundedLineImpl()->setBasePoint(point) : StatusNullObject;
}
Vector3d UnboundedLineFacade::direction() const {
  return unboundedLineImpl() ? unboundedLineImpl()->direction() : Vector3d();
}
Status UnboundedLineFacade::setDirection(const Vector3d& direction) {
  return unboundedLineImpl() ? unboundedLineImpl()->setDirection(direction) : StatusNullObject;
}

// The twin is the variant that runs both ways, as new_unbounded_line chooses it. It differs from
// the facade above in its implementation type and class descriptor.
UnboundedLineTwinFacade::UnboundedLineTwinFacade() {
  void* memory = object_alloc(sizeof(UnboundedLineTwinImpl));
  if (memory) bind_impl(this, new (memory) UnboundedLineTwinImpl(this));
}
UnboundedLineTwinFacade::UnboundedLineTwinFacade(void* impl_memory) {
  bind_impl(this, new (impl_memory) UnboundedLineTwinImpl(this));
}
UnboundedLineTwinFacade::UnboundedLineTwinFacade(void* impl_memory, BuiltForReading) {
  bind_impl(this, new (impl_memory) UnboundedLineTwinImpl(this, BuiltForReading{}));
}
RuntimeClass* UnboundedLineTwinFacade::isA() const { return g_unbounded_line_twin_class_desc; }
UnboundedLineTwinImpl* UnboundedLineTwinFacade::unboundedLineTwinImpl() const {
  return static_cast<UnboundedLineTwinImpl*>(heldImpl());
}
Point3d UnboundedLineTwinFacade::basePoint() const {
  return unboundedLineTwinImpl() ? unboundedLineTwinImpl()->basePoint() : Point3d();
}
Status UnboundedLineTwinFacade::setBasePoint(const Point3d& point) {
  return unboundedLineTwinImpl() ? unboundedLineTwinImpl()->setBasePoint(point) : StatusNullObject;
}
Vector3d UnboundedLineTwinFacade::direction() const {
  return unboundedLineTwinImpl() ? unboundedLineTwinImpl()->direction() : Vector3d();
}
Status UnboundedLineTwinFacade::setDirection(const Vector3d& direction) {
  return unboundedLineTwinImpl() ? unboundedLineTwinImpl()->setDirection(direction) : StatusNullObject;
}

UnboundedLineCommon* unbounded_line_of(const DbObjectFacade* facade) {
  // The dynamic cast finds the shared body of either variant and gives null for any other entity,
  // so this also serves as the test for being an unbounded line.
  return facade ? dynamic_cast<UnboundedLineCommon*>(persistent_impl_of(facade)) : nullptr;
}

RuntimeObject* create_unbounded_line_facade() {
  return create_entity_facade<UnboundedLineFacade, UnboundedLineImpl>();
}
RuntimeObject* create_unbounded_line_twin_facade() {
  return create_entity_facade<UnboundedLineTwinFacade, UnboundedLineTwinImpl>();
}

EntityFacade* new_unbounded_line(int both_ways, const Point3d& base, const Vector3d& direction) {
  // A non-zero both_ways chooses the construction line and zero the ray. splitAtPoints uses the
  // ray form for the open pieces of both variants.
  RuntimeObject* made = both_ways ? create_unbounded_line_twin_facade() : create_unbounded_line_facade();
  auto* facade = static_cast<EntityFacade*>(made);
  UnboundedLineCommon* impl = unbounded_line_of(facade);
  if (!impl) {
    delete_runtime_object(made);
    return nullptr;
  }
  // Going through the setters means the direction may have any length: (0, 0, 5) is stored as (0,
  // 0, 1).
  impl->setBasePoint(base);
  impl->setDirection(direction);
  return facade;
}

}  // namespace tracery
