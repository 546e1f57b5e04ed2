#pragma once
// The true ellipse: a centre, a major axis (a vector from the centre to one end of the long
// axis, its length the major half axis), the ratio of the minor half axis to the major one (in
// (0, 1]), a normal, and the start and end parameters of the part drawn (0 and a full turn for a
// whole ellipse). A point of the curve at parameter t is
//   centre + cos(t) major + sin(t) minor,   minor = ratio (normal x major),
// so parameters run counter-clockwise about the normal from the major axis end. The ellipse
// exists only in the object model (it has no record of the command core); it draws itself as
// chords through the display's draw context.
#include <cstdint>

#include "api/facade.h"
#include "entities/arc_meeting.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

extern const char* const kEllipseSubclassMarker;

// Chords of a whole turn when the ellipse is drawn.
inline constexpr int kEllipseChordsPerTurn = 96;
// The smallest ratio of the minor to the major half axis that an ellipse may have.
inline constexpr double kEllipseMinimumRatio = 1e-6;

class EllipseImpl : public EntityImpl, public ArcMeetingCurve {
 public:
  // At the origin, major axis (1, 0, 0), ratio 1, normal (0, 0, 1), a whole turn.
  explicit EllipseImpl(DbObjectFacade* facade);
  EllipseImpl(DbObjectFacade* facade, BuiltForReading);

  // Getters report 44 when not open and answer all the same.
  Point3d center() const;
  Vector3d majorAxis() const;
  Vector3d minorAxis() const;
  Vector3d normal() const;
  double radiusRatio() const;
  double startParameter() const;
  double endParameter() const;
  // Announces the change, then sets the whole shape. Refused with 3 (nothing kept): a zero major
  // axis or normal, a major axis not perpendicular to the normal, a ratio outside
  // [kEllipseMinimumRatio, 1] or a value that is no number. The normal is kept unit length; the
  // parameters are reduced to [0, one turn), an end equal to the start meaning a whole turn.
  Status set(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio,
             double start = 0.0, double end = 2.0 * 3.14159265358979323846);
  Status setParameters(double start, double end);
  // 1 when the parameters cover a whole turn.
  int isClosed() const;
  // The point of the curve at the parameter.
  Point3d pointAt(double parameter) const;

  // The snap points of the mode: end (1) the two ends of a part, mid (2) the point halfway
  // along the parameters of a part, centre (3) the centre, quadrant (5) the ends of the two axes
  // that lie on the drawn part, nearest (10) the point of the curve nearest the pick as seen
  // along the view's third row. 3 for any other mode (or end and mid of a whole ellipse).
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;

  // Perpendicular (8): the points of the drawn part where the line from the last point meets
  // the curve at a right angle; tangent (9): where a line from the last point touches it (the
  // last point carried along the normal onto the ellipse's plane).
  //
  // Intersections (kind: 0 neither extended, 1 this ellipse as a whole turn, 2 the other
  // extended, 3 both) with lines, rays and construction lines, circles and arcs, and ellipses
  // (polylines are met through their lines and arcs, which the callers take them apart into),
  // in space or, projected, as seen along the plane's
  // normal when it stands along this ellipse's normal (another view: not implemented). The
  // points lie on this ellipse. 151 when they do not meet, 1 for another class.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                intptr_t marker1, intptr_t marker2) const override;
  int meetArc(const Point3d& centre, const Vector3d& normal, double radius, double start, double end, int full,
              int kind, const Vector3d* view, ValueArray<Point3d>* points) const override;
  // Grips: the centre and the ends of the major and minor half axes (at parameters 0, a quarter,
  // a half and three quarters of a turn), then for a part its start and end.
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                    ValueArray<int>* geometry_ids) const override;
  // The centre moves the ellipse; an axis end makes that half axis reach the moved point seen in
  // the plane, the other half axis keeping its length (a major axis turned with it; when the
  // minor one grows past the major one they change roles); a start or end turns that end to the
  // moved point's parameter. An index outside the grips, or a shape that set refuses (a half
  // axis of no length), is StatusInvalidInput with nothing moved.
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;

  // The exact box of the curve (the turning points of each coordinate inside the parameters and
  // the two ends).
  Status geomExtents(EntityExtents* out) const override;
  // Draws the curve as chords; 1 (0 with an empty context).
  int drawGeometry(const DrawContext& context) const override;
  // Any affine matrix that keeps the ellipse's plane a plane: the centre is carried, and the
  // new major axis and ratio come from the carried conjugate half axes (a circle scaled 2 in x
  // and 1 in y becomes an ellipse of ratio 1/2). Each parameter keeps its point and the normal
  // follows the carried axes (a mirror turns it over). 136 (after the announcement, nothing
  // changed) for a matrix with a projective last row or one that flattens the plane.
  Status transformBy(const Matrix3d& matrix) override;

  // After the entity base (nothing more for kind 4): centre, major axis, normal, ratio, start,
  // end. A damaged image (a shape that set refuses) is refused with 3, the ellipse left as it
  // was.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 10 centre, 11 major axis, 210 normal, 40 ratio, 41 start,
  // 42 end. A shape that set refuses is refused with 3.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  // The meeting with another entity, flat: as seen along this ellipse's normal.
  Status meet(EntityFacade* other, int kind, bool flat, ValueArray<Point3d>* points) const;
  // The transform of a matrix that does not keep angles.
  Status transformGenerally(const Matrix3d& matrix);
  Point3d centreAfter(const Matrix3d& matrix) const;
  // The checks and stores of set without the announcement.
  Status store(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio, double start,
               double end);

  Point3d centre_;
  Vector3d major_{1.0, 0.0, 0.0};
  Vector3d normal_{0.0, 0.0, 1.0};
  double ratio_ = 1.0;
  double start_ = 0.0;
  double end_ = 2.0 * 3.14159265358979323846;
};

class EllipseFacade : public CurveFacade {
 public:
  EllipseFacade();
  explicit EllipseFacade(void* impl_memory);
  EllipseFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  EllipseImpl* ellipseImpl() const;

  Point3d center() const;
  Vector3d majorAxis() const;
  Vector3d minorAxis() const;
  Vector3d normal() const;
  double radiusRatio() const;
  double startParameter() const;
  double endParameter() const;
  Status set(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio,
             double start = 0.0, double end = 2.0 * 3.14159265358979323846);
  Point3d pointAt(double parameter) const;

  // The add-on operations. Angles are measured about the normal from the major axis to the
  // point of the curve; parameters are those of the curve's equation. Every setter keeps the
  // other values and refuses (3, nothing changed) what set refuses.
  Point3d* center(Point3d* out) const;
  Status setCenter(const Point3d& centre);
  Vector3d* normal(Vector3d* out) const;
  Vector3d* majorAxis(Vector3d* out) const;
  Vector3d* minorAxis(Vector3d* out) const;
  Status setRadiusRatio(double ratio);
  double startAngle() const;
  Status setStartAngle(double angle);
  double endAngle() const;
  Status setEndAngle(double angle);
  Status setStartParameter(double parameter);
  Status setEndParameter(double parameter);
  double parameterForAngle(double angle) const;
  double angleForParameter(double parameter) const;
  Status getAll(Point3d* centre, Vector3d* normal, Vector3d* major_axis, double* ratio, double* start,
                double* end) const;
  Status setAll(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio, double start,
                double end);
  // 0 for a shape that set takes, else 3.
  Status validateGeometry() const;

  // Curve operations: the parameter runs from the start to the end parameter, the end raised by
  // a whole turn when it is not above the start; the area is that of a whole ellipse (a part of
  // one answers 1). The others answer 1: not implemented by the class.
  int isClosedCurve() const override;
  int hasPeriodicParameter() const override;
  int liesInPlane() const override;
  Status supportPlane(Plane3d* out, std::int32_t* kind) const override;
  Status parameterAtStart(double* out) const override;
  Status parameterAtEnd(double* out) const override;
  Status pointAtStart(Point3d* out) const override;
  Status pointAtEnd(Point3d* out) const override;
  Status pointForParameter(double parameter, Point3d* out) const override;
  Status enclosedArea(double* out) const override;
};

// A new ellipse facade with its implementation; null when out of memory.
RuntimeObject* create_ellipse_facade();

}  // namespace tracery
