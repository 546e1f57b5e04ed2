// The core's extended-data item lists: typed items per application, the index <-> id
// conversion of their references, and what happens to a reference that names nothing.
#include "bridge/ext_data_items.h"
#include "bridge/table_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drawing/table_kinds.h"
#include "model/database/new_database_contents.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "platform/runtime_objects.h"
#include "model/objects/extended_data.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

// Each test gets a fresh list, two application names and one layer. The put helpers build a value
// and hand it to put_ext_data_item; the tests then judge by item counts, by reading back and by
// the reports raised.
class ExtDataItemsTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    survey_ = indexOf(addRecord<AppNameRecordFacade>(kTableKindAppName, "SURVEY"));
    notes_ = indexOf(addRecord<AppNameRecordFacade>(kTableKindAppName, "NOTES"));
    // The layer is kept both ways: its id serves to open, erase or load from the record, its index
    // is what a layer item carries.
    walls_id_ = addRecord<LayerRecordFacade>(kTableKindLayer, "WALLS");
    walls_ = indexOf(walls_id_);
    init_ext_data_list(&list_);
  }
  // The list is freed while the base fixture still stands; the base tear-down comes last.
  void TearDown() override {
    free_ext_data_list(&list_);
    reset_ext_data_items_state();
    BridgeTest::TearDown();
  }
  void putApp(int16_t index) {
    ExtDataValue v;
    v.type = kExtDataTypeAppName;
    v.index = index;
    EXPECT_EQ(put_ext_data_item(&list_, &v), StatusOk);
    EXPECT_EQ(v.type, kExtDataNoValue);  // the value is freed
  }
  // The text goes into a malloc buffer that is handed over with the value. The helper must not
  // free it, because the put frees the value, as putApp checks.
  void putText(const char* text) {
    ExtDataValue v;
    v.type = kExtDataTypeText;
    v.text = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(v.text, text);
    // The status is not checked, since a test also uses this helper for an item that must be
    // refused and looks at the reports and the count instead.
    put_ext_data_item(&list_, &v);
  }
  // Takes a bare index, not a record, so that a test can also pass one that names no layer, such
  // as 9999.
  void putLayer(int16_t index) {
    ExtDataValue v;
    v.type = kExtDataTypeLayer;
    v.index = index;
    put_ext_data_item(&list_, &v);
  }
  void putInt16(int16_t n) {
    ExtDataValue v;
    v.type = 70;
    v.int16 = n;
    put_ext_data_item(&list_, &v);
  }
  // Erases with 1 and restores with 0. The ASSERT macros return from this helper alone, so a
  // failure here is recorded but the calling test runs on.
  static void eraseRecord(ObjectId id, int erase) {
    DbObjectFacade* object = nullptr;
    // The last argument is 1 here and 0 in the other opens, because restoring has to open a record
    // that is already erased.
    ASSERT_EQ(open_object(&object, id, 1, 1), StatusOk);
    ASSERT_EQ(object->erase(erase), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }

  ExtDataItemList list_;
  // -1 stands for no record until SetUp stores the real indices.
  int16_t survey_ = -1, notes_ = -1, walls_ = -1;
  ObjectId walls_id_;
};

TEST_F(ExtDataItemsTest, ItemsOfSeveralGroupsComeBackInOrderWithTheirIndices) {
  putApp(survey_);
  putText("north corner");
  putLayer(walls_);
  {
    // One value serves five puts. A put leaves it freed and without a type, so the type and the
    // payload are both set anew before each call.
    ExtDataValue v;
    v.type = 10;
    v.point[0] = 1.0, v.point[1] = 2.0, v.point[2] = 3.0;
    put_ext_data_item(&list_, &v);
    v.type = 40;
    v.real = 0.5;
    put_ext_data_item(&list_, &v);
    v.type = 71;
    v.int32 = 123456;
    put_ext_data_item(&list_, &v);
    v.type = kExtDataTypeChunk;
    const uint8_t bytes[3] = {1, 2, 3};
    // The bytes are copied to a block of their own because the put takes the value over; the local
    // array could not be handed in.
    v.chunk = copy_bytes_new(bytes, 3);
    v.chunkLength = 3;
    put_ext_data_item(&list_, &v);
    v.type = kExtDataTypeControl;
    v.control = 1;
    put_ext_data_item(&list_, &v);
  }
  putApp(notes_);
  putInt16(-7);
  EXPECT_TRUE(list_.state & kExtDataChanged);
  // In the order put: application 3, text 4 + 12 letters, layer 10, point 26, real 10, 32-bit
  // integer 6, chunk 3 + 3 bytes, control 3, second application 3, 16-bit integer 4. That makes
  // 87.
  EXPECT_EQ(ext_data_item_count(&list_), 3 + (4 + 12) + 10 + 26 + 10 + 6 + 6 + 3 + 3 + 4);

  ExtDataValue v;
  // Stepping to a group does not use up its application item: the next read still returns it, and
  // the data items follow.
  ASSERT_EQ(next_ext_data_group(&list_, &v), 1);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, kExtDataTypeAppName);
  EXPECT_EQ(v.index, survey_);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, kExtDataTypeText);
  EXPECT_STREQ(v.text, "north corner");
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, kExtDataTypeLayer);
  EXPECT_EQ(v.index, walls_);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, 10);
  EXPECT_EQ(v.point[2], 3.0);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.real, 0.5);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.int32, 123456);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  // An ASSERT, because the next line indexes the chunk and must not run on a shorter one.
  ASSERT_EQ(v.chunkLength, 3);
  EXPECT_EQ(v.chunk[2], 3);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, kExtDataTypeControl);
  // Control 1 is the closing brace. The text is written into the same value, which then goes
  // straight into the next read.
  ASSERT_EQ(control_item_text(&v), 1);
  EXPECT_STREQ(v.text, "}");
  // Reading runs on from the first group into the second without another next_ext_data_group; the
  // new application item marks the border.
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.index, notes_);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.int16, -7);
  // 0 means the end of the list. The value is still freed by the caller afterwards.
  EXPECT_EQ(next_ext_data_item(&list_, &v), 0);
  free_ext_data_value(&v);
  EXPECT_EQ(pendingReports(), 0u);
}

// Items belong to the application item before them, so a text put into an empty list has no group
// to join. The refusal must leave the list usable.
TEST_F(ExtDataItemsTest, AnItemBeforeAnyApplicationIsRefused) {
  putText("orphan");
  expectReports(ReportKind::CallResult, 1);
  EXPECT_EQ(ext_data_item_count(&list_), 0);
  putApp(survey_);
  putText("kept");
  // 3 for the application, 4 + 4 for the text "kept". The refused "orphan" adds nothing.
  EXPECT_EQ(ext_data_item_count(&list_), 3 + 4 + 4);
}

TEST_F(ExtDataItemsTest, AReferenceThatNamesNothingIsDroppedWithAReport) {
  putApp(survey_);
  // The count at this point covers the application item alone; both refused layers must leave it
  // unchanged.
  const int before = ext_data_item_count(&list_);
  putLayer(9999);  // no such layer
  expectReports(ReportKind::Assertion, 1);
  eraseRecord(walls_id_, 1);
  // The index still belongs to the layer's place in the table, but the record behind it is erased,
  // so the reference counts as naming nothing.
  putLayer(walls_);  // an erased layer
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(ext_data_item_count(&list_), before);

  // A layer erased after its item was put is dropped when read; the next item follows.
  eraseRecord(walls_id_, 0);
  // The layer had to be restored first, or this put would be refused like the one above. It is
  // erased again only after the item is in the list.
  putLayer(walls_);
  putInt16(5);
  eraseRecord(walls_id_, 1);
  ExtDataValue v;
  ASSERT_EQ(next_ext_data_group(&list_, &v), 1);
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, kExtDataTypeAppName);
  // A single read passes over the dead layer item, raises the report and returns the integer
  // behind it. The caller sees no gap and gets no failure status.
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(v.type, 70);
  EXPECT_EQ(v.int16, 5);
  EXPECT_EQ(next_ext_data_item(&list_, &v), 0);
}

TEST_F(ExtDataItemsTest, TheEmptyMarkAndTheKeepingRewindHideTheItems) {
  putApp(survey_);
  putInt16(1);
  // The mark hides the items from counting and from both reading calls without removing them;
  // clearing the bit below brings them back.
  list_.state |= kExtDataEmptyForReaders;
  ExtDataValue v;
  EXPECT_EQ(ext_data_item_count(&list_), 0);
  EXPECT_EQ(next_ext_data_group(&list_, &v), 0);
  EXPECT_EQ(next_ext_data_item(&list_, &v), 0);
  list_.state &= static_cast<uint16_t>(~kExtDataEmptyForReaders);
  EXPECT_GT(ext_data_item_count(&list_), 0);

  // A list loaded from a source: after the keeping rewind it is empty and does not reload.
  static int loads = 0;
  // A static is initialised once per process, so a repeated run of this test needs the explicit
  // zero. It is static so that the lambda can reach it without a capture.
  loads = 0;
  g_ext_data_object_hooks.load = [](ObjectId, ExtDataStore* out) {
    ++loads;
    out->groups.push_back(ExtDataGroup{});
    return 1;
  };
  ExtDataItemList loaded;
  loaded.source = walls_id_;
  // Counting is what triggers the load. The 3 is the group's own size, as it holds no items.
  EXPECT_EQ(ext_data_item_count(&loaded), 3);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(rewind_ext_data_list_keep(&loaded), StatusOk);
  EXPECT_EQ(ext_data_item_count(&loaded), 0);
  // The rewind clears the source as well as the items. With the source still set, the count above
  // would have loaded the list a second time.
  EXPECT_TRUE(loaded.source.isNull());
  EXPECT_EQ(loads, 1);
  free_ext_data_list(&loaded);

  // Without the object model's hook a source gives no list.
  g_ext_data_object_hooks.load = nullptr;
  // The hook stays null when this test ends, so the tests that load from an object depend on its
  // being set again between tests.
  ExtDataItemList orphan;
  orphan.source = walls_id_;
  EXPECT_EQ(ensure_ext_data_list(&orphan), 0);
  EXPECT_EQ(ext_data_item_count(&orphan), 0);
  // The two calls above share one report: ensure_ext_data_list and the count both find no list,
  // yet a single assertion is pending.
  expectReports(ReportKind::Assertion, 1);
}

// Each chunk takes 3 + 255 = 258 bytes of the list, and 80 of them ask for 20640 bytes, more than
// the limit allows.
TEST_F(ExtDataItemsTest, AnEntitysExtendedDataStaysWithinItsLimit) {
  putApp(survey_);
  uint8_t bytes[255];
  std::memset(bytes, 0xAB, sizeof bytes);
  int refused = 0;
  for (int i = 0; i < 80; ++i) {
    ExtDataValue v;
    v.type = kExtDataTypeChunk;
    v.chunk = copy_bytes_new(bytes, sizeof bytes);
    v.chunkLength = sizeof bytes;
    put_ext_data_item(&list_, &v);
    // Taking the reports in each round counts the refusals and also leaves none pending at the end
    // of the test.
    refused += static_cast<int>(takeReports().size());
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(ext_data_item_count(&list_), kMaxExtDataBytes);
  // A chunk may be refused only when it does not fit whole. If 258 bytes or more were still free,
  // one of the refused chunks should have gone in.
  EXPECT_GT(ext_data_item_count(&list_), kMaxExtDataBytes - 258);
}

// A node of the object model's external item form; texts and chunks on the string heap.
TypedValue* node_of(int16_t code, const char* text = nullptr) {
  TypedValue* node = app_list_node_new(code);
  if (text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(string_heap_alloc(n + 1));
    std::memcpy(copy, text, n + 1);
    if (code == 1004) {
      // The length leaves out the terminator that was copied along: "abc" gives length 3 with 4
      // bytes behind the pointer.
      node->value.chunk.length = static_cast<uint16_t>(n);
      node->value.chunk.data = copy;
    } else {
      node->value.text = copy;
    }
  }
  return node;
}

// Builds the outside form with names for its references, stores it in a layer record, then reads
// it through a list that has that record as its source. Names must come back as table indices, and
// codes such as 1070 as types such as 70.
TEST_F(ExtDataItemsTest, ASourceObjectsExtendedDataLoadsWithItsReferencesAsIndices) {
  TypedValue* chain = node_of(1001, "SURVEY");
  TypedValue* last = chain;
  // The assignments run from right to left: the old tail is linked to the node, then the tail
  // moves on. The node is returned so that a caller can fill in its value in the same statement.
  auto add = [&last](TypedValue* node) { last = last->next = node; return node; };
  add(node_of(1000, "north corner"));
  add(node_of(1003, "WALLS"));
  add(node_of(1002, "{"));
  add(node_of(1070))->value.int16 = -7;
  add(node_of(1071))->value.int32 = 123456;
  add(node_of(1040))->value.real = 0.5;
  TypedValue* point = add(node_of(1010));
  point->value.point[0] = 1.0, point->value.point[1] = 2.0, point->value.point[2] = 3.0;
  add(node_of(1004, "abc"));
  add(node_of(1001, "NOTES"));
  add(node_of(1000, "second"));
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, walls_id_, 1, 0), StatusOk);
  ASSERT_EQ(persistent_impl_of(object)->setExtendedDataItems(chain), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  // The chain stays the test's to free after the call. The items are read from the record below,
  // when the chain is already gone.
  app_list_free(chain);

  ExtDataItemList loaded;
  // Setting the source is enough; the list loads from the record at the first call that needs it,
  // here next_ext_data_group.
  loaded.source = walls_id_;
  ExtDataValue v;
  ASSERT_EQ(next_ext_data_group(&loaded, &v), 1);
  // An index of -1 means that the index is not compared. The integer column holds the number for
  // types 70 and 71 and the length for a chunk.
  const struct {
    int type;
    int16_t index;
    const char* text;
    double real;
    int32_t integer;
  } expected[] = {
      {kExtDataTypeAppName, survey_, nullptr, 0, 0}, {kExtDataTypeText, -1, "north corner", 0, 0},
      {kExtDataTypeLayer, walls_, nullptr, 0, 0},    {kExtDataTypeControl, -1, nullptr, 0, 0},
      {70, -1, nullptr, 0, -7},                      {71, -1, nullptr, 0, 123456},
      {40, -1, nullptr, 0.5, 0},                     {10, -1, nullptr, 1.0, 0},
      {kExtDataTypeChunk, -1, "abc", 0, 3},          {kExtDataTypeAppName, notes_, nullptr, 0, 0},
      {kExtDataTypeText, -1, "second", 0, 0},
  };
  // One loop covers both groups, since item reading crosses the group border by itself.
  for (const auto& item : expected) {
    ASSERT_EQ(next_ext_data_item(&loaded, &v), 1);
    EXPECT_EQ(v.type, item.type);
    if (item.index >= 0) { EXPECT_EQ(v.index, item.index); }
    if (item.type == kExtDataTypeText) { EXPECT_STREQ(v.text, item.text); }
    // The outside form has the text "{", the list has the number 0 for it.
    if (item.type == kExtDataTypeControl) { EXPECT_EQ(v.control, 0); }
    if (item.type == 70) { EXPECT_EQ(v.int16, item.integer); }
    if (item.type == 71) { EXPECT_EQ(v.int32, item.integer); }
    if (item.type == 40) { EXPECT_EQ(v.real, item.real); }
    // The third coordinate is compared with a fixed 3.0, not with the table, whose real column is
    // not used for points.
    if (item.type == 10) { EXPECT_EQ(v.point[2], 3.0); }
    if (item.type == kExtDataTypeChunk) {
      ASSERT_EQ(v.chunkLength, item.integer);
      EXPECT_EQ(std::memcmp(v.chunk, item.text, 3), 0);
    }
  }
  EXPECT_EQ(next_ext_data_item(&loaded, &v), 0);
  free_ext_data_value(&v);
  free_ext_data_list(&loaded);

  // An object without extended data loads an empty list; an id of no object loads none.
  ExtDataItemList plain;
  plain.source = addRecord<LayerRecordFacade>(kTableKindLayer, "PLAIN");
  // 1 means that a list is there, even an empty one. That differs from the 0 which
  // load_object_ext_data gives for the null id below.
  EXPECT_EQ(ensure_ext_data_list(&plain), 1);
  EXPECT_EQ(ext_data_item_count(&plain), 0);
  free_ext_data_list(&plain);
  ExtDataStore none;
  EXPECT_EQ(load_object_ext_data(kNullId, &none), 0);
  EXPECT_TRUE(none.groups.empty());
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(ExtDataItemsTest, TheProgramsOwnGroupIsCopiedAndSought) {
  // A new database holds the program's own application record.
  CoreAppNameRecord record;
  // The index is looked up because the program's record is made with the database and not by
  // SetUp.
  const int program = find_table_record(current_table_id(kTableKindAppName), kProgramAppName, &record);
  ASSERT_GE(program, 0);
  putApp(survey_);
  putInt16(1);
  putApp(program);
  putInt16(2);
  putInt16(3);
  ExtDataValue v;
  // The 0 selects the program's own group, not the first in the list: the SURVEY group was put
  // before it and is passed over.
  ASSERT_EQ(seek_app_ext_data(&list_, 0), 1);
  // After a seek the first read gives the first data item. The application item is already behind,
  // unlike after next_ext_data_group.
  ASSERT_EQ(next_ext_data_item(&list_, &v), 1);
  EXPECT_EQ(v.type, 70);
  EXPECT_EQ(v.int16, 2);

  ExtDataItemList target;
  init_ext_data_list(&target);
  // Cleared so that the changed flag tested below can come from the copy alone.
  target.state = 0;
  ASSERT_EQ(copy_app_ext_data(&list_, &target, 0), 1);
  EXPECT_TRUE(target.state & kExtDataChanged);
  // One application of 3 and two integers of 4 each make 11. The SURVEY group with its integer is
  // not copied.
  EXPECT_EQ(ext_data_item_count(&target), 3 + 4 + 4);
  ASSERT_EQ(next_ext_data_group(&target, &v), 1);
  ASSERT_EQ(next_ext_data_item(&target, &v), 1);
  EXPECT_EQ(v.type, kExtDataTypeAppName);
  EXPECT_EQ(v.index, program);
  // Copied again, the group replaces the one the target has.
  ASSERT_EQ(copy_app_ext_data(&list_, &target, 0), 1);
  // Still 11; appending the group a second time would have given 22.
  EXPECT_EQ(ext_data_item_count(&target), 3 + 4 + 4);
  free_ext_data_list(&target);

  // A list without the program's group: neither seek nor copy finds anything.
  ExtDataItemList other;
  init_ext_data_list(&other);
  EXPECT_EQ(seek_app_ext_data(&other, 0), 0);
  ExtDataItemList empty_target;
  init_ext_data_list(&empty_target);
  EXPECT_EQ(copy_app_ext_data(&other, &empty_target, 0), 0);
  EXPECT_EQ(ext_data_item_count(&empty_target), 0);
  free_ext_data_list(&other);
  free_ext_data_list(&empty_target);
  free_ext_data_value(&v);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(ExtDataItemsTest, TypeNamesAndControlTexts) {
  EXPECT_EQ(find_ext_data_type_name("APPID"), 1);
  // Type names are matched with their case, and a name that is not found gives -1, as a null
  // pointer does.
  EXPECT_EQ(find_ext_data_type_name("appid"), -1);
  EXPECT_EQ(find_ext_data_type_name(nullptr), -1);
  ExtDataValue v;
  v.type = kExtDataTypeControl;
  v.control = 0;
  ASSERT_EQ(control_item_text(&v), 1);
  EXPECT_STREQ(v.text, "{");
  // Controls 0 and 1 have texts, the braces; 5 has none and gives 0.
  v.control = 5;
  EXPECT_EQ(control_item_text(&v), 0);
  free_ext_data_value(&v);
  EXPECT_EQ(copy_bytes_new(nullptr, 0), nullptr);
}

// The items of a list in their outside form, one line each ("code:value").
std::vector<std::string> item_lines(const RuntimeObject* object) {
  std::vector<std::string> lines;
  const auto* list = dynamic_cast<const ExtendedDataList*>(object);
  // A null object also ends here, because dynamic_cast passes null through. A decoder result of
  // null therefore compares as no lines.
  if (!list) return lines;
  TypedValue* chain = nullptr;
  EXPECT_EQ(list->allItems(&chain), StatusOk);
  for (const TypedValue* n = chain; n; n = n->next) {
    std::string line = std::to_string(n->code) + ":";
    switch (n->code) {
      // A null text and an empty one give the same line, so comparing lines cannot tell them
      // apart.
      case 1000: case 1001: case 1002: case 1003: line += n->value.text ? n->value.text : ""; break;
      // A chunk shows its length and not its bytes; the tests that care about the bytes compare
      // them separately.
      case 1004: line += std::to_string(n->value.chunk.length); break;
      case 1070: line += std::to_string(n->value.int16); break;
      case 1071: line += std::to_string(n->value.int32); break;
      case 1040: line += std::to_string(n->value.real); break;
      // The first and third coordinates alone are shown: a point with 1.5 and -3.0 gives
      // "1010:1.500000,-3.000000".
      case 1010: line += std::to_string(n->value.point[0]) + "," + std::to_string(n->value.point[2]); break;
      default: break;
    }
    lines.push_back(line);
  }
  // allItems builds a chain for the caller, who has to free it.
  app_list_free(chain);
  return lines;
}

// Tests of the stored byte form. A chain from chainOf goes through listOf into the walls record,
// encode turns the record's list into bytes, and the decoded list is compared through item_lines.
class EntityExtDataFormTest : public ExtDataItemsTest {
 protected:
  // The extended data of the walls record made from the chain; the list (owned by the record).
  const RuntimeObject* listOf(TypedValue* chain) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, walls_id_, 1, 0), StatusOk);
    EXPECT_EQ(persistent_impl_of(object)->setExtendedDataItems(chain), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    // The chain is used up here, so callers pass it in and do not touch it again.
    app_list_free(chain);
    EXPECT_EQ(open_object(&object, walls_id_, 0, 0), StatusOk);
    // The pointer is used after the record is closed. It belongs to the record, so a test must not
    // delete it, unlike a list from decode_entity_ext_data.
    const RuntimeObject* list = persistent_impl_of(object)->extendedData();
    EXPECT_EQ(object->close(), StatusOk);
    return list;
  }
  static TypedValue* chainOf(std::initializer_list<TypedValue*> nodes) {
    TypedValue* first = nullptr;
    TypedValue* last = nullptr;
    // Links the nodes in the order given. A node may stand in the braces once, since its next
    // pointer is overwritten; no nodes give null.
    for (TypedValue* n : nodes) {
      if (last) last->next = n;
      else first = n;
      last = n;
    }
    return first;
  }
  static std::vector<uint8_t> encode(const RuntimeObject* list, int capacity = kMaxExtDataBytes) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxExtDataBytes));
    // The buffer has the full size whatever the capacity; a smaller capacity just tells the writer
    // to stop earlier.
    const int n = encode_entity_ext_data(list, bytes.data(), capacity);
    EXPECT_GE(n, 0);
    // A refusal is -1, which would become a huge size when cast, so it yields an empty vector
    // after the failed check above.
    bytes.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return bytes;
  }
};

TEST_F(EntityExtDataFormTest, EveryKindOfItemComesBackFromTheStoredForm) {
  TypedValue* point = node_of(1010);
  point->value.point[0] = 1.5, point->value.point[2] = -3.0;
  TypedValue* i16 = node_of(1070);
  i16->value.int16 = -7;
  TypedValue* i32 = node_of(1071);
  i32->value.int32 = 123456;
  TypedValue* real = node_of(1040);
  real->value.real = 0.25;
  const RuntimeObject* list = listOf(chainOf({node_of(1001, "SURVEY"), node_of(1000, "north corner"),
                                              node_of(1003, "WALLS"), node_of(1002, "{"), i16, i32, real, point,
                                              node_of(1004, "abc"), node_of(1002, "}"), node_of(1001, "NOTES"),
                                              node_of(1000, "")}));
  const std::vector<std::string> lines = item_lines(list);
  // Twelve nodes went in. Without this check two empty results would compare equal below and prove
  // nothing.
  ASSERT_EQ(lines.size(), 12u);
  const std::vector<uint8_t> bytes = encode(list);
  ASSERT_FALSE(bytes.empty());
  RuntimeObject* back = decode_entity_ext_data(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(item_lines(back), lines);
  // Stored again it gives the same bytes.
  EXPECT_EQ(encode(back), bytes);
  delete_runtime_object(back);
  // An empty list stores nothing; something that is no list is refused.
  ExtendedDataList empty;
  uint8_t out[8];
  // 0 bytes written is a valid result for an empty list and differs from the -1 for no list at
  // all.
  EXPECT_EQ(encode_entity_ext_data(&empty, out, 8), 0);
  EXPECT_EQ(encode_entity_ext_data(nullptr, out, 8), -1);
  EXPECT_EQ(decode_entity_ext_data(out, 0), nullptr);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(EntityExtDataFormTest, WholeItemsOnlyAndDamageKeepsWhatCameBefore) {
  const RuntimeObject* list = listOf(chainOf({node_of(1001, "SURVEY"), node_of(1000, "first"),
                                              node_of(1000, "second"), node_of(1001, "NOTES"), node_of(1000, "third")}));
  const std::vector<uint8_t> whole = encode(list);
  // Group 3 bytes, each text 3 + its length.
  ASSERT_EQ(whole.size(), 3u + 8 + 9 + 3 + 8);
  // A case cuts the form either on the writer's side through the capacity or on the reader's side
  // by shortening the bytes. Room for 3 + 8 + 5 = 16 bytes leaves 5 for the second text, which
  // needs 9, so it is left out whole.
  struct Case {
    const char* what;
    size_t bytes;  // of the whole form given to the reader
    int capacity;  // given to the writer (0: the whole form)
    std::vector<std::string> read;
  } cases[] = {
      {"room for the first text only", 0, 3 + 8 + 5, {"1001:SURVEY", "1000:first"}},
      {"cut inside the second text", 3 + 8 + 5, 0, {"1001:SURVEY", "1000:first"}},
      {"cut inside the second group's index", 3 + 8 + 9 + 1, 0, {"1001:SURVEY", "1000:first", "1000:second"}},
      {"whole", 0, 0, {"1001:SURVEY", "1000:first", "1000:second", "1001:NOTES", "1000:third"}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.capacity ? encode(list, c.capacity) : whole;
    if (c.bytes) bytes.resize(c.bytes);
    RuntimeObject* back = decode_entity_ext_data(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(item_lines(back), c.read) << c.what;
    delete_runtime_object(back);
  }
  // An unknown type byte ends the reading too; a group left without items is not kept.
  std::vector<uint8_t> bad = whole;
  // Byte 11 is the type byte of the second text, behind the group's 3 bytes and the 8 of "first".
  // The NOTES group after it is lost too, as reading does not resume.
  bad[3 + 8] = 99;
  RuntimeObject* back = decode_entity_ext_data(bad.data(), static_cast<int>(bad.size()));
  EXPECT_EQ(item_lines(back), (std::vector<std::string>{"1001:SURVEY", "1000:first"}));
  delete_runtime_object(back);
  // Now the first item's own type byte is unknown, so the only group reached stays empty and there
  // is no list to return.
  bad[3] = 99;
  EXPECT_EQ(decode_entity_ext_data(bad.data(), static_cast<int>(bad.size())), nullptr);
}

TEST_F(EntityExtDataFormTest, ReferencesWithoutARecordAreLeftOut) {
  const RuntimeObject* list =
      listOf(chainOf({node_of(1001, "SURVEY"), node_of(1003, "WALLS"), node_of(1070), node_of(1001, "NOTES"),
                      node_of(1000, "kept")}));
  // Encoded while the layer still exists, so the bytes do hold its item and the dropping falls to
  // the decoder.
  const std::vector<uint8_t> bytes = encode(list);
  // The layer is gone when the form is read back: its item is dropped, the rest stays.
  eraseRecord(walls_id_, 1);
  RuntimeObject* back = decode_entity_ext_data(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(item_lines(back), (std::vector<std::string>{"1001:SURVEY", "1070:0", "1001:NOTES", "1000:kept"}));
  delete_runtime_object(back);
  // An application index beyond the table: its group is left out.
  std::vector<uint8_t> other = bytes;
  // Byte 1 lies in the index of the first group. With 0x7f there the index is at least 127, far
  // beyond the few application records here.
  other[1] = 0x7f;
  back = decode_entity_ext_data(other.data(), static_cast<int>(other.size()));
  // The items of the dropped group go with it; its integer does not slip into the NOTES group that
  // follows.
  EXPECT_EQ(item_lines(back), (std::vector<std::string>{"1001:NOTES", "1000:kept"}));
  delete_runtime_object(back);
  eraseRecord(walls_id_, 0);
}

}  // namespace
}  // namespace tracery
