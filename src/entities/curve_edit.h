#pragma once
// The generic curve operations that the editing commands use on lines, circles, arcs, plane
// polylines, rays, construction lines and ellipses: parameters and points along the curve,
// splitting at parameters, offset curves, extending an end to a point, and exploding a polyline
// into lines and arcs.
//
// Parameters: a line's is the distance from its start; a circle's the angle in [0, 2pi) in the
// plane of its normal; an arc's the angle from its start angle up to start + sweep (an arc from
// 350 to 10 degrees runs from 350 to 370); a plane polyline's runs from 0 at its first vertex
// to the segment count, vertex i at parameter i, a segment's points by the fraction of its
// length (straight) or of its sweep (bulged); a ray's and a construction line's is the signed
// distance from the base point (a ray has a start at 0 and no end, a construction line
// neither, and neither has a length). Only a ray's start can be extended (backwards). An
// ellipse's is its own parameter, from its start to its end parameter (a whole ellipse is
// closed); its pieces are part ellipses, its ends are carried round it, and it has no offset
// (the offset of an ellipse is no ellipse: StatusNotImplemented).
//
// Offsets: a positive distance moves the curve to the right of its direction, seen along its
// normal, so a counter-clockwise circle or arc grows and a clockwise one shrinks. A result with
// no length (a radius reaching 0, a polyline segment shrunk to nothing) refuses the offset.
//
// Pieces are entities in no database, with the source's properties (layer, colour, linetype,
// linetype scale, visibility) and thickness; a piece of the source's own class is a copy of it
// (copy_object_detached), so it also keeps the source's extended data. Pieces of no length are
// never made.
//
// Provisional: polyline pieces have no widths; a polyline's offset joins neighbouring offset segments at the crossing of their
// lines when both are straight, and by a straight connecting segment otherwise (no rounded
// joins); the fitted polylines (curve and spline fit) are refused with StatusNotImplemented.
#include <vector>

#include "store/status.h"
#include "foundation/geometry_values.h"

namespace tracery {

class EntityFacade;

// Points closer than this (relative to the curve's size, at least this absolutely) to a curve
// lie on it.
inline constexpr double kOnCurveTolerance = 1e-8;

// Entities made by a curve operation, owned by the holder until taken: whatever is left when
// the holder goes is deleted.
class EntityPieces {
 public:
  EntityPieces() = default;
  EntityPieces(const EntityPieces&) = delete;
  EntityPieces& operator=(const EntityPieces&) = delete;
  ~EntityPieces();

  int count() const { return static_cast<int>(items_.size()); }
  EntityFacade* at(int index) const;
  void add(EntityFacade* entity);
  // The piece, now the caller's; its place is left empty (null).
  EntityFacade* take(int index);
  // Deletes every piece still held.
  void clear();

 private:
  std::vector<EntityFacade*> items_;
};

// 1 for the curve classes these operations know (line, circle, arc, plane polyline, ray,
// construction line, ellipse).
int is_editable_curve(const EntityFacade* entity);
// 1 for a closed curve: a circle, a closed polyline (both are also periodic).
int curve_is_closed(const EntityFacade* entity);

// Each answers StatusNotImplemented for an entity that is not an editable curve.
Status curve_start_parameter(const EntityFacade* curve, double* out);
Status curve_end_parameter(const EntityFacade* curve, double* out);
// A circle has no start or end point (StatusNotApplicable).
Status curve_start_point(const EntityFacade* curve, Point3d* out);
Status curve_end_point(const EntityFacade* curve, Point3d* out);
// The point at a parameter within [start, end] (StatusOutOfRange151 outside it).
Status curve_point_at_parameter(const EntityFacade* curve, double parameter, Point3d* out);
// The parameter of a point on the curve; StatusInvalidInput for a point off it.
Status curve_parameter_at_point(const EntityFacade* curve, const Point3d& point, double* out);
// The point of the curve nearest to the point (seen along the direction when it has a length),
// of the whole extended curve with extend (lines and arcs; other curves ignore it).
Status curve_closest_point(const EntityFacade* curve, const Point3d& point, const Vector3d& direction, Point3d* out,
                           int extend);
// The length from the start to the end parameter.
Status curve_length(const EntityFacade* curve, double* out);

// The pieces between the parameters in order along the curve. Parameters at (or nearly at) the
// start or end of an open curve, and repeated ones, cut nothing. An open curve gives one piece
// more than it has cuts; a closed curve needs two cuts at least (StatusInvalidInput for fewer)
// and gives one piece per cut, the last one running across its seam. No cut at all: the
// StatusInvalidInput answer as well, nothing made.
Status curve_split_at_parameters(const EntityFacade* curve, const std::vector<double>& parameters,
                                 EntityPieces* out);

// The offset curve (one piece) at the distance. StatusInvalidInput for a distance of 0 (or not
// a number) and for a result without length; StatusNotImplemented for other entities.
Status curve_offset(const EntityFacade* curve, double distance, EntityPieces* out);

// How far beyond the start (at_start) or end of an open curve the point lies on the curve's
// extension: along the line, around the circle of an arc (backwards from the start, forwards
// from the end), along the line or circle of a polyline's first or last segment. 1 with the
// distance, or 0 for a point that is not on that extension beyond that end, or for a closed
// curve.
int curve_extension_distance(const EntityFacade* curve, int at_start, const Point3d& point, double* out);
// Moves the start (at_start) or end of the curve (open for write) along its extension to the
// point: StatusInvalidInput, unchanged, when curve_extension_distance refuses the point.
Status curve_extend_to(EntityFacade* curve, int at_start, const Point3d& point);

// Gives the plane polyline target (open for write) the vertices, bulges and closedness of the
// plane polyline source: the target's vertices are erased and new ones appended, so that the
// target keeps its identity, properties and plane. StatusWrongClass when either is no plane
// polyline.
Status take_polyline_path(EntityFacade* target, const EntityFacade* source);

// Grip points, the points a drag edits: a line's start, midpoint and end; a circle's centre
// and its quadrant points at 0, 90, 180 and 270 degrees in its plane; an arc's start, midpoint,
// end and centre; a polyline's vertices. Any other class answers its own (gripPoints); one that
// has none adds nothing (0).
Status entity_grip_points(const EntityFacade* entity, std::vector<Point3d>* out);
// Moves the grips of the indices by the offset (the entity open for write): a line's ends (its
// midpoint moves it whole); a circle's centre moves it, a quadrant sets the radius to the moved
// point's distance (StatusInvalidInput, unchanged, for no radius); an arc's start or end turns
// that end to the moved point's angle, its midpoint or centre moves it whole; a polyline's
// vertices move in its plane. An index out of range is StatusOutOfRange151 with nothing moved.
// Any other class moves its own grips (moveGripPoints; the base moves the entity whole).
Status move_entity_grip_points(EntityFacade* entity, const std::vector<int>& indices, const Vector3d& offset);
// Stretch points, the points a stretch window takes: a line's two ends, the centre of a circle
// or arc (which moves it whole), a polyline's vertices; any other class answers its own
// (stretchPoints, moveStretchPoints).
Status entity_stretch_points(const EntityFacade* entity, std::vector<Point3d>* out);
Status move_entity_stretch_points(EntityFacade* entity, const std::vector<int>& indices, const Vector3d& offset);

// The lines and arcs of a plane polyline's segments, with its normal, elevation and thickness
// (widths are dropped). StatusUnbounded (2) for an entity that cannot be exploded; a polyline
// without a segment gives no pieces and 0.
Status explode_entity(const EntityFacade* entity, EntityPieces* out);
// The same for a polyline; an entity of another class explodes through its own operation (2
// when it cannot), its pieces coming with the properties it gave them.
Status explode_entity_by_class(const EntityFacade* entity, EntityPieces* out);

}  // namespace tracery
