#include "commands/edit/restore_erased_command.h"

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/new_entity.h"
#include "display/entity_drawing.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/viewport_record.h"
#include "selection/erase_command.h"

namespace tracery {

namespace {

constexpr int kRestoreCommandNumber = 26;

int restore_handler(int, const char*) {
  restore_erased_command();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

}  // namespace

void restore_erased_command() {
  if (rewind_temp_list(&g_last_erased) != 0) {
    g_input_pending = 1;
    return;
  }
  TempListEntry e;
  while (next_temp_list_entry(&g_last_erased, &e) == 0) {
    if (temp_list_entry_is_deleted(e) || e.id.isNull()) continue;
    seek_current_entity(e.id);
    if (g_current_entity.type > 0) continue;  // no longer erased
    restore_current_entity();
    TR_ASSERT(g_current_entity.type > 0);
    // Drawn in the views being worked on, into their display files (where redraw and selection
    // find it again); without views (no screen yet) there is nothing to draw.
    if (g_viewport_work_list) {
      if (g_new_entity_hooks.draw) g_new_entity_hooks.draw();
      else add_current_entity();
    }
  }
  close_current_entity();
  close_temp_list(&g_previous_selection);
  temp_list_move(&g_previous_selection, &g_last_erased);
  rewind_temp_list(&g_previous_selection);
}

void install_restore_erased_command() { set_command_handler(kRestoreCommandNumber, restore_handler); }

}  // namespace tracery
