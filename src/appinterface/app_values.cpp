#include "appinterface/app_values.h"

#include <cstring>
#include <string>
#include <vector>

#include "appinterface/exchange_buffer.h"
#include "api/facade.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"
#include "foundation/base_services.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_app_error = 0;

namespace {

uint32_t g_key0 = 0x5a17c3e1u;
uint32_t g_key1 = 0x0f1e2d3cu;
// Ids handed out this session; a name's number is its index here plus 1.
std::vector<ObjectId> g_named_ids;

uint32_t check_of(uint32_t number) { return number ^ g_key1 ^ g_key0; }

// 1 when the id names an entity of the drawing that opens and is not erased.
int names_live_entity(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk || !object) return 0;
  const PersistentObject* impl = persistent_impl_of(object);
  const int live = impl && (impl->flags() & kObjEntity) && !impl->isErased() ? 1 : 0;
  object->close();
  return live;
}

char* owned_text(const std::string& text) {
  auto* copy = static_cast<char*>(string_heap_alloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

void start_name_session(uint32_t key0, uint32_t key1) {
  g_key0 = key0;
  g_key1 = key1;
  g_named_ids.clear();
}

void app_name_of(ObjectId id, int32_t* number, int32_t* check) {
  size_t i = 0;
  while (i < g_named_ids.size() && !(g_named_ids[i] == id)) ++i;
  if (i == g_named_ids.size()) g_named_ids.push_back(id);
  *number = static_cast<int32_t>(i + 1);
  *check = static_cast<int32_t>(check_of(static_cast<uint32_t>(*number)));
}

int app_name_check(int32_t number, int32_t check) {
  if (static_cast<uint32_t>(check) == check_of(static_cast<uint32_t>(number))) return 1;
  g_app_error = kAppErrorBadName;
  return 0;
}

int app_name_valid(int32_t number, int32_t check, ObjectId* id) {
  if (!app_name_check(number, check)) return 1;
  if (number <= 0 || static_cast<size_t>(number) > g_named_ids.size() ||
      !names_live_entity(g_named_ids[static_cast<size_t>(number - 1)])) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  *id = g_named_ids[static_cast<size_t>(number - 1)];
  return 0;
}

int app_item_to_node(int index, TypedValue* node) {
  const ExchangeBuffer& b = g_core_item_array;
  const int v = value_offset(index);
  const int16_t tag = item_tag(index);
  node->code = static_cast<int16_t>(tag >= 0 ? kTypeCodeBase + tag : tag - kTypeCodeBase);
  std::memset(node->value.bytes, 0, sizeof node->value.bytes);
  switch (tag) {
    case kTagReal:
      node->value.real = buffer_f64(b, v);
      return tag;
    case kTagPoint2:
      node->value.point[0] = buffer_f64(b, v);
      node->value.point[1] = buffer_f64(b, v + 8);
      return tag;
    case kTagPoint3:
      for (int i = 0; i < 3; ++i) node->value.point[i] = buffer_f64(b, v + 8 * i);
      return tag;
    case kTagShort:
    case 14: case 16: case 17: case 18: case 19: case 21:
      node->value.int16 = buffer_i16(b, v);
      return tag;
    case kTagLong:
      node->value.int32 = buffer_i32(b, v);
      return tag;
    case kTagEntityName:
    case kTagSetName:
      node->value.words[0] = buffer_i32(b, v);
      node->value.words[1] = buffer_i32(b, v + 4);
      return tag;
    case kTagText:
    case kTagLongTextAssembled: {
      std::string text;
      if (!item_text(index, &text)) break;
      node->code = kTypeCodeBase + kTagText;
      node->value.text = owned_text(text);
      if (!node->value.text) break;
      return tag;
    }
    default:
      break;
  }
  node->code = kTypeCodeBase;
  return 0;
}

int app_items_to_list(TypedValue** list) {
  *list = nullptr;
  TypedValue* tail = nullptr;
  g_item_cursor = 0;
  for (;;) {
    const int at = app_next_item();
    if (at < 0) {
      app_list_free(*list);
      *list = nullptr;
      return at;
    }
    if (item_tag(at) == kTagNone) return 100;
    TypedValue* node = app_list_node_new(kTypeCodeBase);
    if (!node || app_item_to_node(at, node) == 0) {
      app_list_free(node);
      app_list_free(*list);
      *list = nullptr;
      return kItemDamaged;
    }
    if (tail) tail->next = node; else *list = node;
    tail = node;
  }
}

int app_list_to_items(const TypedValue* node) {
  ExchangeBuffer& b = g_core_item_array;
  for (; node; node = node->next) {
    const int kind = node->code - kTypeCodeBase;
    const size_t length = kind == kTagText && node->value.text ? std::strlen(node->value.text) : 0;
    const int at = app_reserve_out_items(length);
    if (at < 0) return -1;
    const int v = value_offset(at);
    set_item_tag(at, static_cast<int16_t>(kind));
    switch (kind) {
      case kTagReal: put_buffer_f64(b, v, node->value.real); break;
      case kTagPoint2:
        put_buffer_f64(b, v, node->value.point[0]);
        put_buffer_f64(b, v + 8, node->value.point[1]);
        break;
      case kTagPoint3:
        for (int i = 0; i < 3; ++i) put_buffer_f64(b, v + 8 * i, node->value.point[i]);
        break;
      case kTagShort: put_buffer_i16(b, v, node->value.int16); break;
      case kTagLong: put_buffer_i32(b, v, node->value.int32); break;
      case kTagEntityName:
      case kTagSetName:
        put_buffer_i32(b, v, node->value.words[0]);
        put_buffer_i32(b, v + 4, node->value.words[1]);
        break;
      case kTagText: write_item_text(at, node->value.text ? node->value.text : ""); break;
      case 14: case 16: case 17: case 18: case 19: case 21: put_buffer_i16(b, v, -1); break;
      case kTagNone: break;
      default: TR_ASSERT(!"a list node of a kind that has no item form"); set_item_tag(at, kTagNone); break;
    }
  }
  const int end = app_reserve_out_items(0);
  if (end < 0) return -1;
  set_item_tag(end, kTagNone);
  return 0;
}

void reset_app_values_state() {
  g_app_error = 0;
  g_key0 = 0x5a17c3e1u;
  g_key1 = 0x0f1e2d3cu;
  g_named_ids.clear();
  g_named_ids.shrink_to_fit();
}
TR_REGISTER_STATE_RESET(reset_app_values_state, kResetRankProgram)

}  // namespace tracery
