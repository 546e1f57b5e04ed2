#include "appinterface/app_dictionary_requests.h"

#include <cstring>
#include <string>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/tagged_list_objects.h"
#include "bridge/entity_cursor.h"
#include "bridge/group_access.h"
#include "model/objects/current_database.h"
#include "model/objects/dictionary.h"
#include "model/objects/object_module.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"
#include "serialization/tagged_serializer.h"
#include "store/class_descriptors.h"
#include "store/handle64.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

// The longest key a rename replies.
constexpr size_t kLongestKeyReply = 507;

void reply_none(int at = 0) { set_item_tag(at, kTagNone); }

void reply_name(int at, ObjectId id) {
  int32_t number = 0, check = 0;
  app_name_of(id, &number, &check);
  set_item_tag(at, kTagEntityName);
  put_buffer_i32(g_core_item_array, value_offset(at), number);
  put_buffer_i32(g_core_item_array, value_offset(at) + 4, check);
}

int after(int at) {
  const int span = item_span(at);
  return at + (span > 0 ? span : 1);
}

// The object named at the item: 1 with its id, 0 (g_app_error set) when the item holds no valid
// name.
int object_at(int at, ObjectId* id) {
  if (item_tag(at) != kTagEntityName) {
    g_app_error = kAppErrorBadName;
    return 0;
  }
  return app_object_name_valid(buffer_i32(g_core_item_array, value_offset(at)),
                               buffer_i32(g_core_item_array, value_offset(at) + 4), id) == 0;
}

bool short_at(int at, int16_t* out) {
  if (item_tag(at) != kTagShort) return false;
  *out = buffer_i16(g_core_item_array, value_offset(at));
  return true;
}

// The reply of an entry written into the exchange items by the tagged-list operations: on a
// failure they set reply code 5 themselves, and the error is theirs.
int replied_items(int done) {
  if (done) return 1;
  g_app_error = static_cast<int16_t>(g_tagged_list_error);
  return 0;
}

}  // namespace

int app_serve_root_dictionary() {
  DbObjectFacade* root = nullptr;
  if (!g_current_database || g_current_database->rootDictionary(&root, 0) != StatusOk || !root) {
    g_app_error = kAppErrorNoSuchObject;
    reply_none();
    return 1;
  }
  ObjectId id;
  root->objectId(&id);
  root->close();
  reply_name(0, id);
  return 1;
}

// Item 0 the flag, item 1 the dictionary, item 2 the key. With the flag the entry found becomes
// the place dictionary next goes on from.
int app_serve_dictionary_search() {
  int16_t flag = 0;
  ObjectId dictionary;
  std::string key;
  if (!short_at(0, &flag) || !object_at(1, &dictionary) || !item_text(2, &key)) {
    reply_none();
    return 1;
  }
  return replied_items(dictionary_entry_items_by_name(dictionary, key.c_str(), flag, nullptr));
}

// Item 0 the rewind flag, item 1 the dictionary: the entry after the one given last, or no
// result after the last.
int app_serve_dictionary_next() {
  int16_t rewind = 0;
  ObjectId dictionary;
  const int name_at = item_tag(0) == kTagShort ? 1 : 0;
  short_at(0, &rewind);
  if (!object_at(name_at, &dictionary)) {
    reply_none();
    return 1;
  }
  return replied_items(next_dictionary_entry_items(rewind, dictionary, nullptr));
}

// Item 0 the dictionary, then the old and the new key: the key the object stands under now.
int app_serve_dictionary_rename() {
  ObjectId dictionary;
  std::string old_key, new_key;
  if (!object_at(0, &dictionary) || !item_text(1, &old_key) || !item_text(after(1), &new_key)) {
    reply_none();
    return 1;
  }
  std::string now;
  int16_t error = 0;
  if (!app_dictionary_rename(dictionary, old_key.c_str(), new_key.c_str(), &now, &error)) {
    g_app_error = error;
    reply_none();
    return 1;
  }
  if (now.size() > kLongestKeyReply) now.resize(kLongestKeyReply);
  if (!items_fit(0, now.size())) {
    set_outgoing_long_text(now);
    return 1;
  }
  set_item_tag(0, kTagText);
  write_item_text(0, now.c_str());
  return 1;
}

// Item 0 the dictionary, item 1 the key: the removed object's name.
int app_serve_dictionary_remove() {
  ObjectId dictionary;
  std::string key;
  if (!object_at(0, &dictionary) || !item_text(1, &key)) {
    reply_none();
    return 1;
  }
  ObjectId removed;
  int16_t error = 0;
  if (!app_dictionary_remove(dictionary, key.c_str(), &removed, &error)) {
    g_app_error = error;
    reply_none();
    return 1;
  }
  reply_name(0, removed);
  return 1;
}

// Item 0 the dictionary, item 1 the key, then the object's name.
int app_serve_dictionary_add() {
  ObjectId dictionary, object;
  std::string key;
  if (!object_at(0, &dictionary) || !item_text(1, &key) || !object_at(after(1), &object)) {
    reply_none();
    return 1;
  }
  int16_t error = 0;
  if (!app_dictionary_add(dictionary, key.c_str(), object, &error)) {
    g_app_error = error;
    reply_none();
    return 1;
  }
  reply_name(0, object);
  return 1;
}


}  // namespace tracery
