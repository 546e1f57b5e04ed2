#pragma once
// The circular arc (core entity type 8): a circle (circle_entity.h) with a start and an end
// angle. Angles are radians, counter-clockwise about the normal from the x axis of the normal's
// plane; the arc always runs counter-clockwise from the start to the end, so the end angle may
// be the smaller one (an arc from 350 to 10 degrees crosses angle 0). ArcImpl is the
// implementation, ArcFacade the public class.
#include "entities/circle_entity.h"

namespace tracery {

// A sweep not above this has no area (area reports it).
inline constexpr double kArcAngleLimit = 1e-10;
// A matrix whose scale factor is below this mirrors: the transformed arc exchanges its angles.
inline constexpr double kArcMirrorLimit = 0.0;
// The area between the arc and its chord is this times r^2 (theta - sin theta).
inline constexpr double kArcAreaFactor = 0.5;

extern const char* const kArcSubclassMarker;

class ArcImpl : public CircleImpl {
 public:
  // The circle's defaults, both angles 0.0.
  explicit ArcImpl(DbObjectFacade* facade);
  // As above while g_objects_built_for_reading is above 0.
  ArcImpl(DbObjectFacade* facade, BuiltForReading);

  double startAngle() const;
  // Announce a change of the whole object and store the angle normalised into [0, 2pi).
  Status setStartAngle(double angle);
  double endAngle() const;
  Status setEndAngle(double angle);
  // The angles as stored, without the open check.
  double keptStartAngle() const { return start_; }
  double keptEndAngle() const { return end_; }

  // ---- Curve operations --------------------------------------------------------------------
  int isClosed() const override;  // 0
  Status startParameter(double* out) const override;  // the start angle
  // The end angle raised by whole turns until it is not below the start: in [start, start + 2pi).
  Status endParameter(double* out) const override;
  // The circle's answer (not moved into the arc's range).
  Status parameterAtPoint(const Point3d& point, double* out) const override;
  // (parameter - start) times the radius; a parameter outside the arc is reported.
  Status distanceAtParameter(double parameter, double* out) const override;
  // The nearest point of the arc, or with extend of its whole circle.
  Status closestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out, int extend) const override;
  Status closestPointTo(const Point3d& point, Point3d* out, int extend) const override;
  // The area between the arc and its chord.
  Status area(double* out) const override;

  // ---- Entity operations -------------------------------------------------------------------
  Status geomExtents(EntityExtents* out) const override;
  // Draws the arc from its start to its end angle through the context; 1 (0 with an empty
  // context).
  int drawGeometry(const DrawContext& context) const override;
  // The snap point of the mode appended to out (1 the end nearer the pick, 2 the midpoint, 3 the
  // centre, 5 the quadrants within the sweep, 8 the perpendicular points from the last point and
  // 9 the tangent points from it, each on the arc, 10 the nearest point of the arc; any other adds
  // none): 0.
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  // The circle's transform, the angles recomputed from the transformed start and end
  // directions, and exchanged when the matrix mirrors.
  Status transformBy(const Matrix3d& matrix) override;
  // The circle's transform of the stored fields, then both angles turned by the frame's
  // rotation. 0 as the circle's.
  int transformStored(StoredTransform& transform);
  // Both angles turned by the frame's rotation (after the circle's stores).
  void storeTurnedAngles(const StoredTransform& transform);

  // The circle's record, then the two angles; type 8.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // ---- Filing ------------------------------------------------------------------------------
  // The circle's filing, then (not for kind 4) the start and end angle, stored as read.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // The circle's section, then 100 the arc's marker, 50 start angle, 51 end angle.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 protected:
  int angleOnCurve(double angle) const override;

 private:
  double start_ = 0.0;
  double end_ = 0.0;
};

class ArcFacade : public CurveFacade {
 public:
  ArcFacade();
  // Binds a new ArcImpl built in impl_memory (memory of object_alloc for a ArcImpl).
  explicit ArcFacade(void* impl_memory);
  // As above while g_objects_built_for_reading is above 0.
  ArcFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  ArcImpl* arcImpl() const;

  Point3d* center(Point3d* out) const;
  Status setCenter(const Point3d& point);
  double radius() const;
  Status setRadius(double radius);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  double thickness() const;
  Status setThickness(double thickness);
  double startAngle() const;
  Status setStartAngle(double angle);
  double endAngle() const;
  Status setEndAngle(double angle);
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

// A new arc facade with its implementation; null when out of memory.
RuntimeObject* create_arc_facade();
// A new arc (outside any database, open for write); null when out of memory or when the radius
// is refused.
ArcFacade* new_arc(const Point3d& centre, const Vector3d& normal, double radius, double start_angle,
                   double end_angle);

}  // namespace tracery
