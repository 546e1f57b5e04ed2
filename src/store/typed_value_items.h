#pragma once
// Object ids in typed value nodes. A node of an id code (the entity names and the reference
// ranges) keeps the id entry's address in the first word of its value, where an application's
// entity name keeps it too, followed there by its check word.
#include "store/typed_values.h"
#include "platform/object_id.h"

namespace tracery {

// The id the node's value holds (null for a null node).
ObjectId typed_value_id(const TypedValue* node);
// Stores the id into the node's value; the rest of the value is cleared.
void set_typed_value_id(TypedValue* node, ObjectId id);

}  // namespace tracery
