#include "bridge/ellipse_object.h"

#include <cmath>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/ellipse_entity.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"

namespace tracery {

ObjectId create_ellipse_object(const Point3& centre, const Point3& p1, double b, double elevation) {
  Point3 c{centre.x, centre.y, elevation}, end{p1.x, p1.y, elevation};
  Point3 wc, we, wn, origin;
  normal_to_world_point(c, wc);
  normal_to_world_point(end, we);
  normal_to_world_point(Point3{0.0, 0.0, 1.0}, wn);
  normal_to_world_point(Point3{0.0, 0.0, 0.0}, origin);
  const Vector3d normal(wn.x - origin.x, wn.y - origin.y, wn.z - origin.z);
  Vector3d axis(we.x - wc.x, we.y - wc.y, we.z - wc.z);
  const double a = axis.length();
  if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(b)) return kNullId;
  double ratio = b / a;
  if (ratio > 1.0) {
    // The other axis is the longer one: it becomes the major axis, a quarter turn on.
    Vector3d other = normal.normal().cross(axis);
    other.scaleBy(ratio);
    axis = other;
    ratio = 1.0 / ratio;
  }
  auto* facade = static_cast<EllipseFacade*>(create_ellipse_facade());
  if (!facade) return kNullId;
  EllipseImpl* impl = facade->ellipseImpl();
  if (!impl || impl->set(Point3d(wc.x, wc.y, wc.z), normal, axis, ratio) != StatusOk ||
      impl->loadCommonFromCore() != StatusOk) {
    facade->deleteObject(1);
    return kNullId;
  }
  if (append_object_to_space(facade, g_current_entity.sheet_space) != 0) return kNullId;
  return g_current_entity_id;
}

}  // namespace tracery
