/*
 * Runs the text style command against a test drawing and checks what it leaves in the style table,
 * in the current style setting and in the printed text. A test queues its answers in the order the
 * prompts take them: name, font files, fixed height, width factor, obliquing angle and two yes/no
 * questions, with one more about vertical text when the font allows it. The stored record is then
 * read back by name. An empty answer accepts what the prompt offers, while a queue that runs dry
 * counts as a cancel, so the number of answers matters as much as their values.
 */
#include "commands/create/text_style_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "annotation/font_services.h"
#include "annotation/text_entity_services.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/creation_commands.h"
#include "core/current_entity.h"
#include "core/startup.h"
#include "core/text_measure_hooks.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Angles are answered in degrees but stored in radians: an answer of 10 is stored as about 0.1745.
constexpr double kDegree = M_PI / 180.0;

// The answer queue and the printed text outlive a single command run. style() empties the queue
// but not the printed text, so a test that checks for a message's absence, or for one run's
// output, clears the text itself first.
class TextStyleCommandTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_text_entity_services();
    install_core_text_measure_hooks();
    g_display_phase = 3;  // file names are asked on the command line
    set_font_search_path(
        (testing::source_path("data/support") + ";" + testing::source_path("tests/fixtures/fuzz/shape_font")).c_str());
  }
  static void style(std::initializer_list<const char*> list) {
    // Answers left over from a command that stopped early would otherwise be taken by the first
    // prompts of this run.
    testing::queued_answers().clear();
    answers(list);
    text_style_command();
  }
  // The style of that name as stored, or -1.
  static int stored(const char* name, CoreTextStyleRecord* record) {
    return find_table_record(current_table_id(kTableKindTextStyle), name, record);
  }
  static int styleCount() { return table_record_count(current_table_id(kTableKindTextStyle)); }
  static bool printed(const std::string& piece) { return testing::printed_text().find(piece) != std::string::npos; }
};

TEST_F(TextStyleCommandTest, NewStyleTakesEveryAnswerAndBecomesCurrent) {
  const int before = styleCount();
  style({"BIG", "", "2.5", "0.8", "10", "Y", "N"});
  CoreTextStyleRecord s;
  const int index = stored("BIG", &s);
  // Indices start at 0 and a new style goes to the end of the table, so its index equals the count
  // before the command.
  ASSERT_EQ(index, before);
  EXPECT_EQ(styleCount(), before + 1);
  EXPECT_STREQ(s.fontName, "plain.fnt");
  EXPECT_STREQ(s.bigFontName, "");
  EXPECT_DOUBLE_EQ(s.fixedHeight, 2.5);
  EXPECT_DOUBLE_EQ(s.widthFactor, 0.8);
  EXPECT_NEAR(s.obliqueAngle, 10 * kDegree, 1e-12);
  // Y then N gives 2, and the KEEP test's N then Y gives 4: each of the two questions has its own
  // bit.
  EXPECT_EQ(s.generationFlags, 2);
  EXPECT_EQ(g_current_text_style, index);
  EXPECT_TRUE(printed("BIG is now the current text style."));
}

// The angles are answered in turn until one is accepted; stored_degrees is the signed value
// expected in the record, and refused tells whether the message naming the limit must appear.
struct ObliqueCase {
  const char* what;
  std::initializer_list<const char*> angles;
  double stored_degrees;
  bool refused;
};

TEST_F(TextStyleCommandTest, ObliquingAngleBeyondTheLimitIsAskedAgain) {
  const ObliqueCase cases[] = {
      {"85 is the limit itself", {"85"}, 85, false},
      {"90 refused, then 20", {"90", "20"}, 20, true},
      {"270 refused, then 0", {"270", "0"}, 0, true},
      {"-5 is a small negative angle", {"-5"}, -5, false},
      {"355 is the same small negative angle", {"355"}, -5, false},
  };
  int n = 0;
  for (const ObliqueCase& c : cases) {
    testing::printed_text().clear();
    // A fresh name for each case, OB0 to OB4, keeps an angle stored by an earlier case from being
    // offered or found here.
    const std::string name = "OB" + std::to_string(n++);
    testing::queued_answers().clear();
    answers({name.c_str(), "", "", ""});
    // The number of angle answers varies, so the queue is built in three parts. For 90 then 20,
    // the repeated prompt must take the 20; otherwise it would fall to the first yes/no question.
    for (const char* a : c.angles) testing::queued_answers().emplace_back(a);
    answers({"N", "N"});
    text_style_command();
    CoreTextStyleRecord s;
    ASSERT_GE(stored(name.c_str(), &s), 0) << c.what;
    // The comparison is not modulo a full turn, so 355 passes only if it is stored as -5.
    EXPECT_NEAR(s.obliqueAngle, c.stored_degrees * kDegree, 1e-9) << c.what;
    EXPECT_EQ(printed("85 degrees"), c.refused) << c.what;
  }
}

TEST_F(TextStyleCommandTest, AnswerWithNothingBeforeTheCommaSetsOnlyTheSecondFont) {
  // A second font that draws vertically: the vertical question is asked too.
  style({"EAST", ",second", "", "", "", "N", "N", "Y"});
  CoreTextStyleRecord s;
  ASSERT_GE(stored("EAST", &s), 0) << testing::printed_text();
  EXPECT_STREQ(s.fontName, "");
  EXPECT_STREQ(s.bigFontName, "second.fnt");
  EXPECT_EQ(s.flags & 4, 4) << "vertical";
  // A lone name of a second-font file does the same.
  style({"LONE", "second", "", "", "", "N", "N", "N"});
  ASSERT_GE(stored("LONE", &s), 0) << testing::printed_text();
  EXPECT_STREQ(s.fontName, "");
  EXPECT_STREQ(s.bigFontName, "second.fnt");
  // A lone name of an ordinary font is the main font, and the second font is dropped.
  style({"LONE", "plain", "", "", "", "N", "N"});
  // LONE exists from the run before, so finding it proves little; the two font names below show
  // that this run changed it.
  ASSERT_GE(stored("LONE", &s), 0) << testing::printed_text();
  EXPECT_STREQ(s.fontName, "plain.fnt");
  EXPECT_STREQ(s.bigFontName, "");
  // Both named: each part goes to its own font.
  // The main font draws no vertical text: the question is not asked and the flag stays clear.
  style({"BOTH", "plain,second", "", "", "", "N", "N"});
  // Only seven answers were queued. An eighth question would find the queue empty and cancel the
  // command, and BOTH would not be found.
  ASSERT_GE(stored("BOTH", &s), 0) << testing::printed_text();
  EXPECT_STREQ(s.fontName, "plain.fnt");
  EXPECT_STREQ(s.bigFontName, "second.fnt");
  EXPECT_EQ(s.flags & 4, 0) << "not vertical";
}

TEST_F(TextStyleCommandTest, FontThatCannotBeLoadedLeavesNoStyle) {
  const int before = styleCount();
  style({"LOST", "no-such-font", "", "", "", "N", "N"});
  EXPECT_EQ(styleCount(), before);
  EXPECT_TRUE(printed("None of the style's fonts can be loaded")) << testing::printed_text();
}

TEST_F(TextStyleCommandTest, CancelAtAnyPromptStoresNothing) {
  // The answers run out (a cancel) after each step in turn.
  const std::initializer_list<const char*> full = {"HALF", "", "2", "1.5", "5", "N", "N"};
  // The cuts run from 1, the name alone, to 6, where just the last yes/no question goes
  // unanswered.
  for (size_t cut = 1; cut < full.size(); ++cut) {
    testing::queued_answers().clear();
    size_t i = 0;
    for (const char* a : full)
      if (i++ < cut) testing::queued_answers().emplace_back(a);
    const int before = styleCount();
    text_style_command();
    CoreTextStyleRecord s;
    EXPECT_EQ(stored("HALF", &s), -1) << "cut after " << cut;
    EXPECT_EQ(styleCount(), before);
  }
  // The same seven answers in full now store the style, so the failures above came from the cuts
  // and the cancelled runs left nothing that blocks a later one.
  style({"HALF", "", "2", "1.5", "5", "N", "N"});
  CoreTextStyleRecord s;
  EXPECT_GE(stored("HALF", &s), 0);
}

TEST_F(TextStyleCommandTest, ExistingStyleChangedKeepsTheAnswersLeftEmpty) {
  style({"KEEP", "", "3", "0.5", "-10", "N", "Y"});
  // Only the width factor is answered, going from 0.5 to 2. The height, the angle and both yes/no
  // settings must survive their empty answers.
  style({"KEEP", "", "", "2", "", "", ""});
  CoreTextStyleRecord s;
  ASSERT_GE(stored("KEEP", &s), 0);
  EXPECT_DOUBLE_EQ(s.fixedHeight, 3);
  EXPECT_DOUBLE_EQ(s.widthFactor, 2);
  EXPECT_NEAR(s.obliqueAngle, -10 * kDegree, 1e-9);
  EXPECT_EQ(s.generationFlags, 4);
  EXPECT_TRUE(printed("The style exists: changing it."));
}

// A right-justified text whose start point was moved off its alignment: a refit puts it back.
TEST_F(TextStyleCommandTest, OnlyAFontChangeRefitsTheStylesTexts) {
  // The height of 0 makes the TEXT command ask for one, which the "1" among its answers below
  // supplies.
  style({"FIT", "", "0", "", "", "N", "N"});
  const int index = g_current_text_style;
  answers({"J", "R", "10,0", "1", "0", "Word"});
  create_entity_here(kCoreText);
  auto start_x = []() {
    rewind_entity_iterator();
    // With no text in the drawing the result stays NAN, which fails every comparison made on it
    // below.
    double x = NAN;
    while (next_entity() == 0)
      if (g_current_entity.type == kCoreText) x = g_current_entity.text_point.x;
    close_current_entity();
    return x;
  };
  const double fitted = start_x();
  ASSERT_LT(fitted, 10.0);
  auto displace = [&]() {
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (g_current_entity.type == kCoreText) {
        // Just the start point moves; the alignment point stays at 10,0, so a refit still has the
        // right end to work from.
        g_current_entity.text_point.x = 50.0;
        update_current_entity();
      }
    close_current_entity();
  };
  displace();
  ASSERT_DOUBLE_EQ(start_x(), 50.0);
  style({"FIT", "", "4", "", "", "", ""});
  EXPECT_DOUBLE_EQ(start_x(), 50.0) << "a height change alone refits nothing";
  // Adding a second font is the font change. The style's height is 4 by now, yet the expected
  // start is the one measured at height 1, so the refit must keep the text's own height.
  style({"FIT", "plain,second", "", "", "", "", ""});
  EXPECT_EQ(g_current_text_style, index);
  EXPECT_NEAR(start_x(), fitted, 1e-9) << testing::printed_text();
}

TEST_F(TextStyleCommandTest, ListingShowsTheStylesMatchingEitherPattern) {
  style({"ALPHA", "", "1", "", "", "Y", "N"});
  style({"BETA", "", "", "", "", "N", "N"});
  style({"GAMMA", "", "", "", "", "N", "N"});
  testing::printed_text().clear();
  // The comma separates two patterns: ALPHA matches the first, GAMMA the second and BETA neither.
  style({"?", "AL*,G*"});
  EXPECT_TRUE(printed("Style ALPHA: fonts plain")) << testing::printed_text();
  EXPECT_TRUE(printed("Style GAMMA")) << testing::printed_text();
  EXPECT_FALSE(printed("Style BETA"));
  // Height 1 and backwards were answered for ALPHA; width factor 1 and angle 0 are what its empty
  // answers gave a new style.
  EXPECT_TRUE(printed("height 1, width factor 1, obliquing angle 0, backwards"));
  EXPECT_TRUE(printed("Current text style: GAMMA"));
  testing::printed_text().clear();
  style({"?", "Z*"});
  EXPECT_TRUE(printed("No text style matches."));
}

}  // namespace
}  // namespace tracery
