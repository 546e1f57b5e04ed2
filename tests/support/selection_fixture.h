/*
 * Tests derived from SelectionTest run commands against a current database, with prompts answered
 * from a queue and printed text gathered in a string. SetUp makes the database current, clears the
 * shared globals and then installs the answer, output and display hooks. A test appends entities
 * with line and circle, which work through the global g_current_entity and return ids, and queues
 * its replies with answers. Afterwards printed, previous and erased tell what the command did.
 */
#pragma once
// A current database with entities drawn into it, scripted answers, captured output and display
// integers of ten per drawing unit, for the tests of object selection and the commands that use
// it.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/window_corners.h"
#include "entities/entity_classes.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "selection/selection_filters.h"
#include "support/database_fixture.h"

namespace tracery::testing {

inline std::deque<std::string> g_scripted_answers;
inline std::string g_selection_output;

// Each call takes one answer off the front; with none left it returns -1 and leaves the buffer
// alone. A size of 0 is not allowed, because size - 1 is unsigned and would wrap.
inline int scripted_answer(char* buffer, size_t size) {
  if (g_scripted_answers.empty()) return -1;
  copy_text_bounded(buffer, g_scripted_answers.front().c_str(), size - 1);
  g_scripted_answers.pop_front();
  return 0;
}
inline void capture_selection_output(const char* text) { g_selection_output += text; }
// The cast cuts toward zero rather than rounding: an x of 1.26 gives 12 and -1.26 gives -12. The z
// coordinate plays no part.
inline int tenfold_display(const Point3& p, int32_t* x, int32_t* y) {
  *x = static_cast<int32_t>(p.x * 10.0);
  *y = static_cast<int32_t>(p.y * 10.0);
  return 1;
}

class SelectionTest : public DatabaseTest {
 protected:
  SelectionTest() : DatabaseTest(DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    install_selection_filter_hooks();
    // The record, the queue and the output string are globals that outlive a test, so what the
    // previous one left is dropped here.
    g_current_entity = EntityRecord{};
    g_scripted_answers.clear();
    g_selection_output.clear();
    set_answer_source(scripted_answer);
    set_output_sink(capture_selection_output);
    install_point_entry();
    g_selection_display_converter = tenfold_display;
  }
  void TearDown() override {
    set_output_sink(nullptr);
    close_current_entity();
    // The extended data belongs to the global record, not to the fixture, so it is deleted here
    // and the pointer cleared to keep the freed object out of later use.
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }
  // Appends a line (world coordinates) on the layer; its id.
  static ObjectId line(double x1, double y1, double x2, double y2, int16_t layer = 0) {
    close_current_entity();
    // Starting from a blank record keeps values of an earlier entity, such as a circle's radius,
    // out of this one.
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.layer = layer;
    g_current_entity.point1 = {x1, y1, 0.0};
    g_current_entity.point2 = {x2, y2, 0.0};
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return an id.
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  static ObjectId circle(double cx, double cy, double r) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreCircle;
    g_current_entity.centre = {cx, cy, 0.0};
    g_current_entity.radius = r;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  // A new layer with the flags (1 frozen, 4 locked) and colour; its index.
  static int16_t layer(const char* name, uint8_t flags, int16_t colour = 7) {
    const int index = layer_index_by_name(name, 1);
    EXPECT_GE(index, 0);
    EXPECT_TRUE(get_layer_record(index));
    // The flags are added to those already set: 4 on a record holding 1 gives 5. The change goes
    // through the shared g_layer_record, so no other layer may be loaded between the get and the
    // put.
    g_layer_record.flags = static_cast<uint8_t>(g_layer_record.flags | flags);
    g_layer_record.colour = colour;
    EXPECT_EQ(put_layer_record(index), StatusOk);
    return static_cast<int16_t>(index);
  }
  static void answers(std::initializer_list<const char*> list) {
    // Replaces the whole queue, so answers left from an earlier call are lost.
    g_scripted_answers.assign(list.begin(), list.end());
  }
  // Searches everything printed since SetUp, so a text written in several pieces is found too.
  static bool printed(const std::string& text) { return g_selection_output.find(text) != std::string::npos; }
  // The ids of the previous selection in order.
  static std::vector<ObjectId> previous() {
    std::vector<ObjectId> ids;
    // The walk starts before the first entry, hence -1, and ends at the first non-zero result.
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_previous_selection, &index, &e) == 0) ids.push_back(e.id);
    return ids;
  }
  // Whether the entity is erased, read from the database.
  static bool erased(ObjectId id) {
    EntityCoreRecord record;
    load_entity_record(id, &record);
    return (record.flags & kCoreErased) != 0;
  }
};

}  // namespace tracery::testing
