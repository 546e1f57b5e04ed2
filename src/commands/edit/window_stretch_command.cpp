/*
 * Moves the parts of the selected entities that lie inside a window or polygon on the screen by
 * one world displacement and leaves the other parts in place. The command gathers the selection
 * and a base point, then runs a drag that stretches each record for the preview, and last sends
 * the same stretch through transform_selection with g_window_phase at 1. Records arrive one at a
 * time in g_current_entity, so what a polyline head or block reference settles is kept in shared
 * state for the vertices or attributes after it. Tests are made in display coordinates, while
 * g_window_offset is in world coordinates and must be set before a record is stretched.
 */
#include "commands/edit/window_stretch_command.h"

#include <cmath>
#include <vector>

#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/key_point_stretch.h"
#include "commands/edit/polyline_curve_fit.h"
#include "commands/edit/polyline_edit_command.h"
#include "commands/edit/spline_fit.h"
#include "commands/edit/transform_selection.h"
#include "drawing/header_globals.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "display/view_transform.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/geometry_values.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"
#include "selection/pixel_segment_tests.h"
#include "selection/preselection.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"

namespace tracery {

// The displacement in world coordinates, rewritten by every new cursor position of the drag and
// kept for the final pass.
Point3 g_window_offset{};
// 0 during the drag, 1 while the stretch is applied. Object-model entities get a displacement only
// at 1, and the drag's redraw does nothing unless it is 0.
int g_window_phase = 0;
// Set when something of the current entity changed. It is cleared at each main entity but not at
// vertices, attributes or sequence ends, so it carries on from the head through the records that
// follow.
int g_window_touched = 0;
// Set when a tested point has no place on the screen and so counts as outside; with a thickness
// only the raised end is judged for this.
int g_window_point_hidden = 0;

namespace {

constexpr int kMsgSelect = 2, kMsgNoWindow = 3, kMsgBase = 4, kMsgSecond = 5;
// A new chord at most this fraction of the old one is negligible: the segment turns straight.
constexpr double kNegligibleChord = 1e-9;
// Bulges up to this size count as straight and are not rescaled.
constexpr double kStraightBulge = 1e-10;

const char* message(int id) { return lookup_message(kWindowStretchMessageGroup, id); }

// The current polyline's vertices as the head found them (world), for the segment ends.
struct PolylineState {
  // Set by a head and cleared by the next main entity, so a vertex without a head before it is
  // left alone.
  bool active = false;
  bool closed = false;
  bool three_d = false;
  Vector3 extrusion{0, 0, 1};
  double elevation = 0.0;      // before the move
  double new_elevation = 0.0;  // after it
  std::vector<Point3> vertices;  // world, as found
  // Advances only for records that begin_polyline also stored; both places must skip the same
  // records, or vertices would be paired with the wrong positions.
  size_t next = 0;               // index of the next vertex record
  int owner_touched = 0;
};
PolylineState g_polyline;
// Whether the insertion point of the last block reference moved; the attributes after it follow
// this and not their own positions.
int g_block_touched = 0;
Point3 g_base{};  // normal frame

Point3 frame_to_world(const Vector3& extrusion, const Point3& p) {
  TransformMatrix m;
  normal_frame_to_world_matrix(m, extrusion);
  Point3 w;
  transform_point(w, p, m, 1);
  return w;
}
Point3 world_to_frame(const Vector3& extrusion, const Point3& p) {
  TransformMatrix m;
  world_to_normal_frame_matrix(m, extrusion);
  Point3 f;
  transform_point(f, p, m, 1);
  return f;
}
// The part of the displacement along the extrusion. Planar entities keep only x and y per point,
// so this part goes into their elevation: for extrusion (0, 0, 1) and offset (3, 4, 5) it is 5.
double normal_component(const Vector3& extrusion) {
  return g_window_offset.x * extrusion.x + g_window_offset.y * extrusion.y + g_window_offset.z * extrusion.z;
}

// A planar point (x, y at the elevation) moved when inside; 1 when it moved.
int move_planar_point(Point3* planar, double elevation, const Vector3& extrusion) {
  // The elevation passed in must still be the old one. The caller raises it once, after all points
  // are tested, or later points would be tested at the wrong height.
  Point3 w = frame_to_world(extrusion, Point3{planar->x, planar->y, elevation});
  if (!move_point_in_window(&w)) return 0;
  const Point3 back = world_to_frame(extrusion, w);
  planar->x = back.x;
  planar->y = back.y;
  return 1;
}

// The whole current planar entity moves by the displacement.
void move_planar_whole(EntityRecord& e, Point3* const* points, int count) {
  // The frame images of the offset and of the origin are subtracted, which leaves a pure
  // displacement even if the matrix carries a translation.
  const Point3 d = world_to_frame(e.extrusion, g_window_offset);
  const Point3 o = world_to_frame(e.extrusion, Point3{0, 0, 0});
  for (int i = 0; i < count; ++i) {
    points[i]->x += d.x - o.x;
    points[i]->y += d.y - o.y;
  }
  e.elevation += normal_component(e.extrusion);
  g_window_touched = 1;
}

double chord(const Point3& a, const Point3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The bulge after one end of a segment moved: the arc keeps its height.
double scaled_bulge(double bulge, double old_chord, double new_chord) {
  // Also catches two zero chords, which would otherwise divide zero by zero below.
  if (new_chord <= old_chord * kNegligibleChord) return 0.0;
  // A bulge is twice the arc's height over its chord, so bulge times chord stays constant. Bulge 1
  // on a chord of 10 has height 5; on a chord of 20 it becomes 0.5, again height 5.
  return bulge * old_chord / new_chord;
}

void stretch_arc(EntityRecord& e) {
  const double sweep = normalize_angle(e.end_angle - e.start_angle);
  Point3 s{e.centre.x + e.radius * std::cos(e.start_angle), e.centre.y + e.radius * std::sin(e.start_angle), 0};
  Point3 t{e.centre.x + e.radius * std::cos(e.end_angle), e.centre.y + e.radius * std::sin(e.end_angle), 0};
  // Both ends are tested at their old places before anything in the record changes.
  const Point3 ws = frame_to_world(e.extrusion, Point3{s.x, s.y, e.elevation});
  const Point3 wt = frame_to_world(e.extrusion, Point3{t.x, t.y, e.elevation});
  const int in_s = point_in_window(ws), in_t = point_in_window(wt);
  if (!in_s && !in_t) return;
  // With both ends inside the arc moves rigidly: shifting the centre is enough, radius and angles
  // stay.
  if (in_s && in_t) {
    Point3* points[1] = {&e.centre};
    move_planar_whole(e, points, 1);
    return;
  }
  g_window_touched = 1;
  // The bulge is the tangent of a quarter of the sweep: a half circle gives 1.
  const double bulge = std::tan(sweep / 4.0);
  const double old_chord = chord(s, t);
  Point3 moved = world_to_frame(e.extrusion, Point3{(in_s ? ws : wt).x + g_window_offset.x,
                                                     (in_s ? ws : wt).y + g_window_offset.y,
                                                     (in_s ? ws : wt).z + g_window_offset.z});
  if (in_s) s = moved;
  else t = moved;
  // The arc has one elevation, so the end outside the window follows the displacement along the
  // extrusion too; only in the plane does it stay.
  e.elevation += normal_component(e.extrusion);
  const double new_chord = chord(s, t);
  const double b = scaled_bulge(bulge, old_chord, new_chord);
  if (b == 0.0) return;  // no arc over a vanishing chord: it stays as it was
  // The arc from s to t of the bulge (counterclockwise for a positive bulge).
  const double included = 4.0 * std::atan(b);
  // Example: centre (0, 0), radius 5, from 0 to 180 degrees, with the end (-5, 0) moved by (-10,
  // 0). The chord grows from 10 to 20 and the bulge drops from 1 to 0.5, so the included angle is
  // about 106.26 degrees, the radius 20 / (2 * 0.8) = 12.5, h is 7.5 and the centre (-5, -7.5).
  const double radius = new_chord / (2.0 * std::sin(included / 2.0));
  const double mx = (s.x + t.x) / 2.0, my = (s.y + t.y) / 2.0;
  const double dx = t.x - s.x, dy = t.y - s.y;
  // Distance from the chord's midpoint to the centre, on the left of s->t for arcs under a half turn.
  const double h = radius * std::cos(included / 2.0);
  // h is negative for arcs over a half turn, which puts the centre on the other side of the chord
  // without a separate case.
  e.centre.x = mx - dy / new_chord * h;
  e.centre.y = my + dx / new_chord * h;
  e.radius = std::fabs(radius);
  e.start_angle = normalize_angle(std::atan2(s.y - e.centre.y, s.x - e.centre.x));
  e.end_angle = normalize_angle(std::atan2(t.y - e.centre.y, t.x - e.centre.x));
}

void stretch_text(EntityRecord& e) {
  const int h = e.horizontal_justification, v = e.vertical_justification;
  // Centred texts (middle included) follow their alignment point, the others their insertion.
  const bool by_alignment = (h != 0 || v != 0) && (h <= 2 || h == 4);
  // One point decides for the whole text; horizontal values 3 and 5 are judged by the insertion
  // point.
  const Point3& test = by_alignment ? e.align_point : e.text_point;
  const Point3 w = frame_to_world(e.extrusion, Point3{test.x, test.y, e.elevation});
  if (!point_in_window(w)) return;
  // Both points move together, even if only the tested one is inside, so a text is shifted and
  // never deformed.
  Point3* points[2] = {&e.text_point, &e.align_point};
  move_planar_whole(e, points, 2);
}

// The head of a polyline: its vertices are read for the segment ends.
void begin_polyline(EntityRecord& head) {
  // Starting afresh also drops the vertices of the polyline before and sets next back to 0.
  g_polyline = PolylineState{};
  g_polyline.active = true;
  g_polyline.closed = (head.polyline_flags & 1) != 0;
  g_polyline.three_d = (head.polyline_flags & 0x58) != 0;
  g_polyline.extrusion = head.extrusion;
  g_polyline.elevation = head.elevation;
  // All vertices of a planar polyline share one elevation, so the displacement along the extrusion
  // is applied once here and handed to each vertex.
  g_polyline.new_elevation = head.elevation + (g_polyline.three_d ? 0.0 : normal_component(head.extrusion));
  const ObjectId head_id = g_current_entity_id;
  SavedCursorState* walker = new_entity_walker();
  // Without a walker the vertex list stays empty, and stretch_vertex then leaves every vertex as
  // it is.
  if (!walker) return;
  seek_current_entity(head_id);
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    const EntityRecord& v = g_current_entity;
    if ((v.vertex_flags & 0x80) && !(v.vertex_flags & 0x40)) continue;  // face records
    g_polyline.vertices.push_back(v.vertex_flags & 0xe0 ? v.point2
                                                        : frame_to_world(head.extrusion,
                                                                         Point3{v.point2.x, v.point2.y, head.elevation}));
  }
  close_current_entity();
  delete_entity_walker(walker);
  // head refers to g_current_entity, into which the walk above reads other records; the new
  // elevation is therefore assigned only after the walker is gone.
  head.elevation = g_polyline.new_elevation;
  g_window_touched = 1;  // a head is written with its vertices
}

void stretch_vertex(EntityRecord& v) {
  // The same records are skipped as in begin_polyline, before next is advanced, to keep the two in
  // step.
  if ((v.vertex_flags & 0x80) && !(v.vertex_flags & 0x40)) return;
  const size_t k = g_polyline.next++;
  if (k >= g_polyline.vertices.size()) return;
  const Point3 old_world = g_polyline.vertices[k];
  Point3 world = old_world;
  const int moved = move_point_in_window(&world);
  // These vertices hold their point in world coordinates, so it is stored without going through
  // the frame, and no bulge is adjusted.
  if (v.vertex_flags & 0xe0) {
    v.point2 = world;
    return;
  }
  const Point3 planar = world_to_frame(g_polyline.extrusion, world);
  v.point2.x = planar.x;
  v.point2.y = planar.y;
  v.elevation = g_polyline.new_elevation;
  // The bulge describes the segment from this vertex to the next one, so the next vertex has to be
  // judged as well.
  if (std::fabs(v.bulge) <= kStraightBulge) return;
  const bool last = k + 1 >= g_polyline.vertices.size();
  if (last && !g_polyline.closed) return;
  // For the closing segment of a closed polyline the next vertex is the first, which was already
  // stretched. The stored list still has its old position, so it is tested where it was and not
  // moved twice.
  const Point3 next_old = g_polyline.vertices[last ? 0 : k + 1];
  Point3 next_new = next_old;
  // Probing the next vertex sets g_window_touched as a side effect; the value is saved so that a
  // neighbour's move does not mark this vertex.
  const int touched = g_window_touched;
  const int next_moved = move_point_in_window(&next_new);
  g_window_touched = touched || moved;
  if (moved == next_moved) return;  // both ends or neither: the arc keeps its shape
  const Point3 a0 = world_to_frame(g_polyline.extrusion, old_world), b0 = world_to_frame(g_polyline.extrusion, next_old);
  const Point3 a1 = world_to_frame(g_polyline.extrusion, world), b1 = world_to_frame(g_polyline.extrusion, next_new);
  v.bulge = scaled_bulge(v.bulge, chord(a0, b0), chord(a1, b1));
}

bool inside_window(const Point3& world) { return point_in_window(world) != 0; }

// The callback of transform_selection and of the drag preview; world positions of the extended
// data inside the window move too.
void stretch_member() {
  stretch_entity_in_window();
  move_ext_data_points(inside_window, g_window_offset);
}
// The preview stretches the record but not its extended data, which only stretch_member moves.
int stretch_drag_redraw(DragCursor*) {
  if (g_window_phase != 0) return kDragNothingNew;
  return stretch_entity_in_window();
}

// The sentinel start keeps the first cursor position from passing as a repeated one.
Point3 g_previous_cursor{kDragSentinel, kDragSentinel, kDragSentinel};

int window_drag(DragCursor* cursor) {
  g_last_point = g_base;
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed;
  Point3 p{};
  const int rc = g_drag_state != 0 ? get_point(&r, &p) : get_point_from_base(&r, &p);
  const int motion = rc == kInputValue && answer_was_motion();
  // Any answer other than a motion, a cancel or empty answer included, ends a running drag before
  // the result is returned.
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  // A motion that did not change the point leaves the offset alone and spares a redraw.
  if (motion && p.x == g_previous_cursor.x && p.y == g_previous_cursor.y && p.z == g_previous_cursor.z)
    return kDragNothingNew;
  g_previous_cursor = p;
  if (cursor) cursor->point = p;
  // The difference is taken in the normal frame and converted as a vector, since entity points are
  // tested and moved in world coordinates.
  const Vector3 d{p.x - g_base.x, p.y - g_base.y, p.z - g_base.z};
  normal_to_world_vector(d, g_window_offset);
  return kInputValue;
}

// A rectangle counts as absent when its right edge is left of its left edge, the state
// clear_window leaves; a polygon alone is enough.
bool window_entered() {
  return !(g_last_selection_window[2] < g_last_selection_window[0]) || !g_last_selection_polygon.empty();
}

void clear_window() {
  g_last_selection_window[0] = 1;
  g_last_selection_window[2] = 0;
  g_last_selection_polygon.clear();
}

int stretch_command_handler(int, const char*) { return selection_transform_command(); }

}  // namespace

// Even-odd rule: one crossing means inside, two mean outside, and an empty polygon gives 0. The
// point is passed to ray_crosses_edge through g_current_vector, which is overwritten.
int point_in_selection_polygon(int32_t x, int32_t y) {
  g_current_vector = PixelVector{x, y, x, y};
  int crossings = 0;
  for (const PolygonEdge& e : g_last_selection_polygon) {
    const int32_t edge[4] = {e.x1, e.y1, e.x2, e.y2};
    crossings += ray_crosses_edge(edge);
  }
  return crossings & 1;
}

namespace {
// 0 outside, 1 inside, -1 not on the screen.
int inside_at(const Point3& world) {
  Point3 normal;
  world_to_normal_point(world, normal);
  int32_t x = 0, y = 0;
  if (!selection_point_to_display(normal, &x, &y)) return -1;
  // A polygon takes precedence over the rectangle, whose borders count as inside.
  if (!g_last_selection_polygon.empty()) return point_in_selection_polygon(x, y);
  return x >= g_last_selection_window[0] && x <= g_last_selection_window[2] && y >= g_last_selection_window[1] &&
                 y <= g_last_selection_window[3]
             ? 1
             : 0;
}
}  // namespace

// Reads thickness and extrusion from g_current_entity, so the entity that owns the point must be
// current. A point with thickness is inside when either end of its raised line is: (2, 2, 0) with
// thickness 3 along z is also tested at (2, 2, 3).
int point_in_window(const Point3& world) {
  const int at = inside_at(world);
  if (at == 1) return 1;
  const EntityRecord& e = g_current_entity;
  if (e.thickness == 0.0) {
    if (at < 0) g_window_point_hidden = 1;
    return 0;
  }
  const Point3 raised{world.x + e.extrusion.x * e.thickness, world.y + e.extrusion.y * e.thickness,
                      world.z + e.extrusion.z * e.thickness};
  const int up = inside_at(raised);
  if (up < 0) g_window_point_hidden = 1;
  return up == 1 ? 1 : 0;
}

namespace {
int own_point_in_window(const Point3d& world) { return point_in_window(world.toPoint3()); }
}  // namespace

// Tests the position it is given and then overwrites it, so a point must pass through here once
// per stretch.
int move_point_in_window(Point3* world) {
  if (!point_in_window(*world)) return 0;
  vec_add(*world, *world, g_window_offset);
  g_window_touched = 1;
  return 1;
}

namespace {

// A sheet viewport stays a rectangle: each side moves with the corners of it inside the window.
// A side pushed onto the opposite one leaves the viewport as it was.
void stretch_viewport_rectangle(EntityRecord& e) {
  // Example: a 10 by 6 viewport centred at (5, 3), both right corners inside, offset (4, 2). The
  // right side goes to 14, and bottom and top each hold one of those corners, so they go to 2 and
  // 8; the result is 14 by 6 centred at (7, 5).
  const double hw = e.column_spacing / 2.0, hh = e.row_spacing / 2.0;
  double left = e.centre.x - hw, right = e.centre.x + hw, bottom = e.centre.y - hh, top = e.centre.y + hh;
  const double z = e.centre.z;
  const bool lower_left = inside_window(Point3{left, bottom, z}), lower_right = inside_window(Point3{right, bottom, z});
  const bool upper_right = inside_window(Point3{right, top, z}), upper_left = inside_window(Point3{left, top, z});
  if (!(lower_left || lower_right || upper_right || upper_left)) return;
  const Point3& d = g_window_offset;
  if (lower_left || upper_left) left += d.x;
  if (lower_right || upper_right) right += d.x;
  if (lower_left || lower_right) bottom += d.y;
  if (upper_left || upper_right) top += d.y;
  // The absolute value keeps the size positive when a side is dragged past the opposite one.
  const double width = std::fabs(right - left), height = std::fabs(top - bottom);
  const double size = std::fmax(e.column_spacing, e.row_spacing);
  if (!(width > size * 1e-9) || !(height > size * 1e-9)) return;
  e.centre = Point3{(left + right) / 2.0, (bottom + top) / 2.0, z};
  e.column_spacing = width;
  e.row_spacing = height;
  g_window_touched = 1;
}

}  // namespace

int stretch_entity_in_window() {
  EntityRecord& e = g_current_entity;
  const int16_t type = e.type;
  const bool sub_entity = type == kCoreVertex || type == kCoreAttribute || type == kCoreSequenceEnd;
  // Vertices, attributes and sequence ends continue the entity before them, so they must not reset
  // what its head left.
  if (!sub_entity) {
    g_window_touched = 0;
    g_polyline.active = false;
  }
  switch (type) {
    case kCoreLine:
    case kCoreOldLine:
      move_point_in_window(&e.point1);
      move_point_in_window(&e.point2);
      break;
    case kCorePoint: move_point_in_window(&e.point1); break;
    case kCoreFace3d:
      move_point_in_window(&e.point1);
      move_point_in_window(&e.point2);
      move_point_in_window(&e.point3);
      move_point_in_window(&e.point4);
      break;
    case kCoreCircle:
    case kCoreShape:
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
    case kCoreBlockReference: {
      Point3* points[4] = {};
      int count = 0;
      if (type == kCoreCircle) points[count++] = &e.centre;
      else if (type == kCoreShape) points[count++] = &e.text_point;
      else if (type == kCoreBlockReference) points[count++] = &e.point1;
      else {
        points[count++] = &e.point1;
        points[count++] = &e.point2;
        points[count++] = &e.point3;
        points[count++] = &e.point4;
      }
      int moved = 0;
      // The |= evaluates the call for every point; a short-circuiting || would stop moving points
      // after the first one inside.
      for (int i = 0; i < count; ++i) moved |= move_planar_point(points[i], e.elevation, e.extrusion);
      // Raised once however many points moved, and only after all of them were tested at the old
      // elevation.
      if (moved) e.elevation += normal_component(e.extrusion);
      if (type == kCoreBlockReference) g_block_touched = moved;
      break;
    }
    case kCoreText:
    case kCoreAttributeDefinition: stretch_text(e); break;
    case kCoreArc: stretch_arc(e); break;
    case kCoreAttribute:
      if (g_block_touched) {
        Point3* points[2] = {&e.text_point, &e.align_point};
        move_planar_whole(e, points, 2);
      }
      break;
    case kCorePolyline: begin_polyline(e); break;
    case kCoreVertex:
      if (g_polyline.active) stretch_vertex(e);
      break;
    case kCoreSequenceEnd: break;
    // Measurement annotations and entities of the object model move the points their classes
    // name: an annotation in its record (the drag shows it); an object-model entity in its
    // object, only when the stretch is applied (the drag shows it where it is).
    case kCoreDimension: {
      const Vector3d offset(g_window_offset.x, g_window_offset.y, g_window_offset.z);
      if (stretch_current_annotation(&offset, own_point_in_window)) g_window_touched = 1;
      break;
    }
    case kCoreObjectOnly: {
      const Vector3d offset(g_window_offset.x, g_window_offset.y, g_window_offset.z);
      if (stretch_current_object(g_window_phase == 1 ? &offset : nullptr, own_point_in_window)) g_window_touched = 1;
      break;
    }
    case kCoreViewport: stretch_viewport_rectangle(e); break;
    // Unknown types are reported and left unchanged.
    default: report_formatted("window stretch of an entity of type %d", type); break;
  }
  return kDragNothingNew;
}

int selection_transform_command() {
  const int preselected = apply_selection_option('Q', nullptr, nullptr);
  // A window is kept only when it belongs to a preselection being used; otherwise one left by an
  // earlier command would pass for the window of this selection.
  if (!(preselected && g_preselection_window_valid)) clear_window();
  g_keep_selection_polygon = 1;
  const int count = select_objects(0, nullptr, kDefaultSelectionMask, message(kMsgSelect), nullptr, nullptr);
  g_keep_selection_polygon = 0;
  if (count <= 0) return kCommandDone;
  // The ids are copied out because the drag, the transform and the refit each need the same set.
  std::vector<ObjectId> set;
  {
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_previous_selection, &index, &e) == 0) set.push_back(e.id);
  }
  // A selection made without any window or polygon gives nothing to test points against, so the
  // command ends here.
  if (!window_entered()) {
    print_message("%s\n", message(kMsgNoWindow));
    unhighlight_previous_selection(1);
    g_last_selection_polygon.clear();
    return kCommandDone;
  }
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed;
  show_prompt(message(kMsgBase));
  Point3 base{};
  const int base_rc = get_point(&r, &base);
  if (base_rc != kInputValue && base_rc != kInputEmpty) {
    unhighlight_previous_selection(1);
    g_last_selection_polygon.clear();
    return kCommandDone;
  }
  // An empty answer takes the window's first corner (a polygon's first vertex), carried back
  // from the screen to the construction plane.
  if (base_rc == kInputEmpty) {
    int32_t px = g_last_selection_window[0], py = g_last_selection_window[1];
    if (!g_last_selection_polygon.empty()) {
      px = g_last_selection_polygon.front().x1;
      py = g_last_selection_polygon.front().y1;
    }
    if (g_current_viewport) {
      double x = 0, y = 0;
      pixel_to_view(px, py, &x, &y);
      display_to_elevation_point(x, y, base);
    } else {
      // With no current viewport there is no screen position to carry back, and the user origin
      // serves as base.
      user_to_normal_point(Point3{0, 0, 0}, base);
    }
  }
  g_base = base;
  g_last_point = base;
  show_prompt(message(kMsgSecond));
  // Phase and offset are reset before the drag starts, because its redraw reads both and would
  // otherwise show the previous stretch.
  g_window_phase = 0;
  g_window_offset = Point3{};
  g_previous_cursor = Point3{kDragSentinel, kDragSentinel, kDragSentinel};
  const int rc = run_selection_drag(kDragMoveMode, window_drag, stretch_drag_redraw, edit_drag_ids(set));
  if (rc == kInputEmpty) {
    // The base point is the displacement.
    Point3 origin;
    // Measured from the user origin: a base at user (3, 2, 0) displaces by 3 and 2 along the user
    // axes.
    user_to_normal_point(Point3{0, 0, 0}, origin);
    const Vector3 d{g_base.x - origin.x, g_base.y - origin.y, g_base.z - origin.z};
    normal_to_world_vector(d, g_window_offset);
  } else if (rc != kInputValue) {
    unhighlight_previous_selection(1);
    g_last_selection_polygon.clear();
    return kCommandDone;
  }
  // Must come before transform_selection, or object-model entities would get no displacement.
  g_window_phase = 1;
  g_block_touched = 0;
  // A spline-fit polyline or a smoothed mesh is stretched by its frame and fitted again.
  std::vector<ObjectId> refit;
  // The fitted curve is taken off before the stretch, so that only the frame is moved; a polyline
  // whose decurve fails is stretched as it stands and not refitted.
  for (ObjectId id : set) {
    seek_current_entity(id);
    const bool fitted = g_current_entity.type == kCorePolyline && (g_current_entity.polyline_flags & kPolylineSplineFit);
    close_current_entity();
    if (fitted && decurve_polyline(id) == 0) refit.push_back(id);
  }
  transform_selection(set, stretch_member, kTransformNoEvents);
  for (ObjectId id : refit) {
    if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
    seek_current_entity(id);
    const uint16_t flags = g_current_entity.polyline_flags;
    if (flags & kPolylineMesh) {
      fit_surface_to_mesh(nullptr);
    } else {
      fit_curve_to_polyline();
      // Planar polylines get a further curve fit when g_curve_segments is negative; 3D ones do
      // not.
      if (!(flags & kPolyline3d) && g_curve_segments < 0) polyline_curve_fit(1);
    }
    if (g_edit_display_hooks.redraw) {
      // Drawn record by record from the head to the sequence end, since the fit has replaced the
      // vertices that were shown.
      seek_current_entity(id);
      g_edit_display_hooks.redraw();
      while (next_entity_unskipped() == 0) {
        g_edit_display_hooks.redraw();
        if (g_current_entity.type == kCoreSequenceEnd) break;
      }
    }
    close_current_entity();
  }
  // The refit changes entities after the transform, so the listing is written again when one is in
  // use.
  if (!refit.empty() && g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  g_window_phase = 0;
  // Releases the stored vertices, so no later vertex record can be matched against them.
  g_polyline = PolylineState{};
  g_last_selection_polygon.clear();
  // A stretch raises no per-entity events: its members are announced as stretched.
  announce_stretch(set, Vector3{g_window_offset.x, g_window_offset.y, g_window_offset.z});
  return kCommandDone;
}

void install_window_stretch_command() { set_command_handler(100, stretch_command_handler); }

// Brings the shared state back to its starting values, with the previous cursor at the sentinel
// and not at zero, which could be a real position.
void reset_window_stretch_state() {
  g_window_offset = Point3{};
  g_window_phase = 0;
  g_window_touched = 0;
  g_window_point_hidden = 0;
  g_polyline = PolylineState{};
  g_block_touched = 0;
  g_base = Point3{};
  g_previous_cursor = Point3{kDragSentinel, kDragSentinel, kDragSentinel};
}
TR_REGISTER_STATE_RESET(reset_window_stretch_state, kResetRankProgram)

}  // namespace tracery
