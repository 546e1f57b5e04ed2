// A drawing plotted through the recording device: one pass per pen, the later passes replayed
// from the vector stream of the first, pens taken from the device's pen numbers, and a cancel
// that stops the plot with nothing completed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "foundation/entity_record.h"
#include "output/device_config_file.h"
#include "output/pen_ordering.h"
#include "output/plot_command.h"
#include "output/plot_engine.h"
#include "support/drawing_fixture.h"
#include "support/recording_plot_driver.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::RecordingPlotDevice;

class PlotPasses : public DrawingTest {
 protected:
  void appendLine(double y, int colour, int layer = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = Point3{0, y, 0};
    g_current_entity.point2 = Point3{10, y, 0};
    g_current_entity.colour = static_cast<int16_t>(colour);
    g_current_entity.layer = static_cast<int16_t>(layer);
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  // Plots the window 0,0 .. 10,10 at 100 steps a drawing unit.
  int plot(RecordingPlotDevice& device) {
    PlotSettings s = default_plot_settings();
    s.area_kind = 'W';
    const double w[4] = {0, 0, 10, 10};
    set_plot_window(s, w);
    s.flags |= kPlotScaleGiven;
    s.scale_plotted = 0.1;
    s.scale_drawing = 1.0;
    PlotAreaSources sources;
    PlotGeometry g;
    compute_plot_transform(s, sources, 2, 0, &g);
    return run_plot_passes(s, g, device.driver());
  }
  // The pens selected, in order, each once per run of strokes.
  static std::vector<int> pens(const RecordingPlotDevice& d) {
    std::vector<int> out;
    for (const auto& c : d.calls)
      if (c[0] == 'P') out.push_back(std::stoi(c.substr(1)));
    return out;
  }
};

TEST_F(PlotPasses, EachPenGetsItsOwnPassAndLaterPassesReplayTheFirst) {
  appendLine(1, 1);
  appendLine(2, 2);
  appendLine(3, 1);
  appendLine(4, 3);
  // Every pass polls at least once: a plot that keeps passing is stopped and fails here.
  static int polls;
  polls = 0;
  g_plot_cancel_poll = [] { return ++polls > 100 ? 1 : 0; };
  RecordingPlotDevice device;
  ASSERT_EQ(plot(device), 1) << testing::printed_text();
  g_plot_cancel_poll = nullptr;
  EXPECT_EQ(device.begun, 1);
  EXPECT_EQ(device.ended, 1);
  EXPECT_EQ(pens(device), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(device.strokes().size(), 8u);  // a move and a draw per line
  EXPECT_EQ(g_plot_counters.passes, 3);
  // The drawing was drawn once; the two later passes replayed the deferred vectors.
  EXPECT_EQ(g_plot_counters.entities, 4);
  EXPECT_GT(g_plot_counters.replay_vectors, 0);
  const std::string& out = testing::printed_text();
  for (const char* done : {"The pass for pen 1 is done.", "The pass for pen 2 is done.", "The pass for pen 3 is done.",
                           "The plot was made in 3 passes, one for each pen."})
    EXPECT_NE(out.find(done), std::string::npos) << done << "\n" << out;
}

TEST_F(PlotPasses, PensComeFromTheDevicesPenNumbers) {
  appendLine(1, 1);
  appendLine(2, 2);
  g_device_parameters = default_device_parameters(kPenTakesNumbers, 8, 1000.0);
  g_device_parameters.pen_numbers[1] = 6;
  g_device_parameters.pen_numbers[2] = 6;
  RecordingPlotDevice device;
  ASSERT_EQ(plot(device), 1);
  // Both colours share pen 6: one pass.
  EXPECT_EQ(pens(device), (std::vector<int>{6}));
  EXPECT_EQ(g_plot_counters.passes, 1);
  EXPECT_EQ(testing::printed_text().find("passes"), std::string::npos);
}

TEST_F(PlotPasses, ByLayerLinesPlotWithTheirLayersPen) {
  g_layer_colours.assign(1, 4);  // layer 0 is colour 4
  appendLine(1, kColourByLayer, 0);
  RecordingPlotDevice device;
  ASSERT_EQ(plot(device), 1);
  EXPECT_EQ(pens(device), (std::vector<int>{4}));
}

TEST_F(PlotPasses, ACancelStopsThePlotWithNothingCompleted) {
  for (int i = 0; i < 40; ++i) appendLine(0.2 * i, 1 + i % 2);
  g_plot_cancel_poll = [] { return 1; };
  RecordingPlotDevice device;
  EXPECT_EQ(plot(device), 0);
  EXPECT_EQ(device.ended, 0);
  EXPECT_LT(g_plot_counters.entities, 40);
  g_plot_cancel_poll = nullptr;
}

}  // namespace
}  // namespace tracery
