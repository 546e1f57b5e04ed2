/*
 * Runs lookup_name and text_has_prefix over tables of inputs and expected results. lookup_name
 * takes the address of the first name pointer, a count and a stride in bytes, so one function
 * serves arrays of structs and plain arrays of names. The expected results are a 1-based position,
 * 0 for no match, or the negated position of the first candidate when an abbreviation is
 * ambiguous. The fixture sets the global drawing code page before each test and resets the code
 * page state afterwards.
 */
#include "foundation/name_lookup.h"

#include "foundation/code_page.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class NameLookupTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_drawing_code_page = 30;
  }
  void TearDown() override {
    reset_code_page_state();
    TraceryTest::TearDown();
  }
};

// A record with the name pointer first and further fields after it, as the dispatcher's tables.
struct Command {
  const char* name;
  int number;
  double extra;
};

TEST_F(NameLookupTest, ExactNamesAbbreviationsAndAmbiguity) {
  // Each number equals the entry's 1-based position, so a result can be read off the table. The
  // null name in fifth place has to be stepped over, since LINET must still reach entry 6. Entries
  // 4 and 7 are found by the text after their first character: MOVE gives 4, LAN gives 7, and
  // xMOVE itself gives 0.
  const Command table[] = {{"LINE", 1, 0}, {"LAYER", 2, 0}, {"LIMITS", 3, 0}, {"xMOVE", 4, 0},
                           {nullptr, 5, 0}, {"LINETYPE", 6, 0}, {"\xE9LAN", 7, 0}};
  // LA gives -2 because it begins both LAYER (2) and the LAN of entry 7. LIN begins LINE (1) and
  // LINETYPE (6), hence -1, yet LINE itself is an exact match and gives 1.
  struct Case {
    const char* word;
    int abbreviation;
    int result;
  } cases[] = {
      {"LINE", 0, 1},    {"LINE", 1, 1},     {"LAYER", 0, 2},  {"LIM", 1, 3},     {"LIM", 0, 0},
      {"LA", 1, -2},     {"L", 1, -1},       {"LIN", 1, -1},   {"LINET", 1, 6},   {"MOVE", 0, 4},
      {"xMOVE", 0, 0},   {"MO", 1, 4},       {"LAN", 0, 7},    {"CIRCLE", 1, 0},  {"line", 1, 0},
      {"", 1, -1},       {"", 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(lookup_name(c.word, &table[0], 7, sizeof(Command), c.abbreviation), c.result)
        << c.word << " flag " << c.abbreviation;
}

TEST_F(NameLookupTest, AnExactMatchAfterAnAmbiguityStillWins) {
  // The exact name stands last, so a scan that stopped at the second abbreviation would return -1
  // instead of 4.
  const Command table[] = {{"LINEX", 1, 0}, {"LINEY", 2, 0}, {"LINEZ", 3, 0}, {"LINE", 4, 0}};
  EXPECT_EQ(lookup_name("LINE", table, 4, sizeof(Command), 1), 4);
  EXPECT_EQ(lookup_name("LIN", table, 4, sizeof(Command), 1), -1);
  // Only the first abbreviation's index is kept, negated, however many follow.
  EXPECT_EQ(lookup_name("LINE", table, 3, sizeof(Command), 1), -1);
  const Command one[] = {{"ONLY", 1, 0}};
  // An empty word abbreviates every name, so it is unique only in a table of one entry.
  EXPECT_EQ(lookup_name("", one, 1, sizeof(Command), 1), 1);
  EXPECT_EQ(lookup_name("ONLY", one, 0, sizeof(Command), 1), 0);
  EXPECT_EQ(lookup_name(nullptr, one, 1, sizeof(Command), 1), 0);
}

TEST_F(NameLookupTest, PlainArraysOfNames) {
  // Here the stride is the size of one pointer, as nothing follows the name.
  const char* const names[] = {"AC1009", "AC1012", "AC1014"};
  EXPECT_EQ(lookup_name("AC1012", names, 3, sizeof names[0], 0), 2);
  EXPECT_EQ(lookup_name("AC10", names, 3, sizeof names[0], 1), -1);
}

TEST_F(NameLookupTest, TextHasPrefix) {
  // An empty prefix matches even an empty text, while null on either side gives 0. Case counts: ab
  // does not begin ABC.
  struct Case {
    const char* prefix;
    const char* text;
    int result;
  } cases[] = {{"AB", "ABC", 1}, {"", "ABC", 1}, {"", "", 1}, {"ABC", "AB", 0}, {"ab", "ABC", 0},
               {"X", "ABC", 0},  {nullptr, "A", 0}, {"A", nullptr, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(text_has_prefix(c.prefix, c.text), c.result) << (c.prefix ? c.prefix : "null");
}

}  // namespace
}  // namespace tracery
