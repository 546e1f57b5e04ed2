#include "store/typed_values.h"

#include <cstring>

#include "foundation/base_services.h"
#include "platform/runtime_objects.h"

namespace tracery {

namespace {

// Printed when a node cannot be had; the catalogue may itself be what ran out of memory.
constexpr const char* kNoMemoryForNode = "Out of memory for a value list.\n";

constexpr int16_t kTextTypeTag = 0x5005;   // the type tag of an extended-data text item
constexpr int16_t kTextTypeCode = 5005;    // a plain text value of an application list

}  // namespace

int app_node_owned_value(int16_t code) {
  if (code == 1004 || (code >= 310 && code <= 319)) return 2;
  if (code == kTextTypeCode || code == kTextTypeTag || code == -4) return 1;
  const int base = code >= 1000 && code <= 4999 ? code - 1000 : code;
  if ((base >= 0 && base <= 9) || (base >= 100 && base <= 109) || (base >= 300 && base <= 309)) return 1;
  // The other text codes of the group-code table (packed data hands them out too).
  if ((code >= 410 && code <= 419) || code == 999) return 1;
  return 0;
}

TypedValue* app_list_node_new(int16_t code) {
  auto* node = static_cast<TypedValue*>(mem_alloc(sizeof(TypedValue)));
  if (!node) {
    print_message("%s", kNoMemoryForNode);
    return nullptr;
  }
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  node->code = code;
  return node;
}

int app_list_free(TypedValue* first) {
  while (first) {
    TypedValue* next = first->next;
    switch (app_node_owned_value(first->code)) {
      case 1:
        if (first->value.text) string_heap_free(first->value.text);
        break;
      case 2:
        if (first->value.chunk.data) string_heap_free(first->value.chunk.data);
        break;
      default:
        break;
    }
    mem_free(first);
    first = next;
  }
  return 100;
}

}  // namespace tracery
