/*
 * Shows an alert in a box, or prints it when standard output is not a terminal, which is tested at
 * program start and on reset.
 */
#include "dialogs/config_store.h"

#include <unistd.h>

#include "foundation/base_services.h"
#include "platform/shell.h"

namespace tracery {

namespace {

int output_is_redirected() { return isatty(STDOUT_FILENO) ? 0 : 1; }

}  // namespace

int g_alerts_redirected = output_is_redirected();

void show_alert_or_print(const char* text) {
  if (!text) return;
  if (g_alerts_redirected) print_message("%s\n", text);
  else alert_box(0, text);
}

void reset_config_store_state() { g_alerts_redirected = output_is_redirected(); }

}  // namespace tracery
