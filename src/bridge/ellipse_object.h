#pragma once
// The making of a true ellipse from what a command asked: it has no record of the command core,
// so it is built as its object, takes the properties of the current entity record (layer,
// linetype, colour, linetype scale) and is appended to the current space.
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// The ellipse about the centre with one end of an axis at p1 (both in the normal frame; their z
// is replaced by the elevation) and the other half axis b, in the plane of the normal frame.
// The longer axis becomes the major one. Its id, or the null id when the shape is no ellipse
// (a zero axis) or the append failed; the object is then deleted again.
ObjectId create_ellipse_object(const Point3& centre, const Point3& p1, double b, double elevation);
// The same ellipse cut to the elliptical arc from the start to the end direction, counter-
// clockwise about the normal: each an angle of the normal frame measured at the centre from its
// X axis, naming the point of the ellipse that lies in that direction. Equal directions give
// the whole ellipse.
ObjectId create_elliptical_arc_object(const Point3& centre, const Point3& p1, double b, double elevation,
                                      double start_angle, double end_angle);

}  // namespace tracery
