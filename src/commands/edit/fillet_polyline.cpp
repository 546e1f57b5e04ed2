// The whole-polyline option of FILLET and CHAMFER: every corner between two straight segments
// of a 2D polyline (one arc segment between them, an earlier fillet, is replaced) is rounded or
// bevelled in the polyline's own vertices, and the corners done and refused are counted.
#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/fillet_chamfer_command.h"
#include "commands/edit/polyline_curve_fit.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/trim_extend_command.h"
#include "core/message_text.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/tracer_kit.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

constexpr int kMsgSelectPolyline = 44, kMsgNotAPolyline = 45, kMsgDoneCount = 46, kMsgOneWord = 47;
constexpr int kMsgManyWord = 48, kMsgFilletedWord = 49, kMsgChamferedWord = 50, kMsgParallelCount = 51;
constexpr int kMsgLimitsCount = 52, kMsgTooLongCount = 53, kMsgNotAdjacentCount = 54;
constexpr int kMsgCountMany = 55, kMsgCountOne = 56, kMsgCountLine = 57;
// A bulge is the tangent of a quarter of the arc's sweep, negative for a clockwise arc, so a value
// this close to 0 is a straight segment. The same limit keeps straight segments away from the arc
// conversion further down.
constexpr double kStraightBulge = 1e-10;
constexpr double kJoinTolerance = 1e-10;

const char* message(int id) { return lookup_message(kCornerMessageGroup, id); }

// One vertex as read from the drawing. Bulge and widths describe the segment that starts here, so
// index k stands both for vertex k and for the segment from k to the next vertex. Writing a corner
// refreshes only the point of S2's vertex in this copy; the other fields keep the values first
// read.
struct Vertex {
  ObjectId id;
  Point3 point;  // own frame
  double bulge;
  double start_width, end_width;
};

bool is_arc(const Vertex& v) { return std::fabs(v.bulge) >= kStraightBulge; }

// Clears the record first, so the moving end and the direction are unset until the corner search
// fills them. Index 0 is the segment's start and index 1 its end along the polyline, an order the
// code that writes vertices relies on.
void set_line(CornerLine& l, const Point3& a, const Point3& b, double elevation) {
  l = CornerLine{};
  l.x[0] = a.x, l.y[0] = a.y, l.z[0] = elevation;
  l.x[1] = b.x, l.y[1] = b.y, l.z[1] = elevation;
}

// Moves the cursor to the vertex and leaves it there. A null width keeps the stored one, which is
// how S2 changes its start point without changing its taper.
void write_vertex(ObjectId id, const Point3& point, double bulge, const double* start_width, const double* end_width) {
  seek_current_entity(id);
  g_current_entity.point2.x = point.x;
  g_current_entity.point2.y = point.y;
  g_current_entity.bulge = bulge;
  if (start_width) g_current_entity.vertex_start_width = *start_width;
  if (end_width) g_current_entity.vertex_end_width = *end_width;
  update_current_entity();
}

// A new vertex after the one of the id.
ObjectId insert_vertex_after(ObjectId after, const Point3& point, double bulge, double start_width, double end_width) {
  // The vertex at the cursor serves as the template for the new one, so the seek has to come
  // before the record is copied; fields not set below are inherited from that neighbour.
  seek_current_entity(after);
  begin_sub_entity_insertion();
  EntityRecord v = g_current_entity;
  v.object = nullptr;
  v.extended_data = nullptr;
  v.id = kNullId;
  // The copy must not carry the identity of the vertex it was made from, so both the id and the
  // handle are cleared before it is inserted.
  for (uint8_t& b : v.handle) b = 0;
  v.point2.x = point.x;
  v.point2.y = point.y;
  v.bulge = bulge;
  v.vertex_start_width = start_width;
  v.vertex_end_width = end_width;
  v.vertex_flags = static_cast<uint16_t>(v.vertex_flags & ~0x09);
  // The object pointer belongs to the open cursor and not to the copied record, so it is put back
  // after the whole record has been overwritten.
  DbObjectFacade* open = g_current_entity.object;
  g_current_entity = v;
  g_current_entity.object = open;
  insert_entity_after_remembered();
  const ObjectId made = g_current_entity_id;
  end_sub_entity_insertion(0);
  return made;
}

// The bulge of the short arc about the centre from a to b.
double arc_bulge(const Point3& c, double ax, double ay, double bx, double by) {
  // The cross and dot products give the signed turn from a to b, between minus and plus half a
  // circle, and the tangent of its quarter is the bulge. About (0,0), from (1,0) to (0,1) the turn
  // is 90 degrees and the bulge tan(22.5°) = 0.414; the opposite order gives -0.414, so the
  // arguments must follow the vertex order.
  const double ux = ax - c.x, uy = ay - c.y, vx = bx - c.x, vy = by - c.y;
  return std::tan(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) / 4.0);
}

// True when the settings leave nothing to draw between the two lines. With two distances both must
// be zero: 0 and 5 still make a bevel. With length and angle only the length decides.
bool joins_only(bool fillet) {
  if (fillet) return g_fillet_radius == 0.0;
  if (g_chamfer_method == 0) return g_chamfer_distance_1 <= kJoinTolerance && g_chamfer_distance_2 <= kJoinTolerance;
  return g_chamfer_length <= kJoinTolerance;
}

void print_count(int count, int text) {
  // The temporary strings live until the end of the full call, so the pointers taken from them
  // stay valid while the text is formatted.
  print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgCountLine,
                                            {std::to_string(count).c_str(),
                                             message(count > 1 ? kMsgCountMany : kMsgCountOne), message(text)})
                            .c_str());
}

// Writes one corner into the vertices: S1 from vertex s1, an arc vertex between perhaps, S2
// from vertex s2. A fillet or bevel becomes the vertex at S1's moved end (the arc vertex
// between reused, else a new one) with the arc's bulge (0 for a bevel) and S2 starts at its
// moved end; a corner that only joins takes the arc vertex between out again.
void apply_polyline_corner(std::vector<Vertex>& v, size_t s1, long between, size_t s2, const CornerLine lines[2],
                           const Point3& centre, bool fillet) {
  // Takes S1's end and S2's start as the moved ends. Callers must make sure that these are the
  // ends that move, by refusing the corner with code 4 or by setting the moving ends themselves.
  const Point3 p0{lines[0].x[1], lines[0].y[1], 0.0}, p1{lines[1].x[0], lines[1].y[0], 0.0};
  if (joins_only(fillet)) {
    // Neighbouring segments already share the vertex at their corner, so a plain join has nothing
    // to change.
    if (between < 0) return;
    seek_current_entity(v[static_cast<size_t>(between)].id);
    erase_current_entity_plain();
    // With the arc vertex gone, S1 runs straight to S2's vertex, so moving that one vertex to the
    // corner closes the gap for both segments.
    write_vertex(v[s2].id, p0, 0.0, nullptr, nullptr);
    v[s2].point = p0;
    return;
  }
  const double bulge = fillet ? arc_bulge(centre, p0.x, p0.y, p1.x, p1.y) : 0.0;
  // The new segment begins with the width at which S1 ends and finishes with the width at which S2
  // starts, so a wide polyline runs through the corner without a step.
  const double w0 = v[s1].end_width, w1 = v[s2].start_width;
  if (between >= 0) write_vertex(v[static_cast<size_t>(between)].id, p0, bulge, &w0, &w1);
  else insert_vertex_after(v[s1].id, p0, bulge, w0, w1);
  write_vertex(v[s2].id, p1, 0.0, nullptr, nullptr);
  // The walk over the whole polyline uses S2 as S1 of the next corner and reads its start from
  // here, so the copy has to follow the drawing.
  v[s2].point = p1;
}

// With trimming off, the arc or bevel of a corner as an entity of its own on the polyline's
// layer, colour and linetype.
EntityRecord corner_entity(const EntityRecord& head, const CornerLine lines[2], const Point3& centre, double start,
                           double end, bool fillet) {
  EntityRecord e = EntityRecord{};
  e.layer = head.layer;
  e.colour = head.colour;
  e.linetype = head.linetype;
  e.extrusion = head.extrusion;
  if (fillet) {
    e.type = kCoreArc;
    e.centre = Point3{centre.x, centre.y, 0.0};
    // The arc is stored in the polyline's own frame, with its height held in the elevation and not
    // in the centre's z.
    e.elevation = head.elevation;
    e.radius = g_fillet_radius;
    e.start_angle = start;
    e.end_angle = end;
  } else {
    e.type = kCoreLine;
    // A line is stored in world coordinates, unlike the arc above, so its points have to leave the
    // polyline's frame.
    e.point1 = from_frame(Point3{lines[0].x[1], lines[0].y[1], head.elevation}, head.extrusion);
    e.point2 = from_frame(Point3{lines[1].x[0], lines[1].y[0], head.elevation}, head.extrusion);
  }
  return e;
}

}  // namespace

int corner_whole_polyline(bool fillet, int trim_code) {
  ObjectId polyline;
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgSelectPolyline), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      // Nothing has been changed up to here, so an empty answer or a cancel ends the option at
      // once; other input without a method asks again.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return 0;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    seek_current_entity(found.front().id);
    // A polyline with one of the bits 0x08, 0x10 or 0x40 set is turned down like any other entity
    // type, and the question is repeated.
    if (g_current_entity.type != kCorePolyline || (g_current_entity.polyline_flags & (0x08 | 0x10 | 0x40))) {
      close_current_entity();
      print_message("%s\n", message(kMsgNotAPolyline));
      continue;
    }
    polyline = found.front().id;
    break;
  }
  // The header must be copied before the cursor walks on to the vertices, since both are read
  // through the same current record.
  const EntityRecord head = g_current_entity;
  const bool closed = (head.polyline_flags & 0x01) != 0;
  std::vector<Vertex> v;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    const EntityRecord& r = g_current_entity;
    v.push_back(Vertex{r.id, r.point2, r.bulge, r.vertex_start_width, r.vertex_end_width});
  }
  // A vertex list that does not finish with a sequence end is left untouched, and the option ends
  // without a message.
  if (g_current_entity.type != kCoreSequenceEnd) {
    close_current_entity();
    return 0;
  }
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(polyline);
  const size_t n = v.size();
  std::vector<Point3> original(n);
  for (size_t k = 0; k < n; ++k) original[k] = v[k].point;
  // Indexed by the result code: 0 done, 1 beyond the limits, 2 too long for a segment, 3 parallel,
  // 4 the wrong ends would move.
  int counts[5] = {};
  std::vector<EntityRecord> extra;
  // A closed polyline has one more segment, from its last vertex back to the first. Four vertices
  // give four segments when closed and three when open.
  const size_t segments = closed ? n : (n > 0 ? n - 1 : 0);
  // The corners: S1 from vertex i, an arc between perhaps, S2 after it; the walk goes on at S2.
  size_t i = 0;
  size_t steps = 0;
  while (n >= 2 && i < segments && steps++ < 2 * n + 2) {
    if (is_arc(v[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    long between = -1;
    // In an open polyline the last vertex starts no segment, so there is no S2 left. With four
    // vertices the segments start at 0, 1 and 2; from S1 = 2, j is 3 and the walk ends.
    if (!closed && j >= n - 1) break;
    if (is_arc(v[j % n])) {
      between = static_cast<long>(j % n);
      ++j;
      if (!closed && j >= n - 1) break;
    }
    const size_t s2 = j % n;
    // Two arcs in a row cannot be replaced by one corner, so the walk starts afresh behind S1 and
    // looks for the next straight segment.
    if (is_arc(v[s2])) {
      i = j;
      continue;
    }
    if (closed && j > n) break;
    CornerLine lines[2];
    // The far ends as they were: a corner done before moved a segment's start along its line
    // and put its old place into a fillet, so the segment keeps its direction.
    set_line(lines[0], v[i % n].point, original[(i + 1) % n], head.elevation);
    set_line(lines[1], v[s2].point, original[(s2 + 1) % n], head.elevation);
    Point3 corner{};
    // Without picks the end of each line nearer the corner is the one that moves; whether that
    // suits two consecutive segments is checked below.
    int code = find_corner_of_lines(lines, nullptr, nullptr, &corner);
    Point3 centre{};
    double start = 0.0, end = 0.0;
    if (code == 0) {
      if (fillet) {
        code = compute_fillet_arc_of_lines(lines, corner, g_fillet_radius, trim_code, &centre, &start, &end);
      } else if (g_chamfer_method == 1) {
        double d = 0.0;
        // The reason has already been printed. The walk stops here, but corners finished before
        // stay in the polyline and are counted in the report.
        if (!chamfer_second_distance(lines, g_chamfer_length, g_chamfer_angle, &d)) break;
        code = compute_chamfer_points_of_lines(lines, corner, g_chamfer_length, d, trim_code);
      } else {
        code = compute_chamfer_points_of_lines(lines, corner, g_chamfer_distance_1, g_chamfer_distance_2, trim_code);
      }
    }
    // The vertices can only take a corner that moves S1's end and S2's start. If the lines meet on
    // the other side, for example behind S1's start, the corner is counted as not adjacent and
    // left alone.
    if (code == 0 && (lines[0].moving_end != 1 || lines[1].moving_end != 0)) code = 4;
    if (code == 0 && trim_code == 3) apply_polyline_corner(v, i % n, between, s2, lines, centre, fillet);
    else if (code == 0 && !joins_only(fillet)) extra.push_back(corner_entity(head, lines, centre, start, end, fillet));
    if (code >= 0 && code <= 4) ++counts[code];
    // S2 becomes S1 of the next corner, also when this corner was refused, so a failure does not
    // stop the rest of the walk.
    i = j;
    // Reaching n means that the corner at the first vertex of a closed polyline, where the last
    // segment meets the first, has been handled and the round is complete.
    if (closed && j >= n) break;
  }
  for (const EntityRecord& e : extra) {
    // The cursor is closed before its record is overwritten, so that the new entity is not mixed
    // up with the one still open.
    close_current_entity();
    g_current_entity = e;
    if (append_current_entity() == 0 && g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
  }
  // Drawn again part by part.
  seek_current_entity(polyline);
  if (g_edit_display_hooks.redraw) {
    g_edit_display_hooks.redraw();
    while (next_entity_unskipped() == 0) {
      g_edit_display_hooks.redraw();
      if (g_current_entity.type == kCoreSequenceEnd) break;
    }
  }
  close_current_entity();
  // Hatches bound to the polyline follow its new corners.
  if (trim_code != 0 && counts[0] > 0) notify_if_hatch_linked(polyline, 1);
  print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgDoneCount,
                                            {std::to_string(counts[0]).c_str(),
                                             message(counts[0] == 1 ? kMsgOneWord : kMsgManyWord),
                                             message(fillet ? kMsgFilletedWord : kMsgChamferedWord)})
                            .c_str());
  if (counts[3]) print_count(counts[3], kMsgParallelCount);
  if (counts[1]) print_count(counts[1], kMsgLimitsCount);
  if (counts[2]) print_count(counts[2], kMsgTooLongCount);
  if (counts[4]) print_count(counts[4], kMsgNotAdjacentCount);
  return 0;
}

namespace {

constexpr int kMsgDifferentPolylines = 11, kMsgFilletNoun2 = 12, kMsgChamferNoun2 = 13, kMsgNotAdjacent = 29;
constexpr int kMsgNotAdjacentHint = 30, kMsgArcSegment = 67;

// The polyline's vertices from its head (the current entity); false without a sequence end.
bool read_vertices(std::vector<Vertex>* v) {
  // The cursor must stand on the polyline's header. On success it is left on the sequence end, so
  // callers that need the header again have to seek it.
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    const EntityRecord& r = g_current_entity;
    v->push_back(Vertex{r.id, r.point2, r.bulge, r.vertex_start_width, r.vertex_end_width});
  }
  return g_current_entity.type == kCoreSequenceEnd;
}

// The segment (its start vertex) whose chord lies nearest to the point in plan.
size_t nearest_segment(const std::vector<Vertex>& v, size_t segments, const Point3& p) {
  // Arc segments are measured by their chord as well, so an arc can be the result and the caller
  // has to test for it. On equal distances the earlier segment wins. At least one segment is
  // expected.
  size_t best = 0;
  double best_d = 1e300;
  for (size_t k = 0; k < segments; ++k) {
    const Point3& a = v[k].point;
    const Point3& b = v[(k + 1) % v.size()].point;
    double fx = 0.0, fy = 0.0;
    perpendicular_foot_2d(p.x, p.y, a.x, a.y, b.x, b.y, &fx, &fy, 1);
    const double d = std::hypot(p.x - fx, p.y - fy);
    if (d < best_d) best_d = d, best = k;
  }
  return best;
}

}  // namespace

int corner_two_segments(ObjectId first, const Point3& first_pick, ObjectId second, const Point3& second_pick,
                        int trim_code, bool fillet) {
  const int noun = fillet ? kMsgFilletNoun2 : kMsgChamferNoun2;
  // Both picks carry the id of the polyline they hit, so different ids mean segments of two
  // different polylines.
  if (first != second) {
    print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgDifferentPolylines, {message(noun)}).c_str());
    return 0;
  }
  seek_current_entity(first);
  const EntityRecord head = g_current_entity;
  std::vector<Vertex> v;
  if (!read_vertices(&v) || v.size() < 2) {
    close_current_entity();
    return 0;
  }
  const bool closed = (head.polyline_flags & 0x01) != 0;
  const size_t n = v.size(), segments = closed ? n : n - 1;
  const Point3 picks_frame[2] = {to_frame(first_pick, head.extrusion), to_frame(second_pick, head.extrusion)};
  size_t a = nearest_segment(v, segments, picks_frame[0]), b = nearest_segment(v, segments, picks_frame[1]);
  for (size_t k : {a, b}) {
    if (is_arc(v[k])) {
      close_current_entity();
      print_message("%s\n", format_message_text(kCornerMessageGroup, kMsgArcSegment, {message(noun)}).c_str());
      return 0;
    }
  }
  // The earlier segment along the polyline first; one segment between them at most.
  const auto after = [&](size_t k, size_t steps) { return closed ? (k + steps) % n : k + steps; };
  long between = -1;
  bool swapped = false;
  // Direct neighbours are tested before pairs with a segment between. In a closed triangle,
  // segments 0 and 2 meet at vertex 0, but 2 also lies two steps after 0; testing that first would
  // take segment 1 as lying between them.
  if (after(a, 1) == b) {
  } else if (after(b, 1) == a) {
    swapped = true;
  } else if (after(a, 2) == b) {
    between = static_cast<long>(after(a, 1));
  } else if (after(b, 2) == a) {
    swapped = true;
    between = static_cast<long>(after(b, 1));
  } else {
    close_current_entity();
    g_input_pending = 1;
    print_message("%s %s\n", message(kMsgNotAdjacent), message(kMsgNotAdjacentHint));
    return 0;
  }
  if (between >= 0 && !is_arc(v[static_cast<size_t>(between)])) {
    // A straight segment between them is no fillet of theirs to replace.
    close_current_entity();
    g_input_pending = 1;
    print_message("%s %s\n", message(kMsgNotAdjacent), message(kMsgNotAdjacentHint));
    return 0;
  }
  // From here on a is the earlier segment along the polyline, as the vertex writing needs. The
  // flag keeps the pick order for the chamfer distances.
  if (swapped) std::swap(a, b);
  CornerLine lines[2];
  set_line(lines[0], v[a].point, v[(a + 1) % n].point, head.elevation);
  set_line(lines[1], v[b].point, v[(b + 1) % n].point, head.elevation);
  Point3 corner{};
  int code = find_corner_of_lines(lines, nullptr, nullptr, &corner);
  if (code == 0) {
    // Consecutive segments keep their far ends: the earlier moves its end, the later its start.
    for (int k = 0; k < 2; ++k) {
      CornerLine& l = lines[k];
      const int moving = k == 0 ? 1 : 0;
      const double d0 = (corner.x - l.x[0]) * (corner.x - l.x[0]) + (corner.y - l.y[0]) * (corner.y - l.y[0]);
      const double d1 = (corner.x - l.x[1]) * (corner.x - l.x[1]) + (corner.y - l.y[1]) * (corner.y - l.y[1]);
      const double length = (l.x[1] - l.x[0]) * (l.x[1] - l.x[0]) + (l.y[1] - l.y[0]) * (l.y[1] - l.y[0]);
      // All three values are squared. The corner is refused when it lies behind the end that is
      // kept. For S1 from 0 to 10 and a corner at -2, d1 is 144, above 100, and d0 is 4, so code 4
      // results; a corner at 13 gives d1 = 9 and simply lengthens S1.
      if ((k == 0 && d1 > length && d0 <= d1) || (k == 1 && d0 > length && d1 <= d0)) code = 4;
      l.moving_end = moving;
      // The direction has to point from the joint into the part kept, so it is reversed when the
      // segment's end is the one that moves. This replaces the choice made by the corner search.
      l.dx = (l.x[1] - l.x[0]) * (moving ? -1.0 : 1.0);
      l.dy = (l.y[1] - l.y[0]) * (moving ? -1.0 : 1.0);
      l.angle = std::atan2(l.dy, l.dx);
    }
  }
  Point3 centre{};
  double start = 0.0, end = 0.0;
  if (code == 0) {
    if (fillet) {
      code = compute_fillet_arc_of_lines(lines, corner, g_fillet_radius, trim_code, &centre, &start, &end);
    } else {
      // The first distance (or the length) goes along the segment picked first.
      double da = g_chamfer_distance_1, db = g_chamfer_distance_2;
      if (g_chamfer_method == 1) {
        // The angle is measured from the line picked first, so the second distance is worked out
        // in pick order and not in polyline order.
        CornerLine ordered[2] = {swapped ? lines[1] : lines[0], swapped ? lines[0] : lines[1]};
        double d = 0.0;
        if (!chamfer_second_distance(ordered, g_chamfer_length, g_chamfer_angle, &d)) {
          close_current_entity();
          return 0;
        }
        da = g_chamfer_length;
        db = d;
      }
      // Back to polyline order. With distances 2 and 5 and the later segment picked first, the
      // earlier segment gets 5 and the later one 2.
      if (swapped) std::swap(da, db);
      code = compute_chamfer_points_of_lines(lines, corner, da, db, trim_code);
    }
  }
  if (code != 0) {
    close_current_entity();
    g_input_pending = 1;
    report_corner_failure(code, fillet);
    return 0;
  }
  // The refusals all lie above this point, so a corner that fails leaves both the display and the
  // vertices as they were.
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(first);
  if (trim_code != 0) {
    apply_polyline_corner(v, a, between, b, lines, centre, fillet);
  } else if (!joins_only(fillet)) {
    close_current_entity();
    g_current_entity = corner_entity(head, lines, centre, start, end, fillet);
    if (append_current_entity() == 0 && g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
  }
  seek_current_entity(first);
  if (g_edit_display_hooks.redraw) {
    g_edit_display_hooks.redraw();
    while (next_entity_unskipped() == 0) {
      g_edit_display_hooks.redraw();
      if (g_current_entity.type == kCoreSequenceEnd) break;
    }
  }
  close_current_entity();
  if (trim_code != 0) notify_if_hatch_linked(first, 1);
  return 0;
}

namespace {

constexpr int kMsgLineOutOfPlane = 80, kMsgNoJointSegment = 81, kMsgFittedFillet = 85, kMsgFittedChamfer = 86;
constexpr int kMsgFilletPairRefused = 60, kMsgChamferPairRefused = 82;


// The length along the segment from a to b (bulge) up to the point of it nearest to p, and the
// distance of that point from p.
void nearest_on_segment(const Point3& a, const Point3& b, double bulge, const Point3& p, double* along,
                        double* distance) {
  if (std::fabs(bulge) < kStraightBulge) {
    double fx = 0.0, fy = 0.0;
    perpendicular_foot_2d(p.x, p.y, a.x, a.y, b.x, b.y, &fx, &fy, 1);
    *along = std::hypot(fx - a.x, fy - a.y);
    *distance = std::hypot(p.x - fx, p.y - fy);
    return;
  }
  Point3 c{};
  double r = 0.0, from = 0.0, to = 0.0;
  bulge_to_arc(a, b, bulge, c, r, from, to);
  // Four times the arc tangent of the bulge gives the signed sweep: a bulge of 1 is a half circle
  // counter-clockwise, -1 one clockwise.
  const double sweep = 4.0 * std::atan(bulge);
  const double ang_a = std::atan2(a.y - c.y, a.x - c.x), ang_p = std::atan2(p.y - c.y, p.x - c.x);
  // The turn from a towards p in the arc's sense, within the sweep or at the nearer end.
  double t = (ang_p - ang_a) * (sweep > 0.0 ? 1.0 : -1.0);
  while (t < 0.0) t += 2.0 * kPi;
  while (t >= 2.0 * kPi) t -= 2.0 * kPi;
  const double full = std::fabs(sweep);
  // Outside the arc the nearer end is taken. On a half circle of 180 degrees, a point at 225 lies
  // 45 past the end and 135 before the start, so it counts as the end.
  if (t > full) t = (t - full < 2.0 * kPi - t) ? full : 0.0;
  const double ang = ang_a + (sweep > 0.0 ? t : -t);
  const Point3 q{c.x + r * std::cos(ang), c.y + r * std::sin(ang), 0.0};
  *along = r * t;
  *distance = distance_2d(p, q);
}

// The new arc or bevel of a corner left untrimmed: the properties the line and the polyline
// share, else the current ones, in the polyline's frame.
EntityRecord separate_corner_entity(const EntityRecord& line, const EntityRecord& head, const CornerLine lines[2],
                                    const Point3& centre, double start, double end, bool fillet) {
  EntityRecord e = corner_entity(head, lines, centre, start, end, fillet);
  // On different layers colour and linetype are taken from the current settings too, even if the
  // two objects agree in them.
  if (line.layer != head.layer) {
    e.layer = g_current_layer;
    e.colour = g_current_colour;
    e.linetype = g_current_linetype;
  } else {
    if (line.colour != head.colour) e.colour = g_current_colour;
    if (line.linetype != head.linetype) e.linetype = g_current_linetype;
  }
  return e;
}

// A new first vertex of the polyline (its header's id) with both widths of the old first one.
void insert_first_vertex(ObjectId polyline, ObjectId first, const Point3& point, double bulge) {
  // The old first vertex is read as the template before the cursor goes to the header, because the
  // insertion has to start from the header to place the new vertex ahead of the others.
  seek_current_entity(first);
  EntityRecord v = g_current_entity;
  seek_current_entity(polyline);
  begin_sub_entity_insertion();
  v.object = nullptr;
  v.extended_data = nullptr;
  v.id = kNullId;
  for (uint8_t& b : v.handle) b = 0;
  v.point2.x = point.x;
  v.point2.y = point.y;
  v.bulge = bulge;
  // The new segment runs at the constant width with which the old first segment started, so there
  // is no step where they meet.
  v.vertex_end_width = v.vertex_start_width;
  v.vertex_flags = static_cast<uint16_t>(v.vertex_flags & ~0x0B);
  v.tangent_direction = 0.0;
  DbObjectFacade* open = g_current_entity.object;
  g_current_entity = v;
  g_current_entity.object = open;
  insert_entity_after_remembered();
  end_sub_entity_insertion(0);
}

}  // namespace

int corner_line_and_segment(ObjectId line, const Point3& line_pick, ObjectId polyline, const Point3& segment_pick,
                            int trim_code, bool fillet, bool segment_first) {
  const int s = segment_first ? 0 : 1;  // the segment's record; the line's is the other
  seek_current_entity(line);
  EntityRecord line_rec = g_current_entity;
  line_rec.object = nullptr;
  line_rec.extended_data = nullptr;
  seek_current_entity(polyline);
  const EntityRecord head = g_current_entity;
  std::vector<Vertex> v;
  if (!read_vertices(&v) || v.size() < 2) {
    close_current_entity();
    return 0;
  }
  close_current_entity();
  const Vector3& normal = head.extrusion;
  const Point3 l0 = to_frame(line_rec.point1, normal), l1 = to_frame(line_rec.point2, normal);
  // The plane test grows with the height: at an elevation of 1,000,000 a difference of 0.001 still
  // passes, while near zero the limit is 1e-9.
  const double scale = std::fmax(1.0, std::fmax(std::fabs(head.elevation), std::fmax(std::fabs(l0.z), std::fabs(l1.z))));
  if (std::fabs(l0.z - head.elevation) > 1e-9 * scale || std::fabs(l1.z - head.elevation) > 1e-9 * scale) {
    print_message("%s\n", message(kMsgLineOutOfPlane));
    return 0;
  }
  if (head.polyline_flags & 0x06) {
    print_message("%s\n", message(fillet ? kMsgFittedFillet : kMsgFittedChamfer));
    return 0;
  }
  const bool closed = (head.polyline_flags & 0x01) != 0;
  if (closed && trim_code == 3) {
    // A closed polyline has no end the line could be joined to.
    print_message("%s\n", message(fillet ? kMsgFilletPairRefused : kMsgChamferPairRefused));
    return 0;
  }
  const size_t n = v.size(), segments = closed ? n : n - 1;
  // Where along the polyline the pick lies: the nearest point of all its segments.
  const Point3 pick = to_frame(segment_pick, normal);
  // before[k] is the length along the polyline from its start to vertex k, arcs included, so picks
  // and joints on different segments can be compared as single numbers.
  std::vector<double> before(segments + 1, 0.0);
  double pick_position = 0.0, best = 1e300;
  for (size_t k = 0; k < segments; ++k) {
    const Vertex& a = v[k];
    const Vertex& b = v[(k + 1) % n];
    double along = 0.0, d = 0.0;
    // Arc segments take part here although a joint can only lie on a straight one; a pick on an
    // arc still tells which side of the joint is meant.
    nearest_on_segment(a.point, b.point, a.bulge, pick, &along, &d);
    if (d < best) best = d, pick_position = before[k] + along;
    before[k + 1] = before[k] + arc_length_of_bulge(a.point, b.point, a.bulge);
  }
  const double total = before[segments];
  // The straight segment the line's extension meets nearest to the pick along the polyline.
  const double ldx = l1.x - l0.x, ldy = l1.y - l0.y;
  const double eps = 1e-9 * std::fmax(1.0, total);
  long joint = -1;
  double joint_position = 0.0;
  double nearest = 1e40;
  for (size_t k = 0; k < segments; ++k) {
    if (is_arc(v[k])) continue;
    const Point3& a = v[k].point;
    const Point3& b = v[(k + 1) % n].point;
    const double sdx = b.x - a.x, sdy = b.y - a.y;
    const double den = sdx * ldy - sdy * ldx;
    const double length = std::hypot(sdx, sdy);
    // Skips segments of no length and those parallel to the line. The limit is relative to both
    // lengths, so it tests the angle between them; a line of no length fails on every segment as
    // well.
    if (length == 0.0 || std::fabs(den) <= 1e-12 * length * std::hypot(ldx, ldy)) continue;
    // For a segment from (0,0) to (10,0) and a line from (4,5) to (4,2), den is -30 and u is -12 /
    // -30 = 0.4, a joint 4 units along the segment. The line's own ends do not limit it, as only
    // its direction counts.
    const double u = ((l0.x - a.x) * ldy - (l0.y - a.y) * ldx) / den;  // along the segment, 0..1 within
    const double tol = 1e-9;
    bool counts;
    if (closed) counts = u >= -tol && u <= 1.0 + tol;
    else if (segments == 1) counts = true;
    else if (k == 0) counts = u <= 1.0 + tol;
    else if (k + 1 == segments) counts = u >= -tol;
    else counts = u >= -tol && u <= 1.0 + tol;
    if (!counts) continue;
    const double position = (k == 0 && u < 0.0) ? u * length : before[k] + u * length;
    const double gap = std::fabs(position - pick_position);
    // Of two joints equally far from the pick, the one before it along the polyline is preferred.
    if (gap < nearest - eps || (std::fabs(gap - nearest) <= eps && position < pick_position)) {
      nearest = gap;
      joint = static_cast<long>(k);
      joint_position = position;
    }
  }
  if (joint < 0) {
    g_input_pending = 1;
    print_message("%s\n", message(kMsgNoJointSegment));
    return 0;
  }
  const size_t k = static_cast<size_t>(joint), k1 = (k + 1) % n;
  // The joint lies on the extension of an open polyline's first or last segment, so that segment
  // is lengthened and no part of the polyline is cut off.
  const bool beyond = !closed && (joint_position < -eps || joint_position > total + eps);
  CornerLine lines[2];
  set_line(lines[s], v[k].point, v[k1].point, head.elevation);
  CornerLine& ln = lines[1 - s];
  ln.x[0] = l0.x, ln.y[0] = l0.y, ln.z[0] = l0.z;
  ln.x[1] = l1.x, ln.y[1] = l1.y, ln.z[1] = l1.z;
  Point3 picks[2];
  {
    EntityShape* shape = make_segment_shape(line_rec.point1, line_rec.point2);
    const Point3 seen = shape ? project_pick_on_segment(line_pick, *shape) : line_pick;
    // The shape is only needed to place the pick on the line and is freed here before the frame
    // change.
    free_shape_list(shape);
    picks[1 - s] = to_frame(seen, normal);
  }
  // The part of the polyline on the pick's side stays.
  picks[s] = pick_position > joint_position ? v[k1].point : v[k].point;
  // Both picks count as direct, so the picked part stays when the corner lies within a line. For
  // the segment an end vertex stands in for the pick: with the pick at 7 and the joint at 4 along
  // the polyline it is the segment's end, so the later part is kept.
  const bool direct[2] = {true, true};
  Point3 corner{}, centre{};
  double start = 0.0, end = 0.0;
  int code = find_corner_of_lines(lines, direct, picks, &corner);
  if (code == 0) {
    if (fillet) {
      code = compute_fillet_arc_of_lines(lines, corner, g_fillet_radius, trim_code, &centre, &start, &end);
    } else if (g_chamfer_method == 1) {
      double d = 0.0;
      if (!chamfer_second_distance(lines, g_chamfer_length, g_chamfer_angle, &d)) return 0;
      code = compute_chamfer_points_of_lines(lines, corner, g_chamfer_length, d, trim_code);
    } else {
      code = compute_chamfer_points_of_lines(lines, corner, g_chamfer_distance_1, g_chamfer_distance_2, trim_code);
    }
  }
  const CornerLine& seg = lines[s];
  const int m = seg.moving_end;
  const Point3 p{seg.x[m], seg.y[m], 0.0};
  const Point3 near_vertex = m == 0 ? v[k].point : v[k1].point, far_vertex = m == 0 ? v[k1].point : v[k].point;
  // With the kept vertex at 0 and the other at 10, a new end at 12 gives along = 120 against len2
  // = 100: refused inside the polyline, where it would leave the segment, but allowed beyond its
  // end. A new end at -1 lies behind the kept vertex and is refused in both cases.
  if (code == 0) {
    // The segment's new end may not lie behind its kept vertex, nor (inside the polyline) off it.
    const double along = (near_vertex.x - far_vertex.x) * (p.x - far_vertex.x) +
                         (near_vertex.y - far_vertex.y) * (p.y - far_vertex.y);
    const double len2 = (near_vertex.x - far_vertex.x) * (near_vertex.x - far_vertex.x) +
                        (near_vertex.y - far_vertex.y) * (near_vertex.y - far_vertex.y);
    const double off = (p.x - far_vertex.x) * (p.x - far_vertex.x) + (p.y - far_vertex.y) * (p.y - far_vertex.y);
    const bool not_behind = along >= 0.0 || off < g_edit_point_tolerance_sq;
    const bool within = not_behind && along <= len2 * (1.0 + 1e-9) + g_edit_point_tolerance_sq;
    if (beyond ? !not_behind : !within) code = 2;
  }
  if (code != 0) {
    g_input_pending = 1;
    report_corner_failure(code, fillet);
    return 0;
  }
  const bool makes = !joins_only(fillet);
  // Unless both objects are trimmed, neither the line nor the polyline is written.
  if (trim_code != 3) {
    if (makes) {
      g_current_entity = separate_corner_entity(line_rec, head, lines, centre, start, end, fillet);
      if (append_current_entity() == 0 && g_edit_display_hooks.redraw) g_edit_display_hooks.redraw();
      close_current_entity();
    }
    return 0;
  }
  // The line joins the polyline: its moved end Q and its far end F become vertices at the end
  // of the polyline that the kept part reaches.
  const Point3 q{ln.x[ln.moving_end], ln.y[ln.moving_end], 0.0};
  const Point3 f{ln.x[1 - ln.moving_end], ln.y[1 - ln.moving_end], 0.0};
  // Without an extension the part holding the pick stays: a pick at 7 with a joint at 4 keeps
  // everything from 4 onward, so the line is attached at the polyline's new start.
  const bool at_start = beyond ? joint_position < 0.0 : pick_position >= joint_position;
  const double tol_sq = std::fmax(g_edit_point_tolerance_sq, 1e-18);
  const auto same = [tol_sq](const Point3& a, const Point3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) <= tol_sq;
  };
  if (g_edit_display_hooks.erase) {
    g_edit_display_hooks.erase(polyline);
    g_edit_display_hooks.erase(line);
  }
  seek_current_entity(line);
  erase_current_entity_dropping_display_1();
  const auto erase_vertex = [](const Vertex& x) {
    seek_current_entity(x.id);
    erase_current_entity_plain();
  };
  size_t first_kept = 0, last_kept = n - 1;
  if (at_start) {
    // Kept: P and the vertices after the segment's start.
    first_kept = k;
    // If the new end falls on the segment's kept vertex, the segment would shrink to nothing, so
    // its start vertex is removed as well and the next one becomes the first.
    if (!beyond && same(p, v[k1].point)) first_kept = k1;
    for (size_t i = 0; i < first_kept; ++i) erase_vertex(v[i]);
    // The segment keeps its start vertex, moved to P, with its widths unchanged.
    if (first_kept == k) write_vertex(v[k].id, p, v[k].bulge, nullptr, nullptr);
  } else {
    // Kept: the vertices up to the segment's start and P.
    last_kept = k1;
    // The mirrored case: a segment cut back to its own start loses its end vertex, and the
    // polyline then ends at vertex k.
    if (!beyond && same(p, v[k].point)) last_kept = k;
    for (size_t i = last_kept + 1; i < n; ++i) erase_vertex(v[i]);
    if (last_kept == k1) write_vertex(v[k1].id, p, 0.0, nullptr, nullptr);
  }
  double bulge = 0.0;
  // The bulge's sign follows the order in which the vertices will stand: F, Q, P at the start of
  // the polyline, P, Q, F at its end.
  if (fillet && makes) bulge = at_start ? arc_bulge(centre, q.x, q.y, p.x, p.y) : arc_bulge(centre, p.x, p.y, q.x, q.y);
  if (at_start) {
    ObjectId first = v[first_kept].id;
    // Vertices are put in front from the inside outward: first Q, which starts the arc or bevel
    // and so holds its bulge, then F. Q's id is read back through the header because the insertion
    // returns none. With a plain join only F is added, as the kept vertex is already the joint.
    if (makes) {
      insert_first_vertex(polyline, first, q, bulge);
      seek_current_entity(polyline);
      next_entity();
      first = g_current_entity_id;
    }
    insert_first_vertex(polyline, first, f, 0.0);
  } else {
    const Vertex& last = v[last_kept];
    // The width at which the last kept segment ends is carried on through the arc or bevel and the
    // line. If just the first vertex is left, there is no such segment and its own start width is
    // used.
    const double w = last_kept > 0 ? v[last_kept - 1].end_width : last.start_width;
    ObjectId after = last.id;
    const Point3 here = last_kept == k1 ? p : last.point;
    // The last vertex of an open polyline had no segment of its own. Now one starts here, so its
    // bulge and both widths are set: the arc's bulge for a fillet, 0 for a bevel or for the line
    // itself.
    write_vertex(after, here, makes ? bulge : 0.0, &w, &w);
    if (makes) {
      after = insert_vertex_after(after, q, 0.0, w, w);
    }
    // F is the new last vertex and starts no segment, so its bulge and widths are zero.
    insert_vertex_after(after, f, 0.0, 0.0, 0.0);
  }
  seek_current_entity(polyline);
  // The polyline is redrawn from its header through the following parts up to the sequence end,
  // now including the vertices just added.
  if (g_edit_display_hooks.redraw) {
    g_edit_display_hooks.redraw();
    while (next_entity_unskipped() == 0) {
      g_edit_display_hooks.redraw();
      if (g_current_entity.type == kCoreSequenceEnd) break;
    }
  }
  close_current_entity();
  notify_if_hatch_linked(polyline, 1);
  // The line has been erased by now, but hatches linked to it still have to learn of the change,
  // so its id is reported along with the polyline's.
  notify_if_hatch_linked(line, 1);
  return 0;
}

}  // namespace tracery
