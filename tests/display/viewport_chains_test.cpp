/*
 * Checks the functions that walk, reorder, save and unlink viewport records, which work largely
 * through global pointers. A record can be on two chains at once: next_viewport links the full
 * list at g_viewport_list, while next_work links the work list or the redisplay list. The fixture
 * puts the global sheet record and three records of its own on both the full list and the work
 * list; tests then set the globals they need and compare the view numbers found along a chain.
 * Expected reports are consumed by expectReports, so a later pendingReports counts new ones alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Three model views numbered 2..4 behind the sheet view, in list order sheet, 2, 3, 4.
class ViewportChainsTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // The sheet's box contains the boxes of all three model views, so a pixel inside a model view
    // also lies in the sheet; the pixel search test relies on that overlap.
    g_sheet_viewport.view_number = 1;
    g_sheet_viewport.pixel_box[0] = 0;
    g_sheet_viewport.pixel_box[1] = 0;
    g_sheet_viewport.pixel_box[2] = 999;
    g_sheet_viewport.pixel_box[3] = 999;
    append_view(&g_sheet_viewport);
    for (int i = 0; i < 3; ++i) {
      views_.push_back(std::make_unique<ViewportRecord>());
      ViewportRecord* v = views_.back().get();
      v->view_number = static_cast<int16_t>(i + 2);
      // Edges are inclusive and neighbours share no pixel: i = 0, 1, 2 give the x ranges 0..99,
      // 100..199 and 200..299.
      v->pixel_box[0] = i * 100;
      v->pixel_box[1] = 0;
      v->pixel_box[2] = i * 100 + 99;
      v->pixel_box[3] = 99;
      append_view(v);
    }
    mark_all_views(0);
  }
  void TearDown() override {
    // The comma makes the delete and the reset one loop body. delete[] on null does nothing, so
    // views that never got layer bits need no test, and the base TearDown finds no dangling
    // pointer.
    for (auto& v : views_) delete[] v->layer_bits, v->layer_bits = nullptr;
    TraceryTest::TearDown();
  }
  // Takes 2, 3 or 4. The sheet view is not in views_, so 1 would wrap to a huge index.
  ViewportRecord* view(int number) { return views_[static_cast<size_t>(number - 2)].get(); }
  static std::vector<int> numbers_of_list() {
    std::vector<int> out;
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) out.push_back(v->view_number);
    return out;
  }
  static std::vector<int> numbers_of_work(ViewportRecord* head) {
    std::vector<int> out;
    // The cap of 20 ends the loop if the links form a ring, so a broken chain fails a comparison
    // instead of hanging.
    for (ViewportRecord* v = head; v && out.size() < 20; v = v->next_work) out.push_back(v->view_number);
    return out;
  }
  // The chains hold raw addresses, so the records are allocated one by one: a growing vector moves
  // the pointers, not the records.
  std::vector<std::unique_ptr<ViewportRecord>> views_;
};

TEST_F(ViewportChainsTest, WalksEndAtTheHeadAndSkipTheSheetWhenAsked) {
  std::vector<int> seen;
  // next_view() is the loop condition and therefore sees the pointer after each step; the step
  // past view 4 leaves null, which ends the walk.
  for (g_current_viewport = g_viewport_list; next_view(); g_current_viewport = g_current_viewport->next_viewport)
    seen.push_back(g_current_viewport->view_number);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(g_current_viewport, g_viewport_list);
  // A null pointer resets to the head and answers 0.
  g_current_viewport = nullptr;
  EXPECT_EQ(next_view(), 0);
  EXPECT_EQ(g_current_viewport, &g_sheet_viewport);

  seen.clear();
  for (g_current_viewport = g_viewport_list; next_view_skipping_sheet();
       g_current_viewport = g_current_viewport->next_viewport)
    seen.push_back(g_current_viewport->view_number);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4}));
}

TEST_F(ViewportChainsTest, OneViewListWalksOnce) {
  reset_viewport_record_state();
  ViewportRecord only{};
  append_view(&only);
  int runs = 0;
  for (g_current_viewport = g_viewport_list; next_view(); g_current_viewport = g_current_viewport->next_viewport)
    ++runs;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(g_multiple_viewports, 0);
  // The list holds the address of a local record, so it must be emptied before that record goes
  // out of scope.
  reset_viewport_record_state();
}

TEST_F(ViewportChainsTest, FindsViewsByNumberAndByPixel) {
  EXPECT_EQ(find_view_by_number(3), view(3));
  EXPECT_EQ(find_view_by_number(9), nullptr);
  EXPECT_EQ(g_current_viewport, &g_sheet_viewport);
  // In sheet mode the sheet view (which covers everything) is skipped; in tiled mode it is not.
  g_tiled_mode = 0;
  EXPECT_EQ(view_at_pixel(150, 50), view(3));
  EXPECT_EQ(view_at_pixel(500, 50), nullptr);
  g_tiled_mode = 1;
  // Pixel (150, 50) lies in both the sheet and view 3; the sheet comes first in the list and wins.
  EXPECT_EQ(view_at_pixel(150, 50), &g_sheet_viewport);
}

TEST_F(ViewportChainsTest, MovingAViewToTheFrontTellsTheDriverOnlyOfNewHookValues) {
  testing::install_recording_display_driver();
  ASSERT_TRUE(open_selected_display_driver(nullptr));
  g_display_driver->offer(kServicePassThrough);
  // Drops the calls made while opening the driver and offering the service, leaving just those
  // caused by the moves.
  testing::clear_recorded_display_calls();
  view(3)->driver_hook_value = 7;
  view(4)->driver_hook_value = 7;
  EXPECT_EQ(move_view_to_front(view(3)), 1);
  EXPECT_EQ(numbers_of_list(), (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(g_current_viewport, view(3));
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(move_view_to_front(view(3)), 0);
  EXPECT_EQ(move_view_to_front(view(4)), 1);
  // Two moves succeeded but one call was made: view 4 carries the same hook value 7 that view 3
  // had already sent.
  EXPECT_EQ(testing::recorded_display_calls(), (std::vector<std::string>{"passThrough 7 3"}));
  // A record that is not in the list is reported and the list stays as it was.
  ViewportRecord stray{};
  EXPECT_EQ(move_view_to_front(&stray), 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(numbers_of_list(), (std::vector<int>{4, 3, 1, 2}));
}

// At namespace scope so that the captureless lambdas below can append to it.
std::vector<std::string> g_border_calls;

TEST_F(ViewportChainsTest, MakingAViewCurrentMovesItsBorderOnce) {
  g_border_calls.clear();
  ViewChainHooks hooks;
  hooks.draw_border = [](ViewportRecord* v, int margin, int erase) {
    g_border_calls.push_back(std::to_string(v->view_number) + (erase ? " erase " : " draw ") + std::to_string(margin));
  };
  hooks.refresh_status_line = [] { g_border_calls.push_back("status"); };
  set_view_chain_hooks(hooks);
  EXPECT_EQ(make_view_current(view(2)), 1);
  // The old view's border is erased before the new one is drawn, and the status line comes last.
  EXPECT_EQ(g_border_calls, (std::vector<std::string>{"1 erase 2", "2 draw 2", "status"}));
  g_border_calls.clear();
  EXPECT_EQ(make_view_current(view(2)), 0);
  EXPECT_TRUE(g_border_calls.empty());
  // In the middle of a walk the pointer is not the head: reported.
  g_current_viewport = view(3);
  EXPECT_EQ(make_view_current(view(4)), 1);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(ViewportChainsTest, MarkAllViewsLeavesTheListsAloneDuringADrag) {
  begin_current_view_only();
  EXPECT_EQ(current_view_only(), 1);
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{1}));
  set_view_chain_hooks({[] { return 1; }});
  g_viewport_redisplay_list = view(4);
  // The argument comes back as the result even though neither list was rebuilt.
  EXPECT_EQ(mark_all_views(42), 42);
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{1}));
  EXPECT_EQ(g_viewport_redisplay_list, view(4));
  set_view_chain_hooks({});
  g_viewport_redisplay_list = nullptr;
  EXPECT_EQ(mark_all_views(0), 0);
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ViewportChainsTest, PopRestoresTheListsAndSuspensionsAboveTheDepth) {
  // Work list 2 -> 4, redisplay list 3.
  g_viewport_work_list = view(2);
  view(2)->next_work = view(4);
  view(4)->next_work = nullptr;
  g_viewport_redisplay_list = view(3);
  view(3)->next_work = nullptr;
  push_view_lists();
  EXPECT_EQ(g_view_list_depth, 1);
  view(4)->recording_suspended = 1;
  view(2)->recording_suspended = 0;
  // This second push takes the depth from 1 to 2. The two pops bring it to 1 and then 0, and a
  // suspension level above the new depth is cleared, so view 4's level 1 outlives the first pop's
  // depth but not the second's.
  push_and_mark_all_views();
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{1, 2, 3, 4}));
  pop_marked_views();
  EXPECT_TRUE(pendingReports() == 0);
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{2, 4}));
  pop_view_lists();
  EXPECT_EQ(g_view_list_depth, 0);
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{2, 4}));
  EXPECT_EQ(numbers_of_work(g_viewport_redisplay_list), (std::vector<int>{3}));
  EXPECT_EQ(view(4)->recording_suspended, 0) << "its level 1 is above the new depth 0";
}

TEST_F(ViewportChainsTest, PushBeyondTheLimitAndPopAtZeroAreReportedAndRefused) {
  for (int i = 0; i < kViewListStackDepth; ++i) push_view_lists();
  EXPECT_EQ(pendingReports(), 0u);
  // The last slot, filled by the last accepted push; a refused push must not overwrite it.
  ViewportRecord* sentinel = view(3)->saved_work[kViewListStackDepth - 1];
  push_view_lists();  // the 51st
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_view_list_depth, kViewListStackDepth);
  EXPECT_EQ(view(3)->saved_work[kViewListStackDepth - 1], sentinel);
  push_view_chain();
  expectReports(ReportKind::Assertion, 1);
  for (int i = 0; i < kViewListStackDepth; ++i) pop_view_lists();
  EXPECT_EQ(pendingReports(), 0u);
  ViewportRecord* work = g_viewport_work_list;
  pop_view_lists();
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_view_list_depth, 0);
  EXPECT_EQ(g_viewport_work_list, work);
  pop_view_chain();
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(ViewportChainsTest, ChainPushKeepsTheWorkLinksOfEveryView) {
  g_viewport_work_list = view(3);
  view(3)->next_work = nullptr;
  push_view_chain();
  mark_all_views(0);
  pop_view_chain();
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{3}));
  EXPECT_EQ(view(2)->next_work, view(3)) << "the link it had before the push";
}

TEST_F(ViewportChainsTest, WorkListMembershipAndOverlap) {
  g_viewport_work_list = view(3);
  view(3)->next_work = nullptr;
  g_current_viewport = view(2);
  EXPECT_EQ(view_in_chain(g_viewport_work_list), 0);
  EXPECT_EQ(view_overlaps_chain(g_viewport_work_list), 0) << "boxes 0..99 and 100..199 touch nowhere";
  // Moving the right edge from 99 to 100 shares one pixel column with view 3, which is enough to
  // count as overlap.
  view(2)->pixel_box[2] = 100;
  EXPECT_EQ(view_overlaps_chain(g_viewport_work_list), 1);
  EXPECT_EQ(add_current_view_to_work_list(), 1);
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{2, 3}));
  EXPECT_EQ(add_current_view_to_work_list(), 0);
  EXPECT_EQ(view_in_chain(g_viewport_work_list), 1);
  // Only during a drag may the list be cut to the current view; outside one it is reported.
  work_list_current_only();
  expectReports(ReportKind::Assertion, 1);
  // The report does not stop the cut: the list still shrinks to the current view.
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{2}));
}

TEST_F(ViewportChainsTest, LayerBitsGrowKeepingTheirBits) {
  g_current_viewport = view(2);
  set_view_chain_hooks({nullptr, nullptr, nullptr, nullptr, [] { return 10; }});
  ASSERT_EQ(set_view_layer_bit(3), 0);
  EXPECT_EQ(view(2)->layer_bits_count, 2) << "10 layers need two bytes";
  ASSERT_EQ(set_view_layer_bit(15), 0);
  EXPECT_EQ(view(2)->layer_bits_count, 2);
  // Two bytes hold layers 0..15, so layer 16 forces a third byte, and bits 3 and 15 must survive
  // the growth.
  ASSERT_EQ(set_view_layer_bit(16), 0);
  ASSERT_EQ(view(2)->layer_bits_count, 3);
  for (int layer = 0; layer < 24; ++layer)
    EXPECT_EQ(view_layer_bit(view(2), layer), layer == 3 || layer == 15 || layer == 16 ? 1 : 0) << layer;
  EXPECT_EQ(view_layer_bit(view(2), 40), 0) << "beyond the set";
  EXPECT_EQ(set_view_layer_bit(-1), -1);
  free_view_layer_bits();
  EXPECT_EQ(view(2)->layer_bits, nullptr);
  EXPECT_EQ(view(2)->layer_bits_count, 0);
  EXPECT_EQ(view_layer_bit(view(2), 3), 0);
}

TEST_F(ViewportChainsTest, UnlinkingAViewTakesItOutOfEveryList) {
  g_viewport_redisplay_list = nullptr;
  EXPECT_EQ(unlink_view(view(3)), 0);
  EXPECT_EQ(numbers_of_list(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(numbers_of_work(g_viewport_work_list), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(unlink_view(view(3)), -1);
  EXPECT_EQ(g_multiple_viewports, 1);
}

}  // namespace
}  // namespace tracery
