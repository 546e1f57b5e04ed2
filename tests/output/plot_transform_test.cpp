/*
 * Checks how plot settings and a drawing area become a plot geometry: scale, size, origin, window
 * and the device's step offsets. A table covers the choice of area, fitting, given scales,
 * rotation and cutting, one setting or combination per case, against the same display, extents and
 * limits. Separate tests take the edges: a window without size, extreme or non-finite stored
 * numbers, an unknown area kind and the turning of a point. Sizes and origins are in paper units,
 * and the number of steps per unit converts them for the device.
 */
#include "output/plot_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/tracery_test.h"

namespace tracery {
namespace {

// One row of the table: the settings that differ from the defaults, followed by the geometry they
// must give.
struct TransformCase {
  const char* name;
  char area;
  std::uint32_t flags;       // settings flags
  // Used together with a drawing side fixed at 1, so the number is itself the scale. Without the
  // flag the area is fitted to the paper and this value has no effect.
  double scale_plotted;      // with kPlotScaleGiven
  double origin_x, origin_y;
  double steps;              // steps per unit
  double window_w[4];        // the stored window for 'W'
  int perspective;
  int has_extents;
  // Expected:
  double scale;
  // A rotated plot is moved to the far side of the paper: turned by 180 degrees, 10 x 5 lands at
  // 36 - 10 = 26 and 24 - 5 = 19. A negative origin shortens the plot instead: -1,-2 leaves 9 x 3,
  // starting at 1,2 in the window.
  double width, height, ox, oy;
  double window[4];
  // At origin 10 a plot 36 wide would end at 46, beyond the device's 36. It is reported at full
  // width, or cut to 26 when clipping is on. The range limit is in steps: at 2000 per unit, 65535
  // / 2000 gives 32.7675.
  int result_flags;
  // The final origin times the steps per unit, so an origin of 26,19 at 1000 steps is 26000,19000.
  std::int32_t offset_x, offset_y;
};

// Sources of every case: display (-5,-5)-(5,5), extents (0,0)-(10,5), limits (0,0)-(12,9).
const TransformCase kCases[] = {
    {"ExtentsFitted", 'E', 0, 1, 0, 0, 1000, {}, 0, 1, 3.6, 36, 18, 0, 0, {0, 0, 10, 5}, 0, 0, 0},
    {"DisplayFitted", 'D', 0, 1, 0, 0, 1000, {}, 0, 1, 2.4, 24, 24, 0, 0, {-5, -5, 5, 5}, 0, 0, 0},
    {"LimitsFitted", 'L', 0, 1, 0, 0, 1000, {}, 0, 1, 24.0 / 9, 32, 24, 0, 0, {0, 0, 12, 9}, 0, 0, 0},
    {"LimitsInPerspectiveAreExtents", 'L', 0, 1, 0, 0, 1000, {}, 1, 1, 3.6, 36, 18, 0, 0, {0, 0, 10, 5}, 0, 0, 0},
    {"WindowAtGivenScale", 'W', kPlotScaleGiven, 1, 1, 2, 1000, {2, 2, 4, 3}, 0, 1, 1, 2, 1, 1, 2, {2, 2, 4, 3}, 0, 1000, 2000},
    // 90 degrees: the window turns to x -5..0, y 0..10; the origin moves by plot height - h in y.
    {"Rotate90MovesTheOriginInY", 'E', kPlotScaleGiven | kPlotRotate90, 1, 0, 0, 1000, {}, 0, 1, 1, 5, 10, 0, 14, {-5, 0, 0, 10}, 0, 0, 14000},
    {"Rotate180MovesTheOriginInBoth", 'E', kPlotScaleGiven | kPlotRotate180, 1, 0, 0, 1000, {}, 0, 1, 1, 10, 5, 26, 19, {-10, -5, 0, 0}, 0, 26000, 19000},
    {"Rotate270MovesTheOriginInX", 'E', kPlotScaleGiven | kPlotRotate90 | kPlotRotate180, 1, 0, 0, 1000, {}, 0, 1, 1, 5, 10, 31, 0, {0, -10, 5, 0}, 0, 31000, 0},
    // A negative origin cuts the plot on the left instead of moving it.
    {"NegativeOriginCuts", 'E', kPlotScaleGiven, 1, -1, -2, 1000, {}, 0, 1, 1, 9, 3, 0, 0, {1, 2, 10, 5}, 0, 0, 0},
    // Larger than the paper: cut to the paper on the right.
    {"CutToThePaper", 'W', kPlotScaleGiven, 1, 0, 0, 1000, {0, 0, 50, 5}, 0, 1, 1, 36, 5, 0, 0, {0, 0, 36, 5}, 0, 0, 0},
    {"BeyondTheDeviceAreaIsReported", 'W', kPlotScaleGiven, 1, 10, 0, 1000, {0, 0, 50, 5}, 0, 1, 1, 36, 5, 10, 0, {0, 0, 36, 5}, kPlotExceedsArea, 10000, 0},
    {"BeyondTheDeviceAreaIsClipped", 'W', kPlotScaleGiven | kPlotClipToArea, 1, 10, 0, 1000, {0, 0, 50, 5}, 0, 1, 1, 26, 5, 10, 0, {0, 0, 26, 5}, kPlotClippedToArea, 10000, 0},
    {"DeviceRangeLimits", 'W', kPlotScaleGiven, 1, 0, 0, 2000, {0, 0, 36, 24}, 0, 1, 1, 32.7675, 24, 0, 0, {0, 0, 32.7675, 24}, kPlotRangeLimited, 0, 0},
    {"PerspectiveIgnoresTheScale", 'E', kPlotScaleGiven, 1, 0, 0, 1000, {}, 1, 1, 3.6, 36, 18, 0, 0, {0, 0, 10, 5}, kPlotScaleNotUsed, 0, 0},
    {"NoExtentsPlotsTheDisplay", 'E', 0, 1, 0, 0, 1000, {}, 0, 0, 2.4, 24, 24, 0, 0, {-5, -5, 5, 5}, 0, 0, 0},
};

class PlotTransform : public testing::TraceryTest, public ::testing::WithParamInterface<TransformCase> {};

// Overwrites the defaults with the row, fills the three area sources with the same rectangles for
// each case and compares the whole geometry.
TEST_P(PlotTransform, GeometryOfTheCase) {
  const TransformCase& c = GetParam();
  PlotSettings s = default_plot_settings();
  s.area_kind = c.area;
  s.flags = c.flags;
  s.scale_plotted = c.scale_plotted;
  // Fixed at 1 so that the plotted side alone decides the scale.
  s.scale_drawing = 1.0;
  s.origin_x = c.origin_x;
  s.origin_y = c.origin_y;
  s.steps_per_unit_x = s.steps_per_unit_y = c.steps;
  set_plot_window(s, c.window_w);
  PlotAreaSources src;
  const double display[4] = {-5, -5, 5, 5}, extents[4] = {0, 0, 10, 5}, limits[4] = {0, 0, 12, 9};
  for (int i = 0; i < 4; ++i) {
    src.display[i] = display[i];
    src.extents[i] = extents[i];
    src.limits[i] = limits[i];
  }
  src.has_extents = c.has_extents;
  src.perspective = c.perspective;
  PlotGeometry g;
  EXPECT_EQ(compute_plot_transform(s, src, 2, 0, &g), c.result_flags);
  EXPECT_NEAR(g.scale, c.scale, 1e-9);
  EXPECT_NEAR(g.width, c.width, 1e-9);
  EXPECT_NEAR(g.height, c.height, 1e-9);
  EXPECT_NEAR(g.origin_x, c.ox, 1e-9);
  EXPECT_NEAR(g.origin_y, c.oy, 1e-9);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.window[i], c.window[i], 1e-9) << i;
  EXPECT_EQ(g.offset_x, c.offset_x);
  EXPECT_EQ(g.offset_y, c.offset_y);
  // Set when the extents were asked for and there are none. The result flags stay 0 in that case,
  // so this field is what tells the caller that the display was plotted instead.
  EXPECT_EQ(g.no_extents, c.area == 'E' && !c.has_extents ? 1 : 0);
  // The step count drops the fraction and is taken from the computed width, after cutting and
  // limiting.
  EXPECT_EQ(g.steps_x, static_cast<std::int32_t>(g.width * c.steps));
}

// A plain fixture for the tests below, which take no row of the table.
class PlotTransformEdges : public testing::TraceryTest {};

INSTANTIATE_TEST_SUITE_P(Table, PlotTransform, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotTransformEdges, AZeroSizeWindowFittedGetsTheHugeScaleAndTheMinimumSize) {
  PlotSettings s = default_plot_settings();
  s.area_kind = 'W';
  const double w[4] = {3, 3, 3, 3};
  set_plot_window(s, w);
  PlotGeometry g;
  // The sources can stay at their defaults because area W reads the window stored in the settings.
  // A window of zero width and height offers no ratio to fit, hence the huge fixed scale, and each
  // axis still gets one step.
  EXPECT_EQ(compute_plot_transform(s, PlotAreaSources{}, 2, 1, &g), 0);
  EXPECT_EQ(g.scale, 1e40);
  EXPECT_EQ(g.steps_x, 1);
  EXPECT_EQ(g.steps_y, 1);
  // Measuring stores the plot size in the settings.
  EXPECT_NEAR(s.plot_width, 1.0 / 1000, 1e-15);
}

// Stored settings of extreme values give device offsets and sizes within the device's range:
// a step size so large that one unit is beyond the range, numbers that are not finite.
TEST_F(PlotTransformEdges, ExtremeStoredSettingsKeepTheOffsetsAndSizesInTheDeviceRange) {
  const double inf = HUGE_VAL, nan = std::nan("");
  // Apart from the ordinary row, each row spoils one setting, so a failure points to the value
  // that was not contained. The origin and the step count are applied to both axes.
  const struct {
    const char* name;
    double steps, origin_x, plot_width;
  } cases[] = {
      {"ordinary", 1000, 1, 36},
      {"steps beyond the range", 3.5e59, 1, 36},
      {"infinite steps", inf, 1, 36},
      {"origin not a number", 1000, nan, 36},
      {"infinite origin", 1000, inf, 36},
      {"plot width not a number", 1000, 1, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlotSettings s = default_plot_settings();
    s.area_kind = 'W';
    const double w[4] = {0, 0, 10, 5};
    set_plot_window(s, w);
    s.steps_per_unit_x = s.steps_per_unit_y = c.steps;
    s.origin_x = s.origin_y = c.origin_x;
    s.plot_width = c.plot_width;
    PlotGeometry g;
    compute_plot_transform(s, PlotAreaSources{}, 2, 0, &g);
    // Empties the collected reports. Which of these values are reported is not checked here, just
    // the range of the results.
    takeReports();
    // The four results must fit into 16 unsigned bits, 0 to 65535. Converting a number that is not
    // finite or is too large to an integer is undefined in C++, so the limiting has to come before
    // the conversion.
    for (std::int32_t v : {g.offset_x, g.offset_y, g.steps_x, g.steps_y}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 65535);
    }
  }
  // Ordinary settings keep their exact values.
  PlotSettings s = default_plot_settings();
  s.area_kind = 'W';
  const double w[4] = {0, 0, 10, 5};
  set_plot_window(s, w);
  s.origin_x = 1;
  s.origin_y = 2;
  PlotGeometry g;
  compute_plot_transform(s, PlotAreaSources{}, 2, 0, &g);
  EXPECT_EQ(g.offset_x, 1000);
  EXPECT_EQ(g.offset_y, 2000);
  EXPECT_EQ(g.steps_x, static_cast<std::int32_t>(g.width * 1000));
}

TEST_F(PlotTransformEdges, AnUnknownAreaKindGivesNoWindow) {
  PlotSettings s = default_plot_settings();
  s.area_kind = 'Q';
  // Filled with a recognisable value, so that a write to the first element would show although the
  // call returns 0.
  double out[4] = {7, 7, 7, 7};
  PlotAreaSources src;
  EXPECT_EQ(plot_area_window(s, src, out, nullptr), 0);
  EXPECT_EQ(out[0], 7);
  EXPECT_FALSE(takeReports().empty());
}

TEST_F(PlotTransformEdges, QuarterTurnsOfAPoint) {
  // Counterclockwise quarter turns of the point 2,1: one turn maps x,y to -y,x and so gives -1,2.
  // The comparison can be exact because a quarter turn needs no more than swapping and changing
  // signs, where sines and cosines would leave rounding errors.
  const struct { int q; double x, y; } kCases[] = {{0, 2, 1}, {1, -1, 2}, {2, -2, -1}, {3, 1, -2}};
  for (const auto& c : kCases) {
    double x, y;
    rotate_plot_point(c.q, 2, 1, &x, &y);
    EXPECT_EQ(x, c.x) << c.q;
    EXPECT_EQ(y, c.y) << c.q;
  }
}

}  // namespace
}  // namespace tracery
