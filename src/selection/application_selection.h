#pragma once
// Selections that an external application asks for: the select loop runs with the answers the
// request gave (a method keyword and its points) before anything is asked of the user, and an
// optional entity test stands in for filter row 9 while it runs.
#include <string>
#include <vector>

#include "platform/object_id.h"

namespace tracery {

// The filter bit whose row the application's entity test takes.
inline constexpr int kFilterApplication = 0x200;

// Runs select_objects with the flags, options, mask and prompts (null: the standard ones). The
// queued answers are given first; when they run out the selection ends (an empty answer), unless
// none were queued: then the user answers. test (may be null) decides row 9 of the mask. The
// number of objects selected (in g_previous_selection).
int select_with_answers(int flags, const char* option_letters, int filter_mask, const std::vector<std::string>& answers,
                        const char* add_prompt, const char* remove_prompt, const char* keywords,
                        int (*test)(int entity_flags, ObjectId entity));

void reset_application_selection_state();

}  // namespace tracery
