#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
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

TEST_F(ViewportLayoutTest, TwoViewsOfALayoutEachDrawTheDrawingInTheirOwnPartOfTheScreen) {
  RasterDisplayDriver driver;
  ASSERT_EQ(driver.openScreen(240, 120), 0);
  g_display_driver = &driver;
  g_entity_display_services.layer_linetype = [](int) { return 0; };
  ASSERT_EQ(start_screen_views(), 0);
  // The session's view on the left half, a copy zoomed in on the right half.
  ViewportRecord& left = g_sheet_viewport;
  left.screen_fraction[2] = 0.5;
  ViewportRecord* right = duplicate_current_view();
  ASSERT_NE(right, nullptr);
  right->view_number = static_cast<int16_t>(new_view_number());
  right->screen_fraction[0] = 0.5;
  right->screen_fraction[2] = 1.0;
  remap_new_view_to_screen(left);
  remap_new_view_to_screen(*right);
  EXPECT_EQ(left.pixel_box[2], 119);
  EXPECT_EQ(right->pixel_box[0], 120);
  EXPECT_GE(right->display_file.handle, 0);
  // The left view shows 18 x 18 units from (0, 0) (its aspect narrowed to 1, its height grew);
  // the right one 4 x 4 units around (3, 2).
  EXPECT_DOUBLE_EQ(left.view_height, 18.0);
  g_current_viewport = right;
  right->view_height = 4.0;
  right->view_centre[0] = 3.0;
  right->view_centre[1] = 2.0;
  update_view_transform(kViewAllowVirtualScreen);
  g_current_viewport = g_viewport_list;
  mark_all_views(0);

  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.colour = 3;
  g_current_entity.linetype = kLinetypeByBlock;
  g_current_entity.point1 = Point3{1.0, 1.0, 0.0};
  g_current_entity.point2 = Point3{5.0, 3.0, 0.0};
  draw_current_entity_into_views();
  // The middle of the line in each view, at the pixel of that view's mapping and inside its box.
  for (ViewportRecord* view : {&left, right}) {
    g_current_viewport = view;
    int px = 0, py = 0;
    ASSERT_EQ(screen_point_to_pixel(Point3{3.0, 2.0, 0.0}, &px, &py), 0);
    EXPECT_GE(px, view->pixel_box[0]);
    EXPECT_LE(px, view->pixel_box[2]);
    bool lit = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) lit = lit || driver.surface().pixel(px + dx, py + dy) != 0;
    EXPECT_TRUE(lit) << "view " << view->view_number << " at " << px << "," << py;
    // Each view recorded the line in its own display file.
    EXPECT_GT(view->display_file.length, display_records_start());
  }
  g_current_viewport = g_viewport_list;
  // Nothing is drawn across the boundary: the left view's clipped line stays left of pixel 120.
  int lit_left_of_boundary = 0;
  for (int y = 0; y < 120; ++y) lit_left_of_boundary += driver.surface().pixel(119, y) != 0;
  EXPECT_LE(lit_left_of_boundary, 3);
  discard_extra_views();
  g_display_driver = nullptr;
}

TEST_F(ViewportLayoutTest, TheBorderOfAViewIsDrawnOnlyWithSeveralViewsAndOnlyWhereItFitsTheScreen) {
  RasterDisplayDriver driver;
  ASSERT_EQ(driver.openScreen(240, 120), 0);
  g_display_driver = &driver;
  ASSERT_EQ(start_screen_views(), 0);
  auto lit = [&] {
    int n = 0;
    for (std::uint8_t p : driver.surface().pixels()) n += p != 0;
    return n;
  };
  // One view: no border.
  draw_viewport_border(1);
  EXPECT_EQ(lit(), 0);
  // Two views: the right one's border. Its left edge is inside the screen and drawn; its right,
  // bottom and top edges would leave the screen with the margin and are not drawn.
  g_sheet_viewport.screen_fraction[2] = 0.5;
  ViewportRecord* right = duplicate_current_view();
  right->view_number = static_cast<int16_t>(new_view_number());
  right->screen_fraction[0] = 0.5;
  right->screen_fraction[2] = 1.0;
  remap_new_view_to_screen(g_sheet_viewport);
  remap_new_view_to_screen(*right);
  g_current_viewport = right;
  draw_viewport_border(1);
  const int x = right->pixel_box[0] - 1;
  int column = 0;
  for (int y = 0; y < 120; ++y) column += driver.surface().pixel(x, y) != 0;
  EXPECT_EQ(column, 120);
  EXPECT_EQ(lit(), 120);
  // In sheet mode the sheet view itself has none.
  g_tiled_mode = 0;
  g_current_viewport = &g_sheet_viewport;
  draw_viewport_border(1);
  EXPECT_EQ(lit(), 120);
  g_tiled_mode = 1;
  g_current_viewport = g_viewport_list;
  discard_extra_views();
  g_display_driver = nullptr;
}

}  // namespace
}  // namespace tracery
