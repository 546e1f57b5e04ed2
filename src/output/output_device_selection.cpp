#include "output/output_device_selection.h"

#include <algorithm>
#include <cmath>

#include "bridge/entity_cursor.h"
#include "core/command_table.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/spatial_index.h"
#include "display/entity_drawing.h"
#include "display/entity_screen.h"
#include "display/output_device_entries.h"
#include "display/regeneration.h"
#include "display/vector_output.h"
#include "display/view_change.h"
#include "display/view_transform.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "output/banded_raster.h"
#include "output/device_polygon_output.h"
#include "output/hidden_line_stage.h"
#include "output/vector_plot_file.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kHideCommandNumber = 73;
constexpr int kShadeCommandNumber = 143;
constexpr int kSelectionGroup = 373;
constexpr int kBreakId = 11;
constexpr int kStageFailedId = 12;

// What a pass replaced, put back whatever it did.
struct SavedHooks {
  DeviceVectorHook device = nullptr;
  VectorOutputHook begin = nullptr;
  EntityEndHook end = nullptr;
  DeviceOutputEntries entries;
  DevicePolygonOutput polygon_output = nullptr;
  std::int16_t extents_tracking = 0;
  void (*draw_entity)(ObjectId, ViewportRecord*) = nullptr;
  ViewportRecord* current = nullptr;
  ViewportRecord* work = nullptr;
  std::int16_t view_kind = 0;
};

SavedHooks save_hooks(ViewportRecord& view) {
  SavedHooks s;
  s.device = g_device_vector_hook;
  s.begin = g_vector_output_hook;
  s.end = g_entity_end_hook;
  s.entries = g_device_output;
  s.polygon_output = g_device_polygon_output;
  s.extents_tracking = g_extents_tracking;
  s.draw_entity = g_rebuild_hooks.draw_entity;
  s.current = g_current_viewport;
  s.work = g_viewport_work_list;
  s.view_kind = view.view_kind;
  return s;
}

void restore_hooks(const SavedHooks& s, ViewportRecord& view) {
  g_device_vector_hook = s.device;
  g_vector_output_hook = s.begin;
  g_entity_end_hook = s.end;
  g_device_output = s.entries;
  g_device_polygon_output = s.polygon_output;
  g_extents_tracking = s.extents_tracking;
  g_rebuild_hooks.draw_entity = s.draw_entity;
  g_current_viewport = s.current;
  g_viewport_work_list = s.work;
  view.view_kind = s.view_kind;
}

// The view being rendered, and whether the entity the replay stands in is still open there.
ViewportRecord* s_view = nullptr;
int s_entity_open = 0;

// The rebuild's drawing of one entity, into the stage instead of the display file.
void collect_entity(ObjectId id, ViewportRecord* views) {
  if (id.isNull() || !views) return;
  if (make_drawn_entity_current(id) != 0 || g_current_entity.type <= 0) return;
  ViewportRecord* current = g_current_viewport;
  ViewportRecord* work = g_viewport_work_list;
  g_current_viewport = views;
  g_viewport_work_list = views;
  commit_with_output_hooks(hidden_line_device_sink, hidden_line_vector_sink, nullptr, 1);
  g_current_viewport = current;
  g_viewport_work_list = work;
}

bool starts_entity(int kind) {
  switch (kind) {
    case 1: case 2: case 3: case 5: case 10: case 18: case 25: case 27: return true;
    default: return false;
  }
}

// The flush's attribute records: each top-level entity's records begin in the display file
// where the stage replays it and end before the next one begins, so that a redraw of the view
// finds the hidden picture entity by entity.
void replay_attribute(int kind, int layer, int colour, ObjectId id) {
  if (starts_entity(kind) && s_entity_open) {
    end_entity_display(1);
    s_entity_open = 0;
  }
  begin_entity_display(kind, layer, colour, id);
  if (starts_entity(kind)) s_entity_open = 1;
}

void end_replayed_entity() {
  if (!s_entity_open) return;
  end_entity_display(1);
  s_entity_open = 0;
}

// A visible piece: clipped to the view and written as a device line of the display file.
void replay_piece(const Point3* points) {
  Point3 d[2] = {points[0], points[1]};
  if (clip_line_to_view(&d[0].x, &d[0].y, &d[1].x, &d[1].y)) output_device_line(d);
}

// The pixel mapping of the view: display units to pixels of its box, rows upwards.
struct PixelMap {
  double origin[2] = {0, 0};
  double scale[2] = {1, 1};
  int left = 0, top = 0, width = 0, height = 0;
};
PixelMap s_pixels;

PixelMap pixel_map_of(const ViewportRecord& v) {
  PixelMap m;
  const double xf = v.virtual_x_factor > 0.0 ? v.virtual_x_factor : 1.0;
  const double yf = v.virtual_y_factor > 0.0 ? v.virtual_y_factor : 1.0;
  m.scale[0] = v.integer_scale_x * xf;
  m.scale[1] = v.integer_scale_y * yf;
  m.origin[0] = v.view_left + (v.integer_scale_x != 0.0 ? v.window_left / v.integer_scale_x : 0.0);
  m.origin[1] = v.view_lower + (v.integer_scale_y != 0.0 ? v.window_lower / v.integer_scale_y : 0.0);
  m.left = std::min(v.pixel_box[0], v.pixel_box[2]);
  m.top = std::min(v.pixel_box[1], v.pixel_box[3]);
  m.width = view_pixel_width(v);
  m.height = view_pixel_height(v);
  return m;
}

void draw_raster_run(int colour, int x1, int x2, int row) {
  if (!g_display_driver || row < 0 || row >= s_pixels.height) return;
  const int y = s_pixels.top + s_pixels.height - 1 - row;
  g_display_driver->vector(s_pixels.left + x1, y, s_pixels.left + x2, y, colour);
}

void noop_attribute(int, int, int, ObjectId) {}

// Opens the stage on the view: the screen's display file takes the flush, or in raster mode
// the spool takes the polygons in the view's pixels.
int open_stage(ViewportRecord& view, int raster) {
  HiddenLineHooks hooks;
  hooks.attribute = raster ? noop_attribute : replay_attribute;
  hooks.device = write_device_output;
  hooks.line = replay_piece;
  hooks.has_window = 1;
  hooks.window[0] = view.view_left;
  hooks.window[1] = view.view_lower;
  hooks.window[2] = view.view_right;
  hooks.window[3] = view.view_upper;
  if (raster) {
    s_pixels = pixel_map_of(view);
    hooks.raster = 1;
    hooks.pixel_origin[0] = s_pixels.origin[0];
    hooks.pixel_origin[1] = s_pixels.origin[1];
    hooks.pixel_scale[0] = s_pixels.scale[0];
    hooks.pixel_scale[1] = s_pixels.scale[1];
  }
  return hidden_line_open(hooks);
}

int poll_break() { return poll_cancel(); }

// The hidden-line view of the previous selection: each member, a block reference with its block's
// entities and a polyline up to its sequence end, goes into the stage. A break stops the walk
// with its message.
void collect_previous_selection(ViewportRecord& view) {
  if (rewind_temp_list(&g_previous_selection) == 0) {
    TempListEntry entry;
    while (next_temp_list_entry(&g_previous_selection, &entry) == 0) {
      if (entry.id.isNull()) continue;
      if (poll_break()) {
        print_message("%s\n", lookup_message(kSelectionGroup, kBreakId));
        break;
      }
      seek_current_entity(entry.id);
      if (g_current_entity.type <= 0) continue;
      const bool polyline = g_current_entity.type == kCorePolyline;
      g_current_viewport = &view;
      g_viewport_work_list = &view;
      commit_with_output_hooks(hidden_line_device_sink, hidden_line_vector_sink, nullptr, 1);
      while (polyline && g_current_entity.type != kCoreSequenceEnd && next_entity() == 0)
        commit_with_output_hooks(hidden_line_device_sink, hidden_line_vector_sink, nullptr, 1);
    }
  }
  close_current_entity();
  reset_display_state();
}

// The shaded view leaves the display file as it is: every entity of the drawing is drawn into
// the stage on the view alone. A break stops the walk with its message.
void collect_all_entities(ViewportRecord& view) {
  int since_poll = 0;
  for (ObjectId e = entity_after_id(kNullId); !e.isNull(); e = entity_after_id(e)) {
    if (++since_poll >= 16) {
      since_poll = 0;
      if (poll_break()) {
        print_message("%s\n", lookup_message(kSelectionGroup, kBreakId));
        break;
      }
    }
    seek_current_entity(e);
    if (g_current_entity.type <= 0) continue;
    g_current_viewport = &view;
    g_viewport_work_list = &view;
    commit_with_output_hooks(hidden_line_device_sink, hidden_line_vector_sink, nullptr, 1);
  }
  close_current_entity();
  reset_display_state();
}

void stage_failed_message() { print_message("%s\n", lookup_message(kSelectionGroup, kStageFailedId)); }

}  // namespace

int select_output_device(int mode) {
  if (mode < 2 || mode > 6) return -1;
  ViewportRecord* view = g_current_viewport;
  if (!view) return -1;
  if (mode == 6) return render_vector_plot_file(*view) == 0 ? 0 : 1;
  const int raster = mode == 5;
  const SavedHooks saved = save_hooks(*view);
  reset_display_state();
  s_view = view;
  s_entity_open = 0;
  if (open_stage(*view, raster) != 0) {
    // The stage showed why; the view is shown as it normally is.
    stage_failed_message();
    rebuild_current_view();
    restore_hooks(saved, *view);
    return 1;
  }
  // The hidden-line view is a rebuild: it empties the view's display file and clears its
  // pixels, and every entity it walks goes into the stage. The shaded view only draws.
  g_extents_tracking = 0;
  g_rebuild_hooks.draw_entity = collect_entity;
  install_device_polygon_entries();
  g_device_polygon_output = hidden_line_device_polygon;
  view->view_kind = 2;
  view->next_work = nullptr;
  if (raster) {
    collect_all_entities(*view);
  } else if (mode == 4) {
    // The view shows the selection alone: its display file starts anew.
    prepare_view_display_file(*view);
    clear_view_pixels(*view);
    forget_filed_display_positions(view);
    collect_previous_selection(*view);
  } else {
    rebuild_working_views(view);
  }
  restore_hooks(saved, *view);
  // A break in the walk (said by the walk) still shows what was drawn so far.
  int failed = hidden_line_failed();
  if (mode == 3 && !failed) return 0;
  if (!failed) {
    g_hidden_line_cancel_poll = poll_break;
    if (raster) {
      RasterRender render;
      render.width = s_pixels.width;
      render.height = s_pixels.height;
      render.run = draw_raster_run;
      render.cancel_poll = poll_break;
      RasterResult result;
      if (hidden_line_render_raster(render, &result) != 0) failed = 1;
    } else {
      // The visible pieces go into the view's display file as its device lines.
      g_current_viewport = view;
      g_viewport_work_list = view;
      view->next_work = nullptr;
      g_device_vector_hook = write_device_output;
      if (hidden_line_flush() != 0) failed = 1;
      end_replayed_entity();
      restore_hooks(saved, *view);
    }
    g_hidden_line_cancel_poll = nullptr;
  }
  hidden_line_close();
  s_view = nullptr;
  if (failed) {
    stage_failed_message();
    rebuild_current_view();
    restore_hooks(saved, *view);
    return 1;
  }
  if (!raster && g_regeneration_hooks.finish_view) g_regeneration_hooks.finish_view(*view);
  restore_hooks(saved, *view);
  return 0;
}

namespace {

int output_view_handler(int number, const char*) {
  select_output_device(number == kShadeCommandNumber ? 5 : 2);
  return kCommandDone;
}

}  // namespace

void install_output_view_commands() {
  set_command_handler(kHideCommandNumber, output_view_handler);
  set_command_handler(kShadeCommandNumber, output_view_handler);
}

void reset_output_device_selection_state() {
  s_view = nullptr;
  s_entity_open = 0;
  s_pixels = PixelMap{};
}
TR_REGISTER_STATE_RESET(reset_output_device_selection_state, kResetRankProgram)

int vector_plot_file_of_members(const std::vector<ObjectId>* members, int normals, std::string* name) {
  name->clear();
  if (!g_current_viewport) return 1;
  const int saved = g_vector_plot_normals;
  if (members) {
    request_vector_plot_members(*members, normals);
  } else {
    g_vector_plot_normals = normals ? 1 : 0;
  }
  const int result = select_output_device(6);
  g_vector_plot_normals = saved;
  if (result != 0) return 1;
  *name = g_vector_plot_file_name;
  return name->empty() ? 1 : 0;
}

}  // namespace tracery
