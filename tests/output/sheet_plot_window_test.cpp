// The window of a sheet viewport in a plot of the sheet: a model point plots where its place on
// the sheet plots, whatever quarter the plot is turned by, and only the part of the rectangle
// inside the plotted window is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "output/plot_engine.h"

namespace tracery {
namespace {

// The display frame turned by the quarters, as the plot turns it.
void turn(int quarters, double x, double y, double* tx, double* ty) {
  const double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
  *tx = c[quarters] * x - s[quarters] * y;
  *ty = s[quarters] * x + c[quarters] * y;
}
void turned_box(int quarters, const double box[4], double out[4]) {
  double ax, ay, bx, by;
  turn(quarters, box[0], box[1], &ax, &ay);
  turn(quarters, box[2], box[3], &bx, &by);
  out[0] = std::min(ax, bx);
  out[1] = std::min(ay, by);
  out[2] = std::max(ax, bx);
  out[3] = std::max(ay, by);
}

TEST(SheetPlotWindow, AModelPointPlotsAtItsSheetPlaceInEveryQuarter) {
  // The viewport (1,1)-(9,8) shows model (9, 4.5) at its centre, 2.25 model units a sheet unit.
  SheetPlotViewport vp;
  vp.view.view_centre[0] = 9.0;
  vp.view.view_centre[1] = 4.5;
  vp.view.view_height = 15.75;
  const double rectangle[4] = {1, 1, 9, 8};
  std::copy(rectangle, rectangle + 4, vp.rectangle);
  const double sheet_window[4] = {0, 0, 18, 9};
  const double scale = 500.0;
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    double window[4], turned[4];
    turned_box(q, sheet_window, window);
    turned_box(q, rectangle, turned);
    SheetViewportWindow w;
    ASSERT_EQ(sheet_viewport_window(vp, turned, window, q, scale, scale, &w), 1);
    EXPECT_NEAR(w.scale_x, scale / 2.25, 1e-9);
    const double points[][2] = {{6.0, 4.5}, {9.0, 4.5}, {0.5, 1.0}, {17.5, 12.0}};
    for (const auto& m : points) {
      // Where the sheet puts the point, then the plot.
      const double sx = 5.0 + (m[0] - 9.0) / 2.25, sy = 4.5 + (m[1] - 4.5) / 2.25;
      double tx, ty, dx, dy;
      turn(q, sx, sy, &tx, &ty);
      turn(q, m[0], m[1], &dx, &dy);
      EXPECT_NEAR((dx - w.window[0]) * w.scale_x + w.offset_x, (tx - window[0]) * scale, 1e-6);
      EXPECT_NEAR((dy - w.window[1]) * w.scale_y + w.offset_y, (ty - window[1]) * scale, 1e-6);
    }
    // The window covers the rectangle: its corners are the rectangle's corners seen in the view.
    EXPECT_NEAR((w.window[2] - w.window[0]) * w.scale_x, (turned[2] - turned[0]) * scale, 1e-6);
    EXPECT_NEAR((w.window[3] - w.window[1]) * w.scale_y, (turned[3] - turned[1]) * scale, 1e-6);
  }
}

TEST(SheetPlotWindow, OnlyThePartInsideThePlottedWindowIsGiven) {
  SheetPlotViewport vp;
  vp.view.view_centre[0] = 0.0;
  vp.view.view_centre[1] = 0.0;
  vp.view.view_height = 10.0;
  const double rectangle[4] = {10, 0, 20, 10};  // 1 model unit a sheet unit
  std::copy(rectangle, rectangle + 4, vp.rectangle);
  SheetViewportWindow w;
  // Half inside: the part 10..15 of the sheet, model x -5..0.
  const double half[4] = {0, 0, 15, 10};
  ASSERT_EQ(sheet_viewport_window(vp, rectangle, half, 0, 100.0, 100.0, &w), 1);
  EXPECT_NEAR(w.window[0], -5.0, 1e-12);
  EXPECT_NEAR(w.window[2], 0.0, 1e-12);
  EXPECT_NEAR(w.offset_x, 1000.0, 1e-9);
  // Outside, or a rectangle or view without size: nothing.
  const double beside[4] = {0, 0, 10, 10};
  EXPECT_EQ(sheet_viewport_window(vp, rectangle, beside, 0, 100.0, 100.0, &w), 0);
  vp.view.view_height = 0.0;
  EXPECT_EQ(sheet_viewport_window(vp, rectangle, half, 0, 100.0, 100.0, &w), 0);
  vp.view.view_height = 10.0;
  vp.rectangle[3] = vp.rectangle[1];
  EXPECT_EQ(sheet_viewport_window(vp, rectangle, half, 0, 100.0, 100.0, &w), 0);
}

}  // namespace
}  // namespace tracery
