#pragma once
// Configuration and alert services that the foundation relies on.
//
// Provisional: only the alert-or-print service is here so far.

namespace tracery {

// Set while the program's output is redirected (to a script log or a file); alerts are then
// printed on the command line instead of being shown in a box. At start it follows whether
// standard output is a terminal.
extern int g_alerts_redirected;

// Shows the text in an alert box, or prints it on the command line when output is redirected.
void show_alert_or_print(const char* text);

void reset_config_store_state();

}  // namespace tracery
