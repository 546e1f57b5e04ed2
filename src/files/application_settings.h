#pragma once
// Settings for applications: the drawing's header variables, found by name without regard to
// case, read from the core's live values and set through each variable's own setter (its checks
// included), after which the core takes the new values. Handles, references and dates are
// read-only here.
namespace tracery {

// Reads a setting into item 0 of the exchange buffer (tag and value): 1 when it exists.
int app_read_setting(const char* name);
// Serves a set request (the value from item 0, then the name as a text): kReplyOk, or
// kReplyFailed with the interface's error number set where the failure has one (20 read-only,
// 22 a bad value, 100 a set already running).
int app_write_setting();
// Installs both into the request dispatcher.
void install_application_settings();

void reset_application_settings_state();

}  // namespace tracery
