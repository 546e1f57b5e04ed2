#include "selection/erase_command.h"

#include <gtest/gtest.h>

#include "core/command_loop.h"

#include "commands/edit/restore_erased_command.h"
#include "selection/object_selection.h"
#include "selection/preselection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_scripted_answers;
using testing::g_selection_output;

class EraseCommandTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    a_ = line(1, 1, 3, 1);
    b_ = line(1, 2, 3, 2);
    c_ = line(1, 3, 3, 3);
  }
  // Which of a, b, c are erased, as a three-letter text ('x' erased, '-' present).
  std::string state() const {
    std::string s;
    for (ObjectId id : {a_, b_, c_}) s += erased(id) ? 'x' : '-';
    return s;
  }
  ObjectId a_, b_, c_;
};

TEST_F(EraseCommandTest, EraseThenRestoreBringsBackExactlyTheErasedObjects) {
  answers({"W", "0,0", "4,2.5", ""});
  EXPECT_EQ(erase_command(), 1) << g_selection_output;
  EXPECT_EQ(state(), "xx-");
  EXPECT_EQ(temp_list_live_count(&g_last_erased), 2);
  // The previous selection is empty afterwards: a following Previous finds nothing.
  EXPECT_EQ(temp_list_is_empty(&g_previous_selection), 1);
  answers({"P", ""});
  EXPECT_EQ(select_objects_default(0, nullptr), 0);
  EXPECT_TRUE(printed("There is no previous selection.")) << g_selection_output;

  restore_erased_command();
  EXPECT_EQ(state(), "---");
  // The restored objects are the previous selection, and the erased list is empty.
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, b_}));
  EXPECT_EQ(temp_list_is_empty(&g_last_erased), 1);
  // A second restore finds nothing and only sets the input-pending flag.
  g_input_pending = 0;
  restore_erased_command();
  EXPECT_EQ(g_input_pending, 1);
  EXPECT_EQ(state(), "---");
}

TEST_F(EraseCommandTest, AnEmptyAnswerErasesNothingAndKeepsTheLastErased) {
  answers({"L", ""});
  ASSERT_EQ(erase_command(), 1);
  EXPECT_EQ(state(), "--x");
  answers({""});
  EXPECT_EQ(erase_command(), 0);
  EXPECT_EQ(state(), "--x");
  EXPECT_EQ(temp_list_live_count(&g_last_erased), 1);
}

TEST_F(EraseCommandTest, OnlyTheSecondOfTwoErasesCanBeRestored) {
  answers({"2,1", ""});
  ASSERT_EQ(erase_command(), 1);
  answers({"2,2", ""});
  ASSERT_EQ(erase_command(), 1);
  EXPECT_EQ(state(), "xx-");
  restore_erased_command();
  EXPECT_EQ(state(), "x--");
}

TEST_F(EraseCommandTest, EntitiesRestoredAreSelectableAgain) {
  answers({"ALL", ""});
  ASSERT_EQ(erase_command(), 1);
  answers({"ALL", ""});
  EXPECT_EQ(select_objects_default(0, nullptr), 0);
  restore_erased_command();
  answers({"ALL", ""});
  EXPECT_EQ(select_objects_default(0, nullptr), 3);
}

TEST_F(EraseCommandTest, ClosingTheDrawingReleasesEverySelectionSet) {
  answers({"2,1", ""});
  ASSERT_EQ(erase_command(), 1);
  answers({"ALL", ""});
  ASSERT_EQ(select_objects_default(0, nullptr), 2);
  pick_at_command_prompt({2, 2, 0}, 0);
  EXPECT_GT(live_reference_count(), 0);
  // Nothing may name the entities of a drawing that has gone: the sets are closed and their
  // references released.
  release_drawing_selection_sets();
  EXPECT_EQ(temp_list_has_no_stream(&g_previous_selection), 1);
  EXPECT_EQ(temp_list_has_no_stream(&g_last_erased), 1);
  EXPECT_EQ(temp_list_has_no_stream(&g_preselection), 1);
  EXPECT_EQ(live_reference_count(), 0);
  // The next drawing starts with nothing to restore.
  g_input_pending = 0;
  restore_erased_command();
  EXPECT_EQ(g_input_pending, 1);
}

TEST_F(EraseCommandTest, PreselectedObjectsFeedEraseWithoutAPrompt) {
  // A pick at the prompt, then a box from empty space: two objects wait for the command.
  EXPECT_EQ(pick_at_command_prompt({2, 1, 0}, 0), kPrePickAdded);
  answers({"0,2.5"});
  EXPECT_EQ(pick_at_command_prompt({4, 3.5, 0}, 0), kPrePickAdded);  // right to left: crossing
  EXPECT_EQ(g_preselection_window_valid, 1);
  EXPECT_EQ(temp_list_live_count(&g_preselection), 2);
  EXPECT_EQ(apply_selection_option('Q', nullptr, nullptr), 1);
  answers({});
  EXPECT_EQ(erase_command(), 1) << g_selection_output;
  EXPECT_FALSE(printed("Select objects:")) << g_selection_output;
  EXPECT_EQ(state(), "x-x");
  // The pre-selection is used up.
  EXPECT_EQ(temp_list_is_empty(&g_preselection), 1);
  EXPECT_EQ(apply_selection_option('Q', nullptr, nullptr), 0);
}

TEST_F(EraseCommandTest, PreselectionShiftRemovesAndDisabledIsNotOffered) {
  EXPECT_EQ(pick_at_command_prompt({2, 1, 0}, 0), kPrePickAdded);
  EXPECT_EQ(pick_at_command_prompt({2, 2, 0}, 0), kPrePickAdded);
  EXPECT_EQ(pick_at_command_prompt({2, 1, 0}, 1), kPrePickRemoved);
  EXPECT_EQ(temp_list_live_count(&g_preselection), 1);
  g_preselection_enabled = 0;
  EXPECT_EQ(apply_selection_option('Q', nullptr, nullptr), 0);
  // The command then prompts as usual.
  answers({"2,3", ""});
  EXPECT_EQ(erase_command(), 1);
  EXPECT_TRUE(printed("Select objects:")) << g_selection_output;
  EXPECT_EQ(state(), "--x");
  // With plain picks replacing, a pick in empty space whose box is empty too clears the set.
  g_preselection_enabled = 1;
  g_picks_add_to_set = 0;
  g_selection_input_is_interactive = [] { return 1; };
  answers({"9.5,9.5"});
  EXPECT_EQ(pick_at_command_prompt({9, 9, 0}, 0), kPrePickCleared);
  EXPECT_EQ(temp_list_is_empty(&g_preselection), 1);
}

// The pick at the command prompt the selection installs into the loop: taken while one of its
// settings is on, a shift pick removes, with both settings off the pick is left alone.
TEST_F(EraseCommandTest, TheLoopsPromptPickSelectsWhileItsSettingsAreOn) {
  install_prompt_pick();
  PromptPickHandler pick = set_prompt_pick_handler(nullptr);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick(2, 1, 0, 0), 1);
  EXPECT_EQ(temp_list_live_count(&g_preselection), 1);
  EXPECT_EQ(pick(2, 1, 0, kInputResultFirstModifier), 1);
  EXPECT_EQ(temp_list_live_count(&g_preselection), 0);
  g_preselection_enabled = 0;
  g_key_points_enabled = 0;
  EXPECT_EQ(pick(2, 1, 0, 0), 0);
  EXPECT_EQ(temp_list_live_count(&g_preselection), 0);
  g_key_points_enabled = 1;
  EXPECT_EQ(pick(2, 2, 0, 0), 1);
  EXPECT_EQ(temp_list_live_count(&g_preselection), 1);
}

}  // namespace
}  // namespace tracery
