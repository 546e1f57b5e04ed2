#include "commands/create/boundary_hatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bridge/current_entity_queries.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/hatch_association.h"
#include "commands/create/hatch_command.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "commands/create/polyline_command.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "entities/ellipse_entity.h"
#include "entities/spline_entity.h"
#include "foundation/coordinate_system.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"
#include "selection/selection_methods.h"
#include "platform/dialog_tiles.h"

namespace tracery {

int32_t g_island_detection = 1;
int32_t g_ray_style = 0;
int32_t g_retain_boundaries_default = 0;
int32_t g_hatch_associative_default = 0;
int32_t g_boundary_object_kind = 1;

namespace {

constexpr int kIslandGroup = 491;
constexpr int kPickGroup = 495;
constexpr int kSetGroup = 496;

// Group 491.
constexpr int kMsgRemovePrompt = 2, kMsgNotAnIsland = 4, kMsgOuterLoop = 5;
constexpr int kMsgNoPickToUndo = 11, kMsgRetain = 22, kMsgIslands = 23, kMsgRayPrompt = 24, kMsgRayKeywords = 25;
constexpr int kMsgOptionsPrompt = 26, kMsgOptionsKeywords = 27, kMsgBoundarySetPrompt = 28, kMsgBoundarySetKeywords = 30;
constexpr int kMsgRayAngle = 31, kMsgAssociative = 39, kMsgDuplicate = 47;
constexpr int kMsgBoundaryOptionsPrompt = 40, kMsgBoundaryOptionsKeywords = 41, kMsgObjectKindPrompt = 42;
constexpr int kMsgObjectKindKeywords = 43, kMsgAreaName = 44, kMsgPolylineName = 45;
// Group 495.
constexpr int kMsgAnalysing = 9, kMsgNoHatch = 26, kMsgNotFound = 27, kMsgNotClosed = 28, kMsgOutside = 29;
constexpr int kMsgOnBoundary = 30, kMsgPickPrompt = 32, kMsgPickKeywords = 33, kMsgNoLoops = 34;
constexpr int kMsgObjectsMade = 37, kMsgBoundaryPickPrompt = 38, kMsgBoundaryPickKeywords = 39;
constexpr int kMsgPolylineNoun = 44, kMsgPolylinesNoun = 45, kMsgNoAreaObjects = 46, kMsgCurvesKept = 47;
constexpr int kMsgOpenPolylineNoun = 48, kMsgOpenPolylinesNoun = 49, kMsgCurvesAsAreas = 42;
// Group 496.
constexpr int kMsgSelectingView = 9, kMsgNothingInView = 10, kMsgSelectBoundarySet = 13, kMsgPerspective = 14;
constexpr int kMsgManyCandidates = 18;

// Tolerances in pixels of the current view.
constexpr double kLengthTolerancePixels = 0.01;
constexpr double kMarginPixels = 0.5;

const char* msg(int group, int id) { return lookup_message(group, id); }
void say(int group, int id) { print_text(msg(group, id)); }

double view_pixel_size() {
  const ViewportRecord* v = g_current_viewport;
  if (v && v->window_height > 0 && v->view_height > 0.0) return v->view_height / v->window_height;
  return 1e-3;
}

// A text in the current plane: one seen from behind or at a slant gives no gap.
bool in_normal_plane(const EntityRecord& e) {
  const Vector3& a = e.extrusion;
  const Vector3& b = g_default_extrusion;
  return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

bool contains(const std::vector<ObjectId>& list, ObjectId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The objects whose segments make up the loop.
std::vector<ObjectId> loop_objects(const EdgeLoop* loop) {
  std::vector<ObjectId> out;
  for (const BoundarySegment* b = loop ? loop->first : nullptr; b; b = b->next)
    if (!b->source.isNull() && !contains(out, b->source)) out.push_back(b->source);
  return out;
}

// The flags a traced loop gets for what it holds: chords of approximated curves.
std::uint16_t content_flags(const EdgeLoop* loop) {
  for (const BoundarySegment* b = loop ? loop->first : nullptr; b; b = b->next)
    if (b->origin == kSegmentPieceOfCurve) return kLoopApproximated;
  return 0;
}

// A point on the segment away from its ends.
Point3 sample_of(const TraceSegment& s) {
  if (s.kind == kTraceLine) return Point3{(s.start.x + s.end.x) / 2.0, (s.start.y + s.end.y) / 2.0, 0.0};
  const double a = s.start_angle + (s.kind == kTraceArc ? s.sweep / 2.0 : 0.3);
  return Point3{s.centre.x + s.radius * std::cos(a), s.centre.y + s.radius * std::sin(a), 0.0};
}

// Same number of pieces and every start point of one among those of the other.
bool same_loop(const EdgeLoop* a, const EdgeLoop* b, double tol) {
  if (loop_segment_count(a) != loop_segment_count(b)) return false;
  for (const BoundarySegment* p = a->first; p; p = p->next) {
    bool found = false;
    for (const BoundarySegment* q = b->first; q && !found; q = q->next)
      found = std::hypot(p->start.x - q->start.x, p->start.y - q->start.y) < tol;
    if (!found) return false;
  }
  return true;
}

// The objects wholly inside the current view's window; every object of the current space when
// there is no view to look through.
std::vector<ObjectId> objects_in_view() {
  const ViewportRecord* v = g_current_viewport;
  if (!v || v->window_right <= v->window_left || v->window_upper <= v->window_lower) return objects_of_current_space();
  MethodEntry entry;
  entry.method = kMethodWindow;
  entry.boxes.push_back(PixelRect{v->window_left, v->window_lower, v->window_right, v->window_upper});
  std::vector<FoundObject> found;
  find_entry_objects(entry, &found);
  close_current_entity();
  // The window tests every object once: the list holds no repeats.
  std::vector<ObjectId> ids;
  ids.reserve(found.size());
  for (const FoundObject& f : found) ids.push_back(f.id);
  return ids;
}

// The candidates of tracing: the user's boundary set, else everything in view (with a question
// first when that is a great many objects). 0, or -1 with no candidates (nothing in view, or
// the user declined).
int build_candidates(BoundarySet* set) {
  if (set->have_candidates) return 0;
  std::vector<ObjectId> objects = set->user_set;
  if (objects.empty()) {
    show_prompt(msg(kSetGroup, kMsgSelectingView));
    objects = objects_in_view();
    if (objects.empty()) {
      say(kSetGroup, kMsgNothingInView);
      return -1;
    }
    if (objects.size() > kCandidateQuestionCount) {
      char question[200];
      std::snprintf(question, sizeof question, msg(kSetGroup, kMsgManyCandidates), static_cast<int>(objects.size()));
      if (!ask_yes_no(question, 0) || input_cancelled()) return -1;
    }
  }
  show_prompt(msg(kPickGroup, kMsgAnalysing));
  set->candidate_objects = objects;
  set->candidates = SegmentSet{};
  convert_objects_to_segments(objects, &set->candidates, set->pixel_size * kMarginPixels, nullptr);
  set->have_candidates = true;
  return 0;
}

// Finds the islands inside the loop just traced for the pick, and the texts there.
void find_islands(BoundarySet* set, const EdgeLoop* outer, const Point3& pick) {
  const double tol = set->pixel_size * kLengthTolerancePixels;
  const std::vector<ObjectId> on_loop = loop_objects(outer);
  std::vector<ObjectId> inside;
  for (const TraceSegment& s : set->candidates.segments) {
    if (contains(on_loop, s.entity) || contains(inside, s.entity)) continue;
    if (point_in_boundary(sample_of(s), outer, set->candidates)) inside.push_back(s.entity);
  }
  // Texts inside the loop stop the hatch at their margin.
  for (const ObjectId& id : set->candidate_objects) {
    seek_current_entity(id);
    if (g_current_entity.type != kCoreText || !in_normal_plane(g_current_entity) || contains(set->selected, id))
      continue;
    const Point3 at{g_current_entity.text_point.x, g_current_entity.text_point.y, 0.0};
    if (point_in_boundary(at, outer, set->candidates)) set->selected.push_back(id);
  }
  close_current_entity();
  while (!inside.empty()) {
    SegmentSet local;
    convert_objects_to_segments(inside, &local, set->pixel_size * kMarginPixels, nullptr);
    if (local.segments.empty()) break;
    EdgeLoop* loop = new_edge_loop();
    const int rc = trace_boundary(pick, Vector3{0, 0, 0}, local, loop, kTraceSkipEnclosure, tol);
    std::vector<ObjectId> used = loop_objects(loop);
    bool duplicate = false;
    for (const PickedLoop& p : set->loops) duplicate = duplicate || same_loop(p.loop, loop, tol * 10.0);
    if (rc == kTraceClosed && !duplicate) {
      set->loops.push_back(
          PickedLoop{loop, set->pick_count, static_cast<uint16_t>(kLoopTracedHere | content_flags(loop))});
    } else {
      free_edge_loop(&loop);
      if (duplicate) break;
    }
    if (used.empty()) break;
    std::vector<ObjectId> rest;
    for (const ObjectId& id : inside)
      if (!contains(used, id)) rest.push_back(id);
    inside.swap(rest);
  }
}

}  // namespace

// ---- Segments of drawing objects -------------------------------------------------------------

std::vector<ObjectId> objects_of_current_space() {
  std::vector<ObjectId> out;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    const int16_t type = g_current_entity.type;
    if (type == kCoreVertex || type == kCoreSequenceEnd) continue;
    out.push_back(g_current_entity_id);
  }
  close_current_entity();
  return out;
}

namespace {

// Nested references deeper than this are not followed, and an array reference adds at most
// this many cells.
constexpr int kMaxNesting = 16;
constexpr int kMaxArrayCells = 4096;
// Relative tolerance of the similarity test of an object's plane.
constexpr double kPlaneTolerance = 1e-9;

// How an object's own plane lies in the normal frame: a plane parallel to the current one that
// keeps its angles (turned, scaled uniformly, perhaps mirrored).
struct PlaneMap {
  TransformMatrix to_normal;
  double scale = 1.0;
  double turn = 0.0;  // the angle of the plane's x axis in the normal frame
  bool mirrored = false;
};

// The object's plane (its extrusion) carried by the transform from world to the normal frame:
// false when it is not parallel to the current plane or the transform does not keep its angles.
bool map_object_plane(const TransformMatrix& to_normal, const Vector3& extrusion, PlaneMap* out) {
  TransformMatrix plane;
  normal_frame_to_world_matrix(plane, extrusion);
  matrix_multiply(out->to_normal, plane, to_normal);
  Point3 x, y;
  transform_point(x, Point3{1, 0, 0}, out->to_normal, 0);
  transform_point(y, Point3{0, 1, 0}, out->to_normal, 0);
  const double lx = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
  const double ly = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
  if (lx <= 0.0 || ly <= 0.0) return false;
  const double tol = kPlaneTolerance * std::max(lx, ly);
  if (std::fabs(x.z) > tol || std::fabs(y.z) > tol || std::fabs(lx - ly) > tol ||
      std::fabs(x.x * y.x + x.y * y.y) > tol * std::max(lx, ly))
    return false;
  out->scale = lx;
  out->turn = std::atan2(x.y, x.x);
  out->mirrored = x.x * y.y - x.y * y.x < 0.0;
  return true;
}

Point3 carried(const TransformMatrix& m, const Point3& p) {
  Point3 q;
  transform_point(q, p, m, 1);
  return q;
}

struct Conversion {
  SegmentSet* set = nullptr;
  double margin = 0.0;
  std::vector<ObjectId>* texts = nullptr;
  ObjectId owner;           // the outermost object; null at the top level
  int16_t layer = 0;        // the layer objects on layer 0 take inside a block
  std::vector<int16_t> open_blocks;  // the blocks being read, outermost first
};

void add_segment(Conversion& c, TraceSegment s) {
  if (!c.owner.isNull()) {
    s.owner = c.owner;
    s.entity = c.owner;
  }
  add_trace_segment(c.set, s, c.margin);
}

void add_line(Conversion& c, const Point3& a, const Point3& b, ObjectId id) {
  // An edge that climbs out of the plane bounds nothing.
  if (std::fabs(a.z - b.z) > c.margin) return;
  add_segment(c, trace_line(a, b, id));
}

void convert_reference(Conversion& c, const EntityRecord& e, ObjectId id, const TransformMatrix& to_normal,
                       int depth);

// Chords that stand for the curves no line or arc follows: a whole turn of an ellipse, and a
// spline from its start to its end.
constexpr int kEllipseChords = 96;
constexpr int kSplineChords = 128;
constexpr double kFullTurn = 2.0 * 3.14159265358979323846;

// An ellipse or a spline (the current entity's object) as a chain of chords in the normal
// frame, each marked a chord of the object; other objects give nothing.
void convert_curve_object(Conversion& c, ObjectId id, const TransformMatrix& to_normal) {
  const EntityFacade* object = current_entity_object();
  const bool ellipse = dynamic_cast<const EllipseFacade*>(object) != nullptr;
  const auto* curve = ellipse || dynamic_cast<const SplineFacade*>(object) ? dynamic_cast<const CurveFacade*>(object)
                                                                            : nullptr;
  double from = 0.0, to = 0.0;
  if (!curve || curve->parameterAtStart(&from) != StatusOk || curve->parameterAtEnd(&to) != StatusOk ||
      !std::isfinite(from) || !std::isfinite(to) || !(to > from))
    return;
  const int chords = ellipse ? std::max(4, static_cast<int>(std::ceil(kEllipseChords * (to - from) / kFullTurn)))
                             : kSplineChords;
  Point3d at;
  if (curve->pointForParameter(from, &at) != StatusOk) return;
  Point3 previous = carried(to_normal, Point3{at.x, at.y, at.z});
  for (int i = 1; i <= chords; ++i) {
    const double t = i == chords ? to : from + (to - from) * i / chords;
    if (curve->pointForParameter(t, &at) != StatusOk) return;
    const Point3 next = carried(to_normal, Point3{at.x, at.y, at.z});
    // A chord that climbs out of the plane bounds nothing.
    if (std::fabs(previous.z - next.z) <= c.margin) {
      TraceSegment chord = trace_line(previous, next, id);
      chord.part = kTracePartChord;
      add_segment(c, chord);
    }
    previous = next;
  }
}

// Converts the current entity (an object of the space, or one inside a block) whose points the
// transform takes to the normal frame.
void convert_record(Conversion& c, ObjectId id, const TransformMatrix& to_normal, int depth) {
  const EntityRecord e = g_current_entity;
  const int16_t layer = e.layer == 0 && !c.owner.isNull() ? c.layer : e.layer;
  if (get_layer_record(layer)) {
    if (g_layer_record.colour < 0) return;
    if (!c.owner.isNull() && (g_layer_record.flags & 1)) return;  // frozen inside a block
  }
  PlaneMap plane;
  switch (e.type) {
    case kCoreLine:
      add_line(c, carried(to_normal, e.point1), carried(to_normal, e.point2), id);
      break;
    case kCoreCircle:
      if (!map_object_plane(to_normal, e.extrusion, &plane)) break;
      add_segment(c, trace_circle(carried(plane.to_normal, Point3{e.centre.x, e.centre.y, e.elevation}),
                                  e.radius * plane.scale, id));
      break;
    case kCoreArc: {
      if (!map_object_plane(to_normal, e.extrusion, &plane)) break;
      const Point3 centre = carried(plane.to_normal, Point3{e.centre.x, e.centre.y, e.elevation});
      // A mirror runs the arc the other way round: its ends change places.
      const double a = plane.mirrored ? plane.turn - e.end_angle : plane.turn + e.start_angle;
      const double b = plane.mirrored ? plane.turn - e.start_angle : plane.turn + e.end_angle;
      add_segment(c, trace_arc(centre, e.radius * plane.scale, a, b, id));
      break;
    }
    case kCoreText:
    case kCoreAttribute:
    case kCoreAttributeDefinition:
      if (c.texts && c.owner.isNull() && e.type == kCoreText && map_object_plane(to_normal, e.extrusion, &plane))
        c.texts->push_back(id);
      break;
    case kCoreFace3d: {
      const Point3 corner[4] = {carried(to_normal, e.point1), carried(to_normal, e.point2),
                                carried(to_normal, e.point3), carried(to_normal, e.point4)};
      for (int i = 0; i < 4; ++i)
        if (!(e.fit_type & (1 << i))) add_line(c, corner[i], corner[(i + 1) % 4], id);
      break;
    }
    case kCoreViewport: {
      const double w = e.column_spacing / 2.0, h = e.row_spacing / 2.0;
      const Point3& m = e.point1;
      const Point3 corner[4] = {carried(to_normal, Point3{m.x - w, m.y - h, m.z}),
                                carried(to_normal, Point3{m.x + w, m.y - h, m.z}),
                                carried(to_normal, Point3{m.x + w, m.y + h, m.z}),
                                carried(to_normal, Point3{m.x - w, m.y + h, m.z})};
      for (int i = 0; i < 4; ++i) add_line(c, corner[i], corner[(i + 1) % 4], id);
      break;
    }
    case kCoreBlockReference:
      convert_reference(c, e, id, to_normal, depth);
      break;
    case kCoreObjectOnly:
      convert_curve_object(c, id, to_normal);
      break;
    case kCorePolyline: {
      if (e.polyline_flags & (16 | 64)) break;  // meshes
      const bool three_d = (e.polyline_flags & 8) != 0;
      TransformMatrix vertex_map = to_normal;
      if (!three_d) {
        if (!map_object_plane(to_normal, e.extrusion, &plane)) break;
        vertex_map = plane.to_normal;
      }
      struct Place {
        Point3 p;
        double bulge;
      };
      std::vector<Place> places;
      // A spline-fit polyline is traced along its fitted vertices.
      const bool fitted = (e.polyline_flags & 4) != 0;
      while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
        if (fitted && !(g_current_entity.vertex_flags & 8)) continue;
        if (!fitted && (g_current_entity.vertex_flags & 0x10)) continue;
        Point3 p = g_current_entity.point2;
        if (!three_d) p.z = e.elevation;
        p = carried(vertex_map, p);
        const double bulge = three_d ? 0.0 : (plane.mirrored ? -g_current_entity.bulge : g_current_entity.bulge);
        if (!places.empty() && places.back().p.x == p.x && places.back().p.y == p.y) {
          places.back().bulge = bulge;
          continue;
        }
        places.push_back({p, bulge});
      }
      // Segments of a 3D polyline that leave the plane bound nothing.
      auto add = [&](const Place& a, const Place& b) {
        if (three_d && std::fabs(a.p.z - b.p.z) > c.margin) return;
        add_segment(c, trace_bulge_segment(a.p, b.p, a.bulge, id));
      };
      for (size_t i = 1; i < places.size(); ++i) add(places[i - 1], places[i]);
      // Two vertices close into an area only along an arc (a round polyline, a donut).
      const bool round = places.size() == 2 && (places[0].bulge != 0.0 || places[1].bulge != 0.0);
      if ((e.polyline_flags & 1) && (places.size() > 2 || round)) add(places.back(), places[0]);
      break;
    }
    default:
      break;
  }
}

// The entities of a block reference, each placed as the reference places it: the block's
// contents are read where they are and never copied into the drawing. Every segment they give
// names the outermost reference, so that a loop refers back to the user's object. A hatch's own
// block bounds nothing.
void convert_reference(Conversion& c, const EntityRecord& e, ObjectId id, const TransformMatrix& to_normal,
                       int depth) {
  if (depth >= kMaxNesting || is_hatch_reference(id)) return;
  // A block that holds a reference to itself, here or deeper down (only a damaged drawing has
  // one), is read once: its inner references would repeat it without end.
  if (std::find(c.open_blocks.begin(), c.open_blocks.end(), e.block_index) != c.open_blocks.end()) return;
  if (!get_block_record(e.block_index) || (g_block_record.flags & 0x80)) return;
  if (g_block_record.name[0] == '*' && (g_block_record.name[1] == 'X' || g_block_record.name[1] == 'x')) return;
  ObjectId begin = g_block_record.begin[0];
  if ((g_block_record.flags & 4) && !g_block_record.begin[1].isNull()) begin = g_block_record.begin[1];
  if (begin.isNull() || id_entry_is_erased(begin.entry())) return;
  seek_current_entity(begin);
  if (g_current_entity_id != begin || g_current_entity.type != kCoreBlockBegin) return;
  const Point3 base{g_current_entity.base_point.x, g_current_entity.base_point.y, g_current_entity.elevation};
  std::vector<ObjectId> parts;
  while (next_entity() == 0) {
    const int16_t type = g_current_entity.type;
    if (type == kCoreBlockEnd || type == kCoreBlockBegin) break;
    if (type == kCoreVertex || type == kCoreSequenceEnd) continue;
    parts.push_back(g_current_entity_id);
  }
  // The placement in the reference's plane: the block's base point goes to the insertion point,
  // the block is scaled and turned about it, and each cell of an array is moved by its steps.
  const double scales[3] = {e.scale[0], e.scale[1], e.scale[2] == 0.0 ? 1.0 : e.scale[2]};
  const double r = e.rotation;
  const AxisPair pair{{std::cos(r), std::sin(r), 0.0}, {-std::sin(r), std::cos(r), 0.0}};
  TransformMatrix from_base, plane, outer;
  matrix_identity(from_base);
  matrix_set_translation(from_base, Point3{-base.x, -base.y, -base.z});
  normal_frame_to_world_matrix(plane, e.extrusion);
  matrix_multiply(outer, plane, to_normal);
  const int columns = e.column_count > 0 ? e.column_count : 1;
  const int rows = e.row_count > 0 ? e.row_count : 1;
  Conversion inner = c;
  inner.open_blocks.push_back(e.block_index);
  if (inner.owner.isNull()) inner.owner = id;
  inner.layer = e.layer == 0 && !c.owner.isNull() ? c.layer : e.layer;
  int cells = 0;
  for (int row = 0; row < rows && cells < kMaxArrayCells; ++row) {
    for (int column = 0; column < columns && cells < kMaxArrayCells; ++column, ++cells) {
      const double dx = column * e.column_spacing, dy = row * e.row_spacing;
      const Point3 at{e.point1.x + std::cos(r) * dx - std::sin(r) * dy, e.point1.y + std::sin(r) * dx + std::cos(r) * dy,
                      e.elevation};
      TransformMatrix place, local, full;
      build_scaled_matrix(place, &at, scales, &pair, nullptr);
      matrix_multiply(local, from_base, place);
      matrix_multiply(full, local, outer);
      for (const ObjectId& part : parts) {
        if (id_entry_is_erased(part.entry())) continue;
        seek_current_entity(part);
        if (g_current_entity_id != part) continue;
        convert_record(inner, part, full, depth + 1);
      }
    }
  }
}

}  // namespace

void convert_objects_to_segments(const std::vector<ObjectId>& objects, SegmentSet* set, double margin,
                                 std::vector<ObjectId>* texts) {
  Conversion c;
  c.set = set;
  c.margin = margin;
  c.texts = texts;
  TransformMatrix to_normal = g_world_to_normal;
  matrix_flags(to_normal);
  for (const ObjectId& id : objects) {
    if (id_entry_is_erased(id.entry())) continue;
    seek_current_entity(id);
    if (g_current_entity_id != id) continue;
    convert_record(c, id, to_normal, 0);
  }
  close_current_entity();
}

// ---- Boundary polylines --------------------------------------------------------------------------

namespace {

// A 2D polyline on the current layer through the places (each with the bulge of the segment
// that leaves it), closed or open: its id, or null when it could not be appended (nothing is
// left of it then).
ObjectId make_boundary_polyline(const std::vector<std::pair<Point3, double>>& places, bool closed) {
  const double elevation = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags =
      static_cast<uint16_t>((closed ? 1 : 0) | (g_polyline_linetype_continuous ? 128 : 0));
  for (int16_t& w : g_current_entity.mesh_counts) w = 0;
  for (int16_t& w : g_current_entity.mesh_densities) w = 0;
  g_current_entity.fit_type = 0;
  g_current_entity.start_width = 0.0;
  g_current_entity.end_width = 0.0;
  g_current_entity.follow_flag = 1;
  g_current_entity.elevation = elevation;
  if (append_current_entity() != 0) return kNullId;
  const ObjectId header = g_current_entity_id;
  for (const auto& [at, bulge] : places) {
    begin_entity_bare(kCoreVertex);
    g_current_entity.point2 = Point3{at.x, at.y, 0.0};
    g_current_entity.vertex_start_width = 0.0;
    g_current_entity.vertex_end_width = 0.0;
    g_current_entity.bulge = bulge;
    g_current_entity.vertex_flags = 0;
    g_current_entity.tangent_direction = 0.0;
    if (append_current_entity() != 0) {
      erase_pending_complex_in_space();
      return kNullId;
    }
  }
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) {
    erase_pending_complex_in_space();
    return kNullId;
  }
  seek_current_entity(header);
  close_current_entity();
  return header;
}

double bulge_of(const BoundarySegment* b) { return b->kind == kSegmentLine ? 0.0 : std::tan(b->sweep / 4.0); }

}  // namespace

ObjectId make_loop_boundary_polyline(const EdgeLoop* loop) {
  if (!loop || loop_segment_count(loop) < 2) return kNullId;
  std::vector<std::pair<Point3, double>> places;
  for (const BoundarySegment* b = loop->first; b; b = b->next) places.emplace_back(b->start, bulge_of(b));
  return make_boundary_polyline(places, true);
}

ObjectId whole_curve_of_loop(const EdgeLoop* loop) {
  if (!loop || !loop->first) return kNullId;
  const ObjectId curve = loop->first->source;
  int pieces = 0;
  for (const BoundarySegment* b = loop->first; b; b = b->next, ++pieces)
    if (b->origin != kSegmentPieceOfCurve || b->source != curve) return kNullId;
  double low[2], high[2];
  if (curve.isNull() || g_hatch_object_services.kind(curve) <= 0 ||
      g_hatch_object_services.extents(curve, low, high) != 0)
    return kNullId;
  // The chords the curve gives alone: a loop along only some of them (a lobe of a spline that
  // crosses itself) is no whole curve. Tracing may split chords, never join them.
  SegmentSet alone;
  convert_objects_to_segments({curve}, &alone, 0.0, nullptr);
  const int chords = static_cast<int>(alone.segments.size());
  return chords > 0 && pieces >= chords ? curve : kNullId;
}

int make_loop_boundary_pieces(const EdgeLoop* loop, std::vector<ObjectId>* out) {
  if (!loop || !loop->first) return -1;
  std::vector<std::pair<Point3, double>> run;
  // A run of plain segments ends at the start of the next chord (or of the loop's first
  // segment): the open polyline reaches the curve.
  auto end_run = [&](const Point3& at) {
    if (run.empty()) return;
    run.emplace_back(at, 0.0);
    const ObjectId id = make_boundary_polyline(run, false);
    if (!id.isNull()) out->push_back(id);
    run.clear();
  };
  ObjectId last_curve;
  for (const BoundarySegment* b = loop->first; b; b = b->next) {
    if (b->origin != kSegmentPieceOfCurve) {
      run.emplace_back(b->start, bulge_of(b));
      last_curve = kNullId;
      continue;
    }
    end_run(b->start);
    // One entry for each run of chords of the same curve.
    if (b->source != last_curve) out->push_back(b->source);
    last_curve = b->source;
  }
  end_run(loop->first->start);
  return 0;
}

// ---- Picking ------------------------------------------------------------------------------------

int pick_boundary_at(BoundarySet* set, const Point3& pick) {
  const double tol = set->pixel_size * kLengthTolerancePixels;
  if (build_candidates(set) != 0) return 1;
  ++set->pick_count;
  Vector3 direction{0, 0, 0};
  if (!g_island_detection) ray_direction(g_ray_style, &direction);
  EdgeLoop* loop = new_edge_loop();
  int rc = trace_boundary(pick, direction, set->candidates, loop, 0, tol);
  if (rc == kTraceNotEnclosing && g_island_detection) {
    // The nearest boundary is an island's: leave out the objects met and trace again.
    SegmentSet reduced = set->candidates;
    for (int attempt = 0; attempt < 64 && rc == kTraceNotEnclosing; ++attempt) {
      const std::vector<ObjectId> used = loop_objects(loop);
      SegmentSet next;
      for (const TraceSegment& s : reduced.segments)
        if (!contains(used, s.entity)) add_trace_segment(&next, s, 0.0);
      if (next.segments.size() == reduced.segments.size()) break;
      reduced = next;
      free_edge_loop(&loop);
      loop = new_edge_loop();
      rc = trace_boundary(pick, direction, reduced, loop, 0, tol);
    }
  }
  if (rc != kTraceClosed) {
    free_edge_loop(&loop);
    --set->pick_count;
    switch (rc) {
      case kTraceOnBoundary: say(kPickGroup, kMsgOnBoundary); break;
      case kTraceNotEnclosing: say(kPickGroup, kMsgOutside); break;
      case kTraceNotClosed: say(kPickGroup, kMsgNotClosed); break;
      default: say(kPickGroup, kMsgNotFound); break;
    }
    return 1;
  }
  for (const PickedLoop& p : set->loops) {
    if (same_loop(p.loop, loop, tol * 10.0)) {
      free_edge_loop(&loop);
      --set->pick_count;
      say(kIslandGroup, kMsgDuplicate);
      return 1;
    }
  }
  set->loops.push_back(PickedLoop{loop, set->pick_count,
                                  static_cast<uint16_t>(kLoopTracedHere | kLoopOuter | content_flags(loop))});
  set->picks.push_back(pick);
  if (g_island_detection) find_islands(set, loop, pick);
  return 0;
}

int undo_last_pick(BoundarySet* set) {
  if (set->pick_count == 0) {
    say(kIslandGroup, kMsgNoPickToUndo);
    return 0;
  }
  std::vector<PickedLoop> kept;
  for (PickedLoop& p : set->loops) {
    if (p.pick == set->pick_count) free_edge_loop(&p.loop);
    else kept.push_back(p);
  }
  set->loops.swap(kept);
  --set->pick_count;
  if (!set->picks.empty()) set->picks.pop_back();
  return 1;
}

void remove_island_loops(BoundarySet* set, const std::vector<ObjectId>& objects) {
  for (const ObjectId& id : objects) {
    bool found = false;
    for (PickedLoop& p : set->loops) {
      if (!p.loop || !contains(loop_objects(p.loop), id)) continue;
      found = true;
      if (p.flags & kLoopOuter) {
        say(kIslandGroup, kMsgOuterLoop);
      } else {
        free_edge_loop(&p.loop);
      }
    }
    // A text found inside a loop is no longer kept clear.
    auto text = std::find(set->selected.begin(), set->selected.end(), id);
    if (text != set->selected.end()) {
      set->selected.erase(text);
      found = true;
    }
    if (!found) say(kIslandGroup, kMsgNotAnIsland);
  }
  std::vector<PickedLoop> kept;
  for (const PickedLoop& p : set->loops)
    if (p.loop) kept.push_back(p);
  set->loops.swap(kept);
}

namespace {

// The hatch's association: the selected objects first, then the objects of each loop, the first
// pick's outer loop last (its seed lies inside it).
void link_hatch_to_loops(const BoundarySet* set, ObjectId hatch) {
  if (hatch.isNull()) return;
  std::vector<HatchLinkGroupIds> groups;
  if (!set->selected.empty()) groups.push_back(HatchLinkGroupIds{2, set->selected});
  const PickedLoop* seed_loop = nullptr;
  for (const PickedLoop& p : set->loops) {
    if (!seed_loop && p.pick == 1 && (p.flags & kLoopOuter)) {
      seed_loop = &p;
      continue;
    }
    groups.push_back(HatchLinkGroupIds{1, loop_objects(p.loop)});
  }
  if (seed_loop) groups.push_back(HatchLinkGroupIds{1, loop_objects(seed_loop->loop)});
  Point3 seed{};
  normal_to_world_point(set->picks.front(), seed);
  link_new_hatch(hatch, groups, seed);
}

}  // namespace

int make_hatch_from_loops(BoundarySet* set) {
  // A loop all the way round one curve is bounded by the curve itself, unless the boundaries
  // are retained (they stay polylines along the chords). The curves a loop follows
  // only in part are not cut at the loop's corners, so such a loop is hatched inside its chords
  // (the whole curve would bound beyond the loop); its links still name the curves, so that the
  // hatch follows them.
  std::vector<ObjectId> boundaries, curves;
  for (const PickedLoop& p : set->loops) {
    const ObjectId curve = set->retain ? kNullId : whole_curve_of_loop(p.loop);
    if (!curve.isNull()) {
      curves.push_back(curve);
      continue;
    }
    const ObjectId id = make_loop_boundary_polyline(p.loop);
    if (!id.isNull()) boundaries.push_back(id);
  }
  reset_previous_selection();
  for (const ObjectId& id : boundaries) temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  for (const ObjectId& id : curves) temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  for (const ObjectId& id : set->selected) temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  const int result = hatch_command(kHatchQuiet | (set->associative ? 0 : kHatchNotAssociative));
  if (result == 1 && set->associative && !set->picks.empty()) link_hatch_to_loops(set, last_generated_hatch());
  if (set->retain) {
    for (const ObjectId& id : boundaries) {
      seek_current_entity(id);
      draw_current_object_into_views();
    }
    close_current_entity();
  } else {
    for (const ObjectId& id : boundaries) {
      if (id_entry_is_erased(id.entry())) continue;
      seek_current_entity(id);
      erase_current_entity_dropping_display_1();
    }
    close_current_entity();
  }
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  if (result == -1) say(kPickGroup, kMsgNoHatch);
  else if (result == 0 && last_hatch_status() != 0)
    say(kHatchGenerationGroup, last_hatch_status() == -2 ? 1 : 7);
  return result == 1;
}

void free_boundary_set(BoundarySet* set) {
  for (PickedLoop& p : set->loops) free_edge_loop(&p.loop);
  set->loops.clear();
}

// ---- The command ---------------------------------------------------------------------------------

namespace {

const char kRayStyleNames[6][16] = {"Nearest", "+X", "+Y", "-X", "-Y", "Angle"};

// The boundary command's own keywords of the options (boundary set, islands, object type) in
// the numbering of the hatch's (boundary set, retain, islands, associative), the object type 5.
int boundary_command_option(int keyword) {
  switch (keyword) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 5;
    default: return keyword;
  }
}

void ask_object_kind() {
  char prompt[200];
  std::snprintf(prompt, sizeof prompt, msg(kIslandGroup, kMsgObjectKindPrompt),
                msg(kIslandGroup, g_boundary_object_kind == 0 ? kMsgAreaName : kMsgPolylineName));
  show_prompt(prompt);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = msg(kIslandGroup, kMsgObjectKindKeywords);
  const int kind = get_keyword(&r);
  if (kind == 1) g_boundary_object_kind = 0;
  else if (kind == 2) g_boundary_object_kind = 1;
}

void boundary_options(BoundarySet* set) {
  const bool boundary_command = set->mode == 2;
  for (;;) {
    show_prompt(msg(kIslandGroup, boundary_command ? kMsgBoundaryOptionsPrompt : kMsgOptionsPrompt));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = msg(kIslandGroup, boundary_command ? kMsgBoundaryOptionsKeywords : kMsgOptionsKeywords);
    int k = get_keyword(&r);
    if (boundary_command) k = boundary_command_option(k);
    if (k == 5) {
      ask_object_kind();
      if (input_cancelled()) return;
    } else if (k == 1) {
      show_prompt(msg(kIslandGroup, kMsgBoundarySetPrompt));
      InputRequest b{};
      b.flags = kInputEmptyAllowed | kInputKeywords;
      b.keywords = msg(kIslandGroup, kMsgBoundarySetKeywords);
      const int which = get_keyword(&b);
      set->user_set.clear();
      if (which == 1) {
        show_prompt(msg(kSetGroup, kMsgSelectBoundarySet));
        if (select_objects_default(0, nullptr) > 0) {
          TempListEntry entry;
          if (rewind_temp_list(&g_previous_selection) >= 0)
            while (next_temp_list_entry(&g_previous_selection, &entry) == 0)
              if (!entry.id.isNull()) set->user_set.push_back(entry.id);
        }
      }
      set->have_candidates = false;
    } else if (k == 2) {
      const int yes = ask_yes_no(msg(kIslandGroup, kMsgRetain), g_retain_boundaries_default);
      if (input_cancelled()) return;
      set->retain = g_retain_boundaries_default = yes ? 1 : 0;
    } else if (k == 3) {
      const int yes = ask_yes_no(msg(kIslandGroup, kMsgIslands), g_island_detection);
      if (input_cancelled()) return;
      g_island_detection = yes ? 1 : 0;
      if (!g_island_detection) {
        char prompt[200];
        std::snprintf(prompt, sizeof prompt, msg(kIslandGroup, kMsgRayPrompt), kRayStyleNames[g_ray_style]);
        show_prompt(prompt);
        InputRequest s{};
        s.flags = kInputEmptyAllowed | kInputKeywords;
        s.keywords = msg(kIslandGroup, kMsgRayKeywords);
        const int style = get_keyword(&s);
        if (style >= 1 && style <= 5) {
          g_ray_style = style - 1;
        } else if (style == 6 || (style == kInputEmpty && g_ray_style == 5)) {
          show_prompt(msg(kIslandGroup, kMsgRayAngle));
          InputRequest a{};
          a.flags = kInputEmptyAllowed;
          double angle = 0.0;
          if (get_angle_absolute(&a, &angle) == kInputValue) {
            set_ray_direction_angle(angle);
            g_ray_style = 5;
          }
        }
      }
    } else if (k == 4) {
      const int yes = ask_yes_no(msg(kIslandGroup, kMsgAssociative), g_hatch_associative_default);
      if (input_cancelled()) return;
      set->associative = g_hatch_associative_default = yes ? 1 : 0;
    } else {
      return;
    }
  }
}

// The pick loop of the command-line form: 1 when the picking ended normally, 0 cancelled.
int pick_loop(BoundarySet* set) {
  const bool boundary_command = set->mode == 2;
  for (;;) {
    show_prompt(msg(kPickGroup, boundary_command ? kMsgBoundaryPickPrompt : kMsgPickPrompt));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = msg(kPickGroup, boundary_command ? kMsgBoundaryPickKeywords : kMsgPickKeywords);
    Point3 pick{};
    int rc = get_point(&r, &pick);
    // The boundary command's keywords are the options and undo.
    if (boundary_command && (rc == 1 || rc == 2)) rc += 3;
    if (rc == kInputValue) {
      pick_boundary_at(set, pick);
    } else if (rc == 1) {
      ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied);
      free_hatch_pattern_table();
    } else if (rc == 2) {
      if (select_objects_default(0, nullptr) > 0) {
        set->selected.clear();
        TempListEntry entry;
        if (rewind_temp_list(&g_previous_selection) >= 0)
          while (next_temp_list_entry(&g_previous_selection, &entry) == 0)
            if (!entry.id.isNull()) set->selected.push_back(entry.id);
      }
    } else if (rc == 3) {
      if (set->loops.empty()) {
        say(kPickGroup, kMsgNoLoops);
        continue;
      }
      show_prompt(msg(kIslandGroup, kMsgRemovePrompt));
      if (select_objects_default(0, nullptr) > 0) {
        std::vector<ObjectId> picked;
        TempListEntry entry;
        if (rewind_temp_list(&g_previous_selection) >= 0)
          while (next_temp_list_entry(&g_previous_selection, &entry) == 0)
            if (!entry.id.isNull()) picked.push_back(entry.id);
        remove_island_loops(set, picked);
      }
    } else if (rc == 4) {
      boundary_options(set);
    } else if (rc == 5) {
      undo_last_pick(set);
    } else if (rc == kInputEmpty) {
      return 1;
    } else if (rc == kInputCancelled) {
      return 0;
    }
  }
}

int boundary_hatch_handler(int number, const char*) {
  boundary_hatch_command(number == kBoundaryHatchDialogCommandNumber ? 1 : 0);
  return kCommandDone;
}

}  // namespace

namespace {
BoundaryHatchDialogRunner g_boundary_hatch_dialog_runner = nullptr;
}  // namespace

BoundaryHatchDialogRunner set_boundary_hatch_dialog_runner(BoundaryHatchDialogRunner runner) {
  const BoundaryHatchDialogRunner previous = g_boundary_hatch_dialog_runner;
  g_boundary_hatch_dialog_runner = runner;
  return previous;
}

int boundary_hatch_command(int flag) {
  if (g_current_viewport && (g_current_viewport->view_mode & 1)) {
    say(kSetGroup, kMsgPerspective);
    return 0;
  }
  // While boundaries are picked no object reads as linked.
  g_hatch_links_suspended = 1;
  struct Resume {
    ~Resume() { g_hatch_links_suspended = 0; }
  } resume;
  BoundarySet set;
  set.retain = g_retain_boundaries_default;
  set.associative = g_hatch_associative_default;
  set.pixel_size = view_pixel_size();
  // The dialog form shows its dialog when dialogs can be shown, else it asks on the command line.
  if (flag && g_boundary_hatch_dialog_runner && dialogs_available() && g_boundary_hatch_dialog_runner(&set) >= 0) {
    free_boundary_set(&set);
    reset_previous_selection();
    return 1;
  }
  if (pick_loop(&set)) {
    // Areas picked while no pattern is set yet: the pattern is asked now rather than the hatch
    // failing for want of one.
    if (!g_hatch_pattern_name[0] && (!set.loops.empty() || !set.selected.empty())) {
      ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied);
      free_hatch_pattern_table();
    }
    make_hatch_from_loops(&set);
  }
  free_boundary_set(&set);
  reset_previous_selection();
  return 1;
}

// ---- The boundary command ------------------------------------------------------------------

ObjectId g_last_outer_boundary;

namespace {

// A loop traced along one circle alone: the pieces of a single object that is a circle.
bool whole_circle_loop(const EdgeLoop* loop) {
  const std::vector<ObjectId> objects = loop_objects(loop);
  if (objects.size() != 1) return false;
  seek_current_entity(objects[0]);
  const bool circle = g_current_entity_id == objects[0] && g_current_entity.type == kCoreCircle;
  close_current_entity();
  return circle;
}

}  // namespace

int make_boundary_objects(BoundarySet* set) {
  int32_t kind = g_boundary_object_kind;
  bool approximated = false;
  for (const PickedLoop& p : set->loops)
    if (p.loop && p.loop->first && (p.flags & kLoopApproximated)) approximated = true;
  // A polyline cannot follow the chords' curves: area objects are offered instead.
  if (kind == 1 && approximated) {
    if (!ask_yes_no(msg(kPickGroup, kMsgCurvesAsAreas), 1) || input_cancelled()) return -1;
    kind = 0;
  }
  // Provisional: there is no area entity yet; area objects are asked for, closed polylines are
  // made and reported as what they are (the notice only when one is made), and a boundary along
  // approximated curves is left as the curves themselves with open polylines along the rest of
  // it (the list an area object would be made from).
  if (approximated) say(kPickGroup, kMsgCurvesKept);
  std::vector<ObjectId> closed, open;
  for (const PickedLoop& p : set->loops) {
    if (!p.loop || !p.loop->first) continue;
    if (p.flags & kLoopApproximated) {
      std::vector<ObjectId> pieces;
      make_loop_boundary_pieces(p.loop, &pieces);
      const std::vector<ObjectId> curves = loop_objects(p.loop);
      for (const ObjectId& id : pieces)
        if (!contains(curves, id)) open.push_back(id);
      continue;
    }
    // A loop of a single piece (a circle alone) gives no polyline.
    if (whole_circle_loop(p.loop)) continue;
    const ObjectId id = make_loop_boundary_polyline(p.loop);
    if (id.isNull()) continue;
    closed.push_back(id);
    if (p.flags & kLoopOuter) g_last_outer_boundary = id;
  }
  if (kind == 0 && !closed.empty()) say(kPickGroup, kMsgNoAreaObjects);
  for (const std::vector<ObjectId>* made : {&closed, &open}) {
    for (const ObjectId& id : *made) {
      seek_current_entity(id);
      draw_current_object_into_views();
    }
  }
  close_current_entity();
  if (g_entity_listing_path[0] && !(closed.empty() && open.empty())) write_entity_listing(g_entity_listing_path);
  if (messages_shown()) {
    const struct {
      size_t count;
      int one, many;
    } reports[2] = {{closed.size(), kMsgPolylineNoun, kMsgPolylinesNoun},
                    {open.size(), kMsgOpenPolylineNoun, kMsgOpenPolylinesNoun}};
    for (const auto& r : reports) {
      if (r.count == 0) continue;
      char line[200];
      std::snprintf(line, sizeof line, msg(kPickGroup, kMsgObjectsMade), static_cast<int>(r.count),
                    msg(kPickGroup, r.count == 1 ? r.one : r.many));
      print_text(line);
    }
  }
  return 0;
}

namespace {
BoundaryDialogRunner g_boundary_dialog_runner = nullptr;
}  // namespace

BoundaryDialogRunner set_boundary_dialog_runner(BoundaryDialogRunner runner) {
  const BoundaryDialogRunner previous = g_boundary_dialog_runner;
  g_boundary_dialog_runner = runner;
  return previous;
}

int boundary_command(int flag) {
  if (g_current_viewport && (g_current_viewport->view_mode & 1)) {
    say(kSetGroup, kMsgPerspective);
    return 0;
  }
  g_hatch_links_suspended = 1;
  const int32_t islands = g_island_detection;
  const int32_t kind = g_boundary_object_kind;
  BoundarySet set;
  set.mode = 2;
  set.pixel_size = view_pixel_size();
  // The dialog form sets the options in its dialog first, when dialogs can be shown.
  const int options = flag && g_boundary_dialog_runner && dialogs_available() ? g_boundary_dialog_runner(&set) : -1;
  if (options != 0 && pick_loop(&set)) make_boundary_objects(&set);
  free_boundary_set(&set);
  reset_previous_selection();
  g_island_detection = islands;
  g_boundary_object_kind = kind;
  g_hatch_links_suspended = 0;
  return 1;
}

namespace {

int boundary_handler(int number, const char*) {
  boundary_command(number == kBoundaryCommandNumber ? 0 : 1);
  return kCommandDone;
}

}  // namespace

void install_boundary_hatch_commands() {
  set_command_handler(kBoundaryHatchCommandNumber, boundary_hatch_handler);
  set_command_handler(kBoundaryHatchDialogCommandNumber, boundary_hatch_handler);
  set_command_handler(kBoundaryCommandNumber, boundary_handler);
  set_command_handler(kBoundaryLineCommandNumber, boundary_handler);
  set_command_handler(kBoundaryPolylineCommandNumber, boundary_handler);
}

void reset_boundary_hatch_state() {
  g_island_detection = 1;
  g_ray_style = 0;
  g_retain_boundaries_default = 0;
  g_hatch_associative_default = 0;
  g_boundary_object_kind = 1;
  g_last_outer_boundary = kNullId;
}
TR_REGISTER_STATE_RESET(reset_boundary_hatch_state, kResetRankProgram)

}  // namespace tracery
