// The shared pieces of the dimension commands: the style of a dimension type from its style
// family, the coincidence test, and dimension variables found and set by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_styles.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "core/undo_command.h"
#include "model/undo/undo_journal.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

// Fixture for the tests that need a drawing with a current dimension style. The style lookup and
// the variable commands read global state, so the tests set the globals and the input buffer
// directly and then call the function.
class DimensionInputTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ensure_current_dimension_style();
  }
  // The command state is reset while the drawing of the base fixture still exists, so it goes
  // before the base TearDown.
  void TearDown() override {
    reset_dimension_command_state();
    DrawingTest::TearDown();
  }
  // Appends a style that holds the current settings as they stand at the call and returns its
  // index. A test that wants a style with a certain value must set g_dimension_settings before
  // calling this.
  static int addStyle(const char* name) {
    CoreDimStyleRecord record;
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.settings = g_dimension_settings;
    // Records are numbered from 0, so the count is the index just past the last one. Putting the
    // record there appends it and makes the count its index.
    const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
    EXPECT_EQ(put_table_record(current_table_id(kTableKindDimensionStyle), count, &record), StatusOk);
    return count;
  }
  // Looks up a word as if it had been typed: the lookup takes no string but reads g_input_buffer.
  // The result is the index of the variable, or a negative code when there is none.
  static int typed(const char* word) {
    // strncpy fills the rest of the range with zeros, so nothing of a longer earlier word stays
    // behind a shorter one.
    std::strncpy(g_input_buffer, word, kInputBufferSize - 1);
    return find_dimension_variable(1);
  }
};

TEST(DimensionStyleFamily, DigitsOfChildStyleNames) {
  const struct {
    const char* name;
    // The digit counts only after a '$' that has a name before it, so "$0" and "AB0" both give -1.
    // The digits 1 and 5 belong to no family: aligned and type 5 dimensions share the children of
    // 0 and 2.
    int digit;
  } cases[] = {{"S$0", 0}, {"PLAN$2", 2}, {"A$3", 3}, {"A$4", 4}, {"A$6", 6}, {"A$7", 7}, {"A$1", -1},
               {"A$5", -1}, {"$0", -1},  {"AB0", -1}, {"A$", -1},  {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(style_family_digit(c.name), c.digit) << c.name;
}

TEST_F(DimensionInputTest, AChildStyleServesItsKindAndAChildAsCurrentServesAll) {
  const int parent = addStyle("S");
  const int linear = addStyle("S$0");
  const int radius = addStyle("S$4");
  g_current_dimension_style = static_cast<int16_t>(parent);
  EXPECT_EQ(dimension_style_for_type(0), linear) << "rotated";
  // The extra bit 0x20 must not disturb the lookup: 0x21 is still treated as type 1, which uses
  // the $0 child.
  EXPECT_EQ(dimension_style_for_type(1 | 0x20), linear) << "aligned";
  EXPECT_EQ(dimension_style_for_type(4), radius);
  EXPECT_EQ(dimension_style_for_type(5), parent) << "angular without S$2";
  EXPECT_EQ(dimension_style_for_type(6), parent);
  // The table is searched at the time of the call. Type 5 gave the parent above and gives the
  // child as soon as S$2 exists.
  const int angular = addStyle("S$2");
  EXPECT_EQ(dimension_style_for_type(5), angular);
  EXPECT_EQ(dimension_style_for_type(2), angular);
  g_current_dimension_style = static_cast<int16_t>(angular);
  // S$0 and S$4 are still in the table, yet types 0 and 4 get S$2: with a child current, no
  // sibling is looked for.
  for (int16_t type : {0, 1, 3, 4, 6}) EXPECT_EQ(dimension_style_for_type(type), angular) << type;
  g_current_dimension_style = -1;
  EXPECT_EQ(dimension_style_for_type(0), -1) << "no current style";
}

TEST(DimensionPoints, CoincidenceIsRelative) {
  // Only x and y are compared, so a difference of 5 in z does not matter.
  EXPECT_TRUE(points_coincide_2d({0, 0, 0}, {0, 0, 5}));
  // The allowed gap grows with the coordinates. A gap of 1e-6 at 1e6 is one part in 1e12 and
  // passes, while the smaller gap of 1e-9 below fails, because next to the origin it is as large
  // as the coordinate itself.
  EXPECT_TRUE(points_coincide_2d({1e6, 1e6, 0}, {1e6 + 1e-6, 1e6, 0}));
  EXPECT_FALSE(points_coincide_2d({1, 1, 0}, {1.001, 1, 0}));
  EXPECT_FALSE(points_coincide_2d({0, 0, 0}, {1e-9, 0, 0}));
}

TEST_F(DimensionInputTest, NamesAreFoundWithOrWithoutTheirPrefix) {
  const int height = typed("DIM_TEXT_HEIGHT");
  ASSERT_GE(height, 0);
  EXPECT_EQ(typed("text_height"), height) << "without the prefix, any case";
  EXPECT_EQ(typed("_DIM_TEXT_HEIGHT"), height) << "untranslated";
  printed_text().clear();
  // -3 stands for a word that names no variable; -2, further down, for an empty word or a variable
  // that is refused.
  EXPECT_EQ(typed("TEXTHEIGHT"), -3);
  EXPECT_EQ(printed_text(), "") << "a word unlike the prefix is passed back silently";
  EXPECT_EQ(typed("DIMXYZ"), -3);
  // The message puts the full prefix before the word as typed, hence the doubled DIM_DIMXYZ.
  EXPECT_NE(printed_text().find("There is no dimension variable DIM_DIMXYZ"), std::string::npos) << printed_text();
  g_input_buffer[0] = '\0';
  EXPECT_EQ(find_dimension_variable(0), -2);
  std::strcpy(g_input_buffer, "ASSOCIATIVE_DIMENSIONS");
  EXPECT_EQ(find_dimension_variable(2), -2) << "a header switch is refused where flag 2 asks";
  std::string long_word(300, 'A');
  std::strncpy(g_input_buffer, long_word.c_str(), kInputBufferSize - 1);
  EXPECT_EQ(find_dimension_variable(0), -3) << "a long word is cut, never overflows";
}

TEST_F(DimensionInputTest, ToleranceOnTurnsLimitsOffAndBothAreUndone) {
  // Set before recording starts, so the undo at the end has to return to 1 and not to the initial
  // value of the flag.
  g_dimension_settings.flags[dim_slot::kLimitsMode] = 1;
  set_undo_journal_recording(1);
  // Opens a group that the call with 0 closes further down. All changes between the two are taken
  // back by a single undo step.
  record_undo_command(1, "DIM");
  answers({"ON"});
  std::strcpy(g_input_buffer, "TOLERANCE_MODE");
  ASSERT_EQ(set_dimension_variable_by_name(0), 0) << printed_text();
  EXPECT_EQ(g_dimension_settings.flags[dim_slot::kToleranceMode], 1);
  EXPECT_EQ(g_dimension_settings.flags[dim_slot::kLimitsMode], 0);
  answers({"2.5"});
  std::strcpy(g_input_buffer, "TEXT_HEIGHT");
  ASSERT_EQ(set_dimension_variable_by_name(0), 0);
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kTextHeight], 2.5);
  answers({"-1"});
  std::strcpy(g_input_buffer, "TEXT_HEIGHT");
  EXPECT_EQ(set_dimension_variable_by_name(0), -2) << "a negative height is refused";
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kTextHeight], 2.5);
  answers({""});
  std::strcpy(g_input_buffer, "TEXT_HEIGHT");
  EXPECT_EQ(set_dimension_variable_by_name(0), -2) << "an empty answer keeps the value";
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kTextHeight], 2.5);
  record_undo_command(0, "DIM");
  // One step goes back to the state before the group, so the text height returns to 0.18 and not
  // to the 2.5 set inside it.
  undo_steps(1, 1);
  EXPECT_EQ(g_dimension_settings.flags[dim_slot::kToleranceMode], 0);
  EXPECT_EQ(g_dimension_settings.flags[dim_slot::kLimitsMode], 1) << "limits back on";
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kTextHeight], 0.18);
}

TEST_F(DimensionInputTest, ADistanceShownByTwoPointsIsStoredOverTheOverallScale) {
  g_dimension_settings.reals[dim_slot::kOverallScale] = 2.0;
  // The points are 1 apart and the overall scale is 2, so 1 / 2 = 0.5 is stored. The typed 0.25
  // further down is not divided; that would have given 0.125.
  answers({"0,0", "1,0"});
  std::strcpy(g_input_buffer, "ARROW_SIZE");
  ASSERT_EQ(set_dimension_variable_by_name(0), 0) << printed_text();
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], 0.5);
  answers({"0.25"});
  std::strcpy(g_input_buffer, "ARROW_SIZE");
  ASSERT_EQ(set_dimension_variable_by_name(0), 0);
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], 0.25) << "a typed distance is kept as typed";
}

TEST_F(DimensionInputTest, TheStyleNameIsShownNotSetAndTextsAreBounded) {
  std::strcpy(g_input_buffer, "CURRENT_DIMENSION_STYLE");
  // No answer is queued, because this name only prints the current style and asks for nothing.
  EXPECT_EQ(set_dimension_variable_by_name(0), 0);
  EXPECT_NE(printed_text().find("is the current dimension style"), std::string::npos) << printed_text();
  const std::string long_text(200, 'x');
  answers({long_text.c_str()});
  std::strcpy(g_input_buffer, "TEXT_TEMPLATE");
  EXPECT_EQ(set_dimension_variable_by_name(0), -2);
  EXPECT_NE(printed_text().find("That text is too long."), std::string::npos);
  answers({"<> mm"});
  std::strcpy(g_input_buffer, "TEXT_TEMPLATE");
  EXPECT_EQ(set_dimension_variable_by_name(0), 0);
  EXPECT_STREQ(g_dimension_settings.texts[0], "<> mm");
}

// The page length in force at each line printed, to see that a listing runs paged.
std::vector<int>& page_lengths_seen() {
  // The output sink is a plain function with no object of its own, so what it records has to live
  // in a static. It outlasts a test and must be cleared before each listing.
  static std::vector<int> seen;
  return seen;
}
// Output sink that passes the text on to the usual keeper, so printed_text() still works, and also
// notes the page length. Only text with a line break is counted, which leaves out pieces of a
// line.
void keep_text_and_page_length(const char* text) {
  testing::keep_printed_text(text);
  if (text && std::strchr(text, '\n')) page_lengths_seen().push_back(paged_output_lines());
}

TEST_F(DimensionInputTest, ListingsRunAScreenfulAtATime) {
  page_lengths_seen().clear();
  set_output_sink(keep_text_and_page_length);
  list_dimension_variables();
  // Without a lower bound a listing that printed nothing would pass the loop below, as there would
  // be nothing to check.
  ASSERT_GT(page_lengths_seen().size(), 20u) << printed_text();
  for (int lines : page_lengths_seen()) EXPECT_GT(lines, 0) << "every line of the listing is paged";
  EXPECT_EQ(paged_output_lines(), 0) << "paging ends with the listing";
  EXPECT_NE(printed_text().find("DIM_TEXT_HEIGHT"), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("Variable"), std::string::npos) << "a heading";

  // The differences from a style, paged too; none prints the note outside the paging.
  const int style = addStyle("SAME");
  // SAME was saved with the settings as they were, so this one change is the only difference.
  // Setting 0.18 again further down leaves none.
  g_dimension_settings.reals[dim_slot::kTextHeight] = 0.5;
  page_lengths_seen().clear();
  printed_text().clear();
  list_dimension_differences(style);
  EXPECT_NE(printed_text().find("DIM_TEXT_HEIGHT"), std::string::npos) << printed_text();
  EXPECT_EQ(printed_text().find("DIM_ARROW_SIZE"), std::string::npos) << "only what differs\n" << printed_text();
  for (int lines : page_lengths_seen()) EXPECT_GT(lines, 0);
  g_dimension_settings.reals[dim_slot::kTextHeight] = 0.18;
  printed_text().clear();
  list_dimension_differences(style);
  EXPECT_NE(printed_text().find("No variable differs"), std::string::npos) << printed_text();
  EXPECT_EQ(paged_output_lines(), 0);
  // Back to the sink that keeps only the text, so later output adds no page lengths.
  set_output_sink(testing::keep_printed_text);
}

TEST_F(DimensionInputTest, ANamedStyleIsListedAndTheCurrentValuesStay) {
  g_dimension_settings.reals[dim_slot::kTextHeight] = 0.5;
  addStyle("BIG");
  // BIG keeps the 0.5 set before it was added. The current value is made different, so the listing
  // shows which of the two it was taken from.
  g_dimension_settings.reals[dim_slot::kTextHeight] = 0.25;
  const int16_t current = g_current_dimension_style;
  answers({"BIG"});
  show_named_style_variables(0);
  // This is a reference to the live buffer, not a copy. The positions found in it hold only until
  // the clear further down.
  const std::string& out = printed_text();
  const size_t heading = out.find("Dimension style BIG:");
  ASSERT_NE(heading, std::string::npos) << out;
  const size_t height = out.find("DIM_TEXT_HEIGHT", heading);
  ASSERT_NE(height, std::string::npos) << out;
  // The search is kept to the 60 characters from the variable's name, so a 0.5 of some later
  // variable is not taken for this one. The current value 0.25 does not contain "0.5" either.
  EXPECT_NE(out.substr(height, 60).find("0.5"), std::string::npos) << "the style's value: " << out.substr(height, 60);
  EXPECT_EQ(g_current_dimension_style, current) << "the current style stays";
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kTextHeight], 0.25) << "the current values stay";

  // An unknown name asks again; an empty name and an empty pick list nothing.
  printed_text().clear();
  answers({"NOSUCH", "", ""});
  show_named_style_variables(0);
  EXPECT_EQ(printed_text().find("DIM_TEXT_HEIGHT"), std::string::npos) << printed_text();
  EXPECT_EQ(g_current_dimension_style, current);
  EXPECT_DOUBLE_EQ(g_dimension_settings.reals[dim_slot::kTextHeight], 0.25);
}

}  // namespace
}  // namespace tracery
