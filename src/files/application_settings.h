#pragma once
// Settings for applications. A variable of the system-variable table (bridge/system_variables.h,
// the table SETVARIABLE uses) is read and set through its descriptor, hidden ones included, with
// the table's checks at the current command nesting. Any other name is looked up among the
// drawing's header variables without regard to case, read from the core's live values and set
// through the variable's own setter, after which the core takes the new values; handles,
// references and dates are read-only there.
//
// Provisional: the header variables are reached by their own names until the table has a row
// for each of them.
#include "store/typed_values.h"

namespace tracery {

// Reads a setting into item 0 of the exchange buffer (tag and value): 1 when it exists.
int app_read_setting(const char* name);
// Serves a set request (the value from item 0, then the name as a text): kReplyOk, or
// kReplyFailed with the interface's error number set where the failure has one (20 read-only,
// 22 a bad value, 100 a set already running).
int app_write_setting();
// Sets a variable of the system-variable table from one typed value node (type code 5000 plus
// the value's tag) as the program's own code does: 100, or -1 when the node holds no value or
// the set was refused.
int set_setting_from_list(const char* name, const TypedValue* node);
// Installs both into the request dispatcher.
void install_application_settings();

void reset_application_settings_state();

}  // namespace tracery
