// Extended data: items set from and given back as chains, the groups kept per application, the
// size limit of a list, the binary form with its damaged inputs, the tagged form, and an object
// that carries extended data through its own filing, undo and observers.
#include "model/objects/extended_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/class_descriptors.h"
#include "store/handle64.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "foundation/record_stream.h"
#include "model/objects/id_map.h"
#include "model/objects/symbol_table.h"
#include "platform/file_streams.h"
#include "store/id_entry.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "serialization/group_codes.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// One item of the external form, written as the test reads it back.
struct Item {
  // The code decides which member carries the value, and the others keep their defaults. Equality
  // compares all of them, so a value that lands in the wrong member shows up as a difference.
  int16_t code;
  std::string text;  // texts, names, control texts, hexadecimal handles, chunk bytes
  double values[3] = {0, 0, 0};
  int32_t number = 0;
  bool operator==(const Item&) const = default;
};

Item text_item(int16_t code, const std::string& text) { return {code, text}; }
Item real_item(int16_t code, double a, double b = 0, double c = 0) { return {code, "", {a, b, c}}; }
Item number_item(int16_t code, int32_t n) { return {code, "", {0, 0, 0}, n}; }

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// Item; failures then show the items in readable form.
void PrintTo(const Item& item, std::ostream* os) {
  *os << item.code << ":" << item.text << "/" << item.values[0] << "," << item.values[1] << "," << item.values[2]
      << "/" << item.number;
}

// Texts put into a chain come from the string heap, because the chain is released as a whole by
// app_list_free. Copying size() + 1 bytes keeps embedded zero bytes and adds the terminator.
char* heap_text(const std::string& text) {
  char* copy = static_cast<char*>(string_heap_alloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A chain (app_list_free) of the items.
TypedValue* chain_of(const std::vector<Item>& items) {
  // The tail pointer keeps the items in the order given. An empty vector yields a null chain.
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  for (const Item& item : items) {
    TypedValue* node = app_list_node_new(item.code);
    // The member to fill follows from the value type of the code, not from which fields of the
    // item are set. For example, 1071 falls to the default branch, so 70000 is stored in 32 bits.
    switch (group_code_value_type(item.code)) {
      case kValueText: node->value.text = heap_text(item.text); break;
      case kValueChunk:
        // The length leaves out the terminator that heap_text adds: "a\0b" has length 3 in a
        // buffer of 4 bytes.
        node->value.chunk.length = static_cast<uint16_t>(item.text.size());
        node->value.chunk.data = heap_text(item.text);
        break;
      case kValuePoint:
        for (int i = 0; i < 3; ++i) node->value.point[i] = item.values[i];
        break;
      case kValueReal: node->value.real = item.values[0]; break;
      case kValueInt16: node->value.int16 = static_cast<int16_t>(item.number); break;
      default: node->value.int32 = item.number; break;
    }
    if (last)
      last->next = node;
    else
      first = node;
    last = node;
  }
  return first;
}

// This is the mirror of chain_of and has to choose members by the same value types, or a round
// trip would compare the wrong ones. It leaves the chain alone; freeing is left to the caller.
std::vector<Item> items_of(const TypedValue* chain) {
  std::vector<Item> out;
  for (const TypedValue* node = chain; node; node = node->next) {
    Item item{node->code, ""};
    switch (group_code_value_type(node->code)) {
      // A null text becomes a visible marker, since std::string cannot be built from a null
      // pointer and an empty string would hide the difference.
      case kValueText: item.text = node->value.text ? node->value.text : "<null>"; break;
      case kValueChunk:
        // The length is passed explicitly so that a zero byte within the chunk does not end it.
        item.text.assign(static_cast<const char*>(node->value.chunk.data), node->value.chunk.length);
        break;
      case kValuePoint:
        for (int i = 0; i < 3; ++i) item.values[i] = node->value.point[i];
        break;
      case kValueReal: item.values[0] = node->value.real; break;
      case kValueInt16: item.number = node->value.int16; break;
      default: item.number = node->value.int32; break;
    }
    out.push_back(item);
  }
  return out;
}

// Takes a chain and frees it.
std::vector<Item> take(TypedValue* chain) {
  // The items are copied out before the chain is freed; afterwards nothing refers to its texts any
  // more.
  std::vector<Item> items = items_of(chain);
  app_list_free(chain);
  return items;
}

class ExtendedDataTest : public testing::DatabaseTest {
 protected:
  // Undo has to be on because the object test below reads its last change back from the undo
  // journal.
  ExtendedDataTest() : DatabaseTest({.undo = true, .capturePrints = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    survey_ = addRecord(kAppNameTableKind, create_app_name_record_facade, "SURVEY");
    pipes_ = addRecord(kAppNameTableKind, create_app_name_record_facade, "PIPES");
    walls_ = addRecord(kLayerTableKind, create_layer_record_facade, "WALLS");
  }
  void TearDown() override {
    free_extended_data_spare();
    DatabaseTest::TearDown();
  }

  // The maker has to match the table kind: application names and layers have different record
  // classes. The checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
  // function returning an id cannot do.
  ObjectId addRecord(int kind, RuntimeObject* (*make)(), const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->getTable(kind, &table, 1), StatusOk);
    auto* record = static_cast<TableRecordFacade*>(make());
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }

  // setItems does not take over the chain, so it is freed here whatever the status was. The list
  // must therefore hold its own form of the items.
  Status set(ExtendedDataList& list, const std::vector<Item>& items) {
    TypedValue* chain = chain_of(items);
    const Status status = list.setItems(chain, db_, nullptr);
    app_list_free(chain);
    return status;
  }
  // allItems hands out a chain that the caller has to free; take does that after copying.
  static std::vector<Item> all(const ExtendedDataList& list) {
    TypedValue* chain = nullptr;
    EXPECT_EQ(list.allItems(&chain), StatusOk);
    return take(chain);
  }

  // Every kind of item the list packs, in one group.
  std::vector<Item> surveyItems() const {
    // The values are picked for their edges: 70000 does not fit in 16 bits, the number -7 tests
    // the sign, and the chunk holds a zero byte, so its string needs the explicit length 3. The
    // 1001 item must come first, since it names the group.
    return {text_item(1001, "SURVEY"),   text_item(1000, "north"),     text_item(1002, "{"),
            text_item(1003, "WALLS"),    real_item(1040, 2.5),         real_item(1010, 1, 2, 3),
            number_item(1070, -7),       number_item(1071, 70000),     text_item(1004, std::string("a\0b", 3)),
            text_item(1005, "1A2B"),     text_item(1002, "}")};
  }

  ObjectId survey_, pipes_, walls_;
};

// ---- Items in and out ----------------------------------------------------------------------------

// An application is found by name in any case, again and again; a record renamed or erased
// since it was last found is not found by its old name any more (nor, erased, by any), and a
// record that takes a freed name is found by it.
TEST_F(ExtendedDataTest, ApplicationsAreFoundByTheirNameAsTheTableHoldsItNow) {
  ObjectId found;
  // The same record is asked for four times in changing case, so both the first search and the
  // repeated ones are covered.
  for (const char* name : {"SURVEY", "survey", "SURVEY", "Survey"}) {
    ASSERT_EQ(find_application(db_, name, &found), StatusOk) << name;
    EXPECT_TRUE(found == survey_) << name;
  }
  ASSERT_EQ(find_application(db_, "PIPES", &found), StatusOk);
  EXPECT_TRUE(found == pipes_);
  EXPECT_EQ(find_application(db_, "NONE", &found), StatusKeyNotFound);

  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, survey_, 1, 0), StatusOk);
  ASSERT_EQ(static_cast<TableRecordFacade*>(record)->setName("LEVELS"), StatusOk);
  ASSERT_EQ(record->close(), StatusOk);
  // SURVEY was found several times just before. A lookup that trusted what it had kept, without
  // comparing it with the record's present name, would still return survey_ here.
  EXPECT_EQ(find_application(db_, "SURVEY", &found), StatusKeyNotFound);
  ASSERT_EQ(find_application(db_, "LEVELS", &found), StatusOk);
  EXPECT_TRUE(found == survey_);
  // Two records now have to be told apart: the old id goes by LEVELS and the new one by SURVEY.
  const ObjectId second = addRecord(kAppNameTableKind, create_app_name_record_facade, "SURVEY");
  ASSERT_EQ(find_application(db_, "SURVEY", &found), StatusOk);
  EXPECT_TRUE(found == second);

  ASSERT_EQ(open_object(&record, pipes_, 1, 0), StatusOk);
  ASSERT_EQ(record->erase(1), StatusOk);
  ASSERT_EQ(record->close(), StatusOk);
  EXPECT_EQ(find_application(db_, "PIPES", &found), StatusKeyNotFound);
  ExtendedDataList list;
  // Setting items follows the same rule as the lookup, so an erased application refuses the whole
  // chain and the empty list stays empty.
  EXPECT_EQ(set(list, {text_item(1001, "PIPES"), number_item(1070, 1)}), StatusExtendedDataRefused);
  EXPECT_TRUE(list.empty());
  // The lower-case name must bind to the renamed record, which is why the id is compared and not
  // just the status.
  EXPECT_EQ(set(list, {text_item(1001, "levels"), number_item(1070, 1)}), StatusOk);
  ASSERT_NE(list.firstEntry(), nullptr);
  EXPECT_TRUE(list.firstEntry()->application == survey_);
}

// Names of one length, asked in turn, each find their own record (the records last found are
// kept by the length of their names); a name of that length that no record has is not found,
// nor one beyond plain ASCII that begins as a kept one.
TEST_F(ExtendedDataTest, ApplicationsWithNamesOfOneLengthAreEachFoundAsThemselves) {
  // DUCTS has five letters like PIPES, so the two compete for the same place among the records
  // kept by name length.
  const ObjectId ducts = addRecord(kAppNameTableKind, create_app_name_record_facade, "DUCTS");
  struct Case {
    const char* name;
    ObjectId id;
  };
  const Case cases[] = {{"PIPES", pipes_}, {"ducts", ducts}, {"SURVEY", survey_}};
  // From the second round on, PIPES is asked for after DUCTS was the last name of length five. An
  // answer given by length alone would return the wrong id.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      ObjectId found;
      ASSERT_EQ(find_application(db_, c.name, &found), StatusOk) << c.name << " round " << round;
      EXPECT_TRUE(found == c.id) << c.name << " round " << round;
    }
  }
  ObjectId found;
  // PIPEZ differs from PIPES in its last letter alone, so a comparison that stops short of the
  // full length would fail here.
  EXPECT_EQ(find_application(db_, "PIPEZ", &found), StatusKeyNotFound);
  // The escape yields one byte above 127, so this name also has five bytes and shares its first
  // four with DUCTS.
  EXPECT_EQ(find_application(db_, "DUCT\xC3", &found), StatusKeyNotFound);
  ExtendedDataList list;
  ASSERT_EQ(set(list, {text_item(1001, "DUCTS"), number_item(1070, 1), text_item(1001, "PIPES"),
                       number_item(1070, 2)}),
            StatusOk);
  EXPECT_EQ(all(list), (std::vector<Item>{text_item(1001, "DUCTS"), number_item(1070, 1), text_item(1001, "PIPES"),
                                          number_item(1070, 2)}));
}

TEST_F(ExtendedDataTest, ItemsSetFromAChainComeBackAsTheyWereGivenGroupedByApplication) {
  ExtendedDataList list;
  const std::vector<Item> survey = surveyItems();
  // An empty text is still an item, so PIPES keeps its group; a 1001 item with nothing behind it
  // would be another matter, as shown further down.
  const std::vector<Item> pipes = {text_item(1001, "PIPES"), text_item(1000, "")};
  std::vector<Item> both = survey;
  both.insert(both.end(), pipes.begin(), pipes.end());
  ASSERT_EQ(set(list, both), StatusOk);
  EXPECT_EQ(list.database(), db_);
  EXPECT_EQ(list.applicationCount(), 2);
  EXPECT_EQ(all(list), both);
  TypedValue* chain = nullptr;
  ASSERT_EQ(list.itemsOf(&chain, pipes_), StatusOk);
  EXPECT_EQ(take(chain), pipes);
  // A group that does not exist is no error: the status is StatusOk and the chain is set to null.
  ASSERT_EQ(list.itemsOf(&chain, walls_), StatusOk);
  EXPECT_EQ(chain, nullptr) << "an application without a group";
  // Packed: text 4 + n, control 2, layer, handle and real 9, chunk 2 + n, point 25, 16-bit 3,
  // 32-bit 5; the empty text of PIPES takes 4.
  EXPECT_EQ(list.packedSize(), (4 + 5) + 2 + 9 + 9 + 25 + 3 + 5 + (2 + 3) + 9 + 2 + 4);
  // The older form: 3 an application, text 2 + n, control 2, layer 3, real and handle 9, point
  // 25, 16-bit 3, 32-bit 5, chunk 2 + n.
  EXPECT_EQ(list.olderFormSize(), 3 + (2 + 5) + 2 + 3 + 9 + 25 + 3 + 5 + (2 + 3) + 9 + 2 + 3 + 2);

  // Setting a group again replaces that application's group only; it moves to the end.
  ASSERT_EQ(set(list, {text_item(1001, "SURVEY"), number_item(1070, 1)}), StatusOk);
  std::vector<Item> expected = pipes;
  expected.push_back(text_item(1001, "SURVEY"));
  expected.push_back(number_item(1070, 1));
  EXPECT_EQ(all(list), expected);
  // Named without items, an application loses its group.
  ASSERT_EQ(set(list, {text_item(1001, "PIPES")}), StatusOk);
  EXPECT_EQ(all(list), (std::vector<Item>{text_item(1001, "SURVEY"), number_item(1070, 1)}));
  EXPECT_EQ(list.applicationCount(), 1);
  // An entry of no items (made directly) walks as its 1001 item alone and files nothing.
  ASSERT_EQ(list.addApplication(pipes_), StatusOk);
  EXPECT_EQ(all(list), (std::vector<Item>{text_item(1001, "SURVEY"), number_item(1070, 1), text_item(1001, "PIPES")}));
}

// Handle items are rewritten through the caller's function, other items and the null handle
// never asked about; a failure of any handle leaves every item as it was.
TEST_F(ExtendedDataTest, HandleItemsAreRewrittenAllOrNothing) {
  ExtendedDataList list;
  // The text "1A2B" appears twice, once as a handle (1005) and once as plain text (1000). Just the
  // first may be rewritten, so the code decides and not the look of the text.
  const std::vector<Item> items = {text_item(1001, "SURVEY"), text_item(1005, "1A2B"), text_item(1000, "1A2B"),
                                   text_item(1005, "0"),      text_item(1001, "PIPES"), text_item(1005, "77"),
                                   text_item(1005, "99")};
  ASSERT_EQ(set(list, items), StatusOk);
  // The callback gets its state through a void pointer. The default of 0 for the failing handle
  // matches nothing, because the null handle is not passed to the callback.
  struct Rewrite {
    std::vector<uint64_t> asked;
    uint64_t failing = 0;  // the handle whose rewrite fails
  };
  // The return value steers the list: -1 stops with a failure, 0 keeps the old handle and 1 takes
  // the bytes written to out. The lambda captures nothing, so it can be passed as a plain
  // function.
  auto rewrite = [](const uint8_t old_handle[8], uint8_t out[8], void* context) {
    auto* r = static_cast<Rewrite*>(context);
    uint64_t value = 0;
    // Handle bytes come with the highest first: 0x1A2B arrives as six zero bytes, then 1A and 2B.
    for (int i = 0; i < 8; ++i) value = (value << 8) | old_handle[i];
    r->asked.push_back(value);
    if (value == r->failing) return -1;
    if (value == 0x99) return 0;  // kept
    value += 0x1000;
    // The new value is written back in the same byte order, lowest byte into out[7] first. 0x1A2B
    // plus 0x1000 gives 0x2A2B.
    for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
    return 1;
  };
  Rewrite failing;
  failing.failing = 0x99;
  EXPECT_EQ(list.rewriteHandleItems(rewrite, &failing), -1);
  // The failing handle is the last of the three, so two rewrites had already succeeded when it
  // came. The list may not show either of them afterwards.
  EXPECT_EQ(failing.asked, (std::vector<uint64_t>{0x1A2B, 0x77, 0x99}));
  EXPECT_EQ(all(list), items);
  Rewrite sound;
  // The result counts handles changed, not handles asked about: three are asked, 0x99 is kept, and
  // 2 is returned.
  EXPECT_EQ(list.rewriteHandleItems(rewrite, &sound), 2);
  std::vector<Item> expected = items;
  expected[1] = text_item(1005, "2A2B");
  expected[5] = text_item(1005, "1077");
  EXPECT_EQ(all(list), expected);
}

TEST_F(ExtendedDataTest, RefusedChainsLeaveThePreviousGroupsAsTheyWere) {
  // The limit counts the whole list: PIPES keeps 3 + 5 bytes, SURVEY takes the rest, 3 + 64 *
  // (2 + 250) + (2 + 242) = 16375.
  const std::string text250(250, 't');
  std::vector<Item> at_limit = {text_item(1001, "SURVEY")};
  // Each text takes 2 + 250 = 252 bytes in the older form, so the 64 of them make 16128.
  for (int i = 0; i < 64; ++i) at_limit.push_back(text_item(1000, text250));
  // The copy is made before the last text is added, so both chains share their first 65 items and
  // differ by one byte in the last.
  std::vector<Item> past_limit = at_limit;
  at_limit.push_back(text_item(1000, std::string(242, 'u')));
  // With PIPES' 8 bytes the chains come to 8 + 16375 = 16383 and 8 + 16376 = 16384. The first is
  // the limit itself, the second is refused.
  past_limit.push_back(text_item(1000, std::string(243, 'u')));

  struct Case {
    const char* what;
    std::vector<Item> chain;
    Status status;
  };
  // Several refused chains begin with a valid name or even a valid number, so part of the work is
  // done before the fault is met. The last case differs in status because it has no group to put
  // its item in.
  const Case cases[] = {
      {"the largest list of the older form", at_limit, StatusOk},
      {"one byte past it", past_limit, StatusExtendedDataRefused},
      {"an application nobody registered", {text_item(1001, "NOBODY"), number_item(1070, 1)},
       StatusExtendedDataRefused},
      {"a layer that does not exist", {text_item(1001, "SURVEY"), text_item(1003, "FLOOR")},
       StatusExtendedDataRefused},
      {"an unknown control text", {text_item(1001, "SURVEY"), text_item(1002, "[")}, StatusExtendedDataRefused},
      {"a code no item has", {text_item(1001, "SURVEY"), number_item(1071, 1), real_item(1020, 1.0)},
       StatusExtendedDataRefused},
      {"a chain that names no application first", {number_item(1070, 1)}, StatusTaggedInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtendedDataList list;
    const std::vector<Item> before = {text_item(1001, "SURVEY"), text_item(1000, "kept"), text_item(1001, "PIPES"),
                                      number_item(1071, 5)};
    // SURVEY already has a group here. For the size limit this old group must not count, since the
    // new chain replaces it.
    ASSERT_EQ(set(list, before), StatusOk);
    EXPECT_EQ(set(list, c.chain), c.status);
    if (c.status == StatusOk) {
      // The replaced group moves behind PIPES, so the expected order is PIPES first and then the
      // whole chain.
      std::vector<Item> expected = {text_item(1001, "PIPES"), number_item(1071, 5)};
      expected.insert(expected.end(), c.chain.begin(), c.chain.end());
      EXPECT_EQ(all(list), expected);
      EXPECT_EQ(list.olderFormSize(), kMaxExtendedDataOlderFormSize);
    } else {
      EXPECT_EQ(all(list), before);
    }
  }
}

// ---- Binary form ---------------------------------------------------------------------------------

TEST_F(ExtendedDataTest, BinaryFormIsTheLengthTheApplicationAndThePackedItemsOfEachGroup) {
  ExtendedDataList list;
  ASSERT_EQ(set(list, {text_item(1001, "SURVEY"), number_item(1070, 0x1234), text_item(1000, "ab")}), StatusOk);
  MemorySerializer filer;
  ASSERT_EQ(write_object_extended_data(&list, &filer), StatusOk);
  // The filer is read back from its beginning; after writing, its position stands at the end.
  ASSERT_EQ(filer.seek(0, 0), StatusOk);
  int16_t length = 0;
  ObjectId application;
  uint8_t packed[9] = {};
  // The value starts at 1 so that a read that does nothing cannot pass for the closing zero.
  uint16_t end = 1;
  filer.readInt16(&length);
  filer.readStrongRef(&application);
  filer.readRaw(packed, 9);
  filer.readUint16(&end);
  ASSERT_EQ(filer.status(), StatusOk);
  // Nine bytes: 3 for the number (a type byte and two value bytes) and 4 + 2 for the text "ab".
  // The application reference between the length and the items is not counted.
  EXPECT_EQ(length, 9);
  EXPECT_EQ(application, survey_);
  // The number 0x1234 is stored low byte first behind type 70. The text has type 0, its length 2
  // in two bytes, the code page, and then its characters without a terminator.
  const uint8_t expected[9] = {70, 0x34, 0x12, 0, 2, 0, static_cast<uint8_t>(filer.filingContext()->codePage), 'a', 'b'};
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 9), std::vector<uint8_t>(expected, expected + 9));
  EXPECT_EQ(end, 0);

  // Read back into an empty holder: the same items.
  ASSERT_EQ(filer.seek(0, 0), StatusOk);
  ExtendedDataList* read = nullptr;
  ASSERT_EQ(read_object_extended_data(&read, &filer, nullptr, 0), StatusOk);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(all(*read), all(list));
  // No list and an empty list file the single zero, which reads as no list.
  MemorySerializer empty;
  ExtendedDataList nothing;
  ASSERT_EQ(write_object_extended_data(nullptr, &empty), StatusOk);
  ASSERT_EQ(write_object_extended_data(&nothing, &empty), StatusOk);
  // Two calls wrote one 16-bit zero each, which makes four bytes.
  EXPECT_EQ(empty.tell(), 4);
  ASSERT_EQ(empty.seek(0, 0), StatusOk);
  // The variable still holds the list read above, so this also shows that a filing without data
  // clears a holder that was not empty.
  ASSERT_EQ(read_object_extended_data(&read, &empty, nullptr, 0), StatusOk);
  EXPECT_EQ(read, nullptr);
}

TEST_F(ExtendedDataTest, DamagedBinaryInputIsRefusedWithItsStatus) {
  struct Case {
    const char* what;
    int16_t length;
    bool null_application;
    std::vector<uint8_t> items;  // the bytes after the application, then the closing zero
    Status status;
  };
  // A few of the cases in numbers: the text claims 9 characters, so it would need 4 + 9 = 13 bytes
  // where its group has 5. The point needs 25 bytes and gets 10. The last group promises 40 bytes
  // and the input ends after 3.
  const Case cases[] = {
      {"an unknown type byte", 2, false, {9, 1}, StatusInvalidInput},
      {"a text longer than its group", 5, false, {0, 9, 0, 30, 'a'}, StatusInvalidInput},
      {"a point cut short", 10, false, std::vector<uint8_t>(10, 10), StatusInvalidInput},
      {"a control code outside 0..2", 2, false, {2, 7}, StatusInvalidInput},
      {"a negative length", -4, false, {70, 1, 0, 0}, StatusInvalidInput},
      {"a group without application", 3, true, {70, 1, 0}, StatusInvalidInput},
      {"a group that ends before its length", 40, false, {70, 1, 0}, StatusStreamError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySerializer filer;
    filer.writeInt16(c.length);
    const ObjectId application = c.null_application ? ObjectId() : survey_;
    filer.writeStrongRef(&application);
    filer.writeRaw(c.items.data(), static_cast<int32_t>(c.items.size()));
    // The closing zero is left out for the stream error, so that the input really stops within the
    // group.
    if (c.status != StatusStreamError) filer.writeUint16(0);
    ASSERT_EQ(filer.seek(0, 0), StatusOk);
    ExtendedDataList* read = nullptr;
    EXPECT_EQ(read_object_extended_data(&read, &filer, nullptr, 0), c.status);
    // The failure is also left in the filer itself, so code that reads on from the same filer can
    // see it.
    EXPECT_EQ(filer.status(), c.status);
    // The caller owns whatever the reader left in the holder, also after a refusal.
    delete_runtime_object(read);
  }
}

TEST_F(ExtendedDataTest, CompactingDropsLayerItemsWhoseLayerIsGone) {
  // A group with a layer item whose handle names no object, as a file whose layer was purged
  // holds it, next to a group with a live layer.
  Handle64 gone(0, 0x7FFF0000u);
  // The buffer holds two items: type 3 with the eight handle bytes at 1 to 8, then the number at 9
  // to 11. Byte 11 stays zero from the initializer, which makes the number 1.
  uint8_t packed[9 + 3] = {3};
  gone.toBytes(packed + 1);
  packed[9] = 70;
  packed[10] = 1;
  MemorySerializer filer;
  // Length 9 covers the layer item alone, so PIPES gets nothing else. SURVEY files all 12 bytes of
  // the same buffer.
  filer.writeInt16(9);
  filer.writeStrongRef(&pipes_);
  filer.writeRaw(packed, 9);
  filer.writeInt16(12);
  filer.writeStrongRef(&survey_);
  filer.writeRaw(packed, 12);
  filer.writeUint16(0);
  ASSERT_EQ(filer.seek(0, 0), StatusOk);
  ExtendedDataList* read = nullptr;
  // Reading accepts a layer handle that names no object; it is compact() that removes the item,
  // and with it a group left without items.
  ASSERT_EQ(read_object_extended_data(&read, &filer, nullptr, 0), StatusOk);
  ASSERT_EQ(read->compact(), StatusOk);
  // PIPES held only the dead layer and is gone; SURVEY keeps its number.
  EXPECT_EQ(all(*read), (std::vector<Item>{text_item(1001, "SURVEY"), number_item(1070, 1)}));
  delete_runtime_object(read);

  ExtendedDataList live;
  ASSERT_EQ(set(live, {text_item(1001, "SURVEY"), text_item(1003, "WALLS")}), StatusOk);
  // The second list guards the other side: compacting must leave a layer item alone while its
  // layer exists.
  ASSERT_EQ(live.compact(), StatusOk);
  EXPECT_EQ(all(live), (std::vector<Item>{text_item(1001, "SURVEY"), text_item(1003, "WALLS")}));
}

// ---- Tagged form ---------------------------------------------------------------------------------

// The collector of the tagged-pair tests, with the writers extended data needs besides.
class ItemCollector : public testing::PairCollector {
 public:
  Status writeInt32(int16_t code, int32_t value) override {
    TypedValue pair{};
    pair.code = code;
    pair.value.int32 = value;
    pairs.push_back(pair);
    return StatusOk;
  }
  // The source merely borrows the block's pointer for the copy. What is kept goes through
  // copy_group_value, so that the collector does not lean on the caller's buffer after the call.
  Status writeBytes(int16_t code, const ByteBlock* chunk) override {
    TypedValue source{};
    source.code = code;
    source.value.chunk.length = chunk->length;
    source.value.chunk.data = chunk->data;
    TypedValue copy{};
    copy_group_value(&copy, &source);
    copy.next = nullptr;
    pairs.push_back(copy);
    return StatusOk;
  }
};

// Each pair is viewed as a chain of one. The node is a shallow copy whose next is cleared, so the
// walk stops after it; the text still belongs to the pair and is not freed here.
std::vector<Item> items_of(const std::vector<TypedValue>& pairs) {
  std::vector<Item> out;
  for (const TypedValue& pair : pairs) {
    TypedValue node = pair;
    node.next = nullptr;
    out.push_back(items_of(&node)[0]);
  }
  return out;
}

TEST_F(ExtendedDataTest, TaggedFormWritesEveryGroupAndReadsItBack) {
  ExtendedDataList list;
  std::vector<Item> items = surveyItems();
  items.push_back(text_item(1001, "PIPES"));
  items.push_back(text_item(1000, "x"));
  ASSERT_EQ(set(list, items), StatusOk);
  ItemCollector out;
  ASSERT_EQ(write_extended_data_tagged(&list, &out), StatusOk);
  // The pairs come out in the same order and with the same codes as the items of allItems, so both
  // forms can be compared with one expected list.
  EXPECT_EQ(items_of(out.pairs), items);

  // The reader stops at the next object's pairs (code below 1000) and leaves them.
  std::vector<TypedValue> input;
  // The reader takes its input over by move, while the collector keeps its own pairs. Copying each
  // value keeps the two from sharing texts.
  for (const TypedValue& pair : out.pairs) {
    TypedValue copy{};
    copy_group_value(&copy, &pair);
    copy.next = nullptr;
    input.push_back(copy);
  }
  input.push_back(testing::text_pair(8, "NEXT"));
  testing::PairListReader reader(std::move(input));
  ExtendedDataList read;
  ASSERT_EQ(read_extended_data_tagged(&read, &reader, db_, nullptr, 0), StatusOk);
  EXPECT_EQ(all(read), items);
  TypedValue next{};
  // The reader has to look at the pair with code 8 to know that the extended data has ended, yet
  // it must still be there for whoever reads next.
  ASSERT_EQ(reader.readPair(&next), StatusOk);
  EXPECT_EQ(next.code, 8);
}

TEST_F(ExtendedDataTest, TaggedInputNamingAnUnknownApplicationIsReportedWith126) {
  std::vector<TypedValue> input = {testing::text_pair(1001, "SURVEY"), testing::int_pair(1070, 3),
                                   testing::text_pair(1001, "NOBODY"), testing::int_pair(1070, 4)};
  testing::PairListReader reader(std::move(input));
  ExtendedDataList read;
  // The unknown name is both returned as status and reported through the reader, once.
  EXPECT_EQ(read_extended_data_tagged(&read, &reader, db_, nullptr, 0), StatusUnknownApplication);
  EXPECT_EQ(reader.reported, (std::vector<Status>{StatusUnknownApplication}));
  // The group read before the fault stays. This differs from setItems, where a refused chain
  // leaves the list as it was before the call.
  EXPECT_EQ(all(read), (std::vector<Item>{text_item(1001, "SURVEY"), number_item(1070, 3)}));
}

// ---- On an object --------------------------------------------------------------------------------

class WatchingObserver : public ExtendedObserverBase {
 public:
  // A count and not a flag, so that a second notice for one change would be seen.
  void onExtendedDataModified(const DbObjectFacade*) override { ++extended_data_changes; }
  int extended_data_changes = 0;
};

// The class adds nothing to the facade, so whatever the object keeps, files and restores here is
// the work of the base classes.
class DataObject : public DbObjectFacade {};

TEST_F(ExtendedDataTest, AnObjectKeepsItsExtendedDataThroughCloseUndoAndItsFiling) {
  auto* object = addedObject<DataObject>();
  PersistentObject* impl = object->persistentImpl();
  ASSERT_EQ(object->close(), StatusOk);
  WatchingObserver watcher;
  ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
  ASSERT_EQ(object->addObserver(&watcher), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  // The changes made while setting up are dropped, so the journal starts with the changes of
  // extended data.
  discard_undo_journal();

  // Set: the observers hear of it at the close.
  ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
  TypedValue* chain = chain_of(surveyItems());
  EXPECT_EQ(impl->setExtendedDataItems(chain), StatusOk);
  app_list_free(chain);
  // The mark is already set while the object is open, whereas the observer is told at the close.
  EXPECT_TRUE(impl->isModifiedExtendedData());
  ASSERT_EQ(object->close(), StatusOk);
  EXPECT_EQ(watcher.extended_data_changes, 1);

  // Read: by application, all, or nothing for a name that is not registered.
  ASSERT_EQ(impl->open(0, 0, 0), StatusOk);
  EXPECT_EQ(take(impl->extendedDataFor("SURVEY")), surveyItems());
  // A null name asks for all groups. The answer equals the one above because SURVEY is the one
  // group so far.
  EXPECT_EQ(take(impl->extendedDataFor(nullptr)), surveyItems());
  // PIPES is registered but has no group here, and NOBODY is not registered at all. The caller
  // sees null for both and cannot tell them apart.
  EXPECT_EQ(impl->extendedDataFor("PIPES"), nullptr);
  EXPECT_EQ(impl->extendedDataFor("NOBODY"), nullptr);

  // Filed with the object: a copy made through the object's binary filing has the same items.
  MemorySerializer image;
  ASSERT_EQ(object->writeBinary(&image), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  auto* copy = looseObject<DataObject>();
  ASSERT_EQ(image.seek(0, 0), StatusOk);
  ASSERT_EQ(copy->readBinary(&image), StatusOk);
  EXPECT_EQ(take(copy->persistentImpl()->extendedDataFor(nullptr)), surveyItems());

  // Undone: a change of the items is put back by the undo of its open, then by cancel.
  ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
  chain = chain_of({text_item(1001, "SURVEY"), number_item(1070, 99)});
  EXPECT_EQ(impl->setExtendedDataItems(chain), StatusOk);
  app_list_free(chain);
  // The change is visible within the same open, so the comparison after the cancel shows a real
  // return to the old items.
  EXPECT_EQ(take(impl->extendedDataFor("SURVEY")),
            (std::vector<Item>{text_item(1001, "SURVEY"), number_item(1070, 99)}));
  // cancel() ends the open in place of close(); the object can be opened again straight after it.
  EXPECT_EQ(object->cancel(), StatusOk);
  ASSERT_EQ(impl->open(0, 0, 0), StatusOk);
  EXPECT_EQ(take(impl->extendedDataFor("SURVEY")), surveyItems());
  ASSERT_EQ(object->close(), StatusOk);

  ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
  // PIPES is added next to SURVEY this time, so the undo has to take away a group and not just
  // change a number.
  chain = chain_of({text_item(1001, "PIPES"), number_item(1070, 1)});
  EXPECT_EQ(impl->setExtendedDataItems(chain), StatusOk);
  app_list_free(chain);
  ASSERT_EQ(object->close(), StatusOk);
  UndoJournalRecord record;
  // The close above has written the change to the journal, so the last record before its end is
  // the one to undo.
  ASSERT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk);
  Stream* stream = undo_journal_seek_body(record);
  ObjectId id;
  uint8_t form = 0;
  // The body begins with the object's id and a form byte. They must be read first, so that the
  // stream stands at the recorded data when the filer loads it.
  ASSERT_EQ(read_undo_record_head(stream, &id, &form), StatusOk);
  UndoRecorder filer;
  ASSERT_EQ(filer.load_from(stream), StatusOk);
  filer.set_tag_word(record.tag);
  filer.setEntry(id.entry());
  // The record is cut off after the filer has loaded its contents, since the body is read from the
  // journal's own stream. Cutting before applying also keeps the undone record from being found
  // again as the last one.
  undo_journal_truncate(record.start);
  ASSERT_EQ(impl->applyUndo(&filer), StatusOk);
  ASSERT_EQ(impl->open(0, 0, 0), StatusOk);
  EXPECT_EQ(take(impl->extendedDataFor(nullptr)), surveyItems());
  EXPECT_EQ(object->close(), StatusOk);

  // A list given whole replaces the items; a null list removes them.
  ExtendedDataList other;
  ASSERT_EQ(set(other, {text_item(1001, "PIPES"), text_item(1000, "given")}), StatusOk);
  ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
  // The list given is a local variable, so the object must not take it over; it still belongs to
  // the test afterwards.
  ASSERT_EQ(impl->setExtendedDataList(&other), StatusOk);
  EXPECT_EQ(take(impl->extendedDataFor(nullptr)),
            (std::vector<Item>{text_item(1001, "PIPES"), text_item(1000, "given")}));
  ASSERT_EQ(impl->setExtendedDataList(nullptr), StatusOk);
  EXPECT_EQ(impl->extendedDataFor(nullptr), nullptr);
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_EQ(impl->open(1, 0, 0), StatusOk);
  // The observer lives on the stack and the object stays in the database, so the observer has to
  // be taken off before the test returns.
  ASSERT_EQ(object->removeObserver(&watcher), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
}

TEST_F(ExtendedDataTest, MarkingReferencesMarksTheNamedApplicationsAndLayers) {
  // The object stays open until the last line; setting the items and all the marking happen within
  // this one open.
  auto* object = addedObject<DataObject>();
  PersistentObject* impl = object->persistentImpl();
  TypedValue* chain = chain_of({text_item(1001, "SURVEY"), text_item(1003, "WALLS")});
  ASSERT_EQ(impl->setExtendedDataItems(chain), StatusOk);
  app_list_free(chain);
  // The mark is read through a read-only open and closed again at once, so that the next marking
  // finds the records closed.
  auto referenced = [](ObjectId id) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, id, 0, 0), StatusOk);
    const int marked = persistent_impl_of(record)->isReferenceMarked();
    EXPECT_EQ(record->close(), StatusOk);
    return marked;
  };
  EXPECT_FALSE(referenced(survey_));
  impl->markReferences(1);
  EXPECT_TRUE(referenced(survey_));
  EXPECT_TRUE(referenced(walls_));
  // PIPES is registered as well but not named by the object's items, so marking follows the items
  // and not the table.
  EXPECT_FALSE(referenced(pipes_));
  EXPECT_FALSE(impl->isReferenceMarked()) << "mode 1 marks the records, not the object";
  impl->markReferences(2);
  EXPECT_TRUE(impl->isReferenceMarked());
  // The modes go in pairs with the checks: 2 sets the object's own mark, 0 takes it away, and 4
  // sets it again.
  impl->markReferences(0);
  EXPECT_FALSE(impl->isReferenceMarked());
  impl->markReferences(4);
  EXPECT_TRUE(impl->isReferenceMarked());
  impl->markReferences(3);
  impl->setMarked(1);
  EXPECT_TRUE(impl->isMarked());
  // After mode 3 and setMarked(1) the object counts as marked but not as reference-marked, so the
  // two answers must be kept apart.
  EXPECT_FALSE(impl->isReferenceMarked());
  ASSERT_EQ(object->close(), StatusOk);
}

// ---- Item sizes, limits and the older drawing-file form --------------------------------------------

TEST_F(ExtendedDataTest, TheListClassMakesNewEmptyLists) {
  ASSERT_NE(g_extended_data_list_class_desc, nullptr);
  RuntimeObject* made = g_extended_data_list_class_desc->create();
  // create() returns the general base type; the cast shows that the descriptor really makes this
  // class, and it would give null otherwise.
  auto* list = dynamic_cast<ExtendedDataList*>(made);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(list->database(), nullptr);
  EXPECT_EQ(list->isA(), g_extended_data_list_class_desc);
  delete_runtime_object(made);
}

// The two forms differ most for a layer: packed it is a type byte and eight handle bytes, in the
// older form a type byte and a two-byte table index. A text saves two bytes, having a one-byte
// length and no code page.
TEST_F(ExtendedDataTest, EachItemTakesItsSizeInThePackedAndTheOlderForm) {
  struct Case {
    Item item;
    int packed;
    int older;
  };
  const Case cases[] = {
      {text_item(1000, "abcde"), 4 + 5, 2 + 5},
      {text_item(1000, ""), 4, 2},
      {text_item(1002, "{"), 2, 2},
      {text_item(1003, "WALLS"), 9, 3},
      {text_item(1004, std::string(7, 'c')), 2 + 7, 2 + 7},
      {text_item(1005, "1F"), 9, 9},
      {real_item(1040, 1.5), 9, 9},
      {real_item(1042, -2.0), 9, 9},
      {real_item(1011, 1, 2, 3), 25, 25},
      {number_item(1070, 12), 3, 3},
      {number_item(1071, 123456), 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.code);
    ExtendedDataList list;
    ASSERT_EQ(set(list, {text_item(1001, "SURVEY"), c.item}), StatusOk);
    EXPECT_EQ(list.packedSize(), c.packed);
    // The 3 added to each case is the application header, which the older size includes and the
    // packed size does not.
    EXPECT_EQ(list.olderFormSize(), 3 + c.older);
  }
}

TEST_F(ExtendedDataTest, OverlongTextsAndChunksAreRefusedNotCut) {
  ExtendedDataList list;
  const std::vector<Item> before = {text_item(1001, "SURVEY"), text_item(1000, "kept")};
  ASSERT_EQ(set(list, before), StatusOk);
  // The longest text and chunk are taken whole.
  TypedValue* longest = chain_of({text_item(1000, std::string(kMaxExtendedDataTextLength, 'x'))});
  EXPECT_EQ(list.addItemTo(pipes_, longest, db_), StatusOk);
  app_list_free(longest);
  TypedValue* chunk = chain_of({text_item(1004, std::string(255, 'c'))});
  EXPECT_EQ(list.addItemTo(pipes_, chunk, db_), StatusOk);
  app_list_free(chunk);
  TypedValue* over = chain_of({text_item(1000, std::string(kMaxExtendedDataTextLength + 1, 'x'))});
  EXPECT_EQ(list.addItemTo(pipes_, over, db_), StatusInvalidInput);
  app_list_free(over);
  // The chunk is one byte over the 255 taken above. The node is built by hand, but its data still
  // comes from the string heap, so app_list_free can release it.
  TypedValue* big_chunk = app_list_node_new(1004);
  big_chunk->value.chunk.length = 256;
  big_chunk->value.chunk.data = string_heap_alloc(256);
  std::memset(big_chunk->value.chunk.data, 'c', 256);
  EXPECT_EQ(list.addItemTo(pipes_, big_chunk, db_), StatusInvalidInput);
  app_list_free(big_chunk);
  // PIPES received the longest text and chunk above. Without its group the list is back at the
  // items it started with, which the last comparison relies on.
  list.removeApplication(pipes_, nullptr);
  // Through setItems the refusal is 125 and the groups stay as they were.
  EXPECT_EQ(set(list, {text_item(1001, "SURVEY"), text_item(1000, std::string(kMaxExtendedDataTextLength + 1, 'x'))}),
            StatusExtendedDataRefused);
  EXPECT_EQ(all(list), before);
}

// A private file the older form is written to and read back from, inside a checked section.
class OlderFormFile {
 public:
  // The mode creates or empties the file and allows both writing and reading, so one stream serves
  // the whole test.
  explicit OlderFormFile(const std::string& path) : stream_(stream_open(path.c_str(), "w+b")) {}
  ~OlderFormFile() {
    if (stream_) stream_close(stream_);
  }
  Stream* stream() const { return stream_; }
  Status write(const ExtendedDataList& list) {
    crc_start();
    const Status status = write_extended_data_older_form(&list, stream_);
    crc_finish();
    // The length is the position after writing. read() uses it as the number of bytes to expect
    // when no count is given.
    length_ = stream_tell(stream_);
    return status;
  }
  // The bytes go in as they are, which lets a test build input that the writer would not produce.
  void writeBytes(const std::vector<uint8_t>& bytes) {
    write_records(bytes.data(), 1, bytes.size(), stream_);
    length_ = stream_tell(stream_);
  }
  // A count given by the caller may be smaller or larger than the file. This is how the tests make
  // an item run past its limit or let the input end too early.
  Status read(ExtendedDataList* list, int count = -1) {
    // Going back to the start each time lets one file be read more than once, as the test with the
    // unbound list does.
    stream_seek(stream_, 0, 0);
    crc_start();
    const Status status = read_extended_data_older_form(list, stream_, count < 0 ? static_cast<int>(length_) : count);
    crc_finish();
    return status;
  }
  long long length() const { return length_; }

 private:
  Stream* stream_;
  long long length_ = 0;
};

TEST_F(ExtendedDataTest, OlderFormWritesTableIndicesAndReadsBackTheSameItems) {
  ExtendedDataList list;
  std::vector<Item> items = surveyItems();
  items.push_back(text_item(1001, "PIPES"));
  items.push_back(text_item(1000, "x"));
  ASSERT_EQ(set(list, items), StatusOk);
  OlderFormFile file(tempPath("older.bin"));
  ASSERT_EQ(file.write(list), StatusOk);
  // The writer and olderFormSize() have to agree to the byte. The size limit is checked by that
  // calculation, so a change to one needs the other changed too.
  EXPECT_EQ(file.length(), list.olderFormSize());

  // The first group opens with its application's table index, and the layer item holds the
  // layer's index, not its handle.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.length()));
  stream_seek(file.stream(), 0, 0);
  ASSERT_EQ(read_records(bytes.data(), 1, bytes.size(), file.stream()), bytes.size());
  DbObjectFacade* table = nullptr;
  int survey_index = -1;
  int walls_index = -1;
  ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 0), StatusOk);
  ASSERT_EQ(table_impl_of(table)->indexOf(survey_, &survey_index), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(database_impl_of(db_)->getTable(kLayerTableKind, &table, 0), StatusOk);
  ASSERT_EQ(table_impl_of(table)->indexOf(walls_, &walls_index), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  // The header is type 1 and the index with its low byte first, three bytes in all.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3),
            (std::vector<uint8_t>{1, static_cast<uint8_t>(survey_index), static_cast<uint8_t>(survey_index >> 8)}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 3, bytes.begin() + 10), (std::vector<uint8_t>{0, 5, 'n', 'o', 'r', 't', 'h'}));
  // The layer item starts at byte 12: 3 for the header, 7 for "north" and 2 for the opening
  // control item come before it.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 15),
            (std::vector<uint8_t>{3, static_cast<uint8_t>(walls_index), static_cast<uint8_t>(walls_index >> 8)}));

  // The list is made with its database, because the file holds table positions that mean nothing
  // without the tables.
  ExtendedDataList read(db_);
  ASSERT_EQ(file.read(&read), StatusOk);
  EXPECT_EQ(all(read), items);

  // Reading needs a database to look the indices up in.
  ExtendedDataList unbound;
  EXPECT_EQ(file.read(&unbound), StatusNoDatabase);
}

TEST_F(ExtendedDataTest, OlderFormRefusesATextOverItsLengthByte) {
  ExtendedDataList list;
  // The list itself takes both texts; the limit belongs to the older form and shows up when
  // writing.
  ASSERT_EQ(set(list, {text_item(1001, "SURVEY"), text_item(1000, std::string(kMaxOlderFormTextLength, 'a'))}),
            StatusOk);
  OlderFormFile file(tempPath("text.bin"));
  EXPECT_EQ(file.write(list), StatusOk);
  ASSERT_EQ(set(list, {text_item(1001, "SURVEY"), text_item(1000, std::string(kMaxOlderFormTextLength + 1, 'a'))}),
            StatusOk);
  OlderFormFile longer(tempPath("longer.bin"));
  EXPECT_EQ(longer.write(list), StatusInvalidInput);
}

TEST_F(ExtendedDataTest, OlderFormInputWithDeadReferencesOrDamageIsReadSafely) {
  DbObjectFacade* table = nullptr;
  int survey = -1;
  ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 0), StatusOk);
  ASSERT_EQ(table_impl_of(table)->indexOf(survey_, &survey), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  // The index is split into low and high byte, in the order the older form stores it, so that the
  // input can name the real SURVEY record.
  const uint8_t app_lo = static_cast<uint8_t>(survey);
  const uint8_t app_hi = static_cast<uint8_t>(survey >> 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int count;  // -1: the whole input
    Status status;
    std::vector<Item> items;
  };
  // The index bytes 0x70, 0x70 stand for 0x7070 = 28784, which no record in these small tables
  // has. Such a reference is passed over and reading goes on, whereas damage to the structure
  // stops it. With a count of 6, the 71 item has 3 of its 5 bytes.
  const Case cases[] = {
      {"a trailing application header adds no entry",
       {1, app_lo, app_hi, 70, 9, 0, 1, app_lo, app_hi}, -1, StatusOk,
       {text_item(1001, "SURVEY"), number_item(1070, 9)}},
      {"a purged layer's item is gone, the group's other items stay",
       {1, app_lo, app_hi, 3, 0x70, 0x70, 70, 9, 0}, -1, StatusOk,
       {text_item(1001, "SURVEY"), number_item(1070, 9)}},
      {"a group of an unregistered application is passed over",
       {1, 0x70, 0x70, 70, 1, 0, 1, app_lo, app_hi, 70, 2, 0}, -1, StatusOk,
       {text_item(1001, "SURVEY"), number_item(1070, 2)}},
      {"an item before any group", {70, 1, 0}, -1, StatusInvalidInput, {}},
      {"an unknown type byte", {1, app_lo, app_hi, 9, 1}, -1, StatusInvalidInput, {}},
      {"an item running past the count", {1, app_lo, app_hi, 71, 1, 0, 0, 0}, 6, StatusInvalidInput, {}},
      {"the input ends inside an item", {1, app_lo, app_hi, 40, 1, 2}, 12, StatusStreamError, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OlderFormFile file(tempPath("damaged" + std::to_string(n++) + ".bin"));
    file.writeBytes(c.bytes);
    ExtendedDataList read(db_);
    EXPECT_EQ(file.read(&read, c.count), c.status);
    // Items are compared after success alone; what a refused input leaves in the list is not laid
    // down here.
    if (c.status == StatusOk) {
      EXPECT_EQ(all(read), c.items);
    }
  }
}

// ---- Translation after a clone ---------------------------------------------------------------------

class ExtendedDataCloneTest : public ExtendedDataTest {
 protected:
  // The second database goes first, while the fixture's own still stands.
  void TearDown() override {
    delete_runtime_object(other_);
    ExtendedDataTest::TearDown();
  }
  ObjectId addRecordTo(DatabaseFacade* database, int kind, RuntimeObject* (*make)(), const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(database)->getTable(kind, &table, 1), StatusOk);
    auto* record = static_cast<TableRecordFacade*>(make());
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // The object is added and closed at once. Just its id and handle matter, as a target that a
  // handle item can name.
  ObjectId objectIn(DatabaseFacade* database) {
    auto* object = new (interface_alloc(sizeof(DataObject))) DataObject;
    ObjectId id;
    EXPECT_EQ(database->addObject(&id, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    return id;
  }
  // A null id gives the text of the null handle, which lets the expected lists write a dropped
  // reference in the same way as a live one. Other ids are resolved to their final entry before
  // the handle is read.
  static std::string hexOf(ObjectId id) {
    char text[Handle64::kHexBufferSize];
    const Handle64 handle = id.isNull() ? Handle64() : id_entry_handle(final_id_entry(id.entry()));
    handle.toHex(text);
    return text;
  }
  DatabaseFacade* other_ = nullptr;
};

TEST_F(ExtendedDataCloneTest, HandlesAndApplicationsAreTranslatedThroughTheMap) {
  const ObjectId mapped = objectIn(db_);
  const ObjectId unmapped = objectIn(db_);
  other_ = new_database_facade();
  ASSERT_NE(other_, nullptr);
  // The records of the other database carry the same names as those here, so the items read alike
  // before and after. That is why the application's id is compared separately below.
  const ObjectId survey_copy = addRecordTo(other_, kAppNameTableKind, create_app_name_record_facade, "SURVEY");
  const ObjectId walls_copy = addRecordTo(other_, kLayerTableKind, create_layer_record_facade, "WALLS");
  const ObjectId mapped_copy = objectIn(other_);
  const std::vector<Item> source = {text_item(1001, "SURVEY"), text_item(1005, hexOf(mapped)),
                                    text_item(1005, hexOf(unmapped)), text_item(1003, "WALLS"),
                                    number_item(1070, 4)};

  // Into another database: the mapped handle names the copy, the unmapped one becomes null.
  {
    ExtendedDataList list;
    ASSERT_EQ(set(list, source), StatusOk);
    // The map is told to keep unmapped ids, yet the unmapped handle still becomes null, because
    // the translation leads into another database.
    IdMapFacade map(0);
    ASSERT_EQ(map.assign(IdPair(survey_, survey_copy, 1, 0, 0)), StatusOk);
    ASSERT_EQ(map.assign(IdPair(walls_, walls_copy, 1, 0, 0)), StatusOk);
    ASSERT_EQ(map.assign(IdPair(mapped, mapped_copy, 1, 0, 0)), StatusOk);
    ASSERT_EQ(list.translateReferences(&map), StatusOk);
    // The list changes its database along with its references, so names and handles are looked up
    // in the new one from here on.
    EXPECT_EQ(list.database(), other_);
    EXPECT_EQ(list.firstEntry()->application, survey_copy);
    EXPECT_EQ(all(list), (std::vector<Item>{text_item(1001, "SURVEY"), text_item(1005, hexOf(mapped_copy)),
                                            text_item(1005, hexOf(kNullId)), text_item(1003, "WALLS"),
                                            number_item(1070, 4)}));
  }
  // Within the database: an unmapped handle stays, unless the map drops unmapped ids.
  for (int drops : {0, 1}) {
    SCOPED_TRACE(drops);
    ExtendedDataList list;
    ASSERT_EQ(set(list, source), StatusOk);
    const ObjectId target = objectIn(db_);
    IdMapFacade map(drops);
    // The application and the layer are mapped to themselves. With a map that drops unmapped ids
    // they would otherwise be lost, as the last case shows for the application.
    ASSERT_EQ(map.assign(IdPair(survey_, survey_, 1, 0, 0)), StatusOk);
    ASSERT_EQ(map.assign(IdPair(walls_, walls_, 1, 0, 0)), StatusOk);
    ASSERT_EQ(map.assign(IdPair(mapped, target, 1, 0, 0)), StatusOk);
    ASSERT_EQ(list.translateReferences(&map), StatusOk);
    EXPECT_EQ(list.database(), db_);
    EXPECT_EQ(all(list), (std::vector<Item>{text_item(1001, "SURVEY"), text_item(1005, hexOf(target)),
                                            text_item(1005, hexOf(drops ? kNullId : unmapped)),
                                            text_item(1003, "WALLS"), number_item(1070, 4)}));
  }
  // An application the map drops cannot be translated: 33.
  ExtendedDataList list;
  ASSERT_EQ(set(list, source), StatusOk);
  IdMapFacade dropping(1);
  // The handle is mapped but the application is not. An item can be set to null, while a group
  // cannot do without its application, so the whole translation fails.
  ASSERT_EQ(dropping.assign(IdPair(mapped, mapped_copy, 1, 0, 0)), StatusOk);
  EXPECT_EQ(list.translateReferences(&dropping), StatusNullArgument);
}

}  // namespace
}  // namespace tracery
