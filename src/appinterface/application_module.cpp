#include "appinterface/application_module.h"

#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

ApplicationLink g_application_link = {0, ""};

int open_application_module(const char* name) {
  copy_text_bounded(g_application_link.name, name ? name : "", sizeof g_application_link.name - 1);
  g_application_link.active = 1;
  return 0;
}

void close_application_module() { g_application_link.active = 0; }

void reset_application_module_state() { g_application_link = {0, ""}; }
TR_REGISTER_STATE_RESET(reset_application_module_state, kResetRankProgram)

}  // namespace tracery
