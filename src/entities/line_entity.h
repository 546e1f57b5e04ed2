#pragma once
// The straight line segment (core entity type 1): two end points in world coordinates, a
// thickness (an extrusion length along the normal) and a normal. LineImpl is the implementation,
// LineFacade the public class that holds it.
//
// The thickness and the normal cost no storage while they have their usual values: presence
// bits of layoutFlags tell them apart, and only a stored value takes a word of the line's own
// block. Bit 20: a thickness other than 0.0 is stored (one word). Bits 21 and 22 give the
// normal's state: 1 (bit 21) the zero vector, 2 (bit 22) the default (0, 0, 1), 3 a stored
// vector (three words, after the thickness).
//
// The line draws itself through the display's draw context (model/objects/entity_draw.h).
#include <cstdint>

#include "api/facade.h"
#include "entities/extruded_entity.h"
#include "entities/stored_transform.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

inline constexpr uint32_t kLineThicknessStored = kExtrudedThicknessStored;
inline constexpr uint32_t kLineNormalStateShift = kExtrudedNormalStateShift;
inline constexpr uint32_t kLineNormalStateMask = kExtrudedNormalStateMask;
inline constexpr int kLineNormalZero = kExtrudedNormalZero;
inline constexpr int kLineNormalDefault = kExtrudedNormalDefault;
inline constexpr int kLineNormalStored = kExtrudedNormalStored;

// Below this a thickness adds nothing to the extents and is not scaled by a transform.
inline constexpr double kLineSmallTolerance = 1e-10;

// The subclass marker of the line's tagged section.
extern const char* const kLineSubclassMarker;

// Object-snap modes the line answers.
inline constexpr int kSnapEndPoint = 1;
inline constexpr int kSnapMidPoint = 2;
inline constexpr int kSnapNearestEnd = 7;
inline constexpr int kSnapPerpendicular = 8;
inline constexpr int kSnapNearest = 10;

class LineImpl : public ExtrudedEntityImpl {
 public:
  // From the origin to the origin, thickness 0, normal (0, 0, 1).
  explicit LineImpl(DbObjectFacade* facade) : ExtrudedEntityImpl(facade, "line") {}
  // As above while g_objects_built_for_reading is above 0.
  LineImpl(DbObjectFacade* facade, BuiltForReading) : ExtrudedEntityImpl(facade, "line", BuiltForReading{}) {}

  // ---- Curve operations --------------------------------------------------------------------
  // Each reports 44 when the line is not open and answers all the same.
  int isClosed() const;
  // 0.0, without the open check.
  Status startParameter(double* out) const;
  // The distance between the end points.
  Status endParameter(double* out) const;
  Point3d* startPoint(Point3d* out) const;
  Status curveStartPoint(Point3d* out) const;
  Point3d* endPoint(Point3d* out) const;
  Status curveEndPoint(Point3d* out) const;
  // The end points as stored, without the open check.
  const Point3d& keptStart() const { return start_; }
  const Point3d& keptEnd() const { return end_; }
  // The signed distance from the start of the point's projection on the line; 0.0 for a line
  // without length.
  Status parameterAtPoint(const Point3d& point, double* out) const;
  // The parameter is the distance.
  Status distanceAtParameter(double parameter, double* out) const;
  // The point of the segment (of the whole line with extend) nearest to the given point as seen
  // along the direction; the start point when the end points coincide.
  Status closestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out, int extend) const;
  // The nearest point of the segment (of the whole line with extend). A line without length
  // answers the start point, or with extend the given point itself.
  Status closestPointTo(const Point3d& point, Point3d* out, int extend) const;
  // A line encloses nothing: 0.0.
  Status area(double* out) const;
  // The point at the signed distance from the start along the line (the start for a line
  // without length).
  Status pointAtParameter(double parameter, Point3d* out) const;
  // A plane through the line (kind 2): through the start, its normal square to the line (the
  // line's own normal for a line without length).
  Status plane(Plane3d* out, std::int32_t* kind) const;

  // Setters announce a change of the whole object, then store.
  Status setStartPoint(const Point3d& point);
  Status setEndPoint(const Point3d& point);

  // ---- Entity operations -------------------------------------------------------------------
  // The box of the end points, and with a thickness also of the end points moved by it along
  // the normal.
  Status geomExtents(EntityExtents* out) const override;
  // Draws the segment from start to end through the context, extruded by the thickness along
  // the normal; 1 (0 with an empty context).
  int drawGeometry(const DrawContext& context) const override;
  // 136 (after the announcement) for a matrix that does not rotate, move and scale uniformly.
  Status transformBy(const Matrix3d& matrix) override;
  // The editing commands' transform of the stored fields (entities/stored_transform.h): the end
  // points through the whole mapping, the normal turned, the thickness scaled. Records the
  // change for undo first; always 1.
  int transformStored(StoredTransform& transform);
  // The same stores without the announcement, for a caller that has announced the change.
  void storeTransformed(const StoredTransform& transform) {
    start_ = Point3d::fromPoint3(transform.mapWorld(start_.toPoint3()));
    end_ = Point3d::fromPoint3(transform.mapWorld(end_.toPoint3()));
    // No stored thickness times a finite scale is none again, which storeThickness would keep
    // as it is; an infinite or undefined scale gives what the product gives.
    const bool thick = (layoutFlags() & kLineThicknessStored) != 0;
    const double thickness = (thick ? storedThickness() : 0.0) * transform.scale();
    if (thick || thickness != 0.0) storeThickness(thickness);
    // The usual normal turned into itself (any turn about Z) changes nothing.
    if (normalState() != kLineNormalDefault)
      storeNormal(Vector3d::fromVector3(transform.turn(storedNormal().toVector3())));
    else if (!transform.keepsUsualNormal())
      storeNormal(Vector3d::fromVector3(transform.turnedZ()));
  }
  // The snap point of the mode appended to out (modes 1, 2, 7, 8, 10; any other adds none): the
  // point of the extended line nearest to the pick point along the view direction (the third
  // row of the view matrix) decides between the end points. 0.
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  // With another line: the intersection of the kind (151 when there is none). With any other
  // entity: that entity is asked with a temporary line of these end points, kinds 1 and 2 and
  // the markers exchanged.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                intptr_t marker1, intptr_t marker2) const override;

  // The record: point1 start, point2 end (whole points), thickness, extrusion = normal; type 1.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // ---- Filing ------------------------------------------------------------------------------
  // After the entity base (nothing more for kind 4): start point, end point, thickness (0.0
  // when none), normal.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 39 thickness when not 0.0, 10 start, 11 end, 210 normal
  // when every value is filed or it is not (0, 0, 1).
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Point3d start_;
  Point3d end_;
};

class LineFacade : public CurveFacade {
 public:
  LineFacade();
  // Binds a new LineImpl built in impl_memory (memory of object_alloc for a LineImpl).
  explicit LineFacade(void* impl_memory) : CurveFacade(0) { bind_impl(this, new (impl_memory) LineImpl(this)); }
  // As above while g_objects_built_for_reading is above 0.
  LineFacade(void* impl_memory, BuiltForReading) : CurveFacade(0) {
    bind_impl(this, new (impl_memory) LineImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  LineImpl* lineImpl() const;

  Point3d* startPoint(Point3d* out) const;
  Point3d* endPoint(Point3d* out) const;
  Status setStartPoint(const Point3d& point);
  Status setEndPoint(const Point3d& point);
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
  Status pointAtStart(Point3d* out) const override;
  Status pointAtEnd(Point3d* out) const override;
  Status parameterForPoint(const Point3d& point, double* out) const override;
  Status lengthToParameter(double parameter, double* out) const override;
  Status nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                           int extend) const override;
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  Status enclosedArea(double* out) const override;
};

// A new line facade with its implementation; null when out of memory.
RuntimeObject* create_line_facade();
// A new line with the points (outside any database, open for write); null when out of memory.
LineFacade* new_line(const Point3d& start, const Point3d& end);

}  // namespace tracery
