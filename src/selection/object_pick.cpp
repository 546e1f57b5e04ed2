/*
 * Runs the entry's object search and reduces each hit to an id and one point.
 */
#include "selection/object_pick.h"

#include "foundation/frames.h"
#include "selection/selection_methods.h"

namespace tracery {

int pick_object_flags(const MethodEntry& entry, std::vector<PickedObject>* out) {
  out->clear();
  const bool fence = entry.method == kMethodFence;
  if (!fence && !is_pick_method(entry.method)) return 0;
  std::vector<FoundObject> found;
  find_entry_objects(entry, &found);
  for (const FoundObject& f : found) {
    PickedObject r;
    r.id = f.id;
    r.point = entry.first_point;
    // A fence hit without recorded crossings keeps the entry's first point.
    if (fence && !f.crossings.empty()) display_to_normal_point(f.crossings.front().display, r.point);
    out->push_back(r);
    // However many objects the search finds, a pick yields only the first.
    if (!fence) break;
  }
  return static_cast<int>(out->size());
}

}  // namespace tracery
