#include "commands/settings/sheet_viewports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "annotation/dimension_work.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/screen_drawing.h"
#include "core/text_screen.h"
#include "core/tiled_viewports.h"
#include "core/typed_input.h"
#include "core/viewport_undo.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_drawing.h"
#include "display/view_change.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "display/owed_picture.h"
#include "display/sheet_plot_viewports.h"
#include "commands/edit/viewport_edit_hooks.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/viewport_entity.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/view_data.h"
#include "foundation/wildcard.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "bridge/system_variables.h"
#include "model/objects/table_record.h"
#include "model/undo/undo_journal.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "display/view_frames.h"
#include "selection/object_selection.h"
#include "selection/preselection.h"

namespace tracery {

namespace {

// Entry flags.
constexpr uint8_t kEntryOn = 0x01;
constexpr uint8_t kEntryErased = 0x80;
// Layer flag: frozen in new viewports.
constexpr uint8_t kLayerFrozenInNew = 0x02;
// The smallest viewport on the screen, in pixels each way.
constexpr int kSmallestViewportPixels = 10;
// The repair notice of a damaged view-data group (group 350).
constexpr int kViewDataRepairedId = 6;

// The arrangements of the two-, three- and four-viewport choices, by choice.
const char* const kTwoArrangements[] = {"TB", "LR"};
const char* const kThreeArrangements[] = {"abc", "xyz", "34T", "12B", "14L", "23R"};
const char* const kFourArrangement = "2134";

void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) check_call_result(what, __FILE__, __LINE__, status_text(status));
}

// The refusal of a sheet command in tiled mode (the command loop's message).
constexpr int kLoopMessageGroup = 65;
constexpr int kTiledModeRefusalId = 13;

const char* text(int group, int id) {
  const char* t = lookup_message(group, id);
  return t ? t : "";
}
void say(int group, int id) { print_message("%s\n", text(group, id)); }
void say_with(int group, int id, const char* arg) {
  print_message("%s\n", format_message_text(group, id, {arg}).c_str());
}

const ObjectId* entry_table() {
  const ObjectId* table = current_table_id(kTableKindViewportEntity);
  return table && !table->isNull() ? table : nullptr;
}

int read_entry(int index, CoreViewportEntryRecord* out) {
  const ObjectId* table = entry_table();
  return table && index >= 0 && get_table_record(table, index, out) ? 1 : 0;
}
void write_entry(int index, const CoreViewportEntryRecord& entry) {
  if (const ObjectId* table = entry_table()) report_if_failed("put_table_record(viewport entry)", put_table_record(table, index, &entry));
}

// The viewport entity open in the mode (0 read, 1 write), or null; close it with close_viewport.
ViewportImpl* open_viewport(ObjectId id, int write, DbObjectFacade** object) {
  *object = nullptr;
  if (id.isNull()) return nullptr;
  if (g_current_entity.object) {
    ObjectId current;
    g_current_entity.object->objectId(&current);
    if (current == id) close_current_entity();
  }
  if (open_object(object, id, write, 0) != StatusOk || !*object) return *object = nullptr, nullptr;
  if (!is_kind_of(*object, g_viewport_class_desc)) {
    (*object)->close();
    *object = nullptr;
    return nullptr;
  }
  return static_cast<ViewportFacade*>(*object)->viewportImpl();
}
void close_viewport(DbObjectFacade* object) {
  if (object) report_if_failed("close(viewport)", object->close());
}

std::string handle_text(DbObjectFacade* object) {
  Handle64 handle;
  object->getHandle(&handle);
  char buffer[32];
  handle.toHex(buffer);
  return buffer;
}

// The sheet rectangle of the entity (left, bottom, right, top).
void rectangle_of(ViewportImpl* v, double out[4]) {
  Point3d c;
  v->center(&c);
  const double w = v->width(), h = v->height();
  out[0] = c.x - w / 2.0;
  out[1] = c.y - h / 2.0;
  out[2] = c.x + w / 2.0;
  out[3] = c.y + h / 2.0;
}

// The view group of the entity; a damaged one is reported and rebuilt from the current view.
ViewDataGroup view_group_of(ViewportImpl* v, DbObjectFacade* object, int write) {
  ViewDataGroup group;
  const int read = v->readViewDataGroup(&group);
  if (read == kViewDataWhole) return group;
  if (read != kViewDataMissing) say_with(kSpaceMessageGroup, kViewDataRepairedId, handle_text(object).c_str());
  if (read != kViewDataLayersDamaged) {
    if (g_current_viewport) view_fields_of(*g_current_viewport, &group.fields);
    else group.fields = default_view_fields();
  }
  if (write) v->writeViewDataGroup(group);
  return group;
}

// The layer bits of the view from the frozen layers' names.
void apply_frozen_layers(ViewportRecord& view, const std::vector<std::string>& layers) {
  ViewportRecord* const saved = g_current_viewport;
  g_current_viewport = &view;
  free_view_layer_bits();
  for (const std::string& name : layers) {
    const int index = lookup_layer_index(name.c_str());
    if (index >= 0) set_view_layer_bit(index);
  }
  g_current_viewport = saved;
}

// The view takes the entity's settings and frozen layers; its number is the entry's.
void load_view_from_entity(ViewportRecord& view, ObjectId id, int index) {
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 1, &object);
  if (!v) return;
  const ViewDataGroup group = view_group_of(v, object, 1);
  close_viewport(object);
  const double aspect = view.aspect_ratio;
  apply_view_fields(group.fields, &view);
  view.aspect_ratio = aspect;
  view.view_number = static_cast<int16_t>(index);
  apply_frozen_layers(view, group.frozen_layers);
}

// The sheet rectangles of the model viewports on the screen, by view number: the entity's
// rectangle and the part of it that the sheet view shows. While the two differ the view shows
// only the model window behind the visible part; the entity keeps the whole view.
struct SheetClip {
  double rectangle[4];
  double visible[4];
};
std::map<int, SheetClip> g_sheet_clips;

// The view of the whole rectangle, from the view of its visible part (or the reverse): the model
// units per sheet unit stay, and the centre moves with the centre of the part shown.
void rescale_view(ViewportRecord& view, const double from[4], const double to[4]) {
  const double from_h = from[3] - from[1], to_h = to[3] - to[1];
  if (!(from_h > 0.0) || !(to_h > 0.0)) return;
  const double s = view.view_height / from_h;
  view.view_centre[0] += ((to[0] + to[2]) - (from[0] + from[2])) / 2.0 * s;
  view.view_centre[1] += ((to[1] + to[3]) - (from[1] + from[3])) / 2.0 * s;
  view.view_height = to_h * s;
  view.aspect_ratio = (to[2] - to[0]) / to_h;
}

// The view as its entity keeps it: the whole rectangle's view of a clipped viewport.
ViewportRecord whole_view_of(const ViewportRecord& view) {
  ViewportRecord whole = view;
  const auto clip = g_sheet_clips.find(view.view_number);
  if (&view != &g_sheet_viewport && clip != g_sheet_clips.end())
    rescale_view(whole, clip->second.visible, clip->second.rectangle);
  whole.next_viewport = whole.next_work = whole.next_query = nullptr;
  whole.layer_bits = nullptr;
  whole.layer_bits_count = 0;
  return whole;
}

// The view's settings into its entity (its frozen layers stay); for the sheet view the entity
// takes the sheet view's window as its rectangle.
void store_view_in_entity(const ViewportRecord& view, ObjectId id) {
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 1, &object);
  if (!v) return;
  ViewDataGroup group = view_group_of(v, object, 0);
  ViewFields fields;
  view_fields_of(whole_view_of(view), &fields);
  // An entity that holds the view already is left as it is (not modified).
  bool same = true;
  for (int i = 0; i < kViewFieldCount && same; ++i) {
    const ViewFieldValue& a = fields.values[i];
    const ViewFieldValue& b = group.fields.values[i];
    same = a.integer == b.integer && a.reals[0] == b.reals[0] && a.reals[1] == b.reals[1] && a.reals[2] == b.reals[2];
  }
  if (!same) {
    group.fields = fields;
    v->writeViewDataGroup(group);
  }
  if (&view == &g_sheet_viewport)
    v->storeRectangle(Point3d(view.view_centre[0], view.view_centre[1], 0.0), view.view_height * view.aspect_ratio,
                      view.view_height);
  close_viewport(object);
}

// The sheet view's visible window (left, bottom, right, top).
void sheet_window(double out[4]) {
  const ViewportRecord& s = g_sheet_viewport;
  const double half_w = s.view_height * s.aspect_ratio / 2.0, half_h = s.view_height / 2.0;
  out[0] = s.view_centre[0] - half_w;
  out[1] = s.view_centre[1] - half_h;
  out[2] = s.view_centre[0] + half_w;
  out[3] = s.view_centre[1] + half_h;
}

// The screen size of the driver, the view's own while the driver reports none.
void screen_of(const ViewportRecord& view, int* width, int* height) {
  *width = view.screen_width;
  *height = view.screen_height;
  int w = 0, h = 0;
  if (g_display_driver) g_display_driver->screenSize(&w, &h);
  if (w > 0 && h > 0) *width = w, *height = h;
}

// The entry of the current viewport, recorded for undo when it changes (a drawing setting; the
// change alone does not make the drawing modified).
void set_current_viewport_entry(int index) {
  if (g_current_viewport_entry == index) return;
  record_undo(0, &g_current_viewport_entry, sizeof g_current_viewport_entry, 0);
  g_current_viewport_entry = static_cast<int16_t>(index);
}

// The entry index of the view's number, when its entry is live.
int live_entry(int index, CoreViewportEntryRecord* entry) {
  return index > 0 && index < entry_count() && read_entry(index, entry) && !(entry->flags & kEntryErased) ? 1 : 0;
}

}  // namespace

int entry_count() {
  const ObjectId* table = entry_table();
  return table ? table_record_count(table) : 0;
}

ObjectId entity_of_entry(int index) {
  CoreViewportEntryRecord entry;
  if (!live_entry(index, &entry)) return ObjectId();
  return entry.object;
}

// ---- Placing a viewport on the screen ------------------------------------------------------

int map_sheet_viewport(ViewportRecord& view, const double r[4], double visible[4]) {
  const ViewportRecord& s = g_sheet_viewport;
  double window[4];
  sheet_window(window);
  if (!(r[2] > r[0] && r[3] > r[1])) return -1;
  // The part of the rectangle inside the sheet view's visible window; a side within a little
  // slack of the window's edge counts as inside (rounding).
  const double slack = s.view_height * 1e-9;
  bool clipped[4];
  double v[4];
  for (int i = 0; i < 4; ++i) {
    const bool low = i < 2;
    clipped[i] = low ? r[i] < window[i] - slack : r[i] > window[i] + slack;
    v[i] = clipped[i] ? window[i] : r[i];
  }
  if (!(v[2] > v[0] && v[3] > v[1])) return -1;
  const int sheet_w = s.pixel_box[2] - s.pixel_box[0] + 1, sheet_h = s.pixel_box[3] - s.pixel_box[1] + 1;
  const double per_unit = sheet_h / s.view_height;
  const auto px = [&](double x) { return s.pixel_box[0] + (x - window[0]) * per_unit; };
  const auto py = [&](double y) { return s.pixel_box[1] + (y - window[1]) * per_unit; };
  // A side that was not clipped stays one pixel inside the frame, so that the frame is seen; a
  // clipped side reaches the sheet view's edge.
  const int left = static_cast<int>(std::floor(px(v[0]))) + (clipped[0] ? 0 : 1);
  const int bottom = static_cast<int>(std::floor(py(v[1]))) + (clipped[1] ? 0 : 1);
  const int right = static_cast<int>(std::ceil(px(v[2]))) - (clipped[2] ? 1 : 2);
  const int top = static_cast<int>(std::ceil(py(v[3]))) - (clipped[3] ? 1 : 2);
  if (right - left + 1 < kSmallestViewportPixels || top - bottom + 1 < kSmallestViewportPixels) return -1;
  int width = 0, height = 0;
  screen_of(s, &width, &height);
  if (width <= 0 || height <= 0 || sheet_w <= 0) return -1;
  // The screen rectangle that remaps onto exactly that pixel box.
  view.screen_fraction[0] = (left + 0.25) / width;
  view.screen_fraction[1] = (bottom + 0.25) / height;
  view.screen_fraction[2] = (right + 0.75) / width;
  view.screen_fraction[3] = (top + 0.75) / height;
  if (visible) std::copy(v, v + 4, visible);
  return 0;
}

// ---- Viewports on and off the screen -------------------------------------------------------

ViewportRecord* activate_viewport_entity(ObjectId id, int* first) {
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 0, &object);
  if (!v) return nullptr;
  const int index = v->entryIndex();
  double rectangle[4];
  rectangle_of(v, rectangle);
  close_viewport(object);
  CoreViewportEntryRecord entry;
  if (index <= 1 || !live_entry(index, &entry) || !(entry.flags & kEntryOn)) return nullptr;
  if (find_view_by_number(index)) return nullptr;
  ViewportRecord probe;
  double visible[4];
  if (map_sheet_viewport(probe, rectangle, visible) != 0) return nullptr;
  if (first && *first) {
    record_undo_views(0);
    *first = 0;
  }
  int shown = 0;
  ViewportRecord* last = nullptr;
  for (ViewportRecord* w = g_viewport_list; w; w = w->next_viewport, ++shown) last = w;
  if (shown >= g_max_active_viewports && last && last != &g_sheet_viewport) deactivate_viewport(last);
  ViewportRecord* const saved = g_current_viewport;
  g_current_viewport = &g_sheet_viewport;
  ViewportRecord* view = duplicate_current_view();
  g_current_viewport = saved;
  if (!view) return nullptr;
  // Right after the sheet view in the list.
  unlink_view(view);
  view->next_viewport = g_sheet_viewport.next_viewport;
  g_sheet_viewport.next_viewport = view;
  view->view_number = static_cast<int16_t>(index);
  map_sheet_viewport(*view, rectangle, visible);
  g_current_viewport = view;
  remap_new_view_to_screen(*view);
  load_view_from_entity(*view, id, index);
  // A viewport partly outside the sheet view shows the model window behind its visible part.
  SheetClip& clip = g_sheet_clips[index];
  std::copy(rectangle, rectangle + 4, clip.rectangle);
  std::copy(visible, visible + 4, clip.visible);
  const double aspect = view->aspect_ratio;
  rescale_view(*view, rectangle, visible);
  view->aspect_ratio = aspect;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
  g_current_viewport = saved;
  // The pre-selection and the key points show in the new view too.
  apply_selection_option('V', view, nullptr);
  return view;
}

void deactivate_viewport(ViewportRecord* view) {
  if (!view || view == &g_sheet_viewport) return;
  store_view_in_entity(*view, entity_of_entry(view->view_number));
  g_sheet_clips.erase(view->view_number);
  apply_selection_option('X', view, nullptr);
  ViewportRecord* const saved = g_current_viewport;
  g_current_viewport = view;
  remove_current_view();
  // The sheet shows again where the viewport was.
  g_current_viewport = &g_sheet_viewport;
  rebuild_current_view();
  g_current_viewport = saved == view ? g_viewport_list : saved;
  mark_all_views(0);
}

// ---- Entries and the sheet's own entity ------------------------------------------------------

namespace {

// A new viewport entity of sheet space on the rectangle with the entry index; its id.
ObjectId append_viewport_entity(const double r[4], int index) {
  begin_entity(kCoreViewport);
  EntityRecord& e = g_current_entity;
  e.layer = 0;
  e.sheet_space = 1;
  // The entry exists already: the new object takes its id from the index.
  e.viewport_id = static_cast<int16_t>(index);
  e.centre = Point3{(r[0] + r[2]) / 2.0, (r[1] + r[3]) / 2.0, 0.0};
  e.column_spacing = r[2] - r[0];
  e.row_spacing = r[3] - r[1];
  if (append_current_entity() != 0) return ObjectId();
  const ObjectId id = current_entity_id();
  close_current_entity();
  return id;
}

}  // namespace

void set_sheet_view_defaults(ViewportRecord& s) {
  s.view_number = 1;
  s.view_mode = 0;
  s.lens_length = 50.0;
  s.twist_angle = s.front_clip = s.back_clip = 0.0;
  s.view_direction = Vector3{0.0, 0.0, 1.0};
  s.target = Point3{0.0, 0.0, 0.0};
  const double lw = g_sheet_space.limits_max[0] - g_sheet_space.limits_min[0];
  const double lh = g_sheet_space.limits_max[1] - g_sheet_space.limits_min[1];
  s.view_height = std::max(s.aspect_ratio > 0.0 ? lw / s.aspect_ratio : lh, lh);
  if (!(s.view_height > 0.0)) s.view_height = 1.0;
  s.view_centre[0] = g_sheet_space.limits_min[0] + s.aspect_ratio * s.view_height / 2.0;
  s.view_centre[1] = g_sheet_space.limits_min[1] + s.view_height / 2.0;
}

namespace {

// Entries 0 and 1, the sheet view fitted to the sheet limits and the sheet's own entity.
int init_sheet_view_and_entity() {
  ViewportRecord& s = g_sheet_viewport;
  g_current_viewport = &s;
  s.view_number = 1;
  s.previous_view_count = s.previous_view_index = 0;
  int width = 0, height = 0;
  screen_of(s, &width, &height);
  if (width > 0 && height > 0) init_full_screen_view(s, width, height);
  set_sheet_view_defaults(s);
  s.grid_on = 0;
  s.axis_indicator_mode = 1;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
  const ObjectId* table = entry_table();
  if (!table) return 1;
  CoreViewportEntryRecord entry;
  // The placeholder entry 0 and the sheet's entry 1 (made, or made live again).
  if (table_record_count(table) == 0) {
    entry = CoreViewportEntryRecord{};
    write_entry(0, entry);
  }
  entry = CoreViewportEntryRecord{};
  entry.flags = kEntryOn;
  write_entry(table_record_count(table) >= 2 ? 1 : table_record_count(table), entry);
  const double r[4] = {g_sheet_space.limits_min[0], g_sheet_space.limits_min[1], g_sheet_space.limits_max[0],
                       g_sheet_space.limits_max[1]};
  const ObjectId id = append_viewport_entity(r, 1);
  if (read_entry(1, &entry)) {
    entry.object = id;
    write_entry(1, entry);
  }
  store_view_in_entity(s, id);
  set_current_viewport_entry(1);
  return 1;
}

}  // namespace

int rebuild_sheet_views() {
  TR_ASSERT(g_tiled_mode == 0);
  discard_extra_views();
  CoreViewportEntryRecord sheet_entry;
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = nullptr;
  if (read_entry(1, &sheet_entry) && !(sheet_entry.flags & kEntryErased))
    v = open_viewport(sheet_entry.object, 0, &object);
  if (!v) {
    say(kSpaceMessageGroup, 2);
    init_sheet_view_and_entity();
    apply_space_coordinate_system();
    mark_all_views(0);
    return 1;
  }
  const double aspect = v->height() > 0.0 ? v->width() / v->height() : 1.0;
  close_viewport(object);
  ViewportRecord& s = g_sheet_viewport;
  g_current_viewport = &s;
  s.previous_view_count = s.previous_view_index = 0;
  load_view_from_entity(s, sheet_entry.object, 1);
  // The sheet view on the whole screen; its window keeps its lower-left corner.
  s.aspect_ratio = aspect;
  const double left = s.view_centre[0] - s.view_height * aspect / 2.0, lower = s.view_centre[1] - s.view_height / 2.0;
  int width = 0, height = 0;
  screen_of(s, &width, &height);
  if (width > 0 && height > 0) init_full_screen_view(s, width, height);
  s.view_centre[0] = left + s.view_height * s.aspect_ratio / 2.0;
  s.view_centre[1] = lower + s.view_height / 2.0;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
  // The viewports that are on, most recently used first, then the others that are on.
  const int count = entry_count();
  std::vector<int> order;
  for (int c = g_current_viewport_entry, guard = 0; c > 1 && c < count && guard < count; ++guard) {
    CoreViewportEntryRecord entry;
    if (!live_entry(c, &entry) || !(entry.flags & kEntryOn)) break;
    if (std::find(order.begin(), order.end(), c) != order.end()) break;  // a loop in the chain is cut
    order.push_back(c);
    c = entry.entryIndex;
  }
  for (int c = 2; c < count; ++c)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  // Each new viewport goes right after the sheet view: the least recent are brought on first.
  std::vector<int> shown;
  for (int c : order) {
    if (static_cast<int>(shown.size()) + 1 >= g_max_active_viewports) break;
    CoreViewportEntryRecord entry;
    if (!live_entry(c, &entry) || !(entry.flags & kEntryOn)) continue;
    shown.push_back(c);
  }
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) activate_viewport_entity(entity_of_entry(*it), nullptr);
  // A model viewport was current: it heads the list again.
  if (g_current_viewport_entry > 1)
    if (ViewportRecord* current = find_view_by_number(g_current_viewport_entry)) make_view_current(current);
  g_current_viewport = g_viewport_list;
  mark_all_views(0);
  apply_space_coordinate_system();
  return 1;
}

void write_views_to_entities() {
  if (g_tiled_mode || !g_viewport_list) return;
  set_current_viewport_entry(g_viewport_list->view_number);
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    CoreViewportEntryRecord entry;
    if (!live_entry(v->view_number, &entry)) continue;
    store_view_in_entity(*v, entry.object);
    const int next = v->next_viewport ? v->next_viewport->view_number : 0;
    entry.entryIndex = static_cast<int16_t>(next != g_current_viewport_entry ? next : 0);
    write_entry(v->view_number, entry);
  }
}

void store_views_in_entities() {
  if (g_tiled_mode) return;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    CoreViewportEntryRecord entry;
    if (live_entry(v->view_number, &entry)) store_view_in_entity(*v, entry.object);
  }
}

int build_views_for_mode() {
  if (!g_tiled_mode) return rebuild_sheet_views();
  if (!restore_active_view_layout()) {
    ViewportRecord& s = g_sheet_viewport;
    s.view_number = 1;
    int width = 0, height = 0;
    screen_of(s, &width, &height);
    if (width > 0 && height > 0) init_full_screen_view(s, width, height);
    g_current_viewport = &s;
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
  }
  apply_space_coordinate_system();
  mark_all_views(0);
  return 1;
}

int enter_sheet_mode() {
  if (!g_tiled_mode) return 0;
  record_undo_views(0);
  keep_active_view_layout();
  if (display_services().flush_pending_output) display_services().flush_pending_output();
  record_undo(0, &g_tiled_mode, sizeof g_tiled_mode, 1);
  g_tiled_mode = 0;
  apply_space_coordinate_system();
  const int built = build_views_for_mode();
  redraw_all_viewports();
  rebuild_all_views();
  return built;
}

int enter_tiled_mode() {
  if (g_tiled_mode) return 0;
  write_views_to_entities();
  record_undo_views(0);
  // The tiled view continues the model view used last.
  ViewportRecord* model = g_sheet_viewport.next_viewport;
  if (sheet_space_active() && model) {
    CoreViewportConfigRecord record;
    save_view_settings(*model, &record);
    restore_view_settings(g_sheet_viewport, record);
  }
  if (display_services().flush_pending_output) display_services().flush_pending_output();
  discard_extra_views();
  free_view_layer_bits();
  record_undo(0, &g_tiled_mode, sizeof g_tiled_mode, 1);
  g_tiled_mode = 1;
  build_views_for_mode();
  redraw_all_viewports();
  rebuild_all_views();
  return 1;
}

// ---- Creating viewport entities --------------------------------------------------------------

ObjectId create_viewport_entity(const Point3& c1, const Point3& c2, const CoreViewportConfigRecord* config) {
  const double r[4] = {std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::max(c1.x, c2.x), std::max(c1.y, c2.y)};
  const int index = entry_count();
  if (index < 2) return ObjectId();
  // The source view: the model viewport used last, or the sheet view.
  ViewportRecord* source = g_sheet_viewport.next_viewport ? g_sheet_viewport.next_viewport : &g_sheet_viewport;
  ViewportRecord view = *source;
  const double ew = r[2] - r[0], eh = r[3] - r[1];
  if (config) {
    // The configuration's view settings (the source keeps its plot flag), at least as wide as
    // the configuration's view.
    restore_view_settings(view, *config);
    if (ew > 0.0) view.view_height = std::max(config->height, config->height * config->aspect * eh / ew);
  } else {
    if (ew > 0.0) view.view_height = std::max(view.view_height, view.aspect_ratio * view.view_height * eh / ew);
    view.grid_on = 0;
  }
  CoreViewportEntryRecord entry;
  entry.flags = kEntryOn;
  write_entry(index, entry);
  const ObjectId id = append_viewport_entity(r, index);
  if (id.isNull()) return id;
  if (read_entry(index, &entry)) {
    entry.object = id;
    write_entry(index, entry);
  }
  DbObjectFacade* object = nullptr;
  if (ViewportImpl* v = open_viewport(id, 1, &object)) {
    ViewDataGroup group;
    view_fields_of(view, &group.fields);
    // The layers frozen in new viewports start frozen here.
    const ObjectId* layers = current_table_id(kTableKindLayer);
    const int layer_count = layers ? table_record_count(layers) : 0;
    for (int i = 0; i < layer_count; ++i)
      if (get_layer_record(i) && !(g_layer_record.flags & kCoreRecordErased) && (g_layer_record.flags & kLayerFrozenInNew))
        group.frozen_layers.emplace_back(g_layer_record.name);
    v->writeViewDataGroup(group);
  }
  close_viewport(object);
  return id;
}

namespace {

// ---- SHEETVIEWPORTS -------------------------------------------------------------------------

enum : int {
  kSwitchToSheetId = 1,
  kKeywordsId = 2,
  kPromptId = 3,
  kOtherCornerId = 4,
  kBackToModelId = 5,
  kAllOffQuestionId = 6,
  kPlotKeywordsId = 7,
  kPlotPromptId = 8,
  kTwoKeywordsId = 9,
  kTwoPromptId = 10,
  kThreeKeywordsId = 11,
  kThreePromptId = 12,
  kBoxKeywordsId = 15,
  kBoxPromptId = 16,
  kBoxCornerId = 17,
  kSelectPromptId = 18,
  kConfigPromptId = 13,
  kNoSuchConfigId = 14,
};
enum : int { kOn = 1, kOff, kPlot, kFit, kTwo, kThree, kFour, kRestore };
// The kind word of a configuration name (the tiled viewports' message).
constexpr int kConfigKindWordId = 11;

// Two corners on the sheet: 1, or 0 when the answer was another.
int ask_corners(int first_prompt, const char* keywords, Point3* c1, Point3* c2, int* keyword) {
  show_prompt(text(kSheetViewportsGroup, first_prompt));
  InputRequest r{};
  r.flags = kInput3dPoint | kInputKeywords;
  r.keywords = keywords;
  // A lone number is a keyword here, not a distance along the cursor.
  set_extended_input_flags(&r, kInputExtNoDirectDistance);
  *keyword = get_point(&r, c1);
  if (*keyword != kInputValue) return 0;
  show_prompt(text(kSheetViewportsGroup, first_prompt == kPromptId ? kOtherCornerId : kBoxCornerId));
  InputRequest second{};
  second.flags = kInput3dPoint | kInputCursorKindValid;
  second.cursor_kind = 1;
  if (get_point(&second, c2) != kInputValue) return 0;
  normal_to_world_point(*c1, *c1);
  normal_to_world_point(*c2, *c2);
  c1->z = c2->z = 0.0;
  return 1;
}

// A viewport entity drawn in the sheet view and brought onto the screen.
void make_and_show(const Point3& c1, const Point3& c2, int* first) {
  const ObjectId id = create_viewport_entity(c1, c2);
  if (id.isNull()) return;
  activate_viewport_entity(id, first);
  redraw_all_viewports();
  rebuild_all_views();
}

// The box of a set of viewports: two corners, or the sheet view's visible window (Fit). 1, or 0
// when the answer was another.
int ask_viewports_box(Point3* c1, Point3* c2) {
  int keyword = 0;
  if (ask_corners(kBoxPromptId, text(kSheetViewportsGroup, kBoxKeywordsId), c1, c2, &keyword)) return 1;
  if (keyword != 1) return 0;
  double w[4];
  sheet_window(w);
  *c1 = Point3{w[0], w[1], 0.0};
  *c2 = Point3{w[2], w[3], 0.0};
  return 1;
}

// The live records of the configuration table named so, in table order.
std::vector<CoreViewportConfigRecord> config_records_named(const std::string& name) {
  std::vector<CoreViewportConfigRecord> out;
  const ObjectId* table = current_table_id(kTableKindViewportConfig);
  if (!table || table->isNull()) return out;
  CoreRecordHead head;
  for (int i = 0; get_table_record_name(table, i, &head) != 0; ++i) {
    if ((head.flags & kCoreRecordErased) || compare_nocase(head.name, name.c_str()) != 0) continue;
    CoreViewportConfigRecord record;
    // A record whose values are no view's is passed over.
    if (get_table_record(table, i, &record) && view_settings_valid(record, 0)) out.push_back(record);
  }
  return out;
}

// The name of the configuration chosen last (empty until one is: the active arrangement's).
std::string g_last_config_name;

// Viewports laid out on a box of the sheet as the views of a saved tiled configuration lie on
// the screen, each with its view's settings.
void viewports_from_config() {
  const std::string fallback = g_last_config_name.empty() ? kActiveViewportConfigName : g_last_config_name;
  show_prompt(format_message_text(kSheetViewportsGroup, kConfigPromptId, {fallback.c_str()}).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputArbitraryText;
  CoreViewportConfigRecord found;
  int index = -1;
  const int got = get_table_name(&r, text(kTiledViewportsGroup, kConfigKindWordId),
                                 current_table_id(kTableKindViewportConfig), &found, 0, &index, 0);
  if (got != kInputValue && got != kInputText && got != kInputEmpty) return;
  std::string name = got == kInputEmpty ? fallback : std::string(g_input_buffer);
  g_input_pending = 0;
  upcase_text(name.data());
  const std::vector<CoreViewportConfigRecord> records = config_records_named(name);
  if (records.empty()) {
    say_with(kSheetViewportsGroup, kNoSuchConfigId, name.c_str());
    return;
  }
  g_last_config_name = name;
  Point3 c1{}, c2{};
  if (!ask_viewports_box(&c1, &c2)) return;
  const double low[2] = {std::min(c1.x, c2.x), std::min(c1.y, c2.y)};
  const double size[2] = {std::fabs(c2.x - c1.x), std::fabs(c2.y - c1.y)};
  int first = 1;
  for (const CoreViewportConfigRecord& record : records) {
    const Point3 p1{low[0] + size[0] * record.corners[0], low[1] + size[1] * record.corners[1], 0.0};
    const Point3 p2{low[0] + size[0] * record.corners[2], low[1] + size[1] * record.corners[3], 0.0};
    const ObjectId id = create_viewport_entity(p1, p2, &record);
    if (!id.isNull()) activate_viewport_entity(id, &first);
  }
  redraw_all_viewports();
  rebuild_all_views();
}

void viewports_by_panes(const char* arrangement) {
  Point3 c1{}, c2{};
  if (!ask_viewports_box(&c1, &c2)) return;
  int first = 1;
  for (const char* code = arrangement; *code; ++code) {
    double pane[4] = {std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::max(c1.x, c2.x), std::max(c1.y, c2.y)};
    apply_pane_code(pane, *code);
    const ObjectId id = create_viewport_entity(Point3{pane[0], pane[1], 0.0}, Point3{pane[2], pane[3], 0.0});
    if (!id.isNull()) activate_viewport_entity(id, &first);
  }
  redraw_all_viewports();
  rebuild_all_views();
}

// The selected viewport entities of sheet space (the sheet's own excepted): their ids.
std::vector<ObjectId> selected_viewports() {
  std::vector<ObjectId> out;
  if (select_objects_flags(0, nullptr, 0) <= 0) return out;
  TempListEntry entry;
  if (rewind_temp_list(&g_previous_selection) < 0) return out;
  while (next_temp_list_entry(&g_previous_selection, &entry) == 0) {
    if (entry.id.isNull()) continue;
    DbObjectFacade* object = nullptr;
    ViewportImpl* v = open_viewport(entry.id, 0, &object);
    const int index = v ? v->entryIndex() : 0;
    close_viewport(object);
    // Objects that are no viewport entity with an entry of its own are passed over.
    if (index > 1 && index < entry_count()) out.push_back(entry.id);
  }
  return out;
}

int entry_index_of(ObjectId id) {
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 0, &object);
  const int index = v ? v->entryIndex() : 0;
  close_viewport(object);
  return index;
}

void turn_viewports(int on) {
  const std::vector<ObjectId> chosen = selected_viewports();
  if (chosen.empty()) return;
  if (!on) {
    int shown = 0, chosen_shown = 0;
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      if (v != &g_sheet_viewport) ++shown;
    for (ObjectId id : chosen)
      if (find_view_by_number(entry_index_of(id))) ++chosen_shown;
    if (chosen_shown) record_undo_views(0);
    if (shown > 0 && chosen_shown >= shown && g_expert_level < 5 && !ask_yes_no(text(kSheetViewportsGroup, kAllOffQuestionId), -1))
      return;
  }
  int first = 1;
  for (ObjectId id : chosen) {
    const int index = entry_index_of(id);
    CoreViewportEntryRecord entry;
    if (!live_entry(index, &entry)) continue;
    const uint8_t flags = static_cast<uint8_t>(on ? entry.flags | kEntryOn : entry.flags & ~kEntryOn);
    if (flags != entry.flags) {
      entry.flags = flags;
      write_entry(index, entry);
    }
    if (on) activate_viewport_entity(id, &first);
    else deactivate_viewport(find_view_by_number(index));
  }
  redraw_all_viewports();
  rebuild_all_views();
}

void set_plot_flag() {
  show_prompt(text(kSheetViewportsGroup, kPlotPromptId));
  InputRequest r{};
  r.flags = kInputKeywords;
  r.keywords = text(kSheetViewportsGroup, kPlotKeywordsId);
  const int keyword = get_keyword(&r);
  if (keyword != 1 && keyword != 2) return;
  const int16_t value = keyword == 1 ? 0 : 1;
  for (ObjectId id : selected_viewports()) {
    if (ViewportRecord* view = find_view_by_number(entry_index_of(id))) {
      record_undo(0, &view->plot_flag, sizeof view->plot_flag, 1);
      view->plot_flag = value;
      continue;
    }
    DbObjectFacade* object = nullptr;
    if (ViewportImpl* v = open_viewport(id, 1, &object)) {
      ViewDataGroup group = view_group_of(v, object, 0);
      group.fields.values[kViewFieldPlotFlag].integer = value;
      v->writeViewDataGroup(group);
    }
    close_viewport(object);
  }
}

void fit_viewport() {
  double w[4];
  sheet_window(w);
  record_undo_views(0);
  int first = 0;
  make_and_show(Point3{w[0], w[1], 0.0}, Point3{w[2], w[3], 0.0}, &first);
}

int choose_arrangement(int keyword, const char** arrangement) {
  if (keyword == kFour) {
    *arrangement = kFourArrangement;
    return 1;
  }
  const bool two = keyword == kTwo;
  show_prompt(text(kSheetViewportsGroup, two ? kTwoPromptId : kThreePromptId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kSheetViewportsGroup, two ? kTwoKeywordsId : kThreeKeywordsId);
  int choice = get_keyword(&r);
  if (choice == kInputEmpty) choice = two ? 2 : 6;
  if (choice < 1 || choice > (two ? 2 : 6)) return 0;
  *arrangement = two ? kTwoArrangements[choice - 1] : kThreeArrangements[choice - 1];
  return 1;
}

}  // namespace

int sheet_viewports_command(int, const char*) {
  if (g_tiled_mode) {
    say(kLoopMessageGroup, kTiledModeRefusalId);
    return kCommandDone;
  }
  int switched = 0;
  if (!sheet_space_active()) {
    say(kSheetViewportsGroup, kSwitchToSheetId);
    record_undo_views(0);
    switched = switch_into_sheet_space();
  }
  Point3 c1{}, c2{};
  int keyword = 0;
  if (ask_corners(kPromptId, text(kSheetViewportsGroup, kKeywordsId), &c1, &c2, &keyword)) {
    int first = 1;
    make_and_show(c1, c2, &first);
  } else {
    switch (keyword) {
      case kOn: turn_viewports(1); break;
      case kOff: turn_viewports(0); break;
      case kPlot: set_plot_flag(); break;
      case kFit: fit_viewport(); break;
      case kTwo:
      case kThree:
      case kFour: {
        const char* arrangement = nullptr;
        if (choose_arrangement(keyword, &arrangement)) viewports_by_panes(arrangement);
        break;
      }
      case kRestore: viewports_from_config(); break;
      default: break;
    }
  }
  if (switched) {
    say(kSheetViewportsGroup, kBackToModelId);
    switch_into_model_space();
  }
  mark_all_views(0);
  return kCommandDone;
}

int sheet_space_command(int, const char*) {
  if (g_tiled_mode) {
    say(kSpaceMessageGroup, 4);
    return kCommandDone;
  }
  record_undo_views(0);
  switch_into_sheet_space();
  return kCommandDone;
}

int model_space_command(int, const char*) {
  if (!g_tiled_mode) record_undo_views(0);
  switch_into_model_space();
  return kCommandDone;
}

// ---- VIEWPORTLAYERS --------------------------------------------------------------------------

namespace {

enum : int {
  kLayersPromptId = 1,
  kLayersKeywordsId = 2,
  kModeNameFreezeId = 4,
  kLayerPatternId = 7,
  kWhichKeywordsId = 8,
  kWhichPromptId = 9,
  kSelectSwitchId = 10,
  kNothingSelectedId = 11,
  kSelectBackId = 12,
  kFrozenEverywhereId = 14,
  kListSwitchId = 15,
  kListPickId = 16,
  kListHeadId = 17,
  kListBackId = 18,
  kDefaultPatternId = 19,
  kDefaultKeywordsId = 20,
  kDefaultPromptId = 21,
  kNewLayersPromptId = 22,
  kNewLayerExistsId = 23,
  kNewLayerInvalidId = 24,
  kNoLayerMatchesId = 25,
};
enum : int { kListLayers = 1, kFreeze, kThaw, kReset, kNewFrozen, kDefault };
enum : int { kModeFreeze = 0, kModeThaw = 1, kModeReset = 2 };

// The layers whose names match the answer (the prompt shown first): their indices in name order.
std::vector<int> collect_layers(const std::string& prompt) {
  std::vector<int> out;
  show_prompt(prompt.c_str());
  if (read_answer_line(0) < 0 || input_cancelled() || g_input_buffer[0] == '\0') return out;
  const std::string pattern = g_input_buffer;
  const ObjectId* layers = current_table_id(kTableKindLayer);
  if (!layers) return out;
  CoreLayerRecord record;
  for (int index = next_table_record_by_name(layers, &record, 0, 0, 1); index >= 0;
       index = next_table_record_by_name(layers, &record, 0, 0, 0))
    if (match_wildcard_list(record.name, pattern.c_str()) && std::find(out.begin(), out.end(), index) == out.end())
      out.push_back(index);
  if (out.empty()) say(kViewportLayersGroup, kNoLayerMatchesId);
  return out;
}

// The viewport entities the option works on: all, selected or the current one.
std::vector<ObjectId> chosen_viewports() {
  std::vector<ObjectId> out;
  show_prompt(text(kViewportLayersGroup, kWhichPromptId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kViewportLayersGroup, kWhichKeywordsId);
  int keyword = get_keyword(&r);
  if (keyword == kInputEmpty) keyword = 3;
  if (keyword == 1) {
    for (int c = 1; c < entry_count(); ++c) {
      const ObjectId id = entity_of_entry(c);
      if (!id.isNull()) out.push_back(id);
    }
  } else if (keyword == 2) {
    int switched = 0;
    if (!sheet_space_active()) {
      say(kViewportLayersGroup, kSelectSwitchId);
      switched = switch_into_sheet_space();
    }
    out = selected_viewports();
    if (switched) {
      say(kViewportLayersGroup, out.empty() ? kNothingSelectedId : kSelectBackId);
      switch_into_model_space();
    }
  } else if (keyword == 3) {
    const ObjectId id = g_current_viewport ? entity_of_entry(g_current_viewport->view_number) : ObjectId();
    if (!id.isNull()) out.push_back(id);
  }
  return out;
}

// The collected layers frozen, thawed or reset in the viewport entity: 1 when its list changed.
int apply_layers(int mode, ObjectId id, const std::vector<int>& layers, int* first) {
  const int index = entry_index_of(id);
  ViewportRecord* shown = find_view_by_number(index);
  if (shown) store_view_in_entity(*shown, id);
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 1, &object);
  if (!v) return 0;
  ViewDataGroup group = view_group_of(v, object, 0);
  int changed = 0;
  for (int layer : layers) {
    if (!get_layer_record(layer)) continue;
    const char* name = g_layer_record.name;
    int freeze = mode == kModeFreeze;
    if (mode == kModeReset) freeze = (g_layer_record.flags & kLayerFrozenInNew) ? 1 : 0;
    if (mode == kModeThaw && (g_layer_record.flags & 0x01) && *first && g_expert_level < 2) {
      say_with(kViewportLayersGroup, kFrozenEverywhereId, name);
      *first = 0;
    }
    changed |= freeze ? freeze_layer_in_group(&group, name) : thaw_layer_in_group(&group, name);
  }
  if (changed) v->writeViewDataGroup(group);
  close_viewport(object);
  if (changed && shown) apply_frozen_layers(*shown, group.frozen_layers);
  return changed;
}

void change_viewport_layers(int mode) {
  const std::string mode_name = text(kViewportLayersGroup, kModeNameFreezeId + mode);
  const std::vector<int> layers =
      collect_layers(format_message_text(kViewportLayersGroup, kLayerPatternId, {mode_name.c_str()}));
  if (layers.empty()) return;
  int first = 1, changed = 0;
  for (ObjectId id : chosen_viewports()) changed |= apply_layers(mode, id, layers, &first);
  if (changed) {
    redraw_all_viewports();
    rebuild_all_views();
  }
}

void list_viewport_layers() {
  int switched = 0;
  if (!sheet_space_active()) {
    say(kViewportLayersGroup, kListSwitchId);
    switched = switch_into_sheet_space();
  }
  show_prompt(text(kViewportLayersGroup, kListPickId));
  const std::vector<ObjectId> picked = selected_viewports();
  if (!picked.empty()) {
    DbObjectFacade* object = nullptr;
    const int index = entry_index_of(picked.front());
    if (ViewportRecord* shown = find_view_by_number(index)) store_view_in_entity(*shown, picked.front());
    if (ViewportImpl* v = open_viewport(picked.front(), 0, &object)) {
      const ViewDataGroup group = view_group_of(v, object, 0);
      say_with(kViewportLayersGroup, kListHeadId, std::to_string(index).c_str());
      if (group.frozen_layers.empty()) say(kSpaceMessageGroup, 1);
      for (const std::string& name : group.frozen_layers) print_message("  %s\n", name.c_str());
    }
    close_viewport(object);
  }
  if (switched) {
    say(kViewportLayersGroup, kListBackId);
    switch_into_model_space();
  }
}

void set_new_viewport_default() {
  const std::vector<int> layers = collect_layers(text(kViewportLayersGroup, kDefaultPatternId));
  if (layers.empty()) return;
  show_prompt(text(kViewportLayersGroup, kDefaultPromptId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kViewportLayersGroup, kDefaultKeywordsId);
  int keyword = get_keyword(&r);
  if (keyword == kInputEmpty) keyword = 2;
  if (keyword != 1 && keyword != 2) return;
  for (int layer : layers) {
    if (!get_layer_record(layer)) continue;
    if (keyword == 1) g_layer_record.flags |= kLayerFrozenInNew;
    else g_layer_record.flags = static_cast<uint8_t>(g_layer_record.flags & ~kLayerFrozenInNew);
    report_if_failed("put_layer_record", put_layer_record(layer));
  }
  refresh_layer_maps();
}

// New layers, frozen in new viewports and in every viewport of the sheet that exists (the
// sheet's own excepted).
void create_layers_frozen_in_viewports() {
  show_prompt(text(kViewportLayersGroup, kNewLayersPromptId));
  if (read_answer_line(kAnswerWord) < 0 || input_cancelled() || g_input_buffer[0] == '\0') return;
  std::string names = g_input_buffer;
  g_input_pending = 0;
  upcase_text(names.data());
  std::vector<std::string> made;
  for (size_t start = 0; start <= names.size();) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    const std::string name = names.substr(start, comma - start);
    start = comma + 1;
    if (name.empty()) continue;
    CoreLayerRecord found;
    const ObjectId* layers = current_table_id(kTableKindLayer);
    if (layers && find_table_record(layers, name.c_str(), &found) >= 0) {
      say_with(kViewportLayersGroup, kNewLayerExistsId, name.c_str());
      continue;
    }
    const int index = layer_index_by_name(name.c_str(), 1);
    if (index < 0) {
      say_with(kViewportLayersGroup, kNewLayerInvalidId, name.c_str());
      continue;
    }
    if (get_layer_record(index)) {
      g_layer_record.flags |= kLayerFrozenInNew;
      report_if_failed("put_layer_record", put_layer_record(index));
    }
    made.push_back(name);
  }
  if (made.empty()) return;
  refresh_layer_maps();
  int changed = 0;
  for (int c = 2; c < entry_count(); ++c) {
    const ObjectId id = entity_of_entry(c);
    if (id.isNull()) continue;
    ViewportRecord* shown = find_view_by_number(c);
    if (shown) store_view_in_entity(*shown, id);
    DbObjectFacade* object = nullptr;
    ViewportImpl* v = open_viewport(id, 1, &object);
    if (!v) continue;
    ViewDataGroup group = view_group_of(v, object, 0);
    int frozen = 0;
    for (const std::string& name : made) frozen |= freeze_layer_in_group(&group, name.c_str());
    if (frozen) v->writeViewDataGroup(group);
    close_viewport(object);
    if (frozen && shown) apply_frozen_layers(*shown, group.frozen_layers);
    changed |= frozen;
  }
  if (changed) {
    redraw_all_viewports();
    rebuild_all_views();
  }
}

}  // namespace

int viewport_layers_command(int, const char*) {
  if (g_tiled_mode) {
    say(kLoopMessageGroup, kTiledModeRefusalId);
    return kCommandDone;
  }
  const int16_t saved_lock = g_view_switch_lock;
  g_view_switch_lock = 1;
  for (;;) {
    show_prompt(text(kViewportLayersGroup, kLayersPromptId));
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = text(kViewportLayersGroup, kLayersKeywordsId);
    const int keyword = get_keyword(&r);
    if (keyword == kInputCancelled || keyword == kInputEmpty || keyword < 1) break;
    switch (keyword) {
      case kListLayers: list_viewport_layers(); break;
      case kFreeze: change_viewport_layers(kModeFreeze); break;
      case kThaw: change_viewport_layers(kModeThaw); break;
      case kReset: change_viewport_layers(kModeReset); break;
      case kNewFrozen: create_layers_frozen_in_viewports(); break;
      case kDefault: set_new_viewport_default(); break;
      default: break;
    }
    g_input_pending = 0;
  }
  g_view_switch_lock = saved_lock;
  mark_all_views(0);
  return kCommandDone;
}

// ---- Viewport entities edited ------------------------------------------------------------------

namespace {

// The model viewport leaves the screen without being written into its entity (which holds its
// view already); the sheet shows again where it was.
void take_off_screen(ViewportRecord* view, int rebuild) {
  if (!view || view == &g_sheet_viewport) return;
  g_sheet_clips.erase(view->view_number);
  apply_selection_option('X', view, nullptr);
  ViewportRecord* const saved = g_current_viewport;
  g_current_viewport = view;
  remove_current_view();
  g_current_viewport = saved == view || !saved ? g_viewport_list : saved;
  if (rebuild) {
    ViewportRecord* const back = g_current_viewport;
    g_current_viewport = &g_sheet_viewport;
    rebuild_current_view();
    g_current_viewport = back;
  }
  mark_all_views(0);
}

}  // namespace

void viewport_entity_changed(ObjectId id, const Point3& old_centre, double old_height) {
  if (g_tiled_mode) return;
  const int index = entry_index_of(id);
  if (index <= 1) return;
  // The view shown goes into the entity first (a zoom made in the viewport stays).
  if (ViewportRecord* shown = find_view_by_number(index)) {
    store_view_in_entity(*shown, id);
    take_off_screen(shown, 0);
  }
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 1, &object);
  if (!v) return;
  Point3d centre;
  v->center(&centre);
  const double height = v->height();
  ViewDataGroup group = view_group_of(v, object, 0);
  ViewFieldValue* f = group.fields.values;
  // The model units per sheet unit stay: the view is as much larger as the rectangle is, and its
  // centre moves with the rectangle's (a perspective view keeps its centre).
  const double k = old_height > 0.0 ? f[kViewFieldHeight].reals[0] / old_height : 1.0;
  f[kViewFieldHeight].reals[0] = k * height;
  if (!(f[kViewFieldMode].integer & 1)) {
    f[kViewFieldCentreX].reals[0] += (centre.x - old_centre.x) * k;
    f[kViewFieldCentreY].reals[0] += (centre.y - old_centre.y) * k;
  }
  v->writeViewDataGroup(group);
  close_viewport(object);
  int first = 0;
  activate_viewport_entity(id, &first);
  redraw_all_viewports();
  rebuild_all_views();
}

int new_viewport_entry(int source) {
  if (g_tiled_mode) return 0;
  CoreViewportEntryRecord entry;
  if (!live_entry(source, &entry)) return 0;
  const int index = entry_count();
  if (index < 2 || index > INT16_MAX) return 0;
  CoreViewportEntryRecord copy;
  copy.flags = static_cast<uint8_t>(entry.flags & kEntryOn);
  write_entry(index, copy);
  return index;
}

ObjectId duplicate_viewport_entry(ObjectId id, int index) {
  CoreViewportEntryRecord entry;
  if (!live_entry(index, &entry)) return ObjectId();
  entry.object = id;
  write_entry(index, entry);
  if (entry.flags & kEntryOn) {
    int first = 0;
    activate_viewport_entity(id, &first);
    redraw_all_viewports();
    rebuild_all_views();
  }
  return id;
}

namespace {

// The tagged form's status of an entry: its live record's place in the list, 0 when the entry
// is off, -1 when it is on but not shown.
int16_t status_of_entry(int index) {
  if (index <= 0) return 0;
  int16_t place = 1;
  if (!g_tiled_mode)
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport, ++place)
      if (v->view_number == index) return place;
  CoreViewportEntryRecord entry;
  if (!live_entry(index, &entry) || !(entry.flags & kEntryOn)) return 0;
  return -1;
}

int live_fields_of(int index, ViewFields* out) {
  ViewportRecord* view = g_tiled_mode ? nullptr : find_view_by_number(index);
  if (!view) return 0;
  view_fields_of(whole_view_of(*view), out);
  return 1;
}

// After the sheet view was zoomed or panned every model viewport is placed again through it: each
// keeps its view (written into its entity) and comes back onto the screen where its rectangle
// now lies, clipped to the sheet view or left off the screen when it is no longer seen; the order
// of recent use stays.
void refresh_sheet_viewports() {
  if (g_tiled_mode) return;
  std::vector<int> numbers;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
    if (v != &g_sheet_viewport) numbers.push_back(v->view_number);
  if (numbers.empty()) return;
  const int current = g_current_viewport ? g_current_viewport->view_number : 1;
  for (int number : numbers) {
    ViewportRecord* view = find_view_by_number(number);
    if (!view) continue;
    store_view_in_entity(*view, entity_of_entry(number));
    take_off_screen(view, 0);
  }
  // Each comes right after the sheet view: the least recent first.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) activate_viewport_entity(entity_of_entry(*it), nullptr);
  if (current > 1)
    if (ViewportRecord* view = find_view_by_number(current)) make_view_current(view);
  if (!g_current_viewport) g_current_viewport = g_viewport_list;
  redraw_all_viewports();
  rebuild_all_views();
}

// A model viewport restored by an undo goes back onto its rectangle of the sheet.
int place_restored_viewport(ViewportRecord& view) {
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(entity_of_entry(view.view_number), 0, &object);
  if (!v) return 1;
  double rectangle[4], visible[4];
  rectangle_of(v, rectangle);
  close_viewport(object);
  if (map_sheet_viewport(view, rectangle, visible) != 0) return 1;
  SheetClip& clip = g_sheet_clips[view.view_number];
  std::copy(rectangle, rectangle + 4, clip.rectangle);
  std::copy(visible, visible + 4, clip.visible);
  remap_new_view_to_screen(view);
  return 0;
}

// The viewports a plot of the sheet shows: every viewport entity that is on (the sheet's own
// excepted), in entry order, with the view its entity keeps (a viewport on the screen writes its
// view into the entity first), its frozen layers and its plot flag.
std::vector<SheetPlotViewport> sheet_plot_viewports() {
  std::vector<SheetPlotViewport> out;
  if (g_tiled_mode) return out;
  ViewportRecord* const saved = g_current_viewport;
  for (int c = 2; c < entry_count(); ++c) {
    CoreViewportEntryRecord entry;
    if (!live_entry(c, &entry) || !(entry.flags & kEntryOn)) continue;
    if (ViewportRecord* shown = find_view_by_number(c)) store_view_in_entity(*shown, entry.object);
    DbObjectFacade* object = nullptr;
    ViewportImpl* v = open_viewport(entry.object, 0, &object);
    if (!v) continue;
    SheetPlotViewport p;
    rectangle_of(v, p.rectangle);
    const ViewDataGroup group = view_group_of(v, object, 0);
    close_viewport(object);
    if (!(p.rectangle[2] > p.rectangle[0]) || !(p.rectangle[3] > p.rectangle[1])) continue;
    apply_view_fields(group.fields, &p.view);
    p.view.aspect_ratio = (p.rectangle[2] - p.rectangle[0]) / (p.rectangle[3] - p.rectangle[1]);
    p.view.view_number = static_cast<int16_t>(c);
    p.hide = group.fields.values[kViewFieldPlotFlag].integer != 0 ? 1 : 0;
    g_current_viewport = &p.view;
    update_view_matrices();
    g_current_viewport = saved;
    apply_frozen_layers(p.view, group.frozen_layers);
    if (p.view.layer_bits) p.layers.assign(p.view.layer_bits, p.view.layer_bits + p.view.layer_bits_count);
    g_current_viewport = &p.view;
    free_view_layer_bits();
    g_current_viewport = saved;
    p.view.layer_bits = nullptr;
    p.view.layer_bits_count = 0;
    out.push_back(std::move(p));
  }
  return out;
}

// Before a save: in sheet mode every view goes into its viewport entity, in tiled mode the views
// are kept as the active arrangement.
void keep_views_before_save() {
  if (g_tiled_mode) keep_active_view_layout();
  else write_views_to_entities();
}
// The tiled-mode setting switches the mode.
int switch_tiled_mode(int16_t value) { return value ? enter_tiled_mode() : enter_sheet_mode(); }
}  // namespace

void reset_sheet_viewports_state() {
  g_sheet_clips.clear();
  g_last_config_name.clear();
}

namespace {

// The height on the sheet of the viewport entity behind the view (0 when it cannot be read).
double viewport_sheet_height(const ViewportRecord* view) {
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(entity_of_entry(view->view_number), 0, &object);
  if (!v) return 0.0;
  const double height = v->height();
  close_viewport(object);
  return height;
}

}  // namespace

void install_sheet_viewports() {
  g_viewport_sheet_height = viewport_sheet_height;
  g_viewport_entity_hooks.status_of_entry = status_of_entry;
  g_viewport_entity_hooks.live_fields = live_fields_of;
  // Erasing the entity closes it: the screen is drawn again when the program next waits.
  g_viewport_entity_hooks.taken_off = [](int index) {
    if (g_tiled_mode || index <= 1) return;
    ViewportRecord* view = find_view_by_number(index);
    if (!view) return;
    // Undone, the erase brings the viewport back onto the screen.
    record_undo_views(0);
    take_off_screen(view, 0);
    owe_first_picture();
  };
  g_sheet_viewport_mapper = place_restored_viewport;
  g_sheet_plot_viewports = sheet_plot_viewports;
  g_sheet_view_changed = refresh_sheet_viewports;
  // Undone, an edit of a viewport entity brings the views back as they were before it.
  g_viewport_edit_hooks.before = [](int index) {
    if (!g_tiled_mode && find_view_by_number(index)) record_undo_views(0);
  };
  g_viewport_edit_hooks.changed = viewport_entity_changed;
  g_viewport_edit_hooks.new_entry = new_viewport_entry;
  g_viewport_edit_hooks.copied = [](ObjectId id, int index) { duplicate_viewport_entry(id, index); };
  g_view_layout_store = keep_views_before_save;
  g_sheet_views_builder = rebuild_sheet_views;
  g_tiled_mode_switch = switch_tiled_mode;
  g_cursor_hooks.viewport_number = [](DbObjectFacade* object) -> int {
    return object && is_kind_of(object, g_viewport_class_desc) ? static_cast<ViewportFacade*>(object)->viewportImpl()->entryIndex() : 0;
  };
  set_command_handler(kSheetViewportsCommand, sheet_viewports_command);
  set_command_handler(kViewportLayersCommand, viewport_layers_command);
  set_command_handler(kSheetCommand, sheet_space_command);
  set_command_handler(kModelCommand, model_space_command);
}

int change_current_viewport_layers(const std::vector<std::string>& freeze, const std::vector<std::string>& thaw) {
  if (g_tiled_mode || !g_current_viewport) return 0;
  const ObjectId id = entity_of_entry(g_current_viewport->view_number);
  if (id.isNull()) return 0;
  ViewportRecord* shown = find_view_by_number(entry_index_of(id));
  if (shown) store_view_in_entity(*shown, id);
  DbObjectFacade* object = nullptr;
  ViewportImpl* v = open_viewport(id, 1, &object);
  if (!v) return 0;
  ViewDataGroup group = view_group_of(v, object, 0);
  int changed = 0;
  for (const std::string& name : freeze) changed |= freeze_layer_in_group(&group, name.c_str());
  for (const std::string& name : thaw) changed |= thaw_layer_in_group(&group, name.c_str());
  if (changed) v->writeViewDataGroup(group);
  close_viewport(object);
  if (changed && shown) apply_frozen_layers(*shown, group.frozen_layers);
  return changed;
}

TR_REGISTER_STATE_RESET(reset_sheet_viewports_state, kResetRankProgram)

}  // namespace tracery
