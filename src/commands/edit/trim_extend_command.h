#pragma once
// The TRIM (90) and EXTEND (92) commands share one loop: the boundary objects are chosen first
// (cutting edges or boundary edges; an empty choice lets the objects near each pick serve), then
// pick after pick the object to cut at the edges, or to lengthen to the nearest edge beyond its
// nearer end. Between picks the projection mode (how 3D geometry is flattened) and the edge mode
// (whether edges count as unbounded) can be changed, and U takes the last step back.
#include <cstdint>

#include "commands/edit/edit_geometry.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kTrimMessageGroup = 323;
inline constexpr int kTrimEntityMessageGroup = 324;
inline constexpr int kExtendMessageGroup = 173;

// 0 none (3D, normal world Z), 1 the coordinate system's plane, 2 the view's plane.
extern int16_t g_trim_projection_mode;
// 1 edges are unbounded lines and full circles, 0 they are used as they are.
extern int16_t g_trim_edge_mode;
extern Vector3 g_projection_normal;
extern int g_projection_active;

// Told after every edit that changed an object in place (its id; 1 when trimmed or extended),
// so that hatches bound to it can follow: the start-up installs the associative hatches' notice.
struct HatchLinkHooks {
  void (*notify_if_hatch_linked)(ObjectId id, int flag) = nullptr;
};
extern HatchLinkHooks g_hatch_link_hooks;
void notify_if_hatch_linked(ObjectId id, int flag);

// The direction the current view looks along (unit; the projection normal without a view).
Vector3 pick_view_direction();
// The point of a straight copy the pick (a world point) is seen on in the current view: the
// foot of the pick on the copy along the view direction, clamped to the copy's ends.
Point3 project_pick_on_segment(const Point3& pick, const EntityShape& s);

// Cuts the current entity (a line, circle or arc) at the boundary copies, removing the piece
// that holds the pick (a world point near the entity). 1 when it changed.
int trim_simple_entity(const Point3& pick, const EntityShape* boundaries);
// Cuts the current 2D or 3D polyline at the boundary copies: the piece holding the pick goes,
// the rest becomes new polylines (without the closed and fit flags) with the widths and bulges
// of the cut segments recomputed. A 3D polyline meets the edges in the projection plane and takes
// the pick as the view shows it. 1 when it changed.
int trim_polyline(const Point3& pick, const EntityShape* boundaries);
// Lengthens the current open 2D or 3D polyline at its end nearer the pick to the nearest
// boundary beyond: a straight end segment along its line, an arc end segment around its circle
// by the smallest added turn (less than a full circle in all) with its bulge grown; a tapering
// end segment keeps its taper. 1 when it changed.
int extend_polyline(const Point3& pick, const EntityShape* boundaries);
// Breaks the current 2D or 3D polyline between the points of it nearest to the two world points
// (a 3D one's as the view shows them): the parts before and after stay as new polylines (a
// closed one's closing segment goes with the part that runs to the end). 1 when broken, 0 when
// both points lie at its ends (said, nothing changed), -1 for a polyline this cannot break.
int break_polyline(const Point3& p1, const Point3& p2);
// Lengthens the current entity (a line or arc) at the end nearer the pick to the nearest
// boundary beyond it. 1 when it changed.
int extend_current_entity(const Point3& pick, const EntityShape* boundaries);
// The boundary copies of the current entity (a line, circle or arc; every segment of a 2D
// polyline, the closing one of a closed polyline included) put at the head of the list.
void add_boundary_records(EntityShape** list);

// flag 1 trims, 0 extends.
int trim_or_extend(int flag);
int trim_command();
int extend_command();
void install_trim_extend_commands();

void reset_trim_extend_state();

}  // namespace tracery
