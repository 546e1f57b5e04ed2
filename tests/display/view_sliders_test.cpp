// The sliders of the 3D view on a raster screen: values clamped into [-1, 1], the marker drawn by
// exclusive or (a second drawing at the same value leaves no pixel), a slider ended leaves
// nothing behind, arcs with equal angles drawn whole, and labels too small to read left out.
#include <gtest/gtest.h>

#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/raster_display_driver.h"
#include "display/view_sliders.h"
#include "display/viewport_chains.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

constexpr int kWidth = 200, kHeight = 100;

struct SliderScreen : RasterScreenDriver {
  const char* name() const override { return "slider raster"; }
};

// One view over the whole 200 x 100 screen, 10 pixels a unit: the window 0..20 by 0..10.
class ViewSlidersTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    ASSERT_EQ(screen_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &screen_;
    view_ = ViewportRecord{};
    view_.window_width = kWidth;
    view_.window_height = kHeight;
    view_.pixel_box[0] = 0;
    view_.pixel_box[1] = 0;
    view_.pixel_box[2] = kWidth - 1;
    view_.pixel_box[3] = kHeight - 1;
    view_.view_height = 10.0;
    view_.aspect_ratio = 2.0;
    view_.view_centre[0] = 10.0;
    view_.view_centre[1] = 5.0;
    view_.view_left = 0.0;
    view_.view_lower = 0.0;
    view_.integer_scale_x = view_.integer_scale_y = 10.0;
    view_.units_per_pixel[0] = view_.units_per_pixel[1] = 0.1;
    append_view(&view_);
    g_current_viewport = &view_;
    g_draw_colour = 7;
  }
  void TearDown() override {
    g_display_driver = nullptr;
    TraceryTest::TearDown();
  }
  int lit() const {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) n += screen_.surface().pixel(x, y) != 0;
    return n;
  }
  SliderScreen screen_;
  ViewportRecord view_{};
};

TEST_F(ViewSlidersTest, BeginClampsTheValueAndDrawsNothing) {
  const struct {
    double given, stored;
  } cases[] = {{2.5, 1.0}, {-7.0, -1.0}, {0.25, 0.25}, {1.0, 1.0}};
  for (const auto& c : cases) {
    double value = c.given;
    begin_slider(6, &value);
    EXPECT_EQ(value, c.stored) << c.given;
    EXPECT_EQ(slider_active(), 1);
    EXPECT_EQ(lit(), 0);
    end_slider(6);
    EXPECT_EQ(slider_active(), 0);
    EXPECT_EQ(lit(), 0) << "an ended slider leaves no marker";
  }
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(ViewSlidersTest, TheMarkerIsDrawnByExclusiveOrAndEndRemovesIt) {
  double value = -0.2;
  begin_slider(10, &value);
  double at = 0.5;
  move_slider(10, &at);
  const int shown = lit();
  EXPECT_GT(shown, 0);
  // Moved again to the same value: the marker goes.
  move_slider(10, &at);
  EXPECT_EQ(lit(), 0);
  // Shown at a new value (clamped), then ended: nothing is left.
  double beyond = 3.0;
  move_slider(10, &beyond);
  EXPECT_EQ(beyond, 1.0);
  EXPECT_GT(lit(), 0);
  end_slider(10);
  EXPECT_EQ(lit(), 0);
  // The vertical kind too.
  double up = 0.0;
  begin_slider(4, &up);
  move_slider(4, &up);
  EXPECT_GT(lit(), 0);
  end_slider(4);
  EXPECT_EQ(lit(), 0);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(ViewSlidersTest, OutOfOrderCallsAreReportedAndASecondBeginEndsTheFirst) {
  double value = 0.3;
  move_slider(6, &value);
  end_slider(6);
  expectReports(ReportKind::Assertion, 2);
  begin_slider(6, &value);
  move_slider(6, &value);
  EXPECT_GT(lit(), 0);
  double other = -0.5;
  begin_slider(7, &other);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(lit(), 0) << "the first slider's marker is taken away";
  EXPECT_EQ(slider_active(), 1);
  end_slider(7);
  EXPECT_EQ(view_widget(12), nullptr);
  EXPECT_EQ(view_widget(-1), nullptr);
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(ViewSlidersTest, AnArcWithEqualAnglesIsAWholeCircleAndATinyArcOneChord) {
  EXPECT_EQ(arc_chord_count(0.1, 0.01), 1);
  EXPECT_GT(arc_chord_count(40.0, 6.283185307179586), 8);
  // About (500, 200) with radius 100 widget units: 20 pixels on this screen. Equal angles give
  // the whole circle, about twice the pixels of the half from 90 to 270 degrees; erasing takes
  // either away.
  const WidgetStroke whole[] = {{7, 1, {500, 200, 100, 90, 90}}};
  const WidgetStroke half[] = {{7, 1, {500, 200, 100, 90, 270}}};
  draw_widget(ViewWidget{1, 0, whole, 1, nullptr, 0}, 0);
  const int circle = lit();
  EXPECT_NEAR(circle, 2.0 * 3.14159 * 20.0, 30.0);
  draw_widget(ViewWidget{1, 0, whole, 1, nullptr, 0}, 1);
  EXPECT_EQ(lit(), 0);
  draw_widget(ViewWidget{1, 0, half, 1, nullptr, 0}, 0);
  EXPECT_NEAR(lit(), circle / 2.0, 8.0);
  EXPECT_EQ(pendingReports(), 0u);
}

TEST_F(ViewSlidersTest, LabelsTooSmallToReadAreLeftOut) {
  const WidgetLabel small[] = {{7, 500, 500, 2, "1"}};
  const WidgetLabel large[] = {{7, 500, 500, 200, "1"}};
  draw_widget(ViewWidget{1, 0, nullptr, 0, small, 1}, 0);
  EXPECT_EQ(lit(), 0);
  draw_widget(ViewWidget{1, 0, nullptr, 0, large, 1}, 0);
  EXPECT_GT(lit(), 0);
  // Every widget shows and erases cleanly.
  screen_.openScreen(kWidth, kHeight);
  for (int i = 0; i < kViewWidgetCount; ++i) {
    show_widget(i);
    EXPECT_GT(lit(), 0) << i;
    erase_widget(i);
    EXPECT_EQ(lit(), 0) << i;
  }
  EXPECT_EQ(pendingReports(), 0u);
}

}  // namespace
}  // namespace tracery
