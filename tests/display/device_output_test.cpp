/*
 * Drives the display layer's drawing, clearing, window and redraw calls through a recording driver
 * and compares the text log of driver calls with exact expected lines. The fixture puts one view
 * on the view chain; a test then calls start, which opens the display and empties the log, so that
 * only the test's own output is compared. Each successful start is paired with stop_display, which
 * checks for windows left open. Much of the state is global (draw colour, highlight, tiled mode,
 * driver), so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/device_output.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::recorded_display_calls;
using testing::TraceryTest;
using Calls = std::vector<std::string>;

// One 100 x 50 pixel view at (200, 300), drawn through the recording driver without display
// lists (the recording driver's display-list services are withdrawn).
class DeviceOutputTest : public TraceryTest {
 protected:
  // The pixel box holds inclusive corners, so it agrees with the window size: 200 + 100 - 1 = 299
  // across and 300 + 50 - 1 = 349 down. The chain is given the address of the member, not of a
  // temporary.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    testing::install_recording_display_driver();
    view_ = ViewportRecord{};
    view_.view_number = 2;
    view_.window_width = 100;
    view_.window_height = 50;
    view_.pixel_box[0] = 200;
    view_.pixel_box[1] = 300;
    view_.pixel_box[2] = 299;
    view_.pixel_box[3] = 349;
    append_view(&view_);
  }
  // The driver's traits and call log are kept outside the fixture object, so without these resets
  // one test's fill code or calls would carry over into the next.
  void TearDown() override {
    testing::reset_recording_driver_traits();
    testing::clear_recorded_display_calls();
    TraceryTest::TearDown();
  }
  // Services can be withdrawn only after start_display, because g_display_driver is the driver
  // which that call opened. The log is cleared last to drop what opening wrote. A failed ASSERT
  // here returns from this helper only, not from the calling test.
  void start(int fill_code = 1, bool lists = false) {
    testing::set_recording_driver_traits(3, fill_code);
    ASSERT_EQ(start_display(nullptr), 0);
    if (!lists) {
      g_display_driver->withdraw(kDisplayListServices);
      g_display_lists = 0;
    }
    testing::clear_recorded_display_calls();
  }
  static Calls calls() { return recorded_display_calls(); }
  ViewportRecord view_{};
};

TEST_F(DeviceOutputTest, FillCodesAreNormalised) {
  // A negative code is a line-fill step: -5 gives step 5 and -32 gives step 32, while 0 and the
  // too-large -40 fall back to step 1; all of these normalise to 1. Positive codes have step 0,
  // and 3 is the one that sets the whole-polygon flag, normalising to 2.
  struct Case {
    int code, step, whole, normalised;
  } cases[] = {{0, 1, 0, 1}, {-40, 1, 0, 1}, {-5, 5, 0, 1}, {-32, 32, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 2}, {3, 0, 1, 2}};
  for (const Case& c : cases) {
    start(c.code);
    EXPECT_EQ(g_polygon_fill_step, c.step) << c.code;
    EXPECT_EQ(g_driver_fills_polygons, c.whole) << c.code;
    EXPECT_EQ(g_polygon_fill_code, c.normalised) << c.code;
    stop_display();
    EXPECT_EQ(g_command_window_present, 0);
  }
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(DeviceOutputTest, AFillCodeOutsideTheKnownOnesIsReported) {
  start(7);
  // The bad code does not refuse the display: start still requires 0 from start_display, and the
  // single assertion is the only sign.
  expectReports(ReportKind::Assertion, 1);
  stop_display();
}

TEST_F(DeviceOutputTest, ADriverThatCannotOpenGivesMinusOneAndTheMessage) {
  register_display_driver(0, [](const char*) -> DisplayDriver* { return nullptr; });
  std::string out;
  static std::string* sink;
  // The sink lambda captures nothing and reaches the local string through this static pointer, so
  // the sink has to be removed before the string goes out of scope.
  sink = &out;
  set_output_sink([](const char* text) { *sink += text; });
  EXPECT_EQ(start_display(nullptr), -1);
  set_output_sink(nullptr);
  EXPECT_EQ(g_command_window_present, 0);
  EXPECT_NE(out.find(lookup_message(128, 1)), std::string::npos) << out;
}

TEST_F(DeviceOutputTest, OutputLandsAtTheViewsOriginAndIsClipped) {
  start();
  g_draw_colour = 3;
  mark_viewport_point(5, 6);
  draw_viewport_vector(1, 2, 10, 20, 5);
  draw_viewport_vector_2(0, 0, 150, 0, 4);  // clipped at the right edge
  draw_viewport_vector(-10, -10, -1, -1, 5);  // entirely outside: nothing
  draw_viewport_box(3, 4, 5, 6);
  draw_unclipped_vector(0, 0, 150, 0, 2);
  // Each point is moved by the view's origin: (5, 6) becomes (205, 306). The clipped vector stops
  // at the view's last column, 200 + 99 = 299, whereas the unclipped one runs on to 200 + 150 =
  // 350. The box takes its colour from g_draw_colour, the vectors from their argument.
  EXPECT_EQ(calls(), (Calls{"markPoint 205 306", "box 201 302 210 320 5 0 1 0", "vector 200 300 299 300 4",
                            "box 203 304 205 306 3 0 0 0", "vector 200 300 350 300 2"}));
  stop_display();
}

TEST_F(DeviceOutputTest, HighlightAddsItsColourBit) {
  start();
  g_highlight_mode = 1;
  draw_viewport_vector(0, 0, 1, 1, 5);
  draw_device_vector(0, 0, 1, 1, 5);
  fill_device_line(0, 0, 1, 1);
  g_highlight_mode = 0;
  fill_device_line(0, 0, 1, 1);
  // The highlight bit is 4096. Vectors carry it in the colour, 5 + 4096 = 4101; line fills keep
  // colour 7 and carry it in the last value, 1024 + 4096 = 5120. Device calls add no view origin,
  // hence the coordinates from 0.
  EXPECT_EQ(calls(), (Calls{"box 200 300 201 301 4101 0 1 0", "vector 0 0 1 1 4101",
                            "box 0 0 1 1 7 0 1 5120", "box 0 0 1 1 7 0 1 1024"}));
  stop_display();
}

TEST_F(DeviceOutputTest, PolygonsGoByTheDriversFillCode) {
  DevicePoint tri[3] = {{0, 0}, {10, 0}, {0, 4}};
  start(1);
  fill_viewport_polygon(tri, 3, 0, 1);
  fill_viewport_polygon(tri, 2, 0, 1);
  fill_viewport_polygon(tri, 1, 0, 0);
  fill_viewport_polygon(tri, 0, 0, 1);
  // Degenerate polygons shrink with their point count: two points go out as a line-shaped box, one
  // as a single-pixel box, and none makes no call.
  EXPECT_EQ(calls(), (Calls{"polygon 3 200,300 210,300 200,304 -1 7 0", "box 200 300 210 300 7 0 1 1024",
                            "box 200 300 200 300 7 0 0 0"}));
  stop_display();

  start(3);
  fill_viewport_polygon(tri, 3, 1, 1);
  EXPECT_EQ(calls(), (Calls{"polygon 3 200,300 210,300 200,304 1 7 2"}));
  stop_display();

  // System fill with step 2: spans on rows 0 and 2 from the left edge to the slanted one (the
  // apex row 4 holds no span).
  start(-2);
  fill_viewport_polygon(tri, 3, 0, 1);
  // The slanted edge is at x = 10 on row 0 and x = 5 on row 2; each span ends one pixel before it,
  // at 209 and 204.
  EXPECT_EQ(calls(), (Calls{"box 200 300 209 300 7 0 1 1024", "box 200 302 204 302 7 0 1 1024"}));
  stop_display();
}

TEST_F(DeviceOutputTest, APerViewPolygonIsClippedToTheView) {
  DevicePoint square[4] = {{-10, -10}, {20, -10}, {20, 20}, {-10, 20}};
  start(3);
  fill_viewport_polygon(square, 4, 1, 1);
  // The corners at -10 are pulled to the view's edge at 0 and those at 20 lie inside, so the
  // clipped square is still four points, from (200, 300) to (220, 320).
  EXPECT_EQ(calls(), (Calls{"polygon 4 200,300 220,300 220,320 200,320 1 7 2"}));
  view_.driver_window.visible = 0;
  testing::clear_recorded_display_calls();
  fill_viewport_polygon(square, 4, 1, 1);
  expectReports(ReportKind::Assertion, 1);
  stop_display();
}

TEST_F(DeviceOutputTest, ClearingUsesTheWholeScreenWithOneViewAndTheBoxWithMany) {
  start(3);
  clear_viewport();
  EXPECT_EQ(calls(), (Calls{"refresh"}));
  ViewportRecord second{};
  second.view_number = 3;
  // Appending a second view is what sets g_multiple_viewports, which moves clearing from the whole
  // screen to the view's own box.
  append_view(&second);
  ASSERT_EQ(g_multiple_viewports, 1);
  testing::clear_recorded_display_calls();
  // The erasing polygon goes out in colour 0, so a draw colour of 5 shows that clearing puts the
  // caller's colour back.
  g_draw_colour = 5;
  clear_viewport();
  EXPECT_EQ(calls(), (Calls{"polygon 4 200,300 299,300 299,349 200,349 1 0 0"}));
  EXPECT_EQ(g_draw_colour, 5);
  // A driver that offers the pixel-box erase clears the pixel box itself.
  g_display_driver->offer(kServiceErasePixelBox);
  testing::clear_recorded_display_calls();
  clear_viewport();
  EXPECT_EQ(calls(), (Calls{"erasePixelBox 200 300 299 349"}));
  // The second view is a local variable and the chain holds its address, so it must be unlinked
  // before the test returns.
  unlink_view(&second);
  stop_display();
}

TEST_F(DeviceOutputTest, WindowNodesAreCheckedWhenOpenedAndClosed) {
  start(1, true);
  ASSERT_EQ(g_display_lists, 1);
  open_viewport_window(&view_);
  EXPECT_EQ(pendingReports(), 0u);
  EXPECT_EQ(viewport_window_count(), 1);
  // The recording driver does not answer: the window is left without a driver size.
  EXPECT_EQ(view_.driver_window.window_size[0], kNoDriverWindow);
  EXPECT_EQ(view_.driver_window.window_size[1], kNoDriverWindow);
  // Opening an open window is refused with an assertion and must not count twice; otherwise the
  // single close below would leave the count at 1.
  open_viewport_window(&view_);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(viewport_window_count(), 1);
  close_viewport_window(&view_);
  EXPECT_EQ(viewport_window_count(), 0);
  close_viewport_window(&view_);
  expectReports(ReportKind::Assertion, 1);
  int opens = 0, closes = 0;
  for (const std::string& c : calls()) {
    // rfind with position 0 tests for a prefix. The trailing space ends the view number, so a view
    // 20 would not match.
    if (c.rfind("openWindow 2 ", 0) == 0) ++opens;
    if (c == "closeWindow 2") ++closes;
  }
  EXPECT_EQ(opens, 1) << "the second open was refused";
  EXPECT_EQ(closes, 1);
  // Without display lists there is no driver window.
  stop_display();
  start();
  open_viewport_window(&view_);
  EXPECT_EQ(view_.driver_window.window_size[0], kNoDriverWindow);
  close_viewport_window(&view_);
  stop_display();
}

TEST_F(DeviceOutputTest, AWindowLeftOpenIsReportedWhenTheDisplayStops) {
  start();
  // No display lists are in use, so there is no driver window, yet the view's window still counts
  // as open and stop_display reports it.
  open_viewport_window(&view_);
  stop_display();
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(DeviceOutputTest, IdsSkipThoseOtherViewsUse) {
  ViewportRecord second{};
  second.view_number = 3;
  second.driver_window.window_id = 3;
  append_view(&second);
  view_.driver_window.window_id = 0;
  // The second view holds window id 3, so this view gets 5. Window ids and display list ids do not
  // exclude each other: 3 is still free as a list id.
  EXPECT_EQ(allocate_window_id(&view_), 5);
  EXPECT_EQ(allocate_display_list_id(&view_), 3);
  unlink_view(&second);
}

// Kept at namespace scope so that the lambdas below can append without capturing. One shared list
// also shows the order of calls across different services.
std::vector<std::string> g_service_calls;

TEST_F(DeviceOutputTest, RedrawsClearTheRedrawWordsAroundASuspendedDrag) {
  start();
  g_service_calls.clear();
  DisplayServices services;
  services.suspend_drag = [] { g_service_calls.push_back("suspend"); };
  services.resume_drag = [] { g_service_calls.push_back("resume"); };
  services.draw_axis_indicator = [] { g_service_calls.push_back("axis"); };
  services.display_phase = [] { return 3; };
  set_display_services(services);
  ViewChainHooks hooks;
  hooks.draw_border = [](ViewportRecord* v, int margin, int) {
    g_service_calls.push_back("border " + std::to_string(v->view_number) + " " + std::to_string(margin));
  };
  set_view_chain_hooks(hooks);
  view_.driver_window.redraw_needed = 1;
  view_.driver_window.redraw_state = 3;
  redraw_screen();
  EXPECT_EQ(view_.driver_window.redraw_needed, 0);
  // Suspend has to come first and resume last, so that nothing is drawn while a drag is active.
  EXPECT_EQ(g_service_calls, (std::vector<std::string>{"suspend", "axis", "resume"}));
  EXPECT_EQ(calls(), (Calls{"refresh"})) << "one view: the whole screen";
  g_service_calls.clear();
  g_tiled_mode = 1;
  redraw_all_viewports();
  // The state goes from 3 to 2: the low bit is cleared and the other one kept.
  EXPECT_EQ(view_.driver_window.redraw_state, 2);
  EXPECT_EQ(g_service_calls, (std::vector<std::string>{"suspend", "border 2 1", "resume"}));
  EXPECT_EQ(g_current_viewport, &view_);
  // The display-list level counts up with code 2 and down with -2, which refreshes.
  testing::clear_recorded_display_calls();
  view_.driver_window.needs_regeneration = 1;
  // The regeneration flag is already cleared on the way up, before the level returns to 0.
  driver_display_list_call(2);
  EXPECT_EQ(view_.driver_window.needs_regeneration, 0);
  EXPECT_EQ(g_display_list_level, 1);
  driver_display_list_call(-2);
  EXPECT_EQ(g_display_list_level, 0);
  EXPECT_EQ(calls(), (Calls{"refresh"}));
  stop_display();
}

TEST_F(DeviceOutputTest, AScreenSizeChangeIsActedOnOnlyWhenTheDriverSaysSo) {
  start();
  g_tiled_mode = 1;
  static int remapped;
  // A static keeps its value between runs of the test in one process, so it is zeroed here and not
  // only by its initialisation.
  remapped = 0;
  DisplayServices services;
  services.remap_view = [](ViewportRecord*) { ++remapped; };
  set_display_services(services);
  handle_screen_resize();
  EXPECT_EQ(remapped, 0);
  testing::recording_driver()->size_changed_answer = 1;
  handle_screen_resize();
  EXPECT_EQ(remapped, 1);
  EXPECT_EQ(g_current_viewport, &view_);
  stop_display();
}

}  // namespace
}  // namespace tracery
