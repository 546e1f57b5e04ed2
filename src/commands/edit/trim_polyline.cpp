// Trimming, extending and breaking 2D and 3D polylines: the vertices are read into a list,
// every segment is cut at the boundaries with the parameter measured along the whole polyline,
// and the pieces outside the two cuts around the pick are written as new polylines in place of
// the old one. A 2D polyline is worked in its own frame (vertices in plan, its elevation apart),
// a 3D one in the world with straight segments.
#include <cmath>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/trim_extend_command.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr uint16_t kClosedAndFitFlags = 0x01 | 0x02 | 0x04;
constexpr uint16_t kFitVertexFlags = 0x01 | 0x08;
constexpr double kStraightBulge = 1e-10;

struct Walk {
  EntityRecord head;
  std::vector<EntityRecord> vertices;
  EntityRecord end;
  bool closed = false;
  bool three_d = false;
  int segments() const {
    const int n = static_cast<int>(vertices.size());
    return closed ? n : n - 1;
  }
  const EntityRecord& at(int i) const { return vertices[static_cast<size_t>(i) % vertices.size()]; }
};

// The segment geometry in the polyline's frame: straight or an arc by its bulge.
struct Piece {
  Point3 s, e;
  double bulge;
  double length;
  bool three_d = false;
  // Arc: centre, radius, start angle and signed included angle.
  double cx = 0, cy = 0, r = 0, a0 = 0, sweep = 0;
};

double distance_sq_3d(const Point3& a, const Point3& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

Piece piece_of(const Walk& w, int i) {
  Piece p;
  p.s = w.at(i).point2;
  p.e = w.at(i + 1).point2;
  p.bulge = w.at(i).bulge;
  if (w.three_d) {
    p.three_d = true;
    p.bulge = 0.0;
    p.length = std::sqrt(distance_sq_3d(p.s, p.e));
    return p;
  }
  const double chord = std::hypot(p.e.x - p.s.x, p.e.y - p.s.y);
  if (std::fabs(p.bulge) < kStraightBulge || chord == 0.0) {
    p.bulge = 0.0;
    p.length = chord;
    return p;
  }
  p.sweep = 4.0 * std::atan(p.bulge);
  p.r = chord / (2.0 * std::sin(std::fabs(p.sweep) / 2.0));
  const double mx = (p.s.x + p.e.x) / 2.0, my = (p.s.y + p.e.y) / 2.0;
  const double off = p.r * std::cos(std::fabs(p.sweep) / 2.0);
  const double ux = -(p.e.y - p.s.y) / chord, uy = (p.e.x - p.s.x) / chord;
  const double side = p.bulge > 0.0 ? 1.0 : -1.0;
  p.cx = mx + side * off * ux;
  p.cy = my + side * off * uy;
  p.a0 = std::atan2(p.s.y - p.cy, p.s.x - p.cx);
  p.length = p.r * std::fabs(p.sweep);
  return p;
}

// The point at distance d along the segment.
Point3 point_along(const Piece& p, double d) {
  if (p.bulge == 0.0) {
    const double t = p.length > 0.0 ? d / p.length : 0.0;
    const double z = p.three_d ? p.s.z + (p.e.z - p.s.z) * t : p.s.z;
    return Point3{p.s.x + (p.e.x - p.s.x) * t, p.s.y + (p.e.y - p.s.y) * t, z};
  }
  const double a = p.a0 + (p.sweep > 0.0 ? 1.0 : -1.0) * d / p.r;
  return Point3{p.cx + p.r * std::cos(a), p.cy + p.r * std::sin(a), p.s.z};
}

// The distance along the segment of a point on it (frame coordinates).
double distance_along(const Piece& p, const Point3& q) {
  if (p.three_d) return std::sqrt(distance_sq_3d(q, p.s));
  if (p.bulge == 0.0) return std::hypot(q.x - p.s.x, q.y - p.s.y);
  double turned = std::atan2(q.y - p.cy, q.x - p.cx) - p.a0;
  if (p.sweep < 0.0) turned = -turned;
  turned = normalize_angle(turned);
  if (turned > std::fabs(p.sweep) + 1e-9) turned = turned > kPi + std::fabs(p.sweep) / 2.0 ? 0.0 : std::fabs(p.sweep);
  return p.r * turned;
}

// The bulge of the part of an arc segment from distance d0 to d1.
double partial_bulge(const Piece& p, double d0, double d1) {
  if (p.bulge == 0.0 || p.length <= 0.0) return 0.0;
  return std::tan(p.sweep * (d1 - d0) / p.length / 4.0);
}

EntityShape* shape_of_piece(const Piece& p, const Walk& w, const TransformMatrix& to_world) {
  if (p.three_d) return make_segment_shape(p.s, p.e);
  if (p.bulge == 0.0) {
    Point3 a, b;
    transform_point(a, Point3{p.s.x, p.s.y, w.head.elevation}, to_world, 1);
    transform_point(b, Point3{p.e.x, p.e.y, w.head.elevation}, to_world, 1);
    EntityShape* s = make_segment_shape(a, b);
    if (s) s->normal = w.head.extrusion;
    return s;
  }
  auto* s = new EntityShape;
  s->kind = kShapeArc;
  s->a = Point3{p.cx, p.cy, w.head.elevation};
  const double a_end = p.a0 + p.sweep;
  const double start = normalize_angle(p.sweep > 0.0 ? p.a0 : a_end), end = normalize_angle(p.sweep > 0.0 ? a_end : p.a0);
  s->b = Point3{p.r, start, end};
  s->end_angle = end;
  s->normal = w.head.extrusion;
  return s;
}

// The distance of two world points as the current view shows them: across its direction.
double view_distance(const Point3& a, const Point3& b) {
  const Vector3 v = pick_view_direction();
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  const double along = dx * v.x + dy * v.y + dz * v.z;
  return std::sqrt(std::fmax(0.0, dx * dx + dy * dy + dz * dz - along * along));
}

// The parameter (distance along the whole) of the point of a 3D polyline the world point is seen
// on in the current view: the segment whose foot lies nearest to it across the view direction.
double nearest_parameter_in_view(const std::vector<Piece>& pieces, int segments, const Point3& world) {
  double base = 0.0, best = 1e300, param = 0.0;
  for (int i = 0; i < segments; ++i) {
    const Piece& p = pieces[static_cast<size_t>(i)];
    EntityShape segment;
    segment.kind = kShapeSegment;
    segment.a = p.s;
    segment.b = p.e;
    const Point3 foot = project_pick_on_segment(world, segment);
    const double d = view_distance(world, foot);
    if (d < best) best = d, param = base + std::sqrt(distance_sq_3d(foot, p.s));
    base += p.length;
  }
  return param;
}

// Reads the polyline from its head (the current entity) to its sequence end into the walk, the
// records freed of their open objects. 0 when it has two vertices at least and a sequence end.
int read_walk(Walk* w) {
  w->head = g_current_entity;
  w->closed = (w->head.polyline_flags & 0x01) != 0;
  w->three_d = (w->head.polyline_flags & 0x08) != 0;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) w->vertices.push_back(g_current_entity);
  if (g_current_entity.type != kCoreSequenceEnd || w->vertices.size() < 2) return -1;
  w->end = g_current_entity;
  for (EntityRecord* r : {&w->head, &w->end}) r->object = nullptr, r->extended_data = nullptr;
  for (EntityRecord& v : w->vertices) v.object = nullptr, v.extended_data = nullptr;
  return 0;
}

// The polyline's frame both ways: its extrusion's for a 2D polyline, the world for a 3D one.
void walk_frames(const Walk& w, TransformMatrix* to_world, TransformMatrix* to_frame) {
  if (w.three_d) {
    matrix_identity(*to_world);
    matrix_identity(*to_frame);
    return;
  }
  normal_frame_to_world_matrix(*to_world, w.head.extrusion);
  world_to_normal_frame_matrix(*to_frame, w.head.extrusion);
}

// The vertices of the part of the polyline from distance `from` to distance `to` (along the
// whole), each cut segment with its bulge and widths recomputed.
std::vector<EntityRecord> part_between(const Walk& w, const std::vector<Piece>& pieces, double from, double to) {
  std::vector<EntityRecord> out;
  double base = 0.0;
  for (int i = 0; i < w.segments(); ++i) {
    const Piece& p = pieces[static_cast<size_t>(i)];
    const double s0 = base, s1 = base + p.length;
    base = s1;
    if (s1 <= from || s0 >= to || p.length <= 0.0) continue;
    const double d0 = std::fmax(from, s0) - s0, d1 = std::fmin(to, s1) - s0;
    EntityRecord v = w.at(i);
    v.vertex_flags &= static_cast<uint16_t>(~kFitVertexFlags);
    const double ws = w.at(i).vertex_start_width, we = w.at(i).vertex_end_width;
    v.point2 = point_along(p, d0);
    v.bulge = partial_bulge(p, d0, d1);
    v.vertex_start_width = ws + (we - ws) * d0 / p.length;
    v.vertex_end_width = ws + (we - ws) * d1 / p.length;
    out.push_back(v);
    if (std::fmin(to, s1) == to || i == w.segments() - 1) {
      EntityRecord last = w.at(i + 1);
      last.vertex_flags &= static_cast<uint16_t>(~kFitVertexFlags);
      last.point2 = point_along(p, d1);
      last.bulge = 0.0;
      out.push_back(last);
      break;
    }
  }
  return out;
}

// Makes the record current as a new entity of the drawing (no id, no handle yet), keeping the
// object of the entity appended before it open, as a sequence is appended.
int append_record(const EntityRecord& record) {
  DbObjectFacade* open = g_current_entity.object;
  g_current_entity = record;
  g_current_entity.object = open;
  g_current_entity.extended_data = nullptr;
  g_current_entity.id = kNullId;
  for (uint8_t& b : g_current_entity.handle) b = 0;
  if (append_current_entity() != 0) return -1;
  // Drawn part by part, as a polyline is drawn while it is made.
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
  return 0;
}

int append_polyline(const Walk& w, const std::vector<EntityRecord>& vertices) {
  if (vertices.size() < 2) return 0;
  EntityRecord head = w.head;
  head.polyline_flags &= static_cast<uint16_t>(~kClosedAndFitFlags);
  head.follow_flag = 1;
  if (append_record(head) != 0) return 0;
  for (const EntityRecord& v : vertices)
    if (append_record(v) != 0) return 0;
  if (append_record(w.end) != 0) return 0;
  close_current_entity();
  g_current_entity = EntityRecord{};
  return 1;
}

}  // namespace

int trim_polyline(const Point3& pick, const EntityShape* boundaries) {
  Walk w;
  const ObjectId id = g_current_entity_id;
  if (g_current_entity.polyline_flags & (0x10 | 0x40)) {
    // Meshes are never trimmed.
    print_message("%s\n", lookup_message(kTrimEntityMessageGroup, 1));
    return 0;
  }
  if (read_walk(&w) != 0) {
    print_message("%s\n", lookup_message(kTrimEntityMessageGroup, 1));
    return 0;
  }
  TransformMatrix to_world, to_frame;
  walk_frames(w, &to_world, &to_frame);
  // A 2D polyline meets its edges in its own plane, a 3D one in the projection plane.
  const Vector3 cut_normal = w.three_d ? g_projection_normal : w.head.extrusion;
  std::vector<Piece> pieces;
  for (int i = 0; i < w.segments(); ++i) pieces.push_back(piece_of(w, i));
  // Cuts along the whole, and the pick's place: the nearest foot on any segment in plan.
  free_cut_points();
  Point3 pick_frame;
  transform_point(pick_frame, pick, to_frame, 1);
  double base = 0.0, best = 1e300, pick_param = 0.0;
  for (int i = 0; i < w.segments(); ++i) {
    const Piece& p = pieces[static_cast<size_t>(i)];
    EntityShape* shape = shape_of_piece(p, w, to_world);
    if (shape) {
      for (const EntityShape* b = boundaries; b; b = b->next) {
        Point3 points[2];
        const int n = intersect_shapes_2d(*shape, *b, 0, g_trim_edge_mode, cut_normal, points);
        for (int k = 0; k < n; ++k) {
          Point3 f;
          transform_point(f, points[k], to_frame, 1);
          add_cut_point_at(points[k], base + distance_along(p, f));
        }
      }
      free_shape_list(shape);
    }
    if (!w.three_d) {
      Point3 foot{};
      if (p.bulge == 0.0) {
        perpendicular_foot_2d(pick_frame.x, pick_frame.y, p.s.x, p.s.y, p.e.x, p.e.y, &foot.x, &foot.y, 1);
      } else {
        const double a = std::atan2(pick_frame.y - p.cy, pick_frame.x - p.cx);
        foot = point_along(p, distance_along(p, Point3{p.cx + p.r * std::cos(a), p.cy + p.r * std::sin(a), 0.0}));
      }
      const double d = std::hypot(foot.x - pick_frame.x, foot.y - pick_frame.y);
      if (d < best) best = d, pick_param = base + distance_along(p, foot);
    }
    base += p.length;
  }
  if (w.three_d) pick_param = nearest_parameter_in_view(pieces, w.segments(), pick);
  const double total = base;
  // Cuts at the polyline's own ends do not count (the first of a closed one does).
  const double tol = std::sqrt(g_edit_point_tolerance_sq) + g_cut_param_tolerance;
  std::vector<double> cuts;
  for (CutPoint* c = g_cut_points.next; c; c = c->next) {
    if (!w.closed && (c->param <= tol || c->param >= total - tol)) continue;
    cuts.push_back(c->param);
  }
  free_cut_points();
  if (cuts.empty()) {
    print_message("%s\n", lookup_message(0, 5));
    return 0;
  }
  std::vector<std::vector<EntityRecord>> parts;
  size_t next = 0;
  while (next < cuts.size() && cuts[next] <= pick_param) ++next;
  if (w.closed) {
    // A closed polyline keeps the run from the cut after the pick round to the cut before it.
    const double after = next < cuts.size() ? cuts[next] : cuts.front() + total;
    const double before = next > 0 ? cuts[next - 1] : cuts.back();
    if (cuts.size() < 2 && after - total == before) {
      print_message("%s\n", lookup_message(0, 5));
      return 0;
    }
    Walk twice = w;
    twice.vertices.insert(twice.vertices.end(), w.vertices.begin(), w.vertices.end());
    twice.closed = false;
    std::vector<Piece> twice_pieces = pieces;
    twice_pieces.insert(twice_pieces.end(), pieces.begin(), pieces.end());
    const double start = after > total ? after - total : after;
    double stop = before;
    if (stop <= start) stop += total;
    parts.push_back(part_between(twice, twice_pieces, start, stop));
  } else {
    if (next > 0) parts.push_back(part_between(w, pieces, 0.0, cuts[next - 1]));
    if (next < cuts.size()) parts.push_back(part_between(w, pieces, cuts[next], total));
  }
  seek_current_entity(id);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  g_current_entity = EntityRecord{};
  for (const auto& vertices : parts) append_polyline(w, vertices);
  notify_if_hatch_linked(id, 1);
  return 1;
}

}  // namespace tracery

namespace tracery {

int extend_polyline(const Point3& pick, const EntityShape* boundaries) {
  Walk w;
  w.head = g_current_entity;
  const ObjectId id = g_current_entity_id;
  if (w.head.polyline_flags & (0x10 | 0x40)) {
    // Meshes are never extended.
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  if (w.head.polyline_flags & 0x01) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 3));
    return 0;
  }
  w.three_d = (w.head.polyline_flags & 0x08) != 0;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) w.vertices.push_back(g_current_entity);
  for (EntityRecord& v : w.vertices) v.object = nullptr, v.extended_data = nullptr;
  if (w.vertices.size() < 2) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  TransformMatrix to_world, to_frame;
  walk_frames(w, &to_world, &to_frame);
  Point3 pick_frame;
  transform_point(pick_frame, pick, to_frame, 1);
  const size_t n = w.vertices.size();
  const Point3 first = w.vertices[0].point2, last = w.vertices[n - 1].point2;
  const bool at_end = w.three_d ? view_distance(pick, last) <= view_distance(pick, first)
                                : std::hypot(pick_frame.x - last.x, pick_frame.y - last.y) <=
                                      std::hypot(pick_frame.x - first.x, pick_frame.y - first.y);
  // The end segment, from its start vertex; the end that grows is its start or its end.
  const size_t segment_index = at_end ? n - 2 : 0;
  const Piece piece = piece_of(w, static_cast<int>(segment_index));
  if (!(piece.length > 0.0)) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  EntityShape* shape = shape_of_piece(piece, w, to_world);
  if (!shape) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  free_cut_points();
  g_cut_pick_world = pick;
  collect_extension_points(*shape, boundaries, g_trim_edge_mode, g_projection_normal);
  bool found = false;
  double grow = 1.0, new_bulge = piece.bulge;
  Point3 moved{};
  if (piece.bulge == 0.0) {
    // Straight: the first point in the list (nearest the pick) ahead of the moving end.
    const Point3 a = at_end ? shape->a : shape->b, b = at_end ? shape->b : shape->a;
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double len2 = dx * dx + dy * dy + dz * dz;
    for (CutPoint* c = g_cut_points.next; c; c = c->next) {
      const double t = ((c->point.x - a.x) * dx + (c->point.y - a.y) * dy + (c->point.z - a.z) * dz) / len2;
      if (t <= 1.0 || distance_sq_3d(c->point, b) <= g_edit_point_tolerance_sq) continue;
      found = true;
      grow = t;
      transform_point(moved, c->point, to_frame, 1);
      break;
    }
  } else {
    // An arc: around its circle onward from the moving end, by the smallest added turn that
    // leaves the segment less than a full circle.
    const double turn = piece.sweep > 0.0 ? 1.0 : -1.0, span = std::fabs(piece.sweep);
    const double moving = at_end ? piece.a0 + piece.sweep : piece.a0;
    double best = kTwoPi;
    for (CutPoint* c = g_cut_points.next; c; c = c->next) {
      Point3 f;
      transform_point(f, c->point, to_frame, 1);
      const double a = std::atan2(f.y - piece.cy, f.x - piece.cx);
      const double added = normalize_angle(at_end ? turn * (a - moving) : turn * (moving - a));
      if (added > kEditAngleTolerance && added < best && span + added < kTwoPi - kEditAngleTolerance) {
        best = added;
        moved = Point3{piece.cx + piece.r * std::cos(a), piece.cy + piece.r * std::sin(a), 0.0};
        found = true;
      }
    }
    if (found) {
      grow = (span + best) / span;
      new_bulge = turn * std::tan((span + best) / 4.0);
    }
  }
  free_cut_points();
  free_shape_list(shape);
  if (!found) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 1));
    return 0;
  }
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
  // The end vertex moves; the end segment takes the longer arc's bulge, and a tapering one keeps
  // its taper over the longer length.
  const EntityRecord& outer = at_end ? w.vertices[n - 1] : w.vertices[0];
  EntityRecord seg = w.vertices[segment_index];
  const double ws = seg.vertex_start_width, we = seg.vertex_end_width;
  seek_current_entity(outer.id);
  g_current_entity.point2.x = moved.x;
  g_current_entity.point2.y = moved.y;
  if (w.three_d) g_current_entity.point2.z = moved.z;
  update_current_entity();
  seek_current_entity(seg.id);
  if (at_end) g_current_entity.vertex_end_width = ws + (we - ws) * grow;
  else g_current_entity.vertex_start_width = we + (ws - we) * grow;
  g_current_entity.bulge = new_bulge;
  update_current_entity();
  // Drawn again part by part, from the head to the sequence end.
  seek_current_entity(id);
  if (g_edit_display_hooks.redraw) {
    g_edit_display_hooks.redraw();
    while (next_entity_unskipped() == 0) {
      g_edit_display_hooks.redraw();
      if (g_current_entity.type == kCoreSequenceEnd) break;
    }
  }
  seek_current_entity(id);
  notify_if_hatch_linked(id, 1);
  return 1;
}

}  // namespace tracery

namespace tracery {

namespace {

// The parameter (distance along the whole) of the point of the polyline nearest to p in plan.
double nearest_parameter(const std::vector<Piece>& pieces, int segments, const Point3& p) {
  double base = 0.0, best = 1e300, param = 0.0;
  for (int i = 0; i < segments; ++i) {
    const Piece& s = pieces[static_cast<size_t>(i)];
    Point3 foot{};
    if (s.bulge == 0.0) {
      perpendicular_foot_2d(p.x, p.y, s.s.x, s.s.y, s.e.x, s.e.y, &foot.x, &foot.y, 1);
    } else {
      const double a = std::atan2(p.y - s.cy, p.x - s.cx);
      foot = point_along(s, distance_along(s, Point3{s.cx + s.r * std::cos(a), s.cy + s.r * std::sin(a), 0.0}));
    }
    const double d = std::hypot(foot.x - p.x, foot.y - p.y);
    if (d < best) best = d, param = base + distance_along(s, foot);
    base += s.length;
  }
  return param;
}

}  // namespace

int break_polyline(const Point3& p1, const Point3& p2) {
  Walk w;
  const ObjectId id = g_current_entity_id;
  if (g_current_entity.polyline_flags & (0x10 | 0x40)) return -1;
  if (read_walk(&w) != 0) return -1;
  TransformMatrix to_world, to_frame;
  walk_frames(w, &to_world, &to_frame);
  std::vector<Piece> pieces;
  double total = 0.0;
  for (int i = 0; i < w.segments(); ++i) {
    pieces.push_back(piece_of(w, i));
    total += pieces.back().length;
  }
  Point3 f1, f2;
  transform_point(f1, p1, to_frame, 1);
  transform_point(f2, p2, to_frame, 1);
  double q1 = w.three_d ? nearest_parameter_in_view(pieces, w.segments(), p1) : nearest_parameter(pieces, w.segments(), f1);
  double q2 = w.three_d ? nearest_parameter_in_view(pieces, w.segments(), p2) : nearest_parameter(pieces, w.segments(), f2);
  if (q2 < q1) std::swap(q1, q2);
  const double tol = std::sqrt(g_edit_point_tolerance_sq) + 1e-9 * std::fmax(1.0, total);
  const bool first_at_end = q1 <= tol || q1 >= total - tol, second_at_end = q2 <= tol || q2 >= total - tol;
  if (first_at_end && second_at_end) {
    print_message("%s\n", lookup_message(55, 1));
    return 0;
  }
  std::vector<std::vector<EntityRecord>> parts;
  if (q1 > tol) parts.push_back(part_between(w, pieces, 0.0, q1));
  if (q2 < total - tol) parts.push_back(part_between(w, pieces, q2, total));
  seek_current_entity(id);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  g_current_entity = EntityRecord{};
  for (const auto& vertices : parts) append_polyline(w, vertices);
  return 1;
}

}  // namespace tracery
