/*
 * Feeds queued answers to the prompt functions and checks what they return, print and leave in the
 * shared input state. The fixture installs queued_answer as the answer source and capture_output
 * as the output sink, so a test fills g_answers, calls a prompt function, then looks at
 * g_input_buffer, the result functions and g_printed. An empty string in the queue is an empty
 * answer, while an exhausted queue is a cancel. SetUp clears the shared globals before each test;
 * cases that run inside one test refill or clear what they need themselves.
 */
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/answer_lines.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
std::string g_printed;

// Returns -1 once the queue is empty, which the prompt functions report as a cancel, so a test
// queues exactly the answers it wants taken.
int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

void capture_output(const char* text) { g_printed += text; }

struct DialogCall {
  std::string title;
  std::string default_name;
  int flags;
};
std::vector<DialogCall> g_dialog_calls;

// Null texts are recorded as empty strings, because a std::string cannot be built from a null
// pointer. The name is emptied, so only a typed answer can fill it.
int recording_dialog(const char* title, const char* default_name, const char*, int flags, char* name, size_t size) {
  g_dialog_calls.push_back({title ? title : "", default_name ? default_name : "", flags});
  if (size) name[0] = '\0';
  return -10;  // no dialog: the name is typed
}

class AnswerLinesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    g_dialog_calls.clear();
    set_answer_source(queued_answer);
    set_output_sink(capture_output);
    g_display_phase = 3;  // the command-line window
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  static std::string msg(int group, int id) { return lookup_message(group, id); }
};

// The first answer loses its outer blanks but keeps the inner one: "one two" has 7 characters. The
// second is empty and the third read finds no answer, so the two states follow each other and must
// exclude one another.
TEST_F(AnswerLinesTest, AnswerLineResultsAndCancelState) {
  g_answers = {"  one two  ", ""};
  EXPECT_EQ(read_answer_line(kAnswerText), 7);
  EXPECT_STREQ(g_input_buffer, "one two");
  EXPECT_EQ(input_result_code(), 0);
  EXPECT_EQ(read_answer_result(kAnswerWord), kInputEmpty);
  EXPECT_EQ(input_cancelled(), 0);
  EXPECT_EQ(input_line_empty(), 1);
  EXPECT_EQ(g_input_pending, 0);
  EXPECT_EQ(read_answer_result(kAnswerWord), kInputCancelled);
  EXPECT_EQ(input_cancelled(), 1);
  EXPECT_EQ(input_line_empty(), 0);
}

TEST_F(AnswerLinesTest, OneIntegerAnswer) {
  const struct {
    const char* answer;
    int read;
    int value;
  } cases[] = {{"42", 1, 42}, {"-7", 1, -7}, {"4 2", 0, 99}, {"42x", 0, 99}, {"", 0, 99}, {"2147483648", 0, 99}};
  for (const auto& c : cases) {
    g_answers = {c.answer};
    // 99 marks the value as untouched, which shows that a refused answer writes nothing.
    // 2147483648 is refused because it is one more than a 32-bit int holds.
    int value = 99;
    EXPECT_EQ(read_answer_integer(&value), c.read) << c.answer;
    EXPECT_EQ(value, c.value) << c.answer;
    EXPECT_EQ(g_input_pending, c.read ? 0 : 1) << c.answer;  // a refused answer stays pending
  }
}

TEST_F(AnswerLinesTest, YesNoQuestionWithAndWithoutDefault) {
  const struct {
    // 1 and 0 are the defaults yes and no; -1 means there is none, so an empty answer is refused
    // and the question comes again.
    int default_answer;
    std::vector<std::string> answers;
    int result;
    int refusals;  // times 292:4 was shown
    int cancelled;
  } cases[] = {
      {1, {""}, 1, 0, 0},
      {0, {""}, 0, 0, 0},
      {-1, {"", "y"}, 1, 1, 0},
      {-1, {"maybe", "perhaps", "n"}, 0, 2, 0},
      {0, {"YES"}, 1, 0, 0},
      {1, {"no"}, 0, 0, 0},
      {1, {"_Yes"}, 1, 0, 0},
      {1, {}, 0, 0, 1},  // a cancel answers no
  };
  for (const auto& c : cases) {
    g_printed.clear();
    g_answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(ask_yes_no("Delete it? ", c.default_answer), c.result) << c.default_answer;
    EXPECT_EQ(input_cancelled(), c.cancelled);
    size_t refusals = 0;
    // Counts the refusals by searching on from one place past the last hit.
    for (size_t at = g_printed.find(msg(292, 4)); at != std::string::npos; at = g_printed.find(msg(292, 4), at + 1))
      ++refusals;
    EXPECT_EQ(refusals, static_cast<size_t>(c.refusals)) << g_printed;
    // The question loses its own question mark; the default's letter is shown.
    EXPECT_EQ(g_printed.find("it? ?"), std::string::npos);
    if (c.default_answer == 1) {
      EXPECT_NE(g_printed.find("Delete it? <Y>"), std::string::npos) << g_printed;
    }
    if (c.default_answer == -1) {
      EXPECT_EQ(g_printed.find('<'), std::string::npos) << g_printed;
    }
  }
}

// The default is read from the masked bit: 0x5 has 0x4 set, so the empty answer keeps 0x5. "n"
// clears that bit and leaves 0x1; "y" adds 0x2 to 0x1 and gives 0x3.
TEST_F(AnswerLinesTest, YesNoBitKeepsTheOtherBits) {
  g_answers = {"", "n", "y"};
  EXPECT_EQ(ask_yes_no_bit("Again", 0x5, 0x4), 0x5);  // default from the bit: yes
  EXPECT_EQ(ask_yes_no_bit("Again", 0x5, 0x4), 0x1);
  EXPECT_EQ(ask_yes_no_bit("Again", 0x1, 0x2), 0x3);
}

TEST_F(AnswerLinesTest, FileNamePromptTypedOnTheCommandLine) {
  set_file_name_dialog(recording_dialog);
  g_file_dialogs_enabled = 0;
  g_answers = {"~", "plan.dwg"};
  EXPECT_EQ(ask_file_name("Open", "house", "dwg", 0, "File name"), 0);
  EXPECT_STREQ(g_input_buffer, "plan.dwg");
  // The tilde asked for the dialog on the next pass even though dialogs are off.
  ASSERT_EQ(g_dialog_calls.size(), 1u);
  EXPECT_EQ(g_dialog_calls[0].flags & 0x40, 0x40);
  EXPECT_EQ(g_dialog_calls[0].default_name, "house");
  EXPECT_NE(g_printed.find("File name <house>"), std::string::npos) << g_printed;

  // An empty answer while the drawing is unnamed and the default is the unnamed name asks again.
  g_drawing_unnamed = 1;
  // The earlier prompt printed "<house>", which the check for a missing "<" below would otherwise
  // find.
  g_printed.clear();
  g_answers = {"", "garden"};
  EXPECT_EQ(ask_file_name("Save", msg(292, 9).c_str(), "dwg", 0, "Save as"), 0);
  EXPECT_STREQ(g_input_buffer, "garden");
  EXPECT_EQ(g_printed.find("<"), std::string::npos);  // no default shown
  g_answers = {""};
  EXPECT_EQ(ask_file_name("Save", "house", "dwg", 0, "Save as"), kInputEmpty);
  g_answers = {};
  EXPECT_EQ(ask_file_name("Save", "house", "dwg", 0, "Save as"), kInputCancelled);
}

TEST_F(AnswerLinesTest, ErrorTextIsShownOnceWhenNotReentered) {
  show_error_text("Cannot open the file.", 1);
  EXPECT_EQ(g_printed, "Cannot open the file.\n");
}

TEST_F(AnswerLinesTest, CutAndStripExtension) {
  const struct {
    const char* text;
    const char* extension;
    const char* left;
    bool cut;
  } strip_cases[] = {
      {"plan.dwg", "dwg", "plan", true},
      {"PLAN.DWG", "dwg", "PLAN", true},
      {"a.dwg", "dwg", "a", true},
      {".dwg", "dwg", ".dwg", false},  // the text must be two longer than the extension
      {"plan.dxf", "dwg", "plan.dxf", false},
      {"plandwg", "dwg", "plandwg", false},
  };
  for (const auto& c : strip_cases) {
    char text[32];
    copy_text_bounded(text, c.text, sizeof text - 1);
    char* at = strip_extension(text, c.extension);
    EXPECT_EQ(at != nullptr, c.cut) << c.text;
    if (at) {
      // The pointer returned is the place of the cut, where the text now ends.
      EXPECT_EQ(at, text + std::strlen(c.left));
    }
    EXPECT_STREQ(text, c.left);
  }
  // The cut leaves "name" and two blanks, which are trimmed too, so the new length is 4. Without
  // the character the text is still trimmed, as the second call shows.
  char text[32] = "name  ;comment";
  EXPECT_EQ(cut_at_char_and_trim(text, ';'), 4u);
  EXPECT_STREQ(text, "name");
  char plain[32] = "keep  ";
  EXPECT_EQ(cut_at_char_and_trim(plain, ';'), 4u);
}

}  // namespace
}  // namespace tracery
