#include "display/entity_drawing.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <numbers>
#include <string>

#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "display/curve_output.h"
#include "display/entity_display_state.h"
#include "display/face_output.h"
#include "display/output_device_entries.h"
#include "display/vector_output.h"
#include "display/viewport_chains.h"
#include "display/view_transform.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/proxy_objects.h"
#include "platform/recorded_graphics.h"
#include "platform/remembered_cast.h"
#include "platform/state_reset.h"

namespace tracery {

std::int16_t g_enclosing_layer = 0;
std::int16_t g_enclosing_colour = 0;
std::int16_t g_enclosing_linetype = static_cast<std::int16_t>(kNoLinetype);
std::int16_t g_enclosing_sheet_space = 0;
std::int16_t g_effective_layer = 0;
std::int16_t g_effective_colour = 0;
std::uint16_t g_effective_linetype = kNoLinetype;
std::int16_t g_block_draw_depth = 0;
std::int16_t g_output_kind = 0;
std::int16_t g_layer_colour_inherited = 0;
std::int16_t g_hidden_sequence = 0;
std::int16_t g_draw_abort = 0;
std::int16_t g_polyline_drawing = 0;
std::int16_t g_polyline_frame_pushed = 0;
std::int16_t g_display_state_depth = 0;
std::int16_t g_attribute_display_mode = 1;
std::int16_t g_quick_text_mode = 0;
VectorOutputHook g_vector_output_hook = nullptr;
EntityEndHook g_entity_end_hook = nullptr;
EntityDrawingSource g_entity_drawing_source;

namespace {

constexpr int kMessageGroup = 169;
constexpr std::uint16_t kAttributesFollowBit = 0x8000;
// Offsets lie at half the width on each side; a mitre point is taken while its distance from
// the vertex does not exceed the larger width.
constexpr double kHalfWidth = 0.5;
constexpr double kMitreLimitFactor = 1.0;
constexpr double kSegmentTolerance = 1e-10;
constexpr double kBulgeTolerance = 1e-10;

// Prints a catalogue message, each %s taking the next argument (a text without enough %s
// conversions keeps the rest as it stands).
void print_drawing_message(int id, std::initializer_list<std::string> args) {
  const char* text = lookup_message(kMessageGroup, id);
  std::string out;
  auto next = args.begin();
  for (const char* c = text ? text : ""; *c; ++c) {
    if (c[0] == '%' && c[1] == 's' && next != args.end()) {
      out += *next++;
      ++c;
    } else {
      out += *c;
    }
  }
  print_message("%s\n", out.c_str());
}

struct BlockDrawFrame {
  std::uint64_t resume_position = 0;
  bool has_resume = false;
  std::uint16_t saved_layer = 0;  // bit 15: attributes follow the reference
  std::int16_t saved_colour = 0;
  std::int16_t saved_linetype = 0;
  ObjectId begin_id;
  std::int16_t columns = 1;
  std::int16_t rows = 1;
  std::int16_t column = 0;
  std::int16_t row = 0;
  Vector3 column_step{};
  Vector3 row_step{};
  // The walk was put back on a reference nested in this block: its own block end must put the
  // walk back on its reference too, the iterator no longer standing in this block's nesting.
  bool walk_reseated = false;
};

// The stack exists from the outermost reference to its block end.
std::vector<BlockDrawFrame>* g_block_draw_stack = nullptr;
bool g_outermost_has_attributes = false;

struct ArrayAttributeState {
  bool pending = false;
  std::int16_t columns = 1;
  std::int16_t rows = 1;
  std::int16_t saved_layer = 0;
  std::int16_t saved_colour = 0;
  std::int16_t saved_linetype = 0;
  Vector3 column_step{};
  Vector3 row_step{};
};
ArrayAttributeState g_array_attributes;

struct EntityFrameCache {
  bool valid = false;
  Vector3 extrusion{};
  TransformMatrix matrix{};
};
EntityFrameCache g_frame_cache;

// A vertex of a 2D or 3D polyline as it is drawn: its input and the offsets of the segment that
// starts at it (left and right at the segment's start and end).
struct PolylineVertex {
  Point3 position{};
  double start_width = 0.0;
  double end_width = 0.0;
  double bulge = 0.0;
  ObjectId id;
  bool wide_straight = false;
  Point3 start_left{}, start_right{}, end_left{}, end_right{};
};

struct PolylineState {
  std::int16_t layer = 0;
  std::int16_t colour = 0;
  std::int16_t linetype = 0;
  std::int16_t sheet_space = 0;
  double elevation = 0.0;
  double thickness = 0.0;
  double linetype_scale = 1.0;
  std::uint16_t flags = 0;
  bool patterned = false;
  // The pattern runs on through the vertices (flag 128 of a patterned 2D polyline): one run over
  // the whole polyline in every view instead of one per segment.
  bool run_on = false;
  std::vector<PolylineVertex> vertices;
  bool frame_point_valid = false;
  Point3 frame_point{};
  // Meshes: the vertices stored (world points), the M and N counts and the vertex index.
  std::vector<Point3> mesh_points;
  int mesh_m = 0;
  int mesh_n = 0;
  int mesh_index = 0;
  int face_index = 0;
};
PolylineState g_polyline;

struct SavedViewLinks {
  ViewportRecord* head = nullptr;
  std::vector<std::pair<ViewportRecord*, ViewportRecord*>> links;
};

// ---- Default entity source: the current database through the bridge ----------------------

int bridge_next_entity() { return next_entity() == 0 ? 0 : 1; }

int bridge_make_current(ObjectId id) {
  if (id.isNull()) return 1;
  open_entity_as_current(id, &g_current_entity_core);
  reread_current_entity();
  return 0;
}

// The walk through a block's entities: the shared iterator stands on the block begin, so that
// the next entity is the block's first; the walk comes back to the reference afterwards.
int bridge_seek_block_entity(ObjectId id) {
  if (id.isNull() || entity_unreadable(id)) return 1;
  seek_current_entity(id);
  return g_current_entity_id == id ? 0 : 1;
}

std::uint64_t bridge_walk_position() {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g_current_entity_id.entry()));
}

void bridge_walk_seek(std::uint64_t position) {
  const ObjectId id(reinterpret_cast<IdEntry*>(static_cast<std::uintptr_t>(position)));
  if (!id.isNull() && !entity_unreadable(id)) seek_current_entity(id);
}

int bridge_block_record(int index, DrawBlockInfo& out) {
  if (!get_block_record(index)) return 0;
  out.flags = g_block_record.flags;
  out.begin[0] = g_block_record.begin[0];
  out.begin[1] = g_block_record.begin[1];
  return 1;
}

int view_layer_excluded(const ViewportRecord* view, int layer) { return view_layer_bit(view, layer); }

const EntityDrawingSource& source() {
  static EntityDrawingSource s;
  const EntityDrawingSource& g = g_entity_drawing_source;
  s.next_entity = g.next_entity ? g.next_entity : bridge_next_entity;
  // The default walk reads a block's entities through the shared iterator and comes back.
  s.position = g.position ? g.position : (g.next_entity ? nullptr : bridge_walk_position);
  s.seek = g.seek ? g.seek : (g.next_entity ? nullptr : bridge_walk_seek);
  s.make_current = g.make_current ? g.make_current : bridge_make_current;
  s.block_record = g.block_record ? g.block_record : bridge_block_record;
  s.layer_excluded = g.layer_excluded ? g.layer_excluded : view_layer_excluded;
  s.draw_text = g.draw_text;
  s.measure_text = g.measure_text;
  s.draw_run = g.draw_run;
  return s;
}

bool in_reference() { return g_block_draw_depth > 0; }

int layer_colour(int layer) {
  if (layer >= 0 && static_cast<std::size_t>(layer) < g_layer_colours.size()) {
    const int c = g_layer_colours[static_cast<std::size_t>(layer)];
    return c < 0 ? -c : c;
  }
  return 7;
}

// 1 when the block end now being drawn repeats its block for another cell.
bool more_cells_follow() {
  if (!g_block_draw_stack || g_block_draw_stack->empty()) return false;
  const BlockDrawFrame& f = g_block_draw_stack->back();
  return f.column + 1 < f.columns || f.row + 1 < f.rows;
}

int output_kind_for(int type) {
  const bool inside = in_reference();
  switch (type) {
    case kCoreBlockEnd: {
      if (more_cells_follow()) return 22;
      const bool attributes =
          g_block_draw_stack && !g_block_draw_stack->empty() && (g_block_draw_stack->front().saved_layer & kAttributesFollowBit);
      if (g_block_draw_depth > 1) return attributes ? 24 : 21;
      return attributes ? 23 : 20;
    }
    case kCoreBlockReference:
      if (g_current_entity.follow_flag) return inside ? 19 : 18;
      return inside ? 17 : 5;
    case kCoreAttribute: return inside ? 26 : 25;
    case kCoreSequenceEnd: return inside ? 16 : 4;
    case kCorePolyline: return inside ? 14 : 2;
    case kCoreVertex: return inside ? 15 : 3;
    case kCoreDimension: return inside ? 28 : 27;
    default: return inside ? 13 : 1;
  }
}

int segment_kind() { return in_reference() ? 15 : 3; }

// Transfers the effective properties to what the vector output reads.
void publish_effective_properties() {
  g_entity_display.layer = g_effective_layer;
  if (g_effective_linetype == kNoLinetype) {
    g_entity_display.linetype = kLinetypeByBlock;  // drawn continuous
  } else if (g_effective_linetype & 0x8000) {
    g_entity_display.linetype = kLinetypeByLayer;
    g_entity_display.layer = static_cast<std::int16_t>(~g_effective_linetype & 0x7fff);
  } else {
    g_entity_display.linetype = static_cast<std::int16_t>(g_effective_linetype);
  }
}

// Takes out of the working chain the views that do not show the entity; the chain is put back by
// restore_view_links. In sheet mode the sheet view (and a plot's copy of it) shows the
// sheet-space entities and the other views the model-space ones (in tiled mode every view is a
// model view): inside a reference the outermost reference's space counts. A view shows no entity
// on a layer it excludes, nor, in sheet mode, one inside a reference on such a layer.
bool view_shows_entity(const EntityDrawingSource& s, const ViewportRecord* v) {
  const EntityRecord& e = g_current_entity;
  const bool sheet_mode = g_tiled_mode == 0;
  const bool sheet_entity = (in_reference() ? g_enclosing_sheet_space : e.sheet_space) != 0;
  if (sheet_entity != (sheet_mode && (v == &g_sheet_viewport || v->shows_sheet_space))) return false;
  if (s.layer_excluded(v, g_effective_layer)) return false;
  if (sheet_mode && in_reference() && g_block_draw_stack) {
    // The frames keep the layer enclosing each reference: from the second frame on, and the
    // enclosing layer now, those are the references' own.
    for (std::size_t i = 1; i < g_block_draw_stack->size(); ++i)
      if (s.layer_excluded(v, (*g_block_draw_stack)[i].saved_layer & 0x7fff)) return false;
    if (s.layer_excluded(v, g_enclosing_layer)) return false;
  }
  if (e.type == kCoreVertex && g_polyline_drawing && e.layer != g_polyline.layer && s.layer_excluded(v, g_polyline.layer))
    return false;
  if (e.type == kCoreAttribute && g_array_attributes.pending && s.layer_excluded(v, g_enclosing_layer)) return false;
  return true;
}

void select_views_for_entity(SavedViewLinks& saved) {
  saved.head = g_viewport_work_list;
  const EntityDrawingSource& s = source();
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) saved.links.emplace_back(v, v->next_work);
  ViewportRecord* head = nullptr;
  ViewportRecord* prev = nullptr;
  for (auto& link : saved.links) {
    ViewportRecord* v = link.first;
    v->next_work = nullptr;
    if (!view_shows_entity(s, v)) continue;
    if (prev) prev->next_work = v;
    else head = v;
    prev = v;
  }
  g_viewport_work_list = head;
  if (head) g_current_viewport = head;
}

void restore_view_links(const SavedViewLinks& saved) {
  for (const auto& link : saved.links) link.first->next_work = link.second;
  g_viewport_work_list = saved.head;
  if (saved.head) g_current_viewport = saved.head;
}

void take_header_properties() {
  EntityRecord& e = g_current_entity;
  if (e.type == kCoreVertex && (e.vertex_flags & 0xc0) == 0x80) return;  // a face record keeps its own
  e.layer = g_polyline.layer;
  e.colour = g_polyline.colour;
  e.linetype = g_polyline.linetype;
  e.sheet_space = g_polyline.sheet_space;
  e.elevation = g_polyline.elevation;
  e.thickness = g_polyline.thickness;
}

// A line from world points, past the draw transform.
void output_world_line(const Point3& a, const Point3& b) {
  Point3 points[2] = {a, b};
  if (g_extents_tracking) grow_extents(points[0], points[1]);
  if (g_line_output_hook) g_line_output_hook(points);
  else display_line_output(points);
}

Point3 to_world(const Point3& p) {
  Point3 out;
  transform_point(out, p, g_draw_transform, 1);
  return out;
}

Vector3 to_world_vector(const Vector3& v) {
  Point3 in{v.x, v.y, v.z}, out;
  transform_point(out, in, g_draw_transform, 0);
  return Vector3{out.x, out.y, out.z};
}

// A draw-coordinate direction back into the local coordinates of the draw transform.
Vector3 to_local_vector(const Vector3& v) {
  Point3 origin, tip, o{0, 0, 0};
  const Point3 w0 = to_world(o);
  draw_to_local_point(w0, origin);
  draw_to_local_point(Point3{w0.x + v.x, w0.y + v.y, w0.z + v.z}, tip);
  return Vector3{tip.x - origin.x, tip.y - origin.y, tip.z - origin.z};
}

// The size of one device pixel of the view in display units.
double view_pixel_size(const ViewportRecord* v) {
  const double size = v->pixel_size_factor_1 * v->pixel_size_factor_2;
  return std::fabs(size);
}

// 1 unless the points, in the view's display coordinates, lie wholly beyond one edge of its
// view window.
bool box_reaches_view_window(const ViewportRecord& v, const Point3* points, int count) {
  int left = 0, right = 0, below = 0, above = 0;
  for (int i = 0; i < count; ++i) {
    Point3 d;
    transform_point(d, points[i], v.world_to_display, 1);
    left += d.x < v.view_left;
    right += d.x > v.view_right;
    below += d.y < v.view_lower;
    above += d.y > v.view_upper;
  }
  return left < count && right < count && below < count && above < count;
}

void draw_text_entity(const char* text) {
  if (!text || !*text) return;
  const EntityDrawingSource& s = source();
  if (!s.measure_text) {
    if (s.draw_text) s.draw_text(text);
    return;
  }
  double box[4] = {0.0, 0.0, 0.0, 0.0};
  if (s.measure_text(text, box) != 0) return;
  int pushed = begin_entity_display_transform();
  const EntityRecord& e = g_current_entity;
  const double c = std::cos(e.text_rotation), sn = std::sin(e.text_rotation);
  auto corner = [&](double x, double y) {
    return to_world(Point3{e.text_point.x + x * c - y * sn, e.text_point.y + x * sn + y * c, e.elevation});
  };
  const Point3 corners[4] = {corner(box[0], box[1]), corner(box[2], box[1]), corner(box[2], box[3]),
                             corner(box[0], box[3])};
  const double dx = corners[2].x - corners[0].x, dy = corners[2].y - corners[0].y, dz = corners[2].z - corners[0].z;
  const double extent_sq = dx * dx + dy * dy + dz * dz;
  auto tiny_in = [&](const ViewportRecord* v) {
    const double pixel = v ? view_pixel_size(v) : 0.0;
    return extent_sq < pixel * pixel * kTinyTextFactor;
  };
  auto draw_line = [&]() {
    const double mid = (box[1] + box[3]) / 2.0;
    output_world_line(corner(box[0], mid), corner(box[2], mid));
  };
  auto draw_whole = [&]() {
    if (g_quick_text_mode == 1) {
      for (int i = 0; i < 4; ++i) output_world_line(corners[i], corners[(i + 1) % 4]);
    } else if (s.draw_text) {
      // The text output lays the glyphs in the entity's own plane itself.
      if (pushed) pop_draw_transform();
      pushed = 0;
      s.draw_text(text);
    }
  };
  if (!g_viewport_work_list) {
    // Drawn outside the views (into an output hook alone): by the current view's pixel.
    if (tiny_in(g_current_viewport)) draw_line();
    else draw_whole();
    if (pushed) pop_draw_transform();
    return;
  }
  // The box as it may show: its corners, and those raised by the thickness.
  Point3 hull[8];
  int hull_count = 0;
  for (const Point3& p : corners) hull[hull_count++] = p;
  if (g_entity_display.thickness_on) {
    const Vector3& t = g_entity_display.thickness_vector;
    for (const Point3& p : corners) hull[hull_count++] = Point3{p.x + t.x, p.y + t.y, p.z + t.z};
  }
  // Each view of the working chain shows the text as one line through its middle when its box is
  // smaller there than a few pixels, else whole; a view whose window the box misses takes it not.
  SavedViewLinks saved;
  saved.head = g_viewport_work_list;
  ViewportRecord* const saved_current = g_current_viewport;
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) saved.links.emplace_back(v, v->next_work);
  ViewportRecord* tiny = nullptr;
  ViewportRecord* whole = nullptr;
  ViewportRecord** tiny_end = &tiny;
  ViewportRecord** whole_end = &whole;
  for (auto& link : saved.links) {
    ViewportRecord* v = link.first;
    v->next_work = nullptr;
    if (!box_reaches_view_window(*v, hull, hull_count)) continue;
    ViewportRecord**& end = tiny_in(v) ? tiny_end : whole_end;
    *end = v;
    end = &v->next_work;
  }
  if (tiny) {
    g_viewport_work_list = g_current_viewport = tiny;
    draw_line();
  }
  if (whole) {
    g_viewport_work_list = g_current_viewport = whole;
    draw_whole();
  }
  if (!tiny && !whole && g_extents_tracking) {
    // Shown in no view: the extents still take its box.
    for (int i = 0; i < hull_count; ++i) grow_extents(hull[i], hull[i]);
  }
  restore_view_links(saved);
  g_current_viewport = saved_current;
  if (pushed) pop_draw_transform();
}

// ---- The draw context: what entities draw their own geometry through -----------------------

// The display's extrusion from a world thickness vector (before the draw transform): flag,
// vector and each working view's plan-view flag, as set_up_thickness sets them from the record.
void set_up_thickness_vector(const Vector3& vector) {
  g_entity_display.thickness_on = vector.x != 0.0 || vector.y != 0.0 || vector.z != 0.0;
  if (!g_entity_display.thickness_on) {
    g_entity_display.thickness_vector = Vector3{};
    return;
  }
  g_entity_display.thickness_vector = to_world_vector(vector);
  const Vector3& t = g_entity_display.thickness_vector;
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
    const TransformMatrix& d = v->world_to_display;
    const double x = d.m[0][0] * t.x + d.m[0][1] * t.y + d.m[0][2] * t.z;
    const double y = d.m[1][0] * t.x + d.m[1][1] * t.y + d.m[1][2] * t.z;
    v->plan_view = !(v->view_mode & 1) && std::fabs(x) < v->units_per_pixel[0] && std::fabs(y) < v->units_per_pixel[1];
  }
}

void context_line(const Point3& start, const Point3& end, const Vector3& thickness) {
  set_up_thickness_vector(thickness);
  reset_face_box();
  Point3 points[2] = {start, end};
  output_line_with_linetype(points, 0);
}

void draw_curve();

// The curve output works on the current-entity record: the curve is put there for the drawing
// and the record's own fields come back afterwards.
void context_arc(const Point3& plane_centre, const Vector3& normal, double radius, double start, double end, int full,
                 double thickness) {
  EntityRecord& e = g_current_entity;
  const EntityRecord kept = e;
  e.type = full ? kCoreCircle : kCoreArc;
  e.centre = Point3{plane_centre.x, plane_centre.y, 0.0};
  e.elevation = plane_centre.z;
  e.radius = radius;
  e.start_angle = full ? 0.0 : start;
  e.end_angle = full ? 0.0 : end;
  e.extrusion = normal;
  e.thickness = thickness;
  draw_curve();
  e.type = kept.type;
  e.centre = kept.centre;
  e.elevation = kept.elevation;
  e.radius = kept.radius;
  e.start_angle = kept.start_angle;
  e.end_angle = kept.end_angle;
  e.extrusion = kept.extrusion;
  e.thickness = kept.thickness;
}

// The colour the entity drawing itself started with: by block and by layer come back to it.
std::int16_t g_self_draw_colour = 0;

void context_colour(std::int16_t colour) {
  const std::int16_t wanted = (colour == kColourByBlock || colour == kColourByLayer) ? g_self_draw_colour : colour;
  if (wanted == g_effective_colour) return;
  g_effective_colour = wanted;
  // A colour change inside the entity: its records so far (a fill drawn before its outline, say)
  // stay part of it, so that a replay from its position draws them too.
  if (g_vector_output_hook)
    g_vector_output_hook(kOutputColourChange, g_effective_layer, g_effective_colour, g_current_entity.id);
}

void context_text(const Point3& at, const Vector3& normal, const Vector3& direction, const char* text, int length,
                  const DrawTextFormat& format) {
  if (g_entity_drawing_source.draw_run) g_entity_drawing_source.draw_run(at, normal, direction, text, length, format);
}

int context_frame_only() { return g_quick_text_mode == 1 ? 1 : 0; }

// The part of the line base + t (through - base) that the working views show, for t from
// t_low on (minus infinity for a line without end either way): each view's window clips the
// line in its display frame, and the span from the least to the greatest parameter shown is
// drawn. The extents take the two points alone, so that a zoom to the drawing's extents does not
// grow with every view the line crosses.
void context_unbounded(const Point3& base, const Point3& through, double t_low) {
  const Point3 wb = to_world(base), wt = to_world(through);
  double shown_low = HUGE_VAL, shown_high = -HUGE_VAL;
  const bool listed = g_viewport_work_list != nullptr;
  for (ViewportRecord* v = listed ? g_viewport_work_list : g_current_viewport; v; v = listed ? v->next_work : nullptr) {
    Point3 b{}, t{};
    transform_point(b, wb, v->world_to_display, 1);
    transform_point(t, wt, v->world_to_display, 1);
    const double dx = t.x - b.x, dy = t.y - b.y;
    double low = t_low, high = HUGE_VAL;
    // Each window edge keeps the parameters on its inner side.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {b.x - v->view_left, v->view_right - b.x, b.y - v->view_lower, v->view_upper - b.y};
    bool inside = true;
    for (int k = 0; k < 4 && inside; ++k) {
      if (p[k] == 0.0) {
        inside = q[k] >= 0.0;
        continue;
      }
      const double r = q[k] / p[k];
      if (p[k] < 0.0) low = std::fmax(low, r);
      else high = std::fmin(high, r);
      inside = low <= high;
    }
    // Seen end-on the line is the point of its base.
    if (inside && dx == 0.0 && dy == 0.0) low = high = 0.0;
    if (!inside || !std::isfinite(low) || !std::isfinite(high)) continue;
    shown_low = std::fmin(shown_low, low);
    shown_high = std::fmax(shown_high, high);
  }
  if (g_extents_tracking) grow_extents(wb, wt);
  if (!(shown_low <= shown_high)) return;
  const Vector3 d{through.x - base.x, through.y - base.y, through.z - base.z};
  const Point3 from{base.x + d.x * shown_low, base.y + d.y * shown_low, base.z + d.z * shown_low};
  const Point3 to{base.x + d.x * shown_high, base.y + d.y * shown_high, base.z + d.z * shown_high};
  const std::int16_t tracking = g_extents_tracking;
  g_extents_tracking = 0;
  context_line(from, to, Vector3{0.0, 0.0, 0.0});
  g_extents_tracking = tracking;
}

void context_ray(const Point3& base, const Point3& through) { context_unbounded(base, through, 0.0); }
void context_unbounded_line(const Point3& base, const Point3& through) {
  context_unbounded(base, through, -HUGE_VAL);
}

void context_filled_quad(const Point3* corners) {
  set_up_thickness_vector(Vector3{0.0, 0.0, 0.0});
  reset_face_box();
  draw_filled_quad(corners);
}

const DrawContext kDisplayDrawContext{context_line,       context_arc, context_colour,         context_text,
                                      context_frame_only, context_ray, context_unbounded_line, context_filled_quad};

}  // namespace

const DrawContext& display_draw_context() { return kDisplayDrawContext; }

namespace {

// The graphics a proxy entity keeps, replayed as the display's lines and filled areas.
class DisplayReplay final : public GraphicsRecorder {
 public:
  void line(const double start[3], const double end[3]) override {
    context_line(Point3{start[0], start[1], start[2]}, Point3{end[0], end[1], end[2]}, Vector3{0.0, 0.0, 0.0});
  }
  void face(const double (*corners)[3], int count) override {
    // A triangle repeats its last corner.
    const double (*c)[3] = corners;
    const Point3 quad[4] = {{c[0][0], c[0][1], c[0][2]},
                            {c[1][0], c[1][1], c[1][2]},
                            {c[count - 1][0], c[count - 1][1], c[count - 1][2]},
                            {c[2][0], c[2][1], c[2][2]}};
    context_filled_quad(quad);
  }
};

// An entity of the object model alone (no record layout of its own) draws itself; a proxy
// replays the graphics the class it stands in for recorded.
void draw_object_entity() {
  const EntityRecord& e = g_current_entity;
  if (e.id.isNull()) return;
  const EntityImpl* entity = entity_of_id(e.id.entry());
  if (!entity) return;
  const std::int16_t kept = g_effective_colour;
  g_self_draw_colour = kept;
  if (const ProxyEntity* proxy = proxy_entity_of(entity->publicObject())) {
    DisplayReplay replay;
    proxy->draw(&replay);
  } else {
    entity->drawGeometry(kDisplayDrawContext);
  }
  context_colour(kept);
}

// The entity object of the current record when it draws itself: the record was read from it
// and holds what it holds (a drag draws a record changed for its preview, and a command may
// draw a record it has not written back: those are drawn from the record).
const EntityImpl* self_drawing_object() {
  const EntityRecord& e = g_current_entity;
  if (!e.object || e.id.isNull() || g_drag_state != 0 || g_drag_preview) return nullptr;
  const EntityImpl* entity = entity_of_id(e.id.entry());
  if (!entity) return nullptr;
  const auto same = [](const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  switch (e.type) {
    case kCoreLine: {
      const auto* line = remembered_cast<const LineImpl>(entity);
      if (!line || !same(line->keptStart().toPoint3(), e.point1) || !same(line->keptEnd().toPoint3(), e.point2) ||
          line->storedThickness() != e.thickness || !same(line->storedNormal().toVector3(), e.extrusion))
        return nullptr;
      return line;
    }
    case kCoreCircle:
    case kCoreArc: {
      const auto* circle = remembered_cast<const CircleImpl>(entity);
      if (!circle || !same(circle->keptCentre().toPoint3(), Point3{e.centre.x, e.centre.y, e.elevation}) ||
          circle->keptRadius() != e.radius || circle->storedThickness() != e.thickness ||
          !same(circle->storedNormal().toVector3(), e.extrusion))
        return nullptr;
      const auto* arc = remembered_cast<const ArcImpl>(entity);
      if ((e.type == kCoreArc) != (arc != nullptr)) return nullptr;
      if (arc && (arc->keptStartAngle() != e.start_angle || arc->keptEndAngle() != e.end_angle)) return nullptr;
      return circle;
    }
    default:
      return nullptr;
  }
}

// ---- Per-type drawers -----------------------------------------------------------------------

void draw_line_record() {
  set_up_thickness();
  reset_face_box();
  Point3 points[2] = {g_current_entity.point1, g_current_entity.point2};
  output_line_with_linetype(points, 0);
}

void draw_line() {
  if (const EntityImpl* object = self_drawing_object())
    if (object->drawGeometry(kDisplayDrawContext)) return;
  draw_line_record();
}

// The point symbols: the circle, square and tick take the size times kPointSymbolFactor, the
// cross its arms' half-length times kPointCrossFactor; a size of 0 is kPointDefaultViewShare of
// each view's height, a negative size that many percent of it.
constexpr double kPointSymbolFactor = 0.5;
constexpr double kPointCrossFactor = 0.5;
constexpr double kPointDefaultViewShare = 0.05;
constexpr double kPointPercent = 0.01;

// The symbol of the point display mode at p, of the size, with u and v the unit axes of the
// point's frame (its extrusion, turned by minus its angle).
// The point's circle goes through the curve output, so that its chords follow each view's
// resolution: a circle of the radius about the origin of the frame at p with axes u and v.
void draw_point_circle(const Point3& p, const Vector3& u, const Vector3& v, double radius) {
  const Vector3 w{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  TransformMatrix frame = {{{u.x, v.x, w.x, p.x}, {u.y, v.y, w.y, p.y}, {u.z, v.z, w.z, p.z}},
                           static_cast<std::uint16_t>(kMatrixElementBits)};
  if (push_draw_transform(frame) != 0) return;
  EntityRecord& e = g_current_entity;
  const EntityRecord kept = e;
  e.type = kCoreCircle;
  e.centre = Point3{0.0, 0.0, 0.0};
  e.elevation = 0.0;
  e.radius = radius;
  e.extrusion = Vector3{0.0, 0.0, 1.0};
  draw_curve_with_linetype(0, 0);
  e = kept;
  pop_draw_transform();
}

void draw_point_symbol(const Point3& p, const Vector3& u, const Vector3& v, double size, int mode) {
  auto at = [&](double a, double b) {
    return Point3{p.x + a * u.x + b * v.x, p.y + a * u.y + b * v.y, p.z + a * u.z + b * v.z};
  };
  auto line = [](Point3 a, Point3 b) {
    Point3 points[2] = {a, b};
    output_line(points);
  };
  switch (mode & 7) {
    case 0: line(p, p); break;
    case 2:
      line(at(-size, 0), at(size, 0));
      line(at(0, -size), at(0, size));
      break;
    case 3: {
      const double d = size * kPointCrossFactor;
      line(at(-d, -d), at(d, d));
      line(at(-d, d), at(d, -d));
      break;
    }
    case 4: line(p, at(0, size * kPointSymbolFactor)); break;
    default: break;  // 1: nothing
  }
  if (mode & 0x20) draw_point_circle(p, u, v, size * kPointSymbolFactor);
  if (mode & 0x40) {
    const double h = size * kPointSymbolFactor;
    line(at(-h, -h), at(h, -h));
    line(at(h, -h), at(h, h));
    line(at(h, h), at(-h, h));
    line(at(-h, h), at(-h, -h));
  }
}

void draw_point() {
  reset_face_box();
  set_up_thickness();
  const EntityRecord& e = g_current_entity;
  const Point3 p = e.point1;
  const int mode = g_point_display_mode;
  // A point on the special layer marks a place (a node) and shows as a dot, but in a plot.
  if (mode == 0 || (g_special_layer_index >= 0 && e.layer == g_special_layer_index && !g_plotting)) {
    Point3 points[2] = {p, p};
    output_line(points);
    return;
  }
  // The point's frame: the axes of its extrusion's frame, turned by minus the point's angle.
  TransformMatrix frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
  normal_frame_to_world_matrix(frame, e.extrusion);
  Point3 x, y;
  transform_point(x, Point3{1, 0, 0}, frame, 0);
  transform_point(y, Point3{0, 1, 0}, frame, 0);
  const double c = std::cos(-e.point_angle), sn = std::sin(-e.point_angle);
  const Vector3 u{c * x.x + sn * y.x, c * x.y + sn * y.y, c * x.z + sn * y.z};
  const Vector3 v{-sn * x.x + c * y.x, -sn * x.y + c * y.y, -sn * x.z + c * y.z};
  const double size = g_point_display_size;
  if (size > 0.0) {
    draw_point_symbol(p, u, v, size, mode);
    return;
  }
  // A size relative to the view: each view of the working chain gets the symbol at its own size.
  const double share = size == 0.0 ? kPointDefaultViewShare : -size * kPointPercent;
  ViewportRecord* const head = g_viewport_work_list;
  ViewportRecord* const saved_current = g_current_viewport;
  for (ViewportRecord* view = head; view;) {
    ViewportRecord* const next = view->next_work;
    view->next_work = nullptr;
    g_viewport_work_list = g_current_viewport = view;
    draw_point_symbol(p, u, v, share * view->view_height, mode);
    view->next_work = next;
    view = next;
  }
  g_viewport_work_list = head;
  g_current_viewport = saved_current;
}

void draw_curve() {
  const int pushed = begin_entity_display_transform();
  draw_curve_with_linetype(effective_display_linetype() != 0, 0);
  if (pushed) pop_draw_transform();
}

// A circle or an arc: the object draws itself through the context when it can.
void draw_circle_or_arc() {
  if (const EntityImpl* object = self_drawing_object())
    if (object->drawGeometry(kDisplayDrawContext)) return;
  draw_curve();
}

void draw_quad() {
  const int pushed = begin_entity_display_transform();
  const EntityRecord& e = g_current_entity;
  const Point3 points[4] = {e.point1, e.point2, e.point3, e.point4};
  draw_filled_quad(points);
  if (pushed) pop_draw_transform();
}

// An output view (hidden-line or plot-file kind) takes a face as one polygon: the corners in the
// view's display coordinates (kind 3 takes them as drawn), cut at the clipping planes first when
// the view has them or is in perspective. Bit 2 + i of the edge mask hides the edge from corner i
// to the next. False for screen views, which draw the edges themselves.
bool output_face_to_device(const Point3* corners, int n, std::uint32_t edge_mask) {
  const ViewportRecord* v = g_current_viewport;
  if (!v || (v->view_kind != 2 && v->view_kind != 3)) return false;
  Point3 d[4];
  for (int i = 0; i < n; ++i) {
    if (v->view_kind == 3) d[i] = corners[i];
    else transform_point(d[i], corners[i], v->world_to_display, 1);
  }
  if (v->view_mode & 7) device_clipped_polygon(d, n, edge_mask);
  else device_polygon(d, n, edge_mask);
  return true;
}

void draw_face_3d() {
  const EntityRecord& e = g_current_entity;
  const Point3 corners[4] = {to_world(e.point1), to_world(e.point2), to_world(e.point3), to_world(e.point4)};
  if (g_current_viewport && (g_current_viewport->view_kind == 2 || g_current_viewport->view_kind == 3)) {
    if (g_extents_tracking) {
      grow_extents(corners[0], corners[2]);
      grow_extents(corners[1], corners[3]);
    }
    const std::uint32_t mask = g_mesh_frame_flag ? 0u : static_cast<std::uint32_t>(e.fit_type & 0xf) << 2;
    output_face_to_device(corners, 4, mask);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if ((e.fit_type & (1 << i)) && !g_mesh_frame_flag) continue;
    output_world_line(corners[i], corners[(i + 1) % 4]);
  }
}

void draw_viewport_border() {
  const EntityRecord& e = g_current_entity;
  if (e.viewport_id == 1) return;
  const double hw = e.column_spacing * 0.5, hh = e.row_spacing * 0.5;
  const Point3 c = e.centre;
  const Point3 corners[4] = {to_world({c.x - hw, c.y - hh, c.z}), to_world({c.x + hw, c.y - hh, c.z}),
                             to_world({c.x + hw, c.y + hh, c.z}), to_world({c.x - hw, c.y + hh, c.z})};
  for (int i = 0; i < 4; ++i) output_world_line(corners[i], corners[(i + 1) % 4]);
}

void draw_attribute_definition() {
  const EntityRecord& e = g_current_entity;
  if (!in_reference()) {
    draw_text_entity(e.tag);
    return;
  }
  if (!(e.attribute_flags & 2)) return;
  const bool invisible = e.attribute_flags & 1;
  if (g_attribute_display_mode == 2 || (g_attribute_display_mode == 1 && !invisible)) draw_text_entity(e.text);
}

void draw_attribute() {
  EntityRecord& e = g_current_entity;
  if (!g_array_attributes.pending) return;
  const bool invisible = e.attribute_flags & 1;
  if (!(g_attribute_display_mode == 2 || (g_attribute_display_mode == 1 && !invisible))) return;
  TR_ASSERT(g_display_state_depth == 0);
  const Point3 point = e.text_point;
  const double elevation = e.elevation;
  TransformMatrix to_normal;
  world_to_normal_frame_matrix(to_normal, e.extrusion);
  const int rows = g_array_attributes.rows > 0 ? g_array_attributes.rows : 1;
  const int columns = g_array_attributes.columns > 0 ? g_array_attributes.columns : 1;
  for (int row = 0; row < rows && !g_draw_abort; ++row) {
    for (int column = 0; column < columns && !g_draw_abort; ++column) {
      const Vector3& cs = g_array_attributes.column_step;
      const Vector3& rs = g_array_attributes.row_step;
      const Point3 offset{column * cs.x + row * rs.x, column * cs.y + row * rs.y, column * cs.z + row * rs.z};
      Point3 local;
      transform_point(local, offset, to_normal, 0);
      e.text_point = Point3{point.x + local.x, point.y + local.y, point.z};
      e.elevation = elevation + local.z;
      draw_text_entity(e.text);
    }
  }
  e.text_point = point;
  e.elevation = elevation;
}

void invalidate_frame_cache() { g_frame_cache.valid = false; }

void seek_block_begin(ObjectId id, int code) {
  const EntityDrawingSource& s = source();
  const int moved = g_entity_drawing_source.make_current ? s.make_current(id) : bridge_seek_block_entity(id);
  if (moved != 0 || g_current_entity.type != kCoreBlockBegin) draw_fatal_error(code);
}

void draw_block_reference() {
  if (in_reference()) g_output_kind = 13;
  invalidate_frame_cache();
  const EntityRecord& e = g_current_entity;
  DrawBlockInfo info;
  if (!source().block_record(e.block_index, info) || (info.flags & 0x80)) {
    print_drawing_message(1, {std::to_string(e.block_index)});
    report_assertion("block record of a reference", __FILE__, __LINE__);
    return;
  }
  // What the seek to the block begin replaces in the current record.
  const Point3 insertion{e.point1.x, e.point1.y, e.elevation};
  double scales[3] = {e.scale[0], e.scale[1], e.scale[2] == 0.0 ? 1.0 : e.scale[2]};
  const double r = e.rotation;
  const std::int16_t layer = e.layer, colour = e.colour, linetype = e.linetype;
  const bool attributes = e.follow_flag != 0;

  TransformMatrix frame;
  normal_frame_to_world_matrix(frame, e.extrusion);
  push_draw_transform(frame);

  BlockDrawFrame f;
  if (e.column_count != 0 || e.row_count != 0) {
    f.column_step = to_world_vector(Vector3{std::cos(r) * e.column_spacing, std::sin(r) * e.column_spacing, 0.0});
    f.row_step = to_world_vector(Vector3{-std::sin(r) * e.row_spacing, std::cos(r) * e.row_spacing, 0.0});
  }
  const EntityDrawingSource& s = source();
  if (s.position) {
    f.resume_position = s.position();
    f.has_resume = true;
  }
  f.begin_id = info.begin[0];
  if ((info.flags & 4) && !info.begin[1].isNull()) f.begin_id = info.begin[1];
  f.columns = e.column_count > 0 ? e.column_count : 1;
  f.rows = e.row_count > 0 ? e.row_count : 1;
  f.saved_layer = static_cast<std::uint16_t>(g_enclosing_layer) | (attributes ? kAttributesFollowBit : 0);
  f.saved_colour = g_enclosing_colour;
  f.saved_linetype = g_enclosing_linetype;

  if (layer != 0) g_enclosing_layer = layer;
  if (colour != 0)
    g_enclosing_colour = colour == kColourByLayer ? static_cast<std::int16_t>(-layer_colour(g_enclosing_layer)) : colour;
  if (linetype != kLinetypeByBlock)
    g_enclosing_linetype =
        linetype == kLinetypeByLayer ? static_cast<std::int16_t>(0xffff - g_enclosing_layer) : linetype;

  if (g_block_draw_depth == 0) {
    g_outermost_has_attributes = attributes;
    g_enclosing_sheet_space = e.sheet_space;
    TR_ASSERT(g_block_draw_stack == nullptr);
    delete g_block_draw_stack;
    g_block_draw_stack = new std::vector<BlockDrawFrame>;
  } else {
    TR_ASSERT(g_block_draw_stack != nullptr);
    if (!g_block_draw_stack) g_block_draw_stack = new std::vector<BlockDrawFrame>;
  }
  g_block_draw_stack->push_back(f);
  ++g_block_draw_depth;

  seek_block_begin(f.begin_id, 5);
  const Point3 base{g_current_entity.base_point.x, g_current_entity.base_point.y, g_current_entity.elevation};
  AxisPair pair{{std::cos(r), std::sin(r), 0.0}, {-std::sin(r), std::cos(r), 0.0}};
  compose_insert_transform(base, insertion, scales, &pair, nullptr);
}

// The picture block of an annotation (a dimension's block), drawn as one unarrayed reference of
// its block at the annotation's block placement. The reference step reads array and follow
// fields that mean other things in an annotation's record; they are set for it (the seek to the
// block begin replaces the record).
void draw_annotation_picture() {
  EntityRecord& e = g_current_entity;
  // A dimension being dragged is drawn from its points, not from its stored block.
  if (g_preview_xor && g_annotation_preview) {
    g_annotation_preview();
    return;
  }
  if (e.block_index < 0) return;
  const EntityRecord kept = e;
  const std::int16_t kind = g_output_kind;
  // The block is placed as a single reference at the block position (point1 and the
  // elevation), with the block's scale (a zero z scale counts as 1) and rotation.
  if (e.scale[2] == 0.0) e.scale[2] = 1.0;
  e.column_count = e.row_count = 0;
  e.follow_flag = 0;
  draw_block_reference();
  g_output_kind = kind;
  // A missing block leaves the record in place: it gets its own fields back.
  if (g_current_entity.type == kCoreDimension && g_current_entity.id == kept.id) {
    g_current_entity.point1 = kept.point1;
    g_current_entity.elevation = kept.elevation;
    for (int i = 0; i < 3; ++i) g_current_entity.scale[i] = kept.scale[i];
    g_current_entity.rotation = kept.rotation;
    g_current_entity.column_count = kept.column_count;
    g_current_entity.row_count = kept.row_count;
    g_current_entity.follow_flag = kept.follow_flag;
  }
}

void draw_block_end() {
  invalidate_frame_cache();
  if (!g_block_draw_stack || g_block_draw_stack->empty()) draw_fatal_error(3);
  BlockDrawFrame f = g_block_draw_stack->back();
  g_block_draw_stack->pop_back();
  --g_block_draw_depth;
  ++f.column;
  bool next_cell = false;
  Vector3 move{};
  if (f.column < f.columns) {
    next_cell = true;
    move = f.column_step;
  } else if (f.row + 1 < f.rows) {
    f.column = 0;
    ++f.row;
    next_cell = true;
    const double back = 1.0 - f.columns;
    move = Vector3{back * f.column_step.x + f.row_step.x, back * f.column_step.y + f.row_step.y,
                   back * f.column_step.z + f.row_step.z};
  }
  if (next_cell) {
    g_block_draw_stack->push_back(f);
    ++g_block_draw_depth;
    g_output_kind = 22;
    seek_block_begin(f.begin_id, 4);
    g_draw_transform.m[0][3] += move.x;
    g_draw_transform.m[1][3] += move.y;
    g_draw_transform.m[2][3] += move.z;
    matrix_flags(g_draw_transform);
    g_draw_transform_validity = 0;
    return;
  }
  // The reference's frame and its insertion were composed onto one saved state: one pop gives
  // back the transform of what encloses the reference.
  pop_draw_transform();
  g_draw_transform_validity = 0;
  if (f.saved_layer & kAttributesFollowBit) {
    ArrayAttributeState& a = g_array_attributes;
    a.pending = true;
    a.columns = f.columns;
    a.rows = f.rows;
    a.column_step = to_local_vector(f.column_step);
    a.row_step = to_local_vector(f.row_step);
    a.saved_layer = static_cast<std::int16_t>(f.saved_layer & 0x7fff);
    a.saved_colour = f.saved_colour;
    a.saved_linetype = f.saved_linetype;
  } else {
    g_enclosing_layer = static_cast<std::int16_t>(f.saved_layer & 0x7fff);
    g_enclosing_colour = f.saved_colour;
    g_enclosing_linetype = f.saved_linetype;
  }
  if (g_block_draw_depth == 0) {
    g_output_kind = g_outermost_has_attributes ? 2 : 1;
    delete g_block_draw_stack;
    g_block_draw_stack = nullptr;
    if (f.has_resume && source().seek) source().seek(f.resume_position);
  } else if (f.has_resume && source().seek && ((f.saved_layer & kAttributesFollowBit) || f.walk_reseated)) {
    // A nested reference's attributes follow it in the enclosing block: the walk goes back to
    // the reference, and its next steps are the attributes, the sequence end and the rest of
    // the enclosing block.
    source().seek(f.resume_position);
    g_block_draw_stack->back().walk_reseated = true;
  }
}

// ---- Polylines, vertices and meshes ---------------------------------------------------------

void reset_vertex_records() {
  g_polyline.vertices.clear();
  g_polyline.frame_point_valid = false;
}

void begin_polyline_drawing() {
  TR_ASSERT(!g_polyline_drawing && !g_polyline_frame_pushed);
  g_polyline_drawing = 1;
  const EntityRecord& e = g_current_entity;
  const bool flat = (e.polyline_flags & 0x58) == 0;
  g_polyline_frame_pushed = flat ? static_cast<std::int16_t>(begin_entity_display_transform()) : 0;
  PolylineState& p = g_polyline;
  p.layer = g_effective_layer;
  p.colour = g_effective_colour;
  p.linetype = static_cast<std::int16_t>(g_effective_linetype);
  p.sheet_space = e.sheet_space;
  p.elevation = flat ? e.elevation : 0.0;
  p.thickness = e.thickness;
  p.linetype_scale = e.linetype_scale;
  const int linetype = effective_display_linetype();
  LinetypePattern pattern;
  p.patterned = linetype != 0 && read_linetype_pattern(linetype, pattern) && pattern.count > 0;
  p.run_on = flat && p.patterned && (e.polyline_flags & 0x80) && !g_hidden_sequence;
  p.flags = static_cast<std::uint16_t>(p.run_on ? e.polyline_flags : e.polyline_flags & ~0x80u);
  p.mesh_points.clear();
  p.mesh_index = 0;
  p.face_index = 0;
  if (e.polyline_flags & 0x50) {
    const bool smoothed = (e.polyline_flags & 4) && !g_mesh_frame_flag;
    p.mesh_m = smoothed ? e.mesh_densities[0] : e.mesh_counts[0];
    p.mesh_n = smoothed ? e.mesh_densities[1] : e.mesh_counts[1];
    if (e.polyline_flags & 0x10) {
      const long cells = static_cast<long>(p.mesh_m > 0 ? p.mesh_m : 0) * (p.mesh_n > 0 ? p.mesh_n : 0);
      p.mesh_points.assign(static_cast<std::size_t>(cells), Point3{});
    }
  }
  g_entity_display.drawing_polyline = 1;
  g_entity_display.polyline_linetype_scale = p.linetype_scale;
  reset_vertex_records();
}

void draw_polyface_face() {
  const EntityRecord& e = g_current_entity;
  PolylineState& p = g_polyline;
  ++p.face_index;
  Point3 corners[4];
  bool hidden_edge[4] = {};
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    const int number = e.face_vertices[i];
    if (number == 0) break;
    const int index = std::abs(number);
    if (index > static_cast<int>(p.mesh_points.size())) {
      print_drawing_message(2, {std::to_string(p.face_index), std::to_string(number)});
      continue;
    }
    hidden_edge[n] = number < 0;
    corners[n++] = p.mesh_points[static_cast<std::size_t>(index - 1)];
  }
  if (n == 0) return;
  const int kind = segment_kind();
  if (g_vector_output_hook) g_vector_output_hook(kind, g_effective_layer, g_effective_colour, e.id);
  if (n == 1) {
    output_world_line(corners[0], corners[0]);
  } else if (n == 2) {
    output_world_line(corners[0], corners[1]);
  } else {
    std::uint32_t mask = 0;
    if (!g_mesh_frame_flag)
      for (int i = 0; i < n; ++i)
        if (hidden_edge[i]) mask |= 1u << (2 + i);
    if (output_face_to_device(corners, n, mask)) {
      if (g_entity_end_hook) g_entity_end_hook(kind);
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (hidden_edge[i] && !g_mesh_frame_flag) continue;
      output_world_line(corners[i], corners[(i + 1) % n]);
    }
  }
  if (g_entity_end_hook) g_entity_end_hook(kind);
}

void draw_mesh_quad(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  const Point3 corners[4] = {a, b, c, d};
  if (output_face_to_device(corners, 4, 0)) return;
  output_world_line(a, b);
  output_world_line(b, c);
  output_world_line(c, d);
  output_world_line(d, a);
}

void draw_mesh_vertex() {
  PolylineState& p = g_polyline;
  const int m = p.mesh_m, n = p.mesh_n;
  if (m <= 0 || n <= 0 || p.mesh_index >= m * n) {
    ++p.mesh_index;
    return;
  }
  const int i = p.mesh_index / n, j = p.mesh_index % n;
  auto at = [&](int r, int c) -> const Point3& { return p.mesh_points[static_cast<std::size_t>(r * n + c)]; };
  p.mesh_points[static_cast<std::size_t>(p.mesh_index)] = to_world(g_current_entity.point2);
  ++p.mesh_index;
  const bool closed_m = p.flags & 1, closed_n = p.flags & 32;
  if (i > 0 && j > 0) draw_mesh_quad(at(i - 1, j - 1), at(i - 1, j), at(i, j), at(i, j - 1));
  if (closed_n && j == n - 1 && i > 0 && n > 2) draw_mesh_quad(at(i - 1, j), at(i - 1, 0), at(i, 0), at(i, j));
  if (closed_m && i == m - 1 && m > 2) {
    if (j > 0) draw_mesh_quad(at(i, j - 1), at(i, j), at(0, j), at(0, j - 1));
    if (closed_n && j == n - 1 && n > 2) draw_mesh_quad(at(i, j), at(i, 0), at(0, 0), at(0, j));
  }
}

void set_straight_offsets(PolylineVertex& q, const PolylineVertex& p) {
  const double dx = p.position.x - q.position.x, dy = p.position.y - q.position.y;
  const double len = std::hypot(dx, dy);
  const double nx = len > 0.0 ? -dy / len : 0.0, ny = len > 0.0 ? dx / len : 0.0;
  const double hs = q.start_width * kHalfWidth, he = q.end_width * kHalfWidth;
  q.start_left = {q.position.x + nx * hs, q.position.y + ny * hs, 0.0};
  q.start_right = {q.position.x - nx * hs, q.position.y - ny * hs, 0.0};
  q.end_left = {p.position.x + nx * he, p.position.y + ny * he, 0.0};
  q.end_right = {p.position.x - nx * he, p.position.y - ny * he, 0.0};
}

// Intersection of the lines a1-a2 and b1-b2; false when they are parallel within tolerance.
bool intersect_offset_lines(const Point3& a1, const Point3& a2, const Point3& b1, const Point3& b2, Point3& out) {
  const double ax = a2.x - a1.x, ay = a2.y - a1.y, bx = b2.x - b1.x, by = b2.y - b1.y;
  const double den = ax * by - ay * bx;
  const double scale = std::hypot(ax, ay) * std::hypot(bx, by);
  if (scale == 0.0 || std::fabs(den) <= 1e-10 * scale) return false;
  const double t = ((b1.x - a1.x) * by - (b1.y - a1.y) * bx) / den;
  out = {a1.x + t * ax, a1.y + t * ay, 0.0};
  return true;
}

// Mitres segment a (ending at the vertex) and segment b (starting there) when the mitre points
// lie close enough to the vertex; otherwise both keep square ends.
void join_segments(PolylineVertex& a, PolylineVertex& b) {
  Point3 left, right;
  const bool left_ok = intersect_offset_lines(a.start_left, a.end_left, b.start_left, b.end_left, left);
  const bool right_ok = intersect_offset_lines(a.start_right, a.end_right, b.start_right, b.end_right, right);
  if (!left_ok || !right_ok) return;  // collinear: the offset points already meet
  const Point3& v = b.position;
  const double width = std::max(a.end_width, b.start_width);
  auto close = [&](const Point3& j) {
    const double dx = j.x - v.x, dy = j.y - v.y;
    return (dx * dx + dy * dy) * kMitreLimitFactor <= width * width;
  };
  if (!close(left) || !close(right)) return;
  a.end_left = b.start_left = left;
  a.end_right = b.start_right = right;
}

void draw_polyline_segment(const PolylineVertex& q, const PolylineVertex& p) {
  const PolylineState& s = g_polyline;
  const int run = s.run_on ? 1 : 0;
  const int kind = segment_kind();
  if (g_vector_output_hook) g_vector_output_hook(kind, g_effective_layer, g_effective_colour, q.id);
  const double z = s.elevation;
  if (s.flags & 8) {
    Point3 points[2] = {q.position, p.position};
    output_line(points);
  } else {
    const double dx = p.position.x - q.position.x, dy = p.position.y - q.position.y;
    Point3 points[2] = {{q.position.x, q.position.y, z}, {p.position.x, p.position.y, z}};
    if (std::fabs(dx) + std::fabs(dy) < kSegmentTolerance) {
      output_line_with_linetype(points, run);
    } else if (q.wide_straight) {
      draw_filled_quad_at_elevation(q.start_left, q.start_right, q.end_left, q.end_right);
    } else if (std::fabs(q.bulge) <= kBulgeTolerance) {
      begin_wide_segment(dx, dy, q.start_width, q.end_width, 0.0);
      output_line_with_linetype(points, run);
      begin_wide_segment(0.0, 0.0, 0.0, 0.0, 0.0);
    } else {
      draw_bulge_arc_segment(s.patterned, q.position.x, q.position.y, p.position.x, p.position.y, q.bulge,
                             q.start_width, q.end_width, run);
    }
  }
  if (g_entity_end_hook) g_entity_end_hook(kind);
}

void draw_polyline_vertex() {
  const EntityRecord& e = g_current_entity;
  PolylineVertex v;
  v.position = e.point2;
  if (!(g_polyline.flags & 8)) v.position.z = 0.0;
  v.start_width = e.vertex_start_width;
  v.end_width = e.vertex_end_width;
  v.bulge = e.bulge;
  v.id = e.id;
  v.wide_straight = !(g_polyline.flags & 8) && !g_polyline.patterned && std::fabs(v.bulge) <= kBulgeTolerance &&
                    (v.start_width != 0.0 || v.end_width != 0.0);
  g_polyline.vertices.push_back(v);
}

void draw_frame_point() {
  if (!g_mesh_frame_flag) return;
  PolylineState& p = g_polyline;
  Point3 point = g_current_entity.point2;
  if (!(p.flags & 8)) point.z = p.elevation;
  if (p.frame_point_valid) {
    if (g_vector_output_hook)
      g_vector_output_hook(segment_kind(), g_effective_layer, g_effective_colour, g_current_entity.id);
    Point3 points[2] = {p.frame_point, point};
    output_line(points);
  }
  p.frame_point = point;
  p.frame_point_valid = true;
}

void draw_vertex() {
  const std::uint16_t flags = g_current_entity.vertex_flags;
  if ((flags & 0x10) && !(flags & 0x40)) {
    draw_frame_point();
  } else if ((flags & 0xc0) == 0xc0) {
    g_polyline.mesh_points.push_back(to_world(g_current_entity.point2));
  } else if ((flags & 0xc0) == 0x80) {
    draw_polyface_face();
  } else if (flags & 0x40) {
    draw_mesh_vertex();
  } else {
    draw_polyline_vertex();
  }
}

// The length of the polyline's segments as drawn (through the draw transform): straight ones
// from their transformed ends, arcs from their transformed chord and bulge. With a view, in the
// 2D display coordinates of that view (where patterns scale by sheet viewport, the run is
// measured there, as each line's advance along it is).
double drawn_polyline_length(std::size_t segments, const ViewportRecord* view = nullptr) {
  const std::vector<PolylineVertex>& v = g_polyline.vertices;
  const std::size_t n = v.size();
  const double z = g_polyline.elevation;
  auto shown = [view](const Point3& world) {
    if (!view) return world;
    Point3 d;
    transform_point(d, world, view->world_to_display, 1);
    d.z = 0.0;
    return d;
  };
  double length = 0.0;
  for (std::size_t i = 0; i < segments; ++i) {
    const PolylineVertex& q = v[i];
    const PolylineVertex& p = v[(i + 1) % n];
    const Point3 a = shown(to_world(Point3{q.position.x, q.position.y, z}));
    const Point3 b = shown(to_world(Point3{p.position.x, p.position.y, z}));
    const double chord = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    if (std::fabs(q.bulge) <= kBulgeTolerance) {
      length += chord;
    } else {
      // The arc's included angle is four times the arc tangent of the bulge.
      const double half = 2.0 * std::atan(std::fabs(q.bulge));
      length += chord * half / std::sin(half);
    }
  }
  return length;
}

// Begins one pattern run over the whole polyline in every view of the working chain: stretched
// to whole patterns when it is closed, with the linetype's own alignment when open. A polyline
// shorter than the smallest pattern shown is drawn segment by segment instead.
void begin_polyline_pattern_run(std::size_t segments, bool closed) {
  const double length = drawn_polyline_length(segments);
  if (!(length >= g_min_pattern_length) || length <= 0.0) {
    g_polyline.run_on = false;
    g_polyline.flags = static_cast<std::uint16_t>(g_polyline.flags & ~0x80u);
    return;
  }
  const int linetype = effective_display_linetype();
  const bool per_view = tiled_mode() == 0 && g_sheet_linetype_scaling != 0;
  ViewportRecord* const saved = g_current_viewport;
  for (ViewportRecord* view = g_viewport_work_list; view; view = view->next_work) {
    g_current_viewport = view;
    const double run = per_view ? drawn_polyline_length(segments, view) : length;
    linetype_pattern_begin(run, 0.0, closed ? 'S' : '*', linetype, view->pattern);
  }
  g_current_viewport = saved;
}

// The vertices of a 2D or 3D polyline are drawn once all of them are known, so that the joins at
// both ends of a closed polyline are known when its first and last segments are drawn.
void draw_polyline_segments() {
  std::vector<PolylineVertex>& v = g_polyline.vertices;
  const std::size_t n = v.size();
  if (n < 2) {
    if (n == 1) {
      Point3 points[2] = {{v[0].position.x, v[0].position.y, g_polyline.elevation},
                          {v[0].position.x, v[0].position.y, g_polyline.elevation}};
      output_line(points);
    }
    return;
  }
  const bool closed = g_polyline.flags & 1;
  const std::size_t segments = closed ? n : n - 1;
  if (g_polyline.run_on) begin_polyline_pattern_run(segments, closed);
  for (std::size_t i = 0; i < segments; ++i)
    if (v[i].wide_straight) set_straight_offsets(v[i], v[(i + 1) % n]);
  for (std::size_t i = 1; i <= (closed ? n : n - 2); ++i) {
    PolylineVertex& a = v[i - 1];
    PolylineVertex& b = v[i % n];
    if (a.wide_straight && b.wide_straight && i < n + (closed ? 1 : 0)) join_segments(a, b);
  }
  for (std::size_t i = 0; i < segments; ++i) draw_polyline_segment(v[i], v[(i + 1) % n]);
}

void end_polyline_drawing() {
  if (!(g_polyline.flags & 0x50)) draw_polyline_segments();
  g_polyline_drawing = 0;
  g_entity_display.drawing_polyline = 0;
  if (g_current_entity.type != kCoreSequenceEnd) draw_fatal_error(8);
  if (g_polyline_frame_pushed) pop_draw_transform();
  g_polyline_frame_pushed = 0;
  reset_vertex_records();
}

void draw_sequence_end() {
  TR_ASSERT(g_display_state_depth == 0);
  if (g_polyline_drawing) end_polyline_drawing();
  else if (g_array_attributes.pending) restore_display_overrides();
}

}  // namespace

// ---- Interfaces -------------------------------------------------------------------------------

void draw_fatal_error(int code) {
  fatal_error("Entity drawing error %d (type %d)", code, static_cast<int>(g_current_entity.type));
}

void reset_face_box() {
  const Point3 far{1e300, 1e300, 1e300};
  set_shared_edge(far, far);
}

int prepare_entity_frame() {
  const Vector3& x = g_current_entity.extrusion;
  if (x.x == 0.0 && x.y == 0.0 && x.z == 1.0) return 0;
  if (!g_frame_cache.valid || g_frame_cache.extrusion.x != x.x || g_frame_cache.extrusion.y != x.y ||
      g_frame_cache.extrusion.z != x.z) {
    normal_frame_to_world_matrix(g_frame_cache.matrix, x);
    g_frame_cache.extrusion = x;
    g_frame_cache.valid = true;
  }
  return 1;
}

void set_up_thickness() {
  const EntityRecord& e = g_current_entity;
  g_entity_display.thickness_on = e.thickness != 0.0;
  if (!g_entity_display.thickness_on) {
    g_entity_display.thickness_vector = Vector3{};
    return;
  }
  g_entity_display.thickness_vector =
      to_world_vector(Vector3{e.thickness * e.extrusion.x, e.thickness * e.extrusion.y, e.thickness * e.extrusion.z});
  const Vector3& t = g_entity_display.thickness_vector;
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
    const TransformMatrix& d = v->world_to_display;
    const double x = d.m[0][0] * t.x + d.m[0][1] * t.y + d.m[0][2] * t.z;
    const double y = d.m[1][0] * t.x + d.m[1][1] * t.y + d.m[1][2] * t.z;
    v->plan_view = !(v->view_mode & 1) && std::fabs(x) < v->units_per_pixel[0] && std::fabs(y) < v->units_per_pixel[1];
  }
}

int begin_entity_display_transform() {
  reset_face_box();
  // The thickness runs along the extrusion, a world direction: taken through the transform in
  // force before the entity's own frame is composed onto it.
  set_up_thickness();
  int pushed = 0;
  if (prepare_entity_frame()) pushed = push_draw_transform(g_frame_cache.matrix) == 0;
  return pushed;
}

int entity_hidden_from_display() {
  const EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreBlockReference:
      TR_ASSERT(g_hidden_sequence == 0);
      if (!e.visibility) return 0;
      if (e.follow_flag) g_hidden_sequence = 1;
      return 1;
    case kCoreAttribute: return g_hidden_sequence ? 1 : e.visibility != 0;
    case kCoreSequenceEnd:
      if (!g_hidden_sequence) return 0;
      g_hidden_sequence = 0;
      return 1;
    case kCorePolyline:
      TR_ASSERT(g_hidden_sequence == 0);
      if (!e.visibility) return 0;
      g_hidden_sequence = 1;
      return 1;
    case kCoreVertex:
      if (g_hidden_sequence) return 1;
      if ((e.vertex_flags & 0xc0) == 0x80) return e.visibility != 0;
      return 0;
    default: return e.visibility != 0;
  }
}

void draw_current_entity() {
  publish_effective_properties();
  switch (g_current_entity.type) {
    case kCoreLine:
    case kCoreOldLine: draw_line(); break;
    case kCorePoint: draw_point(); break;
    case kCoreCircle:
    case kCoreArc: draw_circle_or_arc(); break;
    case kCoreShape: draw_text_entity(" "); break;  // the shape's glyph, through the text service
    case kCoreText: draw_text_entity(g_current_entity.text); break;
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant: draw_quad(); break;
    case kCoreBlockBegin:
    case 10:
    case kCoreJump:
    case 25: draw_fatal_error(1);
    case 5:
    case 6: break;
    case kCoreBlockEnd: draw_block_end(); break;
    case kCoreBlockReference: draw_block_reference(); break;
    case kCoreAttributeDefinition: draw_attribute_definition(); break;
    case kCoreAttribute: draw_attribute(); break;
    case kCoreSequenceEnd: draw_sequence_end(); break;
    case kCorePolyline: begin_polyline_drawing(); break;
    case kCoreVertex: draw_vertex(); break;
    case kCoreFace3d: draw_face_3d(); break;
    case kCoreDimension: draw_annotation_picture(); break;
    case kCoreViewport: draw_viewport_border(); break;
    case kCoreObjectOnly: draw_object_entity(); break;
    default: break;
  }
}

void commit_current_entity(int keep_views) {
  TR_ASSERT(g_viewport_work_list != nullptr);
  EntityRecord& e = g_current_entity;
  TR_ASSERT(std::abs(e.type) <= 26);
  if (e.type < 0) return;
  if (g_polyline_drawing && (e.type == kCoreVertex || e.type == kCoreSequenceEnd)) {
    take_header_properties();
  } else if (g_array_attributes.pending) {
    if (e.type == kCoreAttribute) e.sheet_space = g_enclosing_sheet_space;
    if (e.type == kCoreSequenceEnd) {
      e.layer = g_enclosing_layer;
      e.sheet_space = g_enclosing_sheet_space;
    }
  }
  if (!keep_views) g_effective_layer = e.layer == 0 ? g_enclosing_layer : e.layer;
  if (e.linetype == kLinetypeByBlock) g_effective_linetype = static_cast<std::uint16_t>(g_enclosing_linetype);
  else if (e.linetype == kLinetypeByLayer) g_effective_linetype = static_cast<std::uint16_t>(0xffff - g_effective_layer);
  else g_effective_linetype = static_cast<std::uint16_t>(e.linetype);
  if (e.colour != kColourByBlock) {
    g_effective_colour = e.colour;
  } else if (g_enclosing_colour < 0) {
    g_effective_colour = static_cast<std::int16_t>(-g_enclosing_colour);
    if (!g_drag_state) g_layer_colour_inherited = 1;
  } else {
    g_effective_colour = g_enclosing_colour;
  }
  g_output_kind = static_cast<std::int16_t>(output_kind_for(e.type));
  if (g_vector_output_hook) g_vector_output_hook(g_output_kind, g_effective_layer, g_effective_colour, e.id);
  SavedViewLinks saved;
  if (!keep_views && e.type != kCoreBlockEnd) select_views_for_entity(saved);
  bool drawn = false;
  if (g_viewport_work_list && !entity_hidden_from_display()) {
    draw_current_entity();
    drawn = true;
  }
  if (!drawn) {
    switch (g_output_kind) {
      case 5:
      case 27: g_output_kind = 29; break;
      case 18: g_output_kind = 33; break;
      case 25: g_output_kind = 34; break;
      default: break;
    }
  }
  if (!keep_views && saved.head) restore_view_links(saved);
  if (g_entity_end_hook) g_entity_end_hook(g_output_kind);
}

bool view_shows_current_entity(const ViewportRecord* view) { return view && view_shows_entity(source(), view); }

int make_drawn_entity_current(ObjectId id) { return source().make_current(id); }

int commit_current_entity_object(int keep_views) {
  const EntityRecord& e = g_current_entity;
  EntityImpl* entity = e.id.isNull() ? nullptr : entity_of_id(e.id.entry());
  if (!entity) return 0;
  if (!entity->commitAsCurrent(keep_views)) return 0;
  // A block reference opened its block: its entities and attributes follow, as they do after
  // add_current_entity, and the reference's draw ends with them.
  commit_open_block_entities();
  return 1;
}

void commit_open_block_entities() {
  while (g_block_draw_stack) {
    if (source().next_entity() != 0) break;
    commit_current_entity(0);
  }
}

void add_current_entity() {
  commit_current_entity(0);
  commit_open_block_entities();
}

void commit_with_output_hooks(void (*device_vector_hook)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                         std::int32_t),
                              VectorOutputHook entity_begin_hook, EntityEndHook entity_end_hook, int mode) {
  const DeviceVectorHook device = g_device_vector_hook;
  const VectorOutputHook begin = g_vector_output_hook;
  const EntityEndHook end = g_entity_end_hook;
  const std::int16_t tracking = g_extents_tracking;
  g_device_vector_hook = device_vector_hook;
  g_vector_output_hook = entity_begin_hook;
  g_entity_end_hook = entity_end_hook;
  if (mode == 1) g_extents_tracking = 0;
  // A block reference takes its block's entities with it.
  add_current_entity();
  g_device_vector_hook = device;
  g_vector_output_hook = begin;
  g_entity_end_hook = end;
  g_extents_tracking = tracking;
}

void commit_without_output() { commit_with_output_hooks(nullptr, nullptr, nullptr, 0); }

void begin_reference_attributes(ObjectId reference_id) {
  if (!reference_id.isNull()) {
    source().make_current(reference_id);
    if (g_current_entity.type != kCoreBlockReference || !g_current_entity.follow_flag) {
      report_assertion("a block reference with attributes", __FILE__, __LINE__);
      return;
    }
  }
  const EntityRecord& e = g_current_entity;
  ArrayAttributeState& a = g_array_attributes;
  const double r = e.rotation;
  TransformMatrix frame;
  normal_frame_to_world_matrix(frame, e.extrusion);
  Point3 cs, rs;
  transform_point(cs, Point3{std::cos(r) * e.column_spacing, std::sin(r) * e.column_spacing, 0.0}, frame, 0);
  transform_point(rs, Point3{-std::sin(r) * e.row_spacing, std::cos(r) * e.row_spacing, 0.0}, frame, 0);
  a.column_step = Vector3{cs.x, cs.y, cs.z};
  a.row_step = Vector3{rs.x, rs.y, rs.z};
  a.columns = e.column_count > 0 ? e.column_count : 1;
  a.rows = e.row_count > 0 ? e.row_count : 1;
  a.saved_layer = g_enclosing_layer;
  a.saved_colour = g_enclosing_colour;
  a.saved_linetype = g_enclosing_linetype;
  a.pending = true;
  if (e.layer != 0) g_enclosing_layer = e.layer;
  if (e.colour != 0)
    g_enclosing_colour =
        e.colour == kColourByLayer ? static_cast<std::int16_t>(-layer_colour(g_enclosing_layer)) : e.colour;
  if (e.linetype != kLinetypeByBlock)
    g_enclosing_linetype =
        e.linetype == kLinetypeByLayer ? static_cast<std::int16_t>(0xffff - g_enclosing_layer) : e.linetype;
}

void restore_display_overrides() {
  if (!g_array_attributes.pending) return;
  g_array_attributes.pending = false;
  g_enclosing_layer = g_array_attributes.saved_layer;
  g_enclosing_colour = g_array_attributes.saved_colour;
  g_enclosing_linetype = g_array_attributes.saved_linetype;
}

int display_state_flags() { return (g_polyline_drawing ? 1 : 0) | (g_array_attributes.pending ? 2 : 0); }

struct DisplayStateRecord {
  std::int16_t depth;
  std::int16_t sheet;
  std::int16_t linetype;
  bool array_pending;
  std::int16_t polyline_drawing;
  std::int16_t polyline_frame;
  DrawTransformState draw_state;
  Vector3 thickness_vector;
  std::int16_t thickness_on;
  ByteBuffer* transform_stack;
};

DisplayStateRecord* save_display_state() {
  TR_ASSERT(g_block_draw_depth == 0);
  TR_ASSERT(g_display_state_depth == 0);
  auto* r = new DisplayStateRecord{g_block_draw_depth,
                                   g_enclosing_sheet_space,
                                   g_enclosing_linetype,
                                   g_array_attributes.pending,
                                   g_polyline_drawing,
                                   g_polyline_frame_pushed,
                                   g_draw_state,
                                   g_entity_display.thickness_vector,
                                   g_entity_display.thickness_on,
                                   g_transform_stack};
  g_polyline_drawing = 0;
  g_polyline_frame_pushed = 0;
  g_array_attributes.pending = false;
  matrix_identity(g_draw_transform);
  g_draw_transform_validity = 0;
  g_transform_stack = nullptr;
  ++g_display_state_depth;
  return r;
}

void restore_display_state(DisplayStateRecord* r) {
  TR_ASSERT(g_block_draw_depth == 0);
  TR_ASSERT(g_display_state_depth == 1);
  if (!r) return;
  while (pop_draw_transform()) {
  }
  g_block_draw_depth = r->depth;
  g_enclosing_sheet_space = r->sheet;
  g_enclosing_linetype = r->linetype;
  g_array_attributes.pending = r->array_pending;
  g_polyline_drawing = r->polyline_drawing;
  g_polyline_frame_pushed = r->polyline_frame;
  g_draw_state = r->draw_state;
  g_draw_transform_validity = 0;
  g_entity_display.thickness_vector = r->thickness_vector;
  g_entity_display.thickness_on = r->thickness_on;
  g_transform_stack = r->transform_stack;
  delete r;
  --g_display_state_depth;
}

void reset_display_state() {
  g_enclosing_layer = 0;
  g_enclosing_colour = 0;
  g_enclosing_linetype = static_cast<std::int16_t>(kNoLinetype);
  g_array_attributes.pending = false;
  g_polyline_drawing = 0;
  g_polyline_frame_pushed = 0;
  g_hidden_sequence = 0;
  g_entity_display.drawing_polyline = 0;
  if (g_entity_end_hook) g_entity_end_hook(0);
  delete g_block_draw_stack;
  g_block_draw_stack = nullptr;
  g_block_draw_depth = 0;
  while (pop_draw_transform()) {
  }
  invalidate_frame_cache();
}

void reset_entity_drawing_state() {
  g_vector_output_hook = nullptr;
  g_entity_end_hook = nullptr;
  reset_display_state();
  g_enclosing_sheet_space = 0;
  g_effective_layer = 0;
  g_effective_colour = 0;
  g_effective_linetype = kNoLinetype;
  g_output_kind = 0;
  g_layer_colour_inherited = 0;
  g_draw_abort = 0;
  g_display_state_depth = 0;
  g_attribute_display_mode = 1;
  g_quick_text_mode = 0;
  g_entity_drawing_source = EntityDrawingSource{};
  g_array_attributes = ArrayAttributeState{};
  g_polyline = PolylineState{};
  g_outermost_has_attributes = false;
}
TR_REGISTER_STATE_RESET(reset_entity_drawing_state, kResetRankProgram)

}  // namespace tracery
