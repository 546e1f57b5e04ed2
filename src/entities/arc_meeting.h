#pragma once
// What a curve class offers the arcs and circles for their intersections with it, when it
// knows best where it meets them: the arc hands over its own geometry and the extend kind as the
// curve sees it (0 neither extended, 1 the curve, 2 the arc, 3 both).
#include "foundation/geometry_values.h"

namespace tracery {

class ArcMeetingCurve {
 public:
  // The points where the curve meets the arc about the centre (world), in the plane of the
  // normal, from start to end angle counter-clockwise about it (measured in the normal's
  // frame), appended to points. A full circle asks with full set. With a view the two meet as
  // seen along it and each point lies on the curve. 1 when the arc's circle was met.
  virtual int meetArc(const Point3d& centre, const Vector3d& normal, double radius, double start, double end,
                      int full, int kind, const Vector3d* view, ValueArray<Point3d>* points) const = 0;

 protected:
  ~ArcMeetingCurve() = default;
};

}  // namespace tracery
