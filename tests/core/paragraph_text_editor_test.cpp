/*
 * Feeds queued lines to the command-line paragraph editor and checks both its result code and the
 * text it leaves in the caller's string. The cases fix that only an empty line after at least one
 * typed line commits the text.
 */
#include "core/paragraph_text_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::vector<std::string> g_lines;
int answer_line(char* buffer, size_t size) {
  // An empty queue answers -1, which serves both as the end of input after "only" and as a cancel
  // at the first prompt.
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.erase(g_lines.begin());
  return 0;
}

class ParagraphTextEditorTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_answer_source(answer_line);
  }
  void TearDown() override {
    set_answer_source(nullptr);
    TraceryTest::TearDown();
  }
};

TEST_F(ParagraphTextEditorTest, EachLineIsAParagraphUntilAnEmptyLine) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int result;
    std::string edited;
  } cases[] = {
      {"two lines", {"first line", "second", ""}, 1, "first line\\Psecond"},
      {"one line and the end of input", {"only"}, 0, "kept"},
      {"an empty first line", {""}, 0, "kept"},
      {"a cancel", {}, 0, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_lines = c.lines;
    // A result of 0 must leave this marker alone, so neither the old text nor a half-typed
    // paragraph may reach the string.
    std::string edited = "kept";
    EXPECT_EQ(edit_paragraph_text_on_command_line("old\\Ptext", &edited), c.result);
    EXPECT_EQ(edited, c.edited);
  }
}

}  // namespace
}  // namespace tracery
