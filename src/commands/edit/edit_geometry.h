#pragma once
// The geometric copies that the cutting and lengthening commands work on: a straight segment, a
// full circle or a circular arc of one entity, their intersections in the plane of a frame, the
// tests whether a point lies on a copy, lengths, the ordered list of cut points, and the plane
// helpers these need (foot of a perpendicular, the bulge of an arc of a given radius).
//
// Circles and arcs keep their centre in the frame of their normal (the arbitrary-axis frame),
// at the entity's elevation; segments keep world points. Everything runs on the command thread.
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

// The tolerances of the editing geometry, in one place. The base factor multiplies the view
// height into the point and parameter tolerances; the others are relative or angular.
inline constexpr double kEditBaseTolerance = 1e-10;
inline constexpr double kCutSentinelFactor = 1e6;      // the head's parameter: -(tolerance x this)
inline constexpr double kEditAngleThreshold = 1e-12;   // below it an angle difference takes a full turn
inline constexpr double kFlipThreshold = -0.5;         // normals with a dot below it point against
inline constexpr double kPointOnShapeFactor = 1e-9;    // point_on_shape, per unit of coordinates
inline constexpr double kEditAngleTolerance = 1e-9;    // equal angles of arcs
inline constexpr double kSegmentExtentTolerance = 1e-9;  // along a segment, per unit of its length
inline constexpr double kBulgeRadiusLimit = 0.999;     // radius / half chord below it is refused

// Kinds of EntityShape.
inline constexpr int16_t kShapeSegment = 1;
inline constexpr int16_t kShapeCircle = 3;
inline constexpr int16_t kShapeArc = 8;
inline constexpr int16_t kShapeObject = 26;

struct GeometryRecord;

struct EntityShape {
  int16_t kind = 0;
  // Segment: start point (world). Circle, arc: (centre x, centre y, elevation) in own frame.
  Point3 a{};
  // Segment: end point (world). Circle, arc: (radius, start angle, end angle).
  Point3 b{};
  Vector3 normal{0.0, 0.0, 1.0};
  double edge_sign = -1.0;  // +1 while boundaries count as extended
  double end_angle = 0.0;   // an arc's end angle (2*pi for a circle)
  ObjectId id;              // kind 26: the entity of the object model
  EntityShape* next = nullptr;
};

extern double g_edit_point_tolerance_sq;
extern double g_cut_param_tolerance;

// Sets the two tolerances from the view height (1 without a viewport): t = height x base
// factor; the parameter tolerance t, the point tolerance t squared, the list head -t x sentinel.
void set_edit_tolerances(double view_height);

// The copy of the current entity (a line, circle or arc; a 2D polyline segment loaded as the
// current entity's two points and bulge is a segment when the bulge is near zero, else an arc);
// null for other types and for a line whose ends coincide.
EntityShape* copy_current_entity_shape();
// A straight segment from two world points; null when they coincide.
EntityShape* make_segment_shape(const Point3& start, const Point3& end);
void free_shape_list(EntityShape* list);

double shape_length(const EntityShape& shape);

// The copy as the geometry bridges take it (an object-model copy by its entity's id).
GeometryRecord geometry_record_of(const EntityShape& shape);

// A world point in the frame of a normal (an entity's own coordinates), and back.
Point3 to_frame(const Point3& p, const Vector3& normal);
Point3 from_frame(const Point3& p, const Vector3& normal);
// 1 when the world point lies on the copy.
int point_on_shape(const Point3& point, const EntityShape& shape);
// The same circle or arc seen from the opposite normal: 1, or 0 for a segment.
int flip_shape_normal(const EntityShape& shape, EntityShape& out);
// 1 when the copy lies in a plane of the normal (a segment always does).
int shape_in_projection_plane(const EntityShape& shape, const Vector3& normal);

// The intersections (0..2 world points) of two copies in the plane of a frame: a's own normal
// when a is a circle or an arc, else the given normal. beyond 0 keeps points on a, 1 points off
// a (the extension); b bounds them unless extend_b. Points come back with a segment's height
// along it (a segment a) or the frame's plane height.
int intersect_shapes_2d(const EntityShape& a, const EntityShape& b, int beyond, int extend_b, const Vector3& normal,
                        Point3 out[2]);

// The bulge of the arc of radius r from S to E whose centre lies on C's side; sign picks the
// small arc for a positive sign. 0 with the bulge; -1 (reported, bulge untouched) when S and E
// coincide or the radius is well below the half chord.
int arc_bulge_for_radius(double sx, double sy, double ex, double ey, double r, double cx, double cy, double sign,
                         double* bulge);
// The foot of the perpendicular from P on the line through 1 and 2 (the first point when they
// coincide); with clamp the nearer end when the foot lies beyond the segment.
void perpendicular_foot_2d(double px, double py, double x1, double y1, double x2, double y2, double* out_x,
                           double* out_y, int clamp);

// The ordered cut-point list: parameter along the copy (trim) or squared distance from the pick
// (extend), ties behind earlier points; a point within the parameter tolerance of a neighbour
// is not added.
struct CutPoint {
  Point3 point{};
  double param = 0.0;
  int tag = 0;
  CutPoint* next = nullptr;
};
extern CutPoint g_cut_points;       // the head (its parameter is the sentinel)
extern int g_cut_point_count;
extern double g_cut_param_base;
extern int g_cut_point_tag;
extern Point3 g_cut_pick_world;     // the pick of extend mode, world

inline constexpr int kCutTrim = 1;
inline constexpr int kCutExtend = 0;

// 1 when the point was added.
int add_cut_point(const Point3& point, const EntityShape& shape, int mode);
// The same with the parameter given (a walk along several copies measures it itself).
int add_cut_point_at(const Point3& point, double param);
// Intersects the copy with every boundary copy and adds the points (trim: on the copy; extend:
// beyond it). The projection normal gives the plane of the intersections.
void collect_cut_points(const EntityShape& shape, const EntityShape* boundaries, int mode, int edge_mode,
                        const Vector3& normal);
void collect_extension_points(const EntityShape& shape, const EntityShape* boundaries, int edge_mode,
                              const Vector3& normal);
void free_cut_points();

void reset_edit_geometry_state();

}  // namespace tracery
