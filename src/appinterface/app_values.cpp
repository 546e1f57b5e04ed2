/*
 * Moves values between linked lists of typed nodes and the tagged items of the exchange buffer,
 * and issues and checks the names by which applications refer to objects. Group-code values are
 * classified by group_class on the way out and on the way in, which keeps both directions in the
 * same form; other values carry their tag in the node's code, shifted by kTypeCodeBase. Reading
 * advances a shared item cursor, and writing reserves the next free item for each value. A name is
 * a position in the session's table of ids together with a check word made from two session keys.
 */
#include "appinterface/app_values.h"

#include <cstring>
#include <string>
#include <vector>

#include "appinterface/exchange_buffer.h"
#include "api/facade.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "foundation/base_services.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

// Set by failures and not cleared by a success here, so it has meaning only after a call that
// reported failure.
int16_t g_app_error = 0;

namespace {

uint32_t g_key0 = 0x5a17c3e1u;
uint32_t g_key1 = 0x0f1e2d3cu;
// Ids handed out this session; a name's number is its index here plus 1.
std::vector<ObjectId> g_named_ids;

// The word is not stored anywhere: a name is checked by computing it again from the number. With
// keys 2 and 4, number 1 would give 1 ^ 4 ^ 2 = 7.
uint32_t check_of(uint32_t number) { return number ^ g_key1 ^ g_key0; }

// 1 when the id names an entity of the drawing that opens and is not erased.
int names_live_entity(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk || !object) return 0;
  const PersistentObject* impl = persistent_impl_of(object);
  // Worked out before the close, because impl is reached through the open object.
  const int live = impl && (impl->flags() & kObjEntity) && !impl->isErased() ? 1 : 0;
  object->close();
  return live;
}

// Null means that the string heap gave no memory; callers treat that as a failed item.
char* owned_text(const std::string& text) {
  auto* copy = static_cast<char*>(string_heap_alloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Words has the same two 32-bit values as Name. Nothing keeps its code but no value, and Dropped
// has no item form at all.
enum class GroupClass { Dropped, Nothing, Real, Point, Short, Long, Text, Binary, Name, Words };

// The class of a group code's value in the exchange items.
GroupClass group_class(int code) {
  if (code == -3) return GroupClass::Nothing;
  if (code == -1 || code == -2 || (code >= 320 && code <= 369)) return GroupClass::Name;
  if (code == -4) return GroupClass::Text;
  // Must stay ahead of the text test below, whose range 1000 to 1009 would otherwise claim 1004.
  if (code == 1004 || (code >= 310 && code <= 319)) return GroupClass::Binary;
  if (code == 1071 || (code >= 90 && code <= 99)) return GroupClass::Long;
  // One item holds all three coordinates under the x code, so the codes from 20 up are plain reals
  // here and not the y and z of a point.
  if ((code >= 10 && code <= 19) || (code >= 210 && code <= 219) || (code >= 1010 && code <= 1019))
    return GroupClass::Point;
  if ((code >= 20 && code <= 59) || (code >= 140 && code <= 149) || (code >= 1040 && code <= 1042))
    return GroupClass::Real;
  if ((code >= 60 && code <= 89) || (code >= 170 && code <= 179) || (code >= 270 && code <= 289) || code == 1070)
    return GroupClass::Short;
  if ((code >= 0 && code <= 9) || (code >= 100 && code <= 109) || (code >= 300 && code <= 309) ||
      (code >= 1000 && code <= 1009))
    return GroupClass::Text;
  if (code >= 200 && code <= 209) return GroupClass::Words;
  // Codes in no range above end here, 110 to 139 for example.
  return GroupClass::Dropped;
}

// The code a group-code item's tag carries; false when the tag is no group-code tag.
bool code_of_group_tag(int16_t tag, int* code) {
  // Widened without sign, so that a tag with its top bit set does not bring extra high bits into
  // the tests.
  const int t = static_cast<uint16_t>(tag);
  if (!(t & kTagGroupCode)) return false;
  // app_group_tag gives -3 and -4 tags of their own instead of the negative form, so they are
  // recognised before the tag is split into flags and code.
  if ((t & ~kTagExtendedData) == 0x1803 || (t & ~kTagExtendedData) == 0x1804) {
    *code = (t & 0xff) == 3 ? -3 : -4;
    return true;
  }
  // Undoes app_group_tag: 1040 travels as 40 with the extended-data flag and comes back as 40 +
  // 1000.
  int c = t & kTagCodeMask;
  if (t & kTagExtendedData) c += 1000;
  if (t & kTagNegativeCode) c = -c;
  *code = c;
  return true;
}

// Group codes and shifted tags share the node's code field; whatever lies strictly between
// -kTypeCodeBase and kTypeCodeBase is a group code.
bool is_group_node(int16_t code) { return code > -kTypeCodeBase && code < kTypeCodeBase; }

// Writes one group-code node at the next free items; 0, -1 when the link failed, -2 for a node
// whose code has no item form.
int write_group_node(const TypedValue* node) {
  switch (group_class(node->code)) {
    // The code is the whole message here; the 0 only fills the value area.
    case GroupClass::Nothing: return app_put_short_item(node->code, 0);
    case GroupClass::Real: return app_put_real_item(node->code, node->value.real);
    case GroupClass::Point: return app_put_point3_item(node->code, node->value.point);
    case GroupClass::Short: return app_put_short_item(node->code, node->value.int16);
    case GroupClass::Long: return app_put_long_item(node->code, node->value.int32);
    case GroupClass::Text: return app_put_text_item(node->code, node->value.text ? node->value.text : "");
    case GroupClass::Binary:
      return app_put_binary_item(node->code, static_cast<const uint8_t*>(node->value.chunk.data), node->value.chunk.length);
    case GroupClass::Name:
    case GroupClass::Words: return app_put_name_item(node->code, node->value.words[0], node->value.words[1]);
    case GroupClass::Dropped: break;
  }
  return -2;
}

}  // namespace

int16_t app_group_tag(int code, int point3) {
  if (code == -3) return 0x1803;
  if (code == -4) return 0x1804;
  if (code < 0) return static_cast<int16_t>(kTagGroupCode | kTagNegativeCode | (-code & kTagCodeMask));
  int tag = code >= 1000 ? (kTagGroupCode | kTagExtendedData | ((code - 1000) & kTagCodeMask))
                         : (kTagGroupCode | (code & kTagCodeMask));
  if (point3) tag |= kTagPointHint;
  return static_cast<int16_t>(tag);
}

namespace {

// Reserves one item for a fixed-size value of a group code and sets its tag: the offset of the
// value area, or -1 when the link failed.
int reserve_group_item(int code, int point3) {
  const int at = app_reserve_out_items(0);
  if (at < 0) return -1;
  set_item_tag(at, app_group_tag(code, point3));
  return value_offset(at);
}

}  // namespace

int app_put_text_item(int code, const char* text) {
  const char* t = text ? text : "";
  const int at = app_reserve_out_items(std::strlen(t));
  if (at < 0) return -1;
  set_item_tag(at, app_group_tag(code, 0));
  write_item_text(at, t);
  return 0;
}

int app_put_binary_item(int code, const uint8_t* bytes, int count) {
  // Refused with -2 before an item is reserved, so nothing is written; -1 is kept for a failed
  // link. The reader applies the same limit of 127 bytes.
  if (count < 0 || count >= 128 || (count > 0 && !bytes)) return -2;
  // The two extra bytes hold the count in front of the data: 5 bytes reserve 7, with the count at
  // the value offset and the data from offset + 2.
  const int at = app_reserve_out_items(static_cast<size_t>(count) + 2);
  if (at < 0) return -1;
  set_item_tag(at, app_group_tag(code, 0));
  put_buffer_i16(g_core_item_array, value_offset(at), static_cast<int16_t>(count));
  if (count) std::memcpy(g_core_item_array.bytes + value_offset(at) + 2, bytes, static_cast<size_t>(count));
  return 0;
}

int app_put_real_item(int code, double value) {
  const int v = reserve_group_item(code, 0);
  if (v < 0) return -1;
  put_buffer_f64(g_core_item_array, v, value);
  return 0;
}

int app_put_point2_item(int code, double x, double y) {
  const int v = reserve_group_item(code, 0);
  if (v < 0) return -1;
  put_buffer_f64(g_core_item_array, v, x);
  put_buffer_f64(g_core_item_array, v + 8, y);
  return 0;
}

int app_put_point3_item(int code, const double point[3]) {
  const int v = reserve_group_item(code, 1);
  if (v < 0) return -1;
  for (int i = 0; i < 3; ++i) put_buffer_f64(g_core_item_array, v + 8 * i, point[i]);
  return 0;
}

int app_put_short_item(int code, int16_t value) {
  const int v = reserve_group_item(code, 0);
  if (v < 0) return -1;
  put_buffer_i16(g_core_item_array, v, value);
  return 0;
}

int app_put_long_item(int code, int32_t value) {
  const int v = reserve_group_item(code, 0);
  if (v < 0) return -1;
  put_buffer_i32(g_core_item_array, v, value);
  return 0;
}

int app_put_name_item(int code, int32_t number, int32_t check) {
  const int v = reserve_group_item(code, 0);
  if (v < 0) return -1;
  put_buffer_i32(g_core_item_array, v, number);
  put_buffer_i32(g_core_item_array, v + 4, check);
  return 0;
}

// Collects a run of group-code items into a new list, headed by a -1 node when a name is given. A
// nonzero fetched means that app_next_item has already delivered the item at index; otherwise the
// cursor is set there and the item is fetched first. 100 is success and hands the list to the
// caller, and it may be empty; another status comes with a null list.
int app_items_to_group_list(const TypedValue* name, int fetched, int index, TypedValue** list) {
  *list = nullptr;
  TypedValue* tail = nullptr;
  const auto append = [&](TypedValue* node) {
    if (tail) tail->next = node; else *list = node;
    tail = node;
  };
  // Frees the nodes appended so far. A node not yet appended is unknown to the list, so the text
  // and binary cases free theirs before they call this.
  const auto fail = [&](int status) {
    app_list_free(*list);
    *list = nullptr;
    return status;
  };
  if (name) {
    TypedValue* node = app_list_node_new(-1);
    if (!node) return fail(kItemDamaged);
    node->value.words[0] = name->value.words[0];
    node->value.words[1] = name->value.words[1];
    append(node);
  }
  int at = index;
  if (!fetched) {
    g_item_cursor = static_cast<int16_t>(index);
    at = app_next_item();
    if (at < 0) return fail(at);
  }
  const ExchangeBuffer& b = g_core_item_array;
  for (;;) {
    int16_t tag = item_tag(at);
    const int v = value_offset(at);
    // An assembled long text has a tag of its own; the group tag it was sent under is read from 4
    // bytes into its value area.
    if (tag == kTagLongTextAssembled) tag = buffer_i16(b, v + 4);
    int code = 0;
    // An empty item or a plain value ends the run without being an error.
    if (tag == kTagNone || !code_of_group_tag(tag, &code)) break;
    // Negative codes other than -3 and -4 are read as names, including those below -4 that
    // group_class would drop.
    const GroupClass cls = (static_cast<uint16_t>(tag) & kTagNegativeCode) && code < 0 && code != -3 && code != -4
                               ? GroupClass::Name
                               : group_class(code);
    // A dropped code gets no node, but the loop goes on, so one such item does not cut the run
    // short.
    TypedValue* node = cls == GroupClass::Dropped ? nullptr : app_list_node_new(static_cast<int16_t>(code));
    if (cls != GroupClass::Dropped && !node) return fail(kItemDamaged);
    switch (cls) {
      case GroupClass::Dropped:
      case GroupClass::Nothing: break;
      case GroupClass::Real: node->value.real = buffer_f64(b, v); break;
      case GroupClass::Point:
        for (int i = 0; i < 3; ++i) node->value.point[i] = buffer_f64(b, v + 8 * i);
        break;
      case GroupClass::Short: node->value.int16 = buffer_i16(b, v); break;
      case GroupClass::Long: node->value.int32 = buffer_i32(b, v); break;
      case GroupClass::Name:
      case GroupClass::Words:
        node->value.words[0] = buffer_i32(b, v);
        node->value.words[1] = buffer_i32(b, v + 4);
        break;
      case GroupClass::Text: {
        std::string text;
        if (!item_text(at, &text) || !(node->value.text = owned_text(text))) {
          app_list_free(node);
          return fail(kItemDamaged);
        }
        break;
      }
      case GroupClass::Binary: {
        const int count = buffer_i16(b, v);
        // The bytes must lie inside the buffer: a count the item cannot hold is damage.
        if (count < 0 || count >= 128 || v + 2 + count > kExchangeBufferSize) {
          app_list_free(node);
          return fail(kItemDamaged);
        }
        // At least one byte is requested, so that an empty chunk still has a pointer and null can
        // only mean a failed allocation.
        void* bytes = string_heap_alloc(count > 0 ? static_cast<size_t>(count) : 1);
        if (!bytes) {
          app_list_free(node);
          return fail(kItemDamaged);
        }
        std::memcpy(bytes, b.bytes + v + 2, static_cast<size_t>(count));
        node->value.chunk.length = static_cast<uint16_t>(count);
        node->value.chunk.data = bytes;
        break;
      }
    }
    if (node) append(node);
    at = app_next_item();
    if (at < 0) return fail(at);
  }
  // The item that ended the list is left for the caller.
  g_item_cursor = static_cast<int16_t>(at);
  return 100;
}

// The ids go together with the keys because numbering restarts at 1. When the new keys give a
// different XOR, an earlier name fails its check word instead of reaching a new id under the same
// number.
void start_name_session(uint32_t key0, uint32_t key1) {
  g_key0 = key0;
  g_key1 = key1;
  g_named_ids.clear();
}

void app_name_of(ObjectId id, int32_t* number, int32_t* check) {
  // The search gives an id the same name each time it is asked for, at a cost that grows with the
  // table. Whether the object is live is not tested here but when the name comes back.
  size_t i = 0;
  while (i < g_named_ids.size() && !(g_named_ids[i] == id)) ++i;
  // Ids are only appended: taking one out would shift the numbers already handed out.
  if (i == g_named_ids.size()) g_named_ids.push_back(id);
  *number = static_cast<int32_t>(i + 1);
  *check = static_cast<int32_t>(check_of(static_cast<uint32_t>(*number)));
}

// Leaves the id table alone, so a number that stands for no table entry can still be given a word
// that app_name_check accepts.
int32_t app_check_word(int32_t number) { return static_cast<int32_t>(check_of(static_cast<uint32_t>(number))); }

int app_entity_is_live(ObjectId id) { return names_live_entity(id); }

// 1 means a good word here, while the name_valid functions below return 0 for a good name.
int app_name_check(int32_t number, int32_t check) {
  if (static_cast<uint32_t>(check) == check_of(static_cast<uint32_t>(number))) return 1;
  g_app_error = kAppErrorBadName;
  return 0;
}

// The word is tested first, so a wrong word and a number without a live entity give different
// errors. *id is written only on success.
int app_name_valid(int32_t number, int32_t check, ObjectId* id) {
  if (!app_name_check(number, check)) return 1;
  // Numbers start at 1, so 0 and negative ones are refused before number - 1 becomes an index.
  // With three ids handed out, 3 reads entry 2 and 4 is refused.
  if (number <= 0 || static_cast<size_t>(number) > g_named_ids.size() ||
      !names_live_entity(g_named_ids[static_cast<size_t>(number - 1)])) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  *id = g_named_ids[static_cast<size_t>(number - 1)];
  return 0;
}

// Like app_name_valid but without the entity test, so other kinds of object pass too if they are
// not erased.
int app_object_name_valid(int32_t number, int32_t check, ObjectId* id) {
  if (!app_name_check(number, check)) return 1;
  DbObjectFacade* object = nullptr;
  const ObjectId named = number > 0 && static_cast<size_t>(number) <= g_named_ids.size()
                             ? g_named_ids[static_cast<size_t>(number - 1)]
                             : kNullId;
  if (named.isNull() || open_object(&object, named, 0, 0) != StatusOk || !object) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  const PersistentObject* impl = persistent_impl_of(object);
  const bool live = impl && !impl->isErased();
  object->close();
  if (!live) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  *id = named;
  return 0;
}

// Does not ask isErased, and opens with a last argument of 1 where the other checks pass 0; the
// object must still be an entity.
int app_name_valid_any(int32_t number, int32_t check, ObjectId* id) {
  if (!app_name_check(number, check)) return 1;
  DbObjectFacade* object = nullptr;
  const ObjectId named = number > 0 && static_cast<size_t>(number) <= g_named_ids.size()
                             ? g_named_ids[static_cast<size_t>(number - 1)]
                             : kNullId;
  if (named.isNull() || open_object(&object, named, 0, 1) != StatusOk || !object) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  const PersistentObject* impl = persistent_impl_of(object);
  const bool entity = impl && (impl->flags() & kObjEntity);
  object->close();
  if (!entity) {
    g_app_error = kAppErrorNoEntity;
    return 1;
  }
  *id = named;
  return 0;
}

// The item's tag doubles as the success value, and 0 reports a tag without a node form or a text
// that could not be read or copied.
int app_item_to_node(int index, TypedValue* node) {
  const ExchangeBuffer& b = g_core_item_array;
  const int v = value_offset(index);
  const int16_t tag = item_tag(index);
  // Shifts the tag away from zero and out of the group codes' range: were the base 5000, tag 9
  // would become 5009 and tag -4 would become -5004.
  node->code = static_cast<int16_t>(tag >= 0 ? kTypeCodeBase + tag : tag - kTypeCodeBase);
  // Cleared first, so that what the tag does not fill, such as the z of a 2D point, reads as 0.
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
      // Both text tags give an ordinary text node, so users of the list need not tell them apart.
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

// Reads from item 0 up to the first empty item. 100 is success, with a null list when there was
// nothing before that item; on a failure the partial list is freed and the status passed on.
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
    int group_code = 0;
    if (code_of_group_tag(item_tag(at), &group_code)) {
      TypedValue* group = nullptr;
      // This item has already been fetched, hence the 1. On success the cursor is left at the item
      // that ended the run, so the next app_next_item call delivers it to this loop.
      const int status = app_items_to_group_list(nullptr, 1, at, &group);
      if (status != 100) {
        app_list_free(*list);
        *list = nullptr;
        return status;
      }
      if (tail) tail->next = group; else *list = group;
      // Walks to the run's last node so that later values follow it; a run whose codes were all
      // dropped leaves tail where it was.
      while (group) {
        tail = group;
        group = group->next;
      }
      continue;
    }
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

// Starts at the next free item, not at item 0, and closes with an empty item. The list stays the
// caller's, on failure too.
int app_list_to_items(const TypedValue* node) {
  ExchangeBuffer& b = g_core_item_array;
  for (; node; node = node->next) {
    if (is_group_node(node->code)) {
      const int status = write_group_node(node);
      if (status == -1) return -1;
      // A -2 comes from a dropped code or a binary chunk that app_put_binary_item refuses. No item
      // was reserved for it, so the loop can go on.
      TR_ASSERT(status == 0);
      continue;
    }
    const int kind = node->code - kTypeCodeBase;
    // Only a text has a length of its own; the other kinds fit the fixed value area and reserve
    // with 0.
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
      // The node's own short is not sent for these kinds; the item gets -1 whatever the node
      // holds.
      case 14: case 16: case 17: case 18: case 19: case 21: put_buffer_i16(b, v, -1); break;
      case kTagNone: break;
      default: TR_ASSERT(!"a list node of a kind that has no item form"); set_item_tag(at, kTagNone); break;
    }
  }
  // This empty item is where app_items_to_list stops, so it is written for an empty list as well.
  const int end = app_reserve_out_items(0);
  if (end < 0) return -1;
  set_item_tag(end, kTagNone);
  return 0;
}

void reset_app_values_state() {
  g_app_error = 0;
  // Both keys repeat their initialisers at the top and must change together with them, or a reset
  // would differ from a fresh start.
  g_key0 = 0x5a17c3e1u;
  g_key1 = 0x0f1e2d3cu;
  g_named_ids.clear();
  // clear alone keeps the vector's storage; this asks for it to be given back too.
  g_named_ids.shrink_to_fit();
}
TR_REGISTER_STATE_RESET(reset_app_values_state, kResetRankProgram)

}  // namespace tracery
