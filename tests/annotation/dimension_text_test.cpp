// The measurement text: rounding to the step with ties to even, the special signs, the user's
// text around the measurement, tolerances and limits, alternate units, splitting and the box.
#include "annotation/dimension_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drawing/header_globals.h"
#include "entities/paragraph_text_entity.h"
#include "foundation/math_library.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Checks how a measured value and the global dimension settings become the text of a dimension,
// and how a user's own text is asked for. SetUp puts the settings in a plain state, and
// compose_dimension_text() combines them with the value and the user's text into one or two parts.
// Tests change settings between calls, so an expectation depends on the lines before it. The last
// two tests also replace the answer source, the prompt writer or the dialog editor, and put them
// back at the end.
class DimensionTextTest : public TraceryTest {
 protected:
  // Gives plain decimal text with two places, so 8.0 reads 8.00. Tolerance, limits and alternate
  // units are off, and both text templates are emptied by zeroing their first character.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    DimensionSettings& s = g_dimension_settings;
    s.reals[5] = 0.0;   // no rounding
    s.reals[13] = 1.0;  // linear factor
    s.reals[16] = 0.5;  // gap
    s.flags[0] = s.flags[1] = s.flags[7] = s.flags[8] = 0;
    s.words[0] = kLengthDecimal;
    s.words[1] = 2;
    s.words[2] = 2;
    s.texts[0][0] = s.texts[1][0] = 0;
  }
  // Expects the return value 0, a text was made, so a suppressed text, which returns 1, has to be
  // tested by a direct call. It returns the first part alone; a split text needs a direct call
  // too.
  std::string text(int kind, double value, const std::string& user = "", int one_entity = 1) {
    DimensionTextParts parts;
    EXPECT_EQ(compose_dimension_text(kind, value, user, one_entity, &parts), 0);
    return parts.first;
  }
  // Index 0 is the sign for %%D, 1 for %%P and 2 for %%C.
  std::string sym(int which) { return dimension_symbol(which); }
};

// 1.25 is 2.5 steps of 0.5 and goes down to 2, giving 1.0; 1.75 is 3.5 steps and goes up to 4,
// giving 2.0. 0.15 by 0.1 comes out slightly under 1.5 in binary, yet must still count as a tie
// and give 0.2. A step of zero or next to zero leaves the value alone.
TEST_F(DimensionTextTest, RoundingTakesTiesToTheEvenMultiple) {
  struct Case {
    double value, step, want;
  } const cases[] = {
      {1.25, 0.5, 1.0}, {1.75, 0.5, 2.0}, {1.3, 0.5, 1.5},  {1.2, 0.5, 1.0},   {2.25, 0.5, 2.0},
      {-1.75, 0.5, -2.0}, {-1.25, 0.5, -1.0}, {7.0, 0.0, 7.0}, {3.3, 1e-30, 3.3}, {0.05, 0.1, 0.0},
      {0.15, 0.1, 0.2},
  };
  for (const Case& c : cases) EXPECT_NEAR(round_measurement_to_step(c.value, c.step), c.want, 1e-12) << c.value << " by " << c.step;
  // The step set here is used by round_measurement() and by the composed text alike.
  g_dimension_settings.reals[5] = 0.5;
  EXPECT_DOUBLE_EQ(round_measurement(1.25), 1.0);
  EXPECT_EQ(text(kDimTextLinear, 1.75), "2.00");
}

TEST_F(DimensionTextTest, CodesBecomeSignsInEitherCase) {
  // Without these checks, empty or identical signs could let the table below pass while showing
  // nothing.
  EXPECT_FALSE(sym(0).empty());
  EXPECT_NE(sym(0), sym(1));
  EXPECT_NE(sym(1), sym(2));
  struct Case {
    std::string in, want;
  } const cases[] = {
      {"%%C10", sym(2) + "10"}, {"%%c10", sym(2) + "10"}, {"45%%D", "45" + sym(0)},
      {"%%p0.1", sym(1) + "0.1"}, {"%%P%%d", sym(1) + sym(0)}, {"100%%x", "100%%x"},
      {"50%", "50%"}, {"%%", "%%"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_dimension_codes(c.in), c.want) << c.in;
  EXPECT_EQ(text(kDimTextLinear, 3.0, "%%C<>"), sym(2) + "3.00");
}

TEST_F(DimensionTextTest, UserTextSurroundsReplacesOrSuppressesTheMeasurement) {
  DimensionTextParts parts;
  // The old content shows that a suppressed text clears the part and does not merely leave it
  // untouched.
  parts.first = "stale";
  EXPECT_EQ(compose_dimension_text(kDimTextLinear, 8.0, " ", 1, &parts), 1);
  EXPECT_TRUE(parts.first.empty());
  EXPECT_EQ(text(kDimTextLinear, 8.0), "8.00");
  EXPECT_EQ(text(kDimTextLinear, 8.0, "about <> long"), "about 8.00 long");
  EXPECT_EQ(text(kDimTextLinear, 8.0, "TYP"), "TYP");
  EXPECT_EQ(text(kDimTextLinear, 8.0, "  "), "  ");  // two blanks are a text
  // The prefix-suffix template: a marker takes the number, else it is a suffix.
  std::strcpy(g_dimension_settings.texts[0], "<> mm");
  EXPECT_EQ(text(kDimTextLinear, 8.0), "8.00 mm");
  std::strcpy(g_dimension_settings.texts[0], "m");
  EXPECT_EQ(text(kDimTextLinear, 8.0), "8.00m");
  g_dimension_settings.texts[0][0] = 0;
  // Diameter and radius carry their prefix; the linear factor scales linear values.
  EXPECT_EQ(text(kDimTextDiameter, 2.0), sym(2) + "2.00");
  // The radius prefix comes from the message table, so the check follows the loaded wording.
  EXPECT_EQ(text(kDimTextRadius, 2.0), std::string(lookup_message(325, 1)) + "2.00");
  g_dimension_settings.reals[13] = 2.0;
  EXPECT_EQ(text(kDimTextLinear, 8.0), "16.00");
  g_dimension_settings.reals[13] = -2.0;  // only in a sheet viewport
  EXPECT_EQ(text(kDimTextLinear, 8.0), "8.00");
  DimensionTextParts sheet;
  // The last argument stands for a sheet viewport. There the size of the negative factor applies,
  // 8 times 2, while the call before it left 8.00 unscaled.
  compose_dimension_text(kDimTextLinear, 8.0, "", 1, &sheet, 1);
  EXPECT_EQ(sheet.first, "16.00");
}

TEST_F(DimensionTextTest, AnglesAreFormattedInTheAngularUnitWithoutLinearFactorOrRounding) {
  g_dimension_settings.words[5] = 0;  // decimal degrees
  // Factor and step are chosen to show up if they were used by mistake: doubling alone would turn
  // 45 degrees into 90.
  g_dimension_settings.reals[13] = 2.0;
  g_dimension_settings.reals[5] = 7.0;
  g_angle_precision = 1;
  EXPECT_EQ(text(kDimTextAngular, kHalfPi / 2), "45.0");
  g_angle_precision = 0;
  EXPECT_EQ(text(kDimTextAngular, kHalfPi), "90");
  // Alternate units are not given to angles.
  g_dimension_settings.flags[8] = 1;
  EXPECT_EQ(text(kDimTextAngular, kHalfPi), "90");
}

TEST_F(DimensionTextTest, TolerancesAndLimitsAreStacked) {
  DimensionSettings& s = g_dimension_settings;
  s.flags[0] = 1;
  s.reals[7] = 0.1;
  s.reals[8] = 0.1;
  // Equal deviations collapse into one value behind a plus-minus sign, with no stacking.
  EXPECT_EQ(text(kDimTextLinear, 5.0), "5.00" + sym(1) + "0.10");
  struct Case {
    double plus, minus;
    const char* want;
  } const cases[] = {
      {0.1, 0.2, "5.00\\S+0.10^-0.20;"},
      {-0.1, 0.2, "5.00\\S-0.10^-0.20;"},
      {0.1, -0.2, "5.00\\S+0.10^+0.20;"},
      {0.0, 0.2, "5.00\\S 0.00^-0.20;"},
  };
  for (const Case& c : cases) {
    s.reals[7] = c.plus;
    s.reals[8] = c.minus;
    EXPECT_EQ(text(kDimTextLinear, 5.0), c.want) << c.plus << " " << c.minus;
  }
  s.flags[0] = 0;
  s.flags[1] = 1;
  s.reals[7] = 0.5;
  s.reals[8] = 0.25;
  // Limits replace the measurement: 5 + 0.5 over 5 - 0.25.
  EXPECT_EQ(text(kDimTextLinear, 5.0), "\\S5.50^4.75;");
}

TEST_F(DimensionTextTest, AlternateUnitsFollowOrFillTheirMarker) {
  DimensionSettings& s = g_dimension_settings;
  s.flags[8] = 1;
  s.reals[12] = 25.4;
  s.words[3] = kLengthDecimal;
  s.flags[9] = 1;
  // 2.0 times 25.4 is 50.8, shown with one place. Without a marker it follows in square brackets;
  // with [] in the user's text the number replaces the marker, brackets included.
  EXPECT_EQ(text(kDimTextLinear, 2.0), "2.00[50.8]");
  EXPECT_EQ(text(kDimTextLinear, 2.0, "<> in ([] mm)"), "2.00 in (50.8 mm)");
}

TEST_F(DimensionTextTest, SlashesAndSplitsFollowTheParagraphSyntax) {
  EXPECT_EQ(stack_first_fraction("1/2"), "\\S1^2;");
  EXPECT_EQ(stack_first_fraction("about 3/4 in"), "about \\S3^4; in");
  EXPECT_EQ(stack_first_fraction("a/b/c"), "\\Sa^b/c;");  // the second slash stays plain
  EXPECT_EQ(stack_first_fraction("none"), "none");
  EXPECT_EQ(text(kDimTextLinear, 1.0, "<> 1/2"), "1.00 \\S1^2;");
  // For a single entity \X becomes the paragraph break \P. With 0 for that argument, as below, the
  // text is divided there into two parts.
  EXPECT_EQ(text(kDimTextLinear, 1.0, "<>\\Xsecond", 1), "1.00\\Psecond");
  DimensionTextParts parts;
  compose_dimension_text(kDimTextLinear, 1.0, "top <>\\Xbottom", 0, &parts);
  EXPECT_EQ(parts.first, "top 1.00");
  EXPECT_EQ(parts.second, "bottom");
  // A long user text is kept whole.
  std::string long_text(5000, 'x');
  // 5000 characters plus the four of 1.00: no length limit cuts the text.
  EXPECT_EQ(text(kDimTextLinear, 1.0, long_text + "<>").size(), 5004u);
}

// The box needs a gap below zero, so 0.0 gives none, and either tolerance or limits turns it off.
TEST_F(DimensionTextTest, NegativeGapBoxesOnlyPlainMeasurements) {
  DimensionSettings& s = g_dimension_settings;
  struct Case {
    double gap;
    int tolerance, limits, boxed;
  } const cases[] = {{-0.5, 0, 0, 1}, {-0.5, 1, 0, 0}, {-0.5, 0, 1, 0}, {0.5, 0, 0, 0}, {0.0, 0, 0, 0}};
  for (const Case& c : cases) {
    s.reals[16] = c.gap;
    s.flags[0] = static_cast<uint8_t>(c.tolerance);
    s.flags[1] = static_cast<uint8_t>(c.limits);
    EXPECT_EQ(dimension_text_boxed(), c.boxed) << c.gap << c.tolerance << c.limits;
  }
}

// Answers for the text prompt, one a call; -1 (the end of input, a cancel) when none is left.
const char* g_text_answers[2] = {};
int g_text_answer_at = 0;
std::string g_shown_prompt;
void keep_shown_prompt(const char* text) { g_shown_prompt = text ? text : ""; }
// Returns 0 with the answer copied and cut to the buffer's size. The tests fill just the first
// slot, so a second question in the same case reads as a cancel.
int answer_text(char* buffer, size_t size) {
  const char* answer = g_text_answer_at < 2 ? g_text_answers[g_text_answer_at++] : nullptr;
  if (!answer) return -1;
  std::snprintf(buffer, size, "%s", answer);
  return 0;
}

TEST_F(DimensionTextTest, PromptTakesATypedTextKeepsTheDefaultOnEmptyAndStopsOnCancel) {
  set_answer_source(answer_text);
  // Setting a writer returns the previous one, which is put back at the end of the test.
  const PromptWriter kept_writer = set_prompt_writer(keep_shown_prompt);
  struct Case {
    const char* answer;
    int ask;
    const char* preset;
    int result;
    const char* text;
  } const cases[] = {
      {"Hole <> deep", 1, "", 3, "Hole <> deep"},  // blanks kept
      {"", 1, "", 3, ""},                           // the measurement alone
      {nullptr, 1, "", 1, ""},                      // cancelled
      {"typed", 0, "kept", 3, "kept"},              // preset and not asked
      {"typed", 1, "kept", 3, "typed"},
  };
  for (const Case& c : cases) {
    g_text_answers[0] = c.answer;
    g_text_answer_at = 0;
    std::string text = c.preset;
    // The result is 3 when a text was settled, typed or preset, and 1 when the prompt was
    // cancelled.
    EXPECT_EQ(ask_dimension_text(kDimTextLinear, 2.5, c.ask, &text), c.result) << (c.answer ? c.answer : "cancel");
    EXPECT_EQ(text, c.text);
    if (c.ask) {
      // The prompt offers the measurement as it would be composed, so 2.5 appears as 2.50.
      EXPECT_EQ(g_shown_prompt, std::string(lookup_message(325, 2)) + " <2.50>: ");
    }
    // Cleared so that a prompt from one case cannot satisfy the check of the next.
    g_shown_prompt.clear();
  }
  set_prompt_writer(kept_writer);
  set_answer_source(nullptr);
}

// A dialog editor standing in for the paragraph text's dialog: it answers as set and keeps the
// contents it was handed.
int g_dialog_answer = -1;
const char* g_dialog_text = "";
std::string g_dialog_contents;
// Answers 1 for accepted, 0 for cancelled and -1 when no dialog can be shown. The edited text is
// written on acceptance alone, and the contents are kept whatever the answer.
int fake_dialog_editor(const char* contents, std::string* edited) {
  g_dialog_contents = contents;
  if (g_dialog_answer == 1) *edited = g_dialog_text;
  return g_dialog_answer;
}

TEST_F(DimensionTextTest, TheDialogEditsTheTextWhileItCanBeShownAndElseThePromptAsks) {
  set_answer_source(answer_text);
  const PromptWriter kept_writer = set_prompt_writer(keep_shown_prompt);
  // Copies the whole set of services, though one member is replaced, so a single assignment
  // restores it.
  const ParagraphEditServices kept_services = g_paragraph_edit_services;
  g_paragraph_edit_services.dialog_editor = fake_dialog_editor;
  struct Case {
    int dialog;           // what the dialog answers
    const char* edited;   // the contents it gives back when accepted
    const char* preset;
    int result;
    const char* text;
    const char* handed;   // the contents the dialog was given ("" when not shown)
    bool prompted;
  } const cases[] = {
      {1, "Hole <> deep", "", 3, "Hole <> deep", "<>", false},  // empty text starts as the marker
      {1, "", "old <>", 3, "", "old <>", false},                // cleared: the measurement alone
      {0, "ignored", "kept", 0, "kept", "kept", false},         // cancelled: unchanged
      {-1, "ignored", "", 3, "typed", "<>", true},              // no dialog: the prompt asks
  };
  for (const Case& c : cases) {
    g_dialog_answer = c.dialog;
    g_dialog_text = c.edited;
    g_dialog_contents.clear();
    // An answer is ready in each case, so the text becomes "typed" only if the prompt was really
    // used.
    g_text_answers[0] = "typed";
    g_text_answer_at = 0;
    g_shown_prompt.clear();
    std::string text = c.preset;
    // A cancelled dialog gives 0 and does not fall through to the prompt; only -1 does.
    EXPECT_EQ(ask_dimension_text(kDimTextLinear, 2.5, 1, &text), c.result) << c.dialog << " " << c.preset;
    EXPECT_EQ(text, c.text) << c.dialog << " " << c.preset;
    EXPECT_EQ(g_dialog_contents, c.handed) << c.dialog << " " << c.preset;
    EXPECT_EQ(!g_shown_prompt.empty(), c.prompted) << c.dialog << " " << c.preset;
  }
  // A preset text that is not asked for opens no dialog.
  g_dialog_contents.clear();
  std::string preset = "kept";
  EXPECT_EQ(ask_dimension_text(kDimTextLinear, 2.5, 0, &preset), 3);
  EXPECT_TRUE(g_dialog_contents.empty());
  g_paragraph_edit_services = kept_services;
  set_prompt_writer(kept_writer);
  set_answer_source(nullptr);
}

}  // namespace
}  // namespace tracery
