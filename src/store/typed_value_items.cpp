#include "store/typed_value_items.h"

#include <cstring>

namespace tracery {

ObjectId typed_value_id(const TypedValue* node) {
  if (!node) return kNullId;
  return ObjectId(static_cast<IdEntry*>(node->value.pointer));
}

void set_typed_value_id(TypedValue* node, ObjectId id) {
  if (!node) return;
  std::memset(node->value.bytes, 0, sizeof node->value.bytes);
  node->value.pointer = id.entry();
}

}  // namespace tracery
