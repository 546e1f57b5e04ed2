#pragma once
// Object snap: a picked (or typed) point is replaced by a characteristic point of an entity
// near it. The search builds an aperture box around the point in the current view, visits every
// entity that shows inside the box, lets each offer the points its modes ask for (snap_points.h)
// and keeps the candidate nearest to the point by the display distance measure. Intersections
// are computed after the walk from the curves the entities filed.
//
// Point entry asks through the hooks of core/point_entry.h, which install_object_snap fills:
// running modes (g_running_snap_mode) apply to every point answer of a request that allows
// snapping; a snap keyword typed at a point prompt ("end", "_int+nea", "mid,cen") replaces them
// for that one answer.
//
// The entities under the aperture are found through the spatial index (a pick walk with the
// world region of the aperture box), then each is tested by its displayed geometry; without an
// index or a current view the current space is walked instead. Entities on frozen or off
// layers are not snapped to.
//
// Provisional: the viewports of a sheet are not searched through; nested block references are
// not entered.
#include <cstddef>
#include <cstdint>

#include "foundation/matrix.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "selection/point_input_records.h"

namespace tracery {

// ---- The mode mask ---------------------------------------------------------------------------
inline constexpr uint32_t kOsnapEnd = 0x1;
inline constexpr uint32_t kOsnapMid = 0x2;
inline constexpr uint32_t kOsnapCentre = 0x4;
inline constexpr uint32_t kOsnapNode = 0x8;
inline constexpr uint32_t kOsnapQuadrant = 0x10;
inline constexpr uint32_t kOsnapIntersection = 0x20;
inline constexpr uint32_t kOsnapInsertion = 0x40;
inline constexpr uint32_t kOsnapPerpendicular = 0x80;
inline constexpr uint32_t kOsnapTangent = 0x100;
inline constexpr uint32_t kOsnapNearest = 0x200;
inline constexpr uint32_t kOsnapQuick = 0x400;
inline constexpr uint32_t kOsnapApparent = 0x800;
// Resolve perpendicular and tangent now, never deferred (internal).
inline constexpr uint32_t kOsnapResolveNow = 0x10000;
// Only these bits ask for a point.
inline constexpr uint32_t kOsnapRequestBits = 0xFFE6FBFFu;
// The kinds that need the entity's shape (everything but insertion and node).
inline constexpr uint32_t kOsnapGeometricBits = 0xBA3;
inline constexpr uint32_t kOsnapIntersectionBits = kOsnapIntersection | kOsnapApparent;

// Request-word bits a command sets before it asks for a point.
inline constexpr uint32_t kOsnapRequestDeferPerpendicular = 0x80;
inline constexpr uint32_t kOsnapRequestDeferTangent = 0x100;
inline constexpr uint32_t kOsnapRequestLineTangent = 0x20000;
inline constexpr uint32_t kOsnapRequestNoCirclePerpendicular = 0x40000;
// Result-word bit: a definite point was chosen.
inline constexpr uint32_t kOsnapResultChosen = 0x10000;

// The exchange between commands, the point input and the snap is the point-input record
// (selection/point_input_records.h): g_object_snap_record and g_running_snap_mode.
// Half size of the aperture box in pixels (1..50).
extern int16_t g_snap_aperture_size;
inline constexpr int16_t kDefaultApertureSize = 10;
// While above 0 nothing is snapped.
extern int16_t g_snap_suppress_count;
// The distance measure of the best definite candidate of the last search.
extern double g_snap_best_distance;
// Index of the last keyword matched by parse_snap_modes.
extern uint8_t g_snap_last_keyword;
// 1 while a curve saved by a previous pick takes part (segments then count as lines, arcs as
// whole circles).
extern int32_t g_snap_extend_intersections;
// Set by the point input when its request may complete an intersection with a second pick.
extern int32_t g_snap_second_pick_allowed;
// Set when the last keyword list did not parse (the input layer's input-error word).
extern int32_t g_snap_input_error;

// Weight of the larger coordinate difference in the distance measure, and the relative
// tolerance of ties (and of the geometric tolerances of snap points and intersections).
inline constexpr double kSnapDistanceWeight = 1.0;
inline constexpr double kSnapRelativeTolerance = 1e-10;
// The search stops and finds nothing above this many curves.
inline constexpr int kSnapCurveLimit = 50;

// ---- Curves filed for intersections -------------------------------------------------------

inline constexpr int16_t kSnapCurveSegment = 1;
inline constexpr int16_t kSnapCurveCircle = 3;
inline constexpr int16_t kSnapCurveArc = 8;
// An entity of the object model alone: only its id is kept, and it meets the other curves
// through its own intersection query.
inline constexpr int16_t kSnapCurveObject = 26;

// One curve in the normal frame: a segment from a to b, or a circle or arc (centre, radius,
// angles in the normal frame's plane at the centre's z). thickness is a signed length along
// normal. A circle or arc whose plane does not face the construction plane is tilted: its
// angles run from axis_x towards axis_y, the unit axes of its own plane (in the normal frame),
// and its normal is that plane's.
struct SnapCurve {
  ObjectId id;
  int16_t kind = 0;
  int16_t tilted = 0;
  Point3 a{};
  Point3 b{};
  Point3 centre{};
  double radius = 0.0;
  double start_angle = 0.0;
  double end_angle = 0.0;
  Vector3 normal{0.0, 0.0, 1.0};
  Vector3 axis_x{1.0, 0.0, 0.0};
  Vector3 axis_y{0.0, 1.0, 0.0};
  double thickness = 0.0;
  int64_t reference = 0;  // the handle of its entity, as SnapCandidate's
};

// The candidate kept by a search: its mode and the entity (and sub-index) of each curve.
// reference: the handle of the entity that offered it (as a number), which names the key point's
// object in the point's value tree.
struct SnapCandidate {
  uint32_t mode = 0;
  ObjectId id1;
  int32_t sub1 = 0;
  ObjectId id2;
  int32_t sub2 = 0;
  int64_t reference = 0;
};

// The working record of one search; g_snap_state points at it while the search runs.
struct SnapSearchState {
  uint32_t mode = 0;
  Point3 pick{};          // normal frame
  Point3 last{};          // normal frame: perpendicular and tangent are taken from it
  Point3 pick_display{};  // display coordinates of the current view
  int32_t found = 0;      // 0 nothing, 1 only a deferred snap, 2 a definite point
  int curve_count = 0;
  SnapCurve curves[kSnapCurveLimit + 1];
  SnapCurve current_curve;
  double entity_distance = 0.0;
  double deferred_distance = 0.0;
  uint32_t starting_result = 0;
  SnapCandidate chosen;
  int edge_on_shown = 0;
  // The current entity: its id, type, and its thickness vector in the normal frame (points are
  // offered also raised by it).
  ObjectId entity;
  int16_t entity_type = 0;
  Vector3 thickness_vector{};
  int has_thickness = 0;
};
extern SnapSearchState* g_snap_state;
// The candidate kept by the last search that chose a point or picked the object of a deferred
// tangent or perpendicular (what a snap reference reports: the mode and the one entity, or the
// two curves of an intersection).
extern SnapCandidate g_snap_last_candidate;

// ---- The search ---------------------------------------------------------------------------

// Walks the entities that show inside the display box (x min, x max, y min, y max of the current
// view): each is made current (g_current_entity) and visit is called with its id; a non-zero
// answer stops the walk. The default walks the current space through the entity cursor.
using SnapEntityVisit = int (*)(ObjectId id);
using SnapEntityWalk = void (*)(const double box[4], SnapEntityVisit visit);
SnapEntityWalk set_snap_entity_walk(SnapEntityWalk walk);
// The default walk.
void walk_space_entities_for_snap(const double box[4], SnapEntityVisit visit);

// saved_curve: null, or a save area for the deferred intersection: filled (id not null) when an
// intersection found no point and exactly one curve was under the aperture; second_pick 1 puts
// it into the search before any entity (and the curves are then extended).
//
// 1 with the point (normal frame, in and out) replaced by the chosen point, or when the mode asks
// for no point (the point is then left and the result word gets kOsnapResultChosen); 0 when
// nothing was found or snapping is suppressed (the point is unchanged).
int object_snap(uint32_t mode, Point3* point, SnapCurve* saved_curve, int second_pick);
int snap_candidates(uint32_t mode, Point3* point, const Point3& last, SnapCurve* saved_curve, int second_pick);
// The display box around the display position (its half sizes from the aperture); 0, or -1
// when it lies wholly outside the current view's window.
int snap_aperture_box(const Point3& display, double box[4]);

// The display position of a normal-frame point in the current view; without a current view the
// normal frame stands for a plan view and the point is its own display position.
Point3 snap_display_point(const Point3& normal);
// The size of a pixel in display units: the current view's, or without a view the height of the
// current space's limits over kNoViewPixelRows.
double snap_pixel_size();
inline constexpr double kNoViewPixelRows = 1000.0;

// |dx| + |dy| + w * max(|dx|, |dy|) of two display points.
double snap_distance(const Point3& a, const Point3& b);
double snap_distance_xy(double x1, double y1, double x2, double y2);

// Offers one point (normal frame) to the running search; with a thickness also raised by it.
void record_snap_candidate(uint32_t mode, ObjectId id1, int32_t sub1, ObjectId id2, int32_t sub2, const Point3& point);
// Offers a deferred perpendicular or tangent on the current entity.
void record_deferred_snap(ObjectId id, uint32_t mode);
// Appends the state's current curve (with the id) to the curves; 0, or -1 past the limit.
int append_snap_curve(ObjectId id);

// (mode & (own | geometric)) != 0.
int snap_mode_applies(uint32_t mode, uint32_t own, uint32_t geometric);
int snap_mode_any_geometric(uint32_t mode);

// Intersects every pair of the collected curves and offers the points (true intersections in
// the normal frame, apparent ones seen along the view direction).
void snap_intersections(uint32_t mode);

// ---- Keywords -------------------------------------------------------------------------------

// The mode mask of the keyword list in the input buffer ("end", "_int+nea", "mid,cen"): 0 with
// g_snap_input_error set when it does not parse; 0 without the error for the keyword that
// turns snapping off.
uint32_t parse_snap_modes(int keyword_option);
// The answer at a point prompt read as an override: the mask, or -1 when it is no snap keyword
// list (nothing printed) or when snapping cannot be used here (reported).
int32_t prompt_snap_override(int snap_allowed, int perspective, int keyword_option);
// The names of the modes of the mask (quick left out), blank separated, into the buffer.
void snap_mode_names(uint32_t mode, char* buffer, size_t size);

// Installs the snap into the point entry's hooks.
void install_object_snap();

void reset_object_snap_state();

}  // namespace tracery
