// Fuzzes the objects made and changed from tagged-value lists, over a drawing of one line: the
// input is cut into nodes (a 16-bit code, then the code's value: a text of up to 200 bytes, a
// chunk of up to 255 bytes, or 24 raw bytes), and the list is handed to the maker, to the maker
// that adds, to the modifier and to the hand-over with its take-back. Whatever the list holds
// is refused or made, never read outside its nodes, and nothing is left pending.
#include <cstdint>
#include <cstring>
#include <vector>

#include "appinterface/tagged_list_objects.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "serialization/group_codes.h"
#include "store/interface_strings.h"
#include "store/typed_values.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;

void start_drawing() {
  static const bool started = [] {
    tracery::fuzzing::start_module_quietly();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(new_database_facade());
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point2 = {10.0, 0.0, 0.0};
    append_current_entity();
    close_current_entity();
    return true;
  }();
  (void)started;
}

// The list of the input; null when it holds no node.
TypedValue* list_of(const uint8_t* data, size_t size) {
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  size_t at = 0;
  while (at + 2 <= size) {
    const int16_t code = static_cast<int16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    TypedValue* node = app_list_node_new(code);
    if (!node) break;
    const int type = group_code_value_type(code);
    if (app_node_owned_value(code) == 1 || type == kValueText) {
      size_t n = 0;
      while (at + n < size && n < 200 && data[at + n]) ++n;
      node->value.text = static_cast<char*>(string_heap_alloc(n + 1));
      if (node->value.text) {
        std::memcpy(node->value.text, data + at, n);
        node->value.text[n] = '\0';
      }
      at += n + (at + n < size ? 1 : 0);
    } else if (app_node_owned_value(code) == 2 || type == kValueChunk) {
      const size_t n = at < size ? data[at++] : 0;
      const size_t take = n <= size - at ? n : size - at;
      node->value.chunk.length = static_cast<uint16_t>(take);
      node->value.chunk.data = take ? string_heap_alloc(take) : nullptr;
      if (node->value.chunk.data) std::memcpy(node->value.chunk.data, data + at, take);
      else node->value.chunk.length = 0;
      at += take;
    } else {
      const size_t take = size - at < 24 ? size - at : 24;
      std::memcpy(node->value.bytes, data + at, take);
      at += take;
    }
    if (last) last->next = node;
    else first = node;
    last = node;
  }
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 13)) return 0;
  start_drawing();
  TypedValue* list = list_of(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      int space = 0;
      if (DbObjectFacade* made = make_object_from_list(list, &space)) delete_runtime_object(made);
      break;
    }
    case 1: {
      ObjectId id;
      make_object_and_add(list, data[0] & 4, &id);
      break;
    }
    case 2: apply_tagged_list(list); break;
    default: {
      std::vector<uint8_t> stream;
      if (hand_over_object_from_list(list, &stream)) {
        DbObjectFacade* taken = nullptr;
        int space = 0;
        if (take_pending_object(stream.data(), stream.size(), 1, &taken, &space) && taken)
          delete_runtime_object(taken);
      }
      break;
    }
  }
  app_list_free(list);
  close_current_entity();
  clear_pending_objects();
  tracery::fuzzing::check(pending_object_count() == 0);
  return 0;
}
