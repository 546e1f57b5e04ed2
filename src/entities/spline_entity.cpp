/*
 * Represents a curve through a list of fit points as a chain of cubic pieces, one between each two
 * neighbours, with the parameter running from 0 to the number of pieces. The setter and both
 * readers put their data in through store, which checks it before it replaces anything. Points,
 * derivatives, lengths, area, extents and drawing all come from piece and tangentAt, so a change
 * to either reshapes them all. The order and the fit tolerance are kept, filed and validated but
 * do not enter the evaluation. SplineFacade forwards to SplineImpl and builds its combined queries
 * by first finding a parameter.
 */
#include "entities/spline_entity.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kSplineSubclassMarker = "Spline";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupFitPoint = 11;
constexpr int16_t kGroupStartTangent = 12;
constexpr int16_t kGroupEndTangent = 13;
constexpr int16_t kGroupTolerance = 44;
constexpr int16_t kGroupOrder = 71;
constexpr int16_t kGroupCount = 90;
// Multiplied by 1 plus a length where it is used, so the allowed deviation grows with the size of
// the curve.
constexpr double kPlaneTolerance = 1e-9;

Vector3d as_vector(const Point3d& p) { return Vector3d(p.x, p.y, p.z); }
bool finite(const Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gauss-Legendre nodes and weights on [0, 1], five points.
constexpr double kNodes[5] = {0.04691007703066800, 0.23076534494715845, 0.5, 0.76923465505284155, 0.95308992296933200};
// The weights add up to 1, so a piece of constant speed gets its length without an integration
// error beyond rounding.
constexpr double kWeights[5] = {0.11846344252809454, 0.23931433524968324, 0.28444444444444444, 0.23931433524968324,
                                0.11846344252809454};

}  // namespace

// Only reports that the object is not open; the method that uses it carries on and answers.
#define TR_SPLINE_OPEN() \
  if (!isOpen()) check_call_result("spline open", __FILE__, __LINE__, status_text(StatusNotOpen))

SplineImpl::SplineImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
SplineImpl::SplineImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

// The single gate to the fields. All tests come before the first assignment, so refused input
// leaves the old curve whole. Too few points or an odd order pass here and are caught only by
// validateGeometry.
Status SplineImpl::store(std::vector<Point3d> points, int order, double fit_tolerance, const Vector3d& start_tangent,
                         const Vector3d& end_tangent) {
  if (points.size() > static_cast<size_t>(kSplineMaxFitPoints)) return StatusInvalidInput;
  for (const Point3d& p : points)
    if (!finite(as_vector(p))) return StatusInvalidInput;
  if (!finite(start_tangent) || !finite(end_tangent) || !std::isfinite(fit_tolerance)) return StatusInvalidInput;
  fit_ = std::move(points);
  order_ = order;
  fit_tolerance_ = fit_tolerance;
  start_tangent_ = start_tangent;
  end_tangent_ = end_tangent;
  return StatusOk;
}

Status SplineImpl::setFitData(const Point3dArray& points, int order, double fit_tolerance,
                              const Vector3d& start_tangent, const Vector3d& end_tangent, int from_constructor) {
  // A constructor skips the announcement, since the object is only just being built.
  if (!from_constructor) beginModify(1, 1, kUndoKindImage);
  std::vector<Point3d> copy;
  // Tested before the copy, so an oversized list is refused without allocating for it.
  if (points.length() > kSplineMaxFitPoints) return StatusInvalidInput;
  copy.reserve(static_cast<size_t>(points.length()));
  for (int i = 0; i < points.length(); ++i) copy.push_back(points[i]);
  const Status status = store(std::move(copy), order, fit_tolerance, start_tangent, end_tangent);
  // Remembers whether the accepted data came from a constructor (1) or a later call (0); a refused
  // set leaves the flag alone.
  if (status == StatusOk) last_set_flag_ = from_constructor ? 1 : 0;
  return status;
}

Status SplineImpl::fitData(Point3dArray* points, int* order, double* fit_tolerance, Vector3d* start_tangent,
                           Vector3d* end_tangent, int* tangents_given) const {
  TR_SPLINE_OPEN();
  // Points are appended to whatever the caller's array already holds. If an append fails, the
  // array keeps the points added so far and the other outputs are not written.
  for (const Point3d& p : fit_)
    if (points->append(p) < 0) return StatusOutOfMemory;
  *order = order_;
  *fit_tolerance = fit_tolerance_;
  *start_tangent = start_tangent_;
  *end_tangent = end_tangent_;
  *tangents_given = start_tangent_.lengthSquared() > 0.0 || end_tangent_.lengthSquared() > 0.0 ? 1 : 0;
  return StatusOk;
}

Status SplineImpl::validateGeometry() const {
  TR_SPLINE_OPEN();
  // At least two points, an order from 2 to 26 and a tolerance that is not negative. A newly made
  // spline has no points and therefore does not pass.
  return fit_.size() >= 2 && order_ >= 2 && order_ <= 26 && fit_tolerance_ >= 0.0 ? StatusOk : StatusInvalidInput;
}

// Derives the tangent at fit point k on demand, so nothing has to be refreshed when the points
// change. k has to lie between 0 and the last index.
Vector3d SplineImpl::tangentAt(int k) const {
  const int n = static_cast<int>(fit_.size());
  if (n < 2) return Vector3d();
  if (k == 0 || k == n - 1) {
    // The end chord serves twice: as the tangent when none is given, and as the length for a given
    // one. With a chord of length 2, a given (0, 10, 0) becomes (0, 2, 0).
    const Vector3d chord = k == 0 ? fit_[1] - fit_[0] : fit_[n - 1] - fit_[n - 2];
    const Vector3d& given = k == 0 ? start_tangent_ : end_tangent_;
    const double length = given.length();
    // A given tangent sets the direction; its size is the end chord's, so that the curve does
    // not overshoot however long the caller's vector is.
    return length > 0.0 ? given.times(chord.length() / length) : chord;
  }
  // Half the step between the two neighbours: for (0, 0, 0), (1, 2, 0), (4, 0, 0) the middle
  // tangent is (2, 0, 0). Both pieces that meet at the point use it, which makes the join smooth.
  return (fit_[k + 1] - fit_[k - 1]).times(0.5);
}

// Splits a parameter into a piece index and a local u in [0, 1]. It needs at least two fit points,
// which its callers test first. With four points, 2.25 gives piece 2 and u = 0.25, and 5 is
// clamped to 3.
int SplineImpl::piece(double parameter, double* u) const {
  const int pieces = static_cast<int>(fit_.size()) - 1;
  const double t = std::clamp(parameter, 0.0, static_cast<double>(pieces));
  int k = static_cast<int>(std::floor(t));
  // The end parameter belongs to the last piece with u = 1: for four points, 3 becomes piece 2.
  // Without this step fit_[k + 1] would lie past the end.
  if (k >= pieces) k = pieces - 1;
  *u = t - k;
  return k;
}

double SplineImpl::endParameter() const { return fit_.size() < 2 ? 0.0 : static_cast<double>(fit_.size() - 1); }

Point3d SplineImpl::pointAt(double parameter) const {
  if (fit_.empty()) return Point3d();
  // A single point has no piece to evaluate, so it is returned for every parameter.
  if (fit_.size() == 1) return fit_[0];
  double u = 0.0;
  const int k = piece(parameter, &u);
  const double u2 = u * u, u3 = u2 * u;
  // The cubic Hermite form: the two points and the two tangents, each with its own weight. At u =
  // 0.5 the weights are 0.5, 0.125, 0.5 and -0.125; at u = 0 and u = 1 only the fit point itself
  // remains, so the curve passes through each of them.
  const Vector3d p = as_vector(fit_[k]).times(2 * u3 - 3 * u2 + 1) + tangentAt(k).times(u3 - 2 * u2 + u) +
                     as_vector(fit_[k + 1]).times(-2 * u3 + 3 * u2) + tangentAt(k + 1).times(u3 - u2);
  return Point3d(p.x, p.y, p.z);
}

Vector3d SplineImpl::derivativeAt(double parameter) const {
  if (fit_.size() < 2) return Vector3d();
  double u = 0.0;
  const int k = piece(parameter, &u);
  const double u2 = u * u;
  // The derivative by u of the weights in pointAt, hence per unit of parameter and not of length.
  // At u = 0 it is just tangentAt(k) and at u = 1 tangentAt(k + 1), so it does not jump between
  // pieces.
  return as_vector(fit_[k]).times(6 * u2 - 6 * u) + tangentAt(k).times(3 * u2 - 4 * u + 1) +
         as_vector(fit_[k + 1]).times(-6 * u2 + 6 * u) + tangentAt(k + 1).times(3 * u2 - 2 * u);
}

Vector3d SplineImpl::secondDerivativeAt(double parameter) const {
  if (fit_.size() < 2) return Vector3d();
  double u = 0.0;
  const int k = piece(parameter, &u);
  // The second derivative may jump at a fit point; there the value is that of the piece that
  // starts at it, except at the end of the curve.
  return as_vector(fit_[k]).times(12 * u - 6) + tangentAt(k).times(6 * u - 4) +
         as_vector(fit_[k + 1]).times(-12 * u + 6) + tangentAt(k + 1).times(6 * u - 2);
}

double SplineImpl::lengthTo(double parameter) const {
  const double end = std::clamp(parameter, 0.0, endParameter());
  double total = 0.0;
  // Whole pieces are integrated first and the last one only in part: for a parameter of 2.25 the
  // spans are 1, 1 and 0.25. The span scales both the node positions and the weights.
  for (int k = 0; k < end; ++k) {
    const double span = std::min(1.0, end - k);
    for (int i = 0; i < 5; ++i) total += span * kWeights[i] * derivativeAt(k + span * kNodes[i]).length();
  }
  return total;
}

double SplineImpl::parameterAtLength(double length) const {
  double low = 0.0, high = endParameter();
  // Lengths outside the curve are clamped to its ends, so the bisection below starts with the
  // target between low and high.
  if (length <= 0.0) return 0.0;
  if (length >= lengthTo(high)) return high;
  // Bisection, relying on a length that grows with the parameter. Sixty halvings bring the
  // interval down to the resolution of a double; each one integrates again from the start of the
  // curve.
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (low + high);
    (lengthTo(mid) < length ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

double SplineImpl::nearestParameter(const Point3d& point) const {
  const double end = endParameter();
  // A coarse scan finds the right neighbourhood first, because the distance along a curve can have
  // several minima. The max keeps the count at 1 for a spline of fewer than two points, which
  // would otherwise lead to a division by zero.
  const int samples = std::max(1, static_cast<int>(end) * kSplineChordsPerPiece);
  double best = 0.0, best_distance = pointAt(0.0).distanceTo(point);
  for (int i = 1; i <= samples; ++i) {
    const double t = end * i / samples;
    const double d = pointAt(t).distanceTo(point);
    // The strict test keeps the earliest of equal samples, so the shared end of an exactly closed
    // curve is reported as parameter 0.
    if (d < best_distance) best_distance = d, best = t;
  }
  // Golden-section search in the samples' neighbourhood.
  double a = std::max(0.0, best - end / samples), b = std::min(end, best + end / samples);
  const double g = 0.6180339887498949;
  // Each round keeps about 0.618 of the interval, so eighty of them shrink it by a factor near
  // 1e-17.
  for (int i = 0; i < 80; ++i) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    if (pointAt(c).distanceTo(point) < pointAt(d).distanceTo(point)) b = d;
    else a = c;
  }
  const double refined = 0.5 * (a + b);
  // The refined value is taken only when it is truly nearer. Each fit point is itself a sample, so
  // a query at one returns its whole-number parameter instead of a value close to it.
  return pointAt(refined).distanceTo(point) < best_distance ? refined : best;
}

int SplineImpl::isClosed() const {
  // Two coinciding points do not count as a closed curve; it takes a third.
  return fit_.size() >= 3 && fit_.front().isEqualTo(fit_.back()) ? 1 : 0;
}

// Returns 1 with kind 1 for a curve that fixes its plane and kind 2 for a straight one, which lies
// in many planes and gets one of them; returns 0 when no plane holds the curve.
int SplineImpl::plane(Plane3d* out, int32_t* kind) const {
  if (fit_.size() < 2) return 0;
  const Point3d& origin = fit_[0];
  Vector3d normal;
  // Looks for the first two points that span a plane with the origin; repeated points and points
  // in line give a zero cross product and are passed over.
  for (size_t i = 1; i < fit_.size() && normal.isZeroLength(); ++i)
    for (size_t j = i + 1; j < fit_.size() && normal.isZeroLength(); ++j)
      normal = (fit_[i] - origin).cross(fit_[j] - origin);
  const Vector3d chord = fit_.back() - origin;
  if (normal.isZeroLength()) {
    // Every fit point on one line: the tangents decide whether the curve leaves it.
    const Vector3d along = chord.isZeroLength() ? fit_[1] - origin : chord;
    // Only the end tangents matter here: the inner ones are differences of points on the line and
    // so run along it.
    for (const Vector3d& t : {tangentAt(0), tangentAt(static_cast<int>(fit_.size()) - 1)})
      if (!t.cross(along).isZeroLength()) normal = along.cross(t);
    if (normal.isZeroLength()) {
      *out = Plane3d::fromPointNormal(origin, along.perpendicular());
      *kind = 2;
      return 1;
    }
  }
  normal = normal.normal();
  // With a first-to-last distance of 99 the allowed deviation is 1e-9 * 100 = 1e-7; for a closed
  // curve it is 1e-9.
  for (const Point3d& p : fit_)
    if (std::fabs((p - origin).dot(normal)) > kPlaneTolerance * (1.0 + chord.length())) return 0;
  // Points in the plane are not enough, as a given end tangent can pull the curve out between
  // them. Points on the x axis with a start tangent along y and an end tangent along z fail here.
  for (int k = 0; k < static_cast<int>(fit_.size()); ++k)
    if (std::fabs(tangentAt(k).dot(normal)) > kPlaneTolerance * (1.0 + tangentAt(k).length())) return 0;
  *out = Plane3d::fromPointNormal(origin, normal);
  *kind = 1;
  return 1;
}

Status SplineImpl::area(double* out) const {
  TR_SPLINE_OPEN();
  Plane3d plane_of;
  int32_t kind = 0;
  // plane runs only for a closed curve, and a straight one (kind 2) is refused because it encloses
  // nothing.
  if (!isClosed() || !plane(&plane_of, &kind) || kind != 1) return StatusNotImplemented;
  // The shoelace sum over chords fine enough that the cubic pieces' area is met closely.
  const int samples = static_cast<int>(endParameter()) * kSplineChordsPerPiece * 8;
  Vector3d sum;
  Point3d from = pointAt(0.0);
  for (int i = 1; i <= samples; ++i) {
    const Point3d to = pointAt(endParameter() * i / samples);
    // Each cross product is twice the signed area of the triangle from the world origin to one
    // chord. Around a closed loop the parts outside cancel, so the place of the origin does not
    // matter; for a unit square the sum has length 2 and the area is 1.
    sum = sum + as_vector(from).cross(as_vector(to));
    from = to;
  }
  *out = std::fabs(0.5 * sum.dot(plane_of.normal()));
  return StatusOk;
}

Status SplineImpl::geomExtents(EntityExtents* out) const {
  TR_SPLINE_OPEN();
  *out = empty_extents();
  if (fit_.empty()) return StatusOk;
  // The box is built from samples along the curve, the fit points among them. A single point still
  // gives one sample step, with both ends on that point.
  const int samples = std::max(1, static_cast<int>(endParameter()) * kSplineChordsPerPiece);
  for (int i = 0; i <= samples; ++i) extents_add_point(pointAt(endParameter() * i / samples), out);
  return StatusOk;
}

int SplineImpl::drawGeometry(const DrawContext& context) const {
  // Returns 0 when there is nothing to draw or no line callback to draw with, and 1 once the
  // chords have been sent.
  if (!context.line || fit_.size() < 2) return 0;
  const Vector3 none{0.0, 0.0, 0.0};
  const int samples = static_cast<int>(endParameter()) * kSplineChordsPerPiece;
  Point3 from = pointAt(0.0).toPoint3();
  for (int i = 1; i <= samples; ++i) {
    const Point3 to = pointAt(endParameter() * i / samples).toPoint3();
    context.line(from, to, none);
    from = to;
  }
  return 1;
}

Status SplineImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // Moving the points and the two end tangents is enough, since the inner tangents are derived
  // from the points.
  for (Point3d& p : fit_) p.transformBy(matrix);
  start_tangent_.transformBy(matrix);
  end_tangent_.transformBy(matrix);
  return StatusOk;
}

Status SplineImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // A spline holds no references of its own, so an id-mapping pass ends after the base part.
  // readBinaryBody stops at the same place.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  const double start[3] = {start_tangent_.x, start_tangent_.y, start_tangent_.z};
  const double end[3] = {end_tangent_.x, end_tangent_.y, end_tangent_.z};
  filer->writeInt32(order_);
  filer->writeReal(fit_tolerance_);
  filer->writeVector3d(start);
  filer->writeVector3d(end);
  // The count goes ahead of the points so that the reader can check it before it reads any.
  filer->writeInt32(static_cast<int32_t>(fit_.size()));
  for (const Point3d& p : fit_) {
    const double xyz[3] = {p.x, p.y, p.z};
    filer->writePoint3d(xyz);
  }
  return filer->status();
}

Status SplineImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  int32_t order = 0, count = 0;
  double tolerance = 0.0, start[3] = {}, end[3] = {};
  filer->readInt32(&order);
  filer->readReal(&tolerance);
  filer->readVector3d(start);
  filer->readVector3d(end);
  filer->readInt32(&count);
  if (filer->status() != StatusOk) return filer->status();
  // Tested before the loop, so a damaged count cannot start a huge or negative read.
  if (count < 0 || count > kSplineMaxFitPoints) return StatusInvalidInput;
  std::vector<Point3d> points;
  // No space is reserved from the count; the vector grows only with points really read, and the
  // loop ends as soon as the filer fails.
  for (int32_t i = 0; i < count && filer->status() == StatusOk; ++i) {
    double xyz[3] = {};
    filer->readPoint3d(xyz);
    points.push_back(Point3d::fromXyz(xyz));
  }
  if (filer->status() != StatusOk) return filer->status();
  // store takes the finite test for all values and replaces the old curve only if the whole set
  // passes.
  return store(std::move(points), order, tolerance, Vector3d::fromXyz(start), Vector3d::fromXyz(end));
}

Status SplineImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kSplineSubclassMarker);
  const double start[3] = {start_tangent_.x, start_tangent_.y, start_tangent_.z};
  const double end[3] = {end_tangent_.x, end_tangent_.y, end_tangent_.z};
  filer->writeInt16(kGroupOrder, static_cast<int16_t>(order_));
  filer->writeReal(kGroupTolerance, fit_tolerance_, -1);
  filer->writeVector3d(kGroupStartTangent, start, -1);
  filer->writeVector3d(kGroupEndTangent, end, -1);
  // Written before the fit points because readTaggedBody uses it as the limit for those that
  // follow.
  filer->writeInt32(kGroupCount, static_cast<int32_t>(fit_.size()));
  for (const Point3d& p : fit_) {
    const double xyz[3] = {p.x, p.y, p.z};
    filer->writePoint3d(kGroupFitPoint, xyz, -1);
  }
  return filer->status();
}

Status SplineImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  // Without the spline's marker nothing is taken and the spline stays as it was.
  if (!take_subclass_marker(filer, kSplineSubclassMarker)) return filer->status();
  // The order stays 4 when the group is absent, and a count of -1 means that none has been seen
  // yet.
  int32_t order = 4, count = -1;
  double tolerance = 0.0;
  Vector3d start, end;
  std::vector<Point3d> points;
  bool damaged = false;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // These codes end the section. The pair is pushed back because it belongs to whoever reads
    // next.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupOrder: order = pair.value.int16; break;
      case kGroupTolerance: tolerance = pair.value.real; break;
      case kGroupStartTangent: start = Vector3d::fromXyz(pair.value.point); break;
      case kGroupEndTangent: end = Vector3d::fromXyz(pair.value.point); break;
      case kGroupCount:
        count = pair.value.int32;
        // The damage is only noted and the loop goes on, so the rest of the section is still
        // consumed before the refusal.
        if (count < 0 || count > kSplineMaxFitPoints) damaged = true;
        break;
      case kGroupFitPoint:
        // With a count of 3, a fourth point marks the data as damaged. Without a count only the
        // general maximum applies.
        if (static_cast<int32_t>(points.size()) >= kSplineMaxFitPoints ||
            (count >= 0 && static_cast<int32_t>(points.size()) >= count))
          damaged = true;
        else
          points.push_back(Point3d::fromXyz(pair.value.point));
        break;
      default: break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  if (damaged) return StatusInvalidInput;
  // Announced only now, so a failed or damaged read does not touch the object at all.
  beginModify(1, 1, kUndoKindImage);
  return store(std::move(points), order, tolerance, start, end);
}

// ---- The facade ---------------------------------------------------------------------------

SplineFacade::SplineFacade() : CurveFacade(0) {
  void* memory = object_alloc(sizeof(SplineImpl));
  if (memory) bind_impl(this, new (memory) SplineImpl(this));
}
// Zero tangents stand for tangents not given, so tangentAt falls back to the end chords.
SplineFacade::SplineFacade(const Point3dArray& points, int order, double fit_tolerance)
    : SplineFacade(points, Vector3d(), Vector3d(), order, fit_tolerance) {}
SplineFacade::SplineFacade(const Point3dArray& points, const Vector3d& start_tangent, const Vector3d& end_tangent,
                           int order, double fit_tolerance)
    : SplineFacade() {
  // A constructor has no status to return: refused points leave a spline without fit points, which
  // validateGeometry then answers with StatusInvalidInput.
  if (splineImpl()) splineImpl()->setFitData(points, order, fit_tolerance, start_tangent, end_tangent, 1);
}
// The caller supplies the memory for the implementation, which is built in place; nothing is
// allocated here.
SplineFacade::SplineFacade(void* impl_memory) : CurveFacade(0) { bind_impl(this, new (impl_memory) SplineImpl(this)); }
SplineFacade::SplineFacade(void* impl_memory, BuiltForReading) : CurveFacade(0) {
  bind_impl(this, new (impl_memory) SplineImpl(this, BuiltForReading{}));
}

RuntimeClass* SplineFacade::isA() const { return g_spline_class_desc; }
SplineImpl* SplineFacade::splineImpl() const { return static_cast<SplineImpl*>(heldImpl()); }

Status SplineFacade::validateGeometry() const { return splineImpl() ? splineImpl()->validateGeometry() : StatusNullObject; }
Status SplineFacade::fitData(Point3dArray* points, int* order, double* fit_tolerance, Vector3d* start_tangent,
                             Vector3d* end_tangent, int* tangents_given) const {
  return splineImpl() ? splineImpl()->fitData(points, order, fit_tolerance, start_tangent, end_tangent, tangents_given)
                      : StatusNullObject;
}
Status SplineFacade::setFitData(const Point3dArray& points, int order, double fit_tolerance,
                                const Vector3d& start_tangent, const Vector3d& end_tangent) {
  return splineImpl() ? splineImpl()->setFitData(points, order, fit_tolerance, start_tangent, end_tangent, 0)
                      : StatusNullObject;
}

int SplineFacade::isClosedCurve() const { return splineImpl() ? splineImpl()->isClosed() : 0; }
// Parameters outside the range are clamped and not wrapped round, for closed curves too.
int SplineFacade::hasPeriodicParameter() const { return 0; }
// A straight spline counts as planar; the kind that would tell it apart is dropped here.
int SplineFacade::liesInPlane() const {
  Plane3d plane;
  int32_t kind = 0;
  return splineImpl() && splineImpl()->plane(&plane, &kind) ? 1 : 0;
}
Status SplineFacade::supportPlane(Plane3d* out, std::int32_t* kind) const {
  if (!splineImpl()) return StatusNullObject;
  return splineImpl()->plane(out, kind) ? StatusOk : StatusNotImplemented;
}
Status SplineFacade::parameterAtStart(double* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = 0.0;
  return StatusOk;
}
Status SplineFacade::parameterAtEnd(double* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->endParameter();
  return StatusOk;
}
Status SplineFacade::pointAtStart(Point3d* out) const { return pointForParameter(0.0, out); }
Status SplineFacade::pointAtEnd(Point3d* out) const {
  // Tests the implementation itself because it needs the end parameter before pointForParameter
  // can make its own test.
  return splineImpl() ? pointForParameter(splineImpl()->endParameter(), out) : StatusNullObject;
}
// A parameter outside the curve gives the nearer end point and StatusOk, as piece clamps it.
Status SplineFacade::pointForParameter(double parameter, Point3d* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->pointAt(parameter);
  return StatusOk;
}
Status SplineFacade::parameterForPoint(const Point3d& point, double* out) const {
  if (!splineImpl()) return StatusNullObject;
  const double t = splineImpl()->nearestParameter(point);
  // The nearest parameter always exists, so this test decides whether the point is on the curve. A
  // point off it gives StatusInvalidInput and leaves out unwritten; nearestPoint answers for such
  // points.
  if (!splineImpl()->pointAt(t).isEqualTo(point, GeometryTolerance{1e-7, 1e-12})) return StatusInvalidInput;
  *out = t;
  return StatusOk;
}
Status SplineFacade::lengthToParameter(double parameter, double* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->lengthTo(parameter);
  return StatusOk;
}
Status SplineFacade::parameterForLength(double length, double* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->parameterAtLength(length);
  return StatusOk;
}
Status SplineFacade::lengthToPoint(const Point3d& point, double* out) const {
  double t = 0.0;
  const Status status = parameterForPoint(point, &t);
  // The queries by point or by length run in two steps, and a failure of the first is returned as
  // it is, with out not written.
  return status == StatusOk ? lengthToParameter(t, out) : status;
}
Status SplineFacade::pointForLength(double length, Point3d* out) const {
  double t = 0.0;
  const Status status = parameterForLength(length, &t);
  return status == StatusOk ? pointForParameter(t, out) : status;
}
Status SplineFacade::derivativeForPoint(const Point3d& point, Vector3d* out) const {
  double t = 0.0;
  const Status status = parameterForPoint(point, &t);
  return status == StatusOk ? derivativeForParameter(t, out) : status;
}
Status SplineFacade::derivativeForParameter(double parameter, Vector3d* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->derivativeAt(parameter);
  return StatusOk;
}
Status SplineFacade::secondDerivativeForPoint(const Point3d& point, Vector3d* out) const {
  double t = 0.0;
  const Status status = parameterForPoint(point, &t);
  return status == StatusOk ? secondDerivativeForParameter(t, out) : status;
}
Status SplineFacade::secondDerivativeForParameter(double parameter, Vector3d* out) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->secondDerivativeAt(parameter);
  return StatusOk;
}
// Unlike parameterForPoint it accepts points at any distance; the unnamed last argument has no
// effect.
Status SplineFacade::nearestPoint(const Point3d& point, Point3d* out, int) const {
  if (!splineImpl()) return StatusNullObject;
  *out = splineImpl()->pointAt(splineImpl()->nearestParameter(point));
  return StatusOk;
}
Status SplineFacade::enclosedArea(double* out) const { return splineImpl() ? splineImpl()->area(out) : StatusNullObject; }

RuntimeObject* create_spline_facade() { return create_entity_facade<SplineFacade, SplineImpl>(); }

}  // namespace tracery
