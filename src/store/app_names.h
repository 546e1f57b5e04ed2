#pragma once
// Entity names handed to external applications: an object id sealed with a check word, so that
// a name an application forged or altered is recognised when it comes back. The check word is a
// keyed hash of the id with a key drawn at random once per process.
#include <cstdint>

namespace tracery {

struct AppEntityName {
  uintptr_t id_word = 0;  // the object id (the id entry's address)
  uint64_t check = 0;     // keyed hash of id_word
};

// Stores the check word of the name's id word.
void app_name_tag(AppEntityName* name);
// 1 when the name's check word belongs to its id word, 0 when it does not (or for null).
int app_name_check(const AppEntityName* name);

// Forgets the key: the next name gets a new one, and names sealed before no longer verify.
void reset_app_name_state();

}  // namespace tracery
