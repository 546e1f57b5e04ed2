// The plot preview: the kept picture is shown again while the settings are unchanged, the
// plotted area's place on the paper with the warnings of an area too small to show, and the
// warning list with its count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/current_entity.h"
#include "foundation/messages.h"
#include "output/plot_preview.h"
#include "output/plot_settings.h"
#include "support/drawing_fixture.h"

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

}  // namespace
}  // namespace tracery
