#pragma once
// A drawing for the command tests: a database made current with the entity classes installed,
// the cursor started, the messages loaded, answers taken from a queue and the printed text kept.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/point_entry.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "support/database_fixture.h"

namespace tracery::testing {

inline std::deque<std::string>& queued_answers() {
  static std::deque<std::string> answers;
  return answers;
}
inline std::string& printed_text() {
  static std::string text;
  return text;
}
inline int take_queued_answer(char* buffer, size_t size) {
  if (queued_answers().empty()) return -1;
  copy_text_bounded(buffer, queued_answers().front().c_str(), size - 1);
  queued_answers().pop_front();
  return 0;
}
inline void keep_printed_text(const char* text) { printed_text() += text ? text : ""; }

class DrawingTest : public DatabaseTest {
 protected:
  DrawingTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  explicit DrawingTest(DatabaseSetup setup) : DatabaseTest(setup) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    g_current_entity = EntityRecord{};
    queued_answers().clear();
    printed_text().clear();
    set_answer_source(take_queued_answer);
    set_output_sink(keep_printed_text);
    install_point_entry();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    set_answer_source(nullptr);
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }
  static void answers(std::initializer_list<const char*> list) {
    for (const char* a : list) queued_answers().emplace_back(a);
  }
  // Appends a line from a to b, or a circle, to the drawing; its id.
  static ObjectId line(Point3 a, Point3 b) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  static ObjectId circle(Point3 c, double r) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreCircle;
    g_current_entity.centre = c;
    g_current_entity.radius = r;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // The walk of the drawing as the core sees it: type words in order (erased ones passed).
  static std::vector<int> walkTypes() {
    std::vector<int> types;
    rewind_entity_iterator();
    while (next_entity() == 0) types.push_back(g_current_entity.type);
    close_current_entity();
    return types;
  }
  static std::vector<ObjectId> walkIds() {
    std::vector<ObjectId> ids;
    rewind_entity_iterator();
    while (next_entity() == 0) ids.push_back(g_current_entity_id);
    close_current_entity();
    return ids;
  }
};

}  // namespace tracery::testing
