// The terminator of an answer read through the provisional line reader: a blank that the
// answer source reports (a word ended at a blank) is kept, every other answer ends with its line,
// and the end of input is a cancel.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

struct Answer {
  std::string text;
  bool ends_at_blank;
};
std::deque<Answer> g_source;

int word_source(char* buffer, size_t size) {
  if (g_source.empty()) return -1;
  copy_text_bounded(buffer, g_source.front().text.c_str(), size - 1);
  if (g_source.front().ends_at_blank) g_input_terminator = kTerminatorBlank;
  g_source.pop_front();
  return 0;
}

class AnswerTerminatorTest : public testing::TraceryTest {};

TEST_F(AnswerTerminatorTest, ABlankFromTheSourceIsKeptAndOtherAnswersEndWithTheirLine) {
  g_source = {{"HELP", true}, {"GRID", false}, {"ZOOM", false}};
  set_answer_source(word_source);
  InputRequest r{};
  const struct {
    const char* text;
    int terminator;
  } expected[] = {{"HELP", kTerminatorBlank}, {"GRID", kTerminatorEnter}, {"ZOOM", kTerminatorEnter}, {"", kTerminatorCancel}};
  for (const auto& e : expected) {
    read_request_line(&r);
    EXPECT_STREQ(g_input_buffer, e.text);
    EXPECT_EQ(g_input_terminator, e.terminator) << e.text;
  }
  set_answer_source(nullptr);
}

}  // namespace
}  // namespace tracery
