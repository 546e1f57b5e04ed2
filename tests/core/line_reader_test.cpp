/*
 * Feeds the line reader typed bytes, key and pointer events, script files and menu macros, and
 * checks the answers, terminators, beeps and printed text that come back. Most tests prepare the
 * input first and then call answer() once for each answer they expect, so the order of the calls
 * is part of the expectation. Bytes reach the reader through a source function that walks a global
 * string, and its output is gathered in another global string; the fixture sets both afresh before
 * each test. Tests of toggle keys and view switching use a derived fixture that adds three views.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include "bridge/system_variables.h"
#include "core/command_loop.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/menu_file.h"
#include "core/script_input.h"
#include "core/text_expressions.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/raster_display_driver.h"
#include "display/entity_display_state.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/shell.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The key source and the output sink are plain functions without a context argument, so the keys,
// the read position and the collected output live at namespace scope.
std::string g_keys;
size_t g_key_at = 0;
// The cast keeps bytes above 0x7F positive where char is signed: 0xC3 is handed out as 195 and
// cannot be confused with the -1 that marks the end of the keys.
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }
std::string g_out;
// Output is appended until a test clears g_out, so a check that something was not printed covers
// everything since the last clear.
void keep_output(const char* text) { g_out += text; }

// Keys typed at the keyboard (bytes, control characters included) feed the reader.
class LineReaderTest : public TraceryTest {
 protected:
  // The empty type() at the end installs the key source with nothing in it: a test that uses just
  // a script or a macro then gets -1 from next_key once that input is used up.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_out.clear();
    set_output_sink(keep_output);
    type("");
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Replaces the whole key string and rewinds it, so keys left unread from an earlier call are
  // dropped. It also installs next_key again, in place of any other source.
  static void type(const std::string& keys) {
    g_keys = keys;
    g_key_at = 0;
    set_key_source(next_key);
  }
  // Reads one answer: the text, or "<end>" at the end of input, "<cancel>" when cancelled.
  static std::string answer(uint32_t flags = 0, uint32_t* result = nullptr) {
    // A negative count means the end of input and is tested before the terminator. Terminator 3
    // stands for a cancel however it was typed: Ctrl+C, Escape and character 28 all come out as
    // "<cancel>".
    int n = read_input_line(flags, result);
    if (n < 0) return "<end>";
    if (g_input_terminator == 3) return "<cancel>";
    return std::string(g_input_line, static_cast<size_t>(n));
  }
  static bool printed(const std::string& piece) { return g_out.find(piece) != std::string::npos; }
  std::string script(const std::string& name, const std::string& text) {
    std::string path = writeTempFile(name, text);
    Stream* stream = stream_open(path.c_str(), "rb");
    // EXPECT is used because the fatal ASSERT macros need a function that returns void, and this
    // one returns the path so that a test can change the file later.
    EXPECT_NE(stream, nullptr);
    start_script(stream, path.c_str());
    return path;
  }
};

// Each case measures in characters what one Backspace or Delete takes. In the fourth, the first
// Backspace removes the two bytes C3 A9 and the second removes the four bytes before them, which
// leaves an empty answer.
TEST_F(LineReaderTest, BackspaceRemovesWholeCharacters) {
  struct Case {
    const char* keys;
    const char* expected;
  } cases[] = {
      {"ab\b\n", "a"},
      {"a\xC3\xA9\b\n", "a"},                      // two bytes, one character
      {"x\xE2\x82\xAC\x7F" "y\n", "xy"},           // three bytes, removed by Delete
      {"\xF0\x9F\x98\x80\xC3\xA9\b\b\n", ""},      // four bytes and two bytes
      {"\b\bok\n", "ok"},                          // nothing to remove
  };
  for (const Case& c : cases) {
    type(c.keys);
    EXPECT_EQ(answer(), c.expected) << c.keys;
  }
}

// All answers of a case come from one key string, so the first must stop exactly at its blank and
// leave the rest. With kLineBlankEndsEmpty a blank ends just an empty line: " a b" gives an empty
// answer and then "a b" whole.
TEST_F(LineReaderTest, ABlankEndsAWordOnlyOutsideQuotesAndParentheses) {
  struct Case {
    uint32_t flags;
    const char* keys;
    std::vector<std::string> answers;
    int first_terminator;
  } cases[] = {
      {kLineBlankEnds, "LINE 0,0\n", {"LINE", "0,0"}, 32},
      {kLineBlankEnds, "(setq a \"b c\") x\n", {"(setq a \"b c\")", "x"}, 32},
      {kLineBlankEnds, "\"a \\\" b\" c\n", {"\"a \\\" b\"", "c"}, 32},
      {kLineBlankEnds, "a\tb\n", {"a", "b"}, 32},  // a tab is a blank
      {0, "LINE 0,0\n", {"LINE 0,0"}, 10},
      {kLineBlankEndsEmpty, " a b\n", {"", "a b"}, 32},
  };
  for (const Case& c : cases) {
    type(c.keys);
    for (size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(answer(c.flags), c.answers[i]) << c.keys << " #" << i;
      if (i == 0) {
        // Checked right after the first answer, since the next read overwrites the global. A tab
        // is reported as 32 like a blank, and a line feed as 10.
        EXPECT_EQ(g_input_terminator, c.first_terminator) << c.keys;
      }
    }
  }
}

// With a limit of 256, 300 keys leave 44 too many: three of them beep and 41 are dropped in
// silence. The line feed is still taken and ends the answer.
TEST_F(LineReaderTest, TypingBeyondTheLimitBeepsThreeTimesThenIgnores) {
  type(std::string(300, 'x') + "\n" + "short\n");
  g_beep_count = 0;
  EXPECT_EQ(answer(), std::string(kTypedLineLimit, 'x'));
  EXPECT_EQ(g_beep_count, 3);
  EXPECT_EQ(answer(), "short") << "the beeps are counted per answer";
  EXPECT_EQ(g_beep_count, 3);
  // The limit counts characters: 300 two-byte characters keep 256 of them whole.
  std::string e_acute = "\xC3\xA9";
  std::string keys;
  for (int i = 0; i < 300; ++i) keys += e_acute;
  type(keys + "\n");
  std::string got = answer();
  // 256 characters of two bytes make 512 bytes. The check of the last two bytes shows that the cut
  // did not split a character.
  EXPECT_EQ(got.size(), 2u * kTypedLineLimit);
  EXPECT_EQ(got.substr(got.size() - 2), e_acute);
}

TEST_F(LineReaderTest, AScriptLineLongerThanTheBufferIsCutWithAMessage) {
  // 1023 two-byte characters fill 2046 bytes; the next one does not fit whole in 2047.
  std::string line;
  for (int i = 0; i < 1024; ++i) line += "\xC3\xA9";
  // The 500 single bytes after the two-byte characters would fit the one byte still free, yet the
  // answer stays at 2046 bytes: once a character has been refused, the rest of that line is
  // dropped. The next line is read as usual.
  script("long.scr", line + std::string(500, 'z') + "\nNEXT\n");
  g_beep_count = 0;
  std::string got = answer();
  EXPECT_EQ(got.size(), 2046u);
  EXPECT_EQ(got.substr(got.size() - 2), "\xC3\xA9");
  EXPECT_TRUE(printed("The line is longer than 2047 bytes")) << g_out;
  EXPECT_EQ(g_beep_count, 1);
  EXPECT_EQ(answer(), "NEXT");
  // A script line of 300 characters is kept whole: the keyboard limit does not apply.
  script("wide.scr", std::string(300, 'w') + "\n");
  EXPECT_EQ(answer(), std::string(300, 'w'));
}

TEST_F(LineReaderTest, ScriptCommentsAreLinesThatBeginWithASemicolon) {
  // The semicolon counts in the first column alone, so "A;B" and " ;C" are answers, the latter
  // with its blank. The closing comment has no line feed, and the reader must still find the end
  // of the script and stop running it.
  script("c.scr", ";first comment\nA;B\n ;C\n;last comment without end");
  EXPECT_EQ(answer(), "A;B");
  EXPECT_EQ(answer(), " ;C");
  EXPECT_EQ(answer(), "<end>");
  EXPECT_FALSE(script_running());
}

TEST_F(LineReaderTest, TheScriptHandsOverToTheKeyboardAtItsEnd) {
  // The carriage return before the line feed does not become part of "ONE". The typed keys wait
  // until the script has given its last line.
  script("s.scr", "ONE\r\nTWO");
  type("typed\n");
  EXPECT_EQ(answer(), "ONE");
  EXPECT_EQ(answer(), "TWO") << "the last line needs no line feed";
  EXPECT_EQ(answer(), "typed");
  EXPECT_EQ(answer(), "<end>");
  EXPECT_TRUE(input_ended());
}

TEST_F(LineReaderTest, ASuspendedScriptResumesOnlyWhenItsFileIsUnchanged) {
  std::string path = script("r.scr", "ONE\nTWO\nTHREE\n");
  EXPECT_EQ(answer(), "ONE");
  control_script(kScriptSuspend);
  EXPECT_FALSE(script_running());
  ASSERT_EQ(control_script(kScriptResume), 0);
  EXPECT_EQ(answer(), "TWO");
  control_script(kScriptSuspend);
  {
    // The inner block closes the stream, so the new text is written out before utimes sets the
    // file time; a write after that would replace the time again.
    std::ofstream(path) << "CHANGED\nTWO\nTHREE\n";
  }
  // A time set by hand makes the file differ even if both writes fall within one tick of the file
  // clock.
  struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), later), 0);
  EXPECT_EQ(control_script(kScriptResume), -1);
  EXPECT_FALSE(script_running());
  EXPECT_EQ(answer(), "<end>");
  // Restart reads the (new) file from its beginning.
  ASSERT_EQ(control_script(kScriptRestart), 0);
  EXPECT_EQ(answer(), "CHANGED");
  // Restart works after a refused resume because the script is still remembered. Once it is
  // forgotten there is nothing to restart, and the same request returns -1.
  control_script(kScriptForget);
  EXPECT_EQ(control_script(kScriptRestart), -1);
  // An unknown request also returns -1. The whole test accounts for a single assertion report.
  EXPECT_EQ(control_script(9), -1);
  expectReports(ReportKind::Assertion, 1);
}

// The backslash hands one answer to the keyboard. "ZOOM" ends at its blank, "typed" comes from the
// keys, and the macro is back in place as soon as that answer is complete, not just when the next
// one is asked for.
TEST_F(LineReaderTest, AMenuMacroPausesForOneAnswerAndThenGoesOn) {
  set_pending_menu_text("ZOOM \\NEXT\n");
  type("typed\n");
  EXPECT_EQ(answer(kLineBlankEnds), "ZOOM");
  EXPECT_EQ(answer(kLineBlankEnds), "typed");
  EXPECT_EQ(suspended_macro_count(), 0) << "resumed after the answer";
  EXPECT_EQ(answer(kLineBlankEnds), "NEXT");
  EXPECT_EQ(macro_text_waiting(), 0);
  // Where the request takes the pause as an answer, it returns a line feed with the bit set.
  set_pending_menu_text("A \\B\n");
  EXPECT_EQ(answer(kLineBlankEnds), "A");
  uint32_t result = 0;
  // With kLinePauseAnswers the pause itself is the answer, so no key is read for it and "B"
  // follows directly from the macro.
  EXPECT_EQ(answer(kLineBlankEnds | kLinePauseAnswers, &result), "\n");
  EXPECT_TRUE(result & kResultPauseTaken);
  EXPECT_EQ(answer(kLineBlankEnds), "B");
}

TEST_F(LineReaderTest, MacroReferencesLoadItemsAndSwitchSections) {
  const char menu[] =
      "# the test menu\n"
      "[SCREEN]\nFIRST = one\n"
      "[OTHER]\nALT = two\n"
      "[REFERENCES]\nR = from-reference;\n"
      "[ITEMS]\nPART = inserted\n";
  // The size leaves out the terminating zero that sizeof counts for the array.
  ASSERT_EQ(load_menu_text(menu, sizeof menu - 1, nullptr), kMenuLoaded);
  set_pending_menu_text("$I=PART rest\n");
  EXPECT_EQ(answer(), "inserted rest");
  // No line feed is needed after "$R": the semicolon at the end of the loaded item acts as Enter
  // and completes the answer.
  set_pending_menu_text("$R");
  EXPECT_EQ(answer(), "from-reference");
  set_pending_menu_text("$S=OTHER go\n");
  EXPECT_EQ(answer(), " go") << "the reference ends at the blank, which is kept";
  EXPECT_EQ(menu_item_count("OTHER"), 1);
  // SCREEN and OTHER hold one item each, so the count alone could not show the switch. The text
  // "two" below can, since SCREEN would give "one". That text belongs to the caller, who frees it
  // with mem_free.
  EXPECT_EQ(g_screen_menu_items, 1);
  char* text = load_menu_item_text(1, kClassScreenMenu);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "two");
  mem_free(text);
}

// The evaluator as the program installs it into the line reader.
int expression_hook(const char* text, char* out, size_t size) {
  std::string result;
  expand_text_expression(text, &result);
  // Passing the result as an argument of "%s" keeps percent signs in it from being read as
  // formats. A result that does not fit is cut to size - 1 bytes and still ends with a zero.
  std::snprintf(out, size, "%s", result.c_str());
  return 0;
}

TEST_F(LineReaderTest, MenuItemCallsExpandWhenLoaded) {
  // The hook has to be in place before the items are used, because the calls in them are evaluated
  // through it.
  set_text_expression_hook(expression_hook);
  const char menu[] =
      "[BUTTONS]\n1 = ;\n2 = $(sum,1,2)TIMES \"(a)\";\n"
      "[REFERENCES]\nR = $(upper,ab)!;\n"
      "[ITEMS]\nPART = <$(item,1,\"x,y\")>\nLATE = now $M=$(upper,late)\n";
  ASSERT_EQ(load_menu_text(menu, sizeof menu - 1, nullptr), kMenuLoaded);
  // Text outside the calls keeps its quotes and parentheses.
  post_button_event(kDeviceMouse, 2, 5, 5, 0);
  // Item 2 expands to 3TIMES "(a)" and a line feed for the semicolon. The blank ends the first
  // answer, and the second keeps its quotes and parentheses.
  EXPECT_EQ(answer(kLineBlankEnds), "3TIMES");
  EXPECT_EQ(answer(), "\"(a)\"");
  set_pending_menu_text("$I=PART\n");
  // The index of item counts from 0, so index 1 of "x,y" is "y".
  EXPECT_EQ(answer(), "<y>");
  set_pending_menu_text("$R");
  EXPECT_EQ(answer(), "AB!");
  // An unclosed call ends with the evaluator's error form.
  EXPECT_EQ(expand_menu_text_calls("A$(sum,1"), std::string("A") + kExpressionErrorForm);
  // A "$M=" reference is left for the line reader, which expands it when it reaches it.
  set_pending_menu_text("$I=LATE\n");
  EXPECT_EQ(answer(), "now LATE");
  EXPECT_FALSE(printed(lookup_message(179, 26))) << "no trace unless it is asked for";
  // A menu text without calls is run as it stands.
  EXPECT_EQ(expand_menu_text_calls("LINE \"$x\"\n"), "LINE \"$x\"\n");
}

TEST_F(LineReaderTest, MacroTraceShowsTheTextBeforeAndAfterWithControlCharactersAsCarets) {
  set_text_expression_hook(expression_hook);
  const char menu[] = "[BUTTONS]\n1 = ;\n2 = ^C^CZOOM $(sum,2,3);\n";
  ASSERT_EQ(load_menu_text(menu, sizeof menu - 1, nullptr), kMenuLoaded);
  g_macro_trace_setting = 1;
  post_button_event(kDeviceMouse, 2, 5, 5, 0);
  // Each ^C of the item is a cancel of its own, so the button gives three answers: two cancels and
  // then the expanded text, which is read whole because no flag lets a blank end it.
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "ZOOM 5");
  const std::string before = std::string(lookup_message(179, 26)) + " ^C^CZOOM $(sum,2,3)^J\n";
  const std::string after = std::string(lookup_message(179, 27)) + " ^C^CZOOM 5^J\n";
  EXPECT_TRUE(printed(before)) << g_out;
  EXPECT_TRUE(printed(after)) << g_out;
  g_out.clear();
  // Here the call is expanded by the reader as it reaches "$M=". The traced text starts after the
  // equals sign and includes the line feed, shown as ^J.
  set_pending_menu_text("$M=$(sum,1,1)\n");
  EXPECT_EQ(answer(), "2");
  EXPECT_TRUE(printed(std::string(lookup_message(179, 26)) + " $(sum,1,1)^J\n")) << g_out;
  EXPECT_TRUE(printed(std::string(lookup_message(179, 27)) + " 2^J\n")) << g_out;
  // Each call and its result are traced too.
  EXPECT_TRUE(printed("$(SUM) = 2")) << g_out;
  // A control character is shown as the caret and the character 64 places higher: 1 becomes A (65)
  // and 0x1F becomes _ (95). 0x7F is the exception and becomes a question mark.
  EXPECT_EQ(caret_notation("a\x01z\x1f\x7f"), "a^Az^_^?");
}

TEST_F(LineReaderTest, AMenuItemThatRefersToItselfIsAbandoned) {
  // R yields nothing but itself, so abandoning it leaves an empty line for the keyboard. LOOP adds
  // one x before each reference, so 64 expansions leave 64 of them and the typed keys continue
  // that same line.
  const char menu[] = "[REFERENCES]\nR = $R\n[ITEMS]\nLOOP = x$I=LOOP\n";
  ASSERT_EQ(load_menu_text(menu, sizeof menu - 1, nullptr), kMenuLoaded);
  type("typed\n");
  set_pending_menu_text("$R");
  g_beep_count = 0;
  EXPECT_EQ(answer(), "typed");
  EXPECT_EQ(g_beep_count, 1);
  set_pending_menu_text("$I=LOOP");
  type("more\n");
  EXPECT_EQ(answer(), std::string(64, 'x') + "more") << "the x of each expansion up to the limit stays";
}

TEST_F(LineReaderTest, ButtonsRunTheirMenuItems) {
  // The same button number is looked up in another section when the modifier is set: button 1
  // gives ZOOM from BUTTONS_SHIFT and not the bare Enter it has in BUTTONS.
  const char menu[] = "[BUTTONS]\n1 = ;\n2 = LINE;\n[BUTTONS_SHIFT]\n1 = ^C^CZOOM;\n";
  ASSERT_EQ(load_menu_text(menu, sizeof menu - 1, nullptr), kMenuLoaded);
  post_button_event(kDeviceMouse, 2, 5, 5, 0);
  EXPECT_EQ(answer(), "LINE");
  // The shifted button cancels twice and gives its word; the macro's own cancels do not end it.
  post_button_event(kDeviceMouse, 1, 5, 5, kModifierFirst);
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "ZOOM");
}

TEST_F(LineReaderTest, DamagedMenuFilesAreRefusedAtTheirBadLine) {
  struct Case {
    std::string text;
    int status;
    int line;
  } cases[] = {
      {"[A]\nx = y\n", kMenuLoaded, 0},
      {"x = y\n", kMenuDamaged, 1},          // an item before any section
      {"[A]\n\n= y\n", kMenuDamaged, 3},     // an item without a name
      {"[A]\nno equals sign\n", kMenuDamaged, 2},
      {"[A\n", kMenuDamaged, 1},
      {"[]\n", kMenuDamaged, 1},
      {std::string("[A]\nx = a\0b\n", 12), kMenuDamaged, 2},
      {"[" + std::string(100, 'N') + "]\n", kMenuDamaged, 1},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the loader writes the line on success too, where it must be 0.
    int line = -1;
    EXPECT_EQ(load_menu_text(c.text.data(), c.text.size(), &line), c.status) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
  std::string path = writeTempFile("bad.mnu", "[A]\nbroken\n");
  EXPECT_EQ(load_menu_file(path.c_str()), kMenuDamaged);
  EXPECT_TRUE(printed("The menu file is damaged at line 2.")) << g_out;
  EXPECT_EQ(load_menu_file(tempPath("none.mnu").c_str()), kMenuNotFound);
}

TEST_F(LineReaderTest, CancelEmptiesTheAnswer) {
  // The literal is split because d, e and f are hexadecimal digits and would be taken into the
  // escape. The keys after the cancel stay unread and form the next answer.
  type("abc\x03" "def\n");
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(g_input_pending, 1);
  EXPECT_TRUE(printed("*Cancel*"));
  EXPECT_EQ(answer(), "def");
  // Ignored on an empty keyboard line where the request says so; quiet with flag 0x20.
  g_out.clear();
  // The first request passes over the Ctrl+C on its empty line and reads "xyz". The Escape then
  // cancels the second request without the usual message.
  type("\x03xyz\n\x1b");
  EXPECT_EQ(answer(kLineKeepEmptyCancel), "xyz");
  EXPECT_EQ(answer(kLineQuietCancel), "<cancel>");
  EXPECT_FALSE(printed("*Cancel*"));
  // Character 28 cancels this answer and the next one.
  type("\x1c" "later\n");
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "<cancel>");
  EXPECT_EQ(answer(), "later");
}

// A current view with snap spacing, for the toggle keys.
class ToggleTest : public LineReaderTest {
 protected:
  // The records are filled before they are joined to the chain. They get the numbers 2, 3 and 4,
  // and views_[0] is the current one that the toggle keys act on.
  void SetUp() override {
    LineReaderTest::SetUp();
    for (ViewportRecord& v : views_) {
      v = ViewportRecord{};
      v.snap_spacing[0] = v.snap_spacing[1] = 0.5;
    }
    for (int i = 0; i < 3; ++i) {
      views_[i].view_number = static_cast<int16_t>(i + 2);
      append_view(&views_[i]);
    }
    g_tiled_mode = 1;
  }

 public:
  // Public because the test bodies read it through a ToggleTest pointer. Each test is a class
  // derived from ToggleTest, and protected access through a pointer to the base would not compile.
  ViewportRecord views_[3];
};

TEST_F(ToggleTest, ControlKeysToggleTheirSettingsAndSayWhat) {
  struct Case {
    const char* keys;
    const char* message;
    // The settings live partly in the current view and partly in globals, so each case brings a
    // function that fetches its own.
    int (*value)(ToggleTest*);
    int expected;
  } cases[] = {
      {"\x02", "Snap on", [](ToggleTest* t) -> int { return t->views_[0].snap_on; }, 1},
      {"\x02\x02", "Snap off", [](ToggleTest* t) -> int { return t->views_[0].snap_on; }, 0},
      {"\x07", "Grid on", [](ToggleTest* t) -> int { return t->views_[0].grid_on; }, 1},
      {"\x0f", "Orthogonal on", [](ToggleTest*) -> int { return g_orthogonal_mode; }, 1},
      {"\x05", "Isometric plane right", [](ToggleTest* t) -> int { return t->views_[0].isometric_plane; }, 1},
      {"\x05\x05\x05", "Isometric plane left", [](ToggleTest* t) -> int { return t->views_[0].isometric_plane; }, 0},
      {"\x01", "Groups on", [](ToggleTest*) -> int { return g_group_selection; }, 1},
      {"\x14", "The digitizer is not calibrated.", [](ToggleTest*) -> int { return g_digitizer_mode; }, 0},
  };
  for (const Case& c : cases) {
    reset_line_reader_state();
    // Starting from 0 gives the repeated keys a known result: three Ctrl+E go 0, 1, 2 and back to
    // 0, the left plane.
    views_[0].snap_on = views_[0].grid_on = views_[0].isometric_plane = 0;
    g_out.clear();
    type(std::string(c.keys) + "ok\n");
    // The bit is set beforehand so that the check below proves that the reader clears it.
    uint32_t result = kResultOverride;
    EXPECT_EQ(answer(0, &result), "ok") << c.keys;
    EXPECT_TRUE(printed(c.message)) << c.keys << ": " << g_out;
    EXPECT_EQ(c.value(this), c.expected) << c.keys;
    EXPECT_FALSE(result & kResultOverride) << c.keys;
  }
  // Each toggle records the setting it changes for undo.
  set_undo_journal_recording(1);
  type("\x0f\x07ok\n");
  EXPECT_EQ(answer(), "ok");
  int records = 0;
  // The journal is walked from its end, so the first record met is the last toggle, the grid. The
  // start of each record is the end of the one before it. A failed read must stop the test, or the
  // loop would ask for the same record again.
  for (int64_t end = undo_journal_end(); end > 0; ++records) {
    UndoJournalRecord record;
    ASSERT_EQ(undo_journal_record_before(end, &record), 0);
    // Ctrl+O's setting is a variable, Ctrl+G's a field of the current viewport.
    EXPECT_EQ(record.tag, records == 0 ? kUndoBeforeImageTag | kUndoViewportAddress : kUndoBeforeImageTag);
    end = record.start;
  }
  EXPECT_EQ(records, 2);
  set_undo_journal_recording(0);
  // While the input is inactive the toggles do nothing; Ctrl+X empties the line.
  g_input_inactive = 1;
  g_out.clear();
  type("\x02\x0f" "ab\x18" "cd\n");
  EXPECT_EQ(answer(), "cd");
  EXPECT_EQ(views_[0].snap_on, 0);
  EXPECT_FALSE(printed("Snap"));
  EXPECT_TRUE(printed("*Deleted*"));
  // Snap does not switch on without a spacing.
  g_input_inactive = 0;
  // With both spacings at zero Ctrl+B leaves snap off, and the rest of the line is read as usual.
  views_[0].snap_spacing[0] = views_[0].snap_spacing[1] = 0.0;
  type("\x02ok\n");
  EXPECT_EQ(answer(), "ok");
  EXPECT_EQ(views_[0].snap_on, 0);
}

TEST_F(ToggleTest, ControlVCyclesThroughTheViews) {
  type("\x16\x16\x16ok\n");
  std::vector<int> current;
  ViewChainHooks hooks;
  // A lambda without captures can reach the local vector through a static pointer. The keys may be
  // typed before the hook is installed because nothing reads them until answer().
  static std::vector<int>* seen;
  seen = &current;
  hooks.refresh_status_line = [] { seen->push_back(g_current_viewport->view_number); };
  set_view_chain_hooks(hooks);
  EXPECT_EQ(answer(), "ok");
  // The views were appended as 2, 3, 4 and the walk starts at 2: it goes backwards and wraps, so
  // the order is 4, 3, 2, with one refresh for each step.
  EXPECT_EQ(current, (std::vector<int>{4, 3, 2}));
  // In sheet mode the sheet view is not taken, and nothing moves while it is current.
  reset_viewport_record_state();
  append_view(&g_sheet_viewport);
  append_view(&views_[0]);
  g_tiled_mode = 0;
  current.clear();
  type("\x16ok\n");
  EXPECT_EQ(answer(), "ok");
  EXPECT_TRUE(current.empty());
}

TEST_F(LineReaderTest, APickOnAnEmptyLineIsALoneLineFeedWithThePoint) {
  ViewportRecord view{};
  view.pixel_box[2] = 99;
  view.pixel_box[3] = 99;
  append_view(&view);
  // The posted pick is taken before the typed keys, which stay for the next request. In this view
  // pixel 10, 20 comes back as the point 10.0, 20.0.
  post_pick_event(kDeviceMouse, 10, 20, 0);
  type("typed\n");
  EXPECT_EQ(answer(kRequestPointerPoints), "\n");
  EXPECT_EQ(g_picked_point.x, 10.0);
  EXPECT_EQ(g_picked_point.y, 20.0);
  // A request without points ignores the pick; a perspective view refuses it.
  post_pick_event(kDeviceMouse, 10, 20, 0);
  EXPECT_EQ(answer(), "typed");
  // The record is changed in place after it was appended, so the refusal applies to the same view
  // that gave a point before.
  view.view_mode = 1;
  g_beep_count = 0;
  post_pick_event(kDeviceMouse, 10, 20, 0);
  type("k\n");
  EXPECT_EQ(answer(kRequestPointerPoints), "k");
  EXPECT_EQ(g_beep_count, 1);
  EXPECT_TRUE(printed("perspective"));
}

// Each case posts a motion at 30, 40 and then a pick at 10, 20, so the coordinates of the answer
// tell which of the two gave it.
TEST_F(LineReaderTest, APointerMotionAnswersOnlyADragThatAsksForIt) {
  ViewportRecord view{};
  view.pixel_box[2] = 99;
  view.pixel_box[3] = 99;
  append_view(&view);
  const struct {
    const char* what;
    int16_t drag_state;
    int motion_answers;
    uint32_t flags;
    bool motion_answers_it;
  } cases[] = {
      {"a drag asking for motion", 1, 1, kRequestPointerPoints, true},
      {"a drag inside its callback", 2, 1, kRequestPointerPoints, true},
      {"no drag", 0, 1, kRequestPointerPoints, false},
      {"a drag not asking", 1, 0, kRequestPointerPoints, false},
      {"a request without points", 1, 1, 0, false},
  };
  for (const auto& c : cases) {
    g_drag_state = c.drag_state;
    g_motion_answers = c.motion_answers;
    post_motion_event(kDeviceMouse, 30, 40, 0);
    post_pick_event(kDeviceMouse, 10, 20, 0);
    type("typed\n");
    const std::string got = answer(c.flags);
    if (c.motion_answers_it) {
      EXPECT_EQ(got, "\n") << c.what;
      EXPECT_EQ(answer_was_motion(), 1) << c.what;
      EXPECT_EQ(answer_was_from_pointer(), 1) << c.what;
      EXPECT_EQ(g_picked_point.x, 30.0) << c.what;
      EXPECT_EQ(g_picked_point.y, 40.0) << c.what;
      EXPECT_FALSE(printed("\n")) << c.what << ": a motion is not echoed";
      // The pick after it is an answer of its own, and no motion.
      EXPECT_EQ(answer(c.flags), "\n") << c.what;
      EXPECT_EQ(answer_was_motion(), 0) << c.what;
      EXPECT_EQ(g_picked_point.x, 10.0) << c.what;
    } else {
      // The motion is passed over and the pick answers (while dragging a pick always does).
      EXPECT_EQ(got, "\n") << c.what;
      EXPECT_EQ(answer_was_motion(), 0) << c.what;
      EXPECT_EQ(g_picked_point.x, 10.0) << c.what;
    }
    while (queued_event_count() > 0) answer(c.flags);
    g_out.clear();
  }
  // The drag state is global, so it is put back for the tests that follow.
  g_drag_state = 0;
  g_motion_answers = 0;
}

TEST_F(LineReaderTest, TextAnswersAreFreshCopiesByKind) {
  type("two words\nwhole line\n\\ kept\n");
  char* text = nullptr;
  EXPECT_EQ(read_text_answer(&text), 3);
  EXPECT_STREQ(text, "two");
  EXPECT_EQ(read_text_answer_1(&text), 5);
  EXPECT_STREQ(text, "words") << "the rest of the first line";
  EXPECT_EQ(read_text_answer_1(&text), 10);
  EXPECT_STREQ(text, "whole line");
  EXPECT_EQ(read_text_answer_2(&text), 5) << "the answer of six bytes less one";
  EXPECT_STREQ(text, "kept");
  // At the end of input the pointer is set to null as well, so the earlier text is not mistaken
  // for an answer.
  EXPECT_EQ(read_text_answer(&text), -1);
  EXPECT_EQ(text, nullptr);
}

TEST_F(LineReaderTest, TheAnswerSourceCutsAtACharacterBoundary) {
  type("ab\xC3\xA9" "cd\n");
  char buffer[4];
  // This overload returns 0 or -1 and no count. Four bytes hold three of text and the zero; after
  // "ab" one is left, too few for C3 A9, so the copy ends there.
  ASSERT_EQ(read_input_line(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "ab") << "the two-byte character does not fit whole";
  type("\x03");
  EXPECT_EQ(read_input_line(buffer, sizeof buffer), -1);
  // A cancel and the end of input both return -1 here, and input_ended() tells them apart.
  EXPECT_FALSE(input_ended());
  EXPECT_EQ(read_input_line(buffer, sizeof buffer), -1);
  EXPECT_TRUE(input_ended());
}

TEST_F(LineReaderTest, QueuedApplicationTextComesFirstAndLeavesRoomForItsEnd) {
  std::string huge = "(" + std::string(3000, 'q');
  EXPECT_EQ(queue_application_input(huge.c_str(), 1), 0);
  // Application text must begin with a parenthesis. Without one it is refused with -1 and an
  // assertion report, and nothing of it reaches the answers below.
  EXPECT_EQ(queue_application_input("no parenthesis", 1), -1);
  expectReports(ReportKind::Assertion, 1);
  type("typed\n");
  // The queued text has 3001 bytes. What exceeds the line is dropped and does not turn into a
  // second answer.
  EXPECT_EQ(answer().size(), kInputLineSize - 1);
  EXPECT_EQ(answer(), "typed");
}

TEST_F(LineReaderTest, InputErrorsSuspendTheScriptAndAbandonTheMacro) {
  script("e.scr", "ONE\nTWO\n");
  EXPECT_EQ(answer(), "ONE");
  g_beep_count = 0;
  // A null text stands for the general message "Invalid input.".
  report_input_error(nullptr, 1);
  EXPECT_TRUE(printed("Invalid input."));
  EXPECT_EQ(g_beep_count, 1);
  EXPECT_FALSE(script_running());
  EXPECT_EQ(g_script_flags, kScriptSuspended);
  set_pending_menu_text("M1\nM2\n");
  EXPECT_EQ(answer(), "M1");
  report_input_error("Bad.", 0);
  EXPECT_EQ(macro_text_waiting(), 0);
  // M2 went with the abandoned macro, the key string is empty and a suspended script is not read,
  // so "TWO" does not appear and the input ends.
  EXPECT_EQ(answer(), "<end>");
}


// Keys as the window delivers them: each an event, in order.
void post_keys(const std::vector<int>& keys) {
  for (int key : keys) post_key_event(key, 0);
}
// Meant for ASCII text: where char is signed, bytes above 0x7F would become negative keys. The
// tables below write such bytes as integers like 0xC3.
std::vector<int> keys_of(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }

TEST_F(LineReaderTest, UpAndDownBringBackTheAnswersTypedBefore) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* expected;
  };
  const Case cases[] = {
      {"the last answer", {kKeyUp, '\n'}, "CIRCLE"},
      {"the one before", {kKeyUp, kKeyUp, '\n'}, "LINE"},
      {"not beyond the first", {kKeyUp, kKeyUp, kKeyUp, '\n'}, "LINE"},
      {"down again to the new line", {kKeyUp, kKeyDown, '\n'}, ""},
      {"down from the oldest", {kKeyUp, kKeyUp, kKeyDown, '\n'}, "CIRCLE"},
      {"what was typed is replaced", {'Z', kKeyUp, '\n'}, "CIRCLE"},
      {"a recalled answer is edited", {kKeyUp, '\b', 'X', '\n'}, "CIRCLX"},
  };
  for (const Case& c : cases) {
    // The reset drops the remembered answers of the previous case, so each one recalls from
    // exactly LINE and CIRCLE.
    reset_line_reader_state();
    post_keys(keys_of("LINE\nCIRCLE\n"));
    ASSERT_EQ(answer(), "LINE");
    ASSERT_EQ(answer(), "CIRCLE");
    post_keys(c.keys);
    EXPECT_EQ(answer(), c.expected) << c.what;
  }
}

TEST_F(LineReaderTest, FunctionKeysAreNoCharactersOfTheAnswer) {
  // The text page must stay hidden too: among the function keys tested here it is F2 that flips
  // it, as the next test shows.
  post_keys({'a', kKeyF1, kKeyF3, kKeyHome, kKeyEnd, kKeyPageUp, 'b', '\n'});
  EXPECT_EQ(answer(), "ab");
  EXPECT_EQ(g_text_screen_shown, 0);
}

TEST_F(LineReaderTest, F2FlipsToTheTextPageAndBack) {
  // F2 is pressed in the middle of a line, and the characters on either side of it still form one
  // answer.
  post_keys({'a', kKeyF2, 'b', '\n'});
  EXPECT_EQ(answer(), "ab");
  EXPECT_EQ(g_text_screen_shown, 1);
  post_keys({kKeyF2, '\n'});
  EXPECT_EQ(answer(), "");
  EXPECT_EQ(g_text_screen_shown, 0);
}

// Left and Right move the editing position within the answer: typed characters go in there,
// Backspace and Delete take the character before it, Enter takes the whole line. The command
// line shows the answer as it stands after every edit.
TEST_F(LineReaderTest, LeftAndRightEditInsideTheAnswer) {
  // The position moves by characters. In "aéb" the first Left passes b and the second passes both
  // bytes of é, so X lands right after a. The recalled PLUS with two steps left takes X between L
  // and U and becomes PLXUS.
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* expected;
  };
  const int L = kKeyLeft, R = kKeyRight;
  const Case cases[] = {
      {"typed in the middle", {'a', 'b', L, 'X', '\n'}, "aXb"},
      {"right moves back towards the end", {'a', 'b', 'c', L, L, R, 'X', '\n'}, "abXc"},
      {"left stops at the start", {'a', L, L, L, 'X', '\n'}, "Xa"},
      {"right stops at the end", {'a', 'b', R, R, 'c', '\n'}, "abc"},
      {"several characters go in in order", {'a', 'd', L, 'b', 'c', '\n'}, "abcd"},
      {"backspace takes the character before the position", {'a', 'b', 'c', L, '\b', '\n'}, "ac"},
      {"delete does the same", {'a', 'b', 'c', L, kKeyDelete, '\n'}, "ac"},
      {"and then typing goes in there", {'a', 'b', 'c', L, '\b', 'Z', '\n'}, "aZc"},
      {"backspace at the start takes nothing", {'a', 'b', L, L, '\b', '\n'}, "ab"},
      {"enter takes the whole line", {'a', 'b', 'c', L, L, '\n'}, "abc"},
      {"left steps over a two-byte character", {'a', 0xC3, 0xA9, 'b', L, L, 'X', '\n'}, "aX\xC3\xA9" "b"},
      {"a two-byte character goes in whole", {'a', 'b', L, 0xC3, 0xA9, '\n'}, "a\xC3\xA9" "b"},
      {"backspace takes a two-byte character whole", {'a', 0xC3, 0xA9, 'b', L, '\b', '\n'}, "ab"},
      {"a recalled answer is edited in the middle", {kKeyUp, L, L, 'X', '\n'}, "PLXUS"},
  };
  for (const Case& c : cases) {
    reset_line_reader_state();
    post_keys(keys_of("PLUS\n"));
    ASSERT_EQ(answer(), "PLUS");
    post_keys(c.keys);
    EXPECT_EQ(answer(), c.expected) << c.what;
  }
}

// The steps build on each other. After L\xC3\xA9NE the position is behind the é; Left moves before
// it and Delete takes the L. Two steps right then pass é and N, and X lands before E.
TEST_F(LineReaderTest, TheCommandLineShowsTheAnswerAfterEachEditInside) {
  struct Step {
    std::vector<int> keys;
    const char* shown;  // the prompt line after the keys of this step and those before
  };
  const int L = kKeyLeft;
  const Step steps[] = {
      {{'L', 'N', 'E'}, "LNE"},
      {{L, L}, "LNE"},  // moving changes nothing shown
      {{'I'}, "LINE"},
      {{'\b'}, "LNE"},
      {{0xC3, 0xA9}, "L\xC3\xA9NE"},
      {{L, kKeyDelete}, "\xC3\xA9NE"},
      {{kKeyRight, kKeyRight, 'X'}, "\xC3\xA9NXE"},
  };
  RasterDisplayDriver* driver = nullptr;
  // Step by step, as the keys come.
  for (const Step& s : steps) {
    reset_display_driver_state();
    register_display_driver(0, open_raster_display_driver);
    select_driver(0);
    // The cast holds because the factory registered and selected as driver 0 is the one that opens
    // raster drivers.
    driver = static_cast<RasterDisplayDriver*>(open_selected_display_driver("400x60"));
    ASSERT_NE(driver, nullptr);
    reset_line_reader_state();
    for (const Step& t : steps) {
      for (int key : t.keys) post_key_event(key, 0);
      // Both loops refer to the same array, so comparing addresses finds the step under test even
      // where two steps show the same text.
      if (&t == &s) break;
    }
    post_key_event(3, 0);  // a quiet cancel leaves the echo on the prompt line
    EXPECT_EQ(answer(kLineQuietCancel), "<cancel>");
    EXPECT_EQ(driver->text().promptLine(), s.shown) << s.shown;
  }
  reset_display_driver_state();
}

// Key codes, more than the event queue holds, handed out one by one.
std::vector<int> g_key_codes;
size_t g_key_code_at = 0;
// Hands out integers where next_key hands out bytes, so that codes such as kKeyLeft can be mixed
// with characters.
int next_key_code() { return g_key_code_at < g_key_codes.size() ? g_key_codes[g_key_code_at++] : -1; }

// The limit counts the characters of the whole line, wherever they go in.
TEST_F(LineReaderTest, TheLimitHoldsForCharactersTypedInsideTheLine) {
  // The line starts one character short of the limit, 255 of 256. After five steps left, a fills
  // it, which gives 250 x, the a and 5 x; the four characters after it are refused.
  std::vector<int> keys(kTypedLineLimit - 1, 'x');
  for (int i = 0; i < 5; ++i) keys.push_back(kKeyLeft);
  for (int k : {'a', 'b', 'c', 'd', 'e'}) keys.push_back(k);
  keys.push_back('\n');
  g_key_codes = keys;
  g_key_code_at = 0;
  set_key_source(next_key_code);
  g_beep_count = 0;
  std::string expected = std::string(kTypedLineLimit - 6, 'x') + "a" + std::string(5, 'x');
  EXPECT_EQ(answer(), expected);
  EXPECT_EQ(g_beep_count, 3) << "b, c and d beep, e is refused without one";
}

// A blank typed inside the line ends a word answer as one typed at its end does (where it
// is typed lies outside parentheses and quotes), with the whole line.
TEST_F(LineReaderTest, ABlankInsideTheLineEndsAWordOnlyOutsideParentheses) {
  // The blank ends the answer at once and is not inserted, although the position is between a and
  // b.
  post_keys({'a', 'b', kKeyLeft, ' '});
  EXPECT_EQ(answer(kLineBlankEnds), "ab");
  EXPECT_EQ(g_input_terminator, 32);
  // Two steps left put the position between a and b, inside the parentheses, so the blank goes
  // into the text and Enter is what ends the answer.
  post_keys({'(', 'a', 'b', ')', kKeyLeft, kKeyLeft, ' ', '\n'});
  EXPECT_EQ(answer(kLineBlankEnds), "(a b)");
  EXPECT_EQ(g_input_terminator, 10);
}

}  // namespace
}  // namespace tracery
