#include "display/entity_screen.h"

#include <algorithm>
#include <cmath>

#include "bridge/entity_cursor.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/entity_redraw.h"
#include "display/owed_picture.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/vector_output.h"
#include "display/view_change.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_layout.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "platform/raster_surface.h"
#include "platform/state_reset.h"

namespace tracery {

int g_preview_shown = 0;
long g_preview_vector_count = 0;

namespace {

// The shown preview is dashed (its erasing draws the same dashes).
int g_preview_dashed = 0;
// The entity whose records the output is writing (null between entities and for previews).
ObjectId g_display_entity;
// While a preview is drawn (not erased): its vectors are counted.
int g_preview_drawing = 0;
// The offset (virtual-screen integers) at which a view's preview is shown: words 2 and 3 of its
// drag state.
int32_t& offset_x(ViewportRecord& v) { return v.drag.words[2]; }
int32_t& offset_y(ViewportRecord& v) { return v.drag.words[3]; }
// A shifted replay cut short by newer input leaves a view's preview part-drawn: word 4 then holds
// one more than the count of its temporary records shown (0: all are shown).
int32_t& shown_records(ViewportRecord& v) { return v.drag.words[4]; }

// Replays what the view shows of its temporary section, by exclusive or: all its records, or the
// first ones of a part-drawn preview.
void replay_shown_preview(ViewportRecord& v) {
  DisplayFileState& f = v.display_file;
  if (f.temp_open) close_drag_section(v);
  const int32_t shown = shown_records(v);
  if (shown == 0) {
    replay_display_records(v, f.temp_start);
    return;
  }
  if (seek_display_position(v, f.temp_start) != kDisplayOk) return;
  DisplayRecordRegisters regs;
  for (int32_t i = 0; i < shown - 1 && interpret_display_record(v, regs) == 0; ++i) execute_display_record(v, regs);
}
// The rubber band's base point (normal frame) while one is wanted.
int g_rubber_band_on = 0;
Point3 g_rubber_band_base{};

// Output kinds after which the display files have ended the entity's records in every view of
// the work list (and its position there is known).
bool records_ended(int kind) {
  switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 10: case 25: case 29: case 33: case 34: return true;
    default: return false;
  }
}

// Kinds that begin the records of a top-level entity.
bool begins_top_level(int kind) {
  switch (kind) {
    case 1: case 2: case 3: case 5: case 10: case 18: case 25: case 27: return true;
    default: return false;
  }
}

Stream* slot_stream_of(const ViewportRecord* view) { return view ? view->entity_slot_stream : nullptr; }

// The pixel origin of a view's box (the top left corner of the screen area, y downwards).
int32_t origin_x(const ViewportRecord& v) { return v.pixel_box[0] < v.pixel_box[2] ? v.pixel_box[0] : v.pixel_box[2]; }
int32_t origin_y(const ViewportRecord& v) { return v.pixel_box[1] < v.pixel_box[3] ? v.pixel_box[1] : v.pixel_box[3]; }
double x_factor(const ViewportRecord& v) { return v.virtual_x_factor > 0.0 ? v.virtual_x_factor : 1.0; }
double y_factor(const ViewportRecord& v) { return v.virtual_y_factor > 0.0 ? v.virtual_y_factor : 1.0; }

// Virtual-screen integers (y upwards from the window's lower edge) to device pixels.
void integers_to_pixel(const ViewportRecord& v, int x, int y, int* px, int* py) {
  const int h = view_pixel_height(v);
  *px = origin_x(v) + static_cast<int>(std::floor((x - v.window_left) * x_factor(v)));
  *py = origin_y(v) + h - 1 - static_cast<int>(std::floor((y - v.window_lower) * y_factor(v)));
}

// The pixels a view's drawing is held in: its pixel box (a virtual screen holds vectors that
// reach past it), within the rectangle of a replay in part. Each figure is drawn as it stands
// when it lies inside, dropped when it lies wholly outside, and drawn with the driver's clip
// rectangle on the limit otherwise, so that its pixels inside are those of the whole figure.
struct PixelLimit {
  int32_t left, top, right, bottom;
};
PixelLimit limit_of(const ViewportRecord& v) {
  PixelLimit l{origin_x(v), origin_y(v), origin_x(v) + view_pixel_width(v) - 1, origin_y(v) + view_pixel_height(v) - 1};
  if (g_replay_pixel_limit_on) {
    l.left = std::max(l.left, g_replay_pixel_limit[0]);
    l.top = std::max(l.top, g_replay_pixel_limit[1]);
    l.right = std::min(l.right, g_replay_pixel_limit[2]);
    l.bottom = std::min(l.bottom, g_replay_pixel_limit[3]);
  }
  return l;
}
// 1 draw as it is, 0 drop, -1 draw clipped: for a figure spanning the pixels x0..x1, y0..y1.
int limit_test(const PixelLimit& l, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x1 < l.left || x0 > l.right || y1 < l.top || y0 > l.bottom) return 0;
  if (x0 >= l.left && x1 <= l.right && y0 >= l.top && y1 <= l.bottom) return 1;
  return -1;
}
void begin_limit(const PixelLimit& l) { g_display_driver->clipRectangle(1, l.left, l.top, l.right, l.bottom); }
void end_limit() {
  if (g_replay_pixel_limit_on) {
    g_display_driver->clipRectangle(1, g_replay_pixel_limit[0], g_replay_pixel_limit[1], g_replay_pixel_limit[2],
                                    g_replay_pixel_limit[3]);
  } else {
    g_display_driver->clipRectangle(0, 0, 0, 0, 0);
  }
}

int sink_colour(int colour) {
  if (g_preview_xor) return (colour & 0xff) | kRasterXorBit | (g_preview_dashed ? kRasterHighlightBit : 0);
  if (g_display_highlight == kReplayHighlight) return colour | kRasterHighlightBit;
  return colour;
}

void screen_replay_polygon(ViewportRecord& view, const DevicePoint* points, int count, int colour) {
  if (!g_display_driver || count <= 0) return;
  DevicePoint mapped[16];
  if (count > 16) count = 16;
  const int32_t dx = g_preview_xor ? offset_x(view) : 0, dy = g_preview_xor ? offset_y(view) : 0;
  for (int i = 0; i < count; ++i) {
    int x, y;
    integers_to_pixel(view, points[i].x + dx, points[i].y + dy, &x, &y);
    mapped[i] = DevicePoint{x, y};
  }
  int64_t x0 = mapped[0].x, x1 = x0, y0 = mapped[0].y, y1 = y0;
  for (int i = 1; i < count; ++i) {
    x0 = std::min<int64_t>(x0, mapped[i].x), x1 = std::max<int64_t>(x1, mapped[i].x);
    y0 = std::min<int64_t>(y0, mapped[i].y), y1 = std::max<int64_t>(y1, mapped[i].y);
  }
  const PixelLimit limit = limit_of(view);
  const int test = limit_test(limit, x0, y0, x1, y1);
  if (test == 0) return;
  if (test < 0) begin_limit(limit);
  g_display_driver->polygon(mapped, count, 1, sink_colour(colour), 0);
  if (test < 0) end_limit();
}

// The views of the list, chained through next_work (the first working list of all views).
ViewportRecord* all_views_chain() {
  mark_all_views(0);
  return g_viewport_work_list;
}

// Runs the entity drawing of the current entity into the chain with the display-file output
// (through its object when by_object).
void draw_current_into(ViewportRecord* views, bool by_object = false) {
  if (!views) return;
  ViewportRecord* saved_current = g_current_viewport;
  ViewportRecord* saved_work = g_viewport_work_list;
  const DeviceVectorHook device = g_device_vector_hook;
  const VectorOutputHook begin = g_vector_output_hook;
  const EntityEndHook end = g_entity_end_hook;
  g_viewport_work_list = views;
  g_current_viewport = views;
  g_device_vector_hook = write_device_output;
  g_vector_output_hook = begin_entity_display;
  g_entity_end_hook = end_entity_display;
  if (!by_object || !commit_current_entity_object(0)) add_current_entity();
  g_device_vector_hook = device;
  g_vector_output_hook = begin;
  g_entity_end_hook = end;
  g_viewport_work_list = saved_work;
  g_current_viewport = saved_current;
}

// The entity's display index: what marker records name it by.
uint32_t display_reference(ObjectId id) {
  EntityImpl* entity = id.isNull() ? nullptr : entity_of_id(id.entry());
  const DisplayLink* link = entity ? entity->displayEntry() : nullptr;
  return link ? link->sequence() : 0;
}

// Preview output: the vector output's layer and colour set the temporary section's.
void begin_preview_entity(int, int layer, int colour, ObjectId) {
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work) {
    set_display_layer(*v, static_cast<int16_t>(layer));
    set_display_colour(*v, static_cast<int16_t>(colour == kColourByLayer ? 0 : colour == kColourByBlock ? 7 : colour));
  }
}
void end_preview_entity(int) {}

void begin_sections() {
  g_preview_drawing = 1;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    offset_x(*v) = offset_y(*v) = shown_records(*v) = 0;
    discard_drag_section(*v);
    begin_drag_section(*v, g_current_entity.layer, g_current_entity.colour);
  }
}

void close_sections() {
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) close_drag_section(*v);
  g_preview_drawing = 0;
}

}  // namespace

// ---- The screen view ------------------------------------------------------------------------

void screen_replay_vector(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour) {
  if (!g_display_driver) return;
  int ax, ay, bx, by;
  if (g_preview_xor) {
    x1 += offset_x(view);
    x2 += offset_x(view);
    y1 += offset_y(view);
    y2 += offset_y(view);
    if (g_preview_drawing) ++g_preview_vector_count;
  }
  integers_to_pixel(view, x1, y1, &ax, &ay);
  integers_to_pixel(view, x2, y2, &bx, &by);
  const PixelLimit limit = limit_of(view);
  const int test = limit_test(limit, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
  if (test == 0) return;
  if (test < 0) begin_limit(limit);
  // A highlighted vector replaces its plain drawing: the plain line goes first, so that the
  // gaps between the dashes show.
  if (!g_preview_xor && g_display_highlight == kReplayHighlight) g_display_driver->vector(ax, ay, bx, by, 0);
  g_display_driver->vector(ax, ay, bx, by, sink_colour(colour));
  if (test < 0) end_limit();
}

void install_screen_replay_sink() { g_display_replay_sink = DisplayReplaySink{screen_replay_vector, screen_replay_polygon}; }

void clear_view_pixels(ViewportRecord& view) {
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  clear_viewport();
  g_current_viewport = saved;
  g_preview_shown = 0;
}

int start_screen_views() {
  int width = 0, height = 0;
  if (g_display_driver) g_display_driver->screenSize(&width, &height);
  if (width <= 0 || height <= 0) return -1;
  ViewportRecord& v = g_sheet_viewport;
  if (!g_viewport_list) {
    v.view_number = 1;
    append_view(&v);
  }
  g_current_viewport = &v;
  init_full_screen_view(v, width, height);
  v.previous_view_count = v.previous_view_index = 0;
  size_virtual_screen(v);
  v.view_direction = Vector3{0.0, 0.0, 1.0};
  v.target = Point3{0.0, 0.0, 0.0};
  v.view_mode = 0;
  v.twist_angle = 0.0;
  // The coordinate system of the space the drawing opens in (sheet space in sheet mode).
  apply_space_coordinate_system();
  update_view_matrices();
  fit_view_to_window(0);
  // The views the drawing was saved with, where it keeps them: the whole arrangement, or its
  // one view.
  if (!restore_active_view_layout()) restore_active_view(v);
  set_display_index_access(slot_stream_of, &g_sheet_viewport);
  install_screen_replay_sink();
  prepare_view_display_file(v);
  mark_all_views(0);
  clear_view_pixels(v);
  return 0;
}

void draw_drawing_into_views() {
  if (!g_viewport_list) return;
  rebuild_all_views();
}

void screen_pixel_to_point(int x, int y, Point3* out) {
  const ViewportRecord* v = g_current_viewport;
  if (!v || !out) {
    if (out) *out = Point3{static_cast<double>(x), static_cast<double>(y), 0.0};
    return;
  }
  const int w = view_pixel_width(*v), h = view_pixel_height(*v);
  int rx = x - origin_x(*v), ry = h - 1 - (y - origin_y(*v));
  rx = rx < 0 ? 0 : rx >= w ? w - 1 : rx;
  ry = ry < 0 ? 0 : ry >= h ? h - 1 : ry;
  // The integer under the pixel's centre: on a virtual screen a pixel spans several, and its
  // first one would put the point up to a pixel off towards the lower left.
  const int32_t ix = v->window_left + static_cast<int32_t>((rx + 0.5) / x_factor(*v));
  const int32_t iy = v->window_lower + static_cast<int32_t>((ry + 0.5) / y_factor(*v));
  pixel_to_plane_point(ix, iy, *out);
}

int screen_point_to_pixel(const Point3& point, int* x, int* y) {
  const ViewportRecord* v = g_current_viewport;
  if (!v) return -1;
  int32_t ix, iy;
  normal_to_pixel_point(point, &ix, &iy);
  integers_to_pixel(*v, ix, iy, x, y);
  return 0;
}

// ---- Entities into the display files --------------------------------------------------------

void begin_entity_display(int kind, int layer, int colour, ObjectId id) {
  if (begins_top_level(kind)) {
    g_display_entity = id;
    // The records written now replace whatever the entity had in these views.
    if (!id.isNull() && g_block_draw_depth == 0) clear_entity_display_entries(id, g_viewport_work_list);
  }
  const uint32_t reference = display_reference(id);
  write_display_output(kind, static_cast<int16_t>(layer), static_cast<int16_t>(colour), reference);
}

void end_entity_display(int kind) {
  finish_display_entity(kind);
  if (!records_ended(kind) || g_display_entity.isNull()) return;
  for (ViewportRecord* v = g_viewport_work_list; v; v = v->next_work)
    set_entity_display_position(g_display_entity, v, static_cast<uint32_t>(v->display_file.entity_position));
  g_display_entity = kNullId;
}

void draw_current_entity_into_views() {
  // While the views owe their first picture nothing is drawn into them: the picture, drawn
  // later as a whole, shows the entity as the drawing then holds it.
  if (!g_viewport_list || first_picture_owed()) return;
  // A preview still on the screen goes first: the entity's records follow the file's end.
  erase_preview();
  // Added or changed: the index takes it with its box now, so that the views' walks find it.
  file_current_entity();
  ViewportRecord* saved_current = g_current_viewport;
  draw_current_into(all_views_chain());
  g_current_viewport = saved_current;
}

void draw_appended_entity_into_views() {
  if (!g_viewport_list || first_picture_owed()) return;
  erase_preview();
  ViewportRecord* saved_current = g_current_viewport;
  draw_current_into(all_views_chain());
  g_current_viewport = saved_current;
}

void draw_current_object_into_views() {
  if (!g_viewport_list || first_picture_owed()) return;
  erase_preview();
  file_current_entity();
  ViewportRecord* saved_current = g_current_viewport;
  draw_current_into(all_views_chain(), true);
  g_current_viewport = saved_current;
}

void draw_entity_into_views(ObjectId id, ViewportRecord* views) {
  if (id.isNull() || !views || first_picture_owed()) return;
  open_entity_as_current(id, &g_current_entity_core);
  if (g_current_entity.object) reread_current_entity();
  if (g_current_entity.type <= 0) return;
  draw_current_into(views);
}

void erase_entity_from_views(ObjectId id, int drop) {
  if (id.isNull()) return;
  if (!drop) {
    erase_entity_display(id);
    return;
  }
  erase_entity_display_and_drop(id, [](ObjectId part, ViewportRecord& view) { set_entity_display_position(part, &view, 0); });
}

// ---- Previews of dragging -------------------------------------------------------------------

int preview_can_drag() { return g_viewport_list != nullptr; }

void open_preview() {
  g_display_drag_active = 1;
  g_preview_shown = 0;
}

void close_preview() {
  erase_preview();
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) discard_drag_section(*v);
  g_display_drag_active = 0;
}

void draw_current_entity_preview() {
  if (!g_viewport_list || g_current_entity.type <= 0) return;
  erase_preview();
  ViewportRecord* saved_current = g_current_viewport;
  ViewportRecord* saved_work = g_viewport_work_list;
  begin_sections();
  g_current_viewport = all_views_chain();
  g_preview_xor = 1;
  commit_with_output_hooks(write_device_output, begin_preview_entity, end_preview_entity, 0);
  g_preview_xor = 0;
  close_sections();
  g_viewport_work_list = saved_work;
  g_current_viewport = saved_current;
  g_preview_shown = 1;
}

namespace {
// The views' state while a preview of several entities is drawn.
ViewportRecord* g_entities_saved_current = nullptr;
ViewportRecord* g_entities_saved_work = nullptr;
int g_entities_open = 0;
}  // namespace

void begin_entities_preview() {
  if (!g_viewport_list || g_entities_open) return;
  erase_preview();
  g_entities_saved_current = g_current_viewport;
  g_entities_saved_work = g_viewport_work_list;
  begin_sections();
  g_entities_open = 1;
}

void add_current_entity_to_preview() {
  if (!g_entities_open || g_current_entity.type <= 0) return;
  g_current_viewport = all_views_chain();
  g_preview_xor = 1;
  const DeviceVectorHook device = g_device_vector_hook;
  const VectorOutputHook begin = g_vector_output_hook;
  const EntityEndHook end = g_entity_end_hook;
  g_device_vector_hook = write_device_output;
  g_vector_output_hook = begin_preview_entity;
  g_entity_end_hook = end_preview_entity;
  add_current_entity();
  g_device_vector_hook = device;
  g_vector_output_hook = begin;
  g_entity_end_hook = end;
  g_preview_xor = 0;
}

void end_entities_preview() {
  if (!g_entities_open) return;
  g_entities_open = 0;
  close_sections();
  g_viewport_work_list = g_entities_saved_work;
  g_current_viewport = g_entities_saved_current;
  g_preview_shown = 1;
}

void draw_line_preview(const Point3& a, const Point3& b) {
  const Point3 points[2] = {a, b};
  draw_path_preview(points, 2, 0);
}

void draw_path_preview(const Point3* path, int count, int closed) {
  if (!g_viewport_list || count < 2) return;
  erase_preview();
  ViewportRecord* saved_current = g_current_viewport;
  ViewportRecord* saved_work = g_viewport_work_list;
  begin_sections();
  g_preview_xor = 1;
  const DeviceVectorHook device = g_device_vector_hook;
  g_device_vector_hook = write_device_output;
  for (ViewportRecord* v = all_views_chain(); v; v = v->next_work) {
    set_display_layer(*v, g_current_entity.layer);
    set_display_colour(*v, 7);
  }
  g_current_viewport = g_viewport_work_list;
  g_entity_display.layer = g_current_entity.layer;
  g_entity_display.linetype = kLinetypeByBlock;  // continuous
  g_entity_display.thickness_on = 0;
  const int edges = closed && count > 2 ? count : count - 1;
  for (int i = 0; i < edges; ++i) {
    Point3 points[2];
    normal_to_world_point(path[i], points[0]);
    normal_to_world_point(path[(i + 1) % count], points[1]);
    output_line(points);
  }
  g_device_vector_hook = device;
  g_preview_xor = 0;
  close_sections();
  g_viewport_work_list = saved_work;
  g_current_viewport = saved_current;
  g_preview_shown = 1;
}

void draw_view_box_preview(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int dashed) {
  ViewportRecord* view = g_current_viewport;
  if (!g_viewport_list || !view) return;
  erase_preview();
  begin_sections();
  g_preview_dashed = dashed ? 1 : 0;
  g_preview_xor = 1;
  set_display_layer(*view, g_current_entity.layer);
  set_display_colour(*view, 7);
  const int32_t corners[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int i = 0; i < 4; ++i)
    write_device_output(kDeviceVector, corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1]);
  g_preview_xor = 0;
  close_sections();
  g_preview_shown = 1;
}

void draw_segments_preview(const int32_t (*segments)[4], int count) {
  ViewportRecord* view = g_current_viewport;
  if (!g_viewport_list || !view || !segments) return;
  erase_preview();
  begin_sections();
  g_preview_dashed = 0;
  g_preview_xor = 1;
  set_display_layer(*view, g_current_entity.layer);
  set_display_colour(*view, 7);
  for (int i = 0; i < count; ++i)
    write_device_output(kDeviceVector, segments[i][0], segments[i][1], segments[i][2], segments[i][3]);
  g_preview_xor = 0;
  close_sections();
  g_preview_shown = 1;
}

int shift_preview(const Point3& drawn_at, const Point3& now, int (*stop)(long records)) {
  if (!g_preview_shown || !g_viewport_list) return 0;
  ViewportRecord* saved_current = g_current_viewport;
  // Every view's new offset first: a view that cannot shift leaves the preview as it is.
  struct Shift {
    ViewportRecord* view;
    int32_t x, y;
  };
  Shift shifts[64];
  int count = 0;
  bool refused = false;
  for (ViewportRecord* v = g_viewport_list; v && !refused; v = v->next_viewport) {
    if (v->display_file.temp_layer == -1) continue;
    // A part-drawn preview cannot be moved: it is drawn anew.
    if ((v->view_mode & 1) || count == 64 || shown_records(*v) != 0) {
      refused = true;
      break;
    }
    g_current_viewport = v;
    int32_t ax, ay, bx, by;
    normal_to_pixel_point(drawn_at, &ax, &ay);
    normal_to_pixel_point(now, &bx, &by);
    const int64_t dx = static_cast<int64_t>(bx) - ax, dy = static_cast<int64_t>(by) - ay;
    const int64_t w = static_cast<int64_t>(v->window_right) - v->window_left;
    const int64_t h = static_cast<int64_t>(v->window_upper) - v->window_lower;
    if (dx > w || -dx > w || dy > h || -dy > h) refused = true;
    else shifts[count++] = Shift{v, static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
  }
  g_current_viewport = saved_current;
  if (refused) return 0;
  g_preview_xor = 1;
  long records = 0;
  bool cut_short = false;
  for (int i = 0; i < count && !cut_short; ++i) {
    ViewportRecord& v = *shifts[i].view;
    if (offset_x(v) == shifts[i].x && offset_y(v) == shifts[i].y) continue;
    DisplayFileState& f = v.display_file;
    replay_shown_preview(v);
    offset_x(v) = shifts[i].x;
    offset_y(v) = shifts[i].y;
    // The preview at its new place, looking for newer input before every record after the first;
    // where some waits the drawing stops, the view's preview stays part-drawn and the views after it keep
    // theirs where it was.
    if (seek_display_position(v, f.temp_start) != kDisplayOk) continue;
    DisplayRecordRegisters regs;
    int32_t shown = 0;
    while (interpret_display_record(v, regs) == 0) {
      if (stop && records > 0 && stop(records)) {
        shown_records(v) = shown + 1;
        cut_short = true;
        break;
      }
      execute_display_record(v, regs);
      ++shown;
      ++records;
    }
  }
  g_preview_xor = 0;
  return cut_short ? -1 : 1;
}

void erase_preview() {
  if (!g_preview_shown) return;
  g_preview_shown = 0;
  g_preview_xor = 1;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    if (v->display_file.temp_layer != -1) replay_shown_preview(*v);
    discard_drag_section(*v);
  }
  g_preview_xor = 0;
  g_preview_dashed = 0;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) offset_x(*v) = offset_y(*v) = shown_records(*v) = 0;
}

void set_rubber_band_base(const Point3* base) {
  if (!base) {
    erase_preview();
    g_rubber_band_on = 0;
    return;
  }
  g_rubber_band_base = *base;
  g_rubber_band_on = 1;
}

void rubber_band_follow_pointer(int x, int y) {
  if (!g_rubber_band_on || !g_viewport_list) return;
  Point3 end;
  screen_pixel_to_point(x, y, &end);
  draw_line_preview(g_rubber_band_base, end);
}

void reset_entity_screen_state() {
  g_rubber_band_on = 0;
  g_rubber_band_base = Point3{};
  g_preview_shown = 0;
  g_preview_xor = 0;
  g_preview_dashed = 0;
  g_preview_drawing = 0;
  g_preview_vector_count = 0;
  g_display_entity = kNullId;
  g_entities_saved_current = nullptr;
  g_entities_saved_work = nullptr;
  g_entities_open = 0;
}
TR_REGISTER_STATE_RESET(reset_entity_screen_state, kResetRankProgram)

}  // namespace tracery
