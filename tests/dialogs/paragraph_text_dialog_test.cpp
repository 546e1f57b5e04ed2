/*
 * Runs edit_paragraph_text through both of its ways of getting text: scripted dialog runs while
 * the dialogs are started, then queued command-line answers once they are ended. The test and
 * answer_line share the queue g_lines, so its length shows which way was taken.
 */
#include "dialogs/paragraph_text_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dialog_manager.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "platform/dialog_tiles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

std::vector<std::string> g_lines;
// Hands out the front line of g_lines and returns 0; an empty queue gives -1 and leaves the buffer
// alone.
int answer_line(char* buffer, size_t size) {
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.erase(g_lines.begin());
  return 0;
}

class ParagraphTextDialogTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_answer_source(answer_line);
  }
  void TearDown() override {
    dialog_clear_script();
    end_all_dialogs();
    set_answer_source(nullptr);
    TraceryTest::TearDown();
  }
};

TEST_F(ParagraphTextDialogTest, WithDialogsTheTextIsEditedInTheDialog) {
  ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
  struct Case {
    const char* what;
    const char* script;
    int result;
    std::string edited;
  } cases[] = {
      {"accepted", "set contents new\\Ptext\npress accept\n", 1, "new\\Ptext"},
      {"kept as given", "press accept\n", 1, "old\\Ptext"},
      {"cancelled", "set contents other\npress cancel\n", 0, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(c.script, &bad), 1) << bad;
    g_lines = {"typed", ""};  // not asked while the dialog is there
    // A starting value that no script sets: the cancelled case passes only if it is left
    // untouched.
    std::string edited = "kept";
    EXPECT_EQ(edit_paragraph_text("old\\Ptext", &edited), c.result);
    EXPECT_EQ(edited, c.edited);
    // answer_line removes each line it hands out, so two left means no answer came from the queue.
    EXPECT_EQ(g_lines.size(), 2u);
  }
  dialog_clear_script();
  end_all_dialogs();
  // Without dialogs the command line asks.
  g_lines = {"typed", ""};
  std::string edited;
  EXPECT_EQ(edit_paragraph_text("old", &edited), 1);
  EXPECT_EQ(edited, "typed");
}

}  // namespace
}  // namespace tracery
