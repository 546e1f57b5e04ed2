/*
 * Checks how table records of a drawing (layers, linetypes, dimension styles, blocks, groups) are
 * stepped through, found by name, and made or changed from linked lists of group-coded values. A
 * list that a read hands back belongs to the test, which gives it up with app_list_free. A refused
 * call returns 0 and leaves its reason in g_app_error, whereas a record that is not there is no
 * error: the call returns 1 with a null list. The hooks for references and viewport views are
 * process-wide, so their lambdas capture nothing and pass what they saw through namespace globals.
 * Tests of refusals also look at the table afterwards, since a refusal must not leave a half-made
 * record behind.
 */
#include "appinterface/app_table_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/app_selection_sets.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/values/dimension_variables.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;
using testing::node_of;
using testing::ScriptedPeer;

// The fixture holds no walk position of its own. The interface keeps it between calls, which is
// why stepAll must rewind before it reads.
class AppTableListsTest : public AppListTest {
 protected:
  // A missing name node and a null text both give "", so a comparison with a real name fails
  // instead of reading through a null pointer.
  static std::string nameOf(const TypedValue* list) {
    const TypedValue* n = node_of(list, 2);
    return n && n->value.text ? n->value.text : "";
  }
  // The names a walk of the table from its start gives, until it gives nothing.
  static std::vector<std::string> stepAll(const char* type) {
    std::vector<std::string> names;
    TypedValue* list = nullptr;
    // Set for the first call alone. If it stayed 1, the walk would start over each time and give
    // the first record again and again.
    int rewind = 1;
    while (app_next_table_record(rewind, type, &list) == 1 && list) {
      names.push_back(nameOf(list));
      app_list_free(list);
      rewind = 0;
      // Stops a walk that never reaches its end, after 101 names. The record just read is already
      // freed here, so leaving the loop leaks nothing.
      if (names.size() > 100) break;
    }
    return names;
  }
  // With change 0 the layer is made, with 1 an existing one is changed. The colour under 62 is
  // fixed at 3, which tests rely on when they read a layer back. Code 6 is left out when no
  // linetype is given.
  static int makeLayer(const char* name, const char* linetype = nullptr, int change = 0, int16_t flags = 0) {
    ListMaker list;
    list.word(70, flags).text(0, "LAYER").text(2, name).word(62, 3);
    if (linetype) list.text(6, linetype);
    return app_make_table_record(list.get(), change);
  }
};

TEST_F(AppTableListsTest, SteppingGivesEachLiveRecordOnceThenNothing) {
  ASSERT_EQ(makeLayer("A"), 1);
  ASSERT_EQ(makeLayer("B"), 1);
  ASSERT_EQ(makeLayer("C"), 1);
  CoreLayerRecord record;
  // The search gives the record's index, negative when there is none, and the erase below works by
  // that index rather than by name.
  const int b = find_table_record(current_table_id(kTableKindLayer), "B", &record);
  ASSERT_GE(b, 0);
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindLayer), b), StatusOk);
  const std::vector<std::string> names = stepAll("LAYER");
  // Layer "0" is not made here; the drawing has it from the start. B is passed over, although it
  // was stored between A and C.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "A", "C"}));
  // Once at the end the walk stays there until it is rewound.
  TypedValue* list = nullptr;
  // The return value stays 1 at the end of the table; it is the null list that tells the end from
  // a failure.
  EXPECT_EQ(app_next_table_record(0, "LAYER", &list), 1);
  EXPECT_EQ(list, nullptr);
  // A record found by name with set-next makes the walk go on after it.
  ASSERT_EQ(app_find_table_record("LAYER", "a", 1, &list), 1);
  // The search asked for "a" and must give "A", as names match whatever their case.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "A");
  EXPECT_EQ(node_of(list, 62)->value.int16, 3);
  app_list_free(list);
  // No rewind, so the walk goes on from A, where the search put it. B is erased, which makes C the
  // next one.
  ASSERT_EQ(app_next_table_record(0, "LAYER", &list), 1);
  EXPECT_EQ(nameOf(list), "C");
  app_list_free(list);
  // A deleted record is not found; an unknown type is an error.
  EXPECT_EQ(app_find_table_record("LAYER", "B", 0, &list), 1);
  EXPECT_EQ(list, nullptr);
  // The two calls report an unknown type differently: stepping gives the field error, finding
  // gives the name error.
  EXPECT_EQ(app_next_table_record(1, "PLANETS", &list), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  EXPECT_EQ(app_find_table_record("PLANETS", "A", 0, &list), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
}

TEST_F(AppTableListsTest, ReadingADimensionStyleGivesEveryVariableAndLeavesTheCurrentSettingsAsTheyWere) {
  ObjectId* table = current_table_id(kTableKindDimensionStyle);
  ASSERT_NE(table, nullptr);
  // The stored style's values, distinct from the current ones below.
  g_dimension_settings.reals[1] = 0.375;  // arrow size, 41
  g_dimension_settings.reals[9] = 2.5;    // text height, 140
  g_dimension_settings.flags[6] = 2;      // vertical text mode, 77
  g_dimension_settings.flags[9] = 4;      // alternate precision, 171
  g_dimension_settings.bytes[7] = 3;      // fit mode, 287
  g_dimension_settings.words[5] = 2;      // angular unit format, 275
  g_dimension_settings.colours[2] = 5;    // text colour, 178
  // The style holds its text style as a table index, while the list gives it as a two-number
  // entity name; the end of the test compares the two.
  g_dimension_settings.text_style_index = 0;
  std::strcpy(g_dimension_settings.texts[0], "<> mm");
  std::strcpy(g_dim_settings.name, "STORED");
  // Storing writes the current settings as a record. An index equal to the record count is one
  // past the last, so this appends.
  ASSERT_EQ(put_dim_style_record(table_record_count(table)), StatusOk);
  // The current settings differ from every stored style.
  g_dimension_settings.reals[1] = 9.0;
  g_dimension_settings.colours[2] = 1;
  std::strcpy(g_dim_settings.name, "CURRENT");
  const CoreDimStyleRecord before = g_dim_settings;
  // Copied with memcpy because it is compared with memcmp below. Plain assignment need not carry
  // padding bytes over, and a differing padding byte would fail the test although the fields were
  // equal.
  DimensionSettings current_before;
  std::memcpy(&current_before, &g_dimension_settings, sizeof current_before);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_next_table_record(1, "DIMENSION_STYLE", &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "STORED");
  // If the read left the stored style loaded, the name would now be STORED and reals[1] would be
  // 0.375 instead of 9.0.
  EXPECT_TRUE(dimension_style_records_equal(before, g_dim_settings));
  EXPECT_STREQ(g_dim_settings.name, "CURRENT");
  EXPECT_EQ(std::memcmp(&current_before, &g_dimension_settings, sizeof current_before), 0);

  // The common fields, then the 55 variables in the order the style record files them.
  std::vector<int> codes;
  for (const TypedValue* n = list; n; n = n->next) codes.push_back(n->code);
  // Three common codes and 55 variables make 58 entries. The order is part of the check and is not
  // ascending: 340 stands between 274 and 275.
  const std::vector<int> expected = {
      0,   2,   70,  3,   4,   5,   6,   7,   40,  41,  42,  43,  44,  45,  46,  47,  48,  140, 141,
      142, 143, 144, 145, 146, 147, 71,  72,  73,  74,  75,  76,  77,  78,  170, 171, 172, 173, 174,
      175, 176, 177, 178, 270, 271, 272, 273, 274, 340, 275, 280, 281, 282, 283, 284, 285, 286, 287, 288};
  EXPECT_EQ(codes, expected);
  EXPECT_DOUBLE_EQ(node_of(list, 41)->value.real, 0.375);
  EXPECT_DOUBLE_EQ(node_of(list, 140)->value.real, 2.5);
  EXPECT_EQ(node_of(list, 77)->value.int16, 2);
  EXPECT_EQ(node_of(list, 171)->value.int16, 4);
  EXPECT_EQ(node_of(list, 287)->value.int16, 3);
  EXPECT_EQ(node_of(list, 275)->value.int16, 2);
  EXPECT_EQ(node_of(list, 178)->value.int16, 5);
  EXPECT_STREQ(node_of(list, 3)->value.text, "<> mm");
  // The text style is its record's name.
  int32_t number = 0, check = 0;
  app_name_of(cached_id_of_table_index(0, kTableCodeTextStyle, g_current_database), &number, &check);
  // An entity name takes two 32-bit words in the node, and both must agree for it to name the same
  // record.
  EXPECT_EQ(node_of(list, 340)->value.words[0], number);
  EXPECT_EQ(node_of(list, 340)->value.words[1], check);
  app_list_free(list);
}

TEST_F(AppTableListsTest, ADimensionStyleIsReadByRequestOverSeveralBuffersWithItsTextStyleByName) {
  const ObjectId standard = cached_id_of_table_index(0, kTableCodeTextStyle, g_current_database);
  // Without a real text style at index 0, the comparison under 340 would have nothing meaningful
  // to match.
  ASSERT_FALSE(standard.isNull());
  g_dimension_settings.reals[1] = 0.75;
  g_dimension_settings.bytes[7] = 2;
  g_dimension_settings.text_style_index = 0;
  std::strcpy(g_dim_settings.name, "PEER");
  ASSERT_EQ(put_dim_style_record(table_record_count(current_table_id(kTableKindDimensionStyle))), StatusOk);
  peer_.request(kRequestTableSearch, [](ExchangeBuffer& b) {
    // Three items go out: a short 0, then the table type and the record's name as texts. An item's
    // tag stands two bytes before its value.
    put_buffer_i16(b, 2, kTagShort);
    put_buffer_i16(b, 4, 0);
    ScriptedPeer::putText(b, 1, "DIMENSION_STYLE");
    ScriptedPeer::putText(b, 2, "PEER");
  });
  // The record's reply fills several buffers: each one that says more follows is taken, and
  // after the last the application ends.
  std::function<void(ExchangeBuffer&)> finish = [this, &finish](ExchangeBuffer& b) {
    if (ScriptedPeer::code(b) == kCodeMoreFollows) {
      // The step puts itself back at the front, so it also takes the next buffer, however many the
      // reply needs. It captures itself by reference, so the variable must live until the dispatch
      // has returned.
      peer_.steps.push_front(finish);
      return;
    }
    std::memset(b.bytes, 0, sizeof b.bytes);
    put_buffer_i16(b, 0, 1);
  };
  peer_.steps.push_back(finish);
  peer_.open();
  EXPECT_EQ(app_request_dispatch(13), 1);
  // The reply carries the variables over its buffers, the text style as a name.
  int32_t number = 0, check = 0;
  app_name_of(standard, &number, &check);
  bool arrow = false, style = false;
  int items = 0;
  // The loop below starts at buffer 1, so more than two received means that the reply itself took
  // at least two. A reply fitting in one buffer would not test the continuation.
  ASSERT_GT(peer_.received.size(), 2u);
  for (size_t r = 1; r < peer_.received.size(); ++r) {
    const ExchangeBuffer& found = peer_.received[r];
    // Each buffer's items run up to the first that is no group-code item.
    for (int i = 0; i < kItemCount && (ScriptedPeer::tag(found, i) & kTagGroupCode); ++i) {
      const int16_t tag = ScriptedPeer::tag(found, i);
      ++items;
      // A real starts 4 bytes into its item. An entity name has its two words at 4 and 8.
      if (tag == app_group_tag(41, 0)) arrow = buffer_f64(found, i * kItemSize + 4) == 0.75;
      if (tag == app_group_tag(340, 0))
        style = buffer_i32(found, i * kItemSize + 4) == number && buffer_i32(found, i * kItemSize + 8) == check;
    }
  }
  EXPECT_TRUE(arrow);
  EXPECT_TRUE(style);
  // The same 58 entries as in a direct read. A variable lost or sent twice where one buffer ends
  // and the next begins would change the sum.
  EXPECT_EQ(items, 3 + 55);
}

TEST_F(AppTableListsTest, ADimensionStyleIsReadButNeitherMadeNorChangedFromAList) {
  ObjectId* table = current_table_id(kTableKindDimensionStyle);
  std::strcpy(g_dim_settings.name, "SOURCE");
  const int source = table_record_count(table);
  ASSERT_EQ(put_dim_style_record(source), StatusOk);
  TypedValue* read = nullptr;
  ASSERT_EQ(app_find_table_record("DIMENSION_STYLE", "source", 0, &read), 1);
  ASSERT_NE(read, nullptr);
  // The list read back, given again as a make under a new name and as a change of its own name.
  for (int change : {0, 1}) {
    ListMaker list;
    list.word(70, 0).text(0, "DIMENSION_STYLE").text(2, change ? "SOURCE" : "COPY");
    // These three codes were written just above, so copying them as well would put them in the
    // list twice.
    for (const TypedValue* n = read; n; n = n->next)
      if (n->code != 0 && n->code != 2 && n->code != 70) list.copy(n);
    // Cleared on both passes, otherwise the error of the make could stand in for that of the
    // change.
    g_app_error = 0;
    EXPECT_EQ(app_make_table_record(list.get(), change), 0) << change;
    EXPECT_EQ(g_app_error, kAppErrorTableCheck) << change;
  }
  app_list_free(read);
  // One more than before the first store: the SOURCE record that the test itself appended, and
  // nothing from the two refused lists.
  EXPECT_EQ(table_record_count(table), source + 1);
  CoreDimStyleRecord r;
  EXPECT_LT(find_table_record(table, "COPY", &r), 0);
}

TEST_F(AppTableListsTest, AFailedMakeOrChangeLeavesTheTableAsItWas) {
  ASSERT_EQ(makeLayer("KEEP"), 1);
  const int count = table_record_count(current_table_id(kTableKindLayer));
  // A layer with a missing linetype, making a name that exists, changing one that does not,
  // changing with other flags.
  EXPECT_EQ(makeLayer("NEW", "NOSUCH"), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableLinetype);
  // Differs from KEEP in case alone and still counts as the same name, so a second record is
  // refused.
  EXPECT_EQ(makeLayer("keep"), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
  EXPECT_EQ(makeLayer("OTHER", nullptr, 1), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
  // KEEP was stored with flags 0. A change must repeat the flags the record has, so 4 is refused
  // as a bad field.
  EXPECT_EQ(makeLayer("KEEP", nullptr, 1, 4), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), count);
  // A change with the record's own flags is taken.
  ListMaker change;
  change.word(70, 0).text(0, "LAYER").text(2, "KEEP").word(62, 5);
  // The flags match this time, so the colour goes from 3 to 5.
  ASSERT_EQ(app_make_table_record(change.get(), 1), 1);
  CoreLayerRecord record;
  ASSERT_GE(find_table_record(current_table_id(kTableKindLayer), "KEEP", &record), 0);
  EXPECT_EQ(record.colour, 5);
  // A list of a reference to another drawing is refused while nothing attaches references.
  ListMaker block;
  block.word(70, 4).text(0, "BLOCK").text(2, "XREF").text(1, "other.dwg");
  // Flag 4 and a path make this a proper reference list. It is refused because no attacher is set,
  // which is why tests that set one put null back.
  EXPECT_EQ(app_make_table_record(block.get(), 0), 0);
  EXPECT_EQ(g_app_error, kAppErrorNotReference);
  CoreBlockRecord b;
  EXPECT_LT(find_table_record(current_table_id(kTableKindBlock), "XREF", &b), 0);
}

// Defines a block through the entity lists, as an application does.
void define_block(const char* name, int16_t flags, double x, double y, double z) {
  // The order is fixed: begin opens the definition, entities go into it, and end closes it. Until
  // then the calls return kMakeOpen, and the last one returns kMakeDone. A failed ASSERT here
  // leaves this helper but not the test that called it.
  ListMaker begin, line, end;
  begin.text(0, "BLOCK_BEGIN").text(2, name).word(70, flags).point(10, x, y, z);
  line.text(0, "LINE").point(10, 0, 0).point(11, 1, 0);
  end.text(0, "BLOCK_END");
  ObjectId made;
  ASSERT_EQ(app_make_entity_from_list(begin.get(), &made), kMakeOpen) << name;
  ASSERT_EQ(app_make_entity_from_list(line.get(), &made), kMakeOpen) << name;
  ASSERT_EQ(app_make_entity_from_list(end.get(), &made), kMakeDone) << name;
}

TEST_F(AppTableListsTest, ABlockReadsItsBasePointAndBeginButOnlyAReferenceIsMadeFromAList) {
  define_block("DOOR", 2, 1, 2, 3);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_find_table_record("BLOCK", "door", 0, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "DOOR");
  // The mask keeps the low six bits, so flag bits from 0x40 up do not affect the comparison.
  EXPECT_EQ(node_of(list, 70)->value.int16 & 0x3F, 2);
  ASSERT_NE(node_of(list, 10), nullptr);
  EXPECT_DOUBLE_EQ(node_of(list, 10)->value.point[0], 1.0);
  EXPECT_DOUBLE_EQ(node_of(list, 10)->value.point[2], 3.0);
  EXPECT_EQ(node_of(list, 1), nullptr) << "no path for a block of this drawing";
  EXPECT_NE(node_of(list, -2), nullptr) << "the block-begin entity";
  app_list_free(list);

  // Block lists that are not references are refused, the table unchanged; a reference's list
  // goes through the hook (taken here).
  set_app_reference_attacher([](const char*, const char*, const AppReferencePlacement&, int) { return 0; });
  ObjectId* table = current_table_id(kTableKindBlock);
  const int count = table_record_count(table);
  // The path has three meanings: null adds nothing, a text goes in under code 1, and an empty text
  // adds code 4 instead, which a block list does not take.
  struct Case {
    const char* what;
    int change;
    int16_t flags;
    const char* name;
    const char* path;
    int16_t error;  // 0: taken
  } cases[] = {
      {"an ordinary block", 0, 0, "WINDOW", nullptr, kAppErrorNotReference},
      {"a change of an ordinary block", 1, 2, "DOOR", nullptr, kAppErrorNotReference},
      {"a path without the reference flag", 0, 0, "WINDOW", "other.dwg", kAppErrorNotReference},
      {"a reference without its path", 0, 4, "WINDOW", nullptr, kAppErrorTableName},
      {"a name that exists", 0, 4, "DOOR", "other.dwg", kAppErrorTableName},
      {"a code of no block field", 0, 4, "WINDOW", "", kAppErrorTableField},
      {"a reference", 0, 4, "SITE", "site.dwg", 0},
  };
  for (const Case& c : cases) {
    ListMaker l;
    // The base point 9,9,9 differs from DOOR's 1,2,3, so a refused change that was written all the
    // same shows up in the last check.
    l.word(70, c.flags).text(0, "BLOCK").text(2, c.name).point(10, 9, 9, 9);
    if (c.path && *c.path) l.text(1, c.path);
    if (c.path && !*c.path) l.text(4, "a door");
    // The accepted case expects 0 here, so an error left by the case before it would fail it.
    g_app_error = 0;
    EXPECT_EQ(app_make_table_record(l.get(), c.change), c.error ? 0 : 1) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
  }
  set_app_reference_attacher(nullptr);
  // This holds even though the last case was accepted: the hook here adds no block, and the
  // interface does not append one by itself.
  EXPECT_EQ(table_record_count(table), count);
  ASSERT_EQ(app_find_table_record("BLOCK", "DOOR", 0, &list), 1);
  EXPECT_DOUBLE_EQ(node_of(list, 10)->value.point[0], 1.0) << "no failed change moved it";
  app_list_free(list);
}

TEST_F(AppTableListsTest, AnAnonymousBlockIsReadAndFoundUnderItsNameWithItsIndex) {
  ObjectId* table = current_table_id(kTableKindBlock);
  const int first = table_record_count(table);
  define_block("*U", 1, 1, 0, 0);
  define_block("*U", 1, 0, 0, 0);
  // An anonymous block is named by its prefix and its table index. If the table held 2 records
  // before, the two blocks are *U2 and *U3.
  const std::string name_a = "*U" + std::to_string(first), name_b = "*U" + std::to_string(first + 1);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_find_table_record("BLOCK", name_a.c_str(), 0, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), name_a);
  EXPECT_EQ(node_of(list, 70)->value.int16 & 1, 1);
  // The base points differ, x being 1 for the first and 0 for the second, so this tells which of
  // the two was found.
  EXPECT_DOUBLE_EQ(node_of(list, 10)->value.point[0], 1.0);
  app_list_free(list);
  // Stepping reads each under its own name.
  std::vector<std::string> names = stepAll("BLOCK");
  EXPECT_EQ(std::count(names.begin(), names.end(), name_a), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), name_b), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("*U")), 0);
  // The index must name an anonymous block of that kind.
  for (const std::string& wrong : {std::string("*D") + std::to_string(first), std::string("*U"),
                                    std::string("*U") + std::to_string(first + 2)}) {
    // The three names fail in different ways: the right index with the wrong letter, no index at
    // all, and an index one past the last block.
    ASSERT_EQ(app_find_table_record("BLOCK", wrong.c_str(), 0, &list), 1);
    EXPECT_EQ(list, nullptr) << wrong;
  }
}

// Filled by the hook below: the joined arguments and the placement of its latest call. The result
// it returns is read from g_attach_result when it runs, so a test can change the outcome without
// setting a new hook.
std::string g_attached;
AppReferencePlacement g_placed;
int g_attach_result = 0;

TEST_F(AppTableListsTest, AReferenceToAnotherDrawingGoesThroughTheReferenceHook) {
  g_attached.clear();
  g_attach_result = kAppReferenceDone;
  set_app_reference_attacher([](const char* name, const char* path, const AppReferencePlacement& placement, int reload) {
    g_attached = std::string(name) + "|" + path + "|" + std::to_string(reload);
    g_placed = placement;
    return g_attach_result;
  });
  ListMaker reference;
  reference.word(70, 4).text(0, "BLOCK").text(2, "site").text(1, "site.dwg").point(10, 1, 2, 3).real(41, 2.0).real(50, 0.5);
  EXPECT_EQ(app_make_table_record(reference.get(), 0), 1);
  // The list said "site", but the hook gets the name in upper case. The final 0 says that this is
  // a make and not a reload.
  EXPECT_EQ(g_attached, "SITE|site.dwg|0");
  // The placement: Y follows X, Z X's magnitude when they are not given.
  EXPECT_EQ((std::vector<double>{g_placed.point[0], g_placed.point[1], g_placed.point[2]}),
            (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<double>{g_placed.scale[0], g_placed.scale[1], g_placed.scale[2]}),
            (std::vector<double>{2, 2, 2}));
  EXPECT_DOUBLE_EQ(g_placed.rotation, 0.5);
  ListMaker scaled;
  scaled.word(70, 4).text(0, "BLOCK").text(2, "PLAN").text(1, "plan.dwg").real(41, -2.0).real(42, 3.0);
  EXPECT_EQ(app_make_table_record(scaled.get(), 0), 1);
  // X is -2 and Y is given as 3, so Y does not follow X. Z is not given and becomes 2, the size of
  // X without its sign.
  EXPECT_EQ((std::vector<double>{g_placed.scale[0], g_placed.scale[1], g_placed.scale[2]}),
            (std::vector<double>{-2, 3, 2}));
  // This list has no code 10 or 50. The zeros show that the point 1,2,3 and rotation 0.5 of the
  // call before are not carried over.
  EXPECT_EQ((std::vector<double>{g_placed.point[0], g_placed.point[1], g_placed.point[2]}),
            (std::vector<double>{0, 0, 0}));
  EXPECT_DOUBLE_EQ(g_placed.rotation, 0.0);
  // What the hook came to gives the peer its error.
  const struct {
    int result;
    int16_t error;
  } results[] = {{kAppReferenceFileMissing, kAppErrorTableName},
                 {kAppReferenceNotReference, kAppErrorNotReference},
                 {kAppReferenceBadPlacement, kAppErrorTableField},
                 {kAppReferenceFailed, kAppErrorTableCheck}};
  for (const auto& r : results) {
    // The same list was accepted earlier, so the error can come from nothing but the hook's
    // result.
    g_attach_result = r.result;
    g_app_error = 0;
    EXPECT_EQ(app_make_table_record(reference.get(), 0), 0) << r.result;
    EXPECT_EQ(g_app_error, r.error) << r.result;
  }
  set_app_reference_attacher(nullptr);
}

TEST_F(AppTableListsTest, ALinetypesDashesAreBoundedByTheRecordAndAgreeWithTheirCount) {
  auto linetype = [](const char* name, int dashes, int declared) {
    ListMaker list;
    list.word(70, 0).text(0, "LINETYPE").text(2, name).text(3, "dashed").word(72, 65).real(40, 1.0 * dashes);
    if (declared >= 0) list.word(73, static_cast<int16_t>(declared));
    for (int i = 0; i < dashes; ++i) list.real(49, i % 2 ? -0.5 : 0.5);
    return app_make_table_record(list.get(), 0);
  };
  // The declared count agrees with the dashes given, so the refusal is due to the limit and not to
  // a mismatch.
  EXPECT_EQ(linetype("TOO_MANY", kCoreMaxDashes + 1, kCoreMaxDashes + 1), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  EXPECT_EQ(linetype("DISAGREES", 4, 3), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  // Exactly kCoreMaxDashes is still accepted; the limit is inclusive.
  ASSERT_EQ(linetype("FULL", kCoreMaxDashes, kCoreMaxDashes), 1);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_find_table_record("LINETYPE", "FULL", 0, &list), 1);
  int dashes = 0;
  for (const TypedValue* n = list; n; n = n->next) dashes += n->code == 49;
  EXPECT_EQ(dashes, kCoreMaxDashes);
  EXPECT_EQ(node_of(list, 73)->value.int16, kCoreMaxDashes);
  app_list_free(list);
  // The refused linetype must not have been stored, not even cut down to the limit.
  ASSERT_EQ(app_find_table_record("LINETYPE", "TOO_MANY", 0, &list), 1);
  EXPECT_EQ(list, nullptr);
  // The layer may now name it.
  EXPECT_EQ(makeLayer("DASHED", "FULL"), 1);
}

AppViewValues g_view;
int g_view_sets = 0;

TEST_F(AppTableListsTest, AViewportsViewTakesEachCodeOnceAndACheckedView) {
  g_view = AppViewValues{};
  g_view_sets = 0;
  // Viewport 2 is the one that exists here. Returning 0 for other numbers is how the service says
  // there is no such viewport.
  g_app_entity_services.viewport_view = [](int16_t number, AppViewValues* out) {
    if (number != 2) return 0;
    *out = g_view;
    return 1;
  };
  g_app_entity_services.set_viewport_view = [](int16_t, const AppViewValues& view) {
    g_view = view;
    ++g_view_sets;
  };
  ListMaker twice, unknown, bad, good;
  // Both heights would be valid alone; it is the repeated code that is refused.
  twice.real(40, 5.0).real(40, 6.0);
  unknown.real(45, 1.0);
  bad.real(40, -1.0);
  good.real(40, 8.0).point(10, 3, 4).real(50, 0.25);
  EXPECT_EQ(app_set_viewport_view(twice.get(), 2), 0);
  EXPECT_EQ(g_app_error, kAppErrorViewCodeTwice);
  EXPECT_EQ(app_set_viewport_view(unknown.get(), 2), 0);
  EXPECT_EQ(g_app_error, kAppErrorViewCode);
  EXPECT_EQ(app_set_viewport_view(bad.get(), 2), 0);
  EXPECT_EQ(g_app_error, kAppErrorBadView);
  // The list is good, as the accepted call below shows, so the number 7 is the cause of the error.
  EXPECT_EQ(app_set_viewport_view(good.get(), 7), 0);
  EXPECT_EQ(g_app_error, kAppErrorNoViewport);
  // None of the four refusals reached the setter: a view is checked in full before it is set.
  EXPECT_EQ(g_view_sets, 0);
  ASSERT_EQ(app_set_viewport_view(good.get(), 2), 1);
  EXPECT_EQ(g_view_sets, 1);
  EXPECT_DOUBLE_EQ(g_view.height, 8.0);
  EXPECT_DOUBLE_EQ(g_view.centre[1], 4.0);
  EXPECT_DOUBLE_EQ(g_view.twist, 0.25);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The members of the selection set a group's list names under 340.
std::vector<ObjectId> set_members(const TypedValue* list) {
  // An empty result has three causes: no node 340, no set under that name, or a set without
  // members. A caller that expects members tells them from a failure by comparing the ids.
  std::vector<ObjectId> ids;
  const TypedValue* n = testing::node_of(list, 340);
  if (!n) return ids;
  TempList* members = app_find_selection_set(AppSetName{n->value.words[0], n->value.words[1]}, 0);
  if (!members) return ids;
  // Starts before the first entry, as the step moves on before it reads. It returns 0 as long as
  // there is an entry.
  int index = -1;
  TempListEntry entry;
  while (temp_list_step_next(members, &index, &entry) == 0) ids.push_back(entry.id);
  return ids;
}

TEST_F(AppTableListsTest, GroupsAreReadWithTheirFlagsDescriptionAndLiveMembersButNotMade) {
  const ObjectId a = line(0, 0, 1, 0), b = line(0, 1, 1, 1), c = line(0, 2, 1, 2);
  ObjectId doors, loose;
  ASSERT_EQ(make_named_group("DOORS", "front doors", {a, b, c}, &doors), StatusOk);
  ASSERT_EQ(make_unnamed_group({a}, &loose), StatusOk);
  ASSERT_EQ(set_group_selectable(loose, 0), StatusOk);
  // The erase works on the current entity, so b must be sought first, and it is closed once
  // erased.
  seek_current_entity(b);
  erase_current_entity_dropping_display();
  close_current_entity();
  // The unnamed group is stepped through as well, so the count is 2 and not 1.
  EXPECT_EQ(stepAll("GROUP").size(), 2u);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_find_table_record("group", "doors", 0, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "DOORS");
  // In the flags, 1 marks an unnamed group and 2 a selectable one. DOORS gives 2, and the loose
  // group below gives 1.
  EXPECT_EQ(testing::node_of(list, 70)->value.int16, 2) << "named and selectable";
  EXPECT_STREQ(testing::node_of(list, 300)->value.text, "front doors");
  EXPECT_EQ(set_members(list), (std::vector<ObjectId>{a, c})) << "the erased member left out";
  app_list_free(list);
  // A group made without a name still has one that group_name gives, and it can be found by it.
  const std::string unnamed = group_name(loose);
  ASSERT_EQ(app_find_table_record("GROUP", unnamed.c_str(), 0, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(testing::node_of(list, 70)->value.int16, 1) << "unnamed, not selectable";
  app_list_free(list);
  ASSERT_EQ(app_find_table_record("GROUP", "WINDOWS", 0, &list), 1);
  EXPECT_EQ(list, nullptr);

  // The groups are read only.
  ListMaker make;
  make.word(70, 0).text(0, "GROUP").text(2, "WINDOWS");
  EXPECT_EQ(app_make_table_record(make.get(), 0), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableCheck);
  // The refusal is checked in the groups themselves too: no group of that name has come into
  // being.
  EXPECT_EQ(find_named_group("WINDOWS", &loose), StatusNoSuchGroup);
}

}  // namespace
}  // namespace tracery
