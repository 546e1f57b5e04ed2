#include "selection/snap_points.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/geometry_bridge.h"
#include "display/view_frames.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/plane_geometry.h"
#include "foundation/viewport_record.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "model/objects/persistent_object.h"
#include "selection/object_snap.h"

namespace tracery {

namespace {

constexpr double kQuadrantAngles[4] = {0.0, kHalfPi, kPi, kPi + kHalfPi};
// An arc's angular slack, and the length below which a displayed segment is a point.
constexpr double kAngleSlack = 1e-10;
constexpr double kDegenerateLength = 1e-20;
// Facing test of a circle's plane: the transformed Z axis against the normal frame's.
constexpr double kFacingTolerance = 1e-10;
// Circles and arcs are tested against the box as polygons of this many sides per turn.
constexpr int kCircleSides = 72;
// Polyline flags.
constexpr uint16_t kPolyline3d = 0x8, kPolylineMesh = 0x10, kPolylinePolyface = 0x40;
// A polyline's vertices read ahead of the walk are bounded (a damaged sequence ends somewhere).
constexpr int kVertexReadLimit = 1 << 20;

SnapSearchState* state() { return g_snap_state; }

Point3 to_display(const Point3& normal) { return snap_display_point(normal); }

// The view direction (towards the viewer) in the normal frame.
Vector3 view_direction_normal() {
  Vector3 d = {0.0, 0.0, 1.0};
  const ViewportRecord* vp = g_current_viewport;
  if (!vp) return d;
  const Vector3 row = {vp->world_to_display.m[2][0], vp->world_to_display.m[2][1], vp->world_to_display.m[2][2]};
  if (vec_length_squared(row) == 0.0) return d;
  world_to_normal_vector(row, d);
  return d;
}

// The pick moved along the view direction onto the plane z = height of the normal frame.
Point3 pick_at_height(const Point3& pick, double height) {
  const Vector3 d = view_direction_normal();
  Point3 p = pick;
  if (math_fabs(d.z) > kFacingTolerance) {
    const double s = (height - pick.z) / d.z;
    p.x += d.x * s;
    p.y += d.y * s;
  }
  p.z = height;
  return p;
}

// The entity's own frame (of its extrusion) to the normal frame.
TransformMatrix entity_to_normal_matrix() {
  TransformMatrix to_world, out;
  normal_frame_to_world_matrix(to_world, g_entity_extrusion);
  matrix_multiply(out, to_world, g_world_to_normal);
  return out;
}

Point3 world_to_normal(const Point3& p) {
  Point3 out;
  world_to_normal_point(p, out);
  return out;
}

// The thickness of the current entity as a normal-frame vector (none without a thickness).
void set_thickness_vector() {
  SnapSearchState* s = state();
  s->has_thickness = 0;
  if (g_current_entity.thickness == 0.0) return;
  Vector3 world;
  vec_scale(world, g_current_entity.thickness, g_entity_extrusion);
  world_to_normal_vector(world, s->thickness_vector);
  s->has_thickness = 1;
}

void offer(uint32_t mode, ObjectId id, int32_t sub, const Point3& p) { record_snap_candidate(mode, id, sub, kNullId, 0, p); }

// Offers p with the thickness doubling switched off.
void offer_flat(uint32_t mode, ObjectId id, int32_t sub, const Point3& p) {
  SnapSearchState* s = state();
  const int kept = s->has_thickness;
  s->has_thickness = 0;
  offer(mode, id, sub, p);
  s->has_thickness = kept;
}

// The point of segment a-b that looks nearest to the pick in the current view (clamped to the
// segment).
Point3 nearest_on_segment(const Point3& a, const Point3& b, const Point3& pick) {
  const Point3 da = to_display(a), db = to_display(b), dp = to_display(pick);
  const double ux = db.x - da.x, uy = db.y - da.y;
  const double length2 = ux * ux + uy * uy;
  double t = 0.0;
  if (length2 > kDegenerateLength) {
    t = ((dp.x - da.x) * ux + (dp.y - da.y) * uy) / length2;
  } else {
    // Seen end-on: the nearest point in space.
    Vector3 v, w;
    vec_sub(v, b, a);
    vec_sub(w, pick, a);
    const double l2 = vec_length_squared(v);
    t = l2 > 0.0 ? vec_dot(w, v) / l2 : 0.0;
  }
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  Point3 n;
  vec_combine(n, 1.0 - t, a, t, b);
  return n;
}

// The foot of the perpendicular from p onto segment a-b in space, clamped to the segment.
Point3 foot_on_segment(const Point3& a, const Point3& b, const Point3& p) {
  Vector3 v, w;
  vec_sub(v, b, a);
  vec_sub(w, p, a);
  const double l2 = vec_length_squared(v);
  double t = l2 > 0.0 ? vec_dot(w, v) / l2 : 0.0;
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  Point3 out;
  vec_combine(out, 1.0 - t, a, t, b);
  return out;
}

int display_segment_meets_box(const Point3& a, const Point3& b, const double box[4]);

// 1 when the edge a-b (normal frame) shows in the current view: some part of it lies inside the
// view's window. Coincident ends show nothing.
int segment_is_visible(const Point3& a, const Point3& b) {
  if (vec_nearly_equal(a, b)) return 0;
  const ViewportRecord* vp = g_current_viewport;
  if (!vp || !(vp->view_right > vp->view_left && vp->view_upper > vp->view_lower)) return 1;
  const double box[4] = {vp->view_left, vp->view_right, vp->view_lower, vp->view_upper};
  return display_segment_meets_box(to_display(a), to_display(b), box);
}

// One straight edge a-b (normal frame) with its sub-indices; mid_sub is the midpoint's.
void snap_segment(ObjectId id, int32_t start_sub, int32_t end_sub, int32_t mid_sub, const Point3& a, const Point3& b) {
  SnapSearchState* s = state();
  const uint32_t mode = s->mode;
  const uint32_t request = g_object_snap_record.request_word;
  SnapCurve& c = s->current_curve;
  c = SnapCurve{};
  c.kind = kSnapCurveSegment;
  c.a = a;
  c.b = b;
  if (s->has_thickness) {
    const double t = vec_length(s->thickness_vector);
    c.thickness = g_current_entity.thickness < 0.0 ? -t : t;
    if (t > 0.0) vec_scale(c.normal, (g_current_entity.thickness < 0.0 ? -1.0 : 1.0) / t, s->thickness_vector);
  }
  if (mode & kOsnapIntersectionBits) append_snap_curve(id);
  Point3 n = a;
  if (mode & (kOsnapPerpendicular | kOsnapTangent | kOsnapNearest)) n = nearest_on_segment(a, b, s->pick);
  if (mode & kOsnapNearest) {
    offer(kOsnapNearest, id, 0, n);
    if (s->has_thickness) {
      Point3 ta, tb;
      vec_add(ta, a, s->thickness_vector);
      vec_add(tb, b, s->thickness_vector);
      offer_flat(kOsnapNearest, id, 0, nearest_on_segment(a, ta, s->pick));
      offer_flat(kOsnapNearest, id, 0, nearest_on_segment(b, tb, s->pick));
    }
  }
  if (mode & kOsnapEnd) {
    offer(kOsnapEnd, id, start_sub, a);
    offer(kOsnapEnd, id, end_sub, b);
  }
  if (mode & kOsnapMid) {
    Point3 m;
    vec_combine(m, kSnapHalf, a, kSnapHalf, b);
    offer(kOsnapMid, id, mid_sub, m);
    if (s->has_thickness) {
      Point3 ma, mb;
      vec_combine(ma, 1.0, a, kSnapHalf, s->thickness_vector);
      vec_combine(mb, 1.0, b, kSnapHalf, s->thickness_vector);
      offer_flat(kOsnapMid, id, mid_sub == 3 ? 7 : 0, ma);
      offer_flat(kOsnapMid, id, mid_sub == 3 ? 8 : 0, mb);
    }
  }
  if (mode & (kOsnapPerpendicular | kOsnapTangent)) s->entity_distance = snap_distance(to_display(n), s->pick_display);
  if (mode & kOsnapPerpendicular) {
    if ((request & kOsnapRequestDeferPerpendicular) && !(mode & kOsnapResolveNow))
      record_deferred_snap(id, kOsnapPerpendicular);
    else offer(kOsnapPerpendicular, id, 0, foot_on_segment(a, b, s->last));
  }
  if ((mode & kOsnapTangent) && !(mode & kOsnapResolveNow) && (request & kOsnapRequestLineTangent))
    record_deferred_snap(id, kOsnapTangent);
}

// The point of the current curve (centre, radius in the normal frame) at an angle.
Point3 circle_point(const SnapCurve& c, double angle) {
  return {c.centre.x + c.radius * math_cos(angle), c.centre.y + c.radius * math_sin(angle), c.centre.z};
}

// Fills the current curve of a circle or arc; 0 when its plane does not face the construction
// plane (then nothing but the centre can be snapped).
int prepare_circle_shape(int arc) {
  SnapSearchState* s = state();
  const TransformMatrix m = entity_to_normal_matrix();
  Vector3 z, x;
  transform_point(z, {0.0, 0.0, 1.0}, m, 0);
  transform_point(x, {1.0, 0.0, 0.0}, m, 0);
  SnapCurve& c = s->current_curve;
  c = SnapCurve{};
  c.kind = arc ? kSnapCurveArc : kSnapCurveCircle;
  transform_point(c.centre, {g_entity_centre.x, g_entity_centre.y, g_entity_elevation}, m, 1);
  c.radius = g_entity_radius;
  c.normal = {0.0, 0.0, 1.0};
  c.thickness = g_current_entity.thickness;
  if (math_fabs(math_fabs(z.z) - 1.0) > kFacingTolerance) {
    // Not facing: the curve keeps its own plane for intersections.
    Vector3 y;
    transform_point(y, {0.0, 1.0, 0.0}, m, 0);
    vec_normalize(c.axis_x, x);
    vec_normalize(c.axis_y, y);
    vec_normalize(c.normal, z);
    c.tilted = 1;
    c.start_angle = arc ? g_entity_start_angle : 0.0;
    c.end_angle = arc ? g_entity_end_angle : kTwoPi;
    return 0;
  }
  const double rotation = math_atan2(x.y, x.x);
  double start = arc ? g_entity_start_angle : 0.0, end = arc ? g_entity_end_angle : kTwoPi;
  if (z.z > 0.0) {
    start += rotation;
    end += rotation;
  } else {
    // Drawn with the opposite normal: the same curve, swept the other way round.
    const double s0 = rotation - end, e0 = rotation - start;
    start = s0;
    end = e0;
    c.thickness = -c.thickness;
  }
  c.start_angle = arc ? normalize_angle(start) : 0.0;
  c.end_angle = arc ? normalize_angle(end) : kTwoPi;
  return 1;
}

void snap_quadrants(ObjectId id, const SnapCurve& c, int arc) {
  for (double table : kQuadrantAngles) {
    const double angle = normalize_angle(table + g_user_frame_angle);
    if (arc && !angle_on_arc(angle, c.start_angle, c.end_angle)) continue;
    offer(kOsnapQuadrant, id, 0, circle_point(c, angle));
  }
}

// Nearest, perpendicular and tangent points of a circle or arc.
void snap_circle_rules(ObjectId id, int arc) {
  SnapSearchState* s = state();
  const uint32_t mode = s->mode;
  const uint32_t request = g_object_snap_record.request_word;
  const SnapCurve& c = s->current_curve;
  const Point3 lifted = pick_at_height(s->pick, c.centre.z);
  double a = math_atan2(lifted.y - c.centre.y, lifted.x - c.centre.x);
  Point3 n = circle_point(c, a);
  s->entity_distance = 0.0;
  if (arc && !angle_on_arc(normalize_angle(a), c.start_angle, c.end_angle)) {
    // Off the arc: its nearer end stands for the nearest point.
    const Point3 e1 = circle_point(c, c.start_angle), e2 = circle_point(c, c.end_angle);
    const double d1 = snap_distance_xy(e1.x, e1.y, n.x, n.y), d2 = snap_distance_xy(e2.x, e2.y, n.x, n.y);
    const Point3 end = d2 < d1 ? e2 : e1;
    s->entity_distance = d2 < d1 ? d2 : d1;
    n = end;
  }
  if (mode & kOsnapNearest) offer(kOsnapNearest, id, 0, n);
  if (mode & kOsnapPerpendicular) {
    if ((request & kOsnapRequestDeferPerpendicular) && !(mode & kOsnapResolveNow)) {
      if (!(request & kOsnapRequestNoCirclePerpendicular)) record_deferred_snap(id, kOsnapPerpendicular);
    } else {
      const double b = math_atan2(s->last.y - c.centre.y, s->last.x - c.centre.x);
      for (double angle : {b, b + kPi}) {
        if (arc && !angle_on_arc(normalize_angle(angle), c.start_angle, c.end_angle)) continue;
        offer(kOsnapPerpendicular, id, 0, circle_point(c, angle));
      }
    }
  }
  if (mode & kOsnapTangent) {
    if ((request & kOsnapRequestDeferTangent) && !(mode & kOsnapResolveNow)) {
      record_deferred_snap(id, kOsnapTangent);
    } else {
      Point3 t[2];
      if (tangent_points_from(c.centre, c.radius, s->last, t)) {
        // An arc offers the second first.
        for (int k : {1, 0}) {
          const double angle = normalize_angle(math_atan2(t[k].y - c.centre.y, t[k].x - c.centre.x));
          if (arc && !angle_on_arc(angle, c.start_angle, c.end_angle)) continue;
          offer(kOsnapTangent, id, 0, t[k]);
        }
      }
    }
  }
}

// The sub-indices of a circle's or arc's points: its two ends, its midpoint and its centre.
struct CurveSubs {
  int32_t start, end, mid, centre;
};
constexpr CurveSubs kCircleSubs = {0, 0, 0, 1};
constexpr CurveSubs kArcSubs = {1, 2, 3, 4};
// An arc segment of a polyline.
constexpr CurveSubs kBulgeArcSubs = {1, 1, 4, 5};

void snap_circle_or_arc(ObjectId id, int arc, const CurveSubs& subs) {
  SnapSearchState* s = state();
  const uint32_t mode = s->mode;
  const uint32_t own = arc ? 0x17u : 0x14u;
  if (!snap_mode_applies(mode, own, 0xBA0)) return;
  set_thickness_vector();
  const int usable = prepare_circle_shape(arc);
  const SnapCurve c = s->current_curve;
  const TransformMatrix m = entity_to_normal_matrix();
  if (arc && usable) {
    if (mode & kOsnapEnd) {
      offer(kOsnapEnd, id, subs.start, circle_point(c, c.start_angle));
      offer(kOsnapEnd, id, subs.end, circle_point(c, c.end_angle));
    }
    if (mode & kOsnapMid) {
      const double sweep = normalize_angle(c.end_angle - c.start_angle);
      offer(kOsnapMid, id, subs.mid, circle_point(c, normalize_angle(c.start_angle + kSnapHalf * sweep)));
    }
  } else if (arc && (mode & (kOsnapEnd | kOsnapMid))) {
    // Not facing the plane: the ends and the midpoint are still points of the arc in space.
    const double sweep = normalize_angle(g_entity_end_angle - g_entity_start_angle);
    const double mid = g_entity_start_angle + kSnapHalf * sweep;
    const double r = g_entity_radius;
    auto at = [&](double angle) {
      Point3 p;
      transform_point(p, {g_entity_centre.x + r * math_cos(angle), g_entity_centre.y + r * math_sin(angle), g_entity_elevation}, m, 1);
      return p;
    };
    if (mode & kOsnapEnd) {
      offer(kOsnapEnd, id, subs.start, at(g_entity_start_angle));
      offer(kOsnapEnd, id, subs.end, at(g_entity_end_angle));
    }
    if (mode & kOsnapMid) offer(kOsnapMid, id, subs.mid, at(mid));
  }
  if (mode & kOsnapCentre) offer(kOsnapCentre, id, subs.centre, c.centre);
  if (!usable) {
    if (mode & 0x390) warn_edge_on_circle();
    // Its curve still meets others.
    if (mode & kOsnapIntersectionBits) append_snap_curve(id);
    return;
  }
  if (mode & kOsnapIntersectionBits) append_snap_curve(id);
  if (mode & kOsnapQuadrant) snap_quadrants(id, c, arc);
  if (mode & (kOsnapPerpendicular | kOsnapTangent | kOsnapNearest)) snap_circle_rules(id, arc);
}

void snap_insertion(ObjectId id, int32_t sub, const Point3& point) {
  if (!(state()->mode & kOsnapInsertion)) return;
  Point3 p;
  transform_point(p, point, entity_to_normal_matrix(), 1);
  offer(kOsnapInsertion, id, sub, p);
}

// Filled quads: the stored corners cross over (corners 3 and 4 are exchanged on the outline).
void snap_filled_quad(ObjectId id) {
  SnapSearchState* s = state();
  if (!snap_mode_any_geometric(s->mode)) return;
  const TransformMatrix m = entity_to_normal_matrix();
  const Point3 raw[4] = {g_current_entity.point1, g_current_entity.point2, g_current_entity.point4, g_current_entity.point3};
  Point3 corner[4];
  for (int k = 0; k < 4; ++k) transform_point(corner[k], {raw[k].x, raw[k].y, g_entity_elevation}, m, 1);
  set_thickness_vector();
  const int thick = s->has_thickness;
  const Vector3 v = s->thickness_vector;
  s->has_thickness = 0;
  for (int k = 0; k < 4; ++k) {
    const int next = (k + 1) % 4;
    if (segment_is_visible(corner[k], corner[next])) snap_segment(id, k + 1, next + 1, 0, corner[k], corner[next]);
    if (thick) {
      Point3 a, b;
      vec_add(a, corner[k], v);
      vec_add(b, corner[next], v);
      snap_segment(id, 21 + k, 21 + next, 0, a, b);
      // The vertical edge at the corner.
      snap_segment(id, 0, 0, 0, corner[k], a);
    }
  }
}

void snap_face(ObjectId id) {
  SnapSearchState* s = state();
  if (!snap_mode_any_geometric(s->mode)) return;
  const Point3 corner[4] = {world_to_normal(g_current_entity.point1), world_to_normal(g_current_entity.point2),
                            world_to_normal(g_current_entity.point3), world_to_normal(g_current_entity.point4)};
  for (int k = 0; k < 4; ++k) {
    if (g_current_entity.fit_type & (1 << k)) continue;  // an invisible edge
    const int next = (k + 1) % 4;
    if (!segment_is_visible(corner[k], corner[next])) continue;
    snap_segment(id, 0, 0, 0, corner[k], corner[next]);
  }
}

// ---- Polylines ------------------------------------------------------------------------------

// One vertex of the current polyline: its point (normal frame) and bulge.
struct PolylineVertex {
  Point3 at;
  double bulge;
};

// The vertices that follow the current polyline header, read ahead of the walk; the header is
// made current again afterwards (so that a walk goes on from it). A 2D polyline's points lie in
// its own plane (its normal, at its elevation), those of 3D polylines and meshes are world
// points.
std::vector<PolylineVertex> read_polyline_vertices() {
  std::vector<PolylineVertex> out;
  const ObjectId header = g_current_entity.id.isNull() ? current_entity_id() : g_current_entity.id;
  const bool flat = (g_current_entity.polyline_flags & (kPolyline3d | kPolylineMesh | kPolylinePolyface)) == 0;
  const TransformMatrix m = entity_to_normal_matrix();
  const double z = g_entity_elevation;
  for (int guard = 0; guard < kVertexReadLimit && next_entity() == 0 && g_current_entity.type == kCoreVertex; ++guard) {
    const EntityRecord& v = g_current_entity;
    PolylineVertex vertex{};
    if (flat) transform_point(vertex.at, {v.point2.x, v.point2.y, z}, m, 1);
    else vertex.at = world_to_normal(v.point2);
    vertex.bulge = flat && std::isfinite(v.bulge) ? v.bulge : 0.0;
    out.push_back(vertex);
  }
  seek_current_entity(header);
  return out;
}

// Calls edge(a, b, kind, index) for each segment of the current polyline: kind 0 straight, 1 an
// arc (a bulge), index its start vertex. Meshes offer nothing.
template <class Edge>
void for_each_polyline_edge(const std::vector<PolylineVertex>& vertices, Edge edge) {
  const uint16_t flags = g_current_entity.polyline_flags;
  if (flags & (kPolylineMesh | kPolylinePolyface)) return;
  const size_t n = vertices.size();
  const bool closed = (flags & 1) != 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t next = i + 1 < n ? i + 1 : 0;
    if (next == 0 && (!closed || n < 2)) break;
    edge(vertices[i].at, vertices[next].at, vertices[i].bulge != 0.0 ? 1 : 0, static_cast<int>(i));
  }
}

// The geometry fields an arc segment borrows from the current entity.
struct ArcScratch {
  Point3 point1, point2, centre;
  double radius, start, end, bulge;
  void keep() {
    point1 = g_entity_point1;
    point2 = g_entity_point2;
    centre = g_entity_centre;
    radius = g_entity_radius;
    start = g_entity_start_angle;
    end = g_entity_end_angle;
    bulge = g_entity_bulge;
  }
  void restore() const {
    g_entity_point1 = point1;
    g_entity_point2 = point2;
    g_entity_centre = centre;
    g_entity_radius = radius;
    g_entity_start_angle = start;
    g_entity_end_angle = end;
    g_entity_bulge = bulge;
  }
};

// Makes the arc of the bulge from the vertex (in the polyline's plane) the current arc: 1, or 0
// for a segment too short to bend.
int bulge_arc(const PolylineVertex& from, const PolylineVertex& to, const TransformMatrix& to_plane) {
  Point3 a, b;
  transform_point(a, from.at, to_plane, 1);
  transform_point(b, to.at, to_plane, 1);
  if (a.x == b.x && a.y == b.y) return 0;
  g_entity_point1 = {a.x, a.y, 0.0};
  g_entity_point2 = {b.x, b.y, 0.0};
  g_entity_bulge = from.bulge;
  if (!arc_from_bulge(1, 1, 1)) return 0;
  g_entity_centre.z = 0.0;
  return 1;
}

// The normal frame to the polyline's plane (the inverse of the entity frame).
TransformMatrix normal_to_plane_matrix() {
  TransformMatrix to_normal = entity_to_normal_matrix(), out;
  matrix_invert(out, to_normal);
  return out;
}

// Calls piece(p, q) for the pieces (normal frame) in which the polyline's segment shows: the
// segment itself when straight, its arc as a polygon of kCircleSides sides a turn otherwise.
template <class Piece>
void segment_pieces(const std::vector<PolylineVertex>& vertices, const Point3& a, const Point3& b, int kind,
                    int index, Piece piece) {
  if (kind != 1) return piece(a, b);
  const size_t at = static_cast<size_t>(index);
  const PolylineVertex& from = vertices[at];
  const PolylineVertex& to = vertices[at + 1 < vertices.size() ? at + 1 : 0];
  ArcScratch scratch;
  scratch.keep();
  if (!bulge_arc(from, to, normal_to_plane_matrix())) {
    scratch.restore();
    return piece(a, b);
  }
  const double sweep = normalize_angle(g_entity_end_angle - g_entity_start_angle);
  const int sides = std::max(1, static_cast<int>(std::ceil(kCircleSides * sweep / kTwoPi)));
  const Point3 centre = g_entity_centre;
  const double r = g_entity_radius, start = g_entity_start_angle;
  scratch.restore();
  const TransformMatrix m = entity_to_normal_matrix();
  Point3 previous{};
  for (int k = 0; k <= sides; ++k) {
    const double angle = start + sweep * k / sides;
    Point3 p;
    transform_point(p, {centre.x + r * math_cos(angle), centre.y + r * math_sin(angle), g_entity_elevation}, m, 1);
    if (k > 0) piece(previous, p);
    previous = p;
  }
}

// 1 when the polyline's segment shows inside the display box (with the thickness, also raised).
int segment_meets_box(const std::vector<PolylineVertex>& vertices, const Point3& a, const Point3& b, int kind,
                      int index, const double box[4], const Vector3* raise) {
  int met = 0;
  segment_pieces(vertices, a, b, kind, index, [&](const Point3& p, const Point3& q) {
    if (met) return;
    if (display_segment_meets_box(to_display(p), to_display(q), box)) met = 1;
    if (met || !raise) return;
    Point3 rp, rq;
    vec_add(rp, p, *raise);
    vec_add(rq, q, *raise);
    if (display_segment_meets_box(to_display(rp), to_display(rq), box) ||
        display_segment_meets_box(to_display(p), to_display(rp), box))
      met = 1;
  });
  return met;
}

// A polyline offers the points of the segments that show under the aperture, each as a line
// or an arc of its own (only those are filed for intersections, as if each were an entity).
void snap_polyline(ObjectId id) {
  SnapSearchState* s = state();
  const uint32_t mode = s->mode;
  if (!snap_mode_applies(mode, kOsnapCentre | kOsnapQuadrant, kOsnapGeometricBits)) return;
  const uint16_t flags = g_current_entity.polyline_flags;
  const std::vector<PolylineVertex> vertices = read_polyline_vertices();
  const bool flat = (flags & (kPolyline3d | kPolylineMesh | kPolylinePolyface)) == 0;
  const TransformMatrix to_plane = normal_to_plane_matrix();
  double box[4];
  if (snap_aperture_box(s->pick_display, box) != 0) return;
  Vector3 raise{};
  const bool thick = flat && g_current_entity.thickness != 0.0;
  if (thick) {
    Vector3 world;
    vec_scale(world, g_current_entity.thickness, g_entity_extrusion);
    world_to_normal_vector(world, raise);
  }
  ArcScratch scratch;
  scratch.keep();
  const int16_t kept_type = s->entity_type;
  for_each_polyline_edge(vertices, [&](const Point3& a, const Point3& b, int kind, int index) {
    if (!segment_meets_box(vertices, a, b, kind, index, box, thick ? &raise : nullptr)) return;
    s->has_thickness = 0;
    if (kind == 1) {
      const PolylineVertex& from = vertices[static_cast<size_t>(index)];
      const PolylineVertex& to = vertices[static_cast<size_t>(index) + 1 < vertices.size() ? index + 1 : 0];
      if (bulge_arc(from, to, to_plane)) {
        s->entity_type = kCoreArc;
        snap_circle_or_arc(id, 1, kBulgeArcSubs);
        s->entity_type = kept_type;
        scratch.restore();
        return;
      }
      scratch.restore();
    }
    if (flat) set_thickness_vector();
    s->entity_type = kCoreLine;
    snap_segment(id, 1, 2, 4, a, b);
    s->entity_type = kept_type;
  });
  s->has_thickness = 0;
}


// ---- Entities of the object model alone ---------------------------------------------------

// The world segments an object-model entity draws, collected through a draw context (a ray or
// line without end as a segment far beyond the view on each side it runs).
std::vector<std::pair<Point3, Point3>>* g_collected_edges = nullptr;
// A line without end reaches this many view sizes (or base point distances) beyond its base.
constexpr double kUnboundedReach = 1e4;

double unbounded_reach(const Point3& base) {
  double size = 1.0;
  if (const ViewportRecord* vp = g_current_viewport) size = math_max(size, math_max(vp->view_height, vp->view_right - vp->view_left));
  size = math_max(size, math_max(math_fabs(base.x), math_max(math_fabs(base.y), math_fabs(base.z))));
  return size * kUnboundedReach;
}

void collect_far(const Point3& base, const Point3& through, double back) {
  Vector3 d;
  vec_sub(d, through, base);
  const double length = vec_length(d);
  if (!(length > 0.0)) {
    g_collected_edges->push_back({base, base});
    return;
  }
  const double reach = unbounded_reach(base) / length;
  Point3 far_end, near_end;
  vec_combine(far_end, 1.0, base, reach, d);
  vec_combine(near_end, 1.0, base, -reach * back, d);
  g_collected_edges->push_back({near_end, far_end});
}

void collect_line(const Point3& a, const Point3& b, const Vector3&) { g_collected_edges->push_back({a, b}); }
void collect_arc(const Point3& centre, const Vector3& normal, double radius, double start, double end, int full,
                 double) {
  TransformMatrix to_world;
  normal_frame_to_world_matrix(to_world, normal);
  const double sweep = full ? kTwoPi : normalize_angle(end - start);
  const double from = full ? 0.0 : start;
  const int sides = std::max(1, static_cast<int>(std::ceil(kCircleSides * sweep / kTwoPi)));
  Point3 previous{};
  for (int k = 0; k <= sides; ++k) {
    const double angle = from + sweep * k / sides;
    Point3 p;
    transform_point(p, {centre.x + radius * math_cos(angle), centre.y + radius * math_sin(angle), centre.z}, to_world,
                    1);
    if (k > 0) g_collected_edges->push_back({previous, p});
    previous = p;
  }
}
void collect_colour(int16_t) {}
void collect_text(const Point3& at, const Vector3&, const Vector3&, const char*, int, const DrawTextFormat&) {
  g_collected_edges->push_back({at, at});
}
int collect_frame_only() { return 0; }
void collect_ray(const Point3& base, const Point3& through) { collect_far(base, through, 0.0); }
void collect_unbounded(const Point3& base, const Point3& through) { collect_far(base, through, 1.0); }
void collect_filled_quad(const Point3* c) {
  const int order[4] = {0, 1, 3, 2};
  for (int k = 0; k < 4; ++k) g_collected_edges->push_back({c[order[k]], c[order[(k + 1) % 4]]});
}

const DrawContext kCollectingContext{collect_line, collect_arc,         collect_colour,
                                     collect_text, collect_frame_only, collect_ray,
                                     collect_unbounded, collect_filled_quad};

// The world edges the current object-model entity draws.
std::vector<std::pair<Point3, Point3>> object_entity_edges() {
  std::vector<std::pair<Point3, Point3>> edges;
  const auto* entity = dynamic_cast<EntityFacade*>(g_current_entity.object);
  const EntityImpl* impl = entity ? dynamic_cast<const EntityImpl*>(persistent_impl_of(entity)) : nullptr;
  if (!impl) return edges;
  std::vector<std::pair<Point3, Point3>>* outer = g_collected_edges;
  g_collected_edges = &edges;
  impl->drawGeometry(kCollectingContext);
  g_collected_edges = outer;
  return edges;
}

// The entity answers its own snap points: each asked mode but intersection (the search meets
// the curves itself) through its snap query, the points offered with their mode; for
// intersections the entity is filed as a curve that the intersection pass hands back to it.
void snap_object_entity(ObjectId id) {
  SnapSearchState* s = state();
  const uint32_t asked = s->mode & (kOsnapEnd | kOsnapMid | kOsnapCentre | kOsnapNode | kOsnapQuadrant |
                                    kOsnapInsertion | kOsnapPerpendicular | kOsnapTangent | kOsnapNearest);
  if (asked) {
    Point3 pick, last;
    normal_to_world_point(s->pick, pick);
    normal_to_world_point(s->last, last);
    Matrix3d view;
    if (const ViewportRecord* vp = g_current_viewport)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view.entry[r][c] = vp->world_to_display.m[r][c];
    int count = 0;
    ValueArray<int>* modes = nullptr;
    ValueArray<Point3d>* points = nullptr;
    ValueArray<int>* markers = nullptr;
    current_entity_snap_points(asked, Point3d::fromPoint3(pick), Point3d::fromPoint3(last), 0, view, &count, &modes,
                               &points, &markers);
    for (int i = 0; i < count; ++i) {
      int bit = 0, marker = 0;
      Point3d p;
      if (!snap_point_at(modes, points, markers, i, &bit, &p, &marker)) continue;
      offer_flat(static_cast<uint32_t>(bit), id, 0, world_to_normal(p.toPoint3()));
    }
    free_snap_points(modes, points, markers);
  }
  if (s->mode & kOsnapIntersection) {
    s->current_curve = SnapCurve{};
    s->current_curve.kind = kSnapCurveObject;
    append_snap_curve(id);
  }
}

// Display segments of the current entity for the box test: calls edge for each.
template <class Edge>
void for_each_displayed_edge(Edge edge) {
  const int16_t type = g_current_entity.type;
  Vector3 raise = {0.0, 0.0, 0.0};
  const bool thick = g_current_entity.thickness != 0.0;
  if (thick) {
    Vector3 world;
    vec_scale(world, g_current_entity.thickness, g_entity_extrusion);
    world_to_normal_vector(world, raise);
  }
  auto both = [&](const Point3& a, const Point3& b) {
    edge(a, b);
    if (thick) {
      Point3 ta, tb;
      vec_add(ta, a, raise);
      vec_add(tb, b, raise);
      edge(ta, tb);
      edge(a, ta);
    }
  };
  switch (type) {
    case kCoreLine:
    case kCoreOldLine:
      both(world_to_normal(g_entity_point1), world_to_normal(g_entity_point2));
      break;
    case kCorePoint: {
      const Point3 p = world_to_normal(g_entity_point1);
      both(p, p);
      break;
    }
    case kCoreCircle:
    case kCoreArc: {
      const TransformMatrix m = entity_to_normal_matrix();
      const double start = type == kCoreArc ? g_entity_start_angle : 0.0;
      const double sweep = type == kCoreArc ? normalize_angle(g_entity_end_angle - g_entity_start_angle) : kTwoPi;
      const int sides = std::max(1, static_cast<int>(std::ceil(kCircleSides * sweep / kTwoPi)));
      Point3 previous{};
      for (int k = 0; k <= sides; ++k) {
        const double angle = start + sweep * k / sides;
        Point3 p;
        transform_point(p, {g_entity_centre.x + g_entity_radius * math_cos(angle),
                            g_entity_centre.y + g_entity_radius * math_sin(angle), g_entity_elevation},
                        m, 1);
        if (k > 0) both(previous, p);
        previous = p;
      }
      break;
    }
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant: {
      const TransformMatrix m = entity_to_normal_matrix();
      const Point3 raw[4] = {g_current_entity.point1, g_current_entity.point2, g_current_entity.point4,
                             g_current_entity.point3};
      Point3 c[4];
      for (int k = 0; k < 4; ++k) transform_point(c[k], {raw[k].x, raw[k].y, g_entity_elevation}, m, 1);
      for (int k = 0; k < 4; ++k) both(c[k], c[(k + 1) % 4]);
      break;
    }
    case kCoreFace3d: {
      const Point3 c[4] = {world_to_normal(g_current_entity.point1), world_to_normal(g_current_entity.point2),
                           world_to_normal(g_current_entity.point3), world_to_normal(g_current_entity.point4)};
      for (int k = 0; k < 4; ++k) edge(c[k], c[(k + 1) % 4]);
      break;
    }
    case kCorePolyline: {
      const std::vector<PolylineVertex> vertices = read_polyline_vertices();
      const bool flat = (g_current_entity.polyline_flags & (kPolyline3d | kPolylineMesh | kPolylinePolyface)) == 0;
      auto plain = [&](const Point3& p, const Point3& q) { flat ? both(p, q) : edge(p, q); };
      if (vertices.size() == 1) plain(vertices[0].at, vertices[0].at);
      for_each_polyline_edge(vertices, [&](const Point3& a, const Point3& b, int kind, int index) {
        segment_pieces(vertices, a, b, kind, index, plain);
      });
      break;
    }
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreAttribute:
    case kCoreShape:
    case kCoreBlockReference: {
      // The insertion point stands for the entity.
      const TransformMatrix m = entity_to_normal_matrix();
      Point3 p;
      transform_point(p, type == kCoreBlockReference ? g_entity_point1 : g_current_entity.text_point, m, 1);
      edge(p, p);
      if (type != kCoreBlockReference && type != kCoreShape) {
        transform_point(p, g_current_entity.align_point, m, 1);
        edge(p, p);
      }
      break;
    }
    case kCoreObjectOnly:
      for (const auto& e : object_entity_edges()) edge(world_to_normal(e.first), world_to_normal(e.second));
      break;
    default:
      break;
  }
}

// Liang-Barsky: 1 when the display segment a-b meets the box.
int display_segment_meets_box(const Point3& a, const Point3& b, const double box[4]) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box[0], box[1] - a.x, a.y - box[2], box[3] - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return 0;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) {
      if (r > t1) return 0;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return 0;
      if (r < t1) t1 = r;
    }
  }
  return 1;
}

}  // namespace

int angle_on_arc(double angle, double start, double end) {
  const double sweep = normalize_angle(end - start);
  const double at = normalize_angle(angle - start);
  return at <= sweep + kAngleSlack || at >= kTwoPi - kAngleSlack ? 1 : 0;
}

int tangent_points_from(const Point3& centre, double radius, const Point3& from, Point3 out[2]) {
  double d = math_hypot(from.x - centre.x, from.y - centre.y);
  if (!(d > radius * kSnapTangentFactor)) return 0;
  if (d < radius) d = radius;
  const double a = std::acos(radius / d);
  const double b = math_atan2(from.y - centre.y, from.x - centre.x);
  out[0] = {centre.x + radius * math_cos(b + a), centre.y + radius * math_sin(b + a), centre.z};
  out[1] = {centre.x + radius * math_cos(b - a), centre.y + radius * math_sin(b - a), centre.z};
  return 1;
}

int current_entity_shows_in_box(const double box[4]) {
  int met = 0;
  for_each_displayed_edge([&](const Point3& a, const Point3& b) {
    if (!met && display_segment_meets_box(to_display(a), to_display(b), box)) met = 1;
  });
  return met;
}

void snap_points_of_entity(uint32_t mode, ObjectId id) {
  SnapSearchState* s = state();
  if (!s) return;
  s->mode = mode;
  s->has_thickness = 0;
  switch (g_current_entity.type) {
    case kCoreLine:
    case kCoreOldLine:
      if (!snap_mode_any_geometric(mode)) return;
      set_thickness_vector();
      snap_segment(id, 1, 2, 3, world_to_normal(g_entity_point1), world_to_normal(g_entity_point2));
      break;
    case kCorePoint:
      if (!snap_mode_applies(mode, kOsnapNode | kOsnapNearest, 0)) return;
      set_thickness_vector();
      // A point entity's point counts as an end point whichever of the two kinds asked for it.
      offer(kOsnapEnd, id, 1, world_to_normal(g_entity_point1));
      break;
    case kCoreCircle:
      snap_circle_or_arc(id, 0, kCircleSubs);
      break;
    case kCoreArc:
      snap_circle_or_arc(id, 1, kArcSubs);
      break;
    case kCoreShape:
      snap_insertion(id, 0, g_current_entity.text_point);
      break;
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreAttribute: {
      const int16_t h = g_current_entity.horizontal_justification;
      const bool first = (h == 0 && g_current_entity.vertical_justification == 0) || h == 3 || h == 5;
      snap_insertion(id, 1, first ? g_current_entity.text_point : g_current_entity.align_point);
      break;
    }
    case kCoreBlockReference:
      snap_insertion(id, 1, g_entity_point1);
      break;
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
      snap_filled_quad(id);
      break;
    case kCoreFace3d:
      snap_face(id);
      break;
    case kCorePolyline:
      snap_polyline(id);
      break;
    case kCoreObjectOnly:
      snap_object_entity(id);
      break;
    default:
      break;
  }
  s->has_thickness = 0;
}

}  // namespace tracery
