#pragma once
// Group-code lists built in tests, the program's entity services installed as the program does,
// and an application peer that sends group-code items, for the tests of entities and table
// records made and read from lists.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_entity_services.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/app_table_lists.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/scripted_peer.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/current_entity.h"
#include "core/transform_context.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"
#include "support/selection_fixture.h"

namespace tracery::testing {

// A list under construction; freed with the builder unless taken.
class ListMaker {
 public:
  ~ListMaker() { app_list_free(first_); }
  ListMaker& text(int code, const char* t) {
    TypedValue* n = add(code);
    const size_t length = std::strlen(t);
    n->value.text = static_cast<char*>(string_heap_alloc(length + 1));
    std::memcpy(n->value.text, t, length + 1);
    return *this;
  }
  ListMaker& word(int code, int16_t v) {
    add(code)->value.int16 = v;
    return *this;
  }
  ListMaker& real(int code, double v) {
    add(code)->value.real = v;
    return *this;
  }
  ListMaker& point(int code, double x, double y, double z = 0.0) {
    TypedValue* n = add(code);
    n->value.point[0] = x;
    n->value.point[1] = y;
    n->value.point[2] = z;
    return *this;
  }
  ListMaker& name(ObjectId id) {
    TypedValue* n = add(-1);
    app_name_of(id, &n->value.words[0], &n->value.words[1]);
    return *this;
  }
  ListMaker& marker() {
    add(-3);
    return *this;
  }
  // The name of an object under a code (a text style record under 340).
  ListMaker& objectName(int code, ObjectId id) {
    TypedValue* n = add(code);
    app_name_of(id, &n->value.words[0], &n->value.words[1]);
    return *this;
  }
  // A copy of a node of another list (its text copied too; a byte block is not taken).
  ListMaker& copy(const TypedValue* node) {
    const int owned = app_node_owned_value(node->code);
    if (owned == 1) return text(node->code, node->value.text ? node->value.text : "");
    TypedValue* n = add(node->code);
    if (owned == 0) n->value = node->value;
    return *this;
  }
  const TypedValue* get() const { return first_; }
  // The list, no longer freed with the builder.
  TypedValue* release() {
    TypedValue* out = first_;
    first_ = last_ = nullptr;
    return out;
  }

 private:
  TypedValue* add(int code) {
    TypedValue* n = app_list_node_new(static_cast<int16_t>(code));
    if (last_) last_->next = n; else first_ = n;
    last_ = n;
    return n;
  }
  TypedValue* first_ = nullptr;
  TypedValue* last_ = nullptr;
};

// The node of a code in a list, or null.
inline const TypedValue* node_of(const TypedValue* list, int code) {
  for (; list; list = list->next)
    if (list->code == code) return list;
  return nullptr;
}

inline void install_test_entity_services() {
  AppEntityServices s;
  s.begin_entity = begin_entity;
  s.begin_transform = begin_transform_from_matrix;
  s.transform_current = transform_current_entity;
  s.end_transform = end_transform;
  g_app_entity_services = s;
}

class AppListTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    install_test_entity_services();
    start_name_session(0x1234, 0x9876);
  }
  void TearDown() override {
    app_reset_maker();
    app_free_all_selection_sets();
    SelectionTest::TearDown();
  }
  // The entities of the drawing in walk order: (type, id), erased ones too.
  static std::vector<std::pair<int, ObjectId>> walk() {
    std::vector<std::pair<int, ObjectId>> out;
    rewind_entity_iterator();
    while (next_entity() == 0) out.emplace_back(g_current_entity.type, current_entity_id());
    close_current_entity();
    return out;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    copy.text = copy.prompt = copy.tag = copy.annotation_text = nullptr;
    copy.block_names[0] = copy.block_names[1] = nullptr;
    close_current_entity();
    return copy;
  }
  // Registers an application name through the table-record list.
  static void registerApplication(const char* name) {
    ListMaker list;
    list.word(70, 0).text(0, "APP_NAME").text(2, name);
    ASSERT_EQ(app_make_table_record(list.get(), 0), 1) << name;
  }
  static ObjectId makeLine(double x1, double y1, double x2, double y2) {
    ListMaker list;
    list.text(0, "LINE").point(10, x1, y1).point(11, x2, y2);
    ObjectId made;
    EXPECT_EQ(app_make_entity_from_list(list.get(), &made), kMakeDone);
    return made;
  }

  // Peer requests with group-code items.
  static void putGroupText(ExchangeBuffer& b, int item, int code, const char* text) {
    put_buffer_i16(b, item * kItemSize + 2, app_group_tag(code, 0));
    std::memcpy(b.bytes + item * kItemSize + 4, text, std::strlen(text) + 1);
  }
  static void putGroupPoint(ExchangeBuffer& b, int item, int code, double x, double y, double z) {
    put_buffer_i16(b, item * kItemSize + 2, app_group_tag(code, 1));
    put_buffer_f64(b, item * kItemSize + 4, x);
    put_buffer_f64(b, item * kItemSize + 12, y);
    put_buffer_f64(b, item * kItemSize + 20, z);
  }
  static void putGroupShort(ExchangeBuffer& b, int item, int code, int16_t v) {
    put_buffer_i16(b, item * kItemSize + 2, app_group_tag(code, 0));
    put_buffer_i16(b, item * kItemSize + 4, v);
  }
  static void putName(ExchangeBuffer& b, int item, int16_t tag, ObjectId id) {
    int32_t number = 0, check = 0;
    app_name_of(id, &number, &check);
    put_buffer_i16(b, item * kItemSize + 2, tag);
    put_buffer_i32(b, item * kItemSize + 4, number);
    put_buffer_i32(b, item * kItemSize + 8, check);
  }
  int run() {
    peer_.end();
    peer_.open();
    return app_request_dispatch(13);
  }
  ScriptedPeer peer_;
};

}  // namespace tracery::testing
