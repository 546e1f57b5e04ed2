// The tracery program: start-up, the drawing sessions with their command loop, and shut-down.

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/safe_replace.h"
#include "foundation/input_services.h"
#include "core/script_input.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "commands/create/creation_commands.h"
#include "core/screen_drawing.h"
#include "core/view_commands.h"
#include "bridge/database_bridge.h"
#include "bridge/pending_redraw.h"
#include "display/drawing_refile.h"
#include "display/spatial_index.h"
#include "core/command_loop.h"
#include "commands/edit/restore_erased_command.h"
#include "selection/erase_command.h"
#include "selection/preselection.h"
#include "selection/group_selection.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"
#include "core/drawing_file_check.h"
#include "foundation/base_services.h"
#include "core/drawing_file_commands.h"
#include "core/startup.h"
#include "core/window_input.h"
#include "core/command_loop.h"
#include "objectdb/undo_journal.h"
#include "display/viewport_layout.h"
#include "display/display_choice.h"
#include "display/graphics_cursor.h"
#include "display/polygon_fill.h"
#include "commands/create/polyline_command.h"
#include "commands/edit/array_command.h"
#include "commands/edit/break_command.h"
#include "commands/edit/mirror_command.h"
#include "commands/edit/trim_extend_command.h"
#include "commands/edit/transform_selection.h"
#include "display/entity_screen.h"
#include "dialogs/dialog_manager.h"
#include "entities/entity_classes.h"
#include "annotation/text_entity_services.h"
#include "appinterface/request_dispatcher.h"
#include "core/typed_input.h"
#include "core/text_measure_hooks.h"
#include "core/undo_command.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/view_change.h"
#include "commands/edit/edit_selection.h"
#include "appinterface/program_link.h"
#include "appinterface/request_dispatcher.h"
#include "files/application_settings.h"
#include "core/line_reader.h"
#include "core/command_table.h"
#include "files/interchange_writer.h"
#include "commands/settings/help_access.h"
#include "commands/settings/settings_commands.h"
#include "files/drawing_files.h"
#include "files/drawing_open.h"
#include "files/old_drawing_reader.h"
#include "files/record_format_load.h"
#include "output/page_description_export.h"
#include "files/file_utilities.h"
#include "output/device_slot_config.h"
#include "output/plot_command.h"
#include "output/polygon_accumulator.h"
#include "platform/shell.h"
#include "platform/standard_input.h"
#include "selection/coordinate_system_command.h"
#include "selection/object_snap.h"
#include "selection/select_command.h"

int main(int argc, char** argv) {
  // A closed standard descriptor gets /dev/null, so that no file opened later takes its place.
  tracery::reserve_standard_descriptors();
  // Ctrl+C at the terminal cancels the command in progress (the line reader's cancel key).
  tracery::install_cancel_handler();
  // A write past the file-size limit or into a closed pipe fails as a write; a save then fails
  // as any save does, instead of the process ending with its work half on disk.
  tracery::ignore_write_signals();
  // Internal reports go to standard error with a short notice on the command line; a fatal
  // error lets go of the drawing's lock file before the program ends.
  tracery::route_program_reports();
  tracery::set_fatal_cleanup(tracery::release_drawing_lock);
  // Standard input that is a pipe or a file is a script: its lines are echoed and no
  // abbreviation is tried on its command words. /dev/null or a closed input gives nothing; a
  // terminal shows what is typed there itself, so the line reader echoes only the window's keys.
  const tracery::StandardInputKind input_kind = tracery::standard_input_kind();
  tracery::g_stdin_is_script = input_kind == tracery::StandardInputKind::Script ? 1 : 0;
  tracery::g_terminal_echoes = input_kind == tracery::StandardInputKind::Terminal ? 1 : 0;
  if (input_kind == tracery::StandardInputKind::Nothing) tracery::end_key_source();
  tracery::set_answer_source(tracery::read_input_line);
  // The commands built above the core, reached through its tables.
  tracery::install_drawing_file_commands();
  // Drawings of the record format open through their own reader.
  tracery::set_record_format_loader(tracery::load_record_format_file);
  // Drawings of the oldest versions are converted to the current version before they open.
  tracery::set_old_version_converter(tracery::convert_old_drawing_for_open);
  // The entity classes built above the object model give its class descriptors their objects.
  tracery::install_entity_classes();
  // Texts measure themselves in their styles' fonts.
  tracery::install_text_entity_services();
  tracery::install_core_text_measure_hooks();
  // Point entry and the entity commands (LINE).
  tracery::install_new_entity_commands();
  tracery::install_creation_commands();
  // The polyline command and the transforms of a selection (MOVE, COPY, ROTATE, SCALE).
  tracery::install_polyline_command();
  tracery::install_transform_commands();
  tracery::install_array_command();
  tracery::install_mirror_command();
  tracery::install_trim_extend_commands();
  tracery::install_break_command();
  // An edited entity leaves the screen where it was and is drawn where it is now.
  tracery::g_edit_display_hooks.erase = [](tracery::ObjectId id) { tracery::erase_entity_from_views(id, 1); };
  tracery::g_edit_display_hooks.redraw = tracery::draw_current_entity_into_views;
  tracery::install_edit_selection();
  // Entities changed by code that does not draw them (applications, undo, property changes) are
  // queued when they close and drawn anew when the command ends.
  tracery::install_pending_redraw();
  tracery::g_pending_redraw_display.drop_display = [](tracery::ObjectId id) { tracery::erase_entity_from_views(id, 1); };
  tracery::g_pending_redraw_display.index_entity = tracery::file_entity_by_id;
  tracery::g_pending_redraw_display.draw_current = tracery::draw_current_entity_into_views;
  // The selection filters that the disk-backed lists reach through their hooks (the core may not
  // include the selection module, which builds on it).
  tracery::install_selection_filter_hooks();
  // Object snap at point prompts, and the coordinate-system command.
  tracery::install_object_snap();
  tracery::install_coordinate_system_command();
  // The entity drawing behind the core's, the display's and the object model's hooks.
  tracery::install_screen_drawing();
  tracery::install_view_layout_saving();
  // ZOOM, PAN and the named views.
  tracery::install_view_commands();
  // Erasing a selection and restoring what was erased.
  tracery::install_erase_command();
  tracery::install_select_command();
  tracery::install_prompt_pick();
  tracery::install_group_member_highlighting();
  tracery::install_restore_erased_command();
  // The interchange export (EXPORT).
  tracery::install_interchange_export_command();
  // UNDO, U and REDO; the drawing is regenerated after an undo changed it.
  tracery::install_undo_commands();
  // The drafting-aid and settings commands, and HELP with the help file.
  tracery::install_settings_commands();
  tracery::install_script_commands();
  tracery::install_help_command();
  tracery::UndoDisplayHooks undo_display;
  // What the undo put back is filed in the spatial index again, and the views are rebuilt:
  // their display files still show the entities as they were before the undo.
  undo_display.regenerate = tracery::refile_drawing_and_rebuild_views;
  // A coordinate system put back is applied again, and the grids that follow it redisplayed;
  // every viewport's crosshair axes follow what was put back.
  undo_display.apply_coordinate_system = tracery::apply_restored_coordinate_system;
  undo_display.refresh_viewport = tracery::update_crosshair_axes;
  tracery::set_undo_display_hooks(undo_display);
  // The selection sets emptied when their drawing goes.
  tracery::install_selection_display_conversion();
  tracery::g_pick_box_size_source = [] { return tracery::g_pick_box_size; };
  // The selection sets and the add-ons' help topics go with their drawing.
  tracery::g_drawing_closing_hook = [] {
    tracery::drop_pending_redraws();
    tracery::release_drawing_selection_sets();
    tracery::release_help_topics();
    tracery::destroy_index_tree();
    tracery::cancel_owed_filing();
  };
  // What the bridge changes in the drawing marks it modified, so that leaving asks to save.
  tracery::g_bridge_program_hooks.mark_drawing_modified = tracery::mark_drawing_modified;
  // New entities go to the space that is active: the sheet's while sheet space is.
  tracery::g_bridge_program_hooks.in_sheet_space = tracery::sheet_space_active;
  // Test hook of the end-to-end tests: a listing of the drawing's entities after every change.
  if (const char* listing = std::getenv("TRACERY_ENTITY_LISTING"))
    tracery::copy_text_bounded(tracery::g_entity_listing_path, listing, sizeof tracery::g_entity_listing_path - 1);
  if (const char* handles = std::getenv("TRACERY_ENTITY_LISTING_HANDLES")) tracery::g_entity_listing_handles = handles[0] == '1';
  tracery::g_fill_interrupt_poll = tracery::poll_interrupt;
  tracery::install_polygon_accumulator();
  tracery::install_plot_command();
  tracery::install_export_eps_command();
  tracery::install_file_utilities_command();
  tracery::install_config_command();
  // The dialog definitions, loaded by the start-up once the screen is open.
  tracery::g_start_dialogs_hook = [] { tracery::start_dialogs(nullptr); };
  // What the undo journal records marks the drawing modified.
  tracery::UndoJournalHooks undo_hooks;
  undo_hooks.mark_modified = tracery::mark_drawing_modified;
  tracery::set_undo_journal_hooks(undo_hooks);
  // Applications ask the user through the core's typed input.
  tracery::set_app_input_services({tracery::get_point, tracery::get_distance_value, tracery::get_real,
                                   tracery::get_integer, tracery::get_keyword});
  // The configured application is started with the first drawing and ended at shut-down.
  tracery::install_application_settings();
  {
    tracery::AppProgramServices services;
    services.other_command_name = [](const char* name, int from_untranslated) {
      return tracery::other_command_name(name, from_untranslated, 0);
    };
    services.show_help = tracery::show_help;
    services.register_help = tracery::register_help_topic;
    services.unregister_help = tracery::unregister_help_topic;
    tracery::set_app_program_services(services);
  }
  tracery::set_addon_command_finder(tracery::app_offer_command);
  tracery::set_addon_command_runner(tracery::app_run_offered_command);
  // A command line an application sends runs as a menu macro once its exchange is over: the
  // command core is not re-entered from inside a request.
  tracery::set_command_runner([](const char* text) {
    if (!text || !*text) return -1;
    std::string macro(text);
    if (macro.back() != '\n') macro.push_back('\n');
    tracery::set_pending_menu_text(macro.c_str());
    return 0;
  });
  tracery::g_start_applications_hook = [] { tracery::start_application_link(); };
  tracery::g_end_applications_hook = tracery::end_application_link;
  // The screen: a window when a display is reachable, else (or with --raster) the raster.
  int force_raster = 0;
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raster") == 0) force_raster = 1;
    else argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  // The window's keys, buttons and close request go into the command core's event queue.
  tracery::install_screen_driver_and_input(force_raster);
  return tracery::program_main(kept, argv);
}
