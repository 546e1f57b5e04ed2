/*
 * Builds an ellipse or elliptical arc from measurements in the normal frame and appends it to the
 * space named by the current entity record. Both entry points go through make_ellipse, which
 * converts the points to world coordinates, orders the axes so that the ratio is at most 1, and
 * turns arc directions into ellipse parameters before it sets up the object.
 */
#include "bridge/ellipse_object.h"

#include <cmath>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/ellipse_entity.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"

namespace tracery {

namespace {

// The parameter of the ellipse's point in the direction (world) from its centre.
double parameter_towards(const Vector3d& major, const Vector3d& minor, const Vector3d& direction) {
  // The parameter differs from the angle unless the axes are equal. With half axes 2 and 1, a
  // direction at 45 degrees gives atan2(2, 1), about 63.4 degrees, and the point there is (0.894,
  // 0.894), which does lie at 45 degrees.
  const double m = major.length(), n = minor.length();
  return std::atan2(m * direction.dot(minor) / n, n * direction.dot(major) / m);
}

ObjectId make_ellipse(const Point3& centre, const Point3& p1, double b, double elevation, const double* angles) {
  Point3 c{centre.x, centre.y, elevation}, end{p1.x, p1.y, elevation};
  Point3 wc, we, wn, origin;
  normal_to_world_point(c, wc);
  normal_to_world_point(end, we);
  normal_to_world_point(Point3{0.0, 0.0, 1.0}, wn);
  normal_to_world_point(Point3{0.0, 0.0, 0.0}, origin);
  // The transform maps points, so the mapped origin is subtracted to leave a pure direction.
  const Vector3d normal(wn.x - origin.x, wn.y - origin.y, wn.z - origin.z);
  Vector3d axis(we.x - wc.x, we.y - wc.y, we.z - wc.z);
  const double a = axis.length();
  // Written as negated comparisons so that a NaN length is refused too.
  if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(b)) return kNullId;
  double ratio = b / a;
  if (ratio > 1.0) {
    // The other axis is the longer one: it becomes the major axis, a quarter turn on.
    Vector3d other = normal.normal().cross(axis);
    // The cross product has the length of the old axis: with a = 2 and b = 3 it is stretched by
    // 1.5 to length 3, and the ratio becomes 2/3.
    other.scaleBy(ratio);
    axis = other;
    ratio = 1.0 / ratio;
  }
  auto* facade = static_cast<EllipseFacade*>(create_ellipse_facade());
  if (!facade) return kNullId;
  EllipseImpl* impl = facade->ellipseImpl();
  double parameters[2] = {0.0, 0.0};
  if (angles) {
    // The directions of the normal frame in world terms, through the ellipse's own axes.
    Vector3d minor = normal.normal().cross(axis);
    minor.scaleBy(ratio);
    for (int k = 0; k < 2; ++k) {
      Point3 tip;
      normal_to_world_point(Point3{std::cos(angles[k]), std::sin(angles[k]), 0.0}, tip);
      const Vector3d towards(tip.x - origin.x, tip.y - origin.y, tip.z - origin.z);
      parameters[k] = parameter_towards(axis, minor, towards);
    }
  }
  if (!impl || impl->set(Point3d(wc.x, wc.y, wc.z), normal, axis, ratio, parameters[0], parameters[1]) != StatusOk ||
      impl->loadCommonFromCore() != StatusOk) {
    facade->deleteObject(1);
    return kNullId;
  }
  if (append_object_to_space(facade, g_current_entity.sheet_space) != 0) return kNullId;
  return g_current_entity_id;
}

}  // namespace

ObjectId create_ellipse_object(const Point3& centre, const Point3& p1, double b, double elevation) {
  return make_ellipse(centre, p1, b, elevation, nullptr);
}

ObjectId create_elliptical_arc_object(const Point3& centre, const Point3& p1, double b, double elevation,
                                      double start_angle, double end_angle) {
  const double angles[2] = {start_angle, end_angle};
  return make_ellipse(centre, p1, b, elevation, angles);
}

}  // namespace tracery
