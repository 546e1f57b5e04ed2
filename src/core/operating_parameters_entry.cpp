#include "core/operating_parameters_entry.h"

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

char g_profile_text[kProfileTextSize] = {};

namespace {

constexpr int kUnavailableGroup = 66;
constexpr int kUnavailableId = 30;

int default_entry(int operation) {
  if (operation == 3) print_message("%s\n", lookup_message(kUnavailableGroup, kUnavailableId));
  return 0;
}

OperatingParametersEntry g_entry = nullptr;

}  // namespace

OperatingParametersEntry set_operating_parameters_entry(OperatingParametersEntry entry) {
  OperatingParametersEntry previous = g_entry;
  g_entry = entry;
  return previous;
}

int run_operating_parameters_menu(int operation) { return (g_entry ? g_entry : default_entry)(operation); }

void reset_operating_parameters_entry_state() {
  g_entry = nullptr;
  g_profile_text[0] = '\0';
}
TR_REGISTER_STATE_RESET(reset_operating_parameters_entry_state, kResetRankProgram)

}  // namespace tracery
