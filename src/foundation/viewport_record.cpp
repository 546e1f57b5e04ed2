/*
 * Defines the viewport chain heads, the shared walk step over them and the reset that empties
 * them.
 */
#include "foundation/viewport_record.h"

#include "platform/state_reset.h"

namespace tracery {

ViewportRecord* g_current_viewport = nullptr;
ViewportRecord* g_viewport_list = nullptr;
ViewportRecord* g_viewport_work_list = nullptr;
ViewportRecord* g_viewport_redisplay_list = nullptr;
ViewportRecord g_sheet_viewport{};
int16_t g_view_list_depth = 0;
int16_t g_multiple_viewports = 0;
int16_t g_current_view_only = 0;

int next_view() {
  // Nothing advances here: the caller moves g_current_viewport to next_viewport between calls, or
  // the walk never ends.
  if (g_current_viewport) return 1;
  g_current_viewport = g_viewport_list;
  return 0;
}

void reset_viewport_record_state() {
  g_current_viewport = nullptr;
  g_viewport_list = nullptr;
  g_viewport_work_list = nullptr;
  g_viewport_redisplay_list = nullptr;
  // Freed before the assignment below overwrites the pointer with null; the array must therefore
  // come from new[].
  delete[] g_sheet_viewport.layer_bits;
  g_sheet_viewport = ViewportRecord{};
  g_view_list_depth = 0;
  g_multiple_viewports = 0;
  g_current_view_only = 0;
}
TR_REGISTER_STATE_RESET(reset_viewport_record_state, kResetRankProgram)

}  // namespace tracery
