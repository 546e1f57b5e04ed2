#include "selection/object_selection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/entity_writeback.h"
#include "selection/selection_methods.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_scripted_answers;
using testing::g_selection_output;

class ObjectSelectionTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    // Three horizontal lines, one above the other, and a circle away from them.
    a_ = line(1, 1, 3, 1);
    b_ = line(1, 2, 3, 2);
    c_ = line(1, 3, 3, 3);
    d_ = circle(8, 8, 1);
  }
  int select(std::initializer_list<const char*> list, int flags = 0, int mask = kDefaultSelectionMask) {
    answers(list);
    return select_objects_flags(flags, nullptr, mask);
  }
  ObjectId a_, b_, c_, d_;
};

TEST_F(ObjectSelectionTest, EachMethodSelectsWhatItShould) {
  struct Case {
    const char* name;
    std::vector<const char*> answers;
    std::vector<int> expected;  // 0 a, 1 b, 2 c, 3 the circle
  } cases[] = {
      {"pick on a line", {"2,2", ""}, {1}},
      {"pick on the circle", {"9,8", ""}, {3}},
      {"window around two lines", {"W", "0.5,0.5", "3.5,2.5", ""}, {0, 1}},
      {"window cutting a line selects nothing of it", {"W", "1.5,0.5", "3.5,2.5", ""}, {}},
      {"crossing touching two lines", {"C", "1.5,1.5", "2.5,3.5", ""}, {1, 2}},
      {"box left to right is a window", {"BOX", "1.5,0.5", "3.5,3.5", ""}, {}},
      {"box right to left is a crossing", {"BOX", "3.5,0.5", "1.5,2.5", ""}, {0, 1}},
      {"a missed pick starts a box: window", {"0.5,0.5", "3.5,1.5", ""}, {0}},
      {"a missed pick starts a box: crossing", {"5,3.5", "2,2.5", ""}, {2}},
      {"fence crossing two lines", {"F", "2,0", "2,2.5", "", ""}, {0, 1}},
      {"window polygon", {"WP", "0,0", "4,0", "4,2.5", "0,2.5", "", ""}, {0, 1}},
      {"crossing polygon", {"CP", "2,2.5", "10,2.5", "10,10", "", ""}, {2, 3}},
      {"all", {"ALL", ""}, {0, 1, 2, 3}},
      {"last", {"L", ""}, {3}},
      {"multiple picks come in search order, the last drawn first", {"M", "2,1", "2,3", "", ""}, {2, 0}},
      {"remove after a window", {"W", "0,0", "4,4", "R", "2,2", ""}, {0, 2}},
      {"remove then add again", {"W", "0,0", "4,4", "R", "2,2", "A", "2,2", ""}, {0, 2, 1}},
      {"undo of a window step", {"2,1", "W", "0,0", "10,10", "U", ""}, {0}},
      {"single ends after the first find", {"SI", "2,3"}, {2}},
      {"auto then a box in empty space", {"AU", "5,5", "0,0", ""}, {0, 1, 2}},
  };
  const ObjectId ids[] = {a_, b_, c_, d_};
  for (const Case& c : cases) {
    g_scripted_answers.assign(c.answers.begin(), c.answers.end());
    g_selection_output.clear();
    const int n = select_objects_default(0, nullptr);
    std::vector<ObjectId> expected;
    for (int i : c.expected) expected.push_back(ids[i]);
    EXPECT_EQ(n, static_cast<int>(expected.size())) << c.name << "\n" << g_selection_output;
    if (!expected.empty()) {
      EXPECT_EQ(previous(), expected) << c.name << "\n" << g_selection_output;
    }
    EXPECT_TRUE(g_scripted_answers.empty()) << c.name << ": answers left\n" << g_selection_output;
    EXPECT_EQ(g_selection_level, -1) << c.name;
  }
}

TEST_F(ObjectSelectionTest, FenceHitsComeInCrossingOrder) {
  // The fence runs down from the top: it meets c, then b, then a.
  answers({"F", "2,4", "2,0", "", ""});
  ASSERT_EQ(select_objects_default(0, nullptr), 3) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{c_, b_, a_}));
  // With sorting switched off they come in the order of the search.
  g_entity_sort_flags = 1;
  answers({"F", "2,4", "2,0", "", ""});
  ASSERT_EQ(select_objects_default(0, nullptr), 3);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, b_, c_}));
}

TEST_F(ObjectSelectionTest, SummaryReportsFoundDuplicatesRemovedAndPoints) {
  EXPECT_EQ(select({"2,1", "2,1", "M", "2,2", "2,2", "2,3", "", "R", "W", "0,0", "4,1.5", ""}), 2);
  EXPECT_TRUE(printed("1 found\n")) << g_selection_output;
  EXPECT_TRUE(printed("1 found, 1 already selected\n")) << g_selection_output;
  // Multiple-point entry: three points, each box yields one object at most.
  EXPECT_TRUE(printed("3 points, 2 found\n")) << g_selection_output;
  EXPECT_TRUE(printed("1 found, 1 removed\n")) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{c_, b_}));  // the picks' search meets c first
}

TEST_F(ObjectSelectionTest, UndoStepsBackOneStepAtATime) {
  EXPECT_EQ(select({"2,1", "W", "0,1.5", "4,4", "U", "U", "U", "2,3", ""}), 1);
  // The window added b and c; the first undo took them away, the second the pick, the third
  // found nothing to undo.
  EXPECT_TRUE(printed("There is nothing left to undo.")) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{c_}));
  // Undo of a removal puts the objects back.
  EXPECT_EQ(select({"W", "0,0", "4,4", "R", "W", "0,0", "4,2.5", "U", ""}), 3);
  const std::vector<ObjectId> members = previous();
  for (ObjectId id : {a_, b_, c_}) EXPECT_NE(std::find(members.begin(), members.end(), id), members.end());
}

TEST_F(ObjectSelectionTest, PreviousSelectionIsKeptUntilASelectionHoldsObjects) {
  EXPECT_EQ(select({"P", ""}), 0);
  EXPECT_TRUE(printed("There is no previous selection.")) << g_selection_output;
  EXPECT_EQ(select({"2,1", "2,3", ""}), 2);
  // An empty answer at once leaves the previous selection as it was.
  EXPECT_EQ(select({""}), 0);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_}));
  EXPECT_EQ(select({"P", "2,2", ""}), 3);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_, b_}));
  // A cancel drops what was being selected.
  EXPECT_EQ(select({"ALL"}), 0);  // the end of the answers is a cancel
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_, b_}));
}

TEST_F(ObjectSelectionTest, DuplicatesAllowedKeepsAnObjectTwice) {
  EXPECT_EQ(select({"2,1", "2,1", ""}, kSelectDuplicatesAllowed), 2);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, a_}));
  EXPECT_EQ(select({"2,1", "2,1", ""}), 1);
}

TEST_F(ObjectSelectionTest, FiltersRejectByLayerAndTypeWithTheirReport) {
  const int16_t locked = layer("LOCKED", 4);
  const ObjectId e = line(1, 4, 3, 4, locked);
  const ObjectId f = line(1, 5, 3, 5, locked);
  EXPECT_EQ(select({"W", "0,0", "4,6", ""}), 3);
  EXPECT_TRUE(printed("5 found\n2 objects were left out by the locked layer filter.")) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, b_, c_}));
  g_selection_output.clear();
  EXPECT_EQ(select({"2,4", "2,2", ""}), 1);
  EXPECT_TRUE(printed("1 found\n1 object was left out by the locked layer filter.")) << g_selection_output;
  // Without the layer test both locked lines are taken.
  EXPECT_EQ(select({"W", "0,3.5", "4,6", ""}, 0, 0), 2);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{e, f}));
  // The type test takes block references only: every line and the circle are left out.
  g_selection_output.clear();
  EXPECT_EQ(select({"ALL", ""}, 0, kFilterReferenceTypes), 0);
  EXPECT_TRUE(printed("6 objects were left out by the object type filter.")) << g_selection_output;
}

TEST_F(ObjectSelectionTest, AFilteredPickIsReportedAtOnceAndMaskZeroAcceptsAll) {
  const ObjectId e = line(1, 4, 3, 4, layer("LOCKED", 4));
  EXPECT_EQ(run_selection_filters(kDefaultSelectionMask | kFilterReportAtOnce, nullptr, e, ObjectId()), 0);
  EXPECT_TRUE(printed("That object was left out by the locked layer filter.\n")) << g_selection_output;
  EXPECT_EQ(run_selection_filters(kDefaultSelectionMask | kFilterReportAtOnce, nullptr, a_, ObjectId()), 1);
  g_selection_output.clear();
  for (int mask : {0, kFilterCount, kFilterReportAtOnce}) {
    EXPECT_EQ(run_selection_filters(mask, nullptr, e, ObjectId()), 1) << mask;
  }
  EXPECT_EQ(g_selection_output, "");
}

TEST_F(ObjectSelectionTest, OneStepAndCallerKeywordsEndTheSelection) {
  // One step: the first entry that finds objects ends the selection without an empty answer.
  answers({"W", "0,0", "4,1.5"});
  EXPECT_EQ(select_objects(kSelectOneStep, nullptr, kDefaultSelectionMask, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(g_scripted_answers.empty());
  // A keyword of the caller ends it with the keyword's number after the select loop's seven.
  answers({"2,1", "D"});
  EXPECT_EQ(select_objects(kSelectExtraKeywords, nullptr, kDefaultSelectionMask, nullptr, nullptr, "Done _Done"), 1);
  EXPECT_EQ(g_selection_extra_keyword, kSelectKeywordCount + 1);
  // The caller's prompt is shown.
  answers({""});
  select_objects(0, nullptr, kDefaultSelectionMask, "Objects to copy: ", nullptr, nullptr);
  EXPECT_TRUE(printed("Objects to copy: ")) << g_selection_output;
}

TEST_F(ObjectSelectionTest, AnOptionLeftOutKeepsTheNumbersOfTheRowsAfterIt) {
  // Window (row 1) and Previous (row 4 of the loop) are left out; Crossing (row 3) and Undo
  // (row 5) still work under their numbers.
  answers({"W", "C", "1.5,0.5", "2,1.5", "P", "2,2", "U", ""});
  EXPECT_EQ(select_objects(0, "wP", kDefaultSelectionMask, nullptr, nullptr, nullptr), 1) << g_selection_output;
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_}));
  EXPECT_TRUE(g_scripted_answers.empty()) << g_selection_output;
  const std::string without =
      keywords_without_rows("Window Viewport Crossing _Window Viewport Crossing", g_method_row_letters, 3, "w");
  EXPECT_EQ(without, "~ Viewport Crossing _~ Viewport Crossing");
}

TEST_F(ObjectSelectionTest, AllSkipsFrozenLayersButNotLayersThatAreOff) {
  const int16_t frozen = layer("FROZEN", 1);
  const int16_t off = layer("OFF", 0, -7);
  line(5, 1, 6, 1, frozen);
  const ObjectId shown_off = line(5, 2, 6, 2, off);
  EXPECT_EQ(select({"ALL", ""}), 5);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, b_, c_, d_, shown_off}));
  // A window finds neither: objects on layers that are off are not shown.
  EXPECT_EQ(select({"C", "4.5,0", "6.5,3", ""}), 0);
  // Every takes all of them.
  EXPECT_EQ(select({"E", ""}), 6);
}

TEST_F(ObjectSelectionTest, ErasedObjectsAreNotSelected) {
  seek_current_entity(b_);
  erase_current_entity_plain();
  close_current_entity();
  EXPECT_EQ(select({"W", "0,0", "4,4", ""}), 2);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, c_}));
}

// A transparent command during a selection selects at level 1 and leaves level 0 alone.
int g_inner_count = -1;
int g_inner_level = -2;
int g_outer_members = -1;
int nested_selection() {
  if (g_input_buffer[0] != '\'') return 0;
  g_outer_members = temp_list_live_count(&g_selection_level_sets[0]);
  g_scripted_answers.push_front("");
  g_scripted_answers.push_front("2,3");
  g_inner_level = g_selection_level + 1;
  g_inner_count = select_objects_default(0, nullptr);
  return 1;
}

TEST_F(ObjectSelectionTest, ANestedSelectionUsesTheSecondLevel) {
  set_transparent_command_runner(nested_selection);
  answers({"2,1", "'inner", "2,2", ""});
  EXPECT_EQ(select_objects_default(0, nullptr), 2) << g_selection_output;
  EXPECT_EQ(g_inner_level, 1);
  EXPECT_EQ(g_inner_count, 1);
  EXPECT_EQ(g_outer_members, 1);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{a_, b_}));
  set_transparent_command_runner(nullptr);
}

int nest_again() {
  if (g_input_buffer[0] != '\'') return 0;
  g_scripted_answers.push_front("'deeper");
  select_objects_default(0, nullptr);
  return 1;
}

TEST_F(ObjectSelectionTest, AThirdLevelIsAFatalError) {
  set_transparent_command_runner(nest_again);
  answers({"'inner"});
  EXPECT_THROW(select_objects_default(0, nullptr), testing::FatalErrorThrown);
  const auto reports = takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find("inside a selection started inside a selection"), std::string::npos);
  set_transparent_command_runner(nullptr);
}

TEST_F(ObjectSelectionTest, PlainPicksReplaceWhenAPersonAnswers) {
  g_picks_add_to_set = 0;
  g_selection_input_is_interactive = [] { return 1; };
  EXPECT_EQ(select({"2,1", "2,2", ""}), 1);
  EXPECT_EQ(previous(), (std::vector<ObjectId>{b_}));
  // Scripted answers are no person: picks add.
  g_selection_input_is_interactive = nullptr;
  EXPECT_EQ(select({"2,1", "2,2", ""}), 2);
}

TEST_F(ObjectSelectionTest, SelectionSetHandlesCountWalkAndFree) {
  answers({"W", "0,0", "4,4", ""});
  SelectionSet* set = select_objects_into_set(0, nullptr, kDefaultSelectionMask);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(selection_set_count(set), 3);
  std::vector<ObjectId> walked;
  ObjectId id;
  for (selection_set_rewind(set); selection_set_next(set, &id) == 0;) walked.push_back(id);
  EXPECT_EQ(walked, (std::vector<ObjectId>{a_, b_, c_}));
  free_selection_set(set);
  answers({""});
  EXPECT_EQ(select_objects_into_set(0, nullptr, kDefaultSelectionMask), nullptr);
  EXPECT_EQ(selection_set_count(nullptr), 0);
}

TEST_F(ObjectSelectionTest, AHundredThousandObjectsAreSelected) {
  for (int i = 0; i < 100000; ++i) line(20 + (i % 400) * 0.01, 20 + (i / 400) * 0.01, 20.001 + (i % 400) * 0.01,
                                        20 + (i / 400) * 0.01);
  answers({"W", "19,19", "30,30", ""});
  EXPECT_EQ(select_objects_default(0, nullptr), 100000);
  EXPECT_EQ(temp_list_live_count(&g_previous_selection), 100000);
  EXPECT_TRUE(printed("100000 found\n")) << g_selection_output.substr(0, 400);
}

}  // namespace
}  // namespace tracery
