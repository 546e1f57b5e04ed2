#include "display/owed_picture.h"

#include "model/objects/current_database.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// The drawing whose first picture is owed, or null.
const DatabaseImpl* g_owed_database = nullptr;
OwedPictureHooks g_hooks;

}  // namespace

void set_owed_picture_hooks(const OwedPictureHooks& hooks) { g_hooks = hooks; }

void owe_first_picture() { g_owed_database = g_current_database_impl; }

int first_picture_owed() { return g_owed_database && g_owed_database == g_current_database_impl ? 1 : 0; }

int draw_owed_picture() {
  if (!first_picture_owed() || (g_hooks.may_draw && !g_hooks.may_draw())) return 0;
  // Cleared first: the drawing's own rebuild must not find it owed again.
  g_owed_database = nullptr;
  if (g_hooks.draw) g_hooks.draw();
  return 1;
}

void cancel_owed_picture() { g_owed_database = nullptr; }

void reset_owed_picture_state() {
  g_owed_database = nullptr;
  g_hooks = OwedPictureHooks{};
}
TR_REGISTER_STATE_RESET(reset_owed_picture_state, kResetRankProgram);

}  // namespace tracery
