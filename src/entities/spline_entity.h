#pragma once
// The spline: a smooth curve through its fit points, a cubic piece between each two neighbours
// (Hermite form). At an inner fit point the curve runs parallel to the chord between the points
// on either side; at the two ends it runs along the given start and end tangents, or along the
// end chord where a tangent is zero. The parameter counts the pieces: 0 at the first fit point,
// k at fit point k. The order and fit tolerance are kept as given and filed with the curve.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"

namespace tracery {

extern const char* const kSplineSubclassMarker;

// The most fit points a spline holds; a filed count above it is refused as damage.
inline constexpr int32_t kSplineMaxFitPoints = 1 << 16;
// Chords of each piece when the spline is drawn or measured by samples.
inline constexpr int kSplineChordsPerPiece = 16;

class SplineImpl : public EntityImpl {
 public:
  explicit SplineImpl(DbObjectFacade* facade);
  SplineImpl(DbObjectFacade* facade, BuiltForReading);

  // Replaces the spline by the one through the points. from_constructor is 1 when a facade's
  // constructor gives the first shape (no change is announced: the object is new), 0 from the
  // public setter. 3 (nothing kept) for more than kSplineMaxFitPoints points or a value that is
  // no number.
  Status setFitData(const Point3dArray& points, int order, double fit_tolerance, const Vector3d& start_tangent,
                    const Vector3d& end_tangent, int from_constructor);
  // The fit data; tangents_given is 1 when either end tangent is not zero.
  Status fitData(Point3dArray* points, int* order, double* fit_tolerance, Vector3d* start_tangent,
                 Vector3d* end_tangent, int* tangents_given) const;
  // Which call set the fit data last: 1 a constructor, 0 the setter (-1 none yet).
  int lastSetFlag() const { return last_set_flag_; }
  // 0 for at least two fit points, an order from 2 to 26 and a fit tolerance not below 0; else 3.
  Status validateGeometry() const;
  int fitPointCount() const { return static_cast<int>(fit_.size()); }

  // The curve: parameters from 0 to fitPointCount() - 1 (clamped to them).
  double endParameter() const;
  Point3d pointAt(double parameter) const;
  Vector3d derivativeAt(double parameter) const;
  Vector3d secondDerivativeAt(double parameter) const;
  double lengthTo(double parameter) const;
  double parameterAtLength(double length) const;
  double nearestParameter(const Point3d& point) const;
  // A closed spline ends where it starts (three fit points at least).
  int isClosed() const;
  // 1 with the plane when every fit point and tangent lies in one plane (a straight spline has
  // a plane containing it, kind 2).
  int plane(Plane3d* out, int32_t* kind) const;
  // The area a closed planar spline encloses; 1 for another.
  Status area(double* out) const;

  Status geomExtents(EntityExtents* out) const override;
  int drawGeometry(const DrawContext& context) const override;
  // Carries the fit points and tangents.
  Status transformBy(const Matrix3d& matrix) override;

  // After the entity base: order, tolerance, start and end tangents, the count, the points. A
  // damaged image (a count out of bounds, a cut) leaves the spline as it was.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 71 order, 44 fit tolerance, 12 and 13 the end tangents,
  // 90 the count, 11 each fit point. More points than the count, or a count out of bounds, is 3.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  // The tangent of the curve at fit point k.
  Vector3d tangentAt(int k) const;
  // The piece of a parameter and the parameter within it.
  int piece(double parameter, double* u) const;
  Status store(std::vector<Point3d> points, int order, double fit_tolerance, const Vector3d& start_tangent,
               const Vector3d& end_tangent);

  std::vector<Point3d> fit_;
  int32_t order_ = 4;
  double fit_tolerance_ = 0.0;
  Vector3d start_tangent_;
  Vector3d end_tangent_;
  int last_set_flag_ = -1;
};

class SplineFacade : public CurveFacade {
 public:
  SplineFacade();
  // The constructors through fit points set them with the constructor's flag (1); without
  // tangents both are zero.
  SplineFacade(const Point3dArray& points, int order, double fit_tolerance);
  SplineFacade(const Point3dArray& points, const Vector3d& start_tangent, const Vector3d& end_tangent, int order,
               double fit_tolerance);
  explicit SplineFacade(void* impl_memory);
  SplineFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  SplineImpl* splineImpl() const;

  Status validateGeometry() const;
  Status fitData(Point3dArray* points, int* order, double* fit_tolerance, Vector3d* start_tangent,
                 Vector3d* end_tangent, int* tangents_given) const;
  Status setFitData(const Point3dArray& points, int order, double fit_tolerance, const Vector3d& start_tangent,
                    const Vector3d& end_tangent);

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
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  Status enclosedArea(double* out) const override;
};

RuntimeObject* create_spline_facade();

}  // namespace tracery
