/*
 * Gathers the objects the user selects into a vector of ids and serves as the select hook of the
 * editing commands.
 */
#include "commands/edit/edit_selection.h"

#include <vector>

#include "commands/edit/transform_selection.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"

namespace tracery {

namespace {

int select_for_edit(std::vector<ObjectId>* out) {
  SelectionSet* set = select_objects_into_set(0, nullptr, kDefaultSelectionMask);
  if (!set) return 0;
  ObjectId id;
  for (selection_set_rewind(set); selection_set_next(set, &id) == 0;) out->push_back(id);
  free_selection_set(set);
  // Ids are appended, so entries already in out count too.
  return static_cast<int>(out->size());
}

}  // namespace

void install_edit_selection() { g_edit_selection_hooks.select = select_for_edit; }

}  // namespace tracery
