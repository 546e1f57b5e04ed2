#pragma once
// The dictionary requests of applications: the root dictionary, searching a dictionary by key
// and stepping through its entries (the entry's name, then its object's group-code items as the
// core-item serializer writes them), renaming, removing and adding entries. Served through the handler table.
#include <cstdint>

#include "platform/object_id.h"
#include "store/typed_values.h"

namespace tracery {

int app_serve_root_dictionary();
int app_serve_dictionary_search();
int app_serve_dictionary_next();
int app_serve_dictionary_rename();
int app_serve_dictionary_remove();
int app_serve_dictionary_add();

}  // namespace tracery
