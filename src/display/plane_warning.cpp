/*
 * Scales the current view's display z row to unit length and prints a message when it is not
 * nearly g_default_extrusion.
 */
#include "display/plane_warning.h"

#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/vector3.h"
#include "foundation/viewport_record.h"

namespace tracery {

namespace {
constexpr int kPlaneWarningGroup = 242;
constexpr int kPlaneWarningId = 1;
}  // namespace

int warn_plane_not_parallel_to_view() {
  const ViewportRecord* view = g_current_viewport;
  if (!view) return 0;
  Point3 axis{view->world_to_display.m[2][0], view->world_to_display.m[2][1], view->world_to_display.m[2][2]};
  const double length = vec_length(axis);
  // Written as a negation so that a NaN length is turned away along with zero, before the
  // division.
  if (!(length > 0.0)) return 0;
  axis = Point3{axis.x / length, axis.y / length, axis.z / length};
  const Point3 normal{g_default_extrusion.x, g_default_extrusion.y, g_default_extrusion.z};
  // Sign counts: axis (0, 0, -1) against normal (0, 0, 1) warns.
  if (vec_nearly_equal(axis, normal)) return 0;
  const char* text = lookup_message(kPlaneWarningGroup, kPlaneWarningId);
  print_message("%s\n", text ? text : "");
  return 1;
}

}  // namespace tracery
