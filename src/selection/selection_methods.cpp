#include "selection/selection_methods.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "bridge/entity_cursor.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/line_reader.h"
#include "core/typed_input.h"
#include "display/owed_picture.h"
#include "display/display_files.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/entity_redraw.h"
#include "display/graphics_cursor.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/disk_list.h"
#include "foundation/input_services.h"
#include "foundation/linked_lists.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/viewport_record.h"
#include "model/objects/entity_draw.h"
#include "platform/state_reset.h"
#include "selection/group_selection.h"
#include "selection/object_selection.h"
#include "selection/pixel_segment_tests.h"
#include "selection/preselection.h"
#include "selection/selection_filters.h"

namespace tracery {

int g_pick_cycle_allowed = 1;
TempList g_pick_cycle_set;
NestedPickResolver g_nested_pick_resolver = nullptr;
int16_t (*g_pick_box_size_source)() = nullptr;

const char* const g_method_row_letters[kMethodKeywordCount] = {"w", "v", "c", "b", "a", "f", "p", "p", "G", "e", "l"};
const char* const g_select_row_letters[7] = {"r", "r", "m", "P", "u", "A", "S"};

namespace {

constexpr int kGroup = 163;
constexpr int kMethodKeywordsId = 20;
constexpr int kOptionNotOfferedId = 24;
constexpr int kPointOffDisplayId = 25;
constexpr int kCyclingOnId = 40, kCyclingOffId = 41;
constexpr double kPi = 3.14159265358979323846;
// Segments of a full circle when it is turned into vectors.
constexpr int kCircleSegments = 64;
constexpr uint8_t kLayerFrozen = 1;

// The local and untranslated halves of a keyword text.
void split_keywords(const char* text, std::string* local, std::string* untranslated) {
  const char* bar = text ? std::strchr(text, '_') : nullptr;
  if (!text) return;
  if (!bar) {
    *local = text;
    *untranslated = text;
    return;
  }
  local->assign(text, bar);
  while (!local->empty() && local->back() == ' ') local->pop_back();
  *untranslated = bar + 1;
}

std::string joined_keywords(const char* first, const char* second) {
  std::string l1, u1, l2, u2;
  split_keywords(first, &l1, &u1);
  split_keywords(second, &l2, &u2);
  std::string local = l1, untranslated = u1;
  if (!l2.empty()) {
    local += " " + l2;
    untranslated += " " + u2;
  }
  return local + " _" + untranslated;
}

bool has_letter(const char* letters, char c) { return letters && c && std::strchr(letters, c); }

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// The entity's displayed vectors in display integers of the current view, and the polygons it
// fills (their vertices, one polygon after the other: polygon_ends holds where each ends).
struct VectorBuffer {
  std::vector<PixelVector> vectors;
  std::vector<PixelVector> polygon_points;  // x1, y1 of each vertex
  std::vector<size_t> polygon_ends;
  void clear() {
    vectors.clear();
    polygon_points.clear();
    polygon_ends.clear();
  }
  // While set, the points given to add are of this frame (an entity's own plane) and are
  // carried to world coordinates first.
  const TransformMatrix* frame = nullptr;
  // A vector from world geometry (views without display files).
  void add(const Point3& a_given, const Point3& b_given) {
    Point3 a_world = a_given, b_world = b_given;
    if (frame) {
      transform_point(a_world, a_given, *frame, 1);
      transform_point(b_world, b_given, *frame, 1);
    }
    Point3 a, b;
    world_to_normal_point(a_world, a);
    world_to_normal_point(b_world, b);
    PixelVector v;
    if (!selection_point_to_display(a, &v.x1, &v.y1) || !selection_point_to_display(b, &v.x2, &v.y2)) return;
    vectors.push_back(v);
  }
};

VectorBuffer g_test_vectors;
std::vector<IndexRegionEntity> g_spare_region_entities;

// Replays the records of one entity in the view into the buffer: every vector, a filled
// polygon's edges among them, and each filled polygon's vertices. Markers, layer and colour
// records are passed over. Records on layers that are off are skipped by the reader.
// 1 when the view's display file holds records of the entity (it was drawn there).
bool replay_entity_records(ViewportRecord& view, ObjectId id, VectorBuffer* out) {
  const int32_t position = g_regeneration_hooks.entity_position ? g_regeneration_hooks.entity_position(id, view)
                                                                : static_cast<int32_t>(entity_display_position(id, &view));
  // An entity whose records follow those read last (a search in drawing order) is read on from
  // the buffer without a seek.
  if (position <= 0 || seek_display_entity(view, position) != kDisplayOk) return false;
  DisplayRecordRegisters regs;
  bool in_polygon = false;
  size_t polygon_start = out->polygon_points.size();
  // The reader ends at the entity's end record; the guard bounds a damaged file.
  for (long guard = 0; guard < (1L << 24) && interpret_display_record(view, regs) == 0; ++guard) {
    if (regs.code == kRecordVector) {
      out->vectors.push_back({regs.x1, regs.y1, regs.x2, regs.y2});
      if (in_polygon) out->polygon_points.push_back({regs.x1, regs.y1, regs.x1, regs.y1});
    } else if (regs.code == -1 || regs.code == -2) {
      in_polygon = true;
      polygon_start = out->polygon_points.size();
    } else if (regs.code == -9 && in_polygon) {
      in_polygon = false;
      if (out->polygon_points.size() - polygon_start >= 3) out->polygon_ends.push_back(out->polygon_points.size());
      else out->polygon_points.resize(polygon_start);
    }
  }
  if (in_polygon) out->polygon_points.resize(polygon_start);
  return true;
}

// The view whose display file holds what selection tests: the current one, when it keeps one.
ViewportRecord* replay_view() {
  ViewportRecord* vp = g_current_viewport;
  if (!vp || vp->display_file.handle < 0) return nullptr;
  if (g_selection_display_converter && g_selection_display_converter != viewport_or_plan_display_point) return nullptr;
  return vp;
}

// The current entity's displayed vectors, replayed from the view's display file: its own
// records and, for a polyline, those of its vertices and its sequence end (they follow it in
// the drawing: they are read ahead and the polyline is made current again afterwards, so that
// the walk goes on from it).
// 1 when the view has drawn the entity (or a part of it).
bool replayed_entity_vectors(ViewportRecord& view, VectorBuffer* out) {
  const ObjectId id = g_current_entity.id.isNull() ? current_entity_id() : g_current_entity.id;
  bool drawn = replay_entity_records(view, id, out);
  if (g_current_entity.type != kCorePolyline) return drawn;
  std::vector<ObjectId> parts;
  for (int guard = 0; guard < (1 << 20) && next_entity() == 0; ++guard) {
    const int type = g_current_entity.type;
    if (type != kCoreVertex && type != kCoreSequenceEnd) break;
    parts.push_back(g_current_entity.id.isNull() ? current_entity_id() : g_current_entity.id);
    if (type == kCoreSequenceEnd) break;
  }
  seek_current_entity(id);
  for (const ObjectId& part : parts) drawn = replay_entity_records(view, part, out) || drawn;
  return drawn;
}

// Without a display file (a search with no view on the screen), the vectors are made from the
// geometry of the kinds that have a plain one: lines, points, circles, arcs and polylines, in
// their plan view.
void arc_vectors(VectorBuffer* out, const Point3& centre, double radius, double start, double end) {
  double sweep = end - start;
  while (sweep <= 0.0) sweep += 2.0 * kPi;
  const int n = std::max(2, static_cast<int>(std::ceil(kCircleSegments * sweep / (2.0 * kPi))));
  Point3 previous = {centre.x + radius * std::cos(start), centre.y + radius * std::sin(start), centre.z};
  for (int i = 1; i <= n; ++i) {
    const double a = start + sweep * i / n;
    const Point3 p = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
    out->add(previous, p);
    previous = p;
  }
}

// The segment from a to b of a polyline, straight or (bulge not 0) its arc, found as the
// current arc from the current segment (arc_from_bulge). The current entity's geometry is used
// as the scratch it works on.
void bulge_vectors(VectorBuffer* out, const Point3& a, const Point3& b, double bulge) {
  g_entity_point1 = a;
  g_entity_point2 = b;
  g_entity_bulge = bulge;
  if (!std::isfinite(bulge) || (a.x == b.x && a.y == b.y) || !arc_from_bulge(1, 1, 1)) {
    out->add(a, b);
    return;
  }
  const Point3 centre = {g_entity_centre.x, g_entity_centre.y, a.z};
  arc_vectors(out, centre, g_entity_radius, g_entity_start_angle, g_entity_end_angle);
}

// The frame of the current entity's plane (its extrusion) to world coordinates; null for the
// default normal, whose frame is the world's.
const TransformMatrix* entity_plane_frame(TransformMatrix* m) {
  const Vector3& n = g_current_entity.extrusion;
  if (n.x == 0.0 && n.y == 0.0 && n.z == 1.0) return nullptr;
  normal_frame_to_world_matrix(*m, n);
  return m;
}

// A polyline's centre line from its vertices, which are read ahead as replayed_entity_vectors
// reads them. A 2D polyline's vertices lie in its own plane (its normal, at its elevation); those
// of 3D polylines and meshes are world points.
void polyline_vectors(VectorBuffer* out) {
  const ObjectId header = g_current_entity.id.isNull() ? current_entity_id() : g_current_entity.id;
  const uint16_t flags = g_current_entity.polyline_flags;
  const bool closed = (flags & 1) != 0;
  const bool flat = (flags & (8 | 16 | 64)) == 0;
  const double z = g_current_entity.elevation;
  TransformMatrix plane;
  const TransformMatrix* frame = flat ? entity_plane_frame(&plane) : nullptr;
  struct Vertex {
    Point3 at;
    double bulge;
  };
  std::vector<Vertex> vertices;
  for (int guard = 0; guard < (1 << 20) && next_entity() == 0 && g_current_entity.type == kCoreVertex; ++guard) {
    const Point3& p = g_current_entity.point2;
    vertices.push_back({flat ? Point3{p.x, p.y, z} : p, flat ? g_current_entity.bulge : 0.0});
  }
  const size_t n = vertices.size();
  out->frame = frame;
  if (n == 1) out->add(vertices[0].at, vertices[0].at);
  for (size_t i = 0; n > 1 && i + 1 < n; ++i) bulge_vectors(out, vertices[i].at, vertices[i + 1].at, vertices[i].bulge);
  if (closed && n > 2) bulge_vectors(out, vertices[n - 1].at, vertices[0].at, vertices[n - 1].bulge);
  out->frame = nullptr;
  seek_current_entity(header);
}

void geometry_vectors(VectorBuffer* out) {
  const EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine:
      out->add(e.point1, e.point2);
      break;
    case kCorePoint:
      out->add(e.point1, e.point1);
      break;
    case kCoreCircle:
    case kCoreArc: {
      // In the curve's own plane.
      const Point3 centre = {e.centre.x, e.centre.y, e.elevation + e.centre.z};
      TransformMatrix plane;
      out->frame = entity_plane_frame(&plane);
      if (e.type == kCoreCircle) arc_vectors(out, centre, e.radius, 0.0, 2.0 * kPi);
      else arc_vectors(out, centre, e.radius, e.start_angle, e.end_angle);
      out->frame = nullptr;
      break;
    }
    case kCorePolyline:
      polyline_vectors(out);
      break;
    default:
      break;
  }
}

// 1 when the current entity has vectors to test: those the current view displays for it. An
// entity on a layer the view does not show has none and is left out (as one drawn there without
// a vector). An entity that has no records in the view (not drawn there yet, or outside the view)
// and every entity of a search without a view that keeps a display file are tested by the
// vectors of their geometry. Provisional: the vectors are not clipped to the view yet, so that an
// entity outside it is still found by a region typed past the view's edge, as scripts that
// select what the view does not show expect.
int current_entity_vectors(VectorBuffer* out) {
  out->clear();
  if (ViewportRecord* view = replay_view()) {
    if (replayed_entity_vectors(*view, out)) return out->vectors.empty() ? 0 : 1;
    if (view_layer_bit(view, g_current_entity.layer)) return 0;
  }
  geometry_vectors(out);
  return out->vectors.empty() ? 0 : 1;
}

// 1 when the point lies inside one of the filled polygons (odd crossings of the upward ray).
bool inside_filled_polygon(const VectorBuffer& buffer, int32_t x, int32_t y) {
  size_t begin = 0;
  for (size_t end : buffer.polygon_ends) {
    int crossings = 0;
    for (size_t i = begin; i < end; ++i) {
      const PixelVector& a = buffer.polygon_points[i];
      const PixelVector& b = buffer.polygon_points[i + 1 < end ? i + 1 : begin];
      // The edge from a to b meets the ray upwards from (x, y) when it spans x (half-open, so
      // that a shared vertex counts once) and lies above the point there.
      if ((a.x1 <= x) == (b.x1 <= x)) continue;
      const double t = (static_cast<double>(x) - a.x1) / (static_cast<double>(b.x1) - a.x1);
      const double at_y = a.y1 + t * (static_cast<double>(b.y1) - a.y1);
      if (at_y >= y) ++crossings;
    }
    if (crossings & 1) return true;
    begin = end;
  }
  return false;
}

bool inside_rect(const PixelRect& r, int32_t x, int32_t y) {
  return x >= r.x_min && x <= r.x_max && y >= r.y_min && y <= r.y_max;
}

int32_t as_segment(const PolygonEdge& e, int32_t s[4]) {
  s[0] = e.x1;
  s[1] = e.y1;
  s[2] = e.x2;
  s[3] = e.y2;
  return 0;
}

// Inside test of a point of the current vector against a closed polygon: odd crossings inside.
bool first_point_inside(const std::vector<PolygonEdge>& edges) {
  int crossings = 0;
  for (const PolygonEdge& e : edges) {
    int32_t s[4];
    as_segment(e, s);
    crossings += ray_crosses_edge(s);
  }
  return (crossings & 1) != 0;
}

// The polygon's edges with the closing edge added.
std::vector<PolygonEdge> closed_polygon(const std::vector<PolygonEdge>& edges) {
  std::vector<PolygonEdge> closed = edges;
  if (!edges.empty()) {
    const PolygonEdge& first = edges.front();
    const PolygonEdge& last = edges.back();
    if (last.x2 != first.x1 || last.y2 != first.y1) closed.push_back({last.x2, last.y2, first.x1, first.y1});
  }
  return closed;
}

struct LayerState {
  bool frozen = false;
  bool off = false;
};

LayerState layer_state(int16_t layer, std::unordered_map<int16_t, LayerState>* cache) {
  auto it = cache->find(layer);
  if (it != cache->end()) return it->second;
  LayerState s;
  if (get_layer_record(layer)) {
    s.frozen = (g_layer_record.flags & kLayerFrozen) != 0;
    s.off = g_layer_record.colour < 0;
  }
  (*cache)[layer] = s;
  return s;
}

int sheet_space_current() { return g_tiled_mode == 0 && g_current_viewport == &g_sheet_viewport ? 1 : 0; }

// Above this many candidates from the spatial index that must be opened and tested, the search
// walks the drawing in order instead of seeking each of them (the index walk stops as soon as it
// finds more).
constexpr size_t kCandidateSeekLimit = 4096;
// Candidates taken with whole index nodes are not opened; they are held in memory, so their
// number is bounded too (about 80 bytes each).
constexpr size_t kRegionEntityLimit = size_t{1} << 18;

// 1 when the display point of every corner of the world box lies inside the rectangle, one
// integer cell in from each edge (the rounding of the corners' own display points): every point
// of the box is then inside, the view being parallel.
int world_box_inside_rect(const double min[3], const double max[3], void* data) {
  const PixelRect& r = *static_cast<const PixelRect*>(data);
  for (int i = 0; i < 8; ++i) {
    const Point3 world = {(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]};
    Point3 normal;
    world_to_normal_point(world, normal);
    int32_t x = 0, y = 0;
    if (!selection_point_to_display(normal, &x, &y)) return 0;
    if (x <= r.x_min || x >= r.x_max || y <= r.y_min || y >= r.y_max) return 0;
  }
  return 1;
}

// The candidates of a region method from the spatial index: the entities whose boxes meet the
// display rectangle around every region of the entry, those of nodes inside a window or
// crossing rectangle taken whole (inside). 0 when the index cannot answer or the method has no
// regions (all, every, named and listed methods walk or take their objects).
// With a receiver, the entities of the first search go to it (out is left empty); those of
// the search by boxes alone are left in out.
int region_candidates(const MethodEntry& entry, int sheet, std::vector<IndexRegionEntity>* out,
                      IndexRegionReceiver* receiver) {
  const int method = entry.method;
  const bool regions = method > 0 || method == kMethodPick || method == kMethodShiftPick || method == kMethodWindow ||
                       method == kMethodCrossing || method == kMethodFence || method == kMethodCrossingPolygon ||
                       method == kMethodWindowPolygon;
  if (!regions || !g_current_viewport || (entry.boxes.empty() && entry.edges.empty())) return 0;
  // The regions must be in the view's own integers for the index's world region to hold them.
  if (g_selection_display_converter && g_selection_display_converter != viewport_or_plan_display_point) return 0;
  int64_t x_min = INT64_MAX, y_min = INT64_MAX, x_max = INT64_MIN, y_max = INT64_MIN;
  auto grow = [&](int64_t x, int64_t y) {
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  };
  for (const PixelRect& r : entry.boxes) {
    grow(r.x_min, r.y_min);
    grow(r.x_max, r.y_max);
  }
  for (const PolygonEdge& e : entry.edges) {
    grow(e.x1, e.y1);
    grow(e.x2, e.y2);
  }
  // One integer cell more on each side: a vector that meets the edge cell is inside the box.
  const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  double ax = 0, ay = 0, bx = 0, by = 0;
  pixel_to_view(clamp(x_min - 1), clamp(y_min - 1), &ax, &ay);
  pixel_to_view(clamp(x_max + 1), clamp(y_max + 1), &bx, &by);
  const double box[4] = {std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
  // A whole node is inside a window or a crossing rectangle when the rectangle holds its box;
  // polygons and fences test each entity. Not in perspective, where the display of a box is not
  // the box of its corners' display points.
  const bool whole_nodes = (method == kMethodWindow || method == kMethodCrossing) && entry.boxes.size() == 1 &&
                           entry.edges.empty() && !(g_current_viewport->view_mode & kViewModePerspective);
  PixelRect rect = entry.boxes.empty() ? PixelRect{} : entry.boxes.front();
  const int taken = entities_in_display_region_to(box, sheet, kRegionEntityLimit, kCandidateSeekLimit,
                                                  whole_nodes ? world_box_inside_rect : nullptr, &rect, receiver, out);
  if (taken >= 0) return taken;
  if (receiver) receiver->restart(receiver->data);
  std::vector<ObjectId> ids;
  if (!entities_under_display_box(box, sheet, kCandidateSeekLimit, &ids)) return 0;
  out->reserve(ids.size());
  for (const ObjectId& id : ids) {
    IndexRegionEntity entity;
    entity.id = id;
    out->push_back(entity);
  }
  return 1;
}

}  // namespace

int keyword_row_excluded(const char* const* row_letters, int row, const char* option_letters) {
  if (!option_letters || row < 1) return 0;
  for (const char* c = row_letters[row - 1]; *c; ++c)
    if (has_letter(option_letters, *c)) return 1;
  return 0;
}

std::string keywords_without_rows(const char* keywords, const char* const* row_letters, int rows,
                                  const char* option_letters) {
  std::string local, untranslated;
  split_keywords(keywords, &local, &untranslated);
  std::vector<std::string> l = words_of(local), u = words_of(untranslated);
  for (int row = 1; row <= rows; ++row) {
    if (!keyword_row_excluded(row_letters, row, option_letters)) continue;
    if (static_cast<size_t>(row) <= l.size()) l[row - 1] = kKeywordPlaceholder;
    if (static_cast<size_t>(row) <= u.size()) u[row - 1] = kKeywordPlaceholder;
  }
  std::string out;
  for (const std::string& w : l) out += (out.empty() ? "" : " ") + w;
  out += " _";
  for (size_t i = 0; i < u.size(); ++i) out += (i ? " " : "") + u[i];
  return out;
}

int selection_point_to_display(const Point3& normal, int32_t* x, int32_t* y) {
  if (g_selection_display_converter) return g_selection_display_converter(normal, x, y);
  return viewport_or_plan_display_point(normal, x, y);
}

int viewport_or_plan_display_point(const Point3& normal, int32_t* x, int32_t* y) {
  if (g_current_viewport) return view_display_point(normal, x, y);
  // No view yet: a plan view of the normal frame at a fixed scale, rounded.
  const double px = std::floor(normal.x * kPlanDisplayScale + 0.5), py = std::floor(normal.y * kPlanDisplayScale + 0.5);
  if (!(std::fabs(px) < 2.0e9) || !(std::fabs(py) < 2.0e9)) return 0;
  *x = static_cast<int32_t>(px);
  *y = static_cast<int32_t>(py);
  return 1;
}

void install_selection_display_conversion() { g_selection_display_converter = viewport_or_plan_display_point; }

namespace {

// 1 when the point has a place among the current view's integers: in front of the eye and
// within their range (beyond it they are held at the extremes, which stand for another place).
int point_within_view_integers(const Point3& normal) {
  if (!g_current_viewport) return 1;
  Point3 display, projected;
  normal_to_display_point(normal, display);
  if (!project_point_if_visible(display, projected)) return 0;
  int32_t px = 0, py = 0;
  return world_to_pixel_clamped(projected.x, projected.y, &px, &py) == 0 ? 1 : 0;
}

}  // namespace

int pick_box_for_point(const Point3& normal_point, PixelRect* box) {
  int32_t x = 0, y = 0;
  if (!point_within_view_integers(normal_point) || !selection_point_to_display(normal_point, &x, &y)) return 0;
  const int64_t pixels = std::max<int64_t>(1, g_pick_box_size_source ? g_pick_box_size_source() : kDefaultPickBoxSize);
  // The pick box is sized in pixels: on a virtual screen each pixel spans several integers.
  int64_t half_x = pixels, half_y = pixels;
  if (const ViewportRecord* vp = g_current_viewport) {
    if (vp->virtual_x_factor > 0.0) half_x = std::max<int64_t>(1, std::llround(pixels / vp->virtual_x_factor));
    if (vp->virtual_y_factor > 0.0) half_y = std::max<int64_t>(1, std::llround(pixels / vp->virtual_y_factor));
  }
  // The box is held inside the 32-bit range: a point near its edge keeps the part that fits.
  auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  *box = {held(x - half_x), held(y - half_y), held(x + half_x), held(y + half_y)};
  return 1;
}

PixelRect pick_box_around_point(const Point3& normal_point) {
  PixelRect box{};
  pick_box_for_point(normal_point, &box);
  return box;
}

int order_window_corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixelRect* out) {
  const int method = x2 > x1 ? kMethodWindow : kMethodCrossing;
  *out = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  return method;
}

namespace {

// One place of the cycle: a candidate, shown alone or (group selection on) with one of its
// selectable groups.
struct CyclePlace {
  size_t candidate;
  ObjectId group;
};

// Shows the place: its members (or the candidate alone) become the pick-cycle set, highlighted.
void show_cycle_place(const std::vector<FoundObject>& found, const CyclePlace& place) {
  clear_temp_list(&g_pick_cycle_set, 1);
  std::vector<ObjectId> members;
  if (!place.group.isNull()) group_members_for_selection(place.group, true, &members);
  if (members.empty()) members.push_back(found[place.candidate].id);
  ViewportSet* node = viewport_set_of_current_view();
  for (const ObjectId& id : members) temp_list_append(&g_pick_cycle_set, id, node, nullptr, 1);
}

}  // namespace

int cycle_pick_candidates(MethodEntry* entry, int shift, int flags) {
  print_message("%s\n", lookup_message(kGroup, kCyclingOnId));
  // The candidates in the order of the pick walk, the box kept for every one of them.
  MethodEntry under;
  under.method = kMethodPick;
  under.first_point = entry->first_point;
  under.keep_pick_boxes = true;
  under.resolve_nested = (flags & kMethodNestedPicks) && !(flags & kMethodPickOwners);
  if (!entry->boxes.empty()) under.boxes.push_back(entry->boxes.back());
  std::vector<FoundObject> found;
  find_entry_objects(under, &found);
  std::vector<CyclePlace> places;
  const bool groups_on = (g_group_selection & 1) != 0;
  std::vector<ObjectId> of_entity;
  for (size_t i = 0; i < found.size(); ++i) {
    size_t before = places.size();
    if (groups_on) {
      of_entity.clear();
      groups_of_entity(found[i].id, &of_entity);
      for (const ObjectId& g : of_entity)
        if (group_is_selectable(g)) places.push_back({i, g});
    }
    if (places.size() == before) places.push_back({i, ObjectId()});
  }
  int chosen = -1;
  if (places.size() == 1 && places[0].group.isNull()) {
    chosen = 0;
  } else if (!places.empty()) {
    const bool opened = temp_list_has_no_stream(&g_pick_cycle_set) != 0;
    if (opened) open_temp_list(&g_pick_cycle_set);
    size_t at = 0;
    for (;;) {
      show_cycle_place(found, places[at]);
      InputRequest r{};
      r.flags = kInputEmptyAllowed | kInputNoLimitsCheck | kInputPerspectivePicks | kInput3dPoint | kInputNoObjectSnap;
      Point3 p{};
      const int rc = get_point(&r, &p);
      if (rc == kInputValue) {
        at = (at + 1) % places.size();
        continue;
      }
      if (rc == kInputEmpty) chosen = static_cast<int>(at);
      break;
    }
    clear_temp_list(&g_pick_cycle_set, 1);
    if (opened) close_temp_list(&g_pick_cycle_set);
  }
  print_message("%s\n", lookup_message(kGroup, kCyclingOffId));
  // The selection's own highlighting, and the pre-selection's, come back where a shown candidate
  // took it away.
  rehighlight_selection_levels();
  if (g_preselection_highlighted && !temp_list_has_no_stream(&g_preselection))
    temp_list_for_each_display(&g_preselection, kListHighlight, 0);
  if (chosen < 0) return kMethodAskAgain;
  entry->cycled = found[places[static_cast<size_t>(chosen)].candidate].id;
  entry->cycled_group = places[static_cast<size_t>(chosen)].group;
  return shift ? kMethodShiftPick : kMethodCycledPick;
}

int enter_keyword_or_name(const char* prompt, const char* option_letters, int point_count,
                          const char* loop_keywords, int flags, MethodEntry* entry) {
  *entry = MethodEntry{};
  const std::string method_keywords = keywords_without_rows(lookup_message(kGroup, kMethodKeywordsId),
                                                           g_method_row_letters, kMethodKeywordCount, option_letters);
  const std::string keywords = joined_keywords(method_keywords.c_str(), loop_keywords);
  int key = 0;
  if (has_letter(option_letters, 'C')) key = kKeyCrossing;
  else if (has_letter(option_letters, 'B')) key = kKeyBox;
  const bool points_allowed = key == 0 && !has_letter(option_letters, '.');
  if (key == 0) {
    for (;;) {
      InputRequest r{};
      r.flags = kInputKeywords | kInputEmptyAllowed | kInputNoLimitsCheck | kInputPerspectivePicks | kInput3dPoint |
                kInputCursorKindValid;
      r.cursor_kind = kCursorPickBox;  // objects are picked with the pick box
      r.keywords = keywords.c_str();
      // While an application listens, a text that is neither a point nor a keyword is its.
      const bool offer_text = application_selection_listening();
      if (offer_text) r.flags |= kInputArbitraryText;
      if (prompt) show_prompt(prompt);
      int rc;
      Point3 p{};
      if (points_allowed) rc = get_point(&r, &p);
      else rc = get_keyword(&r);
      if (rc == kInputValue && points_allowed) {
        PixelRect box;
        if (!pick_box_for_point(p, &box)) {
          report_input_error(lookup_message(kGroup, kPointOffDisplayId));
          continue;
        }
        if (entry->points == 0) entry->first_point = p;
        entry->boxes.push_back(box);
        entry->pick_points.push_back(p);
        ++entry->points;
        if (point_count == 0) continue;  // multiple-point entry: until an empty answer
        const int shift = (r.result_bits & kInputResultFirstModifier) != 0;
        if (point_count == 1 && g_pick_cycle_allowed && !(flags & kMethodNoCycling) &&
            (r.result_bits & kInputResultSecondModifier)) {
          entry->method = cycle_pick_candidates(entry, shift, flags);
          return entry->method;
        }
        entry->method = shift ? kMethodShiftPick : (flags & kMethodFlagPlainPicks) ? kMethodFlaggedPick : kMethodPick;
        return entry->method;
      }
      if (rc == kInputEmpty && point_count == 0 && entry->points > 0) {
        entry->method = entry->points;
        return entry->method;
      }
      if (rc == kInputEmpty || rc == kInputCancelled) {
        entry->input_result = rc;
        return kMethodNone;
      }
      if (rc > 0 && rc <= kMethodKeywordCount) {
        if (keyword_row_excluded(g_method_row_letters, rc, option_letters)) {
          report_input_error(lookup_message(kGroup, kOptionNotOfferedId));
          continue;
        }
        key = rc;
        break;
      }
      if (rc > kMethodKeywordCount) {
        entry->keyword = rc - kMethodKeywordCount;
        return kMethodNone;
      }
      if (rc == kInputText && offer_text) {
        g_command_abort = 0;
        const std::string text = g_input_buffer;
        g_input_pending = 0;
        TempList* offered = nullptr;
        const int answer = ask_application_for_selection(&offered, kApplicationOptionText, text.c_str());
        if (answer == kApplicationAnswerList && offered) {
          int index = -1;
          TempListEntry e;
          while (temp_list_step_next(offered, &index, &e) == 0)
            if (!e.id.isNull()) entry->listed.push_back(e.id);
          delete_temp_list(offered);
          entry->method = kMethodApplicationList;
          return entry->method;
        }
        delete_temp_list(offered);
        if (answer == kApplicationAnswerStop) return kMethodStop;
        continue;  // an error the application reported, or nothing: asked again
      }
      // Anything else is asked again.
    }
  }
  switch (key) {
    case kKeyWindow:
    case kKeyCrossing:
    case kKeyBox: {
      double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      const int rc = get_window_corners(key == kKeyBox ? kCornersKeepOrder : key == kKeyCrossing ? kCornersCrossing : 0,
                                        &x1, &y1, &x2, &y2);
      if (rc != kInputValue) {
        entry->input_result = rc;
        return kMethodNone;
      }
      PixelRect rect;
      const int by_direction = order_window_corners(static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                                                    static_cast<int32_t>(x2), static_cast<int32_t>(y2), &rect);
      entry->method = key == kKeyWindow ? kMethodWindow : key == kKeyCrossing ? kMethodCrossing : by_direction;
      entry->boxes.push_back(rect);
      return entry->method;
    }
    case kKeyViewport: {
      const ViewportRecord* vp = g_current_viewport;
      if (vp) entry->boxes.push_back({vp->window_left, vp->window_lower, vp->window_right, vp->window_upper});
      else entry->boxes.push_back({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
      entry->method = kMethodCrossing;  // every object the viewport shows
      return entry->method;
    }
    case kKeyAll:
      entry->method = kMethodAll;
      return entry->method;
    case kKeyEvery:
      entry->method = kMethodEvery;
      return entry->method;
    case kKeyLast:
      entry->named = last_entity(0, 1);
      entry->method = entry->named.isNull() ? kMethodNone : kMethodNamed;
      return entry->method;
    case kKeyFence:
    case kKeyWindowPolygon:
    case kKeyCrossingPolygon: {
      const int kind = key == kKeyFence ? kRequestFence : key == kKeyWindowPolygon ? kRequestPolygonB : kRequestPolygonA;
      int count = 0;
      const int method = ask_selection_polygon(kind, &entry->edges, &count);
      if (method == 0 || entry->edges.empty()) {
        entry->edges.clear();
        return kMethodNone;
      }
      entry->method = method;
      return method;
    }
    case kKeyGroup:
      return choose_group_by_name(entry);
    default:
      return kMethodAskAgain;
  }
}

namespace {

// The display point of display integers of selection; 0 where the conversion is one of a
// caller's, which has no inverse here.
int selection_pixel_display(int32_t x, int32_t y, Point3* out) {
  if (g_selection_display_converter && g_selection_display_converter != viewport_or_plan_display_point) return 0;
  if (g_current_viewport) {
    pixel_to_view(x, y, &out->x, &out->y);
    out->z = 0.0;
  } else {
    *out = {x / kPlanDisplayScale, y / kPlanDisplayScale, 0.0};
  }
  return 1;
}

}  // namespace

Point3 selection_reference_point(const Point3& normal) {
  if (!g_current_viewport) return normal;
  Point3 d;
  normal_to_display_point(normal, d);
  return d;
}

std::vector<Point3> entry_region_points(const MethodEntry& entry) {
  std::vector<Point3> out;
  const int method = entry.method;
  auto add = [&](int32_t x, int32_t y) {
    Point3 p;
    if (selection_pixel_display(x, y, &p)) out.push_back(p);
  };
  if ((method == kMethodWindow || method == kMethodCrossing) && !entry.boxes.empty()) {
    const PixelRect& r = entry.boxes.front();
    add(r.x_min, r.y_min);
    add(r.x_max, r.y_min);
    add(r.x_max, r.y_max);
    add(r.x_min, r.y_max);
  } else if (method == kMethodWindowPolygon || method == kMethodCrossingPolygon) {
    for (const PolygonEdge& e : entry.edges) add(e.x1, e.y1);
  }
  return out;
}

namespace {

// 1 when a vector meets one of the entry's boxes (or a box lies inside a filled area).
int boxes_meet_vectors(const MethodEntry& entry, const VectorBuffer& buffer, int* box_hit) {
  for (size_t b = 0; b < entry.boxes.size(); ++b) {
    const PixelRect& r = entry.boxes[b];
    set_clip_rectangle(r.x_min, r.y_min, r.x_max, r.y_max);
    for (const PixelVector& v : buffer.vectors) {
      g_current_vector = v;
      if (clip_current_vector()) {
        if (box_hit) *box_hit = static_cast<int>(b);
        return 1;
      }
    }
    // A box inside a filled area (a wide segment) meets the entity though no edge reaches it.
    const int32_t cx = static_cast<int32_t>((int64_t{r.x_min} + r.x_max) / 2);
    const int32_t cy = static_cast<int32_t>((int64_t{r.y_min} + r.y_max) / 2);
    if (!buffer.polygon_ends.empty() && inside_filled_polygon(buffer, cx, cy)) {
      if (box_hit) *box_hit = static_cast<int>(b);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int current_geometry_meets_picks(const MethodEntry& entry) {
  VectorBuffer& buffer = g_test_vectors;
  buffer.clear();
  geometry_vectors(&buffer);
  return buffer.vectors.empty() ? 0 : boxes_meet_vectors(entry, buffer, nullptr);
}

int test_current_entity_against_entry(const MethodEntry& entry, double* fence_key, int* box_hit,
                                      std::vector<FenceCrossing>* crossings) {
  // One buffer for every test, so that a search over many objects does not allocate for each.
  const int method = entry.method;
  if (method == kMethodAll || method == kMethodEvery) return 1;
  VectorBuffer& buffer = g_test_vectors;
  if (!current_entity_vectors(&buffer)) return 0;
  if (method == kMethodWindow) {
    const PixelRect& r = entry.boxes.front();
    for (const PixelVector& v : buffer.vectors)
      if (!inside_rect(r, v.x1, v.y1) || !inside_rect(r, v.x2, v.y2)) return 0;
    return 1;
  }
  if (method == kMethodCrossing || is_pick_method(method)) return boxes_meet_vectors(entry, buffer, box_hit);
  if (method == kMethodFence) {
    double length = 0.0, best = -1.0;
    for (const PolygonEdge& e : entry.edges) {
      int32_t s[4];
      as_segment(e, s);
      for (const PixelVector& v : buffer.vectors) {
        g_current_vector = v;
        int32_t x = 0, y = 0;
        if (!vector_crosses_segment(kSegmentFence, s, &x, &y)) continue;
        const double key = length + manhattan_distance(e.x1, e.y1, x, y);
        if (best < 0.0 || key < best) best = key;
        // A crossing at the vertex of two vectors is met by both: it is one crossing.
        FenceCrossing crossing;
        crossing.key = key;
        if (!crossings || !selection_pixel_display(x, y, &crossing.display)) continue;
        bool known = false;
        for (const FenceCrossing& c : *crossings) known = known || (c.key == key && vec_equal(c.display, crossing.display));
        if (!known) crossings->push_back(crossing);
      }
      length += manhattan_distance(e.x1, e.y1, e.x2, e.y2);
    }
    if (best < 0.0) return 0;
    if (fence_key) *fence_key = best;
    return 1;
  }
  if (method == kMethodWindowPolygon || method == kMethodCrossingPolygon) {
    const std::vector<PolygonEdge> polygon = closed_polygon(entry.edges);
    const bool window = method == kMethodWindowPolygon;
    for (const PixelVector& v : buffer.vectors) {
      g_current_vector = v;
      bool crosses = false;
      for (const PolygonEdge& e : polygon) {
        int32_t s[4];
        as_segment(e, s);
        if (vector_crosses_segment(window ? kSegmentWindowPolygon : kSegmentCrossingPolygon, s, nullptr, nullptr)) {
          crosses = true;
          break;
        }
      }
      const bool inside = !crosses && first_point_inside(polygon);
      if (window && (crosses || !inside)) return 0;
      if (!window && (crosses || inside)) return 1;
    }
    return window ? 1 : 0;
  }
  return 0;
}

namespace {

// 1 when the spatial index can name the candidates of display rectangles of the current view.
bool index_can_pick() {
  const ViewportRecord* vp = g_current_viewport;
  file_owed_drawing();
  if (!g_index_root || !vp || !(vp->display_to_world_valid & kMatrixValid)) return false;
  // The aperture is measured before the perspective divide, which the index's region assumes done.
  if (vp->view_mode & kViewModePerspective) return false;
  return !g_selection_display_converter || g_selection_display_converter == viewport_or_plan_display_point;
}

// The query box of a pick record: the world region a display rectangle covers, one integer
// cell more on each side (a vector that meets the edge cell is inside the box).
GridBox pick_record_box(const PixelRect& r) {
  const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  double ax = 0, ay = 0, bx = 0, by = 0;
  pixel_to_view(clamp(int64_t{r.x_min} - 1), clamp(int64_t{r.y_min} - 1), &ax, &ay);
  pixel_to_view(clamp(int64_t{r.x_max} + 1), clamp(int64_t{r.y_max} + 1), &bx, &by);
  int32_t region[6];
  for (int k = 0; k < 6; ++k) region[k] = g_default_index_region[k];
  projected_box_extents(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), region);
  return grid_box_from_region(region);
}

// Picks: the pick walk over the spatial index with one pick record per pick box, from the tail
// of each chain to its head, or in descending handle order when the selection bit of the
// entity-ordering setting asks for handle order (the object drawn last is met first). Each
// record the entity meets is tested in turn; with consume the box the entity meets is dropped
// from the walk (it yields one object) and the walk ends when every box is used up. Without an
// index the drawing is walked from its last entity back.
template <typename Eligible, typename Found>
void pick_walk(const MethodEntry& entry, int consume, int sheet, Eligible eligible, Found found_current) {
  const size_t n = entry.boxes.size();
  if (n == 0) return;
  MethodEntry remaining;
  remaining.method = kMethodCrossing;
  if (index_can_pick()) {
    std::vector<IndexPickRecord> records(n);
    for (size_t b = 0; b < n; ++b) records[b].member.box = pick_record_box(entry.boxes[b]);
    const int handle_order = (g_entity_order_flags & kSelectionHandleOrderBit) != 0;
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    size_t left = n;
    std::vector<IndexPickRecord*> meeting;
    for (ObjectId e = begin_pick_query_in_space(&query, static_cast<int>(n), records.data(), handle_order, sheet,
                                                &record, &id);
         !e.isNull(); e = pick_query_next(&query, &record, &id)) {
      meeting.clear();
      remaining.boxes.clear();
      for (IndexPickRecord* r = query.picked; r; r = r->next) {
        meeting.push_back(r);
        remaining.boxes.push_back(entry.boxes[static_cast<size_t>(r - records.data())]);
      }
      if (meeting.empty()) continue;
      seek_current_entity(e);
      if (g_current_entity_id != e || !eligible()) continue;
      int box = -1;
      if (!test_current_entity_against_entry(remaining, nullptr, &box) || box < 0) continue;
      found_current(0.0, static_cast<int>(meeting[static_cast<size_t>(box)] - records.data()), nullptr);
      if (consume) {
        drop_pick_record(&query, &query.picked, meeting[static_cast<size_t>(box)]);
        if (--left == 0) break;
      }
    }
    end_index_query(&query);
    return;
  }
  std::vector<ObjectId> order;
  rewind_entity_iterator();
  while (next_entity() == 0)
    if (g_current_entity.type > 0 && g_current_entity.type != kCoreVertex && g_current_entity.type != kCoreSequenceEnd)
      order.push_back(g_current_entity.id.isNull() ? current_entity_id() : g_current_entity.id);
  std::vector<size_t> open(n);
  for (size_t b = 0; b < n; ++b) open[b] = b;
  for (auto it = order.rbegin(); it != order.rend() && !open.empty(); ++it) {
    seek_current_entity(*it);
    if (g_current_entity_id != *it || !eligible()) continue;
    remaining.boxes.clear();
    for (size_t b : open) remaining.boxes.push_back(entry.boxes[b]);
    int box = -1;
    if (!test_current_entity_against_entry(remaining, nullptr, &box) || box < 0) continue;
    found_current(0.0, static_cast<int>(open[static_cast<size_t>(box)]), nullptr);
    if (consume) open.erase(open.begin() + box);
  }
  rewind_entity_iterator();
}

}  // namespace

void find_entry_objects(const MethodEntry& entry, std::vector<FoundObject>* found) {
  found->clear();
  const int method = entry.method;
  if (method == kMethodNone || method == kMethodAskAgain || method == kMethodStop) return;
  // Objects are found in what the views display: a drawing just opened draws its owed picture
  // first, or a script's selection would find nothing in it.
  draw_owed_picture();
  if (!entry.cycled.isNull()) {
    EntityCoreRecord record;
    if (!load_entity_record(entry.cycled, &record).isNull() && !(record.flags & kCoreErased)) {
      FoundObject object;
      object.id = entry.cycled;
      object.reference_kind = kReferencePick;
      object.pick_display = selection_reference_point(entry.first_point);
      object.pick_known = true;
      found->push_back(object);
    }
    return;
  }
  if (method == kMethodNamed) {
    if (!entry.named.isNull()) {
      EntityCoreRecord record;
      if (!load_entity_record(entry.named, &record).isNull() && !(record.flags & kCoreErased))
      {
        FoundObject object;
        object.id = entry.named;
        found->push_back(object);
      }
    }
    return;
  }
  if (method == kMethodApplicationList) {
    for (const ObjectId& id : entry.listed) {
      FoundObject object;
      object.id = id;
      found->push_back(object);
    }
    return;
  }
  if (method == kMethodGroupByName) {
    for (const ObjectId& id : entry.listed) {
      FoundObject object;
      object.id = id;
      object.reference_kind = kReferenceGroup;
      found->push_back(object);
    }
    return;
  }
  const bool picks = is_pick_method(method);
  const int reference = picks ? kReferencePick
                        : method == kMethodWindow || method == kMethodWindowPolygon ? kReferenceWindow
                        : method == kMethodCrossing || method == kMethodCrossingPolygon ? kReferenceCrossing
                        : method == kMethodFence ? kReferenceFence
                                                 : kReferenceShared;
  std::unordered_map<int16_t, LayerState> layers;
  const int sheet = sheet_space_current();
  // 1 when the current entity is one the method may look at: of the space, and not on a frozen
  // layer (nor, for the region methods, on one that is off).
  auto eligible = [&]() -> bool {
    const EntityRecord& e = g_current_entity;
    if (e.type <= 0) return false;
    // The parts of a complex entity (vertices, attributes, its sequence end) are found as their
    // owner, whose test takes in their records.
    if (e.type == kCoreVertex || e.type == kCoreSequenceEnd || e.type == kCoreAttribute) return false;
    if ((e.sheet_space ? 1 : 0) != sheet) return false;
    if (method != kMethodEvery) {
      const LayerState layer = layer_state(e.layer, &layers);
      if (layer.frozen) return false;
      if (layer.off && method != kMethodAll) return false;
    }
    return true;
  };
  // box: the index of the pick box that found it (picks); crossings: where the fence crosses it.
  auto found_current = [&](double key, int box, std::vector<FenceCrossing>* crossings) {
    const EntityRecord& e = g_current_entity;
    ObjectId id = e.id.isNull() ? current_entity_id() : e.id;
    if (picks && entry.resolve_nested && g_nested_pick_resolver && (e.type == kCoreBlockReference || e.type == kCoreDimension))
      id = g_nested_pick_resolver(id, entry.first_point);
    FoundObject object;
    object.id = id;
    object.reference_kind = reference;
    object.fence_key = key;
    if (picks && box >= 0) {
      const size_t b = static_cast<size_t>(box);
      const bool own = b < entry.pick_points.size();
      if (own || b == 0) {
        object.pick_display = selection_reference_point(own ? entry.pick_points[b] : entry.first_point);
        object.pick_known = true;
      }
    }
    if (crossings) object.crossings.swap(*crossings);
    object.record = g_current_entity_core;
    object.record.layer_index = e.layer;
    object.record_known = id == e.id;
    found->push_back(object);
  };
  if (picks) {
    pick_walk(entry, entry.keep_pick_boxes ? 0 : 1, sheet, eligible, found_current);
    return;
  }
  // Tests the current entity; false stops the search.
  auto consider = [&]() -> bool {
    if (!eligible()) return true;
    double key = 0.0;
    std::vector<FenceCrossing> crossings;
    const bool fence = method == kMethodFence;
    if (!test_current_entity_against_entry(entry, &key, nullptr, fence ? &crossings : nullptr)) return true;
    found_current(key, -1, fence ? &crossings : nullptr);
    return true;
  };
  // The candidates' storage is kept from one search to the next (a nested search gets its own).
  std::vector<IndexRegionEntity> candidates;
  candidates.swap(g_spare_region_entities);
  struct GiveBack {
    std::vector<IndexRegionEntity>& items;
    ~GiveBack() {
      items.clear();
      if (g_spare_region_entities.capacity() < items.capacity()) g_spare_region_entities.swap(items);
    }
  } give_back{candidates};
  // The index names the entities whose boxes meet the regions, in drawing order. One taken with
  // a node inside the rectangle is inside it: its space and layer are tested as eligible does,
  // from what the walk read, as the search hands it over. Each other one keeps its place in the
  // order and is made current by a seek and tested once the search is over (the search opens
  // entities of its own). A large share of the drawing is cheaper walked in order.
  struct Taken {
    std::vector<FoundObject>* found = nullptr;
    std::unordered_map<int16_t, LayerState>* layers = nullptr;
    int sheet = 0;
    int reference = 0;
    // Neighbouring entities are mostly on one layer: the last layer's state is kept at hand.
    int16_t last_layer = -1;
    LayerState last_state;
    std::vector<size_t> to_test;  // places in found of the entities still to be tested
  } taken;
  taken.found = found;
  taken.layers = &layers;
  taken.sheet = sheet;
  taken.reference = reference;
  IndexRegionReceiver receiver;
  receiver.data = &taken;
  receiver.take = [](const IndexRegionEntity& c, void* data) {
    Taken& t = *static_cast<Taken*>(data);
    FoundObject object;
    object.id = c.id;
    object.reference_kind = t.reference;
    if (c.inside) {
      if (c.sheet != t.sheet) return;
      if (c.record.layer_index != t.last_layer || t.last_layer < 0) {
        t.last_layer = c.record.layer_index;
        t.last_state = layer_state(t.last_layer, t.layers);
      }
      if (t.last_state.frozen || t.last_state.off) return;
      object.record = c.record;
      object.record_known = true;
    } else {
      t.to_test.push_back(t.found->size());
    }
    t.found->push_back(object);
  };
  receiver.reserve = [](size_t most, void* data) {
    std::vector<FoundObject>& f = *static_cast<Taken*>(data)->found;
    f.reserve(f.size() + most);
  };
  receiver.restart = [](void* data) {
    Taken& t = *static_cast<Taken*>(data);
    t.found->clear();
    t.to_test.clear();
  };
  if (region_candidates(entry, sheet, &candidates, &receiver)) {
    found->reserve(found->size() + candidates.size());
    // Each entity to test takes its place (or leaves it) as the walk of the drawing would.
    // The objects before the first to test stay where they are.
    const size_t first = taken.to_test.empty() ? found->size() : taken.to_test.front();
    size_t kept = first, next_test = 0;
    for (size_t i = first; i < found->size(); ++i) {
      if (next_test < taken.to_test.size() && taken.to_test[next_test] == i) {
        ++next_test;
        const ObjectId id = (*found)[i].id;
        seek_current_entity(id);
        const size_t before = found->size();
        if (g_current_entity_id == id) consider();
        if (found->size() == before) continue;
        (*found)[kept++] = found->back();
        found->pop_back();
        continue;
      }
      if (kept != i) (*found)[kept] = (*found)[i];
      ++kept;
    }
    found->resize(kept);
    // The entities of a search by boxes alone, in drawing order: each made current and tested.
    for (const IndexRegionEntity& c : candidates) {
      seek_current_entity(c.id);
      if (g_current_entity_id != c.id) continue;
      if (!consider()) break;
    }
  } else {
    // Whatever a search given up handed over is forgotten.
    found->clear();
    rewind_entity_iterator();
    while (next_entity() == 0) {
      if (!consider()) break;
    }
  }
  rewind_entity_iterator();
  if (method == kMethodFence && !(g_entity_sort_flags & 1))
    std::stable_sort(found->begin(), found->end(),
                     [](const FoundObject& a, const FoundObject& b) { return a.fence_key < b.fence_key; });
}

void reset_selection_methods_state() {
  close_temp_list(&g_pick_cycle_set);
  g_pick_cycle_allowed = 1;
  g_nested_pick_resolver = nullptr;
  g_pick_box_size_source = nullptr;
  g_test_vectors = VectorBuffer{};
  std::vector<IndexRegionEntity>().swap(g_spare_region_entities);
}
TR_REGISTER_STATE_RESET(reset_selection_methods_state, kResetRankProgram)

}  // namespace tracery
