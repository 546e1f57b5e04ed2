#pragma once
// The edit operations of the current entity that work with the object model's geometry: offset,
// break, trim and extend against boundary records, and explode. Results become database
// entities: a piece that keeps the entity's place takes over its identity
// (replace_current_object), the others join the space the core works in, each with the source's
// extended data.
//
// Refusals are printed on the command line from message group 565 (1 a closed curve broken at
// one point, 2 a closed curve with fewer than two cutting edges, 3 nothing to trim, 4 a class
// that cannot be exploded, 5 an object that cannot be trimmed, 6 one that cannot be extended,
// 7 no edge reachable).
//
// The pieces of a trim are told apart from the picked point with the pick box of the current
// view: points agree within kTrimPickBoxPixels of its pixels (without a view, within a millionth
// of the curve's size).
#include <cstdint>
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"
#include "foundation/geometry_values.h"

namespace tracery {

class EntityFacade;
struct GeometryRecord;
struct ViewportSet;

// The half-size, in pixels of the current view, within which trim points agree.
inline constexpr double kTrimPickBoxPixels = 3.0;

// Shows an entity that explode refused as it was before it was selected, in the views of the
// selection (the program un-highlights it there). Null: nothing is redrawn.
using RefusedEntityReplay = void (*)(ObjectId entity, const ViewportSet* views);
extern RefusedEntityReplay g_refused_entity_replay;

// Trim and extend also use the boundaries' extensions when set (trim mode 2, extend mode 3).
extern int16_t g_edge_extension_mode;
void reset_curve_edit_bridge_state();

// Message group and ids of the refusals.
inline constexpr int kCurveEditMessageGroup = 565;
inline constexpr int kBreakClosedAtOnePoint = 1;
inline constexpr int kTrimClosedNeedsTwoEdges = 2;
inline constexpr int kNothingToTrim = 3;
inline constexpr int kCannotExplode = 4;
inline constexpr int kCannotTrim = 5;
inline constexpr int kCannotExtend = 6;
inline constexpr int kNoEdgeReachable = 7;

// The offset curve of the current curve at the distance joins the current space. 1 when one
// was made; 0 for a distance of 0 (asserted), an entity that is no curve, or a refused offset.
int offset_current_curve(double distance);
// The offset of the current curve on the side of the point (world): at the distance, or through
// the point with through set. 1 when one was made; -1 for a point through which the offset
// would be the curve itself (within the tolerance); 0 when none could be made.
int offset_current_curve_towards(const Point3d& side, double distance, int through, double tolerance);

// Breaks the current curve between the two points (world coordinates on the curve): the part
// between them is removed; equal points split the curve in two there.
void break_current_curve(const Point3d& first, const Point3d& second);

// Trims (extends) the current curve at the pick point (in the normal frame) against the
// boundary records, seen in the plane when one is given.
void trim_current_curve(const GeometryRecord* boundaries, const Point3d& pick, const Plane3d* plane);
void extend_current_curve(const GeometryRecord* boundaries, const Point3d& pick, const Plane3d* plane);

// The steps of trim and extend on a curve with the picked point on it (world) and the points
// where the boundaries meet it: 0 when the curve was changed; 2 when no edge is reachable; 3
// for an object that cannot be trimmed or extended; 0 with a message when there is nothing to
// do; else the status of the failing curve operation.
Status trim_curve_at_pick(EntityFacade* curve, const Point3d& picked, const std::vector<Point3d>& points);
Status extend_curve_to_boundary(EntityFacade* curve, const Point3d& picked, const std::vector<Point3d>& points);

// The elevation of the current curve in the current coordinate system: the z there of a point
// of its plane (circles, arcs, polylines, whose normal must be the system's z axis) or of its
// start (a line, which must run across the z axis). 1 with the elevation, 0 when the curve does
// not lie at one elevation. The setter moves the curve along the z axis to the elevation; 1 when
// it was moved.
int current_curve_elevation(double* out);
int set_current_curve_elevation(double elevation);

// Replaces the current entity by the pieces it explodes into; an entity that cannot be exploded
// stays, message 565:4 names its class and it is shown again in the views of the selection
// (null: none). The status of the explode; the ids of the pieces that joined the drawing are
// appended to made (when given). Without the erase flag the entity stays beside its pieces.
Status explode_current_entity(const ViewportSet* views = nullptr, std::vector<ObjectId>* made = nullptr,
                              int erase = 1);

}  // namespace tracery
