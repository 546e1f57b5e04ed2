/*
 * Cuts or lengthens picked objects against edges, for both commands through one shared loop. The
 * edges are either copied once from a chosen set or, when none was chosen, gathered afresh for
 * each pick. Every pick is brought to world coordinates, the picked entity is made the shared
 * current entity, and its type decides which routine works on it. Those routines edit the current
 * record in place, write it back and redraw it, so whatever moves the entity cursor has to run
 * before the picked object is sought. The projection and edge modes are shared state that keywords
 * can change between picks, with the old value recorded for undo.
 */
#include "commands/edit/trim_extend_command.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/curve_edit_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/geometry_bridge.h"
#include "commands/edit/transform_selection.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "display/plane_warning.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/polyline_segments.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

// 0 uses no projection, 1 projects along the default extrusion, 2 along the current view
// direction. It also indexes the mode names and offsets the report message, so it has to stay
// within 0 to 2.
int16_t g_trim_projection_mode = 1;
int16_t g_trim_edge_mode = 0;
// Kept at unit length by compute_projection_plane; pick_view_direction returns it unscaled when no
// usable viewport direction exists.
Vector3 g_projection_normal{0.0, 0.0, 1.0};
int g_projection_active = 0;
HatchLinkHooks g_hatch_link_hooks;

void notify_if_hatch_linked(ObjectId id, int flag) {
  if (g_hatch_link_hooks.notify_if_hatch_linked) g_hatch_link_hooks.notify_if_hatch_linked(id, flag);
}

namespace {

// Messages of groups 323, 324, 173 and 0.
constexpr int kMsgTrimPrompt = 9, kMsgExtendPrompt = 10, kMsgLoopKeywords = 12;
// First of a block of twelve reports: 6 is added for edge mode 1, 2 per projection mode and 1 for
// extend. Edge mode 1 with projection mode 2 in extend gives 21 + 6 + 4 + 1 = 32, the last number
// before the projection prompt at 33.
constexpr int kMsgModeReportFirst = 21, kMsgProjectionPrompt = 33, kMsgProjectionNames = 34;
constexpr int kMsgEdgePrompt = 37, kMsgNoExtendName = 38, kMsgExtendName = 39;
constexpr int kMsgCuttingEdges = 45, kMsgBoundaryEdges = 46, kMsgProjectionKeywords = 47, kMsgEdgeKeywords = 48;
constexpr int kMsgCannotTrim = 1, kMsgCircleNeedsTwo = 3;
constexpr int kMsgNothingBeyond = 1, kMsgCannotExtend = 2;
constexpr int kMsgNoIntersection = 5;  // group 0

constexpr int kKeywordProject = 1, kKeywordEdge = 2, kKeywordUndo = 3;

const char* trim_message(int id) { return lookup_message(kTrimMessageGroup, id); }

void print_line(const char* text) { print_message("%s\n", text); }

// Fills the first "%s" by plain text replacement, not by formatting; a text without one comes back
// unchanged and the argument is dropped.
std::string with_argument(const char* text, const char* argument) {
  std::string s = text;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, argument);
  return s;
}

// Derives the normal and the active flag from the projection mode. Mode 2 without a current
// viewport falls back to the default extrusion, as in mode 1.
void compute_projection_plane() {
  if (g_trim_projection_mode == 0) {
    g_projection_active = 0;
    g_projection_normal = Vector3{0.0, 0.0, 1.0};
    return;
  }
  Vector3 n = g_default_extrusion;
  if (g_trim_projection_mode == 2 && g_current_viewport) n = g_current_viewport->view_direction;
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A zero-length direction would divide by zero, so the z axis stands in for it.
  g_projection_normal = length > 0.0 ? Vector3{n.x / length, n.y / length, n.z / length} : Vector3{0.0, 0.0, 1.0};
  g_projection_active = 1;
}

Point3 frame_to_world(const Point3& p, const Vector3& normal) {
  TransformMatrix m;
  normal_frame_to_world_matrix(m, normal);
  Point3 out;
  transform_point(out, p, m, 1);
  return out;
}

Point3 world_to_frame(const Point3& p, const Vector3& normal) {
  TransformMatrix m;
  world_to_normal_frame_matrix(m, normal);
  Point3 out;
  transform_point(out, p, m, 1);
  return out;
}

// Left squared because callers compare it with g_edit_point_tolerance_sq or with another squared
// distance, so no root is needed.
double distance_sq(const Point3& a, const Point3& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// The copy of one polyline segment given in the polyline's frame.
EntityShape* polyline_segment_shape(const Point3& p1, const Point3& p2, double bulge, double elevation,
                                    const Vector3& extrusion) {
  // A bulge of zero has no finite radius: the sine below would be 0 and the division would fail.
  // Such a segment is built as a straight line from world points.
  if (std::fabs(bulge) < 1e-10) {
    EntityShape* s = make_segment_shape(frame_to_world(Point3{p1.x, p1.y, elevation}, extrusion),
                                        frame_to_world(Point3{p2.x, p2.y, elevation}, extrusion));
    if (s) s->normal = extrusion;
    return s;
  }
  const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // Coinciding ends define no arc, and the chord is a divisor below. The null result is dropped by
  // push.
  if (chord * chord <= g_edit_point_tolerance_sq) return nullptr;
  // The included angle is 4 atan(bulge); the centre lies off the chord's middle.
  const double included = 4.0 * std::atan(std::fabs(bulge));
  // With p1 (0,0), p2 (2,0) and bulge 0.4142 the included angle is 90 degrees, the radius 2 / (2 *
  // 0.7071) = 1.414 and the offset 1.414 * 0.7071 = 1. The centre is then (1,1), and the arc runs
  // from 225 to 315 degrees, below the chord.
  const double radius = chord / (2.0 * std::sin(included / 2.0));
  const double mx = (p1.x + p2.x) / 2.0, my = (p1.y + p2.y) / 2.0;
  // For a bulge above 1 in size the half angle passes 90 degrees, so the cosine and this offset
  // turn negative and the centre moves to the other side of the chord without a separate case.
  const double off = radius * std::cos(included / 2.0);
  const double ux = -(p2.y - p1.y) / chord, uy = (p2.x - p1.x) / chord;  // left of the chord
  const double side = bulge > 0.0 ? 1.0 : -1.0;
  const double cx = mx + side * off * ux, cy = my + side * off * uy;
  auto* s = new EntityShape;
  s->kind = kShapeArc;
  s->a = Point3{cx, cy, elevation};
  const double a1 = normalize_angle(std::atan2(p1.y - cy, p1.x - cx));
  const double a2 = normalize_angle(std::atan2(p2.y - cy, p2.x - cx));
  // The radius, start and end angle share one point. A negative bulge runs clockwise from p1 to
  // p2, so its ends are swapped to keep the stored arc counter-clockwise.
  s->b = Point3{radius, bulge > 0.0 ? a1 : a2, bulge > 0.0 ? a2 : a1};
  s->end_angle = s->b.z;
  s->normal = extrusion;
  return s;
}

// Puts the shape at the head of the list, which then owns it, so the list runs in reverse order of
// adding. Null is ignored, which lets callers pass a failed copy straight on. The edge mode in
// force at this moment is stamped on the shape.
void push(EntityShape** list, EntityShape* s) {
  if (!s) return;
  s->edge_sign = g_trim_edge_mode ? 1.0 : -1.0;
  s->next = *list;
  *list = s;
}

}  // namespace

// Gives a unit vector: the current viewport's direction if it has length, otherwise the projection
// normal.
Vector3 pick_view_direction() {
  if (g_current_viewport) {
    const Vector3 d = g_current_viewport->view_direction;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0) return Vector3{d.x / length, d.y / length, d.z / length};
  }
  return g_projection_normal;
}

// Finds the point of the segment that lies under the pick as seen on screen. Points are turned
// into the view's frame, where z is depth, the foot is taken in x and y, and the depth is
// interpolated along the segment. With a (0,0,0), b (10,0,5) and pick (4,3,9), the foot is (4,0),
// t is 0.4 and the depth is 2; the pick's own depth plays no part.
Point3 project_pick_on_segment(const Point3& pick, const EntityShape& s) {
  const Vector3 n = pick_view_direction();
  const Point3 a = world_to_frame(s.a, n), b = world_to_frame(s.b, n), p = world_to_frame(pick, n);
  double x = 0.0, y = 0.0;
  perpendicular_foot_2d(p.x, p.y, a.x, a.y, b.x, b.y, &x, &y, 1);
  const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  // A segment seen end on has no length in this frame; t is then 0 and the depth of its first end
  // is used.
  const double t = len2 > 0.0 ? ((x - a.x) * (b.x - a.x) + (y - a.y) * (b.y - a.y)) / len2 : 0.0;
  return frame_to_world(Point3{x, y, a.z + (b.z - a.z) * t}, n);
}

namespace {

// The angle (own frame) of the point of the current circle or arc nearest to the pick.
double pick_angle_on_round(const Point3& pick, const EntityRecord& e) {
  // The extrusion frame is where the centre and angles of a circle or arc are stored. The point's
  // height in that frame is ignored.
  const Point3 p = world_to_frame(pick, e.extrusion);
  return normalize_angle(std::atan2(p.y - e.centre.y, p.x - e.centre.x));
}

double angle_of_point(const Point3& world, const EntityRecord& e) { return pick_angle_on_round(world, e); }

// The reverse of pick_angle_on_round: an angle in the entity's own frame becomes a world point at
// its elevation.
Point3 round_point(const EntityRecord& e, double angle) {
  return frame_to_world(Point3{e.centre.x + e.radius * std::cos(angle), e.centre.y + e.radius * std::sin(angle),
                               e.elevation},
                        e.extrusion);
}

void redraw() {
  if (g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
}
void erase_display(ObjectId id) {
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
}

// Writes the current entity back and draws it again.
void rewrite_current_entity() {
  // The erase comes first, while the stored entity still has its old shape; after the write-back
  // the old image could no longer be derived from it.
  erase_display(g_current_entity_id);
  update_current_entity();
  redraw();
}

// Appends the current record as a new entity of the same type and properties and draws it.
void append_piece() {
  // Zero means the append succeeded; a failed append draws nothing.
  if (append_current_entity() == 0) redraw();
}

}  // namespace

// Adds the current entity's boundary copies to the list. For a polyline this steps the shared
// entity cursor through its vertices, so on return the caller can't count on the header still
// being current.
void add_boundary_records(EntityShape** list) {
  EntityRecord& e = g_current_entity;
  if (e.type == kCorePolyline) {
    // Meshes are no boundaries.
    if (e.polyline_flags & 0x50) return;
    // Elevation, extrusion and the 3D flag are taken from the header now, because e refers to the
    // shared record, which stepping through the vertices refills.
    const double elevation = e.elevation;
    const Vector3 extrusion = e.extrusion;
    const bool three_d = (e.polyline_flags & 0x08) != 0;
    if (next_plain_vertex() != 0) return;
    int step;
    // A step of 0 delivers a segment with more to follow and 1 delivers the last one, which still
    // has to be added before the loop ends. Any other value ends the walk without a segment.
    while ((step = next_polyline_segment()) == 0 || step == 1) {
      EntityShape* s = three_d ? make_segment_shape(e.point1, e.point2)
                               : polyline_segment_shape(e.point1, e.point2, e.bulge, elevation, extrusion);
      push(list, s);
      if (step == 1) break;
    }
    return;
  }
  if (e.type == kCoreObjectOnly) {
    // Met through its own class's intersections.
    auto* s = new EntityShape;
    // Carries just the id and no geometry, so code that reads coordinates from a shape has to test
    // for this kind first, as implied_boundary_set does.
    s->kind = kShapeObject;
    s->id = g_current_entity_id;
    push(list, s);
    return;
  }
  push(list, copy_current_entity_shape());
}

namespace {

// An entity kept only in the object model (a ray, a construction line) is cut or lengthened by
// the curve operations of its class, against the same edges; the pick is in world coordinates.
void trim_or_extend_object(int trim, const Point3& pick, const EntityShape* boundaries) {
  std::vector<GeometryRecord> records;
  for (const EntityShape* s = boundaries; s; s = s->next) records.push_back(geometry_record_of(*s));
  // Linked in a second pass, once the vector has stopped growing: a reallocation during the first
  // pass would leave the next pointers dangling.
  for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
  const GeometryRecord* edges = records.empty() ? nullptr : &records.front();
  Plane3d plane;
  // The plane passes through the origin. If projection is off, or the plane cannot be set, the
  // curve operations receive a null plane.
  const bool projected = g_projection_active && plane.set(Point3d(0, 0, 0), Vector3d::fromVector3(g_projection_normal));
  Point3 frame_pick{};
  world_to_normal_point(pick, frame_pick);
  const Point3d at = Point3d::fromPoint3(frame_pick);
  // The curve operations read the edge mode from this global, so it is lent the command's mode for
  // the call and restored afterwards.
  const int16_t saved_mode = g_edge_extension_mode;
  g_edge_extension_mode = g_trim_edge_mode;
  // Remembered so that a new entity can be noticed after the call by comparing ids.
  const ObjectId before = g_last_entity_appended;
  erase_display(g_current_entity_id);
  if (trim) trim_current_curve(edges, at, projected ? &plane : nullptr);
  else extend_current_curve(edges, at, projected ? &plane : nullptr);
  g_edge_extension_mode = saved_mode;
  redraw();
  // A piece cut off the middle joined the space: it is shown too.
  if (g_last_entity_appended != before && !g_last_entity_appended.isNull()) {
    // Makes the new piece the current entity, since redraw draws whatever is current. The caller
    // closes it.
    seek_current_entity(g_last_entity_appended);
    redraw();
  }
}

}  // namespace

// Trims the current line, circle or arc and returns 1 if it changed. The pick is put among the
// intersections as a tagged cut point, and its neighbours in the list bound the part to remove. On
// a line from 0 to 10 with edges at 3 and 7 and a pick at 5, the entity keeps 0 to 3 and a new one
// gets 7 to 10. The boundaries stay the caller's.
int trim_simple_entity(const Point3& pick, const EntityShape* boundaries) {
  EntityRecord& e = g_current_entity;
  const int type = e.type;
  if (type != kCoreLine && type != kCoreCircle && type != kCoreArc && type != kCoreOldLine) {
    print_line(lookup_message(kTrimEntityMessageGroup, kMsgCannotTrim));
    return 0;
  }
  if (type == kCoreCircle) e.start_angle = 0.0;
  EntityShape* shape = copy_current_entity_shape();
  if (!shape) {
    print_line(lookup_message(kTrimEntityMessageGroup, kMsgCannotTrim));
    return 0;
  }
  const bool segment = shape->kind == kShapeSegment;
  // The pick is moved onto the entity itself, so that it takes its place among the intersections
  // along it.
  const Point3 projected = segment ? project_pick_on_segment(pick, *shape) : round_point(e, pick_angle_on_round(pick, e));
  free_cut_points();
  g_cut_param_base = 0.0;
  // The tag is set just for the pick's node and cleared before the intersections are collected;
  // the search below recognises the pick by it.
  g_cut_point_tag = 1;
  add_cut_point(projected, *shape, kCutTrim);
  g_cut_point_tag = 0;
  collect_cut_points(*shape, boundaries, kCutTrim, g_trim_edge_mode, g_projection_normal);
  CutPoint* pick_node = nullptr;
  CutPoint* before = nullptr;
  CutPoint* last = nullptr;
  // Runs to the end even after the pick is found, because a circle may need the final node as its
  // neighbour.
  for (CutPoint* p = g_cut_points.next; p; p = p->next) {
    if (p->tag == 1 && !pick_node) {
      pick_node = p;
      before = last;
    }
    last = p;
  }
  // A pick that fell on an intersection has no node of its own: nothing is cut.
  if (g_cut_point_count < 2 || !pick_node) {
    print_line(lookup_message(0, kMsgNoIntersection));
    free_shape_list(shape);
    free_cut_points();
    return 0;
  }
  CutPoint* r = before;
  CutPoint* q = pick_node->next;
  // A circle has no ends, so a missing neighbour is taken from the other end of the list. With
  // crossings at 90 and 180 degrees and a pick at 45, r becomes 180 and q is 90; the arc from 90
  // to 180 is kept.
  if (type == kCoreCircle) {
    if (!r) r = last;
    if (!q) q = g_cut_points.next;
  }
  const double tol_sq = g_edit_point_tolerance_sq;
  int changed = 0;
  if (segment) {
    // An intersection on an end of the line cuts nothing there; keeping it would leave a piece of
    // no length.
    if (r && distance_sq(r->point, e.point1) <= tol_sq) r = nullptr;
    if (q && distance_sq(q->point, e.point2) <= tol_sq) q = nullptr;
    // The first piece overwrites point2, so the old end is saved for the second.
    const Point3 old_end = e.point2;
    if (r && q) {
      const Point3 r_point = r->point, q_point = q->point;
      e.point2 = r_point;
      rewrite_current_entity();
      // The first piece is already stored, so the same record can be reused as the template of the
      // second, which inherits its other properties.
      e.point1 = q_point;
      e.point2 = old_end;
      append_piece();
      changed = 1;
    } else if (r) {
      e.point2 = r->point;
      rewrite_current_entity();
      changed = 1;
    } else if (q) {
      e.point1 = q->point;
      rewrite_current_entity();
      changed = 1;
    }
  } else if (type == kCoreCircle) {
    // With a single crossing the wrap-around gives the same node on both sides, and one point does
    // not bound a part to remove.
    if (r == q) {
      print_line(lookup_message(kTrimEntityMessageGroup, kMsgCircleNeedsTwo));
    } else {
      // The part kept runs counter-clockwise from the node after the pick to the node before it.
      // The type change below turns the circle into an arc under the same entity id.
      const double start = angle_of_point(q->point, e), end = angle_of_point(r->point, e);
      if (std::fabs(normalize_angle(end - start)) > kEditAngleTolerance) {
        e.type = kCoreArc;
        e.start_angle = start;
        e.end_angle = end;
        rewrite_current_entity();
        changed = 1;
      }
    }
  } else {
    const double start = e.start_angle, end = e.end_angle;
    double ra = 0.0, qa = 0.0;
    if (r) {
      ra = angle_of_point(r->point, e);
      // The remainder compares angles across the full turn: 359.9999 and 0 degrees differ by
      // 0.0001, not by nearly 360.
      if (std::fabs(std::remainder(ra - start, kTwoPi)) < kEditAngleTolerance) r = nullptr;
    }
    if (q) {
      qa = angle_of_point(q->point, e);
      if (std::fabs(std::remainder(qa - end, kTwoPi)) < kEditAngleTolerance) q = nullptr;
    }
    if (r && q) {
      e.end_angle = ra;
      rewrite_current_entity();
      e.start_angle = qa;
      e.end_angle = end;
      append_piece();
      changed = 1;
    } else if (r || q) {
      if (r) e.end_angle = ra;
      else e.start_angle = qa;
      // Writes only if some sweep is left; otherwise the stored arc stays as it was.
      if (std::fabs(std::remainder(e.end_angle - e.start_angle, kTwoPi)) > kEditAngleTolerance) {
        rewrite_current_entity();
        changed = 1;
      }
    }
  }
  free_shape_list(shape);
  free_cut_points();
  if (changed) notify_if_hatch_linked(g_current_entity_id, 1);
  return changed;
}

// Lengthens the current line or arc at the end nearer the pick and returns 1 if it changed.
// Circles, which have no end to move, are refused with a message. The boundary list is only read.
int extend_current_entity(const Point3& pick, const EntityShape* boundaries) {
  EntityRecord& e = g_current_entity;
  if (e.type != kCoreLine && e.type != kCoreArc && e.type != kCoreOldLine) {
    print_line(lookup_message(kExtendMessageGroup, kMsgCannotExtend));
    return 0;
  }
  EntityShape* shape = copy_current_entity_shape();
  if (!shape) {
    print_line(lookup_message(kExtendMessageGroup, kMsgCannotExtend));
    return 0;
  }
  free_cut_points();
  // Hands the pick to the collecting step through shared state, so it is set before the call.
  g_cut_pick_world = pick;
  collect_extension_points(*shape, boundaries, g_trim_edge_mode, g_projection_normal);
  int changed = 0;
  if (shape->kind == kShapeSegment) {
    // The end nearer the pick grows; only points beyond that end count.
    const bool at_end = distance_sq(pick, e.point2) <= distance_sq(pick, e.point1);
    const Point3 from = at_end ? e.point1 : e.point2, to = at_end ? e.point2 : e.point1;
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const double len2 = dx * dx + dy * dy + dz * dz;
    for (CutPoint* p = g_cut_points.next; p; p = p->next) {
      // t is 0 at the fixed end and 1 at the growing one. On a line from 0 to 10, candidates at 4,
      // 15 and 20 give 0.4, 1.5 and 2, and the line grows to 15. The first t above 1 wins, so the
      // result depends on the order of the list.
      const double t = ((p->point.x - from.x) * dx + (p->point.y - from.y) * dy + (p->point.z - from.z) * dz) / len2;
      if (t <= 1.0) continue;
      (at_end ? e.point2 : e.point1) = p->point;
      changed = 1;
      break;
    }
  } else {
    // The end nearer the pick, by the smallest added sweep.
    const bool at_end = distance_sq(pick, round_point(e, e.end_angle)) <= distance_sq(pick, round_point(e, e.start_angle));
    // Starts above a full turn, so a value still larger than that afterwards means that no
    // candidate was found.
    double best = kTwoPi + 1.0, best_angle = 0.0;
    for (CutPoint* p = g_cut_points.next; p; p = p->next) {
      const double a = angle_of_point(p->point, e);
      // The end angle grows counter-clockwise and the start angle clockwise, hence the swapped
      // difference. For an end at 90 degrees, candidates at 120 and 200 add 30 and 110, so 120 is
      // taken. Candidates already on the end are passed over by the tolerance.
      const double added = at_end ? normalize_angle(a - e.end_angle) : normalize_angle(e.start_angle - a);
      if (added > kEditAngleTolerance && added < best) best = added, best_angle = a;
    }
    if (best <= kTwoPi) {
      (at_end ? e.end_angle : e.start_angle) = best_angle;
      changed = 1;
    }
  }
  if (changed) {
    rewrite_current_entity();
    notify_if_hatch_linked(g_current_entity_id, 1);
  } else {
    print_line(lookup_message(kExtendMessageGroup, kMsgNothingBeyond));
  }
  free_shape_list(shape);
  free_cut_points();
  return changed;
}

namespace {

// Shows the current mode in the prompt and maps keywords 1 to 3 to modes 0 to 2. An empty or
// cancelled answer keeps the mode.
void set_projection_mode() {
  const char* names[3] = {trim_message(kMsgProjectionNames), trim_message(kMsgProjectionNames + 1),
                          trim_message(kMsgProjectionNames + 2)};
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = trim_message(kMsgProjectionKeywords);
  show_prompt(with_argument(trim_message(kMsgProjectionPrompt), names[g_trim_projection_mode]).c_str());
  const int rc = get_keyword(&r);
  if (rc >= 1 && rc <= 3) {
    // Recorded before the assignment, so that undo gets the old value.
    record_undo(0, &g_trim_projection_mode, sizeof g_trim_projection_mode, 0);
    g_trim_projection_mode = static_cast<int16_t>(rc - 1);
  }
}

void set_edge_mode() {
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = trim_message(kMsgEdgeKeywords);
  show_prompt(with_argument(trim_message(kMsgEdgePrompt),
                            trim_message(g_trim_edge_mode ? kMsgExtendName : kMsgNoExtendName))
                  .c_str());
  // Keyword 1 switches extended edges on and keyword 2 switches them off; other results change
  // nothing.
  const int rc = get_keyword(&r);
  if (rc == 1 || rc == 2) {
    record_undo(0, &g_trim_edge_mode, sizeof g_trim_edge_mode, 0);
    g_trim_edge_mode = rc == 1 ? 1 : 0;
  }
}

// The boundary copies of every object of the set.
EntityShape* boundaries_of(const std::vector<ObjectId>& set, ObjectId except) {
  EntityShape* list = nullptr;
  for (ObjectId id : set) {
    // Keeps the picked object from serving as its own edge when the edges are implied; a chosen
    // set passes the null id and skips nothing.
    if (id == except) continue;
    seek_current_entity(id);
    if (g_current_entity.type > 0) add_boundary_records(&list);
  }
  close_current_entity();
  return list;
}

// Every entity of the drawing's current space: the edges of a pick when none were chosen and no
// box around the picked object can be had.
std::vector<ObjectId> every_entity() {
  std::vector<ObjectId> ids;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    // Takes plain entities and the headers of complex ones, but not their parts:
    // add_boundary_records walks a polyline's vertices from its header.
    const int kind = g_current_entity_core.flags & kCoreSequenceKindMask;
    if (g_current_entity.type > 0 && (kind == kCoreSequencePlain || kind == kCoreSequenceComplex))
      ids.push_back(g_current_entity_id);
  }
  close_current_entity();
  return ids;
}

// The edges of a pick when none were chosen: for a trim, the objects crossing the display box of
// the picked object (a circle or arc by its whole circle, a polyline by its segments). Provisional:
// an extend, whose box reaches far beyond the picked end, takes every object of the space until
// the crossing search takes boxes beyond the display's integers; the nearest edge still decides.
std::vector<ObjectId> implied_boundary_set(ObjectId picked, int trim) {
  if (!trim) return every_entity();
  EntityShape* copies = nullptr;
  seek_current_entity(picked);
  if (g_current_entity.type > 0) add_boundary_records(&copies);
  close_current_entity();
  std::vector<Point3> corners;
  for (const EntityShape* c = copies; c; c = c->next) {
    if (c->kind == kShapeObject) {
      // An object-model entity gives no box here (a ray has no end).
      free_shape_list(copies);
      return every_entity();
    }
    if (c->kind == kShapeSegment) {
      corners.push_back(c->a);
      corners.push_back(c->b);
      continue;
    }
    TransformMatrix to_world;
    normal_frame_to_world_matrix(to_world, c->normal);
    // For circles and arcs b.x is the radius. The two bits of k choose the signs, giving the
    // corners (-r,-r), (r,-r), (-r,r) and (r,r) of the square around the circle in its own plane.
    // Their box still covers the circle in a tilted view.
    const double r = c->b.x;
    for (int k = 0; k < 4; ++k) {
      Point3 w;
      transform_point(w, Point3{c->a.x + (k & 1 ? r : -r), c->a.y + (k & 2 ? r : -r), c->a.z}, to_world, 1);
      corners.push_back(w);
    }
  }
  free_shape_list(copies);
  if (corners.empty()) return every_entity();
  MethodEntry entry;
  entry.method = kMethodCrossing;
  // Starts inside out, so that the first corner sets all four sides.
  PixelRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Point3& w : corners) {
    Point3 n;
    world_to_normal_point(w, n);
    int32_t x = 0, y = 0;
    // If a corner has no display position the box would be incomplete, so the whole space is
    // searched instead.
    if (!selection_point_to_display(n, &x, &y)) return every_entity();
    box.x_min = std::min(box.x_min, x), box.y_min = std::min(box.y_min, y);
    box.x_max = std::max(box.x_max, x), box.y_max = std::max(box.y_max, y);
  }
  // A pixel more each way, so that edges ending on the object's outline are met.
  box.x_min -= 1, box.y_min -= 1, box.x_max += 1, box.y_max += 1;
  entry.boxes.push_back(box);
  std::vector<FoundObject> found;
  find_entry_objects(entry, &found);
  std::vector<ObjectId> ids;
  // The picked object may be among those found; boundaries_of leaves it out.
  for (const FoundObject& f : found) ids.push_back(f.id);
  return ids;
}

// Both table entries share this handler: 90 trims, and the other number installed, 92, extends.
int trim_extend_handler(int number, const char*) { return number == 90 ? trim_command() : extend_command(); }

}  // namespace

int trim_or_extend(int flag) {
  // Done before any edge is copied, since the copies already test against the tolerances. Without
  // a viewport a height of 1 is assumed.
  set_edit_tolerances(g_current_viewport ? g_current_viewport->view_height : 1.0);
  compute_projection_plane();
  // Projected onto the construction plane, the edges are seen flat only when the view looks
  // straight onto it.
  if (g_trim_projection_mode == 1) warn_plane_not_parallel_to_view();
  print_line(trim_message(kMsgModeReportFirst + (g_trim_edge_mode ? 6 : 0) + 2 * g_trim_projection_mode + (flag ? 0 : 1)));
  print_line(trim_message(flag ? kMsgCuttingEdges : kMsgBoundaryEdges));
  std::vector<ObjectId> chosen;
  const int implied = select_edit_members(&chosen) == 0;
  // A cancelled choice ends the command; an empty one lets the objects near each pick serve.
  if (implied && input_cancelled()) return kCommandDone;
  // Chosen edges are copied once and serve all picks until the loop ends; implied ones are built
  // inside it.
  EntityShape* boundaries = implied ? nullptr : boundaries_of(chosen, kNullId);
  record_undo_group(0x800);
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(trim_message(flag ? kMsgTrimPrompt : kMsgExtendPrompt), "", 1,
                                             trim_message(kMsgLoopKeywords), 0, &entry);
    if (method == kMethodNone) {
      // An empty or cancelled answer ends the command. Keywords, and any other answer that names
      // no method, lead back to the prompt.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) break;
      if (entry.keyword == kKeywordProject) set_projection_mode();
      else if (entry.keyword == kKeywordEdge) set_edge_mode();
      else if (entry.keyword == kKeywordUndo && undo_last_step(0) == 0) record_undo_group(4);
      continue;
    }
    // A fence hands out every object it crosses, one after another.
    std::vector<PickedObject> picks;
    if (pick_object_flags(entry, &picks) == 0) continue;
    for (const PickedObject& picked : picks) {
      // Repeated for each pick because a keyword may have changed the projection mode since the
      // last one.
      compute_projection_plane();
      Point3 pick;
      normal_to_world_point(picked.point, pick);
      EntityShape* edges = boundaries;
      if (implied) edges = boundaries_of(implied_boundary_set(picked.id, flag), picked.id);
      // Has to follow the gathering of edges, which moves the shared cursor and closes the current
      // entity.
      seek_current_entity(picked.id);
      if (g_current_entity.type == kCoreObjectOnly) {
        trim_or_extend_object(flag, pick, edges);
      } else if (g_current_entity.type > 0) {
        if (flag && g_current_entity.type == kCorePolyline) trim_polyline(pick, edges);
        else if (flag) trim_simple_entity(pick, edges);
        else if (g_current_entity.type == kCorePolyline) extend_polyline(pick, edges);
        else extend_current_entity(pick, edges);
      }
      close_current_entity();
      // Implied edges belong to this pick alone; the chosen list is still needed and is freed
      // after the loop.
      if (implied) free_shape_list(edges);
    }
  }
  free_shape_list(boundaries);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

// Holds g_show_spline_frame at 0 while the loop runs and puts the user's value back on the way
// out, whatever the result code.
int trim_command() {
  const int saved = g_show_spline_frame;
  g_show_spline_frame = 0;
  const int rc = trim_or_extend(1);
  g_show_spline_frame = saved;
  return rc;
}

int extend_command() {
  const int saved = g_show_spline_frame;
  g_show_spline_frame = 0;
  const int rc = trim_or_extend(0);
  g_show_spline_frame = saved;
  return rc;
}

void install_trim_extend_commands() {
  set_command_handler(90, trim_extend_handler);
  set_command_handler(92, trim_extend_handler);
}

// Returns the modes, the projection and the hooks to their initial values. The hatch hook is
// cleared too, so it has to be installed again before hatch links are notified.
void reset_trim_extend_state() {
  g_trim_projection_mode = 1;
  g_trim_edge_mode = 0;
  g_projection_normal = Vector3{0.0, 0.0, 1.0};
  g_projection_active = 0;
  g_hatch_link_hooks = HatchLinkHooks{};
}
TR_REGISTER_STATE_RESET(reset_trim_extend_state, kResetRankProgram)

}  // namespace tracery
