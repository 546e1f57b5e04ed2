#pragma once
// The object selection's two application options: a caller keyword the user typed, or a text the
// select loop does not understand, is handed to the application (status 26 with a short, 1 for
// the keyword and 2 for the text, and the text), which answers with entities and selection sets
// to take, a stop, or nothing.
// An application running inside the program's process is asked the same way, over the link
// opened on its registered exchange routine (appinterface/application_module.h).
#include "foundation/disk_list.h"

namespace tracery {

inline constexpr int kStatusSelectionOption = 26;

// Asks the application (option 32 or 64, with the text): -9 with *list, a new list of the named
// entities that exist and the members of the named sets; -14 for the short -1; -15 for any other
// short; -13 for a text, reported as an input error; -1 for nothing (or no link).
int app_selection_option(TempList** list, int option, const char* text);
// 1 while a link to an application is open.
int app_selection_listening();

}  // namespace tracery
