// The edges of a view's pixels: picked pixels beyond the view are held to its last pixel, and a
// point on the border of the view's window is shown.
#include <cmath>

#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// One 640 x 480 plan view, current and alone in the list.
class ViewPixelEdgesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    vp_.pixel_box[0] = 0;
    vp_.pixel_box[1] = 0;
    vp_.pixel_box[2] = 639;
    vp_.pixel_box[3] = 479;
    vp_.aspect_ratio = 640.0 / 480.0;
    vp_.view_height = 10.0;
    vp_.view_centre[0] = 5.0;
    vp_.view_centre[1] = 5.0;
    vp_.view_direction = {0, 0, 1};
    g_current_viewport = &vp_;
    g_viewport_list = &vp_;
    update_view_matrices();
    ASSERT_EQ(update_view_transform(0), 0);
  }
  void TearDown() override {
    g_current_viewport = nullptr;
    g_viewport_list = nullptr;
    TraceryTest::TearDown();
  }
  static Point3 clamped(int32_t x, int32_t y) {
    Point3 p{};
    clamped_pixel_to_plane_point(x, y, p);
    return p;
  }
  static bool same(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

  ViewportRecord vp_{};
};

TEST_F(ViewPixelEdgesTest, PixelsBeyondTheViewAreHeldToItsFirstAndLastPixels) {
  const Point3 last = clamped(639, 479);
  const Point3 first = clamped(0, 0);
  // The pixels inside are points of their own.
  EXPECT_FALSE(same(clamped(638, 479), last));
  EXPECT_FALSE(same(clamped(639, 478), last));
  EXPECT_FALSE(same(first, last));
  const struct {
    int32_t x, y;
    bool to_last;
  } cases[] = {{640, 480, true}, {10000, 10000, true}, {-1, -1, false}, {-10000, -10000, false}};
  for (const auto& c : cases) {
    EXPECT_TRUE(same(clamped(c.x, c.y), c.to_last ? last : first)) << c.x << "," << c.y;
  }
  // One axis beyond, the other inside.
  EXPECT_TRUE(same(clamped(640, 100), clamped(639, 100)));
  EXPECT_TRUE(same(clamped(100, 480), clamped(100, 479)));
}

TEST_F(ViewPixelEdgesTest, PointOnTheBorderOfTheViewsWindowIsShownAndOneBeyondItIsNot) {
  const double left = vp_.virtual_window[0], right = vp_.virtual_window[1];
  const double bottom = vp_.virtual_window[2], top = vp_.virtual_window[3];
  const double mid_x = (left + right) / 2, mid_y = (bottom + top) / 2;
  const double step = (right - left) / 100;
  const struct {
    const char* name;
    Point3 on, beyond;
  } cases[] = {
      {"right", {right, mid_y, 0}, {right + step, mid_y, 0}},
      {"left", {left, mid_y, 0}, {left - step, mid_y, 0}},
      {"top", {mid_x, top, 0}, {mid_x, top + step, 0}},
      {"bottom", {mid_x, bottom, 0}, {mid_x, bottom - step, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t x = -5, y = -5;
    EXPECT_EQ(normal_to_view_pixel(c.on, &x, &y), 1);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 640);
    EXPECT_GE(y, 0);
    EXPECT_LE(y, 480);
    EXPECT_EQ(normal_to_view_pixel(c.beyond, &x, &y), 0);
    EXPECT_EQ(x, -1);
  }
}

}  // namespace
}  // namespace tracery
