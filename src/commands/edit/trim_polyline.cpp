// Trimming a 2D polyline: its vertices are read into a list, every segment is cut at the
// boundaries with the parameter measured along the whole polyline, and the pieces outside the
// two cuts around the pick are written as new polylines in place of the old one.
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
  // Arc: centre, radius, start angle and signed included angle.
  double cx = 0, cy = 0, r = 0, a0 = 0, sweep = 0;
};

Piece piece_of(const Walk& w, int i) {
  Piece p;
  p.s = w.at(i).point2;
  p.e = w.at(i + 1).point2;
  p.bulge = w.at(i).bulge;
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
    return Point3{p.s.x + (p.e.x - p.s.x) * t, p.s.y + (p.e.y - p.s.y) * t, p.s.z};
  }
  const double a = p.a0 + (p.sweep > 0.0 ? 1.0 : -1.0) * d / p.r;
  return Point3{p.cx + p.r * std::cos(a), p.cy + p.r * std::sin(a), p.s.z};
}

// The distance along the segment of a point on it (frame coordinates).
double distance_along(const Piece& p, const Point3& q) {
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
  w.head = g_current_entity;
  const ObjectId id = g_current_entity_id;
  if (w.head.polyline_flags & (0x08 | 0x10 | 0x40)) {
    // Provisional: 3D polylines wait for their own walk; meshes are never trimmed.
    print_message("%s\n", lookup_message(kTrimEntityMessageGroup, 1));
    return 0;
  }
  w.closed = (w.head.polyline_flags & 0x01) != 0;
  while (next_entity_unskipped() == 0 && g_current_entity.type == kCoreVertex) w.vertices.push_back(g_current_entity);
  if (g_current_entity.type != kCoreSequenceEnd || w.vertices.size() < 2) {
    print_message("%s\n", lookup_message(kTrimEntityMessageGroup, 1));
    return 0;
  }
  w.end = g_current_entity;
  for (EntityRecord* r : {&w.head, &w.end}) r->object = nullptr, r->extended_data = nullptr;
  for (EntityRecord& v : w.vertices) v.object = nullptr, v.extended_data = nullptr;
  TransformMatrix to_world, to_frame;
  normal_frame_to_world_matrix(to_world, w.head.extrusion);
  world_to_normal_frame_matrix(to_frame, w.head.extrusion);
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
        const int n = intersect_shapes_2d(*shape, *b, 0, g_trim_edge_mode, w.head.extrusion, points);
        for (int k = 0; k < n; ++k) {
          Point3 f;
          transform_point(f, points[k], to_frame, 1);
          add_cut_point_at(points[k], base + distance_along(p, f));
        }
      }
      free_shape_list(shape);
    }
    Point3 foot{};
    if (p.bulge == 0.0) {
      perpendicular_foot_2d(pick_frame.x, pick_frame.y, p.s.x, p.s.y, p.e.x, p.e.y, &foot.x, &foot.y, 1);
    } else {
      const double a = std::atan2(pick_frame.y - p.cy, pick_frame.x - p.cx);
      foot = point_along(p, distance_along(p, Point3{p.cx + p.r * std::cos(a), p.cy + p.r * std::sin(a), 0.0}));
    }
    const double d = std::hypot(foot.x - pick_frame.x, foot.y - pick_frame.y);
    if (d < best) best = d, pick_param = base + distance_along(p, foot);
    base += p.length;
  }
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
  if (w.head.polyline_flags & (0x08 | 0x10 | 0x40)) {
    // Provisional: 3D polylines wait for their own walk; meshes are never extended.
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  if (w.head.polyline_flags & 0x01) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 3));
    return 0;
  }
  while (next_entity_unskipped() == 0 && g_current_entity.type == kCoreVertex) w.vertices.push_back(g_current_entity);
  for (EntityRecord& v : w.vertices) v.object = nullptr, v.extended_data = nullptr;
  if (w.vertices.size() < 2) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  TransformMatrix to_world, to_frame;
  normal_frame_to_world_matrix(to_world, w.head.extrusion);
  world_to_normal_frame_matrix(to_frame, w.head.extrusion);
  Point3 pick_frame;
  transform_point(pick_frame, pick, to_frame, 1);
  const size_t n = w.vertices.size();
  const Point3 first = w.vertices[0].point2, last = w.vertices[n - 1].point2;
  const bool at_end = std::hypot(pick_frame.x - last.x, pick_frame.y - last.y) <=
                      std::hypot(pick_frame.x - first.x, pick_frame.y - first.y);
  // The end segment, run towards the end that grows.
  const EntityRecord& inner = at_end ? w.vertices[n - 2] : w.vertices[1];
  const EntityRecord& outer = at_end ? w.vertices[n - 1] : w.vertices[0];
  const EntityRecord& segment_start = at_end ? w.vertices[n - 2] : w.vertices[0];
  if (std::fabs(segment_start.bulge) >= kStraightBulge) {
    // Provisional: arc end segments wait for the arc lengthening of polylines.
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  Point3 a, b;
  transform_point(a, Point3{inner.point2.x, inner.point2.y, w.head.elevation}, to_world, 1);
  transform_point(b, Point3{outer.point2.x, outer.point2.y, w.head.elevation}, to_world, 1);
  EntityShape* shape = make_segment_shape(a, b);
  if (!shape) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 2));
    return 0;
  }
  shape->normal = w.head.extrusion;
  free_cut_points();
  g_cut_pick_world = pick;
  collect_extension_points(*shape, boundaries, g_trim_edge_mode, g_projection_normal);
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double len2 = dx * dx + dy * dy + dz * dz;
  bool found = false;
  double grow = 1.0;
  Point3 reach{};
  for (CutPoint* c = g_cut_points.next; c; c = c->next) {
    const double t = ((c->point.x - a.x) * dx + (c->point.y - a.y) * dy + (c->point.z - a.z) * dz) / len2;
    if (t <= 1.0) continue;
    found = true;
    grow = t;
    reach = c->point;
    break;
  }
  free_cut_points();
  free_shape_list(shape);
  if (!found) {
    print_message("%s\n", lookup_message(kExtendMessageGroup, 1));
    return 0;
  }
  Point3 moved;
  transform_point(moved, reach, to_frame, 1);
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
  // The end vertex moves; a tapering end segment keeps its taper over the longer length.
  const size_t segment_index = at_end ? n - 2 : 0;
  EntityRecord seg = w.vertices[segment_index];
  const double ws = seg.vertex_start_width, we = seg.vertex_end_width;
  seek_current_entity(outer.id);
  g_current_entity.point2.x = moved.x;
  g_current_entity.point2.y = moved.y;
  update_current_entity();
  seek_current_entity(seg.id);
  if (at_end) g_current_entity.vertex_end_width = ws + (we - ws) * grow;
  else g_current_entity.vertex_start_width = we + (ws - we) * grow;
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
  w.head = g_current_entity;
  const ObjectId id = g_current_entity_id;
  if (w.head.polyline_flags & (0x08 | 0x10 | 0x40)) return -1;
  w.closed = (w.head.polyline_flags & 0x01) != 0;
  while (next_entity_unskipped() == 0 && g_current_entity.type == kCoreVertex) w.vertices.push_back(g_current_entity);
  if (g_current_entity.type != kCoreSequenceEnd || w.vertices.size() < 2) return -1;
  w.end = g_current_entity;
  for (EntityRecord* r : {&w.head, &w.end}) r->object = nullptr, r->extended_data = nullptr;
  for (EntityRecord& v : w.vertices) v.object = nullptr, v.extended_data = nullptr;
  TransformMatrix to_frame;
  world_to_normal_frame_matrix(to_frame, w.head.extrusion);
  std::vector<Piece> pieces;
  double total = 0.0;
  for (int i = 0; i < w.segments(); ++i) {
    pieces.push_back(piece_of(w, i));
    total += pieces.back().length;
  }
  Point3 f1, f2;
  transform_point(f1, p1, to_frame, 1);
  transform_point(f2, p2, to_frame, 1);
  double q1 = nearest_parameter(pieces, w.segments(), f1), q2 = nearest_parameter(pieces, w.segments(), f2);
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
