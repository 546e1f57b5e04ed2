#include "appinterface/entity_cursor_stack.h"

#include "bridge/entity_cursor.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

int g_entity_cursor_depth = 0;

namespace {
SavedCursorState* g_slots[kEntityCursorStackSlots] = {};
}

// The maker flag matters once entities are made from lists: the maker's polyline values then
// travel with the cursor. Provisional: entities are not made from lists until the application
// interface's entity maker is built, so the flag changes nothing.
int app_push_entity_cursor(int /*maker_flag*/) {
  TR_ASSERT(g_entity_cursor_depth < kEntityCursorStackSlots);
  if (g_entity_cursor_depth >= kEntityCursorStackSlots) return -1;
  SavedCursorState* saved = new_entity_walker();
  if (!saved) return -1;
  g_slots[g_entity_cursor_depth++] = saved;
  return 0;
}

int app_pop_entity_cursor(int /*maker_flag*/) {
  TR_ASSERT(g_entity_cursor_depth > 0);
  if (g_entity_cursor_depth <= 0) return -1;
  SavedCursorState* saved = g_slots[--g_entity_cursor_depth];
  g_slots[g_entity_cursor_depth] = nullptr;
  close_current_entity();
  delete_entity_walker(saved);
  return 0;
}

void reset_entity_cursor_stack_state() {
  while (g_entity_cursor_depth > 0) {
    --g_entity_cursor_depth;
    delete_entity_walker(g_slots[g_entity_cursor_depth]);
    g_slots[g_entity_cursor_depth] = nullptr;
  }
}
TR_REGISTER_STATE_RESET(reset_entity_cursor_stack_state, kResetRankProgram)

}  // namespace tracery
