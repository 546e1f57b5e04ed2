#pragma once
// One object at a time from a method entry, for the commands that work on single picked objects
// (trim, extend, break): a pick hands out the object under it with the pick point; a fence hands
// out every object it crosses, in crossing order, each with the place where the fence first
// crosses it.
#include <vector>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

struct MethodEntry;

struct PickedObject {
  ObjectId id;
  Point3 point{};  // normal frame
};

// The objects the entry hands out, in order (none for other methods or when nothing is under
// the pick); their number.
int pick_object_flags(const MethodEntry& entry, std::vector<PickedObject>* out);

}  // namespace tracery
