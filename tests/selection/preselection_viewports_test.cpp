#include <gtest/gtest.h>

#include "drawing/header_globals.h"
#include "foundation/linked_lists.h"
#include "foundation/viewport_record.h"
#include "selection/preselection.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;

// The pre-selection follows sheet viewports coming onto the screen and leaving it.
class PreselectionViewportsTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    a_ = line(1, 1, 3, 1);
    model_.view_number = 2;
    g_sheet_viewport.view_number = 1;
    g_sheet_viewport.next_viewport = &model_;
    g_viewport_list = &g_sheet_viewport;
    g_current_viewport = &g_sheet_viewport;
    apply_selection_option('Q', nullptr, nullptr);
    temp_list_append(&g_preselection, a_, nullptr, nullptr, 0);
    g_preselection_highlighted = 0;
  }
  void TearDown() override {
    apply_selection_option('Z', nullptr, nullptr);
    g_sheet_viewport.next_viewport = nullptr;
    g_viewport_list = nullptr;
    g_current_viewport = nullptr;
    g_tiled_mode = 1;
    SelectionTest::TearDown();
  }
  // The views the member's entry names.
  ViewportSet* views_of_member() {
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_preselection, &index, &e) == 0)
      if (e.id == a_) return e.highlight;
    ADD_FAILURE() << "the member is in the pre-selection";
    return nullptr;
  }
  ObjectId a_;
  ViewportRecord model_;
};

}  // namespace

TEST_F(PreselectionViewportsTest, AViewportOnTheScreenJoinsTheMembersViewsAndOneLeavingIsDropped) {
  // Tiled mode has no sheet viewports: nothing changes.
  g_tiled_mode = 1;
  apply_selection_option('V', &model_, nullptr);
  EXPECT_EQ(views_of_member(), nullptr);

  g_tiled_mode = 0;
  apply_selection_option('V', &model_, nullptr);
  EXPECT_EQ(viewport_set_contains(views_of_member(), &model_), 1);
  EXPECT_EQ(viewport_set_contains(views_of_member(), &g_sheet_viewport), 1);
  EXPECT_EQ(g_current_viewport, &g_sheet_viewport);

  // Without a view and without a current viewport entity there is nothing to follow.
  apply_selection_option('X', nullptr, nullptr);
  EXPECT_EQ(viewport_set_contains(views_of_member(), &model_), 1);
  apply_selection_option('X', &model_, nullptr);
  EXPECT_EQ(viewport_set_contains(views_of_member(), &model_), 0);
  EXPECT_EQ(viewport_set_contains(views_of_member(), &g_sheet_viewport), 1);
}

}  // namespace tracery
