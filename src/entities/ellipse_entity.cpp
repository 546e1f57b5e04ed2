/*
 * Keeps an ellipse or elliptical arc as a centre, a unit normal, a major half axis, a ratio and
 * two parameters, and works out points, snaps, grips, crossings, extents, transforms and saved
 * forms from them. EllipseImpl holds these fields, and set, the grips, the transforms and both
 * readers change them through store, whose checks and parameter ranges the other methods rely on.
 * Snaps and crossings copy the fields into a Shape and give roots_of a function of the parameter.
 * EllipseFacade forwards to the bound implementation and answers with a default or
 * StatusNullObject when there is none.
 */
#include "entities/ellipse_entity.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "entities/circle_entity.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "store/typed_values.h"

namespace tracery {

// writeTaggedBody puts this text under group 100 and readTaggedBody asks for the same text, so
// data already written stays readable only while it is unchanged.
const char* const kEllipseSubclassMarker = "Ellipse";

namespace {

constexpr double kTurn = 2.0 * 3.14159265358979323846;
// Tagged writing and reading share these codes. Data already written holds them, so with a changed
// value its groups would fall to the reader's default case and be ignored.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupCentre = 10;
constexpr int16_t kGroupMajorAxis = 11;
constexpr int16_t kGroupNormal = 210;
constexpr int16_t kGroupRatio = 40;
constexpr int16_t kGroupStart = 41;
constexpr int16_t kGroupEnd = 42;
// The cosine below which a major axis counts as perpendicular to the normal.
constexpr double kPerpendicularCosine = 1e-9;
// The relative difference of the carried half axes' lengths (and their dot product) below which
// the carried ellipse is round and keeps its major axis where it was.
constexpr double kRoundCircleTolerance = 1e-12;

bool finite(const Point3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Folds a finite parameter into [0, kTurn). fmod keeps the sign of its input, so -1 stays -1 and
// then becomes about 5.283. A tiny negative such as -1e-20 rounds to kTurn itself when the turn is
// added, and the last line makes that 0 to keep the upper bound open.
double reduced(double parameter) {
  double t = std::fmod(parameter, kTurn);
  if (t < 0.0) t += kTurn;
  return t >= kTurn ? 0.0 : t;
}

// Samples of a turn when the nearest point is looked for, and the halvings that refine it.
constexpr int kNearestSamples = 360;
constexpr int kNearestRefinements = 60;

// The span from start to end, counter-clockwise: (0, one turn].
double span_of(double start, double end) {
  // Start 5 and end 1 give -4, so the span is about 2.283, running across parameter 0. Equal
  // values give a whole turn, not an empty arc. Only one turn is added, so end must lie less than
  // a turn below start and at most a turn above it, as store leaves them.
  const double s = end - start;
  return s <= 0.0 ? s + kTurn : s;
}

}  // namespace

// ---- Meeting other curves -----------------------------------------------------------------

namespace {

// Samples of a turn where the meeting functions are looked at, and the halvings that refine a
// root between two samples.
constexpr int kMeetSamples = 720;
// Sixty halvings of a step of about 0.0087 reach the precision of a double. The search for a touch
// keeps two thirds each round, which leaves about 5e-13 of its window of two steps.
constexpr int kMeetRefinements = 60;
// Points closer than this share of the curves' size meet; parameters closer than this are one.
constexpr double kMeetTolerance = 1e-9;
// Lets a point at the very end of an arc count as drawn although rounding puts its parameter
// slightly past the end.
constexpr double kSameParameter = 1e-9;

// The ellipse in its own plane: unit axes, half axes and the drawn part.
struct Shape {
  Point3d c;
  // A right-handed frame of unit vectors. The coordinates below are plain dot products, so they
  // are right only while the three are of length 1 and perpendicular.
  Vector3d u, v, n;
  double a = 1.0, b = 1.0;
  double start = 0.0, span = kTurn;
  // The point at the parameter, and its coordinates in the plane (x along u, y along v, z along n).
  Point3d at(double t) const { return c + u.times(a * std::cos(t)) + v.times(b * std::sin(t)); }
  // The derivative of at by t. Its length varies along the curve, so it is not a unit direction.
  Vector3d tangent(double t) const { return u.times(-a * std::sin(t)) + v.times(b * std::cos(t)); }
  double x(const Point3d& p) const { return (p - c).dot(u); }
  double y(const Point3d& p) const { return (p - c).dot(v); }
  double z(const Point3d& p) const { return (p - c).dot(n); }
  // Scales the tolerances to the coordinates in use, since rounding error grows with them: a half
  // axis of 5 and a centre at (1000, 0, 0) give 1000, and so a tolerance of 1e-6. The floor of 1.0
  // keeps the tolerance from vanishing for a tiny ellipse near the origin.
  double size() const { return std::max({a, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), 1.0}); }
  bool drawn(double t) const { return span >= kTurn || reduced(t - start) <= span + kSameParameter; }
  // The parameter of a point of the plane on the ellipse's carrier (by its angle in the unit
  // circle the ellipse is a squeezed copy of), and how far from the carrier it lies (0 on it).
  double parameterOf(const Point3d& p) const { return reduced(std::atan2(y(p) / b, x(p) / a)); }
  // The relative miss times a, which is the true distance only along the major axis. With a = 4
  // and b = 2 the point (0, 2.1) gives 1.05 - 1 = 0.05 and so 0.2, though it lies 0.1 away. Height
  // along n does not count, so the point should already be in the plane.
  double offCarrier(const Point3d& p) const { return std::fabs(std::hypot(x(p) / a, y(p) / b) - 1.0) * a; }
};

// The parameters in [0, one turn) where f is 0: sign changes between samples refined by halving,
// and touching points (a sample nearer 0 than both neighbours, refined as a minimum of |f|)
// where |f| falls within the tolerance.
template <typename F>
std::vector<double> roots_of(F f, double tolerance) {
  std::vector<double> found;
  // The same root can be found twice with slightly different values, and one near 0 can also turn
  // up just below a full turn. The second test covers that seam by comparing the gap with a whole
  // turn.
  auto add = [&](double t) {
    t = reduced(t);
    for (double r : found)
      if (std::fabs(r - t) < 1e-7 || std::fabs(std::fabs(r - t) - kTurn) < 1e-7) return;
    found.push_back(t);
  };
  const double step = kTurn / kMeetSamples;
  double values[kMeetSamples + 2];
  // One sample past the full turn is taken so that the touch test can see both neighbours of the
  // sample at a full turn, which is parameter 0 again. This needs an f that repeats with the turn.
  for (int i = 0; i <= kMeetSamples + 1; ++i) values[i] = f(i * step);
  for (int i = 0; i < kMeetSamples; ++i) {
    const double f0 = values[i], f1 = values[i + 1];
    // A sample of exactly 0 is a root by itself. It must not reach the sign test, where 0 would
    // count as positive.
    if (f0 == 0.0) {
      add(i * step);
      continue;
    }
    // A next sample of exactly 0 is left to the pass in which it is f0, so it is not refined here
    // as well.
    if ((f0 < 0.0) != (f1 < 0.0) && f1 != 0.0) {
      double low = i * step, high = (i + 1) * step, flow = f0;
      for (int k = 0; k < kMeetRefinements; ++k) {
        // The half whose ends differ in sign is kept: low moves only to points with the sign it
        // already has, so the root stays between low and high.
        const double mid = (low + high) / 2.0, fm = f(mid);
        if ((fm < 0.0) == (flow < 0.0)) low = mid, flow = fm;
        else high = mid;
      }
      add((low + high) / 2.0);
      continue;
    }
    // A touch: the sample after this one is nearer 0 than both its neighbours, on one side of it.
    const double fb = values[i + 2];
    if (std::fabs(f1) <= std::fabs(f0) && std::fabs(f1) <= std::fabs(fb) && (f0 < 0.0) == (fb < 0.0)) {
      double low = i * step, high = (i + 2) * step;
      for (int k = 0; k < kMeetRefinements; ++k) {
        // A touch has no sign change to follow, so the window is cut in thirds and the outer third
        // beside the larger |f| is dropped. This relies on |f| having a single low point within
        // the two steps.
        const double p = low + (high - low) / 3.0, q = high - (high - low) / 3.0;
        if (std::fabs(f(p)) < std::fabs(f(q))) high = q;
        else low = p;
      }
      const double t = (low + high) / 2.0;
      // A near miss has a low point too, so only the size of |f| tells a touch from it. Callers
      // must therefore scale f to the same unit as the tolerance they pass.
      if (std::fabs(f(t)) <= tolerance) add(t);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

namespace {

// Reads through the accessors, so each value passes their open check. v is normal x major, the
// same handedness as in pointAt, so a parameter names the same point in both.
Shape shape_of(const EllipseImpl& e) {
  Shape s;
  s.c = e.center();
  const Vector3d major = e.majorAxis();
  s.n = e.normal();
  s.a = major.length();
  s.b = s.a * e.radiusRatio();
  s.u = major.normal();
  s.v = s.n.cross(s.u);
  s.start = e.startParameter();
  s.span = span_of(e.startParameter(), e.endParameter());
  return s;
}

// Adds p unless a point at index before or later lies within the tolerance. Points the caller
// already had in the list are not compared, so a crossing that repeats one of them is still added.
void append_new(ValueArray<Point3d>* points, int before, const Point3d& p, double tolerance) {
  for (int i = before; i < points->length(); ++i)
    if ((*points)[i].distanceTo(p) <= tolerance) return;
  points->append(p);
}

}  // namespace

EllipseImpl::EllipseImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
EllipseImpl::EllipseImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

// A macro and not a function, so that __FILE__ and __LINE__ name the method that was called on an
// object that is not open.
#define TR_ELLIPSE_OPEN() \
  if (!isOpen()) check_call_result("ellipse open", __FILE__, __LINE__, status_text(StatusNotOpen))

Point3d EllipseImpl::center() const {
  TR_ELLIPSE_OPEN();
  return centre_;
}
Vector3d EllipseImpl::majorAxis() const {
  TR_ELLIPSE_OPEN();
  return major_;
}
Vector3d EllipseImpl::minorAxis() const {
  TR_ELLIPSE_OPEN();
  // normal_ has length 1 and is perpendicular to major_, so the cross product is as long as the
  // major half axis and the ratio shortens it: major (4, 0, 0), normal (0, 0, 1) and ratio 0.5
  // give (0, 2, 0).
  Vector3d minor = normal_.cross(major_);
  return minor.scaleBy(ratio_);
}
Vector3d EllipseImpl::normal() const {
  TR_ELLIPSE_OPEN();
  return normal_;
}
double EllipseImpl::radiusRatio() const {
  TR_ELLIPSE_OPEN();
  return ratio_;
}
double EllipseImpl::startParameter() const {
  TR_ELLIPSE_OPEN();
  return start_;
}
double EllipseImpl::endParameter() const {
  TR_ELLIPSE_OPEN();
  return end_;
}

int EllipseImpl::isClosed() const { return span_of(start_, end_) >= kTurn ? 1 : 0; }

// Points are added after whatever out already holds. The ends (1) and the middle (2) are refused
// for a whole ellipse, and a mode without a case gives StatusInvalidInput.
Status EllipseImpl::snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                               ValueArray<Point3d>* out) const {
  TR_ELLIPSE_OPEN();
  if (!out) return StatusNullObject;
  const double span = span_of(start_, end_);
  const bool whole = isClosed() != 0;
  switch (mode) {
    case 1:
      if (whole) return StatusInvalidInput;
      out->append(pointAt(start_));
      out->append(pointAt(start_ + span));
      return StatusOk;
    case 2:
      if (whole) return StatusInvalidInput;
      out->append(pointAt(start_ + span / 2.0));
      return StatusOk;
    case 3:
      out->append(centre_);
      return StatusOk;
    case 5:
      for (int k = 0; k < 4; ++k) {
        // Quarter points count only where the curve is drawn: an arc from 1 to 3 gets just the one
        // at about 1.571. An arc that holds none still returns StatusOk with nothing added.
        const double t = k * kTurn / 4.0;
        if (whole || reduced(t - start_) <= span) out->append(pointAt(t));
      }
      return StatusOk;
    case 10: {
      // The distance across the view direction: the pick and the curve as the view shows them.
      Vector3d d(view.entry[2][0], view.entry[2][1], view.entry[2][2]);
      // The fallback comes before the division by the length. seen needs a unit d, because it
      // removes the part of v along d by a plain dot product.
      if (d.length() == 0.0) d = Vector3d(0.0, 0.0, 1.0);
      d = d.normal();
      auto seen = [&](double t) {
        const Vector3d v = pointAt(t) - pick;
        const Vector3d across = v - d.times(v.dot(d));
        return across.length();
      };
      // The distance can have more than one low point round an ellipse, so sampling first picks
      // the neighbourhood to refine. The density is per turn, about 90 samples for a quarter arc,
      // and the minimum of one keeps the step below from a division by zero.
      const int samples = std::max(1, static_cast<int>(std::ceil(kNearestSamples * span / kTurn)));
      int best = 0;
      double best_distance = seen(start_);
      for (int k = 1; k <= samples; ++k) {
        const double distance = seen(start_ + span * k / samples);
        if (distance < best_distance) {
          best_distance = distance;
          best = k;
        }
      }
      // Narrow the interval about the best sample (kept inside the drawn part).
      const double step = span / samples;
      double low = start_ + std::max(0.0, (best - 1) * step), high = start_ + std::min(span, (best + 1) * step);
      // Each round drops a third of the interval, so 60 rounds leave about 3e-11 of it.
      for (int k = 0; k < kNearestRefinements; ++k) {
        const double a = low + (high - low) / 3.0, b = high - (high - low) / 3.0;
        if (seen(a) < seen(b)) high = b;
        else low = a;
      }
      out->append(pointAt((low + high) / 2.0));
      return StatusOk;
    }
    case 8:
    case 9: {
      // From the last point carried onto the plane: where the line to the curve stands at a
      // right angle to it (8), or runs along it (9).
      const Shape s = shape_of(*this);
      const Point3d from = last + s.n.times(-s.z(last));
      // Both functions below multiply two lengths, so the tolerance grows with the square of the
      // size.
      const double tol = kMeetTolerance * s.size() * s.size();
      const std::vector<double> roots = roots_of(
          [&](double t) {
            const Vector3d to = s.at(t) - from, along = s.tangent(t);
            return mode == 8 ? to.dot(along) : to.cross(along).dot(s.n);
          },
          tol);
      const int before = out->length();
      // In mode 9 a root at from itself is dropped: if from lies on the ellipse, the vector to it
      // is zero there and the cross product vanishes without giving a line. Mode 8 keeps such a
      // point.
      for (double t : roots)
        if (s.drawn(t) && (mode == 8 || s.at(t).distanceTo(from) > kMeetTolerance * s.size()))
          out->append(s.at(t));
      return out->length() > before ? StatusOk : StatusInvalidInput;
    }
    default:
      return StatusInvalidInput;
  }
}

// Solves for parameters on this ellipse and then tests each point against the arc. A view asks for
// the crossing as seen along it, and a view that is not along this ellipse's normal returns 0 with
// nothing added. The result tells whether the solved function had a root, so it can be 1 although
// the tests on the points dropped them all.
int EllipseImpl::meetArc(const Point3d& centre, const Vector3d& normal, double radius, double start, double end,
                         int full, int kind, const Vector3d* view, ValueArray<Point3d>* points) const {
  TR_ELLIPSE_OPEN();
  const Shape s = shape_of(*this);
  // Kind 1 lets this ellipse count as its whole carrier, 2 does so for the other curve and 3 for
  // both. With other kinds a point must lie on both drawn parts.
  const bool extend_this = kind == 1 || kind == 3, extend_other = kind == 2 || kind == 3;
  const double tol = kMeetTolerance * std::max(s.size(), radius);
  const Vector3d n2 = normal.normal();
  const bool parallel = std::fabs(std::fabs(n2.dot(s.n)) - 1.0) <= kMeetTolerance;
  if (view && !(std::fabs(std::fabs(view->normal().dot(s.n)) - 1.0) <= kMeetTolerance)) return 0;
  const bool flat = view != nullptr;
  auto on_arc = [&](const Point3d& p) {
    if (full || extend_other) return true;
    Point3d q = p;
    // The point and the centre go through the same conversion, so their difference gives an angle
    // in the plane axes of the arc's normal, to be compared with start and end.
    world_to_plane_point(n2, &q);
    Point3d o = centre;
    world_to_plane_point(n2, &o);
    const double angle = reduced(std::atan2(q.y - o.y, q.x - o.x));
    const double sweep = span_of(start, end);
    return reduced(angle - start) <= sweep + kSameParameter;
  };
  const int before = points->length();
  std::vector<double> roots;
  if (flat || (parallel && std::fabs(s.z(centre)) <= tol)) {
    const double cx = s.x(centre), cy = s.y(centre);
    roots = roots_of(
        [&](double t) {
          const Point3d p = s.at(t);
          const double dx = s.x(p) - cx, dy = s.y(p) - cy;
          // Dividing by the radius makes this a length, close to twice the distance from the
          // circle, which can be compared with tol: radius 10 and a point 10.001 from the centre
          // give about 0.002. The floor keeps a zero radius from dividing by zero.
          return (dx * dx + dy * dy - radius * radius) / std::max(radius, 1e-300);
        },
        tol);
    for (double t : roots) {
      const Point3d p = s.at(t);
      // Seen along the normal, the arc's own point lies over this one.
      const Point3d on_other = flat ? p + n2.times(-(p - centre).dot(n2)) : p;
      if ((extend_this || s.drawn(t)) && on_arc(on_other)) append_new(points, before, p, tol);
    }
  } else if (!parallel) {
    // The points of the ellipse on the arc's plane, kept when they lie on its circle.
    roots = roots_of([&](double t) { return (s.at(t) - centre).dot(n2); }, tol);
    for (double t : roots) {
      const Point3d p = s.at(t);
      if (std::fabs(p.distanceTo(centre) - radius) > tol) continue;
      if ((extend_this || s.drawn(t)) && on_arc(p)) append_new(points, before, p, tol);
    }
  }
  return roots.empty() ? 0 : 1;
}

// Chooses the method by the type of the other curve's implementation. The line and ellipse
// branches add points that lie on this ellipse, also when flat, and StatusOutOfRange151 then means
// that this call added none. The circle branch returns the circle's own status.
Status EllipseImpl::meet(EntityFacade* other, int kind, bool flat, ValueArray<Point3d>* points) const {
  if (!other || !points) return StatusNullObject;
  PersistentObject* impl = persistent_impl_of(other);
  const Shape s = shape_of(*this);
  const bool extend_this = kind == 1 || kind == 3, extend_other = kind == 2 || kind == 3;
  const double tol = kMeetTolerance * s.size();
  const int before = points->length();
  auto keep = [&](double t) { return extend_this || s.drawn(t); };
  // A straight line from a along d: s_min and s_max bound its parameter (a segment 0..1, a ray
  // 0.., a construction line nothing).
  auto meet_line = [&](const Point3d& a, const Vector3d& d, bool bounded_below, bool bounded_above) {
    auto on_line = [&](double along) {
      if (extend_other) return true;
      const double slack = kMeetTolerance * std::max(1.0, d.length());
      return (!bounded_below || along >= -slack) && (!bounded_above || along <= 1.0 + slack);
    };
    // The line lies in the ellipse's plane when it starts there and does not climb out of it. Only
    // then, or when heights are ignored as flat, can the two be compared through x and y alone.
    const double za = s.z(a), dz = d.dot(s.n);
    if (flat || (std::fabs(za) <= tol && std::fabs(dz) <= tol * std::max(1.0, d.length()))) {
      const double ax = s.x(a), ay = s.y(a), dx = d.dot(s.u), dy = d.dot(s.v);
      const double dd = dx * dx + dy * dy;
      // Seen flat, a line straight along the normal is a single dot with no direction in the
      // plane. It adds nothing, and going on would divide by zero.
      if (!(dd > 0.0)) return;
      const double length = std::sqrt(dd);
      const std::vector<double> roots = roots_of(
          [&](double t) {
            const Point3d p = s.at(t);
            // The signed distance from the line to the ellipse's point: it changes sign where the
            // curve crosses the line, and as a length it can be compared with tol.
            return ((s.x(p) - ax) * dy - (s.y(p) - ay) * dx) / length;
          },
          tol);
      for (double t : roots) {
        const Point3d p = s.at(t);
        // Measured in lengths of d, 0 at a and 1 at a + d, as the limits in on_line expect.
        const double along = ((s.x(p) - ax) * dx + (s.y(p) - ay) * dy) / dd;
        if (keep(t) && on_line(along)) append_new(points, before, p, tol);
      }
    } else if (std::fabs(dz) > 0.0) {
      // Crossing the plane: one point, which must lie on the ellipse.
      const double along = -za / dz;
      // A line that starts at height 3 with dz = -2 reaches the plane at along = 1.5. That is past
      // the end of a segment, so on_line refuses it unless the other curve is extended.
      const Point3d p = a + d.times(along);
      if (s.offCarrier(p) > tol || !on_line(along)) return;
      const double t = s.parameterOf(p);
      if (keep(t)) append_new(points, before, s.at(t), tol);
    }
  };
  if (auto* line = dynamic_cast<LineImpl*>(impl)) {
    Point3d a, b;
    line->startPoint(&a);
    line->endPoint(&b);
    meet_line(a, b - a, true, true);
  } else if (auto* unbounded = dynamic_cast<UnboundedLineCommon*>(impl)) {
    meet_line(unbounded->basePoint(), unbounded->direction(), !unbounded->bothWays(), false);
  } else if (dynamic_cast<CircleImpl*>(impl)) {
    // The circle asks this ellipse where it meets the arc, with the kind as it sees it.
    const int swapped = kind == 1 ? 2 : (kind == 2 ? 1 : kind);
    auto* circle = dynamic_cast<EntityImpl*>(impl);
    if (flat) {
      // The ellipse's own plane stands in for the caller's. intersectWithProjected, which asks for
      // flat, has already checked that the two normals agree within the tolerance.
      Plane3d plane;
      plane.set(s.c, s.n);
      return circle->intersectWithProjected(static_cast<EntityFacade*>(publicObject()), swapped, plane, points, 0, 0);
    }
    return circle->intersectWith(static_cast<EntityFacade*>(publicObject()), swapped, points, 0, 0);
  } else if (auto* ellipse = dynamic_cast<EllipseImpl*>(impl)) {
    const Shape o = shape_of(*ellipse);
    const bool parallel = std::fabs(std::fabs(o.n.dot(s.n)) - 1.0) <= kMeetTolerance;
    auto on_other = [&](const Point3d& p) {
      return extend_other || o.drawn(o.parameterOf(flat ? p + o.n.times(-o.z(p)) : p));
    };
    std::vector<double> roots;
    if (flat || (parallel && std::fabs(s.z(o.c)) <= tol)) {
      // Flat: the other seen along this normal, its in-plane coordinates through its axes.
      roots = roots_of(
          [&](double t) {
            const Point3d p = s.at(t);
            const double x = o.x(p) / o.a, y = o.y(p) / o.b;
            // Negative inside the other ellipse, 0 on it and positive outside. The factor o.b
            // turns the plain ratio into the scale of a length for tol.
            return (x * x + y * y - 1.0) * o.b;
          },
          tol);
      // Seen along this normal, a tilted ellipse has other half axes than its own. The function
      // above does not allow for that, so its roots are not used.
      if (flat && !parallel) return StatusNotImplemented;
    } else if (!parallel) {
      // Finds where this ellipse passes through the other's plane, and the loop keeps the points
      // on its carrier. Parallel planes at different heights enter neither branch, so roots stays
      // empty.
      roots = roots_of([&](double t) { return o.z(s.at(t)); }, tol);
      std::vector<double> kept;
      for (double t : roots)
        if (o.offCarrier(s.at(t)) <= tol) kept.push_back(t);
      roots = kept;
    }
    for (double t : roots)
      if (keep(t) && on_other(s.at(t))) append_new(points, before, s.at(t), tol);
  } else {
    // A null implementation fails every dynamic_cast and ends here as StatusNullObject, while an
    // entity of a type without a branch gives StatusNotImplemented.
    return dynamic_cast<EntityImpl*>(impl) ? StatusNotImplemented : StatusNullObject;
  }
  return points->length() > before ? StatusOk : StatusOutOfRange151;
}

Status EllipseImpl::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t,
                                  intptr_t) const {
  TR_ELLIPSE_OPEN();
  return meet(other, kind, false, points);
}

Status EllipseImpl::intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane,
                                           ValueArray<Point3d>* points, intptr_t, intptr_t) const {
  TR_ELLIPSE_OPEN();
  // Only a projection along the ellipse's own normal is handled, in either direction. The negated
  // comparison refuses a NaN as well.
  if (!(std::fabs(std::fabs(plane.normal().normal().dot(normal_)) - 1.0) <= kMeetTolerance))
    return StatusNotImplemented;
  return meet(other, kind, true, points);
}

// Gives centre + cos t major + sin t minor. The parameter is not held to the drawn part, so any
// value gives a point of the whole carrier. It is not the polar angle either: half axes 4 and 2 at
// pi/4 give about (2.828, 1.414), seen from the centre at about 26.6 degrees and not 45.
Point3d EllipseImpl::pointAt(double parameter) const {
  Vector3d minor = normal_.cross(major_);
  minor.scaleBy(ratio_);
  Vector3d along = major_;
  along.scaleBy(std::cos(parameter));
  minor.scaleBy(std::sin(parameter));
  return centre_ + along + minor;
}

// Every check comes before the first assignment, so a refusal leaves the ellipse as it was. After
// success normal_ has length 1, start_ lies in [0, kTurn) and end_ lies above start_ by at most a
// turn.
Status EllipseImpl::store(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio,
                          double start, double end) {
  if (!finite(centre) || !finite(normal) || !finite(major_axis) || !std::isfinite(ratio) || !std::isfinite(start) ||
      !std::isfinite(end))
    return StatusInvalidInput;
  if (!(ratio >= kEllipseMinimumRatio && ratio <= 1.0)) return StatusInvalidInput;
  const double major_length = major_axis.length();
  const double normal_length = normal.length();
  if (!(major_length > 0.0) || !(normal_length > 0.0)) return StatusInvalidInput;
  // Multiplying the limit by both lengths compares the cosine of the angle, so the test is equally
  // strict for a tiny ellipse and a huge one.
  if (std::fabs(major_axis.dot(normal)) > kPerpendicularCosine * major_length * normal_length)
    return StatusInvalidInput;
  centre_ = centre;
  // setParameters and the grips pass this object's own fields by reference, so normal may be
  // normal_ itself. The lengths are taken beforehand and the new vector is built whole, so that no
  // component is read after it has changed.
  normal_ = Vector3d(normal.x / normal_length, normal.y / normal_length, normal.z / normal_length);
  major_ = major_axis;
  ratio_ = ratio;
  start_ = reduced(start);
  // Both values are folded first, so only their places on the turn count: 5 and 1 are kept as 5
  // and about 7.283, while 0 and kTurn both fold to 0 and give a whole ellipse.
  const double e = reduced(end);
  // An end at the start (after reduction) is a whole turn.
  end_ = e == start_ ? start_ + kTurn : (e < start_ ? e + kTurn : e);
  return StatusOk;
}

Status EllipseImpl::set(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio,
                        double start, double end) {
  // Runs while the fields still hold their old values. It has also run when store then refuses the
  // new ones.
  beginModify(1, 1, kUndoKindImage);
  return store(centre, normal, major_axis, ratio, start, end);
}

Status EllipseImpl::setParameters(double start, double end) {
  beginModify(1, 1, kUndoKindImage);
  return store(centre_, normal_, major_, ratio_, start, end);
}

// The order is what moveGripPoints decodes: 0 is the centre, 1 to 4 are the axis ends by quarter
// turns from the major axis, and an arc adds 5 for its start and 6 for its end. The axis ends are
// listed even where the arc is not drawn.
Status EllipseImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  TR_ELLIPSE_OPEN();
  if (!points) return StatusNullObject;
  points->append(centre_);
  for (int k = 0; k < 4; ++k) points->append(pointAt(k * kTurn / 4.0));
  if (!isClosed()) {
    points->append(pointAt(start_));
    points->append(pointAt(start_ + span_of(start_, end_)));
  }
  return StatusOk;
}

Status EllipseImpl::moveGripPoints(const void* indices, const Vector3d& offset) {
  const auto* list = static_cast<const ValueArray<int>*>(indices);
  if (!list || list->isEmpty()) return StatusOk;
  // Must match the number of points gripPoints gives. The indices are all checked before
  // beginModify, so a bad one changes nothing.
  const int count = isClosed() ? 5 : 7;
  int grip = list->at(0);
  bool whole = false;
  for (int k = 0; k < list->length(); ++k) {
    const int index = list->at(k);
    if (index < 0 || index >= count) return StatusInvalidInput;
    // The centre, or two different grips together, moves the ellipse as a whole. The same index
    // given twice still counts as one grip.
    if (index == 0 || index != grip) whole = true;
  }
  beginModify(1, 1, kUndoKindImage);
  if (whole) {
    const Status moved = store(centre_ + offset, normal_, major_, ratio_, start_, end_);
    return moved == StatusOk ? StatusOk : StatusInvalidInput;
  }
  if (grip >= 5) {
    // An end turns to the parameter of the moved point.
    const Vector3d d = pointAt(grip == 5 ? start_ : end_) + offset - centre_;
    const Vector3d minor = normal_.cross(major_).scaleBy(ratio_);
    // Dividing by the squared lengths gives the point's coordinates counted in half axes, so atan2
    // yields the parameter and not the polar angle. The dragged point need not lie on the ellipse:
    // only its direction counts, and the axes stay as they are.
    const double t = std::atan2(d.dot(minor) / minor.lengthSquared(), d.dot(major_) / major_.lengthSquared());
    const double start = grip == 5 ? t : start_, end = grip == 5 ? end_ : t;
    return store(centre_, normal_, major_, ratio_, start, end) == StatusOk ? StatusOk : StatusInvalidInput;
  }
  // The moved axis end seen in the plane, from the centre.
  Vector3d d = pointAt((grip - 1) * kTurn / 4.0) + offset - centre_;
  d = d - normal_.times(d.dot(normal_));
  // Grips 3 and 4 lie opposite 1 and 2. Turning d round lets the code below treat them as the same
  // axis, and the parameters keep their sense.
  if (grip == 3 || grip == 4) d = -d;
  const double reach = d.length();
  // An axis end dropped on the centre has no direction and would leave a half axis of length 0.
  if (!(reach > 0.0)) return StatusInvalidInput;
  const double major_length = major_.length(), minor_length = major_length * ratio_;
  // The moved half axis and the other one, kept in length and turned with it.
  Vector3d moved_major;
  double moved_major_length, other_length;
  if (grip == 1 || grip == 3) {
    moved_major = d;
    moved_major_length = reach;
    other_length = minor_length;
  } else {
    // A dragged minor end turns the major axis with it, since minor x normal points along the
    // major axis, whose length is kept. In this branch moved_major_length is that kept length and
    // other_length the dragged minor one.
    moved_major = d.cross(normal_).normal().times(major_length);
    moved_major_length = major_length;
    other_length = reach;
  }
  Status status;
  if (grip == 1 || grip == 3) {
    if (other_length <= moved_major_length) {
      status = store(centre_, normal_, moved_major, other_length / moved_major_length, start_, end_);
    } else {
      // The kept minor half axis is now the longer one: it becomes the major axis, and each
      // parameter a quarter turn less keeps its point.
      const Vector3d major = normal_.cross(moved_major).normal().times(other_length);
      // store refuses a ratio above 1, so the axes must change places. With half axes 4 and 2 and
      // grip 1 pulled in to 1, the kept 2 is the longer: the major axis gets length 2 along the
      // minor direction, and the ratio is 1 / 2.
      status = store(centre_, normal_, major, moved_major_length / other_length, start_ - kTurn / 4.0,
                     end_ - kTurn / 4.0);
    }
  } else if (other_length <= moved_major_length) {
    status = store(centre_, normal_, moved_major, other_length / moved_major_length, start_, end_);
  } else {
    // The dragged minor axis has outgrown the major one, so d takes its place. The point cos t
    // major + sin t d is the same sum in the new axes at t less a quarter turn.
    status = store(centre_, normal_, d, moved_major_length / other_length, start_ - kTurn / 4.0, end_ - kTurn / 4.0);
  }
  return status == StatusOk ? StatusOk : StatusInvalidInput;
}

Status EllipseImpl::geomExtents(EntityExtents* out) const {
  TR_ELLIPSE_OPEN();
  *out = empty_extents();
  Vector3d minor = normal_.cross(major_);
  minor.scaleBy(ratio_);
  const double m[3] = {major_.x, major_.y, major_.z};
  const double n[3] = {minor.x, minor.y, minor.z};
  const double span = span_of(start_, end_);
  extents_add_point(pointAt(start_), out);
  extents_add_point(pointAt(start_ + span), out);
  // Each coordinate c + m cos t + n sin t turns at t = atan2(n, m) and half a turn on.
  for (int k = 0; k < 3; ++k) {
    // With both parts 0 the coordinate is the same all along the curve, so the two ends already
    // cover it.
    if (m[k] == 0.0 && n[k] == 0.0) continue;
    // With m = 3 and n = 4 the first turning parameter is about 0.927, where the coordinate lies 5
    // above the centre's, and half a turn on it lies 5 below.
    const double turning = std::atan2(n[k], m[k]);
    for (int half = 0; half < 2; ++half) {
      // Counted from start_, so that it can be compared with the span. A turning point outside the
      // drawn part must not widen the box.
      double t = reduced(turning + half * kTurn / 2.0) - start_;
      if (t < 0.0) t += kTurn;
      if (t <= span) extents_add_point(pointAt(start_ + t), out);
    }
  }
  return StatusOk;
}

int EllipseImpl::drawGeometry(const DrawContext& context) const {
  if (!context.line) return 0;
  const double span = span_of(start_, end_);
  // The chord count follows the span, so short and long arcs are divided about equally finely.
  // Even the smallest arc gets one chord.
  int chords = static_cast<int>(std::ceil(kEllipseChordsPerTurn * span / kTurn));
  if (chords < 1) chords = 1;
  const Vector3 none{0.0, 0.0, 0.0};
  Point3 from = pointAt(start_).toPoint3();
  for (int i = 1; i <= chords; ++i) {
    // Each point is computed from i and not by adding up steps, so rounding does not build up
    // towards the end. The end of one chord is reused as the start of the next, which leaves no
    // gap.
    const Point3 to = pointAt(start_ + span * i / chords).toPoint3();
    context.line(from, to, none);
    from = to;
  }
  return 1;
}

Status EllipseImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // A uniformly scaled orthogonal matrix keeps the shape, so the ratio and the parameters carry
  // over as they are. Any other matrix can change the ratio and needs its axes found anew.
  if (!matrix.isUniformlyScaledOrthogonal()) return transformGenerally(matrix);
  Point3d centre = centre_;
  centre.transformBy(matrix);
  Vector3d major = major_;
  major.transformBy(matrix);
  // The minor axis goes where the matrix takes it and the new normal makes it the minor axis
  // again: a mirror turns the normal over and every parameter keeps its point.
  Vector3d minor = normal_.cross(major_);
  minor.transformBy(matrix);
  // Mirroring x turns major (1, 0, 0) into (-1, 0, 0) and leaves minor (0, 1, 0), so the normal
  // becomes (0, 0, -1), and normal x major is (0, 1, 0) again. The length does not matter, since
  // store makes it 1.
  Vector3d normal = major.cross(minor);
  const Status status = store(centre, normal, major, ratio_, start_, end_);
  return status == StatusOk ? StatusOk : StatusMatrixRefused;
}

Status EllipseImpl::transformGenerally(const Matrix3d& matrix) {
  const double* last = matrix.entry[3];
  // Only an affine matrix, with the last row 0 0 0 1, is taken, because the reasoning about half
  // diameters below holds only for affine maps.
  if (last[0] != 0.0 || last[1] != 0.0 || last[2] != 0.0 || last[3] != 1.0) return StatusMatrixRefused;
  // The major and minor half axes are conjugate half diameters, and an affine map keeps them
  // conjugate: the image is centre' + cos(t) u + sin(t) v. Its longest half diameter lies at
  // the t0 where |cos(t) u + sin(t) v| is greatest, and t0 + a quarter turn gives the shortest,
  // perpendicular to it; the old parameter t is the new t - t0 on the same point.
  Vector3d u = major_;
  Vector3d v = normal_.cross(major_).scaleBy(ratio_);
  u.transformBy(matrix);
  v.transformBy(matrix);
  const double uu = u.dot(u), uv = u.dot(v), vv = v.dot(v);
  const Vector3d normal = u.cross(v);
  // A map that flattens the plane into a line (or a point) leaves no ellipse.
  if (!(normal.length() > kEllipseMinimumRatio * uu) || !std::isfinite(uu + vv)) return StatusMatrixRefused;
  const double scale = uu + vv;
  double t0 = 0.0;
  // For a round result both arguments of atan2 are only rounding noise, and the angle would be
  // arbitrary. t0 then stays 0, and so do the parameters' places.
  if (std::fabs(uu - vv) > kRoundCircleTolerance * scale || std::fabs(uv) > kRoundCircleTolerance * scale)
    t0 = 0.5 * std::atan2(2.0 * uv, uu - vv);
  // Stretching a unit circle three times along y gives u = (1, 0, 0) and v = (0, 3, 0), so t0 =
  // 0.5 atan2(0, -8), a quarter turn. The major axis becomes v, the minor axis -u and the ratio
  // 1/3.
  const double c = std::cos(t0), s = std::sin(t0);
  const Vector3d major = u.times(c) + v.times(s);
  const Vector3d minor = v.times(c) - u.times(s);
  const double major_length = major.length();
  double ratio = minor.length() / major_length;
  // Rounding can put the ratio of a nearly round result a hair above 1, which store would refuse.
  if (ratio > 1.0) ratio = 1.0;
  // The major axis is made exactly perpendicular to the normal so that rounding does not refuse it.
  const Vector3d n = normal.normal();
  const Vector3d in_plane = major - n.times(major.dot(n));
  const double start = start_ - t0;
  // store reads equal values as a whole turn. Adding a turn instead could fold back to a value
  // just beside start, which would be kept as a tiny arc.
  const double end = isClosed() ? start : start + span_of(start_, end_);
  const Status status = store(centreAfter(matrix), n, in_plane, ratio, start, end);
  return status == StatusOk ? StatusOk : StatusMatrixRefused;
}

Point3d EllipseImpl::centreAfter(const Matrix3d& matrix) const {
  Point3d centre = centre_;
  centre.transformBy(matrix);
  return centre;
}

Status EllipseImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // With the id mapping kind the geometry is left out. readBinaryBody stops on the same condition,
  // and the two must stay in step.
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  const double centre[3] = {centre_.x, centre_.y, centre_.z};
  const double major[3] = {major_.x, major_.y, major_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  // The binary form carries no codes, so readBinaryBody has to read the same fields in exactly
  // this order.
  filer->writePoint3d(centre);
  filer->writeVector3d(major);
  filer->writeVector3d(normal);
  filer->writeReal(ratio_);
  filer->writeReal(start_);
  filer->writeReal(end_);
  return filer->status();
}

Status EllipseImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return filer->status();
  // Every field is read before any is kept: a cut or damaged image leaves the ellipse as it was.
  double centre[3] = {}, major[3] = {}, normal[3] = {};
  double ratio = 0.0, start = 0.0, end = 0.0;
  filer->readPoint3d(centre);
  filer->readVector3d(major);
  filer->readVector3d(normal);
  filer->readReal(&ratio);
  filer->readReal(&start);
  filer->readReal(&end);
  if (filer->status() != StatusOk) return filer->status();
  // Values that were read without error still go through the checks in store, so an impossible
  // ellipse is refused and changes nothing.
  return store(Point3d::fromXyz(centre), Vector3d::fromXyz(normal), Vector3d::fromXyz(major), ratio, start, end);
}

Status EllipseImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kEllipseSubclassMarker);
  const double centre[3] = {centre_.x, centre_.y, centre_.z};
  const double major[3] = {major_.x, major_.y, major_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  // The centre and the major axis go out as points and the normal as a vector, each under its own
  // code. The reader takes all three from value.point.
  filer->writePoint3d(kGroupCentre, centre, -1);
  filer->writePoint3d(kGroupMajorAxis, major, -1);
  filer->writeVector3d(kGroupNormal, normal, -1);
  filer->writeReal(kGroupRatio, ratio_, -1);
  filer->writeReal(kGroupStart, start_, -1);
  filer->writeReal(kGroupEnd, end_, -1);
  return filer->status();
}

Status EllipseImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kEllipseSubclassMarker)) return filer->status();
  Point3d centre;
  // A group that does not occur keeps its default, and these defaults make a whole circle of
  // radius 1 about the z direction.
  Vector3d major(1.0, 0.0, 0.0), normal(0.0, 0.0, 1.0);
  double ratio = 1.0, start = 0.0, end = kTurn;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      // The pair that ends this part belongs to whoever reads next, so it is put back before
      // leaving.
      filer->pushBack();
      break;
    }
    // Groups are accepted in any order. A repeated one overrides the earlier value, and an unknown
    // code is ignored.
    switch (pair.code) {
      case kGroupCentre: centre = Point3d::fromXyz(pair.value.point); break;
      case kGroupMajorAxis: major = Vector3d::fromXyz(pair.value.point); break;
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      case kGroupRatio: ratio = pair.value.real; break;
      case kGroupStart: start = pair.value.real; break;
      case kGroupEnd: end = pair.value.real; break;
      default: break;
    }
  }
  // The loop also ends when readPair fails, so the status decides whether the collected values may
  // be kept.
  if (filer->status() != StatusOk) return filer->status();
  beginModify(1, 1, kUndoKindImage);
  return store(centre, normal, major, ratio, start, end);
}

// ---- The facade ---------------------------------------------------------------------------

EllipseFacade::EllipseFacade() : CurveFacade(0) {
  // The implementation is built by placement new in memory from object_alloc. If that gives null,
  // nothing is bound here, which is why the methods below test ellipseImpl() before using it.
  void* memory = object_alloc(sizeof(EllipseImpl));
  if (memory) bind_impl(this, new (memory) EllipseImpl(this));
}
// The caller supplies the memory here, which must be large enough and suitably aligned for an
// EllipseImpl.
EllipseFacade::EllipseFacade(void* impl_memory) : CurveFacade(0) {
  bind_impl(this, new (impl_memory) EllipseImpl(this));
}
EllipseFacade::EllipseFacade(void* impl_memory, BuiltForReading) : CurveFacade(0) {
  bind_impl(this, new (impl_memory) EllipseImpl(this, BuiltForReading{}));
}

RuntimeClass* EllipseFacade::isA() const { return g_ellipse_class_desc; }
EllipseImpl* EllipseFacade::ellipseImpl() const { return static_cast<EllipseImpl*>(heldImpl()); }

Point3d EllipseFacade::center() const { return ellipseImpl() ? ellipseImpl()->center() : Point3d(); }
Vector3d EllipseFacade::majorAxis() const { return ellipseImpl() ? ellipseImpl()->majorAxis() : Vector3d(); }
Vector3d EllipseFacade::minorAxis() const { return ellipseImpl() ? ellipseImpl()->minorAxis() : Vector3d(); }
Vector3d EllipseFacade::normal() const { return ellipseImpl() ? ellipseImpl()->normal() : Vector3d(); }
double EllipseFacade::radiusRatio() const { return ellipseImpl() ? ellipseImpl()->radiusRatio() : 0.0; }
double EllipseFacade::startParameter() const { return ellipseImpl() ? ellipseImpl()->startParameter() : 0.0; }
double EllipseFacade::endParameter() const { return ellipseImpl() ? ellipseImpl()->endParameter() : 0.0; }
Status EllipseFacade::set(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio,
                          double start, double end) {
  return ellipseImpl() ? ellipseImpl()->set(centre, normal, major_axis, ratio, start, end) : StatusNullObject;
}
Point3d* EllipseFacade::center(Point3d* out) const {
  *out = center();
  return out;
}
Status EllipseFacade::setCenter(const Point3d& centre) {
  // The other values are read back and passed on with the new one, so store checks the ellipse as
  // a whole. setRadiusRatio works the same way.
  const EllipseImpl* e = ellipseImpl();
  return e ? ellipseImpl()->set(centre, e->normal(), e->majorAxis(), e->radiusRatio(), e->startParameter(),
                                e->endParameter())
           : StatusNullObject;
}
Vector3d* EllipseFacade::normal(Vector3d* out) const {
  *out = normal();
  return out;
}
Vector3d* EllipseFacade::majorAxis(Vector3d* out) const {
  *out = majorAxis();
  return out;
}
Vector3d* EllipseFacade::minorAxis(Vector3d* out) const {
  *out = minorAxis();
  return out;
}
Status EllipseFacade::setRadiusRatio(double ratio) {
  const EllipseImpl* e = ellipseImpl();
  return e ? ellipseImpl()->set(e->center(), e->normal(), e->majorAxis(), ratio, e->startParameter(),
                                e->endParameter())
           : StatusNullObject;
}
// The point at parameter t lies at cos t along the major axis and ratio sin t across it.
double EllipseFacade::angleForParameter(double parameter) const {
  // With ratio 0.5, parameter pi/4 gives atan2(0.3536, 0.7071), about 0.464 or 26.6 degrees. On
  // the axes the angle and the parameter agree.
  const double angle = std::atan2(radiusRatio() * std::sin(parameter), std::cos(parameter));
  return angle < 0.0 ? angle + 2.0 * kPi : angle;
}
double EllipseFacade::parameterForAngle(double angle) const {
  const double ratio = radiusRatio();
  // radiusRatio gives 0 when no implementation is bound, and the angle then has no matching
  // parameter.
  if (ratio <= 0.0) return 0.0;
  // The inverse of angleForParameter: with ratio 0.5, angle 0.464 gives atan2(0.447, 0.447), which
  // is pi/4 again.
  const double parameter = std::atan2(std::sin(angle), ratio * std::cos(angle));
  return parameter < 0.0 ? parameter + 2.0 * kPi : parameter;
}
double EllipseFacade::startAngle() const { return angleForParameter(startParameter()); }
// atan2 folds the result into one turn, so an arc that runs across parameter 0 has an end angle
// below its start angle: with ratio 1, parameters 5 and 7.283 give angles 5 and 1.
double EllipseFacade::endAngle() const { return angleForParameter(endParameter()); }
Status EllipseFacade::setStartAngle(double angle) { return setStartParameter(parameterForAngle(angle)); }
Status EllipseFacade::setEndAngle(double angle) { return setEndParameter(parameterForAngle(angle)); }
Status EllipseFacade::setStartParameter(double parameter) {
  // The other parameter is passed as stored and folded again against the new one. An arc from 0 to
  // pi whose start moves to 4 then runs from 4 to about 9.425, across parameter 0.
  return ellipseImpl() ? ellipseImpl()->setParameters(parameter, endParameter()) : StatusNullObject;
}
Status EllipseFacade::setEndParameter(double parameter) {
  return ellipseImpl() ? ellipseImpl()->setParameters(startParameter(), parameter) : StatusNullObject;
}
Status EllipseFacade::getAll(Point3d* centre, Vector3d* normal, Vector3d* major_axis, double* ratio, double* start,
                             double* end) const {
  // With no implementation bound the outputs are left untouched. Otherwise all six are written, so
  // each pointer must be valid.
  const EllipseImpl* e = ellipseImpl();
  if (!e) return StatusNullObject;
  *centre = e->center();
  *normal = e->normal();
  *major_axis = e->majorAxis();
  *ratio = e->radiusRatio();
  *start = e->startParameter();
  *end = e->endParameter();
  return StatusOk;
}
Status EllipseFacade::setAll(const Point3d& centre, const Vector3d& normal, const Vector3d& major_axis, double ratio,
                             double start, double end) {
  return set(centre, normal, major_axis, ratio, start, end);
}
// Applies the same limits on ratio and perpendicularity as store to the values now held. The
// parameters are not examined.
Status EllipseFacade::validateGeometry() const {
  const EllipseImpl* e = ellipseImpl();
  if (!e) return StatusNullObject;
  const Vector3d major = e->majorAxis();
  const Vector3d n = e->normal();
  const double ratio = e->radiusRatio();
  if (major.isZeroLength() || n.isZeroLength()) return StatusInvalidInput;
  if (!(ratio >= kEllipseMinimumRatio && ratio <= 1.0)) return StatusInvalidInput;
  if (std::fabs(major.normal().dot(n.normal())) > 1e-9) return StatusInvalidInput;
  return StatusOk;
}
Point3d EllipseFacade::pointAt(double parameter) const {
  return ellipseImpl() ? ellipseImpl()->pointAt(parameter) : Point3d();
}

RuntimeObject* create_ellipse_facade() { return create_entity_facade<EllipseFacade, EllipseImpl>(); }

// ---- Curve operations (20 when no implementation is bound) --------------------------------

int EllipseFacade::isClosedCurve() const { return ellipseImpl() ? ellipseImpl()->isClosed() : 0; }
int EllipseFacade::hasPeriodicParameter() const { return isClosedCurve(); }
int EllipseFacade::liesInPlane() const { return ellipseImpl() ? 1 : 0; }
Status EllipseFacade::supportPlane(Plane3d* out, std::int32_t* kind) const {
  if (!ellipseImpl()) return StatusNullObject;
  *out = Plane3d::fromPointNormal(ellipseImpl()->center(), ellipseImpl()->normal());
  *kind = 1;
  return StatusOk;
}
Status EllipseFacade::parameterAtStart(double* out) const {
  if (!ellipseImpl()) return StatusNullObject;
  *out = ellipseImpl()->startParameter();
  return StatusOk;
}
Status EllipseFacade::parameterAtEnd(double* out) const {
  if (!ellipseImpl()) return StatusNullObject;
  // The end is given as start plus span, so a caller can walk from parameterAtStart up to it
  // without handling the step across 0.
  const double start = ellipseImpl()->startParameter();
  *out = start + span_of(start, ellipseImpl()->endParameter());
  return StatusOk;
}
Status EllipseFacade::pointAtStart(Point3d* out) const {
  double t = 0.0;
  const Status status = parameterAtStart(&t);
  // A successful parameterAtStart means that an implementation is bound, so no second test is
  // needed. pointAtEnd relies on parameterAtEnd in the same way.
  if (status == StatusOk) *out = ellipseImpl()->pointAt(t);
  return status;
}
Status EllipseFacade::pointAtEnd(Point3d* out) const {
  double t = 0.0;
  const Status status = parameterAtEnd(&t);
  if (status == StatusOk) *out = ellipseImpl()->pointAt(t);
  return status;
}
Status EllipseFacade::pointForParameter(double parameter, Point3d* out) const {
  if (!ellipseImpl()) return StatusNullObject;
  *out = ellipseImpl()->pointAt(parameter);
  return StatusOk;
}
Status EllipseFacade::enclosedArea(double* out) const {
  if (!ellipseImpl()) return StatusNullObject;
  // An open arc encloses no area of its own, so it is refused and out is not written.
  if (!ellipseImpl()->isClosed()) return StatusNotImplemented;
  // The area is pi times both half axes, and the minor one is major times ratio: a major half axis
  // of 2 and ratio 0.5 give pi * 4 * 0.5, about 6.283.
  const double major = ellipseImpl()->majorAxis().length();
  *out = kTurn * 0.5 * major * major * ellipseImpl()->radiusRatio();
  return StatusOk;
}

}  // namespace tracery
