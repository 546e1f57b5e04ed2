#pragma once
// The dictionary requests of applications: the root dictionary, searching a dictionary by key
// and stepping through its entries (the object replied as group-code items), renaming, removing
// and adding entries. Served through the handler table.
#include <cstdint>

#include "platform/object_id.h"
#include "store/typed_values.h"

namespace tracery {

// The object as a group-code list: its name (-1), then the pairs of its group-coded form. 0
// with *out (a new list), 1 with g_app_error 10 when the object cannot be read.
int app_object_to_list(ObjectId id, TypedValue** out);

int app_serve_root_dictionary();
int app_serve_dictionary_search();
int app_serve_dictionary_next();
int app_serve_dictionary_rename();
int app_serve_dictionary_remove();
int app_serve_dictionary_add();

void reset_app_dictionary_requests_state();

}  // namespace tracery
