#pragma once
// The selection sets that the program keeps for applications. A set is a disk-backed list of
// entities behind a node with the set's name, a lock and a free-pending mark; an application
// sees only the name, a number unique for the run that travels with its check word (as entity
// names do). At most 128 sets live at once.
#include <cstdint>

#include "foundation/disk_list.h"

namespace tracery {

inline constexpr int kMaxAppSelectionSets = 128;
// The reply code of the request that made the set that leaves room for one more only.
inline constexpr int16_t kReplySetsNearlyFull = 12;
inline constexpr int16_t kAppErrorTooManySets = 3;
inline constexpr int16_t kAppErrorNoSuchSet = 4;

struct AppSetName {
  int32_t number = 0;
  int32_t check = 0;
};

// A new empty set: its member list, or null (g_app_error 3) when 128 exist. Its name goes to
// *name when given, else into the reply item at the index (tag 7; tag 0 and item 0's code 12
// when refused).
TempList* app_new_selection_set(int item, AppSetName* name);
// The member list of the named set, after storing the lock value in it; null with g_app_error 4
// when the check word is wrong or no set has the name.
TempList* app_find_selection_set(const AppSetName& name, int32_t lock);
// Clears the lock of the set owning the list; a set freed while locked is freed now.
void app_unlock_selection_set(TempList* members);
// Frees the named set (the name from the item when none is given); a locked set is only marked.
// A wrong check word or an unknown name does nothing.
void app_free_selection_set(int item, const AppSetName* name);
void app_free_all_selection_sets();
// Forgets every set without freeing it.
void app_reset_selection_sets();
int app_selection_set_count();
// Empties the target and copies into it the live members of the named set whose entity is not
// erased; each copied member is highlighted in all views. 1 when the target is not empty.
int app_copy_selection_set(TempList* target, int item, const AppSetName* name);
// The drawing session ends: every set is freed and the names handed out no longer pass.
void app_end_selection_session();

// The set requests, served through the handler table: non-zero for reply code 4, 0 when the
// handler set the reply code.
int app_serve_free_set();
int app_serve_set_nth();
int app_serve_set_length();
int app_serve_set_add();
int app_serve_set_delete();
int app_serve_set_member();
int app_serve_selection_info();
// The two sets of the object selection's options: G fills two new sets (item 0 and 1 get their
// names, tag 0 for one that stayed empty, which is freed again), S is handed copies of the two
// sets named in items 0 and 1.
int app_serve_option_sets_out();
int app_serve_option_sets_in();
// The object selection's option routine (above this folder), installed at start-up: the
// operation letter and two disk-backed lists.
using AppSelectionOptionRoutine = int (*)(char operation, void* first, void* second);
void set_app_selection_option_routine(AppSelectionOptionRoutine routine);

// Writes a set's name into a reply item (tag 7).
void app_put_set_name(int item, const AppSetName& name);

void reset_app_selection_sets_state();

}  // namespace tracery
