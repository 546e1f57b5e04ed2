/*
 * Runs the typed-input routines as scripted dialogues: queued_answer hands out the lines in
 * g_answers, capture_output gathers what is printed in g_printed, and the tests compare return
 * codes, stored values and texts. A refused answer makes a routine read the next queued one, so
 * one call may use up several entries, and an empty queue ends it as a cancel. The answer buffer,
 * last point, kept prompt and unit or angle settings are globals shared by successive calls, so
 * the order of steps within a test matters.
 */
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Start values that no answer here produces, so a test can tell an output left untouched from one
// that was written.
constexpr double kSentinel = -12345.0;
constexpr int kNoValue = -12345;
double degrees(double d) { return d * kPi / 180.0; }

std::deque<std::string> g_answers;
std::string g_printed;

// Returns -1 once the script is used up, which the input routines turn into kInputCancelled. Tests
// rely on this to end a dialogue simply by queuing no further answer.
int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

void capture_output(const char* text) { g_printed += text; }

// The search resumes one character after each hit, so overlapping matches count too. An empty part
// would match at each position and give the text's length plus one.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TypedInputTest : public TraceryTest {
 protected:
  // Messages are loaded before any routine runs, since both the printed refusals and the expected
  // texts from msg are looked up there. The queue and the captured text are globals and would
  // otherwise carry over from the test before.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink(capture_output);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Zero-initialises the request, so the error kind, result bits and extended flags start clear
  // and only what a test sets is in force.
  static InputRequest request(uint32_t flags, const char* keywords = nullptr) {
    InputRequest r{};
    r.flags = flags;
    r.keywords = keywords;
    return r;
  }
  // Expected texts are looked up rather than spelled out, so most checks depend on which message
  // is shown and not on its wording.
  static std::string msg(int group, int id) { return lookup_message(group, id); }
};

// ---- Keyword matching --------------------------------------------------------------------

TEST_F(TypedInputTest, KeywordsMatchTheirCapitalsAbbreviationsPrefixesAndUntranslatedForms) {
  // The expected number is the keyword's place in the list counted from 1, and 0 means no match.
  // For LAst the required part is "la": "l" is too short, "las" and "last" extend it correctly,
  // and "lasts" runs past the word.
  const struct {
    const char* list;
    const char* answer;
    int expected;
  } cases[] = {
      // Capitals mark the required part.
      {"LAst First", "la", 1},
      {"LAst First", "LAS", 1},
      {"LAst First", "last", 1},
      {"LAst First", "l", 0},
      {"LAst First", "lasts", 0},
      {"LAst First", "f", 2},
      {"LAst First", "firsts", 0},
      {"LAst First", "", 0},
      // A leading digit starts the required part too.
      {"2Points 3Points", "2p", 1},
      {"2Points 3Points", "3points", 2},
      {"2Points 3Points", "2", 0},
      // An explicit abbreviation inside the word: the part before it is an optional prefix.
      {"LAst eXit,x", "x", 2},
      {"LAst eXit,x", "exit", 2},
      {"LAst eXit,x", "ex", 2},
      {"LAst eXit,x", "e", 0},
      // A keyword with the skip marker is never matched, but still counts in the numbering.
      {"--Hidden Width", "hidden", 0},
      {"--Hidden Width", "w", 2},
      // Localised and untranslated halves: an underscore answer matches the second half.
      {"Dernier Premier _Last First", "d", 1},
      {"Dernier Premier _Last First", "_last", 1},
      {"Dernier Premier _Last First", "_first", 2},
      {"Dernier Premier _Last First", "last", 0},
      {"Dernier Premier _Last First", "_dernier", 0},
      {"Dernier Premier _ Last First", "_first", 2},  // the underscore may stand alone
  };
  for (const auto& c : cases) {
    // match_keyword works on the global buffer, so the answer, the pending mark and an Enter
    // terminator are all put in place by hand for each case.
    copy_text_bounded(g_input_buffer, c.answer, kInputBufferSize - 1);
    g_input_pending = 1;
    g_input_terminator = kTerminatorEnter;
    EXPECT_EQ(match_keyword(c.list, 0), c.expected) << c.list << " / " << c.answer;
    EXPECT_EQ(g_input_pending, c.expected ? 0 : 1) << c.answer;  // a match accepts the answer
  }
  // A cancelled answer and a missing list match nothing.
  copy_text_bounded(g_input_buffer, "last", kInputBufferSize - 1);
  EXPECT_EQ(match_keyword(nullptr, 0), 0);
  // The buffer still holds "last", which would match LAst; the cancel terminator alone makes the
  // result 0.
  g_input_terminator = kTerminatorCancel;
  EXPECT_EQ(match_keyword("LAst", 0), 0);
}

TEST_F(TypedInputTest, AmbiguousKeywordAnswerListsTheCandidatesAndAsksAgain) {
  // "l" is shorter than the required part of both LTscale and LWeight but begins both, so the
  // routine asks which is meant instead of refusing. "lw" then settles it as keyword 2.
  InputRequest r = request(kInputKeywords, "LTscale LWeight Colour");
  g_answers = {"l", "lw"};
  EXPECT_EQ(get_keyword(&r), 2);
  EXPECT_NE(g_printed.find(msg(180, 62)), std::string::npos);
  EXPECT_NE(g_printed.find("LTscale" + msg(180, 59) + "LWeight"), std::string::npos);
  EXPECT_TRUE(g_answers.empty());
  EXPECT_STREQ(kept_prompt(), "");  // the candidate prompt does not replace the question's

  // show_prompt keeps its text for repeating. With a real prompt in place, the check below shows
  // that the candidate question leaves it alone.
  show_prompt("Property: ");
  g_answers = {"l", "lw"};
  EXPECT_EQ(get_keyword(&r), 2);
  EXPECT_STREQ(kept_prompt(), "Property: ");

  // A cancel at the candidate prompt: match_keyword gives 0 and the routine -4.
  g_printed.clear();
  // "l" opens the candidate prompt and the queue is then empty, so the cancel happens there and
  // not at the first question.
  g_answers = {"l"};
  EXPECT_EQ(get_keyword(&r), kInputCancelled);
  EXPECT_NE(g_printed.find(msg(180, 62)), std::string::npos);

  // An empty answer there is refused and asked again.
  g_printed.clear();
  g_answers = {"l", "", "lt"};
  EXPECT_EQ(get_keyword(&r), 1);
  EXPECT_NE(g_printed.find(msg(180, 64)), std::string::npos);
}

TEST_F(TypedInputTest, KeywordRequestResultsAndRetry) {
  InputRequest r = request(kInputKeywords | kInputEmptyAllowed | kInputFixedKeyword, "Yes No");
  // One queue serves four calls: "" is the empty result, "default" the fixed keyword, "n" is No,
  // and the last call uses up both "maybe" and "y".
  g_answers = {"", "default", "n", "maybe", "y"};
  EXPECT_EQ(get_keyword(&r), kInputEmpty);
  EXPECT_EQ(get_keyword(&r), kInputFixed);  // keyword 1 of the fixed list
  EXPECT_EQ(get_keyword(&r), 2);
  // A bad answer is reported with the standard keyword text and asked again, not returned.
  EXPECT_EQ(get_keyword(&r), 1);
  EXPECT_EQ(count_of(g_printed, msg(180, 46)), 1u);
  EXPECT_EQ(r.error_kind, 0);  // the kind the routine set is taken back
  EXPECT_EQ(r.flags & kInputKindSetHere, 0u);
  // With arbitrary text allowed, the same "maybe" is no longer refused: it is returned as text and
  // left in the buffer for the caller. The call after it finds the queue empty.
  r.flags |= kInputArbitraryText;
  g_answers = {"maybe"};
  EXPECT_EQ(get_keyword(&r), kInputText);
  EXPECT_STREQ(g_input_buffer, "maybe");
  EXPECT_EQ(get_keyword(&r), kInputCancelled);
}

TEST_F(TypedInputTest, CallersOwnErrorTextAndTheGenericText) {
  InputRequest own = request(kInputOwnErrorText | kInputKeywords, "Yes");
  // The caller's text takes the place of the standard keyword text, so message 46 must not appear
  // at all.
  own.error_text = "Say yes.";
  g_answers = {"no", "y"};
  EXPECT_EQ(get_keyword(&own), 1);
  EXPECT_EQ(count_of(g_printed, "Say yes."), 1u);
  EXPECT_EQ(count_of(g_printed, msg(180, 46)), 0u);
}

TEST_F(TypedInputTest, BadAnswerShowsTheErrorThenThePromptAgain) {
  show_prompt("Radius: ");
  // Cleared after the first prompt, so any "Radius: " found later is a repeat. Searching from the
  // error's position also proves that the repeat follows the error.
  g_printed.clear();
  InputRequest r = request(0);
  double value = kSentinel;
  g_answers = {"wide", "2"};
  EXPECT_EQ(get_distance_value(&r, &value), kInputValue);
  EXPECT_EQ(value, 2.0);
  const size_t error = g_printed.find(msg(180, 8));
  ASSERT_NE(error, std::string::npos);
  EXPECT_NE(g_printed.find("Radius: ", error), std::string::npos);
}

// ---- Integers ----------------------------------------------------------------------------

TEST_F(TypedInputTest, IntegerInputWithRangesSignsAndFlags) {
  // With kInputAnyShort the signed 16-bit range replaces low and high: 300 passes although high is
  // 10, and -32768 passes where -32769 does not. "-0" is refused even when zero is in range.
  // Blanks around a number are ignored, but "5 6" is not a number.
  const struct {
    int low, high;
    uint32_t flags;
    std::vector<std::string> answers;
    int result;
    int value;
    int errors;  // answers refused before the final one
  } cases[] = {
      {0, 10, kInputNoNegative, {"0"}, kInputValue, 0, 0},
      {0, 10, kInputNoNegative | kInputNoZero, {"0", "3"}, kInputValue, 3, 1},
      {-5, 10, 0, {"-0", "-5"}, kInputValue, -5, 1},
      {0, 10, 0, {"11", "-1", "10"}, kInputValue, 10, 2},
      {0, 10, 0, {"5x", "5 6", "  7  "}, kInputValue, 7, 2},
      {0, 10, kInputAnyShort, {"300", "40000"}, kInputValue, 300, 0},
      {0, 10, kInputAnyShort, {"40000", "-32769", "-32768"}, kInputValue, -32768, 2},
      {0, 10, kInputEmptyAllowed, {""}, kInputEmpty, kNoValue, 0},
      {0, 10, kInputArbitraryText, {"all"}, kInputText, kNoValue, 0},
      {0, 10, 0, {}, kInputCancelled, kNoValue, 0},
  };
  for (const auto& c : cases) {
    g_printed.clear();
    g_answers.assign(c.answers.begin(), c.answers.end());
    InputRequest r = request(c.flags);
    int value = kNoValue;
    EXPECT_EQ(get_integer(&r, &value, c.low, c.high), c.result) << c.answers.size();
    EXPECT_EQ(value, c.value) << (c.answers.empty() ? "" : c.answers[0]);
    // Each refusal prints one line, so the newlines count the refused answers. In the 300 case the
    // 40000 is never read, which is why no error is expected.
    const size_t lines = count_of(g_printed, "\n");
    EXPECT_EQ(lines, static_cast<size_t>(c.errors)) << g_printed;
  }
}

TEST_F(TypedInputTest, IntegerRangeTextNamesTheRange) {
  InputRequest r = request(0);
  int value = 0;
  g_answers = {"9", "2"};
  EXPECT_EQ(get_integer(&r, &value, 1, 3), kInputValue);
  EXPECT_NE(g_printed.find("between 1 and 3"), std::string::npos) << g_printed;
  g_printed.clear();
  g_answers = {"9", "2"};
  // A range of just two values is worded as a choice, "1 or 2", and not as "between".
  EXPECT_EQ(get_integer(&r, &value, 1, 2), kInputValue);
  EXPECT_NE(g_printed.find("1 or 2"), std::string::npos) << g_printed;
  g_printed.clear();
  r = request(kInputKeywords, "All");
  g_answers = {"x", "a"};
  // "x" is refused and "a" matches All, so the return value is the keyword's number, not an
  // integer that was typed.
  EXPECT_EQ(get_integer(&r, &value, 1, 3), 1);
  // The keyword is named as an answer, with no stray mark.
  EXPECT_NE(g_printed.find("between 1 and 3, or an option keyword.\n"), std::string::npos) << g_printed;
  EXPECT_EQ(g_printed.find('*'), std::string::npos) << g_printed;
}

TEST_F(TypedInputTest, UnsignedInputTakesTheWhole32BitRange) {
  InputRequest r = request(0);
  uint32_t value = 0;
  // 4294967296 is 2^32, one more than 32 bits can hold, and 4294967295 is the largest value that
  // fits. The negative and the overflowing answer get the same text.
  g_answers = {"-1", "4294967296", "4294967295"};
  EXPECT_EQ(get_unsigned(&r, &value), kInputValue);
  EXPECT_EQ(value, 4294967295u);
  EXPECT_EQ(count_of(g_printed, msg(180, 27)), 2u);
}

// ---- Reals, distances and scales ---------------------------------------------------------

TEST_F(TypedInputTest, RealInputRefusesWhatItsFlagsForbid) {
  InputRequest r = request(kInputNoNegative);
  double value = kSentinel;
  g_answers = {"-1", "2.5"};
  EXPECT_EQ(get_real(&r, &value), kInputValue);
  EXPECT_EQ(value, 2.5);
  // The refusal has two parts: 70 for the kind of value wanted and 75 for the broken constraint.
  EXPECT_EQ(count_of(g_printed, msg(180, 70)), 1u);
  EXPECT_EQ(count_of(g_printed, msg(180, 75)), 1u);
  // Only zero is barred now, so -3 is accepted. The constraint text changes from 75 to 76 to
  // match.
  r = request(kInputNoZero);
  g_answers = {"0", "-3"};
  EXPECT_EQ(get_real(&r, &value), kInputValue);
  EXPECT_EQ(value, -3.0);
  EXPECT_EQ(count_of(g_printed, msg(180, 76)), 1u);
  EXPECT_EQ(r.flags & kInputBlankEnds, 0u);
}

TEST_F(TypedInputTest, DistanceInputAsksAgainUntilTheValueIsAcceptable) {
  g_length_unit_mode = kLengthArchitectural;
  // In architectural units 5'6" is 5 * 12 + 6 = 66, and the blanks around it do no harm. The four
  // answers before it are refused for two different reasons, two each.
  g_answers = {"", "abc", "0", "-2'", "  5'6\"  "};
  InputRequest r = request(kInputNoZero | kInputNoNegative);
  double value = kSentinel;
  EXPECT_EQ(get_distance_value(&r, &value), kInputValue);
  EXPECT_DOUBLE_EQ(value, 66.0);
  // The empty and the text answer get the distance text with the kind's text; the two refused
  // values the constraint text.
  EXPECT_EQ(count_of(g_printed, msg(180, 8)), 2u);
  EXPECT_EQ(count_of(g_printed, msg(180, 43)), 2u);
  EXPECT_EQ(count_of(g_printed, msg(180, 77)), 2u);
  EXPECT_TRUE(g_answers.empty());
  EXPECT_EQ(r.flags, kInputNoZero | kInputNoNegative);  // the flags are restored
}

TEST_F(TypedInputTest, DistanceInputReturnsEmptyTextAndCancel) {
  InputRequest r = request(kInputEmptyAllowed | kInputArbitraryText);
  double value = kSentinel;
  // A single blank counts as an empty answer. The third call below has nothing left to read and is
  // cancelled; none of the three results may write to value.
  g_answers = {" ", "corner"};
  EXPECT_EQ(get_distance_value(&r, &value), kInputEmpty);
  EXPECT_EQ(get_distance_value(&r, &value), kInputText);
  EXPECT_STREQ(g_input_buffer, "corner");
  EXPECT_EQ(get_distance_value(&r, &value), kInputCancelled);
  EXPECT_EQ(value, kSentinel);
  r = request(kInputNoNegative);
  // kInputNoNegative alone lets zero through, so the second answer ends the dialogue.
  g_answers = {"-1", "0"};
  EXPECT_EQ(get_distance_value(&r, &value), kInputValue);
  EXPECT_EQ(value, 0.0);
}

TEST_F(TypedInputTest, DistanceFromTwoPointsGivesTheAngleAndDifferences) {
  InputRequest r = request(0);
  int kind = 0;
  double value = kSentinel, angle = kSentinel, dx = 0, dy = 0, dz = kSentinel;
  // From (1,1) to (4,5) the differences are 3 and 4, so the distance is 5. Kind 2 tells the caller
  // that the value came from two points.
  g_answers = {"1,1", "4,5"};
  EXPECT_EQ(get_distance(&r, &kind, &value, &angle, &dx, &dy, &dz), kInputValue);
  EXPECT_EQ(kind, 2);
  EXPECT_DOUBLE_EQ(value, 5.0);
  EXPECT_NEAR(angle, std::atan2(4.0, 3.0), 1e-12);
  EXPECT_EQ(dx, 3.0);
  EXPECT_EQ(dy, 4.0);
  EXPECT_EQ(dz, 0.0);
  EXPECT_NE(g_printed.find(msg(180, 17)), std::string::npos);  // the second point's prompt
  // In 3D by default; 2D when asked.
  g_answers = {"0,0,0", "1,2,2"};
  // The angle, dx and dy outputs may be null when the caller has no use for them. The distance is
  // sqrt(1 + 4 + 4) = 3, so z counts.
  EXPECT_EQ(get_distance(&r, &kind, &value, nullptr, nullptr, nullptr, &dz), kInputValue);
  EXPECT_DOUBLE_EQ(value, 3.0);
  EXPECT_EQ(dz, 2.0);
  r = request(kInput2dDistance);
  g_answers = {"0,0", "1,2"};
  EXPECT_EQ(get_distance_value(&r, &value), kInputValue);
  EXPECT_DOUBLE_EQ(value, std::sqrt(5.0));
  // From the last point only the second point is asked; a relative second point works from
  // the first.
  g_last_point = {1.0, 1.0, 0.0};
  r = request(kInputFromLastPoint);
  // Relative to (1,1) this is (4,5), at distance 5. The last point is put back afterwards, so
  // measuring a distance does not move the origin of later relative entries.
  g_answers = {"@3,4"};
  EXPECT_EQ(get_distance_value(&r, &value), kInputValue);
  EXPECT_DOUBLE_EQ(value, 5.0);
  EXPECT_EQ(g_last_point.x, 1.0);  // the last point is restored
  // A cancel at the second point cancels the distance.
  r = request(0);
  // The only answer is taken as the first point, so the cancel falls on the second and the output
  // must stay untouched.
  g_answers = {"0,0"};
  value = kSentinel;
  EXPECT_EQ(get_distance_value(&r, &value), kInputCancelled);
  EXPECT_EQ(value, kSentinel);
}

TEST_F(TypedInputTest, TheSecondPointPromptFollowsOnlyAFirstPointGivenHere) {
  // Asked from the last point, the caller's prompt stands for the second point: a typed value
  // or a point answers it with no prompt of its own. A first point given at the prompt is
  // followed by the second point's prompt, once.
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::string> answers;
    bool angle;
    size_t second_prompts;
  } cases[] = {
      {"distance typed", kInputFromLastPoint, {"10"}, false, 0},
      {"distance by point", kInputFromLastPoint, {"@3,4"}, false, 0},
      {"angle typed", kInputFromLastPoint, {"30"}, true, 0},
      {"angle by point", kInputFromLastPoint, {"@0,2"}, true, 0},
      {"distance of two points", 0, {"0,0", "3,4"}, false, 1},
      {"angle of two points", 0, {"0,0", "0,2"}, true, 1},
  };
  for (const Case& c : cases) {
    g_printed.clear();
    // Set again for each case, so the relative entries start from (1,1) whatever points an earlier
    // case read.
    g_last_point = {1.0, 1.0, 0.0};
    InputRequest r = request(c.flags);
    g_answers.assign(c.answers.begin(), c.answers.end());
    show_prompt("Radius: ");
    double value = kSentinel;
    const int rc = c.angle ? get_angle_absolute(&r, &value) : get_distance_value(&r, &value);
    EXPECT_EQ(rc, kInputValue) << c.name;
    EXPECT_NE(value, kSentinel) << c.name;
    EXPECT_EQ(count_of(g_printed, msg(180, 17)), c.second_prompts) << c.name << ": " << g_printed;
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the captured text begins with the caller's prompt.
    EXPECT_EQ(g_printed.rfind("Radius: ", 0), 0u) << c.name << ": " << g_printed;
  }
}

TEST_F(TypedInputTest, ScaleInputTakesFactorsWithTheXSuffix) {
  // The relative result is 0 for a plain distance, 1 for a factor ending in x and 2 for one ending
  // in xp. Case is ignored, and an underscore may stand before the p.
  const struct {
    const char* answer;
    int result;
    int relative;
    double value;
  } cases[] = {
      {"2x", kInputValue, 1, 2.0},
      {"2X", kInputValue, 1, 2.0},
      {"0.5xp", kInputValue, 2, 0.5},
      {"3X_P", kInputValue, 2, 3.0},
      {"5", kInputValue, 0, 5.0},
  };
  for (const auto& c : cases) {
    InputRequest r = request(0);
    int relative = -1;
    double value = kSentinel;
    g_answers = {c.answer};
    EXPECT_EQ(get_scale_or_distance(&r, &relative, &value), c.result) << c.answer;
    EXPECT_EQ(relative, c.relative) << c.answer;
    EXPECT_EQ(value, c.value) << c.answer;
  }
  InputRequest r = request(kInputNoNegative);
  int relative = -1;
  double value = kSentinel;
  // "wx" and "x" have the suffix but no number and get text 11 twice. "-2x" is a proper factor
  // refused for its sign, with text 75, and "4x" is then taken.
  g_answers = {"wx", "-2x", "x", "4x"};
  EXPECT_EQ(get_scale_or_distance(&r, &relative, &value), kInputValue);
  EXPECT_EQ(relative, 1);
  EXPECT_EQ(value, 4.0);
  EXPECT_EQ(count_of(g_printed, msg(180, 11)), 2u);
  EXPECT_EQ(count_of(g_printed, msg(180, 75)), 1u);
  g_answers = {};
  EXPECT_EQ(get_scale_or_distance(&r, &relative, &value), kInputCancelled);
}

// ---- Angles ------------------------------------------------------------------------------

TEST_F(TypedInputTest, AngleInputMeasuresFromTheRightAxis) {
  // Base angle, direction and coordinate system are all set away from their plain values, so that
  // leaving any one of them out gives a different result.
  g_base_angle = degrees(90);
  g_angle_clockwise = 1;
  g_user_frame_angle = degrees(10);
  InputRequest r = request(0);
  const struct {
    bool absolute;
    std::vector<std::string> answers;
    double angle;
  } cases[] = {
      {true, {"x", "30"}, 70},  // 90 - 30, then the coordinate system's 10
      {true, {"<30"}, 70},
      {true, {"<<30"}, 30},  // from the world X axis
      {false, {"30"}, 330},  // measured clockwise, without the base angle
      {false, {"-30"}, 30},
      {false, {"<<30"}, 30},
      {false, {"<<<30"}, 30},
      {true, {"0,0", "1,1"}, 45},     // two points give the direction itself
      {false, {"0,0", "1,1"}, 305},   // less the base angle and the coordinate system's angle
  };
  for (const auto& c : cases) {
    g_answers.assign(c.answers.begin(), c.answers.end());
    double angle = kSentinel;
    // The absolute form returns a direction, the measured form a turn. For the points (0,0) and
    // (1,1) the first gives 45, and the second 45 - 90 - 10 = -55, normalised to 305.
    int result = c.absolute ? get_angle_absolute(&r, &angle) : get_angle_measured(&r, &angle);
    ASSERT_EQ(result, kInputValue) << c.answers.back();
    EXPECT_NEAR(angle, degrees(c.angle), 1e-12) << c.answers.back();
    EXPECT_EQ(r.flags, 0u);
  }
  // The text was never cleared between cases, so this finds the refusal of "x" from the first row.
  EXPECT_NE(g_printed.find(msg(180, 13)), std::string::npos);
}

TEST_F(TypedInputTest, CheckedAngleRefusesNegativeRawAngles) {
  InputRequest r = request(kInputNoNegative);
  double angle = kSentinel, raw = kSentinel;
  // The sign is checked on the angle as typed: -30 is refused, although as a direction it would
  // equal 330.
  g_answers = {"-30", "30"};
  EXPECT_EQ(get_checked_angle(&r, &angle, &raw), kInputValue);
  EXPECT_NEAR(angle, degrees(30), 1e-12);
  EXPECT_NEAR(raw, degrees(30), 1e-12);
  EXPECT_EQ(count_of(g_printed, msg(180, 75)), 1u);
}

TEST_F(TypedInputTest, TangentAnglesAndAngleFromBase) {
  double angles[2] = {kSentinel, kSentinel};
  // Seen from the first point, the circle about (2,0) with radius 1 is touched at asin(1/2) = 30
  // degrees to either side, given as 30 and 330.
  EXPECT_EQ(tangent_angles({0, 0, 0}, {2, 0, 0}, 1.0, angles), 2);
  EXPECT_NEAR(angles[0], degrees(30), 1e-12);
  EXPECT_NEAR(angles[1], degrees(330), 1e-12);
  // The point is 0.5 from the centre, inside the radius of 1, so there is no tangent.
  EXPECT_EQ(tangent_angles({0.5, 0, 0}, {0, 0, 0}, 1.0, angles), 0);
  // From (1,1) to (1,0) the direction is straight down, returned as 270 and not as -90.
  EXPECT_NEAR(angle_from_base({1, 1, 0}, {1, 0, 0}), degrees(270), 1e-12);
}

// ---- Colours -----------------------------------------------------------------------------

TEST_F(TypedInputTest, ColourInputByNumberNameAndByLayerWord) {
  // Typed numbers run from 1 to 255. 0 and 256 are results only for the by-block and by-layer
  // words, and only if the matching flag allows them; without it each word has its own refusal.
  // Names may be shortened, and a minus before a name negates its number where negatives are
  // allowed.
  const struct {
    int colour_flags;
    uint32_t flags;
    std::vector<std::string> answers;
    int result;
    int colour;
    int error_id;  // the refusal shown before the final answer, 0 for none
  } cases[] = {
      {0, 0, {"3"}, 0, 3, 0},
      {0, 0, {"-3", "4"}, 0, 4, 28},
      {kColourNegativeAllowed, 0, {"-3"}, 0, -3, 0},
      {0, 0, {"0", "255"}, 0, 255, 28},
      {0, 0, {"256", "1"}, 0, 1, 28},
      {0, 0, {"red"}, 0, 1, 0},
      {0, 0, {"BL"}, 0, 5, 0},
      {0, 0, {"magenta"}, 0, 6, 0},
      {0, 0, {"_white"}, 0, 7, 0},
      {kColourNegativeAllowed, 0, {"-green"}, 0, -3, 0},
      {kColourByLayerAllowed, 0, {"bylayer"}, 0, 256, 0},
      {0, 0, {"bylayer", "2"}, 0, 2, 31},
      {kColourByBlockAllowed, 0, {"byb"}, 0, 0, 0},
      {0, 0, {"byblock", "2"}, 0, 2, 30},
      {0, 0, {"purple", "2"}, 0, 2, 32},
      {0, kInputEmptyAllowed, {""}, kInputEmpty, 99, 0},
      {0, 0, {}, kInputCancelled, 99, 0},
  };
  for (const auto& c : cases) {
    g_printed.clear();
    g_answers.assign(c.answers.begin(), c.answers.end());
    InputRequest r = request(c.flags);
    // 99 is the value expected back for empty and cancelled input, which shows that the output is
    // left alone.
    int16_t colour = 99;
    EXPECT_EQ(get_color(&r, c.colour_flags, &colour), c.result) << (c.answers.empty() ? "" : c.answers[0]);
    EXPECT_EQ(colour, c.colour) << (c.answers.empty() ? "" : c.answers[0]);
    if (c.error_id) {
      EXPECT_NE(g_printed.find(msg(180, c.error_id)), std::string::npos) << c.answers[0];
    } else {
      // A refusal ends with a newline, so captured text without one means the answer was taken at
      // once.
      EXPECT_EQ(g_printed.find('\n'), std::string::npos) << g_printed;
    }
  }
}

// ---- Points and names --------------------------------------------------------------------

TEST_F(TypedInputTest, TypedPointsOutsideTheLimitsAreRefused) {
  // Tiled mode makes the model space limits the ones that apply, here a square from 0 to 10. The
  // point (20,5) falls outside in x.
  g_tiled_mode = 1;
  g_model_limits_check = 1;
  g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
  g_model_space.limits_max[0] = g_model_space.limits_max[1] = 10.0;
  InputRequest r = request(0);
  Point3 p{};
  g_answers = {"20,5", "5,5"};
  EXPECT_EQ(get_point(&r, &p), kInputValue);
  EXPECT_EQ(p.x, 5.0);
  EXPECT_EQ(count_of(g_printed, msg(180, 36)), 1u);
  EXPECT_EQ(g_last_point.x, 5.0);
  // Without the check, or with the request's own exemption, the point is taken.
  r = request(kInputNoLimitsCheck | kInputKeepLastPoint);
  g_answers = {"20,5"};
  EXPECT_EQ(get_point(&r, &p), kInputValue);
  EXPECT_EQ(p.x, 20.0);
  EXPECT_EQ(g_last_point.x, 5.0);  // kept
  // A typed z only in 3D; relative entries start from the last point.
  r = request(kInputNoLimitsCheck);
  // "1,2,3" is refused because the request is for a 2D point. The last point is still (5,5), since
  // the call before was told to keep it, so "@1,1" gives (6,6).
  g_answers = {"1,2,3", "@1,1"};
  EXPECT_EQ(get_point(&r, &p), kInputValue);
  EXPECT_EQ(p.x, 6.0);
  EXPECT_EQ(p.y, 6.0);
  EXPECT_EQ(r.result_bits & kInputResultRelative, kInputResultRelative);
  EXPECT_EQ(count_of(g_printed, msg(180, 39)), 1u);  // the 2D point's text for "1,2,3"
  r = request(kInput3dPoint);
  g_model_limits_check = 0;
  g_answers = {"1,2,3"};
  EXPECT_EQ(get_point(&r, &p), kInputValue);
  EXPECT_EQ(p.z, 3.0);
  EXPECT_EQ(r.result_bits & kInputResultTypedZ, kInputResultTypedZ);
}

TEST_F(TypedInputTest, TableNamesAreCheckedBeforeTheirLookup) {
  // Starts at 7 so that the -1 below shows the index was really written for a name with no record.
  int index = 7;
  InputRequest r = request(0);
  g_answers = {"a*b", "wall"};
  EXPECT_EQ(get_table_name(&r, "layer", nullptr, nullptr, 0, &index, 0), 0);
  EXPECT_EQ(index, -1);  // need not exist
  EXPECT_STREQ(g_input_buffer, "wall");
  EXPECT_EQ(count_of(g_printed, "Invalid layer name."), 1u);
  // A missing record that must exist is refused with its name.
  g_printed.clear();
  g_answers = {"wall"};
  // "wall" is a valid name but has no record, so it is refused. The queue is then empty, which
  // makes the result a cancel.
  EXPECT_EQ(get_existing_table_name(&r, "layer", nullptr, nullptr, 1, &index), kInputCancelled);
  EXPECT_EQ(count_of(g_printed, "layer wall not found."), 1u);
  // Keywords and the fallback take what is no valid name.
  r = request(kInputKeywords, "*");
  g_answers = {"*"};
  EXPECT_EQ(get_table_name(&r, "layer", nullptr, nullptr, 0, &index, 0), 1);
  r = request(0);
  g_answers = {"?x"};
  index = 7;
  // The last argument turns the fallback on: "?x" is handed over in the buffer with index -1
  // instead of being refused.
  EXPECT_EQ(get_table_name(&r, "layer", nullptr, nullptr, 0, &index, 1), 0);
  EXPECT_EQ(index, -1);
  EXPECT_STREQ(g_input_buffer, "?x");
  r = request(kInputEmptyAllowed);
  g_answers = {""};
  EXPECT_EQ(get_table_name(&r, "layer", nullptr, nullptr, 1, &index, 0), kInputEmpty);
}

// ---- Vectors, sizes and flags ------------------------------------------------------------

TEST_F(TypedInputTest, DisplacementSizeAndVector) {
  InputRequest r = request(0);
  Vector3 v{};
  // The result is the second point less the first: (4 - 1, 6 - 2) = (3, 4).
  g_answers = {"1,2", "4,6"};
  EXPECT_EQ(get_displacement(&r, &v), kInputValue);
  EXPECT_EQ(v.x, 3.0);
  EXPECT_EQ(v.y, 4.0);
  g_answers = {"2,3", ""};
  EXPECT_EQ(get_displacement(&r, &v), kInputValue);  // one point is taken as the vector
  EXPECT_EQ(v.x, 2.0);
  EXPECT_EQ(v.y, 3.0);

  double x = kSentinel, y = kSentinel;
  // A single point is measured from the last point, so (4,3) gives a size of 3 by 2.
  g_last_point = {1.0, 1.0, 0.0};
  g_answers = {"4,3"};
  EXPECT_EQ(get_size_or_number(&r, &x, &y), kInputValue);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 2.0);
  g_answers = {"7"};
  EXPECT_EQ(get_size_or_number(&r, &x, &y), kInputOneNumber);
  EXPECT_EQ(x, 7.0);
  // The corner (2,5) gives 1 by 4 from (1,1), so the two calls before must have left the last
  // point where it was.
  g_answers = {"c", "2,5"};  // the keyword asks for the other corner of a box from the last point
  EXPECT_EQ(get_size_or_number(&r, &x, &y), kInputValue);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 4.0);

  int kind = 0;
  double value = kSentinel;
  g_answers = {"2.5"};
  // Kind 1 is a plain number. Kind 2, further down, is the vector between two points, whose
  // negative y of -1 - 1 = -2 keeps its sign.
  EXPECT_EQ(get_number_or_vector(&r, &kind, &value, &y), kInputValue);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(value, 2.5);
  g_answers = {"1,1", "3,-1"};
  EXPECT_EQ(get_number_or_vector(&r, &kind, &value, &y), kInputValue);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(y, -2.0);
}

TEST_F(TypedInputTest, ExtendedFlagsAreAddedOrStarted) {
  InputRequest r = request(0);
  set_extended_input_flags(&r, kInputExtKeepValueTree);
  EXPECT_EQ(r.flags, kInputExtFlagsValid);
  EXPECT_EQ(r.ext_flags, kInputExtKeepValueTree);
  set_extended_input_flags(&r, kInputExtNoDirectDistance);
  EXPECT_EQ(r.ext_flags, kInputExtKeepValueTree | kInputExtNoDirectDistance);
  InputRequest stale = request(0);
  // ext_flags means nothing until kInputExtFlagsValid is set, so these leftover bits are dropped
  // and not merged. Once the flag is set, later calls add to what is there.
  stale.ext_flags = 0x7;  // not valid yet: replaced
  set_extended_input_flags(&stale, kInputExtKeepValueTree);
  EXPECT_EQ(stale.ext_flags, kInputExtKeepValueTree);
}

TEST_F(TypedInputTest, FinishInputOrderAndAnswerAlreadyInTheBuffer) {
  // A taken macro pause comes before the cancel.
  InputRequest r = request(kInputMacroPause);
  r.result_bits = kInputResultPause;
  g_input_terminator = kTerminatorCancel;
  EXPECT_EQ(finish_input(&r, nullptr), kInputPause);
  // An answer in the buffer is used without reading a line.
  g_input_terminator = kTerminatorEnter;
  copy_text_bounded(g_input_buffer, "12", kInputBufferSize - 1);
  // No answers are queued, so reading a line would end in a cancel. The routine clears the flag,
  // so the request does not take the same buffer again on its next use.
  r = request(kInputAnswerInBuffer);
  double value = 0.0;
  EXPECT_EQ(get_real(&r, &value), kInputValue);
  EXPECT_EQ(value, 12.0);
  EXPECT_EQ(r.flags & kInputAnswerInBuffer, 0u);
  // An application's entity name, when the request takes one.
  g_input_pending = 1;
  g_input_application_item = 2;
  r = request(kInputApplicationItems);
  EXPECT_EQ(finish_input(&r, nullptr), kInputEntityName);
}

}  // namespace
}  // namespace tracery
