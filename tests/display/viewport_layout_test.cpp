#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/display_driver.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class ViewportLayoutTest : public TraceryTest {
 protected:
  ViewportRecord* add_view(int number) {
    views_.push_back(std::make_unique<ViewportRecord>());
    ViewportRecord* v = views_.back().get();
    v->view_number = static_cast<int16_t>(number);
    append_view(v);
    return v;
  }
  std::vector<std::unique_ptr<ViewportRecord>> views_;
};

TEST_F(ViewportLayoutTest, NewViewNumberFillsTheLowestGap) {
  EXPECT_EQ(new_view_number(), 2);
  add_view(2);
  add_view(4);
  EXPECT_EQ(new_view_number(), 3);
  add_view(3);
  EXPECT_EQ(new_view_number(), 5);
}

TEST_F(ViewportLayoutTest, TheWholeScreenRectangleMapsWithoutRounding) {
  ViewportRecord* v = add_view(2);
  g_current_viewport = v;
  remap_view_to_screen(*v, 640, 480, 0);
  EXPECT_EQ(v->pixel_box[0], 0);
  EXPECT_EQ(v->pixel_box[1], 0);
  EXPECT_EQ(v->pixel_box[2], 639);
  EXPECT_EQ(v->pixel_box[3], 479);
  EXPECT_DOUBLE_EQ(v->aspect_ratio, 640.0 / 480.0);
  // The right half of the screen: the edges move inside by the rounding constant.
  v->screen_fraction[0] = 0.5;
  remap_view_to_screen(*v, 640, 480, 0);
  EXPECT_EQ(v->pixel_box[0], 320);
  EXPECT_EQ(v->pixel_box[2], 639);
  EXPECT_EQ(view_pixel_width(*v), 320);
  EXPECT_DOUBLE_EQ(v->aspect_ratio, 320.0 / 480.0);
}

TEST_F(ViewportLayoutTest, ANarrowerScreenKeepsTheVisibleWindowAndItsLowerLeftCorner) {
  ViewportRecord* v = add_view(2);
  g_current_viewport = v;
  remap_view_to_screen(*v, 200, 100, 0);  // aspect 2
  v->view_height = 4.0;
  v->view_centre[0] = 5.0;  // window x 1..9, y 0..4
  v->view_centre[1] = 2.0;
  remap_view_to_screen(*v, 100, 100, 0);  // aspect 1: the height doubles to keep the width 8
  EXPECT_DOUBLE_EQ(v->view_height, 8.0);
  EXPECT_DOUBLE_EQ(v->view_centre[0] - v->view_height * v->aspect_ratio / 2.0, 1.0);
  EXPECT_DOUBLE_EQ(v->view_centre[1] - v->view_height / 2.0, 0.0);
  // A wider screen keeps the height.
  remap_view_to_screen(*v, 300, 100, 0);
  EXPECT_DOUBLE_EQ(v->view_height, 8.0);
  EXPECT_DOUBLE_EQ(v->view_centre[0] - v->view_height * v->aspect_ratio / 2.0, 1.0);
}

TEST_F(ViewportLayoutTest, FullScreenViewTakesTheScreenAspect) {
  ViewportRecord* v = add_view(2);
  v->aspect_ratio = 1.0;
  v->view_height = 6.0;
  v->screen_fraction[0] = 0.25;
  init_full_screen_view(*v, 300, 100);
  EXPECT_EQ(v->screen_fraction[0], 0.0);
  EXPECT_EQ(v->pixel_box[2], 299);
  EXPECT_EQ(v->pixel_box[3], 99);
  EXPECT_DOUBLE_EQ(v->aspect_ratio, 3.0);
  EXPECT_DOUBLE_EQ(v->view_height, 6.0);
  init_full_screen_view(*v, 100, 100);
  EXPECT_DOUBLE_EQ(v->view_height, 18.0);
}

TEST_F(ViewportLayoutTest, AResizedScreenMapsTheSessionViewAgain) {
  RasterDisplayDriver driver;
  ASSERT_EQ(driver.openScreen(240, 120), 0);
  g_display_driver = &driver;
  ASSERT_EQ(start_screen_views(), 0);
  // The limits (0,0)-(12,9) at aspect 2: 9 high, 18 wide.
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_height, 9.0);
  ASSERT_EQ(driver.openScreen(120, 120), 0);
  remap_view_after_resize(&g_sheet_viewport);
  EXPECT_EQ(g_sheet_viewport.pixel_box[2], 119);
  EXPECT_EQ(g_sheet_viewport.pixel_box[3], 119);
  EXPECT_DOUBLE_EQ(g_sheet_viewport.aspect_ratio, 1.0);
  // The 18 units of width still show, from the same lower-left corner.
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_height, 18.0);
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_centre[0], 9.0);
  EXPECT_DOUBLE_EQ(g_sheet_viewport.view_centre[1], 9.0);
  // A point maps to the pixel of the new mapping: (9, 9) is the middle of the screen.
  int px = 0, py = 0;
  ASSERT_EQ(screen_point_to_pixel(Point3{9.0, 9.0, 0.0}, &px, &py), 0);
  EXPECT_NEAR(px, 60, 1);
  EXPECT_NEAR(py, 60, 1);
  g_display_driver = nullptr;
}

}  // namespace
}  // namespace tracery
