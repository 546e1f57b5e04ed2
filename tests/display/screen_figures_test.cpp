/*
 * Draws the grid and the axis indicator through the display driver layer and checks the pixels
 * that reach the raster surface. The fixture puts the raster driver in slot 0, selects it, then
 * opens it, and the tests read its surface back. The plan callbacks map units to pixels by plain
 * arithmetic, so expected positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/axis_indicator.h"
#include "display/display_driver.h"
#include "display/grid_display.h"
#include "display/raster_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The grid and the axis indicator drawn on the raster driver's screen: a plan view of the
// window [0, 10] x [0, 5] on 101 x 51 pixels.
int plan_display_to_plane(void*, double x, double y, double, double* u, double* v) {
  *u = x;
  *v = y;
  return 0;
}
// Ten pixels to a unit, with v flipped because pixel rows count down from the top: (2, 4) gives
// pixel (20, 10).
void plan_plane_to_pixel(void*, double u, double v, double, int* px, int* py) {
  *px = static_cast<int>(std::lround(u * 10));
  *py = static_cast<int>(std::lround((5 - v) * 10));
}
void plan_user_to_display(void*, const Point3& user, Point3* display) { *display = user; }
void plan_display_to_pixel(void*, double x, double y, int* px, int* py) { plan_plane_to_pixel(nullptr, x, y, 0, px, py); }

class ScreenFiguresTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_display_driver_state();
    register_display_driver(0, open_raster_display_driver);
    select_driver(0);
    // The cast relies on slot 0 holding the raster driver, and the size must match the pixel_size
    // set in each view.
    driver = static_cast<RasterDisplayDriver*>(open_selected_display_driver("101x51"));
    ASSERT_NE(driver, nullptr);
  }
  void TearDown() override {
    reset_display_driver_state();
    TraceryTest::TearDown();
  }
  RasterDisplayDriver* driver = nullptr;
};

TEST_F(ScreenFiguresTest, GridDotsLandOnTheScreenAtTheSnapSpacing) {
  GridSettings settings;
  settings.grid_on = 1;
  GridView view;
  view.settings = &settings;
  view.coordsys_is_world = 0;
  view.units_per_pixel[0] = view.units_per_pixel[1] = 0.1;
  view.units_per_integer_unit = 0.1;
  view.virtual_window[1] = 10;
  view.virtual_window[3] = 5;
  view.pixel_size[0] = 101;
  view.pixel_size[1] = 51;
  view.display_to_plane = plan_display_to_plane;
  view.plane_to_pixel = plan_plane_to_pixel;
  ASSERT_EQ(draw_grid(view, grid_output_to_display()), kGridDrawn);
  const RasterSurface& s = driver->surface();
  // Checking every pixel catches stray dots as well as missing ones. At 0.1 units a pixel, dots 10
  // pixels apart are one unit apart, 11 by 6 in all.
  for (int y = 0; y < 51; ++y)
    for (int x = 0; x < 101; ++x)
      ASSERT_EQ(s.pixel(x, y), x % 10 == 0 && y % 10 == 0 ? kMarkPointColour : 0) << x << "," << y;
}

TEST_F(ScreenFiguresTest, TheIndicatorIsErasedFromTheScreenWithoutDoubling) {
  driver->vector(0, 50, 100, 0, 3);  // a drawing under the icon
  // Taken after the line is drawn, so the final comparison also fails if erasing damages the line.
  std::vector<std::uint8_t> before = driver->surface().pixels();
  AxisIndicatorSettings settings;
  AxisIndicatorView view;
  view.settings = &settings;
  view.virtual_window[1] = 10;
  view.virtual_window[3] = 5;
  view.pixel_size[0] = 101;
  view.pixel_size[1] = 51;
  view.user_to_display = plan_user_to_display;
  view.display_to_pixel = plan_display_to_pixel;
  AxisIndicatorOutput out = axis_indicator_output_to_display();
  viewport_indicator('U', view, out);
  std::vector<std::uint8_t> shown = driver->surface().pixels();
  // Without this, an indicator that drew nothing would pass the other two checks.
  EXPECT_NE(shown, before);
  viewport_indicator('U', view, out);
  EXPECT_EQ(driver->surface().pixels(), shown);
  viewport_indicator('E', view, out);
  EXPECT_EQ(driver->surface().pixels(), before);
}

}  // namespace
}  // namespace tracery
