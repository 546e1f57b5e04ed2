/*
 * Drives the dimension style command with queued answers: S saves the current settings under a
 * name, R restores a style and ? lists names by pattern. Results are read from the style table,
 * the current style index, the global settings and the printed text. Saving and restoring both
 * change which style is current, so the order of commands within a test matters. The last test
 * uses the command to build a style family and then asks which style serves a dimension type.
 */
#include "commands/dimension/dim_style_command.h"

#include <gtest/gtest.h>

#include <string>

#include "annotation/dimension_setting_slots.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_edit_support.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

class DimensionStyleCommandTest : public testing::DrawingTest {
 protected:
  // The current style must exist before its record is read. The expert level is a global that
  // decides whether questions are asked, so it is set here and again in TearDown, and the 5 of one
  // test cannot silence another.
  void SetUp() override {
    DrawingTest::SetUp();
    ensure_current_dimension_style();
    get_dim_style_record(g_current_dimension_style);
    g_expert_level = 0;
  }
  void TearDown() override {
    g_expert_level = 0;
    DrawingTest::TearDown();
  }
  // Reads the arrow size stored in the table into a local record, so the current settings are not
  // touched. A missing style is reported with EXPECT, because ASSERT cannot be used in a function
  // that returns a value; the -1.0 then keeps the unfilled record from being read.
  static double arrow_of(const char* name) {
    CoreDimStyleRecord record;
    const int index = find_table_record(current_table_id(kTableKindDimensionStyle), name, &record);
    EXPECT_GE(index, 0) << name;
    return index >= 0 ? record.settings.reals[dim_slot::kArrowSize] : -1.0;
  }
};

TEST_F(DimensionStyleCommandTest, SavingOverAStyleAsksBelowExpertLevelFiveAndNotAtIt) {
  const double before = arrow_of("DEFAULT");
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  // N declines the replacement, and the empty answer after it ends the command with nothing saved.
  answers({"S", "DEFAULT", "N", ""});
  dimension_style_command();
  EXPECT_NE(printed_text().find("Replace it?"), std::string::npos) << printed_text();
  EXPECT_EQ(arrow_of("DEFAULT"), before) << "declined: the style stays";
  printed_text().clear();
  g_expert_level = 5;
  // The queue holds no reply to the question, since at level 5 it must not be asked.
  answers({"S", "DEFAULT"});
  dimension_style_command();
  EXPECT_EQ(printed_text().find("Replace it?"), std::string::npos) << printed_text();
  EXPECT_EQ(arrow_of("DEFAULT"), 0.5);
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("DEFAULT"));
}

TEST_F(DimensionStyleCommandTest, ANewNameIsAppendedAndMadeCurrentAndATooLongOneIsAskedAgain) {
  // One character over the limit is refused and exactly the limit is accepted, which pins both
  // sides of the bound. The refused name takes one answer and the next answer is used in its
  // place.
  const std::string long_name(kDimensionStyleNameLimit + 1, 'A');
  const std::string longest(kDimensionStyleNameLimit, 'B');
  answers({"S", long_name.c_str(), longest.c_str()});
  dimension_style_command();
  EXPECT_NE(printed_text().find("is not a valid dimension style name"), std::string::npos) << printed_text();
  EXPECT_LT(find_dimension_style(long_name.c_str()), 0);
  const int saved = find_dimension_style(longest.c_str());
  ASSERT_GE(saved, 0) << "a name of the longest length is taken";
  EXPECT_EQ(g_current_dimension_style, saved);
}

TEST_F(DimensionStyleCommandTest, RestoreByNameAndATildeNameThatOnlyCompares) {
  g_dimension_settings.reals[dim_slot::kArrowSize] = 0.5;
  // WALLS now holds an arrow size of 0.5 while DEFAULT keeps its own. The comparison and the
  // second restore below depend on this difference.
  answers({"S", "WALLS"});
  dimension_style_command();
  ASSERT_GE(find_dimension_style("WALLS"), 0);
  answers({"R", "DEFAULT"});
  dimension_style_command();
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("DEFAULT"));
  // Kept to show later that comparing with a style leaves the settings alone.
  const double restored = g_dimension_settings.reals[dim_slot::kArrowSize];
  EXPECT_NE(restored, 0.5) << "the settings are the restored style's";
  printed_text().clear();
  // The tilde name lists the difference and asks again; the empty pick ends.
  answers({"R", "~WALLS", "~NOWHERE", "", ""});
  dimension_style_command();
  EXPECT_NE(printed_text().find("Compared with dimension style: WALLS"), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("ARROW_SIZE"), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("There is no dimension style NOWHERE."), std::string::npos) << printed_text();
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("DEFAULT")) << "nothing restored";
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], restored);
  // An unknown name is refused and asked again.
  printed_text().clear();
  answers({"R", "NOWHERE", "WALLS"});
  dimension_style_command();
  EXPECT_NE(printed_text().find("There is no dimension style NOWHERE."), std::string::npos) << printed_text();
  EXPECT_EQ(g_current_dimension_style, find_dimension_style("WALLS"));
  EXPECT_EQ(g_dimension_settings.reals[dim_slot::kArrowSize], 0.5);
}

TEST_F(DimensionStyleCommandTest, ListingByPatternAndAPatternThatMatchesNothing) {
  answers({"S", "WALLS"});
  dimension_style_command();
  struct Case {
    const char* pattern;
    bool walls, default_style, none;
  };
  // An empty pattern matches all names. The comma separates alternatives, so "ZZ*,Q" fails only
  // because neither part fits WALLS or DEFAULT.
  const Case cases[] = {{"", true, true, false}, {"W*", true, false, false}, {"ZZ*,Q", false, false, true}};
  for (const Case& c : cases) {
    printed_text().clear();
    answers({"?", c.pattern});
    dimension_style_command();
    const std::string& out = printed_text();
    const size_t heading = out.find("Named dimension styles:");
    ASSERT_NE(heading, std::string::npos) << out;
    // The search starts at the heading, so a style name printed earlier in a question is not taken
    // for a listed one.
    const std::string listed = out.substr(heading);
    EXPECT_EQ(listed.find("  WALLS") != std::string::npos, c.walls) << c.pattern << "\n" << out;
    EXPECT_EQ(listed.find("  DEFAULT") != std::string::npos, c.default_style) << c.pattern << "\n" << out;
    EXPECT_EQ(listed.find("No dimension style matches.") != std::string::npos, c.none) << c.pattern << "\n" << out;
  }
}

TEST_F(DimensionStyleCommandTest, TheStyleOfADimensionKindIsItsFamilyChildWhenThereIsOne) {
  // Each save makes the new style current. DEFAULT has to be restored after the two children are
  // saved, or the lookups below would start from a child and return it for every type.
  answers({"S", "DEFAULT$0"});
  dimension_style_command();
  answers({"S", "DEFAULT$7"});
  dimension_style_command();
  answers({"R", "DEFAULT"});
  dimension_style_command();
  const int parent = find_dimension_style("DEFAULT");
  ASSERT_EQ(g_current_dimension_style, parent);
  EXPECT_EQ(dimension_style_for_type(0), find_dimension_style("DEFAULT$0"));
  EXPECT_EQ(dimension_style_for_type(1), find_dimension_style("DEFAULT$0")) << "aligned dimensions are linear";
  EXPECT_EQ(dimension_style_for_type(7), find_dimension_style("DEFAULT$7"));
  EXPECT_EQ(dimension_style_for_type(5), parent) << "no angular child";
  // A child made current serves every kind.
  answers({"R", "DEFAULT$7"});
  dimension_style_command();
  EXPECT_EQ(dimension_style_for_type(0), find_dimension_style("DEFAULT$7"));
  // The parent is found from the child's name: DEFAULT$7 leads to DEFAULT.
  EXPECT_EQ(parent_dimension_style(find_dimension_style("DEFAULT$7")), parent);
}

}  // namespace
}  // namespace tracery
