#pragma once
// The full circle (core entity type 3): a centre, a radius, a thickness (an extrusion length
// along the normal) and a normal. CircleImpl is the implementation, CircleFacade the public
// class. The circle is also the base of the arc (arc_entity.h), which reuses its storage and
// filing.
//
// The centre is kept in the plane of the normal (the plane through the world origin with the
// normal as its z axis, entity_geometry.h); center() and setCenter() convert. The thickness and
// the normal are stored as the line stores them: bit 20 of layoutFlags a thickness other than
// 0.0 (one word), bits 21 and 22 the normal's state (1 the zero vector, 2 the default (0, 0, 1),
// 3 three stored words after the thickness).
//
// A radius must be greater than 0.0: setRadius, the readers and the record copy refuse any other
// value with 3 and keep the radius the circle had. Only a new circle has radius 0.0 until one is
// given.
//
// Intersections: a circle or arc meets lines, circles and arcs in space (kind 0 both as they
// are, 1 this curve extended (an arc to its whole circle), 2 the other, 3 both), and, seen along
// a plane's normal (any view that does not lie in this curve's plane), lines and circles and arcs
// carried along the view onto this curve's plane: the other curve shows there as an ellipse
// unless its plane is parallel to this one. The points lie on this curve.
//
// The circle and the arc draw themselves through the display's draw context
// (model/objects/entity_draw.h).
#include <cstdint>

#include "api/facade.h"
#include "entities/extruded_entity.h"
#include "entities/stored_transform.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

inline constexpr uint32_t kCircleThicknessStored = kExtrudedThicknessStored;
inline constexpr uint32_t kCircleNormalStateShift = kExtrudedNormalStateShift;
inline constexpr uint32_t kCircleNormalStateMask = kExtrudedNormalStateMask;
inline constexpr int kCircleNormalZero = kExtrudedNormalZero;
inline constexpr int kCircleNormalDefault = kExtrudedNormalDefault;
inline constexpr int kCircleNormalStored = kExtrudedNormalStored;

// Below this a thickness adds nothing to the extents and is not scaled by a transform.
inline constexpr double kCircleSmallTolerance = 1e-10;
// distanceAtParameter reports parameters outside [0, one turn + this].
inline constexpr double kCircleParameterSlack = 1e-9;
// The enclosed area is this times the radius squared.
inline constexpr double kCircleAreaFactor = 3.14159265358979323846;

// The parameters phi (in [0, one turn)) at which the plane curve e0 + cos(phi) e1 + sin(phi) e2
// (a circle carried by a parallel projection: an ellipse, or a segment when e1 and e2 are
// parallel) meets the circle of the radius about the origin, in ascending order; the count (at
// most 4, into out). Crossings are found to the precision of doubles; a curve that only touches
// the circle is found when it comes within tol of it.
int projected_circle_meets_circle(const double e0[2], const double e1[2], const double e2[2], double radius,
                                  double tol, double out[4]);

extern const char* const kCircleSubclassMarker;

class CircleImpl : public ExtrudedEntityImpl {
 public:
  // Centre at the origin, radius 0.0, thickness 0.0, normal (0, 0, 1).
  explicit CircleImpl(DbObjectFacade* facade);
  // As above while g_objects_built_for_reading is above 0.
  CircleImpl(DbObjectFacade* facade, BuiltForReading);

  // ---- Own operations ------------------------------------------------------------------------
  // The centre in world coordinates.
  Point3d* center(Point3d* out) const;
  // Announces a change of the whole object, then keeps the world point in the normal's plane.
  Status setCenter(const Point3d& point);
  double radius() const;
  // Announces; a radius not above 0.0 (or not a number) is refused with 3 and not stored.
  Status setRadius(double radius);
  // Announces; the vector is made unit length first. The kept centre is not converted.
  Status setNormal(const Vector3d& normal);

  const Point3d& keptCentre() const { return centre_; }
  double keptRadius() const { return radius_; }

  // ---- Curve operations (each reports 44 when not open and answers all the same) ------------
  virtual int isClosed() const;  // 1
  virtual Status startParameter(double* out) const;  // 0.0
  virtual Status endParameter(double* out) const;    // one full turn
  // A circle has no start or end point: 1.
  virtual Status curveStartPoint(Point3d* out) const;
  virtual Status curveEndPoint(Point3d* out) const;
  // The angle of the point seen from the centre in the plane of the normal, in [0, 2pi); the
  // point need not lie on the circle.
  virtual Status parameterAtPoint(const Point3d& point, double* out) const;
  // The parameter times the radius (a parameter outside [0, one turn] is reported).
  virtual Status distanceAtParameter(double parameter, double* out) const;
  // The point of the circle that looks nearest along the direction.
  virtual Status closestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out, int extend) const;
  virtual Status closestPointTo(const Point3d& point, Point3d* out, int extend) const;
  // The enclosed area.
  virtual Status area(double* out) const;
  // The point of the angle on the whole circle, measured as parameterAtPoint measures it.
  Status pointAtParameter(double parameter, Point3d* out) const;
  // The plane of the circle (kind 1).
  Status plane(Plane3d* out, std::int32_t* kind) const;

  // ---- Entity operations -------------------------------------------------------------------
  // The box of the circle, and with a thickness also of the circle moved by it along the normal.
  Status geomExtents(EntityExtents* out) const override;
  // Draws the full circle through the context, extruded by the thickness; 1 (0 with an empty
  // context).
  int drawGeometry(const DrawContext& context) const override;
  // 136 (after the announcement) for a matrix that does not rotate, move and scale uniformly.
  Status transformBy(const Matrix3d& matrix) override;
  // The editing commands' transform of the stored fields (entities/stored_transform.h): the
  // centre and elevation through the frame mapping, the new normal, radius and thickness scaled.
  // 0 (nothing changed or recorded) when the scaled radius is not a valid one; else the change is
  // recorded for undo first and 1.
  int transformStored(StoredTransform& transform);
  // Its two halves, for a caller that announces the change itself between them: the mapped
  // centre (elevation as z) and radius, or 0 when the radius is refused (nothing changed); then
  // the stores of those values, the frame's new normal and the scaled thickness.
  struct CircleMapping {
    Point3d centre;
    double radius = 0.0;
  };
  int mapTransformed(StoredTransform& transform, CircleMapping* out) const;
  void storeTransformed(const CircleMapping& mapped, const StoredTransform& transform);
  // The points where this curve meets a line, circle or arc (151 when there are none; any other
  // entity is asked itself with the kind and markers exchanged). Points lie on this curve.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                intptr_t marker1, intptr_t marker2) const override;

  // The record: centre x, y and elevation z (plane coordinates), radius, thickness, extrusion =
  // normal, angles 0; type 3.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // ---- Filing ------------------------------------------------------------------------------
  // After the entity base (nothing more for kind 4): centre as kept, radius, thickness, normal.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 39 thickness when not 0.0, 10 centre as kept, 40
  // radius, 210 normal when every value is filed or it is not (0, 0, 1).
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 protected:
  // The circle's own tagged pairs; the arc reads its angles after them.
  Status readCircleTagged(TaggedSerializer* filer);
  Status writeCircleTagged(TaggedSerializer* filer);
  // The record fields behind the common ones: centre, radius, thickness and normal, and the
  // arc's start and end angles behind them; in most records no thickness and the default normal.
  static constexpr RecordRealFields kCircleRecordFields{
      {RecordFieldKind::kPoint3d, RecordFieldKind::kReal, RecordFieldKind::kReal, RecordFieldKind::kVector3d},
      4, 4, kUsualExtrusionCount, kUsualExtrusionOnes};
  static constexpr RecordRealFields kArcRecordFields{
      {RecordFieldKind::kPoint3d, RecordFieldKind::kReal, RecordFieldKind::kReal, RecordFieldKind::kVector3d,
       RecordFieldKind::kReal, RecordFieldKind::kReal},
      6, 4, kUsualExtrusionCount, kUsualExtrusionOnes};
  // The circle's reals of its record in table order.
  void circleRecordReals(double* reals) const;
  // Keeps the circle's reals of a record read whole (usual: thickness and normal the usual ones,
  // unwritten); a radius that no circle may have is refused (StatusInvalidInput) with nothing kept.
  Status keepCircleRecord(const double* reals, bool usual);
  // The geometry-library arc over the given angles (a full circle for 0 and 2pi).
  CircArc3d worldArc(double start_angle, double end_angle) const;
  // The extents of the curve over the angles, with the thickness.
  Status sweptExtents(double start_angle, double end_angle, bool full, EntityExtents* out) const;
  // Centre, normal and radius taken from a transform (no angles); the radius and thickness
  // scaled.
  void transformCircle(const Matrix3d& matrix);
  // 1 when the angle (in the plane of the normal) lies on the curve: always for the circle.
  virtual int angleOnCurve(double angle) const;
  // The intersections with another entity, seen along view (null: in space).
  Status intersectCurves(EntityFacade* other, int kind, const Vector3d* view, ValueArray<Point3d>* points,
                         intptr_t marker1, intptr_t marker2) const;

  Point3d centre_;
  double radius_ = 0.0;
};

class CircleFacade : public CurveFacade {
 public:
  CircleFacade();
  // Binds a new CircleImpl built in impl_memory (memory of object_alloc for a CircleImpl).
  explicit CircleFacade(void* impl_memory);
  // As above while g_objects_built_for_reading is above 0.
  CircleFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  CircleImpl* circleImpl() const;

  Point3d* center(Point3d* out) const;
  Status setCenter(const Point3d& point);
  double radius() const;
  Status setRadius(double radius);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  // Curve operations (the others answer 1: not implemented by the class).
  int isClosedCurve() const override;
  int hasPeriodicParameter() const override;
  int liesInPlane() const override;
  Status supportPlane(Plane3d* out, std::int32_t* kind) const override;
  Status pointForParameter(double parameter, Point3d* out) const override;
  Status parameterAtStart(double* out) const override;
  Status parameterAtEnd(double* out) const override;
  Status parameterForPoint(const Point3d& point, double* out) const override;
  Status lengthToParameter(double parameter, double* out) const override;
  Status nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                           int extend) const override;
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  Status enclosedArea(double* out) const override;
};

// A new circle facade with its implementation; null when out of memory.
RuntimeObject* create_circle_facade();
// A new circle (outside any database, open for write); null when out of memory or when the
// radius is refused.
CircleFacade* new_circle(const Point3d& centre, const Vector3d& normal, double radius);

}  // namespace tracery
