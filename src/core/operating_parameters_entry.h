#pragma once
// The operating parameters' part of the configuration dialogue (the prototype, the directories,
// the automatic save, the login name, file locking). The configuration calls it by operation:
// 1 load its record from the configuration store, 2 list the values, 3 run its menu, 4 store
// its record. The program installs the module that owns them at start-up; until one is
// installed, operation 3 says that the menu is not available and the others do nothing.
#include <cstddef>

namespace tracery {

using OperatingParametersEntry = int (*)(int operation);
// Installs the entry (null: the default); returns the previous one.
OperatingParametersEntry set_operating_parameters_entry(OperatingParametersEntry entry);
// Runs the operation through the installed entry: its result, 0 from the default.
int run_operating_parameters_menu(int operation);

// A text the menu leaves for the profile file (the default prototype); the configuration
// writes it there when the run is saved. Empty: nothing to write.
constexpr size_t kProfileTextSize = 262;
extern char g_profile_text[kProfileTextSize];

void reset_operating_parameters_entry_state();

}  // namespace tracery
