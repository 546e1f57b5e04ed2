#include "serialization/group_codes.h"

#include <cstring>
#include <vector>

#include "store/interface_strings.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "platform/runtime_objects.h"

namespace tracery {

// The codes of the tagged forms by value type. Coordinates travel as whole points under the
// code of their first coordinate (10, 210, 1010, ...), so the codes of the second and third
// coordinates only appear in the ranges of plain reals. Handles (5, 105, 1005) travel as
// hexadecimal text; the 8-byte type is for handles kept in their full form and for other
// 8-byte values, which travel the same way.
const GroupCodeRange g_group_code_ranges[] = {
    {-4, -4, kValueText},                      // operator text of selection filters
    {-3, -3, kValueNone},                      // extended-data marker
    {-2, -1, kValueWeakId},                    // entity names
    {0, 9, kValueText},                        // record name, texts, names, the handle
    {10, 19, kValuePoint},                     // points and directions
    {20, 59, kValueReal},                      // elevation, thickness, sizes, scales, angles
    {60, 79, kValueInt16},                     // visibility, colour, flags, counts, the space
    {90, 99, kValueInt32},
    {100, 109, kValueText},                    // subclass marker, control texts, handle
    {110, 149, kValueReal},
    {160, 169, kValueHandle},                  // 64-bit values, carried as 8 bytes
    {170, 179, kValueInt16},
    {210, 219, kValuePoint},                   // normals and directions
    {220, 239, kValueReal},
    {270, 279, kValueInt16},
    {280, 299, kValueInt8},                    // 8-bit values and flags
    {300, 309, kValueText},
    {310, 319, kValueChunk},
    {320, 329, kValueHandle},
    {330, 339, kValueWeakId},                  // reference ranges: weak (owners among them),
    {340, 349, kValueStrongId},                // strong,
    {350, 359, kValueOwningWeakId},            // owning weak,
    {360, 369, kValueOwningStrongId},          // owning strong
    {370, 389, kValueInt16},
    {390, 399, kValueHandle},
    {400, 409, kValueInt16},
    {410, 419, kValueText},
    {999, 999, kValueText},                    // comment
    {1000, 1003, kValueText},                  // extended data: text, application, control, layer
    {1004, 1004, kValueChunk},
    {1005, 1009, kValueText},                  // extended data: handle and further texts
    {1010, 1019, kValuePoint},
    {1020, 1059, kValueReal},
    {1060, 1070, kValueInt16},
    {1071, 1071, kValueInt32},
};
const int g_group_code_range_count = static_cast<int>(sizeof g_group_code_ranges / sizeof g_group_code_ranges[0]);

namespace {

// The lookup array: one entry per code from the first range's first code to the last range's
// last code. Codes outside it are never looked up there.
struct ValueTypeLookup {
  int first_code = 0;
  int size = 0;
  std::vector<uint8_t> types;

  ValueTypeLookup() {
    const GroupCodeRange* ranges = g_group_code_ranges;
    const int n = g_group_code_range_count;
    for (int i = 0; i < n; ++i) {
      TR_ASSERT(ranges[i].last >= ranges[i].first);
      if (i > 0) TR_ASSERT(ranges[i].first > ranges[i - 1].last);
    }
    first_code = ranges[0].first;
    size = ranges[n - 1].last - first_code + 1;
    types.assign(static_cast<size_t>(size), static_cast<uint8_t>(kValueUntyped));
    for (int i = 0; i < n; ++i) {
      for (int code = ranges[i].first; code <= ranges[i].last; ++code) {
        const int index = code - first_code;
        TR_ASSERT(index >= 0 && index < size);
        if (index >= 0 && index < size) types[static_cast<size_t>(index)] = static_cast<uint8_t>(ranges[i].type);
      }
    }
  }
};

const ValueTypeLookup& value_type_lookup() {
  // Built once, at the first call.
  static const ValueTypeLookup lookup;
  return lookup;
}

}  // namespace

int group_code_value_type(int16_t code) {
  const ValueTypeLookup& lookup = value_type_lookup();
  const int index = code - lookup.first_code;
  if (index < 0 || index >= lookup.size) return kValueUntyped;
  return lookup.types[static_cast<size_t>(index)];
}

void free_group_value(TypedValue* node) {
  if (!node) return;
  switch (group_code_value_type(node->code)) {
    case kValueText:
      free_interface_string(&node->value.text);
      break;
    case kValueChunk:
      if (node->value.chunk.data) string_heap_free(node->value.chunk.data);
      node->value.chunk.data = nullptr;
      node->value.chunk.length = 0;
      break;
    default:
      break;
  }
}

Status copy_group_value(TypedValue* dest, const TypedValue* source) {
  if (!dest || !source) return StatusNullArgument;
  *dest = *source;
  Status status = StatusOk;
  switch (group_code_value_type(source->code)) {
    case kValueText:
      dest->value.text = nullptr;
      status = replace_interface_string(source->value.text, &dest->value.text);
      break;
    case kValueChunk: {
      const uint16_t length = source->value.chunk.length;
      dest->value.chunk.data = nullptr;
      if (length == 0) break;
      TR_ASSERT(source->value.chunk.data != nullptr);
      if (!source->value.chunk.data) {
        dest->value.chunk.length = 0;
        break;
      }
      char* bytes = nullptr;
      status = alloc_interface_string(&bytes, length);
      if (status == StatusOk) {
        std::memcpy(bytes, source->value.chunk.data, length);
        dest->value.chunk.data = bytes;
      } else {
        dest->value.chunk.length = 0;
      }
      break;
    }
    default:
      break;
  }
  if (status != StatusOk) check_call_result("copy_group_value", __FILE__, __LINE__, status_text(status));
  return status;
}

TypedValue* copy_group_value_list(const TypedValue* first) {
  TypedValue* head = nullptr;
  TypedValue** tail = &head;
  for (const TypedValue* node = first; node; node = node->next) {
    TypedValue* copy = app_list_node_new(node->code);
    if (!copy) break;
    copy_group_value(copy, node);
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

}  // namespace tracery
