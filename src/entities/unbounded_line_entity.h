#pragma once
// Straight lines without an end on at least one side: the ray (UnboundedLineImpl) starts at its
// base point and runs on without end along its direction; the construction line
// (UnboundedLineTwinImpl) runs without end both ways through its base point. Both keep only the
// base point and a unit direction; a point's parameter is its signed distance from the base
// point along the direction. Neither has a record of the command core: the core reaches them
// through the bridge's class queries and the curve operations below.
//
// The two share every operation but a few (where a parameter may lie, which ends exist, what a
// split makes); UnboundedLineCommon holds the shared part and asks bothWays() where they differ.
#include <cstdint>

#include "api/facade.h"
#include "entities/arc_meeting.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"

namespace tracery {

struct CheckReport;

extern const char* const kRaySubclassMarker;
extern const char* const kConstructionLineSubclassMarker;

// Message groups of the listings.
inline constexpr int kRayMessageGroup = 652;
inline constexpr int kConstructionLineMessageGroup = 644;

// The least dot product of the unit vector from the base point with the direction that puts a
// point on the ray's side of its base (0: anything not behind it).
inline constexpr double kRayForwardBound = 0.0;
// Below this difference in z the listing gives no angle from the XY plane.
inline constexpr double kUnboundedListZTolerance = 1e-10;
// The second grip lies this many pixels from the base point.
inline constexpr double kUnboundedGripPixels = 20.0;

// The parameter of the arc used when a circle is met: a whole turn less a little, so that the
// arc is not taken as empty.
inline constexpr double kCircleAsArcEnd = 6.283185307079586;

class UnboundedLineCommon : public EntityImpl, public ArcMeetingCurve {
 public:
  // ---- Fields ------------------------------------------------------------------------------
  // Getters report 44 when not open and answer all the same.
  Point3d basePoint() const;
  Vector3d direction() const;
  // Announce the change and store (the direction normalized; a zero vector is kept as it is).
  // The base point is stored only when the announcement succeeds; its status is the answer.
  Status setBasePoint(const Point3d& point);
  Status setDirection(const Vector3d& direction);
  // The base point plus the direction.
  Point3d secondPoint() const { return base_ + direction_; }
  // 1 when the point lies on the line (the ray: not behind its base point).
  int isOn(const Point3d& point) const;
  // 0 for the ray, 1 for the construction line.
  virtual int bothWays() const = 0;

  // ---- Curve operations (each reports 44 when not open; 2 means not available) -------------
  int isClosed() const;
  int isPeriodic() const;
  int isPlanar() const;
  // The plane through the base point whose normal is the direction's arbitrary axis; kind 2.
  Status getPlane(Plane3d* out, int* kind) const;
  Status startParam(double* out) const;
  Status endParam(double* out) const;
  Status startPoint(Point3d* out) const;
  Status endPoint(Point3d* out) const;
  Status pointAtParam(double t, Point3d* out) const;
  // 3 for a point off the line.
  Status paramAtPoint(const Point3d& point, double* out) const;
  Status distAtParam(double t, double* out) const;
  Status paramAtDist(double d, double* out) const;
  Status distAtPoint(const Point3d& point, double* out) const;
  Status pointAtDist(double d, Point3d* out) const;
  Status firstDeriv(double t, Vector3d* out) const;
  Status secondDeriv(double t, Vector3d* out) const;
  // The foot of the perpendicular; the ray with extend 0 gives its base point for a foot
  // behind it.
  Status closestPointTo(const Point3d& point, Point3d* out, int extend) const;
  // The foot as closestPointTo with extend 0 gives it, and its signed parameter.
  Status closestPointWithParam(const Point3d& point, Point3d* out, double* t) const;
  // 0 unless the point lies on the line; else the point moved along the line by the distance
  // and the direction, and 1.
  int pointFrom(const Point3d& point, double distance, Point3d* out, Vector3d* direction) const;
  // The point of the line nearest the given point as seen along the view direction.
  Status closestPointAlong(const Point3d& point, const Vector3d& view, Point3d* out, int extend) const;
  // A new entity of this class (no database) projected onto the plane, straight or along the
  // direction: 3 when the line shows as a point, 6 when no copy could be made.
  Status orthoProjectedCurve(const Plane3d& plane, EntityFacade** out) const;
  Status projectedCurve(const Plane3d& plane, const Vector3d& along, EntityFacade** out) const;
  // A copy moved across the direction in the current coordinate system's XY plane by the
  // distance, appended to out; 3 when the line stands along that plane's Z axis.
  Status offsetCurves(double distance, ValueArray<void*>* out) const;
  // The pieces (new entities, no database, with this one's properties) appended to out; 3 for
  // no point or a point off the line.
  Status splitAtParams(const ValueArray<double>& params, ValueArray<void*>* out) const;
  Status splitAtPoints(const ValueArray<Point3d>& points, ValueArray<void*>* out) const;
  // The ray's base point moves to the point (2 for the construction line).
  Status extendToParam(double t);
  Status extendToPoint(int at_start, const Point3d& point);

  // The points where this line meets an arc (the angles counter-clockwise about the normal;
  // a circle is an arc from 0 to kCircleAsArcEnd), appended to points, for the extend kind as
  // this line sees it. 1 when the arc's circle was met. With a view, the two are met as seen
  // along it and each point placed on this line.
  int intersectArc(const Point3d& centre, const Vector3d& normal, double radius, double start, double end, int kind,
                   const Vector3d* view, ValueArray<Point3d>* points) const;
  // The same for a whole circle: the kinds 0 and 1 become 2 and 3.
  int intersectCircle(const Point3d& centre, const Vector3d& normal, double radius, int kind, const Vector3d* view,
                      ValueArray<Point3d>* points) const;
  // The arcs' and circles' way in: intersectArc or intersectCircle.
  int meetArc(const Point3d& centre, const Vector3d& normal, double radius, double start, double end, int full,
              int kind, const Vector3d* view, ValueArray<Point3d>* points) const override;

  // ---- Entity operations -------------------------------------------------------------------
  // In fix mode the direction is repaired: a zero one becomes (0, 0, 1), another normalized
  // (120); without fix mode such a direction gives 122.
  Status checkObject(const CheckReport* report) override;
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                    ValueArray<int>* geometry_ids) const override;
  Status stretchPoints(ValueArray<Point3d>* points) const override;
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;
  Status moveStretchPoints(const void* indices, const Vector3d& offset) override;
  // Every matrix is taken; a direction that it collapses keeps the old one.
  Status transformBy(const Matrix3d& matrix) override;
  Status transformedCopy(const Matrix3d& matrix, EntityFacade** out) const override;
  // The box of the base point and the second point: the line has no bounded extents, and this
  // keeps a zoom to the drawing's extents showing where it passes.
  Status geomExtents(EntityExtents* out) const override;
  int hasBoundedExtents() const override { return 0; }
  // The ray or unbounded primitive of the draw context from the base point through the second
  // point; 1 (0 with a context that has neither).
  int drawGeometry(const DrawContext& context) const override;
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                intptr_t marker1, intptr_t marker2) const override;
  // Prints the listing lines of the class's message group: base point, direction and angles in
  // the current coordinate system.
  void list() const;

  // ---- Filing ------------------------------------------------------------------------------
  // After the entity base (nothing more for kind 4): the base point and the direction, read as
  // they were written.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 10 base point, 11 direction. A record without a usable
  // direction is refused with 51, the line left as it was.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 protected:
  explicit UnboundedLineCommon(DbObjectFacade* facade) : EntityImpl(facade) {}
  UnboundedLineCommon(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}
  virtual const char* subclassMarker() const = 0;
  virtual int messageGroup() const = 0;
  // The line-pair code of the shared intersection routine for the other line's kind (0
  // segment, 1 ray, 2 unbounded) and the extend kind: 3 x this kind + the other's + 1, an
  // extended ray counting as unbounded.
  int linearCode(int other_kind, int extend) const;
  // A copy of this entity (no database), null when none could be made.
  EntityFacade* copyOfThis() const;
  // The kind of the line-like other entity (0 segment, 1 ray, 2 unbounded) with its two points;
  // -1 for another class.
  static int linearKindOf(EntityFacade* other, Point3d* a, Point3d* b);
  // A point seen along the view placed back on this line.
  Point3d placedOnLine(const Point3d& found, const Plane3d& plane) const;

  Point3d base_;
  Vector3d direction_{0.0, 0.0, 1.0};
};

// The ray.
class UnboundedLineImpl final : public UnboundedLineCommon {
 public:
  explicit UnboundedLineImpl(DbObjectFacade* facade) : UnboundedLineCommon(facade) {}
  UnboundedLineImpl(DbObjectFacade* facade, BuiltForReading) : UnboundedLineCommon(facade, BuiltForReading{}) {}
  int bothWays() const override { return 0; }

 protected:
  const char* subclassMarker() const override { return kRaySubclassMarker; }
  int messageGroup() const override { return kRayMessageGroup; }
};

// The construction line.
class UnboundedLineTwinImpl final : public UnboundedLineCommon {
 public:
  explicit UnboundedLineTwinImpl(DbObjectFacade* facade) : UnboundedLineCommon(facade) {}
  UnboundedLineTwinImpl(DbObjectFacade* facade, BuiltForReading) : UnboundedLineCommon(facade, BuiltForReading{}) {}
  int bothWays() const override { return 1; }

 protected:
  const char* subclassMarker() const override { return kConstructionLineSubclassMarker; }
  int messageGroup() const override { return kConstructionLineMessageGroup; }
};

// The curve operations both facades share: each forwards to the UnboundedLineCommon behind the
// facade (an unbound facade answers 20 and leaves the outs alone). The object lists of the
// offset and the splits are ValueArray<void*> of new entity facades.
class UnboundedCurveFacade : public CurveFacade {
 public:
  UnboundedCurveFacade() : CurveFacade(0) {}
  int isClosedCurve() const override;
  int hasPeriodicParameter() const override;
  int liesInPlane() const override;
  Status supportPlane(Plane3d* out, std::int32_t* kind) const override;
  Status parameterAtStart(double* out) const override;
  Status parameterAtEnd(double* out) const override;
  Status pointAtStart(Point3d* out) const override;
  Status pointAtEnd(Point3d* out) const override;
  Status pointForParameter(double parameter, Point3d* out) const override;
  Status parameterForPoint(const Point3d& point, double* out) const override;
  Status lengthToParameter(double parameter, double* out) const override;
  Status parameterForLength(double length, double* out) const override;
  Status lengthToPoint(const Point3d& point, double* out) const override;
  Status pointForLength(double length, Point3d* out) const override;
  Status derivativeForPoint(const Point3d& point, Vector3d* out) const override;
  Status derivativeForParameter(double parameter, Vector3d* out) const override;
  Status secondDerivativeForPoint(const Point3d& point, Vector3d* out) const override;
  Status secondDerivativeForParameter(double parameter, Vector3d* out) const override;
  Status nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                           int extend) const override;
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  Status projectionAlong(const Plane3d& plane, const Vector3d& direction, EntityFacade** out) const override;
  Status projectionOnPlane(const Plane3d& plane, EntityFacade** out) const override;
  Status offsetCopies(double distance, void* list) const override;
  Status splitAtPoints(const ValueArray<Point3d>& points, void* list) const override;
  Status splitAtParameters(const ValueArray<double>& parameters, void* list) const override;
  Status extendToPoint(int at_start, const Point3d& point) override;
  Status extendToParameter(double parameter) override;

 private:
  UnboundedLineCommon* common() const;
};

class UnboundedLineFacade : public UnboundedCurveFacade {
 public:
  UnboundedLineFacade();
  explicit UnboundedLineFacade(void* impl_memory);
  UnboundedLineFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  UnboundedLineImpl* unboundedLineImpl() const;
  Point3d basePoint() const;
  Status setBasePoint(const Point3d& point);
  Vector3d direction() const;
  Status setDirection(const Vector3d& direction);
};

class UnboundedLineTwinFacade : public UnboundedCurveFacade {
 public:
  UnboundedLineTwinFacade();
  explicit UnboundedLineTwinFacade(void* impl_memory);
  UnboundedLineTwinFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  UnboundedLineTwinImpl* unboundedLineTwinImpl() const;
  Point3d basePoint() const;
  Status setBasePoint(const Point3d& point);
  Vector3d direction() const;
  Status setDirection(const Vector3d& direction);
};

// The shared part of either class behind a facade; null for any other entity.
UnboundedLineCommon* unbounded_line_of(const DbObjectFacade* facade);

// New facades with their implementations; null when out of memory.
RuntimeObject* create_unbounded_line_facade();
RuntimeObject* create_unbounded_line_twin_facade();
// A new ray or construction line (outside any database) through the point along the direction.
EntityFacade* new_unbounded_line(int both_ways, const Point3d& base, const Vector3d& direction);

}  // namespace tracery
