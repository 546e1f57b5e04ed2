#include "foundation/viewport_record.h"

#include "platform/state_reset.h"

namespace tracery {

ViewportRecord* g_current_viewport = nullptr;
ViewportRecord* g_viewport_list = nullptr;
ViewportRecord* g_viewport_work_list = nullptr;

int next_view() {
  if (g_current_viewport) return 1;
  g_current_viewport = g_viewport_list;
  return 0;
}

void reset_viewport_record_state() {
  g_current_viewport = nullptr;
  g_viewport_list = nullptr;
  g_viewport_work_list = nullptr;
}
TR_REGISTER_STATE_RESET(reset_viewport_record_state, kResetRankProgram)

}  // namespace tracery
