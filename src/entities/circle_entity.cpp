/*
 * Keeps a circle as a centre in the plane frame of its normal, a radius, a thickness and that
 * normal, and answers curve, extents, drawing, filing and intersection questions from them. World
 * points are carried into the frame when stored and back when asked for, so the stored centre has
 * meaning only together with the stored normal. The setter, the loads and transformStored refuse a
 * radius that is not above 0. Both intersection calls end in intersectCurves, which picks a method
 * by the other entity's type and appends world points. The facade forwards to the implementation
 * bound to it.
 */
#include "entities/circle_entity.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "entities/arc_entity.h"
#include "entities/arc_meeting.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_record_road.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The tagged writer and reader share this text, so sections filed under one spelling are not taken
// once it changes.
const char* const kCircleSubclassMarker = "Circle";

namespace {

// Group codes of the circle's tagged section, used by both writeCircleTagged and readCircleTagged.
// The marker code also ends the section when it comes up again while reading.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupCentre = 10;
constexpr int16_t kGroupRadius = 40;
constexpr int16_t kGroupNormal = 210;

// False for 0.0, negative radii and NaN.
bool is_valid_radius(double r) { return r > 0.0; }

}  // namespace

// ---- Construction -------------------------------------------------------------------------

CircleImpl::CircleImpl(DbObjectFacade* facade) : ExtrudedEntityImpl(facade, "circle") {}

CircleImpl::CircleImpl(DbObjectFacade* facade, BuiltForReading)
    : ExtrudedEntityImpl(facade, "circle", BuiltForReading{}) {}

// ---- Own operations -----------------------------------------------------------------------

Point3d* CircleImpl::center(Point3d* out) const {
  checkOpen();
  *out = centre_;
  // The stored centre is turned into a world point with the normal of the moment. Code that
  // replaces the normal and wants the world centre kept must fetch the centre first and set it
  // again afterwards, as transformCircle does.
  plane_to_world_point(storedNormal(), out);
  return out;
}

// The point is a world point and is kept in the frame of the current normal, its z becoming the
// height of the circle's plane along that normal. Set the normal before the centre: a later change
// of normal leaves these three numbers alone and so moves the world centre.
Status CircleImpl::setCenter(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  centre_ = point;
  world_to_plane_point(storedNormal(), &centre_);
  return StatusOk;
}

double CircleImpl::radius() const {
  checkOpen();
  return radius_;
}

Status CircleImpl::setRadius(double radius) {
  beginModify(1, 1, kUndoKindImage);
  // The announcement has already been made here, but a refused radius leaves the kept one as it
  // was.
  if (!is_valid_radius(radius)) return StatusInvalidInput;
  radius_ = radius;
  return StatusOk;
}

// The normal is brought to unit length on a copy before it is kept. intersectCurves counts on
// that: it compares the dot product of two normals with 1 to find parallel planes and takes dot
// products with a normal as distances.
Status CircleImpl::setNormal(const Vector3d& normal) {
  Vector3d unit = normal;
  unit.normalize();
  return ExtrudedEntityImpl::setNormal(unit);
}

// ---- Curve operations ---------------------------------------------------------------------

int CircleImpl::isClosed() const {
  checkOpen();
  return 1;
}

// The curve parameter is the angle in radians from the plane's x axis, running over one turn from
// 0 to 2pi.
Status CircleImpl::startParameter(double* out) const {
  checkOpen();
  *out = 0.0;
  return StatusOk;
}

Status CircleImpl::endParameter(double* out) const {
  checkOpen();
  *out = kTwoPi;
  return StatusOk;
}

// A closed circle has no ends: the out point is left untouched, and the caller must look at the
// status before using it.
Status CircleImpl::curveStartPoint(Point3d*) const {
  checkOpen();
  return StatusNotApplicable;
}

Status CircleImpl::curveEndPoint(Point3d*) const {
  checkOpen();
  return StatusNotApplicable;
}

// The height above the plane is ignored, so a point off the circle gets the angle of its direction
// from the centre. With the centre at (2, 1) and the point at (2, -4) in the plane, atan2(-5, 0)
// gives -pi/2, which is normalised to 3pi/2. A point on the centre itself gives 0.
Status CircleImpl::parameterAtPoint(const Point3d& point, double* out) const {
  checkOpen();
  Point3d in_plane = point;
  world_to_plane_point(storedNormal(), &in_plane);
  const double angle = std::atan2(in_plane.y - centre_.y, in_plane.x - centre_.x);
  // Not a number (a centre read as such) stays so: the normalisation would end the program.
  *out = std::isnan(angle) ? angle : normalize_angle(angle);
  return StatusOk;
}

Status CircleImpl::distanceAtParameter(double parameter, double* out) const {
  checkOpen();
  // The slack lets through an end parameter that rounding has pushed just over 2pi. The length is
  // angle times radius: a half turn on radius 2 gives 2pi.
  TR_ASSERT(parameter >= 0.0 && parameter <= kTwoPi + kCircleParameterSlack);
  *out = parameter * radius_;
  return StatusOk;
}

// Builds the world form of the circle, or of a part of it, on which the closest-point,
// point-at-parameter and extents code works. Angles count from the same plane x axis as in
// parameterAtPoint, so parameters can be passed between them unchanged.
CircArc3d CircleImpl::worldArc(double start_angle, double end_angle) const {
  Point3d c = centre_;
  const Vector3d n = storedNormal();
  plane_to_world_point(n, &c);
  // The plane's x axis (the arbitrary-axis rule), from which the angles are measured.
  return CircArc3d(c, n, n.perpendicular(), radius_, start_angle, end_angle);
}

// The unnamed last argument is not used: the full turn is searched whatever it says.
Status CircleImpl::closestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out, int) const {
  checkOpen();
  *out = worldArc(0.0, kTwoPi).closestPointTo(point, direction);
  return StatusOk;
}

Status CircleImpl::closestPointTo(const Point3d& point, Point3d* out, int) const {
  checkOpen();
  *out = worldArc(0.0, kTwoPi).closestPointTo(point);
  return StatusOk;
}

Status CircleImpl::pointAtParameter(double parameter, Point3d* out) const {
  checkOpen();
  *out = worldArc(0.0, kTwoPi).pointAt(parameter);
  return StatusOk;
}

Status CircleImpl::plane(Plane3d* out, std::int32_t* kind) const {
  checkOpen();
  Point3d c;
  // Goes through center() because the plane is wanted in world terms, while centre_ is in the
  // plane frame.
  center(&c);
  *out = Plane3d::fromPointNormal(c, storedNormal());
  *kind = 1;
  return StatusOk;
}

Status CircleImpl::area(double* out) const {
  checkOpen();
  *out = kCircleAreaFactor * radius_ * radius_;
  return StatusOk;
}

// ---- Entity operations --------------------------------------------------------------------

Status CircleImpl::sweptExtents(double start_angle, double end_angle, bool full, EntityExtents* out) const {
  *out = empty_extents();
  // The box is gathered from a few points: the two ends of a partial sweep and the points where
  // the curve runs furthest along x, y and z. Each is added again, shifted by the thickness along
  // the normal, when the thickness is more than the tolerance.
  const CircArc3d arc = worldArc(start_angle, end_angle);
  const Vector3d u = arc.refVec();
  const Vector3d v = arc.normal().cross(u);
  const Vector3d lift = arc.normal().times(storedThickness());
  const bool thick = std::fabs(storedThickness()) > kCircleSmallTolerance;
  auto add = [&](const Point3d& p) {
    extents_add_point(p, out);
    if (thick) extents_add_point(p + lift, out);
  };
  // A partial sweep can reach its furthest point at an end rather than at an extreme of the whole
  // circle, so both ends go in. A full turn has no ends to add.
  if (!full) {
    add(arc.startPoint());
    add(arc.endPoint());
  }
  // The extreme points along each world axis: c_k + r (u_k cos a + v_k sin a) is largest at
  // a = atan2(v_k, u_k) and smallest half a turn on.
  const double uk[3] = {u.x, u.y, u.z};
  const double vk[3] = {v.x, v.y, v.z};
  // For the normal (0, 0, 1), u is (1, 0, 0) and v is (0, 1, 0). The x axis then gives the angles
  // 0 and pi, the y axis pi/2 and 3pi/2, and the z axis is skipped because the circle does not
  // rise along it.
  for (int k = 0; k < 3; ++k) {
    if (uk[k] == 0.0 && vk[k] == 0.0) continue;
    const double a = std::atan2(vk[k], uk[k]);
    if (std::isnan(a)) continue;
    for (double angle : {a, a + kPi}) {
      const double at = normalize_angle(angle);
      // An extreme outside a partial sweep is not on the curve and would make the box too large.
      if (full || arc.containsAngle(at)) add(arc.pointAt(at));
    }
  }
  if (extents_are_empty(*out)) add(arc.center());  // an axis-free degenerate circle
  return StatusOk;
}

// Gives 0 when the context takes no arcs, so that the caller knows nothing was drawn. The centre
// goes out in the plane frame along with the normal, not as a world point.
int CircleImpl::drawGeometry(const DrawContext& context) const {
  if (!context.arc) return 0;
  context.arc(centre_.toPoint3(), storedNormal().toVector3(), radius_, 0.0, 0.0, 1, storedThickness());
  return 1;
}

Status CircleImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  return sweptExtents(0.0, kTwoPi, true, out);
}

// The order matters. The world centre is taken with the old normal, moved, and put back by
// setCenter only after the new normal is stored, because setCenter converts with the stored
// normal. Storing the normal later would leave the centre in the wrong frame.
void CircleImpl::transformCircle(const Matrix3d& matrix) {
  Point3d c;
  center(&c);
  c.transformBy(matrix);
  Vector3d moved;
  storeNormal(*transformed_normal(&moved, matrix, storedNormal()));
  setCenter(c);
  radius_ = matrix_scale_factor(matrix, radius_);
  const double t = storedThickness();
  // A thickness within the tolerance counts as none and is left unscaled.
  if (std::fabs(t) > kCircleSmallTolerance) storeThickness(matrix_scale_factor(matrix, t));
}

Status CircleImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // Other matrices would turn the circle into an ellipse, which this class cannot hold. The
  // refusal comes after the announcement but before any field is changed.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  transformCircle(matrix);
  return StatusOk;
}

// Works in two steps so that failure costs nothing: mapTransformed computes and checks without
// touching the circle, and only when it succeeds is the change announced and stored. 0 means the
// circle is as it was and no change was announced.
int CircleImpl::transformStored(StoredTransform& transform) {
  CircleMapping mapped;
  if (!mapTransformed(transform, &mapped)) return 0;
  transform.beginModify(this);
  storeTransformed(mapped, transform);
  return 1;
}

int CircleImpl::mapTransformed(StoredTransform& transform, CircleMapping* out) const {
  // Radius 3 under scale 2 becomes 6. A scale of 0, a negative one or NaN gives a product that is
  // not above 0 and is refused.
  const double radius = radius_ * transform.scale();
  // The record's load refuses such a radius and keeps the circle as it was.
  if (!is_valid_radius(radius)) return 0;
  // The frame must be set from the old normal before mapFrame is called, since the centre is given
  // in the frame of that normal.
  transform.setFrame(storedNormal().toVector3());
  const Point3 centre = transform.mapFrame(Point3{centre_.x, centre_.y, centre_.z});
  // The elevation is the height of the new plane: the image of any point of the old one.
  const double elevation = transform.mapFrame(Point3{0.0, 0.0, centre_.z}).z;
  out->centre = Point3d(centre.x, centre.y, elevation);
  out->radius = radius;
  return 1;
}

void CircleImpl::storeTransformed(const CircleMapping& mapped, const StoredTransform& transform) {
  centre_ = mapped.centre;
  storeNormal(Vector3d::fromVector3(transform.newNormal()));
  radius_ = mapped.radius;
  // No stored thickness times a finite scale is none again, which storeThickness would keep as
  // it is; an infinite or undefined scale gives what the product gives.
  const bool thick = (layoutFlags() & kExtrudedThicknessStored) != 0;
  // With nothing stored, 0 times a finite scale is 0 and the store is skipped. 0 times an infinite
  // scale is NaN, which compares unequal to 0 and is therefore stored.
  const double thickness = (thick ? storedThickness() : 0.0) * transform.scale();
  if (thick || thickness != 0.0) storeThickness(thickness);
}

// ---- The current-entity record ------------------------------------------------------------

int CircleImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  // The height of the plane travels in the elevation field and the record's centre has z 0.
  // loadFromCoreRecord joins the two again, so both sides must change together.
  record.centre = Point3{centre_.x, centre_.y, 0.0};
  record.elevation = centre_.z;
  record.radius = radius_;
  record.thickness = storedThickness();
  record.extrusion = storedNormal().toVector3();
  record.start_angle = 0.0;
  record.end_angle = 0.0;
  // An erased circle is marked by the negative of its type number, and the same signed value is
  // returned.
  record.type = isErased() ? static_cast<int16_t>(-kCoreCircle) : kCoreCircle;
  return record.type;
}

Status CircleImpl::loadFromCoreRecord() {
  const EntityRecord& record = g_current_entity;
  // Checked before anything is taken, so that a refused record leaves the circle whole.
  if (!is_valid_radius(record.radius)) return StatusInvalidInput;
  const Status status = loadCommonFromCore();
  // The common entity part comes before the circle's own fields, so a failure there leaves centre,
  // radius, thickness and normal unchanged.
  if (status != StatusOk) return status;
  centre_ = Point3d(record.centre.x, record.centre.y, record.elevation);
  radius_ = record.radius;
  storeThicknessAndNormal(record.thickness, Vector3d::fromVector3(record.extrusion));
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

void CircleImpl::circleRecordReals(double* reals) const {
  // The order of the eight reals is the layout of the binary record: centre at 0 to 2, radius at
  // 3, thickness at 4, normal at 5 to 7. keepCircleRecord picks them out by the same positions.
  const Vector3d n = storedNormal();
  const double values[8] = {centre_.x, centre_.y, centre_.z, radius_, storedThickness(), n.x, n.y, n.z};
  std::copy(values, values + 8, reals);
}

// Takes the array laid out by circleRecordReals. The radius is checked before the first store, so
// a refused record changes nothing.
Status CircleImpl::keepCircleRecord(const double* reals, bool usual) {
  if (!is_valid_radius(reals[3])) return StatusInvalidInput;
  centre_ = Point3d::fromXyz(reals);
  radius_ = reals[3];
  keepReadThicknessAndNormal(reals + 4, usual);
  return StatusOk;
}

Status CircleImpl::writeBinaryBody(Serializer* filer) {
  // Calls the entity base directly and passes over ExtrudedEntityImpl, because thickness and
  // normal are among the circle's own eight reals. An id-mapping filer gets nothing beyond the
  // base part, as the circle adds no ids.
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  double reals[8];
  circleRecordReals(reals);
  return writeRecordFields<kCircleRecordFields>(filer, reals);
}

Status CircleImpl::readBinaryBody(Serializer* filer) {
  // Every real is read before any is kept: a cut or refused image leaves the circle's own as
  // they were.
  double reals[8];
  // A result of 0 means nothing usable was read, and the filer's status tells why. A result of 2
  // is handed on as the usual flag for keeping the thickness and normal.
  const int taken = readRecord<kCircleRecordFields>(filer, reals);
  if (!taken) return filer->status();
  return keepCircleRecord(reals, taken == 2);
}

Status CircleImpl::writeCircleTagged(TaggedSerializer* filer) {
  filer->writeText(kGroupMarker, kCircleSubclassMarker);
  const double t = storedThickness();
  if (t != 0.0) filer->writeReal(kGroupThickness, t, -1);
  const double centre[3] = {centre_.x, centre_.y, centre_.z};
  filer->writePoint3d(kGroupCentre, centre, -1);
  filer->writeReal(kGroupRadius, radius_, -1);
  const Vector3d n = storedNormal();
  // The normal is left out when it is the default, which the reader assumes for a missing group,
  // unless the filer asks for every value.
  if (filer->fileEveryValue() || !is_default_normal(n)) {
    const double normal[3] = {n.x, n.y, n.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  return filer->status();
}

// Gathers the section into locals and touches the circle only after the whole of it has been read
// and checked. A group that comes twice counts with its last value, and unknown groups are passed
// over.
Status CircleImpl::readCircleTagged(TaggedSerializer* filer) {
  if (!take_subclass_marker(filer, kCircleSubclassMarker)) return filer->status();
  double thick = 0.0;
  double radius = 0.0;
  bool has_radius = false;
  Point3d centre;
  Vector3d normal = kDefaultNormal;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      // This pair belongs to whatever follows the circle's section, so it is put back for the next
      // reader.
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupThickness: thick = pair.value.real; break;
      case kGroupCentre: centre = Point3d::fromXyz(pair.value.point); break;
      case kGroupRadius:
        radius = pair.value.real;
        has_radius = true;
        break;
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      default: break;
    }
  }
  // The loop also ends when a read fails, so the status has to be checked here before the gathered
  // values are trusted.
  if (filer->status() != StatusOk) return filer->status();
  // A circle needs its radius: a missing or unusable one refuses the section.
  if (!has_radius || !is_valid_radius(radius)) return StatusInvalidInput;
  beginModify(1, 1, kUndoKindImage);
  centre_ = centre;
  radius_ = radius;
  // A missing thickness group resets a thickness the circle had before: the writer leaves the
  // group out for 0, so absence has to mean 0.
  storeThickness(thick);
  storeNormal(normal);
  return StatusOk;
}

Status CircleImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  return writeCircleTagged(filer);
}

// The reader takes the circle's own section too, so that a circle filed in the tagged form
// reads back whole (absent groups but the radius keep their defaults).
Status CircleImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  return readCircleTagged(filer);
}

// ---- The facade ---------------------------------------------------------------------------

CircleFacade::CircleFacade() : CurveFacade(0) {
  void* memory = object_alloc(sizeof(CircleImpl));
  // Without memory the facade stays with no implementation bound. Its methods test for that and
  // answer with StatusNullObject, a zero, or the out pointer with its target untouched.
  if (memory) bind_impl(this, new (memory) CircleImpl(this));
}

CircleFacade::CircleFacade(void* impl_memory) : CurveFacade(0) { bind_impl(this, new (impl_memory) CircleImpl(this)); }

CircleFacade::CircleFacade(void* impl_memory, BuiltForReading) : CurveFacade(0) {
  bind_impl(this, new (impl_memory) CircleImpl(this, BuiltForReading{}));
}

RuntimeClass* CircleFacade::isA() const { return g_circle_class_desc; }

CircleImpl* CircleFacade::circleImpl() const { return static_cast<CircleImpl*>(heldImpl()); }

Point3d* CircleFacade::center(Point3d* out) const { return circleImpl() ? circleImpl()->center(out) : out; }
Status CircleFacade::setCenter(const Point3d& point) {
  return circleImpl() ? circleImpl()->setCenter(point) : StatusNullObject;
}
double CircleFacade::radius() const { return circleImpl() ? circleImpl()->radius() : 0.0; }
Status CircleFacade::setRadius(double radius) {
  return circleImpl() ? circleImpl()->setRadius(radius) : StatusNullObject;
}
double CircleFacade::thickness() const { return circleImpl() ? circleImpl()->thickness() : 0.0; }
Status CircleFacade::setThickness(double thickness) {
  return circleImpl() ? circleImpl()->setThickness(thickness) : StatusNullObject;
}
Vector3d* CircleFacade::normal(Vector3d* out) const { return circleImpl() ? circleImpl()->normal(out) : out; }
Status CircleFacade::setNormal(const Vector3d& normal) {
  return circleImpl() ? circleImpl()->setNormal(normal) : StatusNullObject;
}

RuntimeObject* create_circle_facade() { return create_entity_facade<CircleFacade, CircleImpl>(); }

// The normal is set before the centre because setCenter converts the world point with the normal
// in force. The radius is last, and one that is refused deletes the new facade, so the caller gets
// either a usable circle or null.
CircleFacade* new_circle(const Point3d& centre, const Vector3d& normal, double radius) {
  auto* circle = static_cast<CircleFacade*>(create_circle_facade());
  if (!circle) return nullptr;
  circle->setNormal(normal);
  circle->setCenter(centre);
  if (circle->setRadius(radius) != StatusOk) {
    circle->deleteObject(1);
    return nullptr;
  }
  return circle;
}

}  // namespace tracery

// ---- Intersections --------------------------------------------------------------------------

namespace tracery {

namespace {

// A relative tolerance: intersectCurves multiplies it by the largest of 1, the radius and the
// centre's coordinates. It also serves unscaled for line parameters and for the test of parallel
// normals.
constexpr double kMeetTolerance = 1e-10;

// A point of the world in the plane frame of the normal (the frame the kept centre is in).
Point3d in_plane(const Vector3d& normal, const Point3d& world) {
  Point3d p = world;
  world_to_plane_point(normal, &p);
  return p;
}

// The reverse of in_plane. Passing the kept centre's z as z gives a point in the circle's own
// plane.
Point3d to_world(const Vector3d& normal, double x, double y, double z) {
  Point3d p(x, y, z);
  plane_to_world_point(normal, &p);
  return p;
}

// The points (x, y) of the line through a and b (plane frame, z ignored) on the circle of the
// centre and radius; the count, with each point's parameter along a-b.
int line_meets_circle(const Point3d& a, const Point3d& b, const Point3d& c, double r, double tol, double out[2][3]) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  // A line without length in the plane, such as one seen end-on, has no direction to divide by and
  // gives no points.
  if (l2 <= 0.0) return 0;
  // t is the foot of the perpendicular from the centre, and h is half the chord as a fraction of
  // a-b. For a (0, 3), b (10, 3), centre (5, 0) and radius 5, t is 0.5, the distance 3 and h 4/10,
  // so the parameters are 0.1 and 0.9 and the points (1, 3) and (9, 3).
  const double t = ((c.x - a.x) * dx + (c.y - a.y) * dy) / l2;
  const double fx = a.x + t * dx, fy = a.y + t * dy;
  const double d = std::hypot(c.x - fx, c.y - fy);
  if (d > r + tol) return 0;
  // A distance between r and r + tol counts as a touch. Taking 0 there avoids the square root of a
  // negative number.
  const double h = d >= r ? 0.0 : std::sqrt(r * r - d * d) / std::sqrt(l2);
  // Two points closer to the foot than the tolerance are given as the one foot point, so a tangent
  // is not reported twice.
  if (h * std::sqrt(l2) <= tol) {
    out[0][0] = fx;
    out[0][1] = fy;
    out[0][2] = t;
    return 1;
  }
  for (int k = 0; k < 2; ++k) {
    const double s = k == 0 ? t - h : t + h;
    out[k][0] = a.x + s * dx;
    out[k][1] = a.y + s * dy;
    out[k][2] = s;
  }
  return 2;
}

// Samples of one turn searched for crossings (one in a quarter degree: two crossings closer
// than that share a sample interval and are both missed only where the curves nearly touch), and
// the halvings that narrow a crossing down to the precision of doubles.
constexpr int kProjectedSamples = 1440;
// Also used for the touch search, where each step keeps two thirds of the interval instead of
// half. Eighty steps shrink its half degree by a factor of about 1e-14.
constexpr int kRefineSteps = 80;

// How far the point of the projected curve at phi lies outside the circle (negative: inside).
double projected_gap(const double e0[2], const double e1[2], const double e2[2], double radius, double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  return std::hypot(e0[0] + c * e1[0] + s * e2[0], e0[1] + c * e1[1] + s * e2[1]) - radius;
}

}  // namespace

// Finds the angles phi where e0 + cos(phi) e1 + sin(phi) e2 lies on the circle of the radius about
// the origin, sorted upwards, at most four. With e0 (0, 0), e1 (2, 0), e2 (0, 0.5) and radius 1,
// cos squared is 0.2 and the angles are about 1.107, 2.034, 4.249 and 5.176. Both a bad input and
// no meeting give 0.
int projected_circle_meets_circle(const double e0[2], const double e1[2], const double e2[2], double radius,
                                  double tol, double out[4]) {
  constexpr double kTurn = 2.0 * kCircleAreaFactor;
  if (!(radius > 0.0)) return 0;
  double gap[kProjectedSamples];
  bool all_on = true;
  for (int i = 0; i < kProjectedSamples; ++i) {
    gap[i] = projected_gap(e0, e1, e2, radius, kTurn * i / kProjectedSamples);
    if (!std::isfinite(gap[i])) return 0;
    if (std::fabs(gap[i]) > tol) all_on = false;
  }
  // The same circle: no point stands out.
  if (all_on) return 0;
  int count = 0;
  // Keeps an angle once. The second comparison catches the same point found on both sides of the
  // start of the turn, such as 0 and just under 2pi. The limit of four guards the caller's array.
  auto add = [&](double phi) {
    phi = normalize_angle(phi);
    for (int k = 0; k < count; ++k)
      if (std::fabs(out[k] - phi) <= 1e-9 || std::fabs(std::fabs(out[k] - phi) - kTurn) <= 1e-9) return;
    if (count < 4) out[count++] = phi;
  };
  for (int i = 0; i < kProjectedSamples; ++i) {
    const int next = (i + 1) % kProjectedSamples;
    double lo = kTurn * i / kProjectedSamples, hi = kTurn * (i + 1) / kProjectedSamples;
    double g_lo = gap[i];
    const double g_hi = gap[next];
    // A sample exactly on the circle is taken here. The crossing test below skips an interval
    // whose far end is exactly 0, leaving that point to the next sample so that it is not found
    // twice.
    if (g_lo == 0.0) {
      add(lo);
      continue;
    }
    if ((g_lo < 0.0) != (g_hi < 0.0) && g_hi != 0.0) {
      for (int step = 0; step < kRefineSteps && hi - lo > 0.0; ++step) {
        const double mid = 0.5 * (lo + hi);
        const double g_mid = projected_gap(e0, e1, e2, radius, mid);
        // The half whose ends still differ in sign is kept, so the crossing stays between lo and
        // hi throughout.
        if ((g_mid < 0.0) == (g_lo < 0.0)) {
          lo = mid;
          g_lo = g_mid;
        } else {
          hi = mid;
        }
      }
      add(0.5 * (lo + hi));
      continue;
    }
    // A touch: the gap is least at a sample without changing sign about it; the least gap is
    // narrowed down between the neighbouring samples and kept when it comes within tol.
    const int previous = (i + kProjectedSamples - 1) % kProjectedSamples;
    const double here = std::fabs(g_lo);
    if (here > std::fabs(gap[previous]) || here > std::fabs(g_hi)) continue;
    if ((gap[previous] < 0.0) != (g_lo < 0.0)) continue;  // a crossing, found above
    // For sample 0 the lower bound is a negative angle. This does no harm, because add brings the
    // result back into the turn.
    double a = kTurn * (i - 1) / kProjectedSamples, b = hi;
    for (int step = 0; step < kRefineSteps; ++step) {
      const double m1 = a + (b - a) / 3.0, m2 = b - (b - a) / 3.0;
      if (std::fabs(projected_gap(e0, e1, e2, radius, m1)) < std::fabs(projected_gap(e0, e1, e2, radius, m2))) b = m2;
      else a = m1;
    }
    const double phi = 0.5 * (a + b);
    // The least gap may still be a near miss. Only one within tol counts as a touch.
    if (std::fabs(projected_gap(e0, e1, e2, radius, phi)) <= tol) add(phi);
  }
  std::sort(out, out + count);
  return count;
}

// A full circle has every angle. intersectCurves asks this of both curves before it keeps a point,
// unless that curve is to be extended.
int CircleImpl::angleOnCurve(double) const { return 1; }

Status CircleImpl::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                                 intptr_t marker2) const {
  return intersectCurves(other, kind, nullptr, points, marker1, marker2);
}

Status CircleImpl::intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane,
                                          ValueArray<Point3d>* points, intptr_t marker1, intptr_t marker2) const {
  const Vector3d view = plane.normal();
  return intersectCurves(other, kind, &view, points, marker1, marker2);
}

// Shared by both intersection calls; view is null for true meetings in space and otherwise the
// direction of projection. Points found are world points on this curve's plane, appended behind
// those already in the array. Kind 1 extends this curve, 2 the other, 3 both, and other values
// neither.
Status CircleImpl::intersectCurves(EntityFacade* other, int kind, const Vector3d* view, ValueArray<Point3d>* points,
                                   intptr_t marker1, intptr_t marker2) const {
  checkOpen();
  if (!other || !points) return StatusNullObject;
  const bool extend_this = kind == 1 || kind == 3, extend_other = kind == 2 || kind == 3;
  const Vector3d n = storedNormal();
  const double r = radius_;
  // With radius 5000 and a centre at x 200000 the tolerance becomes 2e-5, since rounding errors
  // grow with the size of the coordinates.
  const double tol = kMeetTolerance * std::fmax(1.0, std::fmax(r, std::fmax(std::fabs(centre_.x),
                                                                          std::fmax(std::fabs(centre_.y), std::fabs(centre_.z)))));
  const int before = points->length();
  auto on_this = [&](double x, double y) {
    return extend_this || angleOnCurve(normalize_angle(std::atan2(y - centre_.y, x - centre_.x)));
  };
  // Seen along a view that does not look along the normal, lines are carried along it onto the
  // plane; a view in the plane shows the curve edge-on.
  double view_dot = 0.0;
  if (view) {
    view_dot = view->dot(n);
    if (std::fabs(view_dot) <= kMeetTolerance * view->length()) return StatusNotImplemented;
  }
  // Slides a world point along the view until it meets this circle's plane. For the normal (0, 0,
  // 1), a plane at height 0 and the view (1, 0, 1), the point (10, 0, 4) has s = 4 and lands on
  // (6, 0, 0). The view test above keeps the divisor away from 0.
  auto onto_plane = [&](const Point3d& world) {
    if (!view) return world;
    const Point3d c = to_world(n, centre_.x, centre_.y, centre_.z);
    const double s = (world - c).dot(n) / view_dot;
    return Point3d(world.x - view->x * s, world.y - view->y * s, world.z - view->z * s);
  };
  PersistentObject* impl = persistent_impl_of(other);
  if (const auto* curve = dynamic_cast<const ArcMeetingCurve*>(impl)) {
    // A curve that knows where it meets arcs is asked, with the kind as it sees it.
    const auto* arc = dynamic_cast<const ArcImpl*>(this);
    // This circle is the other one from that curve's side, so extending this and extending the
    // other change places. Kinds that treat both alike stay as they are.
    const int other_kind = kind == 1 ? 2 : (kind == 2 ? 1 : kind);
    curve->meetArc(to_world(n, centre_.x, centre_.y, centre_.z), n, r, arc ? arc->keptStartAngle() : 0.0,
                   arc ? arc->keptEndAngle() : 0.0, arc ? 0 : 1, other_kind, view, points);
    return StatusOk;
  }
  if (auto* line = dynamic_cast<LineImpl*>(impl)) {
    Point3d a_world, b_world;
    line->startPoint(&a_world);
    line->endPoint(&b_world);
    const Point3d a = in_plane(n, onto_plane(a_world)), b = in_plane(n, onto_plane(b_world));
    const double za = a.z - centre_.z, zb = b.z - centre_.z;
    // Both ends at the height of the circle's plane make it a problem in the plane. With a view
    // this is the usual case, because onto_plane has already carried both ends there.
    if (std::fabs(za) <= tol && std::fabs(zb) <= tol) {
      double hits[2][3];
      const int count = line_meets_circle(a, b, centre_, r, tol, hits);
      for (int k = 0; k < count; ++k) {
        if (!extend_other && (hits[k][2] < -kMeetTolerance || hits[k][2] > 1.0 + kMeetTolerance)) continue;
        if (!on_this(hits[k][0], hits[k][1])) continue;
        points->append(to_world(n, hits[k][0], hits[k][1], centre_.z));
      }
    } else if (std::fabs(za - zb) > tol) {
      // Crossing the plane: one point, which must lie on the circle.
      const double t = za / (za - zb);
      const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
      if ((extend_other || (t >= -kMeetTolerance && t <= 1.0 + kMeetTolerance)) &&
          std::fabs(std::hypot(x - centre_.x, y - centre_.y) - r) <= tol && on_this(x, y))
        points->append(to_world(n, x, y, centre_.z));
    }
  } else if (auto* circle = dynamic_cast<CircleImpl*>(impl)) {
    const Vector3d n2 = circle->storedNormal();
    Point3d c2_world = circle->centre_;
    plane_to_world_point(n2, &c2_world);
    const Point3d c2 = in_plane(n, onto_plane(c2_world));
    const double r2 = circle->radius_;
    // The absolute value makes opposite normals count as parallel too.
    const bool parallel = std::fabs(std::fabs(n.dot(n2)) - 1.0) <= kMeetTolerance;
    auto on_other = [&](const Point3d& world) {
      if (extend_other) return true;
      // The angle is measured in the other curve's own frame, since its x axis need not agree with
      // this one's.
      const Point3d p = in_plane(n2, world);
      return circle->angleOnCurve(normalize_angle(std::atan2(p.y - circle->centre_.y, p.x - circle->centre_.x))) != 0;
    };
    // Seen along the view, the other's point over a point of this plane.
    auto back_on_other = [&](const Point3d& world) {
      // Called only when there is a view. A view lying in the other's plane never reaches a single
      // point of it, so the point is returned as it came instead of dividing by nearly 0.
      const double along = view->dot(n2);
      if (std::fabs(along) <= kMeetTolerance * view->length()) return world;
      const double t = (world - c2_world).dot(n2) / along;
      return Point3d(world.x - view->x * t, world.y - view->y * t, world.z - view->z * t);
    };
    if (view && !parallel) {
      // The other, carried along the view onto this plane, shows as an ellipse: its points at
      // parameter phi about its centre, in this plane's frame, less this centre.
      const Point3d o = to_world(n2, 0.0, 0.0, 0.0);
      const Point3d ax = to_world(n2, 1.0, 0.0, 0.0), ay = to_world(n2, 0.0, 1.0, 0.0);
      // The images of the frame's unit points less the image of its origin give the world
      // directions of the other's x and y axes.
      const Vector3d u2(ax.x - o.x, ax.y - o.y, ax.z - o.z), v2(ay.x - o.x, ay.y - o.y, ay.z - o.z);
      auto shown = [&](const Vector3d& offset) {
        return in_plane(n, onto_plane(Point3d(c2_world.x + offset.x, c2_world.y + offset.y, c2_world.z + offset.z)));
      };
      // Carrying points along the view onto the plane keeps straight combinations intact, so the
      // images of the centre and of the ends of two radii describe the whole projected curve.
      // Taking m0 off the other two leaves the pure directions e1 and e2.
      const Point3d m0 = shown(Vector3d(0.0, 0.0, 0.0));
      const Point3d m1 = shown(Vector3d(u2.x * r2, u2.y * r2, u2.z * r2));
      const Point3d m2 = shown(Vector3d(v2.x * r2, v2.y * r2, v2.z * r2));
      const double e0[2] = {m0.x - centre_.x, m0.y - centre_.y};
      const double e1[2] = {m1.x - m0.x, m1.y - m0.y};
      const double e2[2] = {m2.x - m0.x, m2.y - m0.y};
      double phis[4];
      const int count = projected_circle_meets_circle(e0, e1, e2, r, tol, phis);
      for (int k = 0; k < count; ++k) {
        const double c = std::cos(phis[k]), s = std::sin(phis[k]);
        const double x = centre_.x + e0[0] + c * e1[0] + s * e2[0], y = centre_.y + e0[1] + c * e1[1] + s * e2[1];
        // The same phi on the other circle itself, in space. on_other needs this point, because
        // the projected one does not in general lie on the other curve.
        const Point3d other_world(c2_world.x + r2 * (c * u2.x + s * v2.x), c2_world.y + r2 * (c * u2.y + s * v2.y),
                                  c2_world.z + r2 * (c * u2.z + s * v2.z));
        if (!on_this(x, y) || !on_other(other_world)) continue;
        // A curve seen edge-on shows each point twice.
        bool seen = false;
        // Only points added by this call are compared. Those the caller already had in the array
        // do not hold back a new one.
        for (int j = before; j < points->length() && !seen; ++j) {
          const Point3d q = in_plane(n, (*points)[j]);
          seen = std::fabs(q.x - x) <= tol && std::fabs(q.y - y) <= tol;
        }
        if (!seen) points->append(to_world(n, x, y, centre_.z));
      }
    } else if (parallel && (view || std::fabs(c2.z - centre_.z) <= tol)) {
      const double dx = c2.x - centre_.x, dy = c2.y - centre_.y, d = std::hypot(dx, dy);
      // Circles with the same centre are left out here, equal ones included, since they meet
      // nowhere or everywhere. The other two tests drop circles too far apart and one lying inside
      // the other, while a touch within tol passes.
      if (d > tol && d <= r + r2 + tol && d >= std::fabs(r - r2) - tol) {
        // along is the distance from this centre to the common chord and h half the chord's
        // length. Radii 13 and 15 with centres 14 apart, at (0, 0) and (14, 0), give along 140/28
        // = 5 and h 12, so the points are (5, 12) and (5, -12).
        const double along = (r * r - r2 * r2 + d * d) / (2.0 * d);
        const double h2 = r * r - along * along;
        // For circles that just touch, rounding can make h2 slightly negative, which is taken as
        // 0.
        const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
        const double mx = centre_.x + along * dx / d, my = centre_.y + along * dy / d;
        const int count = h <= tol ? 1 : 2;
        for (int k = 0; k < count; ++k) {
          const double sign = k == 0 ? 1.0 : -1.0;
          const double x = mx - sign * h * dy / d, y = my + sign * h * dx / d;
          const Point3d world = to_world(n, x, y, centre_.z);
          // In a projection the other's own point lies along the view from this one.
          const Point3d other_world = view ? back_on_other(world) : world;
          if (on_this(x, y) && on_other(other_world))
            points->append(world);
        }
      }
    } else if (!parallel) {
      // The points of this circle on the other's plane, kept when they lie on the other.
      const Vector3d u = n.perpendicular(), v = n.cross(u);
      const Point3d c_world = to_world(n, centre_.x, centre_.y, centre_.z);
      // A point c_world + x u + y v lies on the other's plane where a x + b y + c = 0, a line in
      // this plane. For radius 5 about the origin with normal (0, 0, 1), and another circle of
      // radius 5 about (3, 0, 3) with normal (1, 0, 0), c is -3, foot 3 and h 4. The points (3, 4,
      // 0) and (3, -4, 0) are both 5 from the other centre and are kept.
      const double a = u.dot(n2), b = v.dot(n2), c = (c_world - c2_world).dot(n2);
      const double l = std::hypot(a, b);
      if (l > 0.0) {
        const double foot = -c / l;
        // When the line of the two planes passes further from the centre than the radius, this
        // circle does not reach the other's plane.
        if (std::fabs(foot) <= r + tol) {
          const double h = std::sqrt(std::fmax(0.0, r * r - foot * foot));
          const double ux = a / l, uy = b / l;
          const int count = h <= tol ? 1 : 2;
          for (int k = 0; k < count; ++k) {
            const double sign = k == 0 ? 1.0 : -1.0;
            const double x = foot * ux - sign * h * uy, y = foot * uy + sign * h * ux;
            const Point3d world(c_world.x + x * u.x + y * v.x, c_world.y + x * u.y + y * v.y, c_world.z + x * u.z + y * v.z);
            // The point is already in the other's plane, so its distance from the other centre
            // alone decides whether it is on that circle.
            if (std::fabs((world - c2_world).length() - r2) > tol) continue;
            const Point3d p = in_plane(n, world);
            if (!on_this(p.x, p.y) || !on_other(world)) continue;
            points->append(world);
          }
        }
      }
    }
  } else {
    // Other kinds of entity do not meet circles yet.
    (void)marker1;
    (void)marker2;
    // Tells an entity of a kind not handled here from something that is no entity at all, a null
    // implementation included.
    return dynamic_cast<EntityImpl*>(impl) ? StatusNotImplemented : StatusNullObject;
  }
  // Success means that this call added at least one point. Points already in the array do not
  // count, and curves that do not meet give the out-of-range status.
  return points->length() > before ? StatusOk : StatusOutOfRange151;
}


// ---- Curve operations: forwarded to the implementation (20 when none is bound) -----------

int CircleFacade::isClosedCurve() const { return circleImpl() ? circleImpl()->isClosed() : 0; }
// The parameter repeats exactly when the curve is closed, so both answers come from one place and
// are 0 with no implementation bound.
int CircleFacade::hasPeriodicParameter() const { return isClosedCurve(); }
int CircleFacade::liesInPlane() const { return circleImpl() ? 1 : 0; }
Status CircleFacade::supportPlane(Plane3d* out, std::int32_t* kind) const {
  return circleImpl() ? circleImpl()->plane(out, kind) : StatusNullObject;
}
Status CircleFacade::pointForParameter(double parameter, Point3d* out) const {
  return circleImpl() ? circleImpl()->pointAtParameter(parameter, out) : StatusNullObject;
}
Status CircleFacade::parameterAtStart(double* out) const {
  return circleImpl() ? circleImpl()->startParameter(out) : StatusNullObject;
}
Status CircleFacade::parameterAtEnd(double* out) const {
  return circleImpl() ? circleImpl()->endParameter(out) : StatusNullObject;
}
Status CircleFacade::parameterForPoint(const Point3d& point, double* out) const {
  return circleImpl() ? circleImpl()->parameterAtPoint(point, out) : StatusNullObject;
}
Status CircleFacade::lengthToParameter(double parameter, double* out) const {
  return circleImpl() ? circleImpl()->distanceAtParameter(parameter, out) : StatusNullObject;
}
Status CircleFacade::nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                                 int extend) const {
  return circleImpl() ? circleImpl()->closestPointAlong(point, direction, out, extend) : StatusNullObject;
}
Status CircleFacade::nearestPoint(const Point3d& point, Point3d* out, int extend) const {
  return circleImpl() ? circleImpl()->closestPointTo(point, out, extend) : StatusNullObject;
}
Status CircleFacade::enclosedArea(double* out) const { return circleImpl() ? circleImpl()->area(out) : StatusNullObject; }

}  // namespace tracery
