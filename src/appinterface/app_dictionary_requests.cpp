#include "appinterface/app_dictionary_requests.h"

#include <cstring>
#include <string>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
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

// Collects what an object's group-coded form writes as a chain of list nodes.
class ListWriter : public TaggedSerializer {
 public:
  ~ListWriter() override { app_list_free(first_); }
  TypedValue* take() {
    TypedValue* list = first_;
    first_ = last_ = nullptr;
    return list;
  }
  bool failed() const { return failed_; }

  Status status() const override { return StatusOk; }
  int kind() const override { return kSerializerKindDrawingFile; }
  int fileEveryValue() const override { return 0; }

  Status writeId(int16_t code, const ObjectId* id) override {
    if (!id || id->isNull()) return StatusOk;
    if (TypedValue* n = add(code)) app_name_of(*id, &n->value.words[0], &n->value.words[1]);
    return StatusOk;
  }
  Status writeInt8(int16_t code, int8_t value) override { return integer(code, value); }
  Status writeText(int16_t code, const char* text) override {
    TypedValue* n = add(code);
    if (!n) return StatusOk;
    const size_t length = text ? std::strlen(text) : 0;
    n->value.text = static_cast<char*>(string_heap_alloc(length + 1));
    if (!n->value.text) {
      failed_ = true;
      return StatusOk;
    }
    if (length) std::memcpy(n->value.text, text, length);
    n->value.text[length] = '\0';
    return StatusOk;
  }
  // Binary chunks are left out of the reply.
  Status writeBytes(int16_t, const ByteBlock*) override { return StatusOk; }
  Status writeHandle(int16_t code, const Handle64* handle) override {
    char hex[Handle64::kHexBufferSize] = "0";
    if (handle) handle->toHex(hex);
    return writeText(code, hex);
  }
  Status writeInt32(int16_t code, int32_t value) override { return integer(code, value); }
  Status writeInt16(int16_t code, int16_t value) override { return integer(code, value); }
  Status writeUint32(int16_t code, uint32_t value) override { return integer(code, static_cast<int32_t>(value)); }
  Status writeUint16(int16_t code, uint16_t value) override { return integer(code, value); }
  Status writeUint8(int16_t code, uint8_t value) override { return integer(code, value); }
  Status writeBool(int16_t code, int value) override { return integer(code, value ? 1 : 0); }
  Status writeReal(int16_t code, double value, int) override {
    if (TypedValue* n = add(code)) n->value.real = value;
    return StatusOk;
  }
  Status writePoint2d(int16_t code, const double* xy, int) override { return point(code, xy, false); }
  Status writePoint3d(int16_t code, const double* xyz, int) override { return point(code, xyz, true); }
  Status writeVector2d(int16_t code, const double* xy, int) override { return point(code, xy, false); }
  Status writeVector3d(int16_t code, const double* xyz, int) override { return point(code, xyz, true); }
  Status writeScale3d(int16_t code, const double* xyz, int) override { return point(code, xyz, true); }

  TypedValue* add(int16_t code) {
    TypedValue* n = app_list_node_new(code);
    if (!n) {
      failed_ = true;
      return nullptr;
    }
    if (last_) last_->next = n; else first_ = n;
    last_ = n;
    return n;
  }

 private:
  // Shorts and longs share the node: the long value's low half is the short.
  Status integer(int16_t code, int32_t value) {
    if (TypedValue* n = add(code)) n->value.int32 = value;
    return StatusOk;
  }
  Status point(int16_t code, const double* v, bool three) {
    if (TypedValue* n = add(code)) {
      n->value.point[0] = v ? v[0] : 0.0;
      n->value.point[1] = v ? v[1] : 0.0;
      n->value.point[2] = v && three ? v[2] : 0.0;
    }
    return StatusOk;
  }

  TypedValue* first_ = nullptr;
  TypedValue* last_ = nullptr;
  bool failed_ = false;
};

// Where dictionary next goes on: the dictionary and the position it gave last (0: none yet).
ObjectId g_next_dictionary;
int g_next_position = 0;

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

// Opens the object as a dictionary for read: null (g_app_error 10) when it is none.
DictionaryFacade* open_dictionary_for_read(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk || !object) {
    g_app_error = kAppErrorNoSuchObject;
    return nullptr;
  }
  if (object->isA() != g_dictionary_class_desc) {
    object->close();
    g_app_error = kAppErrorNoSuchObject;
    return nullptr;
  }
  return static_cast<DictionaryFacade*>(object);
}

// The object's items as the reply: non-zero for reply code 4, 0 with reply code 5.
int reply_object(ObjectId id) {
  TypedValue* list = nullptr;
  if (app_object_to_list(id, &list) != 0) {
    reply_none();
    return 1;
  }
  g_item_cursor = 0;
  const int status = app_list_to_items(list);
  app_list_free(list);
  if (status != 0) {
    set_item_code(0, kReplyFailed);
    return 0;
  }
  return 1;
}

}  // namespace

int app_object_to_list(ObjectId id, TypedValue** out) {
  *out = nullptr;
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk || !object) {
    g_app_error = kAppErrorNoSuchObject;
    return 1;
  }
  ListWriter writer;
  if (TypedValue* name = writer.add(-1)) app_name_of(id, &name->value.words[0], &name->value.words[1]);
  const Status written = object->writeTagged(&writer, 0, nullptr);
  object->close();
  if (written != StatusOk || writer.failed()) {
    g_app_error = kAppErrorNoSuchObject;
    return 1;
  }
  *out = writer.take();
  return 0;
}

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
  DictionaryFacade* d = open_dictionary_for_read(dictionary);
  if (!d) {
    reply_none();
    return 1;
  }
  ObjectId found;
  const Status status = d->getIdAt(key.c_str(), &found);
  const int position = d->dictionaryImpl() ? d->dictionaryImpl()->positionOf(key.c_str()) : 0;
  d->close();
  if (status != StatusOk || found.isNull()) {
    g_app_error = kAppErrorNoSuchObject;
    reply_none();
    return 1;
  }
  if (flag) {
    g_next_dictionary = dictionary;
    g_next_position = position;
  }
  return reply_object(found);
}

// Item 0 the rewind flag, item 1 the dictionary: the entry after the one given last.
int app_serve_dictionary_next() {
  int16_t rewind = 0;
  ObjectId dictionary;
  const int name_at = item_tag(0) == kTagShort ? 1 : 0;
  short_at(0, &rewind);
  if (!object_at(name_at, &dictionary)) {
    reply_none();
    return 1;
  }
  DictionaryFacade* d = open_dictionary_for_read(dictionary);
  if (!d) {
    reply_none();
    return 1;
  }
  if (rewind || !(g_next_dictionary == dictionary)) {
    g_next_dictionary = dictionary;
    g_next_position = 0;
  }
  ObjectId found;
  const int count = d->numEntries();
  DictionaryImpl* impl = d->dictionaryImpl();
  while (impl && found.isNull() && g_next_position < count) {
    ++g_next_position;
    if (impl->getIdAtPosition(g_next_position, &found) != StatusOk) found = kNullId;
  }
  d->close();
  if (found.isNull()) {
    g_app_error = kAppErrorNoSuchObject;
    reply_none();
    return 1;
  }
  return reply_object(found);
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
  if (g_next_dictionary == dictionary) g_next_position = 0;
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

void reset_app_dictionary_requests_state() {
  g_next_dictionary = kNullId;
  g_next_position = 0;
}
TR_REGISTER_STATE_RESET(reset_app_dictionary_requests_state, kResetRankProgram)

}  // namespace tracery
