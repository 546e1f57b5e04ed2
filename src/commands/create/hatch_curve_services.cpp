#include "commands/create/hatch_curve_services.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/facade.h"
#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "entities/ellipse_entity.h"
#include "entities/spline_entity.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
// Points of a part of an ellipse its extents are taken from.
constexpr int kEllipseExtentPoints = 256;
// Relative tolerances: of a curve's plane against the hatch plane, and of a point on a line.
constexpr double kPlaneTolerance = 1e-9;
constexpr double kLineTolerance = 1e-9;
// Shapes kept at once; more are forgotten together.
constexpr size_t kMaxShapes = 1024;

// A curve in the hatch frame.
struct Shape {
  ObjectId id;
  int kind = 0;
  // Ellipse: P(t) = centre + cos t major + sin t minor, t from `from` to `to`.
  double cx = 0, cy = 0, ax = 0, ay = 0, bx = 0, by = 0;
  double from = 0, to = 0;
  bool whole = false;
  // Spline: the chain of its points.
  std::vector<double> xs, ys;
  double tolerance = 0;  // a point this near a line lies on it
  double low[2] = {0, 0}, high[2] = {0, 0};
};

std::vector<Shape> g_shapes;

Point3 to_hatch_frame(const Point3d& p) {
  Point3 out;
  world_to_normal_point(Point3{p.x, p.y, p.z}, out);
  return out;
}

// The curve object of the entity and its kind: 0 when it is no curve the hatch crosses.
int curve_kind(ObjectId id, const CurveFacade** curve) {
  seek_current_entity(id);
  if (g_current_entity_id != id || g_current_entity.type != kCoreObjectOnly) return 0;
  const EntityFacade* object = current_entity_object();
  if (dynamic_cast<const EllipseFacade*>(object)) {
    *curve = static_cast<const CurveFacade*>(object);
    return kHatchCurveEllipse;
  }
  if (dynamic_cast<const SplineFacade*>(object)) {
    *curve = static_cast<const CurveFacade*>(object);
    return kHatchCurveSpline;
  }
  return 0;
}

void grow(Shape* s, double x, double y) {
  s->low[0] = std::min(s->low[0], x);
  s->low[1] = std::min(s->low[1], y);
  s->high[0] = std::max(s->high[0], x);
  s->high[1] = std::max(s->high[1], y);
}

bool take_ellipse(const EllipseFacade* e, double from, double to, Shape* s) {
  const Point3d c = e->center();
  const Vector3d a = e->majorAxis(), b = e->minorAxis();
  const Point3 pc = to_hatch_frame(c);
  const Point3 pa = to_hatch_frame(Point3d(c.x + a.x, c.y + a.y, c.z + a.z));
  const Point3 pb = to_hatch_frame(Point3d(c.x + b.x, c.y + b.y, c.z + b.z));
  const double az = pa.z - pc.z, bz = pb.z - pc.z;
  s->cx = pc.x;
  s->cy = pc.y;
  s->ax = pa.x - pc.x;
  s->ay = pa.y - pc.y;
  s->bx = pb.x - pc.x;
  s->by = pb.y - pc.y;
  const double size = std::max(std::hypot(s->ax, s->ay), std::hypot(s->bx, s->by));
  // An ellipse seen at a slant from the hatch plane bounds nothing.
  if (!(size > 0.0) || !std::isfinite(size) || std::fabs(az) > kPlaneTolerance * size ||
      std::fabs(bz) > kPlaneTolerance * size)
    return false;
  s->from = from;
  s->to = to;
  s->whole = to - from >= kTwoPi - 1e-12;
  s->tolerance = kLineTolerance * size;
  if (s->whole) {
    const double hx = std::hypot(s->ax, s->bx), hy = std::hypot(s->ay, s->by);
    s->low[0] = s->cx - hx;
    s->low[1] = s->cy - hy;
    s->high[0] = s->cx + hx;
    s->high[1] = s->cy + hy;
    return true;
  }
  s->low[0] = s->high[0] = s->cx + std::cos(from) * s->ax + std::sin(from) * s->bx;
  s->low[1] = s->high[1] = s->cy + std::cos(from) * s->ay + std::sin(from) * s->by;
  for (int i = 1; i <= kEllipseExtentPoints; ++i) {
    const double t = from + (to - from) * i / kEllipseExtentPoints;
    grow(s, s->cx + std::cos(t) * s->ax + std::sin(t) * s->bx, s->cy + std::cos(t) * s->ay + std::sin(t) * s->by);
  }
  return true;
}

bool take_spline(const CurveFacade* curve, double from, double to, Shape* s) {
  s->xs.clear();
  s->ys.clear();
  double zlow = 0, zhigh = 0;
  for (int i = 0; i <= kHatchSplineChords; ++i) {
    const double t = i == kHatchSplineChords ? to : from + (to - from) * i / kHatchSplineChords;
    Point3d at;
    if (curve->pointForParameter(t, &at) != StatusOk) return false;
    const Point3 p = to_hatch_frame(at);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    if (i == 0) {
      s->low[0] = s->high[0] = p.x;
      s->low[1] = s->high[1] = p.y;
      zlow = zhigh = p.z;
    }
    grow(s, p.x, p.y);
    zlow = std::min(zlow, p.z);
    zhigh = std::max(zhigh, p.z);
    s->xs.push_back(p.x);
    s->ys.push_back(p.y);
  }
  const double size = std::max(s->high[0] - s->low[0], s->high[1] - s->low[1]);
  // A spline that leaves the plane parallel to the hatch's bounds nothing.
  if (!(size > 0.0) || zhigh - zlow > kPlaneTolerance * size * 1e3) return false;
  s->tolerance = kLineTolerance * size;
  return true;
}

// Takes the shape of the curve afresh: null when it is no curve the hatch crosses.
const Shape* take_shape(ObjectId id) {
  auto known = std::find_if(g_shapes.begin(), g_shapes.end(), [&](const Shape& s) { return s.id == id; });
  if (known != g_shapes.end()) g_shapes.erase(known);
  const CurveFacade* curve = nullptr;
  const int kind = curve_kind(id, &curve);
  Shape s;
  s.id = id;
  s.kind = kind;
  double from = 0, to = 0;
  bool ok = kind != 0 && curve->parameterAtStart(&from) == StatusOk && curve->parameterAtEnd(&to) == StatusOk &&
            std::isfinite(from) && std::isfinite(to) && to > from;
  if (ok) {
    ok = kind == kHatchCurveEllipse ? take_ellipse(static_cast<const EllipseFacade*>(curve), from, to, &s)
                                    : take_spline(curve, from, to, &s);
  }
  close_current_entity();
  if (!ok) return nullptr;
  if (g_shapes.size() >= kMaxShapes) g_shapes.clear();
  g_shapes.push_back(std::move(s));
  return &g_shapes.back();
}

const Shape* shape_of(ObjectId id) {
  for (const Shape& s : g_shapes)
    if (s.id == id) return &s;
  return take_shape(id);
}

int16_t end_side(double d, double tolerance) {
  if (std::fabs(d) <= tolerance) return 0;
  return d > 0.0 ? 1 : 2;
}

void cross_ellipse(const Shape& s, double nx, double ny, double c, HatchCrossingSink sink, void* context) {
  // Along the curve the line's function is k + R cos(t - phi).
  const double a = nx * s.ax + ny * s.ay, b = nx * s.bx + ny * s.by;
  const double k = nx * s.cx + ny * s.cy + c;
  const double r = std::hypot(a, b);
  if (!(r > 0.0) || std::fabs(k) > r + s.tolerance) return;
  const double phi = std::atan2(b, a);
  auto point = [&](double t, double* x, double* y) {
    *x = s.cx + std::cos(t) * s.ax + std::sin(t) * s.bx;
    *y = s.cy + std::cos(t) * s.ay + std::sin(t) * s.by;
  };
  // The parameter of the part the angle stands for, or -1 when it is off the part.
  auto on_part = [&](double t, double* u) {
    double v = std::fmod(t - s.from, kTwoPi);
    if (v < 0.0) v += kTwoPi;
    if (s.whole) {
      *u = s.from + v;
      return true;
    }
    const double sweep = s.to - s.from;
    // An end met from just below the start counts as the start.
    if (v > sweep && kTwoPi - v < 1e-12) v = 0.0;
    if (v > sweep + 1e-12) return false;
    *u = s.from + std::min(v, sweep);
    return true;
  };
  double x, y, u;
  if (std::fabs(std::fabs(k) - r) <= s.tolerance) {
    // A tangent: the curve stays on one side, the two half crossings cancel.
    const double t = k > 0.0 ? phi + kTwoPi / 2.0 : phi;
    if (!on_part(t, &u)) return;
    point(u, &x, &y);
    const int16_t side = k > 0.0 ? 1 : 2;
    sink(context, x, y, side);
    sink(context, x, y, side);
    return;
  }
  const double half = std::acos(std::clamp(-k / r, -1.0, 1.0));
  for (const double t : {phi - half, phi + half}) {
    if (!on_part(t, &u)) continue;
    point(u, &x, &y);
    int16_t side = 3;
    if (!s.whole) {
      const double ends[2] = {s.from, s.to};
      for (int e = 0; e < 2; ++e) {
        double ex, ey;
        point(ends[e], &ex, &ey);
        if (std::hypot(ex - x, ey - y) > s.tolerance) continue;
        // At an end: the side the part goes on into from there.
        const double dx = -std::sin(ends[e]) * s.ax + std::cos(ends[e]) * s.bx;
        const double dy = -std::sin(ends[e]) * s.ay + std::cos(ends[e]) * s.by;
        const double along = (nx * dx + ny * dy) * (e == 0 ? 1.0 : -1.0);
        side = along > 0.0 ? 1 : 2;
        x = ex;
        y = ey;
        break;
      }
    }
    sink(context, x, y, side);
  }
}

// Each chord as the generator crosses a straight piece; a chord lying on the line is left out
// (the chain goes on on either side of it, which its neighbours tell).
void cross_chain(const Shape& s, double nx, double ny, double c, HatchCrossingSink sink, void* context) {
  const double tol = s.tolerance;
  double d1 = nx * s.xs[0] + ny * s.ys[0] + c;
  for (size_t i = 1; i < s.xs.size(); ++i) {
    const double d2 = nx * s.xs[i] + ny * s.ys[i] + c;
    const bool on1 = std::fabs(d1) <= tol, on2 = std::fabs(d2) <= tol;
    if (!(on1 && on2) && ((d1 > 0.0) != (d2 > 0.0) || on1 || on2)) {
      const double f = on1 ? 0.0 : on2 ? 1.0 : d1 / (d1 - d2);
      const double x = s.xs[i - 1] + f * (s.xs[i] - s.xs[i - 1]);
      const double y = s.ys[i - 1] + f * (s.ys[i] - s.ys[i - 1]);
      sink(context, x, y, static_cast<int16_t>(end_side(d1, tol) + end_side(d2, tol)));
    }
    d1 = d2;
  }
}

int curve_object_kind(ObjectId id) {
  const CurveFacade* curve = nullptr;
  const int kind = curve_kind(id, &curve);
  close_current_entity();
  return kind ? kind : kObjectServiceUnsupported;
}

int curve_object_crossings(ObjectId id, double nx, double ny, double c, HatchCrossingSink sink, void* context) {
  const Shape* s = shape_of(id);
  if (!s || !sink) return kObjectServiceUnsupported;
  if (s->kind == kHatchCurveEllipse) cross_ellipse(*s, nx, ny, c, sink, context);
  else cross_chain(*s, nx, ny, c, sink, context);
  return 0;
}

int curve_object_extents(ObjectId id, double low[2], double high[2]) {
  const Shape* s = take_shape(id);
  if (!s) return kObjectServiceUnsupported;
  low[0] = s->low[0];
  low[1] = s->low[1];
  high[0] = s->high[0];
  high[1] = s->high[1];
  return 0;
}

constexpr HatchObjectServices kCurveServices = {curve_object_kind, curve_object_crossings, curve_object_extents};

}  // namespace

const HatchObjectServices* curve_hatch_object_services() { return &kCurveServices; }

void reset_hatch_curve_services_state() { g_shapes.clear(); }
TR_REGISTER_STATE_RESET(reset_hatch_curve_services_state, kResetRankProgram)

}  // namespace tracery
