#include "core/screen_drawing.h"
#include "display/viewport_layout.h"

#include "drawing/header_globals.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/text_drawing.h"
#include "display/display_files.h"
#include "display/drawing_refile.h"
#include "display/entity_screen.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/entity_redraw.h"
#include "display/graphics_cursor.h"
#include "display/owed_picture.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/vector_output.h"
#include "display/view_change.h"
#include "display/view_overlays.h"
#include "foundation/disk_list.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"

namespace tracery {

namespace {

int redraw_command(int, const char*) {
  redisplay_current_view_command();
  return kCommandDone;
}

int regenerate_command(int, const char*) {
  // The entities are filed anew with their boxes in frames fitted to the drawing, then every
  // view is rebuilt from the index.
  refile_drawing_and_rebuild_views();
  return kCommandDone;
}

// The command nesting as the rebuild counts it: 1 at the top level (and between commands).
int command_nesting_level() { return g_command_nesting > 1 ? g_command_nesting : 1; }

// The preview of a drag: the current entity, or each entity of the drag's list made current,
// given to the draw callback (which may transform the record) and drawn unstored.
void draw_drag_preview(const DragContext* context, const DragCursor* cursor) {
  const auto* list = context ? static_cast<const DragEntityList*>(context->entity_list) : nullptr;
  if (!list) {
    draw_current_entity_preview();
    return;
  }
  begin_entities_preview();
  const long start = g_preview_vector_count;
  for (size_t i = 0; i < list->count; ++i) {
    // A long preview gives way to newer input: the newer position is drawn instead.
    if (i > 0 && drag_preview_should_stop(g_preview_vector_count - start)) break;
    open_entity_as_current(list->ids[i], &g_current_entity_core);
    if (g_current_entity.object) reread_current_entity();
    if (g_current_entity.type <= 0) continue;
    if (context->draw) {
      const int16_t saved = g_drag_state;
      g_drag_state = 2;
      DragCursor at = cursor ? *cursor : DragCursor{};
      context->draw(&at);
      g_drag_state = saved;
    }
    add_current_entity_to_preview();
  }
  close_current_entity();
  end_entities_preview();
}

void forget_erased_entity(ObjectId id, int drop) { erase_entity_from_views(id, drop); }

// The aperture box goes with the crosshair of a point prompt while running snap modes are set.
int running_snap_modes_set() { return g_point_snap_hooks.running_mode && g_point_snap_hooks.running_mode() ? 1 : 0; }

// The grid key switched the current view's grid: it is drawn, or its dots are taken away.
void show_toggled_grid() {
  ViewportRecord* view = g_current_viewport;
  if (!view) return;
  const int shown = view_grid_dots_shown(*view);
  view->grid_drawn = 0;
  if (!view->grid_on) view->grid_values[2] = -1.0;
  show_view_grid_change(*view, shown);
}

int16_t enclosing_layer() { return g_enclosing_layer; }
int16_t enclosing_colour() { return g_enclosing_colour; }
int16_t enclosing_linetype() { return g_enclosing_linetype; }
int drawing_block_reference() { return g_block_draw_depth > 0 ? 1 : 0; }
int drag_running() { return g_drag_state != 0 ? 1 : 0; }
void tell_entity_output(int mode, int layer, int colour, ObjectId id) {
  if (g_vector_output_hook) g_vector_output_hook(mode, layer, colour, id);
}
// An object draws itself only through the draw context that the display's entity drawing hands
// it, after that drawing has taken out of the working chain the views that do not show the
// entity (by space and layer): the working views are its views. Provisional: the objects' own
// draw operations, which would ask for the views before the display has split them (and put the
// chain back after), are not there yet.
ViewportRecord* working_views(int, int) { return g_viewport_work_list; }
int display_files_take_output() { return g_device_vector_hook == write_device_output ? 1 : 0; }
void note_layer_colour() { g_layer_colour_inherited = 1; }

// The selection sets' members are highlighted, un-highlighted, redrawn and erased from their
// records in the views' display files.
void list_highlight_in_views(ObjectId id, ViewportSet* views, int current_only) {
  highlight_entity_in_views(id, views, current_only);
}
void list_unhighlight(ObjectId id, ViewportSet* views) { unhighlight_entity(id, views); }
const TempListDisplayHooks kListDisplayHooks{redraw_entity, erase_entity_display, highlight_entity,
                                             list_highlight_in_views, list_unhighlight};

// The views of a drawing just opened, set up with its first picture drawn now or owed.
void show_session_views(bool draw_now) {
  // Filing and the first drawing load nearly every object of a drawing just opened: they read
  // the drawing file's copy in memory.
  FileImageReading image(database_impl_of(g_current_database));
  // The display takes layer colours and frozen states from the layer maps: they are made from
  // this drawing's layer table before anything is drawn.
  rebuild_layer_usage_bitmap();
  // The drawing's entities go into the spatial index when a walk, a pick or a rebuild first
  // needs it: the first drawing of the views does, so without a screen it stays owed.
  owe_drawing_filing();
  cancel_owed_picture();
  if (start_screen_views() != 0) return;
  // A drawing kept in sheet mode shows its sheet and the viewports on it.
  if (!g_tiled_mode && g_sheet_views_builder) g_sheet_views_builder();
  if (draw_now) draw_drawing_into_views();
  else owe_first_picture();
}

// The owed picture reads the objects from the drawing file's copy in memory, as the first
// drawing does.
void draw_picture_from_file_image() {
  FileImageReading image(database_impl_of(g_current_database));
  draw_drawing_into_views();
}

// The views are rebuilt at the top command level only (a command inside another may be drawing
// an entity in parts).
int views_may_be_rebuilt() { return g_command_nesting <= 1 ? 1 : 0; }

// Work done while the program would otherwise wait for input at the command prompt: the owed
// picture.
int draw_owed_picture_while_idle() { return g_command_nesting == 0 ? draw_owed_picture() : 0; }

// What is drawn over a rebuilt view: its grid and axis indicator, and the borders of the tiled
// panes (its clearing took away those of its neighbours along its edges).
void finish_view_and_borders(ViewportRecord& view) {
  finish_view_overlays(view);
  draw_tiled_borders();
}

}  // namespace

int (*g_sheet_views_builder)() = nullptr;

void start_session_display() { show_session_views(true); }

void start_session_display_owing_picture(int start) { show_session_views(start == kSessionNew); }

void install_screen_drawing() {
  g_new_entity_hooks.draw = draw_current_entity_into_views;
  g_new_entity_hooks.draw_appended = draw_appended_entity_into_views;
  g_new_entity_hooks.rubber_band = set_rubber_band_base;
  g_rebuild_hooks.draw_entity = draw_entity_into_views;
  g_rebuild_hooks.nesting_level = command_nesting_level;
  g_regeneration_hooks.clear_view = clear_view_pixels;
  g_regeneration_hooks.finish_view = finish_view_and_borders;
  set_grid_toggle_hook(show_toggled_grid);
  g_running_snap_source = running_snap_modes_set;
  g_drag_display_hooks.can_drag = preview_can_drag;
  g_drag_display_hooks.open = open_preview;
  g_drag_display_hooks.draw = draw_drag_preview;
  g_drag_display_hooks.erase = erase_preview;
  g_drag_display_hooks.close = close_preview;
  g_drag_display_hooks.shift = shift_preview;
  g_bridge_program_hooks.erase_entity_display = forget_erased_entity;
  g_bridge_program_hooks.index_current_entity = file_current_entity;
  g_bridge_program_hooks.reindex_current_entity = file_current_entity;
  g_bridge_program_hooks.index_entity_by_id = file_entity_by_id;
  // The session's first prompt shows before the picture of the drawing: it is drawn when the
  // program first waits for input, or before anything needs the views.
  g_session_display_hook = start_session_display_owing_picture;
  OwedPictureHooks owed;
  owed.draw = draw_picture_from_file_image;
  owed.may_draw = views_may_be_rebuilt;
  set_owed_picture_hooks(owed);
  set_idle_work(draw_owed_picture_while_idle);
  set_temp_list_display_hooks(&kListDisplayHooks);
  set_cursor_motion_hook(rubber_band_follow_pointer);
  set_pixel_to_display(screen_pixel_to_point);
  install_screen_replay_sink();
  install_text_drawing();

  g_entity_draw_hooks.inherited_layer = enclosing_layer;
  g_entity_draw_hooks.inherited_colour = enclosing_colour;
  g_entity_draw_hooks.inherited_linetype = enclosing_linetype;
  g_entity_draw_hooks.in_block_reference = drawing_block_reference;
  g_entity_draw_hooks.drag_active = drag_running;
  g_entity_draw_hooks.begin_output = tell_entity_output;
  g_entity_draw_hooks.select_views = working_views;
  g_entity_draw_hooks.display_writer_installed = display_files_take_output;
  g_entity_draw_hooks.note_layer_colour = note_layer_colour;
  g_entity_draw_hooks.make_current = make_drawn_entity_current;
  g_entity_draw_hooks.commit_current = commit_current_entity;

  set_command_handler(kRedrawCommand, redraw_command);
  set_command_handler(kRegenerateCommand, regenerate_command);
}

}  // namespace tracery
