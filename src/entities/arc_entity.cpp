/*
 * Implements a circular arc as a circle with a start and an end angle, in radians, measured in the
 * plane of its normal and running counter-clockwise. ArcImpl holds the data and leaves centre,
 * radius, normal and thickness to CircleImpl; ArcFacade forwards to the ArcImpl bound to it and
 * gives a fallback answer when there is none. The setters normalise angles, but the binary and
 * core record readers store them as read, so code that needs a sweep goes through endParameter or
 * normalises the difference. The end may be numerically smaller than the start, which means the
 * arc passes angle zero.
 */
#include "entities/arc_entity.h"

#include <cmath>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_record_road.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

const char* const kArcSubclassMarker = "Arc";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupStartAngle = 50;
constexpr int16_t kGroupEndAngle = 51;

}  // namespace

ArcImpl::ArcImpl(DbObjectFacade* facade) : CircleImpl(facade) {}

ArcImpl::ArcImpl(DbObjectFacade* facade, BuiltForReading) : CircleImpl(facade, BuiltForReading{}) {}

double ArcImpl::startAngle() const {
  checkOpen();
  return start_;
}

// An angle that is not a number is refused: the angle normalisation treats it as a fatal error.
Status ArcImpl::setStartAngle(double angle) {
  beginModify(1, 1, kUndoKindImage);
  if (std::isnan(angle)) return StatusInvalidInput;
  start_ = normalize_angle(angle);
  return StatusOk;
}

double ArcImpl::endAngle() const {
  checkOpen();
  return end_;
}

Status ArcImpl::setEndAngle(double angle) {
  beginModify(1, 1, kUndoKindImage);
  if (std::isnan(angle)) return StatusInvalidInput;
  end_ = normalize_angle(angle);
  return StatusOk;
}

// ---- Curve operations ---------------------------------------------------------------------

int ArcImpl::isClosed() const {
  checkOpen();
  return 0;
}

// The curve parameter is the angle itself, so the start needs no conversion.
Status ArcImpl::startParameter(double* out) const {
  checkOpen();
  *out = start_;
  return StatusOk;
}

// Gives an end that is not below the start, so that end minus start is the sweep. Start 5.5 and
// end 1.0 give 1.0 + 6.283 = 7.283; start 20 and end 1 need four turns and give about 26.13. Equal
// angles give a sweep of 0, not a full circle.
Status ArcImpl::endParameter(double* out) const {
  checkOpen();
  double e = end_;
  // Angles read from a file are stored as read, so the whole turns may be many: they are added
  // at once, and where a turn is lost in the rounding of large angles the end is the start (a
  // step-by-step loop would never end there).
  if (e < start_) {
    e += kTwoPi * std::ceil((start_ - e) / kTwoPi);
    if (e < start_) e = start_;
  }
  *out = e;
  return StatusOk;
}

Status ArcImpl::parameterAtPoint(const Point3d& point, double* out) const {
  return CircleImpl::parameterAtPoint(point, out);
}

Status ArcImpl::distanceAtParameter(double parameter, double* out) const {
  checkOpen();
  double s = 0.0;
  double e = 0.0;
  startParameter(&s);
  endParameter(&e);
  TR_ASSERT(parameter >= s && parameter <= e + kCircleParameterSlack &&
            parameter - s <= kTwoPi + kCircleParameterSlack);
  *out = (parameter - s) * radius_;
  return StatusOk;
}

// With extend set the whole circle is searched, so the answer may lie outside the arc's sweep.
Status ArcImpl::closestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out, int extend) const {
  checkOpen();
  *out = (extend ? worldArc(0.0, kTwoPi) : worldArc(start_, end_)).closestPointTo(point, direction);
  return StatusOk;
}

Status ArcImpl::closestPointTo(const Point3d& point, Point3d* out, int extend) const {
  checkOpen();
  *out = (extend ? worldArc(0.0, kTwoPi) : worldArc(start_, end_)).closestPointTo(point);
  return StatusOk;
}

// The area between the arc and its chord: theta stands for the sector and sin(theta) for the
// triangle taken from it. Past a half turn the sine is negative, so the triangle is added instead.
// The sweep has to exceed kArcAngleLimit.
Status ArcImpl::area(double* out) const {
  checkOpen();
  double s = 0.0;
  double e = 0.0;
  startParameter(&s);
  endParameter(&e);
  const double theta = e - s;
  TR_ASSERT(theta > kArcAngleLimit);
  *out = kArcAreaFactor * radius_ * radius_ * (theta - std::sin(theta));
  return StatusOk;
}

// ---- Entity operations --------------------------------------------------------------------

int ArcImpl::drawGeometry(const DrawContext& context) const {
  // 0 tells the caller that nothing was drawn because the context has no arc procedure. The angles
  // are passed as stored, so the end can be smaller than the start.
  if (!context.arc) return 0;
  context.arc(keptCentre().toPoint3(), storedNormal().toVector3(), keptRadius(), start_, end_, 0, storedThickness());
  return 1;
}

Status ArcImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  if (start_ == end_) {
    // No sweep: only the one point (the geometry library would read equal angles as a circle).
    *out = empty_extents();
    const CircArc3d arc = worldArc(start_, end_);
    extents_add_point(arc.startPoint(), out);
    // A thickness extrudes the point along the normal, so the far end has to be inside the extents
    // as well.
    if (std::fabs(storedThickness()) > kCircleSmallTolerance)
      extents_add_point(arc.startPoint() + arc.normal().times(storedThickness()), out);
    return StatusOk;
  }
  return sweptExtents(start_, end_, false, out);
}

Status ArcImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // Uneven scaling would make an ellipse, which one radius and two angles cannot describe.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // Taken before transformCircle replaces the stored normal: the old angles have meaning only in
  // the old plane, the new ones only in the new plane.
  const Vector3d old_normal = storedNormal();
  // The two angles become points on a unit circle about the world origin. Centre and radius play
  // no part, since only directions are needed.
  Point3d s(std::cos(start_), std::sin(start_), 0.0);
  Point3d e(std::cos(end_), std::sin(end_), 0.0);
  plane_to_world_point(old_normal, &s);
  plane_to_world_point(old_normal, &e);
  Point3d o = g_origin;
  s.transformBy(matrix);
  e.transformBy(matrix);
  o.transformBy(matrix);
  transformCircle(matrix);
  const Vector3d new_normal = storedNormal();
  // Subtracting the carried origin removes the matrix's translation and leaves the pure direction
  // of each end.
  Point3d ds = g_origin + (s - o);
  Point3d de = g_origin + (e - o);
  world_to_plane_point(new_normal, &ds);
  world_to_plane_point(new_normal, &de);
  // An arc read with a centre or normal that is not a number gives no angles: it keeps its own.
  const double new_start = std::atan2(ds.y, ds.x);
  const double new_end = std::atan2(de.y, de.x);
  // atan2 answers between -pi and pi; the setters bring the angle into the normalised range.
  if (!std::isnan(new_start)) setStartAngle(new_start);
  if (!std::isnan(new_end)) setEndAngle(new_end);
  // Changing the ends over makes an arc whose direction was reversed run counter-clockwise again.
  // If the carried angles are pi for the start and pi/2 for the end, the arc becomes pi/2 to pi,
  // the same quarter and not the other three.
  if (matrix.scaleFactor() < kArcMirrorLimit) {
    const double kept = start_;
    start_ = end_;
    end_ = kept;
  }
  return StatusOk;
}

namespace {

// A result that is not finite is passed through as it is, because normalize_angle must not be
// given one that is not a number.
double turned_angle(double angle, double rotation) {
  const double turned = angle + rotation;
  return std::isfinite(turned) ? normalize_angle(turned) : turned;
}

}  // namespace

// When the circle part answers 0 the angles are left alone, so they do not turn without their
// circle.
int ArcImpl::transformStored(StoredTransform& transform) {
  if (!CircleImpl::transformStored(transform)) return 0;
  storeTurnedAngles(transform);
  return 1;
}

// Writes the fields directly and not through the setters, so no beginModify is called here.
void ArcImpl::storeTurnedAngles(const StoredTransform& transform) {
  const double rotation = transform.rotation();
  start_ = turned_angle(start_, rotation);
  end_ = turned_angle(end_, rotation);
}

// Fills the shared g_current_entity, circle part first. The type is set last, so the record ends
// up as an arc whatever the circle part wrote there; a negative type marks an erased arc.
int ArcImpl::storeToCoreRecord() {
  CircleImpl::storeToCoreRecord();
  EntityRecord& record = g_current_entity;
  record.start_angle = start_;
  record.end_angle = end_;
  record.type = isErased() ? static_cast<int16_t>(-kCoreArc) : kCoreArc;
  return record.type;
}

// g_current_entity has to hold this arc's record already. The angles are taken without normalising
// and only after the circle part succeeded.
Status ArcImpl::loadFromCoreRecord() {
  const Status status = CircleImpl::loadFromCoreRecord();
  if (status != StatusOk) return status;
  start_ = g_current_entity.start_angle;
  end_ = g_current_entity.end_angle;
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

Status ArcImpl::writeBinaryBody(Serializer* filer) {
  // Calls the entity's writer and not the circle's, because circle and arc values go out together
  // as one record of ten reals.
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  double reals[10];
  circleRecordReals(reals);
  // The angles follow the circle's values in slots 8 and 9; readBinaryBody relies on the same
  // places.
  reals[8] = start_;
  reals[9] = end_;
  return writeRecordFields<kArcRecordFields>(filer, reals);
}

Status ArcImpl::readBinaryBody(Serializer* filer) {
  // Every real is read before any is kept: a cut or refused image leaves the arc's own as they
  // were.
  double reals[10];
  const int taken = readRecord<kArcRecordFields>(filer, reals);
  // 0 means there is no record to keep, and the filer's status says why.
  if (!taken) return filer->status();
  const Status circle = keepCircleRecord(reals, taken == 2);
  if (circle != StatusOk) return circle;
  // Reached only when the circle values were accepted, so angles and circle change together or not
  // at all. The angles are stored as read, without normalising.
  start_ = reals[8];
  end_ = reals[9];
  return StatusOk;
}

// The arc's marker separates its two angles from the circle's groups, and readTaggedBody looks for
// it at the same place.
Status ArcImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status circle = CircleImpl::writeTaggedBody(filer);
  if (circle != StatusOk) return circle;
  filer->writeText(kGroupMarker, kArcSubclassMarker);
  filer->writeReal(kGroupStartAngle, start_, -1);
  filer->writeReal(kGroupEndAngle, end_, -1);
  return filer->status();
}

Status ArcImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status circle = CircleImpl::readTaggedBody(filer);
  if (circle != StatusOk) return circle;
  if (!take_subclass_marker(filer, kArcSubclassMarker)) return filer->status();
  // A group that does not occur leaves its angle at 0; if one occurs twice, the last value counts.
  double start = 0.0;
  double end = 0.0;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // These codes end the arc's data. The pair is pushed back so that the next reader still finds
    // it.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    if (pair.code == kGroupStartAngle) start = pair.value.real;
    if (pair.code == kGroupEndAngle) end = pair.value.real;
  }
  if (filer->status() != StatusOk) return filer->status();
  // Both angles are tested before either is set, so a bad one does not leave the arc with one new
  // and one old angle. The setters then normalise, unlike the binary reader.
  if (std::isnan(start) || std::isnan(end)) return StatusInvalidInput;
  setStartAngle(start);
  setEndAngle(end);
  return StatusOk;
}

// ---- The facade ---------------------------------------------------------------------------

ArcFacade::ArcFacade() : CurveFacade(0) {
  // When the allocation fails no implementation is bound, and the facade's methods give their
  // fallback answers.
  void* memory = object_alloc(sizeof(ArcImpl));
  if (memory) bind_impl(this, new (memory) ArcImpl(this));
}

// The caller provides the memory for the implementation, so nothing is allocated here.
ArcFacade::ArcFacade(void* impl_memory) : CurveFacade(0) { bind_impl(this, new (impl_memory) ArcImpl(this)); }

ArcFacade::ArcFacade(void* impl_memory, BuiltForReading) : CurveFacade(0) {
  bind_impl(this, new (impl_memory) ArcImpl(this, BuiltForReading{}));
}

RuntimeClass* ArcFacade::isA() const { return g_arc_class_desc; }

// Null when nothing is bound, which is why the forwarding methods test it before each call.
ArcImpl* ArcFacade::arcImpl() const { return static_cast<ArcImpl*>(heldImpl()); }

// Without an implementation the caller's point comes back unwritten.
Point3d* ArcFacade::center(Point3d* out) const { return arcImpl() ? arcImpl()->center(out) : out; }
Status ArcFacade::setCenter(const Point3d& point) { return arcImpl() ? arcImpl()->setCenter(point) : StatusNullObject; }
double ArcFacade::radius() const { return arcImpl() ? arcImpl()->radius() : 0.0; }
Status ArcFacade::setRadius(double radius) { return arcImpl() ? arcImpl()->setRadius(radius) : StatusNullObject; }
Vector3d* ArcFacade::normal(Vector3d* out) const { return arcImpl() ? arcImpl()->normal(out) : out; }
Status ArcFacade::setNormal(const Vector3d& normal) {
  return arcImpl() ? arcImpl()->setNormal(normal) : StatusNullObject;
}
double ArcFacade::thickness() const { return arcImpl() ? arcImpl()->thickness() : 0.0; }
Status ArcFacade::setThickness(double thickness) {
  return arcImpl() ? arcImpl()->setThickness(thickness) : StatusNullObject;
}
double ArcFacade::startAngle() const { return arcImpl() ? arcImpl()->startAngle() : 0.0; }
Status ArcFacade::setStartAngle(double angle) {
  return arcImpl() ? arcImpl()->setStartAngle(angle) : StatusNullObject;
}
double ArcFacade::endAngle() const { return arcImpl() ? arcImpl()->endAngle() : 0.0; }
Status ArcFacade::setEndAngle(double angle) { return arcImpl() ? arcImpl()->setEndAngle(angle) : StatusNullObject; }

RuntimeObject* create_arc_facade() { return create_entity_facade<ArcFacade, ArcImpl>(); }

// The normal is set before the centre because centre_ is held in the frame of the normal. A
// refused radius destroys the new arc and gives null, the same answer as a failed creation.
ArcFacade* new_arc(const Point3d& centre, const Vector3d& normal, double radius, double start_angle,
                   double end_angle) {
  auto* arc = static_cast<ArcFacade*>(create_arc_facade());
  if (!arc) return nullptr;
  arc->setNormal(normal);
  arc->setCenter(centre);
  arc->setStartAngle(start_angle);
  arc->setEndAngle(end_angle);
  if (arc->setRadius(radius) != StatusOk) {
    arc->deleteObject(1);
    return nullptr;
  }
  return arc;
}

}  // namespace tracery

// ---- Snap points ----------------------------------------------------------------------------

namespace tracery {

namespace {

// Serves both as tolerance in angle comparisons and as the limit below which the view counts as
// edge-on to the arc's plane.
constexpr double kArcAngleSlack = 1e-10;
constexpr int kArcSnapEnd = 1, kArcSnapMid = 2, kArcSnapCentre = 3, kArcSnapQuadrant = 5, kArcSnapPerpendicular = 8,
              kArcSnapTangent = 9, kArcSnapNearest = 10;

}  // namespace

// Measures the angle from the start, so arcs across angle zero need no special case. Start 5.5 and
// end 1.0 give a sweep of 1.783: angle 0.5 lies at 1.283 and is on the arc, angle 2.0 lies at
// 2.783 and is not. An angle a hair before the start comes out just under a full turn, which the
// second test accepts.
int ArcImpl::angleOnCurve(double angle) const {
  const double sweep = normalize_angle(end_ - start_);
  const double at = normalize_angle(angle - start_);
  return at <= sweep + kArcAngleSlack || at >= kTwoPi - kArcAngleSlack ? 1 : 0;
}

// Appends the points for one mode to out without clearing it. A mode that finds no point, or is
// not known here, still answers StatusOk, so the caller has to look at the list.
Status ArcImpl::snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                           ValueArray<Point3d>* out) const {
  checkOpen();
  const Vector3d n = storedNormal();
  // World point of the circle at an angle, whether or not the arc covers that angle.
  auto at = [&](double angle) {
    Point3d p(centre_.x + radius_ * std::cos(angle), centre_.y + radius_ * std::sin(angle), centre_.z);
    plane_to_world_point(n, &p);
    return p;
  };
  Point3d centre = centre_;
  plane_to_world_point(n, &centre);
  // The pick and the last point carried along the view direction into the arc's plane.
  const Vector3d direction(view.entry[2][0], view.entry[2][1], view.entry[2][2]);
  auto plane_angle = [&](const Point3d& world, bool along_view) {
    Point3d p = world;
    const double d = direction.dot(n);
    // Slides the point along the view direction until it meets the arc's plane. With normal and
    // direction (0, 0, 1), a point at z 7 and a centre at z 2, s is 5 and the point lands at z 2.
    // An edge-on view would divide by almost zero, so there the point is dropped straight onto the
    // plane instead.
    if (along_view && std::fabs(d) > kArcAngleSlack) {
      const double s = (p - centre).dot(n) / d;
      p.set(p.x - direction.x * s, p.y - direction.y * s, p.z - direction.z * s);
    }
    world_to_plane_point(n, &p);
    return std::atan2(p.y - centre_.y, p.x - centre_.x);
  };
  const Point3d start = at(start_), end = at(end_);
  switch (mode) {
    case kArcSnapEnd: {
      const double a = plane_angle(pick, true);
      // The pick is first moved to the circle along its radius, and the ends are compared from
      // there. At equal distance the start wins.
      const Point3d near = at(a);
      out->append((near - start).length() <= (near - end).length() ? start : end);
      break;
    }
    // Half the normalised sweep is added to the start. From 5.5 to 1.0 that is 5.5 + 0.892 =
    // 6.392, a point inside the arc, where the plain average 3.25 would lie opposite.
    case kArcSnapMid: out->append(at(start_ + 0.5 * normalize_angle(end_ - start_))); break;
    case kArcSnapCentre: out->append(centre); break;
    case kArcSnapQuadrant:
      // Quadrants follow the axes of the arc's plane, and those outside the sweep are left out.
      for (double q : {0.0, kHalfPi, kPi, kPi + kHalfPi})
        if (angleOnCurve(q)) out->append(at(q));
      break;
    case kArcSnapPerpendicular: {
      const double a = plane_angle(last, false);
      // The line from the last point through the centre meets the circle at right angles on both
      // sides, so up to two points are found.
      for (double q : {a, a + kPi})
        if (angleOnCurve(normalize_angle(q))) out->append(at(q));
      break;
    }
    case kArcSnapTangent: {
      Point3d p = last;
      world_to_plane_point(n, &p);
      const double d = std::hypot(p.x - centre_.x, p.y - centre_.y);
      // A point inside or on the circle gives no tangent here, and acos gets a ratio below 1.
      if (d > radius_) {
        // Centre, tangent point and last point form a right triangle, so the cosine of half is
        // radius over distance. With radius 1 and distance 2 it is 60 degrees, and the tangent
        // points lie 60 degrees to either side of the direction to the last point.
        const double half = std::acos(radius_ / d), b = std::atan2(p.y - centre_.y, p.x - centre_.x);
        for (double q : {b + half, b - half})
          if (angleOnCurve(normalize_angle(q))) out->append(at(q));
      }
      break;
    }
    case kArcSnapNearest: {
      const double a = normalize_angle(plane_angle(pick, true));
      if (angleOnCurve(a)) out->append(at(a));
      else {
        // Outside the sweep the nearest point is taken to be the end closer to the pick's place on
        // the circle.
        const Point3d near = at(a);
        out->append((near - start).length() <= (near - end).length() ? start : end);
      }
      break;
    }
    default: break;
  }
  return StatusOk;
}


// ---- Curve operations: forwarded to the implementation (20 when none is bound) -----------

int ArcFacade::isClosedCurve() const { return arcImpl() ? arcImpl()->isClosed() : 0; }
int ArcFacade::hasPeriodicParameter() const { return 0; }
int ArcFacade::liesInPlane() const { return arcImpl() ? 1 : 0; }
Status ArcFacade::supportPlane(Plane3d* out, std::int32_t* kind) const {
  return arcImpl() ? arcImpl()->plane(out, kind) : StatusNullObject;
}
Status ArcFacade::pointForParameter(double parameter, Point3d* out) const {
  return arcImpl() ? arcImpl()->pointAtParameter(parameter, out) : StatusNullObject;
}
Status ArcFacade::parameterAtStart(double* out) const {
  return arcImpl() ? arcImpl()->startParameter(out) : StatusNullObject;
}
// Gives the unrolled end, which can differ from endAngle: start 5.5 and end 1.0 answer 7.283 here
// and 1.0 there.
Status ArcFacade::parameterAtEnd(double* out) const {
  return arcImpl() ? arcImpl()->endParameter(out) : StatusNullObject;
}
Status ArcFacade::parameterForPoint(const Point3d& point, double* out) const {
  return arcImpl() ? arcImpl()->parameterAtPoint(point, out) : StatusNullObject;
}
Status ArcFacade::lengthToParameter(double parameter, double* out) const {
  return arcImpl() ? arcImpl()->distanceAtParameter(parameter, out) : StatusNullObject;
}
Status ArcFacade::nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                                 int extend) const {
  return arcImpl() ? arcImpl()->closestPointAlong(point, direction, out, extend) : StatusNullObject;
}
Status ArcFacade::nearestPoint(const Point3d& point, Point3d* out, int extend) const {
  return arcImpl() ? arcImpl()->closestPointTo(point, out, extend) : StatusNullObject;
}
// An arc is not closed, so the area is the one its chord cuts off.
Status ArcFacade::enclosedArea(double* out) const { return arcImpl() ? arcImpl()->area(out) : StatusNullObject; }

}  // namespace tracery
