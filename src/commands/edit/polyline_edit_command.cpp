/*
 * Runs an interactive edit of one polyline: the user picks it, or lets a line or arc be turned
 * into one, and then answers option prompts until an answer ends the loop or g_edit.exit is set.
 * An option reads the polyline into a Poly of record copies, changes those, and either writes them
 * back in place or replaces the whole polyline. A replacement has new ids, so g_edit.id must
 * follow it, and a Poly read before a change has to be read again. The helpers share one current
 * entity, which each of them may move or close.
 */
#include "commands/edit/polyline_edit_command.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/polyline_curve_fit.h"
#include "commands/edit/transform_selection.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/display_driver.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "model/undo/undo_journal.h"
#include "platform/raster_surface.h"
#include "platform/state_reset.h"
#include "selection/key_points.h"
#include "selection/object_pick.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Messages of group 279.
constexpr int kMsgNext = 1, kMsgPrevious = 2, kMsgSelect = 3, kMsgNotPolyline = 4, kMsgConvert = 5;
constexpr int kMsgPolyface = 6, kMsgPrompt3d = 7, kMsgPrompt2d = 8, kMsgOpenWord = 9, kMsgCloseWord = 10;
constexpr int kMsgKeywords3d = 11, kMsgKeywords2d = 12, kMsgJoinClosed = 13, kMsgJoined = 14;
constexpr int kMsgJoinElevation = 15, kMsgJoinRefused = 16, kMsgMeshName = 17, kMsgOther3dName = 18;
constexpr int kMsgWidth = 19, kMsgNoVisibleVertex = 20, kMsgVertexPrompt3d = 21, kMsgVertexPrompt2d = 22;
constexpr int kMsgVertexKeywords3d = 23, kMsgVertexKeywords2d = 24, kMsgTangent = 25, kMsgSecondVertex = 26;
constexpr int kMsgSecondKeywords = 27, kMsgInsertPoint = 28, kMsgMovePoint = 29, kMsgStartWidth = 30;
constexpr int kMsgEndWidth = 31, kMsgLinetype = 32, kMsgOff = 33, kMsgOn = 34, kMsgLinetypeKeywords = 35;
constexpr int kMsgDamaged = 36, kMsgJoinSelect = 37, kMsgNoSpline = 38, kMsgBreakRefused = 39;

// Keywords of the option lists (2D and 3D share the numbers).
constexpr int kOptClose = 1, kOptOpen = 2, kOptJoin = 3, kOptWidth = 4, kOptEdit = 5, kOptFit = 6;
// Keywords 10 and 11 (exit) end the editor as any answer not listed here does.
constexpr int kOptDecurve = 7, kOptDecurve2 = 8, kOptUndo = 9, kOptSpline = 12;
constexpr int kOptLinetype = 13;
// Keywords of the vertex editor.
constexpr int kVxNext = 1, kVxPrevious = 2, kVxBreak = 3, kVxInsert = 4, kVxMove = 5, kVxRegen = 6;
constexpr int kVxStraighten = 7, kVxTangent = 8, kVxWidth = 9, kVxExit = 10;

// Ends closer than this (in the plane) meet; heights closer than this are one elevation.
constexpr double kJoinDistance = 1e-8;
constexpr double kElevationTolerance = 1e-8;
// Serves closing_arc_bulge twice: as the distance from a quarter turn within which no bulge is
// formed, and as the smallest tangent that still counts as an arc.
constexpr double kQuarterTurnTolerance = 1e-10;
// A segment whose bulge is no larger than this in size counts as straight when a polyline is
// closed or decurved.
constexpr double kStraightBulge = 1e-10;

const char* message(int id) { return lookup_message(kPolylineEditMessageGroup, id); }
std::string formatted(int id, const char* arg) { return format_message_text(kPolylineEditMessageGroup, id, {arg}); }

// The three hooks are null until their setters install something, so each use has to test them
// first.
MeshVertexEditor g_mesh_editor = nullptr;
PolylineEditedHook g_polyline_edited = nullptr;
PolylineSplineFitter g_spline_fitter = nullptr;

// Spline frame vertices do not pass this test. They count as real vertices, because they are the
// user's own points, while a fit vertex can be erased and computed again.
bool is_fit_vertex(const EntityRecord& v) { return (v.vertex_flags & (kVertexCurveFit | kVertexSplineFit)) != 0; }
bool is_face_record(const EntityRecord& v) { return (v.vertex_flags & 0x80) && !(v.vertex_flags & 0x40); }

// Gives a record that can be kept while the cursor moves on: the pointers to the open object, the
// extended data and the texts are cleared, so that the copy does not share them with the current
// entity.
EntityRecord plain_copy(const EntityRecord& r) {
  EntityRecord c = r;
  c.object = nullptr;
  c.extended_data = nullptr;
  c.text = c.prompt = c.tag = c.annotation_text = nullptr;
  c.block_names[0] = c.block_names[1] = nullptr;
  return c;
}

// A polyline as records: its header, every vertex (fit vertices too) and its sequence end.
struct Poly {
  EntityRecord head;
  std::vector<EntityRecord> v;
  EntityRecord end;
  // Set by read_poly when the walk over the vertices ended at a sequence end with an id.
  bool whole = false;
  bool three_d() const { return (head.polyline_flags & kPolyline3d) != 0; }
  bool closed() const { return (head.polyline_flags & kPolylineClosed) != 0; }
};

// Walks from the header over the vertices to the sequence end and copies each record with its id,
// so that write_record and erase_record can find it again. False means no polyline, which leaves p
// empty, or a missing sequence end, which leaves the header and the vertices read so far. The
// current entity is closed on every way out.
bool read_poly(ObjectId id, Poly* p) {
  *p = Poly{};
  const int kept = g_show_spline_frame;
  // The frame vertices of a spline fit must be in the list too, so the walk runs with the frame
  // shown. The old setting is put back on both return paths.
  g_show_spline_frame = 1;
  seek_current_entity(id);
  if (g_current_entity.type != kCorePolyline) {
    g_show_spline_frame = kept;
    close_current_entity();
    return false;
  }
  p->head = plain_copy(g_current_entity);
  p->head.id = id;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    EntityRecord v = plain_copy(g_current_entity);
    v.id = g_current_entity_id;
    p->v.push_back(v);
  }
  p->whole = g_current_entity.type == kCoreSequenceEnd && !g_current_entity_id.isNull();
  if (p->whole) {
    p->end = plain_copy(g_current_entity);
    p->end.id = g_current_entity_id;
  }
  g_show_spline_frame = kept;
  close_current_entity();
  return p->whole;
}

// The real vertices (not made by a fit) by index into p.v.
std::vector<size_t> real_vertices(const Poly& p) {
  // The result holds positions in p.v, not copies. It goes stale as soon as p is read again or its
  // vertices are changed.
  std::vector<size_t> out;
  for (size_t i = 0; i < p.v.size(); ++i)
    if (!is_fit_vertex(p.v[i]) && !is_face_record(p.v[i])) out.push_back(i);
  return out;
}

void write_record(const EntityRecord& r) {
  seek_current_entity(r.id);
  DbObjectFacade* open = g_current_entity.object;
  EntityRecord& c = g_current_entity;
  // Only the fields listed here travel from the record to the drawing. A change made to another
  // field of a record, such as its layer or elevation, is not stored by this function.
  c.polyline_flags = r.polyline_flags;
  c.vertex_flags = r.vertex_flags;
  c.point2 = r.point2;
  c.bulge = r.bulge;
  c.start_width = r.start_width;
  c.end_width = r.end_width;
  c.vertex_start_width = r.vertex_start_width;
  c.vertex_end_width = r.vertex_end_width;
  c.tangent_direction = r.tangent_direction;
  c.fit_type = r.fit_type;
  c.mesh_densities[0] = r.mesh_densities[0];
  c.mesh_densities[1] = r.mesh_densities[1];
  c.object = open;
  update_current_entity();
}

void erase_record(ObjectId id) {
  seek_current_entity(id);
  erase_current_entity_plain();
}

void erase_display(ObjectId id) {
  if (g_edit_display_hooks.erase) g_edit_display_hooks.erase(id);
}

void redraw_polyline(ObjectId id) {
  if (!g_edit_display_hooks.redraw) return;
  // The header is drawn first, then each following entity up to and including the sequence end.
  // Without a redraw hook the function returns before it touches the current entity.
  seek_current_entity(id);
  g_edit_display_hooks.redraw();
  while (next_entity_unskipped() == 0) {
    g_edit_display_hooks.redraw();
    if (g_current_entity.type == kCoreSequenceEnd) break;
  }
  close_current_entity();
}

// Appends the records as a new polyline: the new header's id, null on failure.
ObjectId append_poly(const Poly& p) {
  close_current_entity();
  // Copies a record over the current entity but keeps that entity's own object pointer, since the
  // stored copies have theirs cleared. Id and handle are wiped because the copy may still carry
  // those of the polyline it was read from. The first append that fails ends the work with a null
  // id.
  auto append = [](const EntityRecord& r) {
    DbObjectFacade* open = g_current_entity.object;
    g_current_entity = r;
    g_current_entity.object = open;
    g_current_entity.id = kNullId;
    for (uint8_t& b : g_current_entity.handle) b = 0;
    return append_current_entity();
  };
  EntityRecord head = p.head;
  head.follow_flag = 1;
  if (append(head) != 0) return kNullId;
  // Taken right after the header is appended, because the caller needs the header's id and not
  // that of a vertex or the sequence end.
  const ObjectId id = g_current_entity_id;
  for (const EntityRecord& v : p.v)
    if (append(v) != 0) return kNullId;
  EntityRecord end = p.end;
  end.type = kCoreSequenceEnd;
  if (append(end) != 0) return kNullId;
  close_current_entity();
  g_current_entity = EntityRecord{};
  return id;
}

// Replaces the polyline by the records (a new polyline in its place): the new id.
ObjectId replace_poly(ObjectId old_id, const Poly& p) {
  // The old polyline is taken off the display while its records still exist, and only then erased
  // and appended anew. The header and all vertices get new ids, so callers store the result in
  // g_edit.id unless it is null.
  erase_display(old_id);
  seek_current_entity(old_id);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  const ObjectId id = append_poly(p);
  if (!id.isNull()) redraw_polyline(id);
  return id;
}

// The z of the point is the height along the extrusion, so callers working on a plane polyline
// pass its elevation there.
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

// The edit state of one command.
struct EditState {
  ObjectId id;
  // One id is pushed for each answer other than undo, even when the option changes nothing, and
  // each undo pops one.
  std::vector<ObjectId> before;  // the polyline edited before each option, for undo
  int exit = 0;
  // 0 for no change, 1 after a change, 2 after new vertex widths on a spline-fit polyline. Only
  // the value 2 is ever tested, by the regen choice of the vertex editor.
  int modified = 0;
  // Counted among the real vertices so that it stays valid when a fit is taken off or made again,
  // which changes positions in Poly::v.
  size_t marked = 0;  // index of the marked vertex among the real ones
  int direction = kVxNext;
};
EditState g_edit;

void refuse_damaged() {
  print_message("%s\n", message(kMsgDamaged));
  // Ends both the vertex editor and the option loop, which test this flag.
  g_edit.exit = 1;
}

// Makes a fit again from flags the caller saved before taking it off, since decurve_polyline
// clears them in the header. A spline fit wins if both flags are set; with neither flag nothing
// happens.
void refit(ObjectId id, uint16_t flags) {
  if (flags & kPolylineSplineFit) {
    if (g_spline_fitter) g_spline_fitter(id);
  } else if (flags & kPolylineCurveFit) {
    // The curve fit works on the current entity, whereas the spline fitter is handed the id.
    seek_current_entity(id);
    polyline_curve_fit(1);
    close_current_entity();
  }
}

}  // namespace

// ---- Shared pieces --------------------------------------------------------------------------

double closing_arc_bulge(const Point3& p1, const Point3& p2, double angle) {
  // The angle between the chord and the tangent at p1 is half the arc's included angle, and a
  // bulge is the tangent of a quarter of it, hence the division by two below. Leaving (0,0) along
  // 0 for (0,2), the chord angle is pi/2, the half is pi/4 and the bulge is 1, a counterclockwise
  // semicircle.
  const double chord_angle = std::atan2(p2.y - p1.y, p2.x - p1.x);
  double h = std::fmod((chord_angle - angle) / 2.0, kTwoPi);
  // fmod keeps the sign of its argument, so a negative half angle is moved up by a full turn. That
  // leaves the tangent unchanged: -pi/4 becomes 7pi/4, and both give -1, a clockwise semicircle.
  if (h < 0) h += kTwoPi;
  // A half angle at a quarter turn (either way) has no finite bulge.
  if (std::fabs(std::fmod(h, kPi) - kHalfPi) < kQuarterTurnTolerance) return 0.0;
  const double t = std::tan(h);
  return std::fabs(t) < kQuarterTurnTolerance ? 0.0 : t;
}

void arc_end_points_and_bulge(Point3* start, Point3* end, double* bulge) {
  const EntityRecord& e = g_current_entity;
  double sweep = e.end_angle - e.start_angle;
  // An arc may run across angle zero. From 3pi/2 to 0 the difference is -3pi/2, which becomes a
  // sweep of pi/2 and a bulge of tan(pi/8), about 0.414.
  if (sweep < 0) sweep += kTwoPi;
  *start = frame_to_world(e.extrusion, Point3{e.centre.x + e.radius * std::cos(e.start_angle),
                                              e.centre.y + e.radius * std::sin(e.start_angle), e.elevation});
  *end = frame_to_world(e.extrusion, Point3{e.centre.x + e.radius * std::cos(e.end_angle),
                                            e.centre.y + e.radius * std::sin(e.end_angle), e.elevation});
  *bulge = std::tan(sweep / 4.0);
}

// Turns the polyline back into straight segments through its real vertices, in place, so ids of
// the header and the real vertices stay valid. Bulges are cleared even where no fit made them, so
// drawn arcs become chords as well. Returns -1 if the polyline cannot be read whole, and 0
// otherwise, also when there was nothing to do.
int decurve_polyline(ObjectId id) {
  // The frame vertices are written too: the walks see them while this runs.
  struct FrameShown {
    int kept = g_show_spline_frame;
    FrameShown() { g_show_spline_frame = 1; }
    ~FrameShown() { g_show_spline_frame = kept; }
  } shown;
  Poly p;
  if (!read_poly(id, &p)) return -1;
  bool changed = (p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit)) != 0;
  if (changed) {
    p.head.polyline_flags = static_cast<uint16_t>(p.head.polyline_flags & ~(kPolylineCurveFit | kPolylineSplineFit));
    p.head.fit_type = 0;
    p.head.mesh_densities[0] = p.head.mesh_densities[1] = 0;
    write_record(p.head);
  }
  EntityRecord* previous = nullptr;
  for (EntityRecord& v : p.v) {
    if (is_face_record(v)) continue;
    if (is_fit_vertex(v)) {
      // A curve-fit vertex splits a segment's taper in two. Its end width is the width the whole
      // segment ends with, so the real vertex before it takes that over. With widths 0 to 2 and
      // then 2 to 4, the joined segment runs from 0 to 4.
      if (previous && (v.vertex_flags & kVertexCurveFit)) previous->vertex_end_width = v.vertex_end_width;
      erase_display(v.id);
      erase_record(v.id);
      // The null id marks the record as erased, so that the loop below does not write to it.
      v.id = kNullId;
      changed = true;
      continue;
    }
    previous = &v;
  }
  for (EntityRecord& v : p.v) {
    if (v.id.isNull() || is_face_record(v)) continue;
    const bool frame = (v.vertex_flags & kVertexSplineFrame) != 0;
    // Once anything has changed, the remaining vertices are written even if they are straight,
    // because the end widths carried over above so far exist only in these records.
    if (!frame && std::fabs(v.bulge) <= kStraightBulge && !changed) continue;
    v.vertex_flags = static_cast<uint16_t>(v.vertex_flags & ~kVertexSplineFrame);
    v.bulge = 0.0;
    write_record(v);
    changed = true;
  }
  if (changed) g_edit.modified = 1;
  return 0;
}

// Expects the line or arc as the current entity and replaces it by a polyline of two vertices. An
// arc keeps its extrusion and passes its bulge to the first vertex; a line takes the default
// extrusion. The caller gets the new id, or null if appending failed.
ObjectId convert_to_polyline() {
  EntityRecord e = g_current_entity;
  Point3 a{}, b{};
  double bulge = 0.0;
  Vector3 extrusion = g_default_extrusion;
  if (e.type == kCoreArc) {
    arc_end_points_and_bulge(&a, &b, &bulge);
    extrusion = e.extrusion;
  } else {
    a = e.point1;
    b = e.point2;
  }
  const ObjectId old = g_current_entity_id;
  Poly p;
  p.head.type = kCorePolyline;
  p.head.layer = e.layer;
  p.head.colour = e.colour;
  p.head.linetype = e.linetype;
  p.head.thickness = e.thickness;
  p.head.extrusion = extrusion;
  const Point3 fa = world_to_frame(extrusion, a), fb = world_to_frame(extrusion, b);
  // The elevation comes from the first end. The vertices themselves hold only x and y in the
  // polyline's frame.
  p.head.elevation = fa.z;
  // Starting from the header gives both vertices its layer, colour, linetype and thickness.
  EntityRecord v = p.head;
  v.type = kCoreVertex;
  v.point2 = Point3{fa.x, fa.y, 0};
  v.bulge = bulge;
  p.v.push_back(v);
  v.point2 = Point3{fb.x, fb.y, 0};
  v.bulge = 0.0;
  p.v.push_back(v);
  p.end = p.head;
  p.end.type = kCoreSequenceEnd;
  return replace_poly(old, p);
}

// This setter and the ones for the spline fitter and the edited hook return what was installed
// before, so that a caller can put it back.
MeshVertexEditor set_mesh_vertex_editor(MeshVertexEditor editor) {
  MeshVertexEditor previous = g_mesh_editor;
  g_mesh_editor = editor;
  return previous;
}
PolylineSplineFitter set_polyline_spline_fitter(PolylineSplineFitter fitter) {
  PolylineSplineFitter previous = g_spline_fitter;
  g_spline_fitter = fitter;
  return previous;
}

namespace {

// ---- Options ------------------------------------------------------------------------------

void close_polyline() {
  Poly p;
  if (!read_poly(g_edit.id, &p)) return refuse_damaged();
  if (p.closed()) return;
  const uint16_t fit = p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit);
  // A fit depends on whether the polyline is closed, so it is removed before the flag changes and
  // made again at the end. Reading again is needed because decurve_polyline erased vertices that p
  // still lists.
  if (fit) {
    decurve_polyline(g_edit.id);
    read_poly(g_edit.id, &p);
  }
  p.head.polyline_flags |= kPolylineClosed;
  write_record(p.head);
  const std::vector<size_t> real = real_vertices(p);
  if (!p.three_d() && real.size() >= 2) {
    // A vertex carries the bulge of the segment that leaves it, so the closing segment takes its
    // shape from the last real vertex.
    EntityRecord& last = p.v[real.back()];
    const EntityRecord& before = p.v[real[real.size() - 2]];
    const Point3& first = p.v[real.front()].point2;
    const double b = before.bulge;
    const double dx = last.point2.x - first.x, dy = last.point2.y - first.y;
    // A closing arc is drawn only if the last segment is an arc and the ends lie apart; between
    // coinciding points there is no chord to give a direction.
    if (std::fabs(b) > kStraightBulge && dx * dx + dy * dy > g_edit_point_tolerance_sq) {
      // The closing arc continues the last arc: it leaves the last point in the direction in
      // which the last arc arrives there.
      const double arrival =
          std::atan2(last.point2.y - before.point2.y, last.point2.x - before.point2.x) + 2.0 * std::atan(b);
      // With a last arc from (0,0) to (2,0) of bulge 1, the chord angle 0 plus 2*atan(1) gives an
      // arrival of pi/2. The chord back has angle pi, half the difference is pi/4, and the closing
      // bulge is 1, which completes the circle.
      last.bulge = closing_arc_bulge(last.point2, first, arrival);
    } else {
      last.bulge = 0.0;
    }
    write_record(last);
  }
  refit(g_edit.id, fit);
  g_edit.modified = 1;
}

void open_polyline() {
  Poly p;
  if (!read_poly(g_edit.id, &p)) return refuse_damaged();
  if (!p.closed()) return;
  const uint16_t fit = p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit);
  if (fit) {
    decurve_polyline(g_edit.id);
    // The header written next must come from after the decurve; the older copy would bring the fit
    // flags back.
    read_poly(g_edit.id, &p);
  }
  p.head.polyline_flags = static_cast<uint16_t>(p.head.polyline_flags & ~kPolylineClosed);
  write_record(p.head);
  refit(g_edit.id, fit);
  // A vertex that the fit left after the last real vertex belongs to no segment now.
  if (read_poly(g_edit.id, &p) && !p.three_d()) {
    const std::vector<size_t> real = real_vertices(p);
    // Such vertices can only follow the last real one, so everything behind it is erased from the
    // drawing.
    if (!real.empty() && real.back() + 1 < p.v.size()) {
      erase_display(g_edit.id);
      for (size_t i = real.back() + 1; i < p.v.size(); ++i) erase_record(p.v[i].id);
    }
  }
  g_edit.modified = 1;
}

void set_polyline_width() {
  show_prompt(message(kMsgWidth));
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  double width = 0.0;
  const int rc = get_distance_value(&r, &width);
  if (rc == kInputCancelled) g_edit.exit = 1;
  // An empty answer leaves all widths as they are; only a cancel also ends the command.
  if (rc != kInputValue) return;
  Poly p;
  if (!read_poly(g_edit.id, &p)) return refuse_damaged();
  p.head.start_width = p.head.end_width = width;
  write_record(p.head);
  // Fit vertices are written as well, so that no part of a fitted curve keeps its old taper. The
  // header's widths set above later serve as the widths of joined lines and arcs.
  for (EntityRecord& v : p.v) {
    if (is_face_record(v)) continue;
    v.vertex_start_width = v.vertex_end_width = width;
    write_record(v);
  }
  g_edit.modified = 1;
}

void fit_polyline() {
  // Fitting starts from plain vertices: this also drops a spline fit and turns its frame vertices
  // back into ordinary ones, through which the curve then passes.
  if (decurve_polyline(g_edit.id) != 0) return refuse_damaged();
  seek_current_entity(g_edit.id);
  polyline_curve_fit(1);
  close_current_entity();
  g_edit.modified = 1;
}

void spline_polyline() {
  // Tested before the decurve, so that without a fitter the polyline is left as it was.
  if (!g_spline_fitter) {
    print_message("%s\n", message(kMsgNoSpline));
    return;
  }
  if (decurve_polyline(g_edit.id) != 0) return refuse_damaged();
  g_spline_fitter(g_edit.id);
  g_edit.modified = 1;
}

void linetype_option() {
  Poly p;
  if (!read_poly(g_edit.id, &p)) return refuse_damaged();
  const bool on = (p.head.polyline_flags & kPolylineContinuousLinetype) != 0;
  const std::string prompt = std::string(message(kMsgLinetype)) + " <" + message(on ? kMsgOn : kMsgOff) + ">: ";
  show_prompt(prompt.c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = message(kMsgLinetypeKeywords);
  const int rc = get_keyword(&r);
  if (rc == kInputCancelled) g_edit.exit = 1;
  // Keyword 1 switches on and 2 switches off. An empty answer keeps the setting shown in the
  // prompt's brackets.
  if (rc != 1 && rc != 2) return;
  if (rc == 1) p.head.polyline_flags |= kPolylineContinuousLinetype;
  else p.head.polyline_flags = static_cast<uint16_t>(p.head.polyline_flags & ~kPolylineContinuousLinetype);
  write_record(p.head);
  g_edit.modified = 1;
}

// ---- Join ----

// The match bits of an object from a to b against the polyline's first and last points.
int match_join_ends(const Point3& a, const Point3& b, const Point3& first, const Point3& last, double elevation) {
  if (std::fabs(a.z - elevation) >= kElevationTolerance || std::fabs(b.z - elevation) >= kElevationTolerance) return 0;
  auto meets = [](const Point3& p, const Point3& q) { return std::hypot(p.x - q.x, p.y - q.y) <= kJoinDistance; };
  // Bit 1 means a meets the first point, 2 a meets the last, 4 b meets the first and 8 b meets the
  // last. An object that closes the polyline sets two bits, such as 2 and 4.
  int m = 0;
  if (meets(a, first)) m |= 1;
  if (meets(a, last)) m |= 2;
  if (meets(b, first)) m |= 4;
  if (meets(b, last)) m |= 8;
  return m;
}

// The vertices of a polyline in the other direction: each takes the negated bulge and the
// exchanged widths of the vertex before it in the old order.
std::vector<EntityRecord> reversed(const std::vector<EntityRecord>& v, bool closed) {
  std::vector<EntityRecord> out;
  const size_t n = v.size();
  for (size_t k = 0; k < n; ++k) {
    EntityRecord r = v[n - 1 - k];
    // The segment that now leaves r is the old segment arriving at it.
    const bool has_before = n - 1 - k > 0 || closed;
    // For the old first vertex the index wraps to the old last one, which matters only for a
    // closed polyline; an open one takes the other branch, since no segment arrives there.
    const EntityRecord& before = v[n - 1 - k > 0 ? n - 2 - k : n - 1];
    if (has_before) {
      // The sign changes because the same arc is now run the other way. In an open pair A, B with
      // bulge 0.5 and widths 1 to 2 at A, the result starts with B holding -0.5 and widths 2 to 1,
      // and ends with A at bulge 0.
      r.bulge = -before.bulge;
      r.vertex_start_width = before.vertex_end_width;
      r.vertex_end_width = before.vertex_start_width;
    } else {
      r.bulge = 0.0;
    }
    out.push_back(r);
  }
  return out;
}

// Joins one object (current) to the polyline p (its real vertices, no fit): 1 when it joined.
// The polyline is rebuilt with the object's segment.
int join_object(Poly& p, ObjectId object, int* closed_now) {
  // Copied before anything else, because reading another polyline and erasing the object both move
  // the current entity. Up to the point where the object is erased, a return of 0 leaves the work
  // polyline and the drawing unchanged.
  const EntityRecord e = plain_copy(g_current_entity);
  std::vector<EntityRecord> segment;  // the object's vertices in its own order (world points in the polyline's frame)
  Point3 a{}, b{};
  if (e.type == kCoreLine || e.type == kCoreOldLine || e.type == kCoreArc) {
    double bulge = 0.0;
    if (e.type == kCoreArc) {
      arc_end_points_and_bulge(&a, &b, &bulge);
      if (!vec_equal_tol(e.extrusion, p.head.extrusion)) return 0;
    } else {
      a = e.point1;
      b = e.point2;
    }
    a = world_to_frame(p.head.extrusion, a);
    b = world_to_frame(p.head.extrusion, b);
    if (e.type != kCoreArc &&
        (std::fabs(a.z - p.head.elevation) >= kElevationTolerance || std::fabs(b.z - p.head.elevation) >= kElevationTolerance)) {
      print_message("%s\n", message(kMsgJoinElevation));
      return 0;
    }
    // The first vertex serves as a pattern, so the new ones share the polyline's general
    // properties. Its id, flags and tangent belong to that vertex alone and are cleared, and the
    // widths come from the header.
    EntityRecord va = p.v.front();
    va.id = kNullId;
    va.vertex_flags = 0;
    va.tangent_direction = 0.0;
    va.vertex_start_width = p.head.start_width;
    va.vertex_end_width = p.head.end_width;
    va.point2 = Point3{a.x, a.y, 0};
    va.bulge = bulge;
    EntityRecord vb = va;
    vb.point2 = Point3{b.x, b.y, 0};
    vb.bulge = 0.0;
    segment = {va, vb};
  } else if (e.type == kCorePolyline) {
    if (e.polyline_flags & (kPolyline3d | kPolylineMesh | kPolylinePolyface)) {
      print_message("%s\n", formatted(kMsgJoinRefused, message(e.polyline_flags & kPolylineMesh ? kMsgMeshName
                                                                                             : kMsgOther3dName))
                                .c_str());
      return 0;
    }
    // A closed polyline has no free end to meet, so it is passed over without a message.
    if (e.polyline_flags & kPolylineClosed) return 0;
    Poly other;
    if (!read_poly(object, &other)) return 0;
    for (size_t i : real_vertices(other)) {
      EntityRecord v = other.v[i];
      v.id = kNullId;
      v.vertex_flags = static_cast<uint16_t>(v.vertex_flags & ~kVertexSplineFrame);
      // These bulges describe a fitted curve with its inserted vertices, which are left out here.
      // On their own between the real vertices they would give wrong arcs, so the segments join as
      // straight ones.
      if (other.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit)) v.bulge = 0.0;
      segment.push_back(v);
    }
    if (segment.size() < 2) return 0;
    if (std::fabs(other.head.elevation - p.head.elevation) >= kElevationTolerance ||
        !vec_equal_tol(other.head.extrusion, p.head.extrusion))
      return 0;
    a = Point3{segment.front().point2.x, segment.front().point2.y, p.head.elevation};
    b = Point3{segment.back().point2.x, segment.back().point2.y, p.head.elevation};
  } else {
    return 0;
  }
  const Point3 first{p.v.front().point2.x, p.v.front().point2.y, p.head.elevation};
  const Point3 last{p.v.back().point2.x, p.v.back().point2.y, p.head.elevation};
  int m = match_join_ends(Point3{a.x, a.y, p.head.elevation}, Point3{b.x, b.y, p.head.elevation}, first, last,
                          p.head.elevation);
  if (e.type == kCoreLine || e.type == kCoreOldLine) m = match_join_ends(a, b, first, last, p.head.elevation);
  if (!m) return 0;
  // Reversed so that the object runs on from the last point or into the first point.
  if (m & (1 | 8)) {
    segment = reversed(segment, false);
    // Reversing exchanges a and b, so the bits for a move to the places for b and the other way
    // round. 8 (b at the last point) becomes 2, 1 becomes 4, and 9 becomes 6, which closes the
    // polyline.
    m = ((m & 3) << 2) | ((m & 12) >> 2);
  }
  erase_display(object);
  seek_current_entity(object);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  if ((m & 2) && (m & 4)) {
    // From the last point back to the first: the last vertex takes the segments and the
    // polyline closes.
    p.v.back().bulge = segment.front().bulge;
    // The object's first and last vertices coincide with ends the polyline already has, so only
    // those in between are added.
    for (size_t i = 1; i + 1 < segment.size(); ++i) p.v.push_back(segment[i]);
    p.head.polyline_flags |= kPolylineClosed;
    *closed_now = 1;
  } else if (m & 4) {
    // Ends at the first point: the object's vertices come first.
    segment.pop_back();
    // The object's own last vertex was dropped just before because the polyline's first vertex
    // stands at the same place. The vertex before it keeps the bulge of the segment leading there.
    p.v.insert(p.v.begin(), segment.begin(), segment.end());
  } else if (e.type == kCorePolyline) {
    // Starts at the last point: the other's first vertex (its segment, bulge and widths) takes
    // the place of the last one.
    const Point3 at = p.v.back().point2;
    p.v.back() = segment.front();
    // The old position is kept, so that a gap within the join tolerance does not shift the segment
    // already ending here.
    p.v.back().point2 = at;
    for (size_t i = 1; i < segment.size(); ++i) p.v.push_back(segment[i]);
  } else {
    // A line or an arc that starts at the last point: the last vertex takes its bulge, the new
    // end vertex the width the last segment ends with.
    p.v.back().bulge = segment.front().bulge;
    EntityRecord v = segment.back();
    v.vertex_start_width = v.vertex_end_width = p.v.back().vertex_end_width;
    p.v.push_back(v);
  }
  return 1;
}

void join_to_polyline() {
  Poly p;
  if (!read_poly(g_edit.id, &p)) return refuse_damaged();
  // Refused before objects are asked for, since a closed polyline has no ends to join to.
  if (p.closed()) {
    print_message("%s\n", message(kMsgJoinClosed));
    return;
  }
  // A 3D polyline takes no joins; one without a drawn vertex has no ends to meet.
  if (p.three_d() || real_vertices(p).empty()) return;
  const int count = select_objects(0, nullptr, kDefaultSelectionMask, message(kMsgJoinSelect), nullptr, nullptr);
  if (count <= 0) return;
  // The selection is copied to a list of ids without the edited polyline, so that it cannot be
  // joined to itself. An entry set to null has been joined or is of a type that cannot join.
  std::vector<ObjectId> candidates;
  {
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_previous_selection, &index, &e) == 0)
      if (e.id != g_edit.id) candidates.push_back(e.id);
  }
  unhighlight_previous_selection(1);
  const bool fitted = (p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit)) != 0;
  if (fitted) {
    decurve_polyline(g_edit.id);
    read_poly(g_edit.id, &p);
  }
  // Only the real vertices take part; the rebuilt polyline is fitted again afterwards.
  Poly work = p;
  work.v.clear();
  for (size_t i : real_vertices(p)) {
    EntityRecord v = p.v[i];
    // The joined polyline is appended as a new one, so its vertices must not point back to the old
    // records.
    v.id = kNullId;
    work.v.push_back(v);
  }
  int joined = 0, closed_now = 0;
  // Passes repeat until one joins nothing, so the selection order does not matter. If C touches
  // only B and B touches the polyline, with C listed first, the first pass joins B and the second
  // joins C. A closing join ends the search, as no free end is left.
  for (bool progress = true; progress && !closed_now;) {
    progress = false;
    for (size_t k = 0; k < candidates.size() && !closed_now; ++k) {
      if (candidates[k].isNull()) continue;
      seek_current_entity(candidates[k]);
      const int16_t type = g_current_entity.type;
      if (type != kCoreLine && type != kCoreOldLine && type != kCoreArc && type != kCorePolyline) {
        close_current_entity();
        candidates[k] = kNullId;
        continue;
      }
      if (join_object(work, candidates[k], &closed_now)) {
        candidates[k] = kNullId;
        ++joined;
        progress = true;
      } else {
        close_current_entity();
      }
    }
  }
  if (joined) {
    // Ends that meet after the joins close the polyline.
    if (!closed_now && work.v.size() > 2) {
      const Point3& f = work.v.front().point2;
      const Point3& l = work.v.back().point2;
      if (std::hypot(f.x - l.x, f.y - l.y) <= kJoinDistance) {
        // The end vertex repeats the first one. The vertex before it already carries the shape of
        // the segment leading there, so only the duplicate goes.
        work.v.pop_back();
        work.head.polyline_flags |= kPolylineClosed;
      }
    }
    const ObjectId id = replace_poly(g_edit.id, work);
    if (!id.isNull()) g_edit.id = id;
    if (fitted) refit(g_edit.id, p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit));
    g_edit.modified = 1;
  } else if (fitted) {
    refit(g_edit.id, p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit));
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", joined);
  print_message("%s\n", formatted(kMsgJoined, number).c_str());
}

// ---- Vertex editing ----

struct Marker {
  bool shown = false;
  // The pixel where the cross was drawn. Hiding must draw at exactly this place, even if the
  // marked vertex has moved since.
  int x = 0, y = 0;
};
Marker g_marker;

// Draws the cross in exclusive-or mode, so a second call at the same pixel takes it away again.
// Calls must therefore come in pairs, which the shown flag of g_marker keeps track of.
void draw_marker_at(int x, int y) {
  if (!g_display_driver) return;
  const int h = 4;
  const int colour = 7 | kRasterXorBit;
  g_display_driver->vector(x - h, y - h, x + h, y + h, colour);
  g_display_driver->vector(x - h, y + h, x + h, y - h, colour);
  g_display_driver->refresh();
}

void hide_vertex_marker() {
  if (g_marker.shown) draw_marker_at(g_marker.x, g_marker.y);
  g_marker.shown = false;
}

Point3 vertex_world(const Poly& p, const EntityRecord& v) {
  // A 3D polyline holds its vertices in world coordinates; a plane one holds x and y in its frame
  // and the height in the header.
  if (p.three_d()) return v.point2;
  return frame_to_world(p.head.extrusion, Point3{v.point2.x, v.point2.y, p.head.elevation});
}

void show_vertex_marker(const Poly& p, const EntityRecord& v) {
  hide_vertex_marker();
  int x = 0, y = 0;
  // For a vertex that has no pixel in the viewport the old cross is gone and no new one is drawn,
  // and g_marker stays not shown.
  if (world_to_viewport_pixel_clipped(vertex_world(p, v), &x, &y) != 0) return;
  draw_marker_at(x, y);
  g_marker = Marker{true, x, y};
}

bool vertex_visible(const Poly& p, const EntityRecord& v) {
  // Without a viewport every vertex counts as visible, so the vertex editor can still step.
  if (!g_current_viewport) return true;
  int x = 0, y = 0;
  return world_to_viewport_pixel_clipped(vertex_world(p, v), &x, &y) == 0;
}

// Steps the marker over the visible real vertices: the steps made (no wrapping at the ends).
int move_vertex_marker(const Poly& p, int steps) {
  const std::vector<size_t> real = real_vertices(p);
  if (real.empty()) return 0;
  // An edit may have removed vertices since the mark was set, so it is drawn back to the last one.
  if (g_edit.marked >= real.size()) g_edit.marked = real.size() - 1;
  int made = 0;
  const int dir = steps < 0 ? -1 : 1;
  // Runs towards steps from either side. With steps 0 it makes no move, and the call only draws
  // the marker again.
  for (int s = 0; s != steps; s += dir) {
    size_t k = g_edit.marked;
    bool found = false;
    // One step goes to the nearest visible vertex in the direction, passing over any number of
    // hidden ones. If there is none the mark stays where it was.
    while (dir > 0 ? k + 1 < real.size() : k > 0) {
      k = dir > 0 ? k + 1 : k - 1;
      if (vertex_visible(p, p.v[real[k]])) {
        found = true;
        break;
      }
    }
    if (!found) break;
    g_edit.marked = k;
    // The count has the sign of the direction: asking for -3 steps with two possible returns -2.
    made += dir;
  }
  show_vertex_marker(p, p.v[real[g_edit.marked]]);
  return made;
}

// The second vertex of break and straighten: the two in polyline order (indices among the real
// vertices), 0; -1 on exit or cancel.
int choose_second_vertex(const Poly& p, size_t* first, size_t* second) {
  // Kept because the stepping below moves g_edit.marked itself; exit and cancel put the mark back
  // here.
  const size_t start = g_edit.marked;
  for (;;) {
    const std::string prompt = formatted(kMsgSecondVertex, message(g_edit.direction == kVxNext ? kMsgNext : kMsgPrevious));
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = message(kMsgSecondKeywords);
    const int rc = get_keyword(&r);
    if (rc == kInputCancelled) {
      g_edit.exit = 1;
      g_edit.marked = start;
      return -1;
    }
    if (rc == 4) {
      g_edit.marked = start;
      return -1;
    }
    if (rc == 3) break;
    if (rc == 1 || rc == 2) g_edit.direction = rc;
    // Any answer that neither accepts nor leaves takes one more step, so an empty answer repeats
    // the last direction.
    move_vertex_marker(p, g_edit.direction == kVxNext ? 1 : -1);
  }
  *first = start < g_edit.marked ? start : g_edit.marked;
  *second = start < g_edit.marked ? g_edit.marked : start;
  // The earlier vertex is the one that remains in the edited polyline after a break or straighten,
  // so the mark goes there.
  g_edit.marked = *first;
  return 0;
}

// The polyline rebuilt from the real vertices (fits are taken away first and made again).
void rebuild_from_real(Poly& p, std::vector<EntityRecord> real, uint16_t flags) {
  p.v = std::move(real);
  // The records may still hold the ids of the polyline about to be erased. The caller passes flags
  // without the fit bits and calls refit afterwards with the ones it saved.
  for (EntityRecord& v : p.v) v.id = kNullId;
  p.head.polyline_flags = flags;
  const ObjectId id = replace_poly(g_edit.id, p);
  if (!id.isNull()) g_edit.id = id;
}

std::vector<EntityRecord> real_records(const Poly& p) {
  std::vector<EntityRecord> out;
  for (size_t i : real_vertices(p)) out.push_back(p.v[i]);
  return out;
}

void break_at_vertices(Poly& p) {
  size_t v1 = 0, v2 = 0;
  if (choose_second_vertex(p, &v1, &v2) != 0) return;
  std::vector<EntityRecord> real = real_records(p);
  const size_t n = real.size();
  const bool closed = p.closed();
  // Refused when the two are the same vertex, when the first is the last vertex, or when an open
  // polyline would be removed from end to end. In all other cases each remaining piece has at
  // least two vertices.
  if (v2 == 0 || v1 == n - 1 || (v1 == 0 && v2 == n - 1 && !closed) || v1 == v2) {
    report_input_error(message(kMsgBreakRefused), 0);
    return;
  }
  const uint16_t fit = p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit);
  const uint16_t flags = static_cast<uint16_t>(p.head.polyline_flags & ~(kPolylineClosed | kPolylineCurveFit | kPolylineSplineFit));
  if (v1 == 0) {
    std::vector<EntityRecord> rest(real.begin() + static_cast<long>(v2), real.end());
    if (closed) {
      // Breaking a closed polyline opens it, so its closing segment needs an end vertex of its
      // own: a copy of the first, with no bulge since nothing leaves it. With four vertices, a
      // break from 0 to 3 leaves just the segment from 3 to 0.
      EntityRecord back = real.front();
      back.bulge = 0.0;
      rest.push_back(back);
    }
    rebuild_from_real(p, rest, flags);
  } else if (v2 != n - 1 || closed) {
    // Two pieces remain: the vertices up to v1, which stay under edit, and those from v2 on, which
    // become a separate polyline. A closed one of five vertices broken from 1 to 3 gives 0, 1 and
    // 3, 4, 0.
    std::vector<EntityRecord> head_part(real.begin(), real.begin() + static_cast<long>(v1) + 1);
    head_part.back().bulge = 0.0;
    std::vector<EntityRecord> tail(real.begin() + static_cast<long>(v2), real.end());
    if (closed) tail.push_back(real.front());
    tail.back().bulge = 0.0;
    Poly second = p;
    rebuild_from_real(p, head_part, flags);
    second.v = tail;
    for (EntityRecord& v : second.v) v.id = kNullId;
    second.head.polyline_flags = flags;
    const ObjectId other = append_poly(second);
    if (!other.isNull()) {
      redraw_polyline(other);
      refit(other, fit);
    }
  } else {
    // The break reaches the end of an open polyline, so only the part up to v1 is left.
    std::vector<EntityRecord> kept(real.begin(), real.begin() + static_cast<long>(v1) + 1);
    kept.back().bulge = 0.0;
    rebuild_from_real(p, kept, flags);
  }
  refit(g_edit.id, fit);
  g_edit.modified = 1;
}

void straighten_between(Poly& p) {
  size_t v1 = 0, v2 = 0;
  if (choose_second_vertex(p, &v1, &v2) != 0) return;
  std::vector<EntityRecord> real = real_records(p);
  const uint16_t fit = p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit);
  std::vector<EntityRecord> out;
  for (size_t i = 0; i < real.size(); ++i)
    if (i <= v1 || i >= v2) out.push_back(real[i]);
  // Everything up to v1 was kept, so the index still fits the new list. With six vertices and a
  // choice of 1 and 4, the list becomes 0, 1, 4, 5 with a straight segment from 1 to 4. If the
  // same vertex was chosen twice, just the segment leaving it is straightened.
  out[v1].bulge = 0.0;
  rebuild_from_real(p, out, static_cast<uint16_t>(p.head.polyline_flags & ~(kPolylineCurveFit | kPolylineSplineFit)));
  refit(g_edit.id, fit);
  g_edit.modified = 1;
}

// A point for insert and move, from the marked vertex: 1 with the point in the polyline's terms.
int ask_vertex_point(const Poly& p, const EntityRecord& v, int prompt, Point3* out) {
  const Point3 world = vertex_world(p, v);
  // The vertex becomes the base point from which the new point is asked.
  world_to_normal_point(world, g_last_point);
  show_prompt(message(prompt));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputNoLimitsCheck | kInputEmptyAllowed;
  Point3 n{};
  const int rc = get_point_from_base(&r, &n);
  if (rc == kInputCancelled) g_edit.exit = 1;
  if (rc != kInputValue) return 0;
  Point3 w;
  normal_to_world_point(n, w);
  if (p.three_d()) *out = w;
  else {
    // Only x and y in the polyline's frame are used, so a point off its plane is projected onto
    // the plane along the extrusion.
    const Point3 f = world_to_frame(p.head.extrusion, w);
    *out = Point3{f.x, f.y, 0};
  }
  return 1;
}

void insert_vertex_after_marker(Poly& p) {
  std::vector<EntityRecord> real = real_records(p);
  EntityRecord& marked = real[g_edit.marked];
  Point3 at{};
  if (!ask_vertex_point(p, marked, kMsgInsertPoint, &at)) return;
  const uint16_t fit = p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit);
  // Cleared before the copy is made, so that both segments at the new vertex are straight; the old
  // arc fits neither.
  marked.bulge = 0.0;
  EntityRecord v = marked;
  v.point2 = at;
  // The taper stays in the first segment: with widths 1 to 3 at the marked vertex, the new vertex
  // starts and ends at 3.
  v.vertex_start_width = v.vertex_end_width = marked.vertex_end_width;
  v.tangent_direction = 0.0;
  v.vertex_flags = p.three_d() ? kVertex3d : 0;
  // The insertion may move the vector's storage, so marked must not be used after it.
  real.insert(real.begin() + static_cast<long>(g_edit.marked) + 1, v);
  rebuild_from_real(p, real, static_cast<uint16_t>(p.head.polyline_flags & ~(kPolylineCurveFit | kPolylineSplineFit)));
  refit(g_edit.id, fit);
  g_edit.modified = 1;
}

void move_marked_vertex(Poly& p) {
  const std::vector<size_t> real = real_vertices(p);
  EntityRecord& marked = p.v[real[g_edit.marked]];
  Point3 at{};
  if (!ask_vertex_point(p, marked, kMsgMovePoint, &at)) return;
  const uint16_t fit = p.head.polyline_flags & (kPolylineCurveFit | kPolylineSplineFit);
  // Done before any record changes, while the drawing still matches what is on the screen. The
  // vertex is then written in place, so the polyline keeps its id.
  erase_display(g_edit.id);
  if (fit) {
    decurve_polyline(g_edit.id);
    read_poly(g_edit.id, &p);
  }
  // The records were read again if a fit was removed, so the vertex is looked up anew. The mark
  // still finds it, since decurving keeps the real vertices in order.
  EntityRecord v = p.v[real_vertices(p)[g_edit.marked]];
  v.point2 = at;
  write_record(v);
  refit(g_edit.id, fit);
  redraw_polyline(g_edit.id);
  g_edit.modified = 1;
}

void set_vertex_tangent(Poly& p) {
  const std::vector<size_t> real = real_vertices(p);
  EntityRecord v = p.v[real[g_edit.marked]];
  world_to_normal_point(vertex_world(p, v), g_last_point);
  std::string prompt = message(kMsgTangent);
  if (v.vertex_flags & kVertexTangent) {
    char angle[32];
    // The angle is stored absolute but shown in degrees relative to the user frame: a tangent of
    // pi/2 in a frame turned by pi/6 appears as 60.
    std::snprintf(angle, sizeof angle, " <%.4g>", normalize_angle(v.tangent_direction - g_user_frame_angle) * 180.0 / kPi);
    prompt += angle;
  }
  prompt += ": ";
  show_prompt(prompt.c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputFromLastPoint;
  double angle = 0.0;
  const int rc = get_angle_absolute(&r, &angle);
  if (rc == kInputCancelled) g_edit.exit = 1;
  if (rc != kInputValue) return;
  // The flag makes a curve fit take this direction instead of computing one. No fit is made here,
  // so an existing curve keeps its shape until the next one.
  v.vertex_flags |= kVertexTangent;
  v.tangent_direction = normalize_angle(angle);
  write_record(v);
  g_edit.modified = 1;
}

void set_vertex_widths(Poly& p) {
  const std::vector<size_t> real = real_vertices(p);
  const size_t index = real[g_edit.marked];
  EntityRecord v = p.v[index];
  char value[32];
  std::snprintf(value, sizeof value, "%.4f", v.vertex_start_width);
  show_prompt(formatted(kMsgStartWidth, value).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoNegative;
  double start = v.vertex_start_width;
  int rc = get_distance_value(&r, &start);
  if (rc == kInputCancelled) {
    g_edit.exit = 1;
    return;
  }
  if (rc != kInputValue) start = v.vertex_start_width;
  std::snprintf(value, sizeof value, "%.4f", start);
  show_prompt(formatted(kMsgEndWidth, value).c_str());
  // The end width is offered as the start width just given, so an empty second answer gives a
  // segment of constant width.
  double end = start;
  rc = get_distance_value(&r, &end);
  if (rc == kInputCancelled) {
    g_edit.exit = 1;
    return;
  }
  if (rc != kInputValue) end = start;
  v.vertex_start_width = start;
  v.vertex_end_width = end;
  // A curve-fit vertex after it shares the taper by the lengths of the two arcs.
  if (index + 1 < p.v.size() && (p.v[index + 1].vertex_flags & kVertexCurveFit)) {
    EntityRecord& f = p.v[index + 1];
    // The segment ends at the vertex after the inserted one, or at the first real vertex if the
    // inserted one is last in the list, as in a closing segment.
    const EntityRecord& after = index + 2 < p.v.size() ? p.v[index + 2] : p.v[real.front()];
    const double l1 = arc_length_of_bulge(v.point2, f.point2, v.bulge);
    const double l2 = arc_length_of_bulge(f.point2, after.point2, f.bulge);
    // The width at the joint follows the taper by length. With start 0, end 3 and arcs of length 1
    // and 2, it is (1*3 + 2*0)/3 = 1, a third of the way. If both arcs have no length the start
    // width is used.
    const double w = l1 + l2 > 0.0 ? (l1 * end + l2 * start) / (l1 + l2) : start;
    v.vertex_end_width = w;
    f.vertex_start_width = w;
    f.vertex_end_width = end;
    write_record(f);
  }
  write_record(v);
  // The value 2 tells the regen choice that the spline has to be made again to take up the new
  // widths.
  g_edit.modified = (p.head.polyline_flags & kPolylineSplineFit) ? 2 : 1;
}

void edit_polyline_vertices() {
  Poly p;
  if (!read_poly(g_edit.id, &p)) return refuse_damaged();
  g_edit.marked = 0;
  g_edit.direction = kVxNext;
  const std::vector<size_t> real = real_vertices(p);
  bool any = false;
  for (size_t k = 0; k < real.size() && !any; ++k)
    if (vertex_visible(p, p.v[real[k]])) {
      // Editing begins at the first visible real vertex. If none is visible there is nothing to
      // mark and the editor returns to the options.
      g_edit.marked = k;
      any = true;
    }
  if (!any) {
    print_message("%s\n", message(kMsgNoVisibleVertex));
    return;
  }
  move_vertex_marker(p, 0);
  bool done = false;
  while (!done && !g_edit.exit) {
    const std::string prompt = formatted(p.three_d() ? kMsgVertexPrompt3d : kMsgVertexPrompt2d,
                                         message(g_edit.direction == kVxNext ? kMsgNext : kMsgPrevious));
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = message(p.three_d() ? kMsgVertexKeywords3d : kMsgVertexKeywords2d);
    const int rc = get_keyword(&r);
    switch (rc) {
      case kVxNext:
      case kVxPrevious:
        g_edit.direction = rc;
        move_vertex_marker(p, rc == kVxNext ? 1 : -1);
        break;
      case kVxBreak: break_at_vertices(p); break;
      case kVxInsert: insert_vertex_after_marker(p); break;
      case kVxMove: move_marked_vertex(p); break;
      case kVxRegen:
        // Only changed widths on a spline-fit polyline call for a new fit here.
        if ((p.head.polyline_flags & kPolylineSplineFit) && g_edit.modified == 2) {
          decurve_polyline(g_edit.id);
          if (g_spline_fitter) g_spline_fitter(g_edit.id);
        }
        g_edit.modified = 1;
        break;
      case kVxStraighten: straighten_between(p); break;
      case kVxTangent: set_vertex_tangent(p); break;
      case kVxWidth: set_vertex_widths(p); break;
      case kVxExit: done = true; break;
      case kInputCancelled: g_edit.exit = 1; break;
      // Every other answer, including an empty one, steps on in the direction last used.
      default: move_vertex_marker(p, g_edit.direction == kVxNext ? 1 : -1); break;
    }
    if (done || g_edit.exit) break;
    // The edits may have replaced the polyline or rewritten its records, so p is read again before
    // the marker is placed and the next choice is made.
    if (!read_poly(g_edit.id, &p)) {
      refuse_damaged();
      break;
    }
    move_vertex_marker(p, 0);
  }
  hide_vertex_marker();
}

// ---- Choosing the polyline ----

// The polyline to edit: its id, or null when the command ends.
ObjectId choose_polyline() {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(message(kMsgSelect), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      // An empty answer or a cancel ends the command; any other failed entry asks again.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return kNullId;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    const ObjectId picked = found.front().id;
    seek_current_entity(picked);
    const int16_t type = g_current_entity.type;
    if (type == kCorePolyline) {
      close_current_entity();
      return picked;
    }
    print_message("%s\n", message(kMsgNotPolyline));
    if (type != kCoreLine && type != kCoreOldLine && type != kCoreArc) {
      close_current_entity();
      continue;
    }
    close_current_entity();
    const int yes = ask_yes_no(message(kMsgConvert), 1);
    if (input_cancelled()) return kNullId;
    if (!yes) continue;
    // The entity was closed while the question was put, and convert_to_polyline reads the current
    // entity, so it is made current again.
    seek_current_entity(picked);
    const ObjectId converted = convert_to_polyline();
    if (!converted.isNull()) return converted;
  }
}

int polyline_edit_handler(int, const char*) { return polyline_edit_command(); }

}  // namespace

int polyline_edit_command() {
  g_edit = EditState{};
  const ObjectId id = choose_polyline();
  if (id.isNull()) return kCommandDone;
  return edit_polyline(id);
}

int edit_polyline(ObjectId id) {
  // Starts from a fresh state, so this function can also be called directly with an id. A mesh
  // goes to the installed mesh editor, and a mesh without one or a polyface ends with a message
  // before any undo group is recorded.
  g_edit = EditState{};
  g_edit.id = id;
  Poly p;
  if (!read_poly(id, &p)) {
    print_message("%s\n", message(kMsgDamaged));
    return kCommandDone;
  }
  if (p.head.polyline_flags & kPolylineMesh) {
    if (g_mesh_editor) return g_mesh_editor(id);
    print_message("%s\n", message(kMsgPolyface));
    return kCommandDone;
  }
  if (p.head.polyline_flags & kPolylinePolyface) {
    print_message("%s\n", message(kMsgPolyface));
    return kCommandDone;
  }
  set_edit_tolerances(g_current_viewport ? g_current_viewport->view_height : 1.0);
  record_undo_group(0x800);
  while (!g_edit.exit) {
    // Read on every pass, because the options change the drawing and the prompt depends on whether
    // the polyline is now closed or 3D.
    if (!read_poly(g_edit.id, &p)) {
      print_message("%s\n", message(kMsgDamaged));
      break;
    }
    const std::string prompt = formatted(p.three_d() ? kMsgPrompt3d : kMsgPrompt2d,
                                         message(p.closed() ? kMsgOpenWord : kMsgCloseWord));
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = message(p.three_d() ? kMsgKeywords3d : kMsgKeywords2d);
    const int rc = get_keyword(&r);
    bool end = false;
    const ObjectId before = g_edit.id;
    if (rc != kOptUndo) {
      g_edit.before.push_back(before);
      // The journal's mark on the polyline before an option changes it.
      seek_current_entity(before);
      record_undo_entity(0x40);
      close_current_entity();
    }
    // Options draw the polyline anew after their change, so the old picture is taken away first.
    // Undo and vertex editing are left out of this step and of the redraw below.
    if (rc != kOptUndo && rc != kOptEdit) erase_display(before);
    switch (rc) {
      case kOptClose: close_polyline(); break;
      case kOptOpen: open_polyline(); break;
      case kOptJoin: join_to_polyline(); break;
      case kOptWidth: set_polyline_width(); break;
      case kOptEdit: edit_polyline_vertices(); break;
      case kOptFit: fit_polyline(); break;
      case kOptDecurve:
      case kOptDecurve2: decurve_polyline(g_edit.id); break;
      case kOptUndo:
        undo_last_step(0);
        // An option that made a new polyline (a join, a break) is taken back with it: the one
        // edited before it is edited again.
        if (!g_edit.before.empty()) {
          // If a join on A made B, the list holds A and the current id is B; after the undo,
          // editing goes on with A.
          g_edit.id = g_edit.before.back();
          g_edit.before.pop_back();
        }
        break;
      case kOptSpline: spline_polyline(); break;
      case kOptLinetype: linetype_option(); break;
      default: end = true; break;
    }
    // A polyline changed in place keeps its id and is drawn here; a replacement was already drawn
    // by replace_poly. An answer that ends the loop passes here too, since the display was erased
    // for it as well.
    if (rc != kOptUndo && rc != kOptEdit && g_edit.id == before && read_poly(g_edit.id, &p)) redraw_polyline(g_edit.id);
    record_undo_group(4);
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
    if (end) break;
  }
  close_current_entity();
  // Called once after the loop, with the id of the polyline last edited, even if no option changed
  // it.
  if (g_polyline_edited && !g_edit.id.isNull()) g_polyline_edited(g_edit.id);
  return kCommandDone;
}

PolylineEditedHook set_polyline_edited_hook(PolylineEditedHook hook) {
  PolylineEditedHook previous = g_polyline_edited;
  g_polyline_edited = hook;
  return previous;
}

ObjectId edited_polyline() { return g_edit.id; }

void install_polyline_edit_command() { set_command_handler(78, polyline_edit_handler); }

// Also removes the installed hooks, which have to be set again afterwards. The marker is only
// forgotten, not erased from the screen.
void reset_polyline_edit_state() {
  g_edit = EditState{};
  g_marker = Marker{};
  g_mesh_editor = nullptr;
  g_spline_fitter = nullptr;
  g_polyline_edited = nullptr;
}
TR_REGISTER_STATE_RESET(reset_polyline_edit_state, kResetRankProgram)

}  // namespace tracery
