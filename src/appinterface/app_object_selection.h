#pragma once
// Object selection for applications: a request names a method (a mode letter with its points,
// a mode text of options, or nothing for an interactive selection) and optionally a group-code
// filter; the command core's object selection runs with them and what it selected becomes a new
// application selection set.
#include <string>
#include <vector>

#include "appinterface/app_selection_sets.h"
#include "platform/object_id.h"

namespace tracery {

// The object selection of the program (above this folder), installed at start-up: it runs the
// select loop with the flags, option letters and filter mask, giving the answers first (none:
// the user answers), the prompts and keywords (null: the standard ones), and the entity test
// that stands in for the application's filter row. The number of objects selected, which are
// then the previous selection.
using AppSelectionRunner = int (*)(int flags, const char* option_letters, int filter_mask,
                                   const std::vector<std::string>& answers, const char* add_prompt,
                                   const char* remove_prompt, const char* keywords,
                                   int (*test)(int entity_flags, ObjectId entity));
AppSelectionRunner set_app_selection_runner(AppSelectionRunner runner);

// Selection flags word: its start, and what a filter with records adds.
inline constexpr int kAppSelectionStartFlags = 130;
inline constexpr int kAppSelectionInteractiveFlags = 194;
inline constexpr int kAppSelectionFiltered = 512;

// Serves one selection request from the request items: 1, with *made 1 and the new set's name
// in *name when something was selected (the reply then names the set), else the reply is tag 0;
// -1 when its items are damaged (a text or a filter running past the buffer).
int app_select_objects(AppSetName* name, int* made);
// The handler of the selection request.
int app_serve_select_objects();

void reset_app_object_selection_state();

}  // namespace tracery
