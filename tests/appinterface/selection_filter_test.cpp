/*
 * Builds group-code lists from short Pair values, compiles them with compile_filter_list, and
 * checks either the error number or whether an entity matches. list_of turns the pairs into nodes,
 * compile frees that list as soon as it has its result, and matches installs the filter as the
 * current one, asks about one entity and puts the previous filter back. The current filter and
 * g_current_entity are global, so tests that use them directly reset or close them afterwards. A
 * filter obtained through compile belongs to the test, which frees it.
 */
#include "appinterface/selection_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "appinterface/app_values.h"
#include "bridge/entity_writeback.h"
#include "core/entity_type_table.h"
#include "foundation/disk_list.h"
#include "platform/runtime_objects.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

// One pair of a group-code list as a test writes it.
struct Pair {
  // The code decides in list_of which of text, values and word is read; the others keep their
  // defaults.
  int code;
  std::string text;
  double values[3] = {};
  int16_t word = 0;
};
Pair text(int code, const std::string& t) { return Pair{code, t}; }
// Code -4 carries an operator: the opening or closing of a group such as "<OR", or a relation such
// as ">,<,=" that applies to the pair after it.
Pair op(const std::string& t) { return Pair{-4, t}; }
Pair real(int code, double v) { return Pair{code, "", {v, 0, 0}}; }
Pair point(int code, double x, double y, double z) { return Pair{code, "", {x, y, z}}; }
Pair short_value(int code, int16_t v) { return Pair{code, "", {}, v}; }

// The pairs as a typed list (freed by the caller).
TypedValue* list_of(const std::vector<Pair>& pairs) {
  // Nodes are appended at the tail because order carries meaning: a relation binds to the operand
  // that follows, and a close must answer the latest open group.
  TypedValue* first = nullptr;
  TypedValue* tail = nullptr;
  for (const Pair& p : pairs) {
    TypedValue* node = app_list_node_new(static_cast<int16_t>(p.code));
    if (app_node_owned_value(node->code) == 1 || p.code == -4) {
      // The text gets its own heap copy with its terminator, so the node does not point into the
      // Pair and app_list_free can release it.
      node->value.text = static_cast<char*>(string_heap_alloc(p.text.size() + 1));
      std::memcpy(node->value.text, p.text.c_str(), p.text.size() + 1);
    } else if ((p.code >= 60 && p.code <= 79) || (p.code >= 1070 && p.code <= 1079)) {
      node->value.int16 = p.word;
    } else {
      // A real uses the first coordinate: real(40, 1.0) writes 1, 0, 0.
      for (int k = 0; k < 3; ++k) node->value.point[k] = p.values[k];
    }
    if (tail) tail->next = node; else first = node;
    tail = node;
  }
  return first;
}

// A failed compile leaves filter null and its number in error. A filter that is not null must be
// released with free_compiled_filter.
struct Compiled {
  CompiledFilter* filter = nullptr;
  int error = 0;
};
Compiled compile(const std::vector<Pair>& pairs) {
  TypedValue* list = list_of(pairs);
  Compiled c;
  int flags = 0;
  c.filter = compile_filter_list(-1, &flags, kFilterModeSelection, list, &c.error);
  // The filter is used after this line, so it must not depend on the nodes or texts of the list.
  app_list_free(list);
  return c;
}

struct CompileCase {
  const char* what;
  std::vector<Pair> pairs;
  int error;
};

class SelectionFilterTest : public testing::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    // Pairs of code 0 are compared with type names, so the name table and the namer are both in
    // place before a test compiles a filter.
    build_entity_type_names();
    set_filter_type_namer(entity_type_name);
  }
  static bool matches(const std::vector<Pair>& pairs, ObjectId id) {
    Compiled c = compile(pairs);
    // A non-fatal check, because ASSERT macros return without a value and cannot stand in a
    // function that returns bool.
    EXPECT_NE(c.filter, nullptr) << "error " << c.error;
    const CompiledFilter* previous = set_current_selection_filter(c.filter);
    const int result = entity_matches_current_filter(id);
    // The previous filter goes back before the free, so the global never points at a released
    // filter.
    set_current_selection_filter(previous);
    free_compiled_filter(c.filter);
    return result == 1;
  }
  static ObjectId arc() {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreArc;
    g_current_entity.radius = 1.0;
    g_current_entity.end_angle = 1.0;
    EXPECT_EQ(append_current_entity(), 0);
    // The id is read while the appended arc is still the current entity, before the close.
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
};

TEST_F(SelectionFilterTest, CompileFailuresGiveTheirNumbersAndTheErrorOfTheInterface) {
  std::vector<Pair> eleven;
  // Eleven opens with no close report the depth, not the open end, so depth is checked while
  // groups are being opened. Ten levels still compile in the next test.
  for (int i = 0; i < 11; ++i) eleven.push_back(op("<AND"));
  const std::vector<CompileCase> cases = {
      {"pending relation at the end", {text(0, "LINE"), op(">")}, kFilterOpenAtEnd},
      {"open group at the end", {op("<OR"), text(8, "A"), text(8, "B")}, kFilterOpenAtEnd},
      {"operator after a relation", {op(">"), op("<"), real(40, 1.0)}, kFilterOperatorAfterRelation},
      {"unknown name", {op("<MAYBE"), text(0, "LINE")}, kFilterUnknownOperator},
      {"unknown relation field", {op(">,~"), point(10, 0, 0, 0)}, kFilterUnknownOperator},
      {"stray close", {text(0, "LINE"), op("AND>")}, kFilterStrayClose},
      {"mismatched close", {op("<OR"), text(8, "A"), op("AND>")}, kFilterMismatchedClose},
      {"not with two operands", {op("<NOT"), text(8, "A"), text(8, "B"), op("NOT>")}, kFilterOperandCount},
      {"xor with one operand", {op("<XOR"), text(8, "A"), op("XOR>")}, kFilterOperandCount},
      {"eleven nested groups", eleven, kFilterTooDeep},
      {"the handle code", {text(5, "1F")}, kFilterCodeRefused},
      {"an entity name", {Pair{-1, ""}}, kFilterCodeRefused},
      {"greater before a text", {op(">"), text(8, "A")}, kFilterRelationBeforeText},
      {"relation 3 before a direction", {op("<"), point(210, 0, 0, 1)}, kFilterRelationBeforeDirection},
      {"bit test before a real", {op("&"), real(40, 1.0)}, kFilterRelationBeforeReal},
  };
  for (const CompileCase& c : cases) {
    // Cleared for each case, so that a number left by the one before cannot satisfy the check
    // below.
    g_app_error = 0;
    Compiled result = compile(c.pairs);
    EXPECT_EQ(result.filter, nullptr) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(g_app_error, c.error) << c.what;
  }
}

TEST_F(SelectionFilterTest, WellFormedFiltersCompile) {
  std::vector<Pair> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(op("<AND"));
  // The only plain operand sits in the innermost group; each of the nine groups around it has the
  // next group as its single operand.
  ten.push_back(text(0, "LINE"));
  for (int i = 0; i < 10; ++i) ten.push_back(op("AND>"));
  const std::vector<std::vector<Pair>> good = {
      {},
      {text(0, "LINE,CIRCLE")},
      {op("<OR"), text(8, "A"), text(8, "B"), op("OR>")},
      {op("<NOT"), op("<OR"), text(8, "A"), text(8, "B"), op("OR>"), op("NOT>")},
      {op("<XOR"), text(8, "A"), short_value(62, 1), op("XOR>")},
      {op(">,<,="), point(10, 0, 0, 0)},
      {op("&"), short_value(62, 3)},
      {op("!="), point(210, 0, 0, 1)},
      ten,
  };
  for (size_t i = 0; i < good.size(); ++i) {
    Compiled c = compile(good[i]);
    EXPECT_NE(c.filter, nullptr) << "filter " << i << " error " << c.error;
    free_compiled_filter(c.filter);
  }
}

TEST_F(SelectionFilterTest, ATypeListTakesEitherTypeAndNoOther) {
  const ObjectId l = line(0, 0, 1, 1);
  const ObjectId c = circle(5, 5, 1);
  const ObjectId a = arc();
  const std::vector<Pair> filter = {text(0, "LINE,CIRCLE")};
  EXPECT_TRUE(matches(filter, l));
  EXPECT_TRUE(matches(filter, c));
  EXPECT_FALSE(matches(filter, a));
  // An empty filter sets no condition, so it takes the arc that the type list refused.
  EXPECT_TRUE(matches({}, a));
}

TEST_F(SelectionFilterTest, AnOrGroupOfTwoLayersTakesEntitiesOnEither) {
  const int16_t walls = layer("WALLS", 0);
  const int16_t doors = layer("DOORS", 0);
  const int16_t other = layer("NOTES", 0);
  const ObjectId on_walls = line(0, 0, 1, 0, walls);
  const ObjectId on_doors = line(0, 0, 1, 0, doors);
  const ObjectId on_other = line(0, 0, 1, 0, other);
  // The lower-case "walls" must still find the layer WALLS.
  const std::vector<Pair> filter = {op("<OR"), text(8, "walls"), text(8, "DOORS"), op("OR>")};
  EXPECT_TRUE(matches(filter, on_walls));
  EXPECT_TRUE(matches(filter, on_doors));
  EXPECT_FALSE(matches(filter, on_other));
  // A plain filter of one layer, asked for entities on several layers in one selection: the
  // answers kept per layer are the layer table's.
  {
    Compiled c = compile({text(8, "WALLS")});
    ASSERT_NE(c.filter, nullptr);
    set_current_selection_filter(c.filter);
    // The first round meets each layer for the first time and the second repeats the questions
    // with the same filter installed, so an answer kept for one layer must neither change nor be
    // given for another.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(entity_matches_current_filter(on_walls), 1);
      EXPECT_EQ(entity_matches_current_filter(on_doors), 0);
      EXPECT_EQ(entity_matches_current_filter(on_other), 0);
    }
    set_current_selection_filter(nullptr);
    free_compiled_filter(c.filter);
  }
  // At the top level every operand must hold.
  EXPECT_FALSE(matches({text(8, "WALLS"), text(8, "DOORS")}, on_walls));
  const std::vector<Pair> negated = {op("<NOT"), text(8, "WALLS"), op("NOT>")};
  EXPECT_FALSE(matches(negated, on_walls));
  EXPECT_TRUE(matches(negated, on_other));
}

TEST_F(SelectionFilterTest, ARelationOfThreeFieldsTestsEachCoordinateAndOneFieldOnlyX) {
  // The start point 2, 5, 0 is what code 10 is compared with, and the entity's value stands on the
  // left. For ">,<,=" with 1, 6, 0 the tests are 2 > 1, 5 < 6 and 0 = 0, so it matches; an x of 3
  // fails because 2 > 3 is false. A lone ">" looks at x only, and "*" lets its coordinate pass
  // whatever it is.
  const ObjectId id = line(2, 5, 9, 9);
  struct Case {
    const char* relation;
    double x, y, z;
    bool match;
  };
  const Case cases[] = {
      {">,<,=", 1, 6, 0, true},   {">,<,=", 3, 6, 0, false},  {">,<,=", 1, 4, 0, false},
      {">,<,=", 1, 6, 1, false},  {">", 1, 100, 100, true},   {">", 3, -100, -100, false},
      {"*,>=,<=", 99, 5, 0, true}, {"*,>=,<=", 99, 5.5, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches({op(c.relation), point(10, c.x, c.y, c.z)}, id), c.match) << c.relation << " " << c.x << "," << c.y;
  // Without a relation the point must be equal.
  EXPECT_TRUE(matches({point(10, 2, 5, 0)}, id));
  EXPECT_FALSE(matches({point(10, 2, 5.5, 0)}, id));
}

TEST_F(SelectionFilterTest, ColourRelationsAndBitTests) {
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.colour = 5;
  g_current_entity.point2 = {1, 0, 0};
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = current_entity_id();
  close_current_entity();
  EXPECT_TRUE(matches({short_value(62, 5)}, id));
  EXPECT_FALSE(matches({short_value(62, 4)}, id));
  EXPECT_TRUE(matches({op("<"), short_value(62, 6)}, id));
  // Colour 5 is binary 101. "&" needs one common bit: 5 & 4 is 4 and matches, 5 & 2 is 0 and does
  // not.
  EXPECT_TRUE(matches({op("&"), short_value(62, 4)}, id));
  EXPECT_FALSE(matches({op("&"), short_value(62, 2)}, id));
  // "&=" needs all bits of the filter's value: 5 & 5 gives 5, but 5 & 7 gives 5 rather than 7.
  EXPECT_TRUE(matches({op("&="), short_value(62, 5)}, id));
  EXPECT_FALSE(matches({op("&="), short_value(62, 7)}, id));
  // Exactly one operand may hold: colour 5 holds and CIRCLE does not. In the next line both hold,
  // so the group fails.
  EXPECT_TRUE(matches({op("<XOR"), short_value(62, 5), text(0, "CIRCLE"), op("XOR>")}, id));
  EXPECT_FALSE(matches({op("<XOR"), short_value(62, 5), text(0, "LINE"), op("XOR>")}, id));
}

TEST_F(SelectionFilterTest, ErasedEntitiesNeverMatch) {
  const ObjectId id = line(0, 0, 1, 1);
  // Matching before the erase shows that the later refusal comes from the erase and not from the
  // filter.
  EXPECT_TRUE(matches({text(0, "LINE")}, id));
  seek_current_entity(id);
  erase_current_entity_forced();
  close_current_entity();
  EXPECT_FALSE(matches({text(0, "LINE")}, id));
  // Even the filter without conditions refuses an erased entity.
  EXPECT_FALSE(matches({}, id));
}

TEST_F(SelectionFilterTest, EqualFiltersHoldTheSameBytes) {
  Compiled a = compile({op("<OR"), text(8, "A"), text(8, "B"), op("OR>")});
  // Operators in lower case must compile to the same bytes. Each filter comes from a list of its
  // own, already freed, so equality rests on content and not on shared pointers.
  Compiled b = compile({op("<or"), text(8, "A"), text(8, "B"), op("or>")});
  Compiled c = compile({op("<OR"), text(8, "A"), text(8, "C"), op("OR>")});
  ASSERT_NE(a.filter, nullptr);
  ASSERT_NE(b.filter, nullptr);
  ASSERT_NE(c.filter, nullptr);
  EXPECT_EQ(filters_equal(a.filter, b.filter), 1);
  EXPECT_EQ(filters_equal(a.filter, c.filter), 0);
  free_compiled_filter(a.filter);
  free_compiled_filter(b.filter);
  free_compiled_filter(c.filter);
}

TEST_F(SelectionFilterTest, AnEntityRecordListRemembersItsEntityAndEndsAtTheSecondName) {
  const ObjectId id = line(0, 0, 1, 1);
  int32_t number = 0, check = 0;
  app_name_of(id, &number, &check);
  TypedValue* list = list_of({Pair{-1, ""}, real(38, 4.5), Pair{-1, ""}, text(5, "ignored")});
  // Pair has no member for the two words of an entity name, so the first node is filled in here;
  // the second -1 only ends the record.
  list->value.words[0] = number;
  list->value.words[1] = check;
  // Starts at -1 so that the 0 expected below proves the compile wrote it.
  int flags = -1;
  CompiledFilter* filter = compile_filter_list(-1, &flags, kFilterModeEntity, list, nullptr);
  app_list_free(list);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->entity, id);
  EXPECT_TRUE(filter->has_elevation);
  EXPECT_DOUBLE_EQ(filter->elevation, 4.5);
  EXPECT_EQ(flags, 0);
  // The text behind the second name adds no record.
  EXPECT_EQ(filter->records.size(), 1u);
  free_compiled_filter(filter);
}

}  // namespace
}  // namespace tracery
