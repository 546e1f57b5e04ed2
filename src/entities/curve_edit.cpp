/*
 * Measures, splits, offsets, extends, explodes and grip-edits lines, circles, arcs, ellipses,
 * rays, construction lines and plane polylines. The public functions find the entity's class by a
 * cast and, rays and construction lines apart, read its geometry into a plain value (LineShape,
 * RoundShape, EllipseCurve or Path) on which the arithmetic runs. New curves go to the caller's
 * EntityPieces, which owns them; edits go back through the entity's setters or its opened
 * vertices. A parameter is a distance on a line, an angle on a round curve, and a segment index
 * plus a fraction on a polyline.
 */
#include "entities/curve_edit.h"

#include <algorithm>
#include <cmath>

#include "api/facade.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/ellipse_entity.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/polyline_vertex.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "model/objects/deep_clone.h"
#include "model/objects/entity_list.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// ---- Pieces ---------------------------------------------------------------------------------

EntityPieces::~EntityPieces() { clear(); }

// The pointer is only lent, as the container still owns the entity. Null comes back for an index
// out of range and also for a slot already emptied by take().
EntityFacade* EntityPieces::at(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

// Ownership passes to the container, and clear() deletes what is still held. A null entity gets no
// slot, so indices count the entities really added.
void EntityPieces::add(EntityFacade* entity) {
  if (entity) items_.push_back(entity);
}

// Hands one entity to the caller, who must delete it or pass it on. The slot is set to null and
// not erased, so the other pieces keep their indices and clear() no longer holds the pointer.
// Taking the same index twice gives null the second time.
EntityFacade* EntityPieces::take(int index) {
  if (index < 0 || index >= count()) return nullptr;
  EntityFacade* taken = items_[static_cast<size_t>(index)];
  items_[static_cast<size_t>(index)] = nullptr;
  return taken;
}

void EntityPieces::clear() {
  for (EntityFacade* entity : items_) delete_runtime_object(entity);
  items_.clear();
}

namespace {

// ---- Classes --------------------------------------------------------------------------------

PersistentObject* impl_of(const EntityFacade* entity) { return entity ? persistent_impl_of(entity) : nullptr; }
LineImpl* line_of(const EntityFacade* e) { return dynamic_cast<LineImpl*>(impl_of(e)); }
// An arc is also a CircleImpl, so a plain cast to CircleImpl lets both through. Code that must
// tell them apart asks arc_of or circle_of.
ArcImpl* arc_of(const EntityFacade* e) { return dynamic_cast<ArcImpl*>(impl_of(e)); }
// A full circle (not an arc).
CircleImpl* circle_of(const EntityFacade* e) {
  return arc_of(e) ? nullptr : dynamic_cast<CircleImpl*>(impl_of(e));
}
PolylineImpl* polyline_of(const EntityFacade* e) { return dynamic_cast<PolylineImpl*>(impl_of(e)); }

double tolerance_for(double size) { return kOnCurveTolerance * std::max(1.0, std::fabs(size)); }

// A ray or a construction line.
UnboundedLineCommon* unbounded_of(const EntityFacade* e) { return dynamic_cast<UnboundedLineCommon*>(impl_of(e)); }

// The parameter of a point on a ray or construction line (the signed distance from the base
// point along the direction): false for a point off it or behind a ray's base.
bool unbounded_parameter(const UnboundedLineCommon* line, const Point3d& point, double* out) {
  const Point3d base = line->basePoint();
  const Vector3d unit = line->direction();
  // The dot product is a distance because the direction is taken as a unit vector. The tolerance
  // uses the larger of that distance and the base's distance from the origin, since either can set
  // the size of the coordinates and so their rounding.
  const double t = (point - base).dot(unit);
  const double tol = tolerance_for(std::max(std::fabs(t), base.distanceTo(Point3d(0, 0, 0))));
  if ((base + unit.times(t)).distanceTo(point) > tol) return false;
  // A point behind a ray's base by more than the tolerance is refused, and one behind it by less
  // is clamped to 0, so a ray's parameter is not negative.
  if (!line->bothWays() && t < -tol) return false;
  *out = line->bothWays() ? t : std::max(t, 0.0);
  return true;
}

// The pieces of a ray or construction line cut at the parameters (in order along it, repeated
// ones and a ray's cut at its base dropped): the ray gives a line up to each cut and a ray from
// the last, the construction line a ray backwards from the first cut, lines, a ray from the last.
// The pieces take the line's properties.
Status split_unbounded(const UnboundedLineCommon* line, std::vector<double> parameters, EntityPieces* out) {
  // The test against the last kept cut works only on sorted values, so the sorting comes first.
  // For a ray with the cuts 5, 2, 5 and 0, the points kept are those at 2 and 5.
  std::sort(parameters.begin(), parameters.end());
  ValueArray<Point3d> points;
  double last = 0.0;
  for (double t : parameters) {
    if (!std::isfinite(t)) continue;
    const double tol = tolerance_for(t);
    if (!line->bothWays() && t <= tol) continue;
    if (points.length() > 0 && t - last <= tol) continue;
    Point3d p;
    if (line->pointAtParam(t, &p) != StatusOk) return StatusInvalidInput;
    points.append(p);
    last = t;
  }
  if (points.isEmpty()) return StatusInvalidInput;
  ValueArray<void*> pieces;
  const Status status = line->splitAtPoints(points, &pieces);
  // The loop runs whatever the status is: on success out takes the pieces, on failure they are
  // deleted here, so none is left without an owner and out stays as it was.
  for (int i = 0; i < pieces.length(); ++i) {
    auto* piece = static_cast<EntityFacade*>(pieces[i]);
    if (status == StatusOk) out->add(piece);
    else delete_runtime_object(piece);
  }
  return status;
}

// The angle counter-clockwise from a to b, in [0, 2pi).
double angle_from(double a, double b) { return normalize_angle(b - a); }

// ---- New pieces -----------------------------------------------------------------------------

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// The source's properties for a piece of another class. A source in no database may have no
// colour, layer or linetype yet: the piece then keeps its own.
void take_properties(EntityFacade* piece, const EntityFacade* source) {
  const int16_t colour = source->colourIndex();
  if (colour != kEntityColourUnset) report_if_failed("setColourIndex", piece->setColourIndex(colour));
  ObjectId id;
  if (!source->layerId(&id)->isNull()) report_if_failed("setLayer", piece->setLayer(id));
  if (!source->linetypeId(&id)->isNull()) report_if_failed("setLinetype", piece->setLinetype(id));
  report_if_failed("setLinetypeScale", piece->setLinetypeScale(source->linetypeScale()));
  report_if_failed("setVisibility", piece->setVisibility(source->visibility()));
}

// A copy of the source to change into a piece of the same class.
EntityFacade* copy_of(const EntityFacade* source) {
  // The copy belongs to this function until it is returned. If it is no entity it is deleted, so
  // callers see null both for that and for a failed copy, which is reported as well.
  DbObjectFacade* copy = nullptr;
  const Status status = copy_object_detached(const_cast<EntityFacade*>(source), &copy);
  if (status != StatusOk) {
    TR_REPORT_STATUS("copy_object_detached(source, &copy)", status);
    return nullptr;
  }
  auto* entity = dynamic_cast<EntityFacade*>(copy);
  if (!entity) delete_runtime_object(copy);
  return entity;
}

// A copy already has the source's properties, so take_properties is not needed for a piece of the
// same class. The source must be a line: for any other class the copy is deleted and null
// returned. The pointer returned on success is only lent, as out owns the piece.
LineImpl* line_piece(const EntityFacade* source, const Point3d& start, const Point3d& end, EntityPieces* out) {
  EntityFacade* piece = copy_of(source);
  LineImpl* line = line_of(piece);
  if (!line) {
    delete_runtime_object(piece);
    return nullptr;
  }
  line->setStartPoint(start);
  line->setEndPoint(end);
  out->add(piece);
  return line;
}

// A copy of the arc over the angles (and the radius when given).
Status arc_piece(const EntityFacade* source, double start, double end, double radius, EntityPieces* out) {
  EntityFacade* piece = copy_of(source);
  ArcImpl* arc = arc_of(piece);
  if (!arc) {
    delete_runtime_object(piece);
    return StatusOutOfMemory;
  }
  arc->setStartAngle(start);
  arc->setEndAngle(end);
  // A radius of 0 means that the source's own stays. Splitting calls it that way, while an offset
  // passes a new radius with the old angles.
  if (radius > 0.0) arc->setRadius(radius);
  out->add(piece);
  return StatusOk;
}

// A new arc in the plane of the normal (centre in world coordinates) with the source's
// properties and the thickness.
Status new_arc_piece(const EntityFacade* source, const Point3d& centre, const Vector3d& normal, double radius,
                     double start, double end, double thickness, EntityPieces* out) {
  ArcFacade* arc = new_arc(centre, normal, radius, start, end);
  if (!arc) return StatusInvalidInput;
  // Unlike a copy, a new arc has none of the source's properties yet. The thickness comes as a
  // parameter because the source may be a circle or a polyline, and each caller has already read
  // it in its own way.
  take_properties(arc, source);
  if (thickness != 0.0) arc->setThickness(thickness);
  out->add(arc);
  return StatusOk;
}

// ---- Lines ----------------------------------------------------------------------------------

struct LineShape {
  Point3d start;
  Point3d end;
  double length;
  Vector3d unit;  // zero for a line without length
};

LineShape line_shape(const LineImpl* line) {
  LineShape s;
  line->startPoint(&s.start);
  line->endPoint(&s.end);
  const Vector3d d = s.end - s.start;
  s.length = d.length();
  // Dividing by a zero length would give NaN, so such a line gets a zero vector. Projecting onto
  // it gives 0, and points computed along it fall on the start.
  s.unit = s.length > 0.0 ? d.times(1.0 / s.length) : Vector3d(0, 0, 0);
  return s;
}

// ---- Circles and arcs -----------------------------------------------------------------------

struct RoundShape {
  Point3d centre;  // world
  Vector3d normal;
  double radius;
  double start;  // arcs: the start angle and the end parameter (start + sweep)
  double end;
};

RoundShape round_shape(const CircleImpl* circle) {
  RoundShape s;
  circle->center(&s.centre);
  circle->normal(&s.normal);
  s.radius = circle->radius();
  // A full circle gets one whole turn, and an arc overwrites that with its own range. The end may
  // exceed 2pi: an arc from 270 to 90 degrees has start 270 and end 450, so (end - start) * radius
  // is the length in both cases.
  s.start = 0.0;
  s.end = kTwoPi;
  if (const auto* arc = dynamic_cast<const ArcImpl*>(circle)) {
    arc->startParameter(&s.start);
    arc->endParameter(&s.end);
  }
  return s;
}

// The angle of a world point seen from the centre in the plane of the normal, and its distance
// from the circle.
double plane_angle(const RoundShape& s, const Point3d& point, double* off_circle) {
  Point3d p = point;
  Point3d c = s.centre;
  // In the plane's coordinates the circle is an ordinary one in x and y, and the z difference is
  // the height above it. The distance joins both errors: 3 outside the circle and 4 above the
  // plane give 5. Callers that need only the angle pass null for off_circle.
  world_to_plane_point(s.normal, &p);
  world_to_plane_point(s.normal, &c);
  const double dx = p.x - c.x;
  const double dy = p.y - c.y;
  if (off_circle) {
    *off_circle = std::hypot(std::hypot(dx, dy) - s.radius, p.z - c.z);
  }
  return normalize_angle(std::atan2(dy, dx));
}

// An angle moved into the arc's parameter range [start, start + 2pi).
double arc_parameter_of(const RoundShape& s, double angle) { return s.start + angle_from(s.start, angle); }

// ---- Polylines ------------------------------------------------------------------------------

// The vertices of a plane polyline in its plane (z the elevation), with their bulges.
struct Path {
  // The two vectors run in step: bulge[i] shapes the segment that leaves at[i], so in an open path
  // the last bulge shapes nothing.
  std::vector<Point3d> at;
  std::vector<double> bulge;
  int closed = 0;
  Vector3d normal{0, 0, 1};
  double elevation = 0.0;
  double thickness = 0.0;
  // A closed path has one more segment, from the last vertex back to the first: four vertices give
  // 4 segments closed and 3 open. Fewer than two vertices give 0, which splitting tests before
  // path_piece takes a remainder by this number.
  int segments() const {
    const int n = static_cast<int>(at.size());
    return n < 2 ? 0 : (closed ? n : n - 1);
  }
};

// One segment of a path in the plane: straight or, with a bulge, an arc of centre (cx, cy),
// radius r, from angle a0 through the signed sweep theta.
struct Segment {
  Point3d a;
  Point3d b;
  double bulge = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  double r = 0.0;
  double a0 = 0.0;
  double theta = 0.0;
  // The exact comparison works because make_segment stores exactly 0 for whatever it treats as
  // straight. The centre, radius and angles then stay 0 and carry no meaning.
  bool arc() const { return bulge != 0.0; }
};

// The arc of a bulge through the shared bulge routine, which works on the current-entity
// record: the fields it uses are put back afterwards.
void arc_of_bulge(const Point3d& a, const Point3d& b, double bulge, double* cx, double* cy, double* r) {
  // arc_from_bulge takes its input from these globals and leaves its answer in them, so code
  // working on a current entity would find it changed without this saving. If the routine comes to
  // touch another field, that field must be added here and to the restore below. Two calls must
  // not overlap.
  const Point3 p1 = g_entity_point1;
  const Point3 p2 = g_entity_point2;
  const double kept_bulge = g_entity_bulge;
  const Point3 centre = g_entity_centre;
  const double radius = g_entity_radius;
  const double start = g_entity_start_angle;
  const double end = g_entity_end_angle;
  const int16_t pending[3] = {g_bulge_centre_pending, g_bulge_radius_pending, g_bulge_angles_pending};
  g_entity_point1 = Point3{a.x, a.y, a.z};
  g_entity_point2 = Point3{b.x, b.y, b.z};
  g_entity_bulge = bulge;
  arc_from_bulge(1, 1, 0);
  *cx = g_entity_centre.x;
  *cy = g_entity_centre.y;
  *r = g_entity_radius;
  // The centre and radius have been copied out before this point; restoring first would hand the
  // caller the kept values instead.
  g_entity_point1 = p1;
  g_entity_point2 = p2;
  g_entity_bulge = kept_bulge;
  g_entity_centre = centre;
  g_entity_radius = radius;
  g_entity_start_angle = start;
  g_entity_end_angle = end;
  g_bulge_centre_pending = pending[0];
  g_bulge_radius_pending = pending[1];
  g_bulge_angles_pending = pending[2];
}

Segment make_segment(const Point3d& a, const Point3d& b, double bulge) {
  Segment s;
  s.a = a;
  s.b = b;
  // Coincident ends give no chord to build a circle on, so such a segment counts as straight, as
  // does one with a tiny or non-finite bulge. A bulge is the tangent of a quarter of the sweep: 1
  // gives theta = 4 * atan(1) = pi, a half circle, and a negative one runs clockwise.
  const bool same = a.x == b.x && a.y == b.y;
  s.bulge = (std::fabs(bulge) > kPolylineSmallTolerance && std::isfinite(bulge) && !same) ? bulge : 0.0;
  if (s.arc()) {
    arc_of_bulge(a, b, s.bulge, &s.cx, &s.cy, &s.r);
    s.a0 = std::atan2(a.y - s.cy, a.x - s.cx);
    s.theta = 4.0 * std::atan(s.bulge);
  }
  return s;
}

Segment segment_of(const Path& p, int i) {
  const size_t n = p.at.size();
  // The remainder lets the last segment of a closed path end at the first vertex: with 4 vertices,
  // i = 3 runs from at[3] to at[0]. The path must have a vertex, and for an open path i must stay
  // below segments().
  const size_t k = static_cast<size_t>(i) % n;
  return make_segment(p.at[k], p.at[(k + 1) % n], p.bulge[k]);
}

double segment_length(const Segment& s) {
  return s.arc() ? s.r * std::fabs(s.theta) : std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
}

Point3d segment_point(const Segment& s, double f) {
  if (!s.arc()) return Point3d(s.a.x + (s.b.x - s.a.x) * f, s.a.y + (s.b.y - s.a.y) * f, s.a.z);
  const double angle = s.a0 + s.theta * f;
  return Point3d(s.cx + s.r * std::cos(angle), s.cy + s.r * std::sin(angle), s.a.z);
}

// The fraction along the segment of the point's foot (unbounded: beyond the ends it runs on
// along the line, or around the circle towards the nearer end), and the point's distance from
// the segment's line or circle in the plane.
double segment_fraction(const Segment& s, const Point3d& p, double* off) {
  if (!s.arc()) {
    const double dx = s.b.x - s.a.x;
    const double dy = s.b.y - s.a.y;
    const double ll = dx * dx + dy * dy;
    if (ll == 0.0) {
      *off = std::hypot(p.x - s.a.x, p.y - s.a.y);
      return 0.0;
    }
    const double f = ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / ll;
    *off = std::hypot(p.x - (s.a.x + dx * f), p.y - (s.a.y + dy * f));
    return f;
  }
  *off = std::fabs(std::hypot(p.x - s.cx, p.y - s.cy) - s.r);
  const double angle = std::atan2(p.y - s.cy, p.x - s.cx);
  // delta is the angle from the start in the segment's own sense, so a point shortly before the
  // start shows up as nearly a full turn. For a quarter arc and a point 10 degrees before it,
  // delta is 350, forward 3.89 and backward -0.11. Forward overshoots the end by 2.89, more than
  // the 0.11 on the other side, so backward is returned.
  const double delta = s.theta > 0.0 ? angle_from(s.a0, angle) : angle_from(angle, s.a0);
  const double sweep = std::fabs(s.theta);
  const double forward = delta / sweep;
  const double backward = (delta - kTwoPi) / sweep;
  return (forward > 1.0 && forward - 1.0 > -backward) ? backward : forward;
}

// The part of the segment between two fractions.
Segment sub_segment(const Segment& s, double f0, double f1) {
  // A bulge cannot be scaled in proportion because it is a tangent: the first half of a half
  // circle has tan(pi * 0.5 / 4) = 0.414, not half of 1.
  const double bulge = s.arc() ? std::tan(s.theta * (f1 - f0) / 4.0) : 0.0;
  return make_segment(segment_point(s, f0), segment_point(s, f1), bulge);
}

template <class Fn>
void for_each_vertex(PolylineImpl* polyline, Fn fn) {
  // Vertices outside a database are walked directly in the polyline's list. Otherwise each is
  // opened for reading by its id and closed before the next, so fn must not keep the pointer. One
  // that cannot be opened is skipped, and the path then has fewer entries than the polyline has
  // ids.
  EntityList* list = polyline->ownedEntityList();
  if (list && !list->inDatabase()) {
    for (DbObjectFacade* object = list->firstObject(); object; object = entity_next_object(object))
      if (auto* v = dynamic_cast<PolylineVertexImpl*>(persistent_impl_of(object))) fn(v);
    return;
  }
  for (ObjectId id : polyline->vertexIds()) {
    DbObjectFacade* object = nullptr;
    if (polyline->openVertex(&object, id, 0) != StatusOk || !object) continue;
    if (auto* v = dynamic_cast<PolylineVertexImpl*>(persistent_impl_of(object))) fn(v);
    const Status closed = object->close();
    if (closed != StatusOk) TR_REPORT_STATUS("vertex->close()", closed);
  }
}

// The path of a polyline; StatusNotImplemented for a fitted one.
Status read_path(const PolylineImpl* source, Path* out) {
  auto* polyline = const_cast<PolylineImpl*>(source);
  if (polyline->curveType() != 0) return StatusNotImplemented;
  out->closed = polyline->isClosed() ? 1 : 0;
  polyline->normal(&out->normal);
  if (out->normal.isZeroLength()) out->normal = Vector3d(0, 0, 1);
  out->normal = out->normal.normal();
  out->elevation = polyline->elevation();
  out->thickness = polyline->thickness();
  for_each_vertex(polyline, [&](PolylineVertexImpl* v) {
    Point3d p;
    v->position(&p);
    // The height comes from the polyline and not from the vertex's own z, so the whole path lies
    // in one plane.
    p.z = out->elevation;
    out->at.push_back(p);
    out->bulge.push_back(v->bulge());
  });
  return StatusOk;
}

Point3d to_world(const Path& p, Point3d point) {
  plane_to_world_point(p.normal, &point);
  return point;
}

Point3d to_plane(const Path& p, Point3d point) {
  world_to_plane_point(p.normal, &point);
  return point;
}

double path_length(const Path& p) {
  double sum = 0.0;
  for (int i = 0; i < p.segments(); ++i) sum += segment_length(segment_of(p, i));
  return sum;
}

// A new polyline of the points and bulges with the path's plane, closedness and thickness and
// the source's properties.
Status polyline_piece(const EntityFacade* source, const Path& path, const std::vector<Point3d>& points,
                      const std::vector<double>& bulges, int closed, EntityPieces* out) {
  auto* piece = static_cast<PolylineFacade*>(create_polyline_facade());
  PolylineImpl* impl = piece ? piece->polylineImpl() : nullptr;
  if (!impl) {
    delete_runtime_object(piece);
    return StatusOutOfMemory;
  }
  // The points stay in the path's plane, with elevation and normal handed over separately, so they
  // must not be converted to world coordinates first. There must be one bulge for each point.
  impl->set(0, points, path.elevation, closed, 0.0, 0.0, &bulges);
  impl->setNormal(path.normal);
  if (path.thickness != 0.0) impl->setThickness(path.thickness);
  take_properties(piece, source);
  out->add(piece);
  return StatusOk;
}

// The piece of the path from parameter u to v (v > u; beyond the segment count it wraps).
Status path_piece(const EntityFacade* source, const Path& path, double u, double v, EntityPieces* out) {
  const int n = path.segments();
  std::vector<Point3d> points;
  std::vector<double> bulges;
  double length = 0.0;
  double pos = u;
  // Whole numbers are vertices, so u = 1.5 and v = 3.25 take the second half of segment 1, all of
  // segment 2 and the first quarter of segment 3. With eps, a position a rounding error below 2
  // counts as 2 and yields no sliver of segment 1.
  const double eps = 1e-12 * std::max(1.0, std::fabs(v));
  while (pos < v - eps) {
    const double index = std::floor(pos + eps);
    const double stop = std::min(index + 1.0, v);
    // The remainder carries a piece over the seam of a closed path: with 4 segments, 3.5 to 4.5
    // takes the second half of segment 3, and then index 4 becomes segment 0 for its first half.
    const Segment whole = segment_of(path, static_cast<int>(index) % n);
    const Segment part = sub_segment(whole, std::max(0.0, pos - index), stop - index);
    const double part_length = segment_length(part);
    if (part_length > tolerance_for(0.0)) {
      points.push_back(part.a);
      bulges.push_back(part.bulge);
      length += part_length;
    }
    if (std::isfinite(stop) && stop > pos) {
      pos = stop;
    } else {
      break;
    }
    // Each part adds only its start, because its end is the start of the next. The last part has
    // no successor, so its end is added here, with bulge 0 as no segment leaves it.
    if (!(pos < v - eps)) {
      points.push_back(part.b);
      bulges.push_back(0.0);
    }
  }
  // A piece without real length is left out and still counts as success, so a split can yield
  // fewer pieces than there are intervals between cuts.
  if (points.size() < 2 || !(length > tolerance_for(path_length(path)))) return StatusOk;
  return polyline_piece(source, path, points, bulges, 0, out);
}

// The parameter of a plane point on the path (within the tolerance), the earliest segment
// winning; -1 when it is off the path.
double path_parameter(const Path& path, const Point3d& plane_point) {
  const double tol = tolerance_for(path_length(path));
  double best = -1.0;
  double best_off = 0.0;
  for (int i = 0; i < path.segments(); ++i) {
    const Segment s = segment_of(path, i);
    const double length = segment_length(s);
    double off = 0.0;
    const double f = segment_fraction(s, plane_point, &off);
    // Distance in the plane and height above it are joined, so a point straight above the path is
    // not on it. slack is the length tolerance as a fraction of this segment: a point just beyond
    // an end still matches and is clamped to that end.
    off = std::hypot(off, plane_point.z - path.elevation);
    const double slack = length > 0.0 ? tol / length : 0.0;
    if (off > tol || f < -slack || f > 1.0 + slack) continue;
    // A later segment wins only if it is nearer by more than the tolerance. At the vertex shared
    // by segments 1 and 2, the first gives 1 + 1.0 and the second 2 + 0.0, both 2, and the tie
    // stays with the first.
    if (best < 0.0 || off < best_off - tol) {
      best = i + std::clamp(f, 0.0, 1.0);
      best_off = off;
    }
  }
  // The end of the last segment is the first vertex again, so on a closed path that point is given
  // the one parameter 0 and not the segment count.
  if (path.closed && best >= path.segments() - 1e-12) best = 0.0;
  return best;
}

// The parameters sorted, repeated ones dropped (within tol).
std::vector<double> sorted_cuts(std::vector<double> cuts, double tol) {
  std::sort(cuts.begin(), cuts.end());
  // Each value is compared with the last one kept and not with its neighbour: with tol 1, the
  // values 0, 0.9 and 1.8 leave 0 and 1.8.
  std::vector<double> kept;
  for (double t : cuts)
    if (std::isfinite(t) && (kept.empty() || t - kept.back() > tol)) kept.push_back(t);
  return kept;
}

// Cuts of an open curve over [s, e]: those inside, sorted.
std::vector<double> inner_cuts(const std::vector<double>& parameters, double s, double e, double tol) {
  // Cuts at an end, or within the tolerance of it, would make a piece without length and are
  // dropped. When nothing is left, the callers answer StatusInvalidInput.
  std::vector<double> inside;
  for (double t : sorted_cuts(parameters, tol))
    if (t > s + tol && t < e - tol) inside.push_back(t);
  return inside;
}

// Cuts of a closed curve of period p: taken into [0, p), sorted, the seam's duplicates dropped.
std::vector<double> periodic_cuts(const std::vector<double>& parameters, double period, double tol) {
  std::vector<double> wrapped;
  for (double t : parameters) {
    if (!std::isfinite(t)) continue;
    // fmod keeps the sign of t, so a negative remainder is raised by one period: with period 4,
    // -0.5 becomes 3.5 and 9 becomes 1. A value within tol below the period is the seam itself and
    // becomes 0, so it falls together with a cut given as 0.
    double w = std::fmod(t, period);
    if (w < 0.0) w += period;
    if (period - w <= tol) w = 0.0;
    wrapped.push_back(w);
  }
  std::vector<double> cuts = sorted_cuts(wrapped, tol);
  if (cuts.size() > 1 && cuts.front() + period - cuts.back() <= tol) cuts.pop_back();
  return cuts;
}

// ---- Ellipses ------------------------------------------------------------------------------

EllipseImpl* ellipse_of(const EntityFacade* e) { return dynamic_cast<EllipseImpl*>(impl_of(e)); }

// An ellipse's geometry in its plane: its parameter runs from start to end (end - start in
// (0, one turn]), a point of the plane has its parameter by the angle in the unit circle the
// ellipse is a squeezed copy of.
struct EllipseCurve {
  Point3d c;
  Vector3d u, v, n;
  double a = 1.0, b = 1.0, start = 0.0, end = kTwoPi;
  explicit EllipseCurve(const EllipseImpl* e) {
    c = e->center();
    const Vector3d major = e->majorAxis();
    n = e->normal();
    a = major.length();
    b = a * e->radiusRatio();
    u = major.normal();
    // With v as the normal crossed with u, the parameter grows counter-clockwise seen from the tip
    // of the normal.
    v = n.cross(u);
    start = e->startParameter();
    end = e->endParameter();
  }
  bool closed() const { return end - start >= kTwoPi - 1e-12; }
  Point3d at(double t) const { return c + u.times(a * std::cos(t)) + v.times(b * std::sin(t)); }
  Vector3d tangent(double t) const { return u.times(-a * std::sin(t)) + v.times(b * std::cos(t)); }
  double tolerance() const { return tolerance_for(std::max({a, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)})); }
  // The parameter in [start, start + one turn) of the point's angle about the centre.
  double parameterOf(const Point3d& p) const {
    // Dividing by a and b, which must not be zero, stretches the ellipse to a unit circle where
    // the parameter is the plain angle: with a = 4 and b = 2, the point 2 up the minor axis gives
    // x = 0, y = 1 and so pi/2. The point need not lie on the ellipse, so callers compare at(t)
    // with it.
    const double x = (p - c).dot(u) / a, y = (p - c).dot(v) / b;
    return start + normalize_angle(std::atan2(y, x) - start);
  }
  // The parameter (within [start, end]) of the point of the drawn part nearest p, seen along
  // the normal: sampled, then narrowed.
  double nearest(const Point3d& p) const {
    const Point3d q = p + n.times(-(p - c).dot(n));
    auto gap = [&](double t) { return at(t).distanceTo(q); };
    // The distance to an ellipse can have more than one minimum, and narrowing alone might settle
    // in the wrong one. The samples pick the interval first; the bracket then spans the neighbours
    // of the best sample, cut off at start and end.
    constexpr int kSamples = 360;
    const double span = end - start;
    int best = 0;
    double best_gap = gap(start);
    for (int k = 1; k <= kSamples; ++k) {
      const double g = gap(start + span * k / kSamples);
      if (g < best_gap) best_gap = g, best = k;
    }
    double low = start + span * std::max(0, best - 1) / kSamples, high = start + span * std::min(kSamples, best + 1) / kSamples;
    // Each round drops a third of the bracket, so 80 rounds shrink it by (2/3)^80, about 1e-14.
    for (int k = 0; k < 80; ++k) {
      const double m1 = low + (high - low) / 3.0, m2 = high - (high - low) / 3.0;
      if (gap(m1) < gap(m2)) high = m2;
      else low = m1;
    }
    // The distance is flat at its least: Newton's steps on its derivative finish the search.
    double t = (low + high) / 2.0;
    for (int k = 0; k < 4; ++k) {
      // g is half the derivative of the squared distance, and slope is the derivative of g. The
      // curve's second derivative is c - at(t), because differentiating sine and cosine twice only
      // flips their sign.
      const Vector3d to = at(t) - q, along = tangent(t), bend = c - at(t);
      const double g = to.dot(along), slope = along.dot(along) + to.dot(bend);
      if (!(std::fabs(slope) > 0.0)) break;
      const double next = t - g / slope;
      // A step that would leave the drawn part is not taken, so the result stays within [start,
      // end]. Written as a negation, the test also stops on NaN.
      if (!(next >= start && next <= end)) break;
      t = next;
    }
    return t;
  }
  // The length along the curve between two parameters (Simpson's rule).
  double length(double from, double to) const {
    // Simpson's rule needs an even number of steps, so kSteps must stay even. The weights are 1 at
    // the ends, 4 at odd and 2 at even inner points. The range may lie outside the drawn part, as
    // it does when an extension is measured.
    constexpr int kSteps = 512;
    auto speed = [&](double t) { return std::hypot(a * std::sin(t), b * std::cos(t)); };
    const double h = (to - from) / kSteps;
    double sum = speed(from) + speed(to);
    for (int k = 1; k < kSteps; ++k) sum += speed(from + k * h) * (k % 2 ? 4.0 : 2.0);
    return sum * h / 3.0;
  }
};

// A piece of the ellipse from one parameter to another.
Status ellipse_piece(const EntityFacade* source, double from, double to, EntityPieces* out) {
  EntityFacade* piece = copy_of(source);
  EllipseImpl* copy = ellipse_of(piece);
  if (!copy) {
    delete_runtime_object(piece);
    return StatusOutOfMemory;
  }
  // The whole ellipse is copied and then narrowed, which keeps its plane, axes and properties. If
  // the parameters are refused, the copy is deleted here because out has not taken it yet.
  const Status status = copy->setParameters(from, to);
  if (status != StatusOk) {
    delete_runtime_object(piece);
    return status;
  }
  out->add(piece);
  return StatusOk;
}

// ---- Offsets of polylines -------------------------------------------------------------------

// The segment moved by the distance to its right (seen along the normal): 0 when it keeps a
// length, else 1.
int offset_segment(const Segment& s, double d, Segment* out) {
  if (!s.arc()) {
    // The direction (dx, dy) turned clockwise is (dy, -dx): a segment along +x with d = 2 moves to
    // y = -2. The segment must have a length to divide by, so offset_path skips those without one
    // before it calls.
    const double dx = s.b.x - s.a.x;
    const double dy = s.b.y - s.a.y;
    const double len = std::hypot(dx, dy);
    const double rx = dy / len * d;
    const double ry = -dx / len * d;
    *out = make_segment(Point3d(s.a.x + rx, s.a.y + ry, s.a.z), Point3d(s.b.x + rx, s.b.y + ry, s.b.z), 0.0);
    return 0;
  }
  // The right of a counter-clockwise arc is its outside, so its radius grows with d, while a
  // clockwise arc's shrinks. A counter-clockwise radius of 5 with d = -5 would leave 0 and is
  // refused. The bulge stays, because the moved arc spans the same angles.
  const double r = s.r + (s.theta > 0.0 ? d : -d);
  if (!(r > tolerance_for(s.r))) return 1;
  const double a1 = s.a0 + s.theta;
  *out = make_segment(Point3d(s.cx + r * std::cos(s.a0), s.cy + r * std::sin(s.a0), s.a.z),
                      Point3d(s.cx + r * std::cos(a1), s.cy + r * std::sin(a1), s.a.z), s.bulge);
  return 0;
}

// Where the lines of two straight segments cross; 0 when they are parallel.
int line_crossing(const Segment& s, const Segment& t, Point3d* out) {
  const double d1x = s.b.x - s.a.x;
  const double d1y = s.b.y - s.a.y;
  const double d2x = t.b.x - t.a.x;
  const double d2y = t.b.y - t.a.y;
  // den is the cross product of the directions, so compared with the product of the lengths it
  // depends only on the angle between them and not on how long the segments are.
  const double den = d1x * d2y - d1y * d2x;
  const double scale = std::hypot(d1x, d1y) * std::hypot(d2x, d2y);
  if (std::fabs(den) <= 1e-12 * scale) return 0;
  // k is the fraction along s and may lie outside 0 to 1, because an outer corner needs the lines
  // to cross beyond the ends of the segments.
  const double k = ((t.a.x - s.a.x) * d2y - (t.a.y - s.a.y) * d2x) / den;
  *out = Point3d(s.a.x + d1x * k, s.a.y + d1y * k, s.a.z);
  return 1;
}

bool same_direction(const Segment& before, const Segment& after) {
  return (before.b.x - before.a.x) * (after.b.x - after.a.x) + (before.b.y - before.a.y) * (after.b.y - after.a.y) >
         0.0;
}

Status offset_path(const EntityFacade* source, const Path& path, double d, EntityPieces* out) {
  const double tol = tolerance_for(path_length(path));
  std::vector<Segment> moved;
  for (int i = 0; i < path.segments(); ++i) {
    const Segment s = segment_of(path, i);
    if (segment_length(s) <= tol) continue;  // coincident vertices
    Segment o;
    if (offset_segment(s, d, &o)) return StatusInvalidInput;
    moved.push_back(o);
  }
  if (moved.empty()) return StatusInvalidInput;
  const size_t n = moved.size();
  // The joins: the shared point when the offset ends meet, the crossing of two straight
  // segments, else a straight connecting segment (the marker true after the segment).
  std::vector<char> connect(n, 0);
  const size_t joins = path.closed ? n : n - 1;
  for (size_t i = 0; i < joins; ++i) {
    // These are references into moved, so a join changes what the next one sees: after the first
    // corner, the second segment already starts at the crossing.
    Segment& before = moved[i];
    Segment& after = moved[(i + 1) % n];
    const double gap = std::hypot(after.a.x - before.b.x, after.a.y - before.b.y);
    if (gap <= tol) {
      after = make_segment(before.b, after.b, after.bulge);
      continue;
    }
    Point3d crossing;
    // For an L from (0,0) over (10,0) to (10,10) and d = 1, the moved segments end at (10,-1) and
    // start at (11,0), and their lines cross at the new corner (11,-1). With d = -12 they cross at
    // (-2,12), which would turn the first segment from +x to -x, so the offset is refused.
    if (!before.arc() && !after.arc() && line_crossing(before, after, &crossing)) {
      const Segment b2 = make_segment(before.a, crossing, 0.0);
      const Segment a2 = make_segment(crossing, after.b, 0.0);
      // A segment that the join turns round has shrunk to nothing.
      if (!same_direction(before, b2) || !same_direction(after, a2) || segment_length(b2) <= tol ||
          segment_length(a2) <= tol)
        return StatusInvalidInput;
      before = b2;
      after = make_segment(crossing, after.b, 0.0);
      if (i + 1 == n) moved[0] = after;
      continue;
    }
    // Reached when the ends lie apart and an arc takes part, or the two straight segments are
    // parallel.
    connect[i] = 1;
  }
  std::vector<Point3d> points;
  std::vector<double> bulges;
  for (size_t i = 0; i < n; ++i) {
    points.push_back(moved[i].a);
    bulges.push_back(moved[i].bulge);
    // A connection needs only the segment's own end with bulge 0, as the next vertex in the list
    // completes it. After the last segment of a closed path, the closing segment does that.
    if (connect[i]) {
      points.push_back(moved[i].b);
      bulges.push_back(0.0);
    }
  }
  if (!path.closed) {
    points.push_back(moved[n - 1].b);
    bulges.push_back(0.0);
  }
  return polyline_piece(source, path, points, bulges, path.closed, out);
}

// ---- Polyline extension ---------------------------------------------------------------------

// The end segment of an open path, reversed for the start so that the extension runs beyond
// its end point b.
Segment end_segment(const Path& path, int at_start) {
  const int n = path.segments();
  if (!at_start) return segment_of(path, n - 1);
  // Running an arc the other way changes its sense, so the sign of the bulge is turned along with
  // the ends; otherwise the arc would lie on the other side of the chord.
  const Segment first = segment_of(path, 0);
  return make_segment(first.b, first.a, -first.bulge);
}

// How far beyond b the plane point lies on the segment's line or circle: 1 with the distance.
int beyond_segment_end(const Segment& s, const Point3d& p, double tol, double* out) {
  double off = 0.0;
  if (!s.arc()) {
    const double f = segment_fraction(s, p, &off);
    const double len = segment_length(s);
    // The fraction becomes a distance: f = 1.3 on a segment of length 10 is 3 beyond the end. A
    // point on the segment, or past its end by no more than the tolerance, gives 0.
    if (off > tol || len <= 0.0 || (f - 1.0) * len <= tol) return 0;
    *out = (f - 1.0) * len;
    return 1;
  }
  off = std::fabs(std::hypot(p.x - s.cx, p.y - s.cy) - s.r);
  if (off > tol) return 0;
  const double angle = std::atan2(p.y - s.cy, p.x - s.cx);
  const double b_angle = s.a0 + s.theta;
  // past is the angle from b onwards in the arc's own sense. A point on the arc itself gives so
  // large an angle that the sum with the sweep passes a full turn: the middle of a quarter arc
  // gives 315 + 90 = 405 degrees and is refused.
  const double past = s.theta > 0.0 ? angle_from(b_angle, angle) : angle_from(angle, b_angle);
  if (past * s.r <= tol || std::fabs(s.theta) + past >= kTwoPi - 1e-9) return 0;
  *out = past * s.r;
  return 1;
}

// Returns the vertices in order, and puts into opened those that were opened here by id. The
// caller must close everything in opened, on failure too. Vertices walked from a list outside a
// database are not opened and so need no close.
std::vector<DbObjectFacade*> open_vertices_for_write(PolylineImpl* polyline, std::vector<DbObjectFacade*>* opened) {
  std::vector<DbObjectFacade*> vertices;
  EntityList* list = polyline->ownedEntityList();
  if (list && !list->inDatabase()) {
    for (DbObjectFacade* object = list->firstObject(); object; object = entity_next_object(object))
      vertices.push_back(object);
    return vertices;
  }
  for (ObjectId id : polyline->vertexIds()) {
    DbObjectFacade* object = nullptr;
    const Status status = polyline->openVertex(&object, id, 1);
    if (status != StatusOk || !object) {
      TR_REPORT_STATUS("polyline->openVertex(&object, id, 1)", status);
      continue;
    }
    opened->push_back(object);
    vertices.push_back(object);
  }
  return vertices;
}

Status extend_path(PolylineImpl* polyline, const Path& path, int at_start, const Point3d& plane_point) {
  const Segment s = end_segment(path, at_start);
  double past = 0.0;
  if (!beyond_segment_end(s, plane_point, tolerance_for(path_length(path)), &past)) return StatusInvalidInput;
  double bulge = 0.0;
  if (s.arc()) {
    // The new bulge covers the old sweep plus the added angle: a quarter arc extended by 30
    // degrees gets tan(120 / 4 degrees) = 0.577 in place of 0.414.
    const double extra = past / s.r;
    bulge = std::tan((std::fabs(s.theta) + extra) / 4.0) * (s.theta > 0.0 ? 1.0 : -1.0);
    if (at_start) bulge = -bulge;  // the start segment was taken reversed
  }
  std::vector<DbObjectFacade*> opened;
  std::vector<DbObjectFacade*> vertices = open_vertices_for_write(polyline, &opened);
  // A vertex that could not be opened would shift the indices of those behind it, so nothing is
  // written unless the count matches the path that was read.
  Status status = vertices.size() == path.at.size() ? StatusOk : StatusInvalidInput;
  if (status == StatusOk) {
    const size_t n = vertices.size();
    auto* moved = dynamic_cast<PolylineVertexImpl*>(persistent_impl_of(vertices[at_start ? 0 : n - 1]));
    // A bulge is stored at the vertex where its segment begins. Extending the end moves the last
    // vertex but changes the bulge of the one before it; extending the start does both on vertex
    // 0. The path must have a segment, or n - 2 would fall below zero.
    auto* bulged = dynamic_cast<PolylineVertexImpl*>(persistent_impl_of(vertices[at_start ? 0 : n - 2]));
    if (moved && bulged) {
      moved->setPosition(Point3d(plane_point.x, plane_point.y, 0.0));
      if (s.arc()) bulged->setBulge(bulge);
    } else {
      status = StatusWrongClass;
    }
  }
  for (DbObjectFacade* object : opened) {
    const Status closed = object->close();
    if (closed != StatusOk) TR_REPORT_STATUS("vertex->close()", closed);
  }
  return status;
}

}  // namespace

// ---- Queries --------------------------------------------------------------------------------

int is_editable_curve(const EntityFacade* entity) {
  return line_of(entity) || dynamic_cast<CircleImpl*>(impl_of(entity)) || polyline_of(entity) || unbounded_of(entity) ||
                 ellipse_of(entity)
             ? 1
             : 0;
}

int curve_is_closed(const EntityFacade* entity) {
  if (circle_of(entity)) return 1;
  if (PolylineImpl* polyline = polyline_of(entity)) return polyline->isClosed() ? 1 : 0;
  if (EllipseImpl* ellipse = ellipse_of(entity)) return EllipseCurve(ellipse).closed() ? 1 : 0;
  return 0;
}

Status curve_start_parameter(const EntityFacade* curve, double* out) {
  if (line_of(curve) || circle_of(curve) || polyline_of(curve)) {
    *out = 0.0;
    return StatusOk;
  }
  if (ArcImpl* arc = arc_of(curve)) return arc->startParameter(out);
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    *out = ellipse->startParameter();
    return StatusOk;
  }
  if (UnboundedLineCommon* line = unbounded_of(curve)) {
    if (line->bothWays()) return StatusNotApplicable;
    *out = 0.0;
    return StatusOk;
  }
  return StatusNotImplemented;
}

Status curve_end_parameter(const EntityFacade* curve, double* out) {
  if (LineImpl* line = line_of(curve)) return line->endParameter(out);
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(curve))) return circle->endParameter(out);
  if (PolylineImpl* polyline = polyline_of(curve)) {
    Path path;
    const Status status = read_path(polyline, &path);
    if (status != StatusOk) return status;
    *out = path.segments();
    return StatusOk;
  }
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    *out = ellipse->endParameter();
    return StatusOk;
  }
  if (unbounded_of(curve)) return StatusNotApplicable;
  return StatusNotImplemented;
}

Status curve_point_at_parameter(const EntityFacade* curve, double t, Point3d* out) {
  if (UnboundedLineCommon* line = unbounded_of(curve)) {
    // Rays and construction lines are dealt with first because curve_end_parameter gives
    // StatusNotApplicable for them, which would end the function further down.
    if (!std::isfinite(t) || (!line->bothWays() && t < -tolerance_for(0.0))) return StatusOutOfRange151;
    return line->pointAtParam(t, out);
  }
  double s = 0.0;
  double e = 0.0;
  Status status = curve_start_parameter(curve, &s);
  if (status == StatusOk) status = curve_end_parameter(curve, &e);
  if (status != StatusOk) return status;
  const double slack = tolerance_for(e);
  // Written as a negation so that a NaN parameter is refused too.
  if (!(t >= s - slack && t <= e + slack)) return StatusOutOfRange151;
  if (LineImpl* line = line_of(curve)) {
    const LineShape shape = line_shape(line);
    *out = shape.start + shape.unit.times(t);
    return StatusOk;
  }
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(curve))) {
    const RoundShape shape = round_shape(circle);
    point_on_circle(out, shape.centre, shape.normal, shape.radius, t);
    return StatusOk;
  }
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    *out = EllipseCurve(ellipse).at(t);
    return StatusOk;
  }
  Path path;
  status = read_path(polyline_of(curve), &path);
  if (status != StatusOk) return status;
  const int n = path.segments();
  if (n == 0) return StatusNotApplicable;
  const double clamped = std::clamp(t, 0.0, static_cast<double>(n));
  // At t = n the floor would name a segment past the last one. With n = 3, t = 3 gives i = 2 and
  // the fraction 1, the end of the last segment.
  const int i = std::min(static_cast<int>(std::floor(clamped)), n - 1);
  *out = to_world(path, segment_point(segment_of(path, i), clamped - i));
  return StatusOk;
}

Status curve_start_point(const EntityFacade* curve, Point3d* out) {
  // A full circle has a parameter range but no end points, so it is refused here although
  // curve_point_at_parameter would answer.
  if (circle_of(curve)) return StatusNotApplicable;
  double s = 0.0;
  const Status status = curve_start_parameter(curve, &s);
  return status == StatusOk ? curve_point_at_parameter(curve, s, out) : status;
}

Status curve_end_point(const EntityFacade* curve, Point3d* out) {
  if (circle_of(curve)) return StatusNotApplicable;
  double e = 0.0;
  const Status status = curve_end_parameter(curve, &e);
  return status == StatusOk ? curve_point_at_parameter(curve, e, out) : status;
}

Status curve_parameter_at_point(const EntityFacade* curve, const Point3d& point, double* out) {
  if (LineImpl* line = line_of(curve)) {
    const LineShape s = line_shape(line);
    const double t = (point - s.start).dot(s.unit);
    const Point3d foot = s.start + s.unit.times(t);
    const double tol = tolerance_for(s.length);
    if (foot.distanceTo(point) > tol || t < -tol || t > s.length + tol) return StatusInvalidInput;
    *out = std::clamp(t, 0.0, s.length);
    return StatusOk;
  }
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(curve))) {
    const RoundShape s = round_shape(circle);
    double off = 0.0;
    const double angle = plane_angle(s, point, &off);
    const double tol = tolerance_for(s.radius);
    if (off > tol) return StatusInvalidInput;
    if (!arc_of(curve)) {
      *out = angle;
      return StatusOk;
    }
    // A point slightly before the start comes out near the far end of the turn, and one slightly
    // past the end just above s.end. Each is drawn to the end it belongs to when the gap, as a
    // length along the circle, is within the tolerance. What still lies past s.end is off the arc.
    double t = arc_parameter_of(s, angle);
    // Just before the start angle (within the tolerance) counts as the start.
    if (t > s.end && (s.start + kTwoPi - t) * s.radius <= tol) t = s.start;
    if (t > s.end && (t - s.end) * s.radius <= tol) t = s.end;
    if (t > s.end) return StatusInvalidInput;
    *out = t;
    return StatusOk;
  }
  if (PolylineImpl* polyline = polyline_of(curve)) {
    Path path;
    const Status status = read_path(polyline, &path);
    if (status != StatusOk) return status;
    const double t = path_parameter(path, to_plane(path, point));
    if (t < 0.0) return StatusInvalidInput;
    *out = t;
    return StatusOk;
  }
  if (UnboundedLineCommon* line = unbounded_of(curve))
    return unbounded_parameter(line, point, out) ? StatusOk : StatusInvalidInput;
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    const EllipseCurve e(ellipse);
    const double tol = e.tolerance();
    double t = e.parameterOf(point);
    if (e.at(t).distanceTo(point) > tol) return StatusInvalidInput;
    // Just before the start (within the tolerance) counts as the start.
    if (t > e.end && e.at(e.start).distanceTo(point) <= tol) t = e.start;
    if (t > e.end && e.at(e.end).distanceTo(point) <= tol) t = e.end;
    if (t > e.end) return StatusInvalidInput;
    *out = t;
    return StatusOk;
  }
  return StatusNotImplemented;
}

Status curve_closest_point(const EntityFacade* curve, const Point3d& point, const Vector3d& direction, Point3d* out,
                           int extend) {
  const bool along = !direction.isZeroLength();
  if (LineImpl* line = line_of(curve))
    return along ? line->closestPointAlong(point, direction, out, extend) : line->closestPointTo(point, out, extend);
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(curve)))
    return along ? circle->closestPointAlong(point, direction, out, extend)
                 : circle->closestPointTo(point, out, extend);
  if (PolylineImpl* polyline = polyline_of(curve)) return polyline->closestPointTo(point, out, 0);
  if (UnboundedLineCommon* line = unbounded_of(curve))
    return along ? line->closestPointAlong(point, direction, out, extend) : line->closestPointTo(point, out, extend);
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    // Seen along the direction: the point carried along it onto the ellipse's plane first.
    const EllipseCurve e(ellipse);
    Point3d from = point;
    // A direction almost parallel to the plane would not reach it, and dividing by so small a dot
    // product would throw the point far away. The point is then used as it is, and nearest() drops
    // its height along the normal.
    if (along && std::fabs(direction.dot(e.n)) > 1e-12 * direction.length())
      from = point + direction.times(-(point - e.c).dot(e.n) / direction.dot(e.n));
    *out = e.at(e.nearest(from));
    return StatusOk;
  }
  return StatusNotImplemented;
}

Status curve_length(const EntityFacade* curve, double* out) {
  if (LineImpl* line = line_of(curve)) return line->endParameter(out);
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(curve))) {
    const RoundShape s = round_shape(circle);
    *out = (s.end - s.start) * s.radius;
    return StatusOk;
  }
  if (PolylineImpl* polyline = polyline_of(curve)) {
    Path path;
    const Status status = read_path(polyline, &path);
    if (status == StatusOk) *out = path_length(path);
    return status;
  }
  if (unbounded_of(curve)) return StatusNotApplicable;  // no end
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    const EllipseCurve e(ellipse);
    *out = e.length(e.start, e.end);
    return StatusOk;
  }
  return StatusNotImplemented;
}

// ---- Split ----------------------------------------------------------------------------------

Status curve_split_at_parameters(const EntityFacade* curve, const std::vector<double>& parameters,
                                 EntityPieces* out) {
  // For the classes below, pieces go to out one by one in order along the curve. If one fails, the
  // function returns at once and the earlier ones stay in out, still owned by it, so a caller must
  // look at the status before using them.
  if (UnboundedLineCommon* line = unbounded_of(curve)) return split_unbounded(line, parameters, out);
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    const EllipseCurve e(ellipse);
    const double tol = 1e-9;
    if (e.closed()) {
      std::vector<double> cuts;
      for (double t : periodic_cuts(parameters, kTwoPi, tol)) cuts.push_back(t);
      // One cut leaves a closed curve in a single piece, so two are needed. The last piece runs
      // over the seam: cuts at 1 and 4 give 1 to 4 and then 4 to 1 + 2pi, which keeps the end
      // above the start.
      if (cuts.size() < 2) return StatusInvalidInput;
      for (size_t i = 0; i < cuts.size(); ++i) {
        const Status status = ellipse_piece(curve, cuts[i], i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + kTwoPi, out);
        if (status != StatusOk) return status;
      }
      return StatusOk;
    }
    std::vector<double> moved;
    // Parameters are moved by whole turns into the turn that begins at the ellipse's start. On a
    // part from 6 to 7, a cut given as 0.1 becomes 6.38 and is found.
    for (double t : parameters) moved.push_back(std::isfinite(t) ? e.start + normalize_angle(t - e.start) : t);
    const std::vector<double> cuts = inner_cuts(moved, e.start, e.end, tol);
    if (cuts.empty()) return StatusInvalidInput;
    double from = e.start;
    for (size_t i = 0; i <= cuts.size(); ++i) {
      const double to = i < cuts.size() ? cuts[i] : e.end;
      const Status status = ellipse_piece(curve, from, to, out);
      if (status != StatusOk) return status;
      from = to;
    }
    return StatusOk;
  }
  if (LineImpl* line = line_of(curve)) {
    const LineShape s = line_shape(line);
    const std::vector<double> cuts = inner_cuts(parameters, 0.0, s.length, tolerance_for(s.length));
    if (cuts.empty()) return StatusInvalidInput;
    double from = 0.0;
    // There is one piece more than there are cuts, and the last round uses the curve's end in
    // place of a cut: cuts at 3 and 7 on a line of length 10 give 0 to 3, 3 to 7 and 7 to 10.
    for (size_t i = 0; i <= cuts.size(); ++i) {
      const double to = i < cuts.size() ? cuts[i] : s.length;
      if (!line_piece(curve, s.start + s.unit.times(from), s.start + s.unit.times(to), out)) return StatusOutOfMemory;
      from = to;
    }
    return StatusOk;
  }
  if (ArcImpl* arc = arc_of(curve)) {
    const RoundShape s = round_shape(arc);
    std::vector<double> moved;
    for (double t : parameters) moved.push_back(std::isfinite(t) ? arc_parameter_of(s, normalize_angle(t)) : t);
    const std::vector<double> cuts = inner_cuts(moved, s.start, s.end, tolerance_for(s.radius) / s.radius);
    if (cuts.empty()) return StatusInvalidInput;
    double from = s.start;
    for (size_t i = 0; i <= cuts.size(); ++i) {
      const double to = i < cuts.size() ? cuts[i] : s.end;
      const Status status = arc_piece(curve, from, to, 0.0, out);
      if (status != StatusOk) return status;
      from = to;
    }
    return StatusOk;
  }
  if (CircleImpl* circle = circle_of(curve)) {
    const RoundShape s = round_shape(circle);
    const std::vector<double> cuts = periodic_cuts(parameters, kTwoPi, tolerance_for(s.radius) / s.radius);
    if (cuts.size() < 2) return StatusInvalidInput;
    for (size_t i = 0; i < cuts.size(); ++i) {
      // The last arc ends at the first cut: cuts at 90 and 180 degrees give the arcs 90 to 180 and
      // 180 to 90. The pieces are of another class than the circle, so they are made new and not
      // copied.
      const Status status = new_arc_piece(curve, s.centre, s.normal, s.radius, cuts[i], cuts[(i + 1) % cuts.size()],
                                          circle->thickness(), out);
      if (status != StatusOk) return status;
    }
    return StatusOk;
  }
  if (PolylineImpl* polyline = polyline_of(curve)) {
    Path path;
    const Status status = read_path(polyline, &path);
    if (status != StatusOk) return status;
    const int n = path.segments();
    if (n == 0) return StatusInvalidInput;
    const double tol = 1e-9;
    if (path.closed) {
      const std::vector<double> cuts = periodic_cuts(parameters, n, tol);
      if (cuts.size() < 2) return StatusInvalidInput;
      for (size_t i = 0; i < cuts.size(); ++i) {
        // The end is raised by n to stay above the start; path_piece brings the index back round
        // with its remainder.
        const double to = i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + n;
        const Status made = path_piece(curve, path, cuts[i], to, out);
        if (made != StatusOk) return made;
      }
      return StatusOk;
    }
    const std::vector<double> cuts = inner_cuts(parameters, 0.0, n, tol);
    if (cuts.empty()) return StatusInvalidInput;
    double from = 0.0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
      const double to = i < cuts.size() ? cuts[i] : n;
      const Status made = path_piece(curve, path, from, to, out);
      if (made != StatusOk) return made;
      from = to;
    }
    return StatusOk;
  }
  return StatusNotImplemented;
}

// ---- Offset ---------------------------------------------------------------------------------

Status curve_offset(const EntityFacade* curve, double distance, EntityPieces* out) {
  if (!is_editable_curve(curve)) return StatusNotImplemented;
  if (!std::isfinite(distance) || distance == 0.0) return StatusInvalidInput;
  if (ellipse_of(curve)) return StatusNotImplemented;  // the offset of an ellipse is no ellipse
  if (UnboundedLineCommon* unbounded = unbounded_of(curve)) {
    // Its own offset moves to the left of the direction in the coordinate system's plane.
    ValueArray<void*> pieces;
    const Status status = unbounded->offsetCurves(-distance, &pieces);
    for (int i = 0; i < pieces.length(); ++i) {
      auto* piece = static_cast<EntityFacade*>(pieces[i]);
      if (status == StatusOk) out->add(piece);
      else delete_runtime_object(piece);
    }
    return status;
  }
  if (LineImpl* line = line_of(curve)) {
    const LineShape s = line_shape(line);
    if (s.length <= tolerance_for(0.0)) return StatusInvalidInput;
    Vector3d normal;
    line->normal(&normal);
    if (normal.isZeroLength()) normal = Vector3d(0, 0, 1);
    // For a line along +x with the normal +z this is -y, so a distance of 2 moves the line to y =
    // -2, the same side that offset_segment takes.
    const Vector3d right = s.unit.cross(normal.normal());
    if (right.isZeroLength()) return StatusInvalidInput;  // a line along its own normal has no side
    const Vector3d shift = right.normal().times(distance);
    return line_piece(curve, s.start + shift, s.end + shift, out) ? StatusOk : StatusOutOfMemory;
  }
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(curve))) {
    const RoundShape s = round_shape(circle);
    // A positive distance lies outside, to the right of the counter-clockwise curve: radius 5 and
    // distance 2 give 7. A distance of -5 would leave no circle and is refused.
    const double radius = s.radius + distance;
    if (!(radius > tolerance_for(s.radius))) return StatusInvalidInput;
    if (arc_of(curve)) return arc_piece(curve, s.start, s.end, radius, out);
    EntityFacade* piece = copy_of(curve);
    CircleImpl* copy = dynamic_cast<CircleImpl*>(impl_of(piece));
    if (!copy) {
      delete_runtime_object(piece);
      return StatusOutOfMemory;
    }
    copy->setRadius(radius);
    out->add(piece);
    return StatusOk;
  }
  Path path;
  // Every other class that is_editable_curve accepts has returned by now, so polyline_of does not
  // give null here.
  const Status status = read_path(polyline_of(curve), &path);
  if (status != StatusOk) return status;
  return offset_path(curve, path, distance, out);
}

// ---- Extend ---------------------------------------------------------------------------------

int curve_extension_distance(const EntityFacade* curve, int at_start, const Point3d& point, double* out) {
  if (LineImpl* line = line_of(curve)) {
    const LineShape s = line_shape(line);
    if (s.length <= 0.0) return 0;
    const double tol = tolerance_for(s.length);
    const double t = (point - s.start).dot(s.unit);
    if ((s.start + s.unit.times(t)).distanceTo(point) > tol) return 0;
    // t is negative before the start and above the length past the end. On a line of length 10, t
    // = -4 gives 4 for the start and t = 13 gives 3 for the end, while a point between the ends
    // gives no positive value and is refused.
    const double past = at_start ? -t : t - s.length;
    if (past <= tol) return 0;
    *out = past;
    return 1;
  }
  if (ArcImpl* arc = arc_of(curve)) {
    const RoundShape s = round_shape(arc);
    double off = 0.0;
    const double angle = plane_angle(s, point, &off);
    const double tol = tolerance_for(s.radius);
    if (off > tol) return 0;
    // On an arc from 0 to 90 degrees with radius 10, a point at 120 is 30 degrees past the end, a
    // length of 5.24. A point at 45, on the arc itself, would be 315 past the end; with the sweep
    // of 90 that is more than a full turn, so it is refused.
    const double past = at_start ? angle_from(angle, normalize_angle(s.start)) : angle_from(normalize_angle(s.end), angle);
    if (past * s.radius <= tol || (s.end - s.start) + past >= kTwoPi - 1e-9) return 0;
    *out = past * s.radius;
    return 1;
  }
  if (PolylineImpl* polyline = polyline_of(curve)) {
    Path path;
    if (read_path(polyline, &path) != StatusOk || path.closed || path.segments() == 0) return 0;
    return beyond_segment_end(end_segment(path, at_start), to_plane(path, point), tolerance_for(path_length(path)),
                              out);
  }
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    // Round its carrier: backwards from the start, forwards from the end.
    const EllipseCurve e(ellipse);
    if (e.closed()) return 0;
    const double tol = e.tolerance();
    const double t = e.parameterOf(point);
    if (e.at(t).distanceTo(point) > tol) return 0;
    // Both ends measure forwards in the parameter, from the point to the start or from the end to
    // the point, so past is not negative. It is an angle; its true length comes from the integral
    // below.
    const double past = at_start ? normalize_angle(e.start - t) : normalize_angle(t - e.end);
    if (past * e.a <= tol || (e.end - e.start) + past >= kTwoPi - 1e-9) return 0;
    *out = at_start ? e.length(e.start - past, e.start) : e.length(e.end, e.end + past);
    return 1;
  }
  if (UnboundedLineCommon* ray = unbounded_of(curve)) {
    // Only a ray's start can move, backwards along its line.
    if (ray->bothWays() || !at_start) return 0;
    const Point3d base = ray->basePoint();
    const Vector3d unit = ray->direction();
    const double t = (point - base).dot(unit);
    const double tol = tolerance_for(std::max(std::fabs(t), base.distanceTo(Point3d(0, 0, 0))));
    if ((base + unit.times(t)).distanceTo(point) > tol || -t <= tol) return 0;
    *out = -t;
    return 1;
  }
  return 0;
}

Status curve_extend_to(EntityFacade* curve, int at_start, const Point3d& point) {
  double past = 0.0;
  // This settles more than the distance: full circles, closed paths, construction lines and points
  // that are off the curve's carrier or not beyond the chosen end are refused here. The branches
  // below rely on it and write without testing again.
  if (!curve_extension_distance(curve, at_start, point, &past)) return StatusInvalidInput;
  if (UnboundedLineCommon* ray = unbounded_of(curve)) return ray->extendToPoint(1, point);
  if (EllipseImpl* ellipse = ellipse_of(curve)) {
    const EllipseCurve e(ellipse);
    const double t = e.parameterOf(point);
    return at_start ? ellipse->setParameters(t, e.end) : ellipse->setParameters(e.start, t);
  }
  if (LineImpl* line = line_of(curve)) return at_start ? line->setStartPoint(point) : line->setEndPoint(point);
  if (ArcImpl* arc = arc_of(curve)) {
    const RoundShape s = round_shape(arc);
    const double angle = plane_angle(s, point, nullptr);
    return at_start ? arc->setStartAngle(angle) : arc->setEndAngle(angle);
  }
  PolylineImpl* polyline = polyline_of(curve);
  Path path;
  const Status status = read_path(polyline, &path);
  if (status != StatusOk) return status;
  return extend_path(polyline, path, at_start, to_plane(path, point));
}

// ---- Polyline paths -------------------------------------------------------------------------

Status take_polyline_path(EntityFacade* target, const EntityFacade* source) {
  PolylineImpl* to = polyline_of(target);
  PolylineImpl* from = polyline_of(source);
  if (!to || !from) return StatusWrongClass;
  Path path;
  // The source is read in full before the target is touched, so a failed read leaves the target as
  // it was.
  const Status read = read_path(from, &path);
  if (read != StatusOk) return read;
  std::vector<DbObjectFacade*> opened;
  // The vertices are gathered before the first is erased, so erasing does not disturb the walk.
  // Those opened here are closed before new ones are appended.
  for (DbObjectFacade* vertex : open_vertices_for_write(to, &opened)) {
    const Status erased = vertex->erase(1);
    if (erased != StatusOk) TR_REPORT_STATUS("vertex->erase(1)", erased);
  }
  for (DbObjectFacade* object : opened) {
    const Status closed = object->close();
    if (closed != StatusOk) TR_REPORT_STATUS("vertex->close()", closed);
  }
  for (size_t i = 0; i < path.at.size(); ++i) {
    PolylineVertexFacade* vertex =
        new_polyline_vertex(Point3d(path.at[i].x, path.at[i].y, 0.0), path.bulge[i], 0.0, 0.0, 0.0);
    if (!vertex) return StatusOutOfMemory;
    const Status appended = to->appendVertex(vertex);
    // A vertex that was refused still belongs to this function and is deleted here; one that was
    // accepted belongs to the polyline.
    if (appended != StatusOk) {
      delete_runtime_object(vertex);
      return appended;
    }
    if (to->idEntry()) {
      const Status closed = vertex->close();
      if (closed != StatusOk) TR_REPORT_STATUS("vertex->close()", closed);
    }
  }
  // Positions, bulges and closedness are carried over, while the target's normal, elevation and
  // thickness are not written.
  to->setClosed(path.closed);
  return StatusOk;
}

// ---- Grip and stretch points -----------------------------------------------------------------

namespace {

Status move_whole(EntityFacade* entity, const Vector3d& offset) {
  Matrix3d move;
  move.setToTranslation(offset);
  return entity->transformBy(move);
}

bool has_index(const std::vector<int>& indices, int index) {
  return std::find(indices.begin(), indices.end(), index) != indices.end();
}

// Any other class answers its own grip and stretch points (a class that has none answers
// StatusNotImplemented, which is no fault: it has no points).
Status own_points(const EntityFacade* entity, bool stretch, std::vector<Point3d>* out) {
  ValueArray<Point3d> points;
  ValueArray<int> modes, ids;
  const Status status = stretch ? entity->stretchPoints(&points) : entity->gripPoints(&points, &modes, &ids);
  if (status == StatusNotImplemented) return StatusOk;
  if (status != StatusOk) return status;
  for (int i = 0; i < points.length(); ++i) out->push_back(points[i]);
  return StatusOk;
}

Status move_own_points(EntityFacade* entity, bool stretch, const std::vector<int>& indices, const Vector3d& offset) {
  ValueArray<int> chosen;
  for (int i : indices) chosen.append(i);
  return stretch ? entity->moveStretchPoints(&chosen, offset) : entity->moveGripPoints(&chosen, offset);
}

// An empty list passes. For the classes handled here the check comes before the first write, so
// one bad index leaves the entity unchanged.
bool indices_below(const std::vector<int>& indices, int count) {
  for (int i : indices)
    if (i < 0 || i >= count) return false;
  return true;
}

// Moves the polyline's vertices of the indices by the offset taken into its plane.
Status move_vertices(PolylineImpl* polyline, const std::vector<int>& indices, const Vector3d& offset) {
  Path path;
  const Status read = read_path(polyline, &path);
  if (read != StatusOk) return read;
  if (!indices_below(indices, static_cast<int>(path.at.size()))) return StatusOutOfRange151;
  // The conversion works on points, so the offset is taken as the difference between two converted
  // points, the moved origin and the origin itself. Any shift in the conversion cancels out.
  Point3d moved = g_origin + offset;
  Point3d origin = g_origin;
  world_to_plane_point(path.normal, &moved);
  world_to_plane_point(path.normal, &origin);
  std::vector<DbObjectFacade*> opened;
  std::vector<DbObjectFacade*> vertices = open_vertices_for_write(polyline, &opened);
  Status status = vertices.size() == path.at.size() ? StatusOk : StatusInvalidInput;
  for (size_t i = 0; status == StatusOk && i < vertices.size(); ++i) {
    if (!has_index(indices, static_cast<int>(i))) continue;
    auto* v = dynamic_cast<PolylineVertexImpl*>(persistent_impl_of(vertices[i]));
    if (!v) {
      status = StatusWrongClass;
      break;
    }
    Point3d p;
    v->position(&p);
    // The part of the offset along the normal is dropped and the vertex keeps its z, because the
    // height belongs to the polyline as a whole.
    v->setPosition(Point3d(p.x + moved.x - origin.x, p.y + moved.y - origin.y, p.z));
  }
  for (DbObjectFacade* object : opened) report_if_failed("vertex->close()", object->close());
  return status;
}

}  // namespace

Status entity_grip_points(const EntityFacade* entity, std::vector<Point3d>* out) {
  if (LineImpl* line = line_of(entity)) {
    const LineShape s = line_shape(line);
    out->push_back(s.start);
    out->push_back(s.start + (s.end - s.start).times(0.5));
    out->push_back(s.end);
    return StatusOk;
  }
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(entity))) {
    const RoundShape s = round_shape(circle);
    Point3d p;
    // An arc has 0 start, 1 middle, 2 end and 3 centre; a circle has 0 centre and then 1 to 4, a
    // quarter turn apart. The mean of start and end lies on the arc because the end is the start
    // plus the sweep.
    if (arc_of(entity)) {
      for (double t : {s.start, (s.start + s.end) / 2.0, s.end}) out->push_back(*point_on_circle(&p, s.centre, s.normal, s.radius, t));
      out->push_back(s.centre);
      return StatusOk;
    }
    out->push_back(s.centre);
    for (int k = 0; k < 4; ++k) out->push_back(*point_on_circle(&p, s.centre, s.normal, s.radius, k * kHalfPi));
    return StatusOk;
  }
  if (PolylineImpl* polyline = polyline_of(entity)) {
    Path path;
    const Status status = read_path(polyline, &path);
    if (status != StatusOk) return status;
    for (const Point3d& p : path.at) out->push_back(to_world(path, p));
    return StatusOk;
  }
  return own_points(entity, false, out);
}

Status move_entity_grip_points(EntityFacade* entity, const std::vector<int>& indices, const Vector3d& offset) {
  if (indices.empty()) return StatusOk;
  if (LineImpl* line = line_of(entity)) {
    if (!indices_below(indices, 3)) return StatusOutOfRange151;
    // The middle, or both ends together, move the whole line. After this test the list names a
    // single end, perhaps repeatedly, so if it is not the start it is the end.
    if (has_index(indices, 1) || (has_index(indices, 0) && has_index(indices, 2))) return move_whole(entity, offset);
    const LineShape s = line_shape(line);
    return has_index(indices, 0) ? line->setStartPoint(s.start + offset) : line->setEndPoint(s.end + offset);
  }
  if (ArcImpl* arc = arc_of(entity)) {
    if (!indices_below(indices, 4)) return StatusOutOfRange151;
    if (has_index(indices, 1) || has_index(indices, 3) || (has_index(indices, 0) && has_index(indices, 2)))
      return move_whole(entity, offset);
    const RoundShape s = round_shape(arc);
    const int at_start = has_index(indices, 0) ? 1 : 0;
    // Only the angle of the dragged end is used: it slides along the circle, and centre and radius
    // stay even when the new position lies off the circle.
    Point3d end;
    point_on_circle(&end, s.centre, s.normal, s.radius, at_start ? s.start : s.end);
    const double angle = plane_angle(s, end + offset, nullptr);
    return at_start ? arc->setStartAngle(angle) : arc->setEndAngle(angle);
  }
  if (CircleImpl* circle = circle_of(entity)) {
    if (!indices_below(indices, 5)) return StatusOutOfRange151;
    if (has_index(indices, 0)) return move_whole(entity, offset);
    const RoundShape s = round_shape(circle);
    Point3d quadrant;
    // Indices 1 to 4 stand for 0, 90, 180 and 270 degrees, and the first one in the list decides.
    // The new radius is the moved point's distance from the centre in the plane: with radius 5,
    // index 1 moved 2 outwards gives 7.
    point_on_circle(&quadrant, s.centre, s.normal, s.radius, (indices[0] - 1) * kHalfPi);
    Point3d moved = quadrant + offset;
    Point3d centre = s.centre;
    world_to_plane_point(s.normal, &moved);
    world_to_plane_point(s.normal, &centre);
    const double radius = std::hypot(moved.x - centre.x, moved.y - centre.y);
    if (!(radius > tolerance_for(s.radius))) return StatusInvalidInput;
    return circle->setRadius(radius);
  }
  if (PolylineImpl* polyline = polyline_of(entity)) return move_vertices(polyline, indices, offset);
  return move_own_points(entity, false, indices, offset);
}

Status entity_stretch_points(const EntityFacade* entity, std::vector<Point3d>* out) {
  if (LineImpl* line = line_of(entity)) {
    const LineShape s = line_shape(line);
    out->push_back(s.start);
    out->push_back(s.end);
    return StatusOk;
  }
  // The cast lets arcs through as well, so a circle and an arc both have their centre as the one
  // stretch point, and moving it moves the whole entity.
  if (CircleImpl* circle = dynamic_cast<CircleImpl*>(impl_of(entity))) {
    out->push_back(round_shape(circle).centre);
    return StatusOk;
  }
  return polyline_of(entity) ? entity_grip_points(entity, out) : own_points(entity, true, out);
}

Status move_entity_stretch_points(EntityFacade* entity, const std::vector<int>& indices, const Vector3d& offset) {
  if (indices.empty()) return StatusOk;
  if (line_of(entity)) {
    if (!indices_below(indices, 2)) return StatusOutOfRange151;
    std::vector<int> grips;
    // The stretch points leave out the middle, so stretch point 1 is grip 2. With both ends
    // chosen, 0 and 1 become 0 and 2, which moves the whole line.
    for (int i : indices) grips.push_back(i == 0 ? 0 : 2);
    return move_entity_grip_points(entity, grips, offset);
  }
  if (dynamic_cast<CircleImpl*>(impl_of(entity))) {
    return indices_below(indices, 1) ? move_whole(entity, offset) : StatusOutOfRange151;
  }
  if (polyline_of(entity)) return move_entity_grip_points(entity, indices, offset);
  return move_own_points(entity, true, indices, offset);
}

// ---- Explode --------------------------------------------------------------------------------

Status explode_entity_by_class(const EntityFacade* entity, EntityPieces* out) {
  PolylineImpl* polyline = polyline_of(entity);
  if (polyline) return explode_entity(entity, out);
  ValueArray<void*> list;
  // The entity must not be null, as its own explode is called directly. Polylines have already
  // gone to explode_entity, which builds the pieces from the path.
  const Status status = entity->explode(&list);
  for (int i = 0; i < list.length(); ++i) {
    auto* object = static_cast<RuntimeObject*>(list[i]);
    auto* piece = dynamic_cast<EntityFacade*>(object);
    // After a failure, or for an object that is no entity, the object is deleted, so nothing in
    // the list is left without an owner.
    if (status == StatusOk && piece) out->add(piece);
    else delete_runtime_object(object);
  }
  return status;
}

Status explode_entity(const EntityFacade* entity, EntityPieces* out) {
  PolylineImpl* polyline = polyline_of(entity);
  if (!polyline) return StatusUnbounded;
  Path path;
  const Status status = read_path(polyline, &path);
  // A fitted polyline cannot be read as a path and gets the same answer as an entity that is no
  // polyline.
  if (status != StatusOk) return status == StatusNotImplemented ? StatusUnbounded : status;
  for (int i = 0; i < path.segments(); ++i) {
    const Segment s = segment_of(path, i);
    if (segment_length(s) <= tolerance_for(0.0)) continue;
    if (!s.arc()) {
      LineFacade* line = new_line(to_world(path, s.a), to_world(path, s.b));
      if (!line) return StatusOutOfMemory;
      line->setNormal(path.normal);
      if (path.thickness != 0.0) line->setThickness(path.thickness);
      take_properties(line, entity);
      out->add(line);
      continue;
    }
    // The arc runs counter-clockwise: a clockwise segment's arc starts at its end.
    const double a1 = s.a0 + s.theta;
    // A segment starting at 90 degrees with a sweep of -90 has a1 = 0, so its arc is made from 0
    // to 90. It covers the same points, but its start and end are exchanged.
    const double start = s.theta > 0.0 ? s.a0 : a1;
    const double end = s.theta > 0.0 ? a1 : s.a0;
    const Status made = new_arc_piece(entity, to_world(path, Point3d(s.cx, s.cy, path.elevation)), path.normal, s.r,
                                      start, end, path.thickness, out);
    if (made != StatusOk) return made;
  }
  return StatusOk;
}

}  // namespace tracery
