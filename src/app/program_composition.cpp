// The composition of the program: the services of the higher folders installed into the tables
// and hooks of the lower ones, in the order the start-up needs them.

#include "app/program_composition.h"

#include "app/app_interface_services.h"
#include "appinterface/app_entity_requests.h"
#include "appinterface/app_entity_services.h"

#include <cstdlib>
#include <string>

#include "annotation/arrow_blocks.h"
#include "annotation/dimension_emit.h"
#include "annotation/dimension_generation.h"
#include "annotation/styled_text_settings.h"
#include "commands/dimension/dim_commands.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "annotation/shape_entity_services.h"
#include "model/database/multi_line_style.h"
#include "annotation/text_entity_services.h"
#include "appinterface/addon_procedures.h"
#include "appinterface/app_events.h"
#include "appinterface/app_object_selection.h"
#include "appinterface/app_selection_option.h"
#include "selection/object_selection.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/program_link.h"
#include "appinterface/request_dispatcher.h"
#include "bridge/database_bridge.h"
#include "bridge/pending_redraw.h"
#include "commands/create/creation_commands.h"
#include "commands/create/closed_shape_commands.h"
#include "commands/create/boundary_hatch.h"
#include "commands/create/hatch_association.h"
#include "commands/create/hatch_curve_services.h"
#include "commands/create/hatch_edit_command.h"
#include "commands/create/hatch_command.h"
#include "commands/create/text_style_command.h"
#include "commands/create/curve_mesh_commands.h"
#include "commands/create/sketch_command.h"
#include "commands/create/text_typing.h"
#include "commands/create/divide_measure_commands.h"
#include "commands/create/ellipse_command.h"
#include "commands/create/mesh_commands.h"
#include "commands/create/polyline_command.h"
#include "commands/edit/polyline_curve_fit.h"
#include "commands/edit/edit_selection.h"
#include "commands/edit/restore_erased_command.h"
#include "commands/edit/group_command.h"
#include "commands/edit/array_command.h"
#include "commands/edit/area_command.h"
#include "commands/edit/break_command.h"
#include "commands/dimension/dim_edit_commands.h"
#include "commands/dimension/dim_style_command.h"
#include "commands/dimension/leader_command.h"
#include "commands/dimension/leader_style.h"
#include "commands/edit/change_command.h"
#include "commands/edit/fillet_chamfer_command.h"
#include "tables/linetype_file.h"
#include "commands/edit/change_properties_command.h"
#include "commands/edit/offset_command.h"
#include "commands/edit/drag_edit.h"
#include "commands/edit/mesh_vertex_edit.h"
#include "commands/edit/mirror_command.h"
#include "commands/edit/trim_extend_command.h"
#include "commands/edit/polyline_edit_command.h"
#include "commands/edit/spline_fit.h"
#include "commands/edit/transform_selection.h"
#include "commands/edit/window_stretch_command.h"
#include "commands/settings/help_access.h"
#include "commands/settings/settings_commands.h"
#include "core/tablet_setup.h"
#include "core/alias_file.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_check.h"
#include "core/entity_drag_facade.h"
#include "core/paragraph_text_editor.h"
#include "core/drawing_file_commands.h"
#include "core/file_command.h"
#include "core/operating_parameters.h"
#include "core/operating_parameters_entry.h"
#include "core/text_expressions.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/screen_drawing.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/text_measure_hooks.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "commands/settings/sheet_viewports.h"
#include "core/tiled_viewports.h"
#include "core/view_commands.h"
#include "core/window_input.h"
#include "dialogs/image_menu_dialog.h"
#include "dialogs/dialog_host.h"
#include "dialogs/colour_dialog.h"
#include "dialogs/dialog_manager.h"
#include "dialogs/paragraph_text_dialog.h"
#include "dialogs/properties_dialog.h"
#include "display/display_choice.h"
#include "display/drawing_refile.h"
#include "display/entity_screen.h"
#include "display/graphics_cursor.h"
#include "display/owed_picture.h"
#include "display/polygon_fill.h"
#include "display/raster_display_driver.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/view_change.h"
#include "display/viewport_layout.h"
#include "entities/entity_classes.h"
#include "files/application_settings.h"
#include "files/audit_command.h"
#include "files/drawing_files.h"
#include "tables/block_commands.h"
#include "tables/explode_command.h"
#include "tables/attribute_definition_command.h"
#include "tables/attribute_edit_command.h"
#include "tables/attribute_values_command.h"
#include "dialogs/text_edit_dialog.h"
#include "dialogs/drawing_aids_dialog.h"
#include "dialogs/layer_dialog.h"
#include "dialogs/ucs_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/linetype_dialog.h"
#include "dialogs/style_chooser_dialog.h"
#include "tables/linetype_load_dialog.h"
#include "dialogs/boundary_dialogs.h"
#include "drawing/header_globals.h"
#include "tables/attribute_extract_command.h"
#include "tables/table_commands.h"
#include "commands/settings/list_commands.h"
#include "core/set_variable_command.h"
#include "core/day_time.h"
#include "commands/settings/status_commands.h"
#include "commands/settings/interactive_view_command.h"
#include "commands/settings/view_point_command.h"
#include "tables/drawing_references.h"
#include "tables/reference_housekeeping.h"
#include "tables/layer_command.h"
#include "tables/linetype_commands.h"
#include "files/drawing_open.h"
#include "files/file_utilities.h"
#include "files/binary_exchange_import.h"
#include "files/interchange_import.h"
#include "files/interchange_writer.h"
#include "files/old_drawing_reader.h"
#include "files/record_format_load.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "platform/safe_replace.h"
#include "model/undo/undo_journal.h"
#include "appinterface/app_values.h"
#include "output/configuration_run.h"
#include "output/device_slot_config.h"
#include "output/hidden_line_stage.h"
#include "output/page_description_export.h"
#include "output/output_device_selection.h"
#include "output/plot_command.h"
#include "output/plot_dialog.h"
#include "output/plot_preview.h"
#include "output/snapshot_commands.h"
#include "output/vector_plot_file.h"
#include "output/polygon_accumulator.h"
#include "platform/shell.h"
#include "platform/standard_input.h"
#include "selection/application_selection.h"
#include "selection/coordinate_system_command.h"
#include "selection/erase_command.h"
#include "selection/group_selection.h"
#include "selection/object_snap.h"
#include "selection/preselection.h"
#include "selection/select_command.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Applications learn of a layer whose lock the layer dialog changed.
void notify_layer_lock(int layer_index, int) {
  LinkUpdateRecord update;
  update.bits = 32;
  update.extra = layer_index;
  notify_event(13, &update);
}

// The linetype of the layers the layer dialog chose: the common one (-1 when they differ) stays
// unless another is accepted. By layer and by block are no layer's linetype.
int choose_layer_linetype(int common) {
  int16_t linetype = static_cast<int16_t>(common);
  double scale = g_current_linetype_scale;
  linetype_select(&linetype, &scale, 0);
  return linetype;
}

// The colour of the layers the layer dialog chose, from the colour dialog: by layer and by block
// are no layer's colour; a cancel leaves the common one (-1 when they differ).
int choose_layer_colour(int common) { return colour_dialog(common, 0, common); }

// The current properties dialog's buttons run the layer, linetype and text style dialogs.
int properties_layer_dialog(int mode, char* name, size_t size, int* colour) {
  char layer[kCoreNameSize];
  copy_text_bounded(layer, name, sizeof layer - 1);
  int16_t layer_colour = static_cast<int16_t>(*colour);
  const int accepted = layer_dialog(mode, layer, &layer_colour);
  copy_text_bounded(name, layer, size - 1);
  *colour = layer_colour;
  return accepted;
}

int properties_linetype_select(int* linetype, double* scale) {
  int16_t chosen = static_cast<int16_t>(*linetype);
  const int shown = linetype_select(&chosen, scale, 1);
  *linetype = chosen;
  return shown;
}

int properties_text_style(char* name, size_t size) {
  char style[kCoreNameSize];
  copy_text_bounded(style, name, sizeof style - 1);
  const int status = text_style_select(style);
  copy_text_bounded(name, style, size - 1);
  return status;
}

}  // namespace

void compose_program() {
  // Command aliases and external commands from the alias file.
  install_alias_file();
  // Text expressions: the status line's and the menu macros'.
  install_text_expressions();
  // FILE: the run-time library's file services.
  install_file_command();
  // CONFIG's operating parameters: their record and their menu.
  set_operating_parameters_entry(run_configuration_menu);
  // The commands built above the core, reached through its tables.
  install_drawing_file_commands();
  // Drawings of the record format open through their own reader.
  set_record_format_loader(load_record_format_file);
  // Drawings of the oldest versions are converted to the current version before they open.
  set_old_version_converter(convert_old_drawing_for_open);
  // The entity classes built above the object model give its class descriptors their objects.
  install_entity_classes();
  // Add-on modules find the entity drag class by name.
  entity_drag_class();
  // Paragraph texts are edited by an application, the built-in editor or an outside editor.
  install_paragraph_text_editing();
  install_paragraph_text_dialog();
  // Add-on helpers translate points and read settings through the installed procedures.
  install_addon_procedures();
  // Texts measure themselves in their styles' fonts.
  install_text_entity_services();
  // Shapes find their glyphs by name in the drawing's shape files.
  install_shape_entity_services();
  install_core_text_measure_hooks();
  // Arrow-block names set in the header are checked by the dimensioning module.
  install_arrow_block_check();
  // A dimension closed after a change gets its block generated again; a dragged one is drawn
  // from its points, its entities through the display's drawing of the current entity.
  install_dimension_generation();
  g_dimension_preview_draw = add_current_entity;
  g_annotation_preview = preview_dimension;
  // The dimensioning mode and the dimension commands.
  install_dimension_commands();
  // Point entry and the entity commands (LINE).
  install_new_entity_commands();
  install_creation_commands();
  // The polyline command and the transforms of a selection (MOVE, COPY, ROTATE, SCALE).
  install_polyline_command();
  install_closed_shape_commands();
  install_hatch_commands();
  install_boundary_hatch_commands();
  install_hatch_edit_commands();
  install_text_style_command();
  install_ellipse_command();
  install_polyline_curve_fit();
  install_mesh_commands();
  install_divide_measure_commands();
  install_curve_mesh_commands();
  install_sketch_command();
  install_text_typing_command();
  install_transform_commands();
  install_array_command();
  install_mirror_command();
  install_trim_extend_commands();
  install_break_command();
  install_leader_command();
  install_leader_style_hooks();
  install_styled_text_settings();
  install_dimension_edit_commands();
  install_dimension_style_command();
  install_area_command();
  install_offset_command();
  install_fillet_chamfer_commands();
  install_change_properties_command();
  install_change_command();
  g_change_properties_hooks.load_linetype = [](const char* name) { return load_linetype(name, g_support_base_name); };
  g_multi_line_style_services.load_linetype = [](const char* name) { return load_linetype(name, g_support_base_name); };
  install_explode_command();
  install_attribute_definition_command();
  install_audit_command();
  install_attribute_edit_command();
  install_attribute_values_command();
  install_text_edit_command();
  install_drawing_aids_command();
  install_layer_dialog_command();
  install_coordinate_system_dialog_command();
  install_groups_dialog_command();
  install_linetype_dialog_command();
  set_linetype_load_dialog(load_linetypes_dialog);
  install_text_style_dialog_command();
  set_boundary_hatch_dialog_runner(boundary_hatch_dialog);
  set_boundary_dialog_runner(boundary_command_dialog);
  set_hatch_edit_dialog_runner(hatch_edit_dialog);
  set_layer_dialog_choosers(LayerDialogChoosers{choose_layer_colour, choose_layer_linetype});
  set_layer_lock_notifier(notify_layer_lock);
  install_attribute_extract_command();
  // An edited entity leaves the screen where it was and is drawn where it is now.
  g_edit_display_hooks.erase = [](ObjectId id) { erase_entity_from_views(id, 1); };
  g_edit_display_hooks.redraw = draw_current_entity_into_views;
  install_edit_selection();
  // Entities changed by code that does not draw them (applications, undo, property changes) are
  // queued when they close and drawn anew when the command ends.
  install_pending_redraw();
  g_pending_redraw_display.drop_display = [](ObjectId id) { erase_entity_from_views(id, 1); };
  g_pending_redraw_display.index_entity = file_entity_by_id;
  g_pending_redraw_display.draw_current = draw_current_entity_into_views;
  // The selection filters that the disk-backed lists reach through their hooks (the core may not
  // include the selection module, which builds on it).
  install_selection_filter_hooks();
  // Object snap at point prompts, and the coordinate-system command.
  install_object_snap();
  install_coordinate_system_command();
  // The entity drawing behind the core's, the display's and the object model's hooks.
  install_screen_drawing();
  install_view_layout_saving();
  // ZOOM, PAN and the named views.
  install_view_commands();
  install_tiled_viewports_command();
  // The viewport entities of the sheet, the space switches and the mode switch.
  install_sheet_viewports();
  // Erasing a selection and restoring what was erased.
  install_erase_command();
  install_block_commands();
  install_select_command();
  install_prompt_pick();
  install_drag_edit();
  install_window_stretch_command();
  install_polyline_edit_command();
  install_spline_fit();
  install_mesh_vertex_edit();
  install_group_member_highlighting();
  install_restore_erased_command();
  install_group_command();
  // The interchange export (EXPORT).
  install_interchange_export_command();
  // The interchange import (IMPORT).
  install_interchange_import_command();
  install_binary_exchange_import_command();
  set_result_importer(binary_exchange_import);  // external commands import their result file
  // UNDO, U and REDO; the drawing is regenerated after an undo changed it.
  install_undo_commands();
  // The drafting-aid and settings commands, and HELP with the help file.
  install_settings_commands();
  install_script_commands();
  install_help_command();
  // RENAME, PURGE and LIMITS.
  install_table_commands();
  // LIST and LISTALL.
  install_list_commands();
  // SETVARIABLE, and typed variable names at the command prompt.
  install_set_variable_command();
  install_time_command();
  // STATUS, STATUSFILE, UNITS and ISOPLANE.
  install_status_commands();
  // VIEWPOINT.
  install_view_point_command();
  // VIEW3D.
  install_interactive_view_command();
  // LAYER, COLOUR/COLOR, LINETYPE and LINETYPESCALE.
  install_layer_commands();
  install_reference_commands();
  install_reference_housekeeping();
  install_linetype_commands();
  UndoDisplayHooks undo_display;
  // What the undo put back is filed in the spatial index again, and the views are rebuilt:
  // their display files still show the entities as they were before the undo.
  undo_display.regenerate = refile_drawing_and_rebuild_views;
  // A coordinate system put back is applied again, and the grids that follow it redisplayed;
  // every viewport's crosshair axes follow what was put back.
  undo_display.apply_coordinate_system = apply_restored_coordinate_system;
  undo_display.refresh_viewport = update_crosshair_axes;
  set_undo_display_hooks(undo_display);
  // The selection sets emptied when their drawing goes.
  install_selection_display_conversion();
  g_pick_box_size_source = [] { return g_pick_box_size; };
  // The selection sets and the add-ons' help topics go with their drawing.
  g_drawing_closing_hook = [] {
    // A screen image written at the end shows the drawing: its owed picture is drawn first.
    if (screen_image_written_at_close()) draw_owed_picture();
    cancel_owed_picture();
    drop_pending_redraws();
    release_drawing_selection_sets();
    release_help_topics();
    destroy_index_tree();
    cancel_owed_filing();
  };
  // What the bridge changes in the drawing marks it modified, so that leaving asks to save.
  g_bridge_program_hooks.mark_drawing_modified = mark_drawing_modified;
  // New entities go to the space that is active: the sheet's while sheet space is.
  g_bridge_program_hooks.in_sheet_space = sheet_space_active;
  // Test hook of the end-to-end tests: a listing of the drawing's entities after every change.
  if (const char* listing = std::getenv("TRACERY_ENTITY_LISTING"))
    copy_text_bounded(g_entity_listing_path, listing, sizeof g_entity_listing_path - 1);
  if (const char* handles = std::getenv("TRACERY_ENTITY_LISTING_HANDLES")) g_entity_listing_handles = handles[0] == '1';
  g_fill_interrupt_poll = poll_interrupt;
  install_polygon_accumulator();
  install_plot_command();
  install_export_eps_command();
  install_output_view_commands();
  g_hidden_line_dialog_error = show_plot_dialog_error;
  g_hidden_line_dialog_message = show_plot_dialog_message;
  // VIEW3D's Hide: the hidden-line view of the objects it selected.
  g_hidden_selection_view = [] { return select_output_device(4); };
  install_snapshot_commands();
  // Dialog images (the image menus' and the applications' dialogs) show snapshots through the
  // reader's image mode.
  SnapshotDrawer drawer;
  drawer.show = show_snapshot_in_image;
  drawer.close_library = close_snapshot_library;
  set_snapshot_drawer(drawer);
  install_preview_command();
  // The vector plot file names its entities as the application interface hands them out.
  g_vector_plot_entity_name = app_name_of;
  install_file_utilities_command();
  install_config_command();
  // CONFIG and the start-up's configuration: the whole dialogue, its item 5 the output
  // configurations above.
  install_configuration_run();
  install_tablet_command();
  // PROPERTIES: the current properties in their dialog.
  install_properties_dialog_command();
  g_properties_dialog_hooks.layer_dialog = properties_layer_dialog;
  g_properties_dialog_hooks.linetype_select = properties_linetype_select;
  g_properties_dialog_hooks.text_style_dialog = properties_text_style;
  g_dialog_help = [](const char* topic) { return show_help(nullptr, topic, 0); };
  // Requests 80 and 81: the dialogs applications define and drive.
  install_dialog_host();
  // The dialog definitions, loaded by the start-up once the screen is open.
  g_start_dialogs_hook = [] { start_dialogs(nullptr); };
  // What the undo journal records marks the drawing modified.
  UndoJournalHooks undo_hooks;
  undo_hooks.mark_modified = mark_drawing_modified;
  set_undo_journal_hooks(undo_hooks);
  // Applications ask the user through the core's typed input.
  set_app_input_services({get_point, get_distance_value, get_real,
                                   get_integer, get_keyword});
  // The configured application is started with the first drawing and ended at shut-down.
  install_application_settings();
  {
    AppProgramServices services;
    services.other_command_name = [](const char* name, int from_untranslated) {
      return other_command_name(name, from_untranslated, 0);
    };
    services.show_help = show_help;
    services.register_help = register_help_topic;
    services.unregister_help = unregister_help_topic;
    set_app_program_services(services);
  }
  // The events of the data model and of the editing commands reach the subscribers, and
  // applications subscribe through their request.
  app_register_event_handlers();
  g_bridge_program_hooks.notify_event = [](int kind, ObjectId id) { notify_event(kind, &id); };
  // Associative hatches follow the editing commands' changes of their boundaries at once.
  g_edit_event_hooks.is_linked = [](ObjectId id) { return hatch_is_linked(id); };
  set_polyline_edited_hook(rebuild_hatches_of_polyline);
  g_hatch_boundary_expansion = collect_hatch_boundary_objects;
  // Ellipses and splines cross the hatch lines themselves.
  set_hatch_object_services(curve_hatch_object_services());
  g_edit_event_hooks.notify = [](const EditEvent& event) {
    if (event.kind == kEventSelectionScaled || event.kind == kEventSelectionRotated ||
        event.kind == kEventSelectionMirrored)
      hatch_edit_event(event.kind, 0, event.first, event.second, &event.matrix);
    else if (event.kind == kEventLinkUpdate)
      hatch_edit_event(event.kind, event.sub_kind, event.first, event.second, nullptr);
    else if (event.kind == kEventSelectionDisplaced && event.members)
      hatch_stretch_event(*event.members);
    if (event.kind == kEventEntityCopied) {
      const ObjectId pair[2] = {event.first, event.second};
      notify_event(event.kind, pair);
    } else if (event.kind == kEventLinkUpdate) {
      LinkUpdateRecord record;
      record.bits = static_cast<uint32_t>(event.sub_kind);
      record.first = event.first;
      record.second = event.second;
      record.value = event.real;
      notify_event(event.kind, &record);
    } else if (event.kind >= kEventSelectionMoved && event.kind <= kEventSelectionMirrored) {
      double rows[12];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) rows[i * 4 + j] = event.matrix.m[i][j];
      notify_event(event.kind, rows);
    } else if (event.kind == kEventSelectionDisplaced) {
      const double d[3] = {event.matrix.m[0][3], event.matrix.m[1][3], event.matrix.m[2][3]};
      notify_event(event.kind, d);
    }
  };
  // An object an editing command changed in place tells its hatches through the same road as
  // the transforms: a link event of sub-kind 16, whose hatches are rebuilt at the next input.
  g_hatch_link_hooks.notify_if_hatch_linked = [](ObjectId id, int flag) {
    if (id.isNull() || !g_edit_event_hooks.notify || !hatch_is_linked(id)) return;
    EditEvent event;
    event.kind = kEventLinkUpdate;
    event.sub_kind = kChangedLinkedObject;
    event.first = event.second = id;
    event.real = flag;
    g_edit_event_hooks.notify(event);
  };
  // Applications select through the core's object selection.
  set_app_selection_runner(select_with_answers);
  // Entities and table records from applications' lists take the core's current properties,
  // are drawn and transformed by the core and the display, and tell the hatches that follow
  // them.
  install_app_interface_services();
  g_app_entity_services.notify_if_hatch_linked = g_hatch_link_hooks.notify_if_hatch_linked;
  set_application_selection_asker(app_selection_option, app_selection_listening);
  set_app_selection_option_routine(apply_selection_option);
  set_addon_command_finder(app_offer_command);
  set_addon_command_runner(app_run_offered_command);
  // A command line an application sends runs as a menu macro once its exchange is over: the
  // command core is not re-entered from inside a request.
  set_command_runner([](const char* text) {
    if (!text || !*text) return -1;
    std::string macro(text);
    if (macro.back() != '\n') macro.push_back('\n');
    set_pending_menu_text(macro.c_str());
    return 0;
  });
  // The hatches hear of erased entities from the first drawing on (the shut-down ends every
  // subscription).
  g_start_applications_hook = [] {
    subscribe_event_handler(
        [](int, const void* value) {
          if (value) hatch_erase_event(*static_cast<const ObjectId*>(value));
        },
        kEventEntityErased);
    // The rebuild works off the hatches changed since it last ran: a raise with nothing changed
    // since does nothing.
    subscribe_settled_event_handler([](int, const void*) { hatch_input_wait_event(); }, kEventInputWait);
    start_application_link();
  };
  // At shut-down the application's subscriptions, deliveries and selection sets go with it.
  g_end_applications_hook = [] {
    end_application_link();
    reset_app_events_state();
    app_free_all_selection_sets();
  };
}

}  // namespace tracery
