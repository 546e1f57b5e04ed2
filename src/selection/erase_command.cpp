#include "selection/erase_command.h"

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/new_entity.h"
#include "foundation/entity_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"
#include "selection/preselection.h"

namespace tracery {

TempList g_last_erased;
int (*g_prepared_selection_test)() = nullptr;

namespace {

constexpr int kEraseCommandNumber = 14;
// The erase selection offers every option.
constexpr const char* kEraseOptionLetters = nullptr;

int erase_handler(int, const char*) {
  if (erase_command() && g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

}  // namespace

int select_for_erase() {
  if (g_prepared_selection_test && g_prepared_selection_test() && apply_selection_option('Q', nullptr, nullptr) == 0)
    return 1;
  return select_objects_default(kSelectKeepHighlighted, kEraseOptionLetters) > 0 ? 1 : 0;
}

void erase_previous_selection() {
  rewind_temp_list(&g_previous_selection);
  TempListEntry e;
  while (next_temp_list_entry(&g_previous_selection, &e) == 0) {
    if (temp_list_entry_is_deleted(e) || e.id.isNull()) continue;
    seek_current_entity(e.id);
    erase_current_entity_dropping_display_1();
  }
  close_current_entity();
  close_temp_list(&g_last_erased);
  if (!temp_list_is_empty(&g_previous_selection)) record_undo_selection_reset();
  temp_list_move(&g_last_erased, &g_previous_selection);
  open_temp_list(&g_previous_selection);
  rewind_temp_list(&g_last_erased);
}

int erase_command() {
  if (!select_for_erase()) return 0;
  erase_previous_selection();
  return 1;
}
int erase_command_entry() { return erase_command(); }

int select_into_previous() {
  if (select_objects_default(kSelectKeepHighlighted, kEraseOptionLetters) <= 0) return 0;
  rewind_temp_list(&g_previous_selection);
  return 1;
}

void erase_selected_objects() {
  rewind_temp_list(&g_previous_selection);
  erase_previous_selection();
}

void release_drawing_selection_sets() {
  for (TempList& set : g_selection_level_sets) close_temp_list(&set);
  for (TempList& log : g_selection_step_logs) close_temp_list(&log);
  close_temp_list(&g_current_selection);
  close_temp_list(&g_previous_selection);
  close_temp_list(&g_preselection);
  close_temp_list(&g_key_point_entities);
  close_temp_list(&g_last_erased);
  g_preselection_highlighted = 0;
  g_key_points_shown = 0;
}

void install_erase_command() { set_command_handler(kEraseCommandNumber, erase_handler); }

void reset_erase_command_state() {
  close_temp_list(&g_last_erased);
  g_prepared_selection_test = nullptr;
}
TR_REGISTER_STATE_RESET(reset_erase_command_state, kResetRankProgram)

}  // namespace tracery
