/*
 * Drives the splitting of formatted text into runs and checks what the callback is handed: the
 * text, the line number and a copy of the format state. A test sets the text through walk,
 * split_text_runs calls collect for each run, and the Collector records it and may answer once
 * with a break or a replacement, or with a stop. Expected runs are written in the compact form
 * that shown produces. Runs pile up in runs_, so a test that walks again first assigns a fresh
 * Collector.
 */
#include "entities/text_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "store/module_memory.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Holds copies, because the splitter goes on changing its state and buffer after the callback
// returns.
struct HandedRun {
  bool null = false;
  std::string text;
  std::string lower;
  int line = 0;
  TextRunState state;
};

// Keeps every run; answers from a script of (run text, answer) pairs, each used once.
struct Collector {
  std::vector<HandedRun> runs;
  std::string answer_for;
  int answer = kRunGoOn;
  const char* replacement = nullptr;
  bool used = false;
  // The value is a run index counted from 0: with 1, the second run is still recorded and then
  // answered with kRunStop. -1 turns stopping off.
  int stop_after = -1;  // stop at this run
};

// A null run marks a paragraph end and carries no text. Each run is recorded before an answer is
// chosen, so the run that stops the pass or asks for a break is part of the expected list too.
int collect(const char* run, int length, TextRunState* state, int line, void* user) {
  auto* c = static_cast<Collector*>(user);
  HandedRun r;
  r.null = run == nullptr;
  if (run) r.text.assign(run, static_cast<size_t>(length));
  // The lower part of a stacked run follows the terminator of the upper one: for "1/2" the length
  // is 1 and the lower text starts at run + 2.
  if (run && (state->flags & kRunStacked)) r.lower = run + length + 1;
  r.line = line;
  r.state = *state;
  c->runs.push_back(r);
  if (c->stop_after >= 0 && static_cast<int>(c->runs.size()) > c->stop_after) return kRunStop;
  // After a break the same run is handed again. The used flag makes that second visit go on
  // instead of asking for another break.
  if (!c->used && run && r.text == c->answer_for) {
    c->used = true;
    state->replacement = c->replacement;
    return c->answer;
  }
  return kRunGoOn;
}

// The runs as "line:text" joined by '|', a null run as <P>.
std::string shown(const Collector& c) {
  std::string out;
  for (const HandedRun& r : c.runs) {
    if (!out.empty()) out += '|';
    out += std::to_string(r.line) + ':' + (r.null ? std::string("<P>") : r.text);
  }
  return out;
}

// The style record owns these strings in module memory, so the old one is released and the new one
// allocated there, with one byte more for the terminator.
void set_owned(char*& slot, const char* text) {
  module_free(slot);
  slot = static_cast<char*>(module_alloc(std::strlen(text) + 1));
  std::strcpy(slot, text);
}

class TextRunsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    database_impl_of(db_)->currentTextStyleId(&style_);
    ASSERT_FALSE(style_.isNull());
    DbObjectFacade* record = nullptr;
    // The 1 opens the record for writing; it is closed again before the buffer is given the style.
    ASSERT_EQ(open_object(&record, style_, 1, 0), StatusOk);
    auto* impl = static_cast<TextStyleRecordImpl*>(table_record_impl_of(record));
    set_owned(impl->fontFileName, "main");
    set_owned(impl->bigFontFileName, "big");
    impl->widthFactor = 0.8;
    record->close();
    buffer_.setStyle(style_);
    buffer_.setHeight(2.5);
    buffer_.setColour(3);
  }
  // Sets the text anew on each call. To walk over what an earlier pass left in the buffer, a test
  // must call split_text_runs itself.
  int walk(const char* text, int word_mode = 0) {
    EXPECT_TRUE(buffer_.setText(text));
    return buffer_.split_text_runs(collect, word_mode, &runs_);
  }
  ObjectId style_;
  FormattedTextBuffer buffer_;
  Collector runs_;
};

// The runs field is in the form of shown(). The result is 1 when the pass reached the end of the
// text and 0 when it ended early; errors is the count the buffer holds after that walk.
struct RunCase {
  const char* text;
  int word_mode;
  const char* runs;
  int result;
  int errors;
};

// A code ends the run before it even when that run is empty, which explains the many "0:" entries.
// In "100%%d" the runs are "100", the symbol as \U+00B0, and the empty rest. Eight opening and
// seven closing braces around "a" give 15 codes, so 16 runs, and one error for the group left
// open. An unknown code costs an error and its characters come out as text, while an unclosed \S
// ends the pass with 0.
TEST_F(TextRunsTest, RunsCodesAndFormatErrorsOfTheEdgeCases) {
  const RunCase cases[] = {
      {"", 0, "0:", 1, 0},
      {"plain text", 0, "0:plain text", 1, 0},
      {"50%", 0, "0:50|0:%", 1, 0},
      {"100%%d", 0, "0:100|0:\\U+00B0|0:", 1, 0},
      {"%%P%%c", 0, "0:|0:\\U+00B1|0:|0:\\U+2205|0:", 1, 0},
      {"%%zq", 0, "0:|0:%|0:zq", 1, 1},
      {"\\Pabc", 0, "0:|1:<P>|1:abc", 1, 0},
      {"{\\H2x;A}B", 0, "0:|0:|0:A|0:B", 1, 0},
      {"{{{{{{{{a}}}}}}}", 0, "0:|0:|0:|0:|0:|0:|0:|0:|0:a|0:|0:|0:|0:|0:|0:|0:", 1, 1},
      {"}}", 0, "0:|0:|0:", 1, 2},
      {"{a", 0, "0:|0:a", 1, 1},
      {"\\Sab", 0, "0:|0:\\Sab", 0, 1},
      {"\\Zq", 0, "0:|0:\\|0:Zq", 1, 1},
      {"\\h1;", 0, "0:|0:\\|0:h1;", 1, 1},
      {"a b  c", 1, "0:a |0:b  |0:c", 1, 0},
      {"a b  c", 0, "0:a b  c", 1, 0},
      {"a\\U+0041b c", 1, "0:a\\U+0041b |0:c", 1, 0},
      {"x\\U+00", 0, "0:x\\U+00", 1, 0},
      {"a\\~b", 1, "0:a\\~b", 1, 0},
      {"a\\~b", 0, "0:a|0: |0:b", 1, 0},
      {"\\\\\\{x\\}", 0, "0:|0:\\|0:|0:{|0:x|0:}|0:", 1, 0},
      {"a\nb", 0, "0:a|1:b", 1, 0},
      {"\\Lu\\lv", 0, "0:|0:u|0:v", 1, 0},
  };
  for (const RunCase& c : cases) {
    runs_ = Collector{};
    EXPECT_EQ(walk(c.text, c.word_mode), c.result) << c.text;
    EXPECT_EQ(shown(runs_), c.runs) << c.text;
    EXPECT_EQ(buffer_.formatErrors(), c.errors) << c.text;
  }
}

// A null text differs from an empty one: it yields no run at all, where "" yields one empty run.
// Both answer 1; a null style id answers 0 before the callback is reached.
TEST_F(TextRunsTest, ANullTextHandsNothingAndAnUnreadableStyleStopsBeforeAnyRun) {
  ASSERT_TRUE(buffer_.setText(nullptr));
  EXPECT_EQ(buffer_.split_text_runs(collect, 0, &runs_), 1);
  EXPECT_TRUE(runs_.runs.empty());

  buffer_.setStyle(ObjectId());
  EXPECT_EQ(walk("abc"), 0);
  EXPECT_TRUE(runs_.runs.empty());
  buffer_.setStyle(style_);
  EXPECT_EQ(walk("abc"), 1);
  EXPECT_EQ(shown(runs_), "0:abc");
}

TEST_F(TextRunsTest, TheBaseStateComesFromTheStyleAndTheEntity) {
  walk("a");
  ASSERT_EQ(runs_.runs.size(), 1u);
  const TextRunState& s = runs_.runs[0].state;
  EXPECT_STREQ(s.font_name, "main");
  EXPECT_STREQ(s.big_font_name, "big");
  EXPECT_DOUBLE_EQ(s.height, 2.5);
  EXPECT_DOUBLE_EQ(s.width_factor, 0.8);
  EXPECT_DOUBLE_EQ(s.tracking, 1.0);
  EXPECT_EQ(s.colour, 3);
  EXPECT_EQ(s.flags, 0u);
}

// The x makes the value relative: 2.5 times 2 gives 5.0 for "A". The closing brace brings 2.5 back
// for "B".
TEST_F(TextRunsTest, AGroupKeepsItsFormatInsideTheBraces) {
  walk("{\\H2x;A}B");
  ASSERT_EQ(runs_.runs.size(), 4u);
  EXPECT_DOUBLE_EQ(runs_.runs[2].state.height, 5.0);
  EXPECT_DOUBLE_EQ(runs_.runs[3].state.height, 2.5);
}

// Each field is what the last run must carry. A refused value shows as the base state of the
// fixture: height 2.5, width 0.8, tracking 1, oblique 0, colour 3.
struct ValueCase {
  const char* text;
  double height, width, tracking, oblique;
  int colour, alignment;
  const char* last_run;
};

TEST_F(TextRunsTest, ValueCodesAreStoredOnlyWithinTheirBounds) {
  // In "\H0.5xx" the first x belongs to the value, giving 2.5 times 0.5 = 1.25, and the second is
  // text. "\Q90" is given in degrees and stored in radians. A value out of bounds, such as "\T9",
  // is taken from the text but leaves the state as it was.
  const ValueCase cases[] = {
      {"\\H4;x", 4.0, 0.8, 1.0, 0.0, 3, 0, "x"},
      {"\\H0;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},  // at the lower bound: kept, ';' still taken
      {"\\H-1;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},
      {"\\H0.5xx", 1.25, 0.8, 1.0, 0.0, 3, 0, "x"},  // relative, no ';': the scan goes on behind it
      {"\\W2;x", 2.5, 2.0, 1.0, 0.0, 3, 0, "x"},
      {"\\W0.001;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},
      {"\\W500;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},
      {"\\T2;x", 2.5, 0.8, 2.0, 0.0, 3, 0, "x"},
      {"\\T9;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},
      {"\\C5;x", 2.5, 0.8, 1.0, 0.0, 5, 0, "x"},
      {"\\A2;x", 2.5, 0.8, 1.0, 0.0, 3, 2, "x"},
      {"\\A7;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},
      {"\\A-1;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "-1;x"},  // a sign is not skipped
      {"\\Q90;x", 2.5, 0.8, 1.0, 1.5707963267948966, 3, 0, "x"},
      {"\\Qzz;x", 2.5, 0.8, 1.0, 0.0, 3, 0, "x"},
  };
  for (const ValueCase& c : cases) {
    runs_ = Collector{};
    EXPECT_EQ(walk(c.text), 1) << c.text;
    ASSERT_FALSE(runs_.runs.empty()) << c.text;
    const HandedRun& last = runs_.runs.back();
    EXPECT_EQ(last.text, c.last_run) << c.text;
    EXPECT_NEAR(last.state.height, c.height, 1e-12) << c.text;
    EXPECT_NEAR(last.state.width_factor, c.width, 1e-12) << c.text;
    EXPECT_NEAR(last.state.tracking, c.tracking, 1e-12) << c.text;
    EXPECT_NEAR(last.state.oblique, c.oblique, 1e-9) << c.text;
    EXPECT_EQ(last.state.colour, c.colour) << c.text;
    EXPECT_EQ(last.state.stack_alignment, c.alignment) << c.text;
  }
}

TEST_F(TextRunsTest, FontCodesReplaceOneOrBothNames) {
  // One name replaces the main font and leaves "big" in place, a comma separates the two names,
  // and an empty name empties the main font.
  walk("\\Fone;a\\Ftwo,three;b\\F;c");
  ASSERT_EQ(runs_.runs.size(), 4u);
  EXPECT_STREQ(runs_.runs[1].state.font_name, "one");
  EXPECT_STREQ(runs_.runs[1].state.big_font_name, "big");
  EXPECT_EQ(runs_.runs[2].text, "b");
  EXPECT_STREQ(runs_.runs[2].state.font_name, "two");
  EXPECT_STREQ(runs_.runs[2].state.big_font_name, "three");
  EXPECT_STREQ(runs_.runs[3].state.font_name, "");

  // A name longer than the field stops at 255 characters; the rest is text.
  runs_ = Collector{};
  const std::string text = "\\F" + std::string(300, 'n') + ";z";
  walk(text.c_str());
  ASSERT_EQ(runs_.runs.size(), 2u);
  EXPECT_EQ(std::strlen(runs_.runs[1].state.font_name), 255u);
  // Of the 300 letters 255 fill the name and 45 remain. The semicolon is then plain text as well,
  // because the scan stopped before reaching it.
  EXPECT_EQ(runs_.runs[1].text, std::string(45, 'n') + ";z");
}

// The three runs are the empty one before the code, the stacked one and the empty rest. A slash
// sets the bar flag and a caret does not; an escaped slash stays in the upper part, so "a\/b/c"
// splits into "a/b" and "c".
TEST_F(TextRunsTest, StackedRunsCarryBothPartsAndTheBarFlag) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
    uint32_t flags;
  } cases[] = {
      {"\\S1/2;", "1", "2", kRunStacked | kRunStackBar},
      {"\\S1^2;", "1", "2", kRunStacked},
      {"\\Sab;", "ab", "", kRunStacked},
      {"\\Sa\\/b/c;", "a/b", "c", kRunStacked | kRunStackBar},
  };
  for (const Case& c : cases) {
    runs_ = Collector{};
    EXPECT_EQ(walk(c.text), 1) << c.text;
    ASSERT_EQ(runs_.runs.size(), 3u) << c.text;
    EXPECT_EQ(runs_.runs[1].text, c.upper) << c.text;
    EXPECT_EQ(runs_.runs[1].lower, c.lower) << c.text;
    EXPECT_EQ(runs_.runs[1].state.flags, c.flags) << c.text;
    EXPECT_EQ(runs_.runs[2].state.flags, 0u) << c.text;  // the stacked flag is for that run only
  }
  // A stacked text far beyond the first work area is handed whole.
  runs_ = Collector{};
  const std::string up(3000, 'u'), down(2000, 'd');
  walk(("\\S" + up + "/" + down + ";").c_str());
  ASSERT_EQ(runs_.runs.size(), 3u);
  EXPECT_EQ(runs_.runs[1].text, up);
  EXPECT_EQ(runs_.runs[1].lower, down);
}

TEST_F(TextRunsTest, ABreakAnswerPutsALineFeedBeforeTheRunAndHandsItAgain) {
  runs_.answer_for = "b  ";
  runs_.answer = kRunBreakBefore;
  EXPECT_EQ(walk("a b  c", 1), 1);
  EXPECT_EQ(shown(runs_), "0:a |0:b  |1:b  |1:c");
  EXPECT_STREQ(buffer_.text(), "a \nb  c");
  EXPECT_EQ(buffer_.lastLine(), 1);

  // The inserted line feed is a line end for the next walk.
  runs_ = Collector{};
  EXPECT_EQ(buffer_.split_text_runs(collect, 0, &runs_), 1);
  EXPECT_EQ(shown(runs_), "0:a |1:b  c");

  // A break before a symbol goes before its two percent signs.
  runs_ = Collector{};
  runs_.answer_for = "\\U+00B0";
  runs_.answer = kRunBreakBefore;
  EXPECT_EQ(walk("5%%d"), 1);
  EXPECT_STREQ(buffer_.text(), "5\n%%d");
  EXPECT_EQ(shown(runs_), "0:5|0:\\U+00B0|1:\\U+00B0|1:");

  // A non-breaking blank may not be broken: the answer counts as going on.
  runs_ = Collector{};
  runs_.answer_for = " ";
  runs_.answer = kRunBreakBefore;
  EXPECT_EQ(walk("a\\~x"), 1);
  EXPECT_STREQ(buffer_.text(), "a\\~x");
}

// The replaced run is not handed again: the record shows "old" and then the paragraph end. The
// replacement pointer is borrowed, so long_text has to outlive the walk.
TEST_F(TextRunsTest, AReplacementRewritesTheRunAndGrowsTheBufferAsNeeded) {
  runs_.answer_for = "old";
  runs_.answer = kRunReplace;
  runs_.replacement = "new text";
  EXPECT_EQ(walk("old\\Ptail"), 1);
  EXPECT_STREQ(buffer_.text(), "new text\\Ptail");
  EXPECT_EQ(shown(runs_), "0:old|1:<P>|1:tail");

  const std::string long_text(5000, 'r');
  runs_ = Collector{};
  runs_.answer_for = "a";
  runs_.answer = kRunReplace;
  runs_.replacement = long_text.c_str();
  EXPECT_EQ(walk("a{b}"), 1);
  EXPECT_EQ(std::string(buffer_.text()), long_text + "{b}");
  EXPECT_EQ(shown(runs_), "0:a|0:b|0:");
}

TEST_F(TextRunsTest, AStopAnswerEndsThePass) {
  runs_.stop_after = 1;
  EXPECT_EQ(walk("a{b}c"), 0);
  EXPECT_EQ(shown(runs_), "0:a|0:b");
  runs_ = Collector{};
  // Even on the final run, with nothing left to split, a stop makes the pass answer 0.
  runs_.stop_after = 2;  // the last run
  EXPECT_EQ(walk("a{b}c"), 0);
  EXPECT_EQ(shown(runs_), "0:a|0:b|0:c");
}

TEST_F(TextRunsTest, ManyLinesGrowTheLineRecordsInStepsOfSixteen) {
  EXPECT_EQ(buffer_.lineCapacity(), 16);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "w\\P";
  EXPECT_EQ(walk(text.c_str()), 1);
  EXPECT_EQ(buffer_.lastLine(), 40);
  EXPECT_EQ(buffer_.lineCapacity(), 48);
  EXPECT_EQ(runs_.runs.back().line, 40);
  // Many breaks in one pass find room beyond the first spare bytes.
  std::string words;
  for (int i = 0; i < 1500; ++i) words += "w ";
  runs_ = Collector{};
  ASSERT_TRUE(buffer_.setText(words.c_str()));
  // Each of the 1500 words gets one line feed in front, so the last line is 1500 and the text
  // grows from 3000 to 4500 bytes. The empty run at the end has length 0 and is let through.
  EXPECT_EQ(buffer_.split_text_runs([](const char*, int length, TextRunState*, int, void*) { return length > 0 ? kRunBreakBefore : kRunGoOn; }, 1, nullptr), 1);
  EXPECT_EQ(buffer_.lastLine(), 1500);
  EXPECT_EQ(std::strlen(buffer_.text()), words.size() + 1500);
}

int g_lead_calls = 0;
int test_lead_byte(int code) {
  ++g_lead_calls;
  return code >= 0x81 && code <= 0x9f;
}

TEST_F(TextRunsTest, TwoByteCharactersStayWholeAndStartRunsInWordMode) {
  // The lead byte test is global state, so the earlier one is kept and put back at the end.
  LeadByteTest old = set_lead_byte_test(test_lead_byte);
  // The second byte is a brace: it belongs to the character, never a group.
  const char text[] = "a\x81{b\x82";
  walk(text, 1);
  EXPECT_EQ(shown(runs_), "0:a|0:\x81{b\x82");
  EXPECT_EQ(buffer_.formatErrors(), 0);
  runs_ = Collector{};
  walk(text, 0);
  EXPECT_EQ(shown(runs_), "0:a\x81{b\x82");
  set_lead_byte_test(old);
  EXPECT_GT(g_lead_calls, 0);
}

// The text is rewritten in place. Tabs turn into blanks while carriage returns and line feeds are
// dropped, so "\n\r\t" leaves a single blank; the code "\P" is not touched.
TEST(ParagraphTextNormalizing, TabsBecomeBlanksAndLineEndsGo) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"a\tb", "a b"}, {"a\r\nb\n", "ab"}, {"\n\r\t", " "}, {"keep \\P", "keep \\P"},
  };
  for (const Case& c : cases) {
    std::string buffer = c.in;
    normalize_paragraph_text(buffer.data());
    EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
  }
  // A null pointer has to be accepted; returning from the call is the whole check.
  normalize_paragraph_text(nullptr);
}

}  // namespace
}  // namespace tracery
