// SETVARIABLE on scripted answers: the name question and its default, names that are too long
// or unknown, listing by wildcard with and without the internal variables, the value question by
// kind with its refusals, and the command loop's test of a typed word.
#include "core/set_variable_command.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/system_variables.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "core/command_table.h"
#include "drawing/header_globals.h"
#include "foundation/units.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Drives the command through queued answers and looks at its return value, its printed text and
// the globals behind the variables.
class SetVariableTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(load_command_names(), 0);
  }
  // Queues the answers and calls the command without a word, so that it asks for the name first.
  // Answers left over fail the test, so a list also proves that at least that many questions were
  // asked. Earlier output is cleared, which lets said() see this run alone.
  static int run(std::initializer_list<const char*> list) {
    answers(list);
    testing::printed_text().clear();
    const int handled = set_variable_command(nullptr, 1);
    g_input_pending = 0;
    EXPECT_TRUE(testing::queued_answers().empty()) << "answers left over; output:\n" << out();
    // Emptied even after a failure, or the leftovers would answer the questions of the next run.
    testing::queued_answers().clear();
    return handled;
  }
  static const std::string& out() { return testing::printed_text(); }
  static bool said(const std::string& piece) { return out().find(piece) != std::string::npos; }
};

// The first run has to come before a variable is named, because a successful run leaves its name
// in g_last_variable_name as the default for the next.
TEST_F(SetVariableTest, AnEmptyNameWithoutAnEarlierOneEndsQuietlyAndWithOneTakesIt) {
  EXPECT_EQ(run({""}), 0);
  EXPECT_FALSE(said("Unknown")) << out();
  g_text_height = 2.5;
  EXPECT_EQ(run({"textheight", "4"}), 1);
  EXPECT_DOUBLE_EQ(g_text_height, 4.0);
  EXPECT_STREQ(g_last_variable_name, "TEXTHEIGHT");
  // The last name is the default now; Enter keeps the value.
  EXPECT_EQ(run({"", ""}), 1);
  EXPECT_TRUE(said("<TEXTHEIGHT>")) << out();
  EXPECT_TRUE(said("<4.0000>")) << out();
  EXPECT_DOUBLE_EQ(g_text_height, 4.0);
}

TEST_F(SetVariableTest, NamesLongerThanTwentyCharactersAndUnknownNamesAreUnknown) {
  const struct {
    const char* word;
    int known;
  } cases[] = {
      {"LINETYPESCALE", 1},
      {"linetypescale", 1},
      {"REGENDEPTH", 1},             // an internal variable found without its star
      {"*REGENDEPTH", 1},
      {"PLOTTING", 0},               // hidden from the command
      {"NOSUCHVARIABLE", 0},
      {"MAXACTIVEVIEWPORTS", 1},     // 18 characters
      {"MAXACTIVEVIEWPORTSXYZ", 0},  // 21 characters
      {"", 0},
  };
  // No answers are queued here: the return value alone tells whether the word is a variable's
  // name.
  for (const auto& c : cases) EXPECT_EQ(set_variable_command(c.word, 0), c.known) << c.word;
  EXPECT_EQ(run({"MAXACTIVEVIEWPORTSXYZ"}), 0);
  EXPECT_TRUE(said("Unknown variable name.")) << out();
  EXPECT_EQ(run({"NOSUCH"}), 0);
  EXPECT_TRUE(said("Unknown variable name.")) << out();
}

// In the first run 2 and -1 are refused and the question comes again until 1 is taken, all within
// one call. Words are accepted as well, in either case.
TEST_F(SetVariableTest, AnOnOffVariableTakesOnlyZeroAndOne) {
  g_user_timer_on = 0;
  EXPECT_EQ(run({"USERTIMERON", "2", "-1", "1"}), 1);
  EXPECT_EQ(g_user_timer_on, 1);
  EXPECT_EQ(run({"USERTIMERON", "OFF"}), 1);
  EXPECT_EQ(g_user_timer_on, 0);
  EXPECT_EQ(run({"USERTIMERON", "yes"}), 1);
  EXPECT_EQ(g_user_timer_on, 1);
  // The output is that of the last run, which began with the value 0, so the default shown is off
  // although the variable is on by now.
  EXPECT_TRUE(said("<off>")) << "on/off values are shown by word\n" << out();
}

// A refusal leaves the command at the same question. LENGTHUNITS refuses 6 and 0, one on each side
// of its accepted values, then takes 4; starting from 2 shows that the value really changed.
TEST_F(SetVariableTest, RefusedValuesAreReportedAndAskedAgain) {
  g_global_linetype_scale = 1.0;
  EXPECT_EQ(run({"LINETYPESCALE", "0", "2"}), 1);
  EXPECT_TRUE(said("LINETYPESCALE cannot take that value.")) << out();
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, 2.0);
  g_length_unit_mode = 2;
  EXPECT_EQ(run({"LENGTHUNITS", "6", "0", "4"}), 1);
  EXPECT_EQ(g_length_unit_mode, 4);
  // A read-only variable is shown and not asked.
  EXPECT_EQ(run({"CREATED"}), 1);
  EXPECT_TRUE(said("CREATED = ")) << out();
  EXPECT_TRUE(said("(read only)")) << out();
}

// An empty pattern lists the ordinary variables and leaves out the internal ones, whose names are
// shown with a star. The second pattern of the next run, a star after a backquote, brings those
// in. A list without a match returns 0 instead of 1.
TEST_F(SetVariableTest, ListingShowsTheMatchingVariablesAndTheInternalOnesOnlyWhenAsked) {
  EXPECT_EQ(run({"?", ""}), 1);
  EXPECT_TRUE(said("LINETYPESCALE")) << out();
  EXPECT_TRUE(said("TEXTHEIGHT")) << out();
  EXPECT_TRUE(said("CREATED")) << out();
  EXPECT_FALSE(said("REGENDEPTH")) << out();
  EXPECT_FALSE(said("PLOTTING")) << "hidden variables are never listed\n" << out();
  EXPECT_EQ(run({"?", "*,`*"}), 1);
  EXPECT_TRUE(said("*REGENDEPTH")) << out();
  EXPECT_FALSE(said("PLOTTING")) << out();
  EXPECT_EQ(run({"?", "LIMITS*"}), 1);
  EXPECT_TRUE(said("LIMITSMAX")) << out();
  EXPECT_TRUE(said("LIMITSCHECK")) << out();
  EXPECT_FALSE(said("TEXTHEIGHT")) << out();
  EXPECT_EQ(run({"?", "NOTHING*"}), 0);
  EXPECT_TRUE(said("No variable matches that list.")) << out();
}

TEST_F(SetVariableTest, PointsAndTextsAreReadByTheirKind) {
  EXPECT_EQ(run({"LIMITSMAX", "30,20"}), 1);
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[0], 30.0);
  EXPECT_DOUBLE_EQ(g_model_space.limits_max[1], 20.0);
  // NOSUCH is refused and the question is asked again; the empty answer then keeps layer 0, whose
  // name is shown in quotes as the default.
  EXPECT_EQ(run({"CURRENTLAYER", "NOSUCH", ""}), 1);
  EXPECT_TRUE(said("CURRENTLAYER cannot take that value.")) << out();
  EXPECT_TRUE(said("<\"0\">")) << out();
  EXPECT_EQ(g_current_layer, 0);
  CoreLayerRecord layer;
  EXPECT_EQ(find_table_record(current_table_id(kTableKindLayer), "NOSUCH", &layer), -1) << "no layer is made";
  // A layer that exists becomes current.
  ASSERT_EQ(put_table_record(current_table_id(kTableKindLayer), table_record_count(current_table_id(kTableKindLayer)),
                             [] {
                               static CoreLayerRecord walls;
                               copy_text_bounded(walls.name, "WALLS", sizeof walls.name - 1);
                               return &walls;
                             }()),
            StatusOk);
  EXPECT_EQ(run({"CURRENTLAYER", "walls"}), 1);
  // Index 0 is the layer that was current before, so a larger index means the added one, found
  // although it was typed in lower case. The record has to be fetched before g_layer_record can be
  // compared.
  EXPECT_GT(g_current_layer, 0);
  EXPECT_TRUE(get_layer_record(g_current_layer));
  EXPECT_STREQ(g_layer_record.name, "WALLS");
}

}  // namespace
}  // namespace tracery
