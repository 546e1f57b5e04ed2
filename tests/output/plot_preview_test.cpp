// The plot preview: the kept picture is shown again while the settings are unchanged, the
// plotted area's place on the paper with the warnings of an area too small to show, and the
// warning list with its count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "dialogs/dialog_manager.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/view_transform.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "output/plot_preview.h"
#include "output/plot_settings.h"
#include "platform/dialog_tiles.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"

namespace tracery {
namespace {

class PlotPreview : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    begin_entity(kCoreLine);
    g_current_entity.point1 = {0, 0, 0};
    g_current_entity.point2 = {10, 0, 0};
    g_current_entity.colour = 3;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  static PlotSettings window(double x2) {
    PlotSettings s = default_plot_settings();
    s.area_kind = 'W';
    const double w[4] = {0, -1, x2, 1};
    set_plot_window(s, w);
    return s;
  }
};

TEST_F(PlotPreview, UnchangedSettingsShowTheKeptPictureWithoutPlottingAgain) {
  PlotSettings s = window(10);
  ASSERT_EQ(prepare_full_preview(s), 0) << testing::printed_text();
  EXPECT_EQ(preview_plot_count(), 1);
  ASSERT_FALSE(preview_picture().empty());
  EXPECT_EQ(preview_picture()[0].colour, 3);
  // Nothing was sent to a device.
  EXPECT_EQ(testing::printed_text().find(lookup_message(73, 11)), std::string::npos) << testing::printed_text();
  const std::size_t vectors = preview_picture().size();
  EXPECT_EQ(prepare_full_preview(s), 1);
  EXPECT_EQ(preview_plot_count(), 1);
  EXPECT_EQ(preview_picture().size(), vectors);
  // Another window is plotted anew.
  EXPECT_EQ(prepare_full_preview(window(20)), 0);
  EXPECT_EQ(preview_plot_count(), 2);
  // A named view that is gone fails with its message and keeps nothing.
  PlotSettings v = default_plot_settings();
  v.area_kind = 'V';
  std::memcpy(v.area, "GONE", 5);
  EXPECT_EQ(prepare_full_preview(v), 2);
  EXPECT_NE(testing::printed_text().find("The preview could not be made"), std::string::npos);
  EXPECT_TRUE(preview_picture().empty());
}

TEST_F(PlotPreview, TheAreaLiesOnThePaperAndOneTooSmallIsNotDrawn) {
  PlotSettings s = default_plot_settings();
  s.plot_width = 36;
  s.plot_height = 24;
  PlotGeometry g;
  g.width = 18;
  g.height = 12;
  PartialPreview p = partial_preview(s, g, 0, 200, 150);
  EXPECT_TRUE(p.drawn);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.paper[0], 6);
  EXPECT_EQ(p.area[0], p.paper[0]);  // from the origin at the paper's lower left corner
  EXPECT_EQ(p.area[3], p.paper[3]);
  EXPECT_EQ(p.area[2] - p.area[0], static_cast<int>(18 * p.scale));
  // Smaller than 5 x 7 pixels: not drawn, flag 0x40 listed first.
  g.width = 0.5;
  p = partial_preview(s, g, kPlotExceedsArea, 200, 150);
  EXPECT_FALSE(p.drawn);
  EXPECT_EQ(p.flags, kPreviewAreaTiny | kPlotExceedsArea);
  const std::vector<std::string> lines = preview_warning_lines(p.flags);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "The plotted area is too small to show.");
  EXPECT_EQ(lines[1], "The plot is larger than the device's area.");
  EXPECT_EQ(lines[2], "Warnings: 2");
}

TEST_F(PlotPreview, TheAreaShowsItsEdgesOnThePaperDashedItsHeldEdgesAndTheOriginMark) {
  PlotSettings s = default_plot_settings();
  s.plot_width = 36;
  s.plot_height = 24;
  s.flags &= ~(kPlotRotate90 | kPlotRotate180);
  PlotGeometry g;
  g.width = 18;
  g.height = 12;
  const PartialPreview p = partial_preview(s, g, 0, 200, 150);
  ASSERT_TRUE(p.drawn);
  const int* a = p.area;
  std::vector<PreviewLine> lines = preview_area_lines(p);
  ASSERT_EQ(lines.size(), 6u);
  // From the origin at the paper's lower left: the left and bottom edges lie on the paper's
  // outline, 2 pixels inside it and dashed; the others solid; none held.
  const PreviewLine want[4] = {{a[0] + 2, a[1], a[0] + 2, a[3] - 2, 5, 1},
                               {a[0] + 2, a[1], a[2], a[1], 5, 0},
                               {a[2], a[1], a[2], a[3] - 2, 5, 0},
                               {a[0] + 2, a[3] - 2, a[2], a[3] - 2, 5, 1}};
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(std::vector<int>({lines[e].x1, lines[e].y1, lines[e].x2, lines[e].y2, lines[e].colour, lines[e].dashed}),
              std::vector<int>({want[e].x1, want[e].y1, want[e].x2, want[e].y2, want[e].colour, want[e].dashed}));
  }
  // The mark: two lines of colour -1 from a point inside the lower left corner, inwards.
  EXPECT_EQ(lines[4].colour, -1);
  EXPECT_EQ(lines[4].x1, a[0] + 4);
  EXPECT_EQ(lines[4].y1, a[3] - 4);
  EXPECT_GT(lines[4].x2, lines[4].x1);
  EXPECT_LT(lines[5].y2, lines[5].y1);
  // Each turn moves the mark to the corner of the origin.
  const struct {
    std::uint32_t bits;
    bool right, top;
  } turns[] = {{kPlotRotate90, false, true}, {kPlotRotate180, true, true}, {kPlotRotate90 | kPlotRotate180, true, false}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.bits);
    PlotSettings r = s;
    r.flags |= t.bits;
    const PartialPreview q = partial_preview(r, g, 0, 200, 150);
    ASSERT_TRUE(q.drawn);
    lines = preview_area_lines(q);
    ASSERT_EQ(lines.size(), 6u);
    const int mx = (lines[4].x1 + lines[4].x2) / 2, my = (lines[5].y1 + lines[5].y2) / 2;
    const int cx = (q.area[0] + q.area[2]) / 2, cy = (q.area[1] + q.area[3]) / 2;
    EXPECT_EQ(mx > cx, t.right);
    EXPECT_EQ(my < cy, t.top);
  }
  // An area larger than the picture is held to it: the held edges in colour 3.
  g.width = 60;
  const PartialPreview big = partial_preview(s, g, 0, 200, 150);
  ASSERT_TRUE(big.drawn);
  EXPECT_EQ(big.clamped, 2);
  lines = preview_area_lines(big);
  EXPECT_EQ(lines[2].colour, 3);
  EXPECT_EQ(lines[0].colour, 5);
  // Nothing for an area not drawn.
  g.width = 0.5;
  EXPECT_TRUE(preview_area_lines(partial_preview(s, g, 0, 200, 150)).empty());
}

TEST_F(PlotPreview, ADashedLineIsThreePixelsDrawnEverySix) {
  using Dash = std::array<int, 4>;
  EXPECT_EQ(dashed_image_line(10, 5, 24, 5, 1), (std::vector<Dash>{{10, 5, 12, 5}, {16, 5, 18, 5}, {22, 5, 24, 5}}));
  EXPECT_EQ(dashed_image_line(10, 5, 23, 5, 1), (std::vector<Dash>{{10, 5, 12, 5}, {16, 5, 18, 5}, {22, 5, 23, 5}}));
  // Vertical and drawn backwards, from its first end.
  EXPECT_EQ(dashed_image_line(3, 20, 3, 8, 0), (std::vector<Dash>{{3, 20, 3, 18}, {3, 14, 3, 12}, {3, 8, 3, 8}}));
  EXPECT_EQ(dashed_image_line(3, 8, 3, 8, 0), (std::vector<Dash>{{3, 8, 3, 8}}));
}

TEST_F(PlotPreview, EveryWarningAddsItsLineAndTheCount) {
  const int flags[] = {0x40, 0x20, 0x10, 0x1, 0x2, 0x4, 0x8};
  int all = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    all |= flags[i];
    const std::vector<std::string> lines = preview_warning_lines(all);
    ASSERT_EQ(lines.size(), i + 2);
    EXPECT_EQ(lines.back(), "Warnings: " + std::to_string(i + 1));
  }
  EXPECT_EQ(preview_warning_lines(0), (std::vector<std::string>{"Warnings: 0"}));
  int x1 = -3, y1 = 2, x2 = 250, y2 = 40;
  EXPECT_EQ(clamp_preview_rectangle(&x1, &y1, &x2, &y2, 200, 150), 1 | 2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 199);
}

// The full preview zoomed into a part of the paper, zoomed in and out and panned by a drag: the
// part shown fills the view, stays within the paper, and every line reaches the driver held to
// the view's pixels.
TEST_F(PlotPreview, TheFullPreviewZoomsPansAndHoldsItsLinesToTheView) {
  constexpr int kW = 200, kH = 100;
  ASSERT_EQ(prepare_full_preview(window(10)), 0) << testing::printed_text();
  EXPECT_EQ(g_preview_zoomed, 0);
  int x = 0, y = 0;
  preview_pixel(kW, kH, 0, 0, &x, &y);
  const int whole[2] = {x, y};
  // Too narrow a window changes nothing.
  EXPECT_EQ(preview_zoom_to_pixels(kW, kH, 50, 50, 52, 20), 0);
  EXPECT_EQ(g_preview_zoomed, 0);
  // Zoomed into the rectangle (40,20)-(80,60), corners given in any order: its middle comes to the
  // middle of the picture, twice as large or more.
  int mx = 0, my = 0;
  preview_pixel(kW, kH, 0, 0, &x, &y);
  ASSERT_EQ(preview_zoom_to_pixels(kW, kH, 80, 20, 40, 60), 1);
  EXPECT_EQ(g_preview_zoomed, 1);
  int ax = 0, ay = 0, bx = 0, by = 0;
  preview_pixel(kW, kH, 1000, 1000, &ax, &ay);
  preview_pixel(kW, kH, 2000, 1000, &bx, &by);
  const int zoomed_step = bx - ax;
  preview_show_whole_paper();
  int cx = 0, cy = 0;
  preview_pixel(kW, kH, 1000, 1000, &cx, &cy);
  preview_pixel(kW, kH, 2000, 1000, &mx, &my);
  EXPECT_GE(zoomed_step, 2 * (mx - cx));
  ASSERT_EQ(preview_zoom_to_pixels(kW, kH, 80, 20, 40, 60), 1);
  // A drag moves the picture with the pointer.
  preview_pixel(kW, kH, 6000, 6000, &ax, &ay);
  preview_pan_pixels(kW, kH, 10, -5);
  preview_pixel(kW, kH, 6000, 6000, &bx, &by);
  EXPECT_NEAR(bx - ax, 10, 1);
  EXPECT_NEAR(by - ay, -5, 1);
  // A drag past the paper's corner stops there: the origin stays at the margin.
  preview_pan_pixels(kW, kH, 5000, -5000);
  preview_pixel(kW, kH, 0, 0, &x, &y);
  EXPECT_EQ(x, whole[0]);
  EXPECT_EQ(y, whole[1]);
  // Drawn through the driver: every vector lies in the view's pixels.
  testing::RecordingDisplayDriver driver;
  g_display_driver = &driver;
  ViewportRecord view;
  view.pixel_box[2] = kW - 1;
  view.pixel_box[3] = kH - 1;
  testing::recorded_display_calls().clear();
  EXPECT_EQ(run_full_preview(view), 0);
  g_display_driver = nullptr;
  int vectors = 0;
  for (const std::string& call : testing::recorded_display_calls()) {
    int x1, y1, x2, y2, colour;
    if (std::sscanf(call.c_str(), "vector %d %d %d %d %d", &x1, &y1, &x2, &y2, &colour) != 5) continue;
    ++vectors;
    for (int v : {x1, x2}) EXPECT_TRUE(v >= 0 && v < kW) << call;
    for (int v : {y1, y2}) EXPECT_TRUE(v >= 0 && v < kH) << call;
  }
  EXPECT_GT(vectors, 2);  // the paper's two edges at the origin and the plotted line
  // Zoomed in further and then out past the paper: the whole paper again.
  preview_zoom_by(2.0);
  EXPECT_EQ(g_preview_zoomed, 1);
  preview_zoom_by(0.01);
  EXPECT_EQ(g_preview_zoomed, 0);
  preview_pixel(kW, kH, 0, 0, &x, &y);
  EXPECT_EQ(x, whole[0]);
  EXPECT_EQ(y, whole[1]);
  // A new picture is shown whole.
  ASSERT_EQ(preview_zoom_to_pixels(kW, kH, 80, 20, 40, 60), 1);
  ASSERT_EQ(prepare_full_preview(window(20)), 0);
  EXPECT_EQ(g_preview_zoomed, 0);
}

// The full preview on a screen with its floating dialog: zoom runs the view box over the
// picture (driven here by pointer events) and shows the part chosen, until the end button; a
// cancelled box ends the preview with the part shown as it was. The view is as before.
class PreviewScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = 240;
    *height = 120;
  }
};
int no_keys() { return -1; }

class PreviewSession : public PlotPreview {
 protected:
  void SetUp() override {
    PlotPreview::SetUp();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    set_answer_source(read_input_line);
    set_key_source(no_keys);
    testing::g_scripted_events.clear();
    set_event_pump(testing::pump_one_scripted_event);
    start_session_display();
    ASSERT_NE(g_current_viewport, nullptr);
    ASSERT_EQ(start_dialogs(testing::source_path("data/dialogs/base.dlg").c_str()), 1);
  }
  void TearDown() override {
    dialog_clear_script();
    end_all_dialogs();
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    PlotPreview::TearDown();
  }
  static void script(const char* text) {
    int bad = 0;
    ASSERT_EQ(dialog_script_from_text(text, &bad), 1) << bad;
  }
  // The pixels 1000 steps apart across, and the pixel of a step, on the current view.
  static int step_pixels() {
    const ViewportRecord& vp = *g_current_viewport;
    int ax, ay, bx, by;
    preview_pixel(view_pixel_width(vp), view_pixel_height(vp), 1000, 1000, &ax, &ay);
    preview_pixel(view_pixel_width(vp), view_pixel_height(vp), 2000, 1000, &bx, &by);
    return bx - ax;
  }
  // The times the picture was drawn anew: each starts by clearing the view.
  static int pictures_drawn() {
    int n = 0;
    for (const std::string& call : testing::recorded_display_calls()) n += call == "refresh";
    return n;
  }
  PreviewScreen driver_;
};

TEST_F(PreviewSession, ZoomShowsTheBoxChosenWithThePointerUntilTheEndButton) {
  ASSERT_EQ(prepare_full_preview(window(10)), 0) << testing::printed_text();
  ViewportRecord& vp = *g_current_viewport;
  const double height = vp.view_height, centre[2] = {vp.view_centre[0], vp.view_centre[1]};
  double window_before[4];
  std::memcpy(window_before, vp.screen_window, sizeof window_before);
  const int whole = step_pixels();
  const int left = std::min(vp.pixel_box[0], vp.pixel_box[2]), top = std::min(vp.pixel_box[1], vp.pixel_box[3]);
  const int mx = left + view_pixel_width(vp) / 2, my = top + view_pixel_height(vp) / 2;
  // A pick turns the box to sizing, its right edge follows the pointer to the middle (half the
  // view wide); a pick turns it back to panning and it follows the pointer; Enter takes it.
  testing::post_pick_at_pixel(mx, my);
  testing::post_motion_at_pixel(mx + 1, my);
  testing::post_pick_at_pixel(mx + 1, my);
  testing::post_motion_at_pixel(mx, my);
  testing::post_keys("\n");
  script("press zoom\npress end\n");
  testing::clear_recorded_display_calls();
  EXPECT_EQ(run_preview_session(), 1);
  EXPECT_EQ(dialog_script_remaining(), 0u);
  EXPECT_TRUE(testing::g_scripted_events.empty());
  EXPECT_EQ(g_preview_zoomed, 1);
  EXPECT_GT(step_pixels(), whole * 3 / 2) << whole;
  EXPECT_EQ(pictures_drawn(), 2) << "drawn whole and then zoomed";
  // The view's own window and place are as they were.
  EXPECT_DOUBLE_EQ(vp.view_height, height);
  EXPECT_DOUBLE_EQ(vp.view_centre[0], centre[0]);
  EXPECT_DOUBLE_EQ(vp.view_centre[1], centre[1]);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(vp.screen_window[i], window_before[i]);

  // A cancelled box ends the preview and keeps the part shown; the end button at once draws the
  // picture once.
  const int zoomed = step_pixels();
  testing::post_cancel();
  script("press zoom\npress end\n");
  testing::clear_recorded_display_calls();
  EXPECT_EQ(run_preview_session(), 1);
  EXPECT_EQ(pictures_drawn(), 1);
  EXPECT_EQ(dialog_script_remaining(), 1u) << "ended by the cancel";
  EXPECT_EQ(step_pixels(), zoomed);
  dialog_clear_script();
  script("press end\n");
  testing::clear_recorded_display_calls();
  EXPECT_EQ(run_preview_session(), 1);
  EXPECT_EQ(pictures_drawn(), 1);
  EXPECT_EQ(step_pixels(), zoomed);
  // Without dialogs the picture is drawn and left on the screen.
  dialog_clear_script();
  testing::clear_recorded_display_calls();
  EXPECT_EQ(run_preview_session(), 0);
  EXPECT_EQ(pictures_drawn(), 1);
}

}  // namespace
}  // namespace tracery
