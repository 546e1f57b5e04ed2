// The tiled viewports command over a drawing with its tables: panes split from the current view,
// neighbours joined, the single view, and configurations saved, restored, deleted and listed.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "core/command_loop.h"
#include "core/event_queue.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/tiled_viewports.h"
#include "display/device_output.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/objects/table_record.h"
#include "support/bridge_fixture.h"
#include "support/recording_display_driver.h"

namespace tracery {
namespace {

using Rect = std::array<double, 4>;

std::deque<std::string> g_answers;
std::string g_printed;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// ---- The pane arithmetic ---------------------------------------------------------------------

TEST(PaneCodes, EachCodeNamesItsPartOfTheRectangle) {
  struct Case {
    char code;
    Rect whole, expected;
  };
  const Rect unit{0, 0, 1, 1}, off{0.2, 0.4, 0.8, 1.0};
  const Case cases[] = {
      {'1', unit, {0.5, 0.5, 1, 1}},     {'2', unit, {0, 0.5, 0.5, 1}},     {'3', unit, {0, 0, 0.5, 0.5}},
      {'4', unit, {0.5, 0, 1, 0.5}},     {'T', unit, {0, 0.5, 1, 1}},       {'B', unit, {0, 0, 1, 0.5}},
      {'L', unit, {0, 0, 0.5, 1}},       {'R', unit, {0.5, 0, 1, 1}},       {'a', off, {0.2, 0.4, 0.8, 0.6}},
      {'b', off, {0.2, 0.6, 0.8, 0.8}},  {'c', off, {0.2, 0.8, 0.8, 1.0}},  {'x', off, {0.2, 0.4, 0.4, 1.0}},
      {'y', off, {0.4, 0.4, 0.6, 1.0}},  {'z', off, {0.6, 0.4, 0.8, 1.0}},  {'3', off, {0.2, 0.4, 0.5, 0.7}},
      {'?', off, off},                   {'t', off, off},
  };
  for (const Case& c : cases) {
    Rect r = c.whole;
    apply_pane_code(r.data(), c.code);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.expected[i], 1e-12) << "code " << c.code << " edge " << i;
  }
}

TEST(PaneCodes, ThePaneSizeTestDividesTheNamedSidesOnly) {
  struct Case {
    Rect rect;
    int direction, n, fits;
  };
  const Case cases[] = {
      {{0, 0, 1, 1}, 0, 2, 1},        {{0, 0, 0.08, 1}, 1, 3, 0},  {{0, 0, 0.08, 1}, 2, 3, 1},
      {{0, 0, 1, 0.08}, 2, 2, 0},     {{0, 0, 1, 0.08}, 1, 2, 1},  {{0, 0, 0.1, 0.1}, 0, 2, 0},
      {{0, 0, 0.1, 1}, 1, 2, 1},      // exactly the smallest side
      {{0, 0, 0.06, 0.06}, 2, 1, 0},  // sides wide enough, area too small
  };
  for (const Case& c : cases)
    EXPECT_EQ(pane_size_fits(c.rect.data(), c.direction, c.n), c.fits)
        << c.rect[2] << " x " << c.rect[3] << " direction " << c.direction << " by " << c.n;
}

TEST(PaneCodes, NeighboursMustShareAWholeEdge) {
  struct Case {
    Rect a, b;
    int shared;
  };
  const Case cases[] = {
      {{0, 0, 0.5, 1}, {0.5, 0, 1, 1}, 1},        // side by side
      {{0.5, 0, 1, 1}, {0, 0, 0.5, 1}, 1},        // the other way round
      {{0, 0, 1, 0.5}, {0, 0.5, 1, 1}, 1},        // stacked
      {{0, 0, 0.5, 0.5}, {0.5, 0, 1, 1}, 0},      // along part of an edge
      {{0, 0, 0.5, 0.5}, {0.5, 0.5, 1, 1}, 0},    // corners only
      {{0, 0, 0.5, 1}, {0.6, 0, 1, 1}, 0},        // a gap between them
      {{0, 0, 0.5, 0.5}, {0, 0.5, 0.25, 1}, 0},   // stacked, unequal widths
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rectangles_share_edge(c.a.data(), c.b.data()), c.shared) << c.a[0] << "," << c.a[1] << " " << c.b[0];
    EXPECT_EQ(rectangles_share_edge(c.b.data(), c.a.data()), c.shared);
  }
}

// ---- The command -----------------------------------------------------------------------------

// The sheet view record as the session's one view in tiled mode: 200 x 100 pixels.
class TiledViewportsTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_printed += text; });
    install_point_entry();
    g_tiled_mode = 1;
    ViewportRecord& v = g_sheet_viewport;
    v.view_number = 1;
    v.screen_width = 200;
    v.screen_height = 100;
    append_view(&v);
    g_current_viewport = &v;
    remap_view_to_screen(v, 200, 100, 0);
    setView(v, 9.0, 9.0, 4.5);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    BridgeTest::TearDown();
  }
  static void setView(ViewportRecord& v, double height, double cx, double cy) {
    ViewportRecord* saved = g_current_viewport;
    g_current_viewport = &v;
    v.view_height = height;
    v.view_centre[0] = cx;
    v.view_centre[1] = cy;
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
    g_current_viewport = saved;
  }
  void run(const std::vector<const char*>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    g_printed.clear();
    tiled_viewports_command(0, nullptr);
    g_input_pending = 0;
  }
  static std::vector<Rect> rectangles() {
    std::vector<Rect> all;
    for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      all.push_back({v->screen_fraction[0], v->screen_fraction[1], v->screen_fraction[2], v->screen_fraction[3]});
    return all;
  }
  static std::vector<int> numbers() {
    std::vector<int> all;
    for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) all.push_back(v->view_number);
    return all;
  }
  static ViewportRecord* viewNumbered(int n) {
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      if (v->view_number == n) return v;
    return nullptr;
  }
  static std::string message(int id) { return lookup_message(kTiledViewportsGroup, id); }
  static bool printed(int id) { return g_printed.find(message(id)) != std::string::npos; }
};

TEST_F(TiledViewportsTest, FourPanesFromTheFullScreen) {
  g_sheet_viewport.previous_view_count = 3;
  run({"4"});
  // The old view is the lower-right quarter and heads the list; the new views follow in order.
  const std::vector<Rect> expected{{0.5, 0, 1, 0.5}, {0.5, 0.5, 1, 1}, {0, 0.5, 0.5, 1}, {0, 0, 0.5, 0.5}};
  EXPECT_EQ(rectangles(), expected);
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(g_current_viewport, &g_sheet_viewport);
  EXPECT_EQ(g_multiple_viewports, 1);
  EXPECT_EQ(g_sheet_viewport.previous_view_count, 0);
  // Each view is mapped onto its own part of the screen and keeps the old view's centre.
  const ViewportRecord* upper_left = viewNumbered(3);
  ASSERT_NE(upper_left, nullptr);
  EXPECT_EQ(upper_left->pixel_box[0], 0);
  EXPECT_EQ(upper_left->pixel_box[2], 99);
  // Device rows count down from the top: the upper quarter starts at row 0.
  EXPECT_EQ(upper_left->pixel_box[1], 0);
  EXPECT_EQ(upper_left->pixel_box[3], 49);
  EXPECT_EQ(viewNumbered(4)->pixel_box[1], 50);
  EXPECT_EQ(g_sheet_viewport.pixel_box[0], 100);
  EXPECT_EQ(upper_left->view_centre[1], g_sheet_viewport.view_centre[1]);
}

TEST_F(TiledViewportsTest, EachSplitChoicePlacesTheOldViewAndTheNewOnes) {
  struct Case {
    std::vector<const char*> answers;
    std::vector<Rect> expected;
  };
  const Case cases[] = {
      {{"", ""}, {{0.5, 0, 1, 1}, {0, 0.5, 0.5, 1}, {0, 0, 0.5, 0.5}}},
      {{"3", ""}, {{0.5, 0, 1, 1}, {0, 0.5, 0.5, 1}, {0, 0, 0.5, 0.5}}},
      {{"3", "Horizontal"}, {{0, 2.0 / 3, 1, 1}, {0, 0, 1, 1.0 / 3}, {0, 1.0 / 3, 1, 2.0 / 3}}},
      {{"3", "Vertical"}, {{2.0 / 3, 0, 1, 1}, {0, 0, 1.0 / 3, 1}, {1.0 / 3, 0, 2.0 / 3, 1}}},
      {{"3", "Above"}, {{0, 0.5, 1, 1}, {0, 0, 0.5, 0.5}, {0.5, 0, 1, 0.5}}},
      {{"3", "Below"}, {{0, 0, 1, 0.5}, {0.5, 0.5, 1, 1}, {0, 0.5, 0.5, 1}}},
      {{"3", "Left"}, {{0, 0, 0.5, 1}, {0.5, 0.5, 1, 1}, {0.5, 0, 1, 0.5}}},
      {{"2", ""}, {{0.5, 0, 1, 1}, {0, 0, 0.5, 1}}},
      {{"2", "Horizontal"}, {{0, 0.5, 1, 1}, {0, 0, 1, 0.5}}},
  };
  for (const Case& c : cases) {
    run(c.answers);
    const std::vector<Rect> got = rectangles();
    ASSERT_EQ(got.size(), c.expected.size()) << c.answers.back();
    for (size_t i = 0; i < got.size(); ++i)
      for (int e = 0; e < 4; ++e) EXPECT_NEAR(got[i][e], c.expected[i][e], 1e-12) << c.answers.back() << " view " << i;
    run({"SIngle"});
    ASSERT_EQ(rectangles(), (std::vector<Rect>{{0, 0, 1, 1}}));
  }
}

TEST_F(TiledViewportsTest, AnotherSubAnswerEndsTheSplitWithoutChange) {
  run({"2", "Above"});
  EXPECT_EQ(rectangles().size(), 1u);
  EXPECT_EQ(views_made(), 0);
}

TEST_F(TiledViewportsTest, ASplitOverTheLimitOrIntoTooSmallPanesChangesNothing) {
  g_max_tiled_viewports = 3;
  run({"4"});
  EXPECT_TRUE(printed(4));
  EXPECT_EQ(rectangles().size(), 1u);
  run({"3", ""});
  EXPECT_FALSE(printed(4));
  EXPECT_EQ(rectangles().size(), 3u);
  run({"SIngle"});

  g_max_tiled_viewports = 16;
  g_sheet_viewport.screen_fraction[2] = 0.08;
  remap_view_to_screen(g_sheet_viewport, 200, 100, 0);
  run({"3", "Vertical"});
  EXPECT_TRUE(printed(5));
  EXPECT_EQ(rectangles().size(), 1u);
  // Split the other way the panes are large enough.
  run({"3", "Horizontal"});
  EXPECT_FALSE(printed(5));
  EXPECT_EQ(rectangles().size(), 3u);
}

TEST_F(TiledViewportsTest, JoinedViewsTakeBothRectanglesAndTheDominantView) {
  run({"4"});
  // View 2 (upper right) is dominant; view 3 (upper left) shares its whole left edge.
  ViewportRecord* dominant = viewNumbered(2);
  ASSERT_NE(dominant, nullptr);
  setView(*dominant, 2.0, 1.0, 1.5);
  dominant->previous_view_count = 2;
  run({"Join", "2", "3"});
  EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(rectangles()[1], (Rect{0, 0.5, 1, 1}));
  // It keeps its view: on the wider rectangle the lower-left corner (-1, 0.5) of what it showed
  // stays, with its height.
  EXPECT_EQ(dominant->view_height, 2.0);
  EXPECT_DOUBLE_EQ(dominant->view_centre[0] - dominant->view_height * dominant->aspect_ratio / 2.0, -1.0);
  EXPECT_DOUBLE_EQ(dominant->view_centre[1], 1.5);
  EXPECT_EQ(dominant->previous_view_count, 0);
  EXPECT_EQ(dominant->pixel_box[0], 0);
  EXPECT_EQ(dominant->pixel_box[2], 199);
  EXPECT_EQ(g_current_viewport, dominant);
}

// A pointer pick answers with the view it was pressed in, not the current one: the answer "@pick"
// stands for a pick at (g_pick_x, g_pick_y) arriving while the question is asked.
int g_pick_x = 0, g_pick_y = 0;
int answer_with_pick_second(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  if (g_answers.front() == "@pick") {
    g_answers.pop_front();
    post_pick_event(kDeviceMouse, g_pick_x, g_pick_y, 0);
    return read_input_line(buffer, size);
  }
  return queued_answer(buffer, size);
}

TEST_F(TiledViewportsTest, APointerPickChoosesTheViewItWasPressedIn) {
  run({"4"});
  ViewportRecord* upper_right = viewNumbered(2);
  ASSERT_NE(upper_right, nullptr);
  ASSERT_NE(g_current_viewport, upper_right);
  const int32_t* box = upper_right->pixel_box;
  g_pick_x = (box[0] + box[2]) / 2;
  g_pick_y = (box[1] + box[3]) / 2;
  set_answer_source(answer_with_pick_second);
  // The pick makes view 2 the dominant one; view 3 shares its left edge.
  run({"Join", "@pick", "3"});
  EXPECT_EQ(queued_event_count(), 0);
  EXPECT_EQ(numbers(), (std::vector<int>{2, 1, 4}));
  EXPECT_EQ(viewNumbered(2)->screen_fraction[0], 0.0);
  EXPECT_EQ(g_pick_viewport_mode, 0);
}

TEST_F(TiledViewportsTest, TheSheetViewIsNeverRemovedByAJoin) {
  run({"2", ""});
  ViewportRecord* left = viewNumbered(2);
  ASSERT_NE(left, nullptr);
  setView(*left, 3.0, 7.0, 8.0);
  // The view on the left is dominant over the sheet view record on the right.
  run({"Join", "2", "1"});
  ASSERT_EQ(g_viewport_list, &g_sheet_viewport);
  EXPECT_EQ(g_sheet_viewport.next_viewport, nullptr);
  EXPECT_EQ(views_made(), 0);
  EXPECT_EQ(numbers(), (std::vector<int>{2}));
  EXPECT_EQ(rectangles(), (std::vector<Rect>{{0, 0, 1, 1}}));
  // The dominant view's settings, its lower-left corner kept on the whole screen.
  EXPECT_EQ(g_sheet_viewport.view_height, 3.0);
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_centre[0] - 3.0 * g_sheet_viewport.aspect_ratio / 2.0, 5.5);
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_centre[1], 8.0);
  EXPECT_EQ(g_multiple_viewports, 0);
}

TEST_F(TiledViewportsTest, JoinsThatCannotBeMadeAreRefusedAndAskedAgain) {
  run({"Join"});
  EXPECT_TRUE(printed(12));
  run({"4"});
  // Upper right with lower left: corners only; then with itself; then a number of no view;
  // the question comes again each time until the cancel.
  run({"Join", "2", "4", "2", "2", "9"});
  EXPECT_TRUE(printed(16));
  EXPECT_TRUE(printed(15));
  EXPECT_TRUE(printed(27));
  EXPECT_EQ(rectangles().size(), 4u);
  // After the refusals a proper pair is joined: the empty answer keeps the current view.
  run({"Join", "", "2"});
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(rectangles()[0], (Rect{0.5, 0, 1, 1}));
}

TEST_F(TiledViewportsTest, ASavedConfigurationComesBackAfterTheSingleView) {
  run({"4"});
  const std::vector<Rect> four = rectangles();
  run({"Save", "FOUR"});
  EXPECT_EQ(count_view_layout("FOUR"), 4);
  run({"SIngle"});
  EXPECT_EQ(rectangles(), (std::vector<Rect>{{0, 0, 1, 1}}));
  EXPECT_EQ(views_made(), 0);
  run({"Restore", "FOUR"});
  EXPECT_EQ(rectangles(), four);
  // A name that names no configuration restores nothing.
  run({"SIngle"});
  run({"Restore", "NONE"});
  EXPECT_EQ(rectangles().size(), 1u);
  run({"Delete", "FOUR"});
  EXPECT_EQ(count_view_layout("FOUR"), 0);
}

TEST_F(TiledViewportsTest, SavingUnderAnExistingNameAsksBelowTheConfirmationLevel) {
  run({"2", ""});
  run({"Save", "PAIR"});
  run({"SIngle"});
  // Asked: a no asks for the name again and the other name is saved.
  g_expert_level = 0;
  run({"Save", "PAIR", "N", "OTHER"});
  EXPECT_TRUE(g_printed.find("PAIR") != std::string::npos);
  EXPECT_EQ(count_view_layout("PAIR"), 2);
  EXPECT_EQ(count_view_layout("OTHER"), 1);
  // A yes replaces it.
  run({"Save", "PAIR", "Y"});
  EXPECT_EQ(count_view_layout("PAIR"), 1);
  // From level 4 it is replaced without a question.
  run({"3", ""});
  g_expert_level = 4;
  run({"Save", "PAIR"});
  EXPECT_EQ(count_view_layout("PAIR"), 3);
  EXPECT_TRUE(g_answers.empty());
}

TEST_F(TiledViewportsTest, TheListingShowsTheViewsAndTheSavedConfigurations) {
  run({"2", "Horizontal"});
  run({"Save", "PAIR"});
  ASSERT_EQ(keep_active_view_layout(), StatusOk);
  ASSERT_EQ(count_view_layout(kActiveViewportConfigName), 2);
  run({"?", ""});
  const size_t head = g_printed.find(message(18));
  const size_t pair = g_printed.find("PAIR");
  ASSERT_NE(head, std::string::npos);
  ASSERT_NE(pair, std::string::npos);
  EXPECT_LT(head, pair);
  EXPECT_EQ(g_printed.find(kActiveViewportConfigName), std::string::npos);
  // Both entries of the configuration, each with its rectangle.
  EXPECT_NE(g_printed.find("lower left 0.0000,0.5000  upper right 1.0000,1.0000", pair), std::string::npos);
  EXPECT_NE(g_printed.find("lower left 0.0000,0.0000  upper right 1.0000,0.5000", pair), std::string::npos);
  EXPECT_FALSE(printed(22));
  run({"?", "Q*"});
  EXPECT_TRUE(printed(22));
  EXPECT_EQ(g_printed.find("PAIR"), std::string::npos);
}

TEST_F(TiledViewportsTest, TheCommandIsRefusedInSheetMode) {
  g_tiled_mode = 0;
  run({"4"});
  EXPECT_TRUE(printed(1));
  EXPECT_EQ(rectangles().size(), 1u);
  EXPECT_EQ(g_answers.size(), 1u);
}

// The last driver window opened for the view number: its pixel box as the driver was given it.
std::string last_window_opened(int number) {
  const std::string head = "openWindow " + std::to_string(number) + " ";
  std::string found;
  for (const std::string& call : testing::recorded_display_calls())
    if (call.rfind(head, 0) == 0) found = call;
  return found;
}

std::string window_of(const ViewportRecord& v) {
  return "openWindow " + std::to_string(v.view_number) + " " + std::to_string(v.pixel_box[0]) + " " +
         std::to_string(v.pixel_box[1]) + " " + std::to_string(v.pixel_box[2]) + " " + std::to_string(v.pixel_box[3]);
}

TEST_F(TiledViewportsTest, AReshapedViewHasItsDriverWindowOnItsNewPixelBox) {
  testing::install_recording_display_driver();
  testing::set_recording_driver_traits(3, 1);
  ASSERT_EQ(start_display(nullptr), 0);
  ASSERT_EQ(g_display_lists, 1);
  ASSERT_NE(testing::recording_driver(), nullptr);
  testing::recording_driver()->screen_width = 200;
  testing::recording_driver()->screen_height = 100;
  run({"2", ""});
  ViewportRecord* second = viewNumbered(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(last_window_opened(2), window_of(*second));
  // The second view split across: it keeps the upper half and its window follows.
  g_current_viewport = second;
  run({"2", "Horizontal"});
  ViewportRecord* third = viewNumbered(3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(second->screen_fraction[1], 0.5);
  EXPECT_EQ(window_of(*second), "openWindow 2 0 0 99 49");  // the upper half: rows 0 to 49
  EXPECT_EQ(last_window_opened(2), window_of(*second));
  EXPECT_EQ(last_window_opened(3), window_of(*third));
  EXPECT_EQ(viewport_window_count(), 2);
  // Joined again, the second view's window covers the whole left half.
  run({"Join", "2", "3"});
  EXPECT_EQ(second->screen_fraction[1], 0.0);
  EXPECT_EQ(window_of(*second), "openWindow 2 0 0 99 99");
  EXPECT_EQ(last_window_opened(2), window_of(*second));
  EXPECT_EQ(viewport_window_count(), 1);
  discard_extra_views();
  EXPECT_EQ(viewport_window_count(), 0);
  stop_display();
  testing::reset_recording_driver_traits();
  testing::clear_recorded_display_calls();
}

}  // namespace
}  // namespace tracery
